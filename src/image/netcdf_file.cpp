// netCDF files (classic, 64-bit offset, CDF-5 and netCDF-4) through the netCDF library: the
// global attributes, the dimensions and the variables are listed as browser items (the groups
// of a netCDF-4 file as headings with their own dimensions, variables and groups under them),
// and a variable is read as an image row by row through the library's hyperslab calls, so that
// the library takes care of byte order, record layout and compression.
//
// Like the HDF4 and ENVISAT readers, this one calls its library only in child processes
// (base/isolated.h): each lists the file anew and answers one question, the rows of an image
// coming back through shared memory. A file that crashes or hangs the library fails the open,
// and what the library leaks on a failed open goes with its process. The header of a classic
// file is checked in the parent, without the library, before any child opens it.
#include "base/byte_source.h"
#include "image/format_registry.h"
#include "image/row_convert.h"
#include "image/scientific_file.h"

#ifdef TARNU_HAVE_NETCDF

#include <netcdf.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tarnu {

namespace {

/// HDF codes of the 64-bit integers; they are listed, never read as images.
constexpr int kInt64Code = 26, kUInt64Code = 27;

/// The HDF number-type code of a netCDF type (0 for strings, undefined for user types).
int numberTypeOf(nc_type type) {
    switch (type) {
    case NC_BYTE: return nt::kInt8;
    case NC_CHAR: return nt::kChar8;
    case NC_SHORT: return nt::kInt16;
    case NC_INT: return nt::kInt32;
    case NC_FLOAT: return nt::kFloat32;
    case NC_DOUBLE: return nt::kFloat64;
    case NC_UBYTE: return nt::kUInt8;
    case NC_USHORT: return nt::kUInt16;
    case NC_UINT: return nt::kUInt32;
    case NC_INT64: return kInt64Code;
    case NC_UINT64: return kUInt64Code;
    case NC_STRING: return 0;
    default: return nt::kUndefined;
    }
}

/// Types that can become an image: the 8-, 16- and 32-bit ones.
bool readableType(nc_type type) {
    switch (type) {
    case NC_BYTE:
    case NC_CHAR:
    case NC_SHORT:
    case NC_INT:
    case NC_FLOAT:
    case NC_UBYTE:
    case NC_USHORT:
    case NC_UINT: return true;
    default: return false;
    }
}

/// Walks the header of a classic, 64-bit-offset or CDF-5 file before the library sees it and
/// refuses counts that the file cannot hold: the library allocates whatever a header claims
/// (a list of 2^30 dimensions in a 1 KB file asks for gigabytes).
Result checkClassicHeader(const std::string& path) {
    auto src = FileSource::open(path);
    if (!src) return Result::success(); // the library reports unreadable files itself
    unsigned char magic[4] = {};
    if (!src->readExact(0, magic, 4) || magic[0] != 'C' || magic[1] != 'D' || magic[2] != 'F') return Result::success();
    const int version = magic[3];
    if (version != 1 && version != 2 && version != 5) return Result::success();
    const std::uint64_t size = src->size();
    const std::uint64_t word = version == 5 ? 8 : 4;
    const std::uint64_t offsetSize = version == 1 ? 4 : 8;
    std::uint64_t pos = 4;
    bool ok = true;
    auto number = [&](std::uint64_t width) -> std::uint64_t {
        unsigned char b[8] = {};
        if (!ok || !src->readExact(pos, b, width)) {
            ok = false;
            return 0;
        }
        pos += width;
        std::uint64_t v = 0;
        for (std::uint64_t i = 0; i < width; ++i) v = (v << 8) | b[i];
        return v;
    };
    auto remaining = [&]() { return pos <= size ? size - pos : 0; };
    // A count of items each taking at least `least` bytes must fit in the rest of the file.
    auto count = [&](std::uint64_t least) -> std::uint64_t {
        const std::uint64_t n = number(word);
        if (ok && n > remaining() / least) ok = false;
        return ok ? n : 0;
    };
    // Names longer than the library's limit would overrun the buffers it copies them into.
    auto name = [&]() {
        const std::uint64_t n = count(1);
        if (n > NC_MAX_NAME) ok = false;
        pos += (n + 3) & ~std::uint64_t{3};
        if (pos > size) ok = false;
    };
    auto typeSize = [](std::uint64_t t) -> std::uint64_t {
        switch (t) {
        case 1:
        case 2:
        case 7: return 1;
        case 3:
        case 8: return 2;
        case 4:
        case 5:
        case 9: return 4;
        case 6:
        case 10:
        case 11: return 8;
        default: return 0;
        }
    };
    auto attributes = [&]() {
        const std::uint64_t tag = number(4);
        const std::uint64_t n = count(4 + word + 4 + word);
        if (tag != 0 && tag != 12) ok = false;
        for (std::uint64_t i = 0; ok && i < n; ++i) {
            name();
            const std::uint64_t t = number(4);
            const std::uint64_t ts = typeSize(t);
            if (ts == 0) ok = false;
            const std::uint64_t values = count(ts);
            pos += (values * ts + 3) & ~std::uint64_t{3};
            if (pos > size) ok = false;
        }
    };
    number(word); // record count
    const std::uint64_t dimTag = number(4);
    const std::uint64_t dims = count(word + word);
    if (dimTag != 0 && dimTag != 10) ok = false;
    for (std::uint64_t i = 0; ok && i < dims; ++i) {
        name();
        number(word);
    }
    attributes();
    const std::uint64_t varTag = number(4);
    const std::uint64_t vars = count(word + word + 4 + word + 4 + word + offsetSize);
    if (varTag != 0 && varTag != 11) ok = false;
    for (std::uint64_t i = 0; ok && i < vars; ++i) {
        name();
        const std::uint64_t nd = count(word);
        for (std::uint64_t k = 0; ok && k < nd; ++k)
            if (number(word) >= dims) ok = false;
        attributes();
        if (typeSize(number(4)) == 0) ok = false;
        number(word);
        number(offsetSize);
    }
    if (ok) return Result::success();
    return Result::fail(Msg::BadFormat, "The netCDF header is damaged: its counts do not fit in the file.");
}

std::string ncError(const char* what, int status) { return std::string(what) + ": " + nc_strerror(status); }

/// Units that mark a longitude or a latitude coordinate, in the spellings the CF conventions allow.
bool isLongitudeUnit(const std::string& u) {
    return u == "degrees_east" || u == "degree_east" || u == "degrees_E" || u == "degree_E" || u == "degreesE" ||
           u == "degreeE";
}
bool isLatitudeUnit(const std::string& u) {
    return u == "degrees_north" || u == "degree_north" || u == "degrees_N" || u == "degree_N" || u == "degreesN" ||
           u == "degreeN";
}

/// A text attribute (characters, or the first of netCDF-4 strings) without trailing zero bytes
/// and blanks; empty when absent or not text.
std::string textAttribute(int ncid, int varid, const char* name) {
    nc_type type = NC_NAT;
    std::size_t len = 0;
    if (nc_inq_att(ncid, varid, name, &type, &len) != NC_NOERR || len == 0) return {};
    std::string s;
    if (type == NC_CHAR) {
        s.assign(len, '\0');
        if (nc_get_att_text(ncid, varid, name, s.data()) != NC_NOERR) return {};
    } else if (type == NC_STRING) {
        std::vector<char*> strings(len, nullptr);
        if (nc_get_att_string(ncid, varid, name, strings.data()) != NC_NOERR) return {};
        if (strings[0]) s = strings[0];
        nc_free_string(len, strings.data());
    } else {
        return {};
    }
    while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
    return s;
}

/// The values of one attribute: text copied with zero bytes as blanks, numbers "%.10g, " joined.
std::string attributeValues(int ncid, int varid, const char* name, nc_type type, std::size_t len) {
    if (type == NC_CHAR) {
        std::string s(len, '\0');
        if (len > 0 && nc_get_att_text(ncid, varid, name, s.data()) != NC_NOERR) return "(unreadable)";
        std::replace(s.begin(), s.end(), '\0', ' ');
        return s;
    }
    if (type == NC_STRING) {
        std::vector<char*> strings(len, nullptr);
        if (len > 0 && nc_get_att_string(ncid, varid, name, strings.data()) != NC_NOERR) return "(unreadable)";
        std::string s;
        for (std::size_t i = 0; i < len; ++i) {
            if (i > 0) s += ", ";
            if (strings[i]) s += strings[i];
        }
        if (len > 0) nc_free_string(len, strings.data());
        return s;
    }
    std::vector<double> values(len);
    if (len > 0 && nc_get_att_double(ncid, varid, name, values.data()) != NC_NOERR) return "(not a number)";
    std::string s;
    char buf[40];
    for (double v : values) {
        std::snprintf(buf, sizeof buf, "%.10g, ", v);
        s += buf;
    }
    if (!s.empty()) s.resize(s.size() - 2);
    return s;
}

/// One line "name = values" per attribute of a variable (or NC_GLOBAL), with CR LF line ends.
std::string attributeText(int ncid, int varid, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char name[NC_MAX_NAME + 1] = "";
        nc_type type = NC_NAT;
        std::size_t len = 0;
        if (nc_inq_attname(ncid, varid, i, name) != NC_NOERR || nc_inq_att(ncid, varid, name, &type, &len) != NC_NOERR)
            continue;
        text += std::string(name) + " = " + attributeValues(ncid, varid, name, type, len) + "\n";
    }
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
        crlf += text[i];
    }
    return crlf;
}

/// The first value of "_FillValue" or else "missing_value" when it is a number.
double nullValueOf(int ncid, int varid) {
    for (const char* name : {"_FillValue", "missing_value"}) {
        nc_type type = NC_NAT;
        std::size_t len = 0;
        if (nc_inq_att(ncid, varid, name, &type, &len) != NC_NOERR || len == 0) continue;
        if (type == NC_CHAR || type == NC_STRING || type > NC_STRING) continue;
        std::vector<double> v(len);
        if (nc_get_att_double(ncid, varid, name, v.data()) == NC_NOERR) return v[0];
    }
    return kNoNull;
}

/// What the file knows of a dimension.
struct DimInfo {
    int id = -1;
    int group = -1; // the group that defines it
    std::size_t length = 0;
    int coordVar = -1; // the variable of the same name and only dimension in that group, if any
    bool longitude = false, latitude = false;
};

/// How a listed item maps onto the file.
struct ItemSource {
    int group = -1;        // the group holding the variable or the attributes
    int varid = NC_GLOBAL; // variable, or NC_GLOBAL for a group's attributes
    int dim = -1;          // index into the dimensions for dimension items
    nc_type type = NC_NAT;
    std::vector<std::size_t> lengths;       // of every dimension of the variable
    int xPos = -1, yPos = -1, bandPos = -1; // positions of the image's axes among them
    int xDim = -1, yDim = -1;               // their indices into the dimensions
};

/// Why values of a type cannot become an image; empty for the types that can.
std::string typeRefusal(nc_type type) {
    switch (type) {
    case NC_DOUBLE: return "its values are 64-bit floating point";
    case NC_INT64:
    case NC_UINT64: return "its values are 64-bit integers";
    case NC_STRING: return "its values are strings";
    default: return readableType(type) ? std::string() : "its values are of a type of the file's own";
    }
}

class NetCdfFile final : public CScientificFile {
public:
    // Images read here are saved as native files, like those of the flat reader.
    NetCdfFile() : CScientificFile(FileFormat::Flat) {}
    ~NetCdfFile() override {
        if (m_ncid >= 0) nc_close(m_ncid);
    }

    const std::vector<BrowserItem>& ListItems() override {
        if (!m_listed) {
            m_listed = true;
            listInChild();
        }
        return m_items;
    }

    Result ReadItem(int item, bool propertiesOnly, PackedBitmap& display) override {
        const auto& items = ListItems();
        if (item < 0 || item >= static_cast<int>(items.size()))
            return Result::fail(Msg::BadArgument, "There is no such item in the file.");
        const BrowserItem& it = items[static_cast<std::size_t>(item)];
        m_nullValue = it.nullValue;
        if (propertiesOnly || !it.hasRaster()) {
            display = PackedBitmap{};
            m_moreBands = false;
            return propertiesInChild(item);
        }
        if (!m_moreBands || item != m_readingItem) m_band = m_firstBand;
        m_readingItem = item;
        if (m_band < 0 || m_band >= std::max(1, it.bands))
            return Result::fail(Msg::BadArgument, "There is no such band in the variable.");
        const Result r = readInChild(item, it, m_band, display);
        m_readBand = m_band;
        ++m_band;
        m_moreAfter = m_band <= std::min(m_lastBand, it.bands - 1);
        m_moreBands = r.ok() && m_moreAfter;
        return r;
    }

    bool SkipImage(std::string& what) override {
        if (m_readingItem < 0) return false;
        what =
            "band " + std::to_string(m_readBand + 1) + " of " + m_items[static_cast<std::size_t>(m_readingItem)].name;
        m_moreBands = m_moreAfter;
        return m_moreBands;
    }

private:
    // ---- the parent's side: the library is called only in child processes ----

    static constexpr const char* kLibrary = "netCDF library";

    void listInChild() {
        if (m_path.empty()) {
            m_error = Result::fail(Msg::FailedToOpen, "The netCDF file has no path.");
            return;
        }
        // The header of a classic file is checked here, before the library reads it.
        if (Result r = checkClassicHeader(m_path); !r) {
            m_error = r;
            return;
        }
        std::string reply;
        Result r = runLibraryChild(
            kLibrary, nullptr,
            [&](LibraryChild& child) {
                MessageWriter out;
                const Result listed = openAndList();
                out.result(listed);
                if (listed) packItems(m_items, out);
                return child.reply(out);
            },
            reply);
        MessageReader in(reply);
        if (r) r = in.result();
        if (r && !unpackItems(in, m_items))
            r = Result::fail(Msg::BadFormat, "The netCDF file's items could not be listed.");
        if (!r) {
            m_error = r;
            m_items.clear();
        }
    }

    Result propertiesInChild(int item) {
        std::string reply;
        Result r = runLibraryChild(
            kLibrary, nullptr,
            [&](LibraryChild& child) {
                MessageWriter out;
                const Result listed = openAndList();
                if (!listed) return child.reply(out.result(listed).text({}));
                const std::size_t i = static_cast<std::size_t>(item);
                return child.reply(out.result(Result::success()).text(properties(m_items[i], m_sources[i])));
            },
            reply);
        MessageReader in(reply);
        if (r) r = in.result();
        if (!r) return r;
        m_description = in.text();
        return in.ok() ? Result::success() : Result::fail(Msg::BadFormat, "The netCDF library's answer was cut short.");
    }

    /// Reads one band of an item in a child process: the rows come back through shared memory,
    /// the properties and coordinates as the reply.
    Result readInChild(int item, const BrowserItem& it, int band, PackedBitmap& display) {
        const int bits = 8 * numberTypeSize(it.numberType);
        const DataKind kind = numberTypeKind(it.numberType);
        if (bits != 8 && bits != 16 && bits != 32)
            return Result::fail(Msg::BadFormat, "Only 8-, 16- and 32-bit data can be opened as an image.");
        ReadWindow win;
        if (Result r = readWindow(it.width, it.height, win); !r) return r;
        const std::uint64_t most = static_cast<std::uint64_t>(win.width) * static_cast<std::uint64_t>(win.height) *
                                   static_cast<std::uint64_t>(bits / 8);
        if (most > kMaxBlockBytes) return Result::fail(Msg::OutOfMemory);
        SharedMemory rows = SharedMemory::allocate(static_cast<std::size_t>(most));
        if (rows.empty()) return Result::fail(Msg::OutOfMemory);
        std::string reply;
        Result r = runLibraryChild(
            kLibrary, progress(),
            [&](LibraryChild& child) {
                MessageWriter out;
                const Result listed = openAndList();
                if (!listed) return child.reply(out.result(listed));
                m_questions = &child; // progress goes to the parent
                const std::size_t i = static_cast<std::size_t>(item);
                const std::string text = properties(m_items[i], m_sources[i]);
                setCoordinates(m_items[i], m_sources[i]);
                const Result read = readBand(m_items[i], m_sources[i], band, win, rows.bytes());
                out.result(read).text(text);
                packCoords(m_coords, out);
                return child.reply(out);
            },
            reply);
        MessageReader in(reply);
        if (r) r = in.result();
        const std::string text = in.text();
        const CoordModel coords = unpackCoords(in);
        if (!r) return r;
        if (!in.ok()) return Result::fail(Msg::BadFormat, "The netCDF library's answer was cut short.");
        PackedBitmap disp, raw;
        ValueStats stats;
        if (Result t = takeSharedRows(rows.bytes(), win.width, win.height, bits, kind, disp, raw, stats); !t) return t;
        MakeColourTable(disp);
        m_description = text;
        m_coords = coords;
        m_area = win.area;
        m_bits = bits;
        m_dataKind = kind;
        m_stats = stats;
        m_raw = std::move(raw);
        display = std::move(disp);
        return Result::success();
    }

    // ---- the child's side ----

    Result openAndList() {
        if (int st = nc_open(m_path.c_str(), NC_NOWRITE, &m_ncid); st != NC_NOERR) {
            m_ncid = -1;
            return Result::fail(Msg::BadFormat, ncError("The netCDF library cannot open the file", st));
        }
        return list();
    }

    /// The dimensions and variables of a group, by id.
    struct GroupContents {
        std::vector<int> dimids, varids;
        int natts = 0;
    };

    Result groupContents(int group, GroupContents& g) const {
        int ndims = 0, nvars = 0;
        if (int st = nc_inq(group, &ndims, &nvars, &g.natts, nullptr); st != NC_NOERR)
            return Result::fail(Msg::BadFormat, ncError("The netCDF file cannot be read", st));
        if (nc_inq_dimids(group, &ndims, nullptr, 0) != NC_NOERR || ndims < 0 ||
            nc_inq_varids(group, &nvars, nullptr) != NC_NOERR || nvars < 0)
            return Result::fail(Msg::BadFormat, "The netCDF file's dimensions or variables cannot be read.");
        g.dimids.resize(static_cast<std::size_t>(ndims));
        g.varids.resize(static_cast<std::size_t>(nvars));
        if ((ndims > 0 && nc_inq_dimids(group, &ndims, g.dimids.data(), 0) != NC_NOERR) ||
            (nvars > 0 && nc_inq_varids(group, &nvars, g.varids.data()) != NC_NOERR))
            return Result::fail(Msg::BadFormat, "The netCDF file's dimensions or variables cannot be read.");
        return Result::success();
    }

    int dimIndex(int id) const {
        for (std::size_t i = 0; i < m_dims.size(); ++i)
            if (m_dims[i].id == id) return static_cast<int>(i);
        return -1;
    }

    void addItem(BrowserItem it, ItemSource s) {
        m_items.push_back(std::move(it));
        m_sources.push_back(std::move(s));
    }

    /// The dimensions a group defines, with their coordinate variables: one dimension, of the
    /// dimension's name, in the same group.
    Result addDimensions(int group, const GroupContents& g, std::vector<bool>& isCoord) {
        isCoord.assign(g.varids.size(), false);
        const std::size_t first = m_dims.size();
        for (int id : g.dimids) {
            char name[NC_MAX_NAME + 1] = "";
            DimInfo d;
            d.id = id;
            d.group = group;
            if (nc_inq_dim(group, id, name, &d.length) != NC_NOERR)
                return Result::fail(Msg::BadFormat, "A dimension of the netCDF file cannot be read.");
            m_dims.push_back(d);
            m_dimNames.emplace_back(name);
        }
        for (std::size_t v = 0; v < g.varids.size(); ++v) {
            char name[NC_MAX_NAME + 1] = "";
            int nd = 0, dim0 = -1;
            if (nc_inq_varname(group, g.varids[v], name) != NC_NOERR ||
                nc_inq_varndims(group, g.varids[v], &nd) != NC_NOERR || nd != 1 ||
                nc_inq_vardimid(group, g.varids[v], &dim0) != NC_NOERR)
                continue;
            const int di = dimIndex(dim0);
            if (di < static_cast<int>(first) || m_dimNames[static_cast<std::size_t>(di)] != name) continue;
            isCoord[v] = true;
            DimInfo& d = m_dims[static_cast<std::size_t>(di)];
            d.coordVar = g.varids[v];
            const std::string units = textAttribute(group, g.varids[v], "units");
            d.longitude = isLongitudeUnit(units);
            d.latitude = isLatitudeUnit(units);
        }
        return Result::success();
    }

    void listDimensions(int group, std::size_t first, int level) {
        for (std::size_t i = first; i < m_dims.size(); ++i) {
            const DimInfo& dim = m_dims[i];
            BrowserItem d;
            d.level = level;
            d.name = m_dimNames[i];
            d.kind = ItemKind::Dimension;
            d.numberType = nt::kIndex;
            d.width = static_cast<int>(std::min<std::size_t>(dim.length, INT_MAX));
            d.height = 1;
            d.reference = dim.id;
            if (dim.coordVar >= 0) nc_inq_varnatts(group, dim.coordVar, &d.attributes);
            ItemSource s;
            s.group = group;
            s.dim = static_cast<int>(i);
            s.varid = dim.coordVar;
            addItem(d, s);
        }
    }

    Result listVariables(int group, const GroupContents& g, const std::vector<bool>& isCoord, int level) {
        for (std::size_t v = 0; v < g.varids.size(); ++v) {
            if (isCoord[v]) continue;
            char name[NC_MAX_NAME + 1] = "";
            nc_type type = NC_NAT;
            int nd = 0, natts = 0;
            if (nc_inq_var(group, g.varids[v], name, &type, &nd, nullptr, &natts) != NC_NOERR || nd < 0)
                return Result::fail(Msg::BadFormat, "A variable of the netCDF file cannot be read.");
            std::vector<int> vdims(static_cast<std::size_t>(nd));
            if (nd > 0 && nc_inq_vardimid(group, g.varids[v], vdims.data()) != NC_NOERR)
                return Result::fail(Msg::BadFormat, "A variable of the netCDF file cannot be read.");
            BrowserItem it;
            it.level = level;
            it.name = name;
            it.kind = ItemKind::DataSet;
            it.numberType = numberTypeOf(type);
            int endian = NC_ENDIAN_NATIVE;
            if (nc_inq_var_endian(group, g.varids[v], &endian) == NC_NOERR && endian == NC_ENDIAN_LITTLE &&
                it.numberType > 0 && numberTypeSize(it.numberType) > 1)
                it.numberType |= nt::kLittleEndian;
            it.attributes = natts;
            it.reference = g.varids[v];
            it.nullValue = nullValueOf(group, g.varids[v]);
            ItemSource s;
            s.group = group;
            s.varid = g.varids[v];
            s.type = type;
            for (int id : vdims) {
                const int di = dimIndex(id);
                std::size_t len = 0;
                if (di >= 0) len = m_dims[static_cast<std::size_t>(di)].length;
                else nc_inq_dimlen(group, id, &len);
                s.lengths.push_back(len);
            }
            shape(it, s, vdims);
            addItem(it, s);
        }
        return Result::success();
    }

    /// A group's heading (its attributes are its properties), its own dimensions and variables
    /// one level down, then its groups in turn.
    Result listGroups(int parent, int level, int depth) {
        int n = 0;
        if (nc_inq_grps(parent, &n, nullptr) != NC_NOERR || n <= 0) return Result::success();
        if (depth > 64) return Result::fail(Msg::BadFormat, "The netCDF file's groups are nested too deeply.");
        std::vector<int> groups(static_cast<std::size_t>(n));
        if (nc_inq_grps(parent, &n, groups.data()) != NC_NOERR)
            return Result::fail(Msg::BadFormat, "The netCDF file's groups cannot be read.");
        for (int group : groups) {
            char name[NC_MAX_NAME + 1] = "";
            GroupContents g;
            if (nc_inq_grpname(group, name) != NC_NOERR)
                return Result::fail(Msg::BadFormat, "A group of the netCDF file cannot be read.");
            if (Result r = groupContents(group, g); !r) return r;
            BrowserItem h;
            h.level = level;
            h.name = name;
            h.attributes = g.natts;
            h.reference = group;
            ItemSource hs;
            hs.group = group;
            addItem(h, hs);
            std::vector<bool> isCoord;
            const std::size_t first = m_dims.size();
            if (Result r = addDimensions(group, g, isCoord); !r) return r;
            listDimensions(group, first, level + 1);
            if (Result r = listVariables(group, g, isCoord, level + 1); !r) return r;
            if (Result r = listGroups(group, level + 1, depth + 1); !r) return r;
        }
        return Result::success();
    }

    Result list() {
        m_items.clear();
        m_sources.clear();
        m_dims.clear();
        m_dimNames.clear();
        GroupContents root;
        if (Result r = groupContents(m_ncid, root); !r) return r;
        if (Result r = checkClassicLength(root.dimids, root.varids, root.natts); !r) return r;
        std::vector<bool> isCoord;
        if (Result r = addDimensions(m_ncid, root, isCoord); !r) return r;

        BrowserItem global;
        global.level = 1;
        global.name = "Scientific Global Attributes";
        global.kind = ItemKind::GlobalAttributes;
        global.attributes = root.natts;
        global.reference = NC_GLOBAL;
        ItemSource gs;
        gs.group = m_ncid;
        addItem(global, gs);
        auto heading = [&](const char* name) {
            BrowserItem h;
            h.level = 1;
            h.name = name;
            addItem(h, {});
        };
        heading("Dimensions");
        listDimensions(m_ncid, 0, 2);
        heading("Scientific Data");
        if (Result r = listVariables(m_ncid, root, isCoord, 2); !r) return r;
        // netCDF-4 groups follow the root's variables, each under a heading of its own.
        return listGroups(m_ncid, 2, 1);
    }

    /// Dimensions of length 1 are dropped; of the rest the last is x, the one before y and the
    /// one before that the bands. Longitude along y and latitude along x are exchanged. An item
    /// that cannot be opened (64-bit values, more than three dimensions) keeps the size these
    /// rules give, with the reason it cannot be opened.
    void shape(BrowserItem& it, ItemSource& s, const std::vector<int>& vdims) const {
        std::vector<int> kept;
        bool emptyDim = false;
        for (std::size_t i = 0; i < s.lengths.size(); ++i) {
            if (s.lengths[i] == 0) emptyDim = true;
            if (s.lengths[i] != 1) kept.push_back(static_cast<int>(i));
        }
        it.width = it.height = 0;
        it.bands = 1;
        if (emptyDim || kept.empty()) return;
        const std::size_t n = kept.size();
        s.xPos = kept[n - 1];
        s.yPos = n >= 2 ? kept[n - 2] : -1;
        s.bandPos = n >= 3 ? kept[n - 3] : -1;
        s.xDim = dimIndex(vdims[static_cast<std::size_t>(s.xPos)]);
        s.yDim = s.yPos >= 0 ? dimIndex(vdims[static_cast<std::size_t>(s.yPos)]) : -1;
        if (s.xDim >= 0 && s.yDim >= 0 && m_dims[static_cast<std::size_t>(s.yDim)].longitude &&
            m_dims[static_cast<std::size_t>(s.xDim)].latitude) {
            std::swap(s.xPos, s.yPos);
            std::swap(s.xDim, s.yDim);
        }
        auto length = [&](int pos) { return pos < 0 ? std::size_t{1} : s.lengths[static_cast<std::size_t>(pos)]; };
        if (length(s.xPos) > INT_MAX || length(s.yPos) > INT_MAX || length(s.bandPos) > INT_MAX) return;
        it.width = static_cast<int>(length(s.xPos));
        it.height = static_cast<int>(length(s.yPos));
        it.bands = static_cast<int>(length(s.bandPos));
        it.refusal = typeRefusal(s.type);
        if (it.refusal.empty() && n > 3)
            it.refusal = "it has " + std::to_string(n) + " dimensions longer than one, and an image has at most three";
    }

    /// The library reads missing bytes of a truncated classic file as zeros; a file shorter than
    /// its header and the data it describes is refused instead. The header length follows from
    /// the documented classic layout (padding may only make a real file longer).
    Result checkClassicLength(const std::vector<int>& dimids, const std::vector<int>& varids, int ngatts) {
        int format = 0;
        if (nc_inq_format(m_ncid, &format) != NC_NOERR) return Result::success();
        if (format != NC_FORMAT_CLASSIC && format != NC_FORMAT_64BIT_OFFSET && format != NC_FORMAT_CDF5)
            return Result::success();
        const std::uint64_t word = format == NC_FORMAT_CDF5 ? 8 : 4; // counts and lengths
        const std::uint64_t offsetSize = format == NC_FORMAT_CLASSIC ? 4 : 8;
        auto pad4 = [](std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; };
        auto nameSize = [&](const char* name) { return word + pad4(std::strlen(name)); };
        auto typeSize = [&](nc_type t) {
            std::size_t size = 0;
            return nc_inq_type(m_ncid, t, nullptr, &size) == NC_NOERR ? static_cast<std::uint64_t>(size) : 1;
        };
        auto attributes = [&](int varid, int count) {
            std::uint64_t n = 4 + word;
            for (int i = 0; i < count; ++i) {
                char name[NC_MAX_NAME + 1] = "";
                nc_type t = NC_NAT;
                std::size_t len = 0;
                if (nc_inq_attname(m_ncid, varid, i, name) != NC_NOERR ||
                    nc_inq_att(m_ncid, varid, name, &t, &len) != NC_NOERR)
                    continue;
                n += nameSize(name) + 4 + word + pad4(len * typeSize(t));
            }
            return n;
        };
        constexpr std::uint64_t kLimit = std::uint64_t{1} << 62;
        std::uint64_t header = 4 + word + 4 + word; // magic, record count, dimension list tag and count
        for (int id : dimids) {
            char name[NC_MAX_NAME + 1] = "";
            if (nc_inq_dimname(m_ncid, id, name) == NC_NOERR) header += nameSize(name) + word;
        }
        header += attributes(NC_GLOBAL, ngatts) + 4 + word;
        int unlimited = -1;
        nc_inq_unlimdim(m_ncid, &unlimited);
        std::size_t records = 0;
        if (unlimited >= 0) nc_inq_dimlen(m_ncid, unlimited, &records);
        // Data sizes in file order; each is padded to 4 bytes except where the file may end.
        // A single record variable is stored without padding.
        std::vector<std::uint64_t> fixed, record;
        for (int v : varids) {
            char name[NC_MAX_NAME + 1] = "";
            nc_type t = NC_NAT;
            int nd = 0, natts = 0;
            if (nc_inq_var(m_ncid, v, name, &t, &nd, nullptr, &natts) != NC_NOERR || nd < 0) continue;
            header += nameSize(name) + word + word * static_cast<std::uint64_t>(nd) + attributes(v, natts) + 4 + word +
                      offsetSize;
            std::vector<int> vd(static_cast<std::size_t>(nd));
            if (nd > 0 && nc_inq_vardimid(m_ncid, v, vd.data()) != NC_NOERR) continue;
            // Sizes saturate rather than wrap: a header describing more than 2^62 bytes is refused.
            std::uint64_t size = typeSize(t);
            bool isRecord = false;
            for (int id : vd) {
                if (id == unlimited) {
                    isRecord = true;
                    continue;
                }
                std::size_t len = 0;
                nc_inq_dimlen(m_ncid, id, &len);
                size = len != 0 && size > kLimit / len ? kLimit : size * len;
            }
            (isRecord ? record : fixed).push_back(size);
        }
        auto sum = [&](const std::vector<std::uint64_t>& sizes, bool padLast) {
            std::uint64_t n = 0;
            for (std::size_t i = 0; i < sizes.size(); ++i)
                n = std::min(kLimit, n + (i + 1 < sizes.size() || padLast ? pad4(sizes[i]) : sizes[i]));
            return n;
        };
        std::uint64_t need = header;
        if (records == 0 || record.empty()) {
            need += sum(fixed, false);
        } else {
            const std::uint64_t recordSize = record.size() == 1 ? record[0] : sum(record, true);
            const std::uint64_t full = recordSize != 0 && records - 1 > kLimit / recordSize
                                           ? kLimit
                                           : recordSize * static_cast<std::uint64_t>(records - 1);
            need = std::min(kLimit,
                            need + sum(fixed, true) + full + (record.size() == 1 ? record[0] : sum(record, false)));
        }
        std::error_code ec;
        const std::uint64_t have = std::filesystem::file_size(m_path, ec);
        if (ec || have >= need) return Result::success();
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "The netCDF file is truncated: it holds %llu bytes, but its header describes at least %llu.",
                      static_cast<unsigned long long>(have), static_cast<unsigned long long>(need));
        return Result::fail(Msg::BadFormat, buf);
    }

    std::string properties(const BrowserItem& it, const ItemSource& src) const {
        if (src.group < 0) return {}; // the headings of the root
        if (it.kind == ItemKind::Dimension && src.varid < 0) return {};
        int natts = 0;
        if (nc_inq_varnatts(src.group, src.varid, &natts) != NC_NOERR) return {};
        return attributeText(src.group, src.varid, natts);
    }

    /// Latitude/longitude coordinates from the first and last values of the coordinate
    /// variables of x and y; the whole image's model (titles move it to the area and steps).
    void setCoordinates(const BrowserItem& it, const ItemSource& s) {
        m_coords = CoordModel{};
        if (s.xDim < 0 || s.yDim < 0) return;
        const DimInfo& dx = m_dims[static_cast<std::size_t>(s.xDim)];
        const DimInfo& dy = m_dims[static_cast<std::size_t>(s.yDim)];
        if (!dx.longitude || !dy.latitude || dx.coordVar < 0 || dy.coordVar < 0) return;
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        const std::size_t i0 = 0, ix = dx.length - 1, iy = dy.length - 1;
        if (nc_get_var1_double(dx.group, dx.coordVar, &i0, &x0) != NC_NOERR ||
            nc_get_var1_double(dx.group, dx.coordVar, &ix, &x1) != NC_NOERR ||
            nc_get_var1_double(dy.group, dy.coordVar, &i0, &y0) != NC_NOERR ||
            nc_get_var1_double(dy.group, dy.coordVar, &iy, &y1) != NC_NOERR)
            return;
        if (it.width < 2 || it.height < 2) return;
        m_coords.SetLinear(CoordType::Degrees, x0, y0, (x1 - x0) / (it.width - 1), (y1 - y0) / (it.height - 1));
    }

    /// Reads one band of the window, one image line per library call, into packed rows of
    /// `out` (in the child).
    Result readBand(const BrowserItem& it, const ItemSource& s, int band, const ReadWindow& win,
                    std::span<std::byte> out) {
        const std::size_t B = static_cast<std::size_t>(numberTypeSize(it.numberType));
        const std::size_t rowBytes = B * static_cast<std::size_t>(win.width);
        if (B == 0 || rowBytes * static_cast<std::size_t>(win.height) > out.size())
            return Result::fail(Msg::OutOfMemory);
        const std::size_t nd = s.lengths.size();
        std::vector<std::size_t> start(nd, 0), count(nd, 1);
        std::vector<std::ptrdiff_t> stride(nd, 1);
        if (s.bandPos >= 0) start[static_cast<std::size_t>(s.bandPos)] = static_cast<std::size_t>(band);
        const auto xp = static_cast<std::size_t>(s.xPos);
        start[xp] = static_cast<std::size_t>(win.area.left);
        count[xp] = static_cast<std::size_t>(win.width);
        stride[xp] = win.stepX;
        Progress* prog = progress();
        for (int r = 0; r < win.height; ++r) {
            if (s.yPos >= 0)
                start[static_cast<std::size_t>(s.yPos)] = static_cast<std::size_t>(win.area.top + r * win.stepY);
            std::byte* dst = out.data() + static_cast<std::size_t>(r) * rowBytes;
            if (int st = nc_get_vars(s.group, s.varid, start.data(), count.data(), stride.data(), dst); st != NC_NOERR)
                return Result::fail(Msg::BadFormat, ncError("The netCDF library cannot read the data", st));
            if (prog && !prog->report(r + 1, win.height)) return Result::fail(Msg::Cancelled);
        }
        return Result::success();
    }

    int m_ncid = -1; // open in child processes only
    bool m_listed = false;
    std::vector<BrowserItem> m_items;
    std::vector<ItemSource> m_sources; // parallel to m_items (in the child)
    std::vector<DimInfo> m_dims;       // of every group (in the child)
    std::vector<std::string> m_dimNames;
    int m_band = 0;     // next band of the item being read
    int m_readBand = 0; // the band read last
    bool m_moreAfter = false;
    int m_readingItem = -1; // the item whose bands are being read
};

std::unique_ptr<CImageFile> makeNetCdfFile() { return std::make_unique<NetCdfFile>(); }

} // namespace

} // namespace tarnu

#else // without the netCDF library the format is reported as not supported

#include <memory>

namespace tarnu {
namespace {

std::unique_ptr<CImageFile> makeNetCdfFile() { return nullptr; }

} // namespace
} // namespace tarnu

#endif

namespace tarnu {

namespace {

constexpr std::string_view kNetCdfExtensions[] = {".nc"};

} // namespace

const FormatInfo kNetCdfFormat{
    .keyword = "netcdf",
    .name = "netCDF",
    .recognises =
        [](std::span<const std::byte> head, std::uint64_t) {
            // Classic "CDF\x01", 64-bit offsets "CDF\x02", CDF-5 "CDF\x05", and netCDF-4 in HDF5.
            return headStartsWith(head, "CDF\x01") || headStartsWith(head, "CDF\x02") ||
                   headStartsWith(head, "CDF\x05") || headStartsWith(head, "\x89HDF\r\n\x1a\n");
        },
    .make = makeNetCdfFile,
    .extensions = kNetCdfExtensions,
    .claimsExtensions = false,
    .signature = "CDF\x01",
};

} // namespace tarnu
