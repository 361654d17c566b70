/*
 * Splits one line of formula text into coloured spans for the editor. A left-to-right scan decides
 * at each position whether a comment, a number or a name starts there, and emits spans for
 * comments, for numbers and for names found in the keyword table. numberLength measures a number
 * so the scan can skip it whole, and isFormulaKeyword compares names against kFormulaKeywords
 * without regard to case. The scan keeps no state between lines, so any line can be recoloured on
 * its own.
 */
#include "formula/formula_syntax.h"

#include <algorithm>

namespace tarnu {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Length of the decimal number at p (optional '-', digits, optional fraction, optional
/// exponent), as the compiler reads numbers; 0 when there is none.
std::size_t numberLength(std::string_view s, std::size_t p) {
    const std::size_t from = p, n = s.size();
    if (p < n && s[p] == '-') ++p;
    std::size_t digits = 0;
    while (p < n && isDigit(s[p])) ++p, ++digits;
    if (p < n && s[p] == '.') {
        ++p;
        while (p < n && isDigit(s[p])) ++p, ++digits;
    }
    // A lone "-", "." or "-." has no digits and yields 0, so the caller skips one character; "-.5"
    // counts one digit and gives 3.
    if (digits == 0) return 0;
    // The exponent is taken only when a digit follows the optional sign: in "2e+" the length stays
    // 1, and "e" is left to start a name.
    if (p < n && (s[p] == 'e' || s[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < n && (s[q] == '+' || s[q] == '-')) ++q;
        if (q < n && isDigit(s[q])) {
            while (q < n && isDigit(s[q])) ++q;
            p = q;
        }
    }
    return p - from;
}

} // namespace

bool isFormulaKeyword(std::string_view name) {
    return std::any_of(kFormulaKeywords.begin(), kFormulaKeywords.end(), [&](std::string_view k) {
        // Only the name is lowered, so this matches because every entry of the table is lower
        // case; "SIN" matches "sin".
        return k.size() == name.size() &&
               std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return a == lower(b); });
    });
}

std::vector<FormulaSpan> formulaSyntaxSpans(std::string_view line) {
    std::vector<FormulaSpan> spans;
    const std::size_t n = line.size();
    std::size_t p = 0;
    while (p < n) {
        const char c = line[p];
        if (c == '#') {
            spans.push_back({static_cast<int>(p), static_cast<int>(n - p), FormulaSyntax::Comment});
            break;
        }
        // Any '-' directly before digits is read as a sign, so in "x-1" the "-1" is coloured as
        // one number.
        if (isDigit(c) || c == '.' || c == '-') {
            const std::size_t len = numberLength(line, p);
            if (len == 0) {
                ++p;
                continue;
            }
            spans.push_back({static_cast<int>(p), static_cast<int>(len), FormulaSyntax::Number});
            p += len;
            continue;
        }
        if (isLetter(c)) {
            std::size_t q = p + 1;
            while (q < n && (isLetter(line[q]) || isDigit(line[q]) || line[q] == '_')) ++q;
            if (isFormulaKeyword(line.substr(p, q - p)))
                spans.push_back({static_cast<int>(p), static_cast<int>(q - p), FormulaSyntax::Keyword});
            p = q;
            continue;
        }
        ++p; // white space and any other character
    }
    return spans;
}

} // namespace tarnu
