#pragma once
/// Tables on the clipboard: rows copied as text (every cell followed by a tab, the last tab of
/// a row replaced by "\r\n", which spreadsheets take as tab-separated rows), and points pasted
/// into training-set and GCP tables from worksheet fragments ("Wk1", Lotus 1-2-3 WK1 records)
/// or tab-separated text.
#include "analysis/table.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu {

/// Name of the worksheet clipboard format.
inline constexpr std::string_view kWk1ClipboardFormat = "Wk1";

/// The text of rows: the cells of `columns` (all columns when empty) in that order.
std::string tableRowsText(const Table& table, std::span<const int> rows, std::span<const int> columns = {});

/// One row of pasted cells: the numbers in column order, and the label in the column just
/// before the first number (empty when there is none).
struct PastedRow {
    std::string label;
    std::vector<double> numbers;
};

/// Rows of a worksheet fragment: integer (13), number (14), label (15) and formula (16, its
/// value) records in row order; other records are skipped. Nothing when the records are
/// malformed (a length running past the data, no beginning-of-file record first).
std::optional<std::vector<PastedRow>> readWk1(std::span<const std::byte> bytes);
/// A worksheet fragment of rows: a label in column 0, numbers from column 1 on.
std::vector<std::byte> writeWk1(const std::vector<PastedRow>& rows);
/// Rows of tab-separated text: cells that are numbers (or a bracketed pair "(x, y)" of
/// numbers, which counts as two) are numbers; the others are labels. A leading "TS #001: " or
/// "GCP #001: " of a label is dropped, so that rows copied from a table paste back.
std::vector<PastedRow> readTabText(std::string_view text);

/// Pastes rows into a training-set or GCP table from row `start` on: the first two numbers
/// become the first point (upper-left corner, or master point), the next two the second
/// (size, or slave point), a label the description. Rows without numbers are skipped.
/// Returns how many table rows were filled (0 for other kinds of table).
int pastePoints(Table& table, int start, const std::vector<PastedRow>& rows);

} // namespace tarnu
