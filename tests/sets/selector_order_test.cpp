// The selector order of a set: a stack's order and current image, a tile's included images,
// and every rule that changes them (buttons, keys 1-9, k/m, R/G/B, Tab, Selector All, members
// leaving and joining).
#include "sets/selector_order.h"

#include <gtest/gtest.h>

using namespace tarnu;

namespace {

using Order = std::vector<int>;

// A stack orders every image by index and shows position 0; current() is the image index at the
// shown position.
TEST(SelectorOrder, StackStartsInDocumentOrderShowingTheFirst) {
    SelectorOrder s(4, true);
    EXPECT_EQ(s.order(), (Order{0, 1, 2, 3}));
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.current(), 0);
}

// A tile has nothing included, and current() reports -1 when there is no image to show.
TEST(SelectorOrder, TileStartsEmpty) {
    SelectorOrder s(4, false);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.current(), -1);
}

TEST(SelectorOrder, StepWrapsBothWays) {
    SelectorOrder s(3, true);
    s.setPosition(2);
    s.step(1); // Tab on the last image shows the first
    EXPECT_EQ(s.current(), 0);
    s.step(-1);
    EXPECT_EQ(s.current(), 2);
}

// toggle appends an image not yet included and removes one that is; an index outside the 5 images
// is refused with false.
TEST(SelectorOrder, TileButtonsAppendAndRemoveRenumbering) {
    SelectorOrder s(5, false);
    EXPECT_TRUE(s.toggle(3));
    EXPECT_TRUE(s.toggle(0));
    EXPECT_TRUE(s.toggle(4));
    EXPECT_EQ(s.order(), (Order{3, 0, 4}));
    EXPECT_TRUE(s.toggle(3)); // leaves; those after it move up one position
    EXPECT_EQ(s.order(), (Order{0, 4}));
    EXPECT_EQ(s.positionOf(4), 1);
    EXPECT_FALSE(s.toggle(7));
}

// On a stack every image is always in the order, so toggle changes nothing and returns false.
TEST(SelectorOrder, StackButtonsChangeNothing) {
    SelectorOrder s(3, true);
    EXPECT_FALSE(s.toggle(1));
    EXPECT_EQ(s.order(), (Order{0, 1, 2}));
}

// For a stack, start is unused: all 5 images begin in index order.
struct MoveCase {
    const char* name;
    bool stacked;
    Order start; // for a tile: the images included first, in order
    int image;
    int position; // 0-based (key 1 is 0)
    Order expected;
};

class SelectorMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(SelectorMoveTest, KeysMoveTheCurrentImage) {
    const MoveCase& c = GetParam();
    SelectorOrder s(5, c.stacked);
    if (!c.stacked)
        for (int i : c.start) s.toggle(i);
    s.moveTo(c.image, c.position);
    EXPECT_EQ(s.order(), c.expected);
}

// Moving puts the image at the position and shifts the others along; a position beyond the end
// puts it last. On a tile an image not yet included is inserted, so {2, 4} with 1 at 0 gives {1,
// 2, 4}, and {2} with 0 at 5 gives {2, 0}.
INSTANTIATE_TEST_SUITE_P(Keys, SelectorMoveTest,
                         ::testing::Values(MoveCase{"StackToFront", true, {}, 3, 0, {3, 0, 1, 2, 4}},
                                           MoveCase{"StackToLater", true, {}, 0, 2, {1, 2, 0, 3, 4}},
                                           MoveCase{"StackBeyondTheEndGoesLast", true, {}, 1, 8, {0, 2, 3, 4, 1}},
                                           MoveCase{"TileIncludesFirst", false, {2, 4}, 1, 0, {1, 2, 4}},
                                           MoveCase{"TileIncludedMoves", false, {2, 4, 1}, 1, 1, {2, 1, 4}},
                                           MoveCase{"TileNotIncludedBeyondEnd", false, {2}, 0, 5, {2, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Order 0 1 2 3 showing image 2; moving it to 0 gives 2 0 1 3 at position 0, then moving 3 to the
// front gives 3 2 0 1, so the position follows image 2 to 1.
TEST(SelectorOrder, MovingKeepsShowingTheSameImage) {
    SelectorOrder s(4, true);
    s.setPosition(2);
    s.moveTo(2, 0);
    EXPECT_EQ(s.current(), 2);
    EXPECT_EQ(s.position(), 0);
    s.moveTo(3, 0);
    EXPECT_EQ(s.current(), 2);
    EXPECT_EQ(s.position(), 1);
}

// The first argument is an image, not a position: after 1 0 2, shift(0, -1) moves image 0 from
// position 1 back to 0. Moving past either end returns false and leaves the order as it was.
TEST(SelectorOrder, KAndMShiftOnePositionAndStopAtTheEnds) {
    SelectorOrder s(3, true);
    EXPECT_TRUE(s.shift(0, 1));
    EXPECT_EQ(s.order(), (Order{1, 0, 2}));
    EXPECT_TRUE(s.shift(0, -1));
    EXPECT_EQ(s.order(), (Order{0, 1, 2}));
    EXPECT_FALSE(s.shift(0, -1));
    EXPECT_FALSE(s.shift(2, 1));
    SelectorOrder tile(3, false);
    EXPECT_FALSE(tile.shift(1, 1)); // not included
}

// swapCurrentWith exchanges the shown image with the one at the given position and follows it
// there: image 3 at position 3 trades with image 0, giving 3 1 2 0 4 shown at position 0.
TEST(SelectorOrder, RgbSwapsTheCurrentImageIntoPlaceAndShowsIt) {
    SelectorOrder s(5, true);
    s.setPosition(3);                  // image 3 shown
    EXPECT_TRUE(s.swapCurrentWith(0)); // R
    EXPECT_EQ(s.order(), (Order{3, 1, 2, 0, 4}));
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.current(), 3);
    s.setPosition(4);
    // Image 4 trades places with image 2 and is then shown at position 2, so asking for 2 again
    // has nothing to swap.
    EXPECT_TRUE(s.swapCurrentWith(2)); // B
    EXPECT_EQ(s.order(), (Order{3, 1, 4, 0, 2}));
    EXPECT_FALSE(s.swapCurrentWith(2)); // already there
    SelectorOrder tile(3, false);
    EXPECT_FALSE(tile.swapCurrentWith(0));
}

// After 3 0 1 2 with image 3 shown, the order goes back to index order but image 3 stays shown,
// now at position 3.
TEST(SelectorOrder, SelectAllOnAStackResetsToDocumentOrderKeepingTheImage) {
    SelectorOrder s(4, true);
    s.moveTo(3, 0);
    s.setPosition(0); // image 3
    s.selectAll();
    EXPECT_EQ(s.order(), (Order{0, 1, 2, 3}));
    EXPECT_EQ(s.current(), 3);
}

// On a tile, selectAll includes every image only when none is included; with some or all included
// it includes none.
TEST(SelectorOrder, SelectAllOnATileTogglesAllAndNone) {
    SelectorOrder s(3, false);
    s.selectAll();
    EXPECT_EQ(s.order(), (Order{0, 1, 2}));
    s.selectAll();
    EXPECT_TRUE(s.empty());
    s.toggle(2);
    s.selectAll();
    EXPECT_TRUE(s.empty());
}

// Image 1 leaves and indices above it drop by one, so 3 0 1 2 becomes 2 0 1, and the shown image,
// once 2, is now 1.
TEST(SelectorOrder, ARemovedImageLeavesAndLaterOnesAreRenumbered) {
    SelectorOrder s(4, true);
    s.moveTo(3, 0);   // 3 0 1 2
    s.setPosition(3); // image 2
    s.imageRemoved(1);
    EXPECT_EQ(s.order(), (Order{2, 0, 1}));
    EXPECT_EQ(s.current(), 1); // still the image that was 2
    s.imageRemoved(1);         // the shown image goes: the one now at its position is shown
    EXPECT_EQ(s.order(), (Order{1, 0}));
    EXPECT_EQ(s.count(), 2);
    EXPECT_GE(s.current(), 0);
}

// A new image is appended to a stack's order; on a tile only the count grows and nothing is
// included.
TEST(SelectorOrder, AnAddedImageJoinsAStackButNotATile) {
    SelectorOrder s(2, true);
    s.imageAdded();
    EXPECT_EQ(s.order(), (Order{0, 1, 2}));
    SelectorOrder t(2, false);
    t.imageAdded();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.count(), 3);
}

} // namespace
