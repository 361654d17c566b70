// Colour tables composed from stretch and palette, per view and per channel.
#include "display/view_display.h"

#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tarnu;

namespace {

// Maps byte i to 255 - i, so 0 -> 255 and 100 -> 155.
StretchTable invert() {
    StretchTable s{};
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    return s;
}

// An opaque colour with the same byte in red, green and blue; grey(100) is 0xFF646464.
std::uint32_t grey(int v) { return 0xFF000000u | static_cast<std::uint32_t>(v) * 0x010101u; }

// Three 8-bit channels with red, green and blue ramps, as a composite holds them.
class CompositeDoc : public CDoc {
public:
    // Each channel is a 2 x 1 8-bit image whose first pixel is 10, 20 or 30. The channel index c
    // goes to Attach, and the tests below expect channels 0, 1 and 2 to come out red, green and
    // blue.
    CompositeDoc() {
        for (int c = 0; c < 3; ++c) {
            PackedBitmap b = CDIB::AllocateBlock(2, 1, 8);
            b.row(0)[0] = std::byte{static_cast<unsigned char>(10 * (c + 1))};
            m_images[c].Attach(std::move(b), 1, {}, DataKind::Unsigned, nullptr, c);
        }
    }
    DocType GetDocType() const override { return DocType::Image; }
    bool IsComposite() const override { return true; }
    bool IsEmpty() const override { return false; }
    // Indexes the array without a range check, so i must be 0, 1 or 2.
    const CDIB* GetDIB(int i) const override { return &m_images[static_cast<std::size_t>(i)]; }
    CDIB* GetDIB(int i) override { return &m_images[static_cast<std::size_t>(i)]; }
    std::span<const std::uint32_t> GetPalette(int i) const override {
        return m_images[static_cast<std::size_t>(i)].palette();
    }

private:
    std::array<CDIB, 3> m_images;
};

CImageDoc greyDoc() {
    CImageDoc doc;
    // A 4 x 1 8-bit image holding 0, 1, 100 and 255 with the default palette, which the tests
    // expect to be grey.
    CDIB img = test::makeImage(4, 1, 8, {0, 1, 100, 255});
    doc.image().MoveFrom(img);
    return doc;
}

} // namespace

TEST(ViewDisplay, WithoutStretchByteVPaintsPaletteEntryV) {
    CImageDoc doc = greyDoc();
    CViewDisplay d;
    d.setDocument(&doc);
    const ColourTable& t = d.colourTable(0);
    // With no stretch, entry v of the table is palette entry v unchanged.
    for (int v : {0, 1, 100, 255}) EXPECT_EQ(t[static_cast<std::size_t>(v)], grey(v)) << v;
}

TEST(ViewDisplay, StretchMapsByteThroughTableThenPalette) {
    CImageDoc doc = greyDoc();
    CViewDisplay d;
    d.setDocument(&doc);
    d.setStretch(0, invert());
    // Byte 0 goes through invert to 255, then through the grey palette; byte 100 goes to 155.
    EXPECT_EQ(d.colourTable(0)[0], grey(255));
    EXPECT_EQ(d.colourTable(0)[100], grey(155));
    // The pixels themselves are left alone.
    EXPECT_EQ(doc.image().GetValue(2, 0), 100);
    d.clearStretch();
    EXPECT_EQ(d.colourTable(0)[100], grey(100));
    EXPECT_FALSE(d.hasStretch(0));
}

TEST(ViewDisplay, OwnPaletteSurvivesClearingTheStretch) {
    CImageDoc doc = greyDoc();
    CViewDisplay d;
    d.setDocument(&doc);
    std::vector<std::uint32_t> red(256);
    for (int i = 0; i < 256; ++i) red[static_cast<std::size_t>(i)] = 0xFF000000u | static_cast<std::uint32_t>(i) << 16;
    d.setPalette(red);
    // Channel -1 is given here, yet the assertion below shows channel 0's table is changed.
    d.setStretch(-1, invert());
    // Byte 10 is inverted to 245, and the red palette turns that into 245 in the red byte.
    EXPECT_EQ(d.colourTable(0)[10], 0xFF000000u | 245u << 16);
    d.clearStretch();
    EXPECT_EQ(d.colourTable(0)[10], 0xFF000000u | 10u << 16);
    EXPECT_TRUE(d.hasOwnPalette());
}

TEST(ViewDisplay, GreyPaletteUsesLuminanceWeights) {
    const std::vector<std::uint32_t> pal = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    const auto g = greyPalette(pal);
    // Red alone weighs 77/256: (77 * 255 + 128) / 256 = 19763 / 256 = 77. Green gives 38378 / 256
    // = 149 and blue 7523 / 256 = 29. Since 77 + 150 + 29 = 256, white stays 255.
    EXPECT_EQ(g[0], grey((77 * 255 + 128) / 256));
    EXPECT_EQ(g[1], grey((150 * 255 + 128) / 256));
    EXPECT_EQ(g[2], grey((29 * 255 + 128) / 256));
    EXPECT_EQ(g[3], grey(255));
}

TEST(ViewDisplay, CompositeChannelsKeepTheirOwnRamps) {
    CompositeDoc doc;
    CViewDisplay d;
    d.setDocument(&doc);
    ASSERT_EQ(d.channelCount(), 3);
    // Channel 0 red, 1 green, 2 blue; OR'ing the three gives the composite colour.
    const std::uint32_t c = d.colourTable(0)[200] | d.colourTable(1)[100] | d.colourTable(2)[50];
    // Red 200 = 0xC8, green 100 = 0x64 and blue 50 = 0x32 combine with full alpha to 0xFFC86432.
    EXPECT_EQ(c, 0xFFC86432u);
    d.setStretch(1, invert());
    // Inverting channel 1 sends byte 0 to 255, which is full green. Channel 0 is untouched and
    // keeps black at 0.
    EXPECT_EQ(d.colourTable(1)[0], 0xFF00FF00u);
    EXPECT_EQ(d.colourTable(0)[0], 0xFF000000u);
}

TEST(ViewDisplay, TakeOverMovesPaletteAndStretchesAndEmptiesTheSource) {
    CImageDoc doc = greyDoc();
    CViewDisplay a, b;
    a.setDocument(&doc);
    b.setDocument(&doc);
    a.setStretch(0, invert());
    a.setPalette(std::vector<std::uint32_t>(256, 0xFF123456u));
    // After takeOver, b holds a's stretch and palette and a is back to the document's colours.
    b.takeOver(a);
    EXPECT_TRUE(b.hasStretch(0));
    EXPECT_TRUE(b.hasOwnPalette());
    EXPECT_EQ(b.colourTable(0)[7], 0xFF123456u);
    EXPECT_FALSE(a.hasStretch(0));
    EXPECT_FALSE(a.hasOwnPalette());
    // With its palette gone, a falls back to the document's grey palette.
    EXPECT_EQ(a.colourTable(0)[7], grey(7));
}

TEST(ViewDisplay, StretchIndexBeyondAShortPaletteTakesItsLastEntry) {
    StretchTable s{};
    s.fill(200);
    const std::vector<std::uint32_t> pal = {0xFF000000u, 0xFFFFFFFFu};
    // Every byte stretches to 200, which is past the two-entry palette, so the last entry, white,
    // is used.
    EXPECT_EQ(composeColourTable(&s, pal)[0], 0xFFFFFFFFu);
}
