// ".set" files: the lines as parsed, reading through an opener (relative paths, composites,
// blanks, bands, sharing, sizes, limits, failures that leave the set as it was, CRLF), writing
// (relative paths, tiles, stacks, composites, bands, members without a file) and the round trip.
#include "sets/multi_image_doc.h"
#include "sets/set_file.h"
#include "sets/set_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>

using namespace tarnu;
using namespace tarnu::test;

namespace {

using Kind = SetFileLine::Kind;

// Builds the expected parse of a plain image line; the two unused path slots stay empty.
SetFileLine image(const std::string& p) { return {Kind::Image, {p, "", ""}}; }
// A blank line parses with all three paths empty.
SetFileLine blank() { return {Kind::Blank, {"", "", ""}}; }
// A composite line keeps its three paths in the order written.
SetFileLine composite(const std::string& r, const std::string& g, const std::string& b) {
    return {Kind::Composite, {r, g, b}};
}

// rows is empty when the first line is not read as a row count.
struct ParseCase {
    const char* name;
    std::string text;
    std::optional<int> rows;
    std::vector<SetFileLine> lines;
};

class ParseSetTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseSetTextTest, GivesRowsAndLines) {
    const ParseCase& c = GetParam();
    const SetFileText t = ParseSetText(c.text);
    EXPECT_EQ(t.rows, c.rows);
    EXPECT_EQ(t.lines, c.lines);
}

// Line ends may be LF or CRLF, trailing spaces are dropped while inner ones stay, an empty line is
// a blank member, and a missing final line break still ends a line. Only a first line holding a
// whole number from 1 to 16 is a row count: 17, 0 and 2band.dat are paths, and an empty text gives
// no rows and no lines.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseSetTextTest,
    ::testing::Values(ParseCase{"Stack", "a.dat\nb.dat\n", std::nullopt, {image("a.dat"), image("b.dat")}},
                      ParseCase{"TileRows",
                                "2\na.dat\nb.dat\nc.dat\nd.dat\n",
                                2,
                                {image("a.dat"), image("b.dat"), image("c.dat"), image("d.dat")}},
                      ParseCase{"NoFinalLineBreak", "a.dat\nb.dat", std::nullopt, {image("a.dat"), image("b.dat")}},
                      ParseCase{"CrLf", "1\r\na.dat\r\n\r\nb.dat  \r\n", 1, {image("a.dat"), blank(), image("b.dat")}},
                      ParseCase{"BlankLines", "\na.dat\n\n", std::nullopt, {blank(), image("a.dat"), blank()}},
                      ParseCase{
                          "Composite", "r.dat|g.dat|b.dat\n", std::nullopt, {composite("r.dat", "g.dat", "b.dat")}},
                      ParseCase{"SixteenRows", "16\na\n", 16, {image("a")}},
                      ParseCase{"SeventeenIsAPath", "17\na\n", std::nullopt, {image("17"), image("a")}},
                      ParseCase{"ZeroIsAPath", "0\na\n", std::nullopt, {image("0"), image("a")}},
                      // A file whose name begins with a digit is a file, not a row count.
                      ParseCase{"DigitNamedFile", "2band.dat\na\n", std::nullopt, {image("2band.dat"), image("a")}},
                      ParseCase{"SpacesInside", "my band 1.dat\n", std::nullopt, {image("my band 1.dat")}},
                      ParseCase{"Empty", "", std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every fake file is 8 by 6 except big.dat, which is 9 wide, and scene.tif, which gives 6 bands;
// the fake counts its opens and hands back the documents it made.
class ReadSetTest : public ::testing::Test {
protected:
    FakeFiles files;
    SetReadNotes notes;
    void SetUp() override {
        files.add("/d/a.dat", 8, 6);
        files.add("/d/b.dat", 8, 6);
        files.add("/d/c.dat", 8, 6);
        files.add("/d/d.dat", 8, 6);
        files.add("/d/sub/e.dat", 8, 6);
        files.add("/d/big.dat", 9, 6);
        files.add("/d/scene.tif", 8, 6, 6);
        files.add("/other/f.dat", 8, 6);
    }
    // Reads relative to /d and collects notes, such as members left out, in a field that persists
    // across reads within a test.
    Result read(const std::string& text, CMultiImageDoc& set) {
        return ReadSet(text, "/d", files.opener(), set, &notes);
    }
};

// A path relative to /d, one in a subfolder, one that goes up out of it and an absolute one all
// resolve, and a freshly read set counts as unmodified.
TEST_F(ReadSetTest, StackTakesImagesInFileOrderRelativeToTheFolder) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("b.dat\nsub/e.dat\n../other/f.dat\n/d/a.dat\n", set).ok());
    EXPECT_TRUE(set.IsStacked());
    ASSERT_EQ(set.Count(), 4);
    EXPECT_EQ(set.Image(0), files.docs("/d/b.dat")[0]);
    EXPECT_EQ(set.Image(1), files.docs("/d/sub/e.dat")[0]);
    EXPECT_EQ(set.Image(2), files.docs("/other/f.dat")[0]);
    EXPECT_EQ(set.Image(3), files.docs("/d/a.dat")[0]);
    EXPECT_EQ(set.Selector().order(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(set.IsModified());
}

// Four images in 2 rows give 2 columns.
TEST_F(ReadSetTest, RowCountMakesATile) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("2\na.dat\nb.dat\nc.dat\nd.dat\n", set).ok());
    EXPECT_FALSE(set.IsStacked());
    EXPECT_EQ(set.Rows(), 2);
    EXPECT_EQ(set.Columns(), 2);
    EXPECT_TRUE(set.Selector().empty()); // a tile starts with nothing included
}

TEST_F(ReadSetTest, TheSameFileWithoutRowsIsAStackOfFour) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("a.dat\nb.dat\nc.dat\nd.dat\n", set).ok());
    EXPECT_TRUE(set.IsStacked());
    EXPECT_EQ(set.Count(), 4);
}

// 2 rows don't divide 3 images, so the tile falls back to 1 row.
TEST_F(ReadSetTest, RowsThatDoNotDivideGiveOneRow) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("2\na.dat\nb.dat\nc.dat\n", set).ok());
    EXPECT_FALSE(set.IsStacked());
    EXPECT_EQ(set.Rows(), 1);
}

// The row count makes it a tile, but 17 members exceed the tile limit of 16, so it is shown
// stacked; the same file 17 times is allowed.
TEST_F(ReadSetTest, TileOfMoreThanSixteenIsShownAsAStack) {
    std::string text = "1\n";
    for (int i = 0; i < 17; ++i) text += "a.dat\n";
    CMultiImageDoc set;
    ASSERT_TRUE(read(text, set).ok());
    EXPECT_EQ(set.Count(), 17);
    EXPECT_TRUE(set.IsStacked());
}

// The second a.dat reuses the document already opened in this read, and each membership holds it
// once.
TEST_F(ReadSetTest, AnOpenFileIsSharedNotOpenedTwice) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("a.dat\na.dat\nb.dat\n", set).ok());
    EXPECT_EQ(files.opens("/d/a.dat"), 1);
    EXPECT_EQ(set.Image(0), set.Image(1));
    EXPECT_EQ(set.Image(0)->Holders(), 2); // each membership counts
}

// A file with 6 bands adds 6 members, in the file's band order.
TEST_F(ReadSetTest, AMultiBandFileGivesAllItsBands) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("scene.tif\n", set).ok());
    ASSERT_EQ(set.Count(), 6);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(set.Image(b), files.docs("/d/scene.tif")[static_cast<std::size_t>(b)]);
}

// Band numbers after # count from 1, so #04 is the band at index 3; both names share one open of
// scene.tif.
TEST_F(ReadSetTest, ABandNameOpensThatBandOfItsFile) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("scene #04.tif\nscene #02.tif\n", set).ok());
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.Image(0), files.docs("/d/scene.tif")[3]);
    EXPECT_EQ(set.Image(1), files.docs("/d/scene.tif")[1]);
    EXPECT_EQ(files.opens("/d/scene.tif"), 1);
}

// scene.tif has 6 bands, so #09 fails and the error quotes the line as written.
TEST_F(ReadSetTest, ABandBeyondTheFileFailsNamingIt) {
    CMultiImageDoc set;
    const Result r = read("scene #09.tif\na.dat\n", set);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.text().find("scene #09.tif"), std::string::npos) << r.text();
}

// The lines read blank, a, b, blank; the leading blank still takes 8 by 6 from a, the first real
// image, while holding no data.
TEST_F(ReadSetTest, BlanksTakeTheSizeOfTheFirstImage) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("2\n\na.dat\nb.dat\n\n", set).ok());
    ASSERT_EQ(set.Count(), 4);
    EXPECT_TRUE(set.IsBlank(0));
    EXPECT_TRUE(set.IsBlank(3));
    EXPECT_TRUE(set.Image(0)->IsEmpty());
    EXPECT_EQ(set.Image(0)->sourceSize().width, 8);
    EXPECT_EQ(set.Image(0)->sourceSize().height, 6);
    EXPECT_EQ(set.ImageSize().width, 8);
}

// The set owns the composite it builds; its components are the opener's documents, and band 1 is
// b's own image, not a copy.
TEST_F(ReadSetTest, ACompositeLineBuildsAColourComposite) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("a.dat|b.dat|c.dat\nd.dat\n", set).ok());
    ASSERT_EQ(set.Count(), 2);
    CImageDoc* comp = set.Image(0);
    ASSERT_TRUE(comp->IsComposite());
    EXPECT_TRUE(set.Owns(0));
    EXPECT_EQ(comp->Component(0), files.docs("/d/a.dat")[0]);
    EXPECT_EQ(comp->Component(2), files.docs("/d/c.dat")[0]);
    EXPECT_EQ(comp->GetDIB(1), &files.docs("/d/b.dat")[0]->image()); // shared, not copied
}

// A lone composite line is accepted, unlike a single image; TakeOwned hands the composite to the
// caller and takes it out of the set.
TEST_F(ReadSetTest, ASingleCompositeIsReadForOpeningAlone) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("scene #03.tif|scene #02.tif|scene #01.tif\n", set).ok());
    ASSERT_EQ(set.Count(), 1);
    std::unique_ptr<CImageDoc> alone = set.TakeOwned(0);
    ASSERT_TRUE(alone && alone->IsComposite());
    EXPECT_EQ(alone->Component(0), files.docs("/d/scene.tif")[2]);
    EXPECT_EQ(set.Count(), 0);
}

// Both reads fail and the set gets nothing: two paths are too few and four too many.
TEST_F(ReadSetTest, ACompositeLineWithoutThreePathsFails) {
    CMultiImageDoc set;
    EXPECT_FALSE(read("a.dat|b.dat\nc.dat\nd.dat\n", set).ok());
    EXPECT_FALSE(read("a.dat|b.dat|c.dat|d.dat\nc.dat\n", set).ok());
    EXPECT_EQ(set.Count(), 0);
}

// big.dat is 9 wide against 8, so it is skipped and noted as written, and the read still succeeds
// with the other two.
TEST_F(ReadSetTest, AnImageOfAnotherSizeIsLeftOut) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("a.dat\nbig.dat\nb.dat\n", set).ok());
    EXPECT_EQ(set.Count(), 2);
    ASSERT_EQ(notes.leftOut.size(), 1u);
    EXPECT_EQ(notes.leftOut[0], "big.dat");
}

// Eleven reads of a 6-band file give 66 members, of which 64 are taken and 2 noted as left out.
TEST_F(ReadSetTest, NoMoreThanSixtyFourImagesAreTaken) {
    std::string text;
    for (int i = 0; i < 11; ++i) text += "scene.tif\n"; // 66 bands
    CMultiImageDoc set;
    ASSERT_TRUE(read(text, set).ok());
    EXPECT_EQ(set.Count(), 64);
    EXPECT_EQ(notes.leftOut.size(), 2u);
}

TEST_F(ReadSetTest, AMissingMemberFailsNamingItAndLeavesTheSetAsItWas) {
    CMultiImageDoc set;
    ASSERT_TRUE(read("a.dat\nb.dat\n", set).ok());
    CImageDoc* a = set.Image(0);
    const Result r = read("c.dat\nmissing.dat\nd.dat\n", set);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.text().find("missing.dat"), std::string::npos) << r.text();
    EXPECT_NE(r.text().find("line 2"), std::string::npos) << r.text();
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.Image(0), a);
    // Nothing of the failed read holds the documents it opened.
    EXPECT_EQ(files.docs("/d/c.dat")[0]->Holders(), 0);
}

// A set needs at least two members: one image, no lines, or two where the second is left out for
// its size all fail.
TEST_F(ReadSetTest, FewerThanTwoImagesFail) {
    CMultiImageDoc set;
    EXPECT_FALSE(read("a.dat\n", set).ok());
    EXPECT_FALSE(read("", set).ok());
    EXPECT_FALSE(read("a.dat\nbig.dat\n", set).ok()); // the second is left out
}

// The set file itself has CRLF line ends; the member paths resolve next to it and the set takes
// its path.
TEST(ReadSetFile, ReadsTheFileAndTakesItsPath) {
    TempDir dir;
    writeFile(dir.path("s.set"), {'x', '\r', '\n', 'y', '\r', '\n'});
    FakeFiles files;
    files.add(dir.path("x"), 4, 4);
    files.add(dir.path("y"), 4, 4);
    CMultiImageDoc set;
    ASSERT_TRUE(ReadSetFile(dir.path("s.set"), files.opener(), set).ok());
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(set.GetPathName(), dir.path("s.set"));
}

// A file that doesn't exist fails, and one byte past kMaxSetFileBytes is refused with
// FileTooLarge.
TEST(ReadSetFile, AMissingOrHugeFileFails) {
    TempDir dir;
    FakeFiles files;
    CMultiImageDoc set;
    EXPECT_FALSE(ReadSetFile(dir.path("none.set"), files.opener(), set).ok());
    {
        std::ofstream f(dir.path("huge.set"));
        f << std::string(kMaxSetFileBytes + 1, 'a');
    }
    EXPECT_EQ(ReadSetFile(dir.path("huge.set"), files.opener(), set).id(), Msg::FileTooLarge);
}

// ---- writing ------------------------------------------------------------------------------

/// Images saved as native files in a temporary folder, so that they have files of their own.
class WriteSetTest : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // Creates any folders on the way, then saves a fresh 8 by 6 ramp whose offset is the number of
    // documents made before it, so every saved image differs; docs keeps ownership of it.
    CImageDoc& saved(const std::string& relative) {
        std::filesystem::create_directories(std::filesystem::path(dir.path(relative)).parent_path());
        docs.push_back(rampDoc(8, 6, static_cast<int>(docs.size())));
        EXPECT_TRUE(docs.back()->OnSaveDocument(dir.path(relative), 3).ok());
        return *docs.back();
    }
    // generic_string gives forward slashes, as the expected texts use.
    std::string folder() const { return dir.dir().generic_string(); }
};

// Stack order 0, 1, 2 with c moved to the front becomes c, a, sub/b; each path is written relative
// to the folder with forward slashes.
TEST_F(WriteSetTest, StackWritesRelativePathsInStackOrder) {
    CMultiImageDoc set;
    set.AddImage(saved("a.dat"));
    set.AddImage(saved("sub/b.dat"));
    set.AddImage(saved("c.dat"));
    ASSERT_TRUE(set.Layout());
    set.Selector().moveTo(2, 0); // c first
    std::string text;
    ASSERT_TRUE(WriteSetText(set, folder(), text).ok());
    EXPECT_EQ(text, "c.dat\na.dat\nsub/b.dat\n");
}

// With the set in folder/y, x/a.dat and b.dat both sit one level up.
TEST_F(WriteSetTest, PathsOutsideTheFolderGoUp) {
    CMultiImageDoc set;
    set.AddImage(saved("x/a.dat"));
    set.AddImage(saved("b.dat"));
    ASSERT_TRUE(set.Layout());
    std::string text;
    ASSERT_TRUE(WriteSetText(set, folder() + "/y", text).ok());
    EXPECT_EQ(text, "../x/a.dat\n../b.dat\n");
}

// Members are a, blank, b, blank in 2 rows; the row count comes first, then every member in
// document order, a blank as an empty line. Including member 2 in the selector doesn't change the
// text.
TEST_F(WriteSetTest, TileWritesRowsThenDocumentOrderWithBlanks) {
    CMultiImageDoc set;
    set.AddImage(saved("a.dat"));
    set.AddBlank();
    set.AddImage(saved("b.dat"));
    set.AddBlank();
    set.SetStacked(false);
    set.SetRows(2);
    ASSERT_TRUE(set.Layout());
    set.Selector().toggle(2);
    std::string text;
    ASSERT_TRUE(WriteSetText(set, folder(), text).ok());
    EXPECT_EQ(text, "2\na.dat\n\nb.dat\n\n");
}

// The composite is written as its three component paths joined by |, and r is written again on its
// own as the second member.
TEST_F(WriteSetTest, CompositeWritesItsThreePaths) {
    CImageDoc& r = saved("r.dat");
    CImageDoc& g = saved("g.dat");
    CImageDoc& b = saved("b.dat");
    std::unique_ptr<CImageDoc> comp;
    ASSERT_TRUE(CImageDoc::MakeComposite(r, g, b, comp).ok());
    CMultiImageDoc set;
    set.AddImage(*comp);
    set.AddImage(r);
    ASSERT_TRUE(set.Layout());
    std::string text;
    ASSERT_TRUE(WriteSetText(set, folder(), text).ok());
    EXPECT_EQ(text, "r.dat|g.dat|b.dat\nr.dat\n");
}

// A stack whose first member is a file named 2 would parse back as a 2-row tile, so that path is
// written as ./2.
TEST_F(WriteSetTest, AStackWhoseFirstPathReadsAsRowsIsWrittenSoThatItDoesNot) {
    CMultiImageDoc set;
    set.AddImage(saved("2"));
    set.AddImage(saved("a.dat"));
    ASSERT_TRUE(set.Layout());
    std::string text;
    ASSERT_TRUE(WriteSetText(set, folder(), text).ok());
    EXPECT_EQ(text, "./2\na.dat\n");
    EXPECT_FALSE(ParseSetText(text).rows);
}

// Member 1 has only a name, not a file, and blanks need none, so only index 1 is listed.
// WriteSetText then fails naming it, leaves text as it was, and SaveSetFile creates no file.
TEST_F(WriteSetTest, MembersWithoutAFileAreNamedAndNothingIsWritten) {
    CMultiImageDoc set;
    set.AddImage(saved("a.dat"));
    docs.push_back(rampDoc(8, 6, 1));
    docs.back()->SetName("Sobel of a.dat");
    set.AddImage(*docs.back());
    set.AddBlank();
    ASSERT_TRUE(set.Layout());
    EXPECT_EQ(MembersNeedingFiles(set), std::vector<int>{1});
    std::string text = "unchanged";
    const Result r = WriteSetText(set, folder(), text);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.text().find("Sobel of a.dat"), std::string::npos);
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(SaveSetFile(set, dir.path("s.set")).ok());
    EXPECT_FALSE(std::filesystem::exists(dir.path("s.set")));
}

// A member that was saved but is then marked modified is listed again.
TEST_F(WriteSetTest, AChangedMemberNeedsSavingFirst) {
    CMultiImageDoc set;
    set.AddImage(saved("a.dat"));
    set.AddImage(saved("b.dat"));
    ASSERT_TRUE(set.Layout());
    EXPECT_TRUE(MembersNeedingFiles(set).empty());
    set.Image(1)->SetModifiedFlag(true);
    EXPECT_EQ(MembersNeedingFiles(set), std::vector<int>{1});
}

// The composite at index 1 is listed because one of its components, loose, has no file;
// DocumentsNeedingFiles names that component rather than the composite.
TEST_F(WriteSetTest, CompositeOfAnUnsavedImageNeedsItSaved) {
    CImageDoc& r = saved("r.dat");
    docs.push_back(rampDoc(8, 6, 3));
    CImageDoc& loose = *docs.back();
    std::unique_ptr<CImageDoc> comp;
    ASSERT_TRUE(CImageDoc::MakeComposite(r, loose, r, comp).ok());
    CMultiImageDoc set;
    set.AddImage(r);
    set.AddImage(*comp);
    ASSERT_TRUE(set.Layout());
    EXPECT_EQ(MembersNeedingFiles(set), std::vector<int>{1});
    EXPECT_EQ(DocumentsNeedingFiles(set), std::vector<CImageDoc*>{&loose});
}

// A real file is written at the path while the fake supplies its 3 bands. Read whole, the bands in
// their file order are written back as the file name alone.
TEST_F(WriteSetTest, BandsOfOneFileAreWrittenAsTheFileOrAsBandNames) {
    writeFile(dir.path("scene.tif"), {'I', 'I'});
    FakeFiles files;
    files.add(dir.path("scene.tif"), 8, 6, 3);
    CMultiImageDoc set;
    ASSERT_TRUE(ReadSet("scene.tif\n", folder(), files.opener(), set).ok());
    std::string text;
    ASSERT_TRUE(WriteSetText(set, folder(), text).ok());
    EXPECT_EQ(text, "scene.tif\n");
    set.Selector().moveTo(2, 0); // band 3 first: the file's order is broken
    ASSERT_TRUE(WriteSetText(set, folder(), text).ok());
    // With the file's order broken, each member is written as its own band name, numbered from 1.
    EXPECT_EQ(text, "scene #03.tif\nscene #01.tif\nscene #02.tif\n");
    // Read back through the same files: the same bands in the same order.
    CMultiImageDoc again;
    ASSERT_TRUE(ReadSet(text, folder(), files.opener(), again).ok());
    // Member i of the re-read set must be the document at selector position i of the original.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(again.Image(i), set.Image(set.Selector().at(i)));
}

// Builds a 2-row tile of a, a composite of c, b and a, a blank and b, then saves into a subfolder
// so the paths are written relative to sets/.
TEST_F(WriteSetTest, SaveThenReadGivesTheSameSet) {
    CImageDoc& a = saved("a.dat");
    CImageDoc& b = saved("b.dat");
    CImageDoc& c = saved("c.dat");
    std::unique_ptr<CImageDoc> comp;
    ASSERT_TRUE(CImageDoc::MakeComposite(c, b, a, comp).ok());
    CMultiImageDoc set;
    set.AddImage(a);
    set.AddImage(*comp);
    set.AddBlank();
    set.AddImage(b);
    set.SetStacked(false);
    set.SetRows(2);
    ASSERT_TRUE(set.Layout());
    set.SetModifiedFlag(true);
    std::filesystem::create_directories(dir.path("sets"));
    // Saving clears the modified flag set above and gives the set its new path.
    ASSERT_TRUE(SaveSetFile(set, dir.path("sets/t.set")).ok());
    EXPECT_FALSE(set.IsModified());
    EXPECT_EQ(set.GetPathName(), dir.path("sets/t.set"));

    // Reading opens the real files again through the image reader.
    std::vector<std::unique_ptr<CImageDoc>> opened;
    OpenQuestions questions;
    SetOpener open = [&](const std::string& path, std::vector<CImageDoc*>& out) {
        std::vector<std::unique_ptr<CImageDoc>> read;
        if (Result r = OpenImageFile(path, questions, read); !r) return r;
        out.clear();
        for (auto& d : read) {
            out.push_back(d.get());
            opened.push_back(std::move(d));
        }
        return Result::success();
    };
    // The real reader opens every file again, so members are compared by pixel values rather than
    // by document; component 0 of the composite must carry c's values.
    CMultiImageDoc back;
    ASSERT_TRUE(ReadSetFile(dir.path("sets/t.set"), open, back).ok());
    ASSERT_EQ(back.Count(), 4);
    EXPECT_FALSE(back.IsStacked());
    EXPECT_EQ(back.Rows(), 2);
    EXPECT_TRUE(back.Image(1)->IsComposite());
    EXPECT_TRUE(back.IsBlank(2));
    EXPECT_EQ(back.Image(0)->image().GetValue(3, 2), a.image().GetValue(3, 2));
    EXPECT_EQ(back.Image(1)->GetDIB(0)->GetValue(5, 1), c.image().GetValue(5, 1));
    EXPECT_EQ(back.Image(3)->image().GetValue(1, 4), b.image().GetValue(1, 4));
}

// Paths below the folder lose its prefix, siblings gain ../, a . segment and a trailing slash on
// the folder are ignored, and with no folder a relative path stays as it is.
TEST(RelativePath, GoesUpAndDownFromTheFolder) {
    EXPECT_EQ(RelativePath("/a/b/c.dat", "/a/b"), "c.dat");
    EXPECT_EQ(RelativePath("/a/x/c.dat", "/a/b"), "../x/c.dat");
    EXPECT_EQ(RelativePath("/a/b/./d/c.dat", "/a/b/"), "d/c.dat");
    EXPECT_EQ(RelativePath("rel/c.dat", ""), "rel/c.dat");
}

// Whichever side is relative is taken from the working folder before the two are compared.
TEST(RelativePath, RelativeAndAbsoluteAreComparedFromTheWorkingFolder) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    // An empty folder is the working folder.
    EXPECT_EQ(RelativePath((cwd / "d/c.dat").generic_string(), ""), "d/c.dat");
    // A path relative to the working folder, a set in a folder below it.
    EXPECT_EQ(RelativePath("c.dat", (cwd / "sub").generic_string()), "../c.dat");
    // An absolute path, a set folder relative to the working folder.
    EXPECT_EQ(RelativePath((cwd / "x/c.dat").generic_string(), "y"), "../x/c.dat");
}

} // namespace
