// Histogram and transect windows: made from an image view's selection through the
// application, painted by their views, saved and opened again.
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "charts/hist_doc.h"
#include "charts/transect_doc.h"
#include "charts/ui/hist_view.h"
#include "charts/ui/transect_view.h"
#include "display/selection.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/view_test_support.h"
#include "platform/open_questions.h"
#include "platform/qsettings_store.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace tarnu;

// Each test builds a fresh CApp in init. The application's messages are collected so that a test
// can check that nothing was reported.
class ChartViewsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    // Cleared in init. Filled by the application's message sink.
    QStringList m_messages;

    QString path(const char* name) const { return m_dir.filePath(name); }

    /// Adopts an image into the application and returns its active view.
    CImageView* showImage(std::unique_ptr<CImageDoc> doc) {
        // If the document is not adopted, or it has no window, the result is nullptr, and the
        // caller's QVERIFY fails.
        CDoc* d = m_app->mainFrame().adoptDocument(std::move(doc));
        if (!d) return nullptr;
        const auto frames = m_app->mainFrame().framesOf(*d);
        if (frames.empty()) return nullptr;
        // The window is made active so that the application's newDocument and newChoices work from
        // this image.
        m_app->mainFrame().mdiArea()->setActiveSubWindow(frames.front());
        auto* frame = dynamic_cast<CImageFrame*>(frames.front()->widget());
        return frame ? frame->activeView() : nullptr;
    }

    // Looks at the document's first window only, and returns nullptr if there is none or its
    // widget is not a View.
    template <class View> View* viewOf(CDoc& doc) {
        const auto frames = m_app->mainFrame().framesOf(doc);
        return frames.empty() ? nullptr : dynamic_cast<View*>(frames.front()->widget());
    }

    /// A histogram of the Box (2, 1)..(9, 4) of an image with 40 on its left half and 200
    /// on its right half: 24 pixels of 40, 8 of 200.
    CHistDoc* boxHistogram() {
        // The Box corners are inclusive: columns 2 to 9 and rows 1 to 4 give 32 pixels. Columns 2
        // to 7 hold 40 (6 × 4 = 24) and columns 8 to 9 hold 200 (2 × 4 = 8).
        CImageView* view = showImage(test::image8(16, 8, [](int x, int) { return x < 8 ? 40 : 200; }));
        if (!view) return nullptr;
        CSelection s = view->selection();
        s.Place(SelectionMode::Box, {2, 1}, {9, 4});
        view->setSelection(s);
        // The helper insists that a Box selection offers Histogram as the first choice, and fails
        // otherwise.
        const std::vector<DocType> choices = m_app->newChoices();
        if (choices.empty() || choices.front() != DocType::Histogram) return nullptr;
        return dynamic_cast<CHistDoc*>(m_app->newDocument(DocType::Histogram));
    }

private slots:
    void init() {
        m_messages.clear();
        m_app = std::make_unique<CApp>(
            std::make_unique<QSettingsStore>(std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat)));
        // Messages are kept, not dropped, so savedHistogramOpensWithTheSameSeries can check that
        // opening reported nothing.
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        m_app->start({}, {false, true});
        m_app->mainFrame().resize(1100, 800);
    }
    void cleanup() { m_app.reset(); }

    void histogramOfABoxCountsItsPixelsAndDrawsTheirBars() {
        CHistDoc* hist = boxHistogram();
        QVERIFY(hist);
        QCOMPARE(hist->GetDocType(), DocType::Histogram);
        // A newly made histogram has never been saved, so it starts out modified.
        QVERIFY(hist->IsModified());
        QCOMPARE(hist->SeriesCount(), 1);
        const HistSeries& s = hist->Series(0);
        QCOMPARE(s.counts.at(40), 24u);
        QCOMPARE(s.counts.at(200), 8u);
        QCOMPARE(hist->Total(0), 32.0);

        CHistView* view = viewOf<CHistView>(*hist);
        QVERIFY(view);
        auto* window = m_app->mainFrame().framesOf(*hist).front();
        window->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        const QImage image = view->grab().toImage();
        // relayout runs at the same maximised size as the grab, so the mapping below should match
        // the painted image.
        view->relayout();
        // Counts up to 24 on a scale from 0; classes up to 256 on one from 0.
        QCOMPARE(view->yAxis().axisMin, 0.0);
        QVERIFY(view->yAxis().axisMax >= 24);
        QVERIFY(view->xAxis().axisMax >= 256);
        auto pixel = [&](double cls, double count) {
            // Class c covers c to c + 1 on the X axis, so c + 0.5 is the middle of its bar.
            const int x = static_cast<int>(std::floor(view->mapX(cls + 0.5)));
            const int y = static_cast<int>(std::floor(view->mapY(count)));
            return image.pixelColor(x, y);
        };
        QCOMPARE(pixel(40, 20), QColor(Qt::black));  // inside the tall bar
        QCOMPARE(pixel(200, 6), QColor(Qt::black));  // inside the short bar
        QCOMPARE(pixel(200, 12), QColor(Qt::white)); // above it
        // Class 120 has no pixels, so the plot is white even just above the baseline.
        QCOMPARE(pixel(120, 3), QColor(Qt::white));  // an empty class
    }

    void histogramOfASelectionWithoutAreaIsOfTheWholeImage() {
        CImageView* view = showImage(test::image8(10, 5, [](int x, int) { return x; }));
        QVERIFY(view);
        // A Line selection has no area, so the histogram covers the whole 10 × 5 image: 50 pixels,
        // with 5 in column 9 valued 9.
        QVERIFY(view->setSelectionMode(SelectionMode::Line));
        auto* hist = dynamic_cast<CHistDoc*>(m_app->newDocument(DocType::Histogram));
        QVERIFY(hist);
        QCOMPARE(hist->Total(0), 50.0);
        QCOMPARE(hist->Series(0).counts.at(9), 5u);
    }

    void legendColumnsAreWideEnoughForTheirCellsAndShrinkToTheRoom() {
        // Room for everything: each column its even spacing.
        LegendColumns c = layoutLegendColumns({50, 80, 40}, 100, 10, 6, 500);
        QCOMPARE(c.x, (std::vector<int>{6, 106, 206}));
        QCOMPARE(c.width, (std::vector<int>{100, 100, 100}));
        // A wide cell widens its column beyond the spacing.
        c = layoutLegendColumns({50, 150, 40}, 100, 10, 6, 500);
        QCOMPARE(c.x, (std::vector<int>{6, 106, 266}));
        QCOMPARE(c.width, (std::vector<int>{100, 160, 100}));
        // 300 pixels: the cells need 60 + 160 + 50; the 30 left are shared in proportion to
        // what the spacing asked beyond them (40 and 50): 73.3, 160, 66.7.
        c = layoutLegendColumns({50, 150, 40}, 100, 10, 6, 300);
        QCOMPARE(c.x, (std::vector<int>{6, 79, 239}));
        QCOMPARE(c.width, (std::vector<int>{73, 160, 67}));
        // 200 pixels for 100 + 200 + 50: every column shrinks to 4/7 of its need.
        c = layoutLegendColumns({90, 190, 40}, 50, 10, 0, 200);
        QCOMPARE(c.x, (std::vector<int>{0, 57, 171}));
        QCOMPARE(c.width, (std::vector<int>{57, 114, 29}));
        // Nothing to place, and no room.
        QVERIFY(layoutLegendColumns({}, 100, 10, 6, 500).x.empty());
        // With no room, each cell still gets a column, but with zero width.
        c = layoutLegendColumns({30, 30}, 100, 10, 6, 0);
        QCOMPARE(c.width, (std::vector<int>{0, 0}));

        // Random cases: the columns tile from the left edge within the room, give every cell
        // its width and gap whenever all the cells fit, and the spacing whenever it fits too.
        std::uint32_t seed = 12345;
        // A linear congruential generator with a fixed seed makes the 2000 trials the same on
        // every run. The shift drops the low bits, which repeat on short cycles.
        auto next = [&seed](int n) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
        };
        for (int trial = 0; trial < 2000; ++trial) {
            // Each trial draws up to 7 cells, widths up to 299, and room up to 1199.
            std::vector<int> widest(static_cast<std::size_t>(next(8)));
            for (int& w : widest) w = next(300);
            const int spacing = next(150), gap = next(20), left = next(10), room = next(1200);
            c = layoutLegendColumns(widest, spacing, gap, left, room);
            QCOMPARE(c.x.size(), widest.size());
            // need is what every cell needs with its gap. want also lifts each column to the
            // spacing.
            long need = 0, want = 0;
            for (int w : widest) {
                need += w + gap;
                want += std::max(w + gap, spacing);
            }
            int edge = left;
            for (std::size_t i = 0; i < widest.size(); ++i) {
                QCOMPARE(c.x[i], edge);
                QVERIFY(c.width[i] >= 0);
                if (need <= room) QVERIFY(c.width[i] >= widest[i] + gap);
                if (want <= room) QCOMPARE(c.width[i], std::max(widest[i] + gap, spacing));
                edge += c.width[i];
            }
            // The columns tile from left with no gaps, so the end of the last one must stay within
            // the room.
            QVERIFY(edge <= left + room);
        }
    }

    void legendColumnsOfLongLabelsDoNotOverlapInANarrowView() {
        CHistDoc* hist = boxHistogram();
        QVERIFY(hist);
        CHistView* view = viewOf<CHistView>(*hist);
        QVERIFY(view);
        auto* window = m_app->mainFrame().framesOf(*hist).front();
        window->showNormal();
        window->resize(500, 400);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // The header cells are measured against bold metrics because the header line is drawn in
        // bold.
        QFont bold = view->font();
        bold.setBold(true);
        const QFontMetrics boldMetrics(bold);

        // Columns common to all lines do not run into each other and stay inside the view.
        auto checkColumns = [&](const QList<QList<QRect>>& lines) {
            // Lines may have different numbers of cells, so the column count is taken from the
            // longest line.
            int columns = 0;
            for (const auto& line : lines) columns = std::max(columns, static_cast<int>(line.size()));
            // Column i on any line must end before column i + 1 starts on every other line,
            // including lines of different lengths.
            for (int i = 0; i + 1 < columns; ++i)
                for (const auto& a : lines)
                    for (const auto& b : lines)
                        if (i < a.size() && i + 1 < b.size())
                            QVERIFY2(a[i].right() < b[i + 1].left(),
                                     qPrintable(QString("column %1 ends at %2, the next starts at %3")
                                                    .arg(i)
                                                    .arg(a[i].right())
                                                    .arg(b[i + 1].left())));
            for (const auto& line : lines)
                for (const QRect& r : line) {
                    QVERIFY(r.left() >= 0);
                    QVERIFY(r.right() < view->width());
                }
        };

        // The statistics legend at about 500 pixels: every header word whole, in bold.
        const QList<QList<QRect>> stats = view->legendCellRects();
        // The statistics legend has a header line and a value line, each with five cells.
        QCOMPARE(stats.size(), 2);
        QCOMPARE(stats[0].size(), 5);
        const QStringList header =
            QStringLiteral("Mean value\tStd. deviation\tSkewness\tKurtosis\tEntropy").split('\t');
        // The exact header widths are checked only in a view of at least 400 pixels.
        if (view->width() >= 400)
            for (int i = 0; i < 5; ++i) QCOMPARE(stats[0][i].width(), boldMetrics.horizontalAdvance(header[i]));
        checkColumns(stats);

        // Long labels of the user's own in a narrow view: cells are elided, never overlapped.
        NameFields names = view->nameFields();
        // Tabs separate the cells and CR LF separates the lines. That gives three lines, the
        // second with four cells.
        names.legend = "A rather long first label\tAnother quite long second label\tThird label, long as well\r\n"
                       "1.2345678901234\t2.3456789012345\t3.4567890123456\t4.5\r\nshort";
        view->applyNames(names);
        window->resize(260, 300);
        // The resize reaches the view through layout events, so the test polls until the view has
        // narrowed.
        QTRY_VERIFY(view->width() < 260);
        const QList<QList<QRect>> own = view->legendCellRects();
        QCOMPARE(own.size(), 3);
        QCOMPARE(own[1].size(), 4);
        checkColumns(own);
        // The second header cell is narrower than its bold text, which shows it was elided rather
        // than widened.
        QVERIFY(own[0][1].width() < boldMetrics.horizontalAdvance("Another quite long second label"));
        QVERIFY(!view->grab().toImage().isNull()); // and it paints
    }

    void transectOfALineSamplesEveryPixelAndDrawsTheLine() {
        // Only row 2 carries values, 10 × x. The line from (0, 2) to (9, 2) yields 10 samples, 0
        // to 90. For a line selection, Transect is the first choice offered.
        CImageView* view = showImage(test::image8(12, 6, [](int x, int y) { return y == 2 ? 10 * x : 0; }));
        QVERIFY(view);
        CSelection s = view->selection();
        s.Place(SelectionMode::Line, {0, 2}, {9, 2});
        view->setSelection(s);
        const std::vector<DocType> choices = m_app->newChoices();
        QVERIFY(!choices.empty());
        QCOMPARE(choices.front(), DocType::Transect);
        auto* transect = dynamic_cast<CTransectDoc*>(m_app->newDocument(DocType::Transect));
        QVERIFY(transect);
        QCOMPARE(transect->GetDocType(), DocType::Transect);
        QCOMPARE(transect->Items(), 10);
        QCOMPARE(transect->SeriesCount(), 1);
        for (int i = 0; i < 10; ++i) QCOMPARE(transect->Series(0).samples[static_cast<std::size_t>(i)], 10.0 * i);

        CTransectView* tv = viewOf<CTransectView>(*transect);
        QVERIFY(tv);
        m_app->mainFrame().framesOf(*transect).front()->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(tv));
        const QImage image = tv->grab().toImage();
        tv->relayout();
        // The line through (i, 10 i): black on it halfway between two samples, white well off it.
        const int x = static_cast<int>(std::lround(tv->mapX(4.5)));
        const int y = static_cast<int>(std::lround(tv->mapY(45)));
        bool onLine = false;
        for (int dy = -1; dy <= 1; ++dy) onLine = onLine || image.pixelColor(x, y + dy) == QColor(Qt::black);
        QVERIFY(onLine);
        // The same column at 80 is well above the segment, so it must be white.
        QCOMPARE(image.pixelColor(x, static_cast<int>(tv->mapY(80))), QColor(Qt::white));
    }

    void savedHistogramOpensWithTheSameSeries() {
        CHistDoc* hist = boxHistogram();
        QVERIFY(hist);
        const HistSeries before = hist->Series(0);
        const QString file = path("box.hst");
        // Saving clears the modified flag. The closed document is then opened again from the file.
        QVERIFY(m_app->saveDocumentTo(*hist, file, 0));
        QVERIFY(!hist->IsModified());
        QVERIFY(m_app->closeDocument(*hist, false));

        // Opening the file yields exactly one document, with no messages, the same counts, start,
        // width and total, a view, and the file's absolute path first in the recent files list.
        const auto opened = m_app->openDocumentFile(file);
        QCOMPARE(opened.size(), std::size_t(1));
        auto* again = dynamic_cast<CHistDoc*>(opened[0]);
        QVERIFY(again);
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(again->SeriesCount(), 1);
        QCOMPARE(again->Series(0).counts, before.counts);
        QCOMPARE(again->Series(0).start, before.start);
        QCOMPARE(again->Series(0).width, before.width);
        QCOMPARE(again->Total(0), 32.0);
        QVERIFY(viewOf<CHistView>(*again));
        QCOMPARE(m_app->recentFiles().value(0), QFileInfo(file).absoluteFilePath());
    }

    void savedTransectOpensWithTheSameSamples() {
        // Values are x + y, and the diagonal from (0, 0) to (5, 5) is sampled. After saving and
        // reopening, the samples must be equal exactly.
        CImageView* view = showImage(test::image8(8, 8, [](int x, int y) { return x + y; }));
        QVERIFY(view);
        CSelection s = view->selection();
        s.Place(SelectionMode::Line, {0, 0}, {5, 5});
        view->setSelection(s);
        auto* transect = dynamic_cast<CTransectDoc*>(m_app->newDocument(DocType::Transect));
        QVERIFY(transect);
        const std::vector<double> samples = transect->Series(0).samples;
        QVERIFY(m_app->saveDocumentTo(*transect, path("diag.tsc"), 0));
        QVERIFY(m_app->closeDocument(*transect, false));
        const auto opened = m_app->openDocumentFile(path("diag.tsc"));
        QCOMPARE(opened.size(), std::size_t(1));
        auto* again = dynamic_cast<CTransectDoc*>(opened[0]);
        QVERIFY(again);
        QCOMPARE(again->Series(0).samples, samples);
        QVERIFY(viewOf<CTransectView>(*again));
    }
};

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(ChartViewsTest)
#include "chart_views_test.moc"
