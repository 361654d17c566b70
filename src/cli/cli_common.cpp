#include "cli/cli_common.h"

#include <cstdlib>
#include <cstring>

namespace tarnu::cli {

void die(const std::string& message) {
    std::fprintf(stderr, "tarnu-cli: %s\n", message.c_str());
    std::exit(2);
}

std::vector<int> parseInts(const std::string& text, const char* option) {
    std::vector<int> v;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        long x = std::strtol(p, &end, 10);
        if (end == p || x < -2147483647L || x > 2147483647L) die(std::string("bad number in ") + option + ": " + text);
        v.push_back(static_cast<int>(x));
        p = end;
        if (*p == ',') ++p;
        else if (*p) die(std::string("bad value for ") + option + ": " + text);
    }
    return v;
}

FlatLayout parseFlat(const std::string& text) {
    // HEADER,WIDTH,HEIGHT,FORMATCODE,BANDS,INTERLEAVE[,swap]
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() < 6 || parts.size() > 7)
        die("--flat wants HEADER,WIDTH,HEIGHT,FORMATCODE,BANDS,INTERLEAVE[,swap]");
    FlatLayout l;
    auto num = [&](const std::string& s) {
        char* end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 10);
        if (s.empty() || *end || v < 0 || v > (1LL << 40)) die("bad number in --flat: " + s);
        return v;
    };
    l.header = static_cast<std::uint64_t>(num(parts[0]));
    l.width = static_cast<int>(std::min(num(parts[1]), 1LL << 30));
    l.height = static_cast<int>(std::min(num(parts[2]), 1LL << 30));
    l.formatCode = static_cast<int>(std::min(num(parts[3]), 1000LL));
    l.bands = static_cast<int>(std::min(num(parts[4]), 1000LL));
    if (parts[5] == "bsq") l.interleave = 0;
    else if (parts[5] == "bil") l.interleave = 1;
    else if (parts[5] == "bip") l.interleave = 2;
    else die("--flat interleave must be bsq, bil or bip");
    if (parts.size() == 7) {
        if (parts[6] != "swap") die("--flat: the seventh field can only be 'swap'");
        l.swap = true;
    }
    return l;
}

Args parseArgs(int argc, char** argv, int first, bool allowExtract) {
    Args a;
    for (int i = first; i < argc; ++i) {
        std::string s = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("option " + s + " needs a value");
            return argv[++i];
        };
        if (s == "--help" || s == "-h") a.help = true;
        else if (s == "--json") a.json = true;
        else if (s == "--properties") a.properties = true;
        else if (s == "--item") {
            auto v = parseInts(value(), "--item");
            if (v.size() != 1 || v[0] < 1) die("--item wants an item number from 1 (see tarnu-cli list)");
            a.item = v[0];
        } else if (s == "--flat") a.questions.flat = parseFlat(value());
        else if (s == "--format") a.format = value();
        else if (s == "--grid") {
            const std::string v = value();
            char* end = nullptr;
            const double size = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !std::isfinite(size) || size <= 0) die("--grid wants a pixel size above 0: " + v);
            a.questions.gridPixel = size;
        } else if (allowExtract && s == "--area") {
            auto v = parseInts(value(), "--area");
            if (v.size() != 4) die("--area wants X0,Y0,X1,Y1");
            a.questions.area = Rect{v[0], v[1], v[2], v[3]};
        } else if (allowExtract && s == "--step") {
            auto v = parseInts(value(), "--step");
            if (v.size() != 2 || v[0] < 1 || v[1] < 1) die("--step wants SX,SY, both at least 1");
            a.questions.stepX = v[0];
            a.questions.stepY = v[1];
        } else if (allowExtract && s == "--bands") {
            auto v = parseInts(value(), "--bands");
            if (v.size() != 2) die("--bands wants FIRST,LAST");
            a.questions.bands = std::make_pair(v[0], v[1]);
        } else if (s.size() > 1 && s[0] == '-' && s != "-") die("unknown option " + s);
        else a.positional.push_back(s);
    }
    if (isatty(2)) a.questions.terminal.emplace();
    return a;
}

std::unique_ptr<CScientificFile> g_browsable; // the file behind the documents, when browsable

std::vector<std::unique_ptr<CImageDoc>> openItemOrDie(CScientificFile& file, const std::string& path, int item,
                                                      CliQuestions& q) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string properties;
    const auto& items = file.ListItems();
    if (item < 1 || item > static_cast<int>(items.size()))
        die(path + ": there is no item " + std::to_string(item) + " (the file has " + std::to_string(items.size()) +
            ")");
    if (!items[static_cast<std::size_t>(item - 1)].hasRaster())
        die(path + ": item " + std::to_string(item) + " is not an image; print it with --properties");
    Result r = OpenBrowserItem(file, item - 1, false, q, docs, properties);
    if (!r) die(path + ": " + r.text());
    return docs;
}

/// Opens a file as image documents. A browsable file needs `item` (1-based), unless
/// `allowBrowsable` lets the caller list it instead (then nothing is returned and
/// g_browsable holds the handler).
std::vector<std::unique_ptr<CImageDoc>> openOrDie(const std::string& path, CliQuestions& q, int item,
                                                  bool allowBrowsable) {
    if (isSetPath(path)) return readSetMembersOrDie(path, q, !allowBrowsable);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::unique_ptr<CScientificFile> browsable;
    Result r = OpenImageFile(path, q, docs, &browsable);
    if (!r) {
        if (r.cancelled() && q.flatAsked && !q.flat)
            die(path + ": the format is not recognised; describe it as a flat file with --flat");
        die(path + ": " + r.text());
    }
    if (browsable) {
        g_browsable = std::move(browsable);
        if (item > 0) return openItemOrDie(*g_browsable, path, item, q);
        if (!allowBrowsable)
            die(path + ": the file holds several objects; choose one with --item (see tarnu-cli list)");
    }
    return docs;
}

std::string jsonString(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20) {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04x", c);
                o += b;
            } else {
                o += static_cast<char>(c);
            }
        }
    }
    return o + "\"";
}

std::string jsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}
std::string bandPath(const std::string& out, int band) {
    const auto dot = out.find_last_of('.');
    const auto slash = out.find_last_of('/');
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " #%02d", band);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out + suffix;
    return out.substr(0, dot) + suffix + out.substr(dot);
}

} // namespace tarnu::cli
