/*
 * Writes and reads strings and counts through the little-endian le::Writer and le::Reader, with a
 * short length prefix that escapes to wider fields for larger values. Each read mirrors its write
 * and reports failure when the input runs short.
 */
#include "base/archive.h"

#include <cstdint>

namespace tarnu::archive {

void writeString(le::Writer& out, std::string_view s) {
    const std::size_t n = s.size();
    // Lengths below 255 take one byte. From 255 to 65534 the length is a 0xFF marker followed by
    // 16 bits; beyond that it is 0xFF, then 0xFFFF, then 32 bits. For example, 300 is written as
    // FF 2C 01.
    if (n < 0xFF) {
        out.put<std::uint8_t>(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFF) {
        out.put<std::uint8_t>(0xFF);
        out.put<std::uint16_t>(static_cast<std::uint16_t>(n));
    } else {
        out.put<std::uint8_t>(0xFF);
        out.put<std::uint16_t>(0xFFFF);
        out.put<std::uint32_t>(static_cast<std::uint32_t>(n));
    }
    out.text(s);
}

void writeCount(le::Writer& out, std::size_t n) {
    // A count starts at 16 bits, with 0xFFFF escaping to a following 32-bit value.
    if (n < 0xFFFF) {
        out.put<std::uint16_t>(static_cast<std::uint16_t>(n));
    } else {
        out.put<std::uint16_t>(0xFFFF);
        out.put<std::uint32_t>(static_cast<std::uint32_t>(n));
    }
}

void writeStringArray(le::Writer& out, const std::vector<std::string>& strings) {
    writeCount(out, strings.size());
    for (const std::string& s : strings) writeString(out, s);
}

bool readString(le::Reader& in, std::string& s) {
    std::size_t n = in.get<std::uint8_t>();
    if (n == 0xFF) {
        n = in.get<std::uint16_t>();
        if (n == 0xFFFF) n = in.get<std::uint32_t>();
    }
    // The reader is checked after the prefix and again after the bytes, so a short input fails
    // instead of producing a partial string.
    if (in.failed()) return false;
    const auto bytes = in.bytes(n);
    if (in.failed()) return false;
    s.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

bool readCount(le::Reader& in, std::size_t& n) {
    n = in.get<std::uint16_t>();
    if (n == 0xFFFF) n = in.get<std::uint32_t>();
    return !in.failed();
}

bool readStringArray(le::Reader& in, std::vector<std::string>& strings, std::size_t maxCount) {
    std::size_t n = 0;
    if (!readCount(in, n)) return false;
    // Each string takes at least one prefix byte, so a count larger than the bytes remaining, or
    // above maxCount, is refused before any allocation. On failure the output vector is left
    // untouched.
    if (n > maxCount || n > in.remaining()) return false;
    std::vector<std::string> read(n);
    for (std::string& s : read)
        if (!readString(in, s)) return false;
    strings = std::move(read);
    return true;
}

} // namespace tarnu::archive
