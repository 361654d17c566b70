#include "base/byte_source.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnu {

std::size_t MemorySource::readAt(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= m_data.size()) return 0;
    const std::size_t avail = static_cast<std::size_t>(m_data.size() - offset);
    const std::size_t k = n < avail ? n : avail;
    std::memcpy(out, m_data.data() + offset, k);
    return k;
}

std::string systemErrorText(int error) {
    char buf[256];
    // The GNU variant: the text is either in buf or a static string.
    return ::strerror_r(error, buf, sizeof buf);
}

namespace {
/// Why a file of this type is not read or written as a file.
std::string notAFileText(mode_t mode) {
    if (S_ISDIR(mode)) return systemErrorText(EISDIR);
    if (S_ISFIFO(mode)) return "Is a named pipe, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device, not a file";
    if (S_ISSOCK(mode)) return "Is a socket, not a file";
    return "Is not a file";
}
} // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string* reason) {
    auto fail = [&](std::string why) -> std::unique_ptr<FileSource> {
        if (reason) *reason = std::move(why);
        return nullptr;
    };
    // The type is checked before opening, so that no device is opened at all; the open is
    // non-blocking all the same, so that a pipe put in the file's place since then cannot
    // wait for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(systemErrorText(errno));
    if (!S_ISREG(st.st_mode)) return fail(notAFileText(st.st_mode));
    int fd = -1;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(systemErrorText(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string why = S_ISREG(st.st_mode) ? systemErrorText(errno) : notAFileText(st.st_mode);
        ::close(fd);
        return fail(why);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

FileSource::~FileSource() {
    if (m_fd >= 0) ::close(m_fd);
}

std::size_t FileSource::readAt(std::uint64_t offset, void* out, std::size_t n) {
    std::size_t done = 0;
    auto* p = static_cast<char*>(out);
    while (done < n) {
        ssize_t r = ::pread(m_fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

namespace {

class FdSink final : public FileSink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    bool write(const void* data, std::size_t n) override {
        const auto* p = static_cast<const char*>(data);
        while (n > 0) {
            ssize_t w = ::write(m_fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (m_error == 0) m_error = w < 0 ? errno : ENOSPC;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    /// The error number of the first failed write, 0 when none failed.
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

// The temporary files being written, for the signal handler to remove. A slot is free (0),
// being filled (1) or holds the name of a file that exists (2); the handler reads only slots
// in state 2 and calls nothing but unlink.
constexpr int kTempSlots = 16;
struct TempSlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
TempSlot g_tempSlots[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free);

void removeTemporaryFiles(int sig) {
    const int saved = errno;
    for (TempSlot& s : g_tempSlots)
        if (s.state.load() == 2) ::unlink(s.path);
    errno = saved;
    // The handler was reset to the default on entry; the signal ends the program once this
    // handler returns, with the status it would have had without us.
    ::raise(sig);
}

/// Creates the temporary file from `pattern` (ending in XXXXXX) and, when a slot is free,
/// registers it for removal on a signal. The name is written into a slot (or into `local`)
/// before mkstemp fills it in, so that the file is known from the moment it exists.
class TempFile {
public:
    explicit TempFile(const std::string& pattern) {
        for (int i = 0; i < kTempSlots && pattern.size() < PATH_MAX; ++i) {
            int expected = 0;
            if (g_tempSlots[i].state.compare_exchange_strong(expected, 1)) {
                m_slot = i;
                break;
            }
        }
        if (m_slot >= 0) {
            char* name = g_tempSlots[m_slot].path;
            std::memcpy(name, pattern.c_str(), pattern.size() + 1);
            m_fd = ::mkstemp(name);
            m_error = errno;
            if (m_fd >= 0) g_tempSlots[m_slot].state.store(2);
            else release();
        } else {
            m_local.assign(pattern.begin(), pattern.end());
            m_local.push_back('\0');
            m_fd = ::mkstemp(m_local.data());
            m_error = errno;
        }
    }
    ~TempFile() { release(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return m_fd; }
    /// Why mkstemp failed.
    int error() const { return m_error; }
    const char* name() const { return m_slot >= 0 ? g_tempSlots[m_slot].path : m_local.data(); }
    /// The file is gone (renamed or removed): nothing is left to clean up.
    void release() {
        if (m_slot >= 0) g_tempSlots[m_slot].state.store(0);
        m_slot = -1;
    }

private:
    int m_slot = -1;
    int m_fd = -1;
    int m_error = 0;
    std::vector<char> m_local;
};

/// The file a save replaces: path itself, or the file its chain of symbolic links leads to
/// (which may not exist yet). False, with the reason, for a loop of links.
bool saveTarget(const std::string& path, std::string& target, std::string& why) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = p;
            return true;
        }
        std::vector<char> buf(PATH_MAX);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
            why = systemErrorText(n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string link(buf.data(), static_cast<std::size_t>(n));
        const auto slash = p.find_last_of('/');
        // A relative link is relative to the folder the link is in.
        p = link.starts_with('/') || slash == std::string::npos ? link : p.substr(0, slash + 1) + link;
    }
    why = systemErrorText(ELOOP);
    return false;
}

/// The pattern of the temporary file for target, in the same folder (so that the rename
/// cannot cross file systems): the target's name with ".tmpXXXXXX", the name cut short (at
/// a character boundary) where the whole would pass the folder's limit on name length.
std::string tempPattern(const std::string& target, long nameMax) {
    const auto slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    constexpr std::string_view kSuffix = ".tmpXXXXXX";
    const auto room = static_cast<std::size_t>(std::max<long>(1, nameMax - static_cast<long>(kSuffix.size())));
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return dir + name + std::string(kSuffix);
}

Result failWith(Msg id, const std::string& why) { return Result::fail(id, why.empty() ? why : "(" + why + ")"); }

} // namespace

bool isReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // No write bit at all is the file's read-only mark, which the superuser's access() would
    // ignore; otherwise the caller's own permission decides.
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

Result writeFileAtomically(const std::string& path, const std::function<bool(FileSink&)>& fill) {
    if (path.empty()) return Result::fail(Msg::InvalidFilename);
    std::string target, why;
    if (!saveTarget(path, target, why)) return failWith(Msg::InvalidFilename, why);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return failWith(Msg::InvalidFilename, notAFileText(existing.st_mode));
    if (isReadOnlyFile(target)) return failWith(Msg::InvalidFilename, "The file is read-only");
    const auto slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    if (static_cast<long>(target.size() - (slash == std::string::npos ? 0 : slash + 1)) > nameMax)
        return failWith(Msg::InvalidFilename, systemErrorText(ENAMETOOLONG));
    TempFile tmp(tempPattern(target, nameMax));
    if (tmp.fd() < 0) return failWith(Msg::InvalidFilename, systemErrorText(tmp.error()));
    FdSink sink(tmp.fd());
    bool ok = fill(sink);
    int error = sink.error();
    if (::fsync(tmp.fd()) != 0) {
        if (error == 0) error = errno;
        ok = false;
    }
    if (::close(tmp.fd()) != 0) {
        if (error == 0) error = errno;
        ok = false;
    }
    if (ok) {
        // Keep the permissions an existing file had; new files get the usual 0666 & ~umask.
        if (exists) ::chmod(tmp.name(), existing.st_mode & 07777);
        else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(tmp.name(), 0666 & ~mask);
        }
        ok = ::rename(tmp.name(), target.c_str()) == 0;
        if (!ok && error == 0) error = errno;
    }
    if (!ok) {
        ::unlink(tmp.name());
        tmp.release();
        return failWith(Msg::FailedToSave, error ? systemErrorText(error) : std::string());
    }
    tmp.release();
    return Result::success();
}

void removeTemporaryFilesOnSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
        struct sigaction sa {};
        sa.sa_handler = &removeTemporaryFiles;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

bool readWholeFile(const std::string& path, std::vector<std::byte>& out, std::string* reason) {
    auto src = FileSource::open(path, reason);
    if (!src) return false;
    std::vector<std::byte> data(static_cast<std::size_t>(src->size()));
    if (!src->readExact(0, data.data(), data.size())) {
        if (reason) *reason = "The file ends before its size says";
        return false;
    }
    out = std::move(data);
    return true;
}

} // namespace tarnu
