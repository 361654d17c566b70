#pragma once
/// What tables draw over the image views they annotate: a training-set table's areas, a GCP
/// table's numbered marks on its master and slave, and a class result table's legend (also
/// copied as an SVG drawing).
#include <QByteArray>
#include <QRect>
#include <QSize>

#include <functional>
#include <utility>

class QFontMetrics;
class QPainter;

namespace tarnu {

class ClassResultTable;
class GcpTable;
class TrainingSetTable;

/// Maps an image pixel position (in the image's own pixels, fractions allowed) to the
/// viewport position of that pixel's top-left corner.
using PixelToDevice = std::function<QPoint(double x, double y)>;

/// The legend: a framed box with the caption "Legend" centred at its top and, from 24 units
/// below the top, a swatch of the colour and the label of every class that occurs in the
/// table's value map, stacked downward and continued in a new column at the box's bottom.
void drawLegend(QPainter& painter, const QRect& box, const ClassResultTable& table);
/// The size a legend of the table wants with rows of up to `perColumn` classes.
QSize legendSize(const QFontMetrics& fm, const ClassResultTable& table, int perColumn = 16);
/// Where the legend goes on the classified image's views (viewport coordinates): the table's
/// legend rectangle, or a box of the legend's own size near the top-left corner when the
/// rectangle is too small to hold anything.
QRect legendBox(const QFontMetrics& fm, const ClassResultTable& table);
/// The legend drawn as SVG in a box of its own size.
QByteArray legendSvg(const ClassResultTable& table);

/// The training areas with a corner and a size: their outlines and row numbers ("%03d");
/// enabled rows in yellow, others in cyan. toPixel turns a corner in the table's coordinate
/// mode into an image pixel position.
void drawTrainingAreas(QPainter& painter, const TrainingSetTable& table, const PixelToDevice& device,
                       const std::function<std::pair<double, double>(double, double)>& toPixel);
/// The GCP marks of one side (master or slave): an 11-pixel mark at each point and its row
/// number beside it with a one-pixel shadow; enabled rows yellow, others cyan.
void drawGcpMarks(QPainter& painter, const GcpTable& table, bool master, const PixelToDevice& device,
                  const std::function<std::pair<double, double>(double, double)>& toPixel);

} // namespace tarnu
