/*
 * Turns a compiled formula code block into an in-memory program and runs it over images, one row
 * at a time. decode checks every statement's records for operands, stack balance and loop pairing,
 * and turns them into instruction lists, with auxiliary blocks becoming constant arrays and loop
 * bounds. FormulaOperation::Run steps through the statements with a program counter and resolves
 * each statement's target: a fixed image, a computed one found by a one-pixel probe, or a new
 * image. Each statement then runs as one FormulaPass of the multi-image framework, whose rows
 * evalStatement computes on a stack of scalars and row pointers. A result either replaces a bound
 * image for later statements or is appended as a new image, and loop-end records jump back to the
 * loop's start statement.
 */
#include "formula/formula_eval.h"

#include "analysis/multi_image_op.h"
#include "analysis/output_options.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace tarnu {

FormulaOptions FormulaOptions::fromSession(const OutputOptions& session) {
    FormulaOptions o;
    o.outputFormat = session.outputFormat;
    o.nullHandling = session.nullHandling;
    o.processNullsAs = session.processNullsAs;
    o.outputNullsAs = session.outputNullsAs;
    return o;
}

namespace {

// Sqrt through Atan must stay consecutive and in this order, because decode maps unary operator
// codes 0-7 onto them by adding the code to Sqrt.
enum class Op : std::uint8_t {
    Number,
    Image,
    X,
    Y,
    LoopVar,
    ArrayElem,
    ComputedImage,
    TargetComputed, // index -> the image number it designates
    TargetArray,    // index -> the image number of that array element (0 for a number element)
    AssignMarker,   // pops the designated image number: the statement's target
    Neg,
    Not,
    Sqrt,
    Exp,
    Ln,
    Log,
    Sin,
    Cos,
    Tan,
    Atan,
    Add,
    Sub,
    Mul,
    Div,
    Pow,
    And,
    Or,
    Lt,
    Le,
    Gt,
    Ge,
    Eq,
    Ne,
    Mod,
    BitAnd,
    BitOr,
    Select,
};

// One decoded record. arg holds an image, loop or array number, and value holds a numeric
// constant.
struct Instr {
    Op op;
    int arg = 0;
    double value = 0;
};

// An element of a constant array: either a number in value, or a reference to a 1-based image
// number when image is set.
struct ArrayElement {
    bool image = false;
    double value = 0; // a number element
    int imageNumber = 0;
};

// startStatement is the statement holding the loop's start record, where Run jumps back while the
// loop continues. It stays -1 until decode sees that record.
struct LoopBounds {
    double start = 0, end = 0, step = 1;
    int startStatement = -1;
};

struct StatementCode {
    std::vector<Instr> code;
    int target = -1;     // 0-based bound image from the block's target word, or -1
    int depth = 0;       // the deepest the stack gets
    int outputType = -1; // the last output-type record, -1 when none
    // Set when the statement holds an assignment marker; Run then evaluates the statement once to
    // learn which image it writes.
    bool dynamicTarget = false;
    bool readsAll = false;       // a computed image reference may read any image
    std::vector<int> images;     // image numbers read directly or through arrays
    std::vector<int> loopStarts; // loop numbers, in record order
    std::vector<int> loopEnds;
};

} // namespace

// The decoded block that Run executes. Statements, aux and loops are indexed by the numbers the
// records use. highest is the largest image number read or written, and HighestImage reports it.
struct FormulaProgram {
    std::vector<StatementCode> statements;
    std::vector<std::vector<ArrayElement>> aux; // every auxiliary block as elements; empty when not an array
    std::vector<LoopBounds> loops;              // indexed like aux; valid where used as a loop
    int highest = 0;
    std::string title;
};

namespace {

// --------------------------------------------------------------------------------------------
// Integer views of doubles, defined for every double: NaN, infinities and values beyond the
// integer range saturate instead of being undefined conversions.

std::int64_t toInt64(double v) {
    // v != v holds only for NaN. The limits are compared as doubles before the cast. For example,
    // 1e300 gives INT64_MAX, 3.9 gives 3 and -3.9 gives -3, because the cast truncates toward
    // zero.
    if (v != v) return 0;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    return static_cast<std::int64_t>(v);
}

/// A 1-based index truncated and brought into 1..count (NaN gives 1).
int clampIndex(double v, int count) {
    // Written as !(v >= 1) so that NaN, which fails every comparison, also lands on 1. For
    // example, with count 4: 0.5 gives 1, 2.9 gives 2 and 7 gives 4.
    if (!(v >= 1)) return 1;
    if (v >= count) return count;
    return static_cast<int>(v);
}

/// `mod`: the remainder of truncated division of the operands truncated to 64-bit integers (its
/// sign is the dividend's), so that every 32-bit value, signed or unsigned, is exact; 0 for a
/// divisor of 0; NaN when either operand is NaN, so that nulls processed as NaN stay null.
double modOp(double a, double b) {
    if (a != a || b != b) return std::numeric_limits<double>::quiet_NaN();
    const std::int64_t ia = toInt64(a), ib = toInt64(b);
    if (ib == 0 || ib == -1) return 0; // -1 divides everything (and INT64_MIN % -1 overflows)
    // For example, -7 mod 3 gives -1, 7 mod -3 gives 1, and 7.9 mod 2.5 is computed as 7 % 2,
    // giving 1.
    return static_cast<double>(ia % ib);
}

/// `&` and `|`: on the operands truncated to 64-bit integers, the result as that 64-bit
/// integer (so 32-bit unsigned values of 2^31 and above keep their value); NaN when either
/// operand is NaN.
double bitAndOp(double a, double b) {
    if (a != a || b != b) return std::numeric_limits<double>::quiet_NaN();
    // Negative operands keep their two's-complement bits, so -1 & 6 gives 6, and 4294967295 & 255
    // gives 255.
    return static_cast<double>(toInt64(a) & toInt64(b));
}
double bitOrOp(double a, double b) {
    if (a != a || b != b) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(toInt64(a) | toInt64(b));
}

// --------------------------------------------------------------------------------------------
// Decoding and checking a block.

Result bad(const std::string& what) { return Result::fail(Msg::BadFormulaCode, what); }

// Prefix for decode's messages; statements and records are counted from 1.
std::string where(int statement, int record) {
    return "statement " + std::to_string(statement + 1) + ", record " + std::to_string(record + 1) + ": ";
}

/// Whether the records of an auxiliary block can be elements of a constant array.
bool validArray(const std::vector<ArrayElement>& a) { return !a.empty(); }

// Turns each auxiliary block into two views. As a constant array, the block is kept only when it
// is non-empty, every record is a number or an image, and every image number lies in
// 1..kMaxImageNumber. As loop bounds, it counts only when it has exactly kLoopRecordCount records,
// all of them numbers. p.aux, p.loops and isLoopBlock stay aligned with the block numbers that the
// records use.
void decodeAux(const FormulaCode& code, FormulaProgram& p, std::vector<char>& isLoopBlock) {
    for (int b = 0; b < code.auxCount(); ++b) {
        const FormulaBlock block = code.aux(b);
        const int n = block.recordCount();
        std::vector<ArrayElement> elements;
        bool array = n > 0, loop = n == kLoopRecordCount;
        double loopValues[kLoopRecordCount] = {};
        for (int i = 0; i < n; ++i) {
            const FormulaRecord rec = block.record(i);
            if (rec.recordKind() == RecordKind::Number) {
                const double v = rec.number();
                elements.push_back({false, v, 0});
                // For a loop block n equals kLoopRecordCount, so the guard always holds there. It
                // keeps longer array blocks from writing past loopValues.
                if (i < kLoopRecordCount) loopValues[i] = v;
            } else if (rec.recordKind() == RecordKind::Image) {
                const int img = rec.intOperand();
                if (img < 1 || img > kMaxImageNumber) array = false;
                elements.push_back({true, 0, img});
                loop = false;
            } else {
                array = loop = false;
            }
        }
        // A block that cannot be an array is stored empty, which validArray rejects when an array
        // record names it.
        if (!array) elements.clear();
        p.aux.push_back(std::move(elements));
        // Blocks that are not loops still get default bounds, so that p.loops stays aligned with
        // p.aux.
        LoopBounds bounds;
        if (loop) {
            bounds.start = loopValues[kLoopStartValue];
            bounds.end = loopValues[kLoopEndValue];
            bounds.step = loopValues[kLoopStepValue];
        }
        p.loops.push_back(bounds);
        isLoopBlock.push_back(loop ? 1 : 0);
    }
}

/// A loop must end: finite bounds that the loop variable reaches in whole steps of at least
/// one, in the direction of the step (as the compiler checks them, on truncated values).
bool loopCanEnd(const LoopBounds& l) {
    // The bounds must lie within ±2^31, and the step within ±2^32, before they are truncated. For
    // example, start 1, end 10, step 2 passes, and start 5, end 1, step 1 fails. A step between -1
    // and 1 truncates to 0 and always fails, and a negative step needs an end strictly below the
    // start.
    constexpr double kLimit = 2147483648.0;
    if (!(std::fabs(l.start) < kLimit && std::fabs(l.end) < kLimit && std::fabs(l.step) < 2 * kLimit)) return false;
    const double s = std::trunc(l.start), e = std::trunc(l.end), st = std::trunc(l.step);
    return (st >= 1 && e >= s) || (st < 0 && e < s);
}

// Maps a binary record's operator token to an Op. ok is false for any other token, so that decode
// can reject the record.
Op binaryOp(int token, bool& ok) {
    ok = true;
    switch (token) {
    case 43: return Op::Add;
    case 45: return Op::Sub;
    case 42: return Op::Mul;
    case 47: return Op::Div;
    case 94: return Op::Pow;
    case 261: return Op::And;
    case 263: return Op::Or;
    case 264: return Op::Lt;
    case 265: return Op::Le;
    case 266: return Op::Gt;
    case 267: return Op::Ge;
    case 268: return Op::Eq;
    case 269: return Op::Ne;
    case 276: return Op::Mod;
    case 277: return Op::BitAnd;
    case 278: return Op::BitOr;
    default: ok = false; return Op::Add;
    }
}

// The output-type codes accepted in OutputType records. Run passes the value on as the output
// format, and 0 there means keeping the session's format or the target's format.
bool validOutputType(int code) {
    return code == 0 || code == 8 || code == 16 || code == 17 || code == 32 || code == 33 || code == 34;
}

/// Decodes a block whose layout FormulaCode has checked: operands, stack balance and loops.
Result decode(const FormulaCode& code, FormulaProgram& p) {
    // Starts from the highest image that the block records itself; image records and targets below
    // can raise it.
    p.highest = code.highestImage();
    std::vector<char> isLoopBlock;
    decodeAux(code, p, isLoopBlock);
    const int auxCount = static_cast<int>(p.aux.size());

    struct LoopUse {
        int starts = 0, ends = 0;
        long startPos = -1, endPos = -1;
    };
    // For each auxiliary block: how many start and end records name it, and where the last of each
    // was, so that pairing can be checked once all statements are read.
    std::vector<LoopUse> loopUse(static_cast<std::size_t>(auxCount));

    const int statements = code.statementCount();
    for (int s = 0; s < statements; ++s) {
        const FormulaBlock block = code.statement(s);
        const int n = block.recordCount();
        StatementCode st;
        const int target = block.target(); // -1 or 0-63, as FormulaCode checks
        st.target = target;
        if (target >= 0) p.highest = std::max(p.highest, target + 1);
        int depth = 0;
        // The check runs before the record's own effect is applied. A binary operator must
        // therefore find two values, and only then does the depth drop by one.
        auto need = [&](int k, int i) -> Result {
            if (depth < k) return bad(where(s, i) + "the stack holds too few values");
            return Result::success();
        };
        auto validLoop = [&](int l) {
            return l >= 0 && l < auxCount && isLoopBlock[static_cast<std::size_t>(l)] &&
                   loopCanEnd(p.loops[static_cast<std::size_t>(l)]);
        };
        auto validArrayNo = [&](int a) {
            return a >= 0 && a < auxCount && validArray(p.aux[static_cast<std::size_t>(a)]);
        };
        for (int i = 0; i < n; ++i) {
            const FormulaRecord rec = block.record(i);
            const RecordKind kind = rec.recordKind();
            const int arg = rec.intOperand();
            // By default a record pushes nothing, pops nothing and is emitted; each case overrides
            // only what it changes. A unary operator needs one value and replaces it, leaving the
            // depth unchanged.
            Instr ins{Op::Number, 0, 0};
            bool emit = true;
            int effect = 0; // change of stack depth
            int needs = 0;  // values the record takes from the stack
            switch (kind) {
            case RecordKind::Unary:
                needs = 1;
                // An index-start record is dropped and takes nothing from the stack. A computed
                // image reference marks the statement as able to read every bound image.
                if (arg >= 0 && arg <= 7) ins.op = static_cast<Op>(static_cast<int>(Op::Sqrt) + arg);
                else if (arg == kUnaryNot) ins.op = Op::Not;
                else if (arg == kUnaryNegate) ins.op = Op::Neg;
                else if (arg == kUnaryIndexStart) emit = false, needs = 0;
                else if (arg == kUnaryComputedImage) ins.op = Op::ComputedImage, st.readsAll = true;
                else if (arg == kUnaryAssignMarker) {
                    // An assignment marker must directly follow a TargetComputed or TargetArray
                    // instruction. It pops the image number that instruction left, so the
                    // statement can still end with exactly one value.
                    if (st.code.empty() ||
                        (st.code.back().op != Op::TargetComputed && st.code.back().op != Op::TargetArray))
                        return bad(where(s, i) + "an assignment marker without a target before it");
                    ins.op = Op::AssignMarker, effect = -1, st.dynamicTarget = true;
                } else return bad(where(s, i) + "unknown unary operator " + std::to_string(arg));
                break;
            // The operand covers three cases. A non-negative number reads an element of that
            // array, and kComputedImageTarget designates a computed target. Any other value
            // designates an element of array -arg-2 as the target, so -2 names array 0 and -5
            // names array 3.
            case RecordKind::ArrayElement:
                needs = 1;
                if (arg >= 0) {
                    if (!validArrayNo(arg)) return bad(where(s, i) + "no constant array " + std::to_string(arg));
                    ins.op = Op::ArrayElem;
                    // The image elements of the array join the read list, so that the pass gets
                    // those inputs.
                    for (const ArrayElement& e : p.aux[static_cast<std::size_t>(arg)])
                        if (e.image) st.images.push_back(e.imageNumber);
                } else if (arg == kComputedImageTarget) {
                    ins.op = Op::TargetComputed;
                } else {
                    if (!validArrayNo(-arg - 2))
                        return bad(where(s, i) + "no constant array " + std::to_string(-arg - 2));
                    ins.op = Op::TargetArray;
                    ins.arg = -arg - 2;
                }
                if (ins.op == Op::ArrayElem) ins.arg = arg;
                break;
            case RecordKind::Binary: {
                bool ok = false;
                ins.op = binaryOp(arg, ok);
                if (!ok) return bad(where(s, i) + "unknown binary operator " + std::to_string(arg));
                needs = 2;
                effect = -1;
                break;
            }
            case RecordKind::Select:
                // The three values are the condition, the then-value and the else-value; one
                // remains, so the depth drops by two.
                if (arg != kSelectOperand) return bad(where(s, i) + "a select takes three values");
                ins.op = Op::Select;
                needs = 3;
                effect = -2;
                break;
            case RecordKind::Image:
                if (arg < 1 || arg > kMaxImageNumber) return bad(where(s, i) + "image number outside 1-64");
                ins.op = Op::Image;
                ins.arg = arg;
                st.images.push_back(arg);
                p.highest = std::max(p.highest, arg);
                effect = 1;
                break;
            case RecordKind::Number:
                ins.op = Op::Number;
                ins.value = rec.number();
                effect = 1;
                break;
            case RecordKind::Coordinate:
                if (arg != 0 && arg != 1) return bad(where(s, i) + "unknown coordinate");
                ins.op = arg == 0 ? Op::X : Op::Y;
                effect = 1;
                break;
            case RecordKind::OutputType:
                if (!validOutputType(arg)) return bad(where(s, i) + "unknown output type " + std::to_string(arg));
                st.outputType = arg;
                emit = false;
                break;
            case RecordKind::LoopStart:
            case RecordKind::LoopEnd:
            case RecordKind::LoopVariable: {
                if (!validLoop(arg))
                    return bad(where(s, i) + "loop " + std::to_string(arg) + " is not a loop that ends");
                LoopUse& u = loopUse[static_cast<std::size_t>(arg)];
                // Combines the statement and the record into one number that the pairing check
                // compares; a later statement gives a larger number.
                const long pos = static_cast<long>(s) * 1024 + i;
                if (kind == RecordKind::LoopStart) {
                    ++u.starts;
                    // Only the latest position is kept; the check after all statements rejects any
                    // loop with more than one start.
                    u.startPos = pos;
                    st.loopStarts.push_back(arg);
                    // Run jumps back to this statement while the loop continues.
                    p.loops[static_cast<std::size_t>(arg)].startStatement = s;
                    emit = false;
                } else if (kind == RecordKind::LoopEnd) {
                    ++u.ends;
                    u.endPos = pos;
                    st.loopEnds.push_back(arg);
                    emit = false;
                } else {
                    ins.op = Op::LoopVar;
                    ins.arg = arg;
                    effect = 1;
                }
                break;
            }
            default: return bad(where(s, i) + "unknown record kind " + std::to_string(rec.kind));
            }
            // The check follows the switch, so a record that needs values is rejected even when it
            // is not emitted.
            if (Result k = need(needs, i); !k) return k;
            depth += effect;
            st.depth = std::max(st.depth, depth);
            if (emit) st.code.push_back(ins);
        }
        // A statement must leave exactly one value, the row written to its target. For example, a
        // number, an image and a binary operator take the depth to 1, 2 and back to 1.
        if (depth != 1) return bad("statement " + std::to_string(s + 1) + " does not leave exactly one value");
        p.statements.push_back(std::move(st));
    }
    for (int l = 0; l < auxCount; ++l) {
        const LoopUse& u = loopUse[static_cast<std::size_t>(l)];
        if (u.starts == 0 && u.ends == 0) continue;
        // A loop that is used at all needs exactly one start and one end, with the end after the
        // start, so that Run's jump from the end statement goes back to the start statement or
        // stays on it.
        if (u.starts != 1 || u.ends != 1 || u.endPos < u.startPos)
            return bad("loop " + std::to_string(l) + " needs one start followed by one end");
    }
    p.title = code.title();
    return Result::success();
}

// --------------------------------------------------------------------------------------------
// The row evaluator. A stack entry is a number or a row; rows of intermediate results live in
// per-level buffers of the band's scratch (level 0 is the output row), so no operator
// allocates. A number operand is never spread over a row: each operator has a loop for each
// mix of number and row operands.

struct Slot {
    // When p is null the entry is the scalar s. Otherwise p points at width values, either an
    // input row, the column offsets or a scratch level.
    const double* p = nullptr; // the row, or nullptr for a number
    double s = 0;
};

struct RowContext {
    std::span<const std::span<const double>> images; // rows of the bound images (empty when unread)
    // The number of bound images; image numbers above it are clamped to it.
    int bound = 1;
    int width = 0;
    // The column offsets 0..width-1 within the area, shared by every row. y counts rows from the
    // area's top.
    const double* xs = nullptr;
    double y = 0;
    // The current value of each loop, indexed by loop number.
    const double* loopValues = nullptr;
    const FormulaProgram* program = nullptr;
};

class EvalScratch final : public CMultiImageOp::BandScratch {
public:
    // Levels 1..depth each take width doubles of one pool, while level 0 is the output row given
    // to reset. The level list and the stack therefore both have depth+1 entries, one for each
    // stack position.
    EvalScratch(int depth, int width)
        : m_pool(static_cast<std::size_t>(std::max(0, depth)) * static_cast<std::size_t>(width)),
          m_levels(static_cast<std::size_t>(depth) + 1), m_stack(static_cast<std::size_t>(depth) + 1), m_width(width) {}

    /// Sets the level buffers for one row: level 0 is out.
    void reset(double* out) {
        // Level 0 is the output row itself, so a result that is computed in level 0 needs no final
        // copy.
        m_levels[0] = out;
        for (std::size_t i = 1; i < m_levels.size(); ++i)
            m_levels[i] = m_pool.data() + (i - 1) * static_cast<std::size_t>(m_width);
    }
    double* level(int i) { return m_levels[static_cast<std::size_t>(i)]; }
    // Used by select, so that a chosen row stays in the buffer of the position that now holds it.
    void swapLevels(int a, int b) {
        std::swap(m_levels[static_cast<std::size_t>(a)], m_levels[static_cast<std::size_t>(b)]);
    }
    Slot* stack() { return m_stack.data(); }
    int target = -1; // image number set by an assignment marker; -1 when none ran

private:
    std::vector<double> m_pool;
    std::vector<double*> m_levels;
    std::vector<Slot> m_stack;
    int m_width;
};

// A scalar is transformed in place. A row is written into the slot's level buffer, and the slot
// then points there. The source may be that same buffer, because each element is read before it is
// written.
template <class F> void unary(Slot& a, double* out, int n, F f) {
    if (!a.p) {
        a.s = f(a.s);
        return;
    }
    const double* pa = a.p;
    for (int i = 0; i < n; ++i) out[i] = f(pa[i]);
    a.p = out;
}

// The result goes into a's slot and a's level. Two scalars stay a scalar, and any row operand
// makes the result a row.
template <class F> void binary(Slot& a, const Slot& b, double* out, int n, F f) {
    if (!a.p && !b.p) {
        a.s = f(a.s, b.s);
        return;
    }
    if (a.p && b.p) {
        const double* pa = a.p;
        const double* pb = b.p;
        for (int i = 0; i < n; ++i) out[i] = f(pa[i], pb[i]);
    } else if (a.p) {
        const double* pa = a.p;
        const double s = b.s;
        for (int i = 0; i < n; ++i) out[i] = f(pa[i], s);
    } else {
        const double s = a.s;
        const double* pb = b.p;
        for (int i = 0; i < n; ++i) out[i] = f(s, pb[i]);
    }
    a.p = out;
}

inline double divide(double a, double b) {
    // The divisor is replaced before dividing so that the loop needs no branch and never
    // divides by zero; the quotient is then dropped where the divisor was 0 (a NaN dividend,
    // a null, stays NaN).
    const double q = a / (b == 0 ? 1.0 : b);
    // For example, 6/3 gives 2, 6/0 gives 0 and NaN/0 gives NaN.
    return b == 0 ? (a == a ? 0.0 : a) : q;
}

/// r, or NaN where either operand is NaN: comparisons, logic and powers would otherwise turn
/// nulls processed as NaN into valid values.
inline double keepNaN(double u, double v, double r) {
    // std::pow(NaN, 0) is 1 and NaN < 1 is false (0), so without this check a null would come out
    // as a valid 1 or 0.
    return u != u || v != v ? std::numeric_limits<double>::quiet_NaN() : r;
}

/// Where the condition is non-zero the then-value, elsewhere the else-value; NaN where the
/// condition is NaN.
void select(EvalScratch& ws, int i, int n) {
    // Uses stack positions i (the condition), i+1 (the then-value) and i+2 (the else-value); the
    // result replaces position i.
    Slot* st = ws.stack();
    Slot& c = st[i];
    const Slot& t = st[i + 1];
    const Slot& e = st[i + 2];
    if (!c.p) {
        // Returning at once leaves the NaN condition in place as the result.
        if (c.s != c.s) return; // a NaN condition (a null) gives NaN
        const int pick = c.s != 0 ? i + 1 : i + 2;
        const Slot chosen = st[pick];
        // When the chosen row sits in its own scratch level, that level is swapped into position
        // i. A later value pushed at position pick then writes into the old level of i, and the
        // result is not overwritten.
        if (chosen.p && chosen.p == ws.level(pick)) ws.swapLevels(i, pick);
        c = chosen;
        return;
    }
    // A row condition builds the result in level i, taking its values pixel by pixel; a NaN in the
    // condition passes through as NaN.
    double* out = ws.level(i);
    const double* pc = c.p;
    if (t.p && e.p) {
        const double *pt = t.p, *pe = e.p;
        for (int x = 0; x < n; ++x) out[x] = pc[x] != pc[x] ? pc[x] : pc[x] != 0 ? pt[x] : pe[x];
    } else if (t.p) {
        const double* pt = t.p;
        const double se = e.s;
        for (int x = 0; x < n; ++x) out[x] = pc[x] != pc[x] ? pc[x] : pc[x] != 0 ? pt[x] : se;
    } else if (e.p) {
        const double st1 = t.s;
        const double* pe = e.p;
        for (int x = 0; x < n; ++x) out[x] = pc[x] != pc[x] ? pc[x] : pc[x] != 0 ? st1 : pe[x];
    } else {
        const double st1 = t.s, se = e.s;
        for (int x = 0; x < n; ++x) out[x] = pc[x] != pc[x] ? pc[x] : pc[x] != 0 ? st1 : se;
    }
    c.p = out;
}

/// Element `index` (1-based, clamped) of an array as a stack entry.
Slot arrayElement(const std::vector<ArrayElement>& a, double index, const RowContext& ctx) {
    // An image element gives that bound image's row, and image numbers above the bound read the
    // last bound image. For example, index 2.7 on a 3-element array picks element 2.
    const ArrayElement& e = a[static_cast<std::size_t>(clampIndex(index, static_cast<int>(a.size())) - 1)];
    if (!e.image) return {nullptr, e.value};
    return {ctx.images[static_cast<std::size_t>(std::min(e.imageNumber, ctx.bound) - 1)].data(), 0};
}

// Runs one statement over one row. sp is the number of entries on the stack, and the entry at
// position k writes any row it computes into level k. The result is left in entry 0.
void evalStatement(const StatementCode& stc, const RowContext& ctx, EvalScratch& ws, std::span<double> out) {
    const int n = ctx.width;
    ws.reset(out.data());
    Slot* st = ws.stack();
    int sp = 0;
    for (const Instr& in : stc.code) {
        switch (in.op) {
        case Op::Number: st[sp++] = {nullptr, in.value}; break;
        case Op::Image:
            // Image numbers above the bound read the last bound image.
            st[sp++] = {ctx.images[static_cast<std::size_t>(std::min(in.arg, ctx.bound) - 1)].data(), 0};
            break;
        case Op::X: st[sp++] = {ctx.xs, 0}; break;
        case Op::Y: st[sp++] = {nullptr, ctx.y}; break;
        // The loop value is truncated when it is read. For example, start 1.5 with step 1 holds
        // 1.5, 2.5, ... and reads as 1, 2, ...
        case Op::LoopVar: st[sp++] = {nullptr, std::trunc(ctx.loopValues[in.arg])}; break;
        case Op::ArrayElem: {
            const auto& a = ctx.program->aux[static_cast<std::size_t>(in.arg)];
            Slot& top = st[sp - 1];
            // A scalar index gives the element directly: a number, or the image's row without a
            // copy.
            if (!top.p) {
                top = arrayElement(a, top.s, ctx);
            } else {
                // An index that varies along the row picks per pixel.
                double* o = ws.level(sp - 1);
                const double* idx = top.p;
                for (int x = 0; x < n; ++x) {
                    const Slot e = arrayElement(a, idx[x], ctx);
                    // Each pixel takes the element's number, or the pixel in the same column of
                    // the element's image.
                    o[x] = e.p ? e.p[x] : e.s;
                }
                top.p = o;
            }
            break;
        }
        case Op::ComputedImage: {
            Slot& top = st[sp - 1];
            if (!top.p) {
                // The index is clamped to the bound images. For example, @[0] reads image 1, and
                // @[9] with 3 images bound reads image 3.
                top = {ctx.images[static_cast<std::size_t>(clampIndex(top.s, ctx.bound) - 1)].data(), 0};
            } else {
                double* o = ws.level(sp - 1);
                const double* idx = top.p;
                for (int x = 0; x < n; ++x)
                    o[x] = ctx.images[static_cast<std::size_t>(clampIndex(idx[x], ctx.bound) - 1)]
                                     [static_cast<std::size_t>(x)];
                top.p = o;
            }
            break;
        }
        case Op::TargetComputed:
        case Op::TargetArray: {
            // The designated image is fixed for a whole pass (the index cannot read pixels);
            // a row index from a hand-made block counts by its first value.
            Slot& top = st[sp - 1];
            const double index = top.p ? top.p[0] : top.s;
            double number = 0;
            if (in.op == Op::TargetComputed) {
                number = clampIndex(index, ctx.bound);
            } else {
                const auto& a = ctx.program->aux[static_cast<std::size_t>(in.arg)];
                const ArrayElement& e = a[static_cast<std::size_t>(clampIndex(index, static_cast<int>(a.size())) - 1)];
                // A number element gives 0, which the assignment marker turns into a new image.
                number = e.image ? std::min(e.imageNumber, ctx.bound) : 0;
            }
            top = {nullptr, number};
            break;
        }
        case Op::AssignMarker: {
            // The check lets this follow a target record only, which left an image number
            // (0 for none) as a number on the stack.
            const double v = st[sp - 1].p ? st[sp - 1].p[0] : st[sp - 1].s;
            // Values outside 1..kMaxImageNumber become 0, which Run treats as a new result image.
            // Only Run's one-pixel probe reads ws.target.
            ws.target = v >= 1 && v <= kMaxImageNumber ? static_cast<int>(v) : 0;
            --sp;
            break;
        }
        case Op::Neg: unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return -a; }); break;
        case Op::Not:
            unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return a != a ? a : a == 0 ? 1.0 : 0.0; });
            break;
        case Op::Sqrt: unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return std::sqrt(a); }); break;
        case Op::Exp: unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return std::exp(a); }); break;
        case Op::Ln: unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return std::log(a); }); break;
        case Op::Log: unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return std::log10(a); }); break;
        case Op::Sin: unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return std::sin(a); }); break;
        case Op::Cos: unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return std::cos(a); }); break;
        case Op::Tan: unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return std::tan(a); }); break;
        case Op::Atan: unary(st[sp - 1], ws.level(sp - 1), n, [](double a) { return std::atan(a); }); break;
        case Op::Select:
            // sp drops by two first, so that sp-1 is the condition's position.
            sp -= 2;
            select(ws, sp - 1, n);
            break;
        default: {
            // The remaining ops are binary: b is popped, and the result goes into a's position and
            // a's level.
            --sp;
            Slot& a = st[sp - 1];
            const Slot& b = st[sp];
            double* o = ws.level(sp - 1);
            switch (in.op) {
            case Op::Add: binary(a, b, o, n, [](double u, double v) { return u + v; }); break;
            case Op::Sub: binary(a, b, o, n, [](double u, double v) { return u - v; }); break;
            case Op::Mul: binary(a, b, o, n, [](double u, double v) { return u * v; }); break;
            case Op::Div: binary(a, b, o, n, divide); break;
            case Op::Pow: binary(a, b, o, n, [](double u, double v) { return keepNaN(u, v, std::pow(u, v)); }); break;
            case Op::And:
                binary(a, b, o, n, [](double u, double v) { return keepNaN(u, v, (u != 0) & (v != 0) ? 1.0 : 0.0); });
                break;
            case Op::Or:
                binary(a, b, o, n, [](double u, double v) { return keepNaN(u, v, (u != 0) | (v != 0) ? 1.0 : 0.0); });
                break;
            case Op::Lt: binary(a, b, o, n, [](double u, double v) { return keepNaN(u, v, u < v ? 1.0 : 0.0); }); break;
            case Op::Le:
                binary(a, b, o, n, [](double u, double v) { return keepNaN(u, v, u <= v ? 1.0 : 0.0); });
                break;
            case Op::Gt: binary(a, b, o, n, [](double u, double v) { return keepNaN(u, v, u > v ? 1.0 : 0.0); }); break;
            case Op::Ge:
                binary(a, b, o, n, [](double u, double v) { return keepNaN(u, v, u >= v ? 1.0 : 0.0); });
                break;
            case Op::Eq:
                binary(a, b, o, n, [](double u, double v) { return keepNaN(u, v, u == v ? 1.0 : 0.0); });
                break;
            case Op::Ne:
                binary(a, b, o, n, [](double u, double v) { return keepNaN(u, v, u != v ? 1.0 : 0.0); });
                break;
            case Op::Mod: binary(a, b, o, n, modOp); break;
            case Op::BitAnd: binary(a, b, o, n, bitAndOp); break;
            case Op::BitOr: binary(a, b, o, n, bitOrOp); break;
            default: break;
            }
            break;
        }
        }
    }
    // A scalar result fills the row. A row that is already in level 0 is the output itself, and
    // any other row is copied.
    const Slot& r = st[0];
    if (!r.p) std::fill(out.begin(), out.end(), r.s);
    else if (r.p != out.data()) std::copy(r.p, r.p + n, out.begin());
}

// --------------------------------------------------------------------------------------------
// One pass: one statement over the area, through the multi-image framework.

class FormulaPass final : public CMultiImageOp {
public:
    /// A pass writes its target (0-based; -1 for a new image), which keeps its own values
    /// outside the area; its result carries a null value only with null handling on.
    FormulaPass(int target, bool nullHandling) {
        // A new image (target -1) uses input 0 here.
        m_outsideInput = target >= 0 ? target : 0;
        m_carriesNull = nullHandling;
        m_bottomUp = true;
    }

    const FormulaProgram* m_program = nullptr;
    const StatementCode* m_statement = nullptr;
    std::vector<double> m_loopValues;
    std::vector<double> m_xs;
    std::vector<char> m_reads;
    // The area's top row, so that the y the formula sees counts from 0 at the area's top.
    int m_top = 0;

protected:
    void processBandRow(std::span<const std::span<const double>> in, std::span<double> out, int y,
                        BandScratch* scratch) const override {
        RowContext ctx;
        ctx.images = in;
        ctx.bound = static_cast<int>(in.size());
        ctx.width = static_cast<int>(out.size());
        ctx.xs = m_xs.data();
        ctx.y = static_cast<double>(y - m_top);
        ctx.loopValues = m_loopValues.data();
        ctx.program = m_program;
        evalStatement(*m_statement, ctx, static_cast<EvalScratch&>(*scratch), out);
    }
    std::unique_ptr<BandScratch> makeBandScratch() const override {
        // The scratch is sized by the statement's deepest stack and the area's width.
        return std::make_unique<EvalScratch>(m_statement->depth, static_cast<int>(m_xs.size()));
    }
    // m_reads is filled in Run with one entry per bound image.
    bool readsInput(int i) const override { return m_reads[static_cast<std::size_t>(i)] != 0; }
};

} // namespace

// --------------------------------------------------------------------------------------------

FormulaOperation::FormulaOperation() = default;
FormulaOperation::~FormulaOperation() = default;
FormulaOperation::FormulaOperation(FormulaOperation&&) noexcept = default;
FormulaOperation& FormulaOperation::operator=(FormulaOperation&&) noexcept = default;

// Decodes into a fresh program and installs it only on success. A failure leaves no program, so
// Run refuses to work until a valid block is set.
Result FormulaOperation::SetCode(const FormulaCode& code) {
    auto p = std::make_unique<FormulaProgram>();
    Result r = decode(code, *p);
    if (!r) {
        m_program.reset();
        return r;
    }
    m_program = std::move(p);
    return r;
}

Result FormulaOperation::SetCode(std::span<const std::byte> block) {
    const auto n = static_cast<std::size_t>(kFormulaCodeBytes);
    // Blocks shorter than kFormulaCodeBytes are refused, and longer ones are read from their first
    // kFormulaCodeBytes only.
    std::optional<FormulaCode> code = block.size() < n ? std::nullopt : FormulaCode::fromBytes(block.first(n));
    if (!code) {
        m_program.reset();
        return bad("the block's layout is broken");
    }
    return SetCode(*code);
}

Result FormulaOperation::SetCode(std::span<const std::uint16_t> words) {
    const auto n = static_cast<std::size_t>(kFormulaCodeWords);
    // Same as the byte form, with kFormulaCodeWords words.
    std::optional<FormulaCode> code = words.size() < n ? std::nullopt : FormulaCode::fromWords(words.first(n));
    if (!code) {
        m_program.reset();
        return bad("the block's layout is broken");
    }
    return SetCode(*code);
}

int FormulaOperation::StatementCount() const { return m_program ? static_cast<int>(m_program->statements.size()) : 0; }
int FormulaOperation::HighestImage() const { return m_program ? m_program->highest : 0; }
std::string FormulaOperation::Title() const { return m_program ? m_program->title : std::string(); }

bool FormulaOperation::IsModified(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < m_modified.size() && m_modified[static_cast<std::size_t>(i)];
}

// Gives null for an image that no statement of the last run wrote.
CDIB* FormulaOperation::Replaced(int i) { return IsModified(i) ? &m_replaced[static_cast<std::size_t>(i)] : nullptr; }

Result FormulaOperation::Run() {
    // The outputs of any earlier run are cleared first, so that a run that fails leaves them
    // empty.
    m_results.clear();
    m_replaced.clear();
    m_modified.clear();
    m_resultNotes.clear();
    m_replacedNotes.clear();
    m_passes = 0;
    if (!m_program) return bad("there is no compiled formula");
    if (m_images.empty()) return Result::fail(Msg::NeedMoreImages);
    for (const CDIB* d : m_images)
        if (!d) return Result::fail(Msg::UnusableInput);
    const FormulaProgram& prog = *m_program;
    const int bound = static_cast<int>(m_images.size());
    const Rect whole = m_images[0]->wholeRect();
    // An empty area means the whole of image 1; otherwise the area is cut to image 1's extent.
    const Rect area = m_area.empty() ? whole : m_area.intersected(whole);
    if (area.empty()) return Result::fail(Msg::BadArgument, "The area lies outside the image.");

    // Work on local state and move it out at the end, so that a failed or cancelled run
    // leaves nothing behind.
    std::vector<const CDIB*> current = m_images;
    // current starts as the caller's images. A statement that writes image k points current[k] at
    // replaced[k], so that later statements read the new values. replaced is sized once here and
    // never resized, so the pointers held in current stay valid.
    std::vector<CDIB> replaced(static_cast<std::size_t>(bound));
    std::vector<char> modified(static_cast<std::size_t>(bound), 0);
    std::vector<CDIB> results;
    std::vector<std::string> resultNotes, replacedNotes(static_cast<std::size_t>(bound));
    const std::size_t loops = prog.loops.size();
    std::vector<char> active(loops, 0);
    std::vector<double> value(loops);
    for (std::size_t l = 0; l < loops; ++l) value[l] = prog.loops[l].start;
    std::vector<double> xs(static_cast<std::size_t>(area.width()));
    // The column offsets are computed once and copied into each pass.
    for (std::size_t x = 0; x < xs.size(); ++x) xs[x] = static_cast<double>(x);
    int outputType = 0;
    long long passes = 0;

    if (m_progress) m_progress->begin(prog.title.empty() ? "Formula" : prog.title + " Formula");
    auto finish = [&](Result r) {
        if (m_progress) m_progress->end();
        return r;
    };

    const int count = static_cast<int>(prog.statements.size());
    for (int pc = 0; pc < count;) {
        const StatementCode& st = prog.statements[static_cast<std::size_t>(pc)];
        // A loop that is already active is not reset. On the jump back to its start statement it
        // keeps the value that its end record advanced.
        for (int l : st.loopStarts) {
            if (active[static_cast<std::size_t>(l)]) continue;
            active[static_cast<std::size_t>(l)] = 1;
            value[static_cast<std::size_t>(l)] = prog.loops[static_cast<std::size_t>(l)].start;
        }
        // An output type stays in force for the following statements until another output-type
        // record changes it.
        if (st.outputType >= 0) outputType = st.outputType;

        // A fixed target beyond the bound writes the last bound image. For example, 0-based target
        // 5 (image 6) with 3 images bound writes index 2.
        int target = st.target >= 0 ? std::min(st.target, bound - 1) : -1;
        if (st.dynamicTarget) {
            // The target named by a computed reference or an array element: the statement
            // once over a single pixel of zeros finds it, as its index cannot read pixels.
            const double zero = 0;
            // Every bound image is a single zero pixel, so the probe needs no real image data and
            // gives the same target that each row would.
            std::vector<std::span<const double>> zeros(static_cast<std::size_t>(bound),
                                                       std::span<const double>(&zero, 1));
            RowContext ctx;
            ctx.images = zeros;
            ctx.bound = bound;
            ctx.width = 1;
            ctx.xs = &zero;
            ctx.loopValues = value.data();
            ctx.program = &prog;
            EvalScratch probe(st.depth, 1);
            double sink = 0;
            evalStatement(st, ctx, probe, std::span<double>(&sink, 1));
            // A positive value picks that image, clamped to the bound, and 0 means a new image. If
            // the marker never set the value, the target from the block's target word stays.
            if (probe.target >= 1) target = std::min(probe.target, bound) - 1;
            else if (probe.target == 0) target = -1;
        }

        FormulaPass pass(target, m_options.nullHandling);
        pass.m_program = &prog;
        pass.m_statement = &st;
        pass.m_loopValues = value;
        pass.m_xs = xs;
        pass.m_top = area.top;
        pass.m_reads.assign(static_cast<std::size_t>(bound), st.readsAll ? 1 : 0);
        // Images read directly or through arrays are marked, clamped like the reads themselves.
        for (int img : st.images) pass.m_reads[static_cast<std::size_t>(std::min(img, bound) - 1)] = 1;
        pass.setInputs(current);
        OpSettings settings;
        // The format comes from the statement's output type, else from the session, else from the
        // target image (image 1 for a new image).
        settings.outputFormat = outputType != 0 ? outputType : m_options.outputFormat;
        if (settings.outputFormat == 0)
            settings.outputFormat = current[static_cast<std::size_t>(target >= 0 ? target : 0)]->formatCode();
        settings.nullHandling = m_options.nullHandling;
        settings.inputNull = m_options.processNullsAs;
        if (m_options.nullHandling) settings.outputNullAs = m_options.outputNullsAs;
        settings.region = area;
        pass.configure(settings);
        pass.setProgress(m_progress);
        // A failing pass returns at once; the local state is discarded, so the operation's outputs
        // stay cleared.
        if (Result r = pass.prepare("Formula", prog.title); !r) return finish(r);
        CDIB out;
        if (Result r = pass.run(out); !r) return finish(r);
        ++passes;
        if (target >= 0) {
            replaced[static_cast<std::size_t>(target)].MoveFrom(out);
            current[static_cast<std::size_t>(target)] = &replaced[static_cast<std::size_t>(target)];
            modified[static_cast<std::size_t>(target)] = 1;
            if (std::string note = pass.nullNote(); !note.empty())
                replacedNotes[static_cast<std::size_t>(target)] = std::move(note);
        } else {
            // A new image is appended in statement order, with its null note kept at the same
            // index.
            results.push_back(std::move(out));
            resultNotes.push_back(pass.nullNote());
        }

        // Loop ends are handled in record order. The first loop that continues jumps back and
        // stops the scan, so loops listed after it are not advanced on this pass. A finished loop
        // is deactivated and set back to its start, so that a later entry begins afresh. For
        // example, with start 1, end 3 and step 1, passes run with the values 1, 2 and 3, and then
        // the value 4 ends the loop.
        int next = pc + 1;
        for (int l : st.loopEnds) {
            const auto li = static_cast<std::size_t>(l);
            if (!active[li]) continue;
            const LoopBounds& bounds = prog.loops[li];
            value[li] += bounds.step;
            // A positive step continues while the value is at most the end, and a negative step
            // while it is at least the end.
            if (bounds.step > 0 ? value[li] <= bounds.end : value[li] >= bounds.end) {
                next = bounds.startStatement;
                break;
            }
            active[li] = 0;
            value[li] = bounds.start;
        }
        pc = next;
    }

    // Only a run that completes moves its results into the operation.
    m_results = std::move(results);
    m_replaced = std::move(replaced);
    m_modified = std::move(modified);
    m_resultNotes = std::move(resultNotes);
    m_replacedNotes = std::move(replacedNotes);
    m_passes = passes;
    return finish(Result::success());
}

} // namespace tarnu
