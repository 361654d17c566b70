// tarnu-cli palette as a user runs it: make writes a ramp, show lists it, apply writes an image's
// display bytes as an 8-bit BMP whose colour table is the palette; bad palettes, colours and
// colour images are refused with a message and status 2.
#include "display/palette.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::quote;

namespace {

// The path is always in.dat, so a second call in the same directory overwrites the first image.
std::string saveImage(const test::TempDir& dir, const std::vector<double>& values, int w, int h) {
    CImageDoc doc;
    CDIB img = test::makeImage(w, h, 8, values);
    doc.image().MoveFrom(img);
    const std::string path = dir.path("in.dat");
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

std::string make(const test::TempDir& dir, const std::string& from, const std::string& to, const std::string& name) {
    // A failed make only marks the test as failed; the path is returned either way.
    const auto r = cli(dir, "palette make --from " + from + " --to " + to + " " + quote(dir.path(name)));
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.path(name);
}

} // namespace

TEST(PaletteCli, MakeWritesARampThatShowLists) {
    test::TempDir dir;
    const std::string pal = make(dir, "0,0,255", "255,255,0", "ramp.pal");
    // 256 entries of 4 bytes each make 1024 bytes.
    EXPECT_EQ(std::filesystem::file_size(pal), 1024u);
    const auto r = cli(dir, "palette show " + quote(pal));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_EQ(all.size(), 256u);
    // Each line is the index and then the colour, so entry 0 is the --from colour (0, 0, 255) and
    // entry 255 is the --to colour (255, 255, 0).
    EXPECT_EQ(all[0], "0 0 0 255");
    EXPECT_EQ(all[128], "128 128 128 127"); // MulDiv(255, 128, 255) and 255 + MulDiv(-255, 128, 255)
    EXPECT_EQ(all[255], "255 255 255 0");
}

TEST(PaletteCli, ApplyWritesTheDisplayBytesWithThePaletteAsColourTable) {
    test::TempDir dir;
    // The values run row by row, so (2, 0) holds 200 and (1, 1) holds 7.
    const std::string in = saveImage(dir, {0, 10, 200, 255, 7, 128}, 3, 2);
    // A black-to-red ramp, so entry v is (v, 0, 0) and the image's own byte picks its colour.
    const std::string pal = make(dir, "0,0,0", "255,0,0", "red.pal");
    const std::string out = dir.path("out.bmp");
    const auto r = cli(dir, "palette apply " + quote(pal) + " " + quote(in) + " " + quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    OpenQuestions questions;
    ASSERT_TRUE(OpenImageFile(out, questions, docs));
    ASSERT_EQ(docs.size(), 1u);
    const CDIB& image = docs[0]->image();
    EXPECT_EQ(image.width(), 3);
    EXPECT_EQ(image.height(), 2);
    EXPECT_EQ(image.displayBits(), 8);
    // The bytes are written unchanged; only the colour table comes from the palette.
    EXPECT_EQ(image.GetValue(2, 0), 200);
    EXPECT_EQ(image.GetValue(1, 1), 7);
    ASSERT_EQ(image.palette().size(), 256u);
    EXPECT_EQ(image.palette()[200], argbOf({200, 0, 0}));
    EXPECT_EQ(image.palette()[7], argbOf({7, 0, 0}));
}

TEST(PaletteCli, ApplyReadsTheOlderFormAndWidensOneBitDisplays) {
    test::TempDir dir;
    std::vector<unsigned char> ega(20, 0x00);
    ega[1] = 0x3F; // entries 16-31 white, the rest black
    test::writeFile(dir.path("ega.pal"), ega);
    const std::string out = dir.path("out.bmp");
    const auto r = cli(dir, "palette apply " + quote(dir.path("ega.pal")) + " " +
                                quote(std::string(TARNU_TEST_DATA_DIR) + "/bmp/pal1.bmp") + " " + quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    OpenQuestions questions;
    ASSERT_TRUE(OpenImageFile(out, questions, docs));
    const CDIB& image = docs[0]->image();
    EXPECT_EQ(image.displayBits(), 8);
    EXPECT_EQ(image.palette()[0], argbOf({0, 0, 0}));
    EXPECT_EQ(image.palette()[16], argbOf({255, 255, 255}));
    // A 1-bit image's bytes are 0 and 1 only.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) EXPECT_LE(image.GetValue(x, y), 1) << x << "," << y;
}

// One refused command line. Its name becomes the suffix of the instantiated test name.
struct Refusal {
    const char* name;
    const char* args; // {pal} {in} {out} stand for files of the test
    const char* says;
};

class PaletteCliRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(PaletteCliRefuses, WithAMessageAndStatus2) {
    test::TempDir dir;
    const std::string in = saveImage(dir, {1, 2, 3, 4}, 2, 2);
    // short.pal holds 100 bytes instead of the 1024 that make writes, which the WrongLength
    // message reports.
    test::writeFile(dir.path("short.pal"), std::vector<unsigned char>(100, 7));
    // ok.pal is a valid palette, so the cases that use {pal} fail for some other reason.
    make(dir, "0,0,0", "9,9,9", "ok.pal");
    std::string args = GetParam().args;
    const auto put = [&](const std::string& key, const std::string& value) {
        // Every occurrence of the key is replaced by the quoted path, searching again from the
        // start after each replacement.
        for (std::size_t at; (at = args.find(key)) != std::string::npos;) args.replace(at, key.size(), quote(value));
    };
    put("{short}", dir.path("short.pal"));
    put("{pal}", dir.path("ok.pal"));
    put("{in}", in);
    put("{rgb}", std::string(TARNU_TEST_DATA_DIR) + "/bmp/rgb24.bmp");
    put("{out}", dir.path("out.bmp"));
    const auto r = cli(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    // No refused command leaves out.bmp behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.bmp")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteCliRefuses,
    testing::Values(Refusal{"WrongLength", "palette apply {short} {in} {out}", "this one holds 100"},
                    Refusal{"MissingPalette", "palette apply {out}.pal {in} {out}", "Failed to open"},
                    Refusal{"ColourImage", "palette apply {pal} {rgb} {out}", "24-bit colour image"},
                    Refusal{"TooFewFiles", "palette apply {pal} {in}", "wants PALETTE.pal, IN and OUT.bmp"},
                    Refusal{"ComponentTooBig", "palette make --from 0,0,256 --to 1,1,1 {out}", "each of 0..255"},
                    Refusal{"TwoComponents", "palette make --from 0,0 --to 1,1,1 {out}", "--from wants R,G,B"},
                    Refusal{"NoTo", "palette make --from 0,0,0 {out}", "--to R,G,B"},
                    Refusal{"UnknownOption", "palette make --form 0,0,0 --to 1,1,1 {out}", "unknown option --form"},
                    Refusal{"NoSubcommand", "palette", "apply, make or show"},
                    Refusal{"UnknownSubcommand", "palette paint {pal}", "unknown palette command paint"}),
    [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });
