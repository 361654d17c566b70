#pragma once
// Pieces shared by the tarnu-cli subcommands: errors, progress on the terminal, the answers
// to the open questions from options, argument parsing, opening files and JSON text.
#include "base/progress.h"
#include "image/image_doc.h"
#include "image/image_file.h"
#include "image/scientific_file.h"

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
/// HEADER,WIDTH,HEIGHT,FORMATCODE,BANDS,INTERLEAVE[,swap]
FlatLayout parseFlat(const std::string& text);

struct Args {
    std::vector<std::string> positional;
    CliQuestions questions;
    bool json = false;
    bool properties = false;
    int item = 0; // 1-based browser item, 0 when not given
    std::string format;
    bool help = false;
};

/// The options every file-reading command takes (--json, --item, --flat, --format, --grid,
/// and with allowExtract --area, --step, --bands); anything else not starting with '-' is positional.
Args parseArgs(int argc, char** argv, int first, bool allowExtract);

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

/// A JSON string literal.
std::string jsonString(const std::string& s);
/// A JSON number, or null when v is not finite.
std::string jsonNumber(double v);

// Subcommands that live in files of their own.
int cmdFilter(int argc, char** argv);
int cmdFormula(int argc, char** argv);
int cmdSet(int argc, char** argv);
int cmdComposite(int argc, char** argv);
int cmdProfile(int argc, char** argv);

} // namespace tarnu::cli
