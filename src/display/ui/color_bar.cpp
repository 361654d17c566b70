#include "display/ui/color_bar.h"

#include "base/doc.h"
#include "display/ui/image_render.h"
#include "display/ui/image_view.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace tarnu {

namespace {

constexpr int kStripHeight = 12;
constexpr int kStripGap = 5;
constexpr int kBorder = 2;
constexpr int kTick = 3;

QImage strip(const ColourTable& table) {
    QImage img(256, 1, QImage::Format_RGB32);
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(0));
    for (int v = 0; v < 256; ++v) line[v] = table[static_cast<std::size_t>(v)];
    return img;
}

std::array<ColourTable, 3> greyTables() {
    const ColourTable grey = composeColourTable(nullptr, {});
    return {grey, grey, grey};
}

} // namespace

CColorBar::CColorBar(QWidget* parent) : QWidget(parent) {
    QFont f = font();
    f.setPointSize(6);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CColorBar::setView(CImageView* view) {
    if (m_view) disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    m_strips = view && view->display().channelCount() == 3 ? 3 : 1;
    if (view) connect(view, &CImageView::coloursChanged, this, qOverload<>(&CColorBar::update));
    updateGeometry();
    update();
}

int CColorBar::drawingHeight(const QFontMetrics& fm, int strips) {
    return 2 * kBorder + strips * kStripHeight + (strips - 1) * kStripGap + kTick + fm.height();
}

QSize CColorBar::sizeHint() const { return {300, drawingHeight(fontMetrics(), m_strips)}; }

void CColorBar::draw(QPainter& painter, const QRect& rect, const std::array<ColourTable, 3>& tables, int strips) {
    const QFontMetrics fm = painter.fontMetrics();
    const QRect area = rect.adjusted(kBorder + 8, kBorder, -kBorder - 8, -kBorder);
    if (area.width() < 4) return;
    painter.save();
    painter.setPen(Qt::black);
    int top = area.top();
    for (int s = 0; s < strips; ++s) {
        const QRect r(area.left(), top, area.width(), kStripHeight);
        painter.drawImage(r, strip(tables[static_cast<std::size_t>(s)]));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        top += kStripHeight + kStripGap;
    }
    top -= kStripGap;
    // Scale: as many major intervals as labels of the widest value fit.
    char widest[32];
    std::snprintf(widest, sizeof widest, "W%.10g", 255.0);
    const int labelWidth = std::max(1, fm.horizontalAdvance(QString::fromLatin1(widest)));
    const int intervals = std::clamp(area.width() / labelWidth, 1, 255);
    for (int i = 0; i <= intervals; ++i) {
        const int value = (255 * i + intervals / 2) / intervals;
        const int x = area.left() + static_cast<int>((area.width() - 1) * static_cast<long long>(value) / 255);
        painter.drawLine(x, top, x, top + kTick);
        const QString label = QString::number(value);
        const int w = fm.horizontalAdvance(label);
        const int lx = std::clamp(x - w / 2, rect.left(), rect.right() - w);
        painter.drawText(lx, top + kTick + fm.ascent(), label);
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
    const int height = drawingHeight(QFontMetrics(f), strips);
    gen.setSize({300, height});
    gen.setViewBox(QRect(0, 0, 300, height));
    gen.setTitle(QStringLiteral("Colour bar"));
    QPainter p(&gen);
    p.setFont(f);
    draw(p, QRect(0, 0, 300, height), tables, strips);
    p.end();
    return bytes;
}

void CColorBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (m_view) {
        m_strips = m_view->display().channelCount() == 3 ? 3 : 1;
        draw(p, rect(), colourTablesOf(m_view->display()), m_strips);
    } else {
        draw(p, rect(), greyTables(), 1);
    }
}

} // namespace tarnu
