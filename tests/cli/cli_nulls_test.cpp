// Nulls through tarnu-cli: filter and formula results keep their null marking in the files they
// write, their descriptions say when valid values were moved off the null, and a format that
// cannot hold a null says so while still writing the file.
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::quote;

namespace {

std::string saveWithNull(const test::TempDir& dir, const std::string& name, int w, int h, int code,
                         const std::vector<double>& values, double null) {
    CImageDoc doc;
    CDIB img = test::makeImage(w, h, code, values);
    img.setNull(null, 0);
    doc.image().MoveFrom(img);
    const std::string path = dir.path(name);
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

std::unique_ptr<CImageDoc> openDoc(const std::string& path) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = OpenImageFile(path, q, docs);
    EXPECT_TRUE(r.ok()) << r.text();
    return docs.empty() ? nullptr : std::move(docs[0]);
}

/// A 6 x 5 8-bit image, no-data 0, with a block of 255s and two null pixels.
std::vector<double> scene() {
    std::vector<double> v(30, 40);
    for (int i = 0; i < 12; ++i) v[static_cast<std::size_t>(i)] = 255;
    v[20] = v[27] = 0;
    return v;
}

} // namespace

TEST(CliNulls, AFilterResultKeepsItsNullsInTheFileAndSaysWhatMoved) {
    test::TempDir dir;
    const std::string in = saveWithNull(dir, "in.dat", 6, 5, 8, scene(), 0);
    const std::string out = dir.path("median.dat");
    const auto r = cli(dir, "filter median " + quote(in) + " " + quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = openDoc(out);
    ASSERT_TRUE(doc);
    const CDIB& img = doc->image();
    ASSERT_TRUE(img.nullSpec().active());
    EXPECT_EQ(img.nullSpec().value, 255);
    int nulls = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) nulls += std::isnan(img.GetValue(x, y));
    EXPECT_EQ(nulls, 2);
    EXPECT_NE(doc->GetDescription().find("were stored as 254."), std::string::npos) << doc->GetDescription();
}

TEST(CliNulls, AFormulaResultKeepsItsNullsInTheFile) {
    test::TempDir dir;
    const std::string in = saveWithNull(dir, "in.dat", 3, 1, 17, {-4, 16, 9}, -32768);
    const std::string frm = dir.path("root.frm");
    test::writeFile(frm, {'s', 'q', 'r', 't', '(', '@', '1', ')', ';'});
    const auto r = cli(dir, "formula " + quote(frm) + " " + quote(in) + " --out " + quote(dir.path("r")));
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = openDoc(dir.path("r 1.dat"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->image().nullSpec().value, 32767);
    EXPECT_TRUE(std::isnan(doc->image().GetValue(0, 0)));
    EXPECT_EQ(doc->image().GetValue(1, 0), 4);
}

TEST(CliNulls, ConvertingToAFormatWithoutNullsWarnsAndWrites) {
    test::TempDir dir;
    const std::string in = saveWithNull(dir, "in.dat", 6, 5, 8, scene(), 0);
    const std::string out = dir.path("out.bmp");
    const auto r = cli(dir, "convert " + quote(in) + " " + quote(out) + " --format bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("null value"), std::string::npos) << r.err;
    // Native keeps the null and says nothing.
    const auto n = cli(dir, "convert " + quote(in) + " " + quote(dir.path("copy.dat")));
    ASSERT_EQ(n.status, 0) << n.err;
    EXPECT_EQ(n.err.find("warning"), std::string::npos) << n.err;
    EXPECT_EQ(openDoc(dir.path("copy.dat"))->image().nullSpec().value, 0);
}

TEST(CliNulls, AWrittenBackTargetKeepsItsNullsAndSaysWhatMoved) {
    // A NaN result gives the 16-bit target the null value 32767; its own valid 32767 is moved
    // to 32766, and the file written back says so and keeps the null.
    test::TempDir dir;
    const std::string in = saveWithNull(dir, "in.dat", 3, 1, 17, {-4, 32767, 9}, kNoNull);
    const auto r = cli(dir, "formula -e " + quote("if (@1 < 0) @1 = sqrt(@1) else @1 = @1;") + " " + quote(in) +
                                " --write-targets --out " + quote(dir.path("r")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    auto doc = openDoc(in);
    ASSERT_TRUE(doc);
    const CDIB& img = doc->image();
    EXPECT_EQ(img.nullSpec().value, 32767);
    EXPECT_TRUE(std::isnan(img.GetValue(0, 0)));
    EXPECT_EQ(img.GetValue(1, 0), 32766);
    EXPECT_EQ(img.GetValue(2, 0), 9);
    EXPECT_NE(doc->GetDescription().find("stored as 32766"), std::string::npos) << doc->GetDescription();
}
