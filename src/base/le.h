/*
 * Reads and writes fixed-size numbers at byte pointers in little-endian order, reversing the bytes
 * only on a big-endian host. On that it builds a cursor that reads a span with bounds checks and a
 * writer that appends to a byte vector. A Reader's failure flag is never cleared, so a parser can
 * read a whole record and check failed() once at the end.
 */
#pragma once
/// Little-endian reading and writing of numbers in byte buffers; every file format of the
/// workbench stores its numbers little-endian whatever the host.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu::le {

// Copying through memcpy means p need not be aligned for T.
template <typename T> T load(const std::byte* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        auto* b = reinterpret_cast<unsigned char*>(&v);
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    }
    return v;
}

template <typename T> void store(std::byte* p, T v) {
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        auto* b = reinterpret_cast<unsigned char*>(&v);
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    }
    std::memcpy(p, &v, sizeof(T));
}

/// Bounds-checked cursor over a byte span: reads past the end set a failure flag and give 0.
class Reader {
public:
    explicit Reader(std::span<const std::byte> data) : m_data(data) {}
    template <typename T> T get() {
        // Once a read runs short, the position jumps to the end, so every later read of a nonzero
        // size also fails and returns zero.
        if (m_pos + sizeof(T) > m_data.size()) {
            m_failed = true;
            m_pos = m_data.size();
            return T{};
        }
        T v = load<T>(m_data.data() + m_pos);
        m_pos += sizeof(T);
        return v;
    }
    std::span<const std::byte> bytes(std::size_t n) {
        // The second test catches an n so large that m_pos + n wraps around and would pass the
        // first test.
        if (m_pos + n > m_data.size() || n > m_data.size()) {
            m_failed = true;
            m_pos = m_data.size();
            return {};
        }
        auto s = m_data.subspan(m_pos, n);
        m_pos += n;
        return s;
    }
    void skip(std::size_t n) { (void)bytes(n); }
    std::size_t pos() const { return m_pos; }
    std::size_t remaining() const { return m_data.size() - m_pos; }
    bool failed() const { return m_failed; }

private:
    std::span<const std::byte> m_data;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

/// Appending writer into a byte vector.
class Writer {
public:
    template <typename T> void put(T v) {
        std::byte b[sizeof(T)];
        store<T>(b, v);
        m_out.insert(m_out.end(), b, b + sizeof(T));
    }
    void bytes(std::span<const std::byte> b) { m_out.insert(m_out.end(), b.begin(), b.end()); }
    void text(std::string_view s) {
        auto* p = reinterpret_cast<const std::byte*>(s.data());
        m_out.insert(m_out.end(), p, p + s.size());
    }
    std::vector<std::byte>& data() { return m_out; }
    // Moves the buffer out instead of copying it.
    std::vector<std::byte> take() { return std::move(m_out); }

private:
    std::vector<std::byte> m_out;
};

// Views the string's bytes without copying, so the span is valid only while that text lives.
inline std::span<const std::byte> asBytes(std::string_view s) {
    return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

} // namespace tarnu::le
