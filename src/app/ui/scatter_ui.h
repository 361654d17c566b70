#pragma once
/// How scattergrams join the workbench: the Scattergram document type, whose documents come
/// from ".sct" files and from the Scattergram command of a set window, shown in a scattergram
/// view with the Chart menu.
namespace tarnu {

class Workbench;

void installScatterUi(Workbench& workbench);

} // namespace tarnu
