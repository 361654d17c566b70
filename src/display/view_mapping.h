#pragma once
/// The geometry of an image view: zoom ratio or fit mode, scroll origin, and the mapping
/// between device pixels of the view's client area and image pixels, plus what the movement
/// keys do to cursor and origin. Kept apart from any widget so that it can be tested alone.
#include "display/selection.h"
#include "image/geometry.h"

#include <cstdint>
#include <optional>

namespace tarnu {

/// Zoom as numerator / denominator; percent = numerator x 100 / denominator.
struct ZoomRatio {
    int num = 100, den = 100;
    bool operator==(const ZoomRatio&) const = default;
};

inline constexpr int kMinZoomPercent = 10;
inline constexpr int kMaxZoomPercent = 2000;
/// Percentage points one zoom step adds.
inline constexpr int kZoomStep = 10;
/// Steps of a double click.
inline constexpr int kDoubleClickSteps = 5;

/// MulDiv(100, num, den): the percent the zoom dialog shows.
int zoomPercent(ZoomRatio r);
/// Whether the zoom dialog accepts a typed percent.
inline bool zoomPercentValid(int percent) { return percent >= kMinZoomPercent && percent <= kMaxZoomPercent; }
/// The ratio after `steps` zoom steps (negative zooms out); nothing when the numerator would
/// reach 0 or less. Zooming in beyond the largest zoom gives the largest zoom.
std::optional<ZoomRatio> zoomBySteps(ZoomRatio r, int steps);

/// Movement keys of the view.
enum class MoveKey { Left, Right, Up, Down, PageUp, PageDown, Home, End };

/// Pixels the cursor jumps on Page Up / Page Down; device pixels of one scroll line.
inline constexpr int kPageCursorStep = 128;
inline constexpr int kLineScroll = 16;

class ViewMapping {
public:
    void setImageSize(Size s);
    Size imageSize() const { return m_image; }
    void setClientSize(Size s);
    Size clientSize() const { return m_client; }

    /// Ratio mode with a zoom (the origin is clamped and aligned again).
    void setRatio(ZoomRatio r);
    ZoomRatio ratio() const { return m_ratio; }
    /// Fit mode: the image scaled to the client area, with the same scale on both axes when
    /// preserveShape is set. The ratio becomes 100 / 100.
    void setFit(bool preserveShape);
    bool fitMode() const { return m_fit; }
    bool preserveShape() const { return m_preserveShape; }
    /// Zoom percent shown in the zoom pane (in fit mode the horizontal scale).
    int percent() const;

    /// Device size of the whole image at the current scale.
    Size contentSize() const;
    /// First visible device pixel of the content (0, 0 in fit mode).
    PixelPoint origin() const { return m_origin; }
    PixelPoint maxOrigin() const;
    /// Sets the origin, clamped to 0..maxOrigin; at zooms of 2:1 or more it is rounded down to
    /// a multiple of the integer factor so that pixel blocks stay whole.
    void setOrigin(PixelPoint o);
    /// Integer zoom factor origins are aligned to (1 below 2:1 and in fit mode).
    int alignment() const;
    /// Scrolls so that pixel p sits in the middle of the client area (as far as the origin
    /// allows).
    void centreOn(PixelPoint p);

    /// The image pixel shown at device position d of the client area; may lie outside the image.
    PixelPoint toPixel(PixelPoint d) const;
    /// toPixel clamped to the image.
    PixelPoint toPixelClamped(PixelPoint d) const;
    /// Device x (y) of the left (top) edge of pixel column x (line y); pixel p covers the device
    /// pixels from deviceX(p) to deviceX(p + 1) - 1.
    int deviceX(int x) const;
    int deviceY(int y) const;
    /// Device rectangle of a rectangle of pixels (right and bottom exclusive).
    Rect toDevice(const Rect& pixels) const;
    /// Device rectangle the image covers in the client area.
    Rect imageDeviceRect() const { return toDevice({0, 0, m_image.width, m_image.height}); }
    /// Pixels at least partly visible in the client area, clipped to the image.
    Rect visiblePixels() const;

    /// A movement key: moves `cursor` and scrolls as the key says, then clamps the cursor to
    /// the image. step is the normal or the Ctrl increment for the arrow keys.
    void moveKey(MoveKey key, bool ctrl, int step, PixelPoint& cursor);

private:
    /// Scale of one axis as device = pixel x n / d.
    struct Scale {
        std::int64_t n = 1, d = 1;
    };
    Scale scaleX() const;
    Scale scaleY() const;
    static int alignDown(int v, int a) { return a > 1 ? v - v % a : v; }

    Size m_image;
    Size m_client;
    ZoomRatio m_ratio;
    bool m_fit = false;
    bool m_preserveShape = true;
    PixelPoint m_origin;
};

} // namespace tarnu
