// Flat binary files: raw pixel rows after a header of known length, in one or several bands
// (BSQ, BIL or BIP). The layout is asked for; the writer writes the rows only.
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"

#include <cstdio>

namespace tarnu {

namespace {

class FlatFile final : public CImageFile {
public:
    FlatFile() : CImageFile(FileFormat::Flat) {}

    Size GetSize() override {
        if (m_known) return {m_width, m_height};
        if (!m_src || !m_questions) return {-1, -1};
        FlatLayout layout;
        if (!m_questions->chooseFlatLayout(m_path, m_src->size(), layout)) return {-1, -1};
        if (Result r = layout.validate(m_src->size()); !r) {
            m_error = r;
            return {-1, -1};
        }
        m_known = true;
        m_layout = layout;
        m_width = layout.width;
        m_height = layout.height;
        SetBands(layout.bands, layout.firstBand - 1, layout.lastBand - 1);
        return {m_width, m_height};
    }

    void SetBands(int count, int first, int last) override {
        m_layout.bands = count;
        m_current = first;
        m_last = last;
        m_firstBand = first;
        m_lastBand = last;
    }
    int BandCount() const override { return m_layout.bands; }

    Result Read(PackedBitmap& display) override {
        if (!m_known) return m_error.ok() ? Result::fail(Msg::Cancelled) : m_error;
        RawLayout L;
        L.dataOffset = m_layout.header;
        L.width = m_width;
        L.height = m_height;
        L.bits = formatBits(m_layout.formatCode);
        L.kind = formatKind(m_layout.formatCode);
        L.interleave = m_layout.interleave;
        L.bands = m_layout.bands;
        L.swap = m_layout.swap;
        if (Result r = readRaw(L, m_current, display); !r) return r;
        ++m_current;
        m_moreBands = m_current <= m_last;
        return Result::success();
    }

    // Several bands: each title gets the 1-based number of the band just read.
    void SetTitle(CImageDoc& doc, const std::string& suffix) override {
        if (m_layout.bands > 1 && suffix.empty()) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "#%02d", m_current);
            CImageFile::SetTitle(doc, buf);
        } else {
            CImageFile::SetTitle(doc, suffix);
        }
    }
    void MakeBandTitle(CImageDoc& doc, int) override { SetTitle(doc, {}); }

    bool CanWrite() const override { return true; }
    Result Write(const CDIB& image, FileSink& sink) override { return writeRawRows(image, sink); }

private:
    FlatLayout m_layout;
    bool m_known = false;
    int m_current = 0;
    int m_last = 0;
};

constexpr int kFlatCodes[] = {4};
constexpr std::string_view kFlatExtensions[] = {".bin"};

} // namespace

// Any file that no other format recognises or identifies is offered to the flat reader, which
// asks for its layout: it is the last resort.
const FormatInfo kFlatFormat{
    .keyword = "bin",
    .name = "flat",
    .recognises = [](std::span<const std::byte>, std::uint64_t) { return true; },
    .make = []() -> std::unique_ptr<CImageFile> { return std::make_unique<FlatFile>(); },
    .writeCodes = kFlatCodes,
    .extensions = kFlatExtensions,
    .saveLabel = "Flat file .bin",
    .signature = "", // anything
    .lastResort = true,
};

} // namespace tarnu
