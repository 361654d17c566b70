#include "analysis/scatter_op.h"

#include "base/parallel.h"
#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kU8 = 8, kU16 = 16, kS16 = 17, kU32 = 32, kS32 = 33, kF32 = 34;

class ThreadCount {
public:
    explicit ThreadCount(int n) { setThreadCount(n); }
    ~ThreadCount() { setThreadCount(0); }
};

/// The counts of a scattergram image, [y class][x class].
std::vector<std::vector<std::uint32_t>> countsOf(const CDIB& d) {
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
    const HistogramClasses hx = x.HistogramBins(area, false), hy = y.HistogramBins(area, false);
    std::vector<std::vector<std::uint32_t>> c(static_cast<std::size_t>(hy.count),
                                              std::vector<std::uint32_t>(static_cast<std::size_t>(hx.count)));
    const Rect r = area.empty() ? x.wholeRect() : area;
    for (int row = r.top; row < r.bottom; ++row)
        for (int col = r.left; col < r.right; ++col) {
            const double a = x.GetValue(col, row), b = y.GetValue(col, row);
            if (std::isnan(a) || std::isnan(b)) continue; // GetValue gives NaN for nulls
            const double i = std::floor((a - hx.first) / hx.width), j = std::floor((b - hy.first) / hy.width);
            if (i < 0 || j < 0 || i >= hx.count || j >= hy.count) continue;
            ++c[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
        }
    return c;
}

CDIB randomImage(int w, int h, int code, double lo, double hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<double> v(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (double& x : v) x = code == kF32 ? d(rng) : std::floor(d(rng));
    return test::makeImage(w, h, code, v);
}

Result scatter(const CDIB& x, const CDIB& y, CDIB& out, ScatterClasses& classes, const Rect& area = {},
               Progress* progress = nullptr) {
    return MakeScattergram(x, y, area, progress, out, classes);
}

class CancelAt final : public Progress {
public:
    explicit CancelAt(int n) : m_n(n) {}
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
        const CDIB x = randomImage(61, 47, c.xCode, c.lo, c.hi, seed++);
        const CDIB y = randomImage(61, 47, c.yCode, c.lo, c.hi, seed++);
        CDIB out;
        ScatterClasses classes;
        ASSERT_TRUE(scatter(x, y, out, classes).ok()) << c.name;
        const HistogramClasses hx = x.HistogramBins({}, false), hy = y.HistogramBins({}, false);
        EXPECT_EQ(out.width(), hx.count) << c.name;
        EXPECT_EQ(out.height(), hy.count) << c.name;
        EXPECT_EQ(classes, (ScatterClasses{hx.first, hx.width, hy.first, hy.width})) << c.name;
        EXPECT_EQ(countsOf(out), referenceCounts(x, y, {})) << c.name;
    }
}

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
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(countsOf(out), referenceCounts(x, y, {}));
}

TEST(Scattergram, OnlyTheAreaIsCounted) {
    const CDIB x = randomImage(50, 40, kU16, 100, 9000, 11);
    const CDIB y = randomImage(50, 40, kU16, 100, 9000, 12);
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
    const CDIB x = test::makeImage(3, 2, kU8, {0, 0, 0, 1, 2, 2});
    const CDIB y = test::makeImage(3, 2, kU8, {0, 0, 0, 1, 2, 2});
    CDIB out;
    ScatterClasses classes;
    ASSERT_TRUE(scatter(x, y, out, classes).ok());
    EXPECT_EQ(out.formatCode(), kU32);
    EXPECT_EQ(out.width(), 256);
    EXPECT_EQ(out.height(), 256);
    EXPECT_EQ(out.stats().min, 0);
    EXPECT_EQ(out.stats().secondLow, 0);
    EXPECT_EQ(out.stats().max, 3);
    EXPECT_EQ(out.stats().secondHigh, 3);
    EXPECT_EQ(out.stretchType(), 1);
    EXPECT_FALSE(out.nullSpec().active());
    EXPECT_EQ(out.display().row(0)[0], std::byte{255});
    EXPECT_EQ(out.display().row(5)[5], std::byte{0});
    // log10(2 + 1) / log10(3 + 1) of the way up.
    EXPECT_EQ(static_cast<int>(out.display().row(2)[2]),
              static_cast<int>(std::floor(255 * std::log10(3.0) / std::log10(4.0) + 0.5)));
}

TEST(Scattergram, ResultsDoNotDependOnTheThreadCount) {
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
    const CDIB b = test::makeImage(2, 3, kU8, {1, 2, 3, 4, 5, 6});
    CDIB out;
    ScatterClasses classes;
    EXPECT_FALSE(scatter(a, b, out, classes).ok());
    CScatterOp op;
    op.setInputs({&a});
    EXPECT_EQ(op.prepare("Scattergram").id(), Msg::NeedMoreImages);
    op.setInputs({&a, &a, &a});
    EXPECT_FALSE(op.run(out).ok());
    EXPECT_TRUE(out.empty());
}

TEST(Scattergram, CancelGivesNoResult) {
    ThreadCount t(1);
    const CDIB x = randomImage(20, 500, kU8, 0, 256, 5);
    CDIB out = test::makeImage(1, 1, kU8, {9});
    ScatterClasses classes;
    CancelAt progress(1);
    const Result r = scatter(x, x, out, classes, {}, &progress);
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(out.width(), 1);
}

TEST(Scattergram, ClassTablesOfStoredValuesMatchTheRuleForSignedValues) {
    CDIB s16 = test::makeImage(2, 1, kS16, {-32768, 32767});
    s16.setNull(-100, 0);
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
