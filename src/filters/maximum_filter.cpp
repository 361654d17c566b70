// The maximum of the window (a throw-away filter that shows what adding a filter takes).
#include "filters/filter_op.h"

#include <algorithm>

namespace tarnu {

namespace {

class MaximumFilter final : public CFilterOp {
public:
    MaximumFilter(int columns, int rows) : CFilterOp(FilterKind::Maximum, columns, rows) {}

protected:
    void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                    Scratch*) const override {
        // The window spans r2 lines above and below y and c2 columns either side; a 3 x 5 window
        // (columns 3, rows 5) gives c2 = 1, r2 = 2.
        const int r2 = m_rows / 2, c2 = m_columns / 2;
        for (int x = inner.left; x < inner.right; ++x) {
            // Starts below any finite sample, so the first value read replaces it.
            double m = -1e300;
            for (int dy = -r2; dy <= r2; ++dy) {
                const std::span<const double> l = ctx.line(0, y + dy);
                // Lines are indexed from the area's left column, not from the image's.
                for (int dx = -c2; dx <= c2; ++dx) m = std::max(m, l[static_cast<std::size_t>(x - area.left + dx)]);
            }
            out[static_cast<std::size_t>(x - area.left)] = m;
        }
    }
};

} // namespace

namespace detail {
// Called through the filter table, which passes parameters already validated.
std::unique_ptr<CMultiImageOp> makeMaximumFilter(const FilterParams& p) {
    return std::make_unique<MaximumFilter>(p.columns, p.rows);
}
} // namespace detail

} // namespace tarnu
