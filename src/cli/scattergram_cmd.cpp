// tarnu-cli scattergram: the counts of the value pairs of two images per pair of classes,
// written as a scattergram file and printed as text or JSON.
#include "charts/scatter_doc.h"
#include "cli/cli_common.h"
#include "cli/set_inputs.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

struct ScatterArgs {
    std::string x, y, out;
    std::optional<Rect> rect;
    int xBand = 1, yBand = 1;
    bool json = false;
};

void scattergramUsage() {
    std::printf("usage: tarnu-cli scattergram X Y OUT.sct [--rect X0,Y0,X1,Y1] [--x-band N] [--y-band N] [--json]\n"
                "                             [--flat ...] [--item N]\n"
                "Counts the pixels of images X and Y (of one size) per pair of value classes and writes the\n"
                "scattergram to OUT.sct. The classes of each image are its histogram classes over the area;\n"
                "pixels that are null in either image, or not a number, are not counted. --rect limits the\n"
                "area (right and bottom edges excluded); --x-band and --y-band choose the band of a file of\n"
                "several (default 1). Prints the classes, the largest count and the statistics; --json prints\n"
                "an object with \"x_start\", \"x_width\", \"y_start\", \"y_width\", \"columns\", \"rows\",\n"
                "\"max_count\", \"total\", \"mean_x\", \"mean_y\" (in classes), \"covariance\", \"correlation\"\n"
                "(null when unset) and \"counts\": one list per row, the first row the first Y class.\n");
}

CImageDoc* bandOrDie(InputImages& in, std::size_t from, std::size_t to, int band, const std::string& path) {
    if (band < 1 || static_cast<std::size_t>(band) > to - from)
        die(path + " has " + std::to_string(to - from) + " band(s), not " + std::to_string(band));
    return in.images[from + static_cast<std::size_t>(band) - 1];
}

int runScattergram(ScatterArgs& s, CliQuestions& q, int item) {
    InputImages in = openInputsOrDie({s.x}, q, item);
    const std::size_t xCount = in.images.size();
    InputImages second = openInputsOrDie({s.y}, q, item);
    for (auto& d : second.owned) in.owned.push_back(std::move(d));
    for (auto& set : second.sets) in.sets.push_back(std::move(set));
    in.images.insert(in.images.end(), second.images.begin(), second.images.end());
    CImageDoc* x = bandOrDie(in, 0, xCount, s.xBand, s.x);
    CImageDoc* y = bandOrDie(in, xCount, in.images.size(), s.yBand, s.y);
    const CDIB& xi = x->image();
    if (xi.width() != y->image().width() || xi.height() != y->image().height()) die("X and Y must have the same size");
    if (s.rect) {
        const Rect& r = *s.rect;
        if (r.empty() || r.left < 0 || r.top < 0 || r.right > xi.width() || r.bottom > xi.height())
            die("--rect must have an area inside the " + std::to_string(xi.width()) + " x " +
                std::to_string(xi.height()) + " image");
    }
    CScatterDoc doc;
    ScatterSource src{&xi, &y->image(), s.rect.value_or(Rect{}), x->DisplayName(), y->DisplayName()};
    TerminalProgress tp;
    if (Result r = doc.MakeFromImages(src, isatty(2) ? &tp : nullptr); !r) die(r.text());
    if (Result w = doc.OnSaveDocument(s.out); !w) die(s.out + ": " + w.text());

    const ScatterClasses& c = doc.Classes();
    const ScatterStatistics& st = doc.Statistics();
    if (s.json) {
        std::string text = "{\"x_start\": " + jsonNumber(c.xStart) + ", \"x_width\": " + jsonNumber(c.xWidth) +
                           ", \"y_start\": " + jsonNumber(c.yStart) + ", \"y_width\": " + jsonNumber(c.yWidth) +
                           ", \"columns\": " + std::to_string(doc.Columns()) +
                           ", \"rows\": " + std::to_string(doc.Rows()) +
                           ", \"max_count\": " + std::to_string(doc.MaxCount()) +
                           ", \"total\": " + jsonNumber(st.total) + ", \"mean_x\": " + jsonNumber(st.meanX) +
                           ", \"mean_y\": " + jsonNumber(st.meanY) + ", \"covariance\": " + jsonNumber(st.covariance) +
                           ", \"correlation\": " + jsonNumber(st.correlation) + ",\n \"counts\": [";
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
    std::printf("%s\n%s\n", CScatterDoc::LegendHeader().c_str(), doc.LegendValues().c_str());
    return 0;
}

} // namespace

int cmdScattergram(int argc, char** argv) {
    ScatterArgs s;
    std::vector<char*> rest = {argv[0], argv[1]};
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("option " + a + " needs a value");
            return argv[++i];
        };
        auto band = [&](const char* option) {
            const auto v = parseInts(value(), option);
            if (v.size() != 1 || v[0] < 1) die(std::string(option) + " wants a band number from 1");
            return v[0];
        };
        if (a == "--rect") {
            const auto v = parseInts(value(), "--rect");
            if (v.size() != 4) die("--rect wants X0,Y0,X1,Y1");
            s.rect = Rect{v[0], v[1], v[2], v[3]};
        } else if (a == "--x-band") {
            s.xBand = band("--x-band");
        } else if (a == "--y-band") {
            s.yBand = band("--y-band");
        } else {
            rest.push_back(argv[i]);
        }
    }
    Args a = parseArgs(static_cast<int>(rest.size()), rest.data(), 2, false);
    if (a.help) {
        scattergramUsage();
        return 0;
    }
    if (a.positional.size() != 3) die("scattergram wants X, Y and OUT.sct (see tarnu-cli scattergram --help)");
    s.x = a.positional[0];
    s.y = a.positional[1];
    s.out = a.positional[2];
    s.json = a.json;
    return runScattergram(s, a.questions, a.item);
}

} // namespace tarnu::cli
