// Flat (headerless) files: layouts with several bands in BSQ, BIL and BIP, byte swapping, the
// sub-area and sample steps with their naming, statistics, the layout's validation ranges,
// cancelling, and the flat writer.
#include "base/byte_source.h"
#include "base/le.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// Answers the flat question with a fixed layout and, optionally, the extraction question.
class FlatAnswers final : public OpenQuestions {
public:
    // Counts each call and records the path and length the reader offered, so tests can check that
    // the question came once and with the whole file's size. When refuse is set it answers false,
    // which the cancelling test expects to end the open as cancelled with no documents. Otherwise
    // it hands back the fixed layout unchanged.
    bool chooseFlatLayout(const std::string& path, std::uint64_t length, FlatLayout& l) override {
        ++flatCalls;
        askedPath = path;
        askedLength = length;
        if (refuse) return false;
        l = layout;
        return true;
    }
    // The request is copied into asked before any edit, so tests see what the reader proposed,
    // such as bands 3, first band 1 and last band 3. With no extract set, the proposal is accepted
    // as it stands.
    bool chooseExtraction(ExtractionRequest& req) override {
        asked = req;
        if (!extract) return true;
        // Turns the exclusive right and bottom edges into inclusive last coordinates: Rect{1, 1,
        // 5, 4} gives lastX 4 and lastY 3, which is the "To (4, 3)" seen in the names.
        req.firstX = extract->left;
        req.firstY = extract->top;
        req.lastX = extract->right - 1;
        req.lastY = extract->bottom - 1;
        req.stepX = stepX;
        req.stepY = stepY;
        // The bands are narrowed only when a pair is set; otherwise the offered first and last
        // band stay as they are.
        if (bands) {
            req.firstBand = bands->first;
            req.lastBand = bands->second;
        }
        return true;
    }
    // Stays null unless a test sets it, as the cancel test does with CancelAt.
    Progress* progress() override { return prog; }

    FlatLayout layout;
    bool refuse = false;
    std::optional<Rect> extract; // right and bottom exclusive
    int stepX = 1, stepY = 1;
    // The first and last band to keep, counted from 1: the pair (3, 3) keeps only the third band.
    std::optional<std::pair<int, int>> bands;
    Progress* prog = nullptr;
    // Every call to chooseFlatLayout increments this, whether or not it refuses.
    int flatCalls = 0;
    std::string askedPath;
    std::uint64_t askedLength = 0;
    ExtractionRequest asked;
};

// Builds a layout that keeps every band, 1 through bands. Interleave 0, 1 and 2 mean BSQ, BIL and
// BIP, in the same order flatBytes writes them. Swap keeps its default, and the tests set it
// themselves.
FlatLayout layoutOf(int width, int height, int code, int bands = 1, int interleave = 0, std::uint64_t header = 0) {
    FlatLayout l;
    l.header = header;
    l.width = width;
    l.height = height;
    l.formatCode = code;
    l.bands = bands;
    l.firstBand = 1;
    l.lastBand = bands;
    l.interleave = interleave;
    return l;
}

// Stores one value little-endian (or big-endian) in the given pixel format.
void putValue(std::vector<std::byte>& out, int code, double v, bool bigEndian = false) {
    // Four bytes cover the widest format. The width and kind come from the format code. 8-bit
    // values keep only their low byte. 16-bit values pass through int to uint16, so -2 is stored
    // as FE FF for both the signed and unsigned codes.
    std::byte b[4];
    const int bits = formatBits(code);
    const DataKind kind = formatKind(code);
    if (bits == 8) b[0] = static_cast<std::byte>(static_cast<int>(v) & 0xFF);
    else if (bits == 16) le::store<std::uint16_t>(b, static_cast<std::uint16_t>(static_cast<int>(v)));
    else if (kind == DataKind::Float) le::store<float>(b, static_cast<float>(v));
    else if (kind == DataKind::Signed) le::store<std::int32_t>(b, static_cast<std::int32_t>(v));
    else le::store<std::uint32_t>(b, static_cast<std::uint32_t>(v));
    // Only the n bytes actually used are reversed for big-endian. A 16-bit value 0x0102 is built
    // as 02 01 and becomes 01 02.
    const int n = bits / 8;
    if (bigEndian) std::reverse(b, b + n);
    out.insert(out.end(), b, b + n);
}

// value(band, x, y) stored with the interleave after `header` bytes of 0xAB.
template <typename F>
std::vector<std::byte> flatBytes(int width, int height, int code, int bands, int interleave, std::size_t header,
                                 F value) {
    // The header is filled with 0xAB rather than zeros, so a reader that failed to skip it would
    // show wrong values instead of plausible zeros.
    std::vector<std::byte> out(header, std::byte{0xAB});
    // In BSQ each band is a whole plane. For 4×3 pixels and 3 bands, value(1, 0, 0) is the 12th
    // sample after the header. In BIL it is the 4th sample, and in BIP the 1st.
    if (interleave == 0) {
        for (int k = 0; k < bands; ++k)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) putValue(out, code, value(k, x, y));
    } else if (interleave == 1) {
        // BIL stores, for each line, that line of band 0, then of band 1, and so on.
        for (int y = 0; y < height; ++y)
            for (int k = 0; k < bands; ++k)
                for (int x = 0; x < width; ++x) putValue(out, code, value(k, x, y));
    } else {
        // BIP stores every band of one pixel together before moving to the next pixel.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < bands; ++k) putValue(out, code, value(k, x, y));
    }
    return out;
}

// Copies the bytes so they can be padded, then opens them from memory under the given path. The
// FlatAnswers object both answers the questions and records them.
Result openFlat(const std::vector<std::byte>& bytes, FlatAnswers& q, std::vector<std::unique_ptr<CImageDoc>>& docs,
                const std::string& path = "/data/scene.bin") {
    // Files of 16 bytes or less are refused before any reader sees them; tiny test images are
    // padded at the end, which a flat layout ignores.
    std::vector<std::byte> file = bytes;
    // Pads to 17 bytes. The 8-byte 2×2 16-bit test file grows by 9 zero bytes, which the layout
    // never reads. The length passed to the question is then 17, not 8.
    if (file.size() <= 16) file.resize(17, std::byte{0});
    // The source views the local copy, which stays alive until OpenImageSource returns.
    MemorySource src({file.data(), file.size()});
    return OpenImageSource(src, path, q, docs);
}

// A progress sink that refuses the m_call-th report and every report after it.
class CancelAt final : public Progress {
public:
    explicit CancelAt(int call) : m_call(call) {}
    // With m_call 2, the first call makes calls 1 and goes on (1 < 2); the second makes calls 2
    // and answers false. CancelAt(1) refuses at once.
    bool report(long long, long long) override { return ++calls < m_call; }
    int calls = 0;

private:
    int m_call;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Bands and interleaves

TEST(FlatFile, SeveralBandsGiveOneDocumentPerBandForEveryInterleave) {
    // Indexed by the interleave number, only to label the trace.
    const char* names[] = {"BSQ", "BIL", "BIP"};
    // Exercises the codes 8, 17 and 34 across each of the three interleaves.
    for (int code : {8, 17, 34})
        for (int il = 0; il < 3; ++il) {
            SCOPED_TRACE(std::string(names[il]) + " format " + std::to_string(code));
            // The values are chosen to fit each type exactly. For code 8 they reach at most 60·2 +
            // 10·2 + 3 = 143. For code 17 they go down to -2003. For code 34 the quarters, such as
            // 0.25, are exact in float.
            auto value = [&](int k, int x, int y) {
                return code == 8 ? 60.0 * k + 10 * y + x
                                 : (code == 17 ? -1000.0 * k + 100 * y - x : 0.5 * k + y + x / 4.0);
            };
            // Three header bytes are written here and declared in the layout as well, so the
            // reader must skip them.
            const auto bytes = flatBytes(4, 3, code, 3, il, 3, value);
            FlatAnswers q;
            q.layout = layoutOf(4, 3, code, 3, il, 3);
            std::vector<std::unique_ptr<CImageDoc>> docs;
            Result r = openFlat(bytes, q, docs);
            ASSERT_TRUE(r.ok()) << r.text();
            EXPECT_EQ(q.flatCalls, 1);
            EXPECT_EQ(q.askedPath, "/data/scene.bin");
            // No padding applies here: for code 8 the file is 3 + 4·3·3 = 39 bytes, so the
            // reported length is the real one.
            EXPECT_EQ(q.askedLength, bytes.size());
            ASSERT_EQ(docs.size(), 3u);
            for (int k = 0; k < 3; ++k) {
                const CImageDoc& d = *docs[k];
                char want[64];
                // A file with several bands names each document with a two-digit band number
                // before the extension.
                std::snprintf(want, sizeof want, "/data/scene #%02d.bin", k + 1);
                EXPECT_EQ(d.GetPathName(), want);
                EXPECT_EQ(d.GetDescription(), "");
                // This is the same format number the writer test saves with.
                EXPECT_EQ(d.fileFormat(), 4);
                EXPECT_EQ(d.image().formatCode(), code);
                // Freshly opened bands are not marked as modified.
                EXPECT_FALSE(d.IsModified());
                ASSERT_EQ(d.image().width(), 4);
                ASSERT_EQ(d.image().height(), 3);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 4; ++x)
                        EXPECT_EQ(d.image().GetValue(x, y), value(k, x, y)) << "band " << k + 1 << " " << x << "," << y;
            }
        }
}

TEST(FlatFile, BandRangeNamesDocumentsByTheirBandNumber) {
    // With bands 50 apart, any mix-up between bands shows up in the values.
    auto value = [](int k, int x, int y) { return 50.0 * k + 4 * y + x; };
    const auto bytes = flatBytes(4, 2, 8, 3, 1, 0, value);
    {
        FlatAnswers q;
        q.layout = layoutOf(4, 2, 8, 3, 1);
        // The last band stays 3 from layoutOf, so bands 2 and 3 open, and docs[0] holds band index
        // 1.
        q.layout.firstBand = 2;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        ASSERT_TRUE(openFlat(bytes, q, docs).ok());
        ASSERT_EQ(docs.size(), 2u);
        EXPECT_EQ(docs[0]->GetPathName(), "/data/scene #02.bin");
        EXPECT_EQ(docs[1]->GetPathName(), "/data/scene #03.bin");
        EXPECT_EQ(docs[0]->image().GetValue(1, 1), value(1, 1, 1));
        EXPECT_EQ(docs[1]->image().GetValue(3, 0), value(2, 3, 0));
    }
    {
        // One band of several still carries its number.
        FlatAnswers q;
        q.layout = layoutOf(4, 2, 8, 3, 1);
        // Keeps just the second of three bands.
        q.layout.firstBand = q.layout.lastBand = 2;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        ASSERT_TRUE(openFlat(bytes, q, docs).ok());
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(docs[0]->GetPathName(), "/data/scene #02.bin");
        EXPECT_EQ(docs[0]->image().GetValue(2, 1), value(1, 2, 1));
    }
    {
        // A single-band file has no number.
        const auto one = flatBytes(4, 2, 8, 1, 0, 0, value);
        FlatAnswers q;
        q.layout = layoutOf(4, 2, 8);
        std::vector<std::unique_ptr<CImageDoc>> docs;
        // Opened under a different path to show the name is used exactly as given.
        ASSERT_TRUE(openFlat(one, q, docs, "/data/one.raw").ok());
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(docs[0]->GetPathName(), "/data/one.raw");
    }
}

// The extraction question offers all three bands, and the answer keeps only the third.
TEST(FlatFile, ExtractionCanNarrowTheBands) {
    auto value = [](int k, int x, int y) { return 50.0 * k + 4 * y + x; };
    const auto bytes = flatBytes(4, 2, 8, 3, 0, 0, value);
    FlatAnswers q;
    q.layout = layoutOf(4, 2, 8, 3);
    // The whole image at step 1, so the name gains only the band number and no range.
    q.extract = Rect{0, 0, 4, 2};
    q.bands = std::make_pair(3, 3);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openFlat(bytes, q, docs).ok());
    EXPECT_EQ(q.asked.bands, 3);
    EXPECT_EQ(q.asked.firstBand, 1);
    EXPECT_EQ(q.asked.lastBand, 3);
    EXPECT_EQ(q.asked.width, 4);
    EXPECT_EQ(q.asked.height, 2);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->GetPathName(), "/data/scene #03.bin");
    // Band index 2 at (0, 0) is 50·2 + 0 = 100.
    EXPECT_EQ(docs[0]->image().GetValue(0, 0), 100);
}

// ---------------------------------------------------------------------------------------------
// Byte order

TEST(FlatFile, SwapReadsBigEndianValues) {
    struct Case {
        int code;
        std::vector<double> values;
    };
    // The values include each type's extremes and asymmetric byte patterns, so a wrong byte order
    // or sign handling changes them.
    const std::vector<Case> cases = {
        {16, {0x0102, 0xFFFE, 0, 258}},         {17, {-2, 0x0102, -32768, 32767}},
        {32, {0x01020304, 4294967295.0, 0, 7}}, {33, {-2, 0x01020304, -2147483648.0, 1}},
        {34, {1.5, -2.75, 1048576.5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.code));
        std::vector<std::byte> big, little;
        for (double v : c.values) {
            // Each value is written in both byte orders, to compare a swapped read of one with a
            // plain read of the other.
            putValue(big, c.code, v, true);
            putValue(little, c.code, v, false);
        }
        FlatAnswers q;
        q.layout = layoutOf(2, 2, c.code);
        q.layout.swap = true;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        ASSERT_TRUE(openFlat(big, q, docs).ok());
        // The index i walks the 2×2 image row by row: i = 3 is (1, 1).
        for (int i = 0; i < 4; ++i) EXPECT_EQ(docs[0]->image().GetValue(i % 2, i / 2), c.values[i]) << i;
        // Without the swap the same bytes give the byte-reversed values.
        FlatAnswers plain;
        plain.layout = layoutOf(2, 2, c.code);
        std::vector<std::unique_ptr<CImageDoc>> raw;
        // This plain read of the big-endian file is checked only against the swapped read of the
        // little-endian file below.
        ASSERT_TRUE(openFlat(big, plain, raw).ok());
        // The little-endian file read with the swap gives those same reversed values.
        FlatAnswers swapped;
        swapped.layout = layoutOf(2, 2, c.code);
        swapped.layout.swap = true;
        std::vector<std::unique_ptr<CImageDoc>> back;
        ASSERT_TRUE(openFlat(little, swapped, back).ok());
        for (int i = 0; i < 4; ++i) {
            const double a = raw[0]->image().GetValue(i % 2, i / 2), b = back[0]->image().GetValue(i % 2, i / 2);
            // Reversed float bytes can form a NaN, which never equals itself, so two NaNs count as
            // a match.
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << i;
        }
    }
    // One value by hand: 01 02 read as 16-bit unsigned is 0x0201, swapped 0x0102.
    const std::vector<std::byte> two = {std::byte{1}, std::byte{2}, std::byte{1}, std::byte{2}};
    for (bool swap : {false, true}) {
        FlatAnswers q;
        q.layout = layoutOf(2, 1, 16);
        q.layout.swap = swap;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        ASSERT_TRUE(openFlat(two, q, docs).ok());
        // Worked case: bytes 01 02 read little-endian give 0x0201, and with the swap 0x0102.
        EXPECT_EQ(docs[0]->image().GetValue(0, 0), swap ? 0x0102 : 0x0201);
    }
}

// ---------------------------------------------------------------------------------------------
// Area, steps and naming

TEST(FlatFile, AreaAndStepsNameTheImageAndItsDescription) {
    // Each value encodes its own position: 100 times the row plus the column.
    auto value = [](int, int x, int y) { return 100.0 * y + x; };
    const auto bytes = flatBytes(6, 5, 16, 1, 0, 0, value);
    FlatAnswers q;
    q.layout = layoutOf(6, 5, 16);
    // Rect{1, 1, 5, 4} selects columns 1 to 4 and rows 1 to 3. Step 2 keeps columns 1 and 3 and
    // rows 1 and 3, which gives the 2×2 values 101, 103, 301 and 303.
    q.extract = Rect{1, 1, 5, 4};
    q.stepX = q.stepY = 2;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openFlat(bytes, q, docs).ok());
    ASSERT_EQ(docs.size(), 1u);
    const CImageDoc& d = *docs[0];
    // The name uses inclusive end coordinates and adds the steps. The description starts with a
    // newline and names the source path.
    EXPECT_EQ(d.GetPathName(), "/data/scene From (1, 1) To (4, 3) Samples (2, 2).bin");
    EXPECT_EQ(d.GetDescription(), "\nExtract of /data/scene.bin From (1, 1) To (4, 3) Samples (2, 2)");
    ASSERT_EQ(d.image().width(), 2);
    ASSERT_EQ(d.image().height(), 2);
    EXPECT_EQ(d.image().GetValue(0, 0), 101);
    EXPECT_EQ(d.image().GetValue(1, 0), 103);
    EXPECT_EQ(d.image().GetValue(0, 1), 301);
    EXPECT_EQ(d.image().GetValue(1, 1), 303);
    // The source size here is the size read, 2, not the file's width of 6.
    EXPECT_EQ(d.sourceSize().width, 2);
}

TEST(FlatFile, BandNumberComesBeforeTheRange) {
    auto value = [](int k, int x, int y) { return 10.0 * k + 3 * y + x; };
    // BIP with two bands, so the band naming and the area naming meet in one name.
    const auto bytes = flatBytes(3, 3, 8, 2, 2, 0, value);
    FlatAnswers q;
    q.layout = layoutOf(3, 3, 8, 2, 2);
    // Columns 1 and 2, every row.
    q.extract = Rect{1, 0, 3, 3};
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openFlat(bytes, q, docs).ok());
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]->GetPathName(), "/data/scene #01 From (1, 0) To (2, 2).bin");
    EXPECT_EQ(docs[1]->GetPathName(), "/data/scene #02 From (1, 0) To (2, 2).bin");
    EXPECT_EQ(docs[1]->GetDescription(), "\nExtract of /data/scene.bin From (1, 0) To (2, 2)");
    // Pixel (0, 2) of the second document is source column 1, row 2 of band 1: 10 + 6 + 1 = 17.
    EXPECT_EQ(docs[1]->image().GetValue(0, 2), value(1, 1, 2));
}

// ---------------------------------------------------------------------------------------------
// Statistics and display

TEST(FlatFile, StatisticsAndTheDisplayOfWideData) {
    // -5 appears twice, yet secondLow is 3, the next distinct value. The same holds for 99 below
    // 100.
    const std::vector<double> v = {-5, 7, -5, 3, 100, 99};
    std::vector<std::byte> bytes;
    for (double x : v) putValue(bytes, 17, x);
    // Six signed 16-bit values take 12 bytes; the layout reads only those.
    bytes.resize(20, std::byte{0}); // trailing bytes after the image are ignored
    FlatAnswers q;
    q.layout = layoutOf(3, 2, 17);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openFlat(bytes, q, docs).ok());
    const CDIB& d = docs[0]->image();
    EXPECT_EQ(d.stats().min, -5);
    EXPECT_EQ(d.stats().secondLow, 3);
    EXPECT_EQ(d.stats().max, 100);
    EXPECT_EQ(d.stats().secondHigh, 99);
    // With no other setting, the display range spans from the minimum to the maximum.
    EXPECT_EQ(d.displayLower(), -5);
    EXPECT_EQ(d.displayUpper(), 100);
    // (v + 5) x 255 / 105, rounded.
    const int want[6] = {0, 29, 0, 19, 255, 253};
    // The display is 8-bit, with rows of three bytes. Worked case: 7 gives 12·255/105 ≈ 29.14, so
    // 29, and 99 gives 104·255/105 ≈ 252.57, so 253.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::to_integer<int>(d.display().row(i / 3)[i % 3]), want[i]) << i;
}

TEST(FlatFile, StatisticsCountOnlyThePixelsRead) {
    // Odd columns hold extremes that sampling every second column skips.
    auto value = [](int, int x, int y) { return x % 2 ? (y ? 60000.0 : 1.0) : 1000.0 + 10 * y + x; };
    // Step 2 from column 0 reads columns 0, 2 and 4. Those hold 1000, 1002 and 1004 on row 0 and
    // 1010, 1012 and 1014 on row 1, so 1 and 60000 are never read.
    const auto bytes = flatBytes(5, 2, 16, 1, 0, 0, value);
    FlatAnswers q;
    q.layout = layoutOf(5, 2, 16);
    q.extract = Rect{0, 0, 5, 2};
    q.stepX = 2;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openFlat(bytes, q, docs).ok());
    const ValueStats& s = docs[0]->image().stats();
    EXPECT_EQ(s.min, 1000);
    EXPECT_EQ(s.secondLow, 1002);
    EXPECT_EQ(s.max, 1014);
    EXPECT_EQ(s.secondHigh, 1012);
}

TEST(FlatFile, EachBandHasItsOwnStatistics) {
    // Band 0 spans 1 to 3 and band 1 spans 4998 to 5000, so shared statistics would mix the two
    // ranges.
    auto value = [](int k, int x, int y) { return k == 0 ? 1.0 + x + y : 5000.0 - x - y; };
    const auto bytes = flatBytes(2, 2, 16, 2, 0, 0, value);
    FlatAnswers q;
    q.layout = layoutOf(2, 2, 16, 2);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openFlat(bytes, q, docs).ok());
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]->image().stats().min, 1);
    EXPECT_EQ(docs[0]->image().stats().max, 3);
    EXPECT_EQ(docs[1]->image().stats().min, 4998);
    EXPECT_EQ(docs[1]->image().stats().max, 5000);
}

// ---------------------------------------------------------------------------------------------
// The layout's ranges

namespace {
// Empty on success, otherwise the reason text, so the tests can compare messages directly.
std::string failure(const FlatLayout& l, std::uint64_t length) {
    Result r = l.validate(length);
    return r.ok() ? "" : r.detail();
}
} // namespace

TEST(FlatLayout, ValidationRangesAtAndPastEachLimit) {
    // 100 bytes, 4 of header, two 16-bit bands: at most 24 pixels per line, then 1 line.
    FlatLayout l = layoutOf(24, 1, 16, 2, 0, 4);
    EXPECT_EQ(failure(l, 100), "");

    // The header may be at most the file's length. At exactly 100 it passes that range but leaves
    // no bytes for pixels.
    FlatLayout h = l;
    h.header = 101;
    EXPECT_EQ(failure(h, 100), "Header length (in bytes): Please enter an integer between 0 and 100.");
    h.header = 100;
    EXPECT_NE(failure(h, 100), ""); // no room left for pixels

    // The width limit follows from the bytes left: 96 bytes divided by 2 bands of 2 bytes is 24.
    FlatLayout w = l;
    w.width = 25;
    EXPECT_EQ(failure(w, 100), "Pixels per Line: Please enter an integer between 1 and 24.");
    w.width = 0;
    EXPECT_EQ(failure(w, 100), "Pixels per Line: Please enter an integer between 1 and 24.");

    // The limit on lines depends on the width: 96/(24·4) = 1, and after setting the width to 12,
    // 96/(12·4) = 2.
    FlatLayout n = l;
    n.height = 2;
    EXPECT_EQ(failure(n, 100), "Number of Lines: Please enter an integer between 1 and 1.");
    n.width = 12;
    EXPECT_EQ(failure(n, 100), ""); // 2 lines of 12 fit
    n.height = 0;
    EXPECT_EQ(failure(n, 100), "Number of Lines: Please enter an integer between 1 and 2.");

    // The band count is bounded at 1 to 128 whatever the length. 128 one-byte bands of one pixel
    // fill exactly 128 bytes.
    FlatLayout b = l;
    b.bands = 0;
    EXPECT_EQ(failure(b, 100), "Number of Bands: Please enter an integer between 1 and 128.");
    b.bands = 129;
    EXPECT_EQ(failure(b, 100000), "Number of Bands: Please enter an integer between 1 and 128.");
    b = layoutOf(1, 1, 8, 128);
    EXPECT_EQ(failure(b, 128), "");

    // The first band ranges over 1 to bands, and the last band over first band to bands.
    FlatLayout f = l;
    f.firstBand = 0;
    EXPECT_EQ(failure(f, 100), "First Band: Please enter an integer between 1 and 2.");
    f.firstBand = 3;
    EXPECT_EQ(failure(f, 100), "First Band: Please enter an integer between 1 and 2.");
    f.firstBand = 2;
    f.lastBand = 1;
    EXPECT_EQ(failure(f, 100), "Last Band: Please enter an integer between 2 and 2.");
    f.lastBand = 3;
    EXPECT_EQ(failure(f, 100), "Last Band: Please enter an integer between 2 and 2.");
    f.lastBand = 2;
    EXPECT_EQ(failure(f, 100), "");

    // Only interleaves 0, 1 and 2 are accepted.
    for (int il : {-1, 3}) {
        FlatLayout i = l;
        i.interleave = il;
        EXPECT_NE(failure(i, 100), "") << il;
    }
    // Codes that are not pixel formats fail, even for a 1×1 image that would fit.
    for (int code : {0, 7, 9, 24, 35, 48, 64}) {
        FlatLayout c = layoutOf(1, 1, code);
        EXPECT_NE(failure(c, 100), "") << code;
    }
    for (int code : {8, 16, 17, 32, 33, 34}) {
        FlatLayout c = layoutOf(1, 1, code);
        EXPECT_EQ(failure(c, 100), "") << code;
    }
    // Sizes whose product overflows 32 bits are checked against the file, not multiplied blindly.
    FlatLayout big = layoutOf(65536, 65536, 34, 1);
    EXPECT_NE(failure(big, 1000), "");
    // Here the product 2147483647²·4·128 overflows even 64 bits, yet it must still fail with the
    // largest possible length.
    big = layoutOf(2147483647, 2147483647, 34, 128);
    EXPECT_NE(failure(big, ~0ull), "");
}

TEST(FlatFile, LayoutOutsideTheRangesFailsWithTheReason) {
    // 40 bytes cannot hold 10×10 one-byte pixels; with width 10 at most 4 lines fit, so the lines
    // are reported.
    std::vector<std::byte> bytes(40, std::byte{1});
    FlatAnswers q;
    q.layout = layoutOf(10, 10, 8);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openFlat(bytes, q, docs);
    EXPECT_EQ(r.id(), Msg::BadArgument);
    EXPECT_NE(r.text().find("Number of Lines"), std::string::npos) << r.text();
    EXPECT_TRUE(docs.empty());
}

// ---------------------------------------------------------------------------------------------
// Cancelling

TEST(FlatFile, CancellingTheLayoutQuestionOpensNothing) {
    std::vector<std::byte> bytes(40, std::byte{1});
    FlatAnswers q;
    q.refuse = true;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openFlat(bytes, q, docs);
    // Refusing the layout question is reported as a cancel, not as an error.
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(q.flatCalls, 1);
    EXPECT_TRUE(docs.empty());
}

TEST(FlatFile, ProgressCancelLeavesNoImage) {
    auto value = [](int k, int x, int y) { return k + x + y; };
    // Three 4×4 16-bit bands make 96 bytes, enough for both layouts below.
    const auto bytes = flatBytes(4, 4, 16, 3, 0, 0, value);
    {
        CancelAt cancel(1);
        FlatAnswers q;
        q.layout = layoutOf(4, 4, 16, 1);
        q.prog = &cancel;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        EXPECT_TRUE(openFlat(bytes, q, docs).cancelled());
        EXPECT_TRUE(docs.empty());
    }
    {
        // Cancelled while reading the second band: the first band is dropped too.
        CancelAt cancel(2);
        FlatAnswers q;
        q.layout = layoutOf(4, 4, 16, 3);
        q.prog = &cancel;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        EXPECT_TRUE(openFlat(bytes, q, docs).cancelled());
        // The reader stops at the refusing report and makes no further report.
        EXPECT_EQ(cancel.calls, 2);
        EXPECT_TRUE(docs.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(FlatFile, WriterWritesTheRowsOnly) {
    test::TempDir dir;
    CImageDoc doc;
    // The signed 16-bit values cover both ends of the range as well as zero.
    CDIB img = test::makeImage(3, 2, 17, {-1, 2, 300, -32768, 32767, 0});
    doc.image().MoveFrom(img);
    doc.SetDescription("not written");
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("out.bin"), 4).ok());
    const auto bytes = test::readFile(dir.path("out.bin"));
    // The file is the six values as little-endian 16-bit, with no header or description: -1 is FF
    // FF, 300 is 2C 01 and -32768 is 00 80.
    const std::vector<unsigned char> want = {0xFF, 0xFF, 2, 0, 0x2C, 1, 0, 0x80, 0xFF, 0x7F, 0, 0};
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(doc.fileFormat(), 4);
    // After a save the document takes on the written path and format.
    EXPECT_EQ(doc.GetPathName(), dir.path("out.bin"));
}
