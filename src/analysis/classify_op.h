#pragma once
/// `CClassifyOp`: classification of the bands of a set into one 8-bit class image whose pixel
/// values are class numbers, 255 meaning unclassified. Supervised rules (parallelepiped with
/// min/max or mean-and-probability limits, centroid, maximum likelihood) learn their classes
/// from training areas; the unsupervised rule (k-means) starts from centres spread along each
/// band's range and iterates until few enough pixels change.
///
/// A pixel that is null in any band (by its band's null value and rule, or NaN) is
/// unclassified and takes no part in training statistics, cluster means or accuracy counts.
/// The run goes over bands of rows on all cores; cluster sums are kept per band of rows and
/// merged in band order, so results never depend on the thread count.
#include "analysis/class_stats.h"
#include "analysis/multi_image_op.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnu {

/// The classification rules (their numbers are those the dialogs choose).
enum class ClassifyMethod : int {
    ParallelepipedMinMax = 0,   // box of each class's smallest and largest training values
    ParallelepipedMeanProb = 1, // box of mean ± q1 · standard deviation
    Centroid = 2,               // minimum Euclidean distance to the class means
    MaximumLikelihood = 3,      // Gaussian maximum likelihood with equal priors
};

/// What a parallelepiped does with a pixel inside the boxes of two or more classes.
enum class OverlapRule : int { MaximumLikelihood = 0, Centroid = 1, LargestClass = 2, Unclassified = 3 };
/// What a parallelepiped does with a pixel outside every box.
enum class UnclassifiedRule : int { Leave = 0, MaximumLikelihood = 1, Centroid = 2 };

/// The pixel value of unclassified (and null) pixels.
constexpr std::uint8_t kUnclassified = 255;

/// The settings of one classification run.
struct ClassifyOptions {
    /// Unsupervised: k-means of `classes` clusters over at most maxPasses passes.
    bool unsupervised = false;
    int classes = 2;
    ClassifyMethod method = ClassifyMethod::Centroid;
    /// Probability p, 0 to 1 (the dialogs show it as a percentage).
    double probability = 0.9;
    OverlapRule overlap = OverlapRule::MaximumLikelihood;
    UnclassifiedRule unclassified = UnclassifiedRule::Leave;
    /// Unsupervised: the most passes, and the threshold percentage (the run stops once at
    /// most 100 - threshold percent of the pixels change in a pass).
    int maxPasses = 16;
    int threshold = 95;
    /// Output pixel value of each class index (class numbers of the class table); empty: the
    /// class index itself.
    std::vector<int> classMap;
    /// Colours of the output's pixel values (0xBBGGRR; entries beyond the list are black).
    std::vector<std::uint32_t> palette;
};

/// Chooses the class map of a supervised run: the classes (numbers) that own at least one
/// training area, in increasing order.
std::vector<int> usedClasses(std::span<const int> areaClasses);

/// The grey ramp of k clusters: level_c = round(255 · c / (k - 1)), colour level x 0x010101.
std::vector<std::uint32_t> greyRamp(int k);

/// The title of a run: "unsupervised classification", "parallelepiped classification",
/// "centroid classification" or "maximum likelihood classification".
std::string classifyTitle(const ClassifyOptions& options);

class CClassifyOp final : public CMultiImageOp {
public:
    explicit CClassifyOp(ClassifyOptions options);

    /// Adds a training area (pixels; class index 0..classes-1) of a supervised run.
    void addTrainingArea(const Rect& rect, int classIndex);
    const std::vector<TrainingArea>& trainingAreas() const { return m_areas; }

    /// After setInputs: checks the inputs, then gathers the class statistics from the training
    /// areas (supervised) or places the initial centres (unsupervised). A supervised class
    /// without a single pixel that is not null fails.
    Result prepareClasses();

    /// All passes of the run: the class image with its palette and statistics; nothing on
    /// failure or cancel.
    Result run(CDIB& output) override;
    /// Assess training data only: classifies the pixels inside each training area and returns
    /// the (k + 3)-square confusion matrix, row = class index found (row k unclassified),
    /// column = the area's class index; nulls are not counted.
    Result assess(std::vector<double>& matrix);

    int outputFormatCode() const override { return 8; }

    // ---- results -------------------------------------------------------------------------------
    const ClassifyOptions& options() const { return m_options; }
    int classes() const { return m_k; }
    int bands() const { return m_n; }
    /// Class means (k x n, class-major); for an unsupervised run the centres the final image
    /// was classified with.
    const std::vector<double>& means() const { return m_means; }
    /// Pixels counted per class: training pixels (supervised), or members in the final image
    /// (unsupervised).
    const std::vector<double>& counts() const { return m_counts; }
    /// Parallelepiped box limits (k x n).
    const std::vector<double>& lowerLimits() const { return m_lower; }
    const std::vector<double>& upperLimits() const { return m_upper; }
    const std::vector<ClassStats>& classStats() const { return m_stats; }
    /// Pixels of the final image per class index (255 excluded).
    const std::vector<double>& members() const { return m_members; }
    /// Unsupervised: passes run, the pixels changed in the last pass, the valid pixels, and the
    /// loop number shown in the message (zero-based index of the last pass, or the number of
    /// iterations when the limit was reached).
    int passes() const { return m_passes; }
    long long changed() const { return m_changed; }
    long long validPixels() const { return m_valid; }
    int lastLoop() const { return m_lastLoop; }
    double convergencePercent() const;
    /// "Classification terminated on loop %d with %3.2f%% convergence".
    std::string convergenceMessage() const;
    /// The chi-square quantiles in force: q1 (1 degree of freedom at p) and the threshold of
    /// the maximum-likelihood rule (n degrees of freedom at p).
    double q1() const { return m_q1; }
    double mlThreshold() const { return m_pn; }
    /// The class index of one pixel's band values by the rules in force (255 unclassified),
    /// for tools that ask what a point would become.
    int classifyPixel(std::span<const double> values) const;

protected:
    Result beginRun(const Rect& region) override;
    void processBand(BandContext& ctx, int firstLine, int endLine) const override;

private:
    struct RowScratch;
    struct BandAccumulator {
        std::vector<double> sums;   // k x n
        std::vector<double> counts; // k
        long long changed = 0;
    };

    /// Class indices of one row of pixels (one span per band) into cls.
    void classifyRow(std::span<const std::span<const double>> in, int width, std::uint8_t* cls,
                     RowScratch& scratch) const;
    int parallelepipedPixel(const double* x) const;
    int centroidPixel(const double* x, bool threshold) const;
    int likelihoodPixel(const double* x) const;
    double centroidDistance(int c, const double* x) const;
    double likelihood(int c, const double* x) const;
    Result runPass(CDIB& output, int pass);
    void setInitialCentres();

    ClassifyOptions m_options;
    int m_n = 0, m_k = 0;
    int m_method = 2; // after preparation: 0 box, 2 centroid, 3 maximum likelihood
    double m_p = 0, m_q1 = 0, m_pn = 0;
    bool m_needInverse = false;
    std::vector<TrainingArea> m_areas;
    std::vector<ClassStats> m_stats;
    std::vector<double> m_means, m_counts, m_lower, m_upper, m_invDiag, m_thresholds, m_members;
    std::vector<double> m_quad;   // per class, the quadratic form's coefficients (lower triangle)
    std::vector<double> m_logDet; // per class
    bool m_prepared = false;

    // Per run.
    Rect m_region;
    int m_pass = 0;
    mutable std::vector<BandAccumulator> m_bandAcc;
    mutable std::vector<std::uint8_t> m_previous; // class indices of the previous pass
    int m_passes = 0, m_lastLoop = 0;
    long long m_changed = 0, m_valid = 0;
};

} // namespace tarnu
