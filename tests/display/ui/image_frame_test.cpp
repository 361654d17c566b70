// The image frame: clipboard round trips between views and frames, paste order, the colour
// bar, printing, splitting and the frame's commands.
#include "display/ui/image_frame.h"

#include "display/clip_image.h"
#include "display/ui/color_bar.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_view.h"
#include "display/ui/view_mime.h"
#include "view_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnu;

namespace {

// The frame holds references to the document and to the pane recorder. Because members are
// destroyed in reverse order, the frame goes first, before the hooks, the panes and the document
// it points at.
struct FrameFixture {
    explicit FrameFixture(std::unique_ptr<CImageDoc> d) : doc(std::move(d)) {
        frame = std::make_unique<CImageFrame>(*doc, &panes, hooks);
        frame->resize(300, 250);
        frame->show();
        // The wait for exposure lets paint and focus events reach the frame before the test drives
        // it.
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }
    CImageView& view() { return *frame->activeView(); }
    std::unique_ptr<CImageDoc> doc;
    test::RecordingPanes panes;
    std::shared_ptr<DisplayHooks> hooks = std::make_shared<DisplayHooks>();
    std::unique_ptr<CImageFrame> frame;
};

// Mode 1 places a Block selection of w x h pixels at (x, y). For example, block(5, 6, 4, 3) covers
// the rectangle {5, 6, 9, 9}, whose right and bottom edges are exclusive.
GoToRequest block(int x, int y, int w, int h) {
    GoToRequest r;
    r.position = {x, y};
    r.size = {w, h};
    r.mode = 1;
    return r;
}

} // namespace

class ImageFrameTest : public QObject {
    Q_OBJECT
private slots:
    void copiedBlockPastesAsANewImageWithItsRawValues();
    void copiedTextFollowsTheStretchOutputSwitch();
    void selectionRecordPastesOntoAnotherView();
    void pointLikeSelectionOffersOnlyRecordBarAndPalette();
    void clipboardDataSurviveTheView();
    void emptyFrameTakesAPastedBitmap();
    void printsAPageWithHeaderFooterAndColourBar();
    void splitGivesFourPanesAndScrollBarsGoEverywhere();
    void reflectAndClearStretchCommands();
    void trueColourFrameHidesTheColourBar();
};

void ImageFrameTest::copiedTextFollowsTheStretchOutputSwitch() {
    StretchTable invert{};
    for (int j = 0; j < 256; ++j) invert[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(255 - j);
    // Pixel (x, y) holds 10x + y. The block at (1, 2), two wide and one high, covers the values 12
    // and 22.
    FrameFixture f(test::image8(6, 4, [](int x, int y) { return 10 * x + y; }));
    f.view().display().setStretch(0, invert);
    f.view().applyGoTo(block(1, 2, 2, 1));
    // On (the program's default): what is shown, the display bytes through the stretch.
    f.hooks->stretchOutput = [] { return true; };
    f.view().copy();
    // Through the inverting table, 12 and 22 become 255-12 = 243 and 255-22 = 233, tab-separated
    // on one row.
    QCOMPARE(QApplication::clipboard()->mimeData()->text(), QStringLiteral("243\t233\n"));
    // Off: the image's own values.
    f.hooks->stretchOutput = [] { return false; };
    f.view().copy();
    // Raw values are written zero-padded to three digits.
    QCOMPARE(QApplication::clipboard()->mimeData()->text(), QStringLiteral("012\t022\n"));

    // A line over wide data: raw values, or the display bytes through the stretch.
    FrameFixture w(test::image16(4, 2, [](int x, int) { return 1000 * (x + 1); }));
    w.hooks->stretchOutput = [] { return false; };
    w.view().display().setStretch(0, invert);
    CSelection line = w.view().selection();
    line.Place(SelectionMode::Line, {0, 0}, {3, 0});
    w.view().setSelection(line);
    w.view().copy();
    // The first row is skipped as a heading, so sample i is on row i+1. The four points along x =
    // 0..3 give 1000 through 4000.
    QStringList rows = QApplication::clipboard()->mimeData()->text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.value(1), QStringLiteral("1000"));
    QCOMPARE(rows.value(4), QStringLiteral("4000"));
    w.hooks->stretchOutput = [] { return true; };
    w.view().copy();
    rows = QApplication::clipboard()->mimeData()->text().split('\n', Qt::SkipEmptyParts);
    // The expected bytes are the line's display samples passed through the inverting table, with
    // one row per sample after the heading.
    const auto shown = w.doc->image().SampleLine(line.Line(), true);
    QCOMPARE(rows.size(), static_cast<qsizetype>(shown.size()) + 1);
    for (std::size_t i = 0; i < shown.size(); ++i)
        QCOMPARE(rows.value(static_cast<qsizetype>(i) + 1), QString::number(255 - static_cast<int>(shown[i])));
}

void ImageFrameTest::copiedBlockPastesAsANewImageWithItsRawValues() {
    // The image's own values go to the clipboard with the stretch output switch off.
    FrameFixture f(test::image16(40, 30, [](int x, int y) { return 300 + 40 * y + x; }));
    f.hooks->stretchOutput = [] { return false; };
    f.view().applyGoTo(block(5, 6, 4, 3));
    f.view().copy();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data->hasFormat(QStringLiteral("application/x-wintarnu-select")));
    QVERIFY(data->hasFormat(QStringLiteral("application/x-wintarnu-image")));
    // The display text counts rows before columns: 3R x 4C for the 4-wide, 3-high block.
    QCOMPARE(QString::fromUtf8(data->data(QLatin1String(mime::kDisplayText))), QStringLiteral("Copy 3R x 4C"));
    QCOMPARE(data->text(), QString::fromStdString(f.doc->image().ValuesAsText({5, 6, 9, 9}, nullptr, false)));
    const QImage shown = qvariant_cast<QImage>(data->imageData());
    QCOMPARE(shown.size(), QSize(4, 3));
    QVERIFY(data->data(QLatin1String(mime::kColourBar)).contains("<svg"));

    std::unique_ptr<CImageDoc> pasted;
    // The hook captures the document that a paste produces, instead of opening a new window.
    f.hooks->adoptDocument = [&pasted](std::unique_ptr<CImageDoc> d) { pasted = std::move(d); };
    // The selection record is offered before the image data, so a plain paste prefers re-placing
    // the selection.
    QVERIFY(f.frame->pasteFormats(data).indexOf(mime::select()) == 0);
    QVERIFY(f.frame->pasteFormat(data, mime::image()));
    QVERIFY(pasted);
    QCOMPARE(pasted->image().width(), 4);
    QCOMPARE(pasted->image().height(), 3);
    QCOMPARE(pasted->image().rawBits(), 16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) QCOMPARE(pasted->image().GetValue(x, y), f.doc->image().GetValue(5 + x, 6 + y));
}

void ImageFrameTest::selectionRecordPastesOntoAnotherView() {
    FrameFixture a(test::image8(50, 50, [](int x, int) { return x; }));
    FrameFixture b(test::image8(60, 60, [](int, int y) { return y; }));
    // Frame a is switched to line mode before the drag, so the pasted record has a Line mode to
    // compare.
    a.view().handleCommand(viewcmd::kLine);
    // A first click would only activate the view.
    a.frame->activateWindow();
    a.view().setFocus();
    QTRY_VERIFY(a.view().hasFocus());
    QTest::mousePress(a.view().viewport(), Qt::LeftButton, {}, QPoint(3, 4));
    QTest::mouseMove(a.view().viewport(), QPoint(20, 30));
    QTest::mouseRelease(a.view().viewport(), Qt::LeftButton, {}, QPoint(20, 30));
    a.view().copy();
    // Pasting the record re-creates the selection in b with the same mode and points, and moves
    // the cursor to match.
    QVERIFY(b.frame->handleCommand(viewcmd::kPaste));
    QCOMPARE(b.view().selection().mode(), SelectionMode::Line);
    QCOMPARE(b.view().selection().points(), a.view().selection().points());
    QCOMPARE(b.view().cursor(), a.view().cursor());
    // A record with a point outside the image is refused.
    FrameFixture c(test::image8(10, 10, [](int, int) { return 0; }));
    // Frame c is only 10 x 10, so the dragged line's points fall outside it. The paste fails and
    // leaves c's selection point-like.
    QVERIFY(!c.frame->pasteFrom(QApplication::clipboard()->mimeData()));
    QVERIFY(c.view().selection().pointLike());
}

void ImageFrameTest::pointLikeSelectionOffersOnlyRecordBarAndPalette() {
    FrameFixture f(test::image8(20, 20, [](int, int) { return 3; }));
    // The copy data is returned as an owned pointer, so it is wrapped here and never placed on the
    // clipboard.
    const std::unique_ptr<QMimeData> data(f.view().makeCopyData());
    // With nothing selected there is no text, image or bitmap. Only the record, the colour bar and
    // the palette are offered, in that order.
    QCOMPARE(data->formats(),
             (QStringList{mime::select(), QLatin1String(mime::kColourBar), QLatin1String(mime::kPalette)}));
    const QByteArray pal = data->data(QLatin1String(mime::kPalette));
    const auto entries =
        readLogicalPalette({reinterpret_cast<const std::byte*>(pal.constData()), static_cast<std::size_t>(pal.size())});
    QVERIFY(entries);
    QCOMPARE(entries->size(), std::size_t{256});
    // The 8-bit image has no colour table set, and entry 128 is expected to be opaque with all
    // three channels at 0x80.
    QCOMPARE((*entries)[128], 0xFF808080u);
}

void ImageFrameTest::clipboardDataSurviveTheView() {
    auto doc = test::image8(20, 20, [](int x, int y) { return x + y; });
    {
        // A frame made without panes or hooks is enough for copying. It is destroyed at the end of
        // the block, before the clipboard is read.
        CImageFrame frame(*doc, nullptr);
        frame.activeView()->applyGoTo(block(2, 2, 3, 2));
        frame.activeView()->copy();
    }
    // The promised formats were rendered before the view went.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // The block at (2, 2), three wide and two high, matches the rectangle {2, 2, 5, 4}.
    QCOMPARE(data->text(), QString::fromStdString(doc->image().ValuesAsText({2, 2, 5, 4}, nullptr, false)));
    QVERIFY(!data->data(mime::image()).isEmpty());
}

void ImageFrameTest::emptyFrameTakesAPastedBitmap() {
    FrameFixture source(test::image8(30, 30, [](int x, int) { return 8 * x; }));
    // The copied block starts at x = 1, so its column 2 is source column 3, which holds 8*3 = 24.
    source.view().applyGoTo(block(1, 0, 5, 5));
    source.view().copy();
    CImageDoc empty;
    // A frame over an empty document offers the bitmap format and loads the pasted pixels as its
    // image.
    CImageFrame frame(empty, nullptr);
    QVERIFY(frame.pasteFormats(QApplication::clipboard()->mimeData()).contains(QLatin1String(mime::kBitmap)));
    QVERIFY(frame.pasteFormat(QApplication::clipboard()->mimeData(), QLatin1String(mime::kBitmap)));
    QCOMPARE(empty.image().width(), 5);
    QCOMPARE(empty.image().GetValue(2, 0), 24.0);
}

void ImageFrameTest::printsAPageWithHeaderFooterAndColourBar() {
    FrameFixture f(test::image8(200, 100, [](int x, int y) { return (x ^ y) & 0xFF; }));
    f.doc->SetDescription("A test pattern");
    QImage page(595, 842, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        // This paints page 1 of 1 inside 30-pixel margins on a white image the size of a page at
        // 72 dots per inch.
        f.view().paintPage(p, page.rect().adjusted(30, 30, -30, -30), 1, 1);
    }
    // The page is saved for inspection by eye.
    page.save(QStringLiteral("/tmp/tarnu_print_page.png"));
    // The image is fitted to the width with its aspect kept: 200 x 100 -> about 520 x 260.
    const int left = 30 + QFontMetrics(QFont()).height() / 2;
    // Red equals green because the 8-bit image is drawn in grey.
    QCOMPARE(QColor(page.pixel(left + 2, 120)).red(), QColor(page.pixel(left + 2, 120)).green());
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));
    // Printing goes to a PDF file, and a file over 1000 bytes is taken to mean a page was written.
    f.view().print(printer);
    QVERIFY(QFile(dir.filePath(QStringLiteral("page.pdf"))).size() > 1000);
}

void ImageFrameTest::splitGivesFourPanesAndScrollBarsGoEverywhere() {
    FrameFixture f(test::image8(500, 500, [](int, int) { return 1; }));
    // An all-zero table still counts as a stretch for the checks below.
    StretchTable s{};
    f.view().display().setStretch(0, s);
    f.frame->split(2, 2);
    for (int pane = 0; pane < 4; ++pane) QVERIFY(f.frame->view(pane));
    // Each pane's view draws through the frame's display record for that pane.
    QVERIFY(&f.frame->view(3)->display() == &f.frame->displayRecord(3));
    // Toggling the scroll bars through the frame switches them off in all four panes.
    f.frame->handleCommand(viewcmd::kToggleScrollBars);
    for (int pane = 0; pane < 4; ++pane)
        QCOMPARE(f.frame->view(pane)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The active pane leaving hands its stretch to the pane that stays.
    f.frame->view(3)->setFocus();
    // Processing events lets the focus change reach the frame and make pane 3 active before the
    // merge.
    QApplication::processEvents();
    f.frame->displayRecord(3).setStretch(0, s);
    f.frame->displayRecord(0).clearStretch();
    f.frame->split(1, 1);
    QVERIFY(!f.frame->view(3));
    // Pane 0 had its stretch cleared, so the stretch it holds after the merge must have come from
    // the active pane 3.
    QVERIFY(f.frame->displayRecord(0).hasStretch(0));
}

void ImageFrameTest::reflectAndClearStretchCommands() {
    FrameFixture f(test::image8(4, 2, [](int x, int y) { return 10 * y + x; }));
    CommandState state;
    // The command state is filled even when it disables the command, and the call returns true
    // because the frame handles this command.
    QVERIFY(f.frame->updateCommand(viewcmd::kClearStretch, state));
    QVERIFY(!state.enabled);
    f.view().display().setStretch(0, StretchTable{});
    f.frame->updateCommand(viewcmd::kClearStretch, state);
    QVERIFY(state.enabled);
    f.frame->handleCommand(viewcmd::kClearStretch);
    QVERIFY(!f.view().display().hasStretch(0));
    f.frame->handleCommand(viewcmd::kReflectX);
    // Pixel (x, y) holds 10y + x. Reflecting in X puts the old (3, 0) at (0, 0), which is 3.
    QCOMPARE(f.doc->image().GetValue(0, 0), 3.0);
    f.frame->handleCommand(viewcmd::kReflectY);
    // Reflecting in Y then brings up row 1, which is already reflected, so (0, 0) holds 10 + 3 =
    // 13.
    QCOMPARE(f.doc->image().GetValue(0, 0), 13.0);
}

void ImageFrameTest::trueColourFrameHidesTheColourBar() {
    PackedBitmap rgb = CDIB::AllocateBlock(8, 8, 24);
    auto doc = std::make_unique<CImageDoc>();
    // This is a 24-bit, true-colour image with no palette.
    doc->SetImage(std::move(rgb), 24, {}, DataKind::Unsigned, nullptr);
    FrameFixture f(std::move(doc));
    QVERIFY(f.frame->colorBar()->isHidden());
    FrameFixture g(test::image8(8, 8, [](int, int) { return 0; }));
    QVERIFY(!g.frame->colorBar()->isHidden());
    // A single-band 8-bit image is expected to get one strip on its colour bar.
    QCOMPARE(g.frame->colorBar()->strips(), 1);
}

QTEST_MAIN(ImageFrameTest)
#include "image_frame_test.moc"
