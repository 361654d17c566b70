#pragma once
// Helpers shared by the tests: images built from literal values, temporary folders.
#include "image/dib.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tarnu::test {

/// An image of the given format whose values (row-major, top line first) are `values`.
CDIB makeImage(int width, int height, int formatCode, const std::vector<double>& values);

/// A fresh empty folder under the system temporary folder, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

/// The text quoted for the shell.
std::string quote(const std::string& s);

/// What a run of tarnu-cli gave: its exit status, stdout and stderr.
struct CliRun {
    int status = -1;
    std::string out, err;
};

/// Runs the built tarnu-cli (TARNU_CLI_PATH) with already quoted arguments; stderr goes
/// through a file in dir.
CliRun cli(const TempDir& dir, const std::string& args);

/// While alive, no file of this process or of the programs it starts may grow beyond `bytes`:
/// a write past it fails with EFBIG ("File too large") as a full disk fails with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long m_soft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

/// Writes bytes to a file.
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFile(const std::string& path);

} // namespace tarnu::test
