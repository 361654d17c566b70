#pragma once
/// `CMultiImageOp`: the base of every operation that reads one or more images row by row as
/// doubles and writes one new image. The base owns the row loop, the conversion of stored
/// values to doubles and back (rounding and clamping), nulls, the output statistics, the
/// region, progress and cancel; an operation supplies what happens to one row. The caller
/// chooses how a run goes with one OpSettings; what an operation decides for itself (its
/// edge rules, whether it marks nulls, the output's size) it sets in its own members.
#include "base/progress.h"
#include "base/result.h"
#include "image/dib.h"
#include "image/geometry.h"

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
    None = 1,   // no null value planned: the output gets one (NaN/Max) only when a result is NaN
    Value = 2,  // OpSettings::outputNullValue as the output format stores it
};

/// Keeps valid results off an output's null value. A valid value that the output format would
/// store as the null value is stored beside it instead: the neighbouring integer (the maximum
/// - 1 for a null at the maximum, the minimum + 1 at the minimum, else on the value's own
/// side), or for floats the nearest single that the null rule does not take. A NaN null
/// (floats) takes no valid value.
class OutputNullGuard {
public:
    OutputNullGuard() = default;
    /// null: the output null as the format stores it (NaN for "NaN" floats).
    OutputNullGuard(double null, int bits, DataKind kind);
    /// A quick test that is true for every value hits() takes (and for a few around them
    /// unless exact()).
    bool mayHit(double v) const { return v >= m_below && v <= m_above; }
    /// Whether mayHit is the whole test (integer formats whose null is tested for equality).
    bool exact() const { return m_exact; }
    /// Whether the valid value v would be stored as the null value.
    bool hits(double v) const;
    /// What v is stored as instead when it hits the null value.
    double aside(double v) const;
    double null() const { return m_null; }

private:
    double m_null = std::numeric_limits<double>::quiet_NaN();
    int m_bits = 32;
    DataKind m_kind = DataKind::Float;
    // Closed interval around the null value outside which no value hits it (NaN: none does).
    double m_below = std::numeric_limits<double>::quiet_NaN();
    double m_above = std::numeric_limits<double>::quiet_NaN();
    bool m_exact = false;
};

/// What a run wrote about nulls: null pixels, valid values moved off the null value, and valid
/// values stored as the null value in a run that had not planned a null (made null by it if a
/// null appears after all, so such a run is repeated with the values kept off it).
struct OutputNullCounts {
    long long nulls = 0;
    long long steppedAside = 0;
    long long collisions = 0;
    void add(const OutputNullCounts& o) {
        nulls += o.nulls;
        steppedAside += o.steppedAside;
        collisions += o.collisions;
    }
};

/// The note for a result's description when valid values were moved off its null value ("" when
/// none were): how many, and what they were stored as.
std::string nullStepNote(long long steppedAside, double null, int bits, DataKind kind);

/// What the caller of an operation chooses for a run (from a dialog, the session's options or
/// the command line). Operations may fix some of it themselves: the window filters always
/// replace null inputs, the distance transform always writes 32-bit float.
struct OpSettings {
    /// Output pixel format code; 0 takes input 1's format.
    int outputFormat = 0;
    /// Replace null input values (by their image's rule, equal to inputNull, or NaN) with
    /// inputNull before processing.
    bool nullHandling = false;
    double inputNull = std::numeric_limits<double>::quiet_NaN();
    OutputNullMode outputNullMode = OutputNullMode::NaNMax;
    /// The number written for null output with OutputNullMode::Value.
    double outputNullValue = 0;
    /// The "Output Nulls as" number written for NaN results; NaN stands for "NaN/Max" (or for
    /// outputNullValue when the mode is OutputNullMode::Value).
    double outputNullAs = std::numeric_limits<double>::quiet_NaN();
    /// Processed rectangle of the output image, right and bottom exclusive; empty means the
    /// whole output. See CMultiImageOp::run for the pixels outside it.
    Rect region;
    /// The output's size when the caller chooses it (a new grid to resample to); a zero width
    /// or height leaves it to the operation, which by default takes input 1's size.
    Size outputSize;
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

/// What one band of rows sees while it runs: the input lines converted to doubles (with the
/// null handling applied) and their null flags, the stored input lines, and the output lines.
/// Lines are image lines (0 is the top line). Output spans cover the region's columns. Input
/// spans cover the same columns when every input has the output's size; otherwise each input
/// line is handed whole (all of its own columns) and the operation maps output pixels to input
/// pixels itself. A context belongs to one worker thread and one band.
class BandContext {
public:
    const Rect& region() const { return m_region; }
    /// Whether input lines are handed whole rather than over the region's columns (the
    /// output's size differs from an input's).
    bool wholeInputLines() const { return m_wholeLines; }
    /// Input i's line y as doubles. Line y is kept in slot y mod windowLines(), so the spans of
    /// up to windowLines() consecutive lines stay valid together. y must be a line of input i.
    std::span<const double> line(int input, int y);
    /// 1 where input i's pixel on line y is null (by its image's null rule, or NaN) when null
    /// handling is on; all 0 otherwise.
    std::span<const std::uint8_t> nullFlags(int input, int y);
    /// Whether any pixel of input i's line y is null (see nullFlags).
    bool lineHasNulls(int input, int y);
    /// The stored bytes of input i's line y over the same columns as line().
    std::span<const std::byte> storedLine(int input, int y) const;

    /// The output row of doubles to fill before put().
    std::span<double> out() { return m_out; }
    /// Writes out() as line y: NaN becomes the output null, and so does every position where
    /// input 1 is null when the operation marks them (m_nullsAtInputNulls); valid values that
    /// would be stored as the null value are stored beside it when the output carries a null
    /// (see OutputNullGuard); gathers statistics.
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
    BandContext(const CMultiImageOp& op, const Rect& region, bool wholeLines, PackedBitmap& target, int bits,
                DataKind kind, double outputNull, bool reserveNull, ValueStats& stats, OutputNullCounts& counts);
    Slot& slot(int input, int y);
    /// putStored's work; checkValues looks for valid stored values equal to the null value.
    void putStoredLine(int y, bool checkValues);
    /// The first column and the column count of input i's lines as line() hands them.
    int firstColumn() const { return m_wholeLines ? 0 : m_region.left; }
    int columns(int input) const;

    const CMultiImageOp& m_op;
    Rect m_region;
    bool m_wholeLines;
    PackedBitmap& m_target;
    int m_bits;
    DataKind m_kind;
    double m_outputNull;
    OutputNullGuard m_guard;
    bool m_reserveNull; // valid values keep off the output null
    ValueStats& m_stats;
    OutputNullCounts& m_counts;
    int m_windowLines;
    bool m_markNulls;                       // input 1 can hold nulls and the operation marks them
    std::vector<std::vector<Slot>> m_slots; // [input][slot]
    std::vector<double> m_out;
};

class CMultiImageOp {
public:
    virtual ~CMultiImageOp() = default;

    /// Takes the caller's choices for the next runs.
    void configure(const OpSettings& settings) { m_settings = settings; }
    const OpSettings& settings() const { return m_settings; }
    /// Input images, input 1 first. All must have the same size unless the operation says
    /// otherwise (inputsShareSize).
    void setInputs(std::vector<const CDIB*> inputs) { m_inputs = std::move(inputs); }
    const std::vector<const CDIB*>& inputs() const { return m_inputs; }
    /// Where runs report progress and learn of cancel; null for none.
    void setProgress(Progress* progress) { m_progress = progress; }
    /// Fewest inputs the operation needs.
    int requiredInputs() const { return m_requiredInputs; }
    /// How many times the running frame calls run (e.g. components + 1).
    int loopCount() const { return m_loopCount; }
    /// The progress title and the report's opening line (set by prepare or setTitle).
    const std::string& title() const { return m_title; }
    const std::string& report() const { return m_report; }

    /// Checks the inputs and sets the title ("name titleText", or "%d titleText" with the
    /// input count when no name is given) and the report's opening line.
    Result prepare(const std::string& titleText, const std::string& name = {});
    /// Sets the whole title (and the report's opening line from it), for operations whose
    /// caption already says everything ("3x3 Mean Filter").
    void setTitle(const std::string& title);
    /// Runs the row loop and makes the output image; nothing on failure or cancel. Operations
    /// that are not row by row (the distance transform) replace the whole run.
    ///
    /// The output has outputSize(). The settings' region is a rectangle of the output (cut to
    /// it). When every input has the output's size, the pixels outside the region are the
    /// outside input's values (input 1 unless the operation says otherwise) through the write
    /// conversion. When the sizes differ no input pixel belongs to an output pixel, so nothing
    /// is copied: the pixels outside the region are written as the output null. A region the
    /// operation reads from its inputs (a line to sample, an area to count) is then one of the
    /// operation's own parameters, not the settings' region.
    virtual Result run(CDIB& output);

    /// The output statistics gathered while writing (valid after run).
    const ValueStats& outputStats() const { return m_outStats; }
    /// The value written for null output (NaN for float outputs, else the format's largest).
    double outputNull() const { return m_outputNull; }
    /// What the last run wrote about nulls.
    const OutputNullCounts& nullCounts() const { return m_nullCounts; }
    /// The note for the result's description when valid values were moved off its null value
    /// in the last run; "" otherwise.
    std::string nullNote() const;
    /// The output pixel format: the settings' choice, input 1's format for 0; an operation
    /// with a format of its own says so here.
    virtual int outputFormatCode() const;
    /// The size of the output image: the settings' size when they give one, else input 1's.
    /// Operations that make an image of another size (a stack of transects, a scattergram's
    /// counts) return their own.
    virtual Size outputSize() const;

    /// A linear combination of the inputs: out = sum of weights[i] x input i, in double precision.
    static Result Combine(const std::vector<const CDIB*>& inputs, const std::vector<double>& weights, int outputFormat,
                          const std::string& title, Progress* progress, CDIB& output);

    /// Working memory of one band of rows: made once per band by makeBandScratch and handed to
    /// every processRow call of that band, so operations need no shared mutable state.
    struct BandScratch {
        virtual ~BandScratch() = default;
    };

protected:
    friend class BandContext;

    /// How the row reader treats null input values.
    enum class InputNulls {
        AsSettings, // replaced by the settings' input null when their null handling is on
        Ignore,     // read as they are whatever the settings say
        Replace,    // always replaced, by m_nullSubstitute
    };

    /// Called by run once the region is known, before any row: operations prepare what every
    /// band shares (tables, value ranges, the choice of a fast path). A failure ends the run.
    virtual Result beginRun(const Rect& region) { return Result::success(); }
    /// Called once after the run whatever its outcome.
    virtual void endRun() {}
    /// How many consecutive input lines a band keeps at once (window operations: the window's
    /// height).
    virtual int windowLines() const { return 1; }
    /// One band of output lines [firstLine, endLine). The default reads every input line y,
    /// hands it to processRow and puts the result; an input without a line y (its size differs
    /// from the output's) is handed over empty. Window operations and operations whose output
    /// differs in size override it and read the lines they need. Called from worker threads
    /// for different bands at once: it must only read shared state.
    virtual void processBand(BandContext& ctx, int firstLine, int endLine) const;
    /// The value written for null output in the current run.
    double currentOutputNull() const { return m_outputNull; }
    /// The stored output null for a format: NaN (floats) or the format's largest value, or
    /// the chosen number as that format stores it.
    double outputNullFor(int bits, DataKind kind) const;
    /// One output row: in[i] holds input i+1's line y (see BandContext for its columns), out
    /// covers the region's columns and is written in full. Called from worker threads for
    /// different rows at once: it must only read shared state.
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
    /// Whether all inputs must have the same size (most operations pair their pixels).
    virtual bool inputsShareSize() const { return true; }
    /// Whether the output image is planned to carry a null value (never with
    /// OutputNullMode::None); operations without nulls (a linear combination) say no. Valid
    /// values of an output that carries a null keep off it. An output that was not planned to
    /// carry one still gets it when a result is null after all (NaN, or a null pixel copied
    /// from outside the region), so that no null pixel is ever stored as a valid value.
    virtual bool carriesNull() const { return m_carriesNull; }
    /// Whether the row reader replaces null inputs in this run, and by what.
    bool replacesNulls() const;
    double inputNullValue() const;
    /// Reads count values of input i (0-based) from line y starting at column x as doubles,
    /// with the null handling applied.
    void readRow(int input, int y, int x, int count, double* out) const;
    /// readRow that also sets nullFlags[i] to 1 where the value was null by its image's rule
    /// or NaN (only when null handling is on; 0 otherwise). Returns whether any was.
    bool readRow(int input, int y, int x, int count, double* out, std::uint8_t* nullFlags) const;
    /// Enough inputs, each an uncompressed 8, 16 or 32-bit image, all of one size (unless the
    /// operation allows otherwise).
    Result checkInputs() const;
    /// Rows per band of the parallel loop (fixed: results never depend on the thread count).
    virtual int bandRows() const { return 32; }

    OpSettings m_settings;
    std::vector<const CDIB*> m_inputs;
    Progress* m_progress = nullptr;
    std::string m_title;
    std::string m_report;

    // What an operation decides for itself, set in its constructor (or its beginRun):
    /// Fewest inputs the operation needs.
    int m_requiredInputs = 1;
    /// How many times the running frame calls run.
    int m_loopCount = 1;
    InputNulls m_inputNulls = InputNulls::AsSettings;
    /// The substitute of null inputs with InputNulls::Replace.
    double m_nullSubstitute = 0;
    /// Write the output null wherever input 1 is null (by its image's rule, or NaN) inside the
    /// region (only when the inputs have the output's size). Window filters need it: they
    /// replace null inputs by a plain number that cannot mark the result.
    bool m_nullsAtInputNulls = false;
    /// Input (0-based) whose values, through the write conversion, fill the output outside the
    /// region: input 1 unless an operation replaces another input's data.
    int m_outsideInput = 0;
    /// Processes the region's rows from its bottom line upward (bands are then counted from
    /// the bottom); the results are the same either way.
    bool m_bottomUp = false;
    /// Whether the output image carries a null value (see carriesNull).
    bool m_carriesNull = true;

    /// Gathered by run (operations that replace run set them themselves).
    ValueStats m_outStats;
    double m_outputNull = std::numeric_limits<double>::quiet_NaN();
    OutputNullCounts m_nullCounts;

private:
    /// One pass of the row loop into output; reserveNull keeps valid values off the null.
    Result runOnce(CDIB& output, bool reserveNull);
};

/// The mean of images of equal size: their sum divided by n, written like Combine, title
/// "Mean Image".
Result MeanImage(const std::vector<const CDIB*>& inputs, int outputFormat, Progress* progress, CDIB& output);

} // namespace tarnu
