#pragma once
/// The automatic stretches of image data: the options and rules (linear bounds, histogram
/// equalisation, Gaussian) over histograms of any number of classes, fast histograms of image
/// rectangles, and the histogram stretch of wide data behind `CDIB::ApplyStretch`.
#include "base/result.h"
#include "image/dib.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnu {

/// The application-wide options of the automatic stretches.
struct StretchOptions {
    int minPercent = 5;        // 0..99
    int maxPercent = 95;       // minPercent..100
    int levels = 256;          // output levels, 2..256
    double gaussianMin = -3.0; // limits in standard deviations
    double gaussianMax = 3.0;

    bool operator==(const StretchOptions&) const = default;
};

/// Checks the entries of the Stretch Options dialog in its order: minimum % 0..99, maximum %
/// 0..100 (Msg::IntegerRange, detail "lo hi"), maximum % not below minimum %
/// (Msg::PercentOrder), levels 2..256 (Msg::IntegerRange), Gaussian maximum not below the
/// minimum (Msg::GaussianOrder). Non-finite Gaussian limits fail with Msg::BadArgument.
Result validateStretchOptions(const StretchOptions& o);

/// The options used by `CDIB::ApplyStretch` and the automatic view stretches; the program sets
/// them from its settings at start and after the options dialog. Thread-safe.
void setStretchOptions(const StretchOptions& o);
StretchOptions stretchOptions();

/// Class bounds (lo, hi) of the automatic linear stretch over n = counts.size() classes; each
/// is n when not reached.
struct LinearBounds {
    int lo = 0, hi = 0;
    bool operator==(const LinearBounds&) const = default;
};
LinearBounds autoLinearBounds(std::span<const std::uint32_t> counts, int minPercent, int maxPercent);

/// Histogram equalisation over `levels` (1..256) output levels: one byte per class. Classes
/// are placed by the pixels strictly below them; the last occupied class and all above it are
/// 255. When no level boundary is passed below the last occupied class, the classes under it
/// are 0 (all 255 when only one class is occupied). Empty (all counts 0) gives nothing.
std::optional<std::vector<std::uint8_t>> equalisationMap(std::span<const std::uint32_t> counts, int levels);

/// The standard normal distribution function with the rational erfc approximation used by the
/// Gaussian stretch (fractional error below 1.2e-7).
double normalCdf(double x);

/// Gaussian stretch over `levels` output levels (2 behaves as 3): one byte per class so that
/// the counts follow a normal distribution between zmin and zmax standard deviations. When
/// every pixel stays in the lowest level the map is all 0. Empty gives nothing.
std::optional<std::vector<std::uint8_t>> gaussianMap(std::span<const std::uint32_t> counts, int levels, double zmin,
                                                     double zmax);

/// Histogram of a rectangle (clipped to the image) with the given classes: display data gives
/// 256 counts of display bytes, raw data counts class floor((v - first) / width), clamped to
/// the classes. Null pixels (by the raw value where there is one) are skipped. Empty when the
/// image has no usable block or the rectangle no area.
std::vector<std::uint32_t> gatherHistogram(const CDIB& image, const Rect& rect, bool useDisplay,
                                           const HistogramClasses& classes);

/// Stretch types 2 (automatic linear), 3 (equalisation) and 4 (Gaussian) of wide data: the
/// histogram of the settings' rectangle with `HistogramBins` classes chosen over the display
/// range derived from the statistics, then the display rebuilt. False and the image unchanged
/// for an image without raw data, an empty histogram or another type.
bool applyHistogramStretch(CDIB& image, const StretchSettings& settings);

} // namespace tarnu
