// HDF4 files through the HDF4 library: file annotations, SD and GR global attributes, the
// Vgroup tree, scientific data sets, raster images with their palettes and Vdata records are
// listed as browser items; data sets and raster images are read through the library's
// hyperslab calls (which also undo compression), a band of rows at a time.
//
// The library crashes on some damaged files, so it is only ever called in child processes
// (base/isolated.h): one lists the items, and one per properties text or band reads it, the
// rows coming back through shared memory. The parent checks the descriptor chain itself and
// otherwise never touches the library; a child that dies makes the read fail.
#include "image/format_registry.h"
#include "image/image_file.h"

#if TARNU_HAVE_HDF4

#include "image/scientific_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// The library's headers last: they define macros such as FAIL, MIN and MAX.
#include "hdf.h"
#include "mfhdf.h"

namespace tarnu {

namespace {

/// Owns one identifier of the library and ends its access with Close.
template <auto Close> class HdfId {
public:
    HdfId() = default;
    explicit HdfId(int32 id) : m_id(id) {}
    ~HdfId() { reset(); }
    HdfId(const HdfId&) = delete;
    HdfId& operator=(const HdfId&) = delete;
    HdfId(HdfId&& o) noexcept : m_id(o.m_id) { o.m_id = FAIL; }
    HdfId& operator=(HdfId&& o) noexcept {
        if (this != &o) {
            reset();
            m_id = o.m_id;
            o.m_id = FAIL;
        }
        return *this;
    }
    void reset(int32 id = FAIL) {
        if (m_id != FAIL) Close(m_id);
        m_id = id;
    }
    int32 get() const { return m_id; }
    bool ok() const { return m_id != FAIL; }

private:
    int32 m_id = FAIL;
};

using FileId = HdfId<Hclose>;
using SdId = HdfId<SDend>;
using SdsId = HdfId<SDendaccess>;
using GrId = HdfId<GRend>;
using RiId = HdfId<GRendaccess>;
using AnId = HdfId<ANend>;
using AnnId = HdfId<ANendaccess>;
using VgId = HdfId<Vdetach>;
using VsId = HdfId<VSdetach>;
using VStarted = HdfId<Vfinish>; // holds the file identifier while the V interface is started

/// Names of the library's own Vgroup and Vdata classes: bookkeeping, not user objects.
bool isLibraryClass(const std::string& c) {
    static const char* const kClasses[] = {"Attr0.0",    "RIG0.0",      "RI0.0",      "CDF0.0",  "RIATTR0.0C",
                                           "RIATTR0.0N", "Var0.0",      "Dim0.0",     "UDim0.0", "DimVal0.0",
                                           "DimVal0.1",  "_HDF_SDSVAR", "_HDF_CRDVAR"};
    for (const char* k : kClasses)
        if (c == k) return true;
    return c.rfind("_HDF_CHK_TBL_", 0) == 0; // chunk tables carry a version after the prefix
}

/// The number type without the "native" flag, which only says how the library hands values over.
int plainType(int32 nt) { return static_cast<int>(nt) & ~DFNT_NATIVE; }

/// Size of one value of a number type in memory (0 when the library does not know it).
int valueSize(int32 nt) {
    const int s = DFKNTsize((nt & ~(DFNT_LITEND | DFNT_NATIVE)) | DFNT_NATIVE);
    return s > 0 ? s : 0;
}

bool isTextType(int32 nt) {
    const int t = plainType(nt) & ~DFNT_LITEND;
    return t == DFNT_CHAR8 || t == DFNT_UCHAR8;
}

/// One value of a number type as double; false for types that are not plain numbers.
bool valueAt(int32 nt, const std::byte* p, double& v) {
    switch (plainType(nt) & ~DFNT_LITEND) {
    case DFNT_INT8: {
        std::int8_t x;
        std::memcpy(&x, p, 1);
        v = x;
        return true;
    }
    case DFNT_UINT8:
    case DFNT_UCHAR8:
    case DFNT_CHAR8: {
        std::uint8_t x;
        std::memcpy(&x, p, 1);
        v = x;
        return true;
    }
    case DFNT_INT16: {
        std::int16_t x;
        std::memcpy(&x, p, 2);
        v = x;
        return true;
    }
    case DFNT_UINT16: {
        std::uint16_t x;
        std::memcpy(&x, p, 2);
        v = x;
        return true;
    }
    case DFNT_INT32: {
        std::int32_t x;
        std::memcpy(&x, p, 4);
        v = x;
        return true;
    }
    case DFNT_UINT32: {
        std::uint32_t x;
        std::memcpy(&x, p, 4);
        v = x;
        return true;
    }
    case DFNT_INT64: {
        std::int64_t x;
        std::memcpy(&x, p, 8);
        v = static_cast<double>(x);
        return true;
    }
    case DFNT_UINT64: {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        v = static_cast<double>(x);
        return true;
    }
    case DFNT_FLOAT32: {
        float x;
        std::memcpy(&x, p, 4);
        v = x;
        return true;
    }
    case DFNT_FLOAT64: {
        double x;
        std::memcpy(&x, p, 8);
        v = x;
        return true;
    }
    default: return false;
    }
}

/// Values as the properties show them: text copied (zero bytes as blanks, the terminator
/// dropped), numbers with "%.10g" joined by ", ".
std::string valuesText(int32 nt, const std::byte* data, std::size_t count) {
    std::string s;
    if (isTextType(nt)) {
        std::size_t n = count;
        while (n > 0 && data[n - 1] == std::byte{0}) --n;
        s.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const char c = static_cast<char>(data[i]);
            s += c == '\0' ? ' ' : c;
        }
        return s;
    }
    const int size = valueSize(nt);
    char buf[40];
    for (std::size_t i = 0; i < count; ++i) {
        double v = 0;
        if (size <= 0 || !valueAt(nt, data + i * static_cast<std::size_t>(size), v))
            return "(values of an unknown type)";
        std::snprintf(buf, sizeof buf, i + 1 < count ? "%.10g, " : "%.10g", v);
        s += buf;
    }
    return s;
}

/// Names are stored with 16-bit lengths; one buffer of that size holds any of them.
constexpr std::size_t kNameBuffer = 65536 + 1;
/// Attribute values larger than this are not shown (a damaged count could ask for gigabytes).
constexpr std::size_t kMaxAttributeBytes = 64u << 20;
/// Vdata records shown in a properties text.
constexpr int kMaxRecords = 10000;
/// Rows read from the library at once.
constexpr std::size_t kReadChunkBytes = 4u << 20;

struct Shape {
    int width = 0, height = 0, bands = 1, bandOrder = 0;
    int xDim = -1, yDim = -1; // dimension indices of x and y (-1: none)
};

/// Width, height and bands of a data set: rank 1 is one line; rank 2 is height x width; in rank 3
/// the smallest dimension holds the bands and the other two are height and width in order.
Shape shapeOf(int32 rank, const int32* dims) {
    Shape s;
    for (int32 i = 0; i < rank && i < 3; ++i)
        if (dims[i] <= 0) return s;
    if (rank == 1) {
        s.width = dims[0];
        s.height = 1;
        s.xDim = 0;
    } else if (rank == 2) {
        s.height = dims[0];
        s.width = dims[1];
        s.yDim = 0;
        s.xDim = 1;
    } else if (rank == 3) {
        int order = 0;
        for (int i = 1; i < 3; ++i)
            if (dims[i] < dims[order]) order = i;
        s.bandOrder = order;
        s.bands = dims[order];
        s.yDim = order == 0 ? 1 : 0;
        s.xDim = order == 2 ? 1 : 2;
        s.height = dims[s.yDim];
        s.width = dims[s.xDim];
    }
    return s;
}

/// A Vgroup header (member count, tags, references, name, class and version) must fit in its
/// element: the library trusts the counts it finds there.
bool vgroupHeaderFits(ByteSource& src, std::uint64_t at, std::uint64_t len) {
    if (len < 2 || len > (16u << 20)) return len >= 2;
    std::vector<unsigned char> b(static_cast<std::size_t>(len));
    if (!src.readExact(at, b.data(), b.size())) return false;
    auto u16 = [&](std::size_t i) { return static_cast<std::size_t>((b[i] << 8) | b[i + 1]); };
    std::size_t p = 2 + 4 * u16(0);        // count, tags, references
    for (int text = 0; text < 2; ++text) { // name, class
        if (p + 2 > b.size()) return false;
        p += 2 + u16(p);
    }
    return p + 6 <= b.size(); // extension tag and reference, version
}

/// Checks the file's chain of data-descriptor blocks before the library walks it: every block
/// must lie inside the file and no block may be visited twice, so that a damaged or cut-off
/// file gets a clear refusal instead of a read past its end or an endless walk.
Result checkDescriptorChain(const std::string& path) {
    std::string why;
    auto src = FileSource::open(path, &why);
    if (!src) return Result::fail(Msg::FailedToOpen, "The file cannot be read: " + path + " (" + why + ")");
    const std::uint64_t size = src->size();
    unsigned char magic[4];
    if (!src->readExact(0, magic, 4) || magic[0] != 0x0E || magic[1] != 0x03 || magic[2] != 0x13 || magic[3] != 0x01)
        return Result::fail(Msg::BadFormat, "The file is not an HDF4 file (wrong signature).");
    std::set<std::uint64_t> seen;
    std::uint64_t offset = 4;
    while (offset != 0) {
        unsigned char head[6];
        if (offset < 4 || !seen.insert(offset).second || !src->readExact(offset, head, 6))
            return Result::fail(Msg::BadFormat,
                                "The HDF file's table of contents is damaged or the file is truncated.");
        const int ndds = (head[0] << 8) | head[1];
        const std::uint64_t next =
            (std::uint64_t(head[2]) << 24) | (std::uint64_t(head[3]) << 16) | (std::uint64_t(head[4]) << 8) | head[5];
        if (ndds <= 0 || ndds > 0x7FFF || offset + 6 + 12ull * static_cast<unsigned>(ndds) > size)
            return Result::fail(Msg::BadFormat,
                                "The HDF file's table of contents is damaged or the file is truncated.");
        // Every object the table names must lie inside the file: the library does not always
        // recover cleanly from reading past the end of a cut-off file.
        std::vector<unsigned char> dds(12u * static_cast<unsigned>(ndds));
        if (!src->readExact(offset + 6, dds.data(), dds.size()))
            return Result::fail(Msg::BadFormat, "The HDF file's table of contents is truncated.");
        for (int i = 0; i < ndds; ++i) {
            const unsigned char* d = dds.data() + 12 * i;
            const unsigned tag = (d[0] << 8) | d[1];
            const std::uint64_t at =
                (std::uint64_t(d[4]) << 24) | (std::uint64_t(d[5]) << 16) | (std::uint64_t(d[6]) << 8) | d[7];
            const std::uint64_t len =
                (std::uint64_t(d[8]) << 24) | (std::uint64_t(d[9]) << 16) | (std::uint64_t(d[10]) << 8) | d[11];
            if (tag == DFTAG_NULL || len == 0 || at == 0xFFFFFFFFu || len == 0xFFFFFFFFu) continue;
            if (at + len > size)
                return Result::fail(Msg::BadFormat, "The HDF file is truncated: its objects reach past its end.");
            if (tag == DFTAG_VG && !vgroupHeaderFits(*src, at, len))
                return Result::fail(Msg::BadFormat,
                                    "The HDF file's table of contents is damaged: a Vgroup header is inconsistent.");
        }
        offset = next;
    }
    return Result::success();
}

class HdfFile final : public CScientificFile {
public:
    HdfFile() : CScientificFile(FileFormat::Hdf) {} // saved as native, under a new name
    ~HdfFile() override = default;

    const std::vector<BrowserItem>& ListItems() override {
        if (!m_listed) {
            m_listed = true;
            listInChild();
        }
        return m_items;
    }

    bool PrepareItem(int item) override {
        const bool ok = CScientificFile::PrepareItem(item);
        m_band = m_firstBand;
        return ok;
    }

    Result ReadItem(int item, bool propertiesOnly, PackedBitmap& display) override {
        const auto& items = ListItems();
        if (item < 0 || item >= static_cast<int>(items.size()))
            return Result::fail(Msg::BadArgument, "There is no such item in the file.");
        const BrowserItem& it = items[static_cast<std::size_t>(item)];
        if (propertiesOnly || !it.hasRaster()) {
            m_moreBands = false;
            std::string reply;
            Result r = runLibraryChild(
                kLibrary, nullptr,
                [&](LibraryChild& child) {
                    if (!open()) return child.reply(MessageWriter().result(m_error).text({}));
                    return child.reply(MessageWriter().result(Result::success()).text(properties(it)));
                },
                reply);
            MessageReader in(reply);
            if (r) r = in.result();
            if (!r) return r;
            m_description = in.text();
            return Result::success();
        }
        if (item != m_item) { // read without PrepareItem: the whole item, first band
            m_item = item;
            m_area = {};
            m_stepX = m_stepY = 1;
            m_bandCount = std::max(1, it.bands);
            m_firstBand = m_band = 0;
            m_lastBand = 0;
        }
        m_band = std::clamp(m_band, 0, std::max(1, it.bands) - 1);
        m_width = it.width;
        m_height = it.height;
        m_nullValue = it.nullValue;
        Result r = readInChild(it, display);
        if (!r) {
            m_moreBands = false;
            return r;
        }
        ++m_band;
        m_moreBands = m_band <= m_lastBand;
        return Result::success();
    }

private:
    // ---- opening and listing ----

    static constexpr const char* kLibrary = "HDF library";

    /// Lists the items in a child process; the parent only checks the descriptor chain.
    void listInChild() {
        if (Result r = checkDescriptorChain(m_path); !r) {
            m_error = r;
            return;
        }
        std::string reply;
        Result r = runLibraryChild(
            kLibrary, nullptr,
            [&](LibraryChild& child) {
                MessageWriter out;
                if (!open()) return child.reply(out.result(m_error));
                listAll();
                out.result(Result::success());
                packItems(m_items, out);
                return child.reply(out);
            },
            reply);
        MessageReader in(reply);
        if (r) r = in.result();
        if (r && !unpackItems(in, m_items))
            r = Result::fail(Msg::BadFormat, "The HDF file's items could not be listed.");
        if (!r) {
            m_error = r;
            m_items.clear();
        }
    }

    /// Opens the file with the library; only ever called in a child process.
    bool open() {
        // The handler may outlive main (a file kept open in a static): the library must not
        // tear itself down at exit before the handler has closed its identifiers.
        static const bool noExitHook = (HDdont_atexit(), true);
        (void)noExitHook;
        ncopts = 0; // the SD layer's netCDF core would otherwise print its errors
        m_file.reset(Hopen(m_path.c_str(), DFACC_READ, 0));
        if (!m_file.ok()) {
            m_error = Result::fail(Msg::BadFormat,
                                   "The HDF library cannot open the file: it is damaged or not an HDF4 file.");
            return false;
        }
        if (Vinitialize(m_file.get()) != FAIL) m_vStarted.reset(m_file.get());
        m_sd.reset(SDstart(m_path.c_str(), DFACC_READ));
        m_gr.reset(GRstart(m_file.get()));
        if (m_sd.ok()) {
            int32 n = 0, attrs = 0;
            if (SDfileinfo(m_sd.get(), &n, &attrs) != FAIL) {
                m_sdCount = std::max<int32>(0, n);
                m_sdAttrs = std::max<int32>(0, attrs);
            }
        }
        if (m_gr.ok()) {
            int32 n = 0, attrs = 0;
            if (GRfileinfo(m_gr.get(), &n, &attrs) != FAIL) {
                m_grCount = std::max<int32>(0, n);
                m_grAttrs = std::max<int32>(0, attrs);
            }
        }
        return true;
    }

    void listAll() {
        m_sdListed.assign(static_cast<std::size_t>(m_sdCount), false);
        m_grListed.assign(static_cast<std::size_t>(m_grCount), false);
        {
            AnId an(ANstart(m_file.get()));
            int32 labels = 0, descs = 0, dl = 0, dd = 0;
            if (an.ok() && ANfileinfo(an.get(), &labels, &descs, &dl, &dd) != FAIL && labels + descs > 0) {
                BrowserItem it = heading("File Annotation", 1);
                it.kind = ItemKind::FileAnnotation;
                it.attributes = labels + descs;
                m_items.push_back(it);
            }
        }
        if (m_sd.ok()) {
            BrowserItem it = heading("Scientific Global Attributes", 1);
            it.kind = ItemKind::GlobalAttributes;
            it.attributes = m_sdAttrs;
            it.reference = 0;
            m_items.push_back(it);
        }
        if (m_gr.ok()) {
            BrowserItem it = heading("Raster Global Attributes", 1);
            it.kind = ItemKind::GlobalAttributes;
            it.attributes = m_grAttrs;
            it.reference = 1;
            m_items.push_back(it);
        }
        if (m_vStarted.ok()) {
            for (int32 ref : loneRefs(Vlone)) addGroup(ref, 1);
            // Groups that only hold each other in a ring have no lone member: they start at
            // the top too. Each group is listed once however often it is held.
            std::vector<int32> all;
            for (int32 ref = Vgetid(m_file.get(), -1); ref != FAIL && all.size() < 65536;
                 ref = Vgetid(m_file.get(), ref))
                all.push_back(ref);
            for (int32 ref : all)
                if (!m_groupsSeen.count(ref)) addGroup(ref, 1);
            for (int32 ref : loneRefs(VSlone)) addVdata(ref, 1);
        }
        std::vector<BrowserItem> rest;
        for (int32 i = 0; i < m_sdCount; ++i)
            if (!m_sdListed[static_cast<std::size_t>(i)]) addDataSet(i, 2, rest);
        if (!rest.empty()) {
            m_items.push_back(heading("Scientific Data", 1));
            m_items.insert(m_items.end(), rest.begin(), rest.end());
        }
        rest.clear();
        for (int32 i = 0; i < m_grCount; ++i)
            if (!m_grListed[static_cast<std::size_t>(i)]) addRaster(i, 2, rest);
        if (!rest.empty()) {
            m_items.push_back(heading("Raster Data", 1));
            m_items.insert(m_items.end(), rest.begin(), rest.end());
        }
    }

    static BrowserItem heading(const std::string& name, int level) {
        BrowserItem it;
        it.level = level;
        it.name = name;
        it.kind = ItemKind::Heading;
        return it;
    }

    /// References of the Vgroups or Vdata that belong to no Vgroup.
    std::vector<int32> loneRefs(int32 (*lone)(int32, int32*, int32)) {
        const int32 n = lone(m_file.get(), nullptr, 0);
        if (n <= 0) return {};
        std::vector<int32> refs(static_cast<std::size_t>(n));
        const int32 got = lone(m_file.get(), refs.data(), n);
        refs.resize(static_cast<std::size_t>(std::clamp<int32>(got, 0, n)));
        return refs;
    }

    /// Lists a Vgroup as a node with its members below it, each Vgroup once (a group that
    /// contains itself, directly or not, is not walked again).
    void addGroup(int32 ref, int level) {
        if (level > 64 || !m_groupsSeen.insert(ref).second) return;
        VgId vg(Vattach(m_file.get(), ref, "r"));
        if (!vg.ok()) return;
        const std::string cls = vgroupText(vg.get(), Vgetclassnamelen, Vgetclass);
        if (isLibraryClass(cls)) return;
        std::string name = vgroupText(vg.get(), Vgetnamelen, Vgetname);
        if (name.empty()) name = "Vgroup " + std::to_string(ref);
        BrowserItem it = heading(name, level);
        it.reference = ref;
        m_items.push_back(it);
        const int32 n = Vntagrefs(vg.get());
        if (n <= 0) return;
        std::vector<int32> tags(static_cast<std::size_t>(n)), refs(static_cast<std::size_t>(n));
        const int32 got = Vgettagrefs(vg.get(), tags.data(), refs.data(), n);
        for (int32 i = 0; i < std::min(got, n); ++i) {
            const auto tag = static_cast<uint16>(tags[static_cast<std::size_t>(i)]);
            const int32 r = refs[static_cast<std::size_t>(i)];
            if (tag == DFTAG_VG) {
                addGroup(r, level + 1);
            } else if (tag == DFTAG_VH) {
                addVdata(r, level + 1);
            } else if ((tag == DFTAG_NDG || tag == DFTAG_SDG) && m_sd.ok()) {
                const int32 index = SDreftoindex(m_sd.get(), r);
                if (index >= 0 && index < m_sdCount && !m_sdListed[static_cast<std::size_t>(index)])
                    addDataSet(index, level + 1, m_items);
            } else if ((tag == DFTAG_RIG || tag == DFTAG_RI) && m_gr.ok()) {
                const int32 index = GRreftoindex(m_gr.get(), static_cast<uint16>(r));
                if (index >= 0 && index < m_grCount && !m_grListed[static_cast<std::size_t>(index)])
                    addRaster(index, level + 1, m_items);
            }
        }
    }

    static std::string vgroupText(int32 vg, int32 (*length)(int32, uint16*), int32 (*get)(int32, char*)) {
        uint16 len = 0;
        if (length(vg, &len) == FAIL) return {};
        std::vector<char> buf(static_cast<std::size_t>(len) + 1, '\0');
        if (get(vg, buf.data()) == FAIL) return {};
        return std::string(buf.data());
    }

    static std::string vdataText(int32 vs, int32 (*get)(int32, char*)) {
        char buf[VSNAMELENMAX + 1] = "";
        if (get(vs, buf) == FAIL) return {};
        buf[VSNAMELENMAX] = '\0';
        return buf;
    }

    void addVdata(int32 ref, int level) {
        if (!m_vdataSeen.insert(ref).second) return;
        VsId vs(VSattach(m_file.get(), ref, "r"));
        if (!vs.ok()) return;
        const std::string cls = vdataText(vs.get(), VSgetclass);
        if (isLibraryClass(cls)) return;
        BrowserItem it;
        it.level = level;
        it.name = vdataText(vs.get(), VSgetname);
        if (it.name.empty()) it.name = cls.empty() ? "Vdata " + std::to_string(ref) : cls;
        it.kind = ItemKind::Record;
        it.numberType = nt::kTable;
        // A table: its size shows fields by records.
        it.width = std::max<int32>(0, VFnfields(vs.get()));
        it.height = std::max<int32>(0, VSelts(vs.get()));
        it.attributes = std::max(0, VSnattrs(vs.get()));
        it.reference = ref;
        m_items.push_back(it);
    }

    struct DataSetInfo {
        std::string name;
        int32 rank = 0;
        int32 dims[H4_MAX_VAR_DIMS] = {};
        int32 type = 0, attrs = 0;
    };

    static bool dataSetInfo(int32 sds, DataSetInfo& info) {
        uint16 len = 0;
        if (SDgetnamelen(sds, &len) == FAIL) return false;
        std::vector<char> name(std::max<std::size_t>(len, H4_MAX_NC_NAME) + 1, '\0');
        if (SDgetinfo(sds, name.data(), &info.rank, info.dims, &info.type, &info.attrs) == FAIL) return false;
        info.name = name.data();
        info.rank = std::clamp<int32>(info.rank, 0, H4_MAX_VAR_DIMS);
        info.attrs = std::max<int32>(0, info.attrs);
        return true;
    }

    void addDataSet(int32 index, int level, std::vector<BrowserItem>& into) {
        m_sdListed[static_cast<std::size_t>(index)] = true;
        SdsId sds(SDselect(m_sd.get(), index));
        DataSetInfo info;
        if (!sds.ok() || !dataSetInfo(sds.get(), info)) return;
        if (SDiscoordvar(sds.get())) return; // dimension scales belong to their dimensions
        BrowserItem it;
        it.level = level;
        it.name = info.name.empty() ? "Data set " + std::to_string(index) : info.name;
        it.kind = ItemKind::DataSet;
        it.numberType = plainType(info.type);
        it.attributes = info.attrs;
        it.reference = index;
        if (readableType(info.type, 1)) {
            const Shape s = shapeOf(info.rank, info.dims);
            it.width = s.width;
            it.height = s.height;
            it.bands = s.bands;
            it.bandOrder = s.bandOrder;
        }
        it.nullValue = fillValue(sds.get(), info.attrs);
        into.push_back(it);
    }

    /// Types read as images: 8, 16 and 32-bit integers and 32-bit floats (64-bit data is only
    /// listed and described).
    static bool readableType(int32 type, int32 components) {
        const int t = plainType(type) & ~DFNT_LITEND;
        switch (t) {
        case DFNT_CHAR8:
        case DFNT_UCHAR8:
        case DFNT_INT8:
        case DFNT_UINT8:
        case DFNT_INT16:
        case DFNT_UINT16:
        case DFNT_INT32:
        case DFNT_UINT32:
        case DFNT_FLOAT32: return components >= 1;
        default: return false;
        }
    }

    /// The data set's "_FillValue" as a number, or no null.
    static double fillValue(int32 sds, int32 attrs) {
        std::vector<char> name(kNameBuffer);
        for (int32 i = 0; i < attrs; ++i) {
            int32 type = 0, count = 0;
            name[0] = '\0';
            if (SDattrinfo(sds, i, name.data(), &type, &count) == FAIL) continue;
            if (std::strcmp(name.data(), "_FillValue") != 0) continue;
            const int size = valueSize(type);
            if (count < 1 || size <= 0 || isTextType(type) ||
                static_cast<std::size_t>(count) * size > kMaxAttributeBytes)
                return kNoNull;
            std::vector<std::byte> buf(static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
            double v = kNoNull;
            if (SDreadattr(sds, i, buf.data()) == FAIL || !valueAt(type, buf.data(), v)) return kNoNull;
            return v;
        }
        return kNoNull;
    }

    struct RasterInfo {
        std::string name;
        int32 components = 0, type = 0, interlace = 0, dims[2] = {}, attrs = 0;
    };

    static bool rasterInfo(int32 ri, RasterInfo& info) {
        std::vector<char> name(kNameBuffer, '\0');
        if (GRgetiminfo(ri, name.data(), &info.components, &info.type, &info.interlace, info.dims, &info.attrs) == FAIL)
            return false;
        info.name = name.data();
        info.attrs = std::max<int32>(0, info.attrs);
        return true;
    }

    /// 24-bit colour: three components of 8-bit data.
    static bool isColour(const RasterInfo& info) {
        const int t = plainType(info.type) & ~DFNT_LITEND;
        return info.components == 3 && (t == DFNT_UINT8 || t == DFNT_UCHAR8 || t == DFNT_CHAR8);
    }

    void addRaster(int32 index, int level, std::vector<BrowserItem>& into) {
        m_grListed[static_cast<std::size_t>(index)] = true;
        RiId ri(GRselect(m_gr.get(), index));
        RasterInfo info;
        if (!ri.ok() || !rasterInfo(ri.get(), info)) return;
        BrowserItem it;
        it.level = level;
        it.name = info.name.empty() ? "Raster image " + std::to_string(index) : info.name;
        it.kind = ItemKind::RasterImage;
        it.numberType = plainType(info.type);
        it.attributes = info.attrs;
        it.reference = index;
        if (readableType(info.type, info.components) && info.dims[0] > 0 && info.dims[1] > 0) {
            it.width = info.dims[0];
            it.height = info.dims[1];
            // Other multi-component images give one band per component.
            it.bands = isColour(info) ? 1 : std::max<int32>(1, info.components);
        }
        into.push_back(it);
    }

    // ---- properties ----

    std::string properties(const BrowserItem& it) {
        switch (it.kind) {
        case ItemKind::FileAnnotation: return annotations();
        case ItemKind::GlobalAttributes:
            if (it.reference == 0 && m_sd.ok()) return attributes(m_sd.get(), m_sdAttrs, SDattrinfo, SDreadattr);
            if (it.reference == 1 && m_gr.ok()) return attributes(m_gr.get(), m_grAttrs, GRattrinfo, GRgetattr);
            return {};
        case ItemKind::DataSet: {
            SdsId sds(SDselect(m_sd.get(), static_cast<int32>(it.reference)));
            return sds.ok() ? attributes(sds.get(), it.attributes, SDattrinfo, SDreadattr) : std::string();
        }
        case ItemKind::RasterImage: {
            RiId ri(GRselect(m_gr.get(), static_cast<int32>(it.reference)));
            return ri.ok() ? attributes(ri.get(), it.attributes, GRattrinfo, GRgetattr) : std::string();
        }
        case ItemKind::Record: return vdataProperties(static_cast<int32>(it.reference));
        default: return groupProperties(it);
        }
    }

    /// Attributes as lines "name = values".
    static std::string attributes(int32 id, int32 count, intn (*info)(int32, int32, char*, int32*, int32*),
                                  intn (*read)(int32, int32, void*)) {
        std::string text;
        std::vector<char> name(kNameBuffer);
        for (int32 i = 0; i < count; ++i) {
            int32 type = 0, n = 0;
            name[0] = '\0';
            if (info(id, i, name.data(), &type, &n) == FAIL) continue;
            text += name.data();
            text += " = ";
            const int size = valueSize(type);
            if (n < 0 || size <= 0) {
                text += "(values of an unknown type)\n";
                continue;
            }
            const std::size_t bytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(size);
            if (bytes > kMaxAttributeBytes) {
                text += "(too large to show)\n";
                continue;
            }
            std::vector<std::byte> buf(std::max<std::size_t>(bytes, 1));
            if (read(id, i, buf.data()) == FAIL) text += "(unreadable)";
            else text += valuesText(type, buf.data(), static_cast<std::size_t>(n));
            text += '\n';
        }
        return text;
    }

    std::string annotations() {
        AnId an(ANstart(m_file.get()));
        int32 labels = 0, descs = 0, dl = 0, dd = 0;
        if (!an.ok() || ANfileinfo(an.get(), &labels, &descs, &dl, &dd) == FAIL) return {};
        std::string text;
        auto add = [&](ann_type type, int32 count) {
            for (int32 i = 0; i < count; ++i) {
                AnnId ann(ANselect(an.get(), i, type));
                if (!ann.ok()) continue;
                const int32 len = ANannlen(ann.get());
                if (len < 0 || static_cast<std::size_t>(len) > kMaxAttributeBytes) continue;
                std::vector<char> buf(static_cast<std::size_t>(len) + 1, '\0');
                if (ANreadann(ann.get(), buf.data(), len + 1) == FAIL) continue;
                std::string s(buf.data(), static_cast<std::size_t>(len));
                s = valuesText(DFNT_CHAR8, reinterpret_cast<const std::byte*>(s.data()), s.size());
                text += s;
                if (s.empty() || s.back() != '\n') text += '\n';
            }
        };
        add(AN_FILE_LABEL, labels);
        add(AN_FILE_DESC, descs);
        return text;
    }

    std::string groupProperties(const BrowserItem& it) {
        if (it.reference <= 0 || !m_vStarted.ok()) return {};
        VgId vg(Vattach(m_file.get(), static_cast<int32>(it.reference), "r"));
        if (!vg.ok()) return {};
        return "class = " + vgroupText(vg.get(), Vgetclassnamelen, Vgetclass) +
               "\nentries = " + std::to_string(std::max<int32>(0, Vntagrefs(vg.get()))) + "\n";
    }

    /// A Vdata as text: its fields (name = type, order) and then its records, one a line, the
    /// fields separated by "; ".
    std::string vdataProperties(int32 ref) {
        VsId vs(VSattach(m_file.get(), ref, "r"));
        if (!vs.ok()) return {};
        const int32 nfields = std::max<int32>(0, VFnfields(vs.get()));
        const int32 records = std::max<int32>(0, VSelts(vs.get()));
        std::string text = "class = " + vdataText(vs.get(), VSgetclass) + "\n";
        text += "records = " + std::to_string(records) + "\n";
        struct Field {
            std::string name;
            int32 type = 0, order = 0, bytes = 0;
        };
        std::vector<Field> fields;
        std::size_t recordBytes = 0;
        bool readable = nfields > 0;
        for (int32 i = 0; i < nfields; ++i) {
            Field f;
            const char* n = VFfieldname(vs.get(), i);
            f.name = n ? n : "";
            f.type = VFfieldtype(vs.get(), i);
            f.order = VFfieldorder(vs.get(), i);
            f.bytes = VFfieldisize(vs.get(), i);
            text += f.name + " = " + numberTypeName(plainType(f.type)) + ", order " + std::to_string(f.order) + "\n";
            if (f.bytes <= 0 || f.order <= 0 || valueSize(f.type) <= 0 || f.name.empty()) readable = false;
            else recordBytes += static_cast<std::size_t>(f.bytes);
            fields.push_back(f);
        }
        if (!readable || records == 0 || recordBytes == 0) return text;
        std::string list;
        for (const Field& f : fields) list += (list.empty() ? "" : ",") + f.name;
        if (VSsetfields(vs.get(), list.c_str()) == FAIL || VSseek(vs.get(), 0) == FAIL) return text;
        const int32 shown = std::min(records, kMaxRecords);
        const int32 perRead =
            static_cast<int32>(std::max<std::size_t>(1, std::min<std::size_t>(shown, kReadChunkBytes / recordBytes)));
        std::vector<std::byte> buf(recordBytes * static_cast<std::size_t>(perRead));
        for (int32 done = 0; done < shown;) {
            const int32 n = std::min(perRead, shown - done);
            if (VSread(vs.get(), reinterpret_cast<uint8*>(buf.data()), n, FULL_INTERLACE) != n) {
                text += "(the records cannot be read)\n";
                return text;
            }
            for (int32 r = 0; r < n; ++r) {
                const std::byte* p = buf.data() + static_cast<std::size_t>(r) * recordBytes;
                for (std::size_t f = 0; f < fields.size(); ++f) {
                    if (f > 0) text += "; ";
                    const std::size_t count = static_cast<std::size_t>(fields[f].bytes / valueSize(fields[f].type));
                    text += valuesText(fields[f].type, p, count);
                    p += fields[f].bytes;
                }
                text += '\n';
            }
            done += n;
        }
        if (records > shown) text += "(" + std::to_string(records - shown) + " more records)\n";
        return text;
    }

    // ---- reading ----

    /// The area and steps of the read, and the output size; false when the area is empty.
    bool readArea(int width, int height, Rect& area, int& outW, int& outH) const {
        area = m_area.empty() ? Rect{0, 0, width, height} : m_area.intersected({0, 0, width, height});
        if (area.empty()) return false;
        outW = sampledCount(area.width(), m_stepX);
        outH = sampledCount(area.height(), m_stepY);
        return true;
    }

    /// Refuses reads far larger than the file could hold even compressed (a damaged header
    /// must not make us allocate gigabytes).
    Result checkSize(int outW, int outH, int bytes) const {
        std::uint64_t fileSize = 0;
        if (auto src = FileSource::open(m_path)) fileSize = src->size();
        const std::uint64_t need = static_cast<std::uint64_t>(outW) * static_cast<std::uint64_t>(outH) * bytes;
        const std::uint64_t limit = std::max<std::uint64_t>(1ull << 30, fileSize * 1024);
        if (need > limit) return Result::fail(Msg::OutOfMemory, "The image is too large for the file that holds it.");
        return Result::success();
    }

    /// What a read in the child gives besides the rows.
    struct ReadShape {
        int bits = 8;
        DataKind kind = DataKind::Unsigned;
        std::string palette; // red-green-blue triplets of the image's lookup table, if any
    };

    /// Reads the prepared band of an item in a child process: the rows come back through shared
    /// memory, the properties, pixel size and palette as the reply.
    Result readInChild(const BrowserItem& it, PackedBitmap& display) {
        Rect area;
        int outW = 0, outH = 0;
        if (!readArea(it.width, it.height, area, outW, outH))
            return Result::fail(Msg::BadArgument, "The area to read lies outside the image.");
        // Four bytes a value at most (colour has three); pages the child does not write cost nothing.
        const std::uint64_t most = static_cast<std::uint64_t>(outW) * static_cast<std::uint64_t>(outH) * 4;
        if (most > kMaxBlockBytes)
            return Result::fail(Msg::OutOfMemory, "The image is too large for the file that holds it.");
        SharedMemory rows = SharedMemory::allocate(static_cast<std::size_t>(most));
        if (rows.empty()) return Result::fail(Msg::OutOfMemory);
        std::string reply;
        Result r = runLibraryChild(
            kLibrary, progress(),
            [&](LibraryChild& child) {
                MessageWriter out;
                if (!open()) return child.reply(out.result(m_error));
                m_questions = &child; // progress goes to the parent
                const std::string text = properties(it);
                ReadShape shape;
                const Result read = it.kind == ItemKind::RasterImage
                                        ? readRaster(it, area, outW, outH, rows.bytes(), shape)
                                        : readDataSet(it, area, outW, outH, rows.bytes(), shape);
                return child.reply(
                    out.result(read).text(text).i64(shape.bits).i64(static_cast<int>(shape.kind)).text(shape.palette));
            },
            reply);
        MessageReader in(reply);
        if (r) r = in.result();
        const std::string text = in.text();
        ReadShape shape;
        shape.bits = in.i32();
        shape.kind = static_cast<DataKind>(in.i32());
        shape.palette = in.text();
        if (!r) return r;
        if (!in.ok()) return Result::fail(Msg::BadFormat, "The HDF library's answer was cut short.");
        PackedBitmap disp, raw;
        ValueStats stats;
        if (Result t = takeSharedRows(rows.bytes(), outW, outH, shape.bits, shape.kind, disp, raw, stats); !t) return t;
        applyPalette(shape.palette, disp);
        m_description = text;
        m_area = area;
        m_bits = shape.bits;
        m_dataKind = shape.kind;
        m_stats = stats;
        m_raw = std::move(raw);
        display = std::move(disp);
        return Result::success();
    }

    /// Reads rows in bands through `fetch` (first output row, row count, buffer of
    /// rows x outW x valueBytes), copying component `component` of `components` into `out`,
    /// packed rows of outW values of bits / 8 bytes.
    template <typename Fetch>
    Result readRows(int outW, int outH, int bits, int components, int component, std::span<std::byte> out,
                    Fetch fetch) {
        const std::size_t B = static_cast<std::size_t>(bits / 8);
        const std::size_t pixel = B * static_cast<std::size_t>(components);
        const std::size_t rowBytes = pixel * static_cast<std::size_t>(outW);
        const std::size_t outRowBytes = B * static_cast<std::size_t>(outW);
        if (outRowBytes * static_cast<std::size_t>(outH) > out.size()) return Result::fail(Msg::OutOfMemory);
        const int chunk =
            static_cast<int>(std::clamp<std::size_t>(kReadChunkBytes / rowBytes, 1, static_cast<std::size_t>(outH)));
        std::vector<std::byte> buf(rowBytes * static_cast<std::size_t>(chunk));
        Progress* prog = progress();
        for (int r0 = 0; r0 < outH; r0 += chunk) {
            const int rows = std::min(chunk, outH - r0);
            if (!fetch(r0, rows, buf.data()))
                return Result::fail(Msg::BadFormat, "The HDF library cannot read the data: the file is damaged or "
                                                    "uses a compression this build cannot decode.");
            for (int r = 0; r < rows; ++r) {
                const std::byte* src = buf.data() + static_cast<std::size_t>(r) * rowBytes;
                std::byte* dst = out.data() + static_cast<std::size_t>(r0 + r) * outRowBytes;
                if (components == 1) {
                    std::memcpy(dst, src, rowBytes);
                } else {
                    for (int x = 0; x < outW; ++x)
                        std::memcpy(dst + static_cast<std::size_t>(x) * B,
                                    src + static_cast<std::size_t>(x) * pixel + static_cast<std::size_t>(component) * B,
                                    B);
                }
            }
            if (prog && !prog->report(r0 + rows, outH)) return Result::fail(Msg::Cancelled);
        }
        return Result::success();
    }

    Result readDataSet(const BrowserItem& it, const Rect& area, int outW, int outH, std::span<std::byte> out,
                       ReadShape& shape) {
        SdsId sds(SDselect(m_sd.get(), static_cast<int32>(it.reference)));
        DataSetInfo info;
        if (!sds.ok() || !dataSetInfo(sds.get(), info))
            return Result::fail(Msg::BadFormat, "The HDF library cannot select the data set " + it.name + ".");
        const Shape s = shapeOf(info.rank, info.dims);
        if (!readableType(info.type, 1) || s.width != it.width || s.height != it.height)
            return Result::fail(Msg::BadFormat, "The data set " + it.name + " cannot be read as an image.");
        shape.bits = 8 * numberTypeSize(plainType(info.type));
        shape.kind = numberTypeKind(plainType(info.type));
        if (Result r = checkSize(outW, outH, shape.bits / 8); !r) return r;
        int32 start[3] = {}, stride[3] = {1, 1, 1}, edge[3] = {1, 1, 1};
        if (info.rank == 3) start[s.bandOrder] = m_band;
        start[s.xDim] = area.left;
        stride[s.xDim] = std::max(1, m_stepX);
        edge[s.xDim] = outW;
        const int32 sds_id = sds.get();
        return readRows(outW, outH, shape.bits, 1, 0, out, [&](int row, int rows, std::byte* buf) {
            if (s.yDim >= 0) {
                start[s.yDim] = area.top + row * std::max(1, m_stepY);
                stride[s.yDim] = std::max(1, m_stepY);
                edge[s.yDim] = rows;
            }
            return SDreaddata(sds_id, start, stride, edge, buf) != FAIL;
        });
    }

    Result readRaster(const BrowserItem& it, const Rect& area, int outW, int outH, std::span<std::byte> out,
                      ReadShape& shape) {
        RiId ri(GRselect(m_gr.get(), static_cast<int32>(it.reference)));
        RasterInfo info;
        if (!ri.ok() || !rasterInfo(ri.get(), info))
            return Result::fail(Msg::BadFormat, "The HDF library cannot select the raster image " + it.name + ".");
        if (!readableType(info.type, info.components) || info.dims[0] != it.width || info.dims[1] != it.height)
            return Result::fail(Msg::BadFormat, "The raster image " + it.name + " cannot be read as an image.");
        const bool colour = isColour(info);
        const int valueBits = 8 * numberTypeSize(plainType(info.type));
        shape.bits = colour ? 24 : valueBits;
        shape.kind = colour ? DataKind::Unsigned : numberTypeKind(plainType(info.type));
        if (Result r = checkSize(outW, outH, valueBits / 8 * static_cast<int>(info.components)); !r) return r;
        const int32 ri_id = ri.get();
        auto fetch = [&](int row, int rows, std::byte* buf) {
            int32 start[2] = {area.left, area.top + row * std::max(1, m_stepY)};
            int32 stride[2] = {std::max(1, m_stepX), std::max(1, m_stepY)};
            int32 edge[2] = {outW, rows};
            return GRreadimage(ri_id, start, stride, edge, buf) != FAIL;
        };
        if (colour) {
            // Three bytes a pixel, stored red-green-blue; the block wants blue-green-red.
            Result r = readRows(outW, outH, 24, 1, 0, out, fetch);
            if (r)
                for (std::size_t p = 0; p + 2 < static_cast<std::size_t>(outW) * outH * 3; p += 3)
                    std::swap(out[p], out[p + 2]);
            return r;
        }
        Result r = readRows(outW, outH, shape.bits, static_cast<int>(info.components), m_band, out, fetch);
        if (r) shape.palette = readPalette(ri_id);
        return r;
    }

    /// The image's first lookup table: red-green-blue triplets of 8-bit values (empty without one).
    static std::string readPalette(int32 ri) {
        const int32 lut = GRgetlutid(ri, 0);
        if (lut == FAIL) return {};
        int32 comps = 0, type = 0, interlace = 0, entries = 0;
        if (GRgetlutinfo(lut, &comps, &type, &interlace, &entries) == FAIL) return {};
        if (comps != 3 || entries <= 0 || entries > 256 || valueSize(type) != 1) return {};
        std::string rgb(3u * static_cast<std::size_t>(entries), '\0');
        if (GRreqlutil(lut, MFGR_INTERLACE_PIXEL) == FAIL || GRreadlut(lut, rgb.data()) == FAIL) return {};
        return rgb;
    }

    /// The lookup table as the colour table; without one the block keeps its grey ramp.
    static void applyPalette(const std::string& rgb, PackedBitmap& disp) {
        auto t = disp.colourTable();
        const std::size_t entries = rgb.size() / 3;
        for (std::size_t i = 0; i < entries && 4 * i + 3 < t.size(); ++i) {
            t[4 * i] = static_cast<std::byte>(rgb[3 * i + 2]);
            t[4 * i + 1] = static_cast<std::byte>(rgb[3 * i + 1]);
            t[4 * i + 2] = static_cast<std::byte>(rgb[3 * i]);
            t[4 * i + 3] = std::byte{0};
        }
    }

    // Declared so that the interfaces end before the file closes.
    FileId m_file;
    VStarted m_vStarted;
    GrId m_gr;
    SdId m_sd;
    int32 m_sdCount = 0, m_sdAttrs = 0, m_grCount = 0, m_grAttrs = 0;
    std::vector<bool> m_sdListed, m_grListed;
    std::set<int32> m_groupsSeen, m_vdataSeen;
    std::vector<BrowserItem> m_items;
    bool m_listed = false;
    int m_band = 0; // next band of the prepared item
};

std::unique_ptr<CImageFile> makeHdfFile() { return std::make_unique<HdfFile>(); }

} // namespace

} // namespace tarnu

#else

namespace tarnu {
namespace {

std::unique_ptr<CImageFile> makeHdfFile() { return nullptr; }

} // namespace
} // namespace tarnu

#endif

namespace tarnu {

namespace {

constexpr std::string_view kHdfExtensions[] = {".hdf"};

} // namespace

const FormatInfo kHdfFormat{
    .keyword = "hdf",
    .name = "HDF",
    .recognises = [](std::span<const std::byte> head,
                     std::uint64_t) { return headStartsWith(head, "\x0E\x03\x13\x01"); },
    .make = makeHdfFile,
    .extensions = kHdfExtensions,
    .claimsExtensions = false,
    .signature = "\x0E\x03\x13\x01",
};

} // namespace tarnu
