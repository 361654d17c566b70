/*
 * Checks how ChartAxis scales an axis. After setData gives the data range, autoScale is told how
 * many intervals to aim for and picks the major and minor steps and the axis ends. ticks() then
 * places major ticks inside those ends, and label() formats them. validate checks the typed scale
 * fields against the kAuto flags, and apply mixes the typed fields with automatic ones and then
 * rescales.
 */
#include "charts/chart_axis.h"

#include <gtest/gtest.h>

using namespace tarnu;

// The axis ends at 260, not 255. 260 is the first multiple of the minor step 10 at or above the
// maximum, while the ticks stop at 250, the last multiple of 50.
TEST(ChartAxis, Scales0To255WithFiftyStepsEndingAt260) {
    ChartAxis a;
    a.setData(0, 255);
    a.autoScale(11);
    EXPECT_DOUBLE_EQ(a.major, 50);
    EXPECT_DOUBLE_EQ(a.minor, 10);
    EXPECT_DOUBLE_EQ(a.axisMin, 0);
    EXPECT_DOUBLE_EQ(a.axisMax, 260);
    const std::vector<double> ticks = a.ticks();
    ASSERT_EQ(ticks.size(), 6u);
    EXPECT_DOUBLE_EQ(ticks.back(), 250);
    EXPECT_EQ(ChartAxis::label(ticks[1]), "50");
}

// EXPECT_NEAR is needed because the steps 0.05 and 0.01 that come from a range of 0.25 have no
// exact binary value.
TEST(ChartAxis, SmallRangesAreNormalised) {
    ChartAxis a;
    a.setData(0.5, 0.75);
    a.autoScale(11);
    EXPECT_NEAR(a.major, 0.05, 1e-12);
    EXPECT_NEAR(a.minor, 0.01, 1e-12);
    EXPECT_NEAR(a.axisMin, 0.5, 1e-12);
    EXPECT_NEAR(a.axisMax, 0.75, 1e-12);
    EXPECT_EQ(ChartAxis::label(a.ticks()[1]), "0.55");
}

TEST(ChartAxis, FewIntervalsTakeLargerSteps) {
    ChartAxis a;
    a.setData(0, 100);
    a.autoScale(3);
    EXPECT_GE(a.major, 50);
    EXPECT_LE((a.axisMax - a.axisMin) / a.major, 3.0 + 1e-9);
}

TEST(ChartAxis, NegativeRangesMirror) {
    ChartAxis a;
    a.setData(-255, -0.5);
    a.autoScale(11);
    EXPECT_LE(a.axisMin, -255);
    EXPECT_GE(a.axisMax, -0.5);
    EXPECT_DOUBLE_EQ(a.major, 50);
}

TEST(ChartAxis, TypedScaleFieldsAreChecked) {
    constexpr int fixedEnds = ChartAxis::kAutoMajor | ChartAxis::kAutoMinor;
    // Major and minor are automatic here but both ends are typed, so a minimum that is not below
    // the maximum (10 to 10, or 10 to 5) is refused.
    EXPECT_EQ(ChartAxis::validate(fixedEnds, 10, 10, 0, 0).id(), Msg::GaussianOrder);
    EXPECT_EQ(ChartAxis::validate(fixedEnds, 10, 5, 0, 0).id(), Msg::GaussianOrder);
    EXPECT_TRUE(ChartAxis::validate(fixedEnds, 5, 10, 0, 0).ok());
    // With one end automatic the order is not checked.
    EXPECT_TRUE(ChartAxis::validate(fixedEnds | ChartAxis::kAutoMax, 10, 5, 0, 0).ok());
    // The arguments after the flags are minimum, maximum, major and minor. A typed major of 0 or a
    // typed minor of -2 is refused with TickUnits.
    EXPECT_EQ(ChartAxis::validate(ChartAxis::kAutoAll & ~ChartAxis::kAutoMajor, 0, 1, 0, 1).id(), Msg::TickUnits);
    EXPECT_EQ(ChartAxis::validate(ChartAxis::kAutoAll & ~ChartAxis::kAutoMinor, 0, 1, 1, -2).id(), Msg::TickUnits);
    EXPECT_TRUE(ChartAxis::validate(ChartAxis::kAutoAll, 0, 0, 0, 0).ok());
    EXPECT_STREQ(messageText(Msg::TickUnits), "Tick units must be positive");
}

TEST(ChartAxis, TypedFieldsStayThroughTheRescale) {
    ChartAxis a;
    a.setData(0, 255);
    // Only the minor step is automatic, so the typed range 0..100 and the major step 25 survive,
    // and the minor step is derived from them as 5.
    a.apply(ChartAxis::kAutoMinor, 0, 100, 25, 0, 11);
    EXPECT_EQ(a.axisMin, 0);
    EXPECT_EQ(a.axisMax, 100);
    EXPECT_EQ(a.major, 25);
    EXPECT_DOUBLE_EQ(a.minor, 5);
    // When every field is automatic the typed values are dropped, and the result matches autoScale
    // over 0..255.
    a.apply(ChartAxis::kAutoAll, 0, 0, 0, 0, 11);
    EXPECT_EQ(a.major, 50);
    EXPECT_EQ(a.axisMax, 260);
}
