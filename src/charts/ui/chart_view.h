#pragma once
/// `CChartView`: the base of the chart views. It lays out the chart name, the description,
/// the legend (header line in bold, values line), the Y axis name, and a white plot area
/// with two numeric axes whose tick labels follow the automatic scaling of `ChartAxis`;
/// the derived views paint their data into the plot.
#include "charts/chart_axis.h"
#include "charts/chart_header.h"
#include "platform/command.h"

#include <QWidget>

namespace tarnu {

class CChartView : public QWidget, public ChildFrame {
public:
    explicit CChartView(StatusPanes* panes, QWidget* parent = nullptr);

    CommandTarget* activeViewTarget() override { return nullptr; }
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
    /// Recomputes the axes and the layout for the current size.
    void relayout();

protected:
    virtual const ChartHeader& header() const = 0;
    virtual bool hasData() const = 0;
    /// Sets the data ranges of both axes (and class widths).
    virtual void setDataRanges(ChartAxis& x, ChartAxis& y) const = 0;
    virtual void paintData(QPainter& painter) = 0;
    virtual QString legendHeader() const = 0;
    virtual QString legendValues() const = 0;
    /// Panes 4 to 8 while the view is active.
    virtual void setupPanes() {}
    virtual void updatePanes(QPoint) {}

    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

    StatusPanes* m_panes;

private:
    void drawLegendLine(QPainter& p, const QString& line, int y, bool bold);

    ChartAxis m_x, m_y;
    QRect m_plot;
    int m_lineHeight = 0;
};

} // namespace tarnu
