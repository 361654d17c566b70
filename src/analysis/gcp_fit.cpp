#include "analysis/gcp_fit.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarnu {

namespace {

// Scale of x and y on a gridded map before the terms are formed.
constexpr double kGridScaleX = 1e-5, kGridScaleY = 1e-6;
// Singular values below this share of the largest are dropped.
constexpr double kSingularCut = 1e-14;

/// A least-squares solver for one design matrix: the singular value decomposition A = U W Vᵀ
/// by one-sided Jacobi rotations (Hestenes), which orthogonalises the columns of A in place:
/// afterwards column j of the rotated A is w_j u_j and V holds the rotations. The solution of
/// A c = b is then c = Σ_j v_j (a_j · b) / w_j² over the singular values kept.
class SvdSolver {
public:
    // rows x cols, row-major.
    SvdSolver(std::vector<double> a, int rows, int cols) : m_a(std::move(a)), m_rows(rows), m_cols(cols) {}

    /// Decomposes; false when the rotations do not converge.
    bool decompose() {
        const int n = m_cols;
        m_v.assign(static_cast<std::size_t>(n * n), 0.0);
        for (int j = 0; j < n; ++j) m_v[idx(j, j, n)] = 1.0;
        constexpr double eps = 1e-15;
        bool converged = false;
        for (int sweep = 0; sweep < 80 && !converged; ++sweep) {
            converged = true;
            for (int p = 0; p < n - 1; ++p)
                for (int q = p + 1; q < n; ++q) {
                    double alpha = 0, beta = 0, gamma = 0;
                    for (int i = 0; i < m_rows; ++i) {
                        const double ap = m_a[idx(i, p, n)], aq = m_a[idx(i, q, n)];
                        alpha += ap * ap;
                        beta += aq * aq;
                        gamma += ap * aq;
                    }
                    if (gamma == 0.0 || std::fabs(gamma) <= eps * std::sqrt(alpha * beta)) continue;
                    converged = false;
                    const double zeta = (beta - alpha) / (2.0 * gamma);
                    const double t = std::copysign(1.0, zeta) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                    const double c = 1.0 / std::sqrt(1.0 + t * t), s = c * t;
                    for (int i = 0; i < m_rows; ++i) rotate(m_a[idx(i, p, n)], m_a[idx(i, q, n)], c, s);
                    for (int i = 0; i < n; ++i) rotate(m_v[idx(i, p, n)], m_v[idx(i, q, n)], c, s);
                }
        }
        if (!converged) return false;
        m_w2.assign(static_cast<std::size_t>(n), 0.0);
        double maxW = 0;
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int i = 0; i < m_rows; ++i) s += m_a[idx(i, j, n)] * m_a[idx(i, j, n)];
            m_w2[static_cast<std::size_t>(j)] = s;
            maxW = std::max(maxW, std::sqrt(s));
        }
        m_dropped = 0;
        for (double& w2 : m_w2)
            if (!(std::sqrt(w2) >= kSingularCut * maxW) || w2 == 0.0) {
                w2 = 0.0; // 1/0 is taken as 0
                ++m_dropped;
            }
        return true;
    }

    int dropped() const { return m_dropped; }

    /// The diagonal element i of the hat matrix U Uᵀ over the singular values kept: how much
    /// observation i decides its own fitted value.
    double leverage(int i) const {
        double h = 0;
        for (int j = 0; j < m_cols; ++j) {
            const double w2 = m_w2[static_cast<std::size_t>(j)];
            if (w2 == 0.0) continue;
            const double a = m_a[idx(i, j, m_cols)];
            h += a * a / w2;
        }
        return h;
    }

    /// The solution of smallest norm of A c = b.
    std::array<double, 10> solve(const std::vector<double>& b) const {
        const int n = m_cols;
        std::array<double, 10> c{};
        for (int j = 0; j < n; ++j) {
            const double w2 = m_w2[static_cast<std::size_t>(j)];
            if (w2 == 0.0) continue;
            double dot = 0;
            for (int i = 0; i < m_rows; ++i) dot += m_a[idx(i, j, n)] * b[static_cast<std::size_t>(i)];
            const double f = dot / w2;
            for (int k = 0; k < n; ++k) c[static_cast<std::size_t>(k)] += m_v[idx(k, j, n)] * f;
        }
        return c;
    }

private:
    static std::size_t idx(int i, int j, int n) { return static_cast<std::size_t>(i) * n + j; }
    static void rotate(double& p, double& q, double c, double s) {
        const double a = p, b = q;
        p = c * a - s * b;
        q = s * a + c * b;
    }

    std::vector<double> m_a, m_v, m_w2;
    int m_rows, m_cols;
    int m_dropped = 0;
};

// Scale of each term on a gridded map: x^i y^j becomes (1e-5 x)^i (1e-6 y)^j.
constexpr double kTermScale[10] = {1, 1e-5, 1e-6, 1e-10, 1e-11, 1e-12, 1e-15, 1e-16, 1e-17, 1e-18};

} // namespace

int gcpRequiredPoints(int order) { return coordTermCount(order); }

std::array<double, 10> gcpMonomials(double x, double y, bool gridded) {
    if (gridded) {
        x *= kGridScaleX;
        y *= kGridScaleY;
    }
    return {1, x, y, x * x, x * y, y * y, x * x * x, x * x * y, x * y * y, y * y * y};
}

namespace {

Result fitGcps(std::span<const GcpPair> points, int order, bool gridded, GcpDirection direction, GcpPolynomial& fit,
               std::vector<double>* leverage) {
    if (order < 1 || order > 3) return Result::fail(Msg::BadArgument, "The order must be 1, 2 or 3.");
    const int terms = coordTermCount(order);
    const int n = static_cast<int>(points.size());
    if (n < terms)
        return Result::fail(Msg::TooFewGcps, "An order " + std::to_string(order) + " transform needs " +
                                                 std::to_string(terms) + " points in use; there are " +
                                                 std::to_string(n) + ".");
    const bool fromMaster = direction == GcpDirection::MasterToSlave;
    std::vector<double> a(static_cast<std::size_t>(n * terms));
    std::vector<double> bx(static_cast<std::size_t>(n)), by(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const GcpPair& p = points[static_cast<std::size_t>(i)];
        const auto m =
            fromMaster ? gcpMonomials(p.masterX, p.masterY, gridded) : gcpMonomials(p.slaveX, p.slaveY, gridded);
        std::copy_n(m.begin(), terms, a.begin() + static_cast<std::ptrdiff_t>(i) * terms);
        bx[static_cast<std::size_t>(i)] = fromMaster ? p.slaveX : p.masterX;
        by[static_cast<std::size_t>(i)] = fromMaster ? p.slaveY : p.masterY;
    }
    for (double v : a)
        if (!std::isfinite(v)) return Result::fail(Msg::BadArgument, "A control point is not a finite position.");
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(bx[static_cast<std::size_t>(i)]) || !std::isfinite(by[static_cast<std::size_t>(i)]))
            return Result::fail(Msg::BadArgument, "A control point is not a finite position.");
    SvdSolver svd(std::move(a), n, terms);
    if (!svd.decompose()) return Result::fail(Msg::BadArgument, "The control points cannot be decomposed.");
    GcpPolynomial out;
    out.order = order;
    out.x = svd.solve(bx);
    out.y = svd.solve(by);
    out.droppedSingularValues = svd.dropped();
    if (leverage) {
        leverage->resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) (*leverage)[static_cast<std::size_t>(i)] = svd.leverage(i);
    }
    if (gridded)
        for (int t = 0; t < terms; ++t) {
            out.x[static_cast<std::size_t>(t)] *= kTermScale[t];
            out.y[static_cast<std::size_t>(t)] *= kTermScale[t];
        }
    fit = out;
    return Result::success();
}

} // namespace

Result FitGcps(std::span<const GcpPair> points, int order, bool gridded, GcpDirection direction, GcpPolynomial& fit) {
    return fitGcps(points, order, gridded, direction, fit, nullptr);
}

Result AnalyseGcps(std::span<const GcpPair> points, int order, bool gridded, GcpAnalysis& analysis) {
    GcpAnalysis out;
    std::vector<double> leverage;
    if (Result r = fitGcps(points, order, gridded, GcpDirection::MasterToSlave, out.forward, &leverage); !r) return r;
    if (Result r = FitGcps(points, order, gridded, GcpDirection::SlaveToMaster, out.inverse); !r) return r;
    const std::size_t n = points.size();
    double sum = 0;
    for (const GcpPair& p : points) {
        const auto [x, y] = out.forward.apply(p.masterX, p.masterY);
        const double r = std::hypot(x - p.slaveX, y - p.slaveY);
        out.residuals.push_back(r);
        sum += r * r;
    }
    out.rms = n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
    out.overDetermined = static_cast<int>(n) > coordTermCount(order);
    if (out.overDetermined) {
        // The residual of a least-squares fit made without point i is its residual here divided
        // by 1 - h_ii (h the hat matrix), so one decomposition gives every leave-one-out error.
        // A point that alone decides a direction of the fit (h_ii = 1) has none.
        for (std::size_t i = 0; i < n; ++i) {
            const double keep = 1.0 - leverage[i];
            out.leaveOneOut.push_back(keep > 1e-9 ? out.residuals[i] / keep : std::nan(""));
        }
    }
    analysis = std::move(out);
    return Result::success();
}

CoordModel gcpTransformModel(const GcpPolynomial& forward, const GcpPolynomial& inverse, CoordType type,
                             std::array<double, 4> masterWindow, double pixelWidth, double pixelHeight) {
    CoordModel m;
    m.setOrder(3); // all terms writable; the order is set below
    m.coeffs(CoordModel::ForwardX) = inverse.x;
    m.coeffs(CoordModel::ForwardY) = inverse.y;
    m.coeffs(CoordModel::InverseX) = forward.x;
    m.coeffs(CoordModel::InverseY) = forward.y;
    m.setOrder(forward.order);
    m.setType(type);
    m.setPreferredWindow(masterWindow);
    m.setPixelSize(pixelWidth, pixelHeight);
    return m;
}

} // namespace tarnu
