/*
 * Draws the colour scale of an image view: one strip per channel (three for a three-channel
 * display, one otherwise), each made of 256 colours stretched across the width and stacked with
 * gaps, followed by ticks and numeric labels for 0..255. The static draw, drawingHeight and
 * scaleLabels work on any painter, so paintEvent and svg share one layout; geometry is in bar
 * units multiplied by unit. setView subscribes to the view's coloursChanged signal so the bar
 * repaints, and paintEvent re-reads the channel count on each paint.
 */
#include "display/ui/color_bar.h"

#include "base/doc.h"
#include "charts/chart_axis.h"
#include "display/ui/image_render.h"
#include "display/ui/image_view.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include <cmath>
#include <cstdio>

namespace tarnu {

namespace {

// Bar geometry in units: strip height, gap between strips, border around the drawing and tick
// length, each multiplied by unit when drawn.
constexpr int kStripHeight = 12;
constexpr int kStripGap = 5;
constexpr int kBorder = 2;
constexpr int kTick = 3;

QImage strip(const ColourTable& table) {
    // A 256x1 image of the table's colours. drawImage stretches it over the strip rectangle, so
    // display byte v lands v/256 of the way across.
    QImage img(256, 1, QImage::Format_RGB32);
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(0));
    for (int v = 0; v < 256; ++v) line[v] = table[static_cast<std::size_t>(v)];
    return img;
}

std::array<ColourTable, 3> greyTables() {
    // The table composed with no display and no stretch, repeated three times; with one strip only
    // the first is drawn.
    const ColourTable grey = composeColourTable(nullptr, {});
    return {grey, grey, grey};
}

} // namespace

CColorBar::CColorBar(QWidget* parent) : QWidget(parent) {
    QFont f = font();
    // Small 6-point labels; svg uses the same size, so its height matches the widget's.
    f.setPointSize(6);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CColorBar::setView(CImageView* view) {
    // Drops every connection from the previous view, so its colour changes no longer repaint this
    // bar.
    if (m_view) disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    // Counts strips here too, so sizeHint already fits the new view before the next paint.
    m_strips = view && view->display().channelCount() == 3 ? 3 : 1;
    if (view) connect(view, &CImageView::coloursChanged, this, qOverload<>(&CColorBar::update));
    // The height depends on the strip count, so the layout has to ask for sizeHint again.
    updateGeometry();
    update();
}

int CColorBar::drawingHeight(const QFontMetrics& fm, int strips, double unit) {
    // With unit 1 and three strips: 2*2 + 3*12 + 2*5 + 3 = 53, plus the font height for the
    // labels; one strip gives 4 + 12 + 0 + 3 = 19.
    return qRound(unit * (2 * kBorder + strips * kStripHeight + (strips - 1) * kStripGap + kTick)) + fm.height();
}

std::vector<std::pair<int, int>> CColorBar::scaleLabels(int left, int width, const QFontMetrics& fm) {
    std::vector<std::pair<int, int>> out;
    if (width < 2) return out;
    char widest[32];
    // Measures "W255" as a width that covers any label from 0 to 255.
    std::snprintf(widest, sizeof widest, "W%.10g", 255.0);
    const int labelWidth = std::max(1, fm.horizontalAdvance(QString::fromLatin1(widest)));
    ChartAxis axis;
    axis.setData(0, 255);
    axis.automatic = ChartAxis::kAutoMajor | ChartAxis::kAutoMinor;
    axis.axisMin = 0;
    axis.axisMax = 255;
    // Limits the axis to as many steps as labels fit; for example, a 300-pixel strip with 25-pixel
    // labels allows 12.
    axis.autoScale(std::max(1, width / labelWidth));
    for (double v : axis.ticks()) {
        const int value = static_cast<int>(std::lround(v));
        // Any tick the axis places outside 0..255 is dropped.
        if (value < 0 || value > 255) continue;
        // Maps 0 to left and 255 to left + width - 1, with the product computed in long long; for
        // width 256, value 128 lands at left + 127.
        out.emplace_back(value, left + static_cast<int>((width - 1) * static_cast<long long>(value) / 255));
    }
    return out;
}

QSize CColorBar::sizeHint() const { return {300, drawingHeight(fontMetrics(), m_strips)}; }

void CColorBar::draw(QPainter& painter, const QRect& rect, const std::array<ColourTable, 3>& tables, int strips,
                     double unit) {
    const QFontMetrics fm = painter.fontMetrics();
    // The horizontal inset is the border plus 8 units; the vertical inset is the border alone.
    const int border = qRound(kBorder * unit), inset = qRound((kBorder + 8) * unit);
    // The strip height is at least one pixel, however small unit is.
    const int stripHeight = std::max(1, qRound(kStripHeight * unit)), gap = qRound(kStripGap * unit);
    const int tick = qRound(kTick * unit);
    const QRect area = rect.adjusted(inset, border, -inset, -border);
    // Too narrow an area draws nothing at all.
    if (area.width() < 4) return;
    painter.save();
    // A cosmetic pen (width 0) gives one-device-pixel outlines at any scale.
    painter.setPen(QPen(Qt::black, 0));
    int top = area.top();
    for (int s = 0; s < strips; ++s) {
        const QRect r(area.left(), top, area.width(), stripHeight);
        painter.drawImage(r, strip(tables[static_cast<std::size_t>(s)]));
        painter.setBrush(Qt::NoBrush);
        // Shrunk by one pixel so the outline's right and bottom edges fall inside r.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        top += stripHeight + gap;
    }
    // Takes back the last gap, so top is the bottom edge of the last strip, where the ticks start.
    top -= gap;
    for (const auto& [value, x] : scaleLabels(area.left(), area.width(), fm)) {
        painter.drawLine(x, top, x, top + tick);
        const QString label = QString::number(value);
        const int w = fm.horizontalAdvance(label);
        // Centres each label on its tick but keeps the whole label within rect horizontally.
        const int lx = std::clamp(x - w / 2, rect.left(), rect.right() - w);
        painter.drawText(lx, top + tick + fm.ascent(), label);
    }
    painter.restore();
}

QByteArray CColorBar::svg(const std::array<ColourTable, 3>& tables, int strips) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator gen;
    gen.setOutputDevice(&buffer);
    QFont f;
    f.setPointSize(6);
    // Sized with the same 6-point font the picture is drawn with, and fixed at 300 wide like
    // sizeHint.
    const int height = drawingHeight(QFontMetrics(f), strips);
    gen.setSize({300, height});
    gen.setViewBox(QRect(0, 0, 300, height));
    gen.setTitle(QStringLiteral("Colour bar"));
    QPainter p(&gen);
    p.setFont(f);
    draw(p, QRect(0, 0, 300, height), tables, strips);
    // Ending the painter finishes the SVG output into bytes before they are returned.
    p.end();
    return bytes;
}

void CColorBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (m_view) {
        // Refreshes the strip count on every paint, since the display's channel count can change
        // without a new setView.
        m_strips = m_view->display().channelCount() == 3 ? 3 : 1;
        draw(p, rect(), colourTablesOf(m_view->display()), m_strips);
    } else {
        draw(p, rect(), greyTables(), 1);
    }
}

} // namespace tarnu
