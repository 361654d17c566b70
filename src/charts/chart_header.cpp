/*
 * Encodes and decodes the header that opens chart files and the optional legend trailer that
 * follows their data, using the little-endian writer and reader from base/le. Texts travel as
 * archive strings, which have a length prefix escaped by 0xFF and a body that is 8-bit Latin-1 or,
 * after the 0xFFFE mark, UTF-16 converted to UTF-8. Writing always emits the -2 form. Reading
 * accepts -2, -1 and non-negative marks, and derives series names when the file has none. The
 * legend trailer is recognised only by its four-byte mark.
 */
#include "charts/chart_header.h"

#include "base/text.h"

#include <algorithm>

namespace tarnu {

namespace {

// Text of the series of a colour composite when a file names none.
constexpr const char* kRgbSeriesNames = "Red|Green|Blue";

// Appends one UTF-16 code unit sequence as UTF-8 (unpaired surrogates become '?').
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Code points from 0x10000 arise only from surrogate pairs joined in readArchiveString;
        // for example 0x1F600 is written as F0 9F 98 80.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length that follows a 0xFF escape: 16 bits, or 32 bits after 0xFFFF. `wide` is set by
// the 0xFFFE mark of a 16-bit string, which is followed by the length again.
bool readLength(le::Reader& r, std::uint32_t& length, bool& wide) {
    std::uint8_t b = r.get<std::uint8_t>();
    if (r.failed()) return false;
    // A first byte below 0xFF is the length itself; only 0xFF escapes to a wider field.
    if (b < 0xFF) {
        length = b;
        return true;
    }
    std::uint16_t w = r.get<std::uint16_t>();
    if (r.failed()) return false;
    // After the wide mark the whole length prefix repeats, so the recursion runs at most once: a
    // second mark fails instead.
    if (w == 0xFFFE) {
        if (wide) return false; // a second wide mark is not a length
        wide = true;
        return readLength(r, length, wide);
    }
    if (w < 0xFFFF) {
        length = w;
        return true;
    }
    // 0xFFFF escapes to a 32-bit length; for example FF FF FF 10 00 01 00 gives 65552.
    length = r.get<std::uint32_t>();
    return !r.failed();
}

} // namespace

void writeArchiveString(le::Writer& w, std::string_view utf8) {
    // The length is taken after conversion, so it counts Latin-1 bytes, not UTF-8 bytes.
    const std::string text = utf8ToLatin1(utf8);
    const std::size_t n = text.size();
    if (n < 0xFF) {
        w.put<std::uint8_t>(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        w.put<std::uint8_t>(0xFF);
        w.put<std::uint16_t>(static_cast<std::uint16_t>(n));
    } else {
        w.put<std::uint8_t>(0xFF);
        w.put<std::uint16_t>(0xFFFF);
        w.put<std::uint32_t>(static_cast<std::uint32_t>(n));
    }
    w.text(text);
}

bool readArchiveString(le::Reader& r, std::string& utf8) {
    std::uint32_t length = 0;
    bool wide = false;
    if (!readLength(r, length, wide)) return false;
    // In a wide string the length counts UTF-16 units of two bytes each.
    const std::size_t bytes = static_cast<std::size_t>(length) * (wide ? 2 : 1);
    // Checked before taking the span, so a corrupt length fails the reader instead of reading past
    // the buffer.
    if (bytes > r.remaining()) {
        r.skip(r.remaining() + 1); // marks the reader as failed
        return false;
    }
    auto data = r.bytes(bytes);
    if (!wide) {
        utf8 = latin1ToUtf8({reinterpret_cast<const char*>(data.data()), data.size()});
        return true;
    }
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t c = le::load<std::uint16_t>(data.data() + 2 * i);
        // A high surrogate followed by a low one forms one code point; for example D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            const std::uint32_t low = le::load<std::uint16_t>(data.data() + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                // The unit after an unpaired high surrogate is not consumed, so it is decoded on
                // its own in the next pass.
                c = '?';
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = '?';
        }
        appendUtf8(out, c);
    }
    utf8 = std::move(out);
    return true;
}

void writeChartHeader(le::Writer& w, const ChartHeader& h) {
    // The mark is always -2, whatever h.formatMark holds. The field order must match the -2 branch
    // of readChartHeader.
    w.put<std::int16_t>(-2);
    w.put<std::uint16_t>(h.items);
    w.put<std::uint16_t>(h.series);
    w.put<std::int32_t>(h.source.left);
    w.put<std::int32_t>(h.source.top);
    w.put<std::int32_t>(h.source.right);
    w.put<std::int32_t>(h.source.bottom);
    writeArchiveString(w, h.seriesNames);
    w.put<std::int32_t>(h.textColour);
    writeArchiveString(w, h.chartName);
    writeArchiveString(w, h.xAxisName);
    writeArchiveString(w, h.yAxisName);
    writeArchiveString(w, h.description);
    w.put<std::uint16_t>(h.showDescription ? 1 : 0);
    w.put<std::uint16_t>(h.threeSeries ? 1 : 0);
}

Result readChartHeader(le::Reader& r, ChartHeader& out) {
    // Fields are read into a local header so that `out` changes only when the whole header
    // succeeds.
    ChartHeader h;
    auto truncated = [] { return Result::fail(Msg::BadFormat, "The chart header is truncated."); };
    h.formatMark = r.get<std::int16_t>();
    if (r.failed()) return truncated();
    if (h.formatMark < -2) return Result::fail(Msg::BadFormat, "Unknown chart format mark.");
    bool hasNames = false;
    // In the oldest form the mark is itself the item count and there is one series; for example a
    // mark of 256 gives 256 items.
    if (h.formatMark >= 0) {
        h.items = static_cast<std::uint16_t>(h.formatMark);
        h.series = 1;
    } else {
        h.items = r.get<std::uint16_t>();
        h.series = r.get<std::uint16_t>();
        // Only the -2 form carries the source rectangle and the series names; -1 has only the two
        // counts.
        if (h.formatMark == -2) {
            h.source.left = r.get<std::int32_t>();
            h.source.top = r.get<std::int32_t>();
            h.source.right = r.get<std::int32_t>();
            h.source.bottom = r.get<std::int32_t>();
            if (!readArchiveString(r, h.seriesNames)) return truncated();
            hasNames = true;
        }
    }
    h.textColour = r.get<std::int32_t>();
    // A failure in the integer reads above is caught here, because readLength tests the reader's
    // failed state before using a length.
    if (!readArchiveString(r, h.chartName) || !readArchiveString(r, h.xAxisName) ||
        !readArchiveString(r, h.yAxisName) || !readArchiveString(r, h.description))
        return truncated();
    h.showDescription = r.get<std::uint16_t>() != 0;
    // Only the -2 form stores the three-series flag.
    if (h.formatMark == -2) h.threeSeries = r.get<std::uint16_t>() != 0;
    if (r.failed()) return truncated();
    // For example, a description "Band 4 : From (0, 0) To (9, 9)" gives the names "Band 4 " and
    // leaves " From (0, 0) To (9, 9)" as the description.
    if (!hasNames || h.seriesNames.empty()) {
        if (h.series == 3) {
            h.seriesNames = kRgbSeriesNames;
            h.threeSeries = true;
        } else if (const auto colon = h.description.find(':'); colon != std::string::npos) {
            h.seriesNames = h.description.substr(0, colon);
            h.description.erase(0, colon + 1);
        } else {
            // Without a colon the whole description becomes the names, and the description is
            // kept.
            h.seriesNames = h.description;
        }
    }
    out = std::move(h);
    return Result::success();
}

namespace {
constexpr char kLegendMark[4] = {'T', 'L', 'G', 'D'};
} // namespace

void writeChartLegend(le::Writer& w, const ChartHeader& h) {
    // A new chart's legend (empty, shown) writes nothing, so such files end right after their
    // data.
    if (h.legend.empty() && h.showLegend) return;
    w.bytes(std::as_bytes(std::span(kLegendMark)));
    w.put<std::uint16_t>(h.showLegend ? 1 : 0);
    writeArchiveString(w, h.legend);
}

Result readChartLegend(le::Reader& r, ChartHeader& h) {
    // Fewer bytes than the mark means there is no trailer, which is not an error.
    if (r.remaining() < sizeof kLegendMark) return Result::success();
    const auto mark = r.bytes(sizeof kLegendMark);
    // A different mark is ignored as foreign data, but its four bytes stay consumed.
    if (!std::equal(mark.begin(), mark.end(), std::as_bytes(std::span(kLegendMark)).begin())) return Result::success();
    const std::uint16_t show = r.get<std::uint16_t>();
    std::string text;
    if (r.failed() || !readArchiveString(r, text))
        return Result::fail(Msg::BadFormat, "The legend at the end of the chart file is cut short.");
    // h is changed only after the flag and the text have both been read.
    h.showLegend = show != 0;
    h.legend = std::move(text);
    return Result::success();
}

} // namespace tarnu
