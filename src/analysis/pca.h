#pragma once
/// Principal component analysis of a set of images (`CPCAOp`, command 40026): the covariance
/// (or correlation) matrix of the bands in two passes over the region, its eigenvectors by cyclic
/// Jacobi rotations sorted by decreasing eigenvalue, the matrix reports as matrix tables, and one
/// image per component, each a linear combination of the bands with the component's weights.
#include "analysis/multi_image_op.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnu {

class CTableDoc;

/// What cyclic Jacobi rotations found: eigenvalues (in the order of the diagonal, unsorted) and
/// eigenvectors (row-major n x n, column j belongs to eigenvalue j), with the sweeps made and
/// the rotations of each sweep.
struct JacobiResult {
    std::vector<double> values;
    std::vector<double> vectors;
    int sweeps = 0;
    std::vector<int> rotationsPerSweep;
    /// The off-diagonal elements reached 0 within 50 sweeps.
    bool converged = false;
};

/// Eigenvalues and eigenvectors of the symmetric n x n matrix a (row-major; its lower triangle
/// is what counts) by cyclic Jacobi rotations. At most 50 sweeps; a sweep starts by summing the
/// magnitudes S of the elements above the diagonal and the work ends when S is 0. During the
/// first four sweeps an element is rotated only when its magnitude exceeds 0.2 x S / n²; from
/// the sixth sweep on an element whose hundredfold magnitude leaves both diagonal elements
/// unchanged when added is set to 0 without a rotation. A rotation takes
/// t = sign(θ) / (|θ| + sqrt(θ² + 1)) with θ = (a_qq - a_pp) / (2 a_pq), or t = a_pq / (a_qq - a_pp)
/// when 100 |a_pq| is negligible against |a_qq - a_pp|. The changes of the diagonal are gathered
/// during a sweep and added to the eigenvalues at its end. The upper triangle of a is the work
/// space and is rebuilt from the lower triangle afterwards, so a comes back symmetric.
JacobiResult JacobiEigen(std::vector<double>& a, int n);

/// Sorts eigenvalues into decreasing order by selection, swapping the columns of the vectors
/// (row-major n x n) with them: for each position the largest remaining value is found with a
/// greater-or-equal comparison, so among equal values the last one is taken.
void SortEigen(std::vector<double>& values, std::vector<double>& vectors, int n);

/// The correlation matrix of a covariance matrix: c_ij / sqrt(c_ii c_jj) off the diagonal and
/// 1 on it. A band that does not vary (c_ii = 0) correlates with nothing: its row and column are
/// 0 off the diagonal.
std::vector<double> CorrelationOf(const std::vector<double>& covariance, int n);

/// What the PCA dialog (or the command line) chooses.
struct PCAOptions {
    /// Component images to make: 0 .. n (0: only the matrices).
    int components = 0;
    bool correlation = false;
    bool reports = true;
    /// Component k is named "<base> pc<k>" ("pc<k>" without a base name).
    std::string baseName;
    /// Pixel format code of the component images; 0 takes input 1's.
    int outputFormat = 0;
};

/// The analysis: matrix (n x n, covariance or correlation as chosen), eigenvalues in decreasing
/// order, eigenvectors (row-major, column j = component j, multiplied by sqrt(eigenvalue j) for
/// a correlation analysis), each component's share of the total variance in percent, and the
/// number of pixels counted.
struct PCAResult {
    int bands = 0;
    bool correlation = false;
    std::vector<double> means;
    std::vector<double> matrix;
    std::vector<double> eigenvalues;
    std::vector<double> eigenvectors;
    std::vector<double> explainedPercent;
    long long pixels = 0;
    int sweeps = 0;
};

class CPCAOp final : public CMultiImageOp {
public:
    CPCAOp();

    /// Takes the choices; the loop count becomes components + 1.
    void setOptions(const PCAOptions& options);
    const PCAOptions& options() const { return m_options; }

    /// One run step: the first computes the analysis (output is left alone), each later one
    /// makes the next component image into output. The region of the settings is the area
    /// analysed and combined; outside it a component holds input 1's values. Pixels where any
    /// band is null (by its image's rule) or not a number are left out of the analysis, and
    /// their component pixels are null. Fails on cancel (no analysis, or no image for that
    /// component and none after it) and when every step is done.
    Result run(CDIB& output) override;

    /// The steps made so far (0 before the analysis).
    int stepsDone() const { return m_step; }
    /// The analysis (empty before the first step).
    const PCAResult& result() const { return m_result; }
    /// The name of component k (1-based).
    std::string componentName(int k) const;

    /// The matrix reports, when they were asked for: the covariance or correlation matrix
    /// (label column "Covariance" or "Correlation", rows and columns named by bandNames), the
    /// eigenvectors (label column "PCA", rows by bandNames, columns "pc1" ...), and the
    /// eigenvalues with their share of the total variance and the cumulative share, 4 decimals.
    std::vector<std::unique_ptr<CTableDoc>> Reports(const std::vector<std::string>& bandNames) const;

private:
    Result analyse();
    Result makeComponent(int k, CDIB& output);

    PCAOptions m_options;
    PCAResult m_result;
    int m_step = 0;
    bool m_failed = false;
};

/// Every step of a PCA over inputs in one call (the command line): the analysis, then the
/// component images in order. Stops at the first failure.
Result RunPCA(const std::vector<const CDIB*>& inputs, const PCAOptions& options, const Rect& region, Progress* progress,
              PCAResult& result, std::vector<CDIB>& components);

} // namespace tarnu
