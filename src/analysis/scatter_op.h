#pragma once
/// The scattergram of two images: how many pixels of an area fall in each pair of value classes.
/// The classes of each image are its histogram classes (`CDIB::HistogramBins` over the area);
/// the result is an image of 32-bit counts, one column per X class and one line per Y class
/// (line 0, the top line, holds the first Y class), shown on a logarithmic display.
#include "analysis/multi_image_op.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tarnu {

/// Where the classes of a scattergram start and how wide they are: X class i covers
/// [xStart + i x xWidth, xStart + (i + 1) x xWidth), Y classes likewise.
struct ScatterClasses {
    double xStart = 0, xWidth = 1, yStart = 0, yWidth = 1;
    bool operator==(const ScatterClasses&) const = default;
};

/// The largest number of classes on either axis (a chart file keeps each count in 16 bits).
inline constexpr int kMaxScatterClasses = 65535;

/// Turns the counts image of a scattergram (32-bit unsigned, W x H) into a finished image:
/// value statistics minimum 0 and maximum e (the largest count; second-lowest 0, second-highest
/// e), a logarithmic display from 0 to e, no null value.
void FinishScatterImage(CDIB& counts);

/// The scattergram operation (command 40024): exactly two inputs, X and Y, of one size. It
/// replaces the framework's row loop: the counts are gathered over the input area in bands of
/// rows on all cores, with progress per band of rows and cancel. Pixels that are null in either
/// image (by its null rule) or not a number are left out of the counts, as are values outside
/// the classes.
class CScatterOp final : public CMultiImageOp {
public:
    CScatterOp();

    /// The input area counted (cut to the images); empty: the whole images.
    void setArea(const Rect& area) { m_area = area; }
    const Rect& area() const { return m_area; }

    /// The classes of the last run (or of the inputs when no run has been made).
    ScatterClasses classes() const;
    /// The numbers of X and Y classes for the inputs and area.
    Size classCounts() const;

    int outputFormatCode() const override { return 32; }
    Size outputSize() const override { return classCounts(); }
    /// Makes the counts image; nothing on failure or cancel (Msg::Cancelled).
    Result run(CDIB& output) override;

    /// The class of each value of a 8 or 16-bit input (its 2^bits stored values), -1 for a value
    /// outside the classes or null; exposed for the tests of the fast path.
    static std::vector<std::int32_t> classTable(const CDIB& image, double start, double width, int classes);

private:
    Rect countedArea() const;
    Rect m_area;
};

/// Runs the operation on x and y over area (empty: the whole images) and hands over the counts
/// image and its classes. Title "Scattergram".
Result MakeScattergram(const CDIB& x, const CDIB& y, const Rect& area, Progress* progress, CDIB& counts,
                       ScatterClasses& classes);

// ---- brushing ----------------------------------------------------------------------------------

/// A box of scattergram cells: X classes x0..x1 and Y classes y0..y1, both ends included.
struct ScatterCellBox {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    /// The box with corners at two cells given in any order.
    static ScatterCellBox Spanning(int ax, int ay, int bx, int by) {
        return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    }
    bool operator==(const ScatterCellBox&) const = default;
};

/// Pixels of an image marked one byte each (1: marked), line 0 the top line.
struct PixelMask {
    int width = 0, height = 0;
    std::vector<std::uint8_t> marks;
    /// How many pixels are marked, and the smallest rectangle holding them (empty: none).
    long long count = 0;
    Rect bounds;
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               marks[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] != 0;
    }
};

/// Brushing from a scattergram: marks the pixels of area (cut to the images; empty: the whole
/// images) whose pair of values (x, y) falls in a cell of the box, under the scattergram's
/// classes and class counts. Pixels null in either image, NaN and values outside the classes
/// are never marked, so the marked pixels are exactly those the box's cells counted when the
/// scattergram was made of the same images and area. An empty box, or images of different
/// sizes, mark nothing.
PixelMask ScatterBoxPixels(const CDIB& x, const CDIB& y, const ScatterClasses& classes, Size classCounts,
                           const ScatterCellBox& box, const Rect& area);

/// Brushing from an image: how many of the given pixels fall in each scattergram cell, as
/// classCounts.width x classCounts.height counts (index y class x width + x class, the first Y
/// class first). The pixels are rectangles cut to the images; a pixel is counted once for each
/// rectangle that holds it. Pixels left out of a scattergram (null, NaN, outside the classes)
/// are not counted.
std::vector<std::uint32_t> ScatterCellsOfPixels(const CDIB& x, const CDIB& y, const ScatterClasses& classes,
                                                Size classCounts, std::span<const Rect> pixels);

} // namespace tarnu
