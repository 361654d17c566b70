// The formula view: syntax colouring as the text is typed, set and pasted, the font, the
// document following the edits, and copy with the code block, the text and the rich text.
#include "formula/formula_doc.h"
#include "formula/formula_eval.h"
#include "formula/ui/formula_view.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstring>

using namespace tarnu;

namespace {

// These are the colours the tests expect from the highlighter: green for comments, magenta for
// numbers, blue for keywords and black for other text. Red is set by hand in the paste test.
const QColor kGreen(0, 128, 0), kMagenta(255, 0, 255), kBlue(0, 0, 255), kBlack(0, 0, 0), kRed(255, 0, 0);

/// The colour of the character at position p.
QColor colourAt(const CFormulaView& view, int p) {
    // A cursor's charFormat is the format of the character just before its position, so the cursor
    // is placed at p + 1 to read character p.
    QTextCursor c(view.document());
    c.setPosition(p + 1);
    return c.charFormat().foreground().color();
}

/// Colours of every character of the text, one letter each: g(reen), m(agenta), b(lue),
/// k (black), r(ed), ? (other); line breaks are kept.
QString colourMap(const CFormulaView& view) {
    // The map follows the plain text character by character, so it can be compared with a string
    // of the same shape.
    const QString text = view.toPlainText();
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A line break has no character colour to read, so it is copied as is, and the map keeps
        // the text's lines.
        if (text[i] == '\n') {
            out += '\n';
            continue;
        }
        const QColor c = colourAt(view, i);
        out += c == kGreen ? 'g' : c == kMagenta ? 'm' : c == kBlue ? 'b' : c == kBlack ? 'k' : c == kRed ? 'r' : '?';
    }
    return out;
}

// The document gets the name "Formula01", as the view's document does, so its code matches what
// the view copies, title included.
QByteArray codeOf(const std::string& text) {
    CFormulaDoc doc;
    doc.SetName("Formula01");
    // A non-negative result from CompileText counts as a failure here and gives an empty array.
    if (doc.CompileText(text, "Formula01") >= 0) return {};
    const auto bytes = doc.CodeBytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

// m_doc holds the document the view is built on. m_messages collects what the view reports.
class FormulaViewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<CFormulaDoc> m_doc;
    std::unique_ptr<CFormulaView> m_view;
    QStringList m_messages;

    // The old view is destroyed first, so it never outlives the document it was built on.
    void makeView(const std::string& text = {}) {
        m_view.reset();
        m_doc = std::make_unique<CFormulaDoc>();
        m_doc->SetName("Formula01");
        if (!text.empty()) {
            const std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(text.data()),
                                               reinterpret_cast<const std::byte*>(text.data()) + text.size());
            // The text is fed as raw bytes through ReadFile, the same path an opened file takes,
            // so the view starts from loaded text rather than typed text.
            QVERIFY(m_doc->ReadFile(bytes).ok());
        }
        m_view = std::make_unique<CFormulaView>(*m_doc);
        m_view->setMessageSink([this](const QString& t) { m_messages << t; });
        // The view is sized and shown so that key clicks go to a visible widget.
        m_view->resize(400, 200);
        m_view->show();
    }

private slots:
    void init() {
        m_messages.clear();
        makeView();
    }
    // The view is destroyed before the document it refers to.
    void cleanup() {
        m_view.reset();
        m_doc.reset();
    }

    void textIsVerdanaTenPoints() {
        QCOMPARE(m_view->document()->defaultFont().family(), QStringLiteral("Verdana"));
        QCOMPARE(m_view->document()->defaultFont().pointSize(), 10);
        QCOMPARE(m_view->font().family(), QStringLiteral("Verdana"));
    }

    // The map reads "IF" as bb, " (x > " as six k, "-1.5" as mmmm with its minus sign, ") " as kk,
    // "Sqrt" as bbbb, "(a2) " as five k, so the digit inside a name stays black, and "# note" as
    // six g.
    void typingColoursCommentsNumbersAndKeywords() {
        QTest::keyClicks(m_view.get(), "IF (x > -1.5) Sqrt(a2) # note");
        QCOMPARE(m_view->toPlainText(), QStringLiteral("IF (x > -1.5) Sqrt(a2) # note"));
        QCOMPARE(colourMap(*m_view), QStringLiteral("bbkkkkkkmmmmkkbbbbkkkkkgggggg"));
    }

    // "if" is a keyword just as "IF" is. Once it grows to "iffy", the whole word turns black, so
    // colouring is redone on every keystroke.
    void aKeywordTypedFurtherBecomesBlackAgain() {
        QTest::keyClicks(m_view.get(), "if");
        QCOMPARE(colourMap(*m_view), QStringLiteral("bb"));
        QTest::keyClicks(m_view.get(), "fy");
        QCOMPARE(colourMap(*m_view), QStringLiteral("kkkk"));
        // Removing the letters again makes it a keyword again.
        QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        QCOMPARE(colourMap(*m_view), QStringLiteral("bb"));
    }

    // Typing '#' at the start turns all eight characters of "#@1 * 2;" green. The comment stops at
    // the line break, so "else" on the next line stays blue.
    void aCommentStartedBeforeTextColoursTheRestOfTheLine() {
        m_view->setText("@1 * 2;\nelse");
        QTextCursor c = m_view->textCursor();
        c.setPosition(0);
        m_view->setTextCursor(c);
        QTest::keyClicks(m_view.get(), "#");
        QCOMPARE(colourMap(*m_view), QStringLiteral("gggggggg\nbbbb"));
    }

    // In "@1" only the digit is magenta: the '@' is black, as in the map of the second line, where
    // "1", "3" and each "@1" digit are m.
    void setTextAndOpenedTextAreColoured() {
        m_view->setText("const a = 5; # five\nFOR i = 1, 3 @1 = @1 + i;");
        QCOMPARE(colourMap(*m_view), QStringLiteral("bbbbbkkkkkmkkgggggg\nbbbkkkkkmkkmkkmkkkkmkkkkk"));
        // In the opened "OUTPUT .5", ".5" counts as a number (mm). The '#' is found by searching,
        // so the check does not rest on how the CRLF line break is shown.
        makeView("OUTPUT .5\r\n# c");
        QCOMPARE(colourMap(*m_view).left(9), QStringLiteral("bbbbbbkmm"));
        QCOMPARE(colourAt(*m_view, m_view->toPlainText().indexOf('#')), kGreen);
    }

    // After red is set, the pasted "zz + 5" keeps red where no colour applies and shows its number
    // in magenta, giving "krrrrrm".
    void pastedTextKeepsItsFormattingButGetsItsColours() {
        QTest::keyClicks(m_view.get(), "a");
        m_view->setTextColor(kRed);
        auto* data = new QMimeData;
        data->setText("zz + 5");
        QApplication::clipboard()->setMimeData(data);
        // 57637 is the Paste command id.
        QVERIFY(m_view->handleCommand(57637)); // Paste
        QCOMPARE(m_view->toPlainText(), QStringLiteral("azz + 5"));
        QCOMPARE(colourMap(*m_view), QStringLiteral("krrrrrm"));
        // Typed text does not keep it: its line turns black where it is not coloured.
        m_view->setTextColor(kRed);
        QTest::keyClicks(m_view.get(), "q");
        // Typing recolours the line: the red parts turn black, and only the 5 stays magenta.
        QCOMPARE(colourMap(*m_view), QStringLiteral("kkkkkkmk"));
    }

    // One undo takes the text back to "if", with its blue and with the document's text.
    // Recolouring therefore does not add an undo step of its own, and a redo brings back "iff" in
    // black.
    void undoTakesBackTheEditWithItsColours() {
        QTest::keyClicks(m_view.get(), "if");
        QTest::keyClicks(m_view.get(), "f");
        QCOMPARE(colourMap(*m_view), QStringLiteral("kkk"));
        QTest::keyClick(m_view.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m_view->toPlainText(), QStringLiteral("if"));
        QCOMPARE(colourMap(*m_view), QStringLiteral("bb"));
        QCOMPARE(QString::fromStdString(m_doc->GetText()), QStringLiteral("if"));
        QTest::keyClick(m_view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_view->toPlainText(), QStringLiteral("iff"));
        QCOMPARE(colourMap(*m_view), QStringLiteral("kkk"));
    }

    // Typed text reaches the document and sets its modified flag. A full recolour after the flag
    // is cleared must not set it again.
    void editsGoToTheDocumentAndMarkItModified() {
        QVERIFY(!m_doc->IsModified());
        QTest::keyClicks(m_view.get(), "@1 * 2;");
        QVERIFY(m_doc->IsModified());
        QCOMPARE(QString::fromStdString(m_doc->GetText()), QStringLiteral("@1 * 2;"));
        // Colouring alone is not an edit.
        m_doc->SetModifiedFlag(false);
        m_view->recolourAll();
        QVERIFY(!m_doc->IsModified());
    }

    // A CRLF text with a single byte 0xE9 is kept byte for byte in the document, which stays
    // unmodified. The view shows that byte as the one character U+00E9.
    void anOpenedTextStaysUnchangedUntilEdited() {
        const std::string text = "# r\r\n@1 + 1;\r\n\xE9";
        makeView(text);
        QCOMPARE(m_doc->GetText(), text);
        QVERIFY(!m_doc->IsModified());
        QCOMPARE(m_view->toPlainText().count(QChar(0xE9)), 1); // 8-bit text shown as it is
    }

    // 57634 is the Copy command id. The clipboard gets the compiled block under the formula MIME
    // type, identical to codeOf of the same text, along with the plain text, RTF with a Verdana
    // font and a colour table, and HTML.
    void copyOffersTheCodeTheTextAndTheRichText() {
        m_view->setText("if (@1 > 10) 255;");
        QVERIFY(m_view->handleCommand(57634)); // Copy
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(formulaMimeType()));
        QCOMPARE(formulaMimeType(), QStringLiteral("application/x-wintarnu-formula"));
        QCOMPARE(data->data(formulaMimeType()), codeOf("if (@1 > 10) 255;"));
        QCOMPARE(data->text(), QStringLiteral("if (@1 > 10) 255;"));
        const QByteArray rtf = data->data("text/rtf");
        QVERIFY(rtf.startsWith("{\\rtf1"));
        QVERIFY(rtf.contains("Verdana"));
        QVERIFY(rtf.contains("\\red0\\green0\\blue255;"));   // the keyword's blue
        QVERIFY(rtf.contains("\\red255\\green0\\blue255;")); // the numbers' magenta
        QVERIFY(rtf.contains("\\cf"));
        QVERIFY(data->hasHtml());
        // The block runs: it is a formula of one statement whose title is the document's.
        FormulaOperation op;
        const QByteArray block = data->data(formulaMimeType());
        QVERIFY(op.SetCode(std::span(reinterpret_cast<const std::byte*>(block.constData()),
                                     static_cast<std::size_t>(block.size())))
                    .ok());
        QCOMPARE(op.StatementCount(), 1);
        QCOMPARE(op.Title(), std::string("Formula01"));
        QVERIFY(m_messages.isEmpty());
    }

    // Only the selected "@1 * 2;" is compiled. The broken second line is outside the selection, so
    // no message is reported.
    void copyOfASelectionCompilesThatPartAlone() {
        m_view->setText("@1 * 2;\n@1 + @2 +;");
        QTextCursor c = m_view->textCursor();
        c.setPosition(0);
        c.setPosition(7, QTextCursor::KeepAnchor);
        m_view->setTextCursor(c);
        QVERIFY(m_view->copyFormula());
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), QStringLiteral("@1 * 2;"));
        QCOMPARE(data->data(formulaMimeType()), codeOf("@1 * 2;"));
        QVERIFY(m_messages.isEmpty());
    }

    // When compiling fails, the formula format is left out while text and RTF are still offered.
    // The bad ';' is selected: "@1 + 2;\n" takes positions 0 to 7, so "@1 * ;" runs from 8 to 13,
    // and the ';' is at 13.
    void aFailedCopyOffersTextOnlyAndSelectsTheBadCharacter() {
        m_view->setText("@1 + 2;\n@1 * ;");
        QVERIFY(m_view->copyFormula());
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(!data->hasFormat(formulaMimeType()));
        QCOMPARE(data->text(), QStringLiteral("@1 + 2;\n@1 * ;"));
        QVERIFY(data->hasFormat("text/rtf"));
        QCOMPARE(m_messages, QStringList{"Syntax error"});
        // The ';' that cannot start an operand.
        QCOMPARE(m_view->textCursor().selectedText(), QStringLiteral(";"));
        QCOMPARE(m_view->textCursor().selectionStart(), 13);
        QCOMPARE(m_view->textCursor().selectionEnd(), 14);
    }

    // The selection 4 to 12 is "foo + 1;". The one-character error selection must land within that
    // range, so the error position inside the part is counted in the whole text.
    void aFailedPartialCopySelectsInsideTheWholeText() {
        m_view->setText("@1;\nfoo + 1;");
        QTextCursor c = m_view->textCursor();
        c.setPosition(4);
        c.setPosition(12, QTextCursor::KeepAnchor);
        m_view->setTextCursor(c);
        m_view->copyFormula();
        QCOMPARE(m_messages, QStringList{"Undefined constant"});
        QVERIFY(!QApplication::clipboard()->mimeData()->hasFormat(formulaMimeType()));
        const QTextCursor after = m_view->textCursor();
        QVERIFY(after.selectionStart() >= 4 && after.selectionEnd() <= 12);
        QCOMPARE(after.selectionEnd() - after.selectionStart(), 1);
    }

    // Cut fills the clipboard as copy does. The first cut compiles "@1 * 2;" and leaves " @1 +".
    // Cutting that broken rest offers only its text, and unlike copyFormula it reports no message.
    void cutAndDragOfferWhatCopyOffersWithoutComplaining() {
        // Dragging and cutting take their data from the selection as Cut does.
        m_view->setText("@1 * 2; @1 +");
        QTextCursor c = m_view->textCursor();
        c.setPosition(0);
        c.setPosition(7, QTextCursor::KeepAnchor);
        m_view->setTextCursor(c);
        m_view->cut();
        QCOMPARE(QApplication::clipboard()->mimeData()->data(formulaMimeType()), codeOf("@1 * 2;"));
        QCOMPARE(m_view->toPlainText(), QStringLiteral(" @1 +"));
        m_view->selectAll();
        m_view->cut();
        QVERIFY(!QApplication::clipboard()->mimeData()->hasFormat(formulaMimeType()));
        QCOMPARE(QApplication::clipboard()->mimeData()->text(), QStringLiteral(" @1 +"));
        QVERIFY(m_messages.isEmpty());
    }

    // compiledCode returns the same bytes as codeOf. On a compile error it returns no value and
    // reports "Syntax error".
    void compiledCodeOfTheWholeText() {
        m_view->setText("x + y;");
        const auto code = m_view->compiledCode();
        QVERIFY(code.has_value());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(code->data()), static_cast<qsizetype>(code->size())),
                 codeOf("x + y;"));
        m_view->setText("x + ");
        QVERIFY(!m_view->compiledCode().has_value());
        QCOMPARE(m_messages, QStringList{"Syntax error"});
    }

    // characterCount includes the document's final paragraph separator, so 1 is taken off to cover
    // just the text. The braces and the backslash get a backslash each, and U+00E9 becomes \'e9.
    void rtfEscapesSpecialCharacters() {
        m_view->setText(QStringLiteral("{a} \\ ") + QChar(0xE9));
        const QByteArray rtf = rtfOfRange(*m_view->document(), 0, m_view->document()->characterCount() - 1);
        QVERIFY(rtf.contains("\\{a\\} \\\\ \\'e9"));
    }
};

QTEST_MAIN(FormulaViewTest)
#include "formula_view_test.moc"
