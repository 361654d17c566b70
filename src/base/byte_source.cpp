#include "base/byte_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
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
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

private:
    int m_fd;
};
} // namespace

bool isReadOnlyFile(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    // No write bit at all is the file's read-only mark, which the superuser's access() would
    // ignore; otherwise the caller's own permission decides.
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

Result writeFileAtomically(const std::string& path, const std::function<bool(FileSink&)>& fill) {
    if (path.empty() || isReadOnlyFile(path)) return Result::fail(Msg::InvalidFilename);
    struct stat target{};
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return Result::fail(Msg::InvalidFilename);
    std::string tmp = path + ".tmpXXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return Result::fail(Msg::InvalidFilename);
    FdSink sink(fd);
    bool ok = fill(sink);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        // Keep the permissions an existing file had; new files get the usual 0666 & ~umask.
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0) ::chmod(name.data(), st.st_mode & 07777);
        else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(name.data(), 0666 & ~mask);
        }
        ok = ::rename(name.data(), path.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(name.data());
        return Result::fail(Msg::FailedToSave);
    }
    return Result::success();
}

bool readWholeFile(const std::string& path, std::vector<std::byte>& out) {
    auto src = FileSource::open(path);
    if (!src) return false;
    std::vector<std::byte> data(static_cast<std::size_t>(src->size()));
    if (!src->readExact(0, data.data(), data.size())) return false;
    out = std::move(data);
    return true;
}

} // namespace tarnu
