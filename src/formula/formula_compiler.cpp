/*
 * Compiles formula text into the 2048-word code block that FormulaCode reads. A hand-written
 * scanner turns the text into tokens, looking names up case-insensitively in a symbol table that
 * each compile refills with the 31 built-ins. A recursive-descent parser then emits postfix
 * records: statements go into blocks in the main section, while array items and loop parameters go
 * into auxiliary blocks. Errors are sticky: fail() keeps the first message and position and forces
 * the token to END, so every rule unwinds and no further record is written. Subscripts are checked
 * during compilation by evaluating their index records over every loop value, within a budget, and
 * code() hands out a checked FormulaCode only after a successful Compile.
 */
#include "formula/formula_compiler.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tarnu {

namespace {

// One built-in symbol: its spelling, the token the scanner returns for it, its symbol kind and the
// integer stored in the symbol (0 for x and 1 for y, the Coordinate operand).
struct Builtin {
    const char* name;
    int token;
    int kind;
    int value;
};

// Symbol numbers 1-31 in this order; a function's number is its symbol number - 1.
constexpr Builtin kBuiltins[] = {
    {"sqrt", kTokFunc, kKindUndefined, 0}, {"exp", kTokFunc, kKindUndefined, 0},
    {"ln", kTokFunc, kKindUndefined, 0},   {"log", kTokFunc, kKindUndefined, 0},
    {"sin", kTokFunc, kKindUndefined, 0},  {"cos", kTokFunc, kKindUndefined, 0},
    {"tan", kTokFunc, kKindUndefined, 0},  {"atan", kTokFunc, kKindUndefined, 0},
    {"and", kTokAnd, kKindUndefined, 0},   {"not", kTokNot, kKindUndefined, 0},
    {"!", kTokNot, kKindUndefined, 0},     {"or", kTokOr, kKindUndefined, 0},
    {"mod", kTokMod, kKindUndefined, 0},   {"=", kTokAssign, kKindUndefined, 0},
    {"==", kTokEq, kKindUndefined, 0},     {"<>", kTokNe, kKindUndefined, 0},
    {"<", kTokLt, kKindUndefined, 0},      {"<=", kTokLe, kKindUndefined, 0},
    {">", kTokGt, kKindUndefined, 0},      {">=", kTokGe, kKindUndefined, 0},
    {"&", kTokBand, kKindUndefined, 0},    {"|", kTokBor, kKindUndefined, 0},
    {"if", kTokIf, kKindUndefined, 0},     {"elseif", kTokElseif, kKindUndefined, 0},
    {"else", kTokElse, kKindUndefined, 0}, {"const", kTokConst, kKindUndefined, 0},
    {"set", kTokSet, kKindUndefined, 0},   {"output", kTokOutput, kKindUndefined, 0},
    {"for", kTokFor, kKindUndefined, 0},   {"x", kTokName, kKindCoordinate, 0},
    {"y", kTokName, kKindCoordinate, 1},
};
// Ties the table length to the class constant, so an entry added without updating kBuiltinSymbols
// does not compile.
static_assert(std::size(kBuiltins) == CFormulaCompiler::kBuiltinSymbols);

// ASCII-only character tests that do not depend on the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case folding covers ASCII letters only, so "SQRT" matches "sqrt" while other bytes must match
// exactly.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

} // namespace

// Entering the built-ins here lets keyword() find operator spellings even before the first
// Compile.
CFormulaCompiler::CFormulaCompiler() { enterBuiltins(); }

void CFormulaCompiler::enterBuiltins() {
    // Resetting the count and the lexeme end drops every symbol of an earlier compile; -1 means
    // the next name is stored from byte 0.
    m_symbolCount = 0;
    m_lastLexeme = -1;
    for (const auto& b : kBuiltins) {
        const int s = addSymbol(b.name, b.token, b.kind);
        // addSymbol returns the 1-based symbol number, which is why symbol(s) can be used
        // directly.
        symbol(s).integer = b.value;
    }
    m_builtinCount = m_symbolCount;
    m_builtinLexemeEnd = m_lastLexeme;
    assert(m_builtinCount == kBuiltinSymbols);
    // Each built-in name takes its length plus one NUL byte, so the total must match
    // kBuiltinLexemeBytes.
    assert(m_builtinLexemeEnd + 1 == kBuiltinLexemeBytes);
}

// Appends the name as a NUL-terminated string to the lexeme store and returns its 1-based symbol
// number, or 0 after reporting a full table or store.
int CFormulaCompiler::addSymbol(std::string_view name, int token, int kind) {
    if (m_symbolCount >= kMaxSymbols) {
        fail(Msg::FormulaSymbolTableFull);
        return 0;
    }
    const int needed = static_cast<int>(name.size()) + 1;
    // m_lastLexeme is the last byte in use, so the new name occupies m_lastLexeme+1 through
    // m_lastLexeme+needed; e.g. "sqrt" in an empty store needs 5 bytes, fills 0..4 and leaves
    // m_lastLexeme at 4.
    if (m_lastLexeme + needed > kLexemeBytes - 1) {
        fail(Msg::FormulaLexemesFull);
        return 0;
    }
    Symbol s;
    s.name = m_lastLexeme + 1;
    s.token = token;
    s.kind = kind;
    std::copy(name.begin(), name.end(), m_lexemes.begin() + s.name);
    m_lexemes[static_cast<std::size_t>(s.name) + name.size()] = '\0';
    m_lastLexeme += needed;
    m_symbols[static_cast<std::size_t>(m_symbolCount)] = s;
    // The pre-increment makes the returned number 1-based, while the array slot written is
    // number-1.
    return ++m_symbolCount;
}

std::string_view CFormulaCompiler::symbolName(int number) const {
    // The view runs to the stored NUL; number must be 1..m_symbolCount.
    return std::string_view(m_lexemes.data() + m_symbols[static_cast<std::size_t>(number - 1)].name);
}

// Linear search in entry order, so built-in spellings are always found before any user name; 0
// means not found.
int CFormulaCompiler::findSymbol(std::string_view name) const {
    for (int s = 1; s <= m_symbolCount; ++s)
        if (sameNameIgnoringCase(symbolName(s), name)) return s;
    return 0;
}

// ---- Errors and scanning ------------------------------------------------------------------

void CFormulaCompiler::fail(Msg id) {
    // The first error wins; the token becomes END so that every rule unwinds.
    if (!m_failed) {
        m_failed = true;
        m_error = id;
        // The position is where the scanner stands when the error is found, just past the current
        // token.
        m_errorPos = m_pos;
    }
    // This runs even for later errors, so every failure stops parsing.
    m_token = kTokEnd;
}

void CFormulaCompiler::restoreScan(const ScanState& s) {
    // After a failure the scanner is not rewound, which would revive a token other than END.
    if (m_failed) return; // keep END so that parsing stops
    m_pos = s.pos;
    m_token = s.token;
    m_tokenNumber = s.number;
    m_tokenInt = s.integer;
}

void CFormulaCompiler::expect(int token) {
    if (m_token != token) {
        fail(Msg::FormulaSyntaxError);
        return;
    }
    next();
}

// Reads an unsigned decimal at from (with skipSpaceAndSign, after white space and one sign);
// returns false when there are no digits or the text is not a complete number.
bool CFormulaCompiler::parseDecimal(std::size_t from, bool skipSpaceAndSign, double& value, std::size_t& end) const {
    // Digits, an optional fraction and an optional exponent, as the C library reads a decimal
    // number, but independent of the locale.
    std::size_t p = from;
    const std::size_t n = m_text.size();
    bool negative = false;
    if (skipSpaceAndSign) {
        while (p < n && isSpace(m_text[p])) ++p;
        // Only the @n form asks for this, so "@ -3" is read as image -3; plain numbers never carry
        // a sign, which unary minus supplies.
        if (p < n && (m_text[p] == '+' || m_text[p] == '-')) negative = m_text[p++] == '-';
    }
    const std::size_t mantissa = p;
    std::size_t intDigits = 0, fracDigits = 0;
    while (p < n && isDigit(m_text[p])) ++p, ++intDigits;
    if (p < n && m_text[p] == '.') {
        ++p;
        while (p < n && isDigit(m_text[p])) ++p, ++fracDigits;
    }
    // A lone "." or an "e" without digits before it is not a number; the caller then takes the
    // character as its own token.
    if (intDigits + fracDigits == 0) return false;
    const std::size_t mantissaEnd = p;
    long long exponent = 0;
    // The exponent is taken only when a digit follows, so in "2e" the number ends at 2 and the "e"
    // starts a name.
    if (p < n && (m_text[p] == 'e' || m_text[p] == 'E')) {
        std::size_t q = p + 1;
        bool expNegative = false;
        if (q < n && (m_text[q] == '+' || m_text[q] == '-')) expNegative = m_text[q++] == '-';
        if (q < n && isDigit(m_text[q])) {
            while (q < n && isDigit(m_text[q])) {
                // Clamping at 1e9 keeps long long from overflowing on very long exponents; such
                // values are out of range either way.
                exponent = std::min<long long>(exponent * 10 + (m_text[q] - '0'), 1'000'000'000LL);
                ++q;
            }
            if (expNegative) exponent = -exponent;
            p = q;
        }
    }
    double v = 0.0;
    // The sign was already consumed, so from_chars sees only mantissa and exponent.
    const auto r = std::from_chars(m_text.data() + mantissa, m_text.data() + p, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity and underflow zero. The decimal exponent of the first
        // significant digit tells which.
        long long lead = 0;
        std::size_t i = mantissa;
        while (i < mantissaEnd && (m_text[i] == '0' || m_text[i] == '.')) ++i;
        const std::size_t point = std::min(mantissa + intDigits, mantissaEnd);
        // lead is the decimal exponent of the first nonzero digit: "123e400" gives point after the
        // 3 digits, i at the start, lead 2, sum 402, so infinity; "0.000123e-400" puts i on the 1
        // four places past the point, lead -4, sum -404, so 0.
        lead = (i <= point) ? static_cast<long long>(point - i) - 1 : -static_cast<long long>(i - point);
        v = (lead + exponent >= 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != m_text.data() + p) {
        return false;
    }
    value = negative ? -v : v;
    end = p;
    return true;
}

// Turns a built-in spelling into its token and symbol number; the assert requires the spelling to
// be a built-in.
void CFormulaCompiler::keyword(std::string_view spelling) {
    m_tokenInt = findSymbol(spelling);
    assert(m_tokenInt > 0);
    m_token = symbol(m_tokenInt).token;
}

void CFormulaCompiler::next() {
    // Once failed, every further token is END.
    if (m_failed) {
        m_token = kTokEnd;
        return;
    }
    // -1 for tokens that carry no symbol or image number.
    m_tokenInt = -1;
    const std::size_t n = m_text.size();
    // Repeats because a '#' comment, which runs to the end of the line, may be followed by more
    // space or comments.
    for (;;) {
        while (m_pos < n && isSpace(m_text[m_pos])) ++m_pos;
        if (m_pos < n && m_text[m_pos] == '#') {
            while (m_pos < n && m_text[m_pos] != '\n') ++m_pos;
            continue;
        }
        break;
    }
    if (m_pos >= n) {
        m_token = kTokEnd;
        return;
    }
    const char c = m_text[m_pos];
    // A digit or '.' starts a number; a '.' that does not form one becomes the character token
    // '.'.
    if (isDigit(c) || c == '.') {
        std::size_t end = m_pos;
        if (parseDecimal(m_pos, false, m_tokenNumber, end)) {
            m_pos = end;
            m_token = kTokNumber;
        } else {
            ++m_pos;
            m_token = static_cast<unsigned char>(c);
        }
        return;
    }
    if (c == '<' || c == '=' || c == '>') {
        const char d = m_pos + 1 < n ? m_text[m_pos + 1] : '\0';
        // Two-character operators are "<=", ">=", "==" and "<>"; anything else takes one
        // character, so "=>" is read as '=' followed by '>'.
        const std::size_t len = (d == '=' || (c == '<' && d == '>')) ? 2 : 1;
        const std::string_view op = m_text.substr(m_pos, len);
        m_pos += len;
        keyword(op);
        return;
    }
    if (c == '@') {
        ++m_pos;
        double v = 0.0;
        std::size_t end = m_pos;
        // A number after '@' whose truncation is nonzero makes an image token: "@2.7" gives image
        // 2 and "@-3" image -3, which useImage later refuses. Otherwise m_pos stays just past the
        // '@'.
        if (parseDecimal(m_pos, true, v, end) && std::trunc(v) != 0.0) {
            m_pos = end;
            m_tokenInt = truncToInt32(v);
            m_token = kTokImage;
        } else {
            // A bare @ (also before a 0): the number, if any, is read as its own token.
            m_token = kTokAt;
        }
        return;
    }
    if (isLetter(c)) {
        scanName();
        return;
    }
    if (c == '!' || c == '&' || c == '|') {
        ++m_pos;
        // '!', '&' and '|' become the built-in tokens for not, bitwise and and bitwise or.
        keyword(std::string_view(&m_text[m_pos - 1], 1));
        return;
    }
    ++m_pos;
    // The unsigned char cast keeps every single character in 0..255, below all named tokens.
    m_token = static_cast<unsigned char>(c);
}

// Reads a name of letters, digits and underscores; a built-in spelling yields its own token (e.g.
// "Sqrt" gives kTokFunc), and an unknown name is entered as an undefined kTokName so a later const
// or for can give it a kind.
void CFormulaCompiler::scanName() {
    const std::size_t start = m_pos;
    const std::size_t n = m_text.size();
    while (m_pos < n && (isLetter(m_text[m_pos]) || isDigit(m_text[m_pos]) || m_text[m_pos] == '_')) ++m_pos;
    const std::size_t length = m_pos - start;
    // Too long a name fails before it is copied into m_tokenText.
    if (length > static_cast<std::size_t>(kMaxNameLength)) {
        fail(Msg::FormulaCompilerError);
        return;
    }
    std::copy_n(m_text.begin() + static_cast<std::ptrdiff_t>(start), length, m_tokenText.begin());
    m_tokenText[length] = '\0';
    const std::string_view name(m_tokenText.data(), length);
    int s = findSymbol(name);
    if (s == 0) {
        s = addSymbol(name, kTokName, kKindUndefined);
        // fail() has already set the token to END.
        if (s == 0) return; // the table or the store is full: reported, nothing stored
    }
    m_token = symbol(s).token;
    m_tokenInt = s;
}

// ---- Code block ----------------------------------------------------------------------------

int CFormulaCompiler::blockEnd(int block) const {
    // A block ends after its two header words and five words per record: a block at word 3 holding
    // 2 records ends at 3+2+10=15.
    return block + kCodeBlockHeaderWords + kCodeRecordWords * (*m_code)[static_cast<std::size_t>(block)];
}

void CFormulaCompiler::openStatementBlock() {
    if (m_failed) return;
    // The first statement block starts at word 3; each later one starts where the current block
    // m_block ends.
    const int start = word(kCodeStatementCountWord) == 0 ? kCodeFirstStatementWord : blockEnd(m_block);
    if (start + kCodeBlockHeaderWords > kCodeMainSectionEnd) {
        fail(Msg::FormulaTooLong);
        return;
    }
    m_block = start;
    word(start) = 0;
    // Every statement targets the output image until target() names another one.
    word(start + 1) = static_cast<std::uint16_t>(kTargetOutputImage);
    ++word(kCodeStatementCountWord);
}

void CFormulaCompiler::openAuxBlock() {
    if (m_failed) return;
    // Auxiliary blocks follow one another from word 515; their index, m_auxCount before opening,
    // is the array or loop number.
    const int start = m_auxCount == 0 ? kCodeFirstAuxBlockWord : blockEnd(m_auxBlock);
    if (start + kCodeBlockHeaderWords > kFormulaCodeWords) {
        fail(Msg::FormulaTooLong);
        return;
    }
    m_auxBlock = start;
    word(start) = 0;
    word(start + 1) = static_cast<std::uint16_t>(kTargetOutputImage);
    // Word 512 counts the auxiliary blocks in the code itself, while m_auxCount keeps the same
    // count for the compiler.
    ++word(kCodeAuxSection);
    ++m_auxCount;
}

namespace {
// Writes the kind word, then the four operand words.
void putRecord(std::array<std::uint16_t, kFormulaCodeWords>& w, int at, const FormulaRecord& r) {
    w[static_cast<std::size_t>(at)] = r.kind;
    for (std::size_t k = 0; k < 4; ++k) w[static_cast<std::size_t>(at) + 1 + k] = r.operand[k];
}
} // namespace

void CFormulaCompiler::emit(const FormulaRecord& r) {
    if (m_failed) return;
    const int at = blockEnd(m_block);
    // Whole records must end at word 512, so statements never run into the auxiliary section.
    if (at + kCodeRecordWords > kCodeMainSectionEnd) {
        fail(Msg::FormulaTooLong);
        return;
    }
    putRecord(*m_code, at, r);
    ++word(m_block);
}

void CFormulaCompiler::emitAux(const FormulaRecord& r) {
    if (m_failed) return;
    const int at = blockEnd(m_auxBlock);
    // Auxiliary records may run to the last word of the block.
    if (at + kCodeRecordWords > kFormulaCodeWords) {
        fail(Msg::FormulaTooLong);
        return;
    }
    putRecord(*m_code, at, r);
    ++word(m_auxBlock);
}

// Reads back records already written, through the same reader the evaluator uses.
FormulaRecord CFormulaCompiler::recordAt(int block, int i) const { return FormulaBlock(*m_code, block).record(i); }

void CFormulaCompiler::useImage(int n) {
    if (n < 1 || n > kMaxImageNumber) {
        // Images outside 1..64 are refused with the invalid-index message.
        fail(Msg::FormulaInvalidArrayIndex);
        return;
    }
    // Word 1 tracks the highest image used, so it stays 0 for a formula that reads none.
    if (!m_failed && n > word(kCodeHighestImageWord)) word(kCodeHighestImageWord) = static_cast<std::uint16_t>(n);
}

// Stores the title, cut at its first NUL, right after the last statement block, two bytes per word
// with the first byte low; "ab" gives one word holding 'a' and 'b' and then a zero word. Returns
// false when it would pass word 512.
bool CFormulaCompiler::writeTitle(std::string_view title) {
    const auto nul = title.find('\0');
    if (nul != std::string_view::npos) title = title.substr(0, nul);
    const int at = word(kCodeStatementCountWord) == 0 ? kCodeFirstStatementWord : blockEnd(m_block);
    const auto bytes = title.size() + 1;
    // bytes counts the terminating NUL, and (bytes+1)/2 is the number of words needed.
    if (static_cast<std::size_t>(at) + (bytes + 1) / 2 > static_cast<std::size_t>(kCodeMainSectionEnd)) return false;
    for (std::size_t i = 0; i < bytes; i += 2) {
        const unsigned lo = i < title.size() ? static_cast<unsigned char>(title[i]) : 0u;
        const unsigned hi = i + 1 < title.size() ? static_cast<unsigned char>(title[i + 1]) : 0u;
        word(at + static_cast<int>(i / 2)) = static_cast<std::uint16_t>(lo | (hi << 8));
    }
    return true;
}

// ---- Compile -------------------------------------------------------------------------------

int CFormulaCompiler::Compile(std::string_view text, std::string_view title) {
    // Each compilation starts from the built-in symbols. They are entered afresh, so that a
    // built-in name rebound by an earlier formula (`const x = 5`) means itself again.
    enterBuiltins();
    m_text = text;
    m_pos = 0;
    m_errorPos = 0;
    m_failed = false;
    m_succeeded = false;
    m_error = Msg::None;
    m_block = 0;
    m_auxBlock = 0;
    m_auxCount = 0;
    m_depth = 0;
    m_checkBudget = kIndexCheckBudget;
    // The block is allocated once and reused by later compiles, and zeroed each time.
    if (!m_code) m_code = std::make_unique<std::array<std::uint16_t, kFormulaCodeWords>>();
    m_code->fill(0);
    word(kCodeStatementCountWord) = 0;
    word(kCodeHighestImageWord) = 0;
    // Word 2 always points at the auxiliary section at word 512.
    word(kCodeAuxStartWord) = kCodeAuxSection;
    word(kCodeAuxSection) = 0;

    next();
    // Each top-level statement gets its own block and must end with ';'; empty text yields zero
    // statements and a title at word 3.
    while (m_token != kTokEnd) {
        openStatementBlock();
        statement();
        expect(';');
    }
    if (!m_failed && !writeTitle(title)) {
        // The title error is reported at the end of the text, since no token caused it.
        m_pos = m_text.size();
        fail(Msg::FormulaTooLong);
    }
    // -1 means success; otherwise the offset in the text where the first error was found.
    if (m_failed) return errorOffset();
    m_succeeded = true;
    return -1;
}

int CFormulaCompiler::errorOffset() const {
    if (!m_failed) return -1;
    // The scan position is a size_t and is clamped so it fits the int result.
    return static_cast<int>(std::min<std::size_t>(m_errorPos, std::numeric_limits<int>::max()));
}

std::optional<FormulaCode> CFormulaCompiler::code() const {
    // Nothing is handed out after a failed compile or before any compile.
    if (!m_succeeded || !m_code) return std::nullopt;
    auto c = FormulaCode::fromWords(*m_code);
    // A compiled block must pass the layout check; without asserts a failing one still yields
    // nullopt.
    assert(c);
    return c;
}

// ---- Statements ----------------------------------------------------------------------------

void CFormulaCompiler::statement() {
    while (m_token == kTokConst || m_token == kTokSet) {
        declaration();
        expect(';');
    }
    if (m_token == kTokFor) forLoop();
    else if (m_token == kTokIf) ifChain();
    else assignment();
}

void CFormulaCompiler::declaration() {
    if (m_token == kTokConst) constDeclaration();
    else outputDeclaration();
}

// Parses `const name = item` or `const name = {item, ...}`. Because x and y are kTokName
// built-ins, they too can be rebound here.
void CFormulaCompiler::constDeclaration() {
    next();
    if (m_token != kTokName) {
        fail(Msg::FormulaSyntaxError);
        return;
    }
    const int s = m_tokenInt;
    symbol(s).number = 1.0;
    next();
    expect(kTokAssign);
    if (m_token == '{') {
        next();
        // The array number is the index the new auxiliary block is about to get.
        const int array = m_auxCount;
        openAuxBlock();
        for (;;) {
            const auto item = signedItem();
            if (!item) return;
            // Image items become Image records and number items Number records, so an array can
            // mix both.
            if (item->image) emitAux(FormulaRecord::withInt(RecordKind::Image, static_cast<int>(item->value)));
            else emitAux(FormulaRecord::withNumber(RecordKind::Number, item->value));
            if (m_token != ',') break;
            next();
        }
        expect('}');
        if (m_failed) return;
        // The name becomes an array only when the whole list parsed, so a failed list leaves its
        // kind unchanged.
        symbol(s).kind = kKindArray;
        symbol(s).integer = array;
        return;
    }
    const auto item = signedItem();
    if (!item) return;
    // An image item makes the name an alias of that image; a number is inlined at each later use.
    if (item->image) {
        symbol(s).kind = kKindImageAlias;
        symbol(s).integer = static_cast<int>(item->value);
    } else {
        symbol(s).kind = kKindConstant;
        symbol(s).number = item->value;
    }
}

// Reads a number, @n or @[number], with any run of leading signs: "--3" is 3. The sign affects
// only numbers.
std::optional<CFormulaCompiler::IndexValue> CFormulaCompiler::signedItem() {
    bool negative = false;
    while (m_token == '+' || m_token == '-') {
        if (m_token == '-') negative = !negative;
        next();
    }
    if (m_token == kTokNumber) {
        const double v = negative ? -m_tokenNumber : m_tokenNumber;
        next();
        return IndexValue{false, v};
    }
    // Image numbers are kept within 16 bits (a record operand); out-of-range ones stay
    // out of range and are refused when used.
    auto clamp16 = [](std::int32_t n) { return std::clamp<std::int32_t>(n, -32768, 32767); };
    if (m_token == kTokImage) {
        // The clamp keeps the value within a 16-bit record operand.
        const int n = clamp16(m_tokenInt);
        next();
        return IndexValue{true, static_cast<double>(n)};
    }
    if (m_token == kTokAt) {
        next();
        expect('[');
        const auto v = signedNumber();
        if (!v) return std::nullopt;
        expect(']');
        if (m_failed) return std::nullopt;
        // @[...] accepts only a constant here; the number is truncated and clamped like @n.
        return IndexValue{true, static_cast<double>(clamp16(truncToInt32(*v)))};
    }
    fail(Msg::FormulaSyntaxError);
    return std::nullopt;
}

std::optional<double> CFormulaCompiler::signedNumber() {
    bool negative = false;
    while (m_token == '+' || m_token == '-') {
        if (m_token == '-') negative = !negative;
        next();
    }
    if (m_token != kTokNumber) {
        fail(Msg::FormulaSyntaxError);
        return std::nullopt;
    }
    const double v = negative ? -m_tokenNumber : m_tokenNumber;
    next();
    return v;
}

// Parses `set output bits [type]` and emits an OutputType record into the current statement block.
void CFormulaCompiler::outputDeclaration() {
    next();
    expect(kTokOutput);
    if (m_token != kTokNumber) {
        fail(Msg::FormulaSyntaxError);
        return;
    }
    const double bits = m_tokenNumber;
    // Only 0, 8, 16 and 32 are accepted; 0 stands for the default format and reads no type word.
    if (bits != 0.0 && bits != 8.0 && bits != 16.0 && bits != 32.0) {
        fail(Msg::FormulaSyntaxError);
        return;
    }
    next();
    enum class Type { Unsigned, Signed, Float } type = Type::Unsigned;
    int code = 0;
    if (bits != 0.0) {
        if (m_token == kTokName) {
            const std::string_view w = symbolName(m_tokenInt);
            // Exactly "u" or "U" means unsigned; any name starting with s or f means signed or
            // float, and a missing word means unsigned.
            if (w == "u" || w == "U") type = Type::Unsigned;
            else if (lower(w[0]) == 's') type = Type::Signed;
            else if (lower(w[0]) == 'f') type = Type::Float;
            else {
                fail(Msg::FormulaSyntaxError);
                return;
            }
        }
        // Valid pairs are 8 unsigned, 16 unsigned or signed, and 32 of any type; "16 f", for
        // example, fails.
        if (bits == 8.0 && type == Type::Unsigned) code = 8;
        else if (bits == 16.0 && type == Type::Unsigned) code = 16;
        else if (bits == 16.0 && type == Type::Signed) code = 17;
        else if (bits == 32.0 && type == Type::Unsigned) code = 32;
        else if (bits == 32.0 && type == Type::Signed) code = 33;
        else if (bits == 32.0 && type == Type::Float) code = 34;
        else {
            fail(Msg::FormulaUndefinedConstant);
            return;
        }
        // The type word is consumed only after the pair proved valid.
        if (m_token == kTokName) next();
    }
    emit(FormulaRecord::withInt(RecordKind::OutputType, code));
}

// Parses `for name = start, end [, step] body`; the step defaults to 1 and every bound must be a
// literal number.
void CFormulaCompiler::forLoop() {
    next();
    if (m_token != kTokName) {
        fail(Msg::FormulaSyntaxError);
        return;
    }
    const int s = m_tokenInt;
    next();
    expect(kTokAssign);
    const auto start = signedNumber();
    if (!start) return;
    expect(',');
    const auto end = signedNumber();
    if (!end) return;
    double step = 1.0;
    if (m_token == ',') {
        next();
        const auto v = signedNumber();
        if (!v) return;
        step = *v;
    }
    const int loop = m_auxCount;
    // LoopStart goes into the statement block before the loop's auxiliary block is opened, so its
    // operand equals that block's index.
    emit(FormulaRecord::withInt(RecordKind::LoopStart, loop));
    openAuxBlock();
    // Six numbers in the order of the kLoop* slots: the return statement, start record index and
    // current value are zeros for now.
    for (double v : {0.0, 0.0, 0.0, *start, *end, step}) emitAux(FormulaRecord::withNumber(RecordKind::Number, v));
    if (m_failed) return;
    symbol(s).kind = kKindLoopVariable;
    symbol(s).integer = loop;

    // The loop must run forward to an end not below its start, or backward to an end below it.
    const double s0 = std::trunc(*start), e0 = std::trunc(*end), st = std::trunc(step);
    // After truncation the step must be at least 1 with end at or above start, or negative with
    // end below start; a step of 0.5 truncates to 0 and fails, as does step -1 from 1 to 1.
    const bool ok = (st >= 1.0 && e0 >= s0) || (st < 0.0 && e0 < s0);
    if (!ok) {
        fail(Msg::FormulaInvalidForLoop);
        return;
    }
    // The current-value slot, zero so far, is overwritten with the start value.
    putRecord(*m_code, m_auxBlock + kCodeBlockHeaderWords + kCodeRecordWords * kLoopCurrentValue,
              FormulaRecord::withNumber(RecordKind::Number, *start));

    body();
    // LoopEnd follows the last record of the body, which may lie in a later statement block.
    emit(FormulaRecord::withInt(RecordKind::LoopEnd, loop));
}

// A body is one statement, or a braced list whose first statement continues the current block and
// whose later statements each open a new block.
void CFormulaCompiler::body() {
    if (m_token != '{') {
        statement();
        return;
    }
    next();
    statement();
    expect(';');
    while (m_token != '}') {
        if (m_token == kTokEnd) {
            fail(Msg::FormulaSyntaxError);
            return;
        }
        openStatementBlock();
        statement();
        expect(';');
    }
    // The closing brace stands in for the ';' that ends the whole for statement.
    m_token = ';';
    m_tokenInt = -1;
}

// Emits every condition followed by its branch, then the else value (0 when there is none), then
// one Select per branch. "if (c1) a elseif (c2) b else d" gives c1 a c2 b d Select Select: the
// first Select folds c2 b d into one value, and the second folds c1 a and that value.
void CFormulaCompiler::ifChain() {
    int branches = 0;
    do {
        next(); // `if` or `elseif`
        expect('(');
        expr();
        expect(')');
        assignment();
        ++branches;
    } while (m_token == kTokElseif);
    if (m_token == kTokElse) {
        next();
        assignment();
    } else {
        emit(FormulaRecord::withNumber(RecordKind::Number, 0.0));
    }
    for (int i = 0; i < branches; ++i) emit(FormulaRecord::withInt(RecordKind::Select, kSelectOperand));
}

// When target() finds `target =`, the expression after it is the value; otherwise the scanner was
// rewound and the same text is read as an expression.
void CFormulaCompiler::assignment() {
    if ((m_token == kTokImage || m_token == kTokName || m_token == kTokAt) && target()) {
        expr();
        return;
    }
    expr();
}

// Looks for an assignment marker in the current block, which target() writes only for computed or
// element targets.
bool CFormulaCompiler::blockHasComputedTarget() const {
    const int n = recordCount();
    for (int i = 0; i < n; ++i) {
        const int at = m_block + kCodeBlockHeaderWords + kCodeRecordWords * i;
        if ((*m_code)[static_cast<std::size_t>(at)] == static_cast<std::uint16_t>(RecordKind::Unary) &&
            static_cast<std::int16_t>((*m_code)[static_cast<std::size_t>(at) + 1]) == kUnaryAssignMarker)
            return true;
    }
    return false;
}

bool CFormulaCompiler::target() {
    // Reads a possible target; when no `=` follows, its records are dropped and the scanner
    // goes back to where it was, so that the caller reads the same text as an expression.
    const ScanState saved = saveScan();
    // The record count before the target, used to drop its records when no '=' follows.
    const int records = recordCount();
    int image = 0;
    int array = -2; // -2: not an element target; -1: @[...]; else the array number
    if (m_token == kTokImage) {
        image = m_tokenInt;
        useImage(image);
        next();
    } else if (m_token == kTokName && symbol(m_tokenInt).kind == kKindImageAlias) {
        image = symbol(m_tokenInt).integer;
        useImage(image);
        next();
    } else if (m_token == kTokName && symbol(m_tokenInt).kind == kKindArray) {
        array = symbol(m_tokenInt).integer;
        next();
        // subscript() emits the index records and an element read.
        subscript(array);
    } else if (m_token == kTokAt) {
        array = -1;
        next();
        subscript(-1);
    } else {
        return false;
    }
    if (m_failed) return false;
    if (m_token != kTokAssign) {
        // Restoring the count drops any subscript records just emitted; "a[1] + 2" is then read
        // again from the start as an expression.
        word(m_block) = static_cast<std::uint16_t>(records);
        restoreScan(saved);
        return false;
    }
    if (array == -2) {
        if (blockHasComputedTarget()) {
            // An earlier branch of this statement named its target by a computed reference,
            // which takes effect at its assignment marker as the records are evaluated. For
            // this later target to be the one that decides, it is written the same way, as
            // `@[n] =`, after that one.
            emit(FormulaRecord::withInt(RecordKind::Unary, kUnaryIndexStart));
            emit(FormulaRecord::withNumber(RecordKind::Number, static_cast<double>(image)));
            emit(FormulaRecord::withInt(RecordKind::ArrayElement, kComputedImageTarget));
            emit(FormulaRecord::withInt(RecordKind::Unary, kUnaryAssignMarker));
        }
        // A plain image target is stored as image-1, e.g. @3 gives 2.
        word(m_block + 1) = static_cast<std::uint16_t>(image - 1);
    } else {
        // subscript() emitted the element read; it becomes the target record.
        word(m_block) = static_cast<std::uint16_t>(recordCount() - 1);
        emit(FormulaRecord::withInt(RecordKind::ArrayElement,
                                    array == -1 ? kComputedImageTarget : arrayTargetOperand(array)));
        emit(FormulaRecord::withInt(RecordKind::Unary, kUnaryAssignMarker));
    }
    // Consumes the '='.
    next();
    return true;
}

// ---- Expressions ---------------------------------------------------------------------------

void CFormulaCompiler::expr() {
    comparison();
    while (m_token == kTokAnd || m_token == kTokOr || m_token == kTokBand || m_token == kTokBor) {
        const int op = m_token;
        next();
        comparison();
        emit(FormulaRecord::withInt(RecordKind::Binary, op));
    }
}

// Comparisons associate to the left, so "1 < 2 < 3" compares the result of 1 < 2 with 3.
void CFormulaCompiler::comparison() {
    sum();
    while (m_token == kTokLt || m_token == kTokLe || m_token == kTokGt || m_token == kTokGe || m_token == kTokEq ||
           m_token == kTokNe) {
        const int op = m_token;
        next();
        sum();
        emit(FormulaRecord::withInt(RecordKind::Binary, op));
    }
}

// mod binds like + and -, so "a - b mod c" is (a - b) mod c and "7 mod 3 * 2" is 7 mod (3 * 2).
void CFormulaCompiler::sum() {
    product();
    while (m_token == '+' || m_token == '-' || m_token == kTokMod) {
        const int op = m_token;
        next();
        product();
        emit(FormulaRecord::withInt(RecordKind::Binary, op));
    }
}

void CFormulaCompiler::product() {
    power();
    while (m_token == '*' || m_token == '/') {
        const int op = m_token;
        next();
        power();
        emit(FormulaRecord::withInt(RecordKind::Binary, op));
    }
}

// Both operands are unary(), so "-2^2" is (-2)^2, and "2^3^2" associates to the left as (2^3)^2.
void CFormulaCompiler::power() {
    unary();
    while (m_token == '^') {
        next();
        unary();
        emit(FormulaRecord::withInt(RecordKind::Binary, '^'));
    }
}

void CFormulaCompiler::unary() {
    // Nested parentheses, signs and function calls all pass through here, so m_depth bounds the
    // recursion; every path, failure included, decrements it once.
    if (++m_depth > kMaxNesting) {
        fail(Msg::FormulaTooDeep);
        --m_depth;
        return;
    }
    switch (m_token) {
    case '(':
        next();
        expr();
        expect(')');
        break;
    case '+':
        // Unary plus emits no record.
        next();
        unary();
        break;
    case '-':
        next();
        unary();
        emit(FormulaRecord::withInt(RecordKind::Unary, kUnaryNegate));
        break;
    case kTokNot:
        next();
        unary();
        emit(FormulaRecord::withInt(RecordKind::Unary, kUnaryNot));
        break;
    case kTokNumber:
        emit(FormulaRecord::withNumber(RecordKind::Number, m_tokenNumber));
        next();
        break;
    case kTokImage:
        useImage(m_tokenInt);
        emit(FormulaRecord::withInt(RecordKind::Image, m_tokenInt));
        next();
        break;
    case kTokFunc: {
        // The eight functions are the first built-ins, so symbol number minus 1 is the function
        // number.
        const int function = m_tokenInt - 1;
        next();
        expect('(');
        expr();
        expect(')');
        emit(FormulaRecord::withInt(RecordKind::Unary, function));
        break;
    }
    case kTokAt:
        next();
        subscript(-1);
        break;
    case kTokName: {
        const Symbol& s = symbol(m_tokenInt);
        switch (s.kind) {
        // A constant is copied in as a Number record, so redefining it later affects only later
        // uses.
        case kKindConstant:
            emit(FormulaRecord::withNumber(RecordKind::Number, s.number));
            next();
            break;
        case kKindCoordinate:
            emit(FormulaRecord::withInt(RecordKind::Coordinate, s.integer));
            next();
            break;
        case kKindImageAlias:
            useImage(s.integer);
            emit(FormulaRecord::withInt(RecordKind::Image, s.integer));
            next();
            break;
        case kKindLoopVariable:
            emit(FormulaRecord::withInt(RecordKind::LoopVariable, s.integer));
            next();
            break;
        case kKindArray: {
            const int array = s.integer;
            next();
            subscript(array);
            break;
        }
        // A name that was never declared ends up here.
        default: fail(Msg::FormulaUndefinedConstant); break;
        }
        break;
    }
    default: fail(Msg::FormulaSyntaxError); break;
    }
    --m_depth;
}

// Emits an index-start marker, the index expression, and then an element read of array (array >=
// 0) or a computed image read (-1).
void CFormulaCompiler::subscript(int array) {
    if (m_token != '[') {
        fail(Msg::FormulaSyntaxError);
        return;
    }
    next();
    // The marker's record index lets checkIndex take only the index expression's records.
    const int marker = recordCount();
    emit(FormulaRecord::withInt(RecordKind::Unary, kUnaryIndexStart));
    expr();
    if (m_token != ']') {
        fail(Msg::FormulaSyntaxError);
        return;
    }
    // Checked before the read record is emitted, so the records after the marker are exactly the
    // index expression.
    checkIndex(marker, array);
    next();
    if (array >= 0) emit(FormulaRecord::withInt(RecordKind::ArrayElement, array));
    else emit(FormulaRecord::withInt(RecordKind::Unary, kUnaryComputedImage));
}

// ---- Compile-time check of indexes ---------------------------------------------------------

int CFormulaCompiler::auxBlockWord(int number) const {
    int at = kCodeFirstAuxBlockWord;
    for (int i = 0; i < number; ++i) at = blockEnd(at);
    return at;
}

bool CFormulaCompiler::acceptIndex(double value, int array, int block) {
    // Truncation toward zero: 2.9 indexes element 2.
    const std::int32_t n = truncToInt32(value);
    if (array < 0) {
        if (n < 1 || n > kMaxImageNumber) {
            fail(Msg::FormulaInvalidArrayIndex);
            return false;
        }
        return true;
    }
    // Array indexes run from 1 to the block's record count.
    if (n < 1 || n > word(block)) {
        fail(Msg::FormulaInvalidArrayIndex);
        return false;
    }
    const FormulaRecord element = recordAt(block, n - 1);
    // An image stored in the array counts as used, so word 1 also covers images reached through
    // arrays: {@2, @5} at index 2 records image 5.
    if (element.recordKind() == RecordKind::Image) useImage(element.intOperand());
    return !m_failed;
}

void CFormulaCompiler::checkIndex(int marker, int array) {
    // The index records are evaluated for every combination of values that the loop
    // variables they read can take, the way the loops will run them (the step is added to the
    // current value until it passes the end), so that an index is known to be good before
    // the formula runs. Images and x/y have no value here: an index that reads them is refused.
    if (m_failed) return;
    std::vector<FormulaRecord> records;
    // Only the records after the index-start marker form the index expression.
    for (int i = marker + 1; i < recordCount(); ++i) records.push_back(recordAt(m_block, i));
    std::vector<LoopRun> loops;
    for (const auto& r : records) {
        if (r.recordKind() != RecordKind::LoopVariable) continue;
        const int number = r.intOperand();
        // Each loop is enumerated once, in the order its variable first appears.
        if (std::any_of(loops.begin(), loops.end(), [&](const LoopRun& l) { return l.number == number; })) continue;
        const int b = auxBlockWord(number);
        // The range comes from the loop's start, end and step slots, not from its current-value
        // slot.
        LoopRun l{number, recordAt(b, kLoopStartValue).number(), recordAt(b, kLoopEndValue).number(),
                  recordAt(b, kLoopStepValue).number(), 0.0};
        l.current = l.start;
        loops.push_back(l);
    }
    // Image indexes have no block; 0 is unused.
    const int block = array >= 0 ? auxBlockWord(array) : 0;
    // Each combination costs its record count plus one, charged to a budget shared by the whole
    // compile; e.g. 3 records over two loops of 10 values cost 100 × 4 = 400.
    const long long cost = static_cast<long long>(records.size()) + 1;
    std::vector<double> stack;
    for (;;) {
        m_checkBudget -= cost;
        if (m_checkBudget < 0) {
            fail(Msg::FormulaIndexCheckTooLong);
            return;
        }
        stack.clear();
        for (const auto& r : records) {
            switch (r.recordKind()) {
            case RecordKind::Number: stack.push_back(r.number()); break;
            case RecordKind::LoopVariable: {
                const auto it = std::find_if(loops.begin(), loops.end(),
                                             [&](const LoopRun& l) { return l.number == r.intOperand(); });
                // A loop variable's value is its current value truncated toward zero.
                stack.push_back(std::trunc(it->current));
                break;
            }
            case RecordKind::Unary:
                // Index-start markers of nested subscripts do nothing.
                if (r.intOperand() == kUnaryIndexStart) break;
                // A computed image read needs pixel data and has no value here.
                if (r.intOperand() == kUnaryComputedImage || stack.empty()) {
                    fail(Msg::FormulaSyntaxError); // pixel data
                    return;
                }
                stack.back() = applyUnary(r.intOperand(), stack.back());
                break;
            case RecordKind::Binary: {
                if (stack.size() < 2) {
                    fail(Msg::FormulaSyntaxError);
                    return;
                }
                const double b = stack.back();
                stack.pop_back();
                stack.back() = applyBinary(r.intOperand(), stack.back(), b);
                break;
            }
            case RecordKind::ArrayElement: {
                // An inner subscript, already checked; only number elements have a value here.
                const int inner = auxBlockWord(r.intOperand());
                // An empty stack gives index 0, which is refused before stack.back() is touched.
                const std::int32_t i = stack.empty() ? 0 : truncToInt32(stack.back());
                if (i < 1 || i > word(inner)) {
                    fail(Msg::FormulaInvalidArrayIndex);
                    return;
                }
                const FormulaRecord e = recordAt(inner, i - 1);
                if (e.recordKind() != RecordKind::Number) {
                    fail(Msg::FormulaSyntaxError);
                    return;
                }
                stack.back() = e.number();
                break;
            }
            // Images, coordinates, selects and loop records have no value here.
            default: fail(Msg::FormulaSyntaxError); return; // images, x, y
            }
        }
        // A well-formed index expression leaves exactly one value.
        if (stack.size() != 1) {
            fail(Msg::FormulaSyntaxError);
            return;
        }
        if (!acceptIndex(stack.back(), array, block)) return;
        // Next combination: the last loop varies fastest.
        int i = static_cast<int>(loops.size()) - 1;
        // Works like an odometer: the step is added to the last loop, and when it passes its end
        // (above for a positive step, below for a negative one) it goes back to its start and
        // carries into the previous loop. Loops i=1..2 and j=1..3 give (1,1), (1,2), (1,3),
        // (2,1)...
        for (; i >= 0; --i) {
            LoopRun& l = loops[static_cast<std::size_t>(i)];
            l.current += l.step;
            if (l.step > 0 ? l.current <= l.end : l.current >= l.end) break;
            l.current = l.start;
        }
        // The check ends once the first loop passes its end; with no loops the index is evaluated
        // exactly once.
        if (i < 0) return;
    }
}

} // namespace tarnu
