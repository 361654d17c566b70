// Placeholder until the Line reader lands: the chooser reports the format as not supported.
#include "image/image_file.h"

namespace tarnu {

std::unique_ptr<CImageFile> makeLineFile() { return nullptr; }

} // namespace tarnu
