/*
 * Keeps up to kCapacity ground control point rows as parallel per-field vectors, each kept
 * kCapacity long, of which the first m_rows are shown. Setters and edits change a row's master
 * coordinates, slave pixel position, description and flag bits. Each change to points, flags,
 * order or master mode ends in refit, which rebuilds the polynomial fit, per-row residuals,
 * leave-one-out errors and RMS from the rows whose flags equal kUsed. That fit then serves
 * predictSlave, predictRow and transform. write and read use a fixed binary layout with file names
 * stored relative to the table's folder, and read replaces this table only when every check
 * passes.
 */
#include "analysis/table.h"

#include "base/archive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnu {
namespace {

// Wraps the reason in parentheses as the detail of an invalid-format failure, so bad("x") carries
// "(x)".
Result bad(const char* what) { return Result::fail(Msg::InvalidTableFormat, std::string("(") + what + ")"); }

// Removes one row and appends a default element at the end, so each column keeps its full length
// and the rows below move up by one.
template <typename T> void eraseShift(std::vector<T>& v, int row) {
    v.erase(v.begin() + row);
    v.push_back(T{});
}

// Shows the row and kGrowRows rows after it, never shrinking the count and never passing capacity;
// with rows 5 and row 9 the count becomes min(capacity, 10 + kGrowRows).
void showRow(int& rows, int row, int capacity) {
    rows = std::min(capacity, std::max(rows, row + 1 + Table::kGrowRows));
}

// Truncates toward zero, then clamps to the int32 range before the cast: 3.9 gives 3, -2.7 gives
// -2, 1e12 gives 2147483647.
std::int32_t pixel(double v) {
    return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

} // namespace

GcpTable::GcpTable() {
    const auto n = static_cast<std::size_t>(kCapacity);
    // Only kGrowRows rows are shown at first, while storage for all kCapacity rows exists from the
    // start.
    m_rows = kGrowRows;
    m_flags.assign(n, 0);
    m_mx.assign(n, 0);
    m_my.assign(n, 0);
    m_sx.assign(n, 0);
    m_sy.assign(n, 0);
    m_descriptions.assign(n, {});
    m_residuals.assign(n, std::nullopt);
    m_loo.assign(n, std::nullopt);
}

void GcpTable::setMaster(std::string path, std::string title, int masterMode) {
    m_masterPath = std::move(path);
    m_masterTitle = std::move(title);
    // The mode is clamped to 0..2, and the refit follows because mode 1 changes how AnalyseGcps
    // treats the master coordinates.
    m_masterMode = std::clamp(masterMode, 0, 2);
    refit();
}

void GcpTable::setSlave(std::string path, std::string title) {
    m_slavePath = std::move(path);
    m_slaveTitle = std::move(title);
}

void GcpTable::setOrder(int order) {
    // Orders outside 1..3 are ignored and leave the current fit as it is.
    if (order < 1 || order > 3) return;
    m_order = order;
    refit();
}

void GcpTable::setInsertMode(int mode) {
    if (mode >= 0 && mode <= 3) m_insertMode = mode;
}

int GcpTable::usedPoints() const { return static_cast<int>(std::count(m_flags.begin(), m_flags.end(), kUsed)); }

void GcpTable::setMasterPoint(int row, double x, double y) {
    if (row < 0 || row >= kCapacity) return;
    const auto i = static_cast<std::size_t>(row);
    m_mx[i] = x;
    m_my[i] = y;
    // Setting a point also enables the row; it joins the fit only once its flags equal kUsed.
    m_flags[i] |= kMasterSet | kEnabled;
    m_residuals[i].reset();
    showRow(m_rows, row, kCapacity);
    refit();
}

void GcpTable::setSlavePoint(int row, int x, int y) {
    if (row < 0 || row >= kCapacity) return;
    const auto i = static_cast<std::size_t>(row);
    m_sx[i] = x;
    m_sy[i] = y;
    m_flags[i] |= kSlaveSet | kEnabled;
    m_residuals[i].reset();
    showRow(m_rows, row, kCapacity);
    refit();
}

void GcpTable::setDescription(int row, std::string text) {
    if (row < 0 || row >= kCapacity) return;
    m_descriptions[static_cast<std::size_t>(row)] = std::move(text);
    showRow(m_rows, row, kCapacity);
}

void GcpTable::setResidual(int row, std::optional<double> residual) {
    if (row >= 0 && row < kCapacity) m_residuals[static_cast<std::size_t>(row)] = residual;
}

std::vector<std::string> GcpTable::headers() const {
    std::string master = m_masterTitle;
    // Without a master file or title the header names the map instead, in lat/long wording for
    // mode 2.
    if (m_masterPath.empty() && master.empty()) master = m_masterMode == 2 ? "Use Map (Lat/Long)" : "Use Map (Gridded)";
    std::string slave = m_slaveTitle.empty() && m_slavePath.empty() ? "None" : m_slaveTitle;
    std::string rms = "RMS: ";
    if (m_rms) {
        char text[64];
        std::snprintf(text, sizeof text, " %.3f", *m_rms);
        rms += text;
    }
    return {"Description", "Master: " + master, "Slave: " + slave, rms};
}

CellKind GcpTable::cellKind(int col) const {
    switch (col) {
    case 0: return CellKind::Label;
    case 1:
    case 2: return CellKind::Point;
    default: return CellKind::Residual;
    }
}

std::string GcpTable::cellText(int row, int col) const {
    if (row < 0 || row >= m_rows) return {};
    const auto i = static_cast<std::size_t>(row);
    switch (col) {
    case 0: {
        char head[32];
        // Row numbers are shown 1-based and zero-padded: row 12 reads "GCP #013: " followed by the
        // description.
        std::snprintf(head, sizeof head, "GCP #%03d: ", row + 1);
        return head + m_descriptions[i];
    }
    case 1: return (m_flags[i] & kMasterSet) ? formatTablePoint(m_masterMode, m_mx[i], m_my[i]) : std::string();
    // Slave positions are pixels, so they are formatted with mode 0 whatever the master mode is.
    case 2: return (m_flags[i] & kSlaveSet) ? formatTablePoint(0, m_sx[i], m_sy[i]) : std::string();
    case 3: {
        if (!m_residuals[i]) return {};
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", *m_residuals[i]);
        return text;
    }
    default: return {};
    }
}

std::optional<double> GcpTable::cellValue(int row, int col) const {
    if (col != 3 || row < 0 || row >= m_rows) return std::nullopt;
    return m_residuals[static_cast<std::size_t>(row)];
}

bool GcpTable::rowChecked(int row) const {
    return row >= 0 && row < m_rows && (m_flags[static_cast<std::size_t>(row)] & kEnabled);
}

void GcpTable::setRowChecked(int row, bool checked) {
    if (row < 0 || row >= m_rows) return;
    auto& f = m_flags[static_cast<std::size_t>(row)];
    // Unchecking keeps both points but drops kEnabled, which takes the row out of the fit while
    // refit can still give it a residual.
    f = checked ? (f | kEnabled) : (f & ~kEnabled);
    refit();
}

void GcpTable::clearPositions(std::span<const int> rows) {
    for (int row : rows) {
        if (row < 0 || row >= m_rows) continue;
        const auto i = static_cast<std::size_t>(row);
        // Clears the points and the enabling bit but keeps the description; lowering m_nextFree
        // makes nextFreeRow offer the cleared row again.
        m_flags[i] &= ~(kMasterSet | kSlaveSet | kEnabled);
        m_mx[i] = m_my[i] = 0;
        m_sx[i] = m_sy[i] = 0;
        m_residuals[i].reset();
        m_nextFree = std::min(m_nextFree, row);
    }
    refit();
}

int GcpTable::nextFreeRow() {
    // Scans from the remembered start for the first row lacking a point and returns -1 when every
    // row has both. A row past the shown ones grows m_rows by at least kGrowRows: with 20 shown
    // and row 20 found, it becomes max(20 + kGrowRows, 21), capped at kCapacity.
    int row = std::clamp(m_nextFree, 0, kCapacity);
    while (row < kCapacity && (m_flags[static_cast<std::size_t>(row)] & kFillMask) == kFillMask) ++row;
    if (row >= kCapacity) return -1;
    m_nextFree = row;
    if (row >= m_rows) m_rows = std::min(kCapacity, std::max(m_rows + kGrowRows, row + 1));
    return row;
}

int GcpTable::usedRows() const {
    for (int r = kCapacity - 1; r >= 0; --r) {
        const auto i = static_cast<std::size_t>(r);
        // Counts through the last row with any flag or a description, so a described row without
        // points still counts; the result is 0 for an empty table.
        if (m_flags[i] || !m_descriptions[i].empty()) return r + 1;
    }
    return 0;
}

Result GcpTable::editCell(int row, int col, std::string_view text) {
    const auto i = static_cast<std::size_t>(row);
    switch (col) {
    case 0: setDescription(row, std::string(text)); return Result::success();
    case 1:
        // Text that does not parse unsets the master point and disables the row but leaves the old
        // coordinates in place.
        if (auto p = parseTablePoint(m_masterMode, text)) setMasterPoint(row, p->first, p->second);
        else m_flags[i] &= ~(kMasterSet | kEnabled), refit();
        return Result::success();
    case 2:
        // Slave text is parsed as numbers and truncated to whole pixels by pixel().
        if (auto p = parseTablePoint(0, text)) setSlavePoint(row, pixel(p->first), pixel(p->second));
        else m_flags[i] &= ~(kSlaveSet | kEnabled), refit();
        return Result::success();
    default: return Result::fail(Msg::BadArgument);
    }
}

void GcpTable::removeRow(int row) {
    eraseShift(m_flags, row);
    eraseShift(m_mx, row);
    eraseShift(m_my, row);
    eraseShift(m_sx, row);
    eraseShift(m_sy, row);
    eraseShift(m_descriptions, row);
    eraseShift(m_residuals, row);
    eraseShift(m_loo, row);
    // Keeps m_nextFree pointing at the same row after the rows below the removed one move up.
    if (m_nextFree > row) --m_nextFree;
    refit();
}

void GcpTable::write(le::Writer& out, const TableFileContext& context) const {
    // The layout is the row count, kCapacity flag bytes, five int32 settings, the first m_rows
    // descriptions, then kCapacity master x, master y, slave x and slave y values, and the two
    // file names relative to context.folder.
    out.put<std::int32_t>(m_rows);
    for (std::uint8_t f : m_flags) out.put<std::uint8_t>(f);
    out.put<std::int32_t>(m_masterMode);
    out.put<std::int32_t>(m_insertMode);
    out.put<std::int32_t>(usedPoints());
    out.put<std::int32_t>(m_order);
    out.put<std::int32_t>(m_nextFree);
    archive::writeStringArray(out, {m_descriptions.begin(), m_descriptions.begin() + m_rows});
    for (double v : m_mx) out.put<double>(v);
    for (double v : m_my) out.put<double>(v);
    for (std::int32_t v : m_sx) out.put<std::int32_t>(v);
    for (std::int32_t v : m_sy) out.put<std::int32_t>(v);
    archive::writeString(out, storedFileName(m_masterPath, context.folder));
    archive::writeString(out, storedFileName(m_slavePath, context.folder));
}

Result GcpTable::read(le::Reader& in, const TableFileContext& context) {
    constexpr auto n = static_cast<std::size_t>(kCapacity);
    const std::int32_t rows = in.get<std::int32_t>();
    if (in.failed()) return bad("the table ends in its size");
    if (rows < 0 || rows > kCapacity) return bad("more rows than a control point table holds");
    // The n flag bytes plus the five int32 settings that follow them, 20 bytes.
    if (in.remaining() < n + 20) return bad("the row flags do not fit the file");
    // Everything is read into a fresh table, so a failure leaves this one unchanged.
    GcpTable t;
    for (auto& f : t.m_flags) f = in.get<std::uint8_t>();
    const std::int32_t masterMode = in.get<std::int32_t>();
    const std::int32_t insertMode = in.get<std::int32_t>();
    in.get<std::int32_t>(); // used points: counted again from the flags
    const std::int32_t order = in.get<std::int32_t>();
    const std::int32_t nextFree = in.get<std::int32_t>();
    if (masterMode < 0 || masterMode > 2) return bad("unknown master coordinate mode");
    if (insertMode < 0 || insertMode > 3) return bad("unknown insert mode");
    if (order < 1 || order > 3) return bad("the polynomial order is not 1, 2 or 3");
    std::vector<std::string> descriptions;
    if (!archive::readStringArray(in, descriptions, n)) return bad("the descriptions do not fit the file");
    // Each row holds two doubles and two int32 values, 24 bytes.
    if (in.remaining() < n * 24) return bad("the points do not fit the file");
    for (auto& v : t.m_mx) v = in.get<double>();
    for (auto& v : t.m_my) v = in.get<double>();
    for (auto& v : t.m_sx) v = in.get<std::int32_t>();
    for (auto& v : t.m_sy) v = in.get<std::int32_t>();
    std::string master, slave;
    if (!archive::readString(in, master) || !archive::readString(in, slave))
        return bad("the file names do not fit the file");
    t.m_masterPath = resolvedFileName(master, context.folder);
    t.m_slavePath = resolvedFileName(slave, context.folder);
    if (!t.m_masterPath.empty() && t.m_masterPath == t.m_slavePath) return Result::fail(Msg::SlaveIsMaster);
    std::move(descriptions.begin(), descriptions.end(), t.m_descriptions.begin());
    t.m_rows = rows;
    t.m_masterMode = masterMode;
    t.m_insertMode = insertMode;
    t.m_order = order;
    t.m_nextFree = std::clamp(nextFree, 0, kCapacity);
    t.m_masterTitle = fileTitle(t.m_masterPath);
    t.m_slaveTitle = fileTitle(t.m_slavePath);
    t.refit(); // the fit, residuals and RMS are not stored
    *this = std::move(t);
    return Result::success();
}

// Row order matters here: refit matches leaveOneOut entries to rows by counting kUsed rows in this
// same order.
std::vector<GcpPair> GcpTable::usedPairs() const {
    std::vector<GcpPair> pairs;
    for (std::size_t i = 0; i < m_flags.size(); ++i)
        if (m_flags[i] == kUsed) pairs.push_back({m_mx[i], m_my[i], double(m_sx[i]), double(m_sy[i])});
    return pairs;
}

void GcpTable::refit() {
    // Every derived value is cleared first, so with no used pairs the table has no fit, no
    // residuals and no failure.
    std::fill(m_residuals.begin(), m_residuals.end(), std::nullopt);
    std::fill(m_loo.begin(), m_loo.end(), std::nullopt);
    m_rms.reset();
    m_fit.reset();
    m_fitFailure = Result::success();
    const std::vector<GcpPair> pairs = usedPairs();
    if (pairs.empty()) return;
    GcpAnalysis fit;
    // Eastings and northings are scaled before the terms are formed (see gcp_fit.h).
    if (Result r = AnalyseGcps(pairs, m_order, m_masterMode == 1, fit); !r) {
        m_fitFailure = r;
        return;
    }
    // Residuals and RMS are set only for an over-determined fit; with exactly enough points the
    // fit is still kept for prediction.
    if (fit.overDetermined) {
        // Every row with both points shows how far the model misses it; the leave-one-out
        // error is known for the rows in use.
        std::size_t used = 0;
        for (std::size_t i = 0; i < m_flags.size(); ++i) {
            // Rows with both points but without kEnabled, such as predicted ones, get a residual
            // too but no leave-one-out error.
            if ((m_flags[i] & kFillMask) != kFillMask) continue;
            const auto [x, y] = fit.forward.apply(m_mx[i], m_my[i]);
            m_residuals[i] = std::hypot(x - m_sx[i], y - m_sy[i]);
            if (m_flags[i] == kUsed) {
                // used advances only on kUsed rows, the same rows in the same order as usedPairs,
                // so it indexes leaveOneOut in step.
                const double loo = fit.leaveOneOut[used++];
                if (std::isfinite(loo)) m_loo[i] = loo;
            }
        }
        m_rms = fit.rms;
    }
    m_fit = std::move(fit);
}

std::optional<std::pair<int, int>> GcpTable::predictSlave(double masterX, double masterY) const {
    if (!m_fit) return std::nullopt;
    const auto [x, y] = m_fit->forward.apply(masterX, masterY);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    // Rounds to the nearest pixel before pixel() truncates, so 10.6 gives 11 and -10.6 gives -11.
    return std::pair{pixel(std::round(x)), pixel(std::round(y))};
}

bool GcpTable::predictRow(int row) {
    if (row < 0 || row >= kCapacity) return false;
    const auto i = static_cast<std::size_t>(row);
    // Only rows with a master point and no slave point are predicted.
    if ((m_flags[i] & kFillMask) != kMasterSet) return false;
    const auto p = predictSlave(m_mx[i], m_my[i]);
    if (!p) return false;
    m_sx[i] = p->first;
    m_sy[i] = p->second;
    m_flags[i] = kMasterSet | kSlaveSet; // not enabled: a prediction is not a measurement
    refit();
    return true;
}

std::optional<CoordModel> GcpTable::transform(std::array<double, 4> masterWindow, double pixelWidth,
                                              double pixelHeight) const {
    if (!m_fit) return std::nullopt;
    return gcpTransformModel(m_fit->forward, m_fit->inverse, static_cast<CoordType>(m_masterMode), masterWindow,
                             pixelWidth, pixelHeight);
}

std::string GcpTable::cellEditText(int row, int col) const {
    // Edits of column 0 start from the bare description, without the "GCP #nnn: " prefix that
    // cellText adds, so the prefix is never stored back.
    if (col == 0 && row >= 0 && row < m_rows) return m_descriptions[static_cast<std::size_t>(row)];
    return cellText(row, col);
}

} // namespace tarnu
