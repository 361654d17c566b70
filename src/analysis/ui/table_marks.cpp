/*
 * Draws what tables overlay on image views and builds the legend as SVG. Training areas and GCP
 * marks are drawn for each table row whose flag bits qualify: yellow for enabled rows, cyan for
 * the rest, each over a black copy offset by one pixel. The caller supplies two mappings: toPixel
 * turns a table coordinate into an image pixel, and PixelToDevice turns an image pixel into a
 * viewport point. legendSize, legendBox and drawLegend lay out the same rows from legendRows, so a
 * box sized by one fits what the other draws.
 */
#include "analysis/ui/table_marks.h"

#include "analysis/table.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tarnu {
namespace {

constexpr int kCaptionSpace = 24, kPad = 6, kSwatch = 12;
const QColor kEnabled(255, 255, 0), kDisabled(0, 255, 255);

// Colours are packed with red in the low byte, so 0x00FF8000 gives red 0x00, green 0x80 and blue
// 0xFF.
QColor colourOf(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

/// The rows that some pixel value maps to, in row order.
std::vector<int> legendRows(const ClassResultTable& t) {
    // Every one of the 256 pixel values is looked up, and a row is flagged once however many
    // values map to it. A result below zero means the value has no row.
    std::vector<bool> used(static_cast<std::size_t>(t.rows()), false);
    for (int v = 0; v < 256; ++v)
        if (const int r = t.rowOfValue(v); r >= 0) used[static_cast<std::size_t>(r)] = true;
    std::vector<int> rows;
    for (int r = 0; r < t.rows(); ++r)
        if (used[static_cast<std::size_t>(r)]) rows.push_back(r);
    return rows;
}

QString numberText(int row) {
    char text[16];
    // The number is one-based and padded to at least three digits: row 0 gives "001" and row 1234
    // gives "1235". Sixteen bytes hold any int.
    std::snprintf(text, sizeof text, "%03d", row + 1);
    return QString::fromLatin1(text);
}

/// A label with a one-pixel dark shadow, so that it reads on any image.
void shadowedText(QPainter& p, QPoint at, const QString& text, const QColor& colour) {
    p.setPen(Qt::black);
    p.drawText(at + QPoint(1, 1), text);
    p.setPen(colour);
    p.drawText(at, text);
}

} // namespace

QSize legendSize(const QFontMetrics& fm, const ClassResultTable& table, int perColumn) {
    const std::vector<int> rows = legendRows(table);
    const int line = std::max(fm.height(), kSwatch) + 2;
    int widest = fm.horizontalAdvance(QStringLiteral("Legend"));
    for (int r : rows)
        widest = std::max(widest, kSwatch + 6 + fm.horizontalAdvance(QString::fromStdString(table.label(r))));
    const int n = static_cast<int>(rows.size());
    // The column count is rounded up, and it is never below one even for an empty table. With 20
    // classes and perColumn 16 there are 2 columns and 16 lines; with a 14-pixel font each line is
    // 16 pixels, so the height is 24 + 256 + 6 = 286.
    const int columns = std::max(1, (n + perColumn - 1) / std::max(1, perColumn));
    const int perCol = std::min(n, perColumn);
    return {2 * kPad + columns * (widest + kPad), kCaptionSpace + perCol * line + kPad};
}

void drawLegend(QPainter& p, const QRect& box, const ClassResultTable& table) {
    p.save();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(box.adjusted(0, 0, -1, -1));
    const QFontMetrics fm = p.fontMetrics();
    p.drawText(QRect(box.left(), box.top() + 4, box.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Legend"));
    const int line = std::max(fm.height(), kSwatch) + 2;
    // Unlike legendSize, the width here starts at 0 rather than the caption's width.
    int widest = 0;
    const std::vector<int> rows = legendRows(table);
    for (int r : rows)
        widest = std::max(widest, kSwatch + 6 + fm.horizontalAdvance(QString::fromStdString(table.label(r))));
    int x = box.left() + kPad, y = box.top() + kCaptionSpace;
    for (int r : rows) {
        // A new column starts when the next line would pass the box bottom less half the pad. The
        // second condition keeps at least one entry in every column, even in a box too short for
        // one line.
        if (y + line > box.bottom() - kPad / 2 && y > box.top() + kCaptionSpace) {
            y = box.top() + kCaptionSpace;
            x += widest + kPad;
        }
        const QRect swatch(x, y + (line - kSwatch) / 2, kSwatch, kSwatch);
        p.setPen(Qt::black);
        p.setBrush(colourOf(table.colour(r)));
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
        p.drawText(QRect(x + kSwatch + 6, y, widest, line), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(table.label(r)));
        y += line;
    }
    p.restore();
}

QRect legendBox(const QFontMetrics& fm, const ClassResultTable& table) {
    // The rectangle comes from a file: anything outside a sane range is ignored.
    constexpr std::int64_t kLimit = 1 << 20;
    const auto r = table.legendRect();
    // The width and height are computed in 64 bits, so subtracting extreme int corners cannot
    // overflow. The limit is 1 << 20 = 1048576.
    const std::int64_t w = std::int64_t{r[2]} - r[0], h = std::int64_t{r[3]} - r[1];
    const bool inRange = std::abs(std::int64_t{r[0]}) < kLimit && std::abs(std::int64_t{r[1]}) < kLimit;
    // A rectangle narrower or shorter than the caption space, such as {10, 10, 15, 200} with width
    // 5, falls back to the legend's own size at (8, 8).
    if (inRange && w >= kCaptionSpace && h >= kCaptionSpace && w < kLimit && h < kLimit)
        return {r[0], r[1], static_cast<int>(w), static_cast<int>(h)};
    return {QPoint(8, 8), legendSize(fm, table)};
}

QByteArray legendSvg(const ClassResultTable& table) {
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    QFont font;
    const QSize size = legendSize(QFontMetrics(font), table);
    generator.setSize(size);
    // The view box matches the size, so one SVG unit is one legend pixel.
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Legend"));
    QPainter p(&generator);
    p.setFont(font);
    drawLegend(p, QRect(QPoint(0, 0), size), table);
    p.end();
    return svg;
}

void drawTrainingAreas(QPainter& p, const TrainingSetTable& table, const PixelToDevice& device,
                       const std::function<std::pair<double, double>(double, double)>& toPixel) {
    for (int r = 0; r < table.capacity(); ++r) {
        const std::uint8_t f = table.flags(r);
        // Only rows with every fill-mask bit set have an area to draw.
        if ((f & TrainingSetTable::kFillMask) != TrainingSetTable::kFillMask) continue;
        const auto [x, y] = toPixel(table.cornerX(r), table.cornerY(r));
        const QPoint a = device(x, y), b = device(x + table.width(r), y + table.height(r));
        const QColor colour = (f & TrainingSetTable::kEnabled) ? kEnabled : kDisabled;
        p.setPen(QPen(Qt::black, 1));
        // The black shadow is shifted one pixel right and down and drawn first, so the coloured
        // outline lies on top of it.
        p.drawRect(QRect(a + QPoint(1, 1), b).normalized().adjusted(0, 0, -1, -1));
        p.setPen(QPen(colour, 1));
        p.drawRect(QRect(a, b - QPoint(1, 1)).normalized());
        shadowedText(p, a + QPoint(2, -3), numberText(r), colour);
    }
}

void drawGcpMarks(QPainter& p, const GcpTable& table, bool master, const PixelToDevice& device,
                  const std::function<std::pair<double, double>(double, double)>& toPixel) {
    const std::uint8_t bit = master ? GcpTable::kMasterSet : GcpTable::kSlaveSet;
    for (int r = 0; r < table.capacity(); ++r) {
        const std::uint8_t f = table.flags(r);
        if (!(f & bit)) continue;
        double x = 0, y = 0;
        // Master positions go through toPixel, while slave positions are used as image pixels
        // directly.
        if (master) std::tie(x, y) = toPixel(table.masterX(r), table.masterY(r));
        else x = table.slaveX(r), y = table.slaveY(r);
        // The mark sits at the pixel's centre.
        const QPoint a = device(x, y), b = device(x + 1, y + 1);
        // With 4 device pixels per image pixel, pixel (10, 10) gives a = (40, 40), b = (44, 44)
        // and centre (42, 42).
        const QPoint c((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
        const QColor colour = (f & GcpTable::kEnabled) ? kEnabled : kDisabled;
        // Antialiasing stays off for this painter after the call.
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const auto& [pen, offset] :
             {std::pair{QColor(Qt::black), QPoint(1, 1)}, std::pair{colour, QPoint(0, 0)}}) {
            p.setPen(QPen(pen, 1));
            p.setBrush(Qt::NoBrush);
            const QPoint m = c + offset;
            p.drawEllipse(m, 5, 5);
            p.drawLine(m + QPoint(-5, 0), m + QPoint(5, 0));
            p.drawLine(m + QPoint(0, -5), m + QPoint(0, 5));
        }
        shadowedText(p, c + QPoint(7, 12), numberText(r), colour);
    }
}

} // namespace tarnu
