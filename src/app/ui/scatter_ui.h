#pragma once
/// How scattergrams join the workbench: the Scattergram document type, whose documents come
/// from ".sct" files and from the Scattergram command of a set window, shown in a scattergram
/// view with the Chart menu. Brushing links a scattergram made in a set window with its two
/// images: the box drawn in the scattergram marks the pixels whose value pairs fall in it in
/// every view of those images (an overlay: the data are untouched), and a settled selection in
/// a view of either image lights up the cells its pixels fall in.
#include <QRgb>

namespace tarnu {

class CImageView;
class Workbench;
struct PixelMask;

void installScatterUi(Workbench& workbench);

/// The pixels a scattergram's box marks in an image view (null: none), and their colour.
const PixelMask* scatterMarksOn(const CImageView& view);
QRgb scatterMarkColour();

} // namespace tarnu
