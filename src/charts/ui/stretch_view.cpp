/*
 * Shows a stretch document's table as a curve on a 0-255 by 0-255 chart, and lets keys and the
 * mouse pick and move its knots when the document is editable. An editable table is drawn as its
 * knots joined by straight lines; otherwise the 256 map entries are drawn. Every edit goes through
 * the document (MoveKnot, InsertKnotBeside, RemoveKnot, AddKnotAt), and only a successful edit
 * refreshes the panes and repaints through changed(). m_current indexes the knot table, and m_drag
 * marks a left-button drag that holds the mouse grab.
 */
#include "charts/ui/stretch_view.h"

#include "charts/stretch_doc.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tarnu {

namespace {
constexpr double kHitTolerance = 4; // device pixels either way: a 9 x 9 box
// Side of the filled square drawn at each knot, in device pixels; the 8 x 8 red caret fits around
// it.
constexpr int kKnotSide = 5;
} // namespace

CStretchView::CStretchView(CStretchDoc& doc, StatusPanes* panes, QWidget* parent)
    : CChartView(panes, parent), m_doc(doc) {
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QString::fromStdString(doc.DisplayName()));
    // A read-only view keeps -1, which turns off the knot keys, the caret and the knot panes.
    if (m_doc.editable()) m_current = 0;
}

const ChartHeader& CStretchView::header() const { return m_doc.chart(); }
ChartHeader& CStretchView::editHeader() { return m_doc.chart(); }
void CStretchView::markModified() { m_doc.SetModifiedFlag(); }
QString CStretchView::seriesText() const { return QString::fromStdString(m_doc.MapText()); }

// Both axes span the full byte range whatever the table holds.
void CStretchView::setDataRanges(ChartAxis& x, ChartAxis& y) const {
    x.setData(0, 255);
    y.setData(0, 255);
}

void CStretchView::setCurrentKnot(int i) {
    if (!m_doc.editable()) return;
    // Indexes outside the table are pinned to the first or last knot; for example, 12 with 8 knots
    // becomes 7.
    m_current = std::clamp(i, 0, m_doc.table().knotCount - 1);
    showKnot();
    update();
}

QPointF CStretchView::knotPosition(int i) const {
    const StretchKnot k = m_doc.table().knots[static_cast<std::size_t>(i)];
    return {mapX(k.x), mapY(k.y)};
}

// Inverts mapX and mapY linearly from where 0 and 255 land. For example, if 0 maps to x = 40 and
// 255 to x = 295, p.x = 167.5 gives 127.5 * 255 / 255 = 127.5. An axis whose ends coincide gives
// 0. Results outside 0-255 are passed on as they are.
QPointF CStretchView::valueAt(QPointF p) const {
    const double x0 = mapX(0), x1 = mapX(255), y0 = mapY(0), y1 = mapY(255);
    const double vx = x1 != x0 ? (p.x() - x0) * 255.0 / (x1 - x0) : 0;
    const double vy = y1 != y0 ? (p.y() - y0) * 255.0 / (y1 - y0) : 0;
    return {vx, vy};
}

// Returns the first knot whose centre lies within kHitTolerance on both axes, so where knots
// overlap the lower index wins; -1 when none is hit.
int CStretchView::knotAt(QPointF p) const {
    const StretchBlock& t = m_doc.table();
    for (int i = 0; i < t.knotCount; ++i) {
        const QPointF k = knotPosition(i);
        if (std::abs(k.x() - p.x()) <= kHitTolerance && std::abs(k.y() - p.y()) <= kHitTolerance) return i;
    }
    return -1;
}

void CStretchView::paintData(QPainter& painter) {
    const StretchBlock& t = m_doc.table();
    painter.setPen(QPen(Qt::black, 1));
    if (m_doc.editable()) {
        QPolygonF line;
        for (int i = 0; i < t.knotCount; ++i) line << knotPosition(i);
        painter.drawPolyline(line);
        for (int i = 0; i < t.knotCount; ++i) {
            const QPointF k = knotPosition(i);
            painter.fillRect(QRectF(k.x() - kKnotSide / 2.0, k.y() - kKnotSide / 2.0, kKnotSide, kKnotSide), Qt::black);
        }
        if (m_current >= 0 && m_current < t.knotCount) {
            // The caret: a hollow box around the current knot.
            const QPointF k = knotPosition(m_current);
            painter.setPen(QPen(Qt::red, 1));
            painter.drawRect(QRectF(k.x() - 4, k.y() - 4, 8, 8));
        }
    } else {
        QPolygonF line;
        // Read-only curve: the index runs across and the map value up.
        for (int j = 0; j < 256; ++j) line << QPointF(mapX(j), mapY(t.map[static_cast<std::size_t>(j)]));
        painter.drawPolyline(line);
    }
}

void CStretchView::setupPanes() {
    if (!m_panes) return;
    // Panes 5 and 6 carry the current knot's x and y; panes 4, 7 and 8 get width 0 and no label.
    m_panes->setupPane(4, 0, {});
    m_panes->setupPane(5, 5, "Digital Number");
    m_panes->setupPane(6, 5, "LUT Value");
    m_panes->setupPane(7, 0, {});
    m_panes->setupPane(8, 0, {});
    showKnot();
}

// The pointer position is ignored; the panes always show the current knot.
void CStretchView::updatePanes(QPoint) { showKnot(); }

void CStretchView::showKnot() {
    if (!m_panes || m_current < 0 || !m_doc.editable()) return;
    const StretchKnot k = m_doc.table().knots[static_cast<std::size_t>(m_current)];
    m_panes->setPaneText(5, QString::number(k.x));
    m_panes->setPaneText(6, QString::number(k.y));
}

void CStretchView::changed() {
    showKnot();
    update();
}

void CStretchView::moveCurrent(int x, int y) {
    // Repaints only when the document accepts the move.
    if (m_doc.MoveKnot(m_current, x, y)) changed();
}

void CStretchView::keyPressEvent(QKeyEvent* e) {
    if (!m_doc.editable() || m_current < 0) {
        CChartView::keyPressEvent(e);
        return;
    }
    const int n = m_doc.table().knotCount;
    const StretchKnot k = m_doc.table().knots[static_cast<std::size_t>(m_current)];
    // Ctrl moves by one; otherwise the arrows use the axis minor step, rounded and at least 1, so
    // a minor step of 16 moves 16. Page keys use the y major step.
    const bool fine = e->modifiers() & Qt::ControlModifier;
    const int dx = fine ? 1 : std::max(1, static_cast<int>(std::lround(xAxis().minor)));
    const int dy = fine ? 1 : std::max(1, static_cast<int>(std::lround(yAxis().minor)));
    const int major = std::max(1, static_cast<int>(std::lround(yAxis().major)));
    switch (e->key()) {
    // Tab wraps from the last knot to 0; Backtab adds n before the modulus so that 0 goes to n - 1
    // rather than -1.
    case Qt::Key_Tab: setCurrentKnot((m_current + 1) % n); break;
    case Qt::Key_Backtab: setCurrentKnot((m_current + n - 1) % n); break;
    case Qt::Key_Left: moveCurrent(k.x - dx, k.y); break;
    case Qt::Key_Right: moveCurrent(k.x + dx, k.y); break;
    case Qt::Key_Up: moveCurrent(k.x, k.y + dy); break;
    case Qt::Key_Down: moveCurrent(k.x, k.y - dy); break;
    case Qt::Key_PageUp: moveCurrent(k.x, k.y + major); break;
    case Qt::Key_PageDown: moveCurrent(k.x, k.y - major); break;
    // Home and End move to the y axis limits as shown, not necessarily to 0 and 255.
    case Qt::Key_Home: moveCurrent(k.x, static_cast<int>(std::lround(yAxis().axisMin))); break;
    case Qt::Key_End: moveCurrent(k.x, static_cast<int>(std::lround(yAxis().axisMax))); break;
    case Qt::Key_Insert:
        if (const int i = m_doc.InsertKnotBeside(m_current); i >= 0) {
            m_current = i;
            changed();
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (m_doc.RemoveKnot(m_current)) {
            // The caret keeps its index and is pulled back to the new last knot if the removed
            // knot was the last.
            m_current = std::min(m_current, m_doc.table().knotCount - 1);
            changed();
        }
        break;
    // Returns without accepting, so the base view handles every other key.
    default: CChartView::keyPressEvent(e); return;
    }
    e->accept();
}

void CStretchView::mousePressEvent(QMouseEvent* e) {
    // A press on a knot starts a drag; every press is still passed to the base view.
    if (m_doc.editable() && e->button() == Qt::LeftButton) {
        const int i = knotAt(e->position());
        if (i >= 0) {
            m_current = i;
            m_drag = true;
            // The grab keeps move and release events coming while the pointer is outside the
            // widget.
            grabMouse();
            changed();
        }
    }
    CChartView::mousePressEvent(e);
}

void CStretchView::mouseMoveEvent(QMouseEvent* e) {
    if (m_drag) {
        const QPointF v = valueAt(e->position());
        // Positions are rounded to the nearest integer table values.
        moveCurrent(static_cast<int>(std::lround(v.x())), static_cast<int>(std::lround(v.y())));
    }
    CChartView::mouseMoveEvent(e);
}

void CStretchView::mouseReleaseEvent(QMouseEvent* e) {
    if (m_drag && e->button() == Qt::LeftButton) {
        m_drag = false;
        releaseMouse();
        m_doc.Send(); // once more with the final curve
        changed();
    }
    CChartView::mouseReleaseEvent(e);
}

void CStretchView::mouseDoubleClickEvent(QMouseEvent* e) {
    // Double clicks never reach the base view.
    if (!m_doc.editable() || e->button() != Qt::LeftButton) return;
    const int i = knotAt(e->position());
    if (i >= 0) {
        if (m_doc.RemoveKnot(i)) {
            // Removing a knot below the current one shifts the current index down by one, so the
            // caret stays on the same knot.
            if (m_current > i) --m_current;
            m_current = std::min(m_current, m_doc.table().knotCount - 1);
            changed();
        }
        return;
    }
    const QPointF v = valueAt(e->position());
    if (const int added = m_doc.AddKnotAt(static_cast<int>(std::lround(v.x())), static_cast<int>(std::lround(v.y())));
        added >= 0) {
        m_current = added;
        changed();
    }
}

} // namespace tarnu
