/*
 * The application object of the Qt shell. It loads the settings from the store, builds the main
 * frame and wires its callbacks, lets every document type install its windows and commands, and
 * then opens the files it was given. Documents are owned as unique pointers in m_docs, while their
 * windows are frame sub-windows that refer to them; every close path therefore deletes windows
 * before documents. A document that others hold (a part of a set) stays until its holders let go,
 * after which dropUnused removes it once no window shows it. exit closes every document, asking
 * about changed ones, before writeSettings stores the placement, working directory and recent
 * list.
 */
#include "app/ui/app.h"

#include "app/ui/dialog_questions.h"
#include "app/ui/doc_types.h"
#include "app/ui/file_dlg.h"
#include "app/ui/main_frame.h"
#include "charts/stretch.h"
#include "platform/page_setup.h"
#include "platform/qsettings_store.h"
#include "sets/multi_image_doc.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnu {
namespace {

// Recent files are stored here as keys File1 to FileN, where N is kRecentFileCount. writeSettings
// removes the keys past the current list, so a shorter list leaves no stale entries behind.
constexpr const char* kRecentSection = "Recent File List";

/// The window shown while the program starts: removed after 2500 ms or at once on any key or
/// mouse press anywhere in the program.
class SplashWindow final : public QWidget {
public:
    // The filter is installed on the whole application, so a press in any window closes the
    // splash. The single-shot timer takes the splash as its context object, so it does not fire
    // once an early close has deleted the widget.
    SplashWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        // With this attribute, close() also frees the widget, both from the timer and from the
        // filter, so showSplash never has to keep a pointer.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(420, 220);
        qApp->installEventFilter(this);
        QTimer::singleShot(CApp::kSplashMs, this, &QWidget::close);
    }

protected:
    // The title's rectangle loses 50 pixels at the bottom, which moves its centre 25 pixels up.
    // The subtitle's rectangle starts 80 pixels down, so on the 220-pixel window it is centred at
    // 150 instead of 110.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(20, 40, 110));
        g.setColorAt(1, QColor(70, 130, 200));
        p.fillRect(rect(), g);
        p.setPen(Qt::white);
        QFont f = font();
        f.setPointSize(28);
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect().adjusted(0, 0, 0, -50), Qt::AlignCenter, "Tarnu");
        f.setPointSize(10);
        f.setBold(false);
        p.setFont(f);
        p.drawText(rect().adjusted(0, 80, 0, 0), Qt::AlignCenter, "Remote-sensing image workbench");
    }
    // Only presses close the splash; releases and mouse moves do not. The base result is returned,
    // so the press still reaches the widget it was meant for.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress: close(); break;
        default: break;
        }
        return QWidget::eventFilter(watched, event);
    }
};

/// "New": the document types that can be made, and the "Apply stretches to new documents"
/// switch.
class NewDlg final : public QDialog {
public:
    // Each row stores its DocType as an int under UserRole, and chosen() reads it back from there.
    // Row 0 is preselected so that chosen() has a current item. fileNew shows the dialog only with
    // two or more choices. A double click accepts the dialog just as OK does.
    NewDlg(const std::vector<DocType>& types, bool applyStretch, QWidget* parent) : QDialog(parent) {
        setWindowTitle("New");
        m_list = new QListWidget(this);
        for (DocType t : types) {
            auto* item = new QListWidgetItem(
                QString::fromUtf8(docTemplate(t).name.data(), static_cast<qsizetype>(docTemplate(t).name.size())),
                m_list);
            item->setData(Qt::UserRole, static_cast<int>(t));
        }
        m_list->setCurrentRow(0);
        m_apply = new QCheckBox("Apply stretches to new documents", this);
        m_apply->setChecked(applyStretch);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_list);
        layout->addWidget(m_apply);
        layout->addWidget(buttons);
    }
    // Relies on a current item existing, which setCurrentRow(0) provides for the non-empty list
    // fileNew passes.
    DocType chosen() const { return static_cast<DocType>(m_list->currentItem()->data(Qt::UserRole).toInt()); }
    bool applyStretch() const { return m_apply->isChecked(); }

private:
    QListWidget* m_list;
    QCheckBox* m_apply;
};

/// "Page Setup": paper, orientation and margins, and the "Max Stack Images" of printed stacks.
class PageSetupDlg final : public QDialog {
public:
    // Page settings are shown in millimetres, and the two stack spin boxes take the same 1 to
    // kMaxStackLimit range that SessionOptions::setMaxStack accepts.
    PageSetupDlg(const QPageLayout& layout, int rows, int cols, QWidget* parent) : QDialog(parent) {
        setWindowTitle("Page Setup");
        m_paper = new QComboBox(this);
        for (QPageSize::PageSizeId id :
             {QPageSize::A4, QPageSize::Letter, QPageSize::A3, QPageSize::Legal, QPageSize::A5})
            m_paper->addItem(QPageSize::name(id), static_cast<int>(id));
        // findData gives -1 when the current size is not one of the five listed; max turns that
        // into index 0. For example, a layout on a size that is not listed opens on A4, and
        // accepting the dialog then sets A4.
        m_paper->setCurrentIndex(std::max(0, m_paper->findData(static_cast<int>(layout.pageSize().id()))));
        m_orientation = new QComboBox(this);
        m_orientation->addItems({"Portrait", "Landscape"});
        m_orientation->setCurrentIndex(layout.orientation() == QPageLayout::Landscape ? 1 : 0);
        const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
        // Each margin box is parented to the dialog and limited to 0 to 100 mm. Because setValue
        // comes after setRange, a stored margin above 100 shows as 100.
        auto margin = [this](double v) {
            auto* s = new QDoubleSpinBox(this);
            s->setRange(0, 100);
            s->setSuffix(" mm");
            s->setValue(v);
            return s;
        };
        m_left = margin(margins.left());
        m_right = margin(margins.right());
        m_top = margin(margins.top());
        m_bottom = margin(margins.bottom());
        auto* paper = new QFormLayout;
        paper->addRow("Si&ze:", m_paper);
        paper->addRow("&Orientation:", m_orientation);
        paper->addRow("&Left:", m_left);
        paper->addRow("&Right:", m_right);
        paper->addRow("&Top:", m_top);
        paper->addRow("&Bottom:", m_bottom);

        auto* stack = new QGroupBox("Max Stack Images", this);
        auto* stackForm = new QFormLayout(stack);
        m_rows = new QSpinBox(stack);
        m_cols = new QSpinBox(stack);
        // Sharing kMaxStackLimit with setMaxStack means any value the dialog returns passes that
        // check.
        for (QSpinBox* s : {m_rows, m_cols}) s->setRange(1, SessionOptions::kMaxStackLimit);
        m_rows->setObjectName("rows");
        m_cols->setObjectName("cols");
        m_rows->setValue(rows);
        m_cols->setValue(cols);
        stackForm->addRow(" Row:", m_rows);
        stackForm->addRow(" Col:", m_cols);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layoutBox = new QVBoxLayout(this);
        layoutBox->addLayout(paper);
        layoutBox->addWidget(stack);
        layoutBox->addWidget(buttons);
    }
    // Builds a fresh layout from the controls. QMarginsF takes left, top, right, bottom, which is
    // a different order from the rows of the form. Millimetres match the unit the constructor read
    // the margins in.
    QPageLayout pageLayout() const {
        return QPageLayout(QPageSize(static_cast<QPageSize::PageSizeId>(m_paper->currentData().toInt())),
                           m_orientation->currentIndex() == 1 ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(m_left->value(), m_top->value(), m_right->value(), m_bottom->value()),
                           QPageLayout::Millimeter);
    }
    int rows() const { return m_rows->value(); }
    int cols() const { return m_cols->value(); }

private:
    QComboBox* m_paper;
    QComboBox* m_orientation;
    QDoubleSpinBox *m_left, *m_right, *m_top, *m_bottom;
    QSpinBox *m_rows, *m_cols;
};

// The std::string overload converts from UTF-8. The string_view overload passes the data and
// length explicitly, because the view need not end with a null character.
QString qs(const std::string& s) { return QString::fromStdString(s); }
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

/// Save and Save As of the active document.
class CApp::DocCommands final : public CommandTarget {
public:
    // m_doc is set by the frame's document-target callback in start just before this object is
    // consulted. It therefore always names the document the frame asked about last.
    explicit DocCommands(CApp& app) : m_app(app) {}
    CDoc* m_doc = nullptr;

    // Save and Save As are claimed for the document even when it cannot save. In that case nothing
    // happens, but the command does not fall through to other targets. Other ids return false so
    // the frame can try elsewhere.
    bool handleCommand(int id) override {
        if (!m_doc) return false;
        if (id == cmd::kFileSave) {
            if (m_doc->CanSave()) m_app.saveDocument(*m_doc);
            return true;
        }
        if (id == cmd::kFileSaveAs) {
            if (m_doc->CanSaveAs()) m_app.saveDocumentAs(*m_doc);
            return true;
        }
        return false;
    }
    // The enabled state follows CanSave and CanSaveAs. Ids other than these two are left to the
    // other command targets.
    bool updateCommand(int id, CommandState& state) override {
        if (!m_doc) return false;
        if (id == cmd::kFileSave) {
            state.enabled = m_doc->CanSave();
            return true;
        }
        if (id == cmd::kFileSaveAs) {
            state.enabled = m_doc->CanSaveAs();
            return true;
        }
        return false;
    }

private:
    CApp& m_app;
};

// Only keeps the store and makes the Save command target; no settings are read and no windows
// exist until start.
CApp::CApp(std::unique_ptr<QSettingsStore> store)
    : m_store(std::move(store)), m_docCommands(std::make_unique<DocCommands>(*this)) {}

const QPageLayout& CApp::pageLayout() const { return pageSetupLayout(); }

void CApp::setPageLayout(const QPageLayout& l) { setPageSetupLayout(l); }

// Windows are deleted first because their sub-windows refer to the documents deleted after them.
CApp::~CApp() {
    // Windows refer to documents: they go first.
    if (m_frame)
        for (DocSubWindow* f : m_frame->allFrames()) {
            // This is the same flag frameCloseRequested sets before closing a window itself. It
            // marks the close as coming from the application rather than from the user.
            f->m_closingByApp = true;
            // The unique pointer deletes the sub-window at the end of each pass of the loop.
            std::unique_ptr<QMdiSubWindow> owned(f);
        }
    // Holders go before what they hold.
    for (const auto& d : m_docs) d->SetWhenUnheld({});
    // Each round deletes the first document nobody holds. Deleting a holder lowers its parts'
    // holder counts, so they come free in later rounds. When every remaining document is held, the
    // front one is taken, so the loop always ends.
    while (!m_docs.empty()) {
        auto it = std::find_if(m_docs.begin(), m_docs.end(), [](const auto& d) { return d->Holders() == 0; });
        if (it == m_docs.end()) it = m_docs.begin();
        // The pointer is moved out and the slot erased before the document is destroyed, so while
        // its destructor runs it is no longer in m_docs.
        std::unique_ptr<CDoc> gone = std::move(*it);
        m_docs.erase(it);
    }
    // The questions' windows (the "Status" window) are children of the main frame: they go
    // before it, not twice.
    m_questions.reset();
    m_frame.reset();
    m_docs.clear();
}

// ---- start and exit ----------------------------------------------------------------------

void CApp::start(const QStringList& files, StartOptions options) {
    // The document types are fixed tables (docTemplates()); the settings come next.
    m_settings.Load(*m_store);
    // The automatic stretches take the loaded "Stretch" values before any document opens.
    setStretchOptions(m_settings.stretch()); // the automatic stretches follow the settings
    if (!m_settings.workingDir.empty() && QDir(qs(m_settings.workingDir)).exists())
        QDir::setCurrent(qs(m_settings.workingDir));
    // Mode 1 when "Extract" is on and 0 when it is off. fileOpen later keeps a non-zero mode for
    // as long as the setting stays on.
    m_extraction.mode = m_settings.openExtract ? 1 : 0;

    m_frame = std::make_unique<CMainFrame>();
    m_frame->registerCommands(kAppCommands, "&File");
    m_frame->registerCommands(kHelpCommands, "&Help");
    m_frame->setApplicationTarget(this);
    // A single DocCommands object serves every document: each call points it at the document being
    // asked about and returns the same target.
    m_frame->setDocumentTargets([this](CDoc& doc) -> CommandTarget* {
        m_docCommands->m_doc = &doc;
        return m_docCommands.get();
    });
    m_frame->onFilesDropped = [this](const QStringList& paths) {
        for (const QString& p : paths) openDocumentFile(p);
    };
    // The frame's close follows exit's result, so a Cancel in a save question keeps the main
    // window open.
    m_frame->onClose = [this] { return exit(); };
    m_frame->onFrameCloseRequest = [this](DocSubWindow& f) { frameCloseRequested(f); };
    // Lets other code hand a finished document to the application, which then shows it in a window
    // that is not minimised.
    m_frame->adoptDocument = [this](std::unique_ptr<CDoc> doc) { return adopt(std::move(doc), false); };
    // Questions set earlier through setQuestions are kept; only when none were set is the
    // dialog-based version made, as a child of the frame.
    if (!m_questions) m_questions = std::make_unique<DialogQuestions>(m_extraction, m_flatDefaults, m_frame.get());
    // Every document type plugs in with its windows, menus and commands before any file opens.
    for (const DocTypeInstall& row : docTypeInstalls()) row.install(*this);

    // Show states 2, 6 and 7 start the frame minimised, and no splash is shown then. State 3
    // maximises the frame; any other state shows it normally.
    const bool iconic = m_settings.showState == 2 || m_settings.showState == 6 || m_settings.showState == 7;
    if (options.splash && options.show && !iconic) showSplash();
    // Recent files and placement are applied before the frame is shown, so it first appears in its
    // stored place and with its full menu.
    loadRecentFiles();
    applyPlacement();
    if (options.show) {
        if (m_settings.showState == 3) m_frame->showMaximized();
        else if (iconic) m_frame->showMinimized();
        else m_frame->show();
    }
    // Files from the command line open after the frame is shown. They open one by one, without the
    // batch minimise setting openFiles uses.
    for (const QString& f : files) openDocumentFile(f);
    m_frame->updateCommands();
}

void CApp::showSplash() {
    // No pointer is kept; the splash closes and frees itself.
    auto* splash = new SplashWindow; // deletes itself when closed
    // Centres the splash on the primary screen. Without a screen it stays at its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        splash->move(screen->geometry().center() - splash->rect().center());
    splash->show();
}

// Only the stored normal rectangle is used; the record's show command is not read here, since
// showState decides how start shows the frame. An empty or inverted rectangle is ignored.
void CApp::applyPlacement() {
    if (!m_settings.place) return;
    const Rect& r = m_settings.place->normal;
    const QRect rect(r.left, r.top, r.width(), r.height());
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // Used only when the window would lie on a monitor.
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(rect)) {
            m_frame->setGeometry(rect);
            return;
        }
}

// Settings are written only after every document has closed. A false result leaves all windows and
// documents as they were.
bool CApp::exit() {
    if (!closeAll()) return false;
    writeSettings();
    return true;
}

void CApp::writeSettings() {
    // fileOpen changes the current directory, so the folder of the last Open becomes the stored
    // working directory.
    m_settings.workingDir = QDir::currentPath().toStdString();
    if (m_frame) {
        // normalGeometry keeps the restored size of a maximised frame. When it is invalid, the
        // current geometry is used instead.
        const QRect g = m_frame->normalGeometry().isValid() ? m_frame->normalGeometry() : m_frame->geometry();
        WindowPlacement place;
        // Stored as left, top, right, bottom: a frame at (100, 50) of size 800 by 600 gives {100,
        // 50, 900, 650}.
        place.normal = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        place.showCommand = m_frame->isMaximized() ? 3 : 1;
        m_settings.place = place;
        // Only 3 or 5 is ever written. A frame that is minimised at exit is stored as 5, so the
        // next start does not open minimised.
        m_settings.showState = m_frame->isMaximized() ? 3 : 5;
    }
    m_settings.Save(*m_store);
    // Slots past the current list are removed. For example, with two recent files, File3 and above
    // are deleted from the store.
    for (int i = 0; i < kRecentFileCount; ++i) {
        const std::string key = "File" + std::to_string(i + 1);
        if (i < m_recent.size()) m_store->setText(kRecentSection, key, m_recent[i].toStdString());
        else m_store->remove(kRecentSection, key);
    }
    m_store->sync();
}

// Missing or empty keys are skipped, so a gap in the stored numbering leaves no blank entry and
// the later files move up.
void CApp::loadRecentFiles() {
    m_recent.clear();
    for (int i = 0; i < kRecentFileCount; ++i)
        if (auto path = m_store->getText(kRecentSection, "File" + std::to_string(i + 1)); path && !path->empty())
            m_recent << qs(*path);
    m_frame->setRecentFiles(m_recent);
}

// Every path is kept absolute and appears only once. Opening b from [a, b, c] gives [b, a, c], and
// the list is cut to kRecentFileCount from the end.
void CApp::addRecentFile(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    m_recent.removeAll(full);
    m_recent.prepend(full);
    while (m_recent.size() > kRecentFileCount) m_recent.removeLast();
    if (m_frame) m_frame->setRecentFiles(m_recent);
}

void CApp::setQuestions(std::unique_ptr<OpenQuestions> questions) { m_questions = std::move(questions); }

// When a sink is set, the text goes there and no dialog is shown.
void CApp::message(const QString& text) {
    if (m_messageSink) m_messageSink(text);
    else QMessageBox::warning(m_frame.get(), "Tarnu", text);
}

// When a confirmation function is set, its answer is used. Otherwise a box asks, with OK as the
// default button.
bool CApp::confirm(const QString& question) {
    if (m_confirmation) return m_confirmation(question);
    return QMessageBox::question(m_frame.get(), "Tarnu", question, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

// ---- document types ----------------------------------------------------------------------

void CApp::registerDocType(DocTypeUi entry) {
    // A command table that several types share (the Chart menu) goes into the menus once.
    for (const CommandMenu& m : entry.menus) {
        // Tables are recognised by the address of their data, so types that share one static table
        // add its menu entries once. A table with the same contents at another address would be
        // added again.
        const CommandInfo* table = m.commands.data();
        if (std::find(m_registeredTables.begin(), m_registeredTables.end(), table) != m_registeredTables.end())
            continue;
        m_registeredTables.push_back(table);
        m_frame->registerCommands(m.commands, m.menu, m.afterId);
    }
    const auto it =
        std::find_if(m_docTypes.begin(), m_docTypes.end(), [&](const DocTypeUi& e) { return e.type == entry.type; });
    // Registering a type a second time replaces its earlier entry in place instead of adding a
    // second one.
    if (it != m_docTypes.end()) *it = std::move(entry);
    else m_docTypes.push_back(std::move(entry));
    // Menus may have gained commands, so their enabled states are refreshed at once.
    m_frame->updateCommands();
}

// Linear search that returns the first entry of the type. It returns null when the type never
// registered, and callers then treat it as unable to open or create.
const DocTypeUi* CApp::docType(DocType type) const {
    for (const DocTypeUi& e : m_docTypes)
        if (e.type == type) return &e;
    return nullptr;
}

// Gathers, across every registered type, the paste entries whose target is the given type, in
// registration order.
std::vector<const PasteInto*> CApp::pastesInto(DocType target) const {
    std::vector<const PasteInto*> out;
    for (const DocTypeUi& e : m_docTypes)
        for (const PasteInto& p : e.pastesInto)
            if (p.target == target) out.push_back(&p);
    return out;
}

// Hooks keep the order they were added in, and newDocument tries them in that order.
void CApp::addNewDocumentHook(DocType type, NewDocumentHook hook) {
    m_newDocumentHooks.emplace_back(type, std::move(hook));
}

// ---- windows -----------------------------------------------------------------------------

QWidget* CApp::window() { return m_frame.get(); }

// The main frame itself provides the status panes.
StatusPanes& CApp::statusPanes() { return *m_frame; }

void CApp::addFrame(CDoc& doc, QWidget* frame) { m_frame->addDocumentFrame(doc, frame); }

// Gives the inner widget of the active sub-window. It is null when there is no frame or no active
// window.
QWidget* CApp::activeFrame() const {
    DocSubWindow* sub = m_frame ? m_frame->activeFrame() : nullptr;
    return sub ? sub->widget() : nullptr;
}

std::vector<QWidget*> CApp::framesOf(const CDoc& doc) const {
    std::vector<QWidget*> out;
    for (DocSubWindow* sub : m_frame->framesOf(doc)) out.push_back(sub->widget());
    return out;
}

std::vector<QWidget*> CApp::framesByActivation() const {
    std::vector<QWidget*> out;
    // Walks Qt's activation-history list from its end and keeps only document sub-windows.
    const QList<QMdiSubWindow*> order = m_frame->mdiArea()->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (auto* sub = dynamic_cast<DocSubWindow*>(*it)) out.push_back(sub->widget());
    return out;
}

void CApp::updateCommands() {
    if (m_frame) m_frame->updateCommands();
}

// ---- documents ---------------------------------------------------------------------------

CDoc* CApp::adopt(std::unique_ptr<CDoc> doc, bool minimized, bool hidden) {
    // The raw pointer is taken before ownership moves into m_docs.
    CDoc* d = doc.get();
    m_docs.push_back(std::move(doc));
    // A part whose last holder lets go goes too, once no window shows it.
    d->SetWhenUnheld([this](CDoc&) { QTimer::singleShot(0, this, [this] { dropUnused(); }); });
    // Hidden documents are owned but get no window. Once unheld, the next dropUnused removes them.
    if (hidden) return d;
    const DocTypeUi* ui = docTypeOf(*d);
    QWidget* frame = ui && ui->makeFrame ? ui->makeFrame(*this, *d) : nullptr;
    // A plain widget stands in, so every shown document has a sub-window that closes like any
    // other.
    if (!frame) frame = new QWidget; // a type without windows of its own
    m_frame->addDocumentFrame(*d, frame, minimized);
    return d;
}

std::vector<CDoc*> CApp::openDocumentFile(const QString& path) {
    const QFileInfo info(path);
    const QString full = info.absoluteFilePath();
    // A missing path is also removed from the recent list, so a stale entry does not stay on the
    // menu.
    if (!info.exists() || !info.isFile()) {
        // A folder, pipe or device is there but is no file to read: say so rather than
        // claiming it is missing (a pipe would otherwise block the reader).
        message(QString("%1\n%2").arg(full, info.exists() ? "This is not a regular file and cannot be opened."
                                                          : "The file cannot be found."));
        m_recent.removeAll(full);
        if (m_frame) m_frame->setRecentFiles(m_recent);
        return {};
    }
    // Paths are compared as exact absolute strings. A file that is already open gets its window
    // shown instead of a second copy.
    for (const auto& doc : m_docs)
        if (qs(doc->GetPathName()) == full) {
            showDocument(*doc);
            return {doc.get()};
        }
    // The type is chosen from the path alone, before the file is read.
    const DocType type = templateForPath(full.toStdString());
    const DocTypeUi* ui = docType(type);
    if (!ui || !ui->open) {
        const QString name = qs(docTemplate(type).name);
        message(QString("%1\n%2 documents cannot be opened in this version of Tarnu.").arg(full, name));
        return {};
    }
    OpenedDocuments opened;
    // A cancelled open is silent. Any other failure shows the path followed by the reason.
    if (const Result r = ui->open(*this, full.toStdString(), opened); !r) {
        if (r.cancelled()) return {};
        // A damaged histogram or filter is not called an image file: the message names the
        // type the extension chose, then what is wrong.
        QString text = qs(r.text());
        // For a non-image type, a format error is reworded around the type's name in lower case. A
        // type named "Filter", for instance, gives "The file is not a valid filter file.",
        // followed by the detail when there is one.
        if (r.id() == Msg::BadFormat && type != DocType::Image) {
            const QString what = qs(docTemplate(type).name).toLower();
            text = QString("The file is not a valid %1 file.").arg(what);
            if (!r.detail().empty()) text += " " + qs(r.detail());
        }
        message(QString("%1\n%2").arg(full, text));
        return {};
    }
    // An open that succeeded without documents is silent and not added to the recent list.
    if (opened.docs.empty()) return {};
    addRecentFile(full);
    // A document applied at once to the active image ("&Apply") is not kept open.
    if (opened.docs.size() == 1 && ui->consumeOpened && ui->consumeOpened(*this, *opened.docs.front().doc)) return {};
    std::vector<CDoc*> docs;
    // Hidden documents are adopted but not returned, so openFiles never activates them.
    for (OpenedDocuments::Opened& o : opened.docs) {
        const bool hidden = o.hidden;
        CDoc* d = adopt(std::move(o.doc), o.minimized, hidden);
        if (!hidden) docs.push_back(d);
    }
    if (!opened.note.isEmpty()) m_frame->showMessage(opened.note);
    return docs;
}

void CApp::openFiles(const QStringList& paths) {
    // Holds the "Icon" setting only while this batch opens; it is false again afterwards.
    m_minimizeBatch = m_settings.openMinimize;
    std::vector<CDoc*> opened;
    for (const QString& p : paths)
        for (CDoc* d : openDocumentFile(p)) opened.push_back(d);
    m_minimizeBatch = false;
    // The last window of the whole Open is shown, so that what was opened is seen.
    if (opened.empty() || !m_frame) return;
    // Only the first window of the last document opened is restored and activated, because the
    // loop breaks after it.
    for (DocSubWindow* f : m_frame->framesOf(*opened.back())) {
        if (f->isMinimized()) f->showNormal();
        m_frame->mdiArea()->setActiveSubWindow(f);
        break;
    }
}

std::vector<DocType> CApp::newChoices() const {
    NewContext context;
    // The context is built from the active window, so the choices offered depend on what is in
    // front.
    if (DocSubWindow* f = m_frame ? m_frame->activeFrame() : nullptr) {
        // Charts are made from an image view that shows an image.
        if (f->document().GetDocType() == DocType::Image && !f->document().IsEmpty()) {
            context.active = ActiveWindow::ImageView;
            if (auto* child = dynamic_cast<ChildFrame*>(f->widget()))
                context.selection = selectionKindOfMode(child->selectionMode());
        } else if (f->document().GetDocType() == DocType::Set) {
            // A set's charts are made from its current view.
            context.active = ActiveWindow::Set;
            // The cast relies on every document of type Set being a CMultiImageDoc.
            context.setImageCount = static_cast<const CMultiImageDoc&>(f->document()).Count();
            if (auto* child = dynamic_cast<ChildFrame*>(f->widget()))
                context.selection = selectionKindOfMode(child->selectionMode());
        }
    }
    std::vector<DocType> choices;
    // Types without a create callback are dropped, so every choice returned can be made.
    for (DocType t : newDocumentChoices(context))
        if (const DocTypeUi* ui = docType(t); ui && ui->create) choices.push_back(t);
    return choices;
}

CDoc* CApp::newDocument(DocType type) {
    const DocTypeUi* ui = docType(type);
    if (!ui || !ui->create) return nullptr;
    // The first hook of this type that returns true ends creation, and whatever it put in made is
    // returned, possibly null. Hooks that return false let the next one, and finally create, run.
    for (const auto& [hookType, hook] : m_newDocumentHooks)
        if (CDoc* made = nullptr; hookType == type && hook(*this, made)) return made;
    std::unique_ptr<CDoc> doc = ui->create(*this);
    if (!doc) return nullptr;
    // One counter serves every type and grows with each document made. Untitled numbers are never
    // reused within a run, even after the document closes.
    doc->SetName(untitledName(type, ++m_untitled));
    return adopt(std::move(doc), false);
}

bool CApp::saveModified(CDoc& doc) {
    // An unchanged document passes without a question.
    if (!doc.IsModified()) return true;
    const auto answer =
        QMessageBox::question(m_frame.get(), "Tarnu", QString("Save changes to %1?").arg(qs(doc.DisplayName())),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Cancel stops the caller and No discards the changes. Yes saves, and a failed or cancelled
    // save also stops the caller.
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::No) return true;
    return saveDocument(doc);
}

// format is a position in the type's format list; 0 is used for a plain Save. A failure message
// names the path written to.
bool CApp::write(CDoc& doc, const DocTypeUi& ui, const QString& path, int format) {
    const Result r = ui.save(*this, doc, path.toStdString(), format);
    if (!r) message(QString("%1\n%2").arg(path, qs(r.text())));
    return r.ok();
}

bool CApp::saveDocument(CDoc& doc) {
    const DocTypeUi* ui = docTypeOf(doc);
    if (!ui || !ui->save) return false;
    const QString path = qs(doc.GetPathName());
    const QFileInfo info(path);
    // The check is made only when the file exists; a new path counts as writable.
    const bool readOnly = info.exists() && !info.permission(QFile::WriteOwner); // the read-only attribute
    // A file read as flat binary or TIFF would be replaced by a native file under its old name.
    const bool formatChanges = ui->saveNeedsNewName && ui->saveNeedsNewName(doc);
    // Save becomes Save As when the document has no path, the file is read-only for its owner, or
    // the type says its format would change.
    if (path.isEmpty() || readOnly || formatChanges) return saveDocumentAs(doc);
    if (!write(doc, *ui, path, 0)) return false;
    m_frame->updateCommands();
    return true;
}

bool CApp::saveDocumentAs(CDoc& doc) {
    const DocTypeUi* ui = docTypeOf(doc);
    if (!ui || !ui->save) return false;
    QString start = qs(doc.GetPathName());
    // Types with several formats use the file dialog with a type list. Any other type gets a plain
    // save dialog with its own filter and "All files".
    if (ui->saveFormat) {
        // A type of several formats lists them, starting on the one the document is in.
        const SaveTypeList types(ui->saveFormat(doc));
        // Without a path, the dialog starts on the display name in the current directory.
        if (start.isEmpty()) start = QDir::current().filePath(qs(doc.DisplayName()));
        CFileDlg dlg(types, start, m_frame.get());
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
        return saveDocumentTo(doc, dlg.selectedFiles().front(), dlg.typePosition());
    }
    const DocTemplateInfo& t = docTemplate(doc.GetDocType());
    // Here the default name also gets the type's extension, since the plain dialog has no type
    // list to add it.
    if (start.isEmpty()) start = QDir::current().filePath(qs(doc.DisplayName()) + qs(t.filterExt));
    const QString filter = QString("%1;;%2").arg(qs(t.filterName), qs(kAllFilesLabel));
    const QString path = QFileDialog::getSaveFileName(m_frame.get(), "Save As", start, filter);
    if (path.isEmpty()) return false;
    return saveDocumentTo(doc, path, 0);
}

bool CApp::saveDocumentTo(CDoc& doc, const QString& path, int position) {
    const DocTypeUi* ui = docTypeOf(doc);
    if (!ui || !ui->save) return false;
    // The dialog's type position becomes a format through the same list that was shown. Types
    // without formats always write format 0.
    const int format = ui->saveFormat ? SaveTypeList(ui->saveFormat(doc)).formatAt(position) : 0;
    if (!write(doc, *ui, path, format)) return false;
    // Clearing the name lets the saved path name the document.
    doc.SetName({}); // the saved file names the document from now on
    addRecentFile(path);
    m_frame->updateCommands();
    return true;
}

bool CApp::saveAll() {
    // Stops at the first Cancel or failed save; documents saved before that stay saved.
    for (const auto& doc : m_docs)
        if (doc->IsModified() && !saveModified(*doc)) return false;
    return true;
}

std::vector<CDoc*> CApp::openDocuments() const {
    std::vector<CDoc*> out;
    for (const auto& d : m_docs) out.push_back(d.get());
    return out;
}

void CApp::showDocument(CDoc& doc) {
    std::vector<DocSubWindow*> frames = m_frame->framesOf(doc);
    if (frames.empty()) {
        const DocTypeUi* ui = docTypeOf(doc);
        QWidget* frame = ui && ui->makeFrame ? ui->makeFrame(*this, doc) : nullptr;
        if (!frame) return;
        m_frame->addDocumentFrame(doc, frame, false);
        frames = m_frame->framesOf(doc);
    }
    for (DocSubWindow* f : frames) {
        if (f->isMinimized()) f->showNormal();
        m_frame->mdiArea()->setActiveSubWindow(f);
        break;
    }
}

// Collects parts that would be left without holders or windows once this document goes, together
// with their own such parts, each listed once.
std::vector<CDoc*> CApp::orphansOf(const CDoc& doc) const {
    std::vector<CDoc*> out;
    const std::vector<CDoc*> parts = doc.GetParts();
    for (CDoc* p : parts) {
        if (std::find(out.begin(), out.end(), p) != out.end()) continue;
        // A part the document lists twice counts as two holds. With Holders() 2 it goes along; if
        // another set also holds it, Holders() is 3 and it stays.
        const auto held = std::count(parts.begin(), parts.end(), p);
        if (p->Holders() <= held && m_frame->framesOf(*p).empty()) {
            out.push_back(p);
            for (CDoc* q : orphansOf(*p))
                if (std::find(out.begin(), out.end(), q) == out.end()) out.push_back(q);
        }
    }
    return out;
}

// A held document is neither asked about nor deleted: only its windows close, and it stays for its
// holders.
bool CApp::closeDocument(CDoc& doc, bool ask) {
    const bool held = doc.Holders() > 0;
    if (ask && !held && !saveModified(doc)) return false;
    // Parts that go with the document and were changed are offered for saving first.
    if (ask && !held)
        for (CDoc* part : orphansOf(doc))
            if (!saveModified(*part)) return false;
    for (DocSubWindow* f : m_frame->framesOf(doc)) {
        f->m_closingByApp = true;
        // The windows go before the document they show.
        std::unique_ptr<QMdiSubWindow> owned(f); // the windows go before the document they show
    }
    // A part of an open set stays for the set; it goes when the set lets go of it.
    if (!held) {
        std::unique_ptr<CDoc> gone;
        // The document is moved out and its empty slot erased before it is destroyed, so any
        // dropUnused that runs during destruction no longer finds it.
        for (auto& d : m_docs)
            if (d.get() == &doc) gone = std::move(d);
        std::erase_if(m_docs, [](const std::unique_ptr<CDoc>& d) { return !d; });
        gone.reset(); // its parts learn it let go of them
        // Removes parts that the deletion just freed, without waiting for the timers their
        // callbacks queued.
        dropUnused();
    }
    m_frame->updateCommands();
    return true;
}

// Does nothing without a frame, because it cannot tell which documents are shown.
void CApp::dropUnused() {
    if (!m_frame) return;
    bool dropped = true;
    while (dropped) {
        dropped = false;
        for (auto& d : m_docs)
            if (d && d->Holders() == 0 && m_frame->framesOf(*d).empty()) {
                std::unique_ptr<CDoc> gone = std::move(d);
                std::erase_if(m_docs, [](const std::unique_ptr<CDoc>& p) { return !p; });
                gone.reset();
                dropped = true;
                break;
            }
    }
    m_frame->updateCommands();
}

bool CApp::offerForSaving(const std::vector<CDoc*>& docs) {
    // Every changed document is asked about before any window closes, so that a Cancel (or
    // a Save As cancelled on the way) leaves every window as it was.
    for (CDoc* d : docs)
        if (d->IsModified() && !saveModified(*d)) return false;
    return true;
}

// Every changed document is offered for saving before anything closes. Unheld documents are closed
// first, so their parts come free for later rounds.
bool CApp::closeAll() {
    std::vector<CDoc*> all;
    for (const auto& d : m_docs) all.push_back(d.get());
    if (!offerForSaving(all)) return false;
    // Documents that others hold go after those holding them.
    while (!m_docs.empty()) {
        CDoc* next = nullptr;
        for (const auto& d : m_docs)
            if (d->Holders() == 0) {
                next = d.get();
                break;
            }
        // When every remaining document is held, the front one is closed anyway; for a held
        // document that only closes its windows.
        if (!next) next = m_docs.front().get();
        if (!closeDocument(*next, false)) return false;
        if (next->Holders() > 0 &&
            std::any_of(m_docs.begin(), m_docs.end(), [next](const auto& d) { return d.get() == next; }))
            return false; // held by nothing that could be closed: give up rather than loop
    }
    return true;
}

// Keeps every document of the active document's type, not only the active one. With an image in
// front, all images stay and documents of other types close.
bool CApp::closeAllExcept() {
    CDoc* active = m_frame->activeDocument();
    if (!active) return closeAll();
    const DocType keep = active->GetDocType();
    std::vector<CDoc*> others, asked;
    for (const auto& d : m_docs)
        if (d->GetDocType() != keep) others.push_back(d.get());
    // The documents that go, and the parts that only they hold, are asked about first.
    for (CDoc* d : others) {
        if (std::find(asked.begin(), asked.end(), d) == asked.end()) asked.push_back(d);
        // Parts are gathered only for unheld documents, since a held one is not deleted when it
        // closes.
        if (d->Holders() == 0)
            for (CDoc* part : orphansOf(*d))
                if (std::find(asked.begin(), asked.end(), part) == asked.end()) asked.push_back(part);
    }
    if (!offerForSaving(asked)) return false;
    // A document may already be gone, freed by an earlier close's dropUnused, so it is looked up
    // in m_docs before it is closed.
    for (CDoc* d : others)
        if (std::any_of(m_docs.begin(), m_docs.end(), [d](const auto& p) { return p.get() == d; }) &&
            !closeDocument(*d, false))
            return false;
    return true;
}

void CApp::frameCloseRequested(DocSubWindow& frame) {
    CDoc& doc = frame.document();
    // When another window still shows the document, or a set holds it, this window closes on the
    // next pass of the event loop without any question.
    if (m_frame->framesOf(doc).size() > 1 || doc.Holders() > 0) {
        // Another window still shows the document, or a set still holds it.
        frame.m_closingByApp = true;
        QTimer::singleShot(0, &frame, [&frame] { frame.close(); });
        return;
    }
    // A Cancel here returns without closing, so the window and its document stay.
    if (!saveModified(doc)) return;
    for (CDoc* part : orphansOf(doc))
        if (!saveModified(*part)) return;
    // The window is inside its own close event: it and the document go once that is over.
    QTimer::singleShot(0, this, [this, d = &doc] {
        // The document may have been closed in the meantime, so it is closed only if still
        // present.
        const bool present = std::any_of(m_docs.begin(), m_docs.end(), [d](const auto& p) { return p.get() == d; });
        if (present) closeDocument(*d, false);
    });
}

// ---- commands ----------------------------------------------------------------------------

bool CApp::handleCommand(int id) {
    switch (id) {
    case cmd::kFileNew: fileNew(); return true;
    case cmd::kFileOpen: fileOpen(); return true;
    case cmd::kSaveAll: saveAll(); return true;
    case cmd::kCloseAll: closeAll(); return true;
    case cmd::kCloseAllExcept: closeAllExcept(); return true;
    case cmd::kPageSetup: pageSetup(); return true;
    case cmd::kAbout: about(); return true;
    // Closing the frame runs onClose, which goes through exit and its save questions.
    case cmd::kAppExit: m_frame->close(); return true;
    default: break;
    }
    // Recent-file ids form a block of kRecentFileCount ids starting at kRecentFile1. An id past
    // the list's length is claimed but does nothing.
    if (id >= cmd::kRecentFile1 && id < cmd::kRecentFile1 + kRecentFileCount) {
        const int i = id - cmd::kRecentFile1;
        // Going through openFiles activates the reopened window and applies the minimise setting.
        if (i < m_recent.size()) openFiles({m_recent[i]});
        return true;
    }
    // Type targets are asked in registration order, and the first one to claim the id wins.
    for (const DocTypeUi& t : m_docTypes)
        if (t.commands && t.commands->handleCommand(id)) return true;
    return false;
}

bool CApp::updateCommand(int id, CommandState& state) {
    switch (id) {
    case cmd::kFileNew:
    case cmd::kFileOpen:
    case cmd::kPageSetup:
    case cmd::kAbout:
    // These commands are claimed without changing state.
    case cmd::kAppExit: return true;
    case cmd::kSaveAll:
        state.enabled = std::any_of(m_docs.begin(), m_docs.end(), [](const auto& d) { return d->IsModified(); });
        return true;
    case cmd::kCloseAll:
    case cmd::kCloseAllExcept: state.enabled = !m_docs.empty(); return true;
    default: break;
    }
    if (id >= cmd::kRecentFile1 && id < cmd::kRecentFile1 + kRecentFileCount) {
        // Only slots holding a recent file are enabled.
        state.enabled = id - cmd::kRecentFile1 < m_recent.size();
        return true;
    }
    for (const DocTypeUi& t : m_docTypes)
        if (t.commands && t.commands->updateCommand(id, state)) return true;
    return false;
}

void CApp::fileNew() {
    const std::vector<DocType> choices = newChoices();
    // With no choices nothing happens. With one choice it is made at once, without the dialog and
    // its stretch switch.
    if (choices.empty()) return;
    if (choices.size() == 1) {
        newDocument(choices.front());
        return;
    }
    NewDlg dlg(choices, m_settings.applyStretchToNew, m_frame.get());
    if (dlg.exec() != QDialog::Accepted) return;
    // The switch is kept in the settings, so it is stored at exit.
    m_settings.applyStretchToNew = dlg.applyStretch();
    newDocument(dlg.chosen());
}

void CApp::fileOpen() {
    CFileDlg dlg(m_settings, m_frame.get());
    if (dlg.exec() != QDialog::Accepted) return;
    // "&Extract": ask for an area; a stored "Use as Defaults" answer stays in force while it is on.
    if (!m_settings.openExtract) m_extraction.mode = 0;
    else if (m_extraction.mode == 0) m_extraction.mode = 1;
    // The dialog's folder becomes the current directory, which writeSettings later stores as the
    // working directory.
    QDir::setCurrent(dlg.directory().absolutePath());
    openFiles(dlg.selectedFiles());
}

void CApp::pageSetup() {
    // The dialog starts from the shared page layout and the session's stack limits.
    PageSetupDlg dlg(pageLayout(), m_settings.session.maxStackRows, m_settings.session.maxStackCols, m_frame.get());
    if (dlg.exec() != QDialog::Accepted) return;
    setPageLayout(dlg.pageLayout());
    (void)m_settings.session.setMaxStack(dlg.rows(), dlg.cols());
}

void CApp::about() {
    QMessageBox::about(m_frame.get(), "About ORMELA Tarnu",
                       "<b>ORMELA Tarnu</b> 0.1<br>A workbench for teaching and practising remote sensing:"
                       " satellite and aerial images, stretches, selections, filters, formulas and analyses.");
}

} // namespace tarnu
