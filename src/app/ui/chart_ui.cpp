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
#include "sets/multi_image_doc.h"
#include "sets/ui/multi_image_frame.h"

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

/// What a chart of a set is made of: the images of the set frame's selector order in that
/// order (every image in document order while the selector holds fewer than two, as a tile with
/// nothing included does), blanks, colour composites and 24-bit images left out; each
/// image's stretch table from its display record in the frame.
struct SetChartSource {
    CMultiImageFrame* frame = nullptr;
    CImageView* view = nullptr;
    std::vector<const CDIB*> images;
    std::vector<const std::uint8_t*> maps;
    std::vector<std::string> names;
    bool stretched = false;
};

std::optional<SetChartSource> activeSetSource(Workbench& workbench) {
    SetChartSource source;
    source.frame = dynamic_cast<CMultiImageFrame*>(workbench.activeFrame());
    if (!source.frame) return std::nullopt;
    source.view = source.frame->activeView();
    const CMultiImageDoc& set = source.frame->document();
    auto take = [&](const std::vector<int>& order) {
        source.images.clear();
        source.maps.clear();
        source.names.clear();
        for (int i : order) {
            const CImageDoc* doc = set.Image(i);
            if (!doc || set.IsBlank(i) || doc->IsEmpty() || doc->IsComposite() || doc->image().displayBits() == 24)
                continue;
            source.images.push_back(&doc->image());
            const StretchTable* s = source.frame->displayRecord(i).stretch(0);
            source.maps.push_back(s ? s->data() : nullptr);
            source.names.push_back(doc->DisplayName());
        }
    };
    take(set.Selector().order());
    if (source.images.size() < 2) {
        std::vector<int> all(static_cast<std::size_t>(set.Count()));
        for (int i = 0; i < set.Count(); ++i) all[static_cast<std::size_t>(i)] = i;
        take(all);
    }
    if (!source.view || source.images.empty()) return std::nullopt;
    source.stretched = workbench.settings().applyStretchToNew;
    return source;
}

/// A histogram of a set: one series per image over the current view's area selection.
std::unique_ptr<CDoc> setHistogram(Workbench& wb, const SetChartSource& from) {
    HistogramSource source;
    source.channels = from.images;
    source.maps = from.maps;
    source.stretched = from.stretched;
    source.seriesNames = from.names;
    source.title = from.frame->document().DisplayName();
    const CSelection& selection = from.view->selection();
    if (selectionKindOfMode(static_cast<int>(selection.mode())) == SelectionKind::Area)
        source.selection = selection.BoundingRectangle();
    auto hist = std::make_unique<CHistDoc>();
    if (const Result r = hist->MakeFromImages(source); !r) {
        wb.message(qs(r.text()));
        return nullptr;
    }
    return hist;
}

/// A transect of a set: one series per image along the current view's line; with any other
/// selection the profile through the images at the cursor (where a point selection is).
std::unique_ptr<CDoc> setTransect(Workbench& wb, const SetChartSource& from) {
    const CMultiImageDoc& set = from.frame->document();
    TransectSource source;
    source.channels = from.images;
    source.maps = from.maps;
    source.stretched = from.stretched;
    source.title = set.DisplayName();
    const int current = from.frame->currentImage();
    if (const CImageDoc* doc = set.Image(current)) source.coords = doc->coords();
    const CSelection& selection = from.view->selection();
    auto transect = std::make_unique<CTransectDoc>();
    Result r = Result::success();
    if (selectionKindOfMode(static_cast<int>(selection.mode())) == SelectionKind::Line && !selection.pointLike()) {
        source.seriesNames = from.names;
        source.line = selection.Line();
        r = transect->MakeFromImages(source);
    } else {
        // A point selection sits at the cursor.
        const PixelPoint p = from.view->cursor();
        r = transect->MakeProfile(source, p.x, p.y);
    }
    if (!r) {
        wb.message(qs(r.text()));
        return nullptr;
    }
    return transect;
}

/// Reads a chart file into a new document of its class.
/// Chart windows never start minimised ("Mi&nimize" is about images).
template <class Doc> Result openChart(Workbench&, const std::string& path, OpenedDocuments& opened) {
    auto doc = std::make_unique<Doc>();
    Result r = doc->OnOpenDocument(path);
    if (r) opened.docs.push_back({std::move(doc), false});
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
    // area, stands for the whole image. In a set frame, one series per image.
    ui.create = [](Workbench& wb) -> std::unique_ptr<CDoc> {
        if (const std::optional<SetChartSource> set = activeSetSource(wb)) return setHistogram(wb, *set);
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
    // A transect along the active view's line; in a set frame, one series per image along the
    // line, or the profile through the images at a point.
    ui.create = [](Workbench& wb) -> std::unique_ptr<CDoc> {
        if (const std::optional<SetChartSource> set = activeSetSource(wb)) return setTransect(wb, *set);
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
    // Stretch documents come from files, from image views ("&Manual", "&View") and from New:
    // the active image view's stretch as View shows it, the identity without an image view.
    DocTypeUi ui = chartDocType<CStretchDoc, CStretchView>(DocType::Stretch);
    ui.create = [](Workbench& wb) -> std::unique_ptr<CDoc> {
        if (CImageFrame* frame = activeImageFrame(wb); frame && frame->activeView() && frame->canStretch())
            return frame->makeStretchDocument(false);
        auto doc = std::make_unique<CStretchDoc>();
        const StretchBlock identity = StretchBlock::identity();
        doc->MakeFrom(&identity, false, "");
        return doc;
    };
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
