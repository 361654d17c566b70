#pragma once
/// `CApp`: the workbench application. It starts the program (settings, main frame, splash,
/// recent files, dropped and command-line files), owns every open document, routes files to
/// their document type, and handles the application's commands: New, Open, Save All,
/// Close All, Close All Except, the recent files, Page Setup and the about box. It also
/// carries out the document commands Save and Save As, and writes the settings at exit.
#include "app/doc.h"
#include "app/doc_templates.h"
#include "app/settings.h"
#include "app/ui/doc_type_ui.h"
#include "image/image_file.h"
#include "platform/command.h"

#include <QObject>
#include <QPageLayout>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tarnu {

class CImageDoc;
class CMainFrame;
class DocSubWindow;
class QSettingsStore;

/// Command ids of the application.
namespace cmd {
constexpr int kFileNew = 57600, kFileOpen = 57601, kFileSave = 57603, kFileSaveAs = 57604;
constexpr int kPageSetup = 57605, kRecentFile1 = 57616, kAbout = 57664, kAppExit = 57665;
constexpr int kSaveAll = 40038, kCloseAll = 40039, kCloseAllExcept = 40040;
constexpr int kStretchOptions = 32780; // the Stretch menu's "&Options..."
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

class CApp final : public QObject, public CommandTarget {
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
    /// Start-up: settings, main frame, splash, recent files, drops; shows the main window and
    /// opens the files named on the command line.
    void start(const QStringList& files, StartOptions options);
    /// Exit: offers every modified document for saving (false when the user cancels), closes
    /// them and writes the settings.
    bool exit();
    /// Writes the settings, the recent files, the working directory and the window placement.
    void writeSettings();

    Settings& settings() { return m_settings; }
    CMainFrame& mainFrame() { return *m_frame; }
    const std::vector<std::unique_ptr<CDoc>>& documents() const { return m_docs; }
    ExtractionDefaults& extractionDefaults() { return m_extraction; }
    const QStringList& recentFiles() const { return m_recent; }
    /// Paper, orientation and margins chosen in Page Setup, for printing.
    const QPageLayout& pageLayout() const { return m_pageLayout; }
    void setPageLayout(const QPageLayout& l) { m_pageLayout = l; }

    // ---- documents -----------------------------------------------------------------------
    /// Opens a file as the Open command does: the document type by extension, the image reader
    /// by content; each image read gets a window. Returns the documents (empty on failure or
    /// cancel, after telling the user why). A file already open brings its window forward.
    std::vector<CDoc*> openDocumentFile(const QString& path);
    /// Opens the files of one Open command; with "Mi&nimize" the image windows start
    /// minimised except the last one, so that what was opened is seen.
    void openFiles(const QStringList& paths);
    /// A new document of a type that can be created: an empty image, or a histogram or
    /// transect of the active image view.
    CDoc* newDocument(DocType type);
    /// The types the New command can create in the current context, in the dialog's order.
    std::vector<DocType> newChoices() const;
    /// The document types this build can open and create.
    static bool typeBuilt(DocType type) {
        return type == DocType::Image || type == DocType::Histogram || type == DocType::Transect ||
               docTypeUi(type) != nullptr;
    }
    static DocType typeOf(const CDoc& doc);

    /// Offers a modified document for saving: "Save changes to %1?" with Yes, No and Cancel.
    /// False when the document must stay open (Cancel, or a save that failed).
    bool saveModified(CDoc& doc);
    /// Save: to the document's path in its format; runs Save As when there is no path, the
    /// file is read-only, or the document was read from a format that is not written (flat
    /// binary, TIFF), so the original is never overwritten with a different format.
    bool saveDocument(CDoc& doc);
    /// Save As with the file dialog.
    bool saveDocumentAs(CDoc& doc);
    /// Saves to path as the type at `position` of the document's save-type list.
    bool saveDocumentTo(CDoc& doc, const QString& path, int position);
    bool saveAll();
    /// Closes every document (false when the user cancels one).
    bool closeAll();
    /// Closes every document except those of the active document's type.
    bool closeAllExcept();
    /// Closes a document and its windows, offering it for saving first when ask is set.
    bool closeDocument(CDoc& doc, bool ask = true);

    /// Where the application's messages go; by default a message box over the main window.
    void setMessageSink(std::function<void(const QString&)> sink) { m_messageSink = std::move(sink); }
    void message(const QString& text);
    /// The questions readers ask; by default the dialogs.
    void setQuestions(std::unique_ptr<OpenQuestions> questions);

    // ---- commands (CommandTarget) --------------------------------------------------------
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;
    /// Commands of a subsystem handled at the application's level (asked after the
    /// application's own); the application owns the target.
    void addCommandTarget(std::unique_ptr<CommandTarget> target) { m_extraTargets.push_back(std::move(target)); }
    /// Asked by New before it makes an empty image: a hook that makes the new image itself (a
    /// formula view that is active applies its formula) returns true and sets what it made,
    /// which may be nothing (refused or cancelled); no empty image is made then.
    using NewImageHook = std::function<bool(CApp&, CDoc*& made)>;
    void addNewImageHook(NewImageHook hook) { m_newImageHooks.push_back(std::move(hook)); }

    void fileNew();
    void fileOpen();
    void pageSetup();
    void about();

private:
    class DocCommands;
    void loadRecentFiles();
    void addRecentFile(const QString& path);
    void frameCloseRequested(DocSubWindow& frame);
    CDoc* adopt(std::unique_ptr<CDoc> doc, bool minimized);
    /// A histogram of the active view's area selection (the whole image without one) or a
    /// transect along its line, in a window of its own.
    CDoc* newChart(DocType type);
    std::vector<CDoc*> openChart(DocType type, const QString& path);
    std::vector<CDoc*> openImages(const QString& path, std::vector<std::unique_ptr<CImageDoc>>& docs);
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
    std::vector<std::unique_ptr<CommandTarget>> m_extraTargets;
    std::vector<NewImageHook> m_newImageHooks;
    QStringList m_recent;
    QPageLayout m_pageLayout;
    std::function<void(const QString&)> m_messageSink;
    int m_untitled = 0;
    bool m_minimizeBatch = false; // inside openFiles with "Mi&nimize"
};

} // namespace tarnu
