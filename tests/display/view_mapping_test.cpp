// Zoom arithmetic, scroll origins, the screen <-> pixel mapping and the movement keys.
#include "display/view_mapping.h"

#include <gtest/gtest.h>

using namespace tarnu;

TEST(Zoom, DoubleClickStepsInAndOut) {
    // One double-click's worth of steps moves 100% to 150% in and to 50% out.
    EXPECT_EQ(zoomBySteps({100, 100}, kDoubleClickSteps), (ZoomRatio{150, 100}));
    EXPECT_EQ(zoomBySteps({100, 100}, -kDoubleClickSteps), (ZoomRatio{50, 100}));
    // From 50 % the result would be 0: nothing changes.
    EXPECT_FALSE(zoomBySteps({50, 100}, -kDoubleClickSteps));
    EXPECT_EQ(zoomBySteps({10, 100}, -1), std::nullopt);
    // Three single steps from 120% also land on 150%.
    EXPECT_EQ(zoomBySteps({120, 100}, 3), (ZoomRatio{150, 100}));
}

TEST(Zoom, ZoomingInStopsAtTheLargestZoom) {
    // The result is clamped at 2000%.
    EXPECT_EQ(zoomBySteps({1990, 100}, 5), (ZoomRatio{2000, 100}));
    // A further step at the largest zoom still yields 2000%, not an empty result.
    EXPECT_EQ(zoomPercent(*zoomBySteps({2000, 100}, 1)), 2000);
}

TEST(Zoom, DialogRangeAndPercent) {
    EXPECT_FALSE(zoomPercentValid(9));
    EXPECT_TRUE(zoomPercentValid(10));
    EXPECT_TRUE(zoomPercentValid(2000));
    EXPECT_FALSE(zoomPercentValid(2001));
    // zoomPercent rounds to the nearest: 33.3 gives 33 and 66.7 gives 67.
    EXPECT_EQ(zoomPercent({1, 3}), 33);
    EXPECT_EQ(zoomPercent({2, 3}), 67);
}

TEST(ViewMapping, OriginAtThreeHundredPercentIsAMultipleOfThree) {
    ViewMapping m;
    m.setImageSize({500, 400});
    // The client sizes are not multiples of 3, so the origin's alignment cannot come from the
    // client size.
    m.setClientSize({301, 203});
    m.setRatio({300, 100});
    for (int x = 0; x < 1400; x += 7) {
        m.setOrigin({x, x / 2 + 1});
        // At 300% each requested origin is moved to a multiple of 3 on both axes.
        EXPECT_EQ(m.origin().x % 3, 0) << x;
        EXPECT_EQ(m.origin().y % 3, 0) << x;
    }
    // The last pixel can be scrolled fully into view.
    m.setOrigin({1 << 20, 1 << 20});
    // With the origin clamped, the last pixel's device span must touch the client, and its right
    // edge may exceed the 301-wide client by at most 2.
    EXPECT_GE(m.deviceX(499) + 3, 0);
    EXPECT_LE(m.deviceX(500), 301 + 2);
    // visiblePixels uses exclusive right and bottom, so a fully scrolled view reaches 500 and 400.
    EXPECT_EQ(m.visiblePixels().right, 500);
    EXPECT_EQ(m.visiblePixels().bottom, 400);
}

TEST(ViewMapping, ScreenToPixelAgreesWithPixelEdgesAtAnyZoom) {
    // The zooms include integer, fractional (150%) and shrinking (30%, 10%) ratios.
    for (ZoomRatio r : {ZoomRatio{100, 100}, ZoomRatio{300, 100}, ZoomRatio{150, 100}, ZoomRatio{30, 100},
                        ZoomRatio{2000, 100}, ZoomRatio{10, 100}}) {
        ViewMapping m;
        m.setImageSize({97, 61});
        m.setClientSize({40, 30});
        m.setRatio(r);
        m.setOrigin({25, 14});
        // Starting at -5 also checks device points left of and above the client area.
        for (int d = -5; d < 60; ++d) {
            const int p = m.toPixel({d, d}).x;
            // d lies within the device span of pixel p.
            EXPECT_LE(m.deviceX(p), d) << r.num << " " << d;
            EXPECT_GT(m.deviceX(p + 1), d) << r.num << " " << d;
        }
    }
}

TEST(ViewMapping, FitPreservingShapeUsesTheSmallerScaleOnBothAxes) {
    ViewMapping m;
    m.setImageSize({10000, 5000});
    m.setClientSize({400, 300});
    m.setFit(true);
    // The scale is min(400/10000, 300/5000) = min(0.04, 0.06) = 0.04, giving 400 x 200 and 4%.
    EXPECT_EQ(m.contentSize().width, 400);
    EXPECT_EQ(m.contentSize().height, 200);
    EXPECT_EQ(m.percent(), 4);
    // Device 399 / 0.04 = 9975 on x, and 199 / 0.04 = 4975 on y.
    EXPECT_EQ(m.toPixel({399, 199}).x, 9975);
    EXPECT_EQ(m.toPixel({399, 199}).y, 4975);
    m.setFit(false);
    // After setFit(false) the height fills all 300 device rows. Device 299 maps to 299 * 5000 /
    // 300 = 4983.3, truncated to 4983, and the whole image still fits, so the largest origin is
    // (0, 0).
    EXPECT_EQ(m.contentSize().height, 300);
    EXPECT_EQ(m.toPixel({0, 299}).y, 4983);
    EXPECT_EQ(m.maxOrigin(), (PixelPoint{0, 0}));
}

TEST(ViewMapping, CentreOnPutsThePixelMidClient) {
    ViewMapping m;
    m.setImageSize({1000, 1000});
    m.setClientSize({200, 100});
    m.setRatio({200, 100});
    // At 200% the 200 x 100 client shows 100 x 50 pixels, so centring puts pixel (300, 300) under
    // device (100, 50).
    m.centreOn({300, 300});
    EXPECT_EQ(m.toPixel({100, 50}), (PixelPoint{300, 300}));
    // Centring on a corner pixel clamps the origin: x to 0 and y to its largest value.
    m.centreOn({0, 999});
    EXPECT_EQ(m.origin().x, 0);
    EXPECT_EQ(m.origin().y, m.maxOrigin().y);
}

TEST(ViewMapping, ArrowPastTheVisibleEdgeScrollsOneLine) {
    ViewMapping m;
    m.setImageSize({1000, 1000});
    m.setClientSize({100, 100});
    PixelPoint c{95, 50};
    // The client shows pixels 0 to 99, so a step of 10 from 95 would leave the view. Instead the
    // view scrolls by kLineScroll and the cursor moves by the same amount.
    m.moveKey(MoveKey::Right, false, 10, c);
    EXPECT_EQ(c.x, 95 + kLineScroll);
    EXPECT_EQ(m.origin().x, kLineScroll);
    // Inside the visible area the ordinary step applies.
    m.moveKey(MoveKey::Left, false, 10, c);
    // 95 + kLineScroll - 10 = 101 holds only with kLineScroll equal to 16.
    EXPECT_EQ(c.x, 101);
    m.moveKey(MoveKey::Left, true, 1, c);
    EXPECT_EQ(c.x, 100);
    // At the left edge with nothing left to scroll the cursor is clamped.
    c = {3, 50};
    m.setOrigin({0, 0});
    // From x = 3 a step of 10 would reach -7; with the origin already 0 the cursor stops at 0.
    m.moveKey(MoveKey::Left, false, 10, c);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(m.origin().x, 0);
}

TEST(ViewMapping, PageHomeAndEndKeys) {
    ViewMapping m;
    m.setImageSize({1000, 800});
    m.setClientSize({100, 100});
    PixelPoint c{10, 10};
    m.moveKey(MoveKey::PageDown, false, 10, c);
    // PageDown moves the cursor from y = 10 to 138 and the origin by one client height of 100.
    EXPECT_EQ(c, (PixelPoint{10, 138}));
    EXPECT_EQ(m.origin().y, 100);
    m.moveKey(MoveKey::PageDown, true, 10, c);
    // With the flag set, PageDown acts on x instead of y.
    EXPECT_EQ(c, (PixelPoint{138, 138}));
    EXPECT_EQ(m.origin().x, 100);
    m.moveKey(MoveKey::End, false, 10, c);
    EXPECT_EQ(c, (PixelPoint{999, 138}));
    // End moves x to the last pixel, 999, and the origin to 1000 - 100 = 900.
    EXPECT_EQ(m.origin().x, 900);
    m.moveKey(MoveKey::End, true, 10, c);
    EXPECT_EQ(c, (PixelPoint{999, 799}));
    // With the flag, End acts on y: cursor 799, origin 800 - 100 = 700.
    EXPECT_EQ(m.origin(), (PixelPoint{900, 700}));
    m.moveKey(MoveKey::Home, false, 10, c);
    EXPECT_EQ(c, (PixelPoint{0, 799}));
    m.moveKey(MoveKey::Home, true, 10, c);
    EXPECT_EQ(c, (PixelPoint{0, 0}));
    EXPECT_EQ(m.origin(), (PixelPoint{0, 0}));
    m.moveKey(MoveKey::PageUp, false, 10, c);
    // PageUp at the top leaves the cursor at 0.
    EXPECT_EQ(c, (PixelPoint{0, 0}));
}
