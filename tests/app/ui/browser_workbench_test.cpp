// The scientific file browser in the workbench: netCDF, HDF4 and ENVISAT files from Open, the
// recent files, the command line and a drop show the browser; Open Items opens each band as an
// image redisplayed once ("A&ll" settling the other bands of one object only), objects without raster and
// Open Properties give text windows; an object already open is brought forward instead;
// Open Connected makes a set of hidden images (and takes open ones into it), or windows when
// the sizes differ, the set would hold one image or more than 64; failures are told once;
// Ctrl takes a proposed grid without asking; the File menu carries the three commands.
#include "app/ui/app.h"
#include "app/ui/browser_ui.h"
#include "app/ui/main_frame.h"
#include "display/view_stretch.h"
#include "formula/formula_doc.h"
#include "image/fake_browsable.h"
#include "image/hdf_doc.h"
#include "image/image_doc.h"
#include "image/ui/hdf_frame.h"
#include "platform/qsettings_store.h"
#include "sets/multi_image_doc.h"

#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>

using namespace tarnu;
using test::fakeHeading;
using test::fakeItem;

namespace {

// Joins the path under TARNU_TEST_DATA_DIR with std::filesystem, so the separator follows the
// platform.
QString dataPath(const char* relative) {
    return QString::fromStdString((std::filesystem::path(TARNU_TEST_DATA_DIR) / relative).string());
}

// Relative paths of two data files that several tests open.
const char* const kEnvisat =
    "envisat/ASA_IMS_1PNESA20040703_205338_000000182028_00172_12250_00001672562030318361237.N1";
const char* const kModis = "hdf4/MOD04_L2.A2001066.0000.004.2003078090622.he2";

/// Answers every question at once and remembers what was asked.
class RecordingQuestions final : public OpenQuestions {
public:
    // Records the file name the question gives, then refuses only the call whose 1-based count
    // equals cancelExtraction. With cancelExtraction = 2, the first call makes extractions 1 and
    // accepts, and the second makes it 2 and cancels; the default of -1 never matches.
    bool chooseExtraction(ExtractionRequest& req) override {
        askedFor << QString::fromStdString(req.fileName);
        // overrideCursor returns non-null while an override cursor is set. The flag latches once
        // it has been seen during any question.
        waitCursorWhileAsked = waitCursorWhileAsked || QApplication::overrideCursor();
        return ++extractions != cancelExtraction;
    }
    // Every grid question is accepted at once and only counted, so tests read grids to see whether
    // one was asked.
    bool chooseGrid(GridRequest&) override {
        waitCursorWhileAsked = waitCursorWhileAsked || QApplication::overrideCursor();
        ++grids;
        return true;
    }
    // The mode is recorded before pressAll changes it. The band that asks therefore shows 1, and
    // the bands settled after it show the 2 set here.
    void chooseRedisplay(CImageDoc& doc) override {
        redisplayed.push_back(&doc);
        bandModes.push_back(redisplayDefaults().bandMode);
        // "A&ll" in the dialog of a band of several: the others are settled without asking.
        if (pressAll && redisplayDefaults().bandMode == 1) redisplayDefaults().bandMode = 2;
    }
    int extractions = 0;
    int cancelExtraction = -1; // the extraction question of that number (1-based) is cancelled
    // The number of grid questions asked; the Ctrl tests compare it before and after a direct
    // open.
    int grids = 0;
    // Documents in the order their redisplay was asked, compared one by one with the opened
    // documents.
    std::vector<CImageDoc*> redisplayed;
    // The redisplay band mode in force at each question, parallel to redisplayed.
    std::vector<int> bandModes;
    bool waitCursorWhileAsked = false;
    // When true, a question asked in mode 1 switches the shared default to 2, as pressing "A&ll"
    // would.
    bool pressAll = false;
    QStringList askedFor; // the names the extraction questions gave
};

} // namespace

// Each test gets a fresh app with RecordingQuestions, so no dialog ever waits for input, and the
// recorded answers and counts start at zero.
class BrowserWorkbenchTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<CApp> m_app;
    // A non-owning pointer to the questions object once the app owns it. It is valid only while
    // m_app lives and is replaced by each startApp.
    RecordingQuestions* m_questions = nullptr;
    QStringList m_messages;

    CMainFrame& main() { return m_app->mainFrame(); }
    // files are handed to start as command-line files. The resize gives the workbench the same
    // size in every test.
    void startApp(const QStringList& files = {}) {
        m_app = std::make_unique<CApp>(std::make_unique<QSettingsStore>(
            std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat)));
        m_app->setMessageSink([this](const QString& t) { m_messages << t; });
        auto questions = std::make_unique<RecordingQuestions>();
        m_questions = questions.get();
        m_app->setQuestions(std::move(questions));
        m_app->start(files, {false, true});
        main().resize(1100, 760);
    }
    /// The browser of a file of tests/data, opened as the Open command opens it.
    CHDFDoc* openBrowser(const char* relative) {
        const std::vector<CDoc*> docs = m_app->openDocumentFile(dataPath(relative));
        if (docs.size() != 1 || docs[0]->GetDocType() != DocType::ScientificBrowser) return nullptr;
        return static_cast<CHDFDoc*>(docs[0]);
    }
    /// A browser on a fake listing, adopted by the workbench.
    CHDFDoc* fakeBrowser(std::vector<BrowserItem> items, test::FakeBrowsable** file = nullptr) {
        // The raw handler pointer is taken before the handler moves into the CHDFDoc, so tests can
        // set failing and asksGrid on it afterwards; it stays valid while the browser document
        // holds it.
        auto handler = std::make_unique<test::FakeBrowsable>(std::move(items), "/data/scene.nc");
        if (file) *file = handler.get();
        return static_cast<CHDFDoc*>(
            m_app->adoptDocument(std::make_unique<CHDFDoc>(std::move(handler), "/data/scene.nc")));
    }
    // For each name in order, takes the first row with that name. Names not listed are skipped, so
    // callers check the size. For example, {"sst", "anom"} with sst at row 3 and anom at row 5
    // gives {3, 5}.
    static std::vector<int> named(const CHDFDoc& doc, std::initializer_list<const char*> names) {
        std::vector<int> out;
        for (const char* n : names)
            for (int i = 0; i < doc.Count(); ++i)
                if (doc.Items()[static_cast<std::size_t>(i)].name == n) {
                    out.push_back(i);
                    break;
                }
        return out;
    }
    // Counts the app's documents of one type, so tests can check what an open added or left
    // behind.
    int count(DocType type) const {
        const auto& docs = m_app->documents();
        return static_cast<int>(
            std::count_if(docs.begin(), docs.end(), [type](const auto& d) { return d->GetDocType() == type; }));
    }
    // A document opened as a hidden part of a set has no subwindow, which is what the set tests
    // check with this.
    bool hasWindow(const CDoc& doc) { return !main().framesOf(doc).empty(); }

private slots:
    void init() {
        m_messages.clear();
        // redisplayDefaults is shared state that RecordingQuestions changes. It is reset before
        // and after each test so that one test's band mode cannot leak into the next.
        redisplayDefaults() = {};
        startApp();
    }
    void cleanup() {
        m_app.reset();
        redisplayDefaults() = {};
    }

    // Each row gives a data file and the keyword passed to test::haveFormat.
    void aFileOfManyObjectsOpensInTheBrowser_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("netCDF") << "netcdf/reduced.nc"
                                << "netcdf";
        QTest::newRow("HDF4") << "hdf4/tdata.hdf"
                              << "hdf";
        QTest::newRow("ENVISAT") << kEnvisat << "envisat";
    }
    void aFileOfManyObjectsOpensInTheBrowser() {
        QFETCH(QString, file);
        QFETCH(QString, keyword);
        // A build without the reader skips the row rather than failing it.
        if (!test::haveFormat(keyword.toLatin1().constData())) QSKIP("this build does not read the format");
        CHDFDoc* browser = openBrowser(file.toLatin1().constData());
        QVERIFY(browser);
        const QString full = dataPath(file.toLatin1().constData());
        QCOMPARE(QString::fromStdString(browser->GetPathName()), full);
        QCOMPARE(main().framesOf(*browser).size(), std::size_t{1});
        auto* frame = dynamic_cast<CHDFFrame*>(main().framesOf(*browser).front()->widget());
        QVERIFY(frame);
        QVERIFY(!frame->list()->listedItems().empty());
        QCOMPARE(m_app->recentFiles().value(0), full);
        // Only the browser exists, so opening the file read no image from it.
        QCOMPARE(m_app->documents().size(), std::size_t{1}); // no image was read
        QVERIFY(m_messages.isEmpty());
        // Opened again: the same browser comes forward.
        QCOMPARE(m_app->openDocumentFile(full), std::vector<CDoc*>{browser});
        QCOMPARE(m_app->documents().size(), std::size_t{1});
    }

    void theRecentFilesTheCommandLineAndADropShowTheBrowser() {
        if (!test::haveFormat("netcdf")) QSKIP("this build has no netCDF reader");
        const QString file = dataPath("netcdf/reduced.nc");
        QVERIFY(openBrowser("netcdf/reduced.nc"));
        QVERIFY(m_app->closeAll());
        // After closeAll, the first recent-file command reopens the browser, because the earlier
        // open put the file at the top of the recent list.
        QVERIFY(main().dispatch(cmd::kRecentFile1));
        QCOMPARE(count(DocType::ScientificBrowser), 1);
        QVERIFY(m_app->closeAll());
        // A drop of the file onto the main frame also produces one browser.
        main().onFilesDropped({file});
        QCOMPARE(count(DocType::ScientificBrowser), 1);
        m_app.reset();
        // A restarted app given the file on its command line opens the browser during start.
        startApp({file}); // named on the command line
        QCOMPARE(count(DocType::ScientificBrowser), 1);
        QVERIFY(m_messages.isEmpty());
    }

    void openItemsOpensEveryBandRedisplayedOnce() {
        if (!test::haveFormat("netcdf")) QSKIP("this build has no netCDF reader");
        CHDFDoc* browser = openBrowser("netcdf/bcsd_obs_1999.nc");
        QVERIFY(browser);
        const BrowserOpened opened =
            openBrowserItems(*m_app, *browser, named(*browser, {"pr"}), BrowseMode::Items, false);
        QCOMPARE(opened.documents.size(), std::size_t{12});
        QVERIFY(!opened.set);
        QCOMPARE(m_questions->redisplayed.size(), std::size_t{12});
        for (std::size_t i = 0; i < opened.documents.size(); ++i) {
            CDoc* d = opened.documents[i];
            QCOMPARE(d->GetDocType(), DocType::Image);
            QCOMPARE(static_cast<CDoc*>(m_questions->redisplayed[i]), d);
            QVERIFY(hasWindow(*d));
            QCOMPARE(static_cast<CImageDoc*>(d)->image().width(), 81);
            // An object is no file of its own: a set cannot name it by the file.
            QVERIFY(static_cast<CImageDoc*>(d)->origin().empty());
        }
        // "A&ll" in the first dialog settles the other bands of the open.
        QVERIFY(
            std::all_of(m_questions->bandModes.begin(), m_questions->bandModes.end(), [](int m) { return m == 1; }));
        // The band mode used during the open is reset to 0 once the open is done.
        QCOMPARE(redisplayDefaults().bandMode, 0);
        // One extraction question is asked for the whole object, named by the file stem, the
        // object name and the extension.
        QCOMPARE(m_questions->askedFor, QStringList{"bcsd_obs_1999 pr.nc"}); // one step, naming the object
        QVERIFY(m_messages.isEmpty());
    }

    void allSettlesTheBandsOfOneObjectOnly() {
        if (!test::haveFormat("netcdf")) QSKIP("this build has no netCDF reader");
        CHDFDoc* browser = openBrowser("netcdf/bcsd_obs_1999.nc");
        QVERIFY(browser);
        m_questions->pressAll = true;
        const BrowserOpened opened =
            openBrowserItems(*m_app, *browser, named(*browser, {"pr", "tas"}), BrowseMode::Connected, false);
        QVERIFY(opened.set);
        // pr and tas give 12 bands each, 24 images in one set.
        QCOMPARE(opened.set->Count(), 24);
        // The first band of each object asks; "A&ll" there settles that object's other bands.
        std::vector<int> expected(24, 2);
        // Bands 0 and 12 are the first of each object, so they ask in mode 1; the 22 others see
        // the 2 that the "A&ll" press left.
        expected[0] = expected[12] = 1;
        QCOMPARE(m_questions->bandModes, expected);
        QCOMPARE(redisplayDefaults().bandMode, 0);
    }

    void objectsOfOneBandAreEachRedisplayedOnTheirOwn() {
        if (!test::haveFormat("netcdf")) QSKIP("this build has no netCDF reader");
        CHDFDoc* browser = openBrowser("netcdf/reduced.nc");
        QVERIFY(browser);
        m_questions->pressAll = true;
        openBrowserItems(*m_app, *browser, named(*browser, {"sst", "anom", "err"}), BrowseMode::Connected, false);
        // Objects of one band each are asked in mode 0, so pressAll, which acts only on mode 1,
        // changes nothing.
        QCOMPARE(m_questions->bandModes, (std::vector<int>{0, 0, 0}));
    }

    void aSingleImageIsRedisplayedOutsideABandOpen() {
        if (!test::haveFormat("netcdf")) QSKIP("this build has no netCDF reader");
        CHDFDoc* browser = openBrowser("netcdf/reduced.nc");
        QVERIFY(browser);
        const BrowserOpened opened =
            openBrowserItems(*m_app, *browser, named(*browser, {"sst"}), BrowseMode::Items, false);
        QCOMPARE(opened.documents.size(), std::size_t{1});
        QCOMPARE(m_questions->bandModes, std::vector<int>{0});
        auto* image = static_cast<CImageDoc*>(opened.documents[0]);
        // A single image is named by the file stem, the object name and the extension; the
        // object's attributes go into its description.
        QCOMPARE(image->DisplayName(), std::string("reduced sst.nc"));
        QCOMPARE(image->image().width(), 180);
        QVERIFY(image->GetDescription().find("long_name = Daily sea surface temperature") != std::string::npos);
    }

    // Each row gives the item name, the browse mode as an int for the data column, and a line its
    // text must contain.
    void objectsWithoutRasterAndOpenPropertiesGiveText_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("line");
        QTest::newRow("a dimension with Open Items") << "lat" << int(BrowseMode::Items) << "units = degrees_north";
        QTest::newRow("global attributes") << "Scientific Global Attributes" << int(BrowseMode::Items) << "Conventions";
        QTest::newRow("a variable with Open Properties")
            << "sst" << int(BrowseMode::Properties) << "long_name = Daily sea surface temperature";
    }
    void objectsWithoutRasterAndOpenPropertiesGiveText() {
        QFETCH(QString, item);
        QFETCH(int, mode);
        QFETCH(QString, line);
        if (!test::haveFormat("netcdf")) QSKIP("this build has no netCDF reader");
        CHDFDoc* browser = openBrowser("netcdf/reduced.nc");
        QVERIFY(browser);
        const std::vector<int> rows = named(*browser, {item.toLatin1().constData()});
        QCOMPARE(rows.size(), std::size_t{1});
        // The mode column is cast back to BrowseMode. Both a dimension and the global attributes
        // open as text even with Open Items.
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, rows, static_cast<BrowseMode>(mode), false);
        QCOMPARE(opened.documents.size(), std::size_t{1});
        QCOMPARE(opened.documents[0]->GetDocType(), DocType::Formula);
        auto* text = static_cast<CFormulaDoc*>(opened.documents[0]);
        QVERIFY2(QString::fromStdString(text->GetText()).contains(line), text->GetText().c_str());
        // Text windows are named like images, with " Properties" added after the extension.
        QCOMPARE(QString::fromStdString(text->DisplayName()), QString("reduced %1.nc Properties").arg(item));
        QVERIFY(!text->IsModified());
        QVERIFY(hasWindow(*text));
        // No image is made and no redisplay is asked, since no raster is read.
        QCOMPARE(count(DocType::Image), 0);
        QVERIFY(m_questions->redisplayed.empty());
    }

    void anObjectOpenedAgainBringsItsWindowForward_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("image") << int(BrowseMode::Items);
        QTest::newRow("properties") << int(BrowseMode::Properties);
    }
    void anObjectOpenedAgainBringsItsWindowForward() {
        QFETCH(int, mode);
        if (!test::haveFormat("netcdf")) QSKIP("this build has no netCDF reader");
        CHDFDoc* browser = openBrowser("netcdf/reduced.nc");
        QVERIFY(browser);
        const std::vector<int> sst = named(*browser, {"sst"});
        const BrowserOpened first = openBrowserItems(*m_app, *browser, sst, static_cast<BrowseMode>(mode), false);
        QCOMPARE(first.documents.size(), std::size_t{1});
        CDoc* doc = first.documents[0];
        // Something else comes forward in between.
        openBrowserItems(*m_app, *browser, named(*browser, {"anom"}), static_cast<BrowseMode>(mode), false);
        QVERIFY(main().activeDocument() != doc);
        const std::size_t before = m_app->documents().size();
        const BrowserOpened again = openBrowserItems(*m_app, *browser, sst, static_cast<BrowseMode>(mode), false);
        // Reopening sst returns no new document; it is listed in activated instead, the document
        // count is unchanged, and it comes forward with its one window.
        QVERIFY(again.documents.empty());
        QCOMPARE(again.activated, std::vector<CDoc*>{doc});
        QCOMPARE(m_app->documents().size(), before);
        QCOMPARE(main().activeDocument(), doc);
        QCOMPARE(main().framesOf(*doc).size(), std::size_t{1});
    }

    void objectsOfOneNameAreOpenedEachAndFoundAgain() {
        // Example6.hdf holds two data sets called "mysds".
        if (!test::haveFormat("hdf")) QSKIP("this build has no HDF4 reader");
        CHDFDoc* browser = openBrowser("hdf4/Example6.hdf");
        QVERIFY(browser);
        std::vector<int> rows;
        // All rows with the name are collected here, since named would stop at the first.
        for (int i = 0; i < browser->Count(); ++i)
            if (browser->Items()[static_cast<std::size_t>(i)].name == "mysds") rows.push_back(i);
        QCOMPARE(rows.size(), std::size_t{2});
        CDoc* first = openBrowserItems(*m_app, *browser, {rows[0]}, BrowseMode::Items, false).documents.at(0);
        const BrowserOpened second = openBrowserItems(*m_app, *browser, {rows[1]}, BrowseMode::Items, false);
        // The second data set opens as its own document rather than bringing the first forward.
        // Its name carries the row number plus 1, so row 7 would read "(item 8)".
        QCOMPARE(second.documents.size(), std::size_t{1}); // not taken for the first
        QVERIFY(second.documents[0] != first);
        QCOMPARE(QString::fromStdString(second.documents[0]->DisplayName()),
                 QString("Example6 mysds (item %1).hdf").arg(rows[1] + 1));
        // Reopening the first row still finds the first document, so objects that share a name are
        // told apart by their row.
        const BrowserOpened again = openBrowserItems(*m_app, *browser, {rows[0]}, BrowseMode::Items, false);
        QCOMPARE(again.activated, std::vector<CDoc*>{first});
    }

    void openConnectedMakesOneSetOfHiddenImages() {
        // Three HDF data sets of one size.
        if (!test::haveFormat("hdf")) QSKIP("this build has no HDF4 reader");
        CHDFDoc* browser = openBrowser(kModis);
        QVERIFY(browser);
        const std::vector<int> rows = named(*browser, {"Solar_Zenith", "Solar_Azimuth", "Sensor_Zenith"});
        QCOMPARE(rows.size(), std::size_t{3});
        // The three data sets are of one size, so Open Connected puts them in one set in the order
        // given.
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, rows, BrowseMode::Connected, false);
        QVERIFY(opened.set);
        QCOMPARE(opened.set->Count(), 3);
        QCOMPARE(opened.documents.size(), std::size_t{3});
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(static_cast<CDoc*>(opened.set->Image(i)), opened.documents[static_cast<std::size_t>(i)]);
            // Images in the set get no window; only the set has one, and it starts modified.
            QVERIFY(!hasWindow(*opened.documents[static_cast<std::size_t>(i)]));
        }
        QVERIFY(hasWindow(*opened.set));
        QVERIFY(opened.set->IsModified());
        QCOMPARE(count(DocType::Set), 1);
        QCOMPARE(m_questions->redisplayed.size(), std::size_t{3}); // 16-bit: each asked
        QVERIFY(m_messages.isEmpty());
    }

    void openConnectedTakesAnOpenImageIntoTheSet() {
        if (!test::haveFormat("netcdf")) QSKIP("this build has no netCDF reader");
        CHDFDoc* browser = openBrowser("netcdf/reduced.nc");
        QVERIFY(browser);
        CDoc* sst = openBrowserItems(*m_app, *browser, named(*browser, {"sst"}), BrowseMode::Items, false).documents[0];
        // sst is already open, so the set takes that document at index 0 and lists it in
        // activated. documents holds only the 3 images newly read, which makes 4 images in all.
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, named(*browser, {"sst", "anom", "err", "ice"}),
                                                      BrowseMode::Connected, false);
        QVERIFY(opened.set);
        QCOMPARE(opened.set->Count(), 4);
        QCOMPARE(static_cast<CDoc*>(opened.set->Image(0)), sst);
        QCOMPARE(opened.activated, std::vector<CDoc*>{sst});
        QCOMPARE(opened.documents.size(), std::size_t{3});
        // Taking sst into the set leaves its own window open.
        QVERIFY(hasWindow(*sst)); // its own window stays
        QCOMPARE(count(DocType::Image), 4);
    }

    void openConnectedOfDifferentSizesOpensWindows() {
        // The two data sets differ in width (8 against 9), so no set is made and each image gets
        // its own window.
        CHDFDoc* browser = fakeBrowser({fakeHeading(1, "Data"), fakeItem(2, "a", ItemKind::DataSet, 8, 6),
                                        fakeItem(2, "b", ItemKind::DataSet, 9, 6)});
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, {1, 2}, BrowseMode::Connected, false);
        QVERIFY(!opened.set);
        QCOMPARE(opened.documents.size(), std::size_t{2});
        for (CDoc* d : opened.documents) QVERIFY(hasWindow(*d));
        QCOMPARE(count(DocType::Set), 0);
    }

    void aSetTakesSixtyFourImagesAndTheRestGetWindows() {
        // Five objects of 14 bands: 70 images, no object beyond what one open may give.
        std::vector<BrowserItem> items{fakeHeading(1, "Data")};
        // Each fake object has 14 bands, giving 5 * 14 = 70 images, more than one set can hold.
        for (int k = 0; k < 5; ++k)
            items.push_back(fakeItem(2, "cube" + std::to_string(k), ItemKind::DataSet, 4, 3, 14));
        CHDFDoc* browser = fakeBrowser(items);
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, {1, 2, 3, 4, 5}, BrowseMode::Connected, false);
        QVERIFY(opened.set);
        // The set is filled to kMaxImages. The remaining 70 - kMaxImages images are shown in
        // windows of their own.
        QCOMPARE(opened.set->Count(), CMultiImageDoc::kMaxImages);
        QCOMPARE(opened.documents.size(), std::size_t{70});
        int withWindows = 0;
        for (CDoc* d : opened.documents) withWindows += hasWindow(*d) ? 1 : 0;
        QCOMPARE(withWindows, 70 - CMultiImageDoc::kMaxImages);
    }

    void aSetOfOneImageIsNotMadeAndItsImageShows() {
        CHDFDoc* browser = fakeBrowser({fakeHeading(1, "Data"), fakeItem(2, "a", ItemKind::DataSet, 8, 6),
                                        fakeItem(2, "b", ItemKind::DataSet, 8, 6)});
        // Cancelling the second object's extraction leaves one image, too few for a set, so that
        // image is shown in its own window.
        m_questions->cancelExtraction = 2; // the second object is cancelled
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, {1, 2}, BrowseMode::Connected, false);
        QVERIFY(!opened.set);
        QCOMPARE(opened.documents.size(), std::size_t{1});
        QTest::qWait(10); // documents nobody shows or holds would go now
        QCOMPARE(count(DocType::Image), 1);
        QVERIFY(hasWindow(*opened.documents[0]));
        QCOMPARE(count(DocType::Set), 0);
        // A cancelled question adds nothing to failures and sends no message.
        QVERIFY(m_messages.isEmpty()); // a cancel is no failure
    }

    void failuresAreToldOnceAndTheOthersOpen() {
        test::FakeBrowsable* file = nullptr;
        CHDFDoc* browser =
            fakeBrowser({fakeHeading(1, "Data"), fakeItem(2, "good", ItemKind::DataSet, 8, 6),
                         fakeItem(2, "bad", ItemKind::DataSet, 8, 6), fakeItem(2, "worse", ItemKind::DataSet, 8, 6)},
                        &file);
        // The fake handler fails on the object named bad. Of rows 1 and 2, good opens, and bad
        // adds one failure prefixed with its name.
        file->failing = "bad";
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, {1, 2}, BrowseMode::Items, false);
        QCOMPARE(opened.documents.size(), std::size_t{1});
        QCOMPARE(opened.failures.size(), 1);
        QVERIFY2(opened.failures[0].startsWith("bad: ") && opened.failures[0].contains("The object is damaged."),
                 qPrintable(opened.failures[0]));
        // The failures are told once, in a single message that contains the failure text.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].contains(opened.failures[0]));
        // The handler reads on after a failure.
        QCOMPARE(openBrowserItems(*m_app, *browser, {3}, BrowseMode::Items, false).documents.size(), std::size_t{1});
    }

    // An object listed with its size that cannot be opened (64-bit values) fails saying why,
    // instead of opening as its properties; Open Properties still shows them.
    void anObjectThatCannotBeOpenedSaysWhy() {
        // A one-band data set of 64-bit floats carries a refusal. The failure is "wide: " plus the
        // fixed sentence, and the refusal text follows the colon.
        BrowserItem wide = fakeItem(2, "wide", ItemKind::DataSet, 8, 6, 1, nt::kFloat64);
        wide.refusal = "its values are 64-bit floating point";
        CHDFDoc* browser = fakeBrowser({fakeHeading(1, "Data"), wide, fakeItem(2, "a", ItemKind::DataSet, 8, 6)});
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, {1, 2}, BrowseMode::Items, false);
        QCOMPARE(opened.documents.size(), std::size_t{1});
        QCOMPARE(opened.failures.size(), 1);
        QCOMPARE(opened.failures[0],
                 QString("wide: The item wide cannot be opened as an image: its values are 64-bit floating point."));
        // The refused object is not opened as its properties instead.
        QCOMPARE(count(DocType::Formula), 0);
        // Open Properties on the same row succeeds, with no failure, and gives one text document.
        const BrowserOpened props = openBrowserItems(*m_app, *browser, {1}, BrowseMode::Properties, false);
        QCOMPARE(props.documents.size(), std::size_t{1});
        QVERIFY(props.failures.isEmpty());
        QCOMPARE(count(DocType::Formula), 1);
    }

    void headingsAreNotOpened() {
        CHDFDoc* browser = fakeBrowser({fakeHeading(1, "Data"), fakeItem(2, "a", ItemKind::DataSet, 8, 6)});
        // Row 0 is the heading. Nothing is opened or activated, and the browser stays the only
        // document.
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, {0}, BrowseMode::Items, false);
        QVERIFY(opened.documents.empty() && opened.activated.empty());
        QCOMPARE(m_app->documents().size(), std::size_t{1});
    }

    void ctrlTakesTheProposedGridWithoutAsking() {
        test::FakeBrowsable* file = nullptr;
        CHDFDoc* browser =
            fakeBrowser({fakeHeading(1, "Tie Point Grids"), fakeItem(2, "latitude", ItemKind::DataSet, 11, 13),
                         fakeItem(2, "longitude", ItemKind::DataSet, 11, 13)},
                        &file);
        // asksGrid makes the fake ask a grid question for that item; the last argument false lets
        // the question be asked.
        file->asksGrid = "latitude";
        openBrowserItems(*m_app, *browser, {1}, BrowseMode::Items, false);
        QCOMPARE(m_questions->grids, 1);
        file->asksGrid = "longitude";
        // With true, the proposed grid is taken and grids stays at 1, but the extraction question
        // is still asked, so extractions reaches 2.
        const BrowserOpened direct = openBrowserItems(*m_app, *browser, {2}, BrowseMode::Items, true);
        QCOMPARE(m_questions->grids, 1);
        QCOMPARE(direct.documents.size(), std::size_t{1});
        QCOMPARE(m_questions->extractions, 2); // the extraction step stays
    }

    void questionsAreAskedWithTheOrdinaryPointer() {
        test::FakeBrowsable* file = nullptr;
        CHDFDoc* browser = fakeBrowser({fakeHeading(1, "Data"), fakeItem(2, "a", ItemKind::DataSet, 8, 6)}, &file);
        file->asksGrid = "a";
        QCOMPARE(openBrowserItems(*m_app, *browser, {1}, BrowseMode::Items, false).documents.size(), std::size_t{1});
        QCOMPARE(m_questions->extractions, 1);
        QCOMPARE(m_questions->grids, 1);
        // No override cursor was set while either question was asked, and none remains after the
        // read.
        QVERIFY(!m_questions->waitCursorWhileAsked);
        QVERIFY(!QApplication::overrideCursor()); // and the wait cursor is gone after the read
    }

    void theFileMenuCarriesTheCommandsAndRoutesThemToTheList() {
        CHDFDoc* browser = fakeBrowser({fakeHeading(1, "Data"), fakeItem(2, "a", ItemKind::DataSet, 8, 6),
                                        fakeItem(2, "b", ItemKind::DataSet, 8, 6)});
        QMenu* file = main().menu("&File");
        QVERIFY(file);
        const QList<QAction*> actions = file->actions();
        const qsizetype open = actions.indexOf(main().action(cmd::kFileOpen));
        QVERIFY(open >= 0);
        // The Open action is followed by a separator and then the three browser commands in this
        // order.
        QVERIFY(actions[open + 1]->isSeparator());
        QStringList texts;
        for (qsizetype i = open + 2; i < open + 5; ++i) texts << actions[i]->text();
        QCOMPARE(texts, (QStringList{"Open Items", "Open Connected", "Open Properties"}));
        auto* frame = dynamic_cast<CHDFFrame*>(main().framesOf(*browser).front()->widget());
        QVERIFY(frame);
        // The browser's subwindow is made active so that the browser commands route to its list.
        main().mdiArea()->setActiveSubWindow(main().framesOf(*browser).front());
        // Open Connected stays disabled while nothing is selected.
        QVERIFY(!main().commandState(browsercmd::kOpenConnected).enabled);
        QVERIFY(main().dispatch(browsercmd::kSelectAll));
        // Select All selects the two data sets but not the heading at row 0.
        QCOMPARE(frame->list()->selectedItems(), (std::vector<int>{1, 2}));
        QVERIFY(main().commandState(browsercmd::kOpenConnected).enabled);
        // Open Connected on the two equal-sized sets makes one set holding two images.
        QVERIFY(main().dispatch(browsercmd::kOpenConnected));
        QCOMPARE(count(DocType::Set), 1);
        QCOMPARE(count(DocType::Image), 2);
    }

    void closingTheBrowserLeavesWhatItOpened() {
        CHDFDoc* browser = fakeBrowser({fakeHeading(1, "Data"), fakeItem(2, "a", ItemKind::DataSet, 8, 6)});
        const BrowserOpened opened = openBrowserItems(*m_app, *browser, {1}, BrowseMode::Items, false);
        QCOMPARE(opened.documents.size(), std::size_t{1});
        // Closing the browser leaves the image it opened, with its window, among the app's
        // documents.
        QVERIFY(m_app->closeDocument(*browser));
        QCOMPARE(count(DocType::ScientificBrowser), 0);
        QCOMPARE(count(DocType::Image), 1);
        QVERIFY(hasWindow(*opened.documents[0]));
    }
};

QTEST_MAIN(BrowserWorkbenchTest)
#include "browser_workbench_test.moc"
