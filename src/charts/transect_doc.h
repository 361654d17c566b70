#pragma once
/// `CTransectDoc`: the transect document (".tsc"): the values along a line selection, one
/// series per channel, each with its colour and pen style, and the coordinate records that
/// turn a sample index into a position along the line.
#include "base/doc.h"
#include "base/result.h"
#include "charts/chart_header.h"
#include "image/coord_model.h"
#include "image/dib.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnu {

/// One series: colour reference (0x00BBGGRR), pen style (0..4 drawn, 9 and above hidden) and
/// the samples; a missing sample is NaN.
struct TransectSeries {
    std::int32_t colour = 0;
    std::int32_t penStyle = 0;
    std::vector<double> samples;
};

/// Minimum, maximum and mean of the samples that are numbers (all NaN when none is).
struct TransectStatistics {
    double min = 0, max = 0, mean = 0;
};

/// A stretch of consecutive samples that are numbers: drawn as a polyline, or as a single
/// pixel when count is 1.
struct SampleRun {
    int first = 0, count = 0;
    bool operator==(const SampleRun&) const = default;
};

/// Where a new transect takes its data from.
struct TransectSource {
    /// One image, three for a colour composite, or one per image of a set.
    std::vector<const CDIB*> channels;
    /// The line selection (stored end one pixel beyond the last pixel).
    Line line;
    /// The stretch output switch: samples become the stretch table entries of the display bytes.
    bool stretched = false;
    /// 256-byte stretch tables per channel (channels without one use channel 0's).
    std::vector<const std::uint8_t*> maps;
    /// The image's coordinate model.
    CoordModel coords;
    std::string title;
    std::vector<std::string> seriesNames;
};

class CTransectDoc : public CDoc {
public:
    static constexpr int kHiddenStyle = 9;

    DocType GetDocType() const override { return DocType::Transect; }

    bool IsEmpty() const override { return m_series.empty(); }

    ChartHeader& chart() { return m_chart; }
    const ChartHeader& chart() const { return m_chart; }

    /// Samples the source's line; marks the document modified. Fails (unchanged) for a 24-bit
    /// image or when the line gives no samples.
    Result MakeFromImages(const TransectSource& source);
    /// The profile through a set at pixel (x, y): one series with one sample per channel (image),
    /// in order; a null, a 24-bit image or a pixel outside an image gives a missing sample. With
    /// the stretch output switch a sample is the stretch table entry of the display byte. The
    /// description is the title with ": At (x, y)", the series is named "Pixel (x, y)" unless
    /// the source names it; the document is a profile and is marked
    /// modified. Fails (unchanged) without images.
    Result MakeProfile(const TransectSource& source, int x, int y);
    /// Installs series of equal length; fails on none or on unequal lengths.
    Result SetSeries(std::vector<TransectSeries> series);

    int SeriesCount() const { return static_cast<int>(m_series.size()); }
    int Items() const { return m_series.empty() ? 0 : static_cast<int>(m_series[0].samples.size()); }
    const TransectSeries& Series(int s) const { return m_series[static_cast<std::size_t>(s)]; }
    /// Colour and style as chosen in the redisplay dialog; marks the document modified.
    void SetSeriesPen(int s, std::int32_t colour, std::int32_t style);

    bool IsProfile() const { return m_profile; }
    void SetProfile(bool p) { m_profile = p; }

    /// The model from the sample index t to map coordinates (the start record).
    const CoordModel& AlongLine() const { return m_start; }
    /// The image's model, from map coordinates back to pixels (the end record).
    const CoordModel& ImageCoords() const { return m_end; }
    /// Map coordinates of sample t.
    std::pair<double, double> MapPosition(double t) const { return m_start.toMap(t, 0); }
    /// Pixel position of sample t.
    std::pair<double, double> PixelPosition(double t) const;

    /// Default colour of series i of n: black for one series, else entry i mod 12 of the
    /// series table; the pen style is i div 12.
    static std::int32_t DefaultColour(int i, int n);
    static std::int32_t DefaultStyle(int i, int n) { return n == 1 ? 0 : i / 12; }

    TransectStatistics Statistics(int s) const;
    /// Smallest minimum and largest maximum over the series (the second series of a profile);
    /// 0 and 1 when no sample is a number.
    std::pair<double, double> ValueRange() const;
    /// Runs of samples that are numbers, for drawing.
    std::vector<SampleRun> Runs(int s) const;

    static std::string LegendHeader();
    /// " %.4f\t" for each of minimum, maximum and mean, "undefined\t" for NaN.
    std::string LegendValues(int s) const;
    /// The samples of a series one per line in a printf number format for one double ("%g",
    /// "%.2f", ...; anything else is taken as "%g"), "?" for a missing sample.
    std::string SeriesText(int s, const std::string& format = "%g") const;

    std::vector<std::byte> WriteFile() const;
    /// Reads ".tsc" bytes (current format, or the older 8-bit samples); unchanged on failure.
    Result ReadFile(std::span<const std::byte> bytes);
    Result OnSaveDocument(const std::string& path);
    Result OnOpenDocument(const std::string& path);

private:
    ChartHeader m_chart;
    std::vector<TransectSeries> m_series;
    bool m_profile = false;
    CoordModel m_start;
    CoordModel m_end;
};

} // namespace tarnu
