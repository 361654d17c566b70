/*
 * Lays out and draws the common frame of a chart: layoutArea measures the name, description,
 * legend and tick labels to cut the plot rectangle out of m_area, then has both axes autoscale to
 * the number of labels that fit; drawLaidOut paints from that layout and calls the derived view's
 * paintData clipped to the plot. The window (relayout) and copies or printed pages (drawOutput)
 * share this path through m_area, m_drawFont and m_output, which must be set before layoutArea
 * runs. Commands from the context menu go through handleCommand to the Scale, Names and Font
 * dialogs, whose results go back into the Y axis or the chart header.
 */
#include "charts/ui/chart_view.h"

#include "platform/page_setup.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The low byte is red, the next green, the third blue; e.g. 0x00FF8000 gives red 0, green 128,
// blue 255.
QColor textColour(std::int32_t ref) {
    // 0x01000000 is the default: the window text colour, black on white.
    if (ref == kDefaultChartTextColour) return Qt::black;
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

} // namespace

// StrongFocus lets the view take key presses, and mouse tracking delivers moves without a button
// so the status panes follow the cursor. WA_OpaquePaintEvent holds because drawChart fills the
// whole rect.
CChartView::CChartView(StatusPanes* panes, QWidget* parent) : QWidget(parent), m_panes(panes) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The chooser starts hidden and refreshSeriesChooser shows it from two series on; ClickFocus
    // keeps Tab away from it, so the view keeps the key.
    m_chooser = new QComboBox(this);
    m_chooser->setObjectName(QStringLiteral("seriesChooser"));
    m_chooser->setFocusPolicy(Qt::ClickFocus);
    m_chooser->hide();
    // Focus goes back to the view after a choice so that its own keys keep working.
    connect(m_chooser, &QComboBox::activated, this, [this](int s) {
        chooseSeries(s);
        setFocus();
    });
}

// Names come from the header's seriesNames split on '|'; a missing or empty name becomes "Series
// n" counted from 1, e.g. "a||c" with three series gives a, Series 2, c.
void CChartView::refreshSeriesChooser() {
    const int n = seriesCount();
    const QStringList names = qs(header().seriesNames).split('|');
    // Keeps the chooser's signals quiet while it is cleared and refilled.
    const QSignalBlocker block(m_chooser);
    m_chooser->clear();
    for (int s = 0; s < n; ++s)
        m_chooser->addItem(s < names.size() && !names[s].isEmpty() ? names[s] : QStringLiteral("Series %1").arg(s + 1));
    m_chooser->setCurrentIndex(currentSeries());
    m_chooser->adjustSize();
    m_chooser->move(4, 2);
    m_chooser->setVisible(n >= 2);
    // The bar height moves the chart down in layoutArea and drawLaidOut, so the layout must be
    // redone; with one series the chart starts at the top.
    m_barHeight = n >= 2 ? m_chooser->height() + 4 : 0;
    relayout();
    update();
}

void CChartView::syncSeriesChooser() {
    const QSignalBlocker block(m_chooser);
    // Only when the chooser already holds one entry per series; otherwise showEvent rebuilds it.
    if (m_chooser->count() == seriesCount()) m_chooser->setCurrentIndex(currentSeries());
}

// The chooser is filled on show rather than in the constructor, where the virtual seriesCount and
// header would not reach the derived view.
void CChartView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_chooser->count() != seriesCount()) refreshSeriesChooser();
}

// Linear map onto the plot width; e.g. axis 0..10 over a plot starting at x = 50 and 200 wide puts
// 2.5 at 100. A zero, negative or NaN span pins every value to the left edge.
double CChartView::mapX(double v) const {
    const double span = m_x.axisMax - m_x.axisMin;
    if (!(span > 0)) return m_plot.left();
    return m_plot.left() + (v - m_x.axisMin) * m_plot.width() / span;
}

// The axis grows upward from bottom() + 1, one past the plot's last row since QRect::bottom() is
// top + height − 1; axisMin maps there and axisMax to top().
double CChartView::mapY(double v) const {
    const double span = m_y.axisMax - m_y.axisMin;
    if (!(span > 0)) return m_plot.bottom() + 1;
    return m_plot.bottom() + 1 - (v - m_y.axisMin) * m_plot.height() / span;
}

// Inverse of mapX; with no width it gives axisMin instead of dividing by zero.
double CChartView::valueAtX(double px) const {
    if (m_plot.width() <= 0) return m_x.axisMin;
    return m_x.axisMin + (px - m_plot.left()) * (m_x.axisMax - m_x.axisMin) / m_plot.width();
}

// Inverse of mapY, measured up from bottom() + 1.
double CChartView::valueAtY(double py) const {
    if (m_plot.height() <= 0) return m_y.axisMin;
    return m_y.axisMin + (m_plot.bottom() + 1 - py) * (m_y.axisMax - m_y.axisMin) / m_plot.height();
}

// The window layout: the whole widget, its own font, and the chooser bar counted.
void CChartView::relayout() {
    m_area = rect();
    m_drawFont = font();
    m_output = false;
    layoutArea();
}

// Works from the outside in: the top gives up the margin, the bar (window only), the name and
// description lines; the bottom gives up the legend, the X axis name and the X tick labels. The Y
// labels and Y axis name then set the left edge, half an X label the right.
void CChartView::layoutArea() {
    const QFontMetrics fm(m_drawFont);
    m_lineHeight = fm.height();
    const ChartHeader& h = header();
    int top = m_area.top() + 4 + (m_output ? 0 : m_barHeight), bottom = m_area.bottom() + 1 - 4;
    if (!h.chartName.empty()) top += m_lineHeight;
    if (h.showDescription && !h.description.empty()) top += m_lineHeight;
    if (h.showLegend && hasData())
        bottom -= static_cast<int>(std::max<qsizetype>(2, legendLines().size())) * m_lineHeight;
    if (!h.xAxisName.empty()) bottom -= m_lineHeight;
    bottom -= m_lineHeight + 4; // X tick labels
    top += m_lineHeight / 2;    // room for the top Y label

    // The data ranges must be set first: the label widths below measure the data's ends.
    setDataRanges(m_x, m_y);
    // Tick label sizes: "W" and the wider of both ends printed with "%.10g".
    auto labelWidth = [&fm](const ChartAxis& a) {
        const QString lo = qs(ChartAxis::label(a.dataMin)), hi = qs(ChartAxis::label(a.dataMax));
        // The longer string is chosen by character count, and "W" adds a character of spacing.
        return fm.horizontalAdvance(QString("W") + (lo.length() > hi.length() ? lo : hi));
    };
    int left = m_area.left() + 6 + labelWidth(m_y) + 4;
    if (!h.yAxisName.empty()) left += m_lineHeight;
    const int right = m_area.right() + 1 - 6 - labelWidth(m_x) / 2;
    // The max keeps the plot at least one pixel wide and high when the margins fill a small
    // window.
    m_plot = QRect(QPoint(left, top), QPoint(std::max(left + 1, right), std::max(top + 1, bottom)));
    // As many labels as fit: tick units chosen too small in Scale give no more labels than
    // that, so they never smear into each other.
    m_xLabels = std::max(1, m_plot.width() / std::max(1, labelWidth(m_x) + 8));
    // A Y label gets two line heights; e.g. a plot 300 high with 15 pixel lines allows 10 labels.
    m_yLabels = std::max(1, m_plot.height() / std::max(1, 2 * m_lineHeight));
    // Autoscaling waits until the plot's size and label counts are known.
    m_x.autoScale(m_xLabels);
    m_y.autoScale(m_yLabels);
}

// E.g. 23 ticks with 4 allowed: most is 5, step is (23 + 4) / 5 = 5, and ticks 0, 5, 10, 15 and 20
// are labelled. An allowed count below 1 counts as 1.
std::vector<double> CChartView::labelledTicks(const ChartAxis& axis, int allowed) {
    const std::vector<double> all = axis.ticks();
    const std::size_t most = static_cast<std::size_t>(std::max(1, allowed)) + 1;
    if (all.size() <= most) return all;
    // Every k-th tick, k the smallest step that leaves no more than fit.
    const std::size_t step = (all.size() + most - 1) / most;
    std::vector<double> out;
    for (std::size_t i = 0; i < all.size(); i += step) out.push_back(all[i]);
    return out;
}

// Measures with the widget's own font, not m_drawFont, so it answers for the window whatever the
// last output layout was. Cells are matched into columns by their index after the tab split;
// consecutive tabs count as one, so a cell after a double tab falls into the next column.
int CChartView::legendWidthNeeded() const {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics normalMetrics(font()), boldMetrics(bold);
    const QStringList lines = legendLines();
    std::vector<int> widest;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QFontMetrics& fm = l == 0 ? boldMetrics : normalMetrics;
        const QStringList row = lines[l].split('\t', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widest.size() <= static_cast<std::size_t>(i)) widest.push_back(0);
            widest[static_cast<std::size_t>(i)] =
                std::max(widest[static_cast<std::size_t>(i)], fm.horizontalAdvance(row[i].trimmed()));
        }
    }
    const int gap = boldMetrics.horizontalAdvance(QStringLiteral("  "));
    // The 12 matches layoutLegend's margins (left + 6, width − 12); each column adds its widest
    // cell and a two-space gap.
    int sum = 12;
    for (int w : widest) sum += w + gap;
    return sum;
}

LegendColumns layoutLegendColumns(const std::vector<int>& widest, int minColumn, int gap, int left, int available) {
    LegendColumns c;
    const std::size_t n = widest.size();
    if (n == 0) return c;
    // Negative room counts as none, and every column then gets zero width.
    available = std::max(0, available);
    std::vector<double> need(n), want(n);
    double needSum = 0, wantSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        need[i] = std::max(0, widest[i]) + std::max(0, gap);
        want[i] = std::max<double>(need[i], minColumn);
        needSum += need[i];
        wantSum += want[i];
    }
    // E.g. widest {40, 60}, gap 10, minColumn 100, available 150: need is 50 and 70 (120), want is
    // 100 and 100 (200); 200 does not fit but 120 does, so the 30 left over splits 50:30, giving
    // 68.75 and 81.25.
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (wantSum <= available) w[i] = want[i];
        else if (needSum <= available) // the cells fit: share what is left beyond them
            w[i] =
                need[i] + (wantSum > needSum ? (want[i] - need[i]) * (available - needSum) / (wantSum - needSum) : 0);
        else w[i] = needSum > 0 ? need[i] * available / needSum : 0;
    }
    // Edges from the rounded running sum, so that the columns tile without gaps or overlaps
    // and the last one ends within the room.
    double edge = 0;
    int x = left;
    for (std::size_t i = 0; i < n; ++i) {
        edge += w[i];
        // Continuing the example, edges 68.75 and 150 floor to 68 and 150, giving widths 68 and
        // 82. The 1e-9 stops a sum meant to be whole, like 149.9999999, from losing a pixel.
        const int next = left + std::min(available, static_cast<int>(std::floor(edge + 1e-9)));
        c.x.push_back(x);
        c.width.push_back(std::max(0, next - x));
        // x never moves back, so widths stay non-negative.
        x = std::max(x, next);
    }
    return c;
}

// Measures as legendWidthNeeded does but with m_drawFont, so it suits output areas too, and it
// trims the cells in place for drawing.
QList<QList<CChartView::LegendCell>> CChartView::layoutLegend(int top) const {
    QFont bold = m_drawFont;
    bold.setBold(true);
    const QFontMetrics normalMetrics(m_drawFont), boldMetrics(bold);
    const QStringList lines = legendLines();
    QList<QStringList> cells;
    std::vector<int> widest;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QFontMetrics& fm = l == 0 ? boldMetrics : normalMetrics;
        QStringList row = lines[l].split('\t', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < row.size(); ++i) {
            row[i] = row[i].trimmed();
            if (widest.size() <= static_cast<std::size_t>(i)) widest.push_back(0);
            widest[static_cast<std::size_t>(i)] =
                std::max(widest[static_cast<std::size_t>(i)], fm.horizontalAdvance(row[i]));
        }
        cells.push_back(row);
    }
    // At least the even spacing of five columns over the width, and a gap of two spaces
    // between a column's widest cell and the next column.
    const int available = std::max(0, m_area.width() - 12);
    // E.g. an area 512 wide with three columns: available is 500 and each column wants at least
    // 100, as if there were five.
    const int spacing = available / static_cast<int>(std::max<std::size_t>(5, widest.size()));
    const int gap = boldMetrics.horizontalAdvance(QStringLiteral("  "));
    const LegendColumns columns = layoutLegendColumns(widest, spacing, gap, m_area.left() + 6, available);

    QList<QList<LegendCell>> out;
    for (qsizetype l = 0; l < cells.size(); ++l) {
        const QFontMetrics& fm = l == 0 ? boldMetrics : normalMetrics;
        QList<LegendCell> row;
        for (qsizetype i = 0; i < cells[l].size(); ++i) {
            const auto k = static_cast<std::size_t>(i);
            // The text keeps clear of the next column by the gap, or by what is left of it.
            const int room = std::max(0, columns.width[k] - std::min(gap, columns.width[k] / 4));
            QString text = cells[l][i];
            if (fm.horizontalAdvance(text) > room) text = fm.elidedText(text, Qt::ElideRight, room);
            // The rectangle is only as wide as the text drawn, so legendCellRects reports what is
            // actually shown.
            row.push_back({text, QRect(columns.x[k], top + static_cast<int>(l) * m_lineHeight,
                                       std::min(room, fm.horizontalAdvance(text)), m_lineHeight)});
        }
        out.push_back(row);
    }
    return out;
}

QList<QList<QRect>> CChartView::legendCellRects() const {
    QList<QList<QRect>> rects;
    // Laid out from 0, so the rectangles are relative to the legend's first line.
    for (const auto& row : layoutLegend(0)) {
        QList<QRect> r;
        for (const auto& cell : row) r.push_back(cell.rect);
        rects.push_back(r);
    }
    return rects;
}

void CChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawChart(p);
}

void CChartView::drawChart(QPainter& p) {
    // Relaid out on every paint, so the layout follows the current size, font and header; the
    // window fill covers whatever the plot and text leave.
    relayout();
    p.fillRect(rect(), palette().window());
    drawLaidOut(p);
}

void CChartView::drawOutput(QPainter& p, const QRect& area, double pixelsPerPoint) {
    // Laid out on the area given (a printed page, a copy's picture) with the window's font at
    // the same size in the area's units, white behind it and without the cursor.
    m_area = area;
    m_drawFont = font();
    // Pixel size from point size; e.g. a 10 point font on a 600 dpi printer becomes qRound(10 ×
    // 600 / 72) = 83 pixels. A font set in pixels has no point size and keeps its own.
    if (m_drawFont.pointSizeF() > 0) m_drawFont.setPixelSize(std::max(1, qRound(font().pointSizeF() * pixelsPerPoint)));
    m_output = true;
    layoutArea();
    p.fillRect(area, Qt::white);
    p.setFont(m_drawFont);
    drawLaidOut(p);
    // mapX, mapY and the mouse handlers read m_plot and the axes between paints, so they must
    // describe the window again.
    relayout(); // the window's own layout again
}

void CChartView::drawLaidOut(QPainter& p) {
    const ChartHeader& h = header();
    p.setFont(m_drawFont);
    p.setPen(textColour(h.textColour));
    // The same top as layoutArea, so the text lands in the lines it reserved.
    int y = m_area.top() + 4 + (m_output ? 0 : m_barHeight);
    if (!h.chartName.empty()) {
        QFont f = m_drawFont;
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(m_area.left(), y, m_area.width(), m_lineHeight), Qt::AlignCenter, qs(h.chartName));
        p.setFont(m_drawFont);
        y += m_lineHeight;
    }
    if (h.showDescription && !h.description.empty()) {
        p.drawText(QRect(m_area.left(), y, m_area.width(), m_lineHeight), Qt::AlignCenter, qs(h.description));
        y += m_lineHeight;
    }

    // The plot: outlined, filled white, axes one unit outside it.
    p.fillRect(m_plot, Qt::white);
    p.setPen(Qt::black);
    // The outline lands on the pixels just around m_plot, leaving the white fill intact.
    p.drawRect(m_plot.adjusted(-1, -1, 0, 0));
    if (hasData()) {
        p.save();
        // Clipping keeps the derived view's painting inside the plot; save and restore return pen
        // and clip for the labels.
        p.setClipRect(m_plot);
        paintData(p);
        p.restore();
    }
    p.setPen(textColour(h.textColour));
    const QFontMetrics fm(m_drawFont);
    for (double v : labelledTicks(m_x, m_xLabels)) {
        // Adding 0.5 rounds to the nearest pixel; the tick runs down from the outline for four
        // pixels.
        const int px = static_cast<int>(mapX(v) + 0.5);
        p.drawLine(px, m_plot.bottom() + 1, px, m_plot.bottom() + 4);
        const QString text = qs(ChartAxis::label(v));
        const int w = fm.horizontalAdvance(text);
        p.drawText(QRect(px - w / 2 - 2, m_plot.bottom() + 5, w + 4, m_lineHeight), Qt::AlignCenter, text);
    }
    for (double v : labelledTicks(m_y, m_yLabels)) {
        const int py = static_cast<int>(mapY(v) + 0.5);
        p.drawLine(m_plot.left() - 5, py, m_plot.left() - 2, py);
        const QString text = qs(ChartAxis::label(v));
        // The label box runs from the area's left edge to 7 pixels short of the plot,
        // right-aligned so labels end just beside the tick marks.
        p.drawText(QRect(m_area.left(), py - m_lineHeight / 2, m_plot.left() - 7 - m_area.left(), m_lineHeight),
                   Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // Follows layoutArea's bottom reservations in order: tick labels, the X axis name, then the
    // legend.
    int below = m_plot.bottom() + 5 + m_lineHeight;
    if (!h.xAxisName.empty()) {
        p.drawText(QRect(m_plot.left(), below, m_plot.width(), m_lineHeight), Qt::AlignCenter, qs(h.xAxisName));
        below += m_lineHeight;
    }
    if (!h.yAxisName.empty()) {
        p.save();
        // Rotated −90° about a point at the left margin, level with the plot's centre, the name
        // reads bottom to top.
        p.translate(m_area.left() + 4, m_plot.center().y());
        p.rotate(-90);
        p.drawText(QRect(-m_plot.height() / 2, 0, m_plot.height(), m_lineHeight), Qt::AlignCenter, qs(h.yAxisName));
        p.restore();
    }
    if (hasData() && h.showLegend) {
        // The first line is the header, in bold; the columns are common to all lines.
        const auto legend = layoutLegend(below);
        QFont bold = m_drawFont;
        bold.setBold(true);
        for (qsizetype l = 0; l < legend.size(); ++l) {
            p.setFont(l == 0 ? bold : m_drawFont);
            for (const LegendCell& cell : legend[l])
                p.drawText(cell.rect.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                           cell.text);
        }
        p.setFont(m_drawFont);
    }
}

QStringList CChartView::legendLines() const {
    const std::string& own = header().legend;
    // Split on CRLF, the separator nameFields joins the lines with.
    if (!own.empty()) return qs(own).split(QStringLiteral("\r\n"));
    return {legendHeader(), legendValues()};
}

bool CChartView::event(QEvent* e) {
    // Ctrl with the left button drags the chart out before the views see a press.
    if (e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ControlModifier) && hasData()) {
            // The runner, when set, takes the data; otherwise the QDrag owns it through
            // setMimeData, and exec blocks until the copy drag ends. Returning true ends the press
            // here.
            auto data = makeCopyData();
            if (m_dragRunner) {
                m_dragRunner(std::move(data));
            } else {
                auto* drag = new QDrag(this);
                drag->setMimeData(data.release());
                drag->exec(Qt::CopyAction);
            }
            return true;
        }
    }
    return QWidget::event(e);
}

void CChartView::resizeEvent(QResizeEvent*) { relayout(); }

void CChartView::focusInEvent(QFocusEvent* e) {
    // The panes are set up each time the view gains focus, so they show this view's fields while
    // it is active.
    setupPanes();
    QWidget::focusInEvent(e);
}

void CChartView::mouseMoveEvent(QMouseEvent* e) {
    // Outside the plot, or without data, the panes are not updated.
    if (hasData() && m_plot.contains(e->position().toPoint())) updatePanes(e->position().toPoint());
    QWidget::mouseMoveEvent(e);
}

void CChartView::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    // An entry appears only for ids updateCommand accepts, so Redisplay shows only where a derived
    // view takes it; the chosen action's id travels in its data.
    const std::pair<int, const char*> items[] = {{chartcmd::kScale, "&Scale..."},
                                                 {chartcmd::kNames, "&Names..."},
                                                 {chartcmd::kFont, "&Font..."},
                                                 {chartcmd::kRedisplay, "Re&display..."},
                                                 {chartcmd::kCopy, "&Copy"},
                                                 {chartcmd::kPrint, "&Print..."},
                                                 {chartcmd::kPrintPreview, "Print Pre&view"}};
    for (const auto& [id, text] : items) {
        CommandState st;
        if (!updateCommand(id, st)) continue; // not a command of this view
        QAction* a = menu.addAction(text);
        a->setEnabled(st.enabled);
        a->setData(id);
    }
    if (QAction* chosen = menu.exec(e->globalPos())) handleCommand(chosen->data().toInt());
}

bool CChartView::handleCommand(int id) {
    switch (id) {
    case chartcmd::kScale: runScaleDialog(); return true;
    case chartcmd::kNames: runNamesDialog(); return true;
    case chartcmd::kFont: runFontDialog(); return true;
    case chartcmd::kCopy: copyToClipboard(); return true;
    case chartcmd::kPrint: {
        // Page Setup is applied before the dialog, so the dialog opens on those settings.
        QPrinter printer(QPrinter::HighResolution);
        applyPageSetup(printer);
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) print(printer);
        return true;
    }
    case chartcmd::kPrintPreview: printPreview(); return true;
    }
    return false;
}

bool CChartView::updateCommand(int id, CommandState& state) {
    switch (id) {
    case chartcmd::kScale:
    case chartcmd::kNames:
    case chartcmd::kFont:
    case chartcmd::kPrint:
    case chartcmd::kPrintPreview: state.enabled = true; return true;
    // Copy needs data; the other commands are always on. False means the id is not one of this
    // view's.
    case chartcmd::kCopy: state.enabled = hasData(); return true;
    }
    return false;
}

// Only the Y axis feeds the dialog; the Ignore zero, Accumulate and Rotate flags keep ScaleFields'
// defaults unless a derived view overrides this.
ScaleFields CChartView::scaleFields() const {
    ScaleFields f;
    f.automatic = m_y.automatic;
    f.min = m_y.axisMin;
    f.max = m_y.axisMax;
    f.major = m_y.major;
    f.minor = m_y.minor;
    return f;
}

void CChartView::applyScale(const ScaleFields& f) {
    m_y.automatic = f.automatic;
    m_y.axisMin = f.min;
    m_y.axisMax = f.max;
    m_y.major = f.major;
    m_y.minor = f.minor;
    // The relayout recomputes the plot and ticks from the new values.
    relayout();
    update();
}

NameFields CChartView::nameFields() const {
    const ChartHeader& h = header();
    NameFields f;
    f.chartName = qs(h.chartName);
    f.xAxisName = qs(h.xAxisName);
    f.yAxisName = qs(h.yAxisName);
    f.description = qs(h.description);
    f.showDescription = h.showDescription;
    f.legend = legendLines().join(QStringLiteral("\r\n"));
    f.showLegend = h.showLegend;
    return f;
}

void CChartView::applyNames(const NameFields& f) {
    ChartHeader& h = editHeader();
    // The copy lets the document be marked modified only when a field actually changed.
    const ChartHeader before = h;
    // The statistics lines left as they were stay the chart's own: they follow the data.
    const QString automatic = QStringList{legendHeader(), legendValues()}.join(QStringLiteral("\r\n"));
    // E.g. pressing OK without touching the legend hands back exactly the automatic lines, so the
    // stored legend stays empty.
    h.legend = f.legend == automatic ? std::string() : f.legend.toStdString();
    h.showLegend = f.showLegend;
    h.chartName = f.chartName.toStdString();
    h.xAxisName = f.xAxisName.toStdString();
    h.yAxisName = f.yAxisName.toStdString();
    h.description = f.description.toStdString();
    h.showDescription = f.showDescription;
    if (!(before == h)) markModified();
    update();
}

void CChartView::setChartFont(const QFont& f, std::int32_t colourRef) {
    setFont(f);
    // A larger font widens the legend: the window grows so that it is not cut.
    if (showLegend() && hasData() && legendWidthNeeded() > width()) {
        QWidget* window = this;
        // Climbs to the nearest MDI subwindow or top-level window, whichever comes first.
        while (window->parentWidget() && !window->isWindow() && !window->inherits("QMdiSubWindow"))
            window = window->parentWidget();
        // E.g. a legend needing 620 pixels in a 480 pixel view widens the window by 140; a
        // maximised window is left as it is.
        const int grow = legendWidthNeeded() - width();
        if (!window->isMaximized()) window->resize(window->width() + grow, window->height());
    }
    ChartHeader& h = editHeader();
    // The font is not kept in the header; only a colour change marks the document modified.
    if (h.textColour != colourRef) {
        h.textColour = colourRef;
        markModified();
    }
    update();
}

QByteArray CChartView::renderSvg() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    // Logical DPI / 72 pixels per point gives the copy the font size the screen shows.
    svg.setSize(size());
    svg.setViewBox(QRect(QPoint(0, 0), size()));
    svg.setTitle(qs(header().chartName));
    svg.setDescription(qs(header().description));
    {
        QPainter p(&svg);
        drawOutput(p, QRect(QPoint(0, 0), size()), logicalDpiY() / 72.0);
    }
    return buffer.data();
}

std::unique_ptr<QMimeData> CChartView::makeCopyData() {
    auto mime = std::make_unique<QMimeData>();
    // Receivers pick a format: SVG, the picture as image data and as PNG bytes, and the series
    // text.
    mime->setData("image/svg+xml", renderSvg());
    // expandedTo keeps the picture at least 1×1 before the view has a size.
    QImage picture(size().expandedTo({1, 1}), QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        drawOutput(p, picture.rect(), logicalDpiY() / 72.0);
    }
    mime->setImageData(picture);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    picture.save(&png, "PNG");
    mime->setData(QStringLiteral("image/png"), png.data());
    mime->setText(seriesText());
    return mime;
}

void CChartView::copyToClipboard() {
    if (!hasData()) return;
    // The clipboard takes ownership of the released data; without data nothing is copied.
    QApplication::clipboard()->setMimeData(makeCopyData().release());
}

void CChartView::printPreview() {
    QPrinter printer(QPrinter::HighResolution);
    applyPageSetup(printer);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print Preview"));
    // The preview asks for its pages through print on each repaint, e.g. after a page setting
    // changes inside the dialog.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { print(*printer); });
    dialog.exec();
}

void CChartView::print(QPrinter& printer) {
    QPainter p(&printer);
    // When the printer cannot be opened nothing is drawn.
    if (!p.isActive()) return;
    // The printable page, as the Page Setup's paper, orientation and margins leave it.
    drawOutput(p, QRect(QPoint(0, 0), p.viewport().size()), printer.resolution() / 72.0);
}

bool CChartView::runScaleDialog() {
    ChartScaleDialog dialog(scaleFields(), isHistogram(), this);
    // The null check covers a dialog built without the Rotate box.
    if (dialog.rotateBox() && !canRotate()) dialog.rotateBox()->hide();
    if (dialog.exec() != QDialog::Accepted) return false;
    applyScale(dialog.fields());
    return true;
}

bool CChartView::runNamesDialog() {
    ChartNamesDialog dialog(nameFields(), this);
    if (dialog.exec() != QDialog::Accepted) return false;
    applyNames(dialog.fields());
    return true;
}

bool CChartView::runFontDialog() {
    bool ok = false;
    // Cancelling the font dialog changes nothing.
    const QFont f = QFontDialog::getFont(&ok, font(), this, "Font");
    if (!ok) return false;
    const std::int32_t ref = header().textColour;
    const QColor start =
        ref == kDefaultChartTextColour ? QColor(Qt::black) : QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
    const QColor c = QColorDialog::getColor(start, this, "Font");
    // Cancelling the colour dialog keeps the old colour but still applies the font. Red goes in
    // the low byte, e.g. (255, 128, 0) gives 0x0080FF; black is stored as 0, not as the default
    // reference.
    const std::int32_t newRef = c.isValid() ? (c.red() | (c.green() << 8) | (c.blue() << 16)) : ref;
    setChartFont(f, newRef);
    return true;
}

bool CChartView::stepSeriesOnTab(const QKeyEvent* e) {
    const int n = seriesCount();
    if (n < 2 || (e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab)) return false;
    // Shift+Tab steps by n − 1, one back modulo n; with 3 series it goes from 0 to 2.
    const int step = e->key() == Qt::Key_Backtab ? n - 1 : 1;
    chooseSeries((currentSeries() + step) % n);
    return true;
}

std::optional<HistSelection::Key> CChartView::cursorKey(const QKeyEvent* e) {
    using K = HistSelection::Key;
    switch (e->key()) {
    case Qt::Key_Left: return K::Left;
    case Qt::Key_Right: return K::Right;
    case Qt::Key_PageUp: return K::PageUp;
    case Qt::Key_PageDown: return K::PageDown;
    case Qt::Key_Home: return K::Home;
    case Qt::Key_End: return K::End;
    // Any other key is left to the caller.
    default: return std::nullopt;
    }
}

} // namespace tarnu
