// ENVISAT N1 products: the item list, properties, tie-point grids and annotation records of a
// real ASAR product cut after its headers, and measurement bands of that product completed with
// synthetic records (mirrored complex i/q lines, and unmirrored unsigned lines of a geocoded
// product); sub-areas, steps, line averaging, cancel, malformed headers and tarnu-cli.
#include "format_test_support.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/scientific_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

// Tests the ENVISAT product reader through OpenImageFile and OpenBrowserItem. The input is a
// sample N1 product that holds headers, annotation records and tie-point grids but no measurement
// lines, plus copies of it made by completeSlc and completeGeocoded, which patch the MDS1
// descriptor and append synthetic lines. openProduct returns the CScientificFile handle that every
// later OpenBrowserItem call needs; items are found by name with itemNamed, and properties and
// line split up the text results. openBytes writes damaged bytes to disk, opens them with stdout
// and stderr captured, and reads every item, so malformed input is checked for crashes and stray
// output. The cli tests run tarnu-cli on the same files and check its text and exit status.
const std::string kSampleName = "ASA_IMS_1PNESA20040703_205338_000000182028_00172_12250_00001672562030318361237.N1";

// The cut product: 25896 bytes, the measurement dataset MDS1 would start where it ends.
constexpr std::size_t kMdsOffset = 25896;
// Samples per line, the value the SPH gives as LINE_LENGTH. The record sizes below are built from
// it: 17 header bytes plus 4 per sample for i/q (20725 bytes) or 2 per sample for one unsigned
// value (10371 bytes).
constexpr int kSceneWidth = 5177;
// GEOLOCATION GRID ADS: 13 records of 521 bytes at 19123; the latitudes (11 big-endian 32-bit
// integers) sit 157 bytes into a record: after the time (12), attach flag (1), line number (4),
// line count (4), sub-satellite track (4), sample numbers, slant range times and angles (3 x 44).
constexpr std::size_t kGeoOffset = 19123, kGeoRecord = 521, kGeoLats = 157;

// The sample is expected under TARNU_TEST_DATA_DIR in an envisat subdirectory.
std::string samplePath() { return (std::filesystem::path(TARNU_TEST_DATA_DIR) / "envisat" / kSampleName).string(); }

// Used by REQUIRE_SAMPLE to tell a missing data file from a missing reader.
bool haveSample() { return std::filesystem::exists(samplePath()); }

// A build without the reader skips the test, but a missing sample fails it. GTEST_SKIP and FAIL
// return from the enclosing void function, so the macro must be used directly in a test body;
// do-while(0) makes it behave as one statement.
#define REQUIRE_SAMPLE()                                                                                               \
    do {                                                                                                               \
        if (!kEnvisatFormat.make()) GTEST_SKIP() << "skipped: this build has no ENVISAT product reader";               \
        if (!haveSample()) FAIL() << "the ENVISAT test file " << samplePath() << " is absent";                         \
    } while (0)

// The whole file at once; every test that patches or cuts bytes starts from a fresh copy of this
// vector.
std::vector<unsigned char> sampleBytes() { return test::readFile(samplePath()); }

// Reads bytes at..at+3 most significant first and reinterprets them as signed, so a set top bit
// gives a negative value; at + 3 must lie inside b.
std::int32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
    // Each byte is widened to uint32 before shifting so the shift by 24 cannot overflow an int.
    return static_cast<std::int32_t>((std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
                                     (std::uint32_t{b[at + 2]} << 8) | b[at + 3]);
}

// Appends the low `bytes` bytes of v, most significant first; for example putBe(out, 1646, 4)
// appends 00 00 06 6E.
void putBe(std::vector<unsigned char>& out, std::uint64_t v, int bytes) {
    // Counting i down from bytes - 1 gives the big-endian order the product uses.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Overwrites the digits after `key` in the DSD named `dsName` (names are padded to 28 characters).
void patchDsd(std::vector<unsigned char>& b, const std::string& dsName, const std::string& key, int digits,
              std::uint64_t value) {
    // The search runs on a text copy, but the patch goes into b at the same offset, so the file
    // size never changes.
    std::string text(b.begin(), b.end());
    std::string padded = dsName;
    // DS_NAME values are padded with blanks to 28 characters, so "MDS1" only matches in its padded
    // form.
    padded.resize(28, ' ');
    const auto dsd = text.find("DS_NAME=\"" + padded + "\"");
    // An ASSERT inside this void helper returns only from the helper; the caller goes on with an
    // unpatched buffer, but the test is already marked failed.
    ASSERT_NE(dsd, std::string::npos);
    // The key is searched from the DSD's name onward, so the first matching key after that name is
    // taken.
    const auto at = text.find(key, dsd);
    ASSERT_NE(at, std::string::npos);
    char buf[32];
    // Zero-pads to exactly `digits` characters; the value must fit in that many digits because
    // only `digits` characters are copied.
    std::snprintf(buf, sizeof buf, "%0*llu", digits, static_cast<unsigned long long>(value));
    // The sign '+' is part of the key, so only the digits after it are overwritten.
    std::memcpy(b.data() + at + key.size(), buf, static_cast<std::size_t>(digits));
}

// Stored values of the synthetic records: sample s of line y.
std::int16_t iValue(int y, int s) { return static_cast<std::int16_t>(s - 3 * y); }
std::int16_t qValue(int y, int s) { return static_cast<std::int16_t>(1000 * y - s); }
std::uint16_t detected(int y, int s) { return static_cast<std::uint16_t>(40000 + 11 * s + 7 * y); }

// The sample completed with `lines` records of complex samples (i, q interleaved): the DSD
// of MDS1 is made to announce them and they are appended where it says they start.
std::string completeSlc(const test::TempDir& dir, int lines) {
    auto b = sampleBytes();
    // 12 bytes of time, 1 quality byte and a 4-byte line number make the 17-byte header, followed
    // by a 2-byte i and a 2-byte q for each sample.
    const int recordSize = 17 + 4 * kSceneWidth;
    // DS_SIZE has 20 digits and NUM_DSR has 10; DSR_SIZE is left as the sample has it.
    patchDsd(b, "MDS1", "DS_SIZE=+", 20, static_cast<std::uint64_t>(lines) * recordSize);
    patchDsd(b, "MDS1", "NUM_DSR=+", 10, static_cast<std::uint64_t>(lines));
    // The appended records start at the current end of the file, which must be where the DSD
    // places MDS1.
    EXPECT_EQ(b.size(), kMdsOffset);
    for (int y = 0; y < lines; ++y) {
        // Every line gets the same time; only the line number differs.
        putBe(b, 1646, 4); // zero-Doppler time: days, seconds, microseconds
        putBe(b, 75218, 4);
        putBe(b, 0, 4);
        b.push_back(0); // quality indicator
        // Line numbers count from 1 while y counts from 0.
        putBe(b, static_cast<std::uint64_t>(y + 1), 4);
        for (int s = 0; s < kSceneWidth; ++s) {
            // Negative i and q values go through uint16 so their two's-complement bytes are
            // written; i comes before q for each sample.
            putBe(b, static_cast<std::uint16_t>(iValue(y, s)), 2);
            putBe(b, static_cast<std::uint16_t>(qValue(y, s)), 2);
        }
    }
    // The file lives in `dir`, so the path is only valid while the caller's TempDir exists.
    const std::string path = dir.path("slc.N1");
    test::writeFile(path, b);
    return path;
}

// The same header as a geocoded image product, whose lines are not mirrored: one unsigned
// 16-bit value per sample.
std::string completeGeocoded(const test::TempDir& dir, int lines) {
    auto b = sampleBytes();
    // Offset 9 is just after `PRODUCT="`; the first ten characters of the product name are
    // replaced, which makes the reader treat the lines as unmirrored single values.
    std::memcpy(b.data() + 9, "ASA_IMG_1P", 10);
    // The same 17-byte header, then one 2-byte value per sample.
    const int recordSize = 17 + 2 * kSceneWidth;
    patchDsd(b, "MDS1", "DS_SIZE=+", 20, static_cast<std::uint64_t>(lines) * recordSize);
    patchDsd(b, "MDS1", "NUM_DSR=+", 10, static_cast<std::uint64_t>(lines));
    // Unlike completeSlc, the record size changes here, so DSR_SIZE must be patched too.
    patchDsd(b, "MDS1", "DSR_SIZE=+", 10, static_cast<std::uint64_t>(recordSize));
    for (int y = 0; y < lines; ++y) {
        putBe(b, 1646, 4);
        putBe(b, 75218, 4);
        putBe(b, 0, 4);
        b.push_back(0);
        putBe(b, static_cast<std::uint64_t>(y + 1), 4);
        // Samples are written left to right, the order an unmirrored read returns them.
        for (int s = 0; s < kSceneWidth; ++s) putBe(b, detected(y, s), 2);
    }
    const std::string path = dir.path("geocoded.N1");
    test::writeFile(path, b);
    return path;
}

// A Progress that counts its calls and returns false once `done` reaches m_rows;
// CancelFromProgress expects a false return to cancel the read.
class CancelAfter final : public Progress {
public:
    explicit CancelAfter(long long rows) : m_rows(rows) {}
    bool report(long long done, long long) override {
        ++calls;
        return done < m_rows;
    }
    int calls = 0;

private:
    long long m_rows;
};

// Answers the reader's questions for the tests: chooseExtraction applies the FixedExtraction
// settings through fill, remembers whether averaging was offered and sets the average flag;
// progress() hands over prog, which is null unless a test sets it.
class Questions final : public OpenQuestions, public test::FixedExtraction {
public:
    bool average = false;
    bool sawCanAverage = false;
    Progress* prog = nullptr;

    bool chooseExtraction(ExtractionRequest& req) override {
        sawCanAverage = req.canAverage;
        // Whatever the test sets in the public fields before the call is what the request carries.
        fill(req); // the band range is left alone: firstBand stays 0
        req.average = average;
        return true;
    }
    Progress* progress() override { return prog; }
};

// Keeps the open result together with the handle; the handle must outlive every OpenBrowserItem
// call made on it.
struct Opened {
    Result result;
    std::unique_ptr<CScientificFile> file;
};

// A browsable product opens into a handle and no image documents, which the EXPECT checks on every
// call.
Opened openProduct(const std::string& path) {
    Opened o;
    Questions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // The local Questions sets no area and no progress, so opening only reads the headers.
    o.result = OpenImageFile(path, q, docs, &o.file);
    EXPECT_TRUE(docs.empty());
    return o;
}

// Returns the position of the first item with that name; when none matches it records a nonfatal
// failure and returns -1.
int itemNamed(CScientificFile& f, const std::string& name) {
    const auto& items = f.ListItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == name) return static_cast<int>(i);
    ADD_FAILURE() << "no item " << name;
    return -1;
}

// Passing true as the fourth argument asks for the item's properties text instead of an image, so
// no document may be produced.
std::string properties(CScientificFile& f, const std::string& name) {
    Questions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    EXPECT_TRUE(OpenBrowserItem(f, itemNamed(f, name), true, q, docs, text).ok());
    EXPECT_TRUE(docs.empty());
    return text;
}

// The one line of a properties text that starts with `key = `.
std::string line(const std::string& text, const std::string& key) {
    // Only the first occurrence of "key = " is examined; if it is not at the start of the text or
    // just after a newline, the result is empty.
    const auto at = text.find(key + " = ");
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return {};
    // When the match is on the last line with no newline, find returns npos and substr takes the
    // rest of the text.
    return text.substr(at, text.find('\n', at) - at);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The real (cut) product

TEST(EnvisatList, RealProductListsMetadataRecordsTiePointGridsAndBands) {
    // The item list is fixed: 8 metadata entries, the 13 grid records, a heading with 4 grids, and
    // a heading with the i and q bands, 29 in all.
    REQUIRE_SAMPLE();
    Opened o = openProduct(samplePath());
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    ASSERT_TRUE(o.file);
    const auto& items = o.file->ListItems();
    ASSERT_EQ(items.size(), 29u);
    struct Want {
        int level;
        const char* name;
        ItemKind kind;
        int width, height, numberType, attributes;
        long long reference;
    };
    // MPH and SPH carry references -1 and -2; the annotation datasets are numbered from 0 in file
    // order.
    const Want want[] = {
        {1, "Metadata", ItemKind::Heading, 0, 0, 0, 0, 0},
        {2, "MPH", ItemKind::Record, 0, 0, nt::kTable, 34, -1},
        {2, "SPH", ItemKind::Record, 0, 0, nt::kTable, 32, -2},
        {2, "MDS1_SQ_ADS", ItemKind::Record, 0, 0, nt::kTable, 39, 0},
        {2, "MAIN_PROCESSING_PARAMS_ADS", ItemKind::Record, 0, 0, nt::kTable, 227, 1},
        {2, "DOP_CENTROID_COEFFS_ADS", ItemKind::Record, 0, 0, nt::kTable, 7, 2},
        {2, "CHIRP_PARAMS_ADS", ItemKind::Record, 0, 0, nt::kTable, 140, 3},
        {2, "GEOLOCATION_GRID_ADS", ItemKind::Record, 0, 0, nt::kTable, 13, 4}, // 13 records
    };
    // Height is not compared for these entries; only the fields listed below are compared.
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].level, want[i].level);
        EXPECT_EQ(items[i].name, want[i].name);
        EXPECT_EQ(items[i].kind, want[i].kind);
        EXPECT_EQ(items[i].width, want[i].width);
        EXPECT_EQ(items[i].numberType, want[i].numberType);
        EXPECT_EQ(items[i].attributes, want[i].attributes);
        EXPECT_EQ(items[i].reference, want[i].reference);
    }
    // One item per record of the 13-record grid, a level deeper, each with its 18 fields.
    for (int r = 0; r < 13; ++r) {
        // The record items come straight after the 8 metadata entries, at positions 8 to 20.
        const BrowserItem& it = items[static_cast<std::size_t>(8 + r)];
        char name[64];
        // Record numbers start at 1 and are written with two digits.
        std::snprintf(name, sizeof name, "GEOLOCATION_GRID_ADS #%02d", r + 1);
        EXPECT_EQ(it.name, name);
        EXPECT_EQ(it.level, 3);
        EXPECT_EQ(it.kind, ItemKind::Record);
        EXPECT_EQ(it.attributes, 18);
        EXPECT_FALSE(it.hasRaster());
    }
    // No band has a flag coding, so there is no such heading.
    EXPECT_EQ(items[21].name, "Tie Point Grids");
    EXPECT_EQ(items[21].level, 1);
    const char* grids[] = {"slant_range_time", "incident_angle", "latitude", "longitude"};
    const int gridTypes[] = {nt::kFloat32, nt::kFloat32, nt::kInt32, nt::kInt32};
    for (int k = 0; k < 4; ++k) {
        const BrowserItem& it = items[static_cast<std::size_t>(22 + k)];
        EXPECT_EQ(it.name, grids[k]);
        EXPECT_EQ(it.kind, ItemKind::DataSet);
        // Each grid has 11 tie points across and one line for each of the 13 geolocation records.
        EXPECT_EQ(it.width, 11);
        EXPECT_EQ(it.height, 13);
        EXPECT_EQ(it.numberType, gridTypes[k]);
        EXPECT_TRUE(it.mirrored);
        EXPECT_TRUE(it.hasRaster());
    }
    EXPECT_EQ(items[26].name, "Bands");
    for (int k = 0; k < 2; ++k) {
        const BrowserItem& it = items[static_cast<std::size_t>(27 + k)];
        EXPECT_EQ(it.name, k == 0 ? "i" : "q");
        EXPECT_EQ(it.kind, ItemKind::DataSet);
        EXPECT_EQ(it.width, 5177); // the scene size
        // The height is the scene height the headers announce, even though the cut file holds none
        // of those lines.
        EXPECT_EQ(it.height, 30308);
        EXPECT_EQ(it.numberType, nt::kInt16);
        EXPECT_EQ(it.fieldIndex, 3); // proc_data, after time, quality and line number
        EXPECT_EQ(it.attributes, 3);
    }
}

TEST(EnvisatProperties, HeadersRecordsAndBandsAsFieldLines) {
    REQUIRE_SAMPLE();
    Opened o = openProduct(samplePath());
    ASSERT_TRUE(o.file);
    CScientificFile& f = *o.file;
    const std::string mph = properties(f, "MPH");
    EXPECT_EQ(mph.substr(0, mph.find('\n')),
              "PRODUCT = ASA_IMS_1PNESA20040703_205338_000000182028_00172_12250_0000.N1");
    EXPECT_EQ(line(mph, "PROC_STAGE"), "PROC_STAGE = N");
    EXPECT_EQ(line(mph, "PHASE"), "PHASE = 2");
    EXPECT_EQ(line(mph, "REL_ORBIT"), "REL_ORBIT = 172");
    EXPECT_EQ(line(mph, "SOFTWARE_VER"), "SOFTWARE_VER = ASAR/6.03");
    EXPECT_EQ(line(mph, "SPH_SIZE"), "SPH_SIZE = 6099");
    // One line per field, matching the 34 attributes the MPH item reports.
    EXPECT_EQ(std::count(mph.begin(), mph.end(), '\n'), 34);
    const std::string sph = properties(f, "SPH");
    EXPECT_EQ(line(sph, "LINE_LENGTH"), "LINE_LENGTH = 5177");
    EXPECT_EQ(line(sph, "PASS"), "PASS = ASCENDING");

    // Binary records: numbers with %.10g, times as dates, spare bytes left out.
    const std::string geo1 = properties(f, "GEOLOCATION_GRID_ADS #01");
    // The record's first field comes first, with its time written as a date and time.
    EXPECT_EQ(geo1.substr(0, geo1.find('\n')), "first_zero_doppler_time = 2004-07-03 20:53:38");
    EXPECT_EQ(line(geo1, "num_lines"), "num_lines = 2332");
    EXPECT_EQ(line(geo1, "first_line_tie_points.samp_numbers"),
              "first_line_tie_points.samp_numbers = 1, 519, 1037, 1555, 2073, 2589, 3109, 3627, 4145, 4663, 5177");
    EXPECT_EQ(line(geo1, "first_line_tie_points.lats"),
              "first_line_tie_points.lats = 41453451, 41477216, 41499805, 41521367, 41542024, 41561799, 41580999, "
              "41599468, 41617339, 41634665, 41651358");
    EXPECT_EQ(line(geo1, "sub_sat_track"), "sub_sat_track = -14.21661377");
    EXPECT_EQ(geo1.find("spare"), std::string::npos);
    EXPECT_EQ(std::count(geo1.begin(), geo1.end(), '\n'), 16); // 18 fields, 2 spare
    // The dataset item holds every record, each under its number.
    const std::string geo = properties(f, "GEOLOCATION_GRID_ADS");
    // The dataset text starts with the heading of record 1 and contains record 1's own text
    // unchanged.
    EXPECT_EQ(geo.substr(0, geo.find('\n')), "[record 1]");
    EXPECT_NE(geo.find("[record 13]\n"), std::string::npos);
    EXPECT_NE(geo.find(geo1), std::string::npos);
    // A dataset with a single record lists its fields with no record headings.
    const std::string one = properties(f, "DOP_CENTROID_COEFFS_ADS");
    EXPECT_EQ(one.find("[record"), std::string::npos);
    EXPECT_NE(line(one, "dop_coef"), "");

    // Grid and band properties give description, scaling factor and offset, plus a unit line only
    // when a unit exists; band i has none.
    EXPECT_EQ(properties(f, "latitude"), "description = Latitude of the tie points (WGS-84), positive N\n"
                                         "scaling factor = 9.999999974752427e-07\n"
                                         "scaling offset = 0\n"
                                         "unit = deg\n");
    EXPECT_EQ(properties(f, "i"), "description = Image Mode SLC Image (i)\n"
                                  "scaling factor = 1\n"
                                  "scaling offset = 0\n");
    // A heading has no properties, so its text is empty.
    EXPECT_EQ(properties(f, "Metadata"), "");
}

TEST(EnvisatTiePoints, GridsReadAtTheirOwnSizeMirroredLikeTheScene) {
    REQUIRE_SAMPLE();
    const auto bytes = sampleBytes();
    Opened o = openProduct(samplePath());
    ASSERT_TRUE(o.file);
    Questions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    // False as the fourth argument asks for an image document instead of text.
    ASSERT_TRUE(OpenBrowserItem(*o.file, itemNamed(*o.file, "latitude"), false, q, docs, text).ok());
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& img = docs[0]->image();
    ASSERT_EQ(img.width(), 11);
    ASSERT_EQ(img.height(), 13);
    EXPECT_EQ(img.formatCode(), 33); // 32-bit signed: the stored integers, unscaled
    // The product is not written: Save makes a native file under a new name.
    EXPECT_EQ(docs[0]->fileFormat(), static_cast<int>(FileFormat::Envisat));
    // The document is marked as ENVISAT but saves in a different format code.
    EXPECT_EQ(docs[0]->SaveFormat(), 3);
    double lo = 1e300, hi = -1e300;
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 11; ++x) {
            // The grid's first point lies at the line's start, which a mirrored scene shows right.
            const double want =
                be32(bytes, kGeoOffset + y * kGeoRecord + kGeoLats + 4 * static_cast<std::size_t>(10 - x));
            EXPECT_EQ(img.GetValue(x, y), want) << x << "," << y;
            lo = std::min(lo, want);
            hi = std::max(hi, want);
        }
    // The image statistics equal the raw minimum and maximum, so no scaling factor was applied to
    // the pixels.
    EXPECT_EQ(img.stats().min, lo);
    EXPECT_EQ(img.stats().max, hi);
    // The minimum is the first latitude of record 1, the same value the record's properties list.
    EXPECT_EQ(img.stats().min, 41453451);
    EXPECT_EQ(docs[0]->GetDescription().substr(0, 61), "description = Latitude of the tie points (WGS-84), positive N");
    // The document name is the product file stem, a blank, the item name and .N1.
    EXPECT_EQ(std::filesystem::path(docs[0]->GetPathName()).filename().string(),
              "ASA_IMS_1PNESA20040703_205338_000000182028_00172_12250_00001672562030318361237 latitude.N1");

    // Floats come through as floats.
    docs.clear();
    ASSERT_TRUE(OpenBrowserItem(*o.file, itemNamed(*o.file, "incident_angle"), false, q, docs, text).ok());
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->image().formatCode(), 34);
    // Because the grid is mirrored, x = 10 holds the first angle stored in the record.
    EXPECT_FLOAT_EQ(static_cast<float>(docs[0]->image().GetValue(10, 0)), 18.71879005f);
    EXPECT_FLOAT_EQ(static_cast<float>(docs[0]->image().GetValue(0, 0)), 26.23781013f);
}

TEST(EnvisatBands, MeasurementBandOfTheCutProductFailsWithAReason) {
    REQUIRE_SAMPLE();
    Opened o = openProduct(samplePath());
    ASSERT_TRUE(o.file);
    Questions q;
    q.firstX = 0, q.lastX = 9, q.firstY = 0, q.lastY = 1;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    const Result r = OpenBrowserItem(*o.file, itemNamed(*o.file, "i"), false, q, docs, text);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.id(), Msg::BadFormat);
    // The detail names the band and the first line that could not be read.
    EXPECT_NE(r.detail().find("i: line 0 cannot be read"), std::string::npos) << r.detail();
    EXPECT_TRUE(docs.empty());
}

// ---------------------------------------------------------------------------------------------
// Completed products

TEST(EnvisatBands, CompletedSlcReadsMirroredComplexLines) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    const std::string path = completeSlc(dir, 4);
    Opened o = openProduct(path);
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    const BrowserItem& band = o.file->ListItems()[static_cast<std::size_t>(itemNamed(*o.file, "i"))];
    EXPECT_EQ(band.width, kSceneWidth);
    // The height now comes from the patched NUM_DSR instead of the scene size in the SPH.
    EXPECT_EQ(band.height, 4); // the scene now has the four lines the DSD names
    for (const char* name : {"i", "q"}) {
        SCOPED_TRACE(name);
        const bool isI = name[0] == 'i';
        Questions q;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        std::string text;
        ASSERT_TRUE(OpenBrowserItem(*o.file, itemNamed(*o.file, name), false, q, docs, text).ok());
        ASSERT_EQ(docs.size(), 1u);
        const CDIB& img = docs[0]->image();
        ASSERT_EQ(img.width(), kSceneWidth);
        ASSERT_EQ(img.height(), 4);
        EXPECT_EQ(img.formatCode(), 17);
        double lo = 1e300, hi = -1e300;
        int wrong = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < kSceneWidth; ++x) {
                const int s = kSceneWidth - 1 - x; // mirrored: the line is stored right to left
                const double want = isI ? iValue(y, s) : qValue(y, s);
                wrong += img.GetValue(x, y) != want;
                lo = std::min(lo, want);
                hi = std::max(hi, want);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(img.GetValue(0, 0), isI ? 5176 : -5176);
        EXPECT_EQ(img.GetValue(kSceneWidth - 1, 3), isI ? -9 : 3000);
        EXPECT_EQ(img.stats().min, lo);
        EXPECT_EQ(img.stats().max, hi);
        // Values change by 1 from sample to sample, so the second-lowest and second-highest
        // distinct values lie one away from the extremes.
        EXPECT_EQ(img.stats().secondLow, lo + 1);
        EXPECT_EQ(img.stats().secondHigh, hi - 1);
    }
}

TEST(EnvisatBands, AreaAndStepsOfAnUnmirroredUnsignedBand) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    const std::string path = completeGeocoded(dir, 5);
    Opened o = openProduct(path);
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    // The unmirrored single-value band is listed as proc_data instead of i and q.
    const int item = itemNamed(*o.file, "proc_data");
    EXPECT_FALSE(o.file->ListItems()[static_cast<std::size_t>(item)].mirrored);
    Questions q;
    // The limits are inclusive: x 10 to 20 in steps of 3 and y 1 to 4 in steps of 2.
    q.firstX = 10, q.lastX = 20, q.firstY = 1, q.lastY = 4, q.stepX = 3, q.stepY = 2;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    ASSERT_TRUE(OpenBrowserItem(*o.file, item, false, q, docs, text).ok());
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& img = docs[0]->image();
    ASSERT_EQ(img.width(), 4);  // x 10, 13, 16, 19
    ASSERT_EQ(img.height(), 2); // y 1, 3
    EXPECT_EQ(img.formatCode(), 16);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(img.GetValue(c, r), detected(1 + 2 * r, 10 + 3 * c)) << c << "," << r;
    // detected(1, 10) = 40117 is the top-left output pixel and detected(3, 19) = 40230 the
    // bottom-right, since values rise with both x and y.
    EXPECT_EQ(img.stats().min, detected(1, 10));
    EXPECT_EQ(img.stats().max, detected(3, 19));
    const std::string name = std::filesystem::path(docs[0]->GetPathName()).filename().string();
    // The extract name adds the area and steps to the file stem and item name.
    EXPECT_EQ(name, "geocoded proc_data From (10, 1) To (20, 4) Samples (3, 2).N1");
    // The description gains an "Extract of" line for a sub-area.
    EXPECT_NE(docs[0]->GetDescription().find("\nExtract of "), std::string::npos);
}

// Averaging reads every line: each output line is the mean of the step's lines (fewer at the
// area's end), rounded to the nearest integer, half away from zero.
TEST(EnvisatBands, AverageLinesTakesTheMeanOfTheSteppedLines) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    const std::string path = completeGeocoded(dir, 5);
    Opened o = openProduct(path);
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    const int item = itemNamed(*o.file, "proc_data");
    // Without averaging each output row is the single line the step lands on; with averaging it is
    // the mean of all lines in that step.
    for (bool average : {false, true}) {
        SCOPED_TRACE(average);
        Questions q;
        q.firstX = 0, q.lastX = 5, q.firstY = 0, q.lastY = 4, q.stepX = 2, q.stepY = 2;
        q.average = average;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        std::string text;
        ASSERT_TRUE(OpenBrowserItem(*o.file, item, false, q, docs, text).ok());
        // The reader offers averaging for this band whether or not the test then asks for it.
        EXPECT_TRUE(q.sawCanAverage);
        ASSERT_EQ(docs.size(), 1u);
        const CDIB& img = docs[0]->image();
        ASSERT_EQ(img.width(), 3);
        ASSERT_EQ(img.height(), 3);
        for (int c = 0; c < 3; ++c) {
            const int s = 2 * c;
            // Lines 0+1 (mean +3.5 -> +4), 2+3 (+17.5 -> +18), and 4 alone (+28).
            const double want[3] = {average ? detected(0, s) + 4.0 : detected(0, s),
                                    average ? detected(2, s) + 4.0 : detected(2, s), double(detected(4, s))};
            for (int r = 0; r < 3; ++r) EXPECT_EQ(img.GetValue(c, r), want[r]) << c << "," << r;
        }
    }
}

TEST(EnvisatBands, CancelFromProgressLeavesNoImage) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    const std::string path = completeGeocoded(dir, 5);
    Opened o = openProduct(path);
    ASSERT_TRUE(o.result.ok());
    // The first report (1 line done) continues and the second (2 lines done) stops the read.
    CancelAfter cancel(2);
    Questions q;
    q.prog = &cancel;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    const Result r = OpenBrowserItem(*o.file, itemNamed(*o.file, "proc_data"), false, q, docs, text);
    // A stop from Progress yields a cancelled result, not an error.
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(cancel.calls, 2); // a report after each line, the second says stop
    EXPECT_TRUE(docs.empty());
    // The handler still reads afterwards.
    Questions again;
    // With untouched settings the whole band is read, all five lines.
    ASSERT_TRUE(OpenBrowserItem(*o.file, itemNamed(*o.file, "proc_data"), false, again, docs, text).ok());
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->image().height(), 5);
}

// ---------------------------------------------------------------------------------------------
// Malformed products: a clear error, nothing printed, no crash

namespace {

Result openBytes(const test::TempDir& dir, const std::vector<unsigned char>& bytes, std::string* printed = nullptr) {
    // Every call writes the same file name, so each case overwrites the previous one.
    const std::string path = dir.path("bad.N1");
    test::writeFile(path, bytes);
    // Both streams are captured before opening, so anything the reader prints during the open or
    // an item read ends up in `out`.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Opened o = openProduct(path);
    // A product that opens is read item by item: no item may crash either.
    if (o.result.ok() && o.file) {
        const auto& items = o.file->ListItems();
        for (std::size_t i = 0; i < items.size(); ++i) {
            Questions q;
            // A 4 by 3 area keeps the read of a scene-sized band short.
            q.firstX = 0, q.firstY = 0, q.lastX = 3, q.lastY = 2; // small areas of large bands
            std::vector<std::unique_ptr<CImageDoc>> docs;
            std::string text;
            (void)OpenBrowserItem(*o.file, static_cast<int>(i), false, q, docs, text);
        }
    }
    // Results of the item reads are ignored; only the open result and the printed text are
    // returned.
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    if (printed) *printed = out;
    return o.result;
}

} // namespace

TEST(EnvisatMalformed, TruncatedAndDamagedHeadersAreRefusedWithAReason) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    const auto good = sampleBytes();
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    // Each length gives a prefix of the sample that is expected to fail with "ends inside".
    for (std::size_t n : {std::size_t{17}, std::size_t{100}, std::size_t{1246}, std::size_t{1247}, std::size_t{3000},
                          std::size_t{7345}})
        cases.push_back({"truncated", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)}, "ends inside"});
    {
        // Only the 9 bytes of `PRODUCT="` are kept; the rest is seeded random bytes up to the
        // sample's length, so the result is the same on every run.
        std::vector<unsigned char> g(good.begin(), good.begin() + 9);
        std::mt19937 rng(7);
        while (g.size() < good.size()) g.push_back(static_cast<unsigned char>(rng()));
        cases.push_back({"garbage after PRODUCT=\"", g, "damaged"});
        std::vector<unsigned char> text(good.begin(), good.begin() + 9);
        text.resize(good.size(), 'A');
        cases.push_back({"letters after PRODUCT=\"", text, "damaged"});
    }
    // Replaces the first occurrence of `from`; the EXPECT reports a sample that lacks the pattern.
    auto patched = [&](const std::string& from, const std::string& to) {
        std::string s(good.begin(), good.end());
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        s.replace(at, from.size(), to);
        return std::vector<unsigned char>(s.begin(), s.end());
    };
    // Renaming the key by one letter leaves the MPH without SPH_SIZE.
    cases.push_back({"no SPH_SIZE", patched("SPH_SIZE=", "SPH_SIZF="), "SPH_SIZE"});
    // An SPH of 96099 bytes cannot fit in the 25896-byte file.
    cases.push_back(
        {"SPH larger than the file", patched("SPH_SIZE=+0000006099", "SPH_SIZE=+0000096099"), "ends inside"});
    cases.push_back({"no DSD", patched("NUM_DSD=+0000000018", "NUM_DSD=+0000000000"), "do not fit"});
    // One padding blank moves from FILENAME into DS_TYPE, so the file size stays the same but the
    // first descriptor's line grows by one character.
    cases.push_back(
        {"DSD line too long", patched("DS_TYPE=A\nFILENAME=\"   ", "DS_TYPE=AA\nFILENAME=\"  "), "descriptor 1 "});
    cases.push_back({"no LINE_LENGTH", patched("LINE_LENGTH=", "LINE_LENGTX="), "LINE_LENGTH"});
    // The expected reason is the start of the message that lists the known instruments.
    cases.push_back({"not an ENVISAT instrument", patched("PRODUCT=\"ASA_", "PRODUCT=\"XYZ_"), "not a MERIS"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string printed;
        const Result r = openBytes(dir, c.bytes, &printed);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.text().find(c.reason), std::string::npos) << r.text();
        // No case may print anything, on stdout or stderr.
        EXPECT_EQ(printed, "");
    }
}

TEST(EnvisatMalformed, RecordsCutOffMidwayListWhatIsThereAndFailTheRest) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    const auto good = sampleBytes();
    // Cut inside the 6th geolocation record: five whole records remain.
    const std::vector<unsigned char> cut(good.begin(), good.begin() + kGeoOffset + 5 * kGeoRecord + 100);
    test::writeFile(dir.path("cut.N1"), cut);
    Opened o = openProduct(dir.path("cut.N1"));
    ASSERT_TRUE(o.result.ok()) << o.result.text();
    // The dataset now reports only the 5 complete records, and the grid built from it has 5 lines.
    EXPECT_EQ(o.file->ListItems()[static_cast<std::size_t>(itemNamed(*o.file, "GEOLOCATION_GRID_ADS"))].attributes, 5);
    EXPECT_EQ(o.file->ListItems()[static_cast<std::size_t>(itemNamed(*o.file, "latitude"))].height, 5);
    const std::string geo = properties(*o.file, "GEOLOCATION_GRID_ADS");
    EXPECT_NE(geo.find("[record 5]\n"), std::string::npos);
    EXPECT_EQ(geo.find("[record 6]"), std::string::npos);
    Questions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string text;
    ASSERT_TRUE(OpenBrowserItem(*o.file, itemNamed(*o.file, "latitude"), false, q, docs, text).ok());
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->image().height(), 5);
}

// Random damage to the headers (and to the tail) never crashes, prints or hangs.
TEST(EnvisatMalformed, RandomDamageNeverCrashes) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    const auto good = sampleBytes();
    std::mt19937 rng(20240703);
    int opened = 0;
    for (int round = 0; round < 150; ++round) {
        auto b = good;
        // Each round changes 1 to 6 bytes.
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < flips; ++k) {
            // Mostly inside the text headers, where the layout is checked.
            const std::size_t at = rng() % 4 ? rng() % 8405 : rng() % b.size();
            const unsigned choice = rng() % 4;
            // The new byte is random, a newline, '9' or a blank, one in four each.
            b[at] = choice == 0 ? static_cast<unsigned char>(rng()) : choice == 1 ? '\n' : choice == 2 ? '9' : ' ';
        }
        // One round in five also cuts up to 7999 bytes off the end, which never exceeds the
        // sample's size.
        if (rng() % 5 == 0) b.resize(b.size() - rng() % 8000);
        std::string printed;
        const Result r = openBytes(dir, b, &printed);
        opened += r.ok();
        if (!r.ok()) {
            // A refused product must always give a reason.
            EXPECT_FALSE(r.text().empty());
        }
        EXPECT_EQ(printed, "") << "round " << round;
    }
    EXPECT_GT(opened, 0); // blanks and digits in values leave some products readable
}

// ---------------------------------------------------------------------------------------------
// tarnu-cli

namespace {} // namespace

TEST(EnvisatCli, ListAsTreeAndJson) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    CliRun r = cli(dir, "list " + quote(samplePath()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Items are numbered from 1, so the first geolocation record, at position 8, is item 9, and
    // deeper levels are indented further.
    EXPECT_NE(r.out.find("   1 Metadata  [heading, -]   0 attributes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   9     GEOLOCATION_GRID_ADS #01  [record, table]   18 attributes\n"), std::string::npos);
    // Sizes are printed as four zero-padded digits, width first.
    EXPECT_NE(r.out.find("  25   latitude  [data set, 32-bit signed integer] 0011 X 0013  4 attributes\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("  28   i  [data set, 16-bit signed integer] 5177 X 30308  3 attributes\n"),
              std::string::npos);
    // One output line per item, all 29.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 29);

    r = cli(dir, "list --json " + quote(samplePath()));
    ASSERT_EQ(r.status, 0) << r.err;
    // The JSON index is 1-based as well: MPH, at position 1, is index 2.
    EXPECT_NE(r.out.find("{\"index\": 2, \"level\": 2, \"name\": \"MPH\", \"kind\": \"record\", \"kind_code\": 1963, "
                         "\"number_type\": \"table\", \"width\": 0, \"height\": 0, \"bands\": 1, \"attributes\": 34, "
                         "\"null_value\": null},"),
              std::string::npos)
        << r.out;
    // The q band is the last entry, so the array closes right after it.
    EXPECT_NE(
        r.out.find("{\"index\": 29, \"level\": 2, \"name\": \"q\", \"kind\": \"data set\", \"kind_code\": 720, "
                   "\"number_type\": \"16-bit signed integer\", \"width\": 5177, \"height\": 30308, \"bands\": 1, "
                   "\"attributes\": 3, \"null_value\": null}\n]"),
        std::string::npos);

    // info on a browsable file lists its items.
    CliRun info = cli(dir, "info " + quote(samplePath()));
    ASSERT_EQ(info.status, 0) << info.err;
    // For a browsable file with no item given, info prints the same as list.
    EXPECT_EQ(info.out, cli(dir, "list " + quote(samplePath())).out);
}

TEST(EnvisatCli, ReadItemAsImageAndAsProperties) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    // Item 25 is latitude, and its properties match the text OpenBrowserItem gives.
    CliRun r = cli(dir, "read " + quote(samplePath()) + " 25 --properties");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "description = Latitude of the tie points (WGS-84), positive N\n"
                     "scaling factor = 9.999999974752427e-07\n"
                     "scaling offset = 0\n"
                     "unit = deg\n");
    // Item 9 is the first geolocation record.
    r = cli(dir, "read " + quote(samplePath()) + " 9 --properties");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "first_zero_doppler_time = 2004-07-03 20:53:38");

    const std::string out = dir.path("lat.dat");
    // Given an output path, read writes the item as an image file, which is then reopened here.
    r = cli(dir, "read " + quote(samplePath()) + " 25 " + quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Questions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageFile(out, q, docs).ok());
    ASSERT_EQ(docs.size(), 1u);
    const auto bytes = sampleBytes();
    EXPECT_EQ(docs[0]->image().width(), 11);
    // Pixel (0, 12) holds tie point 10 of record 13, so the saved file keeps the mirrored layout.
    EXPECT_EQ(docs[0]->image().GetValue(0, 12), be32(bytes, kGeoOffset + 12 * kGeoRecord + kGeoLats + 40));

    // info of one item.
    r = cli(dir, "info " + quote(samplePath()) + " --item 24");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  size:           11 x 13\n  pixel format:   34 (32-bit float)\n"), std::string::npos)
        << r.out;

    // The cut measurement band: one line on stderr, exit 2.
    r = cli(dir, "read " + quote(samplePath()) + " 28 " + quote(dir.path("i.dat")) + " --area 0,0,4,2");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("i: line 0 cannot be read"), std::string::npos) << r.err;
}

TEST(EnvisatCli, CompletedBandAndDamagedProduct) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    const std::string path = completeSlc(dir, 3);
    CliRun r = cli(dir, "read " + quote(path) + " 29 " + quote(dir.path("q.dat")) + " --area 5170,0,5177,3 --step 2,1");
    ASSERT_EQ(r.status, 0) << r.err;
    Questions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageFile(dir.path("q.dat"), q, docs).ok());
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& img = docs[0]->image();
    ASSERT_EQ(img.width(), 4);
    ASSERT_EQ(img.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(img.GetValue(c, y), qValue(y, kSceneWidth - 1 - (5170 + 2 * c)));

    auto bad = sampleBytes();
    // A 3000-byte prefix ends inside the SPH, and the CLI reports exactly that on one stderr line.
    bad.resize(3000);
    test::writeFile(dir.path("bad.N1"), bad);
    r = cli(dir, "list " + quote(dir.path("bad.N1")));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("The ENVISAT product header is damaged: the file ends inside the specific product header."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

// A product on which the product reader itself crashes (found by fuzzing: control bytes in a
// DSD name and two changed bytes in an annotation record, which the header checks let
// through): the crash stays in the reader's child process and the open fails with a reason.
TEST(EnvisatMalformed, AProductThatCrashesTheReaderFailsWithAReason) {
    REQUIRE_SAMPLE();
    test::TempDir dir;
    auto b = sampleBytes();
    // The marker text is checked first, so a different sample fails here instead of being patched
    // in the wrong place.
    ASSERT_EQ(std::string(b.begin() + 5960, b.begin() + 5976), "PROCESSOR CONFIG");
    // A control byte and seven zero bytes go into a DSD name field.
    b[5971] = 0x19;
    std::fill(b.begin() + 5972, b.begin() + 5979, 0);
    // Two bytes changed inside an annotation record.
    b[22355] = 0x50;
    b[22356] = 0xF6;
    std::string printed; // a sanitizer's report of the child's crash, in checking builds
    const Result r = openBytes(dir, b, &printed);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.id(), Msg::BadFormat);
    EXPECT_NE(r.text().find("product reader could not read this file (it is damaged)"), std::string::npos) << r.text();
    // The same handler type still reads a sound product afterwards.
    Opened o = openProduct(samplePath());
    EXPECT_TRUE(o.result.ok()) << o.result.text();
}
