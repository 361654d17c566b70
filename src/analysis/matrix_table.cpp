/*
 * Holds a labelled table of numbers in one of two stores. Plain and flagged matrices use a
 * row-major vector of m_rows × m_columns doubles, and class limits use a packed little-endian
 * block with three doubles per class and band. setMatrix and setLimits fill the stores, and value
 * reads either one. cellText, cellValue and headers put the label column first, so table column c
 * is value column c - 1. FlaggedMatrix tables also keep one check byte per row, written after the
 * body.
 */
#include "analysis/table.h"

#include "base/archive.h"

#include <cmath>
#include <limits>

namespace tarnu {
namespace {

// NaN marks a missing value: it pads short value lists and missing limits and is returned out of
// range, and cellValue turns it into no value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Result bad(const char* what) { return Result::fail(Msg::InvalidTableFormat, std::string("(") + what + ")"); }

/// Limits block layout: its length, then per band the pair (6, 3) and per class three doubles.
constexpr std::size_t kBandHeader = 4, kClassRecord = 24;

// For example, 2 bands and 3 classes take 4 + 2 × (4 + 3 × 24) = 156 bytes.
std::size_t limitsBlockSize(std::size_t bands, std::size_t classes) {
    return 4 + bands * (kBandHeader + classes * kClassRecord);
}

} // namespace

MatrixTable::MatrixTable(TableKind kind) : m_kind(kind), m_numberFormat(numberFormatFor(4)) {}

void MatrixTable::setMatrix(std::vector<std::string> rowLabels, std::vector<std::string> headers,
                            std::vector<double> values, int decimals) {
    m_rows = static_cast<int>(rowLabels.size());
    // The first header names the label column, so 4 headers give 3 value columns and no headers
    // give none.
    m_columns = headers.empty() ? 0 : static_cast<int>(headers.size()) - 1;
    // Missing values are padded with NaN and extra ones dropped, keeping the size at rows ×
    // columns.
    values.resize(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns), kNaN);
    m_values = std::move(values);
    m_rowLabels = joinFields(rowLabels);
    m_rowLabelList = std::move(rowLabels);
    m_header = joinFields(headers);
    m_numberFormat = numberFormatFor(decimals);
    // FlaggedMatrix rows start checked; other kinds keep zero flags, which rowChecked reads as
    // unchecked.
    m_flags.assign(static_cast<std::size_t>(m_rows), m_kind == TableKind::FlaggedMatrix ? 1 : 0);
    // An empty block makes value() read m_values.
    m_block.clear();
}

void MatrixTable::setLimits(std::vector<std::string> rowLabels, std::vector<std::string> headers,
                            const std::vector<std::vector<std::array<double, 3>>>& limits, int decimals) {
    const std::size_t classes = rowLabels.size();
    // The band count comes from the first class, and any class or band missing from limits is
    // written as NaN.
    const std::size_t bands = limits.empty() ? 0 : limits.front().size();
    setMatrix(std::move(rowLabels), std::move(headers), {}, decimals);
    m_values.clear();
    m_columns = static_cast<int>(bands * 3);
    le::Writer w;
    w.put<std::uint32_t>(static_cast<std::uint32_t>(limitsBlockSize(bands, classes)));
    for (std::size_t b = 0; b < bands; ++b) {
        w.put<std::uint16_t>(6);
        w.put<std::uint16_t>(3);
        for (std::size_t c = 0; c < classes; ++c)
            for (int v = 0; v < 3; ++v)
                w.put<double>(c < limits.size() && b < limits[c].size() ? limits[c][b][static_cast<std::size_t>(v)]
                                                                        : kNaN);
    }
    m_block = w.take();
}

int MatrixTable::limitBands() const {
    // Returns 0 unless the column count, the block length for m_rows classes and each band's (6,
    // 3) header all agree, so value() reads only inside a block that passed these checks.
    if (m_columns % 3 != 0 || m_block.size() < 4) return 0;
    const std::size_t bands = static_cast<std::size_t>(m_columns / 3);
    if (m_block.size() != limitsBlockSize(bands, static_cast<std::size_t>(m_rows))) return 0;
    for (std::size_t b = 0; b < bands; ++b) {
        const std::byte* p = m_block.data() + 4 + b * (kBandHeader + static_cast<std::size_t>(m_rows) * kClassRecord);
        if (le::load<std::uint16_t>(p) != 6 || le::load<std::uint16_t>(p + 2) != 3) return 0;
    }
    return static_cast<int>(bands);
}

double MatrixTable::value(int row, int col) const {
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns) return kNaN;
    if (!m_block.empty() || m_kind == TableKind::ClassLimits) {
        // When the block fails the checks, limitBands is 0 and every column reads as NaN.
        if (col / 3 >= limitBands()) return kNaN;
        const std::size_t b = static_cast<std::size_t>(col / 3);
        // With 3 classes, row 1 and column 4 are band 1, entry 1, at offset 4 + 1 × (4 + 72) + 4 +
        // 24 + 8 = 116.
        const std::size_t offset = 4 + b * (kBandHeader + static_cast<std::size_t>(m_rows) * kClassRecord) +
                                   kBandHeader + static_cast<std::size_t>(row) * kClassRecord +
                                   static_cast<std::size_t>(col % 3) * 8;
        return le::load<double>(m_block.data() + offset);
    }
    return m_values[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
                    static_cast<std::size_t>(col)];
}

// The mean is the middle of each class's three stored doubles.
double MatrixTable::limitMean(int row, int band) const { return value(row, band * 3 + 1); }

std::vector<std::string> MatrixTable::headers() const {
    std::vector<std::string> h = splitFields(m_header);
    // Pads or cuts the split header to one label column plus m_columns.
    h.resize(static_cast<std::size_t>(m_columns) + 1);
    return h;
}

std::string MatrixTable::cellText(int row, int col) const {
    if (row < 0 || row >= m_rows) return {};
    if (col == 0)
        return static_cast<std::size_t>(row) < m_rowLabelList.size() ? m_rowLabelList[static_cast<std::size_t>(row)]
                                                                     : std::string();
    return formatNumber(m_numberFormat, value(row, col - 1));
}

std::optional<double> MatrixTable::cellValue(int row, int col) const {
    // Column 0 holds the label, and NaN values report no value.
    if (col < 1) return std::nullopt;
    const double v = value(row, col - 1);
    if (std::isnan(v)) return std::nullopt;
    return v;
}

bool MatrixTable::rowChecked(int row) const {
    return row >= 0 && row < m_rows && static_cast<std::size_t>(row) < m_flags.size() &&
           m_flags[static_cast<std::size_t>(row)] != 0;
}

void MatrixTable::setRowChecked(int row, bool checked) {
    if (m_kind != TableKind::FlaggedMatrix || row < 0 || row >= m_rows) return;
    m_flags[static_cast<std::size_t>(row)] = checked ? 1 : 0;
}

void MatrixTable::writeBody(le::Writer& out) const {
    out.put<std::int32_t>(m_rows);
    out.put<std::int32_t>(m_columns);
    archive::writeString(out, m_rowLabels);
    archive::writeString(out, m_header);
    archive::writeString(out, m_numberFormat);
    if (m_kind == TableKind::ClassLimits) {
        // The block already begins with its own length; writing it again in front lets readBody
        // size the read and check that the two agree.
        out.put<std::uint32_t>(static_cast<std::uint32_t>(m_block.size()));
        out.bytes(m_block);
    } else {
        for (double v : m_values) out.put<double>(v);
    }
}

Result MatrixTable::readBody(le::Reader& in) {
    const std::int32_t rows = in.get<std::int32_t>();
    const std::int32_t columns = in.get<std::int32_t>();
    if (in.failed()) return bad("the table ends in its size");
    if (rows < 0 || rows > kMaxRows || columns < 0 || columns > kMaxColumns) return bad("rows or columns out of range");
    std::string rowLabels, header, numberFormat;
    if (!archive::readString(in, rowLabels) || !archive::readString(in, header) ||
        !archive::readString(in, numberFormat))
        return bad("the table ends in its labels");
    if (!validNumberFormat(numberFormat)) return bad("the number format is not a number format");
    std::vector<double> values;
    std::vector<std::byte> block;
    if (m_kind == TableKind::ClassLimits) {
        const std::uint32_t length = in.get<std::uint32_t>();
        // The length must cover at least the block's own length field and fit within what is left
        // of the input.
        if (in.failed() || length < 4 || length > in.remaining()) return bad("the limits block does not fit the file");
        const auto bytes = in.bytes(length);
        if (le::load<std::uint32_t>(bytes.data()) != length) return bad("the limits block's length disagrees");
        block.assign(bytes.begin(), bytes.end());
    } else {
        const std::uint64_t count = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
        // The 64-bit product and the check against the remaining bytes come before the resize, so
        // an oversized count fails without allocating.
        if (count * 8 > in.remaining()) return bad("the values do not fit the file");
        values.resize(static_cast<std::size_t>(count));
        for (double& v : values) v = in.get<double>();
    }
    // Members change only after every check has passed.
    m_rows = rows;
    m_columns = columns;
    m_rowLabels = std::move(rowLabels);
    m_rowLabelList = splitFields(m_rowLabels);
    m_header = std::move(header);
    m_numberFormat = std::move(numberFormat);
    m_values = std::move(values);
    m_block = std::move(block);
    // Flags reset to unchecked here, and read() fills them for FlaggedMatrix.
    m_flags.assign(static_cast<std::size_t>(m_rows), 0);
    return Result::success();
}

void MatrixTable::write(le::Writer& out, const TableFileContext&) const {
    writeBody(out);
    // Only FlaggedMatrix tables store one check byte per row after the body.
    if (m_kind == TableKind::FlaggedMatrix)
        for (int r = 0; r < m_rows; ++r) out.put<std::uint8_t>(m_flags[static_cast<std::size_t>(r)]);
}

Result MatrixTable::read(le::Reader& in, const TableFileContext&) {
    if (Result r = readBody(in); !r) return r;
    if (m_kind == TableKind::FlaggedMatrix) {
        // One byte per row must remain for the flags.
        if (static_cast<std::size_t>(m_rows) > in.remaining()) return bad("the row flags do not fit the file");
        for (auto& f : m_flags) f = in.get<std::uint8_t>();
    }
    return Result::success();
}

} // namespace tarnu
