// TIFF and GeoTIFF through libtiff. Every full-resolution directory (page) is an image; the
// samples of a page are its bands, except 8-bit RGB kept together as 24-bit colour. Strips and
// tiles are decoded as the rows of the extraction area reach them, one strip or one row of
// tiles at a time, so that a large file never has to be decoded whole.
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "image/row_convert.h"

#ifdef TARNU_HAVE_TIFF

#include "base/text.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarnu {

namespace {

// GeoTIFF and GDAL tags libtiff does not know by itself.
constexpr ttag_t kGeoPixelScale = 33550;
constexpr ttag_t kIntergraphMatrix = 33920;
constexpr ttag_t kGeoTiePoints = 33922;
constexpr ttag_t kGeoTransformation = 34264;
constexpr ttag_t kGeoKeyDirectory = 34735;
constexpr ttag_t kGeoDoubleParams = 34736;
constexpr ttag_t kGeoAsciiParams = 34737;
constexpr ttag_t kGdalNoData = 42113;

// Field names are kept as string literals for the life of the program, as libtiff requires.
const TIFFFieldInfo kGeoFields[] = {
    {kGeoPixelScale, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoPixelScale")},
    {kIntergraphMatrix, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("Intergraph TransformationMatrix")},
    {kGeoTransformation, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoTransformationMatrix")},
    {kGeoTiePoints, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoTiePoints")},
    {kGeoKeyDirectory, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
    {kGeoDoubleParams, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoDoubleParams")},
    {kGeoAsciiParams, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GeoASCIIParams")},
    {kGdalNoData, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
};

TIFFExtendProc g_parentExtender = nullptr;

void extendTags(TIFF* tif) {
    TIFFMergeFieldInfo(tif, kGeoFields, sizeof kGeoFields / sizeof kGeoFields[0]);
    if (g_parentExtender) g_parentExtender(tif);
}

/// Registers the extra tags once for every handle libtiff opens, and silences libtiff's
/// process-wide error and warning output: the core never prints.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        g_parentExtender = TIFFSetTagExtender(extendTags);
    });
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// libtiff reads through these, serially, from the handler's byte source.
struct Stream {
    ByteSource* src = nullptr;
    std::uint64_t pos = 0;
};

tmsize_t streamRead(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<Stream*>(h);
    if (n <= 0) return 0;
    const std::size_t got = s->src->readAt(s->pos, buf, static_cast<std::size_t>(n));
    s->pos += got;
    return static_cast<tmsize_t>(got);
}
tmsize_t streamWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t streamSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<Stream*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = s->pos;
    else if (whence == SEEK_END) base = s->src->size();
    const std::uint64_t to = base + off;
    if (to < base || to > (std::uint64_t{1} << 62)) return static_cast<toff_t>(-1);
    s->pos = to;
    return to;
}
int streamClose(thandle_t) { return 0; }
toff_t streamSize(thandle_t h) { return static_cast<Stream*>(h)->src->size(); }
int streamMap(thandle_t, void**, toff_t*) { return 0; }
void streamUnmap(thandle_t, void*, toff_t) {}

// Limits on what a file may make us allocate before its data has proved to exist.
constexpr std::uint64_t kMaxUnitBytes = 256ull << 20; // one decoded strip or tile
constexpr std::uint64_t kMaxCacheBytes = 1ull << 30;  // one decoded row of tiles
constexpr std::uint64_t kMaxLibAlloc = 512ull << 20;  // any single allocation inside libtiff
// Compressed data expands at most this much (deflate's limit is about 1032, LZW's a few
// thousand); a page claiming more pixels than that is refused as absurd.
constexpr std::uint64_t kMaxExpansion = 4096;
constexpr std::uint64_t kSmallImageBytes = 64ull << 20;
constexpr int kMaxDirectories = 65536;

/// How the samples of one directory are stored and what images they give.
struct PageLayout {
    int width = 0, height = 0;
    int spp = 1; // samples per pixel
    int bps = 8; // bits per sample as stored: 1, 2, 4, 8, 16 or 32
    DataKind kind = DataKind::Unsigned;
    bool separate = false; // PlanarConfiguration 2
    bool rgb24 = false;    // 8-bit RGB kept together as 24-bit colour
    int bands = 1;
    bool tiled = false;
    int unitWidth = 0, unitHeight = 0; // a strip is a tile as wide as the image
    std::uint64_t unitBytes = 0;       // decoded bytes of one strip or tile (one plane)
    std::uint64_t unitRowBytes = 0;    // bytes of one row inside a strip or tile
    int colourCount = 256;
    std::vector<std::byte> colourTable; // colourCount BGR0 entries
    std::string description;
    CoordModel coords;
    double nullValue = kNoNull;

    int outBits() const { return rgb24 ? 24 : bps < 8 ? 8 : bps; }
};

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += 1 + static_cast<std::size_t>(n);
    }
    return true;
}

/// The text of an ASCII tag: UTF-8 as most writers use it, else Latin-1.
std::string tagText(const char* text) {
    std::string s = isUtf8(text) ? std::string(text) : latin1ToUtf8(text);
    // Line ends become "\n" whatever the writer used.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

/// Fills the linear model from the GeoTIFF tags of the current directory: the model type key,
/// then either pixel scale and tie point or a transformation matrix. Leaves the model alone
/// when the tags do not describe a projected or geographic linear grid.
void readGeoreference(TIFF* tif, CoordModel& model) {
    std::uint16_t nKeys = 0;
    std::uint16_t* keys = nullptr;
    if (!TIFFGetField(tif, kGeoKeyDirectory, &nKeys, &keys) || !keys || nKeys < 4) return;
    const int declared = keys[3];
    const int count = std::min(declared, (nKeys - 4) / 4);
    int modelType = 0, rasterType = 1;
    for (int i = 0; i < count; ++i) {
        const std::uint16_t* k = keys + 4 + 4 * i;
        if (k[1] != 0) continue; // the value lives in another tag: not a short key
        if (k[0] == 1024) modelType = k[3];
        else if (k[0] == 1025) rasterType = k[3];
    }
    CoordType type;
    if (modelType == 1) type = CoordType::Metres;
    else if (modelType == 2) type = CoordType::Degrees;
    else return;
    // Pixel-is-point rasters tie the centre of pixel (0, 0); the model maps pixel corners.
    const double shift = rasterType == 2 ? 0.5 : 0.0;

    std::uint16_t nScale = 0, nTie = 0, nMatrix = 0;
    double *scale = nullptr, *tie = nullptr, *matrix = nullptr;
    const bool hasScale = TIFFGetField(tif, kGeoPixelScale, &nScale, &scale) && scale && nScale >= 2;
    const bool hasTie = TIFFGetField(tif, kGeoTiePoints, &nTie, &tie) && tie && nTie >= 6;
    if (hasScale && hasTie) {
        const double dx = scale[0], dy = -scale[1];
        // The tie point joins raster point (I, J) to model point (X, Y).
        const double x0 = tie[3] - (tie[0] + shift) * dx;
        const double y0 = tie[4] - (tie[1] + shift) * dy;
        model.SetLinear(type, x0, y0, dx, dy);
        return;
    }
    if ((TIFFGetField(tif, kGeoTransformation, &nMatrix, &matrix) ||
         TIFFGetField(tif, kIntergraphMatrix, &nMatrix, &matrix)) &&
        matrix && nMatrix >= 16) {
        // X = a x + b y + c, Y = d x + e y + f (rows of a 4 x 4 matrix).
        const double a = matrix[0], b = matrix[1], d = matrix[4], e = matrix[5];
        const double c = matrix[3] - shift * (a + b), f = matrix[7] - shift * (d + e);
        // A rotated grid is still of order 1, with the cross terms and the exact inverse.
        model.SetAffine(type, c, a, b, f, d, e);
    }
}

class TiffFile final : public CImageFile {
public:
    TiffFile() : CImageFile(FileFormat::Tiff) {}

    Size GetSize() override {
        if (!m_opened) open();
        if (!m_error.ok()) return {-1, -1};
        return {m_width, m_height};
    }

    int BandCount() const override { return m_opened && m_error.ok() ? m_page.bands : 1; }

    void SetBands(int count, int first, int last) override {
        const int n = std::max(1, count);
        m_firstBand = std::clamp(first, 0, n - 1);
        m_lastBand = std::clamp(last, m_firstBand, n - 1);
    }

    void MakeColourTable(PackedBitmap& block) override {
        auto t = block.colourTable();
        if (m_page.colourTable.size() == t.size())
            std::copy(m_page.colourTable.begin(), m_page.colourTable.end(), t.begin());
        else CImageFile::MakeColourTable(block);
    }

    Result Read(PackedBitmap& display) override {
        if (!m_opened) open();
        if (!m_error.ok()) return m_error;
        m_moreBands = false;
        if (m_readStarted && m_nextPage) {
            m_nextPage = false;
            if (Result r = selectPage(m_pageIndex + 1); !r) {
                m_pageFailed = true;
                m_sequence = m_bandsBefore + 1;
                return r;
            }
        } else if (!m_readStarted) {
            m_readStarted = true;
            m_requestedWhole = m_area.empty() || wholeArea();
            m_requested = m_area;
            m_band = m_firstBand;
            startPageBands();
        }
        m_pageFailed = false;
        const Result r = readBand(m_band, display);
        m_sequence = m_bandsBefore + m_band + 1;
        m_readBand = m_band;
        // Where the next read starts, whether this one succeeded or not.
        bool more = true;
        if (m_band < m_pageLast) ++m_band;
        else if (m_pageIndex + 1 < static_cast<int>(m_dirs.size())) m_nextPage = true;
        else more = false;
        m_moreAfterFailure = more;
        m_moreBands = r.ok() && more;
        return r;
    }

    /// A page whose directory cannot be used counts as one image; a band that cannot be
    /// decoded is passed over like one read.
    bool SkipImage(std::string& what) override {
        if (!m_readStarted) return false;
        const bool pages = m_dirs.size() > 1;
        if (m_pageFailed) {
            what = "page " + std::to_string(m_pageIndex + 1);
            m_page = PageLayout{}; // one image, for the numbering of the pages after it
            m_pageFailed = false;
            m_nextPage = m_pageIndex + 1 < static_cast<int>(m_dirs.size());
            m_moreBands = m_nextPage;
            return m_moreBands;
        }
        if (pages && m_page.bands == 1) what = "page " + std::to_string(m_pageIndex + 1);
        else if (pages) what = "band " + std::to_string(m_readBand + 1) + " of page " + std::to_string(m_pageIndex + 1);
        else what = m_page.bands > 1 ? "band " + std::to_string(m_readBand + 1) : "the image";
        m_moreBands = m_moreAfterFailure;
        return m_moreBands;
    }

    /// The bands chosen on the first page, and at least one image for every other page (their
    /// band counts are known only when they are read).
    int ImageCount(int atMost) override {
        if (!m_opened) open();
        if (!m_error.ok()) return 1;
        const long long first = std::max(1, m_lastBand - m_firstBand + 1);
        return static_cast<int>(std::min<long long>(first + static_cast<long long>(m_dirs.size()) - 1, atMost + 1LL));
    }

    // A file of several images numbers each by its place among all pages and bands.
    void SetTitle(CImageDoc& doc, const std::string& suffix) override {
        if (suffix.empty() && (m_dirs.size() > 1 || m_page.bands > 1)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "#%02d", m_sequence);
            CImageFile::SetTitle(doc, buf);
        } else {
            CImageFile::SetTitle(doc, suffix);
        }
    }
    void MakeBandTitle(CImageDoc& doc, int) override { SetTitle(doc, {}); }

private:
    static int onMessage(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
        auto* self = static_cast<TiffFile*>(user);
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        self->m_libMessage = buf;
        (void)module;
        return 1; // handled: nothing reaches the process-wide handlers
    }
    // Warnings are kept only when a tag had to be dropped: its value lies outside the file or
    // makes no sense, which is damage the open works around.
    static int onWarning(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
        auto* self = static_cast<TiffFile*>(user);
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        if (std::strstr(buf, "tag ignored")) self->m_droppedTags.emplace_back(buf);
        return 1;
    }

    Result fail(const std::string& why) const {
        std::string detail = why;
        if (!m_libMessage.empty()) detail += " (" + plainLibMessage(m_libMessage) + ")";
        return Result::fail(Msg::BadFormat, detail);
    }

    /// libtiff's text without what means nothing to the user: a strip read reports its
    /// "scanline" as -1 printed unsigned.
    static std::string plainLibMessage(std::string text) {
        for (const char* noise : {"Read error at scanline 4294967295; ", "Read error at scanline 4294967295"}) {
            const auto at = text.find(noise);
            if (at != std::string::npos) text.erase(at, std::char_traits<char>::length(noise));
        }
        return text;
    }

    void open() {
        m_opened = true;
        if (!m_src) {
            m_error = Result::fail(Msg::FailedToOpen, "No file.");
            return;
        }
        initLibrary();
        m_stream.src = m_src;
        m_stream.pos = 0;
        std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
        if (!opts) {
            m_error = Result::fail(Msg::OutOfMemory);
            return;
        }
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(kMaxLibAlloc));
        TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), &TiffFile::onMessage, this);
        TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), &TiffFile::onWarning, this);
        m_tif.reset(TIFFClientOpenExt(m_path.empty() ? "TIFF" : m_path.c_str(), "r", &m_stream, streamRead, streamWrite,
                                      streamSeek, streamClose, streamSize, streamMap, streamUnmap, opts.get()));
        if (!m_tif) {
            m_error = fail("The TIFF file cannot be opened: its header or first directory is damaged.");
            return;
        }
        // Reduced-resolution copies and transparency masks belong to the image before them.
        int seen = 0;
        for (;;) {
            std::uint32_t subfile = 0;
            std::uint16_t oldSubfile = 0;
            bool extra = TIFFGetField(m_tif.get(), TIFFTAG_SUBFILETYPE, &subfile) &&
                         (subfile & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) != 0;
            if (TIFFGetField(m_tif.get(), TIFFTAG_OSUBFILETYPE, &oldSubfile) && oldSubfile == OFILETYPE_REDUCEDIMAGE)
                extra = true;
            if (!extra) m_dirs.push_back(TIFFCurrentDirectory(m_tif.get()));
            if (++seen >= kMaxDirectories || TIFFLastDirectory(m_tif.get())) break;
            m_libMessage.clear();
            if (!TIFFReadDirectory(m_tif.get())) {
                // The chain of directories goes on, but the next one cannot be read: the pages
                // read so far open, the rest are reported missing.
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "The file is damaged: the directory after page %zu cannot be read, so the pages from "
                              "there on are missing",
                              std::max<std::size_t>(m_dirs.size(), 1));
                warn(buf + (m_libMessage.empty() ? std::string(".") : " (" + m_libMessage + ")."));
                break;
            }
        }
        if (m_dirs.empty()) m_dirs.push_back(0);
        m_libMessage.clear();
        if (Result r = selectPage(0); !r) {
            m_error = r;
            return;
        }
        // By default every band of the first page is read.
        m_firstBand = 0;
        m_lastBand = m_page.bands - 1;
        m_bandsBefore = 0;
    }

    /// Makes page i current: its directory, layout, description, coordinates and null value.
    Result selectPage(int i) {
        if (i > 0) m_bandsBefore += m_page.bands;
        m_pageIndex = i;
        m_cache = {};
        m_droppedTags.clear();
        if (!TIFFSetDirectory(m_tif.get(), m_dirs[static_cast<std::size_t>(i)]))
            return fail("A directory of the TIFF file cannot be read.");
        PageLayout page;
        if (Result r = parseLayout(page); !r) {
            if (m_pageIndex > 0) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "Page %d: ", i + 1);
                return Result::fail(r.id(), buf + r.detail());
            }
            return r;
        }
        warnDroppedTags(page);
        m_page = std::move(page);
        m_width = m_page.width;
        m_height = m_page.height;
        m_description = m_page.description;
        m_coords = m_page.coords;
        m_nullValue = m_page.nullValue;
        m_colours = m_page.colourCount;
        if (i > 0) startPageBands();
        return Result::success();
    }

    /// Tells which tags of the current page libtiff had to drop, the georeferencing first.
    void warnDroppedTags(const PageLayout& page) {
        if (m_droppedTags.empty()) return;
        char where[48] = "";
        if (m_dirs.size() > 1) std::snprintf(where, sizeof where, " on page %d", m_pageIndex + 1);
        static constexpr const char* kGeoNames[] = {"GeoPixelScale",           "Intergraph TransformationMatrix",
                                                    "GeoTransformationMatrix", "GeoTiePoints",
                                                    "GeoKeyDirectory",         "GeoDoubleParams",
                                                    "GeoASCIIParams"};
        std::string geo, other;
        for (std::string m : m_droppedTags) {
            if (const auto end = m.rfind("; tag ignored"); end != std::string::npos) m.resize(end);
            const bool isGeo = std::any_of(std::begin(kGeoNames), std::end(kGeoNames), [&](const char* name) {
                return m.find('"' + std::string(name) + '"') != std::string::npos;
            });
            std::string& list = isGeo ? geo : other;
            list += (list.empty() ? "" : ", ") + m;
        }
        m_droppedTags.clear();
        if (!geo.empty())
            warn("The file is damaged: the georeferencing" + std::string(where) + " cannot be read (" + geo + "), " +
                 (page.coords.type() == CoordType::Pixel ? "so the image has no map coordinates."
                                                         : "so its map coordinates may be wrong."));
        if (!other.empty()) warn("The file is damaged: tags" + std::string(where) + " cannot be read (" + other + ").");
    }

    // The band range chosen for the first page applies to every page of as many bands; other
    // pages are read whole.
    void startPageBands() {
        if (m_pageIndex == 0 || m_page.bands == m_firstPageBands) {
            m_band = std::min(m_firstBand, m_page.bands - 1);
            m_pageLast = std::min(std::max(m_lastBand, m_band), m_page.bands - 1);
        } else {
            m_band = 0;
            m_pageLast = m_page.bands - 1;
        }
        if (m_pageIndex == 0) m_firstPageBands = m_page.bands;
    }

    Result parseLayout(PageLayout& p) {
        TIFF* tif = m_tif.get();
        std::uint32_t w = 0, h = 0;
        std::uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
        std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
        if (w == 0 || h == 0) return fail("The TIFF image has no pixels.");
        if (w > static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 32) ||
            h > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
            return fail("The TIFF image is absurdly large.");
        if (spp == 0) return fail("The TIFF image has no samples per pixel.");
        p.width = static_cast<int>(w);
        p.height = static_cast<int>(h);
        p.spp = spp;
        p.bps = bps;
        if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16 && bps != 32) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "TIFF samples of %u bits are not supported (only 1, 2, 4, 8, 16 and 32).",
                          static_cast<unsigned>(bps));
            return fail(buf);
        }
        switch (format) {
        case SAMPLEFORMAT_UINT:
        case SAMPLEFORMAT_VOID: p.kind = DataKind::Unsigned; break;
        case SAMPLEFORMAT_INT: p.kind = DataKind::Signed; break;
        case SAMPLEFORMAT_IEEEFP: p.kind = DataKind::Float; break;
        default: return fail("TIFF complex samples are not supported.");
        }
        if (p.kind == DataKind::Float && bps != 32)
            return fail("Only 32-bit floating-point TIFF samples are supported.");
        if (p.kind == DataKind::Signed && bps < 8)
            return fail("Signed TIFF samples of fewer than 8 bits are not supported.");
        if (photometric == PHOTOMETRIC_YCBCR) {
            if (compression == COMPRESSION_JPEG) {
                // The JPEG codec turns YCbCr into RGB itself.
                TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
                photometric = PHOTOMETRIC_RGB;
            } else {
                std::uint16_t sh = 1, sv = 1;
                TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &sh, &sv);
                if (sh != 1 || sv != 1) return fail("Subsampled YCbCr TIFF images are not supported.");
            }
        }
        p.separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
        // 8-bit RGB stored pixel by pixel is one colour image (extra samples such as alpha only
        // widen the pixel); every other set of samples is a set of bands.
        p.rgb24 = photometric == PHOTOMETRIC_RGB && bps == 8 && p.kind == DataKind::Unsigned && !p.separate && spp >= 3;
        p.bands = p.rgb24 ? 1 : spp;

        p.tiled = TIFFIsTiled(tif) != 0;
        std::uint64_t unitBytes = 0, rowBytes = 0;
        if (p.tiled) {
            std::uint32_t tw = 0, th = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
            if (tw == 0 || th == 0 || tw > (1u << 24) || th > (1u << 24)) return fail("The TIFF tile size is invalid.");
            p.unitWidth = static_cast<int>(tw);
            p.unitHeight = static_cast<int>(th);
            rowBytes = TIFFTileRowSize64(tif);
            unitBytes = TIFFTileSize64(tif);
        } else {
            std::uint32_t rps = 0;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
            if (rps == 0) return fail("The TIFF file has zero rows per strip.");
            p.unitWidth = p.width;
            p.unitHeight = static_cast<int>(std::min<std::uint32_t>(rps, h));
            rowBytes = TIFFScanlineSize64(tif);
            unitBytes = TIFFStripSize64(tif);
        }
        // What the layout needs, worked out here rather than trusted.
        const std::uint64_t perPixel = static_cast<std::uint64_t>(p.separate ? 1 : spp) * bps;
        const std::uint64_t needRow = (static_cast<std::uint64_t>(p.unitWidth) * perPixel + 7) / 8;
        if (rowBytes < needRow) return fail("The TIFF strip or tile size does not match the image layout.");
        const std::uint64_t needUnit = rowBytes * static_cast<std::uint64_t>(p.unitHeight);
        if (unitBytes < needUnit) unitBytes = needUnit;
        // What the file may plausibly decode to: uncompressed data is no larger than the file,
        // compressed data expands by a bounded factor.
        const std::uint64_t fileSize = m_src->size();
        const std::uint64_t limit =
            compression == COMPRESSION_NONE ? fileSize : std::max(kSmallImageBytes, fileSize * kMaxExpansion);
        if (unitBytes == 0 || unitBytes > kMaxUnitBytes || unitBytes > limit)
            return fail(compression == COMPRESSION_NONE ? "A TIFF strip or tile is larger than the whole file."
                                                        : "The TIFF strips or tiles are too large to decode.");
        const std::uint64_t pageBytes =
            (static_cast<std::uint64_t>(p.width) * spp * bps + 7) / 8 * static_cast<std::uint64_t>(p.height);
        if (pageBytes > limit) {
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "The TIFF image claims %d x %d pixels of %d samples, more than the %llu-byte file can hold.",
                          p.width, p.height, static_cast<int>(spp), static_cast<unsigned long long>(fileSize));
            return fail(buf);
        }
        p.unitBytes = unitBytes;
        p.unitRowBytes = rowBytes;

        // Colour table of 8-bit and narrower images.
        p.colourCount = bps < 8 ? 1 << bps : 256;
        p.colourTable.assign(static_cast<std::size_t>(p.colourCount) * 4, std::byte{0});
        auto put = [&](int i, unsigned r, unsigned g, unsigned b) {
            auto* e = p.colourTable.data() + 4 * i;
            e[0] = static_cast<std::byte>(b);
            e[1] = static_cast<std::byte>(g);
            e[2] = static_cast<std::byte>(r);
        };
        const int n = p.colourCount;
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (photometric == PHOTOMETRIC_PALETTE && bps <= 8 &&
            TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
            // Some writers store 8-bit components in the 16-bit table; scale only true 16-bit ones.
            bool wide = false;
            for (int i = 0; i < n; ++i) wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
            auto scale = [&](std::uint16_t v) { return wide ? (v * 255u + 32767u) / 65535u : unsigned{v}; };
            for (int i = 0; i < n; ++i) put(i, scale(red[i]), scale(green[i]), scale(blue[i]));
        } else {
            for (int i = 0; i < n; ++i) {
                unsigned level = n > 1 ? static_cast<unsigned>((i * 255 + (n - 1) / 2) / (n - 1)) : 0;
                if (photometric == PHOTOMETRIC_MINISWHITE) level = 255 - level;
                put(i, level, level, level);
            }
        }

        char* text = nullptr;
        if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text) p.description = tagText(text);
        readGeoreference(tif, p.coords);
        char* noData = nullptr;
        if (TIFFGetField(tif, kGdalNoData, &noData) && noData) {
            char* end = nullptr;
            const double v = std::strtod(noData, &end);
            if (end != noData && std::isfinite(v)) p.nullValue = v;
        }
        return Result::success();
    }

    /// The area of the current page to read: the requested one, or the whole page when the
    /// whole first page was asked for or the request falls outside this page.
    Rect pageArea() const {
        const Rect whole{0, 0, m_page.width, m_page.height};
        if (m_requestedWhole) return whole;
        const Rect a = m_requested.intersected(whole);
        return a.empty() ? whole : a;
    }

    /// Decodes the strip or row of tiles holding source line y of a plane, unless cached.
    Result fetchUnitRow(int y, int plane, int firstTile, int lastTile) {
        const int unitRow = y / m_page.unitHeight;
        if (m_cache.unitRow == unitRow && m_cache.plane == plane) return Result::success();
        TIFF* tif = m_tif.get();
        const std::uint64_t tiles = static_cast<std::uint64_t>(lastTile - firstTile + 1);
        if (tiles * m_page.unitBytes > kMaxCacheBytes) return fail("A row of TIFF tiles is too large to decode.");
        const auto bytes = static_cast<std::size_t>(tiles * m_page.unitBytes);
        m_cache.unitRow = -1;
        try {
            m_cache.data.assign(bytes, std::byte{0});
        } catch (const std::bad_alloc&) {
            return Result::fail(Msg::OutOfMemory);
        }
        const auto y0 = static_cast<std::uint32_t>(unitRow) * static_cast<std::uint32_t>(m_page.unitHeight);
        for (int t = firstTile; t <= lastTile; ++t) {
            std::byte* into = m_cache.data.data() + static_cast<std::size_t>(t - firstTile) * m_page.unitBytes;
            const auto size = static_cast<tmsize_t>(m_page.unitBytes);
            tmsize_t got;
            std::uint32_t index;
            if (m_page.tiled) {
                const auto x0 = static_cast<std::uint32_t>(t) * static_cast<std::uint32_t>(m_page.unitWidth);
                index = TIFFComputeTile(tif, x0, y0, 0, static_cast<std::uint16_t>(plane));
                got = TIFFReadEncodedTile(tif, index, into, size);
            } else {
                index = TIFFComputeStrip(tif, y0, static_cast<std::uint16_t>(plane));
                got = TIFFReadEncodedStrip(tif, index, into, size);
            }
            if (got < 0) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "TIFF %s %u cannot be read: the file is truncated or damaged.",
                              m_page.tiled ? "tile" : "strip", index);
                return fail(buf);
            }
        }
        m_cache.unitRow = unitRow;
        m_cache.plane = plane;
        m_cache.firstTile = firstTile;
        return Result::success();
    }

    /// Copies the samples of band k on source line y, every step-th from area.left, into the
    /// output row (24-bit as blue-green-red, narrow samples unpacked to bytes).
    void extractRow(int y, int band, const Rect& area, int step, int outW, std::byte* out) const {
        const PageLayout& p = m_page;
        const std::uint64_t rowInUnit = static_cast<std::uint64_t>(y % p.unitHeight);
        const std::size_t stride = p.separate ? 1 : static_cast<std::size_t>(p.spp);
        const std::size_t sample = p.separate ? 0 : static_cast<std::size_t>(band);
        const int tw = p.unitWidth;
        int x = area.left;
        int c = 0;
        while (c < outW) {
            const int tile = x / tw;
            const std::byte* line = m_cache.data.data() +
                                    static_cast<std::size_t>(tile - m_cache.firstTile) * p.unitBytes +
                                    rowInUnit * p.unitRowBytes;
            const int tileEnd = (tile + 1) * tw;
            for (; c < outW && x < tileEnd; ++c, x += step) {
                const std::size_t xi = static_cast<std::size_t>(x - tile * tw);
                if (p.rgb24) {
                    const std::byte* s = line + xi * stride;
                    out[3 * c] = s[2];
                    out[3 * c + 1] = s[1];
                    out[3 * c + 2] = s[0];
                } else if (p.bps >= 8) {
                    const std::size_t B = static_cast<std::size_t>(p.bps / 8);
                    std::memcpy(out + c * B, line + (xi * stride + sample) * B, B);
                } else {
                    const std::size_t bit = (xi * stride + sample) * static_cast<std::size_t>(p.bps);
                    const unsigned byte = std::to_integer<unsigned>(line[bit / 8]);
                    const unsigned shift = 8 - static_cast<unsigned>(p.bps) - static_cast<unsigned>(bit % 8);
                    out[c] = static_cast<std::byte>((byte >> shift) & ((1u << p.bps) - 1));
                }
            }
        }
    }

    void rowStats(const std::byte* row, int n, ValueStats& s) const {
        addRowStats(row, m_page.outBits(), m_page.kind, n, s);
    }

    Result readBand(int band, PackedBitmap& display) {
        const PageLayout& p = m_page;
        const Rect area = pageArea();
        const int sx = std::max(1, m_stepX), sy = std::max(1, m_stepY);
        const int outW = sampledCount(area.width(), sx);
        const int outH = sampledCount(area.height(), sy);
        const int bits = p.outBits();
        const bool displayOnly = bits == 24 || (bits == 8 && p.kind == DataKind::Unsigned);

        PackedBitmap disp = PackedBitmap::allocate(outW, outH, bits == 24 ? 24 : 8, bits == 24 ? 0 : p.colourCount);
        if (disp.empty()) return Result::fail(Msg::OutOfMemory);
        if (bits != 24) MakeColourTable(disp);
        PackedBitmap raw;
        if (!displayOnly) {
            raw = PackedBitmap::allocate(outW, outH, bits);
            if (raw.empty()) return Result::fail(Msg::OutOfMemory);
        }
        PackedBitmap& target = displayOnly ? disp : raw;
        const int plane = p.separate ? band : 0;
        const int firstTile = area.left / p.unitWidth;
        const int lastTile = (area.right - 1) / p.unitWidth;
        ValueStats stats;
        Progress* prog = progress();
        m_libMessage.clear();
        for (int r = 0; r < outH; ++r) {
            const int y = area.top + r * sy;
            if (Result res = fetchUnitRow(y, plane, firstTile, lastTile); !res) {
                m_cache = {};
                return res;
            }
            std::byte* dst = target.row(r).data();
            extractRow(y, band, area, sx, outW, dst);
            if (bits != 24) rowStats(dst, outW, stats);
            if (prog && !prog->report(r + 1, outH)) {
                m_cache = {};
                return Result::fail(Msg::Cancelled);
            }
        }
        // Another band of the same plane reads the same strips again; a separate plane does not.
        if (p.separate) m_cache = {};
        if (bits != 24) stats.finishRead();
        m_area = area;
        m_bits = bits;
        m_dataKind = bits == 24 ? DataKind::Unsigned : p.kind;
        m_stats = stats;
        m_raw = std::move(raw);
        display = std::move(disp);
        return Result::success();
    }

    struct UnitCache {
        int unitRow = -1;
        int plane = -1;
        int firstTile = 0;
        std::vector<std::byte> data;
    };

    Stream m_stream;
    TiffPtr m_tif;
    bool m_opened = false;
    std::string m_libMessage;               // the last thing libtiff complained about
    std::vector<std::string> m_droppedTags; // libtiff's warnings about tags it dropped
    std::vector<tdir_t> m_dirs;             // directories that are images of their own
    PageLayout m_page;
    int m_pageIndex = 0;
    int m_firstPageBands = 1;
    int m_bandsBefore = 0; // bands of the pages before the current one
    int m_band = 0;        // band of the current page to read next (or just read)
    int m_pageLast = 0;    // last band of the current page to read
    int m_sequence = 1;    // 1-based place of the image just read among all pages and bands
    int m_readBand = 0;    // band of the current page read last
    bool m_readStarted = false;
    bool m_nextPage = false;
    bool m_pageFailed = false;       // the last read stopped at a page that cannot be used
    bool m_moreAfterFailure = false; // whether an image follows the one read last
    bool m_requestedWhole = true;
    Rect m_requested;
    UnitCache m_cache;
};

std::unique_ptr<CImageFile> makeTiffFile() { return std::make_unique<TiffFile>(); }

} // namespace

} // namespace tarnu

#else // no libtiff in this build

namespace tarnu {
namespace {

std::unique_ptr<CImageFile> makeTiffFile() { return nullptr; }

} // namespace
} // namespace tarnu

#endif

namespace tarnu {

namespace {

constexpr std::string_view kTiffExtensions[] = {".tif"};

} // namespace

// Read only: TIFF documents are saved as native files.
const FormatInfo kTiffFormat{
    .keyword = "tiff",
    .name = "TIFF",
    .recognises =
        [](std::span<const std::byte> head, std::uint64_t) {
            // "II" and 42 little-endian, or "MM" and 42 big-endian.
            return headStartsWith(head, std::string_view("II*\0", 4)) ||
                   headStartsWith(head, std::string_view("MM\0*", 4));
        },
    .make = makeTiffFile,
    .extensions = kTiffExtensions,
    .signature = std::string_view("II*\0", 4),
};

} // namespace tarnu
