// The table kinds: their columns, row labels, cell texts, editing, deletion, next free rows and
// sorting, and the accuracy table.
#include "analysis/table_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnu;
using namespace tarnu::test;

namespace {

// Collects the cell texts of column col from row 0 downward. A negative rows reads every row the
// table reports, and a count stops early; column(t, 1, 3) gives three strings.
std::vector<std::string> column(const Table& t, int col, int rows = -1) {
    std::vector<std::string> out;
    for (int r = 0; r < (rows < 0 ? t.rows() : rows); ++r) out.push_back(t.cellText(r, col));
    return out;
}

// Collects one row across all columnCount() columns. Column 0 holds the row label, so a matrix row
// starts with its band name.
std::vector<std::string> row(const Table& t, int r) {
    std::vector<std::string> out;
    for (int c = 0; c < t.columnCount(); ++c) out.push_back(t.cellText(r, c));
    return out;
}

// Both casts are unchecked, so the document's table must really be of that kind before the result
// is used.
TrainingSetTable& training(CTableDoc& doc) { return static_cast<TrainingSetTable&>(*doc.table()); }
GcpTable& gcp(CTableDoc& doc) { return static_cast<GcpTable&>(*doc.table()); }

} // namespace

// A valid pattern has exactly one floating conversion and may add literal text or %%. The texts
// for 2.5 with %.0f and 0.25 with %.1f rely on printf rounding an exact binary tie to even.
TEST(TableNumbers, NumberFormatsPrintOneNumber) {
    EXPECT_EQ(numberFormatFor(4), "%.4f");
    EXPECT_EQ(numberFormatFor(0), "%.0f");
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    const Case cases[] = {{"%.4f", 1.5, "1.5000"},      {"%.0f", 2.5, "2"},    {"%8.2f", -3.14159, "   -3.14"},
                          {"%.2e", 1234.0, "1.23e+03"}, {"%g%%", 50.0, "50%"}, {"x=%.1f", 0.25, "x=0.2"}};
    for (const Case& c : cases) {
        EXPECT_TRUE(validNumberFormat(c.format)) << c.format;
        EXPECT_EQ(formatNumber(c.format, c.value), c.text) << c.format;
    }
    // A NaN value prints as empty text, which is how blank cells appear in every table below.
    EXPECT_EQ(formatNumber("%.4f", std::numeric_limits<double>::quiet_NaN()), "");
    // These are rejected: string or integer conversions, two conversions, a lone %, a three-digit
    // precision, a * width, and no conversion at all.
    for (const char* f : {"%s", "%d", "%f%f", "%", "%.123f", "%*f", "none"}) EXPECT_FALSE(validNumberFormat(f)) << f;
    EXPECT_EQ(formatNumber("%s", 1.0), "1"); // a bad pattern never reaches printf
}

// Fields split on '|' and keep the empty ones between separators. An empty string gives no fields
// at all rather than one empty field, and joinFields puts the separators back.
TEST(TableFields, SplitAndJoin) {
    EXPECT_EQ(splitFields("a|b||c"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_TRUE(splitFields("").empty());
    EXPECT_EQ(joinFields({"a", "", "c"}), "a||c");
}

// Mode 0 prints pixel points as four-digit integers, so 12.4 shows as 0012. It reads brackets with
// a comma, a bare space, or a semicolon between the two numbers. Mode 1 reads E/S suffixes, and S
// negates the value. Mode 2 reads degrees and minutes, so 001 and 30' with W give -(1 + 30/60) =
// -1.5.
TEST(TablePoints, PointsReadInTheirCoordinateMode) {
    EXPECT_EQ(formatTablePoint(0, 12.4, 7), "(0012, 0007)");
    const auto p = parseTablePoint(0, "(0012, 0007)");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, std::make_pair(12.0, 7.0));
    EXPECT_EQ(*parseTablePoint(0, "3 4"), std::make_pair(3.0, 4.0));
    EXPECT_EQ(*parseTablePoint(0, "3;4"), std::make_pair(3.0, 4.0));
    EXPECT_EQ(*parseTablePoint(1, "123456.8E, 0000012.0S"), std::make_pair(123456.8, -12.0));
    EXPECT_NEAR(parseTablePoint(2, "(001\xC2\xB0"
                                   "30'00.00\"W, 51\xC2\xB0"
                                   "15'00.00\"N)")
                    ->first,
                -1.5, 1e-9);
    // Text with no numbers, or with only one number, does not parse.
    EXPECT_FALSE(parseTablePoint(0, ""));
    EXPECT_FALSE(parseTablePoint(0, "  ( ) "));
    EXPECT_FALSE(parseTablePoint(0, "12"));
}

// Decimals is 3 in sampleMatrix, so 6.125 prints as "6.125". The NaN at row 1, column 2 is blank
// both as text and as a value. A matrix table is read-only and cannot delete rows.
TEST(MatrixTables, ShowLabelsHeadersAndNumbersWithBlankNaN) {
    auto doc = sampleMatrix();
    const Table& t = *doc->table();
    EXPECT_EQ(t.headers(), (std::vector<std::string>{"Covariance", "b1", "b2", "b3"}));
    EXPECT_EQ(row(t, 0), (std::vector<std::string>{"b1", "1.500", "-2.250", "3.000"}));
    EXPECT_EQ(row(t, 1), (std::vector<std::string>{"b2", "4.000", "", "6.125"}));
    EXPECT_FALSE(t.cellValue(1, 2));
    EXPECT_EQ(*t.cellValue(1, 3), 6.125);
    EXPECT_FALSE(t.cellEditable(0, 1));
    EXPECT_FALSE(t.canDeleteRows());
    EXPECT_FALSE(t.hasCheckBoxes());
}

// Flagged rows start checked, and sampleMatrix unchecks row 1 so both states are present.
TEST(MatrixTables, FlaggedRowsHaveCheckBoxes) {
    auto doc = sampleMatrix(true);
    Table& t = *doc->table();
    EXPECT_TRUE(t.hasCheckBoxes());
    EXPECT_TRUE(t.rowChecked(0));
    EXPECT_FALSE(t.rowChecked(1));
    t.setRowChecked(1, true);
    EXPECT_TRUE(t.rowChecked(1));
}

// Each band takes lower, mean and upper columns, so two bands give 1 + 2 * 3 = 7 columns.
// limitMean(2, 1) is class town, band b2, whose triple {70, 80, 90} has mean 80.
TEST(MatrixTables, ClassLimitsShowThreeColumnsPerBand) {
    auto doc = sampleClassLimits();
    const auto& t = static_cast<const MatrixTable&>(*doc->table());
    EXPECT_EQ(t.limitBands(), 2);
    EXPECT_EQ(row(t, 1), (std::vector<std::string>{"forest", "4.0", "5.0", "6.0", "40.0", "50.0", "60.0"}));
    EXPECT_EQ(t.limitMean(2, 1), 80.0);
}

// The description cell shows "Class #NNN: " plus the stored text, with NNN as the row index from
// 000. Only the colour column has a cellColour, and that column cannot be typed into.
TEST(ClassTables, NumberClassesFromZeroAndStartWhite) {
    auto doc = sampleClassTable();
    Table& t = *doc->table();
    EXPECT_EQ(t.headers(), (std::vector<std::string>{"Description", "Label", "Colour"}));
    EXPECT_EQ(row(t, 0), (std::vector<std::string>{"Class #000: open water", "water", "#FFFFFF"}));
    EXPECT_EQ(row(t, 1), (std::vector<std::string>{"Class #001: ", "forest", "#00FF00"}));
    EXPECT_EQ(*t.cellColour(2, 2), ClassTable::kWhite);
    EXPECT_FALSE(t.cellColour(2, 1));
    ASSERT_TRUE(t.setCellText(2, 0, "fields"));
    ASSERT_TRUE(t.setCellText(2, 1, "crop"));
    EXPECT_EQ(row(t, 2)[0], "Class #002: fields");
    EXPECT_EQ(row(t, 2)[1], "crop");
    EXPECT_FALSE(t.cellEditable(2, 2));
    EXPECT_EQ(t.rows(), 4); // a class table does not grow when its last row is edited
    ASSERT_TRUE(t.setCellText(3, 1, "urban"));
    EXPECT_EQ(t.rows(), 4);
}

// setColours returns min(palette size, rows). A two-entry palette recolours rows 0 and 1 and
// leaves row 2 white, while 256 entries recolour all 4 rows.
TEST(ClassTables, APaletteRecoloursUpToTheSmallerCount) {
    auto doc = sampleClassTable();
    auto& t = static_cast<ClassTable&>(*doc->table());
    const std::vector<std::uint32_t> two{0x0000FF, 0xFF0000};
    EXPECT_EQ(t.setColours(two), 2);
    EXPECT_EQ(t.colour(0), 0x0000FFu);
    EXPECT_EQ(t.colour(1), 0xFF0000u);
    EXPECT_EQ(t.colour(2), ClassTable::kWhite);
    const std::vector<std::uint32_t> many(256, 0x123456);
    EXPECT_EQ(t.setColours(many), 4);
}

// Indices may repeat and come unsorted; {1, 0, 1} removes rows 0 and 1 once each. The class
// numbers follow row position, so the survivors become #000 and #001.
TEST(ClassTables, DeletedRowsMoveLaterRowsUp) {
    auto doc = sampleClassTable();
    Table& t = *doc->table();
    t.deleteRows({1, 0, 1});
    EXPECT_EQ(t.rows(), 2);
    EXPECT_EQ(column(t, 1), (std::vector<std::string>{"", "town"}));
    EXPECT_EQ(column(t, 0), (std::vector<std::string>{"Class #000: ", "Class #001: "}));
}

// The headers carry the image and class table titles. Pixels is width times height, 5 * 6 = 30.
// With 3 filled rows plus 16 empty ones, 19 rows are shown out of a capacity of 1024. Mean TD
// prints with no decimals, so 1234.6 becomes "1235".
TEST(TrainingSetTables, ShowAreasInTheirColumns) {
    auto doc = sampleTrainingSet();
    const Table& t = *doc->table();
    EXPECT_EQ(t.headers(), (std::vector<std::string>{"Description: b1.dat", "Upper Left", "Size", "Pixels",
                                                     "Class: classes.tbl", "Mean TD"}));
    EXPECT_EQ(row(t, 0),
              (std::vector<std::string>{"TS #001: lake", "(0010, 0020)", "(0005, 0006)", "30", "water", ""}));
    EXPECT_EQ(row(t, 3), (std::vector<std::string>{"TS #004: ", "", "", "", "", ""}));
    EXPECT_EQ(t.rows(), 19);
    EXPECT_EQ(t.capacity(), 1024);
    EXPECT_EQ(training(*doc).completeRows(), 3);
    training(*doc).setMeanTd(0, 1234.6);
    EXPECT_EQ(t.cellText(0, 5), "1235");
}

// Typing a corner sets kCornerSet and kEnabled. A size of "0, -3" is clamped to 1 by 1. A class
// can be set by choice index or by label. An unknown label or an index of 3 or more is refused and
// keeps the old class. Clearing the corner drops kEnabled as well, leaving only kSizeSet.
TEST(TrainingSetTables, EditsParsePointsSizesAndClasses) {
    auto doc = sampleTrainingSet();
    Table& t = *doc->table();
    ASSERT_TRUE(t.setCellText(5, 1, "(40, 50)"));
    EXPECT_EQ(training(*doc).flags(5), TrainingSetTable::kCornerSet | TrainingSetTable::kEnabled);
    ASSERT_TRUE(t.setCellText(5, 2, "0, -3"));
    EXPECT_EQ(t.cellText(5, 2), "(0001, 0001)"); // a size below 1 becomes 1
    EXPECT_EQ(t.choices(4), (std::vector<std::string>{"water", "forest", "town"}));
    ASSERT_TRUE(t.setChoice(5, 4, 2));
    EXPECT_EQ(training(*doc).classIndex(5), 2);
    ASSERT_TRUE(t.setCellText(5, 4, "forest"));
    EXPECT_EQ(t.choiceIndex(5, 4), 1);
    EXPECT_FALSE(t.setCellText(5, 4, "desert"));
    EXPECT_EQ(t.choiceIndex(5, 4), 1);
    EXPECT_FALSE(t.setChoice(5, 4, 3));
    EXPECT_FALSE(t.cellEditable(5, 3));
    ASSERT_TRUE(t.setCellText(5, 1, ""));
    EXPECT_EQ(training(*doc).flags(5), TrainingSetTable::kSizeSet);
}

// An empty table shows 16 rows, and editing row 15 adds another 16.
TEST(TrainingSetTables, AnEditInTheLastShownRowShowsSixteenMore) {
    auto doc = makeTrainingSetTable("t", "", "", 0, "", "", {});
    Table& t = *doc->table();
    EXPECT_EQ(t.rows(), 16);
    ASSERT_TRUE(t.setCellText(15, 0, "last"));
    EXPECT_EQ(t.rows(), 32);
}

// A row counts as filled only when both its corner and its size are set. Once all 1024 rows of
// capacity are filled, the shown rows stop at 1024 and no free row remains (-1).
TEST(TrainingSetTables, TheNextFreeRowSkipsFilledRowsAndShowsMore) {
    auto doc = makeTrainingSetTable("t", "", "", 0, "", "", {});
    TrainingSetTable& t = training(*doc);
    EXPECT_EQ(t.nextFreeRow(), 0);
    t.setCorner(0, 1, 1); // only a corner: not filled
    EXPECT_EQ(t.nextFreeRow(), 0);
    t.setSize(0, 2, 2);
    t.setArea(1, 1, 1, 1, 1);
    EXPECT_EQ(t.nextFreeRow(), 2);
    for (int r = 2; r < 1024; ++r) t.setArea(r, r, r, 1, 1);
    EXPECT_EQ(t.rows(), 1024);
    EXPECT_EQ(t.nextFreeRow(), -1);
    t.clearPositions(std::vector<int>{700});
    EXPECT_EQ(t.nextFreeRow(), 700);
}

// Five areas give 5 + 16 = 21 rows. Deleting rows 0 to 3 moves the old row 4, with corner (4, 4),
// up to row 0 and renumbers it #001. That leaves 1 + 16 = 17 rows, and the vacated rows come back
// with no flags and class -1.
TEST(TrainingSetTables, DeletingEveryRowButOneLeavesOneRowAndSixteenEmptyOnes) {
    auto doc = makeTrainingSetTable("t", "", "", 0, "", "", {"a"});
    TrainingSetTable& t = training(*doc);
    for (int r = 0; r < 5; ++r) t.setArea(r, r, r, r + 1, 1);
    EXPECT_EQ(t.rows(), 21);
    t.deleteRows({0, 1, 2, 3});
    EXPECT_EQ(t.rows(), 17);
    EXPECT_EQ(t.cellText(0, 1), "(0004, 0004)");
    EXPECT_EQ(t.cellText(0, 0), "TS #001: ");
    EXPECT_EQ(t.flags(1), 0);
    EXPECT_EQ(t.classIndex(4), -1);
}

// clearPositions blanks the corner, size and pixels but keeps the description and the class, and
// the row count does not change.
TEST(TrainingSetTables, DeleteClearsPositionsOnly) {
    auto doc = sampleTrainingSet();
    TrainingSetTable& t = training(*doc);
    t.clearPositions(std::vector<int>{0});
    EXPECT_EQ(row(t, 0), (std::vector<std::string>{"TS #001: lake", "", "", "", "water", ""}));
    EXPECT_EQ(t.rows(), 19);
}

// The RMS header is empty until setTotalRms, which then shows three decimals. Mode 2 names the map
// as Lat/Long and mode 1 names it as Gridded. An empty slave title shows as "None".
TEST(GcpTables, HeaderNamesTheImagesOrTheMapAndTheRms) {
    auto doc = sampleGcp();
    EXPECT_EQ(doc->table()->headers(),
              (std::vector<std::string>{"Description", "Master: map.dat", "Slave: photo.dat", "RMS: "}));
    gcp(*doc).setTotalRms(0.12345);
    EXPECT_EQ(doc->table()->headers()[3], "RMS:  0.123");
    auto map = makeGcpTable("g", "", "", 2, "", "");
    EXPECT_EQ(map->table()->headers()[1], "Master: Use Map (Lat/Long)");
    EXPECT_EQ(map->table()->headers()[2], "Slave: None");
    EXPECT_EQ(gcp(*map).insertMode(), 0);
    EXPECT_EQ(makeGcpTable("g", "", "", 1, "/s.dat", "s.dat")->table()->headers()[1], "Master: Use Map (Gridded)");
}

// The slave x of 7.9 is stored as 7. Unchecking a row lowers usedPoints. Clearing the master point
// leaves only kSlaveSet. Residuals print with two decimals, and setOrder(5) is capped at 2.
TEST(GcpTables, PointsAreTypedAndClearedAndRowsChecked) {
    auto doc = sampleGcp();
    GcpTable& t = gcp(*doc);
    EXPECT_EQ(row(t, 0), (std::vector<std::string>{"GCP #001: bridge", "(0012, 0034)", "(0056, 0078)", ""}));
    ASSERT_TRUE(t.setCellText(1, 2, "(7.9, 8.2)"));
    EXPECT_EQ(t.slaveX(1), 7);
    EXPECT_EQ(t.flags(1), GcpTable::kUsed);
    EXPECT_EQ(t.usedPoints(), 2);
    t.setRowChecked(1, false);
    EXPECT_EQ(t.usedPoints(), 1);
    ASSERT_TRUE(t.setCellText(0, 1, ""));
    EXPECT_EQ(t.flags(0), GcpTable::kSlaveSet);
    t.setResidual(1, 0.456);
    EXPECT_EQ(t.cellText(1, 3), "0.46");
    t.setOrder(5);
    EXPECT_EQ(t.order(), 2);
}

// The values are laid out two bands per class, so row 1 shows 50 and 55. rowOfValue maps a pixel
// value to its row, or -1 when the value is absent. Merge keeps the target's row index, so
// renaming row 2 to "urban" does not change its "water" merge but does update the choice list.
TEST(ClassResultTables, ShowLabelColourMergeAndValues) {
    auto doc = sampleClassMeans();
    auto& t = static_cast<ClassResultTable&>(*doc->table());
    EXPECT_EQ(t.kind(), TableKind::ClassMeans);
    EXPECT_EQ(t.headers(), (std::vector<std::string>{"classified.dat: Classes", "Colour", "Merge", "b1", "b2"}));
    EXPECT_EQ(row(t, 1), (std::vector<std::string>{"forest", "#00FF00", "forest", "50.00", "55.00"}));
    EXPECT_EQ(*t.cellColour(0, 1), 0xFF0000u);
    EXPECT_EQ(t.rowOfValue(2), 2);
    EXPECT_EQ(t.rowOfValue(3), -1);
    ASSERT_TRUE(t.setCellText(2, 2, "water"));
    EXPECT_EQ(t.mergeTarget(2), 0);
    ASSERT_TRUE(t.setCellText(2, 0, "urban"));
    EXPECT_EQ(t.cellText(2, 2), "water");
    EXPECT_EQ(t.choices(2)[2], "urban");
    t.setTestTableTitle("test.tbl");
    EXPECT_EQ(t.headers()[2], "Merge (test.tbl)");
    auto clusters = sampleResult();
    clusters.clusters = true;
    EXPECT_EQ(makeClassMeansTable("r", clusters, {1, 2, 3, 4, 5, 6})->table()->headers()[0],
              "classified.dat: Clusters");
}

// Three leading columns come before the lower, mean and upper columns of each band, so header 8 is
// b2 upper. Row 0, column 4 is class water's b1 mean, 2. classPoints()[1] holds forest's means {5,
// 50}.
TEST(ClassResultTables, LimitsResultsShowTheirLimits) {
    auto doc = sampleClassLimitsResult();
    const auto& t = static_cast<const ClassResultTable&>(*doc->table());
    EXPECT_EQ(t.kind(), TableKind::ClassLimitsResult);
    EXPECT_EQ(t.headers()[3], "b1 lower");
    EXPECT_EQ(t.headers()[8], "b2 upper");
    EXPECT_EQ(row(t, 0)[4], "2.00");
    EXPECT_EQ(t.classPoints()[1], (std::vector<double>{5, 50}));
}

// Ascending order gives -1 (row 2), then 3 and 3 in row order (rows 0, 3), then the blank row 1.
// Descending order is the exact reverse, so ties flip and the blank row comes first. Column 0
// sorts the labels d, c, b, a as text.
TEST(TableSorting, NumbersSortByValueWithBlankRowsTogetherAndTwiceReverses) {
    auto doc =
        makeMatrixTable("m", {"a", "b", "c", "d"}, {"H", "v"}, {3, std::numeric_limits<double>::quiet_NaN(), -1, 3}, 1);
    const Table& t = *doc->table();
    EXPECT_EQ(sortedRows(t, 1, true), (std::vector<int>{2, 0, 3, 1}));
    EXPECT_EQ(sortedRows(t, 1, false), (std::vector<int>{1, 3, 0, 2}));
    EXPECT_EQ(sortedRows(t, 0, false), (std::vector<int>{3, 2, 1, 0}));
}

// The pixel counts are row 1 = 9, row 2 = 18 and row 0 = 30.
TEST(TableSorting, EachColumnSortsByItsKind) {
    auto doc = sampleTrainingSet();
    const Table& t = *doc->table();
    // Pixels: 30, 9, 18, then the empty rows in row order.
    const auto pixels = sortedRows(t, 3, true);
    EXPECT_EQ(std::vector<int>(pixels.begin(), pixels.begin() + 4), (std::vector<int>{1, 2, 0, 3}));
    // Class numbers: water 0, town 2, forest 1.
    const auto classes = sortedRows(t, 4, true);
    EXPECT_EQ(std::vector<int>(classes.begin(), classes.begin() + 3), (std::vector<int>{0, 2, 1}));
    // Points sort by row number.
    EXPECT_EQ(sortedRows(t, 1, false).front(), 18);
    // Labels as text.
    auto classTable = sampleClassTable();
    // Ascending label order puts the empty row 2 first, then forest, town, water.
    EXPECT_EQ(sortedRows(*classTable->table(), 1, true), (std::vector<int>{2, 1, 3, 0}));
}

// The counts are indexed m[row * 5 + col] over a 5 x 5 grid.
TEST(AccuracyTables, TotalsAccuraciesAndBlankCorners) {
    // Two classes; found (rows) against tested (columns), with 1 unclassified pixel of class 0.
    std::vector<double> m(25, 0.0);
    m[0 * 5 + 0] = 8;
    m[1 * 5 + 0] = 1;
    m[2 * 5 + 0] = 1;
    m[0 * 5 + 1] = 2;
    m[1 * 5 + 1] = 8;
    // all comes back true here. It turns false in the second call, where row b holds no counts.
    bool all = false;
    auto doc = makeAccuracyTable("classified", {"a", "b"}, m, &all);
    EXPECT_TRUE(all);
    const Table& t = *doc->table();
    EXPECT_EQ(t.headers(),
              (std::vector<std::string>{"classified: Classes", "a", "b", "Unclassified", "Total", "Accuracy %"}));
    // Row totals come from the class cells, 8 + 2 = 10, and the accuracy is 8 / 10 = 80%. Row b
    // gives 8 / 9 = 88.89%.
    EXPECT_EQ(row(t, 0), (std::vector<std::string>{"a", "8.00", "2.00", "0.00", "10.00", "80.00"}));
    EXPECT_EQ(row(t, 1), (std::vector<std::string>{"b", "1.00", "8.00", "0.00", "9.00", "88.89"}));
    // The column totals include the unclassified count, so column a is 8 + 1 + 1 = 10. The overall
    // accuracy is the diagonal over the grand total, 16 / 20 = 80%, and the cells with no meaning
    // stay blank.
    EXPECT_EQ(row(t, 3), (std::vector<std::string>{"Total", "10.00", "10.00", "0.00", "20.00", ""}));
    EXPECT_EQ(row(t, 4), (std::vector<std::string>{"Accuracy %", "80.00", "80.00", "", "", "80.00"}));
    m[1 * 5 + 0] = m[1 * 5 + 1] = 0;
    makeAccuracyTable("classified", {"a", "b"}, m, &all);
    EXPECT_FALSE(all);
}
