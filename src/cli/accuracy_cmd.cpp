// tarnu-cli accuracy: the accuracy of a class image against the areas of a test table.
#include "analysis/accuracy.h"
#include "cli/classify_common.h"
#include "cli/command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnu::cli {
namespace {

// The options of one accuracy run, held through a shared pointer so that the declare step and the
// run lambda fill and read the same object; out stays empty unless --out is given.
struct AccuracyArgs {
    std::optional<std::string> out;
    ReadOptions read;
};

int runAccuracy(const std::string& imagePath, const std::string& tablePath, AccuracyArgs& a) {
    const auto testDoc = readTrainingTableOrDie(tablePath);
    // The test table's areas are read through it as a training-set table, so each area brings a
    // rectangle and a reference class number.
    const auto& test = static_cast<const TrainingSetTable&>(*testDoc->table());
    // No class table path is passed, so the labels come from the test table's own class table,
    // unlike classify, which accepts --classes.
    const auto classTable = readClassTable(test, std::nullopt);
    auto docs = openOrDie(imagePath, a.read.questions);
    // A class image must open as exactly one band; a composite or a multi-image set is rejected
    // here.
    if (docs.size() != 1) die(imagePath + ": a class image is one band");
    const CDIB& image = docs[0]->image();
    const std::vector<TableArea> areas = tableAreas(test, docs[0].get());
    // The classes: those of the test areas and those found inside them.
    std::set<int> numbers;
    std::vector<double> row;
    // The classes are the union of the areas' reference classes and every valid pixel value found
    // inside the areas, so a class found only in the image still gets a row and a column.
    for (const TableArea& area : areas) {
        numbers.insert(area.classNumber);
        // Areas are clipped to the image; an area wholly outside it adds only its reference class.
        const Rect r = area.rect.intersected(image.wholeRect());
        if (r.empty()) continue;
        row.resize(static_cast<std::size_t>(r.width()));
        for (int y = r.top; y < r.bottom; ++y) {
            image.GetRow({r.left, y, r.right, y + 1}, row, false);
            // v == v rejects NaN (null pixels), and the value must be a whole number from 0 to
            // 254, so 255 (unclassified) and fractional values are left out; 3.0 adds class 3, 3.5
            // adds nothing.
            for (double v : row)
                if (v == v && v >= 0 && v < 255 && v == static_cast<int>(v)) numbers.insert(static_cast<int>(v));
        }
    }
    // Maps each pixel value to its column in the matrix, with -1 for values that are no class.
    std::array<int, 256> valueToClass;
    valueToClass.fill(-1);
    std::vector<std::string> labels;
    std::vector<int> list;
    for (int n : numbers) {
        // Out-of-range reference class numbers are skipped so they never index past the 256
        // entries. With numbers {2, 5, 7}, values 2, 5 and 7 map to columns 0, 1 and 2, and every
        // other value maps to -1.
        if (n < 0 || n > 254) continue;
        valueToClass[static_cast<std::size_t>(n)] = static_cast<int>(list.size());
        list.push_back(n);
        labels.push_back(classLabel(classTable.get(), n));
    }
    if (list.empty()) die(tablePath + ": no enabled test area has a class");
    std::vector<TestArea> tests;
    for (const TableArea& area : areas)
        tests.push_back({area.rect, valueToClass[static_cast<std::size_t>(area.classNumber)]});
    const int k = static_cast<int>(list.size());
    const std::vector<double> matrix = confusionMatrix(image, tests, valueToClass, k);
    const AccuracyReport report = makeAccuracyReport(labels, matrix);
    if (a.out) {
        auto table = makeAccuracyTable(docs[0]->DisplayName(), labels, matrix);
        if (Result r = table->OnSaveDocument(*a.out); !r) die(*a.out + ": " + r.text());
    }
    if (!report.allClassesTested) std::fprintf(stderr, "tarnu-cli: Not all classes have test data\n");
    if (!a.read.json) {
        std::printf("%s", accuracyReportText(report).c_str());
        return 0;
    }
    Json j;
    j["classes"] = labels;
    Json rows = Json::array();
    // There are k + 1 rows, the last for unclassified pixels, stored row by row with k columns;
    // with k = 3, row 3 is counts[9..11].
    for (int r = 0; r <= k; ++r) {
        Json cells = Json::array();
        for (int c = 0; c < k; ++c) cells.push_back(report.counts[static_cast<std::size_t>(r * k + c)]);
        rows.push_back(cells);
    }
    j["matrix"] = rows;
    j["overall_percent"] = jsonNumber(report.overallPercent);
    j["kappa"] = jsonNumber(report.kappa);
    j["kappa_variance"] = jsonNumber(report.kappaVariance);
    // The 95 % kappa interval is written as a two-element array, low then high.
    j["kappa_interval"] = {jsonNumber(report.kappaLow), jsonNumber(report.kappaHigh)};
    Json producers = Json::array(), users = Json::array();
    for (int c = 0; c < k; ++c) {
        producers.push_back(jsonNumber(report.producers[static_cast<std::size_t>(c)]));
        users.push_back(jsonNumber(report.users[static_cast<std::size_t>(c)]));
    }
    j["producers_percent"] = producers;
    j["users_percent"] = users;
    std::printf("%s\n", jsonText(j).c_str());
    return 0;
}

CommandRun declareAccuracy(CLI::App& app) {
    app.description("usage: tarnu-cli accuracy CLASSIMAGE TESTTABLE.tbl [--json] [--out ACCURACY.tbl]\n"
                    "The accuracy of a class image (values are class numbers, 255 unclassified) against the\n"
                    "enabled areas of a test table (a training-set table): the confusion matrix (rows: class\n"
                    "found, the last unclassified; columns: reference class), overall accuracy, kappa with\n"
                    "its variance and 95 % interval, producer's and user's accuracy. Null pixels are not\n"
                    "counted. --json: \"classes\", \"matrix\", \"overall_percent\", \"kappa\",\n"
                    "\"kappa_variance\", \"producers_percent\", \"users_percent\"; --out writes the accuracy\n"
                    "table.\n");
    app.add_option("CLASSIMAGE")->description("the class image");
    app.add_option("TESTTABLE.tbl")->description("the training-set table of test areas");
    auto a = std::make_shared<AccuracyArgs>();
    addText(app, "--out", a->out, "ACCURACY.tbl", "also write the accuracy table");
    a->read.declare(app, ReadOptions::kJson | ReadOptions::kFlat | ReadOptions::kGrid, false);
    // The lambda keeps app by reference, so app must outlive it; take() runs before the positional
    // arguments are read.
    return [&app, a] {
        a->read.take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 2) die("accuracy wants CLASSIMAGE and TESTTABLE.tbl (see tarnu-cli accuracy --help)");
        return runAccuracy(args[0], args[1], *a);
    };
}

} // namespace

const Command kAccuracyCommand{"accuracy", "CLASSIMAGE TESTTABLE.tbl [--json]",
                               "accuracy of a class image against test areas, with kappa", &declareAccuracy};

} // namespace tarnu::cli
