// The redisplay record's silent use for further bands of a multi-band open, and the text of a
// line selection with and without the stretch output switch.
#include "display/clip_image.h"
#include "display/selection.h"
#include "display/view_display.h"
#include "display/view_stretch.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace tarnu;

namespace {

// Moves the image into a fresh document and leaves the argument empty.
std::unique_ptr<CImageDoc> docOf(CDIB dib) {
    auto doc = std::make_unique<CImageDoc>();
    doc->image().MoveFrom(dib);
    return doc;
}

// Reads the single value at x in row 0 through a one-pixel rectangle, with GetRow's last argument
// set to true.
int shown(const CDIB& d, int x) {
    double v = 0;
    d.GetRow({x, 0, x + 1, 1}, std::span<double>(&v, 1), true);
    return static_cast<int>(v);
}

} // namespace

TEST(RedisplayDefaults, FurtherBandsTakeTheStoredRangeAndNulls) {
    // A 16-bit image of raw values 0 to 400, so it has raw data for the defaults to act on.
    auto doc = docOf(test::makeImage(5, 1, 16, {0, 100, 200, 300, 400}));
    RedisplaySettings stored;
    stored.type = 0;
    stored.displayMin = 100;
    stored.displayMax = 300;
    stored.nullOn = true;
    stored.nullValue = 0;
    // Null handling is on with null value 0, so pixel 0 is marked null.
    stored.nullRule = 0;
    ASSERT_TRUE(applyRedisplayDefaults(*doc, 0, stored));
    const CDIB& d = doc->image();
    EXPECT_EQ(d.displayLower(), 100);
    EXPECT_EQ(d.displayUpper(), 300);
    EXPECT_TRUE(d.nullSpec().active());
    // Raw 100 is the display minimum and shows 0; raw 300 and 400 are at or above the maximum and
    // show 255. Raw 200 lies halfway, about 127, hence the bounds of 100 and 155.
    EXPECT_EQ(shown(d, 1), 0);
    EXPECT_EQ(shown(d, 3), 255);
    EXPECT_EQ(shown(d, 4), 255);
    EXPECT_GT(shown(d, 2), 100);
    EXPECT_LT(shown(d, 2), 155);
    // Refused settings and images without raw values change nothing.
    stored.displayMax = 50;
    EXPECT_FALSE(applyRedisplayDefaults(*doc, 0, stored));
    EXPECT_EQ(doc->image().displayUpper(), 300);
    // An 8-bit image without raw values is refused even with valid settings.
    auto narrow = docOf(test::makeImage(2, 1, 8, {1, 2}));
    stored.displayMax = 300;
    EXPECT_FALSE(applyRedisplayDefaults(*narrow, 0, stored));
}

TEST(LineValuesText, StretchedTextGoesThroughTheMap) {
    auto doc = docOf(test::makeImage(4, 1, 8, {10, 20, 30, 40}));
    doc->SetName("Band");
    CSelection s;
    // The line from (0, 0) to (3, 0) covers all four pixels.
    s.Place(SelectionMode::Line, {0, 0}, {3, 0});
    EXPECT_EQ(lineValuesText(*doc, s), "Band\n10\n20\n30\n40\n");
    std::array<std::uint8_t, 256> map{};
    // The map halves each byte, so 10, 20, 30, 40 become 5, 10, 15, 20.
    for (int j = 0; j < 256; ++j) map[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(j / 2);
    const std::uint8_t* maps[] = {map.data()};
    EXPECT_EQ(lineValuesText(*doc, s, true, maps), "Band\n5\n10\n15\n20\n");
    // Switched on without a map: the display bytes themselves.
    EXPECT_EQ(lineValuesText(*doc, s, true), "Band\n10\n20\n30\n40\n");
}

TEST(ViewStretchTable, ApplyToViewAndReadBack) {
    CViewDisplay view;
    EXPECT_FALSE(viewStretchBlock(view));
    StretchBlock t = StretchBlock::identity();
    // Raising knot 0 to 100 and refilling the map from the knots gives map[0] = 100.
    t.knots[0].y = 100;
    t.fillFromKnots();
    applyStretchToView(view, t);
    ASSERT_TRUE(view.stretch(0));
    EXPECT_EQ((*view.stretch(0))[0], 100);
    // The view keeps the whole table: the knots come back with the map on every channel.
    const auto back = viewStretchBlock(view);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
    // Channel 2 holds the same block even though the view has no document.
    ASSERT_TRUE(view.stretchBlock(2));
    EXPECT_EQ(*view.stretchBlock(2), t);
    view.clearStretch();
    EXPECT_FALSE(viewStretchBlock(view));
}

TEST(ViewStretchTable, BareMapsOnAViewHaveNoKnotsExceptTheIdentity) {
    CViewDisplay view;
    StretchTable inverted{};
    for (int j = 0; j < 256; ++j) inverted[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(255 - j);
    view.setStretch(0, inverted);
    auto back = viewStretchBlock(view);
    ASSERT_TRUE(back);
    // A map set without knots comes back with the map alone and a knot count of 0.
    EXPECT_EQ(back->knotCount, 0);
    EXPECT_EQ(back->map, inverted);
    view.setStretch(0, StretchBlock::identity().map);
    back = viewStretchBlock(view);
    ASSERT_TRUE(back);
    // A bare identity map comes back as the full identity block, knots included.
    EXPECT_EQ(*back, StretchBlock::identity());
}
