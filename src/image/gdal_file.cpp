// Rasters of every other format the GDAL library reads (JPEG 2000, ERDAS Imagine, ENVI,
// BigTIFF, PNG, JPEG and many more): the last row of the format table, so that the program's
// own readers keep their formats. A file opens as one image per band, or as one 24-bit colour
// image when its first three bands are red, green and blue bytes. An affine geotransform
// becomes a linear coordinate model (a projected reference system in metres, a geographic one
// in degrees), each band's nodata value its null value, and its description heads the
// document's description.
//
// Like HDF4 and ENVISAT, the library runs only in child processes (base/isolated.h): one finds
// out what the file holds, and one reads each band into memory shared with the parent, its
// progress coming through GDAL's progress callback. A damaged file that crashes or hangs the
// library then fails the open instead of the program. The GDAL headers are seen by this file
// alone.
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "image/scientific_file.h"

#ifdef TARNU_HAVE_GDAL

#include "base/byte_source.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace tarnu {

namespace {

constexpr const char* kLibrary = "GDAL library";
/// Metadata is copied into the description up to this many bytes.
constexpr std::size_t kMaxMetadataText = 8192;

/// What the file holds, as the child finds it.
struct DatasetShape {
    int width = 0, height = 0;
    int bands = 0;       // raster bands in the file
    bool colour = false; // bands 1-3 are red, green and blue bytes: one 24-bit image
    std::string driver;  // the driver's long name
};

/// What a read of one image gives besides its rows.
struct BandShape {
    int bits = 8;
    DataKind kind = DataKind::Unsigned;
    double nullValue = kNoNull;
    std::string description;
    std::string palette; // red-green-blue triplets of the band's colour table, if any
    CoordModel coords;
};

// ---- the child's side: every GDAL call is made here ----

/// Registers the drivers and silences the library, once per child.
void startLibrary() {
    static const bool started = [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        // Reading must never write anything next to the file (auxiliary .aux.xml files).
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
        GDALAllRegister();
        return true;
    }();
    (void)started;
}

/// The library's last complaint, for a message.
std::string libraryMessage() {
    const char* m = CPLGetLastErrorMsg();
    return m && *m ? std::string(" (") + m + ")" : std::string();
}

struct DatasetCloser {
    void operator()(void* ds) const {
        if (ds) GDALClose(ds);
    }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

Result openDataset(const std::string& path, DatasetPtr& out) {
    startLibrary();
    CPLErrorReset();
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds)
        return Result::fail(Msg::BadFormat,
                            "The GDAL library cannot open the file: it is damaged or of no format GDAL reads" +
                                libraryMessage() + ".");
    out.reset(ds);
    return Result::success();
}

bool isColour(GDALDatasetH ds) {
    if (GDALGetRasterCount(ds) < 3) return false;
    const GDALColorInterp want[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    for (int i = 0; i < 3; ++i) {
        GDALRasterBandH b = GDALGetRasterBand(ds, i + 1);
        if (!b || GDALGetRasterDataType(b) != GDT_Byte || GDALGetRasterColorInterpretation(b) != want[i]) return false;
    }
    return true;
}

Result probeDataset(const std::string& path, DatasetShape& shape) {
    DatasetPtr ds;
    if (Result r = openDataset(path, ds); !r) return r;
    GDALDatasetH h = ds.get();
    shape.width = GDALGetRasterXSize(h);
    shape.height = GDALGetRasterYSize(h);
    shape.bands = GDALGetRasterCount(h);
    GDALDriverH driver = GDALGetDatasetDriver(h);
    shape.driver = driver ? GDALGetDriverLongName(driver) : "GDAL";
    if (shape.bands <= 0) {
        char** sub = GDALGetMetadata(h, "SUBDATASETS");
        const int n = CSLCount(sub) / 2;
        if (n > 0)
            return Result::fail(Msg::NotSupportedYet, "The " + shape.driver + " file holds no raster of its own but " +
                                                          std::to_string(n) +
                                                          " sub-datasets, which cannot be opened one by one yet.");
        return Result::fail(Msg::BadFormat, "The " + shape.driver + " file holds no raster.");
    }
    if (shape.width <= 0 || shape.height <= 0) return Result::fail(Msg::BadFormat, "The GDAL raster has no pixels.");
    shape.colour = isColour(h);
    return Result::success();
}

/// How a band's values are read: the six pixel formats as they are, signed bytes, and the
/// wider types converted to 32-bit floating point (noted in `note`); complex values are refused.
Result bandFormat(GDALRasterBandH band, GDALDataType& readAs, BandShape& shape, std::string& note) {
    const GDALDataType type = GDALGetRasterDataType(band);
    readAs = type;
    switch (type) {
    case GDT_Byte: {
        const char* pixelType = GDALGetMetadataItem(band, "PIXELTYPE", "IMAGE_STRUCTURE");
        shape.bits = 8;
        shape.kind = pixelType && std::strcmp(pixelType, "SIGNEDBYTE") == 0 ? DataKind::Signed : DataKind::Unsigned;
        return Result::success();
    }
    case GDT_UInt16: shape.bits = 16, shape.kind = DataKind::Unsigned; return Result::success();
    case GDT_Int16: shape.bits = 16, shape.kind = DataKind::Signed; return Result::success();
    case GDT_UInt32: shape.bits = 32, shape.kind = DataKind::Unsigned; return Result::success();
    case GDT_Int32: shape.bits = 32, shape.kind = DataKind::Signed; return Result::success();
    case GDT_Float32: shape.bits = 32, shape.kind = DataKind::Float; return Result::success();
    case GDT_Float64:
    case GDT_Int64:
    case GDT_UInt64:
        readAs = GDT_Float32;
        shape.bits = 32;
        shape.kind = DataKind::Float;
        note = std::string("Values converted from ") + GDALGetDataTypeName(type) + " to 32-bit floating point.";
        return Result::success();
    default:
        return Result::fail(Msg::NotSupportedYet, std::string("Its values are ") + GDALGetDataTypeName(type) +
                                                      ", which cannot be opened as an image.");
    }
}

/// The linear model of the dataset's geotransform in metres or degrees; a pixel model when it
/// has no geotransform or no known reference system.
CoordModel coordinatesOf(GDALDatasetH ds) {
    CoordModel model;
    double gt[6] = {};
    if (GDALGetGeoTransform(ds, gt) != CE_None) return model;
    OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
    if (!srs) return model;
    CoordType type;
    double scale = 1; // map units to metres or degrees
    if (OSRIsProjected(srs)) {
        type = CoordType::Metres;
        scale = OSRGetLinearUnits(srs, nullptr);
    } else if (OSRIsGeographic(srs)) {
        type = CoordType::Degrees;
        scale = OSRGetAngularUnits(srs, nullptr) * 180.0 / std::numbers::pi;
    } else {
        return model;
    }
    if (!std::isfinite(scale) || scale <= 0) return model;
    // X = gt0 + gt1 x + gt2 y, Y = gt3 + gt4 x + gt5 y, from the corner of pixel (0, 0).
    model.SetAffine(type, gt[0] * scale, gt[1] * scale, gt[2] * scale, gt[3] * scale, gt[4] * scale, gt[5] * scale);
    return model;
}

/// "KEY=VALUE" lines of a metadata list, up to the byte limit.
void appendMetadata(char** items, std::string& text) {
    for (char** p = items; p && *p; ++p) {
        if (text.size() >= kMaxMetadataText) {
            text += "...\n";
            return;
        }
        text += *p;
        text += '\n';
    }
}

/// The band's description, then the dataset's and the band's metadata.
std::string descriptionOf(GDALDatasetH ds, GDALRasterBandH band, const std::string& note) {
    std::string text;
    if (band) {
        const char* d = GDALGetDescription(band);
        if (d && *d) text = std::string(d) + "\n";
    }
    appendMetadata(GDALGetMetadata(ds, nullptr), text);
    if (band) appendMetadata(GDALGetMetadata(band, nullptr), text);
    if (!note.empty()) text += note + "\n";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string paletteOf(GDALRasterBandH band) {
    if (GDALGetRasterColorInterpretation(band) != GCI_PaletteIndex) return {};
    GDALColorTableH table = GDALGetRasterColorTable(band);
    if (!table || GDALGetPaletteInterpretation(table) != GPI_RGB) return {};
    std::string rgb;
    const int n = std::min(GDALGetColorEntryCount(table), 256);
    for (int i = 0; i < n; ++i) {
        const GDALColorEntry* e = GDALGetColorEntry(table, i);
        if (!e) break;
        for (short c : {e->c1, e->c2, e->c3}) rgb += static_cast<char>(std::clamp<short>(c, 0, 255));
    }
    return rgb;
}

/// Passes GDAL's progress on to the parent, once per percent; the parent's cancel (a closed
/// pipe) stops the read. A read in parts maps each part's progress into its share of the whole.
struct ProgressRelay {
    LibraryChild* child = nullptr;
    double base = 0, share = 1;
    int last = -1;
    static int CPL_STDCALL callback(double done, const char*, void* data) {
        auto* self = static_cast<ProgressRelay*>(data);
        const double whole = self->base + std::clamp(done, 0.0, 1.0) * self->share;
        const int pct = std::clamp(static_cast<int>(whole * 100), 0, 100);
        if (pct == self->last) return TRUE;
        self->last = pct;
        return self->child->report(pct, 100) ? TRUE : FALSE;
    }
};

/// What the parent asks the child to read.
struct ReadRequest {
    int band = 0; // 0-based; the colour image is band 0
    Rect area;
    int stepX = 1, stepY = 1;
    int outW = 0, outH = 0;
};

Result readImage(const std::string& path, const ReadRequest& q, std::span<std::byte> out, LibraryChild& child,
                 BandShape& shape) {
    DatasetPtr ds;
    if (Result r = openDataset(path, ds); !r) return r;
    GDALDatasetH h = ds.get();
    if (GDALGetRasterXSize(h) < q.area.right || GDALGetRasterYSize(h) < q.area.bottom)
        return Result::fail(Msg::BadFormat, "The GDAL raster changed while it was being read.");
    const bool colour = isColour(h);
    GDALRasterBandH band = GDALGetRasterBand(h, colour ? 1 : q.band + 1);
    if (!band) return Result::fail(Msg::BadArgument, "There is no such band in the file.");
    GDALDataType readAs = GDT_Byte;
    std::string note;
    if (colour) {
        shape.bits = 24;
        shape.kind = DataKind::Unsigned;
    } else {
        if (Result r = bandFormat(band, readAs, shape, note); !r) return r;
        int hasNull = 0;
        const double v = GDALGetRasterNoDataValue(band, &hasNull);
        if (hasNull && std::isfinite(v)) shape.nullValue = v;
        shape.palette = paletteOf(band);
    }
    shape.description = descriptionOf(h, colour ? nullptr : band, note);
    shape.coords = coordinatesOf(h);

    const std::size_t B = static_cast<std::size_t>(shape.bits / 8);
    const std::size_t rowBytes = B * static_cast<std::size_t>(q.outW);
    if (rowBytes * static_cast<std::size_t>(q.outH) > out.size()) return Result::fail(Msg::OutOfMemory);
    // Colour comes as blue, green and red bytes, the order of the display block.
    int bandMap[] = {3, 2, 1};
    auto read = [&](int x, int y, int w, int hgt, void* buf, int bufW, int bufH, GSpacing pixel, GSpacing line,
                    GDALRasterIOExtraArg* extra) {
        return colour ? GDALDatasetRasterIOEx(h, GF_Read, x, y, w, hgt, buf, bufW, bufH, GDT_Byte, 3, bandMap, pixel,
                                              line, 1, extra)
                      : GDALRasterIOEx(band, GF_Read, x, y, w, hgt, buf, bufW, bufH, readAs, pixel, line, extra);
    };
    const GSpacing pixel = static_cast<GSpacing>(B);
    auto failed = [] {
        return Result::fail(Msg::BadFormat, "The GDAL library cannot read the data: the file is damaged or truncated" +
                                                libraryMessage() + ".");
    };
    ProgressRelay relay{&child};
    CPLErrorReset();
    if (q.stepX == 1 && q.stepY == 1) {
        // In parts of twenty to a hundred (or of one row each in images of fewer than twenty
        // rows), of whole rows of blocks where blocks are small; each part's progress through
        // GDAL's callback (not every driver calls it, so each part ends with a call too).
        int blockW = 0, blockH = 0;
        GDALGetBlockSize(band, &blockW, &blockH);
        // Parts of at most outH / 20 rows (rounded down) make twenty parts at least.
        const int fewest = std::max(1, (q.outH + 99) / 100), most = std::max(1, q.outH / 20);
        int rows = std::max(1, blockH);
        if (rows < fewest) rows = (fewest + rows - 1) / rows * rows;
        rows = std::min(rows, most);
        for (int r0 = 0; r0 < q.outH; r0 += rows) {
            const int n = std::min(rows, q.outH - r0);
            relay.base = static_cast<double>(r0) / q.outH;
            relay.share = static_cast<double>(n) / q.outH;
            GDALRasterIOExtraArg extra;
            INIT_RASTERIO_EXTRA_ARG(extra);
            extra.pfnProgress = &ProgressRelay::callback;
            extra.pProgressData = &relay;
            if (read(q.area.left, q.area.top + r0, q.outW, n, out.data() + static_cast<std::size_t>(r0) * rowBytes,
                     q.outW, n, pixel, static_cast<GSpacing>(rowBytes), &extra) != CE_None)
                return failed();
            if (!ProgressRelay::callback(1.0, "", &relay)) return Result::fail(Msg::Cancelled);
        }
        return Result::success();
    }
    // With sample steps, each line taken is read whole across the area and every step-th value kept.
    const int span = (q.outW - 1) * q.stepX + 1;
    std::vector<std::byte> line(B * static_cast<std::size_t>(span));
    for (int r = 0; r < q.outH; ++r) {
        const int y = q.area.top + r * q.stepY;
        if (read(q.area.left, y, span, 1, line.data(), span, 1, pixel, static_cast<GSpacing>(line.size()), nullptr) !=
            CE_None)
            return failed();
        std::byte* dst = out.data() + static_cast<std::size_t>(r) * rowBytes;
        for (int c = 0; c < q.outW; ++c)
            std::memcpy(dst + static_cast<std::size_t>(c) * B,
                        line.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(q.stepX) * B, B);
        if (!ProgressRelay::callback(static_cast<double>(r + 1) / q.outH, "", &relay))
            return Result::fail(Msg::Cancelled);
    }
    return Result::success();
}

// ---- the parent's side ----

class GdalFile final : public CImageFile {
public:
    GdalFile() : CImageFile(FileFormat::Gdal) {}

    Size GetSize() override {
        if (!m_probed) probe();
        if (!m_error.ok()) return {-1, -1};
        return {m_width, m_height};
    }

    int BandCount() const override { return m_probed && m_error.ok() && !m_shape.colour ? m_shape.bands : 1; }

    void SetBands(int count, int first, int last) override {
        const int n = std::max(1, BandCount());
        m_firstBand = std::clamp(first, 0, n - 1);
        m_lastBand = std::clamp(last, m_firstBand, n - 1);
    }

    Result Read(PackedBitmap& display) override {
        if (!m_probed) probe();
        if (!m_error.ok()) return m_error;
        if (!m_reading) {
            m_reading = true;
            m_band = m_firstBand;
        }
        const Result r = readBand(m_band, display);
        m_read = m_band;
        ++m_band;
        m_moreBands = r.ok() && m_band <= m_lastBand;
        return r;
    }

    bool SkipImage(std::string& what) override {
        if (!m_reading) return false;
        what = m_shape.colour ? "the colour image" : "band " + std::to_string(m_read + 1);
        m_moreBands = m_band <= m_lastBand;
        return m_moreBands;
    }

    // Several bands: each title gets the 1-based number of its band in the file.
    void MakeBandTitle(CImageDoc& doc, int) override {
        if (BandCount() > 1) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "#%02d", m_read + 1);
            SetTitle(doc, buf);
        } else {
            SetTitle(doc, {});
        }
    }

    void MakeColourTable(PackedBitmap& block) override {
        CImageFile::MakeColourTable(block);
        auto t = block.colourTable();
        const std::size_t entries = m_palette.size() / 3;
        for (std::size_t i = 0; i < entries && 4 * i + 3 < t.size(); ++i) {
            t[4 * i] = static_cast<std::byte>(m_palette[3 * i + 2]);
            t[4 * i + 1] = static_cast<std::byte>(m_palette[3 * i + 1]);
            t[4 * i + 2] = static_cast<std::byte>(m_palette[3 * i]);
        }
    }

private:
    void probe() {
        m_probed = true;
        if (m_path.empty()) {
            m_error = Result::fail(Msg::FailedToOpen, "The GDAL library opens files by name, and this one has none.");
            return;
        }
        std::string reply;
        Result r = runLibraryChild(
            kLibrary, nullptr,
            [&](LibraryChild& child) {
                DatasetShape s;
                const Result found = probeDataset(m_path, s);
                return child.reply(
                    MessageWriter().result(found).i64(s.width).i64(s.height).i64(s.bands).i64(s.colour).text(s.driver));
            },
            reply);
        MessageReader in(reply);
        if (r) r = in.result();
        m_shape.width = in.i32();
        m_shape.height = in.i32();
        m_shape.bands = in.i32();
        m_shape.colour = in.i64() != 0;
        m_shape.driver = in.text();
        if (r && !in.ok()) r = Result::fail(Msg::BadFormat, "The GDAL library's answer was cut short.");
        if (!r) {
            m_error = r;
            return;
        }
        m_width = m_shape.width;
        m_height = m_shape.height;
        m_firstBand = 0;
        m_lastBand = BandCount() - 1;
    }

    /// Refuses reads far larger than the file could hold even compressed: a damaged header must
    /// not make us allocate gigabytes.
    Result checkSize(int outW, int outH) const {
        std::uint64_t fileSize = 0;
        if (m_src) fileSize = m_src->size();
        else if (auto src = FileSource::open(m_path)) fileSize = src->size();
        const std::uint64_t need = static_cast<std::uint64_t>(outW) * static_cast<std::uint64_t>(outH) * 4;
        const std::uint64_t limit = std::max<std::uint64_t>(1ull << 30, fileSize * 1024);
        if (need > limit || need > kMaxBlockBytes)
            return Result::fail(Msg::OutOfMemory, "The image is too large for the file that holds it.");
        return Result::success();
    }

    Result readBand(int band, PackedBitmap& display) {
        ReadWindow win;
        if (Result r = readWindow(m_width, m_height, win); !r) return r;
        if (Result r = checkSize(win.width, win.height); !r) return r;
        // Four bytes a value at most; pages the child does not write cost nothing.
        SharedMemory rows =
            SharedMemory::allocate(static_cast<std::size_t>(win.width) * static_cast<std::size_t>(win.height) * 4);
        if (rows.empty()) return Result::fail(Msg::OutOfMemory);
        ReadRequest q;
        q.band = band;
        q.area = win.area;
        q.stepX = win.stepX;
        q.stepY = win.stepY;
        q.outW = win.width;
        q.outH = win.height;
        std::string reply;
        Result r = runLibraryChild(
            kLibrary, progress(),
            [&](LibraryChild& child) {
                BandShape s;
                const Result read = readImage(m_path, q, rows.bytes(), child, s);
                MessageWriter out;
                out.result(read).i64(s.bits).i64(static_cast<int>(s.kind)).f64(s.nullValue).text(s.description);
                out.text(s.palette);
                packCoords(s.coords, out);
                return child.reply(out);
            },
            reply);
        MessageReader in(reply);
        if (r) r = in.result();
        BandShape s;
        s.bits = in.i32();
        s.kind = static_cast<DataKind>(in.i32());
        s.nullValue = in.f64();
        s.description = in.text();
        s.palette = in.text();
        s.coords = unpackCoords(in);
        if (!r) return r;
        if (!in.ok()) return Result::fail(Msg::BadFormat, "The GDAL library's answer was cut short.");
        PackedBitmap disp, raw;
        ValueStats stats;
        if (Result t = takeSharedRows(rows.bytes(), win.width, win.height, s.bits, s.kind, disp, raw, stats); !t)
            return t;
        m_palette = s.palette;
        if (s.bits != 24) MakeColourTable(disp);
        m_description = s.description;
        m_coords = s.coords;
        m_nullValue = s.nullValue;
        m_area = win.area;
        m_bits = s.bits;
        m_dataKind = s.kind;
        m_stats = stats;
        m_raw = std::move(raw);
        display = std::move(disp);
        return Result::success();
    }

    DatasetShape m_shape;
    bool m_probed = false;
    bool m_reading = false;
    int m_band = 0; // next band to read (0-based)
    int m_read = 0; // band read last
    std::string m_palette;
};

std::unique_ptr<CImageFile> makeGdalFile() { return std::make_unique<GdalFile>(); }

/// Whether a GDAL driver takes the file, asked in a child process like every other call.
bool gdalIdentifies(const std::string& path) {
    std::string reply;
    const Result r = runLibraryChild(
        kLibrary, nullptr,
        [&](LibraryChild& child) {
            startLibrary();
            const bool found = GDALIdentifyDriverEx(path.c_str(), GDAL_OF_RASTER, nullptr, nullptr) != nullptr;
            return child.reply(MessageWriter().i64(found));
        },
        reply);
    MessageReader in(reply);
    return r && in.i64() != 0 && in.ok();
}

} // namespace

} // namespace tarnu

#else // without GDAL the files no other reader takes go to the flat reader

namespace tarnu {
namespace {

std::unique_ptr<CImageFile> makeGdalFile() { return nullptr; }
bool gdalIdentifies(const std::string&) { return false; }

} // namespace
} // namespace tarnu

#endif

namespace tarnu {

namespace {

constexpr std::string_view kGdalExtensions[] = {".jp2", ".img"};

} // namespace

// Read only: what GDAL reads is saved as native files. The first bytes of JPEG 2000 (the JP2
// signature box or a bare codestream), ERDAS Imagine and BigTIFF files are recognised here;
// every other format GDAL knows is identified by the library from the file's path, after all
// other rows and before the flat reader.
const FormatInfo kGdalFormat{
    .keyword = "gdal",
    .name = "GDAL",
    .recognises =
        [](std::span<const std::byte> head, std::uint64_t) {
            return headStartsWith(head, std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12)) ||
                   headStartsWith(head, "\xFF\x4F\xFF\x51") || headStartsWith(head, "EHFA_HEADER_TAG") ||
                   headStartsWith(head, std::string_view("II+\0", 4)) ||
                   headStartsWith(head, std::string_view("MM\0+", 4));
        },
    .make = makeGdalFile,
    .extensions = kGdalExtensions,
    .claimsExtensions = false,
    .signature = std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12),
    .identifies = gdalIdentifies,
};

} // namespace tarnu
