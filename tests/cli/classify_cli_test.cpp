// tarnu-cli classify, training, accuracy and separability: a script builds a training-set
// table, classifies with every rule, and checks the class image and the JSON figures.
#include "analysis/table_doc.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace tarnu;
using test::cli;
using test::CliRun;
using test::quote;

namespace {

/// Three 8-bit bands of 12 x 4 pixels: columns 0-3 dark (class 0), 4-7 middle (class 1), 8-11
/// bright (class 2), with a small ripple so that every class has a variance.
struct Scene {
    // Holds the bands, training tables and outputs, and is removed with the scene.
    test::TempDir dir;
    std::vector<std::string> bands;
    Scene() {
        for (int b = 0; b < 3; ++b) {
            std::vector<double> v;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 12; ++x) v.push_back((x / 4) * 80 + 10 + b * 5 + ((x + y) % 3));
            CImageDoc doc;
            CDIB img = test::makeImage(12, 4, 8, v);
            // The pixel data is handed from the built image to the document before saving.
            doc.image().MoveFrom(img);
            const std::string path = dir.path("b" + std::to_string(b) + ".dat");
            EXPECT_TRUE(doc.OnSaveDocument(path, 3).ok());
            bands.push_back(path);
        }
    }
    // The three band paths, quoted, in band order.
    std::string in() const { return quote(bands[0]) + " " + quote(bands[1]) + " " + quote(bands[2]); }
    std::string q(const std::string& name) const { return quote(dir.path(name)); }
    /// A training table with one area per class.
    std::string training() const {
        const std::string t = q("t.tbl");
        for (int c = 0; c < 3; ++c) {
            // For c = 1 the area is "4,0,7,4". Twelve pixels are counted per class below, which
            // fits three columns by four rows.
            const std::string rect = std::to_string(c * 4) + ",0," + std::to_string(c * 4 + 3) + ",4";
            const CliRun r = cli(dir, "training add " + t + " --rect " + rect + " --class " + std::to_string(c));
            EXPECT_EQ(r.status, 0) << r.err;
            // Each add prints the number of areas now in the table: 1, 2, 3.
            EXPECT_EQ(r.out, std::to_string(c + 1) + "\n");
        }
        return t;
    }
};

// A nonzero status is recorded as a failure, but the output is still parsed.
nlohmann::json parse(const CliRun& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
}

} // namespace

TEST(ClassifyCli, UnsupervisedFindsTheThreeGroups) {
    Scene s;
    const auto j = parse(cli(s.dir, "classify unsupervised " + s.in() + " " + s.q("u.dat") + " --clusters 3 --json"));
    EXPECT_EQ(j["means"].size(), 3u);
    EXPECT_EQ(j["means"][0].size(), 3u);
    EXPECT_EQ(j["convergence_percent"], 100);
    // Each group is 4 columns by 4 rows, 16 pixels.
    EXPECT_EQ(j["counts"], nlohmann::json({16, 16, 16}));
    EXPECT_GE(j["passes"].get<int>(), 2);
    EXPECT_TRUE(std::filesystem::exists(s.dir.path("u.dat")));
    // Without --json, the convergence message.
    const CliRun text = cli(s.dir, "classify unsupervised " + s.in() + " " + s.q("u2.dat") + " --clusters 3");
    // rfind at position 0 tests whether the text starts with the message.
    EXPECT_EQ(text.out.rfind("Classification terminated on loop ", 0), 0u) << text.out;
}

TEST(ClassifyCli, EverySupervisedRuleAndTheAccuracyOfItsImage) {
    Scene s;
    const std::string t = s.training();
    // Two threshold rules, one parallelepiped with minimum-maximum limits, and one resolving
    // overlaps by the largest class with maximum likelihood for unclassified pixels.
    const std::string rules[] = {"centroid --probability 99.99", "maxlike --probability 99.99",
                                 "parallelepiped --limits minmax",
                                 "parallelepiped --overlap largest --unclassified ml"};
    for (const std::string& rule : rules) {
        SCOPED_TRACE(rule);
        const auto j =
            parse(cli(s.dir, "classify " + rule + " " + s.in() + " " + s.q("c.dat") + " --training " + t + " --json"));
        EXPECT_EQ(j["classes"], nlohmann::json({0, 1, 2}));
        EXPECT_EQ(j["counts"], nlohmann::json({12, 12, 12}));
        const auto acc = parse(cli(s.dir, "accuracy " + s.q("c.dat") + " " + t + " --json"));
        EXPECT_EQ(acc["classes"], nlohmann::json({"#000", "#001", "#002"}));
        EXPECT_EQ(acc["overall_percent"], 100);
        EXPECT_EQ(acc["kappa"], 1);
        // The matrix has one row for each class plus one for unclassified.
        EXPECT_EQ(acc["matrix"].size(), 4u); // three classes and unclassified
    }
    // Assess only: the accuracy table of the training areas.
    const auto assess = parse(cli(s.dir, "classify centroid " + s.in() + " " + s.q("a.tbl") + " --training " + t +
                                             " --probability 99.99 --assess --json"));
    // All 12 training pixels of class 1 land in class 1.
    EXPECT_EQ(assess["matrix"][1][1], 12);
    CTableDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(s.dir.path("a.tbl")).ok());
    // With --assess the output file is an accuracy matrix table, not a class image.
    EXPECT_EQ(doc.kind(), TableKind::Matrix);
}

TEST(ClassifyCli, SeparabilityOfEveryPair) {
    Scene s;
    const std::string t = s.training();
    const auto j = parse(cli(s.dir, "separability " + t + " " + s.in() + " --json"));
    // Three classes give three pairs.
    ASSERT_EQ(j["pairs"].size(), 3u);
    for (const auto& p : j["pairs"]) {
        // The groups are about 80 grey levels apart, so every pair is expected above these limits.
        EXPECT_GT(p["td"].get<double>(), 1900);
        EXPECT_GT(p["jm"].get<double>(), 1.9);
    }
    EXPECT_EQ(j["classes"][0]["pixels"], 12);
}

TEST(ClassifyCli, RefusalsSayWhatIsWrongAndWriteNothing) {
    Scene s;
    const std::string t = s.training();
    // Each refused command is paired with text its error message must contain.
    struct Row {
        std::string args, says;
    };
    const Row rows[] = {
        {"classify frobnicate " + s.in() + " " + s.q("o.dat"), "unknown rule frobnicate"},
        {"classify centroid " + s.in() + " " + s.q("o.dat"), "wants --training"},
        {"classify unsupervised " + s.in() + " " + s.q("o.dat") + " --clusters 1", "--clusters must be"},
        {"classify centroid " + s.in() + " " + s.q("o.dat") + " --training " + t + " --probability 100",
         "--probability must be"},
        {"classify parallelepiped " + s.in() + " " + s.q("o.dat") + " --training " + t + " --overlap big",
         "--overlap must be one of"},
        {"training add " + t + " --rect 0,0,1,1", "wants --class"},
        {"training add " + t + " --rect 3,0,1,1 --class 1", "--rect must have"},
        {"training remove " + t, "unknown training command remove"},
        {"accuracy " + quote(s.bands[0]) + " " + s.q("none.tbl"), "no such file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const CliRun r = cli(s.dir, row.args);
        // Exit status 2 marks a refused command.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    // None of the refused commands wrote the output image.
    EXPECT_FALSE(std::filesystem::exists(s.dir.path("o.dat")));
}
