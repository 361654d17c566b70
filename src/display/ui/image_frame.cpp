/*
 * Holds the window of one image document: a vertical splitter of two horizontal row splitters with
 * up to four CImageView panes in a 2x2 grid, each bound to the display record of the same index,
 * above a CColorBar that follows the active view. The frame handles paste, reflect, stretch,
 * redisplay, coordinate, colour bar, scroll bar and split commands and reports their enabled and
 * checked state. It reaches outward only through the DisplayHooks callbacks for new documents, new
 * windows and extra paste formats. After a stretch or redisplay the display records are refreshed,
 * coloursChanged is emitted and refreshViews repaints panes, bar and status.
 */
#include "display/ui/image_frame.h"

#include "charts/stretch_doc.h"
#include "display/clip_image.h"
#include "display/palette.h"
#include "display/ui/color_bar.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_view.h"
#include "display/ui/redisplay_dialog.h"
#include "display/ui/view_dialogs.h"
#include "display/ui/view_mime.h"
#include "display/view_stretch.h"
#include "image/image_doc.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnu {

namespace {

// Smallest width and height that fitToImage gives the window.
constexpr int kMinFrameSide = 128;

// The commands the frame handles itself; handleCommand and updateCommand switch on these same ids.
// The two stretch rows with null text have no menu entry of their own.
inline constexpr CommandInfo kFrameCommands[] = {
    {viewcmd::kPaste, "&Paste\tCtrl+V", "Insert Clipboard contents"},
    {viewcmd::kPasteSpecial, "Paste &Special...", "Insert Clipboard contents in a chosen format"},
    {viewcmd::kReflectX, "in &X", "Reflect the image about its x-axis"},
    {viewcmd::kReflectY, "in &Y", "Reflect the image about its y-axis"},
    {viewcmd::kReflectBoth, "in &Both", "Reflect the image about both its axes"},
    {viewcmd::kAutoLinear, "&Auto Linear", "Stretch the selection linearly between its percentiles"},
    {viewcmd::kEqualize, "&Equalize", "Stretch the selection by histogram equalisation"},
    {viewcmd::kGaussian, "&Gaussian", "Stretch the selection to a normal distribution"},
    {viewcmd::kStretchLinear, nullptr, "Stretch linearly over the display range"},
    {viewcmd::kStretchLog, nullptr, "Stretch logarithmically over the display range"},
    {viewcmd::kClearStretch, "&Clear\tDel", "Clear the stretch of the view"},
    {viewcmd::kManualStretch, "&Manual", "Edit the stretch of the view as a curve"},
    {viewcmd::kViewStretch, "&View", "Show the stretch of the view as a curve"},
    {viewcmd::kRedisplay, "Re&display...", "Redisplay image from raw data"},
    {viewcmd::kSetCoords, "Set Coo&rdinates...", "Change image coordinates"},
    {viewcmd::kToggleColourBar, "Colour &Bar", "Show or hide the colour bar", true},
    {viewcmd::kToggleScrollBars, "Scroll B&ars", "Show or hide the scroll bars", true},
    {viewcmd::kSplit, "Sp&lit", "Split the window into panes or join them", true},
};

} // namespace

std::span<const CommandInfo> CImageFrame::commands() { return kFrameCommands; }

// Formats the frame reads itself. Each description has a title and an explanation separated by a
// newline, and formatDescription searches this list before the hook formats.
std::vector<PasteFormat> CImageFrame::ownPasteFormats() {
    return {
        {mime::select(), QStringLiteral("Tarnu Selection\na selection")},
        {mime::coordinates(), QStringLiteral("WinTarnu Coordinates\ncoordinates for the image")},
        {mime::image(), QStringLiteral("Tarnu Image\nan image with its values")},
        {QLatin1String(mime::kPalette), QStringLiteral("Palette\na palette")},
        {QLatin1String(mime::kBitmap),
         QStringLiteral("Device Independent Bitmap\nan image as it is shown, as a new image")},
        {QLatin1String(mime::kPng), QStringLiteral("PNG Picture\na picture from another program, as a new image")},
        {QLatin1String(mime::kJpeg), QStringLiteral("JPEG Picture\na picture from another program, as a new image")}};
}

CImageFrame::CImageFrame(CImageDoc& doc, StatusPanes* panes, std::shared_ptr<const DisplayHooks> hooks, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_panes(panes),
      m_hooks(hooks ? std::move(hooks) : std::make_shared<const DisplayHooks>()) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_splitter = new QSplitter(Qt::Vertical);
    // Panes cannot be dragged down to zero size.
    m_splitter->setChildrenCollapsible(false);
    // Both row splitters exist from the start; split only hides the second when a single row is
    // wanted.
    for (auto& row : m_rowSplitters) {
        row = new QSplitter(Qt::Horizontal);
        row->setChildrenCollapsible(false);
        m_splitter->addWidget(row);
    }
    m_colorBar = new CColorBar;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_colorBar);
    // Starts with one pane, which also makes it active and hands the colour bar its view.
    split(1, 1);
    setWindowTitle(QString::fromStdString(doc.DisplayName()));
}

CImageFrame::~CImageFrame() {
    // Views go first: they refer to the display records.
    for (CImageView*& v : m_views) {
        delete v;
        v = nullptr;
    }
}

CImageView* CImageFrame::makeView(int pane) {
    // Panes are numbered row by row, so pane 3 is row 1, column 1; the view uses the display
    // record of the same index.
    auto* v = new CImageView(m_doc, m_displays[static_cast<std::size_t>(pane)], m_panes, this);
    v->setObjectName(QStringLiteral("pane%1").arg(pane));
    const int r = pane / 2, c = pane % 2;
    // Inserting at the column index keeps pane 0 left of pane 1, whatever order they are created
    // in.
    m_rowSplitters[static_cast<std::size_t>(r)]->insertWidget(c, v);
    connect(v, &CImageView::activated, this, &CImageFrame::setActive);
    connect(v, &CImageView::coloursChanged, m_colorBar, qOverload<>(&QWidget::update));
    // The hook is looked up on every move, so an unset cursorMoved hook is simply skipped.
    connect(v, &CImageView::cursorMoved, this, [this, v](PixelPoint p) {
        if (m_hooks->cursorMoved) m_hooks->cursorMoved(*v, p);
    });
    // New panes follow the frame's choice of hidden scroll bars.
    if (!m_scrollBars) {
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return v;
}

void CImageFrame::split(int rows, int cols) {
    // Clamped to 1..kMaxRows and 1..kMaxCols, so at least pane 0 is always wanted.
    rows = std::clamp(rows, 1, kMaxRows);
    cols = std::clamp(cols, 1, kMaxCols);
    // The active view's palette and stretches stay with the top-left pane when it goes.
    const int activePane = static_cast<int>(std::find(m_views.begin(), m_views.end(), m_active) - m_views.begin());
    CSelection keep = m_active ? m_active->selection() : CSelection{};
    // Applies only when the active pane is about to go and is not pane 0. For example, going from
    // 2x2 to 1x1 with pane 3 active moves display 3's state into display 0 and gives pane 0 the
    // kept selection.
    if (m_active && activePane < 4 && (activePane / 2 >= rows || activePane % 2 >= cols) && activePane != 0) {
        m_displays[0].takeOver(m_displays[static_cast<std::size_t>(activePane)]);
        if (m_views[0]) m_views[0]->setSelection(keep);
    }
    for (int pane = 0; pane < 4; ++pane) {
        // Pane p is wanted when its row p/2 < rows and its column p%2 < cols; for 1x2 this keeps
        // panes 0 and 1.
        const bool wanted = pane / 2 < rows && pane % 2 < cols;
        CImageView*& v = m_views[static_cast<std::size_t>(pane)];
        if (wanted && !v) {
            v = makeView(pane);
            // A new pane copies the active view's selection and either its fit mode or its zoom
            // ratio.
            if (m_active) {
                v->setSelection(m_active->selection());
                if (m_active->mapping().fitMode()) v->setFit(m_active->mapping().preserveShape());
                else v->setZoom(m_active->mapping().ratio());
            }
        } else if (!wanted && v) {
            // m_active is cleared before the delete, so it never points at a removed view; pane 0
            // becomes active below.
            if (v == m_active) m_active = nullptr;
            delete v;
            v = nullptr;
        }
    }
    // The second row is hidden, not removed, when one row remains.
    m_rowSplitters[1]->setVisible(rows > 1);
    m_rows = rows;
    m_cols = cols;
    // Pane 0 always exists after the loop, so there is always a view to activate here.
    if (!m_active) setActive(m_views[0]);
}

void CImageFrame::setActive(CImageView* view) {
    m_active = view;
    m_colorBar->setView(view);
}

void CImageFrame::setScrollBarsShown(bool shown) {
    m_scrollBars = shown;
    // Shown means "as needed", not "always on".
    const auto policy = shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    for (CImageView* v : m_views)
        if (v) {
            v->setHorizontalScrollBarPolicy(policy);
            v->setVerticalScrollBarPolicy(policy);
        }
}

void CImageFrame::setCoordsShown(bool shown) {
    // Setting the same value again does nothing.
    if (shown == m_coords) return;
    m_coords = shown;
    // Rebuilds the active view's readout panes, so the labels and widths match the new setting.
    if (m_active) m_active->setupPanes();
}

void CImageFrame::refreshViews() {
    for (CImageView* v : m_views)
        if (v) v->viewport()->update();
    m_colorBar->update();
    if (m_active) m_active->updateStatus();
}

// ---- paste ---------------------------------------------------------------------------------

QStringList CImageFrame::pasteFormats(const QMimeData* data) const {
    QStringList out;
    if (!data) return out;
    // Selection and coordinate records need an image to apply to.
    if (!m_doc.IsEmpty() && data->hasFormat(mime::select())) out << mime::select();
    if (!m_doc.IsEmpty() && data->hasFormat(mime::coordinates())) out << mime::coordinates();
    // A whole image can go into an empty frame, or into a new document when an adoptDocument hook
    // exists.
    const bool canMakeImages = m_doc.IsEmpty() || static_cast<bool>(m_hooks->adoptDocument);
    if (canMakeImages && data->hasFormat(mime::image())) out << mime::image();
    // A palette needs an image and an active view whose display can take one.
    if (!m_doc.IsEmpty() && m_active && canApplyPalette(m_active->display()) &&
        data->hasFormat(QLatin1String(mime::kPalette)))
        out << QLatin1String(mime::kPalette);
    // A bitmap, or a picture of another program (the desktop offers PNG): an empty frame takes
    // it itself (Paste Special also offers it to a frame with an image, as a new image).
    if (m_doc.IsEmpty()) {
        // Only the first picture format found is offered, in the order bitmap, PNG, JPEG.
        if (data->hasFormat(QLatin1String(mime::kBitmap))) out << QLatin1String(mime::kBitmap);
        else if (data->hasFormat(QLatin1String(mime::kPng))) out << QLatin1String(mime::kPng);
        else if (data->hasFormat(QLatin1String(mime::kJpeg))) out << QLatin1String(mime::kJpeg);
    }
    // Hook formats come last, so a plain paste prefers the frame's own formats.
    if (!m_doc.IsEmpty() && m_hooks->otherPastes)
        for (const PasteInto* p : m_hooks->otherPastes())
            if (data->hasFormat(p->format.mimeType)) out << p->format.mimeType;
    return out;
}

QStringList CImageFrame::pasteSpecialFormats(const QMimeData* data) const {
    QStringList offered = pasteFormats(data);
    // Pictures make new images from a frame with an image too.
    if (data && !m_doc.IsEmpty() && m_hooks->adoptDocument)
        for (const char* picture : {mime::kBitmap, mime::kPng, mime::kJpeg})
            if (data->hasFormat(QLatin1String(picture))) {
                offered << QLatin1String(picture);
                break;
            }
    return offered;
}

QString CImageFrame::formatDescription(const QString& format) const {
    // Own formats are searched first, then hook formats; an unknown format is described by its
    // mime type.
    for (const PasteFormat& f : ownPasteFormats())
        if (format == f.mimeType) return f.description;
    if (m_hooks->otherPastes)
        for (const PasteInto* p : m_hooks->otherPastes())
            if (format == p->format.mimeType) return p->format.description;
    return format;
}

bool CImageFrame::pasteFrom(const QMimeData* data, CImageView* target) {
    const QStringList formats = pasteFormats(data);
    // A plain paste uses the first, most preferred format.
    return !formats.isEmpty() && pasteFormat(data, formats.first(), target);
}

bool CImageFrame::pasteFormat(const QMimeData* data, const QString& format, CImageView* target) {
    if (!data) return false;
    // A null target means the active view, which may itself be null.
    if (!target) target = m_active;
    const QByteArray bytes = data->data(format);
    // Empty data in the chosen format fails before any parsing.
    if (bytes.isEmpty()) return false;
    // A selection record needs a view to receive it.
    if (format == mime::select()) return target && target->pasteSelectionRecord(bytes);
    if (format == mime::coordinates()) {
        CoordModel model;
        // Unreadable coordinate data fails without touching the document.
        if (!model.ReadClipboard(
                {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())}))
            return false;
        // Applies to the document (and a composite's components), not to one view.
        applyCoordinates(model);
        return true;
    }
    if (m_hooks->otherPastes)
        for (const PasteInto* p : m_hooks->otherPastes())
            if (format == p->format.mimeType) return !m_doc.IsEmpty() && p->paste && p->paste(*this, target, bytes);
    if (format == QLatin1String(mime::kPalette)) {
        const auto pal = readLogicalPalette(
            {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
        // An unreadable palette and a failed install both give false.
        return pal && installPalette(*pal, target);
    }
    // The remaining formats are whole images. Bitmaps and pictures are first turned into the
    // packed block that imageFromBlock reads, and the own image format is passed on unchanged.
    QByteArray packed = bytes;
    if (format == QLatin1String(mime::kBitmap)) packed = packedOfBmpFile(bytes);
    else if (format == QLatin1String(mime::kPng) || format == QLatin1String(mime::kJpeg))
        packed = packedOfPicture(bytes);
    auto doc = imageFromBlock(
        {reinterpret_cast<const std::byte*>(packed.constData()), static_cast<std::size_t>(packed.size())},
        m_doc.DisplayName() + " (pasted)");
    // Bytes that do not make an image fail the paste.
    if (!doc) return false;
    if (m_doc.IsEmpty()) {
        // An empty frame takes the image itself.
        m_doc.image().MoveFrom(doc->image());
        m_doc.SetModifiedFlag(true);
        // All four display records are pointed at the document again, whether or not a pane uses
        // them, and each existing pane is set to zoom {100, 100}.
        for (int pane = 0; pane < 4; ++pane) m_displays[static_cast<std::size_t>(pane)].setDocument(&m_doc);
        for (CImageView* v : m_views)
            if (v) v->setZoom({100, 100});
        // A true-colour image has no colour scale to show.
        if (m_doc.image().displayBits() == 24) m_colorBar->hide();
        // The bar and views repaint for the new colours, and then the window is fitted to the new
        // image size.
        if (m_active) emit m_active->coloursChanged();
        refreshViews();
        fitToImage();
        return true;
    }
    // With an image already here, the new document goes to the hook; without the hook the paste
    // fails.
    if (!m_hooks->adoptDocument) return false;
    // The pasted image exists nowhere else: closing it offers to save it.
    doc->SetModifiedFlag(true);
    m_hooks->adoptDocument(std::move(doc));
    return true;
}

Result CImageFrame::installPalette(std::span<const std::uint32_t> palette, CImageView* target) {
    if (!target) target = m_active;
    // With no view, the result is a failure carrying a message.
    if (!target) return Result::fail(Msg::UnusableInput, "The window shows no image.");
    // A failed install is returned as it is, without a repaint.
    if (Result r = target->installPalette(palette); !r) return r;
    refreshViews();
    return Result::success();
}

void CImageFrame::pasteSpecial() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    const auto* own = qobject_cast<const ViewMimeData*>(data);
    // True when this very frame put the clipboard data there.
    const bool fromHere = own && own->sourceFrame() == this;
    QStringList formats, descriptions;
    for (const QString& f : pasteSpecialFormats(data)) {
        // For its own data the frame offers only the selection and coordinate formats.
        if (fromHere && f != mime::select() && f != mime::coordinates()) continue;
        formats << f;
        descriptions << formatDescription(f);
    }
    // With nothing to offer, no dialog opens.
    if (formats.isEmpty()) return;
    PasteSpecialDialog dialog(formats, descriptions, this);
    // Accepting with no choice does nothing; the paste goes to the active view.
    if (dialog.exec() == QDialog::Accepted && !dialog.chosen().isEmpty()) pasteFormat(data, dialog.chosen());
}

// ---- windows -------------------------------------------------------------------------------

bool CImageFrame::canOpenNewWindow() const { return static_cast<bool>(m_hooks->showFrame); }

void CImageFrame::openNewWindow(CImageView& from) {
    // Without the hook no window opens.
    if (!m_hooks->showFrame) return;
    // The new frame shares this frame's document, status panes and hooks.
    auto* frame = new CImageFrame(m_doc, m_panes, m_hooks);
    m_hooks->showFrame(m_doc, frame);
    // Its active pane takes the source view's selection and then centres on its own cursor.
    if (CImageView* v = frame->activeView()) {
        v->setSelection(from.selection());
        v->centreOn(v->cursor());
    }
}

void CImageFrame::fitToImage() {
    if (!m_active) return;
    // Inside an MDI area the sub-window is what gets resized; otherwise the frame itself is.
    QWidget* window = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    // Maximised, minimised and full-screen windows keep their size.
    if (window->isMaximized() || window->isMinimized() || window->isFullScreen()) return;
    const Size content = m_active->mapping().contentSize();
    // The client area without scroll bars: they go once the whole image fits.
    QSize client = m_active->viewport()->size();
    // For example, a 400x300 viewport beside a visible 15-pixel vertical bar counts as 415x300.
    if (m_active->verticalScrollBar()->isVisible()) client.rwidth() += m_active->verticalScrollBar()->width();
    if (m_active->horizontalScrollBar()->isVisible()) client.rheight() += m_active->horizontalScrollBar()->height();
    // Chrome is everything of the window outside the client area, the colour bar included.
    const QSize chrome = window->size() - client;
    QSize want(content.width + chrome.width(), content.height + chrome.height());
    // For example, a 50x40 image with 20x60 chrome wants 70x100, which is raised to 128x128.
    want = want.expandedTo({kMinFrameSide, kMinFrameSide});
    auto* sub = qobject_cast<QMdiSubWindow*>(window);
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    // Never larger than the MDI area's viewport.
    if (area) want = want.boundedTo(area->viewport()->size());
    window->resize(want);
    if (!area) return;
    // The area placed the window at its size before the fit: grown, it may reach past the
    // area's edge, so it moves back inside as far as it fits.
    const QSize room = area->viewport()->size();
    // Clamps the position into the room left over: with room 800, a 500-wide window at x 400 moves
    // to x 300.
    const QPoint at(std::max(0, std::min(sub->x(), room.width() - sub->width())),
                    std::max(0, std::min(sub->y(), room.height() - sub->height())));
    if (at != sub->pos()) sub->move(at);
}

void CImageFrame::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Only the first show is fitted and wired up.
    if (!m_firstShow) return;
    // A window opened minimised is fitted when it is first shown restored.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && sub->isMinimized()) return;
    m_firstShow = false;
    // A 24-bit image hides the colour bar, as a paste into an empty frame does.
    if (!m_doc.IsEmpty() && m_doc.image().displayBits() == 24) m_colorBar->hide();
    // The readout panes follow the active child window even when the window system gives the
    // view no focus (the main window inactive, no window manager).
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
            // Reacts only to the change into the active state, not to every state change.
            if (m_active && (now & Qt::WindowActive) && !(before & Qt::WindowActive)) m_active->setupPanes();
        });
    fitToImage();
    // The active pane then takes keyboard focus.
    if (m_active) m_active->setFocus();
}

// The frame ignores keys, so Qt passes them on to the parent widget.
void CImageFrame::keyPressEvent(QKeyEvent* e) { e->ignore(); }

// ---- commands ------------------------------------------------------------------------------

CommandTarget* CImageFrame::activeViewTarget() { return m_active; }

int CImageFrame::selectionMode() const {
    if (!m_active) return 0;
    const CSelection& s = m_active->selection();
    // A point-like selection reports Point whatever its own mode; with no view the result is 0.
    return s.pointLike() ? static_cast<int>(SelectionMode::Point) : static_cast<int>(s.mode());
}

// ---- stretches -------------------------------------------------------------------------------

bool CImageFrame::canStretch() const { return m_active && !m_doc.IsEmpty() && m_doc.image().displayBits() == 8; }

Rect CImageFrame::stretchRect() const {
    if (!m_active) return {};
    const CSelection& s = m_active->selection();
    // Only Block and Box selections limit a stretch; any other mode gives an empty Rect.
    if (s.mode() != SelectionMode::Block && s.mode() != SelectionMode::Box) return {};
    return s.BoundingRectangle();
}

bool CImageFrame::stretch(int kind) {
    // Stretches need an active view and an 8-bit displayed image.
    if (!canStretch()) return false;
    // The wait cursor is shown only while the stretch runs and is restored before any repaint.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The command id itself is cast to the stretch kind.
    const bool changed = stretchView(m_active->display(), static_cast<StretchKind>(kind), stretchRect());
    QApplication::restoreOverrideCursor();
    if (changed) {
        // Wide data changed its display block: every view of the document shows it.
        for (auto& d : m_displays) d.refresh();
        emit m_active->coloursChanged();
        refreshViews();
    }
    return changed;
}

void CImageFrame::redisplay() {
    if (!canStretch()) return;
    std::vector<RedisplayEntry> entries;
    const int channels = m_active->display().channelCount();
    static const char* const kChannelNames[] = {"Red", "Green", "Blue"};
    const QString title = QString::fromStdString(m_doc.DisplayName());
    for (int c = 0; c < channels; ++c) {
        RedisplayEntry e;
        e.doc = &m_doc;
        e.channel = c;
        // Each channel gets one entry, named like "<title> (Green)" for a multi-channel display
        // and just the title for one channel.
        e.name = channels > 1 ? QStringLiteral("%1 (%2)").arg(title, QLatin1String(kChannelNames[c])) : title;
        e.view = &m_active->display();
        entries.push_back(e);
    }
    RedisplayDialog dialog(std::move(entries), stretchRect(), true, this);
    // Each applied signal from the dialog triggers the same refresh as a stretch.
    connect(&dialog, &RedisplayDialog::applied, this, [this] {
        for (auto& d : m_displays) d.refresh();
        if (m_active) emit m_active->coloursChanged();
        refreshViews();
    });
    dialog.exec();
}

std::unique_ptr<CStretchDoc> CImageFrame::makeStretchDocument(bool manual) {
    if (!m_active) return nullptr;
    auto doc = std::make_unique<CStretchDoc>();
    // Starts from the view's current stretch or, when there is none, the identity block.
    const auto current = viewStretchBlock(m_active->display());
    const StretchBlock identity = StretchBlock::identity();
    // The description names the document, falling back to the display name when it is empty.
    doc->MakeFrom(current ? &*current : &identity, manual,
                  m_doc.GetDescription().empty() ? m_doc.DisplayName() : m_doc.GetDescription());
    // The receiver holds a QPointer, so a table sent after this frame is gone, or while it is
    // hidden, is dropped.
    QPointer<CImageFrame> self(this);
    doc->SetReceiver([self](const StretchBlock& t) {
        if (self && self->isVisible()) self->applyStretchTable(t);
    });
    return doc;
}

void CImageFrame::applyStretchTable(const StretchBlock& table) {
    if (!m_active) return;
    // Applies only to the active view's display, then repaints.
    applyStretchToView(m_active->display(), table);
    emit m_active->coloursChanged();
    refreshViews();
}

void CImageFrame::imageReplaced() {
    for (auto& d : m_displays) d.refresh();
    if (m_active) emit m_active->coloursChanged();
    refreshViews();
}

void CImageFrame::setCoordinates() {
    SetCoordsDialog dialog(m_doc.coords(), this);
    if (dialog.exec() != QDialog::Accepted || !dialog.model()) return;
    applyCoordinates(*dialog.model());
}

void CImageFrame::applyCoordinates(const CoordModel& model) {
    // A composite's components take the same model, so that each reads out alike.
    if (m_doc.IsComposite())
        for (int i = 0; i < 3; ++i)
            if (CImageDoc* part = m_doc.Component(i); part && part != &m_doc) {
                part->SetCoordinates(model);
                part->SetModifiedFlag(true);
            }
    m_doc.SetCoordinates(model);
    // The components and the document are all marked modified.
    m_doc.SetModifiedFlag(true);
    refreshViews();
}

bool CImageFrame::handleCommand(int id) {
    switch (id) {
    case viewcmd::kPaste: return pasteFrom(QApplication::clipboard()->mimeData());
    case viewcmd::kPasteSpecial: pasteSpecial(); return true;
    case viewcmd::kReflectX:
    case viewcmd::kReflectY:
    case viewcmd::kReflectBoth:
        // Reflect's return value decides whether the views repaint.
        if (m_doc.Reflect(id - viewcmd::kReflectX + 1)) refreshViews();
        return true;
    case viewcmd::kStretchLinear:
    case viewcmd::kStretchLog:
    case viewcmd::kAutoLinear:
    case viewcmd::kEqualize:
    case viewcmd::kGaussian: stretch(id); return true;
    case viewcmd::kRedisplay: redisplay(); return true;
    case viewcmd::kSetCoords: setCoordinates(); return true;
    case viewcmd::kViewStretch:
    case viewcmd::kManualStretch:
        // The stretch document goes to adoptOther; without that hook it is discarded.
        if (auto doc = makeStretchDocument(id == viewcmd::kManualStretch); doc && m_hooks->adoptOther)
            m_hooks->adoptOther(std::move(doc));
        return true;
    case viewcmd::kClearStretch:
        if (m_active) {
            m_active->display().clearStretch();
            emit m_active->coloursChanged();
            refreshViews();
        }
        return true;
    case viewcmd::kToggleColourBar: m_colorBar->setVisible(!m_colorBar->isVisible()); return true;
    case viewcmd::kToggleScrollBars: setScrollBarsShown(!m_scrollBars); return true;
    case viewcmd::kSplit:
        // Any split returns to one pane, and a single pane becomes a 2x2 grid.
        if (m_rows * m_cols > 1) split(1, 1);
        else split(2, 2);
        return true;
    default: return false;
    }
}

bool CImageFrame::updateCommand(int id, CommandState& state) {
    switch (id) {
    // Paste is enabled from canPaste on the current clipboard data.
    case viewcmd::kPaste: state.enabled = canPaste(QApplication::clipboard()->mimeData()); return true;
    case viewcmd::kPasteSpecial:
        state.enabled = !pasteSpecialFormats(QApplication::clipboard()->mimeData()).isEmpty();
        return true;
    case viewcmd::kReflectX:
    case viewcmd::kReflectY:
    case viewcmd::kReflectBoth:
    // Reflecting and setting coordinates need an image.
    case viewcmd::kSetCoords: state.enabled = !m_doc.IsEmpty(); return true;
    // Clear is enabled only when channel 0 of the active display has a stretch.
    case viewcmd::kClearStretch: state.enabled = m_active && m_active->display().hasStretch(0); return true;
    case viewcmd::kViewStretch:
    // Stretch curves need a stretchable image and a hook to take the new document.
    case viewcmd::kManualStretch: state.enabled = canStretch() && static_cast<bool>(m_hooks->adoptOther); return true;
    case viewcmd::kStretchLinear:
    case viewcmd::kStretchLog:
    case viewcmd::kAutoLinear:
    case viewcmd::kEqualize:
    case viewcmd::kGaussian:
    case viewcmd::kRedisplay: state.enabled = canStretch(); return true;
    case viewcmd::kToggleColourBar:
        state.enabled = true;
        // isHidden reflects only the bar's own hide, unlike isVisible, so the check mark does not
        // depend on whether the frame itself is shown.
        state.checked = !m_colorBar->isHidden();
        return true;
    case viewcmd::kToggleScrollBars:
        state.enabled = true;
        state.checked = m_scrollBars;
        return true;
    case viewcmd::kSplit:
        state.enabled = true;
        // Checked while more than one pane is shown.
        state.checked = m_rows * m_cols > 1;
        return true;
    default: return false;
    }
}

} // namespace tarnu
