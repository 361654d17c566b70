// The image file layer: opening by a file's first bytes, the shared raw reader (area,
// sample steps, interleave, bands, byte swap, transposition, statistics, progress), the
// extraction question and the naming of opened images.
#include "image/image_file.h"
#include "image/scientific_file.h"

#include "base/byte_source.h"
#include "base/le.h"
#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// Each int is cast to one byte, so the values passed here must lie in 0..255 to mean what they
// say.
std::vector<std::byte> toBytes(const std::vector<int>& v) {
    std::vector<std::byte> out;
    for (int b : v) out.push_back(static_cast<std::byte>(b));
    return out;
}

// The format a file's first bytes choose, named for messages.
std::string sniffedKeyword(const std::vector<std::byte>& file) {
    // Only the first kSniffBytes bytes, or fewer for a short file, go to the sniffer, along with
    // the full size. A null answer is shown as "(too short)" in failure messages.
    const FormatInfo* f = sniffImageFormat({file.data(), std::min(kSniffBytes, file.size())}, file.size());
    return f ? std::string(f->keyword) : "(too short)";
}

// Records which questions were asked; answers nothing (flat layout refused).
class Recorder : public OpenQuestions {
public:
    // Counts the call and keeps a copy of the request, then accepts it exactly as it was offered.
    bool chooseExtraction(ExtractionRequest& req) override {
        ++extractionAsked;
        last = req;
        return true;
    }
    // Refusing the flat layout ends the open. UnknownContentGoesToTheFlatReaderWhateverTheName
    // shows that this refusal comes back as a cancelled Result.
    bool chooseFlatLayout(const std::string&, std::uint64_t, FlatLayout&) override {
        ++flatAsked;
        return false;
    }
    // These counters let each test see which path the opener took, without giving any real answer.
    int extractionAsked = 0;
    int flatAsked = 0;
    ExtractionRequest last;
};

using test::fileOf;
using test::fileText;
using test::VectorSink;

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening by the first bytes (the choice itself is tested with the format table)

TEST(ImageFileReaders, RecognisedFormatsNeverFallThroughToTheFlatReader) {
    // Broken files of every recognised kind: each fails in its own reader, never in the flat one.
    const std::vector<std::vector<std::byte>> files = {
        fileText("BM"),
        fileText("GIF87a"),
        fileOf({0x0A, 0x05}),
        fileOf({'I', 'I', 42, 0}),
        fileOf({'M', 'M', 0, 42}),
        fileOf({0x0E, 0x03, 0x13, 0x01}),
        fileOf({'C', 'D', 'F', 1}),
        fileText("PRODUCT=\"PRD"),
    };
    // Each file gets a fresh source and a fresh Recorder, so question counts from one case cannot
    // leak into the next.
    for (const auto& f : files) {
        MemorySource src({f.data(), f.size()});
        Recorder q;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        // The ".bin" name gives no hint of the format, so only the leading bytes can choose the
        // reader.
        Result r = OpenImageSource(src, "/data/picture.bin", q, docs);
        EXPECT_FALSE(r.ok()) << sniffedKeyword(f);
        // A failure that is not a cancel means a format's own reader rejected the file. A refusal
        // by the flat reader would appear as cancelled instead.
        EXPECT_FALSE(r.cancelled()) << sniffedKeyword(f) << ": " << r.text();
        // flatAsked staying at 0 shows directly that the flat reader was never reached.
        EXPECT_EQ(q.flatAsked, 0);
        EXPECT_TRUE(docs.empty());
    }
}

TEST(ImageFileReaders, UnknownContentGoesToTheFlatReaderWhateverTheName) {
    // A ".bmp" that does not start with "BM" is offered to the flat reader.
    auto f = fileText("not a bitmap at all");
    MemorySource src({f.data(), f.size()});
    Recorder q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // Recorder refuses the flat layout, so the open ends cancelled. Exactly one flat question
    // shows that the ".bmp" extension played no part.
    Result r = OpenImageSource(src, "/data/picture.bmp", q, docs);
    EXPECT_TRUE(r.cancelled()) << r.text();
    EXPECT_EQ(q.flatAsked, 1);
    EXPECT_TRUE(docs.empty());
}

TEST(ImageFileReaders, ShortFilesAreRefusedBeforeAnyQuestion) {
    // Sizes 0, 5 and 16 are all expected to be refused with BadFormat before either question is
    // put.
    for (std::size_t size : {0u, 5u, 16u}) {
        std::vector<std::byte> f(size, std::byte{7});
        MemorySource src({f.data(), f.size()});
        Recorder q;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        Result r = OpenImageSource(src, "/data/tiny.bin", q, docs);
        EXPECT_EQ(r.id(), Msg::BadFormat) << size;
        EXPECT_EQ(q.flatAsked, 0);
        EXPECT_EQ(q.extractionAsked, 0);
    }
}

TEST(ImageFileReaders, MissingFileFailsToOpen) {
    test::TempDir dir;
    Recorder q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // A path that does not exist and a directory both give FailedToOpen, and neither adds a
    // document.
    EXPECT_EQ(OpenImageFile(dir.path("absent.dat"), q, docs).id(), Msg::FailedToOpen);
    // A folder is not a file.
    EXPECT_EQ(OpenImageFile(dir.dir().string(), q, docs).id(), Msg::FailedToOpen);
    EXPECT_TRUE(docs.empty());
}

// ---------------------------------------------------------------------------------------------
// The shared raw reader, against a slow reading of the same bytes written here

namespace {

// Exposes the protected raw reader. Read always fails, while read passes a layout and band
// straight to readRaw. The tests can then drive the shared code without any format header.
class RawProbe final : public CImageFile {
public:
    RawProbe() : CImageFile(FileFormat::Flat) {}
    Result Read(PackedBitmap&) override { return Result::fail(Msg::BadFormat); }
    Result read(const RawLayout& l, int band, PackedBitmap& display) { return readRaw(l, band, display); }
};

// One sample format: the bits per stored value and how those bits are read.
struct Fmt {
    int bits;
    DataKind kind;
};

// The value of image pixel (x, y) of `band` as its stored bytes (already swapped back),
// read the obvious way: stored row and column first, then the interleave.
std::vector<std::byte> storedValue(const std::vector<std::byte>& file, const RawLayout& l, int band, int x, int y) {
    // B is bytes per value. W and H are the stored dimensions, which are swapped relative to the
    // image when the layout is transposed.
    const std::size_t B = static_cast<std::size_t>(l.bits / 8);
    const std::size_t W = static_cast<std::size_t>(l.width), H = static_cast<std::size_t>(l.height);
    const std::size_t N = static_cast<std::size_t>(l.bands), k = static_cast<std::size_t>(band);
    // Transposed storage holds image column x as stored row x, so the stored row and column come
    // from x and y swapped.
    const std::size_t row = static_cast<std::size_t>(l.transposed ? x : y);
    const std::size_t col = static_cast<std::size_t>(l.transposed ? y : x);
    std::size_t index = 0;
    // Interleave 0 stores each band as a whole plane, 1 stores the bands of each row one after
    // another, and any other value keeps the bands of each pixel together. Example with W 3, N 2,
    // k 1, row 0, col 2: interleave 0 with H 4 gives (4+0)*3+2 = 14, interleave 1 gives (0+1)*3+2
    // = 5, interleave 2 gives (0*3+2)*2+1 = 5.
    switch (l.interleave) {
    case 0: index = (k * H + row) * W + col; break;
    case 1: index = (row * N + k) * W + col; break;
    default: index = (row * W + col) * N + k; break;
    }
    const std::size_t at = static_cast<std::size_t>(l.dataOffset) + index * B;
    std::vector<std::byte> v(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(at + B));
    // Bytes are compared in little-endian order, so a swapped value is reversed back before the
    // byte-for-byte check.
    if (l.swap) std::reverse(v.begin(), v.end());
    return v;
}

// Reads a little-endian value as a double, using the layout's width and signedness. 24-bit colour
// is never passed here, so the default branch sees only 32-bit values.
double asNumber(const std::vector<std::byte>& v, int bits, DataKind kind) {
    switch (bits) {
    case 8:
        return kind == DataKind::Signed ? double(le::load<std::int8_t>(v.data()))
                                        : double(le::load<std::uint8_t>(v.data()));
    case 16:
        return kind == DataKind::Signed ? double(le::load<std::int16_t>(v.data()))
                                        : double(le::load<std::uint16_t>(v.data()));
    default:
        if (kind == DataKind::Float) return double(le::load<float>(v.data()));
        return kind == DataKind::Signed ? double(le::load<std::int32_t>(v.data()))
                                        : double(le::load<std::uint32_t>(v.data()));
    }
}

// Statistics of a list of values by sorting: minimum, maximum and the next distinct values.
ValueStats sortedStats(std::vector<double> v) {
    // NaNs are dropped first, because they sort unpredictably and do not count in the statistics.
    // Duplicates are then removed, so secondLow and secondHigh are distinct from min and max.
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return std::isnan(d); }), v.end());
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    ValueStats s;
    // When no values remain, every statistic is 0, which is what
    // AllNaNFloatDataGivesZeroStatistics expects from the reader.
    if (v.empty()) {
        s.min = s.max = s.secondLow = s.secondHigh = 0;
        return s;
    }
    s.min = v.front();
    s.max = v.back();
    // A single distinct value leaves no second value. For {4, 4}, min and max are 4, secondLow is
    // kFltMax and secondHigh is -kFltMax.
    s.secondLow = v.size() > 1 ? v[1] : kFltMax;
    s.secondHigh = v.size() > 1 ? v[v.size() - 2] : -kFltMax;
    return s;
}

} // namespace

TEST(RawReader, MatchesASlowReadingForRandomLayouts) {
    // Every supported pairing of bits and kind. iter % 8 cycles through them, so each appears 75
    // times in 600 iterations.
    const Fmt fmts[] = {{8, DataKind::Unsigned}, {8, DataKind::Signed},    {16, DataKind::Unsigned},
                        {16, DataKind::Signed},  {32, DataKind::Unsigned}, {32, DataKind::Signed},
                        {32, DataKind::Float},   {24, DataKind::Unsigned}};
    // The fixed seed makes any failing iteration repeatable from the number printed in `where`.
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 600; ++iter) {
        const Fmt f = fmts[iter % 8];
        RawLayout l;
        l.bits = f.bits;
        l.kind = f.kind;
        l.width = pick(1, 9);
        // Every fifth layout is tall enough to be read in several bands of rows.
        l.height = iter % 5 == 4 ? pick(33, 140) : pick(1, 9);
        // Band count, interleave, offset, swap and transposition are each drawn independently, so
        // their combinations get mixed.
        l.bands = pick(1, 3);
        l.interleave = pick(0, 2);
        l.dataOffset = static_cast<std::uint64_t>(pick(0, 6));
        l.swap = pick(0, 1) == 1;
        l.transposed = pick(0, 1) == 1;
        const int band = pick(0, l.bands - 1);
        const std::size_t B = static_cast<std::size_t>(f.bits / 8);
        // The file holds the offset, every value of every band and 0 to 3 spare bytes at the end.
        // Reading must therefore not depend on the data ending exactly at the end of the file.
        std::vector<std::byte> file(static_cast<std::size_t>(l.dataOffset) + B * l.width * l.height * l.bands +
                                    static_cast<std::size_t>(pick(0, 3)));
        for (auto& b : file) b = static_cast<std::byte>(pick(0, 255));
        // Random bytes would give floats of any bit pattern. Quarters from -10 to 10 are exact in
        // float. Roughly one value in ten is NaN, to check that NaNs are left out of the
        // statistics.
        if (f.kind == DataKind::Float) {
            // Finite quarters and a few NaNs rather than arbitrary bit patterns.
            for (std::size_t i = 0; i < static_cast<std::size_t>(l.width * l.height * l.bands); ++i) {
                float v = pick(0, 9) == 0 ? std::nanf("") : static_cast<float>(pick(-40, 40)) / 4.0f;
                std::byte b[4];
                le::store<float>(b, v);
                if (l.swap) std::reverse(b, b + 4);
                // Floats are written in plain storage order over the random fill. storedValue
                // reads them back through the same indexing, so the interleave does not matter
                // here.
                std::memcpy(file.data() + l.dataOffset + 4 * i, b, 4);
            }
        }
        // The area is given in image coordinates, whose width and height swap with the stored ones
        // when the layout is transposed.
        const int imgW = l.transposed ? l.height : l.width;
        const int imgH = l.transposed ? l.width : l.height;
        // x1 and y1 are exclusive ends. x0 is at most imgW-1 and x1 is at least x0+1, so the area
        // is never empty.
        const int x0 = pick(0, imgW - 1), y0 = pick(0, imgH - 1);
        const int x1 = pick(x0 + 1, imgW), y1 = pick(y0 + 1, imgH);
        const int sx = pick(1, 3), sy = pick(1, 3);

        MemorySource src({file.data(), file.size()});
        RawProbe p;
        p.setSource(&src);
        p.m_area = {x0, y0, x1, y1};
        p.m_stepX = sx;
        p.m_stepY = sy;
        PackedBitmap display;
        char where[200];
        std::snprintf(where, sizeof where,
                      "iteration %d: %dx%d bits %d kind %d, band %d of %d, interleave %d, swap %d, "
                      "transposed %d, offset %d, area (%d,%d)-(%d,%d), steps %d,%d",
                      iter, l.width, l.height, l.bits, static_cast<int>(l.kind), band, l.bands, l.interleave, l.swap,
                      l.transposed, static_cast<int>(l.dataOffset), x0, y0, x1, y1, sx, sy);
        Result r = p.read(l, band, display);
        ASSERT_TRUE(r.ok()) << where << ": " << r.text();
        // Rounding up counts the samples x0, x0+sx, ... that fall below x1. For x0 2, x1 7 and sx
        // 2 the columns are 2, 4 and 6, so outW = (5+1)/2 = 3.
        const int outW = (x1 - x0 + sx - 1) / sx, outH = (y1 - y0 + sy - 1) / sy;
        ASSERT_EQ(display.width(), outW) << where;
        ASSERT_EQ(display.height(), outH) << where;
        // Unsigned 8-bit and 24-bit colour go straight into the display bitmap and leave m_raw
        // empty. Every other format keeps its exact values in m_raw beside an 8-bit display.
        const bool displayOnly = f.bits == 24 || (f.bits == 8 && f.kind == DataKind::Unsigned);
        EXPECT_EQ(display.bits(), f.bits == 24 ? 24 : 8) << where;
        EXPECT_EQ(p.m_raw.empty(), displayOnly) << where;
        // Values are checked in whichever bitmap holds the exact stored bytes.
        const PackedBitmap& values = displayOnly ? display : p.m_raw;
        std::vector<double> seen;
        for (int r2 = 0; r2 < outH; ++r2)
            for (int c = 0; c < outW; ++c) {
                // Output pixel (c, r2) must be the image pixel at the area's start plus c steps
                // across and r2 steps down.
                const auto want = storedValue(file, l, band, x0 + c * sx, y0 + r2 * sy);
                const std::byte* got = values.row(r2).data() + static_cast<std::size_t>(c) * B;
                ASSERT_EQ(std::memcmp(got, want.data(), B), 0) << where << " at " << c << "," << r2;
                // Only sampled pixels are gathered, so the reader's statistics must cover exactly
                // what it read, not the whole file.
                if (f.bits != 24) seen.push_back(asNumber(want, f.bits, f.kind));
            }
        // 24-bit colour has no statistics to compare.
        if (f.bits != 24) {
            const ValueStats want = sortedStats(seen);
            EXPECT_EQ(p.m_stats.min, want.min) << where;
            EXPECT_EQ(p.m_stats.max, want.max) << where;
            EXPECT_EQ(p.m_stats.secondLow, want.secondLow) << where;
            EXPECT_EQ(p.m_stats.secondHigh, want.secondHigh) << where;
        }
        EXPECT_EQ(p.m_bits, f.bits);
        EXPECT_EQ(p.m_dataKind, f.kind);
    }
}

TEST(RawReader, TransposedNonSquareImageReadsColumnsFromStoredRows) {
    // Stored: 2 rows of 3 values. Transposed, the image is 2 wide and 3 high and stored row x
    // holds image column x.
    const std::vector<std::byte> file = toBytes({1, 2, 3, 4, 5, 6});
    MemorySource src({file.data(), file.size()});
    RawProbe p;
    p.setSource(&src);
    RawLayout l;
    l.width = 3;
    l.height = 2;
    l.transposed = true;
    PackedBitmap d;
    ASSERT_TRUE(p.read(l, 0, d).ok());
    ASSERT_EQ(d.width(), 2);
    ASSERT_EQ(d.height(), 3);
    const int want[3][2] = {{1, 4}, {2, 5}, {3, 6}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(std::to_integer<int>(d.row(y)[x]), want[y][x]) << x << "," << y;
}

TEST(RawReader, StatisticsKeepTheNextDistinctValuesInward) {
    // 16-bit signed, little-endian: -5 7 -5 3 100 99 100 -5
    std::vector<std::byte> file;
    // Sorted and made distinct, these values are -5, 3, 7, 99, 100. The inward neighbours are
    // therefore 3 and 99, even though -5 and 100 repeat.
    for (int v : {-5, 7, -5, 3, 100, 99, 100, -5}) {
        std::byte b[2];
        le::store<std::int16_t>(b, static_cast<std::int16_t>(v));
        file.insert(file.end(), b, b + 2);
    }
    MemorySource src({file.data(), file.size()});
    RawProbe p;
    p.setSource(&src);
    RawLayout l;
    l.width = 4;
    l.height = 2;
    l.bits = 16;
    l.kind = DataKind::Signed;
    PackedBitmap d;
    ASSERT_TRUE(p.read(l, 0, d).ok());
    EXPECT_EQ(p.m_stats.min, -5);
    EXPECT_EQ(p.m_stats.secondLow, 3);
    EXPECT_EQ(p.m_stats.max, 100);
    EXPECT_EQ(p.m_stats.secondHigh, 99);
}

TEST(RawReader, AllNaNFloatDataGivesZeroStatistics) {
    // Two NaN floats fill the 2 x 1 image completely, leaving no value for the statistics.
    std::vector<std::byte> file(8);
    le::store<float>(file.data(), std::nanf(""));
    le::store<float>(file.data() + 4, std::nanf(""));
    MemorySource src({file.data(), file.size()});
    RawProbe p;
    p.setSource(&src);
    RawLayout l;
    l.width = 2;
    l.height = 1;
    l.bits = 32;
    l.kind = DataKind::Float;
    PackedBitmap d;
    ASSERT_TRUE(p.read(l, 0, d).ok());
    EXPECT_EQ(p.m_stats.min, 0);
    EXPECT_EQ(p.m_stats.max, 0);
    EXPECT_EQ(p.m_stats.secondLow, 0);
    EXPECT_EQ(p.m_stats.secondHigh, 0);
}

TEST(RawReader, RefusesImpossibleLayoutsWithoutAllocating) {
    std::vector<std::byte> file(100, std::byte{1});
    MemorySource src({file.data(), file.size()});
    struct Bad {
        int width, height, bits;
        DataKind kind;
        int bands, band;
        std::uint64_t offset;
    };
    // Each row breaks one rule. The faults are a dimension that is not positive, a bits and kind
    // pair outside the supported set, a band outside 0..bands-1, data running past the 100-byte
    // file, or a size whose product is too large to allocate.
    const Bad bad[] = {
        {0, 5, 8, DataKind::Unsigned, 1, 0, 0},         // zero width
        {5, 0, 8, DataKind::Unsigned, 1, 0, 0},         // zero height
        {-3, 5, 8, DataKind::Unsigned, 1, 0, 0},        // negative width
        {5, 5, 12, DataKind::Unsigned, 1, 0, 0},        // bits
        {5, 5, 24, DataKind::Signed, 1, 0, 0},          // signed colour
        {5, 5, 16, DataKind::Float, 1, 0, 0},           // 16-bit float
        {5, 5, 8, DataKind::Unsigned, 2, 2, 0},         // band past the last
        {5, 5, 8, DataKind::Unsigned, 1, -1, 0},        // negative band
        {11, 10, 8, DataKind::Unsigned, 1, 0, 0},       // one byte more than the file
        {10, 10, 8, DataKind::Unsigned, 1, 0, 1},       // the offset pushes it past the end
        {5, 5, 8, DataKind::Unsigned, 1, 0, 1000},      // offset beyond the file
        {65535, 65535, 32, DataKind::Float, 128, 0, 0}, // enormous: refused before allocating
        {2147483647, 2147483647, 32, DataKind::Unsigned, 1, 0, 0},
    };
    for (const Bad& b : bad) {
        RawProbe p;
        p.setSource(&src);
        RawLayout l;
        l.width = b.width;
        l.height = b.height;
        l.bits = b.bits;
        l.kind = b.kind;
        l.bands = b.bands;
        l.dataOffset = b.offset;
        PackedBitmap d;
        Result r = p.read(l, b.band, d);
        EXPECT_FALSE(r.ok()) << b.width << "x" << b.height << " bits " << b.bits;
        EXPECT_FALSE(r.text().empty());
        // A refused layout must leave both bitmaps empty, so a caller never sees partial output.
        EXPECT_TRUE(d.empty());
        EXPECT_TRUE(p.m_raw.empty());
    }
    // Exactly the file's size is fine.
    RawProbe p;
    p.setSource(&src);
    RawLayout l;
    l.width = 10;
    l.height = 10;
    PackedBitmap d;
    EXPECT_TRUE(p.read(l, 0, d).ok());
}

TEST(RawReader, AreaOutsideTheImageIsRefused) {
    std::vector<std::byte> file(16, std::byte{1});
    MemorySource src({file.data(), file.size()});
    RawProbe p;
    p.setSource(&src);
    // The area starts at (10, 10) inside a 4 x 4 image, and the reader must reject it as
    // BadArgument rather than clip it.
    p.m_area = {10, 10, 12, 12};
    RawLayout l;
    l.width = 4;
    l.height = 4;
    PackedBitmap d;
    EXPECT_EQ(p.read(l, 0, d).id(), Msg::BadArgument);
    EXPECT_TRUE(d.empty());
}

namespace {
// Records each (done, total) report. It answers true until n reports have been made, and the nth
// report returns false to stop. With n 1, the very first report stops the read.
class CancelAfter final : public Progress {
public:
    explicit CancelAfter(int n) : m_n(n) {}
    bool report(long long done, long long total) override {
        calls.push_back({done, total});
        return static_cast<int>(calls.size()) < m_n;
    }
    std::vector<std::pair<long long, long long>> calls;

private:
    int m_n;
};
// Supplies only a Progress object and inherits the base answers for every other question.
class WithProgress final : public OpenQuestions {
public:
    explicit WithProgress(Progress* p) : m_p(p) {}
    Progress* progress() override { return m_p; }

private:
    Progress* m_p;
};
} // namespace

TEST(RawReader, ReportsProgressUpToAllRowsAndACancelLeavesNothing) {
    // 1 x 700 16-bit: enough rows for several progress steps.
    std::vector<std::byte> file(700 * 2, std::byte{9});
    MemorySource src({file.data(), file.size()});
    RawLayout l;
    l.width = 1;
    l.height = 700;
    l.bits = 16;
    {
        // A limit of 1 << 30 reports is never reached, so this read always runs to the end.
        CancelAfter never(1 << 30);
        WithProgress q(&never);
        RawProbe p;
        p.setSource(&src);
        p.setQuestions(&q);
        PackedBitmap d;
        ASSERT_TRUE(p.read(l, 0, d).ok());
        ASSERT_FALSE(never.calls.empty());
        long long last = 0;
        // total must be the row count. done must rise strictly and finish at 700, so the last
        // report marks every row read.
        for (auto [done, total] : never.calls) {
            EXPECT_EQ(total, 700);
            EXPECT_GT(done, last);
            last = done;
        }
        EXPECT_EQ(last, 700);
    }
    // Asking to stop at the first report must end the read as cancelled after that one call,
    // leaving both bitmaps empty.
    CancelAfter cancel(1);
    WithProgress q(&cancel);
    RawProbe p;
    p.setSource(&src);
    p.setQuestions(&q);
    PackedBitmap d;
    Result r = p.read(l, 0, d);
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(cancel.calls.size(), 1u);
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(p.m_raw.empty());
}

// ---------------------------------------------------------------------------------------------
// Extraction question and naming of opened images

namespace {

// A native file of a w x h 16-bit image with values 100 y + x, in metres, described "orig".
std::vector<std::byte> nativeScene(int w, int h, const CoordModel& coords) {
    // The value 100 y + x shows each pixel's position: 305 is column 5 of row 3.
    std::vector<double> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v.push_back(100 * y + x);
    CDIB img = test::makeImage(w, h, 16, v);
    auto writer = kNativeFormat.make();
    writer->m_description = "orig";
    writer->m_coords.Copy(coords);
    VectorSink sink;
    // An EXPECT inside this helper reports a failed write under the test that called it.
    EXPECT_TRUE(writer->Write(img, sink).ok());
    return sink.bytes;
}

// Answers with the preset area and steps unless cancel is set. It first keeps a copy of the
// request as it was asked.
class Extract final : public OpenQuestions {
public:
    bool chooseExtraction(ExtractionRequest& req) override {
        asked = req;
        ++count;
        // Cancelling returns false before any field of the request is changed.
        if (cancel) return false;
        req.firstX = fx;
        req.firstY = fy;
        req.lastX = lx;
        req.lastY = ly;
        req.stepX = sx;
        req.stepY = sy;
        return true;
    }
    int fx = 0, fy = 0, lx = 0, ly = 0, sx = 1, sy = 1;
    bool cancel = false;
    int count = 0;
    ExtractionRequest asked;
};

CoordModel metres() {
    CoordModel m;
    // A pixel size of 30 by -30 is what the later check relies on: steps of 2 and 3 must turn it
    // into 60 and -90.
    m.SetLinear(CoordType::Metres, 5000, 9000, 30, -30);
    return m;
}

} // namespace

TEST(ImageFileOpen, ExtractionQuestionStartsFromTheWholeImage) {
    const auto file = nativeScene(6, 4, metres());
    MemorySource src({file.data(), file.size()});
    Extract q;
    q.lx = 5;
    q.ly = 3;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // The folder "v1.2" contains a dot. The request's fileName must still be only the last part,
    // "scene.dat".
    ASSERT_TRUE(OpenImageSource(src, "/data/v1.2/scene.dat", q, docs).ok());
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(q.asked.fileName, "scene.dat");
    EXPECT_EQ(q.asked.width, 6);
    EXPECT_EQ(q.asked.height, 4);
    EXPECT_EQ(q.asked.bands, 1);
    // The question must start from the whole image at step 1. Because lx 5 and ly 3 give that same
    // area back, the open counts as no extraction.
    EXPECT_EQ(q.asked.firstX, 0);
    EXPECT_EQ(q.asked.firstY, 0);
    EXPECT_EQ(q.asked.lastX, 5);
    EXPECT_EQ(q.asked.lastY, 3);
    EXPECT_EQ(q.asked.stepX, 1);
    EXPECT_EQ(q.asked.stepY, 1);
    EXPECT_FALSE(q.asked.canAverage);
    // The whole image at step 1 keeps the plain name, description and coordinates.
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->GetPathName(), "/data/v1.2/scene.dat");
    EXPECT_EQ(docs[0]->GetDescription(), "orig");
    EXPECT_EQ(docs[0]->coords(), metres());
    EXPECT_EQ(docs[0]->sourceSize().width, 6);
    EXPECT_EQ(docs[0]->sourceSize().height, 4);
    EXPECT_FALSE(docs[0]->IsModified());
}

// Area (2, 1)-(6, 6) with steps 2 and 3, in an 8 x 7 image.
TEST(ImageFileOpen, AreaAndStepsNameTheImageAndMoveItsCoordinates) {
    const auto file = nativeScene(8, 7, metres());
    MemorySource src({file.data(), file.size()});
    Extract q;
    q.fx = 2;
    q.fy = 1;
    q.lx = 6;
    q.ly = 6;
    q.sx = 2;
    q.sy = 3;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageSource(src, "/data/scene.dat", q, docs).ok());
    ASSERT_EQ(docs.size(), 1u);
    const CImageDoc& d = *docs[0];
    // The area and steps are inserted before the extension. The description adds an extract line
    // under the original "orig".
    EXPECT_EQ(d.GetPathName(), "/data/scene From (2, 1) To (6, 6) Samples (2, 3).dat");
    EXPECT_EQ(d.GetDescription(), "orig\nExtract of /data/scene.dat From (2, 1) To (6, 6) Samples (2, 3)");
    // Columns 2, 4, 6 and lines 1, 4.
    ASSERT_EQ(d.image().width(), 3);
    ASSERT_EQ(d.image().height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(d.image().GetValue(x, y), 100 * (1 + 3 * y) + 2 + 2 * x);
    EXPECT_EQ(d.image().stats().min, 102);
    EXPECT_EQ(d.image().stats().max, 406);
    // New pixel (x, y) is old pixel (2 + 2x, 1 + 3y) on the map.
    const CoordModel old = metres();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}}) {
        auto got = d.coords().toMap(x, y);
        auto want = old.toMap(2 + 2 * x, 1 + 3 * y);
        EXPECT_NEAR(got.first, want.first, 1e-9);
        EXPECT_NEAR(got.second, want.second, 1e-9);
    }
    // The steps scale the pixel size: 30 * 2 = 60 and -30 * 3 = -90.
    EXPECT_DOUBLE_EQ(d.coords().pixelWidth(), 60);
    EXPECT_DOUBLE_EQ(d.coords().pixelHeight(), -90);
}

TEST(ImageFileOpen, AreaAloneOrStepsAloneNameOnlyWhatChanged) {
    const auto file = nativeScene(5, 5, CoordModel{});
    {
        MemorySource src({file.data(), file.size()});
        Extract q;
        q.fx = 1;
        q.fy = 0;
        q.lx = 3;
        q.ly = 4;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        ASSERT_TRUE(OpenImageSource(src, "scene.dat", q, docs).ok());
        // Only the area changed, so neither name gains a Samples part.
        EXPECT_EQ(docs[0]->GetPathName(), "scene From (1, 0) To (3, 4).dat");
        EXPECT_EQ(docs[0]->GetDescription(), "orig\nExtract of scene.dat From (1, 0) To (3, 4)");
        // Pixel coordinates stay as they are.
        EXPECT_EQ(docs[0]->coords(), CoordModel{});
    }
    {
        MemorySource src({file.data(), file.size()});
        Extract q;
        q.lx = 4;
        q.ly = 4;
        q.sx = 1;
        q.sy = 2;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        ASSERT_TRUE(OpenImageSource(src, "/d/scene", q, docs).ok());
        EXPECT_EQ(docs[0]->GetPathName(), "/d/scene Samples (1, 2)");
        EXPECT_EQ(docs[0]->GetDescription(), "orig\nExtract of /d/scene Samples (1, 2)");
        EXPECT_EQ(docs[0]->image().height(), 3);
    }
}

TEST(ImageFileOpen, AnswersOutsideTheImageAreRefusedNamingTheValue) {
    // A 5 x 4 image: each answer is refused before anything is computed from it.
    struct Case {
        int fx, fy, lx, ly, sx, sy;
        const char* named;
    };
    // Each X must lie between 0 and 4 and each Y between 0 and 3. A last coordinate must also be
    // no less than its first, so a first Y of 2 limits the last Y to 2 and 3. Steps run from 1 up
    // to the width or height. The cases with 2147483647 check that a huge step is refused with the
    // same message.
    const Case cases[] = {
        {-3, 0, 4, 3, 1, 1, "The area's first X (-3) must lie between 0 and 4."},
        {0, 0, 99, 3, 1, 1, "The area's last X (99) must lie between 0 and 4."},
        {0, 2, 4, 1, 1, 1, "The area's last Y (1) must lie between 2 and 3."},
        {0, 4, 4, 4, 1, 1, "The area's first Y (4) must lie between 0 and 3."},
        {0, 0, 4, 3, 0, 1, "The sample step in X (0) must lie between 1 and 5, the image's width."},
        {0, 0, 4, 3, 1, -2, "The sample step in Y (-2) must lie between 1 and 4, the image's height."},
        {0, 0, 4, 3, 2147483647, 1, "The sample step in X (2147483647) must lie between 1 and 5, the image's width."},
        {0, 0, 4, 3, 1, 2147483647, "The sample step in Y (2147483647) must lie between 1 and 4, the image's height."},
    };
    const auto file = nativeScene(5, 4, CoordModel{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        MemorySource src({file.data(), file.size()});
        Extract q;
        q.fx = c.fx, q.fy = c.fy, q.lx = c.lx, q.ly = c.ly, q.sx = c.sx, q.sy = c.sy;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        Result r = OpenImageSource(src, "scene.dat", q, docs);
        EXPECT_EQ(r.id(), Msg::BadArgument);
        EXPECT_EQ(r.detail(), c.named);
        EXPECT_TRUE(docs.empty());
    }
}

TEST(ImageFileOpen, TheLargestStepsInsideTheImageReadOnePixel) {
    const auto file = nativeScene(5, 4, CoordModel{});
    MemorySource src({file.data(), file.size()});
    Extract q;
    // Steps of 5 and 4 equal the width and height, the largest allowed. From (1, 2) only that one
    // pixel is taken, and its value is 100*2 + 1 = 201.
    q.fx = 1, q.fy = 2, q.lx = 4, q.ly = 3, q.sx = 5, q.sy = 4;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageSource(src, "scene.dat", q, docs).ok());
    EXPECT_EQ(docs[0]->image().width(), 1);
    EXPECT_EQ(docs[0]->image().height(), 1);
    EXPECT_EQ(docs[0]->image().GetValue(0, 0), 201);
}

TEST(ImageFileOpen, CancellingTheExtractionQuestionOpensNothing) {
    const auto file = nativeScene(3, 3, CoordModel{});
    MemorySource src({file.data(), file.size()});
    Extract q;
    q.cancel = true;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // A false answer to the extraction question ends the open as cancelled, with no document
    // added.
    Result r = OpenImageSource(src, "scene.dat", q, docs);
    EXPECT_TRUE(r.cancelled());
    EXPECT_TRUE(docs.empty());
}

TEST(ImageFileNaming, BandTitleAddsTheBandNumberBeforeTheExtension) {
    auto h = kNativeFormat.make();
    CImageDoc doc;
    h->m_path = "/data/v1.2/scene.dat";
    // The band number is written as two digits after " #", placed before the extension. Band 0
    // gives back the plain path.
    h->MakeBandTitle(doc, 7);
    EXPECT_EQ(doc.GetPathName(), "/data/v1.2/scene #07.dat");
    h->MakeBandTitle(doc, 0);
    EXPECT_EQ(doc.GetPathName(), "/data/v1.2/scene.dat");
    // A dot in a folder name is not an extension.
    h->m_path = "/data/v1.2/scene";
    h->MakeBandTitle(doc, 12);
    EXPECT_EQ(doc.GetPathName(), "/data/v1.2/scene #12");
    EXPECT_EQ(doc.DisplayName(), "scene #12");
    // Only the name changes; the description stays empty.
    EXPECT_EQ(doc.GetDescription(), "");
}

TEST(ImageFileHandler, DefaultColourTableIsAGreyRamp) {
    auto h = kNativeFormat.make();
    PackedBitmap b = PackedBitmap::allocate(2, 2, 8);
    auto t = b.colourTable();
    // t refers to b's own table. Filling it with 0x55 first shows that MakeColourTable overwrote
    // every entry.
    std::fill(t.begin(), t.end(), std::byte{0x55});
    h->MakeColourTable(b);
    ASSERT_EQ(t.size(), 1024u);
    // Each of the 256 entries is four bytes: the first three equal the index and the fourth is
    // zero.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(std::to_integer<int>(t[4 * i]), i);
        EXPECT_EQ(std::to_integer<int>(t[4 * i + 1]), i);
        EXPECT_EQ(std::to_integer<int>(t[4 * i + 2]), i);
        EXPECT_EQ(std::to_integer<int>(t[4 * i + 3]), 0);
    }
}
