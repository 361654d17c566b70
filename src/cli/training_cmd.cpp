// tarnu-cli training add: one training (or test) area into a training-set table, made when the
// file does not exist yet.
#include "cli/classify_common.h"
#include "cli/command.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {
namespace {

// Each option is a std::optional so that an option left out can be told apart from an empty value.
// runTrainingAdd requires --rect and --class.
struct TrainingArgs {
    std::optional<std::string> rect, classNumber, description, image, classes;
};

// Every check runs before the table is read or written, so a bad --rect or --class leaves the file
// untouched. The file is saved only after the area, class and description are placed.
int runTrainingAdd(const std::string& path, const TrainingArgs& a) {
    if (!a.rect) die("training add wants --rect X0,Y0,X1,Y1");
    if (!a.classNumber) die("training add wants --class N");
    const Rect r = parseRect(*a.rect, "--rect");
    // A rectangle with no width or height is refused; for example 5,5,5,9 has X1 equal to X0.
    if (r.empty()) die("--rect must have X1 > X0 and Y1 > Y0");
    const std::vector<int> c = parseInts(*a.classNumber, "--class");
    // Exactly one number from 0 to 254 is accepted, so "3,4" and "255" both die.
    if (c.size() != 1 || c[0] < 0 || c[0] > 254) die("--class must be a class number from 0 to 254");
    auto doc = readTableOrDie(path, TableKind::TrainingSet);
    auto& table = static_cast<TrainingSetTable&>(*doc->table());
    // Only the image path and title change; the table's coordinate mode is passed back as it was.
    if (a.image) table.setImage(*a.image, fileTitle(*a.image), table.coordMode());
    // The class table is linked with an empty label list; its labels are not read here.
    if (a.classes) table.setClassTable(*a.classes, fileTitle(*a.classes), {});
    // A negative row means there is no free row. Rows are zero-based here, and the printed number
    // is the row plus one.
    const int row = table.nextFreeRow();
    if (row < 0) die(path + ": the table is full (1024 areas)");
    // Stored as left, top, width and height: --rect 10,20,30,50 gives width 20 and height 30.
    table.setArea(row, r.left, r.top, r.width(), r.height());
    table.setClass(row, c[0]);
    if (a.description) table.setDescription(row, *a.description);
    if (Result res = doc->OnSaveDocument(path); !res) die(path + ": " + res.text());
    std::printf("%d\n", row + 1);
    return 0;
}

CommandRun declareTraining(CLI::App& app) {
    app.description("usage: tarnu-cli training add TABLE.tbl --rect X0,Y0,X1,Y1 --class N [--description TEXT]\n"
                    "                 [--image IMAGE] [--classes CLASSTABLE.tbl]\n"
                    "Adds a training (or test) area to a training-set table at its next free row and prints\n"
                    "that row's number (from 1); the table is made when TABLE.tbl does not exist. The area is\n"
                    "the rectangle from X0,Y0 to X1,Y1 (right and bottom exclusive) in the table's\n"
                    "coordinates, its class a row of the class table. --image and --classes link the table to\n"
                    "its image and class table. tarnu-cli table prints the result.\n");
    app.add_option("ACTION")->description("add");
    app.add_option("TABLE.tbl")->description("the training-set table written");
    auto a = std::make_shared<TrainingArgs>();
    addText(app, "--rect", a->rect, "X0,Y0,X1,Y1", "the area");
    addText(app, "--class", a->classNumber, "N", "the area's class number (a row of the class table)");
    addText(app, "--description", a->description, "TEXT", "the area's description");
    addText(app, "--image", a->image, "IMAGE", "links the table to this image");
    addText(app, "--classes", a->classes, "CLASSTABLE.tbl", "links the table to this class table");
    // The first argument must be exactly "add", followed by exactly one table path.
    return [&app, a] {
        const std::vector<std::string> args = givenArguments(app);
        const std::string action = args.empty() ? "" : args[0];
        if (action != "add")
            die(action.empty() ? "training wants add (see tarnu-cli training --help)"
                               : "unknown training command " + action + " (add)");
        if (args.size() != 2) die("training add wants one TABLE.tbl (see tarnu-cli training --help)");
        return runTrainingAdd(args[1], *a);
    };
}

} // namespace

const Command kTrainingCommand{"training", "add TABLE.tbl --rect ... --class N",
                               "add a training or test area to a training-set table", &declareTraining};

} // namespace tarnu::cli
