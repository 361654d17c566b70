#pragma once
/// `CMainFrame`: the workbench's main window. It holds the MDI area with one child window per
/// document frame, the menus and toolbar built from command tables, and the status bar.
///
/// How other subsystems plug in:
/// - Commands: `registerCommands(kImageCommands, "&Image")` adds a table's actions to a menu
///   (created before "&Window" when new). Every action, whatever its menu, goes through one
///   dispatcher: the active child window's view (ChildFrame::activeViewTarget), then the
///   document's commands, then the frame widget when it is a CommandTarget, then the main frame,
///   then the application. An action no target handles is disabled by the update pass, which
///   runs before a menu shows, when the active window changes and after every command.
/// - Frames: the application makes the frame widget of each document through its type's entry
///   (platform/workbench.h) and `addDocumentFrame(doc, widget)` puts it into an MDI child
///   window (the widget may implement ChildFrame and CommandTarget); a second window on the
///   same document goes the same way; a new document (paste, extraction):
///   `adoptDocument(std::move(doc))`, which the application owns.
/// - Status bar: the main frame is the StatusPanes of views (panes 4 to 8).
#include "platform/command.h"

#include <QMainWindow>
#include <QMdiSubWindow>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

namespace tarnu {

class CDoc;

/// Ids of the framework's own commands handled by the main frame.
namespace cmd {
constexpr int kWindowArrange = 57649, kWindowCascade = 57650, kWindowTile = 57651;
constexpr int kViewToolbar = 59392, kViewStatusBar = 59393;
constexpr int kCopyStatus = 40064;
} // namespace cmd

/// The commands of the main frame itself.
inline constexpr CommandInfo kMainFrameCommands[] = {
    {cmd::kViewToolbar, "&Toolbar", "Show or hide the toolbar", true},
    {cmd::kViewStatusBar, "&Status Bar", "Show or hide the status bar", true},
};
inline constexpr CommandInfo kWindowCommands[] = {
    {cmd::kWindowCascade, "&Cascade", "Arrange windows so they overlap"},
    {cmd::kWindowTile, "&Tile", "Arrange windows as non-overlapping tiles"},
    {cmd::kWindowArrange, "&Arrange Icons", "Arrange icons at the bottom of the window"},
};

/// An MDI child window showing one document through a frame widget.
class DocSubWindow final : public QMdiSubWindow {
public:
    DocSubWindow(CDoc& doc, QWidget* frame);
    CDoc& document() const { return m_doc; }
    /// Asked when the user closes the window; the application decides (and may close it later).
    std::function<void(DocSubWindow&)> onCloseRequest;
    /// Set while the application closes the window itself.
    bool m_closingByApp = false;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CDoc& m_doc;
};

class CMainFrame final : public QMainWindow, public StatusPanes, public CommandTarget {
public:
    static constexpr int kPaneCount = 9;

    explicit CMainFrame(QWidget* parent = nullptr);

    // ---- commands --------------------------------------------------------------------
    /// Adds the actions of a command table to the menu of that name (created when new); rows
    /// with id 0 are separators. Texts carry "&" and an optional "\tShortcut". With afterId the
    /// actions go right after that command's action when the menu has it, else at the end. A
    /// name "Menu/Submenu" puts them into a submenu of that menu, made at that place when new.
    void registerCommands(std::span<const CommandInfo> commands, const char* menuName, int afterId = 0);
    /// The last link of the chain.
    void setApplicationTarget(CommandTarget* app) { m_appTarget = app; }
    /// The commands of a document (Save, Save As, ...), asked after the active view.
    void setDocumentTargets(std::function<CommandTarget*(CDoc&)> targets) { m_docTargets = std::move(targets); }
    /// Runs a command through the chain; false when nobody handles it.
    bool dispatch(int id);
    /// The state the update pass gives the command; disabled when nobody handles it.
    CommandState commandState(int id);
    /// The update pass over every action, and the captions of the child windows.
    void updateCommands();
    QAction* action(int id) const;
    /// A menu by its title, or a submenu by "Menu/Submenu"; null when there is none.
    QMenu* menu(const QString& name) const;

    // ---- child windows ---------------------------------------------------------------
    /// Puts a frame widget showing doc into a new child window and shows it.
    DocSubWindow* addDocumentFrame(CDoc& doc, QWidget* frame, bool minimized = false);
    std::vector<DocSubWindow*> framesOf(const CDoc& doc) const;
    std::vector<DocSubWindow*> allFrames() const;
    /// The current child window (also when the main window is not the active one).
    DocSubWindow* activeFrame() const;
    CDoc* activeDocument() const;
    QMdiArea* mdiArea() const { return m_mdi; }

    /// The recent files menu entries (ids 57616 on); empty entries are hidden.
    void setRecentFiles(const QStringList& paths);

    /// Takes a new document (a pasted or extracted image) into the application's document
    /// list and shows it in a window of its own; returns it (null when it cannot be shown).
    std::function<CDoc*(std::unique_ptr<CDoc>)> adoptDocument;
    /// Asked when the user closes a child window (set by the application, which prompts and
    /// closes the document with its last window); applies to every child window.
    std::function<void(DocSubWindow&)> onFrameCloseRequest;
    /// Asked when files are dropped on the window.
    std::function<void(const QStringList&)> onFilesDropped;
    /// Asked when the window is closed; false keeps it open.
    std::function<bool()> onClose;

    // ---- status bar (StatusPanes) --------------------------------------------------------
    void setupPane(int index, int widthChars, const QString& label) override;
    void setPaneText(int index, const QString& text) override;
    void showMessage(const QString& text) override;
    QString paneText(int index) const;
    /// Hides panes 4 to 8 (no view is active).
    void clearPanes();
    /// The label shown beside pane 4..8 (without "&").
    QString paneLabel(int index) const;
    /// Texts of panes 4 to 8 separated by tabs and ended by CR LF, as copied to the clipboard.
    QString readoutText() const;

    // ---- the main frame's own commands -------------------------------------------------
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* menuFor(const QString& name);
    std::vector<CommandTarget*> chain();
    void paneDoubleClicked(int index);

    QMdiArea* m_mdi;
    QToolBar* m_toolbar;
    std::array<QLabel*, kPaneCount> m_panes{};      // [0] unused: pane 0 is the message area
    std::array<QLabel*, kPaneCount> m_paneLabels{}; // labels of panes 4 to 8
    std::map<int, QAction*> m_actions;
    std::vector<QMenu*> m_menus;
    QAction* m_recentSeparator = nullptr;
    CommandTarget* m_appTarget = nullptr;
    std::function<CommandTarget*(CDoc&)> m_docTargets;
};

} // namespace tarnu
