#pragma once
/// Text in files is single-byte (Latin-1, the degree sign is byte 0xB0); inside the program
/// text is UTF-8. These convert at the file boundary.
#include <string>
#include <string_view>

namespace tarnu {

std::string latin1ToUtf8(std::string_view in);
/// Characters outside Latin-1 become '?'.
std::string utf8ToLatin1(std::string_view in);

} // namespace tarnu
