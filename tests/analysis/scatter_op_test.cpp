/*
 * Tests the scattergram, which counts pixel pairs of two same-sized images into a grid of X
 * classes by Y classes, and the brushing helpers that map class cells back to pixels. Each count
 * is checked against referenceCounts or classPair, which apply the class rule floor((v - start) /
 * width) pixel by pixel using plain GetValue reads. The scatter wrapper feeds MakeScattergram, and
 * countsOf reads the 32-bit counts back out of the result image. randomImage builds seeded inputs,
 * so every run sees the same pixels. ThreadCount and CancelAt let a test pin the worker count or
 * stop a run from the progress callback.
 */
#include "analysis/scatter_op.h"

#include "base/parallel.h"
#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace tarnu;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Pixel format codes passed to test::makeImage and compared with formatCode(); kU32 is also the
// format the scattergram result is checked to have.
constexpr int kU8 = 8, kU16 = 16, kS16 = 17, kU32 = 32, kS32 = 33, kF32 = 34;

// Sets the worker count for one scope and calls setThreadCount(0) when the scope ends, so a test
// that pins the count does not leave it set for later tests. The two blocks in
// ResultsDoNotDependOnTheThreadCount rely on this order.
class ThreadCount {
public:
    explicit ThreadCount(int n) { setThreadCount(n); }
    ~ThreadCount() { setThreadCount(0); }
};

/// The counts of a scattergram image, [y class][x class].
std::vector<std::vector<std::uint32_t>> countsOf(const CDIB& d) {
    // Copies each row as width four-byte cells, so it assumes the image stores 32-bit counts,
    // which the logarithmic display test checks with kU32. The outer index is the Y class (image
    // row) and the inner one the X class.
    std::vector<std::vector<std::uint32_t>> c(static_cast<std::size_t>(d.height()),
                                              std::vector<std::uint32_t>(static_cast<std::size_t>(d.width())));
    for (int y = 0; y < d.height(); ++y)
        std::memcpy(c[static_cast<std::size_t>(y)].data(), d.raw().row(y).data(),
                    4 * static_cast<std::size_t>(d.width()));
    return c;
}

/// The counts by the rule written out: classes from the histogram classes of each image over the
/// area, class = floor((v - start) / width), pairs where either value is null, NaN or outside
/// the classes left out.
std::vector<std::vector<std::uint32_t>> referenceCounts(const CDIB& x, const CDIB& y, const Rect& area) {
    // Each image takes its classes from its own histogram over the same area, so X and Y may
    // differ in start, width and count. For example, start 100 and width 4 put the value 107 in
    // class floor(7 / 4) = 1.
    const HistogramClasses hx = x.HistogramBins(area, false), hy = y.HistogramBins(area, false);
    std::vector<std::vector<std::uint32_t>> c(static_cast<std::size_t>(hy.count),
                                              std::vector<std::uint32_t>(static_cast<std::size_t>(hx.count)));
    // An empty area stands for the whole image, matching the tests that pass {}.
    const Rect r = area.empty() ? x.wholeRect() : area;
    for (int row = r.top; row < r.bottom; ++row)
        for (int col = r.left; col < r.right; ++col) {
            const double a = x.GetValue(col, row), b = y.GetValue(col, row);
            if (std::isnan(a) || std::isnan(b)) continue; // GetValue gives NaN for nulls
            const double i = std::floor((a - hx.first) / hx.width), j = std::floor((b - hy.first) / hy.width);
            // Values below the first class, or at or past the end of the last one, are dropped
            // rather than clamped into the edge classes.
            if (i < 0 || j < 0 || i >= hx.count || j >= hy.count) continue;
            ++c[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
        }
    return c;
}

// uniform_real_distribution draws from [lo, hi), and integer formats get floored values, so 0 to
// 256 gives 8-bit values 0 to 255; floats keep their fractions. A fixed seed makes each image the
// same on every run.
CDIB randomImage(int w, int h, int code, double lo, double hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<double> v(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (double& x : v) x = code == kF32 ? d(rng) : std::floor(d(rng));
    return test::makeImage(w, h, code, v);
}

// Reorders the arguments into MakeScattergram's order, so tests can leave area and progress at
// their defaults.
Result scatter(const CDIB& x, const CDIB& y, CDIB& out, ScatterClasses& classes, const Rect& area = {},
               Progress* progress = nullptr) {
    return MakeScattergram(x, y, area, progress, out, classes);
}

class CancelAt final : public Progress {
public:
    explicit CancelAt(int n) : m_n(n) {}
    // Counts calls and returns false on the n-th one, which asks the operation to stop. With n = 1
    // the first report already gives ++0 = 1, which is not below 1, so the run cancels at once.
    bool report(long long, long long) override { return ++m_calls < m_n; }

private:
    int m_n, m_calls = 0;
};

} // namespace

TEST(Scattergram, CountsFollowTheClassRuleForEveryPixelFormat) {
    struct Case {
        const char* name;
        int xCode, yCode;
        double lo, hi;
    };
    const Case cases[] = {
        {"8-bit", kU8, kU8, 0, 256},
        {"16-bit unsigned", kU16, kU16, 0, 60000},
        {"16-bit signed", kS16, kS16, -3000, 9000},
        {"32-bit unsigned", kU32, kU32, 0, 1e6},
        {"32-bit signed", kS32, kS32, -5e5, 5e5},
        {"float", kF32, kF32, -1.5, 2.5},
        {"mixed", kU8, kF32, 0, 200},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        // The seed advances after each image, so x and y of one case, and the cases among
        // themselves, hold different pixels.
        const CDIB x = randomImage(61, 47, c.xCode, c.lo, c.hi, seed++);
        const CDIB y = randomImage(61, 47, c.yCode, c.lo, c.hi, seed++);
        CDIB out;
        ScatterClasses classes;
        ASSERT_TRUE(scatter(x, y, out, classes).ok()) << c.name;
        const HistogramClasses hx = x.HistogramBins({}, false), hy = y.HistogramBins({}, false);
        EXPECT_EQ(out.width(), hx.count) << c.name;
        EXPECT_EQ(out.height(), hy.count) << c.name;
        // The four class values are stored as X start, X width, Y start, Y width, the order in
        // which classPair reads them.
        EXPECT_EQ(classes, (ScatterClasses{hx.first, hx.width, hy.first, hy.width})) << c.name;
        EXPECT_EQ(countsOf(out), referenceCounts(x, y, {})) << c.name;
    }
}

// With one image on both axes, each pixel lands in the same X and Y class. So only cells with i ==
// j may be non-zero, and all 40 × 30 = 1200 pixels fall on the diagonal.
TEST(Scattergram, IdenticalImagesFillTheDiagonalFromTheTopLeft) {
    const CDIB x = randomImage(40, 30, kU8, 0, 256, 3);
    CDIB out;
    ScatterClasses classes;
    ASSERT_TRUE(scatter(x, x, out, classes).ok());
    const auto c = countsOf(out);
    std::uint64_t total = 0;
    for (std::size_t j = 0; j < c.size(); ++j)
        for (std::size_t i = 0; i < c[j].size(); ++i) {
            if (i != j) {
                EXPECT_EQ(c[j][i], 0u) << i << "," << j;
            }
            total += c[j][i];
        }
    EXPECT_EQ(total, 1200u);
    // Line 0, the top line, holds the first Y class: value 0 of both images.
    std::uint32_t zeros = 0;
    for (int y = 0; y < 30; ++y)
        for (int xx = 0; xx < 40; ++xx) zeros += x.GetValue(xx, y) == 0;
    // This holds only if class 0 of the 8-bit image covers exactly the value 0; zeros counts the
    // pixels that GetValue reads as 0.
    EXPECT_EQ(c[0][0], zeros);
}

TEST(Scattergram, NullPixelsAndNaNAreLeftOutOfTheCounts) {
    // With a class width above 1 a null value moved just below the classes would still land in
    // class 0; here nulls count nowhere.
    CDIB x = test::makeImage(4, 1, kU16, {0, 5000, 10000, 60000});
    x.setNull(5000, 0);
    x.DeriveDisplayRange();
    const CDIB y = test::makeImage(4, 1, kF32, {1, 2, kNaN, 4});
    CDIB out;
    ScatterClasses classes;
    ASSERT_TRUE(scatter(x, y, out, classes).ok());
    std::uint64_t total = 0;
    for (const auto& row : countsOf(out))
        for (std::uint32_t v : row) total += v;
    // Pixel by pixel: (0, 1) counts, (5000 null, 2) does not, (10000, NaN) does not and (60000, 4)
    // counts, giving 2.
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(countsOf(out), referenceCounts(x, y, {}));
}

TEST(Scattergram, OnlyTheAreaIsCounted) {
    const CDIB x = randomImage(50, 40, kU16, 100, 9000, 11);
    const CDIB y = randomImage(50, 40, kU16, 100, 9000, 12);
    // Rect is left, top, right, bottom, so this area spans columns 7 to 30 and rows 5 to 21: 24 ×
    // 17 = 408 pixels, the most the counts can add up to.
    const Rect area{7, 5, 31, 22};
    CDIB out;
    ScatterClasses classes;
    ASSERT_TRUE(scatter(x, y, out, classes, area).ok());
    std::uint64_t total = 0;
    for (const auto& row : countsOf(out))
        for (std::uint32_t v : row) total += v;
    EXPECT_EQ(countsOf(out), referenceCounts(x, y, area));
    EXPECT_LE(total, static_cast<std::uint64_t>(area.width() * area.height()));
}

TEST(Scattergram, TheImageHoldsCountsWithALogarithmicDisplayOfTheirRange) {
    // Both images read 0, 0, 0, 1, 2, 2. So cell (0, 0) counts 3, cell (1, 1) counts 1, cell (2,
    // 2) counts 2 and every other cell 0, which gives the minimum 0 and maximum 3 checked below.
    const CDIB x = test::makeImage(3, 2, kU8, {0, 0, 0, 1, 2, 2});
    const CDIB y = test::makeImage(3, 2, kU8, {0, 0, 0, 1, 2, 2});
    CDIB out;
    ScatterClasses classes;
    ASSERT_TRUE(scatter(x, y, out, classes).ok());
    EXPECT_EQ(out.formatCode(), kU32);
    // An 8-bit pair gets 256 classes on each axis here, even though only the values 0 to 2 occur.
    EXPECT_EQ(out.width(), 256);
    EXPECT_EQ(out.height(), 256);
    EXPECT_EQ(out.stats().min, 0);
    EXPECT_EQ(out.stats().secondLow, 0);
    EXPECT_EQ(out.stats().max, 3);
    EXPECT_EQ(out.stats().secondHigh, 3);
    EXPECT_EQ(out.stretchType(), 1);
    EXPECT_FALSE(out.nullSpec().active());
    // Display bytes are indexed [row][column]. The largest count, 3, maps to 255 and a zero count
    // to 0. Cell (2, 2), with count 2, gets floor(255 × 0.4771 / 0.6021 + 0.5) = 202.
    EXPECT_EQ(out.display().row(0)[0], std::byte{255});
    EXPECT_EQ(out.display().row(5)[5], std::byte{0});
    // log10(2 + 1) / log10(3 + 1) of the way up.
    EXPECT_EQ(static_cast<int>(out.display().row(2)[2]),
              static_cast<int>(std::floor(255 * std::log10(3.0) / std::log10(4.0) + 0.5)));
}

TEST(Scattergram, ResultsDoNotDependOnTheThreadCount) {
    // The counts from unsigned and signed 16-bit inputs of 301 by 257 pixels must agree cell for
    // cell between one worker and two.
    const CDIB x = randomImage(301, 257, kU16, 0, 40000, 21);
    const CDIB y = randomImage(301, 257, kS16, -2000, 20000, 22);
    CDIB one, two;
    ScatterClasses c1, c2;
    {
        ThreadCount t(1);
        ASSERT_TRUE(scatter(x, y, one, c1).ok());
    }
    {
        ThreadCount t(2);
        ASSERT_TRUE(scatter(x, y, two, c2).ok());
    }
    EXPECT_EQ(countsOf(one), countsOf(two));
}

TEST(Scattergram, NeedsExactlyTwoImagesOfOneSize) {
    const CDIB a = test::makeImage(3, 2, kU8, {1, 2, 3, 4, 5, 6});
    // b holds the same six values as a but is 2 wide and 3 high, so only the differing size makes
    // the call fail.
    const CDIB b = test::makeImage(2, 3, kU8, {1, 2, 3, 4, 5, 6});
    CDIB out;
    ScatterClasses classes;
    EXPECT_FALSE(scatter(a, b, out, classes).ok());
    CScatterOp op;
    // With one input, prepare reports NeedMoreImages; with three, run fails and leaves out empty.
    op.setInputs({&a});
    EXPECT_EQ(op.prepare("Scattergram").id(), Msg::NeedMoreImages);
    op.setInputs({&a, &a, &a});
    EXPECT_FALSE(op.run(out).ok());
    EXPECT_TRUE(out.empty());
}

TEST(Scattergram, CancelGivesNoResult) {
    ThreadCount t(1);
    const CDIB x = randomImage(20, 500, kU8, 0, 256, 5);
    // out starts as a 1 × 1 image so the test can see that a cancelled run leaves it as it was.
    CDIB out = test::makeImage(1, 1, kU8, {9});
    ScatterClasses classes;
    // n = 1 cancels at the first progress report; this test holds the run to one worker.
    CancelAt progress(1);
    const Result r = scatter(x, x, out, classes, {}, &progress);
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(out.width(), 1);
}

TEST(Scattergram, ClassTablesOfStoredValuesMatchTheRuleForSignedValues) {
    CDIB s16 = test::makeImage(2, 1, kS16, {-32768, 32767});
    s16.setNull(-100, 0);
    // The table is indexed by the 16-bit stored pattern, hence the casts through uint16_t. For
    // start -200, width 50 and 10 classes, -151 gives floor(49 / 50) = 0, 299 gives floor(499 /
    // 50) = 9, and 300 gives 10, past the last class, so -1. The null -100 would be class 2 by the
    // rule but maps to -1.
    const std::vector<std::int32_t> t = CScatterOp::classTable(s16, -200, 50, 10);
    ASSERT_EQ(t.size(), 65536u);
    EXPECT_EQ(t[static_cast<std::uint16_t>(std::int16_t{-200})], 0);
    EXPECT_EQ(t[static_cast<std::uint16_t>(std::int16_t{-151})], 0);
    EXPECT_EQ(t[static_cast<std::uint16_t>(std::int16_t{-150})], 1);
    EXPECT_EQ(t[static_cast<std::uint16_t>(std::int16_t{-100})], -1) << "the null value";
    EXPECT_EQ(t[static_cast<std::uint16_t>(std::int16_t{-201})], -1) << "below the first class";
    EXPECT_EQ(t[static_cast<std::uint16_t>(std::int16_t{299})], 9);
    EXPECT_EQ(t[static_cast<std::uint16_t>(std::int16_t{300})], -1);
}

// ---- brushing ----------------------------------------------------------------------------------

namespace {

/// The class pair of pixel (col, row) by the rule written out, or nothing when it is left out.
std::optional<std::pair<int, int>> classPair(const CDIB& x, const CDIB& y, const ScatterClasses& c, Size n, int col,
                                             int row) {
    // Applies the same rule as referenceCounts, but with given classes and with the scattergram's
    // size n as the class counts, which are the inputs ScatterBoxPixels and ScatterCellsOfPixels
    // are handed.
    const double a = x.GetValue(col, row), b = y.GetValue(col, row);
    if (std::isnan(a) || std::isnan(b)) return std::nullopt;
    const double i = std::floor((a - c.xStart) / c.xWidth), j = std::floor((b - c.yStart) / c.yWidth);
    if (i < 0 || j < 0 || i >= n.width || j >= n.height) return std::nullopt;
    return std::pair{static_cast<int>(i), static_cast<int>(j)};
}

/// Two images with nulls in x and NaN in y, and their scattergram.
struct BrushCase {
    // counts is the scattergram image of x against y; n() reads its width and height back as the X
    // and Y class counts.
    CDIB x, y, counts;
    ScatterClasses classes;
    Size n() const { return {counts.width(), counts.height()}; }
};

BrushCase brushCase(int xCode, int yCode, const Rect& area, unsigned seed) {
    BrushCase b{randomImage(37, 29, xCode, 0, 300, seed), randomImage(37, 29, yCode, 0, 300, seed + 1), {}, {}};
    // Making the value at pixel (3, 4) the null leaves that pixel, and every other pixel with the
    // same value, out of the counts.
    b.x.setNull(b.x.GetValue(3, 4), 0);
    b.x.DeriveDisplayRange();
    // Uses EXPECT rather than ASSERT, since ASSERT_TRUE cannot be used in a helper that returns a
    // value.
    EXPECT_TRUE(scatter(b.x, b.y, b.counts, b.classes, area).ok());
    return b;
}

} // namespace

TEST(ScatterBrushing, ABoxMarksExactlyThePixelsItsCellsCounted) {
    struct Case {
        const char* name;
        int xCode, yCode;
        Rect area;
        ScatterCellBox box; // all -1: the cell of pixel (10, 12)
    };
    const Case cases[] = {
        {"8-bit, the one cell of pixel (10, 12)", kU8, kU8, {}, {-1, -1, -1, -1}},
        {"16-bit, a band of X classes", kU16, kU16, {}, {10, 0, 40, 10000}},
        {"float Y with NaN, a box", kU8, kF32, {}, {20, 8, 90, 60}},
        {"32-bit, inside an area", kS32, kU16, {4, 3, 30, 21}, {0, 0, 70, 70}},
        {"every cell", kU8, kU8, {}, {0, 0, 100000, 100000}},
    };
    unsigned seed = 40;
    for (const Case& c : cases) {
        const BrushCase b = brushCase(c.xCode, c.yCode, c.area, seed += 2);
        ScatterCellBox box = c.box;
        // A box of -1s is replaced by the one cell that holds pixel (10, 12). A single-cell box
        // {i, j, i, j} that still marks pixels shows that contains() includes both corners.
        if (box.x0 < 0) {
            const auto pair = classPair(b.x, b.y, b.classes, b.n(), 10, 12);
            ASSERT_TRUE(pair) << c.name;
            box = {pair->first, pair->second, pair->first, pair->second};
        }
        const PixelMask mask = ScatterBoxPixels(b.x, b.y, b.classes, b.n(), box, c.area);
        ASSERT_EQ(mask.width, 37) << c.name;
        ASSERT_EQ(mask.height, 29) << c.name;
        // Marked pixels: inside the area, class pair in the box.
        const Rect area = c.area.empty() ? b.x.wholeRect() : c.area;
        long long expected = 0;
        // Starts inverted, with right and bottom below left and top, so the first marked pixel
        // sets all four edges through min and max.
        Rect bounds{37, 29, 0, 0};
        for (int row = 0; row < 29; ++row)
            for (int col = 0; col < 37; ++col) {
                const auto pair = classPair(b.x, b.y, b.classes, b.n(), col, row);
                const bool in = col >= area.left && col < area.right && row >= area.top && row < area.bottom && pair &&
                                box.contains(pair->first, pair->second);
                EXPECT_EQ(mask.at(col, row), in) << c.name << " pixel " << col << "," << row;
                if (in) {
                    ++expected;
                    bounds = {std::min(bounds.left, col), std::min(bounds.top, row), std::max(bounds.right, col + 1),
                              std::max(bounds.bottom, row + 1)};
                }
            }
        EXPECT_EQ(mask.count, expected) << c.name;
        EXPECT_GT(mask.count, 0) << c.name;
        EXPECT_EQ(mask.bounds, bounds) << c.name;
        // The same number as the box's cells hold in the scattergram.
        const auto counts = countsOf(b.counts);
        long long inBox = 0;
        for (int j = 0; j < b.n().height; ++j)
            for (int i = 0; i < b.n().width; ++i)
                if (box.contains(i, j)) inBox += counts[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
        // Ties brushing to counting: the number of marked pixels must equal what the scattergram
        // cells inside the box hold.
        EXPECT_EQ(mask.count, inBox) << c.name;
    }
}

TEST(ScatterBrushing, NothingIsMarkedWithoutABoxOrWithImagesThatDoNotPair) {
    const BrushCase b = brushCase(kU8, kU8, {}, 60);
    const CDIB small = randomImage(10, 10, kU8, 0, 300, 3);
    struct Case {
        const char* name;
        const CDIB* y;
        ScatterCellBox box;
        ScatterClasses classes;
    };
    // Each case must mark nothing: an empty box, a box past every class, a y image of another
    // size, and classes whose X width is 0.
    const Case cases[] = {
        {"empty box", &b.y, {}, b.classes},
        {"box beyond the classes", &b.y, {5000, 5000, 6000, 6000}, b.classes},
        {"images of two sizes", &small, {0, 0, 1000, 1000}, b.classes},
        {"class width 0", &b.y, {0, 0, 1000, 1000}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const PixelMask mask = ScatterBoxPixels(b.x, *c.y, c.classes, b.n(), c.box, {});
        EXPECT_EQ(mask.count, 0) << c.name;
        EXPECT_TRUE(mask.bounds.empty()) << c.name;
        EXPECT_TRUE(std::all_of(mask.marks.begin(), mask.marks.end(), [](std::uint8_t m) { return m == 0; })) << c.name;
    }
}

TEST(ScatterBrushing, CellsOfPixelsCountEachRectangleAndLeaveOutWhatTheScattergramLeavesOut) {
    const BrushCase b = brushCase(kU16, kF32, {}, 70);
    const auto counts = countsOf(b.counts);
    const Size n = b.n();
    // Flattens the [y][x] counts row by row, the layout ScatterCellsOfPixels returns, with cell
    // (i, j) at j × width + i.
    auto flat = [&](const std::vector<std::vector<std::uint32_t>>& c) {
        std::vector<std::uint32_t> v;
        for (const auto& row : c) v.insert(v.end(), row.begin(), row.end());
        return v;
    };
    // The whole image gives the scattergram's own counts.
    const Rect whole = b.x.wholeRect();
    EXPECT_EQ(ScatterCellsOfPixels(b.x, b.y, b.classes, n, std::span<const Rect>(&whole, 1)), flat(counts));
    // Rectangles are cut to the image; a pixel in two rectangles counts twice.
    const std::vector<Rect> pieces{{-5, -5, 3, 2}, {2, 1, 6, 4}, {30, 25, 60, 60}};
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(n.width) * static_cast<std::size_t>(n.height), 0);
    for (const Rect& piece : pieces) {
        const Rect r = piece.intersected(whole);
        for (int row = r.top; row < r.bottom; ++row)
            for (int col = r.left; col < r.right; ++col)
                if (const auto pair = classPair(b.x, b.y, b.classes, n, col, row))
                    ++expected[static_cast<std::size_t>(pair->second * n.width + pair->first)];
    }
    EXPECT_EQ(ScatterCellsOfPixels(b.x, b.y, b.classes, n, pieces), expected);
    // The counts must not all be zero, or the comparison above could pass with nothing counted.
    EXPECT_EQ(std::accumulate(expected.begin(), expected.end(), 0u) > 0, true);
    // No pixels: no cells; images that do not pair: nothing at all.
    EXPECT_EQ(ScatterCellsOfPixels(b.x, b.y, b.classes, n, {}), std::vector<std::uint32_t>(expected.size(), 0));
    const CDIB small = randomImage(10, 10, kU8, 0, 300, 3);
    // Images of different sizes give an empty vector, unlike the zero-filled one for no
    // rectangles.
    EXPECT_TRUE(ScatterCellsOfPixels(b.x, small, b.classes, n, pieces).empty());
}
