/*
 * Builds, measures, exports and stores transect documents. MakeFromImages samples each channel
 * along a line, and MakeProfile takes one value per channel at a single pixel; both build the
 * series and the chart header in locals and replace the document's state only after every check
 * passes, so a failed call leaves the document unchanged. Statistics, ValueRange, Runs and the
 * legend and text helpers read the stored series and treat NaN as a missing sample. WriteFile and
 * ReadFile use the same field order: chart header, profile flag, each series' pen fields and
 * samples, the two coordinate records, then the legend. ReadFile also accepts the older layout
 * with 8-bit samples.
 */
#include "charts/transect_doc.h"

#include "base/byte_source.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tarnu {

namespace {

// Each statistic takes this value when a series holds no number.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kLegendHeader = "Minimum\tMaximum\tMean value";
constexpr const char* kUndefinedText = "undefined\t";

// Series colours as colour references (0x00BBGGRR).
constexpr std::int32_t kSeriesColours[12] = {
    0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0x00FFFF, 0xFFFF00,
    0x000080, 0x008000, 0x800000, 0x000000, 0x808080, 0xC0C0C0,
};

Result truncatedFile() { return Result::fail(Msg::BadFormat, "The transect file is truncated."); }

// Whether fmt is text with exactly one floating-point conversion and no other.
bool singleDoubleFormat(const std::string& fmt) {
    // Counts the conversions and returns false at the first one that is not a floating-point
    // conversion, with "%%" taken as a literal. So "%.2f" and "%%%g" pass, "%g %g" fails with two
    // conversions, and "%lf" fails because no length modifier is accepted.
    int conversions = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') continue;
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            ++i;
            continue;
        }
        ++i;
        while (i < fmt.size() && std::strchr("-+ #0", fmt[i])) ++i;
        // Width and precision digits are counted together, and more than four refuse the format:
        // "%10.3f" has three digits and passes, while "%12.345f" has five and fails.
        int digits = 0;
        while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) ++i, ++digits;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) ++i, ++digits;
        }
        // A '%' at the very end of the text also fails here, because no conversion letter follows
        // it.
        if (digits > 4 || i >= fmt.size() || !std::strchr("fFeEgG", fmt[i])) return false;
        ++conversions;
    }
    return conversions == 1;
}

std::string formatOne(const std::string& fmt, double v) {
    // SeriesText only passes a format accepted by singleDoubleFormat, or "%g", so the one double
    // argument matches the format's single conversion. snprintf cuts any longer output to this
    // buffer.
    char buf[512];
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    std::snprintf(buf, sizeof buf, fmt.c_str(), v); // checked by singleDoubleFormat
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return buf;
}

} // namespace

// One series is drawn in black. Otherwise the colours cycle through the twelve-entry table, and
// DefaultStyle moves to the next pen style every twelve series: series i = 12 of 20 gets the first
// colour in style 1.
std::int32_t CTransectDoc::DefaultColour(int i, int n) { return n == 1 ? 0 : kSeriesColours[i % 12]; }

Result CTransectDoc::SetSeries(std::vector<TransectSeries> series) {
    // The count must fit the 16-bit series field of the chart header. Every series must match the
    // first one's length, because Items reads only series 0.
    if (series.empty() || series.size() > 0xFFFF) return Result::fail(Msg::BadArgument, "series count");
    for (const auto& s : series)
        if (s.samples.size() != series[0].samples.size()) return Result::fail(Msg::BadArgument, "series lengths");
    m_series = std::move(series);
    Touch();
    return Result::success();
}

Result CTransectDoc::MakeFromImages(const TransectSource& src) {
    if (src.channels.empty()) return Result::fail(Msg::UnusableInput);
    // The sample count is known from the line; a transect holds at most 65535 samples.
    auto reduced = [](std::int64_t d) { return d > 0 ? d - 1 : (d < 0 ? d + 1 : 0); };
    const std::int64_t steps = std::max(std::llabs(reduced(std::int64_t{src.line.x1} - src.line.x0)),
                                        std::llabs(reduced(std::int64_t{src.line.y1} - src.line.y0)));
    if (steps + 1 > 0xFFFF) return Result::fail(Msg::BadArgument, "The line is too long for a transect.");
    // A channel without its own stretch table uses channel 0's. With no tables at all, stretched
    // samples stay as they were sampled.
    const std::uint8_t* fallbackMap = src.maps.empty() ? nullptr : src.maps[0];
    std::vector<TransectSeries> series;
    const int n = static_cast<int>(src.channels.size());
    for (int k = 0; k < n; ++k) {
        const CDIB* image = src.channels[static_cast<std::size_t>(k)];
        // One unusable channel fails the whole transect, and this happens before any document
        // state has been touched.
        if (!image || image->empty() || image->displayBits() == 24) return Result::fail(Msg::UnusableInput);
        TransectSeries s;
        s.colour = DefaultColour(k, n);
        s.penStyle = DefaultStyle(k, n);
        s.samples = image->SampleLine(src.line, src.stretched);
        if (s.samples.empty()) return Result::fail(Msg::UnusableInput);
        if (src.stretched) {
            const std::size_t ks = static_cast<std::size_t>(k);
            const std::uint8_t* map = ks < src.maps.size() && src.maps[ks] ? src.maps[ks] : fallbackMap;
            // Only finite samples within 0..255 are mapped, indexed by their truncated value (12.7
            // reads entry 12). NaN and out-of-range samples pass through unchanged.
            if (map)
                for (double& v : s.samples)
                    if (std::isfinite(v) && v >= 0 && v <= 255) v = map[static_cast<int>(v)];
        }
        series.push_back(std::move(s));
    }

    const Line& l = src.line;
    ChartHeader chart;
    chart.items = static_cast<std::uint16_t>(series[0].samples.size());
    chart.series = static_cast<std::uint16_t>(series.size());
    chart.source = {l.x0, l.y0, l.x1, l.y1};
    // The description shows the last pixel rather than the stored end: (0, 0) to (10, 4) reads "To
    // (9, 3)". A coordinate that does not change along the line is shown as it is.
    auto towardStart = [](int from, int to) { return to > from ? to - 1 : (to < from ? to + 1 : to); };
    char buf[96];
    std::snprintf(buf, sizeof buf, " : From (%d, %d) To (%d, %d)", l.x0, l.y0, towardStart(l.x0, l.x1),
                  towardStart(l.y0, l.y1));
    chart.description = src.title + buf;
    // Names given by the source take priority. Three unnamed series are treated as a colour
    // composite. Otherwise every series repeats the title. In each case the names are joined by
    // '|'.
    if (!src.seriesNames.empty()) {
        for (std::size_t i = 0; i < src.seriesNames.size(); ++i)
            chart.seriesNames += (i ? "|" : "") + src.seriesNames[i];
    } else if (series.size() == 3) {
        chart.seriesNames = "Red|Green|Blue";
        chart.threeSeries = true;
    } else {
        for (std::size_t i = 0; i < series.size(); ++i) chart.seriesNames += (i ? "|" : "") + src.title;
    }
    // The start record maps a sample index along this line to map coordinates, and the end record
    // is the image's own model; PixelPosition chains the two.
    CoordModel along = src.coords;
    along.AlongLine(l.x0, l.y0, l.x1, l.y1);

    m_series = std::move(series);
    m_chart = std::move(chart);
    m_profile = false;
    m_start = along;
    m_end = src.coords;
    SetModifiedFlag(true);
    return Result::success();
}

Result CTransectDoc::MakeProfile(const TransectSource& src, int x, int y) {
    // The channel count becomes the sample count, so it must fit the 16-bit items field.
    if (src.channels.empty() || src.channels.size() > 0xFFFF) return Result::fail(Msg::UnusableInput);
    const std::uint8_t* fallbackMap = src.maps.empty() ? nullptr : src.maps[0];
    TransectSeries series;
    series.colour = DefaultColour(0, 1);
    series.penStyle = DefaultStyle(0, 1);
    // Each channel contributes exactly one sample, NaN unless the image is usable and the pixel
    // lies inside it, so sample positions stay aligned with channels.
    for (std::size_t k = 0; k < src.channels.size(); ++k) {
        const CDIB* image = src.channels[k];
        double v = std::nan("");
        if (image && !image->empty() && image->displayBits() != 24 && x >= 0 && y >= 0 && x < image->width() &&
            y < image->height()) {
            if (src.stretched) {
                const std::uint8_t* map = k < src.maps.size() && src.maps[k] ? src.maps[k] : fallbackMap;
                // With the stretch switch, the display byte is read directly and looked up in the
                // channel's table, or in channel 0's. With no table, the byte itself is the
                // sample.
                const int byte = std::to_integer<int>(image->display().row(y)[static_cast<std::size_t>(x)]);
                v = map ? map[byte] : byte;
            } else {
                const double raw = image->GetValue(x, y);
                // Without the stretch switch, the raw value is kept unless it is NaN or equals the
                // image's null value.
                if (!std::isnan(raw) && !image->isNull(raw)) v = raw;
            }
        }
        series.samples.push_back(v);
    }
    ChartHeader chart;
    chart.items = static_cast<std::uint16_t>(series.samples.size());
    chart.series = 1;
    // The source is a one-pixel box at the profile point, and the start record below uses a
    // one-pixel horizontal line from the same point.
    chart.source = {x, y, x + 1, y + 1};
    char buf[64];
    std::snprintf(buf, sizeof buf, ": At (%d, %d)", x, y);
    chart.description = src.title + buf;
    for (std::size_t i = 0; i < src.seriesNames.size(); ++i) chart.seriesNames += (i ? "|" : "") + src.seriesNames[i];
    if (chart.seriesNames.empty()) {
        std::snprintf(buf, sizeof buf, "Pixel (%d, %d)", x, y);
        chart.seriesNames = buf;
    }
    m_series = {std::move(series)};
    m_chart = std::move(chart);
    m_profile = true;
    m_start = src.coords;
    m_start.AlongLine(x, y, x + 1, y);
    m_end = src.coords;
    SetModifiedFlag(true);
    return Result::success();
}

// There is no bounds check here, so s must be below SeriesCount().
void CTransectDoc::SetSeriesPen(int s, std::int32_t colour, std::int32_t style) {
    auto& series = m_series[static_cast<std::size_t>(s)];
    series.colour = colour;
    series.penStyle = style;
    SetModifiedFlag(true);
}

std::pair<double, double> CTransectDoc::PixelPosition(double t) const {
    // The sample index becomes map coordinates through the start record, which the end record then
    // turns back into image pixels.
    const auto [X, Y] = m_start.toMap(t, 0);
    return m_end.toPixel(X, Y);
}

TransectStatistics CTransectDoc::Statistics(int s) const {
    // NaN samples are skipped, but infinite ones are counted. For {1, NaN, 3} the result is min 1,
    // max 3 and mean 4 / 2 = 2.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0;
    std::size_t count = 0;
    for (double v : Series(s).samples) {
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        ++count;
    }
    if (count == 0) return {kMissing, kMissing, kMissing};
    return {lo, hi, sum / static_cast<double>(count)};
}

std::pair<double, double> CTransectDoc::ValueRange() const {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    auto take = [&](int s) {
        const TransectStatistics st = Statistics(s);
        if (std::isnan(st.min)) return;
        lo = std::min(lo, st.min);
        hi = std::max(hi, st.max);
    };
    // A profile with two or more series is scaled to its second series alone, at index 1.
    if (m_profile && SeriesCount() >= 2) take(1);
    else
        for (int s = 0; s < SeriesCount(); ++s) take(s);
    // lo stays above hi only when no series had a number, because then both bounds keep their
    // starting infinities.
    if (lo > hi) return {0, 1};
    return {lo, hi};
}

std::vector<SampleRun> CTransectDoc::Runs(int s) const {
    std::vector<SampleRun> runs;
    const auto& v = Series(s).samples;
    const int n = static_cast<int>(v.size());
    // Each run starts at a number and extends up to the next NaN or the end. For example, {1, NaN,
    // 2, 3} gives the runs (0, 1) and (2, 2).
    for (int i = 0; i < n;) {
        if (std::isnan(v[static_cast<std::size_t>(i)])) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && !std::isnan(v[static_cast<std::size_t>(j)])) ++j;
        runs.push_back({i, j - i});
        i = j;
    }
    return runs;
}

std::string CTransectDoc::LegendHeader() { return kLegendHeader; }

std::string CTransectDoc::LegendValues(int s) const {
    const TransectStatistics st = Statistics(s);
    std::string out;
    // Values come in header order (minimum, maximum, mean), each ending in a tab. For {1, NaN, 3}
    // the text is " 1.0000\t 3.0000\t 2.0000\t".
    for (double v : {st.min, st.max, st.mean}) {
        if (std::isnan(v)) {
            out += kUndefinedText;
            continue;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, " %.4f\t", v);
        out += buf;
    }
    return out;
}

std::string CTransectDoc::SeriesText(int s, const std::string& format) const {
    const std::string fmt = singleDoubleFormat(format) ? format : "%g";
    std::string out;
    for (double v : Series(s).samples) {
        out += std::isnan(v) ? std::string("?") : formatOne(fmt, v);
        out += '\n';
    }
    return out;
}

std::vector<std::byte> CTransectDoc::WriteFile() const {
    // Nothing is written when there are no series or more samples than the 16-bit items field
    // holds; OnSaveDocument treats the empty result as a failed save.
    if (m_series.empty() || Items() > 0xFFFF) return {};
    ChartHeader h = m_chart;
    // The header's counts are rewritten from the series, so the counts in the file match the data
    // that follows.
    h.items = static_cast<std::uint16_t>(Items());
    h.series = static_cast<std::uint16_t>(m_series.size());
    le::Writer w;
    writeChartHeader(w, h);
    w.put<std::int16_t>(m_profile ? 1 : 0);
    for (const auto& s : m_series) {
        w.put<std::int32_t>(s.colour);
        w.put<std::int32_t>(s.penStyle);
        for (double v : s.samples) w.put<double>(v);
    }
    // Each coordinate record is prefixed by its 16-bit byte length, which ReadFile uses to cut the
    // record out.
    for (const CoordModel* m : {&m_start, &m_end}) {
        const auto record = m->Write();
        w.put<std::uint16_t>(static_cast<std::uint16_t>(record.size()));
        w.bytes(record);
    }
    writeChartLegend(w, h);
    return w.take();
}

Result CTransectDoc::ReadFile(std::span<const std::byte> bytes) {
    le::Reader r(bytes);
    ChartHeader h;
    if (Result hr = readChartHeader(r, h); !hr) return hr;
    // Zero series or zero items would give an empty document, so both are refused.
    if (h.series == 0 || h.items == 0) return Result::fail(Msg::BadFormat, "The transect holds no samples.");
    const std::size_t items = h.items, count = h.series;
    std::vector<TransectSeries> series;
    bool profile = false;
    CoordModel start, end;
    // The current layout is marked by formatMark -2; any other value selects the older layout.
    if (h.formatMark != -2) {
        // The older form: 8-bit samples, series after series, in the default pens.
        if (items * count > r.remaining()) return truncatedFile();
        for (std::size_t k = 0; k < count; ++k) {
            TransectSeries s;
            s.colour = DefaultColour(static_cast<int>(k), static_cast<int>(count));
            s.penStyle = DefaultStyle(static_cast<int>(k), static_cast<int>(count));
            s.samples.reserve(items);
            for (std::size_t i = 0; i < items; ++i) s.samples.push_back(r.get<std::uint8_t>());
            series.push_back(std::move(s));
        }
    } else {
        profile = r.get<std::int16_t>() != 0;
        // Each series takes two 4-byte pen fields plus eight bytes per sample, which is (items +
        // 1) × 8 bytes. For example, 100 items in 3 series need 2424 bytes. The check runs before
        // any reserve or read.
        if (r.failed() || (items + 1) * count > r.remaining() / 8) return truncatedFile();
        for (std::size_t k = 0; k < count; ++k) {
            TransectSeries s;
            s.colour = r.get<std::int32_t>();
            s.penStyle = r.get<std::int32_t>();
            s.samples.reserve(items);
            for (std::size_t i = 0; i < items; ++i) s.samples.push_back(r.get<double>());
            series.push_back(std::move(s));
        }
        for (CoordModel* m : {&start, &end}) {
            const std::uint16_t length = r.get<std::uint16_t>();
            const auto record = r.bytes(length);
            // A missing length or a missing record fails as truncated. A record that is present
            // but rejected by CoordModel::Read fails with its own message.
            if (r.failed()) return truncatedFile();
            if (!m->Read(record))
                return Result::fail(Msg::BadFormat, "A coordinate record of the transect is not valid.");
        }
    }
    // The legend follows the data in both layouts. An older file keeps default-constructed
    // coordinate records.
    if (Result lr = readChartLegend(r, h); !lr) return lr;
    // Fields are committed only after the legend has been read, so any failure leaves the document
    // as it was.
    m_series = std::move(series);
    m_chart = std::move(h);
    m_profile = profile;
    m_start = start;
    m_end = end;
    Touch();
    return Result::success();
}

Result CTransectDoc::OnSaveDocument(const std::string& path) {
    const auto bytes = WriteFile();
    if (bytes.empty()) return Result::fail(Msg::FailedToSave);
    return SaveBytes(path, bytes);
}

Result CTransectDoc::OnOpenDocument(const std::string& path) {
    return OpenBytes(path, [this](std::span<const std::byte> b) { return ReadFile(b); });
}

} // namespace tarnu
