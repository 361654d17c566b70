/*
 * Tests a scattergram document: its file (a chart header, four doubles giving the X and Y class
 * starts and widths, a 40-byte bitmap header, then 32-bit counts stored bottom line first), its
 * refusal of cut or malformed files with the document left as it was, its statistics in class
 * units scaled by the class widths, its text output, and its building from two images. The helpers
 * flatten rows of counts into an image, build one sample document with a full header, and find
 * where its bitmap block starts, so patches can be aimed at exact file offsets.
 */
#include "charts/scatter_doc.h"

#include "base/le.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// Bits per count pixel; the file test expects this value in the bitmap header's bit-count field at
// offset 14.
constexpr int kU32 = 32;

/// A counts image of w x h from counts given top line first ([y class][x class]).
CDIB countsImage(const std::vector<std::vector<double>>& rows) {
    // Rows are given top line first and joined in that order; the width comes from the first row,
    // so rows must be non-empty and of equal length.
    std::vector<double> v;
    for (const auto& r : rows) v.insert(v.end(), r.begin(), r.end());
    return test::makeImage(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), kU32, v);
}

/// A scattergram of 3 X classes and 2 Y classes with a header worth keeping.
CScatterDoc sample() {
    CScatterDoc doc;
    // The four values are X start 10, X width 5, Y start -2, Y width 0.5, so the X classes start
    // at 10, 15, 20 and the Y classes at -2 and -1.5.
    EXPECT_TRUE(doc.SetCounts(countsImage({{1, 0, 2}, {0, 7, 3}}), {10, 5, -2, 0.5}).ok());
    ChartHeader& h = doc.chart();
    h.source = {1, 2, 30, 40};
    h.xAxisName = "Band 3";
    h.yAxisName = "Band 4";
    h.seriesNames = "Band 3|Band 4";
    // The "To" corner is the last pixel inside the source, one less than its right and bottom
    // edges.
    h.description = "Band 3 against Band 4 : From (1, 2) To (29, 39)";
    return doc;
}

// Documents are compared through their written bytes, so one equality checks every stored field at
// once.
std::vector<std::byte> bytesOf(const CScatterDoc& d) { return d.WriteFile(); }

/// Where the count block starts in a sample's file: after the header and the four doubles.
std::size_t countBlockOffset(const CScatterDoc& d) {
    // Rewriting the header alone measures its length; this matches the file only while chart()
    // serialises to as many bytes as the header WriteFile emits, since the strings set the length.
    le::Writer w;
    ChartHeader h = d.chart();
    writeChartHeader(w, h);
    // 32 is the four class doubles of 8 bytes each.
    return w.take().size() + 32;
}

} // namespace

TEST(ScatterDocFile, WritesTheHeaderTheClassesAndTheCountsBottomUp) {
    const CScatterDoc doc = sample();
    const std::vector<std::byte> bytes = bytesOf(doc);
    le::Reader r(bytes);
    ChartHeader h;
    ASSERT_TRUE(readChartHeader(r, h).ok());
    // -2 is the current format mark; -1 and values of 0 or more are the older forms refused by the
    // patch test.
    EXPECT_EQ(h.formatMark, -2);
    EXPECT_EQ(h.items, 3) << "items: the X classes";
    EXPECT_EQ(h.series, 2) << "series: the Y classes";
    EXPECT_EQ(h.source, (Rect{1, 2, 30, 40}));
    EXPECT_EQ(r.get<double>(), 10);
    EXPECT_EQ(r.get<double>(), 5);
    EXPECT_EQ(r.get<double>(), -2);
    EXPECT_EQ(r.get<double>(), 0.5);
    // What is left is the 40-byte bitmap header plus 3 x 2 counts of 4 bytes, 64 bytes.
    ASSERT_EQ(r.remaining(), 40u + 3 * 2 * 4);
    const auto block = r.bytes(40 + 24);
    EXPECT_EQ(le::load<std::uint32_t>(block.data()), 40u);
    EXPECT_EQ(le::load<std::int32_t>(block.data() + 4), 3);
    // A positive height of 2 marks the rows as stored bottom-up.
    EXPECT_EQ(le::load<std::int32_t>(block.data() + 8), 2);
    EXPECT_EQ(le::load<std::uint16_t>(block.data() + 14), 32);
    // Rows bottom-up: the file's first row is the last image line (Y class 1).
    std::vector<std::uint32_t> counts;
    // Counts begin right after the 40-byte header: the image's lines {1, 0, 2} and {0, 7, 3} are
    // written in reverse order, giving 0 7 3 1 0 2.
    for (int i = 0; i < 6; ++i) counts.push_back(le::load<std::uint32_t>(block.data() + 40 + 4 * i));
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{0, 7, 3, 1, 0, 2}));
}

TEST(ScatterDocFile, ReadsBackByteForByte) {
    CScatterDoc doc = sample();
    // The second pass sets a legend of its own and hides it, checking that these header fields
    // survive as well as the defaults.
    for (bool ownLegend : {false, true}) {
        if (ownLegend) {
            doc.chart().legend = "own text";
            doc.chart().showLegend = false;
        }
        const std::vector<std::byte> bytes = bytesOf(doc);
        CScatterDoc back;
        ASSERT_TRUE(back.ReadFile(bytes).ok());
        // Writing the read document again must reproduce the input exactly, with nothing lost or
        // normalised.
        EXPECT_EQ(bytesOf(back), bytes);
        EXPECT_EQ(back.Classes(), doc.Classes());
        EXPECT_EQ(back.Columns(), 3);
        EXPECT_EQ(back.Rows(), 2);
        // Count takes the X class, then the Y class, which is the image line as given top first:
        // (1, 1) is the 7 of the second line.
        EXPECT_EQ(back.Count(1, 1), 7u);
        EXPECT_EQ(back.Count(2, 0), 2u);
        EXPECT_EQ(back.MaxCount(), 7u);
        EXPECT_EQ(back.chart().xAxisName, "Band 3");
        EXPECT_EQ(back.chart().legend, doc.chart().legend);
        // The display is scaled by the largest count, 7, so it maps to 255 and an empty cell to 0.
        EXPECT_EQ(back.DisplayByte(1, 1), 255) << "the largest count is the top of the display";
        EXPECT_EQ(back.DisplayByte(0, 1), 0);
        // Statistics are not stored in the file; they are worked out again from the counts read
        // back.
        EXPECT_DOUBLE_EQ(back.Statistics().covariance, doc.Statistics().covariance);
    }
}

TEST(ScatterDocFile, SavesAndOpensThroughAFile) {
    test::TempDir dir;
    CScatterDoc doc = sample();
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("a.sct")).ok());
    // A successful save clears the modified flag.
    EXPECT_FALSE(doc.IsModified());
    CScatterDoc back;
    ASSERT_TRUE(back.OnOpenDocument(dir.path("a.sct")).ok());
    EXPECT_EQ(bytesOf(back), bytesOf(doc));
}

TEST(ScatterDocFile, TruncationAtEveryOffsetIsRefusedAndChangesNothing) {
    const std::vector<std::byte> bytes = bytesOf(sample());
    CScatterDoc doc;
    // A one-cell document with a count of 4 differs from the sample, so any partial load would
    // change its bytes.
    ASSERT_TRUE(doc.SetCounts(countsImage({{4}}), {0, 1, 0, 1}).ok());
    const std::vector<std::byte> before = bytesOf(doc);
    // Every length from empty up to one byte short of the full file is tried, covering cuts in the
    // header, the doubles, the bitmap header and the counts.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const Result r = doc.ReadFile(std::span(bytes.data(), n));
        ASSERT_FALSE(r.ok()) << "cut at " << n;
        EXPECT_EQ(r.id(), Msg::BadFormat) << "cut at " << n;
        ASSERT_EQ(bytesOf(doc), before) << "cut at " << n;
    }
}

TEST(ScatterDocFile, HugeSizesInTheHeaderAreRefusedBeforeAllocating) {
    // 65535 x 65535 classes would be 16 GiB of counts; the file holds 24 bytes of them.
    std::vector<std::byte> bytes = bytesOf(sample());
    le::Writer w;
    ChartHeader h = sample().chart();
    // 65535 x 65535 classes would need about 4.3 billion counts; only the two sizes change and
    // both are fixed-width, so the header keeps its length.
    h.items = 65535;
    h.series = 65535;
    writeChartHeader(w, h);
    std::vector<std::byte> big = w.take();
    // This is where the four doubles start, so the original doubles, bitmap header and 24 count
    // bytes follow the enlarged header.
    const std::size_t rest = countBlockOffset(sample()) - 32;
    big.insert(big.end(), bytes.begin() + static_cast<std::ptrdiff_t>(rest), bytes.end());
    CScatterDoc doc;
    const Result r = doc.ReadFile(big);
    EXPECT_EQ(r.id(), Msg::BadFormat);
    // The sizes disagree with the bytes present, and the document must stay empty rather than take
    // any part of the file.
    EXPECT_TRUE(doc.IsEmpty());
}

TEST(ScatterDocFile, MalformedContentIsRefused) {
    const CScatterDoc good = sample();
    const std::vector<std::byte> bytes = bytesOf(good);
    // classes is the offset of the four doubles and block that of the bitmap header, both worked
    // out from the sample.
    const std::size_t classes = countBlockOffset(good) - 32, block = countBlockOffset(good);
    struct Patch {
        const char* what;
        std::size_t at;
        std::vector<std::byte> with;
    };
    // The lambdas copy the value's bytes as held in memory, which is the file's little-endian
    // order on a little-endian host.
    auto i32 = [](std::int32_t v) {
        std::vector<std::byte> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto f64 = [](double v) {
        std::vector<std::byte> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    // Offset 0 is the two-byte mark (FF FF is -1, FD FF is -3), 2 is the X class count; the bitmap
    // header holds its size at +0, width +4, height +8, bit count +14 and compression +16; the
    // doubles hold X start at +0, X width at +8 and Y width at +24.
    const Patch patches[] = {
        {"an older chart format (mark -1)", 0, {std::byte{0xFF}, std::byte{0xFF}}},
        {"the oldest chart format (mark >= 0)", 0, {std::byte{3}, std::byte{0}}},
        {"an unknown format mark", 0, {std::byte{0xFD}, std::byte{0xFF}}},
        {"no X classes", 2, {std::byte{0}, std::byte{0}}},
        {"a bitmap header of another size", block, i32(12)},
        {"a bitmap of another width", block + 4, i32(4)},
        {"a bitmap of another height", block + 8, i32(-2)},
        {"a bitmap of 16 bits", block + 14, {std::byte{16}, std::byte{0}}},
        {"a compressed bitmap", block + 16, i32(1)},
        {"an X class width of 0", classes + 8, f64(0)},
        {"a negative Y class width", classes + 24, f64(-1)},
        {"a class start that is not a number", classes, f64(std::nan(""))},
    };
    for (const Patch& p : patches) {
        std::vector<std::byte> bad = bytes;
        // Each patch goes into a fresh copy of the good file, so exactly one field is wrong per
        // case.
        std::copy(p.with.begin(), p.with.end(), bad.begin() + static_cast<std::ptrdiff_t>(p.at));
        CScatterDoc doc;
        const Result r = doc.ReadFile(bad);
        EXPECT_FALSE(r.ok()) << p.what;
        EXPECT_EQ(r.id(), Msg::BadFormat) << p.what;
        EXPECT_TRUE(doc.IsEmpty()) << p.what;
    }
}

TEST(ScatterDocStatistics, FollowTheClassesAndTheirWidths) {
    // Counts at (x, y): (0, 0) 1, (1, 1) 2, (2, 1) 1: N = 4, mean x = 4/4, mean y = 3/4.
    CScatterDoc doc;
    // Class starts are 0 for both axes, with X width 2 and Y width 3.
    ASSERT_TRUE(doc.SetCounts(countsImage({{1, 0, 0}, {0, 2, 1}}), {0, 2, 0, 3}).ok());
    const ScatterStatistics& s = doc.Statistics();
    EXPECT_DOUBLE_EQ(s.total, 4);
    EXPECT_DOUBLE_EQ(s.meanX, 1);
    EXPECT_DOUBLE_EQ(s.meanY, 0.75);
    // Sum of (x - 1)(y - 0.75)c = 0.75 + 0 + 0.25 = 1; / 3 in classes, times the widths 2 x 3.
    EXPECT_DOUBLE_EQ(s.covariance, 1.0 / 3 * 6);
    // Variances in class units: X gets (1 + 0 + 1) / 3; Y gets 0.5625 for the count at y 0 and
    // 0.0625 for each of the three at y 1; the widths cancel in the correlation, so it is taken
    // here from class units.
    const double vx = 2.0 / 3, vy = (0.5625 + 2 * 0.0625 + 0.0625) / 3;
    EXPECT_NEAR(s.correlation, (1.0 / 3) / std::sqrt(vx * vy), 1e-15);
    EXPECT_EQ(CScatterDoc::LegendHeader(), "Covariance\tCorrelation");
    char expected[64];
    // Each value is printed with four decimals, a leading space and a trailing tab.
    std::snprintf(expected, sizeof expected, " %.4f\t %.4f\t", s.covariance, s.correlation);
    EXPECT_EQ(doc.LegendValues(), expected);
}

TEST(ScatterDocStatistics, AllCountsInOneCellLeaveTheCorrelationUnset) {
    CScatterDoc doc;
    // With one cell both variances are 0, so the correlation is left as NaN and printed as
    // "undefined".
    ASSERT_TRUE(doc.SetCounts(countsImage({{0, 0}, {0, 9}}), {0, 1, 0, 1}).ok());
    EXPECT_EQ(doc.Statistics().covariance, 0);
    EXPECT_TRUE(std::isnan(doc.Statistics().correlation));
    EXPECT_EQ(doc.LegendValues(), " 0.0000\tundefined\t");
}

TEST(ScatterDocStatistics, ASingleCountIsDividedByOne) {
    CScatterDoc doc;
    // With N = 1 the divisor N - 1 would be 0; the covariance must still come out as 0.
    ASSERT_TRUE(doc.SetCounts(countsImage({{1}}), {0, 1, 0, 1}).ok());
    EXPECT_EQ(doc.Statistics().total, 1);
    EXPECT_EQ(doc.Statistics().covariance, 0);
}

TEST(ScatterDoc, RefusesCountsItCannotHold) {
    CScatterDoc doc;
    // A 16-bit counts image and an X class width of 0 are both refused, and neither attempt leaves
    // anything in the document.
    EXPECT_FALSE(doc.SetCounts(test::makeImage(2, 1, 16, {1, 2}), {0, 1, 0, 1}).ok());
    EXPECT_FALSE(doc.SetCounts(countsImage({{1}}), {0, 0, 0, 1}).ok());
    EXPECT_TRUE(doc.IsEmpty());
}

TEST(ScatterDoc, CountsTextListsTheClassStartsAndTheCountsFromTheHighestY) {
    const CScatterDoc doc = sample();
    // The first line lists X class starts after a tab; the following lines start with a Y class
    // start and run from the highest Y, -1.5, down to -2.
    EXPECT_EQ(doc.CountsText(), "\t10\t15\t20\n-1.5\t0\t7\t3\n-2\t1\t0\t2\n");
    EXPECT_EQ(doc.XValue(2), 20);
    EXPECT_EQ(doc.YValue(1), -1.5);
}

TEST(ScatterDoc, MakeFromImagesNamesTheAxesAndTheArea) {
    const CDIB x = test::makeImage(3, 2, 8, {1, 2, 3, 4, 5, 6});
    const CDIB y = test::makeImage(3, 2, 8, {6, 5, 4, 3, 2, 1});
    CScatterDoc doc;
    ScatterSource src{&x, &y, {1, 0, 3, 2}, "red", "nir"};
    // The area takes columns 1 and 2 of both 3 x 2 images, four pixels in all.
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.chart().xAxisName, "red");
    EXPECT_EQ(doc.chart().yAxisName, "nir");
    EXPECT_EQ(doc.chart().description, "red against nir : From (1, 0) To (2, 1)");
    EXPECT_EQ(doc.chart().source, (Rect{1, 0, 3, 2}));
    EXPECT_EQ(doc.Statistics().total, 4);
    // Pixel (1, 0) pairs x value 2 with y value 5, and no other pixel in the area has that pair.
    EXPECT_EQ(doc.Count(2, 5), 1u);
}

TEST(ScatterDoc, KeepsItsOriginForBrushingUntilAFileReplacesIt) {
    const CDIB x = test::makeImage(3, 2, 8, {1, 2, 3, 4, 5, 6});
    const CDIB y = test::makeImage(3, 2, 8, {6, 5, 4, 3, 2, 1});
    CScatterDoc xDoc, yDoc; // stand-ins for the images' documents: only their identity is kept
    CScatterDoc doc;
    // The requested area reaches column 9, beyond the 3-pixel-wide images.
    ScatterSource src{&x, &y, {1, 0, 9, 2}, "red", "nir", &xDoc, &yDoc};
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    EXPECT_EQ(doc.Origin().xDoc, &xDoc);
    EXPECT_EQ(doc.Origin().yDoc, &yDoc);
    EXPECT_EQ(doc.Origin().area, (Rect{1, 0, 3, 2})); // cut to the images
    // Brushing works within the origin's area: pixel (0, 0) is outside it.
    const ScatterCellBox all{0, 0, doc.Columns() - 1, doc.Rows() - 1};
    const PixelMask mask = doc.BoxPixels(x, y, all);
    EXPECT_EQ(mask.count, 4);
    EXPECT_FALSE(mask.at(0, 0));
    EXPECT_TRUE(mask.at(1, 0));
    const Rect pixel{0, 0, 1, 1};
    // The result holds one value per cell, row by row, counting the given pixels that fall in each
    // cell.
    const std::vector<std::uint32_t> cells = doc.CellsOfPixels(x, y, std::span<const Rect>(&pixel, 1));
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(doc.Columns() * doc.Rows()));
    // Pixel (0, 0) holds 1 and 6: its cell is found although the area left it out.
    const int cx = static_cast<int>((1 - doc.Classes().xStart) / doc.Classes().xWidth);
    const int cy = static_cast<int>((6 - doc.Classes().yStart) / doc.Classes().yWidth);
    EXPECT_EQ(cells[static_cast<std::size_t>(cy * doc.Columns() + cx)], 1u);
    // A scattergram read from a file does not know which open images it came from.
    CScatterDoc read;
    // The document first gets an origin from the images, so the test shows that ReadFile clears it
    // rather than never having set it.
    ASSERT_TRUE(read.MakeFromImages(src).ok());
    ASSERT_TRUE(read.ReadFile(doc.WriteFile()).ok());
    EXPECT_EQ(read.Origin().xDoc, nullptr);
    EXPECT_EQ(read.Origin().yDoc, nullptr);
}
