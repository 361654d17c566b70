/*
 * Finds, in one row of stored integers, the smallest value above a given low and the largest value
 * below a given high, which addRowStats needs to update the second-lowest and second-highest
 * statistics. rowInnerExtremes picks a function by bit size and sign. Each of those functions is
 * marked TARNU_TARGET_CLONES and calls the one shared template.
 */
#include "base/clones.h"
#include "image/row_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tarnu {

namespace {

// Values equal to l are mapped to the type's maximum before the min, so l2 ends as the smallest
// value strictly above l, and h2 likewise. For the row 3, 3, 7, 9 with lo 3 and hi 9, both lo2 and
// hi2 are 7.
template <typename T>
[[gnu::always_inline]] inline void innerT(const std::byte* row, int n, double lo, double hi, double& lo2, double& hi2) {
    // lo and hi come from values of type T in addRowStats, so casting them back is exact.
    const T l = static_cast<T>(lo), h = static_cast<T>(hi);
    T l2 = std::numeric_limits<T>::max(), h2 = std::numeric_limits<T>::lowest();
    for (int i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, row + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
        // Two plain reductions over selected values, so that the loop vectorises.
        l2 = std::min(l2, v > l ? v : std::numeric_limits<T>::max());
        h2 = std::max(h2, v < h ? v : std::numeric_limits<T>::lowest());
    }
    lo2 = static_cast<double>(l2);
    hi2 = static_cast<double>(h2);
}

TARNU_TARGET_CLONES void innerU8(const std::byte* r, int n, double lo, double hi, double& a, double& b) {
    innerT<std::uint8_t>(r, n, lo, hi, a, b);
}
TARNU_TARGET_CLONES void innerS8(const std::byte* r, int n, double lo, double hi, double& a, double& b) {
    innerT<std::int8_t>(r, n, lo, hi, a, b);
}
TARNU_TARGET_CLONES void innerU16(const std::byte* r, int n, double lo, double hi, double& a, double& b) {
    innerT<std::uint16_t>(r, n, lo, hi, a, b);
}
TARNU_TARGET_CLONES void innerS16(const std::byte* r, int n, double lo, double hi, double& a, double& b) {
    innerT<std::int16_t>(r, n, lo, hi, a, b);
}
TARNU_TARGET_CLONES void innerU32(const std::byte* r, int n, double lo, double hi, double& a, double& b) {
    innerT<std::uint32_t>(r, n, lo, hi, a, b);
}
TARNU_TARGET_CLONES void innerS32(const std::byte* r, int n, double lo, double hi, double& a, double& b) {
    innerT<std::int32_t>(r, n, lo, hi, a, b);
}

} // namespace

void rowInnerExtremes(const std::byte* row, int bits, bool isSigned, int n, double lo, double hi, double& lo2,
                      double& hi2) {
    switch (bits) {
    case 8: isSigned ? innerS8(row, n, lo, hi, lo2, hi2) : innerU8(row, n, lo, hi, lo2, hi2); break;
    case 16: isSigned ? innerS16(row, n, lo, hi, lo2, hi2) : innerU16(row, n, lo, hi, lo2, hi2); break;
    case 32: isSigned ? innerS32(row, n, lo, hi, lo2, hi2) : innerU32(row, n, lo, hi, lo2, hi2); break;
    // Other sizes give back lo and hi themselves, which the statistics already hold.
    default:
        lo2 = lo;
        hi2 = hi;
        break;
    }
}

} // namespace tarnu
