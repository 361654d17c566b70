#pragma once
/// The coordinate model of an image: polynomials from pixel to map coordinates and back, the
/// text forms in which coordinates are shown and typed, and the stored coordinates block.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnu {

/// What the map coordinates of an image mean.
enum class CoordType : int { Undefined = -1, Pixel = 0, Metres = 1, Degrees = 2 };

/// Which map coordinate: X (easting or longitude, letters E/W) or Y (northing or latitude, N/S).
enum class Axis : int { X = 0, Y = 1 };

/// Pixel-to-map and map-to-pixel polynomials of order 1 to 3, with the coordinate type, the
/// pixel size and the preferred output window of resampling.
///
/// Each polynomial has ten coefficients for the terms 1, x, y, x², xy, y², x³, x²y, xy², y³;
/// order 1 uses the first 3, order 2 the first 6, order 3 all 10. Terms beyond the order are
/// kept at zero by every operation here. Pixel positions are column x (0 at the left) and line y
/// (0 at the top).
///
/// Validity: a model is valid when its order is 1..3, its type is Pixel, Metres or Degrees,
/// and every number it holds (coefficients, pixel size, preferred window) is finite. A singular
/// linear part is deliberately allowed: the along-line model of a transect maps one parameter to
/// both map axes, so its linear part is always singular, and yet it is perfectly usable. Pixel
/// size 0 is allowed too; it means "no pixel size known" (a transform from a table without a
/// master image carries it).
class CoordModel {
public:
    /// Polynomial indices for coeffs().
    static constexpr int ForwardX = 0, ForwardY = 1, InverseX = 2, InverseY = 3;

    /// The identity of order 1, type Pixel, pixel size 1 by 1, preferred window all zero.
    CoordModel();

    /// Polynomial order, 1 to 3.
    int order() const { return m_order; }
    /// The coordinate type.
    CoordType type() const { return m_type; }
    /// Sets the coordinate type without touching the polynomials.
    void setType(CoordType type) { m_type = type; }
    /// Pixel width in map units (signed).
    double pixelWidth() const { return m_pixelWidth; }
    /// Pixel height in map units (signed, negative for north-up images).
    double pixelHeight() const { return m_pixelHeight; }
    /// Sets the pixel size without touching the polynomials.
    void setPixelSize(double width, double height);
    /// Preferred resampling window in map units: left, top, right, bottom (all 0 when none).
    std::array<double, 4> preferredWindow() const { return m_window; }
    /// Sets the preferred resampling window.
    void setPreferredWindow(std::array<double, 4> window) { m_window = window; }
    /// Whether the model can be used (see the class comment for the rule).
    bool valid() const;

    /// Coefficients of polynomial 0 forward X, 1 forward Y, 2 inverse x, 3 inverse y
    /// (an index outside 0..3 is clamped into that range).
    std::array<double, 10>& coeffs(int poly);
    /// Coefficients of polynomial 0 forward X, 1 forward Y, 2 inverse x, 3 inverse y.
    const std::array<double, 10>& coeffs(int poly) const;
    /// Sets the order (1..3; other values are ignored); lowering it zeroes the dropped terms.
    void setOrder(int order);

    /// Value of a polynomial of the given order (below 1 counts as 1, above 3 as 3) at (x, y).
    static double Evaluate(const std::array<double, 10>& c, int order, double x, double y);
    /// Map coordinates (X, Y) of pixel position (x, y).
    std::pair<double, double> toMap(double x, double y) const;
    /// Pixel position (x, y) of map coordinates (X, Y).
    std::pair<double, double> toPixel(double X, double Y) const;

    /// Text of one coordinate value (UTF-8; the degree sign is "°").
    static std::string Format(CoordType type, Axis axis, double value, bool decimalDegrees = false);
    /// Text of a coordinate pair, "(X, Y)".
    static std::string FormatPair(CoordType type, double X, double Y, bool decimalDegrees = false);
    /// Value of a typed coordinate; never fails (text without a number reads as 0). Accepts the
    /// degree sign as UTF-8 "°" or as the single byte 0xB0.
    static double Parse(CoordType type, Axis axis, std::string_view text);
    /// Text of the map coordinate on one axis at a pixel position (the view's readout).
    std::string MapAt(Axis axis, double x, double y, bool decimalDegrees = false) const;

    /// Makes the model the linear one X = X0 + DX x, Y = Y0 + DY y of the given type; ignored
    /// when DX or DY is 0 or any argument is not finite.
    void SetLinear(CoordType type, double X0, double Y0, double DX, double DY);
    /// Makes the model the affine one X = c + a x + b y, Y = f + d x + e y of the given type
    /// (a rotated or sheared grid), with its exact inverse and the pixel size
    /// (hypot(a, d), -hypot(b, e)); without cross terms it is SetLinear. Ignored when the
    /// linear part is singular or any argument is not finite.
    void SetAffine(CoordType type, double c, double a, double b, double f, double d, double e);
    /// Follows an extraction: the image now starts at pixel (a, b) of the old one. Skipped for
    /// Pixel and Undefined types unless forced.
    void Translate(double a, double b, bool force = false);
    /// Follows a pixel grid scaled by (sx, sy): new pixel (x, y) is old pixel (sx x, sy y). The
    /// pixel size is scaled with it. Skipped for Pixel and Undefined types, or when a factor is
    /// 0 or not finite.
    void Scale(double sx, double sy);
    /// Follows a reflection of a width x height image: flag 1 mirrors columns, flag 2 lines.
    void Reflect(int flags, int width, int height);
    /// Turns the model into the one-dimensional model of the line from (x0, y0) to (x1, y1), end
    /// exclusive by one pixel, whose parameter t counts samples along the major axis. Returns
    /// the number of steps.
    int AlongLine(int x0, int y0, int x1, int y1);

    /// Reads a coordinates block of exactly 32n + 56 bytes, n = 3, 6 or 10; false (and the model
    /// unchanged) for any other size or a type byte that is not a coordinate type.
    bool Read(std::span<const std::byte> block);
    /// The coordinates block: 32n + 56 bytes, little-endian.
    std::vector<std::byte> Write() const;
    /// Reads the clipboard form: a 32-bit total size s, then the block; n = ((s / 8) - 7) / 4.
    bool ReadClipboard(std::span<const std::byte> data);
    /// The clipboard form: a 32-bit total size, then the block.
    std::vector<std::byte> WriteClipboard() const;
    /// Reads the older 32-byte form: four doubles, top-left X, top-left Y, DX and DY, making a
    /// linear model of the given type; false (model unchanged) on a wrong size or zero DX or DY.
    bool ReadOlder(std::span<const std::byte> block, CoordType type);
    /// Copies every field of another model.
    void Copy(const CoordModel& other);

    bool operator==(const CoordModel&) const = default;

private:
    int m_order = 1;
    std::array<std::array<double, 10>, 4> m_coeffs{};
    CoordType m_type = CoordType::Pixel;
    std::array<double, 4> m_window{};
    double m_pixelWidth = 1.0;
    double m_pixelHeight = 1.0;
};

/// Number of polynomial terms for an order: 3, 6 or 10.
int coordTermCount(int order);

} // namespace tarnu
