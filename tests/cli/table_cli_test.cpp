// tarnu-cli table: every kind printed as text, CSV and JSON from the sample files, and the
// errors of a file that is not a table.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

// Quoted path of a sample table in the tables folder of the test data.
std::string sample(const std::string& name) { return quote(std::string(TARNU_TEST_DATA_DIR) + "/tables/" + name); }

} // namespace

TEST(TableCli, PrintsKindTitleHeadersAndRows) {
    test::TempDir dir;
    const CliRun r = cli(dir, "table " + sample("classes.tbl"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The text form gives the kind code and name, the title, the row count and the column headers
    // separated by " | ". Each row then has its label and tab-separated cells, and an empty cell
    // leaves two tabs side by side.
    EXPECT_EQ(r.out, "kind: 5 (class table)\ntitle: classes.tbl\nrows: 4\ncolumns: Description | Label | Colour\n"
                     "Class #000: open water\twater\t#FFFFFF\n"
                     "Class #001: \tforest\t#00FF00\n"
                     "Class #002: \t\t#FFFFFF\n"
                     "Class #003: \ttown\t#FFFFFF\n");
}

TEST(TableCli, EveryKindPrints) {
    test::TempDir dir;
    struct Case {
        const char* file;
        const char* first;
    };
    // The first output line of each sample gives its kind code, 1 to 8, and the kind's name.
    const Case cases[] = {{"matrix.tbl", "kind: 1 (matrix table)"},
                          {"flagged_matrix.tbl", "kind: 2 (matrix table with row flags)"},
                          {"gcp.tbl", "kind: 3 (GCP table)"},
                          {"class_limits.tbl", "kind: 4 (class limits table)"},
                          {"classes.tbl", "kind: 5 (class table)"},
                          {"training.tbl", "kind: 6 (training-set table)"},
                          {"class_means.tbl", "kind: 7 (class result table (means))"},
                          {"class_limits_result.tbl", "kind: 8 (class result table (limits))"}};
    for (const Case& c : cases) {
        const CliRun r = cli(dir, "table " + sample(c.file));
        ASSERT_EQ(r.status, 0) << c.file << r.err;
        // substr up to the first newline keeps only that first line.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first);
    }
}

TEST(TableCli, TrainingSetsNameTheirClassesFromTheClassTableBesideThem) {
    test::TempDir dir;
    const CliRun r = cli(dir, "table " + sample("training.tbl"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The class names water and forest are the labels of classes 0 and 1 in classes.tbl, the class
    // table in the same folder. Each row ends with a tab and an empty last cell.
    EXPECT_NE(r.out.find("TS #001: lake\t(0010, 0020)\t(0005, 0006)\t30\twater\t\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TS #003: \t(0007, 0008)\t(0002, 0009)\t18\tforest\t\n"), std::string::npos);
}

TEST(TableCli, CsvQuotesWhereNeeded) {
    test::TempDir dir;
    const CliRun r = cli(dir, "table " + sample("matrix.tbl") + " --csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // CSV rows end in \r\n, an empty cell is nothing between two commas, and no field here needs
    // quoting.
    EXPECT_EQ(r.out, "Covariance,b1,b2,b3\r\nb1,1.500,-2.250,3.000\r\nb2,4.000,,6.125\r\n");
}

TEST(TableCli, JsonGivesCellsValuesAndChecks) {
    test::TempDir dir;
    const CliRun r = cli(dir, "table " + sample("flagged_matrix.tbl") + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // JSON keeps each cell's text and its number. An empty cell is "" in cells and null in values,
    // and checked carries the row flag.
    EXPECT_EQ(r.out,
              "{\"kind\": 2, \"kindName\": \"matrix table with row flags\", \"title\": \"flagged_matrix.tbl\", "
              "\"columns\": [\"Covariance\", \"b1\", \"b2\", \"b3\"],\n"
              " \"rows\": [\n"
              "  {\"label\": \"b1\", \"cells\": [\"1.500\", \"-2.250\", \"3.000\"], \"values\": [1.5, -2.25, 3], "
              "\"checked\": true},\n"
              "  {\"label\": \"b2\", \"cells\": [\"4.000\", \"\", \"6.125\"], \"values\": [4, null, 6.125], "
              "\"checked\": false}\n"
              " ]}\n");
}

TEST(TableCli, RefusesWhatIsNotATable) {
    test::TempDir dir;
    // Four bytes that do not form a table are refused with status 2.
    test::writeFile(dir.path("bad.tbl"), {9, 0, 0, 0});
    CliRun r = cli(dir, "table " + quote(dir.path("bad.tbl")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Invalid table format"), std::string::npos) << r.err;
    // --json and --csv together, and no file at all, are refused; --help exits with 0 and prints
    // the usage.
    r = cli(dir, "table " + sample("matrix.tbl") + " --json --csv");
    EXPECT_EQ(r.status, 2);
    r = cli(dir, "table");
    EXPECT_EQ(r.status, 2);
    r = cli(dir, "table --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: tarnu-cli table FILE.tbl [--json | --csv]"), std::string::npos);
}
