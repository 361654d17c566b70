#pragma once
// The makers of the filter operations, one per source file; filter_op.cpp dispatches to them.
#include "filters/filter_op.h"

#include <memory>

namespace tarnu::detail {

/// Roberts, Sobel, Laplace, mean and custom kernels.
std::unique_ptr<CFilterOp> makeConvolutionFilter(const FilterParams& p);
/// Median and majority.
std::unique_ptr<CFilterOp> makeRankFilter(const FilterParams& p);
/// Variance, Lee and Frost.
std::unique_ptr<CFilterOp> makeSpeckleFilter(const FilterParams& p);

} // namespace tarnu::detail
