/*
 * Builds and keeps a scattergram: 32-bit pixel-pair counts per (X class, Y class) held as a CDIB
 * with an 8-bit display, the class starts and widths, and statistics recomputed whenever counts
 * are installed. Counts come in through MakeFromImages or ReadFile, and both funnel into
 * SetCounts. SetCounts validates the counts, rebuilds the display, computes the statistics and
 * copies the class count into the chart header. Each of these paths leaves the document unchanged
 * when it fails. WriteFile and ReadFile share one byte layout: chart header, four class doubles,
 * count block, legend.
 */
#include "charts/scatter_doc.h"

#include "base/le.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarnu {

namespace {

constexpr const char* kLegendHeader = "Covariance\tCorrelation";

Result badFile(const char* why) { return Result::fail(Msg::BadFormat, why); }

bool usableClasses(const ScatterClasses& c) {
    // Classes are usable only when all four values are finite and both widths are positive. A NaN
    // width fails the `> 0` test as well as isfinite.
    return std::isfinite(c.xStart) && std::isfinite(c.yStart) && std::isfinite(c.xWidth) && std::isfinite(c.yWidth) &&
           c.xWidth > 0 && c.yWidth > 0;
}

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

} // namespace

int ScatterCursor::Step(double unit, double width) {
    // The negated comparisons also send NaN to the step of 1.
    if (!(unit > 0) || !(width > 0)) return 1;
    // The 1e-9 keeps an exact multiple from rounding up through float error. For unit 10 and width
    // 2.5, 10 / 2.5 may land a hair above 4, and ceil would then give 5 instead of 4.
    const double n = std::ceil(unit / width - 1e-9);
    // Capped at 1e9 so the cast to int cannot overflow for a tiny width.
    return n < 1 ? 1 : (n > 1e9 ? 1000000000 : static_cast<int>(n));
}

void ScatterCursor::Set(int cx, int cy, int columns, int rows) {
    // The upper bound is max(0, n - 1), so an empty grid still gives std::clamp a valid range (lo
    // <= hi) and puts the cursor at 0.
    x = std::clamp(cx, 0, std::max(0, columns - 1));
    y = std::clamp(cy, 0, std::max(0, rows - 1));
}

void ScatterCursor::Move(Key key, int columns, int rows, int stepX, int stepY, int pageX, bool ctrl) {
    // Ctrl forces single-class moves, and a step below 1 is raised to 1 so a key always moves.
    const int sx = ctrl ? 1 : std::max(1, stepX), sy = ctrl ? 1 : std::max(1, stepY);
    int cx = x, cy = y;
    switch (key) {
    case Key::Left: cx -= sx; break;
    case Key::Right: cx += sx; break;
    case Key::Up: cy += sy; break;
    case Key::Down: cy -= sy; break;
    case Key::PageUp: cx -= std::max(1, pageX); break;
    case Key::PageDown: cx += std::max(1, pageX); break;
    case Key::Home: cx = cy = 0; break;
    case Key::End:
        cx = columns - 1;
        cy = rows - 1;
        break;
    }
    // Every key, End included, goes through Set, so overshooting moves stop at the edge classes.
    Set(cx, cy, columns, rows);
}

void CScatterDoc::SetLogDisplay(bool on) {
    // Does nothing on an empty document or when the mode is already the requested one.
    if (m_counts.empty() || on == LogDisplay()) return;
    m_counts.setStretchType(on ? 1 : 0);
    // Rebuilds the 8-bit display between the current display bounds with the new stretch type (1
    // for logarithmic, 0 for linear).
    m_counts.BuildDisplay(m_counts.displayLower(), m_counts.displayUpper(), on ? 1 : 0, 256, nullptr);
    Touch();
}

Result CScatterDoc::MakeFromImages(const ScatterSource& source, Progress* progress) {
    if (!source.x || !source.y) return Result::fail(Msg::NeedMoreImages);
    CDIB counts;
    ScatterClasses classes;
    // Counts into locals first, so a failed count leaves the document untouched.
    if (Result r = MakeScattergram(*source.x, *source.y, source.area, progress, counts, classes); !r) return r;
    // The recorded area is clipped to the X image; an empty source area means the whole X image.
    const Rect area = source.area.empty() ? source.x->wholeRect() : source.area.intersected(source.x->wholeRect());
    ChartHeader chart;
    chart.source = area;
    chart.xAxisName = source.xTitle;
    chart.yAxisName = source.yTitle;
    chart.seriesNames = source.xTitle + "|" + source.yTitle;
    char buf[96];
    // Right and bottom are exclusive, so one is subtracted to print inclusive pixel coordinates.
    std::snprintf(buf, sizeof buf, " : From (%d, %d) To (%d, %d)", area.left, area.top, area.right - 1,
                  area.bottom - 1);
    chart.description = source.xTitle + " against " + source.yTitle + buf;
    const ChartHeader before = m_chart;
    // The new header is installed before SetCounts because SetCounts writes items and series into
    // m_chart; it is restored if SetCounts refuses the counts.
    m_chart = chart;
    if (Result r = SetCounts(std::move(counts), classes); !r) {
        m_chart = before;
        return r;
    }
    // The origin is set only after success, so brushing never pairs new images with old counts.
    m_origin = {source.xDoc, source.yDoc, area};
    SetModifiedFlag(true);
    return Result::success();
}

PixelMask CScatterDoc::BoxPixels(const CDIB& x, const CDIB& y, const ScatterCellBox& box) const {
    // The grid size and the origin's area are passed along, so brushing uses the same classes the
    // counts were made with.
    return ScatterBoxPixels(x, y, m_classes, {Columns(), Rows()}, box, m_origin.area);
}

std::vector<std::uint32_t> CScatterDoc::CellsOfPixels(const CDIB& x, const CDIB& y,
                                                      std::span<const Rect> pixels) const {
    return ScatterCellsOfPixels(x, y, m_classes, {Columns(), Rows()}, pixels);
}

Result CScatterDoc::SetCounts(CDIB counts, const ScatterClasses& classes) {
    // Only 32-bit counts with raw data are accepted, since Count and ComputeStatistics read four
    // bytes per cell from the raw rows.
    if (counts.empty() || !counts.hasRaw() || counts.formatCode() != 32)
        return Result::fail(Msg::BadArgument, "A scattergram holds 32-bit counts.");
    if (counts.width() > kMaxScatterClasses || counts.height() > kMaxScatterClasses)
        return Result::fail(Msg::BadArgument, "A scattergram holds at most 65535 classes on each axis.");
    if (!usableClasses(classes)) return Result::fail(Msg::BadArgument, "The class widths must be positive numbers.");
    // The display is prepared before the counts are moved into the member, and nothing is changed
    // until every check has passed.
    FinishScatterImage(counts);
    m_stats = ComputeStatistics(counts, classes);
    m_counts = std::move(counts);
    m_classes = classes;
    m_chart.items = static_cast<std::uint16_t>(m_counts.width());
    m_chart.series = static_cast<std::uint16_t>(m_counts.height());
    Touch();
    return Result::success();
}

std::uint32_t CScatterDoc::Count(int x, int y) const {
    if (m_counts.empty() || x < 0 || y < 0 || x >= m_counts.width() || y >= m_counts.height()) return 0;
    std::uint32_t c;
    // memcpy reads the four bytes in native order without needing the row data to be aligned.
    std::memcpy(&c, m_counts.raw().row(y).data() + 4 * static_cast<std::size_t>(x), 4);
    return c;
}

std::uint32_t CScatterDoc::MaxCount() const {
    // The maximum comes from the CDIB's own statistics, not from a scan of the counts.
    return m_counts.empty() ? 0 : static_cast<std::uint32_t>(m_counts.stats().max);
}

int CScatterDoc::DisplayByte(int x, int y) const {
    if (m_counts.empty() || x < 0 || y < 0 || x >= m_counts.width() || y >= m_counts.height()) return 0;
    // The display holds one byte per cell, so x indexes the byte directly.
    return static_cast<int>(static_cast<std::uint8_t>(m_counts.display().row(y)[static_cast<std::size_t>(x)]));
}

ScatterStatistics CScatterDoc::ComputeStatistics(const CDIB& counts, const ScatterClasses& classes) {
    ScatterStatistics s;
    // A missing raw block gives zero total, zero means, zero covariance and NaN correlation.
    if (counts.empty() || !counts.hasRaw()) return s;
    const int w = counts.width(), h = counts.height();
    auto at = [&](int x, int y) {
        std::uint32_t c;
        std::memcpy(&c, counts.raw().row(y).data() + 4 * static_cast<std::size_t>(x), 4);
        return static_cast<double>(c);
    };
    double total = 0, sx = 0, sy = 0;
    // First pass: the total and the count-weighted sums of class numbers, giving the means in
    // class units.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double c = at(x, y);
            total += c;
            sx += x * c;
            sy += y * c;
        }
    s.total = total;
    if (total <= 0) return s;
    s.meanX = sx / total;
    s.meanY = sy / total;
    double cxy = 0, cxx = 0, cyy = 0;
    // Second pass over central deviations, so large class numbers do not cancel in a
    // sum-of-squares formula. Empty cells are skipped.
    for (int y = 0; y < h; ++y) {
        const double dy = y - s.meanY;
        for (int x = 0; x < w; ++x) {
            const double c = at(x, y);
            if (c == 0) continue;
            const double dx = x - s.meanX;
            cxy += dx * dy * c;
            cxx += dx * dx * c;
            cyy += dy * dy * c;
        }
    }
    // The divisor is N - 1, held at 1 or more so a single counted pair does not divide by zero.
    // With counts of 1 at (0,0) and (2,2): N = 2, both means are 1, and cxy = cxx = cyy = 2 / 1,
    // giving a correlation of 1.
    const double n1 = std::max(total, 2.0) - 1;
    cxy /= n1;
    cxx /= n1;
    cyy /= n1;
    // Multiplying by both widths converts the covariance from class units to value units.
    // Correlation has no units and needs no such scaling.
    s.covariance = cxy * classes.xWidth * classes.yWidth;
    // When either variance is 0 (all counts in one column or one line), the correlation stays NaN.
    if (cxx != 0 && cyy != 0) s.correlation = cxy / std::sqrt(cxx * cyy);
    return s;
}

std::string CScatterDoc::LegendHeader() { return kLegendHeader; }

std::string CScatterDoc::LegendValues() const {
    std::string out;
    for (double v : {m_stats.covariance, m_stats.correlation}) {
        // NaN values, such as an unset correlation, are written as "undefined" instead of a
        // number.
        if (std::isnan(v)) {
            out += "undefined\t";
            continue;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, " %.4f\t", v);
        out += buf;
    }
    return out;
}

std::string CScatterDoc::CountsText() const {
    std::string out;
    const int w = Columns(), h = Rows();
    // The header line starts each X start with a tab, which leaves an empty corner cell above the
    // Y starts.
    for (int x = 0; x < w; ++x) {
        out += '\t';
        out += number(XValue(x));
    }
    out += '\n';
    // Lines run from the highest Y class down, so the text reads like the chart, with high Y on
    // top.
    for (int y = h - 1; y >= 0; --y) {
        out += number(YValue(y));
        for (int x = 0; x < w; ++x) {
            out += '\t';
            out += std::to_string(Count(x, y));
        }
        out += '\n';
    }
    return out;
}

std::vector<std::byte> CScatterDoc::WriteFile() const {
    if (m_counts.empty()) return {};
    ChartHeader h = m_chart;
    // Items and series are taken from the counts themselves, not trusted from m_chart.
    h.items = static_cast<std::uint16_t>(m_counts.width());
    h.series = static_cast<std::uint16_t>(m_counts.height());
    le::Writer w;
    writeChartHeader(w, h);
    // The order, xStart, xWidth, yStart, yWidth, must match the reads in ReadFile.
    w.put<double>(m_classes.xStart);
    w.put<double>(m_classes.xWidth);
    w.put<double>(m_classes.yStart);
    w.put<double>(m_classes.yWidth);
    // The raw bytes begin with the bitmap header that ReadFile checks before the counts.
    w.bytes(m_counts.raw().bytes());
    writeChartLegend(w, h);
    return w.take();
}

Result CScatterDoc::ReadFile(std::span<const std::byte> bytes) {
    le::Reader r(bytes);
    ChartHeader h;
    if (Result hr = readChartHeader(r, h); !hr) return hr;
    // Only files whose format mark is -2 are taken.
    if (h.formatMark != -2) return badFile("The scattergram is not in the current chart format.");
    if (h.items == 0 || h.series == 0) return badFile("The scattergram has no classes.");
    ScatterClasses classes;
    classes.xStart = r.get<double>();
    classes.xWidth = r.get<double>();
    classes.yStart = r.get<double>();
    classes.yWidth = r.get<double>();
    if (r.failed()) return badFile("The scattergram file is truncated.");
    if (!usableClasses(classes)) return badFile("The class widths of the scattergram are not positive numbers.");
    // The count block: a 40-byte bitmap header and W x H 32-bit counts, checked against what is
    // left of the file before anything is allocated.
    const std::uint64_t w = h.items, ht = h.series;
    // Computed in 64 bits: 65535 x 65535 x 4 exceeds 32 bits.
    const std::uint64_t blockBytes = PackedBitmap::kHeaderSize + w * ht * 4;
    if (r.remaining() < blockBytes) return badFile("The count block of the scattergram is cut short.");
    const auto block = r.bytes(static_cast<std::size_t>(blockBytes));
    const std::byte* p = block.data();
    const auto headerSize = le::load<std::uint32_t>(p);
    const auto bw = le::load<std::int32_t>(p + 4);
    const auto bh = le::load<std::int32_t>(p + 8);
    const auto bits = le::load<std::uint16_t>(p + 14);
    const auto compression = le::load<std::uint32_t>(p + 16);
    // The width, height, bit count and compression in the block must agree with the chart header,
    // so the count data is exactly w x h 32-bit values.
    if (headerSize != PackedBitmap::kHeaderSize || bw != static_cast<std::int32_t>(w) ||
        bh != static_cast<std::int32_t>(ht) || bits != 32 || compression != 0)
        return badFile("The count block of the scattergram does not match its size.");
    PackedBitmap raw = PackedBitmap::fromPacked(block);
    if (raw.empty()) return Result::fail(Msg::OutOfMemory);
    // An 8-bit display block of the same size is allocated for the display built in SetCounts.
    PackedBitmap display = CDIB::AllocateBlock(static_cast<int>(w), static_cast<int>(ht), 8);
    if (display.empty()) return Result::fail(Msg::OutOfMemory);
    // The legend is read before any member changes, so a bad legend leaves the document as it was.
    if (Result lr = readChartLegend(r, h); !lr) return lr;
    CDIB counts;
    counts.Attach(std::move(display), 3, std::move(raw), DataKind::Unsigned, nullptr, -1);
    const ChartHeader before = m_chart;
    m_chart = h;
    if (Result sr = SetCounts(std::move(counts), classes); !sr) {
        m_chart = before;
        // The reason SetCounts gave is replaced by a format error about the file.
        return badFile("The counts of the scattergram cannot be shown.");
    }
    m_origin = {}; // a file does not say which open images it was counted from
    return Result::success();
}

Result CScatterDoc::OnSaveDocument(const std::string& path) {
    const auto bytes = WriteFile();
    // An empty document writes no bytes, which is reported as a failed save.
    if (bytes.empty()) return Result::fail(Msg::FailedToSave);
    return SaveBytes(path, bytes);
}

Result CScatterDoc::OnOpenDocument(const std::string& path) {
    // Files larger than kMaxFileBytes are refused before ReadFile sees them.
    return OpenBytes(
        path, [this](std::span<const std::byte> b) { return ReadFile(b); }, kMaxFileBytes);
}

} // namespace tarnu
