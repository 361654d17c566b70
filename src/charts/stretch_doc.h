#pragma once
/// `CStretchDoc`: the stretch document (".str"): one stretch table (256 items, one series) with
/// the chart fields, the editing rules of its knots, and the receiver of every change (the
/// image view the stretch was made from, which installs it live).
#include "base/doc.h"
#include "base/result.h"
#include "charts/chart_header.h"
#include "charts/stretch.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

/// The knot rules of the manual stretch, on a table with valid knots. Every accepted change
/// recomputes the map; refused ones leave the table as it was.
namespace knots {
/// Double click away from a knot: x clamped to 1..254, y to 0..255, inserted in x order. The
/// new knot's index, or -1 (12 knots already, or a knot at that x).
int addAt(StretchBlock& t, int x, int y);
/// The Insert key: half-way in x between knot `current` and the next one (the previous one
/// for the last knot), y from the map there. The new knot's index, or -1 when full or the
/// point is less than 4 in x from the current knot.
int insertBeside(StretchBlock& t, int current);
/// Removes knot i; refused (false) for the first and the last knot.
bool remove(StretchBlock& t, int i);
/// Moves knot i towards (x, y): y clamped to 0..255, the end knots keep their x, inner knots
/// stay strictly between their neighbours and snap 5 away from a neighbour at nearly the
/// same height; an inner knot with no x free between its neighbours keeps its x. True when the knot changed.
bool move(StretchBlock& t, int i, int x, int y);
/// The knot within `tolerance` of (x, y) in both directions (first found), or -1.
int hit(const StretchBlock& t, double x, double y, double tolerance);
} // namespace knots

class CStretchDoc : public CDoc {
public:
    CStretchDoc();

    DocType GetDocType() const override { return DocType::Stretch; }

    bool IsEmpty() const override { return false; }
    bool HasCoordinates() const override { return false; }

    ChartHeader& chart() { return m_chart; }
    const ChartHeader& chart() const { return m_chart; }
    const StretchBlock& table() const { return m_table; }
    bool editable() const { return m_table.knotCount >= 2; }

    /// A new document from a view's channel-0 table: `View` takes it whatever it is, `Manual`
    /// only when it has knots; otherwise the identity table. Marks the document modified.
    void MakeFrom(const StretchBlock* source, bool manual, const std::string& description);
    /// Replaces the table, marks the document modified and sends it to the receiver.
    void SetTable(const StretchBlock& t);

    /// Where every change goes (a copy of the table); empty: nowhere.
    void SetReceiver(std::function<void(const StretchBlock&)> r) { m_receiver = std::move(r); }
    bool HasReceiver() const { return static_cast<bool>(m_receiver); }
    void Send() const;

    /// Knot editing through the rules of `knots`; accepted changes mark the document modified
    /// and are sent. Each returns what the rule returns.
    int AddKnotAt(int x, int y);
    int InsertKnotBeside(int current);
    bool RemoveKnot(int i);
    bool MoveKnot(int i, int x, int y);

    /// The text copy: the 256 map values, one "%d\n" line each.
    std::string MapText() const;

    std::vector<std::byte> WriteFile() const;
    /// Reads ".str" bytes (chart header and table, or the older forms); unchanged on failure.
    Result ReadFile(std::span<const std::byte> bytes);
    Result OnSaveDocument(const std::string& path);
    Result OnOpenDocument(const std::string& path);

private:
    void changed();

    ChartHeader m_chart;
    StretchBlock m_table;
    std::function<void(const StretchBlock&)> m_receiver;
};

} // namespace tarnu
