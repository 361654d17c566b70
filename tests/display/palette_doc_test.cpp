// The palette document: made from a view's palette, pasted into, ramped by Update, saved and
// opened in both file forms, and refusing files of other lengths (huge ones included) without
// changing what it holds.
#include "display/palette_doc.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnu;

namespace {

// Opaque colour value from red, green and blue, in the form the palette stores it.
std::uint32_t rgb(int r, int g, int b) { return argbOf({r, g, b}); }

// A black-to-red ramp: entry i is rgb(i, 0, 0), so entry 200 is rgb(200, 0, 0), as the refusal
// tests check.
std::vector<std::uint32_t> redRamp() { return rampPalette({0, 0, 0}, {255, 0, 0}); }

// A document made from a palette by MakeFrom.
CPaletteDoc docWith(const std::vector<std::uint32_t>& palette) {
    CPaletteDoc doc;
    doc.MakeFrom(palette);
    return doc;
}

} // namespace

TEST(PaletteDoc, NewFromAViewsPaletteIsAFullUnmodifiedCopy) {
    const std::uint32_t two[] = {rgb(0, 0, 0), rgb(255, 255, 255)}; // a 1-bit image's palette
    CPaletteDoc doc;
    doc.MakeFrom(two);
    // A two-entry palette is padded to 256 entries; entries 2 to 255 repeat the last colour,
    // white.
    ASSERT_EQ(doc.GetPalette().size(), 256u);
    EXPECT_EQ(doc.GetPalette()[1], rgb(255, 255, 255));
    EXPECT_EQ(doc.GetPalette()[255], rgb(255, 255, 255));
    EXPECT_FALSE(doc.IsEmpty());
    // A new document is not marked modified even though it holds a palette.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetDocType(), DocType::Palette);
    EXPECT_FALSE(doc.HasCoordinates());
}

TEST(PaletteDoc, WithoutAViewItIsEmptyAndCannotBeSaved) {
    CPaletteDoc doc;
    doc.MakeFrom({});
    EXPECT_TRUE(doc.IsEmpty());
    EXPECT_FALSE(doc.CanSaveAs());
    test::TempDir dir;
    const Result r = doc.OnSaveDocument(dir.path("empty.pal"));
    // Saving an empty document fails with FailedToSave and writes no file.
    EXPECT_EQ(r.id(), Msg::FailedToSave);
    EXPECT_FALSE(std::filesystem::exists(dir.path("empty.pal")));
}

TEST(PaletteDoc, PasteReplacesThePaletteAndMarksTheDocumentModified) {
    CPaletteDoc doc = docWith(redRamp());
    const auto before = doc.Revision();
    EXPECT_TRUE(doc.SetPalette(rampPalette({0, 0, 255}, {0, 0, 0})));
    EXPECT_TRUE(doc.IsModified());
    // Each change raises Revision.
    EXPECT_GT(doc.Revision(), before);
    EXPECT_EQ(doc.GetPalette()[0], rgb(0, 0, 255));
    EXPECT_FALSE(doc.SetPalette({})); // nothing to paste: unchanged
    EXPECT_EQ(doc.GetPalette()[0], rgb(0, 0, 255));
}

TEST(PaletteDoc, UpdateRampsTheRangeAndAnEmptyDocumentStartsFromGrey) {
    CPaletteDoc doc = docWith(redRamp());
    doc.UpdateRange(10, 20, {0, 0, 0}, {255, 255, 255});
    EXPECT_TRUE(doc.IsModified());
    // Entries 10 to 20 ramp from black to white, so entry 15, halfway, is 127.5 rounded to 128.
    // Entry 21 keeps its red ramp value.
    EXPECT_EQ(doc.GetPalette()[15], rgb(128, 128, 128));
    EXPECT_EQ(doc.GetPalette()[21], rgb(21, 0, 0));

    CPaletteDoc empty;
    empty.UpdateRange(0, 0, {0, 255, 0}, {0, 0, 0});
    ASSERT_EQ(empty.GetPalette().size(), 256u);
    // An empty document first gets a grey ramp, with entry i being rgb(i, i, i); the range 0 to 0
    // then sets entry 0 to the start colour.
    EXPECT_EQ(empty.GetPalette()[0], rgb(0, 255, 0));
    EXPECT_EQ(empty.GetPalette()[77], rgb(77, 77, 77));
}

TEST(PaletteDoc, SavedFilesReadBackWithTheirFlags) {
    test::TempDir dir;
    std::vector<unsigned char> bytes(1024);
    // 1024 bytes make 256 entries of 4 bytes each, and byte i holds i * 7 modulo 256.
    for (std::size_t i = 0; i < 1024; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    test::writeFile(dir.path("in.pal"), bytes);
    CPaletteDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(dir.path("in.pal")));
    EXPECT_EQ(doc.GetPathName(), dir.path("in.pal"));
    EXPECT_FALSE(doc.IsModified());
    // The fourth byte of each entry holds its flags: entry 1's flags are byte 7, and 7 * 7 = 49.
    EXPECT_EQ(doc.GetFlags()[1], static_cast<std::uint8_t>(7 * 7));
    doc.UpdateRange(3, 3, {1, 2, 3}, {1, 2, 3});
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("out.pal")));
    // Saving clears the modified flag.
    EXPECT_FALSE(doc.IsModified());
    const auto out = test::readFile(dir.path("out.pal"));
    ASSERT_EQ(out.size(), 1024u);
    bytes[12] = 1, bytes[13] = 2, bytes[14] = 3; // entry 3's colour changed, its flags kept
    EXPECT_EQ(out, bytes);
}

TEST(PaletteDoc, TheOlderFormOpensAndIsSavedInTheCurrentOne) {
    test::TempDir dir;
    std::vector<unsigned char> old(20, 0);
    old[0] = 0x3F;
    old[1] = 0x04;
    old[2] = 0x24;
    test::writeFile(dir.path("ega.pal"), old);
    CPaletteDoc doc;
    // A 20-byte file is accepted in the older form.
    ASSERT_TRUE(doc.OnOpenDocument(dir.path("ega.pal")));
    EXPECT_EQ(doc.GetPalette()[15], rgb(255, 255, 255));
    EXPECT_EQ(doc.GetPalette()[16], rgb(170, 0, 0));
    EXPECT_EQ(doc.GetPalette()[47], rgb(255, 0, 0));
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("now.pal")));
    // Saved again, it is written in the 1024-byte current form.
    EXPECT_EQ(std::filesystem::file_size(dir.path("now.pal")), 1024u);
}

struct BadFile {
    const char* name;
    std::uintmax_t size;
};

class PaletteDocBadFile : public testing::TestWithParam<BadFile> {};

TEST_P(PaletteDocBadFile, IsRefusedAndTheDocumentKeepsItsPalette) {
    test::TempDir dir;
    const std::string path = dir.path("bad.pal");
    // An empty file is created first, then resize_file sets the length under test.
    test::writeFile(path, {});
    std::filesystem::resize_file(path, GetParam().size); // sparse: a huge file costs no disk
    CPaletteDoc doc = docWith(redRamp());
    doc.SetPathName("before.pal");
    const Result r = doc.OnOpenDocument(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.id(), Msg::FailedToOpen);
    // The detail names the expected 1024 bytes.
    EXPECT_NE(r.detail().find("1024 bytes"), std::string::npos) << r.detail();
    // After the refusal, the red ramp and the old path are both kept.
    EXPECT_EQ(doc.GetPalette()[200], rgb(200, 0, 0));
    EXPECT_EQ(doc.GetPathName(), "before.pal");
}

// Lengths around both forms: none, one byte short of 1024, one short of the 20-byte older form,
// one over 1024, and 8 GiB.
INSTANTIATE_TEST_SUITE_P(Lengths, PaletteDocBadFile,
                         testing::Values(BadFile{"Empty", 0}, BadFile{"Truncated", 1023}, BadFile{"CutOlderForm", 19},
                                         BadFile{"OneTooMany", 1025}, BadFile{"Huge", 8ull << 30}),
                         [](const testing::TestParamInfo<BadFile>& p) { return std::string(p.param.name); });

TEST(PaletteDoc, AMissingFileIsReportedAsAFailedOpen) {
    test::TempDir dir;
    CPaletteDoc doc;
    const Result r = doc.OnOpenDocument(dir.path("none.pal"));
    EXPECT_EQ(r.id(), Msg::FailedToOpen);
    // A missing file leaves a new document empty.
    EXPECT_TRUE(doc.IsEmpty());
}
