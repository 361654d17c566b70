// The browser's document: the tree built from the items' levels, the rows a node lists, the
// node chosen first, when Open Connected makes a set, how many images rows open with, and the
// titles of objects; and the same on the real files of tests/data.
#include "fake_browsable.h"
#include "image/hdf_doc.h"
#include "image/image_doc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tarnu;
using test::fakeHeading;
using test::fakeItem;

namespace {

// Builds one heading per given level, named "n0", "n1" and so on, so the items differ only in
// their levels and BrowserParents can be checked against those alone.
std::vector<BrowserItem> levels(const std::vector<int>& lv) {
    std::vector<BrowserItem> items;
    for (std::size_t i = 0; i < lv.size(); ++i) items.push_back(fakeHeading(lv[i], "n" + std::to_string(i)));
    return items;
}

// Wraps the items in a FakeBrowsable handler, which the document takes over. The default path
// gives the display name "scene.nc", and its ".nc" is the extension that the titles keep at their
// end.
std::unique_ptr<CHDFDoc> browserOf(std::vector<BrowserItem> items, std::string path = "/data/scene.nc") {
    return std::make_unique<CHDFDoc>(std::make_unique<test::FakeBrowsable>(std::move(items)), std::move(path));
}

/// An object listed with its size that cannot be opened.
BrowserItem refused(BrowserItem it) {
    // A refusal text keeps the item's size and bands but takes it out of the images that
    // ConnectsAsSet counts, as the "cannot be opened" cases below show.
    it.refusal = "its values are 64-bit floating point";
    return it;
}

/// A netCDF-like listing: global attributes, the dimensions, the variables.
std::vector<BrowserItem> netcdfLike() {
    // The tests below refer to these items by the indices in the trailing comments, so reordering
    // them changes every expectation. Items 5, 6, 7, 9 and 10 share the size 360 by 180. Item 7
    // has three bands, item 8 is smaller, and the two dimensions carry the index number type.
    return {
        fakeItem(1, "Scientific Global Attributes", ItemKind::GlobalAttributes, 0, 0, 1, 0), // 0
        fakeHeading(1, "Dimensions"),                                                        // 1
        fakeItem(2, "lon", ItemKind::Dimension, 360, 0, 1, nt::kIndex),                      // 2
        fakeItem(2, "lat", ItemKind::Dimension, 180, 0, 1, nt::kIndex),                      // 3
        fakeHeading(1, "Scientific Data"),                                                   // 4
        fakeItem(2, "sst", ItemKind::DataSet, 360, 180),                                     // 5
        fakeItem(2, "anom", ItemKind::DataSet, 360, 180),                                    // 6
        fakeItem(2, "cube", ItemKind::DataSet, 360, 180, 3),                                 // 7
        fakeItem(2, "small", ItemKind::DataSet, 36, 18),                                     // 8
        refused(fakeItem(2, "wide", ItemKind::DataSet, 360, 180, 1, nt::kFloat64)),          // 9
        fakeItem(2, "pic", ItemKind::RasterImage, 360, 180),                                 // 10
    };
}

// One BrowserParents case: the levels that go in, and for each item the index of its parent, or -1
// for an item at the top.
struct ParentCase {
    const char* what;
    std::vector<int> levels;
    std::vector<int> parents;
};

class BrowserParentsTest : public ::testing::TestWithParam<ParentCase> {};

TEST_P(BrowserParentsTest, FollowTheLevels) {
    const ParentCase& c = GetParam();
    // The case's text is printed on failure, so the output names the case that broke.
    EXPECT_EQ(BrowserParents(levels(c.levels)), c.parents) << c.what;
}

// Together the cases fix the rule: an item's parent is the nearest earlier item of a smaller
// level, or -1 when there is none. For {1, 3, 3, 2}, the level-2 item at index 3 passes over both
// level-3 items back to index 0. For {2, 2, 1, 2}, the first two items have no shallower item
// before them, so they stay at the top.
INSTANTIATE_TEST_SUITE_P(
    Levels, BrowserParentsTest,
    ::testing::Values(ParentCase{"empty", {}, {}}, ParentCase{"flat", {1, 1, 1}, {-1, -1, -1}},
                      ParentCase{"headings with objects", {1, 2, 2, 1, 2}, {-1, 0, 0, -1, 3}},
                      ParentCase{"nested groups back up two levels", {1, 2, 3, 3, 2, 3, 1}, {-1, 0, 1, 1, 0, 4, -1}},
                      ParentCase{"a level skipped goes under the previous", {1, 3, 3, 2}, {-1, 0, 0, 0}},
                      ParentCase{"a deeper first item is at the top", {2, 2, 1, 2}, {-1, -1, -1, 2}},
                      ParentCase{"records after groups at the top", {1, 2, 1, 1}, {-1, 0, -1, -1}}));

TEST(CHDFDoc, TakesTheHandlersItemsAndThePath) {
    auto doc = browserOf(netcdfLike(), "/data/scene.nc");
    EXPECT_EQ(doc->GetDocType(), DocType::ScientificBrowser);
    // Count is the number of items the handler lists, which is eleven for netcdfLike.
    EXPECT_EQ(doc->Count(), 11);
    // Only the path's file name is shown, without its directory.
    EXPECT_EQ(doc->DisplayName(), "scene.nc");
    EXPECT_TRUE(doc->IsEmpty()); // nothing to save
    // The handler's list comes back by reference, and the same object is returned on each call.
    EXPECT_EQ(&doc->File().ListItems(), &doc->File().ListItems());
}

TEST(CHDFDoc, NodesListTheirChildrenAndLeavesThemselves) {
    auto doc = browserOf(netcdfLike());
    // The children of -1 are the top-level items: the attributes item and the two headings.
    EXPECT_EQ(doc->Children(-1), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(doc->ListedItems(1), (std::vector<int>{2, 3}));
    // The heading lists all six of its objects, including item 9, which cannot be opened.
    EXPECT_EQ(doc->ListedItems(4), (std::vector<int>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(doc->ListedItems(0), (std::vector<int>{0})); // a leaf lists itself
    EXPECT_EQ(doc->ListedItems(6), (std::vector<int>{6}));
    // Neither the pseudo-root -1 nor an index past the end (11 for eleven items) lists anything,
    // and Parent likewise answers -1 for an unknown index.
    EXPECT_TRUE(doc->ListedItems(-1).empty());
    EXPECT_TRUE(doc->ListedItems(11).empty());
    EXPECT_EQ(doc->Parent(5), 4);
    EXPECT_EQ(doc->Parent(99), -1);
}

TEST(CHDFDoc, NestedGroupsListOnlyTheirOwnChildren) {
    // A group holding objects and a group of its own: the inner group is a row, its objects are not.
    auto doc = browserOf({fakeHeading(1, "swath"), fakeItem(2, "lat", ItemKind::DataSet, 4, 4),
                          fakeHeading(2, "Data Fields"), fakeItem(3, "a", ItemKind::DataSet, 4, 4),
                          fakeItem(3, "b", ItemKind::DataSet, 4, 4), fakeItem(1, "table", ItemKind::Record)});
    // Item 2 is a heading at level 2, so it is listed under item 0, while its own objects 3 and 4
    // are listed only under it.
    EXPECT_EQ(doc->ListedItems(0), (std::vector<int>{1, 2}));
    EXPECT_EQ(doc->ListedItems(2), (std::vector<int>{3, 4}));
    // The record at level 1 is a leaf at the top, and a leaf lists itself.
    EXPECT_EQ(doc->ListedItems(5), (std::vector<int>{5}));
}

TEST(CHDFDoc, FirstNodeIsTheFirstHeadingWithAnImage) {
    // Heading 1 holds only dimensions, which are not images, so the first node is heading 4, whose
    // data sets and raster image are.
    EXPECT_EQ(browserOf(netcdfLike())->FirstNode(), 4);
    // No images at all: the first item.
    EXPECT_EQ(browserOf({fakeHeading(1, "Metadata"), fakeItem(2, "MPH", ItemKind::Record)})->FirstNode(), 0);
    // With no items there is no node to choose, and -1 comes back.
    EXPECT_EQ(browserOf({})->FirstNode(), -1);
}

// One ConnectsAsSet case: the selected rows, and whether Open Connected should make a set of them.
struct ConnectCase {
    const char* what;
    std::vector<int> rows;
    bool set;
};

class ConnectsAsSetTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectsAsSetTest, OneSizeAndMoreThanOneBand) {
    const ConnectCase& c = GetParam();
    EXPECT_EQ(browserOf(netcdfLike())->ConnectsAsSet(c.rows), c.set) << c.what;
}

// Rows 5, 6, 7 and 10 are 360 by 180, and row 8 is 36 by 18. The cases show that dimensions,
// attributes and the refused row 9 are set aside first. What remains must share one size and add
// up to more than one band. So {9, 5} leaves one band and is not a set, while {9, 5, 6} leaves two
// bands and is.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConnectsAsSetTest,
    ::testing::Values(ConnectCase{"two data sets of one size", {5, 6}, true},
                      ConnectCase{"one data set of three bands", {7}, true},
                      ConnectCase{"one data set of one band", {5}, false}, ConnectCase{"sizes differ", {5, 8}, false},
                      ConnectCase{"a data set and a raster image of one size", {5, 10}, true},
                      ConnectCase{"dimensions and attributes do not count", {0, 2, 3, 5}, false},
                      ConnectCase{"dimensions beside two data sets", {2, 5, 6}, true},
                      ConnectCase{"an object that cannot be opened does not count", {9, 5}, false},
                      ConnectCase{"two data sets beside one that cannot be opened", {9, 5, 6}, true},
                      ConnectCase{"nothing selected", {}, false}));

TEST(CHDFDoc, TitlesPutTheObjectBeforeTheExtension) {
    // The dot in the directory "run.2" is not taken for the extension; only the file name's ".nc"
    // is.
    auto doc = browserOf(netcdfLike(), "/data/run.2/scene.nc");
    // The object's name goes between the file's stem and its extension: "scene" + " sst" + ".nc".
    EXPECT_EQ(doc->ItemTitle(5), "scene sst.nc");
    EXPECT_EQ(doc->PropertiesTitle(2), "scene lon.nc Properties");
    // When the file has no extension, the object's name simply ends the title.
    EXPECT_EQ(browserOf(netcdfLike(), "/data/run.2/scene")->ItemTitle(5), "scene sst");
}

TEST(CHDFDoc, ObjectsOfOneNameAreToldApartByTheirItemNumber) {
    // Two data sets called "t" (in two groups) and one "u".
    auto doc = browserOf({fakeHeading(1, "g1"), fakeItem(2, "t", ItemKind::DataSet, 4, 4), fakeHeading(1, "g2"),
                          fakeItem(2, "t", ItemKind::DataSet, 4, 4), fakeItem(2, "u", ItemKind::DataSet, 4, 4)},
                         "/data/run.2/scene.nc");
    // A name used by more than one object gets " (item N)", with N the item's index plus one, so
    // item 1 becomes "item 2" and item 3 becomes "item 4".
    EXPECT_EQ(doc->ObjectName(1), "t (item 2)");
    EXPECT_EQ(doc->ObjectName(3), "t (item 4)");
    // The single "u" keeps its bare name.
    EXPECT_EQ(doc->ObjectName(4), "u");
    EXPECT_EQ(doc->ItemTitle(3), "scene t (item 4).nc");
    EXPECT_EQ(doc->PropertiesTitle(1), "scene t (item 2).nc Properties");
    // The reader's titles of bands and areas keep their tails.
    EXPECT_EQ(doc->UniqueTitle(3, "/data/run.2/scene t #02.nc"), "/data/run.2/scene t (item 4) #02.nc");
    EXPECT_EQ(doc->UniqueTitle(1, "/data/run.2/scene t From (0, 0) To (1, 1).nc"),
              "/data/run.2/scene t (item 2) From (0, 0) To (1, 1).nc");
    // A title for an object with a unique name comes back unchanged.
    EXPECT_EQ(doc->UniqueTitle(4, "/data/run.2/scene u.nc"), "/data/run.2/scene u.nc");
    // A title that does not begin with this file's path and the object's name is left as it is.
    EXPECT_EQ(doc->UniqueTitle(3, "/elsewhere/other.nc"), "/elsewhere/other.nc");
}

TEST(CHDFDoc, ItemTitleIsTheTitleTheReaderGivesAWholeObject) {
    // The browser finds an open object by the title its reader gives it.
    auto doc = browserOf(netcdfLike(), "/data/scene.nc");
    OpenQuestions questions;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    // With the properties flag false, the one-band data set 5 is read whole into a single image
    // document.
    ASSERT_TRUE(OpenBrowserItem(doc->File(), 5, false, questions, docs, text).ok());
    ASSERT_EQ(docs.size(), 1u);
    // Any change to how ItemTitle builds a title has to be matched in the reader's naming, or this
    // check fails.
    EXPECT_EQ(docs[0]->DisplayName(), doc->ItemTitle(5));
}

// ---- the real files ----

std::unique_ptr<CHDFDoc> realBrowser(const std::string& relative) {
    // The path joins the build's test data directory with the relative name.
    const std::string path = (std::filesystem::path(TARNU_TEST_DATA_DIR) / relative).string();
    OpenQuestions questions;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::unique_ptr<CScientificFile> file;
    // OpenImageFile hands back a browsable handler through its last argument. A failed open, or a
    // file that yields no handler, returns null, which each test checks with ASSERT_TRUE.
    if (!OpenImageFile(path, questions, docs, &file).ok() || !file) return nullptr;
    // The handler moves into the document, which keeps the full path for its titles.
    return std::make_unique<CHDFDoc>(std::move(file), path);
}

// Maps item indices to their names in the order given; every index must be valid for the
// document's items.
std::vector<std::string> namesOf(const CHDFDoc& doc, const std::vector<int>& items) {
    std::vector<std::string> out;
    for (int i : items) out.push_back(doc.Items()[static_cast<std::size_t>(i)].name);
    return out;
}

TEST(CHDFDocReal, NetcdfListsDimensionsAndVariables) {
    // A real-file test is skipped, not failed, when the build lacks the reader for its format.
    if (!test::haveFormat("netcdf")) GTEST_SKIP() << "this build has no netCDF reader";
    auto doc = realBrowser("netcdf/reduced.nc");
    ASSERT_TRUE(doc);
    EXPECT_EQ(namesOf(*doc, doc->Children(-1)),
              (std::vector<std::string>{"Scientific Global Attributes", "Dimensions", "Scientific Data"}));
    // The first node here is the "Scientific Data" heading, whose four variables are listed in
    // file order.
    EXPECT_EQ(namesOf(*doc, doc->ListedItems(doc->FirstNode())),
              (std::vector<std::string>{"sst", "anom", "err", "ice"}));
    // The four variables share one size and make four bands together, so they connect as a set.
    EXPECT_TRUE(doc->ConnectsAsSet(doc->ListedItems(doc->FirstNode())));
}

TEST(CHDFDocReal, HdfSwathGroupsNestTheirFields) {
    if (!test::haveFormat("hdf")) GTEST_SKIP() << "this build has no HDF4 reader";
    auto doc = realBrowser("hdf4/MOD04_L2.A2001066.0000.004.2003078090622.he2");
    ASSERT_TRUE(doc);
    int swath = -1;
    // Only the top-level items are searched; if several had the name, the last one would be kept.
    for (int i : doc->Children(-1))
        if (doc->Items()[static_cast<std::size_t>(i)].name == "mod04") swath = i;
    ASSERT_GE(swath, 0);
    // The swath's first two rows are its two groups, in the order the file holds them.
    const std::vector<std::string> groups = namesOf(*doc, doc->ListedItems(swath));
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups[0], "Geolocation Fields");
    EXPECT_EQ(groups[1], "Data Fields");
    // The first heading with images is the geolocation group, two levels down.
    EXPECT_EQ(namesOf(*doc, doc->ListedItems(doc->FirstNode())), (std::vector<std::string>{"Longitude", "Latitude"}));
    // The geolocation group sits directly under the swath, so the first node is not at the top
    // level here.
    EXPECT_EQ(doc->Parent(doc->FirstNode()), swath);
}

TEST(CHDFDocReal, EnvisatRecordsOfManyRecordsHoldThem) {
    if (!test::haveFormat("envisat")) GTEST_SKIP() << "this build has no ENVISAT reader";
    auto doc = realBrowser("envisat/ASA_IMS_1PNESA20040703_205338_000000182028_00172_12250_00001672562030318361237.N1");
    ASSERT_TRUE(doc);
    EXPECT_EQ(namesOf(*doc, doc->Children(-1)), (std::vector<std::string>{"Metadata", "Tie Point Grids", "Bands"}));
    int grid = -1;
    // Every item is searched, not just the top level, because the grid is listed below a heading.
    for (int i = 0; i < doc->Count(); ++i)
        if (doc->Items()[static_cast<std::size_t>(i)].name == "GEOLOCATION_GRID_ADS") grid = i;
    ASSERT_GE(grid, 0);
    // A record that holds many records lists them as its own rows.
    const std::vector<int> records = doc->ListedItems(grid);
    ASSERT_EQ(records.size(), 13u);
    // The listed records are named after the grid with a two-digit number, starting at " #01".
    EXPECT_EQ(doc->Items()[static_cast<std::size_t>(records[0])].name, "GEOLOCATION_GRID_ADS #01");
    // The first heading that holds images lists these four objects, in file order.
    EXPECT_EQ(namesOf(*doc, doc->ListedItems(doc->FirstNode())),
              (std::vector<std::string>{"slant_range_time", "incident_angle", "latitude", "longitude"}));
}

} // namespace
