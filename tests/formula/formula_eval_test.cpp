// The formula evaluator on code blocks assembled record by record: every operator and function,
// selects, coordinates, loops, targets, arrays, computed references, output types, nulls,
// cancel, thread-count independence, malformed blocks, and a per-pixel reference interpreter
// on random formulas.
#include "formula/formula_eval.h"

#include "base/parallel.h"
#include "formula/formula_code.h"
#include "formula/formula_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tarnu;
using test::CodeAsm;
using test::imageValues;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The largest finite single-precision value. Float output clips every larger magnitude, infinities
// included, to plus or minus this value.
constexpr double kSingleMax = 3.4028234663852886e38;

// What one run leaves behind: the overall result and the new result images in statement order. For
// each bound image, by index, it also holds whether that image was replaced and its replacement,
// or an empty image where it was not.
struct Outcome {
    Result result;
    std::vector<CDIB> results;
    std::vector<char> modified;
    std::vector<CDIB> replaced;
};

Outcome run(const CodeAsm& code, const std::vector<const CDIB*>& images, FormulaOptions options = {}, Rect area = {},
            Progress* progress = nullptr) {
    FormulaOperation op;
    Outcome o;
    // SetCode runs first. If it refuses the block, the outcome carries that result with no results
    // and empty per-image vectors.
    o.result = op.SetCode(code.bytes());
    if (!o.result) return o;
    op.m_images = images;
    op.m_options = options;
    op.m_area = area;
    op.m_progress = progress;
    o.result = op.Run();
    // The results are moved out of the operation, which is not used again afterwards.
    o.results = std::move(op.Results());
    for (int i = 0; i < static_cast<int>(images.size()); ++i) {
        o.modified.push_back(op.IsModified(i) ? 1 : 0);
        // The empty placeholder keeps replaced indexed like images, so replaced[i] always belongs
        // to image i.
        if (op.IsModified(i)) o.replaced.push_back(std::move(*op.Replaced(i)));
        else o.replaced.emplace_back();
    }
    return o;
}

FormulaOptions asFloat() {
    FormulaOptions o;
    // Format 34 is the float output, so results are not clipped to an integer range before
    // comparison.
    o.outputFormat = 34;
    return o;
}

/// The single result of one statement over the images, as float output.
std::vector<double> eval1(const std::string& rpn, const std::vector<const CDIB*>& images, int format = 34) {
    // Builds a one-statement block and runs it with the chosen output format, float by default.
    // Any failure is reported together with the postfix text, so a failing case names its formula.
    CodeAsm c;
    c.stmt(rpn);
    FormulaOptions o;
    o.outputFormat = format;
    Outcome r = run(c, images, o);
    EXPECT_TRUE(r.result.ok()) << rpn << ": " << r.result.text();
    // Anything other than exactly one result counts as a failure; the empty vector returned then
    // also fails the size check in expectValues.
    if (r.results.size() != 1) {
        ADD_FAILURE() << rpn << ": " << r.results.size() << " results";
        return {};
    }
    return imageValues(r.results[0]);
}

/// Compares values as they are stored in single precision; NaN equals NaN.
void expectValues(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The expected value is clamped to the single range and rounded to float, just as the
        // output stores it. For example, 1e300 becomes kSingleMax and 0.1 becomes
        // 0.100000001490116. w is only used when want is not NaN.
        const double w = static_cast<float>(std::max(-kSingleMax, std::min(kSingleMax, want[i])));
        if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << what << " at " << i << ": " << got[i];
        else EXPECT_EQ(got[i], w) << what << " at " << i;
    }
}

// The two arrays pair up per pixel. kB has zero divisors at the second and third pixels, giving -1
// / 0 and 0 / 0. It also has a negative exponent and a fractional one, so -3.5 ^ 1.5 yields NaN.
const std::vector<double> kA = {-7, -1, 0, 1, 2.5, 7, 100, -3.5};
const std::vector<double> kB = {2, 0, 0, -3, 2, -2, 0.5, 1.5};

class ThreadCount {
public:
    // Sets the evaluator's thread count for one scope and sets it back to 0 when the scope ends,
    // so later tests do not inherit it.
    explicit ThreadCount(int n) { setThreadCount(n); }
    ~ThreadCount() { setThreadCount(0); }
};

class CancelAt final : public Progress {
public:
    explicit CancelAt(int at) : m_at(at) {}
    // Cancels on the m_at-th report: report returns true while the count is below m_at.
    // CancelAt(1) therefore cancels on the very first report, and CancelAt(3) lets two reports
    // pass.
    bool report(long long, long long) override { return ++m_reports < m_at; }
    void begin(const std::string& t) override { title = t; }
    void end() override { ++ends; }
    std::string title;
    int ends = 0;

private:
    int m_at;
    int m_reports = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Operators and functions

TEST(FormulaEval, ArithmeticOperatorsOnRowsAndNumbers) {
    // Both images are 4 by 2 floats, so each pixel of kA meets the kB pixel at the same index.
    CDIB a = test::makeImage(4, 2, 34, kA), b = test::makeImage(4, 2, 34, kB);
    std::vector<double> sum, diff, prod, quot, pw;
    for (std::size_t i = 0; i < kA.size(); ++i) {
        sum.push_back(kA[i] + kB[i]);
        diff.push_back(kA[i] - kB[i]);
        prod.push_back(kA[i] * kB[i]);
        // Division by zero is expected to give 0, not infinity or NaN.
        quot.push_back(kB[i] == 0 ? 0 : kA[i] / kB[i]);
        pw.push_back(std::pow(kA[i], kB[i]));
    }
    expectValues(eval1("@1 @2 +", {&a, &b}), sum, "+");
    expectValues(eval1("@1 @2 -", {&a, &b}), diff, "-");
    expectValues(eval1("@1 @2 *", {&a, &b}), prod, "*");
    expectValues(eval1("@1 @2 /", {&a, &b}), quot, "/");
    expectValues(eval1("@1 @2 ^", {&a, &b}), pw, "^");
    // A number on either side.
    std::vector<double> minus3(kA.size()), from3(kA.size()), over2(kA.size()), twoOver(kA.size());
    for (std::size_t i = 0; i < kA.size(); ++i) {
        minus3[i] = kA[i] - 3;
        from3[i] = 3 - kA[i];
        over2[i] = kA[i] / 2;
        twoOver[i] = kA[i] == 0 ? 0 : 2 / kA[i];
    }
    expectValues(eval1("@1 3 -", {&a}), minus3, "row - number");
    expectValues(eval1("3 @1 -", {&a}), from3, "number - row");
    expectValues(eval1("@1 2 /", {&a}), over2, "row / number");
    expectValues(eval1("2 @1 /", {&a}), twoOver, "number / row");
    // Two numbers give a number, written over the whole area.
    expectValues(eval1("2 3 ^ 1 +", {&a}), std::vector<double>(8, 9), "numbers");
}

TEST(FormulaEval, DivisionByZeroGivesZeroEverywhereButANaNStaysNaN) {
    CDIB a = test::makeImage(4, 2, 34, {-7, -1, 0, 1, 2.5, 7, 100, kNaN});
    // Dividing by a literal zero gives 0 for every pixel except the NaN one, which stays NaN.
    expectValues(eval1("@1 0 /", {&a}), {0, 0, 0, 0, 0, 0, 0, kNaN}, "@1 / 0");
    expectValues(eval1("1 0 /", {&a}), std::vector<double>(8, 0), "1 / 0");
    // Here the divisor is a row that computes to zero rather than a literal 0, so the zero test
    // must also happen per pixel.
    expectValues(eval1("@1 @1 0 * /", {&a}), {0, 0, 0, 0, 0, 0, 0, kNaN}, "@1 / (@1 * 0)"); // NaN * 0 is NaN
}

TEST(FormulaEval, ComparisonsAndLogicGiveOneOrZero) {
    CDIB a = test::makeImage(4, 2, 34, kA), b = test::makeImage(4, 2, 34, kB);
    // Comparisons and the logical operators must yield exactly 1 or 0. and and or treat any
    // nonzero value, negative or fractional, as true.
    const std::vector<std::pair<std::string, std::function<bool(double, double)>>> ops = {
        {"<", [](double u, double v) { return u < v; }},
        {"<=", [](double u, double v) { return u <= v; }},
        {">", [](double u, double v) { return u > v; }},
        {">=", [](double u, double v) { return u >= v; }},
        {"==", [](double u, double v) { return u == v; }},
        {"<>", [](double u, double v) { return u != v; }},
        {"and", [](double u, double v) { return u != 0 && v != 0; }},
        {"or", [](double u, double v) { return u != 0 || v != 0; }},
    };
    for (const auto& [name, f] : ops) {
        std::vector<double> want;
        for (std::size_t i = 0; i < kA.size(); ++i) want.push_back(f(kA[i], kB[i]) ? 1 : 0);
        expectValues(eval1("@1 @2 " + name, {&a, &b}), want, name);
    }
    std::vector<double> notA;
    // not gives 1 only for 0; every other value, including -7 and 2.5, gives 0.
    for (double v : kA) notA.push_back(v == 0 ? 1 : 0);
    expectValues(eval1("@1 not", {&a}), notA, "not");
    std::vector<double> negA;
    for (double v : kA) negA.push_back(-v);
    expectValues(eval1("@1 neg", {&a}), negA, "neg");
}

TEST(FormulaEval, ModIsTheRemainderOfTruncated64BitOperands) {
    // Dividend and divisor per pixel; the remainder takes the dividend's sign; 0 for a
    // divisor of 0; values beyond the 32-bit range are exact (only 64-bit limits saturate);
    // NaN stays NaN.
    const std::vector<double> a = {7, -7, 7, 7.9, 5, 3e9, -3e9, kNaN, 6, -2147483648.0};
    const std::vector<double> b = {3, 3, -3, 3.9, 0, 7, 7, 2, kNaN, -1};
    // Worked cases: 7.9 mod 3.9 truncates to 7 mod 3 = 1. 3e9 mod 7 is 3000000000 - 428571428 * 7
    // = 4, and -3e9 gives -4 with the dividend's sign. -2147483648 mod -1 is 0.
    const std::vector<double> want = {1, -1, 1, 1, 0, 4, -4, kNaN, kNaN, 0};
    CDIB ia = test::makeImage(10, 1, 34, a), ib = test::makeImage(10, 1, 34, b);
    expectValues(eval1("@1 @2 mod", {&ia, &ib}), want, "mod");
    // With the constant divisor 0 every pixel gives 0, including the pixel whose own divisor in @2
    // was NaN; only the NaN dividend stays NaN.
    expectValues(eval1("@1 0 mod", {&ia}), {0, 0, 0, 0, 0, 0, 0, kNaN, 0, 0}, "mod 0");
    // -1e300 saturates to INT64_MIN and is then taken mod -1, the one pair whose C++ integer
    // remainder is not defined. The expected result is 0, as in the reference interpreter below,
    // which returns 0 for any divisor of -1.
    expectValues(eval1("1e300 neg 1 neg mod", {&ia}), std::vector<double>(10, 0), "INT64_MIN mod -1");
}

TEST(FormulaEval, BitwiseOperatorsTakeThe64BitTruncation) {
    // Worked cases: 12 & 10 = 8, and -1 & 255 = 255. 1e30 saturates to INT64_MAX, whose low bit
    // ANDed with 1 gives 1. -1.5 truncates to -1, and -1 & 3 = 3. 2147483648 & 0 = 0.
    const std::vector<double> a = {12, 12, -1, 4294967301.0, 2147483648.0, 1e30, -1.5, kNaN};
    const std::vector<double> b = {10, 10, 255, 4294967299.0, 0, 1, 3, 1};
    CDIB ia = test::makeImage(8, 1, 34, a), ib = test::makeImage(8, 1, 34, b);
    // The image holds 2^32 + 5 and 2^32 + 3 as the single 2^32; as numbers they are exact.
    expectValues(eval1("@1 @2 &", {&ia, &ib}), {8, 8, 255, 4294967296.0, 0, 1, 3, kNaN}, "&");
    // As numbers, (2^32 + 5) & (2^32 + 3) keeps 2^32 plus 5 & 3 = 1, giving 4294967297, a value a
    // float image could not hold.
    expectValues(eval1("4294967301 4294967299 &", {&ia}), std::vector<double>(8, 4294967297.0), "& of wide values");
    // 2^31 survives the or, so the operands are not squeezed into 32-bit signed integers.
    expectValues(eval1("2147483648 0 |", {&ia}), std::vector<double>(8, 2147483648.0), "| keeps bit 31");
    expectValues(eval1("12 10 |", {&ia}), std::vector<double>(8, 14), "|");
    // -1e300 saturates to INT64_MIN, and or with 0 returns it unchanged.
    expectValues(eval1("1e300 neg 0 |", {&ia}), std::vector<double>(8, -9223372036854775808.0),
                 "| of -1e300 (INT64_MIN)");
}

TEST(FormulaEval, FunctionsAreTheStandardOnes) {
    // The inputs include -1 and 0, so the out-of-domain cases checked after the loop come from the
    // same image.
    const std::vector<double> a = {-1, 0, 0.5, 1, 2, 100, 0.125, -0.5};
    CDIB ia = test::makeImage(8, 1, 34, a);
    const std::vector<std::pair<std::string, double (*)(double)>> fs = {
        {"sqrt", [](double v) { return std::sqrt(v); }}, {"exp", [](double v) { return std::exp(v); }},
        {"ln", [](double v) { return std::log(v); }},    {"log", [](double v) { return std::log10(v); }},
        {"sin", [](double v) { return std::sin(v); }},   {"cos", [](double v) { return std::cos(v); }},
        {"tan", [](double v) { return std::tan(v); }},   {"atan", [](double v) { return std::atan(v); }},
    };
    for (const auto& [name, f] : fs) {
        std::vector<double> want;
        for (double v : a) want.push_back(f(v));
        expectValues(eval1("@1 " + name, {&ia}), want, name);
        // A number argument is evaluated once and written over all eight pixels.
        expectValues(eval1("2 " + name, {&ia}), std::vector<double>(8, f(2)), name + " of a number");
    }
    // Out-of-domain arguments give the IEEE results: NaN for sqrt(-1), -inf (clipped) for ln 0.
    const std::vector<double> s = eval1("@1 sqrt", {&ia});
    EXPECT_TRUE(std::isnan(s[0]));
    EXPECT_EQ(eval1("@1 ln", {&ia})[1], -kSingleMax);
}

namespace {

/// A number token the code assembler reads back as exactly v (strtod reads 1e999 as inf).
std::string numberToken(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "1e999" : "-1e999";
    char buf[40];
    // Seventeen significant digits are enough for any double to read back unchanged; for example,
    // 0.1 prints as 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

/// Whether the evaluator gives exactly `want` (NaN for NaN) for the postfix expression `expr`,
/// tested inside the formula so that no single-precision output rounds the comparison away.
bool evaluatesTo(const std::string& expr, double want, const CDIB& zero) {
    // A NaN want cannot be tested with == inside the formula, because NaN never compares equal, so
    // this case checks the output for NaN instead.
    if (std::isnan(want)) {
        // NaN survives the float output as NaN (and compares as NaN inside the formula).
        const std::vector<double> got = eval1(expr, {&zero});
        return got.size() == 1 && std::isnan(got[0]);
    }
    // Otherwise the formula itself compares against want in double precision. Only a 1 or 0 has to
    // pass the float output, so a difference in the last bit of a double still shows.
    const std::vector<double> got = eval1(expr + " " + numberToken(want) + " ==", {&zero});
    return got.size() == 1 && got[0] == 1.0;
}

// Operands at the edges: NaN, both infinities, values that saturate the 64-bit conversion, and
// zero for division and mod. It also holds negatives and fractions for truncation, and values
// beyond 32 bits for the bitwise operators.
const std::vector<double> kFoldOperands = {kNaN,
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           1e300,
                                           -1e300,
                                           0,
                                           1,
                                           -1,
                                           7,
                                           -7,
                                           3,
                                           2.5,
                                           -0.5,
                                           -2147483648.0,
                                           4294967301.0,
                                           3e9};

} // namespace

TEST(FormulaEval, ConstantFoldingAgreesWithTheEvaluator) {
    // The compiler folds constant subexpressions with applyBinary/applyUnary to check indexes
    // before running; every operator must give what the evaluator computes, both when the
    // operands are numbers and when they are rows (a one-pixel image of 0 plus the number).
    CDIB zero = test::makeImage(1, 1, 34, {0});
    const std::vector<std::pair<std::string, int>> binaries = {
        {"+", '+'},     {"-", '-'},       {"*", '*'},      {"/", '/'},    {"^", '^'},     {"and", kTokAnd},
        {"or", kTokOr}, {"<", kTokLt},    {"<=", kTokLe},  {">", kTokGt}, {">=", kTokGe}, {"==", kTokEq},
        {"<>", kTokNe}, {"mod", kTokMod}, {"&", kTokBand}, {"|", kTokBor}};
    for (const auto& [name, op] : binaries) {
        for (double a : kFoldOperands) {
            for (double b : kFoldOperands) {
                // applyBinary is the folding routine, and its result is taken as what the
                // evaluator must also produce.
                const double want = applyBinary(op, a, b);
                const std::string na = numberToken(a), nb = numberToken(b);
                EXPECT_TRUE(evaluatesTo(na + " " + nb + " " + name, want, zero))
                    << na << " " << name << " " << nb << " folded to " << want;
                // "@1 a +", with @1 a one-pixel 0, turns the operand into a row holding a. This
                // line therefore checks the row path, while the line above checks number operands,
                // which the compiler may fold.
                EXPECT_TRUE(evaluatesTo("@1 " + na + " + @1 " + nb + " + " + name, want, zero))
                    << na << " " << name << " " << nb << " on rows, folded to " << want;
            }
        }
    }
    const std::vector<std::pair<std::string, int>> unaries = {{"neg", kUnaryNegate},
                                                              {"not", kUnaryNot},
                                                              {"sqrt", static_cast<int>(FormulaFunction::Sqrt)},
                                                              {"exp", static_cast<int>(FormulaFunction::Exp)},
                                                              {"ln", static_cast<int>(FormulaFunction::Ln)},
                                                              {"log", static_cast<int>(FormulaFunction::Log)},
                                                              {"sin", static_cast<int>(FormulaFunction::Sin)},
                                                              {"cos", static_cast<int>(FormulaFunction::Cos)},
                                                              {"tan", static_cast<int>(FormulaFunction::Tan)},
                                                              {"atan", static_cast<int>(FormulaFunction::Atan)}};
    for (const auto& [name, op] : unaries) {
        for (double a : kFoldOperands) {
            const double want = applyUnary(op, a);
            const std::string na = numberToken(a);
            EXPECT_TRUE(evaluatesTo(na + " " + name, want, zero)) << name << " " << na << " folded to " << want;
            // As for the binary operators, the row form forces the evaluator's own path for the
            // same operand.
            EXPECT_TRUE(evaluatesTo("@1 " + na + " + " + name, want, zero))
                << name << " " << na << " on a row, folded to " << want;
        }
    }
    // The case that once disagreed: (sqrt(-1) & 3) + 2 is NaN, not 2.
    EXPECT_TRUE(std::isnan(applyBinary('+', applyBinary(kTokBand, std::sqrt(-1.0), 3), 2)));
    // NaN stays NaN even where a zero divisor alone would give 0, and a NaN on the right of | also
    // gives NaN.
    EXPECT_TRUE(std::isnan(applyBinary(kTokMod, kNaN, 0)));
    EXPECT_TRUE(std::isnan(applyBinary(kTokBor, 1, kNaN)));
}

// ---------------------------------------------------------------------------------------------
// Select and if chains

TEST(FormulaEval, IfWithoutElseGivesZeroElsewhere) {
    // if (@1 > 100) 255;
    CDIB a = test::makeImage(4, 1, 16, {50, 100, 101, 5000});
    // sel takes a condition, a then-value and an else-value. Pixels 50 and 100 fail "> 100" and
    // get 0, while 101 and 5000 get 255, written as 8 bits.
    EXPECT_EQ(eval1("@1 100 > 255 0 sel", {&a}, 8), (std::vector<double>{0, 0, 255, 255}));
}

TEST(FormulaEval, IfChainsPickTheFirstTrueBranch) {
    // if (@1 > 10) 1 elseif (@1 > 5) @1 else 3;
    CDIB a = test::makeImage(5, 1, 8, {0, 5, 6, 10, 11});
    // Traced: 0 and 5 pass neither test and get 3. 6 passes "> 5" and keeps itself. 10 is not
    // above 10, so it also keeps itself. 11 gets 1.
    EXPECT_EQ(eval1("@1 10 > 1 @1 5 > @1 3 sel sel", {&a}, 8), (std::vector<double>{3, 3, 6, 10, 1}));
    // A number condition picks one branch for the whole row (rows or numbers on either side).
    EXPECT_EQ(eval1("1 @1 7 sel", {&a}, 8), (std::vector<double>{0, 5, 6, 10, 11}));
    EXPECT_EQ(eval1("0 @1 7 sel", {&a}, 8), (std::vector<double>(5, 7)));
    EXPECT_EQ(eval1("0 @1 @1 2 * sel", {&a}, 8), (std::vector<double>{0, 10, 12, 20, 22}));
    // The chosen branch @1 + 1 then goes through + 1, so 0 becomes 2 and 5 becomes 7.
    EXPECT_EQ(eval1("1 @1 1 + @1 sel 1 +", {&a}, 8), (std::vector<double>{2, 7, 8, 12, 13}));
}

// ---------------------------------------------------------------------------------------------
// Coordinates and areas

TEST(FormulaEval, XAndYCountWithinTheArea) {
    CDIB a = test::makeImage(14, 6, 8, std::vector<double>(84, 200));
    // The area's right and bottom edges are exclusive: 12 - 2 = 10 columns and 5 - 1 = 4 lines.
    const Rect area{2, 1, 12, 5}; // 10 columns, 4 lines
    FormulaOptions o;
    CodeAsm cx;
    cx.stmt("x");
    Outcome rx = run(cx, {&a}, o, area);
    ASSERT_TRUE(rx.result.ok());
    const std::vector<double> vx = imageValues(rx.results[0]);
    CodeAsm cy;
    cy.stmt("y");
    Outcome ry = run(cy, {&a}, o, area);
    ASSERT_TRUE(ry.result.ok());
    const std::vector<double> vy = imageValues(ry.results[0]);
    // Inside the area, x and y start at 0 at the area's corner; outside it, the result keeps @1's
    // value 200.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 14; ++x) {
            const bool inside = x >= 2 && x < 12 && y >= 1 && y < 5;
            EXPECT_EQ(vx[static_cast<std::size_t>(y * 14 + x)], inside ? x - 2 : 200) << x << "," << y;
            EXPECT_EQ(vy[static_cast<std::size_t>(y * 14 + x)], inside ? y - 1 : 200) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------------------------
// Output types and the write conversion

TEST(FormulaEval, SetOutputEightClipsTo255) {
    CDIB a = test::makeImage(3, 1, 16, {0, 1, 300});
    CodeAsm c;
    // out8 makes this statement's output 8 bits: 0 stays 0, while 1000 and 300000 clip to 255.
    c.stmt("out8 @1 1000 *");
    Outcome r = run(c, {&a});
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(r.results[0].formatCode(), 8);
    EXPECT_EQ(imageValues(r.results[0]), (std::vector<double>{0, 255, 255}));
}

TEST(FormulaEval, FloatOutputClipsOnlyAtTheSingleRangeAndKeepsNaN) {
    CDIB a = test::makeImage(5, 1, 34, {1, -1, 3.4e38f, 2, -1});
    CodeAsm c;
    // Pixel by pixel: 1 * 1e300 and -1 * 1e300 clip to plus and minus kSingleMax. 3.4e38 * 1e300
    // overflows the double to infinity, and the sqrt branch adds to it, yet it is still written as
    // kSingleMax rather than infinity.
    c.stmt("out34 @1 1e300 * @1 2 > @1 sqrt 0 sel +");
    Outcome r = run(c, {&a});
    ASSERT_TRUE(r.result.ok());
    const std::vector<double> v = imageValues(r.results[0]);
    EXPECT_EQ(v[0], kSingleMax);
    EXPECT_EQ(v[1], -kSingleMax);
    EXPECT_EQ(v[2], kSingleMax);
    CodeAsm d;
    // 1e38 + sqrt(1) stays below the limit and is stored as its float rounding. -1e38 + sqrt(-1)
    // is NaN and stays NaN.
    d.stmt("out34 @1 1e38 * @1 sqrt +");
    const std::vector<double> w = imageValues(run(d, {&a}).results[0]);
    EXPECT_EQ(w[0], static_cast<double>(1e38f + 1.0f)); // below the limit nothing is clipped
    EXPECT_TRUE(std::isnan(w[1]));
    CodeAsm e;
    // A factor just above kSingleMax, multiplied by 1 and by -1, is still written as plus and
    // minus kSingleMax.
    e.stmt("out34 3.4028235e38 @1 *");
    const std::vector<double> z = imageValues(run(e, {&a}).results[0]);
    EXPECT_EQ(z[0], kSingleMax);
    EXPECT_EQ(z[1], -kSingleMax);
}

TEST(FormulaEval, EightBitResultsAreRoundedByTheWriteConversion) {
    CDIB a = test::makeImage(5, 1, 8, {0, 1, 2, 254, 255});
    // Format 0 with an 8-bit @1 writes 8 bits. Fractions round to nearest with halves going up, so
    // 0.5 gives 1 and 254.5 gives 255, and results above 255 clip.
    EXPECT_EQ(eval1("@1 0.7 +", {&a}, 0), (std::vector<double>{1, 2, 3, 255, 255}));
    EXPECT_EQ(eval1("@1 0.5 +", {&a}, 0), (std::vector<double>{1, 2, 3, 255, 255}));
    EXPECT_EQ(eval1("@1 0.49 +", {&a}, 0), (std::vector<double>{0, 1, 2, 254, 255}));
    // 254 - 3.5 = 250.5 rounds to 251, and 255 - 3.5 = 251.5 rounds to 252. 0, 1 and 2 minus 3.5
    // are negative and clip to 0.
    EXPECT_EQ(eval1("@1 3.5 -", {&a}, 0), (std::vector<double>{0, 0, 0, 251, 252}));
}

TEST(FormulaEval, OutputTypeStaysInForceForLaterStatements) {
    CDIB a = test::makeImage(2, 1, 8, {1, 2});
    CodeAsm c;
    // The first statement uses the option, 0, which means the same type as the 8-bit @1, so it
    // clips to 255. out16 keeps 1000 and 2000 and stays in force for the third statement. out0
    // goes back to the option.
    c.stmt("@1 1000 *").stmt("out16 @1 1000 *").stmt("@1 1000 *").stmt("out0 @1 1000 *");
    Outcome r = run(c, {&a});
    ASSERT_TRUE(r.result.ok());
    ASSERT_EQ(r.results.size(), 4u);
    EXPECT_EQ(imageValues(r.results[0]), (std::vector<double>{255, 255}));
    EXPECT_EQ(imageValues(r.results[1]), (std::vector<double>{1000, 2000}));
    EXPECT_EQ(r.results[2].formatCode(), 16);
    EXPECT_EQ(imageValues(r.results[2]), (std::vector<double>{1000, 2000}));
    EXPECT_EQ(r.results[3].formatCode(), 8); // 0: back to the option, "Same as @1"
    // The option applies where the formula says nothing.
    FormulaOptions o;
    o.outputFormat = 17;
    Outcome s = run(c, {&a}, o);
    // With the option set to 17, both the statement before any out and the statement after out0
    // take 17.
    EXPECT_EQ(s.results[0].formatCode(), 17);
    EXPECT_EQ(s.results[3].formatCode(), 17);
}

TEST(FormulaEval, TwoStatementsMakeTwoResultsInOrder) {
    CDIB a = test::makeImage(3, 1, 16, {1, 2, 3});
    CodeAsm c;
    c.stmt("@1 2 *").stmt("@1 3 *");
    Outcome r = run(c, {&a});
    ASSERT_TRUE(r.result.ok());
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_EQ(imageValues(r.results[0]), (std::vector<double>{2, 4, 6}));
    EXPECT_EQ(imageValues(r.results[1]), (std::vector<double>{3, 6, 9}));
    // A statement without a target only adds a result; the bound image stays unmodified.
    EXPECT_FALSE(r.modified[0]);
}

TEST(FormulaEval, AnEmptyFormulaMakesNothing) {
    CDIB a = test::makeImage(3, 1, 16, {1, 2, 3});
    CodeAsm c;
    Outcome r = run(c, {&a});
    EXPECT_TRUE(r.result.ok());
    // With no statements, the run succeeds and makes no results.
    EXPECT_TRUE(r.results.empty());
}

// ---------------------------------------------------------------------------------------------
// Loops and targets

TEST(FormulaEval, LoopWithTargetAddsSixAndTheNextStatementSeesIt) {
    // for i = 1, 3 { @1 = @1 + i; } @1;
    CDIB a = test::makeImage(3, 2, 16, {0, 1, 2, 100, 200, 65530});
    CodeAsm c;
    // loop returns the new loop's number, which the braces use to mark where that loop starts and
    // ends. The second argument of stmt is the target as a zero-based image index, so 0 means @1.
    const int l = c.loop(1, 3);
    c.stmt("{" + std::to_string(l) + " @1 i0 + }0", 0).stmt("@1");
    FormulaOperation op;
    ASSERT_TRUE(op.SetCode(c.bytes()).ok());
    op.m_images = {&a};
    ASSERT_TRUE(op.Run().ok());
    EXPECT_EQ(op.PassCount(), 4);
    ASSERT_TRUE(op.IsModified(0));
    // Each pixel gains 1 + 2 + 3 = 6. 65530 + 6 = 65536 does not fit 16 bits and is written as
    // 65535.
    const std::vector<double> want = {6, 7, 8, 106, 206, 65535};
    EXPECT_EQ(imageValues(*op.Replaced(0)), want);
    ASSERT_EQ(op.Results().size(), 1u);
    // The final statement @1 reads the replacement, not the bound image, so its result equals
    // want.
    EXPECT_EQ(imageValues(op.Results()[0]), want);
    // The bound image itself is untouched: the caller installs the replacement.
    EXPECT_EQ(imageValues(a), (std::vector<double>{0, 1, 2, 100, 200, 65530}));
    // Only one image is bound, so asking for the replacement of index 1 gives null.
    EXPECT_EQ(op.Replaced(1), nullptr);
}

TEST(FormulaEval, LoopsRunEveryValueAndNestedLoopsRestart) {
    CDIB a = test::makeImage(1, 1, 16, {0});
    // for i = 1, 2 for j = 1, 3 @1 + 10 i + j;  (both loops end in the same statement)
    CodeAsm c;
    c.loop(1, 2);
    c.loop(1, 3);
    // The inner loop restarts for each outer value, and each pass of the statement adds one
    // result, 10 i + j. The results come with i outer: 11, 12, 13, then 21, 22, 23.
    c.stmt("{0 {1 @1 10 i0 * + i1 + }1 }0");
    Outcome r = run(c, {&a});
    ASSERT_TRUE(r.result.ok());
    std::vector<double> got;
    for (const CDIB& d : r.results) got.push_back(imageValues(d)[0]);
    EXPECT_EQ(got, (std::vector<double>{11, 12, 13, 21, 22, 23}));

    // for i = 3, 1, -1 i;  and a step that does not land on the end: for i = 1, 6, 2.
    CodeAsm d;
    // The third argument is the step. 3 down to 1 counts 3, 2, 1. 1 by 2 up to 6 runs 1, 3, 5 and
    // stops before passing 6.
    d.loop(3, 1, -1);
    d.loop(1, 6, 2);
    d.stmt("{0 i0 }0").stmt("{1 i1 }1");
    Outcome s = run(d, {&a});
    ASSERT_TRUE(s.result.ok());
    got.clear();
    for (const CDIB& img : s.results) got.push_back(imageValues(img)[0]);
    EXPECT_EQ(got, (std::vector<double>{3, 2, 1, 1, 3, 5}));

    // A start equal to the end runs once; loop values read truncated.
    CodeAsm e;
    e.loop(5, 5);
    // 1.7 to 3.7 runs for 1.7, 2.7 and 3.7, which read as 1, 2 and 3.
    e.loop(1.7, 3.7);
    e.stmt("{0 i0 }0").stmt("{1 i1 }1");
    Outcome t = run(e, {&a});
    got.clear();
    for (const CDIB& img : t.results) got.push_back(imageValues(img)[0]);
    EXPECT_EQ(got, (std::vector<double>{5, 1, 2, 3}));
}

TEST(FormulaEval, LoopBodyOfSeveralStatementsGoesBackToTheFirst) {
    // for i = 1, 2 { @1 = @1 * 2; @1 + i; }  then @1;
    CDIB a = test::makeImage(2, 1, 16, {1, 5});
    CodeAsm c;
    c.loop(1, 2);
    // Traced for pixel 5: i = 1 doubles @1 to 10 and gives 11, and i = 2 doubles it to 20 and
    // gives 22; afterwards @1 is 20. The doubling statement has a target and makes no result,
    // hence three results.
    c.stmt("{0 @1 2 *", 0).stmt("@1 i0 + }0").stmt("@1");
    Outcome r = run(c, {&a});
    ASSERT_TRUE(r.result.ok());
    ASSERT_EQ(r.results.size(), 3u);
    EXPECT_EQ(imageValues(r.results[0]), (std::vector<double>{3, 11}));
    EXPECT_EQ(imageValues(r.results[1]), (std::vector<double>{6, 22}));
    EXPECT_EQ(imageValues(r.results[2]), (std::vector<double>{4, 20}));
    EXPECT_TRUE(r.modified[0]);
}

TEST(FormulaEval, TargetsReplaceOtherImagesAndKeepTheirOwnValuesOutsideTheArea) {
    CDIB a = test::makeImage(3, 2, 8, {1, 2, 3, 4, 5, 6});
    CDIB b = test::makeImage(3, 2, 16, {1000, 2000, 3000, 4000, 5000, 6000});
    CodeAsm c;
    c.stmt("@2 @1 +", 1).stmt("@2");
    // The area covers only columns 1 and 2 of the first line, so only 2000 and 3000 gain @1's 2
    // and 3. The later @2 statement writes 8 bits like @1, so 2002 and 3003 clip to 255.
    Outcome r = run(c, {&a, &b}, {}, Rect{1, 0, 3, 1});
    ASSERT_TRUE(r.result.ok());
    EXPECT_FALSE(r.modified[0]);
    ASSERT_TRUE(r.modified[1]);
    // "Same as @1" for a target keeps the target's own type, so nothing is clipped to 8 bits.
    EXPECT_EQ(r.replaced[1].formatCode(), 16);
    EXPECT_EQ(imageValues(r.replaced[1]), (std::vector<double>{1000, 2002, 3003, 4000, 5000, 6000}));
    // A new result outside the area holds @1.
    EXPECT_EQ(imageValues(r.results[0]), (std::vector<double>{1, 255, 255, 4, 5, 6}));
}

TEST(FormulaEval, ComputedAndArrayTargets) {
    CDIB a = test::makeImage(2, 1, 16, {1, 2});
    CDIB b = test::makeImage(2, 1, 16, {10, 20});
    CDIB c3 = test::makeImage(2, 1, 16, {100, 200});
    // @[1 + 1] = @1 * 5;  then @2.
    CodeAsm c;
    // "[ 1 1 + T@[] =" computes the target index 1 + 1 = 2, so @2 is replaced by @1 * 5. The
    // assigning statement makes no result; only the later @2 does.
    c.stmt("[ 1 1 + T@[] = @1 5 *").stmt("@2");
    Outcome r = run(c, {&a, &b, &c3});
    ASSERT_TRUE(r.result.ok());
    EXPECT_TRUE(r.modified[1]);
    EXPECT_FALSE(r.modified[0]);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(imageValues(r.results[0]), (std::vector<double>{5, 10}));
    // const t = {@3, 7}; for i = 1, 2 t[i] = @3 + 1;  (element 2 is a number: a new result)
    CodeAsm d;
    const int arr = d.array({"@3", "7"});
    d.loop(1, 2);
    // For i = 1 the element is @3, which is replaced by 101 and 201. For i = 2 the element is the
    // number 7, so the statement makes a new result instead. That result already reads the
    // replaced @3, giving 102 and 202.
    d.stmt("{1 [ i1 Ta" + std::to_string(arr) + " = @3 1 + }1");
    Outcome s = run(d, {&a, &b, &c3});
    ASSERT_TRUE(s.result.ok());
    EXPECT_TRUE(s.modified[2]);
    EXPECT_EQ(imageValues(s.replaced[2]), (std::vector<double>{101, 201}));
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(imageValues(s.results[0]), (std::vector<double>{102, 202}));
}

// ---------------------------------------------------------------------------------------------
// Image references and arrays

TEST(FormulaEval, ReferencesAboveTheBoundImagesUseTheLast) {
    CDIB a = test::makeImage(2, 1, 16, {1, 2});
    CDIB b = test::makeImage(2, 1, 16, {10, 20});
    // @5 with two bound images reads @2. @64 with one bound image reads @1, so @1 + @1 gives 2 and
    // 4.
    EXPECT_EQ(eval1("@5", {&a, &b}, 0), (std::vector<double>{10, 20}));
    EXPECT_EQ(eval1("@64 @1 +", {&a}, 0), (std::vector<double>{2, 4}));
}

TEST(FormulaEval, ComputedReferencesAreTruncatedAndClamped) {
    CDIB a = test::makeImage(2, 1, 16, {1, 2});
    CDIB b = test::makeImage(2, 1, 16, {10, 20});
    CDIB c = test::makeImage(2, 1, 16, {100, 200});
    const std::vector<const CDIB*> imgs = {&a, &b, &c};
    // Computed indexes truncate, so 2.9 reads @2. They clamp between 1 and the number of bound
    // images, so 99 reads @3 while -5 and NaN read @1.
    EXPECT_EQ(eval1("[ 2 @[]", imgs, 0), (std::vector<double>{10, 20}));
    EXPECT_EQ(eval1("[ 2.9 @[]", imgs, 0), (std::vector<double>{10, 20}));
    EXPECT_EQ(eval1("[ 99 @[]", imgs, 0), (std::vector<double>{100, 200}));
    EXPECT_EQ(eval1("[ 5 neg @[]", imgs, 0), (std::vector<double>{1, 2}));
    EXPECT_EQ(eval1("[ -1 sqrt @[]", imgs, 0), (std::vector<double>{1, 2})); // NaN counts as 1
    // An index that varies along the row picks per pixel: @[x + 2].
    EXPECT_EQ(eval1("[ x 2 + @[]", imgs, 0), (std::vector<double>{10, 200}));
    // In a loop over the images: for i = 1, 3 @[i] * 2;
    CodeAsm l;
    l.loop(1, 3);
    // Each pass reads @[i] for its own i, so the third result is @3 * 2.
    l.stmt("{0 [ i0 @[] 2 * }0");
    Outcome r = run(l, imgs);
    ASSERT_EQ(r.results.size(), 3u);
    EXPECT_EQ(imageValues(r.results[2]), (std::vector<double>{200, 400}));
}

TEST(FormulaEval, ArraysHoldNumbersAndImages) {
    CDIB a = test::makeImage(2, 1, 16, {1, 2});
    CDIB b = test::makeImage(2, 1, 16, {10, 20});
    const std::vector<const CDIB*> imgs = {&a, &b};
    // const k = {2, @2, -1.5};
    auto withArray = [&](const std::string& rpn) {
        CodeAsm c;
        // Elements are numbered from 1: element 1 is the number 2, element 2 the image @2, and
        // element 3 the number -1.5.
        c.array({"2", "@2", "-1.5"});
        c.stmt(rpn);
        Outcome r = run(c, imgs, asFloat());
        EXPECT_TRUE(r.result.ok()) << r.result.text();
        return r.results.empty() ? std::vector<double>{} : imageValues(r.results[0]);
    };
    // 2 + @1 gives 3 and 4, @2 + 1 gives 11 and 21, and 2.7 truncates to element 2.
    EXPECT_EQ(withArray("[ 1 a0 @1 +"), (std::vector<double>{3, 4}));
    EXPECT_EQ(withArray("[ 2 a0 1 +"), (std::vector<double>{11, 21}));
    EXPECT_EQ(withArray("[ 3 a0"), (std::vector<double>{-1.5, -1.5}));
    EXPECT_EQ(withArray("[ 2.7 a0"), (std::vector<double>{10, 20}));
    // A hand-made index outside the array is clamped; a row index picks per pixel.
    EXPECT_EQ(withArray("[ 9 a0"), (std::vector<double>{-1.5, -1.5}));
    // At x = 0 the index 1 picks the number 2. At x = 1 the index 2 picks @2's second pixel, 20.
    EXPECT_EQ(withArray("[ x 1 + a0"), (std::vector<double>{2, 20}));
}

// ---------------------------------------------------------------------------------------------
// Nulls

TEST(FormulaEval, NullInputsAndOutputs) {
    // The second pixel holds 0, the null value, so it is the only pixel whose result changes with
    // the null options.
    CDIB a = test::makeImage(4, 1, 16, {5, 0, 7, 9});
    a.setNull(0, 0); // 0 is null in @1
    CodeAsm c;
    c.stmt("@1 2 *");
    // Without null handling 0 is an ordinary value and the result has no null value.
    Outcome off = run(c, {&a});
    EXPECT_EQ(imageValues(off.results[0]), (std::vector<double>{10, 0, 14, 18}));
    EXPECT_FALSE(off.results[0].nullSpec().active());
    // Process Nulls as NaN, Output Nulls as NaN/Max: the null pixel becomes 65535 and null.
    FormulaOptions o;
    o.nullHandling = true;
    Outcome on = run(c, {&a}, o);
    // With null handling on, the null becomes NaN and NaN * 2 stays NaN. A 16-bit output writes it
    // as 65535, which also becomes the result's null value.
    EXPECT_EQ(imageValues(on.results[0]), (std::vector<double>{10, 65535, 14, 18}));
    EXPECT_EQ(on.results[0].nullSpec().value, 65535);
    // Float output keeps NaN.
    o.outputFormat = 34;
    Outcome fl = run(c, {&a}, o);
    EXPECT_TRUE(std::isnan(imageValues(fl.results[0])[1]));
    EXPECT_TRUE(fl.results[0].isNull(imageValues(fl.results[0])[1]));
    // Process Nulls as 100: evaluated as 100. Output Nulls as 3: NaN results are written as 3.
    o.outputFormat = 0;
    o.processNullsAs = 100;
    EXPECT_EQ(imageValues(run(c, {&a}, o).results[0]), (std::vector<double>{10, 200, 14, 18}));
    // Resetting processNullsAs to NaN makes the null produce NaN again, which outputNullsAs then
    // writes as 3.
    o.processNullsAs = kNaN;
    o.outputNullsAs = 3;
    Outcome three = run(c, {&a}, o);
    EXPECT_EQ(imageValues(three.results[0]), (std::vector<double>{10, 3, 14, 18}));
    EXPECT_EQ(three.results[0].nullSpec().value, 3);
    // A chosen output null beyond the type is stored clamped, and the null value says so.
    o.outputNullsAs = -7;
    Outcome neg = run(c, {&a}, o);
    // -7 lies below the 16-bit range and is stored as 0, and the null value is set to 0 to match
    // what was written.
    EXPECT_EQ(imageValues(neg.results[0]), (std::vector<double>{10, 0, 14, 18}));
    EXPECT_EQ(neg.results[0].nullSpec().value, 0);
}

// ---------------------------------------------------------------------------------------------
// Progress, cancel and threads

TEST(FormulaEval, CancelLeavesNoResultAndReplacesNothing) {
    // A 50 by 300 image, so that each pass makes several progress reports.
    CDIB a = test::makeImage(50, 300, 16, std::vector<double>(15000, 3));
    CodeAsm c;
    c.stmt("@1 1 +", 0).stmt("@1 2 *").stmt("@1 3 *");
    ThreadCount two(2); // 3 reports per pass
    // Cancelling at the first, third and sixth report stops the run at different points. The
    // sixth, in the second pass, comes after the first statement has run over its target @1. Even
    // so, in every case no result is returned, @1 is not marked modified, and end is called
    // exactly once.
    for (int at : {1, 3, 6}) {
        CancelAt p(at);
        FormulaOperation op;
        ASSERT_TRUE(op.SetCode(c.bytes()).ok());
        op.m_images = {&a};
        op.m_progress = &p;
        Result r = op.Run();
        EXPECT_TRUE(r.cancelled()) << at;
        EXPECT_TRUE(op.Results().empty());
        EXPECT_FALSE(op.IsModified(0));
        EXPECT_EQ(p.ends, 1);
    }
}

TEST(FormulaEval, ResultsDoNotDependOnTheThreadCount) {
    // A fixed seed keeps the data identical for every thread count. The 257 by 203 size and the
    // area starting at (3, 5) give lines that do not split evenly between threads.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::vector<double> va(257 * 203), vb(257 * 203);
    // @1's values are rounded to whole numbers, while @2 keeps fractions.
    for (double& v : va) v = std::round(u(rng));
    for (double& v : vb) v = u(rng);
    CDIB a = test::makeImage(257, 203, 17, va), b = test::makeImage(257, 203, 34, vb);
    CodeAsm c;
    c.loop(1, 2);
    // The statements cover a loop, a sel, a sin and sqrt chain, a division, a target on @2 and an
    // out17 statement, so every one of these paths must agree byte for byte.
    c.stmt("{0 @1 @2 * x y * + i0 / @1 100 > @2 sin sqrt @2 sel + }0")
        .stmt("@1 @2 - @1 @2 + /", 1)
        .stmt("out17 @2 1000 * y +");
    auto bytesOf = [](const CDIB& d) {
        auto b = d.dataBlock().bytes();
        return std::vector<std::byte>(b.begin(), b.end());
    };
    std::vector<std::vector<std::byte>> ref;
    for (int threads : {1, 2, 3, 8}) {
        ThreadCount tc(threads);
        Outcome r = run(c, {&a, &b}, asFloat(), Rect{3, 5, 250, 200});
        ASSERT_TRUE(r.result.ok());
        std::vector<std::vector<std::byte>> got;
        for (const CDIB& d : r.results) got.push_back(bytesOf(d));
        got.push_back(bytesOf(r.replaced[1]));
        // The single-thread run sets the reference. The later runs must match every result and
        // @2's replacement exactly.
        if (ref.empty()) ref = got;
        else EXPECT_EQ(got, ref) << threads << " threads";
    }
}

// ---------------------------------------------------------------------------------------------
// Malformed blocks

TEST(FormulaCodeCheck, MalformedBlocksAreRefused) {
    // A refused block must fail with BadFormulaCode and leave the operation without code.
    auto refused = [](const CodeAsm& c) {
        FormulaOperation op;
        Result r = op.SetCode(c.bytes());
        EXPECT_FALSE(op.HasCode());
        return !r.ok() && r.id() == Msg::BadFormulaCode;
    };
    {
        CodeAsm c;
        c.stmt("@1 +");
        EXPECT_TRUE(refused(c)) << "stack underflow";
    }
    {
        CodeAsm c;
        c.stmt("@1 @2");
        EXPECT_TRUE(refused(c)) << "two values left";
    }
    {
        CodeAsm c;
        c.stmt("out8");
        EXPECT_TRUE(refused(c)) << "no value";
    }
    {
        CodeAsm c;
        // Two numbers joined by a colon write a raw record, kind first and then value, which
        // allows records that no named token produces.
        c.stmt("@1 7:0");
        EXPECT_TRUE(refused(c)) << "unknown kind";
    }
    {
        CodeAsm c;
        c.stmt("@1 1:99");
        EXPECT_TRUE(refused(c)) << "unknown unary";
    }
    {
        CodeAsm c;
        c.stmt("@1 @1 4:60");
        EXPECT_TRUE(refused(c)) << "unknown binary";
    }
    {
        CodeAsm c;
        c.stmt("@0");
        EXPECT_TRUE(refused(c)) << "image 0";
    }
    {
        CodeAsm c;
        c.stmt("@65");
        EXPECT_TRUE(refused(c)) << "image 65";
    }
    {
        CodeAsm c;
        c.stmt("out9 @1");
        EXPECT_TRUE(refused(c)) << "8-bit signed output";
    }
    {
        CodeAsm c;
        c.stmt("47:2");
        EXPECT_TRUE(refused(c)) << "coordinate 2";
    }
    {
        CodeAsm c;
        c.stmt("1 a0");
        EXPECT_TRUE(refused(c)) << "no array";
    }
    {
        CodeAsm c;
        c.stmt("{0 @1 }0");
        EXPECT_TRUE(refused(c)) << "no loop block";
    }
    // With a start of 1 and an end of 10, a step of 0, a fraction, NaN or a negative step is
    // refused.
    for (double step : {0.0, 0.5, kNaN, -1.0}) {
        CodeAsm c;
        c.loop(1, 10, step);
        c.stmt("{0 @1 }0");
        EXPECT_TRUE(refused(c)) << "loop step " << step;
    }
    {
        CodeAsm c;
        // An infinite end could never be reached, so the block is refused before it runs.
        c.loop(1, std::numeric_limits<double>::infinity());
        c.stmt("{0 @1 }0");
        EXPECT_TRUE(refused(c)) << "endless loop";
    }
    {
        CodeAsm c;
        c.loop(1, 3);
        c.stmt("}0 @1 {0");
        EXPECT_TRUE(refused(c)) << "end before start";
    }
    {
        CodeAsm c;
        c.loop(1, 3);
        c.stmt("{0 @1");
        EXPECT_TRUE(refused(c)) << "start without end";
    }
    {
        CodeAsm c;
        c.stmt("@1 1e300 =");
        EXPECT_TRUE(refused(c)) << "assignment marker without a target";
    }
    {
        CodeAsm c;
        c.stmt("@1", 64);
        EXPECT_TRUE(refused(c)) << "target image 65";
    }
    {
        CodeAsm c;
        c.stmt("@1");
        // Word 2 gives the start of the auxiliary section, and moving it to 511 is refused.
        c.words()[2] = 511;
        EXPECT_TRUE(refused(c)) << "auxiliary section moved";
    }
    {
        CodeAsm c;
        c.stmt("@1");
        c.words()[3] = 200; // 200 records run past the main section
        EXPECT_TRUE(refused(c)) << "statement too long";
    }
    {
        CodeAsm c;
        c.stmt("@1");
        // Word 0 is the statement count, and 300 is refused.
        c.words()[0] = 300;
        EXPECT_TRUE(refused(c)) << "too many statements";
    }
    {
        CodeAsm c;
        // Word 512 is where the auxiliary section starts, the same offset the random blocks below
        // write into word 2.
        c.words()[512] = 1;
        c.words()[515] = 400;
        EXPECT_TRUE(refused(c)) << "auxiliary block too long";
    }
    {
        CodeAsm c;
        c.stmt("@1");
        // Word 1 is the highest image, and 65 lies beyond the 64 that references allow.
        c.words()[1] = 65;
        EXPECT_TRUE(refused(c)) << "highest image 65";
    }
    {
        FormulaOperation op;
        // A 4095-byte block is shorter than the 2048 words of a full block and is refused.
        std::vector<std::byte> shortBlock(4095);
        EXPECT_FALSE(op.SetCode(shortBlock).ok());
    }
    // Refusing a block leaves the operation without code, even when it had some before.
    FormulaOperation op;
    CodeAsm good;
    good.stmt("@1");
    ASSERT_TRUE(op.SetCode(good.bytes()).ok());
    CodeAsm badCode;
    badCode.stmt("+");
    // A refused block clears the code that an earlier SetCode had accepted, and Run then fails.
    EXPECT_FALSE(op.SetCode(badCode.bytes()).ok());
    EXPECT_FALSE(op.HasCode());
    EXPECT_FALSE(op.Run().ok());
}

TEST(FormulaCodeCheck, RandomDamageIsRefusedOrRunsSafely) {
    // Blocks with random words written into valid ones: each is either refused or runs to
    // the end without reading out of bounds (ASan watches) and ends its loops.
    CDIB a = test::makeImage(3, 2, 16, {1, 2, 3, 4, 5, 6});
    CodeAsm base;
    base.array({"@2", "3", "@1"});
    base.loop(1, 3);
    // The base block uses an array, a loop, a computed target, division, bitwise and, sqrt and
    // sel, so random damage reaches many record kinds.
    base.stmt("{1 [ i1 a0 x + y * 2 mod }1").stmt("[ 1 1 + T@[] = @1 @2 / 3 & @1 sqrt 5 sel", 0).title("damaged");
    std::mt19937 rng(42);
    int ran = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<std::uint16_t> w = base.words();
        // Each trial changes 1 to 4 words within the first 80 words of either the main section or
        // the section at word 512. Two thirds of the new values are below 70, close to valid field
        // values, and the rest are any 16-bit value.
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            const std::size_t at = rng() % 2 == 0 ? rng() % 80 : 512 + rng() % 80;
            w[at] = rng() % 3 == 0 ? static_cast<std::uint16_t>(rng()) : static_cast<std::uint16_t>(rng() % 70);
        }
        FormulaOperation op;
        // Blocks the check refuses are skipped; the rest must run to the end within bounds.
        if (!op.SetCode(w).ok()) continue;
        op.m_images = {&a, &a};
        CancelAt guard(500); // a damaged loop may be long, though never endless
        op.m_progress = &guard;
        Result r = op.Run();
        (void)r;
        ++ran;
    }
    // At least one damaged block must pass the checks, or the running half of this test would run
    // nothing.
    EXPECT_GT(ran, 0);
    // Entirely random blocks.
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<std::uint16_t> w(2048);
        for (auto& v : w) v = static_cast<std::uint16_t>(rng());
        // Every other random block gets the auxiliary offset the assembler uses, so it passes that
        // check and reaches the later ones.
        if (trial % 2) w[2] = 512;
        FormulaOperation op;
        if (op.SetCode(w).ok()) {
            CancelAt guard(500);
            op.m_progress = &guard;
            op.m_images = {&a};
            (void)op.Run();
        }
    }
}

TEST(FormulaCodeCheck, TitleAndHighestImage) {
    CodeAsm c;
    // The title is carried inside the block and read back by SetCode.
    c.stmt("@3 @1 +").title("ndvi.frm");
    FormulaOperation op;
    ASSERT_TRUE(op.SetCode(c.bytes()).ok());
    EXPECT_EQ(op.Title(), "ndvi.frm");
    EXPECT_EQ(op.StatementCount(), 1);
    EXPECT_EQ(op.HighestImage(), 3); // from the records even though word 1 says 0
}

// ---------------------------------------------------------------------------------------------
// A per-pixel reference interpreter on random formulas

namespace {

/// Evaluates a postfix token list for one pixel, obviously: one value per stack entry.
double referencePixel(const std::vector<std::string>& tokens, const std::vector<std::vector<double>>& imgs, int x,
                      int y, int width, const std::vector<std::vector<std::string>>& arrays) {
    // Holds every value in double precision, so it gives the exact value the row evaluator must
    // match before float output.
    std::vector<double> st;
    auto pop = [&] {
        if (st.empty()) return kNaN; // only while printing a part of a formula
        const double v = st.back();
        st.pop_back();
        return v;
    };
    auto image = [&](int n) {
        // An image number clamps between 1 and the bound count, as the evaluator does for
        // references above the bound images.
        n = std::max(1, std::min(n, static_cast<int>(imgs.size())));
        return imgs[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(y * width + x)];
    };
    // Converts to 64 bits: NaN reads 0, values beyond the range saturate, and others truncate
    // toward zero, so -1.5 becomes -1.
    auto i64 = [](double v) -> long long {
        if (std::isnan(v)) return 0;
        if (v >= 9223372036854775807.0) return INT64_MAX;
        if (v <= -9223372036854775808.0) return INT64_MIN;
        return static_cast<long long>(v);
    };
    for (const std::string& t : tokens) {
        if (t[0] == '@' && t.size() > 1 && t[1] != '[') st.push_back(image(std::atoi(t.c_str() + 1)));
        else if (t == "x") st.push_back(x);
        else if (t == "y") st.push_back(y);
        else if (t == "[") {
        } else if (t == "@[]") {
            // "[" only marks where an index starts and leaves the stack alone. "@[]" pops the
            // computed index, treats NaN or anything below 1 as 1, caps it at 64 and truncates it,
            // and image() then clamps it to the bound images.
            const double e = pop();
            st.push_back(image(std::isnan(e) || e < 1 ? 1 : e > 64 ? 64 : static_cast<int>(e)));
        } else if (t[0] == 'a' && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]))) {
            const auto& arr = arrays[static_cast<std::size_t>(std::atoi(t.c_str() + 1))];
            const double e = pop();
            const int n = static_cast<int>(arr.size());
            // Array indexes truncate and clamp to 1 through n. An element starting with @ reads
            // that image at this pixel; any other element is parsed as a number.
            const int i = std::isnan(e) || e < 1 ? 1 : e >= n ? n : static_cast<int>(e);
            const std::string& item = arr[static_cast<std::size_t>(i - 1)];
            st.push_back(item[0] == '@' ? image(std::atoi(item.c_str() + 1)) : std::strtod(item.c_str(), nullptr));
        } else if (t == "neg") st.push_back(-pop());
        else if (t == "not") {
            const double a = pop();
            // Unlike plain C++ logic, a NaN operand of not gives NaN, keeping a null a null.
            st.push_back(std::isnan(a) ? kNaN : a == 0 ? 1 : 0);
        } else if (t == "sqrt") st.push_back(std::sqrt(pop()));
        else if (t == "exp") st.push_back(std::exp(pop()));
        else if (t == "ln") st.push_back(std::log(pop()));
        else if (t == "log") st.push_back(std::log10(pop()));
        else if (t == "sin") st.push_back(std::sin(pop()));
        else if (t == "cos") st.push_back(std::cos(pop()));
        else if (t == "tan") st.push_back(std::tan(pop()));
        else if (t == "atan") st.push_back(std::atan(pop()));
        else if (t == "sel") {
            const double e = pop(), th = pop(), c = pop();
            // A NaN condition makes the whole sel NaN instead of picking a branch.
            st.push_back(std::isnan(c) ? kNaN : c != 0 ? th : e);
        } else if (t.size() <= 3 && std::string("+-*/^<><=>===<>modandor&|").find(t) != std::string::npos &&
                   !std::isdigit(static_cast<unsigned char>(t[0]))) {
            // Only binary operator names reach this branch; every other token, numbers included,
            // falls through to strtod at the end.
            const double b = pop(), a = pop();
            double r = 0;
            // Division by zero gives 0, mod by 0 or -1 gives 0, and & and | work on the saturated
            // 64-bit values.
            if (t == "+") r = a + b;
            else if (t == "-") r = a - b;
            else if (t == "*") r = a * b;
            else if (t == "/") r = b == 0 ? 0 : a / b;
            else if (t == "^") r = std::pow(a, b);
            else if (t == "<") r = a < b;
            else if (t == "<=") r = a <= b;
            else if (t == ">") r = a > b;
            else if (t == ">=") r = a >= b;
            else if (t == "==") r = a == b;
            else if (t == "<>") r = a != b;
            else if (t == "and") r = a != 0 && b != 0;
            else if (t == "or") r = a != 0 || b != 0;
            else if (t == "mod")
                r = std::isnan(a) || std::isnan(b) ? kNaN
                    : i64(b) == 0 || i64(b) == -1  ? 0
                                                   : static_cast<double>(i64(a) % i64(b));
            else if (t == "&" || t == "|") {
                if (std::isnan(a) || std::isnan(b)) r = kNaN;
                else r = static_cast<double>(t == "&" ? (i64(a) & i64(b)) : (i64(a) | i64(b)));
            }
            // Every operator gives NaN for a NaN operand (a null stays null).
            st.push_back(std::isnan(a) || std::isnan(b) ? kNaN : r);
        } else {
            st.push_back(std::strtod(t.c_str(), nullptr));
        }
    }
    // An empty stack, which only partial formulas leave, gives NaN.
    return st.empty() ? kNaN : st.back();
}

/// A random expression in postfix, of about `size` operators.
void randomExpr(std::mt19937& rng, int size, int images, std::vector<std::string>& out) {
    // The leaves include 0 for division and mod by zero, as well as a negative value and
    // fractions.
    static const char* leaves[] = {"x", "y", "0", "1", "2.5", "-3", "100", "0.001"};
    static const char* unary[] = {"neg", "not", "sqrt", "exp", "ln", "log", "sin", "cos", "tan", "atan"};
    static const char* binary[] = {"+",  "-", "*",  "/",  "^",  "and", "or", "<",
                                   "<=", ">", ">=", "==", "<>", "mod", "&",  "|"};
    if (size <= 0) {
        const unsigned k = rng() % 12;
        // Image leaves take a third of the draws and may name one image past the bound count,
        // which exercises clamping to the last image.
        if (k < 4) out.push_back("@" + std::to_string(1 + rng() % static_cast<unsigned>(images + 1)));
        else out.push_back(leaves[rng() % 8]);
        return;
    }
    // Of the 20 choices, 4 wrap a unary operator and 2 build a sel from three thirds of the size.
    // One builds a computed reference, one an array lookup, and 12 a binary operator whose two
    // sides share the size.
    const unsigned k = rng() % 20;
    if (k < 4) {
        randomExpr(rng, size - 1, images, out);
        out.push_back(unary[rng() % 10]);
    } else if (k < 6) {
        randomExpr(rng, size / 3, images, out);
        randomExpr(rng, size / 3, images, out);
        randomExpr(rng, size / 3, images, out);
        out.push_back("sel");
    } else if (k < 7) {
        out.push_back("[");
        // The index of a computed reference is always a single leaf.
        randomExpr(rng, 0, images, out);
        out.push_back("@[]");
    } else if (k < 8) {
        out.push_back("[");
        randomExpr(rng, size / 2, images, out);
        out.push_back("a0");
    } else {
        randomExpr(rng, size / 2, images, out);
        randomExpr(rng, size - 1 - size / 2, images, out);
        out.push_back(binary[rng() % 16]);
    }
}

} // namespace

TEST(FormulaEval, RowEvaluatorAgreesWithAPerPixelInterpreter) {
    const int w = 13, h = 7;
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-50, 50);
    std::vector<std::vector<double>> vals(3, std::vector<double>(static_cast<std::size_t>(w * h)));
    for (auto& img : vals)
        for (double& v : img) v = rng() % 5 == 0 ? std::round(u(rng)) : static_cast<float>(u(rng));
    // A planted 0 in @2 and a NaN in @3 ensure that division by zero and NaN propagation occur.
    vals[1][5] = 0;
    vals[2][9] = kNaN;
    std::vector<CDIB> imgs;
    for (auto& v : vals) imgs.push_back(test::makeImage(w, h, 34, v));
    const std::vector<const CDIB*> bound = {&imgs[0], &imgs[1], &imgs[2]};
    // This must match the array written into each block, because the reference reads the elements
    // from this text.
    const std::vector<std::vector<std::string>> arrays = {{"2", "@3", "-1.5", "@1"}};
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<std::string> tokens;
        // Each trial has between 1 and 12 operators.
        randomExpr(rng, 1 + static_cast<int>(rng() % 12), 3, tokens);
        std::string rpn;
        for (const auto& t : tokens) rpn += t + " ";
        CodeAsm c;
        c.array(arrays[0]);
        try {
            c.stmt(rpn);
        } catch (const std::exception&) {
            continue; // too long for one statement
        }
        Outcome r = run(c, bound, asFloat());
        ASSERT_TRUE(r.result.ok()) << rpn << ": " << r.result.text();
        const std::vector<double> got = imageValues(r.results[0]);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double want = referencePixel(tokens, vals, x, y, w, arrays);
                const double g = got[static_cast<std::size_t>(y * w + x)];
                // The reference value is clamped and rounded the way float output stores it.
                const double wf =
                    std::isnan(want) ? want : static_cast<float>(std::max(-kSingleMax, std::min(kSingleMax, want)));
                // On a mismatch, every prefix of the formula is evaluated and reported, so the
                // first token whose partial value looks wrong can be found. The assertion below
                // then stops the test.
                if (std::isnan(wf) != std::isnan(g) || (!std::isnan(wf) && wf != g)) {
                    std::vector<std::string> part;
                    for (const auto& t : tokens) {
                        part.push_back(t);
                        ADD_FAILURE() << t << " -> " << referencePixel(part, vals, x, y, w, arrays);
                    }
                }
                if (std::isnan(wf)) ASSERT_TRUE(std::isnan(g)) << rpn << " at " << x << "," << y << ": " << g;
                else ASSERT_EQ(g, wf) << rpn << " at " << x << "," << y;
            }
    }
}
