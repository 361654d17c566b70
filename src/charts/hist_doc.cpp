/*
 * Builds histogram documents, computes their statistics, formats their texts and stores them as
 * ".hst" bytes. Series come from images through MakeFromImages or from file bytes through
 * ReadFile. Both routes hand the series to SetSeries on a temporary document, which checks them
 * and computes the cumulative counts, the per-series totals and two statistics entries per series.
 * The results are then moved into the members, so m_series, m_totals and m_stats stay parallel and
 * the document is unchanged on failure. Query and text methods address curve 2s as the counts of
 * series s and curve 2s + 1 as its cumulative counts.
 */
#include "charts/hist_doc.h"

#include "base/byte_source.h"
#include "charts/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarnu {

namespace {

// NaN marks a statistic that cannot be computed; LegendValues prints it as "undefined".
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kLegendHeader = "Mean value\tStd. deviation\tSkewness\tKurtosis\tEntropy";
constexpr const char* kUndefinedText = "undefined\t";
// The first 20 bytes of a series block: class count, start of class 0, class width.
constexpr std::size_t kSeriesHeaderBytes = 20;
// Older files always have this many classes per series. Fewer stored counts leave the remaining
// classes at zero.
constexpr std::size_t kOldClassCount = 256;

Result truncatedFile() { return Result::fail(Msg::BadFormat, "The histogram file is truncated."); }

// One channel to count: an image, or one byte of a 24-bit image's pixels (shift 16 red,
// 8 green, 0 blue).
struct Channel {
    const CDIB* image = nullptr;
    // A shift of -1 means the image's own values are counted rather than one byte of them.
    int rgbShift = -1;
};

// The rectangle is half-open (right and bottom excluded). Non-finite and negative values are
// skipped. For example, value 0x336699 with shift 8 is counted in class 0x66.
std::vector<std::uint32_t> countColourBytes(const CDIB& image, const Rect& r, int shift) {
    std::vector<std::uint32_t> counts(256, 0);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const double v = image.GetValue(x, y);
            if (!std::isfinite(v) || v < 0) continue;
            ++counts[(static_cast<std::uint32_t>(v) >> shift) & 0xFF];
        }
    return counts;
}

std::string describeArea(const std::string& title, const Rect& r) {
    char buf[96];
    // The printed end is the last pixel inside the area, so an area of (0, 0, 100, 50) reads "From
    // (0, 0) To (99, 49)".
    std::snprintf(buf, sizeof buf, " : From (%d, %d) To (%d, %d)", r.left, r.top, r.right - 1, r.bottom - 1);
    return title + buf;
}

} // namespace

// Moments are computed over class indices weighted by the values, then scaled to values by start
// and width. For example, start 10, width 2 and index mean 3.5 give a mean of 17.
CurveStatistics CHistDoc::ComputeStatistics(std::span<const double> v, double start, double width) {
    double total = 0, weighted = 0;
    for (std::size_t j = 0; j < v.size(); ++j) {
        total += v[j];
        weighted += static_cast<double>(j) * v[j];
    }
    CurveStatistics st;
    // The test is written as !(total > 0) so that a NaN total also counts as empty.
    if (!(total > 0)) {
        // No pixel: there is no mean to measure anything from.
        st.mean = st.stdDev = st.skewness = st.kurtosis = kUndefined;
        st.entropy = 0;
        return st;
    }
    const double mu = weighted / total;
    // n is at least 2 so that n - 1 stays positive. When every count falls into one class the
    // variance is 0, and skewness and kurtosis become 0/0, that is NaN.
    const double n = std::max(total, 2.0);
    double m2 = 0, m3 = 0, m4 = 0, h = 0;
    for (std::size_t j = 0; j < v.size(); ++j) {
        if (v[j] == 0) continue;
        const double d = static_cast<double>(j) - mu;
        const double d2 = d * d;
        m2 += v[j] * d2;
        m3 += v[j] * d2 * d;
        m4 += v[j] * d2 * d2;
        // Entropy is computed in natural logs and converted to bits below; two equal classes give
        // p = 0.5 and an entropy of 1.
        const double p = v[j] / n;
        h -= p * std::log(p);
    }
    // The variance divides by n - 1, while skewness and kurtosis divide by n. Kurtosis is reported
    // in excess of 3.
    const double variance = m2 / (n - 1);
    const double s = std::sqrt(variance);
    st.mean = start + width * mu;
    st.stdDev = width * s;
    st.skewness = m3 / (n * s * s * s);
    st.kurtosis = m4 / (n * variance * variance) - 3;
    st.entropy = h / std::log(2.0);
    return st;
}

Result CHistDoc::SetSeries(std::vector<HistSeries> series) {
    // The limit matches the 16-bit series field of the chart header.
    if (series.empty() || series.size() > 0xFFFF) return Result::fail(Msg::BadArgument, "series count");
    std::vector<std::array<double, 2>> totals;
    std::vector<CurveStatistics> stats;
    for (auto& s : series) {
        // A class count must fit the signed 32-bit count field that WriteFile writes.
        if (s.counts.empty() || s.counts.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
            !std::isfinite(s.start) || !std::isfinite(s.width) || !(s.width > 0))
            return Result::fail(Msg::BadArgument, "histogram classes");
        s.cumulative.resize(s.counts.size());
        // The running total is 64-bit so that it cannot wrap. sumCum becomes C, the sum of the
        // cumulative counts.
        std::uint64_t run = 0;
        double sumCum = 0;
        for (std::size_t j = 0; j < s.counts.size(); ++j) {
            run += s.counts[j];
            s.cumulative[j] = run;
            sumCum += static_cast<double>(run);
        }
        totals.push_back({static_cast<double>(run), sumCum});
        std::vector<double> v(s.counts.begin(), s.counts.end());
        // The counts entry is pushed before the cumulative entry, matching CurveIndex's 2s and 2s
        // + 1.
        stats.push_back(ComputeStatistics(v, s.start, s.width));
        std::vector<double> c(s.cumulative.begin(), s.cumulative.end());
        stats.push_back(ComputeStatistics(c, s.start, s.width));
    }
    // The members are replaced only after every series has passed the checks.
    m_series = std::move(series);
    m_totals = std::move(totals);
    m_stats = std::move(stats);
    Touch();
    return Result::success();
}

Result CHistDoc::MakeFromImages(const HistogramSource& src) {
    std::vector<Channel> channels;
    // A single null or empty channel rejects the whole request.
    for (const CDIB* image : src.channels)
        if (!image || image->empty()) return Result::fail(Msg::UnusableInput);
    // A lone 24-bit image is split into its red, green and blue bytes. A 24-bit image among
    // several images is refused.
    if (src.channels.size() == 1 && src.channels[0]->displayBits() == 24) {
        for (int shift : {16, 8, 0}) channels.push_back({src.channels[0], shift});
    } else {
        for (const CDIB* image : src.channels) {
            if (image->displayBits() == 24) return Result::fail(Msg::UnusableInput);
            channels.push_back({image, -1});
        }
    }
    if (channels.empty()) return Result::fail(Msg::UnusableInput);

    // A selection without area stands for the whole image.
    const CDIB& first = *channels[0].image;
    // The area is bounded by the first channel's image alone.
    const Rect area = src.selection.empty() ? first.wholeRect() : src.selection.intersected(first.wholeRect());
    if (area.empty()) return Result::fail(Msg::BadArgument, "The selection lies outside the image.");

    const std::uint8_t* fallbackMap = src.maps.empty() ? nullptr : src.maps[0];
    std::vector<HistSeries> series;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const Channel& ch = channels[k];
        HistSeries s;
        // Colour bytes always give 256 classes. Stretched output, or an image without raw data,
        // goes through gatherHistogram with default classes. Otherwise the image's own class
        // layout also sets start and width.
        if (ch.rgbShift >= 0) {
            s.counts = countColourBytes(*ch.image, area, ch.rgbShift);
        } else if (src.stretched || !ch.image->hasRaw()) {
            s.counts = gatherHistogram(*ch.image, area, true, HistogramClasses{});
        } else {
            const HistogramClasses classes = ch.image->HistogramBins(area, false);
            s.counts = gatherHistogram(*ch.image, area, false, classes);
            s.start = classes.first;
            s.width = classes.width;
        }
        if (s.counts.empty()) return Result::fail(Msg::UnusableInput);
        // Each class j moves to class map[j], so several classes can merge while the total stays
        // the same. For example, map[10] = map[11] = 40 puts both counts into class 40.
        if (src.stretched && s.counts.size() == 256) {
            // A missing or null table for channel k falls back to channel 0's table. If there is
            // no table at all, the counts are left as they are.
            const std::uint8_t* map = k < src.maps.size() && src.maps[k] ? src.maps[k] : fallbackMap;
            if (map) {
                std::vector<std::uint32_t> rebinned(256, 0);
                for (std::size_t j = 0; j < 256; ++j) rebinned[map[j]] += s.counts[j];
                s.counts = std::move(rebinned);
            }
        }
        series.push_back(std::move(s));
    }

    ChartHeader chart;
    chart.source = area;
    chart.description = describeArea(src.title, area);
    chart.series = static_cast<std::uint16_t>(std::min<std::size_t>(series.size(), 0xFFFF));
    // Names come from the caller, joined by "|". Without them, three series become Red|Green|Blue,
    // and any other count repeats the title once per series.
    if (!src.seriesNames.empty()) {
        for (std::size_t i = 0; i < src.seriesNames.size(); ++i)
            chart.seriesNames += (i ? "|" : "") + src.seriesNames[i];
    } else if (series.size() == 3) {
        chart.seriesNames = "Red|Green|Blue";
        chart.threeSeries = true;
    } else {
        for (std::size_t i = 0; i < series.size(); ++i) chart.seriesNames += (i ? "|" : "") + src.title;
    }
    // A temporary document keeps this document unchanged if SetSeries fails.
    CHistDoc made;
    if (Result r = made.SetSeries(std::move(series)); !r) return r;
    m_series = std::move(made.m_series);
    m_totals = std::move(made.m_totals);
    m_stats = std::move(made.m_stats);
    m_chart = std::move(chart);
    SetModifiedFlag(true);
    return Result::success();
}

std::vector<double> CHistDoc::CurveValues(int curve) const {
    const HistSeries& s = Series(curve / 2);
    if (curve % 2) return {s.cumulative.begin(), s.cumulative.end()};
    return {s.counts.begin(), s.counts.end()};
}

// A cumulative curve never decreases, so its maximum is the total T.
double CHistDoc::YMaximum(int curve, bool ignoreZero) const {
    const int s = curve / 2;
    if (curve % 2) return Total(s);
    const auto& c = Series(s).counts;
    std::uint32_t best = 0;
    for (std::size_t j = ignoreZero ? 1 : 0; j < c.size(); ++j) best = std::max(best, c[j]);
    return best;
}

// For example, first 300 and last -5 on 256 classes are swapped and clamped to 0..255, so every
// class is summed.
double CHistDoc::SelectedCount(int s, int first, int last) const {
    const auto& c = Series(s).counts;
    if (first > last) std::swap(first, last);
    const int top = static_cast<int>(c.size()) - 1;
    first = std::clamp(first, 0, top);
    last = std::clamp(last, 0, top);
    double sum = 0;
    for (int j = first; j <= last; ++j) sum += c[static_cast<std::size_t>(j)];
    return sum;
}

// Clamping to 2 keeps an empty series at 0% instead of dividing by zero.
double CHistDoc::PercentSelected(int s, double selected) const { return selected / std::max(Total(s), 2.0) * 100; }

std::string CHistDoc::PercentText(double percent) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%3.2f%%", percent);
    return buf;
}

std::string CHistDoc::LegendHeader() { return kLegendHeader; }

std::string CHistDoc::LegendValues(int curve) const {
    const CurveStatistics& st = Statistics(curve);
    std::string out;
    for (double v : {st.mean, st.stdDev, st.skewness, st.kurtosis, st.entropy}) {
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

std::string CHistDoc::CurveText(int curve) const {
    const HistSeries& s = Series(curve / 2);
    std::string out;
    char buf[32];
    const std::size_t n = s.counts.size();
    for (std::size_t j = 0; j < n; ++j) {
        // Cumulative counts are 64-bit, so both kinds of value print through unsigned long long.
        const unsigned long long v = curve % 2 ? s.cumulative[j] : s.counts[j];
        std::snprintf(buf, sizeof buf, "%llu\n", v);
        out += buf;
    }
    return out;
}

std::vector<std::byte> CHistDoc::WriteFile() const {
    ChartHeader h = m_chart;
    std::size_t blockBytes = 0;
    // For example, two series of 256 classes give 2 × (20 + 8 × 256) = 4136.
    for (const auto& s : m_series) blockBytes += kSeriesHeaderBytes + 8 * s.counts.size();
    // The items field holds the size of the data block with its cumulative areas, in 16 bits;
    // a reader must not rely on it (it wraps for long series).
    h.items = static_cast<std::uint16_t>(blockBytes & 0xFFFF);
    h.series = static_cast<std::uint16_t>(m_series.size());
    le::Writer w;
    writeChartHeader(w, h);
    const double t0 = m_series.empty() ? 0 : Total(0);
    // The total of series 0 is clamped to the signed 32-bit range. ReadFile skips this field.
    w.put<std::int32_t>(static_cast<std::int32_t>(std::min(t0, double(std::numeric_limits<std::int32_t>::max()))));
    for (const auto& s : m_series) {
        // The block layout is count, start, width, then the counts, matching what ReadFile reads
        // for mark -2.
        w.put<std::int32_t>(static_cast<std::int32_t>(s.counts.size()));
        w.put<double>(s.start);
        w.put<double>(s.width);
        for (std::uint32_t c : s.counts) w.put<std::uint32_t>(c);
    }
    // The trailer goes after all series, so readers that stop after the data never reach it.
    writeChartLegend(w, h);
    return w.take();
}

Result CHistDoc::ReadFile(std::span<const std::byte> bytes) {
    le::Reader r(bytes);
    ChartHeader h;
    if (Result hr = readChartHeader(r, h); !hr) return hr;
    // A header with zero series is refused before any series block is read.
    if (h.series == 0) return Result::fail(Msg::BadFormat, "The histogram holds no series.");
    (void)r.get<std::int32_t>(); // total of series 0, recomputed from the counts
    if (r.failed()) return truncatedFile();

    std::vector<HistSeries> series;
    for (int k = 0; k < h.series; ++k) {
        HistSeries s;
        // Older forms take their stored count from the header's items field. For example, items
        // 200 reads 200 counts and leaves classes 200..255 at zero.
        std::size_t n = kOldClassCount;
        std::size_t stored = h.items;
        if (h.formatMark == -2) {
            const std::int32_t count = r.get<std::int32_t>();
            s.start = r.get<double>();
            s.width = r.get<double>();
            if (r.failed()) return truncatedFile();
            if (count < 1) return Result::fail(Msg::BadFormat, "A histogram series has no classes.");
            if (!std::isfinite(s.start) || !std::isfinite(s.width) || !(s.width > 0))
                return Result::fail(Msg::BadFormat, "A histogram series has an unusable class width.");
            // The current form stores each series' own class count, and every class is read from
            // the file.
            n = stored = static_cast<std::size_t>(count);
        } else if (stored > kOldClassCount) {
            return Result::fail(Msg::BadFormat, "An old histogram holds more than 256 classes.");
        } else if (stored == 0) {
            // Series without a stored class would take no bytes at all: a few bytes could
            // announce 65535 series of 256 classes each.
            return Result::fail(Msg::BadFormat, "A histogram series has no classes.");
        }
        // The counts must be in the file before anything is allocated for them.
        if (stored > r.remaining() / 4) return truncatedFile();
        s.counts.assign(n, 0);
        // These reads need no check of their own, because the remaining bytes were checked above.
        for (std::size_t j = 0; j < stored; ++j) s.counts[j] = r.get<std::uint32_t>();
        series.push_back(std::move(s));
    }
    h.series = static_cast<std::uint16_t>(series.size());
    // A cut-short trailer fails the read before any member has changed.
    if (Result lr = readChartLegend(r, h); !lr) return lr;
    CHistDoc made;
    // Errors from SetSeries are reported as format errors, since here they come from file
    // contents.
    if (Result sr = made.SetSeries(std::move(series)); !sr) return Result::fail(Msg::BadFormat, sr.detail());
    m_series = std::move(made.m_series);
    m_totals = std::move(made.m_totals);
    m_stats = std::move(made.m_stats);
    m_chart = std::move(h);
    Touch();
    return Result::success();
}

Result CHistDoc::OnSaveDocument(const std::string& path) {
    // An empty document is never written.
    if (IsEmpty()) return Result::fail(Msg::FailedToSave);
    const auto bytes = WriteFile();
    return SaveBytes(path, bytes);
}

Result CHistDoc::OnOpenDocument(const std::string& path) {
    return OpenBytes(path, [this](std::span<const std::byte> b) { return ReadFile(b); });
}

} // namespace tarnu
