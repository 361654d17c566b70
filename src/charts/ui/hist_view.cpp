/*
 * Draws one series of a histogram document as filled bars, one class wide, with a translucent band
 * over the selected classes and an XOR cursor line. The series index and the cumulative flag pick,
 * through CHistDoc::CurveIndex, which curve's values are drawn, listed and summarised in the
 * legend. The ignore-zero flag changes only the Y maximum. Keys and mouse drive the HistSelection
 * in m_sel, and each change to it is followed by showStatus and then update, so panes 4 to 7 and
 * the drawing show the same selection.
 */
#include "charts/ui/hist_view.h"

#include "charts/hist_doc.h"
#include "charts/transect_doc.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnu {

CHistView::CHistView(CHistDoc& doc, StatusPanes* panes, QWidget* parent) : CChartView(panes, parent), m_doc(doc) {}

const ChartHeader& CHistView::header() const { return m_doc.chart(); }
bool CHistView::hasData() const { return m_doc.SeriesCount() > 0; }

int CHistView::seriesCount() const { return m_doc.SeriesCount(); }

void CHistView::setSeries(int s) {
    // The upper bound is held at 0 or more, so a document without series still gives index 0
    // rather than -1.
    m_series = std::clamp(s, 0, std::max(0, m_doc.SeriesCount() - 1));
    // The new series may have fewer classes than the old one, so the anchor and cursor are pulled
    // down to its last class. For example, with 10 classes, anchor 9 and a new series of 6
    // classes, top is 5 and the anchor becomes 5.
    const int top = std::max(0, classCount() - 1);
    m_sel.anchor = std::min(m_sel.anchor, top);
    m_sel.cursor = std::min(m_sel.cursor, top);
    syncSeriesChooser();
    showStatus();
    update();
}

void CHistView::setIgnoreZero(bool on) {
    m_ignoreZero = on;
    update();
}

int CHistView::classCount() const { return hasData() ? static_cast<int>(m_doc.Series(m_series).counts.size()) : 0; }

double CHistView::classCentre(int cls) const {
    const HistSeries& s = m_doc.Series(m_series);
    return mapX(s.start + s.width * (cls + 0.5));
}

void CHistView::setCumulative(bool c) {
    m_cumulative = c;
    update();
}

int CHistView::curve() const { return CHistDoc::CurveIndex(m_series, m_cumulative); }

QColor CHistView::seriesColour(int s) const {
    // The transect table starts red, green, blue, as the histogram's three series do.
    const std::int32_t ref = CTransectDoc::DefaultColour(s, m_doc.SeriesCount());
    // The packed colour is read with red in the lowest byte, green in the next and blue in the
    // third.
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

void CHistView::setDataRanges(ChartAxis& x, ChartAxis& y) const {
    if (!hasData()) return;
    const HistSeries& s = m_doc.Series(m_series);
    x.classWidth = s.width;
    // The X range runs from the first class's lower edge to the last class's upper edge, so a
    // series starting at 0 with 8 classes of width 4 spans 0 to 32.
    x.setData(s.start, s.start + s.width * static_cast<double>(s.counts.size()));
    y.setData(0, m_doc.YMaximum(curve(), m_ignoreZero));
}

int CHistView::classAt(double px) const {
    const HistSeries& s = m_doc.Series(m_series);
    // Class index by flooring the offset from the start in class widths: start 0, width 4 and
    // value 10.5 give 2.625, which is class 2. A position left of the start gives a negative
    // index, which the clamp turns into 0.
    const int j = static_cast<int>(std::floor((valueAtX(px) - s.start) / s.width));
    return std::clamp(j, 0, std::max(0, static_cast<int>(s.counts.size()) - 1));
}

void CHistView::paintData(QPainter& p) {
    const HistSeries& s = m_doc.Series(m_series);
    const std::vector<double> values = m_doc.CurveValues(curve());
    const QColor colour = seriesColour(m_series);
    for (std::size_t j = 0; j < values.size(); ++j) {
        // Empty or negative classes draw nothing, so they leave no 1-pixel sliver at the base.
        if (values[j] <= 0) continue;
        const double x0 = mapX(s.start + s.width * static_cast<double>(j));
        const double x1 = mapX(s.start + s.width * static_cast<double>(j + 1));
        const double top = mapY(values[j]), base = mapY(0);
        // At least one pixel wide, so every class stays visible when many classes share few
        // pixels.
        p.fillRect(QRectF(x0, top, std::max(1.0, x1 - x0), base - top), colour);
    }
    const QRect plot = plotRect();
    // The selection band over the selected classes.
    if (m_sel.HasRange()) {
        const double x0 = mapX(s.start + s.width * m_sel.First());
        // Last() + 1 is the upper edge of the last selected class, so the band covers whole
        // classes.
        const double x1 = mapX(s.start + s.width * (m_sel.Last() + 1));
        p.fillRect(QRectF(x0, plot.top(), std::max(1.0, x1 - x0), plot.height()), QColor(0, 120, 215, 70));
    }
    // The cursor: an XOR line through the middle of the cursor class, on the screen only (not
    // on a printed page or a copy).
    if (p.device() != this) return;
    // save and restore keep the XOR composition mode and pen from reaching later drawing on the
    // same painter.
    p.save();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 1));
    const int cx = static_cast<int>(std::floor(classCentre(m_sel.cursor)));
    p.drawLine(cx, plot.top(), cx, plot.bottom());
    p.restore();
}

QString CHistView::legendHeader() const { return QString::fromStdString(CHistDoc::LegendHeader()); }
QString CHistView::legendValues() const { return QString::fromStdString(m_doc.LegendValues(curve())); }

void CHistView::setupPanes() {
    if (!m_panes) return;
    m_panes->setupPane(4, 7, "Percentage selected");
    m_panes->setupPane(5, 10, "Selection start");
    m_panes->setupPane(6, 10, "Selection end");
    m_panes->setupPane(7, 10, "Frequency");
    m_panes->setupPane(8, 0, {});
    showStatus();
}

void CHistView::updatePanes(QPoint) { showStatus(); }

void CHistView::showStatus() {
    if (!m_panes || !hasData()) return;
    const HistStatusTexts t = HistStatus(m_doc, m_series, m_sel);
    m_panes->setPaneText(4, QString::fromStdString(t.percent));
    m_panes->setPaneText(5, QString::fromStdString(t.start));
    m_panes->setPaneText(6, QString::fromStdString(t.end));
    m_panes->setPaneText(7, QString::fromStdString(t.frequency));
}

void CHistView::keyPressEvent(QKeyEvent* e) {
    if (stepSeriesOnTab(e)) return;
    const std::optional<HistSelection::Key> key = cursorKey(e);
    if (!key) {
        CChartView::keyPressEvent(e);
        return;
    }
    // A cursor key with no data is consumed here and not passed to the base view.
    if (!hasData()) return;
    const Qt::KeyboardModifiers m = e->modifiers();
    m_sel.MoveKey(*key, classCount(), xAxis().minor, xAxis().major, m_doc.Series(m_series).width,
                  m.testFlag(Qt::ControlModifier), m.testFlag(Qt::ShiftModifier));
    showStatus();
    update();
}

void CHistView::mousePressEvent(QMouseEvent* e) {
    if (!hasData() || e->button() != Qt::LeftButton) return CChartView::mousePressEvent(e);
    // With Shift held, the press is passed on as extending the selection, not starting a new one.
    m_sel.Press(classAt(e->position().x()), classCount(), e->modifiers().testFlag(Qt::ShiftModifier));
    showStatus();
    update();
}

void CHistView::mouseMoveEvent(QMouseEvent* e) {
    // Moves change the selection only during a drag that a left press began; otherwise the base
    // view gets them.
    if (hasData() && m_sel.dragging) {
        m_sel.Drag(classAt(e->position().x()), classCount());
        showStatus();
        update();
        return;
    }
    CChartView::mouseMoveEvent(e);
}

void CHistView::mouseReleaseEvent(QMouseEvent* e) {
    if (!hasData() || !m_sel.dragging) return CChartView::mouseReleaseEvent(e);
    m_sel.Release(classAt(e->position().x()), classCount());
    showStatus();
    update();
}

ScaleFields CHistView::scaleFields() const {
    ScaleFields f = CChartView::scaleFields();
    f.ignoreZero = m_ignoreZero;
    f.accumulate = m_cumulative;
    return f;
}

void CHistView::applyScale(const ScaleFields& f) {
    // Both flags are stored before the base applies the rest, so any range worked out during that
    // call already uses them.
    m_ignoreZero = f.ignoreZero;
    m_cumulative = f.accumulate;
    CChartView::applyScale(f);
}

ChartHeader& CHistView::editHeader() { return m_doc.chart(); }
void CHistView::markModified() { m_doc.SetModifiedFlag(); }
QString CHistView::seriesText() const { return QString::fromStdString(m_doc.CurveText(curve())); }

} // namespace tarnu
