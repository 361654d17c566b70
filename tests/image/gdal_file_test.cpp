// The GDAL reader: files written here by GDAL's own drivers (ENVI, ERDAS Imagine, JPEG 2000
// through OpenJPEG, PNG, a tiled Cloud-Optimised GeoTIFF with overviews, BigTIFF, VRT) opened
// through the format table, their values, null values, band descriptions and georeferencing
// compared with what was written; the program's own readers keeping their formats; areas,
// steps, progress and cancel; damaged bands left out; malformed files; the limit on the number
// of images; and tarnu-cli info of a file GDAL reads.
#include "base/byte_source.h"
#include "base/isolated.h"
#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#ifdef TARNU_TEST_GDAL

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

bool readerBuiltIn() { return kGdalFormat.make() != nullptr; }

#define SKIP_WITHOUT_READER()                                                                                          \
    if (!readerBuiltIn()) GTEST_SKIP() << "skipped: this build has no GDAL reader"

// ---- writing test files with GDAL's drivers ------------------------------------------------

/// What to write: size, bands, type, values, georeferencing, nulls and band descriptions.
struct Raster {
    int width = 5, height = 4, bands = 1;
    GDALDataType type = GDT_UInt16;
    /// The value of band b (0-based) at (x, y).
    std::function<double(int, int, int)> value = [](int b, int x, int y) { return 100 * b + 10 * y + x + 1; };
    int epsg = 0; // 0: no reference system
    std::vector<double> transform;
    std::vector<double> nulls;             // per band; NaN: none
    std::vector<std::string> descriptions; // per band
    std::vector<GDALColorInterp> colours;  // per band, when given
    std::vector<std::string> options;      // creation options
    std::vector<std::string> metadata;     // "KEY=VALUE" of the dataset
    std::vector<int> overviews;            // factors built before copying
};

/// Runs `work` with GDAL's drivers in a child process, as the reader does: the test process
/// itself never holds the library's state. False when the work failed.
bool inGdalChild(const std::function<bool()>& work) {
    const IsolatedRun run = runIsolated([&](ChildPipe&) {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
        GDALAllRegister();
        return work();
    });
    return run.ok();
}

bool fill(GDALDatasetH ds, const Raster& r) {
    if (!r.transform.empty() && GDALSetGeoTransform(ds, const_cast<double*>(r.transform.data())) != CE_None)
        return false;
    if (r.epsg != 0) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, r.epsg);
        const bool ok = GDALSetSpatialRef(ds, srs) == CE_None;
        OSRDestroySpatialReference(srs);
        if (!ok) return false;
    }
    for (const std::string& m : r.metadata) {
        const auto eq = m.find('=');
        GDALSetMetadataItem(ds, m.substr(0, eq).c_str(), m.substr(eq + 1).c_str(), nullptr);
    }
    std::vector<double> row(static_cast<std::size_t>(r.width));
    for (int b = 0; b < r.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
        if (b < static_cast<int>(r.nulls.size()) && !std::isnan(r.nulls[static_cast<std::size_t>(b)]))
            if (GDALSetRasterNoDataValue(band, r.nulls[static_cast<std::size_t>(b)]) != CE_None) return false;
        if (b < static_cast<int>(r.descriptions.size()))
            GDALSetDescription(band, r.descriptions[static_cast<std::size_t>(b)].c_str());
        if (b < static_cast<int>(r.colours.size()))
            GDALSetRasterColorInterpretation(band, r.colours[static_cast<std::size_t>(b)]);
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) row[static_cast<std::size_t>(x)] = r.value(b, x, y);
            if (GDALRasterIO(band, GF_Write, 0, y, r.width, 1, row.data(), r.width, 1, GDT_Float64, 0, 0) != CE_None)
                return false;
        }
    }
    return true;
}

std::vector<char*> optionList(const std::vector<std::string>& options) {
    std::vector<char*> list;
    for (const std::string& o : options) list.push_back(const_cast<char*>(o.c_str()));
    list.push_back(nullptr);
    return list;
}

/// Writes the raster with the driver: directly when it creates files, else as a copy of a
/// dataset in memory (JPEG 2000, PNG, COG). False when the driver is missing or fails.
bool writeRaster(const std::string& driverName, const std::string& path, const Raster& r) {
    return inGdalChild([&] {
        GDALDriverH driver = GDALGetDriverByName(driverName.c_str());
        if (!driver) return false;
        auto options = optionList(r.options);
        const bool creates = GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr) != nullptr;
        if (creates && r.overviews.empty()) {
            GDALDatasetH ds = GDALCreate(driver, path.c_str(), r.width, r.height, r.bands, r.type, options.data());
            if (!ds) return false;
            const bool ok = fill(ds, r);
            GDALClose(ds);
            return ok;
        }
        GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", r.width, r.height, r.bands, r.type, nullptr);
        if (!mem || !fill(mem, r)) return false;
        if (!r.overviews.empty() &&
            GDALBuildOverviews(mem, "NEAREST", static_cast<int>(r.overviews.size()),
                               const_cast<int*>(r.overviews.data()), 0, nullptr, nullptr, nullptr) != CE_None)
            return false;
        GDALDatasetH out = GDALCreateCopy(driver, path.c_str(), mem, FALSE, options.data(), nullptr, nullptr);
        GDALClose(mem);
        if (!out) return false;
        GDALClose(out);
        return true;
    });
}

bool haveDriver(const std::string& name) {
    return inGdalChild([&] { return GDALGetDriverByName(name.c_str()) != nullptr; });
}

/// How many overviews GDAL finds for the first band of the file.
int overviewCount(const std::string& path) {
    int count = -1;
    const IsolatedRun run = runIsolated([&](ChildPipe& pipe) {
        GDALAllRegister();
        GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
        if (!ds) return false;
        const int n = GDALGetOverviewCount(GDALGetRasterBand(ds, 1));
        GDALClose(ds);
        return pipe.send(MessageWriter().i64(n).bytes());
    });
    if (run.ok() && run.messages.size() == 1) count = MessageReader(run.messages[0]).i32();
    return count;
}

// ---- opening ----------------------------------------------------------------------------

/// Answers with a fixed area, steps and band range, an image limit, and progress that may cancel.
class Answers final : public OpenQuestions, public test::FixedExtraction, public Progress {
public:
    int limit = kMaxImagesOpened;
    long long cancelAfter = -1; // reports before cancelling, -1 never
    long long reports = 0;
    std::vector<std::string> warnings;
    bool chooseExtraction(ExtractionRequest& r) override {
        fill(r);
        return true;
    }
    int imageLimit() override { return limit; }
    Progress* progress() override { return this; }
    bool report(long long, long long) override { return reports++ < cancelAfter || cancelAfter < 0; }
    void warning(const std::string&, const std::string& text) override { warnings.push_back(text); }
};

struct Opened {
    Result result;
    std::vector<std::unique_ptr<CImageDoc>> docs;
};

Opened open(const std::string& path, OpenQuestions& q) {
    Opened o;
    o.result = OpenImageFile(path, q, o.docs);
    return o;
}

Opened open(const std::string& path) {
    Answers q;
    return open(path, q);
}

/// The format the table chooses for the file at path.
const FormatInfo* chosen(const std::string& path) {
    std::vector<std::byte> bytes;
    EXPECT_TRUE(readWholeFile(path, bytes)) << path;
    return chooseImageFormat({bytes.data(), std::min(kSniffBytes, bytes.size())}, bytes.size(), path);
}

std::string keywordOf(const FormatInfo* f) { return f ? std::string(f->keyword) : "(none)"; }

/// Every value of band b compared with what was written; null pixels hold the null value.
void expectValues(const CDIB& d, const Raster& r, int band, int x0 = 0, int y0 = 0, int sx = 1, int sy = 1) {
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) {
            double v = d.GetValue(x, y);
            if (std::isnan(v) && d.nullSpec().active()) v = d.nullSpec().value;
            const double want = r.value(band, x0 + x * sx, y0 + y * sy);
            if (r.type == GDT_Float32 || r.type == GDT_Float64)
                ASSERT_FLOAT_EQ(static_cast<float>(v), static_cast<float>(want))
                    << "band " << band << " at " << x << ", " << y;
            else ASSERT_EQ(v, want) << "band " << band << " at " << x << ", " << y;
        }
}

} // namespace

// ---- choosing the reader ------------------------------------------------------------------

TEST(GdalChoice, FilesOfFormatsWithoutAReaderOfTheirOwnComeToGdal) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.type = GDT_Byte;
    struct Case {
        const char* driver;
        const char* name;
        const char* reader;
    };
    // ENVI data has no signature (its header file is beside it): GDAL identifies it by its path.
    // ERDAS Imagine and BigTIFF are known by their first bytes; PNG by GDAL again. GeoTIFF stays
    // with the program's own TIFF reader.
    const Case cases[] = {
        {"ENVI", "a.bsq", "gdal"}, {"HFA", "b.img", "gdal"}, {"PNG", "c.png", "gdal"}, {"GTiff", "d.tif", "tiff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeRaster(c.driver, dir.path(c.name), r));
        EXPECT_EQ(keywordOf(chosen(dir.path(c.name))), c.reader);
    }
    Raster big = r;
    big.options = {"BIGTIFF=YES"};
    ASSERT_TRUE(writeRaster("GTiff", dir.path("f.tif"), big));
    EXPECT_EQ(keywordOf(chosen(dir.path("f.tif"))), "gdal");
    // Bytes no format knows still go to the flat reader, which asks for their layout.
    const std::string raw = dir.path("raw.bin");
    test::writeFile(raw, std::vector<unsigned char>(4000, 7));
    EXPECT_EQ(keywordOf(chosen(raw)), "bin");
    // Without a path the table goes by the first bytes alone.
    std::vector<std::byte> bytes;
    ASSERT_TRUE(readWholeFile(dir.path("a.bsq"), bytes));
    EXPECT_EQ(sniffImageFormat({bytes.data(), kSniffBytes}, bytes.size()), &kFlatFormat);
}

// ---- values, nulls, descriptions and georeferencing -------------------------------------------

TEST(GdalRead, EnviBandsKeepValuesNullsNamesAndProjectedMetres) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.width = 7, r.height = 5, r.bands = 3, r.type = GDT_Int16;
    r.value = [](int b, int x, int y) { return (b == 1 && x == 2 && y == 3) ? -9999 : -300 * b + 17 * y - 5 * x; };
    r.epsg = 32633; // WGS 84 / UTM 33N
    r.transform = {500000, 30, 0, 4100000, 0, -30};
    r.nulls = {-9999, -9999, -9999}; // ENVI has one null value for all its bands
    r.descriptions = {"Blue", "Green", "Red"};
    const std::string path = dir.path("scene.bsq");
    ASSERT_TRUE(writeRaster("ENVI", path, r));
    Opened o = open(path);
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    ASSERT_EQ(o.docs.size(), 3u);
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const CImageDoc& doc = *o.docs[static_cast<std::size_t>(b)];
        const CDIB& d = doc.image();
        ASSERT_EQ(d.width(), 7);
        ASSERT_EQ(d.height(), 5);
        EXPECT_EQ(d.rawBits(), 16);
        EXPECT_EQ(d.dataKind(), DataKind::Signed);
        EXPECT_EQ(doc.fileFormat(), static_cast<int>(FileFormat::Gdal));
        EXPECT_EQ(doc.SaveFormat(), static_cast<int>(FileFormat::Native)); // read only
        expectValues(d, r, b);
        EXPECT_EQ(doc.GetDescription().rfind(r.descriptions[static_cast<std::size_t>(b)], 0), 0u)
            << doc.GetDescription();
        char title[16];
        std::snprintf(title, sizeof title, " #%02d", b + 1);
        EXPECT_EQ(doc.GetPathName(), dir.path(std::string("scene") + title + ".bsq"));
        EXPECT_EQ(doc.origin().band, b + 1);
        EXPECT_EQ(doc.origin().bands, 3);
        const CoordModel& c = doc.coords();
        EXPECT_EQ(c.type(), CoordType::Metres);
        EXPECT_EQ(c.toMap(0, 0), std::make_pair(500000.0, 4100000.0));
        EXPECT_EQ(c.toMap(7, 5), std::make_pair(500210.0, 4099850.0));
        EXPECT_EQ(c.pixelWidth(), 30);
        EXPECT_EQ(c.pixelHeight(), -30);
    }
    for (const auto& doc : o.docs) {
        ASSERT_TRUE(doc->image().nullSpec().active());
        EXPECT_EQ(doc->image().nullSpec().value, -9999);
    }
    EXPECT_EQ(o.docs[1]->image().stats().min, -9999);
}

TEST(GdalRead, ErdasImagineInGeographicDegreesWithItsNull) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.width = 6, r.height = 3, r.bands = 2, r.type = GDT_Float32;
    r.value = [](int b, int x, int y) { return x == 0 && y == 0 ? -1.5e30 : 0.25 * x - 1.75 * y + b; };
    r.epsg = 4326;
    r.transform = {10.0, 0.5, 0, 50.0, 0, -0.25};
    r.nulls = {-1.5e30, NAN}; // a null of each band's own
    const std::string path = dir.path("grid.img");
    ASSERT_TRUE(writeRaster("HFA", path, r));
    Opened o = open(path);
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    ASSERT_EQ(o.docs.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        const CDIB& d = o.docs[static_cast<std::size_t>(b)]->image();
        EXPECT_EQ(d.dataKind(), DataKind::Float);
        expectValues(d, r, b);
        ASSERT_EQ(d.nullSpec().active(), b == 0);
        if (b == 0) EXPECT_FLOAT_EQ(static_cast<float>(d.nullSpec().value), -1.5e30f);
        const CoordModel& c = o.docs[static_cast<std::size_t>(b)]->coords();
        EXPECT_EQ(c.type(), CoordType::Degrees);
        EXPECT_EQ(c.toMap(0, 0), std::make_pair(10.0, 50.0));
        EXPECT_EQ(c.toMap(6, 3), std::make_pair(13.0, 49.25));
    }
}

TEST(GdalRead, JpegTwoThousandThroughOpenJpegIsLossless) {
    SKIP_WITHOUT_READER();
    if (!haveDriver("JP2OpenJPEG")) GTEST_SKIP() << "skipped: GDAL has no JPEG 2000 driver here";
    test::TempDir dir;
    Raster r;
    r.width = 70, r.height = 45, r.bands = 2, r.type = GDT_UInt16;
    r.value = [](int b, int x, int y) { return (x * 977 + y * 131 + b * 4000) % 12000; };
    r.epsg = 32632;
    r.transform = {300000, 10, 0, 5000000, 0, -10};
    r.options = {"REVERSIBLE=YES", "QUALITY=100"};
    const std::string path = dir.path("T32TLT_B04.jp2");
    ASSERT_TRUE(writeRaster("JP2OpenJPEG", path, r));
    EXPECT_EQ(keywordOf(chosen(path)), "gdal"); // by its signature box
    Opened o = open(path);
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    ASSERT_EQ(o.docs.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        const CImageDoc& doc = *o.docs[static_cast<std::size_t>(b)];
        EXPECT_EQ(doc.image().rawBits(), 16);
        EXPECT_EQ(doc.image().dataKind(), DataKind::Unsigned);
        expectValues(doc.image(), r, b);
        EXPECT_EQ(doc.coords().type(), CoordType::Metres);
        EXPECT_EQ(doc.coords().toMap(0, 0), std::make_pair(300000.0, 5000000.0));
        EXPECT_EQ(doc.coords().pixelWidth(), 10);
    }
}

TEST(GdalRead, RedGreenAndBlueBytesAreOneColourImage) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.width = 4, r.height = 3, r.bands = 3, r.type = GDT_Byte;
    r.value = [](int b, int x, int y) { return 40 * b + 10 * y + x; };
    const std::string path = dir.path("photo.png");
    ASSERT_TRUE(writeRaster("PNG", path, r));
    Opened o = open(path);
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    ASSERT_EQ(o.docs.size(), 1u);
    const CDIB& d = o.docs[0]->image();
    ASSERT_EQ(d.displayBits(), 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::byte* p = d.display().row(y).data() + 3 * x;
            EXPECT_EQ(std::to_integer<int>(p[2]), r.value(0, x, y)); // red
            EXPECT_EQ(std::to_integer<int>(p[1]), r.value(1, x, y)); // green
            EXPECT_EQ(std::to_integer<int>(p[0]), r.value(2, x, y)); // blue
        }
    EXPECT_EQ(o.docs[0]->GetPathName(), path); // one image: no band number
    EXPECT_EQ(o.docs[0]->coords().type(), CoordType::Pixel);
}

// A Cloud-Optimised GeoTIFF is a TIFF: the program's TIFF reader takes it, tiles and all, and
// leaves its overviews out. In BigTIFF form it goes to GDAL, with the same result.
TEST(GdalRead, TiledCogWithOverviewsReadsTheSameByBothReaders) {
    SKIP_WITHOUT_READER();
    if (!haveDriver("COG")) GTEST_SKIP() << "skipped: GDAL has no COG driver here";
    test::TempDir dir;
    Raster r;
    r.width = 600, r.height = 520, r.type = GDT_UInt16;
    r.value = [](int, int x, int y) { return (x / 50 + y / 40) % 3 == 0 ? 0 : 7 * x + 3 * y + 1; };
    r.epsg = 32618;
    r.transform = {600000, 30, 0, 4400000, 0, -30};
    r.nulls = {0};
    r.options = {"BLOCKSIZE=256", "COMPRESS=DEFLATE", "OVERVIEW_RESAMPLING=NEAREST"};
    const std::string cog = dir.path("LC09_B4.TIF");
    ASSERT_TRUE(writeRaster("COG", cog, r));
    ASSERT_GE(overviewCount(cog), 1);
    Raster big = r;
    big.options.push_back("BIGTIFF=YES");
    const std::string bigCog = dir.path("LC09_B4_big.TIF");
    ASSERT_TRUE(writeRaster("COG", bigCog, big));
    ASSERT_EQ(keywordOf(chosen(cog)), "tiff");
    ASSERT_EQ(keywordOf(chosen(bigCog)), "gdal");
    for (const std::string& path : {cog, bigCog}) {
        SCOPED_TRACE(path);
        Opened o = open(path);
        ASSERT_TRUE(o.result.ok()) << o.result.text();
        ASSERT_EQ(o.docs.size(), 1u); // the overviews are not pages of their own
        const CDIB& d = o.docs[0]->image();
        ASSERT_EQ(d.width(), 600);
        ASSERT_EQ(d.height(), 520);
        expectValues(d, r, 0);
        ASSERT_TRUE(d.nullSpec().active());
        EXPECT_EQ(d.nullSpec().value, 0);
        EXPECT_EQ(d.stats().min, 0);
        EXPECT_EQ(d.stats().max, 7 * 599 + 3 * 519 + 1 - 0); // (599, 519) is not null
        const CoordModel& c = o.docs[0]->coords();
        EXPECT_EQ(c.type(), CoordType::Metres);
        EXPECT_EQ(c.toMap(0, 0), std::make_pair(600000.0, 4400000.0));
        EXPECT_EQ(c.toMap(600, 520), std::make_pair(618000.0, 4384400.0));
    }
}

TEST(GdalRead, RotatedGridsAndWiderTypes) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.width = 4, r.height = 3, r.type = GDT_Float64;
    r.value = [](int, int x, int y) { return 1e-3 * x + 1e6 * y + 0.5; };
    r.epsg = 32633;
    r.transform = {1000, 8, 6, 2000, 6, -8};
    const std::string path = dir.path("rotated.bsq");
    ASSERT_TRUE(writeRaster("ENVI", path, r));
    Opened o = open(path);
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    ASSERT_EQ(o.docs.size(), 1u);
    const CImageDoc& doc = *o.docs[0];
    // 64-bit values come as 32-bit floating point, and the description says so.
    EXPECT_EQ(doc.image().rawBits(), 32);
    EXPECT_EQ(doc.image().dataKind(), DataKind::Float);
    expectValues(doc.image(), r, 0);
    EXPECT_NE(doc.GetDescription().find("Values converted from Float64 to 32-bit floating point."), std::string::npos)
        << doc.GetDescription();
    const CoordModel& c = doc.coords();
    EXPECT_EQ(c.type(), CoordType::Metres);
    EXPECT_EQ(c.toMap(0, 0), std::make_pair(1000.0, 2000.0));
    EXPECT_EQ(c.toMap(1, 0), std::make_pair(1008.0, 2006.0));
    EXPECT_EQ(c.toMap(0, 1), std::make_pair(1006.0, 1992.0));
    const auto back = c.toPixel(1008 + 6 * 2, 2006 - 8 * 2); // pixel (1, 2)
    EXPECT_NEAR(back.first, 1, 1e-9);
    EXPECT_NEAR(back.second, 2, 1e-9);
    EXPECT_EQ(c.pixelWidth(), 10);
    EXPECT_EQ(c.pixelHeight(), -10);
}

// ---- areas, steps, band ranges, progress and cancel --------------------------------------------

TEST(GdalRead, AreaStepsAndBandRangeReachTheRead) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.width = 23, r.height = 17, r.bands = 4, r.type = GDT_UInt32;
    r.value = [](int b, int x, int y) { return 1000000 * b + 1000 * y + x; };
    r.epsg = 32633;
    r.transform = {500000, 30, 0, 4100000, 0, -30};
    const std::string path = dir.path("cube.bsq");
    ASSERT_TRUE(writeRaster("ENVI", path, r));
    struct Case {
        int x0, y0, x1, y1, sx, sy, first, last;
    };
    for (const Case& c :
         {Case{0, 0, 22, 16, 1, 1, 2, 3}, Case{3, 2, 20, 15, 4, 3, 1, 4}, Case{5, 5, 5, 16, 1, 5, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " steps " << c.sx << "," << c.sy);
        Answers q;
        q.firstX = c.x0, q.firstY = c.y0, q.lastX = c.x1, q.lastY = c.y1, q.stepX = c.sx, q.stepY = c.sy;
        q.firstBand = c.first, q.lastBand = c.last;
        Opened o = open(path, q);
        ASSERT_TRUE(o.result.ok()) << o.result.text();
        ASSERT_EQ(o.docs.size(), static_cast<std::size_t>(c.last - c.first + 1));
        for (std::size_t i = 0; i < o.docs.size(); ++i) {
            const CDIB& d = o.docs[i]->image();
            EXPECT_EQ(d.width(), (c.x1 - c.x0) / c.sx + 1);
            EXPECT_EQ(d.height(), (c.y1 - c.y0) / c.sy + 1);
            expectValues(d, r, c.first - 1 + static_cast<int>(i), c.x0, c.y0, c.sx, c.sy);
            // The title names the file's band; the coordinates follow the area and the steps.
            char band[8];
            std::snprintf(band, sizeof band, "#%02d", c.first + static_cast<int>(i));
            EXPECT_NE(o.docs[i]->GetPathName().find(band), std::string::npos) << o.docs[i]->GetPathName();
            EXPECT_EQ(o.docs[i]->coords().toMap(1, 1),
                      std::make_pair(500000.0 + 30 * (c.x0 + c.sx), 4100000.0 - 30 * (c.y0 + c.sy)));
        }
    }
}

TEST(GdalRead, ProgressComesFromTheLibraryAndCancelLeavesNothing) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.width = 300, r.height = 200, r.bands = 2, r.type = GDT_Float32;
    const std::string path = dir.path("big.img");
    ASSERT_TRUE(writeRaster("HFA", path, r));
    Answers whole;
    Opened o = open(path, whole);
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    EXPECT_GT(whole.reports, 2); // several reports per band
    for (long long after : {0, 1, 5}) {
        Answers q;
        q.cancelAfter = after;
        Opened c = open(path, q);
        EXPECT_TRUE(c.result.cancelled()) << after << ": " << c.result.text();
        EXPECT_TRUE(c.docs.empty());
    }
}

// ERDAS Imagine's driver reports nothing itself: blocks as tall as the image, or taller, still
// bring twenty reports at least (the image is read in parts of rows), and the parts put together
// give every value.
TEST(GdalRead, TallBlocksStillReportProgressInSteps) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    struct Case {
        int height;
        const char* blocks;
    };
    for (const Case& c : {Case{200, "BLOCKSIZE=64"}, Case{203, "BLOCKSIZE=256"}, Case{256, "BLOCKSIZE=256"},
                          Case{1000, "BLOCKSIZE=32"}}) {
        SCOPED_TRACE(std::string(c.blocks) + ", height " + std::to_string(c.height));
        Raster r;
        r.width = 40, r.height = c.height, r.type = GDT_Int16;
        r.value = [](int, int x, int y) { return 3 * y - 2 * x - 50; };
        r.options = {c.blocks};
        const std::string path = dir.path("tall.img");
        ASSERT_TRUE(writeRaster("HFA", path, r));
        Answers q;
        Opened o = open(path, q);
        ASSERT_TRUE(o.result.ok()) << o.result.text();
        ASSERT_EQ(o.docs.size(), 1u);
        expectValues(o.docs[0]->image(), r, 0);
        EXPECT_GE(q.reports, 20);
    }
}

// ---- damaged bands and malformed files ---------------------------------------------------------

namespace {

/// A VRT of three bands: the first and last from a file that exists, the middle one from a
/// file that does not (or of the given type).
std::string writeVrt(const test::TempDir& dir, const std::string& middleSource, const std::string& middleType) {
    Raster r;
    r.width = 3, r.height = 2, r.type = GDT_Byte;
    EXPECT_TRUE(writeRaster("ENVI", dir.path("src.bsq"), r));
    // With its properties given, a source is opened only when its band is read.
    auto band = [&](int n, const std::string& type, const std::string& source) {
        return "  <VRTRasterBand dataType=\"" + type + "\" band=\"" + std::to_string(n) +
               "\">\n    <SimpleSource>\n      <SourceFilename relativeToVRT=\"1\">" + source +
               "</SourceFilename>\n      <SourceBand>1</SourceBand>\n      <SourceProperties RasterXSize=\"3\" "
               "RasterYSize=\"2\" DataType=\"Byte\" BlockXSize=\"3\" BlockYSize=\"1\"/>\n    </SimpleSource>\n"
               "  </VRTRasterBand>\n";
    };
    const std::string text = "<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">\n" + band(1, "Byte", "src.bsq") +
                             band(2, middleType, middleSource) + band(3, "Byte", "src.bsq") + "</VRTDataset>\n";
    const std::string path = dir.path("three.vrt");
    std::ofstream(path) << text;
    return path;
}

} // namespace

TEST(GdalBroken, ABandThatCannotBeReadIsLeftOutAndTheOthersOpen) {
    SKIP_WITHOUT_READER();
    struct Case {
        const char* source;
        const char* type;
        const char* warning; // how it starts
        const char* why;
    };
    for (const Case& c : {Case{"missing.bsq", "Byte", "The file is damaged: band 2 cannot be read (", "missing.bsq"},
                          Case{"src.bsq", "CFloat32", "Band 2 is not opened: ", "CFloat32"}}) {
        SCOPED_TRACE(c.type);
        test::TempDir dir;
        const std::string path = writeVrt(dir, c.source, c.type);
        Answers q;
        Opened o = open(path, q);
        ASSERT_TRUE(o.result.ok()) << o.result.text();
        ASSERT_EQ(o.docs.size(), 2u);
        EXPECT_EQ(o.docs[0]->GetPathName(), dir.path("three #01.vrt"));
        EXPECT_EQ(o.docs[1]->GetPathName(), dir.path("three #03.vrt"));
        EXPECT_EQ(o.docs[1]->image().GetValue(2, 1), 10 + 2 + 1);
        ASSERT_EQ(q.warnings.size(), 1u);
        EXPECT_EQ(q.warnings[0].rfind(c.warning, 0), 0u) << q.warnings[0];
        EXPECT_NE(q.warnings[0].find(c.why), std::string::npos) << q.warnings[0];
        // Reading the file again would not give the same images: they have no origin.
        EXPECT_TRUE(o.docs[0]->origin().empty());
    }
}

TEST(GdalBroken, MalformedFilesGiveAClearErrorAndNoImage) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.width = 64, r.height = 64, r.type = GDT_UInt16;
    ASSERT_TRUE(writeRaster("HFA", dir.path("good.img"), r));
    const auto good = test::readFile(dir.path("good.img"));
    ASSERT_GT(good.size(), 2000u);
    auto writeCut = [&](const std::string& name, std::size_t size) {
        std::vector<unsigned char> b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        test::writeFile(dir.path(name), b);
        return dir.path(name);
    };
    // Truncated inside the header, inside the data; a wrong signature read by the GDAL reader.
    std::vector<std::pair<std::string, std::string>> cases = {
        {writeCut("head.img", 40), "The GDAL library cannot open the file"},
        {writeCut("half.img", good.size() / 2), "The GDAL library cannot"},
    };
    auto wrong = good;
    wrong[0] = 'X';
    test::writeFile(dir.path("wrong.img"), wrong);
    std::vector<unsigned char> junk(5000);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>(i * 37 + 11);
    std::copy_n("EHFA_HEADER_TAG", 15, junk.begin());
    test::writeFile(dir.path("junk.img"), junk);
    cases.push_back({dir.path("junk.img"), "The GDAL library cannot open the file"});
    for (const auto& [path, want] : cases) {
        SCOPED_TRACE(path);
        Opened o = open(path);
        ASSERT_FALSE(o.result.ok());
        EXPECT_EQ(o.result.id(), Msg::BadFormat);
        EXPECT_NE(o.result.detail().find(want), std::string::npos) << o.result.detail();
        EXPECT_TRUE(o.docs.empty());
    }
    // A damaged signature is no longer ERDAS Imagine: the flat reader is asked for its layout,
    // which these answers do not give.
    EXPECT_EQ(keywordOf(chosen(dir.path("wrong.img"))), "bin");
    // The GDAL reader asked directly says the file is not one of GDAL's.
    std::unique_ptr<CImageFile> h;
    ASSERT_TRUE(createImageReader(&kGdalFormat, h).ok());
    auto src = FileSource::open(dir.path("wrong.img"));
    ASSERT_NE(src, nullptr);
    h->setSource(src.get());
    EXPECT_FALSE(h->Prepare(dir.path("wrong.img")));
    EXPECT_EQ(h->m_error.id(), Msg::BadFormat);
    EXPECT_NE(h->m_error.detail().find("cannot open the file"), std::string::npos) << h->m_error.detail();
}

TEST(GdalBroken, HugeSizesAreRefusedBeforeAnythingIsAllocated) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    // An ENVI header claiming 200000 x 150000 floating-point values over a data file of 64 bytes:
    // GDAL itself refuses it, so no reader identifies it and the GDAL reader says why.
    test::writeFile(dir.path("huge.raw"), std::vector<unsigned char>(64, 1));
    std::ofstream(dir.path("huge.hdr")) << "ENVI\nsamples = 200000\nlines = 150000\nbands = 1\nheader offset = 0\n"
                                           "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\n"
                                           "byte order = 0\n";
    EXPECT_EQ(keywordOf(chosen(dir.path("huge.raw"))), "bin");
    std::unique_ptr<CImageFile> h;
    ASSERT_TRUE(createImageReader(&kGdalFormat, h).ok());
    EXPECT_FALSE(h->Prepare(dir.path("huge.raw")));
    EXPECT_EQ(h->m_error.id(), Msg::BadFormat);
    EXPECT_NE(h->m_error.detail().find("too small"), std::string::npos) << h->m_error.detail();
    // A raster GDAL opens whatever its size (a VRT of 200000 x 150000 values, all zero): its
    // read is refused as far larger than the file, before memory is taken for it.
    const std::string vrt = dir.path("huge.vrt");
    std::ofstream(vrt) << "<VRTDataset rasterXSize=\"200000\" rasterYSize=\"150000\">\n"
                          "  <VRTRasterBand dataType=\"Float32\" band=\"1\"/>\n</VRTDataset>\n";
    Opened o = open(vrt);
    EXPECT_EQ(o.result.id(), Msg::OutOfMemory) << o.result.text();
    EXPECT_EQ(o.result.detail(), "The image is too large for the file that holds it.");
    EXPECT_TRUE(o.docs.empty());
}

TEST(GdalBroken, AFileWithoutAPathCannotBeRead) {
    SKIP_WITHOUT_READER();
    const auto bytes = test::fileText(std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12), 200);
    MemorySource src(bytes);
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    const Result r = OpenImageSource(src, "", q, docs);
    EXPECT_EQ(r.id(), Msg::FailedToOpen);
    EXPECT_TRUE(docs.empty());
}

// ---- the number of images ------------------------------------------------------------------

TEST(GdalLimit, MoreBandsThanTheLimitAreRefusedUnlessARangeAsksForThem) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.width = 2, r.height = 2, r.bands = kMaxImagesOpened + 6, r.type = GDT_Byte;
    const std::string path = dir.path("many.bsq");
    ASSERT_TRUE(writeRaster("ENVI", path, r));
    Opened refused = open(path);
    EXPECT_EQ(refused.result.id(), Msg::FileTooLarge);
    EXPECT_NE(refused.result.detail().find("It would open as 70 images (bands, pages or frames), and at most 64 are "
                                           "opened at once: choose a range of at most 64 bands."),
              std::string::npos)
        << refused.result.detail();
    EXPECT_TRUE(refused.docs.empty());
    // A range within the limit opens; a caller that allows more opens them all.
    Answers range;
    range.firstBand = 7, range.lastBand = 70;
    EXPECT_EQ(open(path, range).docs.size(), 64u);
    Answers more;
    more.limit = 100;
    EXPECT_EQ(open(path, more).docs.size(), 70u);
}

// ---- the command line -------------------------------------------------------------------------

TEST(GdalCli, InfoGivesTheReadersFileFormatAndTheUsualKeys) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    Raster r;
    r.width = 5, r.height = 4, r.type = GDT_Int16;
    r.epsg = 4326;
    r.transform = {-10, 0.25, 0, 40, 0, -0.25};
    r.nulls = {-1};
    const std::string path = dir.path("dem.img");
    ASSERT_TRUE(writeRaster("HFA", path, r));
    Raster t = r;
    const std::string tif = dir.path("dem.tif");
    ASSERT_TRUE(writeRaster("GTiff", tif, t));
    const CliRun g = cli(dir, "info --json " + quote(path));
    ASSERT_EQ(g.status, 0) << g.err;
    const CliRun f = cli(dir, "info --json " + quote(tif));
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(g.out.find("\"file_format\": 12"), std::string::npos) << g.out;
    EXPECT_NE(f.out.find("\"file_format\": 9"), std::string::npos) << f.out;
    // The same keys in the same order as for the TIFF reader's file.
    auto keys = [](const std::string& json) {
        std::vector<std::string> k;
        for (std::size_t at = json.find('"'); at != std::string::npos; at = json.find('"', at + 1)) {
            const std::size_t end = json.find('"', at + 1);
            if (end == std::string::npos) break;
            if (json.compare(end + 1, 1, ":") == 0) k.push_back(json.substr(at + 1, end - at - 1));
            at = end;
        }
        return k;
    };
    EXPECT_EQ(keys(g.out), keys(f.out));
    EXPECT_NE(g.out.find("\"type_name\": \"degrees\""), std::string::npos) << g.out;
    EXPECT_NE(g.out.find("\"null_value\": -1"), std::string::npos) << g.out;
    // Too many bands: one line, status 2.
    Raster many;
    many.width = many.height = 1, many.bands = 65, many.type = GDT_Byte;
    ASSERT_TRUE(writeRaster("ENVI", dir.path("many.bsq"), many));
    const CliRun m = cli(dir, "info " + quote(dir.path("many.bsq")));
    EXPECT_EQ(m.status, 2);
    EXPECT_NE(m.err.find("at most 64 are opened at once"), std::string::npos) << m.err;
    const CliRun asked = cli(dir, "info --bands 1,65 " + quote(dir.path("many.bsq")));
    EXPECT_EQ(asked.status, 0) << asked.err;
}

#else

TEST(GdalRead, NeedsTheLibraryHeaders) { GTEST_SKIP() << "skipped: the GDAL headers are not installed"; }

#endif
