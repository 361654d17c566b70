/*
 * Holds one image document: a plain document keeps its pixels in its own m_images, while a colour
 * composite borrows its three components' images through DocRef and shows each through a fixed
 * red, green or blue ramp. Opening runs OpenImageFile, then OpenImageSource, which sniffs the
 * first bytes, picks a reader, hands browsable readers back or runs Prepare, and then
 * ReadImageBands, which turns each band read into one document. Saving picks a format through
 * SaveFormat and writes through writeFileAtomically. The document takes the new format, path and
 * origin only after both the writer and the file commit succeed. Reflect and ExtractFrom keep
 * coordinates and description in step with the pixels.
 */
#include "image/image_doc.h"

#include "image/format_registry.h"
#include "image/scientific_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tarnu {

namespace {
// Splits at the last dot unless that dot lies in a directory part: "a/scan.img" gives {"a/scan",
// ".img"}, while "dir.v2/scan" gives {"dir.v2/scan", ""}, so extraction names insert their suffix
// before the extension.
std::pair<std::string, std::string> splitExtension(const std::string& title) {
    const auto dot = title.find_last_of('.');
    const auto slash = title.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {title, {}};
    return {title.substr(0, dot), title.substr(dot)};
}
} // namespace

// True only when all three channel images are empty; for a plain document this also looks at
// m_images[1] and [2], since GetDIB falls back to them.
bool CImageDoc::IsEmpty() const {
    for (int i = 0; i < 3; ++i)
        if (!GetDIB(i)->empty()) return false;
    return true;
}

const CDIB* CImageDoc::GetDIB(int i) const {
    if (i < 0 || i > 2) return nullptr;
    const auto k = static_cast<std::size_t>(i);
    // A composite slot whose component reference is unset falls back to the document's own image,
    // so indices 0..2 never yield null.
    return m_composite && m_components[k] ? &m_components[k]->image() : &m_images[k];
}

CDIB* CImageDoc::GetDIB(int i) {
    if (i < 0 || i > 2) return nullptr;
    const auto k = static_cast<std::size_t>(i);
    return m_composite && m_components[k] ? &m_components[k]->image() : &m_images[k];
}

// Callers always get a document back: outside a composite, or for an index out of range, it is
// this document.
CDoc* CImageDoc::GetComponentDoc(int i) {
    CImageDoc* c = Component(i);
    return c ? c : this;
}

CImageDoc* CImageDoc::Component(int i) const {
    if (!m_composite || i < 0 || i > 2) return nullptr;
    return m_components[static_cast<std::size_t>(i)].get();
}

// Empty for a plain document, because Component returns null whenever m_composite is false.
std::vector<CDoc*> CImageDoc::GetParts() const {
    std::vector<CDoc*> out;
    for (int i = 0; i < 3; ++i)
        if (CImageDoc* c = Component(i)) out.push_back(c);
    return out;
}

// A composite answers with its own 256-entry ramp rather than the component's palette, which is
// what makes the three channels add into one colour.
std::span<const std::uint32_t> CImageDoc::GetPalette(int i) const {
    if (i < 0 || i > 2) return {};
    if (m_composite) return m_ramps[static_cast<std::size_t>(i)];
    return m_images[static_cast<std::size_t>(i)].palette();
}

// Checks the channels in red, green, blue order and returns the first failure with its channel
// named; out is left untouched on any failure. Red is the reference size and the source of
// coordinates and source size.
Result CImageDoc::MakeComposite(CImageDoc& red, CImageDoc& green, CImageDoc& blue, std::unique_ptr<CImageDoc>& out) {
    CImageDoc* parts[] = {&red, &green, &blue};
    static constexpr const char* kChannels[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
        const CImageDoc& p = *parts[c];
        const std::string which = std::string("The ") + kChannels[c] + " image " + p.DisplayName();
        if (p.IsEmpty()) return Result::fail(Msg::UnusableInput, which + " is empty.");
        if (p.IsComposite()) return Result::fail(Msg::UnusableInput, which + " is itself a colour composite.");
        if (p.image().displayBits() != 8)
            return Result::fail(Msg::UnusableInput, which + " is not shown through an 8-bit display.");
        if (p.image().width() != red.image().width() || p.image().height() != red.image().height())
            return Result::fail(Msg::UnusableInput, which + " differs in size from the red image.");
    }
    auto doc = std::make_unique<CImageDoc>();
    doc->m_composite = true;
    for (int c = 0; c < 3; ++c) {
        const auto k = static_cast<std::size_t>(c);
        doc->m_components[k] = DocRef<CImageDoc>(parts[c]);
        // Pure ramps: entry j of the red channel is (j, 0, 0), so that channel colours add up.
        auto& ramp = doc->m_ramps[k];
        ramp.resize(256);
        // The channel's byte is shifted into place with alpha 0xFF: for j = 0x80, red (c = 0,
        // shift 16) gives 0xFF800000, green (shift 8) gives 0xFF008000 and blue (shift 0) gives
        // 0xFF000080.
        for (std::uint32_t j = 0; j < 256; ++j) ramp[j] = 0xFF000000u | j << (16 - 8 * c);
    }
    doc->m_sourceSize = {red.image().width(), red.image().height()};
    if (red.HasCoordinates()) doc->SetCoordinates(red.coords());
    doc->SetDescription("False Colour Composite of " + red.DisplayName() + ", " + green.DisplayName() + " and " +
                        blue.DisplayName());
    // out is assigned only here, after every check and setup has passed.
    out = std::move(doc);
    return Result::success();
}

// Always installs into m_images[0]. When wide raw data is present, the display range is first
// derived from the data if no statistics were passed. The 8-bit display is then rebuilt at 256
// levels from the current range and stretch. The result reported is Attach's, and Touch runs
// either way.
bool CImageDoc::SetImage(PackedBitmap display, int formatCode, PackedBitmap raw, DataKind kind,
                         const ValueStats* stats) {
    CDIB& img = m_images[0];
    const bool ok = img.Attach(std::move(display), formatCode, std::move(raw), kind, stats, -1);
    if (img.hasRaw()) {
        if (!stats) img.DeriveDisplayRange();
        img.BuildDisplay(img.displayLower(), img.displayUpper(), img.stretchType(), 256, nullptr);
    }
    Touch();
    return ok;
}

// One failing channel, whether empty or with (x, y) outside it, turns the whole readout into "?"
// for both strings. Otherwise channel values are joined with commas, e.g. "12,40,7".
std::pair<std::string, std::string> CImageDoc::ValueText(int x, int y,
                                                         const std::array<const std::uint8_t*, 3>& maps) const {
    std::string display, raw;
    const int n = m_composite ? 3 : 1;
    for (int i = 0; i < n; ++i) {
        const CDIB& d = *GetDIB(i);
        if (d.empty() || x < 0 || y < 0 || x >= d.width() || y >= d.height()) return {"?", "?"};
        if (i > 0) {
            display += ',';
            raw += ',';
        }
        // A 24-bit display has no separate raw value, so the same RGB text goes into both strings.
        if (d.displayBits() == 24) {
            const std::string rgb = d.FormatValue(d.GetValue(x, y), 24, nullptr, true);
            display += rgb;
            raw += rgb;
            continue;
        }
        double v = 0;
        // The display value comes from a one-pixel GetRow; NaN shows as 0, and maps[i] may be null
        // because the default array holds nulls.
        d.GetRow({x, y, x + 1, y + 1}, {&v, 1}, true);
        display += d.FormatValue(std::isnan(v) ? 0 : v, 8, maps[static_cast<std::size_t>(i)], true);
        raw += d.FormatValue(d.GetValue(x, y), d.hasRaw() ? d.rawBits() : 8, nullptr, false);
    }
    return {display, raw};
}

// Does nothing and returns false when empty or when neither low flag bit is set. It stops at the
// first channel that fails to reflect, leaving coordinates and description unchanged.
bool CImageDoc::Reflect(int flags) {
    if (IsEmpty() || (flags & 3) == 0) return false;
    const int n = m_composite ? 3 : 1;
    for (int i = 0; i < n; ++i)
        if (!GetDIB(i)->Reflect(flags)) return false;
    // A composite's components are the images themselves: their own windows show the change.
    for (int i = 0; i < 3; ++i)
        if (CImageDoc* c = Component(i)) c->SetModifiedFlag(true);
    // The coordinate model is mirrored with the red channel's size, which is the size shared by
    // all channels.
    m_coords.Reflect(flags & 3, image().width(), image().height());
    static constexpr const char* kNotes[] = {"", "\nReflected about its x-axis", "\nReflected about its y-axis",
                                             "\nReflected about both its axes"};
    // The note is chosen by flags & 3, e.g. 2 appends "Reflected about its y-axis"; entry 0 cannot
    // be reached past the check at the top.
    SetDescription(GetDescription() + kNotes[flags & 3]);
    SetModifiedFlag(true);
    return true;
}

// The rectangle is first clipped to the image; an empty clip or image gives an empty vector. Any
// allocation or copy failure returns an empty vector, dropping channel documents already made. A
// split source gives three documents, otherwise one.
std::vector<std::unique_ptr<CImageDoc>> CImageDoc::ExtractFrom(const CImageDoc& source, const Rect& rect,
                                                               const std::uint8_t* map, bool directOpen) {
    std::vector<std::unique_ptr<CImageDoc>> out;
    const CDIB& src = source.image();
    const Rect r = rect.intersected(src.wholeRect());
    if (r.empty() || src.empty()) return out;
    const bool whole = r == src.wholeRect();
    const bool split = directOpen && src.displayBits() == 24;
    const auto parts = splitExtension(source.DisplayName());
    const std::string& stem = parts.first;
    const std::string& ext = parts.second;
    char buf[128];
    std::string range;
    if (!whole) {
        // Last pixels are inclusive: a clip {10, 20, 110, 70} reads " From (10, 20) To (109, 69)",
        // so "scan.img" becomes "scan From (10, 20) To (109, 69).img".
        std::snprintf(buf, sizeof buf, " From (%d, %d) To (%d, %d)", r.left, r.top, r.right - 1, r.bottom - 1);
        range = buf;
    }
    // Every extracted document gets the source's coordinates shifted by the clip's top-left, its
    // source size and its description, so positions still refer to the original image.
    auto makeDoc = [&](const std::string& suffix) {
        auto doc = std::make_unique<CImageDoc>();
        CoordModel c;
        c.Copy(source.coords());
        c.Translate(r.left, r.top);
        doc->SetCoordinates(c);
        doc->m_sourceSize = source.m_sourceSize;
        doc->SetName(stem + suffix + range + ext);
        doc->SetDescription(whole ? source.GetDescription()
                                  : source.GetDescription() + "\nExtract of " + source.DisplayName() + range);
        return doc;
    };
    if (!split) {
        // Suffix rule: a direct open of a non-24-bit source gets " Greyscale", a whole-image copy
        // gets " Copy" (e.g. "scan Copy.img"), and a partial extract only the range text.
        auto doc = makeDoc(directOpen ? " Greyscale" : (whole ? " Copy" : ""));
        if (!doc->m_images[0].InitFromRect(src, r, map)) return {};
        doc->SetModifiedFlag(true);
        out.push_back(std::move(doc));
        return out;
    }
    static constexpr const char* kChannels[] = {" #1 R", " #2 G", " #3 B"};
    for (int c = 0; c < 3; ++c) {
        auto doc = makeDoc(kChannels[c]);
        PackedBitmap block = PackedBitmap::allocate(r.width(), r.height(), 8);
        if (block.empty()) return {};
        const int byteIndex = 2 - c; // stored blue, green, red
        for (int y = r.top; y < r.bottom; ++y) {
            const std::byte* s = src.display().row(y).data();
            std::byte* d = block.row(y - r.top).data();
            // Only the chosen byte of each 3-byte pixel is copied, so each channel document holds
            // plain 8-bit levels.
            for (int x = r.left; x < r.right; ++x) d[x - r.left] = s[3 * x + byteIndex];
        }
        // The channel keeps the source's file format code but has no raw block, unsigned data and
        // no statistics.
        doc->SetImage(std::move(block), src.fileFormat(), {}, DataKind::Unsigned, nullptr);
        doc->SetModifiedFlag(true);
        out.push_back(std::move(doc));
    }
    return out;
}

// A composite always maps to code 1 and flat data to code 3. A set keeps its code, and any other
// code is kept only when createImageWriter can make a writer for it, else it falls back to 3.
int CImageDoc::SaveFormat() const {
    if (IsComposite()) return 1;
    const int f = fileFormat();
    if (f == static_cast<int>(FileFormat::Flat)) return 3;
    if (f == static_cast<int>(FileFormat::Set)) return f; // saved as a set of this image
    std::unique_ptr<CImageFile> writer;
    return createImageWriter(f, writer).ok() ? f : 3;
}

// A changed format always needs a new name. A set, or a document never saved, never does.
// Otherwise the current file's extension must name a known format that writes the save format, or
// a new name is asked for.
bool CImageDoc::SaveNeedsNewName() const {
    const int format = SaveFormat();
    if (format != fileFormat()) return true;
    if (format == static_cast<int>(FileFormat::Set) || GetPathName().empty()) return false;
    // Line files carry the GIF code but are text: a GIF must not replace them under their name.
    const std::string extension = std::filesystem::path(GetPathName()).extension().string();
    const FormatInfo* named = findExtensionFormat(extension);
    return !named || !named->writes(format);
}

Result CImageDoc::OnSaveDocument(const std::string& path, int format) {
    // Checks run before any writer or file exists, so a refused save leaves the old file and the
    // document untouched.
    if (IsEmpty()) return Result::fail(Msg::FailedToSave, "The image is empty.");
    if (format == 0) format = SaveFormat();
    // Codes 1, 7 and 8 are the only ones a composite may be written in; every other explicit code
    // is refused.
    if (IsComposite() && format != 1 && format != 7 && format != 8)
        return Result::fail(Msg::FailedToSave, "A colour composite is saved as a 24-bit .bmp file (or in a set).");
    std::unique_ptr<CImageFile> writer;
    if (Result r = createImageWriter(format, writer); !r) return r;
    writer->m_width = image().width();
    writer->m_height = image().height();
    writer->m_description = GetDescription();
    writer->m_coords.Copy(m_coords);
    writer->m_path = path;
    // A composite hands its three channel images to the writer; image() passed to Write is then
    // only the red channel, for size.
    if (IsComposite()) writer->m_composite = {GetDIB(0), GetDIB(1), GetDIB(2)};
    Result written;
    // The lambda's return tells writeFileAtomically whether to commit; written keeps the writer's
    // own result for the choice below.
    Result saved = writeFileAtomically(path, [&](FileSink& sink) {
        written = writer->Write(image(), sink);
        return written.ok();
    });
    // A writer that failed on a write knows no more than "Failed to save document."; the
    // system's reason (a full disk) comes with the failed save.
    if (!written) return written.detail().empty() && !saved.detail().empty() ? saved : written;
    if (!saved) return saved;
    // A warning from an earlier save is cleared, so it only ever describes this save.
    m_saveWarning.clear();
    const NullSpec& null = image().nullSpec();
    // The warning appears only when the image has an active null value and the writer reports it
    // cannot store one.
    if (null.active() && !writer->HoldsNull()) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "This file format cannot hold the image's null value (%.10g): its null pixels were saved as "
                      "ordinary values.",
                      null.value);
        m_saveWarning = text;
    }
    // These updates come only after success. A composite gets an empty origin because the file
    // holds no single band of it; a plain image becomes band 1 of 1.
    setFileFormat(format);
    SetPathName(path);
    m_origin = IsComposite() ? FileOrigin{} : FileOrigin{path, 1, 1};
    SetModifiedFlag(false);
    return Result::success();
}

// The handler must already be prepared. Each pass reads one band, builds a document from the
// handler's description, coordinates, null rule, raw data and statistics, then resets the
// statistics so the next band does not reuse them. A read failure returns it and leaves out
// untouched.
Result ReadImageBands(CImageFile& handler, std::vector<std::unique_ptr<CImageDoc>>& out) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    int bandsRead = 0;
    bool multi = false;
    do {
        PackedBitmap display;
        if (Result r = handler.Read(display); !r) return r;
        auto doc = std::make_unique<CImageDoc>();
        doc->SetDescription(handler.m_description);
        doc->SetCoordinates(handler.m_coords);
        // multi latches on once any read reports more bands, so a multi-band file titles its first
        // band "#01", its second "#02", and a single band gets no suffix.
        multi = multi || handler.m_moreBands;
        if (multi) ++bandsRead;
        handler.MakeBandTitle(*doc, multi ? bandsRead : 0);
        CDIB& img = doc->image();
        if (handler.m_nullValue != kNoNull) img.setNull(handler.m_nullValue, handler.m_nullRule);
        doc->SetImage(std::move(display), static_cast<int>(handler.m_format), std::move(handler.m_raw),
                      handler.m_dataKind, &handler.m_stats);
        doc->setSourceSize({img.width(), img.height()});
        doc->SetModifiedFlag(false);
        docs.push_back(std::move(doc));
        handler.m_stats = ValueStats{};
    } while (handler.m_moreBands);
    // Only the file's whole bands, every one of them, are what reading it again gives.
    const int fileBands = std::max(1, handler.BandCount());
    const Rect& area = handler.m_area;
    const bool whole =
        area.left == 0 && area.top == 0 && area.right == handler.m_width && area.bottom == handler.m_height;
    // Origins are set only for a whole, unsampled read of every band: picking bands 2 to 3 of a
    // 4-band file gives 2 documents, not 4, so none of them gets an origin.
    if (whole && handler.m_stepX == 1 && handler.m_stepY == 1 && static_cast<int>(docs.size()) == fileBands)
        for (std::size_t i = 0; i < docs.size(); ++i)
            docs[i]->setOrigin({handler.m_path, static_cast<int>(i) + 1, fileBands});
    out = std::move(docs);
    return Result::success();
}

Result OpenImageSource(ByteSource& src, const std::string& path, OpenQuestions& questions,
                       std::vector<std::unique_ptr<CImageDoc>>& out, std::unique_ptr<CScientificFile>* browsable) {
    // got may be below kSniffBytes for a short file; the sniffer is given the true count and the
    // total size.
    std::array<std::byte, kSniffBytes> head{};
    const std::size_t got = src.readAt(0, head.data(), head.size());
    std::unique_ptr<CImageFile> handler;
    if (Result r = createImageReader(sniffImageFormat({head.data(), got}, src.size()), handler); !r) return r;
    handler->setSource(&src);
    handler->setQuestions(&questions);
    handler->m_path = path;
    // A scientific reader is detached from the byte source before listing, as its objects are
    // opened later by path.
    if (auto* sci = dynamic_cast<CScientificFile*>(handler.get())) {
        // Browsable files open their objects one by one, by path, through their library.
        handler->setSource(nullptr);
        if (sci->ListItems().empty())
            return sci->m_error.ok() ? Result::fail(Msg::BadFormat, "The file lists no objects.") : sci->m_error;
        if (!browsable) return Result::fail(Msg::BadArgument, "The file holds several objects: choose one to open.");
        // Ownership moves to the caller, who lists and opens the objects.
        browsable->reset(static_cast<CScientificFile*>(handler.release()));
        return Result::success();
    }
    // Prepare returning false with no error set means the user declined the extraction question,
    // so it becomes a cancel.
    if (!handler->Prepare(path)) return handler->m_error.ok() ? Result::fail(Msg::Cancelled) : handler->m_error;
    if (Result r = ReadImageBands(*handler, out); !r) return r;
    // Reader warnings reach the user only after every band has been read successfully.
    for (const std::string& w : handler->warnings()) questions.warning(path, w);
    return Result::success();
}

Result OpenImageFile(const std::string& path, OpenQuestions& questions, std::vector<std::unique_ptr<CImageDoc>>& out,
                     std::unique_ptr<CScientificFile>* browsable) {
    std::string why;
    auto src = FileSource::open(path, &why);
    // The message carries the path and the reason the open reported.
    if (!src) return Result::fail(Msg::FailedToOpen, "The file cannot be read: " + path + " (" + why + ")");
    return OpenImageSource(*src, path, questions, out, browsable);
}

} // namespace tarnu
