// tarnu-cli filter: one spatial filter over an image, written as a native .dat file.
#include "cli/cli_common.h"
#include "filters/filter_doc.h"
#include "app/settings.h"
#include "filters/filter_op.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

const char* kUsage =
    "usage: tarnu-cli filter NAME IN OUT [--size COLSxROWS] [--looks L] [--kernel FILE.flt] [--type CODE]\n"
    "                        [--rect X0,Y0,X1,Y1] [--output-nulls VALUE|nan] [--item N] [--bands FIRST,LAST]\n"
    "                        [--flat H,W,H,CODE,BANDS,bsq|bil|bip[,swap]]\n"
    "NAME: roberts, sobel, laplace, mean, custom, median, majority, variance, lee, frost, distance.\n"
    "--size     window columns x rows, odd 3-15 (mean, median, majority, variance, lee, frost; default 3x3)\n"
    "--looks    equivalent number of looks of lee and frost, 1-100 (default 1)\n"
    "--kernel   the .flt filter file of custom\n"
    "--type     output pixel format: 8, 16, 17, 32, 33, 34 (default: the input's)\n"
    "--rect     the area filtered (right and bottom exclusive); default the whole image\n"
    "--output-nulls  the value written for null results (default nan: NaN or the type's largest)\n"
    "OUT is written as a native .dat file; several bands give OUT with \" #01\", \" #02\", ...\n";

double parseNumber(const std::string& text, const char* option) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v)) die(std::string(option) + " wants a number, not '" + text + "'");
    return v;
}

} // namespace

int cmdFilter(int argc, char** argv) {
    FilterParams p;
    bool sizeGiven = false, looksGiven = false;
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
            p.columns = n[0];
            p.rows = n[1];
            sizeGiven = true;
        } else if (s == "--looks") {
            p.looks = parseNumber(value(), "--looks");
            looksGiven = true;
        } else if (s == "--kernel") {
            kernelPath = value();
        } else if (s == "--type") {
            const std::vector<int> t = parseInts(value(), "--type");
            if (t.size() != 1 || !SessionOptions::validOutputFormat(t[0]))
                die("--type must be 0, 8, 16, 17, 32, 33 or 34");
            p.outputFormat = t[0];
        } else if (s == "--rect") {
            const std::vector<int> v = parseInts(value(), "--rect");
            if (v.size() != 4) die("--rect wants X0,Y0,X1,Y1");
            rect = Rect{v[0], v[1], v[2], v[3]};
        } else if (s == "--output-nulls") {
            const std::string v = value();
            p.outputNullsAs = (v == "nan" || v == "NaN") ? std::nan("") : parseNumber(v, "--output-nulls");
        } else {
            rest.push_back(argv[i]);
        }
    }
    Args a = parseArgs(static_cast<int>(rest.size()), rest.data(), 2, true);
    if (a.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (a.positional.size() != 3) die("filter wants NAME IN OUT (see tarnu-cli filter --help)");
    const std::optional<FilterKind> kind = filterFromKeyword(a.positional[0]);
    if (!kind) die("unknown filter '" + a.positional[0] + "' (see tarnu-cli filter --help)");
    p.kind = *kind;
    if (sizeGiven && !filterHasSize(p.kind)) die(a.positional[0] + " has a fixed size: --size does not apply");
    if (looksGiven && !filterHasLooks(p.kind)) die("--looks applies to lee and frost only");
    if (p.kind == FilterKind::Custom) {
        if (kernelPath.empty()) die("custom wants --kernel FILE.flt");
        CFilterDoc doc;
        if (Result r = doc.OnOpenDocument(kernelPath); !r) die(kernelPath + ": " + r.text());
        p.kernel = doc.kernel();
    } else if (!kernelPath.empty()) {
        die("--kernel applies to custom only");
    }
    if (rect && p.kind == FilterKind::Distance) die("the distance transform covers the whole image: --rect does not apply");
    if (Result r = p.validate(); !r) die(r.text());

    auto docs = openOrDie(a.positional[1], a.questions, a.item);
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const CDIB& in = docs[i]->image();
        if (rect) {
            if (rect->empty() || rect->left < 0 || rect->top < 0 || rect->right > in.width() || rect->bottom > in.height())
                die("--rect lies outside the " + std::to_string(in.width()) + " x " + std::to_string(in.height()) +
                    " image or is empty");
            p.area = *rect;
        }
        CImageDoc out;
        TerminalProgress tp;
        Result r = runFilter(in, p, isatty(2) ? &tp : nullptr, out.image());
        if (!r) die(a.positional[1] + ": " + r.text());
        out.SetDescription(filterCaption(p.kind, p.kernelColumns(), p.kernelRows()));
        out.SetCoordinates(docs[i]->coords());
        const std::string path = docs.size() > 1 ? bandPath(a.positional[2], static_cast<int>(i) + 1) : a.positional[2];
        if (Result w = out.OnSaveDocument(path, 3); !w) die(path + ": " + w.text());
    }
    return 0;
}

} // namespace tarnu::cli
