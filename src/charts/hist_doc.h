#pragma once
/// `CHistDoc`: the histogram document (".hst"). One series per channel, each a block of
/// classes (count, start of class 0, class width, 32-bit counts) with its cumulative counts
/// and the five statistics of both curves. Curve 2s is the counts of series s, curve 2s + 1
/// its cumulative counts.
#include "base/doc.h"
#include "base/result.h"
#include "charts/chart_header.h"
#include "image/dib.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

/// One series: class j covers values from start + j x width.
struct HistSeries {
    double start = 0;
    double width = 1;
    std::vector<std::uint32_t> counts;
    /// counts[0] + ... + counts[j]; 64-bit so that no total wraps.
    std::vector<std::uint64_t> cumulative;
};

/// The five statistics of one curve; NaN where a value is undefined.
struct CurveStatistics {
    double mean = 0, stdDev = 0, skewness = 0, kurtosis = 0, entropy = 0;
};

/// Where a new histogram takes its data from.
struct HistogramSource {
    /// The channels: one image, three for a colour composite, or one per image of a set. A
    /// single 24-bit image gives its red, green and blue bytes as three series.
    std::vector<const CDIB*> channels;
    /// The selection's rectangle; one without area means the whole image.
    Rect selection;
    /// The stretch output switch: count display bytes re-binned through the stretch tables.
    bool stretched = false;
    /// 256-byte stretch tables per channel (channels without one use channel 0's; none at all
    /// leaves the counts as they are).
    std::vector<const std::uint8_t*> maps;
    /// Image title for the description and the series name.
    std::string title;
    /// Series names, when the caller has its own (joined by "|").
    std::vector<std::string> seriesNames;
};

class CHistDoc : public CDoc {
public:
    DocType GetDocType() const override { return DocType::Histogram; }
    bool IsEmpty() const override { return m_series.empty(); }
    bool HasCoordinates() const override { return false; }

    /// The saved chart fields (names, source rectangle, description, text colour).
    ChartHeader& chart() { return m_chart; }
    const ChartHeader& chart() const { return m_chart; }

    /// Makes the histogram of the source's selection; marks the document modified. Fails
    /// (document unchanged) when no channel yields a histogram.
    Result MakeFromImages(const HistogramSource& source);
    /// Installs series (cumulative counts are recomputed) and computes the statistics.
    Result SetSeries(std::vector<HistSeries> series);

    int SeriesCount() const { return static_cast<int>(m_series.size()); }
    const HistSeries& Series(int s) const { return m_series[static_cast<std::size_t>(s)]; }
    static int CurveIndex(int series, bool cumulative) { return 2 * series + (cumulative ? 1 : 0); }
    int CurveCount() const { return 2 * SeriesCount(); }
    /// Curve values as doubles (counts or cumulative counts).
    std::vector<double> CurveValues(int curve) const;

    /// T: total count of a series (its last cumulative count).
    double Total(int s) const { return m_totals[static_cast<std::size_t>(s)][0]; }
    /// C: sum of the cumulative counts of a series.
    double CumulativeSum(int s) const { return m_totals[static_cast<std::size_t>(s)][1]; }
    const CurveStatistics& Statistics(int curve) const { return m_stats[static_cast<std::size_t>(curve)]; }

    /// Statistics of one curve from its values (n = its total, at least 2).
    static CurveStatistics ComputeStatistics(std::span<const double> values, double start, double width);

    /// Largest class count of curve (class 0 left out when ignoreZero), or T for a
    /// cumulative curve.
    double YMaximum(int curve, bool ignoreZero) const;
    /// Sum of the counts of classes first..last (clamped, either order) of a series.
    double SelectedCount(int s, int first, int last) const;
    /// selected / max(T, 2) x 100.
    double PercentSelected(int s, double selected) const;
    /// "%3.2f%%" of PercentSelected.
    static std::string PercentText(double percent);

    /// The legend's header line.
    static std::string LegendHeader();
    /// The legend's values line of a curve: " %.4f\t" per statistic, "undefined\t" for NaN.
    std::string LegendValues(int curve) const;
    /// Text copy of a curve: one "%lu\n" line per class.
    std::string CurveText(int curve) const;

    /// The ".hst" bytes (current format).
    std::vector<std::byte> WriteFile() const;
    /// Reads ".hst" bytes in the current or an older format; document unchanged on failure.
    Result ReadFile(std::span<const std::byte> bytes);
    Result OnSaveDocument(const std::string& path);
    Result OnOpenDocument(const std::string& path);

private:
    ChartHeader m_chart;
    std::vector<HistSeries> m_series;
    std::vector<std::array<double, 2>> m_totals; // T, C per series
    std::vector<CurveStatistics> m_stats;        // per curve
};

} // namespace tarnu
