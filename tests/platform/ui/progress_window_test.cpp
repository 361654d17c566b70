// The "Status" window: cancel is seen between reports, the percentage text, the bar's colours
// and the redraw interval.
#include "platform/progress_window.h"

#include <QPushButton>
#include <QtTest>

#include <thread>

using namespace tarnu;

class ProgressWindowTest : public QObject {
    Q_OBJECT
private slots:
    void cancelIsSeenBetweenReports() {
        ProgressWindow w;
        w.begin("Reading scene.tif");
        QVERIFY(w.report(0, 100));
        QVERIFY(w.isVisible());
        QCOMPARE(w.message(), QString("Reading scene.tif"));
        // The click arrives through the event loop, as a user's would.
        QTimer::singleShot(0, w.cancelButton(), &QPushButton::click);
        bool stopped = false;
        for (int row = 1; row <= 1000 && !stopped; ++row) stopped = !w.report(row, 1000);
        QVERIFY(stopped);
        QVERIFY(!w.report(1000, 1000)); // stays cancelled until the operation ends
        w.end();
        QVERIFY(!w.isVisible());
        w.begin("again");
        QVERIFY(w.report(1, 2));
        w.end();
    }

    void percentageTextAndColours() {
        QCOMPARE(ProgressBarWidget::percentText(42), QString("42%"));
        ProgressBarWidget bar;
        bar.resize(200, 20);
        bar.setPercent(50);
        const QImage img = bar.grab().toImage();
        const QColor left = img.pixelColor(5, 3);
        const QColor right = img.pixelColor(194, 3);
        QCOMPARE(left, QColor(0, 0, 255));
        QCOMPARE(right, QColor(255, 255, 255));
        // The text is drawn: some pixels of the middle differ from both plain backgrounds.
        int white = 0, blue = 0;
        for (int x = 70; x < 130; ++x)
            for (int y = 2; y < 18; ++y) {
                const QColor c = img.pixelColor(x, y);
                if (x < 100 && c != QColor(0, 0, 255)) ++white;
                if (x >= 100 && c != QColor(255, 255, 255)) ++blue;
            }
        QVERIFY(white > 0);
        QVERIFY(blue > 0);
    }

    void barIsRedrawnAtMostEvery101Ms() {
        ProgressWindow w;
        w.begin("Filtering");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i <= 300; ++i) {
            QVERIFY(w.report(i, 300));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        QVERIFY(w.redrawCount() >= 1);
        QVERIFY2(w.redrawCount() <= elapsed / 101 + 1, qPrintable(QString::number(w.redrawCount())));
        QCOMPARE(w.percent(), 100);
        QVERIFY(w.shownPercent() <= 100);
        w.end();
    }
};

QTEST_MAIN(ProgressWindowTest)
#include "progress_window_test.moc"
