// The automatic stretch rules against hand-computed tables, fast histograms against a plain
// per-pixel count, and the histogram stretches of wide data, all within the image model.
#include "image/auto_stretch.h"

#include "base/parallel.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

using namespace tarnu;

namespace {

std::vector<std::uint32_t> classes256(std::initializer_list<std::pair<int, std::uint32_t>> filled) {
    std::vector<std::uint32_t> c(256, 0);
    for (auto [i, n] : filled) c[static_cast<std::size_t>(i)] = n;
    return c;
}

} // namespace

// --- automatic linear bounds -----------------------------------------------------------------

TEST(StretchLinear, BoundsFollowThePercentagesOfTheRunningSum) {
    const std::vector<std::uint32_t> counts(10, 10); // T = 100
    EXPECT_EQ(autoLinearBounds(counts, 5, 95), (LinearBounds{0, 9}));
    EXPECT_EQ(autoLinearBounds(counts, 10, 90), (LinearBounds{0, 8})); // sums reach 10 and 90 exactly
    EXPECT_EQ(autoLinearBounds(counts, 11, 91), (LinearBounds{1, 9}));
    EXPECT_EQ(autoLinearBounds(counts, 0, 0), (LinearBounds{0, 0})); // low target at least 1
    // hi is searched from lo on, with class lo already counted.
    const std::vector<std::uint32_t> lumpy = {0, 0, 90, 10};
    EXPECT_EQ(autoLinearBounds(lumpy, 50, 60), (LinearBounds{2, 2}));
    // Nothing counted: neither target is reached.
    EXPECT_EQ(autoLinearBounds(std::vector<std::uint32_t>(10, 0), 5, 95), (LinearBounds{10, 10}));
}

// --- equalisation ----------------------------------------------------------------------------

TEST(StretchEqualise, OneOccupiedClassIsAllWhite) {
    for (int at : {0, 7, 255}) {
        const auto m = equalisationMap(classes256({{at, 500}}), 256);
        ASSERT_TRUE(m);
        for (int j = 0; j < 256; ++j) EXPECT_EQ((*m)[j], 255) << at << " " << j;
    }
}

TEST(StretchEqualise, UniformHistogramPlacesEachClassByThePixelsBelowIt) {
    const auto m = equalisationMap(std::vector<std::uint32_t>(256, 3), 256);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)[0], 0);
    EXPECT_EQ((*m)[1], 0);
    EXPECT_EQ((*m)[2], 1);
    EXPECT_EQ((*m)[128], 128); // level 127 spread by 255 / 254: 127.5 rounds up
    EXPECT_EQ((*m)[254], 254);
    EXPECT_EQ((*m)[255], 255);
}

TEST(StretchEqualise, FourLevelsOfThreeOccupiedClasses) {
    const auto m = equalisationMap(classes256({{50, 30}, {60, 40}, {70, 30}}), 4);
    ASSERT_TRUE(m);
    for (int j = 0; j < 256; ++j) EXPECT_EQ((*m)[j], j <= 50 ? 0 : j <= 60 ? 128 : 255) << j;
}

TEST(StretchEqualise, UnevenLevelsTakeTheRemainderFirst) {
    // T = 10 over 3 levels: sizes 4, 3, 3, so the boundaries are 4, 7 and 10.
    const std::vector<std::uint32_t> c = {4, 1, 2, 1, 2};
    const auto m = equalisationMap(c, 3);
    ASSERT_TRUE(m);
    // Class 1 has 4 below it (level 0), class 2 has 5 (level 1), class 3 has 7 (still level 1),
    // class 4 is the last occupied one; the levels reached, 0..2, spread over 0..255.
    EXPECT_EQ(*m, (std::vector<std::uint8_t>{0, 0, 128, 128, 255}));
}

TEST(StretchEqualise, NoLevelPassedLeavesTheLowerClassesBlack) {
    // Two pixels over two levels: the boundary of level 0 is 1, never exceeded before the
    // last occupied class, so the rescale has no level to divide by.
    const auto m = equalisationMap(classes256({{0, 1}, {5, 1}}), 2);
    ASSERT_TRUE(m);
    for (int j = 0; j < 256; ++j) EXPECT_EQ((*m)[j], j < 5 ? 0 : 255) << j;
}

TEST(StretchEqualise, EmptyHistogramGivesNothing) {
    EXPECT_FALSE(equalisationMap(std::vector<std::uint32_t>(256, 0), 256));
}

// --- Gaussian --------------------------------------------------------------------------------

TEST(StretchGaussian, NormalDistributionApproximationIsClose) {
    for (double x = -6; x <= 6; x += 0.125)
        EXPECT_NEAR(normalCdf(x), 0.5 * std::erfc(-x / std::sqrt(2.0)), 1.2e-7) << x;
    EXPECT_NEAR(normalCdf(-1), 0.158655254, 1e-7);
}

TEST(StretchGaussian, ThreeLevelsBetweenOneStandardDeviation) {
    // Ten pixels, one per class 0..9. Boundaries: ceil(0.1587 * 10) = 2, ceil(0.8413 * 10) = 9,
    // then the last level takes everything.
    std::vector<std::uint32_t> c(256, 0);
    for (int i = 0; i < 10; ++i) c[static_cast<std::size_t>(i)] = 1;
    const auto m = gaussianMap(c, 3, -1, 1);
    ASSERT_TRUE(m);
    for (int j = 0; j < 256; ++j) EXPECT_EQ((*m)[j], j < 2 ? 0 : j < 9 ? 128 : 255) << j;
    EXPECT_EQ(gaussianMap(c, 2, -1, 1), m); // two levels behave as three
}

TEST(StretchGaussian, FiveLevelsSpreadOverTheRange) {
    // N = 5, step (2 - -2) / 3; boundaries over T = 100: ceil(Phi(-2) 100) = 3,
    // ceil(Phi(-2/3) 100) = 26, ceil(Phi(2/3) 100) = 75, then 100.
    std::vector<std::uint32_t> c(100, 1);
    const auto m = gaussianMap(c, 5, -2, 2);
    ASSERT_TRUE(m);
    for (int j = 0; j < 100; ++j) {
        const int level = j < 3 ? 0 : j < 26 ? 1 : j < 75 ? 2 : j < 98 ? 3 : 4;
        // ceil(Phi(2) 100) = 98
        EXPECT_EQ((*m)[j], std::min(255, (level * 255 * 2 + 4) / 8)) << j;
    }
}

TEST(StretchGaussian, EverythingInTheLowestLevelIsBlack) {
    const auto m = gaussianMap(classes256({{40, 1}}), 256, 3, 4); // ceil(0.99865 * 1) = 1
    ASSERT_TRUE(m);
    for (int j = 0; j < 256; ++j) EXPECT_EQ((*m)[j], 0) << j;
}

TEST(StretchGaussian, EqualLimitsStillEnd) {
    const auto m = gaussianMap(std::vector<std::uint32_t>(256, 1), 256, 0, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)[255], 255);
}

// --- options ---------------------------------------------------------------------------------

TEST(StretchOptions, ValidationMessagesInDialogOrder) {
    StretchOptions o;
    EXPECT_TRUE(validateStretchOptions(o).ok());
    o.minPercent = 60;
    o.maxPercent = 50;
    EXPECT_EQ(validateStretchOptions(o).id(), Msg::PercentOrder);
    EXPECT_STREQ(messageText(Msg::PercentOrder), "The maximum % cannot be less than the minimum %");
    o.maxPercent = 60; // equal is allowed
    EXPECT_TRUE(validateStretchOptions(o).ok());
    o.minPercent = 100;
    o.maxPercent = 100;
    EXPECT_EQ(validateStretchOptions(o).id(), Msg::IntegerRange);
    EXPECT_EQ(validateStretchOptions(o).detail(), "0 99");
    o = {};
    o.levels = 1;
    EXPECT_EQ(validateStretchOptions(o).id(), Msg::IntegerRange);
    o.levels = 2;
    o.gaussianMin = 1;
    o.gaussianMax = 0.5;
    EXPECT_EQ(validateStretchOptions(o).id(), Msg::GaussianOrder);
    EXPECT_STREQ(messageText(Msg::GaussianOrder), "The maximum value must be greater than the minimum value");
}

// --- histograms ------------------------------------------------------------------------------

namespace {

// A plain count of the values of a rectangle, one pixel at a time.
std::vector<std::uint32_t> slowHistogram(const CDIB& img, const Rect& r, bool display, const HistogramClasses& h) {
    std::vector<std::uint32_t> c(static_cast<std::size_t>(display ? 256 : h.count), 0);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const double v = img.GetValue(x, y);
            if (std::isnan(v)) continue;
            if (display) {
                ++c[std::to_integer<std::size_t>(img.display().row(y)[static_cast<std::size_t>(x)])];
                continue;
            }
            const double k = std::floor((v - h.first) / h.width);
            ++c[static_cast<std::size_t>(std::clamp(k, 0.0, h.count - 1.0))];
        }
    return c;
}

CDIB noisyImage(int w, int h, int code, unsigned seed) {
    std::vector<double> v(static_cast<std::size_t>(w) * h);
    std::uint32_t s = seed;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        const double u = (s >> 8) % 3000;
        x = code == 17 ? u - 1500 : code == 34 ? u * 0.37 - 200 : u;
    }
    return test::makeImage(w, h, code, v);
}

} // namespace

TEST(StretchHistogram, FastCountsMatchAPlainCountForEveryFormat) {
    for (int code : {8, 16, 17, 32, 33, 34}) {
        CDIB img = noisyImage(37, 150, code, 7u + static_cast<unsigned>(code));
        for (const Rect r : {img.wholeRect(), Rect{3, 5, 30, 140}}) {
            const HistogramClasses h = img.HistogramBins(r, false);
            EXPECT_EQ(gatherHistogram(img, r, false, h), slowHistogram(img, r, !img.hasRaw(), h)) << code;
            EXPECT_EQ(gatherHistogram(img, r, true, {}), slowHistogram(img, r, true, h)) << code;
        }
    }
}

TEST(StretchHistogram, NullPixelsAreSkipped) {
    CDIB img = test::makeImage(4, 2, 16, {5, 7, 0, 7, 0, 0, 9, 5});
    img.setNull(0, 0);
    const HistogramClasses h{5, 1, 5};
    EXPECT_EQ(gatherHistogram(img, img.wholeRect(), false, h), (std::vector<std::uint32_t>{2, 0, 2, 0, 1}));
    // Display bytes of null raw pixels are not counted either.
    auto display = gatherHistogram(img, img.wholeRect(), true, {});
    EXPECT_EQ(std::accumulate(display.begin(), display.end(), 0u), 5u);
    // 8-bit data is its own display: the null test applies to the bytes.
    CDIB bytes = test::makeImage(3, 1, 8, {0, 1, 1});
    bytes.setNull(1, 0);
    EXPECT_EQ(gatherHistogram(bytes, bytes.wholeRect(), true, {})[0], 1u);
    EXPECT_EQ(gatherHistogram(bytes, bytes.wholeRect(), true, {})[1], 0u);
}

TEST(StretchHistogram, SameCountsOnOneAndManyThreads) {
    CDIB img = noisyImage(64, 700, 16, 3);
    const HistogramClasses h = img.HistogramBins({}, false);
    setThreadCount(1);
    const auto one = gatherHistogram(img, img.wholeRect(), false, h);
    setThreadCount(8);
    const auto many = gatherHistogram(img, img.wholeRect(), false, h);
    setThreadCount(0);
    EXPECT_EQ(one, many);
}

// --- stretches of wide data ------------------------------------------------------------------

TEST(StretchApply, EqualisationMapsEveryPixelThroughItsClass) {
    CDIB img = noisyImage(50, 40, 16, 11);
    CDIB before = noisyImage(50, 40, 16, 11);
    StretchSettings s;
    s.type = 3;
    ASSERT_TRUE(img.ApplyStretch(s));
    EXPECT_EQ(img.stretchType(), 3);
    const HistogramClasses h = before.HistogramBins({}, false);
    ASSERT_EQ(h.width, 2); // 2999 / 1500 rounds up to 2
    const auto map = equalisationMap(slowHistogram(before, before.wholeRect(), false, h), 256);
    ASSERT_TRUE(map);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            const int k = static_cast<int>(std::floor((before.GetValue(x, y) - h.first) / h.width));
            ASSERT_EQ(std::to_integer<int>(img.display().row(y)[static_cast<std::size_t>(x)]),
                      (*map)[static_cast<std::size_t>(k)])
                << x << "," << y;
        }
}

TEST(StretchApply, GaussianOfSixteenBitClassesOfWidthOne) {
    CDIB img = test::makeImage(4, 1, 16, {1000, 1001, 1002, 1003});
    StretchSettings s;
    s.type = 4;
    ASSERT_TRUE(img.ApplyStretch(s));
    // One class per value; T = 4 over -3..3 with 256 levels.
    const auto map = gaussianMap(std::vector<std::uint32_t>{1, 1, 1, 1}, 256, -3, 3);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(std::to_integer<int>(img.display().row(0)[static_cast<std::size_t>(x)]),
                  (*map)[static_cast<std::size_t>(x)]);
}

TEST(StretchApply, AutomaticLinearSetsTheDisplayRangeFromTheClasses) {
    // 100 pixels: 10 at each of 10..19 -> lowT 5 at 10, highT 95 at 19.
    std::vector<double> v;
    for (int i = 0; i < 100; ++i) v.push_back(10 + i / 10);
    CDIB img = test::makeImage(10, 10, 16, v);
    StretchSettings s;
    s.type = 2;
    ASSERT_TRUE(img.ApplyStretch(s));
    EXPECT_EQ(img.displayLower(), 10);
    EXPECT_EQ(img.displayUpper(), 19);
    EXPECT_EQ(std::to_integer<int>(img.display().row(0)[0]), 0);
    EXPECT_EQ(std::to_integer<int>(img.display().row(9)[9]), 255);
    EXPECT_EQ(std::to_integer<int>(img.display().row(5)[0]), 142); // 15: 5 * 255 / 9 = 141.67
    // Applying it again over the same data gives the same range.
    ASSERT_TRUE(img.ApplyStretch(s));
    EXPECT_EQ(img.displayUpper(), 19);
}

TEST(StretchApply, NullsFromTheSettingsAreLeftOut) {
    CDIB img = test::makeImage(4, 1, 16, {0, 100, 101, 102});
    StretchSettings s;
    s.type = 3;
    s.nullOn = true;
    s.nullValue = 0;
    ASSERT_TRUE(img.ApplyStretch(s));
    EXPECT_EQ(img.nullSpec().value, 0);
    // Classes start at the lowest non-null value. Over 256 levels of one count each, 100 and 101
    // sit in level 0 (one pixel below 101 does not pass the first boundary), 102 is the last
    // occupied class.
    EXPECT_EQ(std::to_integer<int>(img.display().row(0)[1]), 0);
    EXPECT_EQ(std::to_integer<int>(img.display().row(0)[2]), 0);
    EXPECT_EQ(std::to_integer<int>(img.display().row(0)[3]), 255);
}

TEST(StretchApply, EightBitImagesAndOtherTypesAreRefused) {
    CDIB bytes = test::makeImage(2, 1, 8, {3, 4});
    StretchSettings s;
    s.type = 3;
    EXPECT_FALSE(bytes.ApplyStretch(s));
    EXPECT_EQ(std::to_integer<int>(bytes.display().row(0)[0]), 3);
    CDIB img = test::makeImage(2, 1, 16, {3, 4});
    s.type = 5;
    EXPECT_FALSE(img.ApplyStretch(s));
    EXPECT_EQ(img.stretchType(), 0);
}
