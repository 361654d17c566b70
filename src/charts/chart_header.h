#pragma once
/// The leading part of every chart file (stretch ".str", histogram ".hst", transect ".tsc" and
/// scattergram ".sct"): item and series counts, the source rectangle, names and the chart's
/// texts. Numbers are little-endian; texts are length-prefixed archive strings.
#include "base/le.h"
#include "base/result.h"
#include "image/geometry.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnu {

/// Colour reference of chart text in a new chart.
constexpr std::int32_t kDefaultChartTextColour = 0x01000000;

struct ChartHeader {
    /// -2 current, -1 intermediate, >= 0 the oldest form (then it is the item count).
    std::int16_t formatMark = -2;
    std::uint16_t items = 0;
    std::uint16_t series = 1;
    Rect source;
    /// Names of the series separated by "|" (UTF-8 inside the program).
    std::string seriesNames;
    std::int32_t textColour = kDefaultChartTextColour;
    std::string chartName, xAxisName, yAxisName;
    std::string description;
    bool showDescription = true;
    bool threeSeries = false;
    /// The legend as the user wrote it in the Names dialog (lines joined by CR LF; empty: the
    /// chart's own statistics lines) and whether it is drawn. Not part of the header proper:
    /// they travel in the legend trailer after a chart file's data.
    std::string legend;
    bool showLegend = true;

    bool operator==(const ChartHeader&) const = default;
};

/// Writes the header in the current format (mark -2).
void writeChartHeader(le::Writer& w, const ChartHeader& h);
/// Reads a header in any of the three formats. Names missing from the file are made as
/// "Red|Green|Blue" for three series (with the three-series flag), else from the description
/// up to its first ':' (the description keeps the rest). Fails on an unknown mark or a
/// truncated header; the reader then stands at an unspecified position.
Result readChartHeader(le::Reader& r, ChartHeader& out);

/// The legend trailer: the mark "TLGD", the show flag (uint16) and the legend text as an
/// archive string. Written after a chart file's data, and only when the legend differs from a
/// new chart's (no text of its own, shown), so that other charts' files stay as they were and
/// readers that stop after the data never see it.
void writeChartLegend(le::Writer& w, const ChartHeader& h);
/// Reads the legend trailer when the bytes left start with its mark; anything else after the
/// data is ignored. Fails only on a trailer that is cut short (h unchanged then).
Result readChartLegend(le::Reader& r, ChartHeader& h);

/// A length-prefixed 8-bit archive string: one length byte; 0xFF and a 16-bit length from 255;
/// 0xFF, 0xFFFF and a 32-bit length from 65534. The text is converted from UTF-8 to Latin-1.
void writeArchiveString(le::Writer& w, std::string_view utf8);
/// Reads an archive string (8-bit, or 16-bit after the 0xFF 0xFFFE prefix) as UTF-8; false
/// when it runs past the end.
bool readArchiveString(le::Reader& r, std::string& utf8);

} // namespace tarnu
