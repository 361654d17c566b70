// The filter table as everything else reads it: every row makes a working operation from its
// declared defaults, validation follows each row's limits, the area, the kernel size and the
// menu command follow each row's declarations.
#include "filters/filter_op.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnu;

namespace {

/// Records the progress titles a run begins with.
class TitleProgress final : public Progress {
public:
    // Each call to begin appends its title, so after one run the vector holds one entry per begin
    // call, in order.
    void begin(const std::string& title) override { titles.push_back(title); }
    bool report(long long, long long) override { return true; }
    std::vector<std::string> titles;
};

/// A filter's starting parameters, with a kernel of the smallest allowed size for filters
/// that take a document's kernel.
FilterParams startingParams(const FilterInfo& f) {
    // FilterParams::of fills in the defaults declared for the kind; the rest of this function only
    // adds a kernel for rows that read one from a document.
    FilterParams p = FilterParams::of(f.kind);
    // For a Kernel rule the window min is used as both sides, and the first coefficient is set to
    // 1 so the kernel is not all zeros.
    if (f.window.rule == FilterWindow::Rule::Kernel) {
        p.kernel.columns = f.window.min;
        p.kernel.rows = f.window.min;
        p.kernel.at(0, 0) = 1;
    }
    return p;
}

// The keyword is copied into a std::string so it can be streamed into gtest failure messages.
std::string nameOf(const FilterInfo& f) { return std::string(f.keyword); }

} // namespace

TEST(FilterTable, EveryFilterRunsFromItsDeclaredDefaults) {
    std::vector<double> v(9 * 7);
    // Values cycle through 0 to 4 (index 7 gives 2), so every window sees some variation.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i % 5);
    const CDIB in = test::makeImage(9, 7, 8, v);
    for (const FilterInfo& f : kFilterTable) {
        const FilterParams p = startingParams(f);
        EXPECT_EQ(p.kind, f.kind);
        // ASSERT rather than EXPECT: a row that fails validation stops the test, because running
        // it below would only add noise.
        ASSERT_TRUE(p.validate().ok()) << nameOf(f) << ": " << p.validate().text();
        // Only chosen windows declare default columns and rows for the parameters to match.
        if (f.window.chosen()) {
            EXPECT_EQ(p.columns, f.window.columns) << nameOf(f);
            EXPECT_EQ(p.rows, f.window.rows) << nameOf(f);
        }
        if (f.looks.used) {
            EXPECT_EQ(p.looks, f.looks.value) << nameOf(f);
        }
        EXPECT_NE(makeFilterOp(p), nullptr) << nameOf(f);
        TitleProgress progress;
        CDIB out;
        // runFilter must succeed from the defaults alone for every row in the table.
        ASSERT_TRUE(runFilter(in, p, &progress, out).ok()) << nameOf(f);
        EXPECT_EQ(out.width(), 9) << nameOf(f);
        // Exactly one begin call is expected, titled with the caption built from the kernel sizes
        // the parameters report.
        EXPECT_EQ(progress.titles, std::vector<std::string>{filterCaption(f.kind, p.kernelColumns(), p.kernelRows())});
    }
}

TEST(FilterTable, ChosenWindowsTakeTheirLimitsAndRefuseOneBeyond) {
    int rows = 0;
    for (const FilterInfo& f : kFilterTable) {
        if (!f.window.chosen()) continue;
        ++rows;
        const FilterWindow& w = f.window;
        FilterParams p = FilterParams::of(f.kind);
        // Both (min, max) and (max, min) are tried, so each side reaches each limit while the
        // other side is at the opposite limit.
        for (auto [c, r] : {std::pair{w.min, w.max}, std::pair{w.max, w.min}}) {
            p.columns = c;
            p.rows = r;
            EXPECT_TRUE(p.validate().ok()) << nameOf(f) << " " << c << "x" << r;
        }
        // One below the minimum and one above the maximum; for odd-only windows min + 1 is also
        // refused (a minimum of 3 gives 4).
        std::vector<int> bad = {w.min - 1, w.max + 1};
        if (w.oddOnly) bad.push_back(w.min + 1);
        // With side false the bad value goes into rows and columns stays at the minimum; with side
        // true they swap, so each side is refused on its own.
        for (int n : bad)
            for (bool side : {false, true}) {
                p.columns = side ? n : w.min;
                p.rows = side ? w.min : n;
                const Result r = p.validate();
                EXPECT_FALSE(r.ok()) << nameOf(f) << " " << n;
                // The refusal text must name the row's own range as "from <min> to <max>".
                EXPECT_NE(r.text().find("from " + std::to_string(w.min) + " to " + std::to_string(w.max)),
                          std::string::npos)
                    << r.text();
            }
    }
    // Guards against the loop passing without checking anything because no row has a chosen
    // window.
    EXPECT_GT(rows, 0);
}

TEST(FilterTable, LooksTakeTheirLimitsAndRefuseBeyond) {
    int rows = 0;
    for (const FilterInfo& f : kFilterTable) {
        if (!f.looks.used) continue;
        ++rows;
        FilterParams p = FilterParams::of(f.kind);
        // The minimum, the maximum and the declared default must all pass.
        for (double ok : {f.looks.min, f.looks.max, f.looks.value}) {
            p.looks = ok;
            EXPECT_TRUE(p.validate().ok()) << nameOf(f) << " " << ok;
        }
        // Just past each limit by 0.01, and NaN, must all be refused.
        for (double bad : {f.looks.min - 0.01, f.looks.max + 0.01, std::nan("")}) {
            p.looks = bad;
            const Result r = p.validate();
            EXPECT_FALSE(r.ok()) << nameOf(f) << " " << bad;
            // The same message text is expected for every row that uses looks.
            EXPECT_NE(r.text().find("between 1 and 100"), std::string::npos) << r.text();
        }
    }
    EXPECT_GT(rows, 0);
}

TEST(FilterTable, OnlyFiltersWithLooksOrAChosenWindowAskForParameters) {
    for (const FilterInfo& f : kFilterTable) {
        // A filter asks for parameters exactly when it has a chosen window or uses looks.
        EXPECT_EQ(f.asksParameters(), f.window.chosen() || f.looks.used) << nameOf(f);
        // Sizes of a filter without a chosen window are not checked: they are not used.
        if (f.window.chosen()) continue;
        FilterParams p = startingParams(f);
        // 4 by 100 is even and far past 15, yet it must pass, because these sizes are ignored for
        // such filters.
        p.columns = 4;
        p.rows = 100;
        EXPECT_TRUE(p.validate().ok()) << nameOf(f);
    }
}

TEST(FilterTable, TheKernelSizeFollowsTheWindowRule) {
    for (const FilterInfo& f : kFilterTable) {
        FilterParams p = startingParams(f);
        // Parameter sizes 7 by 9 and kernel sizes 5 by 11 are all different, so each rule shows
        // which source it reads.
        p.columns = 7;
        p.rows = 9;
        p.kernel.columns = 5;
        p.kernel.rows = 11;
        int c = 1, r = 1;
        // The expected sizes per rule: None gives 1 by 1, Fixed the row's declared sizes, Chosen
        // the parameter sizes, and Kernel the kernel's sizes.
        switch (f.window.rule) {
        case FilterWindow::Rule::None: break;
        case FilterWindow::Rule::Fixed: c = f.window.columns, r = f.window.rows; break;
        case FilterWindow::Rule::Chosen: c = 7, r = 9; break;
        case FilterWindow::Rule::Kernel: c = 5, r = 11; break;
        }
        EXPECT_EQ(p.kernelColumns(), c) << nameOf(f);
        EXPECT_EQ(p.kernelRows(), r) << nameOf(f);
        // A filter without a window has no size in its caption.
        const std::string caption = filterCaption(f.kind, c, r);
        // The caption equals the bare table caption exactly when the rule is None.
        EXPECT_EQ(caption == f.caption, f.window.rule == FilterWindow::Rule::None) << caption;
    }
}

TEST(FilterTable, WholeImageFiltersLeaveTheAreaOut) {
    for (const FilterInfo& f : kFilterTable) {
        FilterParams p = startingParams(f);
        p.area = {1, 2, 5, 6};
        p.outputFormat = 16;
        p.outputNullsAs = -3;
        const OpSettings s = p.settings();
        // Whole-image filters get an empty Rect as their region; all others pass the area through
        // unchanged.
        EXPECT_EQ(s.region, f.wholeImage ? Rect{} : p.area) << nameOf(f);
        EXPECT_EQ(s.outputFormat, 16);
        EXPECT_EQ(s.outputNullMode, OutputNullMode::Value);
        EXPECT_EQ(s.outputNullValue, -3);
        p.outputNullsAs = std::nan("");
        EXPECT_EQ(p.settings().outputNullMode, OutputNullMode::NaNMax);
    }
}

TEST(FilterTable, CommandsRunTheirFilterExceptThoseThatOpenAKernelDocument) {
    for (const FilterInfo& f : kFilterTable) {
        // The lookup must return a pointer to this same table row, not to a copy.
        EXPECT_EQ(filterWithCommand(f.command), &f) << nameOf(f);
        const std::optional<FilterKind> runs = filterOfCommand(f.command);
        // Rows with a Kernel rule map to no FilterKind through their command, because that command
        // opens a kernel document instead of running a filter.
        if (f.window.rule == FilterWindow::Rule::Kernel) {
            EXPECT_FALSE(runs) << nameOf(f);
        } else {
            EXPECT_EQ(runs, f.kind) << nameOf(f);
        }
        EXPECT_EQ(filterFromKeyword(f.keyword), f.kind);
        EXPECT_EQ(filterName(f.kind), f.caption);
    }
    // Command 0 matches no row.
    EXPECT_EQ(filterWithCommand(0), nullptr);
    EXPECT_FALSE(filterOfCommand(40013)); // the options
    // An unknown keyword and an empty keyword both find no filter.
    EXPECT_FALSE(filterFromKeyword("blur"));
    EXPECT_FALSE(filterFromKeyword(""));
}
