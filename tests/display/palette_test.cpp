// Palettes: the HSV/RGB arithmetic of the colour picker at every sector boundary, its field
// and bar geometry, ramps, the EGA colours of the older file form, both ".pal" forms, and
// installing a palette on a view.
#include "display/palette.h"

#include "display/view_display.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>

using namespace tarnu;

namespace {

// Shorthand for argbOf, so expectations compare against the same packed 32-bit form that the
// palette functions return.
std::uint32_t rgb(int r, int g, int b) { return argbOf({r, g, b}); }

// Returns exactly size bytes: the front is filled from values and the rest stays zero, so callers
// pass no more values than size.
std::vector<std::byte> bytesOf(std::initializer_list<int> values, std::size_t size) {
    std::vector<std::byte> out(size);
    std::size_t i = 0;
    for (int v : values) out[i++] = static_cast<std::byte>(v);
    return out;
}

// ---- HSV and RGB -----------------------------------------------------------------------------

struct HsvCase {
    // The input, and the colour that hsvToRgb must give for it exactly, with no rounding
    // tolerance.
    Hsv hsv;
    Rgb rgb;
};

// Full saturation and value at each sector boundary and next to it, then partial ones.
constexpr HsvCase kHsvCases[] = {
    {{0, 255, 255}, {255, 0, 0}},     // red
    {{30, 255, 255}, {255, 85, 0}},   // green = MulDiv(30, 255, 90)
    {{59, 255, 255}, {255, 247, 0}},  // MulDiv(59, 255, 61) = 247
    {{60, 255, 255}, {255, 255, 0}},  // yellow: the second sector's red = MulDiv(60, 255, 60)
    {{119, 255, 255}, {2, 255, 0}},   // MulDiv(1, 255, 119) = 2
    {{120, 255, 255}, {0, 255, 0}},   // green
    {{180, 255, 255}, {0, 255, 255}}, // cyan
    {{239, 255, 255}, {0, 2, 255}},   // MulDiv(1, 255, 119)
    {{240, 255, 255}, {0, 0, 255}},   // blue
    {{300, 255, 255}, {255, 0, 255}}, // magenta
    {{359, 255, 255}, {255, 0, 2}},   // MulDiv(1, 255, 119)
    {{360, 255, 255}, {255, 0, 0}},   // hue mod 360
    {{720 + 120, 255, 255}, {0, 255, 0}},
    {{-1, 255, 77}, {77, 77, 77}},     // no hue: grey of the value
    {{200, 0, 90}, {90, 90, 90}},      // no saturation: grey
    {{90, 128, 200}, {133, 200, 100}}, // min = MulDiv(200, 127, 255) = 100, red = 100 + MulDiv(30, 100, 90)
    {{0, 255, 0}, {0, 0, 0}},
};

class HsvToRgb : public testing::TestWithParam<HsvCase> {};

// The whole Rgb is compared at once, so every channel has to match the sector formula's rounded
// result.
TEST_P(HsvToRgb, GivesTheSectorFormulasColour) { EXPECT_EQ(hsvToRgb(GetParam().hsv), GetParam().rgb); }

INSTANTIATE_TEST_SUITE_P(Sectors, HsvToRgb, testing::ValuesIn(kHsvCases));

struct RgbCase {
    Rgb rgb;
    Hsv hsv;
};

// The 359 and 59 cases are the outputs of the matching hsvToRgb cases above, so they also check
// that the reverse direction lands on the same hue.
constexpr RgbCase kRgbCases[] = {
    {{255, 0, 0}, {0, 255, 255}},    // blue and green the minimum: blue's rule
    {{255, 255, 0}, {60, 255, 255}}, // MulDiv(120, 255, 510)
    {{0, 255, 0}, {120, 255, 255}},
    {{0, 255, 255}, {180, 255, 255}}, // red the minimum: 120 + MulDiv(120, 255, 510)
    {{0, 0, 255}, {240, 255, 255}},
    {{255, 0, 255}, {300, 255, 255}}, // green the minimum: 240 + ...
    {{255, 0, 2}, {359, 255, 255}},   // 240 + MulDiv(120, 255, 257) = 359
    {{255, 247, 0}, {59, 255, 255}},
    {{100, 200, 150}, {160, 128, 200}}, // 120 + MulDiv(120, 50, 150); MulDiv(255, 100, 200)
};

class RgbToHsv : public testing::TestWithParam<RgbCase> {};

TEST_P(RgbToHsv, GivesHueSaturationAndValue) { EXPECT_EQ(rgbToHsv(GetParam().rgb), GetParam().hsv); }

INSTANTIATE_TEST_SUITE_P(Sectors, RgbToHsv, testing::ValuesIn(kRgbCases));

// With all three channels equal the hue is undefined, so the hue passed in is kept, saturation is
// 0 and value is the common level; black checks that a zero value does the same.
TEST(RgbToHsv, GreyKeepsTheHueItWasGiven) {
    EXPECT_EQ(rgbToHsv({50, 50, 50}, 77), (Hsv{77, 0, 50}));
    EXPECT_EQ(rgbToHsv({0, 0, 0}, 300), (Hsv{300, 0, 0}));
}

// Each channel is rounded to a whole level on the way out, so the hue read back may differ by one
// degree, while saturation and value must survive exactly.
TEST(HsvRoundTrip, EveryHueOfAFullColourComesBackWithinOneDegree) {
    for (int h = 0; h < 360; ++h) {
        const Hsv back = rgbToHsv(hsvToRgb({h, 255, 255}));
        EXPECT_LE(std::abs(back.hue - h), 1) << h;
        EXPECT_EQ(back.saturation, 255) << h;
        EXPECT_EQ(back.value, 255) << h;
    }
}

// ---- the picker's geometry --------------------------------------------------------------------

TEST(PickerGeometry, FieldEdgesGiveTheEndsOfHueAndLevel) {
    // A field of 360 x 256 at (10, 20).
    EXPECT_EQ(hueAtColumn(10, 10, 360), 0);
    // The last column is left + width - 1 = 369, and it maps to 359, so hue spans 0 to 359 across
    // the field, never 360.
    EXPECT_EQ(hueAtColumn(369, 10, 360), 359);
    EXPECT_EQ(hueAtColumn(10 + 180, 10, 360), 180); // MulDiv(180, 359, 359)
    // Levels run upward: the row at top gives 255 and the row top + height - 1 = 275 gives 0.
    EXPECT_EQ(levelAtRow(20, 20, 256), 255);        // the top row
    EXPECT_EQ(levelAtRow(275, 20, 256), 0);         // the bottom row
    // A narrower field: MulDiv(x - left, 359, W - 1), MulDiv(bottom - y - 1, 255, H - 1).
    EXPECT_EQ(hueAtColumn(50, 0, 101), 180); // MulDiv(50, 359, 100) = 179.5, rounded up
    // Here bottom is top + height = 65, so bottom - y - 1 = 34.
    EXPECT_EQ(levelAtRow(30, 0, 65), 135);   // MulDiv(34, 255, 64) = 135.47
}

// Columns and rows outside the field are clamped before mapping, so a drag past an edge keeps
// picking the end value instead of going out of range.
TEST(PickerGeometry, PointsOutsideAreTakenAtTheNearestEdge) {
    EXPECT_EQ(hueAtColumn(-40, 10, 360), 0);
    EXPECT_EQ(hueAtColumn(1000, 10, 360), 359);
    EXPECT_EQ(levelAtRow(-5, 20, 256), 255);
    EXPECT_EQ(levelAtRow(900, 20, 256), 0);
}

// columnOfHue and rowOfLevel invert the pickers for these values, so a marker drawn at a value
// reads back that same value when clicked.
TEST(PickerGeometry, MarkersSitWhereTheirValueIsPicked) {
    for (int hue : {0, 1, 90, 180, 301, 359}) EXPECT_EQ(hueAtColumn(columnOfHue(hue, 7, 360), 7, 360), hue);
    for (int level : {0, 1, 128, 254, 255}) EXPECT_EQ(levelAtRow(rowOfLevel(level, 3, 256), 3, 256), level);
    // With height 100 at top 3, level 255 is the top row 3 and level 0 is the bottom row 3 + 100 -
    // 1 = 102.
    EXPECT_EQ(rowOfLevel(255, 3, 100), 3);
    EXPECT_EQ(rowOfLevel(0, 3, 100), 102);
}

// ---- ramps -------------------------------------------------------------------------------------

std::vector<std::uint32_t> greyRamp() { return rampPalette({0, 0, 0}, {255, 255, 255}); }

TEST(FillRamp, BlackToWhiteOverTenToTwentyPutsGrey128InTheMiddle) {
    std::vector<std::uint32_t> pal(256, rgb(1, 2, 3));
    // Both ends are inclusive: entries 10 and 20 take the two colours exactly, and there are 10
    // steps between them.
    fillRamp(pal, 10, 20, {0, 0, 0}, {255, 255, 255});
    EXPECT_EQ(pal[10], rgb(0, 0, 0));
    EXPECT_EQ(pal[15], rgb(128, 128, 128)); // MulDiv(255, 5, 10) = 127.5, rounded up
    EXPECT_EQ(pal[20], rgb(255, 255, 255));
    EXPECT_EQ(pal[9], rgb(1, 2, 3)); // entries outside the range stay
    EXPECT_EQ(pal[21], rgb(1, 2, 3));
}

// When the first index is larger, the ramp runs downward from it, so entry 20 is red, entry 10 is
// blue, and entry 15 is 5 steps from the anchor.
TEST(FillRamp, ABackwardSelectionPutsTheFromColourAtTheAnchor) {
    std::vector<std::uint32_t> pal(256, 0);
    fillRamp(pal, 20, 10, {255, 0, 0}, {0, 0, 255});
    EXPECT_EQ(pal[20], rgb(255, 0, 0));
    EXPECT_EQ(pal[10], rgb(0, 0, 255));
    EXPECT_EQ(pal[15], rgb(127, 0, 128)); // 255 + MulDiv(-255, 5, 10) = 255 - 128
}

// With both ends at 7 there are no steps, and the one entry takes the from colour rather than the
// to colour; its neighbours are untouched.
TEST(FillRamp, OneEntrySelectedTakesTheFromColour) {
    std::vector<std::uint32_t> pal(256, 0);
    fillRamp(pal, 7, 7, {9, 8, 7}, {200, 200, 200});
    EXPECT_EQ(pal[7], rgb(9, 8, 7));
    EXPECT_EQ(pal[6], 0u);
    EXPECT_EQ(pal[8], 0u);
}

// In a 16-entry palette the ends -5 and 99 become 0 and 15, so the ramp covers the whole vector
// and its last entry is exactly the to colour.
TEST(FillRamp, EndsOutsideThePaletteAreClampedAndAnEmptyPaletteIsLeftAlone) {
    std::vector<std::uint32_t> pal(16, 0);
    fillRamp(pal, -5, 99, {0, 0, 0}, {150, 150, 150});
    EXPECT_EQ(pal[0], rgb(0, 0, 0));
    EXPECT_EQ(pal[15], rgb(150, 150, 150));
    std::vector<std::uint32_t> none;
    fillRamp(none, 0, 255, {0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(none.empty());
}

// With black to white over 256 entries each step is MulDiv(255, i, 255) = i, so entry i is grey i.
TEST(RampPalette, RunsFromTheFirstColourAtEntry0ToTheSecondAt255) {
    const auto pal = greyRamp();
    ASSERT_EQ(pal.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(pal[static_cast<std::size_t>(i)], rgb(i, i, i));
}

// ---- the older form's EGA colours ------------------------------------------------------------

struct EgaCase {
    int code;
    Rgb rgb;
};

// Each 6-bit code has a primary and a secondary bit per channel (red 0x04 and 0x20, green 0x02 and
// 0x10, blue 0x01 and 0x08); 0x24 gives red (2 + 1) x 85 = 255, and 0x14 gives red 170 and green
// 85.
constexpr EgaCase kEgaCases[] = {
    {0x00, {0, 0, 0}},  {0x3F, {255, 255, 255}}, {0x04, {170, 0, 0}}, {0x24, {255, 0, 0}},
    {0x20, {85, 0, 0}}, {0x02, {0, 170, 0}},     {0x10, {0, 85, 0}},  {0x01, {0, 0, 170}},
    {0x08, {0, 0, 85}}, {0x14, {170, 85, 0}},    {0xC0, {0, 0, 0}}, // bits 6 and 7 are not colour
};

class EgaColour : public testing::TestWithParam<EgaCase> {};

TEST_P(EgaColour, LevelIsTwicePrimaryPlusSecondaryTimes85) {
    EXPECT_EQ(egaColour(static_cast<std::uint8_t>(GetParam().code)), GetParam().rgb);
}

INSTANTIATE_TEST_SUITE_P(Codes, EgaColour, testing::ValuesIn(kEgaCases));

// ---- ".pal" files -----------------------------------------------------------------------------

TEST(PaletteFile, CurrentFormIsRedGreenBlueFlagsPerEntry) {
    // The current form is 1024 bytes, four per entry in red, green, blue, flags order; each
    // channel follows a different pattern, so reading them in a swapped order would fail.
    std::vector<std::byte> bytes(1024);
    for (std::size_t i = 0; i < 256; ++i) {
        bytes[4 * i] = static_cast<std::byte>(i);
        bytes[4 * i + 1] = static_cast<std::byte>(255 - i);
        bytes[4 * i + 2] = static_cast<std::byte>(i / 2);
        bytes[4 * i + 3] = static_cast<std::byte>(i % 3);
    }
    PaletteFile file;
    ASSERT_TRUE(readPaletteFile(bytes, file));
    ASSERT_EQ(file.colours.size(), 256u);
    ASSERT_EQ(file.flags.size(), 256u);
    EXPECT_EQ(file.colours[0], rgb(0, 255, 0));
    // Entry 200 holds red 200, green 255 - 200 = 55, blue 200 / 2 = 100, and flags 200 % 3 = 2.
    EXPECT_EQ(file.colours[200], rgb(200, 55, 100));
    EXPECT_EQ(file.flags[200], 2);
    // Writing the read colours and flags back has to reproduce the input byte for byte.
    EXPECT_EQ(writePaletteFile(file.colours, file.flags), bytes);
}

// A 20-byte file is read as the older form: code k sets entries 16k to 16k + 15 through egaColour,
// so entry 31 still uses code 0x04, and entry 255 uses code 15, which is 0x00.
TEST(PaletteFile, OlderFormFillsSixteenEntriesPerCode) {
    // Codes of colours 0 to 15; the last 4 bytes are not read.
    auto bytes = bytesOf({0x3F, 0x04, 0x24, 0x00, 0x01, 0x02, 0x08, 0x10, 0x20, 0x07,
                          0x38, 0x12, 0x21, 0x0C, 0x3F, 0x00, 0xAA, 0xBB, 0xCC, 0xDD},
                         20);
    PaletteFile file;
    ASSERT_TRUE(readPaletteFile(bytes, file));
    ASSERT_EQ(file.colours.size(), 256u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(file.colours[static_cast<std::size_t>(i)], rgb(255, 255, 255)) << i;
    EXPECT_EQ(file.colours[16], rgb(170, 0, 0));
    EXPECT_EQ(file.colours[31], rgb(170, 0, 0));
    EXPECT_EQ(file.colours[32], rgb(255, 0, 0));
    EXPECT_EQ(file.colours[255], rgb(0, 0, 0));
    // The older form holds no flags, so every flag reads as zero.
    EXPECT_EQ(file.flags, std::vector<std::uint8_t>(256, 0));
}

// Entry 100 of the grey ramp gives a red byte of 100, and with no flags given the fourth byte of
// each entry is 0.
TEST(PaletteFile, WritingWithoutFlagsWritesZeros) {
    const auto bytes = writePaletteFile(greyRamp());
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(bytes[4 * 100], std::byte{100});
    EXPECT_EQ(bytes[4 * 100 + 3], std::byte{0});
}

class PaletteFileLength : public testing::TestWithParam<std::size_t> {};

// Each length checked here is refused with FailedToOpen; the detail names the 1024 bytes expected
// and the size found, and any size over 1024 is given as "more than 1024".
TEST_P(PaletteFileLength, AnyOtherLengthIsRefusedWithItsSizeAndLeavesTheResultAlone) {
    const std::vector<std::byte> bytes(GetParam(), std::byte{0x3F});
    PaletteFile file;
    file.colours = {rgb(1, 2, 3)};
    const Result r = readPaletteFile(bytes, file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.id(), Msg::FailedToOpen);
    EXPECT_NE(r.detail().find("1024 bytes"), std::string::npos);
    const std::string size = GetParam() > 1024 ? "more than 1024" : std::to_string(GetParam());
    EXPECT_NE(r.detail().find("holds " + size + "."), std::string::npos) << r.detail();
    // A refused read leaves the previous colours in place.
    EXPECT_EQ(file.colours, std::vector<std::uint32_t>{rgb(1, 2, 3)});
}

// 19 and 21 lie on either side of the older form, and 1023 and 1025 on either side of the current
// one.
INSTANTIATE_TEST_SUITE_P(Lengths, PaletteFileLength,
                         testing::Values(0u, 1u, 16u, 19u, 21u, 768u, 1020u, 1023u, 1025u, 1028u, 4096u));

// A short palette is padded to 256 entries with its last colour, a long one keeps only its first
// 256, and an empty input stays empty instead of being padded.
TEST(FullPalette, ShortPalettesGoOnWithTheirLastEntryAndLongOnesAreCut) {
    const std::uint32_t two[] = {rgb(0, 0, 0), rgb(255, 255, 255)};
    const auto full = fullPalette(two);
    ASSERT_EQ(full.size(), 256u);
    EXPECT_EQ(full[0], rgb(0, 0, 0));
    EXPECT_EQ(full[1], rgb(255, 255, 255));
    EXPECT_EQ(full[255], rgb(255, 255, 255));
    const std::vector<std::uint32_t> long_(300, 0x00102030u); // alpha missing: made opaque
    EXPECT_EQ(fullPalette(long_), std::vector<std::uint32_t>(256, 0xFF102030u));
    EXPECT_TRUE(fullPalette({}).empty());
}

// ---- installing a palette on a view ----------------------------------------------------------

CImageDoc greyImage() {
    CImageDoc doc;
    CDIB img = test::makeImage(4, 1, 8, {0, 1, 100, 255});
    doc.image().MoveFrom(img);
    return doc;
}

// Three 8-bit channels with red, green and blue ramps, as a colour composite holds them.
class CompositeDoc final : public CDoc {
public:
    // Gives each of the three channels its own 2 x 1 8-bit block, with c as the last argument to
    // Attach.
    CompositeDoc() {
        for (int c = 0; c < 3; ++c)
            m_images[static_cast<std::size_t>(c)].Attach(CDIB::AllocateBlock(2, 1, 8), 1, {}, DataKind::Unsigned,
                                                         nullptr, c);
    }
    DocType GetDocType() const override { return DocType::Image; }
    bool IsComposite() const override { return true; }
    bool IsEmpty() const override { return false; }
    // Both overloads index the array directly, so callers pass channels 0 to 2.
    const CDIB* GetDIB(int i) const override { return &m_images[static_cast<std::size_t>(i)]; }
    CDIB* GetDIB(int i) override { return &m_images[static_cast<std::size_t>(i)]; }

private:
    std::array<CDIB, 3> m_images;
};

// Colour table entry i is the applied palette at stretch[i]: with the inverting stretch, entry 0
// reads palette 255 (red 255), entry 255 reads palette 0 (black), and entry 55 reads palette 200
// (red 200).
TEST(ApplyPalette, BecomesTheViewsOwnPaletteSeenThroughItsStretch) {
    CImageDoc doc = greyImage();
    CViewDisplay d;
    d.setDocument(&doc);
    StretchTable invert{};
    for (int i = 0; i < 256; ++i) invert[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    d.setStretch(0, invert);
    const auto red = rampPalette({0, 0, 0}, {255, 0, 0});
    ASSERT_TRUE(applyPalette(d, red));
    EXPECT_TRUE(d.hasOwnPalette());
    EXPECT_EQ(d.colourTable(0)[0], rgb(255, 0, 0));
    EXPECT_EQ(d.colourTable(0)[255], rgb(0, 0, 0));
    EXPECT_EQ(d.colourTable(0)[55], rgb(200, 0, 0));
    EXPECT_EQ(doc.image().palette()[55], rgb(55, 55, 55)); // the document keeps its own
}

// applyPalette stores its own copy, so overwriting the source vector afterwards leaves entry 255
// at the blue the ramp had.
TEST(ApplyPalette, IsACopyThatLaterChangesOfTheSourceDoNotReach) {
    CImageDoc doc = greyImage();
    CViewDisplay d;
    d.setDocument(&doc);
    auto pal = rampPalette({0, 0, 0}, {0, 0, 255});
    ASSERT_TRUE(applyPalette(d, pal));
    pal.assign(256, rgb(9, 9, 9));
    EXPECT_EQ(d.colourTable(0)[255], rgb(0, 0, 255));
}

// A composite is refused with UnusableInput and a detail that mentions it; the view's table stays
// as it was and it gets no palette of its own.
TEST(ApplyPalette, ColourCompositesAndTwentyFourBitImagesRefuseAndKeepTheirColours) {
    CompositeDoc composite;
    CViewDisplay d;
    d.setDocument(&composite);
    const ColourTable before = d.colourTable(0);
    const Result r = applyPalette(d, greyRamp());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.id(), Msg::UnusableInput);
    EXPECT_NE(r.detail().find("composite"), std::string::npos);
    EXPECT_FALSE(d.hasOwnPalette());
    EXPECT_EQ(d.colourTable(0), before);

    // A 24-bit image shown at 24 bits has no table to replace, so canApplyPalette already says no
    // and applyPalette agrees.
    CImageDoc colour;
    ASSERT_TRUE(colour.SetImage(CDIB::AllocateBlock(2, 2, 24), 1, {}, DataKind::Unsigned, nullptr));
    ASSERT_EQ(colour.image().displayBits(), 24);
    CViewDisplay c;
    c.setDocument(&colour);
    EXPECT_FALSE(canApplyPalette(c));
    EXPECT_FALSE(applyPalette(c, greyRamp()));
    EXPECT_FALSE(c.hasOwnPalette());
}

// A view with no document, and an empty palette on a usable view, are both refused without giving
// the view a palette.
TEST(ApplyPalette, AViewWithoutImageOrAnEmptyPaletteIsRefused) {
    CViewDisplay none;
    EXPECT_FALSE(applyPalette(none, greyRamp()));
    CImageDoc doc = greyImage();
    CViewDisplay d;
    d.setDocument(&doc);
    EXPECT_FALSE(applyPalette(d, {}));
    EXPECT_FALSE(d.hasOwnPalette());
}

// ---- an image's display through a palette -------------------------------------------------

std::unique_ptr<CImageDoc> openData(const std::string& name) {
    // Returns the first document the file yields, or null when opening fails or yields none; any
    // further documents are dropped.
    std::vector<std::unique_ptr<CImageDoc>> docs;
    OpenQuestions questions;
    if (!OpenImageFile(std::string(TARNU_TEST_DATA_DIR) + "/" + name, questions, docs) || docs.empty()) return nullptr;
    return std::move(docs.front());
}

class PaletteBitmap : public testing::TestWithParam<const char*> {};

// The bitmap is always 8-bit, whatever the source's depth, and has the image's size; each pixel
// byte is the image value, and the 1024-byte table stores blue, green, red, 0 per entry, so
// red-ramp entry 100 has byte 2 at 100 and byte 1 at 0.
TEST_P(PaletteBitmap, HoldsEveryDisplayByteWithThePaletteAsItsTable) {
    const auto doc = openData(GetParam());
    ASSERT_TRUE(doc);
    const CDIB& image = doc->image();
    const auto red = rampPalette({0, 0, 0}, {255, 0, 0});
    const PackedBitmap b = paletteBitmap(image, red);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.bits(), 8);
    EXPECT_EQ(b.width(), image.width());
    EXPECT_EQ(b.height(), image.height());
    ASSERT_EQ(b.colourTable().size(), 1024u);
    EXPECT_EQ(b.colourTable()[4 * 100 + 2], std::byte{100}); // blue, green, red, 0
    EXPECT_EQ(b.colourTable()[4 * 100 + 1], std::byte{0});
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(std::to_integer<int>(b.row(y)[static_cast<std::size_t>(x)]), image.GetValue(x, y))
                << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(DisplayDepths, PaletteBitmap, testing::Values("bmp/pal1.bmp", "bmp/pal4.bmp", "bmp/pal8.bmp"));

// A 24-bit image, an empty palette and an empty CDIB each give an empty bitmap instead of one with
// a partial table.
TEST(PaletteBitmap, ColourImagesAndEmptyPalettesGiveNothing) {
    const auto colour = openData("bmp/rgb24.bmp");
    ASSERT_TRUE(colour);
    EXPECT_TRUE(paletteBitmap(colour->image(), greyRamp()).empty());
    const auto indexed = openData("bmp/pal8.bmp");
    ASSERT_TRUE(indexed);
    EXPECT_TRUE(paletteBitmap(indexed->image(), {}).empty());
    EXPECT_TRUE(paletteBitmap(CDIB{}, greyRamp()).empty());
}

} // namespace
