// netCDF files (classic, 64-bit offset, CDF-5 and netCDF-4) through the netCDF library: the
// global attributes, the dimensions and the variables are listed as browser items, and a
// variable is read as an image row by row through the library's hyperslab calls, so that the
// library takes care of byte order, record layout and compression.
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

/// A text attribute without trailing zero bytes and blanks; empty when absent or not text.
std::string textAttribute(int ncid, int varid, const char* name) {
    nc_type type = NC_NAT;
    std::size_t len = 0;
    if (nc_inq_att(ncid, varid, name, &type, &len) != NC_NOERR || type != NC_CHAR) return {};
    std::string s(len, '\0');
    if (len > 0 && nc_get_att_text(ncid, varid, name, s.data()) != NC_NOERR) return {};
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
    std::size_t length = 0;
    int coordVar = -1; // the variable of the same name and only dimension, if any
    bool longitude = false, latitude = false;
};

/// How a listed item maps onto the file.
struct ItemSource {
    int varid = NC_GLOBAL; // variable, or NC_GLOBAL for the global attributes
    int dim = -1;          // index into m_dims for dimension items
    nc_type type = NC_NAT;
    std::vector<std::size_t> lengths;       // of every dimension of the variable
    int xPos = -1, yPos = -1, bandPos = -1; // positions of the image's axes among them
    int xDim = -1, yDim = -1;               // their indices into m_dims
};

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
            if (Result r = list(); !r) {
                m_error = r;
                m_items.clear();
                m_sources.clear();
            }
        }
        return m_items;
    }

    Result ReadItem(int item, bool propertiesOnly, PackedBitmap& display) override {
        const auto& items = ListItems();
        if (item < 0 || item >= static_cast<int>(items.size()))
            return Result::fail(Msg::BadArgument, "There is no such item in the file.");
        const BrowserItem& it = items[static_cast<std::size_t>(item)];
        const ItemSource& src = m_sources[static_cast<std::size_t>(item)];
        m_description = properties(it, src);
        m_nullValue = it.nullValue;
        if (propertiesOnly || !it.hasRaster()) {
            display = PackedBitmap{};
            m_moreBands = false;
            return Result::success();
        }
        if (!m_moreBands || item != m_readingItem) m_band = m_firstBand;
        m_readingItem = item;
        if (m_band < 0 || m_band >= std::max(1, it.bands))
            return Result::fail(Msg::BadArgument, "There is no such band in the variable.");
        setCoordinates(it, src);
        if (Result r = readBand(it, src, m_band, display); !r) {
            m_moreBands = false;
            return r;
        }
        ++m_band;
        m_moreBands = m_band <= std::min(m_lastBand, it.bands - 1);
        return Result::success();
    }

private:
    Result list() {
        if (m_path.empty()) return Result::fail(Msg::FailedToOpen, "The netCDF file has no path.");
        if (Result r = checkClassicHeader(m_path); !r) return r;
        if (int st = nc_open(m_path.c_str(), NC_NOWRITE, &m_ncid); st != NC_NOERR) {
            m_ncid = -1;
            return Result::fail(Msg::BadFormat, ncError("The netCDF library cannot open the file", st));
        }
        int ndims = 0, nvars = 0, ngatts = 0, unlimited = -1;
        if (int st = nc_inq(m_ncid, &ndims, &nvars, &ngatts, &unlimited); st != NC_NOERR)
            return Result::fail(Msg::BadFormat, ncError("The netCDF file cannot be read", st));
        std::vector<int> dimids(static_cast<std::size_t>(std::max(0, ndims)));
        std::vector<int> varids(static_cast<std::size_t>(std::max(0, nvars)));
        if (ndims > 0 && nc_inq_dimids(m_ncid, &ndims, dimids.data(), 0) != NC_NOERR)
            return Result::fail(Msg::BadFormat, "The netCDF file's dimensions cannot be read.");
        if (nvars > 0 && nc_inq_varids(m_ncid, &nvars, varids.data()) != NC_NOERR)
            return Result::fail(Msg::BadFormat, "The netCDF file's variables cannot be read.");
        if (Result r = checkClassicLength(dimids, varids, ngatts); !r) return r;

        std::vector<DimInfo> dims;
        std::vector<std::string> dimNames;
        for (int id : dimids) {
            char name[NC_MAX_NAME + 1] = "";
            DimInfo d;
            d.id = id;
            if (nc_inq_dim(m_ncid, id, name, &d.length) != NC_NOERR)
                return Result::fail(Msg::BadFormat, "A dimension of the netCDF file cannot be read.");
            dims.push_back(d);
            dimNames.emplace_back(name);
        }
        auto dimIndex = [&](int id) {
            for (std::size_t i = 0; i < dims.size(); ++i)
                if (dims[i].id == id) return static_cast<int>(i);
            return -1;
        };
        // Coordinate variables: one dimension, of their own name.
        std::vector<bool> isCoord(varids.size(), false);
        for (std::size_t v = 0; v < varids.size(); ++v) {
            char name[NC_MAX_NAME + 1] = "";
            int nd = 0, dim0 = -1;
            if (nc_inq_varname(m_ncid, varids[v], name) != NC_NOERR ||
                nc_inq_varndims(m_ncid, varids[v], &nd) != NC_NOERR || nd != 1 ||
                nc_inq_vardimid(m_ncid, varids[v], &dim0) != NC_NOERR)
                continue;
            const int di = dimIndex(dim0);
            if (di < 0 || dimNames[static_cast<std::size_t>(di)] != name) continue;
            isCoord[v] = true;
            DimInfo& d = dims[static_cast<std::size_t>(di)];
            d.coordVar = varids[v];
            const std::string units = textAttribute(m_ncid, varids[v], "units");
            d.longitude = isLongitudeUnit(units);
            d.latitude = isLatitudeUnit(units);
        }

        std::vector<BrowserItem> items;
        std::vector<ItemSource> sources;
        BrowserItem global;
        global.level = 1;
        global.name = "Scientific Global Attributes";
        global.kind = ItemKind::GlobalAttributes;
        global.attributes = ngatts;
        global.reference = NC_GLOBAL;
        items.push_back(global);
        sources.push_back({});

        auto heading = [&](const char* name) {
            BrowserItem h;
            h.level = 1;
            h.name = name;
            items.push_back(h);
            sources.push_back({});
        };
        heading("Dimensions");
        for (std::size_t i = 0; i < dims.size(); ++i) {
            BrowserItem d;
            d.level = 2;
            d.name = dimNames[i];
            d.kind = ItemKind::Dimension;
            d.numberType = nt::kIndex;
            d.width = static_cast<int>(std::min<std::size_t>(dims[i].length, INT_MAX));
            d.height = 1;
            d.reference = dims[i].id;
            if (dims[i].coordVar >= 0) nc_inq_varnatts(m_ncid, dims[i].coordVar, &d.attributes);
            ItemSource s;
            s.dim = static_cast<int>(i);
            s.varid = dims[i].coordVar;
            items.push_back(d);
            sources.push_back(s);
        }
        heading("Scientific Data");
        for (std::size_t v = 0; v < varids.size(); ++v) {
            if (isCoord[v]) continue;
            char name[NC_MAX_NAME + 1] = "";
            nc_type type = NC_NAT;
            int nd = 0, natts = 0;
            if (nc_inq_var(m_ncid, varids[v], name, &type, &nd, nullptr, &natts) != NC_NOERR || nd < 0)
                return Result::fail(Msg::BadFormat, "A variable of the netCDF file cannot be read.");
            std::vector<int> vdims(static_cast<std::size_t>(nd));
            if (nd > 0 && nc_inq_vardimid(m_ncid, varids[v], vdims.data()) != NC_NOERR)
                return Result::fail(Msg::BadFormat, "A variable of the netCDF file cannot be read.");
            BrowserItem it;
            it.level = 2;
            it.name = name;
            it.kind = ItemKind::DataSet;
            it.numberType = numberTypeOf(type);
            int endian = NC_ENDIAN_NATIVE;
            if (nc_inq_var_endian(m_ncid, varids[v], &endian) == NC_NOERR && endian == NC_ENDIAN_LITTLE &&
                it.numberType > 0 && numberTypeSize(it.numberType) > 1)
                it.numberType |= nt::kLittleEndian;
            it.attributes = natts;
            it.reference = varids[v];
            it.nullValue = nullValueOf(m_ncid, varids[v]);
            ItemSource s;
            s.varid = varids[v];
            s.type = type;
            for (int id : vdims) {
                const int di = dimIndex(id);
                std::size_t len = 0;
                if (di >= 0) len = dims[static_cast<std::size_t>(di)].length;
                else nc_inq_dimlen(m_ncid, id, &len);
                s.lengths.push_back(len);
            }
            shape(it, s, vdims, dims, dimIndex);
            items.push_back(it);
            sources.push_back(std::move(s));
        }
        m_items = std::move(items);
        m_sources = std::move(sources);
        m_dims = std::move(dims);
        return Result::success();
    }

    /// Dimensions of length 1 are dropped; of the rest the last is x, the one before y and the
    /// one before that the bands. Longitude along y and latitude along x are exchanged.
    template <typename DimIndex>
    static void shape(BrowserItem& it, ItemSource& s, const std::vector<int>& vdims, const std::vector<DimInfo>& dims,
                      DimIndex dimIndex) {
        std::vector<int> kept;
        bool emptyDim = false;
        for (std::size_t i = 0; i < s.lengths.size(); ++i) {
            if (s.lengths[i] == 0) emptyDim = true;
            if (s.lengths[i] != 1) kept.push_back(static_cast<int>(i));
        }
        it.width = it.height = 0;
        it.bands = 1;
        if (emptyDim || kept.empty() || kept.size() > 3 || !readableType(s.type)) return;
        const std::size_t n = kept.size();
        s.xPos = kept[n - 1];
        s.yPos = n >= 2 ? kept[n - 2] : -1;
        s.bandPos = n >= 3 ? kept[n - 3] : -1;
        s.xDim = dimIndex(vdims[static_cast<std::size_t>(s.xPos)]);
        s.yDim = s.yPos >= 0 ? dimIndex(vdims[static_cast<std::size_t>(s.yPos)]) : -1;
        if (s.xDim >= 0 && s.yDim >= 0 && dims[static_cast<std::size_t>(s.yDim)].longitude &&
            dims[static_cast<std::size_t>(s.xDim)].latitude) {
            std::swap(s.xPos, s.yPos);
            std::swap(s.xDim, s.yDim);
        }
        auto length = [&](int pos) { return pos < 0 ? std::size_t{1} : s.lengths[static_cast<std::size_t>(pos)]; };
        if (length(s.xPos) > INT_MAX || length(s.yPos) > INT_MAX || length(s.bandPos) > INT_MAX) return;
        it.width = static_cast<int>(length(s.xPos));
        it.height = static_cast<int>(length(s.yPos));
        it.bands = static_cast<int>(length(s.bandPos));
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
        if (it.kind == ItemKind::Heading) return {};
        if (it.kind == ItemKind::Dimension && src.varid < 0) return {};
        int natts = 0;
        if (nc_inq_varnatts(m_ncid, src.varid, &natts) != NC_NOERR) return {};
        return attributeText(m_ncid, src.varid, natts);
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
        if (nc_get_var1_double(m_ncid, dx.coordVar, &i0, &x0) != NC_NOERR ||
            nc_get_var1_double(m_ncid, dx.coordVar, &ix, &x1) != NC_NOERR ||
            nc_get_var1_double(m_ncid, dy.coordVar, &i0, &y0) != NC_NOERR ||
            nc_get_var1_double(m_ncid, dy.coordVar, &iy, &y1) != NC_NOERR)
            return;
        if (it.width < 2 || it.height < 2) return;
        m_coords.SetLinear(CoordType::Degrees, x0, y0, (x1 - x0) / (it.width - 1), (y1 - y0) / (it.height - 1));
    }

    /// Reads one band of the area with the steps, one image line per library call, into a
    /// display block and (unless the data is 8-bit unsigned) a raw block, with statistics.
    Result readBand(const BrowserItem& it, const ItemSource& s, int band, PackedBitmap& display) {
        const int bits = 8 * numberTypeSize(it.numberType);
        const DataKind kind = numberTypeKind(it.numberType);
        if (bits != 8 && bits != 16 && bits != 32)
            return Result::fail(Msg::BadFormat, "Only 8-, 16- and 32-bit data can be opened as an image.");
        Rect whole{0, 0, it.width, it.height};
        ReadWindow win;
        if (Result r = readWindow(whole.width(), whole.height(), win); !r) return r;
        const Rect area = win.area;
        const int sx = win.stepX, sy = win.stepY, outW = win.width, outH = win.height;

        PackedBitmap disp = PackedBitmap::allocate(outW, outH, 8);
        if (disp.empty()) return Result::fail(Msg::OutOfMemory);
        PackedBitmap raw;
        const bool displayOnly = bits == 8 && kind == DataKind::Unsigned;
        if (!displayOnly) {
            raw = PackedBitmap::allocate(outW, outH, bits);
            if (raw.empty()) return Result::fail(Msg::OutOfMemory);
        }
        PackedBitmap& target = displayOnly ? disp : raw;

        const std::size_t nd = s.lengths.size();
        std::vector<std::size_t> start(nd, 0), count(nd, 1);
        std::vector<std::ptrdiff_t> stride(nd, 1);
        if (s.bandPos >= 0) start[static_cast<std::size_t>(s.bandPos)] = static_cast<std::size_t>(band);
        const auto xp = static_cast<std::size_t>(s.xPos);
        start[xp] = static_cast<std::size_t>(area.left);
        count[xp] = static_cast<std::size_t>(outW);
        stride[xp] = sx;
        ValueStats stats;
        Progress* prog = progress();
        for (int r = 0; r < outH; ++r) {
            if (s.yPos >= 0) start[static_cast<std::size_t>(s.yPos)] = static_cast<std::size_t>(area.top + r * sy);
            std::byte* dst = target.row(r).data();
            if (int st = nc_get_vars(m_ncid, s.varid, start.data(), count.data(), stride.data(), dst); st != NC_NOERR)
                return Result::fail(Msg::BadFormat, ncError("The netCDF library cannot read the data", st));
            addRowStats(dst, bits, kind, outW, stats);
            if (prog && !prog->report(r + 1, outH)) return Result::fail(Msg::Cancelled);
        }
        stats.finishRead();
        m_area = area;
        m_bits = bits;
        m_dataKind = kind;
        m_stats = stats;
        m_raw = std::move(raw);
        display = std::move(disp);
        return Result::success();
    }

    int m_ncid = -1;
    bool m_listed = false;
    std::vector<BrowserItem> m_items;
    std::vector<ItemSource> m_sources; // parallel to m_items
    std::vector<DimInfo> m_dims;
    int m_band = 0;         // next band of the item being read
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
