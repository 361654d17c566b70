/*
 * Builds and runs the spatial filters from their table rows. FilterParams turns a row and the
 * user's choices into window sizes, looks, an output format and run settings. makeFilterOp checks
 * them, calls the row's maker and configures the operation, and runFilter adds the inputs, the
 * progress and the caption around prepare and run. CFilterOp::processBand walks each band
 * bottom-up, trying in turn a whole-band stored path, per-line stored output and the general
 * double path, where only lines of the inner area reach filterLine.
 */
#include "filters/filter_op.h"

#include "analysis/output_options.h"
#include "base/clones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarnu {

std::string filterCaption(FilterKind kind, int columns, int rows) {
    const FilterInfo& f = filterInfo(kind);
    // Filters whose window rule is None get the bare caption, with no size prefix.
    if (f.window.rule == FilterWindow::Rule::None) return std::string(f.caption);
    char size[32];
    // Columns come first, so a 5-column, 3-row mean gives "5x3 Mean Filter".
    std::snprintf(size, sizeof size, "%dx%d ", columns, rows);
    return size + std::string(f.caption);
}

FilterParams FilterParams::of(FilterKind kind) {
    const FilterInfo& f = filterInfo(kind);
    FilterParams p;
    p.kind = kind;
    // Only chosen windows take their row's default size; the others keep the 3 x 3 of
    // FilterParams, which kernelColumns and kernelRows ignore for them.
    if (f.window.chosen()) {
        p.columns = f.window.columns;
        p.rows = f.window.rows;
    }
    if (f.looks.used) p.looks = f.looks.value;
    return p;
}

void FilterParams::takeSession(const OutputOptions& session) {
    outputFormat = session.outputFormat;
    outputNullsAs = session.outputNullsAs;
}

// Example: Roberts (Fixed) gives the row's 2 whatever columns holds, and Custom gives its kernel's
// columns. The trailing return covers a rule value outside the four cases.
int FilterParams::kernelColumns() const {
    const FilterWindow& w = filterInfo(kind).window;
    switch (w.rule) {
    case FilterWindow::Rule::None: return 1;
    case FilterWindow::Rule::Fixed: return w.columns;
    case FilterWindow::Rule::Chosen: return columns;
    case FilterWindow::Rule::Kernel: return kernel.columns;
    }
    return 1;
}

int FilterParams::kernelRows() const {
    const FilterWindow& w = filterInfo(kind).window;
    switch (w.rule) {
    case FilterWindow::Rule::None: return 1;
    case FilterWindow::Rule::Fixed: return w.rows;
    case FilterWindow::Rule::Chosen: return rows;
    case FilterWindow::Rule::Kernel: return kernel.rows;
    }
    return 1;
}

Result FilterParams::validate() const {
    // The int cast catches negative enum values, and the size_t comparison catches values past the
    // table, before filterInfo indexes it.
    if (static_cast<int>(kind) < 0 || static_cast<std::size_t>(kind) >= kFilterCount)
        return Result::fail(Msg::BadArgument, "Unknown filter.");
    const FilterInfo& f = filterInfo(kind);
    char text[160];
    if (f.window.chosen() && (!f.window.allows(columns) || !f.window.allows(rows))) {
        std::snprintf(text, sizeof text, "The window's columns and rows must be %snumbers from %d to %d.",
                      f.window.oddOnly ? "odd " : "", f.window.min, f.window.max);
        return Result::fail(Msg::BadArgument, text);
    }
    // A custom kernel of bad size fails with Msg::BadFilter and no text of its own.
    if (f.window.rule == FilterWindow::Rule::Kernel &&
        (!f.window.allows(kernel.columns) || !f.window.allows(kernel.rows)))
        return Result::fail(Msg::BadFilter);
    if (f.looks.used && !f.looks.allows(looks)) {
        std::snprintf(text, sizeof text, "The equivalent number of looks must lie between %g and %g.", f.looks.min,
                      f.looks.max);
        return Result::fail(Msg::BadArgument, text);
    }
    if (!OutputOptions::validOutputFormat(outputFormat))
        return Result::fail(Msg::BadArgument, "The output type must be 0, 8, 16, 17, 32, 33 or 34.");
    return Result::success();
}

OpSettings FilterParams::settings() const {
    OpSettings s;
    s.outputFormat = outputFormat;
    // Whole-image filters get no region, so any selection area is dropped for them.
    if (!filterInfo(kind).wholeImage) s.region = area;
    // NaN in outputNullsAs selects the NaN/Max null mode; any number becomes the written null
    // value.
    if (std::isnan(outputNullsAs)) {
        s.outputNullMode = OutputNullMode::NaNMax;
    } else {
        s.outputNullMode = OutputNullMode::Value;
        s.outputNullValue = outputNullsAs;
    }
    return s;
}

// --- the frame of a window filter ------------------------------------------------------------

CFilterOp::CFilterOp(FilterKind kind, int columns, int rows) : m_kind(kind), m_columns(columns), m_rows(rows) {
    // Null inputs become a substitute (0 unless the filter sets its own) and null outputs.
    m_inputNulls = InputNulls::Replace;
    // The substitute is set here, after the Replace mode, as the 0 a filter keeps unless it sets
    // its own.
    m_nullSubstitute = 0;
    m_nullsAtInputNulls = true;
}

bool CFilterOp::carriesNull() const {
    // Only when there can be nulls to mark: an input with nulls, or a float result (NaN).
    // Otherwise an 8-bit edge filter saturating at 255 would read as null wherever it saturates.
    const CDIB& in = *m_inputs[0];
    return in.nullSpec().active() || in.isFloat() || outputFormatCode() == 34;
}

Rect CFilterOp::innerArea(const Rect& area) const {
    // Integer halving: a 3 x 3 window over columns 0-100 leaves 1-99, and a 2 x 2 window also
    // trims one column from each side. When the window is wider than the area, right or bottom is
    // raised to left or top, so the inner area becomes empty instead of inverted.
    Rect r{area.left + m_columns / 2, area.top + m_rows / 2, area.right - m_columns / 2, area.bottom - m_rows / 2};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

namespace {

/// The smallest and largest of a stored line of 8 or 16-bit values (two plain reductions, so
/// the loop vectorises), for the statistics' quick test.
template <typename T> [[gnu::always_inline]] inline LineRange rangeOfT(const std::byte* p, int n) {
    // Starting from the extremes lets the first value set both bounds; with n 0 the range comes
    // back inverted.
    std::int32_t l = std::numeric_limits<std::int32_t>::max(), h = std::numeric_limits<std::int32_t>::min();
    for (int i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, p + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
        l = std::min<std::int32_t>(l, v);
        h = std::max<std::int32_t>(h, v);
    }
    return {static_cast<double>(l), static_cast<double>(l), static_cast<double>(h), static_cast<double>(h)};
}
TARNU_TARGET_CLONES LineRange rangeOfU8(const std::byte* p, int n) { return rangeOfT<std::uint8_t>(p, n); }
TARNU_TARGET_CLONES LineRange rangeOfU16(const std::byte* p, int n) { return rangeOfT<std::uint16_t>(p, n); }
TARNU_TARGET_CLONES LineRange rangeOfS16(const std::byte* p, int n) { return rangeOfT<std::int16_t>(p, n); }

/// Finishes a line written in the stored format (8, 16 or 16-bit signed, no nulls).
void putStoredLine(BandContext& ctx, int y, int code) {
    const std::span<std::byte> out = ctx.storedOut(y);
    const int n = ctx.region().width();
    // Any code other than 8 or 16 is read as signed 16-bit; storedFormatMatches allows only 8, 16
    // and 17.
    const LineRange r = code == 8    ? rangeOfU8(out.data(), n)
                        : code == 16 ? rangeOfU16(out.data(), n)
                                     : rangeOfS16(out.data(), n);
    ctx.putStored(y, r);
}

} // namespace

bool CFilterOp::storedFormatMatches() const {
    const CDIB& in = *m_inputs[0];
    const int code = in.formatCode();
    return (code == 8 || code == 16 || code == 17) && outputFormatCode() == code && !in.nullSpec().active();
}

void CFilterOp::processBand(BandContext& ctx, int firstLine, int endLine) const {
    // When a filter handles the whole band in the stored format, the line loop is skipped
    // entirely.
    if (filterBandStored(ctx, firstLine, endLine)) return;
    const Rect area = ctx.region();
    const Rect inner = innerArea(area);
    // One scratch serves every line of the band, so a filter can carry sums or histograms from one
    // line to the next.
    std::unique_ptr<Scratch> scratch = makeScratch(area.width());
    // The image is stored bottom-up, so the band is read from its bottom line upward.
    for (int y = endLine - 1; y >= firstLine; --y) {
        if (m_storedLines) {
            // Lines outside the inner area are copied byte for byte in the stored format, which
            // matches the output format when m_storedLines is set.
            const bool innerLine = y >= inner.top && y < inner.bottom;
            if (!innerLine) {
                const std::span<const std::byte> in = ctx.storedLine(0, y);
                std::copy(in.begin(), in.end(), ctx.storedOut(y).begin());
                putStoredLine(ctx, y, m_inputs[0]->formatCode());
                continue;
            }
            // A false return sends this line down the double path below.
            if (filterLineStored(ctx, y, area, inner, scratch.get())) {
                putStoredLine(ctx, y, m_inputs[0]->formatCode());
                continue;
            }
        }
        const std::span<const double> in = ctx.line(0, y);
        const std::span<double> out = ctx.out();
        // The copy gives columns outside the inner area their input values; filterLine overwrites
        // only the inner columns.
        std::copy(in.begin(), in.end(), out.begin());
        if (y >= inner.top && y < inner.bottom) filterLine(ctx, y, area, inner, out, scratch.get());
        ctx.put(y);
    }
}

std::unique_ptr<CMultiImageOp> makeFilterOp(const FilterParams& params) {
    // validate's Result tests as a bool, so invalid parameters give a null operation here instead
    // of a message.
    if (!params.validate()) return nullptr;
    std::unique_ptr<CMultiImageOp> op = filterInfo(params.kind).make(params);
    if (op) op->configure(params.settings());
    return op;
}

Result runFilter(const CDIB& input, const FilterParams& params, Progress* progress, CDIB& output, std::string* note) {
    // Checked here too so that the caller gets validate's message, which makeFilterOp would lose
    // by returning null.
    if (Result r = params.validate(); !r) return r;
    std::unique_ptr<CMultiImageOp> op = makeFilterOp(params);
    // With valid parameters this happens only when the row's maker returns nothing.
    if (!op) return Result::fail(Msg::BadArgument);
    op->setInputs({&input});
    op->setProgress(progress);
    // kernelColumns and kernelRows make the caption show the size actually used: the fixed size,
    // the chosen window or the custom kernel's.
    const std::string caption = filterCaption(params.kind, params.kernelColumns(), params.kernelRows());
    if (Result r = op->prepare(caption); !r) return r;
    // The caption is the whole title: prepare's "name text" form would repeat it.
    op->setTitle(caption);
    if (progress) progress->begin(op->title());
    Result r = op->run(output);
    // The progress ends whether run succeeded, failed or was cancelled.
    if (progress) progress->end();
    // A failed run clears the note instead of leaving the caller's old text in it.
    if (note) *note = r ? op->nullNote() : std::string();
    return r;
}

} // namespace tarnu
