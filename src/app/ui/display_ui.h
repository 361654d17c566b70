#pragma once
/// How the image display joins the workbench: the Image document type (new, opened and saved
/// images, each shown in a `CImageFrame`), the image views' command tables in the main frame's
/// menus, and the "&Options..." of the automatic stretches.
namespace tarnu {

class Workbench;

void installDisplayUi(Workbench& workbench);

} // namespace tarnu
