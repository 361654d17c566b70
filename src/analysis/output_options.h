#pragma once
/// The output image type and null handling that filters, formulas and components share for as
/// long as the program runs (the application keeps one set among its session options).
#include <limits>

namespace tarnu {

struct OutputOptions {
    /// Pixel format code of filter, formula and component results: 0 (same as the input),
    /// 8, 16, 17, 32, 33 or 34.
    int outputFormat = 0;
    /// Whether null input pixels are replaced before processing.
    bool nullHandling = false;
    /// The value given to null input pixels; NaN stands for "NaN".
    double processNullsAs = std::numeric_limits<double>::quiet_NaN();
    /// The value written for null results; NaN stands for "NaN/Max".
    double outputNullsAs = std::numeric_limits<double>::quiet_NaN();

    /// Whether code is one of the output format choices listed at outputFormat.
    static bool validOutputFormat(int code);
    /// Sets the output format; false and unchanged for any other code.
    bool setOutputFormat(int code);
};

} // namespace tarnu
