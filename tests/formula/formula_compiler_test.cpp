/*
 * Tests the formula compiler end to end. CFormulaCompiler::Compile takes source text and a title
 * and returns -1 on success or the offset of the first error. After a successful compile, code()
 * exposes a FormulaCode, which the show helpers below render as compact postfix strings such as
 * "-1: @1 @2 +" (the target word, a colon, then each record). Tests compare those strings with
 * hand-written sequences, check messages and offsets, and probe each size limit at and one past
 * its edge. Generated and random inputs then check that every accepted result passes
 * checkFormulaRecords and round-trips through bytes. Several tests reuse one compiler, so each
 * Compile must clear what the previous call left.
 */
#include "formula/formula_compiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// A compact spelling of one record, for comparing record sequences with hand-written ones.
std::string show(const FormulaRecord& r) {
    // Every kind but Number keeps its operand in the first word, so one signed read serves all of
    // them.
    const int v = r.intOperand();
    std::ostringstream o;
    switch (r.recordKind()) {
    case RecordKind::Unary: {
        static const char* const functions[] = {"sqrt", "exp", "ln", "log", "sin", "cos", "tan", "atan"};
        // Operands 0..7 are the eight functions, and the named constants beyond them are the
        // special unary markers; an unexpected operand prints with "unary?" so it still shows in a
        // failing comparison.
        if (v >= 0 && v < 8) return functions[v];
        if (v == kUnaryNot) return "not";
        if (v == kUnaryNegate) return "neg";
        if (v == kUnaryIndexStart) return "[";
        if (v == kUnaryComputedImage) return "@[]";
        if (v == kUnaryAssignMarker) return "=";
        o << "unary?" << v;
        break;
    }
    case RecordKind::ArrayElement:
        // The operand's sign selects the form. A value of 0 or more reads from auxiliary block v.
        // -1 is the computed-image target. -2 - n writes to auxiliary block n, so -2 prints as
        // to-elem0 and -3 as to-elem1.
        if (v >= 0) o << "elem" << v;
        else if (v == -1) o << "to@[]";
        else o << "to-elem" << (-v - 2);
        break;
    case RecordKind::Binary:
        switch (v) {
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
        // Single-character operators are stored as their character code; '+' is 43, as
        // SumOfTwoImages checks in word 16.
        default: return std::string(1, static_cast<char>(v));
        }
    case RecordKind::Select: o << "select" << v; break;
    case RecordKind::Image: o << "@" << v; break;
    case RecordKind::Number: o << r.number(); break;
    case RecordKind::Coordinate: return v == 0 ? "x" : v == 1 ? "y" : "coord?";
    case RecordKind::OutputType: o << "out" << v; break;
    case RecordKind::LoopStart: o << "loop" << v; break;
    case RecordKind::LoopEnd: o << "endloop" << v; break;
    case RecordKind::LoopVariable: o << "var" << v; break;
    default: o << "kind?" << r.kind;
    }
    return o.str();
}

std::string show(const FormulaBlock& b) {
    // The target prints as stored, so -1 is a new output image and 2 is image @3.
    std::string s = std::to_string(b.target()) + ":";
    for (int i = 0; i < b.recordCount(); ++i) s += " " + show(b.record(i));
    return s;
}

// Every statement block of a successful compilation, one string each.
std::vector<std::string> statements(const std::string& text) {
    // Expects success and a passing record check, and returns one string per statement; the vector
    // is empty when compilation failed.
    CFormulaCompiler c;
    const int r = c.Compile(text, "t");
    EXPECT_EQ(r, -1) << text << ": " << c.lastErrorMessage();
    std::vector<std::string> out;
    if (auto code = c.code()) {
        EXPECT_TRUE(checkFormulaRecords(*code)) << text;
    }
    if (auto code = c.code())
        for (int s = 0; s < code->statementCount(); ++s) out.push_back(show(code->statement(s)));
    return out;
}

// The records of a formula that compiles to one statement.
std::string one(const std::string& text) {
    const auto s = statements(text);
    EXPECT_EQ(s.size(), 1u) << text;
    return s.empty() ? std::string() : s[0];
}

std::string auxBlock(const FormulaCode& c, int i) { return show(c.aux(i)); }

struct Failure {
    int offset;
    std::string message;
};

// Expects a failure with no code and an offset equal to errorOffset, and returns both parts so
// tests can check either.
Failure failure(const std::string& text) {
    CFormulaCompiler c;
    const int r = c.Compile(text, "t");
    EXPECT_NE(r, -1) << text;
    EXPECT_FALSE(c.code()) << text;
    EXPECT_EQ(r, c.errorOffset());
    return {r, c.lastErrorMessage()};
}

std::string message(const std::string& text) { return failure(text).message; }

// On a failed compile it records a test failure and compiles "0;", so the dereference below always
// has a valid code to return.
FormulaCode compiled(CFormulaCompiler& c, const std::string& text, const std::string& title = "t") {
    EXPECT_EQ(c.Compile(text, title), -1) << text << ": " << c.lastErrorMessage();
    auto code = c.code();
    if (code) {
        EXPECT_TRUE(checkFormulaRecords(*code)) << text;
    }
    if (!code) {
        ADD_FAILURE() << "no code for " << text;
        c.Compile("0;");
        code = c.code();
    }
    return *code;
}

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

} // namespace

// ---- The edge cases every implementation must get right ------------------------------------

TEST(FormulaCompiler, SumOfTwoImages) {
    // The raw words show the layout behind the string. Word 3 is the record count, word 4 is
    // target -1, and the image record has kind 32 with operand 1 at word 6. The binary record at
    // word 15 has kind 4 with 43 ('+') at word 16. The block ends at word 19, so the title begins
    // at word 20.
    CFormulaCompiler c;
    const auto code = compiled(c, "@1 + @2;");
    ASSERT_EQ(code.statementCount(), 1);
    EXPECT_EQ(show(code.statement(0)), "-1: @1 @2 +");
    EXPECT_EQ(code.highestImage(), 2);
    EXPECT_EQ(code.auxCount(), 0);
    EXPECT_EQ(code.statement(0).firstWord(), 3);
    EXPECT_EQ(code.words()[3], 3);      // record count
    EXPECT_EQ(code.words()[4], 0xFFFF); // target -1
    EXPECT_EQ(code.words()[5], 32);     // image record
    EXPECT_EQ(code.words()[6], 1);
    EXPECT_EQ(code.words()[15], 4); // binary record
    EXPECT_EQ(code.words()[16], 43);
    EXPECT_EQ(code.words()[2], 512);
    EXPECT_EQ(code.title(), "t");
    EXPECT_EQ(code.words()[20], 't'); // title right after the block
}

TEST(FormulaCompiler, ImageTargetSetsTargetWordWithoutRecord) {
    // "@3 =" sets the target word to 2 and emits no record, and the target image alone raises word
    // 1 to 3.
    EXPECT_EQ(one("@3 = @1 * 2;"), "2: @1 2 *");
    CFormulaCompiler c;
    EXPECT_EQ(compiled(c, "@3 = @1 * 2;").highestImage(), 3);
}

TEST(FormulaCompiler, IfChainEmitsGroupsThenSelects) {
    // An if chain pushes every condition and value in source order, then one select2 per
    // condition, so the selects nest from the right. A missing else supplies the number 0.
    EXPECT_EQ(one("if (@1 > 10) 1 elseif (@1 > 5) 2 else 3;"), "-1: @1 10 > 1 @1 5 > 2 3 select2 select2");
    EXPECT_EQ(one("if (@1 > 10) 1 elseif (@1 > 5) 2;"), "-1: @1 10 > 1 @1 5 > 2 0 select2 select2");
    EXPECT_EQ(one("if (@1 > 100) 255;"), "-1: @1 100 > 255 0 select2");
    EXPECT_EQ(one("if (1) 2 elseif (3) 4 elseif (5) 6 else 7;"), "-1: 1 2 3 4 5 6 7 select2 select2 select2");
}

TEST(FormulaCompiler, SignBindsTighterThanPower) {
    // Unary minus binds to its operand before ^, so -2^2 is (-2)^2 = 4, and 2^-2 negates the
    // exponent.
    EXPECT_EQ(one("-2^2;"), "-1: 2 neg 2 ^");
    EXPECT_EQ(one("2^-2;"), "-1: 2 2 neg ^");
}

TEST(FormulaCompiler, PowerIsLeftAssociative) { EXPECT_EQ(one("2^3^2;"), "-1: 2 3 ^ 2 ^"); }

// mod shares the level of + and -, so 1 + 5 mod 3 is (1 + 5) mod 3, and 1 mod 5 * 3 is 1 mod 15.
TEST(FormulaCompiler, ModHasThePrecedenceOfPlus) {
    EXPECT_EQ(one("1 + 5 mod 3;"), "-1: 1 5 + 3 mod");
    EXPECT_EQ(one("1 mod 5 * 3;"), "-1: 1 5 3 * mod");
}

TEST(FormulaCompiler, UndefinedAndConstantTargets) {
    // The undefined-name error is reported at offset 1, just after the name.
    EXPECT_EQ(failure("a = 5;").message, "Undefined constant");
    EXPECT_EQ(failure("a = 5;").offset, 1);
    const auto f = failure("const a = 5; a = 5;");
    EXPECT_EQ(f.message, "Syntax error");
    EXPECT_EQ(f.offset, 16); // just after the '='
}

TEST(FormulaCompiler, ConstantArrayWithAnImage) {
    CFormulaCompiler c;
    // Array b becomes auxiliary block 0, holding one record per element. b[2] emits an index
    // start, the index expression and elem0. Indexes are 1-based and checked while compiling, so
    // b[4] is refused at the ']'. The image element raises word 1 only when an index selects it,
    // hence 4 here and 0 for b[1].
    const auto code = compiled(c, "const b = {2, @4, -1.5}; b[2] + 1;");
    EXPECT_EQ(show(code.statement(0)), "-1: [ 2 elem0 1 +");
    EXPECT_EQ(code.highestImage(), 4);
    ASSERT_EQ(code.auxCount(), 1);
    EXPECT_EQ(auxBlock(code, 0), "-1: 2 @4 -1.5");
    EXPECT_EQ(code.aux(0).firstWord(), 515);
    EXPECT_EQ(message("const b = {2, @4, -1.5}; b[4];"), "Invalid array index");
    EXPECT_EQ(failure("const b = {2, @4, -1.5}; b[4];").offset, 29); // at the ']'
    // A number element does not raise word 1.
    EXPECT_EQ(compiled(c, "const b = {2, @4, -1.5}; b[1];").highestImage(), 0);
}

TEST(FormulaCompiler, LoopChecks) {
    // The step may not be 0 and must point from start to end. An explicit -1 with equal bounds is
    // refused while the default step with equal bounds is accepted. Start and end truncate, and a
    // fractional step is accepted unless it truncates to 0.
    EXPECT_EQ(message("for i = 1, 10, 0 @1;"), "Invalid for loop");
    EXPECT_EQ(message("for i = 5, 5, -1 @1;"), "Invalid for loop");
    EXPECT_EQ(one("for i = 5, 5 @1;"), "-1: loop0 @1 endloop0");
    EXPECT_EQ(message("for i = 3, 1 @1;"), "Invalid for loop");
    EXPECT_EQ(message("for i = 1, 10, -1 @1;"), "Invalid for loop");
    EXPECT_EQ(message("for i = 1, 2, 0.5 @1;"), "Invalid for loop"); // the step truncates to 0
    EXPECT_EQ(message("for i = 1, 2, -0.5 @1;"), "Invalid for loop");
    EXPECT_EQ(one("for i = 3, 1, -1 @1;"), "-1: loop0 @1 endloop0");
    EXPECT_EQ(one("for i = 1.7, 1.2 @1;"), "-1: loop0 @1 endloop0"); // both truncate to 1
    EXPECT_EQ(one("for i = -3, -1, 1.5 @1;"), "-1: loop0 @1 endloop0");
}

// Image numbers must truncate to 1..64. @65 is refused at offset 3, just after the number, and a
// fraction such as 2.9 truncates to 2. @0.5 truncates to 0 and fails like @0.
TEST(FormulaCompiler, ImageNumbers) {
    const auto f = failure("@0;");
    EXPECT_EQ(f.message, "Syntax error"); // a bare @ followed by the number 0
    EXPECT_EQ(f.offset, 2);
    EXPECT_EQ(failure("@65;").message, "Invalid array index");
    EXPECT_EQ(failure("@65;").offset, 3);
    EXPECT_EQ(message("@-1;"), "Invalid array index");
    EXPECT_EQ(message("@99999999999;"), "Invalid array index");
    EXPECT_EQ(message("@1e999;"), "Invalid array index");
    CFormulaCompiler c;
    EXPECT_EQ(compiled(c, "@64;").highestImage(), 64);
    EXPECT_EQ(one("@ 2;"), "-1: @2"); // the number may follow after white space
    EXPECT_EQ(one("@+3;"), "-1: @3");
    EXPECT_EQ(one("@2.9;"), "-1: @2");
    EXPECT_EQ(message("@0.5;"), "Syntax error");
}

// Function names, keywords (IF, ELSE, NOT) and the coordinates X and Y match in any case. A
// function needs parentheses around its argument.
TEST(FormulaCompiler, FunctionNamesIgnoreCase) {
    EXPECT_EQ(one("SQRT(@1);"), "-1: @1 sqrt");
    EXPECT_EQ(one("Sqrt(@1);"), "-1: @1 sqrt");
    EXPECT_EQ(one("sqrt(@1);"), "-1: @1 sqrt");
    EXPECT_EQ(one("exp(1) + ln(1) + log(1) + sin(1) + cos(1) + tan(1) + ATAN(1);"),
              "-1: 1 exp 1 ln + 1 log + 1 sin + 1 cos + 1 tan + 1 atan +");
    EXPECT_EQ(one("IF (X) Y ELSE NOT x;"), "-1: x y x not select2");
    EXPECT_EQ(message("sqrt @1;"), "Syntax error");
}

TEST(FormulaCompiler, CommentsOnlyGiveZeroStatements) {
    CFormulaCompiler c;
    // A '#' comment runs to the end of its line. With no statements the title starts at word 3.
    auto code = compiled(c, "# one\n# two\n   # three", "title");
    EXPECT_EQ(code.statementCount(), 0);
    EXPECT_EQ(code.title(), "title");
    EXPECT_EQ(code.words()[3] & 0xFF, 't');
    code = compiled(c, "", "");
    EXPECT_EQ(code.statementCount(), 0);
    // The comment hides the rest of the line, including the ';' and @2 after it.
    EXPECT_EQ(one("@1; # comment ; @2;\n"), "-1: @1");
    EXPECT_EQ(statements("@1 # a comment between\n + @2;\n@3;"), (std::vector<std::string>{"-1: @1 @2 +", "-1: @3"}));
}

TEST(FormulaCompiler, MissingSemicolonAndTrailingDeclaration) {
    // A missing final ';' is reported at the end of the text, offset 6 for "@1; @2". A declaration
    // or output setting with no expression statement after it is also a syntax error.
    EXPECT_EQ(failure("@1 + @2").message, "Syntax error");
    EXPECT_EQ(failure("@1; @2").offset, 6);
    EXPECT_EQ(message("const a = 5;"), "Syntax error");
    EXPECT_EQ(message("set output 8;"), "Syntax error");
    EXPECT_EQ(message("@1 @2;"), "Syntax error");
    EXPECT_EQ(message(";"), "Syntax error");
}

// ---- Scanner -----------------------------------------------------------------------------

TEST(FormulaScanner, Numbers) {
    // Numbers accept a leading or trailing dot, exponents in either case and leading zeros.
    // Overflow reads as inf and underflow as 0, however many digits are written.
    EXPECT_EQ(one("1.5e3 + .5 + 5. + 2E-1 + 007;"), "-1: 1500 0.5 + 5 + 0.2 + 7 +");
    EXPECT_EQ(failure("1e;").offset, 2);      // 1, then the name e where ';' should be
    EXPECT_EQ(message(".;"), "Syntax error"); // a lone '.'
    EXPECT_EQ(failure("1 + . ;").offset, 5);
    EXPECT_EQ(one("1e999;"), "-1: inf");
    EXPECT_EQ(one("1e-999;"), "-1: 0");
    EXPECT_EQ(one(repeat("9", 400) + ";"), "-1: inf");
    EXPECT_EQ(one("0." + repeat("0", 400) + "1;"), "-1: 0");
}

TEST(FormulaScanner, Operators) {
    // <=, >=, == and <> are single tokens, while => and =< are not. '!' means not, & and | are
    // bitwise, and an unknown byte is reported at its own offset. Non-ASCII bytes and NUL are
    // refused, and \t, \r, \n, \v and \f all separate tokens.
    EXPECT_EQ(one("1 < 2;"), "-1: 1 2 <");
    EXPECT_EQ(one("1 <= 2 >= 3 == 4 <> 5 > 6;"), "-1: 1 2 <= 3 >= 4 == 5 <> 6 >");
    EXPECT_EQ(message("1 => 2;"), "Syntax error"); // '=' then '>'
    EXPECT_EQ(message("1 =< 2;"), "Syntax error");
    EXPECT_EQ(one("!1 & 2 | 3;"), "-1: 1 not 2 & 3 |");
    EXPECT_EQ(one("not 1 and 2 or 3;"), "-1: 1 not 2 and 3 or");
    EXPECT_EQ(failure("1 + $;").offset, 5);
    EXPECT_EQ(message("1 + \xE9;"), "Syntax error");
    EXPECT_EQ(message(std::string("1 +\0 2;", 7)), "Syntax error");
    EXPECT_EQ(one("1\t+\r\n2\v*\f3;"), "-1: 1 2 3 * +");
}

TEST(FormulaScanner, NamesAreCaseInsensitive) {
    EXPECT_EQ(one("const Abc = 2; aBC * ABC;"), "-1: 2 2 *");
    EXPECT_EQ(one("const a_1 = 3; A_1;"), "-1: 3");
    // Names may hold digits and underscores after a first letter, and compare without regard to
    // case.
    EXPECT_EQ(message("_a;"), "Syntax error"); // a name starts with a letter
}

TEST(FormulaScanner, NameLengthLimit) {
    const std::string n127 = "a" + repeat("b", 126);
    EXPECT_EQ(one("const " + n127 + " = 4; " + n127 + ";"), "-1: 4");
    const std::string n128 = n127 + "c";
    // A name of 127 characters is accepted. A 128-character name fails as a compiler error at
    // offset 6 + 128, just after the name.
    const auto f = failure("const " + n128 + " = 4; 1;");
    EXPECT_EQ(f.message, "Compiler error");
    EXPECT_EQ(f.offset, 6 + 128);
}

// ---- Expressions -------------------------------------------------------------------------

TEST(FormulaExpressions, Precedence) {
    // Comparisons are left-associative on one level. and, or, & and | share a lower level, also
    // left to right. Unary plus emits nothing, while each unary minus or not emits its own record.
    EXPECT_EQ(one("1 + 2 * 3;"), "-1: 1 2 3 * +");
    EXPECT_EQ(one("(1 + 2) * 3;"), "-1: 1 2 + 3 *");
    EXPECT_EQ(one("1 - 2 - 3;"), "-1: 1 2 - 3 -");
    EXPECT_EQ(one("1 / 2 * 3;"), "-1: 1 2 / 3 *");
    EXPECT_EQ(one("2 * 3 ^ 2;"), "-1: 2 3 2 ^ *");
    EXPECT_EQ(one("1 + 2 < 3 * 4;"), "-1: 1 2 + 3 4 * <");
    EXPECT_EQ(one("1 < 2 < 3;"), "-1: 1 2 < 3 <");
    EXPECT_EQ(one("1 < 2 and 3 > 4;"), "-1: 1 2 < 3 4 > and");
    EXPECT_EQ(one("1 or 2 and 3;"), "-1: 1 2 or 3 and"); // one level, left to right
    EXPECT_EQ(one("1 & 2 or 3 | 4;"), "-1: 1 2 & 3 or 4 |");
    EXPECT_EQ(one("- - 1;"), "-1: 1 neg neg");
    EXPECT_EQ(one("+ + 1;"), "-1: 1");
    EXPECT_EQ(one("not not @1;"), "-1: @1 not not");
    EXPECT_EQ(one("-x * y;"), "-1: x neg y *");
    EXPECT_EQ(message("1 +;"), "Syntax error");
    EXPECT_EQ(message("(1 + 2;"), "Syntax error");
    EXPECT_EQ(message("1 + 2);"), "Syntax error");
    EXPECT_EQ(message("1 * * 2;"), "Syntax error");
}

TEST(FormulaExpressions, Names) {
    // Constants fold into their values at each use. A constant bound to an image emits that image,
    // and any sign before the image is dropped. @[n] in a declaration truncates. Its image number
    // is checked only where the constant is used. A function name cannot be declared, and a loop
    // variable reads as var.
    EXPECT_EQ(one("x + y;"), "-1: x y +");
    EXPECT_EQ(one("const k = -2.5; k;"), "-1: -2.5");
    EXPECT_EQ(one("const k = - - +2; k;"), "-1: 2");
    EXPECT_EQ(one("const a = @3; a + 1;"), "-1: @3 1 +");
    EXPECT_EQ(one("const a = -@3; a;"), "-1: @3");    // the sign before an image is ignored
    EXPECT_EQ(one("const a = @[2.7]; a;"), "-1: @2"); // truncated
    EXPECT_EQ(one("const a = @[-+2]; 1;"), "-1: 1");
    EXPECT_EQ(one("const a = @70; 1;"), "-1: 1"); // checked only when used
    EXPECT_EQ(message("const a = @70; a;"), "Invalid array index");
    EXPECT_EQ(message("const a = @[-2]; a;"), "Invalid array index");
    EXPECT_EQ(message("const a = @[x]; a;"), "Syntax error");
    EXPECT_EQ(message("const a = b; 1;"), "Syntax error");
    EXPECT_EQ(message("const = 1; 1;"), "Syntax error");
    EXPECT_EQ(message("const a 1; 1;"), "Syntax error");
    EXPECT_EQ(message("const sqrt = 1; 1;"), "Syntax error");
    EXPECT_EQ(message("undefinedname + 1;"), "Undefined constant");
    EXPECT_EQ(one("for i = 1, 2 i;"), "-1: loop0 var0 endloop0");
    CFormulaCompiler c;
    // An image held by a constant raises word 1 only if the constant is used.
    EXPECT_EQ(compiled(c, "const a = @7; a;").highestImage(), 7);
    EXPECT_EQ(compiled(c, "const a = @7; 1;").highestImage(), 0);
    // A constant may be rebound; the latest binding counts.
    EXPECT_EQ(one("const a = 1; const a = 2; a;"), "-1: 2");
}

TEST(FormulaExpressions, ArraysAndComputedImages) {
    CFormulaCompiler c;
    // Arrays take auxiliary blocks in declaration order, so b is block 0 (elem0) and c is block 1
    // (elem1). A computed image @[...] emits an index start, its expression and @[]. Its number is
    // checked while compiling but never raises word 1.
    auto code = compiled(c, "const b = {1, 2, 3}; const c = {3, 1}; b[c[1]] + @[b[2]];");
    EXPECT_EQ(show(code.statement(0)), "-1: [ [ 1 elem1 elem0 [ [ 2 elem0 @[] +");
    EXPECT_EQ(auxBlock(code, 0), "-1: 1 2 3");
    EXPECT_EQ(auxBlock(code, 1), "-1: 3 1");
    EXPECT_EQ(code.highestImage(), 0); // a computed image number leaves word 1 alone
    EXPECT_EQ(one("const b = {1, 2}; b[2.9];"), "-1: [ 2.9 elem0");
    EXPECT_EQ(message("const b = {1, 2}; b[0.5];"), "Invalid array index");
    EXPECT_EQ(message("const b = {1, 2}; b[-1];"), "Invalid array index");
    EXPECT_EQ(message("const b = {1, 2}; b;"), "Syntax error");
    EXPECT_EQ(message("const b = {1, 2}; b[1;"), "Syntax error");
    EXPECT_EQ(message("const b = {}; 1;"), "Syntax error");
    EXPECT_EQ(message("const b = {1, }; 1;"), "Syntax error");
    EXPECT_EQ(message("const b = {1 2}; 1;"), "Syntax error");
    EXPECT_EQ(one("@[1 + 1];"), "-1: [ 1 1 + @[]");
    EXPECT_EQ(message("@[65];"), "Invalid array index");
    EXPECT_EQ(message("@[0];"), "Invalid array index");
    EXPECT_EQ(one("@[64];"), "-1: [ 64 @[]");
    EXPECT_EQ(message("@[sqrt(-1)];"), "Invalid array index"); // NaN
    // Index expressions cannot read pixel data.
    EXPECT_EQ(message("const b = {1, 2}; b[@1];"), "Syntax error");
    EXPECT_EQ(message("const b = {1, 2}; b[x];"), "Syntax error");
    EXPECT_EQ(message("@[y];"), "Syntax error");
    EXPECT_EQ(message("@[@[1]];"), "Syntax error");
    EXPECT_EQ(message("const a = @2; @[a];"), "Syntax error");
    EXPECT_EQ(message("const b = {1, 2}; const c = {@1, 1}; b[c[1]];"), "Syntax error");
    // c[2] selects the number 1 and not @1, so this index is computable.
    EXPECT_EQ(one("const b = {1, 2}; const c = {@1, 1}; b[c[2]];"), "-1: [ [ 2 elem1 elem0");
    // Selected image elements are checked and raise word 1; unselected ones are not.
    EXPECT_EQ(one("const b = {@70, 1}; b[2];"), "-1: [ 2 elem0");
    EXPECT_EQ(message("const b = {@70, 1}; b[1];"), "Invalid array index");
    // i runs over 1 and 2, selecting @9 and 1, so word 1 becomes 9 and the @12 in element 3 never
    // counts.
    code = compiled(c, "const b = {@9, 1, @12}; for i = 1, 2 b[i];");
    EXPECT_EQ(code.highestImage(), 9);
    EXPECT_EQ(compiled(c, "const b = {@9, 1, @12}; b[3];").highestImage(), 12);
}

TEST(FormulaExpressions, IndexesAreCheckedForEveryLoopValue) {
    const std::string b3 = "const b = {10, 20, 30}; ";
    // b takes auxiliary block 0, so the loop gets block 1, which is why the records read loop1 and
    // var1.
    EXPECT_EQ(one(b3 + "for i = 1, 3 b[i];"), "-1: loop1 [ var1 elem0 endloop1");
    EXPECT_EQ(message(b3 + "for i = 1, 4 b[i];"), "Invalid array index");
    EXPECT_EQ(message(b3 + "for i = 0, 3 b[i];"), "Invalid array index");
    // The check evaluates the index for each loop value: step 2 from 1 to 4 gives 1 and 3, while 1
    // to 5 also reaches 5.
    EXPECT_EQ(one(b3 + "for i = 1, 4, 2 b[i];"), "-1: loop1 [ var1 elem0 endloop1"); // 1, 3
    EXPECT_EQ(message(b3 + "for i = 1, 5, 2 b[i];"), "Invalid array index");         // 5
    EXPECT_EQ(one(b3 + "for i = 3, 1, -1 b[i];"), "-1: loop1 [ var1 elem0 endloop1");
    EXPECT_EQ(message(b3 + "for i = 3, 0, -1 b[i];"), "Invalid array index");
    EXPECT_EQ(one(b3 + "for i = 1, 6 b[(i - 1) mod 3 + 1];"), "-1: loop1 [ var1 1 - 3 mod 1 + elem0 endloop1");
    // The loop variable reads truncated: 1, 2.5, 4 give 1, 2 and 4.
    EXPECT_EQ(message(b3 + "for i = 1, 4, 1.5 b[i];"), "Invalid array index");
    EXPECT_EQ(one(b3 + "for i = 1, 3.9, 1.5 b[i];"), "-1: loop1 [ var1 elem0 endloop1");
    // Nested loops: every combination.
    EXPECT_EQ(one(b3 + "for i = 1, 2 for j = 0, 1 b[i + j];"), "-1: loop1 loop2 [ var1 var2 + elem0 endloop2 endloop1");
    EXPECT_EQ(message(b3 + "for i = 1, 2 for j = 0, 2 b[i + j];"), "Invalid array index");
    EXPECT_EQ(message(b3 + "for i = 1, 3 { @1; b[i + 1]; }"), "Invalid array index");
    // Computed images too.
    EXPECT_EQ(one("for i = 1, 64 @[i];"), "-1: loop0 [ var0 @[] endloop0");
    EXPECT_EQ(message("for i = 1, 65 @[i];"), "Invalid array index");
    // A long loop whose variable the index does not read costs nothing to check.
    EXPECT_EQ(one(b3 + "for i = 1, 1000000000 for j = 1, 3 b[j];"), "-1: loop1 loop2 [ var2 elem0 endloop2 endloop1");
}

TEST(FormulaExpressions, IndexCheckThatWouldTakeTooLongIsRefused) {
    // The loops run 100000000 times, and that count is refused with its own message rather than
    // checked.
    const auto f = failure("const b = {1}; for i = 1, 100000000 b[i mod 1 + 1];");
    EXPECT_EQ(f.message, "The loops around an array index run too many times to check the index.");
    // A loop whose value stops changing in floating point never passes its end.
    EXPECT_EQ(message("const b = {1}; for i = 1e17, 2e17 b[i - i + 1];"),
              "The loops around an array index run too many times to check the index.");
}

// ---- Statements and targets ----------------------------------------------------------------

TEST(FormulaStatements, Targets) {
    // A constant bound to @2 used as a target sets target word 1 without a record. Array and
    // computed-image targets emit index, target record, assign marker and value. With a second
    // array declared first, b is block 1 and writes via to-elem1.
    EXPECT_EQ(one("const o = @2; o = 1;"), "1: 1");
    EXPECT_EQ(one("const b = {1, 2}; b[2] = 5;"), "-1: [ 2 to-elem0 = 5");
    EXPECT_EQ(one("const a = {1}; const b = {1, 2}; b[1] = 5;"), "-1: [ 1 to-elem1 = 5");
    EXPECT_EQ(one("@[2] = @1;"), "-1: [ 2 to@[] = @1");
    // A possible target without '=' is read again as an expression: nothing is left over.
    EXPECT_EQ(one("@1 + 2;"), "-1: @1 2 +");
    EXPECT_EQ(one("const b = {1, 2}; b[1] * 2;"), "-1: [ 1 elem0 2 *");
    EXPECT_EQ(one("@[1] * 2;"), "-1: [ 1 @[] 2 *");
    EXPECT_EQ(one("const o = @2; o * 2;"), "-1: @2 2 *");
    EXPECT_EQ(one("@2;"), "-1: @2");
    EXPECT_EQ(one("@2 == 1;"), "-1: @2 1 =="); // == is not =
    // The last target in the text decides.
    EXPECT_EQ(one("if (1) @2 = 1 else @3 = 2;"), "2: 1 1 2 select2");
    EXPECT_EQ(one("if (1) @2 = 1 else 2;"), "1: 1 1 2 select2");
    // Names of other kinds are no targets.
    EXPECT_EQ(message("x = 1;"), "Syntax error");
    EXPECT_EQ(message("for i = 1, 2 i = 1;"), "Syntax error");
    EXPECT_EQ(message("@65 = 1;"), "Invalid array index");
    EXPECT_EQ(message("const b = {1, 2}; b[3] = 1;"), "Invalid array index");
    EXPECT_EQ(message("@1 = = 1;"), "Syntax error");
    EXPECT_EQ(message("@1 = @2 = 1;"), "Syntax error");
    CFormulaCompiler c;
    // Targets raise word 1 whether written as an image or through a constant.
    EXPECT_EQ(compiled(c, "@5 = 1;").highestImage(), 5);
    EXPECT_EQ(compiled(c, "const o = @6; o = 1;").highestImage(), 6);
}

TEST(FormulaStatements, OutputType) {
    // The record is a bit count, plus 1 for signed and plus 2 for float, so 16 s gives 17 and 32 f
    // gives 34. 0 is accepted with no type word. Only u, s, signed, sgn, f and float follow a
    // size. s and f after 8, and float after 16, are refused as undefined constants. Output
    // records join the next statement's records, so two settings stack in one statement.
    EXPECT_EQ(one("set output 8; @1 * 1000;"), "-1: out8 @1 1000 *");
    EXPECT_EQ(one("set output 8 u; 1;"), "-1: out8 1");
    EXPECT_EQ(one("set output 16; 1;"), "-1: out16 1");
    EXPECT_EQ(one("set output 16 U; 1;"), "-1: out16 1");
    EXPECT_EQ(one("set output 16 signed; 1;"), "-1: out17 1");
    EXPECT_EQ(one("set output 16 S; 1;"), "-1: out17 1");
    EXPECT_EQ(one("set output 32; 1;"), "-1: out32 1");
    EXPECT_EQ(one("set output 32 sgn; 1;"), "-1: out33 1");
    EXPECT_EQ(one("set output 32 float; 1;"), "-1: out34 1");
    EXPECT_EQ(one("SET OUTPUT 32 F; 1;"), "-1: out34 1");
    EXPECT_EQ(one("set output 0; 1;"), "-1: out0 1");
    EXPECT_EQ(one("set output 8.0; 1;"), "-1: out8 1");
    EXPECT_EQ(message("set output 32 unsigned; 1;"), "Syntax error"); // only the letter u
    EXPECT_EQ(message("set output 32 q; 1;"), "Syntax error");
    EXPECT_EQ(message("set output 8 s; 1;"), "Undefined constant");
    EXPECT_EQ(message("set output 8 f; 1;"), "Undefined constant");
    EXPECT_EQ(message("set output 16 float; 1;"), "Undefined constant");
    EXPECT_EQ(message("set output 0 u; 1;"), "Syntax error"); // no type word after 0
    EXPECT_EQ(message("set output 7; 1;"), "Syntax error");
    EXPECT_EQ(message("set output 8.5; 1;"), "Syntax error");
    EXPECT_EQ(message("set output -8; 1;"), "Syntax error");
    EXPECT_EQ(message("set 8; 1;"), "Syntax error");
    EXPECT_EQ(message("set output; 1;"), "Syntax error");
    EXPECT_EQ(one("set output 8; const k = 2; set output 16 s; k;"), "-1: out8 out17 2");
    EXPECT_EQ(statements("set output 8; 1; 2;"), (std::vector<std::string>{"-1: out8 1", "-1: 2"}));
}

TEST(FormulaStatements, ForLoops) {
    CFormulaCompiler c;
    // The loop ends in the statement that holds its body. Its auxiliary block holds two 0
    // placeholders, the current value set to the start, then start, end and step.
    auto code = compiled(c, "for i = 1, 3 { @1 = @1 + i; } @1;");
    ASSERT_EQ(code.statementCount(), 2);
    EXPECT_EQ(show(code.statement(0)), "0: loop0 @1 var0 + endloop0");
    EXPECT_EQ(show(code.statement(1)), "-1: @1");
    ASSERT_EQ(code.auxCount(), 1);
    // Placeholders, the current value set to the start, start, end, step.
    EXPECT_EQ(auxBlock(code, 0), "-1: 0 0 1 1 3 1");

    code = compiled(c, "for i = -2, -8, -3 @1;");
    EXPECT_EQ(auxBlock(code, 0), "-1: 0 0 -2 -2 -8 -3");

    // Each further statement in braces opens a block; the loop ends in the last one.
    code = compiled(c, "for i = 1, 2 { @1; set output 8; @2; @3 = i; } @4;");
    ASSERT_EQ(code.statementCount(), 4);
    EXPECT_EQ(show(code.statement(0)), "-1: loop0 @1");
    EXPECT_EQ(show(code.statement(1)), "-1: out8 @2");
    EXPECT_EQ(show(code.statement(2)), "2: var0 endloop0");
    EXPECT_EQ(show(code.statement(3)), "-1: @4");

    // Loops and arrays share the auxiliary numbering.
    code = compiled(c, "const b = {5, 6}; for i = 1, 2 for j = 1, 2 b[j]; for k = 1, 1 k;");
    ASSERT_EQ(code.auxCount(), 4);
    EXPECT_EQ(show(code.statement(0)), "-1: loop1 loop2 [ var2 elem0 endloop2 endloop1");
    EXPECT_EQ(show(code.statement(1)), "-1: loop3 var3 endloop3");
    EXPECT_EQ(auxBlock(code, 3), "-1: 0 0 1 1 1 1");
    EXPECT_EQ(code.aux(1).firstWord(), 515 + 2 + 10);

    // Nested braces: the inner closing brace ends the inner loop's statement.
    code = compiled(c, "for i = 1, 2 { for j = 1, 2 { @1; } @2; } @3;");
    ASSERT_EQ(code.statementCount(), 3);
    EXPECT_EQ(show(code.statement(0)), "-1: loop0 loop1 @1 endloop1");
    EXPECT_EQ(show(code.statement(1)), "-1: @2 endloop0");
    EXPECT_EQ(show(code.statement(2)), "-1: @3");

    // The declaration inside the loop body folds to 3 in the statement after it. A loop variable
    // may be named x, and it then reads as var instead of the coordinate.
    EXPECT_EQ(one("for i = 1, 2 if (i == 1) 5 else 6;"), "-1: loop0 var0 1 == 5 6 select2 endloop0");
    EXPECT_EQ(one("for i = 1, 2 const k = 3; k;"), "-1: loop0 3 endloop0");
    EXPECT_EQ(one("for x = 1, 2 x;"), "-1: loop0 var0 endloop0");

    // A closing brace ends the statement with no ';' after it, an empty body is refused, and each
    // statement inside braces needs its own ';'. Loop bounds must be plain numbers.
    EXPECT_EQ(message("for i = 1, 3 { @1; };"), "Syntax error"); // no ';' after the brace
    EXPECT_EQ(message("for i = 1, 3 { };"), "Syntax error");
    EXPECT_EQ(message("for i = 1, 3 { @1; "), "Syntax error");
    EXPECT_EQ(message("for i = 1, 3 { @1 }"), "Syntax error");
    EXPECT_EQ(message("for i = 1 @1;"), "Syntax error");
    EXPECT_EQ(message("for i 1, 2 @1;"), "Syntax error");
    EXPECT_EQ(message("for 1, 2 @1;"), "Syntax error");
    EXPECT_EQ(message("for i = a, 2 @1;"), "Syntax error");
    EXPECT_EQ(message("for i = @1, 2 @1;"), "Syntax error");
    EXPECT_EQ(message("for i = 1, 2;"), "Syntax error");
}

TEST(FormulaStatements, IfChainErrors) {
    // if needs parentheses, elseif and else need a preceding if, and an if cannot sit inside an
    // expression or directly after another if's condition.
    EXPECT_EQ(message("if @1 > 1 2;"), "Syntax error");
    EXPECT_EQ(message("if (@1 > 1 2;"), "Syntax error");
    EXPECT_EQ(message("elseif (1) 2;"), "Syntax error");
    EXPECT_EQ(message("else 2;"), "Syntax error");
    EXPECT_EQ(message("if (1) 2 else;"), "Syntax error");
    EXPECT_EQ(message("1 + if (1) 2;"), "Syntax error");
    EXPECT_EQ(message("if (1) if (2) 3;"), "Syntax error");
}

// ---- Errors --------------------------------------------------------------------------------

TEST(FormulaErrors, FirstErrorWins) {
    // Compilation stops at the first error, so the undefined name a is reported at offset 1 and
    // the later '$' and @99 never are.
    const auto f = failure("a; $; @99;");
    EXPECT_EQ(f.message, "Undefined constant");
    EXPECT_EQ(f.offset, 1);
    EXPECT_EQ(failure("@1;\n@2 +;\nq;").offset, 9); // just after the second ';'
}

TEST(FormulaErrors, CompilerIsReusable) {
    // A fresh compiler has no code and no error. Compile with only text succeeds here, and success
    // sets the error offset to -1 and the message to empty.
    CFormulaCompiler c;
    EXPECT_FALSE(c.code());
    EXPECT_EQ(c.lastError(), Msg::None);
    EXPECT_EQ(c.Compile("const a = 5; a;"), -1);
    EXPECT_EQ(c.errorOffset(), -1);
    EXPECT_EQ(std::string(c.lastErrorMessage()), "");
    EXPECT_NE(c.Compile("a;"), -1); // names are forgotten between compilations
    EXPECT_EQ(c.lastError(), Msg::FormulaUndefinedConstant);
    EXPECT_FALSE(c.code());
    // A built-in rebound by one formula means itself again in the next.
    EXPECT_EQ(c.Compile("const x = 5; x;"), -1);
    EXPECT_EQ(show(c.code()->statement(0)), "-1: 5");
    EXPECT_EQ(c.Compile("x;"), -1);
    EXPECT_EQ(show(c.code()->statement(0)), "-1: x");
    // A failed compilation followed by a good one leaves no trace.
    EXPECT_NE(c.Compile("const b = {1,2,3}; for i = 1, 3 @1 + ;"), -1);
    auto code = compiled(c, "@2;", "second");
    EXPECT_EQ(code.statementCount(), 1);
    EXPECT_EQ(code.auxCount(), 0);
    EXPECT_EQ(code.highestImage(), 2);
    EXPECT_EQ(code.title(), "second");
    EXPECT_EQ(code.words()[512], 0);
    EXPECT_EQ(code.words()[515], 0); // the old auxiliary block is gone
}

TEST(FormulaErrors, MessageNumbers) {
    // Each Msg value maps to a fixed text; the too-long, nesting and loop-count messages are
    // checked with their texts in the limit tests.
    EXPECT_EQ(std::string(messageText(Msg::FormulaCompilerError)), "Compiler error");
    EXPECT_EQ(std::string(messageText(Msg::FormulaSyntaxError)), "Syntax error");
    EXPECT_EQ(std::string(messageText(Msg::FormulaUndefinedConstant)), "Undefined constant");
    EXPECT_EQ(std::string(messageText(Msg::FormulaInvalidArrayIndex)), "Invalid array index");
    EXPECT_EQ(std::string(messageText(Msg::FormulaSymbolTableFull)), "Symbol table full");
    EXPECT_EQ(std::string(messageText(Msg::FormulaLexemesFull)), "Lexemes array full");
    EXPECT_EQ(std::string(messageText(Msg::FormulaInvalidForLoop)), "Invalid for loop");
}

// ---- Limits: at the limit and one past it ---------------------------------------------------

TEST(FormulaLimits, SymbolTable) {
    // 31 built-ins leave room for 68 names.
    std::string decl;
    // 31 built-ins plus 68 names fill the 99 entries. The 69th name fails at decl.size() + 7, just
    // after "const m".
    for (int i = 0; i < 68; ++i) decl += "const n" + std::to_string(i) + " = " + std::to_string(i) + "; ";
    EXPECT_EQ(one(decl + "n67;"), "-1: 67");
    const std::string text = decl + "const m = 1; 1;";
    const auto f = failure(text);
    EXPECT_EQ(f.message, "Symbol table full");
    EXPECT_EQ(f.offset, static_cast<int>(decl.size()) + 7);
    // The name was not stored: using it again fails the same way, not as a known name.
    EXPECT_EQ(message(decl + "m;"), "Symbol table full");
}

TEST(FormulaLimits, LexemeStore) {
    // 999 bytes, 112 used by the built-ins: 887 left. Six 127-character names take 768,
    // leaving 119: one name of 118 characters fills the store exactly.
    std::string decl;
    for (char c = 'a'; c < 'g'; ++c) decl += "const " + std::string(127, c) + " = 1; ";
    const std::string last(118, 'z');
    // The last name exactly fills the store, and one more character gives "Lexemes array full" at
    // the offset just after that name.
    EXPECT_EQ(one(decl + "const " + last + " = 7; " + last + ";"), "-1: 7");
    const std::string tooLong(119, 'z');
    const auto f = failure(decl + "const " + tooLong + " = 7; 1;");
    EXPECT_EQ(f.message, "Lexemes array full");
    EXPECT_EQ(f.offset, static_cast<int>(decl.size()) + 6 + 119);
    // The name that overflowed is not stored, so a later use of it fails the same way.
    EXPECT_EQ(message(decl + "const " + last + " = 7; q;"), "Lexemes array full");
}

TEST(FormulaLimits, MainSection) {
    // Words 3..511 hold the statements and the title. One block of 101 records ends at word
    // 510 and leaves two words: room for a title of three characters and its NUL.
    const std::string ones101 = "1" + repeat(" + 1", 50); // 101 records
    CFormulaCompiler c;
    // The 101 records end at word 510, and the title "abc" with its NUL fills words 510..511.
    // "abcd" needs one more byte, so it fails as too long at offset text size, the end of the
    // text.
    auto code = compiled(c, ones101 + ";", "abc");
    EXPECT_EQ(code.statement(0).recordCount(), 101);
    EXPECT_EQ(code.title(), "abc");
    auto f = c.Compile(ones101 + ";", "abcd");
    EXPECT_EQ(f, static_cast<int>(ones101.size()) + 1);
    EXPECT_EQ(c.lastError(), Msg::FormulaTooLong);
    EXPECT_EQ(message(ones101 + " + 1;"), "The formula is too long to compile.");
    // Many short statements.
    EXPECT_EQ(message(repeat("1;", 200)), "The formula is too long to compile.");
    // Each "1;" takes 2 + 5 = 7 words, so 72 statements fill words 3..506 and leave room for the
    // title "t", while 200 statements cannot fit.
    EXPECT_EQ(statements(repeat("1;", 72)).size(), 72u); // 72 * 7 = 504 words
    // A long title alone.
    EXPECT_EQ(c.Compile("1;", std::string(1003, 'T')), -1); // words 10..511: 1004 bytes
    EXPECT_EQ(c.code()->title().size(), 1003u);
    EXPECT_NE(c.Compile("1;", std::string(1004, 'T')), -1);
    EXPECT_EQ(c.lastError(), Msg::FormulaTooLong);
}

TEST(FormulaLimits, AuxiliarySection) {
    // Words 515..2047: 1533 words hold one array of 306 elements (2 + 1530 words).
    std::string items = "1";
    for (int i = 1; i < 306; ++i) items += ", " + std::to_string(i + 1);
    CFormulaCompiler c;
    // 306 elements take 2 + 1530 words of the 1533 available, and a 307th element does not fit.
    auto code = compiled(c, "const b = {" + items + "}; b[306];");
    EXPECT_EQ(code.aux(0).recordCount(), 306);
    EXPECT_EQ(message("const b = {" + items + ", 307}; 1;"), "The formula is too long to compile.");
    // Loops take 32 words each: 47 fit, the 48th does not.
    EXPECT_EQ(message(repeat("for i = 1, 1 ", 48) + "1;"), "The formula is too long to compile.");
    EXPECT_EQ(message(repeat("const a = {1}; ", 767) + "1;"), "The formula is too long to compile.");
}

TEST(FormulaLimits, Nesting) {
    // 150 nested parentheses compile. 5000 parentheses, 100000 unary minuses or 3000 mixed pairs
    // hit the nesting limit and fail with its message.
    EXPECT_EQ(one(repeat("(", 150) + "1" + repeat(")", 150) + ";"), "-1: 1");
    EXPECT_EQ(message(repeat("(", 5000) + "1" + repeat(")", 5000) + ";"),
              "The formula is nested too deeply to compile.");
    EXPECT_EQ(message(repeat("-", 100000) + "1;"), "The formula is nested too deeply to compile.");
    EXPECT_EQ(message(repeat("-(", 3000) + "1" + repeat(")", 3000) + ";"),
              "The formula is nested too deeply to compile.");
}

// ---- Random token soups: never a crash, and what compiles reads back through the view ---------

namespace {

// A random formula that is mostly well formed, so that deep rules are reached; the soups
// below then break some of them.
class FormulaGenerator {
public:
    explicit FormulaGenerator(unsigned seed) : m_rng(seed) {}
    std::string formula() {
        // The prelude declares array b (block 0, with @2 as its second element), array c, number k
        // and image constant a. Indexes below stay within their arrays, and c holds 2 and 1, so
        // @[c[n] + 1] names image 2 or 3.
        std::string t = "const b = {1, @2, 3}; const c = {2, 1}; const k = 2.5; const a = @3; ";
        const int statements = 1 + pick(3);
        for (int s = 0; s < statements; ++s) t += terminated(statement(0));
        return t;
    }

private:
    // pick(n) returns a value in 0..n-1 from the seeded generator, so every run builds the same
    // formulas.
    int pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }
    // A loop body in braces ends its statement; anything else needs a ';'.
    static std::string terminated(const std::string& s) { return s + (s.back() == '}' ? " " : "; "); }
    std::string statement(int depth) {
        std::string t;
        if (pick(4) == 0) t += "set output " + std::string(pick(2) ? "16 s" : "8") + "; ";
        // Beyond depth 1 only plain expressions are picked, so loops nest at most two deep. Loop
        // variables are named i0 and i1 by depth.
        switch (depth < 2 ? pick(6) : 5) {
        case 0:
            return t + "for i" + std::to_string(depth) + " = 1, " + std::to_string(1 + pick(3)) + " " +
                   statement(depth + 1);
        case 1:
            return t + "for j = 3, 1, -1 { " + terminated(statement(depth + 1)) + terminated(statement(depth + 1)) +
                   "}";
        case 2:
            return t + "if (" + expr(0) + ") " + expr(0) + " elseif (" + expr(0) + ") @2 = " + expr(0) +
                   (pick(2) ? " else " + expr(0) : "");
        case 3: return t + "@" + std::to_string(1 + pick(64)) + " = " + expr(0);
        case 4: return t + (pick(2) ? "b[c[1]] = " : "@[c[2]] = ") + expr(0);
        default: return t + expr(0);
        }
    }
    std::string expr(int depth) {
        // Past depth 3 a single digit ends the recursion.
        if (depth > 3) return std::to_string(pick(9));
        static const char* const ops[] = {"+", "-", "*", "/",  "^", "mod", "and", "or",
                                          "&", "|", "<", "<=", ">", ">=",  "==",  "<>"};
        static const char* const fns[] = {"sqrt", "exp", "ln", "log", "sin", "cos", "tan", "atan"};
        switch (pick(12)) {
        case 0: return "@" + std::to_string(1 + pick(8));
        case 1: return pick(2) ? "x" : "y";
        case 2: return "b[" + std::to_string(1 + pick(3)) + "]";
        case 3: return "@[c[" + std::to_string(1 + pick(2)) + "] + 1]";
        case 4: return std::string(fns[pick(8)]) + "(" + expr(depth + 1) + ")";
        case 5: return "-" + expr(depth + 1);
        case 6: return "not " + expr(depth + 1);
        case 7: return "k";
        case 8: return "a";
        case 9: return "(" + expr(depth + 1) + ")";
        default: return expr(depth + 1) + " " + ops[pick(16)] + " " + expr(depth + 1);
        }
    }
    std::mt19937 m_rng;
};

} // namespace

TEST(FormulaCompiler, GeneratedFormulasCompileAndBrokenOnesFailSafely) {
    FormulaGenerator gen(7);
    std::mt19937 rng(99);
    CFormulaCompiler c;
    int good = 0, broken = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text = gen.formula();
        const bool mutate = trial % 2 == 1;
        if (mutate) {
            // Delete, duplicate or replace a few characters.
            for (int m = 0; m < 3; ++m) {
                // Three edits per mutated trial delete up to four characters, copy up to six from
                // elsewhere, or replace one with a character common in formulas.
                const std::size_t at = rng() % text.size();
                switch (rng() % 3) {
                case 0: text.erase(at, 1 + rng() % 4); break;
                case 1: text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 6)); break;
                default: text[at] = "@[]{}(),;=-+x#.9"[rng() % 16]; break;
                }
                // Keeping the text non-empty keeps rng() % text.size() from dividing by zero on
                // the next edit.
                if (text.empty()) text = ";";
            }
        }
        const int r = c.Compile(text, "gen");
        // Any result lies between -1 and the text length.
        ASSERT_GE(r, -1);
        ASSERT_LE(r, static_cast<int>(text.size()));
        if (r == -1) {
            ++good;
            const auto code = c.code();
            ASSERT_TRUE(code) << text;
            EXPECT_TRUE(checkFormulaRecords(*code)) << text;
            if (!mutate) {
                EXPECT_GE(code->statementCount(), 1);
            }
            EXPECT_EQ(code->title(), "gen");
        } else {
            ++broken;
            // An unmutated formula may only fail on a size limit or an index check. A mutated one
            // may fail with any error.
            EXPECT_FALSE(mutate == false && c.lastError() != Msg::FormulaTooLong &&
                         c.lastError() != Msg::FormulaInvalidArrayIndex)
                << text << ": " << c.lastErrorMessage();
        }
    }
    // The thresholds confirm that both valid and invalid inputs were reached in numbers.
    EXPECT_GT(good, 1000);
    EXPECT_GT(broken, 300);
}

TEST(FormulaCompiler, RandomTokenSoupsCompileSafely) {
    // Pieces mix valid tokens, boundary images (@64, @65, @0), keywords, output words and unknown
    // bytes, joined by spaces in random order.
    static const char* const pieces[] = {
        "@1",     "@2",  "@64",  "@65", "@0",   "@",  "@[", "[",  "]",   "(",   ")",      "{",    "}",     ",",
        ";",      ";",   ";",    "+",   "-",    "*",  "/",  "^",  "mod", "and", "or",     "not",  "!",     "&",
        "|",      "<",   "<=",   ">",   ">=",   "==", "<>", "=",  "=",   "if",  "elseif", "else", "const", "set",
        "output", "for", "x",    "y",   "a",    "b",  "i",  "j",  "1",   "2",   "3",      "0",    "-1",    "2.5",
        "1e3",    ".",   "sqrt", "LOG", "#c\n", "8",  "16", "32", "s",   "f",   "u",      "$",    "\n"};
    std::mt19937 rng(20261207);
    int compiledCount = 0;
    CFormulaCompiler c;
    for (int trial = 0; trial < 4000; ++trial) {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 40);
        // Some soups start from a valid prefix so that deeper rules are reached.
        if (trial % 3 == 0) text = "const b = {1, @2, 3}; for i = 1, 3 ";
        if (trial % 5 == 0) text += "if (";
        for (int k = 0; k < n; ++k) {
            text += pieces[rng() % std::size(pieces)];
            text += ' ';
        }
        const int r = c.Compile(text, "soup");
        ASSERT_GE(r, -1);
        ASSERT_LE(r, static_cast<int>(text.size()));
        // A failure must leave no code and a set error, and a success must pass the record check,
        // stay at 64 images or below and round-trip through bytes unchanged.
        if (r != -1) {
            EXPECT_FALSE(c.code());
            EXPECT_NE(c.lastError(), Msg::None);
            continue;
        }
        ++compiledCount;
        const auto code = c.code();
        ASSERT_TRUE(code) << text;
        EXPECT_TRUE(checkFormulaRecords(*code)) << text;
        EXPECT_LE(code->highestImage(), 64);
        EXPECT_EQ(code->title(), "soup");
        auto again = FormulaCode::fromBytes(code->toBytes());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->words(), code->words());
    }
    EXPECT_GT(compiledCount, 0);
}

TEST(FormulaCompiler, DumpListsEveryRecord) {
    CFormulaCompiler c;
    const auto code = compiled(c,
                               "const b = {0.1, @2}; for i = 1, 2 { @3 = b[i] * -x; } set output 16 s;\n"
                               "if (@1 >= 2) @[1] = sqrt(y) mod 3 else not 1 & 2;",
                               "demo");
    // The dump prints a header line, then each statement with its target (@3 for target word 2,
    // "new image" for -1) and one line per record, then each auxiliary block. b is auxiliary 0 and
    // the loop is auxiliary 1 (placeholders 0 0, current 1, start 1, end 2, step 1). The negation
    // of x prints as "unary -".
    EXPECT_EQ(dumpFormulaCode(code), "statements 2, highest image 3, title \"demo\"\n"
                                     "statement 0 -> @3\n"
                                     "  loop 1\n"
                                     "  index\n"
                                     "  loop variable 1\n"
                                     "  element 0\n"
                                     "  x\n"
                                     "  unary -\n"
                                     "  binary *\n"
                                     "  end loop 1\n"
                                     "statement 1 -> new image\n"
                                     "  output 17\n"
                                     "  image 1\n"
                                     "  number 2\n"
                                     "  binary >=\n"
                                     "  index\n"
                                     "  number 1\n"
                                     "  target @[]\n"
                                     "  assign\n"
                                     "  y\n"
                                     "  unary sqrt\n"
                                     "  number 3\n"
                                     "  binary mod\n"
                                     "  number 1\n"
                                     "  unary not\n"
                                     "  number 2\n"
                                     "  binary &\n"
                                     "  select\n"
                                     "auxiliary 0\n"
                                     "  number 0.1\n"
                                     "  image 2\n"
                                     "auxiliary 1\n"
                                     "  number 0\n"
                                     "  number 0\n"
                                     "  number 1\n"
                                     "  number 1\n"
                                     "  number 2\n"
                                     "  number 1\n");
}
