#include "app/ui/chart_ui.h"

#include "app/doc_templates.h"
#include "app/settings.h"
#include "charts/hist_doc.h"
#include "charts/stretch_doc.h"
#include "charts/transect_doc.h"
#include "charts/ui/chart_view.h"
#include "charts/ui/hist_view.h"
#include "charts/ui/stretch_view.h"
#include "charts/ui/transect_view.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "image/image_doc.h"
#include "platform/workbench.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

CImageFrame* activeImageFrame(Workbench& workbench) { return dynamic_cast<CImageFrame*>(workbench.activeFrame()); }

/// What a chart is made of: the channels of the active image view, each through its stretch
/// table when "Apply stretches to new documents" is on.
struct ChartSource {
    CImageFrame* frame = nullptr;
    CImageView* view = nullptr;
    std::vector<const CDIB*> channels;
    std::vector<const std::uint8_t*> maps;
    bool stretched = false;
};

std::optional<ChartSource> activeChartSource(Workbench& workbench) {
    ChartSource source;
    source.frame = activeImageFrame(workbench);
    source.view = source.frame ? source.frame->activeView() : nullptr;
    if (!source.view) return std::nullopt;
    CViewDisplay& display = source.view->display();
    for (int c = 0; c < display.channelCount(); ++c)
        if (const CDIB* image = display.image(c)) {
            source.channels.push_back(image);
            const StretchTable* s = display.stretch(c);
            source.maps.push_back(s ? s->data() : nullptr);
        }
    source.stretched = workbench.settings().applyStretchToNew;
    return source;
}

/// Reads a chart file into a new document of its class.
template <class Doc> Result openChart(Workbench& workbench, const std::string& path, OpenedDocuments& opened) {
    auto doc = std::make_unique<Doc>();
    Result r = doc->OnOpenDocument(path);
    if (r) opened.docs.push_back({std::move(doc), workbench.minimizeOpened()});
    return r;
}

template <class Doc> Result saveChart(Workbench&, CDoc& doc, const std::string& path, int) {
    return static_cast<Doc&>(doc).OnSaveDocument(path);
}

/// The entry every chart type starts from: its files and its view, and the Chart menu.
template <class Doc, class View> DocTypeUi chartDocType(DocType type) {
    DocTypeUi ui;
    ui.type = type;
    ui.open = openChart<Doc>;
    ui.save = saveChart<Doc>;
    ui.makeFrame = [](Workbench& wb, CDoc& doc) -> QWidget* {
        return new View(static_cast<Doc&>(doc), &wb.statusPanes());
    };
    ui.menus = {{kChartCommands, "&Chart"}};
    return ui;
}

} // namespace

void installHistogramUi(Workbench& workbench) {
    DocTypeUi ui = chartDocType<CHistDoc, CHistView>(DocType::Histogram);
    // A histogram of the active view's area selection; any other selection, or one without
    // area, stands for the whole image.
    ui.create = [](Workbench& wb) -> std::unique_ptr<CDoc> {
        const std::optional<ChartSource> from = activeChartSource(wb);
        if (!from) return nullptr;
        HistogramSource source;
        source.channels = from->channels;
        source.stretched = from->stretched;
        source.maps = from->maps;
        source.title = from->frame->document().DisplayName();
        const CSelection& selection = from->view->selection();
        if (selectionKindOfMode(static_cast<int>(selection.mode())) == SelectionKind::Area)
            source.selection = selection.BoundingRectangle();
        auto hist = std::make_unique<CHistDoc>();
        if (const Result r = hist->MakeFromImages(source); !r) {
            wb.message(qs(r.text()));
            return nullptr;
        }
        return hist;
    };
    workbench.registerDocType(std::move(ui));
}

void installTransectUi(Workbench& workbench) {
    DocTypeUi ui = chartDocType<CTransectDoc, CTransectView>(DocType::Transect);
    // A transect along the active view's line.
    ui.create = [](Workbench& wb) -> std::unique_ptr<CDoc> {
        const std::optional<ChartSource> from = activeChartSource(wb);
        if (!from) return nullptr;
        TransectSource source;
        source.channels = from->channels;
        source.stretched = from->stretched;
        source.maps = from->maps;
        source.title = from->frame->document().DisplayName();
        source.line = from->view->selection().Line();
        source.coords = from->frame->document().coords();
        auto transect = std::make_unique<CTransectDoc>();
        if (const Result r = transect->MakeFromImages(source); !r) {
            wb.message(qs(r.text()));
            return nullptr;
        }
        return transect;
    };
    workbench.registerDocType(std::move(ui));
}

void installStretchUi(Workbench& workbench) {
    // Stretch documents come from files and from image views ("&Manual", "&View"); New does
    // not offer them.
    DocTypeUi ui = chartDocType<CStretchDoc, CStretchView>(DocType::Stretch);
    // "&Apply" with an image window active: the stretch goes onto it and is not kept open.
    ui.consumeOpened = [](Workbench& wb, CDoc& doc) {
        if (!wb.settings().openApply) return false;
        CImageFrame* frame = activeImageFrame(wb);
        if (!frame || !frame->activeView()) return false;
        frame->applyStretchTable(static_cast<CStretchDoc&>(doc).table());
        return true;
    };
    workbench.registerDocType(std::move(ui));
}

} // namespace tarnu
