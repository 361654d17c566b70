// Resampling: each method against a slow reference of its formulas (edges, nulls, negative pixel
// sizes, a rotation), the edge cases of the methods, output formats, the output's coordinates,
// threads, progress and cancel, and the parameter block.
#include "analysis/resample_op.h"
#include "base/parallel.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace tarnu {
namespace {

// Format codes passed to test::makeImage and compared with formatCode(); the loop at 374 also uses
// the code 32, which has no name here.
constexpr int kU8 = 8, kU16 = 16, kS16 = 17, kS32 = 33, kF32 = 34;

// Sets the worker count for one scope and calls setThreadCount(0) when leaving it, so a failing
// assertion inside still resets the setting for later tests.
class ThreadCount {
public:
    explicit ThreadCount(int n) { setThreadCount(n); }
    ~ThreadCount() { setThreadCount(0); }
};

class CancelProgress final : public Progress {
public:
    explicit CancelProgress(int cancelAt) : m_cancelAt(cancelAt) {}
    // Records every call, then returns true while fewer than m_cancelAt reports have arrived: with
    // 1 the very first report returns false, and with 0 none ever does.
    bool report(long long done, long long total) override {
        reports.push_back({done, total});
        return m_cancelAt == 0 || static_cast<int>(reports.size()) < m_cancelAt;
    }
    std::vector<std::pair<long long, long long>> reports;

private:
    int m_cancelAt;
};

/// A pixel-type model (the identity) or any model given.
CoordModel identity() { return CoordModel(); }

// The far edges follow the pixel rule, so a grid starting at -1.3 with 25 columns of 0.45 ends at
// x1 = -1.3 + 24 * 0.45 = 9.5.
ResampleParams grid(double x0, double y0, double dx, double dy, int columns, int rows, ResampleMethod method) {
    ResampleParams p;
    p.x0 = x0;
    p.y0 = y0;
    p.dx = dx;
    p.dy = dy;
    p.x1 = x0 + (columns - 1) * dx;
    p.y1 = y0 + (rows - 1) * dy;
    p.columns = columns;
    p.rows = rows;
    p.method = method;
    return p;
}

// Line by line, left to right, the same order as the value lists given to test::makeImage, so
// whole images compare as vectors.
std::vector<double> valuesOf(const CDIB& d) {
    std::vector<double> v;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) v.push_back(d.GetValue(x, y));
    return v;
}

CDIB resample(const CDIB& src, const CoordModel& m, const ResampleParams& p, CoordModel* coords = nullptr) {
    CDIB out;
    CoordModel c;
    // No progress object is passed; on failure the error text is printed and the test goes on with
    // whatever image came back.
    const Result r = Resample(src, m, p, nullptr, out, c);
    EXPECT_TRUE(r.ok()) << r.text();
    if (coords) *coords = c;
    return out;
}

/// The methods as written out, one output pixel at a time: samples outside the source or null
/// are missing, and a missing sample with a non-zero weight makes the pixel missing.
std::optional<double> reference(const CDIB& src, const CoordModel& m, ResampleMethod method, double X, double Y) {
    // The output pixel's map position goes through the source model to fractional source pixel
    // coordinates.
    const auto [sx, sy] = m.toPixel(X, Y);
    // Takes long long indices so that positions far from the image fail the bounds test before any
    // narrowing to int; a NaN value counts as null.
    auto sample = [&](long long i, long long j) -> std::optional<double> {
        if (i < 0 || j < 0 || i >= src.width() || j >= src.height()) return std::nullopt;
        const double v = src.GetValue(static_cast<int>(i), static_cast<int>(j));
        if (std::isnan(v)) return std::nullopt;
        return v;
    };
    // Splits a coordinate into a floored cell and its fraction; trunc alone would round negatives
    // up, so -0.5 needs the correction to give cell -1 and fraction 0.5.
    auto cell = [](double s, double& f) {
        long long i = static_cast<long long>(std::trunc(s));
        if (s < 0) i -= 1;
        f = s - static_cast<double>(i);
        return i;
    };
    if (method == ResampleMethod::Nearest) {
        // std::round takes halves away from zero, which the test at 306 pins down.
        return sample(static_cast<long long>(std::round(sx)), static_cast<long long>(std::round(sy)));
    }
    double fx, fy;
    const long long i = cell(sx, fx), j = cell(sy, fy);
    if (method == ResampleMethod::Bilinear) {
        // Corners in the order (i, j), (i+1, j), (i+1, j+1), (i, j+1); a corner with zero weight
        // is skipped, so a sample exactly on the last column or line never needs the neighbour
        // past the edge.
        const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), fx * fy, (1 - fx) * fy};
        const long long di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
            if (w[k] == 0) continue;
            const auto s = sample(i + di[k], j + dj[k]);
            if (!s) return std::nullopt;
            sum += w[k] * *s;
        }
        return sum;
    }
    auto weights = [](double t) {
        // Weights for i-1 to i+2 that sum to 1 for any t: t = 0 gives 0, 1, 0, 0 and t = 0.5 gives
        // -0.125, 0.625, 0.625, -0.125, whose negative parts cause the overshoot tested at 353.
        return std::array<double, 4>{-t + 2 * t * t - t * t * t, 1 - 2 * t * t + t * t * t, t + t * t - t * t * t,
                                     t * t * t - t * t};
    };
    const auto wx = weights(fx), wy = weights(fy);
    double sum = 0;
    for (int a = 0; a < 4; ++a) {
        double row = 0;
        for (int b = 0; b < 4; ++b) {
            // A zero weight in either direction drops the sample, so at a whole pixel only the
            // centre sample is read.
            if (wx[b] == 0 || wy[a] == 0) continue;
            const auto s = sample(i - 1 + b, j - 1 + a);
            if (!s) return std::nullopt;
            row += wx[b] * *s;
        }
        sum += wy[a] * row;
    }
    return sum;
}

/// A float image of w x h with varied values, optionally one null pixel.
CDIB scene(int w, int h, bool withNull) {
    // Values stay between -60 and 190, since fmod of a non-negative sum by 251 is below 251; the
    // null goes to pixel (4, 3), so w must exceed 4 and h exceed 3.
    std::vector<double> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v.push_back(std::fmod(x * 37.0 + y * 101.0 + x * y * 3.0, 251.0) - 60.0);
    if (withNull) v[static_cast<std::size_t>(3 * w + 4)] = std::nan("");
    return test::makeImage(w, h, kF32, v);
}

const ResampleMethod kMethods[] = {ResampleMethod::Nearest, ResampleMethod::Bilinear, ResampleMethod::Cubic};

void expectMatchesReference(const CDIB& src, const CoordModel& m, const ResampleParams& p, const char* what) {
    // Each output pixel lies at x0 + c * dx, y0 + r * dy; the double reference is narrowed to
    // float before comparing, to match the float output of a float source, and requiring at least
    // one value keeps an all-null result from passing.
    const CDIB out = resample(src, m, p);
    ASSERT_EQ(out.width(), static_cast<int>(p.columns)) << what;
    ASSERT_EQ(out.height(), static_cast<int>(p.rows)) << what;
    int nulls = 0, values = 0;
    for (int r = 0; r < out.height(); ++r)
        for (int c = 0; c < out.width(); ++c) {
            const auto want = reference(src, m, p.method, p.x0 + c * p.dx, p.y0 + r * p.dy);
            const double got = out.GetValue(c, r);
            if (!want) {
                EXPECT_TRUE(std::isnan(got)) << what << " " << int(p.method) << " at " << c << "," << r;
                ++nulls;
            } else {
                EXPECT_EQ(got, static_cast<double>(static_cast<float>(*want)))
                    << what << " " << int(p.method) << " at " << c << "," << r;
                ++values;
            }
        }
    EXPECT_GT(values, 0) << what;
}

TEST(Resample, EveryMethodMatchesTheSlowReference) {
    // A 9 x 7 float source with its null at (4, 3).
    const CDIB src = scene(9, 7, true);
    // A grid reaching past every edge, with pixel sizes that fall between pixels.
    for (ResampleMethod method : kMethods) {
        // x runs from -1.3 to 9.5 and y from -1.6 to 7.15, past both sides of the 9 x 7 source.
        expectMatchesReference(src, identity(), grid(-1.3, -1.6, 0.45, 0.35, 25, 26, method), "shifted");
        // Starts beyond the far edges and steps back to x = 9.2 - 26 * 0.4 = -1.2 and y = 7.1 - 28
        // * 0.3 = -1.3.
        expectMatchesReference(src, identity(), grid(9.2, 7.1, -0.4, -0.3, 27, 29, method), "negative sizes");
        // A rotation by 0.4 radians: an order-1 map-to-pixel transform of metres, north up.
        CoordModel rot;
        rot.SetLinear(CoordType::Metres, 1000, 2000, 10, -10);
        auto& ix = rot.coeffs(CoordModel::InverseX);
        auto& iy = rot.coeffs(CoordModel::InverseY);
        const double c = std::cos(0.4), s = std::sin(0.4);
        // Read as a constant plus X and Y terms, these send the map point (1040, 1970) to pixel
        // (4, 3), where the null is, and turn each 10 m step by 0.4 radians around it.
        ix = {4 - c * 104 - s * 197, c / 10, s / 10};
        iy = {3 - s * 104 + c * 197, s / 10, -c / 10};
        expectMatchesReference(src, rot, grid(1000, 2000, 4, -4, 30, 25, method), "rotation");
    }
}

TEST(Resample, NearestNeighbourRoundsHalfAwayFromZero) {
    const CDIB src = test::makeImage(4, 1, kU16, {10, 20, 30, 40});
    // sx = 2.5 samples column 3; sx = -0.5 samples column -1, which is outside.
    const CDIB out = resample(src, identity(), grid(-0.5, 0, 3, 1, 2, 1, ResampleMethod::Nearest));
    const std::vector<double> v = valuesOf(out);
    // An integer-format output still reads back a missing pixel as NaN.
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(v[1], 40);
}

TEST(Resample, BilinearAtPixelsAndHalfway) {
    const CDIB src = test::makeImage(2, 2, kU8, {10, 20, 30, 40});
    // (0.5, 0) weighs 10 and 20 equally to give 15, and the centre (0.5, 0.5) weighs all four
    // equally to give 25.
    const CDIB out = resample(src, identity(), grid(0, 0, 0.5, 0.5, 3, 3, ResampleMethod::Bilinear));
    // The last column and line lie on whole pixels: the missing neighbours have no weight.
    EXPECT_EQ(valuesOf(out), (std::vector<double>{10, 15, 20, 20, 25, 30, 30, 35, 40}));
}

TEST(Resample, CubicConvolutionAtAPixelIsThePixel) {
    std::vector<double> v(36);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i * 7 % 23);
    const CDIB src = test::makeImage(6, 6, kS16, v);
    const CDIB out = resample(src, identity(), grid(0, 0, 1, 1, 6, 6, ResampleMethod::Cubic));
    // Every pixel, the edges too: weights 0, 1, 0, 0 read only the pixel itself.
    EXPECT_EQ(valuesOf(out), v);
}

TEST(Resample, AnOutputPixelTouchingANullIsNull) {
    CDIB src = test::makeImage(4, 1, kU16, {10, 99, 30, 40});
    // Makes the pixel holding 99 null; with sx = 0, 0.5, ..., 3 the samples at indices 1 to 3
    // weigh that pixel, while samples 4 to 6 lie on or between 30 and 40.
    src.setNull(99, 0);
    const CDIB out = resample(src, identity(), grid(0, 0, 0.5, 1, 7, 1, ResampleMethod::Bilinear));
    const std::vector<double> got = valuesOf(out);
    EXPECT_EQ(got[0], 10);
    EXPECT_TRUE(std::isnan(got[1])); // between 10 and the null
    EXPECT_TRUE(std::isnan(got[2])); // the null itself
    EXPECT_TRUE(std::isnan(got[3]));
    EXPECT_EQ(got[4], 30);
    EXPECT_EQ(got[5], 35);
    EXPECT_EQ(got[6], 40);
}

TEST(Resample, AWindowRunningLeftMirrorsTheImage) {
    const CDIB src = test::makeImage(4, 2, kU8, {1, 2, 3, 4, 5, 6, 7, 8});
    for (ResampleMethod method : kMethods) {
        // sx runs 3, 2, 1, 0, all on whole pixels, so each method copies the columns back to
        // front.
        const CDIB out = resample(src, identity(), grid(3, 0, -1, 1, 4, 2, method));
        EXPECT_EQ(valuesOf(out), (std::vector<double>{4, 3, 2, 1, 8, 7, 6, 5})) << int(method);
    }
}

TEST(Resample, IntegerOutputsAreRoundedAndClampedAndTakeTheNullValue) {
    // A step from 0 to 200: cubic convolution overshoots below 0 and above 200 beside it.
    const CDIB src = test::makeImage(6, 1, kU8, {0, 0, 0, 200, 200, 200});
    // x runs from -1 to -1 + 28 * 0.25 = 6; at x = -1 only column -1 is read, which is outside, so
    // v[0] is null, and with 255 reserved as the null value, valid results are clamped to 0 to
    // 254.
    ResampleParams p = grid(-1, 0, 0.25, 1, 29, 1, ResampleMethod::Cubic);
    p.nullValue = 255;
    const CDIB out = resample(src, identity(), p);
    EXPECT_EQ(out.formatCode(), kU8);
    EXPECT_EQ(out.nullSpec().value, 255);
    const std::vector<double> v = valuesOf(out);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto want = reference(src, identity(), ResampleMethod::Cubic, -1 + 0.25 * double(i), 0);
        if (!want) {
            EXPECT_TRUE(std::isnan(v[i])) << i;
            continue;
        }
        EXPECT_EQ(v[i], std::clamp(std::round(*want), 0.0, 254.0)) << i; // 255 is the null
    }
    EXPECT_TRUE(std::isnan(v[0]));
}

TEST(Resample, EverySourceFormatIsRead) {
    // On whole pixels bilinear returns each value unchanged, so the output must keep both the
    // source's format code and its values.
    for (int code : {kU8, kU16, kS16, 32, kS32, kF32}) {
        const std::vector<double> v = {1, 2, 3, 4, 5, 6};
        const CDIB src = test::makeImage(3, 2, code, v);
        const CDIB out = resample(src, identity(), grid(0, 0, 1, 1, 3, 2, ResampleMethod::Bilinear));
        EXPECT_EQ(out.formatCode(), code);
        EXPECT_EQ(valuesOf(out), v) << code;
    }
    const CDIB neg = test::makeImage(2, 1, kS16, {-300, -100});
    // sx = 0.5 weighs -300 and -100 equally, giving -200, which the signed output keeps.
    EXPECT_EQ(valuesOf(resample(neg, identity(), grid(0.5, 0, 1, 1, 1, 1, ResampleMethod::Bilinear))),
              (std::vector<double>{-200}));
}

TEST(Resample, TheOutputIsGeoreferencedOnTheNewGrid) {
    CoordModel m;
    m.SetLinear(CoordType::Degrees, -10, 60, 0.5, -0.25);
    const CDIB src = scene(8, 8, false);
    CoordModel got;
    // The output model takes x0, y0 as its origin and dx, dy as its pixel size: output (4, 2) is
    // at -9 + 4 * 0.25 = -8 and 59.5 - 2 * 0.125 = 59.25, which in the source is (-8 + 10) / 0.5 =
    // 4 and (60 - 59.25) / 0.25 = 3.
    const CDIB out = resample(src, m, grid(-9, 59.5, 0.25, -0.125, 10, 12, ResampleMethod::Nearest), &got);
    EXPECT_EQ(got.type(), CoordType::Degrees);
    EXPECT_EQ(got.pixelWidth(), 0.25);
    EXPECT_EQ(got.pixelHeight(), -0.125);
    EXPECT_EQ(got.toMap(0, 0), (std::pair<double, double>{-9, 59.5}));
    EXPECT_EQ(got.toMap(4, 2), (std::pair<double, double>{-8, 59.25}));
    // Output (4, 2) lies at (-8, 59.25), source pixel (4, 3).
    EXPECT_EQ(out.GetValue(4, 2), src.GetValue(4, 3));
}

TEST(Resample, ResultsDoNotDependOnTheThreads) {
    const CDIB src = scene(60, 50, true);
    CoordModel rot;
    // Mixes X and Y in both inverse coordinates, so no output line lines up with the source grid.
    rot.coeffs(CoordModel::InverseX) = {5, 0.9, 0.3};
    rot.coeffs(CoordModel::InverseY) = {-4, -0.3, 0.9};
    for (ResampleMethod method : kMethods) {
        const ResampleParams p = grid(-3, 2, 0.7, 0.6, 91, 97, method);
        std::vector<double> one, two;
        {
            ThreadCount t(1);
            one = valuesOf(resample(src, rot, p));
        }
        {
            ThreadCount t(2);
            two = valuesOf(resample(src, rot, p));
        }
        ASSERT_EQ(one.size(), two.size());
        for (std::size_t i = 0; i < one.size(); ++i)
            EXPECT_TRUE(one[i] == two[i] || (std::isnan(one[i]) && std::isnan(two[i]))) << i;
    }
}

TEST(Resample, ProgressIsReportedAndCancelLeavesNoImage) {
    ThreadCount t(1);
    const CDIB src = scene(20, 20, false);
    const ResampleParams p = grid(0, 0, 0.1, 0.1, 200, 200, ResampleMethod::Bilinear);
    {
        // cancelAt 0 never cancels; the last report must be 200 done out of 200.
        CancelProgress progress(0);
        CDIB out;
        CoordModel c;
        ASSERT_TRUE(Resample(src, identity(), p, &progress, out, c).ok());
        ASSERT_FALSE(progress.reports.empty());
        EXPECT_EQ(progress.reports.back(), (std::pair<long long, long long>{200, 200}));
    }
    {
        // Cancels on the first report; the model is set to a known value beforehand so the test
        // can show that a cancelled run leaves it unchanged.
        CancelProgress progress(1);
        CDIB out;
        CoordModel c;
        c.SetLinear(CoordType::Metres, 1, 2, 3, 4);
        const CoordModel before = c;
        const Result r = Resample(src, identity(), p, &progress, out, c);
        EXPECT_TRUE(r.cancelled());
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(c, before);
    }
}

TEST(Resample, AGridWithoutPixelsOrAnUnusableModelIsRefused) {
    const CDIB src = scene(4, 4, false);
    CDIB out;
    CoordModel c;
    // Zero columns, then a NaN column count, then a NaN inverse coefficient; none of the three
    // refusals may fill the output image.
    EXPECT_FALSE(Resample(src, identity(), grid(0, 0, 1, 1, 0, 5, ResampleMethod::Nearest), nullptr, out, c).ok());
    ResampleParams huge = grid(0, 0, 1, 1, 5, 5, ResampleMethod::Nearest);
    huge.columns = std::nan("");
    EXPECT_FALSE(Resample(src, identity(), huge, nullptr, out, c).ok());
    CoordModel broken;
    broken.coeffs(CoordModel::InverseX)[0] = std::nan("");
    EXPECT_FALSE(Resample(src, broken, grid(0, 0, 1, 1, 2, 2, ResampleMethod::Nearest), nullptr, out, c).ok());
    EXPECT_TRUE(out.empty());
    // Positions far outside the source are null, never undefined conversions.
    CoordModel far;
    // The huge X terms put every sample far beyond any pixel index, and each output pixel must
    // still come out null.
    far.coeffs(CoordModel::InverseX) = {1e300, 1e300, 0};
    const CDIB nulls = resample(src, far, grid(0, 0, 1, 1, 2, 2, ResampleMethod::Cubic));
    for (double v : valuesOf(nulls)) EXPECT_TRUE(std::isnan(v));
}

TEST(ResampleParams, TheBlockIsTenDoublesAndReadsBack) {
    ResampleParams p = grid(1, 2, 3, 4, 5, 6, ResampleMethod::Cubic);
    p.nullValue = -9;
    // Ten 8-byte doubles make 80 bytes; a 72-byte prefix is refused, and after the failed read of
    // the bad block Write still yields b, so a refused Read leaves q as it was.
    const std::vector<std::byte> b = p.Write();
    ASSERT_EQ(b.size(), 80u);
    ResampleParams q;
    ASSERT_TRUE(q.Read(b));
    EXPECT_EQ(q.Write(), b);
    EXPECT_EQ(q.method, ResampleMethod::Cubic);
    EXPECT_FALSE(q.Read(std::span(b).first(72)));
    std::vector<std::byte> bad = b;
    bad[79] = std::byte{0x7F}; // the method is no longer 0, 1 or 2
    EXPECT_FALSE(q.Read(bad));
    EXPECT_EQ(q.Write(), b);
}

} // namespace
} // namespace tarnu
