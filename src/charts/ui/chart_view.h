#pragma once
/// `CChartView`: the base of the chart views. It lays out the chart name, the description,
/// the legend (header line in bold, values line), the Y axis name, and a white plot area
/// with two numeric axes whose tick labels follow the automatic scaling of `ChartAxis`;
/// the derived views paint their data into the plot.
#include "charts/chart_axis.h"
#include "charts/chart_header.h"
#include "charts/hist_selection.h"
#include "charts/ui/chart_dialogs.h"
#include "platform/command.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QMimeData;
class QPrinter;

namespace tarnu {

/// Command ids of the chart views (Copy and Print share the image view's ids).
namespace chartcmd {
constexpr int kFont = 32770, kScale = 32771, kNames = 32772;
constexpr int kCoords = 40035, kRedisplay = 40098;
constexpr int kPrint = 57607, kPrintPreview = 57609, kCopy = 57634;
} // namespace chartcmd

/// The Chart menu: what every chart view offers besides Copy and printing (which share the
/// image view's entries). Transect views also take Redisplay.
inline constexpr CommandInfo kChartCommands[] = {
    {chartcmd::kScale, "&Scale...", "Change the range and tick units of the chart's value axis"},
    {chartcmd::kNames, "&Names...", "Change the chart name, the axis names, the description and the legend"},
    {chartcmd::kFont, "&Font...", "Change the font and the colour of the chart's text"},
    {0, nullptr, nullptr},
    {chartcmd::kRedisplay, "Re&display...", "Change the colours and pen styles of the series"},
};

/// Columns of a tab-separated legend: the left edge and width of each column.
struct LegendColumns {
    std::vector<int> x, width;
};

/// Places the legend's columns from `left` within `available` pixels. `widest` holds the
/// widest cell of each column; a column wants its widest cell plus `gap`, and at least
/// `minColumn`. When everything wanted does not fit, the room beyond the cells' own widths is
/// shared out; when even the cells do not fit, every column shrinks in proportion (its cells
/// are then elided). Columns never overlap and never end beyond left + available.
LegendColumns layoutLegendColumns(const std::vector<int>& widest, int minColumn, int gap, int left, int available);

class CChartView : public QWidget, public ChildFrame, public CommandTarget {
public:
    explicit CChartView(StatusPanes* panes, QWidget* parent = nullptr);

    CommandTarget* activeViewTarget() override { return this; }
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;
    QSize sizeHint() const override { return {480, 360}; }

    const ChartAxis& xAxis() const { return m_x; }
    const ChartAxis& yAxis() const { return m_y; }
    /// The plot area of the last layout (widget coordinates).
    QRect plotRect() const { return m_plot; }
    /// Widget position of a value on each axis (continuous mapping).
    double mapX(double v) const;
    double mapY(double v) const;
    /// Value at a widget position on the X axis.
    double valueAtX(double px) const;
    /// Value at a widget position on the Y axis.
    double valueAtY(double py) const;
    /// Recomputes the axes and the layout for the current size.
    void relayout();
    /// Draws the chart laid out on area as it is printed and copied: the font at the
    /// window's size (pixelsPerPoint: the area's units per point), white behind it, without
    /// the cursor. The window's own layout is restored afterwards.
    void drawOutput(QPainter& painter, const QRect& area, double pixelsPerPoint);
    /// The ticks that get labels: all of them when they fit, else every k-th so that no
    /// more than allowed + 1 are labelled.
    static std::vector<double> labelledTicks(const ChartAxis& axis, int allowed);
    /// Width the legend needs to show every cell whole with the window's font.
    int legendWidthNeeded() const;

    /// The Scale dialog's fields from the value axis, and taking them back.
    virtual ScaleFields scaleFields() const;
    virtual void applyScale(const ScaleFields& f);
    /// The Names dialog's fields, and taking them back (the document is marked modified).
    NameFields nameFields() const;
    void applyNames(const NameFields& f);
    bool showLegend() const { return header().showLegend; }
    /// The legend lines drawn: the user's own text when there is one, else the statistics
    /// header and values lines.
    QStringList legendLines() const;
    /// Where each legend cell's text is drawn (after eliding), per line, for the current
    /// size and font; the first line is measured in bold.
    QList<QList<QRect>> legendCellRects() const;
    /// The chart text's font and colour (a colour reference, blue-green-red).
    void setChartFont(const QFont& f, std::int32_t colourRef);

    /// The chart drawn as SVG at the view's size.
    QByteArray renderSvg();
    /// The text copy of the shown series.
    virtual QString seriesText() const = 0;
    /// What Copy and a drag carry: the SVG drawing, the same as a PNG picture, and the series
    /// text.
    std::unique_ptr<QMimeData> makeCopyData();
    /// Puts the copy data on the clipboard.
    void copyToClipboard();
    /// Draws the chart on a printer's page, scaled to fit.
    void print(QPrinter& printer);
    /// The print preview window (modal) showing the printed page.
    void printPreview();
    /// The series chooser in the chart's bar: the series names, shown with two series or
    /// more; choosing one shows that series.
    QComboBox* seriesChooser() const { return m_chooser; }
    /// Refills the chooser from the series names and the shown series.
    void refreshSeriesChooser();
    /// Ctrl and the left button start a drag of the copy data; by default a QDrag runs it.
    void setDragRunner(std::function<void(std::unique_ptr<QMimeData>)> runner) { m_dragRunner = std::move(runner); }
    /// The dialogs (modal); they return whether OK was pressed.
    bool runScaleDialog();
    bool runNamesDialog();
    bool runFontDialog();

protected:
    virtual const ChartHeader& header() const = 0;
    /// The header that the Names and Font dialogs change, and marking its document modified.
    virtual ChartHeader& editHeader() = 0;
    virtual void markModified() = 0;
    virtual bool isHistogram() const { return false; }
    /// Whether the Scale dialog offers Rotate.
    virtual bool canRotate() const { return false; }
    /// The axes, for views that change their roles.
    ChartAxis& axis(bool vertical) { return vertical ? m_y : m_x; }
    virtual bool hasData() const = 0;
    /// Sets the data ranges of both axes (and class widths).
    virtual void setDataRanges(ChartAxis& x, ChartAxis& y) const = 0;
    virtual void paintData(QPainter& painter) = 0;
    virtual QString legendHeader() const = 0;
    virtual QString legendValues() const = 0;
    /// The series the chooser offers and the one shown.
    virtual int seriesCount() const { return 1; }
    virtual int currentSeries() const { return 0; }
    virtual void chooseSeries(int) {}
    /// Puts the chooser on the shown series (after Tab, or a change from elsewhere).
    void syncSeriesChooser();
    /// Panes 4 to 8 while the view is active.
    virtual void setupPanes() {}
    virtual void updatePanes(QPoint) {}
    /// Tab and Shift+Tab step through the series (with two or more); true when the key was
    /// one of them.
    bool stepSeriesOnTab(const QKeyEvent* e);
    /// The cursor key of a key press (arrows left and right, Page Up, Page Down, Home, End).
    static std::optional<HistSelection::Key> cursorKey(const QKeyEvent* e);
    /// Tab and Shift+Tab stay in the view, which uses them itself.
    bool focusNextPrevChild(bool) override { return false; }

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

    StatusPanes* m_panes;

private:
    /// One legend cell: its text as drawn (elided to its column) and its rectangle.
    struct LegendCell {
        QString text;
        QRect rect;
    };
    /// The legend's cells, line by line, laid out in common columns; lines start at `top`.
    QList<QList<LegendCell>> layoutLegend(int top) const;
    void drawChart(QPainter& p);
    /// The layout of the chart in m_area with m_drawFont.
    void layoutArea();
    void drawLaidOut(QPainter& p);

    ChartAxis m_x, m_y;
    QRect m_plot;
    QRect m_area;     // where the chart is laid out: the window, or a page or picture
    QFont m_drawFont; // the font in the area's units
    bool m_output = false;
    int m_xLabels = 1, m_yLabels = 1; // labels that fit on each axis
    int m_lineHeight = 0;
    int m_barHeight = 0; // the chooser's bar above the chart (0 while it is hidden)
    QComboBox* m_chooser;
    std::function<void(std::unique_ptr<QMimeData>)> m_dragRunner;
};

} // namespace tarnu
