#pragma once
/// `CScatterView`: a scattergram drawn as a chart: the count of each pair of classes as a cell
/// of the plot between two value axes (X classes across, Y classes up), coloured by its display
/// byte (logarithmic, or linear), cells without pixels left white. A cell cursor moves with the
/// keys and the mouse; the status panes show the zoom, the two values of the cell, its count and
/// its display byte. Zoom narrows both axes around the cursor. Copy gives the chart as SVG and
/// PNG with the counts as text; printing, Scale, Names and Font come from the chart view.
/// Brushing: dragging draws a box of cells (a click, or Escape, clears it), which whoever
/// listens to brushChanged shows in the source images; cells that the pixels of an image
/// selection fall in are drawn highlighted over the counts (setHighlight).
#include "charts/scatter_doc.h"
#include "charts/ui/chart_view.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarnu {

namespace scattercmd {
/// Logarithmic or linear display of the counts.
constexpr int kLogDisplay = 40120;
} // namespace scattercmd

/// The scattergram's own entries of the Chart menu.
inline constexpr CommandInfo kScatterCommands[] = {
    {scattercmd::kLogDisplay, "&Logarithmic", "Show the counts of the scattergram on a logarithmic scale", true},
};

class CScatterView final : public CChartView {
public:
    static constexpr int kMinZoom = 100, kMaxZoom = 2000;

    CScatterView(CScatterDoc& doc, StatusPanes* panes, QWidget* parent = nullptr);
    CScatterDoc& document() const { return m_doc; }

    QString seriesText() const override;
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

    /// The cell cursor (X class, Y class) and whether it is shown.
    const ScatterCursor& cursor() const { return m_cursor; }
    bool cursorShown() const { return m_cursorShown; }
    void setCursorCell(int x, int y);
    /// The cell under a widget position (clamped to the classes).
    QPoint cellAt(QPointF p) const;
    /// The widget rectangle of a cell.
    QRectF cellRect(int x, int y) const;
    /// Zoom in percent (100: all classes), changed in steps of 10.
    int zoom() const { return m_zoom; }
    void setZoom(int percent);
    /// Panes 4 to 8 for a cell: zoom, X value, Y value, count, display byte.
    void showCell(int x, int y);
    /// The colour a cell is drawn in (white for no pixels).
    QRgb cellColour(int x, int y) const;

    // ---- brushing ------------------------------------------------------------------------
    /// The box of cells drawn (empty: none).
    const ScatterCellBox& brushBox() const { return m_box; }
    /// Sets the box (cut to the classes) and tells brushChanged when it changed.
    void setBrushBox(const ScatterCellBox& box);
    void clearBrush() { setBrushBox({}); }
    /// Called when the box changes.
    std::function<void(CScatterView&)> brushChanged;
    /// The cells to draw highlighted: per cell (index y class x columns + x class) how many
    /// pixels of an image selection fall there; empty: none.
    void setHighlight(std::vector<std::uint32_t> cells);
    const std::vector<std::uint32_t>& highlight() const { return m_highlight; }
    /// The colour a highlighted cell is drawn in.
    static QRgb highlightColour() { return qRgb(220, 20, 60); }

protected:
    const ChartHeader& header() const override { return m_doc.chart(); }
    ChartHeader& editHeader() override { return m_doc.chart(); }
    void markModified() override { m_doc.SetModifiedFlag(); }
    bool hasData() const override { return !m_doc.IsEmpty(); }
    void setDataRanges(ChartAxis& x, ChartAxis& y) const override;
    void paintData(QPainter& painter) override;
    QString legendHeader() const override;
    QString legendValues() const override;
    void setupPanes() override;
    void updatePanes(QPoint p) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    /// The counts as a picture, one pixel per cell, the first Y class at the bottom.
    const QImage& picture() const;

    CScatterDoc& m_doc;
    ScatterCursor m_cursor;
    bool m_cursorShown = false;
    bool m_dragging = false;
    int m_zoom = kMinZoom;
    /// Highlighted cells smaller than kMinMark screen pixels are drawn as squares of that size
    /// (while there are at most kMarkedCells of them).
    static constexpr double kMinMark = 3;
    static constexpr std::size_t kMarkedCells = 20000;

    ScatterCellBox m_box;
    QPoint m_anchor;
    std::vector<std::uint32_t> m_highlight;
    QImage m_highlightPicture;
    std::vector<std::size_t> m_highlightCells; // the indices of the highlighted cells
    mutable QImage m_picture;
    mutable std::uint64_t m_pictureRevision = ~std::uint64_t{0};
};

} // namespace tarnu
