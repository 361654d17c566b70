// tarnu-cli scattergram and pca: their files, their text and JSON, ".set" inputs, and errors
// (exit 2, one line on stderr).
#include "analysis/pca.h"
#include "analysis/table_doc.h"
#include "charts/scatter_doc.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

// The format code (8, 16 or 34 here) is handed to makeImage; the image is saved as in the other
// tests.
std::string saveNative(const test::TempDir& dir, const std::string& name, int w, int h, int code,
                       const std::vector<double>& values) {
    CImageDoc doc;
    CDIB img = test::makeImage(w, h, code, values);
    doc.image().MoveFrom(img);
    const std::string path = dir.path(name);
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

std::unique_ptr<CImageDoc> openNative(const std::string& path) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // Returns null when the open fails or gives anything other than one document; the callers
    // assert on that.
    if (!OpenImageFile(path, q, docs) || docs.size() != 1) return nullptr;
    return std::move(docs[0]);
}

/// Two 3 x 2 16-bit images whose classes are 10..13 and 20..23 (one value per class).
struct Pair {
    std::string x, y;
};
// The pixel pairs are (10,20), (11,20), (12,21), (13,22), (10,23) and (11,20), so x and y each
// fall into 4 unit classes.
Pair pair(const test::TempDir& dir) {
    return {saveNative(dir, "x.dat", 3, 2, 16, {10, 11, 12, 13, 10, 11}),
            saveNative(dir, "y.dat", 3, 2, 16, {20, 20, 21, 22, 23, 20})};
}

const std::vector<std::vector<double>> kBands{
    {10, 12, 14, 11, 13, 17, 19, 12, 10, 15, 16, 18},
    {20, 25, 22, 21, 30, 33, 29, 24, 20, 28, 27, 31},
    {5, 4, 6, 5, 3, 2, 2, 4, 6, 3, 3, 1},
};

std::vector<std::string> saveBands(const test::TempDir& dir) {
    std::vector<std::string> paths;
    const char* names[] = {"b1.dat", "b2.dat", "b3.dat"};
    for (std::size_t i = 0; i < kBands.size(); ++i) paths.push_back(saveNative(dir, names[i], 4, 3, 8, kBands[i]));
    return paths;
}

} // namespace

// ---- scattergram -------------------------------------------------------------------------------

TEST(ScattergramCli, PrintsTheCountsAsJsonAndWritesTheFile) {
    test::TempDir dir;
    const Pair p = pair(dir);
    const CliRun r =
        cli(dir, "scattergram " + quote(p.x) + " " + quote(p.y) + " " + quote(dir.path("s.sct")) + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // The pair (11, 20) occurs twice, so max_count is 2; both axes start at their smallest value,
    // 10 and 20.
    EXPECT_EQ(r.out.substr(0, r.out.find(", \"total\"")),
              "{\"x_start\": 10, \"x_width\": 1, \"y_start\": 20, \"y_width\": 1, \"columns\": 4, \"rows\": 4, "
              "\"max_count\": 2");
    // One row per y class: row 0 (y 20) counts x 10 once and x 11 twice; row 3 (y 23) counts only
    // x 10.
    EXPECT_NE(r.out.find("\"counts\": [\n  [1, 2, 0, 0],\n  [0, 0, 1, 0],\n  [0, 0, 0, 1],\n  [1, 0, 0, 0]\n ]}\n"),
              std::string::npos)
        << r.out;
    CScatterDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(dir.path("s.sct")).ok());
    // Count takes the x class and then the y class: (1, 0) is the pair (11, 20).
    EXPECT_EQ(doc.Count(1, 0), 2u);
    EXPECT_EQ(doc.Count(0, 3), 1u);
    // The axis is named after the input file's name, without its directory.
    EXPECT_EQ(doc.chart().xAxisName, "x.dat");
}

TEST(ScattergramCli, RectLimitsTheAreaAndTextNamesTheClasses) {
    test::TempDir dir;
    const Pair p = pair(dir);
    const CliRun r =
        cli(dir, "scattergram " + quote(p.x) + " " + quote(p.y) + " " + quote(dir.path("s.sct")) + " --rect 0,1,3,2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("X: x.dat, 4 classes of 1 from 10\n"), std::string::npos) << r.out;
    // The rect leaves 3 of the 6 pixels, and no pair occurs twice among them.
    EXPECT_NE(r.out.find("pixels counted: 3, largest count: 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Covariance\tCorrelation\n"), std::string::npos);
}

TEST(ScattergramCli, BandsOfOneFileAndErrors) {
    test::TempDir dir;
    const Pair p = pair(dir);
    const std::string other = saveNative(dir, "o.dat", 2, 2, 8, {1, 2, 3, 4});
    const std::string out = quote(dir.path("s.sct"));
    struct Case {
        std::string args, error;
    };
    const Case cases[] = {
        {"scattergram " + quote(p.x) + " " + out, "scattergram wants X, Y and OUT.sct"},
        {"scattergram " + quote(p.x) + " " + quote(other) + " " + out, "X and Y must have the same size"},
        {"scattergram " + quote(p.x) + " " + quote(p.y) + " " + out + " --x-band 2", "has 1 band(s), not 2"},
        {"scattergram " + quote(p.x) + " " + quote(p.y) + " " + out + " --rect 0,0,9,9", "--rect must have an area"},
        {"scattergram " + quote(p.x) + " " + quote(p.y) + " " + quote(dir.path("no/such/s.sct")), "s.sct"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << ": " << r.err;
    }
    const CliRun help = cli(dir, "scattergram --help");
    EXPECT_EQ(help.status, 0);
    // rfind at position 0 checks that the help text starts with the usage line.
    EXPECT_EQ(help.out.rfind("usage: tarnu-cli scattergram X Y OUT.sct", 0), 0u);
}

// ---- pca ---------------------------------------------------------------------------------------

TEST(PcaCli, JsonHoldsTheMatricesAndComponentFilesAreWritten) {
    test::TempDir dir;
    const auto paths = saveBands(dir);
    // Component files are named prefix + " pcK.dat", and tables prefix + " NAME.tbl".
    const std::string prefix = dir.path("scene");
    const CliRun r = cli(dir, "pca " + quote(paths[0]) + " " + quote(paths[1]) + " " + quote(paths[2]) + " --out " +
                                  quote(prefix) + " --type 34 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* key : {"\"matrix\": [", "\"eigenvalues\": [", "\"eigenvectors\": [", "\"explained_percent\": [",
                            "\"means\": [", "\"pixels\": 12", "\"correlation\": false"})
        EXPECT_NE(r.out.find(key), std::string::npos) << key << " in " << r.out;
    // The same analysis in-process gives the numbers printed.
    std::vector<CDIB> images;
    for (const auto& b : kBands) images.push_back(test::makeImage(4, 3, 8, b));
    PCAResult result;
    std::vector<CDIB> components;
    // The same three bands run in-process; the first eigenvalue printed with %.17g must appear in
    // the JSON exactly, so the CLI prints full precision.
    ASSERT_TRUE(RunPCA({&images[0], &images[1], &images[2]}, {}, {}, nullptr, result, components).ok());
    char first[64];
    std::snprintf(first, sizeof first, "\"eigenvalues\": [%.17g, ", result.eigenvalues[0]);
    EXPECT_NE(r.out.find(first), std::string::npos) << r.out;
    for (int k = 1; k <= 3; ++k) {
        auto doc = openNative(prefix + " pc" + std::to_string(k) + ".dat");
        ASSERT_NE(doc, nullptr) << k;
        EXPECT_EQ(doc->image().formatCode(), 34);
    }
    // Three bands give three components only, and no tables are written without --tables.
    EXPECT_FALSE(std::filesystem::exists(prefix + " pc4.dat"));
    EXPECT_FALSE(std::filesystem::exists(prefix + " matrix.tbl"));
}

TEST(PcaCli, ASetGivesItsMembersAndTablesAreWritten) {
    test::TempDir dir;
    const auto paths = saveBands(dir);
    {
        std::ofstream set(dir.path("bands.set"));
        // The set names its members by bare file name, next to the set file itself.
        set << "b1.dat\nb2.dat\nb3.dat\n";
    }
    const std::string prefix = dir.path("s");
    const CliRun r = cli(dir, "pca " + quote(dir.path("bands.set")) + " --out " + quote(prefix) +
                                  " --components 0 --correlation --tables");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 images, 12 pixels\nCorrelation\n1\t"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(prefix + " pc1.dat"));
    const char* tables[] = {" matrix.tbl", " eigenvectors.tbl", " eigenvalues.tbl"};
    const char* heads[] = {"Correlation", "PCA", "Eigenvalues"};
    for (int t = 0; t < 3; ++t) {
        CTableDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(prefix + tables[t]).ok()) << tables[t];
        EXPECT_EQ(doc.table()->headers()[0], heads[t]);
        EXPECT_EQ(doc.table()->rows(), 3);
    }
    CTableDoc matrix;
    ASSERT_TRUE(matrix.OnOpenDocument(prefix + " matrix.tbl").ok());
    // Row 1 is band b2.dat; its entry in column 2 is b2 against itself, so the correlation is
    // 1.0000.
    EXPECT_EQ(matrix.table()->cellText(1, 0), "b2.dat");
    EXPECT_EQ(matrix.table()->cellText(1, 2), "1.0000");
}

TEST(PcaCli, Errors) {
    test::TempDir dir;
    const auto paths = saveBands(dir);
    const std::string other = saveNative(dir, "o.dat", 2, 2, 8, {1, 2, 3, 4});
    // With two bands, --components may be 0, 1 or 2.
    const std::string two = quote(paths[0]) + " " + quote(paths[1]) + " --out " + quote(dir.path("p"));
    struct Case {
        std::string args, error;
    };
    const Case cases[] = {
        {"pca", "pca wants two or more images"},
        {"pca " + quote(paths[0]), "pca wants two or more images"},
        {"pca " + quote(paths[0]) + " " + quote(other), "the images must all have the same size"},
        {"pca " + two + " --components 3", "--components must lie between 0 and 2"},
        {"pca " + two + " --type 7", "--type wants one of"},
        {"pca " + two + " --rect 0,0,5,5", "--rect must have an area"},
        {"pca " + quote(dir.path("missing.set")), "missing.set"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << ": " << r.err;
    }
    const CliRun help = cli(dir, "pca --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tarnu-cli pca IN...", 0), 0u);
}

// ---- mean --------------------------------------------------------------------------------------

TEST(MeanCli, ASetGivesItsMembersAndNullsAreLeftOut) {
    test::TempDir dir;
    // na.tif is 10 x 10 float with NaN pixels: they are left out of their means.
    const std::string na = std::string(TARNU_TEST_DATA_DIR) + "/tiff/na.tif";
    // Copying na.tif next to the set lets the set name it by bare file name.
    std::filesystem::copy_file(na, dir.path("na.tif"));
    const std::string ones = saveNative(dir, "ones.dat", 10, 10, 34, std::vector<double>(100, 1));
    {
        std::ofstream set(dir.path("two.set"));
        set << "na.tif\nones.dat\n";
    }
    const CliRun r = cli(dir, "mean " + quote(dir.path("two.set")) + " " + quote(dir.path("m.dat")));
    ASSERT_EQ(r.status, 0) << r.err;
    auto mean = openNative(dir.path("m.dat"));
    ASSERT_NE(mean, nullptr);
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageFile(na, q, docs).ok());
    int nulls = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const double v = docs[0]->image().GetValue(x, y);
            nulls += std::isnan(v);
            // Where na.tif is NaN the mean is the other input alone, 1.0; elsewhere it is (v + 1)
            // / 2, rounded through float so that the exact comparison holds.
            const double expected = std::isnan(v) ? 1.0 : static_cast<double>(static_cast<float>((v + 1) / 2));
            EXPECT_EQ(mean->image().GetValue(x, y), expected) << x << "," << y;
        }
    // Checks that the test data really holds NaN pixels, so the null branch above was exercised.
    EXPECT_GT(nulls, 0);
    // A single input is refused.
    const CliRun one = cli(dir, "mean " + quote(ones) + " " + quote(dir.path("n.dat")));
    EXPECT_EQ(one.status, 2);
    EXPECT_NE(one.err.find("mean wants two or more inputs"), std::string::npos) << one.err;
}
