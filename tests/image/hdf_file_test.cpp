// The HDF4 reader: items of a small file written here with the library (annotations, global
// attributes, Vgroups with a cycle, data sets of rank 1-4, 64-bit data, raster images with a
// palette and in colour, a Vdata), bands, extraction, properties, damaged files, the real
// sample files against hdp and gdalinfo, and tarnu-cli list/read/info on HDF files.
#if __has_include(<hdf/mfhdf.h>)
#define TARNU_TEST_HDF4 1
// The library's headers first: their FAIL and SUCCEED macros would clash with the test framework's.
#include <hdf/hdf.h>
#include <hdf/mfhdf.h>
#undef FAIL
#undef SUCCEED
#undef MIN
#undef MAX
#endif

#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/scientific_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

#if TARNU_TEST_HDF4

namespace {

// The value the library's calls return on failure; every call below is checked against it.
constexpr int32 kFail = -1;

// ---- a small file written with the library ----

// Data set "cube" int16 (3, 4, 5): band k, line y, column x holds 100 k + 10 y + x - 5.
short cubeValue(int k, int y, int x) { return static_cast<short>(100 * k + 10 * y + x - 5); }
// Data set "bip" int32 (4, 5, 2): line y, column x, band k holds 1000 k + 10 y + x.
int bipValue(int y, int x, int k) { return 1000 * k + 10 * y + x; }

// Writes the test file; returns false when a library call fails.
bool writeSample(const std::string& path) {
    // The file is built in two passes. The first uses the SD interface for the scientific data
    // sets and is closed with SDend. The file is then reopened with Hopen for the raster,
    // annotation and Vgroup interfaces. ok collects each call's result with &=, so a failed call
    // does not stop the later ones, but the function returns false.
    const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
    if (sd == kFail) return false;
    bool ok = true;
    const char title[] = "tiny";
    // The count 4 is the length of "tiny" without a terminating zero; the properties text shows it
    // as "title = tiny".
    ok &= SDsetattr(sd, "title", DFNT_CHAR8, 4, title) != kFail;

    int32 cubeDims[3] = {3, 4, 5};
    // The first dimension holds the bands, so the listing gives width 5, height 4, 3 bands and
    // band order 0.
    const int32 cube = SDcreate(sd, "cube", DFNT_INT16, 3, cubeDims);
    std::vector<short> cubeData;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) cubeData.push_back(cubeValue(k, y, x));
    int32 start3[3] = {0, 0, 0};
    // A null stride writes every element of the extent from start, taken from the buffer band by
    // band and line by line, as the loops above filled it.
    ok &= SDwritedata(cube, start3, nullptr, cubeDims, cubeData.data()) != kFail;
    short fill = -999;
    // The fill value becomes the item's null value and its first attribute, "_FillValue = -999",
    // in the properties text.
    ok &= SDsetfillvalue(cube, &fill) != kFail;
    ok &= SDsetattr(cube, "units", DFNT_CHAR8, 1, "K") != kFail;
    // Two 64-bit values make one attribute, printed as "scale = 0.5, 2"; with units and the fill
    // value, the data set has three attributes.
    const double scale[2] = {0.5, 2};
    ok &= SDsetattr(cube, "scale", DFNT_FLOAT64, 2, scale) != kFail;
    SDendaccess(cube);

    int32 lineDims[1] = {4};
    const int32 line = SDcreate(sd, "line", DFNT_FLOAT32, 1, lineDims);
    const float lineData[4] = {1.5f, -2.25f, 3.0f, 0.0f};
    int32 start1[1] = {0};
    ok &= SDwritedata(line, start1, nullptr, lineDims, const_cast<float*>(lineData)) != kFail;
    // A dimension scale makes a coordinate variable, which is not listed.
    const int32 dim = SDgetdimid(line, 0);
    ok &= SDsetdimname(dim, "pos") != kFail;
    const float scaleData[4] = {10, 20, 30, 40};
    ok &= SDsetdimscale(dim, 4, DFNT_FLOAT32, const_cast<float*>(scaleData)) != kFail;
    // The reference outlives SDendaccess so the data set can be added to the Vgroup "group" below.
    // It is then listed there instead of under "Scientific Data".
    const int32 lineRef = SDidtoref(line);
    SDendaccess(line);

    // Here the last dimension holds the bands, so the listing gives band order 2; the loops store
    // each pixel's two band values side by side.
    int32 bipDims[3] = {4, 5, 2};
    const int32 bip = SDcreate(sd, "bip", DFNT_INT32, 3, bipDims);
    std::vector<int> bipData;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 2; ++k) bipData.push_back(bipValue(y, x, k));
    ok &= SDwritedata(bip, start3, nullptr, bipDims, bipData.data()) != kFail;
    SDendaccess(bip);

    int32 wideDims[2] = {2, 2};
    // 64-bit values are listed with a size of 0 by 0 and do not open as images; the CLI test later
    // expects "not an image" for this one.
    const int32 wide = SDcreate(sd, "wide", DFNT_FLOAT64, 2, wideDims);
    const double wideData[4] = {1, 2, 3, 4};
    int32 start2[2] = {0, 0};
    ok &= SDwritedata(wide, start2, nullptr, wideDims, const_cast<double*>(wideData)) != kFail;
    SDendaccess(wide);

    int32 fourDims[4] = {2, 2, 2, 2};
    // A rank-4 data set with no values written; it is listed with a size of 0 by 0.
    const int32 four = SDcreate(sd, "four", DFNT_UINT8, 4, fourDims);
    SDendaccess(four);
    ok &= SDend(sd) != kFail;
    // A failed SD pass returns here, before the second pass reopens the file.
    if (!ok) return false;

    // DFACC_RDWR reopens the file written above and keeps its data sets.
    const int32 file = Hopen(path.c_str(), DFACC_RDWR, 0);
    if (file == kFail) return false;
    const int32 gr = GRstart(file);
    const char grText[] = "raster";
    // The count 6 is the length of "raster" without a terminator; this is the attribute listed
    // under "Raster Global Attributes".
    ok &= GRsetattr(gr, "kind", DFNT_CHAR8, 6, grText) != kFail;
    int32 palDims[2] = {4, 3};
    const int32 pal = GRcreate(gr, "pal", 1, DFNT_UINT8, MFGR_INTERLACE_PIXEL, palDims);
    std::vector<std::uint8_t> palData;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) palData.push_back(static_cast<std::uint8_t>(40 * y + x));
    int32 startGr[2] = {0, 0};
    ok &= GRwriteimage(pal, startGr, nullptr, palDims, palData.data()) != kFail;
    // Each of the 256 palette entries is stored as red i, green 255 - i and blue 7, so the test
    // can tell the three channels apart at any index.
    std::vector<std::uint8_t> lut;
    for (int i = 0; i < 256; ++i) {
        lut.push_back(static_cast<std::uint8_t>(i));
        lut.push_back(static_cast<std::uint8_t>(255 - i));
        lut.push_back(7);
    }
    // The palette goes into the first lookup table of "pal" (index 0).
    ok &= GRwritelut(GRgetlutid(pal, 0), 3, DFNT_UINT8, MFGR_INTERLACE_PIXEL, 256, lut.data()) != kFail;
    GRendaccess(pal);
    int32 rgbDims[2] = {2, 2};
    // A 2 by 2 image of three components, stored pixel-interlaced, so pixel (1, 1) is the last
    // three bytes: 100, 110 and 120.
    const int32 rgb = GRcreate(gr, "rgb", 3, DFNT_UINT8, MFGR_INTERLACE_PIXEL, rgbDims);
    const std::uint8_t rgbData[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    ok &= GRwriteimage(rgb, startGr, nullptr, rgbDims, const_cast<std::uint8_t*>(rgbData)) != kFail;
    // The reference is kept for adding the image to the Vgroup "inner"; the image is then listed
    // there and not under "Raster Data".
    const auto rgbRef = GRidtoref(rgb);
    GRendaccess(rgb);
    GRend(gr);

    const int32 an = ANstart(file);
    // One file label and one file description make the single "File Annotation" item with two
    // attributes; the lengths 10 and 12 are the texts without terminators.
    const int32 label = ANcreatef(an, AN_FILE_LABEL);
    ok &= ANwriteann(label, "label text", 10) != kFail;
    ANendaccess(label);
    const int32 desc = ANcreatef(an, AN_FILE_DESC);
    ok &= ANwriteann(desc, "first\nsecond", 12) != kFail;
    ANendaccess(desc);
    ANend(an);

    // The Vdata calls need Vstart before VSattach, and Vend before Hclose.
    Vstart(file);
    // A reference of -1 with mode "w" creates a new Vdata.
    const int32 vs = VSattach(file, -1, "w");
    ok &= VSsetname(vs, "table") != kFail;
    ok &= VSfdefine(vs, "id", DFNT_INT32, 1) != kFail;
    // The field "pos" has order 2, meaning two floats per record, so each record is one 32-bit
    // integer followed by two floats.
    ok &= VSfdefine(vs, "pos", DFNT_FLOAT32, 2) != kFail;
    ok &= VSsetfields(vs, "id,pos") != kFail;
    struct Record {
        int32 id;
        float pos[2];
    };
    // With FULL_INTERLACE, the buffer is read as records packed back to back: 4 + 2 × 4 = 12
    // bytes. The struct must therefore have no padding.
    static_assert(sizeof(Record) == 12);
    const Record records[3] = {{1, {0.5f, 1.5f}}, {2, {-1, 2}}, {3, {100, 0.25f}}};
    // VSwrite returns the number of records written, so any count other than 3 is a failure.
    ok &= VSwrite(vs, reinterpret_cast<const uint8*>(records), 3, FULL_INTERLACE) == 3;
    const int32 tableRef = VSQueryref(vs);
    VSdetach(vs);

    // "group" gets the class "user" and three entries: the data set "line", the Vdata "table" and
    // the Vgroup "inner". Its properties show these as "entries = 3".
    const int32 group = Vattach(file, -1, "w");
    ok &= Vsetname(group, "group") != kFail;
    ok &= Vsetclass(group, "user") != kFail;
    const int32 inner = Vattach(file, -1, "w");
    ok &= Vsetname(inner, "inner") != kFail;
    ok &= Vaddtagref(group, DFTAG_NDG, lineRef) != kFail;
    ok &= Vaddtagref(group, DFTAG_VH, tableRef) != kFail;
    // Inserting a Vgroup makes it a member, which is listed as a heading one level below its
    // group.
    ok &= Vinsert(group, inner) != kFail;
    ok &= Vaddtagref(inner, DFTAG_RIG, rgbRef) != kFail;
    ok &= Vinsert(inner, group) != kFail; // a cycle: inner holds its own parent
    Vdetach(inner);
    Vdetach(group);
    Vend(file);
    ok &= Hclose(file) != kFail;
    return ok;
}

/// Opens a file as a browsable handler.
std::unique_ptr<CScientificFile> openBrowsable(const std::string& path, Result& why) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::unique_ptr<CScientificFile> file;
    why = OpenImageFile(path, q, docs, &file);
    return file;
}

// Returns the index of the first item with the name, or -1; a later item with the same name is
// never found.
int findItem(CScientificFile& file, const std::string& name) {
    const auto& items = file.ListItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == name) return static_cast<int>(i);
    return -1;
}

/// Takes a fixed area, steps and band range and counts progress reports.
class Answers final : public OpenQuestions, public test::FixedExtraction {
public:
    bool cancel = false;
    // Fills the request from the FixedExtraction fields that a test sets before opening, and
    // accepts it; returning true lets the read go on.
    bool chooseExtraction(ExtractionRequest& req) override {
        fill(req);
        return true;
    }
    class Count final : public Progress {
    public:
        bool cancel = false;
        int reports = 0;
        // Every progress report is counted; returning false when cancel is set stops the read at
        // its first report.
        bool report(long long, long long) override {
            ++reports;
            return !cancel;
        }
    } counter;
    // The reader takes its progress sink from the questions, so this counter receives the read's
    // reports.
    Progress* progress() override { return &counter; }
};

// Opens the item as images, with the properties flag false; any text the call gives back is
// dropped.
std::vector<std::unique_ptr<CImageDoc>> openItem(CScientificFile& file, int item, OpenQuestions& q, Result& why) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    why = OpenBrowserItem(file, item, false, q, docs, text);
    return docs;
}

// Opens with the properties flag true. This must succeed without making any image, and the text is
// returned.
std::string propertiesOf(CScientificFile& file, int item) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    EXPECT_TRUE(OpenBrowserItem(file, item, true, q, docs, text).ok());
    EXPECT_TRUE(docs.empty());
    return text;
}

// The format's factory gives null when the build has no HDF4 reader, and the tests then skip.
bool haveReader() { return kHdfFormat.make() != nullptr; }

class HdfFileTest : public ::testing::Test {
protected:
    // Each test writes a fresh sample into its own temporary directory, so tests cannot see each
    // other's files. A write or open failure stops the test here.
    void SetUp() override {
        if (!haveReader()) GTEST_SKIP() << "this build has no HDF4 reader";
        m_path = m_dir.path("sample.hdf");
        ASSERT_TRUE(writeSample(m_path));
        Result why;
        m_file = openBrowsable(m_path, why);
        ASSERT_TRUE(why.ok()) << why.text();
        ASSERT_TRUE(m_file);
    }
    // When the name is absent, a nonfatal failure is recorded and -1 is still returned to the
    // caller.
    int item(const std::string& name) {
        const int i = findItem(*m_file, name);
        EXPECT_GE(i, 0) << name;
        return i;
    }
    test::TempDir m_dir;
    std::string m_path;
    std::unique_ptr<CScientificFile> m_file;
};

TEST_F(HdfFileTest, ListsAnnotationsAttributesGroupsAndTheRest) {
    struct Want {
        int level;
        const char* name;
        ItemKind kind;
        int width, height, bands, attributes;
    };
    // The cycle back from "inner" to "group" is not walked again; "line"'s dimension scale
    // (a coordinate variable) and the library's own Vgroups and Vdata are not listed.
    const std::vector<Want> want = {
        {1, "File Annotation", ItemKind::FileAnnotation, 0, 0, 1, 2},
        {1, "Scientific Global Attributes", ItemKind::GlobalAttributes, 0, 0, 1, 1},
        {1, "Raster Global Attributes", ItemKind::GlobalAttributes, 0, 0, 1, 1},
        {1, "group", ItemKind::Heading, 0, 0, 1, 0},
        {2, "line", ItemKind::DataSet, 4, 1, 1, 0},
        {2, "table", ItemKind::Record, 2, 3, 1, 0},
        {2, "inner", ItemKind::Heading, 0, 0, 1, 0},
        {3, "rgb", ItemKind::RasterImage, 2, 2, 1, 0},
        {1, "Scientific Data", ItemKind::Heading, 0, 0, 1, 0},
        {2, "cube", ItemKind::DataSet, 5, 4, 3, 3},
        {2, "bip", ItemKind::DataSet, 5, 4, 2, 0},
        {2, "wide", ItemKind::DataSet, 0, 0, 1, 0},
        {2, "four", ItemKind::DataSet, 0, 0, 1, 0},
        {1, "Raster Data", ItemKind::Heading, 0, 0, 1, 0},
        {2, "pal", ItemKind::RasterImage, 4, 3, 1, 0},
    };
    // The sample lists exactly these fifteen items in this order. Objects held by a Vgroup appear
    // only inside it, and the indices used below (4 line, 5 table, 9 cube, 10 bip, 11 wide) depend
    // on this order.
    const auto& items = m_file->ListItems();
    ASSERT_EQ(items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(items[i].level, want[i].level);
        EXPECT_EQ(items[i].name, want[i].name);
        EXPECT_EQ(items[i].kind, want[i].kind);
        EXPECT_EQ(items[i].width, want[i].width);
        EXPECT_EQ(items[i].height, want[i].height);
        EXPECT_EQ(items[i].bands, want[i].bands);
        EXPECT_EQ(items[i].attributes, want[i].attributes);
        EXPECT_FALSE(items[i].open);
    }
    // cube stores its bands first (order 0), and bip stores them last (order 2).
    EXPECT_EQ(items[9].bandOrder, 0);
    EXPECT_EQ(items[10].bandOrder, 2);
    EXPECT_EQ(items[9].numberType, nt::kInt16);
    EXPECT_EQ(items[11].numberType, nt::kFloat64); // 64-bit: listed, not an image
    EXPECT_EQ(items[5].numberType, nt::kTable);
    // The fill value written for cube becomes its null value; line has none and gets kNoNull.
    EXPECT_EQ(items[9].nullValue, -999);
    EXPECT_EQ(items[4].nullValue, kNoNull);
    // The Vdata and the 64-bit data set are listed but have no raster.
    EXPECT_FALSE(items[5].hasRaster());
    EXPECT_FALSE(items[11].hasRaster());
}

TEST_F(HdfFileTest, ReadsEveryBandOfARank3DataSetWithItsFillValue) {
    Answers q;
    Result why;
    auto docs = openItem(*m_file, item("cube"), q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    // Three bands give three image documents, one per band, in band order.
    ASSERT_EQ(docs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const CDIB& img = docs[k]->image();
        ASSERT_EQ(img.width(), 5);
        ASSERT_EQ(img.height(), 4);
        EXPECT_EQ(img.rawBits(), 16);
        EXPECT_EQ(img.dataKind(), DataKind::Signed);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(img.GetValue(x, y), cubeValue(k, y, x)) << k << " " << x << " " << y;
        // Statistics as the shared raw reader gathers them.
        const ValueStats& s = img.stats();
        EXPECT_EQ(s.min, cubeValue(k, 0, 0));
        EXPECT_EQ(s.secondLow, cubeValue(k, 0, 1));
        EXPECT_EQ(s.max, cubeValue(k, 3, 4));
        EXPECT_EQ(s.secondHigh, cubeValue(k, 3, 3));
        EXPECT_EQ(img.nullSpec().value, -999);
        // Each band's name carries a two-digit band number, starting at #01.
        EXPECT_NE(docs[k]->DisplayName().find("cube #0" + std::to_string(k + 1)), std::string::npos)
            << docs[k]->DisplayName();
        // The description is the data set's attributes.
        EXPECT_EQ(docs[k]->GetDescription(), "_FillValue = -999\nunits = K\nscale = 0.5, 2\n");
    }
    // At least one progress report reaches the counter for each band.
    EXPECT_GE(q.counter.reports, 3);
}

TEST_F(HdfFileTest, ExtractionAreaStepsAndBandRangeReachTheLibraryRead) {
    Answers q;
    q.firstX = 1;
    q.firstY = 1;
    q.lastX = 4;
    q.lastY = 3;
    q.stepX = 2;
    q.stepY = 2;
    q.firstBand = 2;
    q.lastBand = 3;
    Result why;
    auto docs = openItem(*m_file, item("cube"), q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        const int k = b + 1;
        const CDIB& img = docs[b]->image();
        ASSERT_EQ(img.width(), 2);  // columns 1 and 3
        ASSERT_EQ(img.height(), 2); // lines 1 and 3
        // For k = 1, the corner (0, 0) is cubeValue(1, 1, 1) = 100 + 10 + 1 - 5 = 106.
        EXPECT_EQ(img.GetValue(0, 0), cubeValue(k, 1, 1));
        EXPECT_EQ(img.GetValue(1, 0), cubeValue(k, 1, 3));
        EXPECT_EQ(img.GetValue(0, 1), cubeValue(k, 3, 1));
        EXPECT_EQ(img.GetValue(1, 1), cubeValue(k, 3, 3));
        // The statistics cover only the extracted pixels, so the minimum and maximum follow the
        // area.
        EXPECT_EQ(img.stats().min, cubeValue(k, 1, 1));
        EXPECT_EQ(img.stats().max, cubeValue(k, 3, 3));
        // The title carries the area and steps as given, including the last column 4, which the
        // step of 2 never reaches.
        EXPECT_NE(docs[b]->DisplayName().find(" From (1, 1) To (4, 3) Samples (2, 2)"), std::string::npos)
            << docs[b]->DisplayName();
    }
}

TEST_F(HdfFileTest, ReadsBandsStoredLastAndOneLineDataSets) {
    OpenQuestions q;
    Result why;
    // With a plain OpenQuestions, every band of the whole data set is opened.
    auto docs = openItem(*m_file, item("bip"), q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 2u);
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(docs[k]->image().GetValue(x, y), bipValue(y, x, k));
    EXPECT_EQ(docs[1]->image().dataKind(), DataKind::Signed);
    EXPECT_EQ(docs[1]->image().rawBits(), 32);

    // A one-dimensional data set opens as a single image one line high.
    docs = openItem(*m_file, item("line"), q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& img = docs[0]->image();
    ASSERT_EQ(img.width(), 4);
    ASSERT_EQ(img.height(), 1);
    EXPECT_TRUE(img.isFloat());
    EXPECT_EQ(img.GetValue(0, 0), 1.5);
    EXPECT_EQ(img.GetValue(1, 0), -2.25);
    // Of the values 1.5, -2.25, 3 and 0, the lowest two are -2.25 and 0, and the highest two are 3
    // and 1.5.
    EXPECT_EQ(img.stats().min, -2.25);
    EXPECT_EQ(img.stats().secondLow, 0);
    EXPECT_EQ(img.stats().max, 3);
    EXPECT_EQ(img.stats().secondHigh, 1.5);
}

TEST_F(HdfFileTest, RasterImagesKeepTheirPaletteAndColour) {
    OpenQuestions q;
    Result why;
    auto docs = openItem(*m_file, item("pal"), q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& pal = docs[0]->image();
    ASSERT_EQ(pal.width(), 4);
    ASSERT_EQ(pal.height(), 3);
    // This 8-bit raster image keeps no raw values beside its display, yet GetValue still reads its
    // pixels.
    EXPECT_FALSE(pal.hasRaw());
    EXPECT_EQ(pal.GetValue(3, 2), 83);
    EXPECT_EQ(pal.stats().min, 0);
    EXPECT_EQ(pal.stats().max, 83);
    // The display's colour table holds four bytes per entry, blue first, so entry i starts at byte
    // 4 i. The palette stored as (i, 255 - i, 7) therefore reads back as blue 7, green 255 - i,
    // red i.
    auto table = pal.display().colourTable();
    ASSERT_GE(table.size(), 4u * 256);
    for (int i : {0, 1, 200, 255}) { // blue, green, red, 0
        EXPECT_EQ(std::to_integer<int>(table[4 * i]), 7);
        EXPECT_EQ(std::to_integer<int>(table[4 * i + 1]), 255 - i);
        EXPECT_EQ(std::to_integer<int>(table[4 * i + 2]), i);
    }

    docs = openItem(*m_file, item("rgb"), q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& rgb = docs[0]->image();
    EXPECT_EQ(rgb.displayBits(), 24);
    EXPECT_FALSE(rgb.hasRaw());
    // Stored red-green-blue, kept blue-green-red: pixel (1, 1) is red 100, green 110, blue 120.
    auto row = rgb.display().row(1);
    // At 24 bits each pixel takes three bytes, so the second pixel of row 1 starts at byte 3.
    EXPECT_EQ(std::to_integer<int>(row[3]), 120);
    EXPECT_EQ(std::to_integer<int>(row[4]), 110);
    EXPECT_EQ(std::to_integer<int>(row[5]), 100);
}

TEST_F(HdfFileTest, PropertiesTexts) {
    // The label comes before the description, and the description keeps its own line break.
    EXPECT_EQ(propertiesOf(*m_file, item("File Annotation")), "label text\nfirst\nsecond\n");
    EXPECT_EQ(propertiesOf(*m_file, item("Scientific Global Attributes")), "title = tiny\n");
    EXPECT_EQ(propertiesOf(*m_file, item("Raster Global Attributes")), "kind = raster\n");
    EXPECT_EQ(propertiesOf(*m_file, item("cube")), "_FillValue = -999\nunits = K\nscale = 0.5, 2\n");
    // A Vdata's text gives its class (empty here) and record count, then each field's type and
    // order. One line per record follows, with fields split by "; " and the values within a field
    // by ", ".
    EXPECT_EQ(propertiesOf(*m_file, item("table")),
              "class = \nrecords = 3\nid = 32-bit signed integer, order 1\npos = 32-bit floating point, order 2\n"
              "1; 0.5, 1.5\n2; -1, 2\n3; 100, 0.25\n");
    // Items that are no image open as their properties.
    EXPECT_EQ(propertiesOf(*m_file, item("wide")), "");
    // A Vgroup's text gives its class and its number of entries.
    EXPECT_EQ(propertiesOf(*m_file, item("group")), "class = user\nentries = 3\n");
}

TEST_F(HdfFileTest, ACancelledReadLeavesNoImage) {
    Answers q;
    // The counter refuses its first report, so the read stops there.
    q.counter.cancel = true;
    Result why;
    auto docs = openItem(*m_file, item("cube"), q, why);
    // The result is marked cancelled, not failed, and no partial image is handed back.
    EXPECT_TRUE(why.cancelled());
    EXPECT_TRUE(docs.empty());
    // The handler is usable again afterwards.
    OpenQuestions plain;
    // A fresh open after the cancel reads all three bands, so the cancel does not spoil later
    // reads.
    docs = openItem(*m_file, item("cube"), plain, why);
    EXPECT_TRUE(why.ok()) << why.text();
    EXPECT_EQ(docs.size(), 3u);
}

TEST(HdfFile, DataSetOfThreeBy512By512OpensAsThreeBands) {
    if (!haveReader()) GTEST_SKIP() << "this build has no HDF4 reader";
    test::TempDir dir;
    const std::string path = dir.path("bands.hdf");
    {
        // The block ends with SDend, so the file is closed before the reader opens it.
        const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
        ASSERT_NE(sd, kFail);
        int32 dims[3] = {3, 512, 512};
        const int32 sds = SDcreate(sd, "radiance", DFNT_UINT16, 3, dims);
        // Values are 1000 k + y + x, laid out band by band; the largest, 2000 + 1022, fits in 16
        // unsigned bits.
        std::vector<std::uint16_t> data(3u * 512 * 512);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x)
                    data[(static_cast<std::size_t>(k) * 512 + y) * 512 + x] =
                        static_cast<std::uint16_t>(1000 * k + y + x);
        int32 start[3] = {0, 0, 0};
        ASSERT_NE(SDwritedata(sds, start, nullptr, dims, data.data()), kFail);
        SDendaccess(sds);
        SDend(sd);
    }
    Result why;
    auto file = openBrowsable(path, why);
    ASSERT_TRUE(why.ok()) << why.text();
    const int i = findItem(*file, "radiance");
    ASSERT_GE(i, 0);
    const BrowserItem& it = file->ListItems()[static_cast<std::size_t>(i)];
    EXPECT_EQ(it.width, 512);
    EXPECT_EQ(it.height, 512);
    EXPECT_EQ(it.bands, 3);
    OpenQuestions q;
    auto docs = openItem(*file, i, q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const CDIB& img = docs[k]->image();
        ASSERT_EQ(img.width(), 512);
        ASSERT_EQ(img.height(), 512);
        EXPECT_EQ(img.rawBits(), 16);
        EXPECT_EQ(img.GetValue(0, 0), 1000 * k);
        EXPECT_EQ(img.GetValue(511, 3), 1000 * k + 514);
        EXPECT_EQ(img.stats().min, 1000 * k);
        EXPECT_EQ(img.stats().secondLow, 1000 * k + 1);
        // The largest sum, y + x = 1022, occurs at a single pixel; the next sum, 1021, gives the
        // second-highest.
        EXPECT_EQ(img.stats().max, 1000 * k + 1022);
        EXPECT_EQ(img.stats().secondHigh, 1000 * k + 1021);
    }
}

TEST(HdfFile, DamagedFilesGiveAClearError) {
    if (!haveReader()) GTEST_SKIP() << "this build has no HDF4 reader";
    test::TempDir dir;
    const std::string good = dir.path("good.hdf");
    ASSERT_TRUE(writeSample(good));
    const auto bytes = test::readFile(good);
    ASSERT_GT(bytes.size(), 200u);
    // Either the open fails with a reason that is not empty, or every listed item is opened both
    // as images and as properties. Those results are ignored, so only a crash or a hang fails this
    // part.
    auto tryOpen = [&](const std::vector<unsigned char>& content, const std::string& what) {
        SCOPED_TRACE(what);
        const std::string path = dir.path("bad.hdf");
        test::writeFile(path, content);
        Result why;
        auto file = openBrowsable(path, why);
        if (!why.ok()) {
            EXPECT_FALSE(why.text().empty());
            return;
        }
        // Whatever still lists must read or fail cleanly.
        ASSERT_TRUE(file);
        const int n = static_cast<int>(file->ListItems().size());
        for (int i = 0; i < n; ++i) {
            OpenQuestions q;
            std::vector<std::unique_ptr<CImageDoc>> docs;
            std::string text;
            (void)OpenBrowserItem(*file, i, false, q, docs, text);
            (void)OpenBrowserItem(*file, i, true, q, docs, text);
        }
    };
    // Cut off at many lengths: inside the header, the descriptor block and the data.
    for (std::size_t len : {17ul, 20ul, 40ul, 100ul, 200ul, bytes.size() / 4, bytes.size() / 2, bytes.size() - 40})
        tryOpen({bytes.begin(), bytes.begin() + static_cast<long>(len)}, "truncated to " + std::to_string(len));

    // Garbage after the signature.
    std::vector<unsigned char> garbage = {0x0E, 0x03, 0x13, 0x01};
    // After the signature come 400 bytes from a fixed formula, so the file is the same on every
    // run.
    for (int i = 0; i < 400; ++i) garbage.push_back(static_cast<unsigned char>((i * 37 + 11) & 0xFF));
    {
        const std::string path = dir.path("garbage.hdf");
        test::writeFile(path, garbage);
        Result why;
        auto file = openBrowsable(path, why);
        EXPECT_FALSE(why.ok());
        // The failure's text names HDF.
        EXPECT_NE(why.text().find("HDF"), std::string::npos) << why.text();
    }
    // A descriptor block whose "next" offset points back at itself.
    std::vector<unsigned char> loop = {0x0E, 0x03, 0x13, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04};
    // Zeros pad the file out to 64 bytes.
    loop.resize(64, 0);
    {
        const std::string path = dir.path("loop.hdf");
        test::writeFile(path, loop);
        Result why;
        openBrowsable(path, why);
        EXPECT_FALSE(why.ok());
        // Following a block that points back at itself must end in a "damaged" error.
        EXPECT_NE(why.text().find("damaged"), std::string::npos) << why.text();
    }
}

// ---- the real sample files ----

std::string testDataFile(const std::string& name) { return std::string(TARNU_TEST_DATA_DIR) + "/hdf4/" + name; }

class HdfRealFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveReader()) GTEST_SKIP() << "this build has no HDF4 reader";
        // A missing reader skips these tests, but missing data files fail them.
        if (!std::filesystem::exists(testDataFile("avhrr.hdf")))
            FAIL() << "the HDF4 test files are missing from tests/data";
    }
    // Opens a sample from the hdf4 data directory; when the open fails, the file's name and the
    // reason are recorded, and the returned handler may be null.
    std::unique_ptr<CScientificFile> open(const std::string& name) {
        Result why;
        auto f = openBrowsable(testDataFile(name), why);
        EXPECT_TRUE(why.ok()) << name << ": " << why.text();
        return f;
    }
};

// Reference values: `hdp dumpsds -h avhrr.hdf` (uint8 180 x 360, 11 attributes),
// `hdp list avhrr.hdf` (one file label, one description) and `gdalinfo -stats avhrr.hdf`
// (Minimum=0, Maximum=214).
TEST_F(HdfRealFiles, AvhrrNdvi) {
    auto f = open("avhrr.hdf");
    ASSERT_TRUE(f);
    const auto& items = f->ListItems();
    // Five items: index 0 is the file annotation, and index 4 is the data set "Data-Set-2".
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, ItemKind::FileAnnotation);
    EXPECT_EQ(items[0].attributes, 2);
    EXPECT_EQ(items[4].name, "Data-Set-2");
    EXPECT_EQ(items[4].width, 360);
    EXPECT_EQ(items[4].height, 180);
    EXPECT_EQ(items[4].numberType, nt::kUInt8);
    EXPECT_EQ(items[4].attributes, 11);
    // rfind at position 0 checks that the annotation text starts with this line.
    EXPECT_EQ(propertiesOf(*f, 0).rfind("PAL_CLIMATE_JUL_21-31_1986.HDF\n", 0), 0u);
    const std::string props = propertiesOf(*f, 4);
    EXPECT_NE(props.find("long_name = NDVI\n"), std::string::npos) << props;
    // Attribute values are printed as text, so the scale factor appears as 0.008.
    EXPECT_NE(props.find("scale_factor = 0.008\n"), std::string::npos) << props;
    OpenQuestions q;
    Result why;
    auto docs = openItem(*f, 4, q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->image().stats().min, 0);
    EXPECT_EQ(docs[0]->image().stats().max, 214);
    // The HDF file is not written: Save makes a native file under a new name.
    EXPECT_EQ(docs[0]->fileFormat(), static_cast<int>(FileFormat::Hdf));
    EXPECT_EQ(docs[0]->SaveFormat(), 3);
}

// `gdalinfo -stats dxsamples_test.hdf`: 56 x 75, 7 Float32 bands; bands 4 and 5 range 0 .. 1.732,
// the others are all 0. `hdp dumpsds`: rank 3, dims 75 x 56 x 7.
TEST_F(HdfRealFiles, DxSamplesBandsLast) {
    auto f = open("dxsamples_test.hdf");
    ASSERT_TRUE(f);
    const int i = findItem(*f, "Data-Set-1");
    ASSERT_GE(i, 0);
    const BrowserItem& it = f->ListItems()[static_cast<std::size_t>(i)];
    EXPECT_EQ(it.width, 56);
    EXPECT_EQ(it.height, 75);
    EXPECT_EQ(it.bands, 7);
    // Band order 2: the seven bands are the last of the three dimensions, 75 by 56 by 7.
    EXPECT_EQ(it.bandOrder, 2);
    OpenQuestions q;
    Result why;
    auto docs = openItem(*f, i, q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 7u);
    for (int k = 0; k < 7; ++k) {
        const ValueStats& s = docs[k]->image().stats();
        EXPECT_EQ(s.min, 0) << k;
        // k counts from 0, so k = 3 and 4 are bands 4 and 5; the tolerance covers the reference
        // value printed with three decimals.
        if (k == 3 || k == 4) EXPECT_NEAR(s.max, 1.732, 0.0005) << k;
        else EXPECT_EQ(s.max, 0) << k;
    }
}

// `gdalinfo -stats star.hdf`: 416 x 416, Minimum=0, Maximum=223, colour table entry 1 = 0,0,131
// and entry 255 = 127,0,0 (also `hdp dumpgr -p`).
TEST_F(HdfRealFiles, StarRasterWithPalette) {
    auto f = open("star.hdf");
    ASSERT_TRUE(f);
    const int i = findItem(*f, "Raster Image #0");
    ASSERT_GE(i, 0);
    OpenQuestions q;
    Result why;
    auto docs = openItem(*f, i, q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& img = docs[0]->image();
    EXPECT_EQ(img.width(), 416);
    EXPECT_EQ(img.height(), 416);
    EXPECT_EQ(img.stats().min, 0);
    EXPECT_EQ(img.stats().max, 223);
    auto t = img.display().colourTable();
    // Entry 1 occupies bytes 4 to 7 with blue first, so the reference red 0, green 0, blue 131
    // reads as 131 at byte 4 and 0 at byte 6.
    EXPECT_EQ(std::to_integer<int>(t[4 * 1 + 0]), 131); // blue
    EXPECT_EQ(std::to_integer<int>(t[4 * 1 + 2]), 0);   // red
    EXPECT_EQ(std::to_integer<int>(t[4 * 255 + 2]), 127);
    EXPECT_EQ(std::to_integer<int>(t[4 * 255 + 0]), 0);
}

// MODIS swath (deflate-compressed data sets in Vgroups "mod04" / "Data Fields"):
// `gdalinfo -stats HDF4_EOS:EOS_SWATH:...:mod04:Optical_Depth_Land_And_Ocean`: 135 x 203,
// Minimum=30, Maximum=126 with NoData -9999 (here -9999 is the minimum and 30 the second-lowest).
TEST_F(HdfRealFiles, ModisCompressedSwath) {
    auto f = open("MOD04_L2.A2001066.0000.004.2003078090622.he2");
    ASSERT_TRUE(f);
    const auto& items = f->ListItems();
    const int i = findItem(*f, "Optical_Depth_Land_And_Ocean");
    ASSERT_GE(i, 0);
    const BrowserItem& it = items[static_cast<std::size_t>(i)];
    // The field sits under the swath's Vgroup and its "Data Fields" Vgroup, hence level 3.
    EXPECT_EQ(it.level, 3);
    EXPECT_EQ(it.width, 135);
    EXPECT_EQ(it.height, 203);
    EXPECT_EQ(it.nullValue, -9999);
    const int mean = findItem(*f, "Mean_Reflectance_Land_All"); // 3 x 203 x 135: bands first
    ASSERT_GE(mean, 0);
    EXPECT_EQ(items[static_cast<std::size_t>(mean)].bands, 3);
    EXPECT_EQ(items[static_cast<std::size_t>(mean)].bandOrder, 0);
    const int scan = findItem(*f, "Scan_Start_Time"); // float64: listed, not an image
    ASSERT_GE(scan, 0);
    EXPECT_EQ(items[static_cast<std::size_t>(scan)].numberType, nt::kFloat64);
    EXPECT_FALSE(items[static_cast<std::size_t>(scan)].hasRaster());
    OpenQuestions q;
    Result why;
    auto docs = openItem(*f, i, q, why);
    ASSERT_TRUE(why.ok()) << why.text();
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& img = docs[0]->image();
    EXPECT_EQ(img.dataKind(), DataKind::Signed);
    // The null value counts in the statistics, so -9999 is the minimum and the lowest real value
    // is the second-lowest.
    EXPECT_EQ(img.stats().min, -9999);
    EXPECT_EQ(img.stats().secondLow, 30);
    EXPECT_EQ(img.stats().max, 126);
    EXPECT_EQ(img.nullSpec().value, -9999);
}

// One byte of damage (found by mutating the file) makes the library itself crash while the file
// is listed: a dimension record's name that now starts with a zero byte sends the SD layer's
// reader through a null pointer. The crash stays in the reader's child process and the open
// fails with a reason; the sound file still lists.
TEST_F(HdfRealFiles, AFileThatCrashesTheLibraryFailsWithAReason) {
    if (!std::filesystem::exists(testDataFile("Example6.hdf"))) FAIL() << "Example6.hdf is absent";
    auto bytes = test::readFile(testDataFile("Example6.hdf"));
    // The size and the byte 'f' are checked first, so the zero lands on the byte this test
    // expects; any other file fails here instead.
    ASSERT_EQ(bytes.size(), 2615u);
    ASSERT_EQ(bytes[1627], 'f');
    bytes[1627] = 0;
    test::TempDir dir;
    const std::string path = dir.path("crashes.hdf");
    test::writeFile(path, bytes);
    testing::internal::CaptureStderr(); // a sanitizer's report of the child's crash, in checking builds
    Result why;
    auto file = openBrowsable(path, why);
    // The captured text is discarded; only the result is checked.
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(why.ok());
    // The failure comes back as a bad format, with the library's message, while the test process
    // keeps running.
    EXPECT_EQ(why.id(), Msg::BadFormat);
    EXPECT_NE(why.text().find("The HDF library could not read this file (it is damaged)."), std::string::npos)
        << why.text();
    // The undamaged file still opens and lists its data set.
    auto sound = open("Example6.hdf");
    ASSERT_TRUE(sound);
    EXPECT_GE(findItem(*sound, "mysds"), 0);
}

// `hdp dumpvd tvset.hdf`: "Float Vdata" holds 100 records of one float field; `hdp dumpvg`:
// "Simple Vgroup" inside "Second Vgroup".
TEST_F(HdfRealFiles, TvsetVdataAndGroups) {
    auto f = open("tvset.hdf");
    ASSERT_TRUE(f);
    const int g = findItem(*f, "Simple Vgroup");
    ASSERT_GE(g, 0);
    // "Simple Vgroup" lies one level down, inside "Second Vgroup".
    EXPECT_EQ(f->ListItems()[static_cast<std::size_t>(g)].level, 2);
    const int v = findItem(*f, "Float Vdata");
    ASSERT_GE(v, 0);
    // A Vdata's height is its record count.
    EXPECT_EQ(f->ListItems()[static_cast<std::size_t>(v)].height, 100);
    const std::string text = propertiesOf(*f, v);
    EXPECT_NE(text.find("records = 100\n"), std::string::npos) << text.substr(0, 200);
}

// ---- tarnu-cli on HDF files ----

TEST_F(HdfFileTest, CliListReadPropertiesAndInfo) {
    // The path is quoted for the command line.
    const std::string file = quote(m_path);
    CliRun r = cli(m_dir, "list " + file);
    ASSERT_EQ(r.status, 0) << r.err;
    // The CLI numbers items from 1, so cube, which is index 9 in the list, shows as 10. The number
    // is padded to four places and the name indented by level. Sizes are printed with four digits
    // each; the band count is added for cube's three bands and left out for rgb's one.
    EXPECT_NE(r.out.find("  10   cube  [data set, 16-bit signed integer] 0005 X 0004 X 0003  3 attributes\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   8     rgb  [raster image, 8-bit unsigned integer] 0002 X 0002  0 attributes\n"),
              std::string::npos)
        << r.out;

    r = cli(m_dir, "list " + file + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // The JSON index is the same 1-based number, and kind_code gives the kind as a number next to
    // its name.
    EXPECT_NE(
        r.out.find("{\"index\": 10, \"level\": 2, \"name\": \"cube\", \"kind\": \"data set\", \"kind_code\": 720, "
                   "\"number_type\": \"16-bit signed integer\", \"width\": 5, \"height\": 4, \"bands\": 3, "
                   "\"attributes\": 3, \"null_value\": -999},"),
        std::string::npos)
        << r.out;

    // Item 10 is cube, so its properties text matches what OpenBrowserItem returns.
    r = cli(m_dir, "read " + file + " 10 --properties");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "_FillValue = -999\nunits = K\nscale = 0.5, 2\n");

    // Bands 2 and 3 count from 1, so the two output files must start with cubeValue(1, 0, 0) = 95
    // or cubeValue(2, 0, 0) = 195.
    r = cli(m_dir, "read " + file + " 10 " + quote(m_dir.path("cube.dat")) + " --bands 2,3");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    OpenQuestions q;
    int found = 0;
    // Each band goes to its own file, named starting with "cube" and ending in ".dat"; every such
    // file in the directory is opened and counted.
    for (const auto& e : std::filesystem::directory_iterator(m_dir.dir())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("cube", 0) != 0 || e.path().extension() != ".dat") continue;
        ++found;
        docs.clear();
        ASSERT_TRUE(OpenImageFile(e.path().string(), q, docs).ok()) << name;
        ASSERT_EQ(docs.size(), 1u);
        const double first = docs[0]->image().GetValue(0, 0);
        EXPECT_TRUE(first == cubeValue(1, 0, 0) || first == cubeValue(2, 0, 0)) << name << " " << first;
    }
    // Exactly two files are expected, one for each requested band.
    EXPECT_EQ(found, 2);

    r = cli(m_dir, "info " + file + " --item 10 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"null_value\": -999"), std::string::npos) << r.out;
    // The minimum over cube's first band is cubeValue(0, 0, 0) = -5.
    EXPECT_NE(r.out.find("\"min\": -5"), std::string::npos) << r.out;

    r = cli(m_dir, "info " + file);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Scientific Global Attributes"), std::string::npos) << r.out;

    // Not an image: a clear message.
    r = cli(m_dir, "read " + file + " 12 " + quote(m_dir.path("wide.dat")));
    // Item 12 is wide; as a 64-bit data set that is not an image, it gives exit status 2 and a
    // message.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not an image"), std::string::npos) << r.err;
}

TEST(HdfCli, DamagedFileIsRefusedWithOneLine) {
    if (!haveReader()) GTEST_SKIP() << "this build has no HDF4 reader";
    test::TempDir dir;
    std::vector<unsigned char> garbage = {0x0E, 0x03, 0x13, 0x01};
    // After the signature come 100 bytes of multiples of 7, wrapping at 256.
    for (int i = 0; i < 100; ++i) garbage.push_back(static_cast<unsigned char>(i * 7));
    test::writeFile(dir.path("bad.hdf"), garbage);
    CliRun r = cli(dir, "list " + quote(dir.path("bad.hdf")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("tarnu-cli: "), std::string::npos) << r.err;
    // The refusal is a single line on standard error, prefixed with the tool's name, with exit
    // status 2.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(HdfCli, RealFileListAndRead) {
    if (!haveReader()) GTEST_SKIP() << "this build has no HDF4 reader";
    const std::string path = testDataFile("tdata.hdf");
    if (!std::filesystem::exists(path)) FAIL() << "the HDF4 test files are missing from tests/data";
    test::TempDir dir;
    // `hdp dumpsds -h tdata.hdf`: a is int32 (rec = 5, nsamp = 2, bands = 3), b (5, 3), c (5).
    CliRun r = cli(dir, "list " + quote(path));
    ASSERT_EQ(r.status, 0) << r.err;
    // The CLI numbers items from 1 and pads the number to four places, so "a" is 4 and "c" is 6.
    EXPECT_NE(r.out.find("   4   a  [data set, 32-bit signed integer] 0003 X 0005 X 0002  0 attributes\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   6   c  [data set, 32-bit signed integer] 0005 X 0001  0 attributes\n"), std::string::npos)
        << r.out;
    r = cli(dir, "read " + quote(path) + " 4 " + quote(dir.path("a.dat")));
    ASSERT_EQ(r.status, 0) << r.err;
    // Reading a data set of several bands writes one file per band, with " #01", " #02" and so on
    // inserted before the extension of the given name.
    EXPECT_TRUE(std::filesystem::exists(dir.path("a #01.dat")));
    EXPECT_TRUE(std::filesystem::exists(dir.path("a #02.dat")));
}

} // namespace

#endif
