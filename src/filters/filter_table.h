#pragma once
/// The table of the spatial filters: one FilterInfo per filter (its row is in
/// filters/filter_list.h) declaring its command-line keyword, caption, menu command and
/// prompt, its parameters with their defaults and limits, and the maker of its operation.
/// The filter menu, the Filter Sizes dialog, FilterParams::validate, tarnu-cli filter and
/// the tests all read it.
#include "filters/filter_doc.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

namespace tarnu {

class CMultiImageOp;
struct FilterParams;

/// Every filter, in the order of the table (which is the order of the command line's names).
/// The numbers are not stored anywhere.
enum class FilterKind : int {
#define TARNU_FILTER(NAME, MAKER, ...) NAME,
#include "filters/filter_list.h"
#undef TARNU_FILTER
};

/// The groups of the filter menu in menu order; a separator parts each group from the next.
enum class FilterMenuGroup : int { Edge, Window, Speckle, Distance, Document };
inline constexpr int kFilterMenuGroups = static_cast<int>(FilterMenuGroup::Document) + 1;

/// The window a filter slides over the image.
struct FilterWindow {
    enum class Rule : int {
        None,   // no window (the distance transform); the caption has no size
        Fixed,  // always columns x rows
        Chosen, // columns and rows each chosen from min to max (Filter Sizes dialog, --size)
        Kernel, // the size of a filter document's kernel, min to max
    };
    Rule rule = Rule::None;
    /// The fixed size, or the default of a chosen one.
    int columns = 1;
    int rows = 1;
    /// The limits of each side of a chosen or kernel window, and whether it must be odd.
    int min = 1;
    int max = 1;
    bool oddOnly = false;

    static constexpr FilterWindow fixed(int columns, int rows) { return {Rule::Fixed, columns, rows, 1, 1, false}; }
    /// Odd sides from min to max, side x side at first.
    static constexpr FilterWindow chosenOdd(int side = kMinKernelSize, int min = kMinKernelSize,
                                            int max = kMaxKernelSize) {
        return {Rule::Chosen, side, side, min, max, true};
    }
    static constexpr FilterWindow ofKernel() {
        return {Rule::Kernel, kMinKernelSize, kMinKernelSize, kMinKernelSize, kMaxKernelSize, false};
    }
    constexpr bool chosen() const { return rule == Rule::Chosen; }
    /// Whether n may be a side of a chosen or kernel window.
    constexpr bool allows(int n) const { return n >= min && n <= max && (!oddOnly || n % 2 != 0); }
    /// The step between the sides offered from min upward.
    constexpr int step() const { return oddOnly ? 2 : 1; }
};

/// The equivalent number of looks of the speckle filters.
struct FilterLooks {
    bool used = false;
    /// The default, and the limits (inclusive).
    double value = 1.0;
    double min = 1.0;
    double max = 100.0;

    static constexpr FilterLooks chosen(double value = 1.0, double min = 1.0, double max = 100.0) {
        return {true, value, min, max};
    }
    constexpr bool allows(double v) const { return v >= min && v <= max; }
};

/// One filter's declaration.
struct FilterInfo {
    FilterKind kind;
    /// Makes the filter's operation from valid parameters (makeFilterOp then configures it).
    std::unique_ptr<CMultiImageOp> (*make)(const FilterParams& params);
    /// The command line's name ("mean").
    std::string_view keyword;
    /// The name in captions after the window size ("Mean Filter").
    std::string_view caption;
    /// The menu command: id, menu text and status prompt. The command of a filter whose window
    /// is a document's kernel opens a new filter document instead of running.
    int command;
    const char* menuText;
    const char* prompt;
    FilterMenuGroup menuGroup;
    FilterWindow window = {};
    FilterLooks looks = {};
    /// Covers the whole image whatever the selection: the area is not used.
    bool wholeImage = false;

    /// Whether the menu command runs the filter over the active image.
    constexpr bool commandRuns() const { return window.rule != FilterWindow::Rule::Kernel; }
    /// Whether the command asks for parameters first (the Filter Sizes dialog).
    constexpr bool asksParameters() const { return window.chosen() || looks.used; }
};

namespace detail {
#define TARNU_FILTER(NAME, MAKER, ...) std::unique_ptr<CMultiImageOp> MAKER(const FilterParams& params);
#include "filters/filter_list.h"
#undef TARNU_FILTER
} // namespace detail

// Rows leave out the fields they keep at their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline constexpr FilterInfo kFilterTable[] = {
#define TARNU_FILTER(NAME, MAKER, ...) FilterInfo{.kind = FilterKind::NAME, .make = &detail::MAKER, __VA_ARGS__},
#include "filters/filter_list.h"
#undef TARNU_FILTER
};
#pragma GCC diagnostic pop
inline constexpr std::size_t kFilterCount = std::size(kFilterTable);

constexpr bool filterKeywordsDistinct() {
    for (std::size_t i = 0; i < kFilterCount; ++i)
        for (std::size_t j = i + 1; j < kFilterCount; ++j)
            if (kFilterTable[i].keyword == kFilterTable[j].keyword) return false;
    return true;
}
static_assert(filterKeywordsDistinct(), "two filters share a keyword");

constexpr const FilterInfo& filterInfo(FilterKind kind) { return kFilterTable[static_cast<std::size_t>(kind)]; }

/// The command line's name of a filter ("roberts", "mean", ...).
constexpr std::string_view filterKeyword(FilterKind kind) { return filterInfo(kind).keyword; }
constexpr std::optional<FilterKind> filterFromKeyword(std::string_view name) {
    for (const FilterInfo& f : kFilterTable)
        if (f.keyword == name) return f.kind;
    return std::nullopt;
}
/// The filter's name in captions: "Mean Filter", "Lee filter", "Euclidean distance transform", ...
constexpr std::string_view filterName(FilterKind kind) { return filterInfo(kind).caption; }
/// The filter whose menu command is id; null for other ids.
constexpr const FilterInfo* filterWithCommand(int id) {
    for (const FilterInfo& f : kFilterTable)
        if (f.command == id) return &f;
    return nullptr;
}
/// The filter whose menu command runs it over an image; nothing for other ids (the custom
/// filter's command opens a document).
constexpr std::optional<FilterKind> filterOfCommand(int id) {
    const FilterInfo* f = filterWithCommand(id);
    if (f && f->commandRuns()) return f->kind;
    return std::nullopt;
}

} // namespace tarnu
