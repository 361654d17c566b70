/*
 * Picks the drawn range and tick units of a chart axis from its data range and automatic flags,
 * lists the tick positions and formats labels. apply stores the typed ends and units that are not
 * automatic, then runs autoScale. autoScale scales the span by a power of ten into 8..1000, looks
 * for a step of 1, 2 or 5 times a power of ten, and snaps the automatic ends to minor units.
 */
#include "charts/chart_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnu {

void ChartAxis::setData(double lo, double hi) {
    dataMin = lo;
    // Equal ends would give autoScale a zero span; 5..5 becomes 5..6.
    dataMax = hi == lo ? lo + 1 : hi;
}

void ChartAxis::autoScale(int intervals) {
    const long n = std::clamp(intervals, 1, 11);
    double hi = (automatic & kAutoMax) ? dataMax : axisMax;
    double lo = (automatic & kAutoMin) ? dataMin : axisMin;
    const bool negated = hi < 0;
    if (negated) {
        const double t = hi;
        hi = -lo;
        lo = -t;
    }
    if (!(automatic & kAutoMax) && lo >= hi) lo = lo - (hi != 0 ? lo : 1);
    if (!(automatic & kAutoMin) && hi <= lo) hi = hi + (hi != 0 ? lo : 1);
    if (hi - lo <= 0 || !std::isfinite(hi - lo)) return;

    double r = hi - lo, s = 1;
    while (r < 8) {
        r *= 10;
        s *= 0.1;
    }
    while (r > 1000) {
        r *= 0.1;
        s *= 10;
    }
    lo /= s;
    hi /= s;
    double majorU = major / s, minorU = minor / s;
    // Example: data 0..37 with 5 intervals leaves s at 1 and gives d = 37. At b = 10, a step of b
    // is the first to fit (80 >= 37 and 37 / 10 = 3 <= 4). That gives major 10 and minor 2, and
    // the ends snap to 0..38.
    const long d = static_cast<long>(r + 0.5);
    double step = 0;
    for (long b = 1; step == 0 && b <= 1000000000L; b *= 10) {
        const long b5 = std::max(1L, b / 5), b2 = std::max(1L, b / 2);
        if (b * 2 >= d && d / b5 <= n - 1) step = static_cast<double>(b) / 5;
        else if (b * 4 >= d && d / b2 <= n - 1) step = static_cast<double>(b) / 2;
        else if (b * 5 >= d && d / b2 <= n - 1) step = static_cast<double>(b) / 2;
        else if (b * 8 >= d && d / b <= n - 1) step = static_cast<double>(b);
        else if (b * 10 >= d && d / b <= n - 1) step = static_cast<double>(b);
        else if (b * 16 >= d && d / (2 * b) <= n - 1) step = static_cast<double>(2 * b);
    }
    if (step == 0) return;
    if (automatic & kAutoMajor) majorU = step;
    if (automatic & kAutoMinor) minorU = majorU * 0.2;
    if ((automatic & kAutoMin) && (automatic & kAutoMax)) {
        // The 1e-9 keeps an end that already lies on a minor multiple from moving a whole unit
        // through rounding error.
        lo = std::floor(lo / minorU + 1e-9) * minorU;
        hi = std::ceil(hi / minorU - 1e-9) * minorU;
    } else if (automatic & kAutoMin) {
        // With only the minimum automatic, the fixed maximum stays and the minimum drops to a
        // whole number of minor units below it.
        lo = hi - std::ceil((hi - lo) / minorU - 1e-9) * minorU;
    }
    lo *= s;
    hi *= s;
    majorU *= s;
    minorU *= s;
    if (negated) {
        const double t = hi;
        hi = -lo;
        lo = -t;
    }
    majorU = std::max(majorU, minorU);
    if (classWidth != 1.0) {
        majorU = std::max(majorU, classWidth);
        minorU = std::max(minorU, classWidth);
    }
    axisMin = lo;
    axisMax = hi;
    major = majorU;
    minor = minorU;
}

std::vector<double> ChartAxis::ticks() const {
    std::vector<double> out;
    if (!(major > 0) || !(axisMax > axisMin)) return out;
    const double first = std::ceil(axisMin / major - 1e-9) * major;
    for (int i = 0; i < 1000; ++i) {
        const double v = first + i * major;
        if (v > axisMax + major * 1e-9) break;
        // A tick that should be zero but comes out as a tiny remainder is stored as exact 0, so
        // its label reads 0.
        out.push_back(std::abs(v) < major * 1e-9 ? 0.0 : v);
    }
    return out;
}

std::string ChartAxis::label(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

} // namespace tarnu

namespace tarnu {

Result ChartAxis::validate(int automatic, double min, double max, double majorUnit, double minorUnit) {
    // The order check applies only when both ends are typed.
    if (!(automatic & kAutoMin) && !(automatic & kAutoMax) && !(max > min)) return Result::fail(Msg::GaussianOrder);
    if (!(automatic & kAutoMajor) && !(majorUnit > 0)) return Result::fail(Msg::TickUnits);
    if (!(automatic & kAutoMinor) && !(minorUnit > 0)) return Result::fail(Msg::TickUnits);
    return Result::success();
}

void ChartAxis::apply(int automaticFlags, double min, double max, double majorUnit, double minorUnit, int intervals) {
    // Flags above the four known bits are dropped.
    automatic = automaticFlags & kAutoAll;
    if (!(automatic & kAutoMin)) axisMin = min;
    if (!(automatic & kAutoMax)) axisMax = max;
    if (!(automatic & kAutoMajor)) major = majorUnit;
    if (!(automatic & kAutoMinor)) minor = minorUnit;
    autoScale(intervals);
}

} // namespace tarnu
