/*
 * Helpers shared by the tests: makeImage builds an in-memory image from plain double values,
 * TempDir gives each test a folder of its own that is deleted afterwards, and cli runs the
 * command-line program and returns its output, error text and exit status. FileSizeLimit lowers
 * the process's file-size limit for the length of a scope so tests can make writes fail. writeFile
 * and readFile move whole files as raw bytes.
 */
#include "test_support.h"

#include "image/row_convert.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnu::test {

// values is row-major and must hold width x height entries; if allocation fails the empty image is
// returned as it is.
CDIB makeImage(int width, int height, int code, const std::vector<double>& values) {
    CDIB d;
    if (!d.AllocateImage(width, height, code)) return d;
    // Values go to the raw data when the format has any, else straight into the display bitmap.
    PackedBitmap& b = d.hasRaw() ? d.raw() : d.display();
    ValueStats s;
    for (int y = 0; y < height; ++y) {
        storeRow(values.data() + static_cast<std::size_t>(y) * width, formatBits(code), formatKind(code), width,
                 b.row(y).data());
        std::vector<double> back(static_cast<std::size_t>(width));
        // Each row is read back after storing, so the statistics describe the values the format
        // actually kept, after any rounding or clamping, not the values given.
        convertRow(b.row(y).data(), formatBits(code), formatKind(code), width, back.data());
        for (double v : back) s.add(v);
    }
    d.setStats(s);
    d.DeriveDisplayRange();
    // Images with raw data get a display bitmap built from the range just derived.
    if (d.hasRaw()) d.BuildDisplay(d.displayLower(), d.displayUpper(), 0, 256, nullptr);
    return d;
}

TempDir::TempDir() {
    // Seeded once per process; the process id together with a random number keeps folders from
    // test processes running in parallel apart.
    static std::mt19937_64 rng{std::random_device{}()};
    m_dir = std::filesystem::temp_directory_path() /
            ("tarnu-test-" + std::to_string(::getpid()) + "-" + std::to_string(rng()));
    std::filesystem::create_directories(m_dir);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(m_dir, ec);
}

// Wraps s in single quotes for the shell; each embedded quote becomes '\'' , so it's becomes
// 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

CliRun cli(const TempDir& dir, const std::string& args) {
    const std::string errPath = dir.path("stderr.txt");
    // args are passed to the shell unquoted, so callers quote them; stderr goes to a file because
    // popen reads only stdout.
    const std::string cmd = quote(TARNU_CLI_PATH) + " " + args + " 2>" + quote(errPath);
    CliRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    // If the process cannot be started, the CliRun is returned as default-constructed.
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = ::pclose(p);
    // A run that did not exit normally, for example one ended by a signal, reports status -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    const auto e = readFile(errPath);
    r.err.assign(e.begin(), e.end());
    std::filesystem::remove(errPath);
    return r;
}

// Only the soft limit changes; the saved value is put back by the destructor.
FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
    struct rlimit lim {};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    m_soft = lim.rlim_cur;
    // The signal would end the process; ignored, the write fails instead (and the ignoring is
    // inherited by the programs started meanwhile).
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit lim {};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    // Restores the soft limit and the signal handler in effect before the constructor ran.
    lim.rlim_cur = m_soft;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, m_oldHandler);
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector.
std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace tarnu::test
