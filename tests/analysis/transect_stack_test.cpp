/*
 * Builds small image sets in which every sample encodes its image number, row and column. It runs
 * TransectStack over them and reads the output back as doubles. Each output row can then be
 * checked against one input image sampled along the line. The cases cover lines in four
 * directions, null and off-image samples, the choice of output format and the refusal of a single
 * image.
 */
#include "analysis/transect_stack.h"

#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarnu;

namespace {

// Format codes for test::makeImage, compared with formatCode(); TransectStack given 0 instead
// keeps the inputs' format, so the first test expects kS16 back.
constexpr int kU8 = 8, kS16 = 17, kF32 = 34;

// Converts each packed row to doubles in row-major order, so sample (x, y) lands at y * width + x;
// an image without raw data is read as unsigned.
std::vector<double> valuesOf(const CDIB& d) {
    const PackedBitmap& b = d.dataBlock();
    std::vector<double> v(static_cast<std::size_t>(d.width()) * static_cast<std::size_t>(d.height()));
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), b.bits(), d.hasRaw() ? d.dataKind() : DataKind::Unsigned, d.width(),
                   v.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width()));
    return v;
}

/// Image k of a 5 x 4 set holds 100 k + 10 y + x at (x, y).
std::vector<CDIB> set(int n, int code) {
    std::vector<CDIB> images;
    // k starts at 1, so images[i] holds 100 (i + 1) + 10 y + x; for example, pixel (3, 1) of
    // images[2] is 313.
    for (int k = 1; k <= n; ++k) {
        std::vector<double> v;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) v.push_back(100 * k + 10 * y + x);
        images.push_back(test::makeImage(5, 4, code, v));
    }
    return images;
}

} // namespace

TEST(TransectStack, OneLinePerImageAlongTheLine) {
    struct Case {
        const char* name;
        Line line;
        std::vector<double> firstRow; // image 1 along the line
    };
    // 'backwards' walks row 2 from x = 4 down to x = 0, giving 124 to 120, and 'diagonal' steps
    // one pixel on both axes, giving 100, 111, 122, 133.
    const Case cases[] = {
        {"across", {0, 1, 5, 2}, {110, 111, 112, 113, 114}},
        {"down", {3, 0, 4, 4}, {103, 113, 123, 133}},
        {"backwards", {4, 2, -1, 3}, {124, 123, 122, 121, 120}},
        {"diagonal", {0, 0, 4, 4}, {100, 111, 122, 133}},
    };
    const auto images = set(3, kS16);
    for (const Case& c : cases) {
        CDIB out;
        ASSERT_TRUE(TransectStack({&images[0], &images[1], &images[2]}, c.line, 0, nullptr, out).ok()) << c.name;
        const int L = static_cast<int>(c.firstRow.size());
        EXPECT_EQ(out.width(), L) << c.name;
        EXPECT_EQ(out.height(), 3) << c.name;
        EXPECT_EQ(out.formatCode(), kS16) << c.name;
        const std::vector<double> v = valuesOf(out);
        // Output row r comes from image r + 1, so each sample is the first row's plus 100 r; in
        // 'down', row 2 sample 1 is 113 + 200 = 313.
        for (int r = 0; r < 3; ++r)
            for (int x = 0; x < L; ++x)
                EXPECT_EQ(v[static_cast<std::size_t>(r * L + x)], c.firstRow[static_cast<std::size_t>(x)] + 100 * r)
                    << c.name << " row " << r << " sample " << x;
        EXPECT_FALSE(out.nullSpec().active()) << c.name;
    }
}

TEST(TransectStack, NullSamplesAndSamplesOffTheImageAreNull) {
    auto images = set(2, kF32);
    images[1].setNull(212, 0);
    CDIB out;
    // From (2, 1) to the right, two pixels beyond the image.
    ASSERT_TRUE(TransectStack({&images[0], &images[1]}, {2, 1, 7, 2}, 0, nullptr, out).ok());
    const std::vector<double> v = valuesOf(out);
    // Two images of five samples give 10 values; x = 5 and 6 fall off the 5-wide image, and v[5]
    // is image 2 at (2, 1), which holds 212.
    ASSERT_EQ(v.size(), 10u);
    EXPECT_EQ(v[0], 112);
    EXPECT_TRUE(std::isnan(v[3]));
    EXPECT_TRUE(std::isnan(v[4]));
    EXPECT_TRUE(std::isnan(v[5])) << "212 is image 2's null value";
    EXPECT_EQ(v[6], 213);
    // Null samples in the output switch its null spec on.
    EXPECT_TRUE(out.nullSpec().active());
}

TEST(TransectStack, TheOutputFormatCanBeChosenAndNeedsTwoImages) {
    const auto images = set(2, kS16);
    CDIB out;
    ASSERT_TRUE(TransectStack({&images[0], &images[1]}, {0, 0, 5, 1}, kU8, nullptr, out).ok());
    EXPECT_EQ(out.formatCode(), kU8);
    // v[5] is image 2's pixel (0, 0), which is 200 and fits the 8-bit output.
    EXPECT_EQ(valuesOf(out)[5], 200);
    CDIB none;
    EXPECT_EQ(TransectStack({&images[0]}, {0, 0, 5, 1}, 0, nullptr, none).id(), Msg::NeedMoreImages);
    EXPECT_TRUE(none.empty());
}
