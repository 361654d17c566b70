#pragma once
/// `CApp`: the workbench application. It starts the program (settings, main frame, splash,
/// the document types, recent files, dropped and command-line files), owns every open
/// document, routes New, Open, Save and the making of windows to the entry of the document's
/// type, and handles the application's commands: New, Open, Save All, Close All, Close All
/// Except, the recent files, Page Setup and the about box. It also carries out the document
/// commands Save and Save As, and writes the settings at exit. It is the `Workbench` the
/// subsystems' user interfaces plug into.
#include "app/doc_templates.h"
#include "app/settings.h"
#include "base/doc.h"
#include "image/image_file.h"
#include "platform/command.h"
#include "platform/workbench.h"

#include <QObject>
#include <QPageLayout>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tarnu {

class CMainFrame;
class DocSubWindow;
class QSettingsStore;

/// Command ids of the application.
namespace cmd {
constexpr int kFileNew = 57600, kFileOpen = 57601, kFileSave = 57603, kFileSaveAs = 57604;
constexpr int kPageSetup = 57605, kRecentFile1 = 57616, kAbout = 57664, kAppExit = 57665;
constexpr int kSaveAll = 40038, kCloseAll = 40039, kCloseAllExcept = 40040;
constexpr int kStretchOptions = 32780; // the Stretch menu's "&Options...", handled with the image type
} // namespace cmd

inline constexpr CommandInfo kAppCommands[] = {
    {cmd::kFileNew, "&New...\tCtrl+N", "Create a new document", false, true},
    {cmd::kFileOpen, "&Open...\tCtrl+O", "Open an existing document", false, true},
    {cmd::kFileSave, "&Save\tCtrl+S", "Save the active document", false, true},
    {cmd::kFileSaveAs, "Save &As...", "Save the active document with a new name"},
    {cmd::kSaveAll, "Sav&e All", "Save all modified documents"},
    {cmd::kCloseAll, "Clos&e All", "Close all documents"},
    {cmd::kCloseAllExcept, "Close All &Except", "Close all documents except those of the active document's type"},
    {0, nullptr, nullptr},
    {cmd::kPageSetup, "Page Set&up...", "Change the printing options"},
    {0, nullptr, nullptr},
    {cmd::kRecentFile1 + 0, "Recent File", "Open this document"},
    {cmd::kRecentFile1 + 1, "Recent File", "Open this document"},
    {cmd::kRecentFile1 + 2, "Recent File", "Open this document"},
    {cmd::kRecentFile1 + 3, "Recent File", "Open this document"},
    {cmd::kRecentFile1 + 4, "Recent File", "Open this document"},
    {cmd::kRecentFile1 + 5, "Recent File", "Open this document"},
    {0, nullptr, nullptr},
    {cmd::kAppExit, "E&xit", "Quit the application; prompts to save documents"},
};
inline constexpr CommandInfo kHelpCommands[] = {
    {cmd::kAbout, "&About ORMELA Tarnu...", "Display program information, version number and copyright", false, true},
};

class CApp final : public QObject, public CommandTarget, public Workbench {
public:
    static constexpr int kRecentFileCount = 6;
    static constexpr int kSplashMs = 2500;

    /// store: where the settings live (the user's QSettings in the program, a file in tests).
    explicit CApp(std::unique_ptr<QSettingsStore> store);
    ~CApp() override;

    struct StartOptions {
        bool splash = true;
        bool show = true;
    };
    /// Start-up: settings, main frame, splash, the document types (docTypeInstalls()), recent
    /// files, drops; shows the main window and opens the files named on the command line.
    void start(const QStringList& files, StartOptions options);
    /// Exit: offers every modified document for saving (false when the user cancels), closes
    /// them and writes the settings.
    bool exit();
    /// Writes the settings, the recent files, the working directory and the window placement.
    void writeSettings();

    Settings& settings() override { return m_settings; }
    CMainFrame& mainFrame() { return *m_frame; }
    const std::vector<std::unique_ptr<CDoc>>& documents() const { return m_docs; }
    ExtractionDefaults& extractionDefaults() { return m_extraction; }
    const QStringList& recentFiles() const { return m_recent; }
    /// Paper, orientation and margins chosen in Page Setup, which every print and preview of
    /// images and charts uses (platform/page_setup.h).
    const QPageLayout& pageLayout() const;
    void setPageLayout(const QPageLayout& l);

    // ---- documents -----------------------------------------------------------------------
    /// Opens a file as the Open command does: the document type by extension, the image reader
    /// by content; each image read gets a window. Returns the documents (empty on failure or
    /// cancel, after telling the user why). A file already open brings its window forward.
    std::vector<CDoc*> openDocumentFile(const QString& path);
    /// Opens the files of one Open command; with "Mi&nimize" the image windows of all of
    /// them start minimised except the very last, so that what was opened is seen.
    void openFiles(const QStringList& paths);
    /// A new document of a type that New offers (its entry can create it): an empty image, a
    /// histogram or transect of the active image view, a filter or formula; null when none
    /// was made.
    CDoc* newDocument(DocType type) override;
    /// The types the New command can create in the current context, in the dialog's order.
    std::vector<DocType> newChoices() const;
    CDoc* adoptDocument(std::unique_ptr<CDoc> doc) override { return adopt(std::move(doc), false); }
    CDoc* adoptHidden(std::unique_ptr<CDoc> doc) override { return adopt(std::move(doc), false, true); }
    std::vector<CDoc*> openDocuments() const override;
    void showDocument(CDoc& doc) override;

    /// Offers a modified document for saving: "Save changes to %1?" with Yes, No and Cancel.
    /// False when the document must stay open (Cancel, or a save that failed).
    bool saveModified(CDoc& doc);
    /// Save: to the document's path in its format (its name and the recent files stay as they
    /// are); runs Save As when there is no path, the file is read-only, or the type's entry
    /// says the document needs a new name (an image read from a format that is not written:
    /// flat binary, TIFF), so the original is never overwritten with a different format.
    bool saveDocument(CDoc& doc);
    /// Save As with the file dialog.
    bool saveDocumentAs(CDoc& doc) override;
    /// Saves to path as the type at `position` of the document's save-type list (types of one
    /// format have one type). The file names the document from then on and goes to the top of
    /// the recent files.
    bool saveDocumentTo(CDoc& doc, const QString& path, int position);
    bool saveAll();
    /// Closes every document. Every modified one is offered for saving before anything closes:
    /// false, with every window left as it was, when the user cancels.
    bool closeAll();
    /// Closes every document except those of the active document's type.
    bool closeAllExcept();
    /// Closes a document and its windows, offering it for saving first when ask is set. A
    /// document another holds (a member of an open set) only loses its windows. The parts that
    /// only this document held and no window shows go with it, each changed one offered for
    /// saving first.
    bool closeDocument(CDoc& doc, bool ask = true);
    /// Destroys the documents that neither a window shows nor another document holds.
    void dropUnused();

    // ---- talking to the user (tests replace these) -------------------------------------
    /// Where the application's messages go; by default a message box over the main window.
    void setMessageSink(std::function<void(const QString&)> sink) { m_messageSink = std::move(sink); }
    void message(const QString& text) override;
    /// The questions readers ask; by default the dialogs.
    void setQuestions(std::unique_ptr<OpenQuestions> questions);
    /// How OK/Cancel questions are answered; by default a message box.
    void setConfirmation(std::function<bool(const QString&)> answer) { m_confirmation = std::move(answer); }
    bool confirm(const QString& question) override;
    /// Where filter and formula runs report progress; null (the default): a "Status" window.
    void setOperationProgress(Progress* progress) { m_operationProgress = progress; }

    // ---- Workbench ---------------------------------------------------------------------
    void registerDocType(DocTypeUi entry) override;
    const DocTypeUi* docType(DocType type) const override;
    std::vector<const PasteInto*> pastesInto(DocType target) const override;
    void addNewDocumentHook(DocType type, NewDocumentHook hook) override;
    QWidget* window() override;
    StatusPanes& statusPanes() override;
    void addFrame(CDoc& doc, QWidget* frame) override;
    QWidget* activeFrame() const override;
    std::vector<QWidget*> framesOf(const CDoc& doc) const override;
    std::vector<QWidget*> framesByActivation() const override;
    void updateCommands() override;
    OpenQuestions& openQuestions() override { return *m_questions; }
    Progress* operationProgress() override { return m_operationProgress; }
    bool minimizeOpened() const override { return m_minimizeBatch; }

    // ---- commands (CommandTarget) --------------------------------------------------------
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

    void fileNew();
    void fileOpen();
    void pageSetup();
    void about();

private:
    class DocCommands;
    void loadRecentFiles();
    void addRecentFile(const QString& path);
    void frameCloseRequested(DocSubWindow& frame);
    CDoc* adopt(std::unique_ptr<CDoc> doc, bool minimized, bool hidden = false);
    /// Parts that go when doc goes: held by nothing else and shown by no window.
    std::vector<CDoc*> orphansOf(const CDoc& doc) const;
    /// The entry of a document's type, or null.
    const DocTypeUi* docTypeOf(const CDoc& doc) const { return docType(doc.GetDocType()); }
    /// Writes a document with its type's save; a failure is told to the user.
    bool write(CDoc& doc, const DocTypeUi& ui, const QString& path, int format);
    /// Offers each modified document of docs for saving; false at the first Cancel.
    bool offerForSaving(const std::vector<CDoc*>& docs);
    void applyPlacement();
    void showSplash();

    std::unique_ptr<QSettingsStore> m_store;
    Settings m_settings;
    ExtractionDefaults m_extraction;
    FlatLayout m_flatDefaults;
    std::unique_ptr<OpenQuestions> m_questions;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<DocCommands> m_docCommands;
    std::vector<std::unique_ptr<CDoc>> m_docs;
    /// The document types' entries in the order they were registered; their command targets
    /// are asked after the application's own commands.
    std::vector<DocTypeUi> m_docTypes;
    std::vector<std::pair<DocType, NewDocumentHook>> m_newDocumentHooks;
    std::vector<const CommandInfo*> m_registeredTables; // command tables already in the menus
    QStringList m_recent;
    std::function<void(const QString&)> m_messageSink;
    std::function<bool(const QString&)> m_confirmation;
    Progress* m_operationProgress = nullptr;
    int m_untitled = 0;
    bool m_minimizeBatch = false; // inside openFiles with "Mi&nimize"
};

} // namespace tarnu
