#pragma once
/// The least-squares polynomial of a set of ground control points: master positions to slave
/// pixels (the fit a GCP table keeps) and back (the transform it hands to the slave image).
///
/// A fit of order 1, 2 or 3 uses the terms 1, x, y, x², xy, y², x³, x²y, xy², y³ of the
/// position it maps from (3, 6 or 10 of them). On a gridded map (eastings and northings in
/// metres) x is multiplied by 1e-5 and y by 1e-6 before the terms are formed, so that the
/// columns of the design matrix have comparable sizes; the coefficients are scaled back
/// afterwards and always apply to unscaled positions. The design matrix is decomposed by
/// singular values; singular values below 1e-14 of the largest are dropped, which gives the
/// least-squares solution of smallest norm when the points cannot fix every coefficient (all on
/// one line, say).
#include "base/result.h"
#include "image/coord_model.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace tarnu {

/// One control point: a position on the master (in its coordinate mode) and on the slave
/// (pixels).
struct GcpPair {
    double masterX = 0, masterY = 0;
    double slaveX = 0, slaveY = 0;
};

/// One direction of a fitted transform: two polynomials of the fit's order.
struct GcpPolynomial {
    int order = 1;
    std::array<double, 10> x{}; // first output coordinate (slave column, or master x)
    std::array<double, 10> y{}; // second output coordinate (slave line, or master y)
    /// Singular values dropped as too small: above 0 the points do not fix the transform and
    /// the solution is the one of smallest norm.
    int droppedSingularValues = 0;

    std::pair<double, double> apply(double u, double v) const {
        return {CoordModel::Evaluate(x, order, u, v), CoordModel::Evaluate(y, order, u, v)};
    }
};

/// Control points needed for an order (the number of terms): 3, 6 or 10.
int gcpRequiredPoints(int order);

/// The terms 1, x, y, x², xy, y², x³, x²y, xy², y³ of a position, scaled first for a gridded map.
std::array<double, 10> gcpMonomials(double x, double y, bool gridded);

/// Which way a fit goes.
enum class GcpDirection {
    MasterToSlave, // the table's model: slave pixel from master position
    SlaveToMaster, // its inverse: master position from slave pixel (pixel to map of the slave)
};

/// Fits the polynomial of an order (1-3) through the points by least squares. Fails with
/// Msg::TooFewGcps (the detail says how many are needed) when there are fewer points than
/// terms, Msg::BadArgument for another order, and leaves `fit` unchanged on failure.
Result FitGcps(std::span<const GcpPair> points, int order, bool gridded, GcpDirection direction, GcpPolynomial& fit);

/// The whole analysis of a set of points at one order: the model both ways, each point's
/// residual (slave pixels) and leave-one-out error, the total RMS.
struct GcpAnalysis {
    GcpPolynomial forward; // master to slave
    GcpPolynomial inverse; // slave to master
    /// Distance in slave pixels between each point's slave position and the model's prediction.
    std::vector<double> residuals;
    /// The same distance for a fit made without that point (empty unless over-determined; NaN
    /// for a point that alone decides part of the fit): a point whose error here is much larger
    /// than its residual pulls the model toward itself.
    std::vector<double> leaveOneOut;
    /// sqrt(sum of squared residuals / points).
    double rms = 0;
    /// Whether there are more points than terms (residuals and RMS then mean something).
    bool overDetermined = false;
};

/// Fits both directions and computes residuals, leave-one-out errors and the RMS.
Result AnalyseGcps(std::span<const GcpPair> points, int order, bool gridded, GcpAnalysis& analysis);

/// The coordinate model the fitted transform gives the slave image: pixel to map by the
/// inverse fit, map to pixel by the forward fit, the master's coordinate type, and the master's
/// window (left, top, right, bottom) and pixel size as the preferred output grid of resampling.
CoordModel gcpTransformModel(const GcpPolynomial& forward, const GcpPolynomial& inverse, CoordType type,
                             std::array<double, 4> masterWindow, double pixelWidth, double pixelHeight);

} // namespace tarnu
