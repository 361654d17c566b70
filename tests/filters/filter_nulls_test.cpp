// Nulls through the filters: no valid pixel becomes null and no null pixel becomes valid,
// whatever the filter, the output type and the "Output Nulls as" choice, over images with
// nulls and values that saturate the output.
#include "filters/filter_op.h"

#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

constexpr int kU8 = 8, kU16 = 16, kS16 = 17, kU32 = 32, kS32 = 33, kF32 = 34;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t at(int i) { return static_cast<std::size_t>(i); }

std::vector<double> stored(const CDIB& d) {
    const PackedBitmap& b = d.dataBlock();
    std::vector<double> v(at(d.width()) * at(d.height()));
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), b.bits(), d.hasRaw() ? d.dataKind() : DataKind::Unsigned, d.width(),
                   v.data() + at(y) * at(d.width()));
    return v;
}

/// Which pixels of an image are null (by its null value and rule, or NaN).
std::vector<bool> nullMask(const CDIB& d) {
    std::vector<bool> m;
    for (double v : stored(d)) m.push_back(v != v || d.isNull(v));
    return m;
}

long long count(const std::vector<bool>& m) {
    long long n = 0;
    for (bool b : m) n += b;
    return n;
}

FilterParams params(FilterKind k, int size = 3) {
    FilterParams p = FilterParams::of(k);
    if (filterInfo(k).window.chosen()) p.columns = p.rows = size;
    if (k == FilterKind::Custom) {
        p.kernel.columns = p.kernel.rows = 3;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) p.kernel.at(r, c) = (r + c) % 2 ? -1.0f : 2.0f;
        p.kernel.gain = 1;
        p.kernel.offset = 0;
    }
    return p;
}

CDIB filtered(const CDIB& in, const FilterParams& p, std::string* note = nullptr) {
    CDIB out;
    Result r = runFilter(in, p, nullptr, out, note);
    EXPECT_TRUE(r.ok()) << r.text();
    return out;
}

/// A 24 x 20 scene of the given format: a ramp with a block at the format's largest value,
/// another at its smallest non-null value, scattered nulls and a null stripe; the null value
/// is `null` (NaN for floats: their nulls are NaN). No valid pixel is 0, so that a window
/// holds zeros only where nulls were replaced.
CDIB scene(int code, double null) {
    const int w = 24, h = 20;
    const FormatRange r = formatRange(formatBits(code), formatKind(code));
    const double top = code == kF32 ? 3.0e38 : r.hi;
    std::vector<double> v(at(w) * at(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double value = 1 + (x * 7 + y * 13) % 97;
            if (x >= 3 && x < 11 && y >= 2 && y < 9) value = top;               // saturating block
            if (x >= 14 && x < 20 && y >= 11 && y < 17) value = 1;              // low block
            if ((x * 5 + y * 3) % 17 == 0 || (y == 14 && x < 10)) value = null; // nulls
            v[at(y) * at(w) + at(x)] = value;
        }
    CDIB d = test::makeImage(w, h, code, v);
    if (code != kF32) d.setNull(null, 0);
    return d;
}

struct InputKind {
    int code;
    double null;
};

const InputKind kInputs[] = {
    {kU8, 0}, {kU16, 0}, {kS16, -32768}, {kS32, -1}, {kF32, kNaN},
};
const int kOutputs[] = {0, kU8, kU16, kS16, kU32, kS32, kF32};
// "Output Nulls as": NaN/Max, a number at the bottom of the unsigned formats, one inside.
const double kOutputNulls[] = {kNaN, 0, 100};

std::string name(FilterKind k, const InputKind& in, int out, double outNull) {
    return std::string(filterKeyword(k)) + " in " + std::to_string(in.code) + " out " + std::to_string(out) +
           " nulls as " + std::to_string(outNull);
}

} // namespace

TEST(FilterNulls, EveryWindowFilterKeepsExactlyTheInputsNullPixelsNull) {
    for (const FilterInfo& f : kFilterTable) {
        if (f.wholeImage) continue; // the distance transform reads features, not nulls
        for (const InputKind& in : kInputs) {
            const CDIB image = scene(in.code, in.null);
            const std::vector<bool> want = nullMask(image);
            ASSERT_GT(count(want), 20);
            for (int out : kOutputs)
                for (double outNull : kOutputNulls) {
                    FilterParams p = params(f.kind);
                    p.outputFormat = out;
                    p.outputNullsAs = outNull;
                    const CDIB result = filtered(image, p);
                    const std::vector<bool> got = nullMask(result);
                    ASSERT_EQ(got.size(), want.size());
                    long long lost = 0, revived = 0;
                    for (std::size_t i = 0; i < got.size(); ++i) {
                        lost += got[i] && !want[i];
                        revived += !got[i] && want[i];
                    }
                    EXPECT_EQ(lost, 0) << "valid pixels made null: " << name(f.kind, in, out, outNull);
                    EXPECT_EQ(revived, 0) << "null pixels made valid: " << name(f.kind, in, out, outNull);
                }
        }
    }
}

TEST(FilterNulls, TheDistanceTransformKeepsFeaturesOffAChosenNull) {
    // Every pixel reaches a feature, so no distance is null; with nulls output as 0 the
    // features themselves (distance 0) must stay valid.
    std::vector<double> v(16 * 12, 0);
    v[5] = v[100] = v[170] = 1;
    const CDIB in = test::makeImage(16, 12, kU8, v);
    for (double outNull : kOutputNulls) {
        FilterParams p = params(FilterKind::Distance);
        p.outputNullsAs = outNull;
        const CDIB out = filtered(in, p);
        EXPECT_EQ(count(nullMask(out)), 0) << outNull;
        EXPECT_EQ(stored(out)[5], outNull == 0 ? std::nextafter(0.0f, 1.0f) : 0.0) << outNull;
    }
}

TEST(FilterNulls, AMedianOverAnEightBitSceneKeepsItsSaturatedPixelsValid) {
    // 8-bit, no-data 0: 100 null pixels and a block of 200 pixels of 255. The result's null is
    // 255 ("NaN/Max"): the 255s are stored as 254, and only the 100 pixels are null.
    const int w = 20, h = 20;
    std::vector<double> v(at(w) * at(h), 40);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < w; ++x) v[at(y) * at(w) + at(x)] = 255;
    for (int y = 15; y < 20; ++y)
        for (int x = 0; x < w; ++x) v[at(y) * at(w) + at(x)] = 0;
    CDIB in = test::makeImage(w, h, kU8, v);
    in.setNull(0, 0);
    std::string note;
    const CDIB out = filtered(in, params(FilterKind::Median), &note);
    EXPECT_EQ(out.nullSpec().value, 255);
    EXPECT_EQ(count(nullMask(out)), 100);
    const std::vector<double> got = stored(out);
    long long at254 = 0;
    for (double g : got) at254 += g == 254;
    EXPECT_EQ(at254, 200);
    EXPECT_NE(note.find("200 valid values equal to the null value 255 were stored as 254"), std::string::npos) << note;
}

TEST(FilterNulls, ASobelOverAnImageWithNullsKeepsSaturatedEdgesValid) {
    // A u8 image with no-data 0 and strong edges: the edges saturate at 255, the null value of
    // the result, and must not read as null.
    const int w = 16, h = 10;
    std::vector<double> v(at(w) * at(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[at(y) * at(w) + at(x)] = x < 8 ? 5 : 250;
    v[0] = v[at(w) * at(h) - 1] = 0;
    CDIB in = test::makeImage(w, h, kU8, v);
    in.setNull(0, 0);
    const CDIB out = filtered(in, params(FilterKind::Sobel));
    EXPECT_EQ(out.nullSpec().value, 255);
    EXPECT_EQ(count(nullMask(out)), 2);
    // Column 7 and 8 of the inner lines: |Gx| = 4 x 245, saturated, stored one below the null.
    EXPECT_EQ(stored(out)[at(4) * at(w) + 7], 254);
    EXPECT_EQ(stored(out)[at(4) * at(w) + 8], 254);
}

TEST(FilterNulls, LeeAndFrostOverAZeroBorderGiveNullsNotWhite) {
    // A radar scene with a zero-filled border and no null value: the windows of zeros have no
    // defined weight, so their results are null and the result gets a null value. The scene's
    // own 255s are valid and stay off that null.
    const int w = 14, h = 12;
    std::vector<double> v(at(w) * at(h), 0);
    for (int y = 4; y < h; ++y)
        for (int x = 5; x < w; ++x) v[at(y) * at(w) + at(x)] = (x + y) % 3 ? 255 : 200;
    const CDIB in = test::makeImage(w, h, kU8, v);
    for (FilterKind k : {FilterKind::Lee, FilterKind::Frost}) {
        const CDIB out = filtered(in, params(k));
        ASSERT_TRUE(out.nullSpec().active()) << filterKeyword(k);
        EXPECT_EQ(out.nullSpec().value, 255);
        const std::vector<double> got = stored(out);
        // Inside the zero border: null. Deep in the scene: valid, and never the null value.
        EXPECT_TRUE(out.isNull(got[at(1) * at(w) + 1])) << filterKeyword(k);
        EXPECT_TRUE(out.isNull(got[at(8) * at(w) + 2])) << filterKeyword(k);
        for (int y = 6; y < h - 1; ++y)
            for (int x = 7; x < w - 1; ++x)
                EXPECT_FALSE(out.isNull(got[at(y) * at(w) + at(x)])) << filterKeyword(k) << " " << x << "," << y;
    }
}
