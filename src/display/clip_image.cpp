/*
 * Converts image data to and from the packed bitmaps and palettes used on the clipboard. Blocks
 * come from CDIB::ExtractBlock, and writeColours fills in their colour tables; imageFromBlock
 * turns such a block back into a document. Composite output combines three 8-bit display channels,
 * each through an optional 256-entry stretch table. Colour tables store blue, green, red, while
 * logical palettes store red, green, blue, so each path swaps the bytes its own way.
 * lineValuesText writes a line selection's samples as tab-separated text.
 */
#include "display/clip_image.h"

#include "base/le.h"
#include "display/selection.h"
#include "image/dib.h"
#include "image/image_doc.h"
#include "image/pixel_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarnu {

namespace {

// Writes each colour as blue, green, red, 0: 0x00102030 becomes 0x30, 0x20, 0x10, 0. Only as many
// entries as both the table and `colours` hold are written; any other table entries keep what
// ExtractBlock put there.
void writeColours(PackedBitmap& block, const ColourTable& colours) {
    auto table = block.colourTable();
    const std::size_t n = table.size() / 4;
    for (std::size_t i = 0; i < n && i < colours.size(); ++i) {
        const std::uint32_t c = colours[i];
        table[4 * i + 0] = static_cast<std::byte>(c & 0xFF);
        table[4 * i + 1] = static_cast<std::byte>((c >> 8) & 0xFF);
        table[4 * i + 2] = static_cast<std::byte>((c >> 16) & 0xFF);
        table[4 * i + 3] = std::byte{0};
    }
}

} // namespace

// Differs from displayBitmap only in the first argument to ExtractBlock. An empty extraction gives
// an empty bitmap.
PackedBitmap nativeImageBlock(const CDIB& image, const Rect& rect, const ColourTable& colours) {
    ExtractedBlock b = image.ExtractBlock(2, rect, nullptr, true);
    if (b.packed.empty()) return {};
    // Only blocks of 8 bits or less get colours written into their colour table.
    if (b.packed.bits() <= 8) writeColours(b.packed, colours);
    return std::move(b.packed);
}

PackedBitmap displayBitmap(const CDIB& image, const Rect& rect, const ColourTable& colours) {
    ExtractedBlock b = image.ExtractBlock(0, rect, nullptr, true);
    if (b.packed.empty()) return {};
    if (b.packed.bits() <= 8) writeColours(b.packed, colours);
    return std::move(b.packed);
}

std::unique_ptr<CImageDoc> imageFromBlock(std::span<const std::byte> packed, const std::string& name) {
    PackedBitmap block = PackedBitmap::fromPacked(packed);
    if (block.empty()) return nullptr;
    const int bits = block.bits();
    auto doc = std::make_unique<CImageDoc>();
    // Palettised and 24-bit blocks become the display image directly, with format 1 and unsigned
    // data.
    if (bits <= 8 || bits == 24) {
        if (!doc->SetImage(std::move(block), 1, {}, DataKind::Unsigned, nullptr)) return nullptr;
    } else {
        // A wider block carries its data kind in the x resolution field. Only codes 0 to 2 are
        // accepted, and the bit depth must be a raw format for that kind; anything else gives
        // null.
        const int kindCode = block.xPelsPerMeter();
        if (kindCode < 0 || kindCode > 2) return nullptr;
        const auto kind = static_cast<DataKind>(kindCode);
        if (!isRawFormat(bits, kind)) return nullptr;
        const int w = block.width(), h = block.height();
        PackedBitmap display = CDIB::AllocateBlock(w, h, 8);
        if (display.empty()) return nullptr;
        // The statistics give the display range; they come from a first pass over the values.
        CDIB probe;
        // The probe pairs a throwaway 8-bit display with a clone of the raw block, so GetRow can
        // read values while `block` itself stays free to move into the document. NaN values are
        // left out of the statistics.
        probe.Attach(CDIB::AllocateBlock(w, h, 8), 3, block.clone(), kind, nullptr, -1);
        ValueStats stats;
        std::vector<double> row(static_cast<std::size_t>(w));
        for (int y = 0; y < h; ++y) {
            probe.GetRow({0, y, w, y + 1}, row, false);
            for (double v : row)
                if (!std::isnan(v)) stats.add(v);
        }
        // Only the native format keeps the raw values, so that is the format it is saved in.
        if (!doc->SetImage(std::move(display), static_cast<int>(FileFormat::Native), std::move(block), kind, &stats))
            return nullptr;
    }
    doc->SetName(name);
    return doc;
}

// The header is 0x00, 0x03 (version 0x300, low byte first), then the entry count low byte and high
// byte. Each 0xAARRGGBB entry is written as red, green, blue, 0, and the count is capped at
// 0xFFFF.
std::vector<std::byte> logicalPalette(std::span<const std::uint32_t> palette) {
    std::vector<std::byte> out(4 + 4 * palette.size());
    const std::size_t n = std::min<std::size_t>(palette.size(), 0xFFFF);
    out[0] = std::byte{0x00};
    out[1] = std::byte{0x03};
    out[2] = static_cast<std::byte>(n & 0xFF);
    out[3] = static_cast<std::byte>(n >> 8);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = palette[i];
        out[4 + 4 * i + 0] = static_cast<std::byte>((c >> 16) & 0xFF);
        out[4 + 4 * i + 1] = static_cast<std::byte>((c >> 8) & 0xFF);
        out[4 + 4 * i + 2] = static_cast<std::byte>(c & 0xFF);
        out[4 + 4 * i + 3] = std::byte{0};
    }
    return out;
}

// Channel 0 is red, 1 is green and 2 is blue. Each channel must have an 8-bit display that
// contains (x, y), or nothing is returned. A null map leaves the display byte as it is.
std::optional<std::array<std::uint8_t, 3>> compositeDisplayValue(const CDoc& doc, int x, int y,
                                                                 const std::array<const std::uint8_t*, 3>& maps) {
    if (!doc.IsComposite()) return std::nullopt;
    std::array<std::uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const CDIB* d = doc.GetDIB(c);
        if (!d || d->empty() || d->displayBits() != 8 || x < 0 || y < 0 || x >= d->width() || y >= d->height())
            return std::nullopt;
        const auto v = std::to_integer<std::uint8_t>(d->display().row(y)[static_cast<std::size_t>(x)]);
        const std::uint8_t* map = maps[static_cast<std::size_t>(c)];
        out[static_cast<std::size_t>(c)] = map ? map[v] : v;
    }
    return out;
}

PackedBitmap compositeBitmap(const CDoc& doc, const Rect& rect, const std::array<const std::uint8_t*, 3>& maps) {
    if (!doc.IsComposite()) return {};
    const CDIB* first = doc.GetDIB(0);
    if (!first || first->empty()) return {};
    // The rectangle is clipped to channel 0's extent, and all three channels must match channel
    // 0's width and height.
    const Rect r = rect.intersected(first->wholeRect());
    if (r.empty()) return {};
    // Three full 256-entry tables are built first, with the identity where a map is null, so the
    // pixel loop needs only a lookup.
    std::array<std::array<std::uint8_t, 256>, 3> tables{};
    for (std::size_t c = 0; c < 3; ++c) {
        const CDIB* d = doc.GetDIB(static_cast<int>(c));
        if (!d || d->empty() || d->displayBits() != 8 || d->width() != first->width() || d->height() != first->height())
            return {};
        for (int v = 0; v < 256; ++v)
            tables[c][static_cast<std::size_t>(v)] = maps[c] ? maps[c][v] : static_cast<std::uint8_t>(v);
    }
    PackedBitmap out = PackedBitmap::allocate(r.width(), r.height(), 24);
    if (out.empty()) return {};
    for (int y = r.top; y < r.bottom; ++y) {
        std::byte* dst = out.row(y - r.top).data();
        for (std::size_t c = 0; c < 3; ++c) {
            const std::byte* src = doc.GetDIB(static_cast<int>(c))->display().row(y).data();
            // Channel 0 (red) goes to byte 2 of each pixel and channel 2 (blue) to byte 0.
            const std::size_t byteIndex = 2 - c; // stored blue, green, red
            const auto& table = tables[c];
            for (int x = r.left; x < r.right; ++x)
                dst[3 * static_cast<std::size_t>(x - r.left) + byteIndex] =
                    static_cast<std::byte>(table[std::to_integer<std::size_t>(src[x])]);
        }
    }
    return out;
}

// Reverses logicalPalette. It needs the 0x00, 0x03 header, a count above zero, and 4 bytes per
// entry. For example, 00 03 02 00 followed by eight bytes gives two entries. Alpha is set to 0xFF.
std::optional<std::vector<std::uint32_t>> readLogicalPalette(std::span<const std::byte> bytes) {
    if (bytes.size() < 4) return std::nullopt;
    const auto u8 = [&](std::size_t i) { return std::to_integer<std::uint32_t>(bytes[i]); };
    if (u8(0) != 0x00 || u8(1) != 0x03) return std::nullopt;
    const std::size_t n = u8(2) | u8(3) << 8;
    if (n == 0 || bytes.size() < 4 + 4 * n) return std::nullopt;
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = 0xFF000000u | u8(4 + 4 * i) << 16 | u8(5 + 4 * i) << 8 | u8(6 + 4 * i);
    return out;
}

std::string lineValuesText(const CDoc& doc, const CSelection& selection, bool stretched,
                           std::span<const std::uint8_t* const> maps) {
    const int channels = doc.IsComposite() ? 3 : 1;
    std::vector<std::vector<double>> series;
    std::string text;
    const std::uint8_t* fallback = maps.empty() ? nullptr : maps[0];
    for (int c = 0; c < channels; ++c) {
        const CDIB* d = doc.GetDIB(c);
        series.push_back(d ? d->SampleLine(selection.Line(), stretched) : std::vector<double>{});
        const auto k = static_cast<std::size_t>(c);
        // A channel uses its own map, else channel 0's map, else none.
        const std::uint8_t* map = k < maps.size() && maps[k] ? maps[k] : fallback;
        if (stretched && map)
            for (double& v : series.back())
                if (std::isfinite(v) && v >= 0 && v <= 255) v = map[static_cast<int>(v)];
        if (c > 0) text += '\t';
        CDoc* component = const_cast<CDoc&>(doc).GetComponentDoc(c);
        // A composite channel is named after its component document when there is one, else after
        // the whole document.
        text += component ? component->DisplayName() : doc.DisplayName();
    }
    text += '\n';
    std::size_t samples = 0;
    // The sample count is that of the longest series, and shorter series print "?" for the rows
    // they lack.
    for (const auto& s : series) samples = std::max(samples, s.size());
    char buf[64];
    for (std::size_t i = 0; i < samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            if (c > 0) text += '\t';
            const auto& s = series[static_cast<std::size_t>(c)];
            if (i >= s.size() || std::isnan(s[i])) {
                text += '?';
            } else {
                std::snprintf(buf, sizeof buf, "%g", s[i]);
                text += buf;
            }
        }
        text += '\n';
    }
    return text;
}

} // namespace tarnu
