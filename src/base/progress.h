#pragma once
/// Progress of a long operation: report() is called after each row from the thread that
/// started the operation; returning false means the user cancelled.
#include <algorithm>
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

/// One progress display for a run of several operations (a filter over each image of a set):
/// part i of n reports its done/total as the share i/n .. (i+1)/n of the whole; the parts'
/// begin and end do not reach the display (the run begins and ends it once), and a cancel is
/// kept, so that every later part is refused at once.
class PartProgress final : public Progress {
public:
    PartProgress(Progress* whole, int parts) : m_whole(whole), m_parts(parts > 0 ? parts : 1) {}

    /// Starts part `part` (0-based); the display takes the title of the first part begun.
    void setPart(int part) { m_part = part; }
    bool cancelled() const { return m_cancelled; }

    void begin(const std::string& title) override {
        if (m_begun || !m_whole) return;
        m_begun = true;
        m_whole->begin(title);
    }
    bool report(long long done, long long total) override {
        if (m_cancelled) return false;
        if (!m_whole) return true;
        constexpr long long kScale = 10000; // per part, so that parts of any size share the bar
        const long long within = total > 0 ? std::clamp(done, 0LL, total) * kScale / total : kScale;
        if (!m_whole->report(m_part * kScale + within, m_parts * kScale)) m_cancelled = true;
        return !m_cancelled;
    }
    void end() override {}
    /// Ends the display once, after the last part (or the cancel).
    void finish() {
        if (m_begun && m_whole) m_whole->end();
        m_begun = false;
    }

private:
    Progress* m_whole;
    int m_parts;
    int m_part = 0;
    bool m_begun = false;
    bool m_cancelled = false;
};

/// The percentage shown for done out of total, as MulDiv(done, 100, total).
inline int percentOf(long long done, long long total) {
    if (total <= 0) return 100;
    return static_cast<int>((done * 100 + total / 2) / total);
}

} // namespace tarnu
