// The set frame in the workbench: a ".set" file opened as a stack and a tile, the keys (Tab,
// 1-9, k, m, R, G, B, space), the animation, the Selector bar, Selector All, the Connect
// dialog's validation, a composite made from the selector in an image window, saving a set
// whose member has no file, closing a set with members that exist nowhere else, and a
// multi-band file offered as a set.
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"
#include "sets/multi_image_doc.h"
#include "sets/ui/connect_dialog.h"
#include "sets/ui/multi_image_frame.h"
#include "sets/ui/selector_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace tarnu;

namespace {

/// Writes a native 8-bit image whose pixel (x, y) is (x + y + seed) mod 256.
void writeNative(const QString& path, int w, int h, int seed) {
    // Each value goes through & 0xFF, which equals mod 256 for these non-negative sums; for b2
    // (seed 20), pixel (1, 1) holds 1 + 1 + 20 = 22, the value the composite test reads back.
    PackedBitmap block = CDIB::AllocateBlock(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>((x + y + seed) & 0xFF);
    CImageDoc doc;
    // A failing QVERIFY here returns from this helper only; the test is still marked failed, but
    // initTestCase goes on writing the other files.
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

/// Answers "open as a set" with yes.
class SetQuestions final : public OpenQuestions {
public:
    // Ignores both arguments and always says yes, so the multi-band test gets one set document
    // back.
    bool openBandsAsSet(const std::string&, int) override { return true; }
};

/// Keeps count of the progress displays begun and ended while files are read.
class CountingProgress final : public Progress {
public:
    // Tests compare begun with ended to find a display left open; reports only has to be above
    // zero.
    int begun = 0, ended = 0, reports = 0;
    std::string title;
    void begin(const std::string& t) override {
        ++begun;
        title = t;
    }
    // Every report is counted and answered with true.
    bool report(long long, long long) override {
        ++reports;
        return true;
    }
    void end() override { ++ended; }
};

// Hands out its own CountingProgress, so a test can read the counts through a reference after the
// questions object is moved into the application.
class ProgressQuestions final : public OpenQuestions {
public:
    CountingProgress counting;
    Progress* progress() override { return &counting; }
};

} // namespace

// initTestCase writes the image files once into m_dir, which lasts the whole run; init builds a
// fresh application for every test and cleanup destroys it, so no document carries over from one
// test to the next.
class MultiImageFrameTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    // Filled by the application's message sink and emptied in init, so its size counts the
    // messages of one test.
    QStringList m_messages;
    // Returned by every confirmation the application asks for; init resets it to true, and the
    // unsaved-member test sets it to false.
    bool m_answer = true;

    CMainFrame& main() { return m_app->mainFrame(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Overwrites the named file in the shared directory; several tests rewrite scene.set this way
    // before opening it.
    void writeText(const QString& name, const QByteArray& text) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Returns null unless the open gives exactly one document with at least one frame; the short
    // wait lets queued events run before the frames are looked up.
    CMultiImageFrame* openSet(const QString& name) {
        const auto docs = m_app->openDocumentFile(path(name));
        if (docs.size() != 1) return nullptr;
        QTest::qWait(30);
        const auto frames = main().framesOf(*docs.front());
        return frames.empty() ? nullptr : dynamic_cast<CMultiImageFrame*>(frames.front()->widget());
    }
    // Keys go to the active view when there is one, else to the frame; the text argument is not
    // used.
    void key(CMultiImageFrame* f, Qt::Key k, const QString& text, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* target = f->activeView() ? static_cast<QWidget*>(f->activeView()) : f;
        QTest::keyClick(target, k, m);
        (void)text;
    }
    // The selector order: image indices in their selected sequence.
    std::vector<int> order(CMultiImageFrame* f) { return f->document().Selector().order(); }

private slots:
    // Writes six 40 x 30 images, b0 to b5, with seeds 0, 10, ... 50, and odd.dat one pixel wider,
    // so the Connect dialog leaves it out as another size.
    void initTestCase() {
        for (int i = 0; i < 6; ++i) writeNative(m_dir.filePath(QStringLiteral("b%1.dat").arg(i)), 40, 30, 10 * i);
        writeNative(m_dir.filePath("odd.dat"), 41, 30, 0);
    }
    void init() {
        m_messages.clear();
        m_answer = true;
        // Settings go to an ini file inside the temporary directory.
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setConfirmation([this](const QString&) { return m_answer; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        // The window-fitting tests below measure against this 1000 x 720 size.
        main().resize(1000, 720);
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
        // stack.set names four members; tile.set has the same members after a leading line holding
        // 2, and the tile test finds it unstacked, with pane 3 at row 2, column 2.
        writeText("stack.set", "b0.dat\nb1.dat\nb2.dat\nb3.dat\n");
        writeText("tile.set", "2\nb0.dat\nb1.dat\nb2.dat\nb3.dat\n");
    }
    void cleanup() { m_app.reset(); }

    void aSetFileOpensAsAStackWithItsCaption() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        QCOMPARE(f->caption(), QStringLiteral("1 of 4 b0.dat"));
        QVERIFY(f->selectorBar()->list()->isVisible());
        QCOMPARE(f->selectorBar()->list()->count(), 4);
        // Members have no windows of their own.
        QCOMPARE(main().allFrames().size(), std::size_t{1});
    }

    // Zoom and cursor pixel are set on image 0 and must still be there on image 1 after Tab.
    void tabStepsAndWrapsKeepingTheZoomAndCursor() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        f->activeView()->setZoom({200, 100});
        f->activeView()->setCursorPixel({7, 5});
        key(f, Qt::Key_Tab, "\t");
        QCOMPARE(f->currentImage(), 1);
        QCOMPARE(f->activeView()->mapping().percent(), 200);
        QCOMPARE(f->activeView()->cursor().x, 7);
        // From image 1, the first Shift+Tab gives 0 and the second wraps round to 3.
        key(f, Qt::Key_Backtab, "", Qt::ShiftModifier);
        key(f, Qt::Key_Backtab, "", Qt::ShiftModifier);
        QCOMPARE(f->currentImage(), 3); // Shift+Tab on the first shows the last
        key(f, Qt::Key_Tab, "\t");
        QCOMPARE(f->currentImage(), 0);
    }

    // With image 2 current and order {0, 1, 2, 3}, pressing 1 puts image 2 first, giving {2, 0, 1,
    // 3}; k moves it one place later, {0, 2, 1, 3}; m moves it back, {2, 0, 1, 3}. The current
    // image stays 2 and the set becomes modified.
    void numberKeysKAndMMoveTheCurrentImage() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        f->showImage(2);
        QTest::keyClicks(f->activeView(), "1");
        QCOMPARE(order(f), (std::vector<int>{2, 0, 1, 3}));
        QCOMPARE(f->currentImage(), 2);
        QTest::keyClicks(f->activeView(), "k");
        QCOMPARE(order(f), (std::vector<int>{0, 2, 1, 3}));
        QTest::keyClicks(f->activeView(), "m");
        QCOMPARE(order(f), (std::vector<int>{2, 0, 1, 3}));
        QVERIFY(f->document().IsModified());
    }

    // G puts image 3 in the second place by swapping it with image 1 there, so {0, 1, 2, 3}
    // becomes {0, 3, 2, 1}; the caption counts its new position, 2 of 4.
    void rgbKeysSwapIntoCompositePositions() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        f->showImage(3);
        QTest::keyClicks(f->activeView(), "G");
        QCOMPARE(order(f), (std::vector<int>{0, 3, 2, 1}));
        QCOMPARE(f->currentImage(), 3);
        QCOMPARE(f->caption(), QStringLiteral("2 of 4 b3.dat"));
    }

    // Space starts the animation at the default 500 ms; restarting at 20 ms lets the two-second
    // wait see the image change. Once stopped, the Loop command is enabled but unchecked.
    void spaceAnimatesAndStopsAtTheInterval() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        QCOMPARE(f->interval(), 500);
        QTest::keyClick(f->activeView(), Qt::Key_Space);
        QVERIFY(f->animating());
        f->startAnimation(20);
        QTRY_VERIFY_WITH_TIMEOUT(f->currentImage() != 0, 2000);
        QTest::keyClick(f->activeView(), Qt::Key_Space);
        QVERIFY(!f->animating());
        CommandState state;
        QVERIFY(f->updateCommand(setcmd::kLoop, state));
        QVERIFY(state.enabled);
        QVERIFY(!state.checked);
    }

    // A tile opens with an empty selector and its list hidden, so the buttons build the order.
    // Clicking b2 then b0 gives {2, 0}, and b0 shows its place, 2; clicking b2 again excludes it,
    // so b0 shows 1 and b2 shows no text.
    void tileShowsPanesAndTheSelectorBarIncludesImages() {
        CMultiImageFrame* f = openSet("tile.set");
        QVERIFY(f);
        QVERIFY(!f->document().IsStacked());
        QVERIFY(f->document().Selector().empty());
        QVERIFY(!f->selectorBar()->list()->isVisible());
        QToolButton* b2 = f->selectorBar()->button(2);
        QToolButton* b0 = f->selectorBar()->button(0);
        QVERIFY(b2 && b0);
        QCOMPARE(b2->toolTip(), QStringLiteral("b2.dat"));
        QTest::mouseClick(b2, Qt::LeftButton);
        QTest::mouseClick(b0, Qt::LeftButton);
        QCOMPARE(order(f), (std::vector<int>{2, 0}));
        QCOMPARE(b0->text(), QStringLiteral("2"));
        QVERIFY(b2->isChecked());
        QTest::mouseClick(b2, Qt::LeftButton); // excluded: image 0 moves up
        QCOMPARE(b0->text(), QStringLiteral("1"));
        QCOMPARE(b2->text(), QString());
        // Pane 3 is captioned by its row and column, both 2, and Tab from it wraps to image 0.
        f->activatePane(3);
        QCOMPARE(f->caption(), QStringLiteral("(2, 2) of (2, 2) b3.dat"));
        key(f, Qt::Key_Tab, "\t");
        QCOMPARE(f->currentImage(), 0);
        f->selectorAll(); // something included: emptied
        QVERIFY(order(f).empty());
        // Called on an empty selector, it includes every image in index order.
        f->selectorAll();
        QCOMPARE(order(f), (std::vector<int>{0, 1, 2, 3}));
    }

    // Four images are open, and odd.dat has a different size. With nothing selected, OK is
    // disabled. Three images in 2 rows are refused with one warning and the dialog stays. One
    // blank makes four, which 2 rows divide, so the second OK is accepted.
    void connectValidatesAndMakesATile() {
        QVERIFY(!m_app->openDocumentFile(path("b0.dat")).empty());
        QVERIFY(!m_app->openDocumentFile(path("b1.dat")).empty());
        QVERIFY(!m_app->openDocumentFile(path("odd.dat")).empty());
        QVERIFY(!m_app->openDocumentFile(path("b2.dat")).empty());
        QTest::qWait(30);
        QStringList warnings;
        int listed = -1;
        // The hook runs when the modal dialog appears during dispatch; the captured locals outlive
        // that call, and a failing QVERIFY inside returns from the hook only.
        test::whenModal([&](QWidget* w) {
            auto* d = qobject_cast<ConnectDialog*>(w);
            if (!d) return;
            listed = d->list()->count();
            d->warn = [&warnings](const QString& t) { warnings << t; };
            d->list()->clearSelection();
            QVERIFY(!d->okButton()->isEnabled());
            for (int r = 0; r < d->list()->count(); ++r) d->list()->item(r)->setSelected(true);
            d->rows()->setValue(2);
            d->okButton()->click(); // 3 images in 2 rows: refused, the dialog stays
            d->blanks()->setValue(1);
            d->okButton()->click();
        });
        QVERIFY(main().dispatch(setcmd::kConnect));
        QCOMPARE(listed, 3); // odd.dat is another size
        QCOMPARE(warnings, QStringList{"The number of rows must exactly divide the number of images selected"});
        auto* frame = dynamic_cast<CMultiImageFrame*>(main().activeFrame()->widget());
        QVERIFY(frame);
        CMultiImageDoc& set = frame->document();
        // The three chosen images plus the blank give four members, with the blank last, at index
        // 3.
        QCOMPARE(set.Count(), 4);
        QCOMPARE(set.Rows(), 2);
        QVERIFY(set.IsBlank(3));
        QVERIFY(set.IsModified());
        QCOMPARE(set.DisplayName(), std::string("Tile"));
    }

    // R puts image 2 first by swapping it with image 0, so the order is {2, 1, 0, 3}; the
    // composite takes its first two components from images 2 and 1.
    void compositeOfTheSelectorOpensInAnImageWindow() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        f->showImage(2);
        QTest::keyClicks(f->activeView(), "R"); // b2 is red
        QVERIFY(main().dispatch(setcmd::kComposite));
        QTest::qWait(30);
        auto* frame = dynamic_cast<CImageFrame*>(main().activeFrame()->widget());
        QVERIFY(frame);
        CImageDoc& comp = frame->document();
        QVERIFY(comp.IsComposite());
        QCOMPARE(comp.Component(0), f->document().Image(2));
        QCOMPARE(comp.Component(1), f->document().Image(1));
        QCOMPARE(frame->activeView()->display().channelCount(), 3);
        // The set's members are held by the composite too: closing the set keeps them.
        QVERIFY(m_app->closeDocument(f->document(), false));
        QTest::qWait(30);
        QVERIFY(comp.Component(0)->Holders() >= 1);
        // Read through the composite after the set is closed, this matches b2's pixel (1, 1): 1 +
        // 1 + 20 = 22.
        QCOMPARE(comp.image().GetValue(1, 1), 22.0);
    }

    // With member 1 marked modified and the confirmation answered no, the save fails, writes no
    // file and sends one message naming b1.dat. With the flag cleared, the save writes the member
    // names exactly as stack.set held them.
    void savingASetWithAnUnsavedMemberAsksAndRefusesWhenDeclined() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        f->document().Image(1)->SetModifiedFlag(true);
        m_answer = false;
        QVERIFY(!m_app->saveDocumentTo(f->document(), path("copy.set"), 0));
        QVERIFY(!QFile::exists(path("copy.set")));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.front().contains("b1.dat"));
        f->document().Image(1)->SetModifiedFlag(false);
        QVERIFY(m_app->saveDocumentTo(f->document(), path("copy.set"), 0));
        QFile saved(path("copy.set"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("b0.dat\nb1.dat\nb2.dat\nb3.dat\n"));
    }

    void closingTheSetDropsMembersThatExistNowhereElse() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        // Five documents: the set and its four members.
        QCOMPARE(m_app->documents().size(), std::size_t{5});
        // Closing the set leaves none, since no member is open elsewhere.
        QVERIFY(m_app->closeDocument(f->document(), false));
        QTest::qWait(30);
        QCOMPARE(m_app->documents().size(), std::size_t{0});
    }

    // b1.dat, opened first, is the very document the set uses as member 1, and it stays open after
    // the set closes.
    void anImageOpenInAWindowIsSharedWithTheSetAndOutlivesIt() {
        const auto docs = m_app->openDocumentFile(path("b1.dat"));
        QCOMPARE(docs.size(), std::size_t{1});
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        QCOMPARE(f->document().Image(1), static_cast<CImageDoc*>(docs.front()));
        QVERIFY(m_app->closeDocument(f->document(), false));
        QTest::qWait(30);
        QCOMPARE(m_app->documents().size(), std::size_t{1});
    }

    // A one-member set of the scene; its viewport must come within 2 pixels of a band's full 349 x
    // 352 size.
    void aStackWindowShowsItsImageAtFullSizeWhenThereIsRoom() {
        writeText("scene.set", TARNU_TEST_DATA_DIR "/tiff/L7_ETMs.tif\n");
        CMultiImageFrame* f = openSet("scene.set");
        QVERIFY(f);
        const QSize shown = f->activeView()->viewport()->size();
        QVERIFY2(std::abs(shown.width() - 349) <= 2 && std::abs(shown.height() - 352) <= 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    }

    // Builds lines ending #01.tif to #04.tif. Each pane must shrink below 349 but stay above 150
    // wide, with a width-to-height ratio within 0.06 of 349 / 352, about 0.99.
    void aTileWindowTooLargeForTheAreaKeepsTheShapeOfItsPanes() {
        // Four 349 x 352 bands in two rows do not fit a 1000 x 720 main window at full size.
        QByteArray text = "2\n";
        for (int band = 1; band <= 4; ++band)
            text += QByteArray(TARNU_TEST_DATA_DIR "/tiff/L7_ETMs #0") + QByteArray::number(band) + ".tif\n";
        writeText("scene.set", text);
        CMultiImageFrame* f = openSet("scene.set");
        QVERIFY(f);
        for (int i = 0; i < 4; ++i) {
            const QSize pane = f->view(i)->viewport()->size();
            QVERIFY(pane.width() > 150 && pane.width() < 349);
            const double shape = double(pane.width()) / pane.height();
            QVERIFY2(std::abs(shape - 349.0 / 352.0) < 0.06, qPrintable(QString::number(shape)));
        }
    }

    void aCompositeWindowOpensInsideTheArea() {
        // The scene as a stack and a composite beside it leave room only at the bottom right:
        // the new composite window, fitted to its image, must not reach past the area's edge.
        writeText("scene.set", TARNU_TEST_DATA_DIR "/tiff/L7_ETMs.tif\n");
        // natural.set is one line of three band paths, 03, 02 and 01, joined by '|'.
        writeText("natural.set",
                  TARNU_TEST_DATA_DIR "/tiff/L7_ETMs #03.tif|" TARNU_TEST_DATA_DIR
                                      "/tiff/L7_ETMs #02.tif|" TARNU_TEST_DATA_DIR "/tiff/L7_ETMs #01.tif\n");
        CMultiImageFrame* f = openSet("scene.set");
        QVERIFY(f);
        QCOMPARE(m_app->openDocumentFile(path("natural.set")).size(), std::size_t{1});
        QTest::qWait(30);
        f->activeView()->setFocus();
        QVERIFY(f->makeComposite());
        QTest::qWait(30);
        const QRect area = main().mdiArea()->viewport()->rect();
        const auto windows = main().mdiArea()->subWindowList();
        // Three windows: the scene stack, natural.set's window and the new composite; each must
        // lie inside the viewport rectangle.
        QCOMPARE(windows.size(), 3);
        for (const QMdiSubWindow* w : windows)
            QVERIFY2(area.contains(w->geometry()),
                     qPrintable(
                         w->windowTitle() +
                         QStringLiteral(" at %1,%2 %3 x %4").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())));
    }

    void readingTheMembersEndsEachProgressItBegins() {
        // A progress display left begun stays on the screen, modal, over the set.
        auto questions = std::make_unique<ProgressQuestions>();
        const CountingProgress& progress = questions->counting;
        // Moving the unique_ptr leaves the CountingProgress where it is, so the reference taken
        // above stays valid while the application holds it.
        m_app->setQuestions(std::move(questions));
        // The scene is read too, then left out for its size.
        writeText("scene.set", "b0.dat\nb1.dat\n" TARNU_TEST_DATA_DIR "/tiff/L7_ETMs.tif\n");
        CMultiImageFrame* f = openSet("scene.set");
        QVERIFY(f);
        QVERIFY(progress.reports > 0);
        // Three files are read, and at least three displays must begin; each one begun must also
        // end.
        QVERIFY(progress.begun >= 3);
        QCOMPARE(progress.ended, progress.begun);
        QVERIFY(QString::fromStdString(progress.title).startsWith("Reading "));
    }

    // The open fails as a whole with one message naming the missing member, and once queued events
    // run no document is left, not even b0.
    void aMissingMemberFailsNamingIt() {
        writeText("broken.set", "b0.dat\nnone.dat\n");
        QVERIFY(m_app->openDocumentFile(path("broken.set")).empty());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.front().contains("none.dat"));
        QTest::qWait(30);
        QCOMPARE(m_app->documents().size(), std::size_t{0});
    }

    // With SetQuestions the six-band scene opens as one stacked, unmodified set of six; saved, the
    // file ends with the scene's name.
    void aMultiBandFileIsOfferedAsASet() {
        m_app->setQuestions(std::make_unique<SetQuestions>());
        const auto docs = m_app->openDocumentFile(QStringLiteral(TARNU_TEST_DATA_DIR "/tiff/L7_ETMs.tif"));
        QCOMPARE(docs.size(), std::size_t{1});
        QCOMPARE(docs.front()->GetDocType(), DocType::Set);
        auto& set = static_cast<CMultiImageDoc&>(*docs.front());
        QCOMPARE(set.Count(), 6);
        QVERIFY(set.IsStacked());
        QVERIFY(!set.IsModified());
        // Saved, the set names the scene once; read again, it shares the open bands.
        QVERIFY(m_app->saveDocumentTo(set, path("scene.set"), 0));
        QFile saved(path("scene.set"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().trimmed().endsWith("L7_ETMs.tif"));
    }
};

// QTEST_MAIN supplies main and runs the private slots in order; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MultiImageFrameTest)
#include "multi_image_frame_test.moc"
