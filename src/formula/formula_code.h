#pragma once
/// The compiled form of a formula ("formula code"): one 4096-byte block of 2048 little-endian
/// 16-bit words holding postfix records. The compiler writes it, the evaluator, the clipboard
/// and the tests read it through `FormulaCode`, which checks the layout before anything is read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

// ---- Block layout (word indexes) ---------------------------------------------------------

inline constexpr int kFormulaCodeWords = 2048;
inline constexpr int kFormulaCodeBytes = 2 * kFormulaCodeWords;
inline constexpr int kCodeStatementCountWord = 0; ///< number of statement blocks
inline constexpr int kCodeHighestImageWord = 1;   ///< highest @n referenced, 0 if none
inline constexpr int kCodeAuxStartWord = 2;       ///< holds kCodeAuxSection
inline constexpr int kCodeFirstStatementWord = 3;
/// The auxiliary section starts here: this word counts its blocks, two unused words follow.
inline constexpr int kCodeAuxSection = 512;
inline constexpr int kCodeFirstAuxBlockWord = 515;
/// The main section (statements and the title) is words 0..511, 1024 bytes.
inline constexpr int kCodeMainSectionEnd = kCodeAuxSection;
inline constexpr int kCodeBlockHeaderWords = 2; ///< record count, target
inline constexpr int kCodeRecordWords = 5;      ///< kind word + 8-byte operand
inline constexpr int kTargetOutputImage = -1;   ///< statement target: a new output image
inline constexpr int kMaxImageNumber = 64;      ///< @1 .. @64

// ---- Records -----------------------------------------------------------------------------

enum class RecordKind : std::uint16_t {
    Unary = 1,        ///< operand: function number 0-7 or one of the kUnary* codes
    ArrayElement = 2, ///< operand: array number; kComputedImageTarget; arrayTargetOperand(n)
    Binary = 4,       ///< operand: the operator's token code ('+', kTokAnd, ...)
    Select = 15,      ///< operand kSelectOperand; pops condition, then-value, else-value
    Image = 32,       ///< operand: image number 1-64
    Number = 40,      ///< operand: a double
    Coordinate = 47,  ///< operand: 0 for x, 1 for y
    OutputType = 48,  ///< operand: pixel format code 8,16,17,32,33,34 or 0 for the default
    LoopStart = 49,   ///< operand: loop number (its auxiliary block)
    LoopEnd = 50,     ///< operand: loop number
    LoopVariable = 52 ///< operand: loop number
};

/// Whether `kind` is one of the record kinds above.
bool isKnownRecordKind(std::uint16_t kind);

// Operands of unary records besides the function numbers 0-7.
inline constexpr int kUnaryNot = 33;           ///< logical not (`not`, `!`)
inline constexpr int kUnaryNegate = 173;       ///< unary minus
inline constexpr int kUnaryIndexStart = 91;    ///< marks where an index expression begins; no-op
inline constexpr int kUnaryComputedImage = 64; ///< @[e]: pops an image number
inline constexpr int kUnaryAssignMarker = 259; ///< follows a computed target; operand unused

inline constexpr int kSelectOperand = 2;
inline constexpr int kComputedImageTarget = -1; ///< array-element operand of `@[e] = ...`
/// Array-element operand of `a[e] = ...` for array number `array`.
constexpr int arrayTargetOperand(int array) { return -array - 2; }

/// The eight functions; the number is the unary operand.
enum class FormulaFunction : int { Sqrt = 0, Exp = 1, Ln = 2, Log = 3, Sin = 4, Cos = 5, Tan = 6, Atan = 7 };
inline constexpr int kFunctionCount = 8;

// A loop's auxiliary block: six number records.
inline constexpr int kLoopRecordCount = 6;
inline constexpr int kLoopReturnStatement = 0;  ///< placeholder filled when running
inline constexpr int kLoopStartRecordIndex = 1; ///< placeholder filled when running
inline constexpr int kLoopCurrentValue = 2;     ///< the compiler stores the start value here
inline constexpr int kLoopStartValue = 3;
inline constexpr int kLoopEndValue = 4;
inline constexpr int kLoopStepValue = 5;

// ---- Token codes ------------------------------------------------------------------------
// Single characters are their own token codes; named tokens are numbered above 255. Binary
// records carry these codes as operands ('+' 43, '-' 45, '*' 42, '/' 47, '^' 94).

inline constexpr int kTokNumber = 256;
inline constexpr int kTokImage = 257; ///< @n
inline constexpr int kTokFunc = 258;
inline constexpr int kTokAssign = 259; ///< =
inline constexpr int kTokAnd = 261;
inline constexpr int kTokNot = 262;
inline constexpr int kTokOr = 263;
inline constexpr int kTokLt = 264;
inline constexpr int kTokLe = 265;
inline constexpr int kTokGt = 266;
inline constexpr int kTokGe = 267;
inline constexpr int kTokEq = 268;
inline constexpr int kTokNe = 269;
inline constexpr int kTokName = 270;
inline constexpr int kTokIf = 271;
inline constexpr int kTokElse = 272;
inline constexpr int kTokElseif = 273;
inline constexpr int kTokConst = 274;
inline constexpr int kTokMod = 276;
inline constexpr int kTokBand = 277; ///< &
inline constexpr int kTokBor = 278;  ///< |
inline constexpr int kTokSet = 279;
inline constexpr int kTokOutput = 280;
inline constexpr int kTokFor = 281;
inline constexpr int kTokAt = 284; ///< a bare @
inline constexpr int kTokEnd = 288;

// Symbol kinds.
inline constexpr int kKindUndefined = -1;
inline constexpr int kKindConstant = 256;
inline constexpr int kKindImageAlias = 257;
inline constexpr int kKindCoordinate = 275;
inline constexpr int kKindLoopVariable = 285;
inline constexpr int kKindArray = 286;

// ---- Scalar operator semantics, shared by the compile-time index check and the evaluator ----

/// Truncation toward zero, saturated to the int32 range; NaN gives INT32_MIN.
std::int32_t truncToInt32(double v);
/// Truncation toward zero, saturated to the int64 range; NaN gives INT64_MIN.
std::int64_t truncToInt64(double v);
/// The value of binary operator `op` (a token code) on a and b: `/` gives 0 for a zero
/// divisor; `mod`, `&` and `|` work on int64-truncated operands (so every 32-bit value is
/// exact) and give the 64-bit result, `mod` 0 for a zero divisor. Every operator gives NaN
/// when either operand is NaN, as the evaluator does (a null processed as NaN stays null).
double applyBinary(int op, double a, double b);
/// The value of unary operator `op` (function number, kUnaryNot or kUnaryNegate) on a; NaN
/// for NaN.
double applyUnary(int op, double a);
/// Whether op is an operand a binary record may carry.
bool isBinaryOperator(int op);

// ---- Reading a code block ----------------------------------------------------------------

/// One record: a kind word and an 8-byte operand (four words, the first word holding a
/// 16-bit integer operand, all four a little-endian double).
struct FormulaRecord {
    std::uint16_t kind = 0;
    std::array<std::uint16_t, 4> operand{};

    RecordKind recordKind() const { return static_cast<RecordKind>(kind); }
    int intOperand() const { return static_cast<std::int16_t>(operand[0]); }
    double number() const;

    static FormulaRecord withInt(RecordKind k, int value);
    static FormulaRecord withNumber(RecordKind k, double value);
    bool operator==(const FormulaRecord&) const = default;
};

/// A block of either section: its target word and its records.
class FormulaBlock {
public:
    FormulaBlock(std::span<const std::uint16_t> words, int first) : m_words(words), m_first(first) {}
    /// Word index of the block's count word.
    int firstWord() const { return m_first; }
    int recordCount() const { return m_words[m_first]; }
    /// -1 for the output image, k for input image k+1 (auxiliary blocks: always -1).
    int target() const { return static_cast<std::int16_t>(m_words[m_first + 1]); }
    FormulaRecord record(int i) const;
    /// Word index just past the block.
    int endWord() const { return m_first + kCodeBlockHeaderWords + kCodeRecordWords * recordCount(); }

private:
    std::span<const std::uint16_t> m_words;
    int m_first;
};

/// A checked copy of a code block. It can only be made from words whose layout holds: every
/// block of either section lies inside its section, the title is NUL-terminated inside the
/// main section, statement targets are -1 or 0-63, word 1 is 0-64 and every record kind is
/// known. Everything read through it is therefore in bounds.
class FormulaCode {
public:
    /// Checks and copies exactly kFormulaCodeWords words; nullopt when the layout is broken.
    static std::optional<FormulaCode> fromWords(std::span<const std::uint16_t> words);
    /// The same from kFormulaCodeBytes little-endian bytes (clipboard, files).
    static std::optional<FormulaCode> fromBytes(std::span<const std::byte> bytes);
    std::array<std::byte, kFormulaCodeBytes> toBytes() const;

    const std::array<std::uint16_t, kFormulaCodeWords>& words() const { return m_words; }
    int statementCount() const { return static_cast<int>(m_statementStarts.size()); }
    int highestImage() const { return m_words[kCodeHighestImageWord]; }
    int auxStart() const { return m_words[kCodeAuxStartWord]; }
    int auxCount() const { return static_cast<int>(m_auxStarts.size()); }
    FormulaBlock statement(int i) const { return {m_words, m_statementStarts.at(i)}; }
    FormulaBlock aux(int i) const { return {m_words, m_auxStarts.at(i)}; }
    /// The formula's title stored after the last statement block.
    std::string title() const;

private:
    FormulaCode() = default;
    std::array<std::uint16_t, kFormulaCodeWords> m_words{};
    std::vector<int> m_statementStarts;
    std::vector<int> m_auxStarts;
    int m_titleWord = kCodeFirstStatementWord;
};

/// One record as text: "image 3", "number 2.5", "binary +", "unary sqrt", "select",
/// "element 0", "target element 1", "target @[]", "assign", "index", "@[]", "x", "output 17",
/// "loop 0", "end loop 0", "loop variable 0"; unknown operands are shown as numbers.
std::string describeRecord(const FormulaRecord& r);
/// The whole block as text, one line per record, for debugging and tests.
std::string dumpFormulaCode(const FormulaCode& code);

/// Checks what the layout check of FormulaCode leaves open, the way a runner should before it
/// runs code it did not compile itself: every operand is one the kind allows; loop and array
/// numbers name existing auxiliary blocks, a loop's block holding six numbers; auxiliary
/// blocks hold only numbers and images; loop starts and ends pair up and nest across
/// statements; and each statement's records leave exactly one value on the stack, never
/// taking more than there is. Returns true when the code may be run.
bool checkFormulaRecords(const FormulaCode& code);

} // namespace tarnu
