#pragma once
/// Command ids and the menu table of the spatial filters, built from the filter table: each
/// filter's command in its menu group, groups parted by separators, then the options.
#include "filters/filter_op.h"
#include "platform/command.h"

#include <array>
#include <cstddef>

namespace tarnu {

namespace filtercmd {
constexpr int kDistance = filterInfo(FilterKind::Distance).command;
constexpr int kRoberts = filterInfo(FilterKind::Roberts).command;
constexpr int kMajority = filterInfo(FilterKind::Majority).command;
constexpr int kLee = filterInfo(FilterKind::Lee).command;
constexpr int kFrost = filterInfo(FilterKind::Frost).command;
constexpr int kSobel = filterInfo(FilterKind::Sobel).command;
constexpr int kLaplace = filterInfo(FilterKind::Laplace).command;
constexpr int kMean = filterInfo(FilterKind::Mean).command;
constexpr int kMedian = filterInfo(FilterKind::Median).command;
constexpr int kVariance = filterInfo(FilterKind::Variance).command;
constexpr int kCustom = filterInfo(FilterKind::Custom).command;
constexpr int kOptions = 40013;
} // namespace filtercmd

/// The menu the filter commands live in.
inline constexpr char kFilterMenu[] = "F&ilter";

/// The last entry of the filter menu, in the last group: the Filter Options dialog.
inline constexpr CommandInfo kFilterOptionsCommand = {filtercmd::kOptions, "&Options...",
                                                      "Edit the default filter parameters"};

namespace detail {

constexpr std::size_t filterMenuLength() {
    std::size_t length = 1; // the options
    bool any = false;
    for (int g = 0; g < kFilterMenuGroups; ++g) {
        std::size_t rows = 0;
        for (const FilterInfo& f : kFilterTable) rows += static_cast<int>(f.menuGroup) == g ? 1 : 0;
        if (rows == 0) continue;
        length += rows + (any ? 1 : 0);
        any = true;
    }
    return length;
}

constexpr std::array<CommandInfo, filterMenuLength()> filterMenu() {
    std::array<CommandInfo, filterMenuLength()> menu{};
    std::size_t n = 0;
    for (int g = 0; g < kFilterMenuGroups; ++g) {
        bool first = true;
        for (const FilterInfo& f : kFilterTable) {
            if (static_cast<int>(f.menuGroup) != g) continue;
            if (first && n > 0) menu[n++] = CommandInfo{0, nullptr, nullptr};
            first = false;
            menu[n++] = CommandInfo{f.command, f.menuText, f.prompt};
        }
    }
    menu[n] = kFilterOptionsCommand;
    return menu;
}

constexpr bool filterCommandsDistinct() {
    const auto menu = filterMenu();
    for (std::size_t i = 0; i < menu.size(); ++i)
        for (std::size_t j = i + 1; j < menu.size(); ++j)
            if (menu[i].id != 0 && menu[i].id == menu[j].id) return false;
    return true;
}

} // namespace detail

static_assert(detail::filterCommandsDistinct(), "two filter commands share an id");

/// The filter menu: edge filters, window filters, speckle filters, the distance transform,
/// then the custom filter document and the options (a row with id 0 is a separator).
inline constexpr auto kFilterCommands = detail::filterMenu();

} // namespace tarnu
