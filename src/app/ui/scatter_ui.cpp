#include "app/ui/scatter_ui.h"

#include "charts/scatter_doc.h"
#include "charts/ui/chart_view.h"
#include "charts/ui/scatter_view.h"
#include "platform/workbench.h"

#include <memory>

namespace tarnu {

void installScatterUi(Workbench& workbench) {
    DocTypeUi ui;
    ui.type = DocType::Scattergram;
    // New does not offer scattergrams: a set window makes them from two of its images.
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
