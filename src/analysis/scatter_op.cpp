/*
 * Builds a scattergram, a 32-bit image of nx by ny cells counting the area's pixels by the pair of
 * their X and Y value classes; the classes are each image's histogram bins over the counted area.
 * A Classifier turns a row of one image into class indices, using a lookup table for 8 and 16-bit
 * data and converting to doubles otherwise. Y indices come premultiplied by nx, so a cell index is
 * simply the sum of the two. run counts into one block per thread over chunks of rows, merges the
 * blocks and copies them into the image, and FinishScatterImage sets its statistics and display.
 * The brushing functions reuse the same classifiers to map a box of cells to pixels, or pixel
 * rectangles to cell counts.
 */
#include "analysis/scatter_op.h"

#include "base/parallel.h"
#include "image/row_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnu {

namespace {

/// More cells than this (a counts block of 256 MiB per thread) are refused.
constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 26;

/// The class of one value: floor((v - start) / width) when it lies in 0 .. classes - 1, else -1;
/// -1 for a null value or NaN. Equal to the truncation of the quotient for every value at or
/// above the start; a value below it belongs to no class.
inline std::int32_t classOf(double v, double start, double width, int classes, const NullSpec& null) {
    // NaN is tested first because no comparison can classify it.
    if (v != v || null.isNull(v)) return -1;
    // For example, start 10 and width 5 put 37 in class floor(5.4) = 5; a value of 8 gives
    // floor(-0.4) = -1 and is left out, where truncation would have put it in class 0.
    const double t = std::floor((v - start) / width);
    return t >= 0 && t < classes ? static_cast<std::int32_t>(t) : -1;
}

/// How one input's rows become class indices.
struct Classifier {
    const CDIB* image = nullptr;
    double start = 0, width = 1;
    int classes = 0;
    int bits = 8;
    DataKind kind = DataKind::Unsigned;
    std::vector<std::int32_t> table; // 8 and 16-bit inputs: the class of every stored value

    /// The classes of count pixels of line y from column x into out, each multiplied by scale
    /// (so that the Y classes come out as offsets of their line); -1 for none.
    void row(int y, int x, int count, std::int32_t scale, std::int32_t* out, std::vector<double>& buffer) const {
        // The row offset assumes whole-byte samples, at bits / 8 bytes each.
        const std::byte* src = image->dataBlock().row(y).data() + static_cast<std::size_t>(x) * (bits / 8);
        if (bits == 8) {
            for (int i = 0; i < count; ++i) {
                // Indexing by the unsigned byte matches classTable, which stores signed 8-bit
                // values under their two's-complement pattern.
                const std::int32_t c = table[static_cast<std::uint8_t>(src[i])];
                // Scaling applies only to real classes, so "no class" stays -1.
                out[i] = c < 0 ? -1 : c * scale;
            }
            return;
        }
        if (bits == 16) {
            for (int i = 0; i < count; ++i) {
                std::uint16_t s;
                std::memcpy(&s, src + 2 * static_cast<std::size_t>(i), 2);
                const std::int32_t c = table[s];
                out[i] = c < 0 ? -1 : c * scale;
            }
            return;
        }
        // Other depths are converted to doubles and classified with the image's null rule.
        buffer.resize(static_cast<std::size_t>(count));
        convertRow(src, bits, kind, count, buffer.data());
        const NullSpec& null = image->nullSpec();
        for (int i = 0; i < count; ++i) {
            const std::int32_t c = classOf(buffer[static_cast<std::size_t>(i)], start, width, classes, null);
            out[i] = c < 0 ? -1 : c * scale;
        }
    }
};

Classifier makeClassifier(const CDIB& image, double start, double width, int classes) {
    Classifier c;
    c.image = &image;
    c.start = start;
    c.width = width;
    c.classes = classes;
    c.bits = image.dataBlock().bits();
    c.kind = image.hasRaw() ? image.dataKind() : DataKind::Unsigned;
    // Tables are built only for depths up to 16 bits; classTable returns an empty table for
    // anything other than 8 or 16 bits.
    if (c.bits <= 16) c.table = CScatterOp::classTable(image, start, width, classes);
    return c;
}

} // namespace

void FinishScatterImage(CDIB& counts) {
    double e = 0;
    // An image without raw data keeps a maximum of 0.
    if (counts.hasRaw())
        for (int y = 0; y < counts.height(); ++y) {
            const std::byte* row = counts.raw().row(y).data();
            for (int x = 0; x < counts.width(); ++x) {
                std::uint32_t c;
                std::memcpy(&c, row + 4 * static_cast<std::size_t>(x), 4);
                e = std::max(e, static_cast<double>(c));
            }
        }
    ValueStats stats;
    // The range runs from 0 to the largest count, with the second-lowest and second-highest set
    // equal to the ends.
    stats.min = stats.secondLow = 0;
    stats.max = stats.secondHigh = e;
    counts.setStats(stats);
    // A zero count is a real value, so no null is set.
    counts.setNull(kNoNull, 0);
    counts.DeriveDisplayRange();
    counts.setStretchType(1);
    counts.BuildDisplay(counts.displayLower(), counts.displayUpper(), 1, 256, nullptr);
}

// The op needs two inputs: X first, then Y.
CScatterOp::CScatterOp() { m_requiredInputs = 2; }

std::vector<std::int32_t> CScatterOp::classTable(const CDIB& image, double start, double width, int classes) {
    const int bits = image.dataBlock().bits();
    if (bits != 8 && bits != 16) return {};
    const DataKind kind = image.hasRaw() ? image.dataKind() : DataKind::Unsigned;
    // One entry per stored value, 256 or 65536 in all.
    const std::size_t n = std::size_t{1} << bits;
    std::vector<std::int32_t> table(n);
    const NullSpec& null = image.nullSpec();
    for (std::size_t s = 0; s < n; ++s) {
        double v;
        // Signed data is reinterpreted, so entry 255 of an 8-bit table holds the class of -1.
        if (kind == DataKind::Signed) v = bits == 8 ? static_cast<std::int8_t>(s) : static_cast<std::int16_t>(s);
        else v = static_cast<double>(s);
        table[s] = classOf(v, start, width, classes, null);
    }
    return table;
}

Rect CScatterOp::countedArea() const {
    if (m_inputs.empty() || !m_inputs[0]) return {};
    const Rect whole = m_inputs[0]->wholeRect();
    // An empty area means the whole of input 1; any other area is clipped to it.
    return m_area.empty() ? whole : m_area.intersected(whole);
}

ScatterClasses CScatterOp::classes() const {
    ScatterClasses c;
    if (m_inputs.size() < 2 || !m_inputs[0] || !m_inputs[1]) return c;
    const Rect area = countedArea();
    // run uses the same bins, so the class starts and widths reported here match the counts it
    // made.
    const HistogramClasses hx = m_inputs[0]->HistogramBins(area, false);
    const HistogramClasses hy = m_inputs[1]->HistogramBins(area, false);
    return {hx.first, hx.width, hy.first, hy.width};
}

Size CScatterOp::classCounts() const {
    if (m_inputs.size() < 2 || !m_inputs[0] || !m_inputs[1]) return {};
    const Rect area = countedArea();
    return {m_inputs[0]->HistogramBins(area, false).count, m_inputs[1]->HistogramBins(area, false).count};
}

Result CScatterOp::run(CDIB& output) {
    if (Result r = checkInputs(); !r) return r;
    if (m_inputs.size() != 2) return Result::fail(Msg::BadArgument, "A scattergram is made of exactly two images.");
    const Rect area = countedArea();
    if (area.empty()) return Result::fail(Msg::BadArgument, "The region lies outside the image.");
    const CDIB& xImage = *m_inputs[0];
    const CDIB& yImage = *m_inputs[1];
    const HistogramClasses hx = xImage.HistogramBins(area, false);
    const HistogramClasses hy = yImage.HistogramBins(area, false);
    const int nx = hx.count, ny = hy.count;
    // The product is taken in 64 bits so it cannot overflow before the limit is checked.
    const std::uint64_t cells = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny);
    if (nx < 1 || ny < 1 || nx > kMaxScatterClasses || ny > kMaxScatterClasses || cells > kMaxCells)
        return Result::fail(Msg::BadArgument, "The images have too many value classes for a scattergram.");
    const Classifier cx = makeClassifier(xImage, hx.first, hx.width, nx);
    const Classifier cy = makeClassifier(yImage, hy.first, hy.width, ny);

    // One block of counts per thread; counts add up the same in any order.
    const int threads = std::max(1, threadCount());
    std::vector<std::vector<std::uint32_t>> acc(static_cast<std::size_t>(threads));
    try {
        // Memory needed is threads x cells x 4 bytes; an allocation failure is reported as out of
        // memory.
        for (auto& a : acc) a.assign(static_cast<std::size_t>(cells), 0);
    } catch (const std::bad_alloc&) {
        return Result::fail(Msg::OutOfMemory);
    }
    const int width = area.width();
    const int rows = area.height();
    // For example, 8 threads give chunks of 256 rows, split into 8 bands of 32 rows each.
    const int chunkRows = std::max(64, 32 * threads);
    for (int r0 = 0; r0 < rows; r0 += chunkRows) {
        const int r1 = std::min(rows, r0 + chunkRows);
        // Rounding up keeps the band count at most threads, so each band index selects its own
        // counts block and no two threads share one.
        const int per = (r1 - r0 + threads - 1) / threads;
        parallelBands(
            r1 - r0, per,
            [&](int band, int b0, int b1) {
                std::uint32_t* counts = acc[static_cast<std::size_t>(band)].data();
                std::vector<std::int32_t> ix(static_cast<std::size_t>(width)), iy(static_cast<std::size_t>(width));
                std::vector<double> buffer;
                for (int k = b0; k < b1; ++k) {
                    const int y = area.top + r0 + k;
                    cx.row(y, area.left, width, 1, ix.data(), buffer);
                    // Scaling by nx makes each Y class a row offset, so the cell is row-major,
                    // with the Y class as the row.
                    cy.row(y, area.left, width, nx, iy.data(), buffer);
                    for (int i = 0; i < width; ++i) {
                        const std::int32_t a = ix[static_cast<std::size_t>(i)], b = iy[static_cast<std::size_t>(i)];
                        // The OR is non-negative only when neither index is -1.
                        if ((a | b) >= 0) ++counts[static_cast<std::size_t>(a) + static_cast<std::size_t>(b)];
                    }
                }
            },
            threads);
        // Cancel is checked between chunks; returning here leaves output untouched.
        if (m_progress && !m_progress->report(r1, rows)) return Result::fail(Msg::Cancelled);
    }
    for (std::size_t t = 1; t < acc.size(); ++t) {
        std::uint32_t* to = acc[0].data();
        const std::uint32_t* from = acc[t].data();
        for (std::size_t i = 0; i < acc[0].size(); ++i) to[i] += from[i];
        // Swapping with an empty vector releases each merged block straight away.
        std::vector<std::uint32_t>().swap(acc[t]);
    }

    CDIB out;
    // Row y of the image holds the counts of Y class y.
    if (!out.AllocateImage(nx, ny, 32)) return Result::fail(Msg::OutOfMemory);
    for (int y = 0; y < ny; ++y)
        std::memcpy(out.raw().row(y).data(), acc[0].data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(nx),
                    static_cast<std::size_t>(nx) * 4);
    FinishScatterImage(out);
    out.setFileFormat(3);
    // The statistics are kept for later queries.
    m_outStats = out.stats();
    output.MoveFrom(out);
    return Result::success();
}

Result MakeScattergram(const CDIB& x, const CDIB& y, const Rect& area, Progress* progress, CDIB& counts,
                       ScatterClasses& classes) {
    CScatterOp op;
    op.setInputs({&x, &y});
    op.setArea(area);
    op.setProgress(progress);
    if (Result r = op.prepare("Scattergram"); !r) return r;
    if (progress) progress->begin(op.title());
    CDIB out;
    Result r = op.run(out);
    if (progress) progress->end();
    if (!r) return r;
    // The class starts and widths are taken after a successful run, so they describe the returned
    // counts.
    classes = op.classes();
    counts.MoveFrom(out);
    return Result::success();
}

namespace {

/// The two classifiers of a brushing, or nothing when the images cannot be paired.
struct BrushClassifiers {
    Classifier x, y;
    bool ok = false;
};

BrushClassifiers brushClassifiers(const CDIB& x, const CDIB& y, const ScatterClasses& c, Size counts) {
    BrushClassifiers b;
    // Brushing pairs pixels by position, so the two images must match in size and be non-empty.
    if (x.width() != y.width() || x.height() != y.height() || x.width() <= 0 || x.height() <= 0) return b;
    // The negated tests also reject NaN widths.
    if (counts.width < 1 || counts.height < 1 || !(c.xWidth > 0) || !(c.yWidth > 0)) return b;
    b.x = makeClassifier(x, c.xStart, c.xWidth, counts.width);
    b.y = makeClassifier(y, c.yStart, c.yWidth, counts.height);
    b.ok = true;
    return b;
}

} // namespace

PixelMask ScatterBoxPixels(const CDIB& x, const CDIB& y, const ScatterClasses& classes, Size classCounts,
                           const ScatterCellBox& box, const Rect& area) {
    PixelMask mask;
    mask.width = x.width();
    mask.height = x.height();
    mask.marks.assign(
        static_cast<std::size_t>(std::max(0, mask.width)) * static_cast<std::size_t>(std::max(0, mask.height)), 0);
    const BrushClassifiers b = brushClassifiers(x, y, classes, classCounts);
    if (!b.ok || box.empty()) return mask;
    const Rect whole = x.wholeRect();
    const Rect counted = area.empty() ? whole : area.intersected(whole);
    if (counted.empty()) return mask;
    const int width = counted.width();
    std::vector<std::int32_t> ix(static_cast<std::size_t>(width)), iy(static_cast<std::size_t>(width));
    std::vector<double> buffer;
    // The bounds start inverted, so the first marked pixel sets them; they are stored only when
    // something was marked.
    int left = mask.width, top = mask.height, right = 0, bottom = 0;
    for (int row = counted.top; row < counted.bottom; ++row) {
        b.x.row(row, counted.left, width, 1, ix.data(), buffer);
        // Both scales are 1 here, because the box tests the X and Y classes separately rather than
        // a combined cell index.
        b.y.row(row, counted.left, width, 1, iy.data(), buffer);
        // Mask rows span the full image width and use absolute row numbers.
        std::uint8_t* marks = mask.marks.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mask.width);
        for (int i = 0; i < width; ++i) {
            if (!box.contains(ix[static_cast<std::size_t>(i)], iy[static_cast<std::size_t>(i)])) continue;
            const int col = counted.left + i;
            marks[col] = 1;
            ++mask.count;
            left = std::min(left, col);
            right = std::max(right, col + 1);
            top = std::min(top, row);
            bottom = std::max(bottom, row + 1);
        }
    }
    if (mask.count > 0) mask.bounds = {left, top, right, bottom};
    return mask;
}

std::vector<std::uint32_t> ScatterCellsOfPixels(const CDIB& x, const CDIB& y, const ScatterClasses& classes,
                                                Size classCounts, std::span<const Rect> pixels) {
    const BrushClassifiers b = brushClassifiers(x, y, classes, classCounts);
    if (!b.ok) return {};
    const int nx = classCounts.width;
    // The cells use the same layout as the scattergram: Y class times nx, plus X class.
    std::vector<std::uint32_t> cells(static_cast<std::size_t>(nx) * static_cast<std::size_t>(classCounts.height), 0);
    std::vector<std::int32_t> ix, iy;
    std::vector<double> buffer;
    const Rect whole = x.wholeRect();
    for (const Rect& piece : pixels) {
        // Each rectangle is clipped on its own, so a pixel in overlapping rectangles is counted
        // once per rectangle.
        const Rect r = piece.intersected(whole);
        if (r.empty()) continue;
        const int width = r.width();
        ix.resize(static_cast<std::size_t>(width));
        iy.resize(static_cast<std::size_t>(width));
        for (int row = r.top; row < r.bottom; ++row) {
            b.x.row(row, r.left, width, 1, ix.data(), buffer);
            // Scaling by nx yields the combined cell index, as in run.
            b.y.row(row, r.left, width, nx, iy.data(), buffer);
            for (int i = 0; i < width; ++i) {
                const std::int32_t a = ix[static_cast<std::size_t>(i)], c = iy[static_cast<std::size_t>(i)];
                if ((a | c) >= 0) ++cells[static_cast<std::size_t>(a) + static_cast<std::size_t>(c)];
            }
        }
    }
    return cells;
}

} // namespace tarnu
