/*
 * Edits the knots of a stretch table and keeps a document holding one table. Each knots function
 * checks that the knots are valid, changes them, then rebuilds the whole map from them, returning
 * -1 or false when it refuses. CStretchDoc wraps those edits, and after each one that succeeds it
 * marks itself modified and passes the new table to its receiver. WriteFile and ReadFile use the
 * ".str" layout from stretch.h with a legend after the table.
 */
#include "charts/stretch_doc.h"

#include "base/byte_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnu {

namespace knots {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

void insertAt(StretchBlock& t, int index, StretchKnot k) {
    // Knots are shifted up one slot from the end, so callers must have checked that there is room
    // for one more.
    for (int j = t.knotCount; j > index; --j) t.knots[at(j)] = t.knots[at(j - 1)];
    t.knots[at(index)] = k;
    ++t.knotCount;
    t.fillFromKnots();
}

} // namespace

int addAt(StretchBlock& t, int x, int y) {
    if (!t.knotsValid() || t.knotCount >= StretchBlock::kMaxKnots) return -1;
    // x is kept to 1..254 so a new knot never replaces an end knot, and the search below then
    // always stops before the last knot.
    x = std::clamp(x, 1, 254);
    y = std::clamp(y, 0, 255);
    int index = 1;
    while (index < t.knotCount && t.knots[at(index)].x < x) ++index;
    // A knot at the same x as either neighbour is refused. For knots at x 0, 100, 255, adding at x
    // 50 gives index 1.
    if (t.knots[at(index - 1)].x == x || t.knots[at(index)].x == x) return -1;
    insertAt(t, index, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)});
    return index;
}

int insertBeside(StretchBlock& t, int current) {
    if (!t.knotsValid() || t.knotCount >= StretchBlock::kMaxKnots || current < 0 || current >= t.knotCount) return -1;
    const bool last = current == t.knotCount - 1;
    const int other = last ? current - 1 : current + 1;
    const int cx = t.knots[at(current)].x;
    // The midpoint is taken with the next knot, or with the previous one for the last knot. Knots
    // at x 0 and 100 give x 50.
    const int x = (cx + t.knots[at(other)].x) / 2;
    // Refused when the midpoint is within 4 columns of the current knot, which keeps knots from
    // crowding.
    if (std::abs(x - cx) < 4) return -1;
    const int index = last ? current : current + 1;
    // The new knot takes its height from the current map, so inserting it leaves the curve
    // unchanged.
    insertAt(t, index, {static_cast<std::uint8_t>(x), t.map[at(x)]});
    return index;
}

bool remove(StretchBlock& t, int i) {
    // The end knots at x 0 and 255 cannot be removed.
    if (!t.knotsValid() || i <= 0 || i >= t.knotCount - 1) return false;
    for (int j = i; j + 1 < t.knotCount; ++j) t.knots[at(j)] = t.knots[at(j + 1)];
    --t.knotCount;
    // The freed slot is cleared, so unused slots are written as zero pairs.
    t.knots[at(t.knotCount)] = {};
    t.fillFromKnots();
    return true;
}

bool move(StretchBlock& t, int i, int x, int y) {
    if (!t.knotsValid() || i < 0 || i >= t.knotCount) return false;
    y = std::clamp(y, 0, 255);
    // End knots keep their x and can only move up or down.
    if (i == 0) x = 0;
    else if (i == t.knotCount - 1) x = 255;
    else if (const StretchKnot prev = t.knots[at(i - 1)], next = t.knots[at(i + 1)]; next.x - prev.x < 2) {
        // No column lies strictly between the neighbours (a step of an automatic linear
        // stretch whose bounds met, or knots sharing one x): only the height can change.
        x = t.knots[at(i)].x;
    } else {
        x = std::clamp(x, prev.x + 1, next.x - 1);
        // Keep a knot from lying on top of a neighbour at nearly the same height.
        if (x < prev.x + 5 && std::abs(y - prev.y) < 4) x = prev.x + 5;
        else if (x > next.x - 5 && std::abs(y - next.y) <= 3) x = next.x - 5;
        x = std::clamp(x, prev.x + 1, next.x - 1);
    }
    const StretchKnot k{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
    // A move that changes nothing returns false, so the document is not marked modified.
    if (t.knots[at(i)] == k) return false;
    t.knots[at(i)] = k;
    t.fillFromKnots();
    return true;
}

int hit(const StretchBlock& t, double x, double y, double tolerance) {
    // The knot with the lowest index inside the tolerance square is returned.
    for (int i = 0; i < t.knotCount; ++i)
        if (std::abs(t.knots[at(i)].x - x) <= tolerance && std::abs(t.knots[at(i)].y - y) <= tolerance) return i;
    return -1;
}

} // namespace knots

// A new document holds the editable identity table, with the chart header sized for one series of
// 256 items.
CStretchDoc::CStretchDoc() : m_table(StretchBlock::identity()) {
    m_chart.items = 256;
    m_chart.series = 1;
}

void CStretchDoc::MakeFrom(const StretchBlock* source, bool manual, const std::string& description) {
    // A manual source is taken only when its knots can be edited. A missing or unusable source
    // gives the identity table.
    if (source && (!manual || source->knotsValid())) m_table = *source;
    else m_table = StretchBlock::identity();
    m_chart.description = description;
    // Named series keep the description whole when the file is read back.
    const std::string title = description.substr(0, description.find(':'));
    // The series name is the description up to its first ':', or the whole description if there is
    // none, and "Stretch" when that is empty.
    m_chart.seriesNames = title.empty() ? std::string("Stretch") : title;
    SetDescription(description);
    SetModifiedFlag(true);
}

void CStretchDoc::SetTable(const StretchBlock& t) {
    // The table is taken as given, without checking its knots.
    m_table = t;
    changed();
}

void CStretchDoc::Send() const {
    // Nothing is sent when no receiver is set.
    if (m_receiver) m_receiver(m_table);
}

void CStretchDoc::changed() {
    SetModifiedFlag(true);
    Send();
}

int CStretchDoc::AddKnotAt(int x, int y) {
    const int i = knots::addAt(m_table, x, y);
    // Observers are notified only when the edit succeeded.
    if (i >= 0) changed();
    return i;
}

int CStretchDoc::InsertKnotBeside(int current) {
    const int i = knots::insertBeside(m_table, current);
    if (i >= 0) changed();
    return i;
}

bool CStretchDoc::RemoveKnot(int i) {
    const bool ok = knots::remove(m_table, i);
    if (ok) changed();
    return ok;
}

bool CStretchDoc::MoveKnot(int i, int x, int y) {
    const bool ok = knots::move(m_table, i, x, y);
    if (ok) changed();
    return ok;
}

std::string CStretchDoc::MapText() const {
    std::string out;
    char line[16];
    for (std::uint8_t v : m_table.map) {
        // Each map entry becomes one decimal line, 256 lines in all.
        std::snprintf(line, sizeof line, "%d\n", static_cast<int>(v));
        out += line;
    }
    return out;
}

std::vector<std::byte> CStretchDoc::WriteFile() const {
    ChartHeader h = m_chart;
    // Items and series are always 256 and 1, whatever m_chart holds.
    h.items = 256;
    h.series = 1;
    le::Writer w;
    writeChartHeader(w, h);
    w.bytes(m_table.toBytes());
    writeChartLegend(w, h);
    return w.take();
}

Result CStretchDoc::ReadFile(std::span<const std::byte> bytes) {
    StretchBlock t;
    // The whole file is validated by readStretchFile before the header is read again here for the
    // legend.
    if (Result r = readStretchFile(bytes, t); !r) return r;
    ChartHeader h;
    h.items = 256;
    h.series = 1;
    // Legacy and bare maps have no header or legend and keep the default header.
    if (bytes.size() > 256) {
        le::Reader r(bytes);
        if (Result res = readChartHeader(r, h); !res) return res;
        // The legend comes after the 281 table bytes, which have already been checked.
        r.skip(StretchBlock::kBytes);
        if (Result res = readChartLegend(r, h); !res) return res;
    }
    // Members change only after every read has succeeded.
    m_table = t;
    m_chart = h;
    SetDescription(h.description);
    Touch();
    return Result::success();
}

Result CStretchDoc::OnSaveDocument(const std::string& path) {
    const auto bytes = WriteFile();
    return SaveBytes(path, bytes);
}

Result CStretchDoc::OnOpenDocument(const std::string& path) {
    return OpenBytes(path, [this](std::span<const std::byte> b) { return ReadFile(b); });
}

} // namespace tarnu
