/*
 * Checks CoordModel, which holds four polynomials of order 1 to 3 (forward X and Y from pixel to
 * map, inverse x and y back), a coordinate type, a pixel size and a preferred window. The tests
 * drive its public methods and compare the results with hand-traced numbers. They move from
 * evaluation and validity through text formatting and parsing per type and axis, then to the edits
 * that re-express the polynomials for a changed grid (SetLinear, Translate, Scale, Reflect,
 * AlongLine), and end with the byte block, its length-prefixed clipboard form and an older
 * four-double form. The northUp helper supplies the shared baseline, and many tests save a copy
 * first so they can assert that a refused call leaves the model equal to it. The le helpers build
 * or inspect blocks byte by byte in little-endian order.
 */
#include "image/coord_model.h"

#include "base/le.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

using namespace tarnu;

namespace {

// A tight absolute tolerance, so traced values must come out essentially exact, not merely close.
constexpr double kEps = 1e-9;
// Concatenated into expected texts and parse inputs; as a separate string its escapes cannot run
// into digits that follow.
const std::string kDeg = "\xC2\xB0"; // "°" in UTF-8

// A model X = 1000 + 10 x, Y = 2000 - 10 y in metres.
CoordModel northUp() {
    CoordModel m;
    // Origin (1000, 2000), pixel width 10, height -10: the negative height makes Y fall as the
    // line index grows, so pixel (10, 20) maps to (1100, 1800).
    m.SetLinear(CoordType::Metres, 1000, 2000, 10, -10);
    return m;
}

// Uses EXPECT rather than ASSERT, so a mismatch in the first member still lets the second be
// checked and reported.
void expectPair(std::pair<double, double> got, double x, double y) {
    EXPECT_NEAR(got.first, x, kEps);
    EXPECT_NEAR(got.second, y, kEps);
}

// Views the vector's storage without copying; each caller passes the result straight into a Read
// call while the vector is alive.
std::span<const std::byte> bytesOf(const std::vector<std::byte>& v) { return {v.data(), v.size()}; }

} // namespace

// ---------------------------------------------------------------------------------------------
// A new model and polynomial evaluation

TEST(CoordModel, NewModelIsIdentityReadingOutPixels) {
    CoordModel m;
    EXPECT_EQ(m.order(), 1);
    EXPECT_EQ(m.type(), CoordType::Pixel);
    EXPECT_EQ(m.pixelWidth(), 1.0);
    EXPECT_EQ(m.pixelHeight(), 1.0);
    // A fresh model carries an all-zero preferred window; SetLinear resets it to the same value.
    EXPECT_EQ(m.preferredWindow(), (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(m.valid());
    // Identity both ways: the forward and inverse polynomials are just x and y.
    expectPair(m.toMap(12, 34), 12, 34);
    expectPair(m.toPixel(12, 34), 12, 34);
    // MapAt formats through the model's own type, so a Pixel model yields zero-padded whole
    // numbers of at least four digits.
    EXPECT_EQ(m.MapAt(Axis::X, 12, 34), "0012");
    EXPECT_EQ(m.MapAt(Axis::Y, 12, 34), "0034");
}

TEST(CoordModel, EvaluateUsesOnlyTheTermsOfItsOrder) {
    // Terms 1, x, y, x², xy, y², x³, x²y, xy², y³ at x = 2, y = -1:
    // order 1: 1 + 2*2 + 3*(-1) = 2
    // order 2: + 4*4 + 5*(-2) + 6*1 = +12 -> 14
    // order 3: + 7*8 + 8*(4*-1) + 9*(2*1) + 10*(-1) = 56 - 32 + 18 - 10 = +32 -> 46
    std::array<double, 10> c{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Orders 1, 2 and 3 take the first 3, 6 and 10 coefficients, so the same array gives three
    // different sums.
    EXPECT_DOUBLE_EQ(CoordModel::Evaluate(c, 1, 2, -1), 2);
    EXPECT_DOUBLE_EQ(CoordModel::Evaluate(c, 2, 2, -1), 14);
    EXPECT_DOUBLE_EQ(CoordModel::Evaluate(c, 3, 2, -1), 46);
}

TEST(CoordModel, SetOrderDropsHigherTermsAndIgnoresBadOrders) {
    CoordModel m;
    // Order 3 opens all ten slots, so index 9 (y³) and index 4 (xy) can be set.
    m.setOrder(3);
    m.coeffs(CoordModel::ForwardX)[9] = 5;
    m.coeffs(CoordModel::ForwardX)[4] = 2;
    // Lowering to order 2 keeps the six terms it still uses and zeroes the cubic ones, as the
    // index-9 check shows.
    m.setOrder(2);
    EXPECT_EQ(m.order(), 2);
    EXPECT_EQ(m.coeffs(0)[9], 0.0);
    EXPECT_EQ(m.coeffs(0)[4], 2.0);
    // Orders 0 and 4 lie outside 1 to 3 and are dropped without changing anything.
    m.setOrder(0);
    m.setOrder(4);
    EXPECT_EQ(m.order(), 2);
    // Out-of-range polynomial indices are clamped, never out of bounds.
    EXPECT_EQ(&m.coeffs(-1), &m.coeffs(0));
    // Indices above 3 clamp to the last polynomial, as -1 clamps to the first.
    EXPECT_EQ(&m.coeffs(7), &m.coeffs(3));
}

// ---------------------------------------------------------------------------------------------
// Validity

TEST(CoordModel, ValidityRule) {
    EXPECT_TRUE(northUp().valid());

    CoordModel nanCoeff = northUp();
    // One non-finite coefficient anywhere, here in an inverse polynomial, makes the whole model
    // invalid.
    nanCoeff.coeffs(CoordModel::InverseY)[2] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nanCoeff.valid());

    CoordModel infSize = northUp();
    // A non-finite pixel size, or a non-finite window value below, also makes the model invalid.
    infSize.setPixelSize(std::numeric_limits<double>::infinity(), -10);
    EXPECT_FALSE(infSize.valid());

    CoordModel badWindow = northUp();
    badWindow.setPreferredWindow({0, 0, std::numeric_limits<double>::quiet_NaN(), 0});
    EXPECT_FALSE(badWindow.valid());

    CoordModel undefined;
    // The Undefined type alone is enough to fail, even with identity coefficients.
    undefined.setType(CoordType::Undefined);
    EXPECT_FALSE(undefined.valid());

    // Zero pixel size means "unknown", not unusable.
    CoordModel noSize = northUp();
    noSize.setPixelSize(0, 0);
    EXPECT_TRUE(noSize.valid());

    // A one-dimensional along-line model has a singular linear part and is still usable.
    CoordModel line = northUp();
    line.AlongLine(0, 0, 6, 4);
    EXPECT_TRUE(line.valid());
}

// ---------------------------------------------------------------------------------------------
// Formatting

TEST(CoordModel, FormatPixel) {
    // Pixel values round half away from zero to whole numbers and are padded with zeros to four
    // characters: 12.5 gives 13, 12.49 gives 12.
    EXPECT_EQ(CoordModel::Format(CoordType::Pixel, Axis::X, 12.5), "0013");
    EXPECT_EQ(CoordModel::Format(CoordType::Pixel, Axis::Y, 12.49), "0012");
    // The minus sign takes one of the four places, so -2.5 rounds to -3 and shows as "-003"; -0.4
    // rounds to zero and loses its sign.
    EXPECT_EQ(CoordModel::Format(CoordType::Pixel, Axis::X, -2.5), "-003");
    EXPECT_EQ(CoordModel::Format(CoordType::Pixel, Axis::X, -0.4), "0000");
    // Wider numbers are not cut: five digits stay five.
    EXPECT_EQ(CoordModel::Format(CoordType::Pixel, Axis::Y, 12345), "12345");
}

TEST(CoordModel, FormatMetres) {
    // Metres show the magnitude with one decimal, padded to eight characters for X and nine for Y,
    // then E or W for X and N or S for Y by sign: 123456.75 rounds to 123456.8.
    EXPECT_EQ(CoordModel::Format(CoordType::Metres, Axis::X, 123456.75), "123456.8E");
    EXPECT_EQ(CoordModel::Format(CoordType::Metres, Axis::Y, -12.04), "0000012.0S");
    EXPECT_EQ(CoordModel::Format(CoordType::Metres, Axis::Y, 5), "0000005.0N");
    // -7.25 is exact in binary, so its tenths 72.5 round away from zero to 73, shown as 7.3 with
    // W.
    EXPECT_EQ(CoordModel::Format(CoordType::Metres, Axis::X, -7.25), "000007.3W");
    // A tenth of 10 carries into the units.
    EXPECT_EQ(CoordModel::Format(CoordType::Metres, Axis::X, 99.96), "000100.0E");
    // A negative value that rounds to zero takes the positive letter.
    EXPECT_EQ(CoordModel::Format(CoordType::Metres, Axis::X, -0.04), "000000.0E");
    // Ten characters already exceed the eight-character width and print in full.
    EXPECT_EQ(CoordModel::Format(CoordType::Metres, Axis::X, 12345678.9), "12345678.9E");
}

TEST(CoordModel, FormatDegreesMinutesSeconds) {
    // Degrees show whole degrees padded to three digits for X and two for Y, then two-digit
    // minutes, seconds with two decimals and the letter: -1.5 becomes 1° 30' 00.00" W.
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, -1.5), "001" + kDeg + "30'00.00\"W");
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::Y, 51.25), "51" + kDeg + "15'00.00\"N");
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::Y, -0.5), "00" + kDeg + "30'00.00\"S");
    // 180 fills exactly the three X digits.
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, 180), "180" + kDeg + "00'00.00\"E");
    // Hundredths of a second are truncated, not rounded: 10.999999999° is 3959999.9996 hundredths.
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, 10.999999999), "010" + kDeg + "59'59.99\"E");
    // 0.2345° is 844.2 s, that is 14' 04.2".
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::Y, 1.2345), "01" + kDeg + "14'04.20\"N");
}

TEST(CoordModel, FormatDecimalDegrees) {
    // The decimal form keeps the sign in front and pads to eight characters for X and seven for Y
    // with four decimals, so -0.25 on X is "-00.2500".
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, -0.25, true), "-00.2500");
    // -1.99999 rounds to -2.0000, the carry reaching the whole degrees.
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, -1.99999, true), "-02.0000");
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::Y, 51.25, true), "51.2500");
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::Y, -0.25, true), "-0.2500");
    // 0.03125 * 10000 = 312.5 exactly: half away from zero.
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, 1.03125, true), "001.0313");
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, -1.03125, true), "-01.0313");
    // 0.99999 rounds up to 1.0000 and is padded to "001.0000"; its negative twin spends one pad
    // place on the sign.
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, 0.99999, true), "001.0000");
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, -0.99999, true), "-01.0000");
    // A value that rounds to zero loses its minus sign, as with pixels and metres.
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, -0.00001, true), "000.0000");
    // The preference only concerns degrees.
    EXPECT_EQ(CoordModel::Format(CoordType::Metres, Axis::X, 1.25, true), "000001.3E");
}

TEST(CoordModel, FormatUndefinedAndNonFinite) {
    // An Undefined type, or a value outside the enum such as a cast -7, gives the word "undefined"
    // whatever the value.
    EXPECT_EQ(CoordModel::Format(CoordType::Undefined, Axis::X, 5), "undefined");
    EXPECT_EQ(CoordModel::Format(static_cast<CoordType>(-7), Axis::Y, 5), "undefined");
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    // Non-finite values give the same word for every type.
    EXPECT_EQ(CoordModel::Format(CoordType::Pixel, Axis::X, nan), "undefined");
    EXPECT_EQ(CoordModel::Format(CoordType::Metres, Axis::X, inf), "undefined");
    EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::Y, -inf), "undefined");
    // Enormous finite values print without overflow.
    EXPECT_EQ(CoordModel::Format(CoordType::Pixel, Axis::X, 1e20), "100000000000000000000");
    // Only non-emptiness is checked here; the exact text of 1e300 degrees is not pinned down.
    EXPECT_FALSE(CoordModel::Format(CoordType::Degrees, Axis::X, 1e300).empty());
}

TEST(CoordModel, FormatPairAndMapAt) {
    // FormatPair wraps the X and Y texts in parentheses with ", " between them; 4649776.22 rounds
    // to 4649776.2.
    EXPECT_EQ(CoordModel::FormatPair(CoordType::Metres, 500000, 4649776.22), "(500000.0E, 4649776.2N)");
    EXPECT_EQ(CoordModel::FormatPair(CoordType::Pixel, 3, 4), "(0003, 0004)");
    // The decimal flag reaches both axes, so X pads to eight characters and Y to seven.
    EXPECT_EQ(CoordModel::FormatPair(CoordType::Degrees, -1.5, 51.25, true), "(-01.5000, 51.2500)");

    CoordModel m = northUp();
    // Pixel (10, 20): X = 1000 + 100, Y = 2000 - 200.
    EXPECT_EQ(m.MapAt(Axis::X, 10, 20), "001100.0E");
    EXPECT_EQ(m.MapAt(Axis::Y, 10, 20), "0001800.0N");

    CoordModel geo;
    geo.SetLinear(CoordType::Degrees, -2.0, 52.0, 0.25, -0.5);
    // Pixel (2, 1): lon -2 + 0.5 = -1.5, lat 52 - 0.5 = 51.5.
    EXPECT_EQ(geo.MapAt(Axis::X, 2, 1), "001" + kDeg + "30'00.00\"W");
    // The fourth argument asks for the decimal degree form on this single axis.
    EXPECT_EQ(geo.MapAt(Axis::Y, 2, 1, true), "51.5000");
}

// ---------------------------------------------------------------------------------------------
// Parsing

TEST(CoordModel, ParseDegrees) {
    const double expected = 51.0 + 15.0 / 60.0 + 30.0 / 3600.0; // 51.258333...
    // With unit marks the components are placed by their marks; here 51 + 15/60 + 30/3600.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::Y, "51" + kDeg + "15'30\"N"), expected, kEps);
    // The literal is split after the lone byte because a C++ hex escape keeps consuming hex
    // digits, and "15" would otherwise join it; that byte alone is read as the degree mark.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::Y,
                                  "51\xB0"
                                  "15'30\"N"),
                expected, kEps);
    // Without marks, space-separated numbers are taken as degrees, minutes and seconds in turn.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::Y, "51 15 30"), expected, kEps);
    // The axis's negative letter after spaces negates the whole value: 1° 30' W is -1.5.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "1 30' W"), -1.5, kEps);
    // Letters are matched without regard to case.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "1" + kDeg + "30'w"), -1.5, kEps);
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "12.5E"), 12.5, kEps);
    // A decimal component ends the reading.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "10.5 30'"), 10.5, kEps);
    // A unit mark places the number: 30 followed by an apostrophe is minutes.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "30'"), 0.5, kEps);
    // 36 seconds is 36 / 3600 = 0.01°.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "36\""), 0.01, kEps);
    // Spaces may stand between a number and its mark.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "2 " + kDeg + " 30 '"), 2.5, kEps);
    // Minutes and seconds take the sign of the degrees, even of "-0".
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "-1 30'"), -1.5, kEps);
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "-0" + kDeg + "30'"), -0.5, kEps);
    // The minus on the minutes is ignored because the degrees are positive: 10 + 30/60 = 10.5.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "10 -30'"), 10.5, kEps);
    // Marks let minutes come before degrees; the later -10° still gives its sign to the 30
    // minutes, so the result is -10.5.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "30' -10" + kDeg), -10.5, kEps);
    // Only the axis's own negative letter negates.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::Y, "45 N"), 45, kEps);
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "45 S"), 45, kEps);
    // Trailing spaces are skipped, and a lowercase s still negates on Y.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::Y, "45 s  "), -45, kEps);
    // The decimal display reads back.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "-00.2500"), -0.25, kEps);
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "-02.0000"), -2, kEps);
    // A comma is accepted as the decimal separator, so "1,5" is 1.5 and not two components.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Degrees, Axis::X, "1,5"), 1.5, kEps);
}

TEST(CoordModel, ParseMetresAndPixels) {
    // Leading zeros and the S letter, which negates on Y, read back from the metres display.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Metres, Axis::Y, "0000012.0S"), -12.0, kEps);
    EXPECT_NEAR(CoordModel::Parse(CoordType::Metres, Axis::X, "123456.8E"), 123456.8, kEps);
    // The comma works as the decimal separator for metres too.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Metres, Axis::X, "123456,8"), 123456.8, kEps);
    EXPECT_NEAR(CoordModel::Parse(CoordType::Metres, Axis::X, "  -42.5"), -42.5, kEps);
    // A number may start with its decimal point.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Metres, Axis::X, ".5"), 0.5, kEps);
    // Only one component for metres.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Metres, Axis::X, "12 34"), 12, kEps);

    // Pixel text is read as a whole number, truncated toward zero, so 12.9 and -12.9 give 12 and
    // -12 where Format would round them to 13 and -13.
    EXPECT_EQ(CoordModel::Parse(CoordType::Pixel, Axis::X, "0013"), 13);
    EXPECT_EQ(CoordModel::Parse(CoordType::Pixel, Axis::X, "12.9"), 12);
    EXPECT_EQ(CoordModel::Parse(CoordType::Pixel, Axis::Y, "-12.9"), -12);
}

TEST(CoordModel, ParseNeverFails) {
    // Every type, Undefined included, returns zero for text without a usable number instead of
    // signalling an error.
    for (CoordType t : {CoordType::Pixel, CoordType::Metres, CoordType::Degrees, CoordType::Undefined}) {
        EXPECT_EQ(CoordModel::Parse(t, Axis::X, ""), 0.0);
        EXPECT_EQ(CoordModel::Parse(t, Axis::X, "abc"), 0.0);
        EXPECT_EQ(CoordModel::Parse(t, Axis::Y, "-"), 0.0);
        EXPECT_EQ(CoordModel::Parse(t, Axis::Y, "."), 0.0);
        // The first byte of the two-byte degree mark, standing alone, is an incomplete sequence
        // and still gives zero.
        EXPECT_EQ(CoordModel::Parse(t, Axis::Y, "\xC2"), 0.0);
        // Only signs, separators and mark bytes with no digit also give zero.
        EXPECT_EQ(CoordModel::Parse(t, Axis::Y, "--..,,''\"\"\xB0"), 0.0);
        // Five hundred nines exceed the range of a double, yet the result stays finite.
        EXPECT_TRUE(std::isfinite(CoordModel::Parse(t, Axis::X, std::string(500, '9'))));
    }
    // "12." is the whole number 12.
    EXPECT_NEAR(CoordModel::Parse(CoordType::Metres, Axis::X, "12."), 12, kEps);
}

TEST(CoordModel, DegreesTextRoundTrips) {
    // Every shown value reads back to a value that shows the same, including those whose
    // hundredths of a second are not exact in binary.
    for (int deg : {0, 1, 51, 179})
        for (int min : {0, 15, 59})
            for (int hundredths : {0, 1, 3000, 5999}) {
                char text[64];
                // Builds a W text in the display layout: three-digit degrees, two-digit minutes,
                // and seconds split into whole and hundredths, so 5999 becomes 59.99.
                std::snprintf(text, sizeof text, "%03d\xC2\xB0%02d'%02d.%02d\"W", deg, min, hundredths / 100,
                              hundredths % 100);
                if (deg == 0 && min == 0 && hundredths == 0) continue; // zero shows as E
                double v = CoordModel::Parse(CoordType::Degrees, Axis::X, text);
                EXPECT_LT(v, 0.0) << text;
                // Formatting the parsed value must reproduce the input byte for byte, so parsing
                // must not land just below a hundredth that Format's truncation would then drop.
                EXPECT_EQ(CoordModel::Format(CoordType::Degrees, Axis::X, v), text);
            }
}

// ---------------------------------------------------------------------------------------------
// SetLinear

TEST(CoordModel, SetLinearBuildsForwardAndInverse) {
    CoordModel m;
    // The order, the higher coefficient and the window set here show that SetLinear discards them.
    m.setOrder(3);
    m.coeffs(CoordModel::ForwardX)[7] = 4;
    m.setPreferredWindow({1, 2, 3, 4});
    // SetLinear rebuilds the model at order 1 from the origin and pixel size, filling the inverse
    // polynomials too.
    m.SetLinear(CoordType::Metres, 500000, 4650000, 30, -30);
    EXPECT_EQ(m.order(), 1);
    EXPECT_EQ(m.type(), CoordType::Metres);
    EXPECT_EQ(m.pixelWidth(), 30);
    EXPECT_EQ(m.pixelHeight(), -30);
    EXPECT_EQ(m.preferredWindow(), (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_EQ(m.coeffs(CoordModel::ForwardX)[7], 0.0);
    // Pixel (10, 20) -> (500000 + 300, 4650000 - 600).
    expectPair(m.toMap(10, 20), 500300, 4649400);
    // The inverse maps the traced point back to (10, 20).
    expectPair(m.toPixel(500300, 4649400), 10, 20);
    EXPECT_TRUE(m.valid());
}

TEST(CoordModel, SetLinearIgnoresZeroOrNonFinitePixelSize) {
    CoordModel m = northUp();
    const CoordModel before = m;
    // A zero width or height leaves no inverse to divide by; SetLinear then changes nothing, not
    // even the type, as equality with the saved copy shows.
    m.SetLinear(CoordType::Degrees, 1, 2, 0, 1);
    EXPECT_EQ(m, before);
    m.SetLinear(CoordType::Degrees, 1, 2, 1, 0);
    EXPECT_EQ(m, before);
    m.SetLinear(CoordType::Degrees, 1, 2, std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_EQ(m, before);
}

// ---------------------------------------------------------------------------------------------
// Translate, Scale, Reflect

TEST(CoordModel, TranslateFollowsAnExtraction) {
    CoordModel m = northUp();
    // Translate(dx, dy) re-expresses the model so that new pixel (0, 0) is old pixel (dx, dy), as
    // after cutting out a region.
    m.Translate(100, 50);
    // New pixel (0, 0) is old pixel (100, 50): (1000 + 1000, 2000 - 500).
    expectPair(m.toMap(0, 0), 2000, 1500);
    expectPair(m.toPixel(2000, 1500), 0, 0);
    // The old origin now lies at negative pixel coordinates.
    expectPair(m.toPixel(1000, 2000), -100, -50);
}

TEST(CoordModel, TranslateReExpandsHigherTermsExactly) {
    CoordModel m;
    // Translate leaves Pixel models alone (see the test further down), so a map type is set first.
    m.setType(CoordType::Metres);
    m.setOrder(3);
    auto& fx = m.coeffs(CoordModel::ForwardX);
    auto& fy = m.coeffs(CoordModel::ForwardY);
    // Clearing both polynomials removes the identity x and y terms, so only the chosen term
    // remains.
    fx = {};
    fy = {};
    fx[6] = 1; // X = x³
    fy[8] = 1; // Y = x y²
    // Substituting x + 2 for x expands each power by the binomial rule into lower terms with exact
    // integer coefficients.
    m.Translate(2, 0);
    // (x + 2)³ = x³ + 6x² + 12x + 8
    EXPECT_EQ(m.coeffs(0), (std::array<double, 10>{8, 12, 0, 6, 0, 0, 1, 0, 0, 0}));
    // (x + 2) y² = x y² + 2 y²
    EXPECT_EQ(m.coeffs(1), (std::array<double, 10>{0, 0, 0, 0, 0, 2, 0, 0, 1, 0}));

    CoordModel n;
    n.setType(CoordType::Degrees);
    n.setOrder(3);
    n.coeffs(0) = {};
    n.coeffs(0)[8] = 1; // x y²
    n.Translate(1, 2);
    // (x + 1)(y + 2)² = x y² + 4 x y + 4 x + y² + 4 y + 4
    EXPECT_EQ(n.coeffs(0), (std::array<double, 10>{4, 4, 4, 0, 4, 1, 0, 0, 1, 0}));
}

TEST(CoordModel, TranslateSkipsPixelModelsUnlessForced) {
    CoordModel m;
    // Unforced, a Pixel model keeps its identity.
    m.Translate(5, 7);
    EXPECT_EQ(m, CoordModel());
    // Forced, the shift applies as to any model, so new (0, 0) reads out as (5, 7).
    m.Translate(5, 7, true);
    expectPair(m.toMap(0, 0), 5, 7);
    expectPair(m.toPixel(5, 7), 0, 0);
}

TEST(CoordModel, ScaleFollowsAResampledGrid) {
    CoordModel m = northUp();
    // Scale(sx, sy) substitutes sx·x and sy·y, so each new pixel covers sx by sy old ones and the
    // pixel size becomes 10·2 = 20 by -10·3 = -30.
    m.Scale(2, 3);
    // New pixel (1, 1) is old pixel (2, 3): (1000 + 20, 2000 - 30).
    expectPair(m.toMap(1, 1), 1020, 1970);
    expectPair(m.toPixel(1020, 1970), 1, 1);
    EXPECT_EQ(m.pixelWidth(), 20);
    EXPECT_EQ(m.pixelHeight(), -30);

    CoordModel c;
    // A map type is needed because Scale skips Pixel models.
    c.setType(CoordType::Metres);
    c.setOrder(3);
    c.coeffs(0) = {};
    c.coeffs(0)[7] = 1; // x² y -> (2x)² (3y) = 12 x² y
    c.Scale(2, 3);
    // 2² · 3 = 12.
    EXPECT_EQ(c.coeffs(0)[7], 12);
}

TEST(CoordModel, ScaleIsSkippedForPixelModelsAndZeroFactors) {
    CoordModel pixel;
    // A Pixel model is left at its identity.
    pixel.Scale(2, 2);
    EXPECT_EQ(pixel, CoordModel());

    CoordModel m = northUp();
    const CoordModel before = m;
    // Neither factor may be zero or non-finite; otherwise the model stays exactly as it was.
    m.Scale(0, 2);
    EXPECT_EQ(m, before);
    m.Scale(2, std::numeric_limits<double>::infinity());
    EXPECT_EQ(m, before);
}

TEST(CoordModel, ReflectMirrorsColumnsLinesOrBoth) {
    // A 100 x 50 image; the last column is 99, the last line 49.
    CoordModel cols = northUp();
    // Mode 1 mirrors columns about the last index, width - 1 = 99: new x = 99 - x, so X at column
    // 0 is 1000 + 10·99 = 1990, and the pixel width turns negative.
    cols.Reflect(1, 100, 50);
    expectPair(cols.toMap(0, 0), 1990, 2000);
    expectPair(cols.toMap(99, 0), 1000, 2000);
    EXPECT_EQ(cols.pixelWidth(), -10);

    CoordModel lines = northUp();
    // Mode 2 mirrors lines: new y = 49 - y gives Y = 2000 - 10·49 = 1510, and the height flips to
    // +10.
    lines.Reflect(2, 100, 50);
    expectPair(lines.toMap(0, 0), 1000, 1510);
    EXPECT_EQ(lines.pixelHeight(), 10);

    CoordModel both = northUp();
    // Mode 3 does both, and the inverse follows, sending the old origin to the far corner (99,
    // 49).
    both.Reflect(3, 100, 50);
    expectPair(both.toMap(0, 0), 1990, 1510);
    expectPair(both.toPixel(1990, 1510), 0, 0);
    expectPair(both.toPixel(1000, 2000), 99, 49);

    // Mirroring twice restores the model with exact equality, not just within a tolerance.
    both.Reflect(3, 100, 50);
    EXPECT_EQ(both, northUp());

    CoordModel pixel;
    // Pixel models are left alone here too.
    pixel.Reflect(3, 100, 50);
    EXPECT_EQ(pixel, CoordModel());
}

// ---------------------------------------------------------------------------------------------
// AlongLine

TEST(CoordModel, AlongLineXMajor) {
    // (10, 20) to (15, 23), end exclusive: dx 4, dy 2, slope 0.5.
    CoordModel m;
    // The return value is the major-axis step count; afterwards toMap(t, 0) gives the point t
    // steps along, x = 10 + t, y = 20 + 0.5 t.
    EXPECT_EQ(m.AlongLine(10, 20, 15, 23), 4);
    expectPair(m.toMap(0, 0), 10, 20);
    expectPair(m.toMap(2, 0), 12, 21);
    expectPair(m.toMap(4, 0), 14, 22);

    // Backwards: from (15, 23) to (10, 20): dx -4, dy -2.
    CoordModel back;
    // Going backwards the steps are negative: t = 4 gives (15 - 4, 23 - 0.5·4) = (11, 21).
    EXPECT_EQ(back.AlongLine(15, 23, 10, 20), 4);
    expectPair(back.toMap(4, 0), 11, 21);
}

TEST(CoordModel, AlongLineYMajorVerticalAndHorizontal) {
    CoordModel m; // (0, 0) to (3, 9): dx 2, dy 8, slope 0.25 along y
    // |dy| > |dx| makes y the major axis: y = t, x = 0.25 t, so t = 4 is (1, 4).
    EXPECT_EQ(m.AlongLine(0, 0, 3, 9), 8);
    expectPair(m.toMap(4, 0), 1, 4);
    expectPair(m.toMap(8, 0), 2, 8);

    CoordModel vertical; // dx 0, dy 3
    // An axis that does not move is not shortened, so dx stays 0 while dy = 9 - 1 - 5 = 3.
    EXPECT_EQ(vertical.AlongLine(5, 5, 5, 9), 3);
    expectPair(vertical.toMap(3, 0), 5, 8);

    CoordModel up; // dx 0, dy -3
    // Upwards the one-pixel cut comes from the other side: dy = 5 + 1 - 9 = -3, and t = 3 reaches
    // y = 6.
    EXPECT_EQ(up.AlongLine(5, 9, 5, 5), 3);
    expectPair(up.toMap(3, 0), 5, 6);

    CoordModel horizontal; // dx 3, dy 0
    EXPECT_EQ(horizontal.AlongLine(5, 5, 9, 5), 3);
    expectPair(horizontal.toMap(3, 0), 8, 5);
}

TEST(CoordModel, AlongLineSinglePixel) {
    CoordModel m;
    // When both steps shrink to zero the count is 0 and the line collapses to its start: only the
    // constants 7 and 8 remain, with every x and y coefficient zero.
    EXPECT_EQ(m.AlongLine(7, 8, 8, 9), 0);
    expectPair(m.toMap(0, 0), 7, 8);
    EXPECT_EQ(m.coeffs(0)[1], 0.0);
    EXPECT_EQ(m.coeffs(1)[1], 0.0);
    EXPECT_EQ(m.coeffs(0)[2], 0.0);
    EXPECT_EQ(m.coeffs(1)[2], 0.0);
}

TEST(CoordModel, AlongLineOfAMapModelAndItsInverse) {
    CoordModel m = northUp();
    // On a map model the line is composed with the existing forward polynomials: t first picks a
    // pixel on the line, then northUp maps it.
    EXPECT_EQ(m.AlongLine(0, 0, 5, 3), 4); // dx 4, dy 2, slope 0.5
    // t = 2 is pixel (2, 1): (1000 + 20, 2000 - 10).
    expectPair(m.toMap(2, 0), 1020, 1990);
    EXPECT_EQ(m.MapAt(Axis::X, 2, 0), "001020.0E");
    // The inverse gives t and the distance off the line (0 on it).
    expectPair(m.toPixel(1020, 1990), 2, 0);
    // Pixel (2, 3) lies 3 - 0.5 * 2 = 2 lines off the line.
    expectPair(m.toPixel(1020, 1970), 2, 2);

    CoordModel back = northUp();
    EXPECT_EQ(back.AlongLine(20, 10, 10, 0), 9); // dx -9, dy -9: y-major, slope 1, backwards
    // t = 3 is pixel (17, 7): (1170, 1930).
    expectPair(back.toMap(3, 0), 1170, 1930);
    // The inverse gives back t = 3 with zero offset, because (1170, 1930) lies on the line.
    expectPair(back.toPixel(1170, 1930), 3, 0);
}

TEST(CoordModel, AlongLineReducesHigherTerms) {
    CoordModel q;
    q.setOrder(2);
    // q stays a Pixel model; unlike Translate, AlongLine still rewrites it.
    q.coeffs(0) = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}; // X = x²
    q.coeffs(1) = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}; // Y = x y
    // Substituting x = t and y = 0.5 t turns both quadratic terms into t² terms in slot 3, the x²
    // position; Y's slot 3 gets 1·0.5.
    q.AlongLine(0, 0, 5, 3);                      // x = t, y = 0.5 t
    EXPECT_DOUBLE_EQ(q.coeffs(0)[3], 1.0);
    EXPECT_DOUBLE_EQ(q.coeffs(1)[3], 0.5);
    // t = 2: X = 2² = 4, Y = 0.5·4 = 2.
    expectPair(q.toMap(2, 0), 4, 2);

    CoordModel c;
    c.setOrder(3);
    c.coeffs(0) = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}; // X = x y²
    c.coeffs(1) = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}; // Y = y³
    // (0, 0) to (-3, -9): dx -2, dy -8, y-major, slope 0.25, backwards: x = -t/4, y = -t.
    EXPECT_EQ(c.AlongLine(0, 0, -3, -9), 8);
    // x y² with x = -t/4 and y = -t is -t³/4, and y³ is -t³; both land in slot 6, the x³ position.
    EXPECT_DOUBLE_EQ(c.coeffs(0)[6], -0.25);
    EXPECT_DOUBLE_EQ(c.coeffs(1)[6], -1.0);
    expectPair(c.toMap(4, 0), -16, -64); // pixel (-1, -4): -1 * 16, -64
}

// ---------------------------------------------------------------------------------------------
// Block, clipboard and copy

TEST(CoordModel, WriteLaysOutTheBlock) {
    CoordModel m = northUp();
    m.setPreferredWindow({1, 2, 3, 4});
    std::vector<std::byte> b = m.Write();
    // The block holds 32 bytes per term (four doubles: forward X, forward Y, inverse x, inverse
    // y), then 56 fixed bytes: one type byte, four window doubles, two pixel-size doubles and
    // seven padding bytes; three terms give 96 + 56 = 152.
    ASSERT_EQ(b.size(), 32u * 3 + 56);
    auto d = [&](std::size_t at) { return le::load<double>(b.data() + at); };
    // Term 0: forward X, forward Y, inverse x, inverse y constants.
    EXPECT_EQ(d(0), 1000);
    EXPECT_EQ(d(8), 2000);
    // The inverse of northUp is x = (X - 1000)/10 = -100 + 0.1 X and y = (2000 - Y)/10 = 200 - 0.1
    // Y, hence the constants -100 and 200.
    EXPECT_EQ(d(16), -100);
    EXPECT_EQ(d(24), 200);
    // Term 1 (x), term 2 (y).
    EXPECT_EQ(d(32), 10);
    EXPECT_EQ(d(40), 0);
    // Compared exactly, so the stored inverse coefficient equals the double nearest 0.1.
    EXPECT_EQ(d(48), 0.1);
    // Term 2 starts at offset 64; its forward Y and inverse y slots hold -10 and -0.1.
    EXPECT_EQ(d(64 + 8), -10);
    EXPECT_EQ(d(64 + 24), -0.1);
    // The type byte sits at offset 96, right after the terms; Metres is stored as 1.
    EXPECT_EQ(b[96], std::byte{1});
    // The window fills the unaligned offsets 97 to 128, so d(121) is its fourth value; the pixel
    // size follows at 129 and 137.
    EXPECT_EQ(d(97), 1);
    EXPECT_EQ(d(121), 4);
    EXPECT_EQ(d(129), 10);
    EXPECT_EQ(d(137), -10);
    // Padding bytes 145 to 151 are written as zeros.
    for (std::size_t i = 145; i < 152; ++i) EXPECT_EQ(b[i], std::byte{0});
}

TEST(CoordModel, ReadAHandMadeBlock) {
    // Order 1, X = 5 + 2x, Y = 7 - 3y, inverse omitted (zero), type degrees, pixel size 2 by -3.
    le::Writer w;
    // Term-major rows, as Write lays them out, with the inverse slots left zero.
    double terms[3][4] = {{5, 7, 0, 0}, {2, 0, 0, 0}, {0, -3, 0, 0}};
    for (auto& t : terms)
        for (double v : t) w.put<double>(v);
    // Type byte 2 is read as Degrees.
    w.put<std::uint8_t>(2);
    for (double v : {10.0, 20.0, 30.0, 40.0}) w.put<double>(v);
    w.put<double>(2);
    w.put<double>(-3);
    for (int i = 0; i < 7; ++i) w.put<std::uint8_t>(0xAA); // padding is not read
    std::vector<std::byte> block = w.take();
    CoordModel m;
    ASSERT_TRUE(m.Read(bytesOf(block)));
    EXPECT_EQ(m.order(), 1);
    EXPECT_EQ(m.type(), CoordType::Degrees);
    // toMap(1, 1) = (5 + 2, 7 - 3) = (7, 4).
    expectPair(m.toMap(1, 1), 7, 4);
    EXPECT_EQ(m.preferredWindow(), (std::array<double, 4>{10, 20, 30, 40}));
    EXPECT_EQ(m.pixelWidth(), 2);
    EXPECT_EQ(m.pixelHeight(), -3);
}

TEST(CoordModel, BlocksRoundTripForEveryOrder) {
    for (int order = 1; order <= 3; ++order) {
        CoordModel m;
        m.setType(order == 2 ? CoordType::Degrees : CoordType::Metres);
        m.setOrder(order);
        // coordTermCount gives the slots per polynomial for the order: 3, 6 or 10, as the block
        // sizes show.
        int n = coordTermCount(order);
        for (int p = 0; p < 4; ++p)
            for (int t = 0; t < n; ++t) m.coeffs(p)[t] = p * 100 + t + 0.5;
        m.setPreferredWindow({-1.5, 2.5, 3.5, -4.5});
        m.setPixelSize(0.25, -0.125);
        std::vector<std::byte> b = m.Write();
        // The size is 32 n + 56: 152, 248 and 376 for the three orders.
        EXPECT_EQ(b.size(), static_cast<std::size_t>(32 * n + 56));
        CoordModel r;
        ASSERT_TRUE(r.Read(bytesOf(b)));
        EXPECT_EQ(r, m);

        std::vector<std::byte> clip = m.WriteClipboard();
        // The clipboard form puts the block's size in front as a 4-byte little-endian integer.
        ASSERT_EQ(clip.size(), b.size() + 4);
        EXPECT_EQ(le::load<std::uint32_t>(clip.data()), b.size());
        CoordModel rc;
        ASSERT_TRUE(rc.ReadClipboard(bytesOf(clip)));
        EXPECT_EQ(rc, m);
    }

    CoordModel undefined;
    undefined.setType(CoordType::Undefined);
    std::vector<std::byte> b = undefined.Write();
    // Undefined is stored as type byte 0xFF and reads back.
    EXPECT_EQ(b[96], std::byte{0xFF});
    CoordModel r;
    ASSERT_TRUE(r.Read(bytesOf(b)));
    EXPECT_EQ(r.type(), CoordType::Undefined);
}

TEST(CoordModel, ReadRefusesMalformedBlocks) {
    CoordModel source;
    source.setType(CoordType::Metres);
    source.setOrder(2);
    std::vector<std::byte> good = source.Write(); // 248 bytes

    CoordModel m = northUp();
    const CoordModel before = m;
    // All-zero blocks whose sizes miss 152, 248 and 376, the sizes for 3, 6 and 10 terms, are
    // refused, and each refusal leaves the model as it was.
    for (std::size_t size : {0u, 1u, 55u, 56u, 151u, 153u, 184u, 247u, 249u, 375u, 377u}) {
        std::vector<std::byte> b(size, std::byte{0});
        EXPECT_FALSE(m.Read(bytesOf(b))) << size;
        EXPECT_EQ(m, before) << size;
    }
    std::vector<std::byte> truncated(good.begin(), good.end() - 1);
    // The length must match a term count exactly; one byte short or long is refused.
    EXPECT_FALSE(m.Read(bytesOf(truncated)));
    std::vector<std::byte> longer = good;
    longer.push_back(std::byte{0});
    EXPECT_FALSE(m.Read(bytesOf(longer)));
    std::vector<std::byte> badType = good;
    // Offset 32·6 = 192 is the type byte of a six-term block; 3 is not a value Read accepts there.
    badType[32 * 6] = std::byte{3};
    EXPECT_FALSE(m.Read(bytesOf(badType)));
    EXPECT_EQ(m, before);
    // The untouched good block still reads and reproduces the source.
    EXPECT_TRUE(m.Read(bytesOf(good)));
    EXPECT_EQ(m, source);
}

TEST(CoordModel, ReadClipboardChecksSizeAndLength) {
    CoordModel source = northUp();
    std::vector<std::byte> clip = source.WriteClipboard(); // s = 152

    CoordModel m;
    const CoordModel before = m;
    // Each refusal must also leave m equal to its default copy.
    auto refuses = [&](const std::vector<std::byte>& data) {
        bool ok = m.ReadClipboard(bytesOf(data));
        EXPECT_EQ(m, before);
        return !ok;
    };
    EXPECT_TRUE(refuses({}));
    // Three bytes cannot hold the 4-byte size field.
    EXPECT_TRUE(refuses({std::byte{152}, std::byte{0}, std::byte{0}}));
    // Data shorter than the block its size announces.
    EXPECT_TRUE(refuses(std::vector<std::byte>(clip.begin(), clip.end() - 1)));
    // Sizes whose term count is not 3, 6 or 10: s = 40 (below the fixed part), 184 (n = 4).
    for (std::uint32_t s : {0u, 40u, 55u, 184u, 0xFFFFFFFFu}) {
        std::vector<std::byte> data = clip;
        le::store<std::uint32_t>(data.data(), s);
        // Padding to 400 data bytes covers every announced size except 0xFFFFFFFF, so those
        // refusals come from the term count, not from missing data.
        data.resize(4 + 400);
        EXPECT_TRUE(refuses(data)) << s;
    }
    // A size rounded up by the allocator still gives n = ((159 / 8) - 7) / 4 = 3.
    std::vector<std::byte> slack = clip;
    // Only the bytes the derived count needs are parsed; the seven zero bytes resize adds are
    // slack and ignored.
    le::store<std::uint32_t>(slack.data(), 159);
    slack.resize(4 + 159, std::byte{0});
    ASSERT_TRUE(m.ReadClipboard(bytesOf(slack)));
    EXPECT_EQ(m, source);
}

TEST(CoordModel, ReadOlderLinearForm) {
    le::Writer w;
    // The older form is four doubles (origin X, origin Y, pixel width, pixel height), with the
    // type passed separately.
    for (double v : {300000.0, 5000000.0, 25.0, -25.0}) w.put<double>(v);
    std::vector<std::byte> b = w.take();
    CoordModel m;
    ASSERT_TRUE(m.ReadOlder(bytesOf(b), CoordType::Metres));
    // (300000 + 25·2, 5000000 - 25·4) = (300050, 4999900).
    expectPair(m.toMap(2, 4), 300050, 4999900);
    EXPECT_EQ(m.type(), CoordType::Metres);

    const CoordModel before = m;
    std::vector<std::byte> shortBlock(b.begin(), b.end() - 1);
    // 31 bytes are too few for the four doubles.
    EXPECT_FALSE(m.ReadOlder(bytesOf(shortBlock), CoordType::Metres));
    // A zero width at offset 16 is refused, like a zero size in SetLinear, and neither refusal
    // touches the model.
    le::store<double>(b.data() + 16, 0.0);
    EXPECT_FALSE(m.ReadOlder(bytesOf(b), CoordType::Metres));
    EXPECT_EQ(m, before);
}

TEST(CoordModel, CopyTakesEveryField) {
    CoordModel source = northUp();
    // Order 2, a nonzero inverse y² slot and a window make every part differ from a default model,
    // so Copy must carry all of them.
    source.setOrder(2);
    source.coeffs(CoordModel::InverseY)[5] = 0.5;
    source.setPreferredWindow({1, 2, 3, 4});
    CoordModel m;
    m.Copy(source);
    EXPECT_EQ(m, source);
    EXPECT_EQ(m.order(), 2);
    EXPECT_EQ(m.type(), CoordType::Metres);
    EXPECT_EQ(m.pixelHeight(), -10);
    EXPECT_EQ(m.preferredWindow(), source.preferredWindow());
}
