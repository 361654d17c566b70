// tarnu-cli classify: unsupervised (k-means) and supervised (centroid, maximum likelihood,
// parallelepiped) classification of bands into an 8-bit class image.
#include "analysis/classify_op.h"
#include "cli/classify_common.h"
#include "cli/command.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {
namespace {

// The text of each option is kept raw and checked only when a rule uses it, so unsupervised runs
// ignore the supervised options and the reverse.
struct ClassifyArgs {
    std::optional<std::string> clusters, iterations, threshold, training, classes, probability, limits, overlap,
        unclassified;
    bool assess = false;
    ReadOptions read;
};

// If the option is absent, fallback is returned; otherwise the text must hold exactly one integer
// within [lo, hi], so --clusters 300 fails against the upper limit of 255.
int intOption(const std::optional<std::string>& text, const char* option, int fallback, int lo, int hi) {
    if (!text) return fallback;
    const std::vector<int> v = parseInts(*text, option);
    if (v.size() != 1 || v[0] < lo || v[0] > hi)
        die(std::string(option) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v[0];
}

/// A probability option in percent, 0.01 to 99.99; the fraction.
double percentOption(const std::optional<std::string>& text, double fallback) {
    // strtod must use up the whole text, so "90" gives 0.9 and "90%" fails. The negated range test
    // also rejects NaN. The error always names --probability.
    if (!text) return fallback;
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || *end != '\0' || !(v >= 0.01 && v <= 99.99))
        die("--probability must be a percentage from 0.01 to 99.99");
    return v / 100;
}

// Returns the value paired with the exact word given. The alternatives are collected as they are
// passed, so that the error text lists them all, for example "minmax|meanprob".
template <typename T>
T choiceOption(const std::optional<std::string>& text, const char* option,
               std::initializer_list<std::pair<const char*, T>> words, T fallback) {
    if (!text) return fallback;
    std::string list;
    for (const auto& [word, value] : words) {
        if (*text == word) return value;
        list += list.empty() ? word : std::string("|") + word;
    }
    die(std::string(option) + " must be one of " + list);
}

// means is stored flat, class by class, with n band values each; with n = 3, class 1 band 2 is
// means[5].
Json meansJson(const std::vector<double>& means, int k, int n) {
    Json rows = Json::array();
    for (int c = 0; c < k; ++c) {
        Json row = Json::array();
        for (int j = 0; j < n; ++j) row.push_back(jsonNumber(means[static_cast<std::size_t>(c * n + j)]));
        rows.push_back(row);
    }
    return rows;
}

// The pixels are handed from image to the new document through MoveFrom, and the output takes the
// first input document's coordinates.
void saveClassImage(CDIB& image, const InputBands& in, const std::string& title, const std::string& out,
                    const std::optional<std::string>& format) {
    const int code = outputFormat(out, format);
    CImageDoc doc;
    doc.image().MoveFrom(image);
    doc.SetDescription(title);
    doc.SetCoordinates(in.docs[0]->coords());
    saveOrDie(doc, out, code);
}

// Defaults are 32 clusters, 16 passes and a 95 % threshold; the palette is a grey ramp with one
// entry per cluster.
int runUnsupervised(const std::vector<std::string>& paths, const std::string& out, ClassifyArgs& a) {
    ClassifyOptions o;
    o.unsupervised = true;
    o.classes = intOption(a.clusters, "--clusters", 32, 2, 255);
    o.maxPasses = intOption(a.iterations, "--iterations", 16, 2, 256);
    o.threshold = intOption(a.threshold, "--threshold", 95, 1, 100);
    o.palette = greyRamp(o.classes);
    const InputBands in = openBandsOrDie(paths, a.read.questions);
    CClassifyOp op(o);
    op.setInputs(in.bands());
    TerminalProgress tp;
    // Progress is shown only when stderr is a terminal, so output that is piped or redirected
    // stays free of progress text.
    if (isatty(2)) {
        tp.begin(classifyTitle(o));
        op.setProgress(&tp);
    }
    CDIB image;
    if (Result r = op.run(image); !r) die(r.text());
    saveClassImage(image, in, classifyTitle(o), out, a.read.format);
    if (a.read.json) {
        Json j;
        j["passes"] = op.passes();
        j["loop"] = op.lastLoop();
        j["convergence_percent"] = jsonNumber(op.convergencePercent());
        j["message"] = op.convergenceMessage();
        j["means"] = meansJson(op.means(), op.classes(), op.bands());
        j["counts"] = op.counts();
        std::printf("%s\n", jsonText(j).c_str());
    } else {
        std::printf("%s\n", op.convergenceMessage().c_str());
    }
    return 0;
}

int runSupervised(const std::string& rule, const std::vector<std::string>& paths, const std::string& out,
                  ClassifyArgs& a) {
    // Every supervised rule, not only parallelepiped, needs a training table.
    if (!a.training) die("classify " + rule + " wants --training TABLE.tbl");
    ClassifyOptions o;
    o.probability = percentOption(a.probability, 0.9);
    if (rule == "centroid") {
        o.method = ClassifyMethod::Centroid;
    } else if (rule == "maxlike") {
        o.method = ClassifyMethod::MaximumLikelihood;
    } else {
        o.method = choiceOption(
            a.limits, "--limits",
            {{"minmax", ClassifyMethod::ParallelepipedMinMax}, {"meanprob", ClassifyMethod::ParallelepipedMeanProb}},
            ClassifyMethod::ParallelepipedMeanProb);
        // Min-max boxes use a probability of 1.0, which overrides any --probability given.
        if (o.method == ClassifyMethod::ParallelepipedMinMax) o.probability = 1.0;
        o.overlap = choiceOption(a.overlap, "--overlap",
                                 {{"ml", OverlapRule::MaximumLikelihood},
                                  {"centroid", OverlapRule::Centroid},
                                  {"largest", OverlapRule::LargestClass},
                                  {"unclassified", OverlapRule::Unclassified}},
                                 OverlapRule::MaximumLikelihood);
        o.unclassified = choiceOption(a.unclassified, "--unclassified",
                                      {{"leave", UnclassifiedRule::Leave},
                                       {"ml", UnclassifiedRule::MaximumLikelihood},
                                       {"centroid", UnclassifiedRule::Centroid}},
                                      UnclassifiedRule::Leave);
    }
    const auto training = readTrainingTableOrDie(*a.training);
    const auto& table = static_cast<const TrainingSetTable&>(*training->table());
    // An explicit --classes table takes the place of the training table's own class table.
    const auto classTable = readClassTable(table, a.classes);
    const InputBands in = openBandsOrDie(paths, a.read.questions);
    const std::vector<TableArea> areas = tableAreas(table, in.docs[0].get());
    std::vector<int> numbers;
    for (const TableArea& area : areas) numbers.push_back(area.classNumber);
    // The code relies on used being ascending: lower_bound searches it below, and used.back() is
    // taken as the largest class number.
    const std::vector<int> used = usedClasses(numbers);
    if (used.empty()) die(*a.training + ": no enabled training area has a class");
    // Classes are numbered 0..n-1 internally, and classMap turns each index back into its class
    // number.
    o.classes = static_cast<int>(used.size());
    o.classMap = used;
    const auto* classes = classTable ? dynamic_cast<const ClassTable*>(classTable->table()) : nullptr;
    // The palette is indexed by class number: one colour per class-table row, or else a grey ramp
    // up to the largest used number; used {2, 5, 9} gives greyRamp(10).
    o.palette =
        classes ? std::vector<std::uint32_t>(static_cast<std::size_t>(classes->rows()), 0) : greyRamp(used.back() + 1);
    if (classes)
        for (int c = 0; c < classes->rows(); ++c) o.palette[static_cast<std::size_t>(c)] = classes->colour(c);
    CClassifyOp op(o);
    op.setInputs(in.bands());
    for (const TableArea& area : areas) {
        // A class number becomes its position in used; class 5 in {2, 5, 9} becomes index 1.
        const int index = static_cast<int>(std::lower_bound(used.begin(), used.end(), area.classNumber) - used.begin());
        op.addTrainingArea(area.rect, index);
    }
    // Classes are prepared from all training areas before either assessment or a full run.
    if (Result r = op.prepareClasses(); !r) die(r.text());
    std::vector<std::string> labels;
    for (int c : used) labels.push_back(classLabel(classTable.get(), c));
    // Assessment writes an accuracy table to OUT instead of an image and returns before any
    // progress display or classification run.
    if (a.assess) {
        std::vector<double> matrix;
        if (Result r = op.assess(matrix); !r) die(r.text());
        bool all = true;
        auto accuracy = makeAccuracyTable(classifyTitle(o), labels, matrix, &all);
        if (Result r = accuracy->OnSaveDocument(out); !r) die(out + ": " + r.text());
        if (!all) std::fprintf(stderr, "tarnu-cli: Not all classes have test data\n");
        if (a.read.json) {
            Json j;
            j["classes"] = labels;
            // Matrix rows have a stride of the class count plus 3, but only the first class-count
            // columns and class-count + 1 rows are printed; with 3 classes, row 1 column 2 is
            // matrix[8].
            const std::size_t size = used.size() + 3;
            Json rows = Json::array();
            for (std::size_t r = 0; r <= used.size(); ++r) {
                Json row = Json::array();
                for (std::size_t c = 0; c < used.size(); ++c) row.push_back(matrix[r * size + c]);
                rows.push_back(row);
            }
            j["matrix"] = rows;
            std::printf("%s\n", jsonText(j).c_str());
        }
        return 0;
    }
    TerminalProgress tp;
    if (isatty(2)) {
        tp.begin(classifyTitle(o));
        op.setProgress(&tp);
    }
    CDIB image;
    if (Result r = op.run(image); !r) die(r.text());
    saveClassImage(image, in, classifyTitle(o), out, a.read.format);
    if (a.read.json) {
        Json j;
        // classes lists the class numbers, in the same order as labels, means and counts.
        j["classes"] = used;
        j["labels"] = labels;
        j["means"] = meansJson(op.means(), op.classes(), op.bands());
        j["counts"] = op.counts();
        j["members"] = op.members();
        std::printf("%s\n", jsonText(j).c_str());
    }
    return 0;
}

CommandRun declareClassify(CLI::App& app) {
    app.description(
        "usage: tarnu-cli classify unsupervised IN... OUT [--clusters K] [--iterations N] [--threshold PCT] [--json]\n"
        "       tarnu-cli classify centroid|maxlike|parallelepiped IN... OUT --training TABLE.tbl\n"
        "                 [--classes CLASSTABLE.tbl] [--probability PCT] [--limits minmax|meanprob]\n"
        "                 [--overlap ml|centroid|largest|unclassified] [--unclassified leave|ml|centroid]\n"
        "                 [--assess] [--json]\n"
        "Classifies the bands IN (every band of each file, every image of a .set) into an 8-bit class\n"
        "image OUT whose values are class numbers, 255 unclassified; a pixel null in any band is\n"
        "unclassified. unsupervised is k-means from centres spread along each band's range; it stops\n"
        "once at most 100 - PCT % of the pixels change (--json: passes, convergence_percent, means).\n"
        "The supervised rules learn from the enabled areas of a training-set table (tarnu-cli\n"
        "training add) whose classes are rows of a class table; --json prints the class numbers,\n"
        "labels, means and training pixel counts. --assess classifies only the training areas and\n"
        "writes their accuracy table as OUT (a .tbl) instead of an image.\n");
    addArgumentList(app, "IN", "IN... OUT", "the bands, then the class image written");
    auto a = std::make_shared<ClassifyArgs>();
    addText(app, "--clusters", a->clusters, "K", "unsupervised: clusters, 2 to 255 (32)");
    addText(app, "--iterations", a->iterations, "N", "unsupervised: most passes, 2 to 256 (16)");
    addText(app, "--threshold", a->threshold, "PCT", "unsupervised: convergence threshold, 1 to 100 (95)");
    addText(app, "--training", a->training, "TABLE.tbl", "supervised: the training-set table");
    addText(app, "--classes", a->classes, "CLASSTABLE.tbl", "the class table (else the training table's)");
    addText(app, "--probability", a->probability, "PCT", "probability in percent, 0.01 to 99.99 (90)");
    addText(app, "--limits", a->limits, "minmax|meanprob", "parallelepiped: the box limits (meanprob)");
    addText(app, "--overlap", a->overlap, "RULE", "parallelepiped: ml, centroid, largest or unclassified (ml)");
    addText(app, "--unclassified", a->unclassified, "RULE", "parallelepiped: leave, ml or centroid (leave)");
    app.add_flag("--assess", a->assess, "classify the training areas only and write their accuracy table");
    a->read.declare(app, ReadOptions::kJson | ReadOptions::kFormat | ReadOptions::kFlat | ReadOptions::kGrid, false);
    return [&app, a] {
        a->read.take();
        const std::vector<std::string> args = givenArguments(app);
        // The first positional argument is the rule; it is checked before the argument count so
        // that a missing or unknown rule gets its own message.
        const std::string rule = args.empty() ? "" : args[0];
        if (rule != "unsupervised" && rule != "centroid" && rule != "maxlike" && rule != "parallelepiped")
            die(rule.empty() ? "classify wants a rule: unsupervised, centroid, maxlike or parallelepiped"
                             : "unknown rule " + rule + " (unsupervised, centroid, maxlike or parallelepiped)");
        // At least a rule, one input and an output are required.
        if (args.size() < 3) die("classify " + rule + " wants IN... and OUT (see tarnu-cli classify --help)");
        // Every argument between the rule and the last one is an input band path; the last one is
        // OUT.
        const std::vector<std::string> paths(args.begin() + 1, args.end() - 1);
        if (rule == "unsupervised") return runUnsupervised(paths, args.back(), *a);
        return runSupervised(rule, paths, args.back(), *a);
    };
}

} // namespace

const Command kClassifyCommand{"classify", "RULE IN... OUT [options]",
                               "unsupervised or supervised classification into a class image", &declareClassify};

} // namespace tarnu::cli
