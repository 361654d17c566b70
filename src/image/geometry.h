#pragma once
/// Rectangles, lines and sizes in image pixels: top measured from the top line, right and
/// bottom exclusive.
#include <algorithm>

namespace tarnu {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    Rect intersected(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    bool operator==(const Rect&) const = default;
};

/// A line selection: start pixel and a stored end one pixel beyond the last pixel.
struct Line {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Size {
    int width = 0, height = 0;
};

} // namespace tarnu
