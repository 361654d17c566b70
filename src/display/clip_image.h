#pragma once
/// Images and palettes as they travel on the clipboard: the native image block (a packed
/// bitmap with the raw values, the data kind in biXPelsPerMeter and, for 8 bits or less, the
/// view's colours as its colour table), the packed display bitmap, and the logical palette.
#include "display/view_display.h"
#include "image/geometry.h"
#include "image/packed_bitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

class CDIB;
class CDoc;
class CImageDoc;
class CSelection;

/// Name of the clipboard format of native image blocks.
inline constexpr std::string_view kImageClipboardFormat = "WinTarnu Image";

/// A rectangle of an image as a native image block: raw values when the image has them, else
/// the display bytes; blocks of 8 bits or less carry `colours` as their colour table.
PackedBitmap nativeImageBlock(const CDIB& image, const Rect& rect, const ColourTable& colours);
/// A rectangle of the display block with `colours` as its colour table (24-bit blocks as they are).
PackedBitmap displayBitmap(const CDIB& image, const Rect& rect, const ColourTable& colours);
/// What a colour composite shows at a pixel: each channel's display byte through that channel's
/// stretch table (the identity for a channel without one), as red, green and blue; nothing
/// for a document that is not a composite or a pixel outside it.
std::optional<std::array<std::uint8_t, 3>> compositeDisplayValue(const CDoc& doc, int x, int y,
                                                                 const std::array<const std::uint8_t*, 3>& maps = {});
/// A rectangle of a colour composite as a 24-bit packed bitmap (bytes blue, green, red), each
/// channel through its stretch table as compositeDisplayValue; empty when the document is not a
/// composite or the rectangle holds none of it.
PackedBitmap compositeBitmap(const CDoc& doc, const Rect& rect, const std::array<const std::uint8_t*, 3>& maps = {});

/// A new image document from a native image block or a packed bitmap (8-bit display with its
/// colour table as palette; wider values as raw data with statistics computed here); null when
/// the bytes are not a usable block.
std::unique_ptr<CImageDoc> imageFromBlock(std::span<const std::byte> packed, const std::string& name);

/// A logical palette: version 0x300, entry count, then red, green, blue, flags per entry.
std::vector<std::byte> logicalPalette(std::span<const std::uint32_t> palette);
/// Entries (0xAARRGGBB) of a logical palette; nothing when malformed.
std::optional<std::vector<std::uint32_t>> readLogicalPalette(std::span<const std::byte> bytes);

/// The clipboard text of a line selection: series names on the first line, then one line per
/// sample, tab separated, values with "%g" and "?" for a missing one. Stretched: the display
/// bytes through each channel's map instead of the raw values (channels without a map use
/// channel 0's; none at all leaves the display bytes).
std::string lineValuesText(const CDoc& doc, const CSelection& selection, bool stretched = false,
                           std::span<const std::uint8_t* const> maps = {});

} // namespace tarnu
