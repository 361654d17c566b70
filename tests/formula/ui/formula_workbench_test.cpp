// Formulas in the whole workbench: applied from a formula view to the current image (results
// in new windows, targets replacing the image), the connect question of formulas that use more
// images, formula blocks pasted onto image frames, new images made by a formula, compile
// errors on applying, the options command, and ".frm" files opened and saved.
#include "app/ui/app.h"
#include "app/ui/formula_ui.h"
#include "app/ui/main_frame.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "formula/formula_doc.h"
#include "formula/ui/formula_dialogs.h"
#include "formula/ui/formula_view.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"
#include "sets/ui/connect_dialog.h"

#include "app/ui/modal.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace tarnu;

namespace {

/// The pixel (x, y) of the test images.
int pixel(int x, int y) { return (3 * x + 7 * y) % 200; }

// Builds an 8-bit w by h block filled with pixel() and saves it through a CImageDoc. A failing
// QVERIFY here returns only from this helper, but the failure still counts for the running test.
void writeNative(const QString& path, int w, int h) {
    PackedBitmap block = CDIB::AllocateBlock(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>(pixel(x, y));
    CImageDoc doc;
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

// Returns an empty array if the file cannot be opened, so the comparison after it fails instead of
// reading nothing.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

} // namespace

// Every test gets a fresh CApp. m_messages collects reported messages, m_questions records each
// confirmation text, and m_answer is the reply every confirmation gets.
class FormulaWorkbenchTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    QStringList m_messages;
    QStringList m_questions;
    bool m_answer = false;

    CMainFrame& main() { return m_app->mainFrame(); }
    // Writes the image into the temporary folder, opens it, and expects exactly one document.
    // After a short wait for the frame to appear, it returns that document's first frame as a
    // CImageFrame, or null.
    CImageFrame* openImage(const char* name, int w, int h) {
        const QString path = m_dir.filePath(name);
        writeNative(path, w, h);
        const auto docs = m_app->openDocumentFile(path);
        if (docs.size() != 1) return nullptr;
        QTest::qWait(20);
        const auto frames = main().framesOf(*docs.front());
        return frames.empty() ? nullptr : dynamic_cast<CImageFrame*>(frames.front()->widget());
    }
    // The new formula's subwindow is made active so the formula commands act on it. The view's
    // messages go to m_messages, and the text is set before the wait.
    CFormulaView* newFormula(const QString& text) {
        CDoc* doc = m_app->newDocument(DocType::Formula);
        if (!doc) return nullptr;
        const auto frames = main().framesOf(*doc);
        auto* frame = frames.empty() ? nullptr : dynamic_cast<CFormulaFrame*>(frames.front()->widget());
        if (!frame) return nullptr;
        main().mdiArea()->setActiveSubWindow(frames.front());
        frame->view()->setMessageSink([this](const QString& t) { m_messages << t; });
        frame->view()->setText(text);
        QTest::qWait(20);
        return frame->view();
    }
    // Makes the image's first frame the active subwindow, so later pastes and commands reach it.
    void activate(CImageFrame* frame) {
        main().mdiArea()->setActiveSubWindow(main().framesOf(frame->document()).front());
        QTest::qWait(20);
    }
    // Takes the newest document. The tests rely on new documents being added at the end of
    // documents().
    CImageDoc* lastImage() { return dynamic_cast<CImageDoc*>(m_app->documents().back().get()); }

private slots:
    // Settings go to an INI file in the temporary folder. Confirmations are recorded and answered
    // with m_answer, so no question blocks the test.
    void init() {
        m_messages.clear();
        m_questions.clear();
        m_answer = false;
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->setConfirmation([this](const QString& q) {
            m_questions << q;
            return m_answer;
        });
        m_app->start({}, {false, true});
        main().resize(1000, 720);
        // The test waits until the main window is exposed, so that later events reach visible
        // widgets.
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
    }
    void cleanup() { m_app.reset(); }

    // A first new formula is named "Formula01" and starts empty. The Formula menu and the options
    // action exist.
    void formulaDocumentsAreOfferedByNew() {
        const auto choices = m_app->newChoices();
        QVERIFY(std::find(choices.begin(), choices.end(), DocType::Formula) != choices.end());
        CFormulaView* view = newFormula({});
        QVERIFY(view);
        QCOMPARE(QString::fromStdString(view->formulaDocument().DisplayName()), QStringLiteral("Formula01"));
        QVERIFY(view->toPlainText().isEmpty());
        QVERIFY(main().menu("F&ormula"));
        QVERIFY(main().action(formulacmd::kOptions));
    }

    // "@1 * 2;" has no target, so its result opens as one new document in its own frame. It keeps
    // the source's 8-bit format, because the default type is code 0 ("Same as @1"), and it is
    // modified. The source stays unmodified and unchanged.
    void aFormulaAppliedToTheImageOpensItsResultInANewWindow() {
        CImageFrame* frame = openImage("a.img", 20, 10);
        QVERIFY(frame);
        CFormulaView* view = newFormula("@1 * 2;");
        QVERIFY(view);
        const std::size_t before = m_app->documents().size();
        QVERIFY(main().commandState(formulacmd::kApplyToImage).enabled);
        QVERIFY(main().dispatch(formulacmd::kApplyToImage));
        QTest::qWait(20);
        QCOMPARE(m_messages, QStringList{});
        QCOMPARE(m_app->documents().size(), before + 1);
        CImageDoc* result = lastImage();
        QVERIFY(result && result != &frame->document());
        QCOMPARE(main().framesOf(*result).size(), std::size_t{1});
        QCOMPARE(result->image().formatCode(), 8);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                QCOMPARE(result->image().GetValue(x, y), double(std::min(255, 2 * pixel(x, y))));
        QVERIFY(result->IsModified());
        QVERIFY(!frame->document().IsModified());
        QCOMPARE(frame->document().image().GetValue(3, 2), double(pixel(3, 2)));
    }

    // A target statement writes into the source image itself: no document is added, and every
    // pixel goes up by 1.
    void aStatementWithATargetChangesTheImageDocument() {
        CImageFrame* frame = openImage("b.img", 12, 6);
        QVERIFY(frame);
        CFormulaView* view = newFormula("@1 = @1 + 1;");
        const std::size_t before = m_app->documents().size();
        QVERIFY(main().dispatch(formulacmd::kApplyToImage));
        QTest::qWait(20);
        QCOMPARE(m_app->documents().size(), before);
        QVERIFY(frame->document().IsModified());
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x) QCOMPARE(frame->document().image().GetValue(x, y), double(pixel(x, y) + 1));
        QVERIFY(view);
    }

    // The loop adds 1 + 2 + 3 = 6 to @1 in place. The two statements without a target then make
    // two new documents in order: the first shows pixel + 6 and the last shows 0.
    void twoStatementsMakeTwoResultsAfterTheTargetChanged() {
        CImageFrame* frame = openImage("c.img", 8, 4);
        QVERIFY(frame);
        newFormula("for i = 1, 3 { @1 = @1 + i; } @1; @1 * 0;");
        const std::size_t before = m_app->documents().size();
        QVERIFY(main().dispatch(formulacmd::kApplyToImage));
        QTest::qWait(20);
        QCOMPARE(m_app->documents().size(), before + 2);
        auto* first = dynamic_cast<CImageDoc*>(m_app->documents()[before].get());
        QVERIFY(first);
        QCOMPARE(first->image().GetValue(5, 1), double(pixel(5, 1) + 6));
        QCOMPARE(frame->document().image().GetValue(5, 1), double(pixel(5, 1) + 6));
        QCOMPARE(lastImage()->image().GetValue(5, 1), 0.0);
    }

    // 500 passes over 600 by 600 pixels keep the Status window open long enough to cancel it by
    // its button. Afterwards no message is reported, no document is added, and the source is
    // unmodified with its pixels intact, so the writes to the target are not kept.
    void cancelInTheStatusWindowLeavesEverythingAsItWas() {
        CImageFrame* frame = openImage("big.img", 600, 600);
        QVERIFY(frame);
        newFormula("for i = 1, 500 { @1 = @1 + 1; } @1;");
        QString status;
        test::whenModal([&status](QWidget* w) {
            status = w->windowTitle();
            if (auto* cancel = w->findChild<QPushButton*>()) cancel->click();
        });
        const std::size_t before = m_app->documents().size();
        QVERIFY(main().dispatch(formulacmd::kApplyToImage));
        QCOMPARE(status, QStringLiteral("Status"));
        QCOMPARE(m_messages, QStringList{});
        QCOMPARE(m_app->documents().size(), before);
        QVERIFY(!frame->document().IsModified());
        QCOMPARE(frame->document().image().GetValue(17, 33), double(pixel(17, 33)));
    }

    // "@1 + @2" needs a second image, so applying it asks to connect. Answering no ends the
    // command quietly.
    void aFormulaOfTwoImagesAsksToConnectAndRunsOverTheNewStack() {
        QVERIFY(openImage("d2.img", 8, 4));
        CImageFrame* frame = openImage("d.img", 8, 4);
        QVERIFY(frame);
        newFormula("@1 + @2;");
        const std::size_t before = m_app->documents().size();
        m_answer = false;
        QVERIFY(main().dispatch(formulacmd::kApplyToImage));
        QCOMPARE(m_questions, QStringList{"Do you wish to connect the current image with other images?"});
        QCOMPARE(m_messages, QStringList{});
        QCOMPARE(m_app->documents().size(), before);
        // Yes: the Connect dialog makes a stack of both images, and the formula runs over it.
        m_answer = true;
        QString title;
        test::whenModal([&title](QWidget* w) {
            title = w->windowTitle();
            auto* dialog = qobject_cast<ConnectDialog*>(w);
            if (!dialog) return;
            for (int row = 0; row < dialog->list()->count(); ++row) dialog->list()->item(row)->setSelected(true);
            dialog->stacked()->setChecked(true);
            dialog->okButton()->click();
        });
        QVERIFY(main().dispatch(formulacmd::kApplyToImage));
        QCOMPARE(title, QStringLiteral("Connect"));
        QCOMPARE(m_questions.size(), 2);
        QCOMPARE(m_messages, QStringList{});
        QCOMPARE(m_app->documents().size(), before + 2); // the set and the result
        auto* result = dynamic_cast<CImageDoc*>(m_app->documents().back().get());
        QVERIFY(result);
        QCOMPARE(result->image().GetValue(3, 2), double(2 * pixel(3, 2)));
        QVERIFY(!frame->document().IsModified());
    }

    // The Go To request selects a 5 by 3 block at (2, 1). The pasted block doubles only the pixels
    // with x from 2 to 6 and y from 1 to 3, and the result keeps the full 16-pixel width, with
    // every other pixel unchanged.
    void aPastedFormulaBlockRunsOverTheFramesSelection() {
        CImageFrame* frame = openImage("e.img", 16, 8);
        QVERIFY(frame);
        CFormulaView* view = newFormula("# double\n@1 * 2;");
        QVERIFY(view->copyFormula());
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(formulaMimeType()));
        activate(frame);
        GoToRequest r;
        r.position = {2, 1};
        r.size = {5, 3};
        r.mode = 1; // Block
        frame->activeView()->applyGoTo(r);
        QVERIFY(frame->pasteFormats(data).contains(formulaMimeType()));
        const std::size_t before = m_app->documents().size();
        QVERIFY(frame->pasteFrom(data));
        QTest::qWait(20);
        QCOMPARE(m_app->documents().size(), before + 1);
        const CDIB& out = lastImage()->image();
        QCOMPARE(out.width(), 16);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
                QCOMPARE(out.GetValue(x, y), double(inside ? std::min(255, 2 * pixel(x, y)) : pixel(x, y)));
            }
    }

    // A block that uses @2 asks the connect question on paste, as applying it does.
    void aPastedBlockOfTwoImagesAsksToo() {
        CImageFrame* frame = openImage("f.img", 8, 4);
        QVERIFY(frame);
        CFormulaView* view = newFormula("@2;");
        view->copyFormula();
        activate(frame);
        QVERIFY(frame->pasteFrom(QApplication::clipboard()->mimeData()));
        QCOMPARE(m_questions.size(), 1);
    }

    // A 4096-byte block of 0xFF and a 10-byte block of zeros are each refused with one message,
    // and no document is added.
    void aBrokenBlockIsRefused() {
        CImageFrame* frame = openImage("g.img", 8, 4);
        QVERIFY(frame);
        auto* data = new QMimeData;
        data->setData(formulaMimeType(), QByteArray(4096, '\xFF'));
        QApplication::clipboard()->setMimeData(data);
        const std::size_t before = m_app->documents().size();
        frame->pasteFrom(QApplication::clipboard()->mimeData());
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_app->documents().size(), before);
        // A short block too.
        auto* shortData = new QMimeData;
        shortData->setData(formulaMimeType(), QByteArray(10, '\0'));
        QApplication::clipboard()->setMimeData(shortData);
        frame->pasteFrom(QApplication::clipboard()->mimeData());
        QCOMPARE(m_messages.size(), 2);
        QCOMPARE(m_app->documents().size(), before);
    }

    // Applying a formula that does not compile reports the error, selects the bad ';' in the view,
    // and adds no document.
    void aCompileErrorOnApplyingSelectsTheBadCharacter() {
        CImageFrame* frame = openImage("h.img", 8, 4);
        QVERIFY(frame);
        CFormulaView* view = newFormula("@1 * ;");
        const std::size_t before = m_app->documents().size();
        QVERIFY(main().dispatch(formulacmd::kApplyToImage));
        QCOMPARE(m_messages, QStringList{"Syntax error"});
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral(";"));
        QCOMPARE(m_app->documents().size(), before);
    }

    // With a formula view active, a new image asks for its size through spin boxes named "width"
    // and "height". The formula fills it, so the pixel at (x, y) is x + 10 * y, and only that one
    // document is added.
    void aNewImageWhileAFormulaViewIsActiveIsMadeByTheFormula() {
        CFormulaView* view = newFormula("x + 10 * y;");
        QVERIFY(view);
        test::whenModal([](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            QVERIFY(dlg);
            dlg->findChild<QSpinBox*>("width")->setValue(6);
            dlg->findChild<QSpinBox*>("height")->setValue(4);
            dlg->accept();
        });
        const std::size_t before = m_app->documents().size();
        CDoc* made = m_app->newDocument(DocType::Image);
        QVERIFY(made);
        QCOMPARE(m_app->documents().size(), before + 1); // no empty image besides it
        const CDIB& out = dynamic_cast<CImageDoc*>(made)->image();
        QCOMPARE(out.width(), 6);
        QCOMPARE(out.height(), 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) QCOMPARE(out.GetValue(x, y), double(x + 10 * y));
    }

    // The first statement targets @1, so the new image is that target: at (4, 1) it holds 4 * 2 =
    // 8. The second statement's result, 9, opens as a further document.
    void aNewImageMadeByATargetStatementIsThatImage() {
        newFormula("@1 = x * 2; @1 + 1;");
        test::whenModal([](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            QVERIFY(dlg);
            dlg->findChild<QSpinBox*>("width")->setValue(5);
            dlg->findChild<QSpinBox*>("height")->setValue(2);
            dlg->accept();
        });
        const std::size_t before = m_app->documents().size();
        CDoc* made = m_app->newDocument(DocType::Image);
        QVERIFY(made);
        QCOMPARE(m_app->documents().size(), before + 2); // the new image and the second statement's result
        QCOMPARE(dynamic_cast<CImageDoc*>(made)->image().GetValue(4, 1), 8.0);
        QCOMPARE(lastImage()->image().GetValue(4, 1), 9.0);
        QVERIFY(made->IsModified());
    }

    // A formula that uses @2 cannot fill a new image: newDocument returns null, reports one
    // message and adds nothing.
    void aFormulaOfTwoImagesCannotMakeANewImage() {
        newFormula("@2 + 1;");
        const std::size_t before = m_app->documents().size();
        QCOMPARE(m_app->newDocument(DocType::Image), nullptr);
        QCOMPARE(m_messages, QStringList{"This formula cannot be applied to a new image"});
        QCOMPARE(m_app->documents().size(), before);
    }

    // Without a formula view, a new image is made empty and no size dialog is asked for.
    void aNewImageWithoutAFormulaViewIsEmpty() {
        CDoc* made = m_app->newDocument(DocType::Image);
        QVERIFY(made && made->IsEmpty());
    }

    // The options dialog is found by title and its combo box by the name "type". Choosing code 34
    // is stored in the session, and the next result has format 34 with fractional values: pixel(1,
    // 1) = 10 gives 2.5.
    void theOptionsCommandChangesTheTypeOfResults() {
        CImageFrame* frame = openImage("i.img", 8, 4);
        QVERIFY(frame);
        test::whenModal([](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Formula Options"));
            auto* type = dlg->findChild<QComboBox*>("type");
            type->setCurrentIndex(type->findData(34));
            dlg->accept();
        });
        QVERIFY(main().dispatch(formulacmd::kOptions));
        QCOMPARE(m_app->settings().session.outputFormat, 34);
        newFormula("@1 / 4;");
        QVERIFY(main().dispatch(formulacmd::kApplyToImage));
        QTest::qWait(20);
        const CDIB& out = lastImage()->image();
        QCOMPARE(out.formatCode(), 34);
        QCOMPARE(out.GetValue(1, 1), pixel(1, 1) / 4.0);
    }

    // The file holds CRLF and a 0xE9 byte, and saving it unedited writes back the same bytes.
    // After an edit, the saved file holds exactly the new text.
    void frmFilesOpenAndSaveUnchanged() {
        const QString path = m_dir.filePath("ndvi.frm");
        const QByteArray bytes = "# ndvi\r\n(@2 - @1) / (@2 + @1);\xE9";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const auto docs = m_app->openDocumentFile(path);
        QCOMPARE(docs.size(), std::size_t{1});
        auto* doc = dynamic_cast<CFormulaDoc*>(docs.front());
        QVERIFY(doc);
        auto* frame = dynamic_cast<CFormulaFrame*>(main().framesOf(*doc).front()->widget());
        QVERIFY(frame);
        QVERIFY(frame->view()->toPlainText().contains("(@2 - @1)"));
        const QString copy = m_dir.filePath("copy.frm");
        QVERIFY(m_app->saveDocumentTo(*doc, copy, 0));
        QCOMPARE(readAll(copy), bytes);
        // An edit goes into the file.
        frame->view()->setText("@1;");
        QVERIFY(doc->IsModified());
        QVERIFY(m_app->saveDocumentTo(*doc, copy, 0));
        QCOMPARE(readAll(copy), QByteArray("@1;"));
    }

    // One byte over kMaxTextBytes is enough for the open to be refused with a single "too large"
    // message.
    void aFrmFileTooLargeIsRefused() {
        const QString path = m_dir.filePath("big.frm");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(static_cast<qsizetype>(CFormulaDoc::kMaxTextBytes) + 1, '#'));
        }
        QVERIFY(m_app->openDocumentFile(path).empty());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.front().contains("The file is too large to open."));
    }
};

QTEST_MAIN(FormulaWorkbenchTest)
#include "formula_workbench_test.moc"
