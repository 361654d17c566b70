/*
 * Reads, checks and describes a fixed-size formula code image made of 16-bit words. fromBytes
 * assembles the words from little-endian byte pairs and hands them to fromWords. fromWords walks
 * the statement blocks, then the NUL-terminated title, then the auxiliary blocks, and keeps each
 * block's start word so that statement(), aux() and title() can index them later.
 * checkFormulaRecords then runs every statement as a stack machine and checks the loops, which may
 * span several statements. applyBinary and applyUnary compute the operators, and describeRecord
 * and dumpFormulaCode turn a code into readable text.
 */
#include "formula/formula_code.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace tarnu {

// Any 16-bit value may be cast to the enum here: only kinds named in the switch give true, every
// other value falls through to false, and walkBlocks rejects blocks that hold one.
bool isKnownRecordKind(std::uint16_t kind) {
    switch (static_cast<RecordKind>(kind)) {
    case RecordKind::Unary:
    case RecordKind::ArrayElement:
    case RecordKind::Binary:
    case RecordKind::Select:
    case RecordKind::Image:
    case RecordKind::Number:
    case RecordKind::Coordinate:
    case RecordKind::OutputType:
    case RecordKind::LoopStart:
    case RecordKind::LoopEnd:
    case RecordKind::LoopVariable: return true;
    }
    return false;
}

// Truncates toward zero and saturates, since converting an out-of-range double to an integer is
// undefined. For example, 3.9 gives 3 and -3.9 gives -3, while NaN or -1e10 gives INT32_MIN and
// 1e10 gives INT32_MAX.
std::int32_t truncToInt32(double v) {
    if (std::isnan(v)) return std::numeric_limits<std::int32_t>::min();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// The upper bound is 2^63, which a double holds exactly; INT64_MAX has no exact double, so any
// value from 2^63 up saturates instead of overflowing the cast.
std::int64_t truncToInt64(double v) {
    if (std::isnan(v)) return std::numeric_limits<std::int64_t>::min();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

// This is the set of operators that checkFormulaRecords accepts in Binary records, and the same
// set that operatorSpelling can spell.
bool isBinaryOperator(int op) {
    switch (op) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '^':
    case kTokAnd:
    case kTokOr:
    case kTokLt:
    case kTokLe:
    case kTokGt:
    case kTokGe:
    case kTokEq:
    case kTokNe:
    case kTokMod:
    case kTokBand:
    case kTokBor: return true;
    default: return false;
    }
}

double applyBinary(int op, double a, double b) {
    // Every operator gives NaN for a NaN operand, as the evaluator does, so that nulls
    // processed as NaN stay null (a comparison, a power of 0 or a division by 0 would
    // otherwise make them valid) and a folded constant is the value the formula would compute.
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    // A zero divisor gives 0 rather than an infinity or NaN, so 5 / 0 evaluates to 0.
    case '/': return b == 0.0 ? 0.0 : a / b;
    case '^': return std::pow(a, b);
    case kTokMod: {
        // Remainder of truncated division in 64 bits, so that every 32-bit value (unsigned
        // ones of 2^31 and above too) is exact; a divisor of -1 leaves nothing (and
        // INT64_MIN % -1 would trap).
        const std::int64_t x = truncToInt64(a), y = truncToInt64(b);
        // The result has the sign of the dividend, so -7 mod 3 gives -1. A divisor of 0 gives 0.
        return y == 0 || y == -1 ? 0.0 : static_cast<double>(x % y);
    }
    // Both operands are truncated first, so 6.7 & 3 becomes 6 & 3, which is 2.
    case kTokBand: return static_cast<double>(truncToInt64(a) & truncToInt64(b));
    case kTokBor: return static_cast<double>(truncToInt64(a) | truncToInt64(b));
    // Any nonzero operand counts as true, including an infinity. The result is always exactly 1.0
    // or 0.0.
    case kTokAnd: return (a != 0.0 && b != 0.0) ? 1.0 : 0.0;
    case kTokOr: return (a != 0.0 || b != 0.0) ? 1.0 : 0.0;
    case kTokLt: return a < b ? 1.0 : 0.0;
    case kTokLe: return a <= b ? 1.0 : 0.0;
    case kTokGt: return a > b ? 1.0 : 0.0;
    case kTokGe: return a >= b ? 1.0 : 0.0;
    case kTokEq: return a == b ? 1.0 : 0.0;
    case kTokNe: return a != b ? 1.0 : 0.0;
    default: return 0.0;
    }
}

// The op is a FormulaFunction value, kUnaryNot or kUnaryNegate; any other op returns the operand
// unchanged. NaN passes through the math functions, and "not" keeps it as NaN.
double applyUnary(int op, double a) {
    switch (op) {
    case static_cast<int>(FormulaFunction::Sqrt): return std::sqrt(a);
    case static_cast<int>(FormulaFunction::Exp): return std::exp(a);
    case static_cast<int>(FormulaFunction::Ln): return std::log(a);
    case static_cast<int>(FormulaFunction::Log): return std::log10(a);
    case static_cast<int>(FormulaFunction::Sin): return std::sin(a);
    case static_cast<int>(FormulaFunction::Cos): return std::cos(a);
    case static_cast<int>(FormulaFunction::Tan): return std::tan(a);
    case static_cast<int>(FormulaFunction::Atan): return std::atan(a);
    case kUnaryNot: return std::isnan(a) ? a : a == 0.0 ? 1.0 : 0.0;
    case kUnaryNegate: return -a;
    default: return a;
    }
}

double FormulaRecord::number() const {
    std::uint64_t bits = 0;
    // The operand words are shifted in from operand[3] down to operand[0], so operand[0] holds the
    // least significant 16 bits. This reverses the packing done by withNumber.
    for (int i = 3; i >= 0; --i) bits = (bits << 16) | operand[static_cast<std::size_t>(i)];
    return std::bit_cast<double>(bits);
}

FormulaRecord FormulaRecord::withInt(RecordKind k, int value) {
    FormulaRecord r;
    r.kind = static_cast<std::uint16_t>(k);
    // Only the low 16 bits are kept, so -2 is stored as 0xFFFE, and a value outside the int16
    // range wraps.
    r.operand[0] = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    return r;
}

FormulaRecord FormulaRecord::withNumber(RecordKind k, double value) {
    FormulaRecord r;
    r.kind = static_cast<std::uint16_t>(k);
    // The bits are stored low word first. For example, 1.0 has the bits 0x3FF0000000000000 and is
    // stored as operands 0, 0, 0, 0x3FF0.
    auto bits = std::bit_cast<std::uint64_t>(value);
    for (auto& w : r.operand) {
        w = static_cast<std::uint16_t>(bits & 0xFFFF);
        bits >>= 16;
    }
    return r;
}

FormulaRecord FormulaBlock::record(int i) const {
    // Records follow the block header and take kCodeRecordWords words each: the kind word, then
    // four operand words. i is not checked against the block's record count here.
    const auto at = static_cast<std::size_t>(m_first + kCodeBlockHeaderWords + kCodeRecordWords * i);
    FormulaRecord r;
    r.kind = m_words[at];
    for (std::size_t k = 0; k < 4; ++k) r.operand[k] = m_words[at + 1 + k];
    return r;
}

namespace {

// Walks `count` blocks from word `first`; each must lie before `end`. Returns the word after
// the last block, or -1 when one does not fit or holds an unknown record kind.
int walkBlocks(const std::array<std::uint16_t, kFormulaCodeWords>& w, int first, int end, int count,
               std::vector<int>& starts) {
    int at = first;
    for (int b = 0; b < count; ++b) {
        if (at + kCodeBlockHeaderWords > end) return -1;
        // A block's first word is its record count. The end is computed in long long so that a
        // count of 65535 cannot overflow int; the block is rejected if it runs past end.
        const long long next =
            at + kCodeBlockHeaderWords + static_cast<long long>(kCodeRecordWords) * w[static_cast<std::size_t>(at)];
        if (next > end) return -1;
        for (int r = at + kCodeBlockHeaderWords; r < next; r += kCodeRecordWords)
            if (!isKnownRecordKind(w[static_cast<std::size_t>(r)])) return -1;
        starts.push_back(at);
        at = static_cast<int>(next);
    }
    return at;
}

} // namespace

std::optional<FormulaCode> FormulaCode::fromWords(std::span<const std::uint16_t> words) {
    // The checks come in order: the size, the auxiliary marker, the highest image number, the
    // statement blocks, the statement targets, the title terminator and the auxiliary blocks. Any
    // failure gives nullopt.
    if (words.size() != static_cast<std::size_t>(kFormulaCodeWords)) return std::nullopt;
    FormulaCode c;
    std::copy(words.begin(), words.end(), c.m_words.begin());
    const auto& w = c.m_words;
    if (w[kCodeAuxStartWord] != kCodeAuxSection) return std::nullopt;
    if (w[kCodeHighestImageWord] > kMaxImageNumber) return std::nullopt;
    const int titleWord =
        walkBlocks(w, kCodeFirstStatementWord, kCodeMainSectionEnd, w[kCodeStatementCountWord], c.m_statementStarts);
    // The word after the last statement is where the title starts, so at least one word must
    // remain before the end of the main section.
    if (titleWord < 0 || titleWord >= kCodeMainSectionEnd) return std::nullopt;
    for (int s : c.m_statementStarts) {
        const int target = FormulaBlock(w, s).target();
        // A target must lie in [kTargetOutputImage, kMaxImageNumber); dumpFormulaCode shows a
        // negative target as a new image.
        if (target < kTargetOutputImage || target >= kMaxImageNumber) return std::nullopt;
    }
    // The title is a NUL-terminated byte string packed two bytes a word, low byte first.
    bool terminated = false;
    // Scanning stops at the first word with a zero byte in either half, so a title that fills the
    // whole section up to its end is rejected.
    for (int i = titleWord; i < kCodeMainSectionEnd && !terminated; ++i)
        terminated = (w[static_cast<std::size_t>(i)] & 0xFF) == 0 || (w[static_cast<std::size_t>(i)] >> 8) == 0;
    if (!terminated) return std::nullopt;
    c.m_titleWord = titleWord;
    // The auxiliary blocks lie between kCodeFirstAuxBlockWord and the end of the code, and their
    // start words go into m_auxStarts.
    if (walkBlocks(w, kCodeFirstAuxBlockWord, kFormulaCodeWords, w[kCodeAuxSection], c.m_auxStarts) < 0)
        return std::nullopt;
    return c;
}

std::optional<FormulaCode> FormulaCode::fromBytes(std::span<const std::byte> bytes) {
    // Each word takes its low byte from the first byte of the pair, so the bytes 0x34, 0x12 give
    // the word 0x1234.
    if (bytes.size() != static_cast<std::size_t>(kFormulaCodeBytes)) return std::nullopt;
    std::array<std::uint16_t, kFormulaCodeWords> w{};
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[2 * i]) |
                                          (std::to_integer<unsigned>(bytes[2 * i + 1]) << 8));
    return fromWords(w);
}

std::array<std::byte, kFormulaCodeBytes> FormulaCode::toBytes() const {
    std::array<std::byte, kFormulaCodeBytes> b{};
    // This writes the same layout that fromBytes reads, so bytes read in and written back come out
    // unchanged.
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        b[2 * i] = static_cast<std::byte>(m_words[i] & 0xFF);
        b[2 * i + 1] = static_cast<std::byte>(m_words[i] >> 8);
    }
    return b;
}

std::string FormulaCode::title() const {
    std::string t;
    // Each word gives its low byte, then its high byte, until a NUL is found. The loop stays
    // bounded by kCodeMainSectionEnd anyway.
    for (int i = m_titleWord; i < kCodeMainSectionEnd; ++i) {
        const auto w = m_words[static_cast<std::size_t>(i)];
        for (int shift : {0, 8}) {
            const char ch = static_cast<char>((w >> shift) & 0xFF);
            if (ch == 0) return t;
            t += ch;
        }
    }
    return t;
}

} // namespace tarnu

namespace tarnu {

bool checkFormulaRecords(const FormulaCode& code) {
    // Every auxiliary block must target kTargetOutputImage and hold only Number or Image records.
    for (int a = 0; a < code.auxCount(); ++a) {
        const FormulaBlock b = code.aux(a);
        if (b.target() != kTargetOutputImage) return false;
        for (int i = 0; i < b.recordCount(); ++i) {
            const auto k = b.record(i).recordKind();
            if (k != RecordKind::Number && k != RecordKind::Image) return false;
        }
    }
    // An auxiliary block can serve as a loop only if it has exactly kLoopRecordCount records and
    // every one of them is a Number.
    auto isLoop = [&](int n) {
        if (n < 0 || n >= code.auxCount()) return false;
        const FormulaBlock b = code.aux(n);
        if (b.recordCount() != kLoopRecordCount) return false;
        for (int i = 0; i < kLoopRecordCount; ++i)
            if (b.record(i).recordKind() != RecordKind::Number) return false;
        return true;
    };
    std::vector<int> open; // loops started and not yet ended, across statements
    for (int s = 0; s < code.statementCount(); ++s) {
        const FormulaBlock b = code.statement(s);
        int depth = 0;
        // take(need, leave) fails when fewer than need values are on the stack; otherwise it pops
        // need values and pushes leave. For example, a Binary record turns depth 3 into 2.
        auto take = [&](int need, int leave) {
            if (depth < need) return false;
            depth += leave - need;
            return true;
        };
        for (int i = 0; i < b.recordCount(); ++i) {
            const FormulaRecord r = b.record(i);
            const int v = r.intOperand();
            bool ok = true;
            switch (r.recordKind()) {
            case RecordKind::Unary:
                // The index start marker leaves the stack depth unchanged.
                if (v == kUnaryIndexStart) ok = true;
                else if (v == kUnaryAssignMarker) // pops the target's image or element number
                    ok = i > 0 && b.record(i - 1).recordKind() == RecordKind::ArrayElement &&
                         b.record(i - 1).intOperand() < 0 && take(1, 0);
                else if ((v >= 0 && v < kFunctionCount) || v == kUnaryNot || v == kUnaryNegate ||
                         v == kUnaryComputedImage)
                    ok = take(1, 1);
                else ok = false;
                break;
            case RecordKind::ArrayElement:
                // A non-negative v names an auxiliary block and replaces the top value with an
                // element of it. A negative v encodes target element -v - 2, so -3 means block 1,
                // and it must be followed by the assign marker.
                if (v >= 0) ok = v < code.auxCount() && take(1, 1);
                else if (v == kComputedImageTarget)
                    ok = take(1, 1) && i + 1 < b.recordCount() && b.record(i + 1).recordKind() == RecordKind::Unary &&
                         b.record(i + 1).intOperand() == kUnaryAssignMarker;
                else
                    ok = -v - 2 < code.auxCount() && take(1, 1) && i + 1 < b.recordCount() &&
                         b.record(i + 1).recordKind() == RecordKind::Unary &&
                         b.record(i + 1).intOperand() == kUnaryAssignMarker;
                break;
            case RecordKind::Binary: ok = isBinaryOperator(v) && take(2, 1); break;
            case RecordKind::Select: ok = v == kSelectOperand && take(3, 1); break;
            case RecordKind::Image: ok = v >= 1 && v <= kMaxImageNumber && take(0, 1); break;
            case RecordKind::Number: ok = take(0, 1); break;
            case RecordKind::Coordinate: ok = (v == 0 || v == 1) && take(0, 1); break;
            // An OutputType record never touches the stack depth; only the listed widths are
            // accepted.
            case RecordKind::OutputType:
                ok = v == 0 || v == 8 || v == 16 || v == 17 || v == 32 || v == 33 || v == 34;
                break;
            case RecordKind::LoopStart:
                // Loops nest across statements: a loop that is still open cannot be started again,
                // and LoopEnd must close the innermost open loop.
                ok = isLoop(v) && std::find(open.begin(), open.end(), v) == open.end();
                if (ok) open.push_back(v);
                break;
            case RecordKind::LoopEnd:
                ok = !open.empty() && open.back() == v;
                if (ok) open.pop_back();
                break;
            case RecordKind::LoopVariable: ok = isLoop(v) && take(0, 1); break;
            default: ok = false;
            }
            if (!ok) return false;
        }
        // Each statement must leave exactly one value. For example, number, number, binary + takes
        // the depth through 1, 2 and back to 1.
        if (depth != 1) return false;
    }
    // Every loop must be closed by the end of the last statement.
    return open.empty();
}

} // namespace tarnu

namespace tarnu {

namespace {

const char* operatorSpelling(int op) {
    switch (op) {
    case '+': return "+";
    case '-': return "-";
    case '*': return "*";
    case '/': return "/";
    case '^': return "^";
    case kTokAnd: return "and";
    case kTokOr: return "or";
    case kTokLt: return "<";
    case kTokLe: return "<=";
    case kTokGt: return ">";
    case kTokGe: return ">=";
    case kTokEq: return "==";
    case kTokNe: return "<>";
    case kTokMod: return "mod";
    case kTokBand: return "&";
    case kTokBor: return "|";
    // Returns null for an unknown operator, and describeRecord then prints the operand's number
    // instead.
    default: return nullptr;
    }
}

std::string number(double v) {
    // The shortest spelling that reads back as the same value, whatever the locale.
    char buf[64];
    // to_chars without a format gives the shortest text that reads back as the same double, and 64
    // characters is more than any double needs.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

} // namespace

std::string describeRecord(const FormulaRecord& r) {
    static const char* const functions[kFunctionCount] = {"sqrt", "exp", "ln", "log", "sin", "cos", "tan", "atan"};
    const int v = r.intOperand();
    // An operand this function cannot name is printed as this number; a kind outside the enum
    // skips the switch and ends in the last line as its raw kind.
    const std::string n = std::to_string(v);
    switch (r.recordKind()) {
    case RecordKind::Unary:
        if (v >= 0 && v < kFunctionCount) return std::string("unary ") + functions[v];
        if (v == kUnaryNot) return "unary not";
        if (v == kUnaryNegate) return "unary -";
        if (v == kUnaryIndexStart) return "index";
        if (v == kUnaryComputedImage) return "@[]";
        if (v == kUnaryAssignMarker) return "assign";
        return "unary " + n;
    case RecordKind::ArrayElement:
        if (v >= 0) return "element " + n;
        if (v == kComputedImageTarget) return "target @[]";
        // This reverses the -v - 2 encoding, so v = -3 prints as target element 1.
        return "target element " + std::to_string(-v - 2);
    case RecordKind::Binary: {
        const char* s = operatorSpelling(v);
        return std::string("binary ") + (s ? s : n.c_str());
    }
    case RecordKind::Select: return v == kSelectOperand ? "select" : "select " + n;
    case RecordKind::Image: return "image " + n;
    case RecordKind::Number: return "number " + number(r.number());
    case RecordKind::Coordinate: return v == 0 ? "x" : v == 1 ? "y" : "coordinate " + n;
    case RecordKind::OutputType: return "output " + n;
    case RecordKind::LoopStart: return "loop " + n;
    case RecordKind::LoopEnd: return "end loop " + n;
    case RecordKind::LoopVariable: return "loop variable " + n;
    }
    return "kind " + std::to_string(r.kind) + " " + n;
}

std::string dumpFormulaCode(const FormulaCode& code) {
    // The output is a header line, then each statement with its target, then each auxiliary block;
    // record lines are indented by two spaces.
    std::string out = "statements " + std::to_string(code.statementCount()) + ", highest image " +
                      std::to_string(code.highestImage()) + ", title \"" + code.title() + "\"\n";
    auto block = [&](const FormulaBlock& b) {
        for (int i = 0; i < b.recordCount(); ++i) out += "  " + describeRecord(b.record(i)) + "\n";
    };
    for (int s = 0; s < code.statementCount(); ++s) {
        const int t = code.statement(s).target();
        out += "statement " + std::to_string(s) + " -> " +
               (t < 0 ? std::string("new image") : "@" + std::to_string(t + 1)) + "\n";
        block(code.statement(s));
    }
    for (int a = 0; a < code.auxCount(); ++a) {
        out += "auxiliary " + std::to_string(a) + "\n";
        block(code.aux(a));
    }
    return out;
}

} // namespace tarnu
