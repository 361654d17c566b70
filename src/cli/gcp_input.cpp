/*
 * Turns command-line text into control points and option values, and dies with a message on any
 * bad input. readGcpsOrDie picks a reader by the path's ending. A .tbl or .TBL path is opened as a
 * table document, and its used pairs, master mode and order are copied. Any other path is read
 * line by line as CSV through splitOn and wholeNumber. A given mode string goes through
 * parseMasterMode and overrides the table's mode or the CSV default of 0.
 */
#include "cli/gcp_input.h"

#include "analysis/table.h"
#include "analysis/table_doc.h"
#include "cli/cli_common.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace tarnu::cli {

namespace {

/// A number that fills the whole text (blanks around it allowed).
std::optional<double> wholeNumber(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    // Without this check, a blank field would parse as 0: strtod would stop at the terminator, and
    // the trailing test would then pass.
    if (!*begin) return std::nullopt;
    char* end = nullptr;
    // Reset so that an ERANGE left by an earlier call is not read as this value's overflow.
    errno = 0;
    const double v = std::strtod(begin, &end);
    while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
    // Text left after the number, as in "1.5x", fails. So do values strtod flags as out of range
    // and the infinities or NaN it accepts.
    if (*end || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Empty pieces are kept: "a,,b" gives three parts and "" gives one empty part, so callers can
// count fields exactly.
std::vector<std::string> splitOn(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return parts;
}

// Only an all-lower or all-upper ending counts, so "x.Tbl" is read as CSV.
bool isTablePath(const std::string& path) {
    return path.size() >= 4 &&
           (path.compare(path.size() - 4, 4, ".tbl") == 0 || path.compare(path.size() - 4, 4, ".TBL") == 0);
}

} // namespace

// The returned codes 0, 1 and 2 are the values GcpInput::masterMode holds.
int parseMasterMode(const std::string& text) {
    if (text == "pixel") return 0;
    if (text == "gridded") return 1;
    if (text == "latlong") return 2;
    die("--master-mode must be pixel, gridded or latlong, not '" + text + "'");
}

std::vector<double> parseNumbers(const std::string& text, std::size_t count, const char* option) {
    std::vector<double> values;
    for (const std::string& part : splitOn(text, ',')) {
        const auto v = wholeNumber(part);
        if (!v)
            die(std::string(option) + " wants " + std::to_string(count) + " numbers separated by commas, not '" + text +
                "'");
        values.push_back(*v);
    }
    // A bad piece and a wrong count give the same message. For example, "1,2" with count 3 parses
    // both numbers and then fails here.
    if (values.size() != count)
        die(std::string(option) + " wants " + std::to_string(count) + " numbers separated by commas, not '" + text +
            "'");
    return values;
}

GcpInput readGcpsOrDie(const std::string& path, const std::optional<std::string>& mode) {
    GcpInput in;
    if (isTablePath(path)) {
        CTableDoc doc;
        if (Result r = doc.OnOpenDocument(path); !r) die(path + ": " + r.text());
        const auto* t = dynamic_cast<const GcpTable*>(doc.table());
        if (!t) die(path + ": not a GCP table");
        in.points = t->usedPairs();
        // The table's own mode is used only when no --master-mode was given.
        in.masterMode = mode ? parseMasterMode(*mode) : t->masterMode();
        in.order = t->order();
        return in;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) die(path + ": cannot be read");
    // A CSV file carries no mode, so pixel (0) applies unless one is named. The order keeps its
    // default of 1.
    in.masterMode = mode ? parseMasterMode(*mode) : 0;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // The file is opened in binary mode, so a CRLF line ending leaves a '\r' that is dropped
        // here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and lines whose first non-blank character is '#' are skipped, but they still
        // count toward the line number in messages.
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
        const std::vector<std::string> fields = splitOn(line, ',');
        std::vector<double> v;
        for (const std::string& f : fields)
            if (const auto n = wholeNumber(f)) v.push_back(*n);
        // The field count is tested as well, so "1,2,3,4," (four numbers plus an empty fifth
        // field) is refused.
        if (v.size() != 4 || fields.size() != 4) {
            if (number == 1 && v.empty()) continue; // a header line
            die(path + ": line " + std::to_string(number) + " is not master_x,master_y,slave_x,slave_y");
        }
        // The limit is tested before the append, so a file with exactly kCapacity rows is
        // accepted.
        if (in.points.size() >= static_cast<std::size_t>(GcpTable::kCapacity))
            die(path + ": more than " + std::to_string(GcpTable::kCapacity) + " control points");
        in.points.push_back({v[0], v[1], v[2], v[3]});
    }
    return in;
}

} // namespace tarnu::cli
