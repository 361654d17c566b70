#pragma once
/// How the image display joins the workbench: its command tables go into the main frame's
/// menus and the main frame builds a `CImageFrame` for every image document.
namespace tarnu {

class CMainFrame;

void installDisplayUi(CMainFrame& mainFrame);

} // namespace tarnu
