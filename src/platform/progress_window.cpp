/*
 * Draws the Status window's percentage bar and drives the window through begin, report, setText
 * and end. The window appears at the first report, while the bar repaints at most once per
 * kRedrawInterval, and every report runs pending events so that Cancel, Escape or the close box
 * can set the cancel flag that report returns.
 */
#include "platform/progress_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnu {
namespace {
const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);
} // namespace

ProgressBarWidget::ProgressBarWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 20);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressBarWidget::setPercent(int percent) { m_percent = std::clamp(percent, 0, 100); }

void ProgressBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect all = rect();
    // The filled width is proportional to the percentage: for a 200-pixel-wide bar at 37%, split
    // lies 74 pixels from the left.
    const int split = all.left() + all.width() * m_percent / 100;
    const QRect filled(all.left(), all.top(), split - all.left(), all.height());
    // right() is one less than the last pixel's edge, so the +1 makes the two halves together
    // cover the whole width.
    const QRect rest(split, all.top(), all.right() + 1 - split, all.height());
    const QString text = percentText(m_percent);
    // Each half is drawn with its own colours and the text clipped to it, so the percentage
    // reads white on blue where the bar has reached and blue on white beyond.
    p.fillRect(filled, kBlue);
    p.fillRect(rest, kWhite);
    p.save();
    p.setClipRect(filled);
    p.setPen(kWhite);
    p.drawText(all, Qt::AlignCenter, text);
    p.restore();
    p.setClipRect(rest);
    p.setPen(kBlue);
    p.drawText(all, Qt::AlignCenter, text);
    p.setClipping(false);
    p.setPen(Qt::gray);
    p.drawRect(all.adjusted(0, 0, -1, -1));
}

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Status");
    setModal(true);
    m_message = new QLabel(this);
    m_bar = new ProgressBarWidget(this);
    m_cancel = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
}

void ProgressWindow::begin(const std::string& title) {
    m_message->setText(QString::fromStdString(title));
    m_cancelled = false;
    m_percent = 0;
    m_bar->setPercent(0);
    m_lastRedraw.reset();
}

void ProgressWindow::setText(const std::string& text) { m_message->setText(QString::fromStdString(text)); }

bool ProgressWindow::report(long long done, long long total) {
    m_percent = percentOf(done, total);
    if (!isVisible()) {
        // Shows "Reading" when begin() set no message or end() cleared it.
        if (m_message->text().isEmpty()) m_message->setText("Reading");
        show();
        raise();
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_lastRedraw || now - *m_lastRedraw >= kRedrawInterval) {
        m_bar->setPercent(m_percent);
        // Uses repaint rather than update, so the bar is drawn at once instead of waiting for the
        // event loop.
        m_bar->repaint();
        m_lastRedraw = now;
        ++m_redraws;
    }
    // Without this, a click on Cancel would not be processed until the operation ends.
    QApplication::processEvents();
    return !m_cancelled;
}

void ProgressWindow::end() {
    hide();
    m_cancelled = false;
    m_message->clear();
}

int ProgressWindow::shownPercent() const { return m_bar->percent(); }

QString ProgressWindow::message() const { return m_message->text(); }

// Only sets the flag; the window stays open until end() hides it.
void ProgressWindow::reject() { m_cancelled = true; }

} // namespace tarnu
