// The native ".dat" format: version 02 written and read back for every pixel format, the exact
// header bytes, descriptions in Latin-1, the coordinate block, the two older layouts read from
// hand-made bytes, and malformed files.
#include "base/byte_source.h"
#include "base/le.h"
#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

using test::VectorSink;

// Writes img through the native writer into memory; the writer takes size, description and
// coordinates from its own fields, so these are set before Write, and a failed write fails the
// calling test.
std::vector<std::byte> writeNative(const CDIB& img, const std::string& description = {},
                                   const CoordModel& coords = CoordModel{}) {
    auto w = kNativeFormat.make();
    w->m_width = img.width();
    w->m_height = img.height();
    w->m_description = description;
    w->m_coords.Copy(coords);
    VectorSink sink;
    Result r = w->Write(img, sink);
    EXPECT_TRUE(r.ok()) << r.text();
    return sink.bytes;
}

// Opens bytes the way a file is opened: reader chosen by content, whole image.
Result openBytes(const std::vector<std::byte>& bytes, std::unique_ptr<CImageDoc>& doc) {
    MemorySource src({bytes.data(), bytes.size()});
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = OpenImageSource(src, "/data/scene.dat", q, docs);
    // On success exactly one document is expected, and it is moved out to the caller.
    if (r) {
        EXPECT_EQ(docs.size(), 1u);
        doc = std::move(docs.front());
    }
    return r;
}

// Reads bytes through the native reader directly, whatever they start with.
Result readNative(const std::vector<std::byte>& bytes, PackedBitmap& display) {
    // Skips content detection and Prepare, so files with a broken magic still reach the native
    // parser and its own checks.
    MemorySource src({bytes.data(), bytes.size()});
    auto h = kNativeFormat.make();
    h->setSource(&src);
    return h->Read(display);
}

// Little-endian field readers by byte offset, matching the file's layout.
std::uint32_t u32At(const std::vector<std::byte>& b, std::size_t at) { return le::load<std::uint32_t>(b.data() + at); }
std::uint16_t u16At(const std::vector<std::byte>& b, std::size_t at) { return le::load<std::uint16_t>(b.data() + at); }

void putU16(std::vector<std::byte>& b, std::size_t at, std::uint16_t v) { le::store<std::uint16_t>(b.data() + at, v); }
void putU32(std::vector<std::byte>& b, std::size_t at, std::uint32_t v) { le::store<std::uint32_t>(b.data() + at, v); }

// Copies the characters with no terminator; callers pass string_views with explicit lengths when
// embedded zero bytes must go in.
void append(std::vector<std::byte>& b, std::string_view s) {
    for (char c : s) b.push_back(static_cast<std::byte>(c));
}

constexpr std::size_t kL1 = 56 + 32 * 3; // coordinate block of an order-1 model

// NaN never equals itself, so two NaNs count as the same value here; this lets NaN pixels and NaN
// nulls compare.
bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void expectSameImage(const CDIB& got, const CDIB& want) {
    // The size checks are ASSERTs so the loops below never read outside either image.
    ASSERT_EQ(got.width(), want.width());
    ASSERT_EQ(got.height(), want.height());
    EXPECT_EQ(got.formatCode(), want.formatCode());
    EXPECT_EQ(got.dataKind(), want.dataKind());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            EXPECT_TRUE(sameValue(got.GetValue(x, y), want.GetValue(x, y)))
                << x << "," << y << ": " << got.GetValue(x, y) << " vs " << want.GetValue(x, y);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Version 02 round trips

TEST(NativeFile, EveryPixelFormatRoundTripsExactly) {
    struct Case {
        int code;
        std::vector<double> values; // 3 x 2
    };
    // Each list spans its type's extremes; 0.1f is a float value, so it survives the 32-bit store
    // exactly.
    const std::vector<Case> cases = {
        {8, {0, 1, 127, 128, 254, 255}},
        {16, {0, 65535, 1234, 7, 65534, 1}},
        {17, {-32768, 32767, -1, 0, 1, -32767}},
        {32, {0, 4294967295.0, 123456789, 1, 4294967294.0, 2}},
        {33, {-2147483648.0, 2147483647.0, -1, 0, 5, -7}},
        {34, {-1.5, 3.25e10, 0, 1e-30, -3.4e38, 0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.code));
        CDIB img = test::makeImage(3, 2, c.code, c.values);
        const auto bytes = writeNative(img, "a scene");
        // Bits per pixel sit at offset 16; the data kind follows the coordinate block and the data
        // offset, at 24 + L.
        EXPECT_EQ(u16At(bytes, 16), formatBits(c.code));
        EXPECT_EQ(u32At(bytes, 24 + kL1), static_cast<std::uint32_t>(formatKind(c.code)));
        // The pixel rows follow the header exactly, top line first, little-endian.
        const std::size_t B = formatBits(c.code) / 8;
        // Size = coordinate block + 32 fixed header bytes + 7 bytes of "a scene" + 6 pixels of B
        // bytes; for 16 bits, 152 + 32 + 7 + 12 = 203.
        ASSERT_EQ(bytes.size(), kL1 + 32 + 7 + 6 * B);
        const PackedBitmap& data = img.dataBlock();
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(bytes.data() + kL1 + 32 + 7 + y * 3 * B, data.row(y).data(), 3 * B), 0) << y;

        std::unique_ptr<CImageDoc> doc;
        Result r = openBytes(bytes, doc);
        ASSERT_TRUE(r.ok()) << r.text();
        expectSameImage(doc->image(), img);
        EXPECT_EQ(doc->GetDescription(), "a scene");
        // Native files open as file format 3.
        EXPECT_EQ(doc->fileFormat(), 3);
        EXPECT_EQ(doc->image().stats(), img.stats());
        // Written again, the same bytes.
        EXPECT_EQ(writeNative(doc->image(), "a scene"), bytes);
    }
}

TEST(NativeFile, ColourRoundTripsAsThreeBytesPerPixel) {
    // A 2 x 2 block of 24 bits per pixel holds six bytes per row, filled directly below.
    PackedBitmap block = PackedBitmap::allocate(2, 2, 24);
    const int bgr[2][6] = {{1, 2, 3, 250, 251, 252}, {9, 8, 7, 0, 128, 255}};
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 6; ++i) block.row(y)[i] = static_cast<std::byte>(bgr[y][i]);
    CDIB img;
    ASSERT_TRUE(img.Attach(std::move(block), 1, {}, DataKind::Unsigned, nullptr, -1));
    const auto bytes = writeNative(img);
    EXPECT_EQ(u16At(bytes, 16), 24);
    // Colour is written with data kind 0 and 12 data bytes straight after the 32-byte fixed part,
    // as there is no description.
    EXPECT_EQ(u32At(bytes, 24 + kL1), 0u);
    ASSERT_EQ(bytes.size(), kL1 + 32 + 12);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(std::to_integer<int>(bytes[kL1 + 32 + 6 * y + i]), bgr[y][i]);
    std::unique_ptr<CImageDoc> doc;
    ASSERT_TRUE(openBytes(bytes, doc).ok());
    const CDIB& d = doc->image();
    EXPECT_EQ(d.displayBits(), 24);
    EXPECT_FALSE(d.hasRaw());
    // A colour image keeps no separate raw values; its display rows must match the written
    // image's.
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(d.display().row(y).data(), img.display().row(y).data(), 6), 0) << y;
}

TEST(NativeFile, TinyFileHeaderBytesAreExact) {
    CDIB img = test::makeImage(2, 1, 16, {1, 0x0203});
    const auto bytes = writeNative(img, "ab");
    std::vector<std::byte> want;
    // Magic 0xFB18F219 stored little-endian, then height 1 and width 2 as 16-bit fields, height
    // first.
    for (int b : {0x19, 0xF2, 0x18, 0xFB, 1, 0, 2, 0}) want.push_back(static_cast<std::byte>(b));
    append(want, std::string_view("TARNU02\0", 8));
    // 16 bits per pixel and a coordinate block of 152 bytes, the order-1 length.
    for (int b : {16, 0, 152, 0}) want.push_back(static_cast<std::byte>(b));
    const auto coords = CoordModel{}.Write();
    ASSERT_EQ(coords.size(), kL1);
    want.insert(want.end(), coords.begin(), coords.end());
    // Data offset 186 = 152 + 32 + 2, data kind 0, description length 2.
    for (int b : {186, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}) want.push_back(static_cast<std::byte>(b));
    append(want, "ab");
    // The pixels 1 and 0x0203, little-endian: 01 00 03 02, making 190 bytes in all.
    for (int b : {1, 0, 3, 2}) want.push_back(static_cast<std::byte>(b));
    EXPECT_EQ(bytes, want);
    // A file this small (190 bytes) opens: only the older layouts need 512 header bytes.
    std::unique_ptr<CImageDoc> doc;
    Result r = openBytes(bytes, doc);
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(doc->image().GetValue(1, 0), 0x0203);
}

TEST(NativeFile, EmptyDescriptionPutsTheDataAtLPlus32) {
    CDIB img = test::makeImage(2, 2, 8, {10, 20, 30, 40});
    const auto bytes = writeNative(img, "");
    // With no description the data offset is L + 32 and the length field is 0.
    EXPECT_EQ(u32At(bytes, 20 + kL1), kL1 + 32);
    EXPECT_EQ(u32At(bytes, 28 + kL1), 0u);
    ASSERT_EQ(bytes.size(), kL1 + 32 + 4);
    EXPECT_EQ(std::to_integer<int>(bytes[kL1 + 32]), 10);
    std::unique_ptr<CImageDoc> doc;
    ASSERT_TRUE(openBytes(bytes, doc).ok());
    EXPECT_EQ(doc->GetDescription(), "");
    expectSameImage(doc->image(), img);
}

TEST(NativeFile, DescriptionIsLatin1InTheFileAndUtf8InMemory) {
    CDIB img = test::makeImage(1, 1, 8, {5});
    const std::string text = "51\xC2\xB0"
                             "30'N\nline two";
    const auto bytes = writeNative(img, text);
    // In the file the two-byte UTF-8 degree sign becomes the single Latin-1 byte 0xB0, so the
    // stored length is one less than the text's.
    const std::string inFile = "51\xB0"
                               "30'N\nline two";
    EXPECT_EQ(u32At(bytes, 28 + kL1), inFile.size());
    // The data offset follows that byte count, not the UTF-8 length.
    EXPECT_EQ(u32At(bytes, 20 + kL1), kL1 + 32 + inFile.size());
    EXPECT_EQ(std::memcmp(bytes.data() + 32 + kL1, inFile.data(), inFile.size()), 0);
    std::unique_ptr<CImageDoc> doc;
    ASSERT_TRUE(openBytes(bytes, doc).ok());
    EXPECT_EQ(doc->GetDescription(), text);
    EXPECT_EQ(doc->image().GetValue(0, 0), 5);
}

TEST(NativeFile, CharactersOutsideLatin1AreWrittenAsQuestionMarks) {
    CDIB img = test::makeImage(1, 1, 8, {5});
    // The three-byte euro sign has no Latin-1 form and becomes one '?', giving "cost ?5" of 7
    // bytes.
    const auto bytes = writeNative(img, "cost \xE2\x82\xAC"
                                        "5");
    EXPECT_EQ(u32At(bytes, 28 + kL1), 7u);
    std::unique_ptr<CImageDoc> doc;
    ASSERT_TRUE(openBytes(bytes, doc).ok());
    EXPECT_EQ(doc->GetDescription(), "cost ?5");
}

TEST(NativeFile, CoordinateBlocksOfEveryOrderRoundTrip) {
    CDIB img = test::makeImage(2, 2, 16, {1, 2, 3, 4});
    for (int order : {1, 2, 3}) {
        SCOPED_TRACE("order " + std::to_string(order));
        CoordModel m;
        // Origin 440720, 3751320 with pixels of 60 and -60; order 2 is written as Degrees so the
        // coordinate type round trips too.
        m.SetLinear(order == 2 ? CoordType::Degrees : CoordType::Metres, 440720, 3751320, 60, -60);
        m.setOrder(order);
        // Higher orders get a nonzero extra coefficient, so their additional terms are not all
        // zero and their round trip shows.
        if (order > 1) m.coeffs(CoordModel::ForwardX)[3] = 1e-3;
        if (order > 2) m.coeffs(CoordModel::ForwardY)[9] = -2e-6;
        m.setPreferredWindow({1, 2, 3, 4});
        const auto bytes = writeNative(img, "geo", m);
        // The block grows by 32 bytes per term; its length is stored at offset 18 and the block
        // itself starts at 20.
        const std::size_t L = 56 + 32 * coordTermCount(order);
        EXPECT_EQ(u16At(bytes, 18), L);
        const auto block = m.Write();
        ASSERT_EQ(block.size(), L);
        EXPECT_EQ(std::memcmp(bytes.data() + 20, block.data(), L), 0);
        // Data offset L + 32 + 3 for the description "geo".
        EXPECT_EQ(u32At(bytes, 20 + L), L + 32 + 3);
        std::unique_ptr<CImageDoc> doc;
        ASSERT_TRUE(openBytes(bytes, doc).ok());
        EXPECT_TRUE(doc->HasCoordinates());
        EXPECT_TRUE(doc->coords() == m);
        EXPECT_EQ(doc->GetDescription(), "geo");
        expectSameImage(doc->image(), img);
    }
}

TEST(NativeFile, DataOffsetInTheHeaderIsHonoured) {
    CDIB img = test::makeImage(2, 1, 8, {7, 9});
    auto bytes = writeNative(img, "x");
    // Five padding bytes between the description and the data.
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(kL1 + 33), 5, std::byte{0xEE});
    putU32(bytes, 20 + kL1, kL1 + 33 + 5);
    std::unique_ptr<CImageDoc> doc;
    ASSERT_TRUE(openBytes(bytes, doc).ok());
    EXPECT_EQ(doc->image().GetValue(0, 0), 7);
    EXPECT_EQ(doc->image().GetValue(1, 0), 9);
}

TEST(NativeFile, ImagesWiderThanTheHeaderCanHoldAreRefused) {
    // 65536 does not fit the 16-bit width field, so writing must fail.
    CDIB wide = test::makeImage(65536, 1, 8, std::vector<double>(65536, 1));
    auto w = kNativeFormat.make();
    VectorSink sink;
    EXPECT_EQ(w->Write(wide, sink).id(), Msg::FailedToSave);
}

// ---------------------------------------------------------------------------------------------
// Older layouts, from bytes made by hand

namespace {
// Starts an older-layout header by hand: magic, then height at 4 and width at 6.
std::vector<std::byte> headerStart(int width, int height) {
    std::vector<std::byte> b(8);
    putU32(b, 0, 0xFB18F219u);
    putU16(b, 4, static_cast<std::uint16_t>(height));
    putU16(b, 6, static_cast<std::uint16_t>(width));
    return b;
}
} // namespace

TEST(NativeFile, ReadsVersion01WithFloatData) {
    CoordModel m;
    m.SetLinear(CoordType::Metres, 100, 200, 2, -2);
    auto b = headerStart(3, 2);
    append(b, std::string_view("TARNU01\0", 8));
    // Bytes 16 to 19 hold bits per pixel and the coordinate block length, as in version 02.
    b.resize(20);
    putU16(b, 16, 32);
    putU16(b, 18, static_cast<std::uint16_t>(kL1));
    const auto block = m.Write();
    b.insert(b.end(), block.begin(), block.end());
    // The zero byte ends the description; "garbage" after it and the 0x41 fill must not reach it.
    append(b, std::string_view("old \xB0text\0garbage", 17));
    // Older layouts keep their pixels at byte 512.
    b.resize(512, std::byte{0x41});
    // Version 01 with 32 bits reads as float data, format 34, not as 32-bit integers.
    const float values[6] = {1.5f, -2.25f, 0, 1e20f, -1e-5f, 3};
    for (float v : values) {
        std::byte f[4];
        le::store<float>(f, v);
        b.insert(b.end(), f, f + 4);
    }
    std::unique_ptr<CImageDoc> doc;
    Result r = openBytes(b, doc);
    ASSERT_TRUE(r.ok()) << r.text();
    const CDIB& d = doc->image();
    EXPECT_EQ(d.formatCode(), 34);
    ASSERT_EQ(d.width(), 3);
    ASSERT_EQ(d.height(), 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.GetValue(i % 3, i / 3), static_cast<double>(values[i])) << i;
    // The Latin-1 byte 0xB0 is read back as the UTF-8 degree sign.
    EXPECT_EQ(doc->GetDescription(), "old \xC2\xB0text");
    EXPECT_TRUE(doc->coords() == m);
}

TEST(NativeFile, ReadsVersion01With16BitData) {
    auto b = headerStart(2, 1);
    append(b, std::string_view("TARNU01\0", 8));
    b.resize(20);
    putU16(b, 16, 16);
    putU16(b, 18, 0); // no coordinate block: the description starts at 20
    append(b, std::string_view("v1\0", 3));
    b.resize(512);
    // 0x1234 and 0xFFFF, little-endian.
    for (int v : {0x34, 0x12, 0xFF, 0xFF}) b.push_back(static_cast<std::byte>(v));
    std::unique_ptr<CImageDoc> doc;
    ASSERT_TRUE(openBytes(b, doc).ok());
    EXPECT_EQ(doc->image().formatCode(), 16);
    EXPECT_EQ(doc->image().GetValue(0, 0), 0x1234);
    EXPECT_EQ(doc->image().GetValue(1, 0), 65535);
    EXPECT_EQ(doc->GetDescription(), "v1");
    // With no coordinate block the document keeps the default model.
    EXPECT_TRUE(doc->coords() == CoordModel{});
}

TEST(NativeFile, ReadsTheEarliestLayout) {
    auto b = headerStart(3, 2);
    b.push_back(std::byte{0}); // byte 8: not "TARNU0"
    append(b, std::string_view("first \xB0 scene\0", 14));
    // Filler 0x7F up to the data at 512.
    b.resize(512, std::byte{0x7F});
    for (int v : {1, 2, 3, 4, 5, 255}) b.push_back(static_cast<std::byte>(v));
    std::unique_ptr<CImageDoc> doc;
    Result r = openBytes(b, doc);
    ASSERT_TRUE(r.ok()) << r.text();
    const CDIB& d = doc->image();
    // The earliest layout holds 8-bit data: six bytes give a 3 x 2 image.
    EXPECT_EQ(d.formatCode(), 8);
    ASSERT_EQ(d.width(), 3);
    ASSERT_EQ(d.height(), 2);
    EXPECT_EQ(d.GetValue(0, 0), 1);
    EXPECT_EQ(d.GetValue(2, 0), 3);
    EXPECT_EQ(d.GetValue(2, 1), 255);
    EXPECT_EQ(doc->GetDescription(), "first \xC2\xB0 scene");
}

TEST(NativeFile, OlderLayoutsShorterThan512BytesFail) {
    auto b = headerStart(2, 2);
    b.push_back(std::byte{0});
    append(b, "short");
    // Only 100 bytes, short of the 512 the older layouts need before their data.
    b.resize(100);
    PackedBitmap d;
    Result r = readNative(b, d);
    EXPECT_EQ(r.id(), Msg::BadFormat);
    EXPECT_TRUE(d.empty());
}

// ---------------------------------------------------------------------------------------------
// Malformed files: a clear failure, no crash, nothing allocated beyond what the file justifies

namespace {
// A valid 3 x 2 16-bit file with description "desc", the base that the malformed tests corrupt.
std::vector<std::byte> validFile() {
    CDIB img = test::makeImage(3, 2, 16, {1, 2, 3, 4, 5, 6});
    return writeNative(img, "desc");
}

// Every refusal must be a format error with a reason and leave the display empty.
void expectRefused(const std::vector<std::byte>& bytes, const std::string& what) {
    PackedBitmap d;
    Result r = readNative(bytes, d);
    EXPECT_FALSE(r.ok()) << what;
    EXPECT_EQ(r.id(), Msg::BadFormat) << what << ": " << r.text();
    EXPECT_FALSE(r.detail().empty()) << what;
    EXPECT_TRUE(d.empty()) << what;
}
} // namespace

TEST(NativeFileMalformed, EveryTruncationFails) {
    const auto good = validFile();
    PackedBitmap d;
    ASSERT_TRUE(readNative(good, d).ok());
    // Every prefix, from empty to one byte short, must be refused.
    for (std::size_t n = 0; n < good.size(); ++n)
        expectRefused(std::vector<std::byte>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)),
                      "first " + std::to_string(n) + " bytes");
}

TEST(NativeFileMalformed, TruncatedDataSaysSo) {
    auto bytes = validFile();
    // Dropping the last data byte must be reported as truncation.
    bytes.pop_back();
    PackedBitmap d;
    Result r = readNative(bytes, d);
    EXPECT_EQ(r.id(), Msg::BadFormat);
    EXPECT_NE(r.detail().find("truncated"), std::string::npos) << r.text();
}

TEST(NativeFileMalformed, WrongMagic) {
    for (int at = 0; at < 4; ++at) {
        auto bytes = validFile();
        // Flipping the low bit of any one magic byte makes the file unrecognised.
        bytes[at] ^= std::byte{0x01};
        expectRefused(bytes, "magic byte " + std::to_string(at));
    }
}

TEST(NativeFileMalformed, ZeroSizes) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 2}, {3, 0}, {0, 0}}) {
        auto bytes = validFile();
        // Height goes to offset 4 and width to 6.
        putU16(bytes, 4, static_cast<std::uint16_t>(h));
        putU16(bytes, 6, static_cast<std::uint16_t>(w));
        expectRefused(bytes, std::to_string(w) + "x" + std::to_string(h));
    }
}

TEST(NativeFileMalformed, HugeSizesAreRefusedBeforeAllocating) {
    auto bytes = validFile();
    // 65535 x 65535 pixels of 32 bits would need about 17 GB; the short file must be reported as
    // truncated instead.
    putU16(bytes, 4, 65535);
    putU16(bytes, 6, 65535);
    putU16(bytes, 16, 32);
    PackedBitmap d;
    Result r = readNative(bytes, d);
    EXPECT_EQ(r.id(), Msg::BadFormat);
    EXPECT_NE(r.detail().find("truncated"), std::string::npos) << r.text();
}

TEST(NativeFileMalformed, BadBitsPerPixel) {
    // The file's real value is 16; these cover zero, sub-byte, uneven, 17 and sizes beyond the
    // formats.
    for (int bits : {0, 1, 4, 12, 17, 48, 64, 65535}) {
        auto bytes = validFile();
        putU16(bytes, 16, static_cast<std::uint16_t>(bits));
        expectRefused(bytes, "bits " + std::to_string(bits));
    }
}

TEST(NativeFileMalformed, BadDataKind) {
    // Kinds past the known ones are refused.
    for (std::uint32_t kind : {3u, 4u, 0x80000000u, 0xFFFFFFFFu}) {
        auto bytes = validFile();
        putU32(bytes, 24 + kL1, kind);
        expectRefused(bytes, "kind " + std::to_string(kind));
    }
    // Float needs 32 bits; colour cannot be signed.
    auto floatOf16 = validFile();
    putU32(floatOf16, 24 + kL1, 2);
    expectRefused(floatOf16, "16-bit float");
    CDIB rgb;
    ASSERT_TRUE(rgb.Attach(PackedBitmap::allocate(1, 1, 24), 1, {}, DataKind::Unsigned, nullptr, -1));
    auto signedColour = writeNative(rgb);
    putU32(signedColour, 24 + kL1, 1);
    expectRefused(signedColour, "signed colour");
}

TEST(NativeFileMalformed, DescriptionLongerThanTheFile) {
    const auto good = validFile();
    // The file's whole size, one byte more than remains after the description starts at L + 32,
    // and two values near the 32-bit limit.
    for (std::uint32_t d : {static_cast<std::uint32_t>(good.size()), static_cast<std::uint32_t>(good.size() - kL1 - 31),
                            0x7FFFFFFFu, 0xFFFFFFFFu}) {
        auto bytes = good;
        putU32(bytes, 28 + kL1, d);
        expectRefused(bytes, "description length " + std::to_string(d));
    }
}

TEST(NativeFileMalformed, CoordinateBlockLongerThanTheFile) {
    auto bytes = validFile();
    // A 65535-byte coordinate block runs past the end of this short file.
    putU16(bytes, 18, 65535);
    expectRefused(bytes, "coordinate block");
}

TEST(NativeFileMalformed, DataOffsetPastTheEnd) {
    // 1000 lies past the end of the file, like the two huge offsets.
    for (std::uint32_t off : {0xFFFFFFFFu, 0x80000000u, 1000u}) {
        auto bytes = validFile();
        putU32(bytes, 20 + kL1, off);
        expectRefused(bytes, "data offset " + std::to_string(off));
    }
}

TEST(NativeFileMalformed, DataOffsetInsideTheHeaderIsRefused) {
    // validFile's header is 32 + L + 4 bytes ("desc"); every offset below that would show
    // header bytes as pixels.
    const std::uint32_t header = kL1 + 36;
    for (std::uint32_t off : {0u, 4u, 20u, header - 1}) {
        auto bytes = validFile();
        putU32(bytes, 20 + kL1, off);
        PackedBitmap d;
        Result r = readNative(bytes, d);
        EXPECT_EQ(r.id(), Msg::BadFormat) << off;
        EXPECT_EQ(r.detail(), "The native header puts the pixel data at offset " + std::to_string(off) +
                                  ", inside the " + std::to_string(header) + "-byte header.");
        EXPECT_TRUE(d.empty());
    }
    // An offset equal to the header size itself is accepted.
    auto bytes = validFile();
    putU32(bytes, 20 + kL1, header);
    PackedBitmap d;
    EXPECT_TRUE(readNative(bytes, d).ok());
}

TEST(NativeFileMalformed, CoordinateBlockOfAnotherSizeKeepsTheImageUsable) {
    // An 8-byte block is not a coordinate block: the pixel model is kept and the rest is read.
    CDIB img = test::makeImage(2, 1, 8, {3, 4});
    // A version 02 header whose coordinate block is 8 bytes of 0x5A instead of a model's length.
    std::vector<std::byte> b = headerStart(2, 1);
    append(b, std::string_view("TARNU02\0", 8));
    b.resize(20);
    putU16(b, 16, 8);
    putU16(b, 18, 8);
    b.resize(28, std::byte{0x5A});
    b.resize(40);
    // With L = 8 the fields move: data offset 41 = 8 + 32 + 1 at 28, kind 0 at 32, description
    // length 1 at 36.
    putU32(b, 28, 8 + 32 + 1);
    putU32(b, 32, 0);
    putU32(b, 36, 1);
    append(b, "z");
    b.push_back(std::byte{3});
    b.push_back(std::byte{4});
    std::unique_ptr<CImageDoc> doc;
    Result r = openBytes(b, doc);
    ASSERT_TRUE(r.ok()) << r.text();
    // The 8-byte block is skipped and the default coordinate model kept.
    EXPECT_TRUE(doc->coords() == CoordModel{});
    EXPECT_EQ(doc->GetDescription(), "z");
    expectSameImage(doc->image(), img);
}

TEST(NativeFileMalformed, CorruptedHeaderBytesNeverCrash) {
    const auto good = validFile();
    // The header ends after the four bytes of "desc".
    const std::size_t headerEnd = 32 + kL1 + 4;
    for (std::size_t at = 0; at < headerEnd; ++at)
        for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            auto bytes = good;
            bytes[at] = static_cast<std::byte>(v);
            PackedBitmap d;
            Result r = readNative(bytes, d);
            if (r.ok()) {
                EXPECT_GT(d.width(), 0);
                EXPECT_GT(d.height(), 0);
                // A read that succeeds must yield no more pixels than the file has bytes.
                EXPECT_LE(static_cast<std::uint64_t>(d.width()) * d.height(), bytes.size()) << at;
            } else {
                EXPECT_FALSE(r.text().empty());
                EXPECT_TRUE(d.empty());
            }
        }
}

// ---------------------------------------------------------------------------------------------
// The null value and rule behind the description

namespace {
/// A 3 x 2 16-bit image with a null value, written with description "d".
std::vector<std::byte> fileWithNull(double value, unsigned rule) {
    // The last pixel holds 65535, the value tests use as the null.
    CDIB img = test::makeImage(3, 2, 16, {1, 2, 3, 4, 5, 65535});
    img.setNull(value, rule);
    return writeNative(img, "d");
}
constexpr std::size_t kNullAt = kL1 + 32 + 1; // after the description "d"
} // namespace

TEST(NativeFileNull, EveryNullRuleAndValueRoundTrips) {
    struct Case {
        int code;
        double value;
        unsigned rule;
    };
    // Rules 0 to 4 across integer and float formats, including a NaN null that only sameValue can
    // compare.
    const Case cases[] = {{16, 65535, 0}, {8, 0, 0},        {17, -9999, 1},
                          {33, 0, 2},     {34, -3.0e38, 3}, {34, std::numeric_limits<double>::quiet_NaN(), 0},
                          {32, 7, 4},     {34, 1.5e-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.code) + " null " + std::to_string(c.value));
        CDIB img = test::makeImage(3, 2, c.code, {1, 2, 3, 4, 5, 6});
        img.setNull(c.value, c.rule);
        const auto bytes = writeNative(img, "scene");
        std::unique_ptr<CImageDoc> doc;
        Result r = openBytes(bytes, doc);
        ASSERT_TRUE(r.ok()) << r.text();
        const NullSpec& got = doc->image().nullSpec();
        EXPECT_TRUE(got.active());
        EXPECT_TRUE(sameValue(got.value, c.value)) << got.value;
        EXPECT_EQ(got.rule, c.rule);
        EXPECT_EQ(doc->GetDescription(), "scene");
        expectSameImage(doc->image(), img);
        // Written again, the same bytes.
        EXPECT_EQ(writeNative(doc->image(), "scene"), bytes);
    }
}

TEST(NativeFileNull, TheBlockLiesBetweenTheDescriptionAndTheDataOffset) {
    const auto bytes = fileWithNull(65535, 3);
    // The null block is 20 bytes: an 8-byte tag, the value as a little-endian double, then the
    // rule as a u32.
    EXPECT_EQ(u32At(bytes, 20 + kL1), kL1 + 32 + 1 + 20); // the data offset skips the block
    EXPECT_EQ(std::memcmp(bytes.data() + kNullAt, "TARNUNV\x01", 8), 0);
    EXPECT_EQ(le::load<double>(bytes.data() + kNullAt + 8), 65535);
    EXPECT_EQ(u32At(bytes, kNullAt + 16), 3u);
    // After the block come 3 x 2 pixels of 2 bytes.
    ASSERT_EQ(bytes.size(), kNullAt + 20 + 12);
}

TEST(NativeFileNull, AnImageWithoutANullIsWrittenAsBefore) {
    // No block: the data follows the description, and the file reads back with no null.
    CDIB img = test::makeImage(3, 2, 16, {1, 2, 3, 4, 5, 6});
    const auto bytes = writeNative(img, "d");
    // Without a null the offset is L + 32 + 1, straight after "d".
    EXPECT_EQ(u32At(bytes, 20 + kL1), kL1 + 32 + 1);
    ASSERT_EQ(bytes.size(), kL1 + 32 + 1 + 12);
    std::unique_ptr<CImageDoc> doc;
    ASSERT_TRUE(openBytes(bytes, doc).ok());
    EXPECT_FALSE(doc->image().nullSpec().active());
}

TEST(NativeFileNull, OtherBytesBeforeTheDataAreNotANull) {
    // A file whose data offset leaves a gap holding something else reads as it always did.
    auto bytes = fileWithNull(65535, 0);
    // Changing the first tag byte turns the 20 bytes into an unnamed gap before the data, so no
    // null is set and 65535 reads as an ordinary pixel.
    bytes[kNullAt] = std::byte{'X'};
    std::unique_ptr<CImageDoc> doc;
    ASSERT_TRUE(openBytes(bytes, doc).ok());
    EXPECT_FALSE(doc->image().nullSpec().active());
    EXPECT_EQ(doc->image().GetValue(2, 1), 65535);
}

TEST(NativeFileNull, AnUnknownNullRuleIsRefused) {
    auto bytes = fileWithNull(65535, 0);
    // Rule 5 lies past the known rules 0 to 4.
    putU32(bytes, kNullAt + 16, 5);
    expectRefused(bytes, "null rule 5");
    putU32(bytes, kNullAt + 16, 0xFFFFFFFFu);
    expectRefused(bytes, "null rule 0xFFFFFFFF");
}

TEST(NativeFileNull, EveryTruncationOfAFileWithANullFails) {
    // Cuts inside the null block are covered as well.
    const auto good = fileWithNull(-1, 1);
    for (std::size_t n = 0; n < good.size(); ++n)
        expectRefused(std::vector<std::byte>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)),
                      "first " + std::to_string(n) + " bytes");
}

TEST(NativeFile, AnImageOfTheLargestFloatKeepsItAsItsMinimum) {
    // The statistics start at the largest float and its negative: an image made only of those
    // values must not report the other one as its extreme.
    for (double v : {3.4028234663852886e38, -3.4028234663852886e38}) {
        CDIB img = test::makeImage(2, 2, 34, std::vector<double>(4, v));
        std::unique_ptr<CImageDoc> doc;
        ASSERT_TRUE(openBytes(writeNative(img), doc).ok());
        // Both the minimum and the maximum must equal v.
        EXPECT_EQ(doc->image().stats().min, v);
        EXPECT_EQ(doc->image().stats().max, v);
    }
}
