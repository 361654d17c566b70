// The stretch tables of display bytes against hand-computed tables: linear and automatic
// tables, the table's bytes and knots, and the automatic tables of a rectangle.
#include "charts/stretch.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarnu;

namespace {

// Builds a 256-class count vector that is zero except at the listed (class, count) pairs, so each
// test only names its occupied classes.
std::vector<std::uint32_t> classes256(std::initializer_list<std::pair<int, std::uint32_t>> filled) {
    std::vector<std::uint32_t> c(256, 0);
    for (auto [i, n] : filled) c[static_cast<std::size_t>(i)] = n;
    return c;
}

// Copies the table's map into a vector so two whole maps compare in one EXPECT_EQ and print entry
// by entry on failure.
std::vector<std::uint8_t> mapOf(const StretchBlock& t) { return {t.map.begin(), t.map.end()}; }

} // namespace

// --- linear and automatic linear tables ---------------------------------------------------------

TEST(StretchLinear, OneOccupiedClassGivesAStepWithFourKnots) {
    // Only class 100 holds pixels, so both the 5 and the 95 percent bounds fall on 100. The
    // automatic table is then a step: 0 below 100 and 255 from 100 up. It is described by the two
    // corner knots plus two knots stacked at x = 100.
    const auto counts = classes256({{100, 37}});
    EXPECT_EQ(autoLinearBounds(counts, 5, 95), (LinearBounds{100, 100}));
    const auto t = makeStretch(StretchKind::AutoLinear, counts, StretchOptions{});
    ASSERT_TRUE(t);
    for (int j = 0; j < 256; ++j) EXPECT_EQ(t->map[j], j < 100 ? 0 : 255) << j;
    ASSERT_EQ(t->knotCount, 4);
    EXPECT_EQ(t->knots[0], (StretchKnot{0, 0}));
    EXPECT_EQ(t->knots[1], (StretchKnot{100, 0}));
    EXPECT_EQ(t->knots[2], (StretchKnot{100, 255}));
    EXPECT_EQ(t->knots[3], (StretchKnot{255, 255}));
}

TEST(StretchLinear, BothEndsOccupiedGivesTheIdentity) {
    const auto counts = classes256({{0, 20}, {255, 80}});
    // With counts only at 0 and 255 the bounds span the full range 0..255. The automatic table
    // must then equal the identity, which carries only its two end knots.
    EXPECT_EQ(autoLinearBounds(counts, 5, 95), (LinearBounds{0, 255}));
    const auto t = makeStretch(StretchKind::AutoLinear, counts, StretchOptions{});
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, StretchBlock::identity());
    EXPECT_EQ(t->knotCount, 2);
}

TEST(StretchLinear, RangeTableRoundsHalfUpAndWritesKnots) {
    // Linear range 10..20 without logarithm: entries below 10 are 0, entries from 20 up are 255,
    // and each step between adds 255 / 10 = 25.5. At j = 11 the value 25.5 rounds half up to 26;
    // at j = 15 the value 127.5 gives 128.
    const StretchBlock t = linearTable(10, 20, false);
    // t = (j - 10) * 25.5
    const std::vector<int> expected = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230};
    for (int j = 0; j < 10; ++j) EXPECT_EQ(t.map[j], 0);
    for (int j = 10; j < 20; ++j) EXPECT_EQ(t.map[j], expected[j - 10]) << j;
    for (int j = 20; j < 256; ++j) EXPECT_EQ(t.map[j], 255);
    ASSERT_EQ(t.knotCount, 4);
    EXPECT_EQ(t.knots[1], (StretchKnot{10, 0}));
    EXPECT_EQ(t.knots[2], (StretchKnot{20, 255}));
    EXPECT_TRUE(t.knotsValid());
    // The knots describe the same curve as the map.
    StretchBlock redrawn = t;
    // Rebuilding the map from the knots alone must reproduce every entry, so the four knots fully
    // describe the ramp and both flat ends.
    redrawn.fillFromKnots();
    EXPECT_EQ(mapOf(redrawn), mapOf(t));
}

TEST(StretchLinear, LogarithmicTableHasNoKnots) {
    // Logarithmic table over 0..99: log10(99 + 1) = 2 is the top value, hence the scale of 255 /
    // 2. The table is stored as a map only.
    const StretchBlock t = linearTable(0, 99, true);
    // f(j) = log10(j + 1) for j > 0, f(0) = 0; scale 255 / 2.
    EXPECT_EQ(t.map[0], 0);
    EXPECT_EQ(t.map[1], 38);   // 0.30103 * 127.5 = 38.38
    EXPECT_EQ(t.map[9], 128);  // 1 * 127.5
    EXPECT_EQ(t.map[98], 254); // 1.99564 * 127.5 = 254.44
    EXPECT_EQ(t.map[99], 255);
    EXPECT_EQ(t.knotCount, 0);
}

// --- the table ----------------------------------------------------------------------------------

TEST(StretchTable, BytesRoundTripAndKnotRules) {
    // Layout checked below: 256 map bytes, then the knot count at byte 256, then knots as (x, y)
    // byte pairs from byte 257. Knot 1 (30, 0) lands at 259..260, knot 2 (200, 255) at 261..262,
    // and knot 3 starts at 263.
    StretchBlock t = linearTable(30, 200, false);
    const auto bytes = t.toBytes();
    EXPECT_EQ(std::to_integer<int>(bytes[256]), 4);
    EXPECT_EQ(std::to_integer<int>(bytes[259]), 30);
    EXPECT_EQ(std::to_integer<int>(bytes[260]), 0);
    EXPECT_EQ(std::to_integer<int>(bytes[261]), 200);
    EXPECT_EQ(std::to_integer<int>(bytes[262]), 255);
    auto back = StretchBlock::fromBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);

    // A knot count of 13 makes fromBytes fail for the whole block.
    auto tooMany = bytes;
    tooMany[256] = std::byte{13};
    EXPECT_FALSE(StretchBlock::fromBytes(tooMany));
    // A count of 1 still loads the block, but with no knots kept.
    auto oneKnot = bytes;
    oneKnot[256] = std::byte{1};
    ASSERT_TRUE(StretchBlock::fromBytes(oneKnot));
    EXPECT_EQ(StretchBlock::fromBytes(oneKnot)->knotCount, 0);
    // Byte 263 is the x of the last knot. Any value other than 255 also loads the block, but
    // without knots.
    auto badEnd = bytes;
    badEnd[263] = std::byte{254}; // last knot x must be 255
    EXPECT_EQ(StretchBlock::fromBytes(badEnd)->knotCount, 0);
    // A buffer cut to 280 bytes is refused outright.
    EXPECT_FALSE(StretchBlock::fromBytes(std::span(bytes).first(280)));
}

TEST(StretchTable, SegmentsFollowTheKnotFormula) {
    // Starting from identity keeps knot 0 at (0, 0); knots (100, 50) and (255, 255) are added, and
    // only segments 0 and 1 are drawn.
    StretchBlock t = StretchBlock::identity();
    t.knotCount = 3;
    t.knots[1] = {100, 50};
    t.knots[2] = {255, 255};
    t.fillSegment(0);
    t.fillSegment(1);
    // Segment 0 maps 0..100 onto 0..50, so 50 gives 25.
    EXPECT_EQ(t.map[50], 25);
    EXPECT_EQ(t.map[99], 50); // MulDiv(99, 50, 100) = 49.5 -> 50
    EXPECT_EQ(t.map[100], 50);
    // 50 - MulDiv(100, 205, 155) + MulDiv(200, 205, 155) = 50 - 132 + 265
    EXPECT_EQ(t.map[200], 183);
    EXPECT_EQ(t.map[255], 255); // not rewritten by a segment
    // Zeroing the map and rebuilding it from the identity's two knots must restore the identity,
    // so fillFromKnots writes every entry 0..255.
    StretchBlock id = StretchBlock::identity();
    id.map.fill(0);
    id.fillFromKnots();
    EXPECT_EQ(id, StretchBlock::identity());
}

TEST(StretchTable, EmptyHistogramGivesNoAutomaticTable) {
    // All classes are empty, so there is nothing to equalize and makeStretch yields no table.
    EXPECT_FALSE(makeStretch(StretchKind::Equalize, std::vector<std::uint32_t>(256, 0), StretchOptions{}));
}

// --- tables of a rectangle ---------------------------------------------------------------------

TEST(StretchHistogram, DisplayStretchOfARectangle) {
    // Display bytes 0..255 in a 16 x 16 image; the rectangle holds only the rows 4..5.
    std::vector<double> v(256);
    // Pixel i holds value i. Row r of the 16-wide image therefore holds 16r..16r+15, and rows 4..5
    // hold 64..95.
    for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = i;
    CDIB img = test::makeImage(16, 16, 8, v);
    // The rectangle {0, 4, 16, 6} covers columns 0..15 and rows 4..5. Its right and bottom edges
    // are excluded, giving the 32 pixels used below.
    const auto t = stretchDisplay(img, StretchKind::AutoLinear, {0, 4, 16, 6}, StretchOptions{});
    ASSERT_TRUE(t);
    // 32 pixels, values 64..95: lowT = 1 -> 64, highT = trunc(30.4) = 30 -> 93.
    EXPECT_EQ(t->knots[1], (StretchKnot{64, 0}));
    EXPECT_EQ(t->knots[2], (StretchKnot{93, 255}));
    // Left and right are both 5, so the rectangle holds no pixel and no table is made.
    EXPECT_FALSE(stretchDisplay(img, StretchKind::Equalize, {5, 5, 5, 9}, StretchOptions{}));
}
