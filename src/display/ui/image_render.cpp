/*
 * Samples display blocks by nearest neighbour into QImages. Callers pass one image column per
 * output column and one image row per output row. renderSampled then builds an indexed, RGB or
 * OR'ed composite image, chosen by channel 0's bit depth and the document kind. Each sampler is
 * templated on the bit depth, so its inner loop never branches on the depth.
 */
#include "display/ui/image_render.h"

#include "base/doc.h"
#include "image/dib.h"

#include <cstring>

namespace tarnu {

namespace {

// Display byte of column x in a packed row of 1, 4 or 8 bits.
template <int Bits> inline std::uint8_t byteAt(const std::byte* row, int x) {
    // Bits is 1, 4 or 8. With 4 bits the high nibble holds the even column, so x = 3 reads the low
    // nibble of byte 1. With 1 bit the most significant bit comes first, so x = 10 reads bit 5 of
    // byte 1.
    if constexpr (Bits == 8) {
        return std::to_integer<std::uint8_t>(row[x]);
    } else if constexpr (Bits == 4) {
        const auto b = std::to_integer<std::uint8_t>(row[x >> 1]);
        return (x & 1) ? (b & 0x0F) : (b >> 4);
    } else {
        const auto b = std::to_integer<std::uint8_t>(row[x >> 3]);
        return (b >> (7 - (x & 7))) & 1;
    }
}

// Copies the raw display bytes into an 8-bit indexed image; the colours come from the colour table
// set on that image.
template <int Bits>
void sampleIndexed(const PackedBitmap& block, QImage& out, std::span<const int> xs, std::span<const int> ys) {
    for (std::size_t j = 0; j < ys.size(); ++j) {
        const std::byte* src = block.row(ys[j]).data();
        uchar* dst = out.scanLine(static_cast<int>(j));
        for (std::size_t i = 0; i < xs.size(); ++i) dst[i] = byteAt<Bits>(src, xs[i]);
    }
}

// With first true the channel's colour replaces the output pixel; with false it is OR'ed into what
// is already there.
template <int Bits>
void sampleOr(const PackedBitmap& block, const ColourTable& table, QImage& out, bool first, std::span<const int> xs,
              std::span<const int> ys) {
    for (std::size_t j = 0; j < ys.size(); ++j) {
        const std::byte* src = block.row(ys[j]).data();
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(j)));
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const QRgb c = table[byteAt<Bits>(src, xs[i])];
            dst[i] = first ? c : (dst[i] | c);
        }
    }
}

// A 24-bit row holds blue, green and red for each pixel, so x = 2 starts at byte 6 and p[2] is its
// red byte.
void sampleRgb(const PackedBitmap& block, QImage& out, std::span<const int> xs, std::span<const int> ys) {
    for (std::size_t j = 0; j < ys.size(); ++j) {
        const std::byte* src = block.row(ys[j]).data();
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(j)));
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const std::byte* p = src + 3 * static_cast<std::size_t>(xs[i]);
            dst[i] = qRgb(std::to_integer<int>(p[2]), std::to_integer<int>(p[1]), std::to_integer<int>(p[0]));
        }
    }
}

} // namespace

std::array<ColourTable, 3> colourTablesOf(const CViewDisplay& display) {
    return {display.colourTable(0), display.colourTable(1), display.colourTable(2)};
}

QImage renderSampled(const CDoc& doc, const std::array<ColourTable, 3>& tables, std::span<const int> xs,
                     std::span<const int> ys) {
    const int w = static_cast<int>(xs.size()), h = static_cast<int>(ys.size());
    const CDIB* first = doc.GetDIB(0);
    // No samples, no channel 0, or an empty channel 0 gives a null QImage.
    if (w == 0 || h == 0 || !first || first->empty()) return {};
    const PackedBitmap& block0 = first->display();
    // Only channel 0's depth is tested, and this comes before the composite test, so a 24-bit
    // block is drawn as RGB whatever the document kind.
    if (block0.bits() == 24) {
        QImage out(w, h, QImage::Format_RGB32);
        sampleRgb(block0, out, xs, ys);
        return out;
    }
    if (!doc.IsComposite()) {
        QImage out(w, h, QImage::Format_Indexed8);
        out.setColorTable(QList<QRgb>(tables[0].begin(), tables[0].end()));
        // The pixel format is decided once per paint, not per pixel.
        switch (block0.bits()) {
        case 1: sampleIndexed<1>(block0, out, xs, ys); break;
        case 4: sampleIndexed<4>(block0, out, xs, ys); break;
        // Any depth other than 1 or 4 is read as 8 bits.
        default: sampleIndexed<8>(block0, out, xs, ys); break;
        }
        return out;
    }
    // A composite: channel 0 copied, channels 1 and 2 OR'ed over it, so that red, green and
    // blue ramps add up to the colour.
    QImage out(w, h, QImage::Format_RGB32);
    // The output starts as opaque black, and each channel, channel 0 included, is OR'ed in with
    // first false, so the first OR gives the same result as a copy.
    out.fill(0xFF000000u);
    for (int c = 0; c < 3; ++c) {
        const CDIB* d = doc.GetDIB(c);
        // A missing or empty channel, or one whose size differs from channel 0, adds nothing; a
        // component of another depth falls to the default case and adds nothing either.
        if (!d || d->empty() || d->width() != first->width() || d->height() != first->height()) continue;
        const PackedBitmap& b = d->display();
        const ColourTable& t = tables[static_cast<std::size_t>(c)];
        switch (b.bits()) {
        case 1: sampleOr<1>(b, t, out, false, xs, ys); break;
        case 4: sampleOr<4>(b, t, out, false, xs, ys); break;
        case 8: sampleOr<8>(b, t, out, false, xs, ys); break;
        default: break;
        }
    }
    return out;
}

} // namespace tarnu
