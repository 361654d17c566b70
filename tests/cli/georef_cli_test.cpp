// tarnu-cli coords, gcp fit and resample: models printed and set, fits from CSV files and GCP
// tables, resampled images against the core, and their errors.
#include "analysis/gcp_fit.h"
#include "analysis/resample_op.h"
#include "analysis/table.h"
#include "analysis/table_doc.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

/// A 6 x 5 16-bit image (values 10 y + x), saved native, with coordinates when given.
std::string saveScene(const test::TempDir& dir, const std::string& name, const CoordModel* coords = nullptr) {
    // The values run row by row, so pixel (x, y) holds 10 y + x: (3, 2) holds 23 and (5, 4) holds
    // 45, which the coords and resample tests read back.
    std::vector<double> v;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) v.push_back(10 * y + x);
    CImageDoc doc;
    CDIB img = test::makeImage(6, 5, 16, v);
    doc.image().MoveFrom(img);
    // Without coordinates the document keeps its default model, which the coords test prints as
    // type 0 with forward x "0 1 0".
    if (coords) doc.SetCoordinates(*coords);
    const std::string path = dir.path(name);
    // A failed save only marks the test as failed; the path is still returned, so a later read of
    // it fails too.
    EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
    return path;
}

std::string writeText(const test::TempDir& dir, const std::string& name, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned; binary mode keeps the "\r\n" ending of kCsv as
    // written.
    std::ofstream(dir.path(name), std::ios::binary) << text;
    return dir.path(name);
}

/// The image a native file holds (an empty document when it cannot be read).
CImageDoc& readImage(const std::string& path) {
    // Every opened document stays in this static vector until the program ends, so the returned
    // reference outlives the call; each call adds one entry.
    static std::vector<std::unique_ptr<CImageDoc>> kept;
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    const Result r = OpenImageFile(path, q, docs);
    EXPECT_TRUE(r.ok() && docs.size() == 1) << path << ": " << r.text();
    // When the open fails, an empty document is kept instead so callers still get a reference; the
    // EXPECT above has already recorded the failure.
    kept.push_back(docs.empty() ? std::make_unique<CImageDoc>() : std::move(docs[0]));
    return *kept.back();
}

// Five points of slave = (2 mx + 1, 3 my - 2), exact, and one off by a pixel.
const char* kCsv = "master_x,master_y,slave_x,slave_y\n"
                   "0,0,1,-2\n"
                   "10,0,21,-2\n"
                   "0,10,1,28\n"
                   "# a comment\n"
                   "10,10,21,28\n"
                   "5,5,12,13\r\n";

} // namespace

TEST(CoordsCli, PrintsTheModelAndSetsALinearOne) {
    test::TempDir dir;
    const std::string in = saveScene(dir, "in.dat");
    const CliRun plain = cli(dir, "coords " + quote(in));
    ASSERT_EQ(plain.status, 0) << plain.err;
    // In the default model, map x is 0 + 1·column + 0·row, so it is the pixel column itself.
    EXPECT_NE(plain.out.find("type: 0 (pixel)\norder: 1\nforward x: 0 1 0\n"), std::string::npos) << plain.out;
    // The four numbers after the type come back in the JSON below as the origin (-10.5, 60), the
    // pixel width 0.25 and the pixel height -0.125.
    const CliRun set =
        cli(dir, "coords " + quote(in) + " --set degrees,-10.5,60,0.25,-0.125 --out " + quote(dir.path("geo.dat")));
    ASSERT_EQ(set.status, 0) << set.err;
    const CliRun json = cli(dir, "coords " + quote(dir.path("geo.dat")) + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["type"], 2);
    EXPECT_EQ(j["set"], true);
    EXPECT_EQ(j["forward_x"], (std::vector<double>{-10.5, 0.25, 0}));
    EXPECT_EQ(j["forward_y"], (std::vector<double>{60, 0, -0.125}));
    EXPECT_EQ(j["pixel_height"], -0.125);
    // The corners are those of the first and last pixels of the 6 x 5 image, at column 5 and row
    // 4: -10.5 + 5 × 0.25 = -9.25 and 60 + 4 × -0.125 = 59.5.
    EXPECT_EQ(j["corners"], (std::vector<double>{-10.5, 60, -9.25, 59.5}));
    // The pixels are those of the source.
    EXPECT_EQ(readImage(dir.path("geo.dat")).image().GetValue(3, 2), 23);
}

TEST(CoordsCli, RefusesBadSettings) {
    test::TempDir dir;
    const std::string in = quote(saveScene(dir, "in.dat"));
    const std::string out = " --out " + quote(dir.path("o.dat"));
    struct Case {
        std::string args, says;
    };
    // The third case has a pixel width of 0; the fourth has a non-number in the place of that
    // width.
    const Case cases[] = {
        {" --set metres,1,2,3", "--set wants 4 numbers"},
        {" --set feet,1,2,3,4", "the type must be pixel, metres or degrees"},
        {" --set metres,1,2,0,4", "must not be 0"},
        {" --set metres,1,2,x,4", "--set wants 4 numbers"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(dir, "coords " + in + c.args + out);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // A --set without --out is refused, so coords never changes its input file in place.
    EXPECT_NE(cli(dir, "coords " + in + " --set metres,1,2,3,4").err.find("--set and --out go together"),
              std::string::npos);
    // None of the refused runs left an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat")));
}

TEST(GcpCli, FitsACsvFileAsTheCoreDoes) {
    test::TempDir dir;
    const std::string csv = writeText(dir, "g.csv", kCsv);
    const CliRun r = cli(dir, "gcp fit " + quote(csv) + " --order 1 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    // These are the same five points given straight to the core. The CLI must match its fit to
    // double precision, so the comment line in kCsv was skipped and its "\r\n" row was read.
    const std::vector<GcpPair> pts = {{0, 0, 1, -2}, {10, 0, 21, -2}, {0, 10, 1, 28}, {10, 10, 21, 28}, {5, 5, 12, 13}};
    GcpAnalysis a;
    ASSERT_TRUE(AnalyseGcps(pts, 1, false, a).ok());
    // An order 1 fit has three terms for each axis in each direction.
    for (int t = 0; t < 3; ++t) {
        EXPECT_DOUBLE_EQ(j["forward_x"][t].get<double>(), a.forward.x[static_cast<std::size_t>(t)]);
        EXPECT_DOUBLE_EQ(j["forward_y"][t].get<double>(), a.forward.y[static_cast<std::size_t>(t)]);
        EXPECT_DOUBLE_EQ(j["inverse_x"][t].get<double>(), a.inverse.x[static_cast<std::size_t>(t)]);
        EXPECT_DOUBLE_EQ(j["inverse_y"][t].get<double>(), a.inverse.y[static_cast<std::size_t>(t)]);
    }
    ASSERT_EQ(j["residuals"].size(), 5u);
    // Point 4 is (5, 5) → (12, 13), while the exact map gives (11, 13), so its residual is the one
    // that is not zero.
    EXPECT_DOUBLE_EQ(j["residuals"][4].get<double>(), a.residuals[4]);
    EXPECT_DOUBLE_EQ(j["rms"].get<double>(), a.rms);
    EXPECT_EQ(j["leave_one_out"].size(), 5u);
    const CliRun text = cli(dir, "gcp fit " + quote(csv));
    ASSERT_EQ(text.status, 0) << text.err;
    char rms[32];
    // The text form prints the rms with three decimals.
    std::snprintf(rms, sizeof rms, "rms: %.3f\n", a.rms);
    EXPECT_NE(text.out.find(rms), std::string::npos) << text.out;
}

TEST(GcpCli, ReadsTheUsedRowsOfAGcpTable) {
    test::TempDir dir;
    auto doc = makeGcpTable("g", "", "", 1, "", "");
    auto& t = static_cast<GcpTable&>(*doc->table());
    const double pts[4][4] = {
        {500000, 5000000, 0, 0}, {503000, 5000000, 100, 0}, {500000, 4997000, 0, 100}, {501500, 4998500, 50, 50}};
    for (int i = 0; i < 4; ++i) {
        // The slave pixel is (mx - 500000) / 30 and (5000000 - my) / 30, so forward x has 100 /
        // 3000 on master x and inverse y is -30 per slave row.
        t.setMasterPoint(i, pts[i][0], pts[i][1]);
        t.setSlavePoint(i, static_cast<int>(pts[i][2]), static_cast<int>(pts[i][3]));
    }
    // Row 4 has a master point but no slave point, so "points" below must be 4 and not 5.
    t.setMasterPoint(4, 0, 0); // no slave point: not used
    ASSERT_TRUE(doc->OnSaveDocument(dir.path("g.tbl")).ok());
    const CliRun r = cli(dir, "gcp fit " + quote(dir.path("g.tbl")) + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["points"], 4);
    EXPECT_EQ(j["master_mode"], 1);
    EXPECT_NEAR(j["forward_x"][1].get<double>(), 100.0 / 3000, 1e-12);
    EXPECT_NEAR(j["inverse_y"][2].get<double>(), -30, 1e-9);
    // All four used points lie on one exact affine map, so the rms is zero up to rounding.
    EXPECT_LT(j["rms"].get<double>(), 1e-6);
}

TEST(GcpCli, RefusesTooFewPointsBadRowsAndOtherTables) {
    test::TempDir dir;
    const std::string csv = quote(writeText(dir, "g.csv", kCsv));
    // An order 2 fit needs 6 points and the CSV has only 5.
    const CliRun few = cli(dir, "gcp fit " + csv + " --order 2");
    EXPECT_EQ(few.status, 2);
    EXPECT_NE(few.err.find("There are too few control points for this transform. An order 2 transform needs 6"),
              std::string::npos)
        << few.err;
    // A refused fit prints nothing on stdout.
    EXPECT_EQ(few.out, "");
    const CliRun bad = cli(dir, "gcp fit " + quote(writeText(dir, "b.csv", "1,2,3,4\n1,2,3\n")));
    EXPECT_NE(bad.err.find("line 2 is not master_x,master_y,slave_x,slave_y"), std::string::npos) << bad.err;
    const CliRun table = cli(dir, "gcp fit " + quote(std::string(TARNU_TEST_DATA_DIR) + "/tables/classes.tbl"));
    EXPECT_NE(table.err.find("not a GCP table"), std::string::npos) << table.err;
    // Order 4 is outside 1..3 and is refused before any fitting is done.
    EXPECT_NE(cli(dir, "gcp fit " + csv + " --order 4").err.find("--order must be 1, 2 or 3"), std::string::npos);
    EXPECT_NE(cli(dir, "gcp frob " + csv).err.find("unknown gcp command frob"), std::string::npos);
    // Points on a line: a warning and the smallest-norm solution.
    const CliRun line = cli(dir, "gcp fit " + quote(writeText(dir, "l.csv", "0,0,0,0\n1,1,2,2\n2,2,4,4\n3,3,6,6\n")));
    EXPECT_EQ(line.status, 0);
    EXPECT_NE(line.err.find("warning"), std::string::npos);
    EXPECT_EQ(line.out.find("nan"), std::string::npos) << line.out;
}

TEST(ResampleCli, MatchesTheCoreOnTheGridOfTheOptions) {
    test::TempDir dir;
    CoordModel m;
    // Origin (1000, 2000) with 10 m pixels, and map y falls by 10 for each row down.
    m.SetLinear(CoordType::Metres, 1000, 2000, 10, -10);
    const std::string in = saveScene(dir, "in.dat", &m);
    // With 5 m pixels the window gives (1045 - 1005) / 5 + 1 = 9 columns and (1995 - 1965) / 5 + 1
    // = 7 rows, as asserted below.
    const CliRun r = cli(dir, "resample " + quote(in) + " " + quote(dir.path("o.dat")) +
                                  " --method bilinear --window 1005,1995,1045,1965 --pixel 5,-5");
    ASSERT_EQ(r.status, 0) << r.err;
    CImageDoc& out = readImage(dir.path("o.dat"));
    EXPECT_EQ(out.image().width(), 9);
    EXPECT_EQ(out.image().height(), 7);
    EXPECT_EQ(out.coords().type(), CoordType::Metres);
    EXPECT_EQ(out.coords().toMap(0, 0), (std::pair<double, double>{1005, 1995}));
    // (1010, 1990) is source pixel (1, 1): 11; (1015, 1985) between 11, 12, 21 and 22.
    EXPECT_EQ(out.image().GetValue(1, 1), 11);
    // (1015, 1985) is source position (1.5, 1.5), so bilinear gives the mean of 11, 12, 21 and 22,
    // which is 16.5, rounded in the 16-bit output.
    EXPECT_EQ(out.image().GetValue(2, 2), std::round(16.5));
    // --size divides the window instead.
    const CliRun s = cli(dir, "resample " + quote(in) + " " + quote(dir.path("s.dat")) +
                                  " --method nearest --window 1000,2000,1050,1960 --size 3x3");
    ASSERT_EQ(s.status, 0) << s.err;
    CImageDoc& sized = readImage(dir.path("s.dat"));
    EXPECT_EQ(sized.coords().pixelWidth(), 25);
    EXPECT_EQ(sized.coords().pixelHeight(), -20);
    // Map point (1050, 1960) is source pixel ((1050 - 1000) / 10, (2000 - 1960) / 10), which is
    // (5, 4).
    EXPECT_EQ(sized.image().GetValue(2, 2), 45); // (1050, 1960): pixel (5, 4)
}

TEST(ResampleCli, ControlPointsRectifyTheImage) {
    test::TempDir dir;
    const std::string in = saveScene(dir, "in.dat");
    // Master = slave mirrored left to right and shifted: master x = 100 - 2 sx, master y = 2 sy.
    const std::string csv = writeText(dir, "g.csv", "100,0,0,0\n90,0,5,0\n100,8,0,4\n90,8,5,4\n");
    const CliRun r = cli(dir, "resample " + quote(in) + " " + quote(dir.path("o.dat")) + " --method nearest --gcps " +
                                  quote(csv) + " --window 90,0,100,8 --pixel 2,2");
    ASSERT_EQ(r.status, 0) << r.err;
    CImageDoc& out = readImage(dir.path("o.dat"));
    ASSERT_EQ(out.image().width(), 6);
    ASSERT_EQ(out.image().height(), 5);
    // Output column c lies at master x 90 + 2c: slave column 5 - c.
    for (int c = 0; c < 6; ++c) EXPECT_EQ(out.image().GetValue(c, 1), 10 + 5 - c) << c;
}

TEST(ResampleCli, RefusesBadOptions) {
    test::TempDir dir;
    const std::string in = quote(saveScene(dir, "in.dat"));
    const std::string out = " " + quote(dir.path("o.dat"));
    struct Case {
        std::string args, says;
    };
    // The empty case leaves out --method; the fourth case has only one number in --size; the last
    // names a CSV that was never written.
    const Case cases[] = {
        {"", "resample wants --method"},
        {" --method sinc", "--method must be nearest, bilinear or cubic"},
        {" --method nearest --size 3", "--size wants COLSxROWS"},
        {" --method nearest --size 0x3", "--size wants whole COLSxROWS"},
        {" --method nearest --pixel 0,1", "must not be 0"},
        {" --method nearest --window 1,2,3", "--window wants 4 numbers"},
        {" --method nearest --order 2", "--order and --master-mode go with --gcps"},
        {" --method nearest --gcps " + quote(dir.path("none.csv")), "cannot be read"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(dir, "resample " + in + out + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    // No refused run wrote the output image.
    EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat")));
}
