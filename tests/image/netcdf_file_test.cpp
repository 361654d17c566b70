// The netCDF reader: items, shapes, values, bands, coordinates, null values and properties of
// small files written here with the netCDF library; real files checked against ncdump; broken
// files; and the command line's list, read and info on netCDF files.
#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/scientific_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#if __has_include(<netcdf.h>)
#include <netcdf.h>
#define TARNU_TEST_NETCDF 1
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

#ifdef TARNU_TEST_NETCDF

namespace {

// A null from the format entry's make() is taken to mean this build left the netCDF reader out, so
// every test skips rather than fails even when the library headers exist.
bool readerBuiltIn() { return kNetCdfFormat.make() != nullptr; }

// GTEST_SKIP returns from the test body, so the macro must be the first statement of each test,
// before any file is written.
#define SKIP_WITHOUT_READER()                                                                                          \
    if (!readerBuiltIn()) GTEST_SKIP() << "skipped: this build has no netCDF reader"

// Every library call in the builders must succeed.
#define NC(call) ASSERT_EQ((call), NC_NOERR) << #call

/// Answers the extraction question with a fixed area, steps and band range (1-based).
class Answer final : public OpenQuestions, public test::FixedExtraction {
public:
    // Counts the calls to chooseExtraction; each question the reader asks adds one.
    int asked = 0;
    // Progress sink handed to the reader through progress(); null, the default, gives it none, and
    // CancelAfter is plugged in here to stop a read part way.
    Progress* prog = nullptr;
    // Copies the fixed area, steps and 1-based band range from FixedExtraction into the request
    // and returns true so that request is used as given.
    bool chooseExtraction(ExtractionRequest& r) override {
        ++asked;
        fill(r);
        return true;
    }
    Progress* progress() override { return prog; }
};

/// Cancels after a number of reports.
class CancelAfter final : public Progress {
public:
    // The count of reports to allow; CancelAfter(3) answers true, true, then false.
    explicit CancelAfter(int n) : m_left(n) {}
    // Decrements before comparing, so with n = 1 the very first report already returns false and
    // cancels the read.
    bool report(long long, long long) override { return --m_left > 0; }

private:
    // Reports still allowed before report() starts returning false; it keeps falling after zero,
    // which still answers false.
    int m_left;
};

// Opens a path through the general image opener with default questions; a scientific file comes
// back as a browser object instead of image documents, so docs must stay empty. The file is
// returned only when the result converts to true, and the Result is copied out when why is given,
// even on failure.
std::unique_ptr<CScientificFile> browse(const std::string& path, Result* why = nullptr) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::unique_ptr<CScientificFile> file;
    Result r = OpenImageFile(path, q, docs, &file);
    if (why) *why = r;
    EXPECT_TRUE(docs.empty());
    return r ? std::move(file) : nullptr;
}

// Linear search over the listed items for the first data set of that name; the kind filter matters
// because a coordinate variable's name also appears as a Dimension item, and with groups the root
// variable wins over a nested one of the same name. Returns -1 when nothing matches.
int itemNamed(CScientificFile& f, const std::string& name) {
    const auto& items = f.ListItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == name && items[i].kind == ItemKind::DataSet) return static_cast<int>(i);
    return -1;
}

// Opens one listed item as images, passing false so the browser makes documents rather than
// properties text. When why is given the result is handed back unchecked, for tests that expect a
// refusal; otherwise the open must succeed.
std::vector<std::unique_ptr<CImageDoc>> openItem(CScientificFile& f, int item, OpenQuestions& q,
                                                 Result* why = nullptr) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    // The text output is filled only by the properties path, so it is ignored here.
    Result r = OpenBrowserItem(f, item, false, q, docs, text);
    if (why) *why = r;
    else EXPECT_TRUE(r.ok()) << r.text();
    return docs;
}

// The stored values: GetValue gives NaN for null pixels, which here (rule 0, no NaN data) hold
// exactly the null value.
std::vector<double> valuesOf(const CDIB& d) {
    // Walks rows outer and columns inner, giving values in the same row-major order as the arrays
    // the builders write.
    std::vector<double> v;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) {
            const double value = d.GetValue(x, y);
            // Only a NaN under an active null spec is put back to the null value; the grid's -99
            // reads as NaN and returns as -99, while a NaN in an image without an active null spec
            // stays NaN.
            v.push_back(std::isnan(value) && d.nullSpec().active() ? d.nullSpec().value : value);
        }
    return v;
}

// ncdump prints floats to 7 significant digits, so its values are compared as floats.
void expectStats(const ValueStats& s, float min, float max, float secondLow, float secondHigh) {
    // EXPECT_FLOAT_EQ allows four units in the last place, so rounding of the double statistics to
    // float does not fail the comparison.
    EXPECT_FLOAT_EQ(static_cast<float>(s.min), min);
    EXPECT_FLOAT_EQ(static_cast<float>(s.max), max);
    EXPECT_FLOAT_EQ(static_cast<float>(s.secondLow), secondLow);
    EXPECT_FLOAT_EQ(static_cast<float>(s.secondHigh), secondHigh);
}

// Asks the browser for the item's attributes as text by passing true; no documents may be made.
// Items without attributes give an empty string, and the call must still succeed for items that
// cannot open as images.
std::string propertiesOf(CScientificFile& f, int item) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    EXPECT_TRUE(OpenBrowserItem(f, item, true, q, docs, text).ok());
    EXPECT_TRUE(docs.empty());
    return text;
}

// A file with every kind of item: global attributes, lat/lon coordinate variables, a plain
// dimension, a short grid with a fill value, a 64-bit variable, a 4-D variable, a scalar and
// a character variable.
void writeMixed(const std::string& path, int mode = NC_CLOBBER) {
    // The mode lets the same content be written in each container format; NC_CLOBBER alone gives
    // the classic format.
    int nc, lat, lon, lev, t;
    NC(nc_create(path.c_str(), mode, &nc));
    NC(nc_def_dim(nc, "lat", 2, &lat));
    NC(nc_def_dim(nc, "lon", 3, &lon));
    NC(nc_def_dim(nc, "level", 2, &lev));
    // The unlimited dimension gets no records in this file, so "four", which runs along it, has no
    // data and lists with width 0.
    NC(nc_def_dim(nc, "time", NC_UNLIMITED, &t));
    int vlat, vlon, grid, dbl, four, scalar, text;
    // lat and lon are coordinate variables, named like their dimensions; they are listed only as
    // Dimension items, not under "Scientific Data".
    NC(nc_def_var(nc, "lat", NC_FLOAT, 1, &lat, &vlat));
    NC(nc_put_att_text(nc, vlat, "units", std::strlen("degrees_north"), "degrees_north"));
    NC(nc_def_var(nc, "lon", NC_FLOAT, 1, &lon, &vlon));
    NC(nc_put_att_text(nc, vlon, "units", std::strlen("degrees_east"), "degrees_east"));
    NC(nc_put_att_text(nc, vlon, "long_name", std::strlen("Longitude"), "Longitude"));
    const int g2[] = {lat, lon};
    NC(nc_def_var(nc, "grid", NC_SHORT, 2, g2, &grid));
    // Both a _FillValue and a missing_value are given, with different values, so the listing shows
    // which one becomes the null value (-99).
    const short fill = -99;
    NC(nc_put_att_short(nc, grid, "_FillValue", NC_SHORT, 1, &fill));
    const double missing = -1;
    NC(nc_put_att_double(nc, grid, "missing_value", NC_DOUBLE, 1, &missing));
    NC(nc_def_var(nc, "dbl", NC_DOUBLE, 2, g2, &dbl));
    const int g4[] = {t, lev, lat, lon};
    NC(nc_def_var(nc, "four", NC_FLOAT, 4, g4, &four));
    // A scalar has no dimensions at all, so it lists with width 0 and no raster.
    NC(nc_def_var(nc, "scalar", NC_INT, 0, nullptr, &scalar));
    const int g1[] = {lon};
    // A character variable along lon, never written; it opens as a one-line image three pixels
    // wide.
    NC(nc_def_var(nc, "text", NC_CHAR, 1, g1, &text));
    NC(nc_put_att_text(nc, NC_GLOBAL, "title", std::strlen("Mixed"), "Mixed"));
    const double numbers[] = {1.5, -2, 0.1};
    NC(nc_put_att_double(nc, NC_GLOBAL, "numbers", NC_DOUBLE, 3, numbers));
    // Five characters with a zero byte and a line feed inside; the properties show it as "a b", a
    // CR LF, then "c".
    const char withZero[] = {'a', '\0', 'b', '\n', 'c'};
    NC(nc_put_att_text(nc, NC_GLOBAL, "lines", 5, withZero));
    const signed char bytes[] = {-1, 7};
    NC(nc_put_att_schar(nc, NC_GLOBAL, "bytes", NC_BYTE, 2, bytes));
    // Classic formats must leave define mode before any values are written.
    NC(nc_enddef(nc));
    // Only lat, lon and grid get values; dbl, four, scalar and text keep whatever the library
    // fills them with.
    const float la[] = {10, 20}, lo[] = {100, 100.5, 101};
    NC(nc_put_var_float(nc, vlat, la));
    NC(nc_put_var_float(nc, vlon, lo));
    // Row-major 2 x 3: first row 1, -99, 3 and second row 4, 5, -6, with -99 equal to the fill
    // value.
    const short gv[] = {1, -99, 3, 4, 5, -6};
    NC(nc_put_var_short(nc, grid, gv));
    NC(nc_close(nc));
}

} // namespace

// ---- items --------------------------------------------------------------------------------

TEST(NetCdfItems, ListsGlobalAttributesDimensionsAndVariablesInFileOrder) {
    // Checks each listed item, in order, against a table: level, name, kind, number type, size,
    // bands, attribute count and refusal.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("mixed.nc");
    writeMixed(path);
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    const auto& it = f->ListItems();
    struct Want {
        int level;
        const char* name;
        ItemKind kind;
        int numberType, width, height, bands, attributes;
        bool refused = false;
    };
    // Index order is 0 globals, 1 the Dimensions heading, 2 to 5 lat, lon, level, time, 6 the data
    // heading, 7 grid, 8 dbl, 9 four, 10 scalar, 11 text; the global count of 4 is title, numbers,
    // lines and bytes.
    const std::vector<Want> want = {
        {1, "Scientific Global Attributes", ItemKind::GlobalAttributes, 0, 0, 0, 1, 4},
        {1, "Dimensions", ItemKind::Heading, 0, 0, 0, 1, 0},
        {2, "lat", ItemKind::Dimension, nt::kIndex, 2, 1, 1, 1}, // its coordinate variable's attributes
        {2, "lon", ItemKind::Dimension, nt::kIndex, 3, 1, 1, 2},
        {2, "level", ItemKind::Dimension, nt::kIndex, 2, 1, 1, 0},
        {2, "time", ItemKind::Dimension, nt::kIndex, 0, 1, 1, 0},
        {1, "Scientific Data", ItemKind::Heading, 0, 0, 0, 1, 0},
        {2, "grid", ItemKind::DataSet, nt::kInt16, 3, 2, 1, 2},
        {2, "dbl", ItemKind::DataSet, nt::kFloat64, 3, 2, 1, 0, true}, // 64-bit: its size, not an image
        {2, "four", ItemKind::DataSet, nt::kFloat32, 0, 0, 1, 0},      // no records yet: no data
        {2, "scalar", ItemKind::DataSet, nt::kInt32, 0, 0, 1, 0},
        {2, "text", ItemKind::DataSet, nt::kChar8, 3, 1, 1, 0},
    };
    // Twelve items in all: the lat and lon variables add none of their own, their attributes going
    // to the dimensions.
    ASSERT_EQ(it.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(it[i].level, want[i].level);
        EXPECT_EQ(it[i].name, want[i].name);
        EXPECT_EQ(it[i].kind, want[i].kind);
        EXPECT_EQ(it[i].numberType, want[i].numberType);
        EXPECT_EQ(it[i].width, want[i].width);
        // Height is only compared for items that have a width; for empty items its value is not
        // fixed by the test.
        if (want[i].width > 0) {
            EXPECT_EQ(it[i].height, want[i].height);
        }
        EXPECT_EQ(it[i].bands, want[i].bands);
        EXPECT_EQ(it[i].attributes, want[i].attributes);
        EXPECT_EQ(!it[i].refusal.empty(), want[i].refused) << it[i].refusal;
        // A raster is offered exactly for data sets that have a width and no refusal: grid and
        // text qualify, while dbl is refused and four and scalar have no width.
        EXPECT_EQ(it[i].hasRaster(), it[i].width > 0 && !want[i].refused && want[i].kind == ItemKind::DataSet);
    }
    // Item 8 is dbl; the refusal text is shown to the user as the reason it is not an image.
    EXPECT_EQ(it[8].refusal, "its values are 64-bit floating point");
    // "_FillValue" wins over "missing_value".
    EXPECT_EQ(it[7].nullValue, -99);
    // dbl has neither _FillValue nor missing_value, so it has no null value.
    EXPECT_EQ(it[8].nullValue, kNoNull);
}

TEST(NetCdfItems, ShapesDropUnitDimensionsAndFourOrMoreAreSizedButNotOpened) {
    // Dimensions of length one are dropped before sizing; of what is left the last is x, the one
    // before it y and the one before that the bands.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("shapes.nc");
    {
        int nc, one, a, b, c, d;
        // NC_64BIT_DATA is required because "plane" uses NC_UBYTE, which classic files cannot
        // hold.
        NC(nc_create(path.c_str(), NC_CLOBBER | NC_64BIT_DATA, &nc));
        NC(nc_def_dim(nc, "one", 1, &one));
        NC(nc_def_dim(nc, "a", 2, &a));
        NC(nc_def_dim(nc, "b", 3, &b));
        NC(nc_def_dim(nc, "c", 4, &c));
        NC(nc_def_dim(nc, "d", 5, &d));
        int v;
        const int s1[] = {one, a, one, b, c};   // 3 after dropping: bands a, y b, x c
        const int s2[] = {a, b, c, d};          // 4: sized by the last three, not an image
        const int s3[] = {one, one, d};         // 1: one line
        const int s4[] = {one, b, one, d, one}; // 2: y b, x d
        NC(nc_def_var(nc, "cube", NC_FLOAT, 5, s1, &v));
        NC(nc_def_var(nc, "hyper", NC_FLOAT, 4, s2, &v));
        NC(nc_def_var(nc, "line", NC_INT, 3, s3, &v));
        NC(nc_def_var(nc, "plane", NC_UBYTE, 5, s4, &v));
        NC(nc_close(nc));
    }
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    const auto& it = f->ListItems();
    // Looks an item up by name and compares its size, bands and refusal; the default empty refusal
    // means the item must not be refused.
    auto check = [&](const char* name, int w, int h, int bands, const std::string& refusal = {}) {
        const int i = itemNamed(*f, name);
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(it[static_cast<std::size_t>(i)].width, w) << name;
        if (w > 0) {
            EXPECT_EQ(it[static_cast<std::size_t>(i)].height, h) << name;
        }
        EXPECT_EQ(it[static_cast<std::size_t>(i)].bands, bands) << name;
        EXPECT_EQ(it[static_cast<std::size_t>(i)].refusal, refusal) << name;
    };
    // cube keeps a, b, c after dropping the ones: width c = 4, height b = 3, bands a = 2.
    check("cube", 4, 3, 2);
    // hyper keeps all four: width d = 5, height c = 4, bands b = 3 from the last three, but four
    // long dimensions are refused.
    check("hyper", 5, 4, 3, "it has 4 dimensions longer than one, and an image has at most three");
    check("line", 5, 1, 1);
    // plane keeps b and d: width 5, height 3, one band.
    check("plane", 5, 3, 1);
    // Opening it is refused, saying why; its properties still read.
    OpenQuestions q;
    Result why;
    // A refused item opens no documents, and the reason arrives in the Result rather than as a
    // failed assertion.
    EXPECT_TRUE(openItem(*f, itemNamed(*f, "hyper"), q, &why).empty());
    // The refusal is reported as not supported, and the detail names the item and repeats the
    // listing's refusal text as a sentence.
    EXPECT_EQ(why.id(), Msg::NotSupportedYet);
    EXPECT_EQ(why.detail(), "The item hyper cannot be opened as an image: it has 4 dimensions longer than one, and an "
                            "image has at most three.");
    // hyper has no attributes, so its properties are empty, yet the call succeeds despite the
    // refusal.
    EXPECT_EQ(propertiesOf(*f, itemNamed(*f, "hyper")), "");
}

TEST(NetCdfItems, PropertiesAreEveryAttributeOnItsOwnLine) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("mixed.nc");
    writeMixed(path);
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    // Text copied with the zero byte as a blank, numbers "%.10g" joined by ", ", CR LF line ends.
    EXPECT_EQ(propertiesOf(*f, 0), "title = Mixed\r\nnumbers = 1.5, -2, 0.1\r\nlines = a b\r\nc\r\nbytes = -1, 7\r\n");
    // Item 7 is grid; attributes appear in the order they were defined.
    EXPECT_EQ(propertiesOf(*f, 7), "_FillValue = -99\r\nmissing_value = -1\r\n");
    // A dimension shows its coordinate variable's attributes; a plain dimension has none.
    EXPECT_EQ(propertiesOf(*f, 3), "units = degrees_east\r\nlong_name = Longitude\r\n");
    // Item 4 is level, which has no coordinate variable and so no attributes.
    EXPECT_EQ(propertiesOf(*f, 4), "");
    // Items that are not images still give their properties.
    EXPECT_EQ(propertiesOf(*f, 8), "");
}

TEST(NetCdfItems, MissingValueIsTheNullWithoutFillValueAndTextIsNoNull) {
    // Three one-dimensional variables, one for each rule: a numeric missing_value alone, a text
    // missing_value, and a _FillValue on an unsigned byte.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("nulls.nc");
    {
        int nc, x, v1, v2, v3;
        // CDF-5 again, for the NC_UBYTE variable u.
        NC(nc_create(path.c_str(), NC_CLOBBER | NC_64BIT_DATA, &nc));
        NC(nc_def_dim(nc, "x", 2, &x));
        NC(nc_def_var(nc, "m", NC_FLOAT, 1, &x, &v1));
        const float m[] = {-5.5f, 7};
        // Two missing values are stored; the first, -5.5, is the one that becomes the null.
        NC(nc_put_att_float(nc, v1, "missing_value", NC_FLOAT, 2, m));
        NC(nc_def_var(nc, "t", NC_FLOAT, 1, &x, &v2));
        // A missing_value stored as text gives no null value at all.
        NC(nc_put_att_text(nc, v2, "missing_value", 3, "n/a"));
        NC(nc_def_var(nc, "u", NC_UBYTE, 1, &x, &v3));
        const unsigned char fill = 255;
        NC(nc_put_att_uchar(nc, v3, "_FillValue", NC_UBYTE, 1, &fill));
        NC(nc_close(nc));
    }
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    // With no _FillValue, m takes the first of its missing values.
    EXPECT_EQ(f->ListItems()[static_cast<std::size_t>(itemNamed(*f, "m"))].nullValue, -5.5);
    EXPECT_EQ(f->ListItems()[static_cast<std::size_t>(itemNamed(*f, "t"))].nullValue, kNoNull);
    // 255, the top of the unsigned byte range, is kept as the null without turning into -1.
    EXPECT_EQ(f->ListItems()[static_cast<std::size_t>(itemNamed(*f, "u"))].nullValue, 255);
}

// ---- reading ------------------------------------------------------------------------------

TEST(NetCdfRead, EveryReadableTypeKeepsItsValuesKindAndStatistics) {
    // Each of the seven integer and float types is written, opened, and checked for values, raw
    // bit depth, signedness and statistics.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("types.nc");
    // 3 x 2 of each type; values chosen at both ends of each type's range.
    const double s8[] = {-128, 127, 0, -1, 5, 5};
    const double u8[] = {0, 255, 1, 2, 254, 3};
    const double s16[] = {-32768, 32767, -2, 9, 0, 1};
    const double u16[] = {65535, 0, 40000, 3, 3, 7};
    const double s32[] = {-2147483648.0, 2147483647.0, 0, -7, 12, 1};
    const double u32[] = {4294967295.0, 0, 1, 3000000000.0, 2, 2};
    const double f32[] = {-1.5, 2.25, 1e30, -1e-3, 0, 0.5};
    // bits and kind are what the opened image must report for that variable's raw data.
    struct Var {
        const char* name;
        nc_type type;
        const double* v;
        int bits;
        DataKind kind;
    };
    const std::vector<Var> vars = {
        {"s8", NC_BYTE, s8, 8, DataKind::Signed},     {"u8", NC_UBYTE, u8, 8, DataKind::Unsigned},
        {"s16", NC_SHORT, s16, 16, DataKind::Signed}, {"u16", NC_USHORT, u16, 16, DataKind::Unsigned},
        {"s32", NC_INT, s32, 32, DataKind::Signed},   {"u32", NC_UINT, u32, 32, DataKind::Unsigned},
        {"f32", NC_FLOAT, f32, 32, DataKind::Float},
    };
    {
        // The unsigned types need the CDF-5 or netCDF-4 format; CDF-5 is still big-endian.
        int nc, y, x;
        NC(nc_create(path.c_str(), NC_CLOBBER | NC_64BIT_DATA, &nc));
        NC(nc_def_dim(nc, "y", 2, &y));
        NC(nc_def_dim(nc, "x", 3, &x));
        const int d[] = {y, x};
        std::vector<int> ids;
        for (const Var& v : vars) {
            int id;
            NC(nc_def_var(nc, v.name, v.type, 2, d, &id));
            ids.push_back(id);
        }
        NC(nc_enddef(nc));
        // nc_put_var_double converts every value to the variable's own type; the integer values
        // all fit exactly, while the float ones are rounded to single precision.
        for (std::size_t i = 0; i < vars.size(); ++i) NC(nc_put_var_double(nc, ids[i], vars[i].v));
        NC(nc_close(nc));
    }
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    for (const Var& v : vars) {
        SCOPED_TRACE(v.name);
        OpenQuestions q;
        auto docs = openItem(*f, itemNamed(*f, v.name), q);
        ASSERT_EQ(docs.size(), 1u);
        const CDIB& d = docs[0]->image();
        ASSERT_EQ(d.width(), 3);
        ASSERT_EQ(d.height(), 2);
        std::vector<double> want(v.v, v.v + 6);
        // The float variable holds single-precision values, so 1e30 and -1e-3 are expected after
        // the same rounding the file applied.
        if (v.type == NC_FLOAT)
            for (double& w : want) w = static_cast<float>(w);
        EXPECT_EQ(valuesOf(d), want);
        // An unsigned 8-bit variable opens with no raw data kept, so raw bits and kind are only
        // checked for the other types.
        if (v.bits == 8 && v.kind == DataKind::Unsigned) {
            EXPECT_FALSE(d.hasRaw());
        } else {
            EXPECT_EQ(d.rawBits(), v.bits);
            EXPECT_EQ(d.dataKind(), v.kind);
        }
        // The statistics count distinct values: for s8 the distinct values are -128, -1, 0, 5,
        // 127, so second lowest is -1 and second highest is 5, even though 5 appears twice.
        std::vector<double> sorted(want);
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(d.stats().min, sorted.front());
        EXPECT_EQ(d.stats().max, sorted.back());
        EXPECT_EQ(d.stats().secondLow, sorted[1]);
        EXPECT_EQ(d.stats().secondHigh, sorted[sorted.size() - 2]);
        // Format code 4 is the native format flat-read images are saved in.
        EXPECT_EQ(d.fileFormat(), 4); // saved as native, like flat-read images
    }
}

TEST(NetCdfRead, NullValueDescriptionAndTitleReachTheDocument) {
    // Opens grid from the mixed file and checks that its null value, properties and name carry
    // over into the document.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("mixed.nc");
    writeMixed(path);
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    OpenQuestions q;
    // Item 7 is grid.
    auto docs = openItem(*f, 7, q);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(valuesOf(docs[0]->image()), (std::vector<double>{1, -99, 3, 4, 5, -6}));
    // The null value comes from _FillValue, not from missing_value (-1).
    EXPECT_EQ(docs[0]->image().nullSpec().value, -99);
    // The document's description is the same text the properties view gives for the item.
    EXPECT_EQ(docs[0]->GetDescription(), "_FillValue = -99\r\nmissing_value = -1\r\n");
    // The document name joins the file's stem and the item name, keeping the file's extension.
    EXPECT_EQ(docs[0]->GetPathName(), dir.path("mixed grid.nc"));
    // lon 100, 100.5, 101 along x and lat 10, 20 along y.
    const CoordModel& c = docs[0]->coords();
    EXPECT_EQ(c.type(), CoordType::Degrees);
    // Column 0, row 0 is lon 100 and lat 10; rows follow the file order of lat, so latitude grows
    // downwards here.
    EXPECT_EQ(c.toMap(0, 0), std::make_pair(100.0, 10.0));
    EXPECT_EQ(c.toMap(2, 1), std::make_pair(101.0, 20.0));
    // The character variable opens as 8-bit data without coordinates (no lat along y).
    auto text = openItem(*f, 11, q);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0]->image().width(), 3);
    EXPECT_EQ(text[0]->coords().type(), CoordType::Pixel);
}

TEST(NetCdfRead, LongitudeAlongYIsReadTransposed) {
    // The variable is stored as p(lon, lat), with longitude as its first dimension.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("swapped.nc");
    {
        int nc, lon, lat, vlon, vlat, v;
        NC(nc_create(path.c_str(), NC_CLOBBER, &nc));
        NC(nc_def_dim(nc, "lon", 3, &lon));
        NC(nc_def_dim(nc, "lat", 2, &lat));
        NC(nc_def_var(nc, "lon", NC_DOUBLE, 1, &lon, &vlon));
        NC(nc_put_att_text(nc, vlon, "units", std::strlen("degrees_east"), "degrees_east"));
        NC(nc_def_var(nc, "lat", NC_DOUBLE, 1, &lat, &vlat));
        NC(nc_put_att_text(nc, vlat, "units", std::strlen("degrees_north"), "degrees_north"));
        const int d[] = {lon, lat};
        // Defined as p(lon, lat), the opposite of the usual order, so the reader must put
        // longitude along image x itself.
        NC(nc_def_var(nc, "p", NC_FLOAT, 2, d, &v));
        NC(nc_enddef(nc));
        const double lo[] = {-10, -9, -8}, la[] = {50, 49.5};
        NC(nc_put_var_double(nc, vlon, lo));
        NC(nc_put_var_double(nc, vlat, la));
        const float p[] = {1, 2, 3, 4, 5, 6}; // p[lon][lat]
        NC(nc_put_var_float(nc, v, p));
        NC(nc_close(nc));
    }
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    const int i = itemNamed(*f, "p");
    // The listing already reports lon (3) as the width and lat (2) as the height, although lon is
    // the slower dimension in the file.
    EXPECT_EQ(f->ListItems()[static_cast<std::size_t>(i)].width, 3);
    EXPECT_EQ(f->ListItems()[static_cast<std::size_t>(i)].height, 2);
    OpenQuestions q;
    auto docs = openItem(*f, i, q);
    ASSERT_EQ(docs.size(), 1u);
    // Image x is longitude, y latitude: pixel (x, y) = p[x][y].
    EXPECT_EQ(valuesOf(docs[0]->image()), (std::vector<double>{1, 3, 5, 2, 4, 6}));
    const CoordModel& c = docs[0]->coords();
    EXPECT_EQ(c.type(), CoordType::Degrees);
    // Pixel width is the lon step -10 to -9 and pixel height the lat step 50 to 49.5.
    EXPECT_DOUBLE_EQ(c.pixelWidth(), 1);
    EXPECT_DOUBLE_EQ(c.pixelHeight(), -0.5);
    EXPECT_EQ(c.toMap(0, 0), std::make_pair(-10.0, 50.0));
}

namespace {

// Two record variables interleaved along the unlimited dimension: r(t, y, x) = 100 t + 10 y + x
// and s(t, y, x) = -r.
void writeRecords(const std::string& path, int records) {
    // Classic format, in which every variable along the unlimited dimension is stored record by
    // record, r then s within each record.
    int nc, t, y, x, r, s;
    NC(nc_create(path.c_str(), NC_CLOBBER, &nc));
    NC(nc_def_dim(nc, "t", NC_UNLIMITED, &t));
    NC(nc_def_dim(nc, "y", 2, &y));
    NC(nc_def_dim(nc, "x", 3, &x));
    const int d[] = {t, y, x};
    NC(nc_def_var(nc, "r", NC_SHORT, 3, d, &r));
    NC(nc_def_var(nc, "s", NC_INT, 3, d, &s));
    NC(nc_enddef(nc));
    // Writes one value at a time so that r, a short variable, is filled through integer
    // conversion; the largest value, with 3 records, is 212.
    for (int k = 0; k < records; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) {
                const std::size_t at[] = {static_cast<std::size_t>(k), static_cast<std::size_t>(j),
                                          static_cast<std::size_t>(i)};
                // For example record 1, row 1, column 2 holds 112 in r and -112 in s.
                const int v = 100 * k + 10 * j + i;
                NC(nc_put_var1_int(nc, r, at, &v));
                const int w = -v;
                NC(nc_put_var1_int(nc, s, at, &w));
            }
    NC(nc_close(nc));
}

} // namespace

TEST(NetCdfRead, RecordVariablesGiveOneBandPerRecord) {
    // Three records give each record variable three bands, and each band opens as its own
    // document.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("rec.nc");
    writeRecords(path, 3);
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    const int r = itemNamed(*f, "r"), s = itemNamed(*f, "s");
    // r has 3 bands, one per record written.
    EXPECT_EQ(f->ListItems()[static_cast<std::size_t>(r)].bands, 3);
    OpenQuestions q;
    auto docs = openItem(*f, s, q);
    // With default questions every band is opened, giving one document per record.
    ASSERT_EQ(docs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(valuesOf(docs[static_cast<std::size_t>(k)]->image()),
                  (std::vector<double>{-100.0 * k, -100.0 * k - 1, -100.0 * k - 2, -100.0 * k - 10, -100.0 * k - 11,
                                       -100.0 * k - 12}));
        char name[64];
        // Band numbers in the names are 1-based and two digits wide: "rec s #01.nc" for record 0.
        std::snprintf(name, sizeof name, "rec s #%02d.nc", k + 1);
        EXPECT_EQ(docs[static_cast<std::size_t>(k)]->GetPathName(), dir.path(name));
    }
    // A band range, an area and steps: bands 2..3, x 0..2 step 2, line 1 only.
    Answer a;
    // x from 0 to 2 in steps of 2 keeps columns 0 and 2, y keeps row 1 only, and bands 2 to 3 are
    // records 1 and 2.
    a.firstX = 0, a.firstY = 1, a.lastX = 2, a.lastY = 1, a.stepX = 2, a.firstBand = 2, a.lastBand = 3;
    docs = openItem(*f, r, a);
    ASSERT_EQ(docs.size(), 2u);
    // Record 1, row 1, columns 0 and 2: 100 + 10 + 0 = 110 and 100 + 10 + 2 = 112.
    EXPECT_EQ(valuesOf(docs[0]->image()), (std::vector<double>{110, 112}));
    EXPECT_EQ(valuesOf(docs[1]->image()), (std::vector<double>{210, 212}));
    // An extract's name adds the area, from and to, and the sample counts after the band number.
    EXPECT_EQ(docs[0]->GetPathName(), dir.path("rec r #01 From (0, 1) To (2, 1) Samples (2, 1).nc"));
    // Statistics are of the extract, not of the whole band.
    EXPECT_EQ(docs[0]->image().stats().min, 110);
    EXPECT_EQ(docs[0]->image().stats().max, 112);
    // The next item starts again from its first band.
    docs = openItem(*f, r, q);
    // Default questions again give all three bands, so the range asked for before does not carry
    // over to the next open.
    EXPECT_EQ(docs.size(), 3u);
}

TEST(NetCdfRead, CancelLeavesNoImage) {
    // Cancelling through progress must abort the open with no partial documents, and leave the
    // file usable.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("rec.nc");
    writeRecords(path, 2);
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    // One report allowed means the first progress report already cancels.
    CancelAfter cancel(1);
    Answer a;
    a.prog = &cancel;
    Result why;
    auto docs = openItem(*f, itemNamed(*f, "r"), a, &why);
    // A cancel is reported as its own kind of result rather than as an error.
    EXPECT_TRUE(why.cancelled());
    EXPECT_TRUE(docs.empty());
    // The handler reads normally afterwards.
    OpenQuestions q;
    // The same open file reads both records afterwards.
    EXPECT_EQ(openItem(*f, itemNamed(*f, "r"), q).size(), 2u);
}

// The case the workbench is most often given: one time step of a global latitude/longitude grid.
TEST(NetCdfRead, OneTimeStepOfAGlobalGridIsA360By180ImageInDegrees) {
    // A 180 x 360 float grid with a time dimension of length one, and coordinate variables on lat
    // and lon.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("global.nc");
    {
        int nc, t, lat, lon, vt, vlat, vlon, v;
        NC(nc_create(path.c_str(), NC_CLOBBER, &nc));
        // A fixed time dimension of length one, not unlimited, so it is dropped as a unit
        // dimension and the grid has one band.
        NC(nc_def_dim(nc, "time", 1, &t));
        NC(nc_def_dim(nc, "lat", 180, &lat));
        NC(nc_def_dim(nc, "lon", 360, &lon));
        NC(nc_def_var(nc, "time", NC_DOUBLE, 1, &t, &vt));
        NC(nc_def_var(nc, "lat", NC_FLOAT, 1, &lat, &vlat));
        NC(nc_put_att_text(nc, vlat, "units", std::strlen("degrees_north"), "degrees_north"));
        NC(nc_def_var(nc, "lon", NC_FLOAT, 1, &lon, &vlon));
        NC(nc_put_att_text(nc, vlon, "units", std::strlen("degrees_east"), "degrees_east"));
        const int d[] = {t, lat, lon};
        NC(nc_def_var(nc, "temp", NC_FLOAT, 3, d, &v));
        NC(nc_enddef(nc));
        std::vector<float> la(180), lo(360), data(180 * 360);
        // Latitude runs from 89.5 down to -89.5 and longitude from -179.5 up to 179.5, in steps of
        // one degree.
        for (int j = 0; j < 180; ++j) la[static_cast<std::size_t>(j)] = 89.5f - static_cast<float>(j);
        for (int i = 0; i < 360; ++i) lo[static_cast<std::size_t>(i)] = -179.5f + static_cast<float>(i);
        // Values repeat every 1000 cells and are quarters, exact in float: 0, 0.25 up to 999 / 4 =
        // 249.75.
        for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<float>(k % 1000) / 4;
        NC(nc_put_var_float(nc, vlat, la.data()));
        NC(nc_put_var_float(nc, vlon, lo.data()));
        NC(nc_put_var_float(nc, v, data.data()));
        NC(nc_close(nc));
    }
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    const int i = itemNamed(*f, "temp");
    const BrowserItem& it = f->ListItems()[static_cast<std::size_t>(i)];
    EXPECT_EQ(it.width, 360);
    EXPECT_EQ(it.height, 180);
    EXPECT_EQ(it.bands, 1);
    OpenQuestions q;
    auto docs = openItem(*f, i, q);
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& d = docs[0]->image();
    ASSERT_EQ(d.width(), 360);
    ASSERT_EQ(d.height(), 180);
    // The last pixel is cell 179 * 360 + 359 = 64799, and 64799 % 1000 = 799 gives 199.75.
    EXPECT_EQ(d.GetValue(359, 179), static_cast<float>((179 * 360 + 359) % 1000) / 4);
    EXPECT_EQ(d.stats().min, 0);
    EXPECT_EQ(d.stats().max, 249.75);
    const CoordModel& c = docs[0]->coords();
    EXPECT_EQ(c.type(), CoordType::Degrees);
    // The first row is the first latitude, 89.5, so north lies at the top because the file stores
    // latitude descending.
    EXPECT_EQ(c.toMap(0, 0), std::make_pair(-179.5, 89.5));
    EXPECT_EQ(c.toMap(359, 179), std::make_pair(179.5, -89.5));
    // Longitude -179.5 is written as 179 degrees 30 minutes west.
    EXPECT_EQ(c.MapAt(Axis::X, 0, 0), "179°30'00.00\"W");
    // An extract keeps its place on the map.
    Answer a;
    // Columns 180 to 359 every 2nd give 90 columns; rows 90 to 179 every 3rd give 30 rows.
    a.firstX = 180, a.firstY = 90, a.lastX = 359, a.lastY = 179, a.stepX = 2, a.stepY = 3;
    docs = openItem(*f, i, a);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->image().width(), 90);
    EXPECT_EQ(docs[0]->image().height(), 30);
    // Extract pixel (1, 1) is file column 180 + 2 = 182 and row 90 + 3 = 93.
    EXPECT_EQ(docs[0]->image().GetValue(1, 1), static_cast<float>((93 * 360 + 182) % 1000) / 4);
    // Longitude -179.5 + 182 = 2.5 and latitude 89.5 - 93 = -3.5: the extract's coordinates follow
    // its source pixels, steps included.
    const auto [lonAt, latAt] = docs[0]->coords().toMap(1, 1);
    EXPECT_DOUBLE_EQ(lonAt, 2.5);
    EXPECT_DOUBLE_EQ(latAt, -3.5);
}

TEST(NetCdfRead, OtherContainerFormatsReadTheSame) {
    // The same mixed file in the 64-bit offset, CDF-5, netCDF-4 and netCDF-4 classic model
    // containers must list and read alike.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    for (int mode : {NC_64BIT_OFFSET, NC_64BIT_DATA, NC_NETCDF4, NC_NETCDF4 | NC_CLASSIC_MODEL}) {
        SCOPED_TRACE(mode);
        // The mode number goes into the file name so that each container has its own file.
        const std::string path = dir.path("mixed" + std::to_string(mode) + ".nc");
        writeMixed(path, NC_CLOBBER | mode);
        std::vector<std::byte> head;
        ASSERT_TRUE(readWholeFile(path, head));
        // The content sniffer must recognise every container as netCDF from its bytes alone.
        EXPECT_EQ(sniffImageFormat(head, head.size()), &kNetCdfFormat);
        auto f = browse(path);
        ASSERT_NE(f, nullptr);
        const int grid = itemNamed(*f, "grid");
        // netCDF-4 stores little-endian by default, the classic formats big-endian.
        EXPECT_EQ(f->ListItems()[static_cast<std::size_t>(grid)].numberType,
                  (mode & NC_NETCDF4) ? (nt::kInt16 | nt::kLittleEndian) : nt::kInt16);
        OpenQuestions q;
        auto docs = openItem(*f, grid, q);
        ASSERT_EQ(docs.size(), 1u);
        // Coordinates and values match the classic file, whatever the container.
        EXPECT_EQ(docs[0]->coords().toMap(2, 1), std::make_pair(101.0, 20.0));
        EXPECT_EQ(valuesOf(docs[0]->image()), (std::vector<double>{1, -99, 3, 4, 5, -6}));
    }
}

// ---- broken files -------------------------------------------------------------------------

TEST(NetCdfBroken, TruncatedFilesAreRefused) {
    // Every prefix of a valid file, in each container, must be refused as a bad format.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    // Mode 0 is the classic format.
    for (int mode : {0, NC_64BIT_OFFSET, NC_64BIT_DATA, NC_NETCDF4}) {
        SCOPED_TRACE(mode);
        const std::string whole = dir.path("whole.nc");
        writeMixed(whole, NC_CLOBBER | mode);
        const auto bytes = test::readFile(whole);
        // The classic formats pad the 3 bytes of the last variable to 4: only that byte may go.
        const std::size_t padding = mode == NC_NETCDF4 ? 0 : 1;
        // netCDF-4 files are much larger, so their cuts are sampled every 211 bytes instead of
        // every 3.
        const std::size_t step = mode == NC_NETCDF4 ? 211 : 3;
        // Cuts start at 17 bytes and stop before the last padding byte; a classic file of S bytes
        // is cut at 17, 20, 23 and so on, below S - 1.
        for (std::size_t n = 17; n < bytes.size() - padding; n += step) {
            const std::string cut = dir.path("cut.nc");
            // Each cut overwrites the same file with the first n bytes of the whole one.
            test::writeFile(cut, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)});
            Result why;
            auto f = browse(cut, &why);
            // No browser object may come back for any cut.
            EXPECT_EQ(f, nullptr) << n;
            EXPECT_EQ(why.id(), Msg::BadFormat) << n << ": " << why.text();
        }
    }
}

TEST(NetCdfBroken, GarbageAfterTheSignatureIsAClearError) {
    // Random bytes after each of four signatures must either open or fail with a bad-format
    // message, never anything worse.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::vector<std::vector<unsigned char>> signatures = {
        {'C', 'D', 'F', 1}, {'C', 'D', 'F', 2}, {'C', 'D', 'F', 5}, {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'}};
    // A fixed seed makes every run write the same bytes.
    unsigned seed = 12345;
    for (const auto& sig : signatures) {
        for (int round = 0; round < 20; ++round) {
            std::vector<unsigned char> bytes = sig;
            // Twenty lengths per signature, from 16 bytes up to 16 + 19 * 37 = 719.
            const std::size_t n = 16 + static_cast<std::size_t>(round) * 37;
            while (bytes.size() < n) {
                // A linear congruential step; the unsigned arithmetic wraps modulo 2^32.
                seed = seed * 1103515245u + 12345u;
                // Mostly small numbers, so that counts and lengths look plausible.
                bytes.push_back(static_cast<unsigned char>(round % 2 ? (seed >> 16) : (seed >> 16) % 4));
            }
            const std::string path = dir.path("garbage.nc");
            test::writeFile(path, bytes);
            Result why;
            auto f = browse(path, &why);
            // When the library accepts the bytes, each item with a raster is opened and its result
            // discarded; only completing without a crash is checked.
            if (f) {
                // Whatever the library made of it, every item reads or fails without harm.
                for (int i = 0; i < static_cast<int>(f->ListItems().size()); ++i) {
                    OpenQuestions q;
                    Result r;
                    if (f->ListItems()[static_cast<std::size_t>(i)].hasRaster()) (void)openItem(*f, i, q, &r);
                }
            } else {
                // A refusal must be a bad format with a message, not an empty text.
                EXPECT_EQ(why.id(), Msg::BadFormat) << why.text();
                EXPECT_FALSE(why.text().empty());
            }
        }
    }
}

// Headers whose counts or names the file cannot hold are refused before the library allocates
// for them or copies names into fixed buffers (both found by fuzzing).
TEST(NetCdfBroken, HeaderCountsAndNamesBeyondTheFileAreRefused) {
    // Two hand-made classic headers whose counts or name length no file this short could hold.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    // Appends a 32-bit number big-endian, most significant byte first, as classic headers store
    // it.
    auto be32 = [](std::vector<unsigned char>& b, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
    };
    // A dimension list claiming 2^30 dimensions in a file of a few dozen bytes.
    std::vector<unsigned char> many = {'C', 'D', 'F', 1};
    be32(many, 0);        // records
    be32(many, 10);       // dimension list
    be32(many, 1u << 30); // count
    // Zero-padded to 64 bytes, far short of what 2^30 dimension entries would take.
    many.resize(64, 0);
    // One dimension whose name is 300 characters long.
    std::vector<unsigned char> longName = {'C', 'D', 'F', 1};
    be32(longName, 0);
    be32(longName, 10);
    // One dimension, whose name length is 300.
    be32(longName, 1);
    be32(longName, 300);
    // The 300 name bytes themselves follow.
    longName.insert(longName.end(), 300, 'x');
    be32(longName, 5); // its length
    be32(longName, 0); // no attributes
    be32(longName, 0);
    be32(longName, 0); // no variables
    be32(longName, 0);
    // Both headers are written in turn to the same path.
    for (const auto& bytes : {many, longName}) {
        const std::string path = dir.path("damaged.nc");
        test::writeFile(path, bytes);
        Result why;
        EXPECT_EQ(browse(path, &why), nullptr);
        EXPECT_EQ(why.id(), Msg::BadFormat);
        // The message must call the file damaged.
        EXPECT_NE(why.text().find("damaged"), std::string::npos) << why.text();
    }
}

// ---- real files, against ncdump ----------------------------------------------------------

namespace {

// Builds the sample's path under the test data directory; an empty string means the file is not
// there.
std::string sampleFile(const char* name) {
    const std::filesystem::path path = std::filesystem::path(TARNU_TEST_DATA_DIR) / "netcdf" / name;
    return std::filesystem::exists(path) ? path.string() : std::string();
}

// A missing sample fails the test with its name rather than skipping it, so the real-file checks
// cannot pass unnoticed.
#define SAMPLE_OR_FAIL(var, name)                                                                                      \
    const std::string var = sampleFile(name);                                                                          \
    if (var.empty()) FAIL() << "test file " << name << " is missing from " TARNU_TEST_DATA_DIR "/netcdf"

} // namespace

// Reference values: `ncdump -v precipitation,lat,lon 3B42_Daily.19991231.7.test.nc`.
TEST(NetCdfRealFiles, TrmmPrecipitationIsTransposed) {
    SKIP_WITHOUT_READER();
    // The sample file stores precipitation with longitude first.
    SAMPLE_OR_FAIL(path, "3B42_Daily.19991231.7.test.nc");
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    const int i = itemNamed(*f, "precipitation");
    // precipitation is expected as item 5 of this file's list.
    ASSERT_EQ(i, 5);
    OpenQuestions q;
    auto docs = openItem(*f, i, q);
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& d = docs[0]->image();
    // Width 4 and height 5 come out transposed from the file's lon, lat order.
    ASSERT_EQ(d.width(), 4);
    ASSERT_EQ(d.height(), 5);
    // All other cells hold 0; the three nonzero ones are placed through pixel index y * 4 + x.
    std::vector<double> want(20, 0.0);
    want[0] = 0.15f, want[1] = 0.06f, want[8] = 0.06f; // precipitation[lon 0][lat 0, 2], [lon 1][lat 0]
    EXPECT_EQ(valuesOf(d), want);
    // The null value keeps its float value, compared as float here.
    EXPECT_EQ(d.nullSpec().value, -9999.9f);
    EXPECT_EQ(docs[0]->coords().toMap(0, 0), std::make_pair(-84.625, -49.875));
    EXPECT_DOUBLE_EQ(docs[0]->coords().pixelWidth(), 0.25);
    // Positive pixel height: latitude grows with the row number in this file.
    EXPECT_DOUBLE_EQ(docs[0]->coords().pixelHeight(), 0.25);
}

// Reference values: `ncdump -v pr,latitude,longitude bcsd_obs_1999.nc` (12 records of 33 x 81;
// NaN where ncdump prints NaNf).
TEST(NetCdfRealFiles, BcsdRecordsAreBands) {
    // A record variable of 12 records of 33 x 81, read as 12 bands.
    SKIP_WITHOUT_READER();
    SAMPLE_OR_FAIL(path, "bcsd_obs_1999.nc");
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    const int pr = itemNamed(*f, "pr");
    const BrowserItem& it = f->ListItems()[static_cast<std::size_t>(pr)];
    EXPECT_EQ(it.width, 81);
    EXPECT_EQ(it.height, 33);
    EXPECT_EQ(it.bands, 12);
    // The null value is the float 1e20 from the file.
    EXPECT_EQ(it.nullValue, 1e20f);
    OpenQuestions q;
    auto docs = openItem(*f, pr, q);
    // One document per record.
    ASSERT_EQ(docs.size(), 12u);
    const CDIB& b1 = docs[0]->image();
    EXPECT_FLOAT_EQ(static_cast<float>(b1.GetValue(0, 0)), 159.08f);
    EXPECT_FLOAT_EQ(static_cast<float>(b1.GetValue(40, 16)), 144.59f);
    EXPECT_FLOAT_EQ(static_cast<float>(b1.GetValue(10, 20)), 206.8f);
    // The corner holds NaN in the file itself, and the image keeps it as NaN.
    EXPECT_TRUE(std::isnan(b1.GetValue(80, 32)));
    // Statistics of the first band checked against the values ncdump prints.
    expectStats(b1.stats(), 36.92f, 332.82f, 43.69f, 326.22f);
    const CDIB& b12 = docs[11]->image();
    EXPECT_FLOAT_EQ(static_cast<float>(b12.GetValue(40, 16)), 45.51f);
    EXPECT_FLOAT_EQ(static_cast<float>(b12.GetValue(10, 20)), 56.24f);
    expectStats(b12.stats(), 12.11f, 149.87f, 17.93f, 142.88f);
    // latitude 33.0625 .. 37.0625, longitude -84.9375 .. -74.9375.
    EXPECT_EQ(docs[0]->coords().toMap(0, 0), std::make_pair(-84.9375, 33.0625));
    EXPECT_EQ(docs[0]->coords().toMap(80, 32), std::make_pair(-74.9375, 37.0625));
}

// Reference values: `ncdump -v sst,lat,lon reduced.nc` ("_" is the fill value -999).
TEST(NetCdfRealFiles, ReducedSstDropsItsUnitDimensions) {
    // sst is stored with unit dimensions that must be dropped to leave a 180 x 90 image.
    SKIP_WITHOUT_READER();
    SAMPLE_OR_FAIL(path, "reduced.nc");
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    OpenQuestions q;
    auto docs = openItem(*f, itemNamed(*f, "sst"), q);
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& d = docs[0]->image();
    ASSERT_EQ(d.width(), 180);
    ASSERT_EQ(d.height(), 90);
    // Short values stay 16-bit signed raw data.
    EXPECT_EQ(d.rawBits(), 16);
    EXPECT_EQ(d.dataKind(), DataKind::Signed);
    EXPECT_TRUE(std::isnan(d.GetValue(0, 0))); // the fill value -999 is null
    // valuesOf puts the null back, so the same pixel gives -999.
    EXPECT_EQ(valuesOf(d)[0], -999);
    EXPECT_EQ(d.GetValue(90, 45), 2803);
    EXPECT_EQ(d.GetValue(179, 89), -169);
    EXPECT_EQ(d.GetValue(100, 20), 1076);
    // The statistics count the null value too: -999 is the minimum and the lowest real value,
    // -180, is the second lowest.
    EXPECT_EQ(d.stats(), (ValueStats{-999, 3297, -180, 3227}));
    EXPECT_EQ(d.nullSpec().value, -999);
    // Longitude runs 0 to 358 in steps of 2 and latitude -89 to 89, increasing with the row.
    EXPECT_EQ(docs[0]->coords().toMap(179, 89), std::make_pair(358.0, 89.0));
    EXPECT_EQ(docs[0]->coords().toMap(0, 0), std::make_pair(0.0, -89.0));
}

// Reference: `ncdump -h sub.nc` and `ncdump -h test-1.nc`.
TEST(NetCdfRealFiles, FourDimensionsAnd64BitDataAreListedNotOpened) {
    // A four-dimensional variable and a 64-bit one are sized and described in the list but not
    // offered as images.
    SKIP_WITHOUT_READER();
    SAMPLE_OR_FAIL(sub, "sub.nc");
    SAMPLE_OR_FAIL(test1, "test-1.nc");
    auto f = browse(sub); // 64-bit offsets
    ASSERT_NE(f, nullptr);
    // u(time, level, latitude, longitude): 9 x 9 x 2 by the shape rules, but four dimensions.
    const BrowserItem& u = f->ListItems()[static_cast<std::size_t>(itemNamed(*f, "u"))];
    EXPECT_EQ(u.width, 9);
    EXPECT_EQ(u.height, 9);
    EXPECT_EQ(u.bands, 2);
    // Sized but with no raster, because of its four long dimensions.
    EXPECT_FALSE(u.hasRaster());
    EXPECT_EQ(u.numberType, nt::kInt16);
    EXPECT_EQ(u.attributes, 7);
    // -32767 is the null value the listing takes from the file's attributes.
    EXPECT_EQ(u.nullValue, -32767);
    auto g = browse(test1);
    ASSERT_NE(g, nullptr);
    // a(c5, c4, c3, y, x) of doubles: 2 x 3 x 2.
    const BrowserItem& a = g->ListItems()[static_cast<std::size_t>(itemNamed(*g, "a"))];
    EXPECT_EQ(a.width, 2);
    EXPECT_EQ(a.height, 3);
    EXPECT_EQ(a.bands, 2);
    // Refused for its 64-bit float values, which are checked before its shape.
    EXPECT_EQ(a.refusal, "its values are 64-bit floating point");
    EXPECT_EQ(a.numberType, nt::kFloat64);
}

// Reference values: `ncdump -v LSMASK,lat,lon landsea.nc`.
TEST(NetCdfRealFiles, LandSeaMaskIsSignedBytesOnAGlobalGrid) {
    // A signed byte land/sea mask on a one-degree global grid.
    SKIP_WITHOUT_READER();
    SAMPLE_OR_FAIL(path, "landsea.nc");
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    OpenQuestions q;
    auto docs = openItem(*f, itemNamed(*f, "LSMASK"), q);
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& d = docs[0]->image();
    ASSERT_EQ(d.width(), 360);
    ASSERT_EQ(d.height(), 180);
    // Signed 8-bit keeps raw data, unlike unsigned 8-bit, which opens without it.
    EXPECT_EQ(d.rawBits(), 8);
    EXPECT_EQ(d.dataKind(), DataKind::Signed);
    EXPECT_EQ(d.GetValue(0, 0), 1);
    EXPECT_EQ(d.GetValue(180, 90), 0);
    // Only five distinct values occur: 0 and 4 are the ends, 1 and 3 the second lowest and
    // highest.
    EXPECT_EQ(d.stats(), (ValueStats{0, 4, 1, 3}));
    // Longitude runs 0.5 to 359.5 and latitude -89.5 to 89.5, increasing with the row.
    EXPECT_EQ(docs[0]->coords().toMap(0, 0), std::make_pair(0.5, -89.5));
    EXPECT_EQ(docs[0]->coords().toMap(359, 179), std::make_pair(359.5, 89.5));
}

// Reference values: `ncdump -v chlor_a,lat,lon S2008001.L3m_DAY_CHL_chlor_a_9km.nc` (netCDF-4,
// deflated chunks; 9 values that are not the fill value -32767) and `ncdump -v prcp lcc_km.nc`
// (netCDF-4 classic model; every value 0).
TEST(NetCdfRealFiles, NetCdf4FilesReadThroughTheLibrary) {
    // A deflated, chunked netCDF-4 file and a netCDF-4 classic-model file, both read through the
    // library.
    SKIP_WITHOUT_READER();
    SAMPLE_OR_FAIL(chl, "S2008001.L3m_DAY_CHL_chlor_a_9km.nc");
    SAMPLE_OR_FAIL(lcc, "lcc_km.nc");
    auto f = browse(chl);
    ASSERT_NE(f, nullptr);
    // `ncdump -h`: the group processing_control (4 attributes) holds input_parameters (21).
    const auto& items = f->ListItems();
    // Eleven items, the last two being the nested groups.
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(items[9].name, "processing_control");
    // A group one level below the root lists at level 2, and its child group at level 3.
    EXPECT_EQ(items[9].level, 2);
    EXPECT_EQ(items[9].attributes, 4);
    EXPECT_EQ(items[10].name, "input_parameters");
    EXPECT_EQ(items[10].level, 3);
    EXPECT_EQ(items[10].attributes, 21);
    // rfind at position 0 checks the text begins with these lines; the values keep the trailing
    // spaces stored in the file.
    EXPECT_EQ(propertiesOf(*f, 9).rfind("software_name = smigen \r\nsoftware_version = 5.04 \r\nsource = ", 0), 0u);
    // The corner of the map and the area around the nine values, at every other column.
    Answer corner;
    // Columns 0 to 9 by rows 0 to 4 give 50 pixels, all the fill value.
    corner.firstX = 0, corner.firstY = 0, corner.lastX = 9, corner.lastY = 4;
    auto docs = openItem(*f, itemNamed(*f, "chlor_a"), corner);
    ASSERT_EQ(docs.size(), 1u);
    // Every corner value is the fill -32767, given back by valuesOf as the null value.
    EXPECT_EQ(valuesOf(docs[0]->image()), std::vector<double>(50, -32767));
    // "degree_north" and "degree_east" are accepted spellings; lat runs 89.95834 .. -89.95834,
    // lon -179.9583 .. 179.9584 over 4320 x 2160.
    const CoordModel& c = docs[0]->coords();
    EXPECT_EQ(c.type(), CoordType::Degrees);
    EXPECT_FLOAT_EQ(static_cast<float>(c.toMap(0, 0).first), -179.9583f);
    EXPECT_FLOAT_EQ(static_cast<float>(c.toMap(0, 0).second), 89.95834f);
    // Pixel size is the coordinate span divided by one less than the count: (179.9584 + 179.9583)
    // / 4319 across 4320 columns.
    EXPECT_FLOAT_EQ(static_cast<float>(c.pixelWidth()), (179.9584f + 179.9583f) / 4319);
    // Negative height, because latitude falls from 89.95834 at row 0 to -89.95834 at row 2159.
    EXPECT_FLOAT_EQ(static_cast<float>(c.pixelHeight()), -2 * 89.95834f / 2159);
    Answer middle;
    // Columns 4140 to 4205 and rows 1990 to 2009 give the 66 x 20 area around the nine values.
    middle.firstX = 4140, middle.firstY = 1990, middle.lastX = 4205, middle.lastY = 2009, middle.stepX = 1;
    docs = openItem(*f, itemNamed(*f, "chlor_a"), middle);
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& d = docs[0]->image();
    ASSERT_EQ(d.width(), 66);
    ASSERT_EQ(d.height(), 20);
    // Extract coordinates are file coordinates minus the area's first column and row.
    EXPECT_FLOAT_EQ(static_cast<float>(d.GetValue(4204 - 4140, 1991 - 1990)), 1.801773f);
    EXPECT_FLOAT_EQ(static_cast<float>(d.GetValue(4141 - 4140, 2008 - 1990)), 0.800647f);
    // The fill value is the minimum; the only other distinct values are 0.800647 and 1.801773, so
    // the second lowest and second highest are both 0.800647.
    expectStats(d.stats(), -32767, 1.801773f, 0.800647f, 0.800647f);

    auto g = browse(lcc);
    ASSERT_NE(g, nullptr);
    OpenQuestions q;
    docs = openItem(*g, itemNamed(*g, "prcp"), q);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->image().width(), 619);
    EXPECT_EQ(docs[0]->image().height(), 569);
    // Every value 0: no second-lowest or second-highest.
    EXPECT_EQ(docs[0]->image().stats(), (ValueStats{0, 0, kFltMax, -kFltMax}));
    // x and y are kilometres, not degrees: no map coordinates.
    EXPECT_EQ(docs[0]->coords().type(), CoordType::Pixel);
}

// ---- netCDF-4: string attributes and groups ------------------------------------------------

namespace {

// Stores a list of strings as one NC_STRING attribute; the count is the number of strings, and the
// vector lives through the call.
void putStrings(int nc, int var, const char* name, std::vector<const char*> values) {
    NC(nc_put_att_string(nc, var, name, values.size(), values.data()));
}

// A netCDF-4 file whose attributes are strings (NC_STRING), as many writers now store them:
// the units of its latitude and longitude, a long name and a global title of two strings.
void writeStringAttributes(const std::string& path) {
    int nc, lat, lon;
    // NC_STRING attributes require the netCDF-4 format.
    NC(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &nc));
    NC(nc_def_dim(nc, "lat", 3, &lat));
    NC(nc_def_dim(nc, "lon", 4, &lon));
    int vlat, vlon, sst;
    NC(nc_def_var(nc, "lat", NC_FLOAT, 1, &lat, &vlat));
    putStrings(nc, vlat, "units", {"degrees_north"});
    NC(nc_def_var(nc, "lon", NC_FLOAT, 1, &lon, &vlon));
    putStrings(nc, vlon, "units", {"degrees_east"});
    const int g[] = {lat, lon};
    NC(nc_def_var(nc, "sst", NC_SHORT, 2, g, &sst));
    putStrings(nc, sst, "long_name", {"sea surface temperature"});
    const short fill = -1;
    NC(nc_put_att_short(nc, sst, "_FillValue", NC_SHORT, 1, &fill));
    // Two strings in one attribute; the properties join them with ", ".
    putStrings(nc, NC_GLOBAL, "title", {"Strings", "two of them"});
    NC(nc_enddef(nc));
    const float la[] = {-10, 0, 10}, lo[] = {20, 22, 24, 26};
    NC(nc_put_var_float(nc, vlat, la));
    NC(nc_put_var_float(nc, vlon, lo));
    // 3 rows of 4; the last value, -1, equals the fill value.
    const short v[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1};
    NC(nc_put_var_short(nc, sst, v));
    NC(nc_close(nc));
}

// A netCDF-4 file with groups: "obs" with an attribute, dimensions and a coordinate variable of
// its own and a variable; inside it "hourly", whose variable uses its parent's dimensions and
// bears the name of one in the root; and an empty group "meta".
void writeGroups(const std::string& path) {
    // The root has dimensions x, y and a float temp(y, x); groups are added below it.
    int nc, x, y;
    NC(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &nc));
    NC(nc_def_dim(nc, "x", 2, &x));
    NC(nc_def_dim(nc, "y", 2, &y));
    const int g[] = {y, x};
    int temp;
    NC(nc_def_var(nc, "temp", NC_FLOAT, 2, g, &temp));
    int obs, hourly, meta;
    // Attributes put on a group with NC_GLOBAL belong to that group, here "obs", not to the root.
    NC(nc_def_grp(nc, "obs", &obs));
    NC(nc_put_att_text(obs, NC_GLOBAL, "source", 5, "buoys"));
    int lat, lon, vlat, vlon;
    NC(nc_def_dim(obs, "lat", 3, &lat));
    NC(nc_def_dim(obs, "lon", 5, &lon));
    NC(nc_def_var(obs, "lat", NC_DOUBLE, 1, &lat, &vlat));
    putStrings(obs, vlat, "units", {"degrees_north"});
    NC(nc_def_var(obs, "lon", NC_DOUBLE, 1, &lon, &vlon));
    putStrings(obs, vlon, "units", {"degrees_east"});
    const int og[] = {lat, lon};
    int wind;
    NC(nc_def_var(obs, "wind", NC_USHORT, 2, og, &wind));
    NC(nc_def_grp(obs, "hourly", &hourly));
    int htemp;
    // hourly's temp is defined over obs's lat and lon, dimensions of its parent group, and shares
    // its name with the root's temp.
    NC(nc_def_var(hourly, "temp", NC_INT, 2, og, &htemp));
    NC(nc_put_att_text(hourly, htemp, "units", 1, "K"));
    // meta stays empty: a heading with no items under it.
    NC(nc_def_grp(nc, "meta", &meta));
    NC(nc_enddef(nc));
    const float t[] = {1.5f, 2.5f, 3.5f, 4.5f};
    NC(nc_put_var_float(nc, temp, t));
    const double la[] = {50, 51, 52}, lo[] = {0, 1, 2, 3, 4};
    NC(nc_put_var_double(obs, vlat, la));
    NC(nc_put_var_double(obs, vlon, lo));
    std::vector<unsigned short> w(15);
    std::vector<int> h(15);
    // wind holds 100 to 114 and hourly temp 0, -1000 down to -14000, both row-major over 3 x 5.
    for (int i = 0; i < 15; ++i) {
        w[static_cast<std::size_t>(i)] = static_cast<unsigned short>(100 + i);
        h[static_cast<std::size_t>(i)] = -1000 * i;
    }
    NC(nc_put_var_ushort(obs, wind, w.data()));
    NC(nc_put_var_int(hourly, htemp, h.data()));
    NC(nc_close(nc));
}

} // namespace

TEST(NetCdfItems, StringAttributesAreReadLikeText) {
    // Units stored as NC_STRING must work like text units for coordinates and print like text in
    // the properties.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("strings.nc");
    writeStringAttributes(path);
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    // String units make latitude and longitude coordinates.
    OpenQuestions q;
    auto docs = openItem(*f, itemNamed(*f, "sst"), q);
    ASSERT_EQ(docs.size(), 1u);
    const CoordModel& c = docs[0]->coords();
    EXPECT_EQ(c.type(), CoordType::Degrees);
    // lon 20 to 26 and lat -10 to 10, taken from the coordinate variables whose units are strings.
    EXPECT_EQ(c.toMap(0, 0), std::make_pair(20.0, -10.0));
    EXPECT_EQ(c.toMap(3, 2), std::make_pair(26.0, 10.0));
    EXPECT_EQ(docs[0]->image().nullSpec().value, -1);
    // And they are in the properties like any text.
    EXPECT_EQ(docs[0]->GetDescription(), "long_name = sea surface temperature\r\n_FillValue = -1\r\n");
    EXPECT_EQ(propertiesOf(*f, 0), "title = Strings, two of them\r\n");
    // Item 2 is the lat dimension, showing its coordinate variable's string units.
    EXPECT_EQ(propertiesOf(*f, 2), "units = degrees_north\r\n");
}

TEST(NetCdfItems, GroupsAreListedUnderTheirHeadings) {
    // Each group is a heading at the next level, its dimensions and variables below it, then any
    // child group deeper still.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("groups.nc");
    writeGroups(path);
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    const auto& it = f->ListItems();
    struct Want {
        int level;
        const char* name;
        ItemKind kind;
        int width, height, attributes;
    };
    // The root list comes first; obs at level 2 holds its lat, lon and wind at level 3, then
    // hourly, whose temp is at level 4; obs's coordinate variables do not appear as data sets.
    const std::vector<Want> want = {
        {1, "Scientific Global Attributes", ItemKind::GlobalAttributes, 0, 0, 0},
        {1, "Dimensions", ItemKind::Heading, 0, 0, 0},
        {2, "x", ItemKind::Dimension, 2, 1, 0},
        {2, "y", ItemKind::Dimension, 2, 1, 0},
        {1, "Scientific Data", ItemKind::Heading, 0, 0, 0},
        {2, "temp", ItemKind::DataSet, 2, 2, 0},
        {2, "obs", ItemKind::Heading, 0, 0, 1}, // the group's attributes
        {3, "lat", ItemKind::Dimension, 3, 1, 1},
        {3, "lon", ItemKind::Dimension, 5, 1, 1},
        {3, "wind", ItemKind::DataSet, 5, 3, 0},
        {3, "hourly", ItemKind::Heading, 0, 0, 0},
        {4, "temp", ItemKind::DataSet, 5, 3, 1},
        {2, "meta", ItemKind::Heading, 0, 0, 0},
    };
    ASSERT_EQ(it.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(it[i].level, want[i].level);
        EXPECT_EQ(it[i].name, want[i].name);
        EXPECT_EQ(it[i].kind, want[i].kind);
        EXPECT_EQ(it[i].width, want[i].width);
        // Height is only compared where a width is expected.
        if (want[i].width > 0) EXPECT_EQ(it[i].height, want[i].height);
        EXPECT_EQ(it[i].attributes, want[i].attributes);
    }
    // A group's heading gives its attributes as properties.
    EXPECT_EQ(propertiesOf(*f, 6), "source = buoys\r\n");
    EXPECT_EQ(propertiesOf(*f, 7), "units = degrees_north\r\n");
    // Each variable reads from its own group, with the coordinates of the dimensions it uses.
    OpenQuestions q;
    // Item 9 is wind in obs: 15 values row-major over 3 rows of 5.
    auto wind = openItem(*f, 9, q);
    ASSERT_EQ(wind.size(), 1u);
    EXPECT_EQ(valuesOf(wind[0]->image()),
              (std::vector<double>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114}));
    // NC_USHORT gives unsigned data.
    EXPECT_EQ(wind[0]->image().dataKind(), DataKind::Unsigned);
    EXPECT_EQ(wind[0]->coords().type(), CoordType::Degrees);
    // Pixel (4, 2) is lon 4 and lat 52 from obs's coordinate variables.
    EXPECT_EQ(wind[0]->coords().toMap(4, 2), std::make_pair(4.0, 52.0));
    auto hourly = openItem(*f, 11, q);
    ASSERT_EQ(hourly.size(), 1u);
    // Pixel (4, 2) is cell 2 * 5 + 4 = 14, holding -1000 * 14.
    EXPECT_EQ(hourly[0]->image().GetValue(4, 2), -14000);
    EXPECT_EQ(hourly[0]->GetDescription(), "units = K\r\n");
    // hourly has no coordinate variables of its own; it uses those of the parent dimensions it
    // runs along.
    EXPECT_EQ(hourly[0]->coords().toMap(0, 0), std::make_pair(0.0, 50.0));
    // Item 5 is the root temp, read from the root and not from hourly.
    auto top = openItem(*f, 5, q);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(valuesOf(top[0]->image()), (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
}

// A variable of 100000 bands of 2 x 2 in a 400 KB file: refused before a band is read, unless a
// range of bands asks for them.
TEST(NetCdfRead, MoreBandsThanCanBeOpenedAreRefusedBeforeAnyIsRead) {
    // Opening all bands of a variable with many of them is refused before reading; a range of at
    // most 64 bands opens.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("bands.nc");
    {
        int nc, b, y, x, v;
        // CDF-5 because the variable is NC_UBYTE.
        NC(nc_create(path.c_str(), NC_CLOBBER | NC_64BIT_DATA, &nc));
        NC(nc_def_dim(nc, "band", 100000, &b));
        NC(nc_def_dim(nc, "y", 2, &y));
        NC(nc_def_dim(nc, "x", 2, &x));
        const int d[] = {b, y, x};
        NC(nc_def_var(nc, "cube", NC_UBYTE, 3, d, &v));
        NC(nc_enddef(nc));
        std::vector<unsigned char> values(400000);
        // i / 4 gives every value of band k the number k, cut to a byte by the cast.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned char>(i / 4);
        NC(nc_put_var_uchar(nc, v, values.data()));
        NC(nc_close(nc));
    }
    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    const int cube = itemNamed(*f, "cube");
    ASSERT_EQ(f->ListItems()[static_cast<std::size_t>(cube)].bands, 100000);
    // Default FixedExtraction settings ask for every band.
    Answer all;
    Result why;
    EXPECT_TRUE(openItem(*f, cube, all, &why).empty());
    // Refused as too large, with a detail naming the number of images it would make.
    EXPECT_EQ(why.id(), Msg::FileTooLarge);
    EXPECT_NE(why.detail().find("It would open as 100000 images"), std::string::npos) << why.detail();
    Answer some;
    // Bands 300 to 363, 1-based, are exactly 64 documents.
    some.firstBand = 300, some.lastBand = 363;
    auto docs = openItem(*f, cube, some);
    ASSERT_EQ(docs.size(), 64u);
    // The last document is band 363, zero-based 362, whose values are 362 % 256 = 106.
    EXPECT_EQ(docs[63]->image().GetValue(1, 1), 362 % 256);
    // The command line: refused with one line and no file, or the range asked for.
    CliRun r = cli(dir, "read " + quote(path) + " " + std::to_string(cube + 1) + " " + quote(dir.path("b.dat")));
    // Exit status 2 with a single error line and no output file written.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("at most 64 are opened at once"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("b #01.dat")));
    // With --bands 1,100 the command writes band 100 and stops there, none beyond.
    r = cli(dir,
            "read " + quote(path) + " " + std::to_string(cube + 1) + " " + quote(dir.path("b.dat")) + " --bands 1,100");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path("b #100.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("b #101.dat")));
}

// A netCDF-4 file of five bands, one chunk each with a checksum, whose third band is damaged:
// the other bands open, and the damaged band is named in a warning.
TEST(NetCdfRead, ADamagedBandIsLeftOutAndTheOthersOpen) {
    // Five bands in one chunk each, each chunk checksummed, so damage in one chunk shows up as a
    // read error on that band alone.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("damaged.nc");
    constexpr int kBands = 5, kRows = 30, kCols = 40, kPlane = kRows * kCols;
    // Band k cell i holds 5000 k + i; the largest, 20000 + 1199, fits a short.
    auto value = [](int band, int i) { return static_cast<short>(5000 * band + i); };
    {
        int nc, b, y, x, v;
        NC(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &nc));
        NC(nc_def_dim(nc, "band", kBands, &b));
        NC(nc_def_dim(nc, "y", kRows, &y));
        NC(nc_def_dim(nc, "x", kCols, &x));
        const int d[] = {b, y, x};
        NC(nc_def_var(nc, "cube", NC_SHORT, 3, d, &v));
        const std::size_t chunk[] = {1, kRows, kCols};
        // One chunk per band: 1 x 30 x 40.
        NC(nc_def_var_chunking(nc, v, NC_CHUNKED, chunk));
        // A Fletcher-32 checksum on each chunk makes changed bytes detectable on read.
        NC(nc_def_var_fletcher32(nc, v, NC_FLETCHER32));
        NC(nc_enddef(nc));
        std::vector<short> values(kBands * kPlane);
        for (int k = 0; k < kBands; ++k)
            for (int i = 0; i < kPlane; ++i) values[static_cast<std::size_t>(k * kPlane + i)] = value(k, i);
        NC(nc_put_var_short(nc, v, values.data()));
        NC(nc_close(nc));
    }
    // The third band's chunk, found by its first values, gets one byte changed.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file into a string to search its bytes.
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string third;
    // The first eight values of band index 2 in this machine's byte order, 16 bytes; values 10000
    // to 10007 occur in no other band.
    for (int i = 0; i < 8; ++i) {
        const short s = value(2, i);
        third.append(reinterpret_cast<const char*>(&s), sizeof s);
    }
    const auto at = bytes.find(third);
    ASSERT_NE(at, std::string::npos);
    // Flips one bit in byte 5, inside the third value, so the chunk no longer matches its
    // checksum.
    bytes[at + 5] = static_cast<char>(bytes[at + 5] ^ 0x40);
    // Writes the damaged bytes back over the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    auto f = browse(path);
    ASSERT_NE(f, nullptr);
    // Takes the full extraction like Answer and collects every warning text for checking.
    struct Warned final : public OpenQuestions, public test::FixedExtraction {
        std::vector<std::string> warnings;
        bool chooseExtraction(ExtractionRequest& r) override {
            fill(r);
            return true;
        }
        void warning(const std::string&, const std::string& text) override { warnings.push_back(text); }
    } q;
    Result why;
    auto docs = openItem(*f, itemNamed(*f, "cube"), q, &why);
    // The open as a whole succeeds even though one band cannot be read.
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 4u);
    for (int k : {0, 1, 3, 4}) {
        // Four documents: bands 0 and 1 keep their places, and 3 and 4 move down one to fill the
        // gap.
        const CDIB& d = docs[static_cast<std::size_t>(k < 2 ? k : k - 1)]->image();
        EXPECT_EQ(d.GetValue(3, 0), value(k, 3)) << "band " << k + 1;
        EXPECT_EQ(d.GetValue(kCols - 1, kRows - 1), value(k, kPlane - 1)) << "band " << k + 1;
    }
    ASSERT_EQ(q.warnings.size(), 1u);
    // Exactly one warning, naming the band 1-based, third, and the variable.
    EXPECT_NE(q.warnings[0].find("band 3 of cube"), std::string::npos) << q.warnings[0];
}

// ---- the command line ---------------------------------------------------------------------

namespace {} // namespace

// list prints items 1-based, indented two spaces per level after the first, with sizes as four
// digits; --json gives the same fields as objects.
TEST(NetCdfCli, ListShowsTheTreeAsTextAndJson) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("mixed.nc");
    writeMixed(path);
    CliRun r = cli(dir, "list " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("   1 Scientific Global Attributes  [global attributes, text]   4 attributes\n"),
              std::string::npos)
        << r.out;
    // lon is item 4 in the 1-based list, at level 2, with its coordinate variable's two
    // attributes.
    EXPECT_NE(r.out.find("   4   lon  [dimension, index] 0003  2 attributes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   8   grid  [data set, 16-bit signed integer] 0003 X 0002  2 attributes\n"),
              std::string::npos)
        << r.out;
    // A refused item still lists its size and adds the refusal in parentheses.
    EXPECT_NE(r.out.find("   9   dbl  [data set, 64-bit floating point] 0003 X 0002  0 attributes  (not an image: its "
                         "values are 64-bit floating point)\n"),
              std::string::npos)
        << r.out;

    r = cli(dir, "list " + quote(path) + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // The JSON output is an array, one object per line.
    EXPECT_EQ(r.out.substr(0, 2), "[\n");
    // The JSON index is the same 1-based number as in the text listing, and a set null value is a
    // number.
    EXPECT_NE(r.out.find("{\"index\": 8, \"level\": 2, \"name\": \"grid\", \"kind\": \"data set\", \"kind_code\": 720, "
                         "\"number_type\": \"16-bit signed integer\", \"width\": 3, \"height\": 2, \"bands\": 1, "
                         "\"attributes\": 2, \"null_value\": -99, \"refusal\": null},\n"),
              std::string::npos)
        << r.out;
    // No null value and a refusal both print as JSON values: null, and the refusal text.
    EXPECT_NE(r.out.find("\"name\": \"dbl\", \"kind\": \"data set\", \"kind_code\": 720, \"number_type\": \"64-bit "
                         "floating point\", \"width\": 3, \"height\": 2, \"bands\": 1, \"attributes\": 0, "
                         "\"null_value\": null, \"refusal\": \"its values are 64-bit floating point\"}"),
              std::string::npos)
        << r.out;

    // info of a file of several objects lists them.
    r = cli(dir, "info " + quote(path));
    // info of a file with several objects prints the same item tree.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("   8   grid  [data set"), std::string::npos) << r.out;
}

TEST(NetCdfCli, ReadWritesEachBandAndPrintsProperties) {
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("rec.nc");
    writeRecords(path, 2);
    // Items: 1 globals, 2 heading, 3-5 t y x, 6 heading, 7 r, 8 s.
    CliRun r = cli(dir, "read " + quote(path) + " 8 " + quote(dir.path("s.dat")));
    // Item 8 is s; read writes one file per band, named with the band number.
    ASSERT_EQ(r.status, 0) << r.err;
    for (int band = 1; band <= 2; ++band) {
        OpenQuestions q;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        const std::string out = dir.path("s #0" + std::to_string(band) + ".dat");
        // Each written band is read back through the general opener.
        ASSERT_TRUE(OpenImageFile(out, q, docs).ok()) << out;
        ASSERT_EQ(docs.size(), 1u);
        const double k = band - 1;
        EXPECT_EQ(valuesOf(docs[0]->image()), (std::vector<double>{-100 * k, -100 * k - 1, -100 * k - 2, -100 * k - 10,
                                                                   -100 * k - 11, -100 * k - 12}));
        // s is NC_INT, so the saved band keeps 32-bit raw data.
        EXPECT_EQ(docs[0]->image().rawBits(), 32);
    }

    const std::string mixed = dir.path("mixed.nc");
    writeMixed(mixed);
    // --properties prints the item's attributes to standard output instead of writing an image;
    // item 1 is the global attributes.
    r = cli(dir, "read " + quote(mixed) + " 1 --properties");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "title = Mixed\r\nnumbers = 1.5, -2, 0.1\r\nlines = a b\r\nc\r\nbytes = -1, 7\r\n");
    // A 64-bit variable is not an image, but has properties.
    r = cli(dir, "read " + quote(mixed) + " 9 " + quote(dir.path("d.dat")));
    // Status 2, the reason given, and --properties suggested as the way to see it.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("item 9 (dbl) cannot be opened as an image: its values are 64-bit floating point; print it "
                         "with --properties"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("d.dat")));
    // Item 6 is the time dimension, which is no data set at all.
    r = cli(dir, "read " + quote(mixed) + " 6 " + quote(dir.path("d.dat")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("item 6 is not an image"), std::string::npos) << r.err;

    // Item 8 is grid: its size, its null value from _FillValue, and pixel size from the lon step
    // 0.5 and lat step 10.
    r = cli(dir, "info " + quote(mixed) + " --item 8");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  size:           3 x 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  null value:     -99 (rule 0)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  coordinates:    degrees, order 1, pixel 0.5 x 10\n"), std::string::npos) << r.out;
}

TEST(NetCdfCli, ListAndReadShowGroups) {
    // The group tree as list prints it, then properties and an image read from a group.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string path = dir.path("groups.nc");
    writeGroups(path);
    CliRun r = cli(dir, "list " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    // Group headings show "-" for number type; the netCDF-4 variables report their little-endian
    // storage.
    for (const char* line :
         {"   7   obs  [heading, -]   1 attributes\n",
          "  10     wind  [data set, little-endian 16-bit unsigned integer] 0005 X 0003  0 attributes\n",
          "  11     hourly  [heading, -]   0 attributes\n",
          "  12       temp  [data set, little-endian 32-bit signed integer] 0005 X 0003  1 attributes\n",
          "  13   meta  [heading, -]   0 attributes\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    r = cli(dir, "list " + quote(path) + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // hourly is 1-based item 11 at level 3 in the JSON too.
    EXPECT_NE(r.out.find("{\"index\": 11, \"level\": 3, \"name\": \"hourly\", \"kind\": \"heading\""),
              std::string::npos)
        << r.out;
    // Item 7 is the obs heading; a group's properties are its attributes.
    r = cli(dir, "read " + quote(path) + " 7 --properties");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "source = buoys\r\n");
    // Item 12 is hourly's temp, written to a file and read back.
    r = cli(dir, "read " + quote(path) + " 12 " + quote(dir.path("hourly.dat")));
    ASSERT_EQ(r.status, 0) << r.err;
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageFile(dir.path("hourly.dat"), q, docs).ok());
    ASSERT_EQ(docs.size(), 1u);
    // Pixel (1, 0) is cell 1, holding -1000.
    EXPECT_EQ(docs[0]->image().GetValue(1, 0), -1000);
}

TEST(NetCdfCli, BrokenFilesExitWithOneLine) {
    // A classic file missing its last 3 bytes must end list with status 2 and one line that says
    // it is truncated.
    SKIP_WITHOUT_READER();
    test::TempDir dir;
    const std::string whole = dir.path("whole.nc");
    writeMixed(whole);
    auto bytes = test::readFile(whole);
    // Three bytes go, more than the single padding byte a cut may lose without harm.
    bytes.resize(bytes.size() - 3);
    test::writeFile(dir.path("cut.nc"), bytes);
    CliRun r = cli(dir, "list " + quote(dir.path("cut.nc")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

#else

// Compiled only when netcdf.h is absent, so the missing library shows as one skipped test instead
// of none.
TEST(NetCdfItems, NeedsTheLibraryHeaders) { GTEST_SKIP() << "skipped: netcdf.h is not installed"; }

#endif
