#include "app/ui/scatter_ui.h"

#include "charts/scatter_doc.h"
#include "charts/ui/chart_view.h"
#include "charts/ui/scatter_view.h"
#include "platform/workbench.h"
#include "sets/ui/multi_image_frame.h"

#include <memory>

namespace tarnu {

void installScatterUi(Workbench& workbench) {
    DocTypeUi ui;
    ui.type = DocType::Scattergram;
    // New offers a scattergram when a set window with an area selection is active: that of the
    // first two images of its selector. Otherwise the set window's Scattergram command makes them.
    ui.create = [](Workbench& wb) -> std::unique_ptr<CDoc> {
        auto* frame = dynamic_cast<CMultiImageFrame*>(wb.activeFrame());
        if (!frame) return nullptr;
        return frame->scattergramOfSelection();
    };
    ui.open = [](Workbench& wb, const std::string& path, OpenedDocuments& opened) {
        auto doc = std::make_unique<CScatterDoc>();
        Result r = doc->OnOpenDocument(path);
        if (r) opened.docs.push_back({std::move(doc), wb.minimizeOpened()});
        return r;
    };
    ui.save = [](Workbench&, CDoc& doc, const std::string& path, int) {
        return static_cast<CScatterDoc&>(doc).OnSaveDocument(path);
    };
    ui.makeFrame = [](Workbench& wb, CDoc& doc) -> QWidget* {
        return new CScatterView(static_cast<CScatterDoc&>(doc), &wb.statusPanes());
    };
    ui.menus = {{kChartCommands, "&Chart"}, {kScatterCommands, "&Chart", chartcmd::kRedisplay}};
    workbench.registerDocType(std::move(ui));
}

} // namespace tarnu
