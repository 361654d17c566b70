/*
 * Assigns each pixel of n input bands to one of k classes and writes one 8-bit class value per
 * pixel. prepareClasses turns the options and the training areas, or for unsupervised runs a set
 * of evenly spread starting centres, into flat per-class arrays. These are means, boxes,
 * thresholds and quadratic-form coefficients, and both the one-pixel rules and the vectorised row
 * kernels read them. run prepares if needed and then runs passes through the base multi-image op.
 * Its processBand classifies rows, maps class indices to output values, and accumulates counts and
 * sums per band of rows. Unsupervised runs recompute the means from those sums and repeat until
 * few enough pixels change class. run then sets the palette and the statistics, and assess
 * reclassifies the training areas into a confusion matrix.
 */
#include "analysis/classify_op.h"

#include "base/clones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarnu {

namespace {

// This is the "nothing yet" value for the best score, and the starting lower bound of an empty
// box, whose upper bound starts at its negative.
constexpr double kMaxDouble = std::numeric_limits<double>::max();

// ---- row kernels -------------------------------------------------------------------------------
// Each works over a row of pixels, one class at a time, with the pixels innermost so that the
// loops vectorise. Sums run over the bands in order, as the one-pixel rules below do, so both
// give the same bits.

/// dist[x] = sum over bands j of (mean_j - v_j[x])².
TARNU_TARGET_CLONES void squaredDistances(const double* const* v, int n, const double* mean, int w, double* dist) {
    // dist is accumulated band by band, so it must start at zero.
    for (int x = 0; x < w; ++x) dist[x] = 0;
    for (int j = 0; j < n; ++j) {
        const double m = mean[j];
        const double* row = v[j];
        for (int x = 0; x < w; ++x) {
            const double t = m - row[x];
            dist[x] += t * t;
        }
    }
}

/// Keeps the strictly smaller value and its class.
TARNU_TARGET_CLONES void keepSmaller(const double* value, double c, int w, double* best, double* bestClass) {
    for (int x = 0; x < w; ++x) {
        // The comparison is strict, so on a tie the earlier class is kept, as centroidPixel and
        // likelihoodPixel keep it. A NaN value never replaces the best.
        const bool smaller = value[x] < best[x];
        best[x] = smaller ? value[x] : best[x];
        bestClass[x] = smaller ? c : bestClass[x];
    }
}

/// d_j[x] = v_j[x] - mean_j.
TARNU_TARGET_CLONES void differences(const double* const* v, int n, const double* mean, int w, double* d) {
    for (int j = 0; j < n; ++j) {
        const double m = mean[j];
        const double* row = v[j];
        // d holds n rows of w differences, band after band. quadraticForm indexes it with the same
        // stride.
        double* out = d + static_cast<std::size_t>(j) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) out[x] = row[x] - m;
    }
}

/// g[x] = sum over i, j <= i of coef_ij · (d_i[x] · d_j[x]), plus logDet.
TARNU_TARGET_CLONES void quadraticForm(const double* d, int n, const double* coef, double logDet, int w, double* g) {
    for (int x = 0; x < w; ++x) g[x] = 0;
    const auto stride = static_cast<std::size_t>(w);
    // k walks the lower triangle row by row, j from 0 to i. This is the order in which
    // prepareClasses lays out each class's block of m_quad.
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const double* di = d + static_cast<std::size_t>(i) * stride;
        for (int j = 0; j <= i; ++j, ++k) {
            const double a = coef[k];
            const double* dj = d + static_cast<std::size_t>(j) * stride;
            for (int x = 0; x < w; ++x) g[x] += a * (di[x] * dj[x]);
        }
    }
    for (int x = 0; x < w; ++x) g[x] += logDet;
}

/// Band statistics' lowest and highest values for the initial centres: the second-lowest and
/// second-highest (the extremes are often fill values), or the extremes when the band has too
/// few distinct values to have them.
std::pair<double, double> centreRange(const CDIB& band) {
    ValueStats s = band.stats();
    if (!s.hasValues()) {
        // No statistics came with the image: gathered from its values.
        std::vector<double> row(static_cast<std::size_t>(band.width()));
        for (int y = 0; y < band.height(); ++y) {
            band.GetRow({0, y, band.width(), y + 1}, row, false);
            for (double v : row)
                if (v == v) s.add(v);
        }
        if (!s.hasValues()) return {0, 0};
    }
    // A second-lowest above the maximum, or a second-highest below the minimum, cannot be a value
    // of the band, so the extreme is used instead.
    const double lo = s.secondLow <= s.max ? s.secondLow : s.min;
    const double hi = s.secondHigh >= s.min ? s.secondHigh : s.max;
    return {lo, hi};
}

} // namespace

struct CClassifyOp::RowScratch {
    std::vector<double> best, bestClass, value, diffs, pixel;
    std::vector<const double*> bands;
    explicit RowScratch(int w, int n)
        : best(static_cast<std::size_t>(w)), bestClass(static_cast<std::size_t>(w)), value(static_cast<std::size_t>(w)),
          pixel(static_cast<std::size_t>(n)), bands(static_cast<std::size_t>(n)) {}
};

// Keeps the class indices 0..254, sorted with duplicates removed. For example, {3, 1, 3, 255, -1}
// gives {1, 3}.
std::vector<int> usedClasses(std::span<const int> areaClasses) {
    std::vector<int> used;
    for (int c : areaClasses)
        if (c >= 0 && c < 255) used.push_back(c);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    return used;
}

std::vector<std::uint32_t> greyRamp(int k) {
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(std::max(k, 0)));
    for (int c = 0; c < k; ++c) {
        // The greys are spread evenly from black to white. For k = 5 the levels are 0, 64, 128,
        // 191 and 255, and 0x010101 copies the level into all three bytes.
        const double level = k > 1 ? std::round(255.0 * c / (k - 1)) : 0.0;
        colours[static_cast<std::size_t>(c)] = static_cast<std::uint32_t>(std::clamp(level, 0.0, 255.0)) * 0x010101u;
    }
    return colours;
}

std::string classifyTitle(const ClassifyOptions& o) {
    if (o.unsupervised) return "unsupervised classification";
    switch (o.method) {
    case ClassifyMethod::ParallelepipedMinMax:
    case ClassifyMethod::ParallelepipedMeanProb: return "parallelepiped classification";
    case ClassifyMethod::Centroid: return "centroid classification";
    case ClassifyMethod::MaximumLikelihood: return "maximum likelihood classification";
    }
    return "classification";
}

CClassifyOp::CClassifyOp(ClassifyOptions options) : m_options(std::move(options)) {
    // Clamping to 255 keeps every class index, 0..254, below the unclassified value written into
    // the same byte.
    m_k = std::clamp(m_options.classes, 1, 255);
    m_requiredInputs = 1;
    m_carriesNull = false; // 255 is a class value (unclassified), not a null
    // Null inputs read as NaN whatever the caller's null handling: a null in any band leaves
    // the pixel unclassified.
    m_inputNulls = InputNulls::Replace;
    m_nullSubstitute = std::numeric_limits<double>::quiet_NaN();
    setTitle(classifyTitle(m_options));
}

void CClassifyOp::addTrainingArea(const Rect& rect, int classIndex) {
    m_areas.push_back({rect, classIndex});
    // Adding an area makes the next run or assess recompute the class statistics.
    m_prepared = false;
}

void CClassifyOp::setInitialCentres() {
    // Centres lie at evenly spaced points between each band's lo and hi. For lo = 10, hi = 50 and
    // k = 5, they are 10, 20, 30, 40 and 50. With k = 1 the divisor is 1, so the only centre sits
    // at lo.
    m_means.assign(static_cast<std::size_t>(m_k * m_n), 0.0);
    for (int j = 0; j < m_n; ++j) {
        const auto [lo, hi] = centreRange(*m_inputs[static_cast<std::size_t>(j)]);
        for (int c = 0; c < m_k; ++c)
            m_means[static_cast<std::size_t>(c * m_n + j)] = lo + c * (hi - lo) / std::max(m_k - 1, 1);
    }
    m_counts.assign(static_cast<std::size_t>(m_k), 0.0);
}

Result CClassifyOp::prepareClasses() {
    m_prepared = false;
    if (Result r = checkInputs(); !r) return r;
    m_n = static_cast<int>(m_inputs.size());
    const ClassifyOptions& o = m_options;
    if (o.unsupervised) {
        if (m_k < 2) return Result::fail(Msg::BadArgument, "Unsupervised classification needs 2 or more clusters.");
        // Unsupervised classification uses the centroid rule (method 2) with p = 0. Since p = 0,
        // centroidPixel never applies a threshold, and no inverse or quantile is needed.
        m_method = 2;
        m_p = 0;
        m_q1 = m_pn = 0;
        m_needInverse = false;
        setInitialCentres();
        m_prepared = true;
        return Result::success();
    }
    if (m_areas.empty()) return Result::fail(Msg::BadArgument, "There are no training areas.");
    if (!o.classMap.empty() && static_cast<int>(o.classMap.size()) != m_k)
        return Result::fail(Msg::BadArgument, "The class map has another number of classes.");
    const int method = static_cast<int>(o.method);
    if (method < 0 || method > 3) return Result::fail(Msg::BadArgument, "Unknown classification method.");
    m_p = std::clamp(o.probability, 0.0, 1.0);
    const bool box = method <= 1;
    // Inverses are needed whenever maximum likelihood is used, whether as the method or as a box
    // method's overlap or fallback rule.
    m_needInverse = method == 3 || (box && o.overlap == OverlapRule::MaximumLikelihood) ||
                    (box && o.unclassified == UnclassifiedRule::MaximumLikelihood);
    m_stats = gatherClassStats(m_inputs, m_areas, m_k, m_needInverse);
    const auto nn = static_cast<std::size_t>(m_n);
    m_means.assign(static_cast<std::size_t>(m_k) * nn, 0.0);
    m_counts.assign(static_cast<std::size_t>(m_k), 0.0);
    m_lower.assign(static_cast<std::size_t>(m_k) * nn, kMaxDouble);
    m_upper.assign(static_cast<std::size_t>(m_k) * nn, -kMaxDouble);
    for (int c = 0; c < m_k; ++c) {
        const ClassStats& s = m_stats[static_cast<std::size_t>(c)];
        // A class with no usable pixels stops preparation. The message shows the mapped class
        // value that the user sees.
        if (!s.hasPixels()) {
            char text[96];
            std::snprintf(text, sizeof text, "Class %d has no training pixel that is not null.",
                          o.classMap.empty() ? c : o.classMap[static_cast<std::size_t>(c)]);
            return Result::fail(Msg::BadArgument, text);
        }
        m_counts[static_cast<std::size_t>(c)] = s.count;
        for (std::size_t j = 0; j < nn; ++j) {
            m_means[static_cast<std::size_t>(c) * nn + j] = s.mean[j];
            // Min-max boxes come straight from the training values. Method 1 builds its boxes
            // below instead.
            if (method == 0) {
                m_lower[static_cast<std::size_t>(c) * nn + j] = s.lower[j];
                m_upper[static_cast<std::size_t>(c) * nn + j] = s.upper[j];
            }
        }
    }
    // q1 sizes method 1's boxes and the centroid thresholds. It is 0 for p = 0 and 1000 for p = 1.
    m_q1 = chiSquareQuantile(m_p, 1);
    m_method = method;
    // Method 1 becomes method 0 with boxes of mean ± q1·σ per band. For integer bands the bounds
    // are truncated, so with mean 10 and e = 2.5 the box is 7..12.
    if (method == 1) {
        for (int c = 0; c < m_k; ++c)
            for (int j = 0; j < m_n; ++j) {
                const ClassStats& s = m_stats[static_cast<std::size_t>(c)];
                const double e = m_q1 * std::sqrt(s.covariance[static_cast<std::size_t>(j * m_n + j)]);
                const double mean = s.mean[static_cast<std::size_t>(j)];
                double lo = mean - e, hi = mean + e;
                if (!m_inputs[static_cast<std::size_t>(j)]->isFloat()) {
                    lo = std::trunc(lo);
                    hi = std::trunc(hi);
                }
                m_lower[static_cast<std::size_t>(c * m_n + j)] = lo;
                m_upper[static_cast<std::size_t>(c * m_n + j)] = hi;
            }
        m_method = 0;
    }
    m_thresholds.assign(static_cast<std::size_t>(m_k), 0.0);
    // The squared-distance limit of a class is q1² times the sum of its band variances. It is used
    // by the centroid method and by the centroid fallback of the box methods.
    if (m_method == 2 || (m_method == 0 && o.unclassified == UnclassifiedRule::Centroid))
        for (int c = 0; c < m_k; ++c) {
            double variances = 0;
            for (int j = 0; j < m_n; ++j)
                variances += m_stats[static_cast<std::size_t>(c)].covariance[static_cast<std::size_t>(j * m_n + j)];
            m_thresholds[static_cast<std::size_t>(c)] = m_q1 * m_q1 * variances;
        }
    m_pn = 0;
    // m_pn is the chi-square quantile with n degrees of freedom, compared in likelihoodPixel with
    // the Mahalanobis part of the score.
    if (m_method == 3 || (m_method == 0 && o.unclassified == UnclassifiedRule::MaximumLikelihood))
        m_pn = chiSquareQuantile(m_p, m_n);
    m_invDiag.assign(static_cast<std::size_t>(m_k), 0.0);
    // The value is the reciprocal of the squared box diagonal. The smallest value wins an overlap,
    // so the largest box takes the pixel. A box of zero extent gets infinity and loses to any box
    // with extent.
    if (m_method == 0 && o.overlap == OverlapRule::LargestClass)
        for (int c = 0; c < m_k; ++c) {
            double diagonal = 0;
            for (int j = 0; j < m_n; ++j) {
                const double e =
                    m_upper[static_cast<std::size_t>(c * m_n + j)] - m_lower[static_cast<std::size_t>(c * m_n + j)];
                diagonal += e * e;
            }
            m_invDiag[static_cast<std::size_t>(c)] = 1.0 / diagonal;
        }
    // The quadratic form of each class as the coefficients of its lower triangle: the inverse's
    // diagonal, and inv_ij + inv_ji below it.
    const std::size_t terms = nn * (nn + 1) / 2;
    m_quad.assign(static_cast<std::size_t>(m_k) * terms, 0.0);
    m_logDet.assign(static_cast<std::size_t>(m_k), 0.0);
    if (m_needInverse)
        for (int c = 0; c < m_k; ++c) {
            const ClassStats& s = m_stats[static_cast<std::size_t>(c)];
            std::size_t t = static_cast<std::size_t>(c) * terms;
            for (int i = 0; i < m_n; ++i)
                for (int j = 0; j <= i; ++j, ++t)
                    m_quad[t] = i == j ? s.inverse[static_cast<std::size_t>(i * m_n + i)]
                                       : s.inverse[static_cast<std::size_t>(i * m_n + j)] +
                                             s.inverse[static_cast<std::size_t>(j * m_n + i)];
            m_logDet[static_cast<std::size_t>(c)] = s.logDet;
        }
    m_prepared = true;
    return Result::success();
}

// ---- one pixel ---------------------------------------------------------------------------------

double CClassifyOp::centroidDistance(int c, const double* x) const {
    // Sums run over the bands in the same order as squaredDistances, so pixel and row paths agree
    // bit for bit.
    const double* m = m_means.data() + static_cast<std::size_t>(c * m_n);
    double d = 0;
    for (int j = 0; j < m_n; ++j) {
        const double t = m[j] - x[j];
        d += t * t;
    }
    return d;
}

// Returns dᵀ·C⁻¹·d + ln|C|. A lower value means a more likely class.
double CClassifyOp::likelihood(int c, const double* x) const {
    const double* m = m_means.data() + static_cast<std::size_t>(c * m_n);
    const auto nn = static_cast<std::size_t>(m_n);
    const double* coef = m_quad.data() + static_cast<std::size_t>(c) * (nn * (nn + 1) / 2);
    double g = 0;
    int k = 0;
    for (int i = 0; i < m_n; ++i) {
        const double di = x[i] - m[i];
        for (int j = 0; j <= i; ++j, ++k) g += coef[k] * (di * (x[j] - m[j]));
    }
    return g + m_logDet[static_cast<std::size_t>(c)];
}

int CClassifyOp::centroidPixel(const double* x, bool threshold) const {
    double best = kMaxDouble;
    // If no score is below kMaxDouble, the last class wins, matching the row path's initial
    // bestClass.
    int winner = m_k - 1;
    for (int c = 0; c < m_k; ++c) {
        const double d = centroidDistance(c, x);
        if (d < best) {
            best = d;
            winner = c;
        }
    }
    // A threshold of p = 0 would reject everything, so the test is skipped when p is 0.
    if (threshold && m_p != 0 && best > m_thresholds[static_cast<std::size_t>(winner)]) return kUnclassified;
    return winner;
}

int CClassifyOp::likelihoodPixel(const double* x) const {
    double best = kMaxDouble;
    int winner = m_k - 1;
    for (int c = 0; c < m_k; ++c) {
        const double g = likelihood(c, x);
        if (g < best) {
            best = g;
            winner = c;
        }
    }
    // Subtracting the log-determinant leaves the Mahalanobis distance, which is tested against the
    // n-band quantile.
    if (best - m_logDet[static_cast<std::size_t>(winner)] > m_pn) return kUnclassified;
    return winner;
}

int CClassifyOp::parallelepipedPixel(const double* x) const {
    int candidate = -1;
    double candidateValue = 0;
    bool valued = false;
    const auto ruleValue = [&](int c) {
        switch (m_options.overlap) {
        case OverlapRule::MaximumLikelihood: return likelihood(c, x);
        case OverlapRule::Centroid: return centroidDistance(c, x);
        // The default case serves OverlapRule::LargestClass through m_invDiag.
        default: return m_invDiag[static_cast<std::size_t>(c)];
        }
    };
    for (int c = 0; c < m_k; ++c) {
        const double* lo = m_lower.data() + static_cast<std::size_t>(c * m_n);
        const double* hi = m_upper.data() + static_cast<std::size_t>(c * m_n);
        bool inside = true;
        // Bounds are inclusive. A NaN fails every comparison, so it lies in no box.
        for (int j = 0; j < m_n && inside; ++j) inside = lo[j] <= x[j] && x[j] <= hi[j];
        if (!inside) continue;
        if (candidate < 0) {
            candidate = c;
            continue;
        }
        // With this rule a second containing box makes the pixel unclassified at once.
        if (m_options.overlap == OverlapRule::Unclassified) return kUnclassified;
        // The first candidate's rule value is computed only when a second box also holds the
        // pixel.
        if (!valued) {
            candidateValue = ruleValue(candidate);
            valued = true;
        }
        const double v = ruleValue(c);
        if (v < candidateValue) {
            candidate = c;
            candidateValue = v;
        }
    }
    if (candidate >= 0) return candidate;
    // A pixel outside every box falls back to the unclassified rule.
    switch (m_options.unclassified) {
    case UnclassifiedRule::MaximumLikelihood: return likelihoodPixel(x);
    case UnclassifiedRule::Centroid: return centroidPixel(x, true);
    default: return kUnclassified;
    }
}

int CClassifyOp::classifyPixel(std::span<const double> values) const {
    // Too few values, or an unprepared op, give unclassified rather than a read past the end.
    if (!m_prepared || static_cast<int>(values.size()) < m_n) return kUnclassified;
    for (int j = 0; j < m_n; ++j)
        if (values[static_cast<std::size_t>(j)] != values[static_cast<std::size_t>(j)]) return kUnclassified;
    switch (m_method) {
    case 0: return parallelepipedPixel(values.data());
    case 3: return likelihoodPixel(values.data());
    // Method 1 was turned into 0 in prepareClasses, so only methods 2 and 3 reach here.
    default: return centroidPixel(values.data(), true);
    }
}

// ---- rows --------------------------------------------------------------------------------------

void CClassifyOp::classifyRow(std::span<const std::span<const double>> in, int w, std::uint8_t* cls,
                              RowScratch& s) const {
    for (int j = 0; j < m_n; ++j) s.bands[static_cast<std::size_t>(j)] = in[static_cast<std::size_t>(j)].data();
    const double* const* v = s.bands.data();
    if (m_method == 0) {
        // Box methods go through the one-pixel rule because overlaps and fallbacks branch per
        // pixel.
        for (int x = 0; x < w; ++x) {
            for (int j = 0; j < m_n; ++j) s.pixel[static_cast<std::size_t>(j)] = v[j][x];
            cls[x] = static_cast<std::uint8_t>(parallelepipedPixel(s.pixel.data()));
        }
    } else {
        // Scoring runs class by class over the whole row. best and bestClass hold the running
        // winner per pixel.
        std::fill(s.best.begin(), s.best.end(), kMaxDouble);
        std::fill(s.bestClass.begin(), s.bestClass.end(), static_cast<double>(m_k - 1));
        const auto nn = static_cast<std::size_t>(m_n);
        // diffs is sized n × w and only for maximum likelihood, as the centroid kernel needs no
        // differences.
        if (m_method == 3) s.diffs.resize(nn * static_cast<std::size_t>(w));
        for (int c = 0; c < m_k; ++c) {
            const double* mean = m_means.data() + static_cast<std::size_t>(c) * nn;
            if (m_method == 3) {
                differences(v, m_n, mean, w, s.diffs.data());
                quadraticForm(s.diffs.data(), m_n, m_quad.data() + static_cast<std::size_t>(c) * (nn * (nn + 1) / 2),
                              m_logDet[static_cast<std::size_t>(c)], w, s.value.data());
            } else {
                squaredDistances(v, m_n, mean, w, s.value.data());
            }
            keepSmaller(s.value.data(), c, w, s.best.data(), s.bestClass.data());
        }
        for (int x = 0; x < w; ++x) {
            const int c = static_cast<int>(s.bestClass[static_cast<std::size_t>(x)]);
            const double best = s.best[static_cast<std::size_t>(x)];
            bool out = false;
            // These are the same tests as likelihoodPixel and centroidPixel, so both paths give
            // the same classes.
            if (m_method == 3) out = best - m_logDet[static_cast<std::size_t>(c)] > m_pn;
            else out = m_p != 0 && best > m_thresholds[static_cast<std::size_t>(c)];
            cls[x] = static_cast<std::uint8_t>(out ? kUnclassified : c);
        }
    }
    // A null in any band: unclassified.
    for (int j = 0; j < m_n; ++j) {
        const double* row = v[j];
        for (int x = 0; x < w; ++x)
            if (row[x] != row[x]) cls[x] = kUnclassified;
    }
}

Result CClassifyOp::beginRun(const Rect& region) {
    m_region = region;
    // One accumulator per band of rows, so each band sums into its own slot. For a height of 100
    // and 32 rows per band, there are 4 slots.
    const int bands = (region.height() + bandRows() - 1) / bandRows();
    BandAccumulator empty;
    empty.sums.assign(static_cast<std::size_t>(m_k * m_n), 0.0);
    empty.counts.assign(static_cast<std::size_t>(m_k), 0.0);
    m_bandAcc.assign(static_cast<std::size_t>(bands), empty);
    const std::size_t pixels = static_cast<std::size_t>(region.width()) * static_cast<std::size_t>(region.height());
    // m_previous is reset only on the first pass. Later passes compare against the classes of the
    // pass before.
    if (m_pass == 0) m_previous.assign(pixels, kUnclassified);
    return Result::success();
}

void CClassifyOp::processBand(BandContext& ctx, int firstLine, int endLine) const {
    const Rect& region = ctx.region();
    const int w = region.width();
    // The slot index matches the one beginRun sized for: (firstLine - top) / bandRows.
    BandAccumulator& acc = m_bandAcc[static_cast<std::size_t>((firstLine - region.top) / bandRows())];
    RowScratch scratch(w, m_n);
    std::vector<std::span<const double>> spans(static_cast<std::size_t>(m_n));
    std::vector<std::uint8_t> cls(static_cast<std::size_t>(w));
    const bool unsupervised = m_options.unsupervised;
    const std::vector<int>& map = m_options.classMap;
    for (int y = firstLine; y < endLine; ++y) {
        for (int j = 0; j < m_n; ++j) spans[static_cast<std::size_t>(j)] = ctx.line(j, y);
        classifyRow(spans, w, cls.data(), scratch);
        std::span<double> out = ctx.out();
        // m_previous holds one byte per pixel of the region, row after row.
        std::uint8_t* previous = m_previous.data() + static_cast<std::size_t>(y - region.top) * w;
        for (int x = 0; x < w; ++x) {
            const int c = cls[static_cast<std::size_t>(x)];
            if (c == kUnclassified) {
                out[static_cast<std::size_t>(x)] = kUnclassified;
            } else {
                // The output gets the mapped value, but counts and sums use the internal class
                // index that the means are stored by.
                out[static_cast<std::size_t>(x)] = map.empty() ? c : map[static_cast<std::size_t>(c)];
                acc.counts[static_cast<std::size_t>(c)] += 1;
                if (unsupervised) {
                    double* sums = acc.sums.data() + static_cast<std::size_t>(c * m_n);
                    for (int j = 0; j < m_n; ++j)
                        sums[j] += spans[static_cast<std::size_t>(j)][static_cast<std::size_t>(x)];
                }
            }
            // Every pixel whose class differs from the last pass counts as a change, unclassified
            // ones included.
            if (m_pass > 0 && previous[x] != c) ++acc.changed;
            previous[x] = static_cast<std::uint8_t>(c);
        }
        ctx.put(y);
    }
}

Result CClassifyOp::runPass(CDIB& output, int pass) {
    m_pass = pass;
    // Only unsupervised runs label their passes, numbered from 1.
    if (m_options.unsupervised && m_progress) {
        char text[32];
        std::snprintf(text, sizeof text, "iteration %d", pass + 1);
        m_progress->setText(text);
    }
    return CMultiImageOp::run(output);
}

Result CClassifyOp::run(CDIB& output) {
    if (!m_prepared)
        if (Result r = prepareClasses(); !r) return r;
    // Whole images only: every pixel is classified.
    m_settings.region = {};
    // Every pixel is written as one class byte, so the output format is fixed regardless of the
    // settings.
    m_settings.outputFormat = 8;
    // Supervised classification always takes a single pass.
    const int maxPasses = m_options.unsupervised ? std::max(m_options.maxPasses, 1) : 1;
    // threshold is the percentage of pixels that must keep their class for an unsupervised run to
    // stop.
    const long long threshold = std::clamp(m_options.threshold, 1, 100);
    m_passes = 0;
    m_lastLoop = 0;
    m_changed = 0;
    CDIB image;
    for (int pass = 0; pass < maxPasses; ++pass) {
        CDIB out;
        if (Result r = runPass(out, pass); !r) {
            // On failure the per-run state is cleared so that the next run starts afresh.
            m_bandAcc.clear();
            m_previous.clear();
            m_pass = 0;
            return r;
        }
        image.MoveFrom(out);
        std::vector<double> sums(static_cast<std::size_t>(m_k * m_n), 0.0);
        std::vector<double> counts(static_cast<std::size_t>(m_k), 0.0);
        long long changed = 0;
        // The per-band accumulators are merged into the pass totals here.
        for (const BandAccumulator& a : m_bandAcc) {
            for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += a.sums[i];
            for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += a.counts[i];
            changed += a.changed;
        }
        m_members = counts;
        m_changed = changed;
        m_passes = pass + 1;
        m_lastLoop = pass;
        if (!m_options.unsupervised) break;
        // Nulls never change and are not counted: the share of changes is that of the pixels
        // that take part.
        m_valid = 0;
        for (double c : counts) m_valid += static_cast<long long>(c);
        // This is the stop rule, in integer arithmetic. With 10000 valid pixels and a threshold of
        // 95, a pass with 500 or fewer changes ends the run. Pass 0 never stops here because it
        // records no changes.
        if (pass > 0 && changed <= m_valid * (100 - threshold) / 100) break;
        if (pass == maxPasses - 1) {
            // A run that uses up its passes reports loop maxPasses, while an early stop reports
            // the index of the stopping pass.
            m_lastLoop = maxPasses;
            break;
        }
        for (int c = 0; c < m_k; ++c) {
            const double count = counts[static_cast<std::size_t>(c)];
            if (count <= 0) continue; // an empty cluster keeps its centre
            for (int j = 0; j < m_n; ++j)
                m_means[static_cast<std::size_t>(c * m_n + j)] = sums[static_cast<std::size_t>(c * m_n + j)] / count;
        }
    }
    // m_valid for supervised runs is computed here, because the loop above breaks before counting
    // it.
    if (m_options.unsupervised) m_counts = m_members;
    else {
        m_valid = 0;
        for (double c : m_members) m_valid += static_cast<long long>(c);
    }
    m_bandAcc.clear();
    m_previous.clear();
    m_pass = 0;
    // The palette: colours of the pixel values (blue, green, red, 0 in the colour table).
    auto table = image.display().colourTable();
    for (std::size_t i = 0; i < 256 && 4 * i + 3 < table.size(); ++i) {
        const std::uint32_t c = i < m_options.palette.size() ? m_options.palette[i] : 0;
        // Palette entries hold red in the low byte and blue in bits 16-23. Entries beyond the
        // palette are black.
        table[4 * i] = static_cast<std::byte>((c >> 16) & 0xFF);
        table[4 * i + 1] = static_cast<std::byte>((c >> 8) & 0xFF);
        table[4 * i + 2] = static_cast<std::byte>(c & 0xFF);
        table[4 * i + 3] = std::byte{0};
    }
    image.MakePalette(-1);
    // The class values as the image's statistics.
    int lo = 255, hi = 0;
    for (int c = 0; c < m_k; ++c) {
        const int v = m_options.classMap.empty() ? c : m_options.classMap[static_cast<std::size_t>(c)];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    image.setStats(
        {static_cast<double>(lo), static_cast<double>(hi), static_cast<double>(lo), static_cast<double>(hi)});
    image.DeriveDisplayRange();
    output.MoveFrom(image);
    return Result::success();
}

double CClassifyOp::convergencePercent() const {
    // total is at least 1, so there is no division by zero. With 250 changes among 10000 pixels,
    // the result is 97.5%.
    const long long total = m_valid > 0 ? m_valid : 1;
    return (1.0 - static_cast<double>(m_changed) / static_cast<double>(total)) * 100.0;
}

std::string CClassifyOp::convergenceMessage() const {
    char text[96];
    std::snprintf(text, sizeof text, "Classification terminated on loop %d with %3.2f%% convergence", m_lastLoop,
                  convergencePercent());
    return text;
}

Result CClassifyOp::assess(std::vector<double>& matrix) {
    if (!m_prepared)
        if (Result r = prepareClasses(); !r) return r;
    // The matrix is (k + 3)², indexed [assigned class][training class]. Row k counts unclassified
    // pixels, and the other extra rows and columns stay 0 here.
    const std::size_t size = static_cast<std::size_t>(m_k + 3);
    std::vector<double> m(size * size, 0.0);
    RowScratch scratch(1, m_n);
    std::vector<double> rowValues;
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(m_n));
    std::vector<std::span<const double>> spans(static_cast<std::size_t>(m_n));
    const Rect whole = m_inputs[0]->wholeRect();
    long long done = 0;
    for (const TrainingArea& a : m_areas) {
        // Areas whose class lies outside 0..k-1 add nothing to the matrix.
        if (a.classIndex < 0 || a.classIndex >= m_k) continue;
        const Rect r = a.rect.intersected(whole);
        // 256 bins take any byte classifyRow writes, including unclassified.
        std::array<double, 256> bins{};
        if (!r.empty()) {
            const int w = r.width();
            RowScratch s(w, m_n);
            std::vector<std::uint8_t> cls(static_cast<std::size_t>(w));
            for (int y = r.top; y < r.bottom; ++y) {
                for (int j = 0; j < m_n; ++j) {
                    auto& row = rows[static_cast<std::size_t>(j)];
                    row.resize(static_cast<std::size_t>(w));
                    readRow(j, y, r.left, w, row.data());
                    spans[static_cast<std::size_t>(j)] = row;
                }
                classifyRow(spans, w, cls.data(), s);
                for (int x = 0; x < w; ++x) {
                    bool null = false;
                    for (int j = 0; j < m_n; ++j)
                        null |= rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(x)] !=
                                rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(x)];
                    // Pixels with a null in any band are left out, not counted as unclassified.
                    if (!null) bins[cls[static_cast<std::size_t>(x)]] += 1;
                }
            }
        }
        for (int c = 0; c < m_k; ++c)
            m[static_cast<std::size_t>(c) * size + static_cast<std::size_t>(a.classIndex)] +=
                bins[static_cast<std::size_t>(c)];
        m[static_cast<std::size_t>(m_k) * size + static_cast<std::size_t>(a.classIndex)] += bins[kUnclassified];
        // Progress is reported once per area. On cancel, the caller's matrix is left unchanged.
        if (m_progress && !m_progress->report(++done, static_cast<long long>(m_areas.size())))
            return Result::fail(Msg::Cancelled);
    }
    matrix = std::move(m);
    return Result::success();
}

} // namespace tarnu
