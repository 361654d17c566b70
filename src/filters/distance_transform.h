#pragma once
/// The Euclidean distance transform: every pixel's distance to the nearest pixel of value
/// exactly 1, over the whole image, as a new 32-bit float image.
#include "analysis/multi_image_op.h"

#include <span>

namespace tarnu {

/// "No feature known": the largest float.
inline constexpr float kNoFeature = 3.4028235e38f;

/// One-dimensional squared distance transform of a line (the lower envelope of the parabolas
/// (x - q)^2 + f[q]) in single precision: d[x] = min over q of (x - q)^2 + f[q]. Positions with
/// f[q] = kNoFeature are no parabola; a line without any keeps kNoFeature everywhere. f and d
/// must not overlap: every d[x] is computed from the unchanged f. v and z are work arrays of
/// f.size() and f.size() + 1 entries. With halfInverse (entry k holding 1 / (2k) for k up to
/// f.size()) the intersections are multiplied by it instead of divided; on integer squared
/// distances both give the same result, since two parabolas' values at an integer position
/// differ by an integer or not at all.
void squaredDistanceLine(std::span<const float> f, std::span<float> d, std::span<int> v, std::span<float> z,
                         std::span<const float> halfInverse = {});

/// The operation: input 1 is read without null handling; the output is 32-bit float with the
/// distance in pixels, NaN (or the chosen output null) where no feature can be reached; the
/// largest distance becomes the maximum statistic. Progress counts the rows, then the columns.
class DistanceTransformOp final : public CMultiImageOp {
public:
    DistanceTransformOp();
    Result run(CDIB& output) override;
    /// Always 32-bit float, whatever the settings choose.
    int outputFormatCode() const override { return 34; }

protected:
    void processRow(std::span<const std::span<const double>>, std::span<double>, int) const override {}
};

} // namespace tarnu
