// ".str" files and the chart header: exact bytes, round trips, the older forms and broken files.
#include "charts/chart_header.h"
#include "charts/stretch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnu;

namespace {

std::vector<std::byte> bytesOf(std::initializer_list<int> v) {
    std::vector<std::byte> out;
    for (int b : v) out.push_back(static_cast<std::byte>(b));
    return out;
}

void append(std::vector<std::byte>& out, std::span<const std::byte> more) {
    out.insert(out.end(), more.begin(), more.end());
}

} // namespace

TEST(StretchChartHeader, CurrentFormatBytes) {
    ChartHeader h;
    h.items = 256;
    h.series = 1;
    h.source = {1, 2, 300, 4};
    h.seriesNames = "A";
    h.description = "d";
    le::Writer w;
    writeChartHeader(w, h);
    const auto expected = bytesOf({0xFE, 0xFF, 0x00, 0x01, 0x01, 0x00, // mark, items, series
                                   1,    0,    0,    0,    2,    0,    0, 0, 0x2C, 1, 0, 0, 4, 0, 0, 0, // rectangle
                                   1,    'A',                                                           // names
                                   0,    0,    0,    1,                                                 // text colour
                                   0,    0,    0,    1,    'd', // chart, axes, description
                                   1,    0,    0,    0});       // show, three series
    EXPECT_EQ(w.data(), expected);
    le::Reader r(expected);
    ChartHeader back;
    ASSERT_TRUE(readChartHeader(r, back).ok());
    EXPECT_EQ(back, h);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(StretchChartHeader, LongAndWideStrings) {
    const std::string longText(300, 'x');
    le::Writer w;
    writeArchiveString(w, longText);
    writeArchiveString(w, "caf\xC3\xA9"); // stored as Latin-1
    ASSERT_EQ(w.data().size(), 3u + 300u + 1u + 4u);
    EXPECT_EQ(w.data()[0], std::byte{0xFF});
    EXPECT_EQ(w.data()[1], std::byte{0x2C});
    EXPECT_EQ(w.data()[2], std::byte{0x01});
    EXPECT_EQ(w.data()[307], std::byte{0xE9});
    le::Reader r(w.data());
    std::string a, b;
    ASSERT_TRUE(readArchiveString(r, a));
    ASSERT_TRUE(readArchiveString(r, b));
    EXPECT_EQ(a, longText);
    EXPECT_EQ(b, "caf\xC3\xA9");

    // A 16-bit string: 0xFF, 0xFFFE, then the length in characters.
    const auto wide = bytesOf({0xFF, 0xFE, 0xFF, 2, 'h', 0, 0xAC, 0x20});
    le::Reader rw(wide);
    std::string c;
    ASSERT_TRUE(readArchiveString(rw, c));
    EXPECT_EQ(c, "h\xE2\x82\xAC");

    const auto cut = bytesOf({5, 'a', 'b'});
    le::Reader rc(cut);
    EXPECT_FALSE(readArchiveString(rc, c));
}

TEST(StretchChartHeader, OlderFormatsMakeTheSeriesNames) {
    // Mark -1: items and series, no rectangle, no names, no three-series flag.
    auto older = bytesOf({0xFF, 0xFF, 0x00, 0x01, 0x03, 0x00, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    le::Reader r1(older);
    ChartHeader h;
    ASSERT_TRUE(readChartHeader(r1, h).ok());
    EXPECT_EQ(h.series, 3);
    EXPECT_EQ(h.seriesNames, "Red|Green|Blue");
    EXPECT_TRUE(h.threeSeries);
    EXPECT_EQ(r1.remaining(), 0u);
    // Oldest: the mark is the item count; one series named by the description up to ':'.
    auto oldest = bytesOf({0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 7, 'a', 'b', ':', ' ', 'c', 'd', 'e', 0, 0});
    le::Reader r2(oldest);
    ASSERT_TRUE(readChartHeader(r2, h).ok());
    EXPECT_EQ(h.items, 256);
    EXPECT_EQ(h.series, 1);
    EXPECT_EQ(h.seriesNames, "ab");
    EXPECT_EQ(h.description, " cde");
    EXPECT_FALSE(h.showDescription);
    EXPECT_EQ(r2.remaining(), 0u);
}

TEST(StretchChartHeader, UnknownMarkAndTruncation) {
    ChartHeader h;
    const auto wrong = bytesOf({0xFD, 0xFF, 0x00, 0x01, 0x01, 0x00});
    le::Reader r(wrong);
    EXPECT_EQ(readChartHeader(r, h).id(), Msg::BadFormat);
    le::Writer w;
    writeChartHeader(w, ChartHeader{});
    for (std::size_t n = 0; n < w.data().size(); ++n) {
        le::Reader cut(std::span(w.data()).first(n));
        EXPECT_FALSE(readChartHeader(cut, h).ok()) << n;
    }
}

TEST(StretchFile, RoundTripKeepsTableAndDescription) {
    const StretchBlock t = linearTable(12, 240, false);
    const auto file = writeStretchFile(t, {0, 0, 10, 20}, "Scene: block");
    StretchBlock back;
    std::string description;
    ASSERT_TRUE(readStretchFile(file, back, &description).ok());
    EXPECT_EQ(back, t);
    EXPECT_EQ(description, " block"); // the part before ':' names the series
    // The table follows the header as its 281 bytes.
    const auto tb = t.toBytes();
    EXPECT_TRUE(std::equal(tb.begin(), tb.end(), file.end() - 281));

    StretchBlock equalised;
    equalised.map.fill(77);
    ASSERT_TRUE(readStretchFile(writeStretchFile(equalised, {}, ""), back).ok());
    EXPECT_EQ(back, equalised);
    EXPECT_EQ(back.knotCount, 0);
}

TEST(StretchFile, LegacyFourBitForm) {
    std::vector<std::byte> legacy(256, std::byte{15});
    legacy[3] = std::byte{2};
    StretchBlock t = StretchBlock::identity();
    ASSERT_TRUE(readStretchFile(legacy, t).ok());
    EXPECT_EQ(t.map[0], 240);
    EXPECT_EQ(t.map[3], 32);
    EXPECT_EQ(t.map[255], 240);
    EXPECT_EQ(t.knotCount, 0);
}

TEST(StretchFile, ShortFileFillsAZeroTable) {
    StretchBlock t = StretchBlock::identity();
    ASSERT_TRUE(readStretchFile(bytesOf({9, 8, 7}), t).ok());
    EXPECT_EQ(t.map[0], 9);
    EXPECT_EQ(t.map[2], 7);
    EXPECT_EQ(t.map[3], 0);
    EXPECT_EQ(t.map[255], 0);
    EXPECT_EQ(t.knotCount, 0);
}

TEST(StretchFile, MalformedFilesAreRefusedAndLeaveTheTable) {
    const StretchBlock before = StretchBlock::identity();
    StretchBlock t = before;
    const auto good = writeStretchFile(linearTable(5, 50, false), {}, "x");
    // Cut inside the table (the file stays longer than 256 bytes).
    EXPECT_EQ(readStretchFile(std::span(good).first(good.size() - 1), t).id(), Msg::BadFormat);
    // Cut inside the header, below 256 bytes: still recognised as a chart.
    EXPECT_EQ(readStretchFile(std::span(good).first(10), t).id(), Msg::BadFormat);
    EXPECT_EQ(readStretchFile({}, t).id(), Msg::BadFormat);
    // Unknown mark.
    auto wrongMark = good;
    wrongMark[0] = std::byte{0xFB};
    EXPECT_EQ(readStretchFile(wrongMark, t).id(), Msg::BadFormat);
    // A chart of another kind (items other than 256).
    auto notStretch = good;
    notStretch[2] = std::byte{0x20};
    EXPECT_EQ(readStretchFile(notStretch, t).id(), Msg::BadFormat);
    // More than 12 knots.
    auto knots = good;
    knots[good.size() - 281 + 256] = std::byte{40};
    EXPECT_EQ(readStretchFile(knots, t).id(), Msg::BadFormat);
    EXPECT_EQ(t, before);
}

TEST(StretchFile, OldestHeaderFormIsRead) {
    // Mark 256 (oldest form): text colour, four strings, show flag, then the table.
    auto file = bytesOf({0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    const StretchBlock t = linearTable(0, 100, false);
    append(file, t.toBytes());
    StretchBlock back;
    ASSERT_TRUE(readStretchFile(file, back).ok());
    EXPECT_EQ(back, t);
}
