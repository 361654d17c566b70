#pragma once
/// Command ids and the menu table of the spatial filters, and which filter each command runs.
#include "filters/filter_op.h"
#include "platform/command.h"

#include <optional>

namespace tarnu {

namespace filtercmd {
constexpr int kDistance = 40002, kRoberts = 40003, kMajority = 40004, kLee = 40005, kFrost = 40006;
constexpr int kSobel = 40007, kLaplace = 40008, kMean = 40009, kMedian = 40010, kVariance = 40011;
constexpr int kCustom = 40012, kOptions = 40013;
} // namespace filtercmd

/// The menu the filter commands live in.
inline constexpr char kFilterMenu[] = "F&ilter";

/// The filter menu: edge filters, window filters, speckle filters, the distance transform,
/// then the custom filter document and the options.
inline constexpr CommandInfo kFilterCommands[] = {
    {filtercmd::kRoberts, "&Roberts", "Performs a Robert cross difference edge filter"},
    {filtercmd::kSobel, "&Sobel", "Performs a Sobel nonlinear edge filter"},
    {filtercmd::kLaplace, "&Laplace", "Performs a four-neighbour Laplace edge filter"},
    {0, nullptr, nullptr},
    {filtercmd::kMean, "&Mean...", "Performs a mean value filter"},
    {filtercmd::kMedian, "Me&dian...", "Performs a median value filter"},
    {filtercmd::kMajority, "&Majority...", "Performs a majority value filter"},
    {filtercmd::kVariance, "&Variance...", "Performs a texture filter based on the variance"},
    {0, nullptr, nullptr},
    {filtercmd::kLee, "L&ee...", "Performs a Lee speckle filter"},
    {filtercmd::kFrost, "&Frost...", "Performs a Frost speckle filter"},
    {0, nullptr, nullptr},
    {filtercmd::kDistance, "&Euclidean Distance", "Performs a Euclidean Distance Transform to the image"},
    {0, nullptr, nullptr},
    {filtercmd::kCustom, "&Custom", "Opens a custom filter document"},
    {filtercmd::kOptions, "&Options...", "Edit the default filter parameters"},
};

/// The filter a command runs on an image; nothing for Custom, Options and other ids.
constexpr std::optional<FilterKind> filterOfCommand(int id) {
    switch (id) {
    case filtercmd::kDistance: return FilterKind::Distance;
    case filtercmd::kRoberts: return FilterKind::Roberts;
    case filtercmd::kMajority: return FilterKind::Majority;
    case filtercmd::kLee: return FilterKind::Lee;
    case filtercmd::kFrost: return FilterKind::Frost;
    case filtercmd::kSobel: return FilterKind::Sobel;
    case filtercmd::kLaplace: return FilterKind::Laplace;
    case filtercmd::kMean: return FilterKind::Mean;
    case filtercmd::kMedian: return FilterKind::Median;
    case filtercmd::kVariance: return FilterKind::Variance;
    default: return std::nullopt;
    }
}

} // namespace tarnu
