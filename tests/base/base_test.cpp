/*
 * Exercises the base library: reading and writing little-endian numbers over byte spans, rounded
 * integer multiply-divide, splitting rows into bands run across threads, Latin-1 and UTF-8
 * conversion, byte sources over memory and files, and saving a file atomically with cleanup on
 * signals. The helpers in the anonymous namespace convert between byte vectors and ints, list a
 * folder's names in sorted order, and read or write whole text files through test_support.
 * ThreadCountGuard sets the shared thread count for one scope. Each file-system test makes its own
 * TempDir, and listDir then checks that no temporary file is left beside the target.
 */
#include "base/byte_source.h"
#include "base/le.h"
#include "base/muldiv.h"
#include "base/parallel.h"
#include "base/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

using namespace tarnu;

namespace {

// Each int is narrowed to std::byte, so only its low 8 bits survive; callers pass values from 0 to
// 255.
std::vector<std::byte> bytesOf(std::initializer_list<int> v) {
    std::vector<std::byte> out;
    for (int b : v) out.push_back(static_cast<std::byte>(b));
    return out;
}

// Turns bytes back into ints from 0 to 255, so results can be compared with plain std::vector<int>
// literals.
std::vector<int> intsOf(std::span<const std::byte> b) {
    std::vector<int> out;
    for (std::byte x : b) out.push_back(std::to_integer<int>(x));
    return out;
}

// The names are sorted so that comparisons with expected lists do not depend on the order of the
// directory iteration.
std::vector<std::string> listDir(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The file's bytes are copied into the string unchanged, so embedded NULs survive.
std::string readText(const std::string& path) {
    const std::vector<unsigned char> b = test::readFile(path);
    return {b.begin(), b.end()};
}

void writeText(const std::string& path, const std::string& s) { test::writeFile(path, {s.begin(), s.end()}); }

/// A fill that writes s and reports success.
std::function<bool(FileSink&)> fillWith(const std::string& s) {
    // s is captured by value, so the fill stays valid after the caller's string is gone; the fill
    // returns what sink.write reports.
    return [s](FileSink& sink) { return sink.write(s.data(), s.size()); };
}

// Calls setThreadCount(n) on construction and setThreadCount(0) on destruction, so a test's thread
// count does not leak into later tests.
class ThreadCountGuard {
public:
    explicit ThreadCountGuard(int n) { setThreadCount(n); }
    ~ThreadCountGuard() { setThreadCount(0); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Little-endian reader and writer

TEST(LeReader, ReadsLittleEndianNumbersInOrder) {
    // Trace: 01 is the uint8; 34 12 gives 0x1234; 78 56 34 12 gives 0x12345678; FE FF as int16 is
    // -2. That uses 9 bytes and leaves 00 00 C0 3F, the IEEE single-precision pattern of 1.5f.
    const auto data = bytesOf({0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x00, 0x00, 0xC0, 0x3F});
    le::Reader r(data);
    EXPECT_EQ(r.get<std::uint8_t>(), 0x01);
    EXPECT_EQ(r.get<std::uint16_t>(), 0x1234);
    EXPECT_EQ(r.get<std::uint32_t>(), 0x12345678u);
    EXPECT_EQ(r.get<std::int16_t>(), -2);
    EXPECT_EQ(r.pos(), 9u);
    EXPECT_EQ(r.remaining(), 4u);
    EXPECT_EQ(r.get<float>(), 1.5f);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.failed());
}

// A uint32 needs 4 bytes but only 3 exist, so the read yields 0, sets the failure flag and moves
// the cursor to the end instead of leaving it at 0.
TEST(LeReader, ReadingPastTheEndGivesZeroAndSetsTheFlag) {
    const auto data = bytesOf({0xAA, 0xBB, 0xCC});
    le::Reader r(data);
    EXPECT_EQ(r.get<std::uint32_t>(), 0u);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.pos(), 3u);
    EXPECT_EQ(r.remaining(), 0u);
    // The flag stays set and the cursor stays at the end.
    EXPECT_EQ(r.get<std::uint8_t>(), 0);
    EXPECT_TRUE(r.failed());
}

// Using up exactly the last two bytes is not an error; only the next read, which finds nothing,
// fails.
TEST(LeReader, AReadEndingExactlyAtTheEndSucceeds) {
    const auto data = bytesOf({0x01, 0x02});
    le::Reader r(data);
    EXPECT_EQ(r.get<std::uint16_t>(), 0x0201);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.get<std::uint8_t>(), 0);
    EXPECT_TRUE(r.failed());
}

TEST(LeReader, EmptyInputFailsAtOnce) {
    // With no data even the first read fails, and the cursor stays at 0 because the end is
    // position 0.
    le::Reader r(std::span<const std::byte>{});
    EXPECT_EQ(r.get<double>(), 0.0);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.pos(), 0u);
}

// bytes(n) returns a view of the next n bytes; bytes(0) is an empty view that does not fail.
TEST(LeReader, BytesAndSkipAreBoundsChecked) {
    const auto data = bytesOf({1, 2, 3, 4, 5});
    {
        le::Reader r(data);
        EXPECT_EQ(intsOf(r.bytes(2)), (std::vector<int>{1, 2}));
        r.skip(1);
        EXPECT_EQ(intsOf(r.bytes(2)), (std::vector<int>{4, 5}));
        EXPECT_TRUE(r.bytes(0).empty());
        EXPECT_FALSE(r.failed());
    }
    {
        le::Reader r(data);
        // After skip(1) only 4 bytes are left, so asking for 5 gives an empty view, sets the flag
        // and moves the cursor to 5.
        r.skip(1);
        EXPECT_TRUE(r.bytes(5).empty());
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.pos(), 5u);
    }
    {
        // A size so large that pos + n wraps around must still fail.
        le::Reader r(data);
        // The cursor is at 2, and 2 + SIZE_MAX wraps to 1 in size_t arithmetic, which is less than
        // the 5-byte size.
        r.skip(2);
        EXPECT_TRUE(r.bytes(std::numeric_limits<std::size_t>::max()).empty());
        EXPECT_TRUE(r.failed());
    }
    {
        // Skipping past the end fails in the same way as a read, and remaining() is then 0 rather
        // than a wrapped value.
        le::Reader r(data);
        r.skip(6);
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.remaining(), 0u);
    }
}

// Expected bytes: 0x1234 gives 34 12; -2 as int32 gives FE FF FF FF; then AB; 1.5f gives 00 00 C0
// 3F; text writes 'H' 'i' with no length or terminator; then 9 8. That is 2+4+1+4+2+2 = 15 bytes.
TEST(LeWriter, AppendsLittleEndianBytes) {
    le::Writer w;
    w.put<std::uint16_t>(0x1234);
    w.put<std::int32_t>(-2);
    w.put<std::uint8_t>(0xAB);
    w.put<float>(1.5f);
    w.text("Hi");
    const auto extra = bytesOf({9, 8});
    w.bytes(extra);
    EXPECT_EQ(intsOf(w.data()),
              (std::vector<int>{0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xAB, 0x00, 0x00, 0xC0, 0x3F, 'H', 'i', 9, 8}));
    // take() hands over the buffer the writer built, all 15 bytes of it.
    const std::vector<std::byte> taken = w.take();
    EXPECT_EQ(taken.size(), 15u);
}

// These values sit at the edges of their types, or like -0.1 have no exact binary form, so the
// round trip shows every bit pattern survives; the double can be compared with EXPECT_EQ because
// no arithmetic happens in between.
TEST(LeWriter, RoundTripsThroughTheReader) {
    le::Writer w;
    w.put<std::int64_t>(-1234567890123456789LL);
    w.put<double>(-0.1);
    w.put<std::uint32_t>(0xFFFFFFFFu);
    w.put<std::int8_t>(-128);
    const std::vector<std::byte> data = w.take();
    le::Reader r(data);
    EXPECT_EQ(r.get<std::int64_t>(), -1234567890123456789LL);
    EXPECT_EQ(r.get<double>(), -0.1);
    EXPECT_EQ(r.get<std::uint32_t>(), 0xFFFFFFFFu);
    EXPECT_EQ(r.get<std::int8_t>(), -128);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.failed());
    // asBytes views the literal as its characters only: two bytes, with no terminating NUL.
    EXPECT_EQ(intsOf(le::asBytes("AB")), (std::vector<int>{'A', 'B'}));
}

// ---------------------------------------------------------------------------------------------
// mulDiv

TEST(MulDiv, RoundsHalvesAwayFromZero) {
    // mulDiv(a, b, c) is a*b/c rounded to the nearest integer, with exact halves going away from
    // zero: 1*1/2 = 0.5 gives 1; one negative operand gives -1; two negatives give 1.
    EXPECT_EQ(mulDiv(1, 1, 2), 1);
    EXPECT_EQ(mulDiv(-1, 1, 2), -1);
    EXPECT_EQ(mulDiv(1, -1, 2), -1);
    EXPECT_EQ(mulDiv(1, 1, -2), -1);
    EXPECT_EQ(mulDiv(-1, -1, 2), 1);
    EXPECT_EQ(mulDiv(-1, 1, -2), 1);
    // 3/2 = 1.5 rounds to 2, 5/3 ≈ 1.67 to 2, and 4/3 ≈ 1.33 to 1, with the same results mirrored
    // for negative numerators.
    EXPECT_EQ(mulDiv(3, 1, 2), 2);
    EXPECT_EQ(mulDiv(5, 1, 3), 2);
    EXPECT_EQ(mulDiv(4, 1, 3), 1);
    EXPECT_EQ(mulDiv(-4, 1, 3), -1);
    EXPECT_EQ(mulDiv(-5, 1, 3), -2);
    EXPECT_EQ(mulDiv(0, 7, 3), 0);
}

// A zero divisor returns -1 instead of trapping, even when the numerator is also 0.
TEST(MulDiv, ZeroDivisorGivesMinusOne) {
    EXPECT_EQ(mulDiv(5, 7, 0), -1);
    EXPECT_EQ(mulDiv(0, 0, 0), -1);
}

TEST(MulDiv, TheProductDoesNotOverflow) {
    // 100000 * 100000 = 10^10 does not fit in an int, so the product has to be formed in a wider
    // type before the division.
    EXPECT_EQ(mulDiv(100000, 100000, 100000), 100000);
    EXPECT_EQ(mulDiv(INT_MAX, INT_MAX, INT_MAX), INT_MAX);
    // The most negative int must come back exactly, so the sign handling cannot lose the extreme
    // value.
    EXPECT_EQ(mulDiv(INT_MIN, INT_MAX, INT_MAX), INT_MIN);
    EXPECT_EQ(mulDiv(INT_MAX, 255, 65535), 8355967); // 2147483647 * 255 / 65535 = 8355967.0...
    EXPECT_EQ(mulDiv(INT_MAX, 2, 4), 1073741824);    // 1073741823.5 rounds up
}

TEST(MulDiv, MatchesRoundedDivisionOverSmallNumbers) {
    // Products here are at most 300 * 255 = 76500, so the double is exact, and std::round also
    // rounds halves away from zero, which makes it a faithful reference. a steps by 7 from -300.
    for (int a = -300; a <= 300; a += 7)
        for (int b : {-255, -3, -1, 0, 1, 2, 100, 255})
            for (int c = -9; c <= 9; ++c) {
                // Divisor 0 is skipped because mulDiv returns -1 for it, which is checked above.
                if (c == 0) continue;
                const double exact = static_cast<double>(a) * b / c;
                EXPECT_EQ(mulDiv(a, b, c), static_cast<int>(std::round(exact))) << a << " " << b << " " << c;
            }
}

// ---------------------------------------------------------------------------------------------
// Bands of rows in parallel

TEST(ParallelBands, CoversEveryRowOnceWithBoundariesIndependentOfThreads) {
    // Each row count and band height is run with 1 and then 4 threads, and every (band, first row,
    // end row) call is recorded; k picks the set for the current run.
    for (int rows : {1, 31, 32, 33, 100, 257}) {
        for (int band : {1, 7, 32, 1000}) {
            // One set per thread count, so the two runs can be compared after the inner loop.
            std::set<std::tuple<int, int, int>> seen[2];
            int k = 0;
            for (int threads : {1, 4}) {
                ThreadCountGuard guard(threads);
                std::mutex m;
                std::vector<int> count(static_cast<std::size_t>(rows), 0);
                // The callback may run on several threads at once, so the shared set and counters
                // are updated only under the mutex.
                const int bands = parallelBands(rows, band, [&](int b, int r0, int r1) {
                    std::lock_guard<std::mutex> lock(m);
                    seen[k].insert({b, r0, r1});
                    for (int r = r0; r < r1; ++r) ++count[static_cast<std::size_t>(r)];
                });
                // Ceiling division: 33 rows in bands of 32 gives (33 + 31) / 32 = 2 bands, the
                // second covering only row 32.
                const int wantBands = (rows + band - 1) / band;
                EXPECT_EQ(bands, wantBands);
                EXPECT_EQ(static_cast<int>(seen[k].size()), wantBands);
                // Every row must be handed out exactly once: none skipped, none repeated across
                // bands.
                for (int r = 0; r < rows; ++r) EXPECT_EQ(count[static_cast<std::size_t>(r)], 1) << rows << "/" << band;
                for (auto [b, r0, r1] : seen[k]) {
                    // Band b starts at b*band and ends at the smaller of rows and (b+1)*band, so
                    // the boundaries depend only on the arguments.
                    EXPECT_EQ(r0, b * band);
                    EXPECT_EQ(r1, std::min(rows, (b + 1) * band));
                }
                ++k;
            }
            // The same calls, as a set, with 1 and with 4 threads; only the order of the calls may
            // differ.
            EXPECT_EQ(seen[0], seen[1]) << rows << "/" << band;
        }
    }
}

TEST(ParallelBands, ALimitOnThreadsKeepsTheSameBands) {
    ThreadCountGuard guard(4);
    // The fourth argument limits the threads for this one call. Whatever the limit, 50 rows in
    // bands of 8 give the same 7 bands, the last covering rows 48 to 50.
    for (int maxThreads : {0, 1, 2, 8}) {
        std::mutex m;
        std::set<std::tuple<int, int, int>> seen;
        EXPECT_EQ(parallelBands(
                      50, 8,
                      [&](int b, int r0, int r1) {
                          std::lock_guard<std::mutex> lock(m);
                          seen.insert({b, r0, r1});
                      },
                      maxThreads),
                  7);
        std::set<std::tuple<int, int, int>> want;
        for (int b = 0; b < 7; ++b) want.insert({b, b * 8, std::min(50, b * 8 + 8)});
        EXPECT_EQ(seen, want) << maxThreads;
    }
}

TEST(ParallelBands, NoRowsMeansNoCalls) {
    int calls = 0;
    // A zero or negative row count returns 0 bands and never calls the callback.
    EXPECT_EQ(parallelBands(0, 8, [&](int, int, int) { ++calls; }), 0);
    EXPECT_EQ(parallelBands(-3, 8, [&](int, int, int) { ++calls; }), 0);
    EXPECT_EQ(calls, 0);
}

TEST(ParallelBands, ANonPositiveBandHeightMakesOneBand) {
    std::vector<std::tuple<int, int, int>> calls;
    // A band height of 0 yields one band holding all 10 rows.
    EXPECT_EQ(parallelBands(10, 0, [&](int b, int r0, int r1) { calls.push_back({b, r0, r1}); }), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_tuple(0, 0, 10));
}

TEST(ParallelBands, ThreadCountCanBeSetAndRestored) {
    {
        ThreadCountGuard guard(3);
        // The guard's value is reported back while it lives; after it resets to 0, and after a
        // negative value, the count is still at least 1.
        EXPECT_EQ(threadCount(), 3);
    }
    EXPECT_GE(threadCount(), 1);
    setThreadCount(-4);
    EXPECT_GE(threadCount(), 1);
    // Leaves the setting as ThreadCountGuard does, for the tests that follow.
    setThreadCount(0);
}

// ---------------------------------------------------------------------------------------------
// Latin-1 and UTF-8

TEST(Text, EveryLatin1ByteRoundTrips) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    const std::string utf8 = latin1ToUtf8(all);
    // Latin-1 bytes 0 to 127 stay one byte in UTF-8, and 128 to 255 take two bytes each, so the
    // result is 128 + 256 = 384 bytes.
    EXPECT_EQ(utf8.size(), 128u + 2u * 128u);
    EXPECT_EQ(utf8ToLatin1(utf8), all);
}

TEST(Text, DegreeSignAndAccentsByHand) {
    // Values 0x80 to 0xBF get lead byte C2 and keep their value as the second byte, as 0xB0 gives
    // C2 B0; values 0xC0 to 0xFF get lead C3 and lose 0x40, as 0xE9 gives C3 A9.
    EXPECT_EQ(latin1ToUtf8("12\xB0"), "12\xC2\xB0");
    EXPECT_EQ(latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(latin1ToUtf8("plain"), "plain");
    // C3 BF decodes to 0xFF, the highest Latin-1 value.
    EXPECT_EQ(utf8ToLatin1("\xC3\xBF"), "\xFF");
    // The length 3 is given so the embedded NUL is part of the string; it passes through
    // unchanged.
    EXPECT_EQ(utf8ToLatin1(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Text, CharactersOutsideLatin1BecomeOneQuestionMarkEach) {
    // A code point above 0xFF becomes one '?', whether it took 2, 3 or 4 bytes; C4 80 is U+0100.
    EXPECT_EQ(utf8ToLatin1("\xE2\x82\xAC"), "?");         // euro sign
    EXPECT_EQ(utf8ToLatin1("a\xF0\x9F\x98\x80z"), "a?z"); // a four-byte character
    EXPECT_EQ(utf8ToLatin1("\xC4\x80"), "?");             // U+0100, just past Latin-1
}

TEST(Text, InvalidUtf8BecomesQuestionMarksWithoutLosingTheRest) {
    // Each bad byte or cut-off sequence becomes '?', and the next valid character is still
    // decoded.
    EXPECT_EQ(utf8ToLatin1("\x80"), "?");   // a lone continuation byte
    EXPECT_EQ(utf8ToLatin1("A\xC3"), "A?"); // a sequence cut off by the end
    EXPECT_EQ(utf8ToLatin1("\xC3"
                           "A"),
              "?A"); // a lead byte followed by a plain character
    EXPECT_EQ(utf8ToLatin1("\xFF\xFE"), "??");
    // E2 82 begins a three-byte sequence that 'A' interrupts. The test requires at least one '?'
    // followed by an intact "AB", not an exact count of '?'.
    const std::string cut = utf8ToLatin1("\xE2\x82"
                                         "AB");
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 2), "AB");
    EXPECT_EQ(cut.find_first_not_of('?'), cut.size() - 2);
}

TEST(Text, OverlongEncodingsAreNotDecoded) {
    // Over-long forms of '0', of NUL and of the degree sign must not sneak through as those
    // characters.
    for (const std::string& in : {std::string("\xC0\xB0"), std::string("\xC0\x80"), std::string("\xE0\x82\xB0"),
                                  std::string("\xF0\x80\x80\xB0")}) {
        // Each overlong form must give a non-empty output made only of '?'.
        const std::string out = utf8ToLatin1(in);
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(out.find_first_not_of('?'), std::string::npos) << "got " << out;
    }
}

// ---------------------------------------------------------------------------------------------
// Byte sources

TEST(MemorySource, ShortReadsAtTheEnd) {
    const auto data = bytesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    MemorySource src(data);
    EXPECT_EQ(src.size(), 10u);
    std::byte buf[16]{};
    // readAt returns how many bytes it copied: from offset 6 of a 10-byte source only 4 are left.
    EXPECT_EQ(src.readAt(0, buf, 10), 10u);
    EXPECT_EQ(src.readAt(6, buf, 10), 4u);
    EXPECT_EQ(intsOf({buf, 4}), (std::vector<int>{6, 7, 8, 9}));
    // Offsets at or past the end return 0, including the largest uint64, whose offset-plus-length
    // would wrap.
    EXPECT_EQ(src.readAt(10, buf, 1), 0u);
    EXPECT_EQ(src.readAt(1000, buf, 1), 0u);
    EXPECT_EQ(src.readAt(std::numeric_limits<std::uint64_t>::max(), buf, 4), 0u);
    // readExact succeeds only if all n bytes exist: 8 bytes from 2 end exactly at 10, from 3 they
    // would need 11. A zero-length read at the end succeeds.
    EXPECT_TRUE(src.readExact(2, buf, 8));
    EXPECT_FALSE(src.readExact(3, buf, 8));
    EXPECT_TRUE(src.readExact(10, buf, 0));

    MemorySource empty(std::span<const std::byte>{});
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.readAt(0, buf, 4), 0u);
    // On an empty source, a one-byte exact read fails.
    EXPECT_FALSE(empty.readExact(0, buf, 1));
}

TEST(FileSource, ShortReadsAtTheEnd) {
    test::TempDir dir;
    const std::string path = dir.path("ten.bin");
    test::writeFile(path, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The same short-read rules as MemorySource, through a file opened by path; 1 << 30 lies far
    // past the end.
    auto src = FileSource::open(path);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->size(), 10u);
    std::byte buf[16]{};
    EXPECT_EQ(src->readAt(6, buf, 10), 4u);
    EXPECT_EQ(intsOf({buf, 4}), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(src->readAt(10, buf, 4), 0u);
    EXPECT_EQ(src->readAt(1u << 30, buf, 4), 0u);
    EXPECT_EQ(src->readAt(std::numeric_limits<std::uint64_t>::max(), buf, 4), 0u);
    EXPECT_TRUE(src->readExact(0, buf, 10));
    EXPECT_EQ(intsOf({buf, 10}), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(src->readExact(1, buf, 10));
}

TEST(FileSource, ReadsFromSeveralThreadsAtOnce) {
    test::TempDir dir;
    const std::string path = dir.path("big.bin");
    std::vector<unsigned char> bytes(64 * 1024);
    // Each byte depends on its offset (i*7 + i/256, cut to 8 bits), so a block read from the wrong
    // place shows up as mismatches.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
    test::writeFile(path, bytes);
    auto src = FileSource::open(path);
    ASSERT_TRUE(src);
    EXPECT_TRUE(src->threadSafe());
    ThreadCountGuard guard(4);
    std::atomic<int> bad{0};
    // 64 bands of one row each; band b reads the 1 KiB block at b*1024. bad is atomic because the
    // bands run on up to four threads.
    parallelBands(64, 1, [&](int b, int, int) {
        std::vector<std::byte> buf(1024);
        const std::uint64_t at = static_cast<std::uint64_t>(b) * 1024;
        if (!src->readExact(at, buf.data(), buf.size())) ++bad;
        for (std::size_t i = 0; i < buf.size(); ++i)
            if (std::to_integer<unsigned char>(buf[i]) != bytes[at + i]) ++bad;
    });
    EXPECT_EQ(bad.load(), 0);
}

TEST(FileSource, MissingFilesAndFoldersDoNotOpen) {
    test::TempDir dir;
    // Opening fails for a missing file and for a folder.
    EXPECT_FALSE(FileSource::open(dir.path("missing.bin")));
    EXPECT_FALSE(FileSource::open(dir.dir().string()));
    std::vector<std::byte> out = bytesOf({1});
    // A failed readWholeFile leaves out as it was, still holding its one byte.
    EXPECT_FALSE(readWholeFile(dir.path("missing.bin"), out));
    EXPECT_EQ(out.size(), 1u);
}

TEST(FileSource, ReadWholeFileTakesEveryByte) {
    test::TempDir dir;
    const std::string path = dir.path("f.bin");
    test::writeFile(path, {0xDE, 0xAD, 0x00, 0xBE});
    std::vector<std::byte> out;
    // A successful read replaces out's contents with every byte, zero bytes included; an empty
    // file gives an empty vector and still succeeds.
    ASSERT_TRUE(readWholeFile(path, out));
    EXPECT_EQ(intsOf(out), (std::vector<int>{0xDE, 0xAD, 0x00, 0xBE}));
    test::writeFile(path, {});
    ASSERT_TRUE(readWholeFile(path, out));
    EXPECT_TRUE(out.empty());
}

TEST(FileSource, WhatIsNotAFileIsRefusedAtOnceWithTheReason) {
    // A named pipe without a writer would block an ordinary open for ever.
    test::TempDir dir;
    // loop1 and loop2 point at each other, so following them never ends; /dev/null is a device.
    ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path("folder"));
    std::filesystem::create_symlink("loop2", dir.path("loop1"));
    std::filesystem::create_symlink("loop1", dir.path("loop2"));
    // Each path is paired with the exact reason that both FileSource::open and readWholeFile write
    // through their optional string pointer.
    const std::pair<std::string, std::string> cases[] = {
        {dir.path("pipe"), "Is a named pipe, not a file"},
        {"/dev/null", "Is a device, not a file"},
        {dir.path("folder"), "Is a directory"},
        {dir.path("missing.bin"), "No such file or directory"},
        {dir.path("loop1"), "Too many levels of symbolic links"},
    };
    for (const auto& [path, reason] : cases) {
        std::string why;
        EXPECT_FALSE(FileSource::open(path, &why)) << path;
        EXPECT_EQ(why, reason) << path;
        std::vector<std::byte> out;
        // Cleared so the second check cannot pass on the text left by open.
        why.clear();
        EXPECT_FALSE(readWholeFile(path, out, &why)) << path;
        EXPECT_EQ(why, reason) << path;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing a file safely

TEST(WriteFileAtomically, SuccessReplacesTheFileAndLeavesNoTemporary) {
    test::TempDir dir;
    const std::string path = dir.path("out.dat");
    // The old contents are longer than the new, so reading back exactly "new" shows no tail of the
    // old file remains.
    writeText(path, "old contents that are longer");
    ASSERT_TRUE(writeFileAtomically(path, fillWith("new")).ok());
    EXPECT_EQ(readText(path), "new");
    EXPECT_EQ(listDir(dir.dir()), (std::vector<std::string>{"out.dat"}));
}

TEST(WriteFileAtomically, CreatesANewFileWithTheUsualPermissions) {
    test::TempDir dir;
    const std::string path = dir.path("new.dat");
    // A fill may call write several times, with a byte span or with a pointer and length; the
    // writes land in order.
    ASSERT_TRUE(writeFileAtomically(path, [](FileSink& s) {
                    const auto b = bytesOf({1, 2, 3});
                    return s.write(b) && s.write("xy", 2);
                }).ok());
    EXPECT_EQ(test::readFile(path), (std::vector<unsigned char>{1, 2, 3, 'x', 'y'}));
    // The umask can only be read by setting it, so it is set to 0 and restored at once; a new file
    // should get 0666 minus that mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(listDir(dir.dir()), (std::vector<std::string>{"new.dat"}));
}

TEST(WriteFileAtomically, KeepsThePermissionsOfTheFileItReplaces) {
    test::TempDir dir;
    const std::string path = dir.path("p.dat");
    writeText(path, "x");
    // The 07777 mask below also covers the setuid, setgid and sticky bits, so the mode must be
    // exactly 0640.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(path, fillWith("yy")).ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(WriteFileAtomically, AFailingFillLeavesTheOldFileAndNoTemporary) {
    test::TempDir dir;
    const std::string path = dir.path("keep.dat");
    writeText(path, "precious");
    // The fill writes some bytes and then returns false; the save reports FailedToSave, the old
    // file keeps its contents and the partial data is gone.
    Result r = writeFileAtomically(path, [](FileSink& s) {
        s.write("partial", 7);
        return false;
    });
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.id(), Msg::FailedToSave);
    EXPECT_EQ(readText(path), "precious");
    EXPECT_EQ(listDir(dir.dir()), (std::vector<std::string>{"keep.dat"}));
}

TEST(WriteFileAtomically, AFailingFillOfANewFileCreatesNothing) {
    test::TempDir dir;
    // When the fill fails and the target did not exist, nothing at all is created.
    Result r = writeFileAtomically(dir.path("never.dat"), [](FileSink&) { return false; });
    EXPECT_EQ(r.id(), Msg::FailedToSave);
    EXPECT_TRUE(listDir(dir.dir()).empty());
}

TEST(WriteFileAtomically, AReadOnlyTargetIsRefusedAndUntouched) {
    // A file without write permission counts as read-only for every user, the superuser too.
    test::TempDir dir;
    const std::string path = dir.path("ro.dat");
    writeText(path, "locked");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(isReadOnlyFile(path));
    bool called = false;
    // The refusal comes before the fill runs, so called stays false and the result is
    // InvalidFilename.
    Result r = writeFileAtomically(path, [&](FileSink& s) {
        called = true;
        return s.write("changed", 7);
    });
    EXPECT_EQ(r.id(), Msg::InvalidFilename);
    EXPECT_FALSE(called);
    EXPECT_EQ(readText(path), "locked");
    EXPECT_EQ(listDir(dir.dir()), (std::vector<std::string>{"ro.dat"}));
    ::chmod(path.c_str(), 0644);
}

TEST(WriteFileAtomically, BadTargetsAreRefused) {
    test::TempDir dir;
    // An empty path, a path inside a missing folder and an existing folder are all
    // InvalidFilename; the folder stays a folder.
    EXPECT_EQ(writeFileAtomically("", fillWith("x")).id(), Msg::InvalidFilename);
    EXPECT_EQ(writeFileAtomically(dir.path("no/such/folder.dat"), fillWith("x")).id(), Msg::InvalidFilename);
    std::filesystem::create_directory(dir.path("sub"));
    EXPECT_EQ(writeFileAtomically(dir.path("sub"), fillWith("x")).id(), Msg::InvalidFilename);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path("sub")));
    EXPECT_EQ(listDir(dir.dir()), (std::vector<std::string>{"sub"}));
    EXPECT_FALSE(isReadOnlyFile(dir.path("missing")));
}

TEST(WriteFileAtomically, RefusalsAndFailuresGiveTheSystemsReason) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path("sub"));
    ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
    writeText(dir.path("ro.dat"), "locked");
    ASSERT_EQ(::chmod(dir.path("ro.dat").c_str(), 0444), 0);
    std::filesystem::create_symlink("loop2", dir.path("loop1"));
    std::filesystem::create_symlink("loop1", dir.path("loop2"));
    struct Case {
        std::string path;
        Msg id;
        std::string text;
    };
    // text() is the message followed by the system's reason in parentheses; the 256-character name
    // is one byte over the 255-byte name limit noted below.
    const Case cases[] = {
        {dir.path("no/such/folder.dat"), Msg::InvalidFilename, "Invalid filename. (No such file or directory)"},
        {dir.path("sub"), Msg::InvalidFilename, "Invalid filename. (Is a directory)"},
        {dir.path("pipe"), Msg::InvalidFilename, "Invalid filename. (Is a named pipe, not a file)"},
        {dir.path("ro.dat"), Msg::InvalidFilename, "Invalid filename. (The file is read-only)"},
        {dir.path("loop1"), Msg::InvalidFilename, "Invalid filename. (Too many levels of symbolic links)"},
        {dir.path(std::string(256, 'n')), Msg::InvalidFilename, "Invalid filename. (File name too long)"},
    };
    for (const Case& c : cases) {
        const Result r = writeFileAtomically(c.path, fillWith("x"));
        EXPECT_EQ(r.id(), c.id) << c.path;
        EXPECT_EQ(r.text(), c.text) << c.path;
    }
    EXPECT_EQ(readText(dir.path("ro.dat")), "locked");
    ::chmod(dir.path("ro.dat").c_str(), 0644);
}

TEST(WriteFileAtomically, AFullDiskKeepsTheOldFileAndSaysWhy) {
    test::TempDir dir;
    const std::string path = dir.path("keep.dat");
    writeText(path, "precious");
    Result r;
    {
        // The size limit is held only for the braces around the save, and 10000 bytes exceed its
        // 4096.
        test::FileSizeLimit limit(4096);
        r = writeFileAtomically(path, fillWith(std::string(10000, 'z')));
    }
    EXPECT_EQ(r.id(), Msg::FailedToSave);
    EXPECT_EQ(r.text(), "Failed to save document. (File too large)");
    EXPECT_EQ(readText(path), "precious");
    EXPECT_EQ(listDir(dir.dir()), (std::vector<std::string>{"keep.dat"}));
}

TEST(WriteFileAtomically, SavingThroughSymbolicLinksReplacesTheFileTheyLeadTo) {
    // Each case: the links made (name -> target) and the file the save must end up in.
    struct Case {
        std::vector<std::pair<std::string, std::string>> links;
        std::string saveTo, lands;
        bool existed;
    };
    // Cases: a plain link, a link into a subfolder, a relative link in data/ resolved from data/
    // itself, a chain of two links, and a dangling link whose target does not exist yet.
    const Case cases[] = {
        {{{"link.dat", "real.dat"}}, "link.dat", "real.dat", true},
        {{{"link.dat", "data/real.dat"}}, "link.dat", "data/real.dat", true},
        {{{"data/link.dat", "../real.dat"}}, "data/link.dat", "real.dat", true},
        {{{"a.dat", "b.dat"}, {"b.dat", "real.dat"}}, "a.dat", "real.dat", true},
        {{{"link.dat", "data/new.dat"}}, "link.dat", "data/new.dat", false}, // a dangling link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saveTo + " -> " + c.lands);
        test::TempDir dir;
        std::filesystem::create_directory(dir.path("data"));
        if (c.existed) {
            writeText(dir.path(c.lands), "old");
            ASSERT_EQ(::chmod(dir.path(c.lands).c_str(), 0640), 0);
        }
        for (const auto& [name, target] : c.links) std::filesystem::create_symlink(target, dir.path(name));
        // After the save, each link must still be a link with its old target, and the file at the
        // end of the chain keeps its 0640 mode.
        ASSERT_TRUE(writeFileAtomically(dir.path(c.saveTo), fillWith("new")).ok());
        EXPECT_EQ(readText(dir.path(c.lands)), "new");
        for (const auto& [name, target] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir.path(name))) << name;
            EXPECT_EQ(std::filesystem::read_symlink(dir.path(name)).string(), target);
        }
        if (c.existed) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.path(c.lands).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        // No temporary file is left anywhere.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.dir()))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

TEST(WriteFileAtomically, NamesUpToTheSystemsLimitCanBeSaved) {
    // 255 bytes is the longest name; the temporary name must not be longer. Multibyte names are
    // cut at a character boundary.
    const std::string eAcute = "\xC3\xA9";
    std::string twoByte;
    while (twoByte.size() + 2 <= 251) twoByte += eAcute;
    // The names are 245, 246, 254, 255 and 254 bytes long; each must save, and only that name may
    // remain.
    const std::string names[] = {std::string(245, 'a'), std::string(246, 'b'), std::string(250, 'c') + ".dat",
                                 std::string(251, 'd') + ".dat", twoByte + ".bin"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        test::TempDir dir;
        const Result r = writeFileAtomically(dir.path(name), fillWith("long"));
        ASSERT_TRUE(r.ok()) << r.text();
        EXPECT_EQ(readText(dir.path(name)), "long");
        EXPECT_EQ(listDir(dir.dir()), (std::vector<std::string>{name}));
    }
}

// A save interrupted by a signal: the program ends as the signal says, and the temporary file
// it was writing is gone. Each case runs in a child process.
class WriteFileAtomicallyDeathTest : public testing::TestWithParam<int> {};

TEST_P(WriteFileAtomicallyDeathTest, ASignalDuringASaveRemovesTheTemporaryFile) {
    // In the child, the signal is set to its default, the cleanup is installed, 100000 bytes are
    // written and the signal is raised. EXPECT_EXIT requires death by that same signal, so a
    // normal std::exit(0) fails the test.
    const int sig = GetParam();
    test::TempDir dir;
    const std::string path = dir.path("big.dat");
    writeText(path, "old");
    EXPECT_EXIT(
        {
            std::signal(sig, SIG_DFL); // as in a program started from a terminal
            removeTemporaryFilesOnSignals();
            (void)writeFileAtomically(path, [sig](FileSink& sink) {
                const std::string part(100000, 'p');
                sink.write(part.data(), part.size());
                std::raise(sig);
                return true;
            });
            std::exit(0);
        },
        testing::KilledBySignal(sig), "");
    // The parent then sees only the old file with its old contents.
    EXPECT_EQ(listDir(dir.dir()), (std::vector<std::string>{"big.dat"}));
    EXPECT_EQ(readText(path), "old");
}

// Runs once each for SIGINT, SIGTERM and SIGHUP, named after the signal.
INSTANTIATE_TEST_SUITE_P(Signals, WriteFileAtomicallyDeathTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGINT    ? "SIGINT"
                                                : p.param == SIGTERM ? "SIGTERM"
                                                                     : "SIGHUP");
                         });

TEST(WriteFileAtomically, SignalsWithAHandlerOfTheirOwnAreLeftAlone) {
    // The current actions of all three signals are saved first and put back at the end, so later
    // tests see them unchanged.
    struct sigaction mine {
    }, before[3]{}, now{};
    const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(::sigaction(signals[i], nullptr, &before[i]), 0);
    // A lambda without captures converts to a plain function pointer, so it can be compared after
    // the call.
    mine.sa_handler = [](int) {};
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &mine, nullptr), 0);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    // SIGINT is set to the default explicitly so its starting state is known; SIGHUP has its own
    // handler, and SIGTERM is left as it was.
    ASSERT_EQ(::sigaction(SIGINT, &byDefault, nullptr), 0);
    removeTemporaryFilesOnSignals();
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, mine.sa_handler);
    // SIGINT had the default action, so it now removes the temporary files.
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &before[i], nullptr);
}
