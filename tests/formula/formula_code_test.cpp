/*
 * Exercises the fixed-size word block that holds a compiled formula and the helpers that check and
 * evaluate it. The main section keeps the statement count in word 0, the highest image in word 1
 * and the auxiliary start, always 512, in word 2. Statements start at word 3, each a record count,
 * a target word and five-word records, and a NUL-terminated title follows them. The auxiliary
 * section keeps its count at word 512 and its blocks from word 515. Tests build raw word arrays
 * with the helpers below and pass them through FormulaCode::fromWords and fromBytes to check
 * accepted layouts and the refusal of malformed ones, then cover the scalar operators and the
 * record-stack check checkFormulaRecords.
 */
#include "formula/formula_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace tarnu;

namespace {

using Words = std::array<std::uint16_t, kFormulaCodeWords>;

// An empty but well-formed block: no statements, empty title, no auxiliary blocks.
Words emptyCode() {
    // Value-initialised, so every count and every title byte is zero. Only word 2 needs setting,
    // because fromWords refuses any other auxiliary start (see the 513 case below).
    Words w{};
    w[kCodeAuxStartWord] = kCodeAuxSection;
    return w;
}

// Writes one record as five consecutive words: the kind at at, then the four operand words. There
// is no bounds check, so callers must keep at + 4 inside the array.
void putRecord(Words& w, int at, const FormulaRecord& r) {
    w[static_cast<std::size_t>(at)] = r.kind;
    for (std::size_t k = 0; k < 4; ++k) w[static_cast<std::size_t>(at) + 1 + k] = r.operand[k];
}

} // namespace

// withInt stores the value as a 16-bit two's-complement word in operand[0], so -3 becomes 0xFFFD,
// and leaves the other operands zero; intOperand reads it back signed.
TEST(FormulaRecord, IntOperandIsTheFirstWordAsSigned16) {
    const auto r = FormulaRecord::withInt(RecordKind::ArrayElement, -3);
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.operand[0], 0xFFFD);
    EXPECT_EQ(r.operand[1], 0);
    EXPECT_EQ(r.intOperand(), -3);
}

// The double is stored low 16 bits first, so the word holding the sign and exponent of 1.0 lands
// in operand[3]. The loop checks exact round trips for zero, a negative, a huge value and the
// smallest subnormal.
TEST(FormulaRecord, NumberOperandIsLittleEndianDouble) {
    const auto r = FormulaRecord::withNumber(RecordKind::Number, 1.0); // 0x3FF0000000000000
    EXPECT_EQ(r.operand[0], 0);
    EXPECT_EQ(r.operand[1], 0);
    EXPECT_EQ(r.operand[2], 0);
    EXPECT_EQ(r.operand[3], 0x3FF0);
    for (double v : {0.0, -1.5, 3.14159, 1e300, -4.9e-324})
        EXPECT_EQ(FormulaRecord::withNumber(RecordKind::Number, v).number(), v);
}

// With no statements the title starts right at word 3, which is zero, so the title reads as empty.
TEST(FormulaCode, EmptyBlockReadsAsNoStatements) {
    auto c = FormulaCode::fromWords(emptyCode());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->statementCount(), 0);
    EXPECT_EQ(c->auxCount(), 0);
    EXPECT_EQ(c->highestImage(), 0);
    EXPECT_EQ(c->auxStart(), 512);
    EXPECT_EQ(c->title(), "");
}

// Statement 0 takes 2 header words plus 3 records of 5 words, that is words 3..19, so statement 1
// starts at 20. It takes 2 + 5 words, so the title starts at 27.
TEST(FormulaCode, ReadsStatementsTitleAndAuxiliaryBlocks) {
    Words w = emptyCode();
    w[0] = 2;
    w[1] = 2;
    // Statement 0 at word 3: @1 @2 +, target output.
    w[3] = 3;
    w[4] = 0xFFFF;
    putRecord(w, 5, FormulaRecord::withInt(RecordKind::Image, 1));
    putRecord(w, 10, FormulaRecord::withInt(RecordKind::Image, 2));
    putRecord(w, 15, FormulaRecord::withInt(RecordKind::Binary, '+'));
    // Statement 1 at word 20: 2.5, target @3.
    w[20] = 1;
    // A target word holds the image number minus one: 2 names image @3, and 0xFFFF reads as -1.
    w[21] = 2;
    putRecord(w, 22, FormulaRecord::withNumber(RecordKind::Number, 2.5));
    // Title "ab" at word 27.
    w[27] = 'a' | ('b' << 8);
    // One auxiliary block with one number.
    w[512] = 1;
    // Auxiliary count 1 sits at word 512, and the first auxiliary block starts at 515 with the
    // same count-then-target layout as a statement.
    w[515] = 1;
    w[516] = 0xFFFF;
    putRecord(w, 517, FormulaRecord::withNumber(RecordKind::Number, -7.0));

    auto c = FormulaCode::fromWords(w);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->statementCount(), 2);
    EXPECT_EQ(c->highestImage(), 2);
    EXPECT_EQ(c->statement(0).firstWord(), 3);
    EXPECT_EQ(c->statement(0).target(), -1);
    EXPECT_EQ(c->statement(0).recordCount(), 3);
    EXPECT_EQ(c->statement(0).record(2).intOperand(), '+');
    EXPECT_EQ(c->statement(1).firstWord(), 20);
    EXPECT_EQ(c->statement(1).target(), 2);
    EXPECT_EQ(c->statement(1).record(0).number(), 2.5);
    EXPECT_EQ(c->title(), "ab");
    ASSERT_EQ(c->auxCount(), 1);
    EXPECT_EQ(c->aux(0).record(0).number(), -7.0);

    // Bytes round trip, little-endian.
    const auto bytes = c->toBytes();
    // Each word becomes two bytes, low byte first, so word n sits at bytes 2n and 2n+1: word 4
    // (0xFFFF) gives byte 8 = 0xFF, and word 2 (512) gives bytes 4 and 5 = 0x00 and 0x02.
    EXPECT_EQ(bytes[4 * 2], std::byte{0xFF}); // target -1 of statement 0
    EXPECT_EQ(bytes[2 * 2], std::byte{0x00});
    EXPECT_EQ(bytes[2 * 2 + 1], std::byte{0x02}); // 512 = 0x0200
    auto back = FormulaCode::fromBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->words(), c->words());
}

TEST(FormulaCode, RefusesMalformedBlocks) {
    // Wrong auxiliary start.
    {
        Words w = emptyCode();
        // Every other word is valid, so the refusal comes from word 2 alone.
        w[2] = 513;
        EXPECT_FALSE(FormulaCode::fromWords(w));
    }
    // Wrong sizes.
    {
        Words w = emptyCode();
        // Sizes are exact: a span one word short or a buffer one byte short is refused, not
        // padded.
        EXPECT_FALSE(FormulaCode::fromWords(std::span<const std::uint16_t>(w.data(), 2047)));
        std::vector<std::byte> b(4095);
        EXPECT_FALSE(FormulaCode::fromBytes(b));
    }
    // A statement count that walks off the main section.
    {
        Words w = emptyCode();
        // Every statement needs at least two header words, so 0xFFFF statements cannot fit in
        // words 3..511.
        w[0] = 0xFFFF;
        EXPECT_FALSE(FormulaCode::fromWords(w));
    }
    // A record count that runs past word 511.
    {
        Words w = emptyCode();
        w[0] = 1;
        w[3] = 102; // 3 + 2 + 510 = 515 > 512
        EXPECT_FALSE(FormulaCode::fromWords(w));
        // The largest possible record count is refused the same way.
        w[3] = 0xFFFF;
        EXPECT_FALSE(FormulaCode::fromWords(w));
    }
    // Statements that fill the section leave no room for the title's NUL.
    {
        Words w = emptyCode();
        w[0] = 1;
        // The 101 records fill words 5..509, so only words 510 and 511 remain for the title. Four
        // 'A' bytes leave no NUL and are refused. With 0x0041 the low byte of word 511 is 'A' and
        // the high byte is the NUL, giving "AAA".
        w[3] = 101; // ends at word 510: the title word 510 ... 511 must hold a NUL
        for (int i = 0; i < 101; ++i) putRecord(w, 5 + 5 * i, FormulaRecord::withNumber(RecordKind::Number, 1.0));
        w[510] = 0x4141;
        w[511] = 0x4141;
        EXPECT_FALSE(FormulaCode::fromWords(w));
        w[511] = 0x0041;
        auto c = FormulaCode::fromWords(w);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->title(), "AAA");
    }
    // Unknown record kind, bad target, bad highest image.
    {
        // The cases bracket the accepted ranges. Kind 3 is refused where the image kind 32 is
        // accepted. Target 64 and 0xFFFE (-2) are refused while 63 and 0xFFFF (-1) are accepted. A
        // highest-image word of 65 is refused.
        Words w = emptyCode();
        w[0] = 1;
        w[3] = 1;
        w[4] = 0xFFFF;
        putRecord(w, 5, FormulaRecord::withInt(RecordKind::Image, 1));
        EXPECT_TRUE(FormulaCode::fromWords(w));
        w[5] = 3;
        EXPECT_FALSE(FormulaCode::fromWords(w));
        w[5] = 32;
        w[4] = 64;
        EXPECT_FALSE(FormulaCode::fromWords(w));
        w[4] = 0xFFFE;
        EXPECT_FALSE(FormulaCode::fromWords(w));
        w[4] = 63;
        EXPECT_TRUE(FormulaCode::fromWords(w));
        w[1] = 65;
        EXPECT_FALSE(FormulaCode::fromWords(w));
    }
    // Auxiliary blocks past the end of the block.
    {
        Words w = emptyCode();
        w[512] = 1;
        w[515] = 307; // 515 + 2 + 1535 = 2052 > 2048
        EXPECT_FALSE(FormulaCode::fromWords(w));
        // 515 + 2 + 306 * 5 = 2047 fits once every record carries a kind fromWords accepts.
        // Raising the count to two blocks leaves the second block no room.
        w[515] = 306;
        for (int i = 0; i < 306; ++i) w[517 + 5 * static_cast<std::size_t>(i)] = 40;
        EXPECT_TRUE(FormulaCode::fromWords(w));
        w[512] = 2;
        EXPECT_FALSE(FormulaCode::fromWords(w));
    }
}

// Fuzzes fromWords with a fixed seed. Every block it accepts must keep its statements inside the
// main section, carry only known record kinds, keep its auxiliary blocks inside 2048 words and
// have a title shorter than the main section's 1024 bytes.
TEST(FormulaCode, RandomWordsNeverReadOutOfBounds) {
    std::mt19937 rng(12345);
    int accepted = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Words w = emptyCode();
        // Small counts so that some blocks are accepted.
        w[0] = static_cast<std::uint16_t>(rng() % 4);
        w[512] = static_cast<std::uint16_t>(rng() % 3);
        for (int i = 3; i < 40; ++i) w[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(rng() % 6);
        for (int i = 515; i < 560; ++i) w[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(rng() % 6);
        // Half the trials overwrite one random word anywhere with a random value, so the count,
        // target, kind and title checks are each hit somewhere.
        if (trial % 2) w[static_cast<std::size_t>(rng() % 2048)] = static_cast<std::uint16_t>(rng());
        auto c = FormulaCode::fromWords(w);
        if (!c) continue;
        ++accepted;
        for (int s = 0; s < c->statementCount(); ++s) {
            auto b = c->statement(s);
            EXPECT_LE(b.endWord(), 512);
            for (int r = 0; r < b.recordCount(); ++r) EXPECT_TRUE(isKnownRecordKind(b.record(r).kind));
        }
        for (int a = 0; a < c->auxCount(); ++a) EXPECT_LE(c->aux(a).endWord(), 2048);
        EXPECT_LT(c->title().size(), 1024u);
    }
    EXPECT_GT(accepted, 0);
}

// Division and mod by zero yield 0. Mod works on truncated integers with the sign of the dividend,
// as C++ % does: 7.9 mod 3.2 is 7 mod 3 = 1, and -7 mod 3 = -1. -2147483648 mod -1 gives 0. Mod
// and bitwise or keep values above the 32-bit signed range, such as 3000000007 and 4294967295.
// Logical results are 0 or 1.
TEST(FormulaOperators, ScalarSemantics) {
    EXPECT_EQ(applyBinary('/', 5, 0), 0.0);
    EXPECT_EQ(applyBinary('/', 5, 2), 2.5);
    EXPECT_EQ(applyBinary('^', -2, 2), 4.0);
    EXPECT_EQ(applyBinary(kTokMod, 7.9, 3.2), 1.0);
    EXPECT_EQ(applyBinary(kTokMod, -7, 3), -1.0);
    EXPECT_EQ(applyBinary(kTokMod, 7, -3), 1.0);
    EXPECT_EQ(applyBinary(kTokMod, 7, 0), 0.0);
    EXPECT_EQ(applyBinary(kTokMod, -2147483648.0, -1), 0.0);
    EXPECT_EQ(applyBinary(kTokBand, 12, 10), 8.0);
    EXPECT_EQ(applyBinary(kTokBor, 12, 10), 14.0);
    EXPECT_EQ(applyBinary(kTokBor, 4294967295.0, 0), 4294967295.0);
    EXPECT_EQ(applyBinary(kTokMod, 3000000007.0, 10), 7.0);
    EXPECT_EQ(applyBinary(kTokAnd, 2, 0), 0.0);
    EXPECT_EQ(applyBinary(kTokOr, 2, 0), 1.0);
    EXPECT_EQ(applyBinary(kTokLe, 2, 2), 1.0);
    EXPECT_EQ(applyBinary(kTokNe, 2, 2), 0.0);
    EXPECT_EQ(applyUnary(kUnaryNot, 0), 1.0);
    EXPECT_EQ(applyUnary(kUnaryNot, -3), 0.0);
    EXPECT_EQ(applyUnary(kUnaryNegate, 3), -3.0);
    // log is base 10, so log(1000) is 3; sqrt of a negative value gives NaN.
    EXPECT_EQ(applyUnary(static_cast<int>(FormulaFunction::Log), 1000), 3.0);
    EXPECT_TRUE(std::isnan(applyUnary(static_cast<int>(FormulaFunction::Sqrt), -1)));
    // truncToInt32 truncates toward zero, saturates out-of-range values and maps NaN to the
    // minimum int32.
    EXPECT_EQ(truncToInt32(1e300), 2147483647);
    EXPECT_EQ(truncToInt32(-2.9), -2);
    EXPECT_EQ(truncToInt32(std::numeric_limits<double>::quiet_NaN()), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(truncToInt64(-1e300), std::numeric_limits<std::int64_t>::min());
}

namespace {

// One statement holding the given records, and optionally one loop block as auxiliary block 0.
std::optional<FormulaCode> withRecords(const std::vector<FormulaRecord>& records, bool loopBlock) {
    // One statement of the given records with target -1 (new output). Records start at word 5 and
    // step by five words.
    Words w = emptyCode();
    w[0] = 1;
    w[3] = static_cast<std::uint16_t>(records.size());
    w[4] = 0xFFFF;
    for (std::size_t i = 0; i < records.size(); ++i) putRecord(w, 5 + 5 * static_cast<int>(i), records[i]);
    if (loopBlock) {
        w[512] = 1;
        // The loop block holds six numbers, the size of the loop blocks the compiler writes (two
        // placeholders, current value, start, end, step), so LoopStart 0 and LoopEnd 0 have a
        // block 0 to name.
        w[515] = 6;
        w[516] = 0xFFFF;
        for (int i = 0; i < 6; ++i) putRecord(w, 517 + 5 * i, FormulaRecord::withNumber(RecordKind::Number, 1.0));
    }
    return FormulaCode::fromWords(w);
}

FormulaRecord rec(RecordKind k, int v) { return FormulaRecord::withInt(k, v); }
FormulaRecord num(double v) { return FormulaRecord::withNumber(RecordKind::Number, v); }

} // namespace

// checkFormulaRecords tracks the value stack. Every statement must end with exactly one value, and
// Select 2 needs three values: a condition and two choices. A target record (ArrayElement with a
// negative operand) and the assign marker must appear together. Operands must name an existing
// auxiliary block, a valid image or coordinate, and a known operator or output type. Loop starts
// and ends must pair up within the statement.
TEST(FormulaCode, RecordCheckAcceptsWellFormedStatements) {
    auto ok = [](const std::vector<FormulaRecord>& r, bool loop = false) {
        auto c = withRecords(r, loop);
        return c && checkFormulaRecords(*c);
    };
    EXPECT_TRUE(ok({rec(RecordKind::Image, 1), rec(RecordKind::Image, 2), rec(RecordKind::Binary, '+')}));
    EXPECT_TRUE(ok({num(1), num(2), num(3), rec(RecordKind::Select, 2)}));
    EXPECT_TRUE(ok({rec(RecordKind::OutputType, 17), rec(RecordKind::Coordinate, 1)}));
    EXPECT_TRUE(
        ok({rec(RecordKind::LoopStart, 0), rec(RecordKind::LoopVariable, 0), rec(RecordKind::LoopEnd, 0)}, true));
    // The computed-image target form: index start, index expression, ArrayElement -1, assign
    // marker, then the value to store.
    EXPECT_TRUE(ok({rec(RecordKind::Unary, kUnaryIndexStart), num(2), rec(RecordKind::ArrayElement, -1),
                    rec(RecordKind::Unary, kUnaryAssignMarker), num(5)}));

    // Too few operands, values left over, nothing left.
    EXPECT_FALSE(ok({num(1), rec(RecordKind::Binary, '+')}));
    EXPECT_FALSE(ok({num(1), num(2)}));
    EXPECT_FALSE(ok({}));
    EXPECT_FALSE(ok({num(1), num(2), rec(RecordKind::Select, 2)}));
    // A target record and its assignment marker go together.
    EXPECT_FALSE(ok({rec(RecordKind::Unary, kUnaryIndexStart), num(2), rec(RecordKind::ArrayElement, -1), num(5)}));
    EXPECT_FALSE(ok({num(2), rec(RecordKind::Unary, kUnaryAssignMarker), num(5)}));
    // Bad operands.
    EXPECT_FALSE(ok({num(1), num(2), rec(RecordKind::Binary, '%')}));
    EXPECT_FALSE(ok({num(1), rec(RecordKind::Unary, 8)}));
    EXPECT_FALSE(ok({rec(RecordKind::Image, 0)}));
    EXPECT_FALSE(ok({rec(RecordKind::Image, 65)}));
    EXPECT_FALSE(ok({rec(RecordKind::Coordinate, 2)}));
    EXPECT_FALSE(ok({rec(RecordKind::OutputType, 9), num(1)}));
    EXPECT_FALSE(ok({num(1), num(2), num(3), rec(RecordKind::Select, 3)}));
    // Loops and arrays that do not exist, loops that do not pair up.
    EXPECT_FALSE(ok({rec(RecordKind::LoopVariable, 0)}));
    EXPECT_FALSE(ok({num(1), rec(RecordKind::ArrayElement, 0)}));
    EXPECT_FALSE(ok({rec(RecordKind::LoopStart, 0), num(1)}, true));
    EXPECT_FALSE(ok({num(1), rec(RecordKind::LoopEnd, 0)}, true));
    EXPECT_FALSE(ok({rec(RecordKind::LoopStart, 1), num(1), rec(RecordKind::LoopEnd, 1)}, true));
}
