/*
 * Draws a scree plot: one bar per component showing its percentage of variance, a polyline with
 * dots for the running cumulative percentage, the eigenvalue above each bar where it fits, and a
 * key. All the drawing goes through draw(painter, area), so the screen, SVG, the clipboard image
 * and PNG, and printing share one layout. text() gives the same figures as a tab-separated table.
 * A component with no percentage entry counts as 0. CScreeDialog hosts the chart with Copy and
 * Print buttons.
 */
#include "charts/ui/scree_chart.h"

#include "charts/chart_axis.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnu {

namespace {

const QColor kBar(65, 105, 170);
const QColor kLine(200, 70, 40);

} // namespace

CScreeChart::CScreeChart(std::vector<double> eigenvalues, std::vector<double> percent, QString title, QWidget* parent)
    : QWidget(parent), m_values(std::move(eigenvalues)), m_percent(std::move(percent)), m_title(std::move(title)) {
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("screeChart"));
}

QString CScreeChart::text() const {
    QString s = QStringLiteral("Component\tEigenvalue\t% of variance\tCumulative %\n");
    double cumulative = 0;
    // The cumulative column adds the raw shares without clamping: shares 60 and 25 give 60 and
    // then 85.
    for (std::size_t k = 0; k < m_values.size(); ++k) {
        const double share = k < m_percent.size() ? m_percent[k] : 0;
        cumulative += share;
        s += QStringLiteral("pc%1\t%2\t%3\t%4\n")
                 .arg(k + 1)
                 .arg(m_values[k], 0, 'g', 10)
                 .arg(share, 0, 'f', 4)
                 .arg(cumulative, 0, 'f', 4);
    }
    return s;
}

QRectF CScreeChart::plotRect(const QRect& area) const {
    const QFontMetrics fm(font());
    const int line = fm.height();
    // Side margins leave room for the widest percent label, "100 %", plus a gap. Two text lines
    // above fit the title and two below fit the component labels and the key.
    const int left = area.left() + fm.horizontalAdvance(QStringLiteral("100 %")) + 12;
    const int top = area.top() + 2 * line + 4;
    const int right = area.right() - fm.horizontalAdvance(QStringLiteral("100 %")) - 12;
    const int bottom = area.bottom() - 2 * line - 4;
    // Held at least one pixel wide and high, so a tiny widget still gives a valid plot with a
    // positive slot width.
    return QRectF(QPointF(left, top), QPointF(std::max(left + 1, right), std::max(top + 1, bottom)));
}

QRectF CScreeChart::barRect(int k) const {
    const QRectF plot = plotRect(rect());
    const int n = static_cast<int>(m_values.size());
    if (k < 0 || k >= n) return {};
    // Each component gets an equal slot, and its bar starts 15 % into the slot and is 70 % of it
    // wide. With a 300-pixel plot and 3 components, the slot is 100 and bar 1 spans x 115 to 185
    // from the plot's left.
    const double slot = plot.width() / n;
    const double share =
        k < static_cast<int>(m_percent.size()) ? std::clamp(m_percent[static_cast<std::size_t>(k)], 0.0, 100.0) : 0;
    const double h = plot.height() * share / 100.0;
    return QRectF(plot.left() + slot * (k + 0.15), plot.bottom() - h, slot * 0.7, h);
}

// The fill, title and axes come first so the bars and line are painted over them. The area passed
// in decides the layout, which lets one method serve the screen, images and the page.
void CScreeChart::draw(QPainter& p, const QRect& area) const {
    p.fillRect(area, Qt::white);
    const QFontMetrics fm(p.font());
    const int line = fm.height();
    p.setPen(Qt::black);
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(area.left(), area.top() + 2, area.width(), line), Qt::AlignCenter,
               m_title.isEmpty() ? QStringLiteral("Scree Plot") : m_title);
    // The title is drawn bold and the widget font is then set back for every later label. fm was
    // measured on the painter's font before bolding.
    p.setFont(font());
    const QRectF plot = plotRect(area);
    const int n = static_cast<int>(m_values.size());
    // Percent axis on the left (bars) and on the right (the cumulative line), ticks every 20 %.
    p.setPen(Qt::black);
    p.drawRect(plot);
    for (int t = 0; t <= 100; t += 20) {
        const double y = plot.bottom() - plot.height() * t / 100.0;
        p.setPen(QColor(220, 220, 220));
        // Grid lines are drawn only at the inner ticks; 0 % and 100 % lie on the frame.
        if (t > 0 && t < 100) p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(Qt::black);
        const QString label = QStringLiteral("%1 %").arg(t);
        p.drawText(QRectF(area.left(), y - line / 2.0, plot.left() - area.left() - 6, line),
                   Qt::AlignRight | Qt::AlignVCenter, label);
        p.drawText(QRectF(plot.right() + 6, y - line / 2.0, area.right() - plot.right() - 6, line),
                   Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    // With no components, only the frame and the percent axes are drawn.
    if (n == 0) return;
    const double slot = plot.width() / n;
    QPolygonF cumulativeLine;
    double cumulative = 0;
    for (int k = 0; k < n; ++k) {
        const double share = k < static_cast<int>(m_percent.size()) ? m_percent[static_cast<std::size_t>(k)] : 0;
        cumulative += share;
        const double s = std::clamp(share, 0.0, 100.0);
        const double h = plot.height() * s / 100.0;
        const QRectF bar(plot.left() + slot * (k + 0.15), plot.bottom() - h, slot * 0.7, h);
        p.fillRect(bar, kBar);
        p.setPen(Qt::black);
        p.drawText(QRectF(plot.left() + slot * k, plot.bottom() + 2, slot, line), Qt::AlignCenter,
                   QStringLiteral("pc%1").arg(k + 1));
        // The eigenvalue above its bar, when there is room.
        const QString value =
            QString::fromStdString(ChartAxis::label(std::round(m_values[static_cast<std::size_t>(k)] * 1e4) / 1e4));
        if (fm.horizontalAdvance(value) <= slot)
            p.drawText(QRectF(plot.left() + slot * k, bar.top() - line - 1, slot, line), Qt::AlignCenter, value);
        cumulativeLine << QPointF(plot.left() + slot * (k + 0.5),
                                  plot.bottom() - plot.height() * std::clamp(cumulative, 0.0, 100.0) / 100.0);
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kLine, 2));
    p.drawPolyline(cumulativeLine);
    p.setBrush(kLine);
    for (const QPointF& pt : cumulativeLine) p.drawEllipse(pt, 2.5, 2.5);
    p.setBrush(Qt::NoBrush);
    // Antialiasing is on for the line and dots only and then turned off, so the key's square and
    // lines stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The key below the component labels.
    const int keyY = static_cast<int>(plot.bottom()) + line + 4;
    p.fillRect(QRectF(plot.left(), keyY + line / 4.0, line / 2.0, line / 2.0), kBar);
    p.setPen(Qt::black);
    const QString bars = QStringLiteral("% of variance");
    p.drawText(QPointF(plot.left() + line, keyY + fm.ascent()), bars);
    const double x2 = plot.left() + line + fm.horizontalAdvance(bars) + 2 * line;
    p.setPen(QPen(kLine, 2));
    p.drawLine(QPointF(x2, keyY + line / 2.0), QPointF(x2 + line, keyY + line / 2.0));
    p.setPen(Qt::black);
    p.drawText(QPointF(x2 + 1.5 * line, keyY + fm.ascent()), QStringLiteral("Cumulative %"));
}

void CScreeChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p, rect());
}

QByteArray CScreeChart::renderSvg() const {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size());
    svg.setViewBox(QRect(QPoint(0, 0), size()));
    svg.setTitle(m_title);
    {
        // The painter lives in its own block, so it finishes writing the SVG before the buffer is
        // read below.
        QPainter p(&svg);
        p.setFont(font());
        draw(p, rect());
    }
    return buffer.data();
}

std::unique_ptr<QMimeData> CScreeChart::makeCopyData() const {
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("image/svg+xml"), renderSvg());
    // expandedTo gives at least 1 x 1, so an unshown, zero-size widget still yields a valid image.
    QImage picture(size().expandedTo({1, 1}), QImage::Format_RGB32);
    {
        QPainter p(&picture);
        p.setFont(font());
        draw(p, QRect(QPoint(0, 0), picture.size()));
    }
    mime->setImageData(picture);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    picture.save(&png, "PNG");
    mime->setData(QStringLiteral("image/png"), png.data());
    mime->setText(text());
    return mime;
}

// The clipboard takes ownership of the mime data, so the unique pointer hands it over with
// release.
void CScreeChart::copyToClipboard() const { QApplication::clipboard()->setMimeData(makeCopyData().release()); }

void CScreeChart::print(QPrinter& printer) const {
    QPainter p(&printer);
    const QRect page = p.viewport();
    // One scale for both directions keeps the chart's proportions. A 2000 x 3000 page and a 500 x
    // 400 widget give min(4, 7.5) = 4.
    const double s =
        std::min(page.width() / double(std::max(1, width())), page.height() / double(std::max(1, height())));
    p.scale(s, s);
    p.setFont(font());
    // The chart is laid out in widget coordinates; the painter's scale maps that layout onto the
    // page.
    draw(p, rect());
}

void CScreeChart::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy)) {
        copyToClipboard();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CScreeChart::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("&Copy"));
    // exec returns the chosen action, or null when the menu is dismissed, so copying happens only
    // when Copy is picked.
    if (menu.exec(e->globalPos()) == copy) copyToClipboard();
}

CScreeDialog::CScreeDialog(std::vector<double> eigenvalues, std::vector<double> percent, const QString& title,
                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title.isEmpty() ? QStringLiteral("Scree Plot") : title);
    auto* layout = new QVBoxLayout(this);
    // The chart is made without a parent; adding it to the layout gives it the dialog as parent.
    m_chart = new CScreeChart(std::move(eigenvalues), std::move(percent), title);
    layout->addWidget(m_chart, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
    QPushButton* print = buttons->addButton(QStringLiteral("&Print..."), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copy"));
    print->setObjectName(QStringLiteral("print"));
    connect(copy, &QPushButton::clicked, this, [this] { m_chart->copyToClipboard(); });
    connect(print, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        // Printing happens only when the print dialog is accepted; cancelling leaves the printer
        // unused.
        if (dialog.exec() == QDialog::Accepted) m_chart->print(printer);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace tarnu
