/*
 * Shows one image document through a display record and a pixel-to-device map, and holds the
 * view's selection and cursor. Keys, mouse presses and the autoscroll timer edit the selection.
 * Each edit ends in updateStatus, which settles the selection for listeners, reports a moved
 * cursor and fills the status panes. Overlays and selection listeners live in process-wide lists
 * shared by every view; an entry is dropped once its owner object is destroyed. Each paint
 * compares the document revision with the one last seen and refreshes the display record when it
 * changed. The view also offers copy, drag and drop, palettes, printing, zoom and Go To, and
 * routes commands to its frame where one exists.
 */
#include "display/ui/image_view.h"

#include "display/clip_image.h"
#include "display/palette.h"
#include "display/status_text.h"
#include "display/ui/color_bar.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_render.h"
#include "display/ui/view_dialogs.h"
#include "display/ui/view_mime.h"
#include "display/view_display.h"
#include "image/image_doc.h"
#include "platform/page_setup.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tarnu {

namespace {

// The owner is held through QPointer, so an owner that has been destroyed reads as null, and its
// entry is erased at the next paint.
struct OverlayEntry {
    QPointer<QObject> owner;
    CImageView::Overlay draw;
};

// A function-local static, so one list serves every view; each paintEvent runs the entries in the
// order addOverlay added them.
std::vector<OverlayEntry>& overlays() {
    static std::vector<OverlayEntry> all;
    return all;
}

// Owner-guarded like OverlayEntry; settleSelection erases entries whose owner is gone and calls
// the rest.
struct SelectionListenerEntry {
    QPointer<QObject> owner;
    CImageView::SelectionListener listener;
};

std::vector<SelectionListenerEntry>& selectionListeners() {
    static std::vector<SelectionListenerEntry> all;
    return all;
}

/// Positions far outside the image (or not numbers at all) stay far outside the viewport
/// without overflowing what is drawn there.
constexpr int kFar = 1 << 24;

// Device pixels from the caret's centre to the end of each arm; each arm starts 2 pixels from the
// centre, leaving a gap over the pixel itself.
constexpr int kCaretArm = 10;
// Autoscroll period in milliseconds: one scroll step per tick while the pointer is outside the
// viewport during a drag.
constexpr int kAutoScrollMs = 50;

// The QRect spans r.left to r.left + width - 1, so Rect's right and bottom edges are taken as
// exclusive.
QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

} // namespace

// Binds the display record to the document and gives the map the image size. It stores the current
// revision so that the first paint refreshes the record only if the document changes afterwards.
CImageView::CImageView(CImageDoc& doc, CViewDisplay& display, StatusPanes* panes, CImageFrame* frame, QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(doc), m_display(&display), m_panes(panes), m_frame(frame) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // paintImage covers every pixel of the paint area, with the image or with white, so Qt need
    // not clear the background first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    m_display->setDocument(&m_doc);
    m_map.setImageSize({m_doc.image().width(), m_doc.image().height()});
    m_revision = m_doc.Revision();
    m_autoScroll.setInterval(kAutoScrollMs);
    connect(&m_autoScroll, &QTimer::timeout, this, &CImageView::autoScroll);
    syncScrollBars();
}

CImageView::~CImageView() {
    // Promised clipboard formats are rendered before the view they come from goes.
    if (auto* data = qobject_cast<const ViewMimeData*>(QApplication::clipboard()->mimeData()))
        if (data->source() == this) const_cast<ViewMimeData*>(data)->materialise();
}

// Rebinds the view to another display record. coloursChanged lets the colour bar follow the new
// record's tables.
void CImageView::setDisplay(CViewDisplay& display) {
    m_display = &display;
    m_display->setDocument(&m_doc);
    emit coloursChanged();
    viewport()->update();
}

bool CImageView::hasImage() const { return !m_doc.IsEmpty(); }

// Null unless a frame shows coordinates and the document has a coordinate model; the status pane
// formatters and the Go To dialog take it as given.
const CoordModel* CImageView::shownCoords() const {
    const bool shown = m_frame ? m_frame->coordsShown() : false;
    return shown && m_doc.HasCoordinates() ? &m_doc.coords() : nullptr;
}

// ---- zoom and scrolling -----------------------------------------------------------------

void CImageView::setZoom(ZoomRatio r) {
    m_map.setRatio(r);
    afterZoom();
}

void CImageView::setFit(bool preserveShape) {
    m_map.setFit(preserveShape);
    afterZoom();
}

// In fit mode the steps start from the current effective percentage over 100, e.g. a fit at 37 %
// starts from 37/100. When zoomBySteps gives no ratio, the zoom stays as it is.
void CImageView::zoomSteps(int steps) {
    const ZoomRatio from = m_map.fitMode() ? ZoomRatio{m_map.percent(), 100} : m_map.ratio();
    if (const auto r = zoomBySteps(from, steps)) setZoom(*r);
}

// The bars take the new zoom's ranges before the cursor is centred, and the centred origin after
// it. Then the zoom pane, listeners and the viewport are updated.
void CImageView::afterZoom() {
    syncScrollBars();
    m_map.centreOn(cursor());
    syncScrollBars();
    updateZoomPane();
    emit zoomChanged();
    viewport()->update();
}

void CImageView::scrollToOrigin(PixelPoint origin) {
    m_map.setOrigin(origin);
    syncScrollBars();
    viewport()->update();
}

// Centres the map on the pixel, then pushes the resulting origin to the scroll bars before
// repainting.
void CImageView::centreOn(PixelPoint p) {
    m_map.centreOn(p);
    syncScrollBars();
    viewport()->update();
}

// m_syncing makes scrollContentsBy ignore the value changes made here, so the map is not written
// back mid-update. Ranges run from 0 to the map's largest origin in device units. The page step is
// the client size, and the single step is the device width of kLineScroll pixels, at least 1 when
// zoomed far out.
void CImageView::syncScrollBars() {
    m_syncing = true;
    const PixelPoint maxO = m_map.maxOrigin();
    const Size client = m_map.clientSize();
    const int line = std::max(1, m_map.deviceX(kLineScroll) - m_map.deviceX(0));
    horizontalScrollBar()->setRange(0, maxO.x);
    horizontalScrollBar()->setPageStep(std::max(1, client.width));
    horizontalScrollBar()->setSingleStep(line);
    horizontalScrollBar()->setValue(m_map.origin().x);
    verticalScrollBar()->setRange(0, maxO.y);
    verticalScrollBar()->setPageStep(std::max(1, client.height));
    verticalScrollBar()->setSingleStep(line);
    verticalScrollBar()->setValue(m_map.origin().y);
    m_syncing = false;
}

// Qt's deltas are ignored; both bar values become the map's origin. If the map adjusts the origin
// it was given, the bars are resynced so that they agree with it.
void CImageView::scrollContentsBy(int, int) {
    if (m_syncing) return;
    m_map.setOrigin({horizontalScrollBar()->value(), verticalScrollBar()->value()});
    if (m_map.origin().x != horizontalScrollBar()->value() || m_map.origin().y != verticalScrollBar()->value())
        syncScrollBars();
    viewport()->update();
}

void CImageView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // Scroll bars shown for an earlier, smaller size would otherwise stay: their own room
    // counts as client area when the whole image fits into it, so that they go.
    QSize area = viewport()->size();
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded && horizontalScrollBar()->isVisible())
        area.rheight() += horizontalScrollBar()->height();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && verticalScrollBar()->isVisible())
        area.rwidth() += verticalScrollBar()->width();
    // The client size first includes the room of bars shown as needed. It falls back to the
    // viewport's own size in fit mode, or when the content does not fit even in that larger area.
    m_map.setClientSize({area.width(), area.height()});
    const Size content = m_map.contentSize();
    if (m_map.fitMode() || content.width > area.width() || content.height > area.height())
        m_map.setClientSize({viewport()->width(), viewport()->height()});
    syncScrollBars();
    // In fit mode the zoom percentage depends on the client size, so the zoom pane is refreshed.
    if (m_map.fitMode()) updateZoomPane();
}

// ---- painting ----------------------------------------------------------------------------

void CImageView::paintImage(QPainter& painter, const QRect& area) {
    // Cleared first, so a paint without an image records nothing; otherwise it holds the sampled
    // rectangle and its number of output pixels.
    m_lastPaint = {};
    QRect sampled;
    if (hasImage()) {
        // Only the device pixels covered by the image are sampled; the rest is filled white below.
        sampled = area.intersected(toQRect(m_map.imageDeviceRect()));
        if (!sampled.isEmpty()) {
            const int w = m_doc.image().width(), h = m_doc.image().height();
            std::vector<int> xs(static_cast<std::size_t>(sampled.width()));
            std::vector<int> ys(static_cast<std::size_t>(sampled.height()));
            // Each device column and row is mapped to an image index once, and clamped into the
            // image as renderSampled requires. The cost therefore follows the size of the painted
            // area, not the size of the image.
            for (int i = 0; i < sampled.width(); ++i)
                xs[static_cast<std::size_t>(i)] = std::clamp(m_map.toPixel({sampled.left() + i, 0}).x, 0, w - 1);
            for (int j = 0; j < sampled.height(); ++j)
                ys[static_cast<std::size_t>(j)] = std::clamp(m_map.toPixel({0, sampled.top() + j}).y, 0, h - 1);
            const QImage img = renderSampled(m_doc, colourTablesOf(*m_display), xs, ys);
            painter.drawImage(sampled.topLeft(), img);
            m_lastPaint = {sampled, static_cast<long long>(img.width()) * img.height()};
        }
    }
    // Everything the image does not cover is white.
    for (const QRect& r : QRegion(area).subtracted(QRegion(sampled))) painter.fillRect(r, Qt::white);
}

void CImageView::paintEvent(QPaintEvent* e) {
    // The document changed since the last paint, for example by an edit or a filter result. The
    // display record is refreshed and the map and bars take the new size before anything is drawn.
    if (m_doc.Revision() != m_revision) {
        m_revision = m_doc.Revision();
        m_display->refresh();
        m_map.setImageSize({m_doc.image().width(), m_doc.image().height()});
        syncScrollBars();
    }
    QPainter painter(viewport());
    paintImage(painter, e->rect());
    auto& all = overlays();
    // Overlays whose owner was destroyed are dropped first. The loop runs over a copy of the list,
    // so an overlay that adds entries while drawing does not disturb the iteration. save and
    // restore keep one overlay's painter state from reaching the next.
    std::erase_if(all, [](const OverlayEntry& o) { return o.owner.isNull(); });
    for (const OverlayEntry& o : std::vector<OverlayEntry>(all)) {
        painter.save();
        o.draw(painter, *this);
        painter.restore();
    }
    // Selection and caret come last, so their exclusive-or marks lie over the image and every
    // overlay.
    drawSelection(painter);
    drawCaret(painter);
}

// A null owner or an empty function is ignored, so every entry in the list can be drawn and
// pruned.
void CImageView::addOverlay(QObject* owner, Overlay overlay) {
    if (!owner || !overlay) return;
    overlays().push_back({owner, std::move(overlay)});
}

// Repaints every CImageView in the application, for example after overlay state that all views
// draw has changed.
void CImageView::updateAll() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* v = qobject_cast<CImageView*>(w)) v->viewport()->update();
}

// A fractional pixel coordinate is floored, and NaN becomes -kFar. The pixel is clamped to ±kFar
// before mapping and the device value after it. For example, x = 3.7 gives deviceX(3), the left
// edge of pixel 3's block.
QPoint CImageView::deviceCorner(double x, double y) const {
    const auto pixel = [](double v) {
        return std::isnan(v) ? -kFar : static_cast<int>(std::clamp(std::floor(v), double{-kFar}, double{kFar}));
    };
    const auto device = [](int v) { return std::clamp(v, -kFar, kFar); };
    return {device(m_map.deviceX(pixel(x))), device(m_map.deviceY(pixel(y)))};
}

// If pixel p's block spans device 8 to 11, so that deviceX(p) = 8 and deviceX(p + 1) = 12, the
// centre is (8 + 12 - 1) / 2 = 9, rounded towards the block's start.
QPoint CImageView::devicePoint(PixelPoint p) const {
    // Centre of the pixel's device block.
    return {(m_map.deviceX(p.x) + m_map.deviceX(p.x + 1) - 1) / 2,
            (m_map.deviceY(p.y) + m_map.deviceY(p.y + 1) - 1) / 2};
}

// A point-like selection draws nothing here; the caret marks it instead.
void CImageView::drawSelection(QPainter& painter) {
    if (m_selection.pointLike() || !hasImage()) return;
    painter.save();
    // Exclusive-or with white inverts what lies beneath, so the shape shows on any colour and
    // the image itself is never changed.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 0));
    painter.setBrush(Qt::NoBrush);
    const Rect r = m_map.toDevice(m_selection.BoundingRectangle());
    // A block is inverted as a whole. A box and a cursor are outlined one pixel inside the
    // bounding device rectangle, hence the - 1. Lines and polylines join the centres of the
    // pixels' device blocks.
    switch (m_selection.mode()) {
    case SelectionMode::Block: painter.fillRect(toQRect(r), Qt::white); break;
    case SelectionMode::Box:
    case SelectionMode::Cursor: painter.drawRect(r.left, r.top, r.width() - 1, r.height() - 1); break;
    case SelectionMode::Line:
        painter.drawLine(devicePoint(m_selection.points()[0]), devicePoint(m_selection.points()[1]));
        break;
    case SelectionMode::Polyline: {
        const auto& pts = m_selection.points();
        for (std::size_t i = 1; i < pts.size(); ++i) painter.drawLine(devicePoint(pts[i - 1]), devicePoint(pts[i]));
        break;
    }
    case SelectionMode::Point: break;
    }
    painter.restore();
}

void CImageView::drawCaret(QPainter& painter) {
    // The caret needs m_caretShown, an image, and either focus or a cursor that follows another
    // view, so that linked windows show where it is.
    if (!m_caretShown || (!hasFocus() && !m_linkedCaret) || !hasImage()) return;
    const QPoint c = devicePoint(cursor());
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 0));
    painter.drawLine(c.x() - kCaretArm, c.y(), c.x() - 2, c.y());
    painter.drawLine(c.x() + 2, c.y(), c.x() + kCaretArm, c.y());
    painter.drawLine(c.x(), c.y() - kCaretArm, c.x(), c.y() - 2);
    painter.drawLine(c.x(), c.y() + 2, c.x(), c.y() + kCaretArm);
    painter.restore();
}

// ---- cursor and selection ----------------------------------------------------------------

void CImageView::showCaretFor() {
    // The caret stays visible only for point-like selections or point mode, and mouse presses in
    // other modes hide it. Listeners then hear of the selection if it changed.
    m_caretShown = m_selection.pointLike() || m_selection.isPointMode();
    settleSelection();
}

void CImageView::addSelectionListener(QObject* owner, SelectionListener listener) {
    // A null owner or an empty listener is ignored.
    if (!owner || !listener) return;
    selectionListeners().push_back({owner, std::move(listener)});
}

void CImageView::settleSelection() {
    // While the mouse is captured nothing is reported; on release the final selection is reported
    // once. m_settled keeps repeated updateStatus calls from firing listeners for an unchanged
    // selection.
    if (m_capturing || m_selection == m_settled) return;
    m_settled = m_selection;
    auto& all = selectionListeners();
    std::erase_if(all, [](const SelectionListenerEntry& l) { return l.owner.isNull(); });
    for (const SelectionListenerEntry& l : std::vector<SelectionListenerEntry>(all)) l.listener(*this);
}

void CImageView::setCursorPixel(PixelPoint p) {
    // max(1, ...) keeps the clamp range valid, so an empty image clamps the cursor to (0, 0).
    const int w = std::max(1, m_doc.image().width()), h = std::max(1, m_doc.image().height());
    m_selection.setCursor({std::clamp(p.x, 0, w - 1), std::clamp(p.y, 0, h - 1)});
    updateStatus();
    viewport()->update();
}

void CImageView::followCursor(PixelPoint p) {
    const int w = std::max(1, m_doc.image().width()), h = std::max(1, m_doc.image().height());
    const PixelPoint c{std::clamp(p.x, 0, w - 1), std::clamp(p.y, 0, h - 1)};
    // m_linkedCaret lets drawCaret show this cursor without focus.
    m_linkedCaret = true;
    if (c == cursor()) return;
    m_selection.setCursor(c);
    // The view takes the followed position as already reported, so a later updateStatus does not
    // send it back out as the view's own move.
    m_lastReported = c;
    viewport()->update();
}

void CImageView::setSelection(const CSelection& s) {
    // The selection is replaced whole. showCaretFor settles it for listeners before the status
    // panes are updated.
    m_selection = s;
    showCaretFor();
    updateStatus();
    viewport()->update();
}

bool CImageView::setSelectionMode(SelectionMode mode) {
    if (!m_selection.SetMode(mode)) return false;
    showCaretFor();
    viewport()->update();
    return true;
}

void CImageView::selectAll() {
    // When SelectAll refuses, the view, the caret and the status stay as they were.
    if (!m_selection.SelectAll(m_doc.image().width(), m_doc.image().height())) return;
    showCaretFor();
    updateStatus();
    viewport()->update();
}

void CImageView::applyGoTo(const GoToRequest& r) {
    // Both increments are at least 1, so keyboard moves always advance. The coordinate setting is
    // applied even when the image is empty and the rest is skipped.
    m_normalIncrement = std::max(1, r.normalIncrement);
    m_controlIncrement = std::max(1, r.controlIncrement);
    if (m_frame) m_frame->setCoordsShown(r.coords);
    const int w = m_doc.image().width(), h = m_doc.image().height();
    if (w <= 0 || h <= 0) return;
    auto clampX = [w](int x) { return std::clamp(x, 0, w - 1); };
    auto clampY = [h](int y) { return std::clamp(y, 0, h - 1); };
    PixelPoint a{clampX(r.position.x), clampY(r.position.y)};
    PixelPoint b = a;
    if (r.size.width != 0 || r.size.height != 0) {
        // A size in one axis only still covers one pixel in the other.
        const int dx = r.size.width == 0 ? 1 : r.size.width, dy = r.size.height == 0 ? 1 : r.size.height;
        const int x0 = std::min(r.position.x, r.position.x + dx), x1 = std::max(r.position.x, r.position.x + dx);
        const int y0 = std::min(r.position.y, r.position.y + dy), y1 = std::max(r.position.y, r.position.y + dy);
        a = {clampX(x0), clampY(y0)};
        b = {clampX(x1 - 1), clampY(y1 - 1)};
    }
    // The requested mode is clamped to 0..3, so only the first four selection modes can come from
    // Go To.
    m_selection.Place(static_cast<SelectionMode>(std::clamp(r.mode, 0, 3)), a, b);
    m_map.centreOn(a);
    syncScrollBars();
    showCaretFor();
    updateStatus();
    viewport()->update();
}

bool CImageView::pasteSelectionRecord(const QByteArray& record) {
    // The record is restored into a copy, so an unusable record returns false with the view's
    // selection unchanged.
    CSelection s = m_selection;
    const auto* data = reinterpret_cast<const std::byte*>(record.constData());
    if (!s.Restore({data, static_cast<std::size_t>(record.size())}, m_doc.image().width(), m_doc.image().height()))
        return false;
    m_selection = s;
    centreOn(cursor());
    showCaretFor();
    updateStatus();
    return true;
}

// ---- keyboard ----------------------------------------------------------------------------

bool CImageView::event(QEvent* e) {
    // Delete and Backspace belong to the view (polyline editing) before any shortcut.
    if (e->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver Delete and Backspace as key presses to
        // keyPressEvent instead of firing a shortcut.
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void CImageView::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    std::optional<MoveKey> move;
    switch (e->key()) {
    case Qt::Key_Left: move = MoveKey::Left; break;
    case Qt::Key_Right: move = MoveKey::Right; break;
    case Qt::Key_Up: move = MoveKey::Up; break;
    case Qt::Key_Down: move = MoveKey::Down; break;
    case Qt::Key_PageUp: move = MoveKey::PageUp; break;
    case Qt::Key_PageDown: move = MoveKey::PageDown; break;
    case Qt::Key_Home: move = MoveKey::Home; break;
    case Qt::Key_End: move = MoveKey::End; break;
    // M only marks move mode while held; keyReleaseEvent clears it.
    case Qt::Key_M: m_moveHeld = true; return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // A polyline loses its last vertex first. Either way the Clear Stretch command then runs,
        // through the frame when there is one, because this view's own handler declines it while a
        // frame exists.
        if (m_selection.mode() == SelectionMode::Polyline && m_selection.RemoveLastVertex()) {
            showCaretFor();
            updateStatus();
            viewport()->update();
        }
        if (m_frame) m_frame->handleCommand(viewcmd::kClearStretch);
        else handleCommand(viewcmd::kClearStretch);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter adds a closing vertex where the selection accepts one; nothing else changes.
        if (m_selection.AddClosingVertex()) {
            updateStatus();
            viewport()->update();
        }
        return;
    // Other keys are ignored so that they reach the parent widgets.
    default: e->ignore(); return;
    }
    if (!hasImage()) return;
    const PixelPoint old = cursor();
    PixelPoint next = old;
    // The map moves the cursor for the key, using the control increment when Ctrl is held, and may
    // scroll, so the bars are resynced.
    m_map.moveKey(*move, ctrl, ctrl ? m_controlIncrement : m_normalIncrement, next);
    syncScrollBars();
    // With M held, a selection with area moves by the cursor's step. With Shift held during an
    // extension, the extension continues. With Shift and no point mode, a selection starts or
    // grows. Otherwise any extension ends and the selection collapses onto the new cursor.
    if (m_moveHeld && !m_selection.pointLike()) {
        m_selection.Move(next.x - old.x, next.y - old.y, m_doc.image().width(), m_doc.image().height());
    } else if (m_selection.extending() && shift) {
        m_selection.Extend(next);
    } else if (shift && !m_selection.isPointMode()) {
        // A selection whose end is the cursor grows from its anchor; otherwise a new one
        // starts at the old cursor.
        const bool grow = !m_selection.pointLike() && m_selection.mode() != SelectionMode::Polyline &&
                          m_selection.points().back() == old;
        if (grow) {
            m_selection.Start(next, true);
        } else {
            m_selection.Start(old, false);
            m_selection.Extend(next);
        }
    } else {
        if (m_selection.extending()) m_selection.End();
        m_selection.Place(m_selection.mode(), next, next);
    }
    // Whatever branch ran, the cursor ends on the moved position.
    m_selection.setCursor(next);
    showCaretFor();
    updateStatus();
    viewport()->update();
}

void CImageView::keyReleaseEvent(QKeyEvent* e) {
    // Auto-repeated releases are skipped, so holding M or Shift does not end its mode.
    if (e->isAutoRepeat()) return;
    if (e->key() == Qt::Key_M) m_moveHeld = false;
    // Releasing Shift ends a keyboard-made extension, but not one the mouse is still drawing.
    if (e->key() == Qt::Key_Shift && m_selection.extending() && !m_capturing) {
        m_selection.End();
        showCaretFor();
        updateStatus();
    }
    QAbstractScrollArea::keyReleaseEvent(e);
}

// ---- mouse -------------------------------------------------------------------------------

void CImageView::mousePressEvent(QMouseEvent* e) {
    // Buttons other than the left one are ignored so that they reach the parent.
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // The first click on a view that was not active only activates it: no cursor move, no
    // selection (the window system gives the focus before the press arrives).
    if (!hasFocus() || m_activatingClick) {
        // focusInEvent sets m_activatingClick for a mouse focus change, and this press clears it
        // so the next press acts. m_skipDoubleClick makes the double click that began with this
        // press do nothing.
        m_activatingClick = false;
        m_skipDoubleClick = true;
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        e->accept();
        return;
    }
    m_skipDoubleClick = false;
    // Ctrl with a press starts a drag of the view's copy data instead of a selection.
    if (e->modifiers() & Qt::ControlModifier) {
        startDrag();
        return;
    }
    if (!hasImage()) return;
    // Capturing holds back listener notifications until release. Outside point mode the caret
    // hides while the selection is drawn.
    m_capturing = true;
    if (!m_selection.isPointMode()) m_caretShown = false;
    // Clamped mapping, so a press in the white margin starts at the nearest image pixel.
    const PixelPoint p = m_map.toPixelClamped({e->position().toPoint().x(), e->position().toPoint().y()});
    m_selection.Start(p, e->modifiers() & Qt::ShiftModifier);
    m_lastMouse = e->position().toPoint();
    updateStatus();
    viewport()->update();
}

// Only moves during a capture count; mouse tracking is off, so without a button held no moves
// arrive anyway.
void CImageView::mouseMoveEvent(QMouseEvent* e) {
    if (!m_capturing) return;
    m_lastMouse = e->position().toPoint();
    const PixelPoint p = m_map.toPixelClamped({m_lastMouse.x(), m_lastMouse.y()});
    if (m_selection.Extend(p)) viewport()->update();
    // In point mode the cursor itself follows the pointer.
    if (m_selection.isPointMode()) m_selection.setCursor(p);
    // Outside the client area the view scrolls towards the pointer until the mouse moves again.
    if (viewport()->rect().contains(m_lastMouse)) m_autoScroll.stop();
    else if (!m_autoScroll.isActive()) m_autoScroll.start();
    updateStatus();
}

// Each tick scrolls one line step along each axis where the pointer lies beyond the viewport, then
// extends the selection to the clamped pointer position. A tick after the capture has ended stops
// the timer.
void CImageView::autoScroll() {
    if (!m_capturing) {
        m_autoScroll.stop();
        return;
    }
    const QRect r = viewport()->rect();
    const int line = std::max(1, m_map.deviceX(kLineScroll) - m_map.deviceX(0));
    PixelPoint o = m_map.origin();
    if (m_lastMouse.x() < r.left()) o.x -= line;
    if (m_lastMouse.x() > r.right()) o.x += line;
    if (m_lastMouse.y() < r.top()) o.y -= line;
    if (m_lastMouse.y() > r.bottom()) o.y += line;
    scrollToOrigin(o);
    if (m_selection.Extend(m_map.toPixelClamped({m_lastMouse.x(), m_lastMouse.y()}))) viewport()->update();
    updateStatus();
}

// Ends the capture, so showCaretFor can settle the finished selection and listeners hear of it
// once.
void CImageView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_capturing) return;
    m_capturing = false;
    m_autoScroll.stop();
    m_selection.End();
    showCaretFor();
    updateStatus();
    viewport()->update();
}

void CImageView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (m_skipDoubleClick) {
        m_skipDoubleClick = false; // the press that activated the view began this double click
        return;
    }
    // Each double click zooms in by kDoubleClickSteps, or out with Ctrl.
    zoomSteps(e->modifiers() & Qt::ControlModifier ? -kDoubleClickSteps : kDoubleClickSteps);
}

void CImageView::wheelEvent(QWheelEvent* e) {
    if (e->modifiers() & Qt::ControlModifier) {
        // One notch is 120 units, so 240 zooms by two steps. A smaller delta gives 0 steps and is
        // consumed without zooming.
        const int steps = e->angleDelta().y() / 120;
        if (steps != 0) zoomSteps(steps);
        e->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(e);
}

void CImageView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // A mouse-reason focus marks the next press as only activating. The panes are set up for this
    // view's document, and activated tells listeners this view is now the active one.
    m_activatingClick = e->reason() == Qt::MouseFocusReason;
    setupPanes();
    emit activated(this);
    viewport()->update();
}

void CImageView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    m_activatingClick = false;
    viewport()->update();
}

// ---- drag and drop -------------------------------------------------------------------------

void CImageView::startDrag() {
    // exec blocks until the drag ends. m_draggingOut is true meanwhile, so this view's own enter
    // and drop handlers refuse the data. The QDrag has the view as its parent.
    auto* drag = new QDrag(this);
    drag->setMimeData(makeCopyData());
    m_draggingOut = true;
    drag->exec(Qt::CopyAction);
    m_draggingOut = false;
}

void CImageView::dragEnterEvent(QDragEnterEvent* e) {
    // A view never takes its own drag. Without an image window the view takes palettes only.
    const bool takes = m_frame ? m_frame->canPaste(e->mimeData()) : canPastePalette(e->mimeData());
    if (!m_draggingOut && takes) e->acceptProposedAction();
    else e->ignore();
}

void CImageView::dropEvent(QDropEvent* e) {
    if (m_draggingOut) return;
    // With a frame the drop goes through the frame's paste formats, with this view as the target;
    // without one only a palette can be taken.
    const bool taken = m_frame ? m_frame->pasteFrom(e->mimeData(), this) : pastePalette(e->mimeData());
    if (taken) e->acceptProposedAction();
}

// ---- palette -------------------------------------------------------------------------------

Result CImageView::installPalette(std::span<const std::uint32_t> palette) {
    // A refusal from applyPalette is passed back unchanged, and nothing is repainted.
    if (Result r = applyPalette(*m_display, palette); !r) return r;
    emit coloursChanged();
    viewport()->update();
    updateStatus();
    return Result::success();
}

bool CImageView::canPastePalette(const QMimeData* data) const {
    // True only for data in the palette format and a display record that accepts palettes.
    return data && data->hasFormat(QLatin1String(mime::kPalette)) && canApplyPalette(*m_display).ok();
}

bool CImageView::pastePalette(const QMimeData* data) {
    if (!canPastePalette(data)) return false;
    const QByteArray bytes = data->data(QLatin1String(mime::kPalette));
    // False when the bytes do not read as a palette or the install is refused.
    const auto palette = readLogicalPalette(
        {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
    return palette && installPalette(*palette).ok();
}

// ---- clipboard -----------------------------------------------------------------------------

QMimeData* CImageView::makeCopyData() { return new ViewMimeData(*this); }

// The clipboard takes ownership of the data. Formats it promises are produced from this view on
// demand, which is why the destructor materialises them.
void CImageView::copy() { QApplication::clipboard()->setMimeData(makeCopyData()); }

// ---- status bar ----------------------------------------------------------------------------

void CImageView::setupPanes() {
    // Five consecutive panes from kZoomPane get their widths and labels from viewPaneSetup, which
    // depends on the document and on whether coordinates are shown. Their texts are then filled.
    if (!m_panes) return;
    const auto setup = viewPaneSetup(m_doc, shownCoords());
    for (int i = 0; i < 5; ++i) {
        const PaneSetup& pane = setup[static_cast<std::size_t>(i)];
        m_panes->setupPane(kZoomPane + i, pane.width, QString::fromStdString(pane.label));
    }
    updateZoomPane();
    updateStatus();
}

void CImageView::updateZoomPane() {
    if (m_panes) m_panes->setPaneText(kZoomPane, QString::fromStdString(zoomPaneText(m_map.percent())));
}

void CImageView::updateStatus() {
    // Listeners are settled first. cursorMoved fires only when the reported position changes.
    settleSelection();
    // While a selection is drawn the readout follows its moving end.
    const PixelPoint p = m_selection.extending() ? m_selection.points().back() : cursor();
    if (p != m_lastReported) {
        m_lastReported = p;
        emit cursorMoved(p);
    }
    if (!m_panes) return;
    // The X and Y panes use the coordinate model when one is shown; the value and table panes read
    // the display record at the same pixel.
    const CoordModel* coords = shownCoords();
    m_panes->setPaneText(kXPane, QString::fromStdString(positionPaneText(false, p.x, p.y, coords)));
    m_panes->setPaneText(kYPane, QString::fromStdString(positionPaneText(true, p.x, p.y, coords)));
    const auto [value, lut] = valuePaneTexts(*m_display, p.x, p.y);
    m_panes->setPaneText(kValuePane, QString::fromStdString(value));
    m_panes->setPaneText(kLutPane, QString::fromStdString(lut));
}

// ---- printing ------------------------------------------------------------------------------

void CImageView::paintPage(QPainter& painter, const QRect& page, int pageNo, int pages) {
    // The header is the description's first line, or the display name when that is empty, with a
    // rule 1.5 text heights below the page top. The footer rule sits 2 text heights above the
    // bottom, with "Page n of m" centred below it. The image area is inset by half a text height
    // and leaves room for 7 bar lines for a composite, 3 otherwise.
    painter.save();
    const QFontMetrics fm = painter.fontMetrics();
    const int th = fm.height();
    QString header = QString::fromStdString(m_doc.GetDescription()).section(QLatin1Char('\n'), 0, 0);
    if (header.isEmpty()) header = QString::fromStdString(m_doc.DisplayName());
    painter.setPen(Qt::black);
    painter.drawText(page.left(), page.top() + fm.ascent(), header);
    const int headerLine = page.top() + th * 3 / 2;
    painter.drawLine(page.left(), headerLine, page.right(), headerLine);
    const QString footer = QString::asprintf("Page %d of %d", pageNo, pages);
    const int footerLine = page.bottom() - 2 * th;
    painter.drawLine(page.left(), footerLine, page.right(), footerLine);
    painter.drawText(QRect(page.left(), footerLine, page.width(), page.bottom() - footerLine), Qt::AlignCenter, footer);

    const int barLines = m_doc.IsComposite() ? 7 : 3;
    QRect area(page.left() + th / 2, headerLine + th / 2, page.width() - th,
               footerLine - headerLine - th / 2 - barLines * th);
    if (hasImage() && area.width() > 0 && area.height() > 0) {
        const int w = m_doc.image().width(), h = m_doc.image().height();
        // Fitted with the aspect kept, as "Preserve Shape" does on screen.
        QSize fitted = QSize(w, h).scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.left(), area.top(), fitted.width(), fitted.height());
        // Sampled at no more than the image's own resolution; the printer enlarges the result.
        const int sw = std::min(w, target.width()), sh = std::min(h, target.height());
        std::vector<int> xs(static_cast<std::size_t>(sw)), ys(static_cast<std::size_t>(sh));
        for (int i = 0; i < sw; ++i)
            xs[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<long long>(i) * w / sw);
        for (int j = 0; j < sh; ++j)
            ys[static_cast<std::size_t>(j)] = static_cast<int>(static_cast<long long>(j) * h / sh);
        painter.drawImage(target, renderSampled(m_doc, colourTablesOf(*m_display), xs, ys));
        const int strips = m_doc.IsComposite() ? 3 : 1;
        // The colour bar is laid out at 72 units per inch, so that its strips keep their size
        // on a printer's page as on the screen.
        const double unit = painter.device() ? painter.device()->logicalDpiY() / 72.0 : 1.0;
        const QRect bar(area.left(), target.bottom() + th / 2, area.width(),
                        CColorBar::drawingHeight(fm, strips, unit));
        // Only the bar's room is kept below a 24-bit display; the bar itself is not drawn.
        if (!m_doc.IsEmpty() && m_doc.image().displayBits() != 24)
            CColorBar::draw(painter, bar, colourTablesOf(*m_display), strips, unit);
    }
    painter.restore();
}

void CImageView::print(QPrinter& printer) {
    QPainter painter(&printer);
    if (!painter.isActive()) return;
    // The printable rectangle is moved to (0, 0), where the painter's origin lies on the printer.
    // The whole image goes on one page.
    paintPage(painter,
              printer.pageLayout()
                  .paintRectPixels(printer.resolution())
                  .translated(-printer.pageLayout().paintRectPixels(printer.resolution()).topLeft()),
              1, 1);
}

// Direct printing skips the dialog. The page setup is applied in both cases, and cancelling the
// dialog prints nothing.
void CImageView::printDialog(bool direct) {
    QPrinter printer(QPrinter::HighResolution);
    applyPageSetup(printer);
    if (!direct) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return;
    }
    print(printer);
}

void CImageView::printPreview() {
    QPrinter printer(QPrinter::HighResolution);
    applyPageSetup(printer);
    QPrintPreviewDialog dialog(&printer, this);
    // The preview calls print again each time it needs its pages painted.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { print(*p); });
    dialog.exec();
}

// ---- dialogs ---------------------------------------------------------------------------------

void CImageView::zoomDialog() {
    // The dialog starts at the effective percentage in fit mode. A percentage choice applies
    // whenever the view is in fit mode, which leaves fit, and otherwise only when it differs from
    // the current ratio.
    const int percent = zoomPercent(m_map.ratio());
    ZoomDialog dialog(m_map.fitMode() ? m_map.percent() : percent, this);
    if (dialog.exec() != QDialog::Accepted || !dialog.choice()) return;
    const ZoomChoice c = *dialog.choice();
    if (c.kind == ZoomChoice::PreserveShape) setFit(true);
    else if (c.kind == ZoomChoice::DontCare) setFit(false);
    else if (m_map.fitMode() || c.percent != percent) setZoom({c.percent, 100});
}

void CImageView::goToDialog() {
    GoToRequest cur;
    const Rect r = m_selection.BoundingRectangle();
    // A point-like selection gives the cursor and an empty size; mode values outside 1..3 are
    // passed as 0.
    cur.position = m_selection.pointLike() ? cursor() : PixelPoint{r.left, r.top};
    cur.size = m_selection.pointLike() ? Size{} : Size{r.width(), r.height()};
    const int mode = static_cast<int>(m_selection.mode());
    cur.mode = mode >= 1 && mode <= 3 ? mode : 0;
    cur.coords = m_frame && m_frame->coordsShown();
    cur.normalIncrement = m_normalIncrement;
    cur.controlIncrement = m_controlIncrement;
    GoToDialog dialog(cur, shownCoords(), this);
    if (dialog.exec() == QDialog::Accepted && dialog.request()) applyGoTo(*dialog.request());
}

void CImageView::newWindow() {
    if (m_frame) m_frame->openNewWindow(*this);
}

// ---- commands --------------------------------------------------------------------------------

bool CImageView::handleCommand(int id) {
    switch (id) {
    case viewcmd::kZoom: zoomDialog(); return true;
    case viewcmd::kBlock:
    case viewcmd::kBox:
    case viewcmd::kLine:
    case viewcmd::kPoint:
    // The ids and SelectionMode share one order, offset by 32780; updateCommand relies on the same
    // offset for the check marks.
    case viewcmd::kPolyline: setSelectionMode(static_cast<SelectionMode>(id - 32780)); return true;
    case viewcmd::kGoTo: goToDialog(); return true;
    case viewcmd::kCoords:
        if (m_frame) m_frame->setCoordsShown(!m_frame->coordsShown());
        return true;
    case viewcmd::kCopy: copy(); return true;
    case viewcmd::kSelectAll: selectAll(); return true;
    case viewcmd::kNewWindow: newWindow(); return true;
    case viewcmd::kPrint: printDialog(false); return true;
    case viewcmd::kPrintDirect: printDialog(true); return true;
    case viewcmd::kPrintPreview: printPreview(); return true;
    case viewcmd::kGreyPalette:
        // A refused grey palette still counts as handled, so the command goes no further.
        if (!canApplyPalette(*m_display)) return true; // a composite's channels keep their ramps
        m_display->makeGrey();
        emit coloursChanged();
        viewport()->update();
        updateStatus();
        return true;
    case viewcmd::kClearStretch:
        // With a frame, clearing stretches is the frame's command, and false lets it reach the
        // frame.
        if (m_frame) return false;
        m_display->clearStretch();
        emit coloursChanged();
        viewport()->update();
        return true;
    default: return false;
    }
}

// True means this view has set the command's state; false leaves the command to other targets.
bool CImageView::updateCommand(int id, CommandState& state) {
    switch (id) {
    case viewcmd::kZoom:
    case viewcmd::kSelectAll:
    case viewcmd::kPrint:
    case viewcmd::kPrintDirect:
    case viewcmd::kPrintPreview: state.enabled = true; return true;
    case viewcmd::kBlock:
    case viewcmd::kBox:
    case viewcmd::kLine:
    case viewcmd::kPoint:
    case viewcmd::kPolyline:
        state.enabled = true;
        state.checked = static_cast<int>(m_selection.mode()) == id - 32780;
        return true;
    // Go To needs an image and is disabled in polyline mode.
    case viewcmd::kGoTo: state.enabled = hasImage() && m_selection.mode() != SelectionMode::Polyline; return true;
    case viewcmd::kCoords:
        state.enabled = m_frame != nullptr;
        state.checked = m_frame && m_frame->coordsShown();
        return true;
    case viewcmd::kCopy: state.enabled = hasImage(); return true;
    case viewcmd::kNewWindow: state.enabled = m_frame && m_frame->canOpenNewWindow(); return true;
    case viewcmd::kGreyPalette:
        // Enabled only when the display record has a palette and accepts one.
        state.enabled = !m_display->palette().empty() && canApplyPalette(*m_display).ok();
        return true;
    default: return false;
    }
}

} // namespace tarnu
