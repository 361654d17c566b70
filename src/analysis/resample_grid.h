#pragma once
/// The output grid of a resampling as the resample sheet proposes it and keeps it consistent:
/// its initial values from the source's coordinates and selection, the rules applied when the
/// user leaves a page, "Based On" another image, and the zoom of a source without georeferencing.
/// The sheet's widgets and tarnu-cli resample both work through these.
#include "analysis/resample_op.h"
#include "image/coord_model.h"
#include "image/geometry.h"

#include <array>

namespace tarnu {

/// What the grid is proposed from: an image's size, its coordinates, whether it is
/// georeferenced (its coordinates are a map's), and the selection (empty: the whole image).
struct ResampleSource {
    CoordModel coords;
    bool georeferenced = false;
    int width = 0, height = 0;
    Rect selection;
};

/// The coordinate window (left, top, right, bottom) of a pixel rectangle, right and bottom
/// exclusive: the map positions of its first and last pixels.
std::array<double, 4> coordWindowOf(const CoordModel& coords, const Rect& pixels);

/// The grid the sheet opens with: the preferred window of the source's coordinates (a
/// transform from a GCP table) when it has one, else the selection's coordinate window; the
/// source's pixel size (a zero size made from the window and the count of pixels); the
/// consistency rule of the window page applied once. The null value is NaN, the method nearest.
ResampleParams initialResampleParams(const ResampleSource& source);

/// After the window or image page: each pixel size takes the sign of its window extent, and the
/// columns and rows follow from the window and the pixel size: trunc((x1 - x0) / dx + 1.5).
void applyWindowRule(ResampleParams& p);
/// After the pixel page: the window's right and bottom follow from the columns, rows and pixel
/// size.
void applyPixelRule(ResampleParams& p);
/// "Based On" an image: its pixel size and coordinate extent; without a pixel size (0), its
/// width and height as columns and rows.
void applyBasedOn(ResampleParams& p, const CoordModel& coords, int width, int height);
/// The zoom (percent, 10 to 2000) of a source without georeferencing: columns and rows scaled,
/// the pixel size made from the window and the new counts.
void applyZoom(ResampleParams& p, int zoomPercent);

} // namespace tarnu
