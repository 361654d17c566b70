/*
 * Connects the multi-image set to the workbench: opening a set file shares or reads its member
 * images, saving first asks for files for members without one, and the set window receives hooks
 * for adopting documents, composites, candidate images, spectral profiles, linked cursors,
 * messages and settings. The Connect command builds a new set from open images of one size.
 * Helpers for set commands pick the selector's images, run an operation over them under one
 * progress window, and show the results as a new set. Members read for a set are adopted hidden:
 * they join the workbench's documents without windows of their own.
 */
#include "app/ui/set_ui.h"

#include "app/settings.h"
#include "base/progress.h"
#include "charts/transect_doc.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/view_stretch.h"
#include "image/image_doc.h"
#include "platform/workbench.h"
#include "sets/multi_image_doc.h"
#include "sets/set_file.h"
#include "sets/ui/connect_dialog.h"
#include "sets/ui/multi_image_frame.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The zero row is a separator between Connect and the set window's own commands in the same menu.
inline constexpr CommandInfo kConnectCommands[] = {
    {setcmd::kConnect, "Co&nnect...", "Connects images for multi-image operations"},
    {0, nullptr, nullptr},
};

constexpr char kSetMenu[] = "S&et";

// An empty image never matches, not even another empty one.
bool sameSize(const CImageDoc& a, const CImageDoc& b) {
    return !a.IsEmpty() && !b.IsEmpty() && a.image().width() == b.image().width() &&
           a.image().height() == b.image().height();
}

/// The images of the open documents.
std::vector<CImageDoc*> openImages(Workbench& workbench) {
    std::vector<CImageDoc*> out;
    // Only non-empty image documents; sets, charts and palettes are left out.
    for (CDoc* d : workbench.openDocuments())
        if (d->GetDocType() == DocType::Image && !d->IsEmpty()) out.push_back(static_cast<CImageDoc*>(d));
    return out;
}

/// Opens the members of a set through the workbench: a file already open is shared (all its
/// bands, when it has several), others are read and kept without windows of their own.
class SetMemberOpener {
public:
    explicit SetMemberOpener(Workbench& workbench) : m_workbench(workbench) {}

    // Open, unmodified documents from the same file are shared only when every band is there; the
    // map orders them by band. Example: a three-band file with bands 0 and 2 open gives 2 of 3, so
    // the file is read again.
    Result operator()(const std::string& path, std::vector<CImageDoc*>& docs) {
        docs.clear();
        std::map<int, CImageDoc*> bands;
        int bandCount = 0;
        for (CImageDoc* d : openImages(m_workbench)) {
            if (d->IsModified()) continue; // what the file holds, not what was made of it
            if (d->origin().file == path) {
                bands[d->origin().band] = d;
                bandCount = d->origin().bands;
            }
        }
        if (bandCount > 0 && static_cast<int>(bands.size()) == bandCount) {
            for (const auto& [band, d] : bands) docs.push_back(d);
            return Result::success();
        }
        // Checked before reading so a missing member gives its own message.
        if (!QFileInfo::exists(qs(path))) return Result::fail(Msg::FailedToOpen, "The file cannot be found.");
        std::vector<std::unique_ptr<CImageDoc>> read;
        OpenQuestions& questions = m_workbench.openQuestions();
        // The "Status" window is begun and ended around each file, as when a file is opened by
        // itself: left open, it would stay on the screen, modal, after the set is shown.
        Progress* progress = questions.progress();
        if (progress) progress->begin("Reading " + QFileInfo(qs(path)).fileName().toStdString());
        const Result r = OpenImageFile(path, questions, read);
        if (progress) progress->end();
        if (!r) return r;
        if (read.empty()) return Result::fail(Msg::BadFormat, "It holds no image.");
        for (auto& d : read) {
            // Images with raw data ask how they should be redisplayed, as on a plain open.
            if (!d->IsEmpty() && d->image().hasRaw()) questions.chooseRedisplay(*d);
            CDoc* kept = m_workbench.adoptHidden(std::move(d));
            // Held until the read is over, so that what the set leaves out goes afterwards.
            m_keep.emplace_back(kept);
            docs.push_back(static_cast<CImageDoc*>(kept));
        }
        return Result::success();
    }

private:
    Workbench& m_workbench;
    std::vector<DocRef<CDoc>> m_keep;
};

Result openSet(Workbench& workbench, const std::string& path, OpenedDocuments& opened) {
    auto set = std::make_unique<CMultiImageDoc>();
    SetReadNotes notes;
    Result r = Result::success();
    {
        // The block ends the opener, and with it its holds on the members it read, as soon as
        // ReadSetFile returns.
        SetMemberOpener opener(workbench);
        r = ReadSetFile(
            path, [&opener](const std::string& p, std::vector<CImageDoc*>& docs) { return opener(p, docs); }, *set,
            &notes);
    }
    if (!r) return r;
    // Names of members the reader left out are joined with commas into a note for the caller.
    if (!notes.leftOut.empty()) {
        QStringList names;
        for (const std::string& n : notes.leftOut) names << qs(n);
        opened.note =
            QStringLiteral("Left out of the set (another size, or beyond 64 images): %1").arg(names.join(", "));
    }
    if (set->Count() == 1 && set->Owns(0) && set->Image(0)->IsComposite()) {
        // A file that gives a single colour composite opens that composite alone.
        std::unique_ptr<CImageDoc> composite = set->TakeOwned(0);
        // The composite takes the file's base name: "scene.set" gives "scene", "a.b.set" gives
        // "a.b".
        composite->SetName(QFileInfo(qs(path)).completeBaseName().toStdString());
        opened.docs.push_back({std::move(composite)});
        return r;
    }
    opened.docs.push_back({std::move(set)});
    return r;
}

/// Members that have no file of their own are saved first (the user is asked), so that the set
/// can name them; a refusal leaves the set unsaved.
Result saveSet(Workbench& workbench, CMultiImageDoc& set, const std::string& path) {
    // Each member in turn is asked about and saved; a refusal or a failed Save As stops before the
    // set file is written, naming that member.
    for (CImageDoc* doc : DocumentsNeedingFiles(set)) {
        const QString question = QStringLiteral("The image %1 of the set has no file of its own, or has changed since "
                                                "it was read. Save it now, so that the set can name it?")
                                     .arg(qs(doc->DisplayName()));
        if (!workbench.confirm(question) || !workbench.saveDocumentAs(*doc))
            return Result::fail(Msg::FailedToSave, "The image " + doc->DisplayName() + " of the set has no file.");
    }
    return SaveSetFile(set, path);
}

/// The live spectral profile charts, one per set.
struct Profiles {
    std::map<const CMultiImageDoc*, CTransectDoc*> charts;
};

void showProfile(Workbench& workbench, Profiles& profiles, CMultiImageDoc& set, PixelPoint p) {
    CTransectDoc* chart = nullptr;
    const std::vector<CDoc*> docs = workbench.openDocuments();
    // A chart in the map is reused only while it is still among the open documents; a closed one's
    // pointer is only compared.
    if (auto it = profiles.charts.find(&set); it != profiles.charts.end())
        if (std::find(docs.begin(), docs.end(), it->second) != docs.end()) chart = it->second;
    TransectSeries series;
    // Values the set lacks at this pixel become NaN in the single series.
    for (const auto& v : set.ProfileValues(p.x, p.y)) series.samples.push_back(v ? *v : std::nan(""));
    series.colour = CTransectDoc::DefaultColour(0, 1);
    std::vector<TransectSeries> all{series};
    const bool made = !chart;
    std::unique_ptr<CTransectDoc> fresh;
    if (made) {
        fresh = std::make_unique<CTransectDoc>();
        chart = fresh.get();
    }
    // When the series is refused, a fresh chart is dropped with its unique_ptr and the map stays
    // unchanged.
    if (!chart->SetSeries(std::move(all))) return;
    chart->chart().seriesNames = "Pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    chart->SetDescription("Spectral profile of " + set.DisplayName());
    chart->SetName("Profile of " + set.DisplayName());
    chart->Touch();
    if (made) {
        // Recorded before adoption, so the next profile of this set updates this chart instead of
        // making another.
        profiles.charts[&set] = chart;
        workbench.adoptDocument(std::move(fresh));
        return;
    }
    // An existing chart is changed in place; its windows only need repainting.
    for (QWidget* w : workbench.framesOf(*chart)) w->update();
}

// Every hook captures the workbench by reference, so the hooks must not outlive it; the profile
// map is shared by the copies of the profile hook.
std::shared_ptr<SetHooks> makeHooks(Workbench& workbench) {
    auto hooks = std::make_shared<SetHooks>();
    auto profiles = std::make_shared<Profiles>();
    hooks->adoptDocument = [&workbench](std::unique_ptr<CDoc> doc) { return workbench.adoptDocument(std::move(doc)); };
    hooks->showComposite = [&workbench](std::unique_ptr<CImageDoc> doc, const std::array<const StretchBlock*, 3>& t) {
        // Marked modified so closing the composite offers to save it; stretches given per channel
        // go onto each image window's active view before imageReplaced refreshes it.
        doc->SetModifiedFlag(true);
        CDoc* shown = workbench.adoptDocument(std::move(doc));
        if (!shown) return;
        for (QWidget* w : workbench.framesOf(*shown))
            if (auto* frame = dynamic_cast<CImageFrame*>(w); frame && frame->activeView()) {
                for (int c = 0; c < 3; ++c)
                    if (t[static_cast<std::size_t>(c)])
                        frame->activeView()->display().setStretch(c, *t[static_cast<std::size_t>(c)]);
                frame->imageReplaced();
            }
    };
    // Offers open images not yet in the set that have the set's image size.
    hooks->candidates = [&workbench](const CMultiImageDoc& set) {
        std::vector<CImageDoc*> out;
        const Size size = set.ImageSize();
        for (CImageDoc* d : openImages(workbench))
            if (set.IndexOf(*d) < 0 && d->image().width() == size.width && d->image().height() == size.height)
                out.push_back(d);
        return out;
    };
    hooks->profile = [&workbench, profiles](CMultiImageDoc& set, PixelPoint p) {
        showProfile(workbench, *profiles, set, p);
    };
    hooks->cursorMoved = [&workbench](CImageView& v, PixelPoint p) { linkCursors(workbench, v, p); };
    hooks->saveAs = [&workbench](CMultiImageDoc& set) { workbench.saveDocumentAs(set); };
    hooks->message = [&workbench](const QString& text) { workbench.message(text); };
    hooks->stretchOutput = [&workbench] { return workbench.settings().applyStretchToNew; };
    hooks->stackPageGrid = [&workbench] {
        const SessionOptions& s = workbench.settings().session;
        return std::pair{s.maxStackRows, s.maxStackCols};
    };
    return hooks;
}

/// The Connect command, handled at the application's level for the active image frame.
class ConnectCommand final : public CommandTarget {
public:
    explicit ConnectCommand(Workbench& workbench) : m_workbench(workbench) {}
    bool handleCommand(int id) override {
        if (id != setcmd::kConnect) return false;
        if (auto* frame = dynamic_cast<CImageFrame*>(m_workbench.activeFrame()); frame && !frame->document().IsEmpty())
            connectImages(m_workbench, frame->document());
        // The command stops here even with no usable image window; the update pass has disabled it
        // then.
        return true;
    }
    bool updateCommand(int id, CommandState& state) override {
        if (id != setcmd::kConnect) return false;
        auto* frame = dynamic_cast<CImageFrame*>(m_workbench.activeFrame());
        state.enabled = frame && !frame->document().IsEmpty();
        return true;
    }

private:
    Workbench& m_workbench;
};

} // namespace

CMultiImageDoc* connectImages(Workbench& workbench, CImageDoc& current) {
    std::vector<CImageDoc*> candidates;
    // The current image is always a candidate; others must be non-empty and the same size. With A
    // 100x100, B 200x100 and current C 100x100, candidates are A and C, and C is preselected as
    // index 1.
    for (CImageDoc* d : openImages(workbench))
        if (d == &current || sameSize(*d, current)) candidates.push_back(d);
    QStringList names;
    int currentIndex = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        names << qs(candidates[i]->DisplayName());
        if (candidates[i] == &current) currentIndex = static_cast<int>(i);
    }
    ConnectDialog dialog(names, currentIndex, workbench.window());
    dialog.warn = [&workbench](const QString& text) { workbench.message(text); };
    if (dialog.exec() != QDialog::Accepted) return nullptr;
    const ConnectRequest request = dialog.request();
    auto set = std::make_unique<CMultiImageDoc>();
    // The dialog's choices index the candidates; blanks take the current image's size.
    for (int i : dialog.chosen()) set->AddImage(*candidates[static_cast<std::size_t>(i)]);
    for (int b = 0; b < request.blanks; ++b) set->AddBlank({current.image().width(), current.image().height()});
    set->SetStacked(request.stacked);
    set->SetRows(request.rows);
    // A layout that fails drops the set and returns null.
    if (!set->Layout()) return nullptr;
    set->SetName(request.stacked ? "Stack" : "Tile");
    set->SetModifiedFlag(true);
    return static_cast<CMultiImageDoc*>(workbench.adoptDocument(std::move(set)));
}

void linkCursors(Workbench& workbench, CImageView& source, PixelPoint p) {
    const CImageDoc& doc = source.document();
    if (doc.IsEmpty()) return;
    // Skips null views, the source view and images of another size.
    auto follow = [&](CImageView* v) {
        if (v && v != &source && sameSize(v->document(), doc)) v->followCursor(p);
    };
    for (QWidget* w : workbench.framesByActivation()) {
        if (auto* frame = dynamic_cast<CImageFrame*>(w)) {
            // Image windows have four panes; set windows one view per member.
            for (int pane = 0; pane < 4; ++pane) follow(frame->view(pane));
        } else if (auto* set = dynamic_cast<CMultiImageFrame*>(w)) {
            for (int i = 0; i < set->document().Count(); ++i) follow(set->view(i));
        }
    }
}

CMultiImageFrame* lastSetFrame(Workbench& workbench) {
    // Frames are taken in framesByActivation order: a set window counts only when no image window
    // comes before it, which gives null.
    for (QWidget* w : workbench.framesByActivation()) {
        if (auto* set = dynamic_cast<CMultiImageFrame*>(w)) return set;
        if (dynamic_cast<CImageFrame*>(w)) return nullptr;
    }
    return nullptr;
}

std::vector<CImageDoc*> selectorImages(const CMultiImageFrame& frame,
                                       const std::function<bool(const CImageDoc&)>& usable) {
    std::vector<CImageDoc*> out;
    const CMultiImageDoc& set = frame.document();
    // Selector order; blanks, empty images and those the filter rejects are skipped, and a null
    // filter takes all.
    for (int i : set.Selector().order()) {
        CImageDoc* doc = set.Image(i);
        if (doc && !set.IsBlank(i) && !doc->IsEmpty() && (!usable || usable(*doc))) out.push_back(doc);
    }
    return out;
}

Result runOverImages(Workbench& workbench, const std::vector<CImageDoc*>& images,
                     const std::function<Result(CImageDoc&, Progress*, CDIB&)>& op, std::vector<CDIB>& results) {
    results.clear();
    // Held, so that no image goes while the Status window lets events through.
    std::vector<DocRef<CImageDoc>> held;
    for (CImageDoc* doc : images) held.emplace_back(doc);
    // Results are made in place and handed over only when every image succeeded, so a failure or
    // cancel leaves results empty.
    std::vector<CDIB> made(images.size());
    Result r = Result::success();
    {
        OperationProgress window(workbench);
        PartProgress parts(window.get(), static_cast<int>(images.size()));
        for (std::size_t i = 0; i < images.size() && r; ++i) {
            parts.setPart(static_cast<int>(i));
            r = op(*images[i], &parts, made[i]);
            // Cancellation is checked after each image, so the image in progress finishes first.
            if (r && parts.cancelled()) r = Result::fail(Msg::Cancelled);
        }
        parts.finish();
    }
    if (r) results = std::move(made);
    return r;
}

CMultiImageFrame* showAsSet(Workbench& workbench, const CMultiImageDoc& source,
                            std::vector<std::unique_ptr<CImageDoc>> images) {
    // Images past the set's maximum are dropped.
    if (images.size() > static_cast<std::size_t>(CMultiImageDoc::kMaxImages))
        images.resize(static_cast<std::size_t>(CMultiImageDoc::kMaxImages));
    if (images.empty()) return nullptr;
    // One image is shown alone, and null is returned since no set window exists.
    if (images.size() == 1) {
        workbench.adoptDocument(std::move(images.front()));
        return nullptr;
    }
    auto set = std::make_unique<CMultiImageDoc>();
    for (auto& image : images) {
        // Each image is adopted hidden, so the workbench holds it while the set refers to it.
        CDoc* kept = workbench.adoptHidden(std::move(image));
        set->AddImage(*static_cast<CImageDoc*>(kept));
    }
    // Layout follows the source set: stacked or tiled, same rows.
    set->SetStacked(source.IsStacked());
    set->SetRows(source.Rows());
    if (!set->Layout()) return nullptr;
    set->SetName(set->IsStacked() ? "Stack" : "Tile");
    set->SetModifiedFlag(true); // it exists nowhere else: closing it offers to save it
    CDoc* shown = workbench.adoptDocument(std::move(set));
    if (!shown) return nullptr;
    // Returns the first set window showing the new set.
    for (QWidget* w : workbench.framesOf(*shown))
        if (auto* frame = dynamic_cast<CMultiImageFrame*>(w)) return frame;
    return nullptr;
}

void installSetUi(Workbench& workbench) {
    // One hooks object shared by every set window this type makes.
    auto hooks = makeHooks(workbench);
    DocTypeUi ui;
    ui.type = DocType::Set;
    ui.open = openSet;
    ui.save = [](Workbench& wb, CDoc& doc, const std::string& path, int) {
        return saveSet(wb, static_cast<CMultiImageDoc&>(doc), path);
    };
    ui.makeFrame = [hooks](Workbench& wb, CDoc& doc) -> QWidget* {
        return new CMultiImageFrame(static_cast<CMultiImageDoc&>(doc), &wb.statusPanes(), hooks);
    };
    ui.menus = {{kConnectCommands, kSetMenu}, {CMultiImageFrame::commands(), kSetMenu}};
    ui.commands = std::make_unique<ConnectCommand>(workbench);
    workbench.registerDocType(std::move(ui));
}

} // namespace tarnu
