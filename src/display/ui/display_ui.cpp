/*
 * Wires the display module into the main window: it registers each view command table under its
 * menu, lets the main frame create a CImageFrame for an image document, and sets the showFrame
 * hook to add a frame to the main window. Both lambdas capture mainFrame by reference, so it must
 * outlive them.
 */
#include "display/ui/display_ui.h"

#include "app/ui/main_frame.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "image/image_doc.h"

namespace tarnu {

void installDisplayUi(CMainFrame& mainFrame) {
    mainFrame.registerCommands(kViewFileCommands, "&File");
    mainFrame.registerCommands(kViewEditCommands, "&Edit");
    mainFrame.registerCommands(kViewViewCommands, "&View");
    mainFrame.registerCommands(kViewReflectCommands, "&Reflect");
    mainFrame.registerCommands(kViewStretchCommands, "&Stretch");
    mainFrame.registerCommands(kViewWindowCommands, "&Window");
    mainFrame.setImageFrameFactory([&mainFrame](CImageDoc& doc) -> QWidget* {
        return new CImageFrame(doc, &mainFrame);
    });
    displayHooks().showFrame = [&mainFrame](CImageDoc& doc, QWidget* frame) {
        mainFrame.addDocumentFrame(doc, frame);
    };
}

} // namespace tarnu
