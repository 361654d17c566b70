// Roberts, Sobel, Laplace, mean and custom kernel filters.
#include "filters/filter_op.h"

#include "base/clones.h"
#include "image/row_convert.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnu {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

struct LineScratch final : CFilterOp::Scratch {
    explicit LineScratch(int width) : a(at(width)), b(at(width)) {}
    std::vector<double> a, b;
};

/// The integer fast paths: 8 or 16-bit unsigned input written in the same format, with no
/// null value, so that every value is exact and no pixel is null.
bool fastIntegerCase(const CDIB& in, int outputCode) {
    const int code = in.formatCode();
    return (code == 8 || code == 16) && outputCode == code && !in.nullSpec().active();
}

template <typename T> T loadAt(const std::byte* p, int i) {
    T v;
    std::memcpy(&v, p + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
    return v;
}

/// The range of n stored values. Only the smallest and largest value are taken (a loop with
/// more reductions does not vectorise), so the line counts as one that cannot change the
/// statistics when both lie between the second-lowest and the second-highest.
template <typename T>
[[gnu::always_inline]] inline void rangeT(const std::byte* p, int n, std::int32_t, std::int32_t, LineRange& r) {
    std::int32_t l = INT32_MAX, h = INT32_MIN;
    for (int i = 0; i < n; ++i) {
        const std::int32_t v = loadAt<T>(p, i);
        l = std::min(l, v);
        h = std::max(h, v);
    }
    r = {static_cast<double>(l), static_cast<double>(l), static_cast<double>(h), static_cast<double>(h)};
}
TARNU_TARGET_CLONES void range8(const std::byte* p, int n, std::int32_t a, std::int32_t b, LineRange& r) {
    rangeT<std::uint8_t>(p, n, a, b, r);
}
TARNU_TARGET_CLONES void range16(const std::byte* p, int n, std::int32_t a, std::int32_t b, LineRange& r) {
    rangeT<std::uint16_t>(p, n, a, b, r);
}

/// Line sums of an integer window: colsum[i] = the sum of column i over the window's lines,
/// colsum[w + i] the window's sum, then out[i] = round(sum over the window's columns x inv) for i in [i0, i1). Integer
/// sums are exact, and the mean of an odd number of integers is never half-way between two integers, so value x inv +
/// 0.5 truncated rounds exactly as the general path does.
template <typename T>
[[gnu::always_inline]] inline void meanLineT(const std::byte* const* lines, int rows, int w, int i0, int i1, int c2,
                                             double inv, std::uint32_t* colsum, std::byte* out) {
    for (int i = 0; i < w; ++i) colsum[i] = loadAt<T>(lines[0], i);
    for (int r = 1; r < rows; ++r) {
        const std::byte* l = lines[r];
        for (int i = 0; i < w; ++i) colsum[i] += loadAt<T>(l, i);
    }
    std::uint32_t* acc = colsum + w;
    for (int i = i0; i < i1; ++i) acc[i] = colsum[i - c2];
    for (int dx = -c2 + 1; dx <= c2; ++dx)
        for (int i = i0; i < i1; ++i) acc[i] += colsum[i + dx];
    for (int i = i0; i < i1; ++i) {
        const T v = static_cast<T>(
            static_cast<std::int32_t>(static_cast<double>(static_cast<std::int32_t>(acc[i])) * inv + 0.5));
        std::memcpy(out + static_cast<std::size_t>(i) * sizeof(T), &v, sizeof(T));
    }
}
TARNU_TARGET_CLONES void meanLine8(const std::byte* const* lines, int rows, int w, int i0, int i1, int c2, double inv,
                                   std::uint32_t* colsum, std::byte* out) {
    meanLineT<std::uint8_t>(lines, rows, w, i0, i1, c2, inv, colsum, out);
}
TARNU_TARGET_CLONES void meanLine16(const std::byte* const* lines, int rows, int w, int i0, int i1, int c2, double inv,
                                    std::uint32_t* colsum, std::byte* out) {
    meanLineT<std::uint16_t>(lines, rows, w, i0, i1, c2, inv, colsum, out);
}

/// Sobel over [i0, i1) of three stored lines, clamped to T's largest value.
template <typename T>
[[gnu::always_inline]] inline void sobelLineT(const std::byte* u, const std::byte* c, const std::byte* d, int i0,
                                              int i1, std::byte* o) {
    const int top = std::numeric_limits<T>::max();
    for (int i = i0; i < i1; ++i) {
        const int ul = loadAt<T>(u, i - 1), um = loadAt<T>(u, i), ur = loadAt<T>(u, i + 1);
        const int cl = loadAt<T>(c, i - 1), cr = loadAt<T>(c, i + 1);
        const int dl = loadAt<T>(d, i - 1), dm = loadAt<T>(d, i), dr = loadAt<T>(d, i + 1);
        const int gx = (ul + 2 * cl + dl) - (ur + 2 * cr + dr);
        const int gy = (dl + 2 * dm + dr) - (ul + 2 * um + ur);
        const int g = std::abs(gx) + std::abs(gy);
        const T v = static_cast<T>(g < top ? g : top);
        std::memcpy(o + static_cast<std::size_t>(i) * sizeof(T), &v, sizeof(T));
    }
}
TARNU_TARGET_CLONES void sobelLine8(const std::byte* u, const std::byte* c, const std::byte* d, int i0, int i1,
                                    std::byte* o) {
    sobelLineT<std::uint8_t>(u, c, d, i0, i1, o);
}
TARNU_TARGET_CLONES void sobelLine16(const std::byte* u, const std::byte* c, const std::byte* d, int i0, int i1,
                                     std::byte* o) {
    sobelLineT<std::uint16_t>(u, c, d, i0, i1, o);
}

/// Four-neighbour Laplace over [i0, i1) of three stored lines, clamped to T's largest value.
template <typename T>
[[gnu::always_inline]] inline void laplaceLineT(const std::byte* u, const std::byte* c, const std::byte* d, int i0,
                                                int i1, std::byte* o) {
    const int top = std::numeric_limits<T>::max();
    for (int i = i0; i < i1; ++i) {
        const int g = std::abs(static_cast<int>(loadAt<T>(u, i)) + loadAt<T>(d, i) + loadAt<T>(c, i - 1) +
                               loadAt<T>(c, i + 1) - 4 * static_cast<int>(loadAt<T>(c, i)));
        const T v = static_cast<T>(g < top ? g : top);
        std::memcpy(o + static_cast<std::size_t>(i) * sizeof(T), &v, sizeof(T));
    }
}
TARNU_TARGET_CLONES void laplaceLine8(const std::byte* u, const std::byte* c, const std::byte* d, int i0, int i1,
                                      std::byte* o) {
    laplaceLineT<std::uint8_t>(u, c, d, i0, i1, o);
}
TARNU_TARGET_CLONES void laplaceLine16(const std::byte* u, const std::byte* c, const std::byte* d, int i0, int i1,
                                       std::byte* o) {
    laplaceLineT<std::uint16_t>(u, c, d, i0, i1, o);
}

/// Writes line y (copied from the stored input where the caller has not written) and its
/// statistics from a min/max pass over the finished line.
void finishStored(BandContext& ctx, int y, int w, bool eight) {
    const ValueStats& st = ctx.stats();
    const std::int32_t smin = st.hasValues() ? static_cast<std::int32_t>(st.min) : 0;
    const std::int32_t smax = st.hasValues() ? static_cast<std::int32_t>(st.max) : 0;
    LineRange r{};
    if (eight) range8(ctx.storedOut(y).data(), w, smin, smax, r);
    else range16(ctx.storedOut(y).data(), w, smin, smax, r);
    ctx.putStored(y, r);
}

/// Copies the stored input line into the output line (same format): the values of lines and
/// columns outside the inner area.
void copyStored(BandContext& ctx, int y) {
    const std::span<const std::byte> in = ctx.storedLine(0, y);
    std::memcpy(ctx.storedOut(y).data(), in.data(), in.size());
}

/// The same for a line of the inner area: only its columns outside [i0, i1), which the
/// filter does not write.
void copyStoredBorder(BandContext& ctx, int y, int i0, int i1, int pixelBytes) {
    const std::span<const std::byte> in = ctx.storedLine(0, y);
    std::byte* out = ctx.storedOut(y).data();
    const std::size_t a = static_cast<std::size_t>(i0) * static_cast<std::size_t>(pixelBytes);
    const std::size_t b = static_cast<std::size_t>(i1) * static_cast<std::size_t>(pixelBytes);
    if (b <= a) {
        std::memcpy(out, in.data(), in.size());
        return;
    }
    std::memcpy(out, in.data(), a);
    std::memcpy(out + b, in.data() + b, in.size() - b);
}

/// Roberts cross: |v(x, y+1) - v(x+1, y)| + |v(x+1, y+1) - v(x, y)|. Its own edge rule: the
/// bottom line of the area keeps its values and the last column of every other line takes the
/// value of the same column on the line below.
class RobertsFilter final : public CFilterOp {
public:
    RobertsFilter() : CFilterOp(FilterKind::Roberts, 2, 2) {}
    Rect innerArea(const Rect& a) const override {
        return {a.left, a.top, std::max(a.left, a.right - 1), std::max(a.top, a.bottom - 1)};
    }

protected:
    void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                    Scratch*) const override {
        const std::span<const double> v0 = ctx.line(0, y), v1 = ctx.line(0, y + 1);
        const int n = inner.width();
        for (int i = 0; i < n; ++i)
            out[at(i)] = std::abs(v1[at(i)] - v0[at(i + 1)]) + std::abs(v1[at(i + 1)] - v0[at(i)]);
        out[at(area.width() - 1)] = v1[at(area.width() - 1)];
    }
};

/// Sobel: |Gx| + |Gy| with Gx = left column - right column and Gy = lower line - upper line,
/// each weighted 1, 2, 1.
class SobelFilter final : public CFilterOp {
public:
    SobelFilter() : CFilterOp(FilterKind::Sobel, 3, 3) {}

protected:
    Result beginRun(const Rect&) override {
        m_fast = fastIntegerCase(*m_inputs[0], outputFormatCode());
        return Result::success();
    }
    void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                    Scratch*) const override {
        const double* u = ctx.line(0, y - 1).data();
        const double* c = ctx.line(0, y).data();
        const double* d = ctx.line(0, y + 1).data();
        const int i0 = inner.left - area.left, i1 = inner.right - area.left;
        for (int i = i0; i < i1; ++i) {
            const double gx = (u[i - 1] + 2 * c[i - 1] + d[i - 1]) - (u[i + 1] + 2 * c[i + 1] + d[i + 1]);
            const double gy = (d[i - 1] + 2 * d[i] + d[i + 1]) - (u[i - 1] + 2 * u[i] + u[i + 1]);
            out[at(i)] = std::abs(gx) + std::abs(gy);
        }
    }
    bool filterBandStored(BandContext& ctx, int firstLine, int endLine) const override {
        if (!m_fast) return false;
        if (m_inputs[0]->formatCode() == 8) band<std::uint8_t>(ctx, firstLine, endLine);
        else band<std::uint16_t>(ctx, firstLine, endLine);
        return true;
    }

private:
    template <typename T> void band(BandContext& ctx, int firstLine, int endLine) const {
        const Rect area = ctx.region();
        const Rect inner = innerArea(area);
        const int i0 = inner.left - area.left, i1 = inner.right - area.left;
        constexpr bool eight = sizeof(T) == 1;
        for (int y = endLine - 1; y >= firstLine; --y) {
            if (y < inner.top || y >= inner.bottom) copyStored(ctx, y);
            else copyStoredBorder(ctx, y, i0, i1, eight ? 1 : 2);
            if (y >= inner.top && y < inner.bottom) {
                const std::byte* u = ctx.storedLine(0, y - 1).data();
                const std::byte* c = ctx.storedLine(0, y).data();
                const std::byte* d = ctx.storedLine(0, y + 1).data();
                if (eight) sobelLine8(u, c, d, i0, i1, ctx.storedOut(y).data());
                else sobelLine16(u, c, d, i0, i1, ctx.storedOut(y).data());
            }
            finishStored(ctx, y, area.width(), eight);
        }
    }
    bool m_fast = false;
};

/// Four-neighbour Laplace: |v(x, y-1) + v(x, y+1) + v(x-1, y) + v(x+1, y) - 4 v(x, y)|.
class LaplaceFilter final : public CFilterOp {
public:
    LaplaceFilter() : CFilterOp(FilterKind::Laplace, 3, 3) {}

protected:
    Result beginRun(const Rect&) override {
        m_fast = fastIntegerCase(*m_inputs[0], outputFormatCode());
        return Result::success();
    }
    bool filterBandStored(BandContext& ctx, int firstLine, int endLine) const override {
        if (!m_fast) return false;
        const Rect area = ctx.region();
        const Rect inner = innerArea(area);
        const int i0 = inner.left - area.left, i1 = inner.right - area.left;
        const bool eight = m_inputs[0]->formatCode() == 8;
        for (int y = endLine - 1; y >= firstLine; --y) {
            if (y < inner.top || y >= inner.bottom) copyStored(ctx, y);
            else copyStoredBorder(ctx, y, i0, i1, eight ? 1 : 2);
            if (y >= inner.top && y < inner.bottom) {
                const std::byte* u = ctx.storedLine(0, y - 1).data();
                const std::byte* c = ctx.storedLine(0, y).data();
                const std::byte* d = ctx.storedLine(0, y + 1).data();
                if (eight) laplaceLine8(u, c, d, i0, i1, ctx.storedOut(y).data());
                else laplaceLine16(u, c, d, i0, i1, ctx.storedOut(y).data());
            }
            finishStored(ctx, y, area.width(), eight);
        }
        return true;
    }
    bool m_fast = false;

    void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                    Scratch*) const override {
        const double* u = ctx.line(0, y - 1).data();
        const double* c = ctx.line(0, y).data();
        const double* d = ctx.line(0, y + 1).data();
        const int i0 = inner.left - area.left, i1 = inner.right - area.left;
        for (int i = i0; i < i1; ++i) out[at(i)] = std::abs(u[i] + d[i] + c[i - 1] + c[i + 1] - 4 * c[i]);
    }
};

/// The mean of the window: the column sums of the window's lines, summed across the window's
/// columns and multiplied by 1 / (columns x rows).
class MeanFilter final : public CFilterOp {
public:
    MeanFilter(int columns, int rows) : CFilterOp(FilterKind::Mean, columns, rows) {}

protected:
    Result beginRun(const Rect&) override {
        m_fast = fastIntegerCase(*m_inputs[0], outputFormatCode());
        return Result::success();
    }
    std::unique_ptr<Scratch> makeScratch(int width) const override { return std::make_unique<LineScratch>(width); }
    void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                    Scratch* scratch) const override {
        auto& s = static_cast<LineScratch&>(*scratch);
        double* colsum = s.a.data();
        const int w = area.width();
        std::fill(colsum, colsum + w, 0.0);
        for (int dy = -(m_rows / 2); dy <= m_rows / 2; ++dy) {
            const double* l = ctx.line(0, y + dy).data();
            for (int i = 0; i < w; ++i) colsum[i] += l[i];
        }
        const int i0 = inner.left - area.left, i1 = inner.right - area.left, c2 = m_columns / 2;
        double* acc = s.b.data();
        std::fill(acc + i0, acc + i1, 0.0);
        for (int dx = -c2; dx <= c2; ++dx)
            for (int i = i0; i < i1; ++i) acc[i] += colsum[i + dx];
        const double inv = 1.0 / (static_cast<double>(m_columns) * m_rows);
        for (int i = i0; i < i1; ++i) out[at(i)] = acc[i] * inv;
    }
    bool filterBandStored(BandContext& ctx, int firstLine, int endLine) const override {
        if (!m_fast) return false;
        if (m_inputs[0]->formatCode() == 8) band<std::uint8_t>(ctx, firstLine, endLine);
        else band<std::uint16_t>(ctx, firstLine, endLine);
        return true;
    }

private:
    template <typename T> void band(BandContext& ctx, int firstLine, int endLine) const {
        const Rect area = ctx.region();
        const Rect inner = innerArea(area);
        const int w = area.width();
        const int i0 = inner.left - area.left, i1 = inner.right - area.left, c2 = m_columns / 2, r2 = m_rows / 2;
        constexpr bool eight = sizeof(T) == 1;
        std::vector<std::uint32_t> colsum(2 * at(w)); // column sums, then window sums
        std::vector<const std::byte*> lines(at(m_rows));
        const double inv = 1.0 / (static_cast<double>(m_columns) * m_rows);
        for (int y = endLine - 1; y >= firstLine; --y) {
            if (y < inner.top || y >= inner.bottom) copyStored(ctx, y);
            else copyStoredBorder(ctx, y, i0, i1, eight ? 1 : 2);
            if (y >= inner.top && y < inner.bottom) {
                for (int r = 0; r < m_rows; ++r) lines[at(r)] = ctx.storedLine(0, y - r2 + r).data();
                if (eight) meanLine8(lines.data(), m_rows, w, i0, i1, c2, inv, colsum.data(), ctx.storedOut(y).data());
                else meanLine16(lines.data(), m_rows, w, i0, i1, c2, inv, colsum.data(), ctx.storedOut(y).data());
            }
            finishStored(ctx, y, w, eight);
        }
    }
    bool m_fast = false;
};

/// A user kernel laid over the window as shown in its grid (top row over the window's upper
/// line, left column over its left column, no mirroring): offset + (sum of coefficient x
/// value) x (1 / gain), with 1 / gain computed once per run.
class CustomFilter final : public CFilterOp {
public:
    explicit CustomFilter(const FilterKernel& k) : CFilterOp(FilterKind::Custom, k.columns, k.rows), m_kernel(k) {}

protected:
    Result beginRun(const Rect&) override {
        m_invGain = 1.0 / static_cast<double>(m_kernel.gain);
        return Result::success();
    }
    std::unique_ptr<Scratch> makeScratch(int width) const override { return std::make_unique<LineScratch>(width); }
    void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                    Scratch* scratch) const override {
        auto& s = static_cast<LineScratch&>(*scratch);
        const int i0 = inner.left - area.left, i1 = inner.right - area.left, c2 = m_columns / 2, r2 = m_rows / 2;
        double* acc = s.a.data();
        std::fill(acc + i0, acc + i1, 0.0);
        for (int ky = 0; ky < m_rows; ++ky) {
            const double* l = ctx.line(0, y - r2 + ky).data();
            for (int kx = 0; kx < m_columns; ++kx) {
                const double c = m_kernel.at(ky, kx);
                const double* src = l + (kx - c2);
                for (int i = i0; i < i1; ++i) acc[i] += c * src[i];
            }
        }
        const double offset = m_kernel.offset;
        for (int i = i0; i < i1; ++i) out[at(i)] = offset + acc[i] * m_invGain;
    }

private:
    FilterKernel m_kernel;
    double m_invGain = 1.0;
};

} // namespace

namespace detail {

std::unique_ptr<CMultiImageOp> makeRobertsFilter(const FilterParams&) { return std::make_unique<RobertsFilter>(); }
std::unique_ptr<CMultiImageOp> makeSobelFilter(const FilterParams&) { return std::make_unique<SobelFilter>(); }
std::unique_ptr<CMultiImageOp> makeLaplaceFilter(const FilterParams&) { return std::make_unique<LaplaceFilter>(); }
std::unique_ptr<CMultiImageOp> makeMeanFilter(const FilterParams& p) {
    return std::make_unique<MeanFilter>(p.columns, p.rows);
}
std::unique_ptr<CMultiImageOp> makeCustomFilter(const FilterParams& p) {
    return std::make_unique<CustomFilter>(p.kernel);
}

} // namespace detail

} // namespace tarnu
