#pragma once
/// `CSelection`: the selection of a view as geometry and state: a block, box, line, point or
/// polyline in image pixels, how mouse and keys change it, and its clipboard record. Views
/// draw it themselves from the points; the operations here only say whether it changed.
#include "image/geometry.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu {

/// Selection modes; the value is the mode command's id minus 32780 and is stored in the
/// clipboard record.
enum class SelectionMode : int {
    Cursor = 0, // set by Go To; behaves as Point
    Block = 1,
    Box = 2,
    Line = 3,
    Point = 4,
    Polyline = 5,
};

/// A pixel position: column x from the left, line y from the top.
struct PixelPoint {
    int x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};

/// Name of the clipboard format of selection records.
inline constexpr std::string_view kSelectionClipboardFormat = "WinTarnu Select";

/// The selection of a view. There are always at least two points: the anchor and the end; a
/// polyline holds one point per vertex and is closed when its last vertex equals its first.
/// A point-like selection has no extent. Mutators return true when the shape to draw changed.
class CSelection {
public:
    /// A new selection: Box mode, point-like at (0, 0). inclusiveEnds is false only for the
    /// one-dimensional selection of a histogram view, whose end pixel is not drawn.
    explicit CSelection(bool inclusiveEnds = true);

    SelectionMode mode() const { return m_mode; }
    const std::vector<PixelPoint>& points() const { return m_points; }
    bool extending() const { return m_extending; }
    bool pointLike() const { return m_pointLike; }
    bool inclusiveEnds() const { return m_inclusiveEnds; }
    /// The view's cursor pixel as the selection last placed it.
    PixelPoint cursor() const { return m_cursor; }
    void setCursor(PixelPoint p) { m_cursor = p; }

    /// Point and Go To modes have no extent.
    bool isPointMode() const { return m_mode == SelectionMode::Point || m_mode == SelectionMode::Cursor; }
    /// In Polyline mode: open while the last vertex differs from the first.
    bool isOpenPolyline() const;
    bool isClosedPolyline() const;

    /// Left/top = the smaller, right/bottom = the larger coordinate of the first two points,
    /// right and bottom plus 1 so that the end pixels are covered; an empty rectangle at the
    /// cursor when point-like.
    Rect BoundingRectangle() const;
    /// The first two points, the end pushed one pixel further from the anchor in each axis
    /// (x1 + 1 when x1 >= x0, else x1 - 1; likewise y) unless point-like.
    tarnu::Line Line() const;
    /// The pixels any point covers (right and bottom exclusive): what a view repaints.
    Rect extent() const;

    /// Sets the mode; choosing the current mode does nothing. Point (and Go To) mode makes the
    /// selection point-like at the cursor. Modes outside 0..5 are refused.
    bool SetMode(SelectionMode mode);
    /// Mouse press at p. Shift extends from the anchor; an open polyline gets p as a new
    /// vertex; otherwise a new point-like selection starts at p.
    bool Start(PixelPoint p, bool shiftHeld);
    /// While extending: the end (last point) becomes p; afterwards the selection is no longer
    /// point-like unless in Point mode, where the whole point moves to p.
    bool Extend(PixelPoint p);
    /// Ends extending; the end point becomes the cursor. Returns the cursor.
    PixelPoint End();
    /// Enter on an open polyline: appends the first vertex, closing it, and puts the cursor
    /// there.
    bool AddClosingVertex();
    /// Backspace or Delete in Polyline mode: the cursor goes to the vertex before the last and
    /// the last vertex is removed; a single segment leaves a point-like selection there.
    bool RemoveLastVertex();
    /// Shifts every point of a selection with extent by (dx, dy); a coordinate that would leave
    /// the width x height image keeps its old value.
    bool Move(int dx, int dy, int width, int height);
    /// The whole width x height image, cursor on its bottom-right pixel; Point mode becomes Box.
    bool SelectAll(int width, int height);

    /// Sets the selection to a rectangle or line from anchor to end (inclusive) in the given
    /// mode, as Go To does; point-like at the anchor when the two coincide or the mode has no
    /// extent. The cursor goes to the anchor.
    void Place(SelectionMode mode, PixelPoint anchor, PixelPoint end);

    /// The clipboard record: 32-bit little-endian values: the number n of coordinates, the n
    /// coordinates (x0, y0, x1, y1, ...), mode, extending, point-like, cursor x, cursor y.
    std::vector<std::byte> Record() const;
    /// Takes over a record for a width x height image. Refused, leaving the selection as it
    /// was, when the record is malformed or a point lies outside the image. The cursor is
    /// clamped to the image; the selection is not being drawn afterwards.
    bool Restore(std::span<const std::byte> record, int width, int height);

    /// "Copy %dR x %dC": rows and columns of the bounding rectangle for Block and Box, one row
    /// and the longer side of the bounding rectangle for the other modes.
    std::string displayText() const;

    bool operator==(const CSelection&) const = default;

private:
    /// What is drawn: used to tell whether an operation changed it.
    struct Shape {
        SelectionMode mode;
        std::vector<PixelPoint> points;
        bool pointLike;
        bool operator==(const Shape&) const = default;
    };
    Shape shape() const { return {m_mode, m_points, m_pointLike}; }

    SelectionMode m_mode = SelectionMode::Box;
    std::vector<PixelPoint> m_points;
    bool m_extending = false;
    bool m_pointLike = true;
    bool m_inclusiveEnds = true;
    PixelPoint m_cursor;
};

/// The pixels a selection covers in a width x height image, as rectangles that do not overlap
/// (lines from the top): a block or box its rectangle; otherwise runs of pixels one line high,
/// neighbours on a line joined into one run: a line the
/// pixels along it from the first point to the second; an open polyline the pixels along its
/// segments; a closed polyline its outline and the pixels whose centres lie inside it; a
/// point, or any point-like selection, the cursor pixel. Pixels outside the image are left out.
std::vector<Rect> SelectionPixels(const CSelection& selection, int width, int height);

} // namespace tarnu
