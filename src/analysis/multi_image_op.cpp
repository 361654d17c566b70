#include "analysis/multi_image_op.h"

#include "base/clones.h"
#include "base/parallel.h"
#include "image/row_convert.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarnu {

namespace {

bool usableInput(const CDIB* d) {
    if (!d || d->empty() || d->displayBits() == 24) return false;
    const PackedBitmap& b = d->dataBlock();
    return b.compression() == 0 && (b.bits() == 8 || b.bits() == 16 || b.bits() == 32);
}

} // namespace

int CMultiImageOp::outputFormatCode() const {
    if (m_settings.outputFormat != 0) return m_settings.outputFormat;
    return m_inputs.empty() || !m_inputs[0] ? 8 : m_inputs[0]->formatCode();
}

Size CMultiImageOp::outputSize() const {
    if (m_settings.outputSize.width > 0 && m_settings.outputSize.height > 0) return m_settings.outputSize;
    if (m_inputs.empty() || !m_inputs[0]) return {};
    return {m_inputs[0]->width(), m_inputs[0]->height()};
}

bool CMultiImageOp::replacesNulls() const {
    switch (m_inputNulls) {
    case InputNulls::AsSettings: return m_settings.nullHandling;
    case InputNulls::Ignore: return false;
    case InputNulls::Replace: return true;
    }
    return false;
}

double CMultiImageOp::inputNullValue() const {
    return m_inputNulls == InputNulls::Replace ? m_nullSubstitute : m_settings.inputNull;
}

Result CMultiImageOp::checkInputs() const {
    if (m_inputs.empty() || static_cast<int>(m_inputs.size()) < m_requiredInputs)
        return Result::fail(Msg::NeedMoreImages);
    for (const CDIB* d : m_inputs)
        if (!usableInput(d)) return Result::fail(Msg::UnusableInput);
    if (!inputsShareSize()) return Result::success();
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

void CMultiImageOp::setTitle(const std::string& title) {
    m_title = title;
    m_report = "\n" + title + " over ";
}

void CMultiImageOp::readRow(int input, int y, int x, int count, double* out) const {
    const CDIB& d = *m_inputs[static_cast<std::size_t>(input)];
    const PackedBitmap& b = d.dataBlock();
    const int bits = b.bits();
    convertRow(b.row(y).data() + static_cast<std::size_t>(x) * (bits / 8), bits,
               d.hasRaw() ? d.dataKind() : DataKind::Unsigned, count, out);
    if (!replacesNulls()) return;
    const double substitute = inputNullValue();
    const bool imageNull = d.nullSpec().active();
    for (int i = 0; i < count; ++i) {
        const double v = out[i];
        if (v != v || v == substitute || (imageNull && d.isNull(v))) out[i] = substitute;
    }
}

bool CMultiImageOp::readRow(int input, int y, int x, int count, double* out, std::uint8_t* nullFlags) const {
    const CDIB& d = *m_inputs[static_cast<std::size_t>(input)];
    const PackedBitmap& b = d.dataBlock();
    const int bits = b.bits();
    convertRow(b.row(y).data() + static_cast<std::size_t>(x) * (bits / 8), bits,
               d.hasRaw() ? d.dataKind() : DataKind::Unsigned, count, out);
    std::fill(nullFlags, nullFlags + count, std::uint8_t{0});
    if (!replacesNulls()) return false;
    const double substitute = inputNullValue();
    const bool imageNull = d.nullSpec().active();
    const bool canBeNaN = bits == 32 && d.hasRaw() && d.dataKind() == DataKind::Float;
    if (!imageNull && !canBeNaN) {
        // Only values equal to the substitute itself are replaced, which changes nothing.
        return false;
    }
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const double v = out[i];
        const bool isNull = v != v || (imageNull && d.isNull(v));
        if (isNull || v == substitute) out[i] = substitute;
        nullFlags[i] = static_cast<std::uint8_t>(isNull);
        any |= isNull;
    }
    return any;
}

double CMultiImageOp::outputNullFor(int bits, DataKind kind) const {
    const OpSettings& s = m_settings;
    const bool chosen = s.outputNullMode == OutputNullMode::Value || s.outputNullAs == s.outputNullAs;
    if (chosen) {
        // The number as the output format stores it, so that the image's null value matches
        // the stored pixels exactly.
        double v = s.outputNullMode == OutputNullMode::Value ? s.outputNullValue : s.outputNullAs;
        std::byte tmp[8];
        storeRow(&v, bits, kind, 1, tmp);
        double back = 0;
        convertRow(tmp, bits, kind, 1, &back);
        return back;
    }
    return kind == DataKind::Float ? std::numeric_limits<double>::quiet_NaN() : formatRange(bits, kind).hi;
}

// --- keeping valid values off the null ---------------------------------------------------

namespace {

/// A value as an integer format stores it: rounded half away from zero and clamped.
double storedInteger(double v, int bits, DataKind kind) {
    const FormatRange r = formatRange(bits, kind);
    if (v <= r.lo) return r.lo;
    if (v >= r.hi) return r.hi;
    const double t = std::trunc(v);
    const double f = v - t;
    return t + (f >= 0.5 ? 1.0 : 0.0) - (f <= -0.5 ? 1.0 : 0.0);
}

float storedSingle(double v) { return toStored<float>(v, 0, 0); }

constexpr float kSingleMaxF = std::numeric_limits<float>::max();

} // namespace

OutputNullGuard::OutputNullGuard(double null, int bits, DataKind kind) : m_null(null), m_bits(bits), m_kind(kind) {
    if (null != null) return; // a NaN null takes no valid value
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Nulls outside the 32-bit range are tested relatively (NullSpec), so the values around
    // them within that tolerance count as well as the null itself.
    const double tolerance = std::fabs(null) * 2.5e-7;
    if (kind == DataKind::Float) {
        // Doubles that round to the single, or to a single the relative test takes.
        const double margin = tolerance + 1.0e-44;
        m_below = null - margin <= -kFltMax ? -inf : null - margin;
        m_above = null + margin >= kFltMax ? inf : null + margin;
        return;
    }
    const FormatRange r = formatRange(bits, kind);
    if (null > -2147483648.0 && null < 4294967295.0) {
        // Equality: exactly the doubles that round (half away from zero) and clamp to it.
        m_exact = true;
        m_below = null <= r.lo ? -inf : null > 0 ? null - 0.5 : std::nextafter(null - 0.5, inf);
        m_above = null >= r.hi ? inf : null < 0 ? null + 0.5 : std::nextafter(null + 0.5, -inf);
        return;
    }
    m_below = null - 1 - tolerance <= r.lo ? -inf : null - 1 - tolerance;
    m_above = null + 1 + tolerance >= r.hi ? inf : null + 1 + tolerance;
}

bool OutputNullGuard::hits(double v) const {
    if (v != v || m_null != m_null) return false;
    const NullSpec rule{m_null, 0};
    if (m_kind == DataKind::Float) return rule.isNull(storedSingle(v));
    return rule.isNull(storedInteger(v, m_bits, m_kind));
}

double OutputNullGuard::aside(double v) const {
    const NullSpec rule{m_null, 0};
    if (m_kind != DataKind::Float) {
        // The nearest integer beside the null on the value's side (past the relative band of a
        // null outside the 32-bit range); at the end of the format's range, the other side.
        const FormatRange r = formatRange(m_bits, m_kind);
        const double band =
            rule.isNull(m_null + 1) || rule.isNull(m_null - 1) ? std::floor(std::fabs(m_null) * 1.1920929e-7) : 0.0;
        for (int pass = 0; pass < 2; ++pass) {
            const double dir = ((v >= m_null) != (pass == 1)) ? 1.0 : -1.0;
            double x = m_null + dir * std::max(1.0, band);
            for (int i = 0; i < 8 && x >= r.lo && x <= r.hi && rule.isNull(x); ++i) x += dir;
            if (x >= r.lo && x <= r.hi && !rule.isNull(x)) return x;
        }
        return v;
    }
    // The nearest single on the value's side that the null rule leaves valid; at the end of
    // the single range, the other side.
    const float start = storedSingle(m_null);
    for (int pass = 0; pass < 2; ++pass) {
        const bool up = (v >= m_null) != (pass == 1);
        float f = start;
        for (int i = 0; i < 64 && rule.isNull(f); ++i) f = std::nextafter(f, up ? kSingleMaxF : -kSingleMaxF);
        if (!rule.isNull(f) && std::isfinite(f)) return f;
    }
    return v; // no single beside it (cannot happen for a finite null)
}

std::string nullStepNote(long long steppedAside, double null, int bits, DataKind kind) {
    if (steppedAside <= 0 || null != null) return {};
    const OutputNullGuard g(null, bits, kind);
    const char* values = steppedAside == 1 ? "value" : "values";
    const char* were = steppedAside == 1 ? "was" : "were";
    char text[256];
    if (kind == DataKind::Float) {
        std::snprintf(text, sizeof text,
                      "%lld valid %s equal to the null value %.9g %s stored as the nearest value beside it.",
                      steppedAside, values, null, were);
        return text;
    }
    const double below = g.aside(null - 0.25), above = g.aside(null + 0.25);
    if (below == above)
        std::snprintf(text, sizeof text, "%lld valid %s equal to the null value %.10g %s stored as %.10g.",
                      steppedAside, values, null, were, below);
    else
        std::snprintf(text, sizeof text, "%lld valid %s equal to the null value %.10g %s stored as %.10g or %.10g.",
                      steppedAside, values, null, were, below, above);
    return text;
}

std::string CMultiImageOp::nullNote() const {
    const int code = outputFormatCode();
    return nullStepNote(m_nullCounts.steppedAside, m_outputNull, formatBits(code), formatKind(code));
}

// --- BandContext -------------------------------------------------------------------------

namespace {

/// storeRow for the integer formats up to 32 bits signed, with the smallest and largest value
/// stored: the same rounding (half away from zero) and clamping, written so that the loop
/// vectorises (the clamped value is truncated and its fraction compared, as storeRow does).
template <typename T>
[[gnu::always_inline]] inline void storeIntT(const double* in, int n, std::byte* dst, std::int32_t, std::int32_t,
                                             LineRange& range) {
    using L = std::numeric_limits<T>;
    using I = std::numeric_limits<std::int32_t>;
    const double lo = static_cast<double>(L::lowest()), hi = static_cast<double>(L::max());
    std::int32_t l = I::max(), h = I::lowest();
    for (int i = 0; i < n; ++i) {
        const double v = in[i];
        double c = v < lo ? lo : v;
        c = c > hi ? hi : c;
        c = v == v ? c : hi; // NaN: the format's largest value
        const double t = std::trunc(c);
        const double f = c - t;
        const double adj = (f >= 0.5 ? 1.0 : 0.0) - (f <= -0.5 ? 1.0 : 0.0);
        const std::int32_t r = static_cast<std::int32_t>(t + adj);
        const T s = static_cast<T>(r);
        std::memcpy(dst + static_cast<std::size_t>(i) * sizeof(T), &s, sizeof(T));
        l = std::min(l, r);
        h = std::max(h, r);
    }
    // Only the extremes (more reductions keep the loop from vectorising): the line is known
    // not to change the statistics when both lie between the second-lowest and second-highest.
    range = {static_cast<double>(l), static_cast<double>(l), static_cast<double>(h), static_cast<double>(h)};
}

TARNU_TARGET_CLONES void storeU8(const double* in, int n, std::byte* d, std::int32_t a, std::int32_t b, LineRange& r) {
    storeIntT<std::uint8_t>(in, n, d, a, b, r);
}
TARNU_TARGET_CLONES void storeS8(const double* in, int n, std::byte* d, std::int32_t a, std::int32_t b, LineRange& r) {
    storeIntT<std::int8_t>(in, n, d, a, b, r);
}
TARNU_TARGET_CLONES void storeU16(const double* in, int n, std::byte* d, std::int32_t a, std::int32_t b, LineRange& r) {
    storeIntT<std::uint16_t>(in, n, d, a, b, r);
}
TARNU_TARGET_CLONES void storeS16(const double* in, int n, std::byte* d, std::int32_t a, std::int32_t b, LineRange& r) {
    storeIntT<std::int16_t>(in, n, d, a, b, r);
}
TARNU_TARGET_CLONES void storeS32(const double* in, int n, std::byte* d, std::int32_t a, std::int32_t b, LineRange& r) {
    storeIntT<std::int32_t>(in, n, d, a, b, r);
}

/// Stores a row and finds its range against the statistics gathered so far; false (nothing
/// stored) for the formats without a fast store.
bool storeRowWithRange(const double* in, int bits, DataKind kind, int n, std::byte* dst, const ValueStats& st,
                       LineRange& range) {
    if (n <= 0) return false;
    // The statistics' extremes as stored integers; without statistics yet nothing is skipped.
    const std::int32_t smin = st.hasValues() ? static_cast<std::int32_t>(std::max(st.min, -2147483648.0)) : 0;
    const std::int32_t smax = st.hasValues() ? static_cast<std::int32_t>(std::min(st.max, 2147483647.0)) : 0;
    if (bits == 8 && kind == DataKind::Unsigned) storeU8(in, n, dst, smin, smax, range);
    else if (bits == 8 && kind == DataKind::Signed) storeS8(in, n, dst, smin, smax, range);
    else if (bits == 16 && kind == DataKind::Unsigned) storeU16(in, n, dst, smin, smax, range);
    else if (bits == 16 && kind == DataKind::Signed) storeS16(in, n, dst, smin, smax, range);
    else if (bits == 32 && kind == DataKind::Signed) storeS32(in, n, dst, smin, smax, range);
    else return false;
    return true;
}

} // namespace

BandContext::BandContext(const CMultiImageOp& op, const Rect& region, bool wholeLines, PackedBitmap& target, int bits,
                         DataKind kind, double outputNull, bool reserveNull, ValueStats& stats,
                         OutputNullCounts& counts)
    : m_op(op), m_region(region), m_wholeLines(wholeLines), m_target(target), m_bits(bits), m_kind(kind),
      m_outputNull(outputNull), m_guard(outputNull, bits, kind), m_reserveNull(reserveNull), m_stats(stats),
      m_counts(counts), m_windowLines(std::max(1, op.windowLines())),
      // Input 1's nulls mark output positions only where its pixels are the output's.
      m_markNulls(!wholeLines && op.m_nullsAtInputNulls && op.replacesNulls() &&
                  (op.m_inputs[0]->nullSpec().active() || op.m_inputs[0]->isFloat())),
      m_slots(op.m_inputs.size(), std::vector<Slot>(static_cast<std::size_t>(m_windowLines))),
      m_out(static_cast<std::size_t>(region.width())) {}

int BandContext::columns(int input) const {
    return m_wholeLines ? m_op.m_inputs[static_cast<std::size_t>(input)]->width() : m_region.width();
}

BandContext::Slot& BandContext::slot(int input, int y) {
    assert(y >= 0 && y < m_op.m_inputs[static_cast<std::size_t>(input)]->height());
    const int k = ((y % m_windowLines) + m_windowLines) % m_windowLines;
    Slot& s = m_slots[static_cast<std::size_t>(input)][static_cast<std::size_t>(k)];
    if (s.y != y) {
        const int n = columns(input);
        s.values.resize(static_cast<std::size_t>(n));
        s.flags.resize(static_cast<std::size_t>(n));
        s.anyNull = m_op.readRow(input, y, firstColumn(), n, s.values.data(), s.flags.data());
        s.y = y;
    }
    return s;
}

std::span<const double> BandContext::line(int input, int y) { return slot(input, y).values; }

std::span<const std::uint8_t> BandContext::nullFlags(int input, int y) { return slot(input, y).flags; }

bool BandContext::lineHasNulls(int input, int y) { return slot(input, y).anyNull; }

std::span<const std::byte> BandContext::storedLine(int input, int y) const {
    const PackedBitmap& b = m_op.m_inputs[static_cast<std::size_t>(input)]->dataBlock();
    const std::size_t px = static_cast<std::size_t>(b.bits() / 8);
    return b.row(y).subspan(static_cast<std::size_t>(firstColumn()) * px,
                            static_cast<std::size_t>(columns(input)) * px);
}

std::span<std::byte> BandContext::storedOut(int y) {
    const std::size_t px = static_cast<std::size_t>(m_bits / 8);
    return m_target.row(y).subspan(static_cast<std::size_t>(m_region.left) * px,
                                   static_cast<std::size_t>(m_region.width()) * px);
}

void BandContext::put(int y) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    double* o = m_out.data();
    const std::size_t n = m_out.size();
    if (m_markNulls) {
        Slot& s = slot(0, y);
        if (s.anyNull)
            for (std::size_t i = 0; i < n; ++i)
                if (s.flags[i]) o[i] = nan;
    }
    // One quick pass (it vectorises) counts the NaN results and the valid values that may be
    // stored as the null value; only a line with either takes the slow pass.
    long long nans = 0, candidates = 0;
    for (std::size_t i = 0; i < n; ++i) {
        nans += o[i] != o[i];
        candidates += m_guard.mayHit(o[i]);
    }
    if (nans > 0 || candidates > 0) {
        m_counts.nulls += nans;
        if (!m_reserveNull && m_guard.exact()) {
            // Nothing moves: the values hitting the null are only counted.
            m_counts.collisions += candidates;
            if (nans > 0 && m_outputNull == m_outputNull)
                for (std::size_t i = 0; i < n; ++i)
                    if (o[i] != o[i]) o[i] = m_outputNull;
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const double v = o[i];
                if (v != v) {
                    o[i] = m_outputNull; // a NaN output null leaves NaN as it is
                } else if (m_guard.mayHit(v) && m_guard.hits(v)) {
                    if (m_reserveNull) {
                        o[i] = m_guard.aside(v);
                        ++m_counts.steppedAside;
                    } else {
                        ++m_counts.collisions;
                    }
                }
            }
        }
    }
    std::byte* dst = storedOut(y).data();
    LineRange range{};
    if (storeRowWithRange(m_out.data(), m_bits, m_kind, m_region.width(), dst, m_stats, range)) {
        if (range.within(m_stats)) return;
    } else {
        storeRow(m_out.data(), m_bits, m_kind, m_region.width(), dst);
    }
    addRowStats(dst, m_bits, m_kind, m_region.width(), m_stats);
}

void BandContext::putStored(int y) { putStoredLine(y, true); }

void BandContext::putStored(int y, const LineRange& range) {
    // Stored values equal to the null value are looked for only on lines whose range holds it.
    const bool mayHoldNull = m_outputNull == m_outputNull && range.lo <= m_outputNull && range.hi >= m_outputNull;
    if (!m_markNulls && !mayHoldNull && range.within(m_stats)) return;
    putStoredLine(y, mayHoldNull);
}

void BandContext::putStoredLine(int y, bool checkValues) {
    std::byte* dst = storedOut(y).data();
    const std::size_t px = static_cast<std::size_t>(m_bits / 8);
    const std::uint8_t* flags = nullptr;
    if (m_markNulls) {
        Slot& s = slot(0, y);
        if (s.anyNull) {
            flags = s.flags.data();
            std::byte nullBytes[8];
            storeRow(&m_outputNull, m_bits, m_kind, 1, nullBytes);
            for (std::size_t i = 0; i < s.flags.size(); ++i)
                if (s.flags[i]) {
                    std::memcpy(dst + i * px, nullBytes, px);
                    ++m_counts.nulls;
                }
        }
    }
    if (checkValues && m_outputNull == m_outputNull) {
        // Valid values the operation stored as the null value keep off it as in put().
        const int n = m_region.width();
        double* o = m_out.data();
        convertRow(dst, m_bits, m_kind, n, o);
        long long candidates = 0;
        for (int i = 0; i < n; ++i) candidates += m_guard.mayHit(o[i]) && !(flags && flags[i]);
        if (candidates > 0 && !m_reserveNull && m_guard.exact()) {
            m_counts.collisions += candidates;
        } else if (candidates > 0) {
            for (int i = 0; i < n; ++i) {
                if ((flags && flags[i]) || !m_guard.mayHit(o[i]) || !m_guard.hits(o[i])) continue;
                if (m_reserveNull) {
                    const double a = m_guard.aside(o[i]);
                    storeRow(&a, m_bits, m_kind, 1, dst + static_cast<std::size_t>(i) * px);
                    ++m_counts.steppedAside;
                } else {
                    ++m_counts.collisions;
                }
            }
        }
    }
    addRowStats(dst, m_bits, m_kind, m_region.width(), m_stats);
}

void CMultiImageOp::processBand(BandContext& ctx, int firstLine, int endLine) const {
    const std::size_t n = m_inputs.size();
    std::vector<char> reads(n);
    for (std::size_t i = 0; i < n; ++i) reads[i] = readsInput(static_cast<int>(i)) ? 1 : 0;
    std::vector<std::span<const double>> spans(n);
    std::unique_ptr<BandScratch> scratch = makeBandScratch();
    const int count = endLine - firstLine;
    for (int k = 0; k < count; ++k) {
        const int y = m_bottomUp ? endLine - 1 - k : firstLine + k;
        for (std::size_t i = 0; i < n; ++i)
            spans[i] =
                reads[i] && y < m_inputs[i]->height() ? ctx.line(static_cast<int>(i), y) : std::span<const double>{};
        processBandRow(spans, ctx.out(), y, scratch.get());
        ctx.put(y);
    }
}

Result CMultiImageOp::run(CDIB& output) {
    // The inputs may have changed since prepare; the row loop reads every one of them.
    if (Result r = checkInputs(); !r) return r;
    m_nullCounts = {};
    const bool planned = carriesNull() && m_settings.outputNullMode != OutputNullMode::None;
    CDIB out;
    if (Result r = runOnce(out, planned); !r) return r;
    if (!planned && m_nullCounts.nulls > 0 && m_nullCounts.collisions > 0) {
        // A null appeared in an output that had not planned one, and valid values were stored
        // as its value: the run is repeated with them kept off it.
        CDIB again;
        if (Result r = runOnce(again, true); !r) return r;
        out.MoveFrom(again);
    }
    output.MoveFrom(out);
    return Result::success();
}

Result CMultiImageOp::runOnce(CDIB& output, bool reserveNull) {
    const Size size = outputSize();
    const int W = size.width, H = size.height;
    if (W <= 0 || H <= 0) return Result::fail(Msg::BadArgument, "The output image would have no pixels.");
    const Rect whole{0, 0, W, H};
    const Rect region = m_settings.region.empty() ? whole : m_settings.region.intersected(whole);
    if (region.empty()) return Result::fail(Msg::BadArgument, "The region lies outside the image.");
    // Inputs of the output's size are read over the region's columns; otherwise whole lines.
    bool wholeLines = false;
    for (const CDIB* d : m_inputs) wholeLines |= d->width() != W || d->height() != H;
    const int code = outputFormatCode();
    const int bits = formatBits(code);
    const DataKind kind = formatKind(code);
    m_outputNull = outputNullFor(bits, kind);
    if (Result r = beginRun(region); !r) {
        endRun();
        return r;
    }
    struct EndRun {
        CMultiImageOp& op;
        ~EndRun() { op.endRun(); }
    } endRunGuard{*this};
    CDIB out;
    if (!out.AllocateImage(W, H, code)) return Result::fail(Msg::OutOfMemory);
    PackedBitmap& target = out.hasRaw() ? out.raw() : out.display();
    const int n = static_cast<int>(m_inputs.size());
    const std::size_t pixelBytes = static_cast<std::size_t>(bits / 8);
    const int band = std::max(1, bandRows());
    const int rows = region.height();
    const int bands = (rows + band - 1) / band;
    std::vector<ValueStats> bandStats(static_cast<std::size_t>(bands));
    std::vector<OutputNullCounts> bandCounts(static_cast<std::size_t>(bands));
    const OutputNullGuard guard(m_outputNull, bits, kind);

    // Rows of the region, processed in chunks of bands over all cores; progress and cancel
    // are handled on this thread between chunks. Row r of the loop is image line top + r, or
    // bottom - 1 - r when the region is processed bottom-up.
    const int chunkBands = std::max(1, threadCount()) * 2;
    for (int b0 = 0; b0 < bands; b0 += chunkBands) {
        const int b1 = std::min(bands, b0 + chunkBands);
        const int firstRow = b0 * band;
        const int endRow = std::min(rows, b1 * band);
        parallelBands(endRow - firstRow, band, [&](int bi, int r0, int r1) {
            const auto k = static_cast<std::size_t>(b0 + bi);
            BandContext ctx(*this, region, wholeLines, target, bits, kind, m_outputNull, reserveNull, bandStats[k],
                            bandCounts[k]);
            // Bottom-up runs take their bands from the region's bottom line upward.
            const int from = firstRow + r0, to = firstRow + r1;
            if (m_bottomUp) processBand(ctx, region.bottom - to, region.bottom - from);
            else processBand(ctx, region.top + from, region.top + to);
        });
        if (m_progress && !m_progress->report(endRow, rows)) return Result::fail(Msg::Cancelled);
    }
    OutputNullCounts counts;
    for (const OutputNullCounts& c : bandCounts) counts.add(c);
    // Outside the region the output is the outside input (input 1 unless an operation says
    // otherwise) through the write conversion, its null pixels null; without inputs of the
    // output's size, the null.
    if (region != whole && wholeLines) {
        std::vector<double> nulls(static_cast<std::size_t>(W), m_outputNull);
        ValueStats outside;
        for (int y = 0; y < H; ++y) {
            std::byte* dst = target.row(y).data();
            auto fillSpan = [&](int x0, int x1) {
                if (x1 <= x0) return;
                storeRow(nulls.data(), bits, kind, x1 - x0, dst + static_cast<std::size_t>(x0) * pixelBytes);
                addRowStats(dst + static_cast<std::size_t>(x0) * pixelBytes, bits, kind, x1 - x0, outside);
                counts.nulls += x1 - x0;
            };
            if (y < region.top || y >= region.bottom) {
                fillSpan(0, W);
            } else {
                fillSpan(0, region.left);
                fillSpan(region.right, W);
            }
        }
        bandStats.push_back(outside);
    } else if (region != whole) {
        const int outsideIdx = m_outsideInput > 0 && m_outsideInput < n ? m_outsideInput : 0;
        const CDIB& source = *m_inputs[static_cast<std::size_t>(outsideIdx)];
        std::vector<double> row(static_cast<std::size_t>(W));
        const DataKind inKind = source.hasRaw() ? source.dataKind() : DataKind::Unsigned;
        const PackedBitmap& in = source.dataBlock();
        // The source's null pixels (by its own rule, and NaN) stay null whatever the null
        // handling of the run.
        const bool sourceNulls = source.nullSpec().active() || source.isFloat();
        ValueStats outside;
        for (int y = 0; y < H; ++y) {
            convertRow(in.row(y).data(), in.bits(), inKind, W, row.data());
            std::byte* dst = target.row(y).data();
            auto copySpan = [&](int x0, int x1) {
                if (x1 <= x0) return;
                for (int x = x0; x < x1; ++x) {
                    double& v = row[static_cast<std::size_t>(x)];
                    if (v != v || (sourceNulls && source.isNull(v))) {
                        v = m_outputNull;
                        ++counts.nulls;
                    } else if (guard.mayHit(v) && guard.hits(v)) {
                        if (reserveNull) {
                            v = guard.aside(v);
                            ++counts.steppedAside;
                        } else {
                            ++counts.collisions;
                        }
                    }
                }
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
    m_nullCounts = counts;
    out.setStats(total);
    if (reserveNull || counts.nulls > 0) out.setNull(m_outputNull, 0);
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
    CombineOp(std::vector<double> w, double divisor) : m_weights(std::move(w)), m_divisor(divisor) {
        m_carriesNull = false;
    }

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
    op.setInputs(inputs);
    OpSettings settings;
    settings.outputFormat = outputFormat;
    op.configure(settings);
    op.setProgress(progress);
    if (Result r = op.prepare(title); !r) return r;
    if (progress) progress->begin(op.title());
    Result r = op.run(output);
    if (progress) progress->end();
    return r;
}
} // namespace

Result CMultiImageOp::Combine(const std::vector<const CDIB*>& inputs, const std::vector<double>& weights,
                              int outputFormat, const std::string& title, Progress* progress, CDIB& output) {
    return runCombine(inputs, weights, 1.0, outputFormat, title, progress, output);
}

namespace {
/// The mean of the inputs that are not null at a pixel (by their image's null rule, or NaN);
/// null where every input is. Averaging a null value in would give a number that means nothing.
class MeanOp final : public CMultiImageOp {
public:
    MeanOp() {
        m_inputNulls = InputNulls::Replace;
        m_nullSubstitute = std::numeric_limits<double>::quiet_NaN();
        // No null is planned: the output gets one only where every input is null.
        m_carriesNull = false;
    }

protected:
    Result beginRun(const Rect&) override {
        m_nullable = false;
        for (const CDIB* d : m_inputs) m_nullable = m_nullable || d->nullSpec().active() || d->isFloat();
        return Result::success();
    }
    void processRow(std::span<const std::span<const double>> in, std::span<double> out, int) const override {
        const std::size_t n = out.size();
        if (!m_nullable) {
            // No input can be null: the plain sum divided by n.
            std::fill(out.begin(), out.end(), 0.0);
            for (const std::span<const double> row : in)
                for (std::size_t x = 0; x < n; ++x) out[x] += row[x];
            const double count = static_cast<double>(in.size());
            for (double& v : out) v /= count;
            return;
        }
        for (std::size_t x = 0; x < n; ++x) {
            double sum = 0;
            int count = 0;
            for (const std::span<const double> row : in) {
                const double v = row[x];
                if (v != v) continue;
                sum += v;
                ++count;
            }
            out[x] = count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
        }
    }

private:
    bool m_nullable = false; // some input can hold a null pixel
};
} // namespace

Result MeanImage(const std::vector<const CDIB*>& inputs, int outputFormat, Progress* progress, CDIB& output) {
    if (inputs.empty()) return Result::fail(Msg::NeedMoreImages);
    // The sum divided by n rather than a sum of value x 1/n: 1/n is inexact for most n, and a
    // mean of exactly x.5 (integer inputs) would then fall just short of the half and round down.
    MeanOp op;
    op.setInputs(inputs);
    OpSettings settings;
    settings.outputFormat = outputFormat;
    op.configure(settings);
    op.setProgress(progress);
    if (Result r = op.prepare("Mean Image"); !r) return r;
    if (progress) progress->begin(op.title());
    Result r = op.run(output);
    if (progress) progress->end();
    return r;
}

} // namespace tarnu
