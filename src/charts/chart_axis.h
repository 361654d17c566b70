#pragma once
/// `ChartAxis`: one numeric axis of a chart view: the data range, the drawn range, the tick
/// units and the automatic scaling that picks steps of 1, 2 or 5 x 10^n.
#include "base/result.h"

#include <string>
#include <vector>

namespace tarnu {

struct ChartAxis {
    enum : int { kAutoMax = 1, kAutoMin = 2, kAutoMajor = 4, kAutoMinor = 8, kAutoAll = 15 };
    int automatic = kAutoAll;
    double dataMin = 0, dataMax = 1;
    double axisMin = 0, axisMax = 1;
    double major = 0.2, minor = 0.04;
    /// Width of one data class (1.0 unless set from a histogram).
    double classWidth = 1.0;

    /// Sets the data range (the maximum is made minimum + 1 when both are equal).
    void setData(double lo, double hi);
    /// Rescales with at most `intervals` major intervals (clamped to 1..11).
    void autoScale(int intervals);
    /// The tick label positions: from ceil(axisMin / major) x major every major unit up to
    /// axisMax.
    std::vector<double> ticks() const;
    /// A tick label: "%.10g".
    static std::string label(double v);

    /// Checks typed scale fields with automatic flags: when neither end is automatic and the
    /// maximum is not above the minimum, Msg::GaussianOrder; when a unit that is not automatic
    /// is not positive, Msg::TickUnits.
    static Result validate(int automatic, double min, double max, double major, double minor);
    /// Takes typed fields (the automatic ones keep their computed values until the next
    /// rescale) and rescales with at most `intervals` major intervals.
    void apply(int automaticFlags, double min, double max, double majorUnit, double minorUnit, int intervals);
};

} // namespace tarnu
