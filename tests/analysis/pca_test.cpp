/*
 * Tests the principal component code in stages: first JacobiEigen on symmetric matrices with known
 * eigenvalues, then SortEigen's column moves and CorrelationOf. After that come RunPCA and the
 * step-by-step CPCAOp on small 8-bit bands. runPCA collects the status, result and component
 * images of a single RunPCA call. CPCAOp is driven as prepare, then one run for the analysis step
 * and one run per component, with Reports built from the stored result. Reference values come from
 * a plain covariance over pixels that are numbers in every band. Cancellation uses a Progress that
 * refuses a chosen report, under one worker so reports arrive in a fixed order.
 */
#include "analysis/pca.h"

#include "analysis/table_doc.h"
#include "base/parallel.h"
#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// Marks a null sample in the 32-bit float band of the null-pixel test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Format codes named by sample kind. Code 0 keeps the input type, which the format test expects to
// give kU8 for these 8-bit bands.
constexpr int kU8 = 8, kU16 = 16, kS16 = 17, kF32 = 34;

// Same flattening as in the NumPy comparison: row-major doubles, with images lacking a raw block
// read as unsigned.
std::vector<double> values(const CDIB& d) {
    const PackedBitmap& b = d.dataBlock();
    std::vector<double> v(static_cast<std::size_t>(d.width()) * static_cast<std::size_t>(d.height()));
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), b.bits(), d.hasRaw() ? d.dataKind() : DataKind::Unsigned, d.width(),
                   v.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width()));
    return v;
}

/// A x column j - lambda_j x column j, largest magnitude over all columns, and how far the
/// columns are from orthonormal.
void expectEigenPairs(const std::vector<double>& a, const JacobiResult& r, int n, double tol) {
    const std::size_t N = static_cast<std::size_t>(n);
    for (std::size_t j = 0; j < N; ++j) {
        for (std::size_t i = 0; i < N; ++i) {
            double av = 0;
            // Vectors are stored row-major, so column j's element k is at k * N + j. The tolerance
            // is absolute, so callers pick it for the matrix's scale.
            for (std::size_t k = 0; k < N; ++k) av += a[i * N + k] * r.vectors[k * N + j];
            EXPECT_NEAR(av, r.values[j] * r.vectors[i * N + j], tol) << "column " << j << " row " << i;
        }
        for (std::size_t k = 0; k < N; ++k) {
            double d = 0;
            for (std::size_t i = 0; i < N; ++i) d += r.vectors[i * N + j] * r.vectors[i * N + k];
            EXPECT_NEAR(d, j == k ? 1.0 : 0.0, tol);
        }
    }
}

/// Matrices with their eigenvalues in decreasing order, as numpy.linalg.eigh gives them.
struct KnownMatrix {
    // Used only in failure messages.
    const char* name;
    int n;
    std::vector<double> a;
    // Listed in decreasing order, the order SortEigen must produce.
    std::vector<double> eigenvalues;
};

// Each eigenvalue list adds up to its matrix's trace. For the 3x3, 4 + 3 + 5 = 12 and 6.8313 +
// 3.0722 + 2.0965 = 12.0000. The diagonal case needs no rotation and the 1x1 has nothing off the
// diagonal.
std::vector<KnownMatrix> knownMatrices() {
    return {
        {"3x3", 3, {4, 1, 2, 1, 3, 0.5, 2, 0.5, 5}, {6.831254430698205, 3.0722239520050754, 2.0965216172967187}},
        {"8x8",
         8,
         {5,   -0.5, -1.5, 3,    2, 1,  0,  -1,  -0.5, 14,  -2.5, -3.5, 1,  0,   -1,  3.5, -1.5, -2.5, 12,   1, 0,  -1,
          -2,  2.5,  3,    -3.5, 1, 10, -1, 3.5, -3,   -4,  2,    1,    0,  -1,  8,   2.5, 1.5,  0.5,  1,    0, -1, 3.5,
          2.5, 6,    0.5,  -0.5, 0, -1, -2, -3,  1.5,  0.5, 15,   -1.5, -1, 3.5, 2.5, -4,  0.5,  -0.5, -1.5, 13},
         {20.619246959422377, 17.828168157934165, 14.21478993722556, 11.057619966380786, 7.378415063463809,
          6.4850897015310505, 4.290154832672794, 1.1265153813694682}},
        {"diagonal", 3, {2, 0, 0, 0, 7, 0, 0, 0, 5}, {7, 5, 2}},
        {"1x1", 1, {3.5}, {3.5}},
    };
}

/// Images of w x h from per-band values (row-major), all of one format.
std::vector<CDIB> bands(int w, int h, int code, const std::vector<std::vector<double>>& v) {
    std::vector<CDIB> out;
    // Every band gets the same format code and size, and the values are read row by row.
    for (const auto& b : v) out.push_back(test::makeImage(w, h, code, b));
    return out;
}

// The pointers stay valid only while images is alive and not resized.
std::vector<const CDIB*> pointers(const std::vector<CDIB>& images) {
    std::vector<const CDIB*> p;
    for (const CDIB& d : images) p.push_back(&d);
    return p;
}

/// The sample covariance (divided by N - 1) of bands over the pixels where every band is a
/// number.
std::vector<double> referenceCovariance(const std::vector<std::vector<double>>& v) {
    // The pixel count comes from band 0, so every band must have the same length.
    const std::size_t n = v.size(), m = v[0].size();
    std::vector<bool> ok(m, true);
    for (const auto& b : v)
        for (std::size_t p = 0; p < m; ++p) ok[p] = ok[p] && !std::isnan(b[p]);
    std::vector<double> mean(n, 0);
    double count = 0;
    for (std::size_t p = 0; p < m; ++p)
        if (ok[p]) {
            ++count;
            for (std::size_t i = 0; i < n; ++i) mean[i] += v[i][p];
        }
    for (double& x : mean) x /= count;
    std::vector<double> c(n * n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0;
            for (std::size_t p = 0; p < m; ++p)
                if (ok[p]) s += (v[i][p] - mean[i]) * (v[j][p] - mean[j]);
            // The divisor is count - 1, but never below 1. A single pixel gives a zero sum divided
            // by 1, so the covariance is 0, as ASinglePixelRegionIsDividedByOne expects.
            c[i * n + j] = s / (std::max(count, 2.0) - 1);
        }
    return c;
}

/// Sets the worker count for one test and restores the default afterwards.
class ThreadCount {
public:
    explicit ThreadCount(int n) { setThreadCount(n); }
    // Thread count 0 is what the tests treat as the default, so every test gets it back on scope
    // exit even after a failed assertion.
    ~ThreadCount() { setThreadCount(0); }
};

class CancelAt final : public Progress {
public:
    explicit CancelAt(int n) : m_n(n) {}
    // The n-th call returns false and every earlier call returns true. CancelAt(1) refuses the
    // very first report; CancelAt(2) lets one report through and refuses the second.
    bool report(long long, long long) override { return ++m_calls < m_n; }

private:
    int m_n, m_calls = 0;
};

} // namespace

// ---- Jacobi rotations ------------------------------------------------------------------------

TEST(JacobiEigen, FindsTheEigenvaluesOfKnownMatrices) {
    for (const KnownMatrix& m : knownMatrices()) {
        // JacobiEigen takes the matrix by reference, so it is given a copy to compare against m.a
        // afterwards.
        std::vector<double> a = m.a;
        JacobiResult r = JacobiEigen(a, m.n);
        EXPECT_TRUE(r.converged) << m.name;
        EXPECT_EQ(a, m.a) << m.name << ": the matrix comes back as it was";
        expectEigenPairs(m.a, r, m.n, 1e-12);
        // Pairs are checked again after sorting, to show that the columns moved together with
        // their values.
        SortEigen(r.values, r.vectors, m.n);
        for (int i = 0; i < m.n; ++i)
            EXPECT_NEAR(r.values[static_cast<std::size_t>(i)], m.eigenvalues[static_cast<std::size_t>(i)],
                        1e-12 * std::fabs(m.eigenvalues[0]))
                << m.name << " eigenvalue " << i;
        expectEigenPairs(m.a, r, m.n, 1e-12);
    }
}

TEST(JacobiEigen, MatchesKnownEigenvectorsUpToSign) {
    std::vector<double> a = knownMatrices()[0].a;
    JacobiResult r = JacobiEigen(a, 3);
    SortEigen(r.values, r.vectors, 3);
    // numpy.linalg.eigh, columns in decreasing order of eigenvalue.
    const double expected[3][3] = {{-0.616567158200162, -0.3257672733027812, -0.7167430662893416},
                                   {-0.25800444463819483, -0.7765018813719533, 0.5748726248246245},
                                   {-0.7438270269195071, 0.5393704773814453, 0.3947161539048013}};
    for (int j = 0; j < 3; ++j) {
        // The first row fixes the sign of each column. None of the expected first-row values is
        // near zero.
        const double sign = r.vectors[static_cast<std::size_t>(j)] * expected[0][j] < 0 ? -1 : 1;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(sign * r.vectors[static_cast<std::size_t>(i * 3 + j)], expected[i][j], 1e-12);
    }
}

TEST(JacobiEigen, LargerMatricesNeedMoreThanFourSweepsAndStillConverge) {
    // The 8 x 8 matrix is rotated to zero through the sweeps of the threshold phase, the plain
    // sweep and the sweeps that set negligible elements to zero.
    std::vector<double> a = knownMatrices()[1].a;
    const JacobiResult r = JacobiEigen(a, 8);
    // The sweep count must be more than 4 but within 50, with one rotationsPerSweep entry for each
    // sweep.
    EXPECT_GT(r.sweeps, 4);
    EXPECT_LE(r.sweeps, 50);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(static_cast<int>(r.rotationsPerSweep.size()), r.sweeps);
}

TEST(JacobiEigen, EarlySweepsSkipElementsBelowTheThreshold) {
    // S = 1 + 1e-3 + 1e-3: the threshold 0.2 S / 9 is about 0.022, so the first sweep rotates
    // only the pair (0, 1). Later sweeps reach the small ones (after the rotation they are of
    // the same order, still below the threshold until the fifth sweep takes every element).
    std::vector<double> a{4, 1, 1e-3, 1, 2, 1e-3, 1e-3, 1e-3, 1};
    const JacobiResult r = JacobiEigen(a, 3);
    ASSERT_FALSE(r.rotationsPerSweep.empty());
    EXPECT_EQ(r.rotationsPerSweep[0], 1);
    EXPECT_TRUE(r.converged);
    expectEigenPairs(std::vector<double>{4, 1, 1e-3, 1, 2, 1e-3, 1e-3, 1e-3, 1}, r, 3, 1e-12);
}

TEST(JacobiEigen, ADiagonalMatrixTakesNoSweep) {
    // The off-diagonal element is already zero, so the values stay in diagonal order (2, 5), not
    // sorted, and the vectors stay the identity.
    std::vector<double> a{2, 0, 0, 5};
    const JacobiResult r = JacobiEigen(a, 2);
    EXPECT_EQ(r.sweeps, 0);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.values, (std::vector<double>{2, 5}));
    EXPECT_EQ(r.vectors, (std::vector<double>{1, 0, 0, 1}));
}

// ---- sorting ---------------------------------------------------------------------------------

TEST(SortEigen, OrdersByDecreasingValueMovingTheColumns) {
    struct Case {
        std::vector<double> values, sorted;
        std::vector<int> columnFrom; // sorted column j came from column columnFrom[j]
    };
    const Case cases[] = {
        {{1, 3, 2}, {3, 2, 1}, {1, 2, 0}},
        {{3, 2, 1}, {3, 2, 1}, {0, 1, 2}},
        // Equal values: the later one comes first (greater-or-equal keeps the last found).
        {{2, 2, 1}, {2, 2, 1}, {1, 0, 2}},
        {{5, 5, 5}, {5, 5, 5}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.values.size());
        std::vector<double> values = c.values, vectors(static_cast<std::size_t>(n * n));
        // Column j holds j + 1 in every row, so moved columns can be told apart.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) vectors[static_cast<std::size_t>(i * n + j)] = j + 1;
        SortEigen(values, vectors, n);
        EXPECT_EQ(values, c.sorted);
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(vectors[static_cast<std::size_t>(j)], c.columnFrom[static_cast<std::size_t>(j)] + 1)
                << "column " << j;
    }
}

// ---- correlation -------------------------------------------------------------------------------

TEST(CorrelationOf, ScalesByTheStandardDeviationsAndLeavesConstantBandsUncorrelated) {
    // The variances are 4, 9 and 0, and the covariance of bands 1 and 2 is 2, so r = 2 / (2 * 3) =
    // 1/3. The constant third band gets zeros off the diagonal but keeps 1 on it.
    const std::vector<double> c{4, 2, 0, 2, 9, 0, 0, 0, 0};
    const std::vector<double> r = CorrelationOf(c, 3);
    EXPECT_EQ(r, (std::vector<double>{1, 2.0 / 6.0, 0, 2.0 / 6.0, 1, 0, 0, 0, 1}));
}

// ---- the operation -----------------------------------------------------------------------------

namespace {

struct PCARun {
    PCAResult result;
    std::vector<CDIB> components;
    // The status starts as success, so a caller can read it before any run.
    Result status = Result::success();
};

// Options are passed by value so callers can write {}. The default empty Rect gives all 12 pixels
// in CovarianceIsTheSampleCovarianceOfTheBands.
PCARun runPCA(const std::vector<CDIB>& images, PCAOptions options, Rect region = {}) {
    PCARun run;
    run.status = RunPCA(pointers(images), options, region, nullptr, run.result, run.components);
    return run;
}

// Three 4x3 bands stored row-major. Band 1 adds up to 167, which gives the mean 167/12 checked
// below.
const std::vector<std::vector<double>> kThreeBands{
    {10, 12, 14, 11, 13, 17, 19, 12, 10, 15, 16, 18},
    {20, 25, 22, 21, 30, 33, 29, 24, 20, 28, 27, 31},
    {5, 4, 6, 5, 3, 2, 2, 4, 6, 3, 3, 1},
};

} // namespace

TEST(PCAOp, CovarianceIsTheSampleCovarianceOfTheBands) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    const PCARun run = runPCA(images, {});
    ASSERT_TRUE(run.status.ok()) << run.status.text();
    const std::vector<double> expected = referenceCovariance(kThreeBands);
    ASSERT_EQ(run.result.matrix.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(run.result.matrix[k], expected[k], 1e-12);
    EXPECT_EQ(run.result.pixels, 12);
    EXPECT_NEAR(run.result.means[0], 167.0 / 12, 1e-12);
    // The eigenvalues add up to the trace, and their shares to 100 %.
    double sum = 0, shares = 0;
    for (std::size_t j = 0; j < 3; ++j) {
        sum += run.result.eigenvalues[j];
        shares += run.result.explainedPercent[j];
        if (j > 0) {
            EXPECT_GE(run.result.eigenvalues[j - 1], run.result.eigenvalues[j]);
        }
    }
    // The sum of the eigenvalues must equal the trace of the reference covariance.
    EXPECT_NEAR(sum, expected[0] + expected[4] + expected[8], 1e-9);
    EXPECT_NEAR(shares, 100, 1e-9);
}

TEST(PCAOp, ComponentsAreTheBandsTimesTheWeightsWithoutTheMeans) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    PCAOptions options;
    options.components = 3;
    options.outputFormat = kF32;
    const PCARun run = runPCA(images, options);
    ASSERT_TRUE(run.status.ok());
    ASSERT_EQ(run.components.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const std::vector<double> got = values(run.components[static_cast<std::size_t>(k)]);
        for (std::size_t p = 0; p < 12; ++p) {
            double expected = 0;
            // Component k is the k-th eigenvector column dotted with the raw band values, with no
            // means subtracted.
            for (std::size_t i = 0; i < 3; ++i)
                expected += run.result.eigenvectors[i * 3 + static_cast<std::size_t>(k)] * kThreeBands[i][p];
            // The expected value is cast to float because the output is 32-bit float.
            EXPECT_NEAR(got[p], static_cast<float>(expected), 1e-4) << "component " << k + 1 << " pixel " << p;
        }
    }
}

TEST(PCAOp, ComponentsTakeTheChosenFormatRoundedAndClamped) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    // Code 0 is expected to come out as kU8, the type of the inputs.
    for (int code : {0, kU8, kS16, kU16}) {
        PCAOptions options;
        options.components = 1;
        options.outputFormat = code;
        const PCARun run = runPCA(images, options);
        ASSERT_TRUE(run.status.ok());
        const CDIB& c = run.components[0];
        EXPECT_EQ(c.formatCode(), code == 0 ? kU8 : code);
        const std::vector<double> got = values(c);
        // The clamping range of each format: -32768..32767 for kS16, 0..65535 for kU16, and 0..255
        // otherwise.
        const double hi = code == kS16 ? 32767 : (code == kU16 ? 65535 : 255), lo = code == kS16 ? -32768 : 0;
        for (std::size_t p = 0; p < 12; ++p) {
            double v = 0;
            for (std::size_t i = 0; i < 3; ++i) v += run.result.eigenvectors[i * 3] * kThreeBands[i][p];
            // Rounds half away from zero, then clamps. For example, 2.4 becomes trunc(2.9) = 2 and
            // -2.5 becomes trunc(-3.0) = -3.
            v = std::clamp(std::trunc(v + std::copysign(0.5, v)), lo, hi);
            EXPECT_EQ(got[p], v) << "format " << code << " pixel " << p;
        }
    }
}

TEST(PCAOp, CorrelationScalesEachEigenvectorBySqrtOfItsEigenvalue) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    PCAOptions options;
    // With correlation on, the analysed matrix is the correlation and each eigenvector column is
    // scaled.
    options.correlation = true;
    const PCARun run = runPCA(images, options);
    ASSERT_TRUE(run.status.ok());
    const std::vector<double> r = CorrelationOf(referenceCovariance(kThreeBands), 3);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(run.result.matrix[k], r[k], 1e-12);
    // Column j has length sqrt(eigenvalue j); the eigenvalues of a correlation add up to n.
    double trace = 0;
    for (std::size_t j = 0; j < 3; ++j) {
        double len = 0;
        for (std::size_t i = 0; i < 3; ++i)
            len += run.result.eigenvectors[i * 3 + j] * run.result.eigenvectors[i * 3 + j];
        // len is the squared length, so it equals the eigenvalue when the column has length
        // sqrt(eigenvalue).
        EXPECT_NEAR(len, run.result.eigenvalues[j], 1e-12);
        trace += run.result.eigenvalues[j];
    }
    // A correlation matrix has ones on its diagonal, so the trace of 3 bands is 3.
    EXPECT_NEAR(trace, 3, 1e-12);
}

TEST(PCAOp, ASinglePixelRegionIsDividedByOne) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    // The loops below read a Rect as half-open from left to right and top to bottom, so {1,1,2,2}
    // covers only pixel (1,1). That is index 5, whose band values are 17, 33 and 2.
    const PCARun run = runPCA(images, {}, Rect{1, 1, 2, 2});
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.result.pixels, 1);
    for (double v : run.result.matrix) EXPECT_EQ(v, 0);
    EXPECT_EQ(run.result.means, (std::vector<double>{17, 33, 2}));
}

TEST(PCAOp, TheRegionIsAnalysedAndOutsideItComponentsHoldInputOne) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    PCAOptions options;
    options.components = 1;
    options.outputFormat = kF32;
    const Rect region{1, 0, 3, 2};
    const PCARun run = runPCA(images, options, region);
    ASSERT_TRUE(run.status.ok());
    std::vector<std::vector<double>> inside(3);
    // Collects the in-region pixels band by band, in the same row-major order, for the reference
    // covariance.
    for (int i = 0; i < 3; ++i)
        for (int y = region.top; y < region.bottom; ++y)
            for (int x = region.left; x < region.right; ++x)
                inside[static_cast<std::size_t>(i)].push_back(
                    kThreeBands[static_cast<std::size_t>(i)][static_cast<std::size_t>(y * 4 + x)]);
    const std::vector<double> expected = referenceCovariance(inside);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(run.result.matrix[k], expected[k], 1e-12);
    const std::vector<double> got = values(run.components[0]);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::size_t p = static_cast<std::size_t>(y * 4 + x);
            if (x >= region.left && x < region.right && y >= region.top && y < region.bottom) continue;
            // Outside the region the component keeps the first band's value unchanged.
            EXPECT_EQ(got[p], kThreeBands[0][p]) << x << "," << y;
        }
}

TEST(PCAOp, NumberZeroMakesOnlyTheAnalysis) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    CPCAOp op;
    op.setInputs(pointers(images));
    PCAOptions options;
    options.components = 0;
    op.setOptions(options);
    ASSERT_TRUE(op.prepare("Principal component").ok());
    // With zero components the loop has only the analysis step.
    EXPECT_EQ(op.loopCount(), 1);
    CDIB out = test::makeImage(1, 1, kU8, {7});
    ASSERT_TRUE(op.run(out).ok());
    EXPECT_EQ(out.width(), 1) << "the analysis step leaves the output alone";
    EXPECT_EQ(op.result().bands, 3);
    EXPECT_FALSE(op.run(out).ok()) << "no step is left";
    // The three report tables still come from the analysis, even with no component images.
    EXPECT_EQ(op.Reports({"a", "b", "c"}).size(), 3u);
}

TEST(PCAOp, LoopCountIsComponentsPlusOneAndNamesFollowTheBaseName) {
    CPCAOp op;
    PCAOptions options;
    options.components = 3;
    options.baseName = "scene";
    op.setOptions(options);
    // The count is one analysis step plus 3 components.
    EXPECT_EQ(op.loopCount(), 4);
    EXPECT_EQ(op.componentName(2), "scene pc2");
    options.baseName.clear();
    op.setOptions(options);
    // With no base name, the name is just "pcN", with no leading space.
    EXPECT_EQ(op.componentName(3), "pc3");
}

TEST(PCAOp, TooManyComponentsAreRefused) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    PCAOptions options;
    // Asking for more components (4) than there are bands (3) fails.
    options.components = 4;
    const PCARun run = runPCA(images, options);
    EXPECT_FALSE(run.status.ok());
}

TEST(PCAOp, PixelsNullInAnyBandAreLeftOutAndTheirComponentsAreNull) {
    std::vector<std::vector<double>> v = kThreeBands;
    // Two pixels drop out: index 3 through band 2's null value, and index 7 through NaN in the
    // float band. That leaves 10 of 12.
    v[1][3] = 0; // null in band 2 (its null value)
    v[2][7] = kNaN;
    std::vector<CDIB> images;
    images.push_back(test::makeImage(4, 3, kU8, v[0]));
    images.push_back(test::makeImage(4, 3, kU8, v[1]));
    images[1].setNull(0, 0);
    images.push_back(test::makeImage(4, 3, kF32, v[2]));
    PCAOptions options;
    options.components = 1;
    options.outputFormat = kF32;
    const PCARun run = runPCA(images, options);
    ASSERT_TRUE(run.status.ok()) << run.status.text();
    EXPECT_EQ(run.result.pixels, 10);
    std::vector<std::vector<double>> ref = v;
    // The reference marks index 3 as NaN so it leaves out the same pixels as RunPCA.
    ref[1][3] = kNaN;
    const std::vector<double> expected = referenceCovariance(ref);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(run.result.matrix[k], expected[k], 1e-12);
    const std::vector<double> got = values(run.components[0]);
    EXPECT_TRUE(std::isnan(got[3]));
    EXPECT_TRUE(std::isnan(got[7]));
    EXPECT_FALSE(std::isnan(got[0]));
}

TEST(PCAOp, CancelInTheAnalysisLeavesNoResultAndNoLaterSteps) {
    // One worker makes the order of progress reports fixed, so CancelAt hits a known point.
    ThreadCount threads(1);
    const auto images = bands(4, 3, kU8, kThreeBands);
    // Refusing the first or the second report in the analysis step leaves no result. No component
    // step runs afterwards, and out stays empty.
    for (int at : {1, 2}) {
        CPCAOp op;
        op.setInputs(pointers(images));
        PCAOptions options;
        options.components = 2;
        op.setOptions(options);
        CancelAt progress(at);
        op.setProgress(&progress);
        ASSERT_TRUE(op.prepare("Principal component").ok());
        CDIB out;
        const Result r = op.run(out);
        EXPECT_TRUE(r.cancelled()) << "cancel at report " << at;
        EXPECT_EQ(op.result().bands, 0);
        EXPECT_TRUE(op.result().eigenvectors.empty());
        EXPECT_FALSE(op.run(out).ok());
        EXPECT_TRUE(out.empty());
    }
}

TEST(PCAOp, CancelInAComponentStopsThatOneAndTheRest) {
    ThreadCount threads(1);
    const auto images = bands(4, 3, kU8, kThreeBands);
    CPCAOp op;
    op.setInputs(pointers(images));
    PCAOptions options;
    options.components = 3;
    op.setOptions(options);
    ASSERT_TRUE(op.prepare("Principal component").ok());
    CDIB out;
    // The first run is the analysis and the second writes component 1 into out.
    ASSERT_TRUE(op.run(out).ok());
    ASSERT_TRUE(op.run(out).ok());
    EXPECT_FALSE(out.empty());
    CancelAt progress(1);
    op.setProgress(&progress);
    CDIB second;
    // The third run refuses its first report, so component 2 is never written.
    EXPECT_TRUE(op.run(second).cancelled());
    EXPECT_TRUE(second.empty());
    op.setProgress(nullptr);
    // After a cancel no step runs, even with progress removed. Only the two finished steps are
    // counted.
    EXPECT_FALSE(op.run(second).ok());
    EXPECT_EQ(op.stepsDone(), 2);
}

TEST(PCAOp, ResultsDoNotDependOnTheThreadCount) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, 4000);
    std::vector<std::vector<double>> v(4, std::vector<double>(300 * 200));
    for (auto& b : v)
        for (double& x : b) x = d(rng);
    const auto images = bands(300, 200, kU16, v);
    PCAResult one, two;
    {
        ThreadCount t(1);
        one = runPCA(images, {}).result;
    }
    {
        ThreadCount t(2);
        two = runPCA(images, {}).result;
    }
    // Exact equality: the covariance and eigenvectors must not depend on how the pixels are split
    // between workers.
    EXPECT_EQ(one.matrix, two.matrix);
    EXPECT_EQ(one.eigenvectors, two.eigenvectors);
}

TEST(PCAReports, ThreeMatrixTablesWithTheirLabelsAndFourDecimals) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    for (bool correlation : {false, true}) {
        CPCAOp op;
        op.setInputs(pointers(images));
        PCAOptions options;
        options.correlation = correlation;
        options.baseName = "scene";
        op.setOptions(options);
        ASSERT_TRUE(op.prepare("Principal component").ok());
        CDIB out;
        ASSERT_TRUE(op.run(out).ok());
        const auto tables = op.Reports({"b1", "b2", "b3"});
        ASSERT_EQ(tables.size(), 3u);
        const Table& m = *tables[0]->table();
        EXPECT_EQ(m.kind(), TableKind::Matrix);
        EXPECT_EQ(m.headers(),
                  (std::vector<std::string>{correlation ? "Correlation" : "Covariance", "b1", "b2", "b3"}));
        EXPECT_EQ(m.rows(), 3);
        EXPECT_EQ(m.cellText(1, 0), "b2");
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", op.result().matrix[1]);
        // Column 0 holds the band labels, so cell (0, 2) is matrix element (0, 1), index 1, shown
        // with four decimals.
        EXPECT_EQ(m.cellText(0, 2), text);
        EXPECT_EQ(tables[0]->DisplayName(), std::string("scene ") + (correlation ? "Correlation" : "Covariance"));

        const Table& e = *tables[1]->table();
        EXPECT_EQ(e.headers(), (std::vector<std::string>{"PCA", "pc1", "pc2", "pc3"}));
        EXPECT_EQ(e.cellText(2, 0), "b3");
        // Row 2, column 2 of the eigenvector table is eigenvectors[2 * 3 + 1], the band 3 weight
        // of pc2.
        std::snprintf(text, sizeof text, "%.4f", op.result().eigenvectors[2 * 3 + 1]);
        EXPECT_EQ(e.cellText(2, 2), text);

        const Table& s = *tables[2]->table();
        EXPECT_EQ(s.headers(),
                  (std::vector<std::string>{"Eigenvalues", "Eigenvalue", "% of variance", "Cumulative %"}));
        EXPECT_EQ(s.cellText(0, 0), "pc1");
        std::snprintf(text, sizeof text, "%.4f", op.result().eigenvalues[1]);
        EXPECT_EQ(s.cellText(1, 1), text);
        // The last row's cumulative share is 100 with four decimals.
        EXPECT_EQ(s.cellText(2, 3), "100.0000");
    }
}

TEST(PCAReports, NoneWhenTheBoxIsNotTicked) {
    const auto images = bands(4, 3, kU8, kThreeBands);
    CPCAOp op;
    op.setInputs(pointers(images));
    PCAOptions options;
    options.reports = false;
    op.setOptions(options);
    ASSERT_TRUE(op.prepare("Principal component").ok());
    CDIB out;
    ASSERT_TRUE(op.run(out).ok());
    // With reports off, the analysis still runs but no tables are made.
    EXPECT_TRUE(op.Reports({"a", "b", "c"}).empty());
}
