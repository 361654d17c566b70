#pragma once
/// The "Status" window: the progress of a long operation as a message, a percentage bar and
/// "Cancel". Between reports it lets the window system run, so the window repaints and a click
/// on Cancel is seen; the bar itself is redrawn at most every 101 ms.
#include "base/progress.h"

#include <QDialog>

#include <chrono>
#include <optional>

class QLabel;
class QPushButton;

namespace tarnu {

/// The percentage bar: the filled part blue with white text, the rest white with blue text,
/// and the percentage ("%d%%") in the middle.
class ProgressBarWidget final : public QWidget {
public:
    explicit ProgressBarWidget(QWidget* parent = nullptr);
    void setPercent(int percent);
    int percent() const { return m_percent; }
    static QString percentText(int percent) { return QString::asprintf("%d%%", percent); }
    QSize sizeHint() const override { return {260, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_percent = 0;
};

class ProgressWindow final : public QDialog, public Progress {
public:
    /// Shortest time between two redraws of the bar.
    static constexpr std::chrono::milliseconds kRedrawInterval{101};

    explicit ProgressWindow(QWidget* parent = nullptr);

    /// Starts an operation with the message; the window shows at the first report.
    void begin(const std::string& title) override;
    /// Records done out of total, redraws the bar when due, runs pending window events;
    /// false once Cancel has been pressed.
    bool report(long long done, long long total) override;
    /// Shows another message while the operation runs.
    void setText(const std::string& text) override;
    /// Hides the window and forgets a cancel; it may be begun again.
    void end() override;

    bool cancelled() const { return m_cancelled; }
    /// The percentage last reported and the percentage the bar shows.
    int percent() const { return m_percent; }
    int shownPercent() const;
    QString message() const;
    int redrawCount() const { return m_redraws; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void reject() override; // Escape and the close box cancel too

private:
    QLabel* m_message;
    ProgressBarWidget* m_bar;
    QPushButton* m_cancel;
    bool m_cancelled = false;
    int m_percent = 0;
    int m_redraws = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastRedraw;
};

} // namespace tarnu
