#pragma once
/// The statistics classification works with: the chi-square quantile, class statistics (mean,
/// covariance, its inverse by singular value decomposition, the log-determinant) gathered from
/// training areas, and the separability of two classes (transformed divergence and the
/// Jeffries-Matusita distance).
///
/// Null pixels (by their band's null value and rule, or NaN) in any band leave the whole pixel
/// out of every statistic.
#include "image/dib.h"
#include "image/geometry.h"

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tarnu {

class TrainingSetTable;

/// The upper regularised incomplete gamma function Q(a, x) = Γ(a, x) / Γ(a): a series below
/// x = a + 1, a continued fraction above.
double upperGammaQ(double a, double x);

/// The chi-square quantile q(p, ν): 1000 for p = 1, 0 for p = 0; otherwise the x in [0, 1000]
/// with Q(ν/2, x/2) = 1 - p, found by bisection from x = 1000 downward (at most 40 halvings,
/// stopping when the step is below 0.0001 or the function is exactly 0; 0 when they do not
/// converge).
double chiSquareQuantile(double p, int dof);

/// Singular values below this are taken as 0 when a covariance is inverted.
constexpr double kSingularCut = 0.001;

/// The statistics of one class or one training area over n bands.
struct ClassStats {
    int bands = 0;
    double count = 0;                 // pixels counted (none null in any band)
    std::vector<double> mean;         // n
    std::vector<double> covariance;   // n x n, row-major, divisor max(count, 2) - 1
    std::vector<double> inverse;      // n x n, see invertCovariance
    std::vector<double> singular;     // n singular values, those below kSingularCut set to 0
    double logDet = 0;                // sum of ln w over the singular values that are not 0
    std::vector<double> lower, upper; // per band the smallest and largest value counted
    bool hasPixels() const { return count > 0; }
};

/// Inverts a covariance matrix as classification does: a zero diagonal element becomes 0.01
/// (in the decomposed copy only), the matrix is decomposed U·diag(w)·Vᵀ, singular values below
/// kSingularCut become 0, the inverse is V·diag(1/w)·Uᵀ with 1/0 taken as 0, and the
/// log-determinant sums ln|w| over the singular values that are not 0 (a singular matrix has
/// the log of its pseudo-determinant, where the log of 0 would be minus infinity).
void invertCovariance(ClassStats& stats);

/// A training area in pixels with the class it belongs to (0-based index of its class).
struct TrainingArea {
    Rect rect;
    int classIndex = 0;
};

/// Class statistics of k classes from their training areas over the bands (all of one size):
/// sums and counts per class over every area (a pixel with a null in any band is skipped;
/// areas are cut to the image), the mean, the lower and upper values, then the covariance
/// around the class mean with divisor max(count, 2) - 1. Inverses are made when `invert`.
/// Areas whose class lies outside 0..k-1 are ignored.
std::vector<ClassStats> gatherClassStats(std::span<const CDIB* const> bands, std::span<const TrainingArea> areas, int k,
                                         bool invert);

/// D2 = trace[(Ca - Cb)·(Cb⁻¹ - Ca⁻¹)] + (ma - mb)ᵀ·(Ca⁻¹ + Cb⁻¹)·(ma - mb), raised to 0 when
/// negative, and TD = 2000 · (1 - exp(-D2 / 16)). Both need their inverses.
double transformedDivergence(const ClassStats& a, const ClassStats& b);

/// The Jeffries-Matusita distance 2 · (1 - exp(-B)), B the Bhattacharyya distance
/// (ma - mb)ᵀ·C⁻¹·(ma - mb) / 8 + ln(|C| / sqrt(|Ca|·|Cb|)) / 2 with C = (Ca + Cb) / 2, the
/// inverse and determinants taken as invertCovariance takes them. From 0 (the same) to 2.
double jeffriesMatusita(const ClassStats& a, const ClassStats& b);

/// Converts a training-set table's corner (in its coordinate mode) to a pixel position.
using CornerToPixel = std::function<std::pair<double, double>(double, double)>;

/// The pixel rectangle of a training-set table's row: the corner converted and rounded, the
/// size as stored.
Rect trainingAreaRect(const TrainingSetTable& table, int row, const CornerToPixel& toPixel);

/// Recomputes the "Mean TD" column of a training-set table over the bands: the statistics of
/// every enabled complete row with a class (its own mean, covariance and inverse), and for each
/// the mean transformed divergence to the other such rows of its class (0 without partners);
/// rows without statistics are blank. toPixel may be empty for pixel coordinates.
void updateMeanTd(TrainingSetTable& table, std::span<const CDIB* const> bands, const CornerToPixel& toPixel = {});

} // namespace tarnu
