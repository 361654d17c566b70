// Formulas over images with nulls and values that saturate the output, 32-bit unsigned values
// through the integer operators, and the target of an if chain with several targets.
#include "formula/formula_compiler.h"
#include "formula/formula_eval.h"
#include "formula/formula_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tarnu;
using test::imageValues;

namespace {

constexpr int kU8 = 8, kS16 = 17, kU32 = 32, kF32 = 34;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Compiles and runs a formula; fails the test when either step fails.
FormulaOperation run(const std::string& text, const std::vector<const CDIB*>& images, FormulaOptions options = {}) {
    CFormulaCompiler c;
    EXPECT_EQ(c.Compile(text, "test"), -1) << text;
    FormulaOperation op;
    if (!c.code()) return op;
    EXPECT_TRUE(op.SetCode(*c.code()).ok()) << text;
    op.m_images = images;
    op.m_options = options;
    Result r = op.Run();
    EXPECT_TRUE(r.ok()) << text << ": " << r.text();
    return op;
}

/// Which pixels of an image are null.
std::vector<bool> nullMask(const CDIB& d) {
    std::vector<bool> m;
    for (double v : imageValues(d)) m.push_back(v != v || d.isNull(v));
    return m;
}

} // namespace

TEST(FormulaIntegerOperators, ThirtyTwoBitUnsignedValuesAreExact) {
    const CDIB a = test::makeImage(4, 1, kU32, {3000000007.0, 4294967293.0, 2147483648.0, 2147483651.0});
    struct Case {
        const char* text;
        std::vector<double> want;
    };
    const Case cases[] = {
        {"set output 32; @1 mod 10;", {7, 3, 8, 1}},
        {"set output 32; @1 | 0;", {3000000007.0, 4294967293.0, 2147483648.0, 2147483651.0}},
        {"set output 32; @1 & 4294967295;", {3000000007.0, 4294967293.0, 2147483648.0, 2147483651.0}},
        {"set output 32; @1 & 2147483648;", {2147483648.0, 2147483648.0, 2147483648.0, 2147483648.0}},
        {"set output 32; @1 | 1;", {3000000007.0, 4294967293.0, 2147483649.0, 2147483651.0}},
    };
    for (const Case& c : cases) {
        FormulaOperation op = run(c.text, {&a});
        ASSERT_EQ(op.Results().size(), 1u) << c.text;
        EXPECT_EQ(imageValues(op.Results()[0]), c.want) << c.text;
    }
}

TEST(FormulaTargets, TheLastTargetInTheTextDecides) {
    struct Case {
        const char* text;
        int replaced; // 0-based
    };
    const Case cases[] = {
        {"if (@1 > 20000) @[2] = 1 else @1 = 7;", 0},
        {"if (@1 > 20000) @1 = 1 else @[2] = 7;", 1},
        {"if (@1 > 20000) @2 = 1 else @1 = 7;", 0},
        {"if (@1 > 20000) @[1] = 1 elseif (@1 > 5) @[2] = 2 else @1 = 7;", 0},
        {"const b = {@1, @2}; if (@1 > 20000) b[1] = 1 else @2 = 7;", 1},
    };
    for (const Case& c : cases) {
        const CDIB a = test::makeImage(3, 1, kS16, {1, 30000, 10});
        const CDIB b = test::makeImage(3, 1, kS16, {5, 5, 5});
        FormulaOperation op = run(c.text, {&a, &b});
        EXPECT_TRUE(op.Results().empty()) << c.text;
        EXPECT_EQ(op.IsModified(c.replaced), true) << c.text;
        EXPECT_EQ(op.IsModified(1 - c.replaced), false) << c.text;
    }
}

TEST(FormulaNulls, ANaNResultInAnIntegerImageIsNull) {
    // sqrt of negative 16-bit values with the default options (no special null handling):
    // the NaN results are stored as 32767 and the image says that 32767 is null.
    const CDIB a = test::makeImage(4, 1, kS16, {-4, 16, -1, 32767});
    FormulaOperation op = run("sqrt(@1);", {&a});
    ASSERT_EQ(op.Results().size(), 1u);
    const CDIB& out = op.Results()[0];
    EXPECT_EQ(imageValues(out), (std::vector<double>{32767, 4, 32767, 181}));
    ASSERT_TRUE(out.nullSpec().active());
    EXPECT_EQ(out.nullSpec().value, 32767);
    EXPECT_EQ(nullMask(out), (std::vector<bool>{true, false, true, false}));
}

TEST(FormulaNulls, ANaNResultMovesValidValuesOffTheNullItGives) {
    // The same image holds a valid 32767 and a NaN: the valid one is stored as 32766.
    const CDIB a = test::makeImage(3, 1, kS16, {-4, 32767, 9});
    FormulaOperation op = run("if (@1 < 0) sqrt(@1) else @1;", {&a});
    ASSERT_EQ(op.Results().size(), 1u);
    const CDIB& out = op.Results()[0];
    EXPECT_EQ(imageValues(out), (std::vector<double>{32767, 32766, 9}));
    EXPECT_EQ(nullMask(out), (std::vector<bool>{true, false, false}));
    EXPECT_NE(op.ResultNote(0).find("1 valid value equal to the null value 32767 was stored as 32766"),
              std::string::npos)
        << op.ResultNote(0);
}

TEST(FormulaNulls, NullsAndSaturatedValuesThroughFormulas) {
    // 8-bit, no-data 0, a run of 255s; with null handling on every formula keeps exactly the
    // input's nulls null, whatever the output type and the "Output Nulls as" choice.
    const std::vector<double> v = {0, 255, 255, 17, 0, 200, 255, 1, 2, 0, 128, 255};
    CDIB a = test::makeImage(6, 2, kU8, v);
    a.setNull(0, 0);
    const std::vector<bool> want = nullMask(a);
    for (const char* text : {"@1;", "@1 * 2;", "@1 + 1000;", "@1 - 300;", "(@1 > 100) * 255;"})
        for (int format : {kU8, 16, kS16, kU32, 33, kF32})
            for (double outNull : {kNaN, 0.0, 255.0}) {
                FormulaOptions o;
                o.outputFormat = format;
                o.nullHandling = true;
                o.outputNullsAs = outNull;
                FormulaOperation op = run(text, {&a}, o);
                ASSERT_EQ(op.Results().size(), 1u);
                EXPECT_EQ(nullMask(op.Results()[0]), want) << text << " as " << format << ", nulls as " << outNull;
            }
}

TEST(FormulaNulls, PixelsOutsideTheAreaKeepTheirNulls) {
    // Only the middle column is processed; the others are copied, and their null pixels stay
    // null even without special null handling.
    CDIB a = test::makeImage(3, 2, kU8, {0, 5, 255, 255, 6, 0});
    a.setNull(0, 0);
    CFormulaCompiler c;
    ASSERT_EQ(c.Compile("@1 + 1;", "t"), -1);
    FormulaOperation op;
    ASSERT_TRUE(op.SetCode(*c.code()).ok());
    op.m_images = {&a};
    op.m_area = {1, 0, 2, 2};
    ASSERT_TRUE(op.Run().ok());
    const CDIB& out = op.Results()[0];
    EXPECT_EQ(nullMask(out), (std::vector<bool>{true, false, false, false, false, true}));
    EXPECT_EQ(imageValues(out)[1], 6);
    EXPECT_EQ(imageValues(out)[2], 254); // a valid 255 beside the null 255
}
