// Histogram documents: counts, cumulative counts and the five statistics against values worked
// out by hand, the ".hst" file in its current and older forms, damaged files, and
// tarnu-cli histogram.
#include "charts/hist_doc.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// 100 pixels: 50 with value 10, 50 with value 20.
CDIB twoValueImage() {
    // With equal halves the mean is 15, and each of the two classes holds half the pixels, so the
    // entropy is exactly one bit.
    std::vector<double> v(100, 10);
    for (std::size_t i = 50; i < 100; ++i) v[i] = 20;
    return test::makeImage(10, 10, 8, v);
}

// Builds a series without an image. Class i covers start + i * width, which the status tests rely
// on.
HistSeries series(double start, double width, std::vector<std::uint32_t> counts) {
    HistSeries s;
    s.start = start;
    s.width = width;
    s.counts = std::move(counts);
    return s;
}

// The header of the older chart forms: mark, (items, series when the mark is -1), text colour,
// four empty texts and the show-description word.
void putOldHeader(le::Writer& w, std::int16_t mark, std::uint16_t items, std::uint16_t seriesCount) {
    w.put<std::int16_t>(mark);
    // Only the -1 mark writes the item and series counts. With any other mark, items and
    // seriesCount are left out of the bytes.
    if (mark == -1) {
        w.put<std::uint16_t>(items);
        w.put<std::uint16_t>(seriesCount);
    }
    w.put<std::int32_t>(0);
    // Each empty text is written as a single zero byte.
    for (int i = 0; i < 4; ++i) w.put<std::uint8_t>(0);
    w.put<std::uint16_t>(1);
}

// Gives the byte size of the header that writeChartHeader produces, so a file-size check can add
// the data bytes to it.
std::size_t headerSize(const ChartHeader& h) {
    le::Writer w;
    writeChartHeader(w, h);
    return w.data().size();
}

// Formats v through snprintf so a test can build the exact number text the command prints. The
// 64-byte buffer bounds the result.
std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

} // namespace

TEST(HistDoc, TwoEqualClassesGiveTheWorkedStatistics) {
    CDIB img = twoValueImage();
    HistogramSource src;
    src.channels = {&img};
    src.title = "Scene";
    CHistDoc doc;
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    ASSERT_EQ(doc.SeriesCount(), 1);
    const HistSeries& s = doc.Series(0);
    EXPECT_EQ(s.counts.size(), 256u);
    EXPECT_EQ(s.start, 0);
    EXPECT_EQ(s.width, 1);
    EXPECT_EQ(s.counts[10], 50u);
    EXPECT_EQ(s.counts[20], 50u);
    EXPECT_EQ(doc.Total(0), 100);
    const CurveStatistics& st = doc.Statistics(0);
    EXPECT_DOUBLE_EQ(st.mean, 15);
    // This is the sample deviation. Each of the 100 pixels lies 5 from the mean, so the squared
    // deviations total 2500, which is divided by n - 1 = 99.
    EXPECT_DOUBLE_EQ(st.stdDev, std::sqrt(2500.0 / 99));
    EXPECT_DOUBLE_EQ(st.skewness, 0);
    // The fourth-moment sum is 100 * 625 = 62500. It is divided by n times the variance squared,
    // and 3 is subtracted to give the excess.
    EXPECT_NEAR(st.kurtosis, 62500 / (100 * (2500.0 / 99) * (2500.0 / 99)) - 3, 1e-12);
    EXPECT_DOUBLE_EQ(st.entropy, 1);
    // Each value has four decimals and a leading space and is followed by a tab. 5.0252 is
    // sqrt(2500 / 99), and -2.0199 is the kurtosis above.
    EXPECT_EQ(doc.LegendValues(0), " 15.0000\t 5.0252\t 0.0000\t -2.0199\t 1.0000\t");
    EXPECT_EQ(CHistDoc::LegendHeader(), "Mean value\tStd. deviation\tSkewness\tKurtosis\tEntropy");
    EXPECT_TRUE(doc.IsModified());
    // The description gives the last pixel inclusively as (9, 9), while source keeps the rectangle
    // with its right and bottom excluded.
    EXPECT_EQ(doc.chart().description, "Scene : From (0, 0) To (9, 9)");
    EXPECT_EQ(doc.chart().source, (Rect{0, 0, 10, 10}));
    EXPECT_EQ(doc.chart().seriesNames, "Scene");
}

// With n taken as 2, n - 1 is 1, so the deviation comes out as 0. Skewness and kurtosis, however,
// divide zero moments by that zero deviation.
TEST(HistDoc, OnePixelCountsAsTwoInEveryStatistic) {
    CDIB img = test::makeImage(1, 1, 8, {7});
    HistogramSource src;
    src.channels = {&img};
    CHistDoc doc;
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    const CurveStatistics& st = doc.Statistics(0);
    EXPECT_DOUBLE_EQ(st.mean, 7);
    EXPECT_DOUBLE_EQ(st.stdDev, 0);
    EXPECT_TRUE(std::isnan(st.skewness)); // 0 / 0
    EXPECT_TRUE(std::isnan(st.kurtosis));
    // p = 1 / n = 1/2: H = -(1/2) ln(1/2) nats = 0.5 bits.
    EXPECT_DOUBLE_EQ(st.entropy, 0.5);
    // A NaN statistic is printed as the word undefined instead of a number.
    EXPECT_EQ(doc.LegendValues(0), " 7.0000\t 0.0000\tundefined\tundefined\t 0.5000\t");
    // The share of the one pixel is taken of 2.
    EXPECT_DOUBLE_EQ(doc.PercentSelected(0, doc.SelectedCount(0, 7, 7)), 50);
    EXPECT_EQ(CHistDoc::PercentText(50), "50.00%");
}

TEST(HistDoc, StatisticsOfAnUnevenCurveUseStartAndWidth) {
    // Counts 1, 0, 2, 1 in classes of width 2 from 10: T = 4, mu = 7 / 4; about mu the
    // deviations are -1.75, 0.25, 1.25 with weights 1, 2, 1:
    // m2 = 4.75, m3 = -3.375, m4 = 11.828125; variance = 4.75 / 3.
    const std::vector<double> v{1, 0, 2, 1};
    const CurveStatistics st = CHistDoc::ComputeStatistics(v, 10, 2);
    const double var = 4.75 / 3;
    // The mean index 1.75 is scaled by the width 2 and shifted by the start 10, giving 10 + 3.5 =
    // 13.5.
    EXPECT_DOUBLE_EQ(st.mean, 13.5);
    EXPECT_DOUBLE_EQ(st.stdDev, 2 * std::sqrt(var));
    // Skewness and kurtosis carry no unit, so the width drops out. Each is its moment over T = 4
    // times the matching power of the index variance.
    EXPECT_NEAR(st.skewness, -3.375 / (4 * std::pow(var, 1.5)), 1e-12);
    EXPECT_NEAR(st.kurtosis, 11.828125 / (4 * var * var) - 3, 1e-12);
    EXPECT_DOUBLE_EQ(st.entropy, 1.5); // p = 1/4, 1/2, 1/4
}

TEST(HistDoc, CumulativeCurveEndsAtTheTotal) {
    CHistDoc doc;
    ASSERT_TRUE(doc.SetSeries({series(10, 2, {1, 0, 2, 1})}).ok());
    // These are running sums: 1, then 1 + 0, then 1 + 0 + 2, then 1 + 0 + 2 + 1. The last one
    // equals the total.
    EXPECT_EQ(doc.Series(0).cumulative, (std::vector<std::uint64_t>{1, 1, 3, 4}));
    EXPECT_EQ(doc.Total(0), 4);
    // CumulativeSum adds the cumulative values themselves, 1 + 1 + 3 + 4 = 9. That sum is the
    // weight of the cumulative curve's statistics.
    EXPECT_EQ(doc.CumulativeSum(0), 9);
    const int cum = CHistDoc::CurveIndex(0, true);
    EXPECT_EQ(cum, 1);
    // The cumulative maximum is its last value, 4. Leaving out class 0, which holds only 1, does
    // not change it.
    EXPECT_EQ(doc.YMaximum(cum, false), 4);
    EXPECT_EQ(doc.YMaximum(cum, true), 4);
    // The cumulative curve's own mean index: (0 + 1 + 6 + 12) / 9; n = C = 9.
    const CurveStatistics& st = doc.Statistics(cum);
    EXPECT_DOUBLE_EQ(st.mean, 10 + 2 * 19.0 / 9);
    // CurveText writes one value per line for whichever curve it is given.
    EXPECT_EQ(doc.CurveText(cum), "1\n1\n3\n4\n");
    EXPECT_EQ(doc.CurveText(0), "1\n0\n2\n1\n");
}

TEST(HistDoc, IgnoreZeroLeavesClassZeroOutOfTheMaximum) {
    CHistDoc doc;
    ASSERT_TRUE(doc.SetSeries({series(0, 1, {9, 0, 2, 1})}).ok());
    EXPECT_EQ(doc.YMaximum(0, false), 9);
    // Skipping class 0 drops its 9, which leaves 2 in class 2 as the maximum.
    EXPECT_EQ(doc.YMaximum(0, true), 2);
    // Classes 1..3 hold 0 + 2 + 1 = 3, whichever order the two ends are given in.
    EXPECT_EQ(doc.SelectedCount(0, 3, 1), 3);    // either order
    // Ends outside 0..3 are clamped to the whole curve, 9 + 0 + 2 + 1 = 12.
    EXPECT_EQ(doc.SelectedCount(0, -5, 99), 12); // clamped
    // A count of 3 out of the total 12 is 25 percent.
    EXPECT_DOUBLE_EQ(doc.PercentSelected(0, 3), 25);
}

TEST(HistDoc, EmptyHistogramHasUndefinedMoments) {
    CHistDoc doc;
    ASSERT_TRUE(doc.SetSeries({series(0, 1, {0, 0, 0})}).ok());
    // A total of 0 makes the mean and the moments undefined, while the entropy of no pixels is 0.
    // PercentSelected returns 0 rather than dividing by the zero total.
    EXPECT_EQ(doc.LegendValues(0), "undefined\tundefined\tundefined\tundefined\t 0.0000\t");
    EXPECT_EQ(doc.PercentSelected(0, 0), 0);
}

TEST(HistDoc, HugeCountsDoNotWrapTheTotals) {
    CHistDoc doc;
    ASSERT_TRUE(doc.SetSeries({series(0, 1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu})}).ok());
    // Three counts of 0xFFFFFFFF add up to more than 32 bits hold, and the cumulative values keep
    // the exact sum.
    EXPECT_EQ(doc.Series(0).cumulative[2], 3ull * 0xFFFFFFFFull);
    EXPECT_EQ(doc.Total(0), 3.0 * 0xFFFFFFFFu);
    // Equal counts in classes 0, 1 and 2 give a mean index of 1 and an entropy of log2 3.
    EXPECT_DOUBLE_EQ(doc.Statistics(0).mean, 1);
    EXPECT_NEAR(doc.Statistics(0).entropy, std::log2(3.0), 1e-12);
}

TEST(HistDoc, RectangleExcludesRightAndBottom) {
    CDIB img = test::makeImage(4, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    HistogramSource src;
    src.channels = {&img};
    // The rectangle is left, top, right, bottom with right and bottom excluded. 1, 0, 3, 1 takes x
    // = 1 and x = 2 of row 0, which are the values 2 and 3.
    src.selection = {1, 0, 3, 1};
    src.title = "Img";
    CHistDoc doc;
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    const auto& c = doc.Series(0).counts;
    EXPECT_EQ(doc.Total(0), 2);
    EXPECT_EQ(c[2], 1u);
    EXPECT_EQ(c[3], 1u);
    EXPECT_EQ(doc.chart().description, "Img : From (1, 0) To (2, 0)");
    // A selection outside the image is refused and leaves the document as it was.
    src.selection = {10, 10, 12, 12};
    EXPECT_FALSE(doc.MakeFromImages(src).ok());
    EXPECT_EQ(doc.Total(0), 2);
}

TEST(HistDoc, StretchedHistogramRebinsThroughTheChannelTables) {
    CDIB a = test::makeImage(4, 1, 8, {0, 1, 1, 2});
    CDIB b = test::makeImage(4, 1, 8, {0, 1, 1, 2});
    CDIB c = test::makeImage(4, 1, 8, {0, 1, 1, 2});
    std::uint8_t invert[256], fold[256];
    for (int j = 0; j < 256; ++j) {
        invert[j] = static_cast<std::uint8_t>(255 - j);
        fold[j] = 9; // every byte on one level
    }
    HistogramSource src;
    src.channels = {&a, &b, &c};
    src.stretched = true;
    src.maps = {invert, fold}; // the third channel takes channel 0's table
    CHistDoc doc;
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    ASSERT_EQ(doc.SeriesCount(), 3);
    EXPECT_EQ(doc.chart().seriesNames, "Red|Green|Blue");
    EXPECT_TRUE(doc.chart().threeSeries);
    // Channels 0 and 2 both go through invert, so their values 0, 1, 1, 2 land in classes 255,
    // 254, 254 and 253.
    for (int s : {0, 2}) {
        const auto& k = doc.Series(s).counts;
        EXPECT_EQ(k[255], 1u);
        EXPECT_EQ(k[254], 2u);
        EXPECT_EQ(k[253], 1u);
        EXPECT_EQ(k[0], 0u);
    }
    // The green channel goes through fold, which puts all four pixels in class 9.
    EXPECT_EQ(doc.Series(1).counts[9], 4u);
    // Without any table the counts stay as they were.
    src.maps.clear();
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    EXPECT_EQ(doc.Series(0).counts[1], 2u);
}

TEST(HistDoc, WideDataUsesTheImageClasses) {
    CDIB img = test::makeImage(2, 2, 16, {1000, 1000, 3000, 3000});
    HistogramSource src;
    src.channels = {&img};
    CHistDoc doc;
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    const HistSeries& s = doc.Series(0);
    EXPECT_EQ(doc.Total(0), 4);
    // There are more classes than the two values present, so the classes span the data range
    // instead of one class per value.
    EXPECT_GT(s.counts.size(), 2u);
    // Two equal halves: the mean lies half-way between the classes of 1000 and 3000.
    EXPECT_NEAR(doc.Statistics(0).mean, 2000, s.width);
    EXPECT_NEAR(doc.Statistics(0).entropy, 1, 1e-12);
}

TEST(HistDoc, FileRoundTripKeepsSeriesAndLayout) {
    CHistDoc doc;
    ASSERT_TRUE(doc.SetSeries({series(-5.5, 0.25, {1, 2, 3}), series(100, 10, {7, 0})}).ok());
    doc.chart().description = "Desc";
    doc.chart().seriesNames = "A|B";
    doc.chart().source = {1, 2, 3, 4};
    const auto bytes = doc.WriteFile();
    const std::size_t h = headerSize([&] {
        ChartHeader c = doc.chart();
        return c;
    }());
    // After the header comes one 32-bit total word. Each series then adds a 4-byte class count,
    // 8-byte start and width, and 4 bytes per count: 20 + 12 and 20 + 8.
    ASSERT_EQ(bytes.size(), h + 4 + (20 + 12) + (20 + 8));
    le::Reader r(bytes);
    ChartHeader head;
    ASSERT_TRUE(readChartHeader(r, head).ok());
    EXPECT_EQ(head.items, (20 + 8 * 3) + (20 + 8 * 2)); // data block with cumulative areas
    EXPECT_EQ(head.series, 2);
    EXPECT_EQ(r.get<std::int32_t>(), 6); // T of series 0
    EXPECT_EQ(r.get<std::int32_t>(), 3);
    EXPECT_EQ(r.get<double>(), -5.5);
    EXPECT_EQ(r.get<double>(), 0.25);
    EXPECT_EQ(r.get<std::uint32_t>(), 1u);

    CHistDoc back;
    ASSERT_TRUE(back.ReadFile(bytes).ok());
    ASSERT_EQ(back.SeriesCount(), 2);
    EXPECT_EQ(back.Series(0).counts, doc.Series(0).counts);
    EXPECT_EQ(back.Series(1).counts, doc.Series(1).counts);
    EXPECT_EQ(back.Series(1).start, 100);
    EXPECT_EQ(back.Series(1).width, 10);
    EXPECT_EQ(back.chart().seriesNames, "A|B");
    EXPECT_EQ(back.chart().description, "Desc");
    EXPECT_EQ(back.chart().source, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(back.Total(1), 7);
    // Writing what was read reproduces the bytes, so no field is lost or reformatted in the round
    // trip.
    EXPECT_EQ(back.WriteFile(), bytes);

    test::TempDir dir;
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("h.hst")).ok());
    // A successful save clears the modified flag.
    EXPECT_FALSE(doc.IsModified());
    CHistDoc opened;
    ASSERT_TRUE(opened.OnOpenDocument(dir.path("h.hst")).ok());
    EXPECT_EQ(opened.WriteFile(), bytes);
    EXPECT_FALSE(opened.OnOpenDocument(dir.path("missing.hst")).ok());
}

TEST(HistDoc, OldFormatsGive256ClassesFromZero) {
    // Marks -1 and 3 are older forms. Both give 256 unit classes from 0, with the written counts
    // first and zeros after them.
    for (std::int16_t mark : {std::int16_t{-1}, std::int16_t{3}}) {
        le::Writer w;
        putOldHeader(w, mark, 3, 1);
        // The word after the header is the total, 15 = 4 + 5 + 6.
        w.put<std::int32_t>(15);
        for (std::uint32_t c : {4u, 5u, 6u}) w.put<std::uint32_t>(c);
        CHistDoc doc;
        ASSERT_TRUE(doc.ReadFile(w.data()).ok()) << mark;
        ASSERT_EQ(doc.SeriesCount(), 1);
        const HistSeries& s = doc.Series(0);
        EXPECT_EQ(s.counts.size(), 256u);
        EXPECT_EQ(s.start, 0);
        EXPECT_EQ(s.width, 1);
        EXPECT_EQ(s.counts[0], 4u);
        EXPECT_EQ(s.counts[2], 6u);
        EXPECT_EQ(s.counts[3], 0u);
        EXPECT_EQ(doc.Total(0), 15);
    }
    // Three series of an older file.
    le::Writer w;
    // There are two items per series and three series. Counts are read series by series, so the
    // third series holds 5 and 6.
    putOldHeader(w, -1, 2, 3);
    w.put<std::int32_t>(0);
    for (std::uint32_t c : {1u, 2u, 3u, 4u, 5u, 6u}) w.put<std::uint32_t>(c);
    CHistDoc doc;
    ASSERT_TRUE(doc.ReadFile(w.data()).ok());
    ASSERT_EQ(doc.SeriesCount(), 3);
    EXPECT_EQ(doc.Series(2).counts[1], 6u);
    EXPECT_EQ(doc.chart().seriesNames, "Red|Green|Blue");
}

TEST(HistDoc, DamagedFilesFailCleanly) {
    CHistDoc good;
    ASSERT_TRUE(good.SetSeries({series(0, 1, {1, 2, 3})}).ok());
    const auto bytes = good.WriteFile();
    // Every truncation fails, and the document keeps what it had.
    CHistDoc doc;
    ASSERT_TRUE(doc.SetSeries({series(0, 1, {42})}).ok());
    // Every prefix of the file, from empty up to one byte short, has to fail with BadFormat.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        Result r = doc.ReadFile(std::span(bytes).first(n));
        EXPECT_FALSE(r.ok()) << n;
        EXPECT_EQ(r.id(), Msg::BadFormat) << n;
    }
    EXPECT_EQ(doc.Series(0).counts, (std::vector<std::uint32_t>{42}));

    // The single series block takes the last 20 + 12 bytes, so its class count sits there, the
    // start 4 bytes later and the width 12 bytes later.
    const std::size_t countAt = bytes.size() - 4 * 3 - 20;
    // Copies the good bytes and stores value at byte offset at through le::store.
    auto patched = [&](auto value, std::size_t at) {
        auto b = bytes;
        le::store(b.data() + at, value);
        return b;
    };
    // A class count far beyond the file: refused before anything is allocated.
    EXPECT_FALSE(doc.ReadFile(patched(std::int32_t{0x7FFFFFFF}, countAt)).ok());
    // Zero and negative class counts are refused, just like too large ones.
    EXPECT_FALSE(doc.ReadFile(patched(std::int32_t{0}, countAt)).ok());
    EXPECT_FALSE(doc.ReadFile(patched(std::int32_t{-3}, countAt)).ok());
    EXPECT_FALSE(doc.ReadFile(patched(0.0, countAt + 12)).ok());         // width 0
    EXPECT_FALSE(doc.ReadFile(patched(std::nan(""), countAt + 4)).ok()); // start NaN
    // A wrong format mark.
    EXPECT_FALSE(doc.ReadFile(patched(std::int16_t{-7}, 0)).ok());
    // No series at all.
    EXPECT_FALSE(doc.ReadFile(patched(std::uint16_t{0}, 4)).ok());
    // More series announced than present.
    EXPECT_FALSE(doc.ReadFile(patched(std::uint16_t{0xFFFF}, 4)).ok());
    // An older file with more than 256 classes, and one whose counts are cut short.
    le::Writer w;
    // 300 classes is more than the 256 an older file may hold.
    putOldHeader(w, -1, 300, 1);
    w.put<std::int32_t>(0);
    for (int i = 0; i < 300; ++i) w.put<std::uint32_t>(1);
    EXPECT_FALSE(doc.ReadFile(w.data()).ok());
    le::Writer shortOld;
    putOldHeader(shortOld, -1, 4, 1);
    shortOld.put<std::int32_t>(0);
    shortOld.put<std::uint32_t>(1);
    EXPECT_FALSE(doc.ReadFile(shortOld.data()).ok());
    EXPECT_EQ(doc.Series(0).counts, (std::vector<std::uint32_t>{42}));
}

TEST(HistDoc, OldFilesWhoseSeriesHoldNoClassesAreRefused) {
    // Such series hold nothing, and take no bytes: 22 bytes announcing 65535 of them would
    // otherwise become 65535 series of 256 classes (200 MB with their cumulative counts).
    for (std::int16_t mark : {std::int16_t{-1}, std::int16_t{0}}) {
        le::Writer w;
        // Zero items per series with 65535 series: the file ends right after the total word.
        putOldHeader(w, mark, 0, 0xFFFF);
        w.put<std::int32_t>(0);
        CHistDoc doc;
        const Result r = doc.ReadFile(w.data());
        EXPECT_FALSE(r.ok()) << mark;
        EXPECT_EQ(r.id(), Msg::BadFormat) << mark;
        // IsEmpty shows that the refused read left no series behind.
        EXPECT_TRUE(doc.IsEmpty());
    }
}

namespace {

// Saves a w by h 8-bit image for the command-line tests and returns its path.
std::string saveImage(const test::TempDir& dir, const std::string& name, int w, int h, const std::vector<double>& v) {
    CImageDoc doc;
    CDIB img = test::makeImage(w, h, 8, v);
    doc.image().MoveFrom(img);
    doc.SetDescription("Test");
    const std::string path = dir.path(name);
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

} // namespace

TEST(HistCli, JsonCarriesCountsAndStatistics) {
    test::TempDir dir;
    std::vector<double> v(100, 10);
    for (std::size_t i = 50; i < 100; ++i) v[i] = 20;
    const std::string in = saveImage(dir, "two.dat", 10, 10, v);
    const std::string out = dir.path("out.hst");
    // Runs the histogram command with JSON on standard output and a .hst file written through
    // --out.
    const auto run = test::cli(dir, "histogram " + test::quote(in) + " --json --out " + test::quote(out));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.front(), '[');
    // Classes 0..9 hold zero and class 10 holds 50.
    EXPECT_NE(run.out.find("\"start\": 0, \"width\": 1, \"counts\": [0,0,0,0,0,0,0,0,0,0,50,0"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"total\": 100, \"mean\": 15, "), std::string::npos) << run.out;
    // The deviation is printed with 17 significant digits, so it is compared with the same %.17g
    // text.
    EXPECT_NE(run.out.find("\"std_dev\": " + fmt("%.17g", std::sqrt(2500.0 / 99))), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"skewness\": 0, "), std::string::npos);
    // The array closes right after the last series' entropy.
    EXPECT_NE(run.out.find("\"entropy\": 1}]"), std::string::npos) << run.out;
    CHistDoc saved;
    ASSERT_TRUE(saved.OnOpenDocument(out).ok());
    EXPECT_EQ(saved.Series(0).counts[20], 50u);
    EXPECT_EQ(saved.Total(0), 100);
}

TEST(HistCli, RectExcludesEdgesAndUndefinedIsNull) {
    test::TempDir dir;
    const std::string in = saveImage(dir, "row.dat", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    // The rectangle 1,1,2,2 takes only pixel (1, 1) from the second row 5..8, which has the value
    // 6.
    auto run = test::cli(dir, "histogram " + test::quote(in) + " --rect 1,1,2,2 --json");
    ASSERT_EQ(run.status, 0) << run.err;
    // One pixel counts as two, which gives an entropy of 0.5. The undefined skewness and kurtosis
    // appear as JSON null.
    EXPECT_NE(run.out.find("\"total\": 1, \"mean\": 6, \"std_dev\": 0, \"skewness\": null, \"kurtosis\": null, "
                           "\"entropy\": 0.5}"),
              std::string::npos)
        << run.out;
    run = test::cli(dir, "histogram " + test::quote(in) + " --rect 1,1,2,2");
    ASSERT_EQ(run.status, 0) << run.err;
    // Without --json the class lines and the legend values are printed as plain text.
    EXPECT_NE(run.out.find("6\t1\t1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" 6.0000\t 0.0000\tundefined\tundefined\t 0.5000\t"), std::string::npos) << run.out;
    // A rectangle past the 4-pixel width fails with status 2, and so does the empty rectangle
    // 2,0,2,1 below.
    run = test::cli(dir, "histogram " + test::quote(in) + " --rect 0,0,5,1");
    EXPECT_EQ(run.status, 2);
    run = test::cli(dir, "histogram " + test::quote(in) + " --rect 2,0,2,1");
    EXPECT_EQ(run.status, 2);
}

TEST(HistDoc, ColourImageGivesRedGreenBlueSeries) {
    // The pixels are packed as 0xRRGGBB: red is 0x0A in both, green is 0x14 and 0, and blue is
    // 0x20 and 0.
    const std::uint32_t rgb[2] = {0x0A1420, 0x0A0000};
    PackedBitmap b = CDIB::AllocateBlock(2, 1, 24);
    for (int x = 0; x < 2; ++x) {
        auto p = b.row(0).subspan(3 * static_cast<std::size_t>(x), 3);
        // Within each 3-byte pixel the bytes are stored blue, then green, then red.
        p[0] = static_cast<std::byte>(rgb[x] & 255);
        p[1] = static_cast<std::byte>((rgb[x] >> 8) & 255);
        p[2] = static_cast<std::byte>((rgb[x] >> 16) & 255);
    }
    CDIB img;
    ASSERT_TRUE(img.Attach(std::move(b), 1, PackedBitmap(), DataKind::Unsigned, nullptr));
    ASSERT_EQ(img.displayBits(), 24);
    HistogramSource src;
    src.channels = {&img};
    CHistDoc doc;
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    ASSERT_EQ(doc.SeriesCount(), 3);
    EXPECT_EQ(doc.chart().seriesNames, "Red|Green|Blue");
    EXPECT_EQ(doc.Series(0).counts[0x0A], 2u);
    EXPECT_EQ(doc.Series(1).counts[0x14], 1u);
    EXPECT_EQ(doc.Series(1).counts[0], 1u);
    EXPECT_EQ(doc.Series(2).counts[0x20], 1u);
}
