// Windows BMP files: uncompressed 1-, 4-, 8- and 24-bit bitmaps are read into 8-bit (indexed)
// or 24-bit display blocks; 8-bit and 24-bit display blocks are written as they are stored,
// and a colour composite is written as one 24-bit bitmap.
#include "base/le.h"
#include "image/format_registry.h"
#include "image/parsed_header_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarnu {

namespace {

// The sizes of the BMP file header and the info header. The writers produce exactly these sizes,
// and the reader also accepts longer info headers.
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
// Info headers longer than this are not written by anyone; a larger size is a corrupt field.
constexpr std::uint32_t kLongestInfoHeader = 4096;

// Pixel indices of one byte for 1- and 4-bit pixels, most significant bits first.
struct UnpackTable {
    // bits1[v][i] is bit 7 - i of v, so index 0 is the leftmost pixel. For example, 0x80 unpacks
    // to 1 followed by seven 0s.
    std::array<std::array<std::uint8_t, 8>, 256> bits1{};
    std::array<std::array<std::uint8_t, 2>, 256> bits4{};
    UnpackTable() {
        for (int v = 0; v < 256; ++v) {
            for (int i = 0; i < 8; ++i) bits1[v][i] = static_cast<std::uint8_t>((v >> (7 - i)) & 1);
            // The high nibble is the left pixel, so 0x3C gives 3 then 12.
            bits4[v][0] = static_cast<std::uint8_t>(v >> 4);
            bits4[v][1] = static_cast<std::uint8_t>(v & 15);
        }
    }
};

// Built once on first use. C++ initialises a function-local static only once, even when several
// threads call this at the same time.
const UnpackTable& unpackTable() {
    static const UnpackTable table;
    return table;
}

class BmpFile final : public ParsedHeaderFile {
public:
    BmpFile() : ParsedHeaderFile(FileFormat::Bmp) {}

    Result Read(PackedBitmap& display) override {
        // Header problems found by parseHeader are returned on every read as the stored error.
        if (!headerOk()) return m_error;
        ReadWindow win;
        // readWindow gives the area and the sampling steps. Output pixel i of row r comes from
        // file pixel area.left + i*stepX on line area.top + r*stepY.
        if (Result r = readWindow(m_width, m_height, win); !r) return r;
        const Rect area = win.area;
        const int sx = win.stepX, sy = win.stepY, outW = win.width, outH = win.height;
        const bool colour = m_fileBits == 24;

        // The block gets an entry for every index the file's pixels can hold, so that a short
        // table (biClrUsed below 2^bits) never leaves a pixel without a colour; the entries the
        // file does not give are black.
        const int entries = colour ? 0 : 1 << m_fileBits;
        // Indexed files get an 8-bit block with 2, 16 or 256 entries for 1-, 4- or 8-bit pixels;
        // 24-bit files get a block with no table.
        PackedBitmap block = PackedBitmap::allocate(outW, outH, colour ? 24 : 8, entries);
        if (block.empty()) return Result::fail(Msg::OutOfMemory);
        if (!colour) {
            // File entries are blue, green, red, reserved, as in the block.
            auto table = block.colourTable();
            std::fill(table.begin(), table.end(), std::byte{0});
            // m_table holds at most 2^bits entries, so the copy fits and any later entries stay
            // black.
            std::copy(m_table.begin(), m_table.end(), table.begin());
            // Every fourth byte is the reserved one and is cleared whatever the file put there.
            for (std::size_t i = 3; i < table.size(); i += 4) table[i] = std::byte{0};
        }

        const UnpackTable& unpack = unpackTable();
        // One row buffer is reused for every output line. Only sampled lines are read, so a
        // subsampled window skips the rest.
        std::vector<std::byte> fileRow(m_fileRowBytes);
        ValueStats stats;
        Progress* prog = progress();
        for (int r = 0; r < outH; ++r) {
            const int y = area.top + r * sy;
            // Bottom-up files keep the top image line last.
            const std::uint64_t fileRow0 =
                m_topDown ? static_cast<std::uint64_t>(y) : static_cast<std::uint64_t>(m_height - 1 - y);
            // The offset is the file line times the stored row bytes, counted from the data
            // offset. parseHeader already checked that all lines fit within the file's size.
            if (!m_src->readExact(m_dataOffset + fileRow0 * m_fileRowBytes, fileRow.data(), fileRow.size()))
                return Result::fail(Msg::BadFormat, "The BMP file ends before its pixel data does.");
            std::byte* dst = block.row(r).data();
            const auto* src = reinterpret_cast<const std::uint8_t*>(fileRow.data());
            // 24-bit pixels are copied as three bytes in the file's blue, green, red order, which
            // the block shares.
            if (colour) {
                for (int i = 0; i < outW; ++i)
                    std::memcpy(dst + 3 * i, src + 3 * static_cast<std::size_t>(area.left + i * sx), 3);
            } else {
                for (int i = 0; i < outW; ++i) {
                    const int x = area.left + i * sx;
                    std::uint8_t v = 0;
                    switch (m_fileBits) {
                    // Example: pixel 13 of a 1-bit row is bit 5 of byte 1, and pixel 13 of a 4-bit
                    // row is the low nibble of byte 6.
                    case 1: v = unpack.bits1[src[x >> 3]][x & 7]; break;
                    case 4: v = unpack.bits4[src[x >> 1]][x & 1]; break;
                    default: v = src[x]; break;
                    }
                    dst[i] = static_cast<std::byte>(v);
                    // Statistics are gathered only for indexed data, from the pixel indices.
                    stats.add(v);
                }
            }
            if (prog && !prog->report(r + 1, outH)) return Result::fail(Msg::Cancelled);
        }
        if (!colour) stats.finishRead();
        // The image state is replaced only after every line was read, so a failed or cancelled
        // read leaves the earlier state as it was.
        m_area = area;
        m_bits = colour ? 24 : 8;
        m_dataKind = DataKind::Unsigned;
        m_colours = entries;
        m_stats = stats;
        // BMP files carry only display data: there is no raw block and no further band.
        m_raw = PackedBitmap();
        m_moreBands = false;
        display = std::move(block);
        return Result::success();
    }

    bool CanWrite() const override { return true; }

    Result Write(const CDIB& image, FileSink& sink) override {
        // When all three composite slots are set, the write is a colour composite whatever image
        // is passed.
        if (m_composite[0] && m_composite[1] && m_composite[2]) return writeComposite(sink);
        const PackedBitmap& block = image.display();
        if (block.empty()) return Result::fail(Msg::FailedToSave, "The image is empty.");
        if (block.compression() != 0)
            return Result::fail(Msg::FailedToSave, "A compressed image cannot be written as a BMP file.");
        if (block.bits() != 8 && block.bits() != 24)
            return Result::fail(Msg::FailedToSave, "Only 8-bit and 24-bit images can be written as BMP files.");
        const std::size_t table = block.colourTable().size();
        // The pixel bytes of the stored rows; the block's byte span ends with them.
        const std::uint64_t pixels = static_cast<std::uint64_t>(block.rowBytes()) * block.height();
        le::Writer w;
        // fileHeader fails before anything is written when the file would exceed 32-bit sizes.
        if (Result r = fileHeader(w, table, pixels); !r) return r;
        // The block's own header, table and rows are already in BMP layout.
        std::array<std::byte, kInfoHeader> info;
        // The block begins with its own 40-byte info header. It is reused with only the image size
        // field, at offset 20, set to the pixel byte count.
        std::memcpy(info.data(), block.bytes().data(), kInfoHeader);
        le::store<std::uint32_t>(info.data() + 20, static_cast<std::uint32_t>(pixels));
        w.bytes(info);
        w.bytes(block.colourTable());
        // The headers and the table go out in one write, and the pixel rows in a second.
        if (!sink.write(w.data())) return Result::fail(Msg::FailedToSave);
        // The rows are the last pixels bytes of the block, after its header and table.
        if (!sink.write(block.bytes().subspan(block.bytes().size() - pixels))) return Result::fail(Msg::FailedToSave);
        return Result::success();
    }

private:
    void parseHeader() override {
        // Each failure records its message through fail and leaves the members unset.
        if (!m_src) return fail("No file.");
        std::array<std::byte, kFileHeader + kInfoHeader> head{};
        // readAt may return fewer bytes than asked for. The first check needs only the file header
        // and the info size field, so a 12-byte or unknown header is reported before the full 54
        // bytes are required.
        const std::size_t got = m_src->readAt(0, head.data(), head.size());
        if (got < kFileHeader + 4) return fail("The BMP file is shorter than its headers.");
        if (head[0] != std::byte{'B'} || head[1] != std::byte{'M'})
            return fail("The file is not a BMP file (it does not start with \"BM\").");
        const std::uint32_t offBits = le::load<std::uint32_t>(head.data() + 10);
        const std::uint32_t infoSize = le::load<std::uint32_t>(head.data() + 14);
        // A 12-byte info header is the OS/2 form, refused by name before the general size check.
        if (infoSize == 12) return fail("OS/2 BMP files (12-byte header) are not supported.");
        // A size outside 40..4096 is treated as a corrupt field.
        if (infoSize < kInfoHeader || infoSize > kLongestInfoHeader)
            return fail("The BMP info header has an unknown size (" + std::to_string(infoSize) + " bytes).");
        if (got < head.size()) return fail("The BMP file is shorter than its headers.");
        const std::int32_t width = le::load<std::int32_t>(head.data() + 18);
        const std::int32_t height = le::load<std::int32_t>(head.data() + 22);
        const std::uint16_t bits = le::load<std::uint16_t>(head.data() + 28);
        // Only compression 0, meaning uncompressed rows, is read.
        const std::uint32_t compression = le::load<std::uint32_t>(head.data() + 30);
        const std::uint32_t clrUsed = le::load<std::uint32_t>(head.data() + 46);
        if (compression != 0)
            return fail("Compressed BMP files (compression " + std::to_string(compression) + ") are not supported.");
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            return fail("BMP files of " + std::to_string(bits) +
                        " bits per pixel are not supported (1, 4, 8 and 24 are).");
        // A negative height marks rows stored top line first; INT_MIN has no positive value.
        if (width <= 0 || height == 0 || height == INT32_MIN)
            return fail("The BMP image has no pixels (width " + std::to_string(width) + ", height " +
                        std::to_string(height) + ").");
        const bool topDown = height < 0;
        const int h = topDown ? -height : height;

        const std::uint64_t tableStart = kFileHeader + infoSize;
        int entries = 0;
        // A biClrUsed of 0, or one larger than 2^bits, means the full 2^bits entries. For example,
        // an 8-bit file with 16 gets a 64-byte table, and Read then pads the palette to 256
        // entries.
        if (bits <= 8) entries = clrUsed == 0 || clrUsed > (1u << bits) ? 1 << bits : static_cast<int>(clrUsed);
        const std::uint64_t tableEnd = tableStart + 4ull * static_cast<std::uint64_t>(entries);
        // The colour table sits right after the info header, whatever that header's length.
        if (tableEnd > m_src->size()) return fail("The BMP colour table runs past the end of the file.");
        // Writers that leave the data offset 0 put the pixels right after the table.
        const std::uint64_t dataOffset = offBits == 0 ? tableEnd : offBits;
        // The pixels may not overlap the headers or the table.
        if (dataOffset < tableEnd) return fail("The BMP pixel data offset points into the header or colour table.");
        const std::uint64_t rowBytes = packedRowBytes(width, bits);
        const std::uint64_t fileSize = m_src->size();
        // dataOffset is compared first so the subtraction cannot wrap. The product fits in 64
        // bits, being at most about 6.4e9 bytes per row times 2^31 lines.
        if (dataOffset > fileSize || rowBytes * static_cast<std::uint64_t>(h) > fileSize - dataOffset)
            return fail("The BMP file is shorter than its " + std::to_string(width) + " x " + std::to_string(h) +
                        " pixels need: it is truncated.");

        std::vector<std::byte> table(4 * static_cast<std::size_t>(entries));
        // A 24-bit file has no table, so this read is skipped.
        if (!table.empty() && !m_src->readExact(tableStart, table.data(), table.size()))
            return fail("The BMP colour table is truncated.");
        // The members are set only when every check has passed.
        m_width = width;
        m_height = h;
        m_topDown = topDown;
        m_fileBits = bits;
        m_fileRowBytes = static_cast<std::size_t>(rowBytes);
        m_dataOffset = dataOffset;
        // Indexed files get 2, 16 or 256 palette colours; 24-bit files get 0.
        m_colours = bits <= 8 ? 1 << bits : 0;
        m_table = std::move(table);
    }

    Result fileHeader(le::Writer& w, std::size_t tableBytes, std::uint64_t pixelBytes) const {
        // Example: an 8-bit image with a 1024-byte table and 10000 pixel bytes has offset 1078 and
        // size 11078.
        const std::uint64_t offset = kFileHeader + kInfoHeader + tableBytes;
        const std::uint64_t size = offset + pixelBytes;
        // BMP stores the file size in 32 bits, so larger images cannot be written.
        if (size > 0xFFFFFFFFull)
            return Result::fail(Msg::FailedToSave, "The image is too large for a BMP file (4 GiB at most).");
        w.put<std::uint8_t>('B');
        w.put<std::uint8_t>('M');
        w.put<std::uint32_t>(static_cast<std::uint32_t>(size));
        // Two reserved 16-bit fields, written as zero.
        w.put<std::uint16_t>(0);
        w.put<std::uint16_t>(0);
        w.put<std::uint32_t>(static_cast<std::uint32_t>(offset));
        return Result::success();
    }

    // Red from image 0, green from image 1, blue from image 2: each channel's display byte.
    Result writeComposite(FileSink& sink) const {
        const PackedBitmap& red = m_composite[0]->display();
        const PackedBitmap& green = m_composite[1]->display();
        const PackedBitmap& blue = m_composite[2]->display();
        // Every component must be a non-empty 8-bit block of red's size, because one byte per
        // channel is taken at each position.
        for (const PackedBitmap* b : {&red, &green, &blue}) {
            if (b->empty()) return Result::fail(Msg::FailedToSave, "A component of the composite is empty.");
            if (b->bits() != 8)
                return Result::fail(Msg::FailedToSave, "The components of a composite must be 8-bit images.");
            if (b->width() != red.width() || b->height() != red.height())
                return Result::fail(Msg::FailedToSave, "The components of the composite differ in size.");
        }
        const int width = red.width(), height = red.height();
        const std::uint64_t rowBytes = packedRowBytes(width, 24);
        const std::uint64_t pixels = rowBytes * static_cast<std::uint64_t>(height);
        le::Writer w;
        if (Result r = fileHeader(w, 0, pixels); !r) return r;
        // A fresh 40-byte info header with a positive height, so the rows below go bottom line
        // first.
        w.put<std::uint32_t>(kInfoHeader);
        w.put<std::int32_t>(width);
        w.put<std::int32_t>(height);
        w.put<std::uint16_t>(1);
        w.put<std::uint16_t>(24);
        w.put<std::uint32_t>(0); // no compression
        w.put<std::uint32_t>(static_cast<std::uint32_t>(pixels));
        // Zero horizontal and vertical pixels-per-metre resolutions.
        w.put<std::int32_t>(0);
        w.put<std::int32_t>(0);
        w.put<std::uint32_t>(0); // biClrUsed: no colour table
        // No count of important colours.
        w.put<std::uint32_t>(0);
        if (!sink.write(w.data())) return Result::fail(Msg::FailedToSave);
        // The row's padding bytes stay zero, because only the first 3*width bytes are ever
        // written.
        std::vector<std::byte> row(static_cast<std::size_t>(rowBytes));
        // Bottom line first, as BMP rows are stored.
        for (int y = height - 1; y >= 0; --y) {
            const auto r = red.row(y), g = green.row(y), b = blue.row(y);
            for (int x = 0; x < width; ++x) {
                // BMP pixels are stored blue, green, red, so blue comes first.
                row[3 * static_cast<std::size_t>(x)] = b[x];
                row[3 * static_cast<std::size_t>(x) + 1] = g[x];
                row[3 * static_cast<std::size_t>(x) + 2] = r[x];
            }
            if (!sink.write(row)) return Result::fail(Msg::FailedToSave);
        }
        return Result::success();
    }

    // Set from a negative height in the header. It decides whether image line y is file line y or
    // height - 1 - y.
    bool m_topDown = false;
    int m_fileBits = 8;
    // The bytes of one stored file row; it both sizes the row buffer and steps between lines.
    std::size_t m_fileRowBytes = 0;
    // Where the pixel rows start: the header's offset, or right after the table when that offset
    // is 0.
    std::uint64_t m_dataOffset = 0;
    std::vector<std::byte> m_table; // as in the file: blue, green, red, reserved
};

constexpr int kBmpCodes[] = {1, 7, 8}; // ".rle" and ".dib" images are written as BMP
constexpr std::string_view kBmpExtensions[] = {".bmp", ".rle", ".dib"};

} // namespace

// Files are recognised by the two leading bytes "BM", and each open gets a new BmpFile.
const FormatInfo kBmpFormat{
    .keyword = "bmp",
    .name = "BMP",
    .recognises = [](std::span<const std::byte> head, std::uint64_t) { return headStartsWith(head, "BM"); },
    .make = []() -> std::unique_ptr<CImageFile> { return std::make_unique<BmpFile>(); },
    .writeCodes = kBmpCodes,
    .extensions = kBmpExtensions,
    .saveLabel = "Windows .bmp",
    .signature = "BM",
};

} // namespace tarnu
