#pragma once
/// `CTransectView`: a transect document drawn as one polyline per series in its colour and
/// pen style, broken where samples are missing; a lone sample shows as one pixel.
#include "charts/hist_selection.h"
#include "charts/ui/chart_view.h"

namespace tarnu {

class CTransectDoc;

class CTransectView final : public CChartView {
public:
    CTransectView(CTransectDoc& doc, StatusPanes* panes, QWidget* parent = nullptr);
    CTransectDoc& document() const { return m_doc; }
    /// The series shown in the legend and the status panes.
    int series() const { return m_series; }
    void setSeries(int s);
    QString seriesText() const override;
    /// Rotate: the sample index runs up and the value across.
    bool rotated() const { return m_rotated; }
    ScaleFields scaleFields() const override;
    void applyScale(const ScaleFields& f) override;
    /// "C&oords": map coordinates of the samples in panes 4 and 5 instead of pixel positions.
    bool coordsShown() const { return m_coords; }
    void setCoordsShown(bool on);
    /// The "Redisplay Transect" dialog (modal).
    void runRedisplayDialog();
    /// Panes 4 to 7 for sample i of the shown series.
    void showSample(int i);
    /// The cursor sample (keys and the mouse move it as in a histogram, without a range).
    int cursorSample() const { return m_cursor.cursor; }
    /// The sample under a widget position (along the index axis), clamped to the samples.
    int sampleAt(QPointF p) const;
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

protected:
    const ChartHeader& header() const override;
    ChartHeader& editHeader() override;
    bool canRotate() const override { return true; }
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
    CTransectDoc& m_doc;
    int m_series = 0;
    bool m_rotated = false;
    bool m_coords = false;
    HistSelection m_cursor;
    bool m_cursorShown = false;
};

} // namespace tarnu
