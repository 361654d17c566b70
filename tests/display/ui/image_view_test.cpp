// The image view: painting through the colour tables, zoom and scrolling, keys and mouse in
// every selection mode, and the status bar readout.
#include "display/ui/image_view.h"

#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/view_display.h"
#include "view_test_support.h"

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace tarnu;

namespace {

// A view of exactly w x h client pixels, shown.
struct Fixture {
    // With the scroll bars off and no frame, the viewport is exactly w x h, so device points map
    // straight onto the mapping.
    explicit Fixture(std::unique_ptr<CImageDoc> d, int w = 200, int h = 150) : doc(std::move(d)) {
        view = std::make_unique<CImageView>(*doc, display, &panes, nullptr);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setFrameShape(QFrame::NoFrame);
        view->resize(w, h);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    // This converts an image pixel to the viewport point that the view's current mapping draws it
    // at.
    QPoint at(int x, int y) const { return {view->mapping().deviceX(x), view->mapping().deviceY(y)}; }
    std::unique_ptr<CImageDoc> doc;
    CViewDisplay display;
    test::RecordingPanes panes;
    std::unique_ptr<CImageView> view;
};

// The drag is a press, one move and a release, all with the left button. It holds the modifiers
// only on press and release.
void drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(w, Qt::LeftButton, mods, from);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, mods, to);
}

} // namespace

class ImageViewTest : public QObject {
    Q_OBJECT
private slots:
    void fitModePaintsOnlyTheScreenAreaOfAHugeImage();
    void stretchChangesColoursNotPixels();
    void doubleClickAndCtrlWheelZoom();
    void scrollOriginStaysAlignedAtIntegerZoom();
    void arrowKeysMoveTheCursorAndShiftSelects();
    void mMovesTheSelectionWithTheCursor();
    void boxDragGivesTheInclusiveRectangle();
    void blockSelectionIsDrawnInvertedOverTheImage();
    void lineAndPointModes();
    void polylineClicksEnterAndBackspace();
    void deleteClearsTheStretch();
    void statusPanesFollowTheCursor();
    void goToPlacesASelection();
};

void ImageViewTest::fitModePaintsOnlyTheScreenAreaOfAHugeImage() {
    // 10000 x 10000: a paint must cost the screen, not the 100 million pixels.
    Fixture f(test::image8(10000, 10000, [](int x, int y) { return (x / 500 + 3 * (y / 500)) * 7; }), 400, 300);
    f.view->setFit(true);
    f.view->viewport()->repaint();
    const QRect image(0, 0, 300, 300); // shape preserved: 300 x 300 on the left
    // The paint records the viewport rectangle it sampled and how many pixels it read: 300 x 300
    // for the fitted square, not the whole image.
    QCOMPARE(f.view->lastPaint().sampled, image);
    QCOMPARE(f.view->lastPaint().pixels, 300LL * 300);
    const QImage shot = f.view->viewport()->grab().toImage();
    for (QPoint d : {QPoint(0, 0), QPoint(17, 250), QPoint(299, 299), QPoint(150, 33)}) {
        const PixelPoint p = f.view->mapping().toPixel({d.x(), d.y()});
        // Each tested device point is mapped back to its image pixel, and the expected grey is
        // computed from that pixel's block.
        const int v = ((p.x / 500 + 3 * (p.y / 500)) * 7) & 0xFF;
        QCOMPARE(shot.pixel(d) & 0xFFFFFF, static_cast<QRgb>(v * 0x010101));
    }
    QCOMPARE(shot.pixel(350, 10) & 0xFFFFFF, 0xFFFFFFu); // white beside the image
    // A partial update samples only the exposed rectangle.
    f.view->viewport()->repaint(QRect(40, 50, 20, 10));
    QCOMPARE(f.view->lastPaint().sampled, QRect(40, 50, 20, 10));
    // Repainting a 20 x 10 rectangle samples just 200 pixels.
    QCOMPARE(f.view->lastPaint().pixels, 200LL);
    shot.save(QStringLiteral("/tmp/tarnu_view_fit.png"));
}

void ImageViewTest::stretchChangesColoursNotPixels() {
    Fixture f(test::image8(50, 40, [](int x, int) { return x * 5; }));
    StretchTable s{};
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    f.display.setStretch(0, s);
    f.view->viewport()->repaint();
    const QImage shot = f.view->viewport()->grab().toImage();
    // Pixel x = 10 holds 50, and the inverting table draws it as grey 205.
    QCOMPARE(shot.pixel(10, 5) & 0xFFFFFF, static_cast<QRgb>((255 - 50) * 0x010101));
    QCOMPARE(f.doc->image().GetValue(10, 5), 50.0);
}

void ImageViewTest::doubleClickAndCtrlWheelZoom() {
    Fixture f(test::image8(100, 100, [](int x, int y) { return x + y; }));
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // A plain double click steps the zoom from 100% to 150% and updates the zoom pane.
    QCOMPARE(f.view->mapping().percent(), 150);
    QCOMPARE(f.panes.texts.value(4), QStringLiteral("150%"));
    f.view->setZoom({100, 100});
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    QCOMPARE(f.view->mapping().percent(), 50);
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    // A second Ctrl double click at 50% leaves the zoom at 50%.
    QCOMPARE(f.view->mapping().percent(), 50);
    // An angle delta of 240 is two standard 120-unit wheel notches upward, with Ctrl held. From
    // 50% the test expects 70%.
    QWheelEvent wheel(QPointF(5, 5), f.view->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view->viewport(), &wheel);
    QCOMPARE(f.view->mapping().percent(), 70);
}

void ImageViewTest::scrollOriginStaysAlignedAtIntegerZoom() {
    Fixture f(test::image8(500, 500, [](int x, int) { return x; }));
    f.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The zoom is {300, 100}, which is three device pixels per image pixel horizontally.
    f.view->setZoom({300, 100});
    for (int v : {1, 2, 301, 302, 1000, 1300}) {
        f.view->horizontalScrollBar()->setValue(v);
        // Scroll values such as 1, 2 or 301 are snapped to a multiple of 3, and the bar is reset
        // to that origin.
        QCOMPARE(f.view->mapping().origin().x % 3, 0);
        QCOMPARE(f.view->horizontalScrollBar()->value(), f.view->mapping().origin().x);
    }
    // Pixel blocks stay whole: the first device column starts a pixel.
    QCOMPARE(f.view->mapping().deviceX(f.view->mapping().toPixel({0, 0}).x), 0);
}

void ImageViewTest::arrowKeysMoveTheCursorAndShiftSelects() {
    Fixture f(test::image8(100, 100, [](int, int) { return 1; }));
    f.view->setFocus();
    // A plain arrow moves by the normal increment, 10 here, and Ctrl moves by one pixel.
    QTest::keyClick(f.view.get(), Qt::Key_Right);
    QCOMPARE(f.view->cursor(), (PixelPoint{10, 0}));
    QTest::keyClick(f.view.get(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(f.view->cursor(), (PixelPoint{10, 1}));
    // Ctrl+End goes to the last pixel, and Home then returns only X to 0.
    QTest::keyClick(f.view.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.view->cursor(), (PixelPoint{99, 99}));
    QTest::keyClick(f.view.get(), Qt::Key_Home);
    QCOMPARE(f.view->cursor(), (PixelPoint{0, 99}));
    QVERIFY(f.view->selection().pointLike());
    // Shift with a movement key selects from the old cursor to the new one.
    QTest::keyClick(f.view.get(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(f.view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyRelease(f.view.get(), Qt::Key_Shift);
    QVERIFY(!f.view->selection().pointLike());
    QCOMPARE(f.view->selection().BoundingRectangle(), (Rect{0, 89, 11, 100}));
    // The caret is hidden while a selection is shown.
    QVERIFY(!f.view->caretShown());
    // A plain movement collapses it.
    QTest::keyClick(f.view.get(), Qt::Key_Left);
    QVERIFY(f.view->selection().pointLike());
    QVERIFY(f.view->caretShown());
}

void ImageViewTest::mMovesTheSelectionWithTheCursor() {
    Fixture f(test::image8(100, 100, [](int, int) { return 1; }));
    f.view->setFocus();
    // The drag makes a box from (5, 20) to (30, 40).
    drag(f.view->viewport(), f.at(5, 20), f.at(30, 40));
    QTest::keyPress(f.view.get(), Qt::Key_M);
    QTest::keyClick(f.view.get(), Qt::Key_Left);
    QTest::keyRelease(f.view.get(), Qt::Key_M);
    // x of the anchor would leave the image: it stays; the other x moves.
    QCOMPARE(f.view->selection().points()[0], (PixelPoint{5, 20}));
    QCOMPARE(f.view->selection().points()[1], (PixelPoint{20, 40}));
    QVERIFY(!f.view->selection().pointLike());
}

void ImageViewTest::boxDragGivesTheInclusiveRectangle() {
    Fixture f(test::image8(100, 50, [](int, int) { return 1; }));
    drag(f.view->viewport(), f.at(10, 10), f.at(5, 20));
    // Dragging up and left is normalised. The release pixel (5, 20) stays inside the box, giving
    // {5, 10, 11, 21}, and it becomes the cursor.
    QCOMPARE(f.view->selection().BoundingRectangle(), (Rect{5, 10, 11, 21}));
    QCOMPARE(f.view->cursor(), (PixelPoint{5, 20}));
    f.view->handleCommand(viewcmd::kSelectAll);
    QCOMPARE(f.view->selection().BoundingRectangle(), (Rect{0, 0, 100, 50}));
    // Select All covers the whole image and puts the cursor on the last pixel.
    QCOMPARE(f.view->cursor(), (PixelPoint{99, 49}));
}

void ImageViewTest::blockSelectionIsDrawnInvertedOverTheImage() {
    Fixture f(test::image8(100, 100, [](int, int) { return 40; }));
    f.view->handleCommand(viewcmd::kBlock);
    drag(f.view->viewport(), f.at(10, 10), f.at(19, 19));
    f.view->viewport()->repaint();
    const QImage shot = f.view->viewport()->grab().toImage();
    // Inside the block, the grey 40 is drawn inverted as 215. Outside it, at x = 25, it stays 40.
    QCOMPARE(shot.pixel(15, 15) & 0xFFFFFF, static_cast<QRgb>((255 - 40) * 0x010101));
    QCOMPARE(shot.pixel(25, 15) & 0xFFFFFF, static_cast<QRgb>(40 * 0x010101));
    // The image itself is untouched.
    QCOMPARE(f.doc->image().GetValue(15, 15), 40.0);
    CommandState state;
    // The call returns true when the view handles the command, and the block mode's entry is
    // expected to be checked.
    QVERIFY(f.view->updateCommand(viewcmd::kBlock, state));
    QVERIFY(state.checked);
}

void ImageViewTest::lineAndPointModes() {
    Fixture f(test::image8(100, 100, [](int, int) { return 1; }));
    f.view->handleCommand(viewcmd::kLine);
    // (QTest takes the point (0, 0) for the widget's centre, so the line starts at (1, 1).)
    drag(f.view->viewport(), f.at(1, 1), f.at(10, 4));
    // The line from (1, 1) to (10, 4) is reported as one row of ten columns.
    QCOMPARE(QString::fromStdString(f.view->selection().displayText()), QStringLiteral("Copy 1R x 10C"));
    QVERIFY(!f.view->caretShown());
    // Point mode collapses the line to its cursor and shows the caret.
    f.view->handleCommand(viewcmd::kPoint);
    QVERIFY(f.view->selection().pointLike());
    QVERIFY(f.view->caretShown());
    // In point mode a drag does not make a selection. It only moves the cursor to where the button
    // is released.
    drag(f.view->viewport(), f.at(20, 20), f.at(30, 25));
    QVERIFY(f.view->selection().pointLike());
    QCOMPARE(f.view->cursor(), (PixelPoint{30, 25}));
}

void ImageViewTest::polylineClicksEnterAndBackspace() {
    Fixture f(test::image8(100, 100, [](int, int) { return 1; }));
    f.view->setFocus();
    f.view->handleCommand(viewcmd::kPolyline);
    // The drag gives the first two points, and the click adds a third.
    drag(f.view->viewport(), f.at(10, 10), f.at(20, 10));
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.at(20, 30));
    QCOMPARE(f.view->selection().points().size(), std::size_t{3});
    // Return closes the polyline and puts the cursor back on its first point.
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    QVERIFY(f.view->selection().isClosedPolyline());
    QCOMPARE(f.view->cursor(), (PixelPoint{10, 10}));
    CommandState state;
    f.view->updateCommand(viewcmd::kGoTo, state);
    // Go To is disabled while the selection is a closed polyline.
    QVERIFY(!state.enabled);
    QTest::keyClick(f.view.get(), Qt::Key_Backspace);
    // The first Backspace is expected to leave all three points.
    QCOMPARE(f.view->selection().points().size(), std::size_t{3});
    QTest::keyClick(f.view.get(), Qt::Key_Backspace);
    QTest::keyClick(f.view.get(), Qt::Key_Backspace);
    // The last segment took the selection with it.
    QVERIFY(f.view->selection().pointLike());
    // The next click after a closed polyline starts afresh.
    drag(f.view->viewport(), f.at(50, 50), f.at(60, 50));
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.at(70, 70));
    QVERIFY(f.view->selection().pointLike());
}

void ImageViewTest::deleteClearsTheStretch() {
    Fixture f(test::image8(20, 20, [](int, int) { return 1; }));
    f.view->setFocus();
    f.display.setStretch(0, StretchTable{});
    // Delete removes the stretch table from band 0 of the shared display.
    QTest::keyClick(f.view.get(), Qt::Key_Delete);
    QVERIFY(!f.display.hasStretch(0));
}

void ImageViewTest::statusPanesFollowTheCursor() {
    Fixture f(test::image16(30, 20, [](int x, int y) { return 1000 + 10 * x + y; }));
    // The view's panes start at index 4 of the recorder: zoom at 4, X at 5, Y at 6, the value at 7
    // and the table entry at 8.
    f.view->setupPanes();
    QCOMPARE(f.panes.widths.value(4), 6);
    QCOMPARE(f.panes.widths.value(5), 4);
    QCOMPARE(f.panes.labels.value(4), QStringLiteral("Zoom Factor"));
    QCOMPARE(f.panes.labels.value(5), QStringLiteral("&Pixel (X):"));
    QCOMPARE(f.panes.labels.value(7), QStringLiteral("Digital Number"));
    QCOMPARE(f.panes.texts.value(4), QStringLiteral("100%"));
    // Moving the cursor updates the readouts at once. Pixel (12, 7) holds 1000 + 10*12 + 7 = 1127.
    f.view->setCursorPixel({12, 7});
    QCOMPARE(f.panes.texts.value(5), QStringLiteral("0012"));
    QCOMPARE(f.panes.texts.value(6), QStringLiteral("0007"));
    QCOMPARE(f.panes.texts.value(7), QString::fromStdString(f.doc->image().FormatValue(1127, 16, nullptr, false)));
    QVERIFY(f.panes.texts.value(7).contains(QStringLiteral("1127")));
    QCOMPARE(f.panes.texts.value(8).size(), 3);
    f.view->setZoom({50, 100});
    QCOMPARE(f.panes.texts.value(4), QStringLiteral("050%"));
}

void ImageViewTest::goToPlacesASelection() {
    Fixture f(test::image8(100, 100, [](int, int) { return 1; }));
    GoToRequest r;
    r.position = {40, 30};
    // A negative width extends the block left from x = 40, so it covers x 30..39 and y 30..34.
    r.size = {-10, 5};
    r.mode = 1;
    r.normalIncrement = 3;
    f.view->applyGoTo(r);
    QCOMPARE(f.view->selection().mode(), SelectionMode::Block);
    QCOMPARE(f.view->selection().BoundingRectangle(), (Rect{30, 30, 40, 35}));
    QCOMPARE(f.view->normalIncrement(), 3);
    // A zero size places no block. It leaves a point selection with the cursor at the requested
    // position.
    r.size = {0, 0};
    f.view->applyGoTo(r);
    QVERIFY(f.view->selection().pointLike());
    QCOMPARE(f.view->cursor(), (PixelPoint{40, 30}));
}

QTEST_MAIN(ImageViewTest)
#include "image_view_test.moc"
