// The variance, Lee and Frost filters against two-pass references: the Lee weight stays
// between 0 and 1, and data far from zero keeps its precision.
#include "filters/filter_op.h"

#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace tarnu;

namespace {

constexpr int kU32 = 32, kF32 = 34;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

std::vector<double> stored(const CDIB& d) {
    const PackedBitmap& b = d.dataBlock();
    std::vector<double> v(at(d.width()) * at(d.height()));
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), b.bits(), d.hasRaw() ? d.dataKind() : DataKind::Unsigned, d.width(),
                   v.data() + at(y) * at(d.width()));
    return v;
}

CDIB filtered(const CDIB& in, FilterKind k, int outputFormat, double looks = 1, int size = 3) {
    FilterParams p = FilterParams::of(k);
    p.columns = p.rows = size;
    p.looks = looks;
    p.outputFormat = outputFormat;
    CDIB out;
    Result r = runFilter(in, p, nullptr, out);
    EXPECT_TRUE(r.ok()) << r.text();
    return out;
}

/// A window's values, the mean, the population variance and the sample variance, in two
/// passes (the mean first, then the squared differences from it).
struct Window {
    std::vector<double> v;
    double centre = 0, mean = 0, population = 0, sample = 0;
};

Window windowAt(const std::vector<double>& img, int w, int x, int y, int size) {
    Window win;
    const int h = size / 2;
    for (int dy = -h; dy <= h; ++dy)
        for (int dx = -h; dx <= h; ++dx) win.v.push_back(img[at(y + dy) * at(w) + at(x + dx)]);
    win.centre = img[at(y) * at(w) + at(x)];
    const double n = static_cast<double>(win.v.size());
    double s = 0;
    for (double v : win.v) s += v;
    win.mean = s / n;
    double q = 0;
    for (double v : win.v) q += (v - win.mean) * (v - win.mean);
    win.population = q / n;
    win.sample = q / (n - 1);
    return win;
}

/// The Lee result with the signal variance as computed (negative values included) and with it
/// limited at zero.
double leeOf(const Window& win, double looks, bool limited) {
    const double cu2 = 1 / looks, m2 = win.mean * win.mean;
    double P = (win.sample - m2 * cu2) / (1 + cu2);
    if (limited) P = std::max(0.0, P);
    const double W = P / (P + m2 * cu2);
    return win.mean + (win.centre - win.mean) * W;
}

double frostOf(const Window& win, double looks, int size) {
    const double m2 = win.mean * win.mean;
    const double a = std::sqrt(2 * looks / (m2 / win.sample + 1) + 1);
    const int h = size / 2;
    double sw = 0, swv = 0;
    std::size_t k = 0;
    for (int dy = -h; dy <= h; ++dy)
        for (int dx = -h; dx <= h; ++dx) {
            const double wv = a * std::exp(-a * std::sqrt(static_cast<double>(dx * dx + dy * dy)));
            sw += wv;
            swv += wv * win.v[k++];
        }
    return swv / sw;
}

/// A speckled scene: a base level times exponential noise averaged over `looks` looks.
std::vector<double> speckle(int w, int h, double looks, double base, std::mt19937& rng) {
    std::gamma_distribution<double> g(looks, 1 / looks);
    std::vector<double> v(at(w) * at(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[at(y) * at(w) + at(x)] = std::round(base * (1 + (x / 8) % 3) * g(rng));
    return v;
}

} // namespace

TEST(LeeFilter, TheResultLiesBetweenTheWindowMeanAndTheCentreValue) {
    // A band with little variation against its level (as a Landsat band at 4 looks): the
    // signal variance as computed is negative in most windows, and must not turn the weight
    // negative and flip each pixel's difference from the local mean.
    std::mt19937 rng(7);
    const int w = 30, h = 24;
    std::vector<double> v(at(w) * at(h));
    std::normal_distribution<double> n(0, 6);
    for (double& x : v) x = std::round(120 + n(rng));
    const CDIB in = test::makeImage(w, h, kF32, v);
    const std::vector<double> got = stored(filtered(in, FilterKind::Lee, kF32, 4));
    int outside = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const Window win = windowAt(v, w, x, y, 3);
            const double lo = std::min(win.mean, win.centre), hi = std::max(win.mean, win.centre);
            const double g = got[at(y) * at(w) + at(x)];
            outside += g < lo - 1e-3 || g > hi + 1e-3;
            EXPECT_NEAR(g, leeOf(win, 4, true), 1e-3) << x << "," << y;
        }
    EXPECT_EQ(outside, 0);
}

TEST(LeeFilter, WindowsWhoseWeightWasAlreadyBetweenZeroAndOneKeepTheirResults) {
    // Strong speckle (one look): many windows have a signal variance of zero or more, and
    // there the result is what it always was.
    std::mt19937 rng(11);
    const int w = 32, h = 20;
    const std::vector<double> v = speckle(w, h, 1, 500, rng);
    const CDIB in = test::makeImage(w, h, kF32, v);
    const std::vector<double> got = stored(filtered(in, FilterKind::Lee, kF32, 1));
    int kept = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const Window win = windowAt(v, w, x, y, 3);
            const double old = leeOf(win, 1, false);
            const double lo = std::min(win.mean, win.centre), hi = std::max(win.mean, win.centre);
            if (old < lo || old > hi) continue;
            ++kept;
            EXPECT_FLOAT_EQ(got[at(y) * at(w) + at(x)], static_cast<float>(old)) << x << "," << y;
        }
    EXPECT_GT(kept, 100);
}

TEST(SpeckleFilters, ValuesFarFromZeroKeepTheirPrecision) {
    // 32-bit values near 4e9 that differ by about ten: the window sums of v and v^2 alone
    // cancel to nothing. Variance (as a float), Lee and Frost (as 32-bit integers) must match a
    // two-pass computation within the rounding of their output.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-10, 10);
    const int w = 21, h = 15;
    std::vector<double> v(at(w) * at(h));
    for (double& x : v) x = 4.0e9 + d(rng);
    const CDIB in = test::makeImage(w, h, kU32, v);
    for (int size : {3, 5}) {
        const std::vector<double> variance = stored(filtered(in, FilterKind::Variance, kF32, 1, size));
        const std::vector<double> lee = stored(filtered(in, FilterKind::Lee, kU32, 4, size));
        const std::vector<double> frost = stored(filtered(in, FilterKind::Frost, kU32, 4, size));
        const int e = size / 2;
        for (int y = e; y < h - e; ++y)
            for (int x = e; x < w - e; ++x) {
                const Window win = windowAt(v, w, x, y, size);
                const std::size_t i = at(y) * at(w) + at(x);
                EXPECT_NEAR(variance[i], win.population, 1e-5 * win.population) << "variance " << x << "," << y;
                EXPECT_NEAR(lee[i], leeOf(win, 4, true), 0.5 + 1e-6) << "lee " << x << "," << y;
                EXPECT_NEAR(frost[i], frostOf(win, 4, size), 0.5 + 1e-6) << "frost " << x << "," << y;
            }
    }
}

TEST(SpeckleFilters, AWindowWithAnOutlierFarFromZeroMatchesTheTwoPassVariance) {
    // One large value among small ones and the reverse: the shift from the centre pixel is far
    // from the mean, which must still leave the variance exact to float rounding.
    const std::vector<double> a = {3e9, 3e9 + 1, 3e9 + 2, 3e9 + 3, 3e9 + 40, 3e9 + 5, 3e9 + 6, 3e9 + 7, 3e9 + 8};
    const CDIB in = test::makeImage(3, 3, kU32, a);
    const Window win = windowAt(a, 3, 1, 1, 3);
    EXPECT_NEAR(stored(filtered(in, FilterKind::Variance, kF32))[4], win.population, 1e-5 * win.population);
}
