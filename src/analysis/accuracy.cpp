/*
 * Turns a classified image and reference test areas into accuracy figures. accuracyClassesOf
 * builds the class list and a pixel-value-to-list-index map from a class result table.
 * confusionMatrix uses that map to count test-area pixels into a (k + 3)-square matrix.
 * makeAccuracyReport reduces the matrix to totals, per-class percentages and kappa, while
 * pairSeparability supplies class-pair figures from class statistics. accuracyReportCells lays the
 * report out as rows of cells, which accuracyReportTabbed and accuracyReportText render for a
 * spreadsheet and as aligned text.
 */
#include "analysis/accuracy.h"

#include "analysis/table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarnu {

namespace {
// Marks figures with no defined value, such as a percentage of an empty total or kappa with no
// pixels; the formatters print it as '-'.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

AccuracyClasses accuracyClassesOf(const ClassResultTable& table) {
    AccuracyClasses out;
    // -1 marks values that belong to no listed class; value 255 is never assigned below, so it
    // always stays -1.
    out.valueToClass.fill(-1);
    std::vector<int> targets;
    // Maps a target row to its list index; only entries for target rows are ever set.
    std::vector<int> listOfRow(static_cast<std::size_t>(table.rows()), -1);
    for (int r = 0; r < table.rows(); ++r) {
        // Clamping keeps an out-of-range merge target inside the table so it can index listOfRow;
        // each distinct target becomes one listed class.
        const int t = std::clamp(table.mergeTarget(r), 0, table.rows() - 1);
        const auto it = std::find(targets.begin(), targets.end(), t);
        if (it == targets.end()) targets.push_back(t);
    }
    // Listed in row order of their target rows.
    std::sort(targets.begin(), targets.end());
    // Example: three rows merging into 0, 0 and 2 give targets {0, 2}; row 0 becomes class 0 and
    // row 2 class 1, labelled with the labels of rows 0 and 2.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        listOfRow[static_cast<std::size_t>(targets[i])] = static_cast<int>(i);
        out.labels.push_back(table.label(targets[i]));
    }
    // A second pass is needed because list indices exist only after sorting; in the example above
    // the value of row 1 takes class 0, the index of its target row 0.
    for (int r = 0; r < table.rows(); ++r) {
        const int v = table.pixelValue(r);
        const int t = std::clamp(table.mergeTarget(r), 0, table.rows() - 1);
        // Values outside 0..254 stay unmapped; if two rows share a value, the later row wins.
        if (v >= 0 && v < 255) out.valueToClass[static_cast<std::size_t>(v)] = listOfRow[static_cast<std::size_t>(t)];
    }
    return out;
}

std::vector<double> confusionMatrix(const CDIB& image, std::span<const TestArea> areas,
                                    const std::array<int, 256>& valueToClass, int k) {
    // max(k, 0) keeps a negative k from producing a bad size; with k = 2 the matrix is 5 x 5. Only
    // rows 0..k and columns 0..k-1 ever receive counts.
    const std::size_t size = static_cast<std::size_t>(std::max(k, 0) + 3);
    std::vector<double> m(size * size, 0.0);
    std::vector<double> row;
    for (const TestArea& a : areas) {
        // An area whose column is not a listed class has no reference column to count into.
        if (a.column < 0 || a.column >= k) continue;
        // Clipping lets a partly outside area count its inside pixels; an area wholly outside adds
        // nothing.
        const Rect r = a.rect.intersected(image.wholeRect());
        if (r.empty()) continue;
        row.resize(static_cast<std::size_t>(r.width()));
        for (int y = r.top; y < r.bottom; ++y) {
            image.GetRow({r.left, y, r.right, y + 1}, row, false);
            for (double v : row) {
                if (v != v) continue; // null
                // Row k is the unclassified row: fractional values, values outside 0..254 and
                // values mapped to no class or to an index of k or more land there.
                int found = k;
                if (v >= 0 && v < 255 && v == std::floor(v)) {
                    const int listed = valueToClass[static_cast<std::size_t>(v)];
                    if (listed >= 0 && listed < k) found = listed;
                }
                // Row is the class found, column the reference class: a pixel of value 7 mapped to
                // class 1 inside an area of column 0 adds 1 to m[1 * size + 0].
                m[static_cast<std::size_t>(found) * size + static_cast<std::size_t>(a.column)] += 1;
            }
        }
    }
    return m;
}

std::vector<ClassPairSeparability> pairSeparability(std::span<const ClassStats> stats) {
    std::vector<ClassPairSeparability> pairs;
    // Works on a copy so that missing inverses can be computed without touching the caller's
    // statistics.
    std::vector<ClassStats> s(stats.begin(), stats.end());
    for (ClassStats& c : s)
        if (c.hasPixels() && c.inverse.empty()) invertCovariance(c);
    for (std::size_t a = 0; a < s.size(); ++a)
        for (std::size_t b = a + 1; b < s.size(); ++b) {
            // A class with no pixels yields no pair; a and b are positions in stats.
            if (!s[a].hasPixels() || !s[b].hasPixels()) continue;
            pairs.push_back({static_cast<int>(a), static_cast<int>(b), transformedDivergence(s[a], s[b]),
                             jeffriesMatusita(s[a], s[b])});
        }
    return pairs;
}

AccuracyReport makeAccuracyReport(std::vector<std::string> labels, const std::vector<double>& matrix) {
    AccuracyReport r;
    // k comes from the label count, not the matrix, so the matrix must have been built for the
    // same k for its row-major indices to line up.
    r.k = static_cast<int>(labels.size());
    r.labels = std::move(labels);
    const int k = r.k;
    const std::size_t size = static_cast<std::size_t>(k + 3);
    const auto in = [&](int row, int col) {
        const std::size_t i = static_cast<std::size_t>(row) * size + static_cast<std::size_t>(col);
        // Indices beyond a short matrix read as 0 instead of going out of bounds.
        return i < matrix.size() ? matrix[i] : 0.0;
    };
    r.counts.assign(static_cast<std::size_t>((k + 1) * k), 0.0);
    r.rowTotals.assign(static_cast<std::size_t>(k + 1), 0.0);
    r.columnTotals.assign(static_cast<std::size_t>(k), 0.0);
    // Row k (unclassified) has no diagonal cell, so its pixels add to the total but never to
    // correct.
    for (int i = 0; i <= k; ++i)
        for (int j = 0; j < k; ++j) {
            const double v = in(i, j);
            r.counts[static_cast<std::size_t>(i * k + j)] = v;
            r.rowTotals[static_cast<std::size_t>(i)] += v;
            r.columnTotals[static_cast<std::size_t>(j)] += v;
            r.total += v;
            if (i == j) r.correct += v;
        }
    // Division by an empty total gives NaN, and 100 - NaN stays NaN, so omission and commission
    // are undefined for such a class too.
    const auto percent = [](double part, double whole) { return whole > 0 ? part * 100 / whole : kNaN; };
    r.overallPercent = percent(r.correct, r.total);
    // Example with k = 2, counts [[40, 10], [5, 45]] and an empty unclassified row: column totals
    // are 45 and 55 and row totals 50 and 50, so class 0 has producer's 40/45 = 88.89 % and user's
    // 40/50 = 80 %.
    for (int c = 0; c < k; ++c) {
        const double diagonal = r.counts[static_cast<std::size_t>(c * k + c)];
        const double producers = percent(diagonal, r.columnTotals[static_cast<std::size_t>(c)]);
        const double users = percent(diagonal, r.rowTotals[static_cast<std::size_t>(c)]);
        r.producers.push_back(producers);
        r.omission.push_back(100 - producers);
        r.users.push_back(users);
        r.commission.push_back(100 - users);
        // The flag is cleared when no pixel was found as class c, that is, when its row total is
        // zero.
        if (r.rowTotals[static_cast<std::size_t>(c)] == 0) r.allClassesTested = false;
    }
    // Kappa over the (k + 1)-square matrix: the unclassified row has an empty reference column.
    const double n = r.total;
    // t1 is observed agreement and t2 chance agreement from the totals; colTotal gives 0 for index
    // k, so the unclassified row adds nothing to t2. In the example above, t1 = 0.85, t2 = (50·45
    // + 50·55)/100² = 0.5 and kappa = (0.85 - 0.5)/0.5 = 0.7.
    if (n > 0) {
        const auto rowTotal = [&](int i) { return r.rowTotals[static_cast<std::size_t>(i)]; };
        const auto colTotal = [&](int j) { return j < k ? r.columnTotals[static_cast<std::size_t>(j)] : 0.0; };
        const double t1 = r.correct / n;
        double t2 = 0, t3 = 0, t4 = 0;
        for (int i = 0; i <= k; ++i) {
            t2 += rowTotal(i) * colTotal(i);
            if (i < k) t3 += r.counts[static_cast<std::size_t>(i * k + i)] * (rowTotal(i) + colTotal(i));
            for (int j = 0; j < k; ++j) {
                // t4 weights cell (i, j) by the row total of j plus the column total of i.
                const double s = rowTotal(j) + colTotal(i);
                t4 += r.counts[static_cast<std::size_t>(i * k + j)] * s * s;
            }
        }
        t2 /= n * n;
        t3 /= n * n;
        t4 /= n * n * n;
        const double q = 1 - t2;
        r.kappa = (t1 - t2) / q;
        r.kappaVariance = (t1 * (1 - t1) / (q * q) + 2 * (1 - t1) * (2 * t1 * t2 - t3) / (q * q * q) +
                           (1 - t1) * (1 - t1) * (t4 - 4 * t2 * t2) / (q * q * q * q)) /
                          n;
        // A slightly negative variance from rounding is clamped to 0 before the square root.
        const double half = 1.96 * std::sqrt(std::max(r.kappaVariance, 0.0));
        r.kappaLow = r.kappa - half;
        r.kappaHigh = r.kappa + half;
    } else {
        r.kappa = r.kappaVariance = r.kappaLow = r.kappaHigh = kNaN;
    }
    return r;
}

// ---- text --------------------------------------------------------------------------------------

namespace {

// NaN, the only value where v != v, prints as '-'; any other value is printed with the given
// number of decimals.
std::string fixed(double v, int decimals) {
    if (v != v) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string count(double v) { return fixed(v, 0); }

} // namespace

// Sections are separated by empty rows and a one-cell row is a title; accuracyReportText relies on
// both conventions to align each section on its own.
std::vector<std::vector<std::string>> accuracyReportCells(const AccuracyReport& r) {
    std::vector<std::vector<std::string>> rows;
    const int k = r.k;
    rows.push_back({"Confusion matrix (rows: class found, columns: reference class)"});
    std::vector<std::string> head{"Class"};
    head.insert(head.end(), r.labels.begin(), r.labels.end());
    head.push_back("Total");
    rows.push_back(head);
    for (int i = 0; i <= k; ++i) {
        // Row k is labelled Unclassified, matching the row confusionMatrix fills for unlisted
        // values.
        std::vector<std::string> row{i < k ? r.labels[static_cast<std::size_t>(i)] : "Unclassified"};
        for (int j = 0; j < k; ++j) row.push_back(count(r.counts[static_cast<std::size_t>(i * k + j)]));
        row.push_back(count(r.rowTotals[static_cast<std::size_t>(i)]));
        rows.push_back(row);
    }
    std::vector<std::string> totals{"Total"};
    for (double t : r.columnTotals) totals.push_back(count(t));
    totals.push_back(count(r.total));
    rows.push_back(totals);
    rows.push_back({});
    rows.push_back({"Overall accuracy %", fixed(r.overallPercent, 2)});
    rows.push_back({"Correct pixels", count(r.correct)});
    rows.push_back({"Pixels", count(r.total)});
    rows.push_back({"Kappa", fixed(r.kappa, 4)});
    rows.push_back({"Kappa variance", fixed(r.kappaVariance, 8)});
    rows.push_back({"Kappa 95% interval", fixed(r.kappaLow, 4), fixed(r.kappaHigh, 4)});
    rows.push_back({});
    rows.push_back({"Class", "Producer's accuracy %", "Omission error %", "User's accuracy %", "Commission error %"});
    for (int c = 0; c < k; ++c) {
        const auto i = static_cast<std::size_t>(c);
        rows.push_back({r.labels[i], fixed(r.producers[i], 2), fixed(r.omission[i], 2), fixed(r.users[i], 2),
                        fixed(r.commission[i], 2)});
    }
    // The section appears only when pairs have been put into the report; makeAccuracyReport leaves
    // the list empty.
    if (!r.separability.empty()) {
        rows.push_back({});
        rows.push_back({"Class", "Class", "Transformed divergence (0-2000)", "Jeffries-Matusita (0-2)"});
        for (const ClassPairSeparability& p : r.separability) {
            // A pair whose class index has no label shows the bare index.
            const auto name = [&](int c) {
                return c >= 0 && c < k ? r.labels[static_cast<std::size_t>(c)] : std::to_string(c);
            };
            rows.push_back({name(p.a), name(p.b), fixed(p.td, 0), fixed(p.jm, 4)});
        }
    }
    if (!r.allClassesTested) {
        rows.push_back({});
        rows.push_back({"Not all classes have test data"});
    }
    return rows;
}

// Cells are joined by tabs and each row ends in CR LF, so empty separator rows become blank lines.
std::string accuracyReportTabbed(const AccuracyReport& r) {
    std::string text;
    for (const auto& row : accuracyReportCells(r)) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) text += '\t';
            text += row[i];
        }
        text += "\r\n";
    }
    return text;
}

std::string accuracyReportText(const AccuracyReport& r) {
    // Each section (runs of rows between blank rows) aligns its own columns.
    const auto cells = accuracyReportCells(r);
    std::string text;
    std::size_t start = 0;
    while (start < cells.size()) {
        // Each section is a run of non-empty rows; start = end + 1 later steps over the separator
        // row.
        std::size_t end = start;
        while (end < cells.size() && !cells[end].empty()) ++end;
        // The first row of a section is its title when it has one cell.
        std::vector<std::size_t> widths;
        // Title rows are left out of the widths so a long title does not widen the first column of
        // its section.
        for (std::size_t i = start; i < end; ++i) {
            if (cells[i].size() == 1) continue;
            for (std::size_t c = 0; c < cells[i].size(); ++c) {
                if (widths.size() <= c) widths.push_back(0);
                widths[c] = std::max(widths[c], cells[i][c].size());
            }
        }
        for (std::size_t i = start; i < end; ++i) {
            std::string line;
            for (std::size_t c = 0; c < cells[i].size(); ++c) {
                const std::string& s = cells[i][c];
                if (cells[i].size() == 1) {
                    line = s;
                    break;
                }
                const std::size_t w = widths[c];
                // The first column is left-aligned and padded, while later columns are
                // right-aligned after two spaces.
                if (c == 0) line += s + std::string(w - s.size(), ' ');
                else line += "  " + std::string(w - s.size(), ' ') + s;
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line + "\n";
        }
        // The separator row becomes one blank line; none follows the last section.
        if (end < cells.size()) text += "\n";
        start = end + 1;
    }
    return text;
}

} // namespace tarnu
