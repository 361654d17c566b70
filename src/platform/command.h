#pragma once
/// Commands as the workbench routes them: every QAction carries a command id; triggering it
/// walks active view -> its document -> its frame -> the application, and the one update pass
/// walks the same chain to enable, check or rename each action.
#include <QString>

namespace tarnu {

/// One row of a subsystem's command table: id, menu text (with "&" and an optional
/// "\tShortcut"), status-bar prompt, and toolbar use. A row with id 0 is a menu separator.
struct CommandInfo {
    int id;
    const char* menuText;
    const char* prompt;
    bool checkable = false;
    bool toolbar = false; // also shown on the main toolbar
};

/// What the update pass learns about a command.
struct CommandState {
    bool enabled = false;
    bool checked = false;
    QString text; // empty: keep the menu text
};

/// Anything that takes part in command routing.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    /// Carries out the command; false when this target does not handle it.
    virtual bool handleCommand(int id) = 0;
    /// Fills the command's state; false when this target does not handle it.
    virtual bool updateCommand(int id, CommandState& state) = 0;
};

/// What a child frame of the main window tells the router about the view active inside it.
/// A frame widget that implements this (and CommandTarget for its own commands) gets commands
/// in the order active view -> document -> frame -> application; the main frame knows which
/// document each child window shows.
class ChildFrame {
public:
    virtual ~ChildFrame() = default;
    /// The active view's commands, or null when the frame has no view taking commands.
    virtual CommandTarget* activeViewTarget() = 0;
    /// Selection mode of the active view (0 none, 1 Block, 2 Box, 3 Line, 4 Point,
    /// 5 Polyline); decides what the New dialog offers. A selection without extent (only the
    /// cursor) counts as Point: it has neither area nor line.
    virtual int selectionMode() const { return 0; }
    /// The child window's caption when the frame has one of its own ("2 of 6 scene #02.tif"),
    /// else empty: the document's name.
    virtual QString caption() const { return {}; }
};

/// The main frame's status bar panes 4 to 8 that the active view sets up and fills.
class StatusPanes {
public:
    virtual ~StatusPanes() = default;
    /// Sets up pane index (4..8) with a width in characters (0 hides it) and its label, shown
    /// beside the pane and as its tool tip ("&" marks a mnemonic and is not shown).
    virtual void setupPane(int index, int widthChars, const QString& label) = 0;
    virtual void setPaneText(int index, const QString& text) = 0;
    /// The message pane (0), e.g. a command's prompt.
    virtual void showMessage(const QString& text) = 0;
};

} // namespace tarnu
