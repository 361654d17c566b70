#pragma once
/// A minimal PNG writer for the command line's renders: 8-bit RGB, stored (uncompressed)
/// deflate blocks, so that it needs no compression library.
#include "base/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnu {

/// rgb holds width x height x 3 bytes, top row first. Fails as writeFileAtomically does.
Result writePngRgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

} // namespace tarnu
