// The native ".dat" format: a small header with the size, bits, coordinate block, data kind
// and description, then the pixel rows top line first without padding.
#include "base/le.h"
#include "base/text.h"
#include "image/format_registry.h"
#include "image/parsed_header_file.h"

#include <cstdio>
#include <cstring>

namespace tarnu {

namespace {

constexpr std::uint32_t kMagic = 0xFB18F219u;
constexpr std::size_t kHeaderRead = 512;
constexpr std::size_t kFixedHeader = 20; // magic, sizes, version text, bits, L

// The null value and rule of a version-02 file live between the description and the pixel data,
// in bytes that the data offset skips and every reader of the layout therefore passes over:
// this marker, the value as a little-endian double and the rule as a 32-bit number. Files
// written without a null value have no such bytes (their data follows the description), so
// they are exactly what they always were.
constexpr std::string_view kNullMarker("TARNUNV\x01", 8);
constexpr std::size_t kNullBlock = 8 + 8 + 4;

class NativeFile final : public ParsedHeaderFile {
public:
    NativeFile() : ParsedHeaderFile(FileFormat::Native) {}

    Result Read(PackedBitmap& display) override {
        if (!headerOk()) return m_error;
        RawLayout L;
        L.dataOffset = m_dataOffset;
        L.width = m_width;
        L.height = m_height;
        L.bits = m_bits;
        L.kind = m_dataKind;
        if (Result r = readRaw(L, 0, display); !r) return r;
        m_moreBands = false;
        return Result::success();
    }

    bool CanWrite() const override { return true; }
    bool HoldsNull() const override { return true; }

    Result Write(const CDIB& image, FileSink& sink) override {
        const int bits = image.hasRaw() ? image.rawBits() : image.displayBits();
        if (image.width() > 0xFFFF || image.height() > 0xFFFF)
            return Result::fail(Msg::FailedToSave, "The native format holds at most 65535 lines of 65535 pixels.");
        const std::vector<std::byte> coords = m_coords.Write();
        const std::string desc = utf8ToLatin1(m_description);
        const auto L = static_cast<std::uint32_t>(coords.size());
        le::Writer w;
        w.put<std::uint32_t>(kMagic);
        w.put<std::uint16_t>(static_cast<std::uint16_t>(image.height()));
        w.put<std::uint16_t>(static_cast<std::uint16_t>(image.width()));
        w.bytes(le::asBytes(std::string_view("TARNU02\0", 8)));
        w.put<std::uint16_t>(static_cast<std::uint16_t>(bits));
        w.put<std::uint16_t>(static_cast<std::uint16_t>(L));
        w.bytes(coords);
        const NullSpec& null = image.nullSpec();
        const auto nullBytes = static_cast<std::uint32_t>(null.active() ? kNullBlock : 0);
        w.put<std::uint32_t>(L + 32 + static_cast<std::uint32_t>(desc.size()) + nullBytes);
        w.put<std::uint32_t>(image.hasRaw() ? static_cast<std::uint32_t>(image.dataKind()) : 0u);
        w.put<std::uint32_t>(static_cast<std::uint32_t>(desc.size()));
        w.text(desc);
        if (null.active()) {
            w.bytes(le::asBytes(kNullMarker));
            w.put<double>(null.value);
            w.put<std::uint32_t>(null.rule);
        }
        if (!sink.write(w.data())) return Result::fail(Msg::FailedToSave);
        return writeRawRows(image, sink);
    }

private:
    void parseHeader() override {
        if (!m_src) return fail("No file.");
        // The older layouts keep their data at offset 512, so for them a shorter file is caught
        // as truncated data; version 02 writes a header of 32 + L + D bytes only, so a small
        // image is a file of a few hundred bytes and must still open.
        std::vector<std::byte> head(kHeaderRead);
        head.resize(m_src->readAt(0, head.data(), head.size()));
        if (head.size() < kFixedHeader) return fail("The native file is shorter than its header.");
        le::Reader r(head);
        if (r.get<std::uint32_t>() != kMagic) return fail("The file is not a native image (wrong magic number).");
        m_height = r.get<std::uint16_t>();
        m_width = r.get<std::uint16_t>();
        if (m_width == 0 || m_height == 0) return fail("The native image has no pixels.");
        auto zeroTerminated = [&](std::size_t at) {
            std::string s;
            for (std::size_t i = at; i < head.size() && head[i] != std::byte{0}; ++i) s += static_cast<char>(head[i]);
            return latin1ToUtf8(s);
        };
        if (std::memcmp(head.data() + 8, "TARNU0", 6) != 0) {
            // Earliest layout: 8-bit data after the 512-byte header, text from offset 9.
            m_bits = 8;
            m_dataKind = DataKind::Unsigned;
            m_description = zeroTerminated(9);
            m_dataOffset = 512;
            return;
        }
        const auto version = std::to_integer<char>(head[14]);
        r.skip(8);
        m_bits = r.get<std::uint16_t>();
        const std::uint16_t L = r.get<std::uint16_t>();
        if (m_bits != 8 && m_bits != 16 && m_bits != 24 && m_bits != 32)
            return fail("The native image has an unsupported number of bits per pixel.");
        std::vector<std::byte> block(L);
        if (L > 0 && !m_src->readExact(20, block.data(), L)) return fail("The coordinate block is truncated.");
        m_coords.Read(block); // a block of another size keeps the identity model
        if (version == '1') {
            m_description = L + 20u < head.size() ? zeroTerminated(20u + L) : std::string();
            m_dataOffset = 512;
            m_dataKind = m_bits == 32 ? DataKind::Float : DataKind::Unsigned;
            return;
        }
        std::byte tail[12];
        if (!m_src->readExact(20u + L, tail, sizeof tail)) return fail("The native header is truncated.");
        le::Reader t({tail, sizeof tail});
        m_dataOffset = t.get<std::uint32_t>();
        const std::uint32_t kind = t.get<std::uint32_t>();
        const std::uint32_t D = t.get<std::uint32_t>();
        if (kind > 2) return fail("The native image has an unknown data kind.");
        m_dataKind = static_cast<DataKind>(kind);
        if ((m_dataKind == DataKind::Float && m_bits != 32) || (m_bits == 24 && m_dataKind != DataKind::Unsigned))
            return fail("The native image's data kind does not match its bits per pixel.");
        if (D > m_src->size() || 32ull + L + D > m_src->size()) return fail("The description is longer than the file.");
        // The pixels follow the header; an offset inside it would show the header as pixels.
        if (m_dataOffset < 32ull + L + D) {
            char buf[160];
            std::snprintf(buf, sizeof buf,
                          "The native header puts the pixel data at offset %llu, inside the %llu-byte header.",
                          static_cast<unsigned long long>(m_dataOffset), 32ull + L + D);
            return fail(buf);
        }
        std::string desc(D, '\0');
        if (D > 0 && !m_src->readExact(32u + L, desc.data(), D)) return fail("The description is truncated.");
        m_description = latin1ToUtf8(desc);
        readNullBlock(32ull + L + D);
    }

    /// The null value and rule behind the description, when the data offset leaves room for
    /// them and the marker is there; anything else there is none of ours and is passed over.
    void readNullBlock(std::uint64_t at) {
        if (m_dataOffset < at + kNullBlock) return;
        std::byte b[kNullBlock];
        if (!m_src->readExact(at, b, sizeof b)) return fail("The native header is truncated.");
        if (std::memcmp(b, kNullMarker.data(), kNullMarker.size()) != 0) return;
        le::Reader r({b, sizeof b});
        r.skip(kNullMarker.size());
        const double value = r.get<double>();
        const std::uint32_t rule = r.get<std::uint32_t>();
        if (rule > 4) return fail("The native image has an unknown null rule.");
        m_nullValue = value;
        m_nullRule = rule;
    }

    std::uint64_t m_dataOffset = 0;
};

constexpr int kNativeCodes[] = {3};
constexpr std::string_view kNativeExtensions[] = {".dat"};

} // namespace

const FormatInfo kNativeFormat{
    .keyword = "dat",
    .name = "native",
    .recognises = [](std::span<const std::byte> head,
                     std::uint64_t) { return head.size() >= 4 && le::load<std::uint32_t>(head.data()) == 0xFB18F219u; },
    .make = []() -> std::unique_ptr<CImageFile> { return std::make_unique<NativeFile>(); },
    .writeCodes = kNativeCodes,
    .extensions = kNativeExtensions,
    .saveLabel = "Tarnu .dat",
    .signature = "\x19\xF2\x18\xFB",
};

} // namespace tarnu
