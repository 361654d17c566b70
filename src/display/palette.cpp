/*
 * Holds the integer colour arithmetic and the palette I/O behind the palette editor and views.
 * Colours move between Rgb, Hsv and 0xAARRGGBB, and values are clamped and given full alpha on the
 * way in. Column and row helpers map a picker rectangle to hue (0 to 359) and level (0 to 255),
 * and back. Palette files are read either in the full 4-byte-per-entry layout or in the older
 * EGA-code layout. applyPalette uses canApplyPalette to refuse composites and 24-bit images before
 * the palette is set on a view.
 */
#include "display/palette.h"

#include "base/doc.h"
#include "base/muldiv.h"
#include "display/view_display.h"
#include "image/dib.h"

#include <algorithm>
#include <string>

namespace tarnu {

namespace {

int clampByte(int v) { return std::clamp(v, 0, 255); }

std::uint32_t byteAt(std::span<const std::byte> bytes, std::size_t i) {
    return std::to_integer<std::uint32_t>(bytes[i]);
}

} // namespace

// Each channel is clamped to 0 to 255 and alpha is made opaque: {300, -5, 16} becomes 0xFFFF0010.
std::uint32_t argbOf(Rgb c) {
    return 0xFF000000u | static_cast<std::uint32_t>(clampByte(c.red)) << 16 |
           static_cast<std::uint32_t>(clampByte(c.green)) << 8 | static_cast<std::uint32_t>(clampByte(c.blue));
}

Rgb rgbOf(std::uint32_t argb) {
    return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF)};
}

// A negative hue means grey. Otherwise min = value·(255−saturation)/255, and the middle channel
// comes from the inverse of rgbToHsv's ratio, not from linear 60° sectors. For example, value 200,
// saturation 255 and hue 30 give red 200, blue 0 and green 200·30/90 (about 67).
Rgb hsvToRgb(Hsv c) {
    if (c.hue < 0) return {c.value, c.value, c.value};
    const int max = c.value;
    const int min = mulDiv(c.value, 255 - c.saturation, 255);
    const int d = max - min;
    const int h = c.hue % 360;
    if (h < 60) return {max, min + mulDiv(h, d, 120 - h), min};
    if (h < 120) return {min + mulDiv(120 - h, d, h), max, min};
    if (h < 180) return {min, max, min + mulDiv(h - 120, d, 240 - h)};
    if (h < 240) return {min, min + mulDiv(240 - h, d, h - 120), max};
    if (h < 300) return {min + mulDiv(h - 240, d, 360 - h), min, max};
    return {max, min, min + mulDiv(360 - h, d, h - 240)};
}

// A grey returns `keptHue` with saturation 0, so a caller can keep its hue through grey colours.
// Hue is 120 times the ratio of the middle channel to the sum of the two upper channels, counted
// from the sector of the smallest channel. For example, (255, 0, 0) gives hue 0 and saturation
// 255.
Hsv rgbToHsv(Rgb c, int keptHue) {
    const int r = c.red, g = c.green, b = c.blue;
    const int value = std::max({r, g, b});
    const int m = std::min({r, g, b});
    if (value == m) return {keptHue, 0, value};
    const int saturation = mulDiv(255, value - m, value);
    int hue;
    if (b == m) hue = mulDiv(120, g - m, r + g - 2 * m);
    else if (r == m) hue = 120 + mulDiv(120, b - m, g + b - 2 * m);
    else hue = 240 + mulDiv(120, r - m, r + b - 2 * m);
    return {hue % 360, saturation, value};
}

// Both ends are included: `left` maps to hue 0 and left+width−1 to 359, and positions outside the
// range are clamped.
int hueAtColumn(int x, int left, int width) {
    if (width < 2) return 0;
    return mulDiv(std::clamp(x - left, 0, width - 1), 359, width - 1);
}

// The top row gives 255 and the bottom row (top+height−1) gives 0.
int levelAtRow(int y, int top, int height) {
    if (height < 2) return 255;
    const int bottom = top + height;
    return mulDiv(std::clamp(bottom - y - 1, 0, height - 1), 255, height - 1);
}

// The inverse of hueAtColumn, with the hue clamped to 0 to 359.
int columnOfHue(int hue, int left, int width) {
    if (width < 2) return left;
    return left + mulDiv(std::clamp(hue, 0, 359), width - 1, 359);
}

// The inverse of levelAtRow: level 255 maps to `top` and level 0 to the bottom row.
int rowOfLevel(int level, int top, int height) {
    if (height < 2) return top;
    return top + height - 1 - mulDiv(std::clamp(level, 0, 255), height - 1, 255);
}

// Fills the entries from `anchor` to `end` inclusive, in either direction, after clamping both to
// the palette. n is at least 1, so when anchor equals end that entry gets `from`. For example, a
// ramp over 0 to 2 from black to (200, 200, 200) sets entry 1 to 100.
void fillRamp(std::span<std::uint32_t> palette, int anchor, int end, Rgb from, Rgb to) {
    if (palette.empty()) return;
    const int last = static_cast<int>(palette.size()) - 1;
    anchor = std::clamp(anchor, 0, last);
    end = std::clamp(end, 0, last);
    const int n = std::max(1, std::abs(end - anchor));
    const int step = end >= anchor ? 1 : -1;
    for (int k = 0; k <= std::abs(end - anchor); ++k) {
        const Rgb c{from.red + mulDiv(to.red - from.red, k, n), from.green + mulDiv(to.green - from.green, k, n),
                    from.blue + mulDiv(to.blue - from.blue, k, n)};
        palette[static_cast<std::size_t>(anchor + step * k)] = argbOf(c);
    }
}

std::vector<std::uint32_t> rampPalette(Rgb from, Rgb to) {
    std::vector<std::uint32_t> out(kPaletteEntries);
    fillRamp(out, 0, kPaletteEntries - 1, from, to);
    return out;
}

// Bits 2, 1 and 0 are the primary red, green and blue bits, and bits 5, 4 and 3 the secondary
// ones. Each level is (2·primary + secondary)·85, one of 0, 85, 170 or 255. For example, 0x3C
// gives (255, 85, 85).
Rgb egaColour(std::uint8_t code) {
    const auto level = [code](int primaryBit) {
        const int primary = (code >> primaryBit) & 1, secondary = (code >> (primaryBit + 3)) & 1;
        return (2 * primary + secondary) * 85;
    };
    return {level(2), level(1), level(0)};
}

// Reads into a temporary, so `out` is unchanged on failure. The full size gives 4 bytes per entry
// (red, green, blue, flags). The older size uses its first 16 bytes as EGA codes, each filling 16
// entries, and sets all flags to zero.
Result readPaletteFile(std::span<const std::byte> bytes, PaletteFile& out) {
    PaletteFile read;
    if (bytes.size() == kPaletteFileBytes) {
        read.colours.resize(kPaletteEntries);
        read.flags.resize(kPaletteEntries);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kPaletteEntries); ++i) {
            read.colours[i] =
                0xFF000000u | byteAt(bytes, 4 * i) << 16 | byteAt(bytes, 4 * i + 1) << 8 | byteAt(bytes, 4 * i + 2);
            read.flags[i] = static_cast<std::uint8_t>(byteAt(bytes, 4 * i + 3));
        }
    } else if (bytes.size() == kLegacyPaletteFileBytes) {
        read.colours.reserve(kPaletteEntries);
        for (std::size_t c = 0; c < 16; ++c)
            read.colours.insert(read.colours.end(), 16, argbOf(egaColour(static_cast<std::uint8_t>(byteAt(bytes, c)))));
        read.flags.assign(kPaletteEntries, 0);
    } else {
        const std::string size = bytes.size() > kPaletteFileBytes ? "more than 1024" : std::to_string(bytes.size());
        return Result::fail(Msg::FailedToOpen,
                            "A palette file holds 1024 bytes (20 in the older form); this one holds " + size + ".");
    }
    out = std::move(read);
    return Result::success();
}

// The inverse of the full layout for any number of colours. A colour without a flag gets 0.
std::vector<std::byte> writePaletteFile(std::span<const std::uint32_t> colours, std::span<const std::uint8_t> flags) {
    std::vector<std::byte> out(4 * colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb c = rgbOf(colours[i]);
        out[4 * i] = static_cast<std::byte>(c.red);
        out[4 * i + 1] = static_cast<std::byte>(c.green);
        out[4 * i + 2] = static_cast<std::byte>(c.blue);
        out[4 * i + 3] = static_cast<std::byte>(i < flags.size() ? flags[i] : 0);
    }
    return out;
}

// Truncates or extends the palette to kPaletteEntries, repeating the last colour, and makes every
// entry opaque.
std::vector<std::uint32_t> fullPalette(std::span<const std::uint32_t> palette) {
    if (palette.empty()) return {};
    std::vector<std::uint32_t> out(palette.begin(),
                                   palette.begin() + std::min<std::size_t>(palette.size(), kPaletteEntries));
    out.resize(kPaletteEntries, out.back());
    for (std::uint32_t& c : out) c |= 0xFF000000u;
    return out;
}

// Only 1-, 2-, 4- and 8-bit displays are copied; anything else gives an empty bitmap. For 4 bits,
// x = 3 reads byte 1 shifted by 8−4·2 = 0, which is its low nibble.
PackedBitmap paletteBitmap(const CDIB& image, std::span<const std::uint32_t> palette) {
    if (image.display().empty() || palette.empty()) return {};
    const int bits = image.display().bits();
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return {};
    const int w = image.width(), h = image.height();
    PackedBitmap out = CDIB::AllocateBlock(w, h, 8);
    if (out.empty()) return {};
    const std::vector<std::uint32_t> full = fullPalette(palette);
    const auto table = out.colourTable();
    for (std::size_t i = 0; i < full.size() && 4 * i + 3 < table.size(); ++i) {
        const Rgb c = rgbOf(full[i]);
        table[4 * i] = static_cast<std::byte>(c.blue);
        table[4 * i + 1] = static_cast<std::byte>(c.green);
        table[4 * i + 2] = static_cast<std::byte>(c.red);
        table[4 * i + 3] = std::byte{0};
    }
    // The display bytes as they are (nulls included); 1- and 4-bit pixels are packed from the
    // left, highest bits first.
    const PackedBitmap& display = image.display();
    for (int y = 0; y < h; ++y) {
        const auto in = display.row(y);
        const auto row = out.row(y);
        for (int x = 0; x < w; ++x) {
            std::uint32_t v;
            if (bits == 8) {
                v = std::to_integer<std::uint32_t>(in[static_cast<std::size_t>(x)]);
            } else {
                const int perByte = 8 / bits;
                const auto byte = std::to_integer<std::uint32_t>(in[static_cast<std::size_t>(x / perByte)]);
                v = (byte >> (8 - bits * (x % perByte + 1))) & ((1u << bits) - 1);
            }
            row[static_cast<std::size_t>(x)] = static_cast<std::byte>(v);
        }
    }
    return out;
}

// The checks run in this order: no document, colour composite, then a 24-bit first image.
Result canApplyPalette(const CViewDisplay& display) {
    const CDoc* doc = display.document();
    if (!doc) return Result::fail(Msg::UnusableInput, "The view shows no image.");
    if (doc->IsComposite())
        return Result::fail(Msg::UnusableInput,
                            "A colour composite takes no palette: its channels are shown with fixed red, green and "
                            "blue ramps.");
    if (const CDIB* image = display.image(0); image && image->displayBits() == 24)
        return Result::fail(Msg::UnusableInput,
                            "A 24-bit colour image takes no palette: its colours are its own red, green and blue "
                            "values.");
    return Result::success();
}

// The palette is checked against the view before it is checked for emptiness. It is copied into
// the display, and the view is then refreshed.
Result applyPalette(CViewDisplay& display, std::span<const std::uint32_t> palette) {
    if (Result r = canApplyPalette(display); !r) return r;
    if (palette.empty()) return Result::fail(Msg::BadArgument, "The palette is empty.");
    display.setPalette({palette.begin(), palette.end()});
    display.refresh();
    return Result::success();
}

} // namespace tarnu
