// The resample sheet's grid: initial values, the consistency rules of its pages, "Based On" and
// the zoom of a source without georeferencing.
#include "analysis/resample_grid.h"

#include <gtest/gtest.h>

namespace tarnu {
namespace {

// Sets only the size and the selection; the whole-image case at 29 passes the default empty Rect
// and expects all 100 x 80 pixels.
ResampleSource source(int w, int h, Rect selection = {}) {
    ResampleSource s;
    s.width = w;
    s.height = h;
    s.selection = selection;
    return s;
}

TEST(ResampleGrid, AnUnreferencedImageProposesItsSelectionInPixels) {
    // 30 - 10 gives 20 columns and 60 - 20 gives 40 rows, so the selection's right and bottom lie
    // one past its last pixel.
    const ResampleParams p = initialResampleParams(source(100, 80, {10, 20, 30, 60}));
    EXPECT_EQ(p.x0, 10);
    EXPECT_EQ(p.y0, 20);
    EXPECT_EQ(p.x1, 29); // right and bottom made inclusive
    EXPECT_EQ(p.y1, 59);
    EXPECT_EQ(p.dx, 1);
    EXPECT_EQ(p.dy, 1);
    EXPECT_EQ(p.columns, 20);
    EXPECT_EQ(p.rows, 40);
    const ResampleParams whole = initialResampleParams(source(100, 80));
    EXPECT_EQ(whole.columns, 100);
    EXPECT_EQ(whole.rows, 80);
}

TEST(ResampleGrid, AMapImageProposesItsSelectionInMapUnits) {
    ResampleSource s = source(100, 80, {0, 0, 50, 40});
    // The selection's last pixel (49, 39) lies 49 steps of 30 m east of the origin and, since the
    // pixel height is negative, 39 steps south.
    s.coords.SetLinear(CoordType::Metres, 500000, 5000000, 30, -30);
    s.georeferenced = true;
    const ResampleParams p = initialResampleParams(s);
    EXPECT_EQ(p.x0, 500000);
    EXPECT_EQ(p.y0, 5000000);
    EXPECT_EQ(p.x1, 500000 + 49 * 30);
    EXPECT_EQ(p.y1, 5000000 - 39 * 30);
    EXPECT_EQ(p.dy, -30);
    EXPECT_EQ(p.columns, 50);
    EXPECT_EQ(p.rows, 40);
}

TEST(ResampleGrid, APreferredWindowFromAGcpTransformIsTheStart) {
    ResampleSource s = source(100, 80);
    s.coords.SetLinear(CoordType::Metres, 0, 0, 1, 1);
    // The window spans 600 across and -300 down: at 20 and -20 per pixel that is 600 / 20 + 1 = 31
    // columns and -300 / -20 + 1 = 16 rows.
    s.coords.setPreferredWindow({1000, 2000, 1600, 1700});
    s.coords.setPixelSize(20, -20);
    const ResampleParams p = initialResampleParams(s);
    EXPECT_EQ(p.x0, 1000);
    EXPECT_EQ(p.y1, 1700);
    EXPECT_EQ(p.dx, 20);
    EXPECT_EQ(p.dy, -20);
    EXPECT_EQ(p.columns, 31);
    EXPECT_EQ(p.rows, 16);
    // Without a pixel size it is made from the window and the selection's size.
    s.coords.setPixelSize(0, 0);
    const ResampleParams q = initialResampleParams(s);
    // The 100-pixel width gives the count, and its 99 steps must span the 600-wide window, so dx
    // is 600 / 99; the 80 lines give -300 / 79 likewise.
    EXPECT_EQ(q.columns, 100);
    EXPECT_DOUBLE_EQ(q.dx, 600.0 / 99);
    EXPECT_DOUBLE_EQ(q.dy, -300.0 / 79);
}

TEST(ResampleGrid, TheWindowRuleSignsThePixelSizeAndCountsPixels) {
    struct Case {
        double x0, x1, dx, wantDx, wantColumns;
    };
    // The expected counts are the rounded span over the pixel size plus one: 10 / 4 = 2.5 rounds
    // up to 3 and gives 4, while 9.9 / 4 = 2.475 rounds down and gives 3; dx takes the sign of x1
    // - x0.
    const Case cases[] = {
        {0, 99, 1, 1, 100}, {99, 0, 1, -1, 100}, {0, 10, 3, 3, 4},
        {0, 10, 4, 4, 4},   {0, 9.9, 4, 4, 3},   {0, 9.5, 0.5, 0.5, 20},
    };
    for (const Case& c : cases) {
        ResampleParams p;
        p.x0 = c.x0;
        p.x1 = c.x1;
        p.dx = c.dx;
        p.y0 = 0;
        p.y1 = 0;
        p.dy = 1;
        applyWindowRule(p);
        EXPECT_EQ(p.dx, c.wantDx) << c.x0 << " " << c.x1;
        EXPECT_EQ(p.columns, c.wantColumns) << c.x0 << " " << c.x1 << " " << c.dx;
        EXPECT_EQ(p.rows, 1);
    }
}

TEST(ResampleGrid, ThePixelRuleMovesTheFarEdges) {
    ResampleParams p;
    p.x0 = 10;
    p.y0 = 50;
    p.dx = 2;
    p.dy = -5;
    p.columns = 6;
    p.rows = 3;
    // The far edges follow from the counts: x1 = 10 + 5 * 2 = 20 and y1 = 50 + 2 * -5 = 40.
    applyPixelRule(p);
    EXPECT_EQ(p.x1, 20);
    EXPECT_EQ(p.y1, 40);
}

TEST(ResampleGrid, BasedOnAnImageTakesItsGrid) {
    ResampleParams p = initialResampleParams(source(10, 10));
    CoordModel other;
    other.SetLinear(CoordType::Degrees, -5, 50, 0.5, -0.25);
    // The grid starts at the other model's origin with its pixel size over the given 20 x 8
    // pixels: x1 = -5 + 19 * 0.5 = 4.5 and y1 = 50 - 7 * 0.25 = 48.25.
    applyBasedOn(p, other, 20, 8);
    EXPECT_EQ(p.x0, -5);
    EXPECT_EQ(p.x1, 4.5);
    EXPECT_EQ(p.y1, 48.25);
    EXPECT_EQ(p.columns, 20);
    EXPECT_EQ(p.rows, 8);
    other.setPixelSize(0, 0);
    applyBasedOn(p, other, 7, 3);
    EXPECT_EQ(p.columns, 7);
    EXPECT_EQ(p.rows, 3);
}

TEST(ResampleGrid, Zoom200OnAHundredPixelSelectionHalvesThePixel) {
    ResampleParams p = initialResampleParams(source(300, 300, {0, 0, 100, 100}));
    // Twice the pixels over the same 100-pixel selection, so each output pixel covers half a
    // source pixel.
    applyZoom(p, 200);
    EXPECT_EQ(p.columns, 200);
    EXPECT_EQ(p.rows, 200);
    EXPECT_EQ(p.dx, 0.5);
    EXPECT_EQ(p.dy, 0.5);
    applyZoom(p, 5); // out of range: unchanged
    EXPECT_EQ(p.columns, 200);
}

} // namespace
} // namespace tarnu
