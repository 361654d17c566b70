// Operations issued in a set frame: filters and reflections over each image of the selector
// order (one Status window, the results collected into a set laid out like the source, a
// cancel that leaves nothing behind, in place when the options say so), histograms and
// transects of sets (a series per image, the profile through the images at a point), what New
// offers for a set, and the page grid of a printed stack.
#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "charts/hist_doc.h"
#include "charts/transect_doc.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "filters/filter_op.h"
#include "filters/ui/filter_commands.h"
#include "image/image_doc.h"
#include "platform/qsettings_store.h"
#include "sets/multi_image_doc.h"
#include "sets/ui/multi_image_frame.h"

#include <QFile>
#include <QMdiArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace tarnu;

namespace {

// Small sizes keep the filter runs fast while still giving Sobel edges to find.
constexpr int kWidth = 24, kHeight = 18;

/// The value of pixel (x, y) of image `seed`: different in every image, with edges for Sobel.
int value(int x, int y, int seed) { return (x * x * 3 + y * 7 + seed * 31 + x * y) % 241; }

/// Writes a native 8-bit image whose pixels are value(x, y, seed).
void writeNative(const QString& path, int seed) {
    PackedBitmap block = CDIB::AllocateBlock(kWidth, kHeight, 8);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            block.row(y)[static_cast<std::size_t>(x)] = static_cast<std::byte>(value(x, y, seed));
    CImageDoc doc;
    QVERIFY(doc.SetImage(std::move(block), 3, PackedBitmap{}, DataKind::Unsigned, nullptr));
    QVERIFY(doc.OnSaveDocument(path.toStdString(), 3).ok());
}

/// Progress that records its titles and reports and cancels at a chosen report.
class RecordingProgress final : public Progress {
public:
    void begin(const std::string& title) override { titles.push_back(title); }
    // Records each report's share of the total, taking 1.0 when the total is zero; it returns
    // false, which asks for a cancel, at report number cancelAt and at every report after it.
    bool report(long long done, long long total) override {
        ++reports;
        shares.push_back(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0);
        return cancelAt == 0 || reports < cancelAt;
    }
    void end() override { ++ends; }
    std::vector<std::string> titles;
    std::vector<double> shares;
    int reports = 0;
    int ends = 0;
    int cancelAt = 0; // 0: never
};

/// Whether two images hold the same values everywhere.
bool sameValues(const CDIB& a, const CDIB& b) {
    // Images of different sizes never match.
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.GetValue(x, y) != b.GetValue(x, y)) return false;
    return true;
}

} // namespace

class SetOperationsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    QStringList m_messages;
    RecordingProgress m_progress;

    CMainFrame& main() { return m_app->mainFrame(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void writeText(const QString& name, const QByteArray& text) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    CMultiImageFrame* openSet(const QString& name) {
        const auto docs = m_app->openDocumentFile(path(name));
        if (docs.size() != 1) return nullptr;
        QTest::qWait(30);
        // The set that opens becomes the active window, so the active frame is used instead of
        // searching the document's frames.
        return activeSet();
    }
    CMultiImageFrame* activeSet() {
        DocSubWindow* sub = main().activeFrame();
        return sub ? dynamic_cast<CMultiImageFrame*>(sub->widget()) : nullptr;
    }
    /// The filter of one image as the filter commands run it (whole image, options' defaults).
    CDIB filtered(const CImageDoc& doc, FilterKind kind) {
        FilterParams params = FilterParams::of(kind);
        // Takes the session's filter options, so the expected image is made with the same
        // parameters the filter commands use.
        params.takeSession(m_app->settings().session);
        CDIB out;
        NoProgress none;
        const Result r = runFilter(doc.image(), params, &none, out);
        // A failed run is only warned about; the returned image is then whatever runFilter left in
        // out, and the comparison that uses it decides the test.
        if (!r) qWarning("runFilter: %s", r.text().c_str());
        return out;
    }
    std::size_t documentCount() const { return m_app->documents().size(); }

private slots:
    void initTestCase() {
        for (int i = 0; i < 5; ++i) writeNative(m_dir.filePath(QStringLiteral("b%1.dat").arg(i)), i);
    }
    void init() {
        m_messages.clear();
        // A fresh recorder per test, so counts and the cancel point never carry over.
        m_progress = RecordingProgress{};
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        // Every confirmation is answered yes.
        m_app->setConfirmation([](const QString&) { return true; });
        m_app->setQuestions(std::make_unique<OpenQuestions>());
        // Operations report through m_progress, which stands in for the Status window.
        m_app->setOperationProgress(&m_progress);
        m_app->start({}, {false, true});
        main().resize(1000, 720);
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
        writeText("stack.set", "b0.dat\nb1.dat\nb2.dat\nb3.dat\n");
        // tile.set opens as a tiled, not stacked, set; its filtered copy keeps two rows when they
        // divide the image count.
        writeText("tile.set", "2\nb0.dat\nb1.dat\nb2.dat\nb3.dat\n");
    }
    void cleanup() { m_app.reset(); }

    // ---- filters ---------------------------------------------------------------------------

    void aFilterInAStackMakesAStackOfTheFilteredImagesInSelectorOrder() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        f->showImage(2);
        // The key press brings b2 to the front of the selector order, giving 2, 0, 1, 3.
        QTest::keyClicks(f->activeView(), "1"); // b2 first: 2, 0, 1, 3
        main().updateCommands();
        QVERIFY(main().commandState(filtercmd::kSobel).enabled);
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(30);
        CMultiImageFrame* made = activeSet();
        QVERIFY(made && made != f);
        const CMultiImageDoc& set = made->document();
        QVERIFY(set.IsStacked());
        QCOMPARE(set.Count(), 4);
        QVERIFY(set.IsModified());
        // The results must follow the selector order, not the order of the set file.
        const std::vector<int> sources{2, 0, 1, 3};
        for (int i = 0; i < 4; ++i) {
            const CImageDoc* source = f->document().Image(sources[static_cast<std::size_t>(i)]);
            QVERIFY(sameValues(set.Image(i)->image(), filtered(*source, FilterKind::Sobel)));
            QVERIFY(QString::fromStdString(set.Image(i)->DisplayName())
                        .endsWith(" of b" + QString::number(sources[i]) + ".dat"));
        }
        // One Status window for the whole run, its bar going once from start to end.
        QCOMPARE(m_progress.titles.size(), std::size_t{1});
        QCOMPARE(m_progress.ends, 1);
        // The shares never go back, which shows the four images are reported as one run.
        QVERIFY(std::is_sorted(m_progress.shares.begin(), m_progress.shares.end()));
        QVERIFY(m_progress.shares.back() > 0.99);
        // With four images the first report lands early in the run, well below 0.3.
        QVERIFY(m_progress.shares.front() < 0.3);
        // The filtered images have no windows of their own; the sources are untouched.
        QCOMPARE(main().allFrames().size(), std::size_t{2});
        QCOMPARE(f->document().Image(0)->image().GetValue(3, 4), double(value(3, 4, 0)));
        QVERIFY(m_messages.isEmpty());
    }

    void aFilterInATileKeepsItsRowsOnlyWhenTheyDivide() {
        CMultiImageFrame* f = openSet("tile.set");
        QVERIFY(f);
        main().updateCommands();
        // A tile starts with no images included, so filters are disabled.
        QVERIFY(!main().commandState(filtercmd::kSobel).enabled); // nothing included yet
        f->selectorAll();
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(30);
        CMultiImageFrame* made = activeSet();
        QVERIFY(made && made != f);
        QVERIFY(!made->document().IsStacked());
        QCOMPARE(made->document().Count(), 4);
        QCOMPARE(made->document().Rows(), 2);
        // Three images included: two rows do not divide them.
        main().mdiArea()->setActiveSubWindow(main().framesOf(f->document()).front());
        f->selectorAll();
        // The toggle order decides the output order: the first result image is the filtered
        // Image(3).
        for (int i : {3, 1, 0}) f->toggleImage(i);
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(30);
        CMultiImageFrame* three = activeSet();
        QVERIFY(three && three != made && three != f);
        QCOMPARE(three->document().Count(), 3);
        // Three images cannot be split into two equal rows, so the result falls back to one row.
        QCOMPARE(three->document().Rows(), 1);
        QVERIFY(!three->document().IsStacked());
        QVERIFY(sameValues(three->document().Image(0)->image(), filtered(*f->document().Image(3), FilterKind::Sobel)));
    }

    void aSingleIncludedImageIsFilteredIntoAWindowOfItsOwn() {
        CMultiImageFrame* f = openSet("tile.set");
        QVERIFY(f);
        f->toggleImage(1);
        const std::size_t before = documentCount();
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(30);
        // A single included image gives a plain image window, not a set.
        auto* frame = dynamic_cast<CImageFrame*>(main().activeFrame()->widget());
        QVERIFY(frame);
        // Exactly one new document: the filtered image, with no set around it.
        QCOMPARE(documentCount(), before + 1);
        QVERIFY(sameValues(frame->document().image(), filtered(*f->document().Image(1), FilterKind::Sobel)));
    }

    void cancellingAFilterRunOverASetLeavesNothingBehind() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        const std::size_t before = documentCount();
        // The user cancels during the third image, when two are done.
        RecordingProgress one;
        {
            FilterParams params = FilterParams::of(FilterKind::Sobel);
            CDIB out;
            // Filters one image alone to count how many reports a single image makes.
            QVERIFY(runFilter(f->document().Image(0)->image(), params, &one, out).ok());
        }
        QVERIFY(one.reports > 0);
        // The images are the same size, so each makes the same number of reports; with R per
        // image, report 2R + 1 is the first report of the third image, after two are done.
        m_progress.cancelAt = 2 * one.reports + 1;
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(50);
        QCOMPARE(documentCount(), before);
        QCOMPARE(main().allFrames().size(), std::size_t{1});
        QCOMPARE(activeSet(), f);
        QVERIFY(m_messages.isEmpty());
        // A cancelled run still closes its Status window exactly once.
        QCOMPARE(m_progress.ends, 1);
        // In place: no image changes either.
        m_app->settings().filterNewWindow = false;
        m_progress = RecordingProgress{};
        // Report 3R + 1 falls at the start of the fourth image, after three images have been
        // filtered in place.
        m_progress.cancelAt = 3 * one.reports + 1;
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(30);
        for (int i = 0; i < 4; ++i) {
            // Each image still holds its original values, so nothing written before the cancel was
            // kept.
            QCOMPARE(f->document().Image(i)->image().GetValue(5, 5), double(value(5, 5, i)));
            QVERIFY(!f->document().Image(i)->IsModified());
        }
    }

    void inPlaceAFilterReplacesEachSelectedImage() {
        m_app->settings().filterNewWindow = false;
        CMultiImageFrame* f = openSet("tile.set");
        QVERIFY(f);
        f->toggleImage(2);
        f->toggleImage(0);
        // The expected images are computed before the dispatch, because the run replaces the
        // sources.
        const CDIB expected2 = filtered(*f->document().Image(2), FilterKind::Sobel);
        const CDIB expected0 = filtered(*f->document().Image(0), FilterKind::Sobel);
        const std::size_t before = documentCount();
        QVERIFY(main().dispatch(filtercmd::kSobel));
        QTest::qWait(30);
        // In place, no document is added.
        QCOMPARE(documentCount(), before);
        QVERIFY(sameValues(f->document().Image(2)->image(), expected2));
        QVERIFY(sameValues(f->document().Image(0)->image(), expected0));
        QVERIFY(f->document().Image(0)->IsModified());
        // Images left out of the selector stay as they were.
        QCOMPARE(f->document().Image(1)->image().GetValue(5, 5), double(value(5, 5, 1)));
        QVERIFY(!f->document().Image(1)->IsModified());
    }

    void reflectionsInASetReflectTheSelectedImages() {
        CMultiImageFrame* f = openSet("tile.set");
        QVERIFY(f);
        main().updateCommands();
        // Reflection needs an included image, so it is disabled until one is toggled on.
        QVERIFY(!main().commandState(viewcmd::kReflectX).enabled);
        f->toggleImage(1);
        main().updateCommands();
        QVERIFY(main().commandState(viewcmd::kReflectX).enabled);
        QVERIFY(main().dispatch(viewcmd::kReflectX)); // each row mirrored
        // Reflecting in x moves column 23 (kWidth - 1) to column 0 of the same row.
        QCOMPARE(f->document().Image(1)->image().GetValue(0, 3), double(value(kWidth - 1, 3, 1)));
        // Image 0 is not included, so it is left unchanged.
        QCOMPARE(f->document().Image(0)->image().GetValue(0, 3), double(value(0, 3, 0)));
    }

    // ---- charts ------------------------------------------------------------------------------

    void newOffersTheChartsOfASetsSelection() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        CSelection area;
        area.Place(SelectionMode::Block, {2, 3}, {9, 7});
        f->activeView()->setSelection(area);
        std::vector<DocType> choices = m_app->newChoices();
        // An area selection puts the histogram first and offers no transect.
        QCOMPARE(choices.front(), DocType::Histogram);
        QVERIFY(std::find(choices.begin(), choices.end(), DocType::Transect) == choices.end());
        f->activeView()->setSelectionMode(SelectionMode::Point);
        choices = m_app->newChoices();
        // Point mode puts the transect first and offers no histogram.
        QCOMPARE(choices.front(), DocType::Transect);
        QVERIFY(std::find(choices.begin(), choices.end(), DocType::Histogram) == choices.end());
    }

    void aHistogramOfASetHasOneSeriesPerSelectedImage() {
        m_app->settings().applyStretchToNew = false;
        CMultiImageFrame* f = openSet("tile.set");
        QVERIFY(f);
        // The series follow the toggle order: b3 first, then b1.
        for (int i : {3, 1}) f->toggleImage(i);
        CSelection area;
        // The block covers x 2..9 and y 3..7 inclusive, 8 x 5 = 40 pixels.
        area.Place(SelectionMode::Block, {2, 3}, {9, 7});
        f->activeView()->setSelection(area);
        auto* hist = dynamic_cast<CHistDoc*>(m_app->newDocument(DocType::Histogram));
        QVERIFY(hist);
        QCOMPARE(hist->SeriesCount(), 2);
        QCOMPARE(hist->chart().seriesNames, std::string("b3.dat|b1.dat"));
        QCOMPARE(hist->Total(0), 8.0 * 5.0);
        // The counts are those of the images' pixels in the area, each series its own image.
        for (int s = 0; s < 2; ++s) {
            // Series 0 is b3 and series 1 is b1, matching the toggle order.
            const int seed = s == 0 ? 3 : 1;
            const HistSeries& h = hist->Series(s);
            double inClass = 0;
            // Checks the class holding the value at (4, 4), for b3 185, against a direct count of
            // equal pixels in the block.
            const int v = value(4, 4, seed);
            for (int y = 3; y <= 7; ++y)
                for (int x = 2; x <= 9; ++x) inClass += value(x, y, seed) == v ? 1 : 0;
            // Class index from the series' start and class width.
            const auto cls = static_cast<std::size_t>((v - h.start) / h.width);
            QCOMPARE(static_cast<double>(h.counts[cls]), inClass);
        }
    }

    void aTransectOfASetLineHasOneSeriesPerImage() {
        m_app->settings().applyStretchToNew = false;
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        CSelection line;
        // The line along y = 2 from x = 1 to x = 11 gives 11 samples; sample 4 is x = 5.
        line.Place(SelectionMode::Line, {1, 2}, {11, 2});
        f->activeView()->setSelection(line);
        auto* transect = dynamic_cast<CTransectDoc*>(m_app->newDocument(DocType::Transect));
        QVERIFY(transect);
        QVERIFY(!transect->IsProfile());
        // One series per image of the stack, all four, with none toggled.
        QCOMPARE(transect->SeriesCount(), 4);
        QCOMPARE(transect->Items(), 11);
        for (int s = 0; s < 4; ++s) QCOMPARE(transect->Series(s).samples[4], double(value(5, 2, s)));
    }

    void aTransectOfASetPointIsTheProfileThroughTheImages() {
        m_app->settings().applyStretchToNew = false;
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        f->showImage(1);
        // Brings b1 to the front: the order becomes 1, 0, 2, 3.
        QTest::keyClicks(f->activeView(), "1"); // 1, 0, 2, 3
        f->activeView()->setSelectionMode(SelectionMode::Point);
        f->activeView()->setCursorPixel({6, 4});
        auto* transect = dynamic_cast<CTransectDoc*>(m_app->newDocument(DocType::Transect));
        QVERIFY(transect);
        QVERIFY(transect->IsProfile());
        QCOMPARE(transect->SeriesCount(), 1);
        // A profile has one sample per image, in selector order.
        QCOMPARE(transect->Items(), 4);
        const std::vector<int> seeds{1, 0, 2, 3};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(transect->Series(0).samples[static_cast<std::size_t>(i)], double(value(6, 4, seeds[i])));
        // For seed 1 the first sample is value(6, 4, 1) = 108 + 28 + 31 + 24 = 191.
        QVERIFY(QString::fromStdString(transect->chart().description).endsWith(": At (6, 4)"));
    }

    // ---- printing ----------------------------------------------------------------------------

    void aPrintedStackFillsThePageSetupsGrid() {
        CMultiImageFrame* f = openSet("stack.set");
        QVERIFY(f);
        // With the default page setup the grid is 4 x 4.
        QCOMPARE(f->stackGrid(), (std::pair{4, 4}));
        m_app->settings().session.maxStackRows = 1;
        m_app->settings().session.maxStackCols = 3;
        // The page setup's limits cap the grid, here at 1 row of 3.
        QCOMPARE(f->stackGrid(), (std::pair{1, 3}));
        const auto [rows, cols] = f->stackGrid();
        // Four images at three per page need two pages.
        QCOMPARE(f->pageCount(rows, cols), 2);
    }
};

QTEST_MAIN(SetOperationsTest)
#include "set_operations_test.moc"
