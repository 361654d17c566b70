/*
 * Proposes and maintains the output grid of a resampling, editing a ResampleParams in place.
 * initialResampleParams takes a window, pixel size and counts from the source's coordinates and
 * selection, then applies the window rule once. applyWindowRule, applyPixelRule, applyBasedOn and
 * applyZoom each rederive some fields from the others after an edit, so whichever ran last decides
 * which fields win.
 */
#include "analysis/resample_grid.h"

#include <cmath>

namespace tarnu {

namespace {

// The number of grid points from one edge to the other inclusive, rounded: extent 99 at step 1
// gives trunc(100.5) = 100, extent 99.6 gives trunc(101.1) = 101. An infinite or NaN quotient
// gives 0.
double countOf(double extent, double step) {
    const double n = std::trunc(extent / step + 1.5);
    return std::isfinite(n) ? n : 0.0;
}

} // namespace

std::array<double, 4> coordWindowOf(const CoordModel& coords, const Rect& pixels) {
    // Right and bottom are exclusive, so the last pixel is one less.
    const auto [l, t] = coords.toMap(pixels.left, pixels.top);
    const auto [r, b] = coords.toMap(pixels.right - 1, pixels.bottom - 1);
    return {l, t, r, b};
}

ResampleParams initialResampleParams(const ResampleSource& source) {
    const Rect whole{0, 0, source.width, source.height};
    // An empty selection means the whole image; any other is clipped to it.
    const Rect selection = source.selection.empty() ? whole : source.selection.intersected(whole);
    const std::array<double, 4> selectionWindow = coordWindowOf(source.coords, selection);
    ResampleParams p;
    p.dx = source.coords.pixelWidth();
    p.dy = source.coords.pixelHeight();
    std::array<double, 4> window = source.coords.preferredWindow();
    const bool preferred = window != std::array<double, 4>{};
    if (preferred) {
        // A zero pixel size leaves the count at 0, which is filled in below.
        p.columns = p.dx != 0 ? std::fabs(std::trunc((window[2] - window[0]) / p.dx)) : 0;
        p.rows = p.dy != 0 ? std::fabs(std::trunc((window[3] - window[1]) / p.dy)) : 0;
    } else {
        window = selectionWindow;
        p.columns = selection.width();
        p.rows = selection.height();
    }
    if (window == std::array<double, 4>{}) window = selectionWindow;
    p.x0 = window[0];
    p.y0 = window[1];
    p.x1 = window[2];
    p.y1 = window[3];
    // The negated test also catches a NaN count.
    if (!(p.columns > 0)) p.columns = selection.width();
    if (!(p.rows > 0)) p.rows = selection.height();
    // For example, x0 = 0, x1 = 99 and 100 columns give dx = 1.
    if (p.dx == 0) p.dx = p.columns > 1 ? (p.x1 - p.x0) / (p.columns - 1) : 1;
    if (p.dy == 0) p.dy = p.rows > 1 ? (p.y1 - p.y0) / (p.rows - 1) : 1;
    // A window of one pixel's width has no extent to take a size from.
    if (p.dx == 0) p.dx = 1;
    if (p.dy == 0) p.dy = 1;
    // The window rule recomputes columns and rows from the window and pixel size, so these replace
    // the counts set above.
    applyWindowRule(p);
    return p;
}

void applyWindowRule(ResampleParams& p) {
    // The pixel size is negated when it points away from x1. For example, y0 = 500, y1 = 100 and
    // dy = 10 become dy = -10 and rows = trunc(40 + 1.5) = 41.
    if (p.dx != 0 && (p.x1 - p.x0) / p.dx < 0) p.dx = -p.dx;
    if (p.dy != 0 && (p.y1 - p.y0) / p.dy < 0) p.dy = -p.dy;
    if (p.dx != 0) p.columns = countOf(p.x1 - p.x0, p.dx);
    if (p.dy != 0) p.rows = countOf(p.y1 - p.y0, p.dy);
}

void applyPixelRule(ResampleParams& p) {
    // For example, x0 = 10, 100 columns and dx = 2 give x1 = 208.
    p.x1 = (p.columns - 1) * p.dx + p.x0;
    p.y1 = (p.rows - 1) * p.dy + p.y0;
}

void applyBasedOn(ResampleParams& p, const CoordModel& coords, int width, int height) {
    const std::array<double, 4> w = coordWindowOf(coords, {0, 0, width, height});
    p.x0 = w[0];
    p.y0 = w[1];
    p.x1 = w[2];
    p.y1 = w[3];
    // Without a pixel size, the image's own dimensions become the counts and the size comes from
    // the extent.
    if (coords.pixelWidth() == 0 || coords.pixelHeight() == 0) {
        p.columns = width;
        p.rows = height;
        p.dx = width > 1 ? (p.x1 - p.x0) / (width - 1) : 1;
        p.dy = height > 1 ? (p.y1 - p.y0) / (height - 1) : 1;
        return;
    }
    p.dx = coords.pixelWidth();
    p.dy = coords.pixelHeight();
    applyWindowRule(p);
}

void applyZoom(ResampleParams& p, int zoomPercent) {
    // A percentage outside 10 to 2000 leaves the grid as it is.
    if (zoomPercent < 10 || zoomPercent > 2000) return;
    p.columns = std::trunc(p.columns * zoomPercent / 100);
    p.rows = std::trunc(p.rows * zoomPercent / 100);
    // For example, x0 = 0, x1 = 99 and 200 columns after a 200 % zoom give dx = 100 / 200 = 0.5. A
    // count that truncates below 1 keeps its old pixel size.
    if (p.columns >= 1) p.dx = (p.x1 - p.x0 + 1) / p.columns;
    if (p.rows >= 1) p.dy = (p.y1 - p.y0 + 1) / p.rows;
}

} // namespace tarnu
