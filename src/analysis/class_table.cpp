/*
 * Holds a name, a label and a colour for each class in three parallel vectors of m_rows entries,
 * the count capped at kCapacity. The table shows them as three columns: "Class #NNN: " with the
 * description, the label, and the colour as hex text. Rows are edited through the cell calls. The
 * archive stores an int32 count, the description and label string arrays, then one double per
 * colour. read checks the whole record before it replaces anything, so a failed read leaves the
 * table as it was.
 */
#include "analysis/table.h"

#include "base/archive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnu {
namespace {

// Every read failure is reported as an invalid table format, with the reason appended in
// parentheses.
Result bad(const char* what) { return Result::fail(Msg::InvalidTableFormat, std::string("(") + what + ")"); }

} // namespace

// A negative count gives an empty table and a count above kCapacity is cut to it. Every row starts
// with empty texts and a white colour.
ClassTable::ClassTable(int classes) {
    m_rows = std::clamp(classes, 0, kCapacity);
    m_descriptions.assign(static_cast<std::size_t>(m_rows), {});
    m_labels.assign(static_cast<std::size_t>(m_rows), {});
    m_colours.assign(static_cast<std::size_t>(m_rows), static_cast<double>(kWhite));
}

// Colours are stored as doubles. NaN and negative values give 0, because !(c >= 0) holds for NaN.
// Values of 16777215 or more give kWhite, and the rest are truncated, so 255.7 reads as 255.
std::uint32_t ClassTable::colour(int row) const {
    const double c = m_colours[static_cast<std::size_t>(row)];
    if (!(c >= 0)) return 0;
    if (c >= 16777215.0) return kWhite;
    return static_cast<std::uint32_t>(c);
}

void ClassTable::setDescription(int row, std::string text) {
    if (row >= 0 && row < m_rows) m_descriptions[static_cast<std::size_t>(row)] = std::move(text);
}

void ClassTable::setLabel(int row, std::string text) {
    if (row >= 0 && row < m_rows) m_labels[static_cast<std::size_t>(row)] = std::move(text);
}

// Only the first min(rows, colours) rows are set and any surplus colours are ignored. The return
// value is how many rows were set.
int ClassTable::setColours(std::span<const std::uint32_t> colours) {
    const int n = std::min(m_rows, static_cast<int>(colours.size()));
    for (int i = 0; i < n; ++i) m_colours[static_cast<std::size_t>(i)] = colours[static_cast<std::size_t>(i)] & kWhite;
    return n;
}

bool ClassTable::setColour(int row, std::uint32_t colour) {
    if (row < 0 || row >= m_rows) return false;
    m_colours[static_cast<std::size_t>(row)] = colour & kWhite;
    return true;
}

CellKind ClassTable::cellKind(int col) const {
    switch (col) {
    case 0: return CellKind::Label;
    case 2: return CellKind::Colour;
    default: return CellKind::Label;
    }
}

std::string ClassTable::cellText(int row, int col) const {
    if (row < 0 || row >= m_rows) return {};
    switch (col) {
    case 0: {
        char head[32];
        // The zero-padded index makes row 7 read "Class #007: " followed by its description.
        std::snprintf(head, sizeof head, "Class #%03d: ", row);
        return head + description(row);
    }
    case 1: return label(row);
    case 2: {
        const std::uint32_t c = colour(row);
        char text[16];
        // The lowest byte is printed first, so a stored 0x0000FF shows as "#FF0000".
        std::snprintf(text, sizeof text, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        return text;
    }
    default: return {};
    }
}

std::optional<std::uint32_t> ClassTable::cellColour(int row, int col) const {
    if (col != 2 || row < 0 || row >= m_rows) return std::nullopt;
    return colour(row);
}

// Column 0 edits the description and every other column edits the label. The call always reports
// success.
Result ClassTable::editCell(int row, int col, std::string_view text) {
    if (col == 0) setDescription(row, std::string(text));
    else setLabel(row, std::string(text));
    return Result::success();
}

void ClassTable::removeRow(int row) {
    m_descriptions.erase(m_descriptions.begin() + row);
    m_labels.erase(m_labels.begin() + row);
    m_colours.erase(m_colours.begin() + row);
}

void ClassTable::write(le::Writer& out, const TableFileContext&) const {
    out.put<std::int32_t>(m_rows);
    archive::writeStringArray(out, m_descriptions);
    archive::writeStringArray(out, m_labels);
    for (double c : m_colours) out.put<double>(c);
}

Result ClassTable::read(le::Reader& in, const TableFileContext&) {
    const std::int32_t rows = in.get<std::int32_t>();
    if (in.failed()) return bad("the table ends in its size");
    // The count is checked before the arrays are read, so a corrupt size fails without anything
    // being allocated for it.
    if (rows < 0 || rows > kCapacity) return bad("more classes than a class table holds");
    std::vector<std::string> descriptions, labels;
    if (!archive::readStringArray(in, descriptions, kCapacity) || !archive::readStringArray(in, labels, kCapacity))
        return bad("the descriptions or labels do not fit the file");
    if (descriptions.size() != static_cast<std::size_t>(rows) || labels.size() != static_cast<std::size_t>(rows))
        return bad("the descriptions or labels are not one per class");
    // Each colour is an 8-byte double. This check makes sure all the colours are present before
    // any are read.
    if (static_cast<std::size_t>(rows) * 8 > in.remaining()) return bad("the colours do not fit the file");
    std::vector<double> colours(static_cast<std::size_t>(rows));
    for (double& c : colours) c = in.get<double>();
    // Members are replaced only after every check has passed.
    m_rows = rows;
    m_descriptions = std::move(descriptions);
    m_labels = std::move(labels);
    m_colours = std::move(colours);
    return Result::success();
}

// Column 0 edits the bare description, without the "Class #NNN: " prefix that cellText adds.
std::string ClassTable::cellEditText(int row, int col) const {
    if (col == 0 && row >= 0 && row < m_rows) return m_descriptions[static_cast<std::size_t>(row)];
    return cellText(row, col);
}

} // namespace tarnu
