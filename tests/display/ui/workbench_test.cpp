// The whole workbench with the display installed: image windows fitted to their image, the
// readout panes with their labels, the File menu's order, and pasting an image from a full
// frame into a document of its own, and values copied as text following "Apply stretches to
// new documents".
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/view_mime.h"
#include "display/ui/view_test_support.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnu;

namespace {

/// Writes a native 8-bit image whose pixel (x, y) is (x + y) mod 256.
void writeNative(const QString& path, int w, int h) {
    // Each pixel gets (x + y) & 0xFF. For example, pixel (10, 5) holds 15, which the paste test
    // below relies on, and pixel (299, 199) wraps to 498 & 255 = 242.
    PackedBitmap block = CDIB::AllocateBlock(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>((x + y) & 0xFF);
    CImageDoc doc;
    // QVERIFY inside this void helper returns from the helper only, but it still marks the running
    // test as failed.
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    // The 3 passed here matches the one given to SetImage above.
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

} // namespace

// Each test gets a fresh CApp from init() and loses it in cleanup(), so no documents or windows
// carry over. m_dir lives as long as the test object, so its settings file and images stay from
// one test to the next.
class WorkbenchTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Held by pointer so cleanup() can destroy the whole workbench between tests.
    std::unique_ptr<CApp> m_app;
    // Filled by the message sink installed in init(); it is cleared at the start of each test.
    QStringList m_messages;

    CMainFrame& main() { return m_app->mainFrame(); }
    // Returns null when no sub-window is active or when the active one does not hold a
    // CImageFrame.
    CImageFrame* activeImageFrame() {
        DocSubWindow* sub = main().activeFrame();
        return sub ? dynamic_cast<CImageFrame*>(sub->widget()) : nullptr;
    }
    /// Opens a native image of w x h pixels and lets its window settle.
    CImageFrame* openImage(const char* name, int w, int h) {
        const QString path = m_dir.filePath(name);
        writeNative(path, w, h);
        // Anything other than exactly one opened document gives null, so the caller's
        // QVERIFY(frame) fails.
        if (m_app->openDocumentFile(path).size() != 1) return nullptr;
        // The pause lets the new window's layout and fitting events run before the test inspects
        // scroll bars and sizes.
        QTest::qWait(50);
        return activeImageFrame();
    }

private slots:
    void init() {
        m_messages.clear();
        // Settings go to an INI file inside the temporary directory, not the platform's default
        // store.
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        // At 1000 x 720 the 300 x 200 image fits with room to spare, while the 3000 x 2000 image
        // cannot.
        main().resize(1000, 720);
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
    }
    void cleanup() { m_app.reset(); }

    void imageAtFullSizeOpensWithoutScrollBars() {
        CImageFrame* frame = openImage("small.img", 300, 200);
        QVERIFY(frame);
        CImageView* view = frame->activeView();
        // At 100% with a viewport of exactly 300 x 200, the window was sized to the image with no
        // border of empty space and no bars.
        QCOMPARE(view->mapping().percent(), 100);
        QVERIFY(!view->horizontalScrollBar()->isVisible());
        QVERIFY(!view->verticalScrollBar()->isVisible());
        QCOMPARE(view->viewport()->size(), QSize(300, 200));
    }

    void largerImageKeepsItsScrollBars() {
        CImageFrame* frame = openImage("large.img", 3000, 2000);
        QVERIFY(frame);
        CImageView* view = frame->activeView();
        QVERIFY(view->horizontalScrollBar()->isVisible());
        QVERIFY(view->verticalScrollBar()->isVisible());
        // The window stays inside the area.
        QVERIFY(main().mdiArea()->viewport()->rect().contains(main().activeFrame()->geometry()));
    }

    void readoutPanesShowTheViewsLabels() {
        CImageFrame* frame = openImage("labels.img", 40, 30);
        QVERIFY(frame);
        // Called directly so the labels are rewritten whether or not activation already did so.
        frame->activeView()->setupPanes();
        QCOMPARE(main().paneLabel(4), QStringLiteral("Zoom Factor"));
        QCOMPARE(main().paneLabel(5), QStringLiteral("Pixel (X):"));
        QCOMPARE(main().paneLabel(6), QStringLiteral("Line (Y):"));
        QCOMPARE(main().paneLabel(7), QStringLiteral("Digital Number"));
        QCOMPARE(main().paneLabel(8), QStringLiteral("LUT Value"));
        // Pane 4 holds the zoom text, which is 100% for a freshly opened small image.
        QCOMPARE(main().paneText(4), QStringLiteral("100%"));
    }

    void activatingAWindowSetsUpItsPanes() {
        // Under a window system that gives no focus (no window manager) the panes still follow
        // the active window.
        CImageFrame* first = openImage("a.img", 40, 30);
        // A width of 12000 puts x up to 11999, which is five digits, against two digits for the
        // 40-pixel image. That makes pane 5 measurably wider when this window is active.
        CImageFrame* second = openImage("b.img", 12000, 30);
        QVERIFY(first && second);
        QCOMPARE(main().paneLabel(5), QStringLiteral("Pixel (X):"));
        // Activation goes through the MDI area rather than keyboard focus, and the short wait lets
        // the activation signal reach the panes.
        main().mdiArea()->setActiveSubWindow(main().framesOf(first->document()).front());
        QTest::qWait(20);
        const int narrow = main().findChild<QLabel*>("pane5")->minimumWidth();
        main().mdiArea()->setActiveSubWindow(main().framesOf(second->document()).front());
        QTest::qWait(20);
        QVERIFY(main().findChild<QLabel*>("pane5")->minimumWidth() > narrow); // 5 digits for x
    }

    void printingSitsAfterPageSetupBeforeExit() {
        QList<int> ids;
        for (QAction* a : main().menu("&File")->actions())
            if (!a->isSeparator()) ids << a->data().toInt();
        const qsizetype setup = ids.indexOf(cmd::kPageSetup);
        QVERIFY(setup >= 0);
        // QList::value returns 0 for an index out of range, so a missing entry fails the
        // comparison instead of crashing.
        QCOMPARE(ids.value(setup + 1), viewcmd::kPrint);
        QCOMPARE(ids.value(setup + 2), viewcmd::kPrintPreview);
        QCOMPARE(ids.last(), cmd::kAppExit);
    }

    void blockPastedOnAFullFrameBecomesANewDocument() {
        CImageFrame* frame = openImage("source.img", 50, 40);
        QVERIFY(frame);
        CImageView* view = frame->activeView();
        GoToRequest r;
        // The 6 x 4 block starts at pixel (10, 5), whose value in writeNative is 10 + 5 = 15. That
        // pixel becomes (0, 0) of the pasted image.
        r.position = {10, 5};
        r.size = {6, 4};
        r.mode = 1;
        view->applyGoTo(r);
        view->copy();
        // Paste takes the selection record first; the image block is the next format.
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(frame->pasteFormats(data).contains(mime::image()));
        // Pasting the image format on a frame that shows the full image creates a document of its
        // own rather than changing the source.
        QVERIFY(frame->pasteFormat(data, mime::image()));
        QTest::qWait(20);
        // Two documents: the source and the pasted block.
        QCOMPARE(m_app->documents().size(), std::size_t{2});
        auto* pasted = dynamic_cast<CImageDoc*>(m_app->documents().back().get());
        QVERIFY(pasted);
        QCOMPARE(pasted->image().width(), 6);
        QCOMPARE(pasted->image().height(), 4);
        QCOMPARE(pasted->image().GetValue(0, 0), 15.0);
        QCOMPARE(main().framesOf(*pasted).size(), std::size_t{1});
        QVERIFY(pasted->IsModified());
    }

    void copiedTextFollowsApplyStretchesToNewDocuments() {
        // The 4 x 2 image has column x holding 1000 * (x + 1), so row 0 reads 1000, 2000, 3000,
        // 4000.
        CDoc* doc = m_app->adoptDocument(test::image16(4, 2, [](int x, int) { return 1000 * (x + 1); }));
        QVERIFY(doc);
        auto* frame = dynamic_cast<CImageFrame*>(main().framesOf(*doc).front()->widget());
        QVERIFY(frame && frame->activeView());
        GoToRequest r;
        r.position = {0, 0};
        // The selection covers pixels (0, 0) and (1, 0), holding raw values 1000 and 2000.
        r.size = {2, 1};
        r.mode = 1;
        frame->activeView()->applyGoTo(r);
        // Off: the image's own values; on: the display values the image is shown with.
        m_app->settings().applyStretchToNew = false;
        frame->activeView()->copy();
        // One row gives tab-separated values ending in a newline, each written zero-padded to five
        // digits.
        QCOMPARE(QApplication::clipboard()->mimeData()->text(), QStringLiteral("01000\t02000\n"));
        m_app->settings().applyStretchToNew = true;
        frame->activeView()->copy();
        const QString shown = QApplication::clipboard()->mimeData()->text();
        // With the switch on, the values come from the display, so the raw 1000 must not appear.
        // QVERIFY2 prints the actual text on failure.
        QVERIFY2(!shown.contains("1000") && shown.endsWith('\n'), qPrintable(shown));
    }
};

QTEST_MAIN(WorkbenchTest)
#include "workbench_test.moc"
