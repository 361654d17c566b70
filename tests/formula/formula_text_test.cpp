// Formulas from text to pixels: the compiler's blocks run through the evaluator.
#include "formula/formula_compiler.h"
#include "formula/formula_eval.h"
#include "formula/formula_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tarnu;
using test::imageValues;

namespace {

// What a run of formula text leaves behind: the final status, the values and format code of each
// result in order, and for each input image a 1 or 0 modified flag with its replaced values, empty
// when unmodified.
struct TextRun {
    Result result;
    std::vector<std::vector<double>> results;
    std::vector<int> codes;
    std::vector<char> modified;
    std::vector<std::vector<double>> replaced;
};

// Compile returns -1 on success and otherwise the offset of the error, which becomes a failed
// result carrying the compiler's message; a failing SetCode also returns early with no results.
// After Run the results and flags are gathered even when Run failed, so callers check result
// first.
TextRun runText(const std::string& text, const std::vector<const CDIB*>& images, FormulaOptions options = {},
                Rect area = {}) {
    TextRun t;
    CFormulaCompiler c;
    const int offset = c.Compile(text, "test");
    if (offset >= 0) {
        t.result = Result::fail(c.lastError(), "at " + std::to_string(offset));
        return t;
    }
    FormulaOperation op;
    t.result = op.SetCode(*c.code());
    if (!t.result) return t;
    op.m_images = images;
    op.m_options = options;
    op.m_area = area;
    t.result = op.Run();
    for (const CDIB& d : op.Results()) {
        t.results.push_back(imageValues(d));
        t.codes.push_back(d.formatCode());
    }
    for (int i = 0; i < static_cast<int>(images.size()); ++i) {
        t.modified.push_back(op.IsModified(i) ? 1 : 0);
        // Replaced is read only for modified images; unmodified ones get an empty vector.
        t.replaced.push_back(op.IsModified(i) ? imageValues(*op.Replaced(i)) : std::vector<double>{});
    }
    return t;
}

/// The one result of a formula, as float output.
std::vector<double> floatResult(const std::string& text, const std::vector<const CDIB*>& images) {
    FormulaOptions o;
    // Code 34 is the output that "set output 32 float" selects, so values are compared without
    // integer rounding or clamping.
    o.outputFormat = 34;
    TextRun t = runText(text, images, o);
    EXPECT_TRUE(t.result.ok()) << text << ": " << t.result.text();
    EXPECT_EQ(t.results.size(), 1u) << text;
    // An empty vector on a missing result lets the caller's comparison fail instead of indexing an
    // empty list.
    return t.results.empty() ? std::vector<double>{} : t.results[0];
}

} // namespace

// The loop adds 1 + 2 + 3 = 6, so 65530 would reach 65536 and saturates at 65535. The assignment
// replaces image 1 and the trailing @1; makes the one result, equal to the replaced image.
TEST(FormulaText, LoopWithTargetChangesImageOneAndMakesOneResult) {
    CDIB a = test::makeImage(3, 1, 16, {0, 10, 65530});
    TextRun t = runText("for i = 1, 3 { @1 = @1 + i; } @1;", {&a});
    ASSERT_TRUE(t.result.ok()) << t.result.text();
    ASSERT_TRUE(t.modified[0]);
    EXPECT_EQ(t.replaced[0], (std::vector<double>{6, 16, 65535}));
    ASSERT_EQ(t.results.size(), 1u);
    EXPECT_EQ(t.results[0], t.replaced[0]);
}

TEST(FormulaText, EdgeCasesOfTheLanguage) {
    CDIB a = test::makeImage(4, 1, 16, {0, 50, 101, 300});
    // Division by zero gives 0, and an if without else gives 0 where its test is false.
    EXPECT_EQ(floatResult("@1 / 0;", {&a}), (std::vector<double>(4, 0)));
    EXPECT_EQ(floatResult("if (@1 > 100) 255;", {&a}), (std::vector<double>{0, 0, 255, 255}));
    EXPECT_EQ(floatResult("if (@1 > 100) 1 elseif (@1 > 5) 2 else 3;", {&a}), (std::vector<double>{3, 2, 1, 1}));
    // Unary minus binds before ^, giving (-2)^2 = 4; ^ groups from the left, giving (2^3)^2 = 64
    // rather than 512; mod binds looser than +, so 1 + 5 mod 3 is 6 mod 3 = 0.
    EXPECT_EQ(floatResult("-2^2;", {&a}), (std::vector<double>(4, 4)));
    EXPECT_EQ(floatResult("2^3^2;", {&a}), (std::vector<double>(4, 64)));
    EXPECT_EQ(floatResult("1 + 5 mod 3;", {&a}), (std::vector<double>(4, 0)));
    // Read as -7 mod (3 + 10 * (7 mod 0)): 7 mod 0 gives 0, and -7 mod 3 keeps the dividend's
    // sign, giving -1.
    EXPECT_EQ(floatResult("-7 mod 3 + 10 * (7 mod 0);", {&a}), (std::vector<double>(4, -1)));
    EXPECT_EQ(floatResult("SQRT(@1) == Sqrt(@1) and sqrt(@1) == sqrt(@1);", {&a}), (std::vector<double>(4, 1)));
    // 12 & 10 = 8 and 12 | 10 = 14, so 8 + 1400 = 1408.
    EXPECT_EQ(floatResult("(12 & 10) + (12 | 10) * 100;", {&a}), (std::vector<double>(4, 1408)));
    // not binds before +: for 0 and 50 the test is 0, giving 1 + !0 = 2; for 101 and 300 it is 1,
    // giving 0 + 1 = 1.
    EXPECT_EQ(floatResult("not (@1 > 60) + !0;", {&a}), (std::vector<double>{2, 2, 1, 1}));
    // The comment line is skipped and <> means not equal, so only 50 gives 0.
    EXPECT_EQ(floatResult("# only a comment\n@1 <> 50;", {&a}), (std::vector<double>{1, 0, 1, 1}));
}

TEST(FormulaText, XAndYOverASubArea) {
    CDIB a = test::makeImage(12, 5, 8, std::vector<double>(60, 99));
    const Rect area{1, 1, 11, 4}; // 10 columns, 3 lines
    TextRun t = runText("x; y;", {&a}, {}, area);
    ASSERT_TRUE(t.result.ok());
    ASSERT_EQ(t.results.size(), 2u);
    // x and y count from the area's corner, so pixel (1, 1) gives 0 and 0; results keep the full
    // 12 by 5 size, hence the index y * 12 + x, and pixels outside the area keep the input's 99.
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 11; ++x) {
            EXPECT_EQ(t.results[0][static_cast<std::size_t>(y * 12 + x)], x - 1);
            EXPECT_EQ(t.results[1][static_cast<std::size_t>(y * 12 + x)], y - 1);
        }
    EXPECT_EQ(t.results[0][0], 99);
}

TEST(FormulaText, OutputTypesAndTheWriteConversion) {
    CDIB a = test::makeImage(3, 1, 16, {1, 2, 300});
    TextRun eight = runText("set output 8; @1 * 1000;", {&a});
    ASSERT_TRUE(eight.result.ok());
    EXPECT_EQ(eight.codes[0], 8);
    // The 8-bit results saturate: 1000, 2000 and 300000 all become 255.
    EXPECT_EQ(eight.results[0], (std::vector<double>{255, 255, 255}));
    TextRun fl = runText("set output 32 float; @1 * 1e36; -@1 * 1e300;", {&a});
    ASSERT_TRUE(fl.result.ok());
    EXPECT_EQ(fl.codes[0], 34);
    // 1e36 is stored as the nearest float and 300 * 1e36 = 3e38 still fits; -1e300 lies beyond the
    // float range and clamps to the lowest float, -3.4028234663852886e38.
    EXPECT_EQ(fl.results[0][0], static_cast<double>(1e36f));
    EXPECT_EQ(fl.results[0][2], static_cast<double>(3e38f));
    EXPECT_EQ(fl.codes[1], 34); // still in force
    EXPECT_EQ(fl.results[1][0], -3.4028234663852886e38);
    CDIB b = test::makeImage(4, 1, 8, {0, 1, 254, 255});
    TextRun r = runText("@1 + 0.7;", {&b});
    EXPECT_EQ(r.codes[0], 8);
    // With no set output the result keeps the 8-bit input format and rounds: 0.7 becomes 1, 1.7
    // becomes 2, and both 254.7 and 255.7 end at 255.
    EXPECT_EQ(r.results[0], (std::vector<double>{1, 2, 255, 255}));
    TextRun s = runText("set output 16 s; @1 - 100;", {&b});
    EXPECT_EQ(s.codes[0], 17);
    // "16 s" selects code 17, a signed 16-bit output, so 0 - 100 stays -100.
    EXPECT_EQ(s.results[0], (std::vector<double>{-100, -99, 154, 155}));
}

TEST(FormulaText, TwoStatementsTwoResults) {
    CDIB a = test::makeImage(2, 1, 16, {1, 2});
    TextRun t = runText("@1 * 2; @1 * 3;", {&a});
    ASSERT_EQ(t.results.size(), 2u);
    // Each expression statement adds one result, in text order.
    EXPECT_EQ(t.results[0], (std::vector<double>{2, 4}));
    EXPECT_EQ(t.results[1], (std::vector<double>{3, 6}));
}

TEST(FormulaText, ConstantsArraysAndComputedReferences) {
    CDIB a = test::makeImage(2, 1, 16, {1, 2});
    CDIB b = test::makeImage(2, 1, 16, {10, 20});
    CDIB c = test::makeImage(2, 1, 16, {100, 200});
    CDIB d = test::makeImage(2, 1, 16, {1000, 2000});
    const std::vector<const CDIB*> four = {&a, &b, &c, &d};
    // Arrays are indexed from 1, so b[2] is image 4, giving 1000 + 1 and 2000 + 1; the formula
    // constant b is unrelated to the image b here.
    EXPECT_EQ(floatResult("const b = {2, @4, -1.5}; b[2] + 1;", four), (std::vector<double>{1001, 2001}));
    EXPECT_EQ(floatResult("const k = 2.5; const n = @3; n * k;", four), (std::vector<double>{250, 500}));
    // @[1 + 2] is image 3: 100 - 10 = 90 and 200 - 20 = 180.
    EXPECT_EQ(floatResult("@[1 + 2] - @[2];", four), (std::vector<double>{90, 180}));
    // Sum of all four through a loop over a computed reference into a target.
    TextRun t = runText("@1 = 0 * @1; for i = 1, 4 @1 = @1 + @[i] * (i > 1) + (i == 1) * 7; @1;", four);
    ASSERT_TRUE(t.result.ok()) << t.result.text();
    // The last result is the final @1;, after i = 1 adds 7 and i = 2 to 4 add images 2 to 4: 7 +
    // 10 + 100 + 1000 = 1117 and 7 + 20 + 200 + 2000 = 2227.
    EXPECT_EQ(t.results.back(), (std::vector<double>{1117, 2227}));
    // A computed target in a loop: @[i] = @[i] * 2 for i = 2, 3.
    TextRun u = runText("for i = 2, 3 @[i] = @[i] * 2; @2 + @3;", four);
    ASSERT_TRUE(u.result.ok()) << u.result.text();
    // Only images 2 and 3, at indices 1 and 2, are replaced; 2 * 10 + 2 * 100 = 220 and 2 * 20 + 2
    // * 200 = 440.
    EXPECT_TRUE(u.modified[1]);
    EXPECT_TRUE(u.modified[2]);
    EXPECT_FALSE(u.modified[0]);
    EXPECT_EQ(u.results.back(), (std::vector<double>{220, 440}));
    // An array of images as targets.
    TextRun v = runText("const t = {@2, @4}; for i = 1, 2 t[i] = t[i] + i; @2; @4;", four);
    ASSERT_TRUE(v.result.ok()) << v.result.text();
    // Assignments make no result, so only the two trailing statements count: image 2 gained 1 and
    // image 4 gained 2.
    ASSERT_EQ(v.results.size(), 2u);
    EXPECT_EQ(v.results[0], (std::vector<double>{11, 21}));
    EXPECT_EQ(v.results[1], (std::vector<double>{1002, 2002}));
}

TEST(FormulaText, NestedLoopsWithoutBraces) {
    CDIB a = test::makeImage(1, 1, 16, {0});
    // Without braces each for takes the next statement; the inner loop counts j from 3 down to 1
    // with step -1, and each pass adds one result: 13, 12, 11 for i = 1, then 23, 22, 21.
    TextRun t = runText("for i = 1, 2 for j = 3, 1, -1 @1 + 10 * i + j;", {&a});
    ASSERT_TRUE(t.result.ok()) << t.result.text();
    std::vector<double> got;
    for (const auto& r : t.results) got.push_back(r[0]);
    EXPECT_EQ(got, (std::vector<double>{13, 12, 11, 23, 22, 21}));
}

TEST(FormulaText, NullsThroughAFormula) {
    CDIB a = test::makeImage(3, 1, 34, {1, std::numeric_limits<double>::quiet_NaN(), 3});
    FormulaOptions o;
    o.nullHandling = true;
    o.outputFormat = 8;
    TextRun t = runText("@1 * 10;", {&a}, o);
    // With null handling on, the NaN pixel comes out as 255 in the 8-bit output, while 1 and 3
    // give 10 and 30.
    EXPECT_EQ(t.results[0], (std::vector<double>{10, 255, 30}));
    // processNullsAs makes the null pixel enter the formula as 2, so it computes 2 * 10 = 20.
    o.processNullsAs = 2;
    TextRun u = runText("@1 * 10;", {&a}, o);
    EXPECT_EQ(u.results[0], (std::vector<double>{10, 20, 30}));
}

namespace {

/// A random formula text from the grammar: declarations, loops, if chains, targets, arrays.
std::string randomExpr(std::mt19937& rng, int depth) {
    // The leaves k, i and b[1] resolve only through the declarations the caller puts before each
    // statement.
    static const char* leaves[] = {"@1", "@2", "x", "y", "3", "0.5", "k", "i", "b[1]", "@[2]"};
    static const char* ops[] = {"+",   "-",  "*", "/",  "^", "mod", "&",  "|",
                                "and", "or", "<", "<=", ">", ">=",  "==", "<>"};
    static const char* funcs[] = {"sqrt", "exp", "ln", "log", "sin", "cos", "tan", "atan"};
    if (depth <= 0) return leaves[rng() % 10];
    // Cases 3 and 4 fall to the default, so a binary operator is picked two times in five; each
    // level lowers depth, so recursion ends at leaves.
    switch (rng() % 5) {
    case 0: return std::string(funcs[rng() % 8]) + "(" + randomExpr(rng, depth - 1) + ")";
    case 1: return "-" + randomExpr(rng, depth - 1);
    case 2: return "not (" + randomExpr(rng, depth - 1) + ")";
    default: return "(" + randomExpr(rng, depth - 1) + " " + ops[rng() % 16] + " " + randomExpr(rng, depth - 1) + ")";
    }
}

std::string randomStatement(std::mt19937& rng) {
    // Two of six targets are empty, giving expression statements that add a result; the others
    // assign to an image, a computed image or an array element.
    static const char* targets[] = {"", "", "@1 = ", "@2 = ", "@[1 + 1] = ", "t[2] = "};
    std::string s;
    if (rng() % 4 == 0) s += "set output " + std::string(rng() % 2 ? "16 s" : "32 f") + "; ";
    const std::string target = targets[rng() % 6];
    // One statement in three becomes an if chain, and only its first branch carries the target;
    // one in four first switches the output type.
    if (rng() % 3 == 0)
        s += "if (" + randomExpr(rng, 1) + ") " + target + randomExpr(rng, 2) + " elseif (" + randomExpr(rng, 1) +
             ") " + randomExpr(rng, 1) + " else " + randomExpr(rng, 1);
    else s += target + randomExpr(rng, 3);
    return s;
}

} // namespace

TEST(FormulaText, EveryBlockTheCompilerMakesPassesTheEvaluatorsCheckAndRuns) {
    // Image b is float and holds zero and negative values, so division, ln and sqrt meet such
    // inputs.
    CDIB a = test::makeImage(5, 3, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    CDIB b = test::makeImage(5, 3, 34, {0.5, -1, 2, 0, 3, 1e6, -7, 8, 9, 0, 1, 2, 3, 4, 5});
    std::mt19937 rng(99);
    int compiled = 0;
    for (int trial = 0; trial < 300; ++trial) {
        // The prefix declares k, b and t for the random leaves and targets; statements outside a
        // loop get const i so the leaf i resolves there too.
        std::string text = "const k = 2.5; const b = {3, @2}; const t = {@1, @2}; ";
        const int statements = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < statements; ++i) {
            if (rng() % 3 == 0) text += "for i = 1, 2 { " + randomStatement(rng) + "; " + randomStatement(rng) + "; } ";
            else text += "const i = 1; " + randomStatement(rng) + "; ";
        }
        CFormulaCompiler c;
        // Texts the compiler rejects are skipped, but every accepted block must pass SetCode and
        // run; the final count makes sure enough of the 300 texts compile.
        if (c.Compile(text, "random") >= 0) continue;
        ++compiled;
        FormulaOperation op;
        Result r = op.SetCode(*c.code());
        ASSERT_TRUE(r.ok()) << text << ": " << r.text();
        op.m_images = {&a, &b};
        ASSERT_TRUE(op.Run().ok()) << text;
    }
    EXPECT_GT(compiled, 100);
}
