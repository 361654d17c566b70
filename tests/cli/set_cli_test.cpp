// tarnu-cli and sets: set make and set info (stacks, tiles, blanks, composites, paths as
// written), ".set" files as inputs of info, convert, filter, formula, mean, stretch and histogram,
// composite (display values as a 24-bit BMP, with and without a stretch), profile, and the errors.
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

// Every image saved here is kW x kH unless saveImage is given another width, which is why set info
// expects width 5 and height 4 from each member, the blank included.
constexpr int kW = 5, kH = 4;

/// The value of pixel (x, y) of image `seed`.
double value(int x, int y, int seed) { return 10 * seed + 3 * x + y; }

/// Saves a native kW x kH image (8-bit, or 32-bit floating point with a missing value, NaN, at
/// pixel (2, 3)) with value(x, y, seed).
std::string saveImage(const test::TempDir& dir, const std::string& name, int seed, bool withNaN = false, int w = kW) {
    // Values go in row by row, x fastest, with w per row, so a wider image keeps the same value at
    // each (x, y). Example: value(2, 1, 2) = 20 + 6 + 1 = 27. Seeds differ by 10, which lets a
    // test tell the members of a set apart by value.
    std::vector<double> v;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < w; ++x) v.push_back(withNaN && x == 2 && y == 3 ? std::nan("") : value(x, y, seed));
    CImageDoc doc;
    CDIB img = test::makeImage(w, kH, withNaN ? 34 : 8, v);
    // The image is moved into the document, so the document holds the pixels that OnSaveDocument
    // writes.
    doc.image().MoveFrom(img);
    const std::string path = dir.path(name);
    // A failed save counts as a test failure, but the path is still returned. A later open or CLI
    // call then reports the missing file rather than the test stopping here.
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

// Returns only the first document OpenImageFile yields. For a multi-band file that is its first
// band, so tests that need every band call OpenImageFile themselves.
std::unique_ptr<CImageDoc> open(const std::string& path) {
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    const Result r = OpenImageFile(path, q, docs);
    EXPECT_TRUE(r.ok()) << path << ": " << r.text();
    // Both a failed open and an empty list give nullptr; every caller checks the result with
    // ASSERT_TRUE before using it.
    if (!r || docs.empty()) return nullptr;
    return std::move(docs.front());
}

std::string readText(const std::string& path) {
    // Read in binary so that line endings stay as written and set file contents can be compared
    // byte for byte with strings that use \n.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(SetCliMake, StacksTilesBlanksAndCompositesAreWrittenAndDescribed) {
    test::TempDir dir;
    // a.dat, b.dat and c.dat get seeds 0, 1 and 2, one letter per seed.
    for (int k = 0; k < 3; ++k) saveImage(dir, std::string(1, static_cast<char>('a' + k)) + ".dat", k);
    const std::string a = quote(dir.path("a.dat")), b = quote(dir.path("b.dat")), c = quote(dir.path("c.dat"));
    // A tile of two rows: a, a blank, a composite, c.
    const std::string comp = quote(dir.path("a.dat") + "|" + dir.path("b.dat") + "|" + dir.path("c.dat"));
    // The empty argument '' is a blank member and the quoted a|b|c argument is one composite
    // member. With --tile 2 the four members make two rows of two.
    CliRun r = cli(dir, "set make " + quote(dir.path("t.set")) + " --tile 2 " + a + " '' " + comp + " " + c);
    ASSERT_EQ(r.status, 0) << r.err;
    // A tile's file starts with its row count, then has one line per member. The blank is an empty
    // line and the composite keeps its three paths joined by |, all written relative to the set's
    // folder, here the bare names.
    EXPECT_EQ(readText(dir.path("t.set")), "2\na.dat\n\na.dat|b.dat|c.dat\nc.dat\n");
    r = cli(dir, "set info " + quote(dir.path("t.set")) + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // Indexes start at 1. The blank still reports the common 5 x 4 size but a null pixel_format;
    // the composite reports its components' format, 8.
    EXPECT_EQ(r.out, "{\"kind\": \"tile\", \"rows\": 2, \"images\": [\n"
                     " {\"index\": 1, \"path\": \"a.dat\", \"width\": 5, \"height\": 4, \"pixel_format\": 8, "
                     "\"composite\": false, \"blank\": false},\n"
                     " {\"index\": 2, \"path\": \"\", \"width\": 5, \"height\": 4, \"pixel_format\": null, "
                     "\"composite\": false, \"blank\": true},\n"
                     " {\"index\": 3, \"path\": \"a.dat|b.dat|c.dat\", \"width\": 5, \"height\": 4, "
                     "\"pixel_format\": 8, \"composite\": true, \"blank\": false},\n"
                     " {\"index\": 4, \"path\": \"c.dat\", \"width\": 5, \"height\": 4, \"pixel_format\": 8, "
                     "\"composite\": false, \"blank\": false}\n]}\n");
    // The same as text; a stack writes no row count.
    r = cli(dir, "set info " + quote(dir.path("t.set")));
    ASSERT_EQ(r.status, 0) << r.err;
    // The text form gives the kind and the row count on its first lines and marks the blank and
    // the composite in words.
    EXPECT_NE(r.out.find("kind: tile\nrows: 2\n"), std::string::npos);
    EXPECT_NE(r.out.find("(blank)"), std::string::npos);
    EXPECT_NE(r.out.find("colour composite"), std::string::npos);
    // Without --tile the set is a stack: members keep the argument order, c before a, and the file
    // has no row count line, though info still reports one row.
    ASSERT_EQ(cli(dir, "set make " + quote(dir.path("s.set")) + " " + c + " " + a).status, 0);
    EXPECT_EQ(readText(dir.path("s.set")), "c.dat\na.dat\n");
    r = cli(dir, "set info " + quote(dir.path("s.set")) + " --json");
    // rfind from position 0 returns 0 only when the output starts with the given text, so this
    // checks the prefix.
    EXPECT_EQ(r.out.rfind("{\"kind\": \"stack\", \"rows\": 1, \"images\": [\n {\"index\": 1, \"path\": \"c.dat\"", 0),
              0u);
}

TEST(SetCliMake, ASingleCompositeIsASetFileOfItsOwn) {
    test::TempDir dir;
    for (int k = 0; k < 3; ++k) saveImage(dir, std::string(1, static_cast<char>('a' + k)) + ".dat", k);
    const std::string comp = quote(dir.path("c.dat") + "|" + dir.path("b.dat") + "|" + dir.path("a.dat"));
    // A single composite member is accepted, whereas one plain image is refused with "2 to 64" in
    // RefusalsSayWhy; the order c|b|a is kept as written.
    CliRun r = cli(dir, "set make " + quote(dir.path("cba.set")) + " " + comp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(dir.path("cba.set")), "c.dat|b.dat|a.dat\n");
    r = cli(dir, "set info " + quote(dir.path("cba.set")) + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"path\": \"c.dat|b.dat|a.dat\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"composite\": true"), std::string::npos) << r.out;
    // A tile of one is no tile.
    r = cli(dir, "set make " + quote(dir.path("t.set")) + " --tile 1 " + comp);
    // Status 2 is the CLI's refusal status throughout these tests, and a refused make leaves no
    // file behind.
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.path("t.set")));
}

TEST(SetCliMake, PathsAreWrittenAsTheFileHasThem) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path("img"));
    saveImage(dir, "img/a.dat", 0);
    saveImage(dir, "img/b.dat", 1);
    // A hand-written set with a \r\n line ending, trailing spaces and a ./ prefix; info must still
    // find both images relative to the set's folder.
    std::ofstream(dir.path("hand.set")) << "./img/a.dat\r\nimg/b.dat  \n";
    const CliRun r = cli(dir, "set info " + quote(dir.path("hand.set")) + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // The closing quote right after each name shows that the \r and the trailing spaces are
    // dropped, while ./ is kept as written.
    EXPECT_NE(r.out.find("\"path\": \"./img/a.dat\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"path\": \"img/b.dat\""), std::string::npos) << r.out;
}

TEST(SetCliMake, RelativeArgumentsAreWrittenRelativeToTheSet) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path("sub"));
    saveImage(dir, "a.dat", 0);
    saveImage(dir, "b.dat", 1);
    // The images relative to the working folder, the set absolute and the other way round.
    const auto fromHere = [&](const std::string& name) {
        // These paths are relative to the test process's current folder, not to the set's folder,
        // so make has to rewrite them.
        return quote(std::filesystem::relative(dir.path(name)).generic_string());
    };
    ASSERT_EQ(
        cli(dir, "set make " + quote(dir.path("sub/r.set")) + " " + fromHere("a.dat") + " " + fromHere("b.dat")).status,
        0);
    // Both images lie one folder above sub, so each is written as ../name whatever form the
    // argument took.
    EXPECT_EQ(readText(dir.path("sub/r.set")), "../a.dat\n../b.dat\n");
    // Here the set path itself is relative and the images are absolute; the written paths must
    // come out the same.
    ASSERT_EQ(
        cli(dir, "set make " + fromHere("sub") + "/q.set " + quote(dir.path("a.dat")) + " " + quote(dir.path("b.dat")))
            .status,
        0);
    EXPECT_EQ(readText(dir.path("sub/q.set")), "../a.dat\n../b.dat\n");
    // info succeeding shows that the ../ paths resolve against the set's folder.
    EXPECT_EQ(cli(dir, "set info " + quote(dir.path("sub/q.set"))).status, 0);
}

TEST(SetCliMake, RefusalsSayWhy) {
    test::TempDir dir;
    const std::string a = quote(saveImage(dir, "a.dat", 0)), b = quote(saveImage(dir, "b.dat", 1));
    const std::string wide = quote(saveImage(dir, "wide.dat", 2, false, kW + 1));
    const std::string out = quote(dir.path("x.set"));
    struct Case {
        std::string args;
        std::string message;
    };
    // Each case must exit with status 2 and put the given text in the error. Three members cannot
    // fill 2 rows evenly. With two members the rows must lie between 1 and 2, so 17 and 0 are both
    // refused. Two blanks leave no image, a composite needs three paths, and a missing member is
    // named in the message.
    const std::vector<Case> cases = {
        {"set make " + out + " --tile 2 " + a + " " + b + " " + a, "The number of rows must exactly divide"},
        {"set make " + out + " " + a + " " + wide, "another size"},
        {"set make " + out + " " + a, "2 to 64"},
        {"set make " + out + " --tile 17 " + a + " " + b, "rows must lie between 1 and 2"},
        {"set make " + out + " '' ''", "at least one image"},
        {"set make " + out + " " + quote(dir.path("a.dat") + "|" + dir.path("b.dat")), "three paths"},
        {"set make " + out + " " + a + " " + quote(dir.path("none.dat")), "none.dat"},
        {"set make " + out + " --tile 0 " + a + " " + b, "rows must lie between 1 and 2"},
        {"set frob", "unknown set command frob"},
        {"set info " + quote(dir.path("none.set")), "none.set"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // None of the refused makes may leave x.set behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path("x.set")));
    // Help for each command exits with 0, not the refusal status.
    for (const char* help : {"set --help", "set make --help", "set info --help", "composite --help", "profile --help"})
        EXPECT_EQ(cli(dir, help).status, 0) << help;
}

TEST(SetCliInputs, EveryImageReadingCommandTakesTheMembersInOrder) {
    test::TempDir dir;
    saveImage(dir, "a.dat", 0);
    saveImage(dir, "b.dat", 1);
    saveImage(dir, "c.dat", 2);
    const std::string set = quote(dir.path("cab.set"));
    ASSERT_EQ(cli(dir, "set make " + set + " " + quote(dir.path("c.dat")) + " " + quote(dir.path("a.dat")) + " " +
                           quote(dir.path("b.dat")))
                  .status,
              0);
    // The seed of each member in set order: c, a and b were made from seeds 2, 0 and 1.
    const std::vector<int> seeds{2, 0, 1};

    CliRun r = cli(dir, "info " + set + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // info lists members in set order, so c's name comes before a's and a's before b's.
    EXPECT_LT(r.out.find("\"c.dat\""), r.out.find("\"a.dat\""));
    EXPECT_LT(r.out.find("\"a.dat\""), r.out.find("\"b.dat\""));

    // A set input gives one output per member, named by adding " #0" and the 1-based member number
    // before the extension.
    ASSERT_EQ(cli(dir, "convert " + set + " " + quote(dir.path("out.dat"))).status, 0);
    ASSERT_EQ(cli(dir, "filter mean " + set + " " + quote(dir.path("f.dat")) + " --size 3x3").status, 0);
    for (int k = 0; k < 3; ++k) {
        const std::string n = " #0" + std::to_string(k + 1);
        auto converted = open(dir.path("out" + n + ".dat"));
        ASSERT_TRUE(converted);
        // Pixel (2, 1) of output k must equal the value of member k's own image, which shows the
        // members are read in set order.
        EXPECT_EQ(converted->image().GetValue(2, 1), value(2, 1, seeds[static_cast<std::size_t>(k)]));
        auto filtered = open(dir.path("f" + n + ".dat"));
        ASSERT_TRUE(filtered);
        // The 3x3 mean leaves (2, 1) unchanged. Its window, x 1..3 and y 0..2, lies inside the 5 x
        // 4 image, and value is linear in x and y, so the neighbours average to the centre, 7 + 10
        // * seed.
        EXPECT_EQ(filtered->image().GetValue(2, 1), value(2, 1, seeds[static_cast<std::size_t>(k)]));
    }

    // @1 is c, @3 is b.
    r = cli(dir, "formula -e '@3 - @1 + 100;' " + set + " --out " + quote(dir.path("fo")));
    // Worked value at (1, 1): b gives 10 + 3 + 1 = 14 and c gives 20 + 3 + 1 = 24, so the formula
    // yields 14 - 24 + 100 = 90.
    ASSERT_EQ(r.status, 0) << r.err;
    auto formula = open(dir.path("fo 1.dat"));
    ASSERT_TRUE(formula);
    EXPECT_EQ(formula->image().GetValue(1, 1), value(1, 1, 1) - value(1, 1, 2) + 100);

    ASSERT_EQ(cli(dir, "mean " + set + " " + quote(dir.path("m.dat"))).status, 0);
    auto mean = open(dir.path("m.dat"));
    ASSERT_TRUE(mean);
    // At (0, 0) the members hold 20, 0 and 10, whose mean is 10.
    EXPECT_EQ(mean->image().GetValue(0, 0), 10.0);

    r = cli(dir, "stretch " + set + " " + quote(dir.path("s.png")) + " --linear 0,40");
    ASSERT_EQ(r.status, 0) << r.err;
    // stretch names its per-member outputs the same way convert does.
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(std::filesystem::exists(dir.path("s #0" + std::to_string(k) + ".png")));

    r = cli(dir, "histogram " + set + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t series = 0;
    // Each series is counted by its "start" key, so three members must give three series.
    for (std::size_t p = r.out.find("\"start\""); p != std::string::npos; p = r.out.find("\"start\"", p + 1)) ++series;
    EXPECT_EQ(series, 3u);
}

TEST(SetCliInputs, BlanksAndCompositesAreNoInputs) {
    test::TempDir dir;
    const std::string a = quote(saveImage(dir, "a.dat", 0)), b = quote(saveImage(dir, "b.dat", 1));
    // A set with a blank as member 2; make accepts it.
    ASSERT_EQ(cli(dir, "set make " + quote(dir.path("blank.set")) + " " + a + " '' " + b).status, 0);
    CliRun r = cli(dir, "convert " + quote(dir.path("blank.set")) + " " + quote(dir.path("o.dat")));
    EXPECT_EQ(r.status, 2);
    // Reading commands refuse a blank or composite member and name it by its 1-based position.
    EXPECT_NE(r.err.find("member 2 is a blank"), std::string::npos) << r.err;
    const std::string comp = quote(dir.path("a.dat") + "|" + dir.path("b.dat") + "|" + dir.path("a.dat"));
    ASSERT_EQ(cli(dir, "set make " + quote(dir.path("comp.set")) + " " + a + " " + comp).status, 0);
    r = cli(dir, "mean " + quote(dir.path("comp.set")) + " " + quote(dir.path("o.dat")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("member 2 is a colour composite"), std::string::npos) << r.err;
    // info describes them all the same.
    EXPECT_EQ(cli(dir, "info " + quote(dir.path("comp.set"))).status, 0);
}

TEST(SetCliComposite, WritesTheDisplayValuesAsA24BitBmp) {
    test::TempDir dir;
    const std::string r = saveImage(dir, "r.dat", 0), g = saveImage(dir, "g.dat", 1), b = saveImage(dir, "b.dat", 2);
    const std::string out = dir.path("rgb.bmp");
    // Arguments are the red, green and blue images, then the output file.
    CliRun run = cli(dir, "composite " + quote(r) + " " + quote(g) + " " + quote(b) + " " + quote(out));
    ASSERT_EQ(run.status, 0) << run.err;
    auto plain = open(out);
    ASSERT_TRUE(plain);
    // The output's display is 24-bit, with the bytes of each pixel running blue, green, red.
    ASSERT_EQ(plain->image().displayBits(), 24);
    auto displayOf = [](const std::string& path) { return open(path); };
    auto red = displayOf(r), green = displayOf(g), blue = displayOf(b);
    // Byte k of pixel (x, y) in a display row. Pixels are displayBits / 8 bytes wide: 3 in the BMP
    // and 1 in an 8-bit component, where k is 0.
    auto byteAt = [](const CDIB& d, int x, int y, int k) {
        return std::to_integer<int>(d.display().row(y)[static_cast<std::size_t>(x * (d.displayBits() / 8) + k)]);
    };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Byte 2 is red, byte 1 green and byte 0 blue. Without a stretch, each must equal the
            // display byte of its own component.
            EXPECT_EQ(byteAt(plain->image(), x, y, 2), byteAt(red->image(), x, y, 0));
            EXPECT_EQ(byteAt(plain->image(), x, y, 1), byteAt(green->image(), x, y, 0));
            EXPECT_EQ(byteAt(plain->image(), x, y, 0), byteAt(blue->image(), x, y, 0));
        }
    // An automatic stretch spreads each channel: its darkest pixel goes to 0, its brightest to 255.
    run = cli(dir, "composite " + quote(r) + " " + quote(g) + " " + quote(b) + " " + quote(out) + " --stretch auto");
    ASSERT_EQ(run.status, 0) << run.err;
    auto stretched = open(out);
    ASSERT_TRUE(stretched);
    // With the auto stretch, red's darkest pixel, value 0 at (0, 0), goes to 0, and blue's
    // brightest, value(4, 3, 2) = 35, goes to 255.
    EXPECT_EQ(byteAt(stretched->image(), 0, 0, 2), 0);
    EXPECT_EQ(byteAt(stretched->image(), kW - 1, kH - 1, 0), 255);

    const std::string wide = saveImage(dir, "wide.dat", 3, false, kW + 2);
    // Refused: a blue image of another width, an unknown stretch name, and only two inputs. Each
    // must exit with 2 and an error message.
    for (const std::string& args :
         {"composite " + quote(r) + " " + quote(g) + " " + quote(wide) + " " + quote(out),
          "composite " + quote(r) + " " + quote(g) + " " + quote(b) + " " + quote(out) + " --stretch some",
          "composite " + quote(r) + " " + quote(g) + " " + quote(out)}) {
        const CliRun bad = cli(dir, args);
        EXPECT_EQ(bad.status, 2) << args;
        EXPECT_FALSE(bad.err.empty());
    }
}

TEST(SetCliProfile, OneValuePerMemberWithNullsAndBlanks) {
    test::TempDir dir;
    const std::string a = quote(saveImage(dir, "a.dat", 0)), b = quote(saveImage(dir, "b.dat", 1, true));
    const std::string set = quote(dir.path("p.set"));
    // Members are b, which has NaN at (2, 3), then a blank, then a.
    ASSERT_EQ(cli(dir, "set make " + set + " " + b + " '' " + a).status, 0);
    CliRun r = cli(dir, "profile " + set + " 2 3 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // At (2, 3), b's missing value and the blank both give null, and a gives 3 * 2 + 3 = 9; the
    // blank is named Blank.
    EXPECT_EQ(r.out, "[\n {\"index\": 1, \"name\": \"b.dat\", \"value\": null},\n"
                     " {\"index\": 2, \"name\": \"Blank\", \"value\": null},\n"
                     " {\"index\": 3, \"name\": \"a.dat\", \"value\": 9}\n]\n");
    r = cli(dir, "profile " + set + " 1 0");
    ASSERT_EQ(r.status, 0) << r.err;
    // The text form is index, name and value separated by tabs, with ? for the blank. At (1, 0), b
    // gives 10 + 3 = 13 and a gives 3.
    EXPECT_EQ(r.out, "1\tb.dat\t13\n2\tBlank\t?\n3\ta.dat\t3\n");
    // Refused: x = 5 is past the width, y = -1 is negative, a plain image is not a set, and the
    // last case lacks y.
    for (const std::string& args :
         {"profile " + set + " 5 0", "profile " + set + " 0 -1", "profile " + a + " 0 0", "profile " + set + " 0"}) {
        const CliRun bad = cli(dir, args);
        EXPECT_EQ(bad.status, 2) << args;
    }
}

TEST(SetCliComposite, BandsOfAMultiBandFileAreNamedAsInfoListsThem) {
    test::TempDir dir;
    // The scene file holds six bands; band(k) builds the per-band name "L7_ETMs #0k.tif" that info
    // lists.
    const std::string scene = std::string(TARNU_TEST_DATA_DIR) + "/tiff/L7_ETMs.tif";
    const auto band = [&](int k) {
        return quote(std::string(TARNU_TEST_DATA_DIR) + "/tiff/L7_ETMs #0" + std::to_string(k) + ".tif");
    };
    const std::string out = dir.path("false.bmp");
    // Bands 4, 3 and 2 become red, green and blue.
    CliRun r = cli(dir, "composite " + band(4) + " " + band(3) + " " + band(2) + " " + quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    auto picture = open(out);
    ASSERT_TRUE(picture);
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> bands;
    ASSERT_TRUE(OpenImageFile(scene, q, bands).ok());
    // Opening the whole scene yields one document per band, with bands[k - 1] holding band k.
    ASSERT_EQ(bands.size(), 6u);
    const CDIB& d = picture->image();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{100, 200}, std::pair{348, 351}}) {
        // Three bytes per BMP pixel, starting at 3 * x. Each must equal the display byte of the
        // matching band at the same place, bands[c + 1] for channel c.
        const auto pixel = d.display().row(y).subspan(static_cast<std::size_t>(3 * x), 3);
        for (int c = 0; c < 3; ++c) // blue, green, red in the BMP: bands 2, 3, 4
            EXPECT_EQ(std::to_integer<int>(pixel[static_cast<std::size_t>(c)]),
                      std::to_integer<int>(bands[static_cast<std::size_t>(c + 1)]->image().display().row(y)[x]))
                << x << "," << y << " channel " << c;
    }
    // The whole file is refused rather than its first band taken three times.
    r = cli(dir, "composite " + quote(scene) + " " + band(3) + " " + band(2) + " " + quote(out));
    // The whole multi-band file is refused with status 2. The message gives its band count and a
    // per-band name to use instead.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("holds 6 bands"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("L7_ETMs #02.tif"), std::string::npos) << r.err;
    // A band number past the six bands is refused and named in the message.
    r = cli(dir, "composite " + band(7) + " " + band(3) + " " + band(2) + " " + quote(out));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("has no band 7"), std::string::npos) << r.err;
    // A set of single bands and a composite of bands, read back as the set reader names them.
    r = cli(dir, "set make " + quote(dir.path("b.set")) + " " + band(1) + " " + band(5) + " " +
                     quote(std::string(TARNU_TEST_DATA_DIR) + "/tiff/L7_ETMs #04.tif|" + TARNU_TEST_DATA_DIR +
                           "/tiff/L7_ETMs #03.tif|" + TARNU_TEST_DATA_DIR + "/tiff/L7_ETMs #02.tif"));
    // The set holds bands 1 and 5, then a composite of bands 4, 3 and 2.
    ASSERT_EQ(r.status, 0) << r.err;
    r = cli(dir, "profile " + quote(dir.path("b.set")) + " 100 200 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // The expected profile value of band k at (100, 200), printed as an integer the way the JSON
    // output shows it.
    const auto valueAt = [&](int k) {
        return std::to_string(static_cast<int>(bands[k - 1]->image().GetValue(100, 200)));
    };
    EXPECT_NE(r.out.find("\"L7_ETMs #01.tif\", \"value\": " + valueAt(1) + "}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"L7_ETMs #05.tif\", \"value\": " + valueAt(5) + "}"), std::string::npos) << r.out;
}
