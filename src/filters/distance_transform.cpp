#include "filters/distance_transform.h"

#include "base/parallel.h"
#include "image/row_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tarnu {

void squaredDistanceLine(std::span<const float> f, std::span<float> d, std::span<int> v, std::span<float> z) {
    const int n = static_cast<int>(f.size());
    int k = -1; // index of the last vertex of the envelope
    for (int q = 0; q < n; ++q) {
        const float fq = f[static_cast<std::size_t>(q)];
        if (fq == kNoFeature) continue;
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
            s = (hq - (f[static_cast<std::size_t>(p)] + pf * pf)) / (2.0f * qf - 2.0f * pf);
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

/// Squared distance along a line of 0 (feature) and kNoFeature values: the distance to the
/// nearest feature on either side, squared; the same values the envelope gives for such a
/// line, without its divisions.
void featureLine(float* line, int n) {
    int last = -1;
    for (int x = 0; x < n; ++x) {
        if (line[x] == 0.0f) last = x;
        else if (last >= 0) line[x] = static_cast<float>(x - last); // distance to the left, for now
        else line[x] = -1.0f;                                     // no feature to the left yet
    }
    int next = -1;
    for (int x = n - 1; x >= 0; --x) {
        if (line[x] == 0.0f) {
            next = x;
            continue;
        }
        float best = line[x] < 0 ? kNoFeature : line[x];
        if (next >= 0) best = std::min(best, static_cast<float>(next - x));
        line[x] = best == kNoFeature ? kNoFeature : best * best;
    }
}

constexpr int kRowBand = 64;
constexpr int kColumnBlock = 16;

} // namespace

DistanceTransformOp::DistanceTransformOp() {
    m_nullHandling = false;
    m_outputFormat = 34;
}

Result DistanceTransformOp::run(CDIB& output) {
    if (Result r = checkInputs(); !r) return r;
    const CDIB& in = *m_inputs[0];
    const int W = in.width(), H = in.height();
    m_outputNull = outputNullFor(32, DataKind::Float);
    const float outNull = static_cast<float>(m_outputNull);

    std::vector<float> grid;
    try {
        grid.resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    } catch (const std::bad_alloc&) {
        return Result::fail(Msg::OutOfMemory);
    }
    CDIB out;
    if (!out.AllocateImage(W, H, 34)) return Result::fail(Msg::OutOfMemory);
    const long long total = static_cast<long long>(W) + H;
    auto lineOf = [&](int y) { return grid.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W); };

    // Rows: features (value exactly 1) become 0, everything else "no feature"; then the
    // squared distance along the row.
    const int chunk = std::max(1, threadCount()) * 2;
    const int rowBands = (H + kRowBand - 1) / kRowBand;
    for (int b0 = 0; b0 < rowBands; b0 += chunk) {
        const int y0 = b0 * kRowBand;
        const int y1 = std::min(H, (b0 + chunk) * kRowBand);
        parallelBands(y1 - y0, kRowBand, [&](int, int r0, int r1) {
            std::vector<double> values(static_cast<std::size_t>(W));
            for (int y = y0 + r0; y < y0 + r1; ++y) {
                readRow(0, y, 0, W, values.data());
                float* line = lineOf(y);
                for (int x = 0; x < W; ++x) line[x] = values[static_cast<std::size_t>(x)] == 1.0 ? 0.0f : kNoFeature;
                featureLine(line, W);
            }
        });
        if (m_progress && !m_progress->report(y1, total)) return Result::fail(Msg::Cancelled);
    }

    // Columns, a block of neighbouring columns at a time through a transposed copy so that
    // every column is read and written contiguously; each column is transformed from that
    // unchanged copy.
    const int columnBands = (W + kColumnBlock - 1) / kColumnBlock;
    for (int b0 = 0; b0 < columnBands; b0 += chunk * 4) {
        const int x0 = b0 * kColumnBlock;
        const int x1 = std::min(W, (b0 + chunk * 4) * kColumnBlock);
        parallelBands(x1 - x0, kColumnBlock, [&](int, int c0, int c1) {
            const int cols = c1 - c0;
            std::vector<float> block(static_cast<std::size_t>(cols) * static_cast<std::size_t>(H));
            std::vector<float> result(static_cast<std::size_t>(H));
            std::vector<int> v(static_cast<std::size_t>(H));
            std::vector<float> z(static_cast<std::size_t>(H) + 1);
            for (int y = 0; y < H; ++y) {
                const float* line = lineOf(y) + x0 + c0;
                for (int c = 0; c < cols; ++c) block[static_cast<std::size_t>(c) * static_cast<std::size_t>(H) + static_cast<std::size_t>(y)] = line[c];
            }
            for (int c = 0; c < cols; ++c) {
                const std::span<float> column(block.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(H), static_cast<std::size_t>(H));
                squaredDistanceLine(column, result, v, z);
                std::copy(result.begin(), result.end(), column.begin());
            }
            for (int y = 0; y < H; ++y) {
                float* line = lineOf(y) + x0 + c0;
                for (int c = 0; c < cols; ++c) line[c] = block[static_cast<std::size_t>(c) * static_cast<std::size_t>(H) + static_cast<std::size_t>(y)];
            }
        });
        if (m_progress && !m_progress->report(H + x1, total)) return Result::fail(Msg::Cancelled);
    }

    // Distances and statistics, written into the float image.
    PackedBitmap& target = out.raw();
    std::vector<ValueStats> bandStats(static_cast<std::size_t>(rowBands));
    parallelBands(H, kRowBand, [&](int bi, int r0, int r1) {
        for (int y = r0; y < r1; ++y) {
            float* line = lineOf(y);
            for (int x = 0; x < W; ++x) line[x] = line[x] == kNoFeature ? outNull : std::sqrt(line[x]);
            std::byte* dst = target.row(y).data();
            std::memcpy(dst, line, static_cast<std::size_t>(W) * sizeof(float));
            addRowStats(dst, 32, DataKind::Float, W, bandStats[static_cast<std::size_t>(bi)]);
        }
    });
    ValueStats stats;
    for (const ValueStats& s : bandStats) stats.merge(s);
    m_outStats = stats;
    out.setStats(stats);
    if (m_outputNullMode != OutputNullMode::None) out.setNull(m_outputNull, 0);
    else out.setNull(kNoNull, 0);
    out.DeriveDisplayRange();
    out.BuildDisplay(out.displayLower(), out.displayUpper(), 0, 256, nullptr);
    out.setFileFormat(3);
    output.MoveFrom(out);
    return Result::success();
}

} // namespace tarnu
