#include "base/isolated.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Present only when a sanitizer runtime is linked in; a weak reference is null otherwise.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace tarnu {

// ---- shared memory ----

SharedMemory SharedMemory::allocate(std::size_t bytes) {
    SharedMemory m;
    if (bytes == 0) return m;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return m;
    m.m_data = p;
    m.m_size = bytes;
    return m;
}

SharedMemory::~SharedMemory() {
    if (m_data) ::munmap(m_data, m_size);
}

SharedMemory::SharedMemory(SharedMemory&& o) noexcept : m_data(o.m_data), m_size(o.m_size) {
    o.m_data = nullptr;
    o.m_size = 0;
}

SharedMemory& SharedMemory::operator=(SharedMemory&& o) noexcept {
    if (this != &o) {
        if (m_data) ::munmap(m_data, m_size);
        m_data = o.m_data;
        m_size = o.m_size;
        o.m_data = nullptr;
        o.m_size = 0;
    }
    return *this;
}

// ---- the child's side ----

namespace {

/// Messages travel as a length (8 bytes) and the bytes; a length beyond this is a broken pipe.
constexpr std::uint64_t kMaxMessage = std::uint64_t{1} << 30;

bool writeAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

/// What the child does first: crash handlers of the parent program (crash reporters, a fuzzer's
/// handlers that save the input) must not act for the child, whose death is an answer, not a
/// fault. Sanitizers keep reporting; their exit status tells the parent.
void prepareChild() {
    for (int sig : {SIGABRT, SIGILL, SIGTRAP, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2})
        std::signal(sig, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN); // a parent that stopped listening makes send() fail
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
}

/// Kills and reaps the child unless it has been reaped already.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : m_pid(pid) {}
    ~ChildGuard() {
        if (m_pid > 0) kill();
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    /// Waits for the child to end; returns its wait status.
    int wait() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }
    /// The wait status when the child has ended, else false.
    bool tryWait(int& status) {
        pid_t r;
        while ((r = ::waitpid(m_pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0) return false;
        m_pid = -1;
        return true;
    }
    void kill() {
        ::kill(m_pid, SIGKILL);
        wait();
    }

private:
    pid_t m_pid;
};

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

/// Cuts the byte stream into messages and hands them on.
class Framer {
public:
    /// Takes bytes; false when a handler asked to stop or a length is impossible.
    bool take(const char* p, std::size_t n, const IsolatedOptions& options, IsolatedRun& run) {
        m_buffer.append(p, n);
        std::size_t at = 0;
        bool go = true;
        while (go) {
            std::uint64_t len = 0;
            if (m_buffer.size() - at < sizeof len) break;
            std::memcpy(&len, m_buffer.data() + at, sizeof len);
            if (len > kMaxMessage) {
                m_broken = true;
                go = false;
                break;
            }
            if (m_buffer.size() - at - sizeof len < len) break;
            const std::string_view message(m_buffer.data() + at + sizeof len, static_cast<std::size_t>(len));
            at += sizeof len + static_cast<std::size_t>(len);
            if (options.onMessage) go = options.onMessage(message);
            else run.messages.emplace_back(message);
        }
        m_buffer.erase(0, at);
        m_stopped = !go && !m_broken;
        return go;
    }
    bool complete() const { return m_buffer.empty() && !m_broken; }
    bool broken() const { return m_broken; }
    bool stopped() const { return m_stopped; }

private:
    std::string m_buffer;
    bool m_broken = false;
    bool m_stopped = false;
};

IsolatedRun ended(int status, bool complete) {
    IsolatedRun run;
    if (WIFSIGNALED(status)) {
        run.end = IsolatedEnd::Killed;
        run.status = WTERMSIG(status);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && complete) {
        run.end = IsolatedEnd::Finished;
    } else {
        run.end = IsolatedEnd::Failed;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

} // namespace

bool ChildPipe::send(std::string_view message) {
    const std::uint64_t len = message.size();
    return writeAll(m_fd, &len, sizeof len) && writeAll(m_fd, message.data(), message.size());
}

// ---- the parent's side ----

IsolatedRun runIsolated(const std::function<bool(ChildPipe&)>& work, const IsolatedOptions& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    Fd readEnd(fds[0]), writeEnd(fds[1]);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        prepareChild();
        ::close(fds[0]);
        ChildPipe pipe(fds[1]);
        bool ok = false;
        try {
            ok = work(pipe);
        } catch (...) {
            ok = false;
        }
        ::_exit(ok ? 0 : 1);
    }
    ChildGuard child(pid);
    writeEnd.reset();
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::milliseconds(std::max(1, options.timeoutMs));
    auto deadline = Clock::now() + limit;
    Framer framer;
    IsolatedRun run;
    char buf[65536];
    // Reads what the pipe holds now; false at the end of the stream or when stopped.
    bool open = true;
    auto drain = [&]() {
        for (;;) {
            const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
            if (n > 0) {
                deadline = Clock::now() + limit;
                if (!framer.take(buf, static_cast<std::size_t>(n), options, run)) return false;
                continue;
            }
            if (n == 0) open = false;
            else if (errno == EINTR) continue;
            return n < 0; // nothing more for now (EAGAIN) or an error that ends the stream
        }
    };
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            child.kill();
            IsolatedRun out;
            out.end = IsolatedEnd::TimedOut;
            return out;
        }
        // Short slices: another child forked meanwhile may hold a copy of the pipe's write end,
        // so the end of the stream is not the only sign that this child has gone.
        const auto wait =
            std::min<long long>(50, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
        pollfd p{readEnd.get(), POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(wait));
        if ((r < 0 && errno != EINTR) || (r > 0 && !drain() && (framer.stopped() || framer.broken()))) {
            child.kill();
            IsolatedRun out;
            out.end = framer.stopped() ? IsolatedEnd::Stopped : IsolatedEnd::Failed;
            return out;
        }
        if (!open) break; // the end of the stream: the child is leaving
        int status = 0;
        if (child.tryWait(status)) {
            if (!drain() && framer.stopped()) {
                IsolatedRun out;
                out.end = IsolatedEnd::Stopped;
                return out;
            }
            IsolatedRun out = ended(status, framer.complete());
            out.messages = std::move(run.messages);
            return out;
        }
    }
    const int status = child.wait();
    IsolatedRun out = ended(status, framer.complete());
    out.messages = std::move(run.messages);
    return out;
}

// ---- messages ----

MessageWriter& MessageWriter::raw(const void* p, std::size_t n) {
    m_bytes.append(static_cast<const char*>(p), n);
    return *this;
}

MessageWriter& MessageWriter::text(std::string_view s) {
    i64(static_cast<std::int64_t>(s.size()));
    m_bytes.append(s.data(), s.size());
    return *this;
}

MessageWriter& MessageWriter::result(const Result& r) {
    i64(static_cast<int>(r.id()));
    return text(r.detail());
}

bool MessageReader::raw(void* p, std::size_t n) {
    if (!m_ok || m_bytes.size() - m_at < n) {
        m_ok = false;
        std::memset(p, 0, n);
        return false;
    }
    std::memcpy(p, m_bytes.data() + m_at, n);
    m_at += n;
    return true;
}

std::int64_t MessageReader::i64() {
    std::int64_t v = 0;
    raw(&v, sizeof v);
    return v;
}

double MessageReader::f64() {
    double v = 0;
    raw(&v, sizeof v);
    return v;
}

std::string MessageReader::text() {
    const std::int64_t n = i64();
    if (!m_ok || n < 0 || static_cast<std::uint64_t>(n) > m_bytes.size() - m_at) {
        m_ok = false;
        return {};
    }
    std::string s(m_bytes.substr(m_at, static_cast<std::size_t>(n)));
    m_at += static_cast<std::size_t>(n);
    return s;
}

Result MessageReader::result() {
    const auto id = static_cast<Msg>(i64());
    std::string detail = text();
    if (!m_ok || id == Msg::None) return Result::success();
    return Result::fail(id, std::move(detail));
}

} // namespace tarnu
