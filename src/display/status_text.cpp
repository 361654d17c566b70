/*
 * Builds the labels, widths and texts of an image view's readout panes from the document, its
 * first image and an optional coordinate model. viewPaneSetup sizes every pane once for a
 * document. zoomPaneText, positionPaneText and valuePaneTexts then produce the texts shown while
 * the cursor moves, in the forms those widths were chosen for: zero-padded pixel numbers, the
 * model's map coordinates, and per-channel values joined by commas.
 */
#include "display/status_text.h"

#include "base/doc.h"
#include "display/view_display.h"
#include "image/coord_model.h"
#include "image/dib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnu {

namespace {

// Labels of the readout panes; the X and Y labels by coordinate kind: pixel, grid, degrees.
constexpr const char* kZoomLabel = "Zoom Factor";
constexpr const char* kXLabels[] = {"&Pixel (X):", "&Easting (X):", "&Longitude (X):"};
constexpr const char* kYLabels[] = {"&Line (Y):", "&Northing (Y):", "La&titude (Y):"};
constexpr const char* kValueLabel = "Digital Number";
constexpr const char* kLutLabel = "LUT Value";

// Gives the index into kXLabels and kYLabels: 1 for metres, 2 for degrees, and 0 (the pixel
// labels) for no model or any other coordinate type.
int labelOffset(const CoordModel* coords) {
    if (!coords) return 0;
    switch (coords->type()) {
    case CoordType::Metres: return 1;
    case CoordType::Degrees: return 2;
    default: return 0;
    }
}

// Counts UTF-8 code points by skipping continuation bytes (bit pattern 10xxxxxx), so a multi-byte
// character counts as one character of pane width.
int characters(const std::string& utf8) {
    return static_cast<int>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Widest map coordinate text over the image's corners.
int coordWidth(const CoordModel& coords, Axis axis, int w, int h) {
    // Starts at 1 so the width is at least one character even when every corner text is empty.
    int width = 1;
    // Takes the longest text among the four corners {0, w-1} x {0, h-1}; for a 1x1 image all four
    // corners are the same pixel.
    for (int cx : {0, w - 1})
        for (int cy : {0, h - 1}) width = std::max(width, characters(coords.MapAt(axis, cx, cy)));
    return width;
}

} // namespace

std::array<PaneSetup, 5> viewPaneSetup(CDoc& doc, const CoordModel* coords) {
    std::array<PaneSetup, 5> panes;
    const int offset = labelOffset(coords);
    const CDIB* first = doc.GetDIB(0);
    // Without an image both sizes are 0.
    const int w = first ? first->width() : 0, h = first ? first->height() : 0;
    panes[0] = {kZoomLabel, 6};
    if (coords) {
        panes[1] = {kXLabels[offset], coordWidth(*coords, Axis::X, w, h)};
        panes[2] = {kYLabels[offset], coordWidth(*coords, Axis::Y, w, h)};
    } else {
        // Pixel numbers print as %04d, so four characters cover up to 9999 and wider images get a
        // fifth; for example, width 12000 gives 5.
        panes[1] = {kXLabels[0], w > 9999 ? 5 : 4};
        panes[2] = {kYLabels[0], h > 9999 ? 5 : 4};
    }
    const bool composite = doc.IsComposite();
    CDIB* image = doc.GetDIB(0);
    // Falls back to 3 characters with no image or an empty one, the width of the "000" text
    // valuePaneTexts shows then.
    const int valueWidth = image && !image->empty() ? image->ValueWidth() : 3;
    // A composite pane holds one value per channel, and its width is 3 * valueWidth + 1, for
    // example 10 for a value width of 3.
    panes[3] = {kValueLabel, composite ? 3 * valueWidth + 1 : valueWidth};
    const bool colour = image && image->displayBits() == 24;
    // Composite or 24-bit images show three channel values in the LUT pane, so it gets 10
    // characters instead of 3.
    panes[4] = {kLutLabel, composite || colour ? 10 : 3};
    return panes;
}

std::string zoomPaneText(int percent) {
    char buf[32];
    // Zero-pads to three digits: 50 gives "050%", and 1200 gives "1200%".
    std::snprintf(buf, sizeof buf, "%03d%%", percent);
    return buf;
}

std::string positionPaneText(bool yAxis, int x, int y, const CoordModel* coords) {
    // With a model the text is the model's map coordinate for the chosen axis; otherwise it is the
    // pixel number zero-padded, so x = 7 gives "0007".
    if (coords) return coords->MapAt(yAxis ? Axis::Y : Axis::X, x, y);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d", yAxis ? y : x);
    return buf;
}

std::pair<std::string, std::string> valuePaneTexts(const CViewDisplay& display, int x, int y) {
    const int n = display.channelCount();
    // With no channels both panes show "000".
    if (n == 0) return {"000", "000"};
    std::string raw, lut;
    for (int c = 0; c < n; ++c) {
        const CDIB* d = display.image(c);
        // The separator goes before every channel after the first, so n channels give n-1 commas
        // in each text.
        if (c > 0) {
            raw += ',';
            lut += ',';
        }
        if (!d || d->empty()) {
            raw += "000";
            lut += "000";
            continue;
        }
        // Outside this channel's image only this channel's part shows '?'.
        if (x < 0 || y < 0 || x >= d->width() || y >= d->height()) {
            raw += '?';
            lut += '?';
            continue;
        }
        // A 24-bit pixel is formatted once and the same text goes into both panes.
        if (d->displayBits() == 24) {
            const std::string rgb = d->FormatValue(d->GetValue(x, y), 24, nullptr, true);
            raw += rgb;
            lut += rgb;
            continue;
        }
        // The raw pane uses the raw bit depth when raw data exists, and 8 otherwise.
        raw += d->FormatValue(d->GetValue(x, y), d->hasRaw() ? d->rawBits() : 8, nullptr, false);
        double v = 0;
        // Reads the single pixel at (x, y) as a double through a 1x1 rectangle; a NaN result is
        // shown as 0 below.
        d->GetRow({x, y, x + 1, y + 1}, {&v, 1}, true);
        const StretchTable* s = display.stretch(c);
        // The display value goes through this channel's stretch table when the display has one.
        lut += d->FormatValue(std::isnan(v) ? 0 : v, 8, s ? s->data() : nullptr, true);
    }
    return {raw, lut};
}

} // namespace tarnu
