// tarnu-cli filter: one spatial filter over every band of an image. Its help lists the filters and
// what their options accept from the filter table.
#include "app/settings.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "filters/filter_doc.h"
#include "filters/filter_op.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnu::cli {

namespace {

/// Names joined as a sentence lists them: "lee", "lee and frost", "a, b and c".
std::string joinAnd(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator depends on whether this is the last name. For three names, i=1 adds ", "
        // and i=2 adds " and ". One name gets no separator, and an empty list gives "".
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

// Joins the names with ", " only, for example "mean, median". An empty list gives "".
std::string joinComma(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::string_view n : names) out += (out.empty() ? "" : ", ") + std::string(n);
    return out;
}

/// The keywords of the filters whose rows pass a test, in table order.
template <typename Pick> std::vector<std::string_view> keywordsWhere(Pick pick) {
    std::vector<std::string_view> names;
    for (const FilterInfo& f : kFilterTable)
        if (pick(f)) names.push_back(f.keyword);
    return names;
}

/// Whether no row before f's passes a test: f's row then describes all that pass it.
template <typename Pick> bool firstWhere(const FilterInfo& f, Pick pick) {
    // Rows are compared by address, so f must be an element of kFilterTable itself and not a copy.
    // If f is never reached, the function returns true.
    for (const FilterInfo& g : kFilterTable) {
        if (&g == &f) return true;
        if (pick(g)) return false;
    }
    return true;
}

/// What --size accepts, from the filter table: filters whose windows share their limits and
/// defaults share one line.
std::string sizeHelp() {
    // Only the first row of each group writes a line. For two rows with chosen windows that share
    // odd-only, min 3, max 15 and default 3x3, the first writes "window columns x rows, odd 3-15
    // (a, b; default 3x3)" and the second is skipped.
    std::string u;
    for (const FilterInfo& f : kFilterTable) {
        // A copy of f's window that the same lambda compares other rows against. The default
        // columns and rows are part of the grouping key.
        const FilterWindow w = f.window;
        const auto same = [&w](const FilterInfo& g) {
            return g.window.chosen() && g.window.min == w.min && g.window.max == w.max &&
                   g.window.oddOnly == w.oddOnly && g.window.columns == w.columns && g.window.rows == w.rows;
        };
        // Rows whose window is not chosen (a fixed size) never get a line, and neither does any
        // row after the first of its group.
        if (!w.chosen() || !firstWhere(f, same)) continue;
        u += (u.empty() ? "" : "\n") + std::string("window columns x rows, ") + (w.oddOnly ? "odd " : "") +
             std::to_string(w.min) + "-" + std::to_string(w.max) + " (" + joinComma(keywordsWhere(same)) +
             "; default " + std::to_string(w.columns) + "x" + std::to_string(w.rows) + ")";
    }
    return u;
}

/// What --looks accepts, from the filter table, one line for the filters sharing their limits.
std::string looksHelp() {
    // Groups rows by used looks with equal default, min and max. The first row of each group
    // writes one line naming all the rows in it.
    std::string u;
    for (const FilterInfo& f : kFilterTable) {
        const FilterLooks l = f.looks;
        const auto same = [&l](const FilterInfo& g) {
            return g.looks.used && g.looks.value == l.value && g.looks.min == l.min && g.looks.max == l.max;
        };
        if (!l.used || !firstWhere(f, same)) continue;
        // snprintf stops at 96 bytes and always ends the text with a terminating null, so a long
        // %g value cannot run past limits.
        char limits[96];
        std::snprintf(limits, sizeof limits, ", %g-%g (default %g)", l.min, l.max, l.value);
        u += (u.empty() ? "" : "\n") + std::string("equivalent number of looks of ") + joinAnd(keywordsWhere(same)) +
             limits;
    }
    return u;
}

// Returns an empty string when no row uses the Kernel window rule, so --kernel's help is then
// blank.
std::string kernelHelp() {
    const std::vector<std::string_view> kernels =
        keywordsWhere([](const FilterInfo& f) { return f.window.rule == FilterWindow::Rule::Kernel; });
    return kernels.empty() ? std::string() : "the .flt filter file of " + joinAnd(kernels);
}

// The whole text must be one finite number. "3.5" passes, while "", "3.5x", "inf" and "nan" all go
// to die with the option's name.
double parseNumber(const std::string& text, const char* option) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v)) die(std::string(option) + " wants a number, not '" + text + "'");
    return v;
}

// Options are kept as text and parsed in runFilterCommand, after CLI parsing has filled them.
struct FilterArgs {
    std::optional<std::string> size, looks, kernel, type, rect, outputNulls;
    ReadOptions read;
};

// Options are parsed first, then NAME is checked against the filter, then IN is opened. So every
// option error is found before any image is read.
int runFilterCommand(const CLI::App& app, FilterArgs& a) {
    std::optional<std::pair<int, int>> size;
    if (a.size) {
        const std::string& v = *a.size;
        // Accepts "5x3", "5X3", or a single number that gives a square window: "7" becomes {7, 7}.
        // Anything else that does not give exactly two numbers is refused.
        const auto x = v.find_first_of("xX");
        std::vector<int> n;
        if (x == std::string::npos) n = parseInts(v, "--size");
        else n = {parseInts(v.substr(0, x), "--size").at(0), parseInts(v.substr(x + 1), "--size").at(0)};
        if (n.size() == 1) n.push_back(n[0]);
        if (n.size() != 2) die("--size wants COLSxROWS, for example 5x3");
        size = {n[0], n[1]};
    }
    std::optional<double> looks;
    if (a.looks) looks = parseNumber(*a.looks, "--looks");
    int outputType = 0;
    if (a.type) {
        const std::vector<int> t = parseInts(*a.type, "--type");
        // 0 keeps the input's pixel type, and the other accepted codes are the ones
        // validOutputFormat allows.
        if (t.size() != 1 || !SessionOptions::validOutputFormat(t[0])) die("--type must be 0, 8, 16, 17, 32, 33 or 34");
        outputType = t[0];
    }
    const std::optional<Rect> rect = parseRect(a.rect, "--rect");
    // NaN is the default. An explicit "nan" or "NaN" keeps it, which is needed because parseNumber
    // refuses non-finite text.
    double outputNullsAs = std::nan("");
    if (a.outputNulls && *a.outputNulls != "nan" && *a.outputNulls != "NaN")
        outputNullsAs = parseNumber(*a.outputNulls, "--output-nulls");
    a.read.take();

    const std::vector<std::string> args = givenArguments(app);
    if (args.size() != 3) die("filter wants NAME IN OUT (see tarnu-cli filter --help)");
    const std::optional<FilterKind> kind = filterFromKeyword(args[0]);
    if (!kind) die("unknown filter '" + args[0] + "' (see tarnu-cli filter --help)");
    const FilterInfo& filter = filterInfo(*kind);
    // Starts from the defaults of this filter kind; the options below override only what was
    // given.
    FilterParams p = FilterParams::of(*kind);
    p.outputFormat = outputType;
    p.outputNullsAs = outputNullsAs;
    if (size) {
        // --size applies only to filters whose window the user can choose.
        if (!filter.window.chosen()) die(args[0] + " has a fixed size: --size does not apply");
        p.columns = size->first;
        p.rows = size->second;
    }
    if (looks) {
        // The message lists every filter that takes --looks, taken from the table.
        if (!filter.looks.used)
            die("--looks applies to " + joinAnd(keywordsWhere([](const FilterInfo& f) { return f.looks.used; })) +
                " only");
        p.looks = *looks;
    }
    const bool takesKernel = filter.window.rule == FilterWindow::Rule::Kernel;
    // Kernel-rule filters must have a .flt file. The kernel is loaded through CFilterDoc and
    // copied into p.
    if (takesKernel) {
        if (!a.kernel) die(args[0] + " wants --kernel FILE.flt");
        CFilterDoc doc;
        if (Result r = doc.OnOpenDocument(*a.kernel); !r) die(*a.kernel + ": " + r.text());
        p.kernel = doc.kernel();
    } else if (a.kernel) {
        die("--kernel applies to " +
            joinAnd(keywordsWhere([](const FilterInfo& f) { return f.window.rule == FilterWindow::Rule::Kernel; })) +
            " only");
    }
    // Filters that cover the whole image refuse --rect rather than ignoring it.
    if (rect && filter.wholeImage) die(args[0] + " covers the whole image: --rect does not apply");
    // Validation runs after every override, so the combined window, looks and kernel are checked
    // together.
    if (Result r = p.validate(); !r) die(r.text());
    const int format = outputFormat(args[2], a.read.format);

    auto docs = openOrDie(args[1], a.read.questions, a.read.itemNumber);
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const CDIB& in = docs[i]->image();
        // The rectangle is checked against each band in turn. Right and bottom are exclusive, so
        // on a 100 x 80 image 0,0,100,80 passes and a right edge of 101 is refused.
        if (rect) {
            if (rect->empty() || rect->left < 0 || rect->top < 0 || rect->right > in.width() ||
                rect->bottom > in.height())
                die("--rect lies outside the " + std::to_string(in.width()) + " x " + std::to_string(in.height()) +
                    " image or is empty");
            p.area = *rect;
        }
        CImageDoc out;
        TerminalProgress tp;
        std::string note;
        // runFilter may fill note, which is appended below the caption in the output's
        // description.
        Result r = runFilter(in, p, isatty(2) ? &tp : nullptr, out.image(), &note);
        if (!r) die(args[1] + ": " + r.text());
        const std::string caption = filterCaption(p.kind, p.kernelColumns(), p.kernelRows());
        out.SetDescription(note.empty() ? caption : caption + "\n" + note);
        // Each output takes its coordinate model from the band it was filtered from.
        out.SetCoordinates(docs[i]->coords());
        const std::string path = docs.size() > 1 ? bandPath(args[2], static_cast<int>(i) + 1) : args[2];
        saveOrDie(out, path, format);
    }
    return 0;
}

// The help, including the NAME list and the --size, --looks and --kernel texts, is built from
// kFilterTable when the command is declared.
CommandRun declareFilter(CLI::App& app) {
    app.description(
        "usage: tarnu-cli filter NAME IN OUT [--size COLSxROWS] [--looks L] [--kernel FILE.flt] [--type CODE]\n"
        "                        [--rect X0,Y0,X1,Y1] [--output-nulls VALUE|nan] [--item N] [--bands FIRST,LAST]\n"
        "                        [--format " +
        formatWords("|", "|") +
        "] [--flat H,W,H,CODE,BANDS,bsq|bil|bip[,swap]]\n"
        "Runs one spatial filter over every band of IN.\n"
        "NAME: " +
        joinComma(keywordsWhere([](const FilterInfo&) { return true; })) + ".\n");
    app.add_option("NAME")->description("the filter, one of the names above");
    app.add_option("IN")->description("the image read");
    app.add_option("OUT")->description(
        "the image written, in the format its extension names (a native .dat file "
        "when it has none) unless --format says; several bands give OUT with \" #01\", \" #02\", ... "
        "before the extension");
    auto a = std::make_shared<FilterArgs>();
    addText(app, "--size", a->size, "COLSxROWS", sizeHelp());
    addText(app, "--looks", a->looks, "L", looksHelp());
    addText(app, "--kernel", a->kernel, "FILE.flt", kernelHelp());
    addText(app, "--type", a->type, "CODE", "output pixel format: 8, 16, 17, 32, 33, 34 (default: the input's)");
    addText(app, "--rect", a->rect, "X0,Y0,X1,Y1",
            "the area filtered (right and bottom exclusive); default the whole image");
    addText(app, "--output-nulls", a->outputNulls, "VALUE|nan",
            "the value written for null results (default nan: NaN or the type's largest)");
    // --type here sets the pixel format of the result, while ReadOptions' kFormat covers the file
    // format of OUT.
    a->read.declare(app, ReadOptions::kFormat | ReadOptions::kItem | ReadOptions::kFlat | ReadOptions::kGrid, true);
    return [&app, a] { return runFilterCommand(app, *a); };
}

} // namespace

// The table entry for filter: its usage line and summary.
const Command kFilterCommand{"filter", "NAME IN OUT [options]", "a spatial filter (mean, median, sobel, distance, ...)",
                             &declareFilter};

} // namespace tarnu::cli
