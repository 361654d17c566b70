#pragma once
/// `CMultiImageOp`: the base of every operation that reads one or more images row by row as
/// doubles and writes one new image. The base owns the row loop, the conversion of stored
/// values to doubles and back (rounding and clamping), nulls, the output statistics, the
/// region, progress and cancel; an operation supplies what happens to one row.
#include "base/progress.h"
#include "base/result.h"
#include "image/dib.h"

#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

/// How missing output pixels are written (the shared "Output Nulls as" choice).
enum class OutputNullMode : int {
    NaNMax = 0, // NaN for float output, the format's largest value for integers
    None = 1,   // no null value: NaN results are still stored as the integer maximum
};

class CMultiImageOp {
public:
    virtual ~CMultiImageOp() = default;

    /// Input images, input 1 first. All must have the same size.
    std::vector<const CDIB*> m_inputs;
    /// Fewest inputs the operation needs.
    int m_requiredInputs = 1;
    /// Processed rectangle; empty means the whole image. Pixels outside it copy input 1.
    Rect m_region;
    /// How many times the running frame calls run (e.g. components + 1).
    int m_loopCount = 1;
    /// Output pixel format code; 0 takes input 1's format.
    int m_outputFormat = 0;
    /// Replace null input values (by their image's rule, equal to m_inputNull, or NaN) with
    /// m_inputNull before processing.
    bool m_nullHandling = false;
    double m_inputNull = std::numeric_limits<double>::quiet_NaN();
    OutputNullMode m_outputNullMode = OutputNullMode::NaNMax;
    /// The "Output Nulls as" number written for NaN results; NaN stands for "NaN/Max".
    double m_outputNullAs = std::numeric_limits<double>::quiet_NaN();
    /// Input (0-based) whose values, through the write conversion, fill the output outside the
    /// region: input 1 unless an operation replaces another input's data.
    int m_outsideInput = 0;
    /// Processes the region's rows from its bottom line upward (bands are then counted from
    /// the bottom); the results are the same either way.
    bool m_bottomUp = false;
    /// Whether the output image carries a null value; operations without nulls clear it.
    bool m_carriesNull = true;
    std::string m_title;
    std::string m_report;
    Progress* m_progress = nullptr;

    /// Checks the inputs and sets the title ("name titleText", or "%d titleText" with the
    /// input count when no name is given) and the report's opening line.
    Result prepare(const std::string& titleText, const std::string& name = {});
    /// Runs the row loop and makes the output image; nothing on failure or cancel.
    Result run(CDIB& output);

    /// The output statistics gathered while writing (valid after run).
    const ValueStats& outputStats() const { return m_outStats; }
    /// The value written for null output (NaN for float outputs, else the format's largest).
    double outputNull() const { return m_outputNull; }
    int outputFormatCode() const;

    /// A linear combination of the inputs: out = sum of weights[i] x input i, in double precision.
    static Result Combine(const std::vector<const CDIB*>& inputs, const std::vector<double>& weights,
                          int outputFormat, const std::string& title, Progress* progress, CDIB& output);

    /// Working memory of one band of rows: made once per band by makeBandScratch and handed to
    /// every processRow call of that band, so operations need no shared mutable state.
    struct BandScratch {
        virtual ~BandScratch() = default;
    };

protected:
    /// One output row: in[i] holds input i+1 over the region's columns of line y, out is
    /// written in full. Called from worker threads for different rows at once: it must only
    /// read shared state.
    virtual void processRow(std::span<const std::span<const double>> in, std::span<double> out, int y) const {}
    /// The same with the band's scratch; operations that need working memory override this one
    /// instead of processRow.
    virtual void processBandRow(std::span<const std::span<const double>> in, std::span<double> out, int y,
                                BandScratch* scratch) const {
        processRow(in, out, y);
    }
    /// Scratch for one band (nothing by default).
    virtual std::unique_ptr<BandScratch> makeBandScratch() const { return nullptr; }
    /// Whether processRow looks at input i (0-based); inputs it ignores are not read and their
    /// rows are handed over empty.
    virtual bool readsInput(int i) const { return true; }
    /// Reads count values of input i (0-based) from line y starting at column x as doubles,
    /// with the null handling applied.
    void readRow(int input, int y, int x, int count, double* out) const;
    /// Enough inputs, each an uncompressed 8, 16 or 32-bit image, all of one size.
    Result checkInputs() const;
    /// Rows per band of the parallel loop (fixed: results never depend on the thread count).
    virtual int bandRows() const { return 32; }

private:
    ValueStats m_outStats;
    double m_outputNull = std::numeric_limits<double>::quiet_NaN();
};

/// The mean of images of equal size: their sum divided by n, written like Combine, title
/// "Mean Image".
Result MeanImage(const std::vector<const CDIB*>& inputs, int outputFormat, Progress* progress, CDIB& output);

} // namespace tarnu
