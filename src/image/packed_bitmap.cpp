#include "image/packed_bitmap.h"

#include "base/le.h"
#include "base/muldiv.h"

#include <cstdlib>
#include <cstring>

namespace tarnu {

namespace {
// BITMAPINFOHEADER offsets
constexpr std::size_t kSize = 0, kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14,
                      kCompression = 16, kSizeImage = 20, kXPels = 24, kClrUsed = 32;

int tableEntries(int bits, std::uint32_t clrUsed) {
    if (bits > 8) return 0;
    if (clrUsed != 0) return static_cast<int>(clrUsed);
    return 1 << bits;
}
} // namespace

void PackedBitmap::FreeDeleter::operator()(std::byte* p) const { std::free(p); }

std::uint64_t packedRowBytes(std::int64_t width, int bits) {
    if (width <= 0 || bits <= 0) return 0;
    return ((static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(width) + 31) / 32) * 4;
}

PackedBitmap PackedBitmap::allocate(int width, int height, int bits, int colourCount) {
    PackedBitmap b;
    if (width <= 0 || height <= 0 || bits <= 0) return b;
    if (bits > 8) colourCount = 0;
    else if (colourCount <= 0 || colourCount > (1 << bits)) colourCount = 1 << bits;
    const std::uint64_t rowBytes = packedRowBytes(width, bits);
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(height);
    const std::uint64_t table = 4ull * static_cast<std::uint64_t>(colourCount);
    const std::uint64_t total = kHeaderSize + table + pixelBytes;
    if (total > kMaxBlockBytes) return b;
    // calloc: large blocks come zeroed straight from the system without a fill pass.
    auto* p = static_cast<std::byte*>(std::calloc(1, static_cast<std::size_t>(total)));
    if (!p) return b;
    b.m_data.reset(p);
    b.m_size = static_cast<std::size_t>(total);
    b.m_pixelOffset = static_cast<std::size_t>(kHeaderSize + table);
    b.m_rowBytes = static_cast<std::size_t>(rowBytes);
    b.m_height = height;
    le::store<std::uint32_t>(p + kSize, 40);
    le::store<std::int32_t>(p + kWidth, width);
    le::store<std::int32_t>(p + kHeight, height);
    le::store<std::uint16_t>(p + kPlanes, 1);
    le::store<std::uint16_t>(p + kBitCount, static_cast<std::uint16_t>(bits));
    le::store<std::uint32_t>(p + kClrUsed, static_cast<std::uint32_t>(colourCount));
    for (int i = 0; i < colourCount; ++i) {
        auto level = static_cast<std::byte>(colourCount > 1 ? mulDiv(i, 255, colourCount - 1) : 0);
        std::byte* e = p + kHeaderSize + 4 * i;
        e[0] = e[1] = e[2] = level;
    }
    return b;
}

PackedBitmap PackedBitmap::fromPacked(std::span<const std::byte> bytes) {
    PackedBitmap b;
    if (bytes.size() < kHeaderSize) return b;
    const auto* p = bytes.data();
    const auto hdr = le::load<std::uint32_t>(p + kSize);
    const auto width = le::load<std::int32_t>(p + kWidth);
    const auto height = le::load<std::int32_t>(p + kHeight);
    const auto bits = le::load<std::uint16_t>(p + kBitCount);
    const auto clrUsed = le::load<std::uint32_t>(p + kClrUsed);
    if (hdr != kHeaderSize || width <= 0 || height <= 0) return b;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return b;
    if (bits <= 8 && clrUsed > (1u << bits)) return b;
    const std::uint64_t table = 4ull * static_cast<std::uint64_t>(tableEntries(bits, clrUsed));
    const std::uint64_t rowBytes = packedRowBytes(width, bits);
    const std::uint64_t total = kHeaderSize + table + rowBytes * static_cast<std::uint64_t>(height);
    if (total > bytes.size() || total > kMaxBlockBytes) return b;
    auto* q = static_cast<std::byte*>(std::malloc(static_cast<std::size_t>(total)));
    if (!q) return b;
    std::memcpy(q, p, static_cast<std::size_t>(total));
    b.m_data.reset(q);
    b.m_size = static_cast<std::size_t>(total);
    b.m_pixelOffset = static_cast<std::size_t>(kHeaderSize + table);
    b.m_rowBytes = static_cast<std::size_t>(rowBytes);
    b.m_height = height;
    return b;
}

PackedBitmap PackedBitmap::clone() const {
    PackedBitmap b;
    if (empty()) return b;
    auto* q = static_cast<std::byte*>(std::malloc(m_size));
    if (!q) return b;
    std::memcpy(q, m_data.get(), m_size);
    b.m_data.reset(q);
    b.m_size = m_size;
    b.m_pixelOffset = m_pixelOffset;
    b.m_rowBytes = m_rowBytes;
    b.m_height = m_height;
    return b;
}

int PackedBitmap::width() const { return empty() ? 0 : le::load<std::int32_t>(m_data.get() + kWidth); }
int PackedBitmap::height() const { return m_height; }
int PackedBitmap::bits() const { return empty() ? 0 : le::load<std::uint16_t>(m_data.get() + kBitCount); }
std::uint32_t PackedBitmap::compression() const {
    return empty() ? 0 : le::load<std::uint32_t>(m_data.get() + kCompression);
}
int PackedBitmap::colourCount() const {
    if (empty()) return 0;
    return tableEntries(bits(), le::load<std::uint32_t>(m_data.get() + kClrUsed));
}
void PackedBitmap::setSizeImage(std::uint32_t v) {
    if (!empty()) le::store<std::uint32_t>(m_data.get() + kSizeImage, v);
}
void PackedBitmap::setXPelsPerMeter(std::int32_t v) {
    if (!empty()) le::store<std::int32_t>(m_data.get() + kXPels, v);
}
std::int32_t PackedBitmap::xPelsPerMeter() const {
    return empty() ? 0 : le::load<std::int32_t>(m_data.get() + kXPels);
}
std::uint32_t PackedBitmap::sizeImage() const {
    return empty() ? 0 : le::load<std::uint32_t>(m_data.get() + kSizeImage);
}

} // namespace tarnu
