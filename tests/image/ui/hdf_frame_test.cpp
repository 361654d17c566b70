// The browser's window: the tree built from the items' levels (headings collapsed, the first
// heading with images chosen), the list's four columns and their texts on the real netCDF,
// HDF4 and ENVISAT files, choosing nodes, Select All, the open commands and what they hand to
// the workbench (mode, Ctrl for a direct open), double click and Enter, a heading row that
// leads into the heading, the pop-up menu, and the tree's quarter of the width.
#include "image/fake_browsable.h"
#include "image/hdf_doc.h"
#include "image/image_doc.h"
#include "image/ui/hdf_frame.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace tarnu;
using test::fakeHeading;
using test::fakeItem;

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

/// What the browser asked the workbench to open.
struct OpenRequest {
    // Item indexes in the order the hook received them; the tests compare them with list order,
    // not with the order of selection.
    std::vector<int> items;
    // Which of the three open commands asked; Enter and a double click give Items.
    BrowseMode mode = BrowseMode::Items;
    // True when Ctrl was held for a double click or Enter; the menu commands leave it false.
    bool direct = false;
};

/// ENVISAT-like: metadata records (one of several records), tie-point grids and bands.
std::vector<BrowserItem> listing() {
    // The levels give the tree: 0 and 5 at level 1 are the roots, 1 and 2 sit under 0, 3 and 4 at
    // level 3 sit under 2, and 6 to 8 sit under 5. Item 8 has three bands, so its size text "0040
    // X 0030 X 0003" is the widest in the Size column.
    std::vector<BrowserItem> items{
        fakeHeading(1, "Metadata"),                                     // 0
        fakeItem(2, "MPH", ItemKind::Record, 0, 0, 1, nt::kTable),      // 1
        fakeItem(2, "GRID", ItemKind::Record, 0, 0, 1, nt::kTable),     // 2
        fakeItem(3, "GRID #01", ItemKind::Record, 0, 0, 1, nt::kTable), // 3
        fakeItem(3, "GRID #02", ItemKind::Record, 0, 0, 1, nt::kTable), // 4
        fakeHeading(1, "Bands"),                                        // 5
        fakeItem(2, "i", ItemKind::DataSet, 40, 30),                    // 6
        fakeItem(2, "q", ItemKind::DataSet, 40, 30),                    // 7
        fakeItem(2, "cube", ItemKind::DataSet, 40, 30, 3),              // 8
    };
    // Set after construction, so item 2 keeps the record fields fakeItem gave it but counts as a
    // heading. A double click on its row then leads into it instead of opening it.
    items[2].kind = ItemKind::Heading; // a record of several records heads them
    return items;
}

// Opens a file under the test data directory through the application's own reader and wraps its
// scientific file in a browser document; the image documents the open also returns are dropped.
// Gives nullptr when the open fails or yields no scientific file.
std::unique_ptr<CHDFDoc> realBrowser(const std::string& relative) {
    const std::string path = (std::filesystem::path(TARNU_TEST_DATA_DIR) / relative).string();
    OpenQuestions questions;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::unique_ptr<CScientificFile> file;
    if (!OpenImageFile(path, questions, docs, &file).ok() || !file) return nullptr;
    return std::make_unique<CHDFDoc>(std::move(file), path);
}

// A linear search that returns the first item with exactly that name, or -1 when no item has it.
int itemNamed(const CHDFDoc& doc, const std::string& name) {
    for (int i = 0; i < doc.Count(); ++i)
        if (doc.Items()[static_cast<std::size_t>(i)].name == name) return i;
    return -1;
}

// The list is flat, so only top-level rows are searched; each row keeps its item index in column 0
// under Qt::UserRole. Returns nullptr when the chosen node does not list that item.
QTreeWidgetItem* rowOf(CHDFView* list, int item) {
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        if (list->topLevelItem(r)->data(0, Qt::UserRole).toInt() == item) return list->topLevelItem(r);
    return nullptr;
}

// Uses viewport coordinates, which QTest needs when it sends mouse events to the viewport.
QPoint centreOf(CHDFView* list, int item) { return list->visualItemRect(rowOf(list, item)).center(); }

/// A double click as the window system sends it: a click, then the second press as a double click.
void doubleClick(CHDFView* list, int item, Qt::KeyboardModifiers mods = {}) {
    // Both events land on the same point, so the view takes them as one double click on that row.
    const QPoint at = centreOf(list, item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, mods, at);
}

} // namespace

// Each test builds its own document and frame; the frame refers to the document, so the frame has
// to go first.
class HdfFrameTest : public QObject {
    Q_OBJECT
    std::unique_ptr<CHDFDoc> m_doc;
    // Declared after the document, so even without cleanup it is destroyed before the document it
    // refers to.
    std::unique_ptr<CHDFFrame> m_frame;
    // Filled by the open hook, one entry for each request the browser hands to the workbench.
    std::vector<OpenRequest> m_requests;

    /// A frame on a document, its requests recorded, shown.
    CHDFFrame* frameOn(std::unique_ptr<CHDFDoc> doc) {
        m_doc = std::move(doc);
        // The hooks stand in for the workbench: open opens nothing, checks that it was given this
        // fixture's document, and records the request.
        auto hooks = std::make_shared<BrowserHooks>();
        hooks->open = [this](CHDFDoc& d, const std::vector<int>& items, BrowseMode mode, bool direct) {
            QCOMPARE(&d, m_doc.get());
            m_requests.push_back({items, mode, direct});
        };
        m_frame = std::make_unique<CHDFFrame>(*m_doc, hooks);
        // The quarter-width test measures the splitter at this 800-pixel width.
        m_frame->resize(800, 400);
        m_frame->show();
        // Gives nullptr if the window is not shown in time; every test checks the result before
        // using it.
        if (!QTest::qWaitForWindowExposed(m_frame.get())) return nullptr;
        return m_frame.get();
    }
    CHDFFrame* fakeFrame() {
        // The name is only a path; the fake listing supplies the items.
        return frameOn(std::make_unique<CHDFDoc>(std::make_unique<test::FakeBrowsable>(listing()), "/data/scene.N1"));
    }

private slots:
    // Each test counts requests from zero.
    void init() { m_requests.clear(); }
    void cleanup() {
        // Frame before document, since the frame holds a reference to it.
        m_frame.reset();
        m_doc.reset();
    }

    void treeNestsItemsByLevelWithHeadingsCollapsed() {
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        CHDFTree* tree = f->tree();
        // Only the level-1 headings 0 and 5 are roots.
        QCOMPARE(tree->topLevelItemCount(), 2);
        // Heading 0 holds only its direct children 1 and 2; items 3 and 4 are one level deeper,
        // under 2.
        QCOMPARE(tree->node(0)->childCount(), 2);
        QCOMPARE(tree->node(3)->parent(), tree->node(2));
        QCOMPARE(tree->node(2)->parent(), tree->node(0));
        QCOMPARE(tree->node(8)->parent(), tree->node(5));
        QCOMPARE(tree->node(0)->text(0), QStringLiteral("Metadata"));
        QVERIFY(!tree->node(0)->isExpanded());
        QVERIFY(!tree->node(2)->isExpanded());
        // The first heading holding images is chosen and listed.
        QCOMPARE(tree->currentNode(), 5);
        // Node 0 holds only records, so node 5, whose children are data sets, is the one chosen.
        QCOMPARE(f->list()->listedItems(), (std::vector<int>{6, 7, 8}));
        // Nothing is selected at first, so the open commands start disabled.
        QVERIFY(f->list()->selectedItems().empty());
    }

    void headingsOpenAsTheirStateSays() {
        std::vector<BrowserItem> items = listing();
        // Only the first heading is marked open; the nested heading 2 stays collapsed even though
        // its parent is expanded.
        items[0].open = true;
        CHDFFrame* f = frameOn(std::make_unique<CHDFDoc>(std::make_unique<test::FakeBrowsable>(items), "/d/s.N1"));
        QVERIFY(f);
        QVERIFY(f->tree()->node(0)->isExpanded());
        QVERIFY(!f->tree()->node(2)->isExpanded());
    }

    void choosingANodeListsItsChildrenAndALeafItself() {
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        f->tree()->chooseNode(0);
        // Only direct children are listed: 3 and 4 stay inside heading 2.
        QCOMPARE(f->list()->listedItems(), (std::vector<int>{1, 2}));
        f->tree()->chooseNode(3); // under a collapsed heading: its parents open
        QVERIFY(f->tree()->node(2)->isExpanded());
        QVERIFY(f->tree()->node(0)->isExpanded());
        // A leaf chosen in the tree is listed as its own single row.
        QCOMPARE(f->list()->listedItems(), (std::vector<int>{3}));
        // A click on a tree node does the same.
        QTreeWidgetItem* node = f->tree()->node(5);
        // The click lands at the node's centre, in the tree viewport's coordinates.
        QTest::mouseClick(f->tree()->viewport(), Qt::LeftButton, {}, f->tree()->visualItemRect(node).center());
        QCOMPARE(f->list()->listedItems(), (std::vector<int>{6, 7, 8}));
    }

    // Each row names a file under the test data directory, an item in that file, the four column
    // texts expected for it, and the reader keyword the build must include.
    void realFilesRowTexts_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("keyword");
        const QString n1 = "envisat/ASA_IMS_1PNESA20040703_205338_000000182028_00172_12250_00001672562030318361237.N1";
        // Each dimension prints with at least four digits, zero-padded, joined by " X ": 180 by 90
        // becomes "0180 X 0090", while the ENVISAT band's 30308 keeps all five digits.
        QTest::newRow("netCDF variable") << "netcdf/reduced.nc"
                                         << "sst" << QStringList{"sst", "16-bit signed integer", "0180 X 0090", "6"}
                                         << "netcdf";
        // A dimension shows only its width.
        QTest::newRow("netCDF dimension: width only") << "netcdf/reduced.nc"
                                                      << "lon" << QStringList{"lon", "index", "0180", "4"} << "netcdf";
        // Attributes and tables have no size, so their Size text is empty.
        QTest::newRow("netCDF global attributes: no size")
            << "netcdf/reduced.nc"
            << "Scientific Global Attributes" << QStringList{"Scientific Global Attributes", "text", "", "9"}
            << "netcdf";
        QTest::newRow("netCDF bands") << "netcdf/bcsd_obs_1999.nc"
                                      << "pr" << QStringList{"pr", "32-bit floating point", "0081 X 0033 X 0012", "5"}
                                      << "netcdf";
        QTest::newRow("netCDF-4 little-endian")
            << "netcdf/S2008001.L3m_DAY_CHL_chlor_a_9km.nc"
            << "chlor_a" << QStringList{"chlor_a", "little-endian 32-bit floating point", "4320 X 2160", "12"}
            << "netcdf";
        QTest::newRow("HDF raster image")
            << "hdf4/star.hdf"
            << "Raster Image #0" << QStringList{"Raster Image #0", "8-bit unsigned character", "0416 X 0416", "0"}
            << "hdf";
        QTest::newRow("HDF data set of bands")
            << "hdf4/dxsamples_test.hdf"
            << "Data-Set-1" << QStringList{"Data-Set-1", "32-bit floating point", "0056 X 0075 X 0007", "0"} << "hdf";
        QTest::newRow("HDF 64-bit: not an image, but its size")
            << "hdf4/MOD04_L2.A2001066.0000.004.2003078090622.he2"
            << "Scan_Start_Time" << QStringList{"Scan_Start_Time", "64-bit floating point", "0135 X 0203", "10"}
            << "hdf";
        QTest::newRow("ENVISAT record: a table") << n1 << "MPH" << QStringList{"MPH", "table", "", "34"} << "envisat";
        QTest::newRow("ENVISAT band") << n1 << "i" << QStringList{"i", "16-bit signed integer", "5177 X 30308", "3"}
                                      << "envisat";
    }
    void realFilesRowTexts() {
        QFETCH(QString, file);
        QFETCH(QString, item);
        QFETCH(QStringList, texts);
        QFETCH(QString, keyword);
        // The keyword is checked against the readers in this build, so a build without that reader
        // skips the row instead of failing it.
        if (!test::haveFormat(keyword.toLatin1().constData())) QSKIP("this build does not read the format");
        CHDFFrame* f = frameOn(realBrowser(file.toStdString()));
        QVERIFY(f);
        // Items are found by name because their indexes depend on the file.
        const int index = itemNamed(*m_doc, item.toStdString());
        QVERIFY(index >= 0);
        // Shown as a row of its parent's list (or of itself, at the top).
        const int parent = m_doc->Parent(index);
        f->tree()->chooseNode(parent >= 0 ? parent : index);
        QTreeWidgetItem* row = rowOf(f->list(), index);
        QVERIFY(row);
        QStringList shown;
        // The four columns are name, data type, size and attribute count.
        for (int c = 0; c < 4; ++c) shown << row->text(c);
        QCOMPARE(shown, texts);
        // The free function gives the same texts the row shows, so the texts can be checked
        // without a frame.
        QCOMPARE(browserRowTexts(m_doc->Items()[static_cast<std::size_t>(index)]), texts);
    }

    void listHasTheFourColumnsSizedToTheirContents() {
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        QTreeWidgetItem* header = f->list()->headerItem();
        QCOMPARE(f->list()->columnCount(), 4);
        QCOMPARE(header->text(0), QStringLiteral("Name"));
        QCOMPARE(header->text(1), QStringLiteral("Data type"));
        QCOMPARE(header->text(2), QStringLiteral("Size"));
        QCOMPARE(header->text(3), QStringLiteral("Attributes"));
        // Every column sizes itself to its widest text.
        for (int c = 0; c < 4; ++c) QCOMPARE(f->list()->header()->sectionResizeMode(c), QHeaderView::ResizeToContents);
        // The widest text of a column fits it.
        const int sizeText = f->list()->fontMetrics().horizontalAdvance("0040 X 0030 X 0003");
        QVERIFY(f->list()->columnWidth(2) >= sizeText);
    }

    void treeTakesAQuarterOfTheWidth() {
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        // The tree is in one pane and the list in the other.
        const QList<int> sizes = f->splitter()->sizes();
        QCOMPARE(sizes.size(), 2);
        const int total = sizes[0] + sizes[1];
        // Two pixels of slack allow for rounding and the splitter handle; on failure the tree's
        // size is printed.
        QVERIFY2(std::abs(sizes[0] - total / 4) <= 2, qPrintable(QString::number(sizes[0])));
        // Widening the window must keep the same share, not just get the first layout right.
        f->resize(1200, 400);
        // Lets the resize reach the splitter before its sizes are read.
        QApplication::processEvents();
        const QList<int> wider = f->splitter()->sizes();
        QVERIFY(std::abs(wider[0] - (wider[0] + wider[1]) / 4) <= 2);
    }

    void commandsNeedASelectedRowAndSayHowToOpen() {
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        CHDFView* list = f->list();
        // The list is the target that answers the open commands for the frame.
        QCOMPARE(f->activeViewTarget(), static_cast<CommandTarget*>(list));
        const struct {
            int id;
            BrowseMode mode;
        } commands[] = {{browsercmd::kOpenItems, BrowseMode::Items},
                        {browsercmd::kOpenConnected, BrowseMode::Connected},
                        {browsercmd::kOpenProperties, BrowseMode::Properties}};
        for (const auto& c : commands) {
            // Each command starts with no selection, to check that it is disabled.
            list->clearSelection();
            CommandState state;
            // updateCommand returns true because the list handles the command, even while it
            // disables it.
            QVERIFY(list->updateCommand(c.id, state));
            QVERIFY(!state.enabled);
            // Run without a selection, the command still reports it was handled but hands nothing
            // to the workbench.
            QVERIFY(list->handleCommand(c.id));
            QVERIFY(m_requests.empty()); // nothing selected, nothing opened
            // Selected out of order on purpose.
            list->selectItems({8, 6});
            QVERIFY(list->updateCommand(c.id, state));
            QVERIFY(state.enabled);
            QVERIFY(list->handleCommand(c.id));
            QCOMPARE(m_requests.size(), std::size_t{1});
            QCOMPARE(m_requests[0].items, (std::vector<int>{6, 8})); // list order
            QCOMPARE(m_requests[0].mode, c.mode);
            // These commands never open directly; only Ctrl with Enter or a double click does.
            QVERIFY(!m_requests[0].direct);
            m_requests.clear();
        }
        // The command table gives the menu texts in this order, the same order the pop-up menu
        // shows them in.
        QCOMPARE(QString(kBrowserCommands[0].menuText), QStringLiteral("Open Items"));
        QCOMPARE(QString(kBrowserCommands[1].menuText), QStringLiteral("Open Connected"));
        QCOMPARE(QString(kBrowserCommands[2].menuText), QStringLiteral("Open Properties"));
        QCOMPARE(kBrowserCommands[0].id, 40095);
        QCOMPARE(kBrowserCommands[2].id, 40097);
    }

    void selectAllSelectsEveryRowAndActivatesTheList() {
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        // Focus can only move inside an active window, so the test waits until the window is
        // active.
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        // Focus starts in the tree, so the test can see Select All move it to the list.
        f->tree()->setFocus();
        CommandState state;
        // Select All is a frame command; it is enabled here because the chosen node 5 lists rows.
        QVERIFY(f->updateCommand(browsercmd::kSelectAll, state));
        QVERIFY(state.enabled);
        QVERIFY(f->handleCommand(browsercmd::kSelectAll));
        // Every row of the current list, which holds the children of node 5.
        QCOMPARE(f->list()->selectedItems(), (std::vector<int>{6, 7, 8}));
        QVERIFY(f->list()->hasFocus());
    }

    void doubleClickAndEnterOpenItemsAndCtrlOpensDirectly_data() {
        QTest::addColumn<bool>("enter");
        QTest::addColumn<bool>("ctrl");
        QTest::newRow("double click") << false << false;
        QTest::newRow("Ctrl+double click") << false << true;
        QTest::newRow("Enter") << true << false;
        QTest::newRow("Ctrl+Enter") << true << true;
    }
    // Both ways open the one row with Items, and Ctrl alone decides whether the open is direct.
    void doubleClickAndEnterOpenItemsAndCtrlOpensDirectly() {
        QFETCH(bool, enter);
        QFETCH(bool, ctrl);
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        CHDFView* list = f->list();
        const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        if (enter) {
            // Enter acts on the selection, so a row is selected and the list given focus first; a
            // double click selects its row by itself.
            list->selectItems({7});
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Return, mods);
        } else {
            doubleClick(list, 7, mods);
        }
        QCOMPARE(m_requests.size(), std::size_t{1});
        QCOMPARE(m_requests[0].items, (std::vector<int>{7}));
        QCOMPARE(m_requests[0].mode, BrowseMode::Items);
        QCOMPARE(m_requests[0].direct, ctrl);
    }

    void enterWithoutASelectionOpensNothing() {
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        f->list()->setFocus();
        // Nothing is selected at the start, so Enter has nothing to open.
        QTest::keyClick(f->list(), Qt::Key_Return);
        QVERIFY(m_requests.empty());
    }

    void aHeadingRowLeadsIntoItsHeading() {
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        f->tree()->chooseNode(0);
        // Row 2 is a heading: the double click opens nothing and chooses that heading in the tree
        // instead.
        doubleClick(f->list(), 2);
        QVERIFY(m_requests.empty());
        QCOMPARE(f->tree()->currentNode(), 2);
        QCOMPARE(f->list()->listedItems(), (std::vector<int>{3, 4}));
        // Among other rows a heading is opened with them (the workbench passes it over).
        f->tree()->chooseNode(0);
        f->list()->selectItems({1, 2});
        // With the heading selected among other rows, Enter sends all of them, the heading
        // included.
        QTest::keyClick(f->list(), Qt::Key_Return);
        QCOMPARE(m_requests.size(), std::size_t{1});
        QCOMPARE(m_requests[0].items, (std::vector<int>{1, 2}));
    }

    void popupMenuOffersTheOpenCommands() {
        CHDFFrame* f = fakeFrame();
        QVERIFY(f);
        CHDFView* list = f->list();
        // Built without a click position while nothing is selected: all three open actions are
        // present but disabled.
        std::unique_ptr<QMenu> empty(list->makePopupMenu(nullptr));
        QCOMPARE(empty->actions().size(), 3);
        for (QAction* a : empty->actions()) QVERIFY(!a->isEnabled());
        // A right click on a row outside the selection chooses that row and shows the menu.
        list->selectItems({6});
        // The event sits at row 8's centre in viewport coordinates, with the matching global
        // position where the menu appears.
        QContextMenuEvent click(QContextMenuEvent::Mouse, centreOf(list, 8),
                                list->viewport()->mapToGlobal(centreOf(list, 8)));
        QApplication::sendEvent(list->viewport(), &click);
        // The right click replaced the selection of row 6 with its own row.
        QCOMPARE(list->selectedItems(), (std::vector<int>{8}));
        // The menu is shown without blocking, so it can be found as the active pop-up.
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(popup);
        QStringList texts;
        for (QAction* a : popup->actions()) {
            texts << a->text();
            QVERIFY(a->isEnabled());
        }
        QCOMPARE(texts, (QStringList{"Open Items", "Open Connected", "Open Properties"}));
        // The second action is Open Connected; closing the menu keeps it from lasting into the
        // next test.
        popup->actions()[1]->trigger();
        popup->close();
        QCOMPARE(m_requests.size(), std::size_t{1});
        QCOMPARE(m_requests[0].items, (std::vector<int>{8}));
        QCOMPARE(m_requests[0].mode, BrowseMode::Connected);
    }

    void iconsTellHeadingsImagesAndTables() {
        const std::vector<BrowserItem> items = listing();
        // Items 0, 1 and 6 are a heading, a record table and a data set.
        const QIcon heading = browserIcon(items[0]), table = browserIcon(items[1]), image = browserIcon(items[6]);
        QVERIFY(!heading.isNull() && !table.isNull() && !image.isNull());
        // Icons are compared by cache key, so a heading or a table never shows the image icon.
        QVERIFY(heading.cacheKey() != image.cacheKey());
        QVERIFY(table.cacheKey() != image.cacheKey());
        // Two data sets share the same icon.
        QCOMPARE(browserIcon(items[7]).cacheKey(), image.cacheKey());
    }
};

// Creates the application the widgets need and runs every private slot as a test.
QTEST_MAIN(HdfFrameTest)
#include "hdf_frame_test.moc"
