// Variance, Lee and Frost filters: window sums of v and v^2 from column sums, taken about a
// value of the window so that data far from zero keeps its precision.
#include "filters/filter_op.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnu {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

class SpeckleFilter final : public CFilterOp {
public:
    SpeckleFilter(FilterKind kind, int columns, int rows, double looks)
        : CFilterOp(kind, columns, rows), m_looks(looks) {}

protected:
    struct SumScratch final : Scratch {
        explicit SumScratch(int w) : colS(at(w)), colQ(at(w)), S(at(w)), Q(at(w)) {}
        std::vector<double> colS, colQ, S, Q;
        std::vector<double> weights;
    };

    Result beginRun(const Rect&) override {
        // Frost: the distances of the window's cells from its centre, once per run.
        const int r2 = m_rows / 2, c2 = m_columns / 2;
        m_distance.assign(at(m_rows) * at(m_columns), 0.0);
        for (int i = -r2; i <= r2; ++i)
            for (int j = -c2; j <= c2; ++j)
                m_distance[at(i + r2) * at(m_columns) + at(j + c2)] = std::sqrt(static_cast<double>(i * i + j * j));
        return Result::success();
    }
    std::unique_ptr<Scratch> makeScratch(int width) const override { return std::make_unique<SumScratch>(width); }

    void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                    Scratch* scratch) const override {
        auto& s = static_cast<SumScratch&>(*scratch);
        const int r2 = m_rows / 2, c2 = m_columns / 2, w = area.width();
        const int i0 = inner.left - area.left, i1 = inner.right - area.left;
        // Sums of v - k and (v - k)^2, where k is a value of the window: plain sums of v and v^2
        // cancel catastrophically when the values lie far from zero compared with their spread
        // (values near 4e9 that differ by tens). Each column's sums are taken about its own
        // value on the centre line; a window's sums are then moved to its centre pixel c with
        // d = k - c (sum(v - c) = sum(v - k) + R d, sum((v - c)^2) = sum((v - k)^2) + 2 d
        // sum(v - k) + R d^2), every term of which is a difference of the window's own values.
        const double* centre = ctx.line(0, y).data();
        double* cs = s.colS.data();
        double* cq = s.colQ.data();
        std::fill(cs, cs + w, 0.0);
        std::fill(cq, cq + w, 0.0);
        for (int dy = -r2; dy <= r2; ++dy) {
            if (dy == 0) continue; // the centre line adds nothing about itself
            const double* l = ctx.line(0, y + dy).data();
            for (int i = 0; i < w; ++i) {
                const double d = l[i] - centre[i];
                cs[i] += d;
                cq[i] += d * d;
            }
        }
        const double R = static_cast<double>(m_rows);
        double* S = s.S.data();
        double* Q = s.Q.data();
        std::fill(S + i0, S + i1, 0.0);
        std::fill(Q + i0, Q + i1, 0.0);
        for (int dx = -c2; dx <= c2; ++dx)
            for (int i = i0; i < i1; ++i) {
                const double d = centre[i + dx] - centre[i];
                const double sk = cs[i + dx];
                S[i] += sk + R * d;
                Q[i] += cq[i + dx] + d * (2 * sk + R * d);
            }
        const double N = static_cast<double>(m_columns) * m_rows;
        const double cu2 = 1.0 / m_looks;
        // S and Q are now the sums of v - c and (v - c)^2 over the window of centre value c.
        switch (m_kind) {
        case FilterKind::Variance:
            for (int i = i0; i < i1; ++i) {
                const double mean = S[i] / N;
                const double v = Q[i] / N - mean * mean;
                out[at(i)] = v > 0 ? v : 0.0; // rounding can leave a tiny negative for a flat window
            }
            break;
        case FilterKind::Lee:
            for (int i = i0; i < i1; ++i) {
                const double shift = S[i] / N; // m - c
                const double m = centre[i] + shift, m2 = m * m;
                const double V = std::max(0.0, (Q[i] - S[i] * shift) / (N - 1));
                // The signal variance (m^2 + V) / (1 + Cu^2) - m^2, written without the
                // difference of two near-equal squares, and not below zero: the weight then
                // stays between 0 and 1 and the result between the mean and the centre value.
                const double P = std::max(0.0, (V - m2 * cu2) / (1 + cu2));
                const double W = P / (P + m2 * cu2);
                out[at(i)] = m - shift * W;
            }
            break;
        case FilterKind::Frost: {
            std::vector<double>& wt = s.weights;
            wt.resize(m_distance.size());
            std::vector<const double*> lines(at(m_rows));
            for (int ky = 0; ky < m_rows; ++ky) lines[at(ky)] = ctx.line(0, y - r2 + ky).data();
            for (int i = i0; i < i1; ++i) {
                const double shift = S[i] / N;
                const double m = centre[i] + shift, m2 = m * m;
                const double V = std::max(0.0, (Q[i] - S[i] * shift) / (N - 1));
                const double a = std::sqrt(2 * m_looks / (m2 / V + 1) + 1);
                // Weights of one quadrant, copied to the four symmetric cells.
                for (int ky = 0; ky <= r2; ++ky)
                    for (int kx = 0; kx <= c2; ++kx) {
                        const double wv = a * std::exp(-a * m_distance[at(ky) * at(m_columns) + at(kx)]);
                        wt[at(ky) * at(m_columns) + at(kx)] = wv;
                        wt[at(ky) * at(m_columns) + at(m_columns - 1 - kx)] = wv;
                        wt[at(m_rows - 1 - ky) * at(m_columns) + at(kx)] = wv;
                        wt[at(m_rows - 1 - ky) * at(m_columns) + at(m_columns - 1 - kx)] = wv;
                    }
                double sw = 0, swv = 0;
                for (int ky = 0; ky < m_rows; ++ky) {
                    const double* l = lines[at(ky)] + (i - c2);
                    const double* wr = wt.data() + at(ky) * at(m_columns);
                    for (int kx = 0; kx < m_columns; ++kx) {
                        sw += wr[kx];
                        swv += wr[kx] * l[kx];
                    }
                }
                out[at(i)] = swv / sw;
            }
            break;
        }
        default: break;
        }
    }

private:
    double m_looks;
    std::vector<double> m_distance;
};

} // namespace

namespace detail {

std::unique_ptr<CMultiImageOp> makeSpeckleFilter(const FilterParams& p) {
    if (p.kind != FilterKind::Variance && p.kind != FilterKind::Lee && p.kind != FilterKind::Frost) return nullptr;
    return std::make_unique<SpeckleFilter>(p.kind, p.columns, p.rows, p.looks);
}

} // namespace detail

} // namespace tarnu
