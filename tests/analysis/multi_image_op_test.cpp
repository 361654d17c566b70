/*
 * Tests CMultiImageOp, the frame that runs an operation row by row over input images and writes
 * its double results into an output format. The tests cover the write conversion (halves round
 * away from zero, values clamp, NaN becomes the output null and valid values are stepped off it),
 * input null rules, statistics gathered while writing, regions, refused inputs, progress and
 * cancel, equal bytes on any thread count, Combine and MeanImage, and outputs of another size.
 * Small TestOp subclasses supply processRow or processBand. Each test calls setInputs, then
 * configure, then prepare, then run, and storedValues reads the output's bytes back by format.
 */
#include "analysis/multi_image_op.h"

#include "base/parallel.h"
#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace tarnu;

namespace {

// Used both as an input pixel and as an operation result, to make values become output nulls.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The largest float, the limit that the 32-bit float output format clips to.
constexpr float kSingleMax = std::numeric_limits<float>::max();

// Format codes as storedValues reads them: 8, 16 and 32 are unsigned, 9, 17 and 33 are signed
// integers of the same byte width, and 34 is a 32-bit float.
constexpr int kU8 = 8, kS8 = 9, kU16 = 16, kS16 = 17, kU32 = 32, kS32 = 33, kF32 = 34;

/// Every stored value of an image, top line first, read straight from the bytes of its value
/// block by the image's own format.
std::vector<double> storedValues(const CDIB& d) {
    const PackedBitmap& b = d.dataBlock();
    const int code = d.formatCode();
    // Bytes per value: for example a format of 16 bits gives 2.
    const std::size_t size = static_cast<std::size_t>(formatBits(code) / 8);
    std::vector<double> v;
    for (int y = 0; y < d.height(); ++y) {
        const std::byte* row = b.row(y).data();
        for (int x = 0; x < d.width(); ++x) {
            // Values are packed with no gap inside a row, so column x starts at x times the value
            // size.
            const std::byte* p = row + static_cast<std::size_t>(x) * size;
            switch (code) {
            case kU8: {
                std::uint8_t t;
                // memcpy reads the value in host byte order without needing an aligned pointer
                // into the block.
                std::memcpy(&t, p, 1);
                v.push_back(t);
                break;
            }
            case kS8: {
                std::int8_t t;
                std::memcpy(&t, p, 1);
                v.push_back(t);
                break;
            }
            case kU16: {
                std::uint16_t t;
                std::memcpy(&t, p, 2);
                v.push_back(t);
                break;
            }
            case kS16: {
                std::int16_t t;
                std::memcpy(&t, p, 2);
                v.push_back(t);
                break;
            }
            case kU32: {
                std::uint32_t t;
                std::memcpy(&t, p, 4);
                v.push_back(t);
                break;
            }
            case kS32: {
                std::int32_t t;
                std::memcpy(&t, p, 4);
                v.push_back(t);
                break;
            }
            case kF32: {
                float t;
                std::memcpy(&t, p, 4);
                v.push_back(t);
                break;
            }
            // An unknown format fails the test and returns what has been read so far, so the
            // caller's comparison fails too.
            default: ADD_FAILURE() << "unexpected format " << code; return v;
            }
        }
    }
    return v;
}

/// The statistics of a list of values, taken one by one (NaNs take no part).
ValueStats slowStats(const std::vector<double>& values) {
    ValueStats s;
    // ValueStats::add is fed in scan order, to check the statistics that the operation gathers
    // band by band and on several threads.
    for (double v : values) s.add(v);
    return s;
}

/// Raw copy of an image's value block, for byte-exact comparisons.
std::vector<std::byte> blockBytes(const CDIB& d) {
    // Copies the bytes so that the comparison no longer depends on the image staying alive.
    auto b = d.dataBlock().bytes();
    return {b.begin(), b.end()};
}

CDIB colourImage(int w, int h) {
    CDIB d;
    // A 24-bit packed bitmap, which the input tests expect to report format code 24 and to be
    // refused as an input.
    d.Attach(PackedBitmap::allocate(w, h, 24), 1, PackedBitmap{}, DataKind::Unsigned, nullptr, -1);
    return d;
}

/// The base of the test operations: the choices an operation makes for itself, set by a test.
class TestOp : public CMultiImageOp {
public:
    using CMultiImageOp::InputNulls;
    // The own* setters write the base's protected choices directly. Every test here calls them
    // before prepare or run.
    void ownCarriesNull(bool carries) { m_carriesNull = carries; }
    void ownOutsideInput(int input) { m_outsideInput = input; }
    void ownBottomUp(bool bottomUp) { m_bottomUp = bottomUp; }
    void ownRequiredInputs(int n) { m_requiredInputs = n; }
    void ownInputNulls(InputNulls rule, double substitute = 0) {
        m_inputNulls = rule;
        m_nullSubstitute = substitute;
    }
    void ownNullsAtInputNulls(bool mark) { m_nullsAtInputNulls = mark; }
};

/// Writes fixed values (whole image, row-major) whatever the inputs hold.
class ValuesOp final : public TestOp {
public:
    // Values are row-major over the whole image: line y starts at y * width.
    ValuesOp(int width, std::vector<double> values) : m_width(width), m_values(std::move(values)) {}

protected:
    void processRow(std::span<const std::span<const double>>, std::span<double> out, int y) const override {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = m_values[static_cast<std::size_t>(y) * m_width + i];
    }

private:
    std::size_t m_width;
    std::vector<double> m_values;
};

/// Passes one input through unchanged.
class CopyOp final : public TestOp {
public:
    explicit CopyOp(int which = 0) : m_which(which) {}

protected:
    void processRow(std::span<const std::span<const double>> in, std::span<double> out, int) const override {
        // Column i of the output takes column i of the chosen input's span.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = in[static_cast<std::size_t>(m_which)][i];
    }

private:
    int m_which;
};

/// A mix that depends on the line, so that a row written to the wrong place shows.
class MixOp final : public TestOp {
public:
    explicit MixOp(int band = 32) : m_band(band) {}

protected:
    void processRow(std::span<const std::span<const double>> in, std::span<double> out, int y) const override {
        // The 0.01 * y term makes each line's values differ, so a line written at another line's
        // place changes the bytes.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.37 * in[0][i] + 1.9 * in[1][i] + 0.01 * y;
    }
    // Lines per band; the thread tests vary it to check that the split has no effect on the
    // result.
    int bandRows() const override { return m_band; }

private:
    int m_band;
};

/// Counts how often each line is processed and checks the spans it is given.
class CountingOp final : public TestOp {
public:
    CountingOp(int height, int band) : m_counts(static_cast<std::size_t>(height)), m_band(band) {}
    int count(int y) const { return m_counts[static_cast<std::size_t>(y)].load(); }
    int badSpans() const { return m_badSpans.load(); }

protected:
    void processRow(std::span<const std::span<const double>> in, std::span<double> out, int y) const override {
        m_counts[static_cast<std::size_t>(y)].fetch_add(1);
        // The expected span width is the region's width, or input 1's width when the region is
        // empty.
        const std::size_t w =
            static_cast<std::size_t>(m_settings.region.empty() ? m_inputs[0]->width() : m_settings.region.width());
        // One bad span is counted if the output width or the number of input spans is wrong, plus
        // one for each input span of the wrong width.
        if (out.size() != w || in.size() != m_inputs.size()) m_badSpans.fetch_add(1);
        for (auto s : in)
            if (s.size() != w) m_badSpans.fetch_add(1);
        // Writing the line number lets a test check where each line ended up.
        for (double& v : out) v = y;
    }
    int bandRows() const override { return m_band; }

private:
    // Atomics behind mutable members, because processRow is const and several threads call it at
    // once.
    mutable std::vector<std::atomic<int>> m_counts;
    mutable std::atomic<int> m_badSpans{0};
    int m_band;
};

/// Records what an operation tells its progress display; cancels at a chosen report.
class RecordingProgress final : public Progress {
public:
    explicit RecordingProgress(int cancelAtReport = 0) : m_cancelAt(cancelAtReport) {}
    void begin(const std::string& title) override { titles.push_back(title); }
    bool report(long long done, long long total) override {
        reports.push_back({done, total});
        // A value of 0 never cancels. Otherwise report N returns false. For example, with 2 the
        // first report, where size 1 < 2, continues and the second stops the run.
        return m_cancelAt == 0 || static_cast<int>(reports.size()) < m_cancelAt;
    }
    void end() override { ++ends; }

    std::vector<std::string> titles;
    std::vector<std::pair<long long, long long>> reports;
    int ends = 0;

private:
    int m_cancelAt;
};

/// Sets the worker count for one test and restores the default afterwards.
class ThreadCount {
public:
    explicit ThreadCount(int n) { setThreadCount(n); }
    // Destroyed at the end of each test's scope, so one test's count never carries over into the
    // next.
    ~ThreadCount() { setThreadCount(0); }
};

/// Runs a ValuesOp writing `values` as one line into the given output format; `null` receives
/// the operation's output null value. The operation plans no null value (so that the write
/// conversion shows alone); a NaN among the values still gives the output one.
CDIB writeLine(const std::vector<double>& values, int code, double* null = nullptr) {
    const int w = static_cast<int>(values.size());
    // A zero input of the right width only gives the operation its size, because ValuesOp ignores
    // it.
    CDIB in = test::makeImage(w, 1, kU8, std::vector<double>(values.size(), 0));
    ValuesOp op(w, values);
    op.ownCarriesNull(false);
    op.setInputs({&in});
    OpSettings settings;
    settings.outputFormat = code;
    op.configure(settings);
    CDIB out;
    EXPECT_TRUE(op.prepare("Test").ok());
    EXPECT_TRUE(op.run(out).ok());
    // Read after run, because only the run learns whether a NaN forced a null.
    if (null) *null = op.outputNull();
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Write conversion

TEST(MultiImageOpWrite, IntegerFormatsRoundHalfAwayFromZeroAndClamp) {
    const std::vector<double> v = {2.5,   -2.5,  0.4,    -0.4, -0.5,  1.5,   -3,   300,
                                   126.5, 127.5, -128.5, -129, 254.5, 255.5, 1e20, -1e20};
    // Unsigned 8-bit examples: 2.5 gives 3, -2.5 and -0.5 clamp to 0, 127.5 gives 128, and 254.5
    // gives 255. No NaN means no null, so 255 stays a valid value.
    const std::vector<double> u8 = {3, 0, 0, 0, 0, 2, 0, 255, 127, 128, 0, 0, 255, 255, 255, 0};
    // Signed 8-bit: -0.5 gives -1 and -2.5 gives -3, while 127.5, 300 and 1e20 clamp to 127 and
    // -128.5, -129 and -1e20 clamp to -128.
    const std::vector<double> s8 = {3, -3, 0, 0, -1, 2, -3, 127, 127, 127, -128, -128, 127, 127, 127, -128};
    const std::vector<double> u16 = {3, 0, 0, 0, 0, 2, 0, 300, 127, 128, 0, 0, 255, 256, 65535, 0};
    // At 16 bits, -128.5 rounds to -129 and -129 is kept, because both are in range; 1e20 clamps
    // to 32767.
    const std::vector<double> s16 = {3, -3, 0, 0, -1, 2, -3, 300, 127, 128, -129, -129, 255, 256, 32767, -32768};
    const std::vector<double> u32 = {3, 0, 0, 0, 0, 2, 0, 300, 127, 128, 0, 0, 255, 256, 4294967295.0, 0};
    const std::vector<double> s32 = {3,   -3,  0,    0,    -1,  2,   -3,           300,
                                     127, 128, -129, -129, 255, 256, 2147483647.0, -2147483648.0};
    EXPECT_EQ(storedValues(writeLine(v, kU8)), u8);
    EXPECT_EQ(storedValues(writeLine(v, kS8)), s8);
    EXPECT_EQ(storedValues(writeLine(v, kU16)), u16);
    EXPECT_EQ(storedValues(writeLine(v, kS16)), s16);
    EXPECT_EQ(storedValues(writeLine(v, kU32)), u32);
    EXPECT_EQ(storedValues(writeLine(v, kS32)), s32);
}

TEST(MultiImageOpWrite, EveryIntegerFormatStoresAsStoreRowDoes) {
    // Random values over and beyond each range, halves, values a hair below a half, NaN and
    // infinities: the row writer gives storeRow's bytes.
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> u(-5e9, 5e9), small(-300, 300);
    std::vector<double> v = {0.49999999999999994,
                             -0.49999999999999994,
                             0.5,
                             -0.5,
                             1.5,
                             -1.5,
                             2.5,
                             -2.5,
                             255.5,
                             254.5,
                             65535.4,
                             65534.5,
                             -32768.5,
                             -32767.5,
                             2147483647.4,
                             -2147483648.6,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1e300,
                             -1e300,
                             127.5,
                             -128.5};
    // Odd i draws from a range far beyond 32 bits. Even i draws an exact half within 300, and when
    // i is also a multiple of 3 it adds 1e-9, just past the half.
    for (int i = 0; i < 300; ++i) v.push_back(i % 2 ? u(rng) : std::round(small(rng) * 2) / 2 + (i % 3 ? 0 : 1e-9));
    // Every integer format is covered, two of them written as plain codes. The float format is
    // left out because storeRow's float path is not compared here.
    for (int code : {kU8, 9, kU16, kS16, kS32, 32}) {
        const CDIB out = writeLine(v, code);
        std::vector<std::byte> want(v.size() * static_cast<std::size_t>(formatBits(code) / 8));
        // A one-value buffer, so each value is stored and checked on its own.
        double copy[1];
        // The NaN makes the format's largest value the null, so valid values stored there are
        // stored below it: one below, or for 32-bit unsigned (whose null 4294967295 is tested
        // relatively) below every value the test takes.
        const double top = formatRange(formatBits(code), formatKind(code)).hi;
        // Rule 0 matches the rule that the output's null is checked to have in the output null
        // tests.
        const NullSpec null{top, 0};
        double below = top - 1;
        while (null.isNull(below)) below -= 1;
        for (std::size_t i = 0; i < v.size(); ++i) {
            copy[0] = v[i];
            std::byte* at = want.data() + i * static_cast<std::size_t>(formatBits(code) / 8);
            // Writes the value as storeRow does, then reads it back to see whether it landed on
            // the null.
            storeRow(copy, formatBits(code), formatKind(code), 1, at);
            double back = 0;
            convertRow(at, formatBits(code), formatKind(code), 1, &back);
            // A valid value that stored as the null is rewritten as `below`, as the operation
            // steps such values aside. NaN keeps the null it was meant to become.
            if (!std::isnan(v[i]) && null.isNull(back)) {
                copy[0] = below;
                storeRow(copy, formatBits(code), formatKind(code), 1, at);
            }
        }
        const auto got = out.dataBlock().row(0);
        // The row may hold more bytes than the values fill, so only the leading bytes are
        // compared.
        ASSERT_GE(got.size(), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << code;
    }
}

TEST(MultiImageOpWrite, WideFormatsClampAtTheirOwnLimits) {
    const std::vector<double> v = {32766.5,      32767.5,       -32768.5,     65534.5,      65535.5, 2147483646.5,
                                   2147483647.5, -2147483648.5, 4294967294.5, 4294967295.5, -0.0};
    // Unsigned 16-bit: 32767.5 gives 32768, 65534.5 gives 65535, and anything larger clamps to
    // 65535. With no NaN these are valid values.
    const std::vector<double> u16 = {32767, 32768, 0, 65535, 65535, 65535, 65535, 0, 65535, 65535, 0};
    const std::vector<double> s16 = {32767, 32767, -32768, 32767, 32767, 32767, 32767, -32768, 32767, 32767, 0};
    const std::vector<double> u32 = {32767,        32768,        0, 65535, 65536, 2147483647.0, 2147483648.0, 0,
                                     4294967295.0, 4294967295.0, 0};
    // Signed 32-bit: -32768.5 gives -32769, 2147483647.5 clamps to 2147483647, and -0.0 stores as
    // 0.
    const std::vector<double> s32 = {32767,        32768,         -32769,       65535,        65536, 2147483647.0,
                                     2147483647.0, -2147483648.0, 2147483647.0, 2147483647.0, 0};
    EXPECT_EQ(storedValues(writeLine(v, kU16)), u16);
    EXPECT_EQ(storedValues(writeLine(v, kS16)), s16);
    EXPECT_EQ(storedValues(writeLine(v, kU32)), u32);
    EXPECT_EQ(storedValues(writeLine(v, kS32)), s32);
}

TEST(MultiImageOpWrite, InfinitiesClampToTheIntegerRange) {
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity clamps like any too-large value rather than being treated as a null.
    EXPECT_EQ(storedValues(writeLine({inf, -inf}, kU8)), (std::vector<double>{255, 0}));
    EXPECT_EQ(storedValues(writeLine({inf, -inf}, kS16)), (std::vector<double>{32767, -32768}));
    EXPECT_EQ(storedValues(writeLine({inf, -inf}, kS32)), (std::vector<double>{2147483647.0, -2147483648.0}));
}

TEST(MultiImageOpWrite, FloatKeepsTheValueAsASingleClippedToTheSingleRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> v = {2.5, -2.5, 0.1, 1e20, -1e-3, 1e300, -1e300, inf, -inf, 3.4028235e38};
    const std::vector<double> got = storedValues(writeLine(v, kF32));
    // 0.1, 1e20 and -1e-3 are compared as floats because the stored single is not the double.
    // Every value beyond the float range, including infinity, becomes ±kSingleMax.
    const std::vector<double> want = {2.5,        -2.5,        0.1f,       1e20f,       -1e-3f,
                                      kSingleMax, -kSingleMax, kSingleMax, -kSingleMax, kSingleMax};
    EXPECT_EQ(got, want);
}

TEST(MultiImageOpWrite, NaNBecomesTheOutputNull) {
    const std::vector<double> v = {1, kNaN, 2};
    // For each integer format the null is the format's largest value, so the NaN between 1 and 2
    // stores as that maximum.
    EXPECT_EQ(storedValues(writeLine(v, kU8)), (std::vector<double>{1, 255, 2}));
    EXPECT_EQ(storedValues(writeLine(v, kS8)), (std::vector<double>{1, 127, 2}));
    EXPECT_EQ(storedValues(writeLine(v, kU16)), (std::vector<double>{1, 65535, 2}));
    EXPECT_EQ(storedValues(writeLine(v, kS16)), (std::vector<double>{1, 32767, 2}));
    EXPECT_EQ(storedValues(writeLine(v, kU32)), (std::vector<double>{1, 4294967295.0, 2}));
    EXPECT_EQ(storedValues(writeLine(v, kS32)), (std::vector<double>{1, 2147483647.0, 2}));
    const std::vector<double> f = storedValues(writeLine(v, kF32));
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], 1);
    // The float format stores NaN itself as its null.
    EXPECT_TRUE(std::isnan(f[1]));
    EXPECT_EQ(f[2], 2);
}

// ---------------------------------------------------------------------------------------------
// Output null value

TEST(MultiImageOpNull, OutputNullIsTheFormatMaximumOrNaN) {
    struct Case {
        int code;
        double null;
    };
    // One case per integer format, each pairing the code with its largest value, which the NaN
    // makes the null.
    for (Case c : {Case{kU8, 255}, Case{kS8, 127}, Case{kU16, 65535}, Case{kS16, 32767}, Case{kU32, 4294967295.0},
                   Case{kS32, 2147483647.0}}) {
        double null = 0;
        CDIB out = writeLine({kNaN, 1}, c.code, &null);
        EXPECT_EQ(null, c.null) << c.code;
        // A NaN in the values activates the null even though writeLine's operation plans none.
        EXPECT_TRUE(out.nullSpec().active()) << c.code;
        EXPECT_EQ(out.nullSpec().value, c.null) << c.code;
        // Rule 0 is the rule these tests use for a single null value.
        EXPECT_EQ(out.nullSpec().rule, 0u) << c.code;
        EXPECT_EQ(out.formatCode(), c.code);
    }
    double null = 0;
    CDIB out = writeLine({kNaN, 1}, kF32, &null);
    EXPECT_TRUE(std::isnan(null));
    EXPECT_TRUE(std::isnan(out.nullSpec().value));
    // The stored NaN reads as null, while 1 does not.
    EXPECT_TRUE(out.isNull(storedValues(out)[0]));
    EXPECT_FALSE(out.isNull(1));
}

TEST(MultiImageOpNull, SignedSixteenBitNullPositionsHold32767) {
    // 2 x 2 float input with a NaN; the copy to 16-bit signed puts 32767 there and marks it null.
    CDIB in = test::makeImage(2, 2, kF32, {-5.5, kNaN, 7, 40000});
    // CopyOp passes input 1 through with the default null planning, so the conversion alone
    // decides each stored value.
    CopyOp op;
    op.setInputs({&in});
    OpSettings settings;
    settings.outputFormat = kS16;
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Copy").ok());
    ASSERT_TRUE(op.run(out).ok());
    // 40000 is a valid value: clamped to 32767 it would read as null, so it is stored beside it.
    EXPECT_EQ(storedValues(out), (std::vector<double>{-6, 32767, 7, 32766}));
    EXPECT_EQ(out.nullSpec().value, 32767);
    EXPECT_TRUE(out.isNull(storedValues(out)[1]));
    // Exactly one valid value, 40000, was moved off the null.
    EXPECT_EQ(op.nullCounts().steppedAside, 1);
}

TEST(MultiImageOpNull, WithoutAPlannedNullANaNResultStillMakesTheOutputNull) {
    CDIB in = test::makeImage(3, 1, kF32, {kNaN, 1, 2});
    CopyOp op;
    op.setInputs({&in});
    OpSettings settings;
    settings.outputFormat = kU16;
    // Even with no planned null, the NaN forces the 16-bit unsigned maximum to become the null.
    settings.outputNullMode = OutputNullMode::None;
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Copy").ok());
    ASSERT_TRUE(op.run(out).ok());
    EXPECT_EQ(storedValues(out), (std::vector<double>{65535, 1, 2}));
    EXPECT_TRUE(out.nullSpec().active());
    EXPECT_EQ(out.nullSpec().value, 65535);
}

TEST(MultiImageOpNull, OperationsWithoutNullsClearTheOutputNull) {
    CDIB in = test::makeImage(2, 1, kS16, {3, 4});
    // Input 1 treats 3 as null. An operation that carries no null neither keeps nor marks it.
    in.setNull(3, 0);
    CopyOp op;
    op.setInputs({&in});
    op.ownCarriesNull(false);
    CDIB out;
    ASSERT_TRUE(op.prepare("Copy").ok());
    ASSERT_TRUE(op.run(out).ok());
    // Without a carried null the output has none, and the input's null value 3 is stored as a
    // plain value.
    EXPECT_FALSE(out.nullSpec().active());
    EXPECT_EQ(storedValues(out), (std::vector<double>{3, 4}));
}

// ---------------------------------------------------------------------------------------------
// Null handling of inputs

TEST(MultiImageOpNull, InputNullsFollowTheirOwnImagesRule) {
    // Input 1 counts values >= 100 as null, input 2 only the value 5.
    CDIB a = test::makeImage(6, 1, kS16, {5, 0, -3, 100, 200, -7});
    a.setNull(100, 3);
    CDIB b = test::makeImage(6, 1, kS16, {5, 0, -3, 100, 200, -7});
    b.setNull(5, 0);
    for (int which : {0, 1}) {
        CopyOp op(which);
        op.setInputs({&a, &b});
        OpSettings settings;
        // With null handling on, each input's nulls, found by its own rule, are replaced by
        // inputNull before processRow sees them.
        settings.nullHandling = true;
        settings.inputNull = -7;
        settings.outputFormat = kS16;
        op.configure(settings);
        CDIB out;
        ASSERT_TRUE(op.prepare("Copy").ok());
        ASSERT_TRUE(op.run(out).ok());
        // CopyOp(0) reads input 1, whose rule catches 100 and 200; -7 is already the replacement.
        // CopyOp(1) reads input 2, where only 5 is a null.
        if (which == 0) EXPECT_EQ(storedValues(out), (std::vector<double>{5, 0, -3, -7, -7, -7}));
        else EXPECT_EQ(storedValues(out), (std::vector<double>{-7, 0, -3, 100, 200, -7}));
    }
}

TEST(MultiImageOpNull, WithoutNullHandlingInputValuesPassUnchanged) {
    CDIB a = test::makeImage(4, 1, kS16, {5, 100, 200, -7});
    a.setNull(100, 3);
    CopyOp op;
    op.setInputs({&a});
    OpSettings settings;
    // inputNull is set, but nullHandling stays off, so it has no effect.
    settings.inputNull = -1;
    settings.outputFormat = kS32;
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Copy").ok());
    ASSERT_TRUE(op.run(out).ok());
    // 100 and 200 pass through even though input 1 counts them as null.
    EXPECT_EQ(storedValues(out), (std::vector<double>{5, 100, 200, -7}));
}

TEST(MultiImageOpNull, NaNInputsAndTheInputNullValueAreReplaced) {
    // A float image without a null value of its own: NaN and the input null value itself are
    // replaced; with the default NaN input null they become output nulls.
    CDIB a = test::makeImage(4, 1, kF32, {kNaN, 1.25, -1, 3});
    {
        CopyOp op;
        op.setInputs({&a});
        OpSettings settings;
        settings.nullHandling = true;
        settings.inputNull = -1;
        settings.outputFormat = kF32;
        op.configure(settings);
        CDIB out;
        ASSERT_TRUE(op.prepare("Copy").ok());
        ASSERT_TRUE(op.run(out).ok());
        // NaN is replaced by -1, and the -1 already in the image stays -1.
        EXPECT_EQ(storedValues(out), (std::vector<double>{-1, 1.25, -1, 3}));
    }
    {
        CDIB b = test::makeImage(4, 1, kU8, {9, 0, 9, 4});
        b.setNull(9, 0);
        CopyOp op;
        op.setInputs({&b});
        OpSettings settings;
        settings.nullHandling = true; // input null stays NaN
        settings.outputFormat = kS16;
        op.configure(settings);
        CDIB out;
        ASSERT_TRUE(op.prepare("Copy").ok());
        ASSERT_TRUE(op.run(out).ok());
        // Both 9s become NaN through the default input null, and then become the 16-bit signed
        // null 32767.
        EXPECT_EQ(storedValues(out), (std::vector<double>{32767, 0, 32767, 4}));
    }
}

// ---------------------------------------------------------------------------------------------
// Output statistics

TEST(MultiImageOpStats, StatisticsGatheredWhileWritingEqualASlowPass) {
    // Three threads, so statistics from separate bands must be merged into one result.
    ThreadCount threads(3);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> u(-70000, 70000);
    const int W = 23, H = 75;
    std::vector<double> av, bv;
    for (int i = 0; i < W * H; ++i) {
        // Every 17th pixel of input 1 is NaN, so the output both has nulls and must leave them out
        // of the statistics.
        av.push_back(i % 17 == 0 ? kNaN : u(rng));
        bv.push_back(std::floor(u(rng) / 100));
    }
    CDIB a = test::makeImage(W, H, kF32, av);
    CDIB b = test::makeImage(W, H, kS16, bv);
    for (int code : {kU8, kS8, kU16, kS16, kU32, kS32, kF32}) {
        // Rect holds left, top, right and bottom with right and bottom exclusive, so the second
        // region is 16 columns by 65 lines.
        for (Rect region : {Rect{}, Rect{3, 5, 19, 70}}) {
            MixOp op(7);
            op.setInputs({&a, &b});
            OpSettings settings;
            settings.outputFormat = code;
            settings.region = region;
            settings.nullHandling = true;
            op.configure(settings);
            CDIB out;
            ASSERT_TRUE(op.prepare("Mix").ok());
            ASSERT_TRUE(op.run(out).ok());
            const ValueStats want = slowStats(storedValues(out));
            const ValueStats& got = op.outputStats();
            EXPECT_EQ(got.min, want.min) << code;
            EXPECT_EQ(got.secondLow, want.secondLow) << code;
            EXPECT_EQ(got.max, want.max) << code;
            EXPECT_EQ(got.secondHigh, want.secondHigh) << code;
            // The statistics stored on the output image must equal the ones the operation reports.
            EXPECT_EQ(out.stats(), got) << code;
        }
    }
}

TEST(MultiImageOpStats, StatisticsOfATinyImageByHand) {
    CDIB out = writeLine({4, -1, 9, -1, 9, 2}, kS16);
    EXPECT_EQ(out.stats().min, -1);
    // secondLow is the next distinct value above the minimum: the repeated -1 does not count, so
    // it is 2, and for the same reason secondHigh is 4.
    EXPECT_EQ(out.stats().secondLow, 2);
    EXPECT_EQ(out.stats().max, 9);
    EXPECT_EQ(out.stats().secondHigh, 4);
}

TEST(MultiImageOpStats, FloatStatisticsKeepValuesClippedToTheSingleRange) {
    // Values clipped to the largest single must still count as the maximum and minimum, even
    // though the same number marks "no value yet" in the statistics.
    CDIB in = test::makeImage(2, 2, kU8, {0, 0, 0, 0});
    // 1e300 and -1e300 clip to ±kSingleMax on writing.
    ValuesOp op(2, {1e300, 5, -1e300, 7});
    op.setInputs({&in});
    OpSettings settings;
    settings.outputFormat = kF32;
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Values").ok());
    ASSERT_TRUE(op.run(out).ok());
    const ValueStats want = slowStats(storedValues(out));
    // The slow pass sees the clipped values as the extremes, and both the operation and the output
    // must agree.
    EXPECT_EQ(want.min, -kSingleMax);
    EXPECT_EQ(want.max, kSingleMax);
    EXPECT_EQ(op.outputStats(), want);
    EXPECT_EQ(out.stats(), want);
}

// ---------------------------------------------------------------------------------------------
// Region

TEST(MultiImageOpRegion, PixelsOutsideTheRegionAreInputOneConverted) {
    // 4 x 4 float input 1, output 8-bit unsigned, region the middle 2 x 2.
    const std::vector<double> av = {2.5,  -1.5, 300.7, 10,    //
                                    0.49, 1,    2,     255.5, //
                                    -0.5, 3,    5,     7.5,   //
                                    100,  101,  102,   103.5};
    CDIB a = test::makeImage(4, 4, kF32, av);
    CDIB b = test::makeImage(4, 4, kU8, std::vector<double>(16, 10));
    MixOp op;
    op.setInputs({&a, &b});
    OpSettings settings;
    settings.outputFormat = kU8;
    settings.region = {1, 1, 3, 3};
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Mix").ok());
    ASSERT_TRUE(op.run(out).ok());
    // Inside: 0.37 a + 19 + 0.01 y (19.38, 19.75, 20.13, 20.87). The output's null is 255, so
    // the valid values that clamp to it are stored as 254.
    const std::vector<double> want = {3,   0,   254, 10,  //
                                      0,   19,  20,  254, //
                                      0,   20,  21,  8,   //
                                      100, 101, 102, 104};
    // Outside the region, input 1's float values are converted: 2.5 gives 3, -1.5 and -0.5 clamp
    // to 0, 7.5 gives 8, and 103.5 gives 104.
    EXPECT_EQ(storedValues(out), want);
    EXPECT_EQ(out.stats(), slowStats(want));
}

TEST(MultiImageOpRegion, OnlyTheRegionsRowsAndColumnsAreProcessed) {
    CDIB a = test::makeImage(9, 11, kU16, std::vector<double>(99, 1));
    // Band 4 over a region of seven lines splits the lines into bands of 4 and 3.
    CountingOp op(11, 4);
    op.setInputs({&a, &a});
    OpSettings settings;
    settings.region = {2, 3, 7, 10};
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Count").ok());
    ASSERT_TRUE(op.run(out).ok());
    for (int y = 0; y < 11; ++y) EXPECT_EQ(op.count(y), y >= 3 && y < 10 ? 1 : 0) << y;
    // Every span was 7 - 2 = 5 values wide and there were two input spans, one for each copy of
    // the same image.
    EXPECT_EQ(op.badSpans(), 0);
}

TEST(MultiImageOpRegion, ARegionReachingPastTheImageIsCutToIt) {
    CDIB a = test::makeImage(3, 2, kU8, {1, 2, 3, 4, 5, 6});
    CopyOp op;
    op.setInputs({&a});
    OpSettings settings;
    settings.region = {1, 1, 10, 10};
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Copy").ok());
    ASSERT_TRUE(op.run(out).ok());
    EXPECT_EQ(storedValues(out), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(MultiImageOpRegion, ARegionOutsideTheImageGivesNoResult) {
    CDIB a = test::makeImage(3, 2, kU8, {1, 2, 3, 4, 5, 6});
    CopyOp op;
    op.setInputs({&a});
    OpSettings settings;
    settings.region = {5, 5, 8, 8};
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Copy").ok());
    // prepare accepts the region; run finds nothing left after the cut and fails without filling
    // the output.
    EXPECT_FALSE(op.run(out).ok());
    EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------------------------------------
// Refused inputs

TEST(MultiImageOpInputs, AColourInputGivesNoResult) {
    CDIB grey = test::makeImage(3, 2, kU8, {1, 2, 3, 4, 5, 6});
    CDIB colour = colourImage(3, 2);
    ASSERT_FALSE(colour.empty());
    ASSERT_EQ(colour.formatCode(), 24);
    for (const std::vector<const CDIB*>& inputs :
         {std::vector<const CDIB*>{&colour, &grey}, std::vector<const CDIB*>{&grey, &colour}}) {
        CDIB out;
        // MeanImage refuses the colour input whichever slot holds it, and leaves the output empty.
        Result r = MeanImage(inputs, 0, nullptr, out);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.id(), Msg::UnusableInput);
        EXPECT_TRUE(out.empty());

        CopyOp op;
        op.setInputs(inputs);
        // prepare refuses the same inputs.
        EXPECT_FALSE(op.prepare("Copy").ok());
    }
}

TEST(MultiImageOpInputs, RunItselfRefusesAColourInput) {
    // The row loop must not read a colour block as values, whichever slot holds it.
    CDIB grey = test::makeImage(3, 2, kU8, {1, 2, 3, 4, 5, 6});
    CDIB colour = colourImage(3, 2);
    CopyOp op;
    op.setInputs({&grey, &colour});
    CDIB out;
    // run is called without prepare and must still check its inputs itself.
    EXPECT_FALSE(op.run(out).ok());
    EXPECT_TRUE(out.empty());
}

TEST(MultiImageOpInputs, RunItselfRefusesImagesOfDifferentSizes) {
    CDIB big = test::makeImage(4, 4, kU16, std::vector<double>(16, 1));
    CDIB small = test::makeImage(2, 2, kU16, {1, 2, 3, 4});
    CopyOp op;
    op.setInputs({&big, &small});
    CDIB out;
    // Without prepare, run also checks that the inputs share one size.
    EXPECT_FALSE(op.run(out).ok());
    EXPECT_TRUE(out.empty());
}

TEST(MultiImageOpInputs, FewerInputsThanRequiredGiveTheSelectMoreMessage) {
    CDIB a = test::makeImage(2, 1, kU8, {1, 2});
    CopyOp op;
    op.setInputs({&a});
    op.ownRequiredInputs(2);
    Result r = op.prepare("Copy");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.id(), Msg::NeedMoreImages);
    // Compared exactly, including the trailing space.
    EXPECT_EQ(r.text(), "To apply this formula you must select more images ");

    CDIB out;
    // An empty input list counts as too few images for MeanImage.
    Result m = MeanImage({}, 0, nullptr, out);
    EXPECT_EQ(m.id(), Msg::NeedMoreImages);
    EXPECT_EQ(m.text(), "To apply this formula you must select more images ");
    EXPECT_TRUE(out.empty());
}

TEST(MultiImageOpInputs, ImagesOfDifferentSizesAreRefused) {
    CDIB a = test::makeImage(3, 2, kU8, {1, 2, 3, 4, 5, 6});
    CDIB b = test::makeImage(2, 3, kU8, {1, 2, 3, 4, 5, 6});
    CDIB c = test::makeImage(3, 3, kU8, std::vector<double>(9, 1));
    for (const CDIB* other : {&b, &c}) {
        // The output is pre-filled so that the test can show a refused run leaves it untouched.
        CDIB out = test::makeImage(1, 1, kU8, {42});
        Result r = MeanImage({&a, other}, 0, nullptr, out);
        EXPECT_FALSE(r.ok());
        // A 2 x 3 image shares input 1's pixel count but not its shape, and a 3 x 3 image differs
        // in height alone. Both are refused.
        EXPECT_EQ(out.width(), 1);
        EXPECT_EQ(storedValues(out), (std::vector<double>{42}));
    }
}

// ---------------------------------------------------------------------------------------------
// Progress and cancel

TEST(MultiImageOpProgress, CancelDiscardsTheResultAndLeavesTheOutputAlone) {
    // One thread, so reports arrive in order and cancellation happens at a known report.
    ThreadCount threads(1);
    CDIB a = test::makeImage(5, 200, kU16, std::vector<double>(1000, 3));
    for (int cancelAt : {1, 2}) {
        RecordingProgress progress(cancelAt);
        CDIB out = test::makeImage(2, 2, kS16, {-1, 2, -3, 4});
        const std::vector<std::byte> before = blockBytes(out);
        Result r = MeanImage({&a, &a}, kU16, &progress, out);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.cancelled());
        // No report follows the one that answered false.
        EXPECT_EQ(static_cast<int>(progress.reports.size()), cancelAt);
        EXPECT_EQ(out.width(), 2);
        EXPECT_EQ(out.height(), 2);
        EXPECT_EQ(out.formatCode(), kS16);
        // The old image keeps its size, format and bytes, because a cancelled result is never
        // moved into it.
        EXPECT_EQ(blockBytes(out), before);
        // end is called once even when the run is cancelled.
        EXPECT_EQ(progress.ends, 1);
    }
}

TEST(MultiImageOpProgress, ReportsClimbToTheRegionsRowCount) {
    ThreadCount threads(1);
    CDIB a = test::makeImage(3, 150, kU8, std::vector<double>(450, 3));
    RecordingProgress progress;
    CopyOp op;
    op.setInputs({&a});
    op.setProgress(&progress);
    OpSettings settings;
    settings.region = {0, 10, 3, 140};
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Copy").ok());
    ASSERT_TRUE(op.run(out).ok());
    ASSERT_FALSE(progress.reports.empty());
    long long last = 0;
    for (auto [done, total] : progress.reports) {
        // The total is the region's 140 - 10 = 130 lines, not the image's 150.
        EXPECT_EQ(total, 130);
        EXPECT_GT(done, last);
        last = done;
    }
    // The reports rise strictly and end at the total.
    EXPECT_EQ(last, 130);
}

TEST(MultiImageOpProgress, TitleIsTheNameOrTheInputCountBeforeTheText) {
    CDIB a = test::makeImage(2, 1, kU8, {1, 2});
    CopyOp op;
    op.setInputs({&a, &a, &a});
    ASSERT_TRUE(op.prepare("Filter").ok());
    // Without a name, the title is the input count, a space and the text.
    EXPECT_EQ(op.title(), "3 Filter");
    // The report text starts with a newline and ends in " over ".
    EXPECT_EQ(op.report(), "\n3 Filter over ");
    ASSERT_TRUE(op.prepare("Filter", "Median").ok());
    // A name given to prepare replaces the input count in both the title and the report.
    EXPECT_EQ(op.title(), "Median Filter");
    EXPECT_EQ(op.report(), "\nMedian Filter over ");
}

// ---------------------------------------------------------------------------------------------
// Threads

TEST(MultiImageOpThreads, SameBytesOnOneAndFourThreads) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-3000, 3000);
    // H = 101 leaves a short last band for every band height tried.
    const int W = 13, H = 101; // not a multiple of any band height used
    std::vector<double> av, bv;
    for (int i = 0; i < W * H; ++i) {
        av.push_back(u(rng));
        bv.push_back(std::round(u(rng)));
    }
    CDIB a = test::makeImage(W, H, kF32, av);
    CDIB b = test::makeImage(W, H, kS16, bv);
    for (int code : {kU16, kS32, kF32}) {
        for (int band : {1, 7, 32, 64}) {
            for (Rect region : {Rect{}, Rect{2, 3, 11, 100}}) {
                std::vector<std::vector<std::byte>> bytes;
                std::vector<ValueStats> stats;
                // Three runs in the order 1, 4 and 2 threads; the first run is the reference for
                // the other two.
                for (int threads : {1, 4, 2}) {
                    ThreadCount tc(threads);
                    MixOp op(band);
                    op.setInputs({&a, &b});
                    OpSettings settings;
                    settings.outputFormat = code;
                    settings.region = region;
                    op.configure(settings);
                    CDIB out;
                    ASSERT_TRUE(op.prepare("Mix").ok());
                    ASSERT_TRUE(op.run(out).ok());
                    bytes.push_back(blockBytes(out));
                    stats.push_back(out.stats());
                }
                // Byte equality also covers the rounding and null step-aside done by each worker.
                EXPECT_EQ(bytes[0], bytes[1]) << code << " band " << band;
                EXPECT_EQ(bytes[0], bytes[2]) << code << " band " << band;
                EXPECT_EQ(stats[0], stats[1]);
                EXPECT_EQ(stats[0], stats[2]);
            }
        }
    }
}

TEST(MultiImageOpThreads, EveryRowIsProcessedExactlyOnce) {
    ThreadCount threads(4);
    CDIB a = test::makeImage(3, 97, kU8, std::vector<double>(291, 0));
    for (int band : {1, 5, 32, 200}) {
        CountingOp op(97, band);
        op.setInputs({&a});
        OpSettings settings;
        settings.outputFormat = kU8;
        op.configure(settings);
        CDIB out;
        ASSERT_TRUE(op.prepare("Count").ok());
        ASSERT_TRUE(op.run(out).ok());
        // A band height above the image's 97 lines gives one band, and band 1 gives 97; either way
        // each line runs once.
        for (int y = 0; y < 97; ++y) ASSERT_EQ(op.count(y), 1) << "band " << band << " row " << y;
        // Each line was written where it belongs.
        const std::vector<double> v = storedValues(out);
        // Column 1 of line y holds y, which fits in 8 bits for y < 97, so each line was written at
        // its own place.
        for (int y = 0; y < 97; ++y) EXPECT_EQ(v[static_cast<std::size_t>(y) * 3 + 1], y);
    }
}

// ---------------------------------------------------------------------------------------------
// Combine and the mean image

TEST(MultiImageOpCombine, WeightedSumByHand) {
    CDIB a = test::makeImage(2, 2, kS16, {1, 2, 3, 4});
    CDIB b = test::makeImage(2, 2, kS16, {10, 20, 30, 40});
    CDIB c = test::makeImage(2, 2, kS16, {5, -2, 0, 7});
    CDIB out;
    // By hand: 2*1 - 0.5*10 + 3*5 = 12, 2*2 - 0.5*20 + 3*(-2) = -12, 6 - 15 + 0 = -9, and 8 - 20 +
    // 21 = 9.
    ASSERT_TRUE(CMultiImageOp::Combine({&a, &b, &c}, {2, -0.5, 3}, kS16, "Combine", nullptr, out).ok());
    EXPECT_EQ(storedValues(out), (std::vector<double>{12, -12, -9, 9}));
    // Integer inputs without nulls and whole results give an output with no null.
    EXPECT_FALSE(out.nullSpec().active());

    CDIB f;
    ASSERT_TRUE(CMultiImageOp::Combine({&a, &b, &c}, {0.1, 0.2, 0.3}, kF32, "Combine", nullptr, f).ok());
    const std::vector<double> fv = storedValues(f);
    const double want[] = {0.1 * 1 + 0.2 * 10 + 0.3 * 5, 0.1 * 2 + 0.2 * 20 + 0.3 * -2, 0.1 * 3 + 0.2 * 30 + 0.3 * 0,
                           0.1 * 4 + 0.2 * 40 + 0.3 * 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(static_cast<float>(fv[static_cast<std::size_t>(i)]), static_cast<float>(want[i]));
}

TEST(MultiImageOpCombine, SumsInDoublePrecision) {
    // 4000000001 is not a single; the difference must still come out exact.
    CDIB a = test::makeImage(2, 1, kU32, {4000000001.0, 16777217});
    CDIB b = test::makeImage(2, 1, kU32, {3, 16777216});
    CDIB out;
    ASSERT_TRUE(CMultiImageOp::Combine({&a, &b}, {1, -1}, kU32, "Combine", nullptr, out).ok());
    // In float, 4000000001 - 3 and 16777217 - 16777216 would lose their low digits. The double sum
    // gives 3999999998 and 1.
    EXPECT_EQ(storedValues(out), (std::vector<double>{3999999998.0, 1}));
}

TEST(MultiImageOpCombine, NeedsAWeightPerImage) {
    CDIB a = test::makeImage(2, 1, kU8, {1, 2});
    CDIB out;
    // Two images with one weight are refused, and the output stays empty.
    Result r = CMultiImageOp::Combine({&a, &a}, {1}, 0, "Combine", nullptr, out);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(out.empty());
}

TEST(MeanImage, EightBitHalvesRoundAwayFromZero) {
    CDIB a = test::makeImage(4, 1, kU8, {1, 2, 254, 0});
    CDIB b = test::makeImage(4, 1, kU8, {2, 3, 255, 1});
    CDIB out;
    ASSERT_TRUE(MeanImage({&a, &b}, 0, nullptr, out).ok());
    EXPECT_EQ(out.formatCode(), kU8);
    // The means 1.5, 2.5, 254.5 and 0.5 round up to 2, 3, 255 and 1.
    EXPECT_EQ(storedValues(out), (std::vector<double>{2, 3, 255, 1}));
}

TEST(MeanImage, NegativeHalvesRoundAwayFromZero) {
    CDIB a = test::makeImage(3, 1, kS16, {-2, -1, -4});
    CDIB b = test::makeImage(3, 1, kS16, {-3, 0, 3});
    CDIB out;
    ASSERT_TRUE(MeanImage({&a, &b}, 0, nullptr, out).ok());
    // The means -2.5, -0.5 and -0.5 round away from zero to -3, -1 and -1.
    EXPECT_EQ(storedValues(out), (std::vector<double>{-3, -1, -1}));
}

TEST(MeanImage, HalvesRoundAwayFromZeroForAnyNumberOfImages) {
    // Half the images hold the lower value, half the higher, so the means are exactly 1.5,
    // 0.5 and 200.5; with 6, 10 or 12 images 1/n is not exact and a sum of value x 1/n falls
    // just short of the half.
    for (int n : {2, 4, 6, 10, 12}) {
        std::vector<CDIB> images;
        for (int i = 0; i < n; ++i) {
            const double c0 = i < n / 2 ? 1 : 2;
            const double c1 = i < n / 2 ? 0 : 1;
            const double c2 = i < n / 2 ? 200 : 201;
            // Images are kept in a vector and passed by pointer. The vector is filled before any
            // pointer is taken, so no pointer goes stale.
            images.push_back(test::makeImage(3, 1, kU8, {c0, c1, c2}));
        }
        std::vector<const CDIB*> inputs;
        for (const CDIB& d : images) inputs.push_back(&d);
        CDIB out;
        ASSERT_TRUE(MeanImage(inputs, 0, nullptr, out).ok());
        EXPECT_EQ(storedValues(out), (std::vector<double>{2, 1, 201})) << n << " images";
    }
}

TEST(MeanImage, OutputFormatZeroTakesInputOnesFormat) {
    CDIB u8 = test::makeImage(2, 1, kU8, {1, 2});
    CDIB s16 = test::makeImage(2, 1, kS16, {-301, 2});
    CDIB f32 = test::makeImage(2, 1, kF32, {0.25, 2});
    {
        CDIB out;
        ASSERT_TRUE(MeanImage({&s16, &u8}, 0, nullptr, out).ok());
        EXPECT_EQ(out.formatCode(), kS16);
        // Input 1 is signed 16-bit: (-301 + 1) / 2 = -150, and (2 + 2) / 2 = 2.
        EXPECT_EQ(storedValues(out), (std::vector<double>{-150, 2}));
    }
    {
        CDIB out;
        ASSERT_TRUE(MeanImage({&u8, &s16}, 0, nullptr, out).ok());
        EXPECT_EQ(out.formatCode(), kU8);
        EXPECT_FALSE(out.hasRaw());
        // With unsigned 8-bit first, -150 clamps to 0.
        EXPECT_EQ(storedValues(out), (std::vector<double>{0, 2}));
    }
    {
        CDIB out;
        ASSERT_TRUE(MeanImage({&f32, &u8}, 0, nullptr, out).ok());
        EXPECT_EQ(out.formatCode(), kF32);
        // The float format keeps (0.25 + 1) / 2 = 0.625 unrounded.
        EXPECT_EQ(storedValues(out), (std::vector<double>{0.625, 2}));
    }
    {
        CDIB out;
        ASSERT_TRUE(MeanImage({&u8, &s16}, kS32, nullptr, out).ok());
        EXPECT_EQ(out.formatCode(), kS32);
        // An explicit format overrides input 1's.
        EXPECT_EQ(storedValues(out), (std::vector<double>{-150, 2}));
    }
    CopyOp op;
    op.setInputs({&s16, &u8});
    // Before configure, the operation's output format follows input 1. A nonzero format in the
    // settings replaces it.
    EXPECT_EQ(op.outputFormatCode(), kS16);
    OpSettings settings;
    settings.outputFormat = kU32;
    op.configure(settings);
    EXPECT_EQ(op.outputFormatCode(), kU32);
}

TEST(MeanImage, ProgressTitleIsMeanImage) {
    CDIB a = test::makeImage(2, 1, kU8, {1, 2});
    RecordingProgress progress;
    CDIB out;
    ASSERT_TRUE(MeanImage({&a, &a}, 0, &progress, out).ok());
    ASSERT_EQ(progress.titles.size(), 1u);
    // MeanImage's name follows the input count, as for the titles of operations without a name.
    EXPECT_EQ(progress.titles[0], "2 Mean Image");
    EXPECT_EQ(progress.ends, 1);
    ASSERT_FALSE(progress.reports.empty());
    // A one-line image counts its progress in lines: one done of one.
    EXPECT_EQ(progress.reports.back(), (std::pair<long long, long long>{1, 1}));
}

TEST(MeanImage, OfOneImageIsThatImage) {
    CDIB a = test::makeImage(3, 2, kS32, {-2147483648.0, 7, 2147483647.0, 0, -1, 12345678});
    CDIB out;
    ASSERT_TRUE(MeanImage({&a}, 0, nullptr, out).ok());
    // The signed 32-bit extremes survive the mean of a single image unchanged.
    EXPECT_EQ(storedValues(out), storedValues(a));
    EXPECT_EQ(out.stats(), slowStats(storedValues(a)));
}

// ---------------------------------------------------------------------------------------------
// Hooks for operations with working memory, unread inputs, another outside source, bottom-up
// rows and a chosen output null

namespace {

/// Adds input 1 to input 3 (input 2 is never read) with a per-band scratch that counts rows.
class ScratchOp final : public TestOp {
public:
    // The per-band working memory that processBandRow receives. rows counts the lines a band
    // handled.
    struct Counter : BandScratch {
        int rows = 0;
    };
    mutable std::atomic<int> scratches{0};
    mutable std::atomic<int> badRows{0};
    // A plain vector, filled only when one thread runs, because it is not safe to push to from
    // several threads.
    mutable std::vector<int> order; // lines in the order processed (one thread only)

protected:
    void processBandRow(std::span<const std::span<const double>> in, std::span<double> out, int y,
                        BandScratch* scratch) const override {
        auto* c = dynamic_cast<Counter*>(scratch);
        // A bad row is counted if the scratch is not a Counter, if input 2 (index 1, never read)
        // was handed values, or if input 1's span differs from the output width.
        if (!c || !in[1].empty() || in[0].size() != out.size()) badRows.fetch_add(1);
        if (c) ++c->rows;
        if (threadCount() == 1) order.push_back(y);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = in[0][i] + in[2][i];
    }
    // Called once per band; the counter shows how many bands there were.
    std::unique_ptr<BandScratch> makeBandScratch() const override {
        scratches.fetch_add(1);
        return std::make_unique<Counter>();
    }
    // Input 2 is reported as unread, so its span must arrive empty.
    bool readsInput(int i) const override { return i != 1; }
    int bandRows() const override { return 4; }
};

} // namespace

TEST(MultiImageOpHooks, ScratchPerBandAndUnreadInputsStayEmpty) {
    CDIB a = test::makeImage(3, 10, kU16, std::vector<double>(30, 1));
    CDIB b = test::makeImage(3, 10, kU16, std::vector<double>(30, 50));
    CDIB c = test::makeImage(3, 10, kU16, std::vector<double>(30, 7));
    ScratchOp op;
    op.setInputs({&a, &b, &c});
    CDIB out;
    ASSERT_TRUE(op.prepare("Hooks").ok());
    ASSERT_TRUE(op.run(out).ok());
    // 10 lines in bands of 4 give three bands, so three scratches.
    EXPECT_EQ(op.scratches.load(), 3); // bands of 4, 4 and 2 rows
    EXPECT_EQ(op.badRows.load(), 0);
    // 1 from input 1 plus 7 from input 3; input 2's 50 never enters.
    EXPECT_EQ(storedValues(out), std::vector<double>(30, 8));
}

TEST(MultiImageOpHooks, BottomUpRowsGiveTheSameImage) {
    ThreadCount one(1);
    CDIB a = test::makeImage(3, 10, kU16, std::vector<double>(30, 1));
    CDIB c = test::makeImage(3, 10, kU16, std::vector<double>(30, 7));
    ScratchOp down, up;
    down.setInputs({&a, &a, &c});
    up.setInputs({&a, &a, &c});
    OpSettings settings;
    settings.region = Rect{0, 2, 3, 9};
    down.configure(settings);
    up.configure(settings);
    // Set after configure but before prepare, so only the line order of `up` changes.
    up.ownBottomUp(true);
    CDIB o1, o2;
    ASSERT_TRUE(down.prepare("Hooks").ok());
    ASSERT_TRUE(up.prepare("Hooks").ok());
    ASSERT_TRUE(down.run(o1).ok());
    ASSERT_TRUE(up.run(o2).ok());
    EXPECT_EQ(blockBytes(o1), blockBytes(o2));
    EXPECT_EQ(down.order, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(up.order, (std::vector<int>{8, 7, 6, 5, 4, 3, 2}));
}

TEST(MultiImageOpHooks, OutsideTheRegionAnotherInputCanBeKept) {
    CDIB a = test::makeImage(3, 2, kU8, {1, 2, 3, 4, 5, 6});
    CDIB b = test::makeImage(3, 2, kU16, {10, 20, 30, 40, 50, 60});
    CopyOp op(0);
    op.setInputs({&a, &b});
    // Outside the region, input 2 is copied instead of input 1.
    op.ownOutsideInput(1);
    OpSettings settings;
    settings.region = Rect{1, 0, 2, 1};
    settings.outputFormat = kU16;
    op.configure(settings);
    CDIB out;
    ASSERT_TRUE(op.prepare("Copy").ok());
    ASSERT_TRUE(op.run(out).ok());
    // Only pixel (1, 0) lies inside the region and copies input 1's 2; the rest are input 2's
    // values, stored as 16-bit unsigned.
    EXPECT_EQ(storedValues(out), (std::vector<double>{10, 2, 30, 40, 50, 60}));
}

TEST(MultiImageOpHooks, AChosenOutputNullIsWrittenThroughTheConversion) {
    CDIB in = test::makeImage(3, 1, kF32, {kNaN, 1, 2});
    for (auto [code, chosen, stored] : {std::tuple{kU8, 9.4, 9.0}, std::tuple{kU8, -5.0, 0.0},
                                        std::tuple{kS16, 1e9, 32767.0}, std::tuple{kF32, -1.5, -1.5}}) {
        CopyOp op;
        op.setInputs({&in});
        OpSettings settings;
        settings.outputFormat = code;
        settings.outputNullAs = chosen;
        op.configure(settings);
        CDIB out;
        ASSERT_TRUE(op.prepare("Copy").ok());
        ASSERT_TRUE(op.run(out).ok());
        EXPECT_EQ(storedValues(out)[0], stored) << code;
        EXPECT_EQ(out.nullSpec().value, stored) << code;
        // outputNull reports the stored value, not the one chosen.
        EXPECT_EQ(op.outputNull(), stored) << code;
    }
}

TEST(MultiImageOpHooks, AnOperationsOwnNullRuleOverridesTheSettings) {
    // Input 1 counts 9 as null. Replace substitutes its own number whatever the settings say;
    // Ignore reads nulls as they are even with null handling on.
    CDIB in = test::makeImage(4, 1, kS16, {9, 1, 9, 2});
    in.setNull(9, 0);
    struct Case {
        bool settingsHandleNulls;
        bool replace;
        std::vector<double> want;
    };
    // Replace with settings off still gives -5 for each 9. Ignore with settings on and inputNull
    // 100 leaves the 9s as they are.
    for (const Case& c : {Case{false, true, {-5, 1, -5, 2}}, Case{true, false, {9, 1, 9, 2}}}) {
        CopyOp op;
        op.setInputs({&in});
        op.ownInputNulls(c.replace ? CopyOp::InputNulls::Replace : CopyOp::InputNulls::Ignore, -5);
        OpSettings settings;
        settings.nullHandling = c.settingsHandleNulls;
        settings.inputNull = 100;
        op.configure(settings);
        CDIB out;
        ASSERT_TRUE(op.prepare("Copy").ok());
        ASSERT_TRUE(op.run(out).ok());
        EXPECT_EQ(storedValues(out), c.want) << c.replace;
    }
}

// ---------------------------------------------------------------------------------------------
// Outputs of another size than input 1

namespace {

/// Halves input 1: every output pixel is the mean of a 2 x 2 block (an odd last column or
/// line is left out). Reads two input lines per output line.
class HalveOp final : public TestOp {
public:
    explicit HalveOp(int band = 32) : m_band(band) {}
    // Integer division drops an odd last column or line: a 5 x 4 input gives 2 x 2.
    Size outputSize() const override { return {m_inputs[0]->width() / 2, m_inputs[0]->height() / 2}; }
    mutable std::atomic<int> badLines{0};

protected:
    int windowLines() const override { return 2; }
    int bandRows() const override { return m_band; }
    void processBand(BandContext& ctx, int firstLine, int endLine) const override {
        const Rect r = ctx.region();
        for (int y = firstLine; y < endLine; ++y) {
            const std::span<const double> a = ctx.line(0, 2 * y), b = ctx.line(0, 2 * y + 1);
            // A bad line is counted if the context hands a cut line or a line that is not input
            // 1's full width.
            if (!ctx.wholeInputLines() || a.size() != static_cast<std::size_t>(m_inputs[0]->width()))
                badLines.fetch_add(1);
            const std::span<double> out = ctx.out();
            // Only the region's columns are written, shifted so that out starts at the region's
            // left edge.
            for (int x = r.left; x < r.right; ++x) {
                const std::size_t i = static_cast<std::size_t>(2 * x);
                out[static_cast<std::size_t>(x - r.left)] = (a[i] + a[i + 1] + b[i] + b[i + 1]) / 4;
            }
            // put hands the finished line to the frame for conversion and writing at output line
            // y.
            ctx.put(y);
        }
    }

private:
    int m_band;
};

/// Nearest neighbour onto the grid the settings choose (the default output size): output
/// pixel (x, y) takes input pixel (x * inW / outW, y * inH / outH).
class NearestOp final : public TestOp {
protected:
    void processBand(BandContext& ctx, int firstLine, int endLine) const override {
        const Size out = outputSize();
        const int inW = m_inputs[0]->width(), inH = m_inputs[0]->height();
        const Rect r = ctx.region();
        for (int y = firstLine; y < endLine; ++y) {
            const std::span<const double> line =
                ctx.line(0, static_cast<int>(static_cast<long long>(y) * inH / out.height));
            for (int x = r.left; x < r.right; ++x)
                ctx.out()[static_cast<std::size_t>(x - r.left)] =
                    line[static_cast<std::size_t>(static_cast<long long>(x) * inW / out.width)];
            ctx.put(y);
        }
    }
};

/// The default row loop over an output of the settings' size: each output line is input 1's
/// line of the same number as far as it reaches, NaN beyond. Records the spans it is given.
class PadOp final : public TestOp {
public:
    mutable std::vector<std::size_t> spanSizes; // per output line (one thread only)

protected:
    void processRow(std::span<const std::span<const double>> in, std::span<double> out, int y) const override {
        // Records the width of input 1's span; once the output passes input 1's last line, the
        // span is empty.
        spanSizes.push_back(in[0].size());
        // Columns beyond the span become NaN, and so the output null.
        for (std::size_t x = 0; x < out.size(); ++x) out[x] = x < in[0].size() ? in[0][x] : kNaN;
    }
};

/// One output line per input: line r is input r+1's top line, NaN beyond its width. The
/// inputs may differ in size.
class StackOp final : public TestOp {
public:
    Size outputSize() const override {
        int w = 0;
        // The widest input sets the width, and each input gives one line.
        for (const CDIB* d : m_inputs) w = std::max(w, d->width());
        return {w, static_cast<int>(m_inputs.size())};
    }

protected:
    // Tells the frame that inputs of different sizes are allowed.
    bool inputsShareSize() const override { return false; }
    void processBand(BandContext& ctx, int firstLine, int endLine) const override {
        for (int y = firstLine; y < endLine; ++y) {
            // The first argument picks the input and the second its line: output line y reads
            // input y's top line.
            const std::span<const double> line = ctx.line(y, 0);
            const std::span<double> out = ctx.out();
            for (std::size_t x = 0; x < out.size(); ++x) out[x] = x < line.size() ? line[x] : kNaN;
            ctx.put(y);
        }
    }
};

/// Runs an operation over inputs with settings; the output, or empty on failure.
CDIB runOp(CMultiImageOp& op, std::vector<const CDIB*> inputs, const OpSettings& settings = {},
           Progress* progress = nullptr) {
    op.setInputs(std::move(inputs));
    op.configure(settings);
    op.setProgress(progress);
    CDIB out;
    EXPECT_TRUE(op.prepare("Size").ok());
    // A cancelled run is allowed, for the progress test; any other failure fails the test.
    Result r = op.run(out);
    EXPECT_TRUE(r.ok() || r.cancelled()) << r.text();
    return out;
}

// An empty Rect means the whole output, as the region tests show.
OpSettings formatAndRegion(int code, Rect region = {}) {
    OpSettings s;
    s.outputFormat = code;
    s.region = region;
    return s;
}

} // namespace

TEST(MultiImageOpSize, AnOperationMakesAnOutputOfItsOwnSize) {
    CDIB in = test::makeImage(5, 4, kU16, {1,  3,  5, 7, 99, //
                                           1,  3,  5, 9, 99, //
                                           10, 20, 0, 0, 99, 30, 41, 0, 2, 99});
    HalveOp op;
    const CDIB out = runOp(op, {&in});
    ASSERT_EQ(out.width(), 2);
    ASSERT_EQ(out.height(), 2);
    EXPECT_EQ(out.formatCode(), kU16);
    // Block (0,0) gives (1 + 3 + 1 + 3) / 4 = 2 and block (1,0) gives 26 / 4 = 6.5, which becomes
    // 7. Column 4's 99s fall outside every block.
    EXPECT_EQ(storedValues(out), (std::vector<double>{2, 7, 25, 1})); // 25.25 and 0.5 rounded
    EXPECT_EQ(out.stats(), slowStats(storedValues(out)));
    EXPECT_EQ(op.badLines.load(), 0);
}

TEST(MultiImageOpSize, TheRegionIsARectangleOfTheOutputAndNothingIsCopiedOutsideIt) {
    // A 4 x 3 output of an 8 x 6 input; the region holds output columns 1-2 of line 1. No input
    // pixel belongs to the others, so they are the output null.
    std::vector<double> v(48);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
    CDIB in = test::makeImage(8, 6, kU8, v);
    for (int code : {kU8, kS16, kF32}) {
        HalveOp op;
        const CDIB out = runOp(op, {&in}, formatAndRegion(code, {1, 1, 3, 2}));
        ASSERT_EQ(out.width(), 4) << code;
        const double null = op.outputNull();
        const std::vector<double> got = storedValues(out);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const double g = got[static_cast<std::size_t>(y * 4 + x)];
                if (y == 1 && (x == 1 || x == 2)) {
                    // Input value i is at column i % 8 of line i / 8, so the block at (2x, 2y)
                    // holds 16y + 2x, +1, +8 and +9. For x = 1, y = 1 the mean is 22.5, which
                    // integer formats store as 23.
                    const double mean = 16 * y + 2 * x + 4.5; // of the 2 x 2 block
                    EXPECT_EQ(g, code == kF32 ? mean : mean + 0.5) << code;
                } else if (code == kF32) {
                    EXPECT_TRUE(std::isnan(g)) << x << "," << y;
                } else {
                    EXPECT_EQ(g, null) << code << " " << x << "," << y;
                }
            }
        EXPECT_TRUE(out.nullSpec().active()) << code;
        // The statistics cover the nulls' positions only as nulls, just as the slow pass leaves
        // them out.
        EXPECT_EQ(out.stats(), slowStats(got)) << code;
    }
}

TEST(MultiImageOpSize, TheSettingsCanChooseTheGrid) {
    CDIB in = test::makeImage(4, 2, kS16,
                              {1, 2, 3, 4, //
                               5, 6, 7, 8});
    {
        NearestOp op;
        OpSettings s;
        s.outputSize = {8, 3};
        const CDIB out = runOp(op, {&in}, s);
        ASSERT_EQ(out.width(), 8);
        ASSERT_EQ(out.height(), 3);
        EXPECT_EQ(storedValues(out), (std::vector<double>{1, 1, 2, 2, 3, 3, 4, 4, //
                                                          1, 1, 2, 2, 3, 3, 4, 4, //
                                                          5, 5, 6, 6, 7, 7, 8, 8}));
    }
    {
        NearestOp op;
        OpSettings s;
        s.outputSize = {2, 1};
        EXPECT_EQ(storedValues(runOp(op, {&in}, s)), (std::vector<double>{1, 3}));
    }
    {
        // No size given: input 1's; inputs and output then share their pixels again.
        NearestOp op;
        OpSettings s;
        // A zero width counts as no size given, even with a height set.
        s.outputSize = {0, 5};
        EXPECT_EQ(storedValues(runOp(op, {&in}, s)), storedValues(in));
    }
}

TEST(MultiImageOpSize, TheDefaultRowLoopHandsWholeInputLinesWhileTheyLast) {
    ThreadCount one(1);
    CDIB in = test::makeImage(3, 2, kU16,
                              {1, 2, 3, //
                               4, 5, 6});
    PadOp op;
    OpSettings s;
    s.outputSize = {5, 3};
    const CDIB out = runOp(op, {&in}, s);
    EXPECT_EQ(op.spanSizes, (std::vector<std::size_t>{3, 3, 0}));
    EXPECT_EQ(storedValues(out), (std::vector<double>{1, 2, 3, 65535, 65535, //
                                                      4, 5, 6, 65535, 65535, //
                                                      65535, 65535, 65535, 65535, 65535}));
    // The NaN padding made 65535 the null.
    EXPECT_EQ(out.nullSpec().value, 65535);
}

TEST(MultiImageOpSize, InputsMayDifferInSizeOnlyWhenTheOperationSaysSo) {
    CDIB a = test::makeImage(3, 2, kS16, {1, 2, 3, 4, 5, 6});
    CDIB b = test::makeImage(5, 1, kU8, {7, 8, 9, 10, 11});
    StackOp stack;
    const CDIB out = runOp(stack, {&a, &b}, formatAndRegion(kS16));
    ASSERT_EQ(out.width(), 5);
    ASSERT_EQ(out.height(), 2);
    // Input 1's line is padded to the width of 5 with the 16-bit signed null.
    EXPECT_EQ(storedValues(out), (std::vector<double>{1, 2, 3, 32767, 32767, //
                                                      7, 8, 9, 10, 11}));
    // The same inputs for an operation that pairs pixels are refused.
    HalveOp halve;
    halve.setInputs({&a, &b});
    CDIB none;
    // HalveOp keeps the default that inputs share their size, so run refuses the pair even without
    // prepare.
    EXPECT_FALSE(halve.run(none).ok());
    EXPECT_TRUE(none.empty());
}

TEST(MultiImageOpSize, InputOnesNullsMarkNoOutputPixelWhenTheSizesDiffer) {
    // Input 1's null at column 1 of line 0 is no output pixel's: the substitute enters the mean
    // of the first block, and output pixel 1 (whose number it shares) is not marked.
    CDIB in = test::makeImage(4, 2, kF32,
                              {1, kNaN, 5, 7, //
                               1, 3, 5, 7});
    HalveOp op;
    // Nulls of input 1 are replaced by 1 inside the operation.
    op.ownInputNulls(HalveOp::InputNulls::Replace, 1);
    // Output pixels are marked null where input 1 has a null, but input 1's null sits at an index
    // that no output pixel corresponds to when the sizes differ.
    op.ownNullsAtInputNulls(true);
    const CDIB out = runOp(op, {&in});
    // The second block is (5 + 7 + 5 + 7) / 4 = 6, and it is not marked null.
    EXPECT_EQ(storedValues(out), (std::vector<double>{1.5, 6}));
}

TEST(MultiImageOpSize, BandsAndThreadsGiveTheSameBytes) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::vector<double> v(static_cast<std::size_t>(37 * 203));
    for (double& x : v) x = u(rng);
    CDIB in = test::makeImage(37, 203, kF32, v);
    for (int code : {kS16, kF32})
        for (int band : {1, 7, 32, 64})
            for (Rect region : {Rect{}, Rect{2, 5, 17, 99}}) {
                std::vector<std::vector<std::byte>> bytes;
                std::vector<ValueStats> stats;
                for (int threads : {1, 4, 2}) {
                    ThreadCount tc(threads);
                    HalveOp op(band);
                    const CDIB out = runOp(op, {&in}, formatAndRegion(code, region));
                    // 203 input lines halve to 101.
                    ASSERT_EQ(out.height(), 101);
                    bytes.push_back(blockBytes(out));
                    stats.push_back(out.stats());
                    EXPECT_EQ(out.stats(), slowStats(storedValues(out)));
                }
                EXPECT_EQ(bytes[0], bytes[1]) << code << " band " << band;
                EXPECT_EQ(bytes[0], bytes[2]) << code << " band " << band;
                EXPECT_EQ(stats[0], stats[1]);
                EXPECT_EQ(stats[0], stats[2]);
            }
}

TEST(MultiImageOpSize, ProgressCountsOutputLinesAndCancelLeavesNoResult) {
    ThreadCount one(1);
    CDIB in = test::makeImage(4, 300, kU8, std::vector<double>(1200, 9));
    {
        RecordingProgress progress;
        HalveOp op;
        // The region is in output lines, 20 to 139 of the 150, so the total is 120.
        const CDIB out = runOp(op, {&in}, formatAndRegion(0, {0, 20, 2, 140}), &progress);
        ASSERT_FALSE(progress.reports.empty());
        long long last = 0;
        for (auto [done, total] : progress.reports) {
            EXPECT_EQ(total, 120);
            EXPECT_GT(done, last);
            last = done;
        }
        EXPECT_EQ(last, 120);
    }
    {
        RecordingProgress progress(1);
        HalveOp op;
        op.setInputs({&in});
        op.setProgress(&progress);
        CDIB out = test::makeImage(1, 1, kU8, {42});
        // run without prepare; the first report stops it.
        const Result r = op.run(out);
        EXPECT_TRUE(r.cancelled());
        EXPECT_EQ(progress.reports.size(), 1u);
        // The pre-filled output keeps its value after the cancelled run.
        EXPECT_EQ(storedValues(out), (std::vector<double>{42}));
    }
}
