// tarnu-cli formula: a formula over images bound as @1, @2, ..., its results written as files.
#include "app/settings.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "formula/formula_doc.h"
#include "formula/formula_eval.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

// The option targets for formula. writeTargets is bound directly as a flag; the others are parsed
// in runFormula.
struct FormulaArgs {
    std::optional<std::string> text, out, type, rect;
    bool writeTargets = false;
    ReadOptions read;
};

int runFormula(const CLI::App& app, FormulaArgs& a) {
    const std::optional<std::string>& text = a.text;
    // Result files are named "PREFIX N.dat", and PREFIX defaults to "formula".
    const std::string prefix = a.out.value_or("formula");
    int type = 0;
    if (a.type) {
        const auto v = parseInts(*a.type, "--type");
        if (v.size() != 1 || !SessionOptions::validOutputFormat(v[0]))
            die("--type wants one of 0, 8, 16, 17, 32, 33, 34");
        type = v[0];
    }
    const std::optional<Rect> rect = parseRect(a.rect, "--rect");
    const bool writeTargets = a.writeTargets;
    a.read.take();
    const std::vector<std::string> positional = givenArguments(app);
    // With -e every positional argument is an image. Without it the first is the .frm file, so
    // "f.frm a.dat b.dat" starts the images at index 1.
    const std::size_t firstImage = text ? 0 : 1;
    if (positional.size() <= firstImage)
        die("formula wants -e TEXT or FILE.frm, and one or more images (see tarnu-cli formula --help)");

    CFormulaDoc doc;
    if (text) {
        doc.SetText(*text);
    } else {
        if (Result r = doc.OnOpenDocument(positional[0]); !r) die(positional[0] + ": " + r.text());
    }
    const std::string title = text ? std::string("formula") : doc.DisplayName();
    // A negative return means success. Otherwise the value is the character offset of the error,
    // reported with the last error's message.
    const int offset = doc.Compile(title);
    if (offset >= 0) die(std::string(messageText(doc.LastError())) + " at offset " + std::to_string(offset));

    // Every band of every input, in order, is bound; `owner` remembers which file each came
    // from and how many bands that file gave.
    std::vector<std::unique_ptr<CImageDoc>> images;
    // owner[k] is the positional index of image k's file, and bandsOfFile is indexed by file
    // position minus firstImage. With "-e ... a.dat b.dat", where a.dat has 3 bands, owner is
    // {0,0,0,1} and bandsOfFile is {3,1}.
    std::vector<std::size_t> owner;
    std::vector<std::size_t> bandsOfFile;
    for (std::size_t i = firstImage; i < positional.size(); ++i) {
        auto docs = openOrDie(positional[i], a.read.questions, a.read.itemNumber);
        bandsOfFile.push_back(docs.size());
        for (auto& d : docs) {
            images.push_back(std::move(d));
            owner.push_back(i);
        }
    }
    // The highest @n the formula uses must be covered by the number of images bound.
    const int highest = doc.Code()->highestImage();
    if (Result r = CheckFormulaApplication(highest, FormulaApplyTo::Set, static_cast<int>(images.size())); !r)
        die(r.text() + "(the formula uses @" + std::to_string(highest) + ", " + std::to_string(images.size()) +
            " images are given)");

    FormulaOperation op;
    if (Result r = op.SetCode(*doc.Code()); !r) die(r.text());
    // op keeps raw pointers to the images, so images must stay alive and unmoved until op is
    // finished with them.
    for (auto& d : images) op.m_images.push_back(&d->image());
    const CDIB& first = images[0]->image();
    // --rect is checked against @1 only, and outside the rectangle results hold @1.
    if (rect) {
        if (rect->empty() || rect->left < 0 || rect->top < 0 || rect->right > first.width() ||
            rect->bottom > first.height())
            die("--rect must have an area inside the " + std::to_string(first.width()) + " x " +
                std::to_string(first.height()) + " image");
        op.m_area = *rect;
    }
    op.m_options.outputFormat = type;
    TerminalProgress tp;
    op.m_progress = isatty(2) ? &tp : nullptr;
    if (Result r = op.Run(); !r) die(r.text());

    // Targets can only go back into files that hold that one image in a format we write.
    if (writeTargets) {
        for (std::size_t k = 0; k < images.size(); ++k) {
            if (!op.IsModified(static_cast<int>(k))) continue;
            const std::string& path = positional[owner[k]];
            // A band taken from a file with several bands cannot be written back alone.
            if (bandsOfFile[owner[k] - firstImage] != 1)
                die(path + ": a file of several bands cannot take a changed band back");
            // A file whose read format differs from the format it would be saved in cannot be
            // written back.
            if (images[k]->SaveFormat() != images[k]->fileFormat()) die(path + ": this format cannot be written back");
        }
    }

    // One file per statement without a target, numbered from 1. With PREFIX "out" and two results,
    // the files are "out 1.dat" and "out 2.dat".
    for (std::size_t i = 0; i < op.Results().size(); ++i) {
        CImageDoc out;
        out.image().MoveFrom(op.Results()[i]);
        const std::string description = text ? "Formula" : "Formula " + title;
        const std::string note = op.ResultNote(i);
        out.SetDescription(note.empty() ? description : description + "\n" + note);
        // Every result takes @1's coordinate model.
        out.SetCoordinates(images[0]->coords());
        const std::string path = prefix + " " + std::to_string(i + 1) + ".dat";
        saveOrDie(out, path, 3);
    }
    for (std::size_t k = 0; k < images.size(); ++k) {
        if (!op.IsModified(static_cast<int>(k))) continue;
        CImageDoc& target = *images[k];
        // The read format is kept before MoveFrom and set again after it, so the target keeps the
        // file format it was opened with.
        const int format = target.fileFormat();
        target.image().MoveFrom(*op.Replaced(static_cast<int>(k)));
        target.image().setFileFormat(format);
        target.SetModifiedFlag(true);
        // The replacement's note is appended after any existing description, or becomes the
        // description when there was none.
        if (const std::string note = op.ReplacedNote(static_cast<int>(k)); !note.empty())
            target.SetDescription(target.GetDescription().empty() ? note : target.GetDescription() + "\n" + note);
        // Targets are updated in memory in every case, but saved over their own paths, in their
        // kept format, only with --write-targets.
        if (writeTargets) {
            const std::string& path = positional[owner[k]];
            saveOrDie(target, path);
        }
    }
    return 0;
}

CommandRun declareFormula(CLI::App& app) {
    app.description("usage: tarnu-cli formula (-e TEXT | FILE.frm) IN... [--out PREFIX] [--type CODE]\n"
                    "                         [--rect X0,Y0,X1,Y1] [--write-targets] [--flat ...] [--item N]\n"
                    "Runs a formula over the images of IN... bound as @1, @2, ... (every band of each file, in\n"
                    "order). Each statement without a target writes a result image \"PREFIX N.dat\" (N from 1,\n"
                    "in the order made; PREFIX defaults to \"formula\"). Without --type and `set output` a\n"
                    "result has @1's type; CODE is 8, 16, 17, 32, 33 or 34 (0: the same as @1). --rect limits\n"
                    "the area (right and bottom edges excluded); outside it results hold @1. Statements with a\n"
                    "target (@n = ...) change image n for later statements; --write-targets writes the changed\n"
                    "images back over their files. A formula that fails to compile prints its message and the\n"
                    "character offset of the error and exits with status 2.\n");
    addArgumentList(app, "IN", "[FILE.frm] IN...", "the formula's file when -e is not given, then the images");
    auto a = std::make_shared<FormulaArgs>();
    addText(app, "-e", a->text, "TEXT", "the formula's text");
    addText(app, "--out", a->out, "PREFIX", "the start of the result files' names (default \"formula\")");
    addText(app, "--type", a->type, "CODE", "the results' pixel format: 0, 8, 16, 17, 32, 33 or 34");
    addText(app, "--rect", a->rect, "X0,Y0,X1,Y1", "the area computed (right and bottom edges excluded)");
    app.add_flag("--write-targets", a->writeTargets, "write the images the formula changes back over their files");
    // No kFormat is declared because results are always written as .dat.
    a->read.declare(app, ReadOptions::kItem | ReadOptions::kFlat | ReadOptions::kGrid, false);
    return [&app, a] { return runFormula(app, *a); };
}

} // namespace

// The table entry for formula: its usage line and summary.
const Command kFormulaCommand{"formula", "(-e TEXT|FILE) IN...", "a per-pixel formula over images bound as @1, @2, ...",
                              &declareFormula};

} // namespace tarnu::cli
