// Brushing between a scattergram made in a set window and the set's images: a box drawn in the
// scattergram marks, over the images' views, the pixels whose value pairs fall in it (and
// nothing else of the views changes); a click, Escape or closing the scattergram clears it; a
// selection in a view of either image lights up the cells its pixels fall in.
#include "analysis/scatter_op.h"
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "app/ui/scatter_ui.h"
#include "charts/scatter_doc.h"
#include "charts/ui/scatter_view.h"
#include "display/ui/image_view.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"
#include "sets/multi_image_doc.h"
#include "sets/ui/multi_image_frame.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnu;

namespace {

constexpr int kWidth = 40, kHeight = 30;

/// Writes a native 8-bit image whose pixel (x, y) is (a x + b y + seed) mod 256.
void writeNative(const QString& path, int a, int b, int seed) {
    PackedBitmap block = CDIB::AllocateBlock(kWidth, kHeight, 8);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>((a * x + b * y + seed) & 0xFF);
    CImageDoc doc;
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

/// The viewport colour at the centre of an image pixel.
QRgb colourAt(const QImage& grab, const CImageView& v, int x, int y) {
    const QPoint a = v.deviceCorner(x, y), b = v.deviceCorner(x + 1, y + 1);
    return grab.pixel((a.x() + b.x() - 1) / 2, (a.y() + b.y() - 1) / 2);
}

} // namespace

class ScatterBrushTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;

    CMainFrame& main() { return m_app->mainFrame(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    CMultiImageFrame* openSet() {
        const auto docs = m_app->openDocumentFile(path("pair.set"));
        if (docs.size() != 1) return nullptr;
        QTest::qWait(30);
        const auto frames = main().framesOf(*docs.front());
        return frames.empty() ? nullptr : dynamic_cast<CMultiImageFrame*>(frames.front()->widget());
    }
    /// The scattergram of the set's two images and its view.
    CScatterView* scattergram(CMultiImageFrame* f) {
        CDoc* doc = f->makeScattergram();
        if (!doc) return nullptr;
        const auto frames = m_app->framesOf(*doc);
        return frames.empty() ? nullptr : dynamic_cast<CScatterView*>(frames.front());
    }
    const CDIB& image(CMultiImageFrame* f, int i) { return f->document().Image(i)->image(); }
    /// The box of the one cell pixel (x, y) falls in.
    static ScatterCellBox cellOf(const CScatterView* v, const CDIB& xi, const CDIB& yi, int x, int y) {
        const ScatterClasses& c = v->document().Classes();
        const int i = static_cast<int>((xi.GetValue(x, y) - c.xStart) / c.xWidth);
        const int j = static_cast<int>((yi.GetValue(x, y) - c.yStart) / c.yWidth);
        return {i, j, i, j};
    }

private slots:
    void initTestCase() {
        writeNative(path("b0.dat"), 1, 2, 0);
        writeNative(path("b1.dat"), 2, 1, 5);
        writeNative(path("b2.dat"), 3, 0, 9);
        QFile f(path("pair.set"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("b0.dat\nb1.dat\n");
    }
    void init() {
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([](const QString&) {});
        m_app->setConfirmation([](const QString&) { return false; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        main().resize(1000, 720);
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
    }
    void cleanup() { m_app.reset(); }

    void aBoxMarksThePixelsOfBothImagesOverTheirViews() {
        CMultiImageFrame* f = openSet();
        QVERIFY(f);
        CScatterView* sv = scattergram(f);
        QVERIFY(sv);
        const CDIB &x = image(f, 0), &y = image(f, 1);
        CImageView* shown = f->activeView();
        QVERIFY(shown);
        QCOMPARE(&shown->document(), f->document().Image(0));
        QTest::qWait(30);
        const QImage before = shown->viewport()->grab().toImage();
        QVERIFY(!scatterMarksOn(*shown));

        // The box around the cells of pixels (3, 4) and (20, 9).
        const ScatterCellBox a = cellOf(sv, x, y, 3, 4), b = cellOf(sv, x, y, 20, 9);
        const ScatterCellBox box = ScatterCellBox::Spanning(a.x0, a.y0, b.x0, b.y0);
        sv->setBrushBox(box);
        QCOMPARE(sv->brushBox(), box);
        const PixelMask expected = sv->document().BoxPixels(x, y, box);
        QVERIFY(expected.count > 1 && expected.count < kWidth * kHeight);
        for (int i : {0, 1}) {
            const PixelMask* marks = scatterMarksOn(*f->view(i));
            QVERIFY2(marks, "both images are marked");
            QCOMPARE(marks->marks, expected.marks);
        }
        // Over the view shown, marked pixels change colour and no other pixel does; the data stay.
        const QImage after = shown->viewport()->grab().toImage();
        int marked = 0;
        for (int row = 0; row < kHeight; ++row)
            for (int col = 0; col < kWidth; ++col) {
                const bool changed = colourAt(after, *shown, col, row) != colourAt(before, *shown, col, row);
                QVERIFY2(changed == expected.at(col, row), qPrintable(QString("pixel %1,%2").arg(col).arg(row)));
                marked += changed;
            }
        QCOMPARE(marked, static_cast<int>(expected.count));
        QVERIFY(expected.at(3, 4) && expected.at(20, 9));
        QCOMPARE(x.GetValue(3, 4), 11.0);

        // Clearing the box takes the marks away.
        sv->clearBrush();
        QVERIFY(!scatterMarksOn(*shown));
        QCOMPARE(shown->viewport()->grab().toImage(), before);
    }

    void aDragDrawsTheBoxAndAClickOrEscapeClearsIt() {
        CMultiImageFrame* f = openSet();
        QVERIFY(f);
        CScatterView* sv = scattergram(f);
        QVERIFY(sv);
        sv->show();
        const QPoint from = sv->cellRect(2, 3).center().toPoint(), to = sv->cellRect(60, 40).center().toPoint();
        QTest::mousePress(sv, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(sv, to);
        QTest::mouseRelease(sv, Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE(sv->brushBox(), (ScatterCellBox{2, 3, 60, 40}));
        QVERIFY(scatterMarksOn(*f->activeView()));
        // A click on one cell clears it.
        QTest::mouseClick(sv, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(sv->brushBox().empty());
        QVERIFY(!scatterMarksOn(*f->activeView()));
        // Escape clears it too.
        sv->setBrushBox({0, 0, 100, 100});
        QVERIFY(scatterMarksOn(*f->activeView()));
        QTest::keyClick(sv, Qt::Key_Escape);
        QVERIFY(sv->brushBox().empty());
        QVERIFY(!scatterMarksOn(*f->activeView()));
    }

    void closingTheScattergramTakesItsMarksAway() {
        CMultiImageFrame* f = openSet();
        QVERIFY(f);
        CScatterView* sv = scattergram(f);
        QVERIFY(sv);
        sv->setBrushBox({0, 0, 1000, 1000});
        QVERIFY(scatterMarksOn(*f->activeView()));
        CScatterDoc& doc = sv->document();
        doc.SetModifiedFlag(false);
        QVERIFY(m_app->closeDocument(doc, false));
        QVERIFY(!scatterMarksOn(*f->activeView()));
    }

    void aScattergramFromAFileMarksNothing() {
        CMultiImageFrame* f = openSet();
        QVERIFY(f);
        CScatterView* made = scattergram(f);
        QVERIFY(made);
        // A copy under another name, so that Open does not find the scattergram already open.
        QVERIFY(made->document().OnSaveDocument(path("pair.sct").toStdString()).ok());
        QFile::remove(path("copy.sct"));
        QVERIFY(QFile::copy(path("pair.sct"), path("copy.sct")));
        const auto docs = m_app->openDocumentFile(path("copy.sct"));
        QCOMPARE(docs.size(), std::size_t{1});
        const auto frames = m_app->framesOf(*docs.front());
        auto* sv = dynamic_cast<CScatterView*>(frames.front());
        QVERIFY(sv);
        sv->setBrushBox({0, 0, 1000, 1000});
        QVERIFY(!sv->brushBox().empty());
        QVERIFY(!scatterMarksOn(*f->activeView()));
    }

    void aSelectionInAnImageLightsUpItsCells() {
        CMultiImageFrame* f = openSet();
        QVERIFY(f);
        CScatterView* sv = scattergram(f);
        QVERIFY(sv);
        sv->show();
        QVERIFY(sv->highlight().empty());
        const CDIB &x = image(f, 0), &y = image(f, 1);
        // A box selection in the view shown (image 1 of the set).
        CSelection box;
        box.Place(SelectionMode::Box, {5, 6}, {9, 8});
        f->activeView()->setSelection(box);
        const Rect pixels{5, 6, 10, 9};
        const std::vector<std::uint32_t> expected =
            sv->document().CellsOfPixels(x, y, std::span<const Rect>(&pixels, 1));
        QCOMPARE(sv->highlight(), expected);
        std::uint32_t total = 0;
        for (std::uint32_t c : expected) total += c;
        QCOMPARE(total, 15u);
        // The cells are drawn in the highlight colour, the others are not.
        const QImage grab = sv->grab().toImage();
        const ScatterCellBox lit = cellOf(sv, x, y, 5, 6), dark = cellOf(sv, x, y, 30, 25);
        QCOMPARE(grab.pixel(sv->cellRect(lit.x0, lit.y0).center().toPoint()), CScatterView::highlightColour());
        QVERIFY(grab.pixel(sv->cellRect(dark.x0, dark.y0).center().toPoint()) != CScatterView::highlightColour());
        // A line selection: the pixels along it.
        CSelection line;
        line.Place(SelectionMode::Line, {0, 0}, {9, 0});
        f->activeView()->setSelection(line);
        const Rect row{0, 0, 10, 1};
        QCOMPARE(sv->highlight(), sv->document().CellsOfPixels(x, y, std::span<const Rect>(&row, 1)));

        // A selection in an image the scattergram was not made of changes nothing.
        const auto others = m_app->openDocumentFile(path("b2.dat"));
        QCOMPARE(others.size(), std::size_t{1});
        const auto frames = main().framesOf(*others.front());
        QVERIFY(!frames.empty());
        CImageView* other = nullptr;
        for (CImageView* v : frames.front()->widget()->findChildren<CImageView*>()) other = v;
        QVERIFY(other);
        other->setSelection(box);
        QCOMPARE(sv->highlight(), sv->document().CellsOfPixels(x, y, std::span<const Rect>(&row, 1)));
    }
};

QTEST_MAIN(ScatterBrushTest)
#include "scatter_brush_test.moc"
