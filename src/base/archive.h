#pragma once
/// Strings and string arrays as document files store them: a string is its length in one byte,
/// or 0xFF and a 16-bit length when it is 255 or more, or 0xFF, 0xFFFF and a 32-bit length when
/// it is 65535 or more, followed by its 8-bit characters; a string array is a 16-bit count (0xFFFF
/// and a 32-bit count when larger) followed by its strings. Everything is little-endian.
#include "base/le.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu::archive {

void writeString(le::Writer& out, std::string_view s);
void writeCount(le::Writer& out, std::size_t n);
void writeStringArray(le::Writer& out, const std::vector<std::string>& strings);

/// Reads a string; false (and the reader marked failed) when its length runs past the data.
bool readString(le::Reader& in, std::string& s);
/// Reads an array count; false when the data end first.
bool readCount(le::Reader& in, std::size_t& n);
/// Reads a string array of at most maxCount strings; false when the count is larger, or
/// larger than the bytes left could hold (every string takes at least one byte), or when a
/// string runs past the data. Nothing is allocated beyond what the data can hold.
bool readStringArray(le::Reader& in, std::vector<std::string>& strings, std::size_t maxCount);

} // namespace tarnu::archive
