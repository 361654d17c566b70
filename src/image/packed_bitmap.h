#pragma once
/// A packed device-independent bitmap held in one owned buffer: 40-byte header, colour table
/// for 8 bits or less, then the pixel rows stored bottom-up and padded to 4 bytes. The layout
/// is kept exactly so that BMP files, the clipboard and painting can take the bytes as they are.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tarnu {

/// Largest single image block the workbench will try to allocate (16 GiB); larger sizes are
/// refused as "out of memory" before any allocation is attempted.
constexpr std::uint64_t kMaxBlockBytes = 16ull << 30;

/// Row bytes of a packed row: ((bits x width + 31) / 32) x 4. 0 when width or bits is not positive.
std::uint64_t packedRowBytes(std::int64_t width, int bits);

// Large blocks are mapped from the system (zeroed, on huge pages where offered), small ones
// come from the heap; the deleter knows which.
struct BlockDeleter {
    std::size_t mapped = 0;
    void operator()(std::byte* p) const;
};

class PackedBitmap {
public:
    static constexpr std::size_t kHeaderSize = 40;

    PackedBitmap() = default;
    /// A moved-from block is empty (the sizes go with the buffer, not only the pointer).
    PackedBitmap(PackedBitmap&& o) noexcept { *this = std::move(o); }
    PackedBitmap& operator=(PackedBitmap&& o) noexcept {
        if (this != &o) {
            m_data = std::move(o.m_data);
            m_size = std::exchange(o.m_size, 0);
            m_pixelOffset = std::exchange(o.m_pixelOffset, 0);
            m_rowBytes = std::exchange(o.m_rowBytes, 0);
            m_height = std::exchange(o.m_height, 0);
        }
        return *this;
    }
    PackedBitmap(const PackedBitmap&) = delete;
    PackedBitmap& operator=(const PackedBitmap&) = delete;

    /// A zero-filled block with header set and, for bits <= 8, a grey colour table
    /// (entry i = MulDiv(i, 255, colourCount - 1)); empty when a size is 0 or memory runs out.
    static PackedBitmap allocate(int width, int height, int bits, int colourCount = 256);
    /// Takes a complete packed bitmap (header, table, rows) after checking its sizes.
    static PackedBitmap fromPacked(std::span<const std::byte> bytes);

    bool empty() const { return m_size == 0; }
    explicit operator bool() const { return !empty(); }
    PackedBitmap clone() const;

    int width() const;
    int height() const;
    int bits() const;
    std::uint32_t compression() const;
    /// Entries of the colour table: biClrUsed, or 2, 16, 256 for 1, 4, 8 bits when it is 0.
    int colourCount() const;
    std::size_t rowBytes() const { return m_rowBytes; }

    /// Image line y (0 is the top line): the only place that knows rows are bottom-up.
    std::span<std::byte> row(int y) { return {pixels() + rowOffset(y), m_rowBytes}; }
    std::span<const std::byte> row(int y) const { return {pixels() + rowOffset(y), m_rowBytes}; }
    std::byte* pixels() { return m_data.get() + m_pixelOffset; }
    const std::byte* pixels() const { return m_data.get() + m_pixelOffset; }
    std::span<std::byte> colourTable() { return {m_data.get() + kHeaderSize, m_pixelOffset - kHeaderSize}; }
    std::span<const std::byte> colourTable() const { return {m_data.get() + kHeaderSize, m_pixelOffset - kHeaderSize}; }
    /// The whole packed block.
    std::span<const std::byte> bytes() const { return {m_data.get(), m_size}; }
    std::span<std::byte> bytes() { return {m_data.get(), m_size}; }

    /// Header fields used when a block leaves the image.
    void setSizeImage(std::uint32_t v);
    void setXPelsPerMeter(std::int32_t v);
    std::int32_t xPelsPerMeter() const;
    std::uint32_t sizeImage() const;

private:
    std::size_t rowOffset(int y) const { return static_cast<std::size_t>(m_height - 1 - y) * m_rowBytes; }
    using Buffer = std::unique_ptr<std::byte[], BlockDeleter>;
    static Buffer allocateBuffer(std::size_t size);
    Buffer m_data;
    std::size_t m_size = 0;
    std::size_t m_pixelOffset = 0;
    std::size_t m_rowBytes = 0;
    int m_height = 0;
};

} // namespace tarnu
