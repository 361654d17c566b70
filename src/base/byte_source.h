#pragma once
/// Where a reader takes its bytes from: a file on disk or a buffer in memory (tests, fuzzers).
/// Readers seek and read through this interface, so a format can also sit on a library's
/// own data stream.
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    /// Reads up to n bytes at offset; returns the number read (short at the end).
    virtual std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) = 0;
    /// Reads exactly n bytes at offset; false on a short read.
    bool readExact(std::uint64_t offset, void* out, std::size_t n) { return readAt(offset, out, n) == n; }
    /// True when readAt may be called from several threads at once.
    virtual bool threadSafe() const { return false; }
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::byte> data) : m_data(data) {}
    std::uint64_t size() const override { return m_data.size(); }
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) override;
    bool threadSafe() const override { return true; }

private:
    std::span<const std::byte> m_data;
};

class FileSource final : public ByteSource {
public:
    /// Opens a file for reading; null when it cannot be opened or is not a regular file, with
    /// the reason in `reason` ("No such file or directory", "Is a named pipe, not a file").
    /// Named pipes and devices are refused without waiting for a writer.
    static std::unique_ptr<FileSource> open(const std::string& path, std::string* reason = nullptr);
    ~FileSource() override;
    std::uint64_t size() const override { return m_size; }
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) override;
    bool threadSafe() const override { return true; } // pread

private:
    FileSource(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

/// Writes a whole file safely: the bytes go to a temporary file in the same folder, which
/// replaces the target only when everything was written, so a failed save never destroys the
/// previous file. The writer callback receives a sink to append to.
class FileSink {
public:
    virtual ~FileSink() = default;
    virtual bool write(const void* data, std::size_t n) = 0;
    bool write(std::span<const std::byte> b) { return write(b.data(), b.size()); }
};

/// Runs fill(sink) into a temporary file next to path and renames it over path on success.
/// A symbolic link keeps pointing where it did: the file it leads to is replaced. The target
/// is untouched on failure: InvalidFilename when the file cannot be created (or exists and is
/// read-only), FailedToSave when fill or a write fails; the detail gives the system's reason
/// in parentheses when there is one ("(No space left on device)").
Result writeFileAtomically(const std::string& path, const std::function<bool(FileSink&)>& fill);

/// Removes the temporary files of the saves in progress when SIGINT, SIGTERM or SIGHUP
/// arrives, then lets the signal end the program as it would have. Programs call it once at
/// start; a signal that already has a handler, or is ignored, is left as it is.
void removeTemporaryFilesOnSignals();

/// True when path names an existing file that may not be written.
bool isReadOnlyFile(const std::string& path);

/// Reads a whole (small) file into memory; false when it cannot be read, with the reason in
/// `reason` as FileSource::open gives it.
bool readWholeFile(const std::string& path, std::vector<std::byte>& out, std::string* reason = nullptr);

/// The system's text for an error number ("No such file or directory").
std::string systemErrorText(int error);

} // namespace tarnu
