/*
 * Holds the result of a classification: one row per class with a label, colour, merge target and
 * pixel value, plus a value table of class means or of per-band lower, mean and upper limits.
 * setClasses must come before setMeans or setLimits, because those take their row labels from it.
 * Each of these three calls rebuilds a dendrogram of the classes through classPoints and
 * buildDendrogram. Maps from rows to pixel values and from pixel values to rows are kept alongside
 * the merge targets. write stores these in a fixed order, and read fills a temporary table that
 * replaces this one only when every check passes.
 */
#include "analysis/table.h"

#include "base/archive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarnu {
namespace {

// Every read failure reports the invalid-format message with a short reason in parentheses.
Result bad(const char* what) { return Result::fail(Msg::InvalidTableFormat, std::string("(") + what + ")"); }

// Prints the low byte first: 0x0000FF gives "#FF0000" and 0xFF0000 gives "#0000FF".
std::string colourText(std::uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

/// Columns before the values: label, colour, merge.
constexpr int kLeadColumns = 3;

} // namespace

// ---- dendrogram --------------------------------------------------------------------------------

std::vector<DendrogramNode> buildDendrogram(const std::vector<std::vector<double>>& points) {
    // Agglomerative clustering by Euclidean distance gives n leaves and n - 1 merge nodes, the
    // last of which is the root.
    const std::size_t n = points.size();
    if (n == 0) return {};
    // Distances are kept for all 2n - 1 nodes that will exist, so each merged node gets a row and
    // a column of its own.
    const std::size_t total = 2 * n - 1;
    std::vector<DendrogramNode> nodes(n);
    std::vector<double> d(total * total, 0.0);
    auto at = [&](std::size_t i, std::size_t j) -> double& { return d[i * total + j]; };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            double sum = 0;
            // Points of unequal length are compared over their common dimensions only.
            const std::size_t dims = std::min(points[i].size(), points[j].size());
            for (std::size_t k = 0; k < dims; ++k) {
                const double diff = points[i][k] - points[j][k];
                sum += diff * diff;
            }
            at(i, j) = at(j, i) = std::sqrt(sum);
        }
    std::vector<bool> merged(total, false);
    nodes.reserve(total);
    // Each pass merges the closest pair of unmerged nodes built so far into node k.
    for (std::size_t k = n; k < total; ++k) {
        double best = std::numeric_limits<double>::infinity();
        std::size_t a = total, b = total;
        for (std::size_t i = 0; i < k; ++i) {
            if (merged[i]) continue;
            for (std::size_t j = i + 1; j < k; ++j) {
                if (merged[j]) continue;
                if (a == total) a = i, b = j; // the first pair stands when no distance is a number
                if (at(i, j) < best) best = at(i, j), a = i, b = j;
            }
        }
        // When no distance was a finite number, the new node takes the previous node's height.
        if (!std::isfinite(best)) best = nodes[k - 1].height;
        DendrogramNode node;
        node.left = static_cast<int>(a);
        node.right = static_cast<int>(b);
        const double na = nodes[a].size, nb = nodes[b].size;
        node.size = nodes[a].size + nodes[b].size;
        node.height = best;
        nodes.push_back(node);
        merged[a] = merged[b] = true;
        // Lance–Williams update with Ward's coefficients: it weighs d(i, a) and d(i, b) by ni + na
        // and ni + nb, subtracts ni·d(a, b) and divides by ni + na + nb. With sizes of 1, d(i, a)
        // = 5, d(i, b) = 4 and d(a, b) = 1, it gives (10 + 8 - 1)/3 ≈ 5.67.
        const double dab = at(a, b);
        for (std::size_t i = 0; i < k; ++i) {
            if (merged[i]) continue;
            const double ni = nodes[i].size;
            const double v = ((ni + na) * at(i, a) + (ni + nb) * at(i, b) - ni * dab) / (ni + na + nb);
            at(i, k) = at(k, i) = v;
        }
    }
    return nodes;
}

// Depth-first walk from the root, the last node; right is pushed before left so left subtrees come
// out first, and a node with a negative left child counts as a leaf.
std::vector<int> dendrogramLeafOrder(const std::vector<DendrogramNode>& nodes) {
    std::vector<int> order;
    if (nodes.empty()) return order;
    std::vector<int> stack{static_cast<int>(nodes.size()) - 1};
    while (!stack.empty()) {
        const int k = stack.back();
        stack.pop_back();
        const DendrogramNode& node = nodes[static_cast<std::size_t>(k)];
        if (node.left < 0) {
            order.push_back(k);
        } else {
            stack.push_back(node.right);
            stack.push_back(node.left);
        }
    }
    return order;
}

// ---- the table ---------------------------------------------------------------------------------

ClassResultTable::ClassResultTable(TableKind kind)
    : m_values(kind == TableKind::ClassLimitsResult ? TableKind::ClassLimits : TableKind::Matrix) {
    // kNone marks pixel values that belong to no row.
    m_valueToRow.fill(kNone);
}

ClassResultTable::ClassResultTable(const ClassResultTable& other) = default;
ClassResultTable& ClassResultTable::operator=(const ClassResultTable& other) = default;

void ClassResultTable::setImage(std::string path, std::string title) {
    m_imagePath = std::move(path);
    m_imageTitle = std::move(title);
}

void ClassResultTable::setClasses(std::vector<std::string> labels, std::vector<std::uint32_t> colours,
                                  std::vector<std::uint8_t> pixelValues) {
    // The row count is capped at kMaxRows; missing colours default to white and missing pixel
    // values to kNone, and every row starts merged into itself.
    const std::size_t n = std::min<std::size_t>(labels.size(), kMaxRows);
    labels.resize(n);
    colours.resize(n, 0xFFFFFF);
    pixelValues.resize(n, kNone);
    m_rows = static_cast<int>(n);
    m_labels = std::move(labels);
    m_colours = std::move(colours);
    m_rowToValue = std::move(pixelValues);
    m_merge.resize(n);
    for (std::size_t i = 0; i < n; ++i) m_merge[i] = static_cast<std::uint8_t>(i);
    m_valueToRow.fill(kNone);
    // Walking backwards lets the lowest row win when two rows share a pixel value.
    for (std::size_t i = n; i-- > 0;)
        if (m_rowToValue[i] != kNone) m_valueToRow[m_rowToValue[i]] = static_cast<std::uint8_t>(i);
    // The value table keeps its own copies of the labels, so every label change updates both.
    m_values.m_rowLabels = joinFields(m_labels);
    m_values.m_rowLabelList = m_labels;
    rebuildTree();
}

void ClassResultTable::setMeans(std::vector<std::string> bandNames, std::vector<double> means, int decimals) {
    // Replaces any limits table with a matrix of means; the leading empty header sits above the
    // row-label column, while m_header lists band names only.
    m_values = MatrixTable(TableKind::Matrix);
    std::vector<std::string> headers{std::string()};
    headers.insert(headers.end(), bandNames.begin(), bandNames.end());
    m_values.setMatrix(m_labels, std::move(headers), std::move(means), decimals);
    m_values.m_header = joinFields(bandNames);
    rebuildTree();
}

void ClassResultTable::setLimits(std::vector<std::string> bandNames,
                                 const std::vector<std::vector<std::array<double, 3>>>& limits, int decimals) {
    m_values = MatrixTable(TableKind::ClassLimits);
    std::vector<std::string> headers;
    // Each band yields three columns, e.g. bands B1 and B2 give B1 lower, B1 mean, B1 upper, B2
    // lower, B2 mean, B2 upper.
    for (const std::string& b : bandNames) {
        headers.push_back(b + " lower");
        headers.push_back(b + " mean");
        headers.push_back(b + " upper");
    }
    std::vector<std::string> all{std::string()};
    all.insert(all.end(), headers.begin(), headers.end());
    m_values.setLimits(m_labels, std::move(all), limits, decimals);
    m_values.m_header = joinFields(headers);
    rebuildTree();
}

void ClassResultTable::setMergeTarget(int row, int target) {
    // Out-of-range rows or targets are ignored without any signal to the caller.
    if (row < 0 || row >= m_rows || target < 0 || target >= m_rows) return;
    m_merge[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(target);
}

int ClassResultTable::rowOfValue(int value) const {
    // Returns -1 for values outside 0..255, for kNone and for a stored row at or beyond m_rows.
    if (value < 0 || value > 255) return -1;
    const int r = m_valueToRow[static_cast<std::size_t>(value)];
    return r == kNone || r >= m_rows ? -1 : r;
}

// Coordinates for clustering: the band means of a limits table, or else every data column of the
// means table.
std::vector<std::vector<double>> ClassResultTable::classPoints() const {
    std::vector<std::vector<double>> points(static_cast<std::size_t>(m_rows));
    const bool limits = m_values.kind() == TableKind::ClassLimits;
    const int dims = limits ? m_values.limitBands() : m_values.dataColumns();
    for (int r = 0; r < m_rows; ++r)
        for (int b = 0; b < dims; ++b)
            points[static_cast<std::size_t>(r)].push_back(limits ? m_values.limitMean(r, b) : m_values.value(r, b));
    return points;
}

void ClassResultTable::rebuildTree() { m_tree = buildDendrogram(classPoints()); }

// The value headers are cut or padded with empty names to the number of data columns so they line
// up with the cells.
std::vector<std::string> ClassResultTable::headers() const {
    std::vector<std::string> h;
    h.push_back(m_imageTitle + (m_clusters ? ": Clusters" : ": Classes"));
    h.push_back("Colour");
    h.push_back(m_testTitle.empty() ? "Merge" : "Merge (" + m_testTitle + ")");
    std::vector<std::string> values = splitFields(m_values.columnHeader());
    values.resize(static_cast<std::size_t>(m_values.dataColumns()));
    h.insert(h.end(), values.begin(), values.end());
    return h;
}

CellKind ClassResultTable::cellKind(int col) const {
    switch (col) {
    case 0: return CellKind::Label;
    case 1: return CellKind::Colour;
    case 2: return CellKind::Merge;
    default: return CellKind::Number;
    }
}

std::string ClassResultTable::cellText(int row, int col) const {
    if (row < 0 || row >= m_rows) return {};
    // Columns 0 to 2 are the lead columns; value column c reads data column c - kLeadColumns.
    switch (col) {
    case 0: return label(row);
    case 1: return colourText(colour(row));
    case 2: {
        // The merge column shows the target's choice text, so an unnamed target shows as '#n'.
        const auto choices = this->choices(2);
        return choices[m_merge[static_cast<std::size_t>(row)]];
    }
    default: return formatNumber(m_values.numberFormat(), m_values.value(row, col - kLeadColumns));
    }
}

std::optional<double> ClassResultTable::cellValue(int row, int col) const {
    if (col < kLeadColumns) return std::nullopt;
    const double v = m_values.value(row, col - kLeadColumns);
    if (std::isnan(v)) return std::nullopt;
    return v;
}

std::optional<std::uint32_t> ClassResultTable::cellColour(int row, int col) const {
    if (col != 1 || row < 0 || row >= m_rows) return std::nullopt;
    return colour(row);
}

// Unnamed classes are offered as '#' and their 1-based row, e.g. an empty third label becomes
// "#3", so each row has a text that the merge column can show and editCell can match.
std::vector<std::string> ClassResultTable::choices(int col) const {
    if (col != 2) return {};
    std::vector<std::string> labels = m_labels;
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i].empty()) {
            labels[i] = '#';
            labels[i] += std::to_string(i + 1);
        }
    return labels;
}

int ClassResultTable::choiceIndex(int row, int col) const {
    if (col != 2 || row < 0 || row >= m_rows) return -1;
    return m_merge[static_cast<std::size_t>(row)];
}

bool ClassResultTable::setColour(int row, std::uint32_t colour) {
    if (row < 0 || row >= m_rows) return false;
    m_colours[static_cast<std::size_t>(row)] = colour & 0xFFFFFF;
    return true;
}

// Column 0 renames the row; any other column is treated as a merge edit by label text, and when
// labels repeat the first matching choice wins.
Result ClassResultTable::editCell(int row, int col, std::string_view text) {
    if (col == 0) {
        m_labels[static_cast<std::size_t>(row)] = std::string(text);
        m_values.m_rowLabels = joinFields(m_labels);
        m_values.m_rowLabelList = m_labels;
        return Result::success();
    }
    const auto labels = choices(2);
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == text) return editChoice(row, col, static_cast<int>(i));
    return Result::fail(Msg::BadArgument, "(no such class)");
}

Result ClassResultTable::editChoice(int row, int col, int index) {
    // Only the merge column accepts a choice; an index past the last row still returns success,
    // but setMergeTarget ignores it.
    if (col != 2 || index < 0) return Result::fail(Msg::BadArgument);
    setMergeTarget(row, index);
    return Result::success();
}

// The field order is the file format and read mirrors it: kind flag (1 for means, 0 for limits),
// value body, colours, image name relative to the folder, merge targets, both maps, labels, legend
// flag and legend rectangle.
void ClassResultTable::write(le::Writer& out, const TableFileContext& context) const {
    const bool means = m_values.kind() != TableKind::ClassLimits;
    out.put<std::int32_t>(means ? 1 : 0);
    m_values.writeBody(out);
    for (std::uint32_t c : m_colours) out.put<std::uint32_t>(c);
    archive::writeString(out, storedFileName(m_imagePath, context.folder));
    for (std::uint8_t m : m_merge) out.put<std::uint8_t>(m);
    for (std::uint8_t v : m_rowToValue) out.put<std::uint8_t>(v);
    // The value-to-row map is written in full, whatever the row count.
    for (std::uint8_t r : m_valueToRow) out.put<std::uint8_t>(r);
    archive::writeStringArray(out, m_labels);
    out.put<std::int32_t>(m_legend ? 1 : 0);
    for (std::int32_t v : m_legendRect) out.put<std::int32_t>(v);
}

// Reads into a fresh table t, so a failed read leaves this table unchanged.
Result ClassResultTable::read(le::Reader& in, const TableFileContext& context) {
    const bool limitsKind = m_values.kind() == TableKind::ClassLimits;
    const std::int32_t means = in.get<std::int32_t>();
    if (in.failed()) return bad("the table ends in its value kind");
    // The flag must match this table's kind: a limits table cannot load a means file, nor the
    // reverse.
    if (means != (limitsKind ? 0 : 1)) return bad("the value kind does not match the table kind");
    ClassResultTable t(limitsKind ? TableKind::ClassLimitsResult : TableKind::ClassMeans);
    if (Result r = t.m_values.readBody(in); !r) return r;
    const int rows = t.m_values.rows();
    if (rows > kMaxRows) return bad("more classes than a classified image holds");
    const auto n = static_cast<std::size_t>(rows);
    // Checking sizes before resizing keeps a corrupt row count from allocating beyond the data;
    // each colour takes 4 bytes.
    if (in.remaining() < n * 4) return bad("the colours do not fit the file");
    t.m_colours.resize(n);
    for (auto& c : t.m_colours) c = in.get<std::uint32_t>() & 0xFFFFFF;
    std::string image;
    if (!archive::readString(in, image)) return bad("the image name does not fit the file");
    // The remaining data must hold n merge bytes, n row-to-value bytes and the 256-byte
    // value-to-row map.
    if (in.remaining() < n * 2 + 256) return bad("the class maps do not fit the file");
    t.m_merge.resize(n);
    t.m_rowToValue.resize(n);
    for (auto& m : t.m_merge) m = in.get<std::uint8_t>();
    for (auto& v : t.m_rowToValue) v = in.get<std::uint8_t>();
    for (auto& r : t.m_valueToRow) r = in.get<std::uint8_t>();
    // Merge targets must name existing rows because cellText indexes the choices by them.
    for (std::uint8_t m : t.m_merge)
        if (m >= rows) return bad("a class merges into a class that does not exist");
    for (std::uint8_t r : t.m_valueToRow)
        if (r != kNone && r >= rows) return bad("a pixel value maps to a class that does not exist");
    if (!archive::readStringArray(in, t.m_labels, n)) return bad("the labels do not fit the file");
    if (t.m_labels.size() != n) return bad("the labels are not one per class");
    const std::int32_t legend = in.get<std::int32_t>();
    for (auto& v : t.m_legendRect) v = in.get<std::int32_t>();
    // The reader's failure state covers both the legend flag and the rectangle in one check.
    if (in.failed()) return bad("the legend does not fit the file");
    t.m_legend = legend != 0;
    t.m_rows = rows;
    // The stored name is resolved against the table's folder, the reverse of storedFileName in
    // write.
    t.m_imagePath = resolvedFileName(image, context.folder);
    t.m_imageTitle = fileTitle(t.m_imagePath);
    t.m_values.m_rowLabelList = t.m_labels;
    // The tree is not in the file; it is rebuilt from the loaded values.
    t.rebuildTree();
    *this = std::move(t);
    return Result::success();
}

} // namespace tarnu
