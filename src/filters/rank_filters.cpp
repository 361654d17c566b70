// Median and majority filters over a quantised sliding histogram.
#include "filters/filter_factories.h"
#include "filters/rank_histogram.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace tarnu {

BinScale BinScale::make(double lo, double hi, bool isFloat) {
    BinScale s;
    s.lo = lo;
    const double range = hi - lo;
    s.bins = isFloat ? 65536 : static_cast<int>(std::min(range + 1.0, 65536.0));
    if (s.bins < 1) s.bins = 1;
    s.scale = range > 0 ? (s.bins - 1) / range : 1.0;
    return s;
}

RankHistogram::RankHistogram(int bins)
    : m_counts(static_cast<std::size_t>(std::max(1, bins))),
      m_blocks((static_cast<std::size_t>(std::max(1, bins)) >> kBlockShift) + 1) {}

void RankHistogram::add(int b) {
    ++m_counts[static_cast<std::size_t>(b)];
    ++m_blocks[static_cast<std::size_t>(b >> kBlockShift)];
    ++m_n;
    if (b < m_m) ++m_below;
}

void RankHistogram::remove(int b) {
    --m_counts[static_cast<std::size_t>(b)];
    --m_blocks[static_cast<std::size_t>(b >> kBlockShift)];
    --m_n;
    if (b < m_m) --m_below;
}

int RankHistogram::median(int previous) {
    if (m_n == 0) return previous;
    const int k = (m_n + 1) / 2;
    constexpr int block = 1 << kBlockShift;
    // Up while the values at and below the pointer are too few; whole blocks at a time where
    // the pointer sits on a block boundary.
    while (m_below + m_counts[static_cast<std::size_t>(m_m)] < k) {
        if ((m_m & (block - 1)) == 0 && m_m + block < bins() &&
            m_below + m_blocks[static_cast<std::size_t>(m_m >> kBlockShift)] < k) {
            m_below += m_blocks[static_cast<std::size_t>(m_m >> kBlockShift)];
            m_m += block;
            continue;
        }
        m_below += m_counts[static_cast<std::size_t>(m_m)];
        ++m_m;
    }
    // Down while the values below the pointer already reach the rank.
    while (m_below >= k) {
        if ((m_m & (block - 1)) == 0 && m_m >= block &&
            m_below - m_blocks[static_cast<std::size_t>((m_m >> kBlockShift) - 1)] >= k) {
            m_m -= block;
            m_below -= m_blocks[static_cast<std::size_t>(m_m >> kBlockShift)];
            continue;
        }
        --m_m;
        m_below -= m_counts[static_cast<std::size_t>(m_m)];
    }
    return m_m;
}

int RankHistogram::mode(int previous, std::span<const int> window) const {
    if (m_n == 0) return previous;
    if (previous >= 0 && previous < bins() && m_counts[static_cast<std::size_t>(previous)] > m_n / 2) return previous;
    int best = INT_MAX, bestCount = -1;
    for (int b : window) {
        if (b < 0) continue;
        const int c = m_counts[static_cast<std::size_t>(b)];
        if (c > bestCount || (c == bestCount && b < best)) {
            bestCount = c;
            best = b;
        }
    }
    const int top = bins() - 1;
    return m_counts[static_cast<std::size_t>(top)] == bestCount ? top : best;
}

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

/// Median and majority: per output line the histogram of the line's first window is built
/// from scratch; the window then slides one column at a time, moving only values whose bins
/// differ. Null pixels are not counted.
class RankFilter final : public CFilterOp {
public:
    RankFilter(FilterKind kind, int columns, int rows) : CFilterOp(kind, columns, rows) {}

protected:
    struct RankScratch final : Scratch {
        RankScratch(int bins, int rows, int width)
            : hist(bins), lines(at(rows), std::vector<int>(at(width))), tags(at(rows), INT_MIN),
              window(at(rows) * 16) {}
        RankHistogram hist;
        std::vector<std::vector<int>> lines; // bins of the window's lines, slot y mod rows
        std::vector<int> tags;
        std::vector<int> window;
        int previous = 0;
    };

    Result beginRun(const Rect& area) override {
        // The value range over the area: the image's statistics when they cover it, else the
        // area's own range (statistics can be missing or stale).
        const CDIB& in = *m_inputs[0];
        double lo = INFINITY, hi = -INFINITY;
        std::vector<double> row(at(area.width()));
        std::vector<std::uint8_t> flags(at(area.width()));
        for (int y = area.top; y < area.bottom; ++y) {
            readRow(0, y, area.left, area.width(), row.data(), flags.data());
            for (int i = 0; i < area.width(); ++i) {
                if (flags[at(i)]) continue;
                lo = std::min(lo, row[at(i)]);
                hi = std::max(hi, row[at(i)]);
            }
        }
        if (!(lo <= hi)) lo = hi = 0; // every pixel is null
        const ValueStats& st = in.stats();
        if (st.min <= lo && st.max >= hi && st.max - st.min < 1e300) {
            lo = st.min;
            hi = st.max;
        }
        m_scale = BinScale::make(lo, hi, in.isFloat());
        // Null pixels are left out of the counts by their flags; their substitute lies below
        // every bin as well.
        m_inputNull = lo - 1;
        return Result::success();
    }
    std::unique_ptr<Scratch> makeScratch(int width) const override {
        return std::make_unique<RankScratch>(m_scale.bins, m_rows, width);
    }
    void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                    Scratch* scratch) const override {
        auto& s = static_cast<RankScratch&>(*scratch);
        const int r2 = m_rows / 2, c2 = m_columns / 2, w = area.width();
        std::vector<const int*> lines(at(m_rows));
        for (int ky = 0; ky < m_rows; ++ky) {
            const int ly = y - r2 + ky;
            const std::size_t k = at(((ly % m_rows) + m_rows) % m_rows);
            std::vector<int>& b = s.lines[k];
            if (s.tags[k] != ly) {
                const std::span<const double> v = ctx.line(0, ly);
                const std::span<const std::uint8_t> nulls = ctx.nullFlags(0, ly);
                for (int i = 0; i < w; ++i) b[at(i)] = nulls[at(i)] ? -1 : m_scale.bin(v[at(i)]);
                s.tags[k] = ly;
            }
            lines[at(ky)] = b.data();
        }
        const int i0 = inner.left - area.left, i1 = inner.right - area.left;
        if (i0 >= i1) return;
        RankHistogram& h = s.hist;
        for (int ky = 0; ky < m_rows; ++ky)
            for (int i = i0 - c2; i <= i0 + c2; ++i)
                if (lines[at(ky)][i] >= 0) h.add(lines[at(ky)][i]);
        std::vector<int>& window = s.window;
        window.resize(at(m_rows) * at(m_columns));
        int result = s.previous;
        for (int i = i0; i < i1; ++i) {
            if (i > i0) {
                for (int ky = 0; ky < m_rows; ++ky) {
                    const int leave = lines[at(ky)][i - 1 - c2], enter = lines[at(ky)][i + c2];
                    if (leave == enter) continue;
                    if (leave >= 0) h.remove(leave);
                    if (enter >= 0) h.add(enter);
                }
            }
            if (m_kind == FilterKind::Median) {
                result = h.median(result);
            } else {
                std::size_t n = 0;
                for (int ky = 0; ky < m_rows; ++ky)
                    for (int i2 = i - c2; i2 <= i + c2; ++i2) window[n++] = lines[at(ky)][i2];
                result = h.mode(result, window);
            }
            out[at(i)] = m_scale.value(result);
        }
        s.previous = result;
        // Empty the histogram for the next line.
        for (int ky = 0; ky < m_rows; ++ky)
            for (int i = i1 - 1 - c2; i <= i1 - 1 + c2; ++i)
                if (lines[at(ky)][i] >= 0) h.remove(lines[at(ky)][i]);
    }

private:
    BinScale m_scale;
};

} // namespace

namespace detail {

std::unique_ptr<CFilterOp> makeRankFilter(const FilterParams& p) {
    if (p.kind != FilterKind::Median && p.kind != FilterKind::Majority) return nullptr;
    return std::make_unique<RankFilter>(p.kind, p.columns, p.rows);
}

} // namespace detail

} // namespace tarnu
