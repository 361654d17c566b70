// BMP files: hand-built 1-, 4-, 8- and 24-bit bitmaps read pixel by pixel (bottom-up and
// top-down rows, long info headers, data offsets, extraction), the exact bytes the writer
// produces (plain images and colour composites) and their round trips, malformed files, and
// the real sample files compared with ImageMagick.
#include "base/byte_source.h"
#include "base/le.h"
#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

using test::entry;
using test::px;
using test::VectorSink;
using Questions = test::ExtractionQuestions;

// Describes one hand-built BMP for buildBmp: header fields are copied as given, the table is
// expanded into four-byte entries, and rows are padded or cut to the row size. The defaults give a
// plain 8-bit file with a 40-byte info header, no compression and clrUsed 0.
struct BmpSpec {
    int width = 0, height = 0; // negative height: top-down rows
    int bits = 8;
    std::uint32_t infoSize = 40;
    std::uint32_t compression = 0;
    std::uint32_t clrUsed = 0;
    std::vector<std::uint32_t> table;            // 0x00RRGGBB entries written as blue, green, red, 0
    std::size_t gap = 0;                         // bytes between the table and the pixel data
    std::vector<std::vector<std::uint8_t>> rows; // file rows in file order, unpadded
};

// Lays out a whole file in order: the 14-byte file header, the info header padded to infoSize, the
// colour table, the gap, then each row padded to a four-byte boundary. The data offset is 14 +
// infoSize + 4 × table entries + gap. For 8 bits with 256 entries and no gap that is 14 + 40 +
// 1024 = 1078, the same offset the writer tests expect. The height is written as given, and the
// pixel size counts only the rows supplied, so a spec can describe more lines than it carries.
std::vector<std::byte> buildBmp(const BmpSpec& s) {
    le::Writer w;
    const std::size_t offset = 14 + s.infoSize + 4 * s.table.size() + s.gap;
    std::size_t pixels = 0;
    // Rows are rounded up to whole 32-bit words. For example, 3 pixels at 4 bits are 12 bits, (12
    // + 31) / 32 = 1 word or 4 bytes; 2 pixels at 24 bits are 48 bits, 2 words or 8 bytes.
    const std::size_t rowBytes = ((static_cast<std::size_t>(s.bits) * s.width + 31) / 32) * 4;
    // The pixel size is rows.size() × rowBytes. It goes into both the file size and biSizeImage.
    for (std::size_t i = 0; i < s.rows.size(); ++i) pixels += rowBytes;
    w.put<std::uint8_t>('B');
    w.put<std::uint8_t>('M');
    // File size, two reserved 16-bit words written as one zero, then the data offset. Tests patch
    // these fields at byte offsets 2, 6 and 10.
    w.put<std::uint32_t>(static_cast<std::uint32_t>(offset + pixels));
    w.put<std::uint32_t>(0);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(offset));
    // Info header fields at offsets 14 onwards: size, signed width, signed height, one plane, bit
    // count, compression, image size, two resolution values, clrUsed and clrImportant. The
    // malformed-file tests patch width at 18, height at 22 and the header size at 14.
    w.put<std::uint32_t>(s.infoSize);
    w.put<std::int32_t>(s.width);
    w.put<std::int32_t>(s.height);
    w.put<std::uint16_t>(1);
    w.put<std::uint16_t>(static_cast<std::uint16_t>(s.bits));
    w.put<std::uint32_t>(s.compression);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(pixels));
    w.put<std::int32_t>(2835);
    w.put<std::int32_t>(2835);
    w.put<std::uint32_t>(s.clrUsed);
    w.put<std::uint32_t>(0);
    // Fills the header beyond its first 40 bytes with non-zero bytes. Because the table follows
    // only after infoSize, a reader that assumed 40 bytes would take this filler as colour
    // entries.
    for (std::uint32_t i = 40; i < s.infoSize; ++i) w.put<std::uint8_t>(0x5A); // V4/V5 fields
    // Each 0x00RRGGBB entry is stored low byte first, so blue, green, red, then the reserved byte.
    for (std::uint32_t c : s.table) {
        w.put<std::uint8_t>(static_cast<std::uint8_t>(c));
        w.put<std::uint8_t>(static_cast<std::uint8_t>(c >> 8));
        w.put<std::uint8_t>(static_cast<std::uint8_t>(c >> 16));
        // The test at 463 reads this byte back as 0.
        w.put<std::uint8_t>(0x77); // the reserved byte is not copied
    }
    // Gap bytes sit between the table and the pixels, so only the data offset in the header leads
    // to the right place.
    for (std::size_t i = 0; i < s.gap; ++i) w.put<std::uint8_t>(0xEE);
    for (const auto& row : s.rows) {
        // Padding is 0xAB rather than zero, so padding read as pixels would show up. A row longer
        // than rowBytes is cut to rowBytes.
        for (std::size_t i = 0; i < rowBytes; ++i) w.put<std::uint8_t>(i < row.size() ? row[i] : 0xAB);
    }
    return w.take();
}

// Reads the bytes through the BMP format's reader under a fixed path. q carries extraction choices
// such as area, steps or cancelling. keep, when given, receives the file object so tests can
// inspect fields such as m_stats, m_height and m_area after the read.
Result readBmp(const std::vector<std::byte>& bytes, PackedBitmap& display, Questions* q = nullptr,
               std::unique_ptr<CImageFile>* keep = nullptr) {
    return test::readThrough(kBmpFormat.make(), bytes, "/data/test.bmp", display, q, keep);
}

// Writes img through a fresh BMP writer with its size fields set from the image. With composite
// left as three nulls it writes a plain image; otherwise it takes the three given images. A failed
// write is reported through EXPECT_TRUE, and whatever bytes reached the sink are still returned.
std::vector<std::byte> writeBmp(const CDIB& img, std::array<const CDIB*, 3> composite = {}) {
    auto w = kBmpFormat.make();
    w->m_width = img.width();
    w->m_height = img.height();
    w->m_composite = composite;
    VectorSink sink;
    Result r = w->Write(img, sink);
    EXPECT_TRUE(r.ok()) << r.text();
    return sink.bytes;
}

// Builds n entries where entry i has red = green = blue = i, via i × 0x010101. For example, entry
// 15 is 0x0F0F0F, as checked at 462.
std::vector<std::uint32_t> greyTable(int n) {
    std::vector<std::uint32_t> t;
    for (int i = 0; i < n; ++i) t.push_back(static_cast<std::uint32_t>(i * 0x010101));
    return t;
}

// Reads a little-endian 32-bit header field at a byte offset of the encoded file.
std::uint32_t u32At(const std::vector<std::byte>& b, std::size_t at) { return le::load<std::uint32_t>(b.data() + at); }

// Wraps a decoded or hand-made bitmap in an image so it can be passed to writeBmp again for round
// trips.
CDIB attach(PackedBitmap block) { return test::attach(std::move(block), 1); }

// FNV-1a over the pixels as red, green, blue, top line first: the same bytes ImageMagick gives
// with `convert FILE -depth 8 rgb:-`.
std::uint64_t rgbHash(const PackedBitmap& b) {
    // For 24-bit bitmaps the stored bytes are blue, green, red, so they are fed reversed.
    // Otherwise the pixel is a palette index whose entry is split into red (bits 16–23), green and
    // blue. Either way each pixel contributes three bytes in RGB order, row 0 first.
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&](std::uint8_t v) { h = (h ^ v) * 0x100000001b3ull; };
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            if (b.bits() == 24) {
                const auto* p = b.row(y).data() + 3 * x;
                add(std::to_integer<std::uint8_t>(p[2]));
                add(std::to_integer<std::uint8_t>(p[1]));
                add(std::to_integer<std::uint8_t>(p[0]));
            } else {
                const std::uint32_t c = entry(b, px(b, x, y));
                add(static_cast<std::uint8_t>(c >> 16));
                add(static_cast<std::uint8_t>(c >> 8));
                add(static_cast<std::uint8_t>(c));
            }
        }
    return h;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading hand-built files

TEST(BmpFile, FourBitWithImplicitTableOpensAsEightBitWithSixteenEntries) {
    // clrUsed stays 0 with 4 bits, so the file holds the full 16 entries; the decoded bitmap is
    // widened to 8 bits per pixel.
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.bits = 4;
    s.table = greyTable(16);
    s.table[5] = 0x123456;
    // Bottom line first: indices 5 6 7 on the bottom, 0 15 3 on top.
    s.rows = {{0x56, 0x70}, {0x0F, 0x30}};
    // Row {0x56, 0x70} holds indices 5, 6 in its first byte and 7 in the high nibble of the
    // second. The low nibble is the unused fourth pixel, and the other two bytes of the four-byte
    // row are padding.
    PackedBitmap b;
    Result r = readBmp(buildBmp(s), b);
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(b.bits(), 8);
    EXPECT_EQ(b.colourCount(), 16);
    EXPECT_EQ(px(b, 0, 0), 0);
    EXPECT_EQ(px(b, 1, 0), 15);
    EXPECT_EQ(px(b, 2, 0), 3);
    EXPECT_EQ(px(b, 0, 1), 5);
    EXPECT_EQ(px(b, 1, 1), 6);
    EXPECT_EQ(px(b, 2, 1), 7);
    EXPECT_EQ(entry(b, 5), 0x123456u);
    EXPECT_EQ(entry(b, 15), 0x0F0F0Fu);
    // Byte 3 of entry 5 is the reserved byte, written as 0x77 by buildBmp and expected as 0 after
    // reading.
    EXPECT_EQ(std::to_integer<int>(b.colourTable()[4 * 5 + 3]), 0);
}

// With width 10 at 1 bit the row is 4 bytes. Only the top two bits of 0xC0 are pixels; its six
// zero bits and the two padding bytes are ignored.
TEST(BmpFile, OneBitPixelsAreUnpackedMostSignificantFirst) {
    BmpSpec s;
    s.width = 10;
    s.height = 1;
    s.bits = 1;
    s.table = {0x000000, 0xFFFFFF};
    s.rows = {{0xA5, 0xC0}}; // 1010 0101 11
    std::unique_ptr<CImageFile> h;
    PackedBitmap b;
    ASSERT_TRUE(readBmp(buildBmp(s), b, nullptr, &h).ok());
    const int want[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(b, x, 0), want[x]) << x;
    EXPECT_EQ(b.colourCount(), 2);
    // Palette indices are counted in the statistics.
    EXPECT_EQ(h->m_stats.min, 0);
    EXPECT_EQ(h->m_stats.max, 1);
}

// Only three entries are in the file (clrUsed 3), yet byte 0x2F makes pixel 0 index 2 and pixel 1
// index 15. The table is still filled out to 16 so index 15 has an entry.
TEST(BmpFile, ShortColourTableIsPaddedWithBlackForEveryIndex) {
    BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.bits = 4;
    s.clrUsed = 3;
    s.table = {0x010203, 0x040506, 0x070809};
    s.rows = {{0x2F}}; // index 15 has no entry in the file
    PackedBitmap b;
    ASSERT_TRUE(readBmp(buildBmp(s), b).ok());
    EXPECT_EQ(b.colourCount(), 16);
    EXPECT_EQ(entry(b, 2), 0x070809u);
    EXPECT_EQ(entry(b, 3), 0u);
    EXPECT_EQ(px(b, 1, 0), 15);
}

TEST(BmpFile, BottomUpAndTopDownFilesGiveTheSameImage) {
    BmpSpec up;
    up.width = 2;
    up.height = 3;
    up.table = greyTable(256);
    up.rows = {{50, 60}, {30, 40}, {10, 20}};
    BmpSpec down = up;
    down.height = -3;
    down.rows = {{10, 20}, {30, 40}, {50, 60}};
    for (const BmpSpec* s : {&up, &down}) {
        std::unique_ptr<CImageFile> h;
        PackedBitmap b;
        Result r = readBmp(buildBmp(*s), b, nullptr, &h);
        ASSERT_TRUE(r.ok()) << r.text();
        ASSERT_EQ(b.height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(px(b, x, y), 10 + 10 * (2 * y + x)) << x << "," << y;
        // Both row orders must give the same statistics, and the stored height is 3 even when the
        // header says −3.
        EXPECT_EQ(h->m_stats, (ValueStats{10, 60, 20, 50}));
        EXPECT_EQ(h->m_height, 3);
    }
}

// The data offset is 14 + info + 2 × 4 + 6, for example 136 for a 108-byte header. Both the longer
// header and the gap have to be skipped to reach the pixels 1, 0, 1.
TEST(BmpFile, LongInfoHeadersAndTheDataOffsetAreHonoured) {
    for (std::uint32_t info : {108u, 124u}) {
        BmpSpec s;
        s.width = 3;
        s.height = 1;
        s.infoSize = info;
        s.clrUsed = 2;
        s.table = {0x112233, 0x445566};
        s.gap = 6; // the pixels start six bytes after the table
        s.rows = {{1, 0, 1}};
        PackedBitmap b;
        Result r = readBmp(buildBmp(s), b);
        ASSERT_TRUE(r.ok()) << r.text();
        EXPECT_EQ(entry(b, 0), 0x112233u);
        EXPECT_EQ(entry(b, 1), 0x445566u);
        EXPECT_EQ(px(b, 0, 0), 1);
        EXPECT_EQ(px(b, 1, 0), 0);
        EXPECT_EQ(px(b, 2, 0), 1);
    }
}

// The table is empty, so buildBmp puts the pixels right after the 54 header bytes, and clrUsed 7
// must not make the reader consume them as colours. Each 6-byte row is padded to 8.
TEST(BmpFile, TwentyFourBitPixelsStayBlueGreenRed) {
    BmpSpec s;
    s.width = 2;
    s.height = 2;
    s.bits = 24;
    s.clrUsed = 7; // a colour table is never read for 24 bits
    s.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    std::unique_ptr<CImageFile> h;
    PackedBitmap b;
    ASSERT_TRUE(readBmp(buildBmp(s), b, nullptr, &h).ok());
    EXPECT_EQ(b.bits(), 24);
    const std::uint8_t top[6] = {7, 8, 9, 10, 11, 12}, bottom[6] = {1, 2, 3, 4, 5, 6};
    // The file's second row, {7..12}, is the top line, because rows are stored bottom first.
    EXPECT_EQ(std::memcmp(b.row(0).data(), top, 6), 0);
    EXPECT_EQ(std::memcmp(b.row(1).data(), bottom, 6), 0);
    EXPECT_EQ(h->m_bits, 24);
}

// Rect appears as left, top, right, bottom with right and bottom exclusive. So x runs 1, 3 (5 is
// excluded) and y runs 1, 3, giving a 2 × 2 result.
TEST(BmpFile, ExtractionAreaAndStepsPickTheRightPixels) {
    // 5 x 4, value 10 y + x, for 8, 4 and 24 bits; area x 1..4, y 1..3, steps 2 and 2 give
    // pixels (1,1) (3,1) / (1,3) (3,3).
    for (int bits : {4, 8, 24}) {
        SCOPED_TRACE(bits);
        BmpSpec s;
        s.width = 5;
        s.height = 4;
        s.bits = bits;
        if (bits <= 8) s.table = greyTable(1 << bits);
        // Lines are generated from y = 3 down, because the file stores the bottom line first.
        for (int y = 3; y >= 0; --y) {
            std::vector<std::uint8_t> row;
            for (int x = 0; x < 5; ++x) {
                // At 4 bits the value is 3y + x so every index stays below 16; the largest is 3 ×
                // 3 + 4 = 13.
                const int v = (bits == 4 ? 3 * y + x : 10 * y + x);
                if (bits == 4) {
                    // Even x starts a new byte in the high nibble and odd x fills the low nibble.
                    // Width 5 therefore needs 3 bytes with the last low nibble left 0.
                    if (x % 2 == 0) row.push_back(static_cast<std::uint8_t>(v << 4));
                    else row.back() |= static_cast<std::uint8_t>(v);
                } else if (bits == 8) {
                    row.push_back(static_cast<std::uint8_t>(v));
                } else {
                    // A 24-bit pixel carries v in its first (blue) byte, with green and red 0. The
                    // value lambda reads back that byte, row(y)[3x].
                    row.insert(row.end(), {static_cast<std::uint8_t>(v), 0, 0});
                }
            }
            s.rows.push_back(row);
        }
        Questions q;
        q.area = {1, 1, 5, 4};
        q.stepX = q.stepY = 2;
        std::unique_ptr<CImageFile> h;
        PackedBitmap b;
        Result r = readBmp(buildBmp(s), b, &q, &h);
        ASSERT_TRUE(r.ok()) << r.text();
        ASSERT_EQ(b.width(), 2);
        ASSERT_EQ(b.height(), 2);
        auto value = [&](int x, int y) { return bits == 24 ? std::to_integer<int>(b.row(y)[3 * x]) : px(b, x, y); };
        auto want = [&](int x, int y) { return bits == 4 ? 3 * y + x : 10 * y + x; };
        EXPECT_EQ(value(0, 0), want(1, 1));
        EXPECT_EQ(value(1, 0), want(3, 1));
        EXPECT_EQ(value(0, 1), want(1, 3));
        EXPECT_EQ(value(1, 1), want(3, 3));
        // The file object keeps the requested area, not the reduced size of the result.
        EXPECT_EQ(h->m_area, (Rect{1, 1, 5, 4}));
    }
}

// The path ends in .dat, so the image can only be recognised from the file's content. The palette
// entry comes back as 0xFFFF0000, with the top byte set, where the table entry written was
// 0xFF0000.
TEST(BmpFile, OpensThroughTheDocumentAsFormatOne) {
    BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.bits = 8;
    s.table = greyTable(256);
    s.table[9] = 0xFF0000;
    s.rows = {{9, 200}};
    const auto bytes = buildBmp(s);
    MemorySource src({bytes.data(), bytes.size()});
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = OpenImageSource(src, "/data/pic.dat", q, docs); // chosen by "BM", not the extension
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->fileFormat(), 1);
    EXPECT_EQ(docs[0]->GetPathName(), "/data/pic.dat");
    EXPECT_FALSE(docs[0]->image().hasRaw());
    EXPECT_EQ(docs[0]->image().palette()[9], 0xFFFF0000u);
    // GetValue returns the palette index 200, not a colour.
    EXPECT_EQ(docs[0]->image().GetValue(1, 0), 200);
}

// Three lines with cancelAfter 1: the read reports Cancelled and hands back an empty bitmap, not a
// partial one.
TEST(BmpFile, CancelLeavesNoImage) {
    BmpSpec s;
    s.width = 2;
    s.height = 3;
    s.table = greyTable(256);
    s.rows = {{1, 2}, {3, 4}, {5, 6}};
    Questions q;
    q.cancelAfter = 1;
    PackedBitmap b;
    Result r = readBmp(buildBmp(s), b, &q);
    EXPECT_EQ(r.id(), Msg::Cancelled);
    EXPECT_TRUE(b.empty());
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(BmpFile, EightBitImageIsWrittenAsItsBlockWithHeaderAndTable) {
    // A 3 × 2 image at 8 bits has 3-byte lines padded to 4, so the pixel data is 8 bytes after the
    // 1078-byte header and table.
    CDIB img = test::makeImage(3, 2, 8, {1, 2, 3, 4, 5, 6});
    const auto bytes = writeBmp(img);
    // 14 + 40 + 1024 + 2 rows of 4 bytes.
    ASSERT_EQ(bytes.size(), 14u + 40 + 1024 + 8);
    EXPECT_EQ(std::to_integer<char>(bytes[0]), 'B');
    EXPECT_EQ(std::to_integer<char>(bytes[1]), 'M');
    EXPECT_EQ(u32At(bytes, 2), bytes.size());
    EXPECT_EQ(u32At(bytes, 6), 0u);
    EXPECT_EQ(u32At(bytes, 10), 14u + 40 + 1024);
    EXPECT_EQ(u32At(bytes, 14), 40u);
    // 14 + 20 is biSizeImage inside the info header.
    EXPECT_EQ(u32At(bytes, 14 + 20), 8u); // biSizeImage = row bytes x height
    // The bottom line comes first, padded to 4 bytes.
    const std::size_t data = 14 + 40 + 1024;
    const int rows[8] = {4, 5, 6, 0, 1, 2, 3, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::to_integer<int>(bytes[data + i]), rows[i]) << i;

    // Read back: same pixels and colour table, and written again the same bytes.
    PackedBitmap b;
    ASSERT_TRUE(readBmp(bytes, b).ok());
    ASSERT_EQ(b.width(), 3);
    ASSERT_EQ(b.height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(px(b, x, y), px(img.display(), x, y));
    EXPECT_TRUE(std::equal(b.colourTable().begin(), b.colourTable().end(), img.display().colourTable().begin(),
                           img.display().colourTable().end()));
    // Writing the decoded bitmap again must give the identical bytes, so nothing in the header or
    // table is lost on reading.
    EXPECT_EQ(writeBmp(attach(std::move(b))), bytes);
}

// A 16-bit image is written as its 8-bit display with a 256-entry table. 14 + 14 is biBitCount,
// and 1078 is the first pixel byte.
TEST(BmpFile, SixteenBitImageIsWrittenAsItsDisplay) {
    CDIB img = test::makeImage(2, 1, 16, {0, 1000});
    const auto bytes = writeBmp(img);
    ASSERT_EQ(bytes.size(), 14u + 40 + 1024 + 4);
    EXPECT_EQ(std::to_integer<int>(bytes[14 + 14]), 8); // biBitCount
    EXPECT_EQ(std::to_integer<int>(bytes[1078]), px(img.display(), 0, 0));
    EXPECT_EQ(std::to_integer<int>(bytes[1079]), px(img.display(), 1, 0));
}

// Bytes 30y + i + 1 fill each 9-byte line, which is padded to 12 in the file. There is no table,
// so the data offset is 54 and clrUsed at 14 + 32 is 0.
TEST(BmpFile, ColourImageRoundTripsAsTwentyFourBits) {
    PackedBitmap block = PackedBitmap::allocate(3, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i) block.row(y)[i] = static_cast<std::byte>(30 * y + i + 1);
    CDIB img = attach(std::move(block));
    const auto bytes = writeBmp(img);
    ASSERT_EQ(bytes.size(), 14u + 40 + 2 * 12);
    EXPECT_EQ(u32At(bytes, 10), 54u);
    EXPECT_EQ(u32At(bytes, 14 + 32), 0u); // no colour table
    PackedBitmap b;
    ASSERT_TRUE(readBmp(bytes, b).ok());
    ASSERT_EQ(b.bits(), 24);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(b.row(y).data(), img.display().row(y).data(), 9), 0);
    EXPECT_EQ(writeBmp(attach(std::move(b))), bytes);
}

// The composite array is {red, green, blue}, and each file pixel is blue, green, red, that is
// images 2, 1 and 0. On the bottom line (y = 1) red holds 12 and 13, giving 32 22 12 and 33 23 13,
// then two padding zeros.
TEST(BmpFile, CompositeIsWrittenAsBlueGreenRedFromImagesTwoOneZero) {
    CDIB red = test::makeImage(2, 2, 8, {10, 11, 12, 13});
    CDIB green = test::makeImage(2, 2, 8, {20, 21, 22, 23});
    CDIB blue = test::makeImage(2, 2, 8, {30, 31, 32, 33});
    const auto bytes = writeBmp(red, {&red, &green, &blue});
    // 2 pixels x 3 bytes = 6, padded to 8 per row.
    ASSERT_EQ(bytes.size(), 14u + 40 + 16);
    // The fields checked are file size 70 = 54 + 16, data offset, header size, width at 18, height
    // at 22, bit count at 28, compression at 30, image size at 34 and clrUsed at 46.
    EXPECT_EQ(u32At(bytes, 2), 70u);
    EXPECT_EQ(u32At(bytes, 10), 54u);
    EXPECT_EQ(u32At(bytes, 14), 40u);
    EXPECT_EQ(le::load<std::int32_t>(bytes.data() + 18), 2);
    EXPECT_EQ(le::load<std::int32_t>(bytes.data() + 22), 2);
    EXPECT_EQ(le::load<std::uint16_t>(bytes.data() + 28), 24);
    EXPECT_EQ(u32At(bytes, 30), 0u);
    EXPECT_EQ(u32At(bytes, 34), 16u);
    EXPECT_EQ(u32At(bytes, 46), 0u);
    const int pixels[16] = {32, 22, 12, 33, 23, 13, 0, 0, // bottom line
                            30, 20, 10, 31, 21, 11, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(std::to_integer<int>(bytes[54 + i]), pixels[i]) << i;

    // Components of different sizes or depths are refused.
    CDIB small = test::makeImage(1, 2, 8, {1, 2});
    auto w = kBmpFormat.make();
    w->m_composite = {&red, &small, &blue};
    VectorSink sink;
    Result r = w->Write(red, sink);
    EXPECT_EQ(r.id(), Msg::FailedToSave);
    EXPECT_FALSE(r.detail().empty());
}

// Each of the writer codes 1, 7 and 8 produces exactly the same bytes as the BMP format's own
// writer.
TEST(BmpFile, RleAndDibFormatCodesAreWrittenAsBmp) {
    CDIB img = test::makeImage(1, 1, 8, {7});
    const auto plain = writeBmp(img);
    for (int code : {1, 7, 8}) {
        std::unique_ptr<CImageFile> w;
        ASSERT_TRUE(createImageWriter(code, w).ok()) << code;
        VectorSink sink;
        ASSERT_TRUE(w->Write(img, sink).ok());
        EXPECT_EQ(sink.bytes, plain) << code;
    }
}

// ---------------------------------------------------------------------------------------------
// Malformed files

TEST(BmpFile, MalformedFilesAreRefusedWithAReason) {
    // base is a valid 4 × 2 8-bit file. Each case changes one thing in it, either by editing the
    // spec (with) or by overwriting one 32-bit header field at a byte offset (patched).
    BmpSpec good;
    good.width = 4;
    good.height = 2;
    good.table = greyTable(256);
    good.rows = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const auto base = buildBmp(good);
    auto with = [&](auto change) {
        BmpSpec s = good;
        change(s);
        return buildBmp(s);
    };
    auto patched = [&](std::size_t at, std::uint32_t v) {
        auto b = base;
        le::store<std::uint32_t>(b.data() + at, v);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
    };
    // Offsets used are 10 for the data offset, 14 for the info header size, 18 for width and 22
    // for height. 0xFFFFFFFE is −2 as a signed width, and 14 + 40 + 16 points inside the 1024-byte
    // table.
    std::vector<Case> cases = {
        {"ten bytes", {base.begin(), base.begin() + 10}},
        {"header cut inside the info header", {base.begin(), base.begin() + 30}},
        {"wrong magic",
         [&] {
             auto b = base;
             b[0] = std::byte{'M'};
             b[1] = std::byte{'B'};
             return b;
         }()},
        {"OS/2 header", patched(14, 12)},
        {"info header of 20 bytes", patched(14, 20)},
        {"info header of 4 GB", patched(14, 0xFFFFFFF0u)},
        {"run-length compressed", with([](BmpSpec& s) { s.compression = 1; })},
        {"32 bits per pixel", with([](BmpSpec& s) {
             s.bits = 32;
             s.table.clear();
         })},
        {"16 bits per pixel", with([](BmpSpec& s) {
             s.bits = 16;
             s.table.clear();
         })},
        {"width 0", patched(18, 0)},
        {"negative width", patched(18, 0xFFFFFFFEu)},
        {"height 0", patched(22, 0)},
        {"height INT_MIN", patched(22, 0x80000000u)},
        {"100000 x 100000",
         [&] {
             auto b = patched(18, 100000);
             le::store<std::uint32_t>(b.data() + 22, 100000);
             return b;
         }()},
        {"top-down 100000 lines", patched(22, static_cast<std::uint32_t>(-100000))},
        {"pixel data cut short", {base.begin(), base.end() - 1}},
        {"colour table past the end", {base.begin(), base.begin() + 14 + 40 + 500}},
        {"data offset inside the colour table", patched(10, 14 + 40 + 16)},
        {"data offset past the end", patched(10, 0xFFFFFF00u)},
    };
    // Each case must fail with BadFormat, give a non-empty reason and leave the bitmap empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedBitmap b;
        Result r = readBmp(c.bytes, b);
        EXPECT_EQ(r.id(), Msg::BadFormat) << r.text();
        EXPECT_FALSE(r.detail().empty());
        EXPECT_TRUE(b.empty());
    }
    PackedBitmap b;
    // Compression 2 and a 12-byte info header are also checked for the words their reasons
    // contain.
    EXPECT_NE(readBmp(with([](BmpSpec& s) { s.compression = 2; }), b).detail().find("Compressed"), std::string::npos);
    EXPECT_NE(readBmp(patched(14, 12), b).detail().find("OS/2"), std::string::npos);
    // The untouched file reads, so each case fails for its own reason.
    EXPECT_TRUE(readBmp(base, b).ok());
}

// ---------------------------------------------------------------------------------------------
// Real files

namespace {

// TARNU_TEST_DATA_DIR is set when the tests are built. Sample files are read from its bmp folder.
std::filesystem::path bmpDir() { return std::filesystem::path(TARNU_TEST_DATA_DIR) / "bmp"; }

Result readFileBmp(const std::string& name, PackedBitmap& b, Questions* q = nullptr) {
    std::vector<std::byte> bytes;
    // A file that cannot be read becomes FailedToOpen with its name, so a missing sample shows up
    // as that rather than as a decoding failure.
    if (!readWholeFile((bmpDir() / name).string(), bytes)) return Result::fail(Msg::FailedToOpen, name);
    return readBmp(bytes, b, q);
}

} // namespace

// A missing data folder fails these tests instead of skipping them.
TEST(BmpFile, RealFilesAgreeWithImageMagick) {
    if (!std::filesystem::is_directory(bmpDir())) FAIL() << "no test data at " << bmpDir();
    // Width, height and FNV-1a 64 of `convert FILE -depth 8 rgb:- | python3 fnv1a.py` (ImageMagick
    // 6; the script folds each byte b as h = (h ^ b) * 0x100000001b3 from 0xcbf29ce484222325).
    struct Ref {
        const char* name;
        int width, height, bits;
        std::uint64_t hash;
    };
    // Several files share one hash, so their different layouts must decode to identical RGB
    // pixels.
    const Ref refs[] = {
        {"bell.bmp", 20, 21, 8, 0x8e9becf08074a85cull},
        {"mask.bmp", 80, 80, 8, 0x97efc698b8d21149ull},
        {"nsis_header_orange.bmp", 150, 57, 8, 0x579cbf41cd7f15d9ull},
        {"nsis_wizard_win.bmp", 164, 314, 8, 0xa700ffec43d2e02bull},
        {"pal1.bmp", 127, 64, 8, 0x93cb10c47d28db4dull},
        {"pal4.bmp", 127, 64, 8, 0x7442826ad2154b09ull},
        {"pal8-0.bmp", 127, 64, 8, 0x4598e7515a0f7954ull},
        {"pal8.bmp", 127, 64, 8, 0x4598e7515a0f7954ull},
        {"pal8topdown.bmp", 127, 64, 8, 0x4598e7515a0f7954ull},
        {"pal8v5.bmp", 127, 64, 8, 0x4598e7515a0f7954ull},
        {"rgb24.bmp", 127, 64, 24, 0x7cd8f819ae69b2afull},
        {"video-001.bmp", 150, 103, 24, 0xd70880f4bf6aa0dfull},
    };
    for (const Ref& ref : refs) {
        SCOPED_TRACE(ref.name);
        PackedBitmap b;
        Result r = readFileBmp(ref.name, b);
        ASSERT_TRUE(r.ok()) << r.text();
        EXPECT_EQ(b.width(), ref.width);
        EXPECT_EQ(b.height(), ref.height);
        EXPECT_EQ(b.bits(), ref.bits);
        EXPECT_EQ(rgbHash(b), ref.hash);
    }
    // Single pixels from `convert FILE -depth 8 txt:-`.
    PackedBitmap b;
    ASSERT_TRUE(readFileBmp("pal8topdown.bmp", b).ok());
    EXPECT_EQ(entry(b, px(b, 0, 0)), 0xFF0000u);
    EXPECT_EQ(entry(b, px(b, 61, 31)), 0x000000u);
    ASSERT_TRUE(readFileBmp("video-001.bmp", b).ok());
    // Row bytes are blue, green, red, so byte 2 is the red value of pixel (0, 0).
    EXPECT_EQ(std::to_integer<int>(b.row(0)[2]), 125); // (0,0) = (125,14,2)
    EXPECT_EQ(std::to_integer<int>(b.row(0)[1]), 14);
    EXPECT_EQ(std::to_integer<int>(b.row(0)[0]), 2);
}

// The area {10, 5, 60, 25} is 50 × 20 starting at (10, 5), the same region as the crop named in
// the reference command.
TEST(BmpFile, RealFileAreasAgreeWithImageMagickCrops) {
    if (!std::filesystem::is_directory(bmpDir())) FAIL() << "no test data at " << bmpDir();
    // `convert FILE -crop 50x20+10+5 +repage -depth 8 rgb:- | python3 fnv1a.py`
    const std::pair<const char*, std::uint64_t> refs[] = {
        {"rgb24.bmp", 0x3177af1e672a6253ull},
        {"pal4.bmp", 0xfe437bbbe4ba81e5ull},
        {"pal8topdown.bmp", 0xb6b84c153afe60daull},
        {"mask.bmp", 0x38d9aea5fddda33eull},
    };
    for (const auto& [name, hash] : refs) {
        SCOPED_TRACE(name);
        Questions q;
        q.area = {10, 5, 60, 25};
        PackedBitmap b;
        ASSERT_TRUE(readFileBmp(name, b, &q).ok());
        EXPECT_EQ(b.width(), 50);
        EXPECT_EQ(b.height(), 20);
        EXPECT_EQ(rgbHash(b), hash);
    }
}

// An RLE file and a 32-bit file are refused with BadFormat, and their reasons mention "Compressed"
// and "32 bits" respectively.
TEST(BmpFile, RealFilesOutsideTheSupportedKindsAreRefused) {
    if (!std::filesystem::is_directory(bmpDir())) FAIL() << "no test data at " << bmpDir();
    PackedBitmap b;
    Result rle = readFileBmp("pal8rle.bmp", b);
    EXPECT_EQ(rle.id(), Msg::BadFormat);
    EXPECT_NE(rle.detail().find("Compressed"), std::string::npos) << rle.detail();
    Result rgb32 = readFileBmp("rgb32.bmp", b);
    EXPECT_EQ(rgb32.id(), Msg::BadFormat);
    EXPECT_NE(rgb32.detail().find("32 bits"), std::string::npos) << rgb32.detail();
}

// Uses the same linear congruential step as noisyImage, with a fixed seed, so every run tries the
// same 1500 variants for each of the four depths.
TEST(BmpFile, MutatedFilesNeverCrash) {
    // Random bytes changed in the headers and anywhere, and random cuts, of files of every depth:
    // each read either succeeds or fails with a reason (the sanitizers watch the memory).
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int bits : {1, 4, 8, 24}) {
        BmpSpec s;
        s.width = 9;
        s.height = 3;
        s.bits = bits;
        if (bits <= 8) s.table = greyTable(1 << bits);
        for (int y = 0; y < 3; ++y)
            s.rows.push_back(std::vector<std::uint8_t>(27, static_cast<std::uint8_t>(y * 40 + 3)));
        const auto base = buildBmp(s);
        for (int i = 0; i < 1500; ++i) {
            auto b = base;
            const int changes = 1 + static_cast<int>(next() % 4);
            for (int c = 0; c < changes; ++c) {
                // About half of the changes land in the first 60 bytes, which cover the headers;
                // the rest can land anywhere in the file.
                const std::size_t at = (next() % 2) ? next() % 60 : next() % b.size();
                b[at] = static_cast<std::byte>(next() >> 24);
            }
            // About one try in four is cut to a length below the full size, possibly zero.
            if (next() % 4 == 0) b.resize(next() % b.size());
            PackedBitmap out;
            Result r = readBmp(b, out);
            // A successful read must produce pixels. A failed one may report only BadFormat or
            // OutOfMemory, and must leave the bitmap empty.
            if (r) {
                EXPECT_FALSE(out.empty());
            } else {
                EXPECT_TRUE(r.id() == Msg::BadFormat || r.id() == Msg::OutOfMemory) << r.text();
                EXPECT_TRUE(out.empty());
            }
        }
    }
}
