// Placeholder until the NetCdf reader lands: the chooser reports the format as not supported.
#include "image/image_file.h"

namespace tarnu {

std::unique_ptr<CImageFile> makeNetCdfFile() { return nullptr; }

} // namespace tarnu
