#pragma once
/// Value statistics kept with every image so that its display range is known without a pass
/// over the data, and the null value / null rule that mark missing pixels.
#include <cmath>

namespace tarnu {

/// The largest single-precision float as a double: the "no statistics yet" sentinel.
constexpr double kFltMax = 3.4028234663852886e38;
/// The largest double: "no null value".
constexpr double kNoNull = 1.7976931348623157e308;

/// Minimum, maximum and the next distinct values inward.
struct ValueStats {
    double min = kFltMax, max = -kFltMax, secondLow = kFltMax, secondHigh = -kFltMax;

    /// Takes one value: a new minimum pushes the old one into second-lowest; a value between
    /// the minimum and the second-lowest becomes the second-lowest; the high end likewise.
    void add(double v) {
        if (v < min) {
            secondLow = min;
            min = v;
        } else if (v > min && v < secondLow) {
            secondLow = v;
        }
        if (v > max) {
            secondHigh = max;
            max = v;
        } else if (v < max && v > secondHigh) {
            secondHigh = v;
        }
    }
    /// Combines the statistics of another part as if its values had been added here. The
    /// sentinels are told apart from real values at the single-range limits by position: an
    /// unset second-lowest lies above the maximum, an unset second-highest below the minimum.
    void merge(const ValueStats& o) {
        if (!o.hasValues()) return;
        add(o.min);
        add(o.max);
        if (o.secondLow <= o.max) add(o.secondLow);
        if (o.secondHigh >= o.min) add(o.secondHigh);
    }
    bool hasValues() const { return min != kFltMax || max != -kFltMax; }
    /// After a read: when no value was seen at all, maximum and second-highest become 0 and
    /// minimum and second-lowest take the second-highest. When values were seen, an extreme
    /// still at its start value is real: every value was the largest float (or its negative),
    /// which is then both the minimum and the maximum.
    void finishRead() {
        if (hasValues()) return;
        max = secondHigh = 0;
        min = secondLow = secondHigh;
    }
    bool operator==(const ValueStats&) const = default;
};

/// How values are compared with the null value.
struct NullSpec {
    double value = kNoNull;
    unsigned rule = 0; // 0 equal (relative outside the 32-bit range), 1 <=, 2 <, 3 >=, 4 >

    bool active() const { return value != kNoNull; }
    bool isNull(double v) const {
        if (value == kNoNull) return false;
        if (std::isnan(v)) return true;
        switch (rule) {
        case 1: return v <= value;
        case 2: return v < value;
        case 3: return v >= value;
        case 4: return v > value;
        default:
            if (value <= -2147483648.0 || value >= 4294967295.0) return std::fabs(1.0 - v / value) < 1.1920929e-7;
            return v == value;
        }
    }
};

} // namespace tarnu
