#pragma once
/// Turning display blocks into screen images: every output pixel takes the display byte of one
/// image pixel (nearest neighbour) and looks it up in the channel's colour table. The work is
/// one lookup per output pixel, whatever the size of the image.
#include "display/view_display.h"

#include <QImage>

#include <array>
#include <span>

namespace tarnu {

class CDoc;

/// The image whose pixel (i, j) shows image pixel (xs[i], ys[j]) of doc's channels: an indexed
/// image with the channel's colour table for one 8-bit channel, RGB for 24-bit images, and the
/// channels' colours OR'ed for a composite. xs and ys must lie inside the image.
QImage renderSampled(const CDoc& doc, const std::array<ColourTable, 3>& tables, std::span<const int> xs,
                     std::span<const int> ys);

/// The colour tables of a display record, by value.
std::array<ColourTable, 3> colourTablesOf(const CViewDisplay& display);

} // namespace tarnu
