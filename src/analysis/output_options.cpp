/*
 * Checks a pixel format code against the fixed list of accepted codes, and stores it in
 * outputFormat only when it is accepted.
 */
#include "analysis/output_options.h"

namespace tarnu {

bool OutputOptions::validOutputFormat(int code) {
    switch (code) {
    case 0:
    case 8:
    case 16:
    case 17:
    case 32:
    case 33:
    case 34: return true;
    default: return false;
    }
}

bool OutputOptions::setOutputFormat(int code) {
    if (!validOutputFormat(code)) return false;
    outputFormat = code;
    return true;
}

} // namespace tarnu
