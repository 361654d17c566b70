#pragma once
/// The sliding-window histogram of the median and majority filters: values quantised into
/// bins, counts kept as values enter and leave the window, and the median found by moving a
/// pointer from its last position rather than by counting from the bottom.
#include <cstdint>
#include <span>
#include <vector>

namespace tarnu {

/// How input values become bins: B = min(hi - lo + 1, 65536) bins (65536 for floating-point
/// data), scale s = (B - 1) / (hi - lo) or 1 when hi = lo; v falls in bin trunc((v - lo) x s)
/// and bin b stands for b / s + lo. Integer data of fewer than 65536 values is exact.
struct BinScale {
    double lo = 0;
    double scale = 1;
    int bins = 1;

    static BinScale make(double lo, double hi, bool isFloat);
    /// The bin of v, or -1 when v lies outside the bins (it is not counted).
    int bin(double v) const {
        const double t = (v - lo) * scale;
        if (!(t >= 0.0 && t < static_cast<double>(bins))) return -1;
        return static_cast<int>(t);
    }
    double value(int b) const { return static_cast<double>(b) / scale + lo; }
};

class RankHistogram {
public:
    explicit RankHistogram(int bins);

    int bins() const { return static_cast<int>(m_counts.size()); }
    /// Number of values counted.
    int count() const { return m_n; }
    int countOf(int b) const { return m_counts[static_cast<std::size_t>(b)]; }
    void add(int b);
    void remove(int b);

    /// The lower median: the smallest bin m whose count together with the counts below it
    /// reaches (n + 1) / 2, that is the value of rank ceil(n / 2). `previous` when n is 0.
    int median(int previous);
    /// The most frequent bin of the window whose counted bins are `window` (bins < 0 are
    /// skipped): `previous` is kept while it holds more than n / 2 of the values; otherwise the
    /// highest bin (B - 1) when it is among the most frequent, else the lowest of them.
    /// `previous` when n is 0.
    int mode(int previous, std::span<const int> window) const;

private:
    static constexpr int kBlockShift = 8; // 256 bins per block of the coarse counts
    std::vector<std::int32_t> m_counts;
    std::vector<std::int32_t> m_blocks;
    int m_n = 0;
    int m_m = 0;     // the median pointer
    int m_below = 0; // values counted in bins below m_m
};

/// A sorting network that leaves the median of a rows x columns window on one wire. The
/// window's columns come in sorted (each column is shared by `columns` neighbouring windows,
/// so sorting it once per line is cheap): wire kx * rows + ky holds the ky-th smallest value of
/// column kx. The network is Batcher's odd-even merge sort with the comparators whose order the
/// sorted columns already decide left out, cut down to those the median depends on. It works
/// on kLanes windows at once, wire k of window j at wires[k * kLanes + j].
struct MedianNetwork {
    static constexpr int kLanes = 64;
    struct Step {
        std::uint16_t a, b; // a takes the minimum, b the maximum
        std::uint8_t kind;  // 0 both, 1 only the minimum is used later, 2 only the maximum
    };
    int rows = 0, columns = 0;
    int size = 0;
    int median = 0; // the wire holding the lower median of the window
    std::vector<Step> steps;
    /// A full sorting network for one column of `rows` values.
    std::vector<std::pair<int, int>> columnSort;

    static MedianNetwork make(int rows, int columns);
    /// Leaves the median on wire `median` (the other wires are left in any order): 3 x 3 and
    /// 5 x 5 windows through straight-line code of the same comparators, others through steps.
    void apply(std::int16_t* wires) const;
    /// The comparators in steps one after another (every wire ends as that network leaves it).
    void applySteps(std::int16_t* wires) const;
    /// Sorts n columns in place: value ky of column x at lines[ky][x].
    void sortColumns(std::int16_t* const* lines, int n) const;
};

} // namespace tarnu
