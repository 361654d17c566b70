#pragma once
// Pieces shared by the tarnu-cli subcommands: errors, progress on the terminal, the answers
// to the open questions from options, the options of reading files and their values, opening
// files, the format of an output and JSON text.
#include "base/progress.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "image/scientific_file.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarnu::cli {

/// Prints "tarnu-cli: message" on stderr and exits with status 2.
[[noreturn]] void die(const std::string& message);

/// Saves an image document (format as CImageDoc::OnSaveDocument takes it); dies with the path
/// and the reason on failure, and prints "tarnu-cli: warning: ..." on stderr when the format
/// could not keep everything (a null value).
void saveOrDie(CImageDoc& doc, const std::string& path, int format = 0);

/// Progress on stderr, only when it is a terminal.
class TerminalProgress final : public Progress {
public:
    void begin(const std::string& title) override { m_title = title; }
    bool report(long long done, long long total) override {
        const int pct = percentOf(done, total);
        if (pct != m_last) {
            m_last = pct;
            std::fprintf(stderr, "\r%s %3d%%", m_title.c_str(), pct);
            if (pct >= 100) std::fputc('\n', stderr);
        }
        return true;
    }

private:
    std::string m_title = "Reading";
    int m_last = -1;
};

/// Answers the open questions from command-line options.
class CliQuestions final : public OpenQuestions {
public:
    std::optional<Rect> area; // right/bottom exclusive
    int stepX = 1, stepY = 1;
    std::optional<std::pair<int, int>> bands; // 1-based
    std::optional<FlatLayout> flat;
    bool flatAsked = false;
    std::optional<TerminalProgress> terminal;

    bool chooseExtraction(ExtractionRequest& req) override {
        if (area) {
            if (area->left < 0 || area->top < 0 || area->right > req.width || area->bottom > req.height ||
                area->empty())
                die("--area lies outside the " + std::to_string(req.width) + " x " + std::to_string(req.height) +
                    " image");
            req.firstX = area->left;
            req.firstY = area->top;
            req.lastX = area->right - 1;
            req.lastY = area->bottom - 1;
        }
        req.stepX = stepX;
        req.stepY = stepY;
        if (bands) {
            if (bands->first < 1 || bands->second < bands->first || bands->second > req.bands)
                die("--bands must lie within 1.." + std::to_string(req.bands));
            req.firstBand = bands->first;
            req.lastBand = bands->second;
        }
        return true;
    }
    bool chooseFlatLayout(const std::string&, std::uint64_t, FlatLayout& layout) override {
        flatAsked = true;
        if (!flat) return false;
        layout = *flat;
        if (bands) {
            layout.firstBand = bands->first;
            layout.lastBand = bands->second;
        } else {
            layout.firstBand = 1;
            layout.lastBand = layout.bands;
        }
        return true;
    }
    /// --grid: the pixel size of a line file's grid; the window is kept and the number of
    /// columns and rows follows from it (each pixel size takes the sign of its window extent).
    std::optional<double> gridPixel;
    bool chooseGrid(GridRequest& grid) override {
        if (!gridPixel) return true;
        auto count = [&](double from, double to, double& step) {
            step = to < from ? -*gridPixel : *gridPixel;
            const double n = std::trunc((to - from) / step + 1.5);
            return n >= 2147483647.0 ? 2147483647 : static_cast<int>(n); // the reader refuses sizes too large
        };
        grid.width = count(grid.left, grid.right, grid.pixelWidth);
        grid.height = count(grid.top, grid.bottom, grid.pixelHeight);
        return true;
    }
    Progress* progress() override { return terminal ? &*terminal : nullptr; }
    /// Damage the reader worked around goes to stderr; the command carries on.
    void warning(const std::string& path, const std::string& text) override {
        std::fprintf(stderr, "tarnu-cli: warning: %s: %s\n", path.c_str(), text.c_str());
    }
};

/// Comma-separated integers ("1,2,3") or death naming the option.
std::vector<int> parseInts(const std::string& text, const char* option);
/// X0,Y0,X1,Y1 (right and bottom exclusive) or death naming the option.
Rect parseRect(const std::string& text, const char* option);
/// The rectangle of an option when it was given.
std::optional<Rect> parseRect(const std::optional<std::string>& text, const char* option);
/// HEADER,WIDTH,HEIGHT,FORMATCODE,BANDS,INTERLEAVE[,swap]
FlatLayout parseFlat(const std::string& text);

/// Declares an option taking one value, kept as the text last given; it is parsed once the
/// whole command line is read, so that --help wins over a bad value and the messages are ours.
CLI::Option* addText(CLI::App& app, const std::string& names, std::optional<std::string>& value,
                     const std::string& valueName, const std::string& help);

/// Declares an argument taking all the arguments of the command from its place on; `shown` is
/// how the help names them ("IN... OUT").
CLI::Option* addArgumentList(CLI::App& app, const std::string& name, const std::string& shown, const std::string& help);

/// The group of the options a command takes without listing them in its help.
inline constexpr const char* kUnlistedGroup = "unlisted";

/// The options every command takes for reading its files: --json, --properties, --item, --flat,
/// --format, --grid and, for the commands that extract, --area, --step and --bands. A command
/// lists in its help those it uses; the others are taken and have no effect, as they always had.
struct ReadOptions {
    enum : unsigned {
        kJson = 1u << 0,
        kProperties = 1u << 1,
        kItem = 1u << 2,
        kFlat = 1u << 3,
        kFormat = 1u << 4,
        kGrid = 1u << 5,
    };
    bool json = false;
    bool properties = false;
    std::optional<std::string> item, flat, format, grid, area, step, bands;

    // Filled by take().
    CliQuestions questions;
    int itemNumber = 0; // 1-based browser item, 0 when not given

    /// Declares the options on a command: those of `used` (flags above) listed in its help, the
    /// others unlisted; --area, --step and --bands only when it extracts.
    void declare(CLI::App& app, unsigned used, bool extract);
    /// Parses the values given, dying with the option's message on a bad one.
    void take();
};

/// The arguments of a parsed command that are not options: its declared ones in order, then
/// any more it was given.
std::vector<std::string> givenArguments(const CLI::App& app);

/// The --format words: the keywords of the formats that can be written, in the order of their
/// format codes (that of the Save As list), joined by sep and the last two by last.
std::string formatWords(const char* sep, const char* last);
/// The file format code to write OUT with: that of --format when given, which must name a
/// format that is written and agree with OUT's extension (when a format lists it); else that of
/// the format OUT's extension names, or native for a .dat or no extension. Dies otherwise.
int outputFormat(const std::string& out, const std::optional<std::string>& format);

/// The file behind the documents of the last openOrDie, when it is browsable.
extern std::unique_ptr<CScientificFile> g_browsable;

/// Opens one object (1-based item) of a browsable file as image documents.
std::vector<std::unique_ptr<CImageDoc>> openItemOrDie(CScientificFile& file, const std::string& path, int item,
                                                      CliQuestions& q);
/// Opens a file as image documents. A browsable file needs `item` (1-based), unless
/// `allowBrowsable` lets the caller list it instead (then nothing is returned and
/// g_browsable holds the handler). A ".set" file gives its members (blanks and composites only
/// with `allowBrowsable`, which the commands that describe files set).
std::vector<std::unique_ptr<CImageDoc>> openOrDie(const std::string& path, CliQuestions& q, int item = 0,
                                                  bool allowBrowsable = false);

/// Whether a path names a ".set" file (by its extension).
bool isSetPath(const std::string& path);
/// The members of a ".set" file, each a document of its own, in the set's order. With dataOnly
/// a blank or a colour composite member is an error naming it (it has no values of its own).
std::vector<std::unique_ptr<CImageDoc>> readSetMembersOrDie(const std::string& path, CliQuestions& q, bool dataOnly);

/// OUT with " #NN" (the 1-based band) before its extension: the name of one band's output.
std::string bandPath(const std::string& out, int band);

/// A JSON value; objects keep their keys in the order they were added.
using Json = nlohmann::ordered_json;
/// A number, or null when v is not finite.
inline Json jsonNumber(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
/// The text of a JSON value on one line, as tarnu-cli has always printed it: ": " after a key,
/// ", " between an object's members, "," between an array's elements, numbers that are not
/// finite as null, other floating-point numbers with 17 significant digits (they read back
/// exactly, and whole ones have no decimals), strings in UTF-8 with bytes that are not valid
/// UTF-8 replaced by U+FFFD.
std::string jsonText(const Json& value);
/// Prints an array on lines of their own: "[", each element followed by "," but the last, "]".
void printJsonLines(const Json& array);

} // namespace tarnu::cli
