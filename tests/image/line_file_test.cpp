// Line files: the proposed grid, the polylines drawn pixel by pixel (Bresenham, rounding half
// away from zero, clipping of points far outside), the coordinates of the result, cancel,
// malformed text and absurd grids, and the --grid option of tarnu-cli.
#include "base/byte_source.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// Stands in for the user: it records the grid the reader proposes, may swap in another or refuse
// it, and as the progress sink it counts reports and can cancel after a set number of them.
class Questions final : public OpenQuestions, public Progress {
public:
    std::optional<GridRequest> proposed; // what the reader asked
    std::optional<GridRequest> answer;   // replaces the proposal when set
    // When true, chooseGrid returns false, which readLines turns into Msg::Cancelled because the
    // reader then holds no error of its own.
    bool refuse = false;
    // Negative never cancels; otherwise report succeeds for the first cancelAfter calls and fails
    // on the next, so 0 cancels at the very first report and 1 at the second.
    long long cancelAfter = -1;
    long long reports = 0;
    std::string title;
    bool chooseGrid(GridRequest& g) override {
        // The proposal is copied before any answer overwrites g, so tests can check it even when
        // they impose their own grid.
        proposed = g;
        if (answer) g = *answer;
        return !refuse;
    }
    Progress* progress() override { return this; }
    void begin(const std::string& t) override { title = t; }
    // The short-circuit leaves reports untouched while cancelAfter is negative; with cancelAfter 1
    // the first call compares 0 < 1 and passes, the second compares 1 < 1 and cancels.
    bool report(long long, long long) override { return cancelAfter < 0 || reports++ < cancelAfter; }
};

// A grid with pixel (0, 0) centred on (left, top) and square pixels of `size`, north up.
GridRequest grid(double left, double top, double size, int width, int height, CoordType type = CoordType::Metres) {
    GridRequest g;
    g.type = type;
    g.left = left;
    g.top = top;
    // left/top and right/bottom are centres of the corner pixels, hence width - 1 steps; for left
    // 0, size 1 and width 11, right is 10.
    g.right = left + (width - 1) * size;
    g.bottom = top - (height - 1) * size;
    g.pixelWidth = size;
    // The height is negative because lines run downward while the map Y falls, which keeps north
    // up.
    g.pixelHeight = -size;
    g.width = width;
    g.height = height;
    return g;
}

// Drives the line reader as an opened file would: memory source, questions, Prepare with a path,
// then Read; keep hands the reader back so tests can check its fields.
Result readLines(const std::string& text, PackedBitmap& display, Questions& q,
                 std::unique_ptr<CImageFile>* keep = nullptr) {
    MemorySource src({reinterpret_cast<const std::byte*>(text.data()), text.size()});
    auto h = kLineFileFormat.make();
    h->setSource(&src);
    h->setQuestions(&q);
    // A failed Prepare with no error of its own means the grid question was refused, reported as a
    // cancel; any other failure passes its error through.
    if (!h->Prepare("/maps/coast.lin")) return h->m_error.ok() ? Result::fail(Msg::Cancelled) : h->m_error;
    Result r = h->Read(display);
    // The source is a local that dies on return, so it is detached before the reader can outlive
    // it through keep.
    h->setSource(nullptr);
    if (keep) *keep = std::move(h);
    return r;
}

// The image as text, '#' for black and '.' for white, one string per line.
std::vector<std::string> picture(const PackedBitmap& b) {
    std::vector<std::string> out;
    for (int y = 0; y < b.height(); ++y) {
        std::string line;
        for (int x = 0; x < b.width(); ++x) {
            // Reads one byte per pixel, which suits the 8-bit display the line reader draws; any
            // value other than 0 or 255 shows as '?' and fails a picture comparison.
            const int v = std::to_integer<int>(b.row(y)[static_cast<std::size_t>(x)]);
            line += v == 0 ? '#' : v == 255 ? '.' : '?';
        }
        out.push_back(line);
    }
    return out;
}

} // namespace

TEST(LineFile, ProposesTheGridFromTheBounds) {
    // x from 2 to 12, y from -1 to 3: the larger range (10) spans 1023 pixels.
    const std::string text = "# -b\n2 3\n12 -1\n";
    Questions q;
    std::unique_ptr<CImageFile> h;
    PackedBitmap b;
    Result r = readLines(text, b, q, &h);
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_TRUE(q.proposed);
    const GridRequest& g = *q.proposed;
    EXPECT_EQ(g.type, CoordType::Degrees);
    EXPECT_EQ(g.left, 2);
    EXPECT_EQ(g.top, 3);
    EXPECT_EQ(g.right, 12);
    EXPECT_EQ(g.bottom, -1);
    // 0.0009775171065493646 is 1/1023, so the pixel size is the x range 10 spread over the 1023
    // steps between the first and last column centres.
    EXPECT_DOUBLE_EQ(g.pixelWidth, 10 * 0.0009775171065493646);
    EXPECT_DOUBLE_EQ(g.pixelHeight, -10 * 0.0009775171065493646);
    EXPECT_EQ(g.width, 1024);
    EXPECT_EQ(g.height, 410); // trunc(4 / (10 / 1023) + 1.5) = trunc(410.7)
    // The default answer takes the proposal.
    EXPECT_EQ(b.width(), 1024);
    EXPECT_EQ(b.height(), 410);
    EXPECT_EQ(h->m_coords.type(), CoordType::Degrees);
    // Column 1023 of the top line lands on the far x bound and the top y bound, so both end points
    // sit on pixel centres.
    const auto [X, Y] = h->m_coords.toMap(1023, 0);
    EXPECT_NEAR(X, 12, 1e-9);
    EXPECT_NEAR(Y, 3, 1e-9);
    // The end points are the corners of the drawing.
    EXPECT_EQ(std::to_integer<int>(b.row(0)[0]), 0);
    EXPECT_EQ(std::to_integer<int>(b.row(409)[1023]), 0);
    // Only the file name reaches the progress title, without its directory.
    EXPECT_EQ(q.title, "coast.lin");
}

TEST(LineFile, ProjectedBoundsAreProposedInMetres) {
    Questions q;
    PackedBitmap b;
    ASSERT_TRUE(readLines("# -b\n500000 4000000\n500100 4000050\n", b, q).ok());
    // Bounds this large come out in Metres, where the small ones of the previous test were
    // Degrees.
    EXPECT_EQ(q.proposed->type, CoordType::Metres);
    EXPECT_EQ(q.proposed->width, 1024);
    // 50 / (100 / 1023) = 511.5, plus 1.5 gives 513 exactly.
    EXPECT_EQ(q.proposed->height, 513); // trunc(50 / (100 / 1023) + 1.5)
}

TEST(LineFile, SegmentsAreDrawnAsOnePixelPolylines) {
    // On an 11 x 5 grid of unit pixels with (0, 4) at pixel (0, 0): pixel x = X, line y = 4 - Y.
    const std::string text = "# -b\n"
                             "0 4\n6 2\n" // a shallow line: pixels by Bresenham
                             "# -b\n"
                             "10 4\n10 0\n9 0\n" // a polyline: down the right edge, one step left
                             "# -b\n"
                             "3 0\n"   // a single point
                             "# -b\n"; // an empty segment
    Questions q;
    q.answer = grid(0, 4, 1, 11, 5);
    std::unique_ptr<CImageFile> h;
    PackedBitmap b;
    Result r = readLines(text, b, q, &h);
    ASSERT_TRUE(r.ok()) << r.text();
    // Traced: (0, 4)-(6, 2) becomes pixels (0, 0) to (6, 2), two then three then two pixels per
    // line; (10, 4)-(10, 0)-(9, 0) fills column 10 and then pixel (9, 4); the lone point (3, 0) is
    // pixel (3, 4); the empty segment adds nothing.
    const std::vector<std::string> want = {
        "##........#", "..###.....#", ".....##...#", "..........#", "...#.....##",
    };
    EXPECT_EQ(picture(b), want);
    // The drawing holds only black 0 and white 255, with no raw value block beside the display.
    EXPECT_EQ(h->m_stats, (ValueStats{0, 255, 255, 0}));
    EXPECT_FALSE(h->m_raw);
    EXPECT_EQ(h->m_width, 11);
    EXPECT_EQ(h->m_height, 5);
}

TEST(LineFile, PositionsAreRoundedHalfAwayFromZero) {
    // Pixels of size 2: X = 5 lies at pixel 2.5 and goes to 3; Y = 1 lies at line 1.5 and goes
    // to 2.
    Questions q;
    q.answer = grid(0, 4, 2, 5, 3);
    PackedBitmap b;
    ASSERT_TRUE(readLines("# -b\n5 1\n", b, q).ok());
    EXPECT_EQ(picture(b), (std::vector<std::string>{".....", ".....", "...#."}));
}

TEST(LineFile, LinesFromFarOutsideAreClippedToTheGrid) {
    // A line across 2e12 map units is drawn only where it crosses the grid, at once.
    Questions q;
    q.answer = grid(0, 4, 1, 6, 5);
    PackedBitmap b;
    ASSERT_TRUE(readLines("# -b\n-1e12 2\n1e12 2\n# -b\n-50 -100\n-40 -90\n", b, q).ok());
    EXPECT_EQ(picture(b), (std::vector<std::string>{"......", "......", "######", "......", "......"}));
}

TEST(LineFile, CommentsBlankLinesAndCarriageReturnsAreAccepted) {
    Questions q;
    q.answer = grid(0, 0, 1, 3, 1);
    PackedBitmap b;
    // Covers extra text after the segment marker, a comment line, CR LF endings, an empty line,
    // leading spaces, a tab, a leading plus, a comma as separator and a trailing space; the points
    // (0, 0) and (2, 0) fill the 3 x 1 grid.
    Result r = readLines("# -b 17\r\n# a comment\r\n\r\n  0\t0\r\n+2, 0 \r\n", b, q);
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(picture(b), (std::vector<std::string>{"###"}));
}

TEST(LineFile, OpensThroughTheDocumentWithGridCoordinatesAsFormatTwo) {
    const std::string text = "# -b\n0.0 4.0\n10.0 0.0\n";
    MemorySource src({reinterpret_cast<const std::byte*>(text.data()), text.size()});
    Questions q;
    q.answer = grid(0, 4, 1, 11, 5, CoordType::Degrees);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    Result r = OpenImageSource(src, "/maps/coast.lin", q, docs);
    ASSERT_TRUE(r.ok()) << r.text();
    ASSERT_EQ(docs.size(), 1u);
    const CImageDoc& d = *docs[0];
    // Line files open as file format 2 through the registry's content-based choice of reader.
    EXPECT_EQ(d.fileFormat(), 2);
    EXPECT_EQ(d.GetPathName(), "/maps/coast.lin");
    EXPECT_TRUE(d.HasCoordinates());
    EXPECT_EQ(d.coords().type(), CoordType::Degrees);
    // Pixel (10, 4), the bottom right corner, maps back to the second point (10, 0).
    const auto [X, Y] = d.coords().toMap(10, 4);
    EXPECT_DOUBLE_EQ(X, 10);
    EXPECT_DOUBLE_EQ(Y, 0);
    EXPECT_DOUBLE_EQ(d.coords().pixelWidth(), 1);
    EXPECT_DOUBLE_EQ(d.coords().pixelHeight(), -1);
    EXPECT_FALSE(d.image().hasRaw());
    EXPECT_EQ(d.image().GetValue(5, 2), 0);
    EXPECT_EQ(d.image().GetValue(5, 3), 255);
}

TEST(LineFile, CancelInTheGridQuestionOrTheProgressLeavesNoImage) {
    const std::string text = "# -b\n0 0\n1 1\n# -b\n2 2\n3 3\n";
    {
        Questions q;
        q.refuse = true;
        PackedBitmap b;
        EXPECT_EQ(readLines(text, b, q).id(), Msg::Cancelled);
        EXPECT_TRUE(b.empty());
    }
    // cancelAfter 0 stops at the first report, 1 after one report, 2 after two; each case must end
    // as Cancelled with nothing left in the bitmap.
    for (long long after : {0, 1, 2}) { // while reading, after the first segment, ...
        Questions q;
        q.cancelAfter = after;
        PackedBitmap b;
        EXPECT_EQ(readLines(text, b, q).id(), Msg::Cancelled) << after;
        EXPECT_TRUE(b.empty());
    }
}

TEST(LineFile, MalformedTextIsRefusedWithAReason) {
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no points", "# -b\n# -b\n\n", "no points"},
        {"a word", "# -b\n1 2\nabc def\n", "Line 3"},
        {"one number", "# -b\n1\n", "Line 2"},
        {"three numbers", "# -b\n1 2 3\n", "Line 2"},
        {"not finite", "# -b\n1 nan\n", "Line 2"},
        {"infinite", "# -b\ninf 0\n", "Line 2"},
        {"overflow", "# -b\n1e400 0\n", "Line 2"},
        {"overlong line", "# -b\n" + std::string(5000, '1') + " 2\n", "too long"},
        {"binary", std::string("# -b\n\x01\x02\x03\x00\xff", 9), "Line 2"},
        {"spread too far", "# -b\n-1.7e308 0\n1.7e308 0\n", "too far"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Questions q;
        PackedBitmap b;
        Result r = readLines(c.text, b, q);
        // Every case fails as a format error naming its cause, and leaves the bitmap empty.
        EXPECT_EQ(r.id(), Msg::BadFormat) << r.text();
        EXPECT_NE(r.detail().find(c.says), std::string::npos) << r.detail();
        EXPECT_TRUE(b.empty());
    }
}

TEST(LineFile, AbsurdGridsAreRefusedBeforeAnythingIsAllocated) {
    // Sides too large, a total of 65535 x 65535 pixels, zero width, negative height, zero pixel
    // size and a NaN origin; each must be refused as a bad argument while the bitmap is still
    // empty.
    const std::vector<GridRequest> grids = {
        grid(0, 0, 1, 100000, 100000),
        grid(0, 0, 1, 65535, 65535), // each side allowed, too many
                                     // pixels
        grid(0, 0, 1, 0, 5),
        grid(0, 0, 1, 5, -1),
        grid(0, 0, 0, 5, 5),
        grid(NAN, 0, 1, 5, 5),
    };
    for (const GridRequest& g : grids) {
        Questions q;
        q.answer = g;
        PackedBitmap b;
        Result r = readLines("# -b\n0 0\n1 1\n", b, q);
        EXPECT_EQ(r.id(), Msg::BadArgument) << g.width << " x " << g.height;
        EXPECT_FALSE(r.detail().empty());
        EXPECT_TRUE(b.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The command line

namespace {

std::string runCli(const std::string& args, int& status) {
    // Single quotes keep paths with spaces together in the shell, and 2>&1 merges error messages
    // into the captured text.
    const std::string cmd = std::string("'") + TARNU_CLI_PATH + "' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    // Without a pipe there is no output, and -1 marks the status as failed.
    if (!p) {
        status = -1;
        return out;
    }
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose returns the shell's wait status, which is 0 only for a clean exit.
    status = ::pclose(p);
    return out;
}

} // namespace

TEST(LineFile, CliGridOptionSetsThePixelSize) {
    test::TempDir dir;
    const std::string in = dir.path("coast.lin");
    const std::string text = "# -b\n0.0 4.0\n10.0 0.0\n";
    test::writeFile(in, std::vector<unsigned char>(text.begin(), text.end()));
    const std::string out = dir.path("coast.bmp");
    int status = 0;
    // With pixels of 0.5 the x range 10 gives 10 / 0.5 + 1 = 21 columns and the y range 4 gives 9
    // lines.
    std::string msg = runCli("convert '" + in + "' '" + out + "' --format bmp --grid 0.5", status);
    ASSERT_EQ(status, 0) << msg;
    // 10 / 0.5 + 1 = 21 columns, 4 / 0.5 + 1 = 9 rows.
    const auto bytes = test::readFile(out);
    // 54 bytes is a BMP file header plus its info header; width sits at offset 18 and height at
    // 22, little-endian, and the low two bytes suffice for these sizes.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[18] | bytes[19] << 8, 21);
    EXPECT_EQ(bytes[22] | bytes[23] << 8, 9);

    // Pixels of 0.00001 would need 10 / 0.00001 + 1 = 1000001 columns, which the tool refuses with
    // a message.
    msg = runCli("convert '" + in + "' '" + out + "' --grid 0.00001", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(msg.find("cannot be drawn"), std::string::npos) << msg;
    // A negative size is refused with a message that names --grid.
    msg = runCli("convert '" + in + "' '" + out + "' --grid -1", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(msg.find("--grid"), std::string::npos) << msg;
}

TEST(LineFile, MutatedTextNeverCrashes) {
    // Random characters changed in a small line file: each read draws or fails with a reason.
    std::uint32_t seed = 99;
    // A fixed-seed linear congruential generator with the common 1664525 / 1013904223 constants,
    // so every run mutates the text the same way.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const std::string base = "# -b\n1.5 2.5\n3 4\n-1e2 7\n# -b\n0 0\n";
    const std::string alphabet = "0123456789.-+e# b\n\r,x";
    for (int i = 0; i < 2000; ++i) {
        std::string t = base;
        const int changes = 1 + static_cast<int>(next() % 3);
        // One to three characters are replaced by characters drawn from the format's own alphabet,
        // which keeps many inputs close to valid.
        for (int c = 0; c < changes; ++c) t[next() % t.size()] = alphabet[next() % alphabet.size()];
        Questions q;
        q.answer = grid(0, 10, 0.5, 64, 64);
        PackedBitmap b;
        Result r = readLines(t, b, q);
        // A read that succeeds must have the 64-pixel width answered by q; one that fails must
        // fail as a format error.
        if (r) EXPECT_EQ(b.width(), 64);
        else EXPECT_EQ(r.id(), Msg::BadFormat) << t;
    }
}
