/*
 * Draws a class result table's dendrogram with QPainter onto any device: the widget on paint, an
 * SVG buffer, a raster picture for Copy, or a printer. draw is the single drawing path. It lays
 * out the leaves from dendrogramLeafOrder, places each merge from its children's positions, and
 * records every node's point in m_positions as it goes. While it is the visible page, the view
 * also answers the table commands and hands the dendrogram command back through listRequested.
 */
#include "analysis/ui/dend_view.h"

#include "analysis/table_doc.h"
#include "analysis/ui/table_view.h"
#include "charts/chart_axis.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace tarnu {
namespace {

constexpr int kMargin = 12;

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

CDendView::CDendView(CTableDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

// Null when the document holds no table or one that is not a ClassResultTable; every caller here
// checks for that.
const ClassResultTable* CDendView::table() const { return dynamic_cast<const ClassResultTable*>(m_doc.table()); }

QSize CDendView::sizeHint() const {
    const int rows = table() ? table()->rows() : 0;
    const int line = fontMetrics().height() + 4;
    // Room for two margins, one line per row, and three more lines for the axis, its tick labels
    // and the caption; with a 14-pixel font a line is 18, so ten rows give 24 + 180 + 54 = 258.
    return {480, 2 * kMargin + rows * line + 3 * line};
}

void CDendView::draw(QPainter& p, const QRect& area) const {
    m_positions.clear();
    const ClassResultTable* t = table();
    if (!t || t->rows() == 0) return;
    const auto& nodes = t->dendrogram();
    const std::vector<int> leaves = dendrogramLeafOrder(nodes);
    const QFontMetrics fm(p.font(), p.device());
    const int line = fm.height() + 4;
    int labelWidth = 0;
    for (int r = 0; r < t->rows(); ++r) labelWidth = std::max(labelWidth, fm.horizontalAdvance(qs(t->label(r))));
    // The tree starts 8 pixels right of the widest label, so all labels right-align against one
    // common edge.
    const int left = area.left() + kMargin + labelWidth + 8;
    const int right = area.right() - kMargin;
    const int top = area.top() + kMargin;
    const int axisY = top + t->rows() * line + line / 2;
    const double rootHeight = nodes.back().height;

    ChartAxis axis;
    axis.setData(0, rootHeight > 0 ? rootHeight : 1);
    // Roughly one tick per 80 pixels, between 1 and 11: a 60-pixel label in a 480-wide area gives
    // left 80 and right 467, so 387 / 80 yields 4.
    axis.autoScale(std::clamp((right - left) / 80, 1, 11));
    const double span = axis.axisMax > 0 ? axis.axisMax : 1;
    // Distance from 0 at the labels to the axis end at the right.
    const double scale = (right - left) / span;
    // Maps a merge height to x: if the axis ends at 5 over those 387 pixels, height 2.5 lands at
    // 80 + 193.5.
    auto xOf = [&](double height) { return left + height * scale; };

    m_positions.assign(nodes.size(), {});
    p.setPen(QPen(palette().color(QPalette::Text)));
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const int leaf = leaves[i];
        const int y = top + static_cast<int>(i) * line;
        const QRect labelRect(area.left() + kMargin, y, labelWidth, line);
        p.drawText(labelRect, Qt::AlignRight | Qt::AlignVCenter, qs(t->label(leaf)));
        // Leaf nodes are indexed by row, and every leaf sits at the tree's left edge, level with
        // the middle of its label line.
        m_positions[static_cast<std::size_t>(leaf)] = QPointF(left, y + line / 2.0);
    }
    QPen tree(QColor(0, 0, 160));
    tree.setWidthF(1.5);
    p.setPen(tree);
    // Nodes past the leaves are merges. The loop needs each merge's two children to come earlier
    // in the list so their positions are already set, and it places the merge midway between them.
    for (std::size_t k = leaves.size(); k < nodes.size(); ++k) {
        const DendrogramNode& n = nodes[k];
        const QPointF a = m_positions[static_cast<std::size_t>(n.left)];
        const QPointF b = m_positions[static_cast<std::size_t>(n.right)];
        const double x = xOf(n.height);
        p.drawLine(a, QPointF(x, a.y()));
        p.drawLine(b, QPointF(x, b.y()));
        p.drawLine(QPointF(x, a.y()), QPointF(x, b.y()));
        m_positions[k] = QPointF(x, (a.y() + b.y()) / 2);
    }
    // The root's stem, so that the last merge reads as one.
    if (nodes.size() > 1) p.drawLine(m_positions.back(), m_positions.back() + QPointF(6, 0));

    p.setPen(QPen(palette().color(QPalette::Text)));
    p.drawLine(left, axisY, right, axisY);
    for (double v : axis.ticks()) {
        const double x = xOf(v);
        // Ticks are taken in order and stop at the first one past the axis end, so autoscaled
        // ticks beyond the drawn width are not shown.
        if (x > right + 0.5) break;
        p.drawLine(QPointF(x, axisY), QPointF(x, axisY + 4));
        const QString text = qs(ChartAxis::label(v));
        const int w = fm.horizontalAdvance(text);
        p.drawText(QRectF(x - w / 2.0 - 2, axisY + 5, w + 4, line), Qt::AlignCenter, text);
    }
    p.drawText(QRect(left, axisY + line + 2, right - left, line), Qt::AlignCenter, QStringLiteral("Merge distance"));
}

void CDendView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, rect());
}

QByteArray CDendView::renderSvg() const {
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    // A widget that has never been laid out has an empty size, so the hint is used instead; the
    // view box equals the size, so drawing coordinates map one to one.
    const QSize size = this->size().isEmpty() ? sizeHint() : this->size();
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QString::fromStdString(m_doc.DisplayName()));
    QPainter p(&generator);
    // The widget fills its Base background itself, but the generator has no such fill, so white is
    // painted explicitly.
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    draw(p, QRect(QPoint(0, 0), size));
    p.end();
    return svg;
}

std::unique_ptr<QMimeData> CDendView::makeCopyData() const {
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("image/svg+xml"), renderSvg());
    const QSize size = this->size().isEmpty() ? sizeHint() : this->size();
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, picture.rect());
    p.end();
    data->setImageData(picture);
    return data;
}

void CDendView::print(QPrinter& printer) const {
    QPainter p(&printer);
    const QRect page = p.viewport();
    const QSize size = sizeHint();
    // Scales the hint-sized drawing to fit the page while keeping its aspect: a 480 by 258 drawing
    // on a 4800 by 6600 viewport gets min(10, 25.6) = 10.
    const double s =
        std::min(page.width() / double(std::max(1, size.width())), page.height() / double(std::max(1, size.height())));
    p.scale(s, s);
    draw(p, QRect(QPoint(0, 0), size));
}

bool CDendView::handleCommand(int id) {
    switch (id) {
    case tablecmd::kDendrogram: emit listRequested(); return true;
    // The clipboard takes ownership of the released data.
    case tablecmd::kCopy: QApplication::clipboard()->setMimeData(makeCopyData().release()); return true;
    case tablecmd::kPrint: {
        QPrinter printer;
        QPrintDialog dialog(&printer, const_cast<CDendView*>(this));
        if (dialog.exec() == QDialog::Accepted) print(printer);
        return true;
    }
    case tablecmd::kPrintPreview: {
        QPrintPreviewDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Print Preview"));
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { print(*printer); });
        dialog.exec();
        return true;
    }
    default: return false;
    }
}

bool CDendView::updateCommand(int id, CommandState& state) {
    switch (id) {
    case tablecmd::kDendrogram:
        state.enabled = true;
        // Always checked, because the frame shows this view only while the dendrogram is on;
        // choosing the command again returns to the list.
        state.checked = true;
        return true;
    case tablecmd::kCopy:
    case tablecmd::kPrint:
    case tablecmd::kPrintPreview: state.enabled = table() && table()->rows() > 0; return true;
    case tablecmd::kPaste:
    case tablecmd::kSelectAll:
    case tablecmd::kDelete:
    case tablecmd::kGoTo:
    // Row editing and navigation have no meaning in the drawing, so these commands are claimed and
    // disabled rather than passed on.
    case tablecmd::kChooseColumns: state.enabled = false; return true;
    default: return false;
    }
}

} // namespace tarnu
