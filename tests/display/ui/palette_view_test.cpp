// The palette grid: its layout from the device resolution and the window's width, selection by
// mouse and keys with the status bar readout, Update's ramp into the selection, Copy, Paste,
// drops, the printed page, and the empty document.
#include "display/clip_image.h"
#include "display/palette_doc.h"
#include "display/ui/display_commands.h"
#include "display/ui/palette_form.h"
#include "display/ui/palette_frame.h"
#include "display/ui/palette_view.h"
#include "display/ui/view_mime.h"
#include "display/ui/view_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QtTest>

using namespace tarnu;

namespace {

// Turns an RGB triple into the packed 32-bit form in which the document's palette entries are
// compared.
std::uint32_t rgb(int r, int g, int b) { return argbOf({r, g, b}); }

// Encodes a palette with logicalPalette and copies the bytes into a QByteArray, the form that
// QMimeData stores.
QByteArray paletteBytes(std::span<const std::uint32_t> palette) {
    const auto b = logicalPalette(palette);
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// The caller owns the returned object; the drop test wraps it in a unique_ptr because the drag
// events do not take ownership of their data.
QMimeData* paletteData(std::span<const std::uint32_t> palette) {
    auto* data = new QMimeData;
    data->setData(QLatin1String(mime::kPalette), paletteBytes(palette));
    return data;
}

// A ramp from black to white, so entry i is the grey (i, i, i); tests below rely on entry 9 being
// (9, 9, 9) and entry 100 being (100, 100, 100).
std::unique_ptr<CPaletteDoc> greyDoc() {
    auto doc = std::make_unique<CPaletteDoc>();
    doc->MakeFrom(rampPalette({0, 0, 0}, {255, 255, 255}));
    return doc;
}

/// A view of a document, shown at a size whose grid the test knows.
struct Shown {
    // Declared before view, so the document is built first and destroyed last and exists for the
    // whole life of the view built from it. Panes is likewise built before the view that writes to
    // it.
    std::unique_ptr<CPaletteDoc> doc = greyDoc();
    test::RecordingPanes panes;
    std::unique_ptr<CPaletteView> view;

    // QVERIFY inside a constructor only returns from the constructor, so a window that never
    // appears fails the test but still leaves a built object.
    explicit Shown(QSize size = {400, 200}) {
        view = std::make_unique<CPaletteView>(*doc, &panes);
        view->resize(size);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    // Converts an entry to the centre of its cell in viewport coordinates, which is where the
    // mouse events are sent.
    QPoint centreOf(int entry) const { return view->cellInViewport(entry).center(); }
};

} // namespace

class PaletteViewTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a width and a resolution. The cell follows the resolution (19 pixels at 96
    // dpi, 38 at 192, never under 5). The columns are the width divided by the cell, at least one.
    // The rows round 256 / columns up: 1000 / 38 gives 26 columns, and 256 / 26 = 9.8 gives 10
    // rows.
    void gridLaysCellsOutByResolutionAndWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("96 dpi") << 400 << 96 << 19 << 21 << 13;         // 256 / 21 = 12.2 -> 13
        QTest::newRow("exact rows") << 19 * 16 << 96 << 19 << 16 << 16; // 16 x 16
        QTest::newRow("narrow") << 10 << 96 << 19 << 1 << 256;          // at least one column
        QTest::newRow("low resolution") << 100 << 20 << 5 << 20 << 13;  // cells at least 5 pixels
        QTest::newRow("high resolution") << 1000 << 192 << 38 << 26 << 10;
    }
    void gridLaysCellsOutByResolutionAndWidth() {
        QFETCH(int, width);
        QFETCH(int, dpi);
        QFETCH(int, cell);
        QFETCH(int, columns);
        QFETCH(int, rows);
        const PaletteGrid g = PaletteGrid::layout(width, dpi, dpi, 256);
        QCOMPARE(g.cellWidth, cell);
        QCOMPARE(g.cellHeight, cell);
        QCOMPARE(g.columns, columns);
        QCOMPARE(g.rows, rows);
        // Cell i at column i mod columns, row i div columns.
        QCOMPARE(g.cell(columns + 1).topLeft(), QPoint(columns > 1 ? cell : 0, columns > 1 ? cell : 2 * cell));
        QVERIFY(!g.swatch(0).isEmpty());
        QVERIFY(g.cell(0).contains(g.swatch(0)));
        // The gap is min(5, cell / 2): 5 pixels for 19-pixel cells, and 2 for the 5-pixel cells of
        // the low-resolution row.
        QCOMPARE(g.cell(0).width() - g.swatch(0).width(), std::min(5, cell / 2)); // 5 between squares
    }

    // A width of 190 at 96 dpi gives 10 columns of 19 pixels, and 256 / 10 = 25.6 gives 26 rows.
    // Points left of or above the grid map to entry 0.
    void pointsAreClampedToTheGridAndTheLastEntry() {
        const PaletteGrid g = PaletteGrid::layout(10 * 19, 96, 96, 256); // 10 columns, 26 rows
        QCOMPARE(g.entryAt({-50, -50}), 0);
        // (59, 40) lies in column 3, row 2, so it is entry 2 * 10 + 3 = 23.
        QCOMPARE(g.entryAt({19 * 3 + 2, 19 * 2 + 2}), 23);
        QCOMPARE(g.entryAt({5000, 19}), 19);         // past the right edge: the row's last column
        // Column 9 of row 25 would be entry 259, which does not exist, so the result is clamped to
        // the last entry, 255.
        QCOMPARE(g.entryAt({19 * 9, 19 * 25}), 255); // the last row holds 250..255 only
        QCOMPARE(g.entryAt({0, 100000}), 250);
        // A grid of zero entries has no cell to hit and answers -1.
        QCOMPARE(PaletteGrid::layout(100, 96, 96, 0).entryAt({1, 1}), -1);
    }

    // A new view selects everything, 0 to 255. A press sets both the anchor and the end, and the
    // drag moves only the end. Panes 5 and 6 show the start and end as three digits with leading
    // zeros.
    void pressAndDragSelectFromTheAnchorToTheEnd() {
        Shown s;
        QCOMPARE(s.view->anchor(), 0);
        QCOMPARE(s.view->selectionEnd(), 255);
        QTest::mousePress(s.view->viewport(), Qt::LeftButton, {}, s.centreOf(10));
        QCOMPARE(s.view->anchor(), 10);
        QCOMPARE(s.view->selectionEnd(), 10);
        QTest::mouseMove(s.view->viewport(), s.centreOf(20));
        QTest::mouseRelease(s.view->viewport(), Qt::LeftButton, {}, s.centreOf(20));
        QCOMPARE(s.view->anchor(), 10);
        QCOMPARE(s.view->selectionEnd(), 20);
        QCOMPARE(s.panes.texts[5], QString("010"));
        QCOMPARE(s.panes.texts[6], QString("020"));
    }

    // Only panes 5 and 6 get labels and a width of 3; the neighbouring panes 4, 7 and 8 get width
    // 0. The texts show the full default selection.
    void focusSetsUpTheSelectionPanes() {
        Shown s;
        s.view->setupPanes();
        QCOMPARE(s.panes.labels[5], QString("Selection start"));
        QCOMPARE(s.panes.labels[6], QString("Selection end"));
        QCOMPARE(s.panes.widths[5], 3);
        QCOMPARE(s.panes.widths[4], 0);
        QCOMPARE(s.panes.widths[7], 0);
        QCOMPARE(s.panes.widths[8], 0);
        QCOMPARE(s.panes.texts[5], QString("000"));
        QCOMPARE(s.panes.texts[6], QString("255"));
    }

    // Without Shift, a key moves the end and brings the anchor along; with Shift, the anchor
    // stays. Down moves by one row, that is by the column count. Right at 255 and Up on the first
    // row are clamped, so nothing moves.
    void keysMoveTheEndAndShiftKeepsTheAnchor() {
        Shown s;
        const int columns = s.view->grid().columns;
        s.view->setSelection(5, 5);
        QTest::keyClick(s.view.get(), Qt::Key_Right);
        QCOMPARE(s.view->anchor(), 6);
        QCOMPARE(s.view->selectionEnd(), 6);
        QTest::keyClick(s.view.get(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(s.view->anchor(), 6);
        QCOMPARE(s.view->selectionEnd(), 6 + columns);
        QTest::keyClick(s.view.get(), Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(s.view->selectionEnd(), 255);
        QTest::keyClick(s.view.get(), Qt::Key_Right); // clamped at the last entry
        QCOMPARE(s.view->anchor(), 255);
        QTest::keyClick(s.view.get(), Qt::Key_Home);
        QCOMPARE(s.view->anchor(), 0);
        QCOMPARE(s.view->selectionEnd(), 0);
        QTest::keyClick(s.view.get(), Qt::Key_Up);
        QCOMPARE(s.view->selectionEnd(), 0);
    }

    // At 200 by 60 pixels only about three rows fit, so End must scroll to show entry 255. The
    // scroll bar's maximum stays below the row count, so the view scrolls by whole rows rather
    // than by pixels.
    void theEndIsScrolledIntoViewByWholeRows() {
        Shown s({200, 60}); // 10 columns, about 3 rows visible
        QCOMPARE(s.view->firstRow(), 0);
        QTest::keyClick(s.view.get(), Qt::Key_End);
        const int rows = s.view->grid().rows;
        QVERIFY(s.view->firstRow() > 0);
        QVERIFY(s.view->verticalScrollBar()->maximum() < rows);
        QVERIFY(s.view->viewport()->rect().intersects(s.view->cellInViewport(255)));
        QTest::keyClick(s.view.get(), Qt::Key_Home);
        QCOMPARE(s.view->firstRow(), 0);
    }

    // Select All replaces any selection with anchor 0 and end 255.
    void selectAllTakesEveryEntry() {
        Shown s;
        s.view->setSelection(40, 41);
        QVERIFY(s.view->handleCommand(viewcmd::kSelectAll));
        QCOMPARE(s.view->anchor(), 0);
        QCOMPARE(s.view->selectionEnd(), 255);
    }

    // The anchor, 20, gets the first colour and the end, 10, gets the second, so the ramp runs
    // backwards here. Entry 9, outside the selection, keeps its grey. The view emits
    // paletteChanged once and the document becomes modified.
    void updateRampsTheSelectionFromTheAnchor() {
        Shown s;
        s.view->setSelection(20, 10);
        QSignalSpy changed(s.view.get(), &CPaletteView::paletteChanged);
        s.view->updateWithColours({255, 0, 0}, {0, 0, 255});
        QCOMPARE(changed.count(), 1);
        QVERIFY(s.doc->IsModified());
        QCOMPARE(s.doc->GetPalette()[20], rgb(255, 0, 0));
        QCOMPARE(s.doc->GetPalette()[10], rgb(0, 0, 255));
        QCOMPARE(s.doc->GetPalette()[9], rgb(9, 9, 9));
    }

    // The frame ties the form's Update button to its view. The selection 10 to 20 ramps from From,
    // still black, to To, green, so entry 15 halfway lands at 128. The frame also names the grid
    // as the target of view commands.
    void theFramesUpdateButtonSendsTheFormsColours() {
        auto doc = greyDoc();
        CPaletteFrame frame(*doc, nullptr);
        frame.resize(600, 500);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.view()->setSelection(10, 20);
        frame.form()->setColour(CPaletteForm::To, {0, 255, 0});
        QTest::mouseClick(frame.form()->updateButton(), Qt::LeftButton);
        QCOMPARE(doc->GetPalette()[10], rgb(0, 0, 0));
        QCOMPARE(doc->GetPalette()[15], rgb(0, 128, 0));
        QCOMPARE(doc->GetPalette()[20], rgb(0, 255, 0));
        QCOMPARE(frame.activeViewTarget(), static_cast<CommandTarget*>(frame.view()));
    }

    // updateCommand returns true when the view handles the command and fills in whether it is
    // enabled. The copy goes through the system clipboard, so the second view's paste replaces its
    // whole grey palette with the red ramp.
    void copyAndPasteCarryThePalette() {
        Shown from;
        from.view->setSelection(0, 255);
        from.view->updateWithColours({0, 0, 0}, {255, 0, 0});
        CommandState copy;
        QVERIFY(from.view->updateCommand(viewcmd::kCopy, copy));
        QVERIFY(copy.enabled);
        QVERIFY(from.view->handleCommand(viewcmd::kCopy));
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(QLatin1String(mime::kPalette)));

        Shown to;
        CommandState paste;
        QVERIFY(to.view->updateCommand(viewcmd::kPaste, paste));
        QVERIFY(paste.enabled);
        QVERIFY(to.view->handleCommand(viewcmd::kPaste));
        QVERIFY(to.doc->IsModified());
        QCOMPARE(std::vector<std::uint32_t>(to.doc->GetPalette().begin(), to.doc->GetPalette().end()),
                 rampPalette({0, 0, 0}, {255, 0, 0}));
    }

    // With only text on the clipboard, Paste is disabled and paste() refuses.
    void pasteNeedsAPaletteOnTheClipboard() {
        Shown s;
        auto* text = new QMimeData;
        text->setText("no palette");
        QApplication::clipboard()->setMimeData(text);
        CommandState paste;
        QVERIFY(s.view->updateCommand(viewcmd::kPaste, paste));
        QVERIFY(!paste.enabled);
        QVERIFY(!s.view->paste(QApplication::clipboard()->mimeData()));
        // A palette block that is cut short changes nothing.
        QMimeData broken;
        // Only the first 40 bytes of an encoded palette are kept, too few for a whole block. The
        // paste must fail, leaving entry 100 grey and the document unmodified.
        broken.setData(QLatin1String(mime::kPalette), paletteBytes(rampPalette({}, {9, 9, 9})).left(40));
        QVERIFY(!s.view->paste(&broken));
        QCOMPARE(s.doc->GetPalette()[100], rgb(100, 100, 100));
        QVERIFY(!s.doc->IsModified());
    }

    // The enter event must be accepted for a drop to follow. Both events go straight to the
    // viewport with sendEvent and are handled before it returns. The drop replaces all entries, so
    // entry 0 is blue and entry 255 yellow.
    void aDroppedPaletteReplacesTheDocuments() {
        Shown s;
        std::unique_ptr<QMimeData> data(paletteData(rampPalette({0, 0, 255}, {255, 255, 0})));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(s.view->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(s.view->viewport(), &drop);
        QCOMPARE(s.doc->GetPalette()[0], rgb(0, 0, 255));
        QCOMPARE(s.doc->GetPalette()[255], rgb(255, 255, 0));
    }

    // An image view's copy data carry its display palette in the palette format, so the grid takes
    // that palette on paste. The image's ramp starts at green, and so does entry 0.
    void anImageViewsCopyDataPastesItsPalette() {
        auto image = test::image8(4, 3, [](int x, int) { return x; });
        CViewDisplay display;
        CImageView imageView(*image, display, nullptr, nullptr);
        display.setPalette(rampPalette({0, 255, 0}, {255, 0, 255}));
        std::unique_ptr<QMimeData> data(imageView.makeCopyData());
        Shown s;
        QVERIFY(s.view->paste(data.get()));
        QCOMPARE(s.doc->GetPalette()[0], rgb(0, 255, 0));
    }

    // At 50 dots per inch the cells are 10 pixels, so 580 / 10 = 58 columns. Entries 0, 57, 58 and
    // 255 check the first and last cells of the first row, the start of the second row and the
    // last entry.
    void aPrintedPageLaysTheGridOutForThePagesWidth() {
        auto doc = std::make_unique<CPaletteDoc>();
        doc->MakeFrom(rampPalette({0, 0, 255}, {255, 0, 0}));
        doc->SetName("ramp");
        CPaletteView view(*doc, nullptr);
        QImage page(600, 400, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        const QRect area(10, 10, 580, 380);
        view.paintPage(painter, area, 50, 50); // cells of 10 pixels: 58 columns
        painter.end();
        const PaletteGrid g = PaletteGrid::layout(area.width(), 50, 50, 256);
        QCOMPARE(g.columns, 58);
        // The grid is drawn one and a half text lines below the area's top, leaving room for the
        // document's name.
        const int top = 10 + QFontMetrics(QFont(), &page).height() * 3 / 2; // below the name
        for (int entry : {0, 57, 58, 255}) {
            const QPoint centre = g.swatch(entry).center() + QPoint(area.left(), top);
            QCOMPARE(page.pixel(centre), doc->GetPalette()[static_cast<std::size_t>(entry)]);
        }
    }

    // An empty document can neither copy nor give copy data. Update on it first fills a grey
    // palette and then ramps into the selection, so entries 0 to 9 turn red while entry 200 stays
    // grey 200.
    void anEmptyDocumentOffersNothingToCopyAndUpdateStartsItFromGrey() {
        CPaletteDoc doc;
        CPaletteView view(doc, nullptr);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CommandState copy;
        QVERIFY(view.updateCommand(viewcmd::kCopy, copy));
        QVERIFY(!copy.enabled);
        QVERIFY(!view.makeCopyData());
        view.grab(); // paints the hint without entries
        view.setSelection(0, 9);
        view.updateWithColours({255, 0, 0}, {255, 0, 0});
        QVERIFY(!doc.IsEmpty());
        QCOMPARE(doc.GetPalette()[5], rgb(255, 0, 0));
        QCOMPARE(doc.GetPalette()[200], rgb(200, 200, 200));
    }
};

QTEST_MAIN(PaletteViewTest)
#include "palette_view_test.moc"
