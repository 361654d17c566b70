#pragma once
/// Progress of a long operation: report() is called after each row from the thread that
/// started the operation; returning false means the user cancelled.
#include <string>

namespace tarnu {

class Progress {
public:
    virtual ~Progress() = default;
    /// Opens the progress display with a title (the "Status" window in the workbench).
    virtual void begin(const std::string& /*title*/) {}
    /// done out of total; false when the user has asked to cancel.
    virtual bool report(long long done, long long total) = 0;
    virtual void end() {}
};

/// Progress that never cancels and shows nothing.
class NoProgress final : public Progress {
public:
    bool report(long long, long long) override { return true; }
};

/// The percentage shown for done out of total, as MulDiv(done, 100, total).
inline int percentOf(long long done, long long total) {
    if (total <= 0) return 100;
    return static_cast<int>((done * 100 + total / 2) / total);
}

} // namespace tarnu
