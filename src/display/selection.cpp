/*
 * Implements the selection's mouse and key state, its clipboard record, and the pixel rectangles a
 * selection covers. A press (Start) sets extending, Extend moves the last point only while it is
 * set, and End makes that point the cursor. Each mutator compares shape() before and after to
 * report whether anything drawn changed. Restore checks every value of a record against the image
 * before assigning any, and SelectionPixels rasterises segments, fills closed polylines by
 * scanlines and merges pixels into horizontal runs.
 */
#include "display/selection.h"

#include "base/le.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tarnu {

CSelection::CSelection(bool inclusiveEnds) : m_points{PixelPoint{}, PixelPoint{}}, m_inclusiveEnds(inclusiveEnds) {}

bool CSelection::isOpenPolyline() const {
    return m_mode == SelectionMode::Polyline && m_points.back() != m_points.front();
}

// pointLike is checked too because a point-like selection also has equal first and last points
// without being a closed polygon.
bool CSelection::isClosedPolyline() const {
    return m_mode == SelectionMode::Polyline && !m_pointLike && m_points.back() == m_points.front();
}

Rect CSelection::BoundingRectangle() const {
    if (m_pointLike) return {m_cursor.x, m_cursor.y, m_cursor.x, m_cursor.y};
    const PixelPoint a = m_points[0], b = m_points[1];
    // Example: points (5, 2) and (3, 7) give left 3, top 2, right 6, bottom 8, a 3 x 6 rectangle
    // covering both end pixels.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}

tarnu::Line CSelection::Line() const {
    tarnu::Line l{m_points[0].x, m_points[0].y, m_points[1].x, m_points[1].y};
    if (!m_pointLike) {
        // Example: anchor (4, 4) and end (2, 6) give x1 = 1 and y1 = 7, one step past the end
        // pixel away from the anchor in each axis.
        l.x1 += l.x1 >= l.x0 ? 1 : -1;
        l.y1 += l.y1 >= l.y0 ? 1 : -1;
    }
    return l;
}

Rect CSelection::extent() const {
    Rect r{m_points[0].x, m_points[0].y, m_points[0].x + 1, m_points[0].y + 1};
    for (const PixelPoint& p : m_points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x + 1);
        r.bottom = std::max(r.bottom, p.y + 1);
    }
    return r;
}

bool CSelection::SetMode(SelectionMode mode) {
    const int value = static_cast<int>(mode);
    // Values outside the enum's 0..5 are refused; shape() is taken first because entering Point or
    // Go To mode also collapses both points onto the cursor.
    if (value < 0 || value > 5 || mode == m_mode) return false;
    const Shape before = shape();
    m_mode = mode;
    if (isPointMode()) {
        m_points = {m_cursor, m_cursor};
        m_pointLike = true;
    }
    return shape() != before;
}

bool CSelection::Start(PixelPoint p, bool shiftHeld) {
    const Shape before = shape();
    // Extending is set before the shift branch because Extend does nothing unless it is set.
    m_extending = true;
    if (shiftHeld) {
        Extend(p);
    } else if (isOpenPolyline()) {
        m_points.push_back(p);
    } else {
        m_points = {p, p};
        m_pointLike = true;
    }
    return shape() != before;
}

bool CSelection::Extend(PixelPoint p) {
    if (!m_extending) return false;
    const Shape before = shape();
    // A polyline's extra vertices mean nothing to the other modes: once such a selection is
    // reshaped, only its first segment remains.
    if (m_mode != SelectionMode::Polyline && m_points.size() > 2) m_points.resize(2);
    // A repeated position leaves everything, pointLike included, unchanged, so a press without
    // movement stays point-like.
    if (p != m_points.back()) {
        if (isPointMode()) {
            m_points = {p, p};
            m_pointLike = true;
        } else {
            m_points.back() = p;
            m_pointLike = false;
        }
    }
    return shape() != before;
}

PixelPoint CSelection::End() {
    if (m_extending) {
        m_cursor = m_points.back();
        m_extending = false;
    }
    return m_cursor;
}

bool CSelection::AddClosingVertex() {
    if (!isOpenPolyline()) return false;
    // The closing vertex is a copy of the first, which is what isClosedPolyline tests; a second
    // Enter finds no open polyline and returns false.
    m_points.push_back(m_points.front());
    m_cursor = m_points.front();
    return true;
}

bool CSelection::RemoveLastVertex() {
    if (m_mode != SelectionMode::Polyline || m_pointLike) return false;
    if (m_points.size() <= 2) {
        // The only segment goes, and with it the selection.
        m_cursor = m_points.front();
        m_points = {m_cursor, m_cursor};
        m_pointLike = true;
    } else {
        m_points.pop_back();
        m_cursor = m_points.back();
    }
    return true;
}

bool CSelection::Move(int dx, int dy, int width, int height) {
    if (m_pointLike) return false;
    const Shape before = shape();
    for (PixelPoint& p : m_points) {
        // Sums are taken in 64 bits so a large dx or dy cannot overflow int before the bounds
        // test; each axis is tested alone, so a point on the right edge moved diagonally still
        // moves vertically.
        const long long x = static_cast<long long>(p.x) + dx;
        const long long y = static_cast<long long>(p.y) + dy;
        if (x >= 0 && x < width) p.x = static_cast<int>(x);
        if (y >= 0 && y < height) p.y = static_cast<int>(y);
    }
    return shape() != before;
}

bool CSelection::SelectAll(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const Shape before = shape();
    // Modes without extent become Box; the cursor lands on the bottom-right pixel, (639, 479) for
    // a 640 x 480 image.
    if (isPointMode()) m_mode = SelectionMode::Box;
    m_points = {PixelPoint{0, 0}, PixelPoint{width - 1, height - 1}};
    m_pointLike = false;
    m_extending = false;
    m_cursor = m_points.back();
    return shape() != before;
}

std::vector<std::byte> CSelection::Record() const {
    le::Writer w;
    // The count is of coordinates, two per point: a two-point selection writes 4, then its 4
    // coordinates and 5 more values, 40 bytes in all.
    w.put<std::uint32_t>(static_cast<std::uint32_t>(2 * m_points.size()));
    for (const PixelPoint& p : m_points) {
        w.put<std::uint32_t>(static_cast<std::uint32_t>(p.x));
        w.put<std::uint32_t>(static_cast<std::uint32_t>(p.y));
    }
    w.put<std::uint32_t>(static_cast<std::uint32_t>(m_mode));
    w.put<std::uint32_t>(m_extending ? 1 : 0);
    w.put<std::uint32_t>(m_pointLike ? 1 : 0);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(m_cursor.x));
    w.put<std::uint32_t>(static_cast<std::uint32_t>(m_cursor.y));
    return w.take();
}

bool CSelection::Restore(std::span<const std::byte> record, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    le::Reader r(record);
    const std::uint32_t n = r.get<std::uint32_t>();
    // Whole points, at least anchor and end, and a record long enough for all of them (the
    // clipboard may hand out a block rounded up in size).
    if (r.failed() || n < 4 || n % 2 != 0 || r.remaining() / 4 < std::size_t{n} + 5) return false;
    std::vector<PixelPoint> points(n / 2);
    for (PixelPoint& p : points) {
        const std::uint32_t x = r.get<std::uint32_t>();
        const std::uint32_t y = r.get<std::uint32_t>();
        if (x >= static_cast<std::uint32_t>(width) || y >= static_cast<std::uint32_t>(height)) return false;
        p = {static_cast<int>(x), static_cast<int>(y)};
    }
    const std::uint32_t mode = r.get<std::uint32_t>();
    r.get<std::uint32_t>(); // extending: belongs to the gesture in the view that was copied
    const bool pointLike = r.get<std::uint32_t>() != 0;
    // The cursor is a signed position stored unsigned; -1 clamps to 0, not to the far side.
    const auto cx = static_cast<std::int32_t>(r.get<std::uint32_t>());
    const auto cy = static_cast<std::int32_t>(r.get<std::uint32_t>());
    // The mode is checked only after every value is read, and nothing is assigned before this
    // point, so each refusal leaves the selection untouched.
    if (mode > 5) return false;

    m_mode = static_cast<SelectionMode>(mode);
    m_points = std::move(points);
    m_extending = false;
    // A record in Point or Go To mode is made point-like even when its flag was clear, keeping
    // those modes without extent.
    m_pointLike = pointLike || isPointMode();
    m_cursor = {std::clamp(cx, 0, width - 1), std::clamp(cy, 0, height - 1)};
    return true;
}

std::string CSelection::displayText() const {
    const Rect r = BoundingRectangle();
    // Example: points (0, 0) and (9, 3) give a 10 x 4 bounding rectangle, read as "Copy 1R x 10C"
    // in Line mode and "Copy 4R x 10C" in Box mode.
    int rows = 1, cols = std::max(r.width(), r.height());
    if (m_mode == SelectionMode::Block || m_mode == SelectionMode::Box || m_mode == SelectionMode::Cursor) {
        rows = r.height();
        cols = r.width();
    }
    char text[64];
    std::snprintf(text, sizeof text, "Copy %dR x %dC", rows, cols);
    return text;
}

void CSelection::Place(SelectionMode mode, PixelPoint anchor, PixelPoint end) {
    m_mode = mode;
    m_extending = false;
    m_cursor = anchor;
    m_pointLike = isPointMode() || anchor == end;
    m_points = {anchor, m_pointLike ? anchor : end};
}

namespace {

/// The pixels from a to b (both included), one per step along the longer axis.
void addSegment(PixelPoint a, PixelPoint b, std::vector<PixelPoint>& out) {
    const int dx = b.x - a.x, dy = b.y - a.y;
    // Example: (0, 0) to (4, 2) takes n = 4 steps and gives (0, 0), (1, 1), (2, 1), (3, 2), (4,
    // 2), y rounded from 0.5 and 1.5 away from zero.
    const int n = std::max(std::abs(dx), std::abs(dy));
    if (n == 0) {
        out.push_back(a);
        return;
    }
    for (int i = 0; i <= n; ++i)
        out.push_back({a.x + static_cast<int>(std::lround(static_cast<double>(dx) * i / n)),
                       a.y + static_cast<int>(std::lround(static_cast<double>(dy) * i / n))});
}

} // namespace

std::vector<Rect> SelectionPixels(const CSelection& selection, int width, int height) {
    const Rect image{0, 0, width, height};
    if (image.empty()) return {};
    const std::vector<PixelPoint>& pts = selection.points();
    // Point-like, point-mode or degenerate selections cover only the cursor pixel, clipped to the
    // image, whatever their points are.
    if (selection.pointLike() || selection.isPointMode() || pts.size() < 2) {
        const PixelPoint c = selection.cursor();
        const Rect r = Rect{c.x, c.y, c.x + 1, c.y + 1}.intersected(image);
        return r.empty() ? std::vector<Rect>{} : std::vector<Rect>{r};
    }
    if (selection.mode() == SelectionMode::Block || selection.mode() == SelectionMode::Box) {
        const Rect r = selection.BoundingRectangle().intersected(image);
        return r.empty() ? std::vector<Rect>{} : std::vector<Rect>{r};
    }
    std::vector<PixelPoint> pixels;
    const std::size_t segments = selection.mode() == SelectionMode::Line ? 1 : pts.size() - 1;
    for (std::size_t i = 0; i < segments; ++i) addSegment(pts[i], pts[i + 1], pixels);
    if (selection.isClosedPolyline()) {
        // The pixels whose centres lie inside the polygon through the vertices (even-odd rule).
        const Rect box = selection.extent().intersected(image);
        for (int y = box.top; y < box.bottom; ++y) {
            std::vector<double> crossings;
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                const PixelPoint a = pts[i], b = pts[i + 1];
                // An edge crosses the scanline only when its ends lie on different sides of y, so
                // horizontal edges, which would divide by zero, are skipped.
                if ((a.y <= y) == (b.y <= y)) continue;
                crossings.push_back(a.x + static_cast<double>(y - a.y) * (b.x - a.x) / (b.y - a.y));
            }
            std::sort(crossings.begin(), crossings.end());
            for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
                // Sorted crossings pair up as entering and leaving: pixels from the ceiling of one
                // to the floor of the next are inside, clamped to the clipped extent; crossings
                // 2.5 and 6.0 fill x = 3 to 6.
                const int from = std::max(box.left, static_cast<int>(std::ceil(crossings[k])));
                const int to = std::min(box.right - 1, static_cast<int>(std::floor(crossings[k + 1])));
                for (int x = from; x <= to; ++x) pixels.push_back({x, y});
            }
        }
    }
    // Lines from the top, pixels from the left, each once; runs of neighbours become one rectangle.
    std::erase_if(pixels, [&](PixelPoint p) { return p.x < 0 || p.y < 0 || p.x >= width || p.y >= height; });
    std::sort(pixels.begin(), pixels.end(),
              [](PixelPoint a, PixelPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    // unique needs the sort first: duplicates from shared vertices, overlapping segments and the
    // outline inside the fill become adjacent only then.
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    std::vector<Rect> runs;
    for (const PixelPoint& p : pixels) {
        // Example: pixels (3, 5), (4, 5), (6, 5) give runs {3, 5, 5, 6} and {6, 5, 7, 6}.
        if (!runs.empty() && runs.back().top == p.y && runs.back().right == p.x) ++runs.back().right;
        else runs.push_back({p.x, p.y, p.x + 1, p.y + 1});
    }
    return runs;
}

} // namespace tarnu
