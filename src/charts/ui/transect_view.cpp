/*
 * Draws a transect document's series as lines against sample index, optionally rotated so the
 * index runs up, and keeps a sample cursor moved by keys and the left mouse button. The status
 * panes show the position and value of either the cursor sample or, until a cursor has been shown,
 * the sample under the pointer, for the series chosen by m_series. m_rotated swaps which axis
 * carries the index in setDataRanges, paintData and sampleAt alike. The Redisplay command opens
 * the pen dialog, and the coordinates command switches the pane labels between pixel and map
 * coordinates.
 */
#include "charts/ui/transect_view.h"

#include "charts/transect_doc.h"
#include "charts/ui/transect_dialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace tarnu {
namespace {

// Numbers follow kStyleNames; any other value, the hidden style among them, maps to a solid line,
// though hidden series are not drawn.
Qt::PenStyle penStyle(int style) {
    switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

} // namespace

CTransectView::CTransectView(CTransectDoc& doc, StatusPanes* panes, QWidget* parent)
    : CChartView(panes, parent), m_doc(doc) {}

const ChartHeader& CTransectView::header() const { return m_doc.chart(); }
bool CTransectView::hasData() const { return m_doc.SeriesCount() > 0 && m_doc.Items() > 0; }

int CTransectView::seriesCount() const { return m_doc.SeriesCount(); }

void CTransectView::setSeries(int s) {
    // With no series the index clamps to 0.
    m_series = std::clamp(s, 0, std::max(0, m_doc.SeriesCount() - 1));
    syncSeriesChooser();
    update();
}

void CTransectView::setDataRanges(ChartAxis& x, ChartAxis& y) const {
    if (!hasData()) return;
    ChartAxis& items = m_rotated ? y : x;
    ChartAxis& values = m_rotated ? x : y;
    items.classWidth = 1;
    // The index axis runs from 0 to Items - 1 but spans at least 0-1, so a single-sample transect
    // still has a nonzero range.
    items.setData(0, std::max(1, m_doc.Items() - 1));
    const auto [lo, hi] = m_doc.ValueRange();
    values.setData(lo, hi);
}

ScaleFields CTransectView::scaleFields() const {
    ScaleFields f = CChartView::scaleFields();
    f.rotate = m_rotated;
    return f;
}

void CTransectView::applyScale(const ScaleFields& f) {
    // When rotation changes, the other fields in f are not applied on that call.
    if (f.rotate != m_rotated) {
        // The axes exchange roles and both take their new data ranges automatically.
        m_rotated = f.rotate;
        axis(false).automatic = ChartAxis::kAutoAll;
        axis(true).automatic = ChartAxis::kAutoAll;
        relayout();
        update();
        return;
    }
    CChartView::applyScale(f);
}

void CTransectView::paintData(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    // Maps (index, value) to a widget point, swapping the roles of the axes when rotated.
    auto at = [this](double i, double v) { return m_rotated ? QPointF(mapX(v), mapY(i)) : QPointF(mapX(i), mapY(v)); };
    for (int s = 0; s < m_doc.SeriesCount(); ++s) {
        const TransectSeries& series = m_doc.Series(s);
        if (series.penStyle >= CTransectDoc::kHiddenStyle) continue;
        const std::int32_t ref = series.colour;
        // Decodes the colour reference the same way as RedisplayTransectDialog::colourOf.
        QPen pen(QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF));
        pen.setStyle(penStyle(series.penStyle));
        p.setPen(pen);
        for (const SampleRun& run : m_doc.Runs(s)) {
            // A one-sample run is drawn as a point; longer runs of consecutive samples as one
            // polyline each.
            if (run.count == 1) {
                const double v = series.samples[static_cast<std::size_t>(run.first)];
                p.drawPoint(at(run.first, v));
                continue;
            }
            QPolygonF line;
            for (int i = run.first; i < run.first + run.count; ++i)
                line << at(i, series.samples[static_cast<std::size_t>(i)]);
            p.drawPolyline(line);
        }
    }
    // The cursor, on the screen only: an XOR line across the plot at the cursor sample.
    if (m_cursorShown && p.device() == this) {
        const QRect plot = plotRect();
        p.save();
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1));
        if (m_rotated) {
            const int cy = static_cast<int>(std::lround(mapY(m_cursor.cursor)));
            p.drawLine(plot.left(), cy, plot.right(), cy);
        } else {
            const int cx = static_cast<int>(std::lround(mapX(m_cursor.cursor)));
            p.drawLine(cx, plot.top(), cx, plot.bottom());
        }
        p.restore();
    }
}

QString CTransectView::legendHeader() const { return QString::fromStdString(CTransectDoc::LegendHeader()); }
QString CTransectView::legendValues() const { return QString::fromStdString(m_doc.LegendValues(m_series)); }

void CTransectView::setupPanes() {
    if (!m_panes) return;
    // The labels follow the coordinate system when map coordinates are shown.
    const CoordType type = m_coords ? m_doc.AlongLine().type() : CoordType::Pixel;
    const char* xLabel = "&Pixel (X):";
    const char* yLabel = "&Line (Y):";
    if (type == CoordType::Metres) {
        xLabel = "&Easting (X):";
        yLabel = "&Northing (Y):";
    } else if (type == CoordType::Degrees) {
        xLabel = "&Longitude (X):";
        yLabel = "La&titude (Y):";
    }
    // Map coordinates get wider panes than pixel positions.
    const int width = type == CoordType::Pixel ? 8 : 14;
    m_panes->setupPane(4, width, xLabel);
    m_panes->setupPane(5, width, yLabel);
    m_panes->setupPane(6, 6, "Pixel number (along the transect)");
    m_panes->setupPane(7, 10, "Digital Number");
    m_panes->setupPane(8, 0, {});
}

void CTransectView::updatePanes(QPoint p) {
    // Without a cursor the panes follow the pointer (with Rotate the sample index runs up).
    showSample(m_cursorShown ? m_cursor.cursor : sampleAt(p));
}

void CTransectView::showSample(int i) {
    if (!m_panes || !hasData()) return;
    // The index is clamped into the transect, and a NaN value is shown as "?".
    i = std::clamp(i, 0, m_doc.Items() - 1);
    const double v = m_doc.Series(m_series).samples[static_cast<std::size_t>(i)];
    // Map coordinates are shown only when switched on and the document has a map system; otherwise
    // the pixel position with up to ten significant digits.
    if (m_coords && m_doc.AlongLine().type() != CoordType::Pixel) {
        const CoordType type = m_doc.AlongLine().type();
        const auto [X, Y] = m_doc.MapPosition(i);
        m_panes->setPaneText(4, QString::fromStdString(CoordModel::Format(type, Axis::X, X)));
        m_panes->setPaneText(5, QString::fromStdString(CoordModel::Format(type, Axis::Y, Y)));
    } else {
        const auto [px, py] = m_doc.PixelPosition(i);
        m_panes->setPaneText(4, QString::number(px, 'g', 10));
        m_panes->setPaneText(5, QString::number(py, 'g', 10));
    }
    m_panes->setPaneText(6, QString::number(i));
    m_panes->setPaneText(7, std::isnan(v) ? QString("?") : QString::fromStdString(ChartAxis::label(v)));
}

void CTransectView::setCoordsShown(bool on) {
    if (on == m_coords) return;
    m_coords = on;
    // Rebuilds the panes so that their labels and widths match the new setting.
    setupPanes();
}

void CTransectView::runRedisplayDialog() {
    RedisplayTransectDialog dialog(
        m_doc, [this] { update(); }, this);
    dialog.exec();
}

bool CTransectView::handleCommand(int id) {
    switch (id) {
    case chartcmd::kRedisplay: runRedisplayDialog(); return true;
    case chartcmd::kCoords: setCoordsShown(!m_coords); return true;
    default: return CChartView::handleCommand(id);
    }
}

bool CTransectView::updateCommand(int id, CommandState& state) {
    switch (id) {
    // Redisplay needs data; the coordinates switch is always available and shows its state as a
    // check.
    case chartcmd::kRedisplay: state.enabled = hasData(); return true;
    case chartcmd::kCoords:
        state.enabled = true;
        state.checked = m_coords;
        return true;
    default: return CChartView::updateCommand(id, state);
    }
}

void CTransectView::keyPressEvent(QKeyEvent* e) {
    // Tab goes to series stepping before cursor keys are considered.
    if (stepSeriesOnTab(e)) return;
    const std::optional<HistSelection::Key> key = cursorKey(e);
    if (!key) {
        CChartView::keyPressEvent(e);
        return;
    }
    // Cursor keys are swallowed when there is no data rather than passed to the base view.
    if (!hasData()) return;
    // Steps are units of the index axis in samples; there is no range to extend.
    const ChartAxis& along = m_rotated ? yAxis() : xAxis();
    m_cursor.MoveKey(*key, m_doc.Items(), along.minor, along.major, 1.0, e->modifiers().testFlag(Qt::ControlModifier),
                     false);
    m_cursorShown = true;
    showSample(m_cursor.cursor);
    update();
}

int CTransectView::sampleAt(QPointF p) const {
    const double along = m_rotated ? valueAtY(p.y()) : valueAtX(p.x());
    // The index is rounded and clamped into the transect, so 12.6 gives 13 and anything is 0 when
    // there are no samples.
    return std::clamp(static_cast<int>(std::lround(along)), 0, std::max(0, m_doc.Items() - 1));
}

void CTransectView::mousePressEvent(QMouseEvent* e) {
    if (!hasData() || e->button() != Qt::LeftButton) return CChartView::mousePressEvent(e);
    // A left press places the cursor and makes it visible from then on.
    m_cursor.Press(sampleAt(e->position()), m_doc.Items(), false);
    m_cursorShown = true;
    showSample(m_cursor.cursor);
    update();
}

void CTransectView::mouseMoveEvent(QMouseEvent* e) {
    if (hasData() && m_cursor.dragging) {
        // The cursor follows the pointer; no range is kept.
        m_cursor.Drag(sampleAt(e->position()), m_doc.Items());
        m_cursor.anchor = m_cursor.cursor;
        showSample(m_cursor.cursor);
        update();
        return;
    }
    CChartView::mouseMoveEvent(e);
}

void CTransectView::mouseReleaseEvent(QMouseEvent* e) {
    // Only a release that ends a cursor drag is handled here.
    if (!hasData() || !m_cursor.dragging) return CChartView::mouseReleaseEvent(e);
    m_cursor.Release(sampleAt(e->position()), m_doc.Items());
    m_cursor.anchor = m_cursor.cursor;
    showSample(m_cursor.cursor);
    update();
}

ChartHeader& CTransectView::editHeader() { return m_doc.chart(); }
void CTransectView::markModified() { m_doc.SetModifiedFlag(); }
QString CTransectView::seriesText() const { return QString::fromStdString(m_doc.SeriesText(m_series)); }

} // namespace tarnu
