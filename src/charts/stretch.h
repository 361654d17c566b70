#pragma once
/// Contrast stretches: the 281-byte stretch table with its knots, the stretch options, the
/// automatic rules (linear bounds, histogram equalisation, Gaussian) over histograms of any
/// number of classes, the linear and logarithmic range tables, fast histograms of image
/// rectangles, the histogram stretch of wide data behind `CDIB::ApplyStretch`, and the ".str"
/// file form.
#include "base/result.h"
#include "image/dib.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

struct Settings;

/// Stretch kinds by their command ids.
enum class StretchKind : int {
    Linear = 32775,     // linear between two display bytes
    Logarithmic = 32776, // log10(v + 1) between two display bytes
    AutoLinear = 32777,
    Equalize = 32778,
    Gaussian = 32779,
};

struct StretchKnot {
    std::uint8_t x = 0, y = 0;
    bool operator==(const StretchKnot&) const = default;
};

/// A stretch table: entry j of `map` is the palette index shown for display byte j. With two
/// or more knots the map is the piecewise-linear curve through them (x strictly increasing from
/// 0 to 255) and the curve can be edited; with none it cannot.
struct StretchBlock {
    static constexpr int kMaxKnots = 12;
    static constexpr std::size_t kBytes = 281; // map, knot count, 12 knot pairs

    std::array<std::uint8_t, 256> map{};
    int knotCount = 0;
    std::array<StretchKnot, kMaxKnots> knots{};

    /// map[j] = j with knots (0, 0) and (255, 255).
    static StretchBlock identity();
    /// Whether the knots are usable for editing: 2..12 of them, x strictly increasing from 0
    /// to 255.
    bool knotsValid() const;
    /// Rewrites the map entries of the segment from knot a to knot a + 1 (the entry at the
    /// second knot's x is left alone).
    void fillSegment(int a);
    /// Rewrites every segment, then the entry at the last knot from its y.
    void fillFromKnots();

    std::array<std::byte, kBytes> toBytes() const;
    /// From 281 bytes; knots that cannot be edited (a count of 1, or x not strictly
    /// increasing from 0 to 255) leave a table without knots. Nothing for a knot count above 12
    /// or a size other than 281.
    static std::optional<StretchBlock> fromBytes(std::span<const std::byte> bytes);

    bool operator==(const StretchBlock& o) const;
};

/// The application-wide options of the automatic stretches.
struct StretchOptions {
    int minPercent = 5;       // 0..99
    int maxPercent = 95;      // minPercent..100
    int levels = 256;         // output levels, 2..256
    double gaussianMin = -3.0; // limits in standard deviations
    double gaussianMax = 3.0;

    static StretchOptions fromSettings(const Settings& s);
    void toSettings(Settings& s) const;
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

/// The table of a linear (or logarithmic, log10(v + 1) for v > 0) transfer from display byte lo
/// (0) to hi (255). Knots are written for the linear transfer when 0 <= lo, hi <= 255.
StretchBlock linearTable(int lo, int hi, bool logarithmic);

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
std::optional<std::vector<std::uint8_t>> gaussianMap(std::span<const std::uint32_t> counts, int levels,
                                                     double zmin, double zmax);

/// A table of the given kind from a 256-class histogram of display bytes (the automatic kinds)
/// or the range lo..hi (linear and logarithmic). Nothing for an automatic kind when the
/// histogram is empty.
std::optional<StretchBlock> makeStretch(StretchKind kind, std::span<const std::uint32_t> counts,
                                        const StretchOptions& options, int lo = 0, int hi = 255);

/// Histogram of a rectangle (clipped to the image) with the given classes: display data gives
/// 256 counts of display bytes, raw data counts class floor((v - first) / width), clamped to
/// the classes. Null pixels (by the raw value where there is one) are skipped. Empty when the
/// image has no usable block or the rectangle no area.
std::vector<std::uint32_t> gatherHistogram(const CDIB& image, const Rect& rect, bool useDisplay,
                                           const HistogramClasses& classes);

/// The 256-class histogram of display bytes over a rectangle, then the table of that kind.
std::optional<StretchBlock> stretchDisplay(const CDIB& image, StretchKind kind, const Rect& rect,
                                           const StretchOptions& options, int lo = 0, int hi = 255);

/// Stretch types 2 (automatic linear), 3 (equalisation) and 4 (Gaussian) of wide data: the
/// histogram of the settings' rectangle with `HistogramBins` classes chosen over the display
/// range derived from the statistics, then the display rebuilt. False and the image unchanged
/// for an image without raw data, an empty histogram or another type.
bool applyHistogramStretch(CDIB& image, const StretchSettings& settings);

/// Installs applyHistogramStretch as the image model's histogram stretch (done on first use).
void registerStretches();

/// The ".str" file: a chart header (256 items, one series) and the 281-byte table.
std::vector<std::byte> writeStretchFile(const StretchBlock& table, const Rect& source,
                                        const std::string& description);
/// Reads a ".str" file: a chart header and table when longer than 256 bytes, the 4-bit
/// legacy map (times 16) when exactly 256, else the bytes into a zero-filled map. Fails on a
/// wrong header, a truncated table and an empty file.
Result readStretchFile(std::span<const std::byte> bytes, StretchBlock& table, std::string* description = nullptr);

} // namespace tarnu
