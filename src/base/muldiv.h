#pragma once
#include <cstdint>
#include <cstdlib>

namespace tarnu {

/// a * b / c with a 64-bit product, rounded to nearest (halves away from zero); -1 when c is 0.
inline int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    long long p = static_cast<long long>(a) * b;
    bool neg = (p < 0) != (c < 0);
    long long q = (std::llabs(p) + std::llabs(static_cast<long long>(c)) / 2) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(neg ? -q : q);
}

} // namespace tarnu
