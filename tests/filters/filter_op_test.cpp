// The spatial filters: hand-computed small images, every filter against a slow obvious
// reference on random images (nulls, sub-rectangles, every input kind), the edge rules,
// thread-count independence, cancel and captions.
#include "filters/filter_op.h"

#include "app/settings.h"
#include "base/parallel.h"
#include "filters/distance_transform.h"
#include "filters/rank_histogram.h"
#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <random>

using namespace tarnu;

namespace {

// These are the format codes passed to test::makeImage and to FilterParams::outputFormat. An
// outputFormat of 0 keeps the input's format, as the reference below shows.
constexpr int kU8 = 8, kU16 = 16, kS16 = 17, kS32 = 33, kF32 = 34;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Converts a non-negative int to std::size_t for indexing vectors.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

/// The stored values of an image, top line first.
std::vector<double> stored(const CDIB& d) {
    // Each line is converted to doubles with convertRow. An image without raw data is read as
    // unsigned at its bit depth.
    const PackedBitmap& b = d.dataBlock();
    std::vector<double> v(at(d.width()) * at(d.height()));
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), b.bits(), d.hasRaw() ? d.dataKind() : DataKind::Unsigned, d.width(),
                   v.data() + at(y) * at(d.width()));
    return v;
}

// Concatenates the raw bytes of each stored line. Comparing these bytes catches differences that a
// conversion to doubles could hide.
std::vector<std::byte> blockBytes(const CDIB& d) {
    const PackedBitmap& b = d.dataBlock();
    std::vector<std::byte> out;
    for (int y = 0; y < d.height(); ++y) out.insert(out.end(), b.row(y).begin(), b.row(y).end());
    return out;
}

/// A value as an output format stores it.
double asStored(double v, int code) {
    // A round trip through storeRow and convertRow gives the value exactly as the output format
    // keeps it, after its clamping and rounding: in 8-bit, 300 comes back as 255 and 1.75 as 2.
    // Eight bytes are enough for one pixel of any format used here.
    std::byte tmp[8];
    storeRow(&v, formatBits(code), formatKind(code), 1, tmp);
    double back = 0;
    convertRow(tmp, formatBits(code), formatKind(code), 1, &back);
    return back;
}

// Sets the thread count for one scope and sets it back to 0 when the scope ends. A count chosen
// for one pass of a loop therefore does not reach the next pass or later tests.
class ThreadCount {
public:
    explicit ThreadCount(int n) { setThreadCount(n); }
    ~ThreadCount() { setThreadCount(0); }
};

class CancellingProgress final : public Progress {
public:
    // Returns false on the first report, which asks the filter to stop. The counter lets the
    // cancel test check that the filter stops after that first report.
    bool report(long long, long long) override {
        ++reports;
        return false;
    }
    int reports = 0;
};

// Runs with no progress object. A failure is recorded together with the result's text, but the
// output is still returned, so the caller's checks go on.
CDIB filtered(const CDIB& in, FilterParams p) {
    CDIB out;
    Result r = runFilter(in, p, nullptr, out);
    EXPECT_TRUE(r.ok()) << r.text();
    return out;
}

// Sets only the kind and the window size. The output format, area, looks, kernel and null choice
// keep FilterParams' defaults.
FilterParams params(FilterKind k, int columns = 3, int rows = 3) {
    FilterParams p;
    p.kind = k;
    p.columns = columns;
    p.rows = rows;
    return p;
}

// ---------------------------------------------------------------------------------------------
// The slow reference: every output pixel straight from its definition.

struct RefImage {
    // v holds every pixel as stored; null marks the pixels the filters treat as missing.
    int w = 0, h = 0;
    std::vector<double> v;  // values as read, top line first
    std::vector<bool> null; // null by the image's rule, or NaN
    ValueStats stats;
    bool isFloat = false;
    double at(int x, int y) const { return v[::at(y) * ::at(w) + ::at(x)]; }
    bool isNull(int x, int y) const { return null[::at(y) * ::at(w) + ::at(x)]; }
    // Reads a null pixel as 0, which is how the filters fill nulls inside a window; the mean test
    // further down relies on this.
    double sub(int x, int y) const { return isNull(x, y) ? 0.0 : at(x, y); }
};

RefImage refOf(const CDIB& d) {
    RefImage r;
    r.w = d.width();
    r.h = d.height();
    r.v = stored(d);
    // A NaN is found by x != x, since NaN is the only value unequal to itself. Any other value is
    // null when the image's own null rule says so.
    for (double x : r.v) r.null.push_back(x != x || d.isNull(x));
    r.stats = d.stats();
    r.isFloat = d.isFloat();
    return r;
}

/// The bins of the rank filters: over the image statistics when they cover the area's
/// values, else over the area's own range.
BinScale refScale(const RefImage& im, const Rect& area) {
    // Both bounds start at the opposite infinity. If the area has no valid pixel they stay
    // crossed, and the check below sets both to 0.
    double lo = INFINITY, hi = -INFINITY;
    for (int yy = area.top; yy < area.bottom; ++yy)
        for (int xx = area.left; xx < area.right; ++xx)
            if (!im.isNull(xx, yy)) {
                lo = std::min(lo, im.at(xx, yy));
                hi = std::max(hi, im.at(xx, yy));
            }
    if (!(lo <= hi)) lo = hi = 0;
    // The image statistics replace the area's range only when they enclose it. For example, area
    // values 5..40 inside image statistics 0..255 give bins over 0..255, as the filter uses.
    if (im.stats.min <= lo && im.stats.max >= hi) {
        lo = im.stats.min;
        hi = im.stats.max;
    }
    return BinScale::make(lo, hi, im.isFloat);
}

/// The reference value of pixel (x, y) inside the inner area; NaN for a null result.
double refPixel(const RefImage& im, const FilterParams& p, const BinScale& bs, int x, int y) {
    // c2 and r2 are the half-widths of the window, so a 5 x 3 window gives c2 = 2 and r2 = 1, and
    // the window spans x - 2..x + 2 and y - 1..y + 1.
    const int cols = p.kernelColumns(), rows = p.kernelRows(), c2 = cols / 2, r2 = rows / 2;
    const double N = static_cast<double>(cols) * rows;
    switch (p.kind) {
    case FilterKind::Sobel: {
        auto v = [&](int dx, int dy) { return im.sub(x + dx, y + dy); };
        // Gx is the left column minus the right column, and Gy the lower line minus the upper
        // line, each weighted 1, 2, 1. The result is |Gx| + |Gy|, which gives 32 in the
        // three-pixel hand test.
        const double gx = (v(-1, -1) + 2 * v(-1, 0) + v(-1, 1)) - (v(1, -1) + 2 * v(1, 0) + v(1, 1));
        const double gy = (v(-1, 1) + 2 * v(0, 1) + v(1, 1)) - (v(-1, -1) + 2 * v(0, -1) + v(1, -1));
        return std::abs(gx) + std::abs(gy);
    }
    case FilterKind::Laplace:
        // This is the four-neighbour sum minus four times the centre, taken as an absolute value,
        // with null neighbours counted as 0.
        return std::abs(im.sub(x, y - 1) + im.sub(x, y + 1) + im.sub(x - 1, y) + im.sub(x + 1, y) - 4 * im.sub(x, y));
    case FilterKind::Mean: {
        double s = 0;
        for (int dy = -r2; dy <= r2; ++dy)
            for (int dx = -c2; dx <= c2; ++dx) s += im.sub(x + dx, y + dy);
        // The sum is multiplied by 1/N rather than divided by N. The exact comparison for integer
        // inputs expects the same result as the filter down to the last bit.
        return s * (1.0 / N);
    }
    case FilterKind::Custom: {
        double s = 0;
        for (int ky = 0; ky < rows; ++ky)
            for (int kx = 0; kx < cols; ++kx)
                s += static_cast<double>(p.kernel.at(ky, kx)) * im.sub(x - c2 + kx, y - r2 + ky);
        // A gain of 0 makes 1 / gain infinite, so any non-zero sum goes to plus or minus infinity
        // and clamps to the output range instead of faulting.
        return p.kernel.offset + s * (1.0 / static_cast<double>(p.kernel.gain));
    }
    case FilterKind::Variance:
    case FilterKind::Lee:
    case FilterKind::Frost: {
        // S is the window sum and Q the sum of squares. m is the mean and m2 the squared mean,
        // both with null pixels counted as 0.
        double S = 0, Q = 0;
        for (int dy = -r2; dy <= r2; ++dy)
            for (int dx = -c2; dx <= c2; ++dx) {
                S += im.sub(x + dx, y + dy);
                Q += im.sub(x + dx, y + dy) * im.sub(x + dx, y + dy);
            }
        const double m = S / N, m2 = S * S / (N * N);
        // The population variance Q / N - m2 is kept from going below zero, since rounding can
        // push it slightly negative. Eight 0s and one 9 give Q = 81 and S = 9, so 81/9 - 81/81 =
        // 8.
        if (p.kind == FilterKind::Variance) return std::max(0.0, Q / N - m2);
        // V is the sample variance, dividing by N - 1. cu2 = 1 / looks.
        const double V = (Q - N * m2) / (N - 1);
        const double cu2 = 1.0 / p.looks;
        if (p.kind == FilterKind::Lee) {
            // The signal variance is not let below zero: the weight stays between 0 and 1.
            const double P = std::max(0.0, (m2 + V) / (1 + cu2) - m2);
            // On a flat non-zero area V = 0, so P = 0, W = 0 and the result is the mean. On a flat
            // zero area P and m2 are both 0, so W = 0 / 0 = NaN and the result becomes null.
            const double W = P / (P + m2 * cu2);
            return m + (im.sub(x, y) - m) * W;
        }
        // With V = 0 on a flat non-zero area, m2 / V is infinite and a = 1, so the result is the
        // mean. With m2 = V = 0, a is NaN and so is the result.
        const double a = std::sqrt(2 * p.looks / (m2 / V + 1) + 1);
        double sw = 0, swv = 0;
        for (int dy = -r2; dy <= r2; ++dy)
            for (int dx = -c2; dx <= c2; ++dx) {
                // Each weight falls with the Euclidean distance of the cell from the centre, so
                // the centre cell has weight a.
                const double wv = a * std::exp(-a * std::sqrt(static_cast<double>(dx * dx + dy * dy)));
                sw += wv;
                swv += wv * im.sub(x + dx, y + dy);
            }
        return swv / sw;
    }
    case FilterKind::Median:
    case FilterKind::Majority: {
        // Only non-null pixels are binned. A bin below 0 means the value lies outside the scale,
        // and the value is dropped.
        std::vector<int> bins;
        for (int dy = -r2; dy <= r2; ++dy)
            for (int dx = -c2; dx <= c2; ++dx)
                if (!im.isNull(x + dx, y + dy)) {
                    const int b = bs.bin(im.at(x + dx, y + dy));
                    if (b >= 0) bins.push_back(b);
                }
        const int n = static_cast<int>(bins.size());
        if (n == 0) return kNaN; // the centre is null too
        std::sort(bins.begin(), bins.end());
        // Index (n + 1) / 2 - 1 picks the lower median: 4 (the fifth value) for n = 9, and 2 (the
        // third value) for n = 6.
        if (p.kind == FilterKind::Median) return bs.value(bins[at((n + 1) / 2 - 1)]);
        // The mode search as written: the top bin first, then bins from 0 upward taking only a
        // strictly greater count, until a count passes n / 2 or every value has been seen.
        std::map<int, int> count;
        for (int b : bins) ++count[b];
        // Traced for 4 x 10, 4 x 20 and 1 x 30, with 30 in the top bin: the top bin starts with 1;
        // bin 10 has 4 > 1 and takes over; bin 20's 4 is not greater. The loop stops at the top
        // bin, so the result is 10.
        int cand = bs.bins - 1, cc = count.count(cand) ? count[cand] : 0, total = cc;
        for (auto it = count.begin(); it != count.end() && it->first < bs.bins - 1 && !(cc > n / 2) && total < n;
             ++it) {
            total += it->second;
            if (it->second > cc) {
                cand = it->first;
                cc = it->second;
            }
        }
        return bs.value(cand);
    }
    // Any kind without a case here gives a NaN, which becomes a null pixel.
    default: return kNaN;
    }
}

/// The whole reference output as stored values of the output format (the output null where
/// the result is null). An output that carries a null (the input has nulls or is float, the
/// output is float, or a result is null) stores its valid values beside the null, never on it.
std::vector<double> reference(const CDIB& in, const FilterParams& p, double outNull) {
    const RefImage im = refOf(in);
    // An output format of 0 keeps the input's format.
    const int code = p.outputFormat ? p.outputFormat : in.formatCode();
    const Rect area = p.area.empty() ? in.wholeRect() : p.area;
    // A pixel gets a filtered value only where its whole window lies inside the area. Border
    // pixels of the area, and pixels outside it, keep the input value.
    const int c2 = p.kernelColumns() / 2, r2 = p.kernelRows() / 2;
    const BinScale bs = refScale(im, area);
    std::vector<double> out(at(im.w) * at(im.h));
    bool anyNull = false;
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
            double v = im.at(x, y);
            const bool inArea = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            // Roberts uses the pixel itself and the pixels to its right and below. It covers every
            // line of the area except the last, and in the last column, which has no right
            // neighbour, it takes the pixel below.
            if (inArea && p.kind == FilterKind::Roberts) {
                if (y < area.bottom - 1) {
                    if (x < area.right - 1)
                        v = std::abs(im.sub(x, y + 1) - im.sub(x + 1, y)) +
                            std::abs(im.sub(x + 1, y + 1) - im.sub(x, y));
                    else v = im.sub(x, y + 1);
                }
            } else if (inArea && x >= area.left + c2 && x < area.right - c2 && y >= area.top + r2 &&
                       y < area.bottom - r2) {
                v = refPixel(im, p, bs, x, y);
            }
            // A null input pixel stays null whatever its window gives. A NaN result, such as from
            // an empty median window or a 0 / 0 Lee weight, is null too.
            if (im.isNull(x, y) || v != v) {
                out[at(y) * at(im.w) + at(x)] = kNaN;
                anyNull = true;
            } else {
                out[at(y) * at(im.w) + at(x)] = asStored(v, code);
            }
        }
    // The null is chosen after all pixels are computed, because one null result is enough for the
    // output to carry a null.
    const bool carries = anyNull || in.nullSpec().active() || in.isFloat() || code == kF32;
    for (double& v : out) {
        if (v != v) v = outNull;
        else if (carries && code != kF32 && v == outNull) v = outNull - 1; // the null is the maximum
    }
    return out;
}

// smallRange narrows 8-bit values to 0..3 and 16-bit values to 0..5, so majority windows hold many
// ties. The signed and float ranges straddle zero.
CDIB randomImage(int w, int h, int code, std::mt19937& rng, double nullShare, bool smallRange = false) {
    std::vector<double> v(at(w) * at(h));
    std::uniform_real_distribution<double> u(0, 1);
    for (double& x : v) {
        switch (code) {
        case kU8: x = std::floor(u(rng) * (smallRange ? 4 : 256)); break;
        case kU16: x = std::floor(u(rng) * (smallRange ? 6 : 65536)); break;
        case kS16: x = std::floor(u(rng) * 2000) - 1000; break;
        case kS32: x = std::floor(u(rng) * 200000) - 100000; break;
        default: x = u(rng) * 200 - 100; break;
        }
    }
    // The null value depends on the format. A random 8-bit 255 also reads as null, but the
    // reference takes nullness from the image, so both sides agree on it.
    double nullValue = code == kF32 ? -9999 : (code == kU8 ? 255 : 60000);
    if (code == kS16 || code == kS32) nullValue = -32000;
    for (double& x : v)
        if (u(rng) < nullShare) x = (code == kF32 && u(rng) < 0.5) ? kNaN : nullValue;
    CDIB d = test::makeImage(w, h, code, v);
    // The null rule is set only when nulls were written, so images drawn with nullShare 0 carry no
    // null.
    if (nullShare > 0) d.setNull(nullValue, 0);
    return d;
}

/// Every filter that slides a window over the image, from the filter table.
const std::vector<FilterKind> kWindowKinds = [] {
    std::vector<FilterKind> kinds;
    for (const FilterInfo& f : kFilterTable)
        if (f.window.rule != FilterWindow::Rule::None) kinds.push_back(f.kind);
    return kinds;
}();

// True for filters whose window size the user picks. Fixed-window filters run only at their own
// size.
bool hasChosenSize(FilterKind k) { return filterInfo(k).window.chosen(); }

FilterKernel randomKernel(std::mt19937& rng, int columns, int rows) {
    FilterKernel k;
    k.columns = columns;
    k.rows = rows;
    // Coefficients run from -2 to 2 in steps of 0.5, which floats hold exactly. Gain 3 and offset
    // 10 are not defaults, so both take part in the result.
    std::uniform_int_distribution<int> u(-4, 4);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) k.at(r, c) = static_cast<float>(u(rng)) * 0.5f;
    k.gain = 3.0f;
    k.offset = 10.0f;
    return k;
}

void expectMatches(const CDIB& out, const std::vector<double>& want, bool exact, const std::string& what) {
    const std::vector<double> got = stored(out);
    ASSERT_EQ(got.size(), want.size()) << what;
    // The statistics gathered while writing are those of a slow pass over the result.
    ValueStats slow;
    // The statistics kept while writing must equal those of a fresh pass over the stored values.
    for (double v : got) slow.add(v);
    EXPECT_EQ(out.stats(), slow) << what;
    int bad = 0;
    // Reporting stops after five mismatching pixels, so one broken case does not flood the log.
    for (std::size_t i = 0; i < got.size() && bad < 5; ++i) {
        const double g = got[i], e = want[i];
        // Two NaNs count as equal. A non-exact match allows a relative error of 1e-4, with a floor
        // of 1 on the scale, so values near 0 are compared with an absolute 1e-4.
        const bool same =
            (g != g && e != e) || g == e || (!exact && std::abs(g - e) <= 1e-4 * std::max(1.0, std::abs(e)));
        if (!same) {
            ++bad;
            ADD_FAILURE() << what << ": pixel " << i % at(out.width()) << "," << i / at(out.width()) << " is " << g
                          << ", want " << e;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Small images by hand

TEST(FilterHand, SobelOverAThreePixelWideImageChangesOnlyTheMiddleColumn) {
    const CDIB in = test::makeImage(3, 4, kU8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // In a 3 x 4 image only the middle column of the two inner lines has a full 3 x 3 window. |-8|
    // + |24| = 32 there, and every other pixel keeps its input.
    const std::vector<double> v = stored(filtered(in, params(FilterKind::Sobel)));
    // Line 1: Gx = (1 + 8 + 7) - (3 + 12 + 9) = -8, Gy = (7 + 16 + 9) - (1 + 4 + 3) = 24.
    // Line 2: Gx = (4 + 14 + 10) - (6 + 18 + 12) = -8, Gy = (10 + 22 + 12) - (4 + 10 + 6) = 24.
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 32, 6, 7, 32, 9, 10, 11, 12}));
}

TEST(FilterHand, EdgeFiltersSaturateAtTheOutputRange) {
    // A right column of 255s gives Gx = 0 - (255 + 510 + 255) = -1020 and Gy = 0, so |Gx| + |Gy| =
    // 1020. An 8-bit output clamps that to 255, while 32-bit signed keeps it.
    const CDIB in = test::makeImage(3, 3, kU8, {0, 0, 255, 0, 0, 255, 0, 0, 255});
    EXPECT_EQ(stored(filtered(in, params(FilterKind::Sobel)))[4], 255);
    FilterParams p = params(FilterKind::Sobel);
    p.outputFormat = kS32;
    EXPECT_EQ(stored(filtered(in, p))[4], 1020);
}

TEST(FilterHand, MeanOfAUniformAreaIsThatValue) {
    for (int code : {kU8, kU16, kS16, kF32}) {
        // Border pixels keep their input 42 too, so every stored value must be 42 for every format
        // and window size.
        const CDIB in = test::makeImage(9, 7, code, std::vector<double>(63, 42));
        for (auto [c, r] : {std::pair{3, 3}, std::pair{5, 3}, std::pair{3, 7}})
            for (double v : stored(filtered(in, params(FilterKind::Mean, c, r)))) EXPECT_EQ(v, 42) << code;
    }
}

TEST(FilterHand, MeanRoundsHalfAwayAndKeepsTheBorder) {
    // 3 x 3 window: the centre sum is 1+...+9 = 45 -> 5; a 4x3 image has two inner pixels.
    const CDIB in = test::makeImage(4, 3, kU8, {1, 2, 3, 10, 4, 5, 6, 10, 7, 8, 9, 10});
    // The first inner pixel sums to 45, and 45 / 9 = 5 exactly.
    const std::vector<double> v = stored(filtered(in, params(FilterKind::Mean)));
    // Second inner pixel: 2+3+10+5+6+10+8+9+10 = 63 -> 7.
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 10, 4, 5, 7, 10, 7, 8, 9, 10}));
}

TEST(FilterHand, LaplaceIsTheAbsoluteFourNeighbourSum) {
    const CDIB in = test::makeImage(3, 3, kS16, {0, 5, 0, 1, 2, 7, 0, -3, 0});
    EXPECT_EQ(stored(filtered(in, params(FilterKind::Laplace)))[4], 2); // |5 - 3 + 1 + 7 - 8|
}

TEST(FilterHand, RobertsOverTwoLinesChangesOnlyTheUpperLine) {
    const CDIB in = test::makeImage(3, 2, kU8, {1, 5, 2, 7, 3, 9});
    // x = 0: |7 - 5| + |3 - 1| = 4; x = 1: |3 - 2| + |9 - 5| = 5; the last column takes the
    // value below it.
    EXPECT_EQ(stored(filtered(in, params(FilterKind::Roberts))), (std::vector<double>{4, 5, 9, 7, 3, 9}));
}

TEST(FilterHand, ZeroSumKernelWithAutomaticGainFiltersAFlatAreaTo128) {
    test::TempDir dir;
    CFilterDoc doc;
    const float k[3][3] = {{-1, -1, -1}, {-1, 8, -1}, {-1, -1, -1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) doc.SetCoefficient(r, c, k[r][c]);
    // Saving with true applies the automatic gain, as BuildBlock(true) does. This kernel sums to
    // 0, so the file holds gain 1 and offset 128.
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("edge.flt"), true).ok());
    CFilterDoc back;
    ASSERT_TRUE(back.OnOpenDocument(dir.path("edge.flt")).ok());
    EXPECT_EQ(back.GetGain(), 1.0f);
    EXPECT_EQ(back.GetOffset(), 128.0f);
    const CDIB in = test::makeImage(5, 5, kU8, std::vector<double>(25, 77));
    FilterParams p = params(FilterKind::Custom);
    p.kernel = back.kernel();
    const std::vector<double> v = stored(filtered(in, p));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(v[at(y * 5 + x)], (x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 128 : 77);
}

TEST(FilterHand, CustomKernelIsLaidOverTheImageAsItsGridShowsIt) {
    // A kernel with a single 1 in its top-left cell takes the upper-left neighbour; one in the
    // bottom-right cell the lower-right neighbour.
    const CDIB in = test::makeImage(3, 3, kU8, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    FilterParams p = params(FilterKind::Custom);
    p.kernel.at(0, 0) = 1;
    EXPECT_EQ(stored(filtered(in, p))[4], 1);
    p.kernel.at(0, 0) = 0;
    p.kernel.at(2, 2) = 1;
    EXPECT_EQ(stored(filtered(in, p))[4], 9);
    p.kernel.at(2, 2) = 0;
    p.kernel.at(0, 2) = 2;
    p.kernel.gain = 4;
    p.kernel.offset = 0.25f;
    EXPECT_EQ(stored(filtered(in, p))[4], 2); // 0.25 + 2 x 3 / 4 = 1.75 -> 2
}

TEST(FilterHand, AZeroGainClipsInsteadOfFaulting) {
    const CDIB in = test::makeImage(3, 3, kU8, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    FilterParams p = params(FilterKind::Custom);
    p.kernel.at(1, 1) = 1;
    // The centre sum is 5. 5 x (1 / 0) is infinite, and it clamps to 255 in the 8-bit output.
    p.kernel.gain = 0;
    EXPECT_EQ(stored(filtered(in, p))[4], 255);
}

TEST(FilterHand, MajorityTiesFollowTheTopBinThenTheLowestValue) {
    // Values 10 and 30 bound every image, so bin B - 1 is the value 30.
    const CDIB a = test::makeImage(3, 3, kU8, {10, 10, 20, 20, 30, 10, 20, 10, 20});
    // The window holds four 10s, four 20s and one 30. As traced in the reference, the top bin (30)
    // starts with a count of 1, 10 wins with 4, and 20's equal count does not replace it.
    EXPECT_EQ(stored(filtered(a, params(FilterKind::Majority)))[4], 10);
    const CDIB b = test::makeImage(3, 3, kU8, {10, 30, 30, 10, 20, 10, 30, 10, 30});
    // The window holds four 10s, four 30s and one 20. The top bin 30 starts with 4, and neither
    // 10's equal 4 nor 20's 1 is strictly greater, so 30 stays.
    EXPECT_EQ(stored(filtered(b, params(FilterKind::Majority)))[4], 30);
}

TEST(FilterHand, MajorityTakesTheTrueModeOverAPreviousNearMajority) {
    // The first window holds 4 x 10, 5 x 20; sliding right, 20 keeps five and 10 drops to
    // three, while the earlier 10 would hold only because of a rounding of n / 2.
    const CDIB in = test::makeImage(4, 3, kU8, {10, 20, 20, 20, 10, 10, 20, 20, 10, 20, 10, 20});
    const std::vector<double> v = stored(filtered(in, params(FilterKind::Majority)));
    EXPECT_EQ(v[5], 10); // 10: 5 of 9
    EXPECT_EQ(v[6], 20); // 10: 4 of 9, 20: 5 of 9
}

TEST(FilterHand, MedianIsTheLowerMedianOfTheCountedValues) {
    CDIB in = test::makeImage(3, 3, kU16, {9, 1, 8, 2, 7, 3, 6, 4, 500});
    // Sorted, the window is 1 2 3 4 6 7 8 9 500. The fifth value is 6, and the outlier 500 does
    // not move it.
    EXPECT_EQ(stored(filtered(in, params(FilterKind::Median)))[4], 6);
    // Three nulls leave six values 1 2 3 6 7 8: rank 3 is 3.
    in = test::makeImage(3, 3, kU16, {9, 1, 8, 2, 7, 3, 6, 4, 500});
    CDIB withNulls = test::makeImage(3, 3, kU16, {0, 1, 8, 2, 7, 3, 6, 0, 0});
    withNulls.setNull(0, 0);
    FilterParams p = params(FilterKind::Median);
    p.outputFormat = kF32;
    EXPECT_EQ(stored(filtered(withNulls, p))[4], 3);
}

TEST(FilterHand, AllNullWindowGivesANullResultAndTheHistogramKeepsItsPrevious) {
    CDIB in = test::makeImage(3, 3, kU8, std::vector<double>(9, 0));
    in.setNull(0, 0);
    FilterParams p = params(FilterKind::Median);
    const CDIB out = filtered(in, p);
    // Every pixel is null, so the centre's median window is empty and its result is null, stored
    // as the 8-bit output null.
    EXPECT_EQ(stored(out)[4], 255); // the 8-bit output null
    RankHistogram h(10);
    // On an empty histogram, median and mode give back the value passed in. After a removal
    // empties it again, the argument 3 comes back.
    EXPECT_EQ(h.median(7), 7);
    h.add(3);
    EXPECT_EQ(h.median(7), 3);
    h.remove(3);
    EXPECT_EQ(h.median(3), 3);
    EXPECT_EQ(h.mode(4, std::vector<int>{-1, -1}), 4);
}

TEST(FilterHand, VarianceOfAUniformAreaIsZeroAndOfAPairByHand) {
    const CDIB flat = test::makeImage(5, 5, kF32, std::vector<double>(25, 1234.5));
    for (double v : stored(filtered(flat, params(FilterKind::Variance)))) EXPECT_TRUE(v == 0 || v == 1234.5);
    // Centre pixel 12 of the 5 x 5 image has a full window, so it must be exactly 0.
    EXPECT_EQ(stored(filtered(flat, params(FilterKind::Variance)))[12], 0);
    // 3 x 3 of eight 0s and one 9: 81/9 - 81/81 = 8.
    const CDIB one = test::makeImage(3, 3, kU8, {0, 0, 0, 0, 9, 0, 0, 0, 0});
    EXPECT_EQ(stored(filtered(one, params(FilterKind::Variance)))[4], 8);
}

TEST(FilterHand, LeeOverAUniformAreaFollowsItsFormulas) {
    const CDIB flat = test::makeImage(3, 3, kF32, std::vector<double>(9, 50));
    EXPECT_EQ(stored(filtered(flat, params(FilterKind::Lee)))[4], 50);
    EXPECT_EQ(stored(filtered(flat, params(FilterKind::Frost)))[4], 50);
    // A flat zero area: 0 / 0 weights give a null result, not a fault.
    const CDIB zero = test::makeImage(3, 3, kF32, std::vector<double>(9, 0));
    EXPECT_TRUE(std::isnan(stored(filtered(zero, params(FilterKind::Lee)))[4]));
    EXPECT_TRUE(std::isnan(stored(filtered(zero, params(FilterKind::Frost)))[4]));
    const CDIB zero16 = test::makeImage(3, 3, kU16, std::vector<double>(9, 0));
    // The 0 / 0 weight gives a null. In a 16-bit output, with no chosen null, that is stored as
    // 65535.
    EXPECT_EQ(stored(filtered(zero16, params(FilterKind::Lee)))[4], 65535);
}

TEST(FilterHand, NullPixelsAreSubstitutedAndGiveNullOutput) {
    CDIB in = test::makeImage(3, 3, kS16, {1, 1, 1, 1, -5, 1, 1, 1, 1});
    in.setNull(-5, 0);
    // The centre is null: its output is null; the mean of the others counts it as 0.
    FilterParams p = params(FilterKind::Mean);
    // With no output null chosen, a signed 16-bit result's null is its maximum, 32767.
    EXPECT_EQ(stored(filtered(in, p))[4], 32767);
    p.outputNullsAs = -1;
    const CDIB out = filtered(in, p);
    EXPECT_EQ(stored(out)[4], -1);
    // outputNullsAs both sets the value stored for nulls and becomes the result's null value.
    EXPECT_EQ(out.nullSpec().value, -1);
    CDIB edge = test::makeImage(4, 3, kS16, {1, 1, 1, 1, 1, 1, 1, -5, 1, 1, 1, 1});
    edge.setNull(-5, 0);
    FilterParams q = params(FilterKind::Mean);
    q.outputFormat = kF32;
    const std::vector<double> v = stored(filtered(edge, q));
    // Pixel (1, 1) of the 4 x 3 image has a window over columns 0..2 with no null, so its mean is
    // 9/9 = 1.
    EXPECT_EQ(v[5], 1);
    // Pixel (2, 1)'s window reaches the null at (3, 1), which counts as 0, so the mean is 8/9 as a
    // float.
    EXPECT_EQ(v[6], static_cast<double>(8.0f / 9.0f));
    EXPECT_TRUE(std::isnan(v[7])); // a null border pixel stays null
}

TEST(FilterHand, SaturatedResultsAreNotNullsUnlessTheInputHasNulls) {
    // A Sobel edge saturates at 255 in an 8-bit result; without nulls in the input that 255 is
    // a value, and the result carries no null value that would hide it.
    const CDIB step = test::makeImage(4, 3, kU8, {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255});
    const CDIB out = filtered(step, params(FilterKind::Sobel));
    EXPECT_EQ(stored(out)[5], 255);
    EXPECT_FALSE(out.nullSpec().active());
    EXPECT_FALSE(out.isNull(255));
    // With a null in the input the result marks nulls with the 8-bit maximum.
    CDIB holed = test::makeImage(4, 3, kU8, {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255});
    holed.setNull(0, 0);
    EXPECT_TRUE(filtered(holed, params(FilterKind::Sobel)).nullSpec().active());
    // Float results keep NaN as their null.
    FilterParams f = params(FilterKind::Sobel);
    f.outputFormat = kF32;
    EXPECT_TRUE(filtered(step, f).nullSpec().active());
}

TEST(FilterHand, PixelsOutsideTheAreaKeepTheInputConverted) {
    const CDIB in = test::makeImage(5, 4, kS16, {-3, 300, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    FilterParams p = params(FilterKind::Mean);
    p.outputFormat = kU8;
    // The area's fields are used as left, top, right, bottom, as in the reference.
    p.area = {1, 1, 4, 4};
    const std::vector<double> v = stored(filtered(in, p));
    EXPECT_EQ(v[0], 0);   // -3 clamps
    EXPECT_EQ(v[1], 255); // 300 clamps
    // Pixel (2, 2) is the only one whose whole window lies in the area, and that window holds only
    // 2s.
    EXPECT_EQ(v[at(2 * 5 + 2)], 2);
}

TEST(FilterCaption, SizeThenName) {
    EXPECT_EQ(filterCaption(FilterKind::Mean, 3, 3), "3x3 Mean Filter");
    // The window size comes first in the caption.
    EXPECT_EQ(filterCaption(FilterKind::Roberts, 2, 2), "2x2 Roberts Filter");
    EXPECT_EQ(filterCaption(FilterKind::Median, 5, 3), "5x3 Median Filter");
    // Lee and Frost captions write "filter" in lower case.
    EXPECT_EQ(filterCaption(FilterKind::Lee, 3, 3), "3x3 Lee filter");
    EXPECT_EQ(filterCaption(FilterKind::Frost, 7, 7), "7x7 Frost filter");
    EXPECT_EQ(filterCaption(FilterKind::Majority, 3, 3), "3x3 Majority Filter");
    // The distance transform's caption carries no size.
    EXPECT_EQ(filterCaption(FilterKind::Distance, 1, 1), "Euclidean distance transform");
    EXPECT_EQ(filterName(FilterKind::Custom), "Custom Filter");
    // Every keyword in the table maps back to its kind, and an unknown keyword gives no kind.
    for (const FilterInfo& f : kFilterTable) EXPECT_EQ(filterFromKeyword(filterKeyword(f.kind)), f.kind);
    EXPECT_FALSE(filterFromKeyword("blur"));
}

TEST(FilterParamsCheck, BadSizesLooksAndTypesAreRefused) {
    FilterParams p = params(FilterKind::Median, 4, 3);
    // The validation refuses a 4-column median window and 17 columns. It also refuses 0.5 looks
    // and output format 24, while 100 looks are accepted.
    EXPECT_FALSE(p.validate().ok());
    p.columns = 17;
    EXPECT_FALSE(p.validate().ok());
    p = params(FilterKind::Lee);
    p.looks = 0.5;
    EXPECT_FALSE(p.validate().ok());
    p.looks = 100;
    EXPECT_TRUE(p.validate().ok());
    p.outputFormat = 24;
    EXPECT_FALSE(p.validate().ok());
    const CDIB in = test::makeImage(3, 3, kU8, std::vector<double>(9, 1));
    CDIB out;
    // Invalid parameters stop runFilter before any output is made, so out stays empty.
    EXPECT_FALSE(runFilter(in, p, nullptr, out).ok());
    EXPECT_TRUE(out.empty());
    SessionOptions s;
    s.outputFormat = 34;
    s.outputNullsAs = -7;
    // takeSession copies the session's output format and its "Output Nulls as" value into the
    // parameters.
    p.takeSession(s);
    EXPECT_EQ(p.outputFormat, 34);
    EXPECT_EQ(p.outputNullsAs, -7);
}

// ---------------------------------------------------------------------------------------------
// Against the reference

TEST(FilterReference, EveryFilterOnRandomImagesOfEveryKind) {
    // A fixed seed makes every random image, and so every failure, reproducible.
    std::mt19937 rng(1234);
    struct Case {
        int code;
        double nulls;
        bool smallRange;
    };
    // The cases are the input format, the share of null pixels, and whether values are drawn from
    // a narrow range.
    const Case cases[] = {{kU8, 0, false},    {kU16, 0, false},    {kU8, 0, true},    {kU16, 0.1, false},
                          {kS16, 0.1, false}, {kS32, 0.05, false}, {kF32, 0.1, false}};
    for (const Case& c : cases) {
        const CDIB in = randomImage(23, 19, c.code, rng, c.nulls, c.smallRange);
        for (FilterKind k : kWindowKinds) {
            for (auto [cols, rows] : {std::pair{3, 3}, std::pair{5, 3}, std::pair{3, 7}}) {
                if (!hasChosenSize(k) && cols != 3 && rows != 3) continue;
                for (Rect area : {Rect{}, Rect{2, 3, 20, 17}}) {
                    for (int outCode : {0, kF32}) {
                        FilterParams p = params(k, cols, rows);
                        // Fixed-window filters other than Custom run once, at 3 x 3. Custom gets a
                        // new random kernel of every tried size.
                        if (!hasChosenSize(k) && k != FilterKind::Custom && (cols != 3 || rows != 3)) continue;
                        if (k == FilterKind::Custom) p.kernel = randomKernel(rng, cols, rows);
                        p.looks = 2.5;
                        p.area = area;
                        p.outputFormat = outCode;
                        const CDIB out = filtered(in, p);
                        const int code = outCode ? outCode : c.code;
                        // The output null is NaN for float output, and otherwise the format's
                        // maximum, such as 65535 for 16-bit unsigned.
                        const double outNull = code == kF32 ? kNaN : formatRange(formatBits(code), formatKind(code)).hi;
                        // Integer inputs have exact sums; float ones may differ in the last bits.
                        const bool exact = c.code != kF32;
                        expectMatches(out, reference(in, p, outNull), exact,
                                      std::string(filterKeyword(k)) + " " + std::to_string(cols) + "x" +
                                          std::to_string(rows) + " in " + std::to_string(c.code) + " out " +
                                          std::to_string(code) + (area.empty() ? "" : " area"));
                    }
                }
            }
        }
    }
}

TEST(FilterReference, WideRangeMedianIsQuantisedTo65536Levels) {
    std::mt19937 rng(5);
    // 32-bit values span -100000..100000, more levels than the bins hold. The reference bins with
    // the same BinScale, so the quantised median still compares exactly.
    const CDIB in = randomImage(17, 15, kS32, rng, 0.0);
    FilterParams p = params(FilterKind::Median, 5, 5);
    p.outputFormat = kF32;
    expectMatches(filtered(in, p), reference(in, p, kNaN), true, "wide median");
}

TEST(FilterReference, SmallMedianNetworksMatchSortingOnEveryWidth) {
    // 3 x 3 and 5 x 5 windows of exact data without nulls run through straight-line networks,
    // sixteen columns at a time, and the remaining columns through the stepped network.
    std::mt19937 rng(91);
    for (int code : {kU8, kU16, kS16})
        for (int w : {5, 16, 21, 37, 70, 133}) {
            const CDIB in = randomImage(w, 9, code, rng, 0.0);
            for (int k : {3, 5}) {
                const FilterParams p = params(FilterKind::Median, k, k);
                // Without nulls the 65535 passed as the output null never appears, so an exact
                // match checks only the medians.
                expectMatches(filtered(in, p), reference(in, p, 65535), true,
                              "median " + std::to_string(k) + " width " + std::to_string(w));
            }
        }
}

TEST(FilterReference, MedianHistogramMatchesSortingOverLongSlides) {
    // Long lines and a big window make the pointer move far in both directions.
    std::mt19937 rng(77);
    // 400 pixels per line and 2% nulls. The 65535 passed as the null matches the 16-bit output's
    // maximum.
    const CDIB in = randomImage(400, 20, kU16, rng, 0.02);
    for (auto [c, r] : {std::pair{15, 15}, std::pair{3, 15}, std::pair{15, 3}}) {
        FilterParams p = params(FilterKind::Median, c, r);
        expectMatches(filtered(in, p), reference(in, p, 65535), true, "median long");
        // The same image and window sizes are checked for the majority filter.
        p.kind = FilterKind::Majority;
        expectMatches(filtered(in, p), reference(in, p, 65535), true, "majority long");
    }
}

// ---------------------------------------------------------------------------------------------
// Threads and cancel

TEST(FilterThreads, SameBytesOnOneTwoAndFourThreads) {
    std::mt19937 rng(31);
    // 203 lines give the threads several lines each. The float image carries 5% nulls, and the
    // area keeps part of the border outside the filter.
    const CDIB a = randomImage(61, 203, kU16, rng, 0.0);
    const CDIB b = randomImage(61, 203, kF32, rng, 0.05);
    for (const CDIB* in : {&a, &b})
        for (FilterKind k : kWindowKinds) {
            FilterParams p = params(k, 5, 3);
            if (k == FilterKind::Custom) p.kernel = randomKernel(rng, 5, 3);
            p.area = {3, 5, 60, 190};
            std::vector<std::vector<std::byte>> bytes;
            std::vector<ValueStats> stats;
            for (int threads : {1, 2, 4}) {
                ThreadCount tc(threads);
                const CDIB out = filtered(*in, p);
                bytes.push_back(blockBytes(out));
                stats.push_back(out.stats());
            }
            EXPECT_EQ(bytes[0], bytes[1]) << filterKeyword(k);
            EXPECT_EQ(bytes[0], bytes[2]) << filterKeyword(k);
            // The statistics gathered by separate threads must combine to the same totals whatever
            // the split.
            EXPECT_EQ(stats[0], stats[1]);
            EXPECT_EQ(stats[0], stats[2]);
        }
    // The distance transform too.
    std::vector<double> v(at(150) * 170, 0);
    // Forty random pixels are set to 1 as features. A repeated index only lowers their count.
    for (int i = 0; i < 40; ++i) v[at(static_cast<int>(rng() % v.size()))] = 1;
    const CDIB d = test::makeImage(150, 170, kU8, v);
    std::vector<std::vector<std::byte>> bytes;
    for (int threads : {1, 2, 4}) {
        ThreadCount tc(threads);
        bytes.push_back(blockBytes(filtered(d, params(FilterKind::Distance))));
    }
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_EQ(bytes[0], bytes[2]);
}

TEST(FilterCancel, CancelLeavesNoResult) {
    std::mt19937 rng(3);
    const CDIB in = randomImage(40, 300, kU16, rng, 0.0);
    for (FilterKind k : {FilterKind::Mean, FilterKind::Median, FilterKind::Sobel, FilterKind::Distance}) {
        // The output starts as a 2 x 2 image, so the test can see that a cancelled run neither
        // replaces nor changes it.
        CDIB out = test::makeImage(2, 2, kU8, {1, 2, 3, 4});
        const std::vector<std::byte> before = blockBytes(out);
        CancellingProgress progress;
        Result r = runFilter(in, params(k), &progress, out);
        EXPECT_TRUE(r.cancelled()) << filterKeyword(k);
        // The filter stops at the first report that returns false.
        EXPECT_EQ(progress.reports, 1);
        EXPECT_EQ(out.width(), 2);
        EXPECT_EQ(blockBytes(out), before);
    }
}

TEST(FilterCancel, AColourImageIsRefused) {
    CDIB colour;
    ASSERT_TRUE(colour.AllocateImage(4, 4, 8));
    // The 8-bit image is allocated first, then its display block is replaced by a 24-bit one.
    colour.display() = CDIB::AllocateBlock(4, 4, 24);
    // A 24-bit display block is no input for a filter.
    CDIB out;
    EXPECT_FALSE(runFilter(colour, params(FilterKind::Mean), nullptr, out).ok());
}

// ---------------------------------------------------------------------------------------------
// The distance transform

TEST(DistanceTransform, LinesAreTransformedFromAnUnchangedCopy) {
    const std::vector<float> f = {0, 4, kNoFeature, kNoFeature};
    std::vector<float> d(4), z(5);
    std::vector<int> v(4);
    // f holds squared distances, with kNoFeature where there is none; d is the output, and v and z
    // hold n and n + 1 entries of working space. Traced: x = 1 gives min(1 + 0, 0 + 4) = 1, x = 2
    // gives 4, and x = 3 gives min(9 + 0, 1 + 4 + 4) = 8.
    squaredDistanceLine(f, d, v, z);
    EXPECT_EQ(d, (std::vector<float>{0, 1, 4, 8}));
    const std::vector<float> none(5, kNoFeature);
    std::vector<float> d2(5), z2(6);
    std::vector<int> v2(5);
    squaredDistanceLine(none, d2, v2, z2);
    // A line with no feature leaves every output at kNoFeature.
    for (float x : d2) EXPECT_EQ(x, kNoFeature);
}

TEST(DistanceTransform, MultiplyingByHalfInversesGivesTheDividedResult) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 300);
        std::vector<float> f(static_cast<std::size_t>(n));
        for (float& x : f) {
            const int g = static_cast<int>(rng() % 60);
            // About one value in seven is kNoFeature, and the others are perfect squares up to 59
            // x 59.
            x = rng() % 7 == 0 ? kNoFeature : static_cast<float>(g * g);
        }
        std::vector<float> a(f.size()), b(f.size()), z(f.size() + 1), inv(f.size() + 1);
        std::vector<int> v(f.size());
        // inv[k] = 1 / (2k) for k = 1..n. Entry 0 is left at 0.
        for (int k = 1; k <= n; ++k) inv[static_cast<std::size_t>(k)] = 1.0f / (2.0f * static_cast<float>(k));
        squaredDistanceLine(f, a, v, z);
        // The line given the table of half inverses must match the plain call bit for bit.
        squaredDistanceLine(f, b, v, z, inv);
        ASSERT_EQ(a, b) << trial;
        // And both are the brute-force minimum.
        for (int x = 0; x < n; ++x) {
            float best = kNoFeature;
            for (int q = 0; q < n; ++q)
                if (f[static_cast<std::size_t>(q)] != kNoFeature)
                    best = std::min(best, static_cast<float>((x - q) * (x - q)) + f[static_cast<std::size_t>(q)]);
            ASSERT_EQ(a[static_cast<std::size_t>(x)], best) << trial << " at " << x;
        }
    }
}

TEST(DistanceTransform, NoFeatureGivesNaNEverywhere) {
    const CDIB in = test::makeImage(6, 4, kU8, std::vector<double>(24, 2));
    const CDIB out = filtered(in, params(FilterKind::Distance));
    // The output is 32-bit float whatever the input format, and every pixel is NaN when no pixel
    // is 1.
    EXPECT_EQ(out.formatCode(), kF32);
    for (double v : stored(out)) EXPECT_TRUE(std::isnan(v));
}

TEST(DistanceTransform, OneFeatureGivesExactDistances) {
    std::vector<double> v(at(9) * 7, 0);
    // The single feature is at x = 6, y = 2.
    v[at(2 * 9 + 6)] = 1;
    const CDIB in = test::makeImage(9, 7, kS16, v);
    FilterParams p = params(FilterKind::Distance);
    p.area = {0, 0, 2, 2}; // ignored: the whole image is transformed
    p.outputFormat = kU8;  // ignored: the output is 32-bit float
    const CDIB out = filtered(in, p);
    const std::vector<double> d = stored(out);
    double most = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const float want = std::sqrt(static_cast<float>((x - 6) * (x - 6) + (y - 2) * (y - 2)));
            EXPECT_EQ(d[at(y * 9 + x)], want);
            most = std::max<double>(most, want);
        }
    // The farthest pixel is (0, 6), with 36 + 16 = 52, so the statistics' maximum must be the
    // float square root of 52.
    EXPECT_EQ(out.stats().max, most);
}

TEST(DistanceTransform, MatchesBruteForceOnRandomFeatures) {
    std::mt19937 rng(8);
    for (int trial = 0; trial < 4; ++trial) {
        const int w = 37 + trial * 11, h = 29 + trial * 7;
        std::vector<double> v(at(w) * at(h), 0);
        // The last trial has a single feature, so every distance is measured from one point.
        const int features = trial == 3 ? 1 : 3 + trial * 5;
        for (int i = 0; i < features; ++i) v[at(static_cast<int>(rng() % v.size()))] = 1;
        v[0] = 1.5; // near 1 is no feature
        const CDIB in = test::makeImage(w, h, kF32, v);
        const CDIB out = filtered(in, params(FilterKind::Distance));
        const std::vector<double> d = stored(out);
        ValueStats slow;
        for (double x : d) slow.add(x);
        EXPECT_EQ(out.stats(), slow);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                long best = LONG_MAX;
                for (int yy = 0; yy < h; ++yy)
                    for (int xx = 0; xx < w; ++xx)
                        if (v[at(yy * w + xx)] == 1)
                            best = std::min<long>(best, (x - xx) * (x - xx) + (y - yy) * (y - yy));
                // The brute force finds, for each pixel, the smallest squared distance to any
                // pixel equal to 1, then takes the float square root.
                ASSERT_FLOAT_EQ(static_cast<float>(d[at(y * w + x)]), std::sqrt(static_cast<float>(best)));
            }
    }
}

TEST(DistanceTransform, ProgressCountsRowsThenColumns) {
    class Recording final : public Progress {
    public:
        bool report(long long done, long long total) override {
            calls.push_back({done, total});
            // Returns true, so the run is never cancelled.
            return true;
        }
        std::vector<std::pair<long long, long long>> calls;
    } progress;
    const CDIB in = test::makeImage(20, 300, kU8, std::vector<double>(6000, 1));
    CDIB out;
    ASSERT_TRUE(runFilter(in, params(FilterKind::Distance), &progress, out).ok());
    ASSERT_FALSE(progress.calls.empty());
    // The total is 300 lines plus 20 columns, 320, and the last report reaches it.
    EXPECT_EQ(progress.calls.back().first, 320);
    for (auto [done, total] : progress.calls) EXPECT_EQ(total, 320);
    // The first report already counts all 300 lines, so the line pass ends before any column is
    // reported.
    EXPECT_EQ(progress.calls.front().first, 300); // the rows first
    for (std::size_t i = 1; i < progress.calls.size(); ++i)
        EXPECT_GT(progress.calls[i].first, progress.calls[i - 1].first);
}

TEST(MedianNetwork, LeavesTheLowerMedianOfEveryWindowSize) {
    std::mt19937 rng(21);
    constexpr int L = MedianNetwork::kLanes;
    for (int rows : {3, 5, 7})
        for (int cols : {3, 5, 7}) {
            // make builds the comparison network for one window size, and net.median names the
            // wire that ends with the lower median.
            const MedianNetwork net = MedianNetwork::make(rows, cols);
            const int n = rows * cols;
            for (int range : {3, 1000, 65536}) {
                // Each lane is one window; its columns are sorted first, as the filter does.
                std::vector<std::int16_t> wires(static_cast<std::size_t>(n) * L);
                std::vector<std::vector<std::int16_t>> windows(L);
                for (int j = 0; j < L; ++j)
                    for (int k = 0; k < n; ++k)
                        windows[static_cast<std::size_t>(j)].push_back(
                            static_cast<std::int16_t>(static_cast<int>(rng() % static_cast<unsigned>(range)) - 32768));
                for (int j = 0; j < L; ++j)
                    for (int c = 0; c < cols; ++c) {
                        std::vector<std::int16_t> column(windows[static_cast<std::size_t>(j)].begin() + c * rows,
                                                         windows[static_cast<std::size_t>(j)].begin() + (c + 1) * rows);
                        std::sort(column.begin(), column.end());
                        for (int r = 0; r < rows; ++r)
                            wires[static_cast<std::size_t>(c * rows + r) * L + static_cast<std::size_t>(j)] =
                                column[static_cast<std::size_t>(r)];
                    }
                net.apply(wires.data());
                for (int j = 0; j < L; ++j) {
                    std::vector<std::int16_t> all = windows[static_cast<std::size_t>(j)];
                    std::sort(all.begin(), all.end());
                    // For the odd counts used here, index (n - 1) / 2 is the same lower median as
                    // the reference's (n + 1) / 2 - 1. A 3 x 5 window, n = 15, gives index 7.
                    ASSERT_EQ(wires[static_cast<std::size_t>(net.median) * L + static_cast<std::size_t>(j)],
                              all[static_cast<std::size_t>((n - 1) / 2)])
                        << rows << "x" << cols << " range " << range;
                }
            }
        }
}
