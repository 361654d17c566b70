/*
 * Maps between device pixels of a view's client area and image pixels, for a zoom ratio or a
 * fit-to-window scale, and keeps the scroll origin within its range. Every scale comes from scaleX
 * and scaleY as an integer fraction, and conversions use 64-bit floor and ceiling division, so
 * pixel p covers device positions from ceil(p·n/d) up to just before ceil((p+1)·n/d). Changing the
 * image size, the client size or the ratio re-runs setOrigin, which clamps the origin to maxOrigin
 * and aligns it to the integer zoom factor. moveKey builds on these to move a cursor and scroll in
 * one go.
 */
#include "display/view_mapping.h"

#include <algorithm>

namespace tarnu {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division truncates toward zero; with a nonzero remainder and differing signs the
    // quotient is one above the floor, so -7/2 gives -3, corrected here to -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Uses ceil(a/b) = -floor(-a/b): 7/2 becomes -floor(-3.5) = 4.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

// Values are held to ±2^30 before narrowing to int, so large zooms or origins cannot wrap.
int clampInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -(1ll << 30), 1ll << 30)); }

} // namespace

int zoomPercent(ZoomRatio r) {
    if (r.den == 0) return 0;
    // MulDiv rounds half away from zero.
    const std::int64_t p = 100ll * r.num;
    // Adding den before dividing by twice den rounds halves up: num 3, den 8 gives 37.5 percent,
    // and (600+8)/16 = 38.
    return static_cast<int>((2 * p + r.den) / (2ll * r.den));
}

std::optional<ZoomRatio> zoomBySteps(ZoomRatio r, int steps) {
    if (r.den <= 0) return std::nullopt;
    const std::int64_t num =
        static_cast<std::int64_t>(r.num) + static_cast<std::int64_t>(kZoomStep) * steps * r.den / 100;
    // Zooming out of 20/100 by two steps gives a numerator of 0, so no ratio is returned.
    if (num <= 0) return std::nullopt;
    // The largest zoom is the largest the zoom dialog accepts.
    if (num * 100 > static_cast<std::int64_t>(kMaxZoomPercent) * r.den) return ZoomRatio{kMaxZoomPercent, 100};
    return ZoomRatio{static_cast<int>(num), r.den};
}

void ViewMapping::setImageSize(Size s) {
    m_image = {std::max(0, s.width), std::max(0, s.height)};
    // A smaller image can lower maxOrigin, so the stored origin is clamped again.
    setOrigin(m_origin);
}

void ViewMapping::setClientSize(Size s) {
    m_client = {std::max(0, s.width), std::max(0, s.height)};
    setOrigin(m_origin);
}

void ViewMapping::setRatio(ZoomRatio r) {
    // A non-positive ratio is ignored and the mode stays as it was.
    if (r.num <= 0 || r.den <= 0) return;
    m_ratio = r;
    m_fit = false;
    setOrigin(m_origin);
}

void ViewMapping::setFit(bool preserveShape) {
    m_ratio = {100, 100};
    m_fit = true;
    m_preserveShape = preserveShape;
    // Set directly rather than through setOrigin; in fit mode maxOrigin is 0,0 anyway.
    m_origin = {};
}

ViewMapping::Scale ViewMapping::scaleX() const {
    if (!m_fit) return {m_ratio.num, m_ratio.den};
    // Degenerate sizes fall back to 1:1, so no scale has a zero denominator.
    if (m_image.width <= 0 || m_image.height <= 0 || m_client.width <= 0 || m_client.height <= 0) return {1, 1};
    // Preserving the shape picks the smaller of the two axis scales, compared by cross
    // multiplication. An image of 400x200 in a 300x300 client gives 3/4 here and in scaleY, so
    // both axes shrink equally.
    if (m_preserveShape && static_cast<std::int64_t>(m_client.height) * m_image.width <
                               static_cast<std::int64_t>(m_client.width) * m_image.height)
        return {m_client.height, m_image.height};
    return {m_client.width, m_image.width};
}

ViewMapping::Scale ViewMapping::scaleY() const {
    if (!m_fit) return {m_ratio.num, m_ratio.den};
    if (m_image.width <= 0 || m_image.height <= 0 || m_client.width <= 0 || m_client.height <= 0) return {1, 1};
    if (m_preserveShape && static_cast<std::int64_t>(m_client.width) * m_image.height <
                               static_cast<std::int64_t>(m_client.height) * m_image.width)
        return {m_client.width, m_image.width};
    return {m_client.height, m_image.height};
}

int ViewMapping::percent() const {
    const Scale s = scaleX();
    // Client and image sizes are ints, so the fit fractions narrow back to int without loss.
    return zoomPercent({static_cast<int>(s.n), static_cast<int>(s.d)});
}

Size ViewMapping::contentSize() const {
    const Scale sx = scaleX(), sy = scaleY();
    // Ceiling division counts a partly covered device pixel: 5 pixels at 1/2 give 3 device pixels.
    return {clampInt(ceilDiv(m_image.width * sx.n, sx.d)), clampInt(ceilDiv(m_image.height * sy.n, sy.d))};
}

int ViewMapping::alignment() const {
    if (m_fit || m_ratio.den <= 0) return 1;
    // The integer part of the zoom: 350/100 aligns to 3; anything below 2:1 gives 0, raised to 1.
    return std::max(1, m_ratio.num / m_ratio.den);
}

PixelPoint ViewMapping::maxOrigin() const {
    if (m_fit) return {};
    const Size c = contentSize();
    const int a = alignment();
    auto axis = [a](int content, int client) {
        const int m = std::max(0, content - client);
        // Rounded up, so that the last pixels can be scrolled fully into view.
        return a > 1 ? (m + a - 1) / a * a : m;
    };
    return {axis(c.width, m_client.width), axis(c.height, m_client.height)};
}

void ViewMapping::setOrigin(PixelPoint o) {
    const PixelPoint m = maxOrigin();
    const int a = alignment();
    // Clamping comes before aligning down; because maxOrigin is already a multiple of a, the
    // aligned value stays within 0..max.
    m_origin = {alignDown(std::clamp(o.x, 0, m.x), a), alignDown(std::clamp(o.y, 0, m.y), a)};
}

void ViewMapping::centreOn(PixelPoint p) {
    const Scale sx = scaleX(), sy = scaleY();
    // The device centre of pixel p is the midpoint of its edges: at 3/1 pixel 10 spans 30 to 33,
    // centre 31.
    const std::int64_t cx = (ceilDiv(p.x * sx.n, sx.d) + ceilDiv((p.x + 1) * sx.n, sx.d)) / 2;
    const std::int64_t cy = (ceilDiv(p.y * sy.n, sy.d) + ceilDiv((p.y + 1) * sy.n, sy.d)) / 2;
    // Subtracting half the client size puts that centre mid-window; setOrigin then clamps, so
    // pixels near the image edge stay off-centre.
    setOrigin({clampInt(cx - m_client.width / 2), clampInt(cy - m_client.height / 2)});
}

PixelPoint ViewMapping::toPixel(PixelPoint d) const {
    const Scale sx = scaleX(), sy = scaleY();
    // Floor division sends device positions left of or above the image to -1 and below, not to 0,
    // so callers can tell them apart.
    return {clampInt(floorDiv((static_cast<std::int64_t>(d.x) + m_origin.x) * sx.d, sx.n)),
            clampInt(floorDiv((static_cast<std::int64_t>(d.y) + m_origin.y) * sy.d, sy.n))};
}

PixelPoint ViewMapping::toPixelClamped(PixelPoint d) const {
    const PixelPoint p = toPixel(d);
    // max(0, size - 1) keeps the clamp range valid for an empty image, whose result is 0.
    return {std::clamp(p.x, 0, std::max(0, m_image.width - 1)), std::clamp(p.y, 0, std::max(0, m_image.height - 1))};
}

int ViewMapping::deviceX(int x) const {
    const Scale s = scaleX();
    // The same ceiling convention as contentSize, so the right edge of the last column equals the
    // content width minus the origin.
    return clampInt(ceilDiv(static_cast<std::int64_t>(x) * s.n, s.d) - m_origin.x);
}

int ViewMapping::deviceY(int y) const {
    const Scale s = scaleY();
    return clampInt(ceilDiv(static_cast<std::int64_t>(y) * s.n, s.d) - m_origin.y);
}

Rect ViewMapping::toDevice(const Rect& r) const {
    return {deviceX(r.left), deviceY(r.top), deviceX(r.right), deviceY(r.bottom)};
}

Rect ViewMapping::visiblePixels() const {
    if (m_client.width <= 0 || m_client.height <= 0) return {};
    const PixelPoint a = toPixel({0, 0});
    // The last client pixel is inclusive, so one is added for an exclusive right and bottom; the
    // intersection trims the result when the image is smaller than the client area.
    const PixelPoint b = toPixel({m_client.width - 1, m_client.height - 1});
    return Rect{a.x, a.y, b.x + 1, b.y + 1}.intersected({0, 0, m_image.width, m_image.height});
}

void ViewMapping::moveKey(MoveKey key, bool ctrl, int step, PixelPoint& cursor) {
    const Rect visible = visiblePixels();
    const PixelPoint maxO = maxOrigin();
    const Scale sx = scaleX(), sy = scaleY();
    // One scroll line moves the view (and the cursor with it) by 16 image pixels.
    const int lineX = std::max(alignment(), clampInt(kLineScroll * sx.n / sx.d));
    const int lineY = std::max(alignment(), clampInt(kLineScroll * sy.n / sy.d));
    PixelPoint o = m_origin;
    switch (key) {
    case MoveKey::Left:
        // The view scrolls only when the step would leave the visible pixels and the origin can
        // still move; the cursor then moves a whole scroll line instead of the step.
        if (cursor.x - step < visible.left && o.x > 0) {
            o.x -= lineX;
            cursor.x -= kLineScroll;
        } else {
            cursor.x -= step;
        }
        break;
    case MoveKey::Right:
        if (cursor.x + step >= visible.right && o.x < maxO.x) {
            o.x += lineX;
            cursor.x += kLineScroll;
        } else {
            cursor.x += step;
        }
        break;
    case MoveKey::Up:
        if (cursor.y - step < visible.top && o.y > 0) {
            o.y -= lineY;
            cursor.y -= kLineScroll;
        } else {
            cursor.y -= step;
        }
        break;
    case MoveKey::Down:
        if (cursor.y + step >= visible.bottom && o.y < maxO.y) {
            o.y += lineY;
            cursor.y += kLineScroll;
        } else {
            cursor.y += step;
        }
        break;
    case MoveKey::PageUp:
    case MoveKey::PageDown: {
        const int dir = key == MoveKey::PageUp ? -1 : 1;
        if (ctrl) {
            cursor.x += dir * kPageCursorStep;
            // Page keys scroll a full client height, or width with Ctrl; setOrigin clamps any
            // overshoot.
            o.x += dir * m_client.width;
        } else {
            cursor.y += dir * kPageCursorStep;
            o.y += dir * m_client.height;
        }
        break;
    }
    case MoveKey::Home:
        cursor.x = 0;
        o.x = 0;
        if (ctrl) {
            cursor.y = 0;
            o.y = 0;
        }
        break;
    case MoveKey::End:
        // An empty image puts the cursor at -1, which the final clamp raises to 0.
        cursor.x = m_image.width - 1;
        o.x = maxO.x;
        if (ctrl) {
            cursor.y = m_image.height - 1;
            o.y = maxO.y;
        }
        break;
    }
    // The origin is clamped and aligned first; the cursor is then clamped to the image whether or
    // not the view scrolled.
    setOrigin(o);
    cursor.x = std::clamp(cursor.x, 0, std::max(0, m_image.width - 1));
    cursor.y = std::clamp(cursor.y, 0, std::max(0, m_image.height - 1));
}

} // namespace tarnu
