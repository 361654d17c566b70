#pragma once
/// `CColorBar`: the colour scale of the frame's active view: per channel a strip showing the
/// colour of every display byte 0..255 from left to right, with a 0-255 scale below.
#include "display/view_display.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <utility>
#include <vector>

namespace tarnu {

class CImageView;

class CColorBar final : public QWidget {
    Q_OBJECT
public:
    explicit CColorBar(QWidget* parent = nullptr);

    /// The view whose colours are shown (null: grey strip).
    void setView(CImageView* view);
    CImageView* view() const { return m_view; }
    /// 1 strip for a plain image, 3 for a composite.
    int strips() const { return m_strips; }

    /// Draws strips and scale into rect: the same drawing serves the bar, printing and the
    /// clipboard picture. unit: device pixels per unit of the bar's geometry (1 on the
    /// screen; a printed bar is laid out at 72 units per inch).
    static void draw(QPainter& painter, const QRect& rect, const std::array<ColourTable, 3>& tables, int strips,
                     double unit = 1.0);
    /// Height the drawing needs for a number of strips with the painter's font.
    static int drawingHeight(const QFontMetrics& fm, int strips, double unit = 1.0);
    /// The scale's labelled values and their x positions for a strip from left over width
    /// pixels: the chart axis's steps (Part of every chart: 1, 2 or 5 x 10^n), as many as
    /// labels as wide as "W255" fit, so that they never overlap.
    static std::vector<std::pair<int, int>> scaleLabels(int left, int width, const QFontMetrics& fm);
    /// The bar as an SVG picture.
    static QByteArray svg(const std::array<ColourTable, 3>& tables, int strips);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {64, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<CImageView> m_view;
    int m_strips = 1;
};

} // namespace tarnu
