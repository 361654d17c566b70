#include "app/ui/filter_ui.h"

#include "app/settings.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "filters/filter_doc.h"
#include "filters/ui/filter_commands.h"
#include "filters/ui/filter_dialogs.h"
#include "filters/ui/filter_form.h"
#include "image/image_doc.h"
#include "platform/workbench.h"

#include <QPointer>

#include <algorithm>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

CImageFrame* activeImageFrame(Workbench& workbench) { return dynamic_cast<CImageFrame*>(workbench.activeFrame()); }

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
        if (!canFilter(view)) return true;
        FilterParams params = FilterParams::of(filter->kind);
        if (filter->asksParameters()) {
            // Operations that need parameters ask first; Cancel makes nothing.
            FilterSizesDlg dlg(*filter, m_app.window());
            if (dlg.exec() != QDialog::Accepted) return true;
            dlg.fill(params);
        }
        applyFilter(m_app, *frame, *view, params);
        return true;
    }

    bool updateCommand(int id, CommandState& state) override {
        const FilterInfo* filter = filterWithCommand(id);
        if (id == filtercmd::kOptions || (filter && !filter->commandRuns())) {
            state.enabled = true;
            return true;
        }
        if (!filter) return false;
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

bool canFilter(const CImageView* view) {
    if (!view) return false;
    const CImageDoc& doc = view->document();
    if (doc.IsEmpty() || doc.IsComposite()) return false;
    const int bits = doc.image().dataBlock().bits();
    return bits == 8 || bits == 16 || bits == 32;
}

CImageDoc* applyFilter(Workbench& app, CImageFrame& frameRef, CImageView& viewRef, FilterParams params) {
    if (!canFilter(&viewRef)) return nullptr;
    CImageDoc& source = viewRef.document();
    const Settings& settings = app.settings();
    params.takeSession(settings.session);
    const CSelection& selection = viewRef.selection();
    params.area = {};
    if (!selection.pointLike()) {
        const Rect r = selection.BoundingRectangle().intersected(source.image().wholeRect());
        if (!r.empty() && !(r == source.image().wholeRect())) params.area = r;
    }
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
        auto doc = std::make_unique<CImageDoc>();
        doc->image().MoveFrom(result);
        doc->SetName(caption + " of " + source.DisplayName());
        doc->SetDescription(note.empty() ? caption : caption + "\n" + note);
        if (source.HasCoordinates()) doc->SetCoordinates(source.coords());
        doc->SetModifiedFlag(true); // it exists nowhere else: closing it offers to save it
        CImageDoc* made = doc.get();
        if (!app.adoptDocument(std::move(doc))) return nullptr;
        for (QWidget* widget : app.framesOf(*made))
            if (auto* target = dynamic_cast<CImageFrame*>(widget); target && target->activeView()) {
                takeColours(settings, view->display(), target->activeView()->display());
                target->imageReplaced();
            }
        return made;
    }

    // In place: the document keeps its file unless the new values no longer fit its format.
    const int oldFormat = source.fileFormat();
    CViewDisplay& display = view->display();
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
    const std::string line = note.empty() ? caption : caption + "\n" + note;
    source.SetDescription(source.GetDescription().empty() ? line : source.GetDescription() + "\n" + line);
    source.SetModifiedFlag(true);
    if (!settings.filterCopyStretch) display.clearStretch();
    if (settings.filterCopyPalette) display.setPalette(viewPalette);
    else if (display.hasOwnPalette()) display.setPalette(source.image().palette());
    for (QWidget* widget : app.framesOf(source))
        if (auto* f = dynamic_cast<CImageFrame*>(widget)) f->imageReplaced();
    app.updateCommands();
    return &source;
}

CImageDoc* applyKernel(Workbench& app, CImageFrame& frame, CImageView& view, FilterKernel kernel) {
    if (app.settings().filterAutoCustom) autoGainOffset(kernel);
    FilterParams params = FilterParams::of(FilterKind::Custom);
    params.kernel = kernel;
    return applyFilter(app, frame, view, params);
}

void installFilterUi(Workbench& workbench) { workbench.registerDocType(filterDocType(workbench)); }

} // namespace tarnu
