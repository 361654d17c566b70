// PartProgress: one progress display for a run of several operations, each part its share of
// the bar, the display begun and ended once, a cancel that refuses every later part.
#include "base/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnu;

namespace {

/// Records what reaches the display of a whole run.
class ShownProgress final : public Progress {
public:
    void begin(const std::string& title) override { titles.push_back(title); }
    bool report(long long done, long long total) override {
        shares.push_back(static_cast<double>(done) / static_cast<double>(total));
        return static_cast<int>(shares.size()) != cancelAt;
    }
    void end() override { ++ends; }
    std::vector<std::string> titles;
    std::vector<double> shares;
    int ends = 0;
    int cancelAt = -1;
};

} // namespace

TEST(PartProgress, EachPartIsItsShareOfOneDisplay) {
    ShownProgress shown;
    PartProgress parts(&shown, 4);
    for (int part = 0; part < 4; ++part) {
        parts.setPart(part);
        parts.begin("Part " + std::to_string(part));
        EXPECT_TRUE(parts.report(0, 10));
        EXPECT_TRUE(parts.report(5, 10));
        EXPECT_TRUE(parts.report(10, 10));
        parts.end();
    }
    EXPECT_EQ(shown.ends, 0);
    parts.finish();
    EXPECT_EQ(shown.titles, std::vector<std::string>{"Part 0"});
    EXPECT_EQ(shown.ends, 1);
    const std::vector<double> expected{0, 0.125, 0.25, 0.25, 0.375, 0.5, 0.5, 0.625, 0.75, 0.75, 0.875, 1};
    ASSERT_EQ(shown.shares.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(shown.shares[i], expected[i]);
}

TEST(PartProgress, ACancelRefusesEveryLaterReport) {
    ShownProgress shown;
    shown.cancelAt = 2;
    PartProgress parts(&shown, 2);
    EXPECT_TRUE(parts.report(1, 3));
    EXPECT_FALSE(parts.report(2, 3));
    EXPECT_TRUE(parts.cancelled());
    parts.setPart(1);
    EXPECT_FALSE(parts.report(0, 3));
    EXPECT_EQ(shown.shares.size(), 2u); // the display hears nothing more
}

TEST(PartProgress, OddTotalsStayWithinTheirPart) {
    ShownProgress shown;
    PartProgress parts(&shown, 3);
    parts.setPart(1);
    EXPECT_TRUE(parts.report(7, 0));  // nothing to do: the part is done
    EXPECT_TRUE(parts.report(-4, 9)); // below the start
    EXPECT_TRUE(parts.report(12, 9)); // beyond the end
    EXPECT_DOUBLE_EQ(shown.shares[0], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(shown.shares[1], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(shown.shares[2], 2.0 / 3.0);
    // Without a display nothing is shown and nothing cancels.
    PartProgress silent(nullptr, 2);
    silent.begin("x");
    EXPECT_TRUE(silent.report(1, 2));
    silent.finish();
}
