// Tables on the clipboard and the dendrogram of class results.
#include "analysis/table_clipboard.h"
#include "analysis/table_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnu;
using namespace tarnu::test;

// Rows come out in the order given, so {1, 0} puts b2 first. An empty cell still leaves its tab,
// giving the double tab, and each row ends in CR LF. The column list {2, 0} picks and orders the
// columns of row 0 the same way.
TEST(TableCopy, RowsAreTabSeparatedWithCrLfEnds) {
    auto doc = sampleMatrix();
    const std::vector<int> rows{1, 0};
    EXPECT_EQ(tableRowsText(*doc->table(), rows), "b2\t4.000\t\t6.125\r\nb1\t1.500\t-2.250\t3.000\r\n");
    const std::vector<int> cols{2, 0};
    EXPECT_EQ(tableRowsText(*doc->table(), std::vector<int>{0}, cols), "-2.250\tb1\r\n");
}

TEST(TablePaste, WorksheetRowsFillPointsFromTheStartRow) {
    // Numbers pair into points in order, so {10, 20, 4, 5} gives (10, 20) and (4, 5). The middle
    // row has neither label nor cells.
    const std::vector<PastedRow> rows{{"north", {10, 20, 4, 5}}, {"", {}}, {"", {30, 40}}};
    const auto wk1 = writeWk1(rows);
    const auto read = readWk1(wk1);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u); // the row without cells is not in the worksheet
    EXPECT_EQ((*read)[0].label, "north");
    EXPECT_EQ((*read)[1].numbers, (std::vector<double>{30, 40}));

    auto doc = makeTrainingSetTable("t", "", "", 0, "", "", {});
    // Pasting from row 2 fills rows 2 and 3 and returns 2. The label is prefixed with the row's
    // number, TS #003 for row 2. A row with one pair leaves its second point cell blank.
    EXPECT_EQ(pastePoints(*doc->table(), 2, *read), 2);
    const Table& t = *doc->table();
    EXPECT_EQ(t.cellText(2, 0), "TS #003: north");
    EXPECT_EQ(t.cellText(2, 1), "(0010, 0020)");
    EXPECT_EQ(t.cellText(2, 2), "(0004, 0005)");
    EXPECT_EQ(t.cellText(3, 1), "(0030, 0040)");
    EXPECT_EQ(t.cellText(3, 2), "");

    auto points = makeGcpTable("g", "", "", 1, "", "");
    // A GCP table takes the same rows from row 0, while a class table takes none and returns 0.
    EXPECT_EQ(pastePoints(*points->table(), 0, *read), 2);
    EXPECT_EQ(points->table()->cellText(0, 2), "(0004, 0005)");
    auto classes = makeClassTable("c", 3);
    EXPECT_EQ(pastePoints(*classes->table(), 0, *read), 0);
}

TEST(TablePaste, WorksheetIntegerAndFormulaRecordsCount) {
    // BOF; integer 7 at (row 0, col 1); formula value 2.5 at (0, 2); label "^x" at (0, 0); EOF.
    std::vector<unsigned char> b{0, 0, 2, 0, 6, 4, 13, 0, 7, 0, 0xFF, 1, 0, 0, 0, 7, 0, 16, 0, 15, 0, 0xFF, 2, 0, 0, 0};
    const unsigned char value[8] = {0, 0, 0, 0, 0, 0, 4, 64}; // 2.5
    b.insert(b.end(), value, value + 8);
    b.insert(b.end(), {0, 0}); // no formula bytes
    b.insert(b.end(), {15, 0, 8, 0, 0xFF, 0, 0, 0, 0, '^', 'x', 0, 1, 0, 0, 0});
    std::vector<std::byte> bytes;
    for (unsigned char c : b) bytes.push_back(static_cast<std::byte>(c));
    // The label's leading '^' is dropped, and the integer and formula cells become the numbers 7
    // and 2.5 in column order.
    const auto rows = readWk1(bytes);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].label, "x");
    EXPECT_EQ((*rows)[0].numbers, (std::vector<double>{7, 2.5}));
}

TEST(TablePaste, MalformedWorksheetsGiveNothingAtAnyCut) {
    const auto wk1 = writeWk1({{"label", {1, 2, 3, 4}}, {"", {5, 6}}});
    // Cuts the file at every length short of its last four bytes. A cut may give nothing, or,
    // between records, the rows read so far, never more than the two written.
    for (std::size_t n = 0; n + 4 < wk1.size(); ++n) {
        const auto rows = readWk1(std::span(wk1).first(n));
        if (rows) { // cut between records: what is there is read
            EXPECT_LE(rows->size(), 2u);
        }
    }
    // A file without its opening record is refused.
    std::vector<std::byte> noBof(wk1.begin() + 6, wk1.end());
    EXPECT_FALSE(readWk1(noBof));
    std::vector<std::byte> longRecord = wk1;
    longRecord[8] = std::byte{0xFF}; // the first label claims more bytes than there are
    longRecord[9] = std::byte{0xFF};
    EXPECT_FALSE(readWk1(longRecord));
    EXPECT_FALSE(readWk1({}));
}

TEST(TablePaste, CopiedRowsPasteBackIntoAnotherTable) {
    auto source = sampleTrainingSet();
    // Rows copied as tab text and read back with readTabText paste into an empty training set,
    // with the first four columns of row 0 unchanged.
    const std::string text = tableRowsText(*source->table(), std::vector<int>{0, 1});
    auto target = makeTrainingSetTable("t", "", "", 0, "", "", {});
    EXPECT_EQ(pastePoints(*target->table(), 0, readTabText(text)), 2);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(target->table()->cellText(0, c), source->table()->cellText(0, c)) << c;
    EXPECT_EQ(target->table()->cellText(1, 2), "(0003, 0003)");
}

TEST(TablePaste, SpreadsheetTextPastesLabelsAndNumbers) {
    // The blank line yields no row, the text-only line yields a row with a label and no numbers,
    // and the last line may end in LF alone.
    const auto rows = readTabText("site A\t1.5\t2\t10\t11\r\n\r\nplain text only\r\nB\t-3\t4\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "site A");
    EXPECT_EQ(rows[0].numbers, (std::vector<double>{1.5, 2, 10, 11}));
    EXPECT_TRUE(rows[1].numbers.empty());
    EXPECT_EQ(rows[2].numbers, (std::vector<double>{-3, 4}));
    auto doc = makeGcpTable("g", "", "", 1, "", "");
    // Only the two rows with numbers paste, so B lands in row 1 as GCP #002.
    EXPECT_EQ(pastePoints(*doc->table(), 0, rows), 2);
    EXPECT_EQ(doc->table()->cellText(1, 0), "GCP #002: B");
}

// ---- dendrogram --------------------------------------------------------------------------------

TEST(Dendrogram, TwoClassesMeetAtTheirDistance) {
    // The leaves take indices 0 and 1, and their merge is node 2; its height is the distance
    // sqrt(3² + 4²) = 5.
    const auto nodes = buildDendrogram({{0, 0}, {3, 4}});
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[2].left, 0);
    EXPECT_EQ(nodes[2].right, 1);
    EXPECT_EQ(nodes[2].size, 2);
    EXPECT_DOUBLE_EQ(nodes[2].height, 5.0);
}

TEST(Dendrogram, WardMergeOrderOfAKnownCase) {
    // Points on a line at 0, 1, 5, 6 and 20: the pairs at distance 1 merge first (the first
    // pair scanned wins the tie), then the two pairs at (3 x 17/3 + 3 x 7 - 2) / 4 = 9, then
    // the far point at (3 x 77/3 + 3 x 19 - 9) / 5 = 25.
    const auto nodes = buildDendrogram({{0}, {1}, {5}, {6}, {20}});
    ASSERT_EQ(nodes.size(), 9u);
    struct Expected {
        int left, right, size;
        double height;
    };
    // Nodes 5 to 8 are merges: leaves 0 and 1, then leaves 2 and 3, then those two nodes, then
    // leaf 4 with node 7. The leaf order lists the root's left child, leaf 4, first.
    const Expected expected[] = {{0, 1, 2, 1}, {2, 3, 2, 1}, {5, 6, 4, 9}, {4, 7, 5, 25}};
    for (int i = 0; i < 4; ++i) {
        const DendrogramNode& n = nodes[static_cast<std::size_t>(5 + i)];
        EXPECT_EQ(n.left, expected[i].left) << i;
        EXPECT_EQ(n.right, expected[i].right) << i;
        EXPECT_EQ(n.size, expected[i].size) << i;
        EXPECT_NEAR(n.height, expected[i].height, 1e-12) << i;
    }
    EXPECT_EQ(dendrogramLeafOrder(nodes), (std::vector<int>{4, 0, 1, 2, 3}));
}

TEST(Dendrogram, OneLeafAndNoLeaves) {
    // No leaves give no nodes, and one leaf is its own root.
    EXPECT_TRUE(buildDendrogram({}).empty());
    const auto one = buildDendrogram({{1, 2}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(dendrogramLeafOrder(one), std::vector<int>{0});
}

TEST(Dendrogram, ClassResultTablesBuildTheirTree) {
    auto doc = sampleClassMeans();
    const auto& t = static_cast<const ClassResultTable&>(*doc->table());
    const auto& tree = t.dendrogram();
    ASSERT_EQ(tree.size(), 5u);
    // water (10, 12) and town (13, 14) are closest.
    EXPECT_EQ(tree[3].left, 0);
    // Rows 0 and 2 form node 3, right after the three leaves, at sqrt(3² + 2²) = sqrt(13).
    EXPECT_EQ(tree[3].right, 2);
    EXPECT_NEAR(tree[3].height, std::sqrt(13.0), 1e-12);
    CTableDoc read;
    // A table read back from its own bytes builds a tree of five nodes again.
    ASSERT_TRUE(read.ReadFile(doc->WriteFile()));
    EXPECT_EQ(static_cast<const ClassResultTable&>(*read.table()).dendrogram().size(), 5u);
}
