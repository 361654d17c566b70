// Transect documents: samples along a line, missing samples, statistics legend, series pens,
// positions along the line, the ".tsc" file with its older 8-bit form, damaged files and
// tarnu-cli transect.
#include "charts/transect_doc.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// Missing samples are NaN in every series, in sampling, in statistics and in the text copy.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Builds one series from the given samples and pen; colour and pen style default to 0.
TransectSeries samples(std::vector<double> v, std::int32_t colour = 0, std::int32_t style = 0) {
    TransectSeries s;
    s.colour = colour;
    s.penStyle = style;
    s.samples = std::move(v);
    return s;
}

// Measures a written chart header, so expected file sizes need not hard-code the header layout.
std::size_t headerSize(const ChartHeader& h) {
    le::Writer w;
    writeChartHeader(w, h);
    return w.data().size();
}

} // namespace

TEST(TransectDoc, SamplesAlongALineWithTheirStatistics) {
    // 5 x 2 image: row 0 holds 10..50, row 1 holds 1..5.
    CDIB img = test::makeImage(5, 2, 8, {10, 20, 30, 40, 50, 1, 2, 3, 4, 5});
    TransectSource src;
    src.channels = {&img};
    src.line = {0, 0, 5, 0}; // stored end one beyond the last pixel (4, 0)
    src.title = "Scene";
    CTransectDoc doc;
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    ASSERT_EQ(doc.SeriesCount(), 1);
    EXPECT_EQ(doc.Items(), 5);
    EXPECT_EQ(doc.Series(0).samples, (std::vector<double>{10, 20, 30, 40, 50}));
    EXPECT_EQ(doc.Series(0).colour, 0); // one series is black
    // The description names the first and the last pixel actually sampled, not the stored end
    // point.
    EXPECT_EQ(doc.chart().description, "Scene : From (0, 0) To (4, 0)");
    EXPECT_EQ(doc.chart().items, 5);
    // Series made from images leave the document modified until it is saved.
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(CTransectDoc::LegendHeader(), "Minimum\tMaximum\tMean value");
    // Minimum, maximum and mean, each with four decimals and followed by a tab. The mean of 10..50
    // is 30.
    EXPECT_EQ(doc.LegendValues(0), " 10.0000\t 50.0000\t 30.0000\t");
    EXPECT_EQ(doc.ValueRange(), (std::pair<double, double>{10, 50}));
    EXPECT_EQ(doc.SeriesText(0), "10\n20\n30\n40\n50\n");

    // A vertical line upwards through the second column.
    src.line = {1, 1, 1, -1};
    // From (1, 1) up to the excluded end (1, -1): the samples are (1, 1) = 2 and (1, 0) = 20.
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    EXPECT_EQ(doc.Series(0).samples, (std::vector<double>{2, 20}));
}

TEST(TransectDoc, PixelsOutsideTheImageBreakTheLine) {
    CDIB img = test::makeImage(2, 1, 8, {7, 9});
    TransectSource src;
    src.channels = {&img};
    src.line = {-2, 0, 3, 0}; // pixels -2..2
    CTransectDoc doc;
    // Pixels off the image do not make sampling fail; those samples become NaN.
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    const auto& v = doc.Series(0).samples;
    ASSERT_EQ(v.size(), 5u);
    EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]) && std::isnan(v[4]));
    EXPECT_EQ(v[2], 7);
    EXPECT_EQ(v[3], 9);
    // A run is (start, length) over consecutive present samples; here indices 2 and 3.
    EXPECT_EQ(doc.Runs(0), (std::vector<SampleRun>{{2, 2}}));
    // The statistics skip missing samples: minimum 7, maximum 9, mean (7 + 9) / 2 = 8.
    EXPECT_EQ(doc.LegendValues(0), " 7.0000\t 9.0000\t 8.0000\t");
    // Missing samples print as "?" in the text copy.
    EXPECT_EQ(doc.SeriesText(0), "?\n?\n7\n9\n?\n");
}

TEST(TransectDoc, ALoneSampleBetweenGapsIsARunOfOne) {
    CTransectDoc doc;
    ASSERT_TRUE(doc.SetSeries({samples({1, kNan, 4, kNan, 2, 3})}).ok());
    // The NaNs at 1 and 3 split the series into runs at 0 (one sample), 2 (one) and 4 (two).
    EXPECT_EQ(doc.Runs(0), (std::vector<SampleRun>{{0, 1}, {2, 1}, {4, 2}}));
    // Mean over the four present samples: (1 + 4 + 2 + 3) / 4 = 2.5.
    EXPECT_EQ(doc.LegendValues(0), " 1.0000\t 4.0000\t 2.5000\t");
}

TEST(TransectDoc, AllMissingIsUndefinedThreeTimes) {
    CTransectDoc doc;
    ASSERT_TRUE(doc.SetSeries({samples({kNan, kNan})}).ok());
    // With no present sample every statistic reads "undefined".
    EXPECT_EQ(doc.LegendValues(0), "undefined\tundefined\tundefined\t");
    EXPECT_TRUE(doc.Runs(0).empty());
    // Without any present sample the value range falls back to 0..1.
    EXPECT_EQ(doc.ValueRange(), (std::pair<double, double>{0, 1}));
}

TEST(TransectDoc, ValueRangeSpansTheSeriesOrTheProfileSecond) {
    CTransectDoc doc;
    ASSERT_TRUE(doc.SetSeries({samples({1, 5}), samples({-2, 3}), samples({kNan, 0})}).ok());
    // Normally the range spans all series, NaN skipped: -2 from series 1, 5 from series 0.
    EXPECT_EQ(doc.ValueRange(), (std::pair<double, double>{-2, 5}));
    doc.SetProfile(true);
    // In profile mode only the second series sets the range: -2..3.
    EXPECT_EQ(doc.ValueRange(), (std::pair<double, double>{-2, 3}));
    EXPECT_FALSE(doc.SetSeries({samples({1, 2}), samples({1})}).ok()); // unequal lengths
    // An empty series list is refused as well.
    EXPECT_FALSE(doc.SetSeries({}).ok());
}

TEST(TransectDoc, SeriesPensFollowTheTable) {
    // DefaultColour(index, count) returns a colour reference with red in the low byte. A single
    // series is black, and three series get red, green and blue.
    EXPECT_EQ(CTransectDoc::DefaultColour(0, 1), 0);
    EXPECT_EQ(CTransectDoc::DefaultColour(0, 3), 0x0000FF); // red as a colour reference
    EXPECT_EQ(CTransectDoc::DefaultColour(1, 3), 0x00FF00);
    EXPECT_EQ(CTransectDoc::DefaultColour(2, 3), 0xFF0000);
    // Thirteen series use a longer table. Index 12 repeats red (0x0000FF) but gets pen style 1
    // where index 11 has style 0.
    EXPECT_EQ(CTransectDoc::DefaultColour(4, 13), 0x00FFFF); // yellow
    EXPECT_EQ(CTransectDoc::DefaultColour(6, 13), 0x000080);
    EXPECT_EQ(CTransectDoc::DefaultColour(11, 13), 0xC0C0C0);
    EXPECT_EQ(CTransectDoc::DefaultColour(12, 13), 0x0000FF);
    EXPECT_EQ(CTransectDoc::DefaultStyle(11, 13), 0);
    EXPECT_EQ(CTransectDoc::DefaultStyle(12, 13), 1);
}

TEST(TransectDoc, TextCopyTakesANumberFormat) {
    CTransectDoc doc;
    ASSERT_TRUE(doc.SetSeries({samples({1.5, kNan, 2})}).ok());
    // The format is applied to each present sample; missing ones still print "?".
    EXPECT_EQ(doc.SeriesText(0, "%.2f"), "1.50\n?\n2.00\n");
    EXPECT_EQ(doc.SeriesText(0, "%s"), "1.5\n?\n2\n");    // not a number format: %g
    EXPECT_EQ(doc.SeriesText(0, "%g %g"), "1.5\n?\n2\n"); // two conversions: %g
}

TEST(TransectDoc, StretchedSamplesAreTableEntries) {
    // Two equal 3 x 1 channels; r is passed twice, so the first and third series read the same
    // image.
    CDIB r = test::makeImage(3, 1, 8, {0, 1, 2});
    CDIB g = test::makeImage(3, 1, 8, {0, 1, 2});
    std::uint8_t invert[256];
    for (int j = 0; j < 256; ++j) invert[j] = static_cast<std::uint8_t>(255 - j);
    TransectSource src;
    src.channels = {&r, &g, &r};
    src.line = {0, 0, 3, 0};
    src.stretched = true;
    // One table is given and all three series come out inverted: 0, 1, 2 become 255, 254, 253.
    src.maps = {invert};
    CTransectDoc doc;
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    ASSERT_EQ(doc.SeriesCount(), 3);
    // Three channels get the series names Red, Green and Blue.
    EXPECT_EQ(doc.chart().seriesNames, "Red|Green|Blue");
    for (int s = 0; s < 3; ++s) EXPECT_EQ(doc.Series(s).samples, (std::vector<double>{255, 254, 253}));
    EXPECT_EQ(doc.Series(1).colour, 0x00FF00);
}

TEST(TransectDoc, AProfileTakesOneSamplePerImageAtThePixel) {
    // a and c are 8-bit and b is 16-bit; at (1, 0) they hold 2, 20 and 8.
    CDIB a = test::makeImage(3, 2, 8, {1, 2, 3, 4, 5, 6});
    CDIB b = test::makeImage(3, 2, 16, {10, 20, 30, 40, 50, 60});
    CDIB c = test::makeImage(3, 2, 8, {7, 8, 9, 9, 9, 9});
    c.setNull(8, 0); // (1, 0) of c is null
    TransectSource src;
    // A profile takes one sample per channel in the order given: b's 20, then a's 2, then c's null
    // pixel as NaN.
    src.channels = {&b, &a, &c};
    src.title = "Stack";
    CTransectDoc doc;
    ASSERT_TRUE(doc.MakeProfile(src, 1, 0).ok());
    EXPECT_TRUE(doc.IsProfile());
    EXPECT_TRUE(doc.IsModified());
    ASSERT_EQ(doc.SeriesCount(), 1);
    EXPECT_EQ(doc.Items(), 3);
    ASSERT_EQ(doc.Series(0).samples.size(), 3u);
    EXPECT_EQ(doc.Series(0).samples[0], 20);
    EXPECT_EQ(doc.Series(0).samples[1], 2);
    EXPECT_TRUE(std::isnan(doc.Series(0).samples[2]));
    EXPECT_EQ(doc.chart().description, "Stack: At (1, 0)");
    EXPECT_EQ(doc.chart().seriesNames, "Pixel (1, 0)");
    EXPECT_EQ(doc.Series(0).colour, 0);

    // A pixel outside the images gives missing samples; the file keeps the profile flag.
    ASSERT_TRUE(doc.MakeProfile(src, 3, 0).ok());
    for (double v : doc.Series(0).samples) EXPECT_TRUE(std::isnan(v));
    // At (0, 1) the samples are 40 from b, 4 from a and 9 from c, checked after a write and read.
    ASSERT_TRUE(doc.MakeProfile(src, 0, 1).ok());
    CTransectDoc back;
    ASSERT_TRUE(back.ReadFile(doc.WriteFile()).ok());
    EXPECT_TRUE(back.IsProfile());
    EXPECT_EQ(back.Series(0).samples, (std::vector<double>{40, 4, 9}));

    CTransectDoc none;
    // With no channels, making a profile fails and the document stays empty.
    EXPECT_FALSE(none.MakeProfile(TransectSource{}, 0, 0).ok());
    EXPECT_TRUE(none.IsEmpty());
}

TEST(TransectDoc, AStretchedProfileTakesTheTableEntriesOfTheDisplayBytes) {
    CDIB a = test::makeImage(2, 1, 8, {3, 4});
    CDIB b = test::makeImage(2, 1, 8, {5, 6});
    std::uint8_t twice[256], invert[256];
    for (int j = 0; j < 256; ++j) {
        // twice is capped at 255 so every entry fits a byte.
        twice[j] = static_cast<std::uint8_t>(std::min(255, 2 * j));
        invert[j] = static_cast<std::uint8_t>(255 - j);
    }
    TransectSource src;
    src.channels = {&a, &b};
    src.stretched = true;
    src.maps = {twice, invert};
    src.seriesNames = {"here"};
    CTransectDoc doc;
    // At (1, 0) a's 4 goes through twice to give 8, and b's 6 goes through invert to give 249: one
    // table per channel, in order.
    ASSERT_TRUE(doc.MakeProfile(src, 1, 0).ok());
    EXPECT_EQ(doc.Series(0).samples, (std::vector<double>{8, 249}));
    // A given series name replaces the default "Pixel (x, y)" name.
    EXPECT_EQ(doc.chart().seriesNames, "here");
}

TEST(TransectDoc, SampleIndexMapsToPositionsAlongTheLine) {
    CDIB img = test::makeImage(6, 6, 8, std::vector<double>(36, 1));
    CoordModel coords;
    // Pixel (x, y) maps to X = 1000 + 10x and Y = 2000 - 10y, as the checks on pixel (3, 1) show.
    coords.SetLinear(CoordType::Metres, 1000, 2000, 10, -10);
    TransectSource src;
    src.channels = {&img};
    src.coords = coords;
    src.line = {1, 1, 5, 2}; // pixels (1, 1) .. (4, 1)
    CTransectDoc doc;
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    // The y end of 2 is excluded, so the line stays on row 1 and gives four samples, x = 1..4.
    EXPECT_EQ(doc.Items(), 4);
    auto [X, Y] = doc.MapPosition(2); // pixel (3, 1)
    EXPECT_NEAR(X, 1030, 1e-9);
    EXPECT_NEAR(Y, 1990, 1e-9);
    auto [x, y] = doc.PixelPosition(2);
    EXPECT_NEAR(x, 3, 1e-9);
    EXPECT_NEAR(y, 1, 1e-9);
    EXPECT_EQ(doc.ImageCoords(), coords);

    src.line = {0, 0, 4, 4}; // diagonal (0, 0) .. (3, 3)
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    // On the diagonal, index 2 is pixel (2, 2): one step on each axis per sample.
    std::tie(x, y) = doc.PixelPosition(2);
    EXPECT_NEAR(x, 2, 1e-9);
    EXPECT_NEAR(y, 2, 1e-9);
}

TEST(TransectDoc, OverlongLineIsRefusedBeforeSampling) {
    CDIB img = test::makeImage(2, 2, 8, {1, 2, 3, 4});
    TransectSource src;
    src.channels = {&img};
    // A line two billion pixels long is refused before any sample is read, and the document stays
    // empty.
    src.line = {0, 0, 2000000000, 0};
    CTransectDoc doc;
    EXPECT_FALSE(doc.MakeFromImages(src).ok());
    EXPECT_TRUE(doc.IsEmpty());
}

TEST(TransectDoc, FileRoundTripKeepsSamplesPensAndCoordinates) {
    CTransectDoc doc;
    // Two series of three samples, with a NaN and 1e300 to show that doubles survive unchanged,
    // plus unusual pens.
    ASSERT_TRUE(doc.SetSeries({samples({1.25, kNan, -3}, 0x123456, 2), samples({0, 1e300, 5}, 0xFF, 9)}).ok());
    doc.SetProfile(true);
    doc.chart().description = "Line";
    doc.chart().seriesNames = "a|b";
    const auto bytes = doc.WriteFile();
    ASSERT_FALSE(bytes.empty());
    const std::size_t h = headerSize(doc.chart());
    const std::size_t record = CoordModel().Write().size();
    // Expected size: header, a 2-byte profile flag, then per series a 4-byte colour, a 4-byte
    // style and three 8-byte samples ((3 + 1) * 8 bytes), plus two coordinate records each with a
    // 2-byte length.
    EXPECT_EQ(bytes.size(), h + 2 + (3 + 1) * 2 * 8 + 2 * (2 + record));
    le::Reader r(bytes);
    ChartHeader head;
    ASSERT_TRUE(readChartHeader(r, head).ok());
    EXPECT_EQ(head.items, 3);
    EXPECT_EQ(head.series, 2);
    // Right after the header: the profile flag, then series 0's colour and style, then its first
    // sample.
    EXPECT_EQ(r.get<std::int16_t>(), 1);
    EXPECT_EQ(r.get<std::int32_t>(), 0x123456);
    EXPECT_EQ(r.get<std::int32_t>(), 2);
    EXPECT_EQ(r.get<double>(), 1.25);

    CTransectDoc back;
    ASSERT_TRUE(back.ReadFile(bytes).ok());
    EXPECT_TRUE(back.IsProfile());
    ASSERT_EQ(back.SeriesCount(), 2);
    EXPECT_EQ(back.Series(0).samples[0], 1.25);
    EXPECT_TRUE(std::isnan(back.Series(0).samples[1]));
    EXPECT_EQ(back.Series(1).samples[1], 1e300);
    EXPECT_EQ(back.Series(1).penStyle, 9);
    EXPECT_EQ(back.chart().seriesNames, "a|b");
    // Writing the loaded document again gives identical bytes.
    EXPECT_EQ(back.WriteFile(), bytes);

    // Coordinates travel with the file.
    CDIB img = test::makeImage(6, 6, 8, std::vector<double>(36, 1));
    TransectSource src;
    src.channels = {&img};
    src.coords.SetLinear(CoordType::Degrees, 10, 50, 0.5, -0.25);
    src.line = {1, 1, 5, 2};
    ASSERT_TRUE(doc.MakeFromImages(src).ok());
    test::TempDir dir;
    // Saving and opening through a path keeps the positions along the line and the image
    // coordinates, so map positions match.
    ASSERT_TRUE(doc.OnSaveDocument(dir.path("t.tsc")).ok());
    CTransectDoc opened;
    ASSERT_TRUE(opened.OnOpenDocument(dir.path("t.tsc")).ok());
    EXPECT_EQ(opened.AlongLine(), doc.AlongLine());
    EXPECT_EQ(opened.ImageCoords(), src.coords);
    EXPECT_EQ(opened.MapPosition(1), doc.MapPosition(1));
}

TEST(TransectDoc, OldFormHoldsEightBitSamples) {
    // Header of mark -1: items 3, series 2, text colour, four empty texts, show flag.
    le::Writer w;
    w.put<std::int16_t>(-1);
    w.put<std::uint16_t>(3);
    w.put<std::uint16_t>(2);
    w.put<std::int32_t>(0);
    for (int i = 0; i < 4; ++i) w.put<std::uint8_t>(0);
    w.put<std::uint16_t>(1);
    // Six sample bytes, series 0 then series 1, three each.
    for (std::uint8_t b : {0, 128, 255, 1, 2, 3}) w.put<std::uint8_t>(b);
    CTransectDoc doc;
    ASSERT_TRUE(doc.ReadFile(w.data()).ok());
    ASSERT_EQ(doc.SeriesCount(), 2);
    EXPECT_EQ(doc.Series(0).samples, (std::vector<double>{0, 128, 255}));
    EXPECT_EQ(doc.Series(1).samples, (std::vector<double>{1, 2, 3}));
    // The two series read from the old form get the red and green default pens.
    EXPECT_EQ(doc.Series(0).colour, 0x0000FF);
    EXPECT_EQ(doc.Series(1).colour, 0x00FF00);
    EXPECT_FALSE(doc.IsProfile());
    // One byte short.
    auto b = w.data();
    b.pop_back();
    // Dropping the last byte leaves the sample block short, so reading fails.
    EXPECT_FALSE(doc.ReadFile(b).ok());
    // The oldest header: the mark is the item count, one series.
    le::Writer o;
    // A non-negative first word is the item count itself (2), with no series count field after it.
    o.put<std::int16_t>(2);
    o.put<std::int32_t>(0);
    for (int i = 0; i < 4; ++i) o.put<std::uint8_t>(0);
    o.put<std::uint16_t>(1);
    o.put<std::uint8_t>(40);
    o.put<std::uint8_t>(41);
    ASSERT_TRUE(doc.ReadFile(o.data()).ok());
    EXPECT_EQ(doc.Series(0).samples, (std::vector<double>{40, 41}));
    // This form holds one series, which gets the black pen.
    EXPECT_EQ(doc.Series(0).colour, 0);
}

TEST(TransectDoc, DamagedFilesFailCleanly) {
    CTransectDoc good;
    ASSERT_TRUE(good.SetSeries({samples({1, 2, 3})}).ok());
    const auto bytes = good.WriteFile();
    CTransectDoc doc;
    ASSERT_TRUE(doc.SetSeries({samples({42})}).ok());
    // Every prefix shorter than the full file must fail with BadFormat.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        Result r = doc.ReadFile(std::span(bytes).first(n));
        EXPECT_EQ(r.id(), Msg::BadFormat) << n;
    }
    // Copies the file and stores a little-endian value at a byte offset.
    auto patched = [&](auto value, std::size_t at) {
        auto b = bytes;
        le::store(b.data() + at, value);
        return b;
    };
    // Offset 0 holds the mark, offset 2 the item count and offset 4 the series count.
    EXPECT_FALSE(doc.ReadFile(patched(std::uint16_t{0xFFFF}, 2)).ok()); // items beyond the file
    EXPECT_FALSE(doc.ReadFile(patched(std::uint16_t{0xFFFF}, 4)).ok()); // series beyond the file
    EXPECT_FALSE(doc.ReadFile(patched(std::uint16_t{0}, 2)).ok());      // no samples
    EXPECT_FALSE(doc.ReadFile(patched(std::int16_t{-9}, 0)).ok());      // wrong mark
    // A coordinate record of a size no model has.
    const std::size_t record = CoordModel().Write().size();
    // The last coordinate record is preceded by its 2-byte length. Patching that length to 8 less
    // than any written record must fail.
    const std::size_t secondLength = bytes.size() - record - 2;
    EXPECT_FALSE(doc.ReadFile(patched(static_cast<std::uint16_t>(record - 8), secondLength)).ok());
    // After all these failed reads the document still holds its single sample 42, so a failed read
    // leaves it unchanged.
    EXPECT_EQ(doc.Series(0).samples, (std::vector<double>{42}));
}

namespace {

// Saves a w x h 8-bit image document as in.dat in the temporary directory and returns the path the
// command-line runs read.
std::string saveImage(const test::TempDir& dir, int w, int h, const std::vector<double>& v) {
    CImageDoc doc;
    CDIB img = test::makeImage(w, h, 8, v);
    doc.image().MoveFrom(img);
    doc.SetDescription("Test");
    const std::string path = dir.path("in.dat");
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

} // namespace

TEST(TransectCli, PrintsSamplesAndSavesTheFile) {
    test::TempDir dir;
    const std::string in = saveImage(dir, 4, 2, {10, 20, 30, 40, 50, 60, 70, 80});
    const std::string out = dir.path("line.tsc");
    // On the command line both ends are inclusive: 1,0,3,0 samples x = 1, 2 and 3 on row 0.
    auto run = test::cli(dir, "transect " + test::quote(in) + " 1,0,3,0 --out " + test::quote(out));
    ASSERT_EQ(run.status, 0) << run.err;
    // Each line holds the sample index, a tab and the value.
    EXPECT_EQ(run.out, "0\t20\n1\t30\n2\t40\n");
    CTransectDoc saved;
    ASSERT_TRUE(saved.OnOpenDocument(out).ok());
    EXPECT_EQ(saved.Series(0).samples, (std::vector<double>{20, 30, 40}));

    // Backwards and partly outside the image; a diagonal.
    run = test::cli(dir, "transect " + test::quote(in) + " 5,1,2,1");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0\t?\n1\t?\n2\t80\n3\t70\n");
    // The diagonal (0, 0) to (1, 1) reads 10 from row 0, then 60 from row 1.
    run = test::cli(dir, "transect " + test::quote(in) + " 0,0,1,1");
    EXPECT_EQ(run.out, "0\t10\n1\t60\n");
    // Three coordinates are not a line, so the command exits with status 2.
    run = test::cli(dir, "transect " + test::quote(in) + " 0,0,1");
    EXPECT_EQ(run.status, 2);
}
