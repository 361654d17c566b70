// The TIFF reader: files written here with libtiff's own writer (every sample depth and format,
// narrow samples, colour maps, RGB, separate and interleaved bands, tiles, pages, overviews,
// GeoTIFF tags, descriptions, null values), extraction areas, steps and band ranges, progress
// and cancel, malformed files, and real files checked against GDAL.
#include "base/byte_source.h"
#include "base/le.h"
#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

// Files are written with libtiff itself; the tests skip when the reader is not built in.
#if __has_include(<tiffio.h>)

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// ---- writing test files -------------------------------------------------------------------

const TIFFFieldInfo kTestGeoFields[] = {
    {33550, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoPixelScale")},
    {33922, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoTiePoints")},
    {34264, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoTransformationMatrix")},
    {34735, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
    {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
};

/// One directory to write: the stored sample bytes of each plane, row after row, rows packed to
/// whole bytes (one plane unless PlanarConfiguration is 2).
struct Page {
    // Page fields map one to one onto the tags writePage sets. spp is samples per pixel and bps is
    // bits per sample. The defaults describe a single 8-bit minimum-is-black pixel, stored
    // interleaved, uncompressed, in one strip.
    int width = 1, height = 1, spp = 1, bps = 8;
    int format = SAMPLEFORMAT_UINT;
    int photometric = PHOTOMETRIC_MINISBLACK;
    int planar = PLANARCONFIG_CONTIG;
    // writePage turns 0 into the full height, so the image is written as one strip. Ignored when
    // tileWidth is set, because tiles replace strips.
    int rowsPerStrip = 0; // 0: one strip
    // A tileWidth above 0 makes writePage write tiles instead of strips. tileHeight must then be
    // set as well, since it is both the tile length tag and the row step of the tile loop.
    int tileWidth = 0, tileHeight = 0;
    int compression = COMPRESSION_NONE;
    // 0 writes no NewSubfileType tag at all. A value such as FILETYPE_PAGE or
    // FILETYPE_REDUCEDIMAGE is written as given.
    std::uint32_t subfile = 0;
    // ExtraSamples values, one per sample beyond the colour ones. The tag is written only when
    // this is not empty, with its size as the count.
    std::vector<std::uint16_t> extra;
    std::string description;
    // The three channel blocks follow each other, so a map for 8-bit indices holds 768 entries and
    // one for 4-bit indices holds 48. writePage splits it into thirds.
    std::vector<std::uint16_t> colourMap; // red, green, blue, 2^bps each
    // One vector per plane, each rows of rowBytes() bytes. Contiguous data uses one vector; with
    // separate planes there is one vector per sample, written plane after plane.
    std::vector<std::vector<std::uint8_t>> planes;
    // Optional hook, called after the standard tags and before any pixel data. It sets extra tags,
    // such as the GeoTIFF ones merged from kTestGeoFields.
    std::function<void(TIFF*)> tags;

    // Bytes in one stored row of one plane, with the bits rounded up to a whole byte. For example,
    // 11 one-bit pixels give (11 + 7) / 8 = 2 bytes, and 2 interleaved pixels of three 16-bit
    // samples give 96 bits, so 12 bytes.
    std::size_t rowBytes() const {
        // With separate planes each plane carries one sample per pixel, whatever spp is.
        const int perPixel = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
        return (static_cast<std::size_t>(width) * perPixel * bps + 7) / 8;
    }
};

// Copies the values' bytes in host order, with no conversion. It is used to turn 16-bit sample
// arrays into the byte planes a Page holds.
template <typename T> std::vector<std::uint8_t> bytesOf(const std::vector<T>& values) {
    std::vector<std::uint8_t> b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// Writes one directory: it registers the custom tags, sets the layout tags, then the optional tags
// and the tags hook, then writes the pixel data as tiles or strips. TIFFWriteDirectory closes the
// directory, so the next call starts the next page. The ASSERTs return from this function early on
// a failed write.
void writePage(TIFF* tif, const Page& p) {
    // The custom field info must be known before the tags hook sets any of the GeoTIFF tags, or
    // TIFFSetField would not recognise those tag numbers.
    TIFFMergeFieldInfo(tif, kTestGeoFields, sizeof kTestGeoFields / sizeof kTestGeoFields[0]);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    // Left out when 0, so ordinary pages carry no subfile type and only pages, overviews and masks
    // are marked.
    if (p.subfile) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, p.subfile);
    // The count is passed before the array, as libtiff expects for ExtraSamples.
    if (!p.extra.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(p.extra.size()), p.extra.data());
    if (!p.description.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, p.description.c_str());
    // The map is handed over as three pointers into the one vector: red at the start, green at n,
    // and blue at 2n.
    if (!p.colourMap.empty()) {
        // Entries per channel. For example, 3 * 256 entries give n = 256.
        const std::size_t n = p.colourMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, p.colourMap.data(), p.colourMap.data() + n, p.colourMap.data() + 2 * n);
    }
    // Runs while the directory is still being filled, before any strip or tile is written.
    if (p.tags) p.tags(tif);
    const std::size_t rb = p.rowBytes();
    // Tiled branch. Every plane is cut into tileWidth by tileHeight blocks, left to right and top
    // to bottom.
    if (p.tileWidth > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileHeight);
        // Bytes of one pixel in one plane; only whole-byte samples are tiled here. For example,
        // 16-bit grey gives 2 bytes, and three interleaved 16-bit samples give 6.
        const std::size_t px = static_cast<std::size_t>(p.planar == PLANARCONFIG_SEPARATE ? 1 : p.spp) * p.bps / 8;
        // A full-size tile buffer, even for the partial tiles at the right and bottom edges,
        // because a tile is always stored at its full size.
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(p.tileWidth) * p.tileHeight * px);
        for (std::size_t plane = 0; plane < p.planes.size(); ++plane)
            for (int ty = 0; ty < p.height; ty += p.tileHeight)
                for (int tx = 0; tx < p.width; tx += p.tileWidth) {
                    // Refilled for every tile so that the area past the image edge holds this
                    // padding byte and not the previous tile's pixels. A reader that took padding
                    // for pixels would then show values the tests do not expect.
                    std::fill(tile.begin(), tile.end(), 0xEE); // padding outside the image
                    // Only the part of the tile inside the image is copied. For example, with a
                    // width of 37 and 16-wide tiles, the tile at tx = 32 gets 5 columns and the
                    // rest stays padding.
                    for (int y = 0; y < p.tileHeight && ty + y < p.height; ++y)
                        for (int x = 0; x < p.tileWidth && tx + x < p.width; ++x)
                            std::memcpy(&tile[(static_cast<std::size_t>(y) * p.tileWidth + x) * px],
                                        &p.planes[plane][static_cast<std::size_t>(ty + y) * rb + (tx + x) * px], px);
                    // Turns the tile's top-left pixel and its plane into libtiff's tile index. The
                    // plane term matters only for separate planes, where each plane has its own
                    // run of tiles.
                    const auto index = TIFFComputeTile(tif, tx, ty, 0, static_cast<std::uint16_t>(plane));
                    // A negative result means the tile could not be encoded or written.
                    ASSERT_GE(TIFFWriteEncodedTile(tif, index, tile.data(), static_cast<tmsize_t>(tile.size())), 0);
                }
    } else {
        // A rowsPerStrip of 0 means one strip holding every row.
        const int rps = p.rowsPerStrip > 0 ? p.rowsPerStrip : p.height;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
        // Ceiling division. For example, 29 rows with 4 rows per strip give 8 strips, the last
        // holding one row.
        const int strips = (p.height + rps - 1) / rps;
        for (std::size_t plane = 0; plane < p.planes.size(); ++plane)
            for (int s = 0; s < strips; ++s) {
                // Rows in this strip: rps, except in the last strip. For example, 29 − 7 * 4 = 1.
                const int rows = std::min(rps, p.height - s * rps);
                // Copies rows s * rps up to s * rps + rows of this plane, each rb bytes long.
                std::vector<std::uint8_t> strip(p.planes[plane].begin() + static_cast<std::ptrdiff_t>(s * rps * rb),
                                                p.planes[plane].begin() +
                                                    static_cast<std::ptrdiff_t>((s * rps + rows) * rb));
                // Strips are numbered plane after plane, so strip s of plane k has index k *
                // strips + s. That is the order TIFF uses for separate planes.
                ASSERT_GE(TIFFWriteEncodedStrip(tif, static_cast<std::uint32_t>(plane) * strips + s, strip.data(),
                                                static_cast<tmsize_t>(strip.size())),
                          0);
            }
    }
    // Finishing the directory here means each Page becomes one IFD, in the order of the pages
    // vector.
    ASSERT_TRUE(TIFFWriteDirectory(tif));
}

// libtiff's writer works on files, so the pages go to a temporary file and are read back as bytes.
// Mode "wb" gives a big-endian (MM) file and "wl" a little-endian (II) one.
std::vector<std::byte> writeTiff(const std::vector<Page>& pages, bool bigEndian = false) {
    test::TempDir dir;
    const std::string path = dir.path("t.tif");
    TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    // EXPECT rather than ASSERT, because this function returns a value. A failed open gives an
    // empty vector, which the reader then refuses.
    EXPECT_NE(tif, nullptr);
    if (!tif) return {};
    for (const Page& p : pages) writePage(tif, p);
    // Closing before reading the file back, so that every strip and directory is in the file.
    TIFFClose(tif);
    const auto raw = test::readFile(path);
    std::vector<std::byte> out(raw.size());
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

// A one-plane minimum-is-black page in a single strip; all other fields keep their defaults. The
// bytes must already be packed as rowBytes() describes.
Page greyPage(int w, int h, int bps, int format, std::vector<std::uint8_t> bytes) {
    Page p;
    p.width = w;
    p.height = h;
    p.bps = bps;
    p.format = format;
    p.planes = {std::move(bytes)};
    return p;
}

// ---- reading ------------------------------------------------------------------------------

class Questions final : public OpenQuestions {
public:
    // Inclusive and exclusive edges are converted in chooseExtraction. For example, {5, 3, 30, 27}
    // asks for columns 5 to 29 and rows 3 to 26.
    std::optional<Rect> area; // right and bottom exclusive
    int stepX = 1, stepY = 1;
    // An inclusive pair of band numbers counted from 1. For example, (2, 3) keeps bands 2 and 3 of
    // three.
    std::optional<std::pair<int, int>> bands; // 1-based
    Progress* prog = nullptr;
    // The request as the reader offered it, before this class changed it. Tests read from it the
    // full size, the band count and the default band range.
    ExtractionRequest asked;

    // Answers the reader's extraction question and always accepts it. Fields the test leaves unset
    // keep the reader's values, except the steps, which are always overwritten (1 by default).
    bool chooseExtraction(ExtractionRequest& req) override {
        // Copied first, so asked holds the offer and not the answer.
        asked = req;
        if (area) {
            req.firstX = area->left;
            req.firstY = area->top;
            // The reader's last column and row are inclusive, hence the − 1.
            req.lastX = area->right - 1;
            req.lastY = area->bottom - 1;
        }
        req.stepX = stepX;
        req.stepY = stepY;
        if (bands) {
            req.firstBand = bands->first;
            req.lastBand = bands->second;
        }
        return true;
    }
    // Null means no progress reporting.
    Progress* progress() override { return prog; }
};

// Opens bytes from memory as if they were the file at path. The path's leaf gives the document
// names tested below, such as "scene #01.tif" for the first band or page, and it also appears in
// extract descriptions.
Result openBytes(const std::vector<std::byte>& bytes, std::vector<std::unique_ptr<CImageDoc>>& docs,
                 Questions* questions = nullptr, const std::string& path = "/data/scene.tif") {
    // A view of the caller's bytes, which outlive the call.
    MemorySource src({bytes.data(), bytes.size()});
    // Used when the caller has no questions, and accepts the reader's defaults as offered.
    Questions plain;
    return OpenImageSource(src, path, questions ? *questions : plain, docs);
}

// For files expected to open as exactly one document. It returns null when none opened, so callers
// ASSERT_TRUE on the result.
std::unique_ptr<CImageDoc> openOne(const std::vector<std::byte>& bytes, Questions* q = nullptr) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openBytes(bytes, docs, q);
    EXPECT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(docs.size(), 1u);
    return docs.empty() ? nullptr : std::move(docs.front());
}

/// The stored values of an image as doubles, top line first (raw block, else display block).
std::vector<double> valuesOf(const CDIB& d) {
    // The raw block when the image has one, otherwise the display block. The value type below
    // follows the same choice.
    const PackedBitmap& b = d.dataBlock();
    // Bytes per value: 1, 2 or 4 for the sample kinds tested here.
    const int bytes = b.bits() / 8;
    // Display data has no data kind of its own and is read as unsigned bytes, such as grey levels
    // or palette indices.
    const DataKind kind = d.hasRaw() ? d.dataKind() : DataKind::Unsigned;
    std::vector<double> out;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) {
            // Value x of row y, rows top first. Row padding is skipped, because each row is taken
            // from its own start.
            const std::byte* p = b.row(y).data() + static_cast<std::size_t>(x) * bytes;
            double v = 0;
            // One byte, read as signed when the kind says so. For example, the stored byte 0xFF
            // gives −1 for signed data and 255 otherwise.
            if (bytes == 1) v = kind == DataKind::Signed ? static_cast<std::int8_t>(*p) : std::to_integer<int>(*p);
            else if (bytes == 2) {
                // The block is read as little-endian whatever the file's byte order, so big-endian
                // files must already have been swapped by the reader.
                if (kind == DataKind::Signed) v = le::load<std::int16_t>(p);
                else v = le::load<std::uint16_t>(p);
            } else if (kind == DataKind::Float) {
                // Copied out rather than cast, to read the four bytes as a float without aliasing
                // the byte buffer.
                float f;
                std::memcpy(&f, p, 4);
                v = f;
            } else if (kind == DataKind::Signed) v = le::load<std::int32_t>(p);
            else v = le::load<std::uint32_t>(p);
            out.push_back(v);
        }
    return out;
}

/// FNV-1a over the stored bytes of the image's values, top line first, no row padding; for
/// 24-bit images over one channel (0 red, 1 green, 2 blue).
std::uint64_t checksum(const CDIB& d, int channel = -1) {
    const PackedBitmap& b = d.dataBlock();
    // FNV-1a 64: the standard offset basis and prime. Each byte is XORed into the hash, which is
    // then multiplied by the prime.
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&](std::byte v) { h = (h ^ std::to_integer<std::uint64_t>(v)) * 0x100000001b3ull; };
    // Bytes per value in the block: 1, 2 or 4, or 3 for 24-bit colour.
    const std::size_t bytes = static_cast<std::size_t>(b.bits() / 8);
    for (int y = 0; y < d.height(); ++y) {
        const std::byte* row = b.row(y).data();
        // 24-bit rows store each pixel as blue, green, red, so channel c sits at byte 3x + 2 − c.
        // For example, red (0) is at byte 2 of each pixel.
        if (b.bits() == 24) {
            for (int x = 0; x < d.width(); ++x) add(row[3 * x + (2 - channel)]);
        } else {
            // Other depths hash every value byte of the row and skip only the padding after the
            // last pixel.
            for (std::size_t i = 0; i < bytes * static_cast<std::size_t>(d.width()); ++i) add(row[i]);
        }
    }
    return h;
}

// Only the leaf, such as "scene #02.tif", so tests need not care how the reader builds the
// directory part.
std::string fileName(const CImageDoc& d) { return std::filesystem::path(d.GetPathName()).filename().string(); }

// Colour table entries are four bytes each in blue, green, red order; the fourth byte is not read.
// The result is returned as red, green, blue.
std::array<unsigned, 3> colourAt(const CDIB& d, int i) {
    auto t = d.display().colourTable();
    return {std::to_integer<unsigned>(t[4 * i + 2]), std::to_integer<unsigned>(t[4 * i + 1]),
            std::to_integer<unsigned>(t[4 * i])};
}

// kTiffFormat.make() gives nothing in a build without the TIFF reader, and the test then skips.
// The trailing static_assert makes the macro need a semicolon like a statement.
#define REQUIRE_TIFF_READER()                                                                                          \
    if (!kTiffFormat.make()) {                                                                                         \
        GTEST_SKIP() << "this build has no TIFF reader (libtiff was not found)";                                       \
    }                                                                                                                  \
    static_assert(true)

// ---- files built here ---------------------------------------------------------------------

TEST(TiffFile, EverySampleFormatKeepsItsValuesInBothByteOrders) {
    REQUIRE_TIFF_READER();
    // bits and kind are the expected raw depth and value kind. raw is false where the reader shows
    // the values directly in the display block, so there is no raw block to check.
    struct Case {
        int bps, format;
        std::vector<double> values;
        int bits;
        DataKind kind;
        bool raw;
    };
    const std::vector<Case> cases = {
        {8, SAMPLEFORMAT_UINT, {0, 7, 200, 255, 13, 1}, 8, DataKind::Unsigned, false},
        {8, SAMPLEFORMAT_INT, {-128, -1, 0, 127, 5, -7}, 8, DataKind::Signed, true},
        {16, SAMPLEFORMAT_UINT, {0, 1, 65535, 300, 40000, 2}, 16, DataKind::Unsigned, true},
        {16, SAMPLEFORMAT_INT, {-32768, -2, 0, 32767, 1000, -999}, 16, DataKind::Signed, true},
        {32, SAMPLEFORMAT_UINT, {0, 4000000000.0, 1, 70000, 5, 9}, 32, DataKind::Unsigned, true},
        {32, SAMPLEFORMAT_INT, {-2000000000.0, 2000000000.0, -1, 0, 3, 4}, 32, DataKind::Signed, true},
        {32, SAMPLEFORMAT_IEEEFP, {-1.5, 0.25, 1e30, -3.0e-5, 7, 8}, 32, DataKind::Float, true},
    };
    // Every case is written once little-endian (II) and once big-endian (MM), and both must read
    // back the same.
    for (const Case& c : cases)
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.bps << "-bit format " << c.format << (big ? " MM" : " II"));
            std::vector<std::uint8_t> bytes;
            // Values are packed in host order. Negative integers become their two's-complement bit
            // patterns for the unsigned store.
            for (double v : c.values) {
                std::uint8_t b[4];
                if (c.format == SAMPLEFORMAT_IEEEFP) {
                    const float f = static_cast<float>(v);
                    std::memcpy(b, &f, 4);
                } else if (c.bps == 8) {
                    // Going through long long first: converting a negative double straight to an
                    // unsigned type is undefined. For example, −1 becomes 0xFF this way.
                    b[0] = static_cast<std::uint8_t>(static_cast<long long>(v));
                } else if (c.bps == 16) {
                    const auto s = static_cast<std::uint16_t>(static_cast<long long>(v));
                    std::memcpy(b, &s, 2);
                } else {
                    // long long holds both 4000000000 and −2000000000 exactly before they are
                    // truncated to 32 bits.
                    const auto s = static_cast<std::uint32_t>(static_cast<long long>(v));
                    std::memcpy(b, &s, 4);
                }
                bytes.insert(bytes.end(), b, b + c.bps / 8);
            }
            // Six values make a 3 by 2 image, row after row.
            Page p = greyPage(3, 2, c.bps, c.format, bytes);
            // One row per strip, so the two rows come from different strips.
            p.rowsPerStrip = 1;
            auto doc = openOne(writeTiff({p}, big));
            ASSERT_TRUE(doc);
            const CDIB& img = doc->image();
            EXPECT_EQ(img.width(), 3);
            EXPECT_EQ(img.height(), 2);
            EXPECT_EQ(img.hasRaw(), c.raw);
            if (c.raw) {
                EXPECT_EQ(img.rawBits(), c.bits);
                EXPECT_EQ(img.dataKind(), c.kind);
            }
            std::vector<double> want = c.values;
            // Float cases are stored as float, so the expected values are rounded the same way.
            // −3.0e−5 is not exact in a float, while 0.25 is.
            if (c.format == SAMPLEFORMAT_IEEEFP)
                for (double& v : want) v = static_cast<float>(v);
            EXPECT_EQ(valuesOf(img), want);
            // Sorted, so the second-lowest and second-highest values are neighbours of the ends.
            // For example, the 8-bit unsigned case gives 0, 1, 200 and 255. Every case has six
            // distinct values, so these four differ.
            std::sort(want.begin(), want.end());
            EXPECT_EQ(img.stats().min, want.front());
            EXPECT_EQ(img.stats().max, want.back());
            EXPECT_EQ(img.stats().secondLow, want[1]);
            EXPECT_EQ(img.stats().secondHigh, want[want.size() - 2]);
            EXPECT_EQ(doc->fileFormat(), 9);
            EXPECT_EQ(fileName(*doc), "scene.tif");
        }
}

TEST(TiffFile, NarrowSamplesAreUnpackedWithASmallColourTable) {
    REQUIRE_TIFF_READER();
    // 11 pixels a row, so rows end inside a byte; rows start on byte boundaries.
    struct Case {
        int bps;
        int photometric;
    };
    for (Case c : {Case{1, PHOTOMETRIC_MINISBLACK}, Case{2, PHOTOMETRIC_MINISBLACK}, Case{4, PHOTOMETRIC_MINISWHITE},
                   Case{1, PHOTOMETRIC_MINISWHITE}}) {
        SCOPED_TRACE(testing::Message() << c.bps << " bits, photometric " << c.photometric);
        // levels is the number of grey levels: 2 for 1 bit, 4 for 2 bits, 16 for 4 bits.
        const int w = 11, h = 3, levels = 1 << c.bps;
        std::vector<double> want;
        Page p = greyPage(w, h, c.bps, SAMPLEFORMAT_UINT, {});
        p.photometric = c.photometric;
        // Two rows per strip: a strip of two rows, then a strip of one.
        p.rowsPerStrip = 2;
        const std::size_t rb = p.rowBytes();
        // Zero-filled, because the loop below ORs each pixel's bits into place.
        p.planes = {std::vector<std::uint8_t>(rb * h, 0)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A spread of levels that wraps: (3x + 5y) mod levels. For example, with 2 bits, x
                // = 3 and y = 1 give 14 mod 4 = 2.
                const int v = (x * 3 + y * 5) % levels;
                want.push_back(v);
                // Pixel x starts x * bps bits into its row, filling each byte from its highest
                // bit. The shift 8 − bps − bit % 8 puts it there. For example, with 4 bits, x = 1
                // has bit 4 and shift 0, so the low nibble of byte 0.
                const std::size_t bit = static_cast<std::size_t>(x) * c.bps;
                p.planes[0][y * rb + bit / 8] |= static_cast<std::uint8_t>(v << (8 - c.bps - bit % 8));
            }
        auto doc = openOne(writeTiff({p}));
        ASSERT_TRUE(doc);
        const CDIB& img = doc->image();
        // Narrow samples are unpacked to one byte per pixel in the display block with their stored
        // values, so no raw block is kept.
        EXPECT_FALSE(img.hasRaw());
        EXPECT_EQ(img.displayBits(), 8);
        EXPECT_EQ(valuesOf(img), want);
        ASSERT_EQ(img.display().colourCount(), levels);
        // Minimum-is-white reverses the ramp: index 0 is white and the last index is black.
        // Minimum-is-black runs from black to white.
        const bool white = c.photometric == PHOTOMETRIC_MINISWHITE;
        EXPECT_EQ(colourAt(img, 0), (std::array<unsigned, 3>{white ? 255u : 0u, white ? 255u : 0u, white ? 255u : 0u}));
        EXPECT_EQ(colourAt(img, levels - 1)[0], white ? 0u : 255u);
        EXPECT_EQ(img.stats().min, 0);
        EXPECT_EQ(img.stats().max, levels - 1);
    }
}

TEST(TiffFile, ColourMapsBecomeTheColourTable) {
    REQUIRE_TIFF_READER();
    Page p = greyPage(4, 1, 8, SAMPLEFORMAT_UINT, {0, 1, 2, 255});
    p.photometric = PHOTOMETRIC_PALETTE;
    p.colourMap.assign(3 * 256, 0);
    // Map entries are 16-bit and table entries 8-bit, so 65535 must become 255.
    p.colourMap[1] = 65535;            // red of 1
    p.colourMap[256 + 2] = 32768;      // green of 2: 127.5 rounds to 128
    // 257 * 40 = 10280 is the 16-bit form of 40, so it must give 40 exactly.
    p.colourMap[512 + 255] = 257 * 40; // blue of 255
    auto doc = openOne(writeTiff({p}));
    ASSERT_TRUE(doc);
    const CDIB& img = doc->image();
    EXPECT_EQ(colourAt(img, 1), (std::array<unsigned, 3>{255, 0, 0}));
    EXPECT_EQ(colourAt(img, 2), (std::array<unsigned, 3>{0, 128, 0}));
    EXPECT_EQ(colourAt(img, 255), (std::array<unsigned, 3>{0, 0, 40}));
    EXPECT_EQ(valuesOf(img), (std::vector<double>{0, 1, 2, 255}));

    // A 4-bit palette image has 16 colours.
    Page q = greyPage(2, 1, 4, SAMPLEFORMAT_UINT, {0x3F});
    q.photometric = PHOTOMETRIC_PALETTE;
    q.colourMap.assign(3 * 16, 0);
    // Index 15 of the red block, so colour 15 is pure red.
    q.colourMap[15] = 65535;
    // The green block starts at 16, so this is green for index 3.
    q.colourMap[16 + 3] = 65535;
    auto doc4 = openOne(writeTiff({q}));
    ASSERT_TRUE(doc4);
    EXPECT_EQ(doc4->image().display().colourCount(), 16);
    EXPECT_EQ(valuesOf(doc4->image()), (std::vector<double>{3, 15}));
    EXPECT_EQ(colourAt(doc4->image(), 3), (std::array<unsigned, 3>{0, 255, 0}));
    EXPECT_EQ(colourAt(doc4->image(), 15), (std::array<unsigned, 3>{255, 0, 0}));
}

TEST(TiffFile, RgbBecomesColourAndOtherSampleSetsBecomeBands) {
    REQUIRE_TIFF_READER();
    // 8-bit RGB with alpha, pixel-interleaved: one 24-bit image, alpha skipped.
    Page rgba = greyPage(2, 2, 8, SAMPLEFORMAT_UINT, {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99});
    rgba.spp = 4;
    rgba.photometric = PHOTOMETRIC_RGB;
    rgba.extra = {EXTRASAMPLE_UNASSALPHA};
    auto doc = openOne(writeTiff({rgba}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->image().displayBits(), 24);
    EXPECT_FALSE(doc->image().hasRaw());
    // For 24-bit images GetValue packs the colour as red * 65536 + green * 256 + blue. For
    // example, pixel (0, 0) with 1, 2, 3 gives 66051.
    EXPECT_EQ(doc->image().GetValue(0, 0), 1 * 65536.0 + 2 * 256 + 3);
    // Pixel (1, 1) is the fourth pixel, whose colour is 10, 11, 12.
    EXPECT_EQ(doc->image().GetValue(1, 1), 10 * 65536.0 + 11 * 256 + 12);

    // Interleaved 16-bit samples that are not 8-bit RGB: band k is sample k of every pixel.
    Page inter = greyPage(2, 3, 16, SAMPLEFORMAT_UINT, {});
    // Three 16-bit samples are not shown as one colour image, so each sample becomes a band
    // document of its own.
    inter.spp = 3;
    inter.photometric = PHOTOMETRIC_RGB;
    inter.rowsPerStrip = 2;
    std::vector<std::uint16_t> v;
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) v.push_back(static_cast<std::uint16_t>(1000 * (k + 1) + i));
    // Two rows per strip over three rows, so the bands also cross a strip boundary.
    inter.planes = {bytesOf(v)};
    // The same values as separate planes.
    Page planar = inter;
    // The same values written as three planes, so both layouts must give identical bands.
    planar.planar = PLANARCONFIG_SEPARATE;
    planar.planes.clear();
    for (int k = 0; k < 3; ++k) {
        std::vector<std::uint16_t> plane;
        for (int i = 0; i < 6; ++i) plane.push_back(static_cast<std::uint16_t>(1000 * (k + 1) + i));
        planar.planes.push_back(bytesOf(plane));
    }
    for (const Page& p : {inter, planar}) {
        SCOPED_TRACE(p.planar == PLANARCONFIG_SEPARATE ? "separate" : "interleaved");
        std::vector<std::unique_ptr<CImageDoc>> docs;
        Result r = openBytes(writeTiff({p}), docs);
        ASSERT_TRUE(r.ok()) << r.text();
        ASSERT_EQ(docs.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // Band documents are numbered from #01 in the title, in band order.
            EXPECT_EQ(fileName(*docs[k]), "scene #0" + std::to_string(k + 1) + ".tif");
            EXPECT_EQ(docs[k]->image().rawBits(), 16);
            std::vector<double> want;
            for (int i = 0; i < 6; ++i) want.push_back(1000 * (k + 1) + i);
            EXPECT_EQ(valuesOf(docs[k]->image()), want);
            EXPECT_EQ(docs[k]->image().stats().min, want.front());
            EXPECT_EQ(docs[k]->image().stats().max, want.back());
        }

        // The band range asked for on opening: bands 2 and 3 only, titled by their numbers.
        Questions q;
        q.bands = std::make_pair(2, 3);
        docs.clear();
        r = openBytes(writeTiff({p}), docs, &q);
        ASSERT_TRUE(r.ok()) << r.text();
        // The offer covers the whole file: three bands, from band 1 to band 3. This is checked
        // before the test's answer narrows it.
        EXPECT_EQ(q.asked.bands, 3);
        EXPECT_EQ(q.asked.firstBand, 1);
        EXPECT_EQ(q.asked.lastBand, 3);
        ASSERT_EQ(docs.size(), 2u);
        EXPECT_EQ(fileName(*docs[0]), "scene #02.tif");
        EXPECT_EQ(fileName(*docs[1]), "scene #03.tif");
        // The second document is band 3, whose first pixel is 3000.
        EXPECT_EQ(valuesOf(docs[1]->image()).front(), 3000);

        // A single band of several still says which one it is.
        q.bands = std::make_pair(3, 3);
        docs.clear();
        ASSERT_TRUE(openBytes(writeTiff({p}), docs, &q).ok());
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(fileName(*docs[0]), "scene #03.tif");
    }
}

// Values of a tiled or stripped image against a slow reading of the stored array.
TEST(TiffFile, AreasAndStepsCrossStripsAndPartialTiles) {
    REQUIRE_TIFF_READER();
    // Neither size is a multiple of the tile size (16) or of the strip height (4). Tiles at the
    // right and bottom are partial, and the last strip holds one row, since 29 = 7 * 4 + 1.
    const int w = 37, h = 29;
    std::vector<std::uint16_t> v(static_cast<std::size_t>(w) * h);
    // Values rise by 7 per pixel from 3 and stay below 65536 (at most 7513), so every pixel has a
    // distinct value.
    for (int i = 0; i < w * h; ++i) v[i] = static_cast<std::uint16_t>(i * 7 + 3);
    Page tiled = greyPage(w, h, 16, SAMPLEFORMAT_UINT, bytesOf(v));
    tiled.tileWidth = 16;
    tiled.tileHeight = 16;
    // Compression makes the reader decode each tile or strip, rather than copy raw bytes.
    tiled.compression = COMPRESSION_ADOBE_DEFLATE;
    Page stripped = greyPage(w, h, 16, SAMPLEFORMAT_UINT, bytesOf(v));
    stripped.rowsPerStrip = 4;
    stripped.compression = COMPRESSION_LZW;
    struct Ask {
        Rect area;
        int sx, sy;
    };
    // The asks are the whole image, an inner area with steps, a 2 by 2 area that straddles the
    // tile corner at (16, 16), the whole image with large steps, and the last pixel alone.
    for (const Page& p : {tiled, stripped})
        for (Ask a : {Ask{{0, 0, w, h}, 1, 1}, Ask{{5, 3, 30, 27}, 3, 2}, Ask{{15, 15, 17, 17}, 1, 1},
                      Ask{{0, 0, w, h}, 5, 7}, Ask{{36, 28, 37, 29}, 1, 1}}) {
            SCOPED_TRACE(testing::Message()
                         << (p.tileWidth ? "tiled" : "stripped") << " area " << a.area.left << "," << a.area.top << "-"
                         << a.area.right << "," << a.area.bottom << " step " << a.sx << "," << a.sy);
            Questions q;
            q.area = a.area;
            q.stepX = a.sx;
            q.stepY = a.sy;
            auto doc = openOne(writeTiff({p}), &q);
            ASSERT_TRUE(doc);
            std::vector<double> want;
            // The expected values come straight from the array, taking every sx-th column and
            // sy-th row of the area.
            for (int y = a.area.top; y < a.area.bottom; y += a.sy)
                for (int x = a.area.left; x < a.area.right; x += a.sx) want.push_back(v[y * w + x]);
            // Output width is the area width divided by the step, rounded up. For example, columns
            // 5 to 29 with step 3 give (25 + 2) / 3 = 9 columns, 5, 8 … 29.
            EXPECT_EQ(doc->image().width(), (a.area.width() + a.sx - 1) / a.sx);
            EXPECT_EQ(doc->image().height(), (a.area.height() + a.sy - 1) / a.sy);
            EXPECT_EQ(valuesOf(doc->image()), want);
            EXPECT_EQ(doc->image().stats().min, *std::min_element(want.begin(), want.end()));
            EXPECT_EQ(doc->image().stats().max, *std::max_element(want.begin(), want.end()));
        }
}

TEST(TiffFile, NamesAndDescriptionsFollowTheExtraction) {
    REQUIRE_TIFF_READER();
    std::vector<std::uint8_t> px(40 * 30);
    // Pixel i holds i mod 256, so the stored values of any extract are predictable.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i);
    Page p = greyPage(40, 30, 8, SAMPLEFORMAT_UINT, px);
    // CRLF and a lone CR must both become LF in the description.
    p.description = "first line\r\nsecond line\rthird";
    Questions q;
    // Columns 4 to 19 and rows 5 to 24 inclusive, every second column.
    q.area = Rect{4, 5, 20, 25};
    q.stepX = 2;
    auto doc = openOne(writeTiff({p}), &q);
    ASSERT_TRUE(doc);
    // The offer gives the full image size, whatever area the test then answers with.
    EXPECT_EQ(q.asked.width, 40);
    EXPECT_EQ(q.asked.height, 30);
    EXPECT_EQ(q.asked.bands, 1);
    // The title names the first and the inclusive last pixel, then the steps. The description gets
    // the same note, with the source path.
    EXPECT_EQ(fileName(*doc), "scene From (4, 5) To (19, 24) Samples (2, 1).tif");
    EXPECT_EQ(doc->GetDescription(),
              "first line\nsecond line\nthird\nExtract of /data/scene.tif From (4, 5) To (19, 24) Samples (2, 1)");

    // Latin-1 text (as older writers store it) arrives as UTF-8.
    p.description = "caf\xe9";
    auto latin = openOne(writeTiff({p}));
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->GetDescription(), "caf\xc3\xa9");
}

TEST(TiffFile, PagesAreImagesButOverviewsAndMasksAreNot) {
    REQUIRE_TIFF_READER();
    std::vector<Page> pages;
    for (int i = 0; i < 4; ++i) {
        // Widths 3 to 6 tell the pages apart. The third page (i = 2) is 16-bit, to check that each
        // page keeps its own depth.
        Page p = greyPage(3 + i, 2, i == 2 ? 16 : 8, SAMPLEFORMAT_UINT, {});
        const int n = p.width * p.height;
        if (i == 2) {
            std::vector<std::uint16_t> v(n, static_cast<std::uint16_t>(1000 + i));
            p.planes = {bytesOf(v)};
        } else {
            // An 8-bit page filled with 10(i + 1), so page 1 holds 10, page 2 holds 20 and page 4
            // holds 40.
            p.planes = {std::vector<std::uint8_t>(n, static_cast<std::uint8_t>(10 * (i + 1)))};
        }
        p.subfile = FILETYPE_PAGE;
        p.description = "page " + std::to_string(i + 1);
        pages.push_back(p);
        // The overview and the mask are written right after the first page. The expected titles
        // run #01 to #04 without gaps, so neither takes a number.
        if (i == 0) {
            // A reduced-resolution copy and a transparency mask of the first page.
            Page overview = greyPage(1, 1, 8, SAMPLEFORMAT_UINT, {77});
            overview.subfile = FILETYPE_REDUCEDIMAGE;
            pages.push_back(overview);
            // A 3 by 2 one-bit mask. Each row byte 0xE0 sets its three pixels.
            Page mask = greyPage(3, 2, 1, SAMPLEFORMAT_UINT, {0xE0, 0xE0});
            mask.subfile = FILETYPE_MASK;
            mask.photometric = PHOTOMETRIC_MASK;
            pages.push_back(mask);
        }
    }
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openBytes(writeTiff(pages), docs);
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_EQ(docs.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fileName(*docs[i]), "scene #0" + std::to_string(i + 1) + ".tif");
        EXPECT_EQ(docs[i]->image().width(), 3 + i);
        EXPECT_EQ(docs[i]->GetDescription(), "page " + std::to_string(i + 1));
        // Each document's first value identifies its page: 10, 20, 1002 and 40.
        EXPECT_EQ(valuesOf(docs[i]->image()).front(), i == 2 ? 1002 : 10 * (i + 1));
    }
    EXPECT_EQ(docs[2]->image().rawBits(), 16);
}

namespace {

/// Sets the value of a one-value SHORT or LONG entry of directory `ifd` (0-based) in a
/// little-endian classic TIFF.
void patchEntry(std::vector<std::byte>& bytes, int ifd, std::uint16_t tag, std::uint32_t value) {
    // A classic TIFF keeps the offset of its first directory at byte 4.
    std::uint64_t at = le::load<std::uint32_t>(bytes.data() + 4);
    for (int i = 0; i < ifd; ++i) {
        // A directory is a 2-byte entry count and 12-byte entries, followed by the 4-byte offset
        // of the next directory.
        const std::uint16_t n = le::load<std::uint16_t>(bytes.data() + at);
        at = le::load<std::uint32_t>(bytes.data() + at + 2 + 12 * n);
    }
    const std::uint16_t n = le::load<std::uint16_t>(bytes.data() + at);
    for (std::uint16_t e = 0; e < n; ++e) {
        // An entry holds the tag (2 bytes), type (2), count (4), then a value or offset (4). A
        // single SHORT or LONG sits in that last field.
        std::byte* entry = bytes.data() + at + 2 + 12 * e;
        if (le::load<std::uint16_t>(entry) != tag) continue;
        // Only a one-value entry holds its value inline, which is why this helper writes the value
        // field in place.
        ASSERT_EQ(le::load<std::uint32_t>(entry + 4), 1u) << "one value";
        // A SHORT uses the first two bytes of the value field, so the value is cut to 16 bits
        // there.
        if (le::load<std::uint16_t>(entry + 2) == TIFF_SHORT)
            le::store<std::uint16_t>(entry + 8, static_cast<std::uint16_t>(value));
        else le::store<std::uint32_t>(entry + 8, value);
        return;
    }
    // Reached only when the directory lacks the tag. FAIL also returns from this function.
    FAIL() << "no tag " << tag << " in directory " << ifd;
}

std::vector<Page> numberedPages(int count) {
    std::vector<Page> pages;
    for (int i = 0; i < count; ++i) {
        // Page i is filled with i + 1, so the first value of a document tells which page it came
        // from.
        Page p = greyPage(4, 3, 8, SAMPLEFORMAT_UINT, std::vector<std::uint8_t>(12, static_cast<std::uint8_t>(i + 1)));
        p.subfile = FILETYPE_PAGE;
        pages.push_back(p);
    }
    return pages;
}

} // namespace

// A page whose data runs past the end of the file (cut short), or whose layout cannot be read,
// is left out with a warning; the pages before and after it open with their own numbers.
TEST(TiffFile, APageThatCannotBeReadIsLeftOutAndTheOthersOpen) {
    REQUIRE_TIFF_READER();
    struct Case {
        const char* what;
        std::function<void(std::vector<std::byte>&)> damage;
        std::string warning;
    };
    const Case cases[] = {
        {"data cut short",
         [](std::vector<std::byte>& b) {
             // The strip of page 2 now starts 5 bytes before the end of the file, so its data runs
             // past the end.
             patchEntry(b, 1, TIFFTAG_STRIPOFFSETS, static_cast<std::uint32_t>(b.size() - 5));
         },
         "The file is damaged: page 2 cannot be read (TIFF strip 0 cannot be read: the file is truncated or damaged."},
        {"layout unreadable", [](std::vector<std::byte>& b) { patchEntry(b, 1, TIFFTAG_BITSPERSAMPLE, 3); },
         "The file is damaged: page 2 cannot be read (Page 2: TIFF samples of 3 bits are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three pages, with page 2 (directory 1) damaged, so pages 1 and 3 are around it.
        auto bytes = writeTiff(numberedPages(3));
        c.damage(bytes);
        MemorySource src({bytes.data(), bytes.size()});
        // Collects the warnings the reader issues while opening, for the checks below.
        test::WarningQuestions q;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        const Result r = OpenImageSource(src, "/data/scene.tif", q, docs);
        ASSERT_TRUE(r.ok()) << r.text();
        ASSERT_EQ(docs.size(), 2u);
        EXPECT_EQ(fileName(*docs[0]), "scene #01.tif");
        EXPECT_EQ(fileName(*docs[1]), "scene #03.tif");
        // The second document is page 3, whose pixels are all 3.
        EXPECT_EQ(valuesOf(docs[1]->image()).front(), 3);
        ASSERT_EQ(q.warnings.size(), 1u);
        // rfind(x, 0) == 0 is a starts-with test: the warning must begin with the expected text.
        EXPECT_EQ(q.warnings[0].rfind(c.warning, 0), 0u) << q.warnings[0];
        EXPECT_TRUE(q.warnings[0].ends_with("), so it is not opened.")) << q.warnings[0];
    }
    // The last page cut short: the pages before it open.
    auto bytes = writeTiff(numberedPages(2));
    // Only the last of two pages is damaged, so there is no page after it to open.
    patchEntry(bytes, 1, TIFFTAG_STRIPOFFSETS, static_cast<std::uint32_t>(bytes.size() - 5));
    const test::OpenedFile o = test::openWithWarnings(bytes, "/data/two.tif");
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    ASSERT_EQ(o.docs.size(), 1u);
    EXPECT_EQ(fileName(*o.docs[0]), "two #01.tif");
    EXPECT_EQ(o.warnings.size(), 1u);
    // A single page that cannot be read is the file's failure, as before.
    auto one = writeTiff(numberedPages(1));
    // With one page and that page damaged, nothing can be opened, and the file fails as BadFormat.
    patchEntry(one, 0, TIFFTAG_STRIPOFFSETS, static_cast<std::uint32_t>(one.size() - 5));
    std::vector<std::unique_ptr<CImageDoc>> none;
    EXPECT_EQ(openBytes(one, none).id(), Msg::BadFormat);
    EXPECT_TRUE(none.empty());
}

TEST(TiffFile, MorePagesThanCanBeOpenedAreRefusedBeforeAnyIsRead) {
    REQUIRE_TIFF_READER();
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // Exactly the limit still opens, one document per page.
    EXPECT_TRUE(openBytes(writeTiff(numberedPages(kMaxImagesOpened)), docs).ok());
    EXPECT_EQ(docs.size(), static_cast<std::size_t>(kMaxImagesOpened));
    docs.clear();
    // One page over the limit is refused as a whole, with no documents. The message names the
    // limit of 64.
    const Result r = openBytes(writeTiff(numberedPages(kMaxImagesOpened + 1)), docs);
    EXPECT_EQ(r.id(), Msg::FileTooLarge);
    EXPECT_NE(r.detail().find("It would open as more than 64 images"), std::string::npos) << r.detail();
    EXPECT_TRUE(docs.empty());
}

TEST(TiffFile, GeoTiffTagsGiveTheLinearModel) {
    REQUIRE_TIFF_READER();
    auto page = [](std::function<void(TIFF*)> tags) {
        Page p = greyPage(4, 3, 8, SAMPLEFORMAT_UINT, std::vector<std::uint8_t>(12, 1));
        p.tags = std::move(tags);
        return p;
    };
    auto keys = [](TIFF* tif, std::vector<std::uint16_t> k) {
        // GeoKeyDirectory header: version 1, revision 1.0, then the number of keys. Each key is
        // four shorts, hence k.size() / 4.
        std::vector<std::uint16_t> dir = {1, 1, 0, static_cast<std::uint16_t>(k.size() / 4)};
        dir.insert(dir.end(), k.begin(), k.end());
        // The count goes before the array, since these custom fields are registered with a passed
        // count.
        TIFFSetField(tif, 34735, static_cast<std::uint16_t>(dir.size()), dir.data());
    };
    auto scaleTie = [](TIFF* tif, double sx, double sy, std::vector<double> tie) {
        // ModelPixelScale holds the x, y and z sizes of a pixel in map units.
        double scale[3] = {sx, sy, 0};
        TIFFSetField(tif, 33550, 3, scale);
        // Each tie point is six doubles: raster i, j, k, then model x, y, z.
        TIFFSetField(tif, 33922, static_cast<std::uint16_t>(tie.size()), tie.data());
    };
    {
        // Projected; the tie point names raster point (1, 2), which is honoured.
        auto doc = openOne(writeTiff({page([&](TIFF* t) {
            // Key 1024 (model type) is 1, projected, and key 1025 (raster type) is 1,
            // pixel-is-area.
            keys(t, {1024, 0, 1, 1, 1025, 0, 1, 1});
            // Tie raster (1, 2) to model (500030, 4000000). The corner of pixel (0, 0) is then
            // 500030 − 30 = 500000 and 4000000 + 2 * 20 = 4000040. Pixel (2, 1) is 60 metres east
            // and 20 metres south of it.
            scaleTie(t, 30, 20, {1, 2, 0, 500030, 4000000, 0});
        })}));
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->HasCoordinates());
        EXPECT_EQ(doc->coords().type(), CoordType::Metres);
        EXPECT_EQ(doc->coords().toMap(0, 0), std::make_pair(500000.0, 4000040.0));
        EXPECT_EQ(doc->coords().toMap(2, 1), std::make_pair(500060.0, 4000020.0));
        EXPECT_EQ(doc->coords().pixelWidth(), 30);
        EXPECT_EQ(doc->coords().pixelHeight(), -20);
    }
    {
        // Geographic, pixel-is-point: the tie point is the centre of the first pixel.
        auto doc = openOne(writeTiff({page([&](TIFF* t) {
            // Model type 2 is geographic, and raster type 2 is pixel-is-point.
            keys(t, {1024, 0, 1, 2, 1025, 0, 1, 2});
            // The tie names the centre of pixel (0, 0). Half a pixel back gives the corner: 10 −
            // 0.25 = 9.75 and 50 + 0.125 = 50.125.
            scaleTie(t, 0.5, 0.25, {0, 0, 0, 10, 50, 0});
        })}));
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->coords().type(), CoordType::Degrees);
        EXPECT_EQ(doc->coords().toMap(0, 0), std::make_pair(9.75, 50.125));
    }
    {
        // Geocentric and keys without a model type give no map coordinates.
        for (std::vector<std::uint16_t> k :
             {std::vector<std::uint16_t>{1024, 0, 1, 3}, std::vector<std::uint16_t>{1025, 0, 1, 1}}) {
            auto doc = openOne(writeTiff({page([&](TIFF* t) {
                keys(t, k);
                scaleTie(t, 1, 1, {0, 0, 0, 5, 5, 0});
            })}));
            ASSERT_TRUE(doc);
            EXPECT_EQ(doc->coords().type(), CoordType::Pixel);
        }
    }
    {
        // A transformation matrix with rotation, as some writers use instead of scale and tie.
        auto doc = openOne(writeTiff({page([&](TIFF* t) {
            keys(t, {1024, 0, 1, 1});
            // Row by row, x = 2i − j + 1000 and y = −i − 3j + 2000. For example, (1, 0) gives
            // (1002, 1999), and (0, 1) gives (999, 1997).
            double m[16] = {2, -1, 0, 1000, -1, -3, 0, 2000, 0, 0, 0, 0, 0, 0, 0, 1};
            TIFFSetField(t, 34264, 16, m);
        })}));
        ASSERT_TRUE(doc);
        const CoordModel& c = doc->coords();
        EXPECT_EQ(c.type(), CoordType::Metres);
        EXPECT_EQ(c.toMap(0, 0), std::make_pair(1000.0, 2000.0));
        EXPECT_EQ(c.toMap(1, 0), std::make_pair(1002.0, 1999.0));
        EXPECT_EQ(c.toMap(0, 1), std::make_pair(999.0, 1997.0));
        // toPixel must invert the rotated matrix: mapping a point to pixels and back returns the
        // same point.
        const auto back = c.toPixel(1003.0, 1994.0); // pixel (2, 1)... and back
        const auto there = c.toMap(back.first, back.second);
        EXPECT_NEAR(there.first, 1003.0, 1e-9);
        EXPECT_NEAR(there.second, 1994.0, 1e-9);
        // (1002, 1999) is pixel (1, 0), checked through the inverse.
        EXPECT_NEAR(c.toPixel(1002.0, 1999.0).first, 1.0, 1e-12);
        EXPECT_NEAR(c.toPixel(1002.0, 1999.0).second, 0.0, 1e-12);
    }
    {
        // The GDAL no-data tag is the null value; extraction moves the coordinates with it.
        Questions q;
        // Columns 1 to 3 and rows 1 to 2. The extract's origin moves one 10-unit pixel right and
        // down, from (100, 200) to (110, 190).
        q.area = Rect{1, 1, 4, 3};
        auto doc = openOne(writeTiff({page([&](TIFF* t) {
                               keys(t, {1024, 0, 1, 1});
                               scaleTie(t, 10, 10, {0, 0, 0, 100, 200, 0});
                               // GDAL stores its no-data value as text, so the reader must parse
                               // "-9999".
                               TIFFSetField(t, 42113, "-9999");
                           })}),
                           &q);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->image().nullSpec().value, -9999);
        EXPECT_EQ(doc->coords().toMap(0, 0), std::make_pair(110.0, 190.0));
    }
}

// A Progress that records the latest report and asks to stop once done reaches the given row
// count.
class CancelAfter final : public Progress {
public:
    explicit CancelAfter(int rows) : m_rows(rows) {}
    bool report(long long done, long long total) override {
        last = done;
        this->total = total;
        // Returning false asks the reader to cancel. With 1000 this never happens for a 10-row
        // image, and with 4 it happens at the fourth row.
        return done < m_rows;
    }
    long long last = 0, total = 0;

private:
    int m_rows;
};

TEST(TiffFile, ProgressIsReportedPerRowAndCancelLeavesNothing) {
    REQUIRE_TIFF_READER();
    std::vector<std::uint8_t> px(8 * 10, 5);
    Page p = greyPage(8, 10, 8, SAMPLEFORMAT_UINT, px);
    // Three rows per strip, so progress is checked per row and not per strip: the last report is
    // row 10.
    p.rowsPerStrip = 3;
    CancelAfter keepGoing(1000);
    Questions q;
    q.prog = &keepGoing;
    ASSERT_TRUE(openOne(writeTiff({p}), &q));
    EXPECT_EQ(keepGoing.last, 10);
    EXPECT_EQ(keepGoing.total, 10);

    // Cancelled at row 4: the open ends as cancelled, no partial document is kept, and row 4 is
    // the last report.
    CancelAfter cancel(4);
    q.prog = &cancel;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openBytes(writeTiff({p}), docs, &q);
    EXPECT_TRUE(r.cancelled());
    EXPECT_TRUE(docs.empty());
    EXPECT_EQ(cancel.last, 4);
}

// A source that counts the bytes read through it.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(std::span<const std::byte> data) : m_inner(data) {}
    std::uint64_t size() const override { return m_inner.size(); }
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) override {
        const std::size_t got = m_inner.readAt(offset, out, n);
        bytesRead += got;
        return got;
    }
    std::uint64_t bytesRead = 0;

private:
    MemorySource m_inner;
};

TEST(TiffFile, EachStripIsDecodedOnceAndOnlyStripsInTheAreaAreRead) {
    REQUIRE_TIFF_READER();
    const int w = 64, h = 200;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31);
    Page p = greyPage(w, h, 8, SAMPLEFORMAT_UINT, px);
    // Ten rows per strip, so the image is 20 strips of 640 bytes.
    p.rowsPerStrip = 10;
    const auto bytes = writeTiff({p});
    {
        CountingSource src({bytes.data(), bytes.size()});
        Questions q;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        ASSERT_TRUE(OpenImageSource(src, "/data/scene.tif", q, docs).ok());
        // The pixels are 12800 bytes. The budget lets each strip be read once, plus some directory
        // reading, but not twice.
        EXPECT_LT(src.bytesRead, bytes.size() + 4096); // the pixel data once, plus the directory
    }
    {
        // Rows 50 to 59 lie in one strip: only it is read.
        CountingSource src({bytes.data(), bytes.size()});
        Questions q;
        // Rows 50 to 59 are exactly strip 5, with 10 rows per strip.
        q.area = Rect{0, 50, w, 60};
        std::vector<std::unique_ptr<CImageDoc>> docs;
        ASSERT_TRUE(OpenImageSource(src, "/data/scene.tif", q, docs).ok());
        // One 640-byte strip plus up to 4096 bytes for the header and directory.
        EXPECT_LT(src.bytesRead, static_cast<std::uint64_t>(w) * 10 + 4096);
        // The first value of the extract is the first pixel of row 50, px[3200].
        EXPECT_EQ(valuesOf(docs[0]->image())[0], px[50 * w]);
    }
}

// ---- malformed files ----------------------------------------------------------------------

/// The byte offset of a directory entry of the first directory of a little-endian file.
std::size_t entryOffset(const std::vector<std::byte>& b, std::uint16_t tag) {
    // The first directory of a classic little-endian file, with 12-byte entries after a 2-byte
    // count.
    const std::uint32_t ifd = le::load<std::uint32_t>(b.data() + 4);
    const std::uint16_t n = le::load<std::uint16_t>(b.data() + ifd);
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::size_t at = ifd + 2 + 12u * i;
        if (le::load<std::uint16_t>(b.data() + at) == tag) return at;
    }
    // A missing tag is a test failure. 0 is returned only so the caller can go on.
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

/// Sets the value of a one-value SHORT or LONG entry (a SHORT too small for it becomes a LONG).
void patchValue(std::vector<std::byte>& b, std::uint16_t tag, std::uint32_t value) {
    // A SHORT keeps its type when the value fits in 16 bits. Otherwise the entry becomes a LONG: 1
    // << 30 as a width turns the type to LONG and fills all four value bytes.
    const std::size_t at = entryOffset(b, tag);
    if (le::load<std::uint16_t>(b.data() + at + 2) == TIFF_SHORT && value <= 0xFFFFu) {
        le::store<std::uint16_t>(b.data() + at + 8, static_cast<std::uint16_t>(value));
    } else {
        le::store<std::uint16_t>(b.data() + at + 2, TIFF_LONG);
        le::store<std::uint32_t>(b.data() + at + 8, value);
    }
}

// The file must fail as BadFormat with a detail text and leave no documents. needle, when given,
// must appear in that text.
void expectBadFormat(const std::vector<std::byte>& bytes, const std::string& needle = {}) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openBytes(bytes, docs);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.id(), Msg::BadFormat) << r.text();
    EXPECT_FALSE(r.detail().empty());
    if (!needle.empty()) {
        EXPECT_NE(r.detail().find(needle), std::string::npos) << r.detail();
    }
    EXPECT_TRUE(docs.empty());
}

/// The same file with its only directory moved in front of the pixel data, so that cutting
/// the file cuts the data. Every entry must hold its value inline (a single strip).
std::vector<std::byte> directoryFirst(const std::vector<std::byte>& b) {
    // libtiff writes the pixel data between the 8-byte header and the directory. This copy puts
    // the directory right after the header and moves the data behind it.
    const std::uint32_t ifd = le::load<std::uint32_t>(b.data() + 4);
    const std::uint16_t n = le::load<std::uint16_t>(b.data() + ifd);
    // Bytes in the directory: count, entries and the next offset. For example, 12 entries take 2 +
    // 144 + 4 = 150 bytes.
    const std::size_t size = 2 + 12u * n + 4;
    std::vector<std::byte> out(b.begin(), b.begin() + 8);
    // The first directory now starts at byte 8.
    le::store<std::uint32_t>(out.data() + 4, 8);
    out.insert(out.end(), b.begin() + ifd, b.begin() + ifd + static_cast<std::ptrdiff_t>(size));
    // The next-directory offset is zeroed, so the copy holds only this directory.
    le::store<std::uint32_t>(out.data() + 8 + size - 4, 0);
    for (std::uint16_t i = 0; i < n; ++i) {
        std::byte* e = out.data() + 8 + 2 + 12u * i;
        const std::uint16_t type = le::load<std::uint16_t>(e + 2);
        const std::uint32_t count = le::load<std::uint32_t>(e + 4);
        // Bytes per value: 2 for SHORT, 4 for LONG, and 8 for other types. An entry whose values
        // need more than 4 bytes keeps an offset into the old layout, which this copy does not
        // move.
        const std::uint32_t unit = type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4 : 8;
        EXPECT_LE(count * unit, 4u) << "tag " << le::load<std::uint16_t>(e) << " is not inline";
        // The data now sits size bytes later, so the one strip offset is shifted by the directory
        // size.
        if (le::load<std::uint16_t>(e) == TIFFTAG_STRIPOFFSETS)
            le::store<std::uint32_t>(e + 8, le::load<std::uint32_t>(e + 8) + static_cast<std::uint32_t>(size));
    }
    // Everything between the header and the old directory, the pixel data, is appended after the
    // new directory.
    out.insert(out.end(), b.begin() + 8, b.begin() + ifd);
    return out;
}

Page plainPage() {
    std::vector<std::uint8_t> px(64 * 64);
    // Pixel i holds i XOR (i >> 6), kept to its low byte, so neighbouring rows differ.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i ^ (i >> 6));
    Page p = greyPage(64, 64, 8, SAMPLEFORMAT_UINT, px);
    // Eight rows per strip: 8 strips, so there are strip offsets to damage further down.
    p.rowsPerStrip = 8;
    return p;
}

TEST(TiffFile, MalformedFilesGiveAClearError) {
    REQUIRE_TIFF_READER();
    const auto good = writeTiff({plainPage()});
    ASSERT_TRUE(openOne(good));
    {
        SCOPED_TRACE("truncated inside the pixel data");
        Page one = plainPage();
        // A single strip keeps the strip tables inline, as directoryFirst requires.
        one.rowsPerStrip = 0;
        auto front = directoryFirst(writeTiff({one}));
        ASSERT_TRUE(openOne(front));
        // With the directory first, cutting 100 bytes off the end cuts into strip 0's data.
        front.resize(front.size() - 100);
        expectBadFormat(front, "strip 0");
    }
    {
        SCOPED_TRACE("only the header");
        // The 8-byte header with zero bytes after it, up to 20 bytes.
        std::vector<std::byte> b(good.begin(), good.begin() + 8);
        b.resize(20, std::byte{0});
        expectBadFormat(b);
        // The directory offset now points far beyond the 20-byte file.
        le::store<std::uint32_t>(b.data() + 4, 0x7FFFFFF0u); // directory far outside the file
        expectBadFormat(b);
    }
    {
        SCOPED_TRACE("absurd dimensions");
        auto b = good;
        patchValue(b, TIFFTAG_IMAGEWIDTH, 1u << 30);
        // A width and height of 2^30 each: the pixel count alone is absurd.
        patchValue(b, TIFFTAG_IMAGELENGTH, 1u << 30);
        expectBadFormat(b);
        b = good;
        // Only the width is raised. Height and rows per strip are unchanged, so the file still
        // claims 8 strips.
        patchValue(b, TIFFTAG_IMAGEWIDTH, 1u << 30); // as many strips as before
        expectBadFormat(b, "large");
        b = good;
        // 2^24 columns of 8 rows make each strip 2^27 bytes, far more than the file holds.
        patchValue(b, TIFFTAG_IMAGEWIDTH, 1u << 24);
        expectBadFormat(b, "larger than the whole file");
        b = good;
        // A width of zero is refused too.
        patchValue(b, TIFFTAG_IMAGEWIDTH, 0);
        expectBadFormat(b);
    }
    {
        SCOPED_TRACE("unsupported bits per sample");
        auto b = good;
        patchValue(b, TIFFTAG_BITSPERSAMPLE, 12);
        // 12 and then 64 bits are depths the reader refuses, and the message names them.
        expectBadFormat(b, "12 bits");
        patchValue(b, TIFFTAG_BITSPERSAMPLE, 64);
        expectBadFormat(b, "64 bits");
    }
    {
        SCOPED_TRACE("strips outside the file");
        auto b = good;
        const std::size_t at = entryOffset(b, TIFFTAG_STRIPOFFSETS);
        // Eight offsets do not fit in an entry, so the value field holds the offset of the strip
        // offset table.
        const std::uint32_t table = le::load<std::uint32_t>(b.data() + at + 8);
        // Entry 3 of the offset table, 4 bytes each, is set far past the end, so the message must
        // name strip 3.
        le::store<std::uint32_t>(b.data() + table + 4 * 3, 0x7FFFFFF0u); // the fourth strip
        expectBadFormat(b, "strip 3");
    }
    {
        SCOPED_TRACE("no strip offsets at all");
        auto b = good;
        const std::size_t at = entryOffset(b, TIFFTAG_STRIPOFFSETS);
        // Renaming the entry's tag leaves the file with no strip offsets tag.
        le::store<std::uint16_t>(b.data() + at, 65000); // the entry becomes an unknown tag
        expectBadFormat(b);
    }
}

TEST(TiffFile, HugeTilesAndStripsAreRefusedBeforeAnyAllocation) {
    REQUIRE_TIFF_READER();
    std::vector<std::uint8_t> px(32 * 32, 9);
    Page p = greyPage(32, 32, 8, SAMPLEFORMAT_UINT, px);
    p.tileWidth = 16;
    p.tileHeight = 16;
    const auto good = writeTiff({p});
    ASSERT_TRUE(openOne(good));
    for (std::uint32_t tag : {TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH}) {
        auto b = good;
        // A 2^30 tile in one direction, with the other unchanged.
        patchValue(b, static_cast<std::uint16_t>(tag), 1u << 30);
        expectBadFormat(b);
    }
    {
        auto b = good;
        // 2^14 by 2^14 tiles would be 256 Mi pixels each.
        patchValue(b, TIFFTAG_TILEWIDTH, 1u << 14);
        patchValue(b, TIFFTAG_TILELENGTH, 1u << 14);
        expectBadFormat(b);
    }
    // Compressed data may expand, but not a megapixel image out of a few hundred bytes... unless
    // it really holds it: a deflated 4096 x 4096 image of zeros opens.
    Page big = greyPage(4096, 4096, 8, SAMPLEFORMAT_UINT, std::vector<std::uint8_t>(4096u * 4096u, 0));
    // 256 rows per strip: 16 strips.
    big.rowsPerStrip = 256;
    big.compression = COMPRESSION_ADOBE_DEFLATE;
    const auto zeros = writeTiff({big});
    auto doc = openOne(zeros);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->image().width(), 4096);
    // The same strips claiming a 2^20 x 4096 image (256 MiB strips, 4 GiB in all) out of a
    // small file are refused; so is a 2^16 x 4096 one (a 256 MiB image in 8 MiB strips).
    auto b = zeros;
    // Height is unchanged, so the same 16 strips now claim 2^20 columns each.
    patchValue(b, TIFFTAG_IMAGEWIDTH, 1u << 20);
    expectBadFormat(b, "too large");
    b = zeros;
    patchValue(b, TIFFTAG_IMAGEWIDTH, 1u << 16);
    expectBadFormat(b, "more than the");
    // Compressed tiles far larger than the file could ever expand to.
    Page deflated = p;
    deflated.compression = COMPRESSION_ADOBE_DEFLATE;
    b = writeTiff({deflated});
    ASSERT_TRUE(openOne(b));
    // The deflated tiles must be refused as well, once patched to 2^14 by 2^14.
    patchValue(b, TIFFTAG_TILEWIDTH, 1u << 14);
    patchValue(b, TIFFTAG_TILELENGTH, 1u << 14);
    expectBadFormat(b, "too large");
}

// Cut and corrupted versions of compressed files must never crash or hang.
TEST(TiffFile, DamagedCompressedDataNeverCrashes) {
    REQUIRE_TIFF_READER();
    std::vector<std::uint16_t> v(48 * 40);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>(i * 13);
    Page lzw = greyPage(48, 40, 16, SAMPLEFORMAT_UINT, bytesOf(v));
    // Seven rows per strip over 40 rows: five strips of 7 and one of 5.
    lzw.rowsPerStrip = 7;
    lzw.compression = COMPRESSION_LZW;
    Page tiles = lzw;
    // Tiled instead: rowsPerStrip is cleared and the tiles are deflated.
    tiles.rowsPerStrip = 0;
    tiles.tileWidth = 16;
    tiles.tileHeight = 16;
    tiles.compression = COMPRESSION_ADOBE_DEFLATE;
    for (const Page& p : {lzw, tiles}) {
        const auto good = writeTiff({p});
        // Cuts every 97 bytes from the end of the header on. The outcome is not checked; the open
        // must only return.
        for (std::size_t cut = 8; cut < good.size(); cut += 97) {
            std::vector<std::byte> b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            std::vector<std::unique_ptr<CImageDoc>> docs;
            (void)openBytes(b, docs);
        }
        // Flips some bits of one byte in every 11. A damaged file may still open if the change
        // lands in pixels, but a failure must be BadFormat or OutOfMemory.
        for (std::size_t at = 8; at < good.size(); at += 11) {
            auto b = good;
            b[at] ^= std::byte{0x5A};
            std::vector<std::unique_ptr<CImageDoc>> docs;
            Result r = openBytes(b, docs);
            // A Result tests false when the open failed.
            if (!r) {
                EXPECT_TRUE(r.id() == Msg::BadFormat || r.id() == Msg::OutOfMemory) << r.text();
            }
        }
    }
}

// ---- real files, checked against GDAL ----------------------------------------------------
//
// Reference values: `gdal_translate -of ENVI -b K FILE out.bin` for each band, then over the
// bytes of out.bin: minimum, maximum, next values inward, and FNV-1a 64 of the bytes (little
// endian, top row first); origins and pixel sizes from `gdalinfo FILE`.

std::string testDataFile(const std::string& name) { return std::string(TARNU_TEST_DATA_DIR) + "/tiff/" + name; }

// Opens a file from disk, with the given questions or with defaults. Success is expected and the
// documents are returned for checking.
std::vector<std::unique_ptr<CImageDoc>> openReal(const std::string& path, Questions* q = nullptr) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Questions plain;
    Result r = OpenImageFile(path, q ? *q : plain, docs);
    EXPECT_TRUE(r.ok()) << path << ": " << r.text();
    return docs;
}

// Fails the test, rather than skipping it, when a sample file is absent.
#define SKIP_UNLESS_EXISTS(path)                                                                                       \
    if (!std::filesystem::exists(path)) {                                                                              \
        FAIL() << "real sample " << (path) << " is not present (see the data README)";                                 \
    }                                                                                                                  \
    static_assert(true)

// GDAL reference values for one band: min, max, the next values inward, and the FNV-1a of its
// bytes.
struct BandRef {
    double min, max, secondLow, secondHigh;
    std::uint64_t fnv;
};

// Compares all four statistics and the checksum over every value byte of the image.
void expectBand(const CImageDoc& doc, const BandRef& ref) {
    const CDIB& img = doc.image();
    EXPECT_EQ(img.stats().min, ref.min);
    EXPECT_EQ(img.stats().max, ref.max);
    EXPECT_EQ(img.stats().secondLow, ref.secondLow);
    EXPECT_EQ(img.stats().secondHigh, ref.secondHigh);
    EXPECT_EQ(checksum(img), ref.fnv);
}

TEST(TiffRealFiles, LandsatSceneOpensAsSixBandsWithItsGrid) {
    REQUIRE_TIFF_READER();
    const std::string path = testDataFile("L7_ETMs.tif");
    SKIP_UNLESS_EXISTS(path);
    auto docs = openReal(path);
    // Six bands of the full-resolution directory; its four overviews are not images.
    ASSERT_EQ(docs.size(), 6u);
    const BandRef refs[6] = {
        {47, 255, 51, 254, 0x37ee53f2d165c6f0ull}, {32, 255, 34, 254, 0xf88a460ad899a12bull},
        {21, 255, 23, 254, 0x4e6e1bf3f5f7efd2ull}, {9, 255, 10, 232, 0x4b82427e4b044429ull},
        {1, 255, 2, 252, 0xd2d4912dbb2eff13ull},   {1, 255, 2, 251, 0x35101a807fd5e971ull},
    };
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k + 1);
        const CImageDoc& d = *docs[k];
        EXPECT_EQ(fileName(d), "L7_ETMs #0" + std::to_string(k + 1) + ".tif");
        EXPECT_EQ(d.image().width(), 349);
        EXPECT_EQ(d.image().height(), 352);
        // 8-bit bands show their values directly, so there is no raw block.
        EXPECT_FALSE(d.image().hasRaw());
        expectBand(d, refs[k]);
        // gdalinfo: Origin = (288776.250000803149305,9120760.750028736889362),
        // Pixel Size = (28.499999999274539,-28.499999999274539)
        EXPECT_EQ(d.coords().type(), CoordType::Metres);
        EXPECT_NEAR(d.coords().toMap(0, 0).first, 288776.250000803149305, 1e-6);
        EXPECT_NEAR(d.coords().toMap(0, 0).second, 9120760.750028736889362, 1e-6);
        EXPECT_NEAR(d.coords().pixelWidth(), 28.499999999274539, 1e-9);
        EXPECT_NEAR(d.coords().pixelHeight(), -28.499999999274539, 1e-9);
    }
}

TEST(TiffRealFiles, LandsatBandRangeAreaAndSteps) {
    REQUIRE_TIFF_READER();
    const std::string path = testDataFile("L7_ETMs.tif");
    SKIP_UNLESS_EXISTS(path);
    Questions q;
    q.bands = std::make_pair(4, 4);
    q.area = Rect{10, 20, 110, 70};
    q.stepX = 3;
    q.stepY = 2;
    auto docs = openReal(path, &q);
    // The offer reports all six bands before the test keeps only band 4.
    EXPECT_EQ(q.asked.bands, 6);
    ASSERT_EQ(docs.size(), 1u);
    // Band 4 as GDAL reads it, then rows 20, 22 ... 68 and columns 10, 13 ... 109 of it.
    EXPECT_EQ(docs[0]->image().width(), 34);
    EXPECT_EQ(docs[0]->image().height(), 25);
    expectBand(*docs[0], {38, 121, 40, 106, 0x699ac17d93b90cd6ull});
    EXPECT_EQ(fileName(*docs[0]), "L7_ETMs #04 From (10, 20) To (109, 69) Samples (3, 2).tif");
    // The extract starts at column 10, ten pixel widths east of the file's origin.
    EXPECT_NEAR(docs[0]->coords().toMap(0, 0).first, 288776.250000803149305 + 10 * 28.499999999274539, 1e-6);
    // Extract row 1 is source row 22, because rows are stepped by 2.
    EXPECT_NEAR(docs[0]->coords().toMap(1, 1).second, 9120760.750028736889362 - 22 * 28.499999999274539, 1e-6);
}

TEST(TiffRealFiles, TruncatedLandsatSceneFailsClearly) {
    REQUIRE_TIFF_READER();
    const std::string path = testDataFile("L7_ETMs.tif");
    SKIP_UNLESS_EXISTS(path);
    // Its first directory comes first, so a cut file still opens and then runs out of strips.
    const auto raw = test::readFile(path);
    // Only the first 300000 bytes are kept. The read must fail on a strip with BadFormat.
    std::vector<std::byte> b(300000);
    std::memcpy(b.data(), raw.data(), b.size());
    expectBadFormat(b, "strip");
}

TEST(TiffRealFiles, ACutFileOpensWhatItHoldsAndSaysWhatIsMissing) {
    REQUIRE_TIFF_READER();
    struct Case {
        const char* file;
        // Bytes kept; 0 keeps the whole file.
        std::size_t size; // bytes kept; 0: the whole file
        std::size_t images;
        CoordType coords;
        const char* warning; // the start and the end of the only warning; null: none
        const char* warningEnd;
    };
    const Case cases[] = {
        {"tiff/_blobs_3d_fiji_skeleton.tif", 0, 30, CoordType::Pixel, nullptr, nullptr},
        // Thirty pages whose directories lie behind the cut: the first page opens.
        {"tiff/_blobs_3d_fiji_skeleton.tif", 17914, 1, CoordType::Pixel,
         "The file is damaged: the directory after page 1 cannot be read, so the pages from there on are missing", "."},
        {"tiff/geomatrix.tif", 0, 1, CoordType::Metres, nullptr, nullptr},
        // The transformation matrix and the keys lie behind the cut, then the keys alone.
        {"tiff/geomatrix.tif", 584, 1, CoordType::Pixel,
         "The file is damaged: the georeferencing cannot be read (IO error during reading of "
         "\"GeoTransformationMatrix\", IO error during reading of \"GeoKeyDirectory\")",
         ", so the image has no map coordinates."},
        {"tiff/geomatrix.tif", 722, 1, CoordType::Pixel,
         "The file is damaged: the georeferencing cannot be read (IO error during reading of \"GeoKeyDirectory\")",
         ", so the image has no map coordinates."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(c.size));
        // Cut to c.size bytes, or whole when c.size is 0.
        const auto bytes = test::cutDataFile(c.file, c.size);
        const test::OpenedFile o = test::openWithWarnings(bytes, c.file);
        ASSERT_TRUE(o.result.ok()) << o.result.text();
        EXPECT_EQ(o.docs.size(), c.images);
        ASSERT_FALSE(o.docs.empty());
        EXPECT_EQ(o.docs[0]->coords().type(), c.coords);
        // The whole files must open without any warning.
        if (!c.warning) {
            EXPECT_TRUE(o.warnings.empty()) << o.warnings.front();
            continue;
        }
        ASSERT_EQ(o.warnings.size(), 1u);
        // Only the start and the end of the warning are checked: its middle carries details from
        // the library.
        EXPECT_TRUE(o.warnings[0].starts_with(c.warning)) << o.warnings[0];
        EXPECT_TRUE(o.warnings[0].ends_with(c.warningEnd)) << o.warnings[0];
    }
}

TEST(TiffRealFiles, FloatAndSignedElevationsWithNullsAndGrids) {
    REQUIRE_TIFF_READER();
    {
        const std::string path = testDataFile("olinda_dem_utm25s.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(docs[0]->image().rawBits(), 32);
        EXPECT_EQ(docs[0]->image().dataKind(), DataKind::Float);
        // The float elevations' statistics and bytes must match GDAL.
        expectBand(*docs[0], {-1, 88, 0, 85, 0x85bc1a7a03137bf2ull});
        // gdalinfo: Pixel Size = (89.994067349451157,-89.994067349451157)
        EXPECT_NEAR(docs[0]->coords().pixelWidth(), 89.994067349451157, 1e-9);

        Questions q;
        // Columns 7 to 89 and rows 5 to 99, with steps 2 and 4. Its statistics and checksum come
        // from GDAL too.
        q.area = Rect{7, 5, 90, 100};
        q.stepX = 2;
        q.stepY = 4;
        docs = openReal(path, &q);
        ASSERT_EQ(docs.size(), 1u);
        expectBand(*docs[0], {0, 85, 1, 78, 0x59419808b718fc64ull});
    }
    {
        const std::string path = testDataFile("terra_elev.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        const CDIB& img = docs[0]->image();
        EXPECT_EQ(img.rawBits(), 16);
        EXPECT_EQ(img.dataKind(), DataKind::Signed);
        // The no-data value is read into the null value.
        EXPECT_EQ(img.nullSpec().value, -32768); // gdalinfo: NoData Value=-32768
        expectBand(*docs[0], {-32768, 547, 141, 543, 0x607293373b86541eull});
        // gdalinfo: Origin = (5.741666666666666,50.191666666666663), 0.008333333333333 degrees
        EXPECT_EQ(docs[0]->coords().type(), CoordType::Degrees);
        EXPECT_NEAR(docs[0]->coords().toMap(0, 0).first, 5.741666666666666, 1e-12);
        EXPECT_NEAR(docs[0]->coords().toMap(0, 0).second, 50.191666666666663, 1e-12);
        EXPECT_NEAR(docs[0]->coords().pixelHeight(), -0.008333333333333, 1e-12);
    }
    {
        const std::string path = testDataFile("LC08_L1TP_195025_20130707_20170503_01_T1_B5.TIF");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(docs[0]->image().dataKind(), DataKind::Signed);
        expectBand(*docs[0], {8337, 25759, 8457, 25398, 0x6b92ef742d6109e7ull});
    }
    {
        const std::string path = testDataFile("na.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        // Float literals, because the statistics of 32-bit float data hold float values exactly.
        expectBand(*docs[0], {0.010106227f, 0.9906571f, 0.010696173f, 0.98132086f, 0xe702f5331f59464full});
    }
}

TEST(TiffRealFiles, PaletteAndRotatedGrid) {
    REQUIRE_TIFF_READER();
    {
        const std::string path = testDataFile("lc.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        expectBand(*docs[0], {0, 95, 11, 90, 0x19419ec28fd1cf6bull});
        // gdalinfo colour table: 1: 0,250,0; 11: 71,107,161; 95: 112,163,186
        EXPECT_EQ(colourAt(docs[0]->image(), 1), (std::array<unsigned, 3>{0, 250, 0}));
        EXPECT_EQ(colourAt(docs[0]->image(), 11), (std::array<unsigned, 3>{71, 107, 161}));
        EXPECT_EQ(colourAt(docs[0]->image(), 95), (std::array<unsigned, 3>{112, 163, 186}));
        EXPECT_NEAR(docs[0]->coords().toMap(0, 0).first, 3092415.0, 1e-9);
        EXPECT_NEAR(docs[0]->coords().toMap(0, 0).second, 59415.0, 1e-9);
    }
    {
        const std::string path = testDataFile("geomatrix.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        expectBand(*docs[0], {74, 255, 90, 247, 0x8d2fe3e533be1aa5ull});
        // gdalinfo: GeoTransform = 1841001.75, 1.5, -5 / 1144003.25, -5, -1.5 (pixel-is-point)
        const CoordModel& c = docs[0]->coords();
        EXPECT_EQ(c.type(), CoordType::Metres);
        // Pixel-is-point files are still expected to give GDAL's origin, shown as the
        // GeoTransform.
        EXPECT_EQ(c.toMap(0, 0), std::make_pair(1841001.75, 1144003.25));
        // The rotated grid puts (2, 3) at x0 + 2 * 1.5 − 3 * 5 and y0 − 2 * 5 − 3 * 1.5.
        EXPECT_EQ(c.toMap(2, 3), std::make_pair(1841001.75 + 2 * 1.5 - 3 * 5, 1144003.25 - 2 * 5 - 3 * 1.5));
    }
}

TEST(TiffRealFiles, ColourTilesAndSeparatePlanes) {
    REQUIRE_TIFF_READER();
    {
        const std::string path = testDataFile("rgb_lzw.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        const CDIB& img = docs[0]->image();
        EXPECT_EQ(img.displayBits(), 24);
        EXPECT_EQ(img.width(), 791);
        EXPECT_EQ(img.height(), 718);
        // One checksum per colour channel: 0 red, 1 green, 2 blue.
        EXPECT_EQ(checksum(img, 0), 0x928a48caf45c82a7ull);
        EXPECT_EQ(checksum(img, 1), 0x67ffe153d6e66ff9ull);
        EXPECT_EQ(checksum(img, 2), 0x44fae42e50d1b944ull);
        // Across tile edges, with steps: columns 200, 207 ... 600 of rows 240, 245 ... 520.
        Questions q;
        q.area = Rect{200, 240, 601, 521};
        q.stepX = 7;
        q.stepY = 5;
        docs = openReal(path, &q);
        ASSERT_EQ(docs.size(), 1u);
        // Columns 200 to 600 with step 7 give (401 + 6) / 7 = 58. Rows 240 to 520 with step 5 give
        // (281 + 4) / 5 = 57.
        EXPECT_EQ(docs[0]->image().width(), 58);
        EXPECT_EQ(docs[0]->image().height(), 57);
        EXPECT_EQ(checksum(docs[0]->image(), 0), 0x6c17a33f2590d1faull);
        EXPECT_EQ(checksum(docs[0]->image(), 1), 0x973557afa2fa1196ull);
        EXPECT_EQ(checksum(docs[0]->image(), 2), 0x972bfc3750cf3e88ull);
    }
    {
        const std::string path = testDataFile("cbers_rgb342_crop1_halfsampled.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 3u);
        expectBand(*docs[0], {25, 182, 26, 180, 0x1d3da006f87f128cull});
        expectBand(*docs[1], {34, 255, 35, 254, 0xd269eee2df2b30e1ull});
        expectBand(*docs[2], {43, 255, 44, 254, 0xd39be234724217ffull});
        Questions q;
        // Only band 2, on columns 50 to 399 and rows 100 to 299, every fifth column.
        q.bands = std::make_pair(2, 2);
        q.area = Rect{50, 100, 400, 300};
        q.stepX = 5;
        docs = openReal(path, &q);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(checksum(docs[0]->image()), 0xd643485fea87b92eull);
    }
    {
        const std::string path = testDataFile("all-nodata.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        // Four 16-bit bands from tiled, separate planes.
        ASSERT_EQ(docs.size(), 4u); // 16-bit, tiled, separate planes
        EXPECT_EQ(docs[3]->image().rawBits(), 16);
        EXPECT_EQ(checksum(docs[3]->image()), 0x178d78ae96c861cdull);
        // Only the start of the JSON text in the description is compared.
        EXPECT_EQ(docs[0]->GetDescription().substr(0, 27), "{\"atmospheric_correction\": ");
    }
}

TEST(TiffRealFiles, PagesAndBigEndianFiles) {
    REQUIRE_TIFF_READER();
    {
        const std::string path = testDataFile("multipage.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 2u);
        expectBand(*docs[0], {0, 255, 2, 253, 0x9fbb87edd79648f6ull});
        EXPECT_EQ(fileName(*docs[1]), "multipage #02.tif");
    }
    {
        const std::string path = testDataFile("_blobs_3d_fiji_skeleton.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        // One document for each of the 30 directories.
        EXPECT_EQ(docs.size(), 30u); // tiffinfo: 30 directories
        ASSERT_FALSE(docs.empty());
        EXPECT_EQ(docs[0]->GetDescription().substr(0, 24), "ImageJ=1.53c\nimages=30\ns");
    }
    {
        const std::string path = testDataFile("chessboard_GRAY_U16B.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        // A big-endian 16-bit grey file must give GDAL's values after byte swapping.
        expectBand(*docs[0], {0, 255, 44, 211, 0x9d76be6344c30c5ull});
    }
    {
        const std::string path = testDataFile("video-001-gray-16bit.tiff");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        // The statistics of 16-bit video grey run from 0 to 65535.
        expectBand(*docs[0], {0, 65535, 257, 65278, 0xc2c712c912a63ad3ull});
    }
    {
        // A GeoKeyDirectory without a model type: no map coordinates.
        const std::string path = testDataFile("logo.tif");
        SKIP_UNLESS_EXISTS(path);
        auto docs = openReal(path);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(docs[0]->image().displayBits(), 24);
        EXPECT_EQ(checksum(docs[0]->image(), 0), 0x8c0a66a4ba8b090bull);
        EXPECT_EQ(checksum(docs[0]->image(), 2), 0x1731f8dbf1a07746ull);
        // The key directory names no model type, so there are no map coordinates.
        EXPECT_EQ(docs[0]->coords().type(), CoordType::Pixel);
    }
}

} // namespace

#endif
