// Classification: the chi-square quantile, class statistics and their inversion, each rule on
// small hand-made sets whose answer is known (ties, overlap and unclassified rules, probability
// thresholds, singular covariances, a class of one pixel), k-means against a slow reference of
// its rules, nulls, cancel, and results that do not depend on the thread count.
#include "analysis/class_stats.h"
#include "analysis/classify_op.h"
#include "analysis/table.h"
#include "base/parallel.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

constexpr int kU8 = 8, kU16 = 16, kF32 = 34;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Bands of one size built from literal values (row-major, top line first).
struct Bands {
    std::vector<CDIB> images;
    std::vector<const CDIB*> ptrs() const {
        std::vector<const CDIB*> p;
        for (const CDIB& d : images) p.push_back(&d);
        return p;
    }
};

Bands makeBands(int w, int h, int code, const std::vector<std::vector<double>>& values) {
    Bands b;
    for (const auto& v : values) b.images.push_back(test::makeImage(w, h, code, v));
    return b;
}

/// The stored class values of an 8-bit image, top line first.
std::vector<int> classValues(const CDIB& d) {
    std::vector<int> v;
    std::vector<double> row(static_cast<std::size_t>(d.width()));
    for (int y = 0; y < d.height(); ++y) {
        d.GetRow({0, y, d.width(), y + 1}, row, false);
        for (double x : row) v.push_back(static_cast<int>(x));
    }
    return v;
}

struct RunResult {
    Result result;
    CDIB image;
    std::unique_ptr<CClassifyOp> op;
};

/// A supervised run over the bands with areas (rect, class index).
RunResult supervised(const Bands& bands, ClassifyOptions o, const std::vector<TrainingArea>& areas) {
    RunResult r;
    r.op = std::make_unique<CClassifyOp>(std::move(o));
    r.op->setInputs(bands.ptrs());
    for (const TrainingArea& a : areas) r.op->addTrainingArea(a.rect, a.classIndex);
    r.result = r.op->run(r.image);
    return r;
}

ClassifyOptions withMethod(ClassifyMethod m, double p = 0.9, int classes = 2) {
    ClassifyOptions o;
    o.method = m;
    o.probability = p;
    o.classes = classes;
    return o;
}

Rect cols(int x0, int x1) { return {x0, 0, x1, 1}; }

} // namespace

// ---- chi-square --------------------------------------------------------------------------------

TEST(ChiSquare, QuantileMatchesScipyWithinTheBisectionStep) {
    // scipy.stats.chi2.ppf(p, dof) over a grid.
    const double ps[] = {0.01, 0.1, 0.5, 0.9, 0.95, 0.99, 0.9999};
    const struct {
        int dof;
        double q[7];
    } rows[] = {
        {1, {0.000157, 0.015791, 0.454936, 2.705543, 3.841459, 6.634897, 15.136705}},
        {2, {0.020101, 0.210721, 1.386294, 4.605170, 5.991465, 9.210340, 18.420681}},
        {3, {0.114832, 0.584374, 2.365974, 6.251389, 7.814728, 11.344867, 21.107513}},
        {6, {0.872090, 2.204131, 5.348121, 10.644641, 12.591587, 16.811894, 27.856341}},
        {10, {2.558212, 4.865182, 9.341818, 15.987179, 18.307038, 23.209251, 35.564014}},
        {30, {14.953457, 20.599235, 29.336032, 40.256024, 43.772972, 50.892181, 67.632630}},
    };
    for (const auto& row : rows)
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE("dof " + std::to_string(row.dof) + " p " + std::to_string(ps[i]));
            EXPECT_NEAR(chiSquareQuantile(ps[i], row.dof), row.q[i], 2e-4);
        }
}

TEST(ChiSquare, EndsAndTheGammaFunction) {
    EXPECT_EQ(chiSquareQuantile(1.0, 3), 1000);
    EXPECT_EQ(chiSquareQuantile(0.0, 3), 0);
    EXPECT_DOUBLE_EQ(upperGammaQ(1.0, 2.0), std::exp(-2.0)); // Q(1, x) = e^-x
    EXPECT_NEAR(upperGammaQ(0.5, 0.5), std::erfc(std::sqrt(0.5)), 1e-14);
    EXPECT_NEAR(upperGammaQ(5.0, 20.0), 1.694474393006737e-05, 1e-16); // the continued fraction (SciPy)
    EXPECT_EQ(upperGammaQ(2.0, 0.0), 1.0);
}

// ---- statistics --------------------------------------------------------------------------------

TEST(ClassStats, InversionCutsSmallSingularValuesAndRaisesZeroDiagonals) {
    ClassStats s;
    s.bands = 2;
    // Two perfectly correlated bands: singular values 4 and 0.
    s.covariance = {2, 2, 2, 2};
    invertCovariance(s);
    EXPECT_NEAR(s.singular[0], 4, 1e-12);
    EXPECT_EQ(s.singular[1], 0);
    for (double v : s.inverse) EXPECT_NEAR(v, 0.125, 1e-12);
    EXPECT_NEAR(s.logDet, std::log(4.0), 1e-12);
    // A class of one pixel: a zero matrix whose diagonal becomes 0.01.
    s.covariance = {0, 0, 0, 0};
    invertCovariance(s);
    EXPECT_NEAR(s.inverse[0], 100, 1e-9);
    EXPECT_NEAR(s.inverse[1], 0, 1e-12);
    EXPECT_NEAR(s.inverse[3], 100, 1e-9);
    EXPECT_NEAR(s.logDet, 2 * std::log(0.01), 1e-12);
    // The decomposed copy only: the covariance itself is kept.
    EXPECT_EQ(s.covariance[0], 0);
    // A singular value just below the cut.
    s.covariance = {0.0009, 0, 0, 5};
    invertCovariance(s);
    EXPECT_EQ(s.inverse[0], 0);
    EXPECT_NEAR(s.inverse[3], 0.2, 1e-12);
}

TEST(ClassStats, MeansCovarianceAndLimitsFromAreasSkipNulls) {
    // Band 1: 1 2 3 4 (x = 3 null by its null value 4), band 2: 2 4 6 9.
    Bands b = makeBands(4, 1, kU16, {{1, 2, 3, 4}, {2, 4, 6, 9}});
    b.images[0].setNull(4, 0);
    const std::vector<TrainingArea> areas{{cols(0, 2), 0}, {cols(2, 4), 0}, {cols(0, 1), 1}};
    const auto stats = gatherClassStats(b.ptrs(), areas, 2, true);
    ASSERT_EQ(stats.size(), 2u);
    const ClassStats& s = stats[0];
    EXPECT_EQ(s.count, 3);
    EXPECT_DOUBLE_EQ(s.mean[0], 2);
    EXPECT_DOUBLE_EQ(s.mean[1], 4);
    // Deviations (-1, -2), (0, 0), (1, 2) over 3 - 1.
    EXPECT_DOUBLE_EQ(s.covariance[0], 1);
    EXPECT_DOUBLE_EQ(s.covariance[1], 2);
    EXPECT_DOUBLE_EQ(s.covariance[2], 2);
    EXPECT_DOUBLE_EQ(s.covariance[3], 4);
    EXPECT_EQ(s.lower[1], 2);
    EXPECT_EQ(s.upper[1], 6);
    // One pixel: the divisor is max(1, 2) - 1.
    EXPECT_EQ(stats[1].count, 1);
    EXPECT_DOUBLE_EQ(stats[1].covariance[0], 0);
    // An area cut by the image edge and one outside it.
    const std::vector<TrainingArea> outside{{{3, 0, 9, 5}, 0}, {{10, 10, 12, 12}, 1}};
    const auto cut = gatherClassStats(b.ptrs(), outside, 2, false);
    EXPECT_EQ(cut[0].count, 0); // its one pixel inside is null
    EXPECT_EQ(cut[1].count, 0);
    EXPECT_TRUE(std::isnan(cut[1].mean[0]));
}

TEST(ClassStats, TransformedDivergenceAndJeffriesMatusitaByHand) {
    const auto one = [](double mean, double variance) {
        ClassStats s;
        s.bands = 1;
        s.count = 10;
        s.mean = {mean};
        s.covariance = {variance};
        invertCovariance(s);
        return s;
    };
    const ClassStats a = one(0, 1), b = one(2, 4);
    // D2 = (1 - 4)(1/4 - 1) + 2²(1 + 1/4) = 7.25.
    EXPECT_NEAR(transformedDivergence(a, b), 2000 * (1 - std::exp(-7.25 / 16)), 1e-9);
    EXPECT_NEAR(transformedDivergence(b, a), transformedDivergence(a, b), 1e-9);
    // B = 2² / (8 · 2.5) + ln(2.5 / sqrt(1 · 4)) / 2.
    const double bhatta = 0.2 + std::log(1.25) / 2;
    EXPECT_NEAR(jeffriesMatusita(a, b), 2 * (1 - std::exp(-bhatta)), 1e-12);
    EXPECT_NEAR(transformedDivergence(a, a), 0, 1e-12);
    EXPECT_NEAR(jeffriesMatusita(a, a), 0, 1e-12);
    EXPECT_NEAR(jeffriesMatusita(a, one(100, 1)), 2, 1e-12);
}

TEST(ClassStats, MeanTdOfATrainingSetTable) {
    // Areas 0 and 1 of class 0 differ, area 2 is alone in class 1, area 3 has no class.
    Bands b = makeBands(8, 1, kU16, {{0, 2, 0, 6, 10, 12, 5, 5}});
    TrainingSetTable t;
    t.setArea(0, 0, 0, 2, 1);
    t.setClass(0, 0);
    t.setArea(1, 2, 0, 2, 1);
    t.setClass(1, 0);
    t.setArea(2, 4, 0, 2, 1);
    t.setClass(2, 1);
    t.setArea(3, 6, 0, 2, 1);
    updateMeanTd(t, b.ptrs());
    ClassStats s0, s1;
    s0.bands = s1.bands = 1;
    s0.count = s1.count = 2;
    s0.mean = {1};
    s0.covariance = {2};
    s1.mean = {3};
    s1.covariance = {18};
    invertCovariance(s0);
    invertCovariance(s1);
    const double td = transformedDivergence(s0, s1);
    EXPECT_EQ(t.cellText(0, 5), std::to_string(std::llround(td)));
    EXPECT_EQ(t.cellText(1, 5), std::to_string(std::llround(td)));
    EXPECT_EQ(t.cellText(2, 5), "0");
    EXPECT_EQ(t.cellText(3, 5), "");
}

// ---- the rules ---------------------------------------------------------------------------------

TEST(Classify, CentroidTiesKeepTheLowerClassAndTheThresholdUsesQ1Squared) {
    // Class 0: 0, 2 (mean 1, variance 2); class 1: 10, 12 (mean 11, variance 2); 6 is as far
    // from both.
    const Bands b = makeBands(5, 1, kU8, {{0, 2, 10, 12, 6}});
    const std::vector<TrainingArea> areas{{cols(0, 2), 0}, {cols(2, 4), 1}};
    struct Row {
        double p;
        int at6;
    };
    // Threshold q1² x 2: p = 0.9 gives 14.6 (< 25: unclassified), p = 0.99 gives 88.
    for (const Row& row : {Row{0.9, 255}, Row{0.99, 0}}) {
        SCOPED_TRACE(row.p);
        const RunResult r = supervised(b, withMethod(ClassifyMethod::Centroid, row.p), areas);
        ASSERT_TRUE(r.result.ok()) << r.result.text();
        EXPECT_EQ(classValues(r.image), (std::vector<int>{0, 0, 1, 1, row.at6}));
    }
}

TEST(Classify, MaximumLikelihoodTiesThresholdAndClassMap) {
    const Bands b = makeBands(5, 1, kU8, {{0, 2, 10, 12, 6}});
    const std::vector<TrainingArea> areas{{cols(0, 2), 0}, {cols(2, 4), 1}};
    // Mahalanobis part at 6 is 12.5: above q(0.9, 1) = 2.7, below q(0.9999, 1) = 15.1.
    RunResult r = supervised(b, withMethod(ClassifyMethod::MaximumLikelihood, 0.9), areas);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(classValues(r.image), (std::vector<int>{0, 0, 1, 1, 255}));
    ClassifyOptions o = withMethod(ClassifyMethod::MaximumLikelihood, 0.9999);
    o.classMap = {3, 7};
    o.palette = std::vector<std::uint32_t>(8, 0);
    o.palette[7] = 0x0000FF; // red
    r = supervised(b, o, areas);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(classValues(r.image), (std::vector<int>{3, 3, 7, 7, 3}));
    EXPECT_NEAR(r.op->mlThreshold(), 15.136705, 2e-4);
    EXPECT_EQ(r.image.palette()[7] & 0xFFFFFF, 0xFF0000u); // 0xRRGGBB in the image palette
    EXPECT_EQ(r.image.stats().min, 3);
    EXPECT_EQ(r.image.stats().max, 7);
}

TEST(Classify, MaximumLikelihoodWithASingularCovarianceAndAOnePixelClass) {
    // Two identical bands make every covariance singular; class 1 is one pixel.
    const std::vector<double> v{0, 2, 4, 20, 3, 19};
    const Bands b = makeBands(6, 1, kU8, {v, v});
    const std::vector<TrainingArea> areas{{cols(0, 3), 0}, {cols(3, 4), 1}};
    const RunResult r = supervised(b, withMethod(ClassifyMethod::MaximumLikelihood, 0.9999), areas);
    ASSERT_TRUE(r.result.ok()) << r.result.text();
    const std::vector<int> got = classValues(r.image);
    EXPECT_EQ(got[3], 1);   // the one pixel is its own class
    EXPECT_EQ(got[4], 0);   // near class 0
    EXPECT_EQ(got[5], 255); // 1 from the one pixel: 100 per unit squared, far beyond the quantile
    EXPECT_EQ(r.op->classStats()[0].singular[1], 0);
}

TEST(Classify, ParallelepipedOverlapRules) {
    // Class 0: 0, 10 (box [0, 10], variance 50); class 1: 8, 20 (box [8, 20], variance 72).
    // 10 lies on class 0's face and inside class 1: nearer class 1's mean (centroid), more
    // likely for class 0 (maximum likelihood: 4.41 against 4.50), and class 1's box is longer.
    const Bands b = makeBands(5, 1, kU8, {{0, 10, 8, 20, 10}});
    const std::vector<TrainingArea> areas{{cols(0, 2), 0}, {cols(2, 4), 1}};
    struct Row {
        OverlapRule rule;
        int at10;
    };
    for (const Row& row : {Row{OverlapRule::MaximumLikelihood, 0}, Row{OverlapRule::Centroid, 1},
                           Row{OverlapRule::LargestClass, 1}, Row{OverlapRule::Unclassified, 255}}) {
        SCOPED_TRACE(static_cast<int>(row.rule));
        ClassifyOptions o = withMethod(ClassifyMethod::ParallelepipedMinMax, 1.0);
        o.overlap = row.rule;
        const RunResult r = supervised(b, o, areas);
        ASSERT_TRUE(r.result.ok());
        EXPECT_EQ(classValues(r.image)[4], row.at10);
    }
}

TEST(Classify, ParallelepipedEqualRuleValuesKeepTheEarlierClass) {
    // Two classes with the same box: every rule value is equal.
    const Bands b = makeBands(5, 1, kU8, {{0, 10, 0, 10, 5}});
    const std::vector<TrainingArea> areas{{cols(0, 2), 0}, {cols(2, 4), 1}};
    for (OverlapRule rule : {OverlapRule::MaximumLikelihood, OverlapRule::Centroid, OverlapRule::LargestClass}) {
        ClassifyOptions o = withMethod(ClassifyMethod::ParallelepipedMinMax, 1.0);
        o.overlap = rule;
        const RunResult r = supervised(b, o, areas);
        ASSERT_TRUE(r.result.ok());
        EXPECT_EQ(classValues(r.image), (std::vector<int>{0, 0, 0, 0, 0}));
    }
}

TEST(Classify, ParallelepipedUnclassifiedRules) {
    // 30 lies outside both boxes, nearer class 1 by either rule; min/max limits store p = 1,
    // whose quantile (1000) lets every pixel through the thresholds.
    const Bands b = makeBands(5, 1, kU8, {{0, 10, 8, 20, 30}});
    const std::vector<TrainingArea> areas{{cols(0, 2), 0}, {cols(2, 4), 1}};
    struct Row {
        UnclassifiedRule rule;
        int at30;
    };
    for (const Row& row : {Row{UnclassifiedRule::Leave, 255}, Row{UnclassifiedRule::MaximumLikelihood, 1},
                           Row{UnclassifiedRule::Centroid, 1}}) {
        SCOPED_TRACE(static_cast<int>(row.rule));
        ClassifyOptions o = withMethod(ClassifyMethod::ParallelepipedMinMax, 1.0);
        o.unclassified = row.rule;
        const RunResult r = supervised(b, o, areas);
        ASSERT_TRUE(r.result.ok());
        EXPECT_EQ(classValues(r.image)[4], row.at30);
    }
    // With mean-and-probability limits at 50 %, the unclassified rules use their thresholds:
    // maximum likelihood q(0.5, 1) = 0.45 refuses 30, the centroid's q1² x variance too.
    for (UnclassifiedRule rule : {UnclassifiedRule::MaximumLikelihood, UnclassifiedRule::Centroid}) {
        ClassifyOptions o = withMethod(ClassifyMethod::ParallelepipedMeanProb, 0.5);
        o.unclassified = rule;
        const RunResult r = supervised(b, o, areas);
        ASSERT_TRUE(r.result.ok());
        EXPECT_EQ(classValues(r.image)[4], 255);
    }
}

TEST(Classify, MeanAndProbabilityLimitsTruncateForIntegerBandsOnly) {
    // Class 0: 0, 10 (mean 5, sd 7.07); e = q1(0.5) x 7.07 = 3.217.
    const std::vector<double> v{0, 10, 8, 20};
    const std::vector<TrainingArea> areas{{cols(0, 2), 0}, {cols(2, 4), 1}};
    const double e = chiSquareQuantile(0.5, 1) * std::sqrt(50.0);
    const RunResult ints =
        supervised(makeBands(4, 1, kU8, {v}), withMethod(ClassifyMethod::ParallelepipedMeanProb, 0.5), areas);
    ASSERT_TRUE(ints.result.ok());
    EXPECT_EQ(ints.op->lowerLimits()[0], 1);
    EXPECT_EQ(ints.op->upperLimits()[0], 8);
    const RunResult floats =
        supervised(makeBands(4, 1, kF32, {v}), withMethod(ClassifyMethod::ParallelepipedMeanProb, 0.5), areas);
    ASSERT_TRUE(floats.result.ok());
    EXPECT_DOUBLE_EQ(floats.op->lowerLimits()[0], 5 - e);
    EXPECT_DOUBLE_EQ(floats.op->upperLimits()[0], 5 + e);
    // Min/max limits are the training extremes.
    const RunResult minmax =
        supervised(makeBands(4, 1, kU8, {v}), withMethod(ClassifyMethod::ParallelepipedMinMax, 1.0), areas);
    EXPECT_EQ(minmax.op->upperLimits()[0], 10);
    EXPECT_EQ(minmax.op->lowerLimits()[1], 8);
    EXPECT_EQ(minmax.op->upperLimits()[1], 20);
}

TEST(Classify, NullsAreUnclassifiedAndLeftOutOfTrainingStatistics) {
    // Band 2's 99 is its null value: that pixel is in class 0's area but not in its mean.
    Bands b = makeBands(6, 1, kU16, {{0, 2, 50, 10, 12, 1}, {0, 2, 99, 10, 12, 1}});
    b.images[1].setNull(99, 0);
    const std::vector<TrainingArea> areas{{cols(0, 3), 0}, {cols(3, 5), 1}};
    const RunResult r = supervised(b, withMethod(ClassifyMethod::Centroid, 0.0), areas);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(classValues(r.image), (std::vector<int>{0, 0, 255, 1, 1, 0}));
    EXPECT_DOUBLE_EQ(r.op->means()[0], 1);
    EXPECT_EQ(r.op->counts()[0], 2);
    // A class whose only pixels are null cannot be trained.
    const RunResult none = supervised(b, withMethod(ClassifyMethod::Centroid), {{cols(2, 3), 0}, {cols(3, 5), 1}});
    EXPECT_FALSE(none.result.ok());
    EXPECT_TRUE(none.image.empty());
}

TEST(Classify, AssessTrainingDataOnlyCountsAreasIntoTheMatrix) {
    // Class 0 trains on 0, 2 and 11 (7 is null), class 1 on 10 and 12; 11 is found as class 1.
    Bands b = makeBands(6, 1, kU8, {{0, 2, 10, 12, 11, 7}});
    b.images[0].setNull(7, 0);
    CClassifyOp op(withMethod(ClassifyMethod::Centroid, 0.0));
    op.setInputs(b.ptrs());
    op.addTrainingArea(cols(0, 2), 0);
    op.addTrainingArea(cols(2, 4), 1);
    op.addTrainingArea(cols(4, 6), 0);
    std::vector<double> m;
    ASSERT_TRUE(op.assess(m).ok());
    ASSERT_EQ(m.size(), 25u);
    const auto at = [&](int r, int c) { return m[static_cast<std::size_t>(r * 5 + c)]; };
    EXPECT_EQ(at(0, 0), 2);
    EXPECT_EQ(at(1, 0), 1);
    EXPECT_EQ(at(2, 0), 0); // row k: unclassified; the null pixel is not counted
    EXPECT_EQ(at(1, 1), 2);
    EXPECT_EQ(at(0, 1), 0);
    // With a threshold that refuses 10 and 12 (class 1's variance is 2: q1(0.5)² x 2 = 0.41),
    // they count as unclassified.
    CClassifyOp strict(withMethod(ClassifyMethod::Centroid, 0.5));
    strict.setInputs(b.ptrs());
    strict.addTrainingArea(cols(0, 2), 0);
    strict.addTrainingArea(cols(2, 4), 1);
    ASSERT_TRUE(strict.assess(m).ok());
    EXPECT_EQ(at(2, 1), 2);
}

// ---- unsupervised ------------------------------------------------------------------------------

namespace {

/// The rules of the unsupervised run written out slowly over plain values: band ranges from the
/// second-lowest and second-highest values, nearest centre with ties to the lower cluster, means
/// updated from the members, stop when at most (100 - threshold) % of the pixels change.
struct Reference {
    std::vector<int> classes;
    std::vector<double> means;
    int passes = 0, loop = 0;
};

Reference slowKMeans(const std::vector<std::vector<double>>& bands, int k, int iterations, int threshold) {
    const std::size_t n = bands.size(), px = bands[0].size();
    Reference r;
    r.means.assign(static_cast<std::size_t>(k) * n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        ValueStats s;
        for (double v : bands[j]) s.add(v);
        for (int c = 0; c < k; ++c)
            r.means[static_cast<std::size_t>(c) * n + j] = s.secondLow + c * (s.secondHigh - s.secondLow) / (k - 1);
    }
    std::vector<int> prev(px, -1);
    for (int pass = 0; pass < iterations; ++pass) {
        std::vector<double> sums(r.means.size(), 0), counts(static_cast<std::size_t>(k), 0);
        long long changed = 0;
        r.classes.assign(px, 0);
        for (std::size_t i = 0; i < px; ++i) {
            double best = std::numeric_limits<double>::max();
            int win = k - 1;
            for (int c = 0; c < k; ++c) {
                double d = 0;
                for (std::size_t j = 0; j < n; ++j) {
                    const double t = r.means[static_cast<std::size_t>(c) * n + j] - bands[j][i];
                    d += t * t;
                }
                if (d < best) {
                    best = d;
                    win = c;
                }
            }
            r.classes[i] = win;
            if (pass > 0 && prev[i] != win) ++changed;
            counts[static_cast<std::size_t>(win)] += 1;
            for (std::size_t j = 0; j < n; ++j) sums[static_cast<std::size_t>(win) * n + j] += bands[j][i];
        }
        prev = r.classes;
        r.passes = pass + 1;
        r.loop = pass;
        if (pass > 0 && changed <= static_cast<long long>(px) * (100 - threshold) / 100) break;
        if (pass == iterations - 1) {
            r.loop = iterations;
            break;
        }
        for (int c = 0; c < k; ++c)
            if (counts[static_cast<std::size_t>(c)] > 0)
                for (std::size_t j = 0; j < n; ++j)
                    r.means[static_cast<std::size_t>(c) * n + j] =
                        sums[static_cast<std::size_t>(c) * n + j] / counts[static_cast<std::size_t>(c)];
    }
    return r;
}

RunResult unsupervised(const Bands& bands, int k, int iterations, int threshold, Progress* progress = nullptr) {
    ClassifyOptions o;
    o.unsupervised = true;
    o.classes = k;
    o.maxPasses = iterations;
    o.threshold = threshold;
    o.palette = greyRamp(k);
    RunResult r;
    r.op = std::make_unique<CClassifyOp>(o);
    r.op->setInputs(bands.ptrs());
    r.op->setProgress(progress);
    r.result = r.op->run(r.image);
    return r;
}

std::vector<std::vector<double>> randomBands(int n, int px, unsigned seed, double scale) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(0, 4000);
    std::vector<std::vector<double>> v(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(px)));
    for (auto& band : v)
        for (double& x : band) x = dist(rng) * scale;
    return v;
}

class CountingProgress final : public Progress {
public:
    int cancelAt = -1; // the report that answers cancel
    int reports = 0;
    std::vector<std::string> texts;
    bool report(long long, long long) override { return ++reports != cancelAt; }
    void setText(const std::string& t) override { texts.push_back(t); }
};

} // namespace

TEST(ClassifyUnsupervised, MatchesASlowReferenceOfTheRules) {
    const int w = 70, h = 45;
    const auto values = randomBands(3, w * h, 7, 1.0);
    const Bands b = makeBands(w, h, kU16, values);
    for (int threshold : {95, 100}) {
        SCOPED_TRACE(threshold);
        const Reference ref = slowKMeans(values, 6, 12, threshold);
        CountingProgress progress;
        const RunResult r = unsupervised(b, 6, 12, threshold, &progress);
        ASSERT_TRUE(r.result.ok());
        EXPECT_EQ(classValues(r.image), ref.classes);
        EXPECT_EQ(r.op->means(), ref.means);
        EXPECT_EQ(r.op->passes(), ref.passes);
        EXPECT_EQ(r.op->lastLoop(), ref.loop);
        ASSERT_EQ(static_cast<int>(progress.texts.size()), ref.passes);
        EXPECT_EQ(progress.texts[0], "iteration 1");
        EXPECT_EQ(progress.texts.back(), "iteration " + std::to_string(ref.passes));
    }
}

TEST(ClassifyUnsupervised, ThresholdsDecideWhenToStop) {
    const int w = 40, h = 30;
    const auto values = randomBands(2, w * h, 3, 1.0);
    const Bands b = makeBands(w, h, kU16, values);
    // Threshold 1: the second pass ends the run unless more than 99 % change.
    RunResult r = unsupervised(b, 5, 16, 1);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(r.op->passes(), 2);
    EXPECT_EQ(r.op->lastLoop(), 1);
    // Threshold 100: only a pass without changes ends it.
    r = unsupervised(b, 5, 64, 100);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(r.op->changed(), 0);
    EXPECT_EQ(r.op->convergencePercent(), 100);
    char expected[96];
    std::snprintf(expected, sizeof expected, "Classification terminated on loop %d with 100.00%% convergence",
                  r.op->passes() - 1);
    EXPECT_EQ(r.op->convergenceMessage(), expected);
    // The limit reached: the loop shown is the number of iterations.
    r = unsupervised(b, 5, 2, 100);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(r.op->passes(), 2);
    if (r.op->changed() > 0) EXPECT_EQ(r.op->lastLoop(), 2);
}

TEST(ClassifyUnsupervised, AnEmptyClusterKeepsItsCentre) {
    // Second-lowest 1 and second-highest 99: centres 1, 50, 99; nothing lies near 50.
    const Bands b = makeBands(8, 1, kU8, {{0, 0, 0, 100, 100, 100, 1, 99}});
    const RunResult r = unsupervised(b, 3, 4, 100);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(r.op->means()[1], 50);
    EXPECT_EQ(classValues(r.image), (std::vector<int>{0, 0, 0, 2, 2, 2, 0, 2}));
    EXPECT_EQ(r.op->members()[1], 0);
    // Grey ramp palette: 0, 128, 255.
    EXPECT_EQ(r.image.palette()[1] & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(greyRamp(3), (std::vector<std::uint32_t>{0, 0x808080, 0xFFFFFF}));
}

TEST(ClassifyUnsupervised, NullsTakeNoPartInTheClusterMeans) {
    // 7 is band 1's null value: without the rule it would pull cluster 1's mean.
    std::vector<double> v{0, 1, 2, 50, 51, 52, 7, 7};
    Bands b = makeBands(8, 1, kU8, {v});
    b.images[0].setNull(7, 0);
    b.images[0].setStats({0, 52, 1, 51});
    const RunResult r = unsupervised(b, 2, 8, 100);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(classValues(r.image), (std::vector<int>{0, 0, 0, 1, 1, 1, 255, 255}));
    EXPECT_EQ(r.op->means()[0], 1);
    EXPECT_EQ(r.op->means()[1], 51);
    EXPECT_EQ(r.op->validPixels(), 6);
}

TEST(ClassifyUnsupervised, CancelLeavesNoImage) {
    const auto values = randomBands(2, 64 * 64, 5, 1.0);
    const Bands b = makeBands(64, 64, kU16, values);
    for (int at : {1, 3}) {
        CountingProgress progress;
        progress.cancelAt = at;
        const RunResult r = unsupervised(b, 4, 8, 100, &progress);
        EXPECT_TRUE(r.result.cancelled());
        EXPECT_TRUE(r.image.empty());
    }
}

TEST(ClassifyThreads, ResultsDoNotDependOnTheThreadCount) {
    const int w = 131, h = 157;
    const auto values = randomBands(4, w * h, 11, 0.37);
    const Bands b = makeBands(w, h, kF32, values);
    const std::vector<TrainingArea> areas{
        {{0, 0, 20, 20}, 0}, {{30, 40, 60, 70}, 1}, {{100, 100, 131, 157}, 2}, {{50, 0, 70, 30}, 0}};
    struct Outcome {
        std::vector<int> unsup, ml, box;
        std::vector<double> means;
    };
    const auto runAll = [&](int threads) {
        setThreadCount(threads);
        Outcome o;
        const RunResult u = unsupervised(b, 8, 6, 100);
        EXPECT_TRUE(u.result.ok());
        o.unsup = classValues(u.image);
        o.means = u.op->means();
        const RunResult ml = supervised(b, withMethod(ClassifyMethod::MaximumLikelihood, 0.95, 3), areas);
        EXPECT_TRUE(ml.result.ok());
        o.ml = classValues(ml.image);
        ClassifyOptions box = withMethod(ClassifyMethod::ParallelepipedMeanProb, 0.9, 3);
        box.unclassified = UnclassifiedRule::Centroid;
        const RunResult p = supervised(b, box, areas);
        EXPECT_TRUE(p.result.ok());
        o.box = classValues(p.image);
        setThreadCount(0);
        return o;
    };
    const Outcome one = runAll(1), many = runAll(3);
    EXPECT_EQ(one.unsup, many.unsup);
    EXPECT_EQ(one.means, many.means);
    EXPECT_EQ(one.ml, many.ml);
    EXPECT_EQ(one.box, many.box);
}

TEST(ClassifyThreads, RowKernelsAgreeWithTheOnePixelRules) {
    const int w = 37, h = 29;
    const auto values = randomBands(3, w * h, 21, 1.0);
    const Bands b = makeBands(w, h, kU16, values);
    const std::vector<TrainingArea> areas{{{0, 0, 10, 10}, 0}, {{20, 10, 37, 29}, 1}};
    for (ClassifyMethod m : {ClassifyMethod::Centroid, ClassifyMethod::MaximumLikelihood}) {
        const RunResult r = supervised(b, withMethod(m, 0.95), areas);
        ASSERT_TRUE(r.result.ok());
        const std::vector<int> got = classValues(r.image);
        for (int i = 0; i < w * h; ++i) {
            const std::vector<double> px{values[0][i], values[1][i], values[2][i]};
            ASSERT_EQ(got[static_cast<std::size_t>(i)], r.op->classifyPixel(px)) << i;
        }
    }
}
