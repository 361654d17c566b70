// The set document: Connect's validation, members and their holders, sizes and limits, the
// layout rules, the profile values of a pixel, and a formula over a set matching the same
// formula over its images.
#include "formula/formula_compiler.h"
#include "formula/formula_eval.h"
#include "sets/multi_image_doc.h"
#include "sets/set_test_support.h"

#include <gtest/gtest.h>

using namespace tarnu;
using namespace tarnu::test;

namespace {

using Field = ConnectCheck::Field;

// One case for CheckConnect: the request, the field it is expected to blame, and the message,
// empty when the request is accepted.
struct ConnectCase {
    const char* name;
    ConnectRequest request;
    Field field;
    std::string message; // empty: accepted
};

class CheckConnectTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(CheckConnectTest, FollowsTheRules) {
    const ConnectCase& c = GetParam();
    const ConnectCheck r = CheckConnect(c.request);
    EXPECT_EQ(r.field, c.field);
    EXPECT_EQ(r.message, c.message);
}

// The requests read as images, rows, blanks and stacked. The limits are 16 images for a tile and
// 64 for a stack, and blanks are bounded by what is left: 10 tiled images allow 0 to 6 blanks (16
// - 10), a single image needs at least 1 and at most 15, and two or more need none. Rows must lie
// between 1 and the image count and must divide the members, as 3 images and 1 blank make 4, split
// into 2 rows.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckConnectTest,
    ::testing::Values(
        ConnectCase{"SixAsThreeRows", {6, 3, 0, false}, Field::None, ""},
        ConnectCase{"SixAsFourRows",
                    {6, 4, 0, false},
                    Field::Rows,
                    "The number of rows must exactly divide the number of images selected"},
        ConnectCase{"RowsBeyondImages", {4, 5, 0, false}, Field::Rows, "Please enter an integer between 1 and 4."},
        ConnectCase{"RowsZero", {4, 0, 0, false}, Field::Rows, "Please enter an integer between 1 and 4."},
        ConnectCase{
            "TileOfSeventeen", {17, 1, 0, false}, Field::Images, "A tiled set can only contain a maximum of 16 images"},
        ConnectCase{"StackOfSeventeen", {17, 1, 0, true}, Field::None, ""},
        ConnectCase{"StackOfSixtyFive",
                    {65, 1, 0, true},
                    Field::Images,
                    "A stacked set can only contain a maximum of 64 images"},
        ConnectCase{"OneWithOneBlank", {1, 1, 1, false}, Field::None, ""},
        ConnectCase{"OneWithNoBlank", {1, 1, 0, false}, Field::Blanks, "Please enter an integer between 1 and 15."},
        ConnectCase{"TwoNeedNoBlank", {2, 1, 0, true}, Field::None, ""},
        ConnectCase{"BlanksBeyondTile", {10, 1, 7, false}, Field::Blanks, "Please enter an integer between 0 and 6."},
        ConnectCase{"BlanksFillAStack", {10, 1, 54, true}, Field::None, ""},
        ConnectCase{"BlanksCountInRows", {3, 2, 1, false}, Field::None, ""},
        ConnectCase{"NothingSelected", {0, 1, 0, true}, Field::Images, "Select at least one image."}),
    [](const auto& info) { return std::string(info.param.name); });

// Each AddImage adds one holder even for the same document, RemoveImage(1) drops one, and
// destroying the set releases the rest.
TEST(MultiImageDoc, MembersAreHeldWhileInTheSet) {
    auto a = rampDoc(4, 3, 0);
    {
        CMultiImageDoc set;
        EXPECT_TRUE(set.AddImage(*a));
        EXPECT_TRUE(set.AddImage(*a));
        EXPECT_EQ(a->Holders(), 2);
        EXPECT_TRUE(set.RemoveImage(1));
        EXPECT_EQ(a->Holders(), 1);
    }
    EXPECT_EQ(a->Holders(), 0);
}

TEST(MultiImageDoc, TheOwnerLearnsWhenTheLastHolderLetsGo) {
    auto a = rampDoc(4, 3, 0);
    int told = 0;
    // The callback is expected exactly once, when the set's destruction drops the holder count
    // from 2 to 0, not once per membership.
    a->SetWhenUnheld([&](CDoc&) { ++told; });
    auto set = std::make_unique<CMultiImageDoc>();
    set->AddImage(*a);
    set->AddImage(*a);
    EXPECT_EQ(told, 0);
    set.reset();
    EXPECT_EQ(told, 1);
}

TEST(MultiImageDoc, ImagesOfAnotherSizeAndBeyondSixtyFourAreRefused) {
    auto a = rampDoc(4, 3, 0);
    auto wide = rampDoc(5, 3, 0);
    CMultiImageDoc set;
    EXPECT_TRUE(set.AddImage(*a));
    EXPECT_FALSE(set.AddImage(*wide));
    // The first image plus 63 more reach the limit of 64; after that neither another image nor a
    // blank is taken.
    for (int i = 1; i < 64; ++i) EXPECT_TRUE(set.AddImage(*a));
    EXPECT_FALSE(set.AddImage(*a));
    EXPECT_FALSE(set.AddBlank());
    EXPECT_EQ(set.Count(), 64);
}

struct LayoutCase {
    const char* name;
    int images;
    bool stacked;
    int rows;
    bool shown;
    bool stackedAfter;
    int rowsAfter;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Layout returns whether a layout is shown; only then are the stacked flag and the rows compared.
TEST_P(LayoutTest, KeepsRowsOnlyForATileTheyDivide) {
    const LayoutCase& c = GetParam();
    auto a = rampDoc(4, 3, 0);
    CMultiImageDoc set;
    for (int i = 0; i < c.images; ++i) set.AddImage(*a);
    set.SetStacked(c.stacked);
    set.SetRows(c.rows);
    EXPECT_EQ(set.Layout(), c.shown);
    if (!c.shown) return;
    EXPECT_EQ(set.IsStacked(), c.stackedAfter);
    EXPECT_EQ(set.Rows(), c.rowsAfter);
}

// Six tiled images keep 3 rows but not 4, which falls back to 1; a stack always has 1 row; 17
// images, over the tile limit of 16, become a stack; with one image or none Layout reports nothing
// shown.
INSTANTIATE_TEST_SUITE_P(Rules, LayoutTest,
                         ::testing::Values(LayoutCase{"SixThreeRows", 6, false, 3, true, false, 3},
                                           LayoutCase{"SixFourRows", 6, false, 4, true, false, 1},
                                           LayoutCase{"StackKeepsOneRow", 6, true, 3, true, true, 1},
                                           LayoutCase{"TileOfSeventeen", 17, false, 1, true, true, 1},
                                           LayoutCase{"OneImage", 1, true, 1, false, true, 1},
                                           LayoutCase{"NoImage", 0, false, 1, false, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MultiImageDoc, ProfileGivesOneValuePerMemberAndNothingForNulls) {
    auto a = rampDoc(4, 3, 0);
    auto b = rampDoc(4, 3, 7);
    // The expected values fit a ramp of offset plus x plus y: a gives 0 + 2 + 1 = 3 at (2, 1) and
    // b gives 7 at (0, 0), so b's own value at (2, 1) is 7 + 2 + 1.
    b->image().setNull(7 + 2 + 1, 0); // pixel (2, 1) of b is null
    CMultiImageDoc set;
    set.AddImage(*a);
    set.AddImage(*b);
    set.AddBlank();
    // One entry per member in set order: a, b, then the blank, which has no value.
    const auto values = set.ProfileValues(2, 1);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], 3.0);
    EXPECT_FALSE(values[1]);
    EXPECT_FALSE(values[2]);
    // x = 4 is past the width of 4, so even a gives no value there.
    const auto outside = set.ProfileValues(4, 0);
    EXPECT_FALSE(outside[0]);
    EXPECT_EQ(set.ProfileValues(0, 0)[1], 7.0);
}

TEST(MultiImageDoc, SelectedImagesFollowTheSelectorOrder) {
    auto a = rampDoc(4, 3, 0), b = rampDoc(4, 3, 1), c = rampDoc(4, 3, 2);
    CMultiImageDoc set;
    set.AddImage(*a);
    set.AddImage(*b);
    set.AddImage(*c);
    set.SetStacked(false);
    ASSERT_TRUE(set.Layout());
    // A tile starts with nothing included, so nothing is selected until buttons are toggled; the
    // toggling order, 2 then 0, is the order returned.
    EXPECT_TRUE(set.SelectedData().empty());
    set.Selector().toggle(2);
    set.Selector().toggle(0);
    EXPECT_EQ(set.SelectedImages(), (std::vector<CImageDoc*>{c.get(), a.get()}));
    EXPECT_EQ(set.SelectedData(), (std::vector<const CDIB*>{&c->image(), &a->image()}));
}

/// Runs formula text over images bound as @1, @2, ... and returns its results.
std::vector<CDIB> runFormula(const std::string& text, std::vector<const CDIB*> images) {
    CFormulaCompiler compiler;
    // The test requires Compile to return -1 for this text before its code is used.
    EXPECT_EQ(compiler.Compile(text, "t"), -1);
    FormulaOperation op;
    EXPECT_TRUE(op.SetCode(*compiler.code()).ok());
    op.m_images = std::move(images);
    EXPECT_TRUE(op.Run().ok());
    // Moves the results out of the operation, which is destroyed on return.
    return std::move(op.Results());
}

TEST(MultiImageDoc, AFormulaOverASetEqualsTheFormulaOverItsFiles) {
    TempDir dir;
    // Three images saved and read back as files, and the same three read as a set.
    for (int i = 0; i < 3; ++i) {
        // Offsets of 0, 40 and 80 make the three images differ, so a wrong binding would change
        // the result.
        auto doc = rampDoc(9, 7, 40 * i);
        ASSERT_TRUE(doc->OnSaveDocument(dir.path("b" + std::to_string(i) + ".dat"), 3).ok());
    }
    // The set file lists b2, b0, b1, so the set's members in document order are b2, b0, b1.
    writeFile(dir.path("s.set"), {'b', '2', '.',  'd', 'a', 't', '\n', 'b', '0', '.', 'd',
                                  'a', 't', '\n', 'b', '1', '.', 'd',  'a', 't', '\n'});
    std::vector<std::unique_ptr<CImageDoc>> owned;
    OpenQuestions questions;
    SetOpener open = [&](const std::string& path, std::vector<CImageDoc*>& out) {
        std::vector<std::unique_ptr<CImageDoc>> read;
        if (Result r = OpenImageFile(path, questions, read); !r) return r;
        out.clear();
        for (auto& d : read) {
            out.push_back(d.get());
            owned.push_back(std::move(d));
        }
        return Result::success();
    };
    // Opening each file first puts b0, b1 and b2 at owned[0] to owned[2], which the comparison
    // below indexes; the set's own reads append after them.
    for (int i = 0; i < 3; ++i) {
        std::vector<CImageDoc*> one;
        ASSERT_TRUE(open(dir.path("b" + std::to_string(i) + ".dat"), one).ok());
    }
    CMultiImageDoc set;
    ASSERT_TRUE(ReadSetFile(dir.path("s.set"), open, set).ok());
    // Member 2 is b1, since the file lists b2, b0, b1; after the move @1, @2 and @3 bind b1, b2
    // and b0, the same images passed below as owned[1], owned[2] and owned[0].
    set.Selector().moveTo(2, 0); // selector: b1, b2, b0
    const std::string formula = "(@1 - @2) * 2 + @3 / 4;";
    const std::vector<CDIB> overSet = runFormula(formula, set.SelectedData());
    const std::vector<CDIB> overFiles =
        runFormula(formula, {&owned[1]->image(), &owned[2]->image(), &owned[0]->image()});
    // Each run is expected to yield a single image, then compared pixel by pixel over the whole 9
    // by 7.
    ASSERT_EQ(overSet.size(), 1u);
    ASSERT_EQ(overFiles.size(), 1u);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(overSet[0].GetValue(x, y), overFiles[0].GetValue(x, y)) << x << "," << y;
}

} // namespace
