// tarnu-cli table: a table document's kind, headers, row labels and cells.
#include "analysis/table_doc.h"
#include "cli/cli_common.h"
#include "cli/command.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

// Gives the phrase used as "kindName" in JSON and in brackets in plain output. A value the switch
// does not list falls through to "table".
const char* kindName(TableKind k) {
    switch (k) {
    case TableKind::Matrix: return "matrix table";
    case TableKind::FlaggedMatrix: return "matrix table with row flags";
    case TableKind::Gcp: return "GCP table";
    case TableKind::ClassLimits: return "class limits table";
    case TableKind::Class: return "class table";
    case TableKind::TrainingSet: return "training-set table";
    case TableKind::ClassMeans: return "class result table (means)";
    case TableKind::ClassLimitsResult: return "class result table (limits)";
    }
    return "table";
}

// Quotes a field only when it holds a comma, a quote, CR or LF, and doubles each embedded quote,
// so a"b,c becomes "a""b,c".
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Each line ends in "\r\n", whatever the platform; an empty field list prints only the line end.
void printCsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        line += csvField(fields[i]);
    }
    std::printf("%s\r\n", line.c_str());
}

// Refuses --json together with --csv before reading anything, and dies with the open result's text
// when the file cannot be read. Then it prints one of three shapes to stdout (CSV, JSON or plain)
// and returns 0.
int printTable(const std::string& path, bool json, bool csv) {
    if (json && csv) die("--json and --csv cannot be used together");
    CTableDoc doc;
    if (Result r = doc.OnOpenDocument(path); !r) die(path + ": " + r.text());
    // A training-set table names its classes by the labels of its class table, when it is there.
    if (auto* training = dynamic_cast<TrainingSetTable*>(doc.table());
        training && !training->classTablePath().empty()) {
        // If the linked class table cannot be opened or is not a class table, it is skipped
        // without a message, and the training table keeps the names it already had.
        CTableDoc classes;
        if (classes.OnOpenDocument(training->classTablePath()) && classes.kind() == TableKind::Class)
            training->setClassTable(training->classTablePath(), training->classTableTitle(),
                                    static_cast<const ClassTable&>(*classes.table()).labels());
    }
    const Table& t = *doc.table();
    const std::vector<std::string> headers = t.headers();
    const std::string title = doc.DisplayName();
    // CSV has a header line and then every column of every row, column 0 included, with no kind or
    // title line.
    if (csv) {
        printCsvLine(headers);
        for (int r = 0; r < t.rows(); ++r) {
            std::vector<std::string> cells;
            for (int c = 0; c < t.columnCount(); ++c) cells.push_back(t.cellText(r, c));
            printCsvLine(cells);
        }
        return 0;
    }
    if (json) {
        // The kind is written both as its integer value and as its name.
        std::printf("{\"kind\": %d, \"kindName\": %s, \"title\": %s, \"columns\": [", static_cast<int>(t.kind()),
                    jsonText(Json(kindName(t.kind()))).c_str(), jsonText(Json(title)).c_str());
        for (std::size_t c = 0; c < headers.size(); ++c)
            std::printf("%s%s", c ? ", " : "", jsonText(Json(headers[c])).c_str());
        std::printf("],\n \"rows\": [");
        for (int r = 0; r < t.rows(); ++r) {
            // Column 0 becomes the row's "label", so "cells" and "values" start at column 1 and
            // hold columnCount()-1 entries. A comma goes before every row but the first, which
            // keeps the array well formed.
            std::printf("%s\n  {\"label\": %s, \"cells\": [", r ? "," : "", jsonText(Json(t.cellText(r, 0))).c_str());
            for (int c = 1; c < t.columnCount(); ++c)
                std::printf("%s%s", c > 1 ? ", " : "", jsonText(Json(t.cellText(r, c))).c_str());
            std::printf("], \"values\": [");
            for (int c = 1; c < t.columnCount(); ++c) {
                const auto v = t.cellValue(r, c);
                // cellValue gives an optional. An empty one prints as null, so each cell keeps its
                // position in "values" even when it holds no number.
                std::printf("%s%s", c > 1 ? ", " : "", v ? jsonText(jsonNumber(*v)).c_str() : "null");
            }
            std::printf("]");
            // "checked" is written only for tables that have row check boxes.
            if (t.hasCheckBoxes()) std::printf(", \"checked\": %s", t.rowChecked(r) ? "true" : "false");
            std::printf("}");
        }
        std::printf("\n ]}\n");
        return 0;
    }
    // Plain output puts the headers after "columns:", separated by " | ". Each row then prints its
    // cells tab-separated, with the label cell first.
    std::printf("kind: %d (%s)\ntitle: %s\nrows: %d\ncolumns:", static_cast<int>(t.kind()), kindName(t.kind()),
                title.c_str(), t.rows());
    for (std::size_t c = 0; c < headers.size(); ++c) std::printf("%s%s", c ? " | " : " ", headers[c].c_str());
    std::printf("\n");
    for (int r = 0; r < t.rows(); ++r) {
        std::string line;
        for (int c = 0; c < t.columnCount(); ++c) {
            if (c) line += '\t';
            line += t.cellText(r, c);
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

// Held through a shared_ptr so the runner lambda can still read the flags after declareTable
// returns and the parser has filled them in.
struct TableArgs {
    bool json = false, csv = false;
};

CommandRun declareTable(CLI::App& app) {
    app.description("usage: tarnu-cli table FILE.tbl [--json | --csv]\n"
                    "Prints a table document: its kind, title, column headers, and each row's label and\n"
                    "cells as the table window shows them (blank cells are empty). Plain output is one\n"
                    "line per field and a tab-separated row per table row; --csv gives the headers and\n"
                    "rows as comma-separated values; --json an object with \"kind\", \"kindName\",\n"
                    "\"title\", \"columns\" and \"rows\" (each with \"label\" and \"cells\"). Numeric cells are\n"
                    "also given as numbers in \"values\" (null where a cell has none). A file that is not\n"
                    "a table prints \"Invalid table format\" and exits with status 2.\n");
    app.add_option("FILE.tbl")->description("the table document read");
    auto a = std::make_shared<TableArgs>();
    app.add_flag("--json", a->json, "an object with the kind, title, columns and rows");
    app.add_flag("--csv", a->csv, "the headers and rows as comma-separated values");
    // `app` is captured by reference, so the CLI::App must outlive the returned runner.
    return [&app, a] {
        const std::vector<std::string> args = givenArguments(app);
        // Exactly one positional argument is accepted: none prints the usage line, and more than
        // one dies.
        if (args.empty()) die("usage: tarnu-cli table FILE.tbl [--json | --csv]");
        if (args.size() > 1) die("more than one table given (try tarnu-cli table --help)");
        return printTable(args[0], a->json, a->csv);
    };
}

} // namespace

const Command kTableCommand{"table", "FILE.tbl [--json|--csv]",
                            "a table document's kind, headers, row labels and cells", &declareTable};

} // namespace tarnu::cli
