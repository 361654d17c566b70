/*
 * Helpers for the scientific-format readers: sizes, kinds and names of number types, item size
 * text, and selecting and resetting the current item of a CScientificFile. Browser items and
 * coordinate models are written to and read from messages in one fixed field order.
 * runLibraryChild runs a library in an isolated child process, which sends tagged progress
 * messages and one reply. takeSharedRows turns the rows the child returns into display and raw
 * bitmaps with statistics. OpenBrowserItem chains item checks, preparation, reading and reset for
 * one item.
 */
#include "image/scientific_file.h"

#include "image/image_doc.h"
#include "image/row_convert.h"

#include <cstdio>
#include <cstring>

namespace tarnu {

// The little-endian flag is masked off, so both byte orders give the same size; an unknown code
// gives 0.
int numberTypeSize(int numberType) {
    switch (numberType & ~nt::kLittleEndian) {
    case nt::kChar8:
    case nt::kUChar8:
    case nt::kInt8:
    case nt::kUInt8: return 1;
    case nt::kInt16:
    case nt::kUInt16: return 2;
    case nt::kFloat32:
    case nt::kInt32:
    case nt::kUInt32: return 4;
    case nt::kFloat64: return 8;
    default: return 0;
    }
}

// Any code that is neither float nor signed, character types and unknown codes included, counts as
// Unsigned.
DataKind numberTypeKind(int numberType) {
    switch (numberType & ~nt::kLittleEndian) {
    case nt::kFloat32:
    case nt::kFloat64: return DataKind::Float;
    case nt::kInt8:
    case nt::kInt16:
    case nt::kInt32: return DataKind::Signed;
    default: return DataKind::Unsigned;
    }
}

// The three special codes are matched on the whole value before non-positive codes are named text;
// only then is the little-endian flag split off as a prefix.
std::string numberTypeName(int numberType) {
    if (numberType == nt::kIndex) return "index";
    if (numberType == nt::kTable) return "table";
    if (numberType == nt::kUndefined) return "Undefined";
    if (numberType <= 0) return "text";
    const std::string little = (numberType & nt::kLittleEndian) ? "little-endian " : "";
    switch (numberType & ~nt::kLittleEndian) {
    case nt::kChar8: return little + "8-bit character";
    case nt::kUChar8: return little + "8-bit unsigned character";
    case nt::kFloat32: return little + "32-bit floating point";
    case nt::kFloat64: return little + "64-bit floating point";
    case nt::kInt8: return little + "8-bit signed integer";
    case nt::kUInt8: return little + "8-bit unsigned integer";
    case nt::kInt16: return little + "16-bit signed integer";
    case nt::kUInt16: return little + "16-bit unsigned integer";
    case nt::kInt32: return little + "32-bit signed integer";
    case nt::kUInt32: return little + "32-bit unsigned integer";
    default: return "Unknown number type";
    }
}

// Fields are zero-padded to four digits: 512 x 256 with 3 bands gives "0512 X 0256 X 0003". Index
// items show only the width, and a width of 0 or less gives an empty string.
std::string itemSizeText(int width, int height, int bands, int numberType) {
    char buf[64];
    if (width <= 0) return {};
    if (numberType == nt::kIndex) std::snprintf(buf, sizeof buf, "%04d", width);
    else if (bands >= 2) std::snprintf(buf, sizeof buf, "%04d X %04d X %04d", width, height, bands);
    else std::snprintf(buf, sizeof buf, "%04d X %04d", width, height);
    return buf;
}

// An index out of range sets m_error and returns false, leaving the current item and sizes
// unchanged. The band count is at least 1, so the selected range 0..m_lastBand is never empty.
bool CScientificFile::PrepareItem(int item) {
    const auto& items = ListItems();
    if (item < 0 || item >= static_cast<int>(items.size())) {
        m_error = Result::fail(Msg::BadArgument, "There is no such item in the file.");
        return false;
    }
    const BrowserItem& it = items[static_cast<std::size_t>(item)];
    m_item = item;
    m_width = it.width;
    m_height = it.height;
    m_bandCount = std::max(1, it.bands);
    m_firstBand = 0;
    m_lastBand = m_bandCount - 1;
    return Prepare(m_path);
}

// When no valid item is current, the title is the suffix alone.
void CScientificFile::SetTitle(CImageDoc& doc, const std::string& suffix) {
    const auto& items = ListItems();
    std::string name = suffix;
    if (m_item >= 0 && m_item < static_cast<int>(items.size())) {
        name = items[static_cast<std::size_t>(m_item)].name;
        if (!suffix.empty()) name += " " + suffix;
    }
    CImageFile::SetTitle(doc, name);
}

// Band 0 and single-band items get no suffix; band 3 gets "#03".
void CScientificFile::MakeBandTitle(CImageDoc& doc, int band) {
    char buf[16] = "";
    if (band != 0 && m_bandCount > 1) std::snprintf(buf, sizeof buf, "#%02d", band);
    SetTitle(doc, buf);
}

// Clears everything PrepareItem and reading set for one item, so the next item starts from the
// defaults.
void CScientificFile::ResetAfterItem() {
    m_stats = ValueStats{};
    m_area = {};
    m_stepX = m_stepY = 1;
    m_firstBand = m_lastBand = 0;
    m_moreBands = false;
    m_nullValue = kNoNull;
}

// Writes the item count and then each item's fields; unpackItems must read them back in exactly
// this order.
void packItems(const std::vector<BrowserItem>& items, MessageWriter& out) {
    out.i64(static_cast<std::int64_t>(items.size()));
    for (const BrowserItem& it : items) {
        out.i64(it.level).text(it.name).i64(it.open).i64(it.enabled).i64(it.width).i64(it.height).i64(it.bands);
        out.i64(it.bandOrder).i64(it.fieldIndex).i64(it.mirrored).i64(it.numberType).i64(it.attributes);
        out.i64(static_cast<int>(it.kind)).i64(it.reference).f64(it.nullValue).text(it.refusal);
    }
}

// Writes the type, the 4 x 3 coefficients and then the pixel width and height, in the order
// unpackCoords reads them.
void packCoords(const CoordModel& coords, MessageWriter& out) {
    out.i64(static_cast<int>(coords.type()));
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k) out.f64(coords.coeffs(p)[static_cast<std::size_t>(k)]);
    out.f64(coords.pixelWidth()).f64(coords.pixelHeight());
}

// The type and pixel size are applied only after all coefficients are read. A failed read or an
// invalid model gives a default CoordModel.
CoordModel unpackCoords(MessageReader& in) {
    CoordModel c;
    const auto type = static_cast<CoordType>(in.i32());
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k) c.coeffs(p)[static_cast<std::size_t>(k)] = in.f64();
    const double w = in.f64(), h = in.f64();
    c.setType(type);
    c.setPixelSize(w, h);
    return in.ok() && c.valid() ? c : CoordModel{};
}

// Items are collected in a local vector, so the caller's items stay unchanged on any failure. A
// negative count is refused, and the loop stops as soon as the reader fails.
bool unpackItems(MessageReader& in, std::vector<BrowserItem>& items) {
    const std::int64_t n = in.i64();
    if (!in.ok() || n < 0) return false;
    std::vector<BrowserItem> out;
    for (std::int64_t i = 0; i < n && in.ok(); ++i) {
        BrowserItem it;
        it.level = in.i32();
        it.name = in.text();
        it.open = in.i64() != 0;
        it.enabled = in.i64() != 0;
        it.width = in.i32();
        it.height = in.i32();
        it.bands = in.i32();
        it.bandOrder = in.i32();
        it.fieldIndex = in.i32();
        it.mirrored = in.i64() != 0;
        it.numberType = in.i32();
        it.attributes = in.i32();
        it.kind = static_cast<ItemKind>(in.i32());
        it.reference = in.i64();
        it.nullValue = in.f64();
        it.refusal = in.text();
        out.push_back(std::move(it));
    }
    if (!in.ok()) return false;
    items = std::move(out);
    return true;
}

namespace {

// The child's messages start with one of these.
constexpr char kProgressTag = 'P', kReplyTag = 'R';
/// A library that has said nothing for this long is taken to hang on a damaged file.
constexpr int kLibraryTimeoutMs = 60000;

} // namespace

// A progress message is the 'P' tag followed by done and total; the result is whether the pipe
// accepted it.
bool LibraryChild::report(long long done, long long total) {
    return m_pipe.send(std::string(1, kProgressTag) + MessageWriter().i64(done).i64(total).bytes());
}

// The reply is the 'R' tag followed by the message bytes; runLibraryChild keeps only the part
// after the tag.
bool LibraryChild::reply(const MessageWriter& message) {
    return m_pipe.send(std::string(1, kReplyTag) + message.bytes());
}

Result runLibraryChild(const std::string& library, Progress* progress, const std::function<bool(LibraryChild&)>& work,
                       std::string& reply) {
    bool replied = false, cancelled = false;
    IsolatedOptions options;
    options.timeoutMs = kLibraryTimeoutMs;
    // Returning false for an empty message, an unknown tag or a cancelled progress report makes
    // the handler refuse the message.
    options.onMessage = [&](std::string_view m) {
        if (m.empty()) return false;
        if (m[0] == kReplyTag) {
            reply.assign(m.substr(1));
            replied = true;
            return true;
        }
        if (m[0] != kProgressTag) return false;
        MessageReader r(m.substr(1));
        const long long done = r.i64(), total = r.i64();
        // A progress object that declines the report marks the run cancelled.
        if (progress && !progress->report(done, total)) {
            cancelled = true;
            return false;
        }
        return true;
    };
    const IsolatedRun run = runIsolated(
        [&](ChildPipe& pipe) {
            LibraryChild child(pipe);
            return work(child);
        },
        options);
    // Cancellation is checked first, so a run cut short by the user is reported as Cancelled, not
    // as a damaged file.
    if (cancelled) return Result::fail(Msg::Cancelled);
    if (run.end == IsolatedEnd::NotStarted)
        return Result::fail(Msg::OutOfMemory, "No process could be started to read the file.");
    if (run.end == IsolatedEnd::TimedOut)
        return Result::fail(Msg::BadFormat, "The " + library + " did not finish reading this file (it is damaged).");
    // A child that ends without sending a reply also counts as unable to read the file.
    if (!run.ok() || !replied)
        return Result::fail(Msg::BadFormat, "The " + library + " could not read this file (it is damaged).");
    return Result::success();
}

// With 24 bits, rows go to a 24-bit display and no statistics are kept. With 8-bit unsigned data,
// rows are copied straight into the 8-bit display. Any other format gets a raw bitmap of its own
// size, and the rows are copied there instead. For example, outW 100 at 16 bits gives 200-byte
// rows, so rows must hold at least 200 * outH bytes.
Result takeSharedRows(std::span<const std::byte> rows, int outW, int outH, int bits, DataKind kind,
                      PackedBitmap& display, PackedBitmap& raw, ValueStats& stats) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Result::fail(Msg::BadFormat, "Unexpected pixel size.");
    const std::size_t rowBytes = static_cast<std::size_t>(outW) * static_cast<std::size_t>(bits / 8);
    if (outW <= 0 || outH <= 0 || rowBytes * static_cast<std::size_t>(outH) > rows.size())
        return Result::fail(Msg::BadFormat, "The rows read do not fit the image.");
    PackedBitmap disp = PackedBitmap::allocate(outW, outH, bits == 24 ? 24 : 8);
    if (disp.empty()) return Result::fail(Msg::OutOfMemory);
    PackedBitmap values;
    if (bits != 24 && !(bits == 8 && kind == DataKind::Unsigned)) {
        values = PackedBitmap::allocate(outW, outH, bits);
        if (values.empty()) return Result::fail(Msg::OutOfMemory);
    }
    PackedBitmap& target = values.empty() ? disp : values;
    ValueStats s;
    for (int y = 0; y < outH; ++y) {
        const std::byte* src = rows.data() + static_cast<std::size_t>(y) * rowBytes;
        std::memcpy(target.row(y).data(), src, rowBytes);
        if (bits == 24) continue;
        addRowStats(src, bits, kind, outW, s);
    }
    // finishRead runs only when statistics were gathered.
    if (bits != 24) s.finishRead();
    display = std::move(disp);
    raw = std::move(values);
    stats = s;
    return Result::success();
}

Result OpenBrowserItem(CScientificFile& file, int item, bool propertiesOnly, OpenQuestions& questions,
                       std::vector<std::unique_ptr<CImageDoc>>& docs, std::string& properties) {
    file.setQuestions(&questions);
    const auto& items = file.ListItems();
    if (item < 0 || item >= static_cast<int>(items.size()))
        return Result::fail(Msg::BadArgument, "There is no such item in the file.");
    const BrowserItem& it = items[static_cast<std::size_t>(item)];
    // A refusal blocks only opening an item with pixels as an image; its properties can still be
    // read.
    if (!propertiesOnly && it.width > 0 && !it.refusal.empty())
        return Result::fail(Msg::NotSupportedYet,
                            "The item " + it.name + " cannot be opened as an image: " + it.refusal + ".");
    // Properties are read with an empty bitmap, and the description is handed out only when the
    // read succeeds. The item state is reset on both outcomes.
    if (propertiesOnly || !it.hasRaster()) {
        PackedBitmap none;
        file.m_description.clear();
        Result r = file.ReadItem(item, true, none);
        if (r) properties = file.m_description;
        file.ResetAfterItem();
        return r;
    }
    // The file's error is saved so that a refusal by PrepareItem can be undone after it is
    // reported.
    const Result before = file.m_error;
    if (!file.PrepareItem(item)) {
        // A failed preparation that recorded no error is treated as a cancellation.
        Result why = file.m_error.ok() ? Result::fail(Msg::Cancelled) : file.m_error;
        file.m_error = before; // the refusal belongs to this item, not to the file
        file.ResetAfterItem();
        return why;
    }
    std::vector<std::unique_ptr<CImageDoc>> read;
    Result r = ReadImageBands(file, read);
    file.ResetAfterItem();
    // Warnings are taken even when reading fails, so none carry over, but they are passed on only
    // on success. docs is replaced only on success.
    std::vector<std::string> warnings = file.takeWarnings();
    if (!r) return r;
    for (const std::string& w : warnings) questions.warning(file.m_path, w);
    docs = std::move(read);
    return Result::success();
}

} // namespace tarnu
