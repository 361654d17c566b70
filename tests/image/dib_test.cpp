/*
 * Exercises the CDIB image class and its helpers with Google Test, covering block allocation and
 * attachment, null rules, value statistics, display ranges, histogram classes, display building,
 * value reading, line sampling, area statistics, text output, block extraction, reflection,
 * remapping and palettes. Helpers in the anonymous namespace build images of each raw layout
 * (makeImage from the test support, rawImage for 8-bit unsigned raw data, colourImage for 24-bit
 * pixels) and read them back as display bytes or converted values, top line first. Display
 * building is checked against slowDisplay, a per-pixel restatement of the stretch rules, so the
 * fast and multithreaded paths must agree with it byte for byte. Tests that change the thread
 * count hold a ThreadCountGuard so later tests run with the default count.
 */
#include "image/dib.h"

#include "base/le.h"
#include "base/parallel.h"
#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tarnu;
using test::makeImage;

namespace {

// Used both as a stored float value and as a probe for null tests; because NaN never compares
// equal to itself, results holding it are checked with isnan, sameValues or bit patterns instead
// of ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The exact bit pattern GetValue returns for a pixel the null rule matches; tests compare bits
// through bitsOf, because a == comparison against any NaN would always fail.
constexpr std::uint64_t kNullBits = 0x7FFFFFFFE0000000ull;

// The seven raw layouts a display can be built from: 8-bit unsigned raw data only arrives
// through Attach, the others through AllocateImage.
constexpr int kRawCodes[] = {8, 9, 16, 17, 32, 33, 34};

// Arguments come in the order min, max, secondLow, secondHigh, so makeStats(0, 100, 5, 90) means a
// lowest value 0, a second-lowest 5, a second-highest 90 and a highest 100.
ValueStats makeStats(double min, double max, double secondLow, double secondHigh) {
    ValueStats s;
    s.min = min;
    s.max = max;
    s.secondLow = secondLow;
    s.secondHigh = secondHigh;
    return s;
}

/// Display bytes, top line first, without padding.
std::vector<int> displayOf(const CDIB& d) {
    // Takes width() bytes from each row, one byte per pixel, so it reads 8-bit displays only and
    // skips the padding at the end of every row.
    std::vector<int> out;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) out.push_back(std::to_integer<int>(d.display().row(y)[x]));
    return out;
}

/// Stored values of the data block, top line first.
std::vector<double> valuesOf(const CDIB& d) {
    // The data block is read with the image's own data kind when there is raw data; otherwise its
    // bytes are read as unsigned, which is how 8-bit images expose their display bytes as values.
    const PackedBitmap& b = d.dataBlock();
    // One slot per pixel, filled line by line, so index y * width + x holds pixel (x, y), the same
    // order displayOf and slowDisplayOf use.
    std::vector<double> out(static_cast<std::size_t>(d.width()) * d.height());
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), b.bits(), d.hasRaw() ? d.dataKind() : DataKind::Unsigned, d.width(),
                   out.data() + static_cast<std::size_t>(y) * d.width());
    return out;
}

/// An image with a raw block of the given layout, 8-bit unsigned included.
CDIB rawImage(int width, int height, int code, const std::vector<double>& values) {
    // Code 8 goes through AllocateImage without a raw block, so an 8-bit unsigned raw block has to
    // be built by hand and attached; every other code is left to makeImage.
    if (code != 8) return makeImage(width, height, code, values);
    PackedBitmap raw = CDIB::AllocateBlock(width, height, 8);
    ValueStats s;
    for (int y = 0; y < height; ++y) {
        // storeRow packs each line of doubles into the raw block, while s.add gathers the
        // statistics that Attach then uses to derive the display range.
        storeRow(values.data() + static_cast<std::size_t>(y) * width, 8, DataKind::Unsigned, width, raw.row(y).data());
        for (int x = 0; x < width; ++x) s.add(values[static_cast<std::size_t>(y) * width + x]);
    }
    CDIB d;
    // The display block is a fresh 8-bit block; file format 1 is passed, which Attach raises
    // because a raw block is present.
    d.Attach(CDIB::AllocateBlock(width, height, 8), 1, std::move(raw), DataKind::Unsigned, &s);
    return d;
}

/// A 24-bit colour image from 0xRRGGBB pixels.
CDIB colourImage(int width, int height, const std::vector<std::uint32_t>& rgb) {
    // Each pixel takes three bytes, written low byte first, so the blue part of 0xRRGGBB lands in
    // p[0] and the red part in p[2].
    PackedBitmap b = CDIB::AllocateBlock(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = rgb[static_cast<std::size_t>(y) * width + x];
            auto p = b.row(y).subspan(3 * static_cast<std::size_t>(x), 3);
            p[0] = static_cast<std::byte>(c & 255);
            p[1] = static_cast<std::byte>((c >> 8) & 255);
            p[2] = static_cast<std::byte>((c >> 16) & 255);
        }
    CDIB d;
    // No raw block and no statistics, so the image holds only the 24-bit block and keeps its
    // initial display range.
    d.Attach(std::move(b), 1, PackedBitmap(), DataKind::Unsigned, nullptr);
    return d;
}

/// Values spread over a format's whole range, its limits and a few small numbers first.
std::vector<double> spreadValues(int code, std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<double> v;
    // Float data starts with signed zeros, fractions, the largest float magnitudes, a tiny value
    // and numbers just outside the 32-bit integer range, so both conversion and null paths meet
    // their edge cases.
    if (code == 34) {
        for (double s : {0.0, -0.0, 1.0, -1.0, 0.5, 0.25, 9.0, 99.0, 3.4028234663852886e38, -3.4028234663852886e38,
                         1e-30, -1e-30, 4294967296.0, -2147483649.0})
            v.push_back(s);
        std::uniform_real_distribution<double> wide(-1e6, 1e6), narrow(-2, 2);
        while (v.size() < count) {
            // Even positions draw from the narrow range and odd ones from the wide range, mixing
            // fractions near zero with large magnitudes.
            const double x = v.size() % 2 ? wide(rng) : narrow(rng);
            // Rounding through float makes each value exactly representable in the 32-bit float
            // block, so values read back through valuesOf equal the ones written.
            v.push_back(static_cast<double>(static_cast<float>(x)));
        }
        return v;
    }
    // For integer formats the limits come from formatRange, e.g. 0 and 65535 for unsigned 16-bit
    // data.
    const FormatRange r = formatRange(formatBits(code), formatKind(code));
    for (double s : {r.lo, r.hi, 0.0, 1.0, 9.0, 99.0, -1.0, -7.0, 100.0})
        if (s >= r.lo && s <= r.hi) v.push_back(s);
    std::uniform_real_distribution<double> any(r.lo, r.hi), small(-300, 300);
    while (v.size() < count) {
        // Positions divisible by three draw from -300..300, the rest from the whole range;
        // rounding keeps every value whole, and the clamp below pulls small draws back inside
        // narrow or unsigned formats.
        const double x = std::round(v.size() % 3 ? any(rng) : small(rng));
        v.push_back(std::clamp(x, r.lo, r.hi));
    }
    return v;
}

/// The display byte of one raw value, written straight from the rules of the display build.
std::uint8_t slowDisplay(double v, double lower, double upper, int transform, int levels, const std::uint8_t* map) {
    // Any transform other than 1 is treated as linear, matching what
    // AnyTransformOtherThanOneIsLinear expects of BuildDisplay.
    if (transform != 1) transform = 0;
    // Degenerate ranges are widened in this order: a zero upper different from lower becomes 1;
    // equal ends below zero set upper to 1; equal ends at or above zero set lower to 0 and, if
    // upper is 0 too, upper to 1. For example 10..10 becomes 0..10 and -3..-3 becomes -3..1.
    if (upper != lower && upper == 0) upper = 1;
    if (upper == lower) {
        if (upper < 0) {
            upper = 1;
        } else {
            lower = 0;
            if (upper == 0) upper = 1;
        }
    }
    // The log transform is log10(x + 1) only for positive x; zero and negative values pass
    // unchanged, so f(-10) is -10 while f(99) is 2.
    auto f = [&](double x) { return transform == 1 && x > 0 ? std::log10(x + 1) : x; };
    const double fl = f(lower);
    // A scale computed from an upper below lower is negative, which inverts the ramp, e.g. range
    // 5..1 gives 255 / -4 = -63.75.
    const double scale = (levels - 1) / (f(upper) - fl);
    if (map) {
        // The map path measures the raw value from f(lower) without applying the transform to v,
        // and clamps to the map's levels instead of 0..255.
        const double t = (v - fl) * scale;
        int index;
        // Below the range gives index 0, inside it rounds half up, at or above levels - 1 gives
        // the last entry; with 4 levels over 0..24 the scale is 0.125, so 12 gives t 1.5 and index
        // 2.
        if (t < 0) index = 0;
        else if (t < levels - 1) index = static_cast<int>(std::floor(t + 0.5));
        else index = levels - 1;
        return map[index];
    }
    // Without a map the transformed value is scaled, clipped to 0..255 and rounded half up; over
    // 100..202 the scale is 2.5, so 151 gives 127.5 and byte 128.
    const double t = (f(v) - fl) * scale;
    if (t < 0) return 0;
    if (t >= 255) return 255;
    return static_cast<std::uint8_t>(std::floor(t + 0.5));
}

// Applies slowDisplay to every stored value in top-first order, the same order displayOf returns,
// so the two vectors compare element by element.
std::vector<int> slowDisplayOf(const CDIB& d, double lower, double upper, int transform, int levels,
                               const std::uint8_t* map) {
    std::vector<int> out;
    for (double v : valuesOf(d)) out.push_back(slowDisplay(v, lower, upper, transform, levels, map));
    return out;
}

// Filling every pixel with one fixed byte before a build means a pixel the build skips keeps that
// byte instead of a correct result from an earlier build.
void scrambleDisplay(CDIB& d) {
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) d.display().row(y)[x] = std::byte{0x5A};
}

/// Restores the default thread count when a test ends.
struct ThreadCountGuard {
    // As a destructor it runs even when an ASSERT returns early, so a failing test cannot leave
    // later tests on four threads.
    ~ThreadCountGuard() { setThreadCount(0); }
};

// Bit comparison tells apart results that == cannot, such as two NaNs or 0.0 and -0.0, and checks
// that two computations give identical doubles.
std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

} // namespace

// =============================================================================================
// A new image and its blocks

TEST(Dib, NewImageIsEmptyWithInitialSettings) {
    CDIB d;
    EXPECT_TRUE(d.empty());
    EXPECT_FALSE(d.hasRaw());
    EXPECT_EQ(d.width(), 0);
    EXPECT_EQ(d.height(), 0);
    EXPECT_EQ(d.displayBits(), 0);
    EXPECT_EQ(d.rawBits(), 0);
    // Statistics start with min at a large positive value and max at its negative, so the first
    // added value replaces both ends.
    EXPECT_EQ(d.stats().min, 3.4028234663852886e38);
    EXPECT_EQ(d.stats().max, -3.4028234663852886e38);
    EXPECT_EQ(d.stats().secondLow, 3.4028234663852886e38);
    EXPECT_EQ(d.stats().secondHigh, -3.4028234663852886e38);
    // Both display ends start at the same large positive value, giving an empty range until
    // statistics or a setter provide one.
    EXPECT_EQ(d.displayLower(), 3.4028234663852886e38);
    EXPECT_EQ(d.displayUpper(), 3.4028234663852886e38);
    // The initial null value has this fixed bit pattern with rule 0, and active() reports false
    // for it, so no pixel is null by default.
    EXPECT_EQ(bitsOf(d.nullSpec().value), 0x7FEFFFFFFFFFFFFFull);
    EXPECT_EQ(d.nullSpec().rule, 0u);
    EXPECT_FALSE(d.nullSpec().active());
    EXPECT_EQ(d.stretchType(), 0);
    EXPECT_EQ(d.fileFormat(), 1);
    EXPECT_EQ(d.dataKind(), DataKind::Unsigned);
}

// A zero width, height or bit count each gives an empty block instead of a zero-sized bitmap.
TEST(Dib, AllocateBlockRefusesZeroSizes) {
    EXPECT_TRUE(CDIB::AllocateBlock(0, 4, 8).empty());
    EXPECT_TRUE(CDIB::AllocateBlock(4, 0, 8).empty());
    EXPECT_TRUE(CDIB::AllocateBlock(4, 4, 0).empty());
    PackedBitmap b = CDIB::AllocateBlock(4, 4, 8);
    ASSERT_FALSE(b.empty());
    // An 8-bit block comes with a 256-entry colour table of four bytes per entry, set to a grey
    // ramp: byte 2 of entry 77, the red byte, holds 77.
    EXPECT_EQ(b.colourCount(), 256);
    EXPECT_EQ(std::to_integer<int>(b.colourTable()[4 * 77 + 2]), 77);
}

// Every format gets an 8-bit display with a 256-colour table; only code 8 goes without a raw block
// and keeps file format 1, while the others carry a raw block of formatBits(code) bits and file
// format 3.
TEST(Dib, AllocateImageMakesBlocksForEverySixFormats) {
    for (PixelFormat f : kPixelFormats) {
        const int code = static_cast<int>(f);
        SCOPED_TRACE(code);
        CDIB d;
        ASSERT_TRUE(d.AllocateImage(3, 2, code));
        EXPECT_EQ(d.width(), 3);
        EXPECT_EQ(d.height(), 2);
        EXPECT_EQ(d.displayBits(), 8);
        EXPECT_EQ(d.display().bits(), 8);
        EXPECT_EQ(d.display().colourCount(), 256);
        EXPECT_EQ(d.formatCode(), code);
        EXPECT_EQ(d.dataKind(), formatKind(code));
        if (code == 8) {
            EXPECT_FALSE(d.hasRaw());
            EXPECT_EQ(d.rawBits(), 0);
            EXPECT_EQ(d.fileFormat(), 1);
        } else {
            ASSERT_TRUE(d.hasRaw());
            EXPECT_EQ(d.rawBits(), formatBits(code));
            EXPECT_EQ(d.raw().bits(), formatBits(code));
            EXPECT_EQ(d.raw().width(), 3);
            EXPECT_EQ(d.raw().height(), 2);
            EXPECT_EQ(d.fileFormat(), 3);
        }
        EXPECT_EQ(d.palette().size(), 256u);
    }
}

// Although 8 bits wide like the display, signed 8-bit data gets its own raw block because display
// bytes are unsigned.
TEST(Dib, AllocateImageTakesEightBitSignedAsARawBlock) {
    CDIB d;
    ASSERT_TRUE(d.AllocateImage(2, 2, 9));
    EXPECT_TRUE(d.hasRaw());
    EXPECT_EQ(d.rawBits(), 8);
    EXPECT_EQ(d.dataKind(), DataKind::Signed);
    EXPECT_EQ(d.formatCode(), 9);
}

TEST(Dib, AllocateImageRefusesCodesThatAreNotFormats) {
    // 24 colour, 10 and 18 float of the wrong size, 35 and 11 data kind 3, 72 a stray high bit,
    // 40 and 4 bit counts a block cannot hold.
    for (int code : {24, 10, 18, 35, 11, 72, 40, 4, 1, -1, -8, 0x7FFFFFFF}) {
        SCOPED_TRACE(code);
        CDIB d;
        // A refused code leaves a new image empty, with neither block allocated.
        EXPECT_FALSE(d.AllocateImage(3, 2, code));
        EXPECT_TRUE(d.empty());
        EXPECT_FALSE(d.hasRaw());
    }
}

// Neither a bad code nor a zero size disturbs an existing image: its shape, format and stored
// values stay as they were.
TEST(Dib, AllocateImageRefusalLeavesTheImageAsItWas) {
    CDIB d = makeImage(2, 1, 17, {-3, 4});
    EXPECT_FALSE(d.AllocateImage(5, 5, 35));
    EXPECT_FALSE(d.AllocateImage(0, 5, 16));
    EXPECT_EQ(d.width(), 2);
    EXPECT_EQ(d.formatCode(), 17);
    EXPECT_EQ(d.GetValue(0, 0), -3);
}

// A code of 0 asks for the fallback argument, which defaults to 8; a fallback of 0 is itself
// refused.
TEST(Dib, AllocateImageCodeZeroTakesTheFallback) {
    CDIB a;
    ASSERT_TRUE(a.AllocateImage(2, 2, 0, 17));
    EXPECT_EQ(a.formatCode(), 17);
    CDIB b;
    ASSERT_TRUE(b.AllocateImage(2, 2, 0));
    EXPECT_EQ(b.formatCode(), 8);
    EXPECT_FALSE(b.hasRaw());
    CDIB c;
    EXPECT_FALSE(c.AllocateImage(2, 2, 0, 0));
}

TEST(Dib, AllocateImageRefusesZeroSizes) {
    CDIB d;
    EXPECT_FALSE(d.AllocateImage(0, 2, 16));
    EXPECT_FALSE(d.AllocateImage(2, 0, 8));
    EXPECT_TRUE(d.empty());
}

// Rows round up to a multiple of four bytes: 5 display bytes take 8, three 16-bit values (6 bytes)
// take 8, three display bytes take 4, and three 32-bit floats (12 bytes) need no padding.
TEST(Dib, RowsArePaddedToFourBytesInBothBlocks) {
    CDIB a;
    ASSERT_TRUE(a.AllocateImage(5, 2, 8));
    EXPECT_EQ(a.display().rowBytes(), 8u);
    CDIB b;
    ASSERT_TRUE(b.AllocateImage(3, 2, 16));
    EXPECT_EQ(b.raw().rowBytes(), 8u);
    EXPECT_EQ(b.display().rowBytes(), 4u);
    CDIB c;
    ASSERT_TRUE(c.AllocateImage(3, 2, 34));
    EXPECT_EQ(c.raw().rowBytes(), 12u);
}

TEST(Dib, ImageLinesAreStoredBottomUpInTheRawBlock) {
    CDIB d = makeImage(3, 2, 16, {1, 2, 3, 4, 5, 6});
    // The first stored row is the bottom line.
    EXPECT_EQ(le::load<std::uint16_t>(d.raw().pixels()), 4);
    // Values are 2 bytes, so offset 4 is the third value of the first stored row (6) and offset 8
    // starts the second stored row, since its 6 bytes are padded to 8; that row holds the top
    // line's 1.
    EXPECT_EQ(le::load<std::uint16_t>(d.raw().pixels() + 4), 6);
    EXPECT_EQ(le::load<std::uint16_t>(d.raw().pixels() + 8), 1);
    EXPECT_EQ(d.GetValue(0, 0), 1);
    EXPECT_EQ(d.GetValue(2, 1), 6);
}

// =============================================================================================
// Attach, MoveFrom, CopySettings

TEST(Dib, AttachReadsTheShapeFromTheHeaders) {
    CDIB d;
    EXPECT_TRUE(d.Attach(CDIB::AllocateBlock(7, 4, 8), 1, CDIB::AllocateBlock(7, 4, 32), DataKind::Signed, nullptr));
    EXPECT_EQ(d.width(), 7);
    EXPECT_EQ(d.height(), 4);
    EXPECT_EQ(d.displayBits(), 8);
    EXPECT_EQ(d.rawBits(), 32);
    EXPECT_EQ(d.dataKind(), DataKind::Signed);
    EXPECT_EQ(d.formatCode(), 33);
}

// With a raw block, file formats below 3 are raised to 3 while 3, 4 and 9 stay; without a raw
// block the given format is kept as is.
TEST(Dib, AttachRaisesTheFileFormatToNativeWithARawBlock) {
    struct Case {
        int given;
        bool raw;
        int want;
    };
    for (Case c : {Case{1, true, 3}, Case{2, true, 3}, Case{3, true, 3}, Case{4, true, 4}, Case{9, true, 9},
                   Case{1, false, 1}, Case{2, false, 2}, Case{5, false, 5}}) {
        SCOPED_TRACE(c.given);
        CDIB d;
        d.Attach(CDIB::AllocateBlock(2, 2, 8), c.given, c.raw ? CDIB::AllocateBlock(2, 2, 16) : PackedBitmap(),
                 DataKind::Unsigned, nullptr);
        EXPECT_EQ(d.fileFormat(), c.want);
    }
}

// With no null set, the derived display range is the statistics' min..max; the second values play
// no part.
TEST(Dib, AttachWithStatisticsDerivesTheDisplayRange) {
    CDIB d;
    const ValueStats s = makeStats(-20, 300, -10, 200);
    d.Attach(CDIB::AllocateBlock(2, 2, 8), 3, CDIB::AllocateBlock(2, 2, 16), DataKind::Signed, &s);
    EXPECT_EQ(d.stats(), s);
    EXPECT_EQ(d.displayLower(), -20);
    EXPECT_EQ(d.displayUpper(), 300);
}

// Passing no statistics leaves the range set before Attach untouched.
TEST(Dib, AttachWithoutStatisticsKeepsTheDisplayRange) {
    CDIB d;
    d.setDisplayRange(4, 9);
    d.Attach(CDIB::AllocateBlock(2, 2, 8), 3, CDIB::AllocateBlock(2, 2, 16), DataKind::Signed, nullptr);
    EXPECT_EQ(d.displayLower(), 4);
    EXPECT_EQ(d.displayUpper(), 9);
}

// The last Attach argument is the palette mode; mode 2 places the index in the lowest byte under a
// full top byte, so entry 200 is 0xFF0000C8.
TEST(Dib, AttachBuildsThePaletteOfTheAskedMode) {
    CDIB d;
    EXPECT_TRUE(d.Attach(CDIB::AllocateBlock(2, 2, 8), 1, PackedBitmap(), DataKind::Unsigned, nullptr, 2));
    ASSERT_EQ(d.palette().size(), 256u);
    EXPECT_EQ(d.palette()[200], 0xFF0000C8u);
}

// MoveFrom carries over both blocks, the statistics, display range, null, stretch type and file
// format, and leaves the source empty with no raw block and no palette.
TEST(Dib, MoveFromTakesBlocksAndSettingsLeavingTheOtherEmpty) {
    CDIB src = makeImage(3, 2, 17, {-5, 0, 5, 10, 15, 20});
    src.setNull(0, 1);
    src.setStretchType(1);
    src.setFileFormat(4);
    const ValueStats st = src.stats();
    const double lo = src.displayLower(), hi = src.displayUpper();
    CDIB d;
    d.MoveFrom(src);
    EXPECT_EQ(d.width(), 3);
    EXPECT_EQ(d.height(), 2);
    EXPECT_EQ(d.formatCode(), 17);
    EXPECT_EQ(d.fileFormat(), 4);
    EXPECT_EQ(d.stats(), st);
    EXPECT_EQ(d.displayLower(), lo);
    EXPECT_EQ(d.displayUpper(), hi);
    EXPECT_EQ(d.nullSpec().value, 0);
    EXPECT_EQ(d.nullSpec().rule, 1u);
    EXPECT_EQ(d.stretchType(), 1);
    EXPECT_EQ(d.palette().size(), 256u);
    EXPECT_EQ(d.GetValue(2, 1), 20);
    EXPECT_TRUE(src.empty());
    EXPECT_FALSE(src.hasRaw());
    EXPECT_TRUE(src.palette().empty());
}

// The move constructor and the move assignment both leave the source with no blocks.
TEST(Dib, AMovedFromImageHasNoBlocks) {
    CDIB src = makeImage(2, 1, 16, {3, 9});
    CDIB d(std::move(src));
    EXPECT_TRUE(src.empty());
    EXPECT_FALSE(src.hasRaw());
    EXPECT_EQ(d.GetValue(1, 0), 9);
    CDIB e;
    e = std::move(d);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(e.GetValue(1, 0), 9);
}

// Only the statistics, display range, null and stretch type come across; the target keeps its own
// size, format and values, even though the copied statistics describe the other image's data.
TEST(Dib, CopySettingsCopiesStatisticsRangeNullAndStretchOnly) {
    CDIB src = makeImage(2, 1, 16, {3, 9});
    src.setNull(9, 3);
    src.setStretchType(1);
    src.setDisplayRange(1, 2);
    CDIB d = makeImage(1, 1, 34, {0.5});
    d.CopySettings(src);
    EXPECT_EQ(d.stats(), src.stats());
    EXPECT_EQ(d.displayLower(), 1);
    EXPECT_EQ(d.displayUpper(), 2);
    EXPECT_EQ(d.nullSpec().value, 9);
    EXPECT_EQ(d.nullSpec().rule, 3u);
    EXPECT_EQ(d.stretchType(), 1);
    // Shape and data stay its own.
    EXPECT_EQ(d.width(), 1);
    EXPECT_EQ(d.formatCode(), 34);
    EXPECT_EQ(d.GetValue(0, 0), 0.5);
}

// =============================================================================================
// Null rules

TEST(DibNull, RuleZeroIsEqualityInsideTheIntegerRange) {
    // Rule 0 tests exact equality while the null lies strictly inside the open range (-2147483648,
    // 4294967295).
    NullSpec n{5, 0};
    EXPECT_TRUE(n.isNull(5));
    EXPECT_FALSE(n.isNull(5.0000001));
    EXPECT_FALSE(n.isNull(4));
    NullSpec z{0, 0};
    EXPECT_TRUE(z.isNull(0));
    // -0.0 compares equal to 0 under exact equality, so it counts as null.
    EXPECT_TRUE(z.isNull(-0.0));
    EXPECT_FALSE(z.isNull(1e-300));
    // Just inside the open range (-2147483648, 4294967295): still exact.
    NullSpec hi{4294967294.0, 0};
    EXPECT_TRUE(hi.isNull(4294967294.0));
    // Exactness means a neighbouring whole number does not match: 4294967295 is not null when the
    // null is 4294967294.
    EXPECT_FALSE(hi.isNull(4294967295.0));
    NullSpec lo{-2147483647.0, 0};
    EXPECT_FALSE(lo.isNull(-2147483648.0));
}

// Outside the integer range the relative difference decides, e.g. null 1e10 and value 1e10 + 1000
// differ by 1000 / 1e10 = 1e-7, below the 1.1920929e-7 bound, while + 1200 gives 1.2e-7 and fails.
TEST(DibNull, RuleZeroIsRelativeOutsideTheIntegerRange) {
    // |1 - v / null| < 1.1920929e-7
    NullSpec big{1e10, 0};
    EXPECT_TRUE(big.isNull(1e10));
    EXPECT_TRUE(big.isNull(1e10 + 1000));  // 1e-7
    EXPECT_FALSE(big.isNull(1e10 + 1200)); // 1.2e-7
    EXPECT_FALSE(big.isNull(-1e10));
    NullSpec neg{-3e38, 0};
    // -3e38 rounded to float differs from -3e38 by far less than the relative bound, so the stored
    // float still matches, while the value of opposite sign does not.
    EXPECT_TRUE(neg.isNull(static_cast<double>(static_cast<float>(-3e38))));
    EXPECT_FALSE(neg.isNull(3e38));
    // The ends of the range are themselves outside it.
    NullSpec top{4294967295.0, 0};
    // A null of exactly 4294967295 uses the relative test, so 4294967296, about 2.3e-10 away
    // relatively, is null; the same holds at -2147483648 for -2147483649.
    EXPECT_TRUE(top.isNull(4294967296.0));
    NullSpec bottom{-2147483648.0, 0};
    EXPECT_TRUE(bottom.isNull(-2147483649.0));
    // A float null read back from single precision still matches.
    const double stored = static_cast<double>(static_cast<float>(-9.99e9));
    EXPECT_NE(stored, -9.99e9);
    EXPECT_TRUE((NullSpec{-9.99e9, 0}).isNull(stored));
}

// Rules 1 to 4 are <=, <, >= and > against the null value: with null 10, rule 1 takes 10 and rule
// 2 does not, rule 3 takes 10 and rule 4 does not.
TEST(DibNull, RulesOneToFourCompareWithTheNullValue) {
    const NullSpec le{10, 1}, lt{10, 2}, ge{10, 3}, gt{10, 4};
    EXPECT_TRUE(le.isNull(9));
    EXPECT_TRUE(le.isNull(10));
    EXPECT_FALSE(le.isNull(10.5));
    EXPECT_TRUE(lt.isNull(9.99));
    EXPECT_FALSE(lt.isNull(10));
    EXPECT_TRUE(ge.isNull(10));
    EXPECT_TRUE(ge.isNull(1e30));
    EXPECT_FALSE(ge.isNull(9.5));
    EXPECT_TRUE(gt.isNull(10.01));
    EXPECT_FALSE(gt.isNull(10));
    EXPECT_FALSE(gt.isNull(-1e30));
}

// Whenever a null is set, NaN counts as null under each of rules 0 to 4, whatever the null value.
TEST(DibNull, NaNIsNullUnderEveryRuleWhenANullIsSet) {
    for (unsigned rule = 0; rule <= 4; ++rule) {
        EXPECT_TRUE((NullSpec{10, rule}).isNull(kNaN)) << rule;
        EXPECT_TRUE((NullSpec{-1e20, rule}).isNull(kNaN)) << rule;
    }
}

// With kNoNull the spec is inactive and nothing is null, not even NaN or the value kNoNull itself;
// a new image behaves the same way.
TEST(DibNull, NothingIsNullWithoutANullValue) {
    for (unsigned rule = 0; rule <= 4; ++rule) {
        const NullSpec n{kNoNull, rule};
        EXPECT_FALSE(n.active());
        EXPECT_FALSE(n.isNull(kNaN));
        EXPECT_FALSE(n.isNull(kNoNull));
        EXPECT_FALSE(n.isNull(0));
        EXPECT_FALSE(n.isNull(-1e308));
    }
    CDIB d;
    EXPECT_FALSE(d.isNull(kNaN));
}

// =============================================================================================
// Value statistics

TEST(ValueStats, AddKeepsTheNextDistinctValuesInward) {
    // Duplicates do not become second values: the second 9 and the second 3 are ignored, so
    // secondLow is the next distinct value 4 and secondHigh is 7.
    ValueStats s;
    for (double v : {5, 3, 4, 9, 9, 3, 7}) s.add(v);
    EXPECT_EQ(s.min, 3);
    EXPECT_EQ(s.secondLow, 4);
    EXPECT_EQ(s.max, 9);
    EXPECT_EQ(s.secondHigh, 7);
}

// Repeating one value leaves the second values at their sentinels; a second distinct value 6 then
// becomes secondLow while the old 2 becomes secondHigh, so with two values they cross.
TEST(ValueStats, RepeatedValuesAreNotSecondValues) {
    ValueStats s;
    for (double v : {2, 2, 2}) s.add(v);
    EXPECT_EQ(s.min, 2);
    EXPECT_EQ(s.max, 2);
    EXPECT_EQ(s.secondLow, kFltMax);
    EXPECT_EQ(s.secondHigh, -kFltMax);
    s.add(6);
    EXPECT_EQ(s.secondLow, 6);
    EXPECT_EQ(s.secondHigh, 2);
}

/// addRowStats on a row of stored integers against adding every value one by one, from many
/// starting statistics (empty, or gathered from other values), on rows with few distinct values, all equal, and at the
/// format's limits.
template <typename T> void checkRowStatsAgainstAdds(std::mt19937& rng) {
    using L = std::numeric_limits<T>;
    // Each trial builds a row of 1 to 70 values; mode 0 makes all values equal, modes 1 and 2 keep
    // them within 3 or 40 of a base, and mode 3 spreads them over the whole type.
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 70);
        const int mode = static_cast<int>(rng() % 4);
        // The base is drawn over the type's own range; int64 holds every value of the widest type
        // tested, uint32, and the full-range spread below as well.
        std::int64_t base = std::uniform_int_distribution<std::int64_t>(L::lowest(), L::max())(rng);
        const std::int64_t spread = mode == 0   ? 0
                                    : mode == 1 ? 3
                                    : mode == 2 ? 40
                                                : std::int64_t{L::max()} - L::lowest();
        std::vector<T> row(static_cast<std::size_t>(n));
        for (T& v : row) {
            std::int64_t x =
                base + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(spread + 1)) - spread / 2;
            // About one value in sixteen is forced to the type's lowest or highest value, so the
            // limits are hit often.
            if (rng() % 16 == 0) x = rng() % 2 ? L::lowest() : L::max();
            v = static_cast<T>(std::clamp<std::int64_t>(x, L::lowest(), L::max()));
        }
        ValueStats start;
        // Empty, or gathered from a few values near the row's.
        if (rng() % 3 != 0) {
            const int k = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < k; ++i)
                start.add(static_cast<double>(row[rng() % row.size()]) + static_cast<double>(rng() % 5) - 2.0);
        }
        // Both copies start from the same statistics; expected adds every value through add, while
        // got receives the whole row in one addRowStats call over the raw bytes.
        ValueStats expected = start, got = start;
        for (T v : row) expected.add(static_cast<double>(v));
        std::vector<std::byte> bytes(row.size() * sizeof(T));
        // The bytes are copied in the machine's own order, which addRowStats is given directly.
        std::memcpy(bytes.data(), row.data(), bytes.size());
        addRowStats<T>(bytes.data(), n, got);
        ASSERT_EQ(got, expected) << "trial " << trial << " bits " << 8 * sizeof(T);
    }
}

// One generator runs through all six types, so each type sees a different stretch of the same
// seeded stream and every run repeats the same trials.
TEST(ValueStats, RowOfIntegersMatchesAddingEveryValue) {
    std::mt19937 rng(7);
    checkRowStatsAgainstAdds<std::uint8_t>(rng);
    checkRowStatsAgainstAdds<std::int8_t>(rng);
    checkRowStatsAgainstAdds<std::uint16_t>(rng);
    checkRowStatsAgainstAdds<std::int16_t>(rng);
    checkRowStatsAgainstAdds<std::uint32_t>(rng);
    checkRowStatsAgainstAdds<std::int32_t>(rng);
}

// Adding the values forwards or backwards gives equal statistics: -4 and 17 repeat, min -4,
// secondLow 0, secondHigh 99, max 100.
TEST(ValueStats, AddInAnyOrderGivesTheSameResult) {
    const std::vector<double> v = {-4, 17, 0, 17, 3.5, -4, 100, 99, 2};
    ValueStats up, down;
    for (double x : v) up.add(x);
    for (auto it = v.rbegin(); it != v.rend(); ++it) down.add(*it);
    EXPECT_EQ(up, down);
    EXPECT_EQ(up, makeStats(-4, 100, 0, 99));
}

// Lengths of 0 to 6 include empty sides, and values of -20..20 make duplicates across the two
// halves common, which merge must not count as second values.
TEST(ValueStats, MergeEqualsAddingEveryValue) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> val(-20, 20), len(0, 6);
    for (int round = 0; round < 300; ++round) {
        std::vector<double> a(static_cast<std::size_t>(len(rng))), b(static_cast<std::size_t>(len(rng)));
        for (double& x : a) x = val(rng);
        for (double& x : b) x = val(rng);
        ValueStats sa, sb, all;
        for (double x : a) sa.add(x), all.add(x);
        for (double x : b) sb.add(x), all.add(x);
        sa.merge(sb);
        ASSERT_EQ(sa, all) << "round " << round;
    }
}

// finishRead turns statistics that never saw a value into all zeros, and leaves a single value as
// both min and max.
TEST(ValueStats, HasValuesAndFinishRead) {
    ValueStats s;
    EXPECT_FALSE(s.hasValues());
    s.finishRead();
    EXPECT_EQ(s, makeStats(0, 0, 0, 0));
    ValueStats t;
    t.add(5);
    EXPECT_TRUE(t.hasValues());
    t.finishRead();
    EXPECT_EQ(t.min, 5);
    EXPECT_EQ(t.max, 5);
}

// =============================================================================================
// Display range from statistics

TEST(DibDisplayRange, NoStatisticsGivesZeroTo255) {
    // Without statistics the derived range falls back to 0..255.
    CDIB d;
    ASSERT_TRUE(d.AllocateImage(2, 2, 16));
    d.DeriveDisplayRange();
    EXPECT_EQ(d.displayLower(), 0);
    EXPECT_EQ(d.displayUpper(), 255);
}

// Without a null the range is min..max; the second values are only consulted when a null matches
// an end.
TEST(DibDisplayRange, WithoutANullTheRangeIsMinimumToMaximum) {
    CDIB d;
    ASSERT_TRUE(d.AllocateImage(2, 2, 17));
    d.setStats(makeStats(-7, 300, 0, 200));
    d.DeriveDisplayRange();
    EXPECT_EQ(d.displayLower(), -7);
    EXPECT_EQ(d.displayUpper(), 300);
}

namespace {
struct RangeCase {
    double nullValue;
    unsigned rule;
    double lower, upper;
};

// Each case gets a fresh 1 x 1 image, so only the format code (integer or float step), the
// statistics and the null decide the derived range.
void expectRanges(int code, const ValueStats& s, std::initializer_list<RangeCase> cases) {
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "null " << c.nullValue << " rule " << c.rule);
        CDIB d;
        ASSERT_TRUE(d.AllocateImage(1, 1, code));
        d.setStats(s);
        d.setNull(c.nullValue, c.rule);
        d.DeriveDisplayRange();
        EXPECT_EQ(d.displayLower(), c.lower);
        EXPECT_EQ(d.displayUpper(), c.upper);
    }
}
} // namespace

// Traces: rule 1 with null 10 gives 11, capped at the second-lowest 5; null -1 lies below lower 0,
// so lower stays. Rule 3 with null 80 gives 79, floored at the second-highest 90; null 101 lies
// above upper 100, so upper stays.
TEST(DibDisplayRange, EachNullRuleMovesItsEnd) {
    // minimum 0, second-lowest 5, second-highest 90, maximum 100; integer data (eps 1).
    expectRanges(33, makeStats(0, 100, 5, 90),
                 {
                     // Rule 0: a null minimum gives the second-lowest, a null maximum the second-highest.
                     {0, 0, 5, 100},
                     {100, 0, 0, 90},
                     {50, 0, 0, 100},
                     // Rule 1: null + 1, capped at the second-lowest; only when null >= lower.
                     {2, 1, 3, 100},
                     {0, 1, 1, 100},
                     {10, 1, 5, 100},
                     {-1, 1, 0, 100},
                     // Rule 2: the null itself, or the second-lowest when larger; only when null > lower.
                     {2, 2, 5, 100},
                     {7, 2, 7, 100},
                     {0, 2, 0, 100},
                     // Rule 3: null - 1, floored at the second-highest; only when null <= upper.
                     {95, 3, 0, 94},
                     {100, 3, 0, 99},
                     {80, 3, 0, 90},
                     {101, 3, 0, 100},
                     // Rule 4: the null itself, or the second-highest when smaller; only when null < upper.
                     {85, 4, 0, 85},
                     {95, 4, 0, 90},
                     {100, 4, 0, 100},
                 });
}

// Null -1e10 matches min -1e10 - 100 through the relative test (1e-8); the second-lowest -1e10 -
// 50 lies below the null, so lower becomes null + 1 = -1e10 + 1. The second case mirrors this at
// the top end.
TEST(DibDisplayRange, RuleZeroStepsPastARelativeNullNotBelowTheSecondValue) {
    // A null far outside the integer range matches the extremes by the relative test; when the
    // second value lies beyond the null the end becomes null + eps (or null - eps).
    expectRanges(33, makeStats(-1e10 - 100, 0, -1e10 - 50, -5), {{-1e10, 0, -1e10 + 1, 0}});
    expectRanges(33, makeStats(0, 1e10 + 100, 5, 1e10 + 50), {{1e10, 0, 0, 1e10 - 1}});
    // When the null lies below the second value, the second value is taken.
    expectRanges(33, makeStats(-1e10, 0, -1e10 + 1e6, -5), {{-1e10, 0, -1e10 + 1e6, 0}});
}

// With float data the step beside the null is 2.220446e-16 instead of 1, so rule 1 adds it to null
// 2 and rule 3 subtracts it from null 95.
TEST(DibDisplayRange, FloatDataStepsByTheDoubleEpsilon) {
    expectRanges(34, makeStats(0, 100, 5, 90),
                 {
                     {2, 1, 2 + 2.220446e-16, 100},
                     {95, 3, 0, 95 - 2.220446e-16},
                 });
}

// Worked case of a crossing range: null 200 with rule 2 exceeds lower 0, so lower becomes 200,
// above upper 100; since the range is then below 1 wide, upper becomes 201.
TEST(DibDisplayRange, ANarrowRangeIsWidenedByOne) {
    // Integers: anything narrower than 1 becomes lower + 1.
    expectRanges(33, makeStats(5, 5, kFltMax, -kFltMax), {{kNoNull, 0, 5, 6}});
    expectRanges(16, makeStats(5, 5.5, 5.5, 5), {{kNoNull, 0, 5, 6}});
    // Floats: only a range below 2.220446e-16 is widened.
    expectRanges(34, makeStats(0.5, 0.5, kFltMax, -kFltMax), {{kNoNull, 0, 0.5, 1.5}});
    expectRanges(34, makeStats(0, 1e-12, 1e-12, 0), {{kNoNull, 0, 0, 1e-12}});
    expectRanges(33, makeStats(0, 1e-12, 1e-12, 0), {{kNoNull, 0, 0, 1}});
    // A null range that crosses gives lower + 1 too.
    expectRanges(33, makeStats(0, 100, 5, 90), {{200, 2, 200, 201}});
}

// With the whole-image flag the given statistics replace the image's own outright and the display
// range is derived again from them.
TEST(DibDisplayRange, MergeStatisticsReplacesForTheWholeImage) {
    CDIB d = makeImage(2, 2, 16, {10, 20, 30, 40});
    d.MergeStatistics(makeStats(1, 5, 2, 4), true);
    EXPECT_EQ(d.stats(), makeStats(1, 5, 2, 4));
    EXPECT_EQ(d.displayLower(), 1);
    EXPECT_EQ(d.displayUpper(), 5);
}

// For a part the ends combine separately: the smaller min and smaller secondLow, the larger max
// and larger secondHigh, so (0, 100, 5, 90) with (-5, 50, 1, 40) gives (-5, 100, 1, 90).
TEST(DibDisplayRange, MergeStatisticsOfAPartOnlyExtends) {
    CDIB d = makeImage(1, 1, 33, {0});
    d.setStats(makeStats(0, 100, 5, 90));
    d.MergeStatistics(makeStats(-5, 50, 1, 40), false);
    EXPECT_EQ(d.stats(), makeStats(-5, 100, 1, 90));
    EXPECT_EQ(d.displayLower(), -5);
    EXPECT_EQ(d.displayUpper(), 100);
    d.MergeStatistics(makeStats(10, 120, 20, 110), false);
    EXPECT_EQ(d.stats(), makeStats(-5, 120, 1, 110));
    // Merging empty statistics changes nothing, since their sentinels lose every comparison.
    d.MergeStatistics(ValueStats{}, false);
    EXPECT_EQ(d.stats(), makeStats(-5, 120, 1, 110));
    // The display range follows the null settings.
    d.setNull(-5, 0);
    d.MergeStatistics(ValueStats{}, false);
    EXPECT_EQ(d.displayLower(), 1);
}

// =============================================================================================
// Histogram classes

TEST(NiceStep, IntegerStepsAreOneTwoFiveTimesAPowerOfTen) {
    struct Case {
        double x, step;
    };
    for (Case c :
         {Case{0.0001, 1}, Case{0.3, 1}, Case{1, 1}, Case{1.01, 2}, Case{2, 2}, Case{2.5, 5}, Case{5, 5}, Case{5.1, 10},
          Case{10, 10}, Case{12, 20}, Case{99, 100}, Case{4500, 5000}, Case{0, 1}, Case{-3, 1}}) {
        EXPECT_EQ(NiceStep(c.x, false), c.step) << c.x;
    }
}

// Float steps drop below 1 only once x is under a half, so 0.51 still gives 1 while 0.3 gives 0.5;
// fractional steps are inexact in binary, hence EXPECT_NEAR.
TEST(NiceStep, FloatStepsGoBelowOneOnlyUnderAHalf) {
    struct Case {
        double x, step;
    };
    for (Case c : {Case{0.7, 1}, Case{0.51, 1}, Case{0.3, 0.5}, Case{0.15, 0.2}, Case{0.12, 0.2}, Case{0.04, 0.05},
                   Case{0.012, 0.02}, Case{6.6e-7, 1e-6}, Case{3, 5}}) {
        EXPECT_NEAR(NiceStep(c.x, true), c.step, c.step * 1e-12) << c.x;
    }
    // A value of exactly a power of ten below one is its own step.
    EXPECT_NEAR(NiceStep(0.1, true), 0.1, 1e-15);
    EXPECT_EQ(NiceStep(0, true), 1);
}

// Asking for display data always gives 256 classes of width 1 from 0, whatever the raw values; an
// 8-bit image gives the same even when raw data is asked for.
TEST(DibHistogram, DisplayDataHas256ClassesOfOne) {
    CDIB d = makeImage(2, 2, 16, {0, 3000, 5, 7});
    const HistogramClasses h = d.HistogramBins({}, true);
    EXPECT_EQ(h.count, 256);
    EXPECT_EQ(h.width, 1);
    EXPECT_EQ(h.first, 0);
    CDIB e = makeImage(2, 2, 8, {0, 200, 5, 7});
    EXPECT_EQ(e.HistogramBins({}, false).count, 256);
}

TEST(DibHistogram, ClassesSpanTheDisplayRangeInNiceSteps) {
    // 0..3000: width NiceStep(2) = 2, 1501 classes from 0.
    CDIB d = makeImage(2, 1, 16, {0, 3000});
    // The count covers both ends: (3000 - 0) / 2 + 1 = 1501 classes.
    HistogramClasses h = d.HistogramBins({}, false);
    EXPECT_EQ(h.width, 2);
    EXPECT_EQ(h.first, 0);
    EXPECT_EQ(h.count, 1501);
    // -7..2993: the first class starts at floor(-7 / 2) x 2 = -8.
    CDIB s = makeImage(2, 1, 17, {-7, 2993});
    h = s.HistogramBins({}, false);
    EXPECT_EQ(h.width, 2);
    EXPECT_EQ(h.first, -8);
    EXPECT_EQ(h.count, 1501);
    // A small integer range has classes of 1.
    CDIB n = makeImage(2, 1, 16, {3, 100});
    h = n.HistogramBins({}, false);
    EXPECT_EQ(h.width, 1);
    EXPECT_EQ(h.first, 3);
    EXPECT_EQ(h.count, 98);
}

// Lower 0.0000005 over a class of 1e-6 floors to class 0, so the first class starts at 0 and 1001
// classes reach the upper end 0.0010005.
TEST(DibHistogram, AFloatRangeOfAThousandthHasClassesOfAMillionth) {
    CDIB d;
    ASSERT_TRUE(d.AllocateImage(2, 2, 34));
    d.setDisplayRange(0.0000005, 0.0010005);
    const HistogramClasses h = d.HistogramBins({}, false);
    EXPECT_NEAR(h.width, 1e-6, 1e-18);
    EXPECT_EQ(h.first, 0);
    EXPECT_EQ(h.count, 1001);
}

// Rectangles are left, top, right, bottom with right and bottom exclusive, so {2, 0, 4, 1} covers
// the pixels holding 100 and 400: 400 - 100 + 1 = 301 classes.
TEST(DibHistogram, APartOfTheImageUsesItsOwnStatisticsWhenClassesAreWide) {
    // The whole range 0..3000 gives classes of 2, so the part's own 100..400 is used: classes of 1.
    CDIB d = makeImage(4, 1, 16, {0, 3000, 100, 400});
    HistogramClasses h = d.HistogramBins({2, 0, 4, 1}, false);
    EXPECT_EQ(h.width, 1);
    EXPECT_EQ(h.first, 100);
    EXPECT_EQ(h.count, 301);
    // The whole image as a rectangle is the whole image.
    h = d.HistogramBins({0, 0, 4, 1}, false);
    EXPECT_EQ(h.width, 2);
    EXPECT_EQ(h.count, 1501);
    // With classes of 1 the part keeps the image's range.
    CDIB n = makeImage(4, 1, 16, {0, 100, 10, 20});
    h = n.HistogramBins({2, 0, 4, 1}, false);
    EXPECT_EQ(h.width, 1);
    EXPECT_EQ(h.first, 0);
    EXPECT_EQ(h.count, 101);
}

// =============================================================================================
// Building the display

namespace {
// Builds and returns the display of a 16- or 32-bit image of the given values.
std::vector<int> built(int code, const std::vector<double>& values, double lower, double upper, int transform,
                       int levels = 256, const std::uint8_t* map = nullptr) {
    // A failed build is recorded by EXPECT_TRUE, but the current display bytes are still returned
    // so the calling comparison also reports.
    CDIB d = makeImage(static_cast<int>(values.size()), 1, code, values);
    EXPECT_TRUE(d.BuildDisplay(lower, upper, transform, levels, map));
    return displayOf(d);
}
} // namespace

// In the signed line the scale is 255 / 102 too: -151 lies 51 above -202, giving 127.5 and byte
// 128, while -100 and above clip to 255.
TEST(DibBuildDisplay, LinearRangeMapsOntoZeroTo255RoundingHalfUp) {
    // scale 255 / 102 = 2.5: 151 gives 127.5, rounded up.
    EXPECT_EQ(built(16, {0, 100, 151, 152, 202, 300}, 100, 202, 0), (std::vector<int>{0, 0, 128, 130, 255, 255}));
    EXPECT_EQ(built(17, {-300, -202, -151, -100, 0}, -202, -100, 0), (std::vector<int>{0, 0, 128, 255, 255}));
}

// Transforms 7 and -1 give the same bytes as the linear transform 0.
TEST(DibBuildDisplay, AnyTransformOtherThanOneIsLinear) {
    const std::vector<double> v = {0, 9, 50, 99};
    EXPECT_EQ(built(16, v, 0, 99, 7), built(16, v, 0, 99, 0));
    EXPECT_EQ(built(16, v, 0, 99, -1), built(16, v, 0, 99, 0));
}

// Trace of the inverted case: range 5..1 with scale -63.75 sends value 2 to (2 - 5) x -63.75 =
// 191.25, byte 191, and value 0 to 318.75, clipped to 255.
TEST(DibBuildDisplay, DegenerateRangesAreWidened) {
    // Upper 0 and different from lower: upper becomes 1 (range 5..1, scale -63.75).
    EXPECT_EQ(built(16, {0, 1, 2, 3, 5}, 5, 0, 0), (std::vector<int>{255, 255, 191, 128, 0}));
    // Equal and negative: upper becomes 1 (range -3..1, scale 63.75).
    EXPECT_EQ(built(17, {-5, -3, 0, 1}, -3, -3, 0), (std::vector<int>{0, 0, 191, 255}));
    // Equal and positive: lower becomes 0 (range 0..10, scale 25.5).
    EXPECT_EQ(built(16, {0, 4, 5, 10, 20}, 10, 10, 0), (std::vector<int>{0, 102, 128, 255, 255}));
    // Both 0: range 0..1.
    EXPECT_EQ(built(16, {0, 1, 2}, 0, 0, 0), (std::vector<int>{0, 255, 255}));
}

// f(999) = 3 gives 382.5, which clips to 255.
TEST(DibBuildDisplay, LogTransformUsesLog10OfValuePlusOne) {
    // f(0) = 0, f(99) = 2, scale 127.5: f(9) = 1 gives 127.5, rounded up.
    EXPECT_EQ(built(16, {0, 9, 99, 999}, 0, 99, 1), (std::vector<int>{0, 128, 255, 255}));
}

// Traces: -4 gives 6 x 21.25 = 127.5, byte 128; 0 gives 212.5, byte 213; 9 has f = 1, giving 11 x
// 21.25 = 233.75, byte 234; -20 lies below the range and gives 0.
TEST(DibBuildDisplay, LogTransformLeavesValuesAtOrBelowZeroUnchanged) {
    // f(-10) = -10, f(99) = 2, scale 255 / 12 = 21.25.
    EXPECT_EQ(built(17, {-10, -4, 0, 9, 99, -20}, -10, 99, 1), (std::vector<int>{0, 128, 213, 234, 255, 0}));
    // Float data: f(-0.5) = -0.5, f(0.5) = log10(1.5).
    const double fl = -0.5, scale = 255 / (std::log10(1.5) - fl);
    const std::vector<int> want = {0, static_cast<int>(std::floor((0.0 - fl) * scale + 0.5)),
                                   static_cast<int>(std::floor((-0.25 - fl) * scale + 0.5)), 255};
    EXPECT_EQ(built(34, {-0.5, 0, -0.25, 0.5}, -0.5, 0.5, 1), want);
}

// Traces with scale 0.125: 4 gives 0.5, rounded up to index 1; 11 gives 1.375, index 1; 12 gives
// 1.5, index 2; 20 gives 2.5, index 3.
TEST(DibBuildDisplay, AMapIsIndexedByTheRoundedLevel) {
    // 4 levels over 0..24: t = v / 8, index 0 below the range, round(t) inside, 3 at and above 3.
    const std::uint8_t map[4] = {10, 20, 30, 40};
    EXPECT_EQ(built(17, {-5, 0, 3, 4, 11, 12, 20, 23, 24, 100}, 0, 24, 0, 4, map),
              (std::vector<int>{10, 10, 10, 20, 20, 30, 40, 40, 40, 40}));
}

// A log build over a range far narrower than the stored values only writes display bytes; the raw
// values read back unchanged.
TEST(DibBuildDisplay, LeavesTheRawBlockUnchanged) {
    CDIB d = makeImage(3, 2, 33, {-100000, 5, 7, 100000, 0, 1});
    const std::vector<double> before = valuesOf(d);
    ASSERT_TRUE(d.BuildDisplay(0, 10, 1, 256, nullptr));
    EXPECT_EQ(valuesOf(d), before);
}

// Refused builds: no raw block (code 8), zero levels, a colour image and an empty image each
// return false, and the 8-bit image keeps its display bytes.
TEST(DibBuildDisplay, RefusesImagesWithoutRawDataAndZeroLevels) {
    CDIB d = makeImage(2, 1, 8, {4, 5});
    EXPECT_FALSE(d.BuildDisplay(0, 10, 0, 256, nullptr));
    EXPECT_EQ(displayOf(d), (std::vector<int>{4, 5}));
    CDIB e = makeImage(2, 1, 16, {4, 5});
    EXPECT_FALSE(e.BuildDisplay(0, 10, 0, 0, nullptr));
    CDIB c = colourImage(1, 1, {0x010203});
    EXPECT_FALSE(c.BuildDisplay(0, 10, 0, 256, nullptr));
    CDIB empty;
    EXPECT_FALSE(empty.BuildDisplay(0, 10, 0, 256, nullptr));
}

// The ranges cover an inverted range (5000..10), equal ends above, below and at zero, fractions,
// ends beyond the 32-bit range, and transform 3 as an alias of linear; each image also gets its
// own min..max with both transforms.
TEST(DibBuildDisplay, EveryRawFormatMatchesTheRuleAppliedPixelByPixel) {
    struct R {
        double lower, upper;
        int transform;
    };
    const R ranges[] = {{-1000, 1000, 0}, {-1000, 1000, 1}, {0, 99, 1},     {100, 100, 0},    {-7, -7, 0},
                        {0, 0, 0},        {-50, 0, 0},      {-50, 0, 1},    {5000, 10, 0},    {0.25, 0.75, 0},
                        {0.25, 0.75, 1},  {-3e9, 4e9, 0},   {-3e9, 4e9, 1}, {-1e30, 1e30, 0}, {7, 200, 3}};
    for (int code : kRawCodes) {
        SCOPED_TRACE(code);
        const int w = 13, h = 9;
        // Seeding with the code gives each format a different set of values, starting with its
        // limits and small numbers.
        CDIB d = rawImage(w, h, code, spreadValues(code, w * h, 11u + code));
        ASSERT_TRUE(d.hasRaw());
        ASSERT_EQ(d.formatCode(), code);
        std::vector<R> all(std::begin(ranges), std::end(ranges));
        all.push_back({d.stats().min, d.stats().max, 0});
        all.push_back({d.stats().min, d.stats().max, 1});
        for (const R& r : all) {
            SCOPED_TRACE(testing::Message() << r.lower << ".." << r.upper << " transform " << r.transform);
            // Scrambling before every build keeps the result of the previous range from passing as
            // this one's.
            scrambleDisplay(d);
            ASSERT_TRUE(d.BuildDisplay(r.lower, r.upper, r.transform, 256, nullptr));
            EXPECT_EQ(displayOf(d), slowDisplayOf(d, r.lower, r.upper, r.transform, 256, nullptr));
        }
    }
}

// Levels of 1 send every value to the single map entry, and 1501 levels need a map longer than 256
// entries; map bytes are random, so a wrong index shows as a wrong byte.
TEST(DibBuildDisplay, EveryRawFormatThroughAMapMatchesTheRule) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    struct R {
        double lower, upper;
    };
    const R ranges[] = {{-1000, 1000}, {0, 99}, {100, 100}, {-7, -7}, {-50, 0}, {5000, 10}, {0.25, 0.75}, {-3e9, 4e9}};
    for (int levels : {1, 4, 256, 1501}) {
        std::vector<std::uint8_t> map(static_cast<std::size_t>(levels));
        for (auto& m : map) m = static_cast<std::uint8_t>(byte(rng));
        for (int code : kRawCodes) {
            SCOPED_TRACE(testing::Message() << "code " << code << " levels " << levels);
            const int w = 11, h = 7;
            CDIB d = rawImage(w, h, code, spreadValues(code, w * h, 5u + code));
            for (const R& r : ranges) {
                SCOPED_TRACE(testing::Message() << r.lower << ".." << r.upper);
                scrambleDisplay(d);
                ASSERT_TRUE(d.BuildDisplay(r.lower, r.upper, 0, levels, map.data()));
                EXPECT_EQ(displayOf(d), slowDisplayOf(d, r.lower, r.upper, 0, levels, map.data()));
            }
        }
    }
}

TEST(DibBuildDisplay, SameBytesOnOneAndFourThreads) {
    ThreadCountGuard guard;
    std::vector<std::uint8_t> map(300);
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>((i * 37) & 255);
    for (int code : kRawCodes) {
        SCOPED_TRACE(code);
        // Taller than several bands of rows, and an odd width so rows carry padding.
        const int w = 37, h = 211;
        CDIB d = rawImage(w, h, code, spreadValues(code, static_cast<std::size_t>(w) * h, 99u + code));
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(variant);
            const std::uint8_t* m = variant == 2 ? map.data() : nullptr;
            // Variant 0 is linear, variant 1 log, and variant 2 uses a 300-entry map with 300
            // levels.
            const int levels = variant == 2 ? 300 : 256;
            const int transform = variant == 1 ? 1 : 0;
            setThreadCount(1);
            scrambleDisplay(d);
            ASSERT_TRUE(d.BuildDisplay(-500, 70000, transform, levels, m));
            // The whole block is copied, padding included, so the comparison below also requires
            // the padding bytes to match between the runs.
            const std::vector<std::byte> one(d.display().bytes().begin(), d.display().bytes().end());
            EXPECT_EQ(displayOf(d), slowDisplayOf(d, -500, 70000, transform, levels, m));
            setThreadCount(4);
            scrambleDisplay(d);
            ASSERT_TRUE(d.BuildDisplay(-500, 70000, transform, levels, m));
            const std::vector<std::byte> four(d.display().bytes().begin(), d.display().bytes().end());
            EXPECT_TRUE(one == four);
        }
    }
}

// =============================================================================================
// ApplyStretch and Redisplay

TEST(DibStretch, TypeZeroAndOneUseTheGivenRangeAndTransform) {
    // Stretch types 0 and 1 act as the transform, so the expected bytes come from slowDisplay with
    // transform set to the type.
    const std::vector<double> v = {0, 9, 50, 99, 120, 3};
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        CDIB d = makeImage(3, 2, 16, v);
        StretchSettings s;
        s.type = type;
        s.lower = 0;
        s.upper = 99;
        ASSERT_TRUE(d.ApplyStretch(s));
        EXPECT_EQ(d.stretchType(), type);
        EXPECT_EQ(d.displayLower(), 0);
        EXPECT_EQ(d.displayUpper(), 99);
        EXPECT_EQ(displayOf(d), slowDisplayOf(d, 0, 99, type, 256, nullptr));
    }
}

// With the null switch on, ApplyStretch takes the null value and rule from the settings; with it
// off the null is cleared.
TEST(DibStretch, NullSettingsFollowTheNullSwitch) {
    CDIB d = makeImage(2, 1, 17, {-9, 9});
    StretchSettings s;
    s.lower = -9;
    s.upper = 9;
    s.nullOn = true;
    s.nullValue = -9;
    s.nullRule = 2;
    ASSERT_TRUE(d.ApplyStretch(s));
    EXPECT_EQ(d.nullSpec().value, -9);
    EXPECT_EQ(d.nullSpec().rule, 2u);
    s.nullOn = false;
    ASSERT_TRUE(d.ApplyStretch(s));
    EXPECT_FALSE(d.nullSpec().active());
}

TEST(DibStretch, RedisplayRebuildsWithTheImagesOwnSettings) {
    CDIB d = makeImage(3, 1, 16, {0, 50, 100});
    d.setDisplayRange(0, 100);
    d.setStretchType(0);
    // Change a raw value behind the display's back: Redisplay picks it up.
    le::store<std::uint16_t>(d.raw().row(0).data() + 2, 25);
    ASSERT_TRUE(d.Redisplay());
    EXPECT_EQ(displayOf(d), (std::vector<int>{0, 64, 255}));
    d.setStretchType(1);
    d.setDisplayRange(0, 99);
    ASSERT_TRUE(d.Redisplay());
    EXPECT_EQ(displayOf(d), slowDisplayOf(d, 0, 99, 1, 256, nullptr));
}

// Without a raw block neither Redisplay nor ApplyStretch runs, and the display bytes stay as
// stored; an empty image is refused too.
TEST(DibStretch, ImagesWithoutRawDataAreNotRedisplayed) {
    CDIB d = makeImage(3, 1, 8, {0, 50, 100});
    EXPECT_FALSE(d.Redisplay());
    EXPECT_EQ(displayOf(d), (std::vector<int>{0, 50, 100}));
    StretchSettings s;
    s.upper = 10;
    EXPECT_FALSE(d.ApplyStretch(s));
    EXPECT_EQ(displayOf(d), (std::vector<int>{0, 50, 100}));
    CDIB empty;
    EXPECT_FALSE(empty.ApplyStretch(s));
}

// =============================================================================================
// Reading values

TEST(DibValues, GetValueReadsEveryRawFormat) {
    struct Case {
        int code;
        std::vector<double> v;
    };
    const Case cases[] = {
        {9, {-128, 127, -1, 0}},
        {16, {0, 65535, 1, 40000}},
        {17, {-32768, 32767, -2, 5}},
        {32, {4294967295.0, 0, 3000000000.0, 7}},
        {33, {-2147483648.0, 2147483647.0, -70000, 1}},
        {34, {-1.5, 0.25, 3.4028234663852886e38, -1e-30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CDIB d = makeImage(2, 2, c.code, c.v);
        for (int i = 0; i < 4; ++i) {
            // Float values are compared after rounding to float, since the block holds 32-bit
            // floats.
            const double want = c.code == 34 ? static_cast<double>(static_cast<float>(c.v[i])) : c.v[i];
            // Index i walks the 2 x 2 image line by line: x is i % 2 and y is i / 2.
            EXPECT_EQ(d.GetValue(i % 2, i / 2), want) << i;
        }
    }
}

// With no raw block, GetValue and GetRow return the display bytes as values.
TEST(DibValues, EightBitUnsignedImagesReadTheDisplayBytes) {
    CDIB d = makeImage(3, 1, 8, {0, 128, 255});
    EXPECT_FALSE(d.hasRaw());
    EXPECT_EQ(d.GetValue(1, 0), 128);
    EXPECT_EQ(d.GetValue(2, 0), 255);
    std::vector<double> row(3);
    EXPECT_EQ(d.GetRow({0, 0, 3, 1}, row, false), 3);
    EXPECT_EQ(row, (std::vector<double>{0, 128, 255}));
}

// Coordinates outside the image, including negative ones, and any pixel of an empty image read as
// 0 rather than NaN.
TEST(DibValues, GetValueOutsideTheImageIsZero) {
    CDIB d = makeImage(2, 2, 16, {5, 6, 7, 8});
    EXPECT_EQ(d.GetValue(-1, 0), 0);
    EXPECT_EQ(d.GetValue(0, -1), 0);
    EXPECT_EQ(d.GetValue(2, 0), 0);
    EXPECT_EQ(d.GetValue(0, 2), 0);
    CDIB empty;
    EXPECT_EQ(empty.GetValue(0, 0), 0);
}

// Rule 1 with null 0 matches both -1 and 0, while 1 passes; an 8-bit image tests its display bytes
// against the null instead.
TEST(DibValues, NullPixelsReadAsTheNullNaN) {
    CDIB d = makeImage(3, 1, 17, {-1, 0, 1});
    d.setNull(0, 1);
    EXPECT_EQ(bitsOf(d.GetValue(0, 0)), kNullBits);
    EXPECT_EQ(bitsOf(d.GetValue(1, 0)), kNullBits);
    EXPECT_EQ(d.GetValue(2, 0), 1);
    // An 8-bit image tests its display bytes.
    CDIB e = makeImage(2, 1, 8, {7, 9});
    e.setNull(7, 0);
    EXPECT_EQ(bitsOf(e.GetValue(0, 0)), kNullBits);
    EXPECT_EQ(e.GetValue(1, 0), 9);
}

// GetValue returns a colour pixel as the number 0xRRGGBB, while GetRow returns no values for it
// and reports a count of 0.
TEST(DibValues, ColourPixelsReadAsRedGreenBlue) {
    CDIB d = colourImage(2, 1, {0x102030, 0xFF0001});
    EXPECT_EQ(d.GetValue(0, 0), 0x102030);
    EXPECT_EQ(d.GetValue(1, 0), 0xFF0001);
    std::vector<double> row(2);
    EXPECT_EQ(d.GetRow({0, 0, 2, 1}, row, false), 0);
}

TEST(DibValues, GetRowReadsOneLineSpanClippedToTheImage) {
    CDIB d = makeImage(4, 2, 33, {1, 2, 3, 4, -5, -6, -7, -8});
    std::vector<double> row(4, -99);
    EXPECT_EQ(d.GetRow({1, 1, 3, 2}, row, false), 2);
    EXPECT_EQ(row[0], -6);
    EXPECT_EQ(row[1], -7);
    EXPECT_EQ(row[2], -99);
    EXPECT_EQ(d.GetRow({-2, 0, 9, 1}, row, false), 4);
    EXPECT_EQ(row, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(d.GetRow({0, 5, 4, 6}, row, false), 0);
    // Never more than the output holds.
    std::vector<double> two(2);
    // The count never exceeds the output's size: only two of the four values fit.
    EXPECT_EQ(d.GetRow({0, 0, 4, 1}, two, false), 2);
    EXPECT_EQ(two, (std::vector<double>{1, 2}));
}

// The third value differs from the null by a relative 1e-8, inside the relative bound, so after
// float storage it still reads as NaN.
TEST(DibValues, GetRowWritesNaNForNullPixels) {
    CDIB d = makeImage(4, 1, 34, {-1e20, 2.5, -1e20 * (1 + 1e-8), 3});
    d.setNull(-1e20, 0);
    std::vector<double> row(4);
    ASSERT_EQ(d.GetRow({0, 0, 4, 1}, row, false), 4);
    EXPECT_TRUE(std::isnan(row[0]));
    EXPECT_EQ(row[1], 2.5);
    EXPECT_TRUE(std::isnan(row[2]));
    EXPECT_EQ(row[3], 3);
}

// The bytes match a linear range of 0..1000: 500 gives 127.5, rounded up to 128.
TEST(DibValues, GetRowFromTheDisplayGivesTheDisplayBytes) {
    CDIB d = makeImage(3, 1, 16, {0, 1000, 500});
    d.setNull(0, 0);
    std::vector<double> row(3);
    ASSERT_EQ(d.GetRow({0, 0, 3, 1}, row, true), 3);
    // The null value is a raw value: display bytes are not tested against it.
    EXPECT_EQ(row, (std::vector<double>{0, 255, 128}));
}

// =============================================================================================
// Sampling along a line

namespace {
// 6 x 5 image whose value at (x, y) is 10 y + x.
CDIB grid() {
    // Pixel (x, y) holds 10 y + x, so each sampled value names its own position.
    std::vector<double> v;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) v.push_back(10 * y + x);
    return makeImage(6, 5, 16, v);
}

std::vector<double> sampled(const CDIB& d, Line l, bool display = false) { return d.SampleLine(l, display); }

// Elementwise equality that also accepts NaN against NaN, which == alone never does.
bool sameValues(const std::vector<double>& got, const std::vector<double>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i])))) return false;
    return true;
}
} // namespace

// The end is one past the last pixel, so (5, 3) ends at (4, 2) and the line takes max(|dx|, |dy|)
// + 1 = 5 samples; at i = 1, y = 0.5 rounds to 1, giving value 11.
TEST(DibSampleLine, XMajorLineStepsOnePixelAcross) {
    // Stored end (5, 3): dx 4, dy 2; y = i x 2 / 4 rounded half away from zero.
    EXPECT_EQ(sampled(grid(), {0, 0, 5, 3}), (std::vector<double>{0, 11, 12, 23, 24}));
    // Horizontal.
    EXPECT_EQ(sampled(grid(), {1, 2, 5, 2}), (std::vector<double>{21, 22, 23, 24}));
}

// Here y advances one per sample and x = 1 + i / 4 rounds, so at i = 2 the half rounds to x 2,
// giving value 22.
TEST(DibSampleLine, YMajorLineStepsOnePixelDown) {
    // dx 1, dy 4: x = 1 + i / 4.
    EXPECT_EQ(sampled(grid(), {1, 0, 3, 5}), (std::vector<double>{1, 11, 22, 32, 42}));
    // Vertical.
    EXPECT_EQ(sampled(grid(), {3, 0, 3, 4}), (std::vector<double>{3, 13, 23, 33}));
    // A diagonal (|dx| = |dy|) counts as y-major.
    EXPECT_EQ(sampled(grid(), {0, 0, 4, 4}), (std::vector<double>{0, 11, 22, 33}));
}

TEST(DibSampleLine, NegativeDirectionsStepBackward) {
    // dx -4, dy -2: x = 4 - i, y = 3 - i / 2 with 2.5 and 1.5 rounded away from zero.
    EXPECT_EQ(sampled(grid(), {4, 3, -1, 0}), (std::vector<double>{34, 33, 22, 21, 10}));
    // dy -3, dx 0: straight up.
    EXPECT_EQ(sampled(grid(), {2, 4, 1, 0}), (std::vector<double>{42, 32, 22, 12}));
    // y-major upward with x drifting right: dx 1, dy -4.
    EXPECT_EQ(sampled(grid(), {0, 4, 2, -1}), (std::vector<double>{40, 30, 21, 11, 1}));
}

TEST(DibSampleLine, NegativeHalvesRoundAwayFromZero) {
    // From (0, 1), dx 4, dy -2: y = 1 - i / 2 gives 1, 0.5 -> 1, 0, -0.5 -> -1, -1; outside is NaN.
    EXPECT_TRUE(sameValues(sampled(grid(), {0, 1, 5, -2}), {10, 11, 2, kNaN, kNaN}));
}

// An end one step down-right, the start itself, or one step up-left all give the single start
// pixel.
TEST(DibSampleLine, ASinglePixelLineGivesOneSample) {
    EXPECT_EQ(sampled(grid(), {2, 3, 3, 4}), (std::vector<double>{32}));
    EXPECT_EQ(sampled(grid(), {2, 3, 2, 3}), (std::vector<double>{32}));
    EXPECT_EQ(sampled(grid(), {2, 3, 1, 2}), (std::vector<double>{32}));
}

// The raw sample at the null value 11 becomes NaN; after a build over 0..255 the display bytes
// equal the values, and asking for the display skips the null test.
TEST(DibSampleLine, NullsAreNaNAndTheDisplayCanBeAsked) {
    CDIB d = grid();
    d.setNull(11, 0);
    EXPECT_TRUE(sameValues(sampled(d, {0, 0, 3, 3}), {0, kNaN, 22}));
    d.BuildDisplay(0, 255, 0, 256, nullptr);
    EXPECT_EQ(sampled(d, {0, 0, 3, 3}, true), (std::vector<double>{0, 11, 22}));
}

// An 8-bit image samples its display bytes, here from right to left; a colour image and an empty
// image give no samples.
TEST(DibSampleLine, EightBitImagesSampleTheirBytesAndColourImagesNothing) {
    CDIB d = makeImage(3, 1, 8, {4, 5, 6});
    EXPECT_EQ(sampled(d, {2, 0, -1, 0}), (std::vector<double>{6, 5, 4}));
    CDIB c = colourImage(2, 1, {1, 2});
    EXPECT_TRUE(sampled(c, {0, 0, 2, 0}).empty());
    EXPECT_TRUE(CDIB().SampleLine({0, 0, 2, 0}, false).empty());
}

// =============================================================================================
// Statistics

TEST(DibStatistics, MinimumMaximumSumAndCountOfARectangle) {
    // Rectangle {0, 0, 2, 2} covers 1, -4, 2 and 2, summing to 1; the oversized rectangle is
    // clipped to all six pixels.
    CDIB d = makeImage(3, 2, 17, {1, -4, 9, 2, 2, 100});
    AreaStats a = d.Statistics({0, 0, 2, 2}, false);
    EXPECT_EQ(a.min, -4);
    EXPECT_EQ(a.max, 2);
    EXPECT_EQ(a.sum, 1);
    EXPECT_EQ(a.count, 4);
    a = d.Statistics({-5, -5, 50, 50}, false);
    EXPECT_EQ(a.min, -4);
    EXPECT_EQ(a.max, 100);
    EXPECT_EQ(a.sum, 110);
    EXPECT_EQ(a.count, 6);
}

// Rule 1 with null 2 skips 1, -4 and both 2s, leaving 9 and 100.
TEST(DibStatistics, NullPixelsAreSkipped) {
    CDIB d = makeImage(3, 2, 17, {1, -4, 9, 2, 2, 100});
    d.setNull(2, 1); // everything <= 2
    const AreaStats a = d.Statistics({0, 0, 3, 2}, false);
    EXPECT_EQ(a.min, 9);
    EXPECT_EQ(a.max, 100);
    EXPECT_EQ(a.sum, 109);
    EXPECT_EQ(a.count, 2);
}

TEST(DibStatistics, FloatNaNIsSkippedEvenWithoutANull) {
    CDIB d = makeImage(3, 1, 34, {kNaN, 1.5, -2});
    ASSERT_FALSE(d.nullSpec().active());
    const AreaStats a = d.Statistics({0, 0, 3, 1}, false);
    EXPECT_EQ(a.min, -2);
    EXPECT_EQ(a.max, 1.5);
    EXPECT_EQ(a.sum, -0.5);
    EXPECT_EQ(a.count, 2);
}

// When no pixel counts, whether all are null, the rectangle lies outside or every float is NaN,
// the result is min 0, max 1, sum 0, count 1, so sum / count evaluates to 0 without dividing by
// zero.
TEST(DibStatistics, NoCountedPixelGivesZeroOneCountOne) {
    CDIB d = makeImage(2, 1, 16, {3, 3});
    d.setNull(3, 0);
    AreaStats a = d.Statistics({0, 0, 2, 1}, false);
    EXPECT_EQ(a.min, 0);
    EXPECT_EQ(a.max, 1);
    EXPECT_EQ(a.sum, 0);
    EXPECT_EQ(a.count, 1);
    a = d.Statistics({5, 5, 6, 6}, false);
    EXPECT_EQ(a.min, 0);
    EXPECT_EQ(a.max, 1);
    EXPECT_EQ(a.count, 1);
    CDIB f = makeImage(2, 1, 34, {kNaN, kNaN});
    a = f.Statistics({0, 0, 2, 1}, false);
    EXPECT_EQ(a.min, 0);
    EXPECT_EQ(a.max, 1);
    EXPECT_EQ(a.count, 1);
}

// Display statistics sum the bytes 0, 255 and 128 to 383.
TEST(DibStatistics, DisplayStatisticsReadTheDisplayBytes) {
    CDIB d = makeImage(3, 1, 16, {0, 1000, 500});
    const AreaStats a = d.Statistics({0, 0, 3, 1}, true);
    EXPECT_EQ(a.min, 0);
    EXPECT_EQ(a.max, 255);
    EXPECT_EQ(a.sum, 383);
    EXPECT_EQ(a.count, 3);
}

// A serial loop over valuesOf gives the reference; float images also hold two NaNs, and with a
// null rule 3 skips everything at or above 100.
TEST(DibStatistics, EveryFormatMatchesASerialLoopOnOneAndFourThreads) {
    ThreadCountGuard guard;
    for (int code : kRawCodes) {
        for (bool withNull : {false, true}) {
            SCOPED_TRACE(testing::Message() << "code " << code << " null " << withNull);
            const int w = 9, h = 150;
            std::vector<double> v = spreadValues(code, static_cast<std::size_t>(w) * h, 40u + code);
            if (code == 34) v[17] = v[600] = kNaN;
            CDIB d = rawImage(w, h, code, v);
            if (withNull) d.setNull(100, 3); // everything >= 100
            const Rect r{2, 3, 8, 141};
            const std::vector<double> all = valuesOf(d);
            double mn = INFINITY, mx = -INFINITY, sum = 0, count = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    const double x0 = all[static_cast<std::size_t>(y) * w + x];
                    if (std::isnan(x0) || (withNull && x0 >= 100)) continue;
                    mn = std::min(mn, x0);
                    mx = std::max(mx, x0);
                    sum += x0;
                    ++count;
                }
            // Requiring more than ten counted pixels keeps the null and NaN filters from leaving
            // the comparison nearly empty.
            ASSERT_GT(count, 10);
            setThreadCount(1);
            const AreaStats one = d.Statistics(r, false);
            setThreadCount(4);
            const AreaStats four = d.Statistics(r, false);
            EXPECT_EQ(one.min, mn);
            EXPECT_EQ(one.max, mx);
            EXPECT_EQ(one.count, count);
            // The sum only needs to agree closely with the serial loop, but the four checks below
            // require identical bits on one and four threads, so the reduction may not depend on
            // how rows are split.
            EXPECT_NEAR(one.sum, sum, std::fabs(sum) * 1e-12 + 1e-9);
            EXPECT_EQ(bitsOf(one.min), bitsOf(four.min));
            EXPECT_EQ(bitsOf(one.max), bitsOf(four.max));
            EXPECT_EQ(bitsOf(one.sum), bitsOf(four.sum));
            EXPECT_EQ(one.count, four.count);
        }
    }
}

// =============================================================================================
// Values as text

namespace {
int widthOf(int code, const std::vector<double>& values) {
    CDIB d = makeImage(static_cast<int>(values.size()), 1, code, values);
    return d.ValueWidth();
}
} // namespace

// Widths depend on format and statistics: for the 32-bit integer codes and 16-bit signed data they
// follow the longest extreme written out, e.g. -70000 takes 6 and 4000000000 takes 10; a colour
// image always takes 10.
TEST(DibText, ValueWidthFollowsTheRawFormat) {
    EXPECT_EQ(widthOf(8, {0, 255}), 3);
    EXPECT_EQ(colourImage(1, 1, {0}).ValueWidth(), 10);
    EXPECT_EQ(widthOf(9, {-3, 100}), 4);
    EXPECT_EQ(widthOf(9, {0, 100}), 3);
    EXPECT_EQ(widthOf(16, {0, 65535}), 5);
    EXPECT_EQ(widthOf(17, {-9999, 5}), 5);
    EXPECT_EQ(widthOf(17, {-10000, 5}), 6);
    EXPECT_EQ(widthOf(34, {-1.5, 123456789}), 11); // "1.23457e+08"
    EXPECT_EQ(widthOf(34, {0, 1}), 8);
    EXPECT_EQ(widthOf(34, {-0.000123457, 1}), 12); // "-0.000123457"
    EXPECT_EQ(widthOf(33, {-70000, 5}), 6);
    EXPECT_EQ(widthOf(33, {-1, 1234567}), 7);
    EXPECT_EQ(widthOf(33, {0, 0}), 1);
    EXPECT_EQ(widthOf(32, {0, 4000000000.0}), 10);
    EXPECT_EQ(widthOf(32, {0, 42}), 2);
}

TEST(DibText, FormatValueUsesZeroPaddedFormatsOfTheWidth) {
    struct Case {
        int code;
        std::vector<double> stats;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {16, {0, 300}, 42, "00042"},               // "%05u"
        {17, {-5, 300}, -5, "-0005"},              // "%05d"
        {17, {-5, 300}, 7, "00007"},               //
        {17, {-20000, 300}, 7, "000007"},          // "%06d"
        {9, {-3, 100}, -3, "-003"},                // "%04d"
        {9, {0, 100}, 7, "007"},                   // "%03u"
        {32, {0, 4000000000.0}, 42, "0000000042"}, // "%010lu"
        {32, {0, 4000000000.0}, 4000000000.0, "4000000000"},
        {33, {-70000, 5}, -5, "-00005"},     // "%06ld"
        {33, {-70000, 5}, -70000, "-70000"}, //
        {33, {0, 99999}, 12, "00012"},       // "%05lu"
        {34, {-1, 1}, 0.25, "0.25"},         // "%g"
        {34, {-1, 1}, 1e-7, "1e-07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.value);
        CDIB d = makeImage(static_cast<int>(c.stats.size()), 1, c.code, c.stats);
        // FormatValue pads to the width that ValueWidth worked out, so ValueWidth has to run
        // first; the values double as the statistics that decide it.
        d.ValueWidth();
        EXPECT_EQ(d.FormatValue(c.value, formatBits(c.code), nullptr, false), c.text);
    }
}

// Before ValueWidth has run, integers are padded to eleven digits.
TEST(DibText, FormatValueBeforeValueWidthUsesElevenDigits) {
    CDIB d = makeImage(1, 1, 32, {42});
    EXPECT_EQ(d.FormatValue(42, 32, nullptr, false), "00000000042");
}

// Display values always take three digits and pass through the map first, so 7 with an inverting
// map prints 248; an 8-bit image prints three digits for raw reads too.
TEST(DibText, DisplayValuesAreThreeDigitsThroughTheMap) {
    CDIB d = makeImage(1, 1, 16, {1000});
    std::uint8_t inv[256];
    for (int i = 0; i < 256; ++i) inv[i] = static_cast<std::uint8_t>(255 - i);
    EXPECT_EQ(d.FormatValue(7, 8, nullptr, true), "007");
    EXPECT_EQ(d.FormatValue(7, 8, inv, true), "248");
    CDIB e = makeImage(1, 1, 8, {9});
    EXPECT_EQ(e.FormatValue(9, 8, nullptr, false), "009");
}

// A 24-bit value prints as red, green and blue in three digits each; NaN prints as "?" in both raw
// and display reads.
TEST(DibText, ColourPixelsAndNullsHaveTheirOwnText) {
    CDIB d = makeImage(1, 1, 16, {5});
    EXPECT_EQ(d.FormatValue(0xFF8001, 24, nullptr, true), "255,128,001");
    EXPECT_EQ(d.FormatValue(kNaN, 16, nullptr, false), "?");
    EXPECT_EQ(d.FormatValue(kNaN, 8, nullptr, true), "?");
}

// A tab separates values and a line feed ends every line, the last one included; the rectangle is
// clipped, and one wholly outside gives an empty string.
TEST(DibText, ValuesAsTextSeparatesValuesByTabsAndLinesByLineFeeds) {
    CDIB d = makeImage(3, 2, 16, {1, 2, 300, 4, 5, 6});
    EXPECT_EQ(d.ValuesAsText({0, 0, 3, 2}, nullptr, false), "00001\t00002\t00300\n00004\t00005\t00006\n");
    EXPECT_EQ(d.ValuesAsText({1, 1, 9, 9}, nullptr, false), "00005\t00006\n");
    EXPECT_EQ(d.ValuesAsText({5, 5, 9, 9}, nullptr, false), "");
}

// A pixel matching the null prints "?"; a float NaN prints "?" with no null set, and a null of
// rule 1 at -1 matches neither 0.5 nor changes the NaN.
TEST(DibText, ValuesAsTextMarksNullsWithAQuestionMark) {
    CDIB d = makeImage(3, 1, 17, {-7, 5, 12});
    d.setNull(5, 0);
    EXPECT_EQ(d.ValuesAsText({0, 0, 3, 1}, nullptr, false), "-0007\t?\t00012\n");
    CDIB f = makeImage(2, 1, 34, {0.5, kNaN});
    // A float NaN is a missing value even without a null value.
    EXPECT_EQ(f.ValuesAsText({0, 0, 2, 1}, nullptr, false), "0.5\t?\n");
    f.setNull(-1, 1);
    EXPECT_EQ(f.ValuesAsText({0, 0, 2, 1}, nullptr, false), "0.5\t?\n");
}

// For 8-bit images the map applies even to raw reads: 12 prints as 243 through the inverting map,
// and the null 7 prints as "?".
TEST(DibText, EightBitImagesRenderTheirBytesThroughTheMap) {
    CDIB d = makeImage(2, 2, 8, {0, 7, 255, 12});
    std::uint8_t inv[256];
    for (int i = 0; i < 256; ++i) inv[i] = static_cast<std::uint8_t>(255 - i);
    EXPECT_EQ(d.ValuesAsText({0, 0, 2, 2}, nullptr, false), "000\t007\n255\t012\n");
    EXPECT_EQ(d.ValuesAsText({0, 0, 2, 2}, inv, false), "255\t248\n000\t243\n");
    d.setNull(7, 0);
    EXPECT_EQ(d.ValuesAsText({0, 0, 2, 1}, nullptr, false), "000\t?\n");
}

// With the display switch, bytes 0, 255 and 128 go through the map to 255, 0 and 127; raw reads of
// a 16-bit image print five digits with no map.
TEST(DibText, TheDisplaySwitchRendersDisplayBytesOfWideImages) {
    CDIB d = makeImage(3, 1, 16, {0, 1000, 500});
    std::uint8_t inv[256];
    for (int i = 0; i < 256; ++i) inv[i] = static_cast<std::uint8_t>(255 - i);
    EXPECT_EQ(d.ValuesAsText({0, 0, 3, 1}, nullptr, true), "000\t255\t128\n");
    EXPECT_EQ(d.ValuesAsText({0, 0, 3, 1}, inv, true), "255\t000\t127\n");
    // Raw values ignore the map.
    EXPECT_EQ(d.ValuesAsText({0, 0, 3, 1}, inv, false), "00000\t01000\t00500\n");
}

TEST(DibText, ColourImagesRenderRedGreenBlue) {
    CDIB d = colourImage(2, 1, {0x010203, 0xFFFFFF});
    EXPECT_EQ(d.ValuesAsText({0, 0, 2, 1}, nullptr, false), "001,002,003\t255,255,255\n");
}

// =============================================================================================
// Extracting blocks

TEST(DibExtract, PackedDisplayBlockIsACompleteBitmap) {
    // Entry 9's red byte is changed so the copy of the colour table below can be told from a fresh
    // grey ramp.
    CDIB d = makeImage(5, 3, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    d.display().colourTable()[4 * 9 + 2] = std::byte{200};
    const ExtractedBlock e = d.ExtractBlock(0, {1, 1, 4, 3}, nullptr, true);
    ASSERT_EQ(e.bits, 8);
    ASSERT_FALSE(e.packed.empty());
    EXPECT_TRUE(e.bare.empty());
    EXPECT_EQ(e.packed.width(), 3);
    EXPECT_EQ(e.packed.height(), 2);
    EXPECT_EQ(e.packed.rowBytes(), 4u);
    EXPECT_EQ(e.packed.sizeImage(), 8u);
    EXPECT_EQ(e.packed.xPelsPerMeter(), 0);
    EXPECT_EQ(e.packed.colourCount(), 256);
    EXPECT_TRUE(
        std::equal(e.packed.colourTable().begin(), e.packed.colourTable().end(), d.display().colourTable().begin()));
    // Bottom-up rows: image line 0 of the block is line 1 of the source.
    EXPECT_EQ(std::to_integer<int>(e.packed.row(0)[0]), 7);
    EXPECT_EQ(std::to_integer<int>(e.packed.row(1)[2]), 14);
    EXPECT_EQ(std::to_integer<int>(e.packed.pixels()[0]), 12);
    // The block reads back as a packed bitmap of its own.
    PackedBitmap back = PackedBitmap::fromPacked(e.packed.bytes());
    EXPECT_FALSE(back.empty());
}

// Raw blocks record the data kind in the xPelsPerMeter field, and their image size is the padded
// row size times two lines; only signed 8-bit data gets a colour table.
TEST(DibExtract, PackedRawBlockCarriesTheDataKind) {
    for (int code : {9, 16, 17, 32, 33, 34}) {
        SCOPED_TRACE(code);
        CDIB d = makeImage(3, 2, code, {1, 2, 3, 4, 5, 6});
        const ExtractedBlock e = d.ExtractBlock(1, {0, 0, 3, 2}, nullptr, true);
        ASSERT_EQ(e.bits, formatBits(code));
        EXPECT_EQ(e.packed.xPelsPerMeter(), static_cast<int>(formatKind(code)));
        EXPECT_EQ(e.packed.sizeImage(), packedRowBytes(3, formatBits(code)) * 2);
        EXPECT_EQ(e.packed.colourCount(), code == 9 ? 256 : 0);
        std::vector<double> row(3);
        convertRow(e.packed.row(1).data(), e.bits, formatKind(code), 3, row.data());
        EXPECT_EQ(row, (std::vector<double>{4, 5, 6}));
    }
}

// Selector 0 takes the display, 1 the raw block, and 2 the raw block when there is one; selector 1
// without raw data or a rectangle outside the image gives bits 0 and no block.
TEST(DibExtract, SelectorTwoTakesRawElseDisplay) {
    CDIB wide = makeImage(2, 1, 16, {1, 1000});
    EXPECT_EQ(wide.ExtractBlock(2, {0, 0, 2, 1}, nullptr, true).bits, 16);
    EXPECT_EQ(wide.ExtractBlock(0, {0, 0, 2, 1}, nullptr, true).bits, 8);
    CDIB narrow = makeImage(2, 1, 8, {1, 200});
    EXPECT_EQ(narrow.ExtractBlock(2, {0, 0, 2, 1}, nullptr, true).bits, 8);
    const ExtractedBlock none = narrow.ExtractBlock(1, {0, 0, 2, 1}, nullptr, true);
    EXPECT_EQ(none.bits, 0);
    EXPECT_TRUE(none.packed.empty());
    EXPECT_EQ(narrow.ExtractBlock(0, {3, 3, 5, 5}, nullptr, true).bits, 0);
}

// The map changes display bytes only: 0 and 255 become 255 and 0 in both bare and packed output,
// the raw extract keeps 1000, and the image's own display is untouched.
TEST(DibExtract, TheMapAppliesToDisplayBytesOnly) {
    std::uint8_t inv[256];
    for (int i = 0; i < 256; ++i) inv[i] = static_cast<std::uint8_t>(255 - i);
    CDIB d = makeImage(2, 1, 16, {0, 1000});
    ExtractedBlock e = d.ExtractBlock(0, {0, 0, 2, 1}, inv, false);
    EXPECT_EQ(e.bare, (std::vector<std::byte>{std::byte{255}, std::byte{0}}));
    e = d.ExtractBlock(1, {0, 0, 2, 1}, inv, false);
    ASSERT_EQ(e.bare.size(), 4u);
    EXPECT_EQ(le::load<std::uint16_t>(e.bare.data() + 2), 1000);
    e = d.ExtractBlock(0, {0, 0, 2, 1}, inv, true);
    EXPECT_EQ(std::to_integer<int>(e.packed.row(0)[0]), 255);
    // The source keeps its bytes.
    EXPECT_EQ(displayOf(d), (std::vector<int>{0, 255}));
}

// Bare output is unpadded and top line first: six 16-bit values fill exactly 12 bytes; a colour
// pixel comes out as its three stored bytes, blue first.
TEST(DibExtract, BareRowsAreUnpaddedTopLineFirst) {
    CDIB d = makeImage(3, 2, 16, {1, 2, 3, 4, 5, 6});
    ExtractedBlock e = d.ExtractBlock(1, {0, 0, 3, 2}, nullptr, false);
    ASSERT_EQ(e.bits, 16);
    ASSERT_EQ(e.bare.size(), 12u);
    EXPECT_TRUE(e.packed.empty());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(le::load<std::uint16_t>(e.bare.data() + 2 * i), i + 1);
    CDIB c = colourImage(2, 1, {0x010203, 0x040506});
    e = c.ExtractBlock(0, {1, 0, 2, 1}, nullptr, false);
    ASSERT_EQ(e.bits, 24);
    EXPECT_EQ(e.bare, (std::vector<std::byte>{std::byte{6}, std::byte{5}, std::byte{4}}));
}

// =============================================================================================
// A new image from a rectangle

TEST(DibInitFromRect, TakesBothBlocksAndTheSettings) {
    // The source display is built over -30..20 so the copied bytes can be checked through the
    // inverting map at source indices 5, 6, 9 and 10, the 2 x 2 rectangle in a width of 4.
    CDIB src = makeImage(4, 3, 17, {0, 1, 2, 3, 10, 11, 12, 13, -20, -21, -22, -23});
    src.setNull(-21, 0);
    src.setStretchType(1);
    src.setFileFormat(4);
    src.setDisplayRange(-30, 20);
    src.BuildDisplay(-30, 20, 0, 256, nullptr);
    std::uint8_t inv[256];
    for (int i = 0; i < 256; ++i) inv[i] = static_cast<std::uint8_t>(255 - i);
    CDIB d;
    ASSERT_TRUE(d.InitFromRect(src, {1, 1, 3, 3}, inv));
    EXPECT_EQ(d.width(), 2);
    EXPECT_EQ(d.height(), 2);
    EXPECT_EQ(d.displayBits(), 8);
    EXPECT_EQ(d.rawBits(), 16);
    EXPECT_EQ(d.dataKind(), DataKind::Signed);
    EXPECT_EQ(d.fileFormat(), 4);
    EXPECT_EQ(d.stats(), src.stats());
    EXPECT_EQ(d.displayLower(), -30);
    EXPECT_EQ(d.displayUpper(), 20);
    EXPECT_EQ(d.nullSpec().value, -21);
    EXPECT_EQ(d.stretchType(), 1);
    EXPECT_EQ(d.palette().size(), 256u);
    EXPECT_EQ(d.GetValue(0, 0), 11);
    EXPECT_EQ(d.GetValue(1, 0), 12);
    // The copied null -21 is still in force, so the pixel holding -21 reads as NaN in the new
    // image.
    EXPECT_TRUE(std::isnan(d.GetValue(0, 1)));
    EXPECT_EQ(d.GetValue(1, 1), -22);
    const std::vector<int> s = displayOf(src);
    EXPECT_EQ(displayOf(d), (std::vector<int>{255 - s[5], 255 - s[6], 255 - s[9], 255 - s[10]}));
}

// {1, 2, 10, 10} clips to the 2 x 1 bottom line holding 8 and 9; an empty rectangle or an empty
// source is refused and leaves the earlier result in place.
TEST(DibInitFromRect, ClipsToTheSourceAndRefusesAnEmptyRectangle) {
    CDIB src = makeImage(3, 3, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    CDIB d;
    ASSERT_TRUE(d.InitFromRect(src, {1, 2, 10, 10}, nullptr));
    EXPECT_EQ(d.width(), 2);
    EXPECT_EQ(d.height(), 1);
    EXPECT_FALSE(d.hasRaw());
    EXPECT_EQ(displayOf(d), (std::vector<int>{8, 9}));
    EXPECT_FALSE(d.InitFromRect(src, {5, 5, 9, 9}, nullptr));
    EXPECT_EQ(d.width(), 2);
    EXPECT_FALSE(d.InitFromRect(CDIB(), {0, 0, 1, 1}, nullptr));
}

// =============================================================================================
// Reflect

TEST(DibReflect, FlagOneMirrorsRowsAndFlagTwoReversesThem) {
    // Flag 1 mirrors every line left to right and flag 2 reverses the order of lines; both blocks
    // move together, so the display bytes follow the raw values.
    const std::vector<double> v = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CDIB a = makeImage(3, 3, 16, v);
    const std::vector<int> disp = displayOf(a);
    ASSERT_TRUE(a.Reflect(1));
    EXPECT_EQ(valuesOf(a), (std::vector<double>{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    EXPECT_EQ(displayOf(a),
              (std::vector<int>{disp[2], disp[1], disp[0], disp[5], disp[4], disp[3], disp[8], disp[7], disp[6]}));
    CDIB b = makeImage(3, 3, 16, v);
    ASSERT_TRUE(b.Reflect(2));
    EXPECT_EQ(valuesOf(b), (std::vector<double>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(displayOf(b)[3], disp[3]);
}

// Both flags together reverse the whole image; with an odd height the middle line is still
// mirrored.
TEST(DibReflect, BothFlagsOnAnOddHeightKeepTheMiddleRowMirrored) {
    CDIB d = makeImage(4, 3, 33, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(d.Reflect(3));
    EXPECT_EQ(valuesOf(d), (std::vector<double>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

// Two reflections restore the whole data block byte for byte, padding included, and the display
// for every format and flag.
TEST(DibReflect, ReflectingTwiceRestoresBothBlocks) {
    for (int code : {8, 9, 16, 17, 32, 33, 34}) {
        for (int flags : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << code << " flags " << flags);
            CDIB d = makeImage(5, 4, code, spreadValues(code, 20, 1u));
            const std::vector<std::byte> raw(d.dataBlock().bytes().begin(), d.dataBlock().bytes().end());
            const std::vector<int> disp = displayOf(d);
            ASSERT_TRUE(d.Reflect(flags));
            ASSERT_TRUE(d.Reflect(flags));
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), d.dataBlock().bytes().begin()));
            EXPECT_EQ(displayOf(d), disp);
        }
    }
}

// 24-bit pixels move as whole three-byte units, so each colour stays intact while the image turns
// round.
TEST(DibReflect, ColourPixelsMoveAsWholes) {
    CDIB d = colourImage(3, 2, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112});
    ASSERT_TRUE(d.Reflect(3));
    EXPECT_EQ(d.GetValue(0, 0), 0x101112);
    EXPECT_EQ(d.GetValue(2, 0), 0x0A0B0C);
    EXPECT_EQ(d.GetValue(1, 1), 0x040506);
    EXPECT_EQ(d.GetValue(2, 1), 0x010203);
}

// A block with 4-bit pixels is refused, as is an empty image.
TEST(DibReflect, RefusesAnEmptyImageOrAShallowBlock) {
    EXPECT_FALSE(CDIB().Reflect(3));
    CDIB d;
    d.Attach(CDIB::AllocateBlock(8, 2, 4), 1, PackedBitmap(), DataKind::Unsigned, nullptr);
    EXPECT_FALSE(d.Reflect(1));
}

// =============================================================================================
// Remapping the display

TEST(DibRemap, AByteTableSendsEveryDisplayByteThrough) {
    // Every display byte passes through the 256-entry table, so 100 becomes 155 and 200 becomes
    // 55; a table one entry short is refused.
    CDIB d = makeImage(3, 2, 8, {0, 1, 2, 100, 200, 255});
    d.display().colourTable()[4 * 5] = std::byte{77};
    std::vector<std::byte> map(256);
    for (int i = 0; i < 256; ++i) map[i] = static_cast<std::byte>(255 - i);
    ASSERT_TRUE(d.RemapDisplay(map, true));
    EXPECT_EQ(displayOf(d), (std::vector<int>{255, 254, 253, 155, 55, 0}));
    // The colour table is left alone.
    EXPECT_EQ(std::to_integer<int>(d.display().colourTable()[4 * 5]), 77);
    EXPECT_FALSE(d.RemapDisplay(std::span<const std::byte>(map).first(255), true));
}

TEST(DibRemap, APackedMapTakesTheRedOfItsTableAndResetsTheGreyTable) {
    CDIB d = makeImage(4, 1, 16, {0, 300, 600, 1000});
    const std::vector<int> before = displayOf(d);
    d.display().colourTable()[4 * 3 + 1] = std::byte{99};
    // Palette mode -1 copies the display's colour table, so the changed green of entry 3 shows as
    // 0x63 in palette entry 3.
    d.MakePalette(-1);
    ASSERT_EQ(d.palette()[3], 0xFF036303u);
    PackedBitmap map = CDIB::AllocateBlock(1, 1, 8);
    for (int i = 0; i < 256; ++i) {
        map.colourTable()[4 * i + 0] = std::byte{1};                          // blue
        map.colourTable()[4 * i + 1] = std::byte{2};                          // green
        map.colourTable()[4 * i + 2] = static_cast<std::byte>((i * 3) & 255); // red
    }
    const std::vector<double> raw = valuesOf(d);
    ASSERT_TRUE(d.RemapDisplay(map.bytes(), false));
    // Byte i of the display becomes the red byte of map entry i, here (3 i) & 255; the map's blue
    // and green bytes play no part.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(displayOf(d)[i], (before[i] * 3) & 255) << i;
    // After the remap the display's colour table is a grey ramp again and the palette is rebuilt
    // from it, so the changed green of entry 3 is gone.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(std::to_integer<int>(d.display().colourTable()[4 * i + 1]), i);
        EXPECT_EQ(d.palette()[i], 0xFF000000u | 0x010101u * i);
    }
    EXPECT_EQ(valuesOf(d), raw);
}

// A 24-bit display is refused, as is a plain byte table where a packed bitmap is expected, or a
// packed map of 16-bit pixels; the display keeps its byte.
TEST(DibRemap, RefusesAColourDisplayOrABadMap) {
    CDIB c = colourImage(1, 1, {5});
    std::vector<std::byte> table(256);
    EXPECT_FALSE(c.RemapDisplay(table, true));
    CDIB d = makeImage(1, 1, 8, {5});
    EXPECT_FALSE(d.RemapDisplay(table, false)); // not a packed bitmap
    PackedBitmap wide = CDIB::AllocateBlock(1, 1, 16);
    EXPECT_FALSE(d.RemapDisplay(wide.bytes(), false));
    EXPECT_EQ(displayOf(d), (std::vector<int>{5}));
}

// =============================================================================================
// Palettes and colour tables

TEST(DibPalette, WithoutADisplayBlockModeMinusOneIsAGreyRamp) {
    // Without a display block, mode -1 still produces a 256-entry grey ramp with a full top byte.
    CDIB d;
    EXPECT_TRUE(d.MakePalette(-1));
    ASSERT_EQ(d.palette().size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(d.palette()[i], 0xFF000000u | 0x010101u * i);
}

TEST(DibPalette, ModesZeroOneTwoAreRedGreenBlueRamps) {
    CDIB d = makeImage(2, 2, 8, {0, 1, 2, 3});
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(d.MakePalette(mode));
        ASSERT_EQ(d.palette().size(), 256u);
        // Mode 0 shifts the index into bits 16 to 23, mode 1 into bits 8 to 15, and mode 2 into
        // the lowest byte.
        const int shift = 16 - 8 * mode;
        for (int i = 0; i < 256; ++i) EXPECT_EQ(d.palette()[i], 0xFF000000u | (static_cast<std::uint32_t>(i) << shift));
    }
    CDIB none;
    none.MakePalette(1);
    EXPECT_EQ(none.palette()[9], 0xFF000900u);
}

// Table entries are stored blue, green, red and come out as palette words with red in the upper
// byte, so entry 5 becomes 0xFF030201, while untouched entry 6 stays grey.
TEST(DibPalette, ModeMinusOneCopiesTheDisplayColourTable) {
    CDIB d = makeImage(2, 2, 8, {0, 1, 2, 3});
    auto t = d.display().colourTable();
    t[4 * 5 + 0] = std::byte{1}; // blue
    t[4 * 5 + 1] = std::byte{2}; // green
    t[4 * 5 + 2] = std::byte{3}; // red
    EXPECT_TRUE(d.MakePalette(-1));
    EXPECT_EQ(d.palette()[5], 0xFF030201u);
    EXPECT_EQ(d.palette()[6], 0xFF060606u);
}

// The colour count of 16 passed to AllocateBlock sets the palette size; a mode 1 ramp over 16
// entries steps 17 per entry, reaching 255 at entry 15.
TEST(DibPalette, TheColourCountComesFromTheDisplayHeader) {
    CDIB d;
    d.Attach(CDIB::AllocateBlock(2, 2, 8, 16), 1, PackedBitmap(), DataKind::Unsigned, nullptr, 1);
    ASSERT_EQ(d.palette().size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.palette()[i], 0xFF000000u | static_cast<std::uint32_t>(17 * i) << 8);
    d.MakePalette(-1);
    ASSERT_EQ(d.palette().size(), 16u);
    // The last of the block's 16 table entries reads back as white.
    EXPECT_EQ(d.palette()[15], 0xFFFFFFFFu);
}

// A 24-bit image has no colour table, so MakePalette succeeds but leaves the palette empty in
// every mode.
TEST(DibPalette, ColourImagesHaveNoPalette) {
    CDIB d = colourImage(1, 1, {0});
    EXPECT_TRUE(d.MakePalette(-1));
    EXPECT_TRUE(d.palette().empty());
    EXPECT_TRUE(d.MakePalette(0));
    EXPECT_TRUE(d.palette().empty());
}

// The whole table is copied into an 8-bit target; a 16-bit target, an empty target, or an image
// with no display block is refused.
TEST(DibPalette, CopyColourTableWritesTheDisplayTableIntoAnotherBlock) {
    CDIB d = makeImage(1, 1, 8, {0});
    auto t = d.display().colourTable();
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::byte>(i * 7);
    PackedBitmap target = CDIB::AllocateBlock(3, 3, 8);
    ASSERT_TRUE(d.CopyColourTable(target));
    EXPECT_TRUE(std::equal(t.begin(), t.end(), target.colourTable().begin()));
    PackedBitmap wide = CDIB::AllocateBlock(3, 3, 16);
    EXPECT_FALSE(d.CopyColourTable(wide));
    PackedBitmap none;
    EXPECT_FALSE(d.CopyColourTable(none));
    EXPECT_FALSE(CDIB().CopyColourTable(target));
}
