/*
 * Hosts each open document in its own subwindow inside one MDI area and builds the menu bar,
 * toolbar and status bar around them. registerCommands turns command tables into actions whose
 * triggers go through dispatch, which offers the id down chain() (active view, document target,
 * frame widget, this window, application target) until one handles it. updateCommands asks the
 * same chain for each action's enabled, checked and text state, and also refreshes subwindow
 * titles. Closes, drops and window-close requests are handed to the callbacks the application
 * sets. Status-bar panes 4 and up belong to views, which label them with setupPane, fill them with
 * setPaneText and run commands when they are double-clicked.
 */
#include "app/ui/main_frame.h"

#include "base/doc.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

namespace tarnu {
namespace {

// Recent-file actions use ids from here on: updateCommands skips the 16 ids starting here, and
// setRecentFiles shows at most kRecentShown of them.
constexpr int kRecentFirst = 57616;
constexpr int kRecentShown = 6;

// Only the ids listed get a standard style icon; a toolbar command with any other id gets a null
// icon.
QIcon toolbarIcon(int id, QStyle* style) {
    switch (id) {
    case 57600: return style->standardIcon(QStyle::SP_FileIcon);
    case 57601: return style->standardIcon(QStyle::SP_DialogOpenButton);
    case 57603: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case 57664: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    default: return {};
    }
}

} // namespace

// ---- child windows -----------------------------------------------------------------------

DocSubWindow::DocSubWindow(CDoc& doc, QWidget* frame) : m_doc(doc) {
    setWidget(frame);
    // An accepted close deletes the subwindow, so any pointer from allFrames or framesOf is stale
    // once that window has closed.
    setAttribute(Qt::WA_DeleteOnClose);
}

void DocSubWindow::closeEvent(QCloseEvent* event) {
    // The flag lets the application's own close go through; without it, the close started from the
    // callback would be refused and handed back to the callback again.
    if (m_closingByApp || !onCloseRequest) {
        QMdiSubWindow::closeEvent(event);
        return;
    }
    // The application prompts and closes the window itself when the user agrees.
    event->ignore();
    onCloseRequest(*this);
}

// ---- the main window ---------------------------------------------------------------------

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Tarnu");
    setAcceptDrops(true);
    m_mdi = new QMdiArea(this);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    // Null is also emitted while windows still exist but none is active, so the panes are cleared
    // only when the list is really empty.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        // With no window left the readout panes of the last view go too.
        if (!w && m_mdi->subWindowList().isEmpty()) clearPanes();
        updateCommands();
    });

    m_toolbar = addToolBar("Toolbar");
    m_toolbar->setObjectName("toolbar");
    m_toolbar->setMovable(false);

    // Menus in their fixed order; other subsystems add theirs before "&Window".
    menuFor("&File");
    menuFor("&View");
    menuFor("&Window");
    menuFor("&Help");
    registerCommands(kMainFrameCommands, "&View");
    registerCommands(kWindowCommands, "&Window");

    // Status bar: pane 0 is the message area; 1-3 the keyboard indicators; 4-8 set up by views.
    QStatusBar* bar = statusBar();
    // Watching the bar itself makes a double-click on the message area reach eventFilter as pane
    // 0.
    bar->installEventFilter(this);
    static constexpr const char* kIndicators[] = {"CAP", "NUM", "SCRL"};
    // For panes 4 and up, a hidden caption label is added just before its pane, so each caption
    // sits to the left of its readout.
    for (int i = 1; i < kPaneCount; ++i) {
        if (i >= 4) {
            auto* label = new QLabel(bar);
            label->setObjectName(QString("paneLabel%1").arg(i));
            label->hide();
            bar->addPermanentWidget(label);
            m_paneLabels[static_cast<std::size_t>(i)] = label;
        }
        auto* pane = new QLabel(i <= 3 ? kIndicators[i - 1] : "", bar);
        pane->setObjectName(QString("pane%1").arg(i));
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        if (i <= 3) pane->setEnabled(false); // the window system does not tell us the lock keys
        else pane->hide();
        pane->installEventFilter(this);
        bar->addPermanentWidget(pane);
        m_panes[static_cast<std::size_t>(i)] = pane;
    }
    bar->showMessage("Ready");
    resize(1000, 720);
}

QMenu* CMainFrame::menuFor(const QString& name) {
    // An existing menu with that title is returned, so repeated calls never add a second menu.
    if (QMenu* m = menu(name)) return m;
    auto* m = new QMenu(name, this);
    m->setObjectName(name);
    connect(m, &QMenu::aboutToShow, this, &CMainFrame::updateCommands);
    // Menus keep one order whichever subsystem makes them first; unknown ones go before
    // "&Window" and "&Help", which come last.
    auto rank = [](const QString& title) {
        // The empty entry ranks unknown titles: a new "&Tools" gets index 8, placing it after
        // "F&ormula" and before "&Window".
        static const QStringList order = {"&File",   "&Edit",    "&View", "&Chart",  "&Reflect", "&Stretch",
                                          "F&ilter", "F&ormula", "",      "&Window", "&Help"};
        const qsizetype at = order.indexOf(title);
        return at >= 0 ? at : order.indexOf(QString());
    };
    QAction* before = nullptr;
    // The new menu goes before the earliest menu on the bar that ranks after it: adding "&Edit"
    // when File, View, Window and Help exist puts it before View.
    for (QMenu* existing : m_menus)
        if (rank(existing->title()) > rank(name) &&
            (!before || menuBar()->actions().indexOf(existing->menuAction()) < menuBar()->actions().indexOf(before)))
            before = existing->menuAction();
    if (before) menuBar()->insertMenu(before, m);
    else menuBar()->addMenu(m);
    m_menus.push_back(m);
    return m;
}

QMenu* CMainFrame::menu(const QString& name) const {
    // "Menu/Submenu" is found as a direct child of the top menu whose object name is the full
    // path, as registerCommands sets it.
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const QMenu* top = menu(name.left(slash));
        return top ? top->findChild<QMenu*>(name, Qt::FindDirectChildrenOnly) : nullptr;
    }
    for (QMenu* m : m_menus)
        if (m->title() == name) return m;
    return nullptr;
}

void CMainFrame::registerCommands(std::span<const CommandInfo> commands, const char* menuName, int afterId) {
    const QString path = QString::fromUtf8(menuName);
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    QMenu* m = menuFor(slash < 0 ? path : path.left(slash));
    // The action the new ones go before (null: at the end).
    QAction* before = nullptr;
    // The after-action must be in this menu and not its last item; otherwise before stays null and
    // the actions are appended.
    if (QAction* after = afterId ? action(afterId) : nullptr) {
        const QList<QAction*> all = m->actions();
        const qsizetype at = all.indexOf(after);
        if (at >= 0 && at + 1 < all.size()) before = all[at + 1];
    }
    // The submenu takes the place the actions would have had; its own items are then always
    // appended at its end.
    if (slash >= 0) {
        // "Menu/Submenu": the actions go into a submenu, made where they would have gone.
        QMenu* sub = menu(path);
        if (!sub) {
            sub = new QMenu(path.mid(slash + 1), m);
            sub->setObjectName(path);
            connect(sub, &QMenu::aboutToShow, this, &CMainFrame::updateCommands);
            m->insertMenu(before, sub);
        }
        m = sub;
        before = nullptr;
    }
    for (const CommandInfo& info : commands) {
        // An id of 0 marks a separator, not a command.
        if (info.id == 0) {
            m->insertSeparator(before);
            continue;
        }
        const QString full = QString::fromUtf8(info.menuText ? info.menuText : "");
        // Text after a tab is the shortcut: "&Copy\tCtrl+C" gives the text "&Copy" and the
        // shortcut Ctrl+C.
        const qsizetype tab = full.indexOf('\t');
        auto* a = new QAction(tab < 0 ? full : full.left(tab), this);
        if (tab >= 0) a->setShortcut(QKeySequence(full.mid(tab + 1)));
        if (info.prompt) a->setStatusTip(QString::fromUtf8(info.prompt));
        a->setCheckable(info.checkable);
        a->setData(info.id);
        // New actions stay disabled until updateCommands polls the chain for their state.
        a->setEnabled(false);
        const int id = info.id;
        connect(a, &QAction::triggered, this, [this, id] { dispatch(id); });
        m->insertAction(before, a);
        if (info.toolbar) {
            a->setIcon(toolbarIcon(id, style()));
            m_toolbar->addAction(a);
        }
        // The map holds one action per id; dispatch, updateCommands and action() find commands
        // only through it.
        m_actions[id] = a;
    }
}

QAction* CMainFrame::action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

DocSubWindow* CMainFrame::activeFrame() const { return dynamic_cast<DocSubWindow*>(m_mdi->currentSubWindow()); }

CDoc* CMainFrame::activeDocument() const {
    DocSubWindow* f = activeFrame();
    return f ? &f->document() : nullptr;
}

// Order decides who wins: the active view first, then the document's target, the frame widget,
// this window and the application.
std::vector<CommandTarget*> CMainFrame::chain() {
    std::vector<CommandTarget*> targets;
    if (DocSubWindow* f = activeFrame()) {
        QWidget* frame = f->widget();
        if (auto* child = dynamic_cast<ChildFrame*>(frame))
            if (CommandTarget* view = child->activeViewTarget()) targets.push_back(view);
        if (m_docTargets)
            if (CommandTarget* doc = m_docTargets(f->document())) targets.push_back(doc);
        if (auto* frameTarget = dynamic_cast<CommandTarget*>(frame)) targets.push_back(frameTarget);
    }
    targets.push_back(this);
    if (m_appTarget) targets.push_back(m_appTarget);
    return targets;
}

bool CMainFrame::dispatch(int id) {
    bool handled = false;
    for (CommandTarget* t : chain())
        if (t->handleCommand(id)) {
            handled = true;
            break;
        }
    // A command may have closed the main window's last reference to anything; update lazily.
    QMetaObject::invokeMethod(this, &CMainFrame::updateCommands, Qt::QueuedConnection);
    return handled;
}

// Each target starts from a state that is enabled; the first that claims the id decides it, and an
// id nobody claims is disabled.
CommandState CMainFrame::commandState(int id) {
    CommandState state;
    for (CommandTarget* t : chain()) {
        CommandState s;
        s.enabled = true;
        if (t->updateCommand(id, s)) return s;
    }
    state.enabled = false;
    return state;
}

void CMainFrame::updateCommands() {
    if (m_mdi->subWindowList().isEmpty()) clearPanes();
    for (auto& [id, a] : m_actions) {
        // These stay as setRecentFiles left them; polling would otherwise enable hidden entries.
        if (id >= kRecentFirst && id < kRecentFirst + 16) continue; // set by setRecentFiles
        const CommandState s = commandState(id);
        a->setEnabled(s.enabled);
        if (a->isCheckable()) a->setChecked(s.checked);
        // An empty text from the chain keeps the action's current text.
        if (!s.text.isEmpty()) a->setText(s.text);
    }
    for (DocSubWindow* f : allFrames()) {
        QString title = QString::fromStdString(f->document().DisplayName());
        // A frame's own caption, when it has one, replaces the document's display name; "[*]" is
        // where Qt shows the modified mark.
        if (auto* child = dynamic_cast<ChildFrame*>(f->widget()); child && !child->caption().isEmpty())
            title = child->caption();
        f->setWindowTitle(title + "[*]");
        f->setWindowModified(f->document().IsModified());
    }
}

void CMainFrame::setRecentFiles(const QStringList& paths) {
    // With three paths, slots 0 to 2 read "&1 name", "&2 name", "&3 name" with the full path as
    // tip, and slots 3 to 15 are hidden and disabled.
    for (int i = 0; i < 16; ++i) {
        QAction* a = action(kRecentFirst + i);
        if (!a) continue;
        const bool used = i < paths.size() && i < kRecentShown;
        a->setVisible(used);
        a->setEnabled(used);
        if (used) a->setText(QString("&%1 %2").arg(i + 1).arg(QFileInfo(paths[i]).fileName()));
        if (used) a->setStatusTip(paths[i]);
    }
}

// ---- child windows -----------------------------------------------------------------------

DocSubWindow* CMainFrame::addDocumentFrame(CDoc& doc, QWidget* frame, bool minimized) {
    auto* sub = new DocSubWindow(doc, frame);
    // Without an application callback the window is marked and closed on the next event-loop turn,
    // outside the close event now running.
    sub->onCloseRequest = [this](DocSubWindow& f) {
        if (onFrameCloseRequest) onFrameCloseRequest(f);
        else {
            f.m_closingByApp = true;
            QTimer::singleShot(0, &f, [&f] { f.close(); });
        }
    };
    m_mdi->addSubWindow(sub);
    sub->setWindowTitle(QString::fromStdString(doc.DisplayName()) + "[*]");
    sub->setWindowModified(doc.IsModified());
    // Fit the window to what it shows, within the area.
    const QSize hint = frame->sizeHint();
    // Before the main window is shown its area has no size yet: the window's own size serves.
    QSize area = m_mdi->viewport()->size();
    // Windows smaller than 200 by 150 count as not yet laid out; the main window's size less a
    // fixed 110 pixels of height is used instead.
    if (area.width() < 200 || area.height() < 150) area = size() - QSize(0, 110);
    if (hint.isValid()) {
        // Room for the caption and borders around the frame, as the style draws them.
        const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        const int caption = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
        const QSize margins(2 * border, caption + border);
        // Fitted to the image with its shape kept, within nine tenths of the area.
        QSize room = (area * 9 / 10 - margins).expandedTo(QSize(120, 90));
        // A hint that already fits is used as it is; small content is never enlarged.
        const QSize fit = hint.width() <= room.width() && hint.height() <= room.height()
                              ? hint
                              : hint.scaled(room, Qt::KeepAspectRatio);
        sub->resize(fit + margins);
    }
    // Shown normally first, so that the frame fits itself to its content before it is
    // minimised: restoring brings that size back.
    sub->show();
    if (minimized) sub->showMinimized();
    return sub;
}

std::vector<DocSubWindow*> CMainFrame::allFrames() const {
    std::vector<DocSubWindow*> out;
    for (QMdiSubWindow* w : m_mdi->subWindowList())
        if (auto* f = dynamic_cast<DocSubWindow*>(w)) out.push_back(f);
    return out;
}

std::vector<DocSubWindow*> CMainFrame::framesOf(const CDoc& doc) const {
    std::vector<DocSubWindow*> out;
    for (DocSubWindow* f : allFrames())
        if (&f->document() == &doc) out.push_back(f);
    return out;
}

// ---- status bar --------------------------------------------------------------------------

void CMainFrame::setupPane(int index, int widthChars, const QString& label) {
    // Only view panes are set up here; the message area and indicators keep their form.
    if (index < 4 || index >= kPaneCount) return;
    QLabel* pane = m_panes[static_cast<std::size_t>(index)];
    // The minimum width is widthChars zeros plus 8 pixels; a width of 0 or less hides both the
    // pane and its caption.
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString(std::max(widthChars, 1), '0')) + 8);
    pane->setVisible(widthChars > 0);
    pane->clear();
    // "&&" is a literal ampersand; a single "&" only marks the mnemonic.
    QString shown = label;
    // A label "&Zoom && Pan" shows as "Zoom & Pan"; the 0x1 placeholder keeps the literal
    // ampersand from being removed with the mnemonic marks.
    shown.replace("&&", QChar(0x1)).remove('&').replace(QChar(0x1), "&");
    QLabel* caption = m_paneLabels[static_cast<std::size_t>(index)];
    caption->setText(shown);
    caption->setVisible(widthChars > 0 && !shown.isEmpty());
    caption->setToolTip(shown);
    pane->setToolTip(shown);
}

void CMainFrame::clearPanes() {
    // A width of 0 hides every view pane and clears its caption and tip.
    for (int i = 4; i < kPaneCount; ++i) setupPane(i, 0, {});
}

QString CMainFrame::paneLabel(int index) const {
    if (index < 4 || index >= kPaneCount) return {};
    return m_paneLabels[static_cast<std::size_t>(index)]->text();
}

void CMainFrame::setPaneText(int index, const QString& text) {
    // Index 0 is the message area; indexes out of range are ignored.
    if (index == 0) showMessage(text);
    else if (index > 0 && index < kPaneCount) m_panes[static_cast<std::size_t>(index)]->setText(text);
}

void CMainFrame::showMessage(const QString& text) { statusBar()->showMessage(text); }

QString CMainFrame::paneText(int index) const {
    if (index == 0) return statusBar()->currentMessage();
    if (index < 0 || index >= kPaneCount) return {};
    return m_panes[static_cast<std::size_t>(index)]->text();
}

QString CMainFrame::readoutText() const {
    QStringList texts;
    // Text runs from pane 4 through the last visible pane, hidden ones between included: with 4, 5
    // and 7 visible, four fields joined by tabs; with none visible, only "\r\n".
    int last = 3;
    for (int i = 4; i < kPaneCount; ++i)
        if (m_panes[static_cast<std::size_t>(i)]->isVisibleTo(statusBar())) last = i;
    for (int i = 4; i <= last; ++i) texts << paneText(i);
    return texts.join('\t') + "\r\n";
}

void CMainFrame::paneDoubleClicked(int index) {
    switch (index) {
    case 0: dispatch(cmd::kCopyStatus); break;
    case 4: dispatch(32769); break; // Zoom
    case 5:
    case 6: dispatch(40020); break; // Go To
    case 7:
        // The second command is the fallback when the first is disabled or no target handles it.
        if (!commandState(40075).enabled || !dispatch(40075)) dispatch(40098); // Redisplay
        break;
    case 8: dispatch(40033); break; // manual stretch
    default: break;
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Only double-clicks are taken; the indicator panes 1 to 3 are not matched and pass through
    // unchanged.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == statusBar()) {
            paneDoubleClicked(0);
            // Returning true stops the double-click from reaching the watched widget.
            return true;
        }
        for (int i = 4; i < kPaneCount; ++i)
            if (watched == m_panes[static_cast<std::size_t>(i)]) {
                paneDoubleClicked(i);
                return true;
            }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- the main frame's commands -----------------------------------------------------------

bool CMainFrame::handleCommand(int id) {
    switch (id) {
    case cmd::kViewToolbar: m_toolbar->setVisible(!m_toolbar->isVisible()); return true;
    case cmd::kViewStatusBar: statusBar()->setVisible(!statusBar()->isVisible()); return true;
    case cmd::kWindowCascade: m_mdi->cascadeSubWindows(); return true;
    case cmd::kWindowTile: m_mdi->tileSubWindows(); return true;
    case cmd::kWindowArrange: {
        // Minimised windows in a row along the bottom of the area.
        int x = 0;
        const int bottom = m_mdi->viewport()->height();
        for (QMdiSubWindow* w : m_mdi->subWindowList())
            if (w->isMinimized()) {
                w->move(x, bottom - w->height());
                x += w->width();
            }
        return true;
    }
    case cmd::kCopyStatus: QApplication::clipboard()->setText(readoutText()); return true;
    default: return false;
    }
}

bool CMainFrame::updateCommand(int id, CommandState& state) {
    switch (id) {
    case cmd::kViewToolbar: state.checked = !m_toolbar->isHidden(); return true;
    case cmd::kViewStatusBar: state.checked = !statusBar()->isHidden(); return true;
    case cmd::kWindowCascade:
    case cmd::kWindowTile: state.enabled = !m_mdi->subWindowList().isEmpty(); return true;
    case cmd::kWindowArrange: {
        state.enabled = false;
        // Enabled only while at least one subwindow is minimised.
        for (QMdiSubWindow* w : m_mdi->subWindowList()) state.enabled = state.enabled || w->isMinimized();
        return true;
    }
    // Left enabled as commandState passed it in.
    case cmd::kCopyStatus: return true;
    default: return false;
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A callback that returns false keeps the main window open; with no callback the close is
    // always accepted.
    if (onClose && !onClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag with URLs is accepted here; non-local URLs are filtered out only at the drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    // A drop with no local files is not accepted and reaches no callback.
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    if (onFilesDropped) onFilesDropped(files);
}

} // namespace tarnu
