#pragma once
/// Palettes: the colours that display bytes are finally shown with. Entries are kept as
/// 0xAARRGGBB with alpha opaque, as images and views keep them. Here: the two forms of ".pal"
/// files, the colour picker's integer HSV/RGB arithmetic and geometry, ramps between two
/// colours, and installing a palette on a view's display record.
#include "base/result.h"
#include "image/packed_bitmap.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnu {

class CDIB;
class CViewDisplay;

/// Entries of a full palette.
inline constexpr int kPaletteEntries = 256;
/// A ".pal" file of the current form: 256 entries of red, green, blue, flags.
inline constexpr std::size_t kPaletteFileBytes = 1024;
/// A ".pal" file of the older form: 16 EGA colour codes and 4 bytes that are not read.
inline constexpr std::size_t kLegacyPaletteFileBytes = 20;

struct Rgb {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct Hsv {
    int hue = 0;        // 0..359; below 0: no hue (grey)
    int saturation = 0; // 0..255
    int value = 0;      // 0..255
    bool operator==(const Hsv&) const = default;
};

/// 0xFFRRGGBB of a colour whose components are clamped to 0..255.
std::uint32_t argbOf(Rgb c);
Rgb rgbOf(std::uint32_t argb);

/// HSV to RGB in integers: six sectors of 60 degrees; within a sector the component that
/// moves follows the ratio of the hue's distances to the sector's neighbours, so that the
/// conversion back (rgbToHsv) gives the same hue. A negative hue gives grey `value`.
Rgb hsvToRgb(Hsv c);
/// RGB to HSV in integers. A grey has saturation 0 and keeps keptHue as its hue.
Hsv rgbToHsv(Rgb c, int keptHue = 0);

/// The colour picker's field and bar. A column x of a field of width columns starting at left
/// gives the hue (0 at the left, 359 at the right); a row y of a field or bar of height rows
/// starting at top gives the saturation or value (255 on the top row, 0 on the bottom one).
/// Points outside are taken at the nearest edge.
int hueAtColumn(int x, int left, int width);
int levelAtRow(int y, int top, int height);
/// Where the marker of a hue or level is drawn: the column or row that gives it.
int columnOfHue(int hue, int left, int width);
int rowOfLevel(int level, int top, int height);

/// Sets the entries from min(anchor, end) to max(anchor, end) to a linear ramp from `from`
/// at the anchor to `to` at the end: step k of n = |end - anchor| (n = 1 when 0) is
/// from + MulDiv(to - from, k, n) in each component. Anchor and end are clamped to the
/// palette; nothing happens to an empty palette.
void fillRamp(std::span<std::uint32_t> palette, int anchor, int end, Rgb from, Rgb to);

/// A 256-entry ramp from one colour to another.
std::vector<std::uint32_t> rampPalette(Rgb from, Rgb to);

/// A colour of the older form: 6-bit EGA code, bits 0-2 blue, green, red of weight 2 and bits
/// 3-5 blue, green, red of weight 1; each component's level 0..3 times 85.
Rgb egaColour(std::uint8_t code);

/// What a ".pal" file holds: 256 colours and the flags byte of each entry.
struct PaletteFile {
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> flags;
};

/// Reads either form of ".pal" bytes: 1024 bytes of 256 entries, or 20 bytes of which the
/// first 16 are EGA colour codes, colour c filling entries 16c to 16c + 15 (flags 0). Any
/// other length is refused with the reason; out is then left as it was.
Result readPaletteFile(std::span<const std::byte> bytes, PaletteFile& out);
/// The current form: each entry as red, green, blue, flags (flags 0 where none are given).
std::vector<std::byte> writePaletteFile(std::span<const std::uint32_t> colours,
                                        std::span<const std::uint8_t> flags = {});

/// A palette of exactly 256 entries: a shorter one (of a 1- or 4-bit image) goes on with its
/// last entry, which is what a view shows for the indexes beyond it; an empty one stays empty.
std::vector<std::uint32_t> fullPalette(std::span<const std::uint32_t> palette);

/// Whether a view's display record takes a palette: it shows an image whose colours come
/// through a palette. A colour composite refuses (its channels are shown with fixed red,
/// green and blue ramps), as does a 24-bit colour image, which has no palette; the detail
/// says which.
Result canApplyPalette(const CViewDisplay& display);
/// Installs a copy of palette as the view's own and rebuilds the colours of every channel
/// through its stretch table (the identity without one). Refused, with nothing changed, when
/// canApplyPalette refuses or the palette is empty. Set frames call this on the record of
/// each pane as image frames do.
Result applyPalette(CViewDisplay& display, std::span<const std::uint32_t> palette);

/// An image's display seen through a palette, as a file can keep it: an 8-bit bitmap of the
/// display bytes (1- and 4-bit displays widened) whose colour table is the palette made full.
/// Empty for a 24-bit image, an empty image or an empty palette.
PackedBitmap paletteBitmap(const CDIB& image, std::span<const std::uint32_t> palette);

} // namespace tarnu
