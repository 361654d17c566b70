#pragma once
/// How the charts join the workbench: the Histogram and Transect document types, made by New
/// from the active image view's selection, and the Stretch type, whose documents come from
/// files and image views; each shown in its chart view, all three sharing the Chart menu.
namespace tarnu {

class Workbench;

void installHistogramUi(Workbench& workbench);
void installTransectUi(Workbench& workbench);
void installStretchUi(Workbench& workbench);

} // namespace tarnu
