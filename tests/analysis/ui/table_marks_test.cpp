// What tables draw over image views: training areas and GCP marks in their row colours, the
// legend of a class result (its box, its classes, its SVG copy) and where it goes.
#include "analysis/ui/table_marks.h"
#include "analysis/ui/table_view.h"

#include "analysis/table_test_support.h"

#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include <climits>
#include <set>

using namespace tarnu;
using namespace tarnu::test;

namespace {

// kGround fills every test image, so any other colour was drawn; checked rows draw in yellow and
// unchecked rows in cyan.
const QColor kGround(60, 60, 60), kYellow(255, 255, 0), kCyan(0, 255, 255);

// Large enough by default for the sample areas and GCP marks used here.
QImage ground(int w = 240, int h = 240) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kGround);
    return image;
}

/// Image pixels at one device pixel each (the view at 1:1, scrolled to the origin).
QPoint oneToOne(double x, double y) { return {static_cast<int>(x), static_cast<int>(y)}; }
// Identity mapping, handed to the draw functions as their second mapper.
std::pair<double, double> samePosition(double x, double y) { return {x, y}; }

// Draws the table's training areas over a fresh ground image through the 1:1 mappers.
QImage withAreas(const TrainingSetTable& t) {
    QImage image = ground();
    QPainter p(&image);
    drawTrainingAreas(p, t, oneToOne, samePosition);
    return image;
}

// master picks which point of each GCP row is marked, the master or the slave one.
QImage withMarks(const GcpTable& t, bool master) {
    QImage image = ground();
    QPainter p(&image);
    drawGcpMarks(p, t, master, oneToOne, samePosition);
    return image;
}

/// The distinct colours of an image.
std::set<QRgb> coloursOf(const QImage& image) {
    std::set<QRgb> all;
    // Alpha is forced to opaque so that colours compare by RGB alone.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) all.insert(image.pixel(x, y) | 0xFF000000u);
    return all;
}

// Table colours are stored as 0xBBGGRR, and the bytes are unpacked from low to high into red,
// green and blue, so 0x030201 becomes qRgb(1, 2, 3).
bool has(const std::set<QRgb>& colours, std::uint32_t bgr) {
    return colours.count(qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF)) > 0;
}

// The document must hold a ClassResultTable, because static_cast does not check.
ClassResultTable& resultOf(CTableDoc& doc) { return static_cast<ClassResultTable&>(*doc.table()); }

} // namespace

class TableMarksTest : public QObject {
    Q_OBJECT
private slots:
    void trainingAreasAreOutlinedInTheirRowsColours() {
        auto doc = sampleTrainingSet(); // areas (10, 20) 5 x 6, (100, 40) 3 x 3, (7, 8) 2 x 9
        auto& t = static_cast<TrainingSetTable&>(*doc->table());
        // Unchecking row 1 makes its area draw in cyan.
        t.setRowChecked(1, false);
        const QImage image = withAreas(t);
        // Outline on the area's left edge, its shadow inside it, and the inside left as it was.
        QCOMPARE(image.pixelColor(10, 23), kYellow);
        QCOMPARE(image.pixelColor(11, 23), QColor(Qt::black));
        QCOMPARE(image.pixelColor(12, 23), kGround);
        // (7, 12) lies on the left edge of the third area, which spans y 8 to 16.
        QCOMPARE(image.pixelColor(7, 12), kYellow);
        QCOMPARE(image.pixelColor(100, 41), kCyan); // a disabled row
        QCOMPARE(image.pixelColor(150, 150), kGround);
    }

    void anAreaWithoutItsSizeIsNotDrawn() {
        auto doc = makeTrainingSetTable("T", "a.dat", "a.dat", 0, "", "", {});
        auto& t = static_cast<TrainingSetTable&>(*doc->table());
        // A corner without a size leaves the image in the ground colour alone.
        t.setCorner(0, 30, 30);
        QCOMPARE(coloursOf(withAreas(t)), std::set<QRgb>{kGround.rgb()});
    }

    void areasFarOutsideTheViewAreHarmless() {
        auto doc = makeTrainingSetTable("T", "a.dat", "a.dat", 0, "", "", {});
        auto& t = static_cast<TrainingSetTable&>(*doc->table());
        t.setArea(0, 1e300, -1e300, INT_MAX, INT_MAX);
        t.setArea(1, std::nan(""), 5, 3, 3);
        QImage image = ground();
        QPainter p(&image);
        // Converting NaN or a huge double to int is undefined, so this mapper tests for NaN first
        // and clamps to ±1e6; the test passes if drawing finishes and leaves the middle untouched.
        const PixelToDevice clamped = [](double x, double y) {
            const auto c = [](double v) { return std::isnan(v) ? -1000 : static_cast<int>(std::clamp(v, -1e6, 1e6)); };
            return QPoint(c(x), c(y));
        };
        drawTrainingAreas(p, t, clamped, samePosition);
        p.end();
        QCOMPARE(image.pixelColor(120, 120), kGround);
    }

    void gcpMarksGoOnTheirOwnSide() {
        auto doc = sampleGcp(); // row 0: master (12, 34), slave (56, 78); row 1: master (100, 200) only
        auto& t = static_cast<GcpTable&>(*doc->table());
        const QImage master = withMarks(t, true), slave = withMarks(t, false);
        // The cross through the mark's centre.
        QCOMPARE(master.pixelColor(12, 31), kYellow);
        // (97, 200) is three pixels left of row 1's master point (100, 200), on the horizontal
        // arm, just as (12, 31) is three above (12, 34).
        QCOMPARE(master.pixelColor(97, 200), kYellow);
        QCOMPARE(master.pixelColor(56, 75), kGround);
        QCOMPARE(slave.pixelColor(56, 75), kYellow);
        QCOMPARE(slave.pixelColor(12, 31), kGround);
        QCOMPARE(slave.pixelColor(97, 200), kGround); // row 1 has no slave point
        // Unchecking row 0 turns its slave mark cyan.
        t.setRowChecked(0, false);
        QCOMPARE(withMarks(t, false).pixelColor(56, 75), kCyan);
    }

    void theLegendShowsTheColourOfEveryClassInItsMap() {
        auto doc = sampleClassMeans(); // blue, green and grey classes
        const ClassResultTable& t = resultOf(*doc);
        const QSize size = legendSize(QFontMetrics(QFont()), t);
        // Taller than 24 plus 12 for each of the three classes.
        QVERIFY(size.height() > 24 + 3 * 12);
        QImage image = ground(size.width() + 20, size.height() + 20);
        QPainter p(&image);
        drawLegend(p, QRect(QPoint(10, 10), size), t);
        p.end();
        // Each class colour must appear somewhere in the drawn legend.
        const auto colours = coloursOf(image);
        for (int row = 0; row < 3; ++row) QVERIFY2(has(colours, t.colour(row)), qPrintable(QString::number(row)));
        QCOMPARE(image.pixelColor(12, 12), QColor(Qt::white)); // inside the box
        QCOMPARE(image.pixelColor(5, 5), kGround);             // outside it

        // Two classes of one pixel value: the map names only one of them.
        ClassResult r = sampleResult();
        // Rows 0 and 1 share pixel value 4, so the legend drops an entry and comes out shorter
        // than the three-class one.
        r.pixelValues = {4, 4, 2};
        // Two means per class, as in the 40-class test below.
        auto shared = makeClassMeansTable("Result", r, {10, 12, 50, 55, 13, 14});
        const QSize fewer = legendSize(QFontMetrics(QFont()), resultOf(*shared));
        QVERIFY(fewer.height() < size.height());
    }

    void longLegendsContinueInANewColumn() {
        ClassResult r = sampleResult();
        r.labels.clear();
        r.colours.clear();
        r.pixelValues.clear();
        std::vector<double> means;
        for (int i = 0; i < 40; ++i) {
            r.labels.push_back("class " + std::to_string(i));
            r.colours.push_back(static_cast<std::uint32_t>(i * 5));
            r.pixelValues.push_back(static_cast<std::uint8_t>(i));
            // Two means per class, matching the layout makeClassMeansTable is given elsewhere.
            means.insert(means.end(), {double(i), double(i)});
        }
        auto doc = makeClassMeansTable("Result", r, means);
        const QFontMetrics fm{QFont()};
        // The last argument caps the entries per column. At 40, all classes share one column; at
        // 10, they spread over four, so the legend is over three times as wide and under a third
        // as tall.
        const QSize tall = legendSize(fm, resultOf(*doc), 40), wide = legendSize(fm, resultOf(*doc), 10);
        QVERIFY(wide.width() > 3 * tall.width());
        QVERIFY(wide.height() < tall.height() / 3);
    }

    void theLegendBoxIsTheTablesRectangleWhenItMakesSense() {
        auto doc = sampleClassMeans();
        ClassResultTable& t = resultOf(*doc);
        const QFontMetrics fm{QFont()};
        // own is the legend's natural size placed at (8, 8), the fallback whenever the table's
        // rectangle is unusable.
        const QRect own(QPoint(8, 8), legendSize(fm, t));
        QCOMPARE(legendBox(fm, t), own); // an empty rectangle
        // The rectangle is read as left, top, right, bottom, so {20, 30, 220, 330} becomes 200 x
        // 300 at (20, 30).
        t.setLegendRect({20, 30, 220, 330});
        QCOMPARE(legendBox(fm, t), QRect(20, 30, 200, 300));
        // Each bad rectangle falls back to own: one spans the whole int range, one has its right
        // and bottom before its left and top, and one is INT_MAX wide.
        for (const std::array<std::int32_t, 4>& bad :
             {std::array<std::int32_t, 4>{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
              std::array<std::int32_t, 4>{50, 50, 10, 10}, std::array<std::int32_t, 4>{0, 0, INT_MAX, 100}}) {
            t.setLegendRect(bad);
            QCOMPARE(legendBox(fm, t), own);
        }
    }

    void theLegendCopiesAsSvgWithTheTable() {
        auto doc = sampleClassMeans();
        const QByteArray svg = legendSvg(resultOf(*doc));
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains("Legend"));
        QVERIFY(svg.contains("forest"));
        CTableView view(*doc);
        view.selectAll();
        // A copy of the selected class-result rows carries the same SVG under image/svg+xml,
        // beside the text.
        const auto data = view.makeCopyData();
        QCOMPARE(data->data("image/svg+xml"), svg);
        QVERIFY(data->text().contains("forest"));
        // Other tables copy text only.
        auto classes = sampleClassTable();
        CTableView other(*classes);
        other.selectAll();
        QVERIFY(!other.makeCopyData()->hasFormat("image/svg+xml"));
    }
};

QTEST_MAIN(TableMarksTest)
#include "table_marks_test.moc"
