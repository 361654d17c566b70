// The manual stretch editor: keys and the mouse edit the knots of a stretch document, and every
// change is installed live on the image view it was made from (colours, never pixels).
#include "app/settings.h"
#include "charts/stretch_doc.h"
#include "charts/ui/stretch_options_dialog.h"
#include "charts/ui/stretch_view.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/view_test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

using namespace tarnu;

namespace {

// Flattens the bitmap row by row into one byte vector, so that the pixels before and after an edit
// can be compared.
std::vector<std::byte> bytesOf(const PackedBitmap& b) {
    std::vector<std::byte> out;
    for (int y = 0; y < b.height(); ++y) {
        const auto row = b.row(y);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Each test builds its own 32 x 32 image and frame. The stretch editor is opened only when a test
// asks for it.
struct Fixture {
    // Pixel values are x * 4 + y, so they run from 0 at (0, 0) to 155 at (31, 31).
    Fixture() : doc(test::image8(32, 32, [](int x, int y) { return x * 4 + y; })) {
        frame = std::make_unique<CImageFrame>(*doc, &panes);
        frame->resize(300, 250);
        frame->show();
        // On failure, QVERIFY records it and returns from the constructor.
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }
    // true gives the manual editor and false copies the view's current stretch. Opening again
    // replaces the previous document and view.
    void openEditor(bool manual) {
        stretch = frame->makeStretchDocument(manual);
        QVERIFY(stretch);
        // The chart gets its own panes, so its texts never mix with the frame's.
        view = std::make_unique<CStretchView>(*stretch, &chartPanes);
        view->resize(300, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setFocus();
    }
    // The table installed for channel 0 of the active view, or null when none is installed.
    const StretchTable* applied() { return frame->activeView()->display().stretch(0); }
    // Members are destroyed in reverse order: the view before its stretch document, and the frame
    // before the image document and panes it was built on.
    std::unique_ptr<CImageDoc> doc;
    test::RecordingPanes panes, chartPanes;
    std::unique_ptr<CImageFrame> frame;
    std::unique_ptr<CStretchDoc> stretch;
    std::unique_ptr<CStretchView> view;
};

} // namespace

class StretchViewTest : public QObject {
    Q_OBJECT
private slots:
    void manualStartsFromIdentityWithTheFirstKnotCurrent();
    void viewCopiesTheCurrentTableWithoutKnots();
    void keysMoveTheCurrentKnotAndApplyLive();
    void tabWrapsAndEndKnotsKeepTheirX();
    void insertAndDeleteKeys();
    void doubleClickAddsAndRemovesKnots();
    void dragMovesAKnot();
    void closedFrameIsNotSentTo();
    void viewAndManualStartFromAnAutoLinearStretchWithItsKnots();
    void manualStartsFromTheLastEditAndClearGoesBackToIdentity();
    void stretchFileAppliedOnOpenKeepsItsKnots();
    void optionsDialogRefusesBadEntriesInOrder();
    void optionsDialogStoresAndSetsTheOptions();
};

void StretchViewTest::manualStartsFromIdentityWithTheFirstKnotCurrent() {
    Fixture f;
    f.openEditor(true);
    QVERIFY(f.stretch->editable());
    // A manual editor starts from the identity table, with its two end knots, and is marked
    // modified.
    QCOMPARE(f.stretch->table(), StretchBlock::identity());
    QCOMPARE(f.view->currentKnot(), 0);
    QVERIFY(f.stretch->IsModified());
}

void StretchViewTest::viewCopiesTheCurrentTableWithoutKnots() {
    Fixture f;
    // Equalisation installs a table without knots, which a view-mode editor then copies.
    QVERIFY(f.frame->handleCommand(viewcmd::kEqualize));
    const StretchTable current = *f.applied();
    f.openEditor(false);
    QCOMPARE(f.stretch->table().map, current);
    QVERIFY(!f.stretch->editable());
    // -1 means that no knot is current.
    QCOMPARE(f.view->currentKnot(), -1);
    // Keys change nothing on a table without knots.
    QTest::keyClick(f.view.get(), Qt::Key_Up);
    QCOMPARE(f.stretch->table().map, current);
}

void StretchViewTest::keysMoveTheCurrentKnotAndApplyLive() {
    Fixture f;
    // A snapshot of the display pixels, to show at the end that only colour tables change.
    const auto pixels = bytesOf(f.doc->image().display());
    f.openEditor(true);
    // Control+Up raises the current knot by one, from (0, 0) to (0, 1), so the installed table
    // maps 0 to 1.
    QTest::keyClick(f.view.get(), Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(f.stretch->table().knots[0], (StretchKnot{0, 1}));
    QVERIFY(f.applied());
    QCOMPARE((*f.applied())[0], std::uint8_t{1});
    // End puts the knot at 255, so grey 0 is now drawn white (low 24 bits all set).
    QTest::keyClick(f.view.get(), Qt::Key_End);
    QCOMPARE(f.stretch->table().knots[0].y, std::uint8_t{255});
    QCOMPARE((*f.applied())[0], std::uint8_t{255});
    QCOMPARE(f.frame->activeView()->display().colourTable(0)[0] & 0xFFFFFF, 0xFFFFFFu);
    QTest::keyClick(f.view.get(), Qt::Key_Home);
    QCOMPARE((*f.applied())[0], std::uint8_t{0});
    // Panes 5 and 6 show the current knot's x and y.
    QCOMPARE(f.chartPanes.texts[5], QStringLiteral("0"));
    QCOMPARE(f.chartPanes.texts[6], QStringLiteral("0"));
    QCOMPARE(bytesOf(f.doc->image().display()), pixels);
}

void StretchViewTest::tabWrapsAndEndKnotsKeepTheirX() {
    Fixture f;
    f.openEditor(true);
    // Shift+Tab from knot 0 wraps to the last knot.
    QTest::keyClick(f.view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(f.view->currentKnot(), 1);
    // Left on an end knot leaves its x at 255.
    QTest::keyClick(f.view.get(), Qt::Key_Left);
    QCOMPARE(f.stretch->table().knots[1], (StretchKnot{255, 255}));
    // Page Down lowers y by more than the plain step.
    QTest::keyClick(f.view.get(), Qt::Key_PageDown);
    QVERIFY(f.stretch->table().knots[1].y < 255);
    // Tab from the last knot wraps back to knot 0.
    QTest::keyClick(f.view.get(), Qt::Key_Tab);
    QCOMPARE(f.view->currentKnot(), 0);
}

void StretchViewTest::insertAndDeleteKeys() {
    Fixture f;
    f.openEditor(true);
    // Delete on an end knot is refused, so the count stays 2.
    QTest::keyClick(f.view.get(), Qt::Key_Delete); // the first knot stays
    QCOMPARE(f.stretch->table().knotCount, 2);
    // Insert adds a knot halfway to the next one on the current curve: between (0, 0) and (255,
    // 255) that is (127, 127). The new knot becomes current.
    QTest::keyClick(f.view.get(), Qt::Key_Insert);
    QCOMPARE(f.stretch->table().knotCount, 3);
    QCOMPARE(f.view->currentKnot(), 1);
    QCOMPARE(f.stretch->table().knots[1], (StretchKnot{127, 127}));
    // Control+Down lowers the new knot to 126, and the installed table follows at once.
    QTest::keyClick(f.view.get(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE((*f.applied())[127], std::uint8_t{126});
    // Backspace deletes the current inner knot, which restores the identity.
    QTest::keyClick(f.view.get(), Qt::Key_Backspace);
    QCOMPARE(f.stretch->table(), StretchBlock::identity());
    QCOMPARE((*f.applied())[127], std::uint8_t{127});
    // Each insert halves the gap to the next knot: 127, 191, ... 251; 253 is too close.
    for (int i = 0; i < 8; ++i) QTest::keyClick(f.view.get(), Qt::Key_Insert);
    QCOMPARE(f.stretch->table().knotCount, 8);
    QCOMPARE(f.stretch->table().knots[6].x, std::uint8_t{251});
    QCOMPARE(f.view->currentKnot(), 6);
}

void StretchViewTest::doubleClickAddsAndRemovesKnots() {
    Fixture f;
    f.openEditor(true);
    // mapX and mapY turn table values into widget coordinates. Double-clicking at (64, 200) adds a
    // knot there.
    const QPoint at(qRound(f.view->mapX(64)), qRound(f.view->mapY(200)));
    QTest::mouseDClick(f.view.get(), Qt::LeftButton, {}, at);
    QCOMPARE(f.stretch->table().knotCount, 3);
    QCOMPARE(f.view->currentKnot(), 1);
    const StretchKnot k = f.stretch->table().knots[1];
    // Two units of slack cover rounding between pixels and table values.
    QVERIFY(std::abs(k.x - 64) <= 2 && std::abs(k.y - 200) <= 2);
    // The installed table passes through the new knot.
    QCOMPARE((*f.applied())[k.x], k.y);
    // On a knot: removed; on an end knot: refused.
    QTest::mouseDClick(f.view.get(), Qt::LeftButton, {}, f.view->knotPosition(1).toPoint());
    QCOMPARE(f.stretch->table().knotCount, 2);
    QTest::mouseDClick(f.view.get(), Qt::LeftButton, {}, f.view->knotPosition(0).toPoint());
    // Eleven clicks at x = 21, 42, ..., 231 would make 13 knots, but the count stops at 12.
    QCOMPARE(f.stretch->table().knotCount, 2); // Twelve at most.
    for (int i = 1; i <= 11; ++i)
        QTest::mouseDClick(f.view.get(), Qt::LeftButton, {},
                           QPoint(qRound(f.view->mapX(i * 21)), qRound(f.view->mapY(10))));
    QCOMPARE(f.stretch->table().knotCount, 12);
    QVERIFY(f.stretch->table().knotsValid());
}

void StretchViewTest::dragMovesAKnot() {
    Fixture f;
    f.openEditor(true);
    // Knot 1 is the end knot (255, 255).
    const QPoint start = f.view->knotPosition(1).toPoint();
    const QPoint end(start.x(), qRound(f.view->mapY(100)));
    QTest::mousePress(f.view.get(), Qt::LeftButton, {}, start);
    QVERIFY(f.view->dragging());
    QCOMPARE(f.view->currentKnot(), 1);
    // The move event is built directly so that it carries the held left button, which the drag
    // needs.
    QMouseEvent move(QEvent::MouseMove, QPointF(end), f.view->mapToGlobal(QPointF(end)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(f.view.get(), &move);
    const int y = f.stretch->table().knots[1].y;
    QVERIFY(std::abs(y - 100) <= 2);
    // While dragging, the installed table already maps 255 to the knot's new y.
    QCOMPARE(static_cast<int>((*f.applied())[255]), y);
    QTest::mouseRelease(f.view.get(), Qt::LeftButton, {}, end);
    QVERIFY(!f.view->dragging());
    // An end knot keeps its x when dragged.
    QCOMPARE(f.stretch->table().knots[1].x, std::uint8_t{255});
}

void StretchViewTest::closedFrameIsNotSentTo() {
    Fixture f;
    f.openEditor(true);
    // Destroys the image frame while the editor stays open.
    f.frame.reset();
    QTest::keyClick(f.view.get(), Qt::Key_Up); // no frame to receive: nothing happens
    // The knot still moves in the document; only the installation on the gone frame is skipped.
    QVERIFY(f.stretch->table().knots[0].y > 0);
}

void StretchViewTest::optionsDialogRefusesBadEntriesInOrder() {
    Settings settings;
    StretchOptions options = settings.stretch();
    // A snapshot of the global stretch options, to show that a refused dialog leaves them alone.
    const StretchOptions before = stretchOptions();
    StretchOptionsDialog dlg(options, settings.applyStretchToNew);
    QStringList shown;
    // Collects the dialog's messages instead of showing them, so the tests can count them.
    dlg.setMessageSink([&](const QString& t) { shown << t; });
    // A maximum of 3% below the minimum is the first check to fail.
    dlg.maxPercentEdit()->setText("3");
    dlg.accept();
    QCOMPARE(dlg.lastMessage(), QStringLiteral("The maximum % cannot be less than the minimum %"));
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    dlg.maxPercentEdit()->setText("95");
    // With the percentages fixed, 1 level fails the next check, the range from 2 to 256.
    dlg.levelsEdit()->setText("1");
    dlg.accept();
    QCOMPARE(dlg.lastMessage(), QStringLiteral("Please enter an integer between 2 and 256."));
    dlg.levelsEdit()->setText("16");
    dlg.gaussianMinEdit()->setText("2");
    dlg.gaussianMaxEdit()->setText("1");
    dlg.accept();
    QCOMPARE(dlg.lastMessage(), QStringLiteral("The maximum value must be greater than the minimum value"));
    // Each of the three refusals produced one message.
    QCOMPARE(shown.size(), 3);
    // Nothing stored while refused.
    QCOMPARE(options, settings.stretch());
    // The default of applying to new images stays on.
    QVERIFY(settings.applyStretchToNew);
    QCOMPARE(stretchOptions(), before);
}

void StretchViewTest::optionsDialogStoresAndSetsTheOptions() {
    Settings settings;
    StretchOptions options = settings.stretch();
    const StretchOptions before = stretchOptions();
    StretchOptionsDialog dlg(options, settings.applyStretchToNew);
    dlg.minPercentEdit()->setText("2");
    dlg.maxPercentEdit()->setText("98");
    dlg.levelsEdit()->setText("16");
    dlg.gaussianMinEdit()->setText("-2");
    dlg.gaussianMaxEdit()->setText("2.5");
    // Unchecking this box turns off applyStretchToNew.
    dlg.outputBox()->setChecked(false);
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(options.minPercent, 2);
    QCOMPARE(options.maxPercent, 98);
    QCOMPARE(options.levels, 16);
    QCOMPARE(options.gaussianMin, -2.0);
    QCOMPARE(options.gaussianMax, 2.5);
    QVERIFY(!settings.applyStretchToNew);
    QCOMPARE(stretchOptions(), options);
    setStretchOptions(before);
}

void StretchViewTest::viewAndManualStartFromAnAutoLinearStretchWithItsKnots() {
    Fixture f;
    // A block whose values run 40..71 (x 10..17, y 0..3): the linear table has inner knots.
    CSelection sel;
    sel.Place(SelectionMode::Block, {10, 0}, {17, 3});
    f.frame->activeView()->setSelection(sel);
    // The stretch rectangle ends one past the block's last column and row.
    QCOMPARE(f.frame->stretchRect(), (Rect{10, 0, 18, 4}));
    // The automatic linear stretch keeps two inner knots: the lower one at output 0, the upper one
    // at 255.
    QVERIFY(f.frame->handleCommand(viewcmd::kAutoLinear));
    const StretchBlock* installed = f.frame->activeView()->display().stretchBlock(0);
    QVERIFY(installed);
    QCOMPARE(installed->knotCount, 4);
    const StretchBlock expected = *installed;
    QCOMPARE(expected.knots[0], (StretchKnot{0, 0}));
    QCOMPARE(expected.knots[3], (StretchKnot{255, 255}));
    QCOMPARE(expected.knots[1].y, std::uint8_t{0});
    QCOMPARE(expected.knots[2].y, std::uint8_t{255});

    // Unlike the equalised table, a copied table with knots stays editable.
    f.openEditor(false);
    QCOMPARE(f.stretch->table(), expected);
    QVERIFY(f.stretch->editable());
    // The old view is dropped before a second editor is opened.
    f.view.reset();
    f.openEditor(true);
    QCOMPARE(f.stretch->table(), expected);
    QCOMPARE(f.view->currentKnot(), 0);
}

void StretchViewTest::manualStartsFromTheLastEditAndClearGoesBackToIdentity() {
    Fixture f;
    f.openEditor(true);
    // Inserts a middle knot and raises it to 255, giving an edited table to carry over.
    QTest::keyClick(f.view.get(), Qt::Key_Insert);
    QCOMPARE(f.stretch->table().knotCount, 3);
    QTest::keyClick(f.view.get(), Qt::Key_End);
    const StretchBlock edited = f.stretch->table();
    // The edit is installed on the image view as it is made.
    QCOMPARE(*f.frame->activeView()->display().stretchBlock(0), edited);
    // A second editor starts where the first left off.
    f.view.reset();
    f.openEditor(true);
    QCOMPARE(f.stretch->table(), edited);
    // Clearing removes the installed block, so the next manual editor starts from the identity
    // again.
    QVERIFY(f.frame->handleCommand(viewcmd::kClearStretch));
    QVERIFY(!f.frame->activeView()->display().stretchBlock(0));
    f.view.reset();
    f.openEditor(true);
    QCOMPARE(f.stretch->table(), StretchBlock::identity());
}

void StretchViewTest::stretchFileAppliedOnOpenKeepsItsKnots() {
    Fixture f;
    StretchBlock t = StretchBlock::identity();
    // addAt returns the new knot's index, or a negative value when it refuses.
    QVERIFY(knots::addAt(t, 100, 30) >= 0);
    // The table is installed on each of the three channels checked below.
    f.frame->applyStretchTable(t);
    for (int c = 0; c < 3; ++c) {
        QVERIFY(f.frame->activeView()->display().stretchBlock(c));
        QCOMPARE(*f.frame->activeView()->display().stretchBlock(c), t);
    }
    f.openEditor(true);
    QCOMPARE(f.stretch->table(), t);
}

QTEST_MAIN(StretchViewTest)
#include "stretch_view_test.moc"
