#include "app/ui/filter_ui.h"

#include "app/settings.h"
#include "app/ui/set_ui.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "filters/filter_doc.h"
#include "filters/ui/filter_commands.h"
#include "filters/ui/filter_dialogs.h"
#include "filters/ui/filter_form.h"
#include "image/image_doc.h"
#include "platform/workbench.h"
#include "sets/multi_image_doc.h"
#include "sets/ui/multi_image_frame.h"

#include <QPointer>

#include <algorithm>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

CImageFrame* activeImageFrame(Workbench& workbench) { return dynamic_cast<CImageFrame*>(workbench.activeFrame()); }
CMultiImageFrame* activeSetFrame(Workbench& workbench) {
    return dynamic_cast<CMultiImageFrame*>(workbench.activeFrame());
}

/// The images of a set frame that its filter commands run over.
std::vector<CImageDoc*> filterableImages(const CMultiImageFrame& frame) {
    return selectorImages(frame, [](const CImageDoc& doc) { return canFilterImage(doc); });
}

std::vector<CFilterForm*> formsOf(Workbench& workbench, const CDoc& doc) {
    std::vector<CFilterForm*> forms;
    for (QWidget* widget : workbench.framesOf(doc))
        if (auto* frame = dynamic_cast<CFilterFrame*>(widget)) forms.push_back(frame->form());
    return forms;
}

/// The filtered image's view takes the source view's stretch and palette as the options say.
void takeColours(const Settings& settings, const CViewDisplay& source, CViewDisplay& target) {
    if (settings.filterCopyStretch)
        if (const StretchTable* table = source.stretch(0)) target.setStretch(0, *table);
    if (settings.filterCopyPalette) {
        const auto palette = source.palette();
        target.setPalette({palette.begin(), palette.end()});
    }
}

/// The filter menu's commands: the filters act on the active image view; Custom opens a new
/// filter document and Options the "Filter Options" dialog.
class FilterCommands final : public CommandTarget {
public:
    explicit FilterCommands(Workbench& workbench) : m_app(workbench) {}

    bool handleCommand(int id) override {
        if (id == filtercmd::kOptions) {
            FilterOptionsDlg dlg(m_app.settings(), m_app.settings().session, m_app.window());
            dlg.exec();
            return true;
        }
        const FilterInfo* filter = filterWithCommand(id);
        if (!filter) return false;
        if (!filter->commandRuns()) {
            // A filter whose kernel is a document's: its command makes a new filter document.
            m_app.newDocument(DocType::Filter);
            return true;
        }
        CImageFrame* frame = activeImageFrame(m_app);
        CImageView* view = frame ? frame->activeView() : nullptr;
        CMultiImageFrame* set = activeSetFrame(m_app);
        if (!canFilter(view) && !(set && !filterableImages(*set).empty())) return true;
        FilterParams params = FilterParams::of(filter->kind);
        if (filter->asksParameters()) {
            // Operations that need parameters ask first; Cancel makes nothing.
            FilterSizesDlg dlg(*filter, m_app.window());
            if (dlg.exec() != QDialog::Accepted) return true;
            dlg.fill(params);
        }
        if (set) applyFilterToSet(m_app, *set, params);
        else applyFilter(m_app, *frame, *view, params);
        return true;
    }

    bool updateCommand(int id, CommandState& state) override {
        const FilterInfo* filter = filterWithCommand(id);
        if (id == filtercmd::kOptions || (filter && !filter->commandRuns())) {
            state.enabled = true;
            return true;
        }
        if (!filter) return false;
        if (CMultiImageFrame* set = activeSetFrame(m_app)) {
            state.enabled = !filterableImages(*set).empty();
            return true;
        }
        CImageFrame* frame = activeImageFrame(m_app);
        state.enabled = frame && canFilter(frame->activeView());
        return true;
    }

private:
    Workbench& m_app;
};

/// A filter block pasted or dropped onto an image frame filters its image.
bool pasteOntoImage(Workbench& app, QWidget& frameWidget, QWidget* target, const QByteArray& bytes) {
    auto* frame = dynamic_cast<CImageFrame*>(&frameWidget);
    if (!frame) return false;
    auto* dropped = dynamic_cast<CImageView*>(target);
    CImageView* view = dropped ? dropped : frame->activeView();
    if (!canFilter(view)) return false;
    const auto kernel = parseFilterBlock(
        {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
    if (!kernel) {
        app.message(QStringLiteral("The clipboard holds no valid filter."));
        return false;
    }
    applyKernel(app, *frame, *view, *kernel);
    return true;
}

DocTypeUi filterDocType(Workbench& workbench) {
    DocTypeUi ui;
    ui.type = DocType::Filter;
    ui.create = [](Workbench&) -> std::unique_ptr<CDoc> { return std::make_unique<CFilterDoc>(); };
    // "Mi&nimize" is for image windows.
    ui.open = [](Workbench&, const std::string& path, OpenedDocuments& opened) {
        auto doc = std::make_unique<CFilterDoc>();
        Result r = doc->OnOpenDocument(path);
        if (r) opened.docs.push_back({std::move(doc)});
        return r;
    };
    // "&Apply" with an image window active: the filter runs over that image and the filter
    // document is not kept.
    ui.consumeOpened = [](Workbench& app, CDoc& doc) {
        if (!app.settings().openApply) return false;
        if (CMultiImageFrame* set = activeSetFrame(app); set && !filterableImages(*set).empty()) {
            FilterKernel kernel = static_cast<CFilterDoc&>(doc).kernel();
            if (app.settings().filterAutoCustom) autoGainOffset(kernel);
            FilterParams params = FilterParams::of(FilterKind::Custom);
            params.kernel = kernel;
            applyFilterToSet(app, *set, params);
            return true;
        }
        CImageFrame* frame = activeImageFrame(app);
        CImageView* view = frame ? frame->activeView() : nullptr;
        if (!canFilter(view)) return false;
        applyKernel(app, *frame, *view, static_cast<CFilterDoc&>(doc).kernel());
        return true;
    };
    ui.save = [](Workbench& app, CDoc& doc, const std::string& path, int) {
        auto& filter = static_cast<CFilterDoc&>(doc);
        const std::vector<CFilterForm*> forms = formsOf(app, doc);
        // What the form holds goes in first; a field that is not a number writes nothing.
        for (CFilterForm* form : forms)
            if (!form->commitEdits(false)) return Result::fail(Msg::FailedToSave, form->lastMessage().toStdString());
        Result r = filter.OnSaveDocument(path, app.settings().filterAutoCustom);
        for (CFilterForm* form : forms) form->refresh(); // the automatic gain and offset
        return r;
    };
    ui.makeFrame = [](Workbench& app, CDoc& doc) -> QWidget* {
        return new CFilterFrame(static_cast<CFilterDoc&>(doc), &app.settings());
    };
    const PasteFormat block{filterMimeType(), QStringLiteral("Tarnu Filter\na filter to apply to the image")};
    ui.pasteFormats = {block}; // the form takes a filter block in place of its own
    ui.pastesInto = {{DocType::Image, block, [&workbench](QWidget& frame, QWidget* view, const QByteArray& bytes) {
                          return pasteOntoImage(workbench, frame, view, bytes);
                      }}};
    ui.menus = {{kFilterCommands, kFilterMenu}};
    ui.commands = std::make_unique<FilterCommands>(workbench);
    return ui;
}

} // namespace

bool canFilterImage(const CImageDoc& doc) {
    if (doc.IsEmpty() || doc.IsComposite()) return false;
    const int bits = doc.image().dataBlock().bits();
    return bits == 8 || bits == 16 || bits == 32;
}

bool canFilter(const CImageView* view) { return view && canFilterImage(view->document()); }

namespace {

/// What a filter covers: the selection's bounding rectangle within the image, or the whole
/// image (empty) for a point-like selection or one covering all of it.
Rect filterArea(const CSelection& selection, const CDIB& image) {
    if (selection.pointLike()) return {};
    const Rect r = selection.BoundingRectangle().intersected(image.wholeRect());
    return r.empty() || r == image.wholeRect() ? Rect{} : r;
}

/// The caption followed by the note of valid values moved off the result's null value, if any.
std::string describedAs(const std::string& caption, const std::string& note) {
    return note.empty() ? caption : caption + "\n" + note;
}

/// A new document holding a filter's result for a source image; note as runFilter gives it.
std::unique_ptr<CImageDoc> filteredDocument(const CImageDoc& source, CDIB& result, const std::string& caption,
                                            const std::string& note) {
    auto doc = std::make_unique<CImageDoc>();
    doc->image().MoveFrom(result);
    doc->SetName(caption + " of " + source.DisplayName());
    doc->SetDescription(describedAs(caption, note));
    if (source.HasCoordinates()) doc->SetCoordinates(source.coords());
    doc->SetModifiedFlag(true); // it exists nowhere else: closing it offers to save it
    return doc;
}

/// The filter's result replaces the source's image. The document keeps its file unless the
/// new values no longer fit its format; the display takes the view's stretch and palette as
/// the options say.
void replaceImage(const Settings& settings, CImageDoc& source, CViewDisplay& display, CDIB& result,
                  const std::string& caption, const std::string& note) {
    const int oldFormat = source.fileFormat();
    const std::span<const std::uint32_t> shown = display.palette();
    const std::vector<std::uint32_t> viewPalette(shown.begin(), shown.end());
    source.image().MoveFrom(result);
    if (!source.image().hasRaw()) {
        source.setFileFormat(oldFormat);
    } else if (oldFormat == 4 || oldFormat == 9) {
        source.setFileFormat(oldFormat); // saved as native under a new name anyway
    } else if (oldFormat != 3 && !source.GetPathName().empty()) {
        // A BMP, GIF or PCX file cannot hold the wider values: Save must ask for a new name
        // rather than write native data under the old one.
        source.SetName(source.DisplayName());
        source.SetPathName({});
    }
    const std::string line = describedAs(caption, note);
    source.SetDescription(source.GetDescription().empty() ? line : source.GetDescription() + "\n" + line);
    source.SetModifiedFlag(true);
    if (!settings.filterCopyStretch) display.clearStretch();
    if (settings.filterCopyPalette) display.setPalette(viewPalette);
    else if (display.hasOwnPalette()) display.setPalette(source.image().palette());
}

} // namespace

CImageDoc* applyFilter(Workbench& app, CImageFrame& frameRef, CImageView& viewRef, FilterParams params) {
    if (!canFilter(&viewRef)) return nullptr;
    CImageDoc& source = viewRef.document();
    const Settings& settings = app.settings();
    params.takeSession(settings.session);
    params.area = filterArea(viewRef.selection(), source.image());
    const std::string caption = filterCaption(params.kind, params.kernelColumns(), params.kernelRows());

    // The Status window is modal: nothing else can be done to the image while it runs.
    QPointer<CImageFrame> frame(&frameRef);
    QPointer<CImageView> view(&viewRef);
    CDIB result;
    Result r = Result::success();
    std::string note; // valid values moved off the result's null value
    {
        OperationProgress progress(app);
        r = runFilter(source.image(), params, progress.get(), result, &note);
    }
    if (!r) {
        if (!r.cancelled()) app.message(QString("%1\n%2").arg(qs(caption), qs(r.text())));
        return nullptr;
    }
    if (!frame || !view) return nullptr;

    if (settings.filterNewWindow) {
        std::unique_ptr<CImageDoc> doc = filteredDocument(source, result, caption, note);
        CImageDoc* made = doc.get();
        if (!app.adoptDocument(std::move(doc))) return nullptr;
        for (QWidget* widget : app.framesOf(*made))
            if (auto* target = dynamic_cast<CImageFrame*>(widget); target && target->activeView()) {
                takeColours(settings, view->display(), target->activeView()->display());
                target->imageReplaced();
            }
        return made;
    }

    replaceImage(settings, source, view->display(), result, caption, note);
    for (QWidget* widget : app.framesOf(source))
        if (auto* f = dynamic_cast<CImageFrame*>(widget)) f->imageReplaced();
    app.updateCommands();
    return &source;
}

bool applyFilterToSet(Workbench& app, CMultiImageFrame& frameRef, FilterParams params) {
    const std::vector<CImageDoc*> images = filterableImages(frameRef);
    if (images.empty()) return false;
    const Settings& settings = app.settings();
    params.takeSession(settings.session);
    // Every image of a set has one size: the current view's selection covers the same area of each.
    CImageView* current = frameRef.activeView();
    params.area = current ? filterArea(current->selection(), images.front()->image()) : Rect{};
    const std::string caption = filterCaption(params.kind, params.kernelColumns(), params.kernelRows());

    QPointer<CMultiImageFrame> frame(&frameRef);
    std::vector<CDIB> results;
    std::vector<std::string> notes(images.size()); // each result's note, by its source's place in images
    const Result r = runOverImages(
        app, images,
        [&](CImageDoc& image, Progress* progress, CDIB& out) {
            const auto at = std::find(images.begin(), images.end(), &image) - images.begin();
            return runFilter(image.image(), params, progress, out, &notes[static_cast<std::size_t>(at)]);
        },
        results);
    if (!r) {
        if (!r.cancelled()) app.message(QString("%1\n%2").arg(qs(caption), qs(r.text())));
        return false;
    }
    if (!frame) return false;
    CMultiImageDoc& set = frame->document();
    // The display record of each source image in the set frame.
    auto displayOf = [&](const CImageDoc* doc) -> CViewDisplay* {
        const int i = set.IndexOf(*doc);
        return i >= 0 ? &frame->displayRecord(i) : nullptr;
    };

    if (settings.filterNewWindow) {
        std::vector<std::unique_ptr<CImageDoc>> made;
        for (std::size_t i = 0; i < images.size(); ++i)
            made.push_back(filteredDocument(*images[i], results[i], caption, notes[i]));
        std::vector<CImageDoc*> docs;
        for (const auto& d : made) docs.push_back(d.get());
        if (CMultiImageFrame* target = showAsSet(app, set, std::move(made))) {
            for (std::size_t i = 0; i < docs.size() && frame; ++i)
                if (CViewDisplay* from = displayOf(images[i]))
                    if (const int k = target->document().IndexOf(*docs[i]); k >= 0)
                        takeColours(settings, *from, target->displayRecord(k));
            target->imagesChanged();
        } else if (docs.size() == 1) {
            // A single image opened in a window of its own.
            for (QWidget* widget : app.framesOf(*docs.front()))
                if (auto* f = dynamic_cast<CImageFrame*>(widget); f && f->activeView()) {
                    if (CViewDisplay* from = displayOf(images.front()))
                        takeColours(settings, *from, f->activeView()->display());
                    f->imageReplaced();
                }
        }
        return true;
    }

    for (std::size_t i = 0; i < images.size(); ++i) {
        CViewDisplay* display = displayOf(images[i]);
        if (!display) continue;
        replaceImage(settings, *images[i], *display, results[i], caption, notes[i]);
        for (QWidget* widget : app.framesOf(*images[i]))
            if (auto* f = dynamic_cast<CImageFrame*>(widget)) f->imageReplaced();
    }
    frame->imagesChanged();
    app.updateCommands();
    return true;
}

CImageDoc* applyKernel(Workbench& app, CImageFrame& frame, CImageView& view, FilterKernel kernel) {
    if (app.settings().filterAutoCustom) autoGainOffset(kernel);
    FilterParams params = FilterParams::of(FilterKind::Custom);
    params.kernel = kernel;
    return applyFilter(app, frame, view, params);
}

void installFilterUi(Workbench& workbench) { workbench.registerDocType(filterDocType(workbench)); }

} // namespace tarnu
