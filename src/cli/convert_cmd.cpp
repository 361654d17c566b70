// tarnu-cli convert and mean: an image (or its area, steps and bands) written in another
// format, and the mean image of several.
#include "analysis/multi_image_op.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "image/image_doc.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

// OUT's help text, shared by convert and mean so both describe the output path the same way.
const char* const kOutHelp = "the image written, in the format its extension names (a native .dat file when it has "
                             "none) unless --format says";

// Sets the help and options on app and returns the run closure. The closure captures app by
// reference, so app must outlive it. It holds a copy of the shared_ptr, so the ReadOptions object
// lives as long as the closure does.
CommandRun declareConvert(CLI::App& app) {
    app.description("usage: tarnu-cli convert IN OUT [--format " + formatWords("|", "|") +
                    "] [--item N] [--area X0,Y0,X1,Y1] [--step SX,SY]\n"
                    "                         [--bands FIRST,LAST] [--flat H,W,H,CODE,BANDS,bsq|bil|bip[,swap]]\n"
                    "                         [--grid PIXELSIZE]\n"
                    "Writes IN (or its area) in the format OUT's extension names, or --format's, which must\n"
                    "agree with it; several bands give OUT with \" #01\", \" #02\", ... before the extension.\n");
    app.add_option("IN")->description("the image read");
    app.add_option("OUT")->description(kOutHelp);
    auto o = std::make_shared<ReadOptions>();
    o->declare(app, ReadOptions::kFormat | ReadOptions::kItem | ReadOptions::kFlat | ReadOptions::kGrid, true);
    return [&app, o] {
        // Called before any of o's fields (format, questions, itemNumber) are read below.
        o->take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 2) die("convert wants IN and OUT (see tarnu-cli convert --help)");
        // Worked out before IN is opened, so a disagreement between OUT and --format is met before
        // any image is read.
        const int format = outputFormat(args[1], o->format);
        auto docs = openOrDie(args[0], o->questions, o->itemNumber);
        // One save per image that IN gave. A single image is written to OUT as given. With three,
        // bandPath numbers the paths 1, 2 and 3, which the help shows as " #01" to " #03" before
        // the extension.
        for (std::size_t i = 0; i < docs.size(); ++i) {
            const std::string out = docs.size() > 1 ? bandPath(args[1], static_cast<int>(i) + 1) : args[1];
            saveOrDie(*docs[i], out, format);
        }
        return 0;
    };
}

// Sets the help and options for mean and returns its run closure. Unlike convert, mean declares no
// --item and passes false as declare's last argument.
CommandRun declareMean(CLI::App& app) {
    app.description("usage: tarnu-cli mean IN... OUT [--format " + formatWords("|", "|") +
                    "]\n"
                    "Writes the mean image of two or more images of equal size (every band of each file,\n"
                    "every image of a .set).\n");
    addArgumentList(app, "IN", "IN... OUT", std::string("two or more images, then OUT: ") + kOutHelp);
    auto o = std::make_shared<ReadOptions>();
    o->declare(app, ReadOptions::kFormat | ReadOptions::kFlat | ReadOptions::kGrid, false);
    return [&app, o] {
        o->take();
        const std::vector<std::string> args = givenArguments(app);
        // A set is two or more inputs by itself.
        const bool oneSet = args.size() == 2 && isSetPath(args[0]);
        if (args.size() < 3 && !oneSet) die("mean wants two or more inputs and an output (see tarnu-cli mean --help)");
        // The last argument is always OUT, so the format comes from it and every earlier argument
        // is an input.
        const int format = outputFormat(args.back(), o->format);
        std::vector<std::unique_ptr<CImageDoc>> all;
        // Every argument but the last is opened, and each file contributes every image it gives.
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            auto docs = openOrDie(args[i], o->questions);
            // The documents are moved into all so they stay alive while inputs holds raw pointers
            // to their images.
            for (auto& d : docs) all.push_back(std::move(d));
        }
        std::vector<const CDIB*> inputs;
        for (auto& d : all) inputs.push_back(&d->image());
        CImageDoc out;
        TerminalProgress tp;
        // A progress display is passed only when stderr (descriptor 2) is a terminal; otherwise
        // MeanImage gets nullptr.
        Result r = MeanImage(inputs, 0, isatty(2) ? &tp : nullptr, out.image());
        if (!r) die(r.text());
        out.SetDescription("Mean Image");
        // The mean takes its coordinate model from the first image opened.
        out.SetCoordinates(all[0]->coords());
        saveOrDie(out, args.back(), format);
        return 0;
    };
}

} // namespace

// The entries that make the commands known by name, with the short usage and summary lines.
const Command kConvertCommand{"convert", "IN OUT [options]",
                              "write by OUT's extension or --format, with area, steps, bands", &declareConvert};
const Command kMeanCommand{"mean", "IN... OUT", "mean image of images of equal size", &declareMean};

} // namespace tarnu::cli
