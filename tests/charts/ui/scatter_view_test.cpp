// The scattergram view: cells drawn between the value axes (dense cells dark, empty ones
// white), the cell cursor moved by keys and the mouse with its status panes, zoom, the
// logarithmic display, copying as SVG and PNG with the counts as text, printing; and the scree
// chart of a PCA with its copy.
#include "charts/scatter_doc.h"
#include "charts/ui/scatter_view.h"
#include "charts/ui/scree_chart.h"
#include "platform/command.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <map>

using namespace tarnu;

namespace {

// Stands in for the status bar: it records each pane's label and text by pane index so the tests
// can check what the view set up and wrote, and it drops messages.
class FakePanes final : public StatusPanes {
public:
    void setupPane(int index, int, const QString& label) override { labels[index] = label; }
    void setPaneText(int index, const QString& text) override { texts[index] = text; }
    void showMessage(const QString&) override {}
    // Keyed by pane index; indexing a pane that was never written yields an empty string.
    std::map<int, QString> labels, texts;
};

/// 20 X classes of width 5 from 100 and 10 Y classes of width 2 from -10; counts on a
/// diagonal band, the densest cell (12, 6) with 1000.
std::unique_ptr<CScatterDoc> sampleDoc() {
    // A 32-bit image of 20 x 10 is the count grid: one uint32 per cell, column x for X class x and
    // row y for Y class y.
    CDIB counts;
    if (!counts.AllocateImage(20, 10, 32)) return nullptr;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // Only cells with x / 2 == y get a count, two per row. For example, x = 4 and 5 on y =
            // 2 give 1 + 8 = 9 and 1 + 10 = 11, (0, 0) gets 1 and (19, 9) gets 172; cells off the
            // band, such as (0, 9), stay 0.
            const std::uint32_t c = (x / 2 == y) ? static_cast<std::uint32_t>(1 + x * y) : 0;
            // Each count is copied as 4 bytes at offset 4 * x of the row's raw bytes.
            std::memcpy(counts.raw().row(y).data() + 4 * x, &c, 4);
        }
    const std::uint32_t dense = 1000;
    // The band would give (12, 6) 1 + 72 = 73; overwriting it with 1000 makes it the one densest
    // cell.
    std::memcpy(counts.raw().row(6).data() + 4 * 12, &dense, 4);
    auto doc = std::make_unique<CScatterDoc>();
    // The four numbers give the X start and width, then the Y start and width, as in the doc
    // comment above. A refused grid returns null, so init fails at its QVERIFY.
    if (!doc->SetCounts(std::move(counts), {100, 5, -10, 2})) return nullptr;
    doc->chart().xAxisName = "red";
    doc->chart().yAxisName = "nir";
    return doc;
}

} // namespace

// init and cleanup run around every test slot, so each test gets a fresh document, view and panes.
class ScatterViewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<CScatterDoc> m_doc;
    std::unique_ptr<CScatterView> m_view;
    FakePanes m_panes;

private slots:
    void init() {
        m_doc = sampleDoc();
        QVERIFY(m_doc);
        m_view = std::make_unique<CScatterView>(*m_doc, &m_panes);
        // A fixed size keeps the cell geometry the same in every test.
        m_view->resize(500, 400);
        m_view->show();
        // Grabbing pixels and sending key events need the widget to be shown on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // Focus lets QTest::keyClick reach the view's key handling.
        m_view->setFocus();
        // Recomputes the axes and cell rectangles for the new size before any test queries them.
        m_view->relayout();
    }
    void cleanup() {
        // The view is reset before the document it was built on.
        m_view.reset();
        m_doc.reset();
        // Clears the recorded labels and texts so no test sees another test's pane values.
        m_panes = {};
    }

    // The 20 X classes of width 5 run from 100 to 200, and the 10 Y classes of width 2 run from
    // -10 to 10.
    void cellsAreDrawnBetweenTheValueAxes() {
        // The X axis covers the X classes' values, the Y axis the Y classes'.
        QVERIFY(m_view->xAxis().axisMin <= 100 && m_view->xAxis().axisMax >= 200);
        QVERIFY(m_view->yAxis().axisMin <= -10 && m_view->yAxis().axisMax >= 10);
        // Renders the view to an image so that the colour at each cell's centre can be read back.
        const QImage shot = m_view->grab().toImage();
        const QPointF dense = m_view->cellRect(12, 6).center();
        // Cell (0, 9) is off the band, so its count is 0.
        const QPointF empty = m_view->cellRect(0, 9).center();
        QCOMPARE(shot.pixelColor(dense.toPoint()), QColor(m_view->cellColour(12, 6)));
        QCOMPARE(shot.pixelColor(empty.toPoint()), QColor(Qt::white));
        // The first Y class is at the bottom: cell (0, 0) lies below cell (0, 1).
        QVERIFY(m_view->cellRect(0, 0).top() > m_view->cellRect(0, 1).top());
        // The densest cell is the darkest.
        QVERIFY(QColor(m_view->cellColour(12, 6)).lightness() < QColor(m_view->cellColour(2, 1)).lightness());
    }

    void keysMoveTheCellCursorAndThePanesFollow() {
        // The labels are set when the view is built; pane 6 is only checked through its text.
        QCOMPARE(m_panes.labels[4], QStringLiteral("Zoom Factor"));
        QCOMPARE(m_panes.labels[5], QStringLiteral("Digital Number"));
        QCOMPARE(m_panes.labels[7], QStringLiteral("Frequency"));
        QCOMPARE(m_panes.labels[8], QStringLiteral("LUT Value"));
        // The cursor starts on the densest cell.
        QCOMPARE(m_view->cursor().x, 12);
        QCOMPARE(m_view->cursor().y, 6);
        // Home goes to (0, 0). The panes then show X class start 100, Y class start -10, count 1
        // and the zoom.
        QTest::keyClick(m_view.get(), Qt::Key_Home);
        QCOMPARE(m_view->cursor().x, 0);
        QCOMPARE(m_view->cursor().y, 0);
        QCOMPARE(m_panes.texts[5], QStringLiteral("100"));
        QCOMPARE(m_panes.texts[6], QStringLiteral("-10"));
        QCOMPARE(m_panes.texts[7], QStringLiteral("1"));
        QCOMPARE(m_panes.texts[4], QStringLiteral("100%"));
        // With Control, the arrows move one class. Without it, they move by ScatterCursor::Step of
        // the axis' minor tick and the class width 5.
        QTest::keyClick(m_view.get(), Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(m_view->cursor().x, 1);
        QTest::keyClick(m_view.get(), Qt::Key_Up, Qt::ControlModifier);
        // The first Y class is drawn at the bottom, so Up moves to a higher class.
        QCOMPARE(m_view->cursor().y, 1); // Up increases y
        const int step = ScatterCursor::Step(m_view->xAxis().minor, 5);
        QTest::keyClick(m_view.get(), Qt::Key_Right);
        QCOMPARE(m_view->cursor().x, 1 + step);
        // End goes to the last class on both axes, (19, 9).
        QTest::keyClick(m_view.get(), Qt::Key_End);
        QCOMPARE(m_view->cursor().x, 19);
        QCOMPARE(m_view->cursor().y, 9);
        QTest::keyClick(m_view.get(), Qt::Key_Right);
        QCOMPARE(m_view->cursor().x, 19); // the cursor stays on the classes
        // The pane shows (19, 9)'s band count, 1 + 19 * 9 = 172.
        QCOMPARE(m_panes.texts[7], QString::number(m_doc->Count(19, 9)));
        QCOMPARE(m_panes.texts[8], QString::number(m_doc->DisplayByte(19, 9)));
    }

    void aPressPutsTheCursorOnTheCellUnderThePointer() {
        // The centre of cell (4, 2), taken from the view's own geometry, is the point pressed.
        const QPoint at = m_view->cellRect(4, 2).center().toPoint();
        QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(m_view->cursor().x, 4);
        QCOMPARE(m_view->cursor().y, 2);
        QCOMPARE(m_panes.texts[7], QString::number(m_doc->Count(4, 2)));
        QCOMPARE(m_panes.texts[8], QString::number(m_doc->DisplayByte(4, 2)));
    }

    void zoomNarrowsTheAxesAroundTheCursor() {
        // Puts the cursor on the dense cell first, so the zoom centres there.
        m_view->setCursorCell(12, 6);
        const double span = m_view->xAxis().dataMax - m_view->xAxis().dataMin;
        // A double click zooms from 100% to 150%, narrowing the X data range.
        QTest::mouseDClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, m_view->cellRect(12, 6).center().toPoint());
        QCOMPARE(m_view->zoom(), 150);
        QVERIFY(m_view->xAxis().dataMax - m_view->xAxis().dataMin < span);
        QCOMPARE(m_panes.texts[4], QStringLiteral("150%"));
        // Zoom values outside the range are clamped to kMaxZoom or kMinZoom.
        m_view->setZoom(5000);
        QCOMPARE(m_view->zoom(), CScatterView::kMaxZoom);
        m_view->setZoom(10);
        QCOMPARE(m_view->zoom(), CScatterView::kMinZoom);
    }

    void theDisplayIsLogarithmicUntilTurnedLinear() {
        // updateCommand fills this state. The logarithmic display starts enabled and checked.
        CommandState s;
        QVERIFY(m_view->updateCommand(scattercmd::kLogDisplay, s));
        QVERIFY(s.enabled && s.checked);
        // (2, 1) has count 3. Against a maximum of 1000 its linear byte is lower than its
        // logarithmic one.
        const int logByte = m_doc->DisplayByte(2, 1);
        QVERIFY(m_view->handleCommand(scattercmd::kLogDisplay));
        QVERIFY(!m_doc->LogDisplay());
        QVERIFY(m_doc->DisplayByte(2, 1) < logByte);
        // A cell with pixels is never drawn white, however small its share on a linear scale.
        QVERIFY(m_view->cellColour(2, 1) != qRgb(255, 255, 255));
        m_view->updateCommand(scattercmd::kLogDisplay, s);
        QVERIFY(!s.checked);
    }

    void copyGivesSvgPngAndTheCounts() {
        // Copy places three clipboard formats: SVG, PNG and tab-separated text.
        QVERIFY(m_view->handleCommand(chartcmd::kCopy));
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat("image/svg+xml"));
        QVERIFY(data->data("image/svg+xml").contains("<svg"));
        QVERIFY(data->hasFormat("image/png"));
        // The text grid starts with a tab and then the X class starts 100, 105, and so on. A row
        // beginning "2" is the Y class 6, since -10 + 6 * 2 = 2.
        QVERIFY(data->text().startsWith(QStringLiteral("\t100\t105\t")));
        QVERIFY(data->text().contains(QStringLiteral("\n2\t")));
    }

    void printsToAFile() {
        // The temporary directory and the PDF are removed when the test ends.
        QTemporaryDir dir;
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("s.pdf"));
        m_view->print(printer);
        // More than 1000 bytes shows that a page with content was written, not just an empty file.
        QVERIFY(QFileInfo(dir.filePath("s.pdf")).size() > 1000);
    }

    void screeChartBarsFollowTheSharesAndCopy() {
        // Eigenvalues 6, 3 and 1 with variance shares 60, 30 and 10, and the title PCA.
        CScreeChart chart({6, 3, 1}, {60, 30, 10}, QStringLiteral("PCA"));
        chart.resize(400, 300);
        QVERIFY(chart.barRect(0).height() > 0);
        // Bar heights follow the values: 6 / 3 = 2 and 3 / 1 = 3, with the first bar leftmost.
        QCOMPARE(chart.barRect(0).height() / chart.barRect(1).height(), 2.0);
        QCOMPARE(chart.barRect(1).height() / chart.barRect(2).height(), 3.0);
        QVERIFY(chart.barRect(0).left() < chart.barRect(1).left());
        // One row per component, numbered pc1 to pc3, with shares and running totals 60, 90 and
        // 100 printed with four decimals.
        QCOMPARE(chart.text(), QStringLiteral("Component\tEigenvalue\t% of variance\tCumulative %\n"
                                              "pc1\t6\t60.0000\t60.0000\npc2\t3\t30.0000\t90.0000\n"
                                              "pc3\t1\t10.0000\t100.0000\n"));
        chart.copyToClipboard();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data->data("image/svg+xml").contains("<svg"));
        QVERIFY(data->hasFormat("image/png"));
        QCOMPARE(data->text(), chart.text());
    }
};

// Creates the application object and runs every private slot. The moc include supplies the
// Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(ScatterViewTest)
#include "scatter_view_test.moc"
