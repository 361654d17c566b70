#pragma once
/// `CMultiImageOp`: the base of every operation that reads one or more images row by row as
/// doubles and writes one new image. The base owns the row loop, the conversion of stored
/// values to doubles and back (rounding and clamping), nulls, the output statistics, the
/// region, progress and cancel; an operation supplies what happens to one row.
#include "base/progress.h"
#include "base/result.h"
#include "image/dib.h"

#include <cmath>
#include <cstdint>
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
    Value = 2,  // m_outputNullValue as the output format stores it
};

class CMultiImageOp;

/// What a writer found out about one line while storing it: its smallest and largest value,
/// the smallest value above the band statistics' minimum and the largest below their maximum.
struct LineRange {
    double lo, lo2, hi, hi2;
    /// Whether adding the line's values would leave the statistics as they are: no value below
    /// the minimum or between it and the second-lowest, and the same at the top.
    bool within(const ValueStats& s) const {
        return s.hasValues() && lo >= s.min && hi <= s.max && lo2 >= s.secondLow && hi2 <= s.secondHigh;
    }
};

/// What one band of rows sees while it runs: the input lines of the region converted to
/// doubles (with the null handling applied) and their null flags, the stored input lines, and
/// the output lines. Lines are image lines (0 is the top line) and spans cover the region's
/// columns. A context belongs to one worker thread and one band.
class BandContext {
public:
    const Rect& region() const { return m_region; }
    /// Input i's line y as doubles. Line y is kept in slot y mod windowLines(), so the spans of
    /// up to windowLines() consecutive lines stay valid together.
    std::span<const double> line(int input, int y);
    /// 1 where input i's pixel on line y is null (by its image's null rule, or NaN) when null
    /// handling is on; all 0 otherwise.
    std::span<const std::uint8_t> nullFlags(int input, int y);
    /// Whether any pixel of input i's line y is null (see nullFlags).
    bool lineHasNulls(int input, int y);
    /// The stored bytes of input i's line y over the region's columns.
    std::span<const std::byte> storedLine(int input, int y) const;

    /// The output row of doubles to fill before put().
    std::span<double> out() { return m_out; }
    /// Writes out() as line y: NaN becomes the output null, and so does every position where
    /// input 1 is null when the operation marks them (m_nullsAtInputNulls); gathers statistics.
    void put(int y);
    /// The stored bytes of output line y over the region's columns, for operations that write
    /// the output format directly; finish with putStored(y).
    std::span<std::byte> storedOut(int y);
    /// Marks input 1's nulls on line y (as put does) and gathers the statistics of the line.
    void putStored(int y);
    /// putStored for a line without nulls whose range the caller found while writing (against
    /// stats()): a line that cannot change the statistics is not read again.
    void putStored(int y, const LineRange& range);
    /// The statistics this band has gathered so far.
    const ValueStats& stats() const { return m_stats; }

private:
    friend class CMultiImageOp;
    struct Slot {
        int y = std::numeric_limits<int>::min();
        bool anyNull = false;
        std::vector<double> values;
        std::vector<std::uint8_t> flags;
    };
    BandContext(const CMultiImageOp& op, const Rect& region, PackedBitmap& target, int bits, DataKind kind,
                double outputNull, ValueStats& stats);
    Slot& slot(int input, int y);

    const CMultiImageOp& m_op;
    Rect m_region;
    PackedBitmap& m_target;
    int m_bits;
    DataKind m_kind;
    double m_outputNull;
    ValueStats& m_stats;
    int m_windowLines;
    bool m_markNulls; // input 1 can hold nulls and the operation marks them
    std::vector<std::vector<Slot>> m_slots; // [input][slot]
    std::vector<double> m_out;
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
    /// The number written for null output with OutputNullMode::Value.
    double m_outputNullValue = 0;
    /// Write the output null wherever input 1 is null (by its image's rule, or NaN) inside the
    /// region. Window filters need it: they replace null inputs by a plain number that cannot
    /// mark the result.
    bool m_nullsAtInputNulls = false;
    /// The "Output Nulls as" number written for NaN results; NaN stands for "NaN/Max" (or for
    /// m_outputNullValue when the mode is OutputNullMode::Value).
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
    /// Runs the row loop and makes the output image; nothing on failure or cancel. Operations
    /// that are not row by row (the distance transform) replace the whole run.
    virtual Result run(CDIB& output);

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
    friend class BandContext;
    /// Called by run once the region is known, before any row: operations prepare what every
    /// band shares (tables, value ranges, the choice of a fast path). A failure ends the run.
    virtual Result beginRun(const Rect& region) { return Result::success(); }
    /// Called once after the run whatever its outcome.
    virtual void endRun() {}
    /// How many consecutive input lines a band keeps at once (window operations: the window's
    /// height).
    virtual int windowLines() const { return 1; }
    /// One band of output lines [firstLine, endLine). The default reads every input line y,
    /// hands it to processRow and puts the result. Window operations override it and read
    /// the neighbouring lines they need. Called from worker threads for different bands at
    /// once: it must only read shared state.
    virtual void processBand(BandContext& ctx, int firstLine, int endLine) const;
    /// The value written for null output in the current run.
    double currentOutputNull() const { return m_outputNull; }
    /// The stored output null for a format: NaN (floats) or the format's largest value, or
    /// the chosen number as that format stores it.
    double outputNullFor(int bits, DataKind kind) const;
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
    /// readRow that also sets nullFlags[i] to 1 where the value was null by its image's rule
    /// or NaN (only when null handling is on; 0 otherwise). Returns whether any was.
    bool readRow(int input, int y, int x, int count, double* out, std::uint8_t* nullFlags) const;
    /// Enough inputs, each an uncompressed 8, 16 or 32-bit image, all of one size.
    Result checkInputs() const;
    /// Rows per band of the parallel loop (fixed: results never depend on the thread count).
    virtual int bandRows() const { return 32; }

    /// Gathered by run (operations that replace run set them themselves).
    ValueStats m_outStats;
    double m_outputNull = std::numeric_limits<double>::quiet_NaN();
};

/// The mean of images of equal size: their sum divided by n, written like Combine, title
/// "Mean Image".
Result MeanImage(const std::vector<const CDIB*>& inputs, int outputFormat, Progress* progress, CDIB& output);

} // namespace tarnu
