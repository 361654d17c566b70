// ".tbl" files: every kind written and read back byte for byte, exact layouts, linked file
// names, and malformed files (truncated anywhere, huge counts, wrong kinds) refused with
// "Invalid table format" and nothing changed.
#include "analysis/table_test_support.h"
#include "base/le.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tarnu;
using namespace tarnu::test;

namespace {

// Turns a list of byte values into the std::byte form the writers return, for spelling out
// expected layouts.
std::vector<std::byte> bytesOf(std::initializer_list<int> v) {
    std::vector<std::byte> out;
    for (int b : v) out.push_back(static_cast<std::byte>(b));
    return out;
}

// Appends v as eight little-endian bytes, the way the table writer stores doubles.
void appendDouble(std::vector<std::byte>& out, double v) {
    std::byte b[8];
    le::store<double>(b, v);
    out.insert(out.end(), b, b + 8);
}

void appendText(std::vector<std::byte>& out, const std::string& s) {
    // Writes one length byte and then the characters. This suits only strings under 255
    // characters, since a first byte of 0xFF introduces a wider length, as
    // LongStringsAndLargeArraysUseTheWiderLengths shows.
    out.push_back(static_cast<std::byte>(s.size()));
    for (char c : s) out.push_back(static_cast<std::byte>(c));
}

void putInt(std::vector<std::byte>& bytes, std::size_t offset, std::int32_t v) {
    // Overwrites four little-endian bytes at offset, which must lie at least four bytes before the
    // end.
    le::store<std::int32_t>(bytes.data() + offset, v);
}

/// Every cell text and header of a table, to compare two tables.
std::vector<std::string> contents(const Table& t) {
    // Collects the headers and every cell, then appends the row count as well.
    std::vector<std::string> all = t.headers();
    for (int r = 0; r < t.rows(); ++r)
        for (int c = 0; c < t.columnCount(); ++c) all.push_back(t.cellText(r, c));
    all.push_back(std::to_string(t.rows()));
    return all;
}

} // namespace

TEST(TableFile, EveryKindReadsBackByteForByte) {
    // sampleOfEveryKind yields kinds 1 to 8 in order, and the first four bytes of a file hold its
    // kind.
    int kind = 1;
    for (const auto& doc : sampleOfEveryKind()) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(static_cast<int>(doc->kind()), kind);
        const auto bytes = doc->WriteFile("/data/scene");
        ASSERT_EQ(le::load<std::int32_t>(bytes.data()), kind);
        CTableDoc read;
        ASSERT_TRUE(read.ReadFile(bytes, "/data/scene"));
        EXPECT_EQ(static_cast<int>(read.kind()), kind);
        // Writing what was read must give the same bytes, so reading neither loses nor changes any
        // field.
        EXPECT_EQ(read.WriteFile("/data/scene"), bytes);
        if (auto* t = dynamic_cast<TrainingSetTable*>(read.table())) { // class labels come from the class table
            // Reading keeps only the class table's path and title, so the labels are supplied
            // again before the cells are compared.
            t->setClassTable(t->classTablePath(), t->classTableTitle(), {"water", "forest", "town"});
        }
        // Kinds 7 and 8, the class result tables, read back with a different first header, which
        // ClassResultsReadBackWithTheirCellsButNoLongerKnowClustersFromClasses checks.
        if (kind != 7 && kind != 8) {
            EXPECT_EQ(contents(*read.table()), contents(*doc->table()));
        }
        ++kind;
    }
}

TEST(TableFile, GoldenFilesMatchTheBuilders) {
    // Ordered to match sampleOfEveryKind; each name is a golden file under the tables folder of
    // the test data.
    const char* names[] = {"matrix",  "flagged_matrix", "gcp",         "class_limits",
                           "classes", "training",       "class_means", "class_limits_result"};
    int i = 0;
    for (const auto& doc : sampleOfEveryKind()) {
        const std::string path = std::string(TARNU_TEST_DATA_DIR) + "/tables/" + names[i++] + ".tbl";
        const std::vector<unsigned char> file = readFile(path);
        const auto bytes = doc->WriteFile("/data/scene");
        ASSERT_EQ(file.size(), bytes.size()) << path;
        EXPECT_EQ(0, std::memcmp(file.data(), bytes.data(), bytes.size())) << path;
        CTableDoc read;
        ASSERT_TRUE(read.OnOpenDocument(path)) << path;
        // The golden file was opened from the tables folder. Writing it against that folder must
        // give the same bytes as writing the builder's table against /data/scene.
        EXPECT_EQ(read.WriteFile(std::string(TARNU_TEST_DATA_DIR) + "/tables"), bytes) << path;
    }
}

TEST(TableFile, ClassResultsReadBackWithTheirCellsButNoLongerKnowClustersFromClasses) {
    std::vector<std::unique_ptr<CTableDoc>> docs;
    docs.push_back(sampleClassMeans());
    docs.push_back(sampleClassLimitsResult());
    for (const auto& doc : docs) {
        CTableDoc read;
        ASSERT_TRUE(read.ReadFile(doc->WriteFile("/data/scene"), "/data/scene"));
        std::vector<std::string> a = contents(*doc->table()), b = contents(*read.table());
        EXPECT_EQ(a.size(), b.size());
        EXPECT_EQ(a.front(), "classified.dat: Classes");
        EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.end()), std::vector<std::string>(b.begin() + 1, b.end()));
    }
}

TEST(TableFile, MatrixLayoutIsExact) {
    auto doc = makeMatrixTable("m", {"r1", "r2"}, {"H", "c1"}, {1.0, 2.0}, 2);
    // Kind 1, 2 rows and 1 column come first as little-endian int32s. The row labels and the
    // headers each follow as one '|'-joined string, then the number format and the values.
    std::vector<std::byte> expected = bytesOf({1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0});
    appendText(expected, "r1|r2");
    appendText(expected, "H|c1");
    appendText(expected, "%.2f");
    appendDouble(expected, 1.0);
    appendDouble(expected, 2.0);
    EXPECT_EQ(doc->WriteFile(), expected);

    auto flagged = makeMatrixTable("m", {"r1", "r2"}, {"H", "c1"}, {1.0, 2.0}, 2, true);
    flagged->table()->setRowChecked(0, false);
    // The flagged matrix is kind 2 and adds one byte per row: 0 for the unchecked row 0 and 1 for
    // row 1.
    expected[0] = std::byte{2};
    expected.push_back(std::byte{0});
    expected.push_back(std::byte{1});
    EXPECT_EQ(flagged->WriteFile(), expected);
}

TEST(TableFile, ClassTableLayoutIsExact) {
    auto doc = makeClassTable("c", 2);
    auto& t = static_cast<ClassTable&>(*doc->table());
    t.setDescription(0, "d");
    t.setLabel(1, "w");
    t.setColour(0, 0x0000FF);
    std::vector<std::byte> expected = bytesOf({5, 0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 'd', 0, 2, 0, 0, 1, 'w'});
    // Colours are stored as doubles, so 0x0000FF is written as 255.0.
    appendDouble(expected, 255.0);
    appendDouble(expected, 16777215.0);
    EXPECT_EQ(doc->WriteFile(), expected);
}

TEST(TableFile, ClassLimitsBlockStartsWithItsLengthAndHoldsBandPairs) {
    const auto bytes = sampleClassLimits()->WriteFile();
    le::Reader in(bytes);
    // Kind 4, three classes and six columns.
    EXPECT_EQ(in.get<std::int32_t>(), 4);
    EXPECT_EQ(in.get<std::int32_t>(), 3); // classes
    EXPECT_EQ(in.get<std::int32_t>(), 6); // three columns per band
    // Skips three strings, each its one-byte length plus that many characters, which holds only
    // for strings under 255 characters.
    for (int s = 0; s < 3; ++s) in.skip(std::to_integer<std::size_t>(bytes[in.pos()]) + 1);
    const std::uint32_t length = in.get<std::uint32_t>();
    // 4 + 2 × (4 + 3 × 24) = 156 bytes, stored twice in a row.
    EXPECT_EQ(length, 4u + 2u * (4u + 3u * 24u));
    EXPECT_EQ(in.get<std::uint32_t>(), length);
    EXPECT_EQ(in.get<std::uint16_t>(), 6);
    EXPECT_EQ(in.get<std::uint16_t>(), 3);
    EXPECT_EQ(in.get<double>(), 1.0);
    EXPECT_EQ(in.get<double>(), 2.0);
    EXPECT_EQ(in.get<double>(), 3.0);
    EXPECT_EQ(in.get<double>(), 4.0); // the next class of the same band
}

TEST(TableFile, TrainingSetWithThreeRowsWritesEveryFlagAndTheWholePointBlock) {
    const auto bytes = sampleTrainingSet()->WriteFile("/data/scene");
    le::Reader in(bytes);
    EXPECT_EQ(in.get<std::int32_t>(), 6);
    EXPECT_EQ(in.get<std::int32_t>(), 19); // rows shown: the three used ones and 16 empty ones
    // The flag array is 1024 bytes long, although only 19 rows are shown.
    const auto flags = in.bytes(1024);
    EXPECT_EQ(std::to_integer<int>(flags[0]), 0x83);
    EXPECT_EQ(std::to_integer<int>(flags[2]), 0x83);
    EXPECT_EQ(std::to_integer<int>(flags[3]), 0);
    EXPECT_EQ(in.get<std::int32_t>(), 0);   // pixel coordinates
    EXPECT_EQ(in.get<std::int32_t>(), 3);   // fill mask
    EXPECT_EQ(in.get<std::int32_t>(), 3);   // complete enabled rows
    EXPECT_EQ(in.get<std::int32_t>(), 0);   // next free row
    // One description per shown row: row 0's is four characters long and the other 18 are empty.
    EXPECT_EQ(in.get<std::uint16_t>(), 19); // descriptions of the shown rows
    EXPECT_EQ(in.get<std::uint8_t>(), 4);
    in.skip(4);
    for (int i = 1; i < 19; ++i) EXPECT_EQ(in.get<std::uint8_t>(), 0);
    // The point block holds four arrays of 1024 entries (x doubles, y doubles, int32 widths and
    // int32 heights), 24 bytes per row in all.
    const std::size_t block = in.pos();
    EXPECT_EQ(le::load<double>(bytes.data() + block), 10.0);                // x of row 0
    EXPECT_EQ(le::load<double>(bytes.data() + block + 1024 * 8), 20.0);     // y of row 0
    EXPECT_EQ(le::load<std::int32_t>(bytes.data() + block + 1024 * 16), 5); // width
    EXPECT_EQ(le::load<std::int32_t>(bytes.data() + block + 1024 * 20), 6); // height
    in.skip(1024 * 24);
    EXPECT_EQ(in.get<std::uint8_t>(), 6);
    in.skip(6); // "b1.dat", relative to the table's folder
    EXPECT_EQ(in.get<std::uint8_t>(), 11);
    in.skip(11);
    EXPECT_EQ(in.get<std::int16_t>(), 0);
    EXPECT_EQ(in.get<std::int16_t>(), 2);
    EXPECT_EQ(in.get<std::int16_t>(), 1);
    EXPECT_EQ(in.get<std::int16_t>(), -1);
    EXPECT_EQ(in.remaining(), 1020u * 2);
}

TEST(TableFile, TrainingAreaSizesAreScaledOnWritingAndDividedOnReading) {
    auto doc = sampleTrainingSet();
    TableFileContext context;
    context.sizeScaleX = 30;
    context.sizeScaleY = 0.25;
    const auto bytes = writeTableFile(*doc->table(), context);
    // The kind, the row count, 1024 flags, four int32s, the description count, row 0's five-byte
    // description, 18 empty ones, and then the x and y arrays of 1024 doubles lead up to the
    // widths.
    const std::size_t widths = 4 + 4 + 1024 + 16 + 2 + 5 + 18 + 1024 * 16;
    // Row 0's width 5 is stored as 5 × 30 = 150. The heights 6 and 3 scale to 1.5 and 0.75, stored
    // as 2 and 1.
    EXPECT_EQ(le::load<std::int32_t>(bytes.data() + widths), 150);
    EXPECT_EQ(le::load<std::int32_t>(bytes.data() + widths + 4096), 2);     // 6 x 0.25 rounded
    EXPECT_EQ(le::load<std::int32_t>(bytes.data() + widths + 4096 + 4), 1); // 3 x 0.25, at least 1 back
    std::unique_ptr<Table> read;
    ASSERT_TRUE(readTableFile(bytes, context, read));
    const auto& t = static_cast<const TrainingSetTable&>(*read);
    // Reading divides back: 150 / 30 = 5, 2 / 0.25 = 8 and 1 / 0.25 = 4, so a scaled height need
    // not read back as it was written.
    EXPECT_EQ(t.width(0), 5);
    EXPECT_EQ(t.height(0), 8);
    EXPECT_EQ(t.height(1), 4);
    EXPECT_EQ(t.width(3), 0); // rows without a size keep none
}

TEST(TableFile, GcpLayoutHoldsModesOrderAndPointBlock) {
    const auto bytes = sampleGcp()->WriteFile("/data/scene");
    le::Reader in(bytes);
    EXPECT_EQ(in.get<std::int32_t>(), 3);
    EXPECT_EQ(in.get<std::int32_t>(), 18); // rows 0 and 1 in use, 16 empty rows after them
    // 256 flag bytes are written, although only 18 rows are shown.
    const auto flags = in.bytes(256);
    EXPECT_EQ(std::to_integer<int>(flags[0]), 0x83);
    EXPECT_EQ(std::to_integer<int>(flags[1]), 0x81);
    EXPECT_EQ(in.get<std::int32_t>(), 0); // master coordinate mode
    EXPECT_EQ(in.get<std::int32_t>(), 3); // insert mode: both images
    EXPECT_EQ(in.get<std::int32_t>(), 1); // used points
    EXPECT_EQ(in.get<std::int32_t>(), 2); // order
    EXPECT_EQ(in.get<std::int32_t>(), 0); // next free row
    EXPECT_EQ(in.get<std::uint16_t>(), 18);
    EXPECT_EQ(in.get<std::uint8_t>(), 6);
    in.skip(6);
    for (int i = 1; i < 18; ++i) EXPECT_EQ(in.get<std::uint8_t>(), 0);
    // The point block covers 256 rows: two double arrays at offsets 0 and 2048 and two int32
    // arrays at 4096 and 5120. +8 reads row 1 of a double array, and +0 reads row 0 of an int32
    // array.
    const std::size_t block = in.pos();
    EXPECT_EQ(le::load<double>(bytes.data() + block + 8), 100.0);
    EXPECT_EQ(le::load<double>(bytes.data() + block + 2048 + 8), 200.0);
    EXPECT_EQ(le::load<std::int32_t>(bytes.data() + block + 4096), 56);
    EXPECT_EQ(le::load<std::int32_t>(bytes.data() + block + 4096 + 1024), 78);
    in.skip(256 * 24);
    std::string names;
    while (in.remaining()) names += static_cast<char>(in.get<std::uint8_t>());
    // Each name is a length byte followed by its characters: 7 for map.dat and 9 for photo.dat.
    EXPECT_EQ(names, std::string("\x07map.dat\x09photo.dat"));
}

TEST(TableFile, ClassMeansLayoutLeavesOutTheColourAndMergeColumns) {
    auto doc = sampleClassMeans();
    auto& t = static_cast<ClassResultTable&>(*doc->table());
    t.setMergeTarget(2, 0);
    t.setLegendShown(true);
    t.setLegendRect({1, 2, 300, 400});
    // Kind 7 and three more int32s come first. The label list, the header list and the format
    // follow, then the two means of each of the three rows.
    std::vector<std::byte> expected = bytesOf({7, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0});
    appendText(expected, "water|forest|town");
    appendText(expected, "b1|b2");
    appendText(expected, "%.2f");
    for (double v : {10, 12, 50, 55, 13, 14}) appendDouble(expected, v);
    // Colours here are four-byte integers, unlike the doubles of the class table.
    for (std::uint32_t c : {0xFF0000u, 0x00FF00u, 0x808080u}) {
        std::byte b[4];
        le::store<std::uint32_t>(b, c);
        expected.insert(expected.end(), b, b + 4);
    }
    appendText(expected, "classified.dat");
    for (int b : {0, 1, 0, 0, 1, 2}) expected.push_back(static_cast<std::byte>(b)); // merge, row -> value
    // The 256-entry value map sends pixel values 0 to 2 to rows 0 to 2 and every other value to
    // 255.
    for (int v = 0; v < 256; ++v) expected.push_back(static_cast<std::byte>(v < 3 ? v : 255));
    const auto labels =
        bytesOf({3, 0, 5, 'w', 'a', 't', 'e', 'r', 6, 'f', 'o', 'r', 'e', 's', 't', 4, 't', 'o', 'w', 'n'});
    expected.insert(expected.end(), labels.begin(), labels.end());
    // The legend is written as shown (1), then the rectangle 1, 2, 300, 400 as int32s: 0x12C = 300
    // and 0x190 = 400.
    const auto legend = bytesOf({1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x2C, 1, 0, 0, 0x90, 1, 0, 0});
    expected.insert(expected.end(), legend.begin(), legend.end());
    EXPECT_EQ(doc->WriteFile("/data/scene"), expected);
}

TEST(TableFile, LongStringsAndLargeArraysUseTheWiderLengths) {
    const std::string label(300, 'a');
    // A row label list longer than 65534 characters takes the 32-bit length.
    auto t = std::make_unique<MatrixTable>();
    // 40000 labels of "ab" joined by '|' make 40000 × 3 - 1 = 119999 characters, past the 16-bit
    // range.
    t->setMatrix(std::vector<std::string>(40000, "ab"), {"H"}, {}, 0);
    const auto bytes = writeTableFile(*t, {});
    // A first byte 0xFF followed by a 16-bit 0xFFFF announces a 32-bit length. 0xFF followed by a
    // smaller 16-bit value is the length itself, as for the 300-character label below.
    EXPECT_EQ(std::to_integer<int>(bytes[12]), 0xFF);
    EXPECT_EQ(le::load<std::uint16_t>(bytes.data() + 13), 0xFFFF);
    EXPECT_EQ(le::load<std::uint32_t>(bytes.data() + 15), 40000u * 3 - 1);
    // A 300-character label takes the 16-bit length.
    auto c = makeClassTable("c", 1);
    static_cast<ClassTable&>(*c->table()).setLabel(0, label);
    const auto cb = c->WriteFile();
    EXPECT_EQ(std::to_integer<int>(cb[13]), 0xFF); // after the descriptions and the labels' count
    EXPECT_EQ(le::load<std::uint16_t>(cb.data() + 14), 300);
    CTableDoc back;
    ASSERT_TRUE(back.ReadFile(cb));
    EXPECT_EQ(back.table()->cellText(0, 1), label);
}

TEST(TableFile, LinkedFilesAreStoredRelativeToTheTableAndReadBackWhole) {
    auto doc = sampleTrainingSet("/data/scene/bands/b1.dat", "/data/other/classes.tbl");
    const auto bytes = doc->WriteFile("/data/scene");
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Paths are written relative to the folder passed to WriteFile, with ".." where the file lies
    // outside that folder.
    EXPECT_NE(text.find("bands/b1.dat"), std::string::npos);
    EXPECT_NE(text.find("../other/classes.tbl"), std::string::npos);
    CTableDoc read;
    // Reading against another folder resolves the stored relative paths from there, so the linked
    // files follow the copied table.
    ASSERT_TRUE(read.ReadFile(bytes, "/elsewhere/copy"));
    const auto& t = static_cast<const TrainingSetTable&>(*read.table());
    EXPECT_EQ(t.imagePath(), "/elsewhere/copy/bands/b1.dat");
    EXPECT_EQ(t.classTablePath(), "/elsewhere/other/classes.tbl");
    EXPECT_EQ(t.imageTitle(), "b1.dat");
}

TEST(TableFile, SavesAndOpensThroughFiles) {
    TempDir dir;
    auto doc = sampleGcp(dir.path("master.dat"), dir.path("slave.dat"));
    // Saving clears the modified flag. The reopened table resolves the master path and shows its
    // file name in the header.
    ASSERT_TRUE(doc->OnSaveDocument(dir.path("points.tbl")));
    EXPECT_FALSE(doc->IsModified());
    CTableDoc read;
    ASSERT_TRUE(read.OnOpenDocument(dir.path("points.tbl")));
    EXPECT_EQ(read.GetPathName(), dir.path("points.tbl"));
    const auto& t = static_cast<const GcpTable&>(*read.table());
    EXPECT_EQ(t.masterPath(), dir.path("master.dat"));
    EXPECT_EQ(t.headers()[1], "Master: master.dat");
}

// ---- malformed files ---------------------------------------------------------------------------

TEST(TableFileMalformed, EveryTruncationIsRefusedAndChangesNothing) {
    for (const auto& sample : sampleOfEveryKind()) {
        const auto bytes = sample->WriteFile();
        SCOPED_TRACE(static_cast<int>(sample->kind()));
        // The doc starts as a 3-row class table, and every failed read must leave it so.
        CTableDoc doc(makeClassTable("keep", 3)->table()->clone());
        // Every length from 0 up to one byte short is refused with the same message, and the whole
        // file still reads at the end.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const Result r = doc.ReadFile(std::span(bytes).first(n));
            ASSERT_FALSE(r) << n;
            ASSERT_EQ(r.id(), Msg::InvalidTableFormat) << n;
            ASSERT_EQ(doc.kind(), TableKind::Class);
            ASSERT_EQ(doc.table()->rows(), 3);
        }
        EXPECT_TRUE(doc.ReadFile(bytes));
    }
}

TEST(TableFileMalformed, BytesAfterTheTableAreRefused) {
    auto bytes = sampleClassTable()->WriteFile();
    // One extra byte after a valid table is enough to have it refused.
    bytes.push_back(std::byte{0});
    CTableDoc doc;
    EXPECT_EQ(doc.ReadFile(bytes).id(), Msg::InvalidTableFormat);
}

TEST(TableFileMalformed, UnknownKindsAreAnInvalidTableFormat) {
    for (int kind : {0, 9, -1, 0x7FFFFFFF}) {
        // Only the four kind bytes are given; each unknown kind is refused and leaves the doc
        // empty.
        std::vector<std::byte> bytes(4);
        le::store<std::int32_t>(bytes.data(), kind);
        CTableDoc doc;
        const Result r = doc.ReadFile(bytes);
        EXPECT_EQ(r.id(), Msg::InvalidTableFormat);
        EXPECT_EQ(std::string(messageText(r.id())), "Invalid table format");
        EXPECT_TRUE(doc.IsEmpty());
    }
}

TEST(TableFileMalformed, AFileReadAsAnotherKindIsRefused) {
    for (const auto& sample : sampleOfEveryKind()) {
        const auto good = sample->WriteFile();
        // Every sample retagged as any other kind must fail to read.
        for (int kind = 1; kind <= 8; ++kind) {
            if (kind == static_cast<int>(sample->kind())) continue;
            auto bytes = good;
            putInt(bytes, 0, kind);
            CTableDoc doc;
            EXPECT_FALSE(doc.ReadFile(bytes)) << static_cast<int>(sample->kind()) << " as " << kind;
        }
    }
}

TEST(TableFileMalformed, HugeCountsAllocateNothingAndAreRefused) {
    struct Case {
        const char* name;
        std::unique_ptr<CTableDoc> (*make)();
        std::size_t offset;
        std::int32_t value;
    };
    // Offsets 4 and 8 hold the first two int32s after the kind. The training and GCP offsets step
    // past the 1024 and 256 flag bytes into the int32 fields that follow them. 1025 and 257 are
    // one past those flag counts, and 60000 matrix rows claim more values than the file holds.
    const Case cases[] = {
        {"matrix rows", [] { return sampleMatrix(); }, 4, 0x7FFFFFFF},
        {"matrix columns", [] { return sampleMatrix(); }, 8, 0x7FFFFFFF},
        {"matrix rows negative", [] { return sampleMatrix(); }, 4, -1},
        {"matrix values beyond the file", [] { return sampleMatrix(); }, 4, 60000},
        {"class rows", [] { return sampleClassTable(); }, 4, 0x7FFFFFFF},
        {"training rows", [] { return sampleTrainingSet(); }, 4, 1025},
        {"training mode", [] { return sampleTrainingSet(); }, 8 + 1024, 7},
        {"gcp rows", [] { return sampleGcp(); }, 4, 257},
        {"gcp order", [] { return sampleGcp(); }, 8 + 256 + 12, 4},
        {"gcp insert mode", [] { return sampleGcp(); }, 8 + 256 + 4, 9},
        {"result value kind", [] { return sampleClassMeans(); }, 4, 0},
        {"result rows", [] { return sampleClassMeans(); }, 8, 300},
    };
    for (const Case& c : cases) {
        auto bytes = c.make()->WriteFile();
        putInt(bytes, c.offset, c.value);
        CTableDoc doc;
        const Result r = doc.ReadFile(bytes);
        EXPECT_EQ(r.id(), Msg::InvalidTableFormat) << c.name;
    }
}

TEST(TableFileMalformed, HugeStringLengthsAndArrayCountsAreRefused) {
    // A class table whose description array claims 0xFFFFFFFF strings.
    auto bytes = bytesOf({5, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    CTableDoc doc;
    EXPECT_EQ(doc.ReadFile(bytes).id(), Msg::InvalidTableFormat);
    // A matrix whose row label list claims 0xFFFFFFFF characters.
    bytes = bytesOf({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(doc.ReadFile(bytes).id(), Msg::InvalidTableFormat);
    // A class limits block claiming 4 GB.
    auto limits = sampleClassLimits()->WriteFile();
    // Starts after the 12-byte header and steps over three strings with one-byte lengths to reach
    // the block length, as ClassLimitsBlockStartsWithItsLengthAndHoldsBandPairs does.
    std::size_t at = 12;
    for (int s = 0; s < 3; ++s) at += std::to_integer<std::size_t>(limits[at]) + 1;
    // -1 stored as an int32 reads as 0xFFFFFFFF in the unsigned length.
    putInt(limits, at, -1);
    EXPECT_EQ(doc.ReadFile(limits).id(), Msg::InvalidTableFormat);
    // The same block whose own length disagrees with the one before it.
    limits = sampleClassLimits()->WriteFile();
    // The second copy of the length, four bytes on, now says 8, while the first stays as written.
    putInt(limits, at + 4, 8);
    EXPECT_EQ(doc.ReadFile(limits).id(), Msg::InvalidTableFormat);
}

TEST(TableFileMalformed, NumberFormatsThatAreNotOneNumberAreRefused) {
    for (const char* format : {"%s", "%d", "%.2f %.2f", "%n", "%.200f", "plain"}) {
        auto t = std::make_unique<MatrixTable>();
        t->setMatrix({"r"}, {"H", "c"}, {1.0}, 2);
        auto bytes = writeTableFile(*t, {});
        // Replace "%.2f" (after the two one-byte-length strings "r" and "H|c").
        const std::size_t at = 12 + 2 + 4;
        std::vector<std::byte> patched(bytes.begin(), bytes.begin() + static_cast<long>(at));
        appendText(patched, format);
        patched.insert(patched.end(), bytes.begin() + static_cast<long>(at) + 5, bytes.end());
        CTableDoc doc;
        EXPECT_EQ(doc.ReadFile(patched).id(), Msg::InvalidTableFormat) << format;
    }
}

TEST(TableFileMalformed, ClassMapsNamingMissingRowsAreRefused) {
    const auto good = sampleClassMeans()->WriteFile("/data/scene");
    // Counts back from the end over the sizes written in
    // ClassMeansLayoutLeavesOutTheColourAndMergeColumns: 20 legend bytes, 20 label bytes, the
    // 256-byte value map and 6 row-map bytes.
    const std::size_t maps = good.size() - 20 - 20 - 256 - 6; // legend, labels, value map, row maps
    auto bytes = good;
    bytes[maps] = std::byte{3}; // row 0 merges into row 3 of 3
    CTableDoc doc;
    EXPECT_EQ(doc.ReadFile(bytes, "/data/scene").id(), Msg::InvalidTableFormat);
    bytes = good;
    bytes[maps + 6 + 10] = std::byte{7}; // pixel value 10 maps to row 7
    EXPECT_EQ(doc.ReadFile(bytes, "/data/scene").id(), Msg::InvalidTableFormat);
    // After both refusals, the good bytes still read.
    EXPECT_TRUE(doc.ReadFile(good, "/data/scene"));
}

TEST(TableFileMalformed, AGcpTableWhoseMasterIsItsSlaveIsRefused) {
    auto doc = sampleGcp("/data/scene/same.dat", "/data/scene/same.dat");
    CTableDoc read;
    // Both paths name the same file, so reading refuses with SlaveIsMaster and leaves the doc
    // empty.
    const Result r = read.ReadFile(doc->WriteFile("/data/scene"), "/data/scene");
    EXPECT_EQ(r.id(), Msg::SlaveIsMaster);
    EXPECT_EQ(std::string(messageText(r.id())), "The slave cannot be the same image as the master");
    EXPECT_TRUE(read.IsEmpty());
}

TEST(TableFileMalformed, AMissingFileSaysWhy) {
    TempDir dir;
    CTableDoc doc;
    // The detail carries the system's reason, here the no-such-file text.
    const Result r = doc.OnOpenDocument(dir.path("none.tbl"));
    EXPECT_EQ(r.id(), Msg::FailedToOpen);
    EXPECT_NE(r.detail().find("No such file"), std::string::npos);
}
