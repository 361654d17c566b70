// Work in a child process: results through messages and shared memory, and every way a child
// can die (crash, abort, failure, silence, a stop from the parent) seen as such by the parent.
#include "base/isolated.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

using namespace tarnu;

namespace {

// A null pointer the compiler cannot see through, so the crash happens at run time.
int* volatile g_nowhere = nullptr;

} // namespace

TEST(Isolated, FinishedWorkSendsItsMessagesAndSharedMemory) {
    SharedMemory shared = SharedMemory::allocate(1 << 20);
    ASSERT_FALSE(shared.empty());
    const auto block = shared.bytes();
    const IsolatedRun run = runIsolated([&](ChildPipe& pipe) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::byte>(i * 7);
        // A message larger than a pipe's buffer arrives whole.
        return pipe.send(
                   MessageWriter().i64(-5).f64(2.5).text("name").result(Result::fail(Msg::BadFormat, "why")).bytes()) &&
               pipe.send(std::string(300000, 'x'));
    });
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.messages.size(), 2u);
    MessageReader m(run.messages[0]);
    EXPECT_EQ(m.i64(), -5);
    EXPECT_EQ(m.f64(), 2.5);
    EXPECT_EQ(m.text(), "name");
    const Result r = m.result();
    EXPECT_EQ(r.id(), Msg::BadFormat);
    EXPECT_EQ(r.detail(), "why");
    EXPECT_TRUE(m.ok());
    EXPECT_TRUE(m.atEnd());
    EXPECT_EQ(run.messages[1], std::string(300000, 'x'));
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, block.size() - 1})
        EXPECT_EQ(block[i], static_cast<std::byte>(i * 7)) << i;
}

TEST(Isolated, TheChildChangesOnlyItsOwnCopyOfTheProcess) {
    int value = 1;
    const IsolatedRun run = runIsolated([&](ChildPipe&) {
        value = 2;
        return true;
    });
    EXPECT_TRUE(run.ok());
    EXPECT_EQ(value, 1);
}

TEST(Isolated, ACrashIsAFailureOfTheRunNotOfTheParent) {
    const IsolatedRun run = runIsolated([](ChildPipe& pipe) {
        pipe.send("before");
        *g_nowhere = 1;
        return true;
    });
    EXPECT_FALSE(run.ok());
    // Under a sanitizer the report ends the child with a non-zero status, otherwise the signal does.
    EXPECT_TRUE(run.end == IsolatedEnd::Killed || run.end == IsolatedEnd::Failed);
    ASSERT_EQ(run.messages.size(), 1u); // what came before the crash still arrives
    EXPECT_EQ(run.messages[0], "before");
}

TEST(Isolated, AbortExitAndFalseAreFailures) {
    const IsolatedRun aborted = runIsolated([](ChildPipe&) -> bool { std::abort(); });
    EXPECT_EQ(aborted.end, IsolatedEnd::Killed);
    EXPECT_EQ(aborted.status, SIGABRT);

    const IsolatedRun exited = runIsolated([](ChildPipe&) -> bool { ::_exit(3); });
    EXPECT_EQ(exited.end, IsolatedEnd::Failed);
    EXPECT_EQ(exited.status, 3);

    EXPECT_EQ(runIsolated([](ChildPipe&) { return false; }).end, IsolatedEnd::Failed);
    EXPECT_EQ(runIsolated([](ChildPipe&) -> bool { throw std::runtime_error("x"); }).end, IsolatedEnd::Failed);
}

TEST(Isolated, ASilentChildIsKilledAfterTheTimeLimit) {
    IsolatedOptions options;
    options.timeoutMs = 200;
    const auto start = std::chrono::steady_clock::now();
    const IsolatedRun run = runIsolated(
        [](ChildPipe&) {
            for (;;) ::pause();
            return true;
        },
        options);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.end, IsolatedEnd::TimedOut);
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(Isolated, MessagesKeepASlowChildAliveAndTheHandlerCanStopIt) {
    IsolatedOptions options;
    options.timeoutMs = 300;
    int seen = 0;
    options.onMessage = [&](std::string_view m) {
        EXPECT_EQ(m, "tick");
        ++seen;
        return true;
    };
    // Six ticks 100 ms apart: longer than the limit in all, never silent for that long.
    const IsolatedRun slow = runIsolated(
        [](ChildPipe& pipe) {
            for (int i = 0; i < 6; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                pipe.send("tick");
            }
            return true;
        },
        options);
    EXPECT_TRUE(slow.ok());
    EXPECT_EQ(seen, 6);
    EXPECT_TRUE(slow.messages.empty());

    seen = 0;
    options.timeoutMs = 60000;
    options.onMessage = [&](std::string_view) { return ++seen < 3; };
    const IsolatedRun stopped = runIsolated(
        [](ChildPipe& pipe) {
            for (;;) {
                pipe.send("tick");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return true;
        },
        options);
    EXPECT_EQ(stopped.end, IsolatedEnd::Stopped);
    EXPECT_EQ(seen, 3);
}

TEST(Isolated, AShortReadOfAMessageIsNoticed) {
    const std::string bytes = MessageWriter().i64(7).bytes();
    MessageReader m(bytes);
    EXPECT_EQ(m.i64(), 7);
    EXPECT_EQ(m.text(), "");
    EXPECT_FALSE(m.ok());
    EXPECT_EQ(m.f64(), 0.0);
}
