#pragma once
// The images of a command's IN arguments: every band of each file in order, and for a ".set"
// file its members in the order the file lists them.
#include "cli/cli_common.h"
#include "sets/multi_image_doc.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnu::cli {

struct InputImages {
    /// The documents read (declared first: the sets below hold references to them).
    std::vector<std::unique_ptr<CImageDoc>> owned;
    std::vector<std::unique_ptr<CMultiImageDoc>> sets;
    /// The images in order.
    std::vector<CImageDoc*> images;
    /// Their data, for operations.
    std::vector<const CDIB*> data() const;
};

/// Opens every path (dies with the reason when one cannot be opened, or when a set holds a
/// blank or a colour composite, which are not images of values).
InputImages openInputsOrDie(const std::vector<std::string>& paths, CliQuestions& q, int item = 0);

} // namespace tarnu::cli
