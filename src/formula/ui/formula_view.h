#pragma once
/// `CFormulaView`: the editor of a formula document: rich text in "Verdana" 10 pt, coloured
/// as it is edited (comments green, numbers magenta, keywords blue), over the whole lines each
/// change touches. Copy and drag compile the selection (or the whole text) and offer its code
/// block under the "WinTarnu Formula" type together with the text and the text as rich text;
/// a failed compilation is reported and its offending character selected. Paste inserts text.
/// `CFormulaFrame` holds the view in the child window.
#include "platform/command.h"

#include <QTextEdit>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace tarnu {

class CFormulaDoc;

/// The MIME type of compiled formula blocks ("application/x-wintarnu-formula").
QString formulaMimeType();

/// A range of a text document as rich text (RTF): one font, the text's colours.
QByteArray rtfOfRange(const class QTextDocument& doc, int start, int end);

class CFormulaView final : public QTextEdit, public CommandTarget {
    Q_OBJECT
public:
    explicit CFormulaView(CFormulaDoc& doc, QWidget* parent = nullptr);

    CFormulaDoc& formulaDocument() const { return m_doc; }

    /// The view's text as the 8-bit text the compiler and the file take.
    std::string formulaText() const;
    /// Shows the document's text again and recolours all of it (after an open).
    void reload();
    /// Recolours the whole text; formatting of other text is left as it is.
    void recolourAll();

    /// Compiles the whole text with the document's title. On success the code block; on
    /// failure nothing, after showing the message (when report is set) and selecting the
    /// offending character.
    std::optional<std::vector<std::byte>> compiledCode(bool report = true);
    /// Whether the view holds any text other than white space.
    bool hasText() const;

    /// The copy data: the selection, or the whole text when nothing is selected, compiled; the
    /// code block only when it compiles, always the text and the rich text.
    QMimeData* makeCopyData(bool report = true);
    bool copyFormula();
    /// Inserts the text of data at the cursor; false when it holds none.
    bool pasteText(const QMimeData* data);

    void setMessageSink(std::function<void(const QString&)> sink) { m_sink = std::move(sink); }
    QString lastMessage() const { return m_message; }

    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    enum class EditKind { Typing, Paste, Whole, History };
    void contentsChange(int position, int removed, int added);
    void textEdited();
    /// Colours the blocks from the one holding `from` to the one holding `to`; with blacken
    /// everything there that is not coloured becomes black first.
    void colourLines(int from, int to, bool blacken);
    void selectOffending(int position);
    void report(const QString& text);

    CFormulaDoc& m_doc;
    EditKind m_nextEdit = EditKind::Typing;
    int m_changedFrom = -1, m_changedTo = -1;
    bool m_colouring = false;
    std::string m_shownText;
    QString m_message;
    std::function<void(const QString&)> m_sink;
};

/// The child window content of a formula document: its view.
class CFormulaFrame final : public QWidget, public ChildFrame {
public:
    explicit CFormulaFrame(CFormulaDoc& doc, QWidget* parent = nullptr);
    CFormulaView* view() const { return m_view; }
    CommandTarget* activeViewTarget() override;
    /// Room for a dozen lines of a formula.
    QSize sizeHint() const override { return {520, 300}; }

private:
    CFormulaView* m_view;
};

} // namespace tarnu
