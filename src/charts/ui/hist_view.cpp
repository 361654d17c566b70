#include "charts/ui/hist_view.h"

#include "charts/hist_doc.h"
#include "charts/transect_doc.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnu {

CHistView::CHistView(CHistDoc& doc, StatusPanes* panes, QWidget* parent) : CChartView(panes, parent), m_doc(doc) {}

const ChartHeader& CHistView::header() const { return m_doc.chart(); }
bool CHistView::hasData() const { return m_doc.SeriesCount() > 0; }

void CHistView::setSeries(int s) {
    m_series = std::clamp(s, 0, std::max(0, m_doc.SeriesCount() - 1));
    update();
}

void CHistView::setCumulative(bool c) {
    m_cumulative = c;
    update();
}

int CHistView::curve() const { return CHistDoc::CurveIndex(m_series, m_cumulative); }

QColor CHistView::seriesColour(int s) const {
    // The transect table starts red, green, blue, as the histogram's three series do.
    const std::int32_t ref = CTransectDoc::DefaultColour(s, m_doc.SeriesCount());
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

void CHistView::setDataRanges(ChartAxis& x, ChartAxis& y) const {
    if (!hasData()) return;
    const HistSeries& s = m_doc.Series(m_series);
    x.classWidth = s.width;
    x.setData(s.start, s.start + s.width * static_cast<double>(s.counts.size()));
    y.setData(0, m_doc.YMaximum(curve(), false));
}

int CHistView::classAt(double px) const {
    const HistSeries& s = m_doc.Series(m_series);
    const int j = static_cast<int>(std::floor((valueAtX(px) - s.start) / s.width));
    return std::clamp(j, 0, std::max(0, static_cast<int>(s.counts.size()) - 1));
}

void CHistView::paintData(QPainter& p) {
    const HistSeries& s = m_doc.Series(m_series);
    const std::vector<double> values = m_doc.CurveValues(curve());
    const QColor colour = seriesColour(m_series);
    for (std::size_t j = 0; j < values.size(); ++j) {
        if (values[j] <= 0) continue;
        const double x0 = mapX(s.start + s.width * static_cast<double>(j));
        const double x1 = mapX(s.start + s.width * static_cast<double>(j + 1));
        const double top = mapY(values[j]), base = mapY(0);
        p.fillRect(QRectF(x0, top, std::max(1.0, x1 - x0), base - top), colour);
    }
}

QString CHistView::legendHeader() const { return QString::fromStdString(CHistDoc::LegendHeader()); }
QString CHistView::legendValues() const { return QString::fromStdString(m_doc.LegendValues(curve())); }

void CHistView::setupPanes() {
    if (!m_panes) return;
    m_panes->setupPane(4, 7, "Percentage selected");
    m_panes->setupPane(5, 10, "Selection start");
    m_panes->setupPane(6, 10, "Selection end");
    m_panes->setupPane(7, 10, "Frequency");
    m_panes->setupPane(8, 0, {});
}

void CHistView::updatePanes(QPoint p) {
    if (!m_panes) return;
    const HistSeries& s = m_doc.Series(m_series);
    const int j = classAt(p.x());
    const double count = m_doc.SelectedCount(m_series, j, j);
    const double lo = s.start + j * s.width;
    const double hi = lo + (s.width > 1 ? s.width - 1 : 0);
    m_panes->setPaneText(4, QString::fromStdString(CHistDoc::PercentText(m_doc.PercentSelected(m_series, count))));
    m_panes->setPaneText(5, QString::fromStdString(ChartAxis::label(lo)));
    m_panes->setPaneText(6, QString::fromStdString(ChartAxis::label(hi)));
    m_panes->setPaneText(7, QString::fromStdString(ChartAxis::label(count)));
}

void CHistView::keyPressEvent(QKeyEvent* e) {
    const int n = m_doc.SeriesCount();
    if (n >= 2 && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
        const int step = e->key() == Qt::Key_Backtab ? n - 1 : 1;
        setSeries((m_series + step) % n);
        return;
    }
    CChartView::keyPressEvent(e);
}

} // namespace tarnu
