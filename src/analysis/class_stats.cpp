/*
 * Computes per-class statistics from training areas over a stack of band images and derives class
 * separability from them. gatherClassStats makes two passes over the areas: the first gathers
 * means and ranges and the second gathers covariances. invertCovariance then adds the
 * pseudo-inverse and log determinant that transformedDivergence and jeffriesMatusita need.
 * updateMeanTd uses these to give each training area its mean transformed divergence to the other
 * areas of its class. upperGammaQ and chiSquareQuantile supply chi-square quantiles through the
 * regularised incomplete gamma function.
 */
#include "analysis/class_stats.h"

#include "analysis/table.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnu {

// ---- chi-square ------------------------------------------------------------------------------

namespace {

// A term or correction this small relative to the running value is treated as negligible;
// kMaxTerms bounds the iterations if that point is never reached.
constexpr double kEps = 3.0e-16;
constexpr int kMaxTerms = 500;

/// The lower regularised gamma P(a, x) by its series (x < a + 1).
double lowerGammaSeries(double a, double x) {
    // P(a, x) = e^-x x^a / Γ(a) · Σ x^n / (a (a+1) … (a+n)); each term is the previous one times x
    // / (a + n), and the prefactor is formed in logs to avoid overflow.
    double term = 1.0 / a, sum = term;
    for (int n = 1; n <= kMaxTerms; ++n) {
        term *= x / (a + n);
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * kEps) break;
    }
    return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

/// Q(a, x) by its continued fraction (x >= a + 1), evaluated with the modified Lentz method.
double upperGammaFraction(double a, double x) {
    // tiny replaces a vanishing denominator so the Lentz recurrences never divide by zero.
    constexpr double tiny = 1.0e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i <= kMaxTerms; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < kEps) break;
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

} // namespace

double upperGammaQ(double a, double x) {
    // a must be positive and x a number, or the result is NaN; Q is 1 for x <= 0. The series is
    // used below a + 1 and the continued fraction above it.
    if (!(a > 0) || x != x) return std::numeric_limits<double>::quiet_NaN();
    if (x <= 0) return 1.0;
    if (x < a + 1.0) return 1.0 - lowerGammaSeries(a, x);
    return upperGammaFraction(a, x);
}

// Finds x with chi-square CDF p for dof degrees of freedom as the x whose upper tail Q(dof/2, x/2)
// equals 1 - p; p >= 1 returns 1000, and p <= 0 or dof < 1 returns 0.
double chiSquareQuantile(double p, int dof) {
    if (p >= 1) return 1000;
    if (p <= 0 || dof < 1) return 0;
    const double a = dof / 2.0, target = 1.0 - p;
    // Halving search from 1000 with a first step of 500, so results lie between 0 and 2000; the
    // step drops below 0.0001 after 24 halvings, which ends the search within the 40 passes. For p
    // = 0.95 and dof = 1 it settles near 3.84.
    double x = 1000, step = 1000;
    for (int i = 0; i < 40; ++i) {
        const double f = upperGammaQ(a, x / 2) - target;
        if (f == 0) return x;
        step /= 2;
        // Q falls as x grows: too little tail probability means x lies lower.
        x += f < 0 ? -step : step;
        if (step < 0.0001) return x;
    }
    return 0;
}

// ---- inversion ---------------------------------------------------------------------------------

void invertCovariance(ClassStats& s) {
    // Builds a pseudo-inverse by singular value decomposition, so a singular covariance still
    // yields an inverse and a log determinant.
    const int n = s.bands;
    Eigen::MatrixXd m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m(i, j) = s.covariance[static_cast<std::size_t>(i * n + j)];
    // A zero variance, as from a band that is constant over the area, becomes 0.01 so that band
    // keeps a non-zero diagonal entry.
    for (int i = 0; i < n; ++i)
        if (m(i, i) == 0) m(i, i) = 0.01;
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::VectorXd w = svd.singularValues();
    Eigen::VectorXd inv(n);
    s.logDet = 0;
    s.singular.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        // Singular values below kSingularCut are discarded: no reciprocal is taken and nothing is
        // added to logDet, so logDet is the log of the product of the kept values.
        if (!(w(i) >= kSingularCut)) w(i) = 0; // NaN (from non-finite values) counts as 0 too
        inv(i) = w(i) != 0 ? 1.0 / w(i) : 0.0;
        if (w(i) != 0) s.logDet += std::log(std::fabs(w(i)));
        s.singular[static_cast<std::size_t>(i)] = w(i);
    }
    // V · diag(1/w) · Uᵀ is the Moore–Penrose pseudo-inverse of m.
    const Eigen::MatrixXd result = svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose();
    s.inverse.resize(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) s.inverse[static_cast<std::size_t>(i * n + j)] = result(i, j);
}

// ---- gathering ---------------------------------------------------------------------------------

namespace {

/// Calls fn(values) for every pixel of the area with no null in any band; values holds one
/// value per band.
template <typename Fn> void forEachPixel(std::span<const CDIB* const> bands, const Rect& area, Fn&& fn) {
    if (bands.empty()) return;
    // Only band 0's extent clips the area; each band is read one image row at a time into its own
    // buffer.
    const Rect r = area.intersected(bands[0]->wholeRect());
    if (r.empty()) return;
    const std::size_t n = bands.size(), w = static_cast<std::size_t>(r.width());
    std::vector<std::vector<double>> rows(n, std::vector<double>(w));
    std::vector<double> values(n);
    for (int y = r.top; y < r.bottom; ++y) {
        for (std::size_t b = 0; b < n; ++b) bands[b]->GetRow({r.left, y, r.right, y + 1}, rows[b], false);
        for (std::size_t x = 0; x < w; ++x) {
            bool null = false;
            for (std::size_t b = 0; b < n; ++b) {
                values[b] = rows[b][x];
                null |= values[b] != values[b];
            }
            if (!null) fn(values);
        }
    }
}

ClassStats emptyStats(int n) {
    ClassStats s;
    s.bands = n;
    const auto nn = static_cast<std::size_t>(n);
    s.mean.assign(nn, 0.0);
    s.covariance.assign(nn * nn, 0.0);
    // lower starts at the largest double and upper at its negative, so the first pixel replaces
    // both.
    s.lower.assign(nn, std::numeric_limits<double>::max());
    s.upper.assign(nn, -std::numeric_limits<double>::max());
    return s;
}

/// Divides the lower triangle's sums by max(count, 2) - 1 and mirrors them.
void finishCovariance(ClassStats& s) {
    const int n = s.bands;
    // With 0 or 1 pixels the divisor is 1; with 10 pixels it is 9, giving the sample covariance.
    const double divisor = std::max(s.count, 2.0) - 1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double& v = s.covariance[static_cast<std::size_t>(i * n + j)];
            v /= divisor;
            s.covariance[static_cast<std::size_t>(j * n + i)] = v;
        }
}

} // namespace

std::vector<ClassStats> gatherClassStats(std::span<const CDIB* const> bands, std::span<const TrainingArea> areas, int k,
                                         bool invert) {
    const int n = static_cast<int>(bands.size());
    // There is one entry per class index 0..k-1; areas with other indices are skipped.
    std::vector<ClassStats> stats(static_cast<std::size_t>(std::max(k, 0)), emptyStats(n));
    const auto inside = [k](int c) { return c >= 0 && c < k; };
    for (const TrainingArea& a : areas) {
        if (!inside(a.classIndex)) continue;
        ClassStats& s = stats[static_cast<std::size_t>(a.classIndex)];
        forEachPixel(bands, a.rect, [&](const std::vector<double>& v) {
            s.count += 1;
            for (int b = 0; b < n; ++b) {
                const auto i = static_cast<std::size_t>(b);
                s.mean[i] += v[i];
                s.lower[i] = std::min(s.lower[i], v[i]);
                s.upper[i] = std::max(s.upper[i], v[i]);
            }
        });
    }
    // The means are fixed before the second pass, and a class with no pixels gets NaN means.
    for (ClassStats& s : stats)
        for (double& m : s.mean) m = s.count > 0 ? m / s.count : std::numeric_limits<double>::quiet_NaN();
    std::vector<double> d(static_cast<std::size_t>(n));
    // The second pass sums products of deviations from the mean instead of raw squares, which
    // avoids losing precision when two large sums are subtracted; only the lower triangle is
    // accumulated, and finishCovariance mirrors it.
    for (const TrainingArea& a : areas) {
        if (!inside(a.classIndex)) continue;
        ClassStats& s = stats[static_cast<std::size_t>(a.classIndex)];
        forEachPixel(bands, a.rect, [&](const std::vector<double>& v) {
            for (int i = 0; i < n; ++i) d[static_cast<std::size_t>(i)] = v[i] - s.mean[static_cast<std::size_t>(i)];
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j)
                    s.covariance[static_cast<std::size_t>(i * n + j)] +=
                        d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(j)];
        });
    }
    for (ClassStats& s : stats) {
        finishCovariance(s);
        // Classes without pixels keep an empty inverse.
        if (invert && s.hasPixels()) invertCovariance(s);
    }
    return stats;
}

// ---- separability ------------------------------------------------------------------------------

namespace {

Eigen::MatrixXd matrixOf(const std::vector<double>& v, int n) {
    Eigen::MatrixXd m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m(i, j) = v[static_cast<std::size_t>(i * n + j)];
    return m;
}

Eigen::VectorXd vectorOf(const std::vector<double>& v) {
    Eigen::VectorXd r(static_cast<Eigen::Index>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) r(static_cast<Eigen::Index>(i)) = v[i];
    return r;
}

} // namespace

// Divergence of two Gaussian classes. d2 omits the factor 1/2 from both terms, so d2/16 equals D/8
// and the result is 2000 (1 - e^(-D/8)). A missing or mis-sized inverse gives NaN, and a negative
// or NaN d2 counts as 0.
double transformedDivergence(const ClassStats& a, const ClassStats& b) {
    const int n = a.bands;
    if (n != b.bands || a.inverse.size() != static_cast<std::size_t>(n * n) ||
        b.inverse.size() != static_cast<std::size_t>(n * n))
        return std::numeric_limits<double>::quiet_NaN();
    const Eigen::MatrixXd ca = matrixOf(a.covariance, n), cb = matrixOf(b.covariance, n);
    const Eigen::MatrixXd ia = matrixOf(a.inverse, n), ib = matrixOf(b.inverse, n);
    const Eigen::VectorXd dm = vectorOf(a.mean) - vectorOf(b.mean);
    double d2 = ((ca - cb) * (ib - ia)).trace() + dm.dot((ia + ib) * dm);
    if (!(d2 > 0)) d2 = 0;
    // Example: d2 = 16 gives 2000 (1 - e^-1) ≈ 1264, and identical classes give 0.
    return 2000.0 * (1.0 - std::exp(-d2 / 16.0));
}

// Bhattacharyya distance B from the mean covariance Σ = (Σa + Σb)/2 is B = ⅛ Δμᵀ Σ⁻¹ Δμ + ½ (ln|Σ|
// - (ln|Σa| + ln|Σb|)/2), with log determinants from invertCovariance; JM = 2 (1 - e^-B), so B =
// ln 2 gives 1.
double jeffriesMatusita(const ClassStats& a, const ClassStats& b) {
    const int n = a.bands;
    if (n != b.bands || !a.hasPixels() || !b.hasPixels()) return std::numeric_limits<double>::quiet_NaN();
    ClassStats mid;
    mid.bands = n;
    mid.covariance.resize(static_cast<std::size_t>(n * n));
    for (std::size_t i = 0; i < mid.covariance.size(); ++i) mid.covariance[i] = (a.covariance[i] + b.covariance[i]) / 2;
    invertCovariance(mid);
    // The copies let missing inverses be computed without changing the arguments.
    ClassStats sa = a, sb = b;
    if (sa.inverse.empty()) invertCovariance(sa);
    if (sb.inverse.empty()) invertCovariance(sb);
    const Eigen::VectorXd dm = vectorOf(a.mean) - vectorOf(b.mean);
    const double bhatta = dm.dot(matrixOf(mid.inverse, n) * dm) / 8 + (mid.logDet - (sa.logDet + sb.logDet) / 2) / 2;
    return 2.0 * (1.0 - std::exp(-std::max(bhatta, 0.0)));
}

// ---- training-set tables -----------------------------------------------------------------------

Rect trainingAreaRect(const TrainingSetTable& t, int row, const CornerToPixel& toPixel) {
    double x = t.cornerX(row), y = t.cornerY(row);
    // Corner coordinates are mapped to pixels when a converter is given, and used as they are
    // otherwise.
    if (toPixel) std::tie(x, y) = toPixel(x, y);
    // Rounding and clamping to ±1e9 keeps the int conversion in range, and adding the size in long
    // long capped at 2e9 keeps right and bottom in int. Example: corner (10.4, 3.6) with width 0
    // and height 2 gives {10, 4, 11, 6}.
    const auto clampInt = [](double v) { return static_cast<int>(std::clamp(std::round(v), -1.0e9, 1.0e9)); };
    const int left = clampInt(x), top = clampInt(y);
    const int w = std::max(t.width(row), 1), h = std::max(t.height(row), 1);
    return {left, top, static_cast<int>(std::min<long long>(static_cast<long long>(left) + w, 2000000000)),
            static_cast<int>(std::min<long long>(static_cast<long long>(top) + h, 2000000000))};
}

// Each complete row with a class index gets statistics of its own area alone, gathered as class 0
// of a one-class set with inverses; other rows, and areas with no valid pixel, get no mean.
void updateMeanTd(TrainingSetTable& table, std::span<const CDIB* const> bands, const CornerToPixel& toPixel) {
    const int rows = TrainingSetTable::kCapacity;
    std::vector<std::optional<ClassStats>> stats(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        // All kComplete bits must be set, not just some of them.
        if ((table.flags(r) & TrainingSetTable::kComplete) != TrainingSetTable::kComplete || table.classIndex(r) < 0)
            continue;
        const TrainingArea area{trainingAreaRect(table, r, toPixel), 0};
        std::vector<ClassStats> s = gatherClassStats(bands, {&area, 1}, 1, true);
        if (s[0].hasPixels()) stats[static_cast<std::size_t>(r)] = std::move(s[0]);
    }
    for (int r = 0; r < rows; ++r) {
        const auto& sr = stats[static_cast<std::size_t>(r)];
        if (!sr) {
            table.setMeanTd(r, std::nullopt);
            continue;
        }
        double sum = 0;
        int number = 1; // the area itself
        for (int o = 0; o < rows; ++o) {
            const auto& so = stats[static_cast<std::size_t>(o)];
            if (o == r || !so || table.classIndex(o) != table.classIndex(r)) continue;
            sum += transformedDivergence(*sr, *so);
            ++number;
        }
        // number counts the area plus its same-class partners, so the divisor is the partner
        // count: partners at 100 and 300 give 400 / 2 = 200, and an area with no partner gets 0.
        table.setMeanTd(r, sum / std::max(number - 1, 1));
    }
}

} // namespace tarnu
