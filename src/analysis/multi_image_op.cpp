#include "analysis/multi_image_op.h"

#include "base/parallel.h"
#include "image/row_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnu {

namespace {

bool usableInput(const CDIB* d) {
    if (!d || d->empty() || d->displayBits() == 24) return false;
    const PackedBitmap& b = d->dataBlock();
    return b.compression() == 0 && (b.bits() == 8 || b.bits() == 16 || b.bits() == 32);
}

} // namespace

int CMultiImageOp::outputFormatCode() const {
    if (m_outputFormat != 0) return m_outputFormat;
    return m_inputs.empty() || !m_inputs[0] ? 8 : m_inputs[0]->formatCode();
}

Result CMultiImageOp::checkInputs() const {
    if (m_inputs.empty() || static_cast<int>(m_inputs.size()) < m_requiredInputs)
        return Result::fail(Msg::NeedMoreImages);
    for (const CDIB* d : m_inputs)
        if (!usableInput(d)) return Result::fail(Msg::UnusableInput);
    const CDIB& first = *m_inputs[0];
    for (const CDIB* d : m_inputs)
        if (d->width() != first.width() || d->height() != first.height())
            return Result::fail(Msg::BadArgument, "The images must all have the same size.");
    return Result::success();
}

Result CMultiImageOp::prepare(const std::string& titleText, const std::string& name) {
    if (Result r = checkInputs(); !r) return r;
    if (name.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d ", static_cast<int>(m_inputs.size()));
        m_title = buf + titleText;
    } else {
        m_title = name + " " + titleText;
    }
    m_report = "\n" + m_title + " over ";
    return Result::success();
}

void CMultiImageOp::readRow(int input, int y, int x, int count, double* out) const {
    const CDIB& d = *m_inputs[static_cast<std::size_t>(input)];
    const PackedBitmap& b = d.dataBlock();
    const int bits = b.bits();
    convertRow(b.row(y).data() + static_cast<std::size_t>(x) * (bits / 8), bits,
               d.hasRaw() ? d.dataKind() : DataKind::Unsigned, count, out);
    if (!m_nullHandling) return;
    const bool imageNull = d.nullSpec().active();
    for (int i = 0; i < count; ++i) {
        const double v = out[i];
        if (v != v || v == m_inputNull || (imageNull && d.isNull(v))) out[i] = m_inputNull;
    }
}

Result CMultiImageOp::run(CDIB& output) {
    // The inputs may have changed since prepare; the row loop reads every one of them.
    if (Result r = checkInputs(); !r) return r;
    const CDIB& first = *m_inputs[0];
    const int W = first.width(), H = first.height();
    const Rect region = m_region.empty() ? first.wholeRect() : m_region.intersected(first.wholeRect());
    if (region.empty()) return Result::fail(Msg::BadArgument, "The region lies outside the image.");
    const int code = outputFormatCode();
    const int bits = formatBits(code);
    const DataKind kind = formatKind(code);
    CDIB out;
    if (!out.AllocateImage(W, H, code)) return Result::fail(Msg::OutOfMemory);
    PackedBitmap& target = out.hasRaw() ? out.raw() : out.display();
    const std::size_t pixelBytes = static_cast<std::size_t>(bits / 8);
    if (m_outputNullAs == m_outputNullAs) {
        // A chosen number is stored through the write conversion, so the image's null value is
        // exactly what the null positions hold.
        std::byte stored[8] = {};
        storeRow(&m_outputNullAs, bits, kind, 1, stored);
        convertRow(stored, bits, kind, 1, &m_outputNull);
    } else {
        m_outputNull = kind == DataKind::Float ? std::numeric_limits<double>::quiet_NaN() : formatRange(bits, kind).hi;
    }

    const int n = static_cast<int>(m_inputs.size());
    std::vector<char> reads(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) reads[static_cast<std::size_t>(i)] = readsInput(i) ? 1 : 0;
    const int band = std::max(1, bandRows());
    const int rows = region.height();
    const int bands = (rows + band - 1) / band;
    std::vector<ValueStats> bandStats(static_cast<std::size_t>(bands));

    // Rows of the region, processed in chunks of bands over all cores; progress and cancel
    // are handled on this thread between chunks. Row r of the loop is image line top + r, or
    // bottom - 1 - r when the region is processed bottom-up.
    const int chunkBands = std::max(1, threadCount()) * 2;
    for (int b0 = 0; b0 < bands; b0 += chunkBands) {
        const int b1 = std::min(bands, b0 + chunkBands);
        const int firstRow = b0 * band;
        const int endRow = std::min(rows, b1 * band);
        parallelBands(endRow - firstRow, band, [&](int bi, int r0, int r1) {
            std::vector<std::vector<double>> bufs(static_cast<std::size_t>(n));
            std::vector<std::span<const double>> spans(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                if (reads[static_cast<std::size_t>(i)]) bufs[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(region.width()));
            std::vector<double> result(static_cast<std::size_t>(region.width()));
            std::unique_ptr<BandScratch> scratch = makeBandScratch();
            ValueStats& st = bandStats[static_cast<std::size_t>(b0 + bi)];
            for (int r = firstRow + r0; r < firstRow + r1; ++r) {
                const int y = m_bottomUp ? region.bottom - 1 - r : region.top + r;
                for (int i = 0; i < n; ++i) {
                    std::vector<double>& buf = bufs[static_cast<std::size_t>(i)];
                    if (!buf.empty()) readRow(i, y, region.left, region.width(), buf.data());
                    spans[static_cast<std::size_t>(i)] = buf;
                }
                processBandRow(spans, result, y, scratch.get());
                if (m_outputNull == m_outputNull) // a NaN output null leaves NaN as it is
                    for (double& v : result)
                        if (v != v) v = m_outputNull;
                std::byte* dst = target.row(y).data() + static_cast<std::size_t>(region.left) * pixelBytes;
                storeRow(result.data(), bits, kind, region.width(), dst);
                addRowStats(dst, bits, kind, region.width(), st);
            }
        });
        if (m_progress && !m_progress->report(endRow, rows)) return Result::fail(Msg::Cancelled);
    }
    // Outside the region the output is the outside input (input 1 unless an operation says
    // otherwise) through the write conversion.
    if (region != first.wholeRect()) {
        const CDIB& source = m_outsideInput > 0 && m_outsideInput < n ? *m_inputs[static_cast<std::size_t>(m_outsideInput)] : first;
        std::vector<double> row(static_cast<std::size_t>(W));
        const DataKind inKind = source.hasRaw() ? source.dataKind() : DataKind::Unsigned;
        const PackedBitmap& in = source.dataBlock();
        ValueStats outside;
        for (int y = 0; y < H; ++y) {
            convertRow(in.row(y).data(), in.bits(), inKind, W, row.data());
            std::byte* dst = target.row(y).data();
            auto copySpan = [&](int x0, int x1) {
                if (x1 <= x0) return;
                storeRow(row.data() + x0, bits, kind, x1 - x0, dst + static_cast<std::size_t>(x0) * pixelBytes);
                addRowStats(dst + static_cast<std::size_t>(x0) * pixelBytes, bits, kind, x1 - x0, outside);
            };
            if (y < region.top || y >= region.bottom) {
                copySpan(0, W);
            } else {
                copySpan(0, region.left);
                copySpan(region.right, W);
            }
        }
        bandStats.push_back(outside);
    }
    ValueStats total;
    for (const ValueStats& s : bandStats) total.merge(s);
    m_outStats = total;
    out.setStats(total);
    if (m_carriesNull && m_outputNullMode == OutputNullMode::NaNMax) out.setNull(m_outputNull, 0);
    else out.setNull(kNoNull, 0);
    out.DeriveDisplayRange();
    if (out.hasRaw()) out.BuildDisplay(out.displayLower(), out.displayUpper(), 0, 256, nullptr);
    out.setFileFormat(3);
    output.MoveFrom(out);
    return Result::success();
}

namespace {
/// out = (sum of weights[i] x input i) / divisor.
class CombineOp final : public CMultiImageOp {
public:
    CombineOp(std::vector<double> w, double divisor) : m_weights(std::move(w)), m_divisor(divisor) {}

protected:
    void processRow(std::span<const std::span<const double>> in, std::span<double> out, int) const override {
        std::fill(out.begin(), out.end(), 0.0);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double w = m_weights[i];
            const std::span<const double> row = in[i];
            for (std::size_t x = 0; x < out.size(); ++x) out[x] += w * row[x];
        }
        if (m_divisor != 1.0)
            for (double& v : out) v /= m_divisor;
    }

private:
    std::vector<double> m_weights;
    double m_divisor;
};

Result runCombine(const std::vector<const CDIB*>& inputs, const std::vector<double>& weights, double divisor,
                  int outputFormat, const std::string& title, Progress* progress, CDIB& output) {
    if (weights.size() < inputs.size()) return Result::fail(Msg::BadArgument, "One weight per image is needed.");
    CombineOp op(weights, divisor);
    op.m_inputs = inputs;
    op.m_outputFormat = outputFormat;
    op.m_progress = progress;
    op.m_carriesNull = false;
    if (Result r = op.prepare(title); !r) return r;
    if (progress) progress->begin(op.m_title);
    Result r = op.run(output);
    if (progress) progress->end();
    return r;
}
} // namespace

Result CMultiImageOp::Combine(const std::vector<const CDIB*>& inputs, const std::vector<double>& weights,
                              int outputFormat, const std::string& title, Progress* progress, CDIB& output) {
    return runCombine(inputs, weights, 1.0, outputFormat, title, progress, output);
}

Result MeanImage(const std::vector<const CDIB*>& inputs, int outputFormat, Progress* progress, CDIB& output) {
    if (inputs.empty()) return Result::fail(Msg::NeedMoreImages);
    // The sum divided by n rather than a sum of value x 1/n: 1/n is inexact for most n, and a
    // mean of exactly x.5 (integer inputs) would then fall just short of the half and round down.
    const std::vector<double> ones(inputs.size(), 1.0);
    return runCombine(inputs, ones, static_cast<double>(inputs.size()), outputFormat, "Mean Image", progress, output);
}

} // namespace tarnu
