/*
 * Draws a scattergram document's grid of counts as one cached image, one pixel per cell, stretched
 * over the plot. A highlight overlay, a dashed brushing box and an outlined cell cursor are drawn
 * on top of it. The count picture is rebuilt only when the document's Revision differs from the
 * one it was built for. Zoom above 100 narrows both axes around the cursor in setDataRanges, which
 * is why cursor moves while zoomed call relayout. A drag from m_anchor sets the box through
 * setBrushBox, which calls brushChanged only when the clipped box really changes. setHighlight
 * turns per-cell counts into an overlay image plus a list of cell indices for marking cells too
 * small to see.
 */
#include "charts/ui/scatter_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnu {

namespace {

/// A light-to-dark ramp for display bytes 1..255 (yellow, green, blue), so that dense cells
/// stand out on the white plot.
QRgb ramp(int b) {
    struct Stop {
        int at, r, g, b;
    };
    static constexpr std::array<Stop, 5> stops{
        {{1, 255, 255, 204}, {64, 161, 218, 180}, {128, 65, 182, 196}, {192, 44, 127, 184}, {255, 37, 52, 148}}};
    // Between stops the channels are mixed linearly: b = 96 lies between the stops at 64 and 128,
    // so t = 0.5 and each channel is halfway between those two stops.
    b = std::clamp(b, 1, 255);
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (b <= stops[i].at) {
            const Stop& lo = stops[i - 1];
            const Stop& hi = stops[i];
            const double t = static_cast<double>(b - lo.at) / (hi.at - lo.at);
            auto mix = [t](int a, int c) { return static_cast<int>(std::lround(a + (c - a) * t)); };
            return qRgb(mix(lo.r, hi.r), mix(lo.g, hi.g), mix(lo.b, hi.b));
        }
    return qRgb(stops.back().r, stops.back().g, stops.back().b);
}

} // namespace

CScatterView::CScatterView(CScatterDoc& doc, StatusPanes* panes, QWidget* parent)
    : CChartView(panes, parent), m_doc(doc) {
    // The cursor starts on the densest cell.
    std::uint32_t best = 0;
    // Rows outer and a strict greater-than keep the first densest cell in row-major order. If
    // every count is 0, the cursor keeps its default cell.
    for (int y = 0; y < m_doc.Rows(); ++y)
        for (int x = 0; x < m_doc.Columns(); ++x)
            if (m_doc.Count(x, y) > best) {
                best = m_doc.Count(x, y);
                m_cursor.Set(x, y, m_doc.Columns(), m_doc.Rows());
            }
}

QString CScatterView::seriesText() const { return QString::fromStdString(m_doc.CountsText()); }
QString CScatterView::legendHeader() const { return QString::fromStdString(CScatterDoc::LegendHeader()); }
QString CScatterView::legendValues() const { return QString::fromStdString(m_doc.LegendValues()); }

void CScatterView::setDataRanges(ChartAxis& x, ChartAxis& y) const {
    if (!hasData()) return;
    const double x0 = m_doc.XValue(0), x1 = m_doc.XValue(m_doc.Columns());
    const double y0 = m_doc.YValue(0), y1 = m_doc.YValue(m_doc.Rows());
    x.classWidth = m_doc.Classes().xWidth;
    y.classWidth = m_doc.Classes().yWidth;
    if (m_zoom <= kMinZoom) {
        x.setData(x0, x1);
        y.setData(y0, y1);
        return;
    }
    // A window of 100 / zoom of each range around the cursor's cell, kept inside the classes.
    auto window = [this](ChartAxis& a, double lo, double hi, double centre) {
        // The span is the full range times 100 / zoom. For a range of 0 to 256, zoom 200 and
        // centre 20, the span is 128 and the start is clamped from -44 up to 0, giving 0 to 128.
        // Because zoom is above 100 here, the span is smaller than the range, so lo stays at or
        // below hi - span for an increasing range.
        const double span = (hi - lo) * kMinZoom / m_zoom;
        double from = std::clamp(centre - span / 2, lo, hi - span);
        a.setData(from, from + span);
    };
    window(x, x0, x1, m_doc.XValue(m_cursor.x + 0.5));
    window(y, y0, y1, m_doc.YValue(m_cursor.y + 0.5));
}

const QImage& CScatterView::picture() const {
    // The isNull test forces a build on the first call whatever the stored revision. The mutable
    // members let this const getter refresh the cache.
    if (m_pictureRevision == m_doc.Revision() && !m_picture.isNull()) return m_picture;
    const int w = m_doc.Columns(), h = m_doc.Rows();
    // At least 1 x 1, so an empty document still gives a drawable image.
    m_picture = QImage(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    m_picture.fill(Qt::white);
    for (int y = 0; y < h; ++y) {
        // Rows are written bottom-up (image row h - 1 - y), so Y class 0 is the bottom pixel row,
        // matching the Y axis pointing up.
        auto* line = reinterpret_cast<QRgb*>(m_picture.scanLine(h - 1 - y));
        for (int x = 0; x < w; ++x) line[x] = cellColour(x, y);
    }
    m_pictureRevision = m_doc.Revision();
    return m_picture;
}

QRgb CScatterView::cellColour(int x, int y) const {
    if (m_doc.Count(x, y) == 0) return qRgb(255, 255, 255);
    return ramp(m_doc.DisplayByte(x, y));
}

QRectF CScatterView::cellRect(int x, int y) const {
    const double left = mapX(m_doc.XValue(x)), right = mapX(m_doc.XValue(x + 1));
    // The top comes from the upper class edge y + 1 and the bottom from edge y, because higher Y
    // classes are drawn higher on the widget.
    const double top = mapY(m_doc.YValue(y + 1)), bottom = mapY(m_doc.YValue(y));
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QPoint CScatterView::cellAt(QPointF p) const {
    const ScatterClasses& c = m_doc.Classes();
    const int x = static_cast<int>(std::floor((valueAtX(p.x()) - c.xStart) / c.xWidth));
    // Same floor-and-clamp rule as on X; positions outside the classes snap to the nearest edge
    // cell.
    const int y = static_cast<int>(std::floor((valueAtY(p.y()) - c.yStart) / c.yWidth));
    return {std::clamp(x, 0, std::max(0, m_doc.Columns() - 1)), std::clamp(y, 0, std::max(0, m_doc.Rows() - 1))};
}

void CScatterView::paintData(QPainter& p) {
    const QRectF target(QPointF(mapX(m_doc.XValue(0)), mapY(m_doc.YValue(m_doc.Rows()))),
                        QPointF(mapX(m_doc.XValue(m_doc.Columns())), mapY(m_doc.YValue(0))));
    // Without smoothing, each count pixel is scaled as a sharp block instead of being blurred into
    // its neighbours.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, picture());
    // Cells an image selection falls in, then the brushing box (dashed, black on white).
    if (!m_highlightPicture.isNull()) p.drawImage(target, m_highlightPicture);
    // setHighlight stops collecting at kMarkedCells + 1 indices, so a list over the limit shows
    // here as too many, and only the overlay image is drawn.
    if (!m_highlightCells.empty() && m_highlightCells.size() <= kMarkedCells) {
        // Cells smaller than a few screen pixels are drawn as small squares, so that one
        // pixel's pair can be seen among 256 x 256 classes.
        const QRectF first = cellRect(0, 0);
        // Cell (0, 0) stands for all cells, since each cell is one class wide and one class high.
        if (first.width() < kMinMark || first.height() < kMinMark) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgb(highlightColour()));
            const int w = std::max(1, m_doc.Columns());
            for (std::size_t i : m_highlightCells) {
                // The flat index is row-major: with 256 columns, index 513 is X class 1, Y class
                // 2.
                const QPointF c = cellRect(static_cast<int>(i % w), static_cast<int>(i / w)).center();
                p.drawRect(QRectF(c.x() - kMinMark / 2, c.y() - kMinMark / 2, kMinMark, kMinMark));
            }
        }
    }
    if (!m_box.empty()) {
        // Cell (x0, y1) holds the box's top-left corner and cell (x1, y0) its bottom-right, so the
        // union covers every cell in the box.
        const QRectF box = cellRect(m_box.x0, m_box.y1).united(cellRect(m_box.x1, m_box.y0));
        p.setBrush(Qt::NoBrush);
        // A solid white line under the black dashes keeps the box visible on dark and light cells
        // alike.
        p.setPen(QPen(Qt::white, 2));
        p.drawRect(box);
        p.setPen(QPen(Qt::black, 2, Qt::DashLine));
        p.drawRect(box);
    }
    // The cursor, on the screen only: the cell outlined in black and white.
    if (m_cursorShown && p.device() == this) {
        // Black one pixel outside the cell, then white one pixel further out, so the outline shows
        // against any cell colour.
        const QRectF cell = cellRect(m_cursor.x, m_cursor.y).adjusted(-1, -1, 1, 1);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell);
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(cell.adjusted(-1, -1, 1, 1));
    }
}

void CScatterView::setCursorCell(int x, int y) {
    m_cursor.Set(x, y, m_doc.Columns(), m_doc.Rows());
    m_cursorShown = true;
    showCell(m_cursor.x, m_cursor.y);
    update();
}

void CScatterView::setBrushBox(const ScatterCellBox& box) {
    ScatterCellBox b;
    if (!box.empty() && hasData()) {
        // Cut to the classes; a box wholly outside them is no box.
        b = {std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, m_doc.Columns() - 1),
             std::min(box.y1, m_doc.Rows() - 1)};
        // A box whose clipped corners cross reports empty and is turned into the default, no-box
        // value.
        if (b.empty()) b = {};
    }
    // Unchanged boxes return early, so a drag over the same cells does not call brushChanged again
    // and again.
    if (b == m_box) return;
    m_box = b;
    update();
    if (brushChanged) brushChanged(*this);
}

void CScatterView::setHighlight(std::vector<std::uint32_t> cells) {
    const int w = m_doc.Columns(), h = m_doc.Rows();
    // A vector that does not hold exactly one entry per cell is treated as no highlight.
    if (cells.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) cells.clear();
    m_highlight = std::move(cells);
    m_highlightPicture = QImage();
    m_highlightCells.clear();
    for (std::size_t i = 0; i < m_highlight.size() && m_highlightCells.size() <= kMarkedCells; ++i)
        if (m_highlight[i]) m_highlightCells.push_back(i);
    if (!m_highlight.empty()) {
        // One pixel per cell, the first Y class at the bottom as in the picture of the counts.
        m_highlightPicture = QImage(w, h, QImage::Format_ARGB32);
        m_highlightPicture.fill(Qt::transparent);
        bool any = false;
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_highlightPicture.scanLine(h - 1 - y));
            for (int x = 0; x < w; ++x)
                if (m_highlight[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                static_cast<std::size_t>(x)]) {
                    line[x] = highlightColour();
                    any = true;
                }
        }
        // When no cell has a count above 0, the transparent image is dropped, so paintData skips
        // the overlay.
        if (!any) m_highlightPicture = QImage();
    }
    update();
}

void CScatterView::setZoom(int percent) {
    const int z = std::clamp(percent, kMinZoom, kMaxZoom);
    if (z == m_zoom) return;
    m_zoom = z;
    // relayout comes before showCell because the zoom changes the axis window and the zoom pane
    // shows the new percentage.
    relayout();
    showCell(m_cursor.x, m_cursor.y);
    update();
}

void CScatterView::setupPanes() {
    if (!m_panes) return;
    m_panes->setupPane(4, 5, "Zoom Factor");
    m_panes->setupPane(5, 10, "Digital Number");
    m_panes->setupPane(6, 10, "Digital Number");
    m_panes->setupPane(7, 10, "Frequency");
    m_panes->setupPane(8, 4, "LUT Value");
}

void CScatterView::showCell(int x, int y) {
    if (!m_panes || !hasData()) return;
    // A zoom of 150 is shown as "150%".
    m_panes->setPaneText(4, QString::asprintf("%03d%%", m_zoom));
    m_panes->setPaneText(5, QString::fromStdString(ChartAxis::label(m_doc.XValue(x))));
    m_panes->setPaneText(6, QString::fromStdString(ChartAxis::label(m_doc.YValue(y))));
    m_panes->setPaneText(7, QString::number(m_doc.Count(x, y)));
    m_panes->setPaneText(8, QString::number(m_doc.DisplayByte(x, y)));
}

void CScatterView::updatePanes(QPoint p) {
    // While the cursor is shown, the panes describe the cursor cell, not the cell under the mouse.
    const QPoint cell = m_cursorShown ? QPoint(m_cursor.x, m_cursor.y) : cellAt(p);
    showCell(cell.x(), cell.y());
}

bool CScatterView::handleCommand(int id) {
    if (id == scattercmd::kLogDisplay) {
        m_doc.SetLogDisplay(!m_doc.LogDisplay());
        // The display byte of the cursor cell in pane 8 depends on the scale just toggled, so the
        // panes are refreshed.
        showCell(m_cursor.x, m_cursor.y);
        update();
        return true;
    }
    return CChartView::handleCommand(id);
}

bool CScatterView::updateCommand(int id, CommandState& state) {
    if (id == scattercmd::kLogDisplay) {
        state.enabled = hasData();
        state.checked = m_doc.LogDisplay();
        return true;
    }
    return CChartView::updateCommand(id, state);
}

void CScatterView::keyPressEvent(QKeyEvent* e) {
    using K = ScatterCursor::Key;
    std::optional<K> key;
    switch (e->key()) {
    case Qt::Key_Left: key = K::Left; break;
    case Qt::Key_Right: key = K::Right; break;
    case Qt::Key_Up: key = K::Up; break;
    case Qt::Key_Down: key = K::Down; break;
    case Qt::Key_PageUp: key = K::PageUp; break;
    case Qt::Key_PageDown: key = K::PageDown; break;
    case Qt::Key_Home: key = K::Home; break;
    case Qt::Key_End: key = K::End; break;
    case Qt::Key_Escape:
        // Escape clears an existing box and stops there; without a box it goes on to the base
        // view.
        if (!m_box.empty()) {
            clearBrush();
            return;
        }
        break;
    default: break;
    }
    if (!key || !hasData()) {
        CChartView::keyPressEvent(e);
        return;
    }
    // A step is the minor unit of the axis in classes; a page the visible width.
    const int stepX = ScatterCursor::Step(xAxis().minor, m_doc.Classes().xWidth);
    const int stepY = ScatterCursor::Step(yAxis().minor, m_doc.Classes().yWidth);
    const int page = ScatterCursor::Step(xAxis().axisMax - xAxis().axisMin, m_doc.Classes().xWidth);
    m_cursor.Move(*key, m_doc.Columns(), m_doc.Rows(), stepX, stepY, page,
                  e->modifiers().testFlag(Qt::ControlModifier));
    m_cursorShown = true;
    // The zoom window is centred on the cursor, so it has to be laid out again after every move
    // while zoomed.
    if (m_zoom > kMinZoom) relayout(); // the window follows the cursor
    showCell(m_cursor.x, m_cursor.y);
    update();
}

void CScatterView::mousePressEvent(QMouseEvent* e) {
    if (!hasData() || e->button() != Qt::LeftButton) return CChartView::mousePressEvent(e);
    // The pressed cell becomes the anchor that later moves and the release measure the box from.
    m_dragging = true;
    const QPoint c = cellAt(e->position());
    m_anchor = c;
    setCursorCell(c.x(), c.y());
}

void CScatterView::mouseMoveEvent(QMouseEvent* e) {
    if (hasData() && m_dragging) {
        const QPoint c = cellAt(e->position());
        setCursorCell(c.x(), c.y());
        // Dragging away from the cell pressed draws a box of cells.
        if (c != m_anchor) setBrushBox(ScatterCellBox::Spanning(m_anchor.x(), m_anchor.y(), c.x(), c.y()));
        return;
    }
    CChartView::mouseMoveEvent(e);
}

void CScatterView::mouseReleaseEvent(QMouseEvent* e) {
    if (!hasData() || !m_dragging) return CChartView::mouseReleaseEvent(e);
    m_dragging = false;
    const QPoint c = cellAt(e->position());
    setCursorCell(c.x(), c.y());
    // A click (press and release on one cell) clears the box; a drag leaves it drawn.
    if (c == m_anchor) clearBrush();
    else setBrushBox(ScatterCellBox::Spanning(m_anchor.x(), m_anchor.y(), c.x(), c.y()));
}

void CScatterView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!hasData() || e->button() != Qt::LeftButton) return CChartView::mouseDoubleClickEvent(e);
    // Five steps of 10 %: in, or out with Ctrl held.
    setZoom(m_zoom + (e->modifiers().testFlag(Qt::ControlModifier) ? -50 : 50));
}

void CScatterView::wheelEvent(QWheelEvent* e) {
    if (!hasData() || !e->modifiers().testFlag(Qt::ControlModifier)) return CChartView::wheelEvent(e);
    // angleDelta is in eighths of a degree, 120 per usual wheel notch. The integer division drops
    // partial steps, so a delta of 60 gives 0 notches and no zoom.
    const int notches = e->angleDelta().y() / 120;
    if (notches != 0) setZoom(m_zoom + 10 * notches);
    // The event is accepted so that a Ctrl+wheel zoom does not also reach the parent.
    e->accept();
}

} // namespace tarnu
