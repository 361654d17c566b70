// The ready palettes that come with the program (resources/palettes, written by
// scripts/make_palettes.py): each is a current-form ".pal" file; grey is the identity, rainbow
// runs from blue to red, the sequential one rises in lightness from end to end, and the
// diverging one rises to a light middle and falls again with blue on one side and orange on
// the other.
#include "display/palette.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tarnu;

namespace {

const std::string kDir = std::string(TARNU_TEST_DATA_DIR) + "/../../resources/palettes/";

std::vector<std::uint32_t> ready(const std::string& name) {
    const auto raw = test::readFile(kDir + name);
    std::vector<std::byte> bytes(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) bytes[i] = static_cast<std::byte>(raw[i]);
    EXPECT_EQ(bytes.size(), kPaletteFileBytes) << name;
    PaletteFile file;
    EXPECT_TRUE(readPaletteFile(bytes, file)) << name;
    return file.colours;
}

struct Lab {
    double L, a, b;
};

/// CIE L*a*b* (D65) of an sRGB colour.
Lab labOf(std::uint32_t c) {
    const Rgb v = rgbOf(c);
    const auto linear = [](int x) {
        const double s = x / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double r = linear(v.red), g = linear(v.green), b = linear(v.blue);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

/// Lightness rises from entry `from` to entry `to` (either way): never falls by more than byte
/// rounding can make it, and rises over every 4 entries.
void expectRisingLightness(const std::vector<std::uint32_t>& p, int from, int to) {
    const int step = to > from ? 1 : -1;
    for (int i = from; i != to; i += step) {
        const double here = labOf(p[static_cast<std::size_t>(i)]).L;
        EXPECT_GT(labOf(p[static_cast<std::size_t>(i + step)]).L, here - 0.1) << i;
        if ((i - from) * step + 4 <= (to - from) * step)
            EXPECT_GT(labOf(p[static_cast<std::size_t>(i + 4 * step)]).L, here + 0.5) << i;
    }
}

} // namespace

TEST(ReadyPalettes, GreyIsTheIdentity) {
    const auto grey = ready("grey.pal");
    ASSERT_EQ(grey.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(grey[static_cast<std::size_t>(i)], argbOf({i, i, i}));
}

TEST(ReadyPalettes, RainbowRunsFromBlueThroughGreenToRed) {
    const auto p = ready("rainbow.pal");
    ASSERT_EQ(p.size(), 256u);
    EXPECT_EQ(p[0], argbOf({0, 0, 255}));
    EXPECT_EQ(p[255], argbOf({255, 0, 0}));
    EXPECT_NEAR(rgbToHsv(rgbOf(p[128])).hue, 120, 2); // green in the middle
    for (int i = 1; i < 256; ++i)
        EXPECT_LE(rgbToHsv(rgbOf(p[static_cast<std::size_t>(i)])).hue,
                  rgbToHsv(rgbOf(p[static_cast<std::size_t>(i - 1)])).hue)
            << i;
}

TEST(ReadyPalettes, SequentialRisesInLightnessFromDarkBlueToYellow) {
    const auto p = ready("sequential.pal");
    ASSERT_EQ(p.size(), 256u);
    expectRisingLightness(p, 0, 255);
    EXPECT_LT(labOf(p[0]).L, 25);
    EXPECT_GT(labOf(p[255]).L, 85);
    EXPECT_LT(labOf(p[0]).b, -20);  // blue at the dark end
    EXPECT_GT(labOf(p[255]).b, 60); // yellow at the light end
}

TEST(ReadyPalettes, DivergingIsLightInTheMiddleBlueBelowAndOrangeAbove) {
    const auto p = ready("diverging.pal");
    ASSERT_EQ(p.size(), 256u);
    expectRisingLightness(p, 0, 127);
    expectRisingLightness(p, 255, 128);
    EXPECT_GT(labOf(p[127]).L, 90);
    EXPECT_GT(labOf(p[128]).L, 90);
    for (int i = 0; i < 120; ++i) EXPECT_LT(labOf(p[static_cast<std::size_t>(i)]).b, -5) << i;  // blue
    for (int i = 136; i < 256; ++i) EXPECT_GT(labOf(p[static_cast<std::size_t>(i)]).b, 5) << i; // orange
    // The two ends are as dark as each other, so neither side looks weightier.
    EXPECT_NEAR(labOf(p[0]).L, labOf(p[255]).L, 1.0);
}
