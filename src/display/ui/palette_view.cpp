/*
 * Shows a palette document as a grid with one cell per entry and keeps an anchor-end selection
 * over it. The layout comes from PaletteGrid, rebuilt by grid() from the viewport width and
 * logical resolution each time it is read, so every conversion between points, rows and entries
 * follows the current size. The vertical scroll bar's value is the first row shown. Selection
 * changes go through setSelection and then selectionChanged, which scrolls, updates the status and
 * repaints. Palette changes from Update, Paste or a drop go through changed, which also resizes
 * the scroll range and emits paletteChanged.
 */
#include "display/ui/palette_view.h"

#include "display/clip_image.h"
#include "display/palette_doc.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_view.h" // view_mime.h needs the complete view
#include "display/ui/view_mime.h"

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
#include <optional>

namespace tarnu {

namespace {

// Status bar pane indices for the selection's start and end.
constexpr int kStartPane = 5, kEndPane = 6;

QByteArray bytesOf(const std::vector<std::byte>& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Yields nullopt for null data or data without the palette format; otherwise yields whatever
// readLogicalPalette makes of the bytes, which may itself be empty.
std::optional<std::vector<std::uint32_t>> paletteIn(const QMimeData* data) {
    if (!data || !data->hasFormat(QLatin1String(mime::kPalette))) return std::nullopt;
    const QByteArray bytes = data->data(QLatin1String(mime::kPalette));
    return readLogicalPalette(
        {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
}

} // namespace

// ---- the grid's layout -------------------------------------------------------------------------

PaletteGrid PaletteGrid::layout(int width, int dpiX, int dpiY, int entries) {
    // Example: width 500 at 96 dpi gives 19x19 cells and 26 columns; 256 entries need (256 + 25) /
    // 26 = 10 rows.
    PaletteGrid g;
    g.cellWidth = std::max(5, dpiX / 5);
    g.cellHeight = std::max(5, dpiY / 5);
    g.columns = std::max(1, width / g.cellWidth);
    g.entries = std::max(0, entries);
    // Rounds up, so a partly filled last row still counts.
    g.rows = (g.entries + g.columns - 1) / g.columns;
    return g;
}

// Entries run row by row, left to right.
QRect PaletteGrid::cell(int i) const {
    return {(i % columns) * cellWidth, (i / columns) * cellHeight, cellWidth, cellHeight};
}

QRect PaletteGrid::swatch(int i) const {
    // 5 pixels between neighbouring squares, less in cells too small to keep a square then.
    const int gapX = std::min(5, cellWidth / 2), gapY = std::min(5, cellHeight / 2);
    // The gap is split unevenly so the two halves add up to the full gap between neighbours. For
    // cellWidth 19 the gap is 5: 2 pixels on the left, 3 on the right, leaving a 14-pixel square.
    // A 6-pixel cell gets a gap of 3: 1 on the left, 2 on the right.
    return cell(i).adjusted(gapX / 2, gapY / 2, -(gapX - gapX / 2), -(gapY - gapY / 2));
}

// Clamping maps points beyond the right or bottom edge, or negative ones, onto the grid. The final
// min sends a point past the end of a short last row to the last entry. With 256 entries in 26
// columns, row 9 column 25 gives 259, which becomes 255.
int PaletteGrid::entryAt(QPoint p) const {
    if (entries <= 0) return -1;
    const int column = std::clamp(p.x() / cellWidth, 0, columns - 1);
    const int row = std::clamp(p.y() / cellHeight, 0, std::max(0, rows - 1));
    return std::min(row * columns + column, entries - 1);
}

// ---- the view ----------------------------------------------------------------------------------

CPaletteView::CPaletteView(CPaletteDoc& doc, StatusPanes* panes, QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(doc), m_panes(panes) {
    // Strong focus lets the grid take keys after a click or Tab.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // The columns are fitted to the width, so only vertical scrolling is offered.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // paintEvent fills the whole viewport first, so Qt need not clear it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    syncScrollBar();
}

PaletteGrid CPaletteView::grid() const {
    return PaletteGrid::layout(viewport()->width(), logicalDpiX(), logicalDpiY(),
                               static_cast<int>(m_doc.GetPalette().size()));
}

int CPaletteView::firstRow() const { return verticalScrollBar()->value(); }

void CPaletteView::syncScrollBar() {
    const PaletteGrid g = grid();
    // Only whole rows count as visible. The range lets the last row reach the bottom: with 10 rows
    // and 7 visible, the bar runs 0..3.
    const int visible = std::max(1, viewport()->height() / g.cellHeight);
    verticalScrollBar()->setRange(0, std::max(0, g.rows - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
}

QRect CPaletteView::cellInViewport(int entry) const {
    const PaletteGrid g = grid();
    // Moves the cell up by the pixel height of the rows scrolled past.
    return g.cell(entry).translated(0, -firstRow() * g.cellHeight);
}

int CPaletteView::entryAtViewport(QPoint p) const {
    const PaletteGrid g = grid();
    return g.entryAt(p + QPoint(0, firstRow() * g.cellHeight));
}

// Scrolls as little as possible: up so the row is first, or down so it is the last whole row
// shown.
void CPaletteView::ensureVisible(int entry) {
    const PaletteGrid g = grid();
    if (g.entries == 0) return;
    const int row = entry / g.columns;
    const int visible = std::max(1, viewport()->height() / g.cellHeight);
    if (row < firstRow()) verticalScrollBar()->setValue(row);
    else if (row >= firstRow() + visible) verticalScrollBar()->setValue(row - visible + 1);
}

// In an empty document the clamp uses kPaletteEntries, so a selection can name entries that the
// first Update will create.
void CPaletteView::setSelection(int anchor, int end) {
    // An empty document's first Update makes a full palette.
    const int last = (m_doc.IsEmpty() ? kPaletteEntries : static_cast<int>(m_doc.GetPalette().size())) - 1;
    m_anchor = std::clamp(anchor, 0, last);
    m_end = std::clamp(end, 0, last);
    selectionChanged();
}

// setSelection clamps the end to the palette's real size.
void CPaletteView::selectAll() { setSelection(0, kPaletteEntries - 1); }

void CPaletteView::selectionChanged() {
    ensureVisible(m_end);
    updateStatus();
    viewport()->update();
}

// The anchor may lie after the end; both are passed as they are, so the ramp runs from the anchor
// towards the end.
void CPaletteView::updateWithColours(Rgb from, Rgb to) {
    m_doc.UpdateRange(m_anchor, m_end, from, to);
    changed();
}

// The scroll range is resynced first, because the entry count and so the row count may have
// changed.
void CPaletteView::changed() {
    syncScrollBar();
    viewport()->update();
    updateStatus();
    emit paletteChanged();
}

// ---- painting ----------------------------------------------------------------------------------

namespace {

// lo..hi are the ordered selection bounds; firstEntry..lastEntry limit which cells are drawn and
// are kept inside 0..entries-1. The outline is shrunk by one pixel because a 1-pixel pen draws a
// rectangle one pixel wider and taller than given.
void paintCells(QPainter& p, const PaletteGrid& g, std::span<const std::uint32_t> palette, int lo, int hi,
                int firstEntry, int lastEntry) {
    for (int i = std::max(0, firstEntry); i <= lastEntry && i < g.entries; ++i) {
        p.fillRect(g.swatch(i), QColor::fromRgb(palette[static_cast<std::size_t>(i)]));
        if (i >= lo && i <= hi) {
            p.setPen(Qt::black);
            p.setBrush(Qt::NoBrush);
            p.drawRect(g.cell(i).adjusted(0, 0, -1, -1));
        }
    }
}

} // namespace

void CPaletteView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::white);
    // An empty document shows only a hint and skips the grid.
    if (m_doc.IsEmpty()) {
        p.setPen(Qt::darkGray);
        p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("This palette is empty. Paste a palette here, or press Update to start from grey."));
        return;
    }
    const PaletteGrid g = grid();
    const int top = firstRow();
    // Translating lets the cells be drawn in grid coordinates.
    p.translate(0, -top * g.cellHeight);
    // One extra row covers a partly visible row at the bottom.
    const int visibleRows = viewport()->height() / g.cellHeight + 1;
    // Example: height 150 with 19-pixel rows gives 8 rows; with top 2 and 26 columns, entries
    // 52..285 are asked for, and paintCells stops at the last entry.
    paintCells(p, g, m_doc.GetPalette(), std::min(m_anchor, m_end), std::max(m_anchor, m_end), top * g.columns,
               (top + visibleRows + 1) * g.columns - 1);
}

// A new width changes the column count and so the rows, and a new height changes how many rows
// fit.
void CPaletteView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    syncScrollBar();
}

// The deltas are ignored; paintEvent reads firstRow itself, so a full repaint is enough.
void CPaletteView::scrollContentsBy(int, int) { viewport()->update(); }

// ---- mouse and keys ----------------------------------------------------------------------------

void CPaletteView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    // Ctrl with the left button drags the palette out instead of selecting.
    if ((e->modifiers() & Qt::ControlModifier) && !m_doc.IsEmpty()) {
        startDrag();
        return;
    }
    const int entry = entryAtViewport(e->position().toPoint());
    // The entry is negative only when the grid has no entries.
    if (entry < 0) return;
    m_selecting = true;
    setSelection(entry, entry);
}

// Only a drag that began with a left press on an entry extends the selection.
void CPaletteView::mouseMoveEvent(QMouseEvent* e) {
    if (!m_selecting) return;
    const QPoint p = e->position().toPoint();
    // Dragging past the top or bottom edge scrolls a row.
    if (p.y() < 0) verticalScrollBar()->setValue(firstRow() - 1);
    else if (p.y() >= viewport()->height()) verticalScrollBar()->setValue(firstRow() + 1);
    // This reads after any edge scroll, so the point maps into the newly shown row.
    const int entry = entryAtViewport(p);
    if (entry >= 0 && entry != m_end) setSelection(m_anchor, entry);
}

void CPaletteView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_selecting = false;
}

void CPaletteView::keyPressEvent(QKeyEvent* e) {
    const PaletteGrid g = grid();
    // With no entries, every key goes to the scroll area's default handling.
    if (g.entries == 0) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // Example: with 26 columns and 7 visible rows, Down moves the end from 30 to 56 and Page Down
    // moves it by 182; the clamp keeps it within 0..entries-1.
    const int visibleRows = std::max(1, viewport()->height() / g.cellHeight);
    int end = m_end;
    switch (e->key()) {
    case Qt::Key_Left: end -= 1; break;
    case Qt::Key_Right: end += 1; break;
    case Qt::Key_Up: end -= g.columns; break;
    case Qt::Key_Down: end += g.columns; break;
    case Qt::Key_PageUp: end -= visibleRows * g.columns; break;
    case Qt::Key_PageDown: end += visibleRows * g.columns; break;
    case Qt::Key_Home: end = 0; break;
    case Qt::Key_End: end = g.entries - 1; break;
    default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    end = std::clamp(end, 0, g.entries - 1);
    // Shift extends the selection from its anchor; without it the selection is one entry.
    setSelection((e->modifiers() & Qt::ShiftModifier) ? m_anchor : end, end);
}

// The status bar switches to this view's panes whenever it gains focus.
void CPaletteView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    setupPanes();
}

// ---- status bar --------------------------------------------------------------------------------

void CPaletteView::setupPanes() {
    // Null panes are allowed; the status bar is then left alone.
    if (!m_panes) return;
    m_panes->setupPane(4, 0, {});
    m_panes->setupPane(kStartPane, 3, QStringLiteral("Selection start"));
    m_panes->setupPane(kEndPane, 3, QStringLiteral("Selection end"));
    m_panes->setupPane(7, 0, {});
    m_panes->setupPane(8, 0, {});
    updateStatus();
}

void CPaletteView::updateStatus() {
    if (!m_panes) return;
    // Zero-padded to three digits, so 7 shows as "007".
    m_panes->setPaneText(kStartPane, QString::asprintf("%03d", m_anchor));
    m_panes->setPaneText(kEndPane, QString::asprintf("%03d", m_end));
}

// ---- clipboard and drag and drop ---------------------------------------------------------------

QMimeData* CPaletteView::makeCopyData() const {
    // Null means there is nothing to copy or drag, and the callers then do nothing.
    if (m_doc.IsEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setData(QLatin1String(mime::kPalette), bytesOf(logicalPalette(m_doc.GetPalette())));
    return data;
}

bool CPaletteView::copy() {
    QMimeData* data = makeCopyData();
    if (!data) return false;
    // The clipboard takes ownership of the data.
    QApplication::clipboard()->setMimeData(data);
    return true;
}

bool CPaletteView::canPaste(const QMimeData* data) const {
    return data && data->hasFormat(QLatin1String(mime::kPalette));
}

bool CPaletteView::paste(const QMimeData* data) {
    const auto palette = paletteIn(data);
    // Fails when the data holds no readable palette or the document refuses it.
    if (!palette || !m_doc.SetPalette(*palette)) return false;
    // Re-clamps the anchor and end to the new palette's size before the repaint.
    setSelection(m_anchor, m_end);
    changed();
    return true;
}

// exec blocks until the drag ends. m_draggingOut is set during that time so that dragEnterEvent
// and dropEvent refuse the view's own palette.
void CPaletteView::startDrag() {
    QMimeData* data = makeCopyData();
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    m_draggingOut = true;
    drag->exec(Qt::CopyAction);
    m_draggingOut = false;
}

void CPaletteView::dragEnterEvent(QDragEnterEvent* e) {
    // The view never takes its own palette back.
    if (!m_draggingOut && canPaste(e->mimeData())) e->acceptProposedAction();
    else e->ignore();
}

void CPaletteView::dropEvent(QDropEvent* e) {
    // A failed paste leaves the drop unaccepted.
    if (!m_draggingOut && paste(e->mimeData())) e->acceptProposedAction();
}

// ---- printing ----------------------------------------------------------------------------------

void CPaletteView::paintPage(QPainter& painter, const QRect& page, int dpiX, int dpiY) const {
    // The save and restore keep the translation from leaking to the caller's painter.
    painter.save();
    const QFontMetrics fm = painter.fontMetrics();
    painter.setPen(Qt::black);
    painter.drawText(page.left(), page.top() + fm.ascent(), QString::fromStdString(m_doc.DisplayName()));
    // The grid starts one and a half text lines below the page top, under the name.
    const int top = page.top() + fm.height() * 3 / 2;
    if (!m_doc.IsEmpty()) {
        // The page's width takes the place of the window's.
        const PaletteGrid g =
            PaletteGrid::layout(page.width(), dpiX, dpiY, static_cast<int>(m_doc.GetPalette().size()));
        // Without an empty document check, the grid would be drawn even with no entries; here
        // every entry is drawn, not just the visible rows.
        painter.translate(page.left(), top);
        paintCells(painter, g, m_doc.GetPalette(), std::min(m_anchor, m_end), std::max(m_anchor, m_end), 0,
                   g.entries - 1);
    }
    painter.restore();
}

void CPaletteView::print(QPrinter& printer) {
    QPainter painter(&printer);
    if (!painter.isActive()) return;
    // The paintable area in device pixels is moved to the origin, where the painter starts, and
    // the printer's resolution stands in for the screen's.
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    paintPage(painter, paint.translated(-paint.topLeft()), printer.resolution(), printer.resolution());
}

void CPaletteView::printDialog() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) print(printer);
}

void CPaletteView::printPreview() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, this);
    // The preview calls print again each time it needs pages.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { print(*p); });
    dialog.exec();
}

// ---- commands ----------------------------------------------------------------------------------

bool CPaletteView::handleCommand(int id) {
    switch (id) {
    case viewcmd::kCopy: copy(); return true;
    case viewcmd::kPaste: paste(QApplication::clipboard()->mimeData()); return true;
    case viewcmd::kSelectAll: selectAll(); return true;
    case viewcmd::kPrint:
    // Direct printing also goes through the dialog.
    case viewcmd::kPrintDirect: printDialog(); return true;
    case viewcmd::kPrintPreview: printPreview(); return true;
    default: return false;
    }
}

bool CPaletteView::updateCommand(int id, CommandState& state) {
    switch (id) {
    case viewcmd::kCopy:
    case viewcmd::kPrint:
    case viewcmd::kPrintDirect:
    // Copying and printing need a non-empty document; Paste depends only on the clipboard's
    // format.
    case viewcmd::kPrintPreview: state.enabled = !m_doc.IsEmpty(); return true;
    case viewcmd::kPaste: state.enabled = canPaste(QApplication::clipboard()->mimeData()); return true;
    case viewcmd::kSelectAll: state.enabled = true; return true;
    default: return false;
    }
}

} // namespace tarnu
