// PCX files: hand-coded run-length lines decoded (runs cut at the line end, lines above the
// area, sampling), the exact bytes of the writer (header, runs of at most 63, single high bytes,
// padding to even lines, the palette) and round trips, malformed files, and the real sample
// files compared with ImageMagick.
#include "base/byte_source.h"
#include "base/le.h"
#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

using test::entry;
using test::px;
using test::VectorSink;
using Questions = test::ExtractionQuestions;

using Bytes = std::vector<std::uint8_t>;

// Copies each 8-bit value into std::byte so hand-built files can be fed to readers that take byte
// buffers.
std::vector<std::byte> toBytes(const Bytes& b) {
    std::vector<std::byte> out(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) out[i] = static_cast<std::byte>(b[i]);
    return out;
}

// A header for an 8-bit, one-plane file, the coded data and, unless left out, the palette
// with entry i = (i, 255 - i, i / 2).
Bytes buildPcx(int width, int height, int bytesPerLine, const Bytes& data, bool palette = true) {
    // The header bytes at 0, 2, 3 and 65 are the ones the malformed-file cases patch to test
    // manufacturer, run-length coding, bit count and plane count.
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    // Stores a 16-bit little-endian value.
    auto put16 = [&](std::size_t at, int v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(4, 3); // xmin, ymin are not 0: the size is max - min + 1
    put16(6, 7);
    // With xmin 3, xmax = 3 + width - 1, so max - min + 1 gives back width; the same holds for y.
    put16(8, 3 + width - 1);
    put16(10, 7 + height - 1);
    b[65] = 1;
    put16(66, bytesPerLine);
    b.insert(b.end(), data.begin(), data.end());
    if (palette) {
        // Marker 12 plus 256 RGB triples makes the 769 bytes that codedData strips from the end.
        b.push_back(12);
        for (int i = 0; i < 256; ++i) {
            b.push_back(static_cast<std::uint8_t>(i));
            b.push_back(static_cast<std::uint8_t>(255 - i));
            b.push_back(static_cast<std::uint8_t>(i / 2));
        }
    }
    return b;
}

Result readPcx(const Bytes& file, PackedBitmap& display, Questions* q = nullptr,
               std::unique_ptr<CImageFile>* keep = nullptr) {
    // q selects an area, sampling or cancelling; keep receives the file object so tests can
    // inspect its size and stats.
    return test::readThrough(kPcxFormat.make(), toBytes(file), "/data/test.pcx", display, q, keep);
}

Bytes writePcx(const CDIB& img) {
    // A write error fails the current test without stopping it; the bytes come back as unsigned
    // values for comparison.
    auto w = kPcxFormat.make();
    VectorSink sink;
    Result r = w->Write(img, sink);
    EXPECT_TRUE(r.ok()) << r.text();
    Bytes out;
    for (std::byte v : sink.bytes) out.push_back(std::to_integer<std::uint8_t>(v));
    return out;
}

// The coded data of a written file: after the header, before the palette.
Bytes codedData(const Bytes& file) { return {file.begin() + 128, file.end() - 769}; }

// Wraps a block as an image of file format 5, the number the document reports for these files.
CDIB attach(PackedBitmap block) { return test::attach(std::move(block), 5); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading hand-coded files

TEST(PcxFile, DecodesRunsAndLiteralsLineByLineWithThePalette) {
    // 5 x 2, lines of 6 bytes: "7 7 7 200 1 | 0" then "9 | 9 9 9 9 9" as a run across the pad.
    const Bytes data = {0xC3, 7, 0xC1, 200, 1, 0, 9, 0xC5, 9};
    std::unique_ptr<CImageFile> h;
    PackedBitmap b;
    Result r = readPcx(buildPcx(5, 2, 6, data), b, nullptr, &h);
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_EQ(b.width(), 5);
    ASSERT_EQ(b.height(), 2);
    const int want[2][5] = {{7, 7, 7, 200, 1}, {9, 9, 9, 9, 9}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(px(b, x, y), want[y][x]) << x << "," << y;
    // Palette entry i = (red i, green 255 - i, blue i / 2).
    EXPECT_EQ(b.colourCount(), 256);
    // entry returns 0xRRGGBB, so entry 0 is (0, 255, 0) and entry 200 is (200, 55, 100).
    EXPECT_EQ(entry(b, 0), 0x00FF00u);
    EXPECT_EQ(entry(b, 200), 0xC83764u);
    EXPECT_EQ(h->m_stats, (ValueStats{1, 200, 7, 9}));
    EXPECT_EQ(h->m_width, 5);
    EXPECT_EQ(h->m_height, 2);
}

TEST(PcxFile, RunCrossingTheLineEndStillEndsTheLine) {
    // Line 0 is 4 bytes; its run of 10 is cut at 4, and line 1 starts with the next byte.
    const Bytes data = {0xCA, 5, 1, 2, 3, 4};
    PackedBitmap b;
    ASSERT_TRUE(readPcx(buildPcx(4, 2, 4, data), b).ok());
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(px(b, x, 0), 5);
        EXPECT_EQ(px(b, x, 1), x + 1);
    }
}

TEST(PcxFile, ZeroLengthRunsProduceNothing) {
    // 0xC0 is a run of zero, so the 99 and 98 after it are read as run values and leave no pixel.
    const Bytes data = {0xC0, 99, 4, 0xC0, 98, 5};
    PackedBitmap b;
    ASSERT_TRUE(readPcx(buildPcx(2, 1, 2, data), b).ok());
    EXPECT_EQ(px(b, 0, 0), 4);
    EXPECT_EQ(px(b, 1, 0), 5);
}

TEST(PcxFile, ExtractionDecodesLinesAboveTheAreaAndSamples) {
    // 5 x 5, value 10 y + x, each line coded as literals; area x 1..4, y 2..4, steps 2, 2.
    Bytes data;
    // Each line is 6 bytes, 5 pixels plus a 0 pad, all literals because the values stay below
    // 0xC0.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) data.push_back(static_cast<std::uint8_t>(x < 5 ? 10 * y + x : 0));
    Questions q;
    q.area = {1, 2, 5, 5};
    q.stepX = q.stepY = 2;
    std::unique_ptr<CImageFile> h;
    PackedBitmap b;
    ASSERT_TRUE(readPcx(buildPcx(5, 5, 6, data), b, &q, &h).ok());
    ASSERT_EQ(b.width(), 2);
    ASSERT_EQ(b.height(), 2);
    EXPECT_EQ(px(b, 0, 0), 21);
    EXPECT_EQ(px(b, 1, 0), 23);
    EXPECT_EQ(px(b, 0, 1), 41);
    EXPECT_EQ(px(b, 1, 1), 43);
    // The stats cover only the extracted pixels: the lowest is 21 and the highest 43.
    EXPECT_EQ(h->m_stats, (ValueStats{21, 43, 23, 41}));
}

TEST(PcxFile, MissingPaletteGivesTheGreyTable) {
    PackedBitmap b;
    // 0xC2, 77 gives two pixels of 77. Without the palette the reader falls back to a grey table,
    // so entry 77 is 0x4D in each channel.
    ASSERT_TRUE(readPcx(buildPcx(2, 1, 2, {0xC2, 77}, false), b).ok());
    EXPECT_EQ(px(b, 1, 0), 77);
    EXPECT_EQ(entry(b, 77), 0x4D4D4Du);
}

TEST(PcxFile, CancelLeavesNoImage) {
    Questions q;
    // A cancelAfter of 0 cancels at the first check, giving Cancelled and no partial image.
    q.cancelAfter = 0;
    PackedBitmap b;
    Result r = readPcx(buildPcx(2, 2, 2, {1, 2, 3, 4}), b, &q);
    EXPECT_EQ(r.id(), Msg::Cancelled);
    EXPECT_TRUE(b.empty());
}

TEST(PcxFile, OpensThroughTheDocumentAsFormatFive) {
    const auto bytes = toBytes(buildPcx(2, 1, 2, {3, 4}));
    MemorySource src({bytes.data(), bytes.size()});
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = OpenImageSource(src, "/data/a.pcx", q, docs);
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->fileFormat(), 5);
    EXPECT_EQ(docs[0]->image().GetValue(1, 0), 4);
    // The document palette holds 0xFF above red, green and blue: entry 4 is (4, 251, 2) from
    // buildPcx.
    EXPECT_EQ(docs[0]->image().palette()[4], 0xFF04FB02u);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(PcxFile, HeaderFieldsAreWrittenExactly) {
    // A 3 x 2 8-bit image with values 1 to 6, so each 3-byte line needs one pad byte.
    CDIB img = test::makeImage(3, 2, 8, {1, 2, 3, 4, 5, 6});
    const Bytes f = writePcx(img);
    Bytes want(128, 0);
    want[0] = 10;
    want[1] = 5;
    want[2] = 1;
    want[3] = 8;
    want[8] = 2;  // xmax
    want[10] = 1; // ymax
    // The writer puts width and height in the resolution fields.
    want[12] = 3; // horizontal resolution = width
    want[14] = 2; // vertical resolution = height
    want[65] = 1;
    want[66] = 4; // bytes per line: 3 rounded up to even
    // Offsets 70 and 72 also receive 3 and 2, the width and height.
    want[70] = 3;
    want[72] = 2;
    ASSERT_GE(f.size(), 128u + 769);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 128), want);
    // Lines top first, each padded with 0 to the even length.
    EXPECT_EQ(codedData(f), (Bytes{1, 2, 3, 0, 4, 5, 6, 0}));
    // 12, then the colour table as red, green, blue.
    EXPECT_EQ(f[f.size() - 769], 12);
    // Entry 200 of the written palette must match the display table, red first, starting 768 bytes
    // from the end.
    const std::uint32_t c = entry(img.display(), 200);
    EXPECT_EQ(f[f.size() - 768 + 3 * 200], c >> 16);
    EXPECT_EQ(f[f.size() - 768 + 3 * 200 + 1], (c >> 8) & 0xFF);
    EXPECT_EQ(f[f.size() - 768 + 3 * 200 + 2], c & 0xFF);
}

// A run byte holds at most 63 (0xFF = 0xC0 | 63). So 64 equal bytes become 0xFF, v plus one more
// v, written as a literal when low and as 0xC1, v when 0xC0 or above. A lone 0xC0 must be a run of
// one, while 0xBF stays a literal.
TEST(PcxFile, RunsAreAtMostSixtyThreeAndHighSinglesAreRunsOfOne) {
    struct Case {
        const char* name;
        std::vector<double> line;
        Bytes coded;
    };
    std::vector<double> run64(64, 5), high64(64, 0xC8);
    const std::vector<Case> cases = {
        {"64 equal low bytes", run64, {0xFF, 5, 5}},
        {"64 equal high bytes", high64, {0xFF, 0xC8, 0xC1, 0xC8}},
        {"single high byte", {0xC0, 0xBF}, {0xC1, 0xC0, 0xBF}},
        {"pair", {9, 9}, {0xC2, 9}},
        {"alternating", {1, 2, 1, 2}, {1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDIB img = test::makeImage(static_cast<int>(c.line.size()), 1, 8, c.line);
        const Bytes f = writePcx(img);
        EXPECT_EQ(codedData(f), c.coded);
        PackedBitmap b;
        // Reading each coded line back checks that the decoder agrees with the writer.
        ASSERT_TRUE(readPcx(f, b).ok());
        for (int x = 0; x < img.width(); ++x) EXPECT_EQ(px(b, x, 0), c.line[static_cast<std::size_t>(x)]);
    }
}

TEST(PcxFile, RoundTripGivesTheSamePixelsTableAndBytes) {
    std::vector<double> values;
    for (int i = 0; i < 7 * 5; ++i) values.push_back((i * 37 + (i / 3) * 200) % 256);
    for (int i = 10; i < 20; ++i) values[static_cast<std::size_t>(i)] = 0xEE;
    CDIB img = test::makeImage(7, 5, 8, values);
    auto table = img.display().colourTable();
    // The colour bytes, all but the fourth of each entry, get an arbitrary pattern, so the round
    // trip shows the palette is written and read rather than defaulted.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (i % 4 != 3) table[i] = static_cast<std::byte>((i * 13) & 0xFF);
    const Bytes f = writePcx(img);
    std::unique_ptr<CImageFile> h;
    PackedBitmap b;
    ASSERT_TRUE(readPcx(f, b, nullptr, &h).ok());
    ASSERT_EQ(b.width(), 7);
    ASSERT_EQ(b.height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(px(b, x, y), px(img.display(), x, y));
    EXPECT_TRUE(std::equal(b.colourTable().begin(), b.colourTable().end(), img.display().colourTable().begin(),
                           img.display().colourTable().end()));
    // Writing the read-back block again must reproduce the file byte for byte.
    EXPECT_EQ(writePcx(attach(std::move(b))), f);
}

TEST(PcxFile, WriterRefusesWhatPcxCannotHold) {
    auto w = kPcxFormat.make();
    VectorSink sink;
    // 24-bit data and an empty image are refused.
    CDIB colour = attach(PackedBitmap::allocate(2, 2, 24));
    Result r = w->Write(colour, sink);
    EXPECT_EQ(r.id(), Msg::FailedToSave);
    EXPECT_FALSE(r.detail().empty());
    CDIB empty;
    EXPECT_FALSE(w->Write(empty, sink).ok());
    // A 65535-pixel line padded to even length is 65536 bytes, one above the largest 16-bit value;
    // the writer refuses it with FailedToSave.
    CDIB wide = attach(PackedBitmap::allocate(65535, 1, 8));
    EXPECT_EQ(w->Write(wide, sink).id(), Msg::FailedToSave);
}

// ---------------------------------------------------------------------------------------------
// Malformed files

TEST(PcxFile, MalformedFilesAreRefusedWithAReason) {
    // Here 4 x 2 with 4-byte lines, each line a single run of 4: all 1s, then all 2s.
    const Bytes good = buildPcx(4, 2, 4, {0xC4, 1, 0xC4, 2});
    auto patched = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // patched16 takes the bytes by value so calls can be nested.
    auto patched16 = [&](Bytes b, std::size_t at, int v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* says;
    };
    // The header claims the largest window and line length, yet the file is shorter than a header,
    // so the header-length check must come before any size is used. The later case with a full
    // header fails as truncated instead of allocating.
    Bytes huge(100, 0);
    std::copy(good.begin(), good.begin() + 100, huge.begin());
    huge = patched16(patched16(huge, 8, 65535), 10, 65535);
    huge = patched16(huge, 66, 65535);
    const std::vector<Case> cases = {
        {"header cut short", Bytes(good.begin(), good.begin() + 100), "128-byte header"},
        {"wrong manufacturer", patched(0, 11), "not a PCX"},
        {"not run-length coded", patched(2, 0), "run-length"},
        {"24-bit in three planes", patched(65, 3), "3 plane"},
        {"one bit per pixel", patched(3, 1), "1 bit"},
        {"inverted window", patched16(good, 8, 1), "no pixels"},
        {"line shorter than the width", patched16(good, 66, 3), "line length"},
        {"65536 x 65536 in 100 bytes", huge, "header"},
        {"65536 x 65536 with a header", patched16(patched16(patched16(good, 8, 65535), 10, 65535), 66, 65535),
         "truncated"},
        {"lines missing", buildPcx(4, 3, 4, {0xC4, 1, 0xC4, 2}), "ends before"},
        {"run value missing", buildPcx(4, 1, 4, {1, 2, 0xC2}, false), "ends before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedBitmap b;
        Result r = readPcx(c.bytes, b);
        // Each refusal is BadFormat, with a detail naming the cause, and leaves no image.
        EXPECT_EQ(r.id(), Msg::BadFormat) << r.text();
        EXPECT_NE(r.detail().find(c.says), std::string::npos) << r.detail();
        EXPECT_TRUE(b.empty());
    }
    // The unpatched file reads, so each failure above comes from its own change.
    PackedBitmap b;
    EXPECT_TRUE(readPcx(good, b).ok());
}

// ---------------------------------------------------------------------------------------------
// Real files

namespace {

std::filesystem::path pcxDir() { return std::filesystem::path(TARNU_TEST_DATA_DIR) / "pcx"; }

Result readFilePcx(const std::string& name, PackedBitmap& b, Questions* q = nullptr) {
    std::vector<std::byte> bytes;
    // A file that can't be read gives FailedToOpen with its name instead of reaching the reader.
    if (!readWholeFile((pcxDir() / name).string(), bytes)) return Result::fail(Msg::FailedToOpen, name);
    Bytes raw;
    for (std::byte v : bytes) raw.push_back(std::to_integer<std::uint8_t>(v));
    return readPcx(raw, b, q);
}

// FNV-1a 64 over red, green, blue of each pixel, top line first.
std::uint64_t rgbHash(const PackedBitmap& b) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // add keeps only the low 8 bits, so c >> 16, c >> 8 and c feed red, green and blue in turn,
    // three bytes per pixel.
    auto add = [&](std::uint32_t v) { h = (h ^ (v & 0xFF)) * 0x100000001b3ull; };
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const std::uint32_t c = entry(b, px(b, x, y));
            add(c >> 16);
            add(c >> 8);
            add(c);
        }
    return h;
}

} // namespace

TEST(PcxFile, RealFilesAgreeWithImageMagick) {
    // Missing sample data fails the test rather than skipping it.
    if (!std::filesystem::is_directory(pcxDir())) FAIL() << "no test data at " << pcxDir();
    // FNV-1a 64 of `convert FILE -depth 8 rgb:-` (ImageMagick 6), folded as h = (h ^ b) *
    // 0x100000001b3 from 0xcbf29ce484222325.
    struct Ref {
        const char* name;
        int width, height;
        std::uint64_t hash;
    };
    const Ref refs[] = {
        {"gmarbles.pcx", 141, 99, 0xf4717f69cca1def5ull},
        {"planet.pcx", 49, 49, 0x2c0a137c167f6196ull},
        {"horse.pcx", 200, 200, 0x3712fc771635e74cull},
    };
    for (const Ref& ref : refs) {
        SCOPED_TRACE(ref.name);
        PackedBitmap b;
        Result r = readFilePcx(ref.name, b);
        ASSERT_TRUE(r.ok()) << r.text();
        EXPECT_EQ(b.width(), ref.width);
        EXPECT_EQ(b.height(), ref.height);
        EXPECT_EQ(rgbHash(b), ref.hash);
    }
    // `convert gmarbles.pcx -depth 8 txt:-`: (0,0) black, (11,7) = (252,252,252).
    PackedBitmap b;
    ASSERT_TRUE(readFilePcx("gmarbles.pcx", b).ok());
    EXPECT_EQ(entry(b, px(b, 0, 0)), 0u);
    EXPECT_EQ(entry(b, px(b, 11, 7)), 0xFCFCFCu);
    // `convert horse.pcx -crop 50x20+10+5 +repage -depth 8 rgb:-`
    Questions q;
    // The area's end is exclusive: {10, 5, 60, 25} is 50 x 20 at (10, 5), the same crop as the
    // command above. b is reused, and the read replaces its contents.
    q.area = {10, 5, 60, 25};
    ASSERT_TRUE(readFilePcx("horse.pcx", b, &q).ok());
    EXPECT_EQ(rgbHash(b), 0x4f9723e3f40e7506ull);
}

TEST(PcxFile, RealFilesOutsideTheSupportedKindsAreRefused) {
    if (!std::filesystem::is_directory(pcxDir())) FAIL() << "no test data at " << pcxDir();
    PackedBitmap b;
    // These samples are refused for their plane count and bit count, with the reason in the
    // detail.
    Result rgb = readFilePcx("sample.pcx", b);
    EXPECT_EQ(rgb.id(), Msg::BadFormat);
    EXPECT_NE(rgb.detail().find("3 plane"), std::string::npos) << rgb.detail();
    Result mono = readFilePcx("CGA_BW.PCX", b);
    EXPECT_EQ(mono.id(), Msg::BadFormat);
    EXPECT_NE(mono.detail().find("1 bit"), std::string::npos) << mono.detail();
}

TEST(PcxFile, RealFilesRoundTripThroughTheWriter) {
    if (!std::filesystem::is_directory(pcxDir())) FAIL() << "no test data at " << pcxDir();
    for (const char* name : {"gmarbles.pcx", "planet.pcx", "horse.pcx"}) {
        SCOPED_TRACE(name);
        PackedBitmap b;
        ASSERT_TRUE(readFilePcx(name, b).ok());
        // Colours are compared by hash, not by file bytes, so only the decoded image must survive
        // the write.
        const std::uint64_t hash = rgbHash(b);
        const Bytes f = writePcx(attach(std::move(b)));
        PackedBitmap back;
        ASSERT_TRUE(readPcx(f, back).ok());
        EXPECT_EQ(rgbHash(back), hash);
    }
}

TEST(PcxFile, MutatedFilesNeverCrash) {
    // Random bytes changed in the header and the coded data, and random cuts: each read either
    // succeeds or fails with a reason (the sanitizers watch the memory).
    std::uint32_t seed = 777;
    // A linear congruential generator with a fixed seed repeats the same 4000 mutations on every
    // run.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<double> values;
    // The first 20 pixels are 0xC7, so the coded data holds runs of high bytes; the rest are i x
    // 5.
    for (int i = 0; i < 9 * 4; ++i) values.push_back(i < 20 ? 0xC7 : i * 5);
    const Bytes base = writePcx(test::makeImage(9, 4, 8, values));
    for (int i = 0; i < 4000; ++i) {
        Bytes b = base;
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int c = 0; c < changes; ++c) {
            // Half the changes land in the first 160 bytes, the header and start of the data; the
            // rest land anywhere in the file.
            const std::size_t at = (next() % 2) ? next() % 160 : next() % b.size();
            b[at] = static_cast<std::uint8_t>(next() >> 24);
        }
        // One time in four the file is also cut to a random length, possibly zero.
        if (next() % 4 == 0) b.resize(next() % b.size());
        PackedBitmap out;
        Result r = readPcx(b, out);
        // Successful reads are not checked; failures must be BadFormat or OutOfMemory and leave no
        // image.
        if (!r) {
            EXPECT_TRUE(r.id() == Msg::BadFormat || r.id() == Msg::OutOfMemory) << r.text();
            EXPECT_TRUE(out.empty());
        }
    }
}
