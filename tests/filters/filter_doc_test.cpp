// The filter document: kernel editing, the filter block in both layouts, ".flt" files and
// blocks that are not filters.
#include "filters/filter_doc.h"

#include "base/le.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace tarnu;

namespace {

// Packs each float as four little-endian bytes with le::Writer, so a test can hand-build
// float-layout blocks, both valid and broken.
std::vector<std::byte> floats(std::initializer_list<float> v) {
    le::Writer w;
    for (float f : v) w.put<float>(f);
    return w.take();
}

// Each int is narrowed to std::int16_t and written as two little-endian bytes, so the 16-bit
// layout can be built by hand. Values must lie in -32768..32767 to keep their value; 300 and -3
// both fit.
std::vector<std::byte> int16s(std::initializer_list<int> v) {
    le::Writer w;
    for (int i : v) w.put<std::int16_t>(static_cast<std::int16_t>(i));
    return w.take();
}

// Cell (r, c) gets r * 100 + c + 0.25, so every cell holds a different value that a float stores
// exactly; for example, (2, 1) holds 201.25. Gain 7.5 and offset -3.0 differ from a new document's
// 1 and 0, so a round trip shows they were written and read back.
FilterKernel sampleKernel(int columns, int rows) {
    FilterKernel k;
    k.columns = columns;
    k.rows = rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) k.at(r, c) = static_cast<float>(r * 100 + c) + 0.25f;
    k.gain = 7.5f;
    k.offset = -3.0f;
    return k;
}

// Binary mode writes the bytes unchanged. An existing file at the path is overwritten, which lets
// one path be reused for several bad blocks.
void writeBytes(const std::string& path, const std::vector<std::byte>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

} // namespace

TEST(CFilterDoc, NewDocumentIsAThreeByThreeZeroKernel) {
    CFilterDoc doc;
    EXPECT_EQ(doc.GetColumns(), 3);
    EXPECT_EQ(doc.GetRows(), 3);
    EXPECT_EQ(doc.GetGain(), 1.0f);
    EXPECT_EQ(doc.GetOffset(), 0.0f);
    // The loop runs over all 15 x 15 cells, not just the 3 x 3 in use. That shows every index up
    // to 14 reads back as 0.
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 15; ++c) EXPECT_EQ(doc.GetCoefficient(r, c), 0.0f);
    EXPECT_FALSE(doc.IsEmpty());
    // The clipboard format name is pinned, since other code looks the format up by this exact
    // string.
    EXPECT_STREQ(kFilterClipboardFormat, "WinTarnu Filter");
}

TEST(CFilterDoc, SizesOutsideThreeToFifteenAreRefused) {
    CFilterDoc doc;
    EXPECT_TRUE(doc.SetSize(15, 3));
    EXPECT_FALSE(doc.SetSize(2, 5));
    EXPECT_FALSE(doc.SetSize(5, 16));
    // The two refused calls left the earlier 15 x 3 size in place.
    EXPECT_EQ(doc.GetColumns(), 15);
    EXPECT_EQ(doc.GetRows(), 3);
    EXPECT_TRUE(doc.SetSize(4, 14)); // a file may hold any size from 3 to 15
    // Row 15 lies outside the 0..14 grid, so the write is refused.
    EXPECT_FALSE(doc.SetCoefficient(15, 0, 1));
    // The accepted SetSize calls mark the document as modified.
    EXPECT_TRUE(doc.IsModified());
}

TEST(FilterBlock, LayoutIsSizesCoefficientsTopRowFirstGainOffset) {
    FilterKernel k = sampleKernel(4, 3);
    const std::vector<std::byte> b = buildFilterBlock(k);
    // A 4 x 3 kernel gives 12 coefficients of 4 bytes each, plus 16 bytes for the two sizes, the
    // gain and the offset: 48 + 16 = 64 bytes.
    ASSERT_EQ(b.size(), 4u * 3 * 4 + 16);
    le::Reader r(b);
    EXPECT_EQ(r.get<float>(), 4.0f);
    EXPECT_EQ(r.get<float>(), 3.0f);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(r.get<float>(), row * 100 + c + 0.25f);
    EXPECT_EQ(r.get<float>(), 7.5f);
    EXPECT_EQ(r.get<float>(), -3.0f);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(FilterBlock, FifteenByFifteenIs916BytesAndThreeByThree52) {
    test::TempDir dir;
    CFilterDoc big;
    ASSERT_TRUE(big.SetKernel(sampleKernel(15, 15)));
    ASSERT_TRUE(big.OnSaveDocument(dir.path("big.flt"), false).ok());
    // 225 coefficients x 4 bytes + 16 = 916 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir.path("big.flt")), 916u);
    CFilterDoc small;
    ASSERT_TRUE(small.OnSaveDocument(dir.path("small.flt"), false).ok());
    // 9 x 4 + 16 = 52 bytes, for the default 3 x 3 kernel.
    EXPECT_EQ(std::filesystem::file_size(dir.path("small.flt")), 52u);
    // A save clears the modified flag and takes the saved path as the document's path.
    EXPECT_FALSE(small.IsModified());
    EXPECT_EQ(small.GetPathName(), dir.path("small.flt"));
}

TEST(FilterBlock, FileRoundTripKeepsEveryValue) {
    test::TempDir dir;
    // The non-square sizes run both ways (5 x 13 and 4 x 6), so swapping columns and rows in
    // either the writer or the reader would fail the comparison.
    for (auto [c, r] : {std::pair{3, 3}, std::pair{15, 15}, std::pair{5, 13}, std::pair{4, 6}}) {
        CFilterDoc doc;
        ASSERT_TRUE(doc.SetKernel(sampleKernel(c, r)));
        ASSERT_TRUE(doc.OnSaveDocument(dir.path("k.flt"), false).ok());
        CFilterDoc back;
        ASSERT_TRUE(back.OnOpenDocument(dir.path("k.flt")).ok());
        EXPECT_EQ(back.kernel(), doc.kernel());
        EXPECT_EQ(back.GetPathName(), dir.path("k.flt"));
        EXPECT_FALSE(back.IsModified());
    }
}

TEST(FilterBlock, AutoCustomZeroSumGivesGainOneOffset128AndStaysInTheDocument) {
    CFilterDoc doc;
    // A Laplacian: the coefficients sum to 0.
    const float lap[3][3] = {{0, -1, 0}, {-1, 4, -1}, {0, -1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) doc.SetCoefficient(r, c, lap[r][c]);
    doc.SetGain(5);
    doc.SetOffset(2);
    // Passing true applies the automatic gain and offset. With a zero sum that gives gain 1 and
    // offset 128, in the block and in the document, whatever gain and offset were set before.
    const std::vector<std::byte> b = doc.BuildBlock(true);
    const std::optional<FilterKernel> k = parseFilterBlock(b);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->gain, 1.0f);
    EXPECT_EQ(k->offset, 128.0f);
    EXPECT_EQ(doc.GetGain(), 1.0f);
    EXPECT_EQ(doc.GetOffset(), 128.0f);
}

TEST(FilterBlock, AutoCustomTakesTheSumOfTheUsedCellsOnly) {
    CFilterDoc doc;
    doc.SetCoefficient(0, 0, 2);
    doc.SetCoefficient(2, 2, 3.5f);
    // Row 3, column 3 is still a valid cell of the 15 x 15 grid, so the write succeeds, but the
    // cell is not summed.
    doc.SetCoefficient(3, 3, 100); // outside the 3 x 3 kernel
    doc.SetOffset(9);
    (void)doc.BuildBlock(true);
    // The used cells sum to 2 + 3.5 = 5.5, which becomes the gain. The offset is reset to 0,
    // replacing the 9 set before.
    EXPECT_EQ(doc.GetGain(), 5.5f);
    EXPECT_EQ(doc.GetOffset(), 0.0f);
    // Without the option the document keeps its own gain and offset.
    doc.SetGain(3);
    doc.SetOffset(4);
    const auto k = parseFilterBlock(doc.BuildBlock(false));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->gain, 3.0f);
    EXPECT_EQ(k->offset, 4.0f);
}

TEST(FilterBlock, SixteenBitLayoutIsReadAsFloats) {
    test::TempDir dir;
    // Two sizes, nine coefficients, gain 16 and offset -10 make 13 values of two bytes each: 26
    // bytes, half of a 3 x 3 float block's 52.
    std::vector<std::byte> b = int16s({3, 3, 1, 2, 3, -4, 5, -6, 7, 8, 9, 16, -10});
    writeBytes(dir.path("old.flt"), b);
    CFilterDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(dir.path("old.flt")).ok());
    EXPECT_EQ(doc.GetColumns(), 3);
    EXPECT_EQ(doc.GetRows(), 3);
    const float want[9] = {1, 2, 3, -4, 5, -6, 7, 8, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(doc.GetCoefficient(i / 3, i % 3), want[i]);
    EXPECT_EQ(doc.GetGain(), 16.0f);
    EXPECT_EQ(doc.GetOffset(), -10.0f);
    // A non-square 16-bit kernel: columns first.
    const auto k = parseFilterBlock(int16s({5, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 0}));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->columns, 5);
    EXPECT_EQ(k->rows, 3);
    // In a 5-column kernel, row 1 starts at the sixth coefficient, which is 6. Cell (2, 4) is the
    // fifteenth and last coefficient, 15.
    EXPECT_EQ(k->at(1, 0), 6.0f);
    EXPECT_EQ(k->at(2, 4), 15.0f);
}

TEST(FilterBlock, FloatSizesAreTruncated) {
    std::vector<std::byte> b = floats({3.9f, 3.0f});
    const std::vector<std::byte> rest = floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0});
    b.insert(b.end(), rest.begin(), rest.end());
    const auto k = parseFilterBlock(b);
    ASSERT_TRUE(k);
    // 3.9 becomes 3, not 4. The nine coefficients that follow then fill a 3 x 3 kernel exactly,
    // with 9 in its last cell.
    EXPECT_EQ(k->columns, 3);
    EXPECT_EQ(k->at(2, 2), 9.0f);
}

TEST(FilterBlock, MalformedBlocksAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<std::byte>> bad = {
        {},
        floats({3}),                            // too short for either layout's sizes
        floats({2, 3, 0, 0, 0, 0, 0, 0, 1, 0}), // 2 columns
        floats({16, 16}),                       // 16 x 16
        floats({nan, nan, 1, 1, 1, 1}),         // NaN sizes
        floats({inf, 3, 1, 1, 1, 1}),           // infinite size
        floats({-3, 3, 1, 1, 1, 1}),            // negative size
        floats({1e30f, 3, 1, 1, 1, 1}),         // huge size
        floats({3, 3, 1, 2, 3}),                // truncated float block
        int16s({3, 3, 1, 2, 3, 4}),             // truncated 16-bit block
        int16s({2, 3, 0, 0, 0, 0, 0, 0, 1, 0}), // 16-bit sizes out of range
        int16s({3, -3, 0, 0, 0, 0, 0, 0, 1, 0}),
        int16s({300, 300}),
    };
    // The case index is streamed into the failure message, so a failing entry of the list can be
    // identified.
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(parseFilterBlock(bad[i])) << "case " << i;
}

TEST(FilterBlock, AFileThatIsNoFilterLeavesTheDocumentUnchangedAndFails) {
    test::TempDir dir;
    CFilterDoc doc;
    ASSERT_TRUE(doc.SetKernel(sampleKernel(5, 5)));
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("good.flt"), false).ok());
    const FilterKernel before = doc.kernel();
    // Each of these is refused: an empty file, a 16-column size, a 5 x 5 block with one
    // coefficient, a 16-bit block with sizes only, and a NaN size.
    const std::vector<std::vector<std::byte>> bad = {
        {}, floats({16, 3}), floats({5, 5, 1}), int16s({3, 3}), floats({std::numeric_limits<float>::quiet_NaN(), 3})};
    for (const auto& b : bad) {
        writeBytes(dir.path("bad.flt"), b);
        Result r = doc.OnOpenDocument(dir.path("bad.flt"));
        EXPECT_FALSE(r.ok());
        // The failure carries the BadFilter message, not just a false result.
        EXPECT_EQ(r.id(), Msg::BadFilter);
        EXPECT_EQ(doc.kernel(), before);
        // A refused open also keeps the path of the last good file.
        EXPECT_EQ(doc.GetPathName(), dir.path("good.flt"));
    }
    // A missing file fails as well, and still leaves the kernel as it was.
    EXPECT_FALSE(doc.OnOpenDocument(dir.path("missing.flt")).ok());
    EXPECT_EQ(doc.kernel(), before);
}

TEST(FilterBlock, AHugeFileIsReadOnlyAsFarAsABlockReaches) {
    test::TempDir dir;
    // A valid 3 x 3 block followed by 64 MB of junk: only the first 916 bytes are read.
    std::vector<std::byte> b = buildFilterBlock(sampleKernel(3, 3));
    {
        std::ofstream f(dir.path("huge.flt"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        // 64 << 20 is 67,108,864. Seeking there and writing one byte makes the file that long,
        // with the gap after the block read back as zeros.
        f.seekp(64 << 20);
        f.put('x');
    }
    CFilterDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(dir.path("huge.flt")).ok());
    EXPECT_EQ(doc.kernel(), sampleKernel(3, 3));
    // A huge file of zeros holds no filter.
    {
        std::ofstream f(dir.path("zeros.flt"), std::ios::binary);
        f.seekp(64 << 20);
        f.put('\0');
    }
    // The leading bytes are all zero, so the sizes read as 0, which is outside 3..15 in either
    // layout.
    EXPECT_FALSE(doc.OnOpenDocument(dir.path("zeros.flt")).ok());
    EXPECT_EQ(doc.kernel(), sampleKernel(3, 3));
}

TEST(FilterBlock, ParseBlockLeavesTheDocumentOnFailure) {
    CFilterDoc doc;
    ASSERT_FALSE(doc.IsModified());
    // Unlike an open, a successful ParseBlock marks the document as modified.
    ASSERT_TRUE(doc.ParseBlock(buildFilterBlock(sampleKernel(7, 9)))); // a paste changes the document
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetColumns(), 7);
    EXPECT_EQ(doc.GetRows(), 9);
    // Sizes of 1 x 1 are refused, and the 7 x 9 kernel pasted before is kept.
    EXPECT_FALSE(doc.ParseBlock(floats({1, 1})));
    EXPECT_EQ(doc.kernel(), sampleKernel(7, 9));
}
