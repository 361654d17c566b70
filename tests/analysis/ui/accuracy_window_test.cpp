// The accuracy report window: every section of the report in its grid, and both copies.
#include "analysis/ui/accuracy_window.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace tarnu;

namespace {

AccuracyReport sample() {
    // Two classes: water 5 right, 1 found as town; town 3 right; one water pixel unclassified.
    std::vector<double> m(25, 0.0);
    // Counts sit in a 5 x 5 row-major matrix, so m[5] is row 1, column 0 and m[10] is row 2,
    // column 0; 5 + 3 on the diagonal out of 10 counted gives the 80.00 overall accuracy checked
    // below.
    m[0] = 5;
    m[1] = 0;
    m[5] = 1;
    m[6] = 3;
    m[10] = 1;
    AccuracyReport r = makeAccuracyReport({"water", "town"}, m);
    // One separability pair, between classes 0 and 1, so the grid gains its Jeffries-Matusita
    // section.
    r.separability = {{0, 1, 1873.2, 1.8}};
    return r;
}

/// The row of the grid whose first cell holds the text; -1 for none.
int rowOf(const QTableWidget& grid, const QString& first) {
    // Only column 0 is compared, and the first match wins.
    for (int r = 0; r < grid.rowCount(); ++r)
        if (grid.item(r, 0) && grid.item(r, 0)->text() == first) return r;
    return -1;
}

} // namespace

class AccuracyWindowTest : public QObject {
    Q_OBJECT
private slots:
    void gridHoldsEverySection() {
        AccuracyWindow w(sample());
        const QTableWidget& g = *w.grid();
        const int water = rowOf(g, "water");
        QVERIFY(water >= 0);
        QCOMPARE(g.item(water, 1)->text(), QString("5"));
        QCOMPARE(g.item(water, 3)->text(), QString("5"));
        // The Unclassified row must come after the class rows.
        QVERIFY(rowOf(g, "Unclassified") > water);
        const int overall = rowOf(g, "Overall accuracy %");
        QVERIFY(overall >= 0);
        // (5 + 3) / 10 counted, shown with two decimals.
        QCOMPARE(g.item(overall, 1)->text(), QString("80.00"));
        QVERIFY(rowOf(g, "Kappa") >= 0);
        QVERIFY(rowOf(g, "Kappa 95% interval") >= 0);
        const int producers = rowOf(g, "Class");
        QVERIFY(producers >= 0);
        bool separability = false;
        // The Jeffries-Matusita heading may sit in any column, so every cell is searched.
        for (int r = 0; r < g.rowCount(); ++r)
            for (int c = 0; c < g.columnCount(); ++c)
                if (g.item(r, c) && g.item(r, c)->text() == "Jeffries-Matusita (0-2)") separability = true;
        QVERIFY(separability);
    }
    void copiesAsTextAndAsTable() {
        AccuracyWindow w(sample());
        QTest::mouseClick(w.copyTextButton(), Qt::LeftButton);
        const QString text = QApplication::clipboard()->text();
        QVERIFY(text.contains("Overall accuracy %"));
        // The plain-text copy carries no tabs, while the table copy below is tab-separated with
        // CRLF line ends and also carries HTML.
        QVERIFY(!text.contains('\t'));
        QTest::mouseClick(w.copyTableButton(), Qt::LeftButton);
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QVERIFY(mime->text().contains("water\t5\t0\t5\r\n"));
        QVERIFY(mime->html().contains("<td>water</td>"));
    }
};

QTEST_MAIN(AccuracyWindowTest)
#include "accuracy_window_test.moc"
