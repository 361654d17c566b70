/*
 * Shows a CMultiImageDoc in one window: a selector bar above either a QStackedWidget with one view
 * per member (a stack) or vertical splitters holding rows of Columns() views (a tile). build()
 * recreates every view whenever the members change, carrying each image's CViewDisplay over by
 * document, and refresh() then updates the bar and titles and emits selectorChanged. Key presses
 * in the views reach handleKey through the event filter and drive the selector and the animation
 * timer. Set commands, stretches over all members, mean and composite creation and paged printing
 * are handled here; other view commands go to the active view through PaneCommands, and SetHooks
 * supplies outside services, each skipped when left empty.
 */
#include "sets/ui/multi_image_frame.h"

#include "analysis/multi_image_op.h"
#include "display/ui/color_bar.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_render.h"
#include "display/ui/image_view.h"
#include "display/ui/redisplay_dialog.h"
#include "display/view_stretch.h"
#include "image/image_doc.h"
#include "sets/multi_image_doc.h"
#include "sets/ui/selector_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnu {

namespace {

// Entries with id 0 and no text are separators; the trailing true is set on Loop and Spectral
// Profile, the two commands for which updateCommand also reports a checked state.
inline constexpr CommandInfo kSetCommands[] = {
    {setcmd::kSelectorAll, "Selector &All\tCtrl+0", "Selector all toggle"},
    {setcmd::kLoop, "&Loop\tSpace", "Loop through the images in the stack", true},
    {setcmd::kAnimate, "&Animate...", "Loop through the images in the stack"},
    {0, nullptr, nullptr},
    {setcmd::kMean, "&Mean", "Calculate the arithmetic mean for the selected images"},
    {setcmd::kComposite, "Com&posite", "Create a false colour composite"},
    {setcmd::kProfile, "Spectral P&rofile", "Show the values of the cursor's pixel in every image as a chart", true},
    {0, nullptr, nullptr},
    {setcmd::kAddImages, "A&dd Images...", "Add open images of the same size to the set"},
    {setcmd::kRemoveImage, "&Remove Image", "Remove the current image from the set"},
    {setcmd::kSaveSet, "Save Se&t...", "Save the active stack or tile"},
};

/// The commands of the active pane's view, except printing, which the set frame does itself.
class PaneCommands final : public CommandTarget {
public:
    explicit PaneCommands(CMultiImageFrame& frame) : m_frame(frame) {}
    // Print ids return false here so the frame's own handleCommand prints the whole set rather
    // than one pane.
    bool handleCommand(int id) override {
        if (isPrint(id)) return false;
        CImageView* v = m_frame.activeView();
        return v && v->handleCommand(id);
    }
    bool updateCommand(int id, CommandState& state) override {
        if (isPrint(id)) return false;
        CImageView* v = m_frame.activeView();
        return v && v->updateCommand(id, state);
    }

private:
    static bool isPrint(int id) {
        return id == viewcmd::kPrint || id == viewcmd::kPrintDirect || id == viewcmd::kPrintPreview;
    }
    CMultiImageFrame& m_frame;
};

} // namespace

std::span<const CommandInfo> CMultiImageFrame::commands() { return kSetCommands; }

CMultiImageFrame::CMultiImageFrame(CMultiImageDoc& set, StatusPanes* panes, std::shared_ptr<const SetHooks> hooks,
                                   QWidget* parent)
    : QWidget(parent), m_set(set), m_panes(panes),
      m_hooks(hooks ? std::move(hooks) : std::make_shared<const SetHooks>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new CSelectorBar;
    layout->addWidget(m_bar);
    // Selector bar prompts go to the status panes only when the frame was given them.
    m_bar->showPrompt = [this](const QString& text) {
        if (m_panes) m_panes->showMessage(text);
    };
    connect(m_bar, &CSelectorBar::toggled, this, &CMultiImageFrame::toggleImage);
    connect(m_bar, &CSelectorBar::chosen, this, &CMultiImageFrame::showImage);
    connect(&m_timer, &QTimer::timeout, this, &CMultiImageFrame::animateTick);
    setFocusPolicy(Qt::StrongFocus);
    // build() runs after the bar is in the layout, so the body it adds lands below the bar.
    build();
}

CMultiImageFrame::~CMultiImageFrame() {
    // Stopping the timer first keeps animateTick from stepping through views that are being
    // destroyed.
    m_timer.stop();
    // Views go first: they refer to the display records.
    delete m_body;
    // The view pointers were owned by the deleted body, so only the vector is emptied.
    m_views.clear();
}

QSize CMultiImageFrame::sizeHint() const {
    const Size image = m_set.ImageSize();
    // Without an image size or any view the default hint is used.
    if (image.width <= 0 || image.height <= 0 || m_views.empty()) return QWidget::sizeHint();
    const bool stack = m_set.IsStacked();
    const int cols = stack ? 1 : std::max(1, m_set.Columns());
    // Ceiling division: 5 images in 2 columns give 3 rows; a stack always counts as one cell.
    const int rows = stack ? 1 : (m_set.Count() + cols - 1) / cols;
    const int border = 2 * m_views.front()->frameWidth();
    const int handle = stack ? 0 : style()->pixelMetric(QStyle::PM_SplitterWidth, nullptr, this);
    // Each cell is the image plus its view frame on both sides, with a splitter handle between
    // cells, e.g. 2 columns of 100-pixel images with frame 1 and handle 4 give 2*(100+2)+4 = 208.
    const QSize body(cols * (image.width + border) + (cols - 1) * handle,
                     rows * (image.height + border) + (rows - 1) * handle);
    // An invalid QSize has height -1, hence the max(0, ...) when the bar is hidden.
    const QSize bar = m_bar->isHidden() ? QSize() : m_bar->sizeHint();
    return {std::max(body.width(), bar.width()), body.height() + std::max(0, bar.height())};
}

CImageView* CMultiImageFrame::view(int image) const {
    return image >= 0 && image < static_cast<int>(m_views.size()) ? m_views[static_cast<std::size_t>(image)] : nullptr;
}

int CMultiImageFrame::currentImage() const {
    if (m_set.IsStacked()) return m_set.Selector().current();
    // A tile's current image is the active pane, clamped into the members; an empty set gives 0.
    return std::clamp(m_activePane, 0, std::max(0, m_set.Count() - 1));
}

void CMultiImageFrame::build() {
    // Each image keeps its display record (stretch, palette) when the members change.
    std::vector<std::unique_ptr<CViewDisplay>> displays;
    for (int i = 0; i < m_set.Count(); ++i) {
        std::unique_ptr<CViewDisplay> kept;
        for (auto& d : m_displays)
            if (d && d->document() == m_set.Image(i)) {
                kept = std::move(d);
                break;
            }
        displays.push_back(kept ? std::move(kept) : std::make_unique<CViewDisplay>());
    }
    // The active view's selection is captured before the views go and is applied to every new view
    // below.
    CSelection selection;
    bool haveSelection = false;
    if (CImageView* v = activeView()) {
        selection = v->selection();
        haveSelection = true;
    }
    // The old body, and with it the views, is deleted before m_displays is replaced, since the
    // views refer to those records.
    delete m_body;
    m_body = nullptr;
    m_stack = nullptr;
    m_views.clear();
    m_displays = std::move(displays);

    auto makeView = [this](int i) {
        auto* v = new CImageView(*m_set.Image(i), *m_displays[static_cast<std::size_t>(i)], m_panes, nullptr);
        v->setObjectName(QStringLiteral("image%1").arg(i));
        // The frame filters each view's events so its keys reach handleKey first.
        v->installEventFilter(this);
        v->setFit(true);
        connect(v, &CImageView::activated, this, &CMultiImageFrame::viewActivated);
        // Cursor moves go to the cursorMoved hook and, while the profile is on and the selection
        // is point-like, to the profile hook with the whole set.
        connect(v, &CImageView::cursorMoved, this, [this, v](PixelPoint p) {
            if (m_hooks->cursorMoved) m_hooks->cursorMoved(*v, p);
            if (m_profileOn && m_hooks->profile && v->selection().pointLike()) m_hooks->profile(m_set, p);
        });
        m_views.push_back(v);
        return v;
    };
    if (m_set.IsStacked()) {
        m_stack = new QStackedWidget;
        for (int i = 0; i < m_set.Count(); ++i) m_stack->addWidget(makeView(i));
        m_body = m_stack;
        // A stack starts out showing the selector's current image.
        if (CImageView* v = view(currentImage())) m_stack->setCurrentWidget(v);
    } else {
        auto* rows = new QSplitter(Qt::Vertical);
        rows->setChildrenCollapsible(false);
        const int cols = std::max(1, m_set.Columns());
        QSplitter* row = nullptr;
        for (int i = 0; i < m_set.Count(); ++i) {
            // A new row splitter starts every cols images: 5 images in 2 columns give rows of 2, 2
            // and 1.
            if (i % cols == 0) {
                row = new QSplitter(Qt::Horizontal);
                row->setChildrenCollapsible(false);
                rows->addWidget(row);
            }
            row->addWidget(makeView(i));
        }
        m_body = rows;
    }
    if (haveSelection)
        for (CImageView* v : m_views) v->setSelection(selection);
    // The constructor made the layout a QVBoxLayout; stretch 1 gives the body all spare height
    // below the bar.
    static_cast<QVBoxLayout*>(layout())->addWidget(m_body, 1);
    refresh();
}

void CMultiImageFrame::refresh() {
    m_bar->refresh(m_set);
    const QString text = caption();
    setWindowTitle(text);
    // The "[*]" placeholder lets the MDI subwindow show the modified mark.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->setWindowTitle(text + "[*]");
    emit selectorChanged();
}

QString CMultiImageFrame::caption() const {
    const int i = currentImage();
    const CImageDoc* doc = m_set.Image(i);
    // Without a document at the current index the caption is the set's own name.
    if (!doc) return QString::fromStdString(m_set.DisplayName());
    const QString title = QString::fromStdString(m_set.IsBlank(i) ? std::string("Blank") : doc->DisplayName());
    // A stack shows its selector position, e.g. "2 of 5 name"; a tile shows row and column, e.g.
    // index 3 with 2 columns gives "(2, 2) of (rows, 2)".
    if (m_set.IsStacked())
        return QString::asprintf("%d of %d ", m_set.Selector().position() + 1, m_set.Count()) + title;
    const int cols = std::max(1, m_set.Columns());
    return QString::asprintf("(%d, %d) of (%d, %d) ", i / cols + 1, i % cols + 1, m_set.Rows(), cols) + title;
}

// ---- showing images -------------------------------------------------------------------------

void CMultiImageFrame::showImage(int image) {
    // In a tile, or before a stack widget exists, showing an image means activating its pane.
    if (!m_set.IsStacked() || !m_stack) {
        activatePane(image);
        return;
    }
    auto* from = qobject_cast<CImageView*>(m_stack->currentWidget()); // the image shown until now
    CImageView* to = view(image);
    // Nothing changes when the index has no view or the selector's showImage returns false.
    if (!to || !m_set.Selector().showImage(image)) return;
    if (from && from != to) {
        // The next image is seen as the last one was: zoom, scroll position, selection, cursor.
        const ViewMapping& m = from->mapping();
        // A fitted view stays fitted, and setFit is called only when the target is not fitted or
        // keeps shape differently; otherwise zoom and origin are copied.
        if (m.fitMode()) {
            if (!to->mapping().fitMode() || to->mapping().preserveShape() != m.preserveShape())
                to->setFit(m.preserveShape());
        } else {
            to->setZoom(m.ratio());
            to->scrollToOrigin(m.origin());
        }
        to->setSelection(from->selection());
        // Focus is read before switching, because hiding the old view moves focus away from it.
        const bool focused = from->hasFocus();
        m_stack->setCurrentWidget(to);
        if (focused) to->setFocus();
    } else {
        m_stack->setCurrentWidget(to);
    }
    refresh();
}

void CMultiImageFrame::activatePane(int image) {
    CImageView* v = view(image);
    if (!v) return;
    m_activePane = image;
    v->setFocus();
    refresh();
}

void CMultiImageFrame::viewActivated(CImageView* v) {
    const auto it = std::find(m_views.begin(), m_views.end(), v);
    // Only views of this frame count; a stack's current image follows the selector, so only a tile
    // records the pane.
    if (it == m_views.end()) return;
    if (!m_set.IsStacked()) m_activePane = static_cast<int>(it - m_views.begin());
    refresh();
}

void CMultiImageFrame::step(int delta) {
    if (m_set.Count() == 0) return;
    if (m_set.IsStacked()) {
        SelectorOrder& s = m_set.Selector();
        s.step(delta);
        showImage(s.current());
        return;
    }
    const int n = m_set.Count();
    // Wraps in both directions: with 4 images, pane 0 and delta -1 give ((-1 % 4) + 4) % 4 = 3.
    activatePane(((m_activePane + delta) % n + n) % n);
}

bool CMultiImageFrame::focusNextPrevChild(bool next) {
    // Tab and Backtab cycle through the images instead of leaving the frame, so the result is
    // always true.
    step(next ? 1 : -1);
    return true;
}

// ---- selector ---------------------------------------------------------------------------------

bool CMultiImageFrame::moveCurrentTo(int position) {
    const bool changed = m_set.Selector().moveTo(currentImage(), position);
    // Only a stack's order is written to the set file, so only a stack is marked modified by
    // reordering.
    if (changed && m_set.IsStacked()) m_set.SetModifiedFlag(true);
    refresh();
    return changed;
}

bool CMultiImageFrame::shiftCurrent(int delta) {
    const bool changed = m_set.Selector().shift(currentImage(), delta);
    if (changed && m_set.IsStacked()) m_set.SetModifiedFlag(true);
    refresh();
    return changed;
}

bool CMultiImageFrame::swapCurrentWith(int position) {
    const bool changed = m_set.Selector().swapCurrentWith(position);
    if (changed) m_set.SetModifiedFlag(true); // the stack's order is saved
    refresh();
    return changed;
}

void CMultiImageFrame::selectorAll() {
    m_set.Selector().selectAll();
    // In a stack the shown image follows the selector's current image after selecting all.
    if (m_set.IsStacked()) showImage(m_set.Selector().current());
    else refresh();
}

void CMultiImageFrame::toggleImage(int image) {
    m_set.Selector().toggle(image);
    refresh();
}

// ---- keys ---------------------------------------------------------------------------------------

bool CMultiImageFrame::handleKey(QKeyEvent* e) {
    // Control and Alt combinations are left to shortcuts, and only keys with a single character of
    // text are handled.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    const QString text = e->text();
    if (text.size() != 1) return false;
    const QChar c = text[0];
    // Digits 1 to 9 move the current image to positions 0 to 8; "|| true" consumes the key even
    // when nothing changed.
    if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) return moveCurrentTo(c.digitValue() - 1) || true;
    if (c == QLatin1Char('k')) return shiftCurrent(1) || true;
    if (c == QLatin1Char('m')) return shiftCurrent(-1) || true;
    if (m_set.IsStacked()) {
        // In a stack, R, G and B put the current image at positions 0, 1 and 2, the positions
        // makeComposite reads as red, green and blue.
        if (c == QLatin1Char('R')) return swapCurrentWith(0) || true;
        if (c == QLatin1Char('G')) return swapCurrentWith(1) || true;
        if (c == QLatin1Char('B')) return swapCurrentWith(2) || true;
    }
    if (c == QLatin1Char(' ')) {
        toggleAnimation();
        return true;
    }
    return false;
}

bool CMultiImageFrame::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses aimed at this frame's own views are taken.
    if (event->type() == QEvent::KeyPress && std::find(m_views.begin(), m_views.end(), watched) != m_views.end()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleKey(key)) {
            // The view also sees M, which moves a selection while held.
            return key->text() != QLatin1String("m");
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CMultiImageFrame::keyPressEvent(QKeyEvent* e) {
    // Unhandled keys are ignored so they travel on to the parent.
    if (!handleKey(e)) e->ignore();
}

void CMultiImageFrame::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    refresh();
    // The window-state connection below is made only once, on the first show, and only inside an
    // MDI subwindow.
    if (!m_firstShow) return;
    m_firstShow = false;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
            // Acts only on the change from inactive to active, not on every state change.
            if ((now & Qt::WindowActive) && !(before & Qt::WindowActive)) {
                refreshAllViews(); // members may have changed while another window was active
                if (CImageView* v = activeView()) v->setupPanes();
            }
        });
    if (CImageView* v = activeView()) v->setFocus();
}

// ---- animation ----------------------------------------------------------------------------------

void CMultiImageFrame::startAnimation(int intervalMs) {
    if (!m_set.IsStacked()) return;
    // Animation runs only for stacks, at 1 to 10000 ms, the Animate dialog's bounds; the interval
    // is kept for the Space key.
    m_interval = std::clamp(intervalMs, 1, 10000);
    m_timer.start(m_interval);
}

void CMultiImageFrame::stopAnimation() { m_timer.stop(); }

void CMultiImageFrame::toggleAnimation() {
    if (animating()) stopAnimation();
    else startAnimation(m_interval);
}

void CMultiImageFrame::animateTick() {
    // Shift held runs the animation backwards.
    const bool back = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    step(back ? -1 : 1);
}

// ---- members ------------------------------------------------------------------------------------

void CMultiImageFrame::membersChanged() {
    // The timer stops before the rebuild, and the active pane is clamped to the new member count.
    stopAnimation();
    m_activePane = std::min(m_activePane, std::max(0, m_set.Count() - 1));
    build();
}

void CMultiImageFrame::removeCurrentImage() {
    // At two members or fewer removal is refused with a message.
    if (m_set.Count() <= 2) {
        if (m_hooks->message) m_hooks->message(QStringLiteral("A set keeps at least two images."));
        return;
    }
    const int i = currentImage();
    if (!m_set.IsStacked() && m_set.Count() - 1 > CMultiImageDoc::kMaxTiles) return;
    m_set.RemoveImage(i);
    // A tile whose rows no longer divide its images gets one row.
    if (!m_set.IsStacked() && m_set.Count() % m_set.Rows() != 0) m_set.SetRows(1);
    m_set.SetModifiedFlag(true);
    membersChanged();
}

void CMultiImageFrame::refreshAllViews() {
    // Display records are refreshed first, then each viewport is repainted from them.
    for (auto& d : m_displays) d->refresh();
    for (CImageView* v : m_views) v->viewport()->update();
}

void CMultiImageFrame::imagesChanged() {
    refreshAllViews();
    if (CImageView* v = activeView()) v->updateStatus();
    refresh();
}

// ---- stretches and operations -------------------------------------------------------------------

Rect CMultiImageFrame::operationArea() const {
    CImageView* v = activeView();
    // An empty Rect results when there is no view, a point-like selection, or a selection other
    // than Block or Box.
    if (!v || v->selection().pointLike()) return {};
    const CSelection& s = v->selection();
    if (s.mode() != SelectionMode::Block && s.mode() != SelectionMode::Box) return {};
    return s.BoundingRectangle();
}

bool CMultiImageFrame::stretchAll(int kind) {
    const Rect rect = operationArea();
    bool changed = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (int i = 0; i < m_set.Count(); ++i) {
        const CImageDoc* doc = m_set.Image(i);
        // Only members with 8-bit display are stretched; each one gets the same kind and area.
        if (!doc || doc->IsEmpty() || doc->image().displayBits() != 8) continue;
        // The call comes before "|| changed" so every image is stretched even after one has
        // changed.
        changed =
            stretchView(*m_displays[static_cast<std::size_t>(i)], static_cast<StretchKind>(kind), rect) || changed;
    }
    QApplication::restoreOverrideCursor();
    refreshAllViews();
    if (CImageView* v = activeView()) v->updateStatus();
    return changed;
}

void CMultiImageFrame::clearStretches() {
    for (auto& d : m_displays) d->clearStretch();
    refreshAllViews();
}

void CMultiImageFrame::redisplay() {
    std::vector<RedisplayEntry> entries;
    // The current image first, then the others in document order.
    std::vector<int> order{currentImage()};
    for (int i = 0; i < m_set.Count(); ++i)
        if (i != currentImage()) order.push_back(i);
    for (int i : order) {
        CImageDoc* doc = m_set.Image(i);
        if (!doc || doc->IsEmpty() || doc->IsComposite() || doc->image().displayBits() != 8) continue;
        RedisplayEntry e;
        e.doc = doc;
        e.name = QString::fromStdString(doc->DisplayName());
        e.view = m_displays[static_cast<std::size_t>(i)].get();
        entries.push_back(e);
    }
    if (entries.empty()) return;
    RedisplayDialog dialog(std::move(entries), operationArea(), true, this);
    connect(&dialog, &RedisplayDialog::applied, this, [this] { refreshAllViews(); });
    dialog.exec();
}

bool CMultiImageFrame::reflectSelected(int flags) {
    bool any = false;
    // Only selected members are reflected; blanks, empty images and composites are skipped.
    for (int i : m_set.Selector().order()) {
        CImageDoc* doc = m_set.Image(i);
        if (!doc || m_set.IsBlank(i) || doc->IsEmpty() || doc->IsComposite()) continue;
        any = doc->Reflect(flags) || any;
    }
    if (any) imagesChanged();
    return any;
}

CDoc* CMultiImageFrame::makeMean() {
    const std::vector<const CDIB*> inputs = m_set.SelectedData();
    // Fewer than two selected data gives the need-more-images message.
    if (inputs.size() < 2) {
        if (m_hooks->message) m_hooks->message(QString::fromUtf8(messageText(Msg::NeedMoreImages)));
        return nullptr;
    }
    auto doc = std::make_unique<CImageDoc>();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Result r = MeanImage(inputs, 0, nullptr, doc->image());
    QApplication::restoreOverrideCursor();
    if (!r) {
        if (m_hooks->message) m_hooks->message(QString::fromStdString(r.text()));
        return nullptr;
    }
    doc->SetName("Mean Image of " + m_set.DisplayName());
    doc->SetDescription("Mean Image");
    // Marked modified so the new mean counts as unsaved; without the adoptDocument hook it is
    // destroyed and nullptr returned.
    doc->SetModifiedFlag(true);
    return m_hooks->adoptDocument ? m_hooks->adoptDocument(std::move(doc)) : nullptr;
}

bool CMultiImageFrame::makeComposite() {
    const std::vector<CImageDoc*> images = m_set.SelectedImages();
    // The first three selected images become red, green and blue; fewer than three, or a null
    // among them, gives a message.
    if (images.size() < 3 || !images[0] || !images[1] || !images[2]) {
        if (m_hooks->message) m_hooks->message(QString::fromUtf8(messageText(Msg::NeedMoreImages)));
        return false;
    }
    std::unique_ptr<CImageDoc> composite;
    if (Result r = CImageDoc::MakeComposite(*images[0], *images[1], *images[2], composite); !r) {
        if (m_hooks->message) m_hooks->message(QString::fromStdString(r.text()));
        return false;
    }
    composite->SetName("Composite " + images[0]->DisplayName() + " | " + images[1]->DisplayName() + " | " +
                       images[2]->DisplayName());
    // Each channel starts with the stretch its image has in the set.
    std::array<const StretchBlock*, 3> tables{};
    // Selector positions 0 to 2 give the members whose display stretches seed the three channels.
    for (int c = 0; c < 3; ++c) {
        const int i = m_set.Selector().at(c);
        tables[static_cast<std::size_t>(c)] = m_displays[static_cast<std::size_t>(i)]->stretchBlock(0);
    }
    // Without the showComposite hook the new composite is dropped and false returned.
    if (!m_hooks->showComposite) return false;
    m_hooks->showComposite(std::move(composite), tables);
    return true;
}

// ---- printing ---------------------------------------------------------------------------------

std::pair<int, int> CMultiImageFrame::stackGrid() const {
    constexpr int kDefault = 4, kMost = 64;
    // Without a hook stacks print 4 by 4 per page; a hook's answer is clamped to 1 to 64 each way.
    if (!m_hooks->stackPageGrid) return {kDefault, kDefault};
    const auto [rows, cols] = m_hooks->stackPageGrid();
    return {std::clamp(rows, 1, kMost), std::clamp(cols, 1, kMost)};
}

int CMultiImageFrame::pageCount(int stackRows, int stackCols) const {
    if (!m_set.IsStacked()) return 1;
    const int perPage = std::max(1, stackRows * stackCols);
    // A tile is one page; a stack needs ceil(Count / perPage), e.g. 20 images at 4 by 4 give 2
    // pages.
    return std::max(1, (m_set.Count() + perPage - 1) / perPage);
}

void CMultiImageFrame::paintPage(QPainter& painter, const QRect& page, int pageNo, int stackRows, int stackCols) {
    painter.save();
    const QFontMetrics fm = painter.fontMetrics();
    const int th = fm.height();
    const int pages = pageCount(stackRows, stackCols);
    painter.setPen(Qt::black);
    const CImageDoc* first = m_set.Image(0);
    // The header is the first line of the first image's description, or the set's name when that
    // is empty.
    QString header =
        first ? QString::fromStdString(first->GetDescription()).section(QLatin1Char('\n'), 0, 0) : QString();
    if (header.isEmpty()) header = QString::fromStdString(m_set.DisplayName());
    painter.drawText(page.left(), page.top() + fm.ascent(), header);
    // The header rule sits one and a half text heights below the top, the footer rule two text
    // heights above the bottom, and cells fill the space between, inset by half a text height.
    const int headerLine = page.top() + th * 3 / 2;
    painter.drawLine(page.left(), headerLine, page.right(), headerLine);
    const int footerLine = page.bottom() - 2 * th;
    painter.drawLine(page.left(), footerLine, page.right(), footerLine);
    painter.drawText(QRect(page.left(), footerLine, page.width(), page.bottom() - footerLine), Qt::AlignCenter,
                     QString::asprintf("Page %d of %d", pageNo, pages));
    const QRect area(page.left() + th / 2, headerLine + th / 2, page.width() - th, footerLine - headerLine - th);
    const int rows = m_set.IsStacked() ? std::max(1, stackRows) : std::max(1, m_set.Rows());
    const int cols = m_set.IsStacked() ? std::max(1, stackCols) : std::max(1, m_set.Columns());
    const std::vector<int> order = m_set.FileOrder();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Stack pages start at (page - 1) * rows * cols in file order, e.g. page 2 at 4 by 4
            // starts at 16; a tile uses k as the document index.
            const int k = (m_set.IsStacked() ? (pageNo - 1) * rows * cols : 0) + r * cols + c;
            if (k >= static_cast<int>(order.size())) continue;
            const int i = m_set.IsStacked() ? order[static_cast<std::size_t>(k)] : k;
            const CImageDoc* doc = m_set.Image(i);
            if (!doc || doc->IsEmpty()) continue;
            const QRect cell(area.left() + c * area.width() / cols, area.top() + r * area.height() / rows,
                             area.width() / cols - th / 2, area.height() / rows - th / 2);
            const int strips = doc->IsComposite() ? 3 : 1;
            const int barHeight = CColorBar::drawingHeight(fm, strips);
            // The image area leaves room under the image for the colour bar, three strips for a
            // composite.
            const QRect imageArea(cell.left(), cell.top(), cell.width(), cell.height() - barHeight - th / 2);
            if (imageArea.width() <= 0 || imageArea.height() <= 0) continue;
            const int w = doc->image().width(), h = doc->image().height();
            const QSize fitted = QSize(w, h).scaled(imageArea.size(), Qt::KeepAspectRatio);
            const QRect target(imageArea.topLeft(), fitted);
            // Sampling never exceeds the source size; x * w / sw picks source columns, e.g. w =
            // 1000 and sw = 250 give every fourth column, computed in 64 bits.
            const int sw = std::min(w, target.width()), sh = std::min(h, target.height());
            std::vector<int> xs(static_cast<std::size_t>(sw)), ys(static_cast<std::size_t>(sh));
            for (int x = 0; x < sw; ++x)
                xs[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(x) * w / sw);
            for (int y = 0; y < sh; ++y)
                ys[static_cast<std::size_t>(y)] = static_cast<int>(static_cast<long long>(y) * h / sh);
            const auto tables = colourTablesOf(*m_displays[static_cast<std::size_t>(i)]);
            painter.drawImage(target, renderSampled(*doc, tables, xs, ys));
            // No colour bar is drawn under images with 24-bit display.
            if (doc->image().displayBits() != 24)
                CColorBar::draw(painter, QRect(cell.left(), target.bottom() + th / 2, cell.width(), barHeight), tables,
                                strips);
        }
    painter.restore();
}

void CMultiImageFrame::printSet(QPrinter& printer) {
    QPainter painter(&printer);
    if (!painter.isActive()) return;
    const auto [rows, cols] = stackGrid();
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The painter's origin is the printable area's corner, so the paint rect is moved to 0, 0.
    const QRect rect = page.translated(-page.topLeft());
    const int pages = pageCount(rows, cols);
    for (int p = 1; p <= pages; ++p) {
        // newPage comes between pages, never before the first.
        if (p > 1) printer.newPage();
        paintPage(painter, rect, p, rows, cols);
    }
}

// ---- commands ---------------------------------------------------------------------------------

CommandTarget* CMultiImageFrame::activeViewTarget() {
    // PaneCommands is created on first use and kept for the frame's lifetime.
    if (!m_paneCommands) m_paneCommands = std::make_unique<PaneCommands>(*this);
    return m_paneCommands.get();
}

int CMultiImageFrame::selectionMode() const {
    CImageView* v = activeView();
    return v ? static_cast<int>(v->selection().mode()) : 0;
}

bool CMultiImageFrame::handleCommand(int id) {
    switch (id) {
    case setcmd::kSelectorAll: selectorAll(); return true;
    case setcmd::kLoop: toggleAnimation(); return true;
    case setcmd::kAnimate: {
        bool ok = false;
        // The interval is asked for in the same 1 to 10000 ms range, starting from the current
        // one.
        const int ms = QInputDialog::getInt(this, QStringLiteral("Animate"), QStringLiteral("&Update (mSecs):"),
                                            m_interval, 1, 10000, 1, &ok);
        if (ok) startAnimation(ms);
        return true;
    }
    case setcmd::kMean: makeMean(); return true;
    case setcmd::kComposite: makeComposite(); return true;
    case setcmd::kProfile:
        m_profileOn = !m_profileOn;
        // Turning the profile on sends the active view's cursor at once instead of waiting for a
        // move.
        if (m_profileOn && m_hooks->profile)
            if (CImageView* v = activeView()) m_hooks->profile(m_set, v->cursor());
        return true;
    case setcmd::kRemoveImage: removeCurrentImage(); return true;
    case setcmd::kAddImages: {
        if (!m_hooks->candidates) return true;
        const std::vector<CImageDoc*> candidates = m_hooks->candidates(m_set);
        QStringList names;
        for (CImageDoc* d : candidates) names << QString::fromStdString(d->DisplayName());
        if (names.isEmpty()) {
            if (m_hooks->message)
                m_hooks->message(QStringLiteral("No other open image has the size of the set's images."));
            return true;
        }
        bool ok = false;
        const QString name =
            QInputDialog::getItem(this, QStringLiteral("Add Images"), QStringLiteral("&Image:"), names, 0, false, &ok);
        if (!ok) return true;
        // indexOf finds the first matching name, so of two candidates with the same name the first
        // is added.
        const int k = static_cast<int>(names.indexOf(name));
        const int limit = m_set.IsStacked() ? CMultiImageDoc::kMaxImages : CMultiImageDoc::kMaxTiles;
        // Stacks are limited by kMaxImages and tiles by kMaxTiles; a refusal here is silent.
        if (k < 0 || m_set.Count() >= limit || !m_set.AddImage(*candidates[static_cast<std::size_t>(k)])) return true;
        if (!m_set.IsStacked() && m_set.Count() % m_set.Rows() != 0) m_set.SetRows(1);
        m_set.SetModifiedFlag(true);
        membersChanged();
        return true;
    }
    case setcmd::kSaveSet:
        if (m_hooks->saveAs) m_hooks->saveAs(m_set);
        return true;
    case viewcmd::kAutoLinear:
    case viewcmd::kEqualize:
    case viewcmd::kGaussian:
    case viewcmd::kStretchLinear:
    case viewcmd::kStretchLog: stretchAll(id); return true;
    case viewcmd::kClearStretch: clearStretches(); return true;
    case viewcmd::kRedisplay: redisplay(); return true;
    case viewcmd::kReflectX:
    case viewcmd::kReflectY:
    // The three reflect ids map to flags 1, 2 and 3 by their offset from kReflectX, which needs
    // them consecutive in that order.
    case viewcmd::kReflectBoth: reflectSelected(id - viewcmd::kReflectX + 1); return true;
    case viewcmd::kPaste:
        // A palette goes onto the current image; the other images keep their colours.
        if (CImageView* v = activeView()) v->pastePalette(QApplication::clipboard()->mimeData());
        return true;
    case viewcmd::kPrint:
    case viewcmd::kPrintDirect: {
        QPrinter printer(QPrinter::HighResolution);
        // Only kPrint shows the print dialog; kPrintDirect prints with the printer's defaults.
        if (id == viewcmd::kPrint) {
            QPrintDialog dialog(&printer, this);
            if (dialog.exec() != QDialog::Accepted) return true;
        }
        printSet(printer);
        return true;
    }
    case viewcmd::kPrintPreview: {
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewDialog dialog(&printer, this);
        // The preview calls printSet each time it needs the pages painted.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { printSet(*p); });
        dialog.exec();
        return true;
    }
    default: return false;
    }
}

bool CMultiImageFrame::updateCommand(int id, CommandState& state) {
    // The selector's size is the number of selected images.
    const int selected = m_set.Selector().size();
    switch (id) {
    case setcmd::kSelectorAll:
    case setcmd::kAddImages:
    case setcmd::kSaveSet: state.enabled = true; return true;
    // Matches removeCurrentImage's refusal at two members.
    case setcmd::kRemoveImage: state.enabled = m_set.Count() > 2; return true;
    case setcmd::kLoop:
        state.enabled = m_set.IsStacked();
        state.checked = animating();
        return true;
    case setcmd::kAnimate: state.enabled = m_set.IsStacked(); return true;
    case setcmd::kMean: state.enabled = selected >= 2; return true;
    case setcmd::kComposite: state.enabled = selected >= 3; return true;
    case setcmd::kProfile:
        state.enabled = static_cast<bool>(m_hooks->profile);
        state.checked = m_profileOn;
        return true;
    case viewcmd::kAutoLinear:
    case viewcmd::kEqualize:
    case viewcmd::kGaussian:
    case viewcmd::kStretchLinear:
    case viewcmd::kStretchLog:
    case viewcmd::kClearStretch:
    case viewcmd::kRedisplay:
    case viewcmd::kPrint:
    case viewcmd::kPrintDirect:
    case viewcmd::kPrintPreview: state.enabled = m_set.Count() > 0; return true;
    case viewcmd::kReflectX:
    case viewcmd::kReflectY:
    case viewcmd::kReflectBoth: {
        const auto& order = m_set.Selector().order();
        // Enabled when any selected member passes the same test reflectSelected applies.
        state.enabled = std::any_of(order.begin(), order.end(), [this](int i) {
            const CImageDoc* doc = m_set.Image(i);
            return doc && !m_set.IsBlank(i) && !doc->IsEmpty() && !doc->IsComposite();
        });
        return true;
    }
    case viewcmd::kPaste: {
        const CImageView* v = activeView();
        state.enabled = v && v->canPastePalette(QApplication::clipboard()->mimeData());
        return true;
    }
    default: return false;
    }
}

} // namespace tarnu
