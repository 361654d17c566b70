/*
 * Principal component analysis of a set of images, run as an operation with several steps. Step 0
 * (analyse) reads the region row by row in parallel bands. Its first pass sums each band over the
 * pixels where no band is null, which gives the means. Its second pass sums the products of the
 * deviations into a covariance matrix, which can be turned into a correlation matrix. JacobiEigen
 * diagonalises a copy of that matrix, SortEigen orders the result from the largest eigenvalue
 * down, and the outcome is kept in m_result. Each later step k writes component k through a
 * ComponentOp weighted by eigenvector column k-1; Reports builds tables from m_result, and RunPCA
 * runs every step in order.
 */
#include "analysis/pca.h"

#include "analysis/table_doc.h"
#include "base/clones.h"
#include "base/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarnu {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// When the matrix is still not diagonal after this many sweeps, JacobiEigen checks it once more
// and may report that it did not converge.
constexpr int kMaxSweeps = 50;

/// Rotates the pair (a[i][j], a[k][l]) of a row-major n x n matrix.
inline void rotate(std::vector<double>& a, int n, int i, int j, int k, int l, double s, double tau) {
    double& x = a[static_cast<std::size_t>(i) * n + j];
    double& y = a[static_cast<std::size_t>(k) * n + l];
    // Both updates need the old values. With tau = s/(1+c) the two formulas equal x·c − y·s and
    // y·c + x·s, but they round less.
    const double g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}

/// The sum of a[i] x b[i] over n values, four at a time.
TARNU_TARGET_CLONES double dot(const double* a, const double* b, int n) {
    // The four separate sums let the multiplies overlap. Because they are added in a different
    // order than a plain loop would use, the last bits can differ.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    // This loop handles what is left when n is not a multiple of four; for example, n = 10 leaves
    // two values after two blocks of four.
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

/// Whether any input can hold a null pixel: a null value, or float values that may be NaN.
bool inputsCanHoldNulls(const std::vector<const CDIB*>& inputs) {
    // A null entry in inputs is skipped rather than counted.
    for (const CDIB* d : inputs)
        if (d && (d->nullSpec().active() || d->isFloat())) return true;
    return false;
}

/// out (+)= w x the n stored values at src of type T, converted to double (the first band sets
/// out, the others add to it). One loop per stored type, so that the conversion and the sum
/// run together without a row of doubles in between.
template <typename T>
[[gnu::always_inline]] inline void addScaledT(const std::byte* __restrict src, int n, double w, double* __restrict out,
                                              bool first) {
    // Assigning for the first band means out need not be cleared before the sum starts.
    if (first) {
        for (int x = 0; x < n; ++x) {
            T v;
            // Copying with memcpy reads a T from a byte address that may not be aligned for T,
            // without undefined behaviour.
            std::memcpy(&v, src + static_cast<std::size_t>(x) * sizeof(T), sizeof(T));
            out[x] = w * static_cast<double>(v);
        }
    } else {
        for (int x = 0; x < n; ++x) {
            T v;
            std::memcpy(&v, src + static_cast<std::size_t>(x) * sizeof(T), sizeof(T));
            out[x] += w * static_cast<double>(v);
        }
    }
}

// Each stored type gets a named function so that its address fits the AddScaled pointer type.
TARNU_TARGET_CLONES void addScaledU8(const std::byte* s, int n, double w, double* o, bool f) {
    addScaledT<std::uint8_t>(s, n, w, o, f);
}
TARNU_TARGET_CLONES void addScaledS8(const std::byte* s, int n, double w, double* o, bool f) {
    addScaledT<std::int8_t>(s, n, w, o, f);
}
TARNU_TARGET_CLONES void addScaledU16(const std::byte* s, int n, double w, double* o, bool f) {
    addScaledT<std::uint16_t>(s, n, w, o, f);
}
TARNU_TARGET_CLONES void addScaledS16(const std::byte* s, int n, double w, double* o, bool f) {
    addScaledT<std::int16_t>(s, n, w, o, f);
}
TARNU_TARGET_CLONES void addScaledU32(const std::byte* s, int n, double w, double* o, bool f) {
    addScaledT<std::uint32_t>(s, n, w, o, f);
}
TARNU_TARGET_CLONES void addScaledS32(const std::byte* s, int n, double w, double* o, bool f) {
    addScaledT<std::int32_t>(s, n, w, o, f);
}
TARNU_TARGET_CLONES void addScaledF32(const std::byte* s, int n, double w, double* o, bool f) {
    addScaledT<float>(s, n, w, o, f);
}

using AddScaled = void (*)(const std::byte*, int, double, double*, bool);

AddScaled addScaledFor(const CDIB& d) {
    const int bits = d.dataBlock().bits();
    // An image without raw data is read as unsigned.
    const DataKind kind = d.hasRaw() ? d.dataKind() : DataKind::Unsigned;
    switch (bits) {
    case 8: return kind == DataKind::Signed ? addScaledS8 : addScaledU8;
    case 16: return kind == DataKind::Signed ? addScaledS16 : addScaledU16;
    // For 32 bits, float is checked first, then signed; every other kind is read as unsigned. Any
    // other bit depth returns nullptr, which sends processBand to the framework path.
    case 32: return kind == DataKind::Float ? addScaledF32 : (kind == DataKind::Signed ? addScaledS32 : addScaledU32);
    default: return nullptr;
    }
}

/// One principal component: the sum of the bands times the component's weights; NaN (a null
/// band) stays NaN and is written as the output null.
class ComponentOp final : public CMultiImageOp {
public:
    // When some band can be null, nulls are replaced by NaN, and the NaN carries through
    // processRow's sum into the output pixel. When no band can be null, input null handling is
    // skipped.
    ComponentOp(std::vector<double> weights, bool nulls) : m_weights(std::move(weights)), m_nullable(nulls) {
        // No null is planned: the output gets one where a band is null.
        m_carriesNull = false;
        if (nulls) {
            m_inputNulls = InputNulls::Replace;
            m_nullSubstitute = kNaN;
        } else {
            m_inputNulls = InputNulls::Ignore;
        }
    }

protected:
    void processBand(BandContext& ctx, int firstLine, int endLine) const override {
        // Inputs that cannot be null are summed straight from their stored values; nulls need
        // the framework's rows with their null handling.
        std::vector<AddScaled> add;
        // When m_nullable is set, every entry is nullptr, so the whole band goes through the
        // framework's rows.
        for (const CDIB* d : m_inputs) add.push_back(m_nullable ? nullptr : addScaledFor(*d));
        // The framework path is taken when any input needs null handling or has an unsupported
        // depth, or when ctx asks for whole input lines.
        if (std::find(add.begin(), add.end(), nullptr) != add.end() || ctx.wholeInputLines()) {
            CMultiImageOp::processBand(ctx, firstLine, endLine);
            return;
        }
        const std::span<double> out = ctx.out();
        const int n = static_cast<int>(out.size());
        // For each row, band 0 sets out, the other bands add to it, and put(y) writes the finished
        // row.
        for (int y = firstLine; y < endLine; ++y) {
            for (std::size_t i = 0; i < add.size(); ++i)
                add[i](ctx.storedLine(static_cast<int>(i), y).data(), n, m_weights[i], out.data(), i == 0);
            ctx.put(y);
        }
    }
    // Computes the same weighted sum on rows already converted to double. For each pixel, a NaN in
    // any band makes that output pixel NaN.
    void processRow(std::span<const std::span<const double>> in, std::span<double> out, int) const override {
        const std::size_t n = out.size();
        const double w0 = m_weights[0];
        const double* r0 = in[0].data();
        double* o = out.data();
        for (std::size_t x = 0; x < n; ++x) o[x] = w0 * r0[x];
        for (std::size_t i = 1; i < in.size(); ++i) {
            const double w = m_weights[i];
            const double* r = in[i].data();
            for (std::size_t x = 0; x < n; ++x) o[x] += w * r[x];
        }
    }

private:
    std::vector<double> m_weights;
    bool m_nullable; // some band can hold a null pixel
};

std::string pcLabel(int k) {
    // The 24 bytes hold "pc" followed by any int; for example, k = 3 gives "pc3".
    char buf[24];
    std::snprintf(buf, sizeof buf, "pc%d", k);
    return buf;
}

} // namespace

// ---- the eigen decomposition ----------------------------------------------------------------

JacobiResult JacobiEigen(std::vector<double>& a, int n) {
    JacobiResult r;
    // An empty or too short matrix gets back a default JacobiResult with no values and no vectors.
    if (n <= 0 || a.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) return r;
    const std::size_t N = static_cast<std::size_t>(n);
    auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i) * N + static_cast<std::size_t>(j)]; };
    // The vectors start as the identity matrix and take every rotation on their columns, so column
    // j ends as the eigenvector for values[j].
    r.vectors.assign(N * N, 0.0);
    for (std::size_t i = 0; i < N; ++i) r.vectors[i * N + i] = 1.0;
    // Work on the upper triangle from a symmetric start (the lower triangle is kept).
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) at(i, j) = at(j, i);
    // d holds the current diagonal, b holds the diagonal at the start of the sweep, and z holds
    // this sweep's changes. Folding z into b once per sweep limits rounding.
    std::vector<double> d(N), b(N), z(N, 0.0);
    for (int i = 0; i < n; ++i) d[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)] = at(i, i);

    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        // sm is the sum of the absolute values above the diagonal; exactly zero means the matrix
        // is diagonal.
        double sm = 0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) sm += std::fabs(at(p, q));
        if (sm == 0.0) {
            r.converged = true;
            break;
        }
        ++r.sweeps;
        int rotations = 0;
        // In the first four sweeps, only elements above a fifth of the mean off-diagonal size are
        // rotated; for example, n = 3 and sm = 0.9 give 0.2·0.9/9 = 0.02. After that, every
        // element is rotated.
        const double threshold = sweep < 4 ? 0.2 * sm / (static_cast<double>(n) * n) : 0.0;
        for (int p = 0; p < n - 1; ++p) {
            for (int q = p + 1; q < n; ++q) {
                double& apq = at(p, q);
                double& dp = d[static_cast<std::size_t>(p)];
                double& dq = d[static_cast<std::size_t>(q)];
                const double g = 100.0 * std::fabs(apq);
                // After sweep four, an element whose 100 times its size still cannot change either
                // diagonal value in floating point is set to zero without a rotation.
                if (sweep > 4 && std::fabs(dp) + g == std::fabs(dp) && std::fabs(dq) + g == std::fabs(dq)) {
                    apq = 0.0;
                    continue;
                }
                if (std::fabs(apq) <= threshold) continue;
                double h = dq - dp;
                double t;
                // When h dwarfs apq, t = apq/h avoids squaring a huge theta.
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = apq / h;
                } else {
                    // theta = (dq − dp)/(2·apq), and t is the smaller root of t² + 2θt − 1 = 0.
                    // This keeps |t| ≤ 1, so the rotation angle is at most 45 degrees.
                    const double theta = 0.5 * h / apq;
                    t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                    if (theta < 0.0) t = -t;
                }
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = t * c;
                const double tau = s / (1.0 + c);
                // h = t·apq is how much the two diagonal values move; z keeps the change for the
                // fold into b.
                h = t * apq;
                z[static_cast<std::size_t>(p)] -= h;
                z[static_cast<std::size_t>(q)] += h;
                dp -= h;
                dq += h;
                apq = 0.0;
                // Together the three loops cover rows and columns p and q on either side, using
                // only elements above the diagonal, so the lower triangle keeps the input.
                for (int j = 0; j < p; ++j) rotate(a, n, j, p, j, q, s, tau);
                for (int j = p + 1; j < q; ++j) rotate(a, n, p, j, j, q, s, tau);
                for (int j = q + 1; j < n; ++j) rotate(a, n, p, j, q, j, s, tau);
                // Applies the same rotation to eigenvector columns p and q.
                for (int j = 0; j < n; ++j) rotate(r.vectors, n, j, p, j, q, s, tau);
                ++rotations;
            }
        }
        r.rotationsPerSweep.push_back(rotations);
        for (std::size_t p = 0; p < N; ++p) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0;
        }
    }
    if (!r.converged) {
        // Fifty sweeps used up: converged all the same when nothing is left above the diagonal.
        double sm = 0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) sm += std::fabs(at(p, q));
        r.converged = sm == 0.0;
    }
    // Rebuilds the upper triangle from the untouched lower one, so a returns symmetric and holding
    // its input values.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) at(i, j) = at(j, i);
    // The values are unsorted, in the same order as the columns of vectors.
    r.values = std::move(d);
    return r;
}

void SortEigen(std::vector<double>& values, std::vector<double>& vectors, int n) {
    const std::size_t N = static_cast<std::size_t>(n);
    // A selection sort into descending order that moves each eigenvector column along with its
    // value.
    for (std::size_t i = 0; i + 1 < N; ++i) {
        std::size_t k = i;
        double p = values[i];
        // Because the test is >=, the last of several equal maxima is picked, so equal values can
        // still trade places.
        for (std::size_t j = i + 1; j < N; ++j)
            if (values[j] >= p) {
                k = j;
                p = values[j];
            }
        if (k == i) continue;
        // Since p already holds values[k], these two assignments complete the swap.
        values[k] = values[i];
        values[i] = p;
        for (std::size_t j = 0; j < N; ++j) std::swap(vectors[j * N + i], vectors[j * N + k]);
    }
}

std::vector<double> CorrelationOf(const std::vector<double>& c, int n) {
    const std::size_t N = static_cast<std::size_t>(n);
    std::vector<double> r(N * N, 0.0);
    // Computes r[i][j] = c[i][j] / sqrt(c[i][i]·c[j][j]) with 1 on the diagonal. For example, c11
    // = 4, c22 = 9 and c12 = 3 give 3/6 = 0.5. A band with zero variance gets 0 off the diagonal.
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j) {
            if (i == j) {
                r[i * N + j] = 1.0;
                continue;
            }
            const double v = c[i * N + i] * c[j * N + j];
            r[i * N + j] = v > 0 ? c[i * N + j] / std::sqrt(v) : 0.0;
        }
    return r;
}

// ---- the operation --------------------------------------------------------------------------

CPCAOp::CPCAOp() {
    m_requiredInputs = 2;
    // Until setOptions adds one step per component, the analysis is the only step.
    m_loopCount = 1;
}

void CPCAOp::setOptions(const PCAOptions& options) {
    m_options = options;
    // For example, 3 components give 4 steps: the analysis, then pc1 to pc3. A negative count
    // leaves only the analysis.
    m_loopCount = std::max(0, options.components) + 1;
}

std::string CPCAOp::componentName(int k) const {
    // For example, baseName "Scene" and k = 2 give "Scene pc2"; an empty baseName gives "pc2".
    return m_options.baseName.empty() ? pcLabel(k) : m_options.baseName + " " + pcLabel(k);
}

Result CPCAOp::run(CDIB& output) {
    // The steps run in order: step 0 analyses, and step k makes component k from m_result. After a
    // failure, every later call fails.
    if (m_failed || m_step >= m_loopCount) return Result::fail(Msg::BadArgument, "The analysis has no more steps.");
    // This is checked on every step, because the analysis yields one component per input image.
    if (m_options.components < 0 || m_options.components > static_cast<int>(m_inputs.size()))
        return Result::fail(Msg::BadArgument, "The number of components must lie between 0 and the number of images.");
    Result r = m_step == 0 ? analyse() : makeComponent(m_step, output);
    // A cancelled or failed step ends the analysis: no later component is made.
    if (!r) m_failed = true;
    else ++m_step;
    return r;
}

Result CPCAOp::analyse() {
    if (Result r = checkInputs(); !r) return r;
    const int n = static_cast<int>(m_inputs.size());
    const std::size_t N = static_cast<std::size_t>(n);
    const Rect whole = m_inputs[0]->wholeRect();
    // An empty region setting means the whole image; any other region is clipped to the image.
    const Rect region = m_settings.region.empty() ? whole : m_settings.region.intersected(whole);
    if (region.empty()) return Result::fail(Msg::BadArgument, "The region lies outside the image.");
    const bool nulls = inputsCanHoldNulls(m_inputs);
    // Nulls are replaced by NaN only when some input can hold them.
    m_inputNulls = nulls ? InputNulls::Replace : InputNulls::Ignore;
    m_nullSubstitute = kNaN;

    const int width = region.width();
    const int rows = region.height();
    const int bandRows = 32;
    // Rows are grouped into bands of 32, and bands run in chunks of twice the thread count, so
    // progress is reported and cancellation checked between chunks. For example, 100 rows make 4
    // bands, and with 4 threads one chunk of 8 covers them all.
    const int bands = (rows + bandRows - 1) / bandRows;
    const int chunk = std::max(1, threadCount()) * 2;
    if (m_progress) m_progress->begin(m_title.empty() ? "Principal component" : m_title);
    // Ends the progress on every return, including a cancelled pass.
    struct EndProgress {
        Progress* p;
        ~EndProgress() {
            if (p) p->end();
        }
    } endProgress{m_progress};

    // The rows of one band as doubles, with the pixels where any band is null marked.
    struct Rows {
        std::vector<double> values; // [band][x]
        std::vector<std::uint8_t> flags, invalid;
    };
    // Band i's row goes at values[i·width]. invalid is the OR of every band's flags, so a pixel
    // null in any band is left out of both passes. The lambda returns whether readRow returned
    // true for any band.
    auto readRows = [&](Rows& rw, int y) {
        rw.values.resize(N * static_cast<std::size_t>(width));
        rw.flags.resize(static_cast<std::size_t>(width));
        rw.invalid.assign(static_cast<std::size_t>(width), 0);
        bool any = false;
        for (int i = 0; i < n; ++i) {
            if (readRow(i, y, region.left, width, rw.values.data() + static_cast<std::size_t>(i) * width,
                        rw.flags.data())) {
                any = true;
                for (int x = 0; x < width; ++x)
                    rw.invalid[static_cast<std::size_t>(x)] |= rw.flags[static_cast<std::size_t>(x)];
            }
        }
        return any;
    };

    // Pass 1: the sums of each band over the pixels where no band is null.
    struct Sums {
        std::vector<double> sum;
        long long count = 0;
    };
    std::vector<Sums> sums(static_cast<std::size_t>(bands));
    // The two passes each report rows, so the progress reaches 2·rows at the end of the second.
    const long long total = 2LL * rows;
    for (int b0 = 0; b0 < bands; b0 += chunk) {
        const int b1 = std::min(bands, b0 + chunk);
        const int firstRow = b0 * bandRows, endRow = std::min(rows, b1 * bandRows);
        // Each band writes only its own Sums slot, so no lock is needed. Adding the slots in band
        // order gives the same totals whichever thread ran which band.
        parallelBands(endRow - firstRow, bandRows, [&](int bi, int r0, int r1) {
            Sums& s = sums[static_cast<std::size_t>(b0 + bi)];
            s.sum.assign(N, 0.0);
            Rows rw;
            for (int r = firstRow + r0; r < firstRow + r1; ++r) {
                const bool any = readRows(rw, region.top + r);
                for (int i = 0; i < n; ++i) {
                    const double* v = rw.values.data() + static_cast<std::size_t>(i) * width;
                    double acc = 0;
                    if (any) {
                        for (int x = 0; x < width; ++x)
                            if (!rw.invalid[static_cast<std::size_t>(x)]) acc += v[x];
                    } else {
                        for (int x = 0; x < width; ++x) acc += v[x];
                    }
                    s.sum[static_cast<std::size_t>(i)] += acc;
                }
                if (any) {
                    // count counts only the pixels that no band marked.
                    for (std::uint8_t f : rw.invalid) s.count += f ? 0 : 1;
                } else {
                    s.count += width;
                }
            }
        });
        if (m_progress && !m_progress->report(endRow, total)) return Result::fail(Msg::Cancelled);
    }
    std::vector<double> sum(N, 0.0);
    long long count = 0;
    for (const Sums& s : sums) {
        for (std::size_t i = 0; i < N; ++i) sum[i] += s.sum[i];
        count += s.count;
    }
    if (count == 0) return Result::fail(Msg::BadArgument, "Every pixel of the region is null in some image.");
    std::vector<double> mean(N);
    // For example, sums 30 and 60 over count 10 give means 3 and 6.
    for (std::size_t i = 0; i < N; ++i) mean[i] = sum[i] / static_cast<double>(count);

    // Pass 2: the sums of the products of the deviations from the means, lower triangle.
    const std::size_t pairs = N * (N + 1) / 2;
    // The lower triangle has N(N+1)/2 entries; N = 3 gives 6 entries, for (0,0), (1,0), (1,1),
    // (2,0), (2,1) and (2,2).
    std::vector<std::vector<double>> products(static_cast<std::size_t>(bands));
    for (int b0 = 0; b0 < bands; b0 += chunk) {
        const int b1 = std::min(bands, b0 + chunk);
        const int firstRow = b0 * bandRows, endRow = std::min(rows, b1 * bandRows);
        parallelBands(endRow - firstRow, bandRows, [&](int bi, int r0, int r1) {
            std::vector<double>& acc = products[static_cast<std::size_t>(b0 + bi)];
            acc.assign(pairs, 0.0);
            Rows rw;
            for (int r = firstRow + r0; r < firstRow + r1; ++r) {
                const bool any = readRows(rw, region.top + r);
                for (int i = 0; i < n; ++i) {
                    double* v = rw.values.data() + static_cast<std::size_t>(i) * width;
                    const double m = mean[static_cast<std::size_t>(i)];
                    // Replaces each value with its deviation from the band mean.
                    for (int x = 0; x < width; ++x) v[x] -= m;
                    // A pixel left out adds nothing to any product.
                    if (any)
                        for (int x = 0; x < width; ++x)
                            if (rw.invalid[static_cast<std::size_t>(x)]) v[x] = 0.0;
                }
                // k walks the lower triangle in the same row-by-row order as at pairs.
                std::size_t k = 0;
                for (int i = 0; i < n; ++i) {
                    const double* vi = rw.values.data() + static_cast<std::size_t>(i) * width;
                    for (int j = 0; j <= i; ++j, ++k)
                        acc[k] += dot(vi, rw.values.data() + static_cast<std::size_t>(j) * width, width);
                }
            }
        });
        // Pass 2 reports after the rows of pass 1, so its progress runs from rows to 2·rows.
        if (m_progress && !m_progress->report(rows + endRow, total)) return Result::fail(Msg::Cancelled);
    }
    std::vector<double> lower(pairs, 0.0);
    for (const auto& acc : products)
        for (std::size_t k = 0; k < pairs; ++k) lower[k] += acc[k];
    // A region of a single pixel is divided by 1.
    const double divisor = static_cast<double>(std::max<long long>(count, 2) - 1);
    std::vector<double> matrix(N * N);
    for (std::size_t i = 0, k = 0; i < N; ++i)
        for (std::size_t j = 0; j <= i; ++j, ++k) matrix[i * N + j] = matrix[j * N + i] = lower[k] / divisor;
    if (m_options.correlation) matrix = CorrelationOf(matrix, n);

    // JacobiEigen uses its argument as scratch space, so matrix stays as it was for the covariance
    // or correlation report.
    std::vector<double> work = matrix;
    JacobiResult eig = JacobiEigen(work, n);
    SortEigen(eig.values, eig.vectors, n);
    // With correlation, each eigenvector column is scaled by the square root of its eigenvalue;
    // for example, an eigenvalue of 2.25 scales its column by 1.5.
    if (m_options.correlation)
        for (std::size_t j = 0; j < N; ++j) {
            // A rounding error may leave an eigenvalue of a singular matrix just below zero.
            const double f = std::sqrt(std::max(0.0, eig.values[j]));
            for (std::size_t i = 0; i < N; ++i) eig.vectors[i * N + j] *= f;
        }
    // The trace is the sum of the eigenvalues; for example, values 3 and 1 give 75% and 25%. A
    // trace of zero or less gives 0% for every component.
    double trace = 0;
    for (double v : eig.values) trace += v;
    PCAResult result;
    result.bands = n;
    result.correlation = m_options.correlation;
    result.means = std::move(mean);
    result.matrix = std::move(matrix);
    result.eigenvalues = eig.values;
    result.eigenvectors = std::move(eig.vectors);
    result.explainedPercent.resize(N);
    for (std::size_t j = 0; j < N; ++j) result.explainedPercent[j] = trace > 0 ? eig.values[j] / trace * 100.0 : 0.0;
    result.pixels = count;
    result.sweeps = eig.sweeps;
    m_result = std::move(result);
    return Result::success();
}

Result CPCAOp::makeComponent(int k, CDIB& output) {
    const std::size_t N = static_cast<std::size_t>(m_result.bands);
    // The eigenvector matrix is N by N, so a change in the number of inputs would misread its
    // columns.
    if (N != m_inputs.size()) return Result::fail(Msg::BadArgument, "The images changed since the analysis.");
    std::vector<double> weights(N);
    // The weights are column k−1 of the eigenvectors, one per input image, in input order.
    for (std::size_t i = 0; i < N; ++i) weights[i] = m_result.eigenvectors[i * N + static_cast<std::size_t>(k - 1)];
    ComponentOp op(std::move(weights), inputsCanHoldNulls(m_inputs));
    op.setInputs(m_inputs);
    OpSettings settings = m_settings;
    // The component uses the operation's settings with the PCA's own output format.
    settings.outputFormat = m_options.outputFormat;
    op.configure(settings);
    op.setProgress(m_progress);
    if (Result r = op.prepare("Principal component", componentName(k)); !r) return r;
    if (m_progress) m_progress->begin(op.title());
    Result r = op.run(output);
    if (m_progress) m_progress->end();
    // The output statistics are kept only when the component succeeded.
    if (r) m_outStats = op.outputStats();
    return r;
}

std::vector<std::unique_ptr<CTableDoc>> CPCAOp::Reports(const std::vector<std::string>& bandNames) const {
    // Produces three tables: the covariance or correlation matrix, the eigenvectors with bands as
    // rows and components as columns, and the eigenvalues with their percent and running total. It
    // returns nothing when reports are off or the result has no bands.
    std::vector<std::unique_ptr<CTableDoc>> tables;
    const int n = m_result.bands;
    if (!m_options.reports || n == 0) return tables;
    std::vector<std::string> names;
    // A missing or empty band name becomes "Image 1", "Image 2" and so on, numbered from 1.
    for (int i = 0; i < n; ++i)
        names.push_back(static_cast<std::size_t>(i) < bandNames.size() &&
                                !bandNames[static_cast<std::size_t>(i)].empty()
                            ? bandNames[static_cast<std::size_t>(i)]
                            : "Image " + std::to_string(i + 1));
    std::vector<std::string> pcs;
    for (int k = 1; k <= n; ++k) pcs.push_back(pcLabel(k));
    const std::string base = m_options.baseName.empty() ? std::string("PCA") : m_options.baseName;
    const char* kind = m_result.correlation ? "Correlation" : "Covariance";

    std::vector<std::string> headers{kind};
    headers.insert(headers.end(), names.begin(), names.end());
    tables.push_back(makeMatrixTable(base + " " + kind, names, headers, m_result.matrix, 4));

    headers = {"PCA"};
    headers.insert(headers.end(), pcs.begin(), pcs.end());
    tables.push_back(makeMatrixTable(base + " Eigenvectors", names, headers, m_result.eigenvectors, 4));

    std::vector<double> values;
    double cumulative = 0;
    // The running total adds each share in turn; for example, 75 and 25 give 75 and 100.
    for (int k = 0; k < n; ++k) {
        const double share = m_result.explainedPercent[static_cast<std::size_t>(k)];
        cumulative += share;
        values.insert(values.end(), {m_result.eigenvalues[static_cast<std::size_t>(k)], share, cumulative});
    }
    tables.push_back(makeMatrixTable(base + " Eigenvalues", pcs,
                                     {"Eigenvalues", "Eigenvalue", "% of variance", "Cumulative %"}, std::move(values),
                                     4));
    return tables;
}

Result RunPCA(const std::vector<const CDIB*>& inputs, const PCAOptions& options, const Rect& region, Progress* progress,
              PCAResult& result, std::vector<CDIB>& components) {
    // Runs every step in order and keeps only the component images from step 1 on. On any failure
    // it returns that failure and leaves result and components untouched.
    CPCAOp op;
    op.setInputs(inputs);
    op.setOptions(options);
    OpSettings settings;
    settings.region = region;
    settings.outputFormat = options.outputFormat;
    op.configure(settings);
    op.setProgress(progress);
    if (Result r = op.prepare("Principal component", options.baseName); !r) return r;
    std::vector<CDIB> made;
    for (int step = 0; step < op.loopCount(); ++step) {
        CDIB out;
        if (Result r = op.run(out); !r) return r;
        // Step 0 only analyses, so its out is dropped.
        if (step > 0) made.push_back(std::move(out));
    }
    result = op.result();
    components = std::move(made);
    return Result::success();
}

} // namespace tarnu
