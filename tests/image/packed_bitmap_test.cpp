/*
 * Tests a packed bitmap block laid out as a 40-byte info header, an optional colour table of
 * 4-byte entries, and then bottom-up rows padded to four bytes. The helpers field, header and
 * withTail read and build such blocks byte by byte with little-endian loads and stores. That lets
 * each test check the exact layout rather than only the accessors under test. Tests cover row
 * padding, allocate with its grey tables and size refusals, row addressing, clone and move, and
 * the writable export fields. They also cover fromPacked, which must accept well-formed buffers
 * and return an empty block for each malformed or short one tried here.
 */
#include "image/packed_bitmap.h"

#include "base/le.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace tarnu;

namespace {

// BITMAPINFOHEADER offsets.
constexpr std::size_t kSize = 0, kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14, kCompression = 16,
                      kSizeImage = 20, kXPels = 24, kYPels = 28, kClrUsed = 32, kClrImportant = 36;

// Reads a header field straight from the block's bytes at a fixed offset, so a check does not
// depend on the accessor it tests. The caller must pass an offset that leaves sizeof(T) bytes
// inside the block.
template <typename T> T field(const PackedBitmap& b, std::size_t offset) {
    return le::load<T>(b.bytes().data() + offset);
}

// A packed bitmap written byte by byte, the way a file or the clipboard hands one over.
std::vector<std::byte> header(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t clrUsed,
                              std::uint32_t size = 40, std::uint32_t compression = 0) {
    // All 40 bytes start at zero, so the fields not stored below (image size, resolutions,
    // important colours) read as zero. Size and compression default to the plain values but can be
    // changed to build other header kinds.
    std::vector<std::byte> h(40);
    le::store<std::uint32_t>(h.data() + kSize, size);
    le::store<std::int32_t>(h.data() + kWidth, width);
    le::store<std::int32_t>(h.data() + kHeight, height);
    le::store<std::uint16_t>(h.data() + kPlanes, 1);
    le::store<std::uint16_t>(h.data() + kBitCount, bits);
    le::store<std::uint32_t>(h.data() + kCompression, compression);
    le::store<std::uint32_t>(h.data() + kClrUsed, clrUsed);
    return h;
}

// Appends tailBytes zero bytes after the header to stand for the colour table and rows. Tests size
// the tail to exactly what a block needs, or one byte short, to probe the length checks.
std::vector<std::byte> withTail(std::vector<std::byte> h, std::size_t tailBytes) {
    h.resize(h.size() + tailBytes);
    return h;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Row padding

TEST(PackedBitmap, RowBytesArePaddedToFourBytes) {
    // Row bytes are width times bits rounded up to whole 32-bit words. For example, 5 x 8 = 40
    // bits gives 8 bytes, 5 x 24 = 120 bits rounds to 128 bits or 16 bytes, 33 x 1 = 33 bits
    // rounds to 64 bits or 8 bytes, and 9 x 4 = 36 bits gives 8 bytes.
    EXPECT_EQ(packedRowBytes(5, 8), 8u);
    EXPECT_EQ(packedRowBytes(4, 8), 4u);
    EXPECT_EQ(packedRowBytes(3, 16), 8u);
    EXPECT_EQ(packedRowBytes(2, 16), 4u);
    EXPECT_EQ(packedRowBytes(3, 32), 12u);
    EXPECT_EQ(packedRowBytes(5, 24), 16u);
    EXPECT_EQ(packedRowBytes(4, 24), 12u);
    EXPECT_EQ(packedRowBytes(1, 1), 4u);
    EXPECT_EQ(packedRowBytes(32, 1), 4u);
    EXPECT_EQ(packedRowBytes(33, 1), 8u);
    EXPECT_EQ(packedRowBytes(9, 4), 8u);
}

// Non-positive widths or bit counts give zero rather than a negative or wrapped size.
TEST(PackedBitmap, RowBytesOfAnEmptyShapeAreZero) {
    EXPECT_EQ(packedRowBytes(0, 8), 0u);
    EXPECT_EQ(packedRowBytes(-3, 8), 0u);
    EXPECT_EQ(packedRowBytes(4, 0), 0u);
    EXPECT_EQ(packedRowBytes(4, -8), 0u);
}

// 0x7FFFFFFF x 32 bits needs more than 32 bits during the sum, so the result must be computed
// wide; the expected value is an unsigned long long for the same reason.
TEST(PackedBitmap, RowBytesOfAHugeWidthDoNotOverflow) { EXPECT_EQ(packedRowBytes(0x7FFFFFFF, 32), 0x7FFFFFFFull * 4); }

// ---------------------------------------------------------------------------------------------
// Allocation

TEST(PackedBitmap, EightBitBlockHasHeaderGreyTableAndZeroRows) {
    // 5 x 3 at 8 bits takes a 40-byte header, 256 entries of 4 bytes (1024), then 3 rows of 8
    // padded bytes.
    PackedBitmap b = PackedBitmap::allocate(5, 3, 8);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.bytes().size(), 40u + 1024u + 8u * 3u);
    EXPECT_EQ(field<std::uint32_t>(b, kSize), 40u);
    EXPECT_EQ(field<std::int32_t>(b, kWidth), 5);
    EXPECT_EQ(field<std::int32_t>(b, kHeight), 3);
    EXPECT_EQ(field<std::uint16_t>(b, kPlanes), 1);
    EXPECT_EQ(field<std::uint16_t>(b, kBitCount), 8);
    EXPECT_EQ(field<std::uint32_t>(b, kCompression), 0u);
    EXPECT_EQ(field<std::uint32_t>(b, kSizeImage), 0u);
    EXPECT_EQ(field<std::int32_t>(b, kXPels), 0);
    EXPECT_EQ(field<std::int32_t>(b, kYPels), 0);
    // allocate writes clrUsed as 256 explicitly rather than leaving it zero.
    EXPECT_EQ(field<std::uint32_t>(b, kClrUsed), 256u);
    EXPECT_EQ(field<std::uint32_t>(b, kClrImportant), 0u);
    EXPECT_EQ(b.width(), 5);
    EXPECT_EQ(b.height(), 3);
    EXPECT_EQ(b.bits(), 8);
    EXPECT_EQ(b.rowBytes(), 8u);
    EXPECT_EQ(b.colourCount(), 256);
    auto t = b.colourTable();
    ASSERT_EQ(t.size(), 1024u);
    // The default 8-bit table is a grey ramp: entry i holds i in its first three bytes and zero in
    // the fourth.
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::to_integer<int>(t[4 * i + 0]), i);
        EXPECT_EQ(std::to_integer<int>(t[4 * i + 1]), i);
        EXPECT_EQ(std::to_integer<int>(t[4 * i + 2]), i);
        EXPECT_EQ(std::to_integer<int>(t[4 * i + 3]), 0);
    }
    EXPECT_EQ(b.pixels(), b.bytes().data() + 40 + 1024);
    // Pixel rows, padding included, start zeroed.
    for (std::size_t i = 40 + 1024; i < b.bytes().size(); ++i) EXPECT_EQ(std::to_integer<int>(b.bytes()[i]), 0);
}

// At 16, 24 and 32 bits there is no table, so pixels follow the header directly.
TEST(PackedBitmap, WideBlocksHaveNoColourTable) {
    for (int bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        PackedBitmap b = PackedBitmap::allocate(3, 2, bits);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(field<std::uint32_t>(b, kClrUsed), 0u);
        EXPECT_EQ(b.colourCount(), 0);
        EXPECT_TRUE(b.colourTable().empty());
        EXPECT_EQ(b.pixels(), b.bytes().data() + 40);
        EXPECT_EQ(b.bytes().size(), 40u + packedRowBytes(3, bits) * 2);
    }
    // 3 x 16 = 48 bits gives 8 bytes, 3 x 32 = 96 bits gives 12 bytes, and 3 x 24 = 72 bits rounds
    // to 96 bits or 12 bytes.
    EXPECT_EQ(PackedBitmap::allocate(3, 1, 16).rowBytes(), 8u);
    EXPECT_EQ(PackedBitmap::allocate(3, 1, 32).rowBytes(), 12u);
    EXPECT_EQ(PackedBitmap::allocate(3, 1, 24).rowBytes(), 12u);
}

TEST(PackedBitmap, ShortColourTableIsAGreyRampRoundedToNearest) {
    // Entry i is MulDiv(i, 255, count - 1): with 3 entries the middle is 127.5, rounded up.
    PackedBitmap b = PackedBitmap::allocate(2, 2, 8, 3);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(field<std::uint32_t>(b, kClrUsed), 3u);
    EXPECT_EQ(b.colourCount(), 3);
    auto t = b.colourTable();
    ASSERT_EQ(t.size(), 12u);
    const int want[3] = {0, 128, 255};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(std::to_integer<int>(t[4 * i + c]), want[i]);

    // With 16 entries the step is 255 / 15 = 17 exactly, so entry i is 17 i with no rounding.
    PackedBitmap s = PackedBitmap::allocate(2, 2, 8, 16);
    ASSERT_EQ(s.colourTable().size(), 64u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(std::to_integer<int>(s.colourTable()[4 * i + 1]), 17 * i);
}

TEST(PackedBitmap, SmallBitDepthsTakeTheirFullTable) {
    // A 1-bit block gets 2 entries, so entry 1 (bytes 4 to 7) reads 255. Its 9 pixels take 9 bits,
    // one 4-byte word.
    PackedBitmap one = PackedBitmap::allocate(9, 2, 1);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.colourCount(), 2);
    EXPECT_EQ(std::to_integer<int>(one.colourTable()[4]), 255);
    EXPECT_EQ(one.rowBytes(), 4u);
    // At 4 bits the same 9 pixels take 36 bits, so two words or 8 bytes.
    PackedBitmap four = PackedBitmap::allocate(9, 2, 4);
    ASSERT_FALSE(four.empty());
    EXPECT_EQ(four.colourCount(), 16);
    EXPECT_EQ(four.rowBytes(), 8u);
}

TEST(PackedBitmap, ZeroOrNegativeSizesGiveNoBlock) {
    // Any zero or negative width, height or bit count gives an empty block, which also converts to
    // false.
    EXPECT_TRUE(PackedBitmap::allocate(0, 3, 8).empty());
    EXPECT_TRUE(PackedBitmap::allocate(3, 0, 8).empty());
    EXPECT_TRUE(PackedBitmap::allocate(3, 3, 0).empty());
    EXPECT_TRUE(PackedBitmap::allocate(-1, 3, 8).empty());
    EXPECT_TRUE(PackedBitmap::allocate(3, -1, 8).empty());
    EXPECT_FALSE(static_cast<bool>(PackedBitmap::allocate(0, 0, 8)));
}

TEST(PackedBitmap, BlocksAboveTheSizeLimitAreRefusedWithoutAllocating) {
    // 70000 x 70000 x 4 bytes is about 19.6 GB, above the 16 GiB limit.
    EXPECT_TRUE(PackedBitmap::allocate(70000, 70000, 32).empty());
    // At the int32 maximum in both dimensions, the size check itself must not overflow before any
    // allocation is tried.
    EXPECT_TRUE(PackedBitmap::allocate(0x7FFFFFFF, 0x7FFFFFFF, 32).empty());
}

// ---------------------------------------------------------------------------------------------
// Rows

TEST(PackedBitmap, RowsAreStoredBottomUp) {
    PackedBitmap b = PackedBitmap::allocate(5, 3, 8);
    ASSERT_FALSE(b.empty());
    // row(y) indexes image lines, not stored order; each pixel gets 10 y + x.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) b.row(y)[x] = static_cast<std::byte>(10 * y + x);
    // Image line 0 is the last stored row; stored row 0 is image line 2.
    const std::byte* p = b.pixels();
    EXPECT_EQ(std::to_integer<int>(p[0]), 20);
    EXPECT_EQ(std::to_integer<int>(p[4]), 24);
    EXPECT_EQ(std::to_integer<int>(p[8]), 10);
    EXPECT_EQ(std::to_integer<int>(p[16]), 0);
    EXPECT_EQ(std::to_integer<int>(p[20]), 4);
    // Padding bytes stay zero and belong to the row span.
    EXPECT_EQ(b.row(0).size(), 8u);
    EXPECT_EQ(std::to_integer<int>(p[5]), 0);
    // row(2) starts the pixel area; row(0) starts 2 x 8 bytes later.
    EXPECT_EQ(b.row(2).data(), b.pixels());
    EXPECT_EQ(b.row(0).data(), b.pixels() + 16);
}

TEST(PackedBitmap, CloneCopiesEveryByteIntoItsOwnBuffer) {
    // clone must also carry header fields set after allocation, such as the resolution, and give a
    // separate buffer, so writing 9 into c leaves 7 in b.
    PackedBitmap b = PackedBitmap::allocate(3, 2, 16);
    b.row(0)[1] = std::byte{7};
    b.setXPelsPerMeter(2);
    PackedBitmap c = b.clone();
    ASSERT_EQ(c.bytes().size(), b.bytes().size());
    EXPECT_TRUE(std::equal(c.bytes().begin(), c.bytes().end(), b.bytes().begin()));
    EXPECT_NE(c.bytes().data(), b.bytes().data());
    EXPECT_EQ(c.rowBytes(), 8u);
    EXPECT_EQ(c.height(), 2);
    c.row(0)[1] = std::byte{9};
    EXPECT_EQ(std::to_integer<int>(b.row(0)[1]), 7);
    // Cloning an empty block yields an empty block.
    EXPECT_TRUE(PackedBitmap().clone().empty());
}

TEST(PackedBitmap, AMovedFromBlockIsEmpty) {
    PackedBitmap a = PackedBitmap::allocate(3, 2, 8);
    PackedBitmap b(std::move(a));
    // A moved-from block reports zero size, width, height and row bytes, not values left over from
    // its old shape.
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(a.bytes().empty());
    EXPECT_EQ(a.rowBytes(), 0u);
    EXPECT_EQ(a.height(), 0);
    EXPECT_EQ(a.width(), 0);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.height(), 2);
    PackedBitmap c = PackedBitmap::allocate(1, 1, 16);
    // Move assignment replaces c's 1 x 1 16-bit block with b's 3 x 2 8-bit one: row bytes 4 and 40
    // + 1024 + 2 x 4 bytes in all.
    c = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c.width(), 3);
    EXPECT_EQ(c.rowBytes(), 4u);
    EXPECT_EQ(c.bytes().size(), 40u + 1024u + 8u);
}

TEST(PackedBitmap, ExportFieldsAreWrittenInTheHeader) {
    PackedBitmap b = PackedBitmap::allocate(3, 2, 32);
    // The setters write into the header bytes at offsets 20 and 24, so bytes() carries them out.
    b.setSizeImage(24);
    b.setXPelsPerMeter(2);
    EXPECT_EQ(b.sizeImage(), 24u);
    EXPECT_EQ(b.xPelsPerMeter(), 2);
    EXPECT_EQ(field<std::uint32_t>(b, kSizeImage), 24u);
    EXPECT_EQ(field<std::int32_t>(b, kXPels), 2);
    // A default block has no bytes, so setters change nothing and getters return zero.
    PackedBitmap none;
    none.setSizeImage(5); // no block: nothing happens
    EXPECT_EQ(none.sizeImage(), 0u);
    EXPECT_EQ(none.width(), 0);
    EXPECT_EQ(none.bits(), 0);
    EXPECT_EQ(none.colourCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Taking a packed bitmap from bytes

TEST(PackedBitmap, FromPackedRoundTripsAnAllocatedBlock) {
    PackedBitmap b = PackedBitmap::allocate(5, 3, 8);
    // Values 1 to 15 make a misplaced table or row offset show as a wrong value; row(2)[4] = 2 x 5
    // + 4 + 1 = 15.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) b.row(y)[x] = static_cast<std::byte>(y * 5 + x + 1);
    // fromPacked copies the bytes into its own block and recomputes the shape from the header.
    PackedBitmap c = PackedBitmap::fromPacked(b.bytes());
    ASSERT_FALSE(c.empty());
    ASSERT_EQ(c.bytes().size(), b.bytes().size());
    EXPECT_TRUE(std::equal(c.bytes().begin(), c.bytes().end(), b.bytes().begin()));
    EXPECT_EQ(c.width(), 5);
    EXPECT_EQ(c.height(), 3);
    EXPECT_EQ(c.rowBytes(), 8u);
    EXPECT_EQ(std::to_integer<int>(c.row(2)[4]), 15);
}

TEST(PackedBitmap, FromPackedHonoursAShortColourTable) {
    // The tail is 16 entries x 4 bytes plus one row of 4 bytes (2 pixels at 8 bits, padded to a
    // word).
    auto bytes = withTail(header(2, 1, 8, 16), 16 * 4 + 4);
    bytes[40 + 16 * 4] = std::byte{42}; // first pixel, right after the 16-entry table
    PackedBitmap b = PackedBitmap::fromPacked(bytes);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.colourCount(), 16);
    EXPECT_EQ(b.colourTable().size(), 64u);
    EXPECT_EQ(std::to_integer<int>(b.row(0)[0]), 42);
}

TEST(PackedBitmap, FromPackedTakesAFullTableWhenClrUsedIsZero) {
    // A clrUsed of 0 means the full table for the bit depth. At 4 bits, 3 pixels take 12 bits, so
    // each of the 2 rows is one 4-byte word; at 1 bit it is the same.
    auto bytes = withTail(header(2, 1, 8, 0), 1024 + 4);
    PackedBitmap b = PackedBitmap::fromPacked(bytes);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.colourCount(), 256);
    EXPECT_EQ(b.pixels(), b.bytes().data() + 40 + 1024);
    auto four = withTail(header(3, 2, 4, 0), 16 * 4 + 2 * 4);
    EXPECT_EQ(PackedBitmap::fromPacked(four).colourCount(), 16);
    auto one = withTail(header(3, 2, 1, 0), 2 * 4 + 2 * 4);
    EXPECT_EQ(PackedBitmap::fromPacked(one).colourCount(), 2);
}

TEST(PackedBitmap, FromPackedIgnoresBytesBeyondTheImage) {
    // 3 x 16 bits gives 8-byte rows, so two rows are 16 bytes; the extra 100 bytes are dropped,
    // leaving 40 + 16.
    auto bytes = withTail(header(3, 2, 16, 0), 16 + 100);
    PackedBitmap b = PackedBitmap::fromPacked(bytes);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.bytes().size(), 40u + 16u);
}

TEST(PackedBitmap, FromPackedKeepsTheCompressionField) {
    // A compression value of 1 is kept as read rather than refused.
    auto bytes = withTail(header(4, 1, 8, 256, 40, 1), 1024 + 4);
    PackedBitmap b = PackedBitmap::fromPacked(bytes);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.compression(), 1u);
}

TEST(PackedBitmap, FromPackedRefusesMalformedHeaders) {
    // Fewer bytes than a header.
    EXPECT_TRUE(PackedBitmap::fromPacked({}).empty());
    auto h = header(3, 2, 16, 0);
    // 39 bytes is one short of the header.
    EXPECT_TRUE(PackedBitmap::fromPacked(std::span<const std::byte>(h).first(39)).empty());
    // Other header sizes (core header, V4 header).
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(3, 2, 16, 0, 12), 16)).empty());
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(3, 2, 16, 0, 108), 200)).empty());
    // Empty or top-down shapes.
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(0, 2, 16, 0), 16)).empty());
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(3, 0, 16, 0), 16)).empty());
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(-3, 2, 16, 0), 16)).empty());
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(3, -2, 16, 0), 16)).empty());
    // Bit counts a packed bitmap cannot have.
    for (std::uint16_t bits : {0, 2, 7, 12, 48, 64})
        EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(3, 2, bits, 0), 2000)).empty()) << bits;
    // More colours than the bit count allows.
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(3, 2, 8, 257), 257 * 4 + 8)).empty());
    // At 4 bits at most 16 entries fit, and at 1 bit at most 2.
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(3, 2, 4, 17), 17 * 4 + 8)).empty());
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(3, 2, 1, 3), 3 * 4 + 8)).empty());
}

TEST(PackedBitmap, FromPackedRefusesAShortBuffer) {
    // 8-bit 5 x 3: 40 + 1024 + 8 x 3 bytes; one byte less is refused.
    const std::size_t need = 1024 + 24;
    EXPECT_FALSE(PackedBitmap::fromPacked(withTail(header(5, 3, 8, 0), need)).empty());
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(5, 3, 8, 0), need - 1)).empty());
    // The table alone is short.
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(5, 3, 8, 0), 1000)).empty());
    // 32-bit 3 x 2: rows of 12 bytes.
    EXPECT_FALSE(PackedBitmap::fromPacked(withTail(header(3, 2, 32, 0), 24)).empty());
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(3, 2, 32, 0), 23)).empty());
}

TEST(PackedBitmap, FromPackedRefusesHugeSizesWithoutAllocating) {
    // The header claims 8 GiB of rows; the buffer holds a few bytes.
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(0x7FFFFFFF, 0x7FFFFFFF, 32, 0), 64)).empty());
    // 65536 x 65536 at 8 bits claims 4 GiB of rows against a 2048-byte buffer; it must be refused
    // by the length check, not by a failed allocation.
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(0x10000, 0x10000, 8, 0), 2048)).empty());
    // clrUsed far above any table.
    EXPECT_TRUE(PackedBitmap::fromPacked(withTail(header(1, 1, 8, 0xFFFFFFFFu), 2048)).empty());
}
