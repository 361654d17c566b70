// tarnu-cli formula as a user runs it: text and .frm formulas, binding, output names and
// types, areas, targets written back only on request, and its errors.
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

std::string saveNative(const test::TempDir& dir, const std::string& name, int w, int h, int code,
                       const std::vector<double>& values) {
    // Builds the image from the given format code and values and moves it into a document so the
    // document's save writes the pixels; EXPECT rather than ASSERT lets the test carry on and
    // still get the path back when saving fails.
    CImageDoc doc;
    CDIB img = test::makeImage(w, h, code, values);
    doc.image().MoveFrom(img);
    const std::string path = dir.path(name);
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

// Holds what openValues read back: the format code and every pixel value, row by row.
struct Opened {
    int code = 0;
    std::vector<double> values;
};

Opened openValues(const std::string& path) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Opened o;
    Result r = OpenImageFile(path, q, docs);
    EXPECT_TRUE(r.ok()) << path << ": " << r.text();
    // On a failed open, or an open that yields no document, an empty Opened is returned, so the
    // value comparisons that follow fail instead of crashing; only the first document is read.
    if (!r || docs.empty()) return o;
    const CDIB& d = docs[0]->image();
    o.code = d.formatCode();
    // Rows are the outer loop, so a 2-row image gives row 0's values and then row 1's.
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) o.values.push_back(d.GetValue(x, y));
    return o;
}

} // namespace

// Per pixel: (300-100)/(300+100) = 0.5, (100-300)/400 = -0.5, and the 0/0 pixel is expected to
// come out as 0. One statement writes one file, "nd 1.dat", so "nd 2.dat" must not exist.
TEST(FormulaCli, NormalisedDifferenceToAFloatResult) {
    test::TempDir dir;
    const std::string a = saveNative(dir, "red.dat", 3, 1, 16, {100, 0, 300});
    const std::string b = saveNative(dir, "nir.dat", 3, 1, 16, {300, 0, 100});
    CliRun r = cli(dir, "formula -e " + quote("(@2 - @1) / (@2 + @1);") + " " + quote(a) + " " + quote(b) +
                            " --type 34 --out " + quote(dir.path("nd")));
    ASSERT_EQ(r.status, 0) << r.err;
    const Opened o = openValues(dir.path("nd 1.dat"));
    EXPECT_EQ(o.code, 34);
    EXPECT_EQ(o.values, (std::vector<double>{0.5, 0, -0.5}));
    EXPECT_FALSE(std::filesystem::exists(dir.path("nd 2.dat")));
}

// Each statement gives its own numbered file. With no --type the first image's code 8 is used, and
// 200*2 = 400 is expected to read back as 255.
TEST(FormulaCli, ResultsTakeTheFirstImagesTypeAndAreNumberedInOrder) {
    test::TempDir dir;
    const std::string a = saveNative(dir, "a.dat", 2, 1, 8, {10, 200});
    CliRun r = cli(dir, "formula -e " + quote("@1 * 2; @1 / 10;") + " " + quote(a) + " --out " + quote(dir.path("r")));
    ASSERT_EQ(r.status, 0) << r.err;
    const Opened one = openValues(dir.path("r 1.dat")), two = openValues(dir.path("r 2.dat"));
    EXPECT_EQ(one.code, 8);
    EXPECT_EQ(one.values, (std::vector<double>{20, 255}));
    EXPECT_EQ(two.values, (std::vector<double>{1, 20}));
}

TEST(FormulaCli, DefaultPrefixIsFormula) {
    test::TempDir dir;
    const std::string a = saveNative(dir, "a.dat", 2, 1, 8, {1, 2});
    // Runs the binary in the temporary directory with a relative input and no --out, so the
    // default prefix shows up there as "formula 1.dat"; stderr is discarded and only the exit code
    // is checked.
    const std::string cmd = "cd " + quote(dir.dir().string()) + " && " + quote(TARNU_CLI_PATH) + " formula -e " +
                            quote("@1 + 1;") + " a.dat 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(openValues(dir.path("formula 1.dat")).values, (std::vector<double>{2, 3}));
}

// A constant 7 image shows which pixels are inside the area.
TEST(FormulaCli, RectExcludesItsRightAndBottomEdges) {
    test::TempDir dir;
    const std::string a = saveNative(dir, "a.dat", 4, 3, 16, std::vector<double>(12, 7));
    CliRun r = cli(dir, "formula -e " + quote("x + 10 * y + 100;") + " " + quote(a) + " --rect 1,1,3,3 --out " +
                            quote(dir.path("r")));
    ASSERT_EQ(r.status, 0) << r.err;
    // Only x 1..2 and y 1..2 change. x and y count from the area's corner: pixel (1,1) gives
    // 0+0+100 = 100 and pixel (2,2) gives 111. Pixels outside the area keep 7.
    EXPECT_EQ(openValues(dir.path("r 1.dat")).values,
              (std::vector<double>{7, 7, 7, 7, 7, 100, 101, 7, 7, 110, 111, 7}));
    // A right edge of 5 on a 4-wide image is rejected with exit status 2, and the message names
    // --rect.
    CliRun bad = cli(dir, "formula -e " + quote("x;") + " " + quote(a) + " --rect 1,1,5,3");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--rect"), std::string::npos) << bad.err;
}

TEST(FormulaCli, TargetsChangeFilesOnlyWhenAsked) {
    test::TempDir dir;
    const std::string a = saveNative(dir, "a.dat", 2, 1, 16, {1, 2});
    // Without --write-targets: the result sees the change, the file does not.
    CliRun r = cli(dir, "formula -e " + quote("for i = 1, 3 { @1 = @1 + i; } @1;") + " " + quote(a) + " --out " +
                            quote(dir.path("r")));
    ASSERT_EQ(r.status, 0) << r.err;
    // The loop adds 1+2+3 = 6, so 1 and 2 become 7 and 8.
    EXPECT_EQ(openValues(dir.path("r 1.dat")).values, (std::vector<double>{7, 8}));
    EXPECT_EQ(openValues(a).values, (std::vector<double>{1, 2}));
    // A formula that makes no image writes nothing and succeeds.
    CliRun n = cli(dir, "formula -e " + quote("@1 = @1 * 10;") + " " + quote(a) + " --out " + quote(dir.path("n")));
    ASSERT_EQ(n.status, 0) << n.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("n 1.dat")));
    EXPECT_EQ(openValues(a).values, (std::vector<double>{1, 2}));
    // With it, the file takes the new values and keeps its type.
    CliRun w = cli(dir, "formula -e " + quote("@1 = @1 * 10;") + " " + quote(a) + " --write-targets --out " +
                            quote(dir.path("w")));
    ASSERT_EQ(w.status, 0) << w.err;
    const Opened o = openValues(a);
    EXPECT_EQ(o.code, 16);
    EXPECT_EQ(o.values, (std::vector<double>{10, 20}));
}

TEST(FormulaCli, FormulaFromAFrmFile) {
    test::TempDir dir;
    const std::string a = saveNative(dir, "a.dat", 2, 1, 8, {3, 4});
    // The file holds the formula text "@1 ^ 2;". Passing its path instead of -e makes 3 and 4 come
    // out as 9 and 16.
    test::writeFile(dir.path("sq.frm"), {'@', '1', ' ', '^', ' ', '2', ';'});
    CliRun r = cli(dir, "formula " + quote(dir.path("sq.frm")) + " " + quote(a) + " --out " + quote(dir.path("s")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(openValues(dir.path("s 1.dat")).values, (std::vector<double>{9, 16}));
}

// Every rejected call exits with status 2. The cases are a syntax error, a reference to @3 with
// only one image, type code 9, no images at all, a .frm file that does not exist, and images of
// 2x1 and 3x1.
TEST(FormulaCli, Errors) {
    test::TempDir dir;
    const std::string a = saveNative(dir, "a.dat", 2, 1, 8, {3, 4});
    CliRun syntax = cli(dir, "formula -e " + quote("@1 + ;") + " " + quote(a));
    EXPECT_EQ(syntax.status, 2);
    EXPECT_NE(syntax.err.find("Syntax error at offset "), std::string::npos) << syntax.err;
    CliRun few = cli(dir, "formula -e " + quote("@1 + @3;") + " " + quote(a));
    EXPECT_EQ(few.status, 2);
    EXPECT_NE(few.err.find("To apply this formula you must select more images "), std::string::npos) << few.err;
    CliRun type = cli(dir, "formula -e " + quote("@1;") + " " + quote(a) + " --type 9");
    EXPECT_EQ(type.status, 2);
    CliRun none = cli(dir, "formula -e " + quote("@1;"));
    EXPECT_EQ(none.status, 2);
    CliRun missing = cli(dir, "formula " + quote(dir.path("missing.frm")) + " " + quote(a));
    EXPECT_EQ(missing.status, 2);
    const std::string b = saveNative(dir, "b.dat", 3, 1, 8, {3, 4, 5});
    CliRun sizes = cli(dir, "formula -e " + quote("@1 + @2;") + " " + quote(a) + " " + quote(b));
    EXPECT_EQ(sizes.status, 2);
    // Help exits 0 and prints its usage on standard output, not on the error stream.
    CliRun help = cli(dir, "formula --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tarnu-cli formula"), std::string::npos);
}
