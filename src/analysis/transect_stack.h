#pragma once
/// The transect stack of a set (command 40022): every image sampled along one line, one output
/// line per image, so that a line across a time series or the bands of a scene shows as one
/// picture.
#include "analysis/multi_image_op.h"

#include <vector>

namespace tarnu {

/// One output line per input (line r holds input r + 1), each the input's values along the line
/// as `CDIB::SampleLine` takes them: L columns, L the longer side of the line's bounding
/// rectangle. Samples that are null or outside the image are written as the output null. The
/// pixel format is input 1's unless the settings choose another.
class CTransectStackOp final : public CMultiImageOp {
public:
    CTransectStackOp();

    /// The line (stored end one pixel beyond the last pixel, as selections keep it).
    void setLine(const Line& line) { m_line = line; }
    const Line& line() const { return m_line; }

    /// L x n.
    Size outputSize() const override;

protected:
    void processBand(BandContext& ctx, int firstLine, int endLine) const override;
    Result beginRun(const Rect& region) override;
    void endRun() override;

private:
    Line m_line;
    std::vector<std::vector<double>> m_samples; // per input, during a run
};

/// Runs the operation over inputs along line; title "Transect Stack".
Result TransectStack(const std::vector<const CDIB*>& inputs, const Line& line, int outputFormat, Progress* progress,
                     CDIB& output);

} // namespace tarnu
