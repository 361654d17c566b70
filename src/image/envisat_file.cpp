// ENVISAT N1 products through the ENVISAT product reader library: the main and specific product
// headers and the annotation datasets as records, flag codings, tie-point grids and measurement
// bands; a band is read record by record, one record per image line.
//
// The product reader crashes on some damaged products even after the header checks here, so it
// is only ever called in child processes (base/isolated.h): one lists the product, and one per
// properties text or band opens it again and reads, the rows coming back through shared memory.
// The parent never touches the library, whose state (kept in globals) then needs no lock.
//
// The library's header is included here and nowhere else: its integer typedefs (uint, uchar, ...)
// clash with those of the HDF4 headers. Without the library the maker returns null and the
// format is reported as not supported.
#include "image/format_registry.h"
#include "image/image_file.h"
#include "image/scientific_file.h"

#ifdef TARNU_HAVE_EPR

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <epr_api.h>

namespace tarnu {

namespace {

/// Starts the library in a child process: errors only, and no handlers, so that it reports
/// through return values and its last-error text and prints nothing.
void eprStart() { epr_init_api(e_log_error, nullptr, nullptr); }

struct ProductCloser {
    void operator()(EPR_SProductId* p) const { epr_close_product(p); }
};
struct RecordFreer {
    void operator()(EPR_SRecord* r) const { epr_free_record(r); }
};
using ProductPtr = std::unique_ptr<EPR_SProductId, ProductCloser>;
using RecordPtr = std::unique_ptr<EPR_SRecord, RecordFreer>;

/// The library's last error text, or a fallback.
std::string eprError(const char* fallback) {
    const char* m = epr_get_last_err_message();
    return m && *m ? std::string(m) : std::string(fallback);
}

// Record items listed one by one under their dataset; more records are still shown together
// in the dataset's own properties.
constexpr unsigned kMaxRecordItems = 4096;

/// How the values of a band sit in its record field, and what they become.
enum class Sample {
    None, // not an image (text, times, unknown types)
    U8,
    S8,
    U16,
    S16,
    U32,
    S32,
    F32,
    F64,   // listed and described, never read as an image
    U24BE, // three bytes, most significant first, widened to 32 bits
    U16LE, // two bytes, least significant first
};

struct BandLayout {
    Sample sample = Sample::None;
    int fieldIndex = -1; // 0-based field of the record
    int offset = 0;      // first value, in units of `step` elements
    int step = 1;        // elements from one value to the next
    int fieldElems = 0;  // elements in the field
    int values = 0;      // values one field holds with this offset and step
};

int sampleBits(Sample s) {
    switch (s) {
    case Sample::U8:
    case Sample::S8: return 8;
    case Sample::U16:
    case Sample::S16:
    case Sample::U16LE: return 16;
    case Sample::U32:
    case Sample::S32:
    case Sample::F32:
    case Sample::U24BE: return 32;
    case Sample::F64: return 64;
    case Sample::None: return 0;
    }
    return 0;
}

DataKind sampleKind(Sample s) {
    switch (s) {
    case Sample::S8:
    case Sample::S16:
    case Sample::S32: return DataKind::Signed;
    case Sample::F32:
    case Sample::F64: return DataKind::Float;
    default: return DataKind::Unsigned;
    }
}

/// The HDF number-type code shown in the browser. ENVISAT stores big-endian values.
int sampleNumberType(Sample s) {
    switch (s) {
    case Sample::U8: return nt::kUInt8;
    case Sample::S8: return nt::kInt8;
    case Sample::U16:
    case Sample::U16LE: return nt::kUInt16;
    case Sample::S16: return nt::kInt16;
    case Sample::U32:
    case Sample::U24BE: return nt::kUInt32;
    case Sample::S32: return nt::kInt32;
    case Sample::F32: return nt::kFloat32;
    case Sample::F64: return nt::kFloat64;
    case Sample::None: return 0;
    }
    return 0;
}

Sample sampleOfFieldType(EPR_EDataTypeId t) {
    switch (t) {
    case e_tid_uchar: return Sample::U8;
    case e_tid_char: return Sample::S8;
    case e_tid_ushort: return Sample::U16;
    case e_tid_short: return Sample::S16;
    case e_tid_uint: return Sample::U32;
    case e_tid_int: return Sample::S32;
    case e_tid_float: return Sample::F32;
    case e_tid_double: return Sample::F64;
    default: return Sample::None;
    }
}

/// Element i of a numeric field as a double (0 for other types).
double fieldNumber(const EPR_SField* f, unsigned i) {
    switch (epr_get_field_type(f)) {
    case e_tid_uchar: return epr_get_field_elems_uchar(f)[i];
    case e_tid_char: return static_cast<signed char>(epr_get_field_elems_char(f)[i]);
    case e_tid_ushort: return epr_get_field_elems_ushort(f)[i];
    case e_tid_short: return epr_get_field_elems_short(f)[i];
    case e_tid_uint: return epr_get_field_elems_uint(f)[i];
    case e_tid_int: return epr_get_field_elems_int(f)[i];
    case e_tid_float: return epr_get_field_elems_float(f)[i];
    case e_tid_double: return epr_get_field_elems_double(f)[i];
    default: return 0;
    }
}

/// An MJD2000 time (days since 2000-01-01, seconds, microseconds) as "%Y-%m-%d %H:%M:%S".
std::string timeText(const EPR_STime* t) {
    if (!t) return {};
    const long long secs = 946684800LL + static_cast<long long>(t->days) * 86400LL + t->seconds;
    const std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    char buf[64] = "";
    if (gmtime_r(&tt, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

/// One line per field: its name, " = " and its values (numbers with "%.10g" separated by ", ",
/// texts as they stand without trailing blanks, times as dates); spare bytes are left out. In
/// the text headers (MPH, SPH) a one-byte field is a character, such as PROC_STAGE=N.
std::string recordText(const EPR_SRecord* rec, bool textHeader) {
    std::string text;
    const unsigned n = epr_get_num_fields(rec);
    for (unsigned i = 0; i < n; ++i) {
        const EPR_SField* f = epr_get_field_at(rec, i);
        if (!f) continue;
        const EPR_EDataTypeId type = epr_get_field_type(f);
        if (type == e_tid_spare) continue;
        const char* name = epr_get_field_name(f);
        text += name ? name : "?";
        text += " = ";
        if (type == e_tid_string) {
            const char* s = epr_get_field_elem_as_str(f);
            text += trimRight(s ? s : "");
        } else if (type == e_tid_time) {
            text += timeText(epr_get_field_elem_as_mjd(f));
        } else if (textHeader && type == e_tid_uchar && epr_get_field_num_elems(f) == 1) {
            const uchar c = epr_get_field_elems_uchar(f)[0];
            if (c >= 0x20 && c < 0x7f) text += static_cast<char>(c);
        } else if (sampleOfFieldType(type) != Sample::None) {
            const unsigned elems = epr_get_field_num_elems(f);
            char buf[40];
            for (unsigned e = 0; e < elems; ++e) {
                std::snprintf(buf, sizeof buf, e + 1 < elems ? "%.10g, " : "%.10g", fieldNumber(f, e));
                text += buf;
            }
        }
        text += '\n';
    }
    return text;
}

// The product reader trusts the layout of the headers: a missing keyword or a DSD line of the
// wrong length makes it follow null pointers or allocate what a size field says. Products are
// therefore checked here first, against the fixed layout the reader expects, and refused with a
// reason when they do not match.
constexpr std::size_t kMphSize = 1247;
constexpr std::size_t kDsdSize = 280;
// Line lengths of a DSD (with their line feeds) and the keyword each starts with.
constexpr std::array<std::pair<std::size_t, const char*>, 8> kDsdLines = {{{39, "DS_NAME=\""},
                                                                           {10, "DS_TYPE="},
                                                                           {74, "FILENAME=\""},
                                                                           {39, "DS_OFFSET=+"},
                                                                           {37, "DS_SIZE=+"},
                                                                           {20, "NUM_DSR=+"},
                                                                           {28, "DSR_SIZE=+"},
                                                                           {33, ""}}};

/// The value after "KEY=" on the header line that starts with it, or nullopt.
std::optional<std::string_view> headerValue(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            return line.substr(key.size() + 1);
        pos = end + 1;
    }
    return std::nullopt;
}

/// A header number: a sign and digits, optionally followed by a unit in angle brackets.
std::optional<std::uint64_t> headerNumber(std::optional<std::string_view> v) {
    if (!v || v->size() < 2 || ((*v)[0] != '+' && (*v)[0] != '-')) return std::nullopt;
    std::uint64_t n = 0;
    std::size_t i = 1;
    for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i) {
        if (n > (std::uint64_t{1} << 40)) return std::nullopt;
        n = n * 10 + static_cast<unsigned>((*v)[i] - '0');
    }
    if (i == 1 || (i < v->size() && (*v)[i] != '<') || (*v)[0] == '-') return std::nullopt;
    return n;
}

bool digitsAt(std::string_view s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

/// Text header lines as the reader parses them: blank lines of spaces, or KEY=VALUE with a key
/// of letters, digits and underscores and a quoted value closed by its quote. (An empty line
/// or a stray control byte crashes the reader.)
bool validHeaderText(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) return false; // every line ends with a line feed
        const std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty()) return false;
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            return false;
        if (line[0] == ' ') {
            if (line.find_first_not_of(' ') != std::string_view::npos) return false;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == 0 || eq == std::string_view::npos || eq + 1 == line.size()) return false;
        for (std::size_t i = 0; i < eq; ++i)
            if (!std::isalnum(static_cast<unsigned char>(line[i])) && line[i] != '_') return false;
        if (line[eq + 1] == '"' && (line.size() < eq + 3 || line.back() != '"')) return false;
    }
    return true;
}

/// A DSD block: all blanks (a spare descriptor) or the eight lines of the fixed layout.
bool validDsd(std::string_view d) {
    if (std::all_of(d.begin(), d.end(), [](char c) { return c == ' ' || c == '\n'; })) return true;
    std::size_t pos = 0;
    for (const auto& [length, key] : kDsdLines) {
        const std::string_view line = d.substr(pos, length);
        if (line.size() != length || line.back() != '\n' || line.find('\n') != length - 1) return false;
        if (line.substr(0, std::strlen(key)) != key) return false;
        pos += length;
    }
    auto line = [&](int k) {
        std::size_t at = 0;
        for (int i = 0; i < k; ++i) at += kDsdLines[static_cast<std::size_t>(i)].first;
        return d.substr(at, kDsdLines[static_cast<std::size_t>(k)].first - 1);
    };
    const auto bytesField = [](std::string_view l, std::size_t from, std::size_t digits) {
        return digitsAt(l, from, digits) && l.substr(from + digits) == "<bytes>";
    };
    return line(0).back() == '"' && line(1).size() == 9 && std::isalpha(static_cast<unsigned char>(line(1)[8])) &&
           line(2).back() == '"' && bytesField(line(3), 11, 20) && bytesField(line(4), 9, 20) &&
           digitsAt(line(5), 9, 10) && line(5).size() == 19 && bytesField(line(6), 10, 10) &&
           std::all_of(line(7).begin(), line(7).end(), [](char c) { return c == ' '; });
}

/// Checks the main and specific product headers and the DSDs of a product file.
Result checkProductHeaders(const std::string& path, std::uint64_t fileSize) {
    auto bad = [](const std::string& why) {
        return Result::fail(Msg::BadFormat, "The ENVISAT product header is damaged: " + why);
    };
    if (fileSize < kMphSize) return bad("the file ends inside the main product header.");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f)
        return Result::fail(Msg::FailedToOpen,
                            "The file cannot be read: " + path + " (" + systemErrorText(errno) + ")");
    std::string mph(kMphSize, '\0');
    if (std::fread(mph.data(), 1, kMphSize, f.get()) != kMphSize) return bad("the main product header cannot be read.");
    if (!validHeaderText(mph)) return bad("the main product header has a line that is not KEY=VALUE.");
    const auto product = headerValue(mph, "PRODUCT");
    if (mph.compare(0, 9, "PRODUCT=\"") != 0 || !product || product->size() < 12 || product->back() != '"')
        return bad("PRODUCT is not a quoted product name.");
    const std::string_view id = product->substr(1);
    if (id.substr(0, 3) != "MER" && id.substr(0, 3) != "ASA" && id.substr(0, 3) != "SAR" && id.substr(0, 3) != "ATS")
        return bad("the product is not a MERIS, ASAR, SAR or AATSR product.");
    const auto sphSize = headerNumber(headerValue(mph, "SPH_SIZE"));
    const auto numDsd = headerNumber(headerValue(mph, "NUM_DSD"));
    const auto dsdSize = headerNumber(headerValue(mph, "DSD_SIZE"));
    if (!sphSize || !numDsd || !dsdSize) return bad("SPH_SIZE, NUM_DSD or DSD_SIZE is missing.");
    if (*dsdSize != kDsdSize || *numDsd == 0 || *numDsd > 100000 || *sphSize <= *numDsd * kDsdSize ||
        *sphSize > (std::uint64_t{1} << 26))
        return bad("SPH_SIZE, NUM_DSD and DSD_SIZE do not fit together.");
    if (kMphSize + *sphSize > fileSize) return bad("the file ends inside the specific product header.");
    std::string sph(static_cast<std::size_t>(*sphSize), '\0');
    if (std::fread(sph.data(), 1, sph.size(), f.get()) != sph.size())
        return bad("the specific product header cannot be read.");
    const std::size_t text = sph.size() - static_cast<std::size_t>(*numDsd) * kDsdSize;
    const std::string_view sphText(sph.data(), text);
    if (!validHeaderText(sphText)) return bad("the specific product header has a line that is not KEY=VALUE.");
    // The reader sizes scan lines and tie-point grids from these.
    if (id.substr(0, 3) != "ATS") {
        const auto lineLength = headerNumber(headerValue(sphText, "LINE_LENGTH"));
        if (!lineLength || *lineLength == 0 || *lineLength > 1000000)
            return bad("LINE_LENGTH is missing or out of range.");
    }
    if (id.substr(0, 3) == "MER") {
        for (const char* key : {"LINES_PER_TIE_PT", "SAMPLES_PER_TIE_PT"}) {
            const auto n = headerNumber(headerValue(sphText, key));
            if (!n || *n == 0 || *n > 1000000) return bad(std::string(key) + " is missing or out of range.");
        }
    }
    for (std::size_t i = 0; i < *numDsd; ++i)
        if (!validDsd(std::string_view(sph).substr(text + i * kDsdSize, kDsdSize)))
            return bad("data set descriptor " + std::to_string(i + 1) + " does not have the fixed layout.");
    return Result::success();
}

/// What one listed item stands for.
struct Entry {
    enum class What { Heading, Mph, Sph, Dataset, Record, FlagCoding, Band } what = What::Heading;
    EPR_SDatasetId* dataset = nullptr;
    EPR_SBandId* band = nullptr;
    unsigned record = 0;  // the record of a Record item
    unsigned records = 0; // the records of a Dataset item that can be read from the file
    BandLayout layout;

    static Entry of(What what, EPR_SDatasetId* dataset = nullptr) {
        Entry e;
        e.what = what;
        e.dataset = dataset;
        return e;
    }
};

class EnvisatFile final : public CScientificFile {
public:
    EnvisatFile() : CScientificFile(FileFormat::Envisat) {} // saved as native, under a new name

    bool CanAverage() const override { return true; }

    const std::vector<BrowserItem>& ListItems() override {
        if (m_listed) return m_items;
        m_listed = true;
        listInChild();
        return m_items;
    }

    Result ReadItem(int item, bool propertiesOnly, PackedBitmap& display) override {
        const auto& items = ListItems();
        if (item < 0 || item >= static_cast<int>(items.size()))
            return Result::fail(Msg::BadArgument, "There is no such item in the file.");
        const BrowserItem& it = items[static_cast<std::size_t>(item)];
        m_item = item;
        m_moreBands = false;
        const bool image = !propertiesOnly && it.hasRaster();
        // The area and steps of the read; the rows come back through shared memory.
        const int W = it.width, H = it.height;
        Rect area;
        int outW = 0, outH = 0;
        SharedMemory rows;
        if (image) {
            area = m_area.empty() ? Rect{0, 0, W, H} : m_area.intersected({0, 0, W, H});
            if (area.empty()) return Result::fail(Msg::BadArgument, "The area to read lies outside the image.");
            outW = sampledCount(area.width(), m_stepX);
            outH = sampledCount(area.height(), m_stepY);
            const std::uint64_t most = static_cast<std::uint64_t>(outW) * static_cast<std::uint64_t>(outH) * 4;
            if (most > kMaxBlockBytes) return Result::fail(Msg::OutOfMemory);
            rows = SharedMemory::allocate(static_cast<std::size_t>(most));
            if (rows.empty()) return Result::fail(Msg::OutOfMemory);
        }
        std::string reply;
        Result r = runLibraryChild(
            kLibrary, image ? progress() : nullptr,
            [&](LibraryChild& child) {
                MessageWriter out;
                m_questions = &child; // progress goes to the parent
                if (Result opened = openAndList(); !opened) return child.reply(out.result(opened));
                if (m_entries.size() != m_items.size() || m_items[static_cast<std::size_t>(item)].name != it.name)
                    return child.reply(
                        out.result(Result::fail(Msg::BadFormat, "The product changed since it was listed.")));
                const Entry& e = m_entries[static_cast<std::size_t>(item)];
                std::string text;
                Result done = propertiesOf(e, text);
                int bits = 8;
                DataKind kind = DataKind::Unsigned;
                if (done && image) {
                    if (e.layout.sample == Sample::F64)
                        done = Result::fail(
                            Msg::BadFormat,
                            it.name +
                                " holds 64-bit values, which are not read as images; open its properties instead.");
                    else done = readBand(e, it, area, outW, outH, rows.bytes(), bits, kind);
                }
                return child.reply(out.result(done).text(text).i64(bits).i64(static_cast<int>(kind)));
            },
            reply);
        MessageReader in(reply);
        if (r) r = in.result();
        std::string text = in.text();
        const int bits = in.i32();
        const auto kind = static_cast<DataKind>(in.i32());
        if (!r) return r;
        if (!in.ok()) return Result::fail(Msg::BadFormat, "The product reader's answer was cut short.");
        if (!image) {
            m_description = std::move(text);
            display = PackedBitmap{};
            return Result::success();
        }
        PackedBitmap disp, raw;
        ValueStats stats;
        if (Result t = takeSharedRows(rows.bytes(), outW, outH, bits, kind, disp, raw, stats); !t) return t;
        m_area = area;
        m_bits = bits;
        m_dataKind = kind;
        m_stats = stats;
        m_raw = std::move(raw);
        m_description = std::move(text);
        display = std::move(disp);
        return Result::success();
    }

private:
    void fail(Result why) {
        m_error = std::move(why);
        m_items.clear();
        m_entries.clear();
        m_product.reset();
    }

    void add(BrowserItem item, Entry entry) {
        m_items.push_back(std::move(item));
        m_entries.push_back(entry);
    }

    void addHeading(const char* name) {
        BrowserItem h;
        h.level = 1;
        h.name = name;
        add(std::move(h), Entry{});
    }

    /// Records of a dataset that lie wholly inside the file.
    unsigned recordsInFile(const EPR_SDatasetId* ds) const {
        const EPR_SDSD* dsd = ds ? ds->dsd : nullptr;
        if (!dsd || dsd->dsr_size == 0 || dsd->ds_offset >= m_fileSize) return 0;
        const std::uint64_t fit = (m_fileSize - dsd->ds_offset) / dsd->dsr_size;
        return static_cast<unsigned>(std::min<std::uint64_t>(fit, dsd->num_dsr));
    }

    /// Where a band's values sit in its dataset's records.
    BandLayout layoutOf(EPR_SBandId* band) {
        BandLayout L;
        EPR_SDatasetId* ds = band->dataset_ref.dataset_id;
        if (!ds) return L;
        RecordPtr shape(epr_create_record(ds));
        if (!shape) return L;
        const int fi = band->dataset_ref.field_index - 1;
        if (fi < 0 || fi >= static_cast<int>(epr_get_num_fields(shape.get()))) return L;
        const EPR_SField* field = epr_get_field_at(shape.get(), static_cast<unsigned>(fi));
        if (!field) return L;
        L.fieldIndex = fi;
        L.fieldElems = static_cast<int>(std::min<unsigned>(epr_get_field_num_elems(field), 1u << 30));
        const EPR_EDataTypeId type = epr_get_field_type(field);
        const bool bytes = type == e_tid_uchar || type == e_tid_char;
        switch (band->sample_model) {
        case e_smod_1OF1: L.sample = sampleOfFieldType(type); break;
        case e_smod_1OF2:
            L.sample = sampleOfFieldType(type);
            L.step = 2;
            break;
        case e_smod_2OF2:
            L.sample = sampleOfFieldType(type);
            L.offset = 1;
            L.step = 2;
            break;
        case e_smod_3TOI:
            if (bytes) L.sample = Sample::U24BE, L.step = 3;
            break;
        case e_smod_2TOF:
            if (bytes) L.sample = Sample::U16LE, L.step = 2;
            break;
        }
        if (L.sample == Sample::None) return L;
        L.values = L.fieldElems > L.offset ? (L.fieldElems - L.offset + L.step - 1) / L.step : 0;
        if (L.sample == Sample::U24BE || L.sample == Sample::U16LE) L.values = L.fieldElems / L.step;
        return L;
    }

    static constexpr const char* kLibrary = "ENVISAT product reader";

    /// Checks the headers here and lists the product in a child process.
    void listInChild() {
        std::error_code ec;
        const auto size = std::filesystem::file_size(m_path, ec);
        if (ec)
            return fail(
                Result::fail(Msg::FailedToOpen, "The file cannot be read: " + m_path + " (" + ec.message() + ")"));
        m_fileSize = size;
        if (Result r = checkProductHeaders(m_path, size); !r) return fail(r);
        std::string reply;
        Result r = runLibraryChild(
            kLibrary, nullptr,
            [&](LibraryChild& child) {
                MessageWriter out;
                if (Result opened = openAndList(); !opened) return child.reply(out.result(opened));
                out.result(Result::success());
                packItems(m_items, out);
                return child.reply(out);
            },
            reply);
        MessageReader in(reply);
        if (r) r = in.result();
        if (r && !unpackItems(in, m_items))
            r = Result::fail(Msg::BadFormat, "The product's items could not be listed.");
        if (!r) fail(r);
    }

    /// Opens the product and lists its items and their entries; only ever called in a child
    /// process, where the entries' pointers into the library's product are valid.
    Result openAndList() {
        m_items.clear();
        m_entries.clear();
        m_error = Result::success();
        eprStart();
        listProduct();
        return m_error;
    }

    void listProduct() {
        epr_clear_err();
        m_product.reset(epr_open_product(m_path.c_str()));
        if (!m_product)
            return fail(Result::fail(Msg::BadFormat, "The file is not a valid ENVISAT product: " +
                                                         eprError("the product reader refuses it")));
        EPR_SProductId* p = m_product.get();
        const int sceneW =
            static_cast<int>(std::min<unsigned>(epr_get_scene_width(p), std::numeric_limits<int>::max()));
        const int sceneH =
            static_cast<int>(std::min<unsigned>(epr_get_scene_height(p), std::numeric_limits<int>::max()));

        auto recordItem = [](const std::string& name, int level, int attributes, long long reference) {
            BrowserItem it;
            it.level = level;
            it.name = name;
            it.kind = ItemKind::Record;
            it.numberType = nt::kTable;
            it.attributes = attributes;
            it.reference = reference;
            return it;
        };

        addHeading("Metadata");
        const EPR_SRecord* mph = epr_get_mph(p);
        const EPR_SRecord* sph = epr_get_sph(p);
        add(recordItem("MPH", 2, mph ? static_cast<int>(epr_get_num_fields(mph)) : 0, -1), Entry::of(Entry::What::Mph));
        add(recordItem("SPH", 2, sph ? static_cast<int>(epr_get_num_fields(sph)) : 0, -2), Entry::of(Entry::What::Sph));

        const unsigned numDatasets = epr_get_num_datasets(p);
        for (unsigned d = 0; d < numDatasets; ++d) {
            EPR_SDatasetId* ds = epr_get_dataset_id_at(p, d);
            if (!ds || !ds->dsd || !ds->dsd->ds_type) continue;
            const char type = ds->dsd->ds_type[0];
            if (type != 'A' && type != 'G') continue;
            const char* dsName = epr_get_dataset_name(ds);
            const std::string name = dsName ? dsName : "dataset";
            const unsigned records = recordsInFile(ds);
            RecordPtr shape(epr_create_record(ds));
            const int fields = shape ? static_cast<int>(epr_get_num_fields(shape.get())) : 0;
            Entry e = Entry::of(Entry::What::Dataset, ds);
            e.records = records;
            // One record is the dataset; several are listed one by one beneath it.
            add(recordItem(name, 2, records >= 2 ? static_cast<int>(records) : fields, d), e);
            if (records < 2) continue;
            const unsigned listed = std::min(records, kMaxRecordItems);
            for (unsigned r = 0; r < listed; ++r) {
                char suffix[24];
                std::snprintf(suffix, sizeof suffix, " #%02u", r + 1);
                Entry re = Entry::of(Entry::What::Record, ds);
                re.record = r;
                add(recordItem(name + suffix, 3, fields, d), re);
            }
        }

        // Bands: annotation ("A") datasets give tie-point grids at their own grid size,
        // measurement ("M") datasets give bands of the scene's size.
        std::vector<std::size_t> flagBands, tieBands, mdsBands;
        const unsigned numBands = epr_get_num_bands(p);
        m_bands.clear();
        for (unsigned b = 0; b < numBands && numBands != static_cast<unsigned>(-1); ++b) {
            EPR_SBandId* band = epr_get_band_id_at(p, b);
            if (!band || !band->dataset_ref.dataset_id || !band->dataset_ref.dataset_id->dsd) continue;
            const char* dsType = band->dataset_ref.dataset_id->dsd->ds_type;
            const char t = dsType ? dsType[0] : '\0';
            m_bands.push_back({band, b});
            const std::size_t k = m_bands.size() - 1;
            if (band->flag_coding && band->flag_coding->length > 0) flagBands.push_back(k);
            if (t == 'A') tieBands.push_back(k);
            else if (t == 'M') mdsBands.push_back(k);
        }

        if (!flagBands.empty()) {
            addHeading("Flag Codings");
            for (std::size_t k : flagBands) {
                const auto& [band, index] = m_bands[k];
                BrowserItem it;
                it.level = 2;
                const char* n = epr_get_band_name(band);
                it.name = n ? n : "flags";
                it.kind = ItemKind::FlagCoding;
                it.numberType = nt::kTable;
                it.attributes = static_cast<int>(band->flag_coding->length);
                it.reference = index;
                Entry e = Entry::of(Entry::What::FlagCoding);
                e.band = band;
                add(std::move(it), e);
            }
        }
        auto addBand = [&](std::size_t k, bool tiePoints) {
            const auto& [band, index] = m_bands[k];
            Entry e = Entry::of(Entry::What::Band, band->dataset_ref.dataset_id);
            e.band = band;
            e.layout = layoutOf(band);
            BrowserItem it;
            it.level = 2;
            const char* n = epr_get_band_name(band);
            it.name = n ? n : "band";
            it.kind = ItemKind::DataSet;
            it.numberType = sampleNumberType(e.layout.sample);
            it.fieldIndex = e.layout.fieldIndex;
            it.mirrored = band->lines_mirrored != 0;
            it.reference = index;
            if (e.layout.sample != Sample::None) {
                if (tiePoints) {
                    it.width = e.layout.values;
                    it.height =
                        static_cast<int>(std::min<unsigned>(recordsInFile(e.dataset), std::numeric_limits<int>::max()));
                } else {
                    it.width = sceneW;
                    it.height = sceneH;
                }
                if (it.height <= 0) it.width = it.height = 0;
            }
            std::string text;
            bandText(band, text);
            it.attributes = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            add(std::move(it), e);
        };
        if (!tieBands.empty()) {
            addHeading("Tie Point Grids");
            for (std::size_t k : tieBands) addBand(k, true);
        }
        if (!mdsBands.empty()) {
            addHeading("Bands");
            for (std::size_t k : mdsBands) addBand(k, false);
        }
    }

    /// The property lines of a band, each when the band has it.
    void bandText(const EPR_SBandId* band, std::string& text) const {
        char buf[512];
        auto line = [&](const char* fmt, auto... v) {
            std::snprintf(buf, sizeof buf, fmt, v...);
            text += buf;
        };
        if (band->description && *band->description) line("description = %s\n", band->description);
        if (band->scaling_method != e_smid_non) {
            line("scaling factor = %.16g\n", static_cast<double>(band->scaling_factor));
            line("scaling offset = %.16g\n", static_cast<double>(band->scaling_offset));
            if (band->scaling_method == e_smid_log) text += "log10 scaled = TRUE\n";
        }
        if (band->unit && *band->unit) line("unit = %s\n", band->unit);
        if (band->spectr_band_index >= 0) {
            line("spectral band index = %d\n", band->spectr_band_index);
        }
        if (band->bm_expr && *band->bm_expr) line("bit mask expression = %s\n", band->bm_expr);
        if (band->spectr_band_index >= 0 && m_product) {
            const EPR_SRecord* sph = epr_get_sph(m_product.get());
            const auto index = static_cast<unsigned>(band->spectr_band_index);
            for (const auto& [field, label] :
                 {std::pair{"BANDWIDTH", "bandwidth = %g\n"}, std::pair{"BAND_WAVELEN", "wavelength = %g\n"}}) {
                const EPR_SField* f = sph ? epr_get_field(sph, field) : nullptr;
                if (f && index < epr_get_field_num_elems(f) && sampleOfFieldType(epr_get_field_type(f)) != Sample::None)
                    line(label, fieldNumber(f, index) * 0.001);
            }
            epr_clear_err();
        }
        if (band->flag_coding && band->flag_coding->length > 0 && band->band_name)
            line("flag coding = %s\n", band->band_name);
    }

    Result propertiesOf(const Entry& e, std::string& text) {
        epr_clear_err();
        switch (e.what) {
        case Entry::What::Heading: return Result::success();
        case Entry::What::Mph:
        case Entry::What::Sph: {
            const EPR_SRecord* r =
                e.what == Entry::What::Mph ? epr_get_mph(m_product.get()) : epr_get_sph(m_product.get());
            if (r) text = recordText(r, true);
            return Result::success();
        }
        case Entry::What::Dataset:
        case Entry::What::Record: {
            RecordPtr rec(epr_create_record(e.dataset));
            if (!rec)
                return Result::fail(Msg::BadFormat,
                                    "The dataset's records cannot be read: " + eprError("no record layout"));
            if (e.what == Entry::What::Dataset && e.dataset->dsd->num_dsr == 0) {
                text = "records = 0\n";
                return Result::success();
            }
            // A cut-off product shows the records it still holds; none at all is an error.
            const unsigned first = e.what == Entry::What::Record ? e.record : 0;
            const unsigned count = e.what == Entry::What::Record ? 1 : std::max(1u, e.records);
            for (unsigned r = first; r < first + count; ++r) {
                if (!epr_read_record(e.dataset, r, rec.get()))
                    return Result::fail(Msg::BadFormat, "Record " + std::to_string(r + 1) +
                                                            " cannot be read: " + eprError("the file ends before it"));
                if (count > 1) text += "[record " + std::to_string(r + 1) + "]\n";
                text += recordText(rec.get(), false);
            }
            return Result::success();
        }
        case Entry::What::FlagCoding: {
            const EPR_SPtrArray* flags = e.band->flag_coding;
            char buf[512];
            for (unsigned i = 0; flags && i < flags->length; ++i) {
                const auto* def = static_cast<const EPR_SFlagDef*>(flags->elems[i]);
                if (!def) continue;
                std::snprintf(buf, sizeof buf, "%s = %u\n", def->name ? def->name : "?", def->bit_mask);
                text += buf;
            }
            return Result::success();
        }
        case Entry::What::Band: bandText(e.band, text); return Result::success();
        }
        return Result::success();
    }

    /// Reads a band or tie-point grid: one record per line of the area, the values taken from
    /// the band's field at its offset and step, every sx-th across. Mirrored lines are read from
    /// the line's end, so the image shows the scene the right way round. With averaging each
    /// output line is the mean of the sy lines it stands for (fewer at the area's end), rounded
    /// to the nearest integer for integer data.
    Result readBand(const Entry& e, const BrowserItem& it, const Rect& area, int outW, int outH,
                    std::span<std::byte> out, int& bits, DataKind& kind) {
        const BandLayout& L = e.layout;
        const int W = it.width, H = it.height;
        if (L.sample == Sample::None || W <= 0 || H <= 0)
            return Result::fail(Msg::BadFormat, it.name + " is not an image.");
        // The elements the widest line touches: a value of the byte-packed kinds spans `step` bytes.
        const bool packed = L.sample == Sample::U24BE || L.sample == Sample::U16LE;
        const std::uint64_t need =
            static_cast<std::uint64_t>(L.offset) + static_cast<std::uint64_t>(W - 1) * L.step + (packed ? L.step : 1);
        if (need > static_cast<std::uint64_t>(L.fieldElems))
            return Result::fail(Msg::BadFormat, it.name + ": a record holds fewer values than the scene is wide.");
        const int sx = std::max(1, m_stepX), sy = std::max(1, m_stepY);
        bits = sampleBits(L.sample);
        kind = sampleKind(L.sample);
        const std::size_t rowBytes = static_cast<std::size_t>(outW) * static_cast<std::size_t>(bits / 8);
        if (rowBytes * static_cast<std::size_t>(outH) > out.size()) return Result::fail(Msg::OutOfMemory);

        // Element index (in the field) of each output column.
        std::vector<std::size_t> index(static_cast<std::size_t>(outW));
        for (int c = 0; c < outW; ++c) {
            const int x = area.left + c * sx;
            const int v = it.mirrored ? W - 1 - x : x;
            index[static_cast<std::size_t>(c)] =
                static_cast<std::size_t>(L.offset) + static_cast<std::size_t>(v) * L.step;
        }

        RecordPtr rec(epr_create_record(e.dataset));
        if (!rec)
            return Result::fail(Msg::BadFormat,
                                it.name + ": the dataset's records cannot be read: " + eprError("no record layout"));
        const bool average = m_average && sy >= 2;
        std::vector<double> values(static_cast<std::size_t>(outW));
        std::vector<double> sums(static_cast<std::size_t>(outW));
        Progress* prog = progress();
        for (int r = 0; r < outH; ++r) {
            const int y0 = area.top + r * sy;
            const int lines = average ? std::min(sy, area.bottom - y0) : 1;
            std::fill(sums.begin(), sums.end(), 0.0);
            for (int k = 0; k < lines; ++k) {
                const int y = y0 + k;
                epr_clear_err();
                if (!epr_read_record(e.dataset, static_cast<unsigned>(y), rec.get()))
                    return Result::fail(Msg::BadFormat, it.name + ": line " + std::to_string(y) + " cannot be read (" +
                                                            eprError("the file ends before it") + ").");
                const EPR_SField* f = epr_get_field_at(rec.get(), static_cast<unsigned>(L.fieldIndex));
                if (!f || static_cast<int>(epr_get_field_num_elems(f)) < L.fieldElems)
                    return Result::fail(Msg::BadFormat, it.name + ": the record lacks the band's field.");
                if (!decodeLine(f, L.sample, index, values))
                    return Result::fail(Msg::BadFormat, it.name + ": the band's field has an unexpected type.");
                for (int c = 0; c < outW; ++c) sums[static_cast<std::size_t>(c)] += values[static_cast<std::size_t>(c)];
            }
            if (lines > 1)
                for (double& s : sums) s /= lines;
            storeRow(out.data() + static_cast<std::size_t>(r) * rowBytes, bits, kind, sums, lines > 1);
            if (prog && !prog->report(r + 1, outH)) return Result::fail(Msg::Cancelled);
        }
        return Result::success();
    }

    template <typename T>
    static void gather(const T* elems, const std::vector<std::size_t>& index, std::vector<double>& out) {
        for (std::size_t c = 0; c < index.size(); ++c) out[c] = static_cast<double>(elems[index[c]]);
    }

    /// The values of one line at the given element indices, as doubles (exact for every type).
    static bool decodeLine(const EPR_SField* f, Sample s, const std::vector<std::size_t>& index,
                           std::vector<double>& out) {
        switch (s) {
        case Sample::U8: {
            const uchar* p = epr_get_field_elems_uchar(f);
            if (!p) return false;
            gather(p, index, out);
            return true;
        }
        case Sample::S8: {
            const char* p = epr_get_field_elems_char(f);
            if (!p) return false;
            gather(reinterpret_cast<const signed char*>(p), index, out);
            return true;
        }
        case Sample::U16: {
            const ushort* p = epr_get_field_elems_ushort(f);
            if (!p) return false;
            gather(p, index, out);
            return true;
        }
        case Sample::S16: {
            const short* p = epr_get_field_elems_short(f);
            if (!p) return false;
            gather(p, index, out);
            return true;
        }
        case Sample::U32: {
            const uint* p = epr_get_field_elems_uint(f);
            if (!p) return false;
            gather(p, index, out);
            return true;
        }
        case Sample::S32: {
            const int* p = epr_get_field_elems_int(f);
            if (!p) return false;
            gather(p, index, out);
            return true;
        }
        case Sample::F32: {
            const float* p = epr_get_field_elems_float(f);
            if (!p) return false;
            gather(p, index, out);
            return true;
        }
        case Sample::U24BE:
        case Sample::U16LE: {
            // Byte fields, of either signedness: the library keeps the bytes as stored.
            const auto type = epr_get_field_type(f);
            if (type != e_tid_uchar && type != e_tid_char) return false;
            const auto* p = static_cast<const unsigned char*>(f->elems);
            if (!p) return false;
            for (std::size_t c = 0; c < index.size(); ++c) {
                const unsigned char* b = p + index[c];
                out[c] = s == Sample::U24BE ? static_cast<double>((unsigned{b[0]} << 16) | (unsigned{b[1]} << 8) | b[2])
                                            : static_cast<double>(unsigned{b[0]} | (unsigned{b[1]} << 8));
            }
            return true;
        }
        case Sample::F64:
        case Sample::None: return false;
        }
        return false;
    }

    template <typename T> static void storeAs(std::byte* row, const std::vector<double>& v, bool round) {
        for (std::size_t c = 0; c < v.size(); ++c) {
            T t;
            if constexpr (std::is_floating_point_v<T>) t = static_cast<T>(v[c]);
            else if (round) t = static_cast<T>(std::llround(v[c]));
            else t = static_cast<T>(v[c]);
            std::memcpy(row + c * sizeof(T), &t, sizeof(T));
        }
    }

    static void storeRow(std::byte* row, int bits, DataKind kind, const std::vector<double>& v, bool round) {
        if (bits == 8)
            kind == DataKind::Signed ? storeAs<std::int8_t>(row, v, round) : storeAs<std::uint8_t>(row, v, round);
        else if (bits == 16)
            kind == DataKind::Signed ? storeAs<std::int16_t>(row, v, round) : storeAs<std::uint16_t>(row, v, round);
        else if (kind == DataKind::Float) storeAs<float>(row, v, round);
        else if (kind == DataKind::Signed) storeAs<std::int32_t>(row, v, round);
        else storeAs<std::uint32_t>(row, v, round);
    }

    ProductPtr m_product;
    std::uint64_t m_fileSize = 0;
    bool m_listed = false;
    std::vector<BrowserItem> m_items;
    std::vector<Entry> m_entries;
    std::vector<std::pair<EPR_SBandId*, unsigned>> m_bands;
};

std::unique_ptr<CImageFile> makeEnvisatFile() { return std::make_unique<EnvisatFile>(); }

} // namespace

} // namespace tarnu

#else

namespace tarnu {
namespace {

std::unique_ptr<CImageFile> makeEnvisatFile() { return nullptr; }

} // namespace
} // namespace tarnu

#endif

namespace tarnu {

namespace {

constexpr std::string_view kEnvisatExtensions[] = {".n1"};

} // namespace

const FormatInfo kEnvisatFormat{
    .keyword = "envisat",
    .name = "ENVISAT",
    .recognises = [](std::span<const std::byte> head, std::uint64_t) { return headStartsWith(head, "PRODUCT=\""); },
    .make = makeEnvisatFile,
    .extensions = kEnvisatExtensions,
    .claimsExtensions = false,
    .signature = "PRODUCT=\"",
};

} // namespace tarnu
