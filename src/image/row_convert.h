#pragma once
/// Conversion of stored pixel rows to doubles and back, dispatched once per row span into a
/// loop specialised for the pixel format.
#include "image/pixel_format.h"
#include "image/value_stats.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tarnu {

template <typename T> inline void loadRow(const std::byte* src, int count, double* out) {
    for (int i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, src + i * sizeof(T), sizeof(T));
        out[i] = static_cast<double>(v);
    }
}

/// count values starting at src (the first wanted pixel) into out. bits 8/16/32 and a kind.
inline void convertRow(const std::byte* src, int bits, DataKind kind, int count, double* out) {
    switch (bits) {
    case 8:
        if (kind == DataKind::Signed) loadRow<std::int8_t>(src, count, out);
        else loadRow<std::uint8_t>(src, count, out);
        break;
    case 16:
        if (kind == DataKind::Signed) loadRow<std::int16_t>(src, count, out);
        else loadRow<std::uint16_t>(src, count, out);
        break;
    case 32:
        if (kind == DataKind::Float) loadRow<float>(src, count, out);
        else if (kind == DataKind::Signed) loadRow<std::int32_t>(src, count, out);
        else loadRow<std::uint32_t>(src, count, out);
        break;
    default:
        for (int i = 0; i < count; ++i) out[i] = 0;
    }
}

/// Rounds half away from zero and clamps to the integer format's range; floats are stored as
/// the nearest single, clipped to the single range (a NaN stays NaN).
template <typename T> inline T toStored(double v, double lo, double hi) {
    if constexpr (std::is_floating_point_v<T>) {
        if (v > 3.4028234663852886e38) v = 3.4028234663852886e38;
        else if (v < -3.4028234663852886e38) v = -3.4028234663852886e38;
        return static_cast<T>(v);
    } else {
        if (!(v == v)) return static_cast<T>(hi); // NaN: the format's largest value
        if (v <= lo) return static_cast<T>(lo);
        if (v >= hi) return static_cast<T>(hi);
        // Round half away from zero. Adding 0.5 before truncating would be wrong for values
        // just below a half (0.49999999999999994 + 0.5 is 1 in doubles), so the fraction is
        // compared instead; v - i is exact here.
        auto i = static_cast<long long>(v);
        const double frac = v - static_cast<double>(i);
        i += static_cast<long long>(frac >= 0.5) - static_cast<long long>(frac <= -0.5); // no branch
        return static_cast<T>(i);
    }
}

template <typename T> inline void storeRowAs(const double* in, int count, std::byte* dst) {
    using L = std::numeric_limits<T>;
    const double lo = static_cast<double>(L::lowest()), hi = static_cast<double>(L::max());
    for (int i = 0; i < count; ++i) {
        T v = toStored<T>(in[i], lo, hi);
        std::memcpy(dst + i * sizeof(T), &v, sizeof(T));
    }
}

/// Writes count doubles into stored values of the given format.
inline void storeRow(const double* in, int bits, DataKind kind, int count, std::byte* dst) {
    switch (bits) {
    case 8:
        if (kind == DataKind::Signed) storeRowAs<std::int8_t>(in, count, dst);
        else storeRowAs<std::uint8_t>(in, count, dst);
        break;
    case 16:
        if (kind == DataKind::Signed) storeRowAs<std::int16_t>(in, count, dst);
        else storeRowAs<std::uint16_t>(in, count, dst);
        break;
    case 32:
        if (kind == DataKind::Float) storeRowAs<float>(in, count, dst);
        else if (kind == DataKind::Signed) storeRowAs<std::int32_t>(in, count, dst);
        else storeRowAs<std::uint32_t>(in, count, dst);
        break;
    default: break;
    }
}

/// The smallest of n stored integers (8, 16 or 32 bits, signed or not) above lo and the
/// largest below hi, for a row whose smallest value is lo and largest hi > lo.
void rowInnerExtremes(const std::byte* row, int bits, bool isSigned, int n, double lo, double hi, double& lo2,
                      double& hi2);

/// Folds one row of stored values into the statistics. A quick min/max pass comes first: a row
/// whose values all lie between the second-lowest and the second-highest cannot change any of
/// the four, so most rows of a scene cost one vectorised pass.
template <typename T> void addRowStats(const std::byte* row, int n, ValueStats& s) {
    if constexpr (std::is_arithmetic_v<T>) {
        T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::lowest();
        if constexpr (std::is_floating_point_v<T>) {
            lo = std::numeric_limits<T>::infinity();
            hi = -lo;
        }
        for (int i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, row + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        if (static_cast<double>(lo) >= s.secondLow && static_cast<double>(hi) <= s.secondHigh) return;
        if constexpr (std::is_integral_v<T>) {
            // The statistics keep the two smallest and the two largest distinct values seen,
            // so adding the row's own two smallest and two largest distinct values leaves them
            // exactly as adding every value would; those two come from a second vectorised pass.
            s.add(static_cast<double>(lo));
            s.add(static_cast<double>(hi));
            if (hi > lo) {
                double lo2 = 0, hi2 = 0;
                rowInnerExtremes(row, static_cast<int>(8 * sizeof(T)), std::is_signed_v<T>, n, static_cast<double>(lo),
                                 static_cast<double>(hi), lo2, hi2);
                s.add(lo2);
                s.add(hi2);
            }
            return;
        }
        for (int i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, row + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
            s.add(static_cast<double>(v));
        }
    }
}

/// addRowStats for a row of the given stored format (8/16/32 bits and a kind).
inline void addRowStats(const std::byte* row, int bits, DataKind kind, int n, ValueStats& s) {
    switch (bits) {
    case 8:
        if (kind == DataKind::Signed) addRowStats<std::int8_t>(row, n, s);
        else addRowStats<std::uint8_t>(row, n, s);
        break;
    case 16:
        if (kind == DataKind::Signed) addRowStats<std::int16_t>(row, n, s);
        else addRowStats<std::uint16_t>(row, n, s);
        break;
    case 32:
        if (kind == DataKind::Float) addRowStats<float>(row, n, s);
        else if (kind == DataKind::Signed) addRowStats<std::int32_t>(row, n, s);
        else addRowStats<std::uint32_t>(row, n, s);
        break;
    default: break;
    }
}

} // namespace tarnu
