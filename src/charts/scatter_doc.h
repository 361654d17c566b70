#pragma once
/// `CScatterDoc`: the scattergram document (".sct"): the counts of pixels of two images per pair
/// of value classes, kept as an image of 32-bit counts (one column per X class, one line per Y
/// class, line 0 holding the first Y class) with a logarithmic 8-bit display, where the classes
/// start and how wide they are, and the statistics of the pairs.
#include "analysis/scatter_op.h"
#include "base/doc.h"
#include "base/result.h"
#include "charts/chart_header.h"
#include "image/dib.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

/// The statistics of a scattergram over its counts c(x, y) (x and y are class numbers, N the sum
/// of the counts): mean X class and mean Y class; covariance = sum of (x - mean x)(y - mean y) c
/// / (n - 1) with n = max(N, 2), multiplied by the two class widths; correlation = the same
/// covariance in classes / sqrt(variance x variance y) in classes, NaN (unset) when a variance is 0.
struct ScatterStatistics {
    double total = 0;
    double meanX = 0, meanY = 0;
    double covariance = 0;
    double correlation = std::numeric_limits<double>::quiet_NaN();
};

/// Where a new scattergram takes its data from.
struct ScatterSource {
    const CDIB* x = nullptr;
    const CDIB* y = nullptr;
    /// The input area counted; empty: the whole images.
    Rect area;
    std::string xTitle, yTitle;
    /// The documents of x and y, kept as the scattergram's origin for brushing (may be null).
    const CDoc* xDoc = nullptr;
    const CDoc* yDoc = nullptr;
};

/// The images a scattergram was counted from and the area counted, kept for brushing. The
/// documents are not owned: whoever brushes checks that they are still open first.
struct ScatterOrigin {
    const CDoc* xDoc = nullptr;
    const CDoc* yDoc = nullptr;
    Rect area;
};

/// The cell cursor of a scattergram view, in classes. Left and Right move by a step of X
/// classes, Up and Down by a step of Y classes (Up increases y); with Ctrl one class. Page Up and
/// Page Down move x by a page; Home goes to class (0, 0) and End to the last class of both axes.
/// The cursor stays on the classes.
struct ScatterCursor {
    enum class Key { Left, Right, Up, Down, PageUp, PageDown, Home, End };
    int x = 0, y = 0;

    /// Classes per step for an axis unit: ceil(unit / width), at least 1.
    static int Step(double unit, double width);
    void Move(Key key, int columns, int rows, int stepX, int stepY, int pageX, bool ctrl);
    /// Puts the cursor on a cell, kept on the classes.
    void Set(int cx, int cy, int columns, int rows);
};

class CScatterDoc : public CDoc {
public:
    static constexpr const char* kExtension = ".sct";
    /// Larger files are refused before they are read (a scattergram of the largest class
    /// counts a file may name, 65535 x 65535, would not fit in memory anyway).
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 31;

    DocType GetDocType() const override { return DocType::Scattergram; }
    bool IsEmpty() const override { return m_counts.empty(); }
    bool HasCoordinates() const override { return false; }

    ChartHeader& chart() { return m_chart; }
    const ChartHeader& chart() const { return m_chart; }

    /// Counts the pairs of the source's two images; marks the document modified. Fails
    /// (unchanged) like the scattergram operation.
    Result MakeFromImages(const ScatterSource& source, Progress* progress = nullptr);
    /// Installs a counts image (32-bit unsigned) and its classes: the display is rebuilt with the
    /// largest count as the top of its range and the statistics are computed. Fails (unchanged)
    /// on another pixel format, on more classes than a chart file holds, or on a class width
    /// that is not a positive number.
    Result SetCounts(CDIB counts, const ScatterClasses& classes);

    /// Number of X classes (columns) and Y classes (lines).
    int Columns() const { return m_counts.width(); }
    int Rows() const { return m_counts.height(); }
    /// The count of X class x and Y class y (0 outside the classes).
    std::uint32_t Count(int x, int y) const;
    std::uint32_t MaxCount() const;
    /// The counts image: line y holds Y class y.
    const CDIB& Counts() const { return m_counts; }
    CDIB& Counts() { return m_counts; }
    const ScatterClasses& Classes() const { return m_classes; }
    /// The value at which X class x starts: x x width + start (and Y likewise).
    double XValue(double xClass) const { return xClass * m_classes.xWidth + m_classes.xStart; }
    double YValue(double yClass) const { return yClass * m_classes.yWidth + m_classes.yStart; }
    /// The display byte of a cell (the logarithmic display of the counts).
    int DisplayByte(int x, int y) const;

    /// Where the counts came from (nothing for a scattergram read from a file).
    const ScatterOrigin& Origin() const { return m_origin; }
    void SetOrigin(const ScatterOrigin& origin) { m_origin = origin; }
    /// Brushing with this scattergram's classes: the pixels of x and y (the images counted)
    /// over the origin's area whose pairs fall in a box of cells, and the cells that some
    /// pixels of x and y fall in (see ScatterBoxPixels and ScatterCellsOfPixels).
    PixelMask BoxPixels(const CDIB& x, const CDIB& y, const ScatterCellBox& box) const;
    std::vector<std::uint32_t> CellsOfPixels(const CDIB& x, const CDIB& y, std::span<const Rect> pixels) const;

    const ScatterStatistics& Statistics() const { return m_stats; }
    static ScatterStatistics ComputeStatistics(const CDIB& counts, const ScatterClasses& classes);

    /// "Covariance\tCorrelation" and its values (" %.4f\t" each, "undefined\t" for an unset one).
    static std::string LegendHeader();
    std::string LegendValues() const;
    /// The counts as text: a first line of the X class starts, then one line per Y class from
    /// the highest down, its start followed by its counts, tab-separated.
    std::string CountsText() const;

    /// The display of the counts: logarithmic (as made) or linear, from 0 to the largest count.
    bool LogDisplay() const { return m_counts.stretchType() == 1; }
    void SetLogDisplay(bool on);

    std::vector<std::byte> WriteFile() const;
    /// Reads ".sct" bytes; only the current chart header format is taken. Unchanged on failure
    /// (Msg::BadFormat): a truncated file, a count block shorter than its sizes say, a bitmap
    /// header that does not match the chart header, a class width that is not positive.
    Result ReadFile(std::span<const std::byte> bytes);
    Result OnSaveDocument(const std::string& path);
    Result OnOpenDocument(const std::string& path);

private:
    ChartHeader m_chart;
    CDIB m_counts;
    ScatterClasses m_classes;
    ScatterStatistics m_stats;
    ScatterOrigin m_origin;
};

} // namespace tarnu
