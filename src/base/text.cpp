#include "base/text.h"

namespace tarnu {

std::string latin1ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8ToLatin1(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        unsigned cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 1 && i + len <= in.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // An over-long form (e.g. C0 80 for NUL) is not a character: decoding it would let
        // bytes through that a plain check of the text never saw.
        const unsigned shortest = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        out += ok && cp >= shortest && cp < 0x100 ? static_cast<char>(cp) : '?';
        i += ok ? static_cast<std::size_t>(len) : 1;
    }
    return out;
}

} // namespace tarnu
