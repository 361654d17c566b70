/*
 * Resamples input 1 onto a regular map grid. beginRun caches the source's row pointers, its sample
 * format and whether nulls need testing. processBand dispatches on that format to resampleBand,
 * which maps every output pixel's map position through the source's inverse polynomials and
 * interpolates there; endRun drops the cached pointers. ResampleParams persist as a fixed 80-byte
 * block. Resample wraps the op for one source, routing the null value, progress and title, and
 * hands back the image and its linear coordinates.
 */
#include "analysis/resample_op.h"

#include "base/le.h"
#include "image/pixel_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarnu {

namespace {

/// The same sums as CoordModel::Evaluate, inline and in the same order, so that positions are
/// bit for bit those of the coordinate model.
inline double evaluate(const std::array<double, 10>& c, int order, double x, double y) {
    double v = c[0] + c[1] * x + c[2] * y;
    if (order >= 2) v += c[3] * x * x + c[4] * x * y + c[5] * y * y;
    if (order >= 3) v += c[6] * x * x * x + c[7] * x * x * y + c[8] * x * y * y + c[9] * y * y * y;
    return v;
}

/// Cubic convolution weights (kernel parameter -1) for the four samples around t in [0, 1).
inline void cubicWeights(double t, double w[4]) {
    // The four weights always sum to 1. At t = 0 they are {0, 1, 0, 0}, so a whole-pixel position
    // reads only the sample under it.
    const double t2 = t * t, t3 = t2 * t;
    w[0] = -t + 2 * t2 - t3;
    w[1] = 1 - 2 * t2 + t3;
    w[2] = t + t2 - t3;
    w[3] = t3 - t2;
}

/// The cell of a position and the offset in it: i = trunc(s), minus 1 below 0.
inline long long cellOf(double s, double& f) {
    // This is a floor: -0.25 gives cell -1 with offset 0.75, while 2.7 gives cell 2 with offset
    // 0.7.
    double i = std::trunc(s);
    if (s < 0) i -= 1;
    f = s - i;
    return static_cast<long long>(i);
}

// Positions further out than this are outside any image; clamping them first keeps the
// conversions to integers defined.
constexpr double kFar = 4.0e18;

// NaN fails both comparisons and passes through unchanged, to be caught by the caller.
inline double clampFar(double s) { return s < -kFar ? -kFar : (s > kFar ? kFar : s); }

} // namespace

const char* resampleMethodName(ResampleMethod method) {
    switch (method) {
    case ResampleMethod::Nearest: return "Nearest neighbour";
    case ResampleMethod::Bilinear: return "Bilinear interpolation";
    case ResampleMethod::Cubic: return "Cubic convolution";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

std::vector<std::byte> ResampleParams::Write() const {
    le::Writer w;
    // The method travels as the tenth double, making ten doubles, or 80 bytes.
    for (double v : {x0, y0, x1, y1, dx, dy, columns, rows, nullValue, static_cast<double>(method)}) w.put<double>(v);
    return w.take();
}

bool ResampleParams::Read(std::span<const std::byte> block) {
    if (block.size() != 80) return false;
    le::Reader r(block);
    // Values are read into a copy, so *this is only overwritten once every check has passed.
    ResampleParams p;
    for (double* v : {&p.x0, &p.y0, &p.x1, &p.y1, &p.dx, &p.dy, &p.columns, &p.rows, &p.nullValue})
        *v = r.get<double>();
    const double m = r.get<double>();
    // Only exactly 0, 1 or 2 are accepted; a NaN or fractional method fails every comparison.
    if (r.failed() || !(m == 0 || m == 1 || m == 2)) return false;
    p.method = static_cast<ResampleMethod>(static_cast<int>(m));
    *this = p;
    return true;
}

CResampleOp::CResampleOp(const CoordModel& source, const ResampleParams& params) : m_source(source), m_params(params) {
    m_inputNulls = InputNulls::Ignore; // the op reads the source itself and keeps its nulls
}

Size CResampleOp::outputSize() const {
    auto count = [](double v) {
        // Below 1 or NaN gives 0 pixels; counts at or above the int limit are clamped to it.
        if (!(v >= 1)) return 0;
        return v >= 2147483647.0 ? 2147483647 : static_cast<int>(std::trunc(v));
    };
    return {count(m_params.columns), count(m_params.rows)};
}

CoordModel CResampleOp::outputCoords() const {
    CoordModel m;
    m.SetLinear(m_source.type(), m_params.x0, m_params.y0, m_params.dx, m_params.dy);
    return m;
}

std::pair<double, double> CResampleOp::sourcePosition(double X, double Y) const {
    const int order = m_source.order();
    return {evaluate(m_source.coeffs(CoordModel::InverseX), order, X, Y),
            evaluate(m_source.coeffs(CoordModel::InverseY), order, X, Y)};
}

Result CResampleOp::beginRun(const Rect&) {
    // An unusable coordinate model fails before any input data is touched.
    if (!m_source.valid()) return Result::fail(Msg::BadArgument, "The image's coordinates cannot be used.");
    const CDIB& src = *m_inputs[0];
    const PackedBitmap& block = src.dataBlock();
    m_width = src.width();
    m_height = src.height();
    // Row pointers are cached once per run, so the per-pixel reads in resampleBand are a pointer
    // plus an offset.
    m_rows.resize(static_cast<std::size_t>(m_height));
    for (int y = 0; y < m_height; ++y) m_rows[static_cast<std::size_t>(y)] = block.row(y).data();
    // 8-bit sources are read as unsigned bytes whatever their data kind.
    const int bits = block.bits();
    // A source without raw data is read as unsigned.
    const DataKind kind = bits == 8 ? DataKind::Unsigned : (src.hasRaw() ? src.dataKind() : DataKind::Unsigned);
    m_sampleFormat = formatCode(bits, kind);
    // Float sources are always tested, as are sources with an active null rule; sampleAt checks
    // NaN in every case.
    m_checkNulls = src.nullSpec().active() || (bits == 32 && kind == DataKind::Float);
    return Result::success();
}

// The pointers refer to the input's data and must not outlive the run.
void CResampleOp::endRun() { m_rows.clear(); }

void CResampleOp::processBand(BandContext& ctx, int firstLine, int endLine) const {
    switch (m_sampleFormat) {
    case formatCode(8, DataKind::Unsigned): resampleBand<std::uint8_t>(ctx, firstLine, endLine); break;
    case formatCode(16, DataKind::Unsigned): resampleBand<std::uint16_t>(ctx, firstLine, endLine); break;
    case formatCode(16, DataKind::Signed): resampleBand<std::int16_t>(ctx, firstLine, endLine); break;
    case formatCode(32, DataKind::Unsigned): resampleBand<std::uint32_t>(ctx, firstLine, endLine); break;
    case formatCode(32, DataKind::Signed): resampleBand<std::int32_t>(ctx, firstLine, endLine); break;
    case formatCode(32, DataKind::Float): resampleBand<float>(ctx, firstLine, endLine); break;
    default: break; // checkInputs admits no other format
    }
}

template <typename T> void CResampleOp::resampleBand(BandContext& ctx, int firstLine, int endLine) const {
    const Rect region = ctx.region();
    const ResampleParams& p = m_params;
    const int order = m_source.order();
    const auto& px = m_source.coeffs(CoordModel::InverseX);
    const auto& py = m_source.coeffs(CoordModel::InverseY);
    const long long W = m_width, H = m_height;
    const NullSpec nullSpec = m_inputs[0]->nullSpec();
    const bool checkNulls = m_checkNulls;
    const std::byte* const* rows = m_rows.data();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    // The sample at (i, j) inside the source; false when it is null.
    auto sampleAt = [&](long long i, long long j, double& v) {
        T t;
        // memcpy reads a sample whatever the row's alignment.
        std::memcpy(&t, rows[j] + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
        v = static_cast<double>(t);
        // The v == v test rejects NaN independently of checkNulls.
        return !(checkNulls && nullSpec.isNull(v)) && v == v;
    };
    auto inside = [&](long long i, long long j) { return i >= 0 && i < W && j >= 0 && j < H; };

    for (int r = firstLine; r < endLine; ++r) {
        // Output pixel (c, r) sits at (x0 + c dx, y0 + r dy), the same grid outputCoords
        // describes.
        const double Y = p.y0 + r * p.dy;
        const std::span<double> out = ctx.out();
        for (int c = region.left; c < region.right; ++c) {
            const double X = p.x0 + c * p.dx;
            // Clamping keeps the later casts to long long defined for far-away positions; the
            // bounds test then rejects them.
            const double sx = clampFar(evaluate(px, order, X, Y));
            const double sy = clampFar(evaluate(py, order, X, Y));
            double value = kNaN;
            // A NaN position leaves the pixel at NaN, meaning no value.
            if (sx == sx && sy == sy) {
                switch (p.method) {
                case ResampleMethod::Nearest: {
                    // std::round takes halves away from zero: 2.5 reads column 3 and -0.5 reads
                    // column -1, which lies outside.
                    const auto i = static_cast<long long>(std::round(sx));
                    const auto j = static_cast<long long>(std::round(sy));
                    double v;
                    if (inside(i, j) && sampleAt(i, j, v)) value = v;
                    break;
                }
                case ResampleMethod::Bilinear: {
                    double fx, fy;
                    const long long i = cellOf(sx, fx), j = cellOf(sy, fy);
                    // The corners are weighted in the order (i, j), (i+1, j), (i+1, j+1), (i,
                    // j+1). For example, fx = 0.25 and fy = 0 give 0.75, 0.25, 0, 0, so row j + 1
                    // is never read.
                    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), fx * fy, (1 - fx) * fy};
                    const long long si[4] = {i, i + 1, i + 1, i}, sj[4] = {j, j, j + 1, j + 1};
                    double s[4] = {0, 0, 0, 0};
                    bool ok = true;
                    for (int k = 0; k < 4 && ok; ++k) {
                        // Zero-weight corners are skipped before the bounds test, so a whole-pixel
                        // position on the last row or column still gets a value.
                        if (w[k] == 0.0) continue;
                        ok = inside(si[k], sj[k]) && sampleAt(si[k], sj[k], s[k]);
                    }
                    if (ok) value = w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3];
                    break;
                }
                case ResampleMethod::Cubic: {
                    double fx, fy;
                    // The 4 x 4 neighbourhood spans columns i-1 to i+2 and rows j-1 to j+2.
                    const long long i = cellOf(sx, fx), j = cellOf(sy, fy);
                    double wx[4], wy[4];
                    cubicWeights(fx, wx);
                    cubicWeights(fy, wy);
                    bool ok = true;
                    double sum = 0;
                    for (int m = 0; m < 4 && ok; ++m) {
                        double rowSum = 0;
                        // A row with zero weight is skipped entirely and adds 0 to the sum.
                        if (wy[m] != 0.0) {
                            for (int n = 0; n < 4; ++n) {
                                if (wx[n] == 0.0) continue;
                                double s;
                                if (!inside(i - 1 + n, j - 1 + m) || !sampleAt(i - 1 + n, j - 1 + m, s)) {
                                    ok = false;
                                    // The break leaves the column loop, and ok = false then ends
                                    // the row loop.
                                    break;
                                }
                                rowSum += wx[n] * s;
                            }
                        }
                        sum += wy[m] * rowSum;
                    }
                    if (ok) value = sum;
                    break;
                }
                }
            }
            // The output span starts at the region's left edge, hence the offset.
            out[static_cast<std::size_t>(c - region.left)] = value;
        }
        ctx.put(r);
    }
}

Result Resample(const CDIB& source, const CoordModel& coords, const ResampleParams& params, Progress* progress,
                CDIB& output, CoordModel& outputCoords) {
    CResampleOp op(coords, params);
    op.setInputs({&source});
    OpSettings settings;
    // Only a finite null value overrides the output's null; the NaN default keeps the format's own
    // null.
    if (std::isfinite(params.nullValue)) {
        settings.outputNullMode = OutputNullMode::Value;
        settings.outputNullValue = params.nullValue;
    }
    op.configure(settings);
    op.setProgress(progress);
    if (Result r = op.prepare("Resample", resampleMethodName(params.method)); !r) return r;
    op.setTitle(std::string("Resample (") + resampleMethodName(params.method) + ")");
    if (progress) progress->begin(op.title());
    CDIB out;
    // The run writes into a local image that reaches output only on success, so a failure or
    // cancel leaves output and outputCoords untouched.
    Result r = op.run(out);
    if (progress) progress->end();
    if (!r) return r;
    output.MoveFrom(out);
    outputCoords = op.outputCoords();
    return Result::success();
}

} // namespace tarnu
