// Colour composites: made of three shared component images (refused for unusable ones), held
// while they exist, shown through red, green and blue ramps with each channel's own stretch,
// read out as three values, exported as a 24-bit bitmap and saved as a 24-bit BMP.
#include "display/clip_image.h"
#include "display/view_display.h"
#include "image/image_doc.h"
#include "sets/set_test_support.h"

#include <gtest/gtest.h>

using namespace tarnu;
using namespace tarnu::test;

namespace {

class CompositeTest : public ::testing::Test {
protected:
    // Three 5 x 4 ramps with offsets 0, 50 and 100; at (2, 1) the tests below read 3, 53 and 103
    // from them.
    std::unique_ptr<CImageDoc> r = rampDoc(5, 4, 0, "/x/r.dat");
    std::unique_ptr<CImageDoc> g = rampDoc(5, 4, 50, "/x/g.dat");
    std::unique_ptr<CImageDoc> b = rampDoc(5, 4, 100, "/x/b.dat");
    std::unique_ptr<CImageDoc> comp;
    // A failed MakeComposite stops the test in SetUp, so every test starts with comp built.
    void SetUp() override { ASSERT_TRUE(CImageDoc::MakeComposite(*r, *g, *b, comp).ok()); }
};

TEST_F(CompositeTest, SharesItsComponentsAndHoldsThem) {
    EXPECT_TRUE(comp->IsComposite());
    EXPECT_FALSE(comp->IsEmpty());
    // The composite points at the components' own images, and its image() is red's.
    EXPECT_EQ(comp->GetDIB(0), &r->image());
    EXPECT_EQ(comp->GetDIB(2), &b->image());
    EXPECT_EQ(comp->GetComponentDoc(1), g.get());
    EXPECT_EQ(&comp->image(), &r->image());
    // Holders counts the composites that use a component; dropping comp releases all three.
    EXPECT_EQ(r->Holders(), 1);
    comp.reset();
    EXPECT_EQ(r->Holders(), 0);
    EXPECT_EQ(b->Holders(), 0);
}

TEST_F(CompositeTest, ChannelsUsePureRamps) {
    const auto red = comp->GetPalette(0), green = comp->GetPalette(1), blue = comp->GetPalette(2);
    ASSERT_EQ(red.size(), 256u);
    // Each channel's palette is a pure ramp: entry 200 is 0xC8 in its own channel and 0 in the
    // others.
    EXPECT_EQ(red[200] & 0xFFFFFFu, 0xC80000u);
    EXPECT_EQ(green[200] & 0xFFFFFFu, 0x00C800u);
    EXPECT_EQ(blue[200] & 0xFFFFFFu, 0x0000C8u);
    CViewDisplay display;
    display.setDocument(comp.get());
    EXPECT_EQ(display.channelCount(), 3);
    // A view of the composite shows three channels, each with its own colour table.
    EXPECT_EQ(display.colourTable(1)[7] & 0xFFFFFFu, 0x000700u);
}

TEST_F(CompositeTest, ReadoutJoinsTheThreeValues) {
    const auto [display, raw] = comp->ValueText(2, 1);
    // The raw readout joins the three component values with commas, each padded to three digits.
    EXPECT_EQ(raw, "003,053,103");
}

TEST_F(CompositeTest, DisplayValuesGoThroughEachChannelsStretch) {
    StretchTable invert{};
    for (int i = 0; i < 256; ++i) invert[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    // A null stretch entry leaves a channel as it is; inverting green turns 53 into 255 - 53 =
    // 202.
    EXPECT_EQ(compositeDisplayValue(*comp, 2, 1), (std::array<std::uint8_t, 3>{3, 53, 103}));
    EXPECT_EQ(compositeDisplayValue(*comp, 2, 1, {nullptr, invert.data(), nullptr}),
              (std::array<std::uint8_t, 3>{3, 202, 103}));
    // x = 5 is outside the 5-wide image, and r is no composite; both give no value.
    EXPECT_FALSE(compositeDisplayValue(*comp, 5, 0));
    EXPECT_FALSE(compositeDisplayValue(*r, 0, 0));
}

TEST_F(CompositeTest, BitmapIsTwentyFourBitsBlueGreenRed) {
    StretchTable half{};
    for (int i = 0; i < 256; ++i) half[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 2);
    // The rectangle {1, 1, 4, 3} gives a 3 x 2 bitmap, so its right and bottom edges are
    // exclusive. Only red is halved.
    const PackedBitmap bmp = compositeBitmap(*comp, {1, 1, 4, 3}, {half.data(), nullptr, nullptr});
    ASSERT_FALSE(bmp.empty());
    EXPECT_EQ(bmp.bits(), 24);
    EXPECT_EQ(bmp.width(), 3);
    EXPECT_EQ(bmp.height(), 2);
    // Image pixel (2, 2) is bitmap pixel (1, 1): r 4 halved, g 54, b 104.
    const auto px = bmp.row(1).subspan(3, 3);
    // Bytes run blue, green, red.
    EXPECT_EQ(std::to_integer<int>(px[0]), 104);
    EXPECT_EQ(std::to_integer<int>(px[1]), 54);
    EXPECT_EQ(std::to_integer<int>(px[2]), 2);
    // A plain image gives an empty bitmap.
    EXPECT_TRUE(compositeBitmap(*r, {0, 0, 5, 4}).empty());
}

TEST_F(CompositeTest, SavesAsTwentyFourBitBmpOnly) {
    TempDir dir;
    EXPECT_EQ(comp->SaveFormat(), 1);
    // Only BMP is allowed, so saving in format 3 as .dat fails.
    EXPECT_FALSE(comp->OnSaveDocument(dir.path("c.dat"), 3).ok());
    ASSERT_TRUE(comp->OnSaveDocument(dir.path("c.bmp")).ok());
    std::vector<std::unique_ptr<CImageDoc>> back;
    OpenQuestions q;
    ASSERT_TRUE(OpenImageFile(dir.path("c.bmp"), q, back).ok());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->image().displayBits(), 24);
    const double rgb = back[0]->image().GetValue(2, 1);
    // Reading the 24-bit BMP back packs red, green and blue into one value, red highest: (3 << 16)
    // | (53 << 8) | 103.
    EXPECT_EQ(static_cast<std::uint32_t>(rgb), (3u << 16) | (53u << 8) | 103u);
}

TEST_F(CompositeTest, ReflectingReflectsTheComponents) {
    const double before = r->image().GetValue(0, 0);
    // Reflect(1) mirrors the red component itself: pixel (0, 0) moves to (4, 0) of the 5-wide
    // image, and red is marked modified.
    ASSERT_TRUE(comp->Reflect(1));
    EXPECT_EQ(r->image().GetValue(4, 0), before);
    EXPECT_TRUE(r->IsModified());
}

// Each case makes the green image unusable in one way while red and blue stay valid.
struct RefusedCase {
    const char* name;
    int width;   // of the green image
    bool empty;  // green empty
    bool colour; // green 24-bit
};

class CompositeRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CompositeRefusedTest, SaysWhy) {
    const RefusedCase& c = GetParam();
    auto r = rampDoc(5, 4, 0);
    auto b = rampDoc(5, 4, 0);
    std::unique_ptr<CImageDoc> g = c.empty ? std::make_unique<CImageDoc>() : rampDoc(c.width, 4, 0);
    if (c.colour) {
        // The colour case replaces green with a new document given a 24-bit block.
        g = std::make_unique<CImageDoc>();
        g->SetImage(CDIB::AllocateBlock(5, 4, 24), 1, {}, DataKind::Unsigned, nullptr);
    }
    // The name is set so the test can check that the refusal names the unusable component.
    g->SetName("green one");
    std::unique_ptr<CImageDoc> out;
    const Result res = CImageDoc::MakeComposite(*r, *g, *b, out);
    EXPECT_FALSE(res.ok());
    EXPECT_NE(res.text().find("green one"), std::string::npos) << res.text();
    EXPECT_FALSE(out);
    // A refused composite leaves no result and no holder on the components.
    EXPECT_EQ(r->Holders(), 0);
}

INSTANTIATE_TEST_SUITE_P(Images, CompositeRefusedTest,
                         ::testing::Values(RefusedCase{"OtherSize", 6, false, false},
                                           RefusedCase{"Empty", 5, true, false}, RefusedCase{"Colour", 5, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositeTest, ACompositeCannotBeAComponent) {
    std::unique_ptr<CImageDoc> out;
    // A composite is refused as a component.
    EXPECT_FALSE(CImageDoc::MakeComposite(*comp, *g, *b, out).ok());
}

} // namespace
