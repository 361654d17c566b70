#include "app/ui/display_ui.h"

#include "app/ui/app.h"
#include "app/ui/main_frame.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "image/image_doc.h"

namespace tarnu {

void installDisplayUi(CMainFrame& mainFrame) {
    // Printing sits with Page Setup, before the recent files and Exit.
    mainFrame.registerCommands(kViewFileCommands, "&File", cmd::kPageSetup);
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
    // A pasted image becomes a document of the application, with a window of its own.
    displayHooks().adoptDocument = [&mainFrame](std::unique_ptr<CImageDoc> doc) {
        if (mainFrame.adoptDocument) mainFrame.adoptDocument(std::move(doc));
    };
    displayHooks().adoptOther = [&mainFrame](std::unique_ptr<CDoc> doc) -> CDoc* {
        return mainFrame.adoptDocument ? mainFrame.adoptDocument(std::move(doc)) : nullptr;
    };
    // The hooks refer to this main frame: they go with it.
    QObject::connect(&mainFrame, &QObject::destroyed, [] { displayHooks() = {}; });
}

} // namespace tarnu
