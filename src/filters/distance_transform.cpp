#include "filters/distance_transform.h"
#include "filters/filter_table.h"

#include "base/clones.h"
#include "base/parallel.h"
#include "image/row_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnu {

void squaredDistanceLine(std::span<const float> f, std::span<float> d, std::span<int> v, std::span<float> z,
                         std::span<const float> halfInverse) {
    const int n = static_cast<int>(f.size());
    const bool multiply = halfInverse.size() > f.size();
    int k = -1; // index of the last vertex of the envelope
    for (int q = 0; q < n; ++q) {
        const float fq = f[static_cast<std::size_t>(q)];
        if (fq == kNoFeature) continue;
        // A parabola lying above one of its neighbours' everywhere (2 f[q] >= f[q-1] + f[q+1]
        // + 2) is never part of the envelope.
        if (q > 0 && q + 1 < n &&
            2.0f * fq >= f[static_cast<std::size_t>(q) - 1] + f[static_cast<std::size_t>(q) + 1] + 2.0f)
            continue;
        const float qf = static_cast<float>(q);
        const float hq = fq + qf * qf;
        if (k < 0) {
            k = 0;
            v[0] = q;
            z[0] = -kNoFeature;
            z[1] = kNoFeature;
            continue;
        }
        float s;
        for (;;) {
            const int p = v[static_cast<std::size_t>(k)];
            const float pf = static_cast<float>(p);
            const float num = hq - (f[static_cast<std::size_t>(p)] + pf * pf);
            s = multiply ? num * halfInverse[static_cast<std::size_t>(q - p)] : num / (2.0f * qf - 2.0f * pf);
            if (s <= z[static_cast<std::size_t>(k)] && k > 0) {
                --k;
                continue;
            }
            break;
        }
        if (s <= z[static_cast<std::size_t>(k)]) {
            // Only the first vertex is left and the new parabola lies below it everywhere.
            v[0] = q;
            z[0] = -kNoFeature;
            z[1] = kNoFeature;
            continue;
        }
        ++k;
        v[static_cast<std::size_t>(k)] = q;
        z[static_cast<std::size_t>(k)] = s;
        z[static_cast<std::size_t>(k) + 1] = kNoFeature;
    }
    if (k < 0) {
        std::fill(d.begin(), d.end(), kNoFeature);
        return;
    }
    int j = 0;
    for (int x = 0; x < n; ++x) {
        const float xf = static_cast<float>(x);
        while (z[static_cast<std::size_t>(j) + 1] < xf) ++j;
        const int p = v[static_cast<std::size_t>(j)];
        const float dx = xf - static_cast<float>(p);
        d[static_cast<std::size_t>(x)] = dx * dx + f[static_cast<std::size_t>(p)];
    }
}

namespace {

/// Square roots of a row of squared distances; pixels no feature reaches take outNull.
TARNU_TARGET_CLONES void rootsOfRow(float* line, int n, float outNull) {
    for (int x = 0; x < n; ++x) {
        const float d = line[x];
        line[x] = d < kNoFeature ? std::sqrt(d) : outNull;
    }
}

/// The statistics of a row of distances (non-negative floats or NaN), as adding every value
/// would give them. Non-negative floats order like their bit patterns as integers, and the
/// selections are written with masks, so both passes vectorise.
TARNU_TARGET_CLONES void statsOfRow(const float* line, int n, ValueStats& out) {
    constexpr std::int32_t kInfBits = 0x7f800000; // NaN patterns lie above it
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    std::int32_t lo = kMax, hi = kMin;
    for (int i = 0; i < n; ++i) {
        std::int32_t b;
        std::memcpy(&b, line + i, sizeof b);
        const std::int32_t nan = -static_cast<std::int32_t>(b > kInfBits);
        lo = std::min(lo, (b & ~nan) | (kMax & nan));
        hi = std::max(hi, (b & ~nan) | (kMin & nan));
    }
    ValueStats s;
    if (lo <= kInfBits) {
        std::int32_t lo2 = kMax, hi2 = kMin;
        for (int i = 0; i < n; ++i) {
            std::int32_t b;
            std::memcpy(&b, line + i, sizeof b);
            const std::int32_t notAbove = -static_cast<std::int32_t>(b <= lo || b > kInfBits);
            const std::int32_t notBelow = -static_cast<std::int32_t>(b >= hi);
            lo2 = std::min(lo2, (b & ~notAbove) | (kMax & notAbove));
            hi2 = std::max(hi2, (b & ~notBelow) | (kMin & notBelow));
        }
        auto value = [](std::int32_t bits) {
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return static_cast<double>(f);
        };
        s.min = value(lo);
        s.max = value(hi);
        if (lo2 <= kInfBits) s.secondLow = value(lo2);
        if (hi2 >= 0) s.secondHigh = value(hi2);
    }
    out = s;
}

constexpr int kRowBand = 64;
constexpr int kColumnStrip = 512;

} // namespace

DistanceTransformOp::DistanceTransformOp() {
    // Pixels are features by their value alone, null or not.
    m_inputNulls = InputNulls::Ignore;
}

namespace detail {
std::unique_ptr<CMultiImageOp> makeDistanceTransform(const FilterParams&) {
    return std::make_unique<DistanceTransformOp>();
}
} // namespace detail

Result DistanceTransformOp::run(CDIB& output) {
    if (Result r = checkInputs(); !r) return r;
    const CDIB& in = *m_inputs[0];
    const int W = in.width(), H = in.height();
    m_outputNull = outputNullFor(32, DataKind::Float);
    const float outNull = static_cast<float>(m_outputNull);

    CDIB out;
    if (!out.AllocateImage(W, H, 34)) return Result::fail(Msg::OutOfMemory);
    PackedBitmap& target = out.raw();
    auto lineOf = [&](int y) { return reinterpret_cast<float*>(target.row(y).data()); };
    const long long total = static_cast<long long>(W) + H;
    const int chunk = std::max(1, threadCount()) * 2;

    // The transform is separable, and the one-dimensional transform of a line of features is
    // simply the distance to the nearest feature on either side. So the vertical distances come
    // first, swept down and up the image a strip of columns at a time (rows stay contiguous in
    // memory), and the envelope of parabolas then runs along each row. Both orders give the
    // exact squared distances; this one never walks the image column-wise.
    parallelBands(W, kColumnStrip, [&](int, int x0, int x1) {
        const int n = x1 - x0;
        std::vector<double> values(static_cast<std::size_t>(n));
        // Down: 0 on a feature (value exactly 1), else one more than the pixel above; the
        // largest float, which absorbs the + 1, where no feature lies above.
        for (int y = 0; y < H; ++y) {
            readRow(0, y, x0, n, values.data());
            float* line = lineOf(y) + x0;
            const float* above = y > 0 ? lineOf(y - 1) + x0 : nullptr;
            for (int i = 0; i < n; ++i) {
                const float up = above ? above[i] + 1.0f : kNoFeature;
                line[i] = values[static_cast<std::size_t>(i)] == 1.0 ? 0.0f : up;
            }
        }
        // Up: the nearer of the two sides (the distance of the line below plus one), squared.
        std::vector<float> below(static_cast<std::size_t>(n), kNoFeature);
        for (int y = H - 1; y >= 0; --y) {
            float* line = lineOf(y) + x0;
            float* next = below.data();
            for (int i = 0; i < n; ++i) {
                const float d = std::min(line[i], next[i] + 1.0f);
                next[i] = d;
                line[i] = d == kNoFeature ? kNoFeature : d * d;
            }
        }
    });
    if (m_progress && !m_progress->report(H, total)) return Result::fail(Msg::Cancelled);

    // Rows: the envelope over each row from an unchanged copy, then the square root; pixels
    // that no feature reaches become the output null. Statistics per band, merged in order.
    const int rowBands = (H + kRowBand - 1) / kRowBand;
    std::vector<ValueStats> bandStats(static_cast<std::size_t>(rowBands));
    std::vector<OutputNullCounts> bandCounts(static_cast<std::size_t>(rowBands));
    // A chosen output null keeps the distances off it (a null of 0 would otherwise take every
    // feature pixel).
    const OutputNullGuard guard(m_outputNull, 32, DataKind::Float);
    std::vector<float> halfInverse(static_cast<std::size_t>(W) + 1, 0.0f);
    for (int k = 1; k <= W; ++k) halfInverse[static_cast<std::size_t>(k)] = 1.0f / (2.0f * static_cast<float>(k));
    for (int b0 = 0; b0 < rowBands; b0 += chunk) {
        const int y0 = b0 * kRowBand;
        const int y1 = std::min(H, (b0 + chunk) * kRowBand);
        parallelBands(y1 - y0, kRowBand, [&](int bi, int r0, int r1) {
            std::vector<float> f(static_cast<std::size_t>(W));
            std::vector<int> v(static_cast<std::size_t>(W));
            std::vector<float> z(static_cast<std::size_t>(W) + 1);
            for (int y = y0 + r0; y < y0 + r1; ++y) {
                float* line = lineOf(y);
                std::copy(line, line + W, f.begin());
                squaredDistanceLine(f, std::span<float>(line, static_cast<std::size_t>(W)), v, z, halfInverse);
                ValueStats& st = bandStats[static_cast<std::size_t>(b0 + bi)];
                if (std::isnan(outNull)) {
                    rootsOfRow(line, W, outNull);
                    ValueStats row;
                    statsOfRow(line, W, row);
                    st.merge(row);
                } else {
                    OutputNullCounts& c = bandCounts[static_cast<std::size_t>(b0 + bi)];
                    for (int x = 0; x < W; ++x) {
                        const float d = line[x];
                        if (!(d < kNoFeature)) {
                            line[x] = outNull;
                            ++c.nulls;
                            continue;
                        }
                        const float r = std::sqrt(d);
                        if (guard.mayHit(r) && guard.hits(r)) {
                            line[x] = static_cast<float>(guard.aside(r));
                            ++c.steppedAside;
                        } else {
                            line[x] = r;
                        }
                    }
                    addRowStats(target.row(y).data(), 32, DataKind::Float, W, st);
                }
            }
        });
        if (m_progress && !m_progress->report(H + static_cast<long long>(y1) * W / H, total))
            return Result::fail(Msg::Cancelled);
    }

    ValueStats stats;
    for (const ValueStats& s : bandStats) stats.merge(s);
    m_nullCounts = {};
    for (const OutputNullCounts& c : bandCounts) m_nullCounts.add(c);
    m_outStats = stats;
    out.setStats(stats);
    // Pixels no feature reaches are null, so the output always says what marks them.
    out.setNull(m_outputNull, 0);
    out.DeriveDisplayRange();
    out.BuildDisplay(out.displayLower(), out.displayUpper(), 0, 256, nullptr);
    out.setFileFormat(3);
    output.MoveFrom(out);
    return Result::success();
}

} // namespace tarnu
