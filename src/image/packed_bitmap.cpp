/*
 * Builds and reads packed bitmap blocks that hold a 40-byte header, an optional colour table and
 * padded pixel rows in one buffer. allocate creates a zeroed block with a grey table, fromPacked
 * checks and copies an existing block, and clone duplicates one. Each computes the total size in
 * 64 bits, refuses anything above kMaxBlockBytes, then gets memory from allocateBuffer. The
 * getters read header fields directly, except height, which is cached. An empty object returns
 * zero from every getter and ignores setters.
 */
#include "image/packed_bitmap.h"

#include "base/le.h"
#include "base/muldiv.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace tarnu {

namespace {
// BITMAPINFOHEADER offsets
constexpr std::size_t kSize = 0, kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14, kCompression = 16,
                      kSizeImage = 20, kXPels = 24, kClrUsed = 32;

// Above 8 bits there is no table; otherwise a nonzero clrUsed wins, else the full 2^bits, so 8
// bits with clrUsed 0 gives 256.
int tableEntries(int bits, std::uint32_t clrUsed) {
    if (bits > 8) return 0;
    if (clrUsed != 0) return static_cast<int>(clrUsed);
    return 1 << bits;
}
} // namespace

// A nonzero mapped is the mapping length munmap needs; zero marks a calloc block.
void BlockDeleter::operator()(std::byte* p) const {
    if (mapped) ::munmap(p, mapped);
    else std::free(p);
}

PackedBitmap::Buffer PackedBitmap::allocateBuffer(std::size_t size) {
    constexpr std::size_t kMapFrom = 2u << 20;
    // Blocks of 2 MiB or more are mapped anonymously, and such mappings arrive zero-filled just as
    // calloc blocks do.
    if (size >= kMapFrom) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A null buffer makes each caller return an empty bitmap.
        if (p == MAP_FAILED) return Buffer(nullptr, BlockDeleter{});
#ifdef MADV_HUGEPAGE
        ::madvise(p, size, MADV_HUGEPAGE); // fewer page faults when a scene is first written
#endif
        return Buffer(static_cast<std::byte*>(p), BlockDeleter{size});
    }
    return Buffer(static_cast<std::byte*>(std::calloc(1, size)), BlockDeleter{});
}

std::uint64_t packedRowBytes(std::int64_t width, int bits) {
    if (width <= 0 || bits <= 0) return 0;
    // Worked example: width 10 at 4 bits is 40 bits, plus 31 is 71, divided by 32 is 2 words,
    // times 4 is 8 bytes.
    return ((static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(width) + 31) / 32) * 4;
}

PackedBitmap PackedBitmap::allocate(int width, int height, int bits, int colourCount) {
    PackedBitmap b;
    if (width <= 0 || height <= 0 || bits <= 0) return b;
    // Above 8 bits no table is stored; a non-positive or oversized count is clamped to 2^bits.
    if (bits > 8) colourCount = 0;
    else if (colourCount <= 0 || colourCount > (1 << bits)) colourCount = 1 << bits;
    const std::uint64_t rowBytes = packedRowBytes(width, bits);
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(height);
    const std::uint64_t table = 4ull * static_cast<std::uint64_t>(colourCount);
    const std::uint64_t total = kHeaderSize + table + pixelBytes;
    // Sizes are summed in 64 bits, so a large width times height is caught here rather than
    // wrapping.
    if (total > kMaxBlockBytes) return b;
    // Memory comes zeroed from the system, without a fill pass.
    b.m_data = allocateBuffer(static_cast<std::size_t>(total));
    if (!b.m_data) return b;
    std::byte* p = b.m_data.get();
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
        // With 4 entries the levels are 0, 85, 170, 255; a single entry is 0. The fourth byte of
        // each entry stays zero from the zeroed memory.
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
    // Only the 40-byte header form with positive width and height is taken, so top-down rows with
    // negative height are refused.
    if (hdr != kHeaderSize || width <= 0 || height <= 0) return b;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return b;
    // Unlike allocate, an oversized clrUsed is rejected rather than clamped.
    if (bits <= 8 && clrUsed > (1u << bits)) return b;
    const std::uint64_t table = 4ull * static_cast<std::uint64_t>(tableEntries(bits, clrUsed));
    const std::uint64_t rowBytes = packedRowBytes(width, bits);
    const std::uint64_t total = kHeaderSize + table + rowBytes * static_cast<std::uint64_t>(height);
    // Input shorter than the computed block is refused; any trailing bytes beyond it are not
    // copied.
    if (total > bytes.size() || total > kMaxBlockBytes) return b;
    b.m_data = allocateBuffer(static_cast<std::size_t>(total));
    if (!b.m_data) return b;
    std::memcpy(b.m_data.get(), p, static_cast<std::size_t>(total));
    b.m_size = static_cast<std::size_t>(total);
    b.m_pixelOffset = static_cast<std::size_t>(kHeaderSize + table);
    b.m_rowBytes = static_cast<std::size_t>(rowBytes);
    b.m_height = height;
    return b;
}

// Copies the bytes and the cached layout; an empty source or failed allocation gives an empty
// result.
PackedBitmap PackedBitmap::clone() const {
    PackedBitmap b;
    if (empty()) return b;
    b.m_data = allocateBuffer(m_size);
    if (!b.m_data) return b;
    std::memcpy(b.m_data.get(), m_data.get(), m_size);
    b.m_size = m_size;
    b.m_pixelOffset = m_pixelOffset;
    b.m_rowBytes = m_rowBytes;
    b.m_height = m_height;
    return b;
}

int PackedBitmap::width() const { return empty() ? 0 : le::load<std::int32_t>(m_data.get() + kWidth); }
// Taken from the value cached at construction, while the other getters read the header.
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
std::int32_t PackedBitmap::xPelsPerMeter() const { return empty() ? 0 : le::load<std::int32_t>(m_data.get() + kXPels); }
std::uint32_t PackedBitmap::sizeImage() const {
    return empty() ? 0 : le::load<std::uint32_t>(m_data.get() + kSizeImage);
}

} // namespace tarnu
