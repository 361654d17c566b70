// The table of image formats: which reader a file's first bytes choose, the rules every row
// keeps (unique keywords, signatures recognised by their own row only, writer codes that lead
// back to their format, Save As entries), and a format added with one row of a table.
#include "image/format_registry.h"

#include "base/byte_source.h"
#include "format_test_support.h"
#include "image/image_file.h"
#include "image/scientific_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tarnu;
using test::fileOf;
using test::fileText;

namespace {

const FormatInfo* sniff(const std::vector<std::byte>& file, FormatTable formats = imageFormats()) {
    return sniffImageFormat({file.data(), std::min(kSniffBytes, file.size())}, file.size(), formats);
}

std::string keywordOf(const FormatInfo* f) { return f ? std::string(f->keyword) : "(too short)"; }

// A 64-byte file starting with the format's signature.
std::vector<std::byte> sampleOf(const FormatInfo& f) { return fileText(f.signature); }

// A format that is not part of the program: "TRL1" files, written with code 99.
class TrialFile final : public CImageFile {
public:
    TrialFile() : CImageFile(static_cast<FileFormat>(99)) {}
    Result Read(PackedBitmap&) override { return Result::fail(Msg::BadFormat, "no trial image here"); }
    bool CanWrite() const override { return true; }
};

constexpr int kTrialCodes[] = {99};
constexpr std::string_view kTrialExtensions[] = {".trl"};

const FormatInfo kTrialFormat{
    .keyword = "trial",
    .name = "Trial",
    .recognises = [](std::span<const std::byte> head, std::uint64_t) { return headStartsWith(head, "TRL1"); },
    .make = []() -> std::unique_ptr<CImageFile> { return std::make_unique<TrialFile>(); },
    .writeCodes = kTrialCodes,
    .extensions = kTrialExtensions,
    .saveLabel = "Trial .trl",
    .signature = "TRL1",
};

// The program's table with the trial row inserted just above the flat reader, as a new format
// would be.
std::vector<const FormatInfo*> tableWithTrial() {
    std::vector<const FormatInfo*> table(imageFormats().begin(), imageFormats().end());
    table.insert(std::find(table.begin(), table.end(), &kFlatFormat), &kTrialFormat);
    return table;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Choosing a reader by the first bytes

TEST(FormatSniff, EverySignatureVariant) {
    struct Case {
        std::vector<std::byte> file;
        const FormatInfo* want;
    };
    const std::vector<Case> cases = {
        {fileText("BM"), &kBmpFormat},
        {fileOf({0x19, 0xF2, 0x18, 0xFB}), &kNativeFormat},
        {fileText("GIF87a"), &kGifFormat},
        {fileText("GIF89a"), &kGifFormat},
        {fileOf({0x0A, 0x05}), &kPcxFormat},
        {fileOf({'I', 'I', 42, 0}), &kTiffFormat},
        {fileOf({'M', 'M', 0, 42}), &kTiffFormat},
        {fileOf({0x0E, 0x03, 0x13, 0x01}), &kHdfFormat},
        {fileOf({'C', 'D', 'F', 0x01}), &kNetCdfFormat},
        {fileOf({'C', 'D', 'F', 0x02}), &kNetCdfFormat},                         // 64-bit offsets
        {fileOf({'C', 'D', 'F', 0x05}), &kNetCdfFormat},                         // CDF-5
        {fileOf({0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'}), &kNetCdfFormat}, // netCDF-4 (HDF5)
        {fileText("PRODUCT=\""), &kEnvisatFormat},
        {fileText("# -b"), &kLineFileFormat},
        {fileOf({0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'}), &kGdalFormat}, // JPEG 2000 (JP2)
        {fileOf({0xFF, 0x4F, 0xFF, 0x51}), &kGdalFormat},                                    // JPEG 2000 codestream
        {fileText("EHFA_HEADER_TAG"), &kGdalFormat},                                         // ERDAS Imagine
        {fileOf({'I', 'I', '+', 0}), &kGdalFormat},                                          // BigTIFF
        {fileOf({'M', 'M', 0, '+'}), &kGdalFormat},
        {fileOf({1, 2, 3, 4}), &kFlatFormat},
    };
    for (const Case& c : cases) EXPECT_EQ(sniff(c.file), c.want) << keywordOf(c.want);
}

TEST(FormatSniff, NearMissesAreFlat) {
    // One byte off each signature: these are not the format and go to the flat reader.
    for (const auto& file : {
             fileText("GIF88a"),
             fileText("GIF8"),
             fileOf({0x0A, 0x04}),
             fileOf({'I', 'I', 0, 42}), // little-endian marker with a big-endian 42
             fileOf({'M', 'M', 42, 0}), // and the other way round
             fileOf({0x19, 0xF2, 0x18, 0xFA}),
             fileOf({0xFB, 0x18, 0xF2, 0x19}), // native magic stored big-endian
             fileOf({0x01, 0x13, 0x03, 0x0E}),
             fileOf({'C', 'D', 'F', 0x00}),
             fileOf({'C', 'D', 'F', 0x03}),
             fileOf({0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, 0x00}),
             fileText("PRODUCT= \""),
             fileText("PRODUCT="),
             fileText("# -a"),
             fileText("bm"),
             fileOf({0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, 0}),
             fileOf({0xFF, 0x4F, 0xFF, 0x50}),
             fileText("EHFA_HEADER_TAX"),
             fileOf({'I', 'I', '+', 1}),
         })
        EXPECT_EQ(sniff(file), &kFlatFormat);
}

TEST(FormatSniff, FirstMatchWinsInTableOrder) {
    // "BM" decides before anything later in the table could.
    EXPECT_EQ(sniff(fileText("BMGIF89a")), &kBmpFormat);
    // Content, never the name: a "GIF89a" file is GIF whatever it is called (no name is given).
    EXPECT_EQ(sniff(fileText("GIF89a# -b")), &kGifFormat);
}

TEST(FormatSniff, TheOrderOfTheFormats) {
    std::vector<std::string> order;
    for (const FormatInfo* f : imageFormats()) order.emplace_back(f->keyword);
    EXPECT_EQ(order, (std::vector<std::string>{"bmp", "dat", "gif", "pcx", "tiff", "hdf", "netcdf", "envisat",
                                               "linefile", "bin", "gdal"}));
}

TEST(FormatSniff, TheLastResortIsAskedAfterEveryOtherRow) {
    // A row after the flat reader still gets its files: the flat reader waits for all others.
    const auto table = tableWithTrial();
    std::vector<const FormatInfo*> after(table.begin(), table.end());
    after.erase(std::find(after.begin(), after.end(), &kTrialFormat));
    after.push_back(&kTrialFormat);
    EXPECT_EQ(sniff(fileText("TRL1"), after), &kTrialFormat);
    EXPECT_EQ(sniff(fileText("TRL2"), after), &kFlatFormat);
}

namespace {

/// A row known by its path alone: it identifies files whose name ends in ".idf".
const FormatInfo kIdentifiedFormat = [] {
    FormatInfo f = kTrialFormat;
    f.keyword = "identified";
    f.recognises = [](std::span<const std::byte>, std::uint64_t) { return false; };
    f.identifies = [](const std::string& path) { return path.ends_with(".idf"); };
    f.signature = "";
    return f;
}();

} // namespace

TEST(FormatSniff, RowsThatIdentifyByPathComeBeforeTheLastResortOnly) {
    std::vector<const FormatInfo*> table(imageFormats().begin(), imageFormats().end());
    table.push_back(&kIdentifiedFormat);
    auto choose = [&](const std::vector<std::byte>& file, const std::string& path) {
        return chooseImageFormat({file.data(), kSniffBytes}, file.size(), path, table);
    };
    // Bytes no row knows: the path decides before the flat reader is asked.
    EXPECT_EQ(choose(fileOf({1, 2, 3}), "/d/a.idf"), &kIdentifiedFormat);
    EXPECT_EQ(choose(fileOf({1, 2, 3}), "/d/a.bin"), &kFlatFormat);
    // Without a path, or for a file whose first bytes a row knows, the path is never asked.
    EXPECT_EQ(choose(fileOf({1, 2, 3}), ""), &kFlatFormat);
    EXPECT_EQ(choose(fileText("BM"), "/d/a.idf"), &kBmpFormat);
    EXPECT_EQ(choose(fileText("GIF89a"), "/d/a.idf"), &kGifFormat);
    // Too short is too short whatever the path.
    const auto tiny = fileOf({1}, 16);
    EXPECT_EQ(chooseImageFormat({tiny.data(), tiny.size()}, tiny.size(), "/d/a.idf", table), nullptr);
}

TEST(FormatSniff, FilesOfSixteenBytesOrLessAreRefused) {
    for (std::size_t size : {0u, 1u, 2u, 15u, 16u}) {
        auto file = fileText("BM", size);
        file.resize(size);
        EXPECT_EQ(sniffImageFormat({file.data(), file.size()}, file.size()), nullptr) << size;
    }
    auto file = fileText("BM", 17);
    EXPECT_EQ(sniff(file), &kBmpFormat);
    // A head shorter than 16 bytes cannot decide even when the size claims more.
    EXPECT_EQ(sniffImageFormat({file.data(), 15}, 1000), nullptr);
}

// Real files written by other programs: each signature found where it should be.
TEST(FormatSniff, RealFilesOfEveryKnownFormat) {
    const std::filesystem::path root = TARNU_TEST_DATA_DIR;
    if (!std::filesystem::is_directory(root)) FAIL() << "the test data folder " << root << " is absent";
    const std::vector<std::pair<std::string, const FormatInfo*>> dirs = {
        {"bmp", &kBmpFormat},   {"gif", &kGifFormat},  {"pcx", &kPcxFormat},
        {"tiff", &kTiffFormat}, {"hdf4", &kHdfFormat}, {"envisat", &kEnvisatFormat}};
    int seen = 0;
    for (const auto& [name, want] : dirs) {
        if (!std::filesystem::is_directory(root / name)) continue;
        for (const auto& e : std::filesystem::directory_iterator(root / name)) {
            std::vector<std::byte> bytes;
            ASSERT_TRUE(readWholeFile(e.path().string(), bytes));
            EXPECT_EQ(sniff(bytes), want) << e.path();
            ++seen;
        }
    }
    // netCDF: classic, 64-bit offsets (sub.nc) and netCDF-4 (lcc_km.nc, the chlorophyll map).
    for (const char* nc : {"netcdf/example_1.nc", "netcdf/guam.nc", "netcdf/landsea.nc", "netcdf/sub.nc",
                           "netcdf/lcc_km.nc", "netcdf/S2008001.L3m_DAY_CHL_chlor_a_9km.nc"}) {
        std::vector<std::byte> bytes;
        if (!readWholeFile((root / nc).string(), bytes)) continue;
        EXPECT_EQ(sniff(bytes), &kNetCdfFormat) << nc;
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

// ---------------------------------------------------------------------------------------------
// What every row keeps to

TEST(FormatTableRules, KeywordsAreUniqueLowerCaseWordsAndNamesAreGiven) {
    std::set<std::string_view> seen;
    for (const FormatInfo* f : imageFormats()) {
        EXPECT_TRUE(seen.insert(f->keyword).second) << f->keyword << " twice";
        EXPECT_FALSE(f->keyword.empty());
        for (char c : f->keyword) EXPECT_TRUE(std::islower(static_cast<unsigned char>(c))) << f->keyword;
        EXPECT_FALSE(f->name.empty()) << f->keyword;
        ASSERT_NE(f->recognises, nullptr) << f->keyword;
        ASSERT_NE(f->make, nullptr) << f->keyword;
        EXPECT_EQ(findImageFormat(f->keyword), f);
    }
    EXPECT_EQ(findImageFormat("BMP"), nullptr); // keywords are exact
    EXPECT_EQ(findImageFormat(""), nullptr);
}

TEST(FormatTableRules, EachSignatureIsRecognisedByItsOwnRowAndNoOther) {
    const FormatTable table = imageFormats();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto file = sampleOf(*table[i]);
        EXPECT_EQ(sniff(file), table[i]) << table[i]->keyword;
        for (std::size_t j = 0; j < table.size(); ++j) {
            if (j == i || table[j]->lastResort) continue;
            EXPECT_FALSE(table[j]->recognises({file.data(), kSniffBytes}, file.size()))
                << table[j]->keyword << " takes the signature of " << table[i]->keyword;
        }
    }
}

TEST(FormatTableRules, OnlyTheLastResortTakesAnyFile) {
    // The fallback is the one last resort, and GDAL's reader the last row; no other row takes
    // random bytes or bytes of all one value.
    const FormatTable table = imageFormats();
    EXPECT_EQ(table.back(), &kGdalFormat);
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const FormatInfo* f) { return f->lastResort; }), 1);
    EXPECT_TRUE(kFlatFormat.lastResort);
    std::mt19937 rng(7);
    std::vector<std::vector<std::byte>> files;
    for (int i = 0; i < 200; ++i) {
        std::vector<std::byte> f(64);
        for (auto& b : f) b = static_cast<std::byte>(rng());
        files.push_back(f);
    }
    for (int v : {0x00, 0xFF, 0x20, 0x23}) // zeros, ones, spaces, '#'
        files.push_back(std::vector<std::byte>(64, static_cast<std::byte>(v)));
    for (const auto& f : files) {
        EXPECT_TRUE(kFlatFormat.recognises({f.data(), kSniffBytes}, f.size()));
        const FormatInfo* got = sniff(f);
        // Random bytes may start with a two-byte signature ("BM", 0A 05), never with a longer one.
        EXPECT_TRUE(got == &kFlatFormat || got == &kBmpFormat || got == &kPcxFormat) << keywordOf(got);
    }
}

TEST(FormatTableRules, EveryWriterCodeLeadsBackToItsFormat) {
    std::set<int> codes;
    for (const FormatInfo* f : imageFormats()) {
        for (int code : f->writeCodes) {
            EXPECT_TRUE(codes.insert(code).second) << code << " written by two formats";
            EXPECT_EQ(findWriterFormat(code), f) << code;
            std::unique_ptr<CImageFile> w;
            ASSERT_TRUE(createImageWriter(code, w).ok()) << code;
            EXPECT_TRUE(w->CanWrite()) << code;
            // ".rle" and ".dib" codes are written by the BMP writer, which says BMP.
            EXPECT_EQ(static_cast<int>(w->m_format), f->fileFormatCode()) << code;
        }
        // A format without codes is only read.
        if (f->writeCodes.empty()) {
            auto h = f->make();
            EXPECT_FALSE(h && h->CanWrite()) << f->keyword;
        }
    }
    EXPECT_EQ(codes, (std::set<int>{1, 2, 3, 4, 5, 7, 8}));
    // Sets are saved by the set document; TIFF is read only.
    for (int code : {0, 6, 9, 10, 11, 12, -1}) {
        std::unique_ptr<CImageFile> none;
        EXPECT_FALSE(createImageWriter(code, none).ok()) << code;
        EXPECT_EQ(none, nullptr);
    }
}

TEST(FormatTableRules, SaveEntriesEndInTheMainExtensionAndHaveCodesOfTheirOwn) {
    std::set<int> offered;
    for (const FormatInfo* f : imageFormats()) {
        for (std::string_view e : f->extensions) {
            EXPECT_EQ(e.front(), '.') << f->keyword;
            for (char c : e) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << e;
        }
        if (f->saveLabel.empty()) continue;
        ASSERT_FALSE(f->extensions.empty()) << f->keyword;
        ASSERT_FALSE(f->writeCodes.empty()) << f->keyword;
        EXPECT_TRUE(f->saveLabel.ends_with(f->extensions.front())) << f->saveLabel;
        // The Save As list is in the order of the codes; the set's code 6 is not a format's.
        EXPECT_TRUE(offered.insert(f->fileFormatCode()).second) << f->saveLabel;
        EXPECT_NE(f->fileFormatCode(), 6) << f->saveLabel;
    }
    EXPECT_FALSE(offered.empty());
}

TEST(FormatTableRules, ImageExtensionsAreClaimedWithoutRegardToCase) {
    for (const char* e : {".bmp", ".BMP", ".rle", ".dib", ".dat", ".bin", ".gif", ".pcx", ".tif", ".Tif"})
        EXPECT_TRUE(claimsImageExtension(e)) << e;
    // The browsable formats' extensions, GDAL's, the set's, and other files are not claimed.
    for (const char* e : {".hdf", ".nc", ".n1", ".jp2", ".img", ".set", ".hst", ".tiff", "", ".", "bmp"})
        EXPECT_FALSE(claimsImageExtension(e)) << e;
}

TEST(FormatTableRules, EachExtensionNamesOneFormatWhateverItsCase) {
    // No two rows list the same extension, so an extension leads to one format.
    std::set<std::string> seen;
    for (const FormatInfo* f : imageFormats())
        for (std::string_view e : f->extensions) {
            EXPECT_TRUE(seen.insert(std::string(e)).second) << e;
            EXPECT_EQ(findExtensionFormat(e), f) << e;
        }
    const std::pair<const char*, const FormatInfo*> named[] = {
        {".BMP", &kBmpFormat},   {".Rle", &kBmpFormat}, {".dib", &kBmpFormat},    {".DAT", &kNativeFormat},
        {".bin", &kFlatFormat},  {".GIF", &kGifFormat}, {".pcx", &kPcxFormat},    {".TIF", &kTiffFormat},
        {".nc", &kNetCdfFormat}, {".hdf", &kHdfFormat}, {".N1", &kEnvisatFormat}, {".JP2", &kGdalFormat},
        {".img", &kGdalFormat}};
    for (const auto& [e, f] : named) EXPECT_EQ(findExtensionFormat(e), f) << e;
    // Extensions no format lists (a set's, a histogram's, others'), and ones without their dot.
    for (const char* e : {".set", ".hst", ".tiff", ".png", "", ".", "bmp", "dat"})
        EXPECT_EQ(findExtensionFormat(e), nullptr) << e;
}

// ---------------------------------------------------------------------------------------------
// Readers and writers made through the table

TEST(FormatReaders, EveryFormatHasItsReaderOrSaysItIsNotBuiltIn) {
    // The format code a reader gives the documents it reads (line files become GIF documents).
    const std::vector<std::pair<const FormatInfo*, FileFormat>> kinds = {
        {&kBmpFormat, FileFormat::Bmp},   {&kGifFormat, FileFormat::Gif},      {&kPcxFormat, FileFormat::Pcx},
        {&kTiffFormat, FileFormat::Tiff}, {&kLineFileFormat, FileFormat::Gif}, {&kNativeFormat, FileFormat::Native},
        {&kFlatFormat, FileFormat::Flat}, {&kGdalFormat, FileFormat::Gdal}};
    for (const auto& [f, format] : kinds) {
        std::unique_ptr<CImageFile> h;
        Result r = createImageReader(f, h);
        if (r.ok()) {
            ASSERT_NE(h, nullptr) << f->keyword;
            EXPECT_EQ(h->m_format, format) << f->keyword;
        } else {
            // Only a reader whose library is missing from the build may be absent, and it says so.
            EXPECT_EQ(r.id(), Msg::NotSupportedYet) << f->keyword;
            EXPECT_EQ(r.detail(), "Reading " + std::string(f->name) + " files is not supported yet.");
            EXPECT_EQ(h, nullptr);
        }
    }
    for (const FormatInfo* f : {&kHdfFormat, &kNetCdfFormat, &kEnvisatFormat}) {
        std::unique_ptr<CImageFile> h;
        Result r = createImageReader(f, h);
        if (r.ok()) EXPECT_NE(dynamic_cast<CScientificFile*>(h.get()), nullptr) << f->keyword;
        else EXPECT_EQ(r.id(), Msg::NotSupportedYet) << f->keyword;
    }
    std::unique_ptr<CImageFile> h;
    EXPECT_EQ(createImageReader(nullptr, h).id(), Msg::BadFormat);
    EXPECT_EQ(h, nullptr);
}

TEST(FormatReaders, AFormatWithoutItsLibrarySaysSoByName) {
    FormatInfo missing = kTrialFormat;
    missing.name = "Example";
    missing.make = []() -> std::unique_ptr<CImageFile> { return nullptr; };
    std::unique_ptr<CImageFile> h;
    const Result r = createImageReader(&missing, h);
    EXPECT_EQ(r.id(), Msg::NotSupportedYet);
    EXPECT_EQ(r.detail(), "Reading Example files is not supported yet.");
    EXPECT_EQ(h, nullptr);
    // Nor is it a writer.
    const FormatInfo* table[] = {&missing};
    EXPECT_EQ(createImageWriter(99, h, table).id(), Msg::NotSupportedYet);
}

// ---------------------------------------------------------------------------------------------
// A new format is one row

TEST(FormatTableRow, ANewRowIsSniffedOpenedWrittenAndClaimed) {
    const auto table = tableWithTrial();
    // Its files find it, and every other format's files still find their own.
    EXPECT_EQ(sniff(fileText("TRL1"), table), &kTrialFormat);
    EXPECT_EQ(sniff(fileText("TRL1")), &kFlatFormat);
    for (const FormatInfo* f : imageFormats()) EXPECT_EQ(sniff(sampleOf(*f), table), f) << f->keyword;

    EXPECT_EQ(findImageFormat("trial", table), &kTrialFormat);
    std::unique_ptr<CImageFile> h;
    ASSERT_TRUE(createImageReader(sniff(fileText("TRL1"), table), h).ok());
    PackedBitmap display;
    EXPECT_EQ(h->Read(display).detail(), "no trial image here");

    std::unique_ptr<CImageFile> w, none;
    ASSERT_TRUE(createImageWriter(99, w, table).ok());
    EXPECT_EQ(static_cast<int>(w->m_format), 99);
    EXPECT_FALSE(createImageWriter(99, none).ok());

    EXPECT_TRUE(claimsImageExtension(".TRL", table));
    EXPECT_FALSE(claimsImageExtension(".trl"));
}
