// The accuracy of a classification: the confusion matrix of a class image over test areas
// (merged classes, unclassified and null pixels), the accuracy table, and the accuracy report's
// figures against a hand-computed matrix.
#include "analysis/accuracy.h"
#include "analysis/table.h"
#include "analysis/table_doc.h"
#include "table_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarnu;

namespace {

/// The textbook matrix (rows: class found, columns: reference) with an unclassified row, laid
/// out as the (k + 3)-square matrix of k = 4 classes.
std::vector<double> textbookMatrix(bool unclassified) {
    const double rows[5][4] = {{65, 4, 22, 24}, {6, 81, 5, 8}, {0, 11, 85, 19}, {4, 7, 3, 90}, {2, 0, 1, 3}};
    std::vector<double> m(49, 0.0);
    for (int r = 0; r < (unclassified ? 5 : 4); ++r)
        for (int c = 0; c < 4; ++c) m[static_cast<std::size_t>(r * 7 + c)] = rows[r][c];
    return m;
}

} // namespace

TEST(AccuracyReport, OverallKappaAndItsVarianceByHand) {
    // Reference figures computed independently (NumPy) with the delta-method variance.
    struct Row {
        bool unclassified;
        double total, overall, kappa, variance;
    };
    for (const Row& row : {Row{false, 434, 73.963133640553, 0.6535162707888823, 0.0007699508447342664},
                           Row{true, 440, 72.95454545454545, 0.6416864551184227, 0.0007650710524825335}}) {
        SCOPED_TRACE(row.unclassified);
        const AccuracyReport r = makeAccuracyReport({"D", "C", "BA", "SB"}, textbookMatrix(row.unclassified));
        EXPECT_EQ(r.total, row.total);
        EXPECT_NEAR(r.overallPercent, row.overall, 1e-10);
        EXPECT_NEAR(r.kappa, row.kappa, 1e-12);
        EXPECT_NEAR(r.kappaVariance, row.variance, 1e-14);
        EXPECT_NEAR(r.kappaLow, row.kappa - 1.96 * std::sqrt(row.variance), 1e-12);
        EXPECT_NEAR(r.kappaHigh, row.kappa + 1.96 * std::sqrt(row.variance), 1e-12);
    }
    const AccuracyReport r = makeAccuracyReport({"D", "C", "BA", "SB"}, textbookMatrix(true));
    // Producer's: 65 / 77 (column D), user's: 65 / 115 (row D).
    EXPECT_NEAR(r.producers[0], 65.0 * 100 / 77, 1e-12);
    EXPECT_NEAR(r.omission[0], 100 - 65.0 * 100 / 77, 1e-12);
    EXPECT_NEAR(r.users[0], 65.0 * 100 / 115, 1e-12);
    EXPECT_NEAR(r.commission[0], 100 - 65.0 * 100 / 115, 1e-12);
    EXPECT_EQ(r.rowTotals[4], 6);
    EXPECT_TRUE(r.allClassesTested);
}

TEST(AccuracyReport, TextAndTableCarryEverySection) {
    AccuracyReport r = makeAccuracyReport({"water", "town"},
                                          {5, 1, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    r.separability = {{0, 1, 1999.5, 1.98766}};
    const std::string text = accuracyReportText(r);
    for (const char* needle : {"Overall accuracy %", "Kappa 95% interval", "Producer's accuracy %",
                               "Commission error %", "Jeffries-Matusita", "1.9877", "Unclassified"})
        EXPECT_NE(text.find(needle), std::string::npos) << needle << "\n" << text;
    const std::string tabbed = accuracyReportTabbed(r);
    EXPECT_NE(tabbed.find("water\t5\t1\t6\r\n"), std::string::npos) << tabbed;
    EXPECT_NE(tabbed.find("Unclassified\t1\t0\t1\r\n"), std::string::npos) << tabbed;
    EXPECT_NE(tabbed.find("Total\t6\t4\t10\r\n"), std::string::npos) << tabbed;
    EXPECT_NE(tabbed.find("Overall accuracy %\t80.00\r\n"), std::string::npos) << tabbed;
    // A class that no pixel was found as: its user's accuracy has nothing to divide by.
    const AccuracyReport empty = makeAccuracyReport({"a", "b"}, std::vector<double>(25, 0.0));
    EXPECT_FALSE(empty.allClassesTested);
    EXPECT_TRUE(std::isnan(empty.kappa));
    EXPECT_NE(accuracyReportText(empty).find("Not all classes have test data"), std::string::npos);
}

TEST(AccuracyMatrix, ClassImageOverTestAreasWithMergedClassesAndNulls) {
    // Class image: values 0 1 2 255 / 2 2 1 0 and one null (9).
    CDIB image = test::makeImage(4, 2, 8, {0, 1, 2, 255, 2, 2, 1, 9});
    image.setNull(9, 0);
    // Rows water (0), forest (1), town (2); town merges into forest.
    auto doc = makeClassMeansTable("Result", test::sampleResult(), {10, 12, 50, 55, 13, 14});
    auto& table = static_cast<ClassResultTable&>(*doc->table());
    table.setMergeTarget(2, 1);
    const AccuracyClasses classes = accuracyClassesOf(table);
    ASSERT_EQ(classes.labels, (std::vector<std::string>{"water", "forest"}));
    EXPECT_EQ(classes.valueToClass[2], 1);
    EXPECT_EQ(classes.valueToClass[255], -1);
    // Area 1: the top line (reference water); area 2: the bottom line (reference forest).
    const std::vector<TestArea> areas{{{0, 0, 4, 1}, 0}, {{0, 1, 9, 9}, 1}, {{0, 0, 1, 1}, 7}};
    const std::vector<double> m = confusionMatrix(image, areas, classes.valueToClass, 2);
    ASSERT_EQ(m.size(), 25u);
    const auto at = [&](int r, int c) { return m[static_cast<std::size_t>(r * 5 + c)]; };
    EXPECT_EQ(at(0, 0), 1); // 0
    EXPECT_EQ(at(1, 0), 2); // 1 and 2 (merged)
    EXPECT_EQ(at(2, 0), 1); // 255
    EXPECT_EQ(at(1, 1), 3); // 2 2 1
    EXPECT_EQ(at(0, 1), 0); // the null (9) is not counted
    // The accuracy table of this matrix.
    bool all = false;
    auto acc = makeAccuracyTable("classified", classes.labels, m, &all);
    const auto& t = static_cast<const MatrixTable&>(*acc->table());
    EXPECT_TRUE(all);
    EXPECT_EQ(t.value(3, 0), 4);                      // Total row, water column
    EXPECT_NEAR(t.value(4, 4), 100.0 * 4 / 7, 1e-12); // overall: 1 + 3 of 7
    EXPECT_TRUE(std::isnan(t.value(3, 4)));
    EXPECT_TRUE(std::isnan(t.value(4, 3)));
}

TEST(AccuracyMatrix, PairSeparabilityListsEveryPair) {
    std::vector<ClassStats> stats(3);
    for (int c = 0; c < 3; ++c) {
        stats[c].bands = 1;
        stats[c].count = 4;
        stats[c].mean = {c * 10.0};
        stats[c].covariance = {1.0};
    }
    stats[1].count = 0; // no pixels: left out
    const auto pairs = pairSeparability(stats);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].a, 0);
    EXPECT_EQ(pairs[0].b, 2);
    EXPECT_NEAR(pairs[0].td, 2000, 1e-6);
    EXPECT_NEAR(pairs[0].jm, 2, 1e-6);
}
