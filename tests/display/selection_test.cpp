// Selections as geometry: dragging boxes and lines, building and editing polylines, moving,
// selecting all, mode changes, the clipboard record and the copy text.
#include "display/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace tarnu;

namespace {

using Points = std::vector<PixelPoint>;

// Press at a, drag to b, release.
CSelection dragged(SelectionMode mode, PixelPoint a, PixelPoint b) {
    // One full press, drag and release in the given mode; false marks a plain press, unlike the
    // shift press in ShiftPressExtendsFromTheAnchor.
    CSelection s;
    s.SetMode(mode);
    s.Start(a, false);
    s.Extend(b);
    s.End();
    return s;
}

// Encodes each value as four bytes, least significant first, which is the layout Record produces
// and Restore reads.
std::vector<std::byte> words(std::initializer_list<std::uint32_t> values) {
    std::vector<std::byte> out;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
    return out;
}

void expectRect(const Rect& r, int left, int top, int right, int bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

void expectLine(const Line& l, int x0, int y0, int x1, int y1) {
    EXPECT_EQ(l.x0, x0);
    EXPECT_EQ(l.y0, y0);
    EXPECT_EQ(l.x1, x1);
    EXPECT_EQ(l.y1, y1);
}

} // namespace

// A new selection is Box mode with both points at (0, 0) and is point-like; a point-like
// selection's bounding rectangle is empty and sits at the cursor, not at the points.
TEST(Selection, NewSelectionIsAPointLikeBox) {
    CSelection s;
    EXPECT_EQ(s.mode(), SelectionMode::Box);
    EXPECT_EQ(s.points(), (Points{{0, 0}, {0, 0}}));
    EXPECT_TRUE(s.pointLike());
    EXPECT_FALSE(s.extending());
    EXPECT_TRUE(s.inclusiveEnds());
    EXPECT_FALSE(CSelection(false).inclusiveEnds());
    s.setCursor({7, 3});
    expectRect(s.BoundingRectangle(), 7, 3, 7, 3); // empty, at the cursor
    EXPECT_TRUE(s.BoundingRectangle().empty());
    expectLine(s.Line(), 0, 0, 0, 0);
}

// Right and bottom are exclusive, so dragging from (10, 10) to (5, 20) covers columns 5 to 10 and
// rows 10 to 20: 11 rows by 6 columns, rows given first.
TEST(Selection, BoxDraggedUpLeftCoversBothEndPixels) {
    CSelection s;
    EXPECT_TRUE(s.Start({10, 10}, false));
    EXPECT_TRUE(s.extending());
    EXPECT_TRUE(s.pointLike());
    EXPECT_TRUE(s.Extend({5, 20}));
    EXPECT_FALSE(s.pointLike());
    EXPECT_EQ(s.End(), (PixelPoint{5, 20}));
    EXPECT_FALSE(s.extending());
    EXPECT_EQ(s.cursor(), (PixelPoint{5, 20}));
    EXPECT_EQ(s.points(), (Points{{10, 10}, {5, 20}}));
    expectRect(s.BoundingRectangle(), 5, 10, 11, 21);
    EXPECT_EQ(s.displayText(), "Copy 11R x 6C");
}

TEST(Selection, LineEndIsPushedAwayFromTheAnchor) {
    // Each end coordinate moves one further from the anchor, and by +1 where the two are equal, as
    // the vertical case shows.
    expectLine(dragged(SelectionMode::Line, {0, 0}, {9, 3}).Line(), 0, 0, 10, 4);
    expectLine(dragged(SelectionMode::Line, {9, 3}, {0, 0}).Line(), 9, 3, -1, -1);
    expectLine(dragged(SelectionMode::Line, {4, 8}, {9, 2}).Line(), 4, 8, 10, 1);
    expectLine(dragged(SelectionMode::Line, {5, 0}, {5, 9}).Line(), 5, 0, 6, 10); // vertical

    const CSelection line = dragged(SelectionMode::Line, {0, 0}, {9, 3});
    expectRect(line.BoundingRectangle(), 0, 0, 10, 4);
    // A line copies as one row whose length is the larger extent plus one: max(9, 3) + 1 = 10 and
    // max(1, 20) + 1 = 21; a block from the same drag copies like a box, 4 by 10.
    EXPECT_EQ(line.displayText(), "Copy 1R x 10C");
    EXPECT_EQ(dragged(SelectionMode::Line, {3, 0}, {4, 20}).displayText(), "Copy 1R x 21C");
    EXPECT_EQ(dragged(SelectionMode::Block, {0, 0}, {9, 3}).displayText(), "Copy 4R x 10C");
}

// Extend reports a change only while a drag is under way and the point differs from the current
// end; End sets the cursor only when it ends a drag.
TEST(Selection, ExtendChangesOnlyWhileExtendingAndOnlyForANewEnd) {
    CSelection s;
    EXPECT_FALSE(s.Extend({3, 3})); // not being drawn
    EXPECT_EQ(s.points(), (Points{{0, 0}, {0, 0}}));
    s.Start({2, 2}, false);
    EXPECT_FALSE(s.Extend({2, 2})); // same as the end
    EXPECT_TRUE(s.pointLike());
    EXPECT_TRUE(s.Extend({4, 2}));
    EXPECT_FALSE(s.Extend({4, 2}));
    // Dragging back onto the anchor leaves a one-pixel selection, not a point.
    EXPECT_TRUE(s.Extend({2, 2}));
    EXPECT_FALSE(s.pointLike());
    expectRect(s.BoundingRectangle(), 2, 2, 3, 3);
    s.End();
    EXPECT_FALSE(s.Extend({9, 9}));
    EXPECT_EQ(s.End(), (PixelPoint{2, 2})); // not extending: cursor unchanged
}

// A shift press keeps the old anchor (10, 10) and starts a drag whose end is the new point.
TEST(Selection, ShiftPressExtendsFromTheAnchor) {
    CSelection s = dragged(SelectionMode::Box, {10, 10}, {20, 20});
    EXPECT_TRUE(s.Start({30, 5}, true));
    EXPECT_EQ(s.points(), (Points{{10, 10}, {30, 5}}));
    EXPECT_EQ(s.End(), (PixelPoint{30, 5}));
    expectRect(s.BoundingRectangle(), 10, 5, 31, 11);
}

// Point mode keeps both points together: switching to it collapses them to the cursor (8, 8), and
// dragging moves both.
TEST(Selection, PointModeMovesThePointAndStaysPointLike) {
    CSelection s = dragged(SelectionMode::Box, {1, 1}, {8, 8});
    EXPECT_TRUE(s.SetMode(SelectionMode::Point));
    EXPECT_TRUE(s.pointLike());
    EXPECT_EQ(s.points(), (Points{{8, 8}, {8, 8}})); // at the cursor
    s.Start({3, 4}, false);
    EXPECT_TRUE(s.Extend({5, 6}));
    EXPECT_EQ(s.points(), (Points{{5, 6}, {5, 6}}));
    EXPECT_TRUE(s.pointLike());
    EXPECT_EQ(s.End(), (PixelPoint{5, 6}));
    expectRect(s.BoundingRectangle(), 5, 6, 5, 6);
    EXPECT_FALSE(s.Move(1, 1, 100, 100)); // nothing to move
}

// Values outside the enum, such as 6 and -1, are refused like the current mode; switching to Line
// keeps the points, and Cursor collapses them as Point does.
TEST(Selection, SetModeIgnoresTheCurrentAndUnknownModes) {
    CSelection s = dragged(SelectionMode::Box, {1, 1}, {8, 8});
    EXPECT_FALSE(s.SetMode(SelectionMode::Box));
    EXPECT_FALSE(s.SetMode(static_cast<SelectionMode>(6)));
    EXPECT_FALSE(s.SetMode(static_cast<SelectionMode>(-1)));
    EXPECT_EQ(s.mode(), SelectionMode::Box);
    EXPECT_TRUE(s.SetMode(SelectionMode::Line)); // same points, drawn as a line
    EXPECT_EQ(s.points(), (Points{{1, 1}, {8, 8}}));
    EXPECT_FALSE(s.pointLike());
    EXPECT_TRUE(s.SetMode(SelectionMode::Cursor)); // the Go To mode behaves as Point
    EXPECT_TRUE(s.pointLike());
    EXPECT_EQ(s.points(), (Points{{8, 8}, {8, 8}}));
}

// In an open polyline each later press appends a vertex and dragging moves it; the extent's right
// and bottom are one past the largest vertex, 26 and 21.
TEST(Selection, PolylineIsBuiltClosedAndRestarted) {
    CSelection s;
    s.SetMode(SelectionMode::Polyline);
    s.Start({10, 10}, false);
    s.Extend({20, 10});
    s.End();
    EXPECT_TRUE(s.isOpenPolyline());
    // A click in an open polyline appends a vertex.
    EXPECT_TRUE(s.Start({20, 20}, false));
    EXPECT_EQ(s.points(), (Points{{10, 10}, {20, 10}, {20, 20}}));
    EXPECT_TRUE(s.Extend({25, 20})); // dragging moves the new vertex
    EXPECT_EQ(s.End(), (PixelPoint{25, 20}));
    EXPECT_EQ(s.mode(), SelectionMode::Polyline);
    expectRect(s.extent(), 10, 10, 26, 21);
    // Enter closes it.
    EXPECT_TRUE(s.AddClosingVertex());
    EXPECT_EQ(s.points(), (Points{{10, 10}, {20, 10}, {25, 20}, {10, 10}}));
    EXPECT_EQ(s.cursor(), (PixelPoint{10, 10}));
    EXPECT_TRUE(s.isClosedPolyline());
    EXPECT_FALSE(s.isOpenPolyline());
    EXPECT_FALSE(s.AddClosingVertex()); // already closed
    // The next click starts a new selection.
    EXPECT_TRUE(s.Start({50, 40}, false));
    EXPECT_EQ(s.points(), (Points{{50, 40}, {50, 40}}));
    EXPECT_TRUE(s.pointLike());
    EXPECT_FALSE(s.isOpenPolyline());
    EXPECT_FALSE(s.AddClosingVertex());
}

// A press and release without a drag leaves no segment, so the polyline is not open and the next
// press restarts.
TEST(Selection, PolylineNeedsADraggedFirstSegment) {
    CSelection s;
    s.SetMode(SelectionMode::Polyline);
    s.Start({10, 10}, false);
    s.End();
    s.Start({20, 20}, false); // the first click made no segment: this one starts afresh
    EXPECT_EQ(s.points(), (Points{{20, 20}, {20, 20}}));
}

// Each removal goes back one step and puts the cursor on the new last vertex; once only the first
// segment is left, removing collapses everything to the first vertex.
TEST(Selection, BackspaceRemovesVerticesThenTheSelection) {
    CSelection s;
    s.SetMode(SelectionMode::Polyline);
    s.Start({10, 10}, false);
    s.Extend({20, 10});
    s.End();
    s.Start({20, 20}, false);
    s.End();
    s.AddClosingVertex();

    EXPECT_TRUE(s.RemoveLastVertex()); // the closing vertex: open again
    EXPECT_EQ(s.points(), (Points{{10, 10}, {20, 10}, {20, 20}}));
    EXPECT_EQ(s.cursor(), (PixelPoint{20, 20}));
    EXPECT_TRUE(s.isOpenPolyline());
    EXPECT_TRUE(s.RemoveLastVertex());
    EXPECT_EQ(s.points(), (Points{{10, 10}, {20, 10}}));
    EXPECT_EQ(s.cursor(), (PixelPoint{20, 10}));
    // One segment: the whole selection goes.
    EXPECT_TRUE(s.RemoveLastVertex());
    EXPECT_EQ(s.points(), (Points{{10, 10}, {10, 10}}));
    EXPECT_EQ(s.cursor(), (PixelPoint{10, 10}));
    EXPECT_TRUE(s.pointLike());
    EXPECT_FALSE(s.RemoveLastVertex());

    CSelection box = dragged(SelectionMode::Box, {1, 1}, {5, 5});
    EXPECT_FALSE(box.RemoveLastVertex()); // only polylines have vertices to remove
    EXPECT_EQ(box.points(), (Points{{1, 1}, {5, 5}}));
}

// In Box mode only the first two vertices count, (0, 0) and (4, 0), so the box covers 0 to 5 by 0
// to 1, and a shift press keeps (0, 0) as its anchor.
TEST(Selection, ReshapingAPolylineInAnotherModeKeepsItsFirstSegment) {
    CSelection s;
    s.SetMode(SelectionMode::Polyline);
    s.Start({0, 0}, false);
    s.Extend({4, 0});
    s.End();
    s.Start({4, 4}, false);
    s.End();
    s.SetMode(SelectionMode::Box);
    expectRect(s.BoundingRectangle(), 0, 0, 5, 1);
    s.Start({6, 6}, true);
    EXPECT_EQ(s.points(), (Points{{0, 0}, {6, 6}}));
}

// Each coordinate moves alone and stays put if the move would take it outside 0 to width - 1 or 0
// to height - 1: (2, 5) and (8, 9) moved by -3, 1 keep x = 2 and give (2, 6) and (5, 10).
TEST(Selection, MoveKeepsCoordinatesThatWouldLeaveTheImage) {
    CSelection s = dragged(SelectionMode::Box, {2, 5}, {8, 9});
    EXPECT_TRUE(s.Move(-3, 1, 100, 50)); // against the left border
    EXPECT_EQ(s.points(), (Points{{2, 6}, {5, 10}}));
    // 2 + 95 = 97 and 6 + 40 = 46 fit, while 5 + 95 = 100 and 10 + 40 = 50 do not, so those two
    // stay.
    EXPECT_TRUE(s.Move(95, 40, 100, 50)); // against the right and bottom borders
    EXPECT_EQ(s.points(), (Points{{97, 46}, {5, 10}}));
    EXPECT_FALSE(s.Move(0, 0, 100, 50));
    EXPECT_FALSE(s.Move(-200, -200, 100, 50));

    CSelection line = dragged(SelectionMode::Line, {0, 0}, {9, 3});
    // The stored end is (9, 3), not the pushed-out (10, 4): x 12 leaves the image and keeps 9, y
    // -1 keeps 0, and 3 - 1 = 2.
    EXPECT_TRUE(line.Move(3, -1, 10, 10));
    EXPECT_EQ(line.points(), (Points{{3, 0}, {9, 2}}));

    CSelection point; // point-like: never moved
    EXPECT_FALSE(point.Move(1, 1, 10, 10));
}

// SelectAll turns Point mode into Box, sets the corners to (0, 0) and (width - 1, height - 1),
// puts the cursor on the far corner, and reports no change when that is already so.
TEST(Selection, SelectAllCoversTheImage) {
    CSelection s;
    s.SetMode(SelectionMode::Point);
    EXPECT_TRUE(s.SelectAll(100, 50));
    EXPECT_EQ(s.mode(), SelectionMode::Box);
    EXPECT_EQ(s.points(), (Points{{0, 0}, {99, 49}}));
    EXPECT_FALSE(s.pointLike());
    EXPECT_EQ(s.cursor(), (PixelPoint{99, 49}));
    expectRect(s.BoundingRectangle(), 0, 0, 100, 50);
    EXPECT_EQ(s.displayText(), "Copy 50R x 100C");
    EXPECT_FALSE(s.SelectAll(100, 50)); // already so

    CSelection block;
    block.SetMode(SelectionMode::Block);
    block.SelectAll(1, 1);
    EXPECT_EQ(block.mode(), SelectionMode::Block);
    expectRect(block.BoundingRectangle(), 0, 0, 1, 1);
    // Block mode is kept, and an image with zero width is refused.
    EXPECT_FALSE(block.SelectAll(0, 5));
}

// Word layout: the number of coordinate words (4 for two points), the points, the mode (Box is 2),
// the drag flag, the point-like flag and the cursor; the cursor stays (0, 0) until End sets it.
TEST(Selection, RecordHoldsPointsModeFlagsAndCursor) {
    CSelection s;
    s.Start({1, 2}, false);
    s.Extend({3, 4});
    EXPECT_EQ(s.Record(), words({4, 1, 2, 3, 4, 2, 1, 0, 0, 0})); // still being drawn
    s.End();
    EXPECT_EQ(s.Record(), words({4, 1, 2, 3, 4, 2, 0, 0, 3, 4}));
    EXPECT_EQ(CSelection().Record(), words({4, 0, 0, 0, 0, 2, 0, 1, 0, 0}));
}

// A closed polyline survives the round trip in full, drag flag included, and its extra vertex
// words are counted in the first word.
TEST(Selection, RestoreTakesOverAValidRecord) {
    CSelection source;
    source.SetMode(SelectionMode::Polyline);
    source.Start({1, 1}, false);
    source.Extend({9, 1});
    source.End();
    source.Start({9, 7}, false);
    source.End();
    source.AddClosingVertex();

    CSelection target;
    ASSERT_TRUE(target.Restore(source.Record(), 10, 8));
    EXPECT_EQ(target, source);

    // A longer block (clipboard sizes are rounded up) is fine.
    auto longer = words({4, 1, 2, 3, 4, 3, 1, 0, 3, 4, 0, 0});
    ASSERT_TRUE(target.Restore(longer, 10, 8));
    EXPECT_EQ(target.mode(), SelectionMode::Line);
    EXPECT_EQ(target.points(), (Points{{1, 2}, {3, 4}}));
    EXPECT_FALSE(target.extending()); // the drawing belonged to the other view
    EXPECT_FALSE(target.pointLike());

    // Point mode is always point-like; the cursor is clamped to the image.
    ASSERT_TRUE(target.Restore(words({4, 5, 5, 5, 5, 4, 0, 0, 50, 0xFFFFFFFF}), 10, 8));
    EXPECT_TRUE(target.pointLike());
    EXPECT_EQ(target.cursor(), (PixelPoint{9, 0}));
}

// Covered here: a coordinate equal to the width or height, a negative one, mode 6, fewer than two
// points, an odd coordinate count, a block shorter than its count, a huge count, and no bytes at
// all; each leaves the selection as it was.
TEST(Selection, RestoreRefusesBadRecordsAndKeepsTheSelection) {
    const CSelection before = dragged(SelectionMode::Block, {1, 1}, {2, 2});
    const std::vector<std::vector<std::byte>> bad{
        words({4, 1, 2, 10, 4, 2, 0, 0, 0, 0}), // x outside a 10 x 8 image
        words({4, 1, 8, 3, 4, 2, 0, 0, 0, 0}),  // y outside
        words({4, 0xFFFFFFFF, 0, 3, 4, 2, 0, 0, 0, 0}),
        words({4, 1, 2, 3, 4, 6, 0, 0, 0, 0}), // unknown mode
        words({2, 1, 2, 2, 0, 0, 0, 0}),       // a single point
        words({5, 1, 2, 3, 4, 5, 2, 0, 0, 0, 0}),
        words({4, 1, 2, 3, 4, 2, 0, 0, 0}), // cut short
        words({0xFFFFFFFE, 1, 2}),
        {},
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        CSelection s = before;
        EXPECT_FALSE(s.Restore(bad[i], 10, 8)) << "record " << i;
        EXPECT_EQ(s, before) << "record " << i;
    }
    CSelection s = before;
    // With a 0 x 0 image no coordinate is in range, so even an all-zero record is refused.
    EXPECT_FALSE(s.Restore(words({4, 0, 0, 0, 0, 2, 0, 0, 0, 0}), 0, 0)); // empty image
}

// ---- the pixels a selection covers -------------------------------------------------------------

namespace {

/// A polyline through the vertices, closed when the last equals the first.
CSelection polyline(const Points& vertices) {
    // The first two vertices are made by a drag, the rest by clicks; a last vertex equal to the
    // first closes the polyline instead of being clicked, and at least two vertices are needed.
    CSelection s;
    s.SetMode(SelectionMode::Polyline);
    s.Start(vertices[0], false);
    s.Extend(vertices[1]);
    s.End();
    for (std::size_t i = 2; i < vertices.size(); ++i) {
        if (i + 1 == vertices.size() && vertices[i] == vertices[0]) {
            s.AddClosingVertex();
            break;
        }
        s.Start(vertices[i], false);
        s.End();
    }
    return s;
}

/// The pixels of runs, each listed once per run.
Points pixelsOf(const std::vector<Rect>& runs) {
    // Runs use exclusive right and bottom, so a run covers left to right - 1 on each line from top
    // to bottom - 1.
    Points out;
    for (const Rect& r : runs)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) out.push_back({x, y});
    return out;
}

} // namespace

// Lines and polylines give one pixel per step along the longer axis, as the steep case shows with
// one pixel per row; the closed triangle gives the 15 pixels with x + y <= 4, that is 5 + 4 + 3 +
// 2 + 1.
TEST(SelectionPixels, CoverWhatEachModeSelects) {
    CSelection pointLike;
    pointLike.Start({4, 5}, false);
    pointLike.End();
    CSelection point = dragged(SelectionMode::Point, {2, 3}, {2, 3});
    struct Case {
        const char* name;
        CSelection selection;
        Points pixels; // in order: lines from the top, pixels from the left
    };
    const Case cases[] = {
        {"box", dragged(SelectionMode::Box, {3, 2}, {1, 3}), {{1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
        {"block", dragged(SelectionMode::Block, {0, 0}, {1, 0}), {{0, 0}, {1, 0}}},
        {"point-like box", pointLike, {{4, 5}}},
        {"point", point, {{2, 3}}},
        {"horizontal line", dragged(SelectionMode::Line, {5, 1}, {2, 1}), {{2, 1}, {3, 1}, {4, 1}, {5, 1}}},
        {"diagonal line", dragged(SelectionMode::Line, {0, 0}, {3, 3}), {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"steep line", dragged(SelectionMode::Line, {0, 0}, {1, 3}), {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"open polyline", polyline({{0, 0}, {2, 0}, {2, 2}}), {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
        // A right triangle: its outline and the pixels whose centres lie inside.
        {"closed polyline",
         polyline({{0, 0}, {4, 0}, {0, 4}, {0, 0}}),
         {{0, 0},
          {1, 0},
          {2, 0},
          {3, 0},
          {4, 0},
          {0, 1},
          {1, 1},
          {2, 1},
          {3, 1},
          {0, 2},
          {1, 2},
          {2, 2},
          {0, 3},
          {1, 3},
          {0, 4}}},
    };
    for (const Case& c : cases) {
        const std::vector<Rect> runs = SelectionPixels(c.selection, 10, 10);
        EXPECT_EQ(pixelsOf(runs), c.pixels) << c.name;
        // Rectangles never overlap, and runs on one line never touch (neighbours are joined).
        Points all = pixelsOf(runs);
        std::sort(all.begin(), all.end(),
                  [](PixelPoint a, PixelPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << c.name;
        // right is exclusive, so a left equal to the previous right would be two touching runs on
        // the same line that should have been one.
        for (std::size_t i = 1; i < runs.size(); ++i)
            if (runs[i].height() == 1 && runs[i].top == runs[i - 1].top)
                EXPECT_GT(runs[i].left, runs[i - 1].right) << c.name;
    }
}

// The image is 5 x 5: the box keeps columns and rows 2 to 4 (9 pixels), the line y = 3 keeps x 0
// to 4, and the triangle keeps every pixel because x + y is at most 8; a 0 x 0 image gives
// nothing.
TEST(SelectionPixels, AreCutToTheImage) {
    struct Case {
        const char* name;
        CSelection selection;
        std::size_t pixels;
    };
    const Case cases[] = {
        {"box over the edge", dragged(SelectionMode::Box, {2, 2}, {9, 9}), 9},
        {"line over the edge", dragged(SelectionMode::Line, {0, 3}, {9, 3}), 5},
        {"polyline over the edge", polyline({{0, 0}, {9, 0}, {0, 9}, {0, 0}}), 25}, // x + y <= 9 holds everywhere
    };
    for (const Case& c : cases) EXPECT_EQ(pixelsOf(SelectionPixels(c.selection, 5, 5)).size(), c.pixels) << c.name;
    EXPECT_TRUE(SelectionPixels(dragged(SelectionMode::Box, {0, 0}, {3, 3}), 0, 0).empty());
}
