// GIF files: hand-made files decoded to exact pixels (tables, interlace, comments, coordinates,
// several images, extraction area, progress), the encoder compared code for code with a plain
// dictionary coder, round trips, ImageMagick's view of our files and of real third-party files,
// and damaged files of every kind.
#include "base/byte_source.h"
#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace tarnu;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects everything a writer emits in memory, so a whole file can be compared byte for byte.
// Because write never reports a failure, any failed Write in these tests comes from the writer
// itself.
class VectorSink final : public FileSink {
public:
    // Appends the n bytes after those already held and returns true on every call.
    bool write(const void* data, std::size_t n) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }
    // The output in write order; it starts empty and is never cleared, so a sink that is reused
    // keeps adding to what it already holds.
    Bytes bytes;
};

/// Answers the extraction question with a fixed area and steps; can cancel on a given row.
class Questions final : public OpenQuestions, public Progress {
public:
    // When area is set, copies the inclusive corners in the array order firstX, firstY, lastX,
    // lastY, together with both steps. When it is unset, the request keeps whatever the reader put
    // in it. It returns true on every call, so an extraction is never refused here.
    bool chooseExtraction(ExtractionRequest& req) override {
        if (area) {
            req.firstX = (*area)[0];
            req.firstY = (*area)[1];
            req.lastX = (*area)[2];
            req.lastY = (*area)[3];
            req.stepX = stepX;
            req.stepY = stepY;
        }
        return true;
    }
    // Hands back this object, so the reports land in the same Questions instance the test
    // inspects.
    Progress* progress() override { return this; }
    // Records every call, then asks to cancel once done reaches cancelAt. With cancelAt 3, the
    // calls with done 1 and 2 return true and the call with done 3 returns false, which leaves
    // three reports. The default of -1 never cancels.
    bool report(long long done, long long total) override {
        reports.emplace_back(done, total);
        return cancelAt < 0 || done < cancelAt;
    }
    // Inclusive corners {firstX, firstY, lastX, lastY}; when empty, the reader's own choice
    // stands.
    std::optional<std::array<int, 4>> area;
    int stepX = 1, stepY = 1;
    long long cancelAt = -1;
    // Each pair is (done, total) as passed to report, kept in call order.
    std::vector<std::pair<long long, long long>> reports;
};

// Opens through the general opener rather than the GIF reader, so the document names and
// descriptions derived from path can be checked. When q is null, a default OpenQuestions answers
// instead.
Result openBytes(const Bytes& bytes, std::vector<std::unique_ptr<CImageDoc>>& docs,
                 const std::string& path = "/data/pic.gif", OpenQuestions* q = nullptr) {
    MemorySource src({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
    OpenQuestions plain;
    return OpenImageSource(src, path, q ? *q : plain, docs);
}

/// Reads through the GIF reader directly, whatever the bytes hold.
Result readGif(const Bytes& bytes, std::vector<std::unique_ptr<CImageDoc>>& docs) {
    MemorySource src({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
    auto h = kGifFormat.make();
    h->setSource(&src);
    // If Prepare fails without setting an error, the result becomes Cancelled, so a false return
    // can never pass for success.
    if (!h->Prepare("/data/pic.gif")) return h->m_error.ok() ? Result::fail(Msg::Cancelled) : h->m_error;
    return ReadImageBands(*h, docs);
}

// Reads the display block row by row, top row (y = 0) first, so the result has width × height
// values in reading order.
std::vector<int> pixels(const CDIB& img) {
    std::vector<int> v;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) v.push_back(std::to_integer<int>(img.display().row(y)[x]));
    return v;
}

/// Colour table entry i of a block as {r, g, b}.
std::array<int, 3> entry(const CDIB& img, int i) {
    // The table keeps 4 bytes per entry, with red at offset 2, green at 1 and the remaining colour
    // at 0. The return value reorders them to r, g, b; for i = 3 it reads bytes 14, 13 and 12.
    auto t = img.display().colourTable();
    return {std::to_integer<int>(t[4 * i + 2]), std::to_integer<int>(t[4 * i + 1]), std::to_integer<int>(t[4 * i])};
}

/// The pixels as RGB bytes through the block's colour table, top line first.
Bytes rgbOf(const CDIB& img) {
    // Gives 3 bytes per pixel in reading order, the same layout that convert writes for rgb:-, so
    // the two can be compared directly or hashed.
    Bytes out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const auto e = entry(img, std::to_integer<int>(img.display().row(y)[x]));
            out.insert(out.end(), {static_cast<std::uint8_t>(e[0]), static_cast<std::uint8_t>(e[1]),
                                   static_cast<std::uint8_t>(e[2])});
        }
    return out;
}

// The FNV-1a 64-bit hash with its standard offset basis and prime; empty input returns the offset
// basis unchanged. It is used only to compare against the reference values below.
std::uint64_t fnv1a(const Bytes& b) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t x : b) {
        // XOR before multiplying is what makes this the 1a variant; the reference hashes depend on
        // that order.
        h ^= x;
        h *= 0x100000001b3ull;
    }
    return h;
}

// --- building GIF files in the test ----------------------------------------------------------

/// Packs codes of given widths least significant bit first.
struct BitPacker {
    Bytes out;
    // Bits not yet flushed sit at the bottom of acc. After each put, n (their count) is below 8.
    std::uint32_t acc = 0;
    int n = 0;
    // Each code goes above the n pending bits, and whole bytes are flushed low end first. Example:
    // put(4, 3) then put(1, 3) leaves acc 12 with n 6. Then put(6, 3) makes acc 396 with n 9 and
    // flushes 0x8C. A 12-bit code on top of at most 7 pending bits still fits in 32 bits.
    void put(int code, int width) {
        acc |= static_cast<std::uint32_t>(code) << n;
        n += width;
        while (n >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    // Pads the last partial byte with zero high bits and returns every byte so far.
    Bytes finish() {
        if (n > 0) out.push_back(static_cast<std::uint8_t>(acc));
        n = 0;
        return out;
    }
};

/// A plain LZW coder with a dictionary map, following the same table rules as the writer:
/// clear first, a new code widens the codes once it exceeds the largest of the current width,
/// and the table is cleared instead of taking code 4095 (or, without clearWhenFull, simply
/// stops growing). Returns the packed codes.
Bytes referenceLzw(const Bytes& px, int codeSize, bool clearWhenFull = true) {
    // For code size k, the clear code is 2^k, the end code is 2^k + 1 and the first free table
    // code is 2^k + 2. With k = 2 these are 4, 5 and 6, with codes 3 bits wide.
    const int clear = 1 << codeSize;
    BitPacker bits;
    std::map<std::pair<int, int>, int> dict;
    int width = codeSize + 1, next = clear + 2;
    bits.put(clear, width);
    // px[0] is read unguarded, so px must hold at least one pixel. Callers with no pixels pass
    // their own stream to image, which then never calls this coder.
    int prefix = px[0];
    for (std::size_t i = 1; i < px.size(); ++i) {
        const int c = px[i];
        // While prefix plus c is a known string, the match keeps growing, and nothing is emitted.
        if (auto it = dict.find({prefix, c}); it != dict.end()) {
            prefix = it->second;
            continue;
        }
        // The longest match is emitted at the current width before the new entry is added; the
        // decoder relies on this order to know when codes widen.
        bits.put(prefix, width);
        const int old = prefix;
        prefix = c;
        // next reaching 4095 means the table would take the last 12-bit code. With clearWhenFull,
        // a clear is sent at width 12 and the table restarts at width k + 1. Without it, nothing
        // more is added and codes stay 12 bits wide.
        if (next > 4094) {
            if (clearWhenFull) {
                bits.put(clear, width);
                dict.clear();
                width = codeSize + 1;
                next = clear + 2;
            }
            continue;
        }
        dict[{old, c}] = next;
        // Widening happens after adding an entry whose code passes the largest value at the
        // current width. On the pixels 1 1 1 1 2 0 with k = 2, the coder emits 4, 1, 6, 1 at 3
        // bits, adds code 8 (above 7), and emits 2, 0 and end 5 at 4 bits.
        if (next > (1 << width) - 1 && width < 12) ++width;
        ++next;
    }
    // The last pending string and then the end code, both at the final width.
    bits.put(prefix, width);
    bits.put(clear + 1, width);
    return bits.finish();
}

// Splits data into sub-blocks, each a length byte followed by at most chunk bytes, then appends
// the zero-length terminator. For 600 bytes and chunk 255 this gives lengths 255, 255, 90 and then
// 0; empty data gives just {0}. chunk must fit one length byte.
Bytes subBlocks(const Bytes& data, std::size_t chunk = 255) {
    Bytes out;
    for (std::size_t i = 0; i < data.size(); i += chunk) {
        const std::size_t n = std::min(chunk, data.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);
    return out;
}

// Turns the std::byte blocks from CoordModel::Write into the byte vectors the builder takes.
Bytes asBytes(const std::vector<std::byte>& b) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
    return Bytes(p, p + b.size());
}

/// Builds GIF files block by block.
struct GifBuilder {
    // The file built so far. Tests may also append raw bytes here between builder calls.
    Bytes b;
    // Writes the signature and version, then the screen width and height little-endian. The packed
    // byte carries the global-table flag 0x80 and the size bits, or is 0 when there is no table.
    // Background index and aspect ratio are both 0, and the table follows.
    explicit GifBuilder(int w, int h, const Bytes& globalRgb = {}, const char* version = "89a") {
        add("GIF");
        add(version);
        put16(w);
        put16(h);
        b.push_back(globalRgb.empty() ? 0 : static_cast<std::uint8_t>(0x80 | tableBits(globalRgb)));
        b.push_back(0);
        b.push_back(0);
        b.insert(b.end(), globalRgb.begin(), globalRgb.end());
    }
    // Finds the smallest k with 2^(k+1) entries able to hold the table. For 12 bytes (4 entries):
    // k = 0 gives 6 < 12, k = 1 gives 12, so the result is 1, which declares 4 entries.
    static int tableBits(const Bytes& rgb) {
        int k = 0;
        while ((2u << k) * 3 < rgb.size()) ++k;
        return k;
    }
    void add(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
    // Little-endian, low byte first, as every GIF 16-bit field is.
    void put16(int v) {
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    // Introducer 0x21 and label 0xFE, then the text as sub-blocks. chunk lets a test split the
    // text at odd sizes.
    GifBuilder& comment(const std::string& text, std::size_t chunk = 255) {
        b.insert(b.end(), {0x21, 0xFE});
        const Bytes sb = subBlocks(Bytes(text.begin(), text.end()), chunk);
        b.insert(b.end(), sb.begin(), sb.end());
        return *this;
    }
    // The byte after the label is the identifier length (11 for the identifiers used here),
    // followed by the identifier and then the data sub-blocks.
    GifBuilder& application(const std::string& id, const Bytes& data, std::size_t chunk = 255) {
        b.insert(b.end(), {0x21, 0xFF, static_cast<std::uint8_t>(id.size())});
        add(id);
        const Bytes sb = subBlocks(data, chunk);
        b.insert(b.end(), sb.begin(), sb.end());
        return *this;
    }
    /// An image whose pixels (in file order) are coded by the reference coder, unless lzw is given.
    GifBuilder& image(int w, int h, const Bytes& px, int codeSize = 8, bool interlaced = false,
                      const Bytes& localRgb = {}, std::optional<Bytes> lzw = {}) {
        // Descriptor, minimum code size byte, then the data sub-blocks. A given lzw replaces the
        // reference coder's output and px is ignored, which is how hand-made and broken streams
        // are injected.
        descriptor(w, h, interlaced, localRgb);
        b.push_back(static_cast<std::uint8_t>(codeSize));
        const Bytes sb = subBlocks(lzw ? *lzw : referenceLzw(px, codeSize));
        b.insert(b.end(), sb.begin(), sb.end());
        return *this;
    }
    // Always places the image at (0, 0). Interlace sets 0x40, and a local table sets 0x80 plus its
    // size bits. It writes no code size and no data, so a test can append its own bytes or none at
    // all.
    GifBuilder& descriptor(int w, int h, bool interlaced = false, const Bytes& localRgb = {}) {
        b.push_back(0x2C);
        put16(0);
        put16(0);
        put16(w);
        put16(h);
        std::uint8_t packed = interlaced ? 0x40 : 0;
        if (!localRgb.empty()) packed |= static_cast<std::uint8_t>(0x80 | tableBits(localRgb));
        b.push_back(packed);
        b.insert(b.end(), localRgb.begin(), localRgb.end());
        return *this;
    }
    // Appends the trailer 0x3B and returns the file. The builder keeps the trailer too, so calling
    // done twice would add a second one.
    Bytes done() {
        b.push_back(0x3B);
        return b;
    }
};

/// A table of n entries whose entry i is (i, 2i, 255 - i) modulo 256.
Bytes rampTable(int n) {
    // Entry 3, for example, is (3, 6, 252). Every entry differs from its neighbours, so a wrong
    // index shows in the colour.
    Bytes t;
    for (int i = 0; i < n; ++i)
        t.insert(t.end(),
                 {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i), static_cast<std::uint8_t>(255 - i)});
    return t;
}

// Deterministic for a given seed, with values in 0 to levels − 1; levels must be at least 1.
Bytes noise(std::size_t n, int levels, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& x : v) x = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(levels));
    return v;
}

// An 8-bit test image whose pixel values are px in reading order.
CDIB image8(int w, int h, const Bytes& px) {
    std::vector<double> v(px.begin(), px.end());
    return test::makeImage(w, h, 8, v);
}

// Sets the writer's size, description and coordinates by hand, as an opened document would. A
// failed Write is recorded as a test failure, but whatever bytes reached the sink are still
// returned.
Bytes writeGif(const CDIB& img, const std::string& description = {}, const CoordModel& coords = CoordModel{}) {
    auto w = kGifFormat.make();
    w->m_width = img.width();
    w->m_height = img.height();
    w->m_description = description;
    w->m_coords.Copy(coords);
    VectorSink sink;
    Result r = w->Write(img, sink);
    EXPECT_TRUE(r.ok()) << r.text();
    return sink.bytes;
}

// Only this fixed path is checked; a convert elsewhere on PATH is not used.
bool haveConvert() { return std::filesystem::exists("/usr/bin/convert"); }

/// ImageMagick's RGB bytes of a file (frame 0).
Bytes convertToRgb(const std::string& path) {
    // The [0] suffix picks frame 0, and rgb:- writes raw RGB bytes to stdout. stderr is discarded,
    // so a conversion error shows up as empty or short output.
    const std::string cmd = "/usr/bin/convert '" + path + "[0]' rgb:- 2>/dev/null";
    Bytes out;
    // If popen fails, the result stays empty and the comparison fails instead of skipping.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        std::uint8_t buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        ::pclose(p);
    }
    return out;
}

// A clear failure here means the BadFormat id together with a non-empty detail, so the user is
// given a reason beyond the id.
void expectClearFailure(const Result& r, const std::string& what) {
    EXPECT_EQ(r.id(), Msg::BadFormat) << what << ": " << r.text();
    EXPECT_FALSE(r.detail().empty()) << what;
}

} // namespace

// --- reading ---------------------------------------------------------------------------------

// A 3 x 2 GIF87a image, code size 2, coded by hand: clear(4) 1 6 1 (widen to 4 bits) 2 0 end(5)
// gives the pixels 1 1 1 / 1 2 0; packed least significant bit first: 8C 23 50.
TEST(GifRead, HandCodedImageGivesExactPixelsTableAndStatistics) {
    // The 12-byte table holds 4 entries, matching code size 2 and the pixel values 0 to 2.
    GifBuilder g(3, 2, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, "87a");
    g.descriptor(3, 2);
    // Minimum code size 2, one 3-byte sub-block holding the hand-packed codes, then the
    // terminator.
    g.b.insert(g.b.end(), {2, 3, 0x8C, 0x23, 0x50, 0});
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openBytes(g.done(), docs);
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& img = docs[0]->image();
    EXPECT_EQ(pixels(img), (std::vector<int>{1, 1, 1, 1, 2, 0}));
    EXPECT_EQ(img.fileFormat(), 2);
    EXPECT_EQ(img.formatCode(), 8);
    EXPECT_FALSE(img.hasRaw());
    EXPECT_EQ(img.display().colourCount(), 4);
    EXPECT_EQ(entry(img, 0), (std::array<int, 3>{10, 20, 30}));
    EXPECT_EQ(entry(img, 3), (std::array<int, 3>{100, 110, 120}));
    EXPECT_EQ(img.stats(), (ValueStats{0, 2, 1, 1}));
    EXPECT_EQ(docs[0]->GetPathName(), "/data/pic.gif");
    EXPECT_EQ(docs[0]->GetDescription(), "");
}

TEST(GifRead, InterlacedRowsFollowTheFourPasses) {
    // Decoded row r (file order) holds the value r; height 10 places them at image rows
    // 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    Bytes fileOrder;
    // Both columns of a row hold its file row index, so each column checks the placement on its
    // own. Code size 4 covers the values 0 to 9.
    for (int r = 0; r < 10; ++r)
        fileOrder.insert(fileOrder.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r)});
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openBytes(GifBuilder(2, 10, rampTable(16)).image(2, 10, fileOrder, 4, true).done(), docs).ok());
    // Image row y holds the file row placed there: pass 1 takes rows 0 and 8, so row 8 holds file
    // row 1; pass 4 starts at row 1, which holds file row 5.
    const std::vector<int> valueOnRow = {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
    const CDIB& img = docs[0]->image();
    for (int y = 0; y < 10; ++y) {
        EXPECT_EQ(img.GetValue(0, y), valueOnRow[static_cast<std::size_t>(y)]) << "row " << y;
        EXPECT_EQ(img.GetValue(1, y), valueOnRow[static_cast<std::size_t>(y)]) << "row " << y;
    }
    // Heights that are not multiples of 8 still place every row exactly once.
    for (int h : {1, 2, 3, 5, 7, 9, 17}) {
        Bytes px;
        for (int r = 0; r < h; ++r) px.push_back(static_cast<std::uint8_t>(r));
        std::vector<std::unique_ptr<CImageDoc>> d;
        ASSERT_TRUE(openBytes(GifBuilder(1, h, rampTable(32)).image(1, h, px, 5, true).done(), d).ok());
        std::vector<int> seen(static_cast<std::size_t>(h), 0);
        // seen counts how many image rows carry each file row index. A row placed twice or never
        // shows up as a count of 2 or 0.
        for (int y = 0; y < h; ++y) seen[static_cast<std::size_t>(d[0]->image().GetValue(0, y))]++;
        EXPECT_EQ(seen, std::vector<int>(static_cast<std::size_t>(h), 1)) << "height " << h;
        // The first file row always lands on image row 0, whatever the height.
        EXPECT_EQ(d[0]->image().GetValue(0, 0), 0);
    }
}

TEST(GifRead, SeveralImagesGiveNumberedDocumentsAndLocalTablesServeTheirOwnImage) {
    const Bytes global = rampTable(4);
    // 24 bytes make 8 entries, so the 3-bit codes of the second image index this table; entry 7 is
    // its last three bytes.
    const Bytes local = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    const Bytes gif = GifBuilder(4, 4, global)
                          .image(2, 2, {0, 1, 2, 3}, 2)
                          .comment("second")
                          .image(3, 1, {7, 6, 5}, 3, false, local)
                          .image(1, 2, {3, 3}, 2)
                          .done();
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // With several images, the number is inserted before the extension of the path given here.
    Result r = openBytes(gif, docs, "/data/anim.gif");
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0]->GetPathName(), "/data/anim #01.gif");
    EXPECT_EQ(docs[1]->GetPathName(), "/data/anim #02.gif");
    EXPECT_EQ(docs[2]->GetPathName(), "/data/anim #03.gif");
    // Each image has its own size, from its descriptor rather than the screen.
    EXPECT_EQ(pixels(docs[0]->image()), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(pixels(docs[1]->image()), (std::vector<int>{7, 6, 5}));
    EXPECT_EQ(pixels(docs[2]->image()), (std::vector<int>{3, 3}));
    EXPECT_EQ(docs[1]->image().display().colourCount(), 8);
    EXPECT_EQ(entry(docs[1]->image(), 7), (std::array<int, 3>{22, 23, 24}));
    // The image after the one with a local table is back on the global table.
    EXPECT_EQ(docs[2]->image().display().colourCount(), 4);
    // Entry 3 of the 4-entry global ramp is (3, 6, 252).
    EXPECT_EQ(entry(docs[2]->image(), 3), (std::array<int, 3>{3, 6, 252}));
    // A comment met while looking for the next image belongs to what was read so far.
    EXPECT_EQ(docs[0]->GetDescription(), "second");
}

TEST(GifRead, CommentsAreAppendedAndOurApplicationExtensionGivesTheCoordinates) {
    CoordModel m;
    // A linear model raised to order 2 with one extra coefficient, so more than the linear part
    // has to survive the extension.
    m.SetLinear(CoordType::Metres, 500000.0, 4100000.0, 30.0, -30.0);
    m.setOrder(2);
    m.coeffs(CoordModel::ForwardX)[3] = 1e-6;
    CoordModel other;
    other.SetLinear(CoordType::Degrees, 1, 2, 3, 4);
    const Bytes gif = GifBuilder(2, 1, rampTable(2))
                          .comment("Scene \xB0 one", 3)
                          .application("NETSCAPE2.0", {1, 0, 0})
                          .application("WINTARNU1.6", asBytes(m.Write()), 7)  // odd sub-block sizes
                          .application("WINTARNU1.5", asBytes(other.Write())) // not ours
                          .application("WINTARNU1.6", {1, 2, 3})              // not a coordinate block
                          .comment(", two")
                          .image(2, 1, {1, 0}, 2)
                          .done();
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openBytes(gif, docs);
    ASSERT_TRUE(r.ok()) << r.text();
    // The Latin-1 byte 0xB0 comes back as its UTF-8 form, and the two comments are joined with
    // nothing between them.
    EXPECT_EQ(docs[0]->GetDescription(), "Scene \xC2\xB0 one, two");
    // The later blocks (a different identifier, and 3 bytes under the right one) leave the model
    // from the first valid block in place.
    EXPECT_EQ(docs[0]->coords(), m);
}

TEST(GifRead, MissingColourTableGivesAGreyRamp) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // No global and no local table; code size 8 lets the pixel value 200 be coded.
    ASSERT_TRUE(openBytes(GifBuilder(2, 1).image(2, 1, {0, 200}, 8).done(), docs).ok());
    const CDIB& img = docs[0]->image();
    EXPECT_EQ(img.display().colourCount(), 256);
    // Each checked entry i is (i, i, i), and the missing table is filled out to 256 entries.
    for (int i : {0, 1, 128, 200, 255}) EXPECT_EQ(entry(img, i), (std::array<int, 3>{i, i, i}));
    EXPECT_EQ(pixels(img), (std::vector<int>{0, 200}));
}

TEST(GifRead, ExtractionAreaAndSampleStepsAreHonoured) {
    // 5 x 4 image, value x + 10 y; area (1, 1) to (4, 3) inclusive, every 2nd column and row.
    Bytes px;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) px.push_back(static_cast<std::uint8_t>(x + 10 * y));
    for (bool interlaced : {false, true}) {
        Bytes fileOrder = px;
        if (interlaced) {
            // For height 4, pass 1 gives row 0, pass 2 has no row (4 is out of range), pass 3
            // gives row 2 and pass 4 gives rows 1 and 3.
            const int order[] = {0, 2, 1, 3}; // file order of the rows for height 4
            // Puts image row order[r] at file position r, so the reader has to undo the interlace
            // before extracting.
            for (int r = 0; r < 4; ++r) std::copy_n(px.begin() + order[r] * 5, 5, fileOrder.begin() + r * 5);
        }
        Questions q;
        // Columns 1 and 3 and rows 1 and 3 are sampled. The next steps (5 and 5) fall past the
        // last corner, so the result is 2 × 2 with values 11, 13, 31 and 33.
        q.area = std::array<int, 4>{1, 1, 4, 3};
        q.stepX = 2;
        q.stepY = 2;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        Result r = openBytes(GifBuilder(5, 4, rampTable(64)).image(5, 4, fileOrder, 6, interlaced).done(), docs,
                             "/data/pic.gif", &q);
        ASSERT_TRUE(r.ok()) << r.text();
        const CDIB& img = docs[0]->image();
        ASSERT_EQ(img.width(), 2);
        ASSERT_EQ(img.height(), 2);
        EXPECT_EQ(pixels(img), (std::vector<int>{11, 13, 31, 33})) << "interlaced " << interlaced;
        EXPECT_EQ(img.stats(), (ValueStats{11, 33, 13, 31}));
        // The corners and steps from the answer appear in both the name and the description. The
        // description starts with a newline before the extract note.
        EXPECT_EQ(docs[0]->GetPathName(), "/data/pic From (1, 1) To (4, 3) Samples (2, 2).gif");
        EXPECT_EQ(docs[0]->GetDescription(), "\nExtract of /data/pic.gif From (1, 1) To (4, 3) Samples (2, 2)");
    }
}

TEST(GifRead, ProgressIsReportedPerRowAndCancelLeavesNothing) {
    const Bytes gif = GifBuilder(3, 5, rampTable(8)).image(3, 5, noise(15, 8, 1), 3).done();
    Questions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openBytes(gif, docs, "/data/pic.gif", &q).ok());
    // One report per image row, each carrying the total row count 5.
    EXPECT_EQ(q.reports, (std::vector<std::pair<long long, long long>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    Questions cancel;
    // The third report returns false. The open then ends as Cancelled, and no partly read image is
    // kept in docs.
    cancel.cancelAt = 3;
    docs.clear();
    Result r = openBytes(gif, docs, "/data/pic.gif", &cancel);
    EXPECT_EQ(r.id(), Msg::Cancelled);
    EXPECT_TRUE(docs.empty());
    EXPECT_EQ(cancel.reports.size(), 3u);
}

TEST(GifRead, FullTableWithoutClearKeepsDecodingAtTwelveBits) {
    // Noise fills the table quickly; this coder never clears, so most codes come after the
    // table is full.
    const Bytes px = noise(200 * 150, 256, 7);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // The stream comes from the coder with clearWhenFull off, so after 4095 codes the decoder must
    // keep reading 12-bit codes without adding entries.
    Result r = openBytes(
        GifBuilder(200, 150, rampTable(256)).image(200, 150, px, 8, false, {}, referenceLzw(px, 8, false)).done(),
        docs);
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(pixels(docs[0]->image()), std::vector<int>(px.begin(), px.end()));
    // Every code size from 2 to 8 decodes.
    for (int cs = 2; cs <= 8; ++cs) {
        // 2^cs levels keep every value below the clear code for that code size.
        const int levels = 1 << cs;
        const Bytes p = noise(40 * 30, levels, static_cast<unsigned>(cs));
        docs.clear();
        r = openBytes(GifBuilder(40, 30, rampTable(levels)).image(40, 30, p, cs).done(), docs);
        ASSERT_TRUE(r.ok()) << "code size " << cs << ": " << r.text();
        EXPECT_EQ(pixels(docs[0]->image()), std::vector<int>(p.begin(), p.end())) << "code size " << cs;
    }
}

// --- writing ---------------------------------------------------------------------------------

TEST(GifWrite, TinyImageBytesAreExact) {
    CDIB img = image8(2, 1, {0, 0});
    const Bytes out = writeGif(img);
    // 0xF7 sets the global-table flag, colour resolution bits 0x70 and size bits 7, which declare
    // 256 entries.
    Bytes want = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0xF7, 0, 0};
    for (int i = 0; i < 256; ++i) want.insert(want.end(), 3, static_cast<std::uint8_t>(i)); // grey table
    // Descriptor at (0, 0), size 2 × 1, packed byte 0x07 with the local-table flag clear, then
    // code size 8.
    want.insert(want.end(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x07, 8});
    // clear(256) 0 0 end(257), nine bits each, least significant bit first.
    want.insert(want.end(), {5, 0x00, 0x01, 0x00, 0x08, 0x08, 0, 0x3B});
    EXPECT_EQ(out, want);
}

TEST(GifWrite, EncoderMatchesAPlainDictionaryCoder) {
    struct Case {
        int w, h;
        Bytes px;
    };
    std::vector<Case> cases;
    // Noise at 256 levels fills 4095 codes quickly, which exercises the clear-when-full path many
    // times.
    cases.push_back({300, 200, noise(300 * 200, 256, 3)}); // many table clears
    cases.push_back({257, 3, noise(257 * 3, 2, 4)});
    Bytes ramp;
    // Runs of 7 equal values, shifted by one per 640-wide row, so strings repeat across rows.
    for (int i = 0; i < 640 * 90; ++i) ramp.push_back(static_cast<std::uint8_t>((i / 7 + i / 640) & 0xFF));
    cases.push_back({640, 90, ramp});
    cases.push_back({1000, 40, Bytes(40000, 9)}); // long runs: strings of hundreds of bytes
    cases.push_back({1, 1, {77}});
    for (const Case& c : cases) {
        const Bytes out = writeGif(image8(c.w, c.h, c.px));
        // No comment and no application extension: the data follows the descriptor.
        std::size_t at = 13 + 768 + 10;
        ASSERT_EQ(out[at++], 8);
        Bytes data;
        for (;;) {
            ASSERT_LT(at, out.size());
            const std::size_t n = out[at++];
            if (n == 0) break;
            data.insert(data.end(), out.begin() + static_cast<std::ptrdiff_t>(at),
                        out.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            // A sub-block shorter than 255 must be the last one, so the next length byte has to be
            // the terminator.
            if (n < 255) {
                EXPECT_EQ(out[at], 0) << "a short sub-block before the last";
            }
        }
        // After the terminator only the trailer may remain.
        EXPECT_EQ(at, out.size() - 1);
        EXPECT_EQ(out.back(), 0x3B);
        EXPECT_EQ(data, referenceLzw(c.px, 8)) << c.w << " x " << c.h;
    }
}

TEST(GifWrite, RoundTripKeepsPixelsTableDescriptionAndCoordinates) {
    CDIB img = image8(97, 61, noise(97 * 61, 256, 11));
    auto t = img.display().colourTable();
    // A GIF stores only three colour bytes per entry, so the fourth byte is set to 0; the test
    // expects the reader to give 0 there, which lets whole tables be compared.
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::byte(static_cast<std::uint8_t>(i % 4 == 3 ? 0 : i * 37 + 5));
    std::string description = "Caf\xC3\xA9 scene\n";
    // Over 500 bytes, so the comment needs several sub-blocks. It also carries UTF-8 and a
    // newline.
    for (int i = 0; i < 40; ++i) description += "line of text ";
    CoordModel m;
    m.SetLinear(CoordType::Degrees, -1.5, 51.25, 0.001, -0.001);
    m.setPreferredWindow({-1.5, 51.25, -1.4, 51.2});
    const Bytes out = writeGif(img, description, m);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openBytes(out, docs);
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& back = docs[0]->image();
    EXPECT_EQ(pixels(back), pixels(img));
    ASSERT_EQ(back.display().colourCount(), 256);
    EXPECT_TRUE(std::equal(t.begin(), t.end(), back.display().colourTable().begin()));
    EXPECT_EQ(docs[0]->GetDescription(), description);
    EXPECT_EQ(docs[0]->coords(), m);
    // Written again, the same bytes.
    EXPECT_EQ(writeGif(back, docs[0]->GetDescription(), docs[0]->coords()), out);
    // The comment comes first, in full sub-blocks of 255 bytes.
    const std::size_t comment = 13 + 768;
    ASSERT_EQ(out[comment], 0x21);
    ASSERT_EQ(out[comment + 1], 0xFE);
    EXPECT_EQ(out[comment + 2], 255);
}

TEST(GifWrite, UnsetCoordinatesAndEmptyDescriptionWriteNoExtension) {
    CDIB img = image8(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    const Bytes out = writeGif(img);
    // Without a description or coordinates, the image descriptor directly follows the 256-entry
    // table.
    EXPECT_EQ(out[13 + 768], 0x2C);
    EXPECT_EQ(std::string(out.begin(), out.end()).find("WINTARNU"), std::string::npos);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openBytes(out, docs).ok());
    EXPECT_EQ(docs[0]->GetDescription(), "");
    EXPECT_EQ(docs[0]->coords(), CoordModel{});
    EXPECT_EQ(pixels(docs[0]->image()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // With coordinates, the extension carries the block of 56 + 32 x 3 bytes.
    CoordModel m;
    m.SetLinear(CoordType::Metres, 10, 20, 2, -2);
    const Bytes withCoords = writeGif(img, {}, m);
    const std::size_t at = 13 + 768;
    ASSERT_EQ(withCoords[at], 0x21);
    EXPECT_EQ(withCoords[at + 1], 0xFF);
    // 11 is the length of the identifier that follows.
    EXPECT_EQ(withCoords[at + 2], 11);
    EXPECT_EQ(std::string(withCoords.begin() + at + 3, withCoords.begin() + at + 14), "WINTARNU1.6");
    // The whole 152-byte coordinate block fits in one sub-block, so the terminator comes right
    // after it and the descriptor comes next.
    EXPECT_EQ(withCoords[at + 14], 152);
    EXPECT_EQ(withCoords[at + 15 + 152], 0);
    EXPECT_EQ(withCoords[at + 16 + 152], 0x2C);
}

TEST(GifWrite, RefusesColourAndEmptyImages) {
    CDIB colour;
    // A 24-bit display block, which an 8-bit palette format cannot hold.
    colour.Attach(PackedBitmap::allocate(3, 2, 24), 1, PackedBitmap(), DataKind::Unsigned, nullptr);
    ASSERT_EQ(colour.displayBits(), 24);
    auto w = kGifFormat.make();
    ASSERT_TRUE(w->CanWrite());
    VectorSink sink;
    Result r = w->Write(colour, sink);
    EXPECT_EQ(r.id(), Msg::FailedToSave);
    EXPECT_NE(r.detail().find("8-bit"), std::string::npos) << r.detail();
    // The refusal comes before any byte reaches the sink.
    EXPECT_TRUE(sink.bytes.empty());
    CDIB empty;
    EXPECT_FALSE(w->Write(empty, sink).ok());
    // A 16-bit image is written through its 8-bit display block.
    CDIB wide = test::makeImage(2, 1, 16, {0, 1000});
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(openBytes(writeGif(wide), docs).ok());
    // Pixels of the 16-bit image are read through its display block, the same block the writer
    // used.
    EXPECT_EQ(pixels(docs[0]->image()), pixels(wide));
}

TEST(GifWrite, ImageMagickDecodesWrittenFiles) {
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
    test::TempDir dir;
    struct Case {
        int w, h;
        Bytes px;
    };
    for (const Case& c : {Case{97, 61, noise(97 * 61, 256, 21)}, Case{400, 300, noise(400 * 300, 256, 22)},
                          Case{33, 5, noise(33 * 5, 3, 23)}}) {
        CDIB img = image8(c.w, c.h, c.px);
        auto t = img.display().colourTable();
        // Every entry gets distinct bytes, so a colour lookup off by one entry changes the RGB
        // output.
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::byte(static_cast<std::uint8_t>(i * 13 + 1));
        const Bytes out = writeGif(img, "written here");
        // The same path is written again for each case; convert always reads the file just
        // written.
        const std::string path = dir.path("out.gif");
        test::writeFile(path, std::vector<unsigned char>(out.begin(), out.end()));
        // The file is compared with our own table lookup of the image we wrote, not with our
        // reader, so both writer and palette are checked against ImageMagick.
        EXPECT_EQ(convertToRgb(path), rgbOf(img)) << c.w << " x " << c.h;
    }
}

// --- real files ----------------------------------------------------------------------------------

// Reference values from ImageMagick 6: the frame count from `identify FILE | wc -l`, the size
// from `identify -format '%w %h' 'FILE[i]'`, and the FNV-1a 64-bit hash of the bytes of
// `convert 'FILE[i]' rgb:-` with its first and last pixels.
TEST(GifRealFiles, AgreeWithImageMagick) {
    const std::filesystem::path dir = std::filesystem::path(TARNU_TEST_DATA_DIR) / "gif";
    // A missing data folder is a failure rather than a skip, so absent files are never mistaken
    // for passing ones.
    if (!std::filesystem::exists(dir)) FAIL() << "the test data folder " << dir << " is absent";
    struct Ref {
        const char* file;
        int frames, frame, width, height;
        std::uint64_t hash;
        std::array<int, 3> first, last;
    };
    const Ref refs[] = {
        {"palette.gif", 1, 0, 23, 42, 0x432e7b9b5b97364bull, {255, 0, 0}, {51, 153, 51}},
        {"test.colors.gif", 1, 0, 807, 606, 0xef1b78f83e0f7a89ull, {0, 0, 0}, {0, 0, 0}},
        {"hopper_resized.gif", 1, 0, 64, 64, 0x43171f60e14365f5ull, {16, 19, 62}, {86, 117, 179}},
        {"hopper.gif", 1, 0, 128, 128, 0x5df8fb3f47e8f1b3ull, {19, 20, 67}, {131, 153, 201}},
        {"strike.gif", 1, 0, 128, 100, 0x2e84ef807cb3ba51ull, {0, 0, 0}, {0, 0, 0}},
        {"interlace.gif", 1, 0, 16, 16, 0x734126adc0449625ull, {0, 0, 0}, {255, 0, 0}},
        {"test-animation.gif", 10, 0, 17, 17, 0x8f3ec97e96f6284dull, {255, 255, 255}, {255, 255, 255}},
        {"test-animation.gif", 10, 9, 17, 17, 0xdbae9a4f25ac75cdull, {255, 255, 255}, {255, 255, 255}},
        {"aero.gif", 56, 0, 350, 189, 0x504a76675aacf571ull, {0, 255, 0}, {0, 255, 0}},
        {"aero.gif", 56, 55, 350, 189, 0x3f08a40b3dfbfee6ull, {0, 255, 0}, {0, 255, 0}},
        {"comment.gif", 1, 0, 1, 1, 0xf998341be47bae14ull, {255, 255, 255}, {255, 255, 255}},
        {"high-color.gif", 4, 0, 16, 16, 0x049be2ff05def725ull, {0, 0, 0}, {120, 120, 0}},
        {"high-color.gif", 4, 3, 16, 16, 0xa206bffbdb09e525ull, {128, 128, 0}, {248, 248, 0}},
        {"images-combine.gif", 4, 0, 1, 1, 0xf921091be4163e9eull, {255, 0, 0}, {255, 0, 0}},
        {"images-combine.gif", 4, 3, 1, 1, 0xf998341be47bae14ull, {255, 255, 255}, {255, 255, 255}},
        {"4095-codes-clear.gif", 1, 0, 100, 100, 0xba8983aa0f4f8436ull, {0, 0, 255}, {128, 128, 0}},
        {"no-global-color-table.gif", 1, 0, 1, 1, 0xf998341be47bae14ull, {255, 255, 255}, {255, 255, 255}},
        {"gif87a.gif", 1, 0, 1, 1, 0xf998341be47bae14ull, {255, 255, 255}, {255, 255, 255}},
        {"large-comment.gif", 1, 0, 1, 1, 0xf998341be47bae14ull, {255, 255, 255}, {255, 255, 255}},
    };
    OpenQuestions q;
    for (const Ref& ref : refs) {
        SCOPED_TRACE(std::string(ref.file) + " frame " + std::to_string(ref.frame));
        std::vector<std::unique_ptr<CImageDoc>> docs;
        Result r = OpenImageFile((dir / ref.file).string(), q, docs);
        ASSERT_TRUE(r.ok()) << r.text();
        // The reader must open exactly as many images as ImageMagick counts frames.
        ASSERT_EQ(static_cast<int>(docs.size()), ref.frames);
        const CDIB& img = docs[static_cast<std::size_t>(ref.frame)]->image();
        EXPECT_EQ(img.width(), ref.width);
        EXPECT_EQ(img.height(), ref.height);
        const Bytes rgb = rgbOf(img);
        EXPECT_EQ(fnv1a(rgb), ref.hash);
        // The first and last pixels are compared on their own, so a hash mismatch comes with
        // values that are easier to read.
        EXPECT_EQ((std::array<int, 3>{rgb[0], rgb[1], rgb[2]}), ref.first);
        EXPECT_EQ((std::array<int, 3>{rgb[rgb.size() - 3], rgb[rgb.size() - 2], rgb[rgb.size() - 1]}), ref.last);
        EXPECT_EQ(img.fileFormat(), 2);
    }
    // Colour table entries (`identify -verbose`: "Colormap entries" and "Colormap:").
    const std::pair<const char*, int> entries[] = {
        {"palette.gif", 32},    {"test.colors.gif", 16},          {"strike.gif", 64},
        {"interlace.gif", 256}, {"no-global-color-table.gif", 2}, {"gif87a.gif", 2}};
    for (const auto& [file, count] : entries) {
        std::vector<std::unique_ptr<CImageDoc>> docs;
        ASSERT_TRUE(OpenImageFile((dir / file).string(), q, docs).ok()) << file;
        EXPECT_EQ(docs[0]->image().display().colourCount(), count) << file;
    }
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageFile((dir / "palette.gif").string(), q, docs).ok());
    EXPECT_EQ(entry(docs[0]->image(), 0), (std::array<int, 3>{153, 51, 0}));
    EXPECT_EQ(entry(docs[0]->image(), 3), (std::array<int, 3>{204, 0, 0}));
    // Comments (`identify -format %c`); hopper's holds the Latin-1 byte 0xA8.
    const std::pair<const char*, std::string> comments[] = {
        {"comment.gif", "Hello World!"},
        {"hopper.gif", "File written by Adobe Photoshop\xC2\xA8 4.0"},
        {"test-animation.gif", "Created with GIMP"}};
    for (const auto& [file, text] : comments) {
        docs.clear();
        ASSERT_TRUE(OpenImageFile((dir / file).string(), q, docs).ok()) << file;
        EXPECT_EQ(docs[0]->GetDescription(), text) << file;
    }
    docs.clear();
    ASSERT_TRUE(OpenImageFile((dir / "large-comment.gif").string(), q, docs).ok());
    // All 12999 bytes of the comment are kept across its many sub-blocks.
    EXPECT_EQ(docs[0]->GetDescription().size(), 12999u);
    EXPECT_EQ(docs[0]->GetDescription().substr(0, 13), "Hello World! ");
    // A minimum code size of 11 is refused with its reason.
    docs.clear();
    // Code size 11 leaves no room in 12-bit codes, and the reason is expected in the detail.
    Result r = OpenImageFile((dir / "max-codes.gif").string(), q, docs);
    EXPECT_EQ(r.id(), Msg::BadFormat);
    EXPECT_NE(r.detail().find("code size 11"), std::string::npos) << r.detail();
    EXPECT_TRUE(docs.empty());
}

// --- damaged files -------------------------------------------------------------------------------

TEST(GifMalformed, TruncatedAtEveryByteFailsClearlyOrKeepsTheRowsDecoded) {
    CoordModel m;
    m.SetLinear(CoordType::Metres, 10, 20, 2, -2);
    // Both extensions, an interlaced image and a second image with a local table, so cuts fall
    // inside every kind of block.
    const Bytes full = GifBuilder(6, 5, rampTable(16))
                           .comment("note")
                           .application("WINTARNU1.6", asBytes(m.Write()))
                           .image(6, 5, noise(30, 16, 5), 4, true)
                           .image(2, 2, {1, 2, 3, 0}, 2, false, rampTable(4))
                           .done();
    std::vector<std::unique_ptr<CImageDoc>> whole;
    ASSERT_TRUE(readGif(full, whole).ok());
    ASSERT_EQ(whole.size(), 2u);
    for (std::size_t n = 0; n < full.size(); ++n) {
        // The first n bytes; n runs from empty up to just before the trailer.
        const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<std::unique_ptr<CImageDoc>> docs;
        Result r = readGif(part, docs);
        if (r.ok()) {
            // Cut inside image data: full size, decoded pixels as in the whole file, the rest 0.
            ASSERT_FALSE(docs.empty()) << n;
            EXPECT_EQ(docs[0]->image().width(), 6) << n;
            const std::vector<int> got = pixels(docs[0]->image()), want = pixels(whole[0]->image());
            // Rows decoded before the cut match the whole file, and the rest stay 0. Only the
            // first image is compared.
            for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == want[i] || got[i] == 0) << n;
        } else {
            expectClearFailure(r, "truncated at " + std::to_string(n));
        }
    }
    // A missing trailer loses nothing.
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // Dropping only the trailer still yields both images.
    ASSERT_TRUE(readGif(Bytes(full.begin(), full.end() - 1), docs).ok());
    EXPECT_EQ(docs.size(), 2u);
}

TEST(GifMalformed, ACutRealFileOpensWhatItHoldsAndSaysWhatIsMissing) {
    struct Case {
        const char* file;
        // A size of 0 keeps the whole file, so each file is also checked to open with no warning.
        std::size_t size; // bytes kept; 0: the whole file
        std::size_t images;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"gif/hopper.gif", 0, 1, {}},
        {"gif/hopper.gif",
         7652,
         1,
         {"The file is damaged: the data of the image ends after 57 of its 128 rows; the rest are left at colour 0."}},
        {"gif/test-animation.gif", 0, 10, {}},
        {"gif/test-animation.gif",
         2176,
         10,
         {"The file is damaged after image 10 (the GIF file ends without its trailer): any images after it are "
          "missing."}},
        {"gif/test-animation.gif",
         1632,
         8,
         {"The file is damaged: the data of image 8 ends after 4 of its 17 rows; the rest are left at colour 0."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(c.size));
        const auto bytes = test::cutDataFile(c.file, c.size);
        const test::OpenedFile o = test::openWithWarnings(bytes, c.file);
        ASSERT_TRUE(o.result.ok()) << o.result.text();
        EXPECT_EQ(o.docs.size(), c.images);
        // The warnings must match word for word, including the image and row numbers.
        EXPECT_EQ(o.warnings, c.warnings);
    }
}

// Thousands of images in a small file: refused before any is decoded, by counting the image
// blocks; up to the limit they all open.
TEST(GifMalformed, MoreImagesThanCanBeOpenedAreRefusedBeforeAnyIsDecoded) {
    for (const int count : {kMaxImagesOpened, kMaxImagesOpened + 1, 5000}) {
        SCOPED_TRACE(count);
        GifBuilder g(2, 2, rampTable(4));
        // Each image follows a comment, so the counting has to step over extensions as well as
        // images.
        for (int i = 0; i < count; ++i) g.comment("c").image(2, 2, {0, 1, 2, 3}, 2);
        std::vector<std::unique_ptr<CImageDoc>> docs;
        const Result r = openBytes(g.done(), docs);
        if (count <= kMaxImagesOpened) {
            ASSERT_TRUE(r.ok()) << r.text();
            EXPECT_EQ(docs.size(), static_cast<std::size_t>(count));
        } else {
            // Too many images is a FileTooLarge refusal, not BadFormat, and docs stays empty, so
            // nothing decoded is kept.
            EXPECT_EQ(r.id(), Msg::FileTooLarge);
            EXPECT_NE(r.detail().find("more than 64 images"), std::string::npos) << r.detail();
            EXPECT_TRUE(docs.empty());
        }
    }
}

// An image that cannot be decoded ends the read, but the images before it open.
TEST(GifMalformed, ABadImageAfterGoodOnesKeepsTheGoodOnes) {
    const Bytes gif = GifBuilder(2, 2, rampTable(4))
                          .image(2, 2, {0, 1, 2, 3}, 2)
                          .image(2, 2, {3, 2, 1, 0}, 2)
                          .image(2, 2, {0, 0, 0, 0}, 2, false, {}, Bytes{0xFF, 0xFF, 0xFF})
                          .image(2, 2, {1, 1, 1, 1}, 2)
                          .done();
    const std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(gif.data()),
                                       reinterpret_cast<const std::byte*>(gif.data()) + gif.size());
    const test::OpenedFile o = test::openWithWarnings(bytes, "/data/anim.gif");
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    // The fourth image is valid but is not opened, because reading stops at the bad one.
    ASSERT_EQ(o.docs.size(), 2u);
    EXPECT_EQ(pixels(o.docs[1]->image()), (std::vector<int>{3, 2, 1, 0}));
    ASSERT_EQ(o.warnings.size(), 1u);
    // rfind with position 0 tests only for this prefix; the text between the brackets is left
    // unchecked.
    EXPECT_EQ(o.warnings[0].rfind("The file is damaged: image 3 cannot be read (", 0), 0u) << o.warnings[0];
    EXPECT_TRUE(o.warnings[0].ends_with("), so it is not opened. Nor are any images after it.")) << o.warnings[0];
}

TEST(GifMalformed, DataEndingEarlyLeavesTheRestZero) {
    // 4 x 3 pixels of value 5 as single codes of 4 bits (code size 3: clear 8, end 9; the table
    // stays below 15, so the width stays 4); the end code comes after 6 pixels.
    BitPacker bits;
    bits.put(8, 4);
    for (int i = 0; i < 6; ++i) bits.put(5, 4);
    bits.put(9, 4);
    bits.put(5, 4); // after the end code: ignored
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Questions q;
    Result r = openBytes(GifBuilder(4, 3, rampTable(8)).image(4, 3, {}, 3, false, {}, bits.finish()).done(), docs,
                         "/data/pic.gif", &q);
    ASSERT_TRUE(r.ok()) << r.text();
    // Six decoded pixels fill the first row and a half; the rest stay 0.
    EXPECT_EQ(pixels(docs[0]->image()), (std::vector<int>{5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(docs[0]->image().stats(), (ValueStats{0, 5, 5, 0}));
    // Progress still reaches 3 of 3 when the data ends early.
    EXPECT_EQ(q.reports.back(), (std::pair<long long, long long>{3, 3}));
}

TEST(GifMalformed, CorruptCodesAndCodeSizesAreRefused) {
    // A 2 × 2 image with code size 2 whose data is exactly the given codes. The empty pixel list
    // is never coded because the stream is supplied.
    auto withCodes = [](std::initializer_list<std::pair<int, int>> codes) {
        BitPacker b;
        for (auto [code, width] : codes) b.put(code, width);
        return GifBuilder(2, 2, rampTable(4)).image(2, 2, {}, 2, false, {}, b.finish()).done();
    };
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // clear(4) 1, then 7 while the next free code is 6.
    Result r = readGif(withCodes({{4, 3}, {1, 3}, {7, 3}}), docs);
    expectClearFailure(r, "code beyond the next free code");
    EXPECT_NE(r.detail().find("corrupt"), std::string::npos) << r.detail();
    // A table code straight after a clear.
    expectClearFailure(readGif(withCodes({{4, 3}, {6, 3}}), docs), "table code after a clear");
    // Minimum code sizes 0, 1 and 9 to 12.
    for (int cs : {0, 1, 9, 10, 11, 12}) {
        Bytes gif = GifBuilder(2, 2, rampTable(4)).image(2, 2, {0, 1, 2, 3}, 2).done();
        // 13 header bytes, 12 table bytes and 10 descriptor bytes put the code size byte at offset
        // 35.
        gif[13 + 12 + 10] = static_cast<std::uint8_t>(cs);
        expectClearFailure(readGif(gif, docs), "code size " + std::to_string(cs));
    }
    // Random code streams after a valid header give pixels or a clear error, never a crash.
    std::mt19937 rng(99);
    for (int k = 0; k < 300; ++k) {
        // Between 1 and 600 random bytes, with code sizes 2 to 8 and interlace alternating. A
        // fixed seed makes every run reproducible.
        Bytes data(1 + rng() % 600);
        for (auto& x : data) x = static_cast<std::uint8_t>(rng());
        const int cs = 2 + static_cast<int>(rng() % 7);
        r = readGif(GifBuilder(20, 20).image(20, 20, {}, cs, (k & 1) != 0, {}, data).done(), docs);
        // Success is allowed, since random bits can form a valid stream; only a failure must be a
        // clear one.
        if (!r.ok()) expectClearFailure(r, "random stream " + std::to_string(k));
    }
}

TEST(GifMalformed, AbsurdAndEmptySizesAreRefusedBeforeAllocating) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // 65535 x 65535 in about 100 bytes: its data cannot hold it.
    const Bytes gif = GifBuilder(65535, 65535, rampTable(2)).image(65535, 65535, noise(50, 2, 1), 2).done();
    // The assertion keeps the file tiny, so a refusal cannot come from running out of data to
    // read.
    ASSERT_LT(gif.size(), 120u);
    Result r = readGif(gif, docs);
    expectClearFailure(r, "65535 x 65535");
    // The refusal names the declared size in its detail.
    EXPECT_NE(r.detail().find("65535 x 65535"), std::string::npos) << r.detail();
    // Zero width or height.
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}})
        expectClearFailure(readGif(GifBuilder(5, 5).descriptor(w, h).done(), docs), "zero size");
    // No image at all, an unknown block, a wrong signature.
    expectClearFailure(readGif(GifBuilder(5, 5).comment("only").done(), docs), "no image");
    Bytes unknown = GifBuilder(5, 5).b;
    // 0x99 is neither an extension introducer, an image separator nor the trailer.
    unknown.insert(unknown.end(), {0x99, 0, 0, 0});
    expectClearFailure(readGif(unknown, docs), "unknown block");
    // Version 90a is neither 87a nor 89a; the bytes after it are a minimal screen descriptor and
    // trailer.
    expectClearFailure(readGif(Bytes{'G', 'I', 'F', '9', '0', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B, 0, 0, 0}, docs),
                       "wrong signature");
}

TEST(GifRead, TheAreaChosenForTheFirstImageFollowsTheOthers) {
    // Value x + 10 y in the 4 x 4 images and 50 + x + 10 y in the 2 x 2 one.
    Bytes big, small;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) big.push_back(static_cast<std::uint8_t>(x + 10 * y));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) small.push_back(static_cast<std::uint8_t>(50 + x + 10 * y));
    const Bytes gif =
        GifBuilder(4, 4, rampTable(64)).image(4, 4, big, 6).image(2, 2, small, 6).image(4, 4, big, 6).done();
    Questions q;
    // Steps stay at 1, so the names carry no Samples part.
    q.area = std::array<int, 4>{1, 1, 2, 2};
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = openBytes(gif, docs, "/data/anim.gif", &q);
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(pixels(docs[0]->image()), (std::vector<int>{11, 12, 21, 22}));
    EXPECT_EQ(docs[0]->GetPathName(), "/data/anim #01 From (1, 1) To (2, 2).gif");
    // The smaller image gives the part of the area inside it.
    EXPECT_EQ(pixels(docs[1]->image()), (std::vector<int>{61}));
    EXPECT_EQ(docs[1]->GetPathName(), "/data/anim #02 From (1, 1) To (1, 1).gif");
    // After the smaller image, the third gets the full chosen area again, not the clipped one.
    EXPECT_EQ(pixels(docs[2]->image()), (std::vector<int>{11, 12, 21, 22}));
}
