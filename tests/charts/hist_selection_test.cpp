// Cursor and class-range selection of a histogram: key steps from the axis units, clamping,
// Shift extension, mouse selection and the status texts.
#include "charts/hist_doc.h"
#include "charts/hist_selection.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnu;

namespace {

// Builds a histogram document with one series for the status tests.
CHistDoc doc(double start, double width, std::vector<std::uint32_t> counts) {
    CHistDoc d;
    HistSeries s;
    s.start = start;
    s.width = width;
    s.counts = std::move(counts);
    EXPECT_TRUE(d.SetSeries({s}).ok());
    return d;
}

} // namespace

TEST(HistSelection, StepIsTheUnitInClassesRoundedUp) {
    // The step is the unit over the class width, rounded up with a floor of 1. For example 10 / 4
    // = 2.5 gives 3, while 0.5 and 0 both give 1.
    EXPECT_EQ(HistSelection::Step(10, 1), 10);
    EXPECT_EQ(HistSelection::Step(10, 4), 3);
    EXPECT_EQ(HistSelection::Step(0.5, 1), 1);
    EXPECT_EQ(HistSelection::Step(8, 4), 2);
    EXPECT_EQ(HistSelection::Step(0, 1), 1);
}

TEST(HistSelection, KeysMoveTheCursorAndCollapseTheSelection) {
    HistSelection s;
    // After the key come the class count, the minor and major units and the class width. With the
    // first flag clear, Right moves one minor step of 10.
    s.MoveKey(HistSelection::Key::Right, 256, 10, 50, 1, false, false);
    EXPECT_EQ(s.cursor, 10);
    EXPECT_EQ(s.anchor, 10);
    // With the first flag set, Right moves a single class.
    s.MoveKey(HistSelection::Key::Right, 256, 10, 50, 1, true, false);
    EXPECT_EQ(s.cursor, 11);
    // PageDown moves one major unit, which is 50 classes.
    s.MoveKey(HistSelection::Key::PageDown, 256, 10, 50, 1, false, false);
    EXPECT_EQ(s.cursor, 61);
    s.MoveKey(HistSelection::Key::PageUp, 256, 10, 50, 1, false, false);
    EXPECT_EQ(s.cursor, 11);
    s.MoveKey(HistSelection::Key::Left, 256, 10, 50, 1, false, false);
    EXPECT_EQ(s.cursor, 1);
    s.MoveKey(HistSelection::Key::Left, 256, 10, 50, 1, false, false);
    EXPECT_EQ(s.cursor, 0); // clamped
    s.MoveKey(HistSelection::Key::End, 256, 10, 50, 1, false, false);
    EXPECT_EQ(s.cursor, 255);
    s.MoveKey(HistSelection::Key::Right, 256, 10, 50, 1, false, false);
    EXPECT_EQ(s.cursor, 255);
    // Without Shift each move brings the anchor along, so no range is left.
    EXPECT_FALSE(s.HasRange());
}

TEST(HistSelection, ShiftExtendsTheSelectionToTheCursor) {
    HistSelection s;
    s.MoveKey(HistSelection::Key::Right, 100, 5, 20, 1, false, false);
    // With Shift the anchor stays at 5 while the cursor moves 20 classes.
    s.MoveKey(HistSelection::Key::PageDown, 100, 5, 20, 1, false, true);
    EXPECT_EQ(s.anchor, 5);
    EXPECT_EQ(s.cursor, 25);
    s.MoveKey(HistSelection::Key::Home, 100, 5, 20, 1, false, true);
    EXPECT_EQ(s.First(), 0);
    EXPECT_EQ(s.Last(), 5);
    // Home with Shift had put the cursor at 0. A move without Shift collapses the range onto class
    // 1.
    s.MoveKey(HistSelection::Key::Right, 100, 5, 20, 1, true, false);
    EXPECT_EQ(s.anchor, 1);
    EXPECT_EQ(s.cursor, 1);
}

TEST(HistSelection, WideClassesStepByWholeClasses) {
    HistSelection s;
    // Minor unit 10 over classes 4 wide: 3 classes.
    s.MoveKey(HistSelection::Key::Right, 64, 10, 40, 4, false, false);
    EXPECT_EQ(s.cursor, 3);
    // A major unit of 40 over classes of width 4 moves 10 classes, from 3 to 13.
    s.MoveKey(HistSelection::Key::PageDown, 64, 10, 40, 4, false, false);
    EXPECT_EQ(s.cursor, 13);
}

TEST(HistSelection, MouseSelectsAClampedRange) {
    HistSelection s;
    s.Press(30, 50, false);
    s.Drag(40, 50);
    // The release at 80 is clamped to the last of the 50 classes, which is 49.
    s.Release(80, 50);
    EXPECT_EQ(s.anchor, 30);
    EXPECT_EQ(s.cursor, 49);
    EXPECT_FALSE(s.dragging);
    s.Drag(10, 50); // no button held: nothing changes
    EXPECT_EQ(s.cursor, 49);
    s.Press(-5, 50, true); // Shift extends from the old anchor
    EXPECT_EQ(s.anchor, 30);
    // -5 is clamped to class 0.
    EXPECT_EQ(s.cursor, 0);
    s.Release(0, 50);
    s.Press(7, 50, false);
    EXPECT_EQ(s.anchor, 7);
}

TEST(HistSelection, StatusOfARangeOfUnitClasses) {
    CHistDoc d = doc(0, 1, {10, 20, 30, 40});
    HistSelection s;
    s.anchor = 3;
    s.cursor = 1;
    // Anchor 3 and cursor 1 select classes 1..3, which hold 20 + 30 + 40 = 90 of 100. Start and
    // end keep the anchor and cursor in the order given.
    const HistStatusTexts t = HistStatus(d, 0, s);
    EXPECT_EQ(t.percent, "90.00%");
    EXPECT_EQ(t.start, "3");
    EXPECT_EQ(t.end, "1");
    EXPECT_EQ(t.frequency, "90");
}

TEST(HistSelection, StatusOfTheCursorClassAloneAndOfWideClasses) {
    CHistDoc d = doc(100, 16, {1, 2, 5});
    HistSelection s;
    s.anchor = s.cursor = 2;
    // Class 2 of width 16 from 100 spans 132 to 147, and its 5 of 8 pixels make 62.5 percent.
    const HistStatusTexts t = HistStatus(d, 0, s);
    EXPECT_EQ(t.percent, "62.50%");
    EXPECT_EQ(t.start, "132");
    EXPECT_EQ(t.end, "147"); // upper end of the class 132..147
    EXPECT_EQ(t.frequency, "5");
}

TEST(HistSelection, StatusOfATinyHistogramCountsAtLeastTwoPixels) {
    CHistDoc d = doc(0, 1, {1});
    HistSelection s;
    // A default selection covers class 0. Its one pixel is counted as two, which gives 50 percent.
    EXPECT_EQ(HistStatus(d, 0, s).percent, "50.00%");
}
