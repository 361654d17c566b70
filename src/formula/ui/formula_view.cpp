/*
 * The formula editor and the frame that holds it. The view mirrors the document's text: reload
 * fills it from the document, and each edit flows through contentsChange, which widens a pending
 * changed range, and then textEdited, which colours the lines of that range with
 * formulaSyntaxSpans and passes changed text back to the document. m_nextEdit, set just around
 * loading, pasting, undo and redo, tells textEdited how to colour, while m_colouring keeps the
 * colouring's own format changes out of that path. Copy, cut and drag compile the chosen text
 * through the document and offer its code, plain text, HTML and RTF; a compile error selects the
 * offending character.
 */
#include "formula/ui/formula_view.h"

#include "base/result.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_view.h" // view_mime.h needs the complete view
#include "display/ui/view_mime.h"
#include "formula/formula_doc.h"
#include "formula/formula_syntax.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace tarnu {
namespace {

// Splits 0xRRGGBB into channels: 0xFF00FF gives red 255, green 0, blue 255.
QColor colourOf(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

/// Text of the editor as 8-bit text: one byte per character, so that offsets into it are
/// positions in the editor. Paragraph breaks become line feeds.
std::string eightBit(QString text) {
    // Breaks may come as U+2029 or U+2028; turning them into '\n' and keeping one byte per
    // character by toLatin1 keeps offsets equal to editor positions.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    const QByteArray b = text.toLatin1();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QByteArray bytesOf(const std::vector<std::byte>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

void appendRtfText(QByteArray& out, const QString& text) {
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == QChar::ParagraphSeparator || u == QChar::LineSeparator || u == '\n') {
            out += "\\par\n";
        } else if (u >= 0x20 && u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0x80 && u <= 0xFF) {
            out += QByteArray("\\'") + QByteArray::number(u, 16).rightJustified(2, '0');
        } else if (u > 0xFF) {
            out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + "?";
        }
    }
}

} // namespace

QString formulaMimeType() { return mimeTypeFor(CFormulaDoc::kClipboardFormat); }

QByteArray rtfOfRange(const QTextDocument& doc, int start, int end) {
    // Runs of one colour, in order; the colour table lists each colour once.
    std::vector<std::pair<QRgb, QString>> runs;
    std::map<QRgb, int> colours;
    // Fragments are clipped to start..end, so a selection inside one coloured word copies only its
    // part; a fragment at 10..20 with start 15 gives its text from offset 5.
    for (QTextBlock block = doc.findBlock(start); block.isValid() && block.position() <= end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int from = std::max(start, f.position()), to = std::min(end, f.position() + f.length());
            if (from >= to) continue;
            const QRgb rgb = f.charFormat().foreground().color().rgb();
            colours.emplace(rgb, 0);
            runs.emplace_back(rgb, f.text().mid(from - f.position(), to - from));
        }
        // A block's last position is its paragraph break, which no fragment holds. It is added as
        // its own run when inside the range, coloured like the run before it, or black when there
        // is none; in that case, if black is not in the table, it gets index 0 below.
        const int breakAt = block.position() + block.length() - 1;
        if (block.next().isValid() && breakAt >= start && breakAt < end)
            runs.emplace_back(runs.empty() ? qRgb(0, 0, 0) : runs.back().first, QStringLiteral("\n"));
    }
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Verdana;}}{\\colortbl ;";
    int index = 1;
    // std::map keeps the colours sorted by RGB value, so table indices follow that order, starting
    // at 1 because the table's leading ';' is entry 0, the default colour.
    for (auto& [rgb, i] : colours) {
        i = index++;
        out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) + "\\blue" +
               QByteArray::number(qBlue(rgb)) + ";";
    }
    // \fs counts half points, so 20 is the editor's 10 pt.
    out += "}\n\\f0\\fs20 ";
    for (const auto& [rgb, text] : runs) {
        const auto c = colours.find(rgb);
        out += "\\cf" + QByteArray::number(c == colours.end() ? 0 : c->second) + " ";
        appendRtfText(out, text);
    }
    out += "}";
    return out;
}

// ---- the view ----------------------------------------------------------------------------------

CFormulaView::CFormulaView(CFormulaDoc& doc, QWidget* parent) : QTextEdit(parent), m_doc(doc) {
    // Plain text only, so colours come solely from colourLines.
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    const QFont verdana(QStringLiteral("Verdana"), 10);
    document()->setDefaultFont(verdana);
    setFont(verdana);
    // contentsChange comes for each change of an edit and textChanged after it, so ranges are
    // gathered in one and acted on in the other.
    connect(document(), &QTextDocument::contentsChange, this, &CFormulaView::contentsChange);
    connect(this, &QTextEdit::textChanged, this, &CFormulaView::textEdited);
    reload();
}

std::string CFormulaView::formulaText() const { return eightBit(toPlainText()); }

bool CFormulaView::hasText() const { return !toPlainText().trimmed().isEmpty(); }

void CFormulaView::reload() {
    // A text just read has nothing to undo, not even its colours.
    document()->setUndoRedoEnabled(false);
    // Whole makes textEdited recolour everything and keeps the text from being written back to the
    // document it came from.
    m_nextEdit = EditKind::Whole;
    setPlainText(QString::fromLatin1(m_doc.GetText().data(), static_cast<qsizetype>(m_doc.GetText().size())));
    m_nextEdit = EditKind::Typing;
    document()->setUndoRedoEnabled(true);
    m_shownText = formulaText();
}

void CFormulaView::contentsChange(int position, int removed, int added) {
    if (m_colouring) return;
    // Changes of one edit are gathered and coloured together once the edit is over.
    const int from = position, to = position + std::max(added, 0);
    if (m_changedFrom < 0) {
        m_changedFrom = from;
        m_changedTo = to;
    } else {
        m_changedFrom = std::min(m_changedFrom, from);
        // The earlier end moves by this change's net size: an end of 10 with 3 added and 1 removed
        // becomes 12, unless the new change reaches further.
        m_changedTo = std::max(m_changedTo + added - removed, to);
    }
}

void CFormulaView::textEdited() {
    if (m_colouring) return;
    const int from = m_changedFrom, to = m_changedTo;
    // Cleared before colouring so the next edit starts a fresh range.
    m_changedFrom = m_changedTo = -1;
    const EditKind kind = m_nextEdit;
    m_nextEdit = EditKind::Typing;
    // Undo and redo bring back the colours of the text they restore along with it.
    if (kind == EditKind::Whole) recolourAll();
    else if (kind != EditKind::History && from >= 0) colourLines(from, to, kind == EditKind::Typing);

    // The document follows the text (and is marked modified) only when the text itself
    // changed, so that a file read and saved unedited is written back unchanged.
    std::string text = formulaText();
    if (text != m_shownText) {
        m_shownText = text;
        if (kind != EditKind::Whole) m_doc.SetText(std::move(text));
    }
}

void CFormulaView::recolourAll() { colourLines(0, document()->characterCount(), false); }

void CFormulaView::colourLines(int from, int to, bool blacken) {
    QTextDocument* doc = document();
    // characterCount includes the final paragraph break, so the last cursor position is one less.
    const int last = std::max(0, doc->characterCount() - 1);
    from = std::clamp(from, 0, last);
    to = std::clamp(to, from, last);
    // mergeCharFormat below emits the change signals again; with the flag set both handlers
    // return, so colouring never starts another colouring.
    m_colouring = true;
    // No redraw while colouring; the colours join the edit's undo step, so that one undo
    // takes back the edit and its colours together. A cursor of its own leaves the
    // selection as it was.
    viewport()->setUpdatesEnabled(false);
    QTextCursor c(doc);
    c.joinPreviousEditBlock();
    QTextCharFormat plain;
    plain.setForeground(colourOf(kFormulaPlainColour));
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        const int start = block.position();
        const int length = block.length() - 1; // without the paragraph break
        // An empty line has nothing to blacken, so no selection is made.
        if (blacken && length > 0) {
            c.setPosition(start);
            c.setPosition(start + length, QTextCursor::KeepAnchor);
            c.mergeCharFormat(plain);
        }
        // Span offsets are byte offsets of this text, equal to positions in the block because
        // eightBit keeps one byte per character.
        const std::string line = eightBit(block.text());
        for (const FormulaSpan& s : formulaSyntaxSpans(line)) {
            QTextCharFormat f;
            f.setForeground(colourOf(formulaSyntaxColour(s.kind)));
            c.setPosition(start + s.start);
            c.setPosition(start + s.start + s.length, QTextCursor::KeepAnchor);
            c.mergeCharFormat(f);
        }
    }
    c.endEditBlock();
    viewport()->setUpdatesEnabled(true);
    m_colouring = false;
    viewport()->update();
}

// ---- compiling, copy and paste -------------------------------------------------------------------

void CFormulaView::report(const QString& text) {
    m_message = text;
    if (m_sink) m_sink(text);
    else QMessageBox::warning(this, QStringLiteral("Tarnu"), text);
}

void CFormulaView::selectOffending(int position) {
    // The error offset lies just after the offending character.
    const int last = std::max(0, document()->characterCount() - 1);
    // For an offset of 5 the character at position 4 is selected; offset 0 selects the first
    // character, and in an empty text the selection is empty.
    const int at = std::clamp(position - 1, 0, last);
    QTextCursor c = textCursor();
    c.setPosition(at);
    c.setPosition(std::min(at + 1, last), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

std::optional<std::vector<std::byte>> CFormulaView::compiledCode(bool reportError) {
    const std::string name = m_doc.DisplayName();
    // A negative result means success, otherwise it is the error offset; an untitled document
    // compiles under the name "Formula".
    const int offset = m_doc.CompileText(formulaText(), name.empty() ? "Formula" : name);
    if (offset >= 0) {
        selectOffending(offset);
        if (reportError) report(QString::fromUtf8(messageText(m_doc.LastError())));
        return std::nullopt;
    }
    return m_doc.CodeBytes();
}

QMimeData* CFormulaView::makeCopyData(bool reportError) {
    const QTextCursor current = textCursor();
    // Without a selection the whole text is taken, up to but not including the final paragraph
    // break.
    int start = 0, end = std::max(0, document()->characterCount() - 1);
    if (current.hasSelection()) {
        start = current.selectionStart();
        end = current.selectionEnd();
    }
    QTextCursor range(document());
    range.setPosition(start);
    range.setPosition(end, QTextCursor::KeepAnchor);
    const std::string text = eightBit(range.selectedText());

    auto* data = new QMimeData;
    const std::string name = m_doc.DisplayName();
    // Only the chosen text is compiled, so its error offset counts from start, hence start +
    // offset below.
    const int offset = m_doc.CompileText(text, name.empty() ? "Formula" : name);
    if (offset < 0) {
        // Code is offered only when the text compiles; text, HTML and RTF are always added, so a
        // failed compile still copies as text.
        data->setData(formulaMimeType(), bytesOf(m_doc.CodeBytes()));
    } else if (reportError) {
        selectOffending(start + offset);
        report(QString::fromUtf8(messageText(m_doc.LastError())));
    }
    data->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    data->setHtml(range.selection().toHtml());
    data->setData(QStringLiteral("text/rtf"), rtfOfRange(*document(), start, end));
    return data;
}

bool CFormulaView::copyFormula() {
    // The clipboard takes ownership of the mime data; the result is always true.
    QApplication::clipboard()->setMimeData(makeCopyData(true));
    return true;
}

QMimeData* CFormulaView::createMimeDataFromSelection() const {
    // Dragging and cutting offer what Copy offers; a message box in the middle of a drag
    // would only be in the way, so a formula that does not compile goes as text.
    return const_cast<CFormulaView*>(this)->makeCopyData(false);
}

bool CFormulaView::canInsertFromMimeData(const QMimeData* source) const { return source && source->hasText(); }

void CFormulaView::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    // Pasted text keeps the formatting it takes at the cursor; only its own spans are coloured.
    m_nextEdit = EditKind::Paste;
    QTextCursor at = textCursor();
    at.beginEditBlock();
    at.insertText(source->text());
    at.endEditBlock();
    m_nextEdit = EditKind::Typing;
    ensureCursorVisible();
}

bool CFormulaView::pasteText(const QMimeData* data) {
    if (!canInsertFromMimeData(data)) return false;
    insertFromMimeData(data);
    return true;
}

void CFormulaView::keyPressEvent(QKeyEvent* e) {
    // Copy and Paste are handled here so they go through compiling and plain-text insertion
    // instead of QTextEdit's own handling.
    if (e == QKeySequence::Copy) {
        copyFormula();
        return;
    }
    if (e == QKeySequence::Paste) {
        pasteText(QApplication::clipboard()->mimeData());
        return;
    }
    if (e == QKeySequence::Undo || e == QKeySequence::Redo) {
        // History makes textEdited leave colours alone, since the undone or redone step carries
        // them.
        m_nextEdit = EditKind::History;
        if (e == QKeySequence::Undo) undo();
        else redo();
        m_nextEdit = EditKind::Typing;
        return;
    }
    // The key's edit and the colours that follow it are one undo step.
    QTextCursor step(document());
    step.beginEditBlock();
    QTextEdit::keyPressEvent(e);
    step.endEditBlock();
}

bool CFormulaView::handleCommand(int id) {
    switch (id) {
    case viewcmd::kCopy: copyFormula(); return true;
    case viewcmd::kPaste: pasteText(QApplication::clipboard()->mimeData()); return true;
    case viewcmd::kSelectAll: selectAll(); return true;
    default: return false;
    }
}

bool CFormulaView::updateCommand(int id, CommandState& state) {
    switch (id) {
    case viewcmd::kCopy: state.enabled = true; return true;
    // Paste is enabled only when the clipboard holds text; Paste Special is never enabled in this
    // view.
    case viewcmd::kPaste: state.enabled = canInsertFromMimeData(QApplication::clipboard()->mimeData()); return true;
    case viewcmd::kSelectAll: state.enabled = !document()->isEmpty(); return true;
    case viewcmd::kPasteSpecial: state.enabled = false; return true;
    default: return false;
    }
}

// ---- the frame ---------------------------------------------------------------------------------

CFormulaFrame::CFormulaFrame(CFormulaDoc& doc, QWidget* parent) : QWidget(parent) {
    m_view = new CFormulaView(doc, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setWindowTitle(QString::fromStdString(doc.DisplayName()));
    // Focus given to the frame passes on to the view.
    setFocusProxy(m_view);
}

CommandTarget* CFormulaFrame::activeViewTarget() { return m_view; }

} // namespace tarnu
