/*
 * Converts table rows to and from clipboard data: tab-separated text out, and either a WK1 record
 * stream or tab-separated text in, with writeWk1 producing that record stream. Both readers fill a
 * sparse Sheet keyed by (row, column), and rowsOf turns it into PastedRow entries, each holding a
 * row's numeric cells plus a label taken from the text cell just left of its first number.
 * writeWk1 reverses this by putting the label in column 0 and the numbers from column 1 on.
 * pastePoints then writes parsed rows into a training-set or GCP table from a given start row.
 */
#include "analysis/table_clipboard.h"

#include "base/le.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

namespace tarnu {

// An empty column list means every table column. Rows outside the table are skipped, cells are
// joined by tabs, and each kept row ends with CRLF.
std::string tableRowsText(const Table& table, std::span<const int> rows, std::span<const int> columns) {
    std::vector<int> all;
    if (columns.empty()) {
        for (int c = 0; c < table.columnCount(); ++c) all.push_back(c);
        columns = all;
    }
    std::string out;
    for (int row : rows) {
        if (row < 0 || row >= table.rows()) continue;
        for (int col : columns) {
            out += table.cellText(row, col);
            out += '\t';
        }
        // Removes the separator after the last cell; with no columns, only the row break is
        // written.
        if (!out.empty() && out.back() == '\t') out.pop_back();
        out += "\r\n";
    }
    return out;
}

namespace {

struct Cell {
    bool numeric = false;
    double value = 0;
    std::string text;
};

using Sheet = std::map<std::pair<int, int>, Cell>; // (row, column)

// The map is ordered by row, then column, so a new PastedRow starts whenever the row changes. Rows
// holding only text still produce an entry with no numbers. Example: row cells "A", 1.5, "x", 2
// give label "A" and numbers {1.5, 2}.
std::vector<PastedRow> rowsOf(const Sheet& sheet) {
    std::vector<PastedRow> rows;
    int current = -1;
    for (auto it = sheet.begin(); it != sheet.end(); ++it) {
        const auto [row, col] = it->first;
        if (row != current) {
            rows.emplace_back();
            current = row;
        }
        PastedRow& r = rows.back();
        if (!it->second.numeric) continue;
        if (r.numbers.empty()) {
            const auto before = sheet.find({row, col - 1});
            if (before != sheet.end() && !before->second.numeric) r.label = before->second.text;
        }
        r.numbers.push_back(it->second.value);
    }
    return rows;
}

enum : std::uint16_t { kBof = 0x00, kEof = 0x01, kInteger = 0x0D, kNumber = 0x0E, kLabel = 0x0F, kFormula = 0x10 };

// Trims spaces, plus CR at the end, and accepts a leading '+', which from_chars rejects. The whole
// text must be consumed and the value finite: " +2.5 " yields 2.5, while "2.5x" and "nan" fail.
bool numberOf(std::string_view text, double& v) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) return false;
    if (text.front() == '+') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(v);
}

// "GCP #12: North" becomes "North". At least one digit is required, so "TS #: x" is kept
// unchanged.
std::string withoutRowPrefix(std::string text) {
    for (std::string_view head : {"TS #", "GCP #"}) {
        if (text.rfind(head, 0) != 0) continue;
        std::size_t i = head.size();
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i > head.size() && text.compare(i, 2, ": ") == 0) return text.substr(i + 2);
    }
    return text;
}

} // namespace

// Each record is a 16-bit opcode, a 16-bit length and the payload. Parsing fails on truncation, on
// a first record that is not BOF, on a short cell record, or on empty input. Other opcodes are
// skipped, and EOF ends reading.
std::optional<std::vector<PastedRow>> readWk1(std::span<const std::byte> bytes) {
    le::Reader in(bytes);
    Sheet sheet;
    bool first = true;
    while (in.remaining() > 0) {
        const std::uint16_t op = in.get<std::uint16_t>();
        const std::uint16_t length = in.get<std::uint16_t>();
        const auto data = in.bytes(length);
        if (in.failed()) return std::nullopt;
        if (first && op != kBof) return std::nullopt;
        first = false;
        if (op == kEof) break;
        if (op != kInteger && op != kNumber && op != kLabel && op != kFormula) continue;
        if (data.size() < 5) return std::nullopt;
        // Payload byte 0 is skipped; the column and row follow as 16-bit values.
        const int col = le::load<std::uint16_t>(data.data() + 1);
        const int row = le::load<std::uint16_t>(data.data() + 3);
        Cell cell;
        switch (op) {
        case kInteger:
            if (data.size() < 7) return std::nullopt;
            cell.numeric = true;
            cell.value = le::load<std::int16_t>(data.data() + 5);
            break;
        case kNumber:
        case kFormula:
            if (data.size() < 13) return std::nullopt;
            cell.numeric = true;
            cell.value = le::load<double>(data.data() + 5);
            // This continue applies to the while loop, so a non-finite number drops the whole
            // cell.
            if (!std::isfinite(cell.value)) continue;
            break;
        default: {
            // Label text starts after the 5 fixed bytes and is cut at the first NUL.
            std::string text(reinterpret_cast<const char*>(data.data() + 5), data.size() - 5);
            if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
            // The first character says how the label is aligned.
            if (!text.empty() && std::string_view("'\"^\\").find(text.front()) != std::string_view::npos)
                text.erase(0, 1);
            cell.text = withoutRowPrefix(std::move(text));
        }
        }
        // A later record at the same position replaces the earlier one.
        sheet[{row, col}] = std::move(cell);
    }
    if (first) return std::nullopt;
    return rowsOf(sheet);
}

// Rows are capped at 0xFFFF, labels at 240 characters and numbers at 255 per row. For label "Pt",
// the text is "'Pt" and the length is 5 + 3 + 1 = 9, with the 1 for the trailing NUL.
std::vector<std::byte> writeWk1(const std::vector<PastedRow>& rows) {
    le::Writer out;
    out.put<std::uint16_t>(kBof);
    out.put<std::uint16_t>(2);
    out.put<std::uint16_t>(0x0406);
    for (std::size_t r = 0; r < rows.size() && r < 0xFFFF; ++r) {
        const auto row = static_cast<std::uint16_t>(r);
        if (!rows[r].label.empty()) {
            std::string text(1, '\'');
            text.append(rows[r].label, 0, 240);
            out.put<std::uint16_t>(kLabel);
            out.put<std::uint16_t>(static_cast<std::uint16_t>(5 + text.size() + 1));
            out.put<std::uint8_t>(0xFF);
            out.put<std::uint16_t>(0);
            out.put<std::uint16_t>(row);
            out.text(text);
            out.put<std::uint8_t>(0);
        }
        // Numbers start at column 1, so the label in column 0 sits just left of the first number,
        // where rowsOf looks for it on reading.
        for (std::size_t c = 0; c < rows[r].numbers.size() && c < 255; ++c) {
            out.put<std::uint16_t>(kNumber);
            out.put<std::uint16_t>(13);
            out.put<std::uint8_t>(0xFF);
            out.put<std::uint16_t>(static_cast<std::uint16_t>(c + 1));
            out.put<std::uint16_t>(row);
            out.put<double>(rows[r].numbers[c]);
        }
    }
    out.put<std::uint16_t>(kEof);
    out.put<std::uint16_t>(0);
    return out.take();
}

// Lines split on LF with a trailing CR removed. Empty cells leave gaps, and blank lines produce no
// PastedRow. A "(a,b)" cell fills two adjacent columns and shifts later cells right: "P\t(3,4)\t5"
// puts 3, 4 and 5 in columns 1, 2 and 3.
std::vector<PastedRow> readTabText(std::string_view text) {
    Sheet sheet;
    int row = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        int col = 0;
        for (;;) {
            const std::size_t tab = line.find('\t');
            const std::string_view cellText = line.substr(0, tab);
            Cell cell;
            double v = 0;
            if (numberOf(cellText, v)) {
                cell.numeric = true;
                cell.value = v;
                sheet[{row, col}] = cell;
            } else if (cellText.size() > 2 && cellText.front() == '(' && cellText.back() == ')' &&
                       cellText.find(',') != std::string_view::npos) {
                const std::string_view inner = cellText.substr(1, cellText.size() - 2);
                const std::size_t comma = inner.find(',');
                double a = 0, b = 0;
                if (numberOf(inner.substr(0, comma), a) && numberOf(inner.substr(comma + 1), b)) {
                    sheet[{row, col}] = Cell{true, a, {}};
                    sheet[{row, ++col}] = Cell{true, b, {}};
                } else {
                    // A bracketed pair that does not parse is kept as raw text, without prefix
                    // stripping.
                    sheet[{row, col}] = Cell{false, 0, std::string(cellText)};
                }
            } else if (!cellText.empty()) {
                cell.text = withoutRowPrefix(std::string(cellText));
                sheet[{row, col}] = cell;
            }
            ++col;
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
        ++row;
    }
    return rowsOf(sheet);
}

// Returns 0 for any other table type. Rows with fewer than two numbers are skipped without using a
// table row, a negative start becomes 0, and filling stops at capacity. Numbers 1 and 2 set the
// corner or master point, numbers 3 and 4 the size or slave point. The result is the count of rows
// written.
int pastePoints(Table& table, int start, const std::vector<PastedRow>& rows) {
    auto* training = dynamic_cast<TrainingSetTable*>(&table);
    auto* gcp = dynamic_cast<GcpTable*>(&table);
    if (!training && !gcp) return 0;
    int row = std::max(start, 0);
    int filled = 0;
    // Truncates toward zero and clamps to ±1e9 before the int cast: 12.9 gives 12, -3.7 gives -3.
    auto whole = [](double v) { return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)); };
    for (const PastedRow& r : rows) {
        if (r.numbers.size() < 2) continue;
        if (row >= table.capacity()) break;
        const auto& n = r.numbers;
        if (training) {
            training->setCorner(row, n[0], n[1]);
            if (n.size() >= 4) training->setSize(row, whole(n[2]), whole(n[3]));
            if (!r.label.empty()) training->setDescription(row, r.label);
        } else {
            gcp->setMasterPoint(row, n[0], n[1]);
            if (n.size() >= 4) gcp->setSlavePoint(row, whole(n[2]), whole(n[3]));
            if (!r.label.empty()) gcp->setDescription(row, r.label);
        }
        ++row;
        ++filled;
    }
    return filled;
}

} // namespace tarnu
