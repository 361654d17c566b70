#include "analysis/transect_stack.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tarnu {

namespace {

/// The number of samples SampleLine takes along a line whose stored end is one pixel beyond
/// its last pixel: one more than the longer of the two reduced extents.
int samplesAlong(const Line& l) {
    auto reduced = [](long long d) { return d > 0 ? d - 1 : (d < 0 ? d + 1 : 0); };
    const long long n = std::max(std::llabs(reduced(static_cast<long long>(l.x1) - l.x0)),
                                 std::llabs(reduced(static_cast<long long>(l.y1) - l.y0)));
    return n + 1 > 0x7FFFFFFF ? 0 : static_cast<int>(n + 1);
}

} // namespace

CTransectStackOp::CTransectStackOp() {
    m_requiredInputs = 2;
    // Samples come as values with nulls as NaN; nothing is replaced on the way in. No null is
    // planned: the output gets one when a sample is null (a null pixel, or the line leaving
    // the image).
    m_inputNulls = InputNulls::Ignore;
    m_carriesNull = false;
}

Size CTransectStackOp::outputSize() const { return {samplesAlong(m_line), static_cast<int>(m_inputs.size())}; }

Result CTransectStackOp::beginRun(const Rect&) {
    // The samples of every input, taken once: a few thousand values per image.
    m_samples.clear();
    for (const CDIB* d : m_inputs) m_samples.push_back(d->SampleLine(m_line, false));
    return Result::success();
}

void CTransectStackOp::endRun() { m_samples.clear(); }

void CTransectStackOp::processBand(BandContext& ctx, int firstLine, int endLine) const {
    std::span<double> out = ctx.out();
    const int left = ctx.region().left;
    for (int y = firstLine; y < endLine; ++y) {
        const std::vector<double>& samples = m_samples[static_cast<std::size_t>(y)];
        for (std::size_t x = 0; x < out.size(); ++x) {
            const std::size_t k = static_cast<std::size_t>(left) + x;
            out[x] = k < samples.size() ? samples[k] : std::numeric_limits<double>::quiet_NaN();
        }
        ctx.put(y);
    }
}

Result TransectStack(const std::vector<const CDIB*>& inputs, const Line& line, int outputFormat, Progress* progress,
                     CDIB& output) {
    CTransectStackOp op;
    op.setInputs(inputs);
    op.setLine(line);
    OpSettings settings;
    settings.outputFormat = outputFormat;
    op.configure(settings);
    op.setProgress(progress);
    if (Result r = op.prepare("Transect Stack"); !r) return r;
    if (progress) progress->begin(op.title());
    Result r = op.run(output);
    if (progress) progress->end();
    return r;
}

} // namespace tarnu
