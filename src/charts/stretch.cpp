/*
 * Builds contrast-stretch tables that map each display byte to a palette index, edits them through
 * knots, and converts them to and from bytes and ".str" files. A StretchBlock keeps its 256-entry
 * map consistent with its knots through fillSegment and fillFromKnots. toBytes and fromBytes
 * define the fixed 281-byte layout that the file functions embed after a chart header. Linear and
 * logarithmic tables come straight from a range. The automatic kinds first need a 256-class
 * histogram, which stretchDisplay gathers from an image.
 */
#include "charts/stretch.h"

#include "base/le.h"
#include "base/muldiv.h"
#include "charts/chart_header.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarnu {

// --- the table --------------------------------------------------------------------------

StretchBlock StretchBlock::identity() {
    StretchBlock t;
    // The identity table has knots at both ends, so it can be edited from the start.
    for (int j = 0; j < 256; ++j) t.map[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(j);
    t.knotCount = 2;
    t.knots[0] = {0, 0};
    t.knots[1] = {255, 255};
    return t;
}

bool StretchBlock::knotsValid() const {
    // Valid knots are 2 to 12 in number and run from x = 0 to x = 255 with x never decreasing.
    if (knotCount < 2 || knotCount > kMaxKnots) return false;
    if (knots[0].x != 0 || knots[static_cast<std::size_t>(knotCount - 1)].x != 255) return false;
    // Equal x values occur where an automatic linear stretch has lo = hi; such a step has no
    // segment between its two knots and is still drawn and edited correctly.
    for (int i = 1; i < knotCount; ++i)
        if (knots[static_cast<std::size_t>(i)].x < knots[static_cast<std::size_t>(i - 1)].x) return false;
    return true;
}

void StretchBlock::fillSegment(int a) {
    if (a < 0 || a + 1 >= knotCount) return;
    const int x0 = knots[static_cast<std::size_t>(a)].x, y0 = knots[static_cast<std::size_t>(a)].y;
    const int x1 = knots[static_cast<std::size_t>(a + 1)].x, y1 = knots[static_cast<std::size_t>(a + 1)].y;
    // Two knots at the same x have no columns between them, so no entry is written.
    if (x1 <= x0) return;
    // base is the line's value at x = 0, so map[j] = base + mulDiv(j, dy, dx) passes through (x0,
    // y0). For the knots (10, 20) and (20, 40): base = 20 - 20 = 0, and j = 15 gives 30.
    const int base = y0 - mulDiv(x0, y1 - y0, x1 - x0);
    // Columns x0 up to x1 - 1 are written. Each knot's own column is written by the segment that
    // starts there.
    for (int j = x0; j < x1; ++j)
        map[static_cast<std::size_t>(j)] =
            static_cast<std::uint8_t>(std::clamp(base + mulDiv(j, y1 - y0, x1 - x0), 0, 255));
}

void StretchBlock::fillFromKnots() {
    if (knotCount < 1) return;
    for (int a = 0; a + 1 < knotCount; ++a) fillSegment(a);
    const StretchKnot& last = knots[static_cast<std::size_t>(knotCount - 1)];
    // Every segment stops short of its end x, so the last knot's column is set here. last.x is a
    // byte, so the index is always within the map.
    map[last.x] = last.y;
}

std::array<std::byte, StretchBlock::kBytes> StretchBlock::toBytes() const {
    std::array<std::byte, kBytes> out{};
    for (std::size_t j = 0; j < 256; ++j) out[j] = static_cast<std::byte>(map[j]);
    // The layout is: map at 0..255, knot count at 256, then 12 (x, y) pairs from 257, which makes
    // 281 bytes. All 12 slots are written, including unused ones.
    out[256] = static_cast<std::byte>(knotCount);
    for (std::size_t i = 0; i < kMaxKnots; ++i) {
        out[257 + 2 * i] = static_cast<std::byte>(knots[i].x);
        out[258 + 2 * i] = static_cast<std::byte>(knots[i].y);
    }
    return out;
}

std::optional<StretchBlock> StretchBlock::fromBytes(std::span<const std::byte> bytes) {
    if (bytes.size() != kBytes) return std::nullopt;
    StretchBlock t;
    for (std::size_t j = 0; j < 256; ++j) t.map[j] = std::to_integer<std::uint8_t>(bytes[j]);
    const int k = std::to_integer<int>(bytes[256]);
    if (k > kMaxKnots) return std::nullopt;
    t.knotCount = k;
    for (std::size_t i = 0; i < kMaxKnots; ++i)
        t.knots[i] = {std::to_integer<std::uint8_t>(bytes[257 + 2 * i]),
                      std::to_integer<std::uint8_t>(bytes[258 + 2 * i])};
    // Knots that are not valid drop the table to zero knots but keep its map, so it still displays
    // but cannot be edited. A stored count of 1 ends up here.
    if (k > 0 && !t.knotsValid()) t.knotCount = 0;
    return t;
}

bool StretchBlock::operator==(const StretchBlock& o) const {
    if (map != o.map || knotCount != o.knotCount) return false;
    // Only the used knots are compared, so leftovers in unused slots do not make equal tables
    // differ.
    for (int i = 0; i < knotCount && i < kMaxKnots; ++i)
        if (knots[static_cast<std::size_t>(i)] != o.knots[static_cast<std::size_t>(i)]) return false;
    return true;
}

// --- tables ------------------------------------------------------------------------------

namespace {

std::uint64_t totalOf(std::span<const std::uint32_t> counts) {
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

} // namespace

StretchBlock linearTable(int lo, int hi, bool logarithmic) {
    // log10(v + 1) is 0 at v = 0, so the logarithmic curve starts where the linear one does.
    auto f = [logarithmic](double v) { return logarithmic && v > 0 ? std::log10(v + 1) : v; };
    StretchBlock t;
    for (int j = 0; j < 256 && j < lo; ++j) t.map[static_cast<std::size_t>(j)] = 0;
    const double flo = f(lo);
    const double scale = 255 / (f(hi) - flo);
    // Bytes below lo map to 0, bytes from lo up to hi - 1 are scaled with rounding, and bytes from
    // hi up map to 255. For lo 0 and hi 100 (linear), byte 50 gives 127.5 and rounds to 128.
    for (int j = std::max(lo, 0); j < hi && j < 256; ++j) {
        const double v = (f(j) - flo) * scale;
        t.map[static_cast<std::size_t>(j)] = v < 0 ? 0 : v >= 255 ? 255 : static_cast<std::uint8_t>(v + 0.5);
    }
    for (int j = std::max(hi, 0); j < 256; ++j) t.map[static_cast<std::size_t>(j)] = 255;
    // Knots are made only for a linear table whose bounds are bytes. A logarithmic curve cannot be
    // drawn as straight segments.
    if (!logarithmic && lo >= 0 && lo <= 255 && hi >= 0 && hi <= 255) {
        int k = 0;
        t.knots[static_cast<std::size_t>(k++)] = {0, 0};
        // Inner knots are added only when they differ from the ends: lo 0 and hi 255 give just two
        // knots, while lo == hi gives two knots sharing one x.
        if (lo != 0) t.knots[static_cast<std::size_t>(k++)] = {static_cast<std::uint8_t>(lo), 0};
        if (hi != 255) t.knots[static_cast<std::size_t>(k++)] = {static_cast<std::uint8_t>(hi), 255};
        t.knots[static_cast<std::size_t>(k++)] = {255, 255};
        t.knotCount = k;
    }
    return t;
}

std::optional<StretchBlock> makeStretch(StretchKind kind, std::span<const std::uint32_t> counts,
                                        const StretchOptions& options, int lo, int hi) {
    switch (kind) {
    case StretchKind::Linear: return linearTable(lo, hi, false);
    case StretchKind::Logarithmic: return linearTable(lo, hi, true);
    case StretchKind::AutoLinear: {
        // AutoLinear needs a 256-class histogram with at least one count. The percent options set
        // how much is clipped at each end.
        if (totalOf(counts) == 0 || counts.size() != 256) return std::nullopt;
        const LinearBounds b = autoLinearBounds(counts, options.minPercent, options.maxPercent);
        return linearTable(b.lo, b.hi, false);
    }
    case StretchKind::Equalize:
    case StretchKind::Gaussian: {
        if (counts.size() != 256) return std::nullopt;
        auto m = kind == StretchKind::Equalize
                     ? equalisationMap(counts, options.levels)
                     : gaussianMap(counts, options.levels, options.gaussianMin, options.gaussianMax);
        if (!m) return std::nullopt;
        StretchBlock t;
        // Equalised and Gaussian maps get no knots, so their curves cannot be edited.
        std::copy(m->begin(), m->end(), t.map.begin());
        return t;
    }
    }
    // Reached only for a value outside the listed kinds.
    return std::nullopt;
}

std::optional<StretchBlock> stretchDisplay(const CDIB& image, StretchKind kind, const Rect& rect,
                                           const StretchOptions& options, int lo, int hi) {
    // Linear and logarithmic tables need no histogram, so the image is not read for them.
    if (kind == StretchKind::Linear || kind == StretchKind::Logarithmic) return makeStretch(kind, {}, options, lo, hi);
    const auto counts = gatherHistogram(image, rect, true, HistogramClasses{});
    if (counts.empty()) return std::nullopt;
    return makeStretch(kind, counts, options, lo, hi);
}

// --- files ------------------------------------------------------------------------------

std::vector<std::byte> writeStretchFile(const StretchBlock& table, const Rect& source, const std::string& description) {
    ChartHeader h;
    h.items = 256;
    h.series = 1;
    h.source = source;
    h.description = description;
    le::Writer w;
    writeChartHeader(w, h);
    const auto bytes = table.toBytes();
    // The table is written without a legend after it.
    w.bytes(bytes);
    return w.take();
}

Result readStretchFile(std::span<const std::byte> bytes, StretchBlock& table, std::string* description) {
    if (bytes.empty()) return Result::fail(Msg::BadFormat, "The stretch file is empty.");
    StretchBlock t;
    std::string desc;
    // The form is chosen by size: more than 256 bytes means header plus table, exactly 256 is the
    // legacy map, and fewer is a bare map.
    if (bytes.size() > 256) {
        le::Reader r(bytes);
        ChartHeader h;
        if (Result res = readChartHeader(r, h); !res) return res;
        // A header that does not describe one series of 256 items is not a stretch file.
        if (h.items != 256 || h.series != 1) return Result::fail(Msg::BadFormat, "The file holds no stretch table.");
        if (r.remaining() < StretchBlock::kBytes)
            return Result::fail(Msg::BadFormat, "The stretch table is truncated.");
        auto parsed = StretchBlock::fromBytes(r.bytes(StretchBlock::kBytes));
        // fromBytes fails only on a knot count above 12 here, since the size is already exactly
        // 281.
        if (!parsed) return Result::fail(Msg::BadFormat, "The stretch table has more than 12 knots.");
        t = *parsed;
        desc = std::move(h.description);
    } else if (bytes.size() == 256) {
        // Legacy tables hold 4-bit levels.
        for (std::size_t j = 0; j < 256; ++j)
            t.map[j] = static_cast<std::uint8_t>((std::to_integer<int>(bytes[j]) & 0x0F) * 16);
    } else {
        if (bytes.size() >= 2) {
            const auto mark = le::load<std::int16_t>(bytes.data());
            // A short file that starts with a chart header format mark is a cut-off header, not a
            // bare map.
            if (mark == -1 || mark == -2) return Result::fail(Msg::BadFormat, "The chart header is truncated.");
        }
        // A bare map fills the start of the table, and the remaining entries stay 0.
        for (std::size_t j = 0; j < bytes.size(); ++j) t.map[j] = std::to_integer<std::uint8_t>(bytes[j]);
    }
    // The outputs are written only on success, and the description is left empty for forms without
    // a header.
    table = t;
    if (description) *description = std::move(desc);
    return Result::success();
}

} // namespace tarnu
