// Median and majority filters over a quantised sliding histogram.
#include "filters/filter_op.h"
#include "filters/rank_histogram.h"

#include "base/clones.h"
#include "base/parallel.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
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

/// A vector of at most Cap elements in a std::array: what the networks of the fixed window sizes
/// are built in at compile time, since std::vector is not usable in constant evaluation with
/// every compiler and standard library. Going past Cap fails the constant evaluation.
template <class T, std::size_t Cap> class FixedList {
public:
    constexpr FixedList() = default;
    constexpr explicit FixedList(std::size_t n, T value = T{}) : m_size(n) {
        for (std::size_t i = 0; i < n; ++i) m_items[i] = value;
    }
    constexpr void push_back(const T& v) { m_items[m_size++] = v; }
    constexpr std::size_t size() const { return m_size; }
    constexpr T& operator[](std::size_t i) { return m_items[i]; }
    constexpr const T& operator[](std::size_t i) const { return m_items[i]; }
    constexpr T* begin() { return m_items.data(); }
    constexpr T* end() { return m_items.data() + m_size; }
    constexpr const T* begin() const { return m_items.data(); }
    constexpr const T* end() const { return m_items.data() + m_size; }

private:
    std::array<T, Cap> m_items{};
    std::size_t m_size = 0;
};

/// Room for the networks of windows up to 5 x 5 (625 entries in the order matrix).
template <class T> using CompileTimeList = FixedList<T, 1024>;
template <class T> using RunTimeList = std::vector<T>;

/// Batcher's odd-even merge sort of n wires (for the next power of two; wires from n up hold
/// +infinity, so every comparator touching them is a no-op and left out).
template <template <class> class List> constexpr List<std::pair<int, int>> batcher(int n) {
    int P = 1;
    while (P < n) P <<= 1;
    List<std::pair<int, int>> all;
    for (int p = 1; p < P; p <<= 1)
        for (int k = p; k >= 1; k >>= 1)
            for (int j = k % p; j + k < P; j += 2 * k)
                for (int i = 0; i < std::min(k, P - j - k); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n) all.push_back({i + j, i + j + k});
    return all;
}

/// The comparators of the median network of a rows x columns window (see MedianNetwork);
/// constant-evaluated (List = CompileTimeList) for the window sizes that get their own
/// straight-line code, the same steps either way.
template <template <class> class List> constexpr List<MedianNetwork::Step> medianSteps(int rows, int columns) {
    const int n = rows * columns;
    const int median = (n - 1) / 2;
    // Which wire is known to be at most which: each column sorted to begin with; every
    // comparator then updates what is known (conservatively). A comparator whose order is
    // already known to hold does nothing and is left out.
    const std::size_t N = static_cast<std::size_t>(n);
    List<std::uint8_t> le(N * N, 0);
    auto L = [&](int a, int b) -> std::uint8_t& {
        return le[static_cast<std::size_t>(a) * N + static_cast<std::size_t>(b)];
    };
    for (int c = 0; c < columns; ++c)
        for (int a = 0; a < rows; ++a)
            for (int b = a; b < rows; ++b) L(c * rows + a, c * rows + b) = 1;
    for (int i = 0; i < n; ++i) L(i, i) = 1;
    List<std::pair<int, int>> kept;
    List<std::uint8_t> toA(N), toB(N), fromA(N), fromB(N);
    for (const auto& [a, b] : batcher<List>(n)) {
        if (L(a, b)) continue;
        kept.push_back({a, b});
        for (int x = 0; x < n; ++x) {
            toA[static_cast<std::size_t>(x)] = L(x, a);
            toB[static_cast<std::size_t>(x)] = L(x, b);
            fromA[static_cast<std::size_t>(x)] = L(a, x);
            fromB[static_cast<std::size_t>(x)] = L(b, x);
        }
        for (int x = 0; x < n; ++x) {
            if (x == a || x == b) continue;
            const std::size_t i = static_cast<std::size_t>(x);
            L(x, a) = toA[i] && toB[i];     // below the new minimum: below both
            L(a, x) = fromA[i] || fromB[i]; // above the new minimum: above either
            L(x, b) = toA[i] || toB[i];     // below the new maximum: below either
            L(b, x) = fromA[i] && fromB[i]; // above the new maximum: above both
        }
        L(a, b) = 1;
        L(b, a) = 0;
    }
    // Only what reaches the median wire, and of each comparator only the outputs used later.
    List<MedianNetwork::Step> steps;
    List<std::uint8_t> need(N, 0);
    need[static_cast<std::size_t>(median)] = 1;
    for (std::size_t k = kept.size(); k-- > 0;) {
        const auto [a, b] = kept[k];
        const bool na = need[static_cast<std::size_t>(a)], nb = need[static_cast<std::size_t>(b)];
        if (!na && !nb) continue;
        steps.push_back({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b),
                         static_cast<std::uint8_t>(na && nb ? 0
                                                   : na     ? 1
                                                            : 2)});
        need[static_cast<std::size_t>(a)] = need[static_cast<std::size_t>(b)] = 1;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

/// The network of a fixed window size as a constant array.
template <int R, int C> struct FixedSteps {
    static constexpr std::size_t count = medianSteps<CompileTimeList>(R, C).size();
    static constexpr std::array<MedianNetwork::Step, count> steps = [] {
        const auto v = medianSteps<CompileTimeList>(R, C);
        std::array<MedianNetwork::Step, count> a{};
        for (std::size_t i = 0; i < count; ++i) a[i] = v[i];
        return a;
    }();
};

/// Sixteen lanes of one wire (two SSE registers on the baseline, one AVX2 register).
typedef std::int16_t Lanes16 __attribute__((vector_size(32)));

template <int R, int C, std::size_t I> [[gnu::always_inline]] inline void fixedStep(Lanes16* w) {
    constexpr MedianNetwork::Step s = FixedSteps<R, C>::steps[I];
    const Lanes16 a = w[s.a], b = w[s.b];
    if constexpr (s.kind != 2) w[s.a] = a < b ? a : b;
    if constexpr (s.kind != 1) w[s.b] = a < b ? b : a;
}

template <int R, int C, std::size_t... I>
[[gnu::always_inline]] inline void fixedSteps(Lanes16* w, std::index_sequence<I...>) {
    (fixedStep<R, C, I>(w), ...);
}

/// The network of a fixed window size as straight-line code over 16 lanes at a time, so that
/// the wires stay in registers between comparators; only the median wire is written back.
template <int R, int C> [[gnu::always_inline]] inline void applyFixedT(std::int16_t* wires) {
    constexpr int n = R * C, L = MedianNetwork::kLanes, median = (n - 1) / 2;
    for (int j = 0; j < L; j += 16) {
        Lanes16 w[n];
        for (int k = 0; k < n; ++k)
            std::memcpy(&w[k], wires + static_cast<std::size_t>(k) * L + static_cast<std::size_t>(j), sizeof(Lanes16));
        fixedSteps<R, C>(w, std::make_index_sequence<FixedSteps<R, C>::count>{});
        std::memcpy(wires + static_cast<std::size_t>(median) * L + static_cast<std::size_t>(j), &w[median],
                    sizeof(Lanes16));
    }
}

TARNU_TARGET_CLONES void applyFixed3x3(std::int16_t* wires) { applyFixedT<3, 3>(wires); }
TARNU_TARGET_CLONES void applyFixed5x5(std::int16_t* wires) { applyFixedT<5, 5>(wires); }

/// Medians of the windows centred on columns [i0, i1) in groups of 16, the wires loaded
/// straight from the column-sorted lines (sorted[ky][x]: the ky-th smallest of column x);
/// returns the first column not done (fewer than 16 remain from there).
template <int R, int C>
[[gnu::always_inline]] inline int mediansFixedT(const std::int16_t* const* sorted, int i0, int i1, std::int16_t* out) {
    constexpr int n = R * C, median = (n - 1) / 2, c2 = C / 2;
    int i = i0;
    for (; i + 16 <= i1; i += 16) {
        Lanes16 w[n];
        for (int kx = 0; kx < C; ++kx)
            for (int ky = 0; ky < R; ++ky) std::memcpy(&w[kx * R + ky], sorted[ky] + i + kx - c2, sizeof(Lanes16));
        fixedSteps<R, C>(w, std::make_index_sequence<FixedSteps<R, C>::count>{});
        std::memcpy(out + i, &w[median], sizeof(Lanes16));
    }
    return i;
}

TARNU_TARGET_CLONES int mediansFixed3x3(const std::int16_t* const* sorted, int i0, int i1, std::int16_t* out) {
    return mediansFixedT<3, 3>(sorted, i0, i1, out);
}
TARNU_TARGET_CLONES int mediansFixed5x5(const std::int16_t* const* sorted, int i0, int i1, std::int16_t* out) {
    return mediansFixedT<5, 5>(sorted, i0, i1, out);
}

} // namespace

MedianNetwork MedianNetwork::make(int rows, int columns) {
    MedianNetwork net;
    net.rows = rows;
    net.columns = columns;
    const int n = rows * columns;
    net.size = n;
    net.median = (n - 1) / 2;
    net.columnSort = batcher<RunTimeList>(rows);
    net.steps = medianSteps<RunTimeList>(rows, columns);
    return net;
}

namespace {

TARNU_TARGET_CLONES void minMaxLines(std::int16_t* A, std::int16_t* B, int n) {
    for (int x = 0; x < n; ++x) {
        const std::int16_t lo = std::min(A[x], B[x]), hi = std::max(A[x], B[x]);
        A[x] = lo;
        B[x] = hi;
    }
}

} // namespace

void MedianNetwork::sortColumns(std::int16_t* const* lines, int n) const {
    for (const auto& [a, b] : columnSort) minMaxLines(lines[a], lines[b], n);
}

void MedianNetwork::apply(std::int16_t* wires) const {
    if (rows == 3 && columns == 3) applyFixed3x3(wires);
    else if (rows == 5 && columns == 5) applyFixed5x5(wires);
    else applySteps(wires);
}

TARNU_TARGET_CLONES void MedianNetwork::applySteps(std::int16_t* wires) const {
    for (const Step& s : steps) {
        std::int16_t* A = wires + static_cast<std::size_t>(s.a) * kLanes;
        std::int16_t* B = wires + static_cast<std::size_t>(s.b) * kLanes;
        if (s.kind == 0) {
            for (int j = 0; j < kLanes; ++j) {
                const std::int16_t lo = std::min(A[j], B[j]), hi = std::max(A[j], B[j]);
                A[j] = lo;
                B[j] = hi;
            }
        } else if (s.kind == 1) {
            for (int j = 0; j < kLanes; ++j) A[j] = std::min(A[j], B[j]);
        } else {
            for (int j = 0; j < kLanes; ++j) B[j] = std::max(A[j], B[j]);
        }
    }
}

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

/// Windows up to 7 x 7 of exact integer data without nulls take the sorting network.
constexpr int kMaxNetworkWindow = 49;

/// Median and majority: per output line the histogram of the line's first window is built
/// from scratch; the window then slides one column at a time, moving only values whose bins
/// differ. Null pixels are not counted.
class RankFilter final : public CFilterOp {
public:
    RankFilter(FilterKind kind, int columns, int rows) : CFilterOp(kind, columns, rows) {}

protected:
    struct RankScratch final : Scratch {
        RankScratch(int bins, int rows, int width)
            : hist(bins), shorts(at(rows), std::vector<std::int16_t>(at(width))), shortTags(at(rows), INT_MIN),
              lines(at(rows), std::vector<int>(at(width))), tags(at(rows), INT_MIN), window(at(rows) * 16) {}
        RankHistogram hist;
        std::vector<std::vector<std::int16_t>> shorts; // lines as value - lo - 32768, slot y mod rows
        std::vector<int> shortTags;
        std::vector<std::int16_t> wires;
        std::vector<std::int16_t> medians;
        std::vector<std::vector<std::int16_t>> sorted; // the window's lines, sorted by column
        std::vector<std::vector<int>> lines;           // bins of the window's lines, slot y mod rows
        std::vector<int> tags;
        std::vector<int> window;
        int previous = 0;
    };

    Result beginRun(const Rect& area) override {
        // The value range over the area: the image's statistics when they cover it, else the
        // area's own range (statistics can be missing or stale).
        const CDIB& in = *m_inputs[0];
        // Minimum and maximum per band of rows (exact in any order), then over the bands.
        constexpr int kScanRows = 64;
        const int bands = (area.height() + kScanRows - 1) / kScanRows;
        std::vector<std::pair<double, double>> range(at(bands), {INFINITY, -INFINITY});
        const int code = in.formatCode();
        const bool typed = !in.nullSpec().active() && (code == 8 || code == 16 || code == 17);
        parallelBands(area.height(), kScanRows, [&](int b, int r0, int r1) {
            if (typed) {
                // Stored integers without nulls: a plain min/max over the stored values.
                const PackedBitmap& blk = in.dataBlock();
                auto scan = [&](auto zero) {
                    using T = decltype(zero);
                    T l = std::numeric_limits<T>::max(), h = std::numeric_limits<T>::lowest();
                    for (int y = area.top + r0; y < area.top + r1; ++y) {
                        const std::byte* p = blk.row(y).data() + at(area.left) * sizeof(T);
                        for (int i = 0; i < area.width(); ++i) {
                            T v;
                            std::memcpy(&v, p + at(i) * sizeof(T), sizeof(T));
                            l = v < l ? v : l;
                            h = v > h ? v : h;
                        }
                    }
                    range[at(b)] = {static_cast<double>(l), static_cast<double>(h)};
                };
                if (code == 8) scan(std::uint8_t{});
                else if (code == 16) scan(std::uint16_t{});
                else scan(std::int16_t{});
                return;
            }
            std::vector<double> row(at(area.width()));
            std::vector<std::uint8_t> flags(at(area.width()));
            double l = INFINITY, h = -INFINITY;
            for (int y = area.top + r0; y < area.top + r1; ++y) {
                if (readRow(0, y, area.left, area.width(), row.data(), flags.data())) {
                    for (int i = 0; i < area.width(); ++i)
                        if (!flags[at(i)]) {
                            l = std::min(l, row[at(i)]);
                            h = std::max(h, row[at(i)]);
                        }
                } else {
                    for (int i = 0; i < area.width(); ++i) {
                        l = std::min(l, row[at(i)]);
                        h = std::max(h, row[at(i)]);
                    }
                }
            }
            range[at(b)] = {l, h};
        });
        double lo = INFINITY, hi = -INFINITY;
        for (auto [l, h] : range) {
            lo = std::min(lo, l);
            hi = std::max(hi, h);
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
        m_nullSubstitute = lo - 1;
        const DataKind kind = in.hasRaw() ? in.dataKind() : DataKind::Unsigned;
        m_network.reset();
        if (m_kind == FilterKind::Median && kind != DataKind::Float && m_scale.scale == 1.0 && m_scale.bins <= 65536 &&
            m_rows * m_columns <= kMaxNetworkWindow)
            m_network = MedianNetwork::make(m_rows, m_columns);
        m_storedLines = m_network && storedFormatMatches();
        return Result::success();
    }
    std::unique_ptr<Scratch> makeScratch(int width) const override {
        return std::make_unique<RankScratch>(m_scale.bins, m_rows, width);
    }
    void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                    Scratch* scratch) const override {
        auto& s = static_cast<RankScratch&>(*scratch);
        const int r2 = m_rows / 2, c2 = m_columns / 2, w = area.width();
        if (m_network) {
            bool nulls = false;
            for (int ky = -r2; ky <= r2 && !nulls; ++ky) nulls = ctx.lineHasNulls(0, y + ky);
            if (!nulls) {
                networkLine(ctx, y, area, inner, out, s);
                return;
            }
        }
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
    /// The median of every window of line y through the sorting network: the same value as
    /// the histogram's for exact integer bins without nulls.
    void networkLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                     RankScratch& s) const {
        const int i0 = inner.left - area.left, i1 = inner.right - area.left;
        networkMedians(ctx, y, area, inner, s);
        const double shift = m_scale.lo + 32768.0;
        for (int i = i0; i < i1; ++i) out[at(i)] = s.medians[at(i)] + shift;
    }
    bool filterLineStored(BandContext& ctx, int y, const Rect& area, const Rect& inner,
                          Scratch* scratch) const override {
        auto& s = static_cast<RankScratch&>(*scratch);
        const std::span<const std::byte> in = ctx.storedLine(0, y);
        const std::span<std::byte> out = ctx.storedOut(y);
        std::copy(in.begin(), in.end(), out.begin());
        networkMedians(ctx, y, area, inner, s);
        const int i0 = inner.left - area.left, i1 = inner.right - area.left;
        const int shift = static_cast<int>(m_scale.lo) + 32768;
        switch (m_inputs[0]->formatCode()) {
        case 8: storeMedians<std::uint8_t>(s.medians.data(), i0, i1, shift, out.data()); break;
        case 16: storeMedians<std::uint16_t>(s.medians.data(), i0, i1, shift, out.data()); break;
        default: storeMedians<std::int16_t>(s.medians.data(), i0, i1, shift, out.data()); break;
        }
        return true;
    }
    template <typename T> static void shiftLine(const std::byte* p, int w, int shift, std::int16_t* out) {
        for (int i = 0; i < w; ++i) {
            T v;
            std::memcpy(&v, p + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
            out[i] = static_cast<std::int16_t>(static_cast<int>(v) - shift);
        }
    }
    template <typename T> static void storeMedians(const std::int16_t* m, int i0, int i1, int shift, std::byte* out) {
        for (int i = i0; i < i1; ++i) {
            const T v = static_cast<T>(m[i] + shift);
            std::memcpy(out + static_cast<std::size_t>(i) * sizeof(T), &v, sizeof(T));
        }
    }
    /// The medians of line y's windows into s.medians (indexed like the area's columns).
    void networkMedians(BandContext& ctx, int y, const Rect& area, const Rect& inner, RankScratch& s) const {
        const int r2 = m_rows / 2, c2 = m_columns / 2, w = area.width();
        std::vector<const std::int16_t*> lines(at(m_rows));
        for (int ky = 0; ky < m_rows; ++ky) {
            const int ly = y - r2 + ky;
            const std::size_t k = at(((ly % m_rows) + m_rows) % m_rows);
            std::vector<std::int16_t>& b = s.shorts[k];
            if (s.shortTags[k] != ly) {
                if (m_storedLines) {
                    // 8 and 16-bit stored values without nulls: shifted straight from the block.
                    const std::byte* p = ctx.storedLine(0, ly).data();
                    const int shift = static_cast<int>(m_scale.lo) + 32768;
                    switch (m_inputs[0]->formatCode()) {
                    case 8: shiftLine<std::uint8_t>(p, w, shift, b.data()); break;
                    case 16: shiftLine<std::uint16_t>(p, w, shift, b.data()); break;
                    default: shiftLine<std::int16_t>(p, w, shift, b.data()); break;
                    }
                } else {
                    const std::span<const double> v = ctx.line(0, ly);
                    const double shift = m_scale.lo + 32768.0;
                    for (int i = 0; i < w; ++i) b[at(i)] = static_cast<std::int16_t>(v[at(i)] - shift);
                }
                s.shortTags[k] = ly;
            }
            lines[at(ky)] = b.data();
        }
        const MedianNetwork& net = *m_network;
        // The window's lines copied and sorted column by column.
        s.sorted.resize(at(m_rows));
        std::vector<std::int16_t*> sorted(at(m_rows));
        for (int ky = 0; ky < m_rows; ++ky) {
            s.sorted[at(ky)].assign(lines[at(ky)], lines[at(ky)] + w);
            sorted[at(ky)] = s.sorted[at(ky)].data();
        }
        net.sortColumns(sorted.data(), w);
        constexpr int L = MedianNetwork::kLanes;
        s.wires.resize(at(net.size) * L);
        std::int16_t* wires = s.wires.data();
        const int i0 = inner.left - area.left, i1 = inner.right - area.left;
        s.medians.resize(at(w));
        int from = i0;
        if (m_rows == 3 && m_columns == 3) from = mediansFixed3x3(sorted.data(), i0, i1, s.medians.data());
        else if (m_rows == 5 && m_columns == 5) from = mediansFixed5x5(sorted.data(), i0, i1, s.medians.data());
        for (int i = from; i < i1; i += L) {
            const int count = std::min(L, i1 - i);
            for (int kx = 0; kx < m_columns; ++kx)
                for (int ky = 0; ky < m_rows; ++ky) {
                    std::int16_t* dst = wires + at(kx * m_rows + ky) * L;
                    std::copy(sorted[at(ky)] + i + kx - c2, sorted[at(ky)] + i + kx - c2 + count, dst);
                }
            net.apply(wires);
            const std::int16_t* med = wires + at(net.median) * L;
            std::copy(med, med + count, s.medians.begin() + i);
        }
    }

    BinScale m_scale;
    std::optional<MedianNetwork> m_network;
};

} // namespace

namespace detail {

std::unique_ptr<CMultiImageOp> makeRankFilter(const FilterParams& p) {
    if (p.kind != FilterKind::Median && p.kind != FilterKind::Majority) return nullptr;
    return std::make_unique<RankFilter>(p.kind, p.columns, p.rows);
}

} // namespace detail

} // namespace tarnu
