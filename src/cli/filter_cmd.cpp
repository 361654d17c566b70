// tarnu-cli filter: one spatial filter over an image, written as a native .dat file.
#include "app/settings.h"
#include "cli/cli_common.h"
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
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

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
    for (const FilterInfo& g : kFilterTable) {
        if (&g == &f) return true;
        if (pick(g)) return false;
    }
    return true;
}

/// The help text: the filters and what their options accept, from the filter table. Filters
/// whose windows (or looks) share their limits and defaults share one line.
std::string usage() {
    std::string u =
        "usage: tarnu-cli filter NAME IN OUT [--size COLSxROWS] [--looks L] [--kernel FILE.flt] [--type CODE]\n"
        "                        [--rect X0,Y0,X1,Y1] [--output-nulls VALUE|nan] [--item N] [--bands FIRST,LAST]\n"
        "                        [--flat H,W,H,CODE,BANDS,bsq|bil|bip[,swap]]\n";
    u += "NAME: " + joinComma(keywordsWhere([](const FilterInfo&) { return true; })) + ".\n";
    const char* lead = "--size     ";
    for (const FilterInfo& f : kFilterTable) {
        const FilterWindow w = f.window;
        const auto same = [&w](const FilterInfo& g) {
            return g.window.chosen() && g.window.min == w.min && g.window.max == w.max &&
                   g.window.oddOnly == w.oddOnly && g.window.columns == w.columns && g.window.rows == w.rows;
        };
        if (!w.chosen() || !firstWhere(f, same)) continue;
        u += lead + std::string("window columns x rows, ") + (w.oddOnly ? "odd " : "") + std::to_string(w.min) + "-" +
             std::to_string(w.max) + " (" + joinComma(keywordsWhere(same)) + "; default " + std::to_string(w.columns) +
             "x" + std::to_string(w.rows) + ")\n";
        lead = "           ";
    }
    lead = "--looks    ";
    for (const FilterInfo& f : kFilterTable) {
        const FilterLooks l = f.looks;
        const auto same = [&l](const FilterInfo& g) {
            return g.looks.used && g.looks.value == l.value && g.looks.min == l.min && g.looks.max == l.max;
        };
        if (!l.used || !firstWhere(f, same)) continue;
        char limits[96];
        std::snprintf(limits, sizeof limits, ", %g-%g (default %g)\n", l.min, l.max, l.value);
        u += lead + std::string("equivalent number of looks of ") + joinAnd(keywordsWhere(same)) + limits;
        lead = "           ";
    }
    const std::vector<std::string_view> kernels =
        keywordsWhere([](const FilterInfo& f) { return f.window.rule == FilterWindow::Rule::Kernel; });
    if (!kernels.empty()) u += "--kernel   the .flt filter file of " + joinAnd(kernels) + "\n";
    u += "--type     output pixel format: 8, 16, 17, 32, 33, 34 (default: the input's)\n"
         "--rect     the area filtered (right and bottom exclusive); default the whole image\n"
         "--output-nulls  the value written for null results (default nan: NaN or the type's largest)\n"
         "OUT is written as a native .dat file; several bands give OUT with \" #01\", \" #02\", ...\n";
    return u;
}

double parseNumber(const std::string& text, const char* option) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v)) die(std::string(option) + " wants a number, not '" + text + "'");
    return v;
}

} // namespace

int cmdFilter(int argc, char** argv) {
    std::optional<std::pair<int, int>> size;
    std::optional<double> looks;
    int outputFormat = 0;
    double outputNullsAs = std::nan("");
    std::string kernelPath;
    std::optional<Rect> rect;
    // The filter's own options; the rest (--flat, --item, --bands) are the reading options.
    std::vector<char*> rest(argv, argv + 2);
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("option " + s + " needs a value");
            return argv[++i];
        };
        if (s == "--size") {
            const std::string v = value();
            const auto x = v.find_first_of("xX");
            std::vector<int> n;
            if (x == std::string::npos) n = parseInts(v, "--size");
            else n = {parseInts(v.substr(0, x), "--size").at(0), parseInts(v.substr(x + 1), "--size").at(0)};
            if (n.size() == 1) n.push_back(n[0]);
            if (n.size() != 2) die("--size wants COLSxROWS, for example 5x3");
            size = {n[0], n[1]};
        } else if (s == "--looks") {
            looks = parseNumber(value(), "--looks");
        } else if (s == "--kernel") {
            kernelPath = value();
        } else if (s == "--type") {
            const std::vector<int> t = parseInts(value(), "--type");
            if (t.size() != 1 || !SessionOptions::validOutputFormat(t[0]))
                die("--type must be 0, 8, 16, 17, 32, 33 or 34");
            outputFormat = t[0];
        } else if (s == "--rect") {
            const std::vector<int> v = parseInts(value(), "--rect");
            if (v.size() != 4) die("--rect wants X0,Y0,X1,Y1");
            rect = Rect{v[0], v[1], v[2], v[3]};
        } else if (s == "--output-nulls") {
            const std::string v = value();
            outputNullsAs = (v == "nan" || v == "NaN") ? std::nan("") : parseNumber(v, "--output-nulls");
        } else {
            rest.push_back(argv[i]);
        }
    }
    Args a = parseArgs(static_cast<int>(rest.size()), rest.data(), 2, true);
    if (a.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (a.positional.size() != 3) die("filter wants NAME IN OUT (see tarnu-cli filter --help)");
    const std::optional<FilterKind> kind = filterFromKeyword(a.positional[0]);
    if (!kind) die("unknown filter '" + a.positional[0] + "' (see tarnu-cli filter --help)");
    const FilterInfo& filter = filterInfo(*kind);
    FilterParams p = FilterParams::of(*kind);
    p.outputFormat = outputFormat;
    p.outputNullsAs = outputNullsAs;
    if (size) {
        if (!filter.window.chosen()) die(a.positional[0] + " has a fixed size: --size does not apply");
        p.columns = size->first;
        p.rows = size->second;
    }
    if (looks) {
        if (!filter.looks.used)
            die("--looks applies to " + joinAnd(keywordsWhere([](const FilterInfo& f) { return f.looks.used; })) +
                " only");
        p.looks = *looks;
    }
    const bool takesKernel = filter.window.rule == FilterWindow::Rule::Kernel;
    if (takesKernel) {
        if (kernelPath.empty()) die(a.positional[0] + " wants --kernel FILE.flt");
        CFilterDoc doc;
        if (Result r = doc.OnOpenDocument(kernelPath); !r) die(kernelPath + ": " + r.text());
        p.kernel = doc.kernel();
    } else if (!kernelPath.empty()) {
        die("--kernel applies to " +
            joinAnd(keywordsWhere([](const FilterInfo& f) { return f.window.rule == FilterWindow::Rule::Kernel; })) +
            " only");
    }
    if (rect && filter.wholeImage) die(a.positional[0] + " covers the whole image: --rect does not apply");
    if (Result r = p.validate(); !r) die(r.text());

    auto docs = openOrDie(a.positional[1], a.questions, a.item);
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const CDIB& in = docs[i]->image();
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
        Result r = runFilter(in, p, isatty(2) ? &tp : nullptr, out.image(), &note);
        if (!r) die(a.positional[1] + ": " + r.text());
        const std::string caption = filterCaption(p.kind, p.kernelColumns(), p.kernelRows());
        out.SetDescription(note.empty() ? caption : caption + "\n" + note);
        out.SetCoordinates(docs[i]->coords());
        const std::string path = docs.size() > 1 ? bandPath(a.positional[2], static_cast<int>(i) + 1) : a.positional[2];
        saveOrDie(out, path, 3);
    }
    return 0;
}

} // namespace tarnu::cli
