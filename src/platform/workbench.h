#pragma once
/// `Workbench`: what the application offers the user interfaces of the subsystems. Each
/// document type plugs in at start-up with one `DocTypeUi` entry: how New makes its documents,
/// how its files are read and written, the window that shows a document, the clipboard formats
/// it takes and its commands. The application then routes New, Open, Save, the making of
/// windows and commands by the document's type (`CDoc::GetDocType`) without knowing the
/// subsystem. The same interface gives the subsystems the windows, the settings and the ways
/// of talking to the user (messages, questions, progress), which tests replace.
#include "base/doc_type.h"
#include "base/result.h"
#include "platform/command.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QByteArray;
class QWidget;

namespace tarnu {

class CDoc;
class OpenQuestions;
class Progress;
class ProgressWindow;
struct Settings;
class Workbench;

/// A clipboard format as Paste Special lists it.
struct PasteFormat {
    QString mimeType;
    QString description; // "name\nwhat it is": "Tarnu Filter\na filter to apply to the image"
};

/// Data of one document type that the windows of another type take by paste and drop: a
/// filter block pasted onto an image frame filters its image. The target's windows try these
/// after their own formats, in the order of the document type table.
struct PasteInto {
    DocType target = DocType::Image;
    PasteFormat format;
    /// frame: the target's frame widget; view: the view the data were dropped on, null for the
    /// frame's active view. False when nothing was done.
    std::function<bool(QWidget& frame, QWidget* view, const QByteArray& bytes)> paste;
};

/// A command table and the menu its actions go into (after the command afterId when the menu
/// has it, else at the end).
struct CommandMenu {
    std::span<const CommandInfo> commands;
    const char* menu = nullptr;
    int afterId = 0;
};

/// What reading a file made: one document, or several (the bands of an image file), each
/// shown in its own window; the note goes to the status bar once they are shown.
struct OpenedDocuments {
    struct Opened {
        std::unique_ptr<CDoc> doc;
        bool minimized = false; // its window starts minimised ("Mi&nimize")
        bool hidden = false;    // no window: a part of another document opened with it (a set's bands)
    };
    std::vector<Opened> docs;
    QString note;
};

/// One document type's user interface. Every function receives the workbench and, where it
/// takes a document, one of this type (so a static_cast to the type's class is safe); an entry
/// holds no reference that could outlive the workbench. A function left empty means the type
/// does not do that: a type without `create` is not offered by New, one without `open` is
/// refused by Open ("... documents cannot be opened in this version").
struct DocTypeUi {
    DocType type = DocType::ScientificBrowser;

    // ---- New ----------------------------------------------------------------------------
    /// A new document as New makes it, unnamed (the workbench names it "Image01", ...); null
    /// when it cannot be made (after telling the user why, where there is a reason).
    std::function<std::unique_ptr<CDoc>(Workbench&)> create;

    // ---- Open ---------------------------------------------------------------------------
    /// Reads a file (by its full path) into new documents; a failure says why, a cancel is
    /// reported as Result::cancelled and not shown.
    std::function<Result(Workbench&, const std::string& path, OpenedDocuments& opened)> open;
    /// Asked after a successful open of one document: true when it was used up at once
    /// (applied to the active image) and is not kept open.
    std::function<bool(Workbench&, CDoc&)> consumeOpened;

    // ---- Save ---------------------------------------------------------------------------
    /// Writes the document to path. format: the file format code chosen in Save As, 0 for the
    /// document's own (Save, and every save of a type with one format).
    std::function<Result(Workbench&, CDoc&, const std::string& path, int format)> save;
    /// Types with several file formats (images): the format code the document is written in
    /// now, which chooses the Save As type list. Empty: one format, the type's own extension.
    std::function<int(const CDoc&)> saveFormat;
    /// True when Save must ask for a new name although the document has a writable file (an
    /// image read in a format that is not written).
    std::function<bool(const CDoc&)> saveNeedsNewName;

    // ---- windows ------------------------------------------------------------------------
    /// The frame widget shown for a document in a child window of the main frame. It may
    /// implement ChildFrame and CommandTarget to take part in command routing.
    std::function<QWidget*(Workbench&, CDoc&)> makeFrame;

    // ---- clipboard ----------------------------------------------------------------------
    /// The formats this type's windows take by Paste, in the order they are tried (the
    /// windows themselves do the pasting).
    std::vector<PasteFormat> pasteFormats;
    /// This type's data as other types' windows take them.
    std::vector<PasteInto> pastesInto;

    // ---- commands -----------------------------------------------------------------------
    /// Command tables added to the menus when the type is registered.
    std::vector<CommandMenu> menus;
    /// Commands of the type handled at the application's level (asked after the
    /// application's own), such as its options dialog; may be null.
    std::unique_ptr<CommandTarget> commands;
};

class Workbench {
public:
    virtual ~Workbench() = default;

    // ---- document types -------------------------------------------------------------------
    /// Adds the entry of a type (replacing an earlier one), its menus and its commands.
    virtual void registerDocType(DocTypeUi entry) = 0;
    /// The entry of a type, or null.
    virtual const DocTypeUi* docType(DocType type) const = 0;
    /// What other types give the windows of target by paste and drop, in table order.
    virtual std::vector<const PasteInto*> pastesInto(DocType target) const = 0;
    /// Asked by New before the type's own `create`: a hook that makes the document itself (a
    /// formula view that is active makes the new image with its formula) returns true and sets
    /// what it made, which may be nothing (refused or cancelled).
    using NewDocumentHook = std::function<bool(Workbench&, CDoc*& made)>;
    virtual void addNewDocumentHook(DocType type, NewDocumentHook hook) = 0;

    // ---- documents --------------------------------------------------------------------------
    /// A new document of a type as the New command makes it, in a window of its own.
    virtual CDoc* newDocument(DocType type) = 0;
    /// Takes a new document (a pasted image, a filter result) into the document list and shows
    /// it in a window of its own; returns it, null when it cannot be shown.
    virtual CDoc* adoptDocument(std::unique_ptr<CDoc> doc) = 0;
    /// Takes a document into the list without a window: a part of another (a member of a set
    /// read from a file). It stays while a document holds it (CDoc::Holders) or a window shows
    /// it, and goes once neither does.
    virtual CDoc* adoptHidden(std::unique_ptr<CDoc> doc) = 0;
    /// Every open document, with or without a window, in the order they were opened.
    virtual std::vector<CDoc*> openDocuments() const = 0;
    /// Shows a document in a window of its own when none shows it yet, and brings it forward.
    virtual void showDocument(CDoc& doc) = 0;
    /// Save As with the file dialog; false when cancelled or failed (the user was told why).
    virtual bool saveDocumentAs(CDoc& doc) = 0;

    // ---- windows --------------------------------------------------------------------------
    /// The main window: the parent of dialogs.
    virtual QWidget* window() = 0;
    /// The status bar panes the active view fills.
    virtual StatusPanes& statusPanes() = 0;
    /// Shows another frame widget on an open document in a child window of its own.
    virtual void addFrame(CDoc& doc, QWidget* frame) = 0;
    /// The frame widget of the active child window, or null.
    virtual QWidget* activeFrame() const = 0;
    /// The frame widgets showing a document.
    virtual std::vector<QWidget*> framesOf(const CDoc& doc) const = 0;
    /// Every frame widget, the most recently active first.
    virtual std::vector<QWidget*> framesByActivation() const = 0;
    /// The update pass over every command, and the captions of the child windows.
    virtual void updateCommands() = 0;

    // ---- the user -----------------------------------------------------------------------------
    virtual Settings& settings() = 0;
    /// Tells the user something (a failure and its reason).
    virtual void message(const QString& text) = 0;
    /// Asks a question answered with OK or Cancel; true for OK.
    virtual bool confirm(const QString& question) = 0;
    /// The questions readers ask while opening (extraction, flat layout, redisplay, progress).
    virtual OpenQuestions& openQuestions() = 0;
    /// Where long operations (filter and formula runs) report progress when the workbench was
    /// given a progress of its own; null: each run shows a "Status" window (OperationProgress).
    virtual Progress* operationProgress() = 0;
    /// Whether the windows of the files being opened start minimised ("Mi&nimize" is on for the
    /// files of the current Open command).
    virtual bool minimizeOpened() const = 0;
};

/// The progress display of one long operation: the workbench's own progress when it has one,
/// else a "Status" window over the main window that lasts as long as this object.
class OperationProgress {
public:
    explicit OperationProgress(Workbench& workbench);
    ~OperationProgress();
    OperationProgress(const OperationProgress&) = delete;
    OperationProgress& operator=(const OperationProgress&) = delete;

    Progress* get() const { return m_progress; }

private:
    std::unique_ptr<ProgressWindow> m_window;
    Progress* m_progress = nullptr;
};

} // namespace tarnu
