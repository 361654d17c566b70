// ZSoft PCX version 5 files of one 8-bit plane: run-length coded lines followed by a 256-colour
// palette (the byte 12 and 768 bytes of red, green, blue) at the end of the file.
#include "base/le.h"
#include "image/format_registry.h"
#include "image/parsed_header_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace tarnu {

namespace {

constexpr std::size_t kHeader = 128;
constexpr std::size_t kPalette = 768;
constexpr std::uint8_t kPaletteMark = 12;
constexpr std::uint8_t kRunFlag = 0xC0;  // both top bits set: a run
constexpr std::uint8_t kRunCount = 0x3F; // the count in the low six bits
constexpr int kLongestRun = 63;

// Reads the coded data through a buffer; the stream ends at `end` (before the palette).
class BufferedInput {
public:
    BufferedInput(ByteSource& src, std::uint64_t start, std::uint64_t end) : m_src(src), m_pos(start), m_end(end) {}
    /// The next byte, or false when the data has run out.
    bool next(std::uint8_t& v) {
        if (m_at == m_filled) {
            if (m_pos >= m_end) return false;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_buf.size(), m_end - m_pos));
            m_filled = m_src.readAt(m_pos, m_buf.data(), want);
            m_at = 0;
            m_pos += m_filled;
            if (m_filled == 0) return false;
        }
        v = m_buf[m_at++];
        return true;
    }

private:
    ByteSource& m_src;
    std::uint64_t m_pos, m_end;
    std::array<std::uint8_t, 4096> m_buf{};
    std::size_t m_filled = 0, m_at = 0;
};

// Decodes one line of `line.size()` bytes. A run that would cross the end of the line is cut
// there: every line starts afresh, as the writer codes each line on its own.
bool decodeLine(BufferedInput& in, std::span<std::uint8_t> line) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::uint8_t b;
        if (!in.next(b)) return false;
        if ((b & kRunFlag) == kRunFlag) {
            std::uint8_t v;
            if (!in.next(v)) return false;
            const std::size_t n = std::min<std::size_t>(b & kRunCount, line.size() - pos);
            std::fill_n(line.begin() + static_cast<std::ptrdiff_t>(pos), n, v);
            pos += n;
        } else {
            line[pos++] = b;
        }
    }
    return true;
}

// Buffered output of the coded bytes.
class BufferedOutput {
public:
    explicit BufferedOutput(FileSink& sink) : m_sink(sink) {}
    void put(std::uint8_t v) {
        if (m_used == m_buf.size()) flush();
        m_buf[m_used++] = v;
    }
    bool flush() {
        if (m_used > 0 && !m_sink.write(m_buf.data(), m_used)) m_ok = false;
        m_used = 0;
        return m_ok;
    }

private:
    FileSink& m_sink;
    std::array<std::uint8_t, 4096> m_buf{};
    std::size_t m_used = 0;
    bool m_ok = true;
};

// Runs of 2 to 63 equal bytes become a count byte and the value; a single byte that looks like
// a count byte (0xC0 or more) is written as a run of one.
void encodeLine(std::span<const std::uint8_t> line, BufferedOutput& out) {
    std::size_t i = 0;
    while (i < line.size()) {
        const std::uint8_t v = line[i];
        std::size_t n = 1;
        while (i + n < line.size() && line[i + n] == v && n < kLongestRun) ++n;
        if (n > 1 || v >= kRunFlag) {
            out.put(static_cast<std::uint8_t>(kRunFlag | n));
            out.put(v);
        } else {
            out.put(v);
        }
        i += n;
    }
}

class PcxFile final : public ParsedHeaderFile {
public:
    PcxFile() : ParsedHeaderFile(FileFormat::Pcx) {}

    Result Read(PackedBitmap& display) override {
        if (!headerOk()) return m_error;
        ReadWindow win;
        if (Result r = readWindow(m_width, m_height, win); !r) return r;
        const Rect area = win.area;
        const int sx = win.stepX, sy = win.stepY, outW = win.width, outH = win.height;

        PackedBitmap block = PackedBitmap::allocate(outW, outH, 8);
        if (block.empty()) return Result::fail(Msg::OutOfMemory);
        if (m_hasPalette) {
            auto table = block.colourTable();
            for (std::size_t i = 0; i < 256; ++i) {
                table[4 * i] = static_cast<std::byte>(m_palette[3 * i + 2]);
                table[4 * i + 1] = static_cast<std::byte>(m_palette[3 * i + 1]);
                table[4 * i + 2] = static_cast<std::byte>(m_palette[3 * i]);
                table[4 * i + 3] = std::byte{0};
            }
        }

        BufferedInput in(*m_src, kHeader, m_dataEnd);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(m_bytesPerLine));
        ValueStats stats;
        Progress* prog = progress();
        // Lines above the area are decoded and dropped: the coding gives no way to skip them.
        const int lastLine = area.top + (outH - 1) * sy;
        int r = 0;
        for (int y = 0; y <= lastLine; ++y) {
            if (!decodeLine(in, line))
                return Result::fail(Msg::BadFormat, "The PCX file ends before its pixel data does.");
            if (y < area.top || (y - area.top) % sy != 0) continue;
            std::byte* dst = block.row(r).data();
            for (int i = 0; i < outW; ++i) {
                const std::uint8_t v = line[static_cast<std::size_t>(area.left + i * sx)];
                dst[i] = static_cast<std::byte>(v);
                stats.add(v);
            }
            ++r;
            if (prog && !prog->report(r, outH)) return Result::fail(Msg::Cancelled);
        }
        stats.finishRead();
        m_area = area;
        m_bits = 8;
        m_dataKind = DataKind::Unsigned;
        m_stats = stats;
        m_raw = PackedBitmap();
        m_moreBands = false;
        display = std::move(block);
        return Result::success();
    }

    bool CanWrite() const override { return true; }

    Result Write(const CDIB& image, FileSink& sink) override {
        const PackedBitmap& block = image.display();
        if (block.empty()) return Result::fail(Msg::FailedToSave, "The image is empty.");
        if (block.bits() != 8 || block.compression() != 0)
            return Result::fail(Msg::FailedToSave, "Only 8-bit images can be written as PCX files.");
        const int width = block.width(), height = block.height();
        const int bytesPerLine = (width + 1) & ~1;
        // Every size field is 16 bits: xmax = width - 1 and the even line length must fit.
        if (bytesPerLine > 0xFFFF || height > 0xFFFF)
            return Result::fail(Msg::FailedToSave, "The image is too large for a PCX file (65534 x 65535 at most).");
        std::array<std::byte, kHeader> h{};
        h[0] = std::byte{10}; // manufacturer
        h[1] = std::byte{5};  // version
        h[2] = std::byte{1};  // run-length coding
        h[3] = std::byte{8};  // bits per pixel
        auto put16 = [&](std::size_t at, int v) {
            le::store<std::uint16_t>(h.data() + at, static_cast<std::uint16_t>(v));
        };
        put16(8, width - 1);
        put16(10, height - 1);
        put16(12, width);     // horizontal resolution
        put16(14, height);    // vertical resolution
        h[65] = std::byte{1}; // planes
        put16(66, bytesPerLine);
        put16(70, width); // screen size
        put16(72, height);
        if (!sink.write(h)) return Result::fail(Msg::FailedToSave);

        BufferedOutput out(sink);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(bytesPerLine), 0);
        for (int y = 0; y < height; ++y) {
            std::memcpy(line.data(), block.row(y).data(), static_cast<std::size_t>(width));
            encodeLine(line, out);
        }
        out.put(kPaletteMark);
        const auto table = block.colourTable();
        for (std::size_t i = 0; i < 256; ++i) {
            // A table of fewer than 256 entries is padded with black.
            const bool has = 4 * i + 3 < table.size();
            for (int c : {2, 1, 0}) out.put(has ? std::to_integer<std::uint8_t>(table[4 * i + c]) : 0);
        }
        if (!out.flush()) return Result::fail(Msg::FailedToSave);
        return Result::success();
    }

private:
    void parseHeader() override {
        if (!m_src) return fail("No file.");
        std::array<std::byte, kHeader> h{};
        if (!m_src->readExact(0, h.data(), h.size())) return fail("The PCX file is shorter than its 128-byte header.");
        auto at = [&](std::size_t i) { return std::to_integer<int>(h[i]); };
        auto u16 = [&](std::size_t i) { return static_cast<int>(le::load<std::uint16_t>(h.data() + i)); };
        if (at(0) != 10) return fail("The file is not a PCX file (wrong manufacturer byte).");
        if (at(2) != 1) return fail("Only run-length coded PCX files are supported.");
        const int bits = at(3), planes = at(65);
        if (bits != 8 || planes != 1)
            return fail("PCX files of " + std::to_string(bits) + " bit(s) per pixel in " + std::to_string(planes) +
                        " plane(s) are not supported (only 8 bits in one plane).");
        const int xmin = u16(4), ymin = u16(6), xmax = u16(8), ymax = u16(10);
        if (xmax < xmin || ymax < ymin) return fail("The PCX image has no pixels (its window is inverted).");
        const int width = xmax - xmin + 1, height = ymax - ymin + 1;
        const int bytesPerLine = u16(66);
        if (bytesPerLine < width)
            return fail("The PCX line length (" + std::to_string(bytesPerLine) + ") is shorter than the width (" +
                        std::to_string(width) + ").");
        const std::uint64_t size = m_src->size();
        std::uint64_t dataEnd = size;
        if (size >= kHeader + 1 + kPalette) {
            std::uint8_t mark = 0;
            if (m_src->readExact(size - kPalette - 1, &mark, 1) && mark == kPaletteMark &&
                m_src->readExact(size - kPalette, m_palette.data(), kPalette)) {
                m_hasPalette = true;
                dataEnd = size - kPalette - 1;
            }
        }
        // Two coded bytes give at most 63 pixels, so a file too short for that holds fewer lines
        // than it claims: refused before anything the size of the image is allocated.
        const std::uint64_t leastPerLine = (static_cast<std::uint64_t>(bytesPerLine) + kLongestRun - 1) / kLongestRun;
        if (dataEnd - kHeader < leastPerLine * static_cast<std::uint64_t>(height))
            return fail("The PCX file is too short for its " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels: it is truncated.");
        m_width = width;
        m_height = height;
        m_bytesPerLine = bytesPerLine;
        m_dataEnd = dataEnd;
        m_colours = 256;
    }

    bool m_hasPalette = false;
    int m_bytesPerLine = 0;
    std::uint64_t m_dataEnd = 0;
    std::array<std::uint8_t, kPalette> m_palette{};
};

constexpr int kPcxCodes[] = {5};
constexpr std::string_view kPcxExtensions[] = {".pcx"};

} // namespace

const FormatInfo kPcxFormat{
    .keyword = "pcx",
    .name = "PCX",
    .recognises =
        [](std::span<const std::byte> head, std::uint64_t) {
            return headStartsWith(head, "\x0A\x05"); // manufacturer 10, version 5
        },
    .make = []() -> std::unique_ptr<CImageFile> { return std::make_unique<PcxFile>(); },
    .writeCodes = kPcxCodes,
    .extensions = kPcxExtensions,
    .saveLabel = "ZSoft V5.0 .pcx",
    .signature = "\x0A\x05",
};

} // namespace tarnu
