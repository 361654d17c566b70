#include "filters/filter_op.h"

#include "analysis/output_options.h"
#include "base/clones.h"
#include "filters/distance_transform.h"
#include "filters/filter_factories.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarnu {

namespace {

struct FilterInfo {
    FilterKind kind;
    const char* keyword;
    const char* name;
    bool hasSize;
    bool hasLooks;
};

constexpr FilterInfo kFilters[] = {
    {FilterKind::Roberts, "roberts", "Roberts Filter", false, false},
    {FilterKind::Sobel, "sobel", "Sobel Filter", false, false},
    {FilterKind::Laplace, "laplace", "Laplace Filter", false, false},
    {FilterKind::Mean, "mean", "Mean Filter", true, false},
    {FilterKind::Custom, "custom", "Custom Filter", false, false},
    {FilterKind::Median, "median", "Median Filter", true, false},
    {FilterKind::Majority, "majority", "Majority Filter", true, false},
    {FilterKind::Variance, "variance", "Variance Filter", true, false},
    {FilterKind::Lee, "lee", "Lee filter", true, true},
    {FilterKind::Frost, "frost", "Frost filter", true, true},
    {FilterKind::Distance, "distance", "Euclidean distance transform", false, false},
};

const FilterInfo& info(FilterKind k) { return kFilters[static_cast<int>(k)]; }

} // namespace

std::string_view filterKeyword(FilterKind kind) { return info(kind).keyword; }

std::optional<FilterKind> filterFromKeyword(std::string_view name) {
    for (const FilterInfo& f : kFilters)
        if (name == f.keyword) return f.kind;
    return std::nullopt;
}

std::string_view filterName(FilterKind kind) { return info(kind).name; }
bool filterHasSize(FilterKind kind) { return info(kind).hasSize; }
bool filterHasLooks(FilterKind kind) { return info(kind).hasLooks; }

std::string filterCaption(FilterKind kind, int columns, int rows) {
    if (kind == FilterKind::Distance) return std::string(filterName(kind));
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d ", columns, rows);
    return size + std::string(filterName(kind));
}

void FilterParams::takeSession(const OutputOptions& session) {
    outputFormat = session.outputFormat;
    outputNullsAs = session.outputNullsAs;
}

int FilterParams::kernelColumns() const {
    switch (kind) {
    case FilterKind::Roberts: return 2;
    case FilterKind::Sobel:
    case FilterKind::Laplace: return 3;
    case FilterKind::Custom: return kernel.columns;
    case FilterKind::Distance: return 1;
    default: return columns;
    }
}

int FilterParams::kernelRows() const {
    switch (kind) {
    case FilterKind::Roberts: return 2;
    case FilterKind::Sobel:
    case FilterKind::Laplace: return 3;
    case FilterKind::Custom: return kernel.rows;
    case FilterKind::Distance: return 1;
    default: return rows;
    }
}

Result FilterParams::validate() const {
    if (static_cast<int>(kind) < 0 || static_cast<int>(kind) > static_cast<int>(FilterKind::Distance))
        return Result::fail(Msg::BadArgument, "Unknown filter.");
    if (filterHasSize(kind)) {
        auto ok = [](int n) { return n >= kMinKernelSize && n <= kMaxKernelSize && n % 2 == 1; };
        if (!ok(columns) || !ok(rows))
            return Result::fail(Msg::BadArgument, "The window's columns and rows must be odd numbers from 3 to 15.");
    }
    if (kind == FilterKind::Custom &&
        (!FilterKernel::validSize(kernel.columns) || !FilterKernel::validSize(kernel.rows)))
        return Result::fail(Msg::BadFilter);
    if (filterHasLooks(kind) && !(looks >= 1.0 && looks <= 100.0))
        return Result::fail(Msg::BadArgument, "The equivalent number of looks must lie between 1 and 100.");
    if (!OutputOptions::validOutputFormat(outputFormat))
        return Result::fail(Msg::BadArgument, "The output type must be 0, 8, 16, 17, 32, 33 or 34.");
    return Result::success();
}

// --- the frame of a window filter ------------------------------------------------------------

CFilterOp::CFilterOp(FilterKind kind, int columns, int rows) : m_kind(kind), m_columns(columns), m_rows(rows) {
    // Null inputs become a substitute (0 unless the filter sets its own) and null outputs.
    m_nullHandling = true;
    m_inputNull = 0;
    m_nullsAtInputNulls = true;
}

Rect CFilterOp::innerArea(const Rect& area) const {
    Rect r{area.left + m_columns / 2, area.top + m_rows / 2, area.right - m_columns / 2, area.bottom - m_rows / 2};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

namespace {

/// The smallest and largest of a stored line of 8 or 16-bit values (two plain reductions, so
/// the loop vectorises), for the statistics' quick test.
template <typename T> [[gnu::always_inline]] inline LineRange rangeOfT(const std::byte* p, int n) {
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
    const LineRange r = code == 8 ? rangeOfU8(out.data(), n) : code == 16 ? rangeOfU16(out.data(), n) : rangeOfS16(out.data(), n);
    ctx.putStored(y, r);
}

} // namespace

bool CFilterOp::storedFormatMatches() const {
    const CDIB& in = *m_inputs[0];
    const int code = in.formatCode();
    return (code == 8 || code == 16 || code == 17) && outputFormatCode() == code && !in.nullSpec().active();
}

void CFilterOp::processBand(BandContext& ctx, int firstLine, int endLine) const {
    if (filterBandStored(ctx, firstLine, endLine)) return;
    const Rect area = ctx.region();
    const Rect inner = innerArea(area);
    std::unique_ptr<Scratch> scratch = makeScratch(area.width());
    // The image is stored bottom-up, so the band is read from its bottom line upward.
    for (int y = endLine - 1; y >= firstLine; --y) {
        if (m_storedLines) {
            const bool innerLine = y >= inner.top && y < inner.bottom;
            if (!innerLine) {
                const std::span<const std::byte> in = ctx.storedLine(0, y);
                std::copy(in.begin(), in.end(), ctx.storedOut(y).begin());
                putStoredLine(ctx, y, m_inputs[0]->formatCode());
                continue;
            }
            if (filterLineStored(ctx, y, area, inner, scratch.get())) {
                putStoredLine(ctx, y, m_inputs[0]->formatCode());
                continue;
            }
        }
        const std::span<const double> in = ctx.line(0, y);
        const std::span<double> out = ctx.out();
        std::copy(in.begin(), in.end(), out.begin());
        if (y >= inner.top && y < inner.bottom) filterLine(ctx, y, area, inner, out, scratch.get());
        ctx.put(y);
    }
}

std::unique_ptr<CMultiImageOp> makeFilterOp(const FilterParams& params) {
    if (!params.validate()) return nullptr;
    std::unique_ptr<CMultiImageOp> op;
    switch (params.kind) {
    case FilterKind::Roberts:
    case FilterKind::Sobel:
    case FilterKind::Laplace:
    case FilterKind::Mean:
    case FilterKind::Custom: op = detail::makeConvolutionFilter(params); break;
    case FilterKind::Median:
    case FilterKind::Majority: op = detail::makeRankFilter(params); break;
    case FilterKind::Variance:
    case FilterKind::Lee:
    case FilterKind::Frost: op = detail::makeSpeckleFilter(params); break;
    case FilterKind::Distance: op = std::make_unique<DistanceTransformOp>(); break;
    }
    if (!op) return nullptr;
    if (params.kind != FilterKind::Distance) op->m_region = params.area;
    op->m_outputFormat = params.kind == FilterKind::Distance ? 34 : params.outputFormat;
    if (std::isnan(params.outputNullsAs)) {
        op->m_outputNullMode = OutputNullMode::NaNMax;
    } else {
        op->m_outputNullMode = OutputNullMode::Value;
        op->m_outputNullValue = params.outputNullsAs;
    }
    return op;
}

Result runFilter(const CDIB& input, const FilterParams& params, Progress* progress, CDIB& output) {
    if (Result r = params.validate(); !r) return r;
    std::unique_ptr<CMultiImageOp> op = makeFilterOp(params);
    if (!op) return Result::fail(Msg::BadArgument);
    op->m_inputs = {&input};
    op->m_progress = progress;
    // The result carries a null value only when there can be nulls to mark: an input with
    // nulls, or a float result (NaN). Otherwise an 8-bit edge filter saturating at 255 would
    // read as null wherever it saturates.
    const int outFormat = op->m_outputFormat == 0 ? input.formatCode() : op->m_outputFormat;
    op->m_carriesNull = input.nullSpec().active() || input.isFloat() || outFormat == 34;
    const std::string caption = filterCaption(params.kind, params.kernelColumns(), params.kernelRows());
    if (Result r = op->prepare(caption); !r) return r;
    // The caption is the whole title: prepare's "name text" form would repeat it.
    op->m_title = caption;
    op->m_report = "\n" + caption + " over ";
    if (progress) progress->begin(op->m_title);
    Result r = op->run(output);
    if (progress) progress->end();
    return r;
}

} // namespace tarnu
