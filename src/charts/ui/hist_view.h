#pragma once
/// `CHistView`: a histogram document drawn as bars, one class wide, in the series colour
/// (black for a single series), with the statistics of the shown curve as its legend.
#include "charts/hist_selection.h"
#include "charts/ui/chart_view.h"

namespace tarnu {

class CHistDoc;

class CHistView final : public CChartView {
public:
    CHistView(CHistDoc& doc, StatusPanes* panes, QWidget* parent = nullptr);

    CHistDoc& document() const { return m_doc; }
    int series() const { return m_series; }
    /// Shows series s (clamped); Tab and Shift+Tab step through the series.
    void setSeries(int s);
    QString seriesText() const override;
    bool cumulative() const { return m_cumulative; }
    void setCumulative(bool c);
    int curve() const;
    /// The bar colour of series s.
    QColor seriesColour(int s) const;
    /// The class under a widget x position, clamped to the class range.
    int classAt(double px) const;
    /// Number of classes of the shown series.
    int classCount() const;
    /// The cursor class and the selected class range.
    const HistSelection& selection() const { return m_sel; }
    /// Leaves class 0 out of the Y maximum.
    bool ignoreZero() const { return m_ignoreZero; }
    void setIgnoreZero(bool on);
    /// Widget x of the middle of a class.
    double classCentre(int cls) const;
    /// The value axis fields plus "Ignore zero" and "Accumulate"; on OK the Y maximum is
    /// recomputed.
    ScaleFields scaleFields() const override;
    void applyScale(const ScaleFields& f) override;

protected:
    const ChartHeader& header() const override;
    ChartHeader& editHeader() override;
    bool isHistogram() const override { return true; }
    void markModified() override;
    bool hasData() const override;
    void setDataRanges(ChartAxis& x, ChartAxis& y) const override;
    void paintData(QPainter& painter) override;
    QString legendHeader() const override;
    int seriesCount() const override;
    int currentSeries() const override { return m_series; }
    void chooseSeries(int s) override { setSeries(s); }
    QString legendValues() const override;
    void setupPanes() override;
    void updatePanes(QPoint p) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CHistDoc& m_doc;
    int m_series = 0;
    bool m_cumulative = false;
    bool m_ignoreZero = false;
    HistSelection m_sel;

    void showStatus();
};

} // namespace tarnu
