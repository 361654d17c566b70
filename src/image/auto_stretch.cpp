/*
 * Turns histograms of image data into display stretches. The options are one process-wide copy
 * behind a mutex, and validateStretchOptions checks a candidate before it is set. gatherHistogram
 * counts a clipped rectangle in parallel row bands, either through a value-to-class table for 8-
 * and 16-bit data or through the image's row reader. The rule functions then turn those counts
 * into class bounds or a per-class byte map. applyHistogramStretch ties them together: it resets
 * the display range from the statistics, chooses classes, gathers counts, picks the rule by
 * stretch type and rebuilds the display, restoring the old range on any failure.
 */
#include "image/auto_stretch.h"

#include "base/muldiv.h"
#include "base/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <type_traits>

namespace tarnu {

// --- options ----------------------------------------------------------------------------

Result validateStretchOptions(const StretchOptions& o) {
    // Fails with Msg::IntegerRange and the bounds as the detail "lo hi", so the message can name
    // the limits that were broken.
    auto range = [](int v, int lo, int hi) {
        return v >= lo && v <= hi ? Result::success()
                                  : Result::fail(Msg::IntegerRange, std::to_string(lo) + " " + std::to_string(hi));
    };
    if (Result r = range(o.minPercent, 0, 99); !r) return r;
    if (Result r = range(o.maxPercent, 0, 100); !r) return r;
    if (o.maxPercent < o.minPercent) return Result::fail(Msg::PercentOrder);
    if (Result r = range(o.levels, 2, 256); !r) return r;
    // Finiteness is tested before the order check because a NaN limit makes every comparison false
    // and would pass that check.
    if (!std::isfinite(o.gaussianMin) || !std::isfinite(o.gaussianMax)) return Result::fail(Msg::BadArgument);
    if (o.gaussianMax < o.gaussianMin) return Result::fail(Msg::GaussianOrder);
    return Result::success();
}

namespace {
// Readers copy the whole struct under this lock, so a concurrent set never shows a half-written
// struct.
std::mutex g_optionsMutex;
StretchOptions g_options;
} // namespace

void setStretchOptions(const StretchOptions& o) {
    std::lock_guard lock(g_optionsMutex);
    g_options = o;
}

StretchOptions stretchOptions() {
    std::lock_guard lock(g_optionsMutex);
    return g_options;
}

// --- the rules --------------------------------------------------------------------------

namespace {

// Sums in 64 bits because many 32-bit counts can exceed 2^32 in total.
std::uint64_t totalOf(std::span<const std::uint32_t> counts) {
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

// Output levels of the automatic stretches: at most one level per palette entry.
int clampOutputLevels(int levels) { return std::clamp(levels, 1, 256); }

// Spreads the levels 0..level over 0..255. Without any level passed everything stays at the
// lowest level (0) rather than dividing by zero.
void spreadLevels(std::vector<std::uint8_t>& map, std::size_t end, int level) {
    // 255 levels already span 0..255, so the table is left as it is.
    if (level == 255) return;
    // Rescales each level l of the first end entries to l*255/level. With level 3, the levels 0,
    // 1, 2 and 3 become 0, 85, 170 and 255.
    for (std::size_t j = 0; j < end; ++j)
        map[j] = level == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, mulDiv(map[j], 255, level)));
}

} // namespace

LinearBounds autoLinearBounds(std::span<const std::uint32_t> counts, int minPercent, int maxPercent) {
    const int n = static_cast<int>(counts.size());
    const double t = static_cast<double>(totalOf(counts));
    // The low target is at least 1, so with minPercent 0 the bound is the first class holding any
    // pixel rather than an empty class 0.
    const std::uint64_t lowT =
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::trunc(t * minPercent * 0.01)));
    // With maxPercent 0 the high target is 0, so hi equals lo.
    const std::uint64_t highT = static_cast<std::uint64_t>(std::max(0.0, std::trunc(t * maxPercent * 0.01)));
    // Both bounds start at n. An all-zero histogram never reaches the low target of 1, so lo and
    // hi both stay n.
    LinearBounds b{n, n};
    std::uint64_t sum = 0;
    int i = 0;
    // Example: counts {10, 20, 30, 40} with 5% and 95% give targets 5 and 95. The sum 10 at class
    // 0 sets lo to 0, and the sum first reaches 95 at class 3 (100), so hi is 3.
    for (; i < n; ++i) {
        sum += counts[static_cast<std::size_t>(i)];
        if (sum >= lowT) break;
    }
    b.lo = i;
    // The running sum already holds class lo.
    for (; i < n; ++i) {
        // Skipping the add at i == lo keeps class lo from being counted twice.
        if (i > b.lo) sum += counts[static_cast<std::size_t>(i)];
        if (sum >= highT) break;
    }
    b.hi = i;
    return b;
}

std::optional<std::vector<std::uint8_t>> equalisationMap(std::span<const std::uint32_t> counts, int levels) {
    const std::uint64_t total = totalOf(counts);
    // The empty check also guards counts[0] below, because an empty span sums to 0.
    if (total == 0 || levels < 1) return std::nullopt;
    const std::uint64_t outLevels = static_cast<std::uint64_t>(clampOutputLevels(levels));
    // Splits the total into outLevels levels as evenly as integers allow.
    const std::uint64_t q = total / outLevels, r = total % outLevels;
    // Level k holds q + 1 counts for k < r and q otherwise; e is the end of the current level.
    std::uint64_t e = q + (r > 0 ? 1 : 0);
    std::uint64_t passed = 0;
    int level = 0;
    std::vector<std::uint8_t> map(counts.size(), 0);
    std::uint64_t cum = counts[0];
    std::size_t i = 0;
    // Stops at the first class where the cumulative count reaches the total, which is the last
    // class with pixels.
    while (cum != total) {
        // Each level passed moves the boundary on. When one class is large, several levels can be
        // passed at once.
        while (cum > e) {
            ++level;
            ++passed;
            e += q + (passed < r ? 1 : 0);
        }
        // A class gets the level reached by the classes below it. So map[0] stays 0, and a class's
        // own pixels never raise its own level.
        map[i + 1] = static_cast<std::uint8_t>(level);
        cum += counts[i + 1];
        ++i;
    }
    // i is the last occupied class: it and everything above are white.
    std::fill(map.begin() + static_cast<std::ptrdiff_t>(i), map.end(), std::uint8_t{255});
    // cum equals counts[i] only when all the pixels lie in class i.
    if (level == 0 && cum == counts[i]) {
        // A single occupied class: the whole table is white, wherever that class lies.
        std::fill(map.begin(), map.end(), std::uint8_t{255});
        return map;
    }
    // Example: counts {3, 3, 3, 3, 3} with 5 levels give q = 3. Classes 1..3 get levels 0, 1 and
    // 2, and level reaches 3. Class 4 becomes 255, and spreading over level 3 gives {0, 0, 85,
    // 170, 255}.
    spreadLevels(map, i, level);
    return map;
}

double normalCdf(double x) {
    // Evaluates erfc at |x|/√2 with the polynomial in t, then uses erfc(-z) = 2 - erfc(z) for
    // negative x. The result is Φ(x) = 1 - erfc(x/√2)/2.
    const double z = std::fabs(x) / std::sqrt(2.0);
    const double t = 1 / (1 + 0.5 * z);
    double erfc =
        t * std::exp(
                -z * z - 1.26551223 +
                t * (1.00002368 +
                     t * (0.37409196 +
                          t * (0.09678418 +
                               t * (-0.18628806 +
                                    t * (0.27886807 + t * (-1.13520398 +
                                                           t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
    if (x < 0) erfc = 2 - erfc;
    // At x = 0 the exponent nearly cancels, so erfc is about 1 and the result is about 0.5.
    return 1 - erfc / 2;
}

std::optional<std::vector<std::uint8_t>> gaussianMap(std::span<const std::uint32_t> counts, int levels, double zmin,
                                                     double zmax) {
    const std::uint64_t total = totalOf(counts);
    if (total == 0 || !std::isfinite(zmin) || !std::isfinite(zmax)) return std::nullopt;
    // At least 3 levels, so the step below divides by n - 2, which is then at least 1.
    const int n = std::max(3, clampOutputLevels(levels));
    // The n - 1 boundaries sit at zmin, zmin + step, ..., zmax. The level above the last boundary
    // is closed by the total.
    const double step = (zmax - zmin) / (n - 2);
    const double t = static_cast<double>(total);
    // Gives the pixel count below z under a normal distribution, rounded up.
    auto boundary = [t](double z) { return static_cast<std::uint64_t>(std::ceil(normalCdf(z) * t)); };
    double z = zmin;
    std::uint64_t g = boundary(z);
    int level = 0;
    std::uint64_t cum = 0;
    std::vector<std::uint8_t> map(counts.size(), 0);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        cum += counts[i];
        // Unlike equalisation, a class's own pixels count: the level rises once the pixels up to
        // and including the class exceed the boundary. Example: with 1000 pixels and zmin -3, the
        // first boundary is ceil(0.00135 × 1000) = 2, so classes whose running count stays at 2 or
        // less remain at level 0.
        while (cum > g) {
            z += step;
            ++level;
            // The last level takes the total as its boundary, so the loop stops there because cum
            // never exceeds the total.
            g = level == n - 1 ? total : boundary(z);
        }
        map[i] = static_cast<std::uint8_t>(level);
    }
    // A final level of 0 leaves the whole map at 0.
    spreadLevels(map, map.size(), level);
    return map;
}

// --- histograms -------------------------------------------------------------------------

namespace {

// Bands of a histogram pass: at most 16 per image whatever the thread count, so that the
// per-band tables stay small; counts are integers, merged in band order.
int histogramBandRows(int rows) { return std::max(64, (rows + 15) / 16); }

// Counts stored values of up to 16 bits: per band a count per possible value, then the merged
// counts folded into classes through a value -> class table (-1 for null values).
template <typename T>
std::vector<std::uint32_t> countSmall(const PackedBitmap& block, const Rect& r, const std::vector<int>& classOf,
                                      int classes) {
    using U = std::make_unsigned_t<T>;
    constexpr std::size_t kValues = std::size_t{1} << (8 * sizeof(T));
    const int rows = r.height();
    // Bands have at least 64 rows, and there are at most 16 bands. For example, 1000 rows give 16
    // bands of 64 rows, and 100 rows give 2 bands.
    const int bandRows = histogramBandRows(rows);
    const int bands = (rows + bandRows - 1) / bandRows;
    std::vector<std::vector<std::uint32_t>> perBand(static_cast<std::size_t>(bands));
    // Each band fills its own table and stores it by band index. No locking is needed, and the
    // merge below always adds in the same order.
    parallelBands(rows, bandRows, [&](int band, int y0, int y1) {
        std::vector<std::uint32_t> c(kValues, 0);
        for (int y = y0; y < y1; ++y) {
            const std::byte* p = block.row(r.top + y).data() + static_cast<std::size_t>(r.left) * sizeof(T);
            for (int x = 0; x < r.width(); ++x) {
                U v;
                // memcpy reads the value whatever its alignment in the row. The unsigned type
                // makes any value, signed ones included, a direct table index.
                std::memcpy(&v, p + static_cast<std::size_t>(x) * sizeof(T), sizeof(T));
                ++c[v];
            }
        }
        perBand[static_cast<std::size_t>(band)] = std::move(c);
    });
    std::vector<std::uint32_t> merged(kValues, 0);
    for (const auto& c : perBand)
        for (std::size_t v = 0; v < kValues; ++v) merged[v] += c[v];
    std::vector<std::uint32_t> out(static_cast<std::size_t>(classes), 0);
    // Null values (class -1) are dropped here, after counting, so the per-band loop needs no null
    // test.
    for (std::size_t v = 0; v < kValues; ++v)
        if (classOf[v] >= 0) out[static_cast<std::size_t>(classOf[v])] += merged[v];
    return out;
}

// The value -> class table of a type of up to 16 bits.
template <typename T> std::vector<int> smallClassTable(const CDIB& image, const HistogramClasses& h, bool testNull) {
    using U = std::make_unsigned_t<T>;
    constexpr std::size_t kValues = std::size_t{1} << (8 * sizeof(T));
    std::vector<int> classOf(kValues);
    for (std::size_t i = 0; i < kValues; ++i) {
        // Bit pattern i is read back as T, so for int8 the pattern 255 is the value -1.
        const double v = static_cast<double>(static_cast<T>(static_cast<U>(i)));
        if (testNull && image.isNull(v)) {
            classOf[i] = -1;
            continue;
        }
        const double k = std::floor((v - h.first) / h.width);
        // Values outside the classes are clamped to the end classes. With first 0 and width 4, the
        // value 10 falls in class 2 and any negative value in class 0.
        classOf[i] = k < 0 ? 0 : k >= h.count - 1 ? h.count - 1 : static_cast<int>(k);
    }
    return classOf;
}

// Any layout through the image's own row reader (nulls come back as NaN): 32-bit data, and
// display bytes whose null test needs the raw values.
std::vector<std::uint32_t> countRows(const CDIB& image, const Rect& r, bool displayBytes, const HistogramClasses& h) {
    const int rows = r.height();
    const int bandRows = histogramBandRows(rows);
    const int bands = (rows + bandRows - 1) / bandRows;
    const std::size_t classes = static_cast<std::size_t>(h.count);
    std::vector<std::vector<std::uint32_t>> perBand(static_cast<std::size_t>(bands));
    parallelBands(rows, bandRows, [&](int band, int y0, int y1) {
        std::vector<std::uint32_t> c(classes, 0);
        // Holds one row's values for this band and is reused across its rows.
        std::vector<double> values(static_cast<std::size_t>(r.width()));
        for (int y = y0; y < y1; ++y) {
            const Rect line{r.left, r.top + y, r.right, r.top + y + 1};
            image.GetRow(line, values, false);
            const std::byte* d = image.display().row(r.top + y).data() + r.left;
            for (int x = 0; x < r.width(); ++x) {
                const double v = values[static_cast<std::size_t>(x)];
                // Nulls come back as NaN and are skipped in both modes.
                if (std::isnan(v)) continue;
                if (displayBytes) {
                    // In display mode the display byte at the same position is counted; the raw
                    // value only decides the null test.
                    ++c[std::to_integer<std::size_t>(d[x])];
                    continue;
                }
                const double k = std::floor((v - h.first) / h.width);
                ++c[k < 0 ? 0 : k >= h.count - 1 ? classes - 1 : static_cast<std::size_t>(k)];
            }
        }
        perBand[static_cast<std::size_t>(band)] = std::move(c);
    });
    std::vector<std::uint32_t> out(classes, 0);
    for (const auto& c : perBand)
        for (std::size_t i = 0; i < classes; ++i) out[i] += c[i];
    return out;
}

// Only uncompressed blocks of 8 bits or more can be addressed by row and byte offset the way the
// counters do.
bool usableBlock(const PackedBitmap& b) { return !b.empty() && b.compression() == 0 && b.bits() >= 8; }

} // namespace

std::vector<std::uint32_t> gatherHistogram(const CDIB& image, const Rect& rect, bool useDisplay,
                                           const HistogramClasses& classes) {
    // Clipping first means a rectangle partly outside the image counts only its inside part.
    const Rect r = rect.intersected(image.wholeRect());
    // The negated comparison also rejects a NaN width.
    if (r.empty() || classes.count < 1 || !(classes.width > 0)) return {};
    const bool display = useDisplay || !image.hasRaw();
    if (display) {
        // Display counting takes one byte per pixel, so only 8-bit display blocks are counted.
        if (!usableBlock(image.display()) || image.display().bits() != 8) return {};
        const HistogramClasses bytes{256, 1, 0};
        // With raw data and active nulls, the null test needs the raw values, so the row reader is
        // used.
        if (image.hasRaw() && image.nullSpec().active()) return countRows(image, r, true, bytes);
        // Without raw data the display bytes themselves are tested for nulls. With raw data but
        // inactive nulls, no test is made.
        return countSmall<std::uint8_t>(image.display(), r,
                                        smallClassTable<std::uint8_t>(image, bytes, !image.hasRaw()), 256);
    }
    if (!usableBlock(image.raw())) return {};
    const bool testNull = image.nullSpec().active();
    // Codes 8, 9, 16 and 17 are read through a class table as unsigned and signed 8- and 16-bit
    // values. Codes 32, 33 and 34 go through the row reader, and any other code gives an empty
    // histogram.
    switch (image.formatCode()) {
    case 8:
        return countSmall<std::uint8_t>(image.raw(), r, smallClassTable<std::uint8_t>(image, classes, testNull),
                                        classes.count);
    case 9:
        return countSmall<std::int8_t>(image.raw(), r, smallClassTable<std::int8_t>(image, classes, testNull),
                                       classes.count);
    case 16:
        return countSmall<std::uint16_t>(image.raw(), r, smallClassTable<std::uint16_t>(image, classes, testNull),
                                         classes.count);
    case 17:
        return countSmall<std::int16_t>(image.raw(), r, smallClassTable<std::int16_t>(image, classes, testNull),
                                        classes.count);
    case 32:
    case 33:
    case 34: return countRows(image, r, false, classes);
    default: return {};
    }
}

bool applyHistogramStretch(CDIB& image, const StretchSettings& s) {
    // Only types 2, 3 and 4 are handled here.
    if (!image.hasRaw() || s.type < 2 || s.type > 4) return false;
    // Saved so that a failed stretch can put back the range that DeriveDisplayRange may have
    // changed.
    const double oldLower = image.displayLower(), oldUpper = image.displayUpper();
    // The classes span the range of the statistics (under the current null settings), not a
    // range narrowed by an earlier stretch.
    if (image.stats().hasValues()) image.DeriveDisplayRange();
    const HistogramClasses h = image.HistogramBins(s.rect, false);
    // An empty settings rectangle means the whole image.
    const Rect area = s.rect.empty() ? image.wholeRect() : s.rect;
    const auto counts = gatherHistogram(image, area, false, h);
    const StretchOptions o = stretchOptions();
    bool ok = false;
    // An empty or all-null area leaves ok false, so the old range is restored.
    if (totalOf(counts) > 0) {
        if (s.type == 2) {
            const LinearBounds b = autoLinearBounds(counts, o.minPercent, o.maxPercent);
            // Example: first 0, width 4, lo 3 and hi 60 give the range 12..240.
            const double lower = h.first + b.lo * h.width, upper = h.first + b.hi * h.width;
            // The range is set only after the display was built; a failed build falls through to
            // the restore below.
            ok = image.BuildDisplay(lower, upper, 0, 256, nullptr);
            if (ok) image.setDisplayRange(lower, upper);
        } else {
            const auto map = s.type == 3 ? equalisationMap(counts, o.levels)
                                         : gaussianMap(counts, o.levels, o.gaussianMin, o.gaussianMax);
            // BuildDisplay rounds (v - lower) / width to the nearest level; starting half a class
            // up makes that the class floor((v - first) / width) the histogram counted v in.
            const double lower = h.first + h.width / 2;
            // Example: first 0 and width 4 give lower 2. For v = 5, (5 - 2)/4 = 0.75 rounds to
            // level 1, the same as class floor(5/4) = 1.
            const double upper = lower + (h.count - 1) * h.width;
            // A missing map fails without building anything.
            ok = map && image.BuildDisplay(lower, upper, 0, h.count, map->data());
        }
    }
    if (!ok) {
        // Restores the range saved before DeriveDisplayRange, whichever step failed.
        image.setDisplayRange(oldLower, oldUpper);
        return false;
    }
    // The stretch type is recorded only on success.
    image.setStretchType(s.type);
    return true;
}

} // namespace tarnu
