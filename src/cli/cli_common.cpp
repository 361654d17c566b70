/*
 * Implements the helpers that the tarnu-cli subcommands share: fatal errors, turning option text
 * into numbers, rectangles and flat-file layouts, declaring the reading options, choosing an
 * output format, and opening input files. While CLI11 parses, addText stores option values as
 * plain text. ReadOptions::take later converts that text into the CliQuestions that the readers
 * consult while openOrDie opens a file. openOrDie sends .set files to their members, opens other
 * files through OpenImageFile, and keeps a browsable file alive in g_browsable so its items can be
 * opened. The JSON helpers print values in one fixed layout through the recursive appendJson.
 */
#include "cli/cli_common.h"

#include "image/format_registry.h"
#include "image/pixel_format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tarnu::cli {

void die(const std::string& message) {
    std::fprintf(stderr, "tarnu-cli: %s\n", message.c_str());
    // std::exit does not run the destructors of local objects, so nothing opened on the stack is
    // closed before the process ends.
    std::exit(2);
}

void saveOrDie(CImageDoc& doc, const std::string& path, int format) {
    // A failed save dies. A successful one may still carry a warning, which is printed but does
    // not change the exit status.
    if (Result r = doc.OnSaveDocument(path, format); !r) die(path + ": " + r.text());
    if (!doc.SaveWarning().empty())
        std::fprintf(stderr, "tarnu-cli: warning: %s: %s\n", path.c_str(), doc.SaveWarning().c_str());
}

std::vector<int> parseInts(const std::string& text, const char* option) {
    std::vector<int> v;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        long x = std::strtol(p, &end, 10);
        // Each value must be a decimal integer within -2147483647..2147483647. An empty text gives
        // an empty vector, and a trailing comma ends the list, so "1,2," gives {1,2}.
        if (end == p || x < -2147483647L || x > 2147483647L) die(std::string("bad number in ") + option + ": " + text);
        v.push_back(static_cast<int>(x));
        p = end;
        // Anything other than a comma after a number, as in "1;2", dies.
        if (*p == ',') ++p;
        else if (*p) die(std::string("bad value for ") + option + ": " + text);
    }
    return v;
}

FlatLayout parseFlat(const std::string& text) {
    // HEADER,WIDTH,HEIGHT,FORMATCODE,BANDS,INTERLEAVE[,swap]
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The text is split on every comma. When find gives npos, comma - start is huge and substr
    // takes the rest, so the last field is kept. An empty field, from ",," or a trailing comma,
    // stays as an empty part that num rejects.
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
        // Only a whole non-negative decimal up to 2^40 is accepted; an empty field or trailing
        // characters die.
        if (s.empty() || *end || v < 0 || v > (1LL << 40)) die("bad number in --flat: " + s);
        return v;
    };
    l.header = static_cast<std::uint64_t>(num(parts[0]));
    // Width and height are clamped to 2^30, and the code and band count to 1000, so the int casts
    // cannot overflow. For example, "512,100,200,16,3,bil" gives header 512, a 100 x 200 image,
    // code 16, three bands and interleave 1.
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

Rect parseRect(const std::string& text, const char* option) {
    const std::vector<int> v = parseInts(text, option);
    // Only the count is checked here; whether the rectangle fits an image is left to
    // CliQuestions::chooseExtraction.
    if (v.size() != 4) die(std::string(option) + " wants X0,Y0,X1,Y1");
    return Rect{v[0], v[1], v[2], v[3]};
}

std::optional<Rect> parseRect(const std::optional<std::string>& text, const char* option) {
    std::optional<Rect> rect;
    if (text) rect = parseRect(*text, option);
    return rect;
}

CLI::Option* addText(CLI::App& app, const std::string& names, std::optional<std::string>& value,
                     const std::string& valueName, const std::string& help) {
    // The lambda captures value by reference, so the referenced optional must outlive the parse;
    // ReadOptions passes its own members.
    return app
        .add_option_function<std::string>(
            names, [&value](const std::string& v) { value = v; }, help)
        ->type_name(valueName);
}

CLI::Option* addArgumentList(CLI::App& app, const std::string& name, const std::string& shown,
                             const std::string& help) {
    // expected_max_vector_size with TakeAll lets the option absorb every remaining argument and
    // keep all its occurrences.
    return app.add_option(name)
        ->expected(CLI::detail::expected_max_vector_size)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->option_text(shown)
        ->description(help);
}

void ReadOptions::declare(CLI::App& app, unsigned used, bool extract) {
    // An option whose bit is not in used goes to the unlisted group, so it is still accepted but
    // left out of the help. With used = kJson | kItem, only --json and --item are listed.
    const auto group = [used](unsigned option) { return used & option ? "Options" : kUnlistedGroup; };
    app.add_flag("--json", json, "print JSON instead of text")->group(group(kJson));
    app.add_flag("--properties", properties, "print the object's properties instead")->group(group(kProperties));
    addText(app, "--item", item, "N",
            "the object of a netCDF, HDF4 or ENVISAT file to read, numbered from 1 as by tarnu-cli list")
        ->group(group(kItem));
    addText(app, "--flat", flat, "H,W,H,CODE,BANDS,bsq|bil|bip[,swap]",
            "read a file whose format is not recognised as a flat file: its header bytes, width, height, pixel "
            "format code (8, 16, 17, 32, 33, 34), bands and interleave; swap for values stored big-end first")
        ->group(group(kFlat));
    addText(app, "--format", format, formatWords("|", "|"),
            "the format OUT is written in; without it OUT's extension chooses (a native .dat file when it has none)")
        ->group(group(kFormat));
    addText(app, "--grid", grid, "PIXELSIZE", "a line file's pixel size in map units")->group(group(kGrid));
    // Commands that do not extract never declare --area, --step and --bands, so those members stay
    // empty and take() skips them.
    if (!extract) return;
    addText(app, "--area", area, "X0,Y0,X1,Y1", "read only this area (right and bottom exclusive)");
    addText(app, "--step", step, "SX,SY", "read every SX-th column and SY-th row");
    addText(app, "--bands", bands, "FIRST,LAST", "read only these bands (numbered from 1)");
}

void ReadOptions::take() {
    if (item) {
        const std::vector<int> v = parseInts(*item, "--item");
        // An item is one number from 1: "0" or "2,3" dies.
        if (v.size() != 1 || v[0] < 1) die("--item wants an item number from 1 (see tarnu-cli list)");
        itemNumber = v[0];
    }
    if (flat) questions.flat = parseFlat(*flat);
    if (grid) {
        char* end = nullptr;
        // The whole text must be a finite number above zero; "0.5m" dies on its trailing
        // character.
        const double size = std::strtod(grid->c_str(), &end);
        if (grid->empty() || *end || !std::isfinite(size) || size <= 0)
            die("--grid wants a pixel size above 0: " + *grid);
        questions.gridPixel = size;
    }
    if (area) questions.area = parseRect(*area, "--area");
    if (step) {
        const std::vector<int> v = parseInts(*step, "--step");
        // "2,3" reads every second column and every third row; both steps must be at least 1.
        if (v.size() != 2 || v[0] < 1 || v[1] < 1) die("--step wants SX,SY, both at least 1");
        questions.stepX = v[0];
        questions.stepY = v[1];
    }
    if (bands) {
        const std::vector<int> v = parseInts(*bands, "--bands");
        // Only the count is checked here; the range is checked against the file in
        // chooseExtraction or copied into the flat layout.
        if (v.size() != 2) die("--bands wants FIRST,LAST");
        questions.bands = std::make_pair(v[0], v[1]);
    }
    // Progress is shown only when stderr is a terminal, since progress() returns null when
    // terminal is empty.
    if (isatty(2)) questions.terminal.emplace();
}

std::vector<std::string> givenArguments(const CLI::App& app) {
    std::vector<std::string> given;
    // The results of the positional options come first, in declaration order, followed by what
    // CLI11 left unparsed.
    for (const CLI::Option* o : app.get_options([](const CLI::Option* o) { return o->get_positional(); }))
        given.insert(given.end(), o->results().begin(), o->results().end());
    const std::vector<std::string> more = app.remaining();
    given.insert(given.end(), more.begin(), more.end());
    return given;
}

std::string formatWords(const char* sep, const char* last) {
    std::vector<const FormatInfo*> writable;
    for (const FormatInfo* f : imageFormats())
        if (f->fileFormatCode() != 0) writable.push_back(f);
    // stable_sort keeps the registry order among formats with the same code. With keywords a, b
    // and c, sep ", " and last " or ", the text is "a, b or c".
    std::stable_sort(writable.begin(), writable.end(), [](const FormatInfo* a, const FormatInfo* b) {
        return a->fileFormatCode() < b->fileFormatCode();
    });
    std::string words;
    for (std::size_t i = 0; i < writable.size(); ++i) {
        if (i > 0) words += i + 1 == writable.size() ? last : sep;
        words += writable[i]->keyword;
    }
    return words;
}

int outputFormat(const std::string& out, const std::optional<std::string>& format) {
    // The extension of the file's own name: a dot in a folder's name, or leading a name, is none.
    const std::string extension = std::filesystem::path(out).extension().string();
    // An extension that no format claims leaves named null, and such an extension is accepted
    // alongside --format.
    const FormatInfo* named = extension.empty() ? nullptr : findExtensionFormat(extension);
    if (format) {
        const FormatInfo* chosen = findImageFormat(*format);
        if (!chosen || chosen->fileFormatCode() == 0) die("--format must be " + formatWords(", ", " or "));
        // An extension no format lists is the caller's to choose; one of another format is a mistake.
        if (named && named != chosen)
            die("--format " + *format + " does not match the extension " + extension + " of " + out + " (" +
                std::string(named->name) + ")");
        return chosen->fileFormatCode();
    }
    // Without --format, no extension gives the native format and a writable format's extension
    // gives its code. Any other extension dies; die never returns, so nothing follows it.
    if (extension.empty()) return static_cast<int>(FileFormat::Native);
    if (named && named->fileFormatCode() != 0) return named->fileFormatCode();
    die(out + ": the extension " + extension + " names no format that is written; give OUT the extension of one, " +
        "or choose one with --format " + formatWords("|", "|"));
}

// Set by openOrDie for a browsable file and replaced by the next one. It keeps the handler alive
// after openOrDie returns, for openItemOrDie and for listing.
std::unique_ptr<CScientificFile> g_browsable; // the file behind the documents, when browsable

std::vector<std::unique_ptr<CImageDoc>> openItemOrDie(CScientificFile& file, const std::string& path, int item,
                                                      CliQuestions& q) {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::string properties;
    const auto& items = file.ListItems();
    // item is 1-based here and becomes 0-based for ListItems and OpenBrowserItem.
    if (item < 1 || item > static_cast<int>(items.size()))
        die(path + ": there is no item " + std::to_string(item) + " (the file has " + std::to_string(items.size()) +
            ")");
    // An item without a raster cannot become an image document, so the message points to
    // --properties.
    if (!items[static_cast<std::size_t>(item - 1)].hasRaster())
        die(path + ": item " + std::to_string(item) + " is not an image; print it with --properties");
    Result r = OpenBrowserItem(file, item - 1, false, q, docs, properties);
    if (!r) die(path + ": " + r.text());
    return docs;
}

/// Opens a file as image documents. A browsable file needs `item` (1-based), unless
/// `allowBrowsable` lets the caller list it instead (then nothing is returned and
/// g_browsable holds the handler). A ".set" file gives its members.
std::vector<std::unique_ptr<CImageDoc>> openOrDie(const std::string& path, CliQuestions& q, int item,
                                                  bool allowBrowsable) {
    // Members of a .set are data-only unless the caller may browse, so blanks and composites pass
    // only for the commands that describe files.
    if (isSetPath(path)) return readSetMembersOrDie(path, q, !allowBrowsable);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::unique_ptr<CScientificFile> browsable;
    Result r = OpenImageFile(path, q, docs, &browsable);
    if (!r) {
        // A cancelled open after the reader asked for a flat layout that --flat did not give means
        // the format was not recognised, and the hint replaces the bare reason.
        if (r.cancelled() && q.flatAsked && !q.flat)
            die(path + ": the format is not recognised; describe it as a flat file with --flat");
        die(path + ": " + r.text());
    }
    if (browsable) {
        g_browsable = std::move(browsable);
        // item > 0 opens that object. Without it, a browsable file is an error unless the caller
        // may list it; then the docs that OpenImageFile filled are returned as they are.
        if (item > 0) return openItemOrDie(*g_browsable, path, item, q);
        if (!allowBrowsable)
            die(path + ": the file holds several objects; choose one with --item (see tarnu-cli list)");
    }
    return docs;
}

namespace {

void appendJson(std::string& o, const Json& j) {
    switch (j.type()) {
    case Json::value_t::object: {
        o += '{';
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it != j.begin()) o += ", ";
            // Keys are wrapped in a Json string so they reach the default branch and are escaped
            // like any string value.
            appendJson(o, Json(it.key()));
            o += ": ";
            appendJson(o, it.value());
        }
        o += '}';
        return;
    }
    case Json::value_t::array:
        o += '[';
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it != j.begin()) o += ',';
            appendJson(o, *it);
        }
        o += ']';
        return;
    case Json::value_t::number_float: {
        const double v = j.get<double>();
        // JSON has no NaN or infinity, so those print as null. %.17g prints 3.0 as "3".
        if (!std::isfinite(v)) {
            o += "null";
            return;
        }
        char b[32];
        std::snprintf(b, sizeof b, "%.17g", v);
        o += b;
        return;
    }
    // Strings, integers, booleans and null use nlohmann's compact dump with the replace error
    // handler.
    default: o += j.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

} // namespace

std::string jsonText(const Json& value) {
    std::string o;
    appendJson(o, value);
    return o;
}

void printJsonLines(const Json& array) {
    // An empty array prints "[" and "]" on two lines. [1,2] prints "[", "1,", "2" and "]" on four
    // lines.
    std::string o = "[\n";
    for (auto it = array.begin(); it != array.end(); ++it) {
        if (it != array.begin()) o += ",\n";
        appendJson(o, *it);
    }
    if (!array.empty()) o += '\n';
    std::fputs((o + "]\n").c_str(), stdout);
}

std::string bandPath(const std::string& out, int band) {
    // A dot before the last slash belongs to a folder, not to an extension. "out.tif" with band 3
    // gives "out #03.tif", and "a.b/out" gives "a.b/out #03"; bands from 100 get three digits.
    const auto dot = out.find_last_of('.');
    const auto slash = out.find_last_of('/');
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " #%02d", band);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out + suffix;
    return out.substr(0, dot) + suffix + out.substr(dot);
}

} // namespace tarnu::cli
