// tarnu-cli separability: transformed divergence and Jeffries-Matusita distance of every pair
// of classes of a training-set table over bands.
#include "analysis/accuracy.h"
#include "analysis/classify_op.h"
#include "cli/classify_common.h"
#include "cli/command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tarnu::cli {
namespace {

// Reads the training-set table, opens the bands and gathers per-class statistics over the enabled
// areas, then prints every pair's separability as JSON or as tab-separated text; it always returns
// 0, and any failure dies first.
int runSeparability(const std::string& tablePath, const std::vector<std::string>& paths, ReadOptions& read) {
    const auto training = readTrainingTableOrDie(tablePath);
    const auto& table = static_cast<const TrainingSetTable&>(*training->table());
    const auto classTable = readClassTable(table, std::nullopt);
    const InputBands in = openBandsOrDie(paths, read.questions);
    // Areas are located against the first opened document, so every band is read through the same
    // rectangles.
    const std::vector<TableArea> areas = tableAreas(table, in.docs[0].get());
    std::vector<int> numbers;
    for (const TableArea& a : areas) numbers.push_back(a.classNumber);
    // The lower_bound below needs `used` in ascending order and holding every area's class number.
    const std::vector<int> used = usedClasses(numbers);
    // With fewer than two classes there is no pair to measure.
    if (used.size() < 2) die(tablePath + ": fewer than two classes own enabled areas");
    std::vector<TrainingArea> indexed;
    // Each area gets its class's position in `used`, so the statistics are indexed 0 to
    // used.size()-1 with no gaps; with used {2, 5, 9}, an area of class 5 gets index 1.
    for (const TableArea& a : areas)
        indexed.push_back(
            {a.rect, static_cast<int>(std::lower_bound(used.begin(), used.end(), a.classNumber) - used.begin())});
    const std::vector<ClassStats> stats = gatherClassStats(in.bands(), indexed, static_cast<int>(used.size()), true);
    // Each pair holds positions in `stats` (p.a, p.b), not class numbers; the output maps them
    // back through `used`.
    const auto pairs = pairSeparability(stats);
    if (read.json) {
        Json j;
        Json classes = Json::array();
        // stats[c] belongs to class used[c], since the areas were indexed by position in `used`.
        for (std::size_t c = 0; c < used.size(); ++c) {
            Json entry;
            entry["class"] = used[c];
            entry["label"] = classLabel(classTable.get(), used[c]);
            entry["pixels"] = stats[c].count;
            classes.push_back(entry);
        }
        j["classes"] = classes;
        Json list = Json::array();
        for (const ClassPairSeparability& p : pairs) {
            Json entry;
            entry["a"] = used[static_cast<std::size_t>(p.a)];
            entry["b"] = used[static_cast<std::size_t>(p.b)];
            entry["td"] = jsonNumber(p.td);
            entry["jm"] = jsonNumber(p.jm);
            list.push_back(entry);
        }
        j["pairs"] = list;
        std::printf("%s\n", jsonText(j).c_str());
        return 0;
    }
    std::printf("class a\tclass b\tTD\tJM\n");
    for (const ClassPairSeparability& p : pairs)
        std::printf("%s\t%s\t%.0f\t%.4f\n", classLabel(classTable.get(), used[static_cast<std::size_t>(p.a)]).c_str(),
                    classLabel(classTable.get(), used[static_cast<std::size_t>(p.b)]).c_str(), p.td, p.jm);
    return 0;
}

CommandRun declareSeparability(CLI::App& app) {
    app.description("usage: tarnu-cli separability TABLE.tbl IN... [--json]\n"
                    "The separability of every pair of classes that own enabled areas of the training-set\n"
                    "table, from their statistics over the bands IN (every band of each file, every image\n"
                    "of a .set): the transformed divergence (0 to 2000) and the Jeffries-Matusita distance\n"
                    "(0 to 2). --json: \"classes\" (class, label, pixels) and \"pairs\" (a, b, td, jm).\n");
    addArgumentList(app, "TABLE.tbl", "TABLE.tbl IN...", "the training-set table, then the bands");
    // Shared so the options declared now are still alive, and filled in by parsing, when the
    // returned run is called later.
    auto read = std::make_shared<ReadOptions>();
    read->declare(app, ReadOptions::kJson | ReadOptions::kFlat | ReadOptions::kGrid, false);
    // `app` is captured by reference and must outlive the run.
    return [&app, read] {
        read->take();
        const std::vector<std::string> args = givenArguments(app);
        // At least the table and one band are needed.
        if (args.size() < 2) die("separability wants TABLE.tbl and IN... (see tarnu-cli separability --help)");
        return runSeparability(args[0], {args.begin() + 1, args.end()}, *read);
    };
}

} // namespace

const Command kSeparabilityCommand{"separability", "TABLE.tbl IN... [--json]",
                                   "transformed divergence and Jeffries-Matusita of every pair of classes",
                                   &declareSeparability};

} // namespace tarnu::cli
