#include "app/ui/formula_ui.h"

#include "app/settings.h"
#include "app/ui/set_ui.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "formula/formula_doc.h"
#include "formula/formula_eval.h"
#include "formula/ui/formula_dialogs.h"
#include "formula/ui/formula_view.h"
#include "image/image_doc.h"
#include "platform/workbench.h"
#include "sets/multi_image_doc.h"
#include "sets/ui/multi_image_frame.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

/// The menu the formula commands live in.
constexpr char kFormulaMenu[] = "F&ormula";

constexpr CommandInfo kFormulaCommands[] = {
    {formulacmd::kApplyToImage, "Apply to &Image", "Apply the formula to the current image"},
    {formulacmd::kApplyToNewImage, "Apply to &New Image...", "Apply the formula to create a new image"},
    {0, nullptr, nullptr},
    {formulacmd::kOptions, "&Options...", "Edit the formula options"},
};

CFormulaFrame* activeFormulaFrame(Workbench& app) { return dynamic_cast<CFormulaFrame*>(app.activeFrame()); }

/// The image window the user was last in: the current image when a formula view is active.
CImageFrame* lastImageFrame(Workbench& app) {
    for (QWidget* widget : app.framesByActivation())
        if (auto* frame = dynamic_cast<CImageFrame*>(widget)) return frame;
    return nullptr;
}

/// One image (no colour composite) whose values are 8, 16 or 32 bits wide.
bool canApply(const CImageView* view) {
    if (!view) return false;
    const CImageDoc& doc = view->document();
    if (doc.IsEmpty() || doc.IsComposite()) return false;
    const int bits = doc.image().dataBlock().bits();
    return bits == 8 || bits == 16 || bits == 32;
}

/// A result's view takes the source view's stretch and palette as the filter options say.
void takeColours(const Settings& settings, const CViewDisplay& source, CViewDisplay& target) {
    if (settings.filterCopyStretch)
        if (const StretchTable* table = source.stretch(0)) target.setStretch(0, *table);
    if (settings.filterCopyPalette) {
        const auto palette = source.palette();
        target.setPalette({palette.begin(), palette.end()});
    }
}

bool askConnect(Workbench& app) { return app.confirm(QString::fromUtf8(messageText(Msg::ConnectImages))); }

/// Runs the operation with the "Status" window; false (after telling the user why, unless
/// cancelled) when it made nothing.
bool run(Workbench& app, FormulaOperation& op) {
    Result r = Result::success();
    {
        OperationProgress progress(app);
        op.m_progress = progress.get();
        r = op.Run();
        op.m_progress = nullptr;
        progress.get()->end();
    }
    if (!r) {
        if (!r.cancelled()) app.message(QString("%1\n%2").arg(qs(op.Title()), qs(r.text())));
        return false;
    }
    return true;
}

/// New documents for the results of statements without a target, each in a window of its own.
std::vector<CDoc*> showResults(Workbench& app, FormulaOperation& op, const std::string& sourceName,
                               const CImageDoc* source, const CViewDisplay* sourceDisplay) {
    std::vector<CDoc*> made;
    std::vector<CDIB>& results = op.Results();
    const std::string title = op.Title().empty() ? "Formula" : op.Title();
    for (std::size_t i = 0; i < results.size(); ++i) {
        auto doc = std::make_unique<CImageDoc>();
        doc->image().MoveFrom(results[i]);
        std::string name = sourceName.empty() ? title : title + " of " + sourceName;
        if (results.size() > 1) name += " (" + std::to_string(i + 1) + ")";
        doc->SetName(name);
        const std::string note = op.ResultNote(i);
        doc->SetDescription(note.empty() ? title : title + "\n" + note);
        if (source && source->HasCoordinates()) doc->SetCoordinates(source->coords());
        doc->SetModifiedFlag(true); // it exists nowhere else: closing it offers to save it
        CImageDoc* shown = doc.get();
        if (!app.adoptDocument(std::move(doc))) continue;
        made.push_back(shown);
        if (!sourceDisplay) continue;
        for (QWidget* widget : app.framesOf(*shown))
            if (auto* target = dynamic_cast<CImageFrame*>(widget); target && target->activeView()) {
                takeColours(app.settings(), *sourceDisplay, target->activeView()->display());
                target->imageReplaced();
            }
    }
    return made;
}

/// The image's data replaced by what a statement with @1 as its target made.
void replaceImage(Workbench& app, CImageDoc& doc, CDIB& values) {
    // The document keeps its file unless the new values no longer fit its format.
    const int oldFormat = doc.fileFormat();
    doc.image().MoveFrom(values);
    if (!doc.image().hasRaw()) {
        doc.setFileFormat(oldFormat);
    } else if (oldFormat == 4 || oldFormat == 9) {
        doc.setFileFormat(oldFormat); // saved as native under a new name anyway
    } else if (oldFormat != 3 && !doc.GetPathName().empty()) {
        // A BMP, GIF or PCX file cannot hold the wider values: Save must ask for a new name.
        doc.SetName(doc.DisplayName());
        doc.SetPathName({});
    }
    doc.SetModifiedFlag(true);
    for (QWidget* widget : app.framesOf(doc))
        if (auto* f = dynamic_cast<CImageFrame*>(widget)) f->imageReplaced();
}

/// The size a new image starts with: that of the image last worked on, else 256 x 256.
std::pair<int, int> defaultNewSize(Workbench& app) {
    if (CImageFrame* frame = lastImageFrame(app); frame && !frame->document().IsEmpty())
        return {frame->document().image().width(), frame->document().image().height()};
    return {256, 256};
}

/// Applies the formula of a view to a new image: checked first, then the size is asked.
CDoc* newImageFromView(Workbench& app, CFormulaView& view) {
    const auto code = view.compiledCode(true);
    if (!code) return nullptr;
    FormulaOperation op;
    if (Result r = op.SetCode(*code); !r) {
        app.message(qs(r.text()));
        return nullptr;
    }
    if (Result r = CheckFormulaApplication(op.HighestImage(), FormulaApplyTo::NewImage); !r) {
        app.message(qs(r.text()));
        return nullptr;
    }
    const auto [w, h] = defaultNewSize(app);
    NewImageSizeDlg dlg(w, h, app.window());
    if (dlg.exec() != QDialog::Accepted) return nullptr;
    const std::vector<CDoc*> made = applyFormulaToNewImage(app, view, dlg.imageWidth(), dlg.imageHeight());
    return made.empty() ? nullptr : made.front();
}

class FormulaCommands final : public CommandTarget {
public:
    explicit FormulaCommands(Workbench& workbench) : m_app(workbench) {}

    bool handleCommand(int id) override {
        switch (id) {
        case formulacmd::kOptions: {
            FormulaOptionsDlg dlg(m_app.settings().session, m_app.window());
            dlg.exec();
            return true;
        }
        case formulacmd::kApplyToNewImage:
            if (CFormulaFrame* f = activeFormulaFrame(m_app)) newImageFromView(m_app, *f->view());
            return true;
        case formulacmd::kApplyToImage: {
            CFormulaFrame* f = activeFormulaFrame(m_app);
            if (CMultiImageFrame* set = f ? lastSetFrame(m_app) : nullptr) {
                // The images of the set's selector are @1, @2, ...
                if (const auto code = f->view()->compiledCode(true)) applyFormulaToSet(m_app, *set, *code);
                return true;
            }
            CImageFrame* frame = lastImageFrame(m_app);
            if (!f || !frame || !canApply(frame->activeView())) return true;
            const auto code = f->view()->compiledCode(true);
            if (code) applyFormulaToImage(m_app, *frame, *frame->activeView(), *code);
            return true;
        }
        default: return false;
        }
    }

    bool updateCommand(int id, CommandState& state) override {
        switch (id) {
        case formulacmd::kOptions: state.enabled = true; return true;
        case formulacmd::kApplyToNewImage: {
            CFormulaFrame* f = activeFormulaFrame(m_app);
            state.enabled = f && f->view()->hasText();
            return true;
        }
        case formulacmd::kApplyToImage: {
            CFormulaFrame* f = activeFormulaFrame(m_app);
            if (CMultiImageFrame* set = f ? lastSetFrame(m_app) : nullptr) {
                state.enabled = f->view()->hasText() && !set->document().Selector().empty();
                return true;
            }
            CImageFrame* frame = f ? lastImageFrame(m_app) : nullptr;
            state.enabled = f && f->view()->hasText() && frame && canApply(frame->activeView());
            return true;
        }
        default: return false;
        }
    }

private:
    Workbench& m_app;
};

/// A formula block pasted or dropped onto an image frame runs over its image.
bool pasteOntoImage(Workbench& app, QWidget& frameWidget, QWidget* target, const QByteArray& bytes) {
    auto* frame = dynamic_cast<CImageFrame*>(&frameWidget);
    if (!frame) return false;
    auto* dropped = dynamic_cast<CImageView*>(target);
    CImageView* view = dropped ? dropped : frame->activeView();
    if (!canApply(view)) return false;
    const std::span<const std::byte> block{reinterpret_cast<const std::byte*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())};
    applyFormulaToImage(app, *frame, *view, block);
    return true;
}

DocTypeUi formulaDocType(Workbench& workbench) {
    DocTypeUi ui;
    ui.type = DocType::Formula;
    ui.create = [](Workbench&) -> std::unique_ptr<CDoc> { return std::make_unique<CFormulaDoc>(); };
    // "Mi&nimize" is for image windows.
    ui.open = [](Workbench&, const std::string& path, OpenedDocuments& opened) {
        auto doc = std::make_unique<CFormulaDoc>();
        Result r = doc->OnOpenDocument(path);
        if (r) opened.docs.push_back({std::move(doc)});
        return r;
    };
    // The view hands every edit to the document at once, so it holds what is to be saved.
    ui.save = [](Workbench&, CDoc& doc, const std::string& path, int) {
        return static_cast<CFormulaDoc&>(doc).OnSaveDocument(path);
    };
    ui.makeFrame = [](Workbench&, CDoc& doc) -> QWidget* { return new CFormulaFrame(static_cast<CFormulaDoc&>(doc)); };
    // The view takes text; its own copies carry the formula block too, for image frames.
    ui.pasteFormats = {{QStringLiteral("text/plain"), QStringLiteral("Text\nthe text of a formula")}};
    ui.pastesInto = {{DocType::Image,
                      {formulaMimeType(), QStringLiteral("Tarnu Formula\na formula to apply to the image")},
                      [&workbench](QWidget& frame, QWidget* view, const QByteArray& bytes) {
                          return pasteOntoImage(workbench, frame, view, bytes);
                      }}};
    ui.menus = {{kFormulaCommands, kFormulaMenu}};
    ui.commands = std::make_unique<FormulaCommands>(workbench);
    return ui;
}

} // namespace

std::vector<CDoc*> applyFormulaToImage(Workbench& app, CImageFrame& /*frame*/, CImageView& viewRef,
                                       std::span<const std::byte> block) {
    if (!canApply(&viewRef)) return {};
    FormulaOperation op;
    if (Result r = op.SetCode(block); !r) {
        app.message(qs(r.text()));
        return {};
    }
    if (Result r = CheckFormulaApplication(op.HighestImage(), FormulaApplyTo::SingleImage); !r) {
        // Other images join the current one in a set; a stack takes them all in order at once.
        if (!askConnect(app)) return {};
        CMultiImageDoc* set = connectImages(app, viewRef.document());
        if (!set) return {};
        for (QWidget* w : app.framesOf(*set))
            if (auto* frame = dynamic_cast<CMultiImageFrame*>(w)) {
                if (frame->document().Selector().empty()) {
                    app.message(QStringLiteral("Include the images for @1, @2, ... with the Selector bar of the new "
                                               "set, then apply the formula again."));
                    return {};
                }
                return applyFormulaToSet(app, *frame, block);
            }
        return {};
    }
    CImageDoc& source = viewRef.document();
    QPointer<CImageView> view(&viewRef);
    op.m_images = {&source.image()};
    const CSelection& selection = viewRef.selection();
    op.m_area = {};
    if (!selection.pointLike()) {
        const Rect r = selection.BoundingRectangle().intersected(source.image().wholeRect());
        if (!r.empty() && !(r == source.image().wholeRect())) op.m_area = r;
    }
    op.m_options = FormulaOptions::fromSession(app.settings().session);
    // The Status window is modal: nothing else can be done to the image while it runs.
    if (!run(app, op)) return {};
    std::vector<CDoc*> touched;
    const CViewDisplay* display = view ? &view->display() : nullptr;
    if (CDIB* replaced = op.Replaced(0)) {
        replaceImage(app, source, *replaced);
        if (const std::string note = op.ReplacedNote(0); !note.empty())
            source.SetDescription(source.GetDescription().empty() ? note : source.GetDescription() + "\n" + note);
        touched.push_back(&source);
    }
    const std::vector<CDoc*> made = showResults(app, op, source.DisplayName(), &source, display);
    touched.insert(touched.end(), made.begin(), made.end());
    app.updateCommands();
    return touched;
}

std::vector<CDoc*> applyFormulaToSet(Workbench& app, CMultiImageFrame& frame, std::span<const std::byte> block) {
    CMultiImageDoc& set = frame.document();
    FormulaOperation op;
    if (Result r = op.SetCode(block); !r) {
        app.message(qs(r.text()));
        return {};
    }
    const std::vector<CImageDoc*> images = set.SelectedImages();
    const std::vector<const CDIB*> data = set.SelectedData();
    if (data.empty() && !images.empty()) {
        app.message(
            QStringLiteral("The images of the selector must be plain images with data (no blanks or composites)."));
        return {};
    }
    if (Result r = CheckFormulaApplication(op.HighestImage(), FormulaApplyTo::Set, static_cast<int>(data.size()));
        !r || data.empty()) {
        app.message(QString::fromUtf8(messageText(Msg::NeedMoreImages)));
        return {};
    }
    op.m_images = data;
    op.m_area = frame.operationArea();
    op.m_options = FormulaOptions::fromSession(app.settings().session);
    if (!run(app, op)) return {};
    std::vector<CDoc*> touched;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (CDIB* replaced = op.Replaced(static_cast<int>(i))) {
            replaceImage(app, *images[i], *replaced);
            touched.push_back(images[i]);
        }
    const CImageView* view = frame.activeView();
    const std::vector<CDoc*> made =
        showResults(app, op, set.DisplayName(), images.front(), view ? &view->display() : nullptr);
    touched.insert(touched.end(), made.begin(), made.end());
    frame.update();
    for (int i = 0; i < set.Count(); ++i)
        if (CImageView* v = frame.view(i)) v->viewport()->update();
    app.updateCommands();
    return touched;
}

std::vector<CDoc*> applyFormulaToNewImage(Workbench& app, CFormulaView& view, int width, int height) {
    const auto code = view.compiledCode(true);
    if (!code) return {};
    FormulaOperation op;
    if (Result r = op.SetCode(*code); !r) {
        app.message(qs(r.text()));
        return {};
    }
    if (Result r = CheckFormulaApplication(op.HighestImage(), FormulaApplyTo::NewImage); !r) {
        app.message(qs(r.text()));
        return {};
    }
    if (width < 1 || height < 1 || width > NewImageSizeDlg::kMaxSide || height > NewImageSizeDlg::kMaxSide) return {};
    // @1 of a new image is an image of zeros of the chosen size.
    auto blank = std::make_unique<CImageDoc>();
    if (!blank->SetImage(CDIB::AllocateBlock(width, height, 8), 8, {}, DataKind::Unsigned, nullptr)) {
        app.message(QString::fromUtf8(messageText(Msg::OutOfMemory)));
        return {};
    }
    op.m_images = {&blank->image()};
    op.m_options = FormulaOptions::fromSession(app.settings().session);
    if (!run(app, op)) return {};
    std::vector<CDoc*> made;
    if (CDIB* replaced = op.Replaced(0)) {
        // A statement with @1 as its target made the new image itself.
        blank->image().MoveFrom(*replaced);
        blank->SetName(op.Title().empty() ? "Formula" : op.Title());
        blank->SetModifiedFlag(true);
        CImageDoc* shown = blank.get();
        if (app.adoptDocument(std::move(blank))) made.push_back(shown);
    }
    const std::vector<CDoc*> results = showResults(app, op, {}, nullptr, nullptr);
    made.insert(made.end(), results.begin(), results.end());
    if (made.empty()) app.message(QStringLiteral("The formula made no image."));
    app.updateCommands();
    return made;
}

void installFormulaUi(Workbench& workbench) {
    workbench.registerDocType(formulaDocType(workbench));
    // A new image asked for while a formula view is active is made by its formula.
    workbench.addNewDocumentHook(DocType::Image, [](Workbench& wb, CDoc*& made) {
        CFormulaFrame* f = activeFormulaFrame(wb);
        if (!f || !f->view()->hasText()) return false;
        made = newImageFromView(wb, *f->view());
        return true;
    });
}

} // namespace tarnu
