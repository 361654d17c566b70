#pragma once
/// `CStretchView`: a stretch document drawn as its transfer curve (display byte 0-255 across,
/// palette index 0-255 up), with the knots as small squares and a caret on the current knot.
/// Keys and the mouse edit the knots through the document's rules.
#include "charts/ui/chart_view.h"

namespace tarnu {

class CStretchDoc;

class CStretchView final : public CChartView {
public:
    CStretchView(CStretchDoc& doc, StatusPanes* panes, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {300, 300}; }
    CStretchDoc& document() const { return m_doc; }
    /// The current knot (-1 when the table has no knots).
    int currentKnot() const { return m_current; }
    void setCurrentKnot(int i);
    /// Widget position of knot i.
    QPointF knotPosition(int i) const;
    /// Table values (x, y) at a widget position, unclamped.
    QPointF valueAt(QPointF p) const;
    bool dragging() const { return m_drag; }
    /// The text copy: the 256 map values, one per line.
    QString seriesText() const override;

protected:
    const ChartHeader& header() const override;
    ChartHeader& editHeader() override;
    void markModified() override;
    bool hasData() const override { return true; }
    void setDataRanges(ChartAxis& x, ChartAxis& y) const override;
    void paintData(QPainter& painter) override;
    QString legendHeader() const override { return {}; }
    QString legendValues() const override { return {}; }
    void setupPanes() override;
    void updatePanes(QPoint p) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void moveCurrent(int x, int y);
    void changed();
    void showKnot();
    int knotAt(QPointF p) const;

    CStretchDoc& m_doc;
    int m_current = -1;
    bool m_drag = false;
};

} // namespace tarnu
