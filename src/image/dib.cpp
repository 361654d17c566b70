/*
 * Manages an image held as an 8-bit or 24-bit display bitmap plus an optional raw bitmap of wider,
 * signed or float data values. Values flow out through GetValue, GetRow, SampleLine, Statistics,
 * ValuesAsText and ExtractBlock; display bytes flow in from the raw block through BuildDisplay,
 * driven by ApplyStretch and Redisplay. The shared state is the two blocks, the value statistics,
 * the display range m_lower/m_upper, the null rule and the stretch type. Attach or AllocateImage
 * sets the blocks first; new statistics pass through DeriveDisplayRange before a stretch uses the
 * range; and ValueWidth must set m_valueFormat before FormatValue prints raw integers.
 */
#include "image/dib.h"

#include "base/le.h"
#include "base/parallel.h"
#include "image/auto_stretch.h"
#include "image/row_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tarnu {

namespace {

// Marks null samples in GetRow and positions off the image in SampleLine.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows per band for parallel passes: fixed, so results never depend on the thread count.
constexpr int kBandRows = 64;

// Packs one opaque palette entry with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7;
// the arguments come in blue, green, red order, so argb(0, 0, 200) gives 0xFFC80000.
std::uint32_t argb(std::byte b, std::byte g, std::byte r) {
    return 0xFF000000u | (std::to_integer<std::uint32_t>(r) << 16) | (std::to_integer<std::uint32_t>(g) << 8) |
           std::to_integer<std::uint32_t>(b);
}

// Every reader here addresses pixels by byte offset, which needs an uncompressed block of
// whole-byte pixels.
bool usable(const PackedBitmap& b) { return !b.empty() && b.compression() == 0 && b.bits() >= 8; }

// One display byte from a transformed position t, without a map.
inline std::uint8_t displayByte(double t) {
    // A NaN fails the comparison, so it maps to 0 like a value below the range.
    if (!(t >= 0)) return 0; // below the range, or NaN
    if (t >= 255) return 255;
    // Rounds half up, so 12.5 gives 13.
    return static_cast<std::uint8_t>(t + 0.5);
}

// Minimum, maximum and sum of one row of stored values with no null test, in the stored type
// (integer sums are exact), folded into the running double values.
template <typename T> void plainRowStatsAs(const std::byte* p, int n, double& mn, double& mx, double& sum) {
    // Returns early because the first element is read unconditionally.
    if (n <= 0) return;
    T lo, hi;
    std::memcpy(&lo, p, sizeof(T));
    hi = lo;
    using Sum = std::conditional_t<std::is_floating_point_v<T>, double,
                                   std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>;
    Sum s = 0;
    for (int i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, p + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        s += static_cast<Sum>(v);
    }
    // Folds the row's results into the caller's running totals, which may come from earlier rows.
    mn = std::min(mn, static_cast<double>(lo));
    mx = std::max(mx, static_cast<double>(hi));
    sum += static_cast<double>(s);
}

// Picks the element type from the width and kind; any width other than 8 or 16 is read as 32-bit.
void plainRowStats(const std::byte* p, int bits, DataKind kind, int n, double& mn, double& mx, double& sum) {
    switch (bits) {
    case 8:
        if (kind == DataKind::Signed) plainRowStatsAs<std::int8_t>(p, n, mn, mx, sum);
        else plainRowStatsAs<std::uint8_t>(p, n, mn, mx, sum);
        break;
    case 16:
        if (kind == DataKind::Signed) plainRowStatsAs<std::int16_t>(p, n, mn, mx, sum);
        else plainRowStatsAs<std::uint16_t>(p, n, mn, mx, sum);
        break;
    default:
        if (kind == DataKind::Float) plainRowStatsAs<float>(p, n, mn, mx, sum);
        else if (kind == DataKind::Signed) plainRowStatsAs<std::int32_t>(p, n, mn, mx, sum);
        else plainRowStatsAs<std::uint32_t>(p, n, mn, mx, sum);
    }
}

} // namespace

// Rounds a positive width up to 1, 2 or 5 times a power of ten; 37 gives x 3.7 with d 10, so 50.
// Float widths of 0.5 or less go down in tenths: 0.03 gives x 3 with d 0.01, so 0.05. Integer
// widths, and anything up to 1 above 0.5, give 1, as do non-finite or non-positive ones.
double NiceStep(double x, bool isFloat) {
    if (!std::isfinite(x) || x <= 0) return 1;
    double d = 1;
    if (x <= 1) {
        if (!isFloat || x > 0.5) return 1;
        while (x <= 1) {
            x *= 10;
            d /= 10;
        }
    } else {
        while (x >= 10) {
            x /= 10;
            d *= 10;
        }
    }
    if (x > 5) return 10 * d;
    if (x > 2) return 5 * d;
    if (x > 1) return 2 * d;
    return d;
}

// Returns 24 for a colour display, 8 when there are only display bytes, and otherwise the code
// built from the raw width and kind.
int CDIB::formatCode() const {
    if (m_displayBits == 24) return 24;
    if (!hasRaw()) return 8;
    return tarnu::formatCode(m_rawBits, m_dataKind);
}

PackedBitmap CDIB::AllocateBlock(int width, int height, int bits, int colourCount) {
    return PackedBitmap::allocate(width, height, bits, colourCount);
}

// Code 0 takes the fallback. The display block is always 8-bit, and a raw block exists only for
// codes other than 8; both are allocated before Attach, so a failed allocation leaves the image
// unchanged.
bool CDIB::AllocateImage(int width, int height, int code, int fallbackCode) {
    if (code == 0) code = fallbackCode;
    const int bits = formatBits(code);
    const DataKind kind = formatKind(code);
    // Only bits and kind may be set: 72 (8 | 64) or 35 (kind 3) are not formats.
    if (code != tarnu::formatCode(bits, kind) || !isRawFormat(bits, kind)) return false;
    PackedBitmap display = AllocateBlock(width, height, 8);
    if (display.empty()) return false;
    PackedBitmap raw;
    if (code != 8) {
        raw = AllocateBlock(width, height, bits);
        if (raw.empty()) return false;
    }
    Attach(std::move(display), m_fileFormat, std::move(raw), kind, nullptr, -1);
    return true;
}

// Takes ownership of both blocks. The statistics are replaced, and the display range derived from
// them, only when stats is given; the value format is always reset, and the result is that of
// MakePalette.
bool CDIB::Attach(PackedBitmap display, int fileFormat, PackedBitmap raw, DataKind kind, const ValueStats* stats,
                  int paletteMode) {
    m_display = std::move(display);
    m_raw = std::move(raw);
    m_width = m_display.width();
    m_height = m_display.height();
    m_displayBits = m_display.bits();
    m_rawBits = m_raw.empty() ? 0 : m_raw.bits();
    m_dataKind = kind;
    m_fileFormat = fileFormat;
    // A raw block forces a file format code of at least 3.
    if (!m_raw.empty() && m_fileFormat < 3) m_fileFormat = 3;
    if (stats) {
        m_stats = *stats;
        DeriveDisplayRange();
    }
    resetValueFormat();
    return MakePalette(paletteMode);
}

// Moves both blocks and the palette, copies the sizes and formats, and clears the source's
// palette.
void CDIB::MoveFrom(CDIB& other) {
    m_display = std::move(other.m_display);
    m_raw = std::move(other.m_raw);
    m_palette = std::move(other.m_palette);
    other.m_palette.clear();
    m_width = other.m_width;
    m_height = other.m_height;
    m_displayBits = other.m_displayBits;
    m_rawBits = other.m_rawBits;
    m_fileFormat = other.m_fileFormat;
    m_dataKind = other.m_dataKind;
    m_valueFormat = other.m_valueFormat;
    CopySettings(other);
}

// Copies only the value settings (statistics, range, null rule and stretch type), never the
// blocks.
void CDIB::CopySettings(const CDIB& other) {
    m_stats = other.m_stats;
    m_lower = other.m_lower;
    m_upper = other.m_upper;
    m_null = other.m_null;
    m_stretchType = other.m_stretchType;
}

// A 24-bit display has no palette. Otherwise there is one entry per display colour, 256 when there
// is no display, with levels spread over 0..255 and rounded: for 16 colours entry 1 is (255 + 7) /
// 15 = 17. Modes 0, 1 and 2 give red, green and blue ramps; any other mode copies the display's
// colour table, or a grey ramp without a display.
bool CDIB::MakePalette(int mode) {
    if (!m_display.empty() && m_display.bits() == 24) {
        m_palette.clear();
        return true;
    }
    const int count = m_display.empty() ? 256 : m_display.colourCount();
    std::vector<std::uint32_t> pal(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto level = static_cast<std::byte>(count > 1 ? (i * 255 + (count - 1) / 2) / (count - 1) : 0);
        const std::byte zero{0};
        switch (mode) {
        case 0: pal[i] = argb(zero, zero, level); break;
        case 1: pal[i] = argb(zero, level, zero); break;
        case 2: pal[i] = argb(level, zero, zero); break;
        default:
            if (m_display.empty()) {
                pal[i] = argb(level, level, level);
            } else {
                // Bytes 0, 1 and 2 of each four-byte table entry go to the blue, green and red
                // positions of the palette entry.
                auto e = m_display.colourTable().subspan(4 * static_cast<std::size_t>(i), 4);
                pal[i] = argb(e[0], e[1], e[2]);
            }
        }
    }
    m_palette = std::move(pal);
    return true;
}

// Copies only as many bytes as the smaller of the two colour tables holds.
bool CDIB::CopyColourTable(PackedBitmap& target) const {
    if (m_display.empty() || target.empty()) return false;
    auto from = m_display.colourTable();
    auto to = target.colourTable();
    const std::size_t n = std::min(from.size(), to.size());
    if (n == 0) return false;
    std::memcpy(to.data(), from.data(), n);
    return true;
}

// Reads the block given by dataBlock(). It returns 0 outside the image or for an unusable block. A
// 24-bit pixel, stored blue first, reads as red times 65536 plus green times 256 plus blue, so
// bytes 10, 20, 30 give 30 x 65536 + 20 x 256 + 10.
double CDIB::GetValue(int x, int y) const {
    const PackedBitmap& b = dataBlock();
    if (!usable(b) || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    if (b.bits() == 24) {
        auto p = b.row(y).subspan(3 * static_cast<std::size_t>(x), 3);
        return std::to_integer<int>(p[2]) * 65536.0 + std::to_integer<int>(p[1]) * 256.0 + std::to_integer<int>(p[0]);
    }
    double v;
    convertRow(b.row(y).data() + static_cast<std::size_t>(x) * (b.bits() / 8), b.bits(),
               hasRaw() ? m_dataKind : DataKind::Unsigned, 1, &v);
    // A null value is returned as the fixed bit pattern below rather than as itself.
    if (isNull(v)) return std::bit_cast<double>(0x7FFFFFFFE0000000ull);
    return v;
}

// Clips the rectangle to the image, converts at most out.size() values of its top line, and
// returns how many it wrote; it returns 0 for a 24-bit block or an empty clip.
int CDIB::GetRow(const Rect& rect, std::span<double> out, bool useDisplay) const {
    const bool fromDisplay = useDisplay || !hasRaw();
    const PackedBitmap& b = fromDisplay ? m_display : m_raw;
    if (!usable(b) || b.bits() == 24) return 0;
    const Rect r = rect.intersected(wholeRect());
    if (r.empty()) return 0;
    const int n = std::min<int>(r.width(), static_cast<int>(out.size()));
    const int bytes = b.bits() / 8;
    convertRow(b.row(r.top).data() + static_cast<std::size_t>(r.left) * bytes, b.bits(),
               fromDisplay ? DataKind::Unsigned : m_dataKind, n, out.data());
    // Nulls are a property of the data values: display bytes of a wide image are not tested.
    if (m_null.active() && (!fromDisplay || !hasRaw()))
        for (int i = 0; i < n; ++i)
            if (isNull(out[i])) out[i] = kNaN;
    if (!fromDisplay && isFloat() && !m_null.active()) {
        // NaN stays NaN; nothing to do.
    }
    return n;
}

// Walks from (x0, y0) towards an end that lies one pixel beyond the last sample, one step along
// the major axis at a time, and yields n + 1 values. From (0, 0) to (5, 3): dx 4 and dy 2, so x
// runs 0..4 and y = round(i / 2) gives 0, 1, 1, 2, 2. Samples off the image stay NaN.
std::vector<double> CDIB::SampleLine(const Line& line, bool useDisplay) const {
    std::vector<double> out;
    const bool fromDisplay = useDisplay || !hasRaw();
    const PackedBitmap& b = fromDisplay ? m_display : m_raw;
    if (!usable(b) || b.bits() == 24) return out;
    // Shortens each offset by one towards zero, which makes the end exclusive.
    auto towardZero = [](int d) { return d > 0 ? d - 1 : (d < 0 ? d + 1 : 0); };
    const int dx = towardZero(line.x1 - line.x0);
    const int dy = towardZero(line.y1 - line.y0);
    const int n = std::max(std::abs(dx), std::abs(dy));
    // Rounds half away from zero, so lines drawn in either direction pick mirrored pixels.
    auto roundAway = [](double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); };
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        int x, y;
        if (std::abs(dy) < std::abs(dx)) {
            x = line.x0 + (dx < 0 ? -i : i);
            y = roundAway(line.y0 + static_cast<double>(i) * dy / std::abs(dx));
        } else {
            y = line.y0 + (dy < 0 ? -i : i);
            // Here dy == 0 can only mean dx == 0 too, so the line is a single pixel.
            x = dy == 0 ? line.x0 : roundAway(line.x0 + static_cast<double>(i) * dx / std::abs(dy));
        }
        double v = kNaN;
        if (x >= 0 && y >= 0 && x < m_width && y < m_height) GetRow({x, y, x + 1, y + 1}, {&v, 1}, fromDisplay);
        out.push_back(v);
    }
    return out;
}

// Splits the clipped area into fixed 64-row bands, accumulates each band on its own, and merges
// the bands in order, so float sums do not depend on thread scheduling. It returns empty
// statistics when no pixel counts.
AreaStats CDIB::Statistics(const Rect& rect, bool useDisplay) const {
    AreaStats none;
    const bool fromDisplay = useDisplay || !hasRaw();
    const PackedBitmap& b = fromDisplay ? m_display : m_raw;
    if (!usable(b) || b.bits() == 24) return none;
    const Rect r = rect.intersected(wholeRect());
    if (r.empty()) return none;
    struct Acc {
        double min = std::numeric_limits<double>::infinity();
        double max = -std::numeric_limits<double>::infinity();
        double sum = 0, count = 0;
    };
    const int bands = (r.height() + kBandRows - 1) / kBandRows;
    std::vector<Acc> acc(static_cast<std::size_t>(bands));
    // Nulls are tested only for data values, as in GetRow.
    const bool testNull = m_null.active() && (!fromDisplay || !hasRaw());
    // Float data may hold NaN, which must not reach the minimum, maximum or sum.
    const bool skipNaN = !fromDisplay && isFloat();
    const int bits = b.bits();
    const DataKind kind = fromDisplay ? DataKind::Unsigned : m_dataKind;
    const int w = r.width();
    parallelBands(r.height(), kBandRows, [&](int band, int y0, int y1) {
        Acc a;
        std::vector<double> row(static_cast<std::size_t>(w));
        for (int y = y0; y < y1; ++y) {
            // Rows that need filtering are converted to doubles; the others take the faster path
            // in their stored type.
            if (testNull || skipNaN) {
                convertRow(b.row(r.top + y).data() + static_cast<std::size_t>(r.left) * (bits / 8), bits, kind, w,
                           row.data());
                for (double v : row) {
                    // v != v holds only for NaN.
                    if ((testNull && isNull(v)) || v != v) continue;
                    a.min = std::min(a.min, v);
                    a.max = std::max(a.max, v);
                    a.sum += v;
                    a.count += 1;
                }
            } else {
                plainRowStats(b.row(r.top + y).data() + static_cast<std::size_t>(r.left) * (bits / 8), bits, kind, w,
                              a.min, a.max, a.sum);
                // Without filtering, every pixel of the row counts.
                a.count += w;
            }
        }
        acc[static_cast<std::size_t>(band)] = a;
    });
    Acc total;
    for (const Acc& a : acc) {
        total.min = std::min(total.min, a.min);
        total.max = std::max(total.max, a.max);
        total.sum += a.sum;
        total.count += a.count;
    }
    if (total.count == 0) return none;
    return {total.min, total.max, total.sum, total.count};
}

void CDIB::resetValueFormat() { m_valueFormat = "%011lu"; }

// Computes the digit width of raw values from the statistics and writes a zero-padded printf
// format into m_valueFormat, using 'l' for 32-bit data and 'd' when negatives occur; it returns
// the width. Display-only images give 10 or 3 and leave the format alone, as does float data,
// which returns the wider %g text of min and max but at least 8. A 16-bit minimum of -12000 gives
// width 6.
int CDIB::ValueWidth() {
    char buf[64];
    int width;
    if (!hasRaw()) return m_displayBits == 24 ? 10 : 3;
    const bool negative = m_stats.min < 0 && m_stats.hasValues();
    const char conv = negative ? 'd' : 'u';
    switch (m_rawBits) {
    case 8: width = negative ? 4 : 3; break;
    case 16: width = (m_stats.min < -9999 && m_stats.hasValues()) ? 6 : 5; break;
    default:
        if (m_dataKind == DataKind::Float) {
            int a = std::snprintf(buf, sizeof buf, "%g", m_stats.min);
            int c = std::snprintf(buf, sizeof buf, "%g", m_stats.max);
            return std::max({a, c, 8});
        } else if (m_dataKind == DataKind::Signed) {
            int a = std::snprintf(buf, sizeof buf, "%ld",
                                  static_cast<long>(std::clamp(m_stats.min, -2147483648.0, 2147483647.0)));
            int c = std::snprintf(buf, sizeof buf, "%ld",
                                  static_cast<long>(std::clamp(m_stats.max, -2147483648.0, 2147483647.0)));
            width = std::max(a, c);
        } else {
            width = std::snprintf(buf, sizeof buf, "%lu",
                                  static_cast<unsigned long>(std::clamp(m_stats.max, 0.0, 4294967295.0)));
        }
    }
    // Unsigned 32-bit data with a maximum of 70000 gives width 5, so "%05lu".
    if (m_rawBits == 32) std::snprintf(buf, sizeof buf, "%%0%dl%c", width, conv);
    else std::snprintf(buf, sizeof buf, "%%0%d%c", width, conv);
    m_valueFormat = buf;
    return width;
}

// NaN prints "?". A 24-bit value prints as three red, green, blue fields. Display bytes print as
// three digits, passed through map when it is given and the value is 0..255. Float data prints
// with %g, and other raw values use m_valueFormat, cast to match its length and sign.
std::string CDIB::FormatValue(double value, int bits, const std::uint8_t* map, bool displaySide) const {
    char buf[64];
    if (value != value) return "?";
    if (bits == 24) {
        const auto rgb = static_cast<std::uint32_t>(value);
        std::snprintf(buf, sizeof buf, "%03d,%03d,%03d", (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
        return buf;
    }
    if (displaySide || !hasRaw()) {
        int v = static_cast<int>(value);
        if (map && v >= 0 && v < 256) v = map[v];
        std::snprintf(buf, sizeof buf, "%03d", v);
        return buf;
    }
    if (m_dataKind == DataKind::Float) {
        std::snprintf(buf, sizeof buf, "%g", value);
        return buf;
    }
    // The cast follows the format string itself, so a format set by ValueWidth for other data
    // would still get a matching argument type.
    const bool lng = m_valueFormat.find('l') != std::string::npos;
    const bool sgn = m_valueFormat.back() == 'd';
    if (lng) {
        if (sgn) std::snprintf(buf, sizeof buf, m_valueFormat.c_str(), static_cast<long>(value));
        else
            std::snprintf(buf, sizeof buf, m_valueFormat.c_str(),
                          static_cast<unsigned long>(static_cast<long long>(value)));
    } else {
        if (sgn) std::snprintf(buf, sizeof buf, m_valueFormat.c_str(), static_cast<int>(value));
        else
            std::snprintf(buf, sizeof buf, m_valueFormat.c_str(), static_cast<unsigned>(static_cast<long long>(value)));
    }
    return buf;
}

// Builds tab-separated rows, each ending in a newline. ValueWidth runs first, so raw integers
// share one width. A 24-bit display goes pixel by pixel through GetValue; otherwise whole rows
// come from GetRow, and map applies only to display bytes.
std::string CDIB::ValuesAsText(const Rect& rect, const std::uint8_t* map, bool showDisplay) {
    std::string text;
    const Rect r = rect.intersected(wholeRect());
    if (r.empty() || empty()) return text;
    ValueWidth();
    const bool display = showDisplay || !hasRaw();
    std::vector<double> row(static_cast<std::size_t>(r.width()));
    for (int y = r.top; y < r.bottom; ++y) {
        if (m_displayBits == 24) {
            for (int x = r.left; x < r.right; ++x) {
                text += FormatValue(GetValue(x, y), 24, nullptr, true);
                text += x + 1 < r.right ? '\t' : '\n';
            }
            continue;
        }
        GetRow({r.left, y, r.right, y + 1}, row, display);
        for (int i = 0; i < r.width(); ++i) {
            text += FormatValue(row[i], 8, display ? map : nullptr, display);
            text += i + 1 < r.width() ? '\t' : '\n';
        }
    }
    return text;
}

// which 0 takes the display, 1 the raw block, and 2 the raw block or, without one, the display.
// packed builds a bitmap with its colour table and image size; otherwise the rows are laid out one
// after another, each exactly span bytes long. An empty result means the block was unusable or the
// clip empty.
ExtractedBlock CDIB::ExtractBlock(int which, const Rect& rect, const std::uint8_t* map, bool packed) const {
    ExtractedBlock out;
    const PackedBitmap* src = nullptr;
    bool isDisplay = false;
    if (which == 0 || (which == 2 && !hasRaw())) {
        src = &m_display;
        isDisplay = true;
    } else if (hasRaw()) {
        src = &m_raw;
    }
    if (!src || !usable(*src)) return out;
    const Rect r = rect.intersected(wholeRect());
    if (r.empty()) return out;
    const int bits = src->bits();
    const std::size_t pixelBytes = static_cast<std::size_t>(bits / 8);
    const std::size_t span = pixelBytes * static_cast<std::size_t>(r.width());
    // The map is a byte table, so it applies only to 8-bit display bytes.
    const bool applyMap = map && isDisplay && bits == 8;
    auto copyRow = [&](std::byte* dst, int y) {
        const std::byte* s = src->row(y).data() + pixelBytes * static_cast<std::size_t>(r.left);
        if (applyMap)
            for (std::size_t i = 0; i < span; ++i) dst[i] = static_cast<std::byte>(map[std::to_integer<int>(s[i])]);
        else std::memcpy(dst, s, span);
    };
    out.bits = bits;
    if (packed) {
        PackedBitmap b = PackedBitmap::allocate(r.width(), r.height(), bits, src->colourCount());
        if (b.empty()) return out;
        if (bits <= 8) {
            auto from = src->colourTable();
            auto to = b.colourTable();
            std::memcpy(to.data(), from.data(), std::min(from.size(), to.size()));
        }
        for (int y = r.top; y < r.bottom; ++y) copyRow(b.row(y - r.top).data(), y);
        b.setSizeImage(static_cast<std::uint32_t>(b.rowBytes() * static_cast<std::size_t>(r.height())));
        // For raw data, the X pixels-per-metre field carries the data kind; it is 0 for display
        // bytes.
        b.setXPelsPerMeter(isDisplay ? 0 : static_cast<std::int32_t>(m_dataKind));
        out.packed = std::move(b);
    } else {
        try {
            out.bare.resize(span * static_cast<std::size_t>(r.height()));
        } catch (const std::bad_alloc&) {
            // A bits value of 0 tells the caller the bare copy could not be allocated.
            out.bits = 0;
            return out;
        }
        for (int y = r.top; y < r.bottom; ++y) copyRow(out.bare.data() + span * static_cast<std::size_t>(y - r.top), y);
    }
    return out;
}

// Extracts the display through map and the raw block without a map, and changes no member until
// both succeed, so a failure leaves this image unchanged. The palette comes from the new display's
// colour table.
bool CDIB::InitFromRect(const CDIB& source, const Rect& rect, const std::uint8_t* map) {
    const Rect r = rect.intersected(source.wholeRect());
    if (r.empty() || source.empty()) return false;
    ExtractedBlock d = source.ExtractBlock(0, r, map, true);
    if (d.packed.empty()) return false;
    ExtractedBlock raw;
    if (source.hasRaw()) {
        raw = source.ExtractBlock(1, r, nullptr, true);
        if (raw.packed.empty()) return false;
    }
    m_display = std::move(d.packed);
    m_raw = std::move(raw.packed);
    m_width = r.width();
    m_height = r.height();
    m_displayBits = source.m_displayBits;
    m_rawBits = source.m_rawBits;
    m_dataKind = source.m_dataKind;
    m_fileFormat = source.m_fileFormat;
    m_valueFormat = source.m_valueFormat;
    CopySettings(source);
    return MakePalette(-1);
}

namespace {
// An empty block counts as success, so an image without raw data reflects cleanly. Flag 1 swaps
// whole pixels within each row; flag 2 swaps whole rows.
bool reflectBlock(PackedBitmap& b, int flags) {
    if (b.empty()) return true;
    if (!usable(b)) return false;
    const int w = b.width(), h = b.height();
    const std::size_t px = static_cast<std::size_t>(b.bits() / 8);
    if (flags & 1) {
        std::vector<std::byte> tmp(px);
        for (int y = 0; y < h; ++y) {
            std::byte* row = b.row(y).data();
            for (int i = 0, j = w - 1; i < j; ++i, --j) {
                std::memcpy(tmp.data(), row + i * px, px);
                std::memcpy(row + i * px, row + j * px, px);
                std::memcpy(row + j * px, tmp.data(), px);
            }
        }
    }
    if (flags & 2) {
        for (int i = 0, j = h - 1; i < j; ++i, --j)
            std::swap_ranges(b.row(i).begin(), b.row(i).end(), b.row(j).begin());
    }
    return true;
}
} // namespace

// Both blocks are checked before either is touched, so the two stay aligned.
bool CDIB::Reflect(int flags) {
    if (m_display.empty()) return false;
    if (!usable(m_display) || (hasRaw() && !usable(m_raw))) return false;
    return reflectBlock(m_display, flags) && reflectBlock(m_raw, flags);
}

// The table is either 256 bytes given directly or byte 2 of each four-byte colour entry of a
// packed 8-bit bitmap, with indices beyond that table mapping to themselves. Only the first
// m_width bytes of each row change.
bool CDIB::RemapDisplay(std::span<const std::byte> map, bool mapIsByteTable) {
    if (m_display.empty() || m_display.bits() != 8) return false;
    std::array<std::uint8_t, 256> table{};
    if (mapIsByteTable) {
        if (map.size() < 256) return false;
        for (int i = 0; i < 256; ++i) table[i] = std::to_integer<std::uint8_t>(map[i]);
    } else {
        PackedBitmap m = PackedBitmap::fromPacked(map);
        if (m.empty() || m.bits() != 8) return false;
        auto t = m.colourTable();
        for (int i = 0; i < 256; ++i)
            table[i] =
                4u * i + 2 < t.size() ? std::to_integer<std::uint8_t>(t[4u * i + 2]) : static_cast<std::uint8_t>(i);
    }
    for (int y = 0; y < m_height; ++y)
        for (std::byte& v : m_display.row(y).first(static_cast<std::size_t>(m_width)))
            v = static_cast<std::byte>(table[std::to_integer<int>(v)]);
    // After a bitmap map the display bytes are themselves levels, so the colour table becomes a
    // grey ramp and the palette is rebuilt from it.
    if (!mapIsByteTable) {
        auto t = m_display.colourTable();
        for (std::size_t i = 0; i + 3 < t.size(); i += 4) {
            const auto level = static_cast<std::byte>(i / 4);
            t[i] = t[i + 1] = t[i + 2] = level;
            t[i + 3] = std::byte{0};
        }
        MakePalette(-1);
    }
    return true;
}

namespace {

// Display conversion of one raw value; identical for the table and the direct paths.
struct DisplayMapping {
    // flower is the lower bound after the transform; scale turns a transformed offset into display
    // levels.
    double flower, scale;
    int transform, levels;
    const std::uint8_t* map;

    // Transform 1 is log10(v + 1) for positive v, so f(99, 1) = 2; any other value, or transform,
    // is unchanged.
    static double f(double v, int transform) { return transform == 1 && v > 0 ? std::log10(v + 1) : v; }

    // With a map, the position picks one of levels entries, clamped to 0..levels-1; without one,
    // it becomes a byte directly. With flower 0 and scale 255 / 1000, 500 gives 127.5 and so 128.
    std::uint8_t operator()(double v) const {
        if (map) {
            const double t = (v - flower) * scale;
            int index;
            if (!(t >= 0)) index = 0; // below the range, or NaN
            else if (t < levels - 1) index = static_cast<int>(t + 0.5);
            else index = levels - 1;
            return map[index];
        }
        return displayByte((f(v, transform) - flower) * scale);
    }
};

// 8- and 16-bit integer data go through a table of 256 or 65536 entries built once; 32-bit and
// float data are mapped pixel by pixel. The bands run in parallel, and each writes only its own
// display rows.
template <typename T>
void buildRows(const PackedBitmap& raw, PackedBitmap& display, int width, const DisplayMapping& m) {
    constexpr bool kTable = sizeof(T) <= 2 && std::is_integral_v<T>;
    std::vector<std::uint8_t> lut;
    if constexpr (kTable) {
        // 8- and 16-bit data: every possible value through the same mapping once, then a lookup.
        constexpr int n = 1 << (8 * sizeof(T));
        lut.resize(n);
        for (int i = 0; i < n; ++i) {
            // The index goes through the unsigned type, so a signed value's entry sits at its bit
            // pattern: int8 -1 is entry 255.
            T v = static_cast<T>(static_cast<std::make_unsigned_t<T>>(i));
            lut[static_cast<std::size_t>(i)] = m(static_cast<double>(v));
        }
    }
    parallelBands(raw.height(), kBandRows, [&](int, int y0, int y1) {
        // Locals: the byte stores could alias anything reached through the captures, which
        // would then be loaded again for every pixel.
        const std::uint8_t* const table = lut.data();
        const int n = width;
        const DisplayMapping map = m;
        for (int y = y0; y < y1; ++y) {
            const std::byte* src = raw.row(y).data();
            auto* dst = reinterpret_cast<std::uint8_t*>(display.row(y).data());
            int x = 0;
            if constexpr (kTable) {
                // Eight looked-up bytes gathered into one store.
                for (; x + 8 <= n; x += 8) {
                    std::uint64_t eight = 0;
                    for (int k = 0; k < 8; ++k) {
                        T v;
                        std::memcpy(&v, src + (x + k) * sizeof(T), sizeof(T));
                        eight |= static_cast<std::uint64_t>(table[static_cast<std::make_unsigned_t<T>>(v)]) << (8 * k);
                    }
                    // A little-endian store puts byte k of eight at dst[x + k], in pixel order.
                    le::store<std::uint64_t>(reinterpret_cast<std::byte*>(dst + x), eight);
                }
            }
            for (; x < n; ++x) {
                T v;
                std::memcpy(&v, src + x * sizeof(T), sizeof(T));
                if constexpr (kTable) dst[x] = table[static_cast<std::make_unsigned_t<T>>(v)];
                else dst[x] = map(static_cast<double>(v));
            }
        }
    });
}

} // namespace

// Needs raw data and an 8-bit display. Bounds are normalised first: an upper bound of 0 becomes 1,
// and equal bounds become 0..upper, or lower..1 when negative, so 5..5 shows as 0..5. A zero or
// non-finite span gives scale 0, which maps every value to the lowest level.
bool CDIB::BuildDisplay(double lower, double upper, int transform, int levels, const std::uint8_t* map) {
    if (!hasRaw() || !usable(m_raw) || m_display.empty() || m_display.bits() != 8) return false;
    if (levels < 1) return false;
    if (transform != 1) transform = 0;
    if (upper != lower && upper == 0) upper = 1;
    if (upper == lower) {
        if (upper < 0) {
            upper = 1;
        } else {
            lower = 0;
            if (upper == 0) upper = 1;
        }
    }
    DisplayMapping m{};
    m.transform = transform;
    m.levels = levels;
    m.map = map;
    m.flower = DisplayMapping::f(lower, transform);
    const double span = DisplayMapping::f(upper, transform) - m.flower;
    m.scale = span != 0 && std::isfinite(span) ? (levels - 1) / span : 0;
    // The format code selects the stored element type; any other code builds nothing.
    switch (formatCode()) {
    case 8: buildRows<std::uint8_t>(m_raw, m_display, m_width, m); break;
    case 9: buildRows<std::int8_t>(m_raw, m_display, m_width, m); break;
    case 16: buildRows<std::uint16_t>(m_raw, m_display, m_width, m); break;
    case 17: buildRows<std::int16_t>(m_raw, m_display, m_width, m); break;
    case 32: buildRows<std::uint32_t>(m_raw, m_display, m_width, m); break;
    case 33: buildRows<std::int32_t>(m_raw, m_display, m_width, m); break;
    case 34: buildRows<float>(m_raw, m_display, m_width, m); break;
    default: return false;
    }
    return true;
}

// Types 2 and above go to the histogram stretch with the new null rule, which is restored if that
// stretch fails. Types 0 and 1 need raw data; they store their settings before the display is
// built with 256 levels and no map.
bool CDIB::ApplyStretch(const StretchSettings& s) {
    if (empty()) return false;
    if (s.type >= 2) {
        const NullSpec before = m_null;
        m_null = s.nullOn ? NullSpec{s.nullValue, s.nullRule} : NullSpec{};
        if (applyHistogramStretch(*this, s)) return true;
        m_null = before;
        return false;
    }
    if (!hasRaw()) return false;
    m_null = s.nullOn ? NullSpec{s.nullValue, s.nullRule} : NullSpec{};
    m_stretchType = s.type;
    m_lower = s.lower;
    m_upper = s.upper;
    return BuildDisplay(m_lower, m_upper, m_stretchType, 256, nullptr);
}

// Rebuilds the display from the stored stretch type, range and null rule.
bool CDIB::Redisplay() {
    if (!hasRaw()) return false;
    StretchSettings s;
    s.type = m_stretchType;
    s.lower = m_lower;
    s.upper = m_upper;
    s.nullOn = m_null.active();
    s.nullValue = m_null.value;
    s.nullRule = m_null.rule;
    return ApplyStretch(s);
}

// Class width is a nice step near 1/1500 of the display range. For part of the image, when that
// step is not 1, the range and width come from the area's own statistics instead. With 0..3000 in
// integers the step is NiceStep(2) = 2, giving first 0 and 1501 classes.
HistogramClasses CDIB::HistogramBins(const Rect& rect, bool useDisplay) const {
    HistogramClasses h;
    if (useDisplay || !hasRaw()) return h;
    const bool whole = rect.empty() || rect.intersected(wholeRect()) == wholeRect();
    double lower = m_lower, upper = m_upper;
    double w = NiceStep((upper - lower) * 0.0006666666666666666, isFloat());
    if (!whole && w != 1) {
        const AreaStats a = Statistics(rect, false);
        lower = a.min;
        upper = a.max;
        w = NiceStep((upper - lower) * 0.0006666666666666666, isFloat());
    }
    if (!std::isfinite(lower) || !std::isfinite(upper) || upper < lower) return h;
    // The first class starts at a whole multiple of the width at or below the lower bound.
    const double first = std::floor(lower / w) * w;
    const double count = std::trunc((upper - first) / w) + 1;
    // A range of 1/1500 steps gives at most a few thousand classes; anything else is broken data.
    if (!(count >= 1) || count > 1e7) return h;
    h.count = static_cast<int>(count);
    h.width = w;
    h.first = first;
    return h;
}

// Takes the range from the statistics, or 0..255 without them, then moves a bound past the null
// value according to the rule, with eps as the step: 1 for integers and a tiny amount for floats.
// Under rule 0, an integer image with min and null -9999 and secondLow 0 gets lower bound 0.
void CDIB::DeriveDisplayRange() {
    double lower = 0, upper = 255;
    if (m_stats.hasValues()) {
        lower = m_stats.min;
        upper = m_stats.max;
    }
    const double eps = isFloat() ? 2.220446e-16 : 1;
    if (m_null.active()) {
        const double nv = m_null.value;
        switch (m_null.rule) {
        case 0:
            if (m_null.isNull(m_stats.min)) lower = nv < m_stats.secondLow ? m_stats.secondLow : nv + eps;
            else if (m_null.isNull(m_stats.max)) upper = nv > m_stats.secondHigh ? m_stats.secondHigh : nv - eps;
            break;
        case 1:
            if (nv >= lower) lower = std::min(nv + eps, m_stats.secondLow);
            break;
        case 2:
            if (nv > lower) lower = std::max(nv, m_stats.secondLow);
            break;
        case 3:
            if (nv <= upper) upper = std::max(nv - eps, m_stats.secondHigh);
            break;
        case 4:
            if (nv < upper) upper = std::min(nv, m_stats.secondHigh);
            break;
        default: break;
        }
    }
    // A range narrower than one step is widened to one unit.
    if (upper - lower < eps) upper = lower + 1;
    m_lower = lower;
    m_upper = upper;
}

// A whole-image part replaces the statistics; a partial one only widens them. Either way the
// display range is derived again.
void CDIB::MergeStatistics(const ValueStats& part, bool wholeImage) {
    if (wholeImage) {
        m_stats = part;
    } else {
        // Each value is replaced only where the part extends the range.
        m_stats.min = std::min(m_stats.min, part.min);
        m_stats.secondLow = std::min(m_stats.secondLow, part.secondLow);
        m_stats.max = std::max(m_stats.max, part.max);
        m_stats.secondHigh = std::max(m_stats.secondHigh, part.secondHigh);
    }
    DeriveDisplayRange();
}

} // namespace tarnu
