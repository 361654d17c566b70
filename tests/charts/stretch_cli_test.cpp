// tarnu-cli stretch as a user runs it: the PNG shows display byte -> stretch -> palette, and
// --table saves the same stretch.
#include "charts/stretch.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::quote;

namespace {

// PNG stores chunk lengths and header fields big-endian.
std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// The RGB pixels of a PNG made of stored deflate blocks (as tarnu-cli writes them).
std::vector<unsigned char> pngPixels(const std::vector<unsigned char>& b, std::uint32_t& width) {
    std::vector<unsigned char> z;
    // Chunks follow the 8-byte signature; each is length, type, data and CRC, so the next chunk
    // starts 12 + len bytes on.
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::uint32_t len = be32(b, at);
        const std::string type(b.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               b.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (type == "IHDR") width = be32(b, at + 8);
        if (type == "IDAT")
            z.insert(z.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                     b.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
        at += 12 + len;
    }
    std::vector<unsigned char> raw;
    // Skips the 2-byte zlib header; each stored block is a header byte whose bit 0 marks the last
    // block, a little-endian 16-bit length and its complement, then that many raw bytes.
    for (std::size_t p = 2; p + 5 <= z.size();) {
        const std::size_t n = z[p + 1] | (z[p + 2] << 8);
        raw.insert(raw.end(), z.begin() + static_cast<std::ptrdiff_t>(p + 5),
                   z.begin() + static_cast<std::ptrdiff_t>(p + 5 + n));
        const bool last = z[p] & 1;
        p += 5 + n;
        if (last) break;
    }
    std::vector<unsigned char> px;
    // Each line is a filter byte plus three bytes per pixel; the filter byte is dropped without
    // being applied, which matches lines written with filter 0.
    const std::size_t line = width * 3 + 1;
    for (std::size_t y = 0; (y + 1) * line <= raw.size(); ++y)
        px.insert(px.end(), raw.begin() + static_cast<std::ptrdiff_t>(y * line + 1),
                  raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * line));
    return px;
}

std::string saveBytes(const test::TempDir& dir, const std::vector<double>& values, int w, int h) {
    CImageDoc doc;
    // Values become an 8-bit image of w x h, filled top line first.
    CDIB img = test::makeImage(w, h, 8, values);
    doc.image().MoveFrom(img);
    doc.SetDescription("Ramp");
    const std::string path = dir.path("in.dat");
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

} // namespace

TEST(StretchCli, LinearRangeRendersThroughTheTableAndSavesIt) {
    test::TempDir dir;
    const std::string in = saveBytes(dir, {0, 10, 15, 20, 200, 255}, 3, 2);
    const auto run = cli(dir, "stretch " + quote(in) + " " + quote(dir.path("o.png")) + " --linear 10,20 --table " +
                                  quote(dir.path("o.str")));
    ASSERT_EQ(run.status, 0) << run.err;
    std::uint32_t width = 0;
    const auto px = pngPixels(test::readFile(dir.path("o.png")), width);
    EXPECT_EQ(width, 3u);
    // Values at or below 10 go to 0 and at or above 20 to 255; in between the step is 255 / 10 =
    // 25.5 per value, so 15 gives 127.5, shown as 128.
    const std::vector<int> grey = {0, 0, 128, 255, 255, 255}; // (15 - 10) * 25.5 = 127.5
    ASSERT_EQ(px.size(), 18u);
    for (std::size_t i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(px[3 * i + static_cast<std::size_t>(c)], grey[i]) << i;
    const auto file = test::readFile(dir.path("o.str"));
    StretchBlock t;
    ASSERT_TRUE(readStretchFile(std::as_bytes(std::span(file)), t).ok());
    // The saved table must be the very table behind the PNG, not a table rebuilt from it.
    EXPECT_EQ(t, linearTable(10, 20, false));
}

TEST(StretchCli, AutomaticStretchOverARectangle) {
    test::TempDir dir;
    // Left column 0, right column 100; the rectangle holds only the right column.
    const std::string in = saveBytes(dir, {0, 100, 0, 100}, 2, 2);
    const auto run =
        cli(dir, "stretch " + quote(in) + " " + quote(dir.path("o.png")) + " --auto-linear --rect 1,0,2,2");
    ASSERT_EQ(run.status, 0) << run.err;
    std::uint32_t width = 0;
    const auto px = pngPixels(test::readFile(dir.path("o.png")), width);
    ASSERT_EQ(px.size(), 12u);
    // The left column's 0 falls below the range and shows black; the right column's 100 shows
    // white.
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[3], 255);
    // These kinds are only checked to run and exit with 0.
    for (const char* kind : {"--equalize", "--gaussian", "--log 0,255"}) {
        const auto r = cli(dir, "stretch " + quote(in) + " " + quote(dir.path("k.png")) + " " + kind);
        EXPECT_EQ(r.status, 0) << kind << r.err;
    }
}

TEST(StretchCli, HelpAndErrors) {
    test::TempDir dir;
    const auto help = cli(dir, "stretch --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--auto-linear"), std::string::npos);
    const std::string in = saveBytes(dir, {1, 2}, 2, 1);
    const std::string out = quote(dir.path("o.png"));
    // Status 2 marks a refused command line: no stretch kind, a range given high first, two kinds
    // at once, or a rectangle that leaves the 2 x 1 image.
    EXPECT_EQ(cli(dir, "stretch " + quote(in) + " " + out).status, 2);                     // no kind
    EXPECT_EQ(cli(dir, "stretch " + quote(in) + " " + out + " --linear 20,10").status, 2); // reversed
    EXPECT_EQ(cli(dir, "stretch " + quote(in) + " " + out + " --equalize --gaussian").status, 2);
    const auto outside = cli(dir, "stretch " + quote(in) + " " + out + " --equalize --rect 0,0,3,1");
    EXPECT_EQ(outside.status, 2);
    EXPECT_NE(outside.err.find("--rect"), std::string::npos);
}

TEST(StretchCli, AFailedTableSaveKeepsTheOldTable) {
    // The table is written like every other file: a failure (here a full disk, simulated by a
    // limit on file sizes) leaves the previous table whole and no temporary file.
    test::TempDir dir;
    const std::string in = saveBytes(dir, {0, 10, 15, 20, 200, 255}, 3, 2);
    const std::string table = dir.path("o.str");
    ASSERT_EQ(
        cli(dir, "stretch " + quote(in) + " " + quote(dir.path("o.png")) + " --linear 10,20 --table " + quote(table))
            .status,
        0);
    const auto good = test::readFile(table);
    // The table file is larger than the 200-byte limit set below, so its write is certain to fail.
    ASSERT_GT(good.size(), 250u);
    test::CliRun run;
    {
        // The limit holds only within this block, so the checks afterwards can read files freely.
        test::FileSizeLimit limit(200); // room for the PNG and the message, not for the table
        run = cli(dir, "stretch " + quote(in) + " " + quote(dir.path("p.png")) + " --equalize --table " + quote(table));
    }
    EXPECT_EQ(run.status, 2);
    // The message names the file and ends with the system's text for the error.
    EXPECT_EQ(run.err, "tarnu-cli: " + table + ": cannot write the stretch table (File too large)\n");
    EXPECT_EQ(test::readFile(table), good);
    // A leftover name holding ".tmp" would mean the write did not clean up after failing.
    for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}
