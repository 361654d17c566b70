// GIF files: reading versions 87a and 89a (global and local colour tables, interlace, comments,
// our own application extension carrying the coordinates, several images as several
// documents) and writing version 89a from 8-bit display blocks.
//
// Damaged image data: decoding stops at the end code or where the data runs out, and rows not
// reached stay 0 (a file cut inside its image data still opens). A code that the decoder cannot
// have (above the next free code, or a table code where a literal must come) is a clear error.
// An image larger than its compressed data could possibly hold is refused before anything is
// allocated for it.
#include "base/text.h"
#include "image/format_registry.h"
#include "image/image_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tarnu {

namespace {

constexpr char kAppId[] = "WINTARNU1.6";
constexpr std::size_t kAppIdLength = 11;
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;

/// Decoded row r of an image of height h in file order -> image row, for interlaced images
/// (passes of rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...).
int interlacedRow(int r, int h) {
    const int p1 = (h + 7) / 8;
    const int p2 = p1 + (h + 3) / 8;
    const int p3 = p2 + (h + 1) / 4;
    if (r < p1) return 8 * r;
    if (r < p2) return 4 + 8 * (r - p1);
    if (r < p3) return 2 + 4 * (r - p2);
    return 1 + 2 * (r - p3);
}

/// The most pixels that `dataBytes` bytes of LZW codes of at least `firstWidth` bits can give:
/// the i-th code after a clear expands to at most i + 1 pixels, and no string is longer than
/// the table.
std::uint64_t maxDecodablePixels(std::uint64_t dataBytes, int firstWidth) {
    const std::uint64_t codes = dataBytes * 8 / static_cast<std::uint64_t>(firstWidth);
    const std::uint64_t cap = kTableSize;
    if (codes <= cap) return codes * (codes + 1) / 2;
    return cap * (cap + 1) / 2 + (codes - cap) * cap;
}

/// The image descriptor and what follows it up to the image data.
struct ImageInfo {
    int width = 0, height = 0;
    bool interlaced = false;
    int codeSize = 0;
    std::vector<std::uint8_t> table; // RGB triplets; empty when neither table is present
    std::vector<std::uint8_t> data;  // the LZW codes of all data sub-blocks, joined
};

class GifFile final : public CImageFile {
public:
    GifFile() : CImageFile(FileFormat::Gif) {}

    Size GetSize() override {
        if (!m_started && !start()) return {-1, -1};
        return {m_width, m_height};
    }

    Result Read(PackedBitmap& display) override {
        if (!m_started && !start()) return m_error;
        if (!m_error.ok()) return m_error;
        if (!m_imageAhead) return Result::fail(Msg::BadFormat, "The GIF file holds no further image.");
        ImageInfo info;
        if (Result r = readImage(info); !r) return r;
        if (!m_haveRequest) {
            // The area and steps chosen for the first image are kept for the following ones.
            m_request = m_area.empty() ? Rect{0, 0, info.width, info.height} : m_area;
            m_requestSize = {info.width, info.height};
            m_haveRequest = true;
        }
        const Rect area = areaFor(info.width, info.height);
        PackedBitmap block;
        ValueStats stats;
        if (Result r = decode(info, area, block, stats); !r) return r;

        ++m_imagesRead;
        // Look for a following image; comments and coordinates met on the way still count.
        m_imageAhead = walkBlocks(/*lookingAhead=*/true);
        m_width = info.width;
        m_height = info.height;
        m_area = area;
        m_bits = 8;
        m_dataKind = DataKind::Unsigned;
        m_raw = PackedBitmap();
        m_stats = stats;
        m_moreBands = m_imageAhead;
        display = std::move(block);
        return Result::success();
    }

    /// Counts the images by walking the blocks from the first image on, skipping their data,
    /// no further than one past atMost: a small file may hold tens of thousands of images.
    int ImageCount(int atMost) override {
        if (!m_started && !start()) return 1;
        if (!m_error.ok()) return 1;
        std::uint64_t pos = m_pos; // at the first image's separator
        auto skipSubBlocks = [&]() {
            for (;;) {
                std::uint8_t count = 0;
                if (readAt(pos++, &count, 1) != 1) return false;
                if (count == 0) return true;
                pos += count;
            }
        };
        int images = 0;
        while (images <= atMost) {
            std::uint8_t b = 0;
            if (readAt(pos++, &b, 1) != 1) break;
            if (b == 0x2C) {
                std::uint8_t d[9];
                if (!m_src->readExact(pos, d, sizeof d)) break;
                ++images;
                pos += sizeof d;
                if (d[8] & 0x80) pos += (std::uint64_t{2} << (d[8] & 7)) * 3;
                ++pos; // the LZW minimum code size
            } else if (b == 0x21) {
                ++pos; // the extension's label
            } else {
                break; // the trailer, or damage the read will report
            }
            if (!skipSubBlocks()) break;
        }
        return std::max(1, images);
    }

    void MakeColourTable(PackedBitmap& block) override {
        if (m_table.empty()) return CImageFile::MakeColourTable(block);
        auto t = block.colourTable();
        const std::size_t n = std::min(t.size() / 4, m_table.size() / 3);
        for (std::size_t i = 0; i < n; ++i) {
            t[4 * i] = std::byte{m_table[3 * i + 2]};
            t[4 * i + 1] = std::byte{m_table[3 * i + 1]};
            t[4 * i + 2] = std::byte{m_table[3 * i]};
            t[4 * i + 3] = std::byte{0};
        }
    }

    bool CanWrite() const override { return true; }
    Result Write(const CDIB& image, FileSink& sink) override;

private:
    Result fail(std::string why) { return Result::fail(Msg::BadFormat, std::move(why)); }
    bool failStart(std::string why) {
        m_error = fail(std::move(why));
        return false;
    }

    std::size_t readAt(std::uint64_t at, void* out, std::size_t n) { return m_src->readAt(at, out, n); }
    /// One byte at m_pos; false at the end of the file.
    bool nextByte(std::uint8_t& b) {
        if (readAt(m_pos, &b, 1) != 1) return false;
        ++m_pos;
        return true;
    }
    bool nextBytes(void* out, std::size_t n) {
        if (!m_src->readExact(m_pos, out, n)) return false;
        m_pos += n;
        return true;
    }
    /// Reads data sub-blocks up to the zero count; with `out` null they are skipped. False when
    /// the file ends first (what was read is kept).
    bool readSubBlocks(std::vector<std::uint8_t>* out) {
        for (;;) {
            std::uint8_t count = 0;
            if (!nextByte(count)) return false;
            if (count == 0) return true;
            if (out) {
                const std::size_t at = out->size();
                out->resize(at + count);
                const std::size_t got = readAt(m_pos, out->data() + at, count);
                out->resize(at + got);
                m_pos += got;
                if (got != count) return false;
            } else {
                if (m_pos + count > m_src->size()) {
                    m_pos = m_src->size();
                    return false;
                }
                m_pos += count;
            }
        }
    }

    /// Header, logical screen, global table, and the blocks up to the first image.
    bool start() {
        m_started = true;
        if (!m_src) return failStart("No file.");
        std::uint8_t head[13];
        if (!m_src->readExact(0, head, sizeof head)) return failStart("The GIF file is shorter than its header.");
        if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)
            return failStart("The file is not a GIF file (no GIF87a or GIF89a signature).");
        m_pos = sizeof head;
        if (head[10] & 0x80) {
            const std::size_t entries = std::size_t{2} << (head[10] & 7);
            m_global.resize(entries * 3);
            if (!nextBytes(m_global.data(), m_global.size()))
                return failStart("The GIF file ends inside its global colour table.");
        }
        if (!walkBlocks(/*lookingAhead=*/false)) return false;
        std::uint8_t d[10];
        if (!m_src->readExact(m_pos, d, sizeof d)) return failStart("The GIF file ends inside an image descriptor.");
        m_width = d[5] | d[6] << 8;
        m_height = d[7] | d[8] << 8;
        if (m_width == 0 || m_height == 0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "The GIF image has no pixels (%d x %d).", m_width, m_height);
            return failStart(buf);
        }
        return true;
    }

    /// Walks extensions from m_pos up to an image separator, which it leaves at m_pos (true),
    /// taking comments into the description and our application extension into the
    /// coordinates. The trailer or the end of the file ends the walk (false). When looking
    /// ahead after an image a damaged block is taken as the end of the file; before the first
    /// image it is an error.
    bool walkBlocks(bool lookingAhead) {
        auto stop = [&](const char* why) {
            if (!lookingAhead) return failStart(why);
            // After an image only the trailer ends the file properly; anything else may have
            // cost the images that followed (said already when the image itself was cut).
            if (m_lastImageCut) return false;
            std::string what = why;
            if (what.ends_with('.')) what.pop_back();
            what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
            warn("The file is damaged after image " + std::to_string(m_imagesRead) + " (" + what +
                 "): any images after it are missing.");
            return false;
        };
        for (;;) {
            std::uint8_t b = 0;
            if (!nextByte(b))
                return stop(lookingAhead ? "The GIF file ends without its trailer" : "The GIF file holds no image.");
            if (b == 0x2C) {
                --m_pos;
                return true;
            }
            if (b == 0x3B) return lookingAhead ? false : stop("The GIF file holds no image.");
            if (b != 0x21) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "The GIF file has an unknown block 0x%02X at offset %llu.", b,
                              static_cast<unsigned long long>(m_pos - 1));
                return stop(buf);
            }
            std::uint8_t label = 0;
            if (!nextByte(label)) return stop("The GIF file ends inside an extension.");
            if (label == 0xFE) {
                std::vector<std::uint8_t> text;
                if (!readSubBlocks(&text)) return stop("The GIF file ends inside a comment.");
                m_description += latin1ToUtf8({reinterpret_cast<const char*>(text.data()), text.size()});
            } else if (label == 0xFF) {
                std::vector<std::uint8_t> data;
                std::uint8_t idLength = 0;
                if (!nextByte(idLength)) return stop("The GIF file ends inside an application extension.");
                std::vector<std::uint8_t> id(idLength);
                if (!nextBytes(id.data(), id.size()) || !readSubBlocks(&data))
                    return stop("The GIF file ends inside an application extension.");
                if (idLength == kAppIdLength && std::memcmp(id.data(), kAppId, kAppIdLength) == 0) {
                    // A block of another size is not ours to read; the model stays as it was.
                    (void)m_coords.Read({reinterpret_cast<const std::byte*>(data.data()), data.size()});
                }
            } else if (!readSubBlocks(nullptr)) {
                return stop("The GIF file ends inside an extension.");
            }
        }
    }

    /// Reads the image descriptor at m_pos, its colour table and all of its data.
    Result readImage(ImageInfo& info) {
        std::uint8_t d[10];
        if (!nextBytes(d, sizeof d)) return fail("The GIF file ends inside an image descriptor.");
        info.width = d[5] | d[6] << 8;
        info.height = d[7] | d[8] << 8;
        info.interlaced = (d[9] & 0x40) != 0;
        if (info.width == 0 || info.height == 0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "The GIF image has no pixels (%d x %d).", info.width, info.height);
            return fail(buf);
        }
        if (d[9] & 0x80) {
            // A local table serves its own image only; the next image returns to the global one.
            info.table.resize((std::size_t{2} << (d[9] & 7)) * 3);
            if (!nextBytes(info.table.data(), info.table.size()))
                return fail("The GIF file ends inside a local colour table.");
        } else {
            info.table = m_global;
        }
        std::uint8_t codeSize = 0;
        if (!nextByte(codeSize)) return fail("The GIF file ends before the image data.");
        // Below 2 the first free code is already past the first code width, and coders disagree
        // on when to widen; the format asks for at least 2.
        if (codeSize < 2 || codeSize > 8) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "The GIF LZW minimum code size %d is not between 2 and 8.", codeSize);
            return fail(buf);
        }
        info.codeSize = codeSize;
        // Data cut off by the end of the file is decoded as far as it goes.
        m_lastImageCut = !readSubBlocks(&info.data);
        const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
        const std::uint64_t most = maxDecodablePixels(info.data.size(), codeSize + 1);
        if (pixels > most) {
            char buf[160];
            std::snprintf(buf, sizeof buf,
                          "The GIF image of %d x %d pixels cannot be held in its %llu bytes of image data.", info.width,
                          info.height, static_cast<unsigned long long>(info.data.size()));
            return fail(buf);
        }
        return Result::success();
    }

    /// The area of an image of the given size: the area chosen for the first image, the whole
    /// image when that was the whole first one, else the part of it inside this image (the
    /// whole image when nothing is).
    Rect areaFor(int w, int h) const {
        const Rect whole{0, 0, w, h};
        if (m_requestSize.width == w && m_requestSize.height == h) return m_request;
        if (m_request == Rect{0, 0, m_requestSize.width, m_requestSize.height}) return whole;
        const Rect part = m_request.intersected(whole);
        return part.empty() ? whole : part;
    }

    Result decode(const ImageInfo& info, const Rect& area, PackedBitmap& out, ValueStats& stats);

    bool m_started = false;
    bool m_imageAhead = true;
    int m_imagesRead = 0;
    bool m_lastImageCut = false; // the file ends inside the data of the image just read
    std::uint64_t m_pos = 0;
    std::vector<std::uint8_t> m_global;
    std::vector<std::uint8_t> m_table; // of the image being read
    bool m_haveRequest = false;
    Rect m_request;
    Size m_requestSize;
};

Result GifFile::decode(const ImageInfo& info, const Rect& area, PackedBitmap& out, ValueStats& stats) {
    const int W = info.width, H = info.height;
    const int sx = std::max(1, m_stepX), sy = std::max(1, m_stepY);
    const int outW = sampledCount(area.width(), sx);
    const int outH = sampledCount(area.height(), sy);
    const int entries = static_cast<int>(info.table.size() / 3);
    PackedBitmap block = PackedBitmap::allocate(outW, outH, 8, entries > 0 ? entries : 256);
    if (block.empty()) return Result::fail(Msg::OutOfMemory);
    m_table = info.table;
    m_colours = entries > 0 ? entries : 256;
    MakeColourTable(block);

    const int clear = 1 << info.codeSize;
    const int endCode = clear + 1;
    std::array<std::uint16_t, kTableSize> prefix{};
    std::array<std::uint8_t, kTableSize> suffix{};
    std::array<std::uint8_t, kTableSize + 1> stack{};
    int width = info.codeSize + 1;
    int next = clear + 2;
    int prev = -1;
    std::uint8_t firstOfPrev = 0;

    std::vector<std::uint8_t> line(static_cast<std::size_t>(W));
    std::array<bool, 256> seen{};
    int row = 0; // decoded rows, file order
    int column = 0;
    Progress* prog = progress();
    const std::uint8_t* data = info.data.data();
    const std::uint64_t bits = static_cast<std::uint64_t>(info.data.size()) * 8;
    std::uint64_t bitPos = 0;

    // Stores a finished row when it lies on the sample grid of the area.
    auto finishRow = [&]() -> bool {
        const int y = info.interlaced ? interlacedRow(row, H) : row;
        if (y >= area.top && y < area.bottom && (y - area.top) % sy == 0) {
            std::byte* dst = block.row((y - area.top) / sy).data();
            for (int i = 0; i < outW; ++i) {
                const std::uint8_t v = line[static_cast<std::size_t>(area.left + i * sx)];
                dst[i] = std::byte{v};
                seen[v] = true;
            }
        }
        ++row;
        column = 0;
        return !prog || prog->report(row, H);
    };
    auto emit = [&](const std::uint8_t* s, int n) -> bool {
        for (int i = 0; i < n && row < H; ++i) {
            line[static_cast<std::size_t>(column++)] = s[i];
            if (column == W && !finishRow()) return false;
        }
        return true;
    };

    bool cancelled = false;
    while (row < H && bitPos + static_cast<std::uint64_t>(width) <= bits) {
        int code = 0;
        for (int b = 0; b < width; ++b, ++bitPos) code |= ((data[bitPos >> 3] >> (bitPos & 7)) & 1) << b;
        if (code == clear) {
            width = info.codeSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == endCode) break;
        int n = 0;
        if (prev < 0) {
            if (code > clear) {
                char buf[128];
                std::snprintf(buf, sizeof buf,
                              "The GIF image data is corrupt: code %d where a colour index must come (row %d).", code,
                              row);
                return fail(buf);
            }
            stack[0] = static_cast<std::uint8_t>(code);
            n = 1;
        } else {
            if (code > next || (code == next && next >= kTableSize)) {
                char buf[128];
                std::snprintf(buf, sizeof buf,
                              "The GIF image data is corrupt: code %d is beyond the next free code %d (row %d).", code,
                              next, row);
                return fail(buf);
            }
            // Expand the string right to left into the end of the stack.
            int c = code == next ? prev : code;
            int at = kTableSize + 1;
            if (code == next) stack[--at] = firstOfPrev;
            while (c > endCode) {
                stack[--at] = suffix[static_cast<std::size_t>(c)];
                c = prefix[static_cast<std::size_t>(c)];
            }
            stack[--at] = static_cast<std::uint8_t>(c);
            n = kTableSize + 1 - at;
            if (at > 0) std::memmove(stack.data(), stack.data() + at, static_cast<std::size_t>(n));
            if (next < kTableSize) {
                prefix[static_cast<std::size_t>(next)] = static_cast<std::uint16_t>(prev);
                suffix[static_cast<std::size_t>(next)] = stack[0];
                if (next == (1 << width) - 1 && width < kMaxCodeBits) ++width;
                ++next;
            }
        }
        prev = code;
        firstOfPrev = stack[0];
        if (!emit(stack.data(), n)) {
            cancelled = true;
            break;
        }
    }
    if (cancelled) return Result::fail(Msg::Cancelled);
    // Rows the data did not reach stay 0 (a row cut short keeps the pixels it got) and count
    // in the statistics when they are kept.
    for (int r = row; r < H; ++r) {
        const int y = info.interlaced ? interlacedRow(r, H) : r;
        if (y < area.top || y >= area.bottom || (y - area.top) % sy != 0) continue;
        std::byte* dst = block.row((y - area.top) / sy).data();
        for (int i = 0; i < outW; ++i) {
            const int x = area.left + i * sx;
            const std::uint8_t v = r == row && x < column ? line[static_cast<std::size_t>(x)] : 0;
            dst[i] = std::byte{v};
            seen[v] = true;
        }
    }
    // The file cut inside the data is said here, when it cost rows, and needs no second word.
    m_lastImageCut = m_lastImageCut && row < H;
    if (row < H) {
        char buf[200];
        char which[32] = "the image";
        if (m_imagesRead > 0) std::snprintf(which, sizeof which, "image %d", m_imagesRead + 1);
        std::snprintf(buf, sizeof buf,
                      "The file is damaged: the data of %s ends after %d of its %d rows; the rest "
                      "are left at colour 0.",
                      which, row, H);
        warn(buf);
        if (prog && !prog->report(H, H)) return Result::fail(Msg::Cancelled);
    }
    ValueStats s;
    for (int v = 0; v < 256; ++v)
        if (seen[static_cast<std::size_t>(v)]) s.add(v);
    s.finishRead();
    stats = s;
    out = std::move(block);
    return Result::success();
}

/// Collects bytes into data sub-blocks of at most 255 bytes.
class SubBlockWriter {
public:
    explicit SubBlockWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void put(std::uint8_t b) {
        m_block[m_count++] = b;
        if (m_count == 255) flush();
    }
    void put(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(p[i]);
    }
    /// Writes the last partial block and the zero-length terminator.
    void finish() {
        flush();
        m_out.push_back(0);
    }

private:
    void flush() {
        if (m_count == 0) return;
        m_out.push_back(static_cast<std::uint8_t>(m_count));
        m_out.insert(m_out.end(), m_block.begin(), m_block.begin() + m_count);
        m_count = 0;
    }
    std::vector<std::uint8_t>& m_out;
    std::array<std::uint8_t, 255> m_block{};
    std::size_t m_count = 0;
};

/// LZW coder of 8-bit pixels with an open-addressing table of 9001 slots.
class LzwEncoder {
public:
    explicit LzwEncoder(SubBlockWriter& out) : m_out(out) { resetTable(); }

    void begin(std::uint8_t first) {
        output(kClear);
        m_prefix = first;
    }

    void add(std::uint8_t c) {
        const int key = m_prefix + (static_cast<int>(c) << 12);
        int slot = m_prefix ^ (static_cast<int>(c) << 5);
        if (m_keys[static_cast<std::size_t>(slot)] == key) {
            m_prefix = m_codes[static_cast<std::size_t>(slot)];
            return;
        }
        if (m_keys[static_cast<std::size_t>(slot)] >= 0) {
            const int step = slot == 0 ? 1 : kSlots - slot;
            for (;;) {
                slot -= step;
                if (slot < 0) slot += kSlots;
                if (m_keys[static_cast<std::size_t>(slot)] == key) {
                    m_prefix = m_codes[static_cast<std::size_t>(slot)];
                    return;
                }
                if (m_keys[static_cast<std::size_t>(slot)] < 0) break;
            }
        }
        output(m_prefix);
        m_prefix = c;
        if (m_free > 4094) {
            output(kClear);
            resetTable();
            return;
        }
        m_codes[static_cast<std::size_t>(slot)] = static_cast<std::uint16_t>(m_free);
        m_keys[static_cast<std::size_t>(slot)] = key;
        if (m_free > (1 << m_width) - 1 && m_width < kMaxCodeBits) ++m_width;
        ++m_free;
    }

    void end() {
        output(m_prefix);
        output(kEnd);
        if (m_bitCount > 0) m_out.put(static_cast<std::uint8_t>(m_bits));
        m_out.finish();
    }

private:
    static constexpr int kSlots = 9001;
    static constexpr int kClear = 256, kEnd = 257;

    void resetTable() {
        std::fill(m_keys.begin(), m_keys.end(), -1);
        m_free = kClear + 2;
        m_width = 9;
    }
    void output(int code) {
        m_bits |= static_cast<std::uint32_t>(code) << m_bitCount;
        m_bitCount += m_width;
        while (m_bitCount >= 8) {
            m_out.put(static_cast<std::uint8_t>(m_bits));
            m_bits >>= 8;
            m_bitCount -= 8;
        }
    }

    SubBlockWriter& m_out;
    std::vector<int> m_keys = std::vector<int>(kSlots, -1);
    std::vector<std::uint16_t> m_codes = std::vector<std::uint16_t>(kSlots, 0);
    int m_prefix = 0;
    int m_free = 0;
    int m_width = 9;
    std::uint32_t m_bits = 0;
    int m_bitCount = 0;
};

Result GifFile::Write(const CDIB& image, FileSink& sink) {
    const PackedBitmap& b = image.display();
    if (b.empty() || image.width() <= 0 || image.height() <= 0)
        return Result::fail(Msg::FailedToSave, "The image is empty.");
    if (b.bits() != 8 || b.compression() != 0)
        return Result::fail(Msg::FailedToSave,
                            "GIF files hold only 8-bit images: a colour (24-bit) image cannot be saved as GIF.");
    if (image.width() > 0xFFFF || image.height() > 0xFFFF)
        return Result::fail(Msg::FailedToSave, "GIF files hold at most 65535 lines of 65535 pixels.");
    const int W = image.width(), H = image.height();
    std::vector<std::uint8_t> out;
    auto put16 = [&](int v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const char sig[] = "GIF89a";
    out.insert(out.end(), sig, sig + 6);
    put16(W);
    put16(H);
    out.push_back(0xF7);
    out.push_back(0);
    out.push_back(0);
    // The colour table always has 256 entries; a shorter block table is completed with black.
    const auto table = b.colourTable();
    for (std::size_t i = 0; i < 256; ++i) {
        for (int k : {2, 1, 0})
            out.push_back(4 * i + 3 < table.size()
                              ? std::to_integer<std::uint8_t>(table[4 * i + static_cast<std::size_t>(k)])
                              : 0);
    }
    if (!m_description.empty()) {
        const std::string text = utf8ToLatin1(m_description);
        out.push_back(0x21);
        out.push_back(0xFE);
        SubBlockWriter w(out);
        w.put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        w.finish();
    }
    // A model never set is the identity of a new image: nothing to carry.
    if (!(m_coords == CoordModel{})) {
        const std::vector<std::byte> block = m_coords.Write();
        out.push_back(0x21);
        out.push_back(0xFF);
        out.push_back(static_cast<std::uint8_t>(kAppIdLength));
        out.insert(out.end(), kAppId, kAppId + kAppIdLength);
        SubBlockWriter w(out);
        w.put(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
        w.finish();
    }
    out.push_back(0x2C);
    put16(0);
    put16(0);
    put16(W);
    put16(H);
    out.push_back(0x07);
    out.push_back(8);
    {
        SubBlockWriter w(out);
        LzwEncoder lzw(w);
        for (int y = 0; y < H; ++y) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(b.row(y).data());
            for (int x = 0; x < W; ++x) {
                if (x == 0 && y == 0) lzw.begin(p[0]);
                else lzw.add(p[x]);
            }
            // Large images go out in pieces rather than as one buffer.
            if (out.size() >= (1u << 20)) {
                if (!sink.write(out.data(), out.size())) return Result::fail(Msg::FailedToSave);
                out.clear();
            }
        }
        lzw.end();
    }
    out.push_back(0x3B);
    if (!sink.write(out.data(), out.size())) return Result::fail(Msg::FailedToSave);
    return Result::success();
}

constexpr int kGifCodes[] = {2};
constexpr std::string_view kGifExtensions[] = {".gif"};

} // namespace

const FormatInfo kGifFormat{
    .keyword = "gif",
    .name = "GIF",
    .recognises = [](std::span<const std::byte> head,
                     std::uint64_t) { return headStartsWith(head, "GIF87a") || headStartsWith(head, "GIF89a"); },
    .make = []() -> std::unique_ptr<CImageFile> { return std::make_unique<GifFile>(); },
    .writeCodes = kGifCodes,
    .extensions = kGifExtensions,
    .saveLabel = "CompuServe .gif",
    .signature = "GIF89a",
};

} // namespace tarnu
