#pragma once
/// Contrast stretches of display bytes: the 281-byte stretch table with its knots, the linear
/// and logarithmic range tables, the automatic tables from a histogram of display bytes, and
/// the ".str" file form. The automatic rules themselves, which the image model also applies to
/// wide data, are in image/auto_stretch.h.
#include "base/result.h"
#include "image/auto_stretch.h"
#include "image/dib.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

/// Stretch kinds by their command ids.
enum class StretchKind : int {
    Linear = 32775,      // linear between two display bytes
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

/// The table of a linear (or logarithmic, log10(v + 1) for v > 0) transfer from display byte lo
/// (0) to hi (255). Knots are written for the linear transfer when 0 <= lo, hi <= 255.
StretchBlock linearTable(int lo, int hi, bool logarithmic);

/// A table of the given kind from a 256-class histogram of display bytes (the automatic kinds)
/// or the range lo..hi (linear and logarithmic). Nothing for an automatic kind when the
/// histogram is empty.
std::optional<StretchBlock> makeStretch(StretchKind kind, std::span<const std::uint32_t> counts,
                                        const StretchOptions& options, int lo = 0, int hi = 255);

/// The 256-class histogram of display bytes over a rectangle, then the table of that kind.
std::optional<StretchBlock> stretchDisplay(const CDIB& image, StretchKind kind, const Rect& rect,
                                           const StretchOptions& options, int lo = 0, int hi = 255);

/// The ".str" file: a chart header (256 items, one series) and the 281-byte table.
std::vector<std::byte> writeStretchFile(const StretchBlock& table, const Rect& source, const std::string& description);
/// Reads a ".str" file: a chart header and table when longer than 256 bytes, the 4-bit
/// legacy map (times 16) when exactly 256, else the bytes into a zero-filled map. Fails on a
/// wrong header, a truncated table and an empty file.
Result readStretchFile(std::span<const std::byte> bytes, StretchBlock& table, std::string* description = nullptr);

} // namespace tarnu
