// tarnu-cli scattergram: the counts of the value pairs of two images per pair of classes,
// written as a scattergram file and printed as text or JSON.
#include "charts/scatter_doc.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "image/image_doc.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

// The checked inputs of one run: the two image paths, the output path, the optional area and the
// 1-based band chosen from each file.
struct ScatterArgs {
    std::string x, y, out;
    std::optional<Rect> rect;
    int xBand = 1, yBand = 1;
    bool json = false;
};

/// Band (1-based) of the images a file gave (a set's members count as its bands).
CImageDoc* bandOrDie(const std::vector<std::unique_ptr<CImageDoc>>& docs, int band, const std::string& path) {
    // Bands outside 1 to the number of images die. For example, a file of 3 images asked for band
    // 4 gives "has 3 band(s), not 4".
    if (band < 1 || static_cast<std::size_t>(band) > docs.size())
        die(path + " has " + std::to_string(docs.size()) + " band(s), not " + std::to_string(band));
    return docs[static_cast<std::size_t>(band) - 1].get();
}

// Gives one number as JSON text, as jsonNumber and jsonText produce it.
std::string num(double v) { return jsonText(jsonNumber(v)); }

// Opens both files, picks one band of each, checks the size and area, then builds and saves the
// scattergram. It then prints the classes and statistics as text or JSON.
int runScattergram(ScatterArgs& s, CliQuestions& q, int item) {
    // Both files are read with the same questions and item number.
    const std::vector<std::unique_ptr<CImageDoc>> xDocs = openOrDie(s.x, q, item);
    const std::vector<std::unique_ptr<CImageDoc>> yDocs = openOrDie(s.y, q, item);
    CImageDoc* x = bandOrDie(xDocs, s.xBand, s.x);
    CImageDoc* y = bandOrDie(yDocs, s.yBand, s.y);
    const CDIB& xi = x->image();
    // Sizes are compared between the chosen bands, not between the files' first images.
    if (xi.width() != y->image().width() || xi.height() != y->image().height()) die("X and Y must have the same size");
    if (s.rect) {
        const Rect& r = *s.rect;
        // Right and bottom edges are excluded, so right may equal the width.
        if (r.empty() || r.left < 0 || r.top < 0 || r.right > xi.width() || r.bottom > xi.height())
            die("--rect must have an area inside the " + std::to_string(xi.width()) + " x " +
                std::to_string(xi.height()) + " image");
    }
    CScatterDoc doc;
    ScatterSource src{&xi, &y->image(), s.rect.value_or(Rect{}), x->DisplayName(), y->DisplayName()};
    TerminalProgress tp;
    if (Result r = doc.MakeFromImages(src, isatty(2) ? &tp : nullptr); !r) die(r.text());
    // The file is saved before anything is printed, so a failed save dies with no output on
    // standard output.
    if (Result w = doc.OnSaveDocument(s.out); !w) die(s.out + ": " + w.text());

    // The classes give each axis's start and class width, which both the JSON and the text print.
    const ScatterClasses& c = doc.Classes();
    const ScatterStatistics& st = doc.Statistics();
    if (s.json) {
        std::string text =
            "{\"x_start\": " + num(c.xStart) + ", \"x_width\": " + num(c.xWidth) + ", \"y_start\": " + num(c.yStart) +
            ", \"y_width\": " + num(c.yWidth) + ", \"columns\": " + std::to_string(doc.Columns()) +
            ", \"rows\": " + std::to_string(doc.Rows()) + ", \"max_count\": " + std::to_string(doc.MaxCount()) +
            ", \"total\": " + num(st.total) + ", \"mean_x\": " + num(st.meanX) + ", \"mean_y\": " + num(st.meanY) +
            ", \"covariance\": " + num(st.covariance) + ", \"correlation\": " + num(st.correlation) +
            ",\n \"counts\": [";
        // One list per Y class, row 0 first, each listing the counts of every X class. Count takes
        // the column first.
        for (int row = 0; row < doc.Rows(); ++row) {
            text += row ? ",\n  [" : "\n  [";
            for (int col = 0; col < doc.Columns(); ++col) {
                if (col) text += ", ";
                text += std::to_string(doc.Count(col, row));
            }
            text += "]";
        }
        text += "\n ]}\n";
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::printf("X: %s, %d classes of %.10g from %.10g\n", x->DisplayName().c_str(), doc.Columns(), c.xWidth, c.xStart);
    std::printf("Y: %s, %d classes of %.10g from %.10g\n", y->DisplayName().c_str(), doc.Rows(), c.yWidth, c.yStart);
    std::printf("pixels counted: %.0f, largest count: %u\n", st.total, doc.MaxCount());
    // The legend header and values come from the scattergram document itself.
    std::printf("%s\n%s\n", CScatterDoc::LegendHeader().c_str(), doc.LegendValues().c_str());
    return 0;
}

// Holds the option text as parsed, before declareScattergram's closure checks it.
struct ScatterOptions {
    std::optional<std::string> rect, xBand, yBand;
    ReadOptions read;
};

// Declares the three positional arguments and the options. The closure checks them into
// ScatterArgs and calls runScattergram.
CommandRun declareScattergram(CLI::App& app) {
    app.description("usage: tarnu-cli scattergram X Y OUT.sct [--rect X0,Y0,X1,Y1] [--x-band N] [--y-band N] [--json]\n"
                    "                             [--flat ...] [--item N]\n"
                    "Counts the pixels of images X and Y (of one size) per pair of value classes and writes the\n"
                    "scattergram to OUT.sct. The classes of each image are its histogram classes over the area;\n"
                    "pixels that are null in either image, or not a number, are not counted. --rect limits the\n"
                    "area (right and bottom edges excluded); --x-band and --y-band choose the band of a file of\n"
                    "several (default 1). Prints the classes, the largest count and the statistics; --json prints\n"
                    "an object with \"x_start\", \"x_width\", \"y_start\", \"y_width\", \"columns\", \"rows\",\n"
                    "\"max_count\", \"total\", \"mean_x\", \"mean_y\" (in classes), \"covariance\", \"correlation\"\n"
                    "(null when unset) and \"counts\": one list per row, the first row the first Y class.\n");
    app.add_option("X")->description("the image whose values run across");
    app.add_option("Y")->description("the image whose values run up");
    app.add_option("OUT.sct")->description("the scattergram file written");
    auto o = std::make_shared<ScatterOptions>();
    addText(app, "--rect", o->rect, "X0,Y0,X1,Y1", "the area counted (right and bottom edges excluded)");
    addText(app, "--x-band", o->xBand, "N", "the band of X's file (numbered from 1)");
    addText(app, "--y-band", o->yBand, "N", "the band of Y's file (numbered from 1)");
    o->read.declare(app, ReadOptions::kJson | ReadOptions::kItem | ReadOptions::kFlat, false);
    return [&app, o] {
        o->read.take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 3) die("scattergram wants X, Y and OUT.sct (see tarnu-cli scattergram --help)");
        // An absent band option means band 1, and a list or a number below 1 dies. A band beyond
        // the file's images dies later in bandOrDie, once the file is opened.
        auto band = [](const std::optional<std::string>& text, const char* option) {
            if (!text) return 1;
            const auto v = parseInts(*text, option);
            if (v.size() != 1 || v[0] < 1) die(std::string(option) + " wants a band number from 1");
            return v[0];
        };
        ScatterArgs s;
        s.x = args[0];
        s.y = args[1];
        s.out = args[2];
        s.rect = parseRect(o->rect, "--rect");
        s.xBand = band(o->xBand, "--x-band");
        s.yBand = band(o->yBand, "--y-band");
        s.json = o->read.json;
        return runScattergram(s, o->read.questions, o->read.itemNumber);
    };
}

} // namespace

// Registers scattergram by name with its usage and summary.
const Command kScattergramCommand{"scattergram", "X Y OUT.sct",
                                  "counts of the value pairs of two images per class pair", &declareScattergram};

} // namespace tarnu::cli
