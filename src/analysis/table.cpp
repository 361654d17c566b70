/*
 * Holds the shared helpers of the table documents and the base Table's editing, row deletion and
 * file entry points. Free functions turn cell text into values and back: number patterns are
 * checked to hold exactly one floating conversion before snprintf sees them, fields are split and
 * joined at "|", points go through CoordModel, and linked file names are kept relative to the
 * table file's folder. setCellText and setChoice check the cell, pass the edit to the kind's
 * editCell or editChoice, and grow a growing table only on success. readTableFile reads the kind
 * first, makes the matching empty table and lets it read the rest; writeTableFile writes in that
 * same order.
 */
#include "analysis/table.h"

#include "image/coord_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tarnu {

// Point, Size, Colour and Merge columns fall to the default and keep row order.
SortKind sortKindOf(CellKind kind) {
    switch (kind) {
    case CellKind::Number:
    case CellKind::Residual:
    case CellKind::Count:
    case CellKind::Class:
    case CellKind::MeanTd: return SortKind::Numeric;
    case CellKind::Label: return SortKind::Text;
    default: return SortKind::RowNumber;
    }
}

std::string numberFormatFor(int decimals) {
    char text[32];
    // Decimals are clamped to 0..20 so the precision stays at most two digits and
    // validNumberFormat accepts the result; 4 gives "%.4f" because "%%" prints one '%'.
    std::snprintf(text, sizeof text, "%%.%df", std::clamp(decimals, 0, 20));
    return text;
}

namespace {

/// Where the one conversion of a valid number format starts and ends (end exclusive).
struct Conversion {
    std::size_t start = 0, end = 0;
};

// Scans for '%': "%%" is literal text and is skipped, a second conversion, a width or precision
// over two digits, a length modifier ("%lf") or a missing f/F/e/E/g/G letter all reject the
// pattern. Example: "x=%8.3f m" gives start 2, end 7.
std::optional<Conversion> findConversion(std::string_view f) {
    std::optional<Conversion> found;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        if (found) return std::nullopt; // a second conversion
        std::size_t j = i + 1;
        while (j < f.size() && std::string_view("-+ 0#").find(f[j]) != std::string_view::npos) ++j;
        int digits = 0;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j, ++digits;
        if (digits > 2) return std::nullopt;
        if (j < f.size() && f[j] == '.') {
            ++j;
            digits = 0;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j, ++digits;
            if (digits > 2) return std::nullopt;
        }
        if (j >= f.size() || std::string_view("fFeEgG").find(f[j]) == std::string_view::npos) return std::nullopt;
        found = Conversion{i, j + 1};
        // Scanning goes on after the conversion letter, so its digits are not seen again.
        i = j;
    }
    return found;
}

} // namespace

bool validNumberFormat(std::string_view format) { return format.size() <= 64 && findConversion(format).has_value(); }

std::string formatNumber(const std::string& numberFormat, double value) {
    if (std::isnan(value)) return {};
    // "%g" always passes the check, so this falls back in one step and cannot recurse further.
    if (!validNumberFormat(numberFormat)) return formatNumber("%g", value);
    char text[400];
    // The pattern was checked to hold one floating conversion, so it is safe to hand on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, numberFormat.c_str(), value);
#pragma GCC diagnostic pop
    return text;
}

// "a||b" gives "a", "", "b" and a trailing "|" gives an empty last field; since empty text gives
// no field, one empty field joined and split again comes back as none.
std::vector<std::string> splitFields(std::string_view text) {
    std::vector<std::string> fields;
    if (text.empty()) return fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        fields.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return fields;
}

std::string joinFields(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '|';
        out += fields[i];
    }
    return out;
}

std::string formatTablePoint(int coordMode, double x, double y) {
    // Modes outside 0..2 are clamped to the nearest end before the cast.
    return CoordModel::FormatPair(static_cast<CoordType>(std::clamp(coordMode, 0, 2)), x, y);
}

std::optional<std::pair<double, double>> parseTablePoint(int coordMode, std::string_view text) {
    auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        return t;
    };
    text = trim(text);
    if (!text.empty() && text.front() == '(') text.remove_prefix(1);
    if (!text.empty() && text.back() == ')') text.remove_suffix(1);
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // Separators are tried in this order: ", " then ';' then ',' then a space or tab. Example:
    // "(10.5, 20)" loses its brackets, cuts at index 4 with skip 2, and gives "10.5" and "20"; "3
    // 4" cuts at the space.
    std::size_t cut = text.find(", ");
    std::size_t skip = 2;
    if (cut == std::string_view::npos) cut = text.find(';'), skip = 1;
    if (cut == std::string_view::npos) cut = text.find(','), skip = 1;
    if (cut == std::string_view::npos) cut = text.find_first_of(" \t"), skip = 1;
    if (cut == std::string_view::npos) return std::nullopt;
    const std::string_view a = trim(text.substr(0, cut)), b = trim(text.substr(cut + skip));
    if (a.empty() || b.empty()) return std::nullopt;
    const auto type = static_cast<CoordType>(std::clamp(coordMode, 0, 2));
    return std::pair{CoordModel::Parse(type, Axis::X, a), CoordModel::Parse(type, Axis::Y, b)};
}

std::string fileTitle(const std::string& path) {
    // Only '/' counts as a separator, so a name with backslashes is returned whole.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string storedFileName(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return path;
    namespace fs = std::filesystem;
    const fs::path p(path), base(folder);
    // Relative inputs are stored unchanged; lexically_relative gives an empty path when no
    // relative form exists, and then the path is kept too.
    if (!p.is_absolute() || !base.is_absolute()) return path;
    const fs::path rel = p.lexically_normal().lexically_relative(base.lexically_normal());
    return rel.empty() ? path : rel.generic_string();
}

std::string resolvedFileName(const std::string& stored, const std::string& folder) {
    if (stored.empty() || folder.empty()) return stored;
    namespace fs = std::filesystem;
    const fs::path p(stored);
    if (p.is_absolute()) return stored;
    // Inverse of storedFileName: "../img/b1.dat" in "/data/tables" becomes "/data/img/b1.dat".
    return (fs::path(folder) / p).lexically_normal().generic_string();
}

bool cellInside(const Table& t, int row, int col) {
    return row >= 0 && row < t.rows() && col >= 0 && col < t.columnCount();
}

Result Table::setCellText(int row, int col, std::string_view text) {
    if (!cellInside(*this, row, col) || !cellEditable(row, col)) return Result::fail(Msg::BadArgument);
    Result r = editCell(row, col, text);
    if (r) grewAt(row);
    return r;
}

Result Table::setChoice(int row, int col, int index) {
    if (!cellInside(*this, row, col) || !cellEditable(row, col)) return Result::fail(Msg::BadArgument);
    const int n = static_cast<int>(choices(col).size());
    // -1 is accepted and clears the choice.
    if (index < -1 || index >= n) return Result::fail(Msg::BadArgument);
    Result r = editChoice(row, col, index);
    if (r) grewAt(row);
    return r;
}

void Table::grewAt(int row) {
    // Example: 16 rows shown, an edit in row 15 shows 32, never more than capacity().
    if (growsAsFilled() && row == m_rows - 1) m_rows = std::min(m_rows + kGrowRows, capacity());
}

void Table::deleteRows(std::vector<int> rows) {
    // Sorting, removing duplicates and dropping rows outside the shown range let callers pass any
    // selection.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return r < 0 || r >= m_rows; }), rows.end());
    if (rows.empty()) return;
    // Removed in increasing order: each earlier removal moves the later rows up by one.
    int removed = 0;
    // Rows {2, 5} call removeRow(2) then removeRow(4), where old row 5 now sits.
    for (int r : rows) removeRow(r - removed++);
    if (growsAsFilled()) {
        // usedRows() is asked after the removals, so it counts the shifted data; the table keeps
        // kGrowRows empty rows after it, within capacity.
        m_rows = std::min(capacity(), std::max(m_rows - removed, usedRows() + kGrowRows));
    } else {
        m_rows -= removed;
    }
}

std::vector<int> sortedRows(const Table& table, int col, bool ascending) {
    std::vector<int> order(static_cast<std::size_t>(table.rows()));
    for (int i = 0; i < table.rows(); ++i) order[static_cast<std::size_t>(i)] = i;
    // A column outside the table leaves the rows in their order.
    if (col < 0 || col >= table.columnCount()) return order;
    switch (sortKindOf(table.cellKind(col))) {
    case SortKind::Numeric: {
        std::vector<std::optional<double>> keys(order.size());
        for (int i = 0; i < table.rows(); ++i) {
            auto v = table.cellValue(i, col);
            // NaN is treated as no value so the comparison below stays a strict weak order.
            if (v && std::isnan(*v)) v.reset();
            keys[static_cast<std::size_t>(i)] = v;
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const auto& ka = keys[static_cast<std::size_t>(a)];
            const auto& kb = keys[static_cast<std::size_t>(b)];
            if (ka.has_value() != kb.has_value()) return ka.has_value(); // rows without a value last
            // Two rows without a value compare false both ways and keep their row order.
            return ka && *ka < *kb;
        });
        break;
    }
    case SortKind::Text: {
        std::vector<std::string> keys(order.size());
        for (int i = 0; i < table.rows(); ++i) keys[static_cast<std::size_t>(i)] = table.cellText(i, col);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // Plain byte comparison of std::string, so upper-case letters sort before lower-case
            // ones.
            return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
        });
        break;
    }
    case SortKind::RowNumber: break;
    }
    // Reversing the stable ascending order puts rows without a value first and equal keys in
    // reverse row order.
    if (!ascending) std::reverse(order.begin(), order.end());
    return order;
}

// ---- files -------------------------------------------------------------------------------------

std::unique_ptr<Table> makeEmptyTable(int kind) {
    // The numbers are the TableKind values; 7 and 8 differ only in what the ClassResultTable
    // holds.
    switch (kind) {
    case 1: return std::make_unique<MatrixTable>(TableKind::Matrix);
    case 2: return std::make_unique<MatrixTable>(TableKind::FlaggedMatrix);
    case 3: return std::make_unique<GcpTable>();
    case 4: return std::make_unique<MatrixTable>(TableKind::ClassLimits);
    case 5: return std::make_unique<ClassTable>();
    case 6: return std::make_unique<TrainingSetTable>();
    case 7: return std::make_unique<ClassResultTable>(TableKind::ClassMeans);
    case 8: return std::make_unique<ClassResultTable>(TableKind::ClassLimitsResult);
    default: return nullptr;
    }
}

Result readTableFile(std::span<const std::byte> bytes, const TableFileContext& context, std::unique_ptr<Table>& table) {
    le::Reader in(bytes);
    const std::int32_t kind = in.get<std::int32_t>();
    if (in.failed()) return Result::fail(Msg::InvalidTableFormat, "(the file is too short)");
    std::unique_ptr<Table> made = makeEmptyTable(kind);
    if (!made) return Result::fail(Msg::InvalidTableFormat, "(unknown kind " + std::to_string(kind) + ")");
    if (Result r = made->read(in, context); !r) {
        // These two ids pass through as they are; every other failure becomes InvalidTableFormat
        // with its detail.
        if (r.id() == Msg::InvalidTableFormat || r.id() == Msg::SlaveIsMaster) return r;
        return Result::fail(Msg::InvalidTableFormat, r.detail());
    }
    // A table's read can succeed while the reader ran past the end, so the reader is checked again
    // here.
    if (in.failed()) return Result::fail(Msg::InvalidTableFormat, "(the file ends too early)");
    if (in.remaining() != 0) return Result::fail(Msg::InvalidTableFormat, "(unexpected bytes after the table)");
    // The caller's pointer changes only on success, so a failed read leaves it as it was.
    table = std::move(made);
    return Result::success();
}

std::vector<std::byte> writeTableFile(const Table& table, const TableFileContext& context) {
    le::Writer out;
    out.put<std::int32_t>(static_cast<std::int32_t>(table.kind()));
    table.write(out, context);
    return out.take();
}

} // namespace tarnu
