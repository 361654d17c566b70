// The stretch document: knot rules of the manual stretch, the receiver of changes, ".str" files.
#include "charts/stretch_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace tarnu;

namespace {

// Knots are copied in the order given without any check, then the map is rebuilt from them, so
// tests can build layouts that addAt would refuse.
StretchBlock withKnots(std::initializer_list<StretchKnot> ks) {
    StretchBlock t;
    for (StretchKnot k : ks) t.knots[static_cast<std::size_t>(t.knotCount++)] = k;
    t.fillFromKnots();
    return t;
}

} // namespace

TEST(StretchKnots, AddAtClampsAndInsertsInOrder) {
    StretchBlock t = StretchBlock::identity();
    // Starting from the two end knots of the identity, x 0 already holds a knot, so x moves to 1;
    // y 300 is cut to 255.
    EXPECT_EQ(knots::addAt(t, 0, 300), 1); // x clamped to 1, y to 255
    EXPECT_EQ(t.knots[1], (StretchKnot{1, 255}));
    // The new knot lands between x 1 and the end at 255, as index 2, making four knots.
    EXPECT_EQ(knots::addAt(t, 100, 10), 2);
    EXPECT_EQ(t.knotCount, 4);
    EXPECT_TRUE(t.knotsValid());
    EXPECT_EQ(t.map[100], 10);
    EXPECT_EQ(t.map[1], 255);
    // A second knot at x 100 is refused and returns -1.
    EXPECT_EQ(knots::addAt(t, 100, 50), -1); // a knot is already there
}

TEST(StretchKnots, RefusesAThirteenthKnot) {
    StretchBlock t = StretchBlock::identity();
    // Ten knots added to the two ends give twelve, the most a table holds.
    for (int i = 1; i <= 10; ++i) EXPECT_GE(knots::addAt(t, i * 20, i * 20), 0);
    EXPECT_EQ(t.knotCount, 12);
    const StretchBlock before = t;
    EXPECT_EQ(knots::addAt(t, 210, 5), -1);
    EXPECT_EQ(knots::insertBeside(t, 0), -1);
    // Both refused calls must leave knots and map untouched.
    EXPECT_EQ(t, before);
}

TEST(StretchKnots, InsertGoesHalfWayWithTheMapValue) {
    StretchBlock t = withKnots({{0, 0}, {100, 200}, {255, 255}});
    // Half way from x 0 to x 100 is 50, and its y is the map there: 200 * 50 / 100 = 100.
    EXPECT_EQ(knots::insertBeside(t, 0), 1);
    EXPECT_EQ(t.knots[1].x, 50);
    EXPECT_EQ(t.knots[1].y, 100);
    // The last knot inserts towards the previous one.
    EXPECT_EQ(knots::insertBeside(t, 3), 3);
    EXPECT_EQ(t.knots[3].x, 177);
    EXPECT_EQ(t.knots[4].x, 255);
    // Too close to the current knot: refused.
    StretchBlock c = withKnots({{0, 0}, {7, 9}, {255, 255}});
    // Half way between x 0 and x 7 is too close to either knot, so -1; from index 1 the gap to 255
    // is wide.
    EXPECT_EQ(knots::insertBeside(c, 0), -1);
    EXPECT_EQ(knots::insertBeside(c, 1), 2);
}

TEST(StretchKnots, EndKnotsCannotBeRemoved) {
    StretchBlock t = withKnots({{0, 0}, {100, 200}, {255, 255}});
    EXPECT_FALSE(knots::remove(t, 0));
    EXPECT_FALSE(knots::remove(t, 2));
    // Removing the only inner knot leaves the two ends, (0, 0) and (255, 255), which equal the
    // identity table.
    EXPECT_TRUE(knots::remove(t, 1));
    EXPECT_EQ(t, StretchBlock::identity());
}

TEST(StretchKnots, MoveKeepsEndsAndOrder) {
    StretchBlock t = withKnots({{0, 0}, {100, 100}, {200, 200}, {255, 255}});
    // End knots keep their x; only y moves, cut into 0..255.
    EXPECT_TRUE(knots::move(t, 0, 40, 300));
    EXPECT_EQ(t.knots[0], (StretchKnot{0, 255}));
    EXPECT_TRUE(knots::move(t, 3, 10, -5));
    EXPECT_EQ(t.knots[3], (StretchKnot{255, 0}));
    // x 250 would pass the next knot at 200, so it is held at 199.
    EXPECT_TRUE(knots::move(t, 1, 250, 30));
    EXPECT_EQ(t.knots[1], (StretchKnot{199, 30})); // strictly before the next knot
    EXPECT_TRUE(t.knotsValid());
    EXPECT_EQ(t.map[199], 30);
}

TEST(StretchKnots, MoveSnapsAwayFromANeighbourAtTheSameHeight) {
    StretchBlock t = withKnots({{0, 0}, {100, 100}, {200, 200}, {255, 255}});
    // x 102 at height 102 lies next to knot 1 at (100, 100), so the knot is pushed to x 105.
    EXPECT_TRUE(knots::move(t, 2, 102, 102));
    EXPECT_EQ(t.knots[2].x, 105);
    // Moving towards knot 2, now at (105, 102), at height 103 pulls the knot back to x 100.
    EXPECT_TRUE(knots::move(t, 1, 103, 103)); // next knot at (105, 102)
    EXPECT_EQ(t.knots[1].x, 100);
    // Far enough in height: no snap.
    EXPECT_TRUE(knots::move(t, 1, 104, 50));
    EXPECT_EQ(t.knots[1].x, 104);
}

TEST(StretchKnots, AKnotWithNoRoomBetweenItsNeighboursOnlyMovesInHeight) {
    // An automatic linear stretch whose bounds meet at 1: knot 1 sits at x 1 between knots at
    // x 0 and x 1, so no other x keeps the knots in order.
    StretchBlock t = linearTable(1, 1, false);
    ASSERT_EQ(t.knotCount, 4);
    ASSERT_EQ(t.knots[1], (StretchKnot{1, 0}));
    // Any requested x is ignored because only x 1 lies between its neighbours; the y is taken.
    EXPECT_TRUE(knots::move(t, 1, 200, 40));
    EXPECT_EQ(t.knots[1], (StretchKnot{1, 40}));
    EXPECT_TRUE(knots::move(t, 1, -50, 60));
    EXPECT_EQ(t.knots[1], (StretchKnot{1, 60}));
    EXPECT_TRUE(t.knotsValid());
    // Three knots at one x, as a file may hold them: the middle one keeps its x.
    StretchBlock s = withKnots({{0, 30}, {0, 90}, {0, 255}, {255, 255}});
    ASSERT_TRUE(s.knotsValid());
    EXPECT_TRUE(knots::move(s, 1, -64, 104));
    EXPECT_EQ(s.knots[1], (StretchKnot{0, 104}));
    EXPECT_TRUE(s.knotsValid());
}

TEST(StretchKnots, HitUsesABoxAroundTheKnot) {
    const StretchBlock t = withKnots({{0, 0}, {100, 50}, {255, 255}});
    // (104, 46) is 4 from the knot at (100, 50) on both axes and counts as a hit; (105, 50) is 5
    // away and misses.
    EXPECT_EQ(knots::hit(t, 104, 46, 4), 1);
    EXPECT_EQ(knots::hit(t, 105, 50, 4), -1);
}

TEST(CStretchDoc, MakeFromViewAndManual) {
    StretchBlock noKnots;
    // A table with no knots and every entry 7, like a view's table.
    noKnots.map.fill(7);
    CStretchDoc view;
    // Not editable: the table is copied as it is, the document counts as modified, and the
    // description becomes the chart text.
    view.MakeFrom(&noKnots, false, "scene");
    EXPECT_EQ(view.table(), noKnots);
    EXPECT_FALSE(view.editable());
    EXPECT_TRUE(view.IsModified());
    EXPECT_EQ(view.chart().description, "scene");
    CStretchDoc manual;
    // Editable from a table with no knots: the document starts from the identity instead.
    manual.MakeFrom(&noKnots, true, "scene");
    EXPECT_EQ(manual.table(), StretchBlock::identity());
    EXPECT_TRUE(manual.editable());
}

TEST(CStretchDoc, EveryAcceptedChangeIsSent) {
    CStretchDoc doc;
    int sent = 0;
    StretchBlock last;
    // The receiver is called with the new table after each change that is accepted.
    doc.SetReceiver([&](const StretchBlock& t) {
        ++sent;
        last = t;
    });
    // Knot 0 is an end knot, so removing it fails and nothing is sent.
    EXPECT_FALSE(doc.RemoveKnot(0));
    EXPECT_EQ(sent, 0);
    // Moving end knot 0 to height 60 is accepted, and the sent table maps 0 to 60.
    EXPECT_TRUE(doc.MoveKnot(0, 0, 60));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(last.map[0], 60);
    EXPECT_EQ(doc.AddKnotAt(128, 0), 1);
    EXPECT_EQ(sent, 2);
    // The table sent last equals the document's own table.
    EXPECT_EQ(last, doc.table());
}

TEST(CStretchDoc, FileRoundTrip) {
    CStretchDoc doc;
    doc.MakeFrom(nullptr, true, "an image: block");
    ASSERT_GE(doc.AddKnotAt(60, 200), 0);
    doc.chart().source = Rect{1, 2, 30, 40};
    // A fixed name in the system temporary directory, removed at the end of the test.
    const auto path = (std::filesystem::temp_directory_path() / "tarnu_stretch_doc_test.str").string();
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(doc.IsModified());
    CStretchDoc back;
    ASSERT_TRUE(back.OnOpenDocument(path));
    EXPECT_EQ(back.table(), doc.table());
    EXPECT_EQ(back.chart().source, (Rect{1, 2, 30, 40}));
    // Through the document the whole description comes back, including the part before ':'.
    EXPECT_EQ(back.chart().description, "an image: block");
    std::filesystem::remove(path);
}

TEST(CStretchDoc, LegacyFileAndBadFileLeaveTheDocument) {
    // A bare 256-byte file is the legacy 4-bit form: 15 becomes 240.
    std::vector<std::byte> legacy(256, std::byte{15});
    CStretchDoc doc;
    ASSERT_TRUE(doc.ReadFile(legacy));
    EXPECT_EQ(doc.table().map[17], 240);
    // Tables read from the legacy form have no knots and cannot be edited.
    EXPECT_FALSE(doc.editable());
    const StretchBlock before = doc.table();
    // An empty input is refused and the table read before stays in place.
    EXPECT_FALSE(doc.ReadFile({}));
    EXPECT_EQ(doc.table(), before);
}

TEST(CStretchDoc, FilesThatCannotBeReadSayWhy) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path("folder.str"));
    // mkfifo makes a named pipe, a path that exists but is not a regular file.
    ASSERT_EQ(::mkfifo(dir.path("pipe.str").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {dir.path("missing.str"), "No such file or directory"},
        {dir.path("folder.str"), "Is a directory"},
        {dir.path("pipe.str"), "Is a named pipe, not a file"},
    };
    for (const auto& [path, reason] : cases) {
        CStretchDoc doc;
        const Result r = doc.OnOpenDocument(path);
        EXPECT_EQ(r.id(), Msg::FailedToOpen);
        // The message gives the path, then the reason in brackets.
        EXPECT_EQ(r.text(), "Failed to open document. " + path + " (" + reason + ")");
    }
}

TEST(CStretchDoc, MapTextHasOneLinePerEntry) {
    CStretchDoc doc;
    const std::string text = doc.MapText();
    // One line per map entry, 256 lines; a new document holds the identity, so the lines start 0,
    // 1, 2.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 256);
    EXPECT_EQ(text.substr(0, 6), "0\n1\n2\n");
}
