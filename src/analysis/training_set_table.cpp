/*
 * Holds a training-set table: up to kCapacity rows, each an image area (upper-left corner and
 * size), a class index, a description and an optional mean TD, kept in parallel vectors of full
 * capacity while m_rows counts only the rows shown. Per-row flag bits record whether the corner
 * and size are set and whether the row is enabled. The setters set these bits, drop the mean TD of
 * the changed row, and grow the shown rows so kGrowRows empty rows follow the edited one. Cell
 * edits parse text into the same setters. write and read store every capacity slot in a fixed
 * order, with sizes scaled by the context's factors and file names relative to its folder.
 */
#include "analysis/table.h"

#include "base/archive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnu {
namespace {

// The reason is appended in parentheses to the invalid-format message.
Result bad(const char* what) { return Result::fail(Msg::InvalidTableFormat, std::string("(") + what + ")"); }

// Formats number into a 32-byte head and appends text: "TS #%03d: ", 7 and "Lake" give "TS #007:
// Lake".
std::string numbered(const char* pattern, int number, const std::string& text) {
    char head[32];
    std::snprintf(head, sizeof head, pattern, number);
    return head + text;
}

// Removes the element at row and appends fill, so the vector keeps its full-capacity length and
// later rows move up one; row must index an element.
template <typename T> void eraseShift(std::vector<T>& v, int row, T fill = T{}) {
    v.erase(v.begin() + row);
    v.push_back(fill);
}

// Multiplies, rounds and clamps to the int32 range: 10 with factor 2.5 is stored as 25.
std::int32_t scaled(std::int32_t v, double factor) {
    const double s = std::round(static_cast<double>(v) * factor);
    return static_cast<std::int32_t>(std::clamp(s, -2147483648.0, 2147483647.0));
}

// Reverses scaled with a result of at least 1: 25 with factor 2.5 gives 10. A zero, NaN or
// infinite factor leaves the value as stored, only raised to 1.
std::int32_t unscaled(std::int32_t v, double factor) {
    if (!(factor != 0) || !std::isfinite(factor)) return std::max(v, 1);
    const double s = std::round(static_cast<double>(v) / factor);
    return static_cast<std::int32_t>(std::clamp(s, 1.0, 2147483647.0));
}

} // namespace

// Every vector spans the whole capacity; class -1 means no class, and the table starts with
// kGrowRows rows shown.
TrainingSetTable::TrainingSetTable() {
    const auto n = static_cast<std::size_t>(kCapacity);
    m_rows = kGrowRows;
    m_flags.assign(n, 0);
    m_x.assign(n, 0);
    m_y.assign(n, 0);
    m_w.assign(n, 0);
    m_h.assign(n, 0);
    m_class.assign(n, -1);
    m_descriptions.assign(n, {});
    m_meanTd.assign(n, std::nullopt);
}

void TrainingSetTable::setImage(std::string path, std::string title, int coordMode) {
    m_imagePath = std::move(path);
    m_imageTitle = std::move(title);
    // Coordinate modes outside 0..2 are clamped into that range.
    m_coordMode = std::clamp(coordMode, 0, 2);
}

void TrainingSetTable::setClassTable(std::string path, std::string title, std::vector<std::string> labels) {
    m_classPath = std::move(path);
    m_classTitle = std::move(title);
    m_classLabels = std::move(labels);
}

namespace {
/// Shows the row and kGrowRows empty rows after it.
void showRow(int& rows, int row, int capacity) {
    // The shown count never shrinks: with 10 rows shown and row 20 edited it becomes 21 +
    // kGrowRows, capped at capacity.
    rows = std::min(capacity, std::max(rows, row + 1 + Table::kGrowRows));
}
} // namespace

void TrainingSetTable::setArea(int row, double x, double y, int w, int h) {
    setCorner(row, x, y);
    setSize(row, w, h);
}

void TrainingSetTable::setCorner(int row, double x, double y) {
    // Rows outside the capacity are ignored; rows past the shown ones are accepted and then shown.
    if (row < 0 || row >= kCapacity) return;
    const auto i = static_cast<std::size_t>(row);
    m_x[i] = x;
    m_y[i] = y;
    // Setting the corner also enables the row, and the mean TD is dropped because it belonged to
    // the old area.
    m_flags[i] |= kCornerSet | kEnabled;
    m_meanTd[i].reset();
    showRow(m_rows, row, kCapacity);
}

void TrainingSetTable::setSize(int row, int w, int h) {
    if (row < 0 || row >= kCapacity) return;
    const auto i = static_cast<std::size_t>(row);
    // Sizes below 1 become 1.
    m_w[i] = std::max(w, 1);
    m_h[i] = std::max(h, 1);
    m_flags[i] |= kSizeSet | kEnabled;
    m_meanTd[i].reset();
    showRow(m_rows, row, kCapacity);
}

void TrainingSetTable::setClass(int row, int classIndex) {
    if (row < 0 || row >= kCapacity) return;
    // The index is clamped to -1..32767 to fit int16; -1 clears the class.
    m_class[static_cast<std::size_t>(row)] = static_cast<std::int16_t>(std::clamp(classIndex, -1, 32767));
    m_meanTd[static_cast<std::size_t>(row)].reset();
    showRow(m_rows, row, kCapacity);
}

void TrainingSetTable::setDescription(int row, std::string text) {
    if (row < 0 || row >= kCapacity) return;
    m_descriptions[static_cast<std::size_t>(row)] = std::move(text);
    showRow(m_rows, row, kCapacity);
}

void TrainingSetTable::setMeanTd(int row, std::optional<double> td) {
    // Unlike the other setters this neither shows the row nor touches its flags.
    if (row >= 0 && row < kCapacity) m_meanTd[static_cast<std::size_t>(row)] = td;
}

// Counts over all capacity slots, not just the shown rows; a row is complete only with every
// kComplete bit set.
int TrainingSetTable::completeRows() const {
    return static_cast<int>(
        std::count_if(m_flags.begin(), m_flags.end(), [](std::uint8_t f) { return (f & kComplete) == kComplete; }));
}

std::vector<std::string> TrainingSetTable::headers() const {
    return {"Description: " + m_imageTitle, "Upper Left", "Size", "Pixels", "Class: " + m_classTitle, "Mean TD"};
}

CellKind TrainingSetTable::cellKind(int col) const {
    switch (col) {
    case 0: return CellKind::Label;
    case 1: return CellKind::Point;
    case 2: return CellKind::Size;
    case 3: return CellKind::Count;
    case 4: return CellKind::Class;
    default: return CellKind::MeanTd;
    }
}

std::string TrainingSetTable::cellText(int row, int col) const {
    if (row < 0 || row >= m_rows) return {};
    const auto i = static_cast<std::size_t>(row);
    switch (col) {
    // Descriptions are shown with their 1-based row number; readTabText drops this prefix so
    // copied rows paste back.
    case 0: return numbered("TS #%03d: ", row + 1, m_descriptions[i]);
    case 1: return (m_flags[i] & kCornerSet) ? formatTablePoint(m_coordMode, m_x[i], m_y[i]) : std::string();
    case 2: return (m_flags[i] & kSizeSet) ? formatTablePoint(0, m_w[i], m_h[i]) : std::string();
    // The pixel count is multiplied as long long so large sizes cannot overflow int.
    case 3: return (m_flags[i] & kSizeSet) ? std::to_string(static_cast<long long>(m_w[i]) * m_h[i]) : std::string();
    case 4: {
        const int c = m_class[i];
        if (c < 0) return {};
        // The class's label when there is a non-empty one, otherwise its 0-based index, as "#004"
        // for class 4.
        if (static_cast<std::size_t>(c) < m_classLabels.size() && !m_classLabels[static_cast<std::size_t>(c)].empty())
            return m_classLabels[static_cast<std::size_t>(c)];
        return numbered("#%03d", c, {});
    }
    case 5: {
        if (!m_meanTd[i]) return {};
        // The mean TD is shown rounded to the nearest integer; cellValue returns it unrounded.
        return std::to_string(std::llround(*m_meanTd[i]));
    }
    default: return {};
    }
}

// Only the pixel, class and mean TD columns have numeric values.
std::optional<double> TrainingSetTable::cellValue(int row, int col) const {
    if (row < 0 || row >= m_rows) return std::nullopt;
    const auto i = static_cast<std::size_t>(row);
    switch (col) {
    case 3:
        if (!(m_flags[i] & kSizeSet)) return std::nullopt;
        return static_cast<double>(m_w[i]) * m_h[i];
    case 4:
        if (m_class[i] < 0) return std::nullopt;
        return m_class[i];
    case 5: return m_meanTd[i];
    default: return std::nullopt;
    }
}

std::vector<std::string> TrainingSetTable::choices(int col) const {
    if (col != 4) return {};
    // Empty labels get the same "#nnn" text cellText shows, so editCell can match what the user
    // sees.
    std::vector<std::string> labels = m_classLabels;
    for (std::size_t c = 0; c < labels.size(); ++c)
        if (labels[c].empty()) labels[c] = numbered("#%03d", static_cast<int>(c), {});
    return labels;
}

int TrainingSetTable::choiceIndex(int row, int col) const {
    if (col != 4 || row < 0 || row >= m_rows) return -1;
    return m_class[static_cast<std::size_t>(row)];
}

bool TrainingSetTable::rowChecked(int row) const {
    return row >= 0 && row < m_rows && (m_flags[static_cast<std::size_t>(row)] & kEnabled);
}

void TrainingSetTable::setRowChecked(int row, bool checked) {
    if (row < 0 || row >= m_rows) return;
    auto& f = m_flags[static_cast<std::size_t>(row)];
    f = checked ? (f | kEnabled) : (f & ~kEnabled);
}

void TrainingSetTable::clearPositions(std::span<const int> rows) {
    for (int row : rows) {
        if (row < 0 || row >= m_rows) continue;
        const auto i = static_cast<std::size_t>(row);
        // Clears the position bits and the enabled bit but keeps the class and description;
        // m_nextFree moves back to the earliest cleared row.
        m_flags[i] &= ~(kCornerSet | kSizeSet | kEnabled);
        m_x[i] = m_y[i] = 0;
        m_w[i] = m_h[i] = 0;
        m_meanTd[i].reset();
        m_nextFree = std::min(m_nextFree, row);
    }
}

int TrainingSetTable::nextFreeRow() {
    // Scans from the cached m_nextFree for the first row without both fill bits, returning -1 when
    // every row is filled; a row past the shown ones grows the shown count by at least kGrowRows.
    int row = std::clamp(m_nextFree, 0, kCapacity);
    while (row < kCapacity && (m_flags[static_cast<std::size_t>(row)] & kFillMask) == kFillMask) ++row;
    if (row >= kCapacity) return -1;
    m_nextFree = row;
    if (row >= m_rows) m_rows = std::min(kCapacity, std::max(m_rows + kGrowRows, row + 1));
    return row;
}

int TrainingSetTable::usedRows() const {
    // Scans from the end for the last row with any flag, a class or a description.
    for (int r = kCapacity - 1; r >= 0; --r) {
        const auto i = static_cast<std::size_t>(r);
        if (m_flags[i] || m_class[i] >= 0 || !m_descriptions[i].empty()) return r + 1;
    }
    return 0;
}

Result TrainingSetTable::editCell(int row, int col, std::string_view text) {
    const auto i = static_cast<std::size_t>(row);
    switch (col) {
    case 0: setDescription(row, std::string(text)); return Result::success();
    case 1:
        // Text that does not parse, empty included, clears the corner and enabled bits but keeps
        // the old coordinates.
        if (auto p = parseTablePoint(m_coordMode, text)) {
            setCorner(row, p->first, p->second);
        } else {
            m_flags[i] &= ~(kCornerSet | kEnabled);
            m_meanTd[i].reset();
        }
        return Result::success();
    case 2:
        if (auto p = parseTablePoint(0, text)) {
            // The parsed size is clamped to plus or minus 1e9 so it fits int; setSize then raises
            // anything below 1 to 1.
            setSize(row, static_cast<int>(std::clamp(p->first, -1e9, 1e9)),
                    static_cast<int>(std::clamp(p->second, -1e9, 1e9)));
        } else {
            m_flags[i] &= ~(kSizeSet | kEnabled);
            m_meanTd[i].reset();
        }
        return Result::success();
    case 4: {
        // Empty text clears the class; other text must equal a choice exactly, so "#002" selects
        // class 2 when its label is empty.
        if (text.empty()) return editChoice(row, col, -1);
        const auto labels = choices(4);
        for (std::size_t c = 0; c < labels.size(); ++c)
            if (labels[c] == text) return editChoice(row, col, static_cast<int>(c));
        return Result::fail(Msg::BadArgument, "(no such class)");
    }
    default: return Result::fail(Msg::BadArgument);
    }
}

Result TrainingSetTable::editChoice(int row, int col, int index) {
    if (col != 4) return Result::fail(Msg::BadArgument);
    setClass(row, index);
    return Result::success();
}

void TrainingSetTable::removeRow(int row) {
    // Every parallel vector shifts up and the freed last slot is refilled empty, with class -1;
    // m_rows is unchanged and m_nextFree follows the shift.
    eraseShift(m_flags, row);
    eraseShift(m_x, row);
    eraseShift(m_y, row);
    eraseShift(m_w, row);
    eraseShift(m_h, row);
    eraseShift<std::int16_t>(m_class, row, -1);
    eraseShift(m_descriptions, row);
    eraseShift(m_meanTd, row);
    if (m_nextFree > row) --m_nextFree;
}

void TrainingSetTable::write(le::Writer& out, const TableFileContext& context) const {
    // The layout, which read expects in this order: shown rows, all capacity flags, mode, fill
    // mask, complete count, next free row, shown descriptions, then all x, y, widths and heights,
    // the two file names and all classes.
    out.put<std::int32_t>(m_rows);
    for (std::uint8_t f : m_flags) out.put<std::uint8_t>(f);
    out.put<std::int32_t>(m_coordMode);
    out.put<std::int32_t>(kFillMask);
    out.put<std::int32_t>(completeRows());
    out.put<std::int32_t>(m_nextFree);
    archive::writeStringArray(out, {m_descriptions.begin(), m_descriptions.begin() + m_rows});
    for (double v : m_x) out.put<double>(v);
    for (double v : m_y) out.put<double>(v);
    // Sizes are stored multiplied by the context's factors; read divides them back out.
    for (std::int32_t v : m_w) out.put<std::int32_t>(scaled(v, context.sizeScaleX));
    for (std::int32_t v : m_h) out.put<std::int32_t>(scaled(v, context.sizeScaleY));
    archive::writeString(out, storedFileName(m_imagePath, context.folder));
    archive::writeString(out, storedFileName(m_classPath, context.folder));
    for (std::int16_t c : m_class) out.put<std::int16_t>(c);
}

Result TrainingSetTable::read(le::Reader& in, const TableFileContext& context) {
    constexpr auto n = static_cast<std::size_t>(kCapacity);
    const std::int32_t rows = in.get<std::int32_t>();
    if (in.failed()) return bad("the table ends in its size");
    if (rows < 0 || rows > kCapacity) return bad("more rows than a training-set table holds");
    TrainingSetTable t;
    // The n flag bytes plus four int32 header fields make 16 bytes more.
    if (in.remaining() < n + 16) return bad("the row flags do not fit the file");
    for (auto& f : t.m_flags) f = in.get<std::uint8_t>();
    const std::int32_t mode = in.get<std::int32_t>();
    in.get<std::int32_t>(); // the fill mask: always both position bits
    in.get<std::int32_t>(); // complete rows: counted again from the flags
    const std::int32_t nextFree = in.get<std::int32_t>();
    if (mode < 0 || mode > 2) return bad("unknown coordinate mode");
    std::vector<std::string> descriptions;
    // At most n descriptions are accepted.
    if (!archive::readStringArray(in, descriptions, n)) return bad("the descriptions do not fit the file");
    // 24 bytes per slot: two doubles and two int32 sizes.
    if (in.remaining() < n * 24) return bad("the areas do not fit the file");
    for (auto& v : t.m_x) v = in.get<double>();
    for (auto& v : t.m_y) v = in.get<double>();
    for (auto& v : t.m_w) v = in.get<std::int32_t>();
    for (auto& v : t.m_h) v = in.get<std::int32_t>();
    std::string image, classes;
    if (!archive::readString(in, image) || !archive::readString(in, classes))
        return bad("the file names do not fit the file");
    if (in.remaining() < n * 2) return bad("the classes do not fit the file");
    // Class values below -1 are read as -1, no class.
    for (auto& c : t.m_class) c = std::max<std::int16_t>(in.get<std::int16_t>(), -1);
    for (std::size_t i = 0; i < n; ++i) {
        // Only sizes marked set are unscaled, so unset ones stay 0 instead of being raised to 1.
        if (!(t.m_flags[i] & kSizeSet)) continue;
        t.m_w[i] = unscaled(t.m_w[i], context.sizeScaleX);
        t.m_h[i] = unscaled(t.m_h[i], context.sizeScaleY);
    }
    // Descriptions fill from row 0; the slots after them stay empty.
    std::move(descriptions.begin(), descriptions.end(), t.m_descriptions.begin());
    t.m_rows = rows;
    t.m_coordMode = mode;
    t.m_nextFree = std::clamp(nextFree, 0, kCapacity);
    t.m_imagePath = resolvedFileName(image, context.folder);
    t.m_classPath = resolvedFileName(classes, context.folder);
    // Titles are not stored in the file but derived from the resolved paths.
    t.m_imageTitle = fileTitle(t.m_imagePath);
    t.m_classTitle = fileTitle(t.m_classPath);
    *this = std::move(t);
    return Result::success();
}

std::string TrainingSetTable::cellEditText(int row, int col) const {
    // Descriptions are edited without their "TS #" prefix; other columns edit as shown.
    if (col == 0 && row >= 0 && row < m_rows) return m_descriptions[static_cast<std::size_t>(row)];
    return cellText(row, col);
}

} // namespace tarnu
