#pragma once
/// Work that may crash, run in a forked child process: a file library that dies on damaged
/// input takes only the child with it. The child sends small results back as messages through a
/// pipe and large ones through memory shared with the parent (allocated before the fork). The
/// parent learns whether the child finished normally; a crash, abort, sanitizer report, non-zero
/// exit or time-out is a failure, never the parent's death.
///
/// POSIX fork semantics with Linux in mind (anonymous shared mappings, signal handling); the
/// child inherits a copy of the whole process, so work can use the caller's objects as they
/// stand, and whatever it changes stays in the child.
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu {

/// Memory that a child writes and the parent reads: an anonymous shared mapping. Pages are only
/// committed when touched, so a generous upper bound costs nothing.
class SharedMemory {
public:
    SharedMemory() = default;
    /// A zeroed block of `bytes` (empty on failure or for 0 bytes).
    static SharedMemory allocate(std::size_t bytes);
    ~SharedMemory();
    SharedMemory(SharedMemory&& o) noexcept;
    SharedMemory& operator=(SharedMemory&& o) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool empty() const { return m_size == 0; }
    std::span<std::byte> bytes() const { return {static_cast<std::byte*>(m_data), m_size}; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

/// The child's end of the message pipe.
class ChildPipe {
public:
    explicit ChildPipe(int fd) : m_fd(fd) {}
    /// Sends one message whole; false when the parent no longer listens.
    bool send(std::string_view message);

private:
    int m_fd;
};

/// How an isolated run ended.
enum class IsolatedEnd {
    Finished,   // the work returned true and the child exited with status 0
    Failed,     // the child exited with a non-zero status (the work returned false, a sanitizer report)
    Killed,     // a signal ended the child (a crash, an abort)
    TimedOut,   // the child was silent for longer than the time limit and was killed
    Stopped,    // the parent's message handler asked to stop, and the child was killed
    NotStarted, // no pipe or no fork
};

struct IsolatedRun {
    IsolatedEnd end = IsolatedEnd::NotStarted;
    int status = 0; // the exit status (Failed) or the signal (Killed)
    /// The messages of the child, in order, when no handler took them.
    std::vector<std::string> messages;
    bool ok() const { return end == IsolatedEnd::Finished; }
};

struct IsolatedOptions {
    /// The child is killed when it sends no message for this long (each message restarts the
    /// clock, so long work that reports progress may run on).
    int timeoutMs = 60000;
    /// Takes each message as it arrives; returning false stops the run. Without a handler the
    /// messages are collected in IsolatedRun::messages.
    std::function<bool(std::string_view)> onMessage;
};

/// Runs `work` in a child process and waits for it. The child returns true for success; it
/// leaves through _exit, so neither the parent's exit handlers nor its stdio buffers run twice.
/// The parent's stdio is flushed before the fork. The child is always reaped before returning.
IsolatedRun runIsolated(const std::function<bool(ChildPipe&)>& work, const IsolatedOptions& options = {});

/// Builds a message from numbers and texts (in the byte order of the machine: both ends are
/// the same program).
class MessageWriter {
public:
    MessageWriter& i64(std::int64_t v) { return raw(&v, sizeof v); }
    MessageWriter& f64(double v) { return raw(&v, sizeof v); }
    MessageWriter& text(std::string_view s);
    MessageWriter& result(const Result& r);
    const std::string& bytes() const { return m_bytes; }

private:
    MessageWriter& raw(const void* p, std::size_t n);
    std::string m_bytes;
};

/// Reads a message back in the order it was written; after a short read every value is zero
/// and ok() is false.
class MessageReader {
public:
    explicit MessageReader(std::string_view bytes) : m_bytes(bytes) {}
    std::int64_t i64();
    int i32() { return static_cast<int>(i64()); }
    double f64();
    std::string text();
    Result result();
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    bool raw(void* p, std::size_t n);
    std::string_view m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

} // namespace tarnu
