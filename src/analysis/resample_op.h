#pragma once
/// `CResampleOp`: a new image on a regular grid of map coordinates, every output pixel looked up
/// in the source through the source's map-to-pixel polynomials and interpolated by nearest
/// neighbour, bilinear interpolation or cubic convolution. With a plain coordinate model it
/// extracts, scales or zooms; with the transform a GCP table handed to the image it rectifies.
#include "analysis/multi_image_op.h"
#include "image/coord_model.h"

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

enum class ResampleMethod : int { Nearest = 0, Bilinear = 1, Cubic = 2 };

/// The method's name as the sheet lists it: "Nearest neighbour", ...
const char* resampleMethodName(ResampleMethod method);

/// The output grid and method (the resample sheet's result). Output pixel (c, r) lies at map
/// position (x0 + c dx, y0 + r dy).
struct ResampleParams {
    double x0 = 0, y0 = 0; // left and top edge of the output window, in source coordinate units
    double x1 = 0, y1 = 0; // right and bottom edge
    double dx = 1, dy = 1; // output pixel size (signed: negative when x1 < x0, likewise y)
    double columns = 0, rows = 0;
    /// Written for output pixels whose source lies outside the source image or touches a null;
    /// NaN: the output format's own null (NaN for floats, the largest value for integers).
    double nullValue = std::numeric_limits<double>::quiet_NaN();
    ResampleMethod method = ResampleMethod::Nearest;

    /// The 80-byte block of ten little-endian doubles: x0, y0, x1, y1, dx, dy, columns, rows,
    /// null value, method.
    std::vector<std::byte> Write() const;
    /// Reads the 80-byte block; false (unchanged) for another size or an unknown method.
    bool Read(std::span<const std::byte> block);
};

/// The resampling of one source image (input 1) onto the grid of the parameters.
///
/// The value of an output pixel is made from the source samples the method weighs: 1 for
/// nearest neighbour, the 2 x 2 around the position for bilinear interpolation, the 4 x 4 for
/// cubic convolution. The output pixel is null when any sample with a non-zero weight lies
/// outside the source or is null (by the source's null rule, or NaN); samples whose weight is
/// zero are not read, so a position on a whole pixel of the last column is not null because its
/// right-hand neighbour is missing.
class CResampleOp final : public CMultiImageOp {
public:
    /// source: the source image's coordinate model (its map-to-pixel polynomials are used).
    CResampleOp(const CoordModel& source, const ResampleParams& params);

    Size outputSize() const override;
    /// The coordinates of the output: linear on the window and pixel size used, in the
    /// source's coordinate type.
    CoordModel outputCoords() const;
    const ResampleParams& params() const { return m_params; }

    /// The source pixel position of map position (X, Y).
    std::pair<double, double> sourcePosition(double X, double Y) const;

protected:
    bool inputsShareSize() const override { return false; }
    bool readsInput(int i) const override { return false; }
    Result beginRun(const Rect& region) override;
    void endRun() override;
    void processBand(BandContext& ctx, int firstLine, int endLine) const override;

private:
    template <typename T> void resampleBand(BandContext& ctx, int firstLine, int endLine) const;

    CoordModel m_source;
    ResampleParams m_params;
    // Set by beginRun for the run: input 1's lines (top first), its format and null rule.
    std::vector<const std::byte*> m_rows;
    int m_width = 0, m_height = 0;
    int m_sampleFormat = 0;
    bool m_checkNulls = false;
};

/// Resamples a source image with its coordinate model onto the parameters' grid: output in the
/// source's pixel format, its null the parameters' null value; the output's coordinates go to
/// outputCoords. Nothing on failure or cancel.
Result Resample(const CDIB& source, const CoordModel& coords, const ResampleParams& params, Progress* progress,
                CDIB& output, CoordModel& outputCoords);

} // namespace tarnu
