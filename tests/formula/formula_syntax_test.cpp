/*
 * Cuts a formula line into coloured spans of comments, numbers and keywords, each given as start,
 * length and kind, and pins the keyword list and the colour of each kind. Each case compares the
 * whole span list, so an extra, missing or shifted span fails, while names, operators and stray
 * characters get no span. A seeded random test checks span order and bounds on arbitrary lines.
 */
#include "formula/formula_syntax.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tarnu;

namespace {

using K = FormulaSyntax;

std::vector<FormulaSpan> spans(std::string_view s) { return formulaSyntaxSpans(s); }

} // namespace

TEST(FormulaSyntax, CommentRunsToTheEndOfTheLine) {
    EXPECT_EQ(spans("# all of it"), (std::vector<FormulaSpan>{{0, 11, K::Comment}}));
    // The comment starts at the # at offset 8 and takes the remaining 8 characters; of @1 only the
    // digit is coloured.
    EXPECT_EQ(spans("@1 * 2; # double"),
              (std::vector<FormulaSpan>{{1, 1, K::Number}, {5, 1, K::Number}, {8, 8, K::Comment}}));
    // Keywords and numbers inside a comment are part of it.
    EXPECT_EQ(spans("#if 3 sqrt"), (std::vector<FormulaSpan>{{0, 10, K::Comment}}));
}

TEST(FormulaSyntax, NumbersStartAtADigitAPointOrAMinus) {
    EXPECT_EQ(spans("12.5"), (std::vector<FormulaSpan>{{0, 4, K::Number}}));
    EXPECT_EQ(spans(".5+1"), (std::vector<FormulaSpan>{{0, 2, K::Number}, {3, 1, K::Number}}));
    EXPECT_EQ(spans("a = -3;"), (std::vector<FormulaSpan>{{4, 2, K::Number}}));
    // A minus joins the following digit even after an operand, so the 2 of this subtraction is
    // coloured as -2 from offset 2.
    EXPECT_EQ(spans("@1-2"), (std::vector<FormulaSpan>{{1, 1, K::Number}, {2, 2, K::Number}}));
    // An exponent needs a digit after it: 7e stops before the e, giving length 1, while 2.5E-3
    // takes its signed exponent for length 6.
    EXPECT_EQ(spans("1e5 2.5E-3 7e"),
              (std::vector<FormulaSpan>{{0, 3, K::Number}, {4, 6, K::Number}, {11, 1, K::Number}}));
    EXPECT_EQ(spans("-.25"), (std::vector<FormulaSpan>{{0, 4, K::Number}}));
}

TEST(FormulaSyntax, ALoneMinusOrPointIsSkippedUncoloured) {
    EXPECT_TRUE(spans("-").empty());
    EXPECT_TRUE(spans(".").empty());
    EXPECT_TRUE(spans("a - b").empty());
    // The first minus of --5 is followed by a minus, not a digit or point, so it is skipped and
    // the span begins at offset 1.
    EXPECT_EQ(spans("--5"), (std::vector<FormulaSpan>{{1, 2, K::Number}}));
    EXPECT_EQ(spans("x.-1"), (std::vector<FormulaSpan>{{2, 2, K::Number}}));
}

TEST(FormulaSyntax, KeywordsInAnyCaseAreBlue) {
    EXPECT_EQ(spans("SQRT(@1)"), (std::vector<FormulaSpan>{{0, 4, K::Keyword}, {6, 1, K::Number}}));
    // The names x and y and the operator > get no span, and keyword matching ignores case, so If
    // and ElseIf are coloured.
    EXPECT_EQ(spans("If (x > 1) 2 ElseIf (y) 3 else 4"), (std::vector<FormulaSpan>{{0, 2, K::Keyword},
                                                                                   {8, 1, K::Number},
                                                                                   {11, 1, K::Number},
                                                                                   {13, 6, K::Keyword},
                                                                                   {24, 1, K::Number},
                                                                                   {26, 4, K::Keyword},
                                                                                   {31, 1, K::Number}}));
    EXPECT_EQ(spans("set output 32 float;"),
              (std::vector<FormulaSpan>{{0, 3, K::Keyword}, {4, 6, K::Keyword}, {11, 2, K::Number}}));
    for (std::string_view word : {"sqrt", "exp", "ln", "log", "sin", "cos", "tan", "atan", "and", "not", "or", "mod",
                                  "if", "elseif", "else", "const", "set", "output", "for"})
        EXPECT_EQ(spans(word), (std::vector<FormulaSpan>{{0, static_cast<int>(word.size()), K::Keyword}})) << word;
}

TEST(FormulaSyntax, NamesAndCoordinatesAreLeftAlone) {
    EXPECT_TRUE(spans("x + y").empty());
    EXPECT_TRUE(spans("X").empty());
    // The 2 in sqrt2 and b_2 belongs to the name, so it gets no number span either.
    EXPECT_TRUE(spans("iffy sqrt2 b_2 formula").empty());                      // keywords only as whole names
    EXPECT_EQ(spans("a1 = 2"), (std::vector<FormulaSpan>{{5, 1, K::Number}})); // digits of a name
    EXPECT_EQ(spans("2x"), (std::vector<FormulaSpan>{{0, 1, K::Number}}));
    EXPECT_TRUE(spans("== <> & | !").empty()); // operator keywords start no name
}

TEST(FormulaSyntax, KeywordListHoldsEveryBuiltInButXAndY) {
    // The keyword lookup ignores case, includes operators such as <>, and matches only whole
    // words, so the prefix sqr is rejected.
    EXPECT_EQ(kFormulaKeywords.size(), 29u);
    EXPECT_TRUE(isFormulaKeyword("ELSEIF"));
    EXPECT_TRUE(isFormulaKeyword("<>"));
    EXPECT_FALSE(isFormulaKeyword("x"));
    EXPECT_FALSE(isFormulaKeyword("y"));
    EXPECT_FALSE(isFormulaKeyword("sqr"));
    EXPECT_EQ(formulaSyntaxColour(K::Comment), 0x008000u);
    EXPECT_EQ(formulaSyntaxColour(K::Number), 0xFF00FFu);
    EXPECT_EQ(formulaSyntaxColour(K::Keyword), 0x0000FFu);
}

TEST(FormulaSyntax, RandomLinesGiveOrderedSpansInsideTheLine) {
    // A fixed seed keeps the 2000 lines the same on every run; the alphabet mixes name letters,
    // number characters, #, @, operators, keyword letters and a tab.
    std::mt19937 rng(7);
    const std::string alphabet = "ab xyEe019.-+#_@;()sqrtIF\t";
    for (int i = 0; i < 2000; ++i) {
        std::string line(rng() % 40, ' ');
        for (char& c : line) c = alphabet[rng() % alphabet.size()];
        int end = 0;
        // Spans must come in order without overlap, be nonempty and end inside the line; comments
        // must begin at # and numbers at a minus, point or digit.
        for (const FormulaSpan& s : spans(line)) {
            ASSERT_GE(s.start, end) << line;
            ASSERT_GT(s.length, 0) << line;
            end = s.start + s.length;
            ASSERT_LE(end, static_cast<int>(line.size())) << line;
            const char first = line[static_cast<std::size_t>(s.start)];
            if (s.kind == K::Comment) {
                ASSERT_EQ(first, '#');
            }
            if (s.kind == K::Number) {
                ASSERT_TRUE(first == '-' || first == '.' || (first >= '0' && first <= '9'));
            }
        }
    }
}
