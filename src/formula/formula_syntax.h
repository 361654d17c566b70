#pragma once
/// The syntax colouring of formula text, independent of any editor: which parts of a line are
/// comments, numbers and keywords. The formula view paints these spans; tests check them
/// without widgets.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnu {

/// What a coloured part of a formula is.
enum class FormulaSyntax : int {
    Comment = 0, ///< from `#` to the end of the line
    Number = 1,  ///< a decimal number, with a leading `-` when it has one
    Keyword = 2, ///< a built-in word other than `x` and `y`, in any case
};

/// One coloured part of a line: start and length in characters.
struct FormulaSpan {
    int start = 0;
    int length = 0;
    FormulaSyntax kind = FormulaSyntax::Comment;
    bool operator==(const FormulaSpan&) const = default;
};

/// Colours as 0xRRGGBB: comments green, numbers magenta, keywords blue; other text black.
constexpr std::uint32_t formulaSyntaxColour(FormulaSyntax kind) {
    switch (kind) {
    case FormulaSyntax::Comment: return 0x008000;
    case FormulaSyntax::Number: return 0xFF00FF;
    case FormulaSyntax::Keyword: return 0x0000FF;
    }
    return 0x000000;
}
inline constexpr std::uint32_t kFormulaPlainColour = 0x000000;

/// The 29 built-in symbols of the language other than `x` and `y`, in the compiler's order.
/// Only the words among them can be coloured, since a name starts with a letter.
inline constexpr std::array<std::string_view, 29> kFormulaKeywords = {
    "sqrt", "exp", "ln", "log", "sin", "cos", "tan", "atan", "and",    "not",  "!",     "or",  "mod",    "=",  "==",
    "<>",   "<",   "<=", ">",   ">=",  "&",   "|",   "if",   "elseif", "else", "const", "set", "output", "for"};

/// Whether a name is one of the keywords, compared without regard to case.
bool isFormulaKeyword(std::string_view name);

/// The coloured spans of one line (text without its line break), in order. White space and
/// characters that start nothing are skipped; a `-` or `.` that starts no number is skipped
/// uncoloured; names that are not keywords (including `x`, `y` and user names, whose digits
/// belong to the name) are left out.
std::vector<FormulaSpan> formulaSyntaxSpans(std::string_view line);

} // namespace tarnu
