#include "app/ui/display_ui.h"

#include "app/settings.h"
#include "app/ui/app.h"
#include "app/ui/set_ui.h"
#include "charts/ui/stretch_options_dialog.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/view_stretch.h"
#include "image/hdf_doc.h"
#include "image/image_doc.h"
#include "sets/multi_image_doc.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

/// The Stretch menu's "&Options...": the options of the automatic stretches and the output
/// switch, kept in the settings.
class StretchOptionsCommand final : public CommandTarget {
public:
    explicit StretchOptionsCommand(Workbench& workbench) : m_workbench(workbench) {}
    bool handleCommand(int id) override {
        if (id != viewcmd::kStretchOptions) return false;
        Settings& settings = m_workbench.settings();
        StretchOptions options = settings.stretch();
        StretchOptionsDialog dlg(options, settings.applyStretchToNew, m_workbench.window());
        if (dlg.exec() == QDialog::Accepted) settings.setStretch(options);
        return true;
    }
    bool updateCommand(int id, CommandState&) override { return id == viewcmd::kStretchOptions; }

private:
    Workbench& m_workbench;
};

/// Reads an image file: the reader is chosen by content; each band or object read is a
/// document of its own. Wide values ask how they are shown before the windows open.
Result openImages(Workbench& workbench, const std::string& path, OpenedDocuments& opened) {
    OpenQuestions& questions = workbench.openQuestions();
    const QString fileName = QFileInfo(qs(path)).fileName();
    Progress* progress = questions.progress();
    if (progress) progress->begin("Reading " + fileName.toStdString());
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::unique_ptr<CScientificFile> browsable;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Result r = OpenImageFile(path, questions, docs, &browsable);
    QApplication::restoreOverrideCursor();
    if (progress) progress->end();
    if (!r) return r;
    if (browsable) {
        // A file of many objects opens in the scientific file browser, which lists them.
        opened.docs.push_back({std::make_unique<CHDFDoc>(std::move(browsable), path)});
        opened.note = "Double-click an object to open it; the right button offers Open Connected (a set) and Open "
                      "Properties.";
        return r;
    }
    // Wide values: how they are shown is asked before the windows open. "A&ll" in the dialog
    // of the first band of several settles the others.
    redisplayDefaults().bandMode = docs.size() > 1 ? 1 : 0;
    for (const auto& doc : docs)
        if (doc && !doc->IsEmpty() && doc->image().hasRaw()) questions.chooseRedisplay(*doc);
    redisplayDefaults().bandMode = 0;
    // Bands of one size may open as a set: the bands without windows, the set in one.
    std::vector<CImageDoc*> bands;
    for (const auto& doc : docs)
        if (doc && !doc->IsEmpty() && doc->image().displayBits() == 8) bands.push_back(doc.get());
    const bool oneSize = std::all_of(bands.begin(), bands.end(), [&](const CImageDoc* d) {
        return d->image().width() == bands[0]->image().width() && d->image().height() == bands[0]->image().height();
    });
    if (bands.size() == docs.size() && bands.size() >= 2 && bands.size() <= CMultiImageDoc::kMaxImages && oneSize &&
        questions.openBandsAsSet(fileName.toStdString(), static_cast<int>(bands.size()))) {
        auto set = std::make_unique<CMultiImageDoc>();
        for (CImageDoc* d : bands) set->AddImage(*d);
        set->Layout();
        set->SetName(QFileInfo(qs(path)).completeBaseName().toStdString());
        for (auto& doc : docs) opened.docs.push_back({std::move(doc), false, true});
        opened.docs.push_back({std::move(set)});
        return r;
    }
    // With "Mi&nimize" every window of the Open starts minimised; the application shows the
    // last of them again once every file is read.
    for (auto& doc : docs)
        if (doc) opened.docs.push_back({std::move(doc), workbench.minimizeOpened()});
    return r;
}

DocTypeUi imageDocType(Workbench& workbench) {
    // What the frames may do beyond their own document: they refer to the workbench, which
    // outlives every frame.
    auto hooks = std::make_shared<DisplayHooks>();
    hooks->showFrame = [&workbench](CImageDoc& doc, QWidget* frame) { workbench.addFrame(doc, frame); };
    // A pasted image becomes a document of the application, with a window of its own.
    hooks->adoptDocument = [&workbench](std::unique_ptr<CImageDoc> doc) { workbench.adoptDocument(std::move(doc)); };
    hooks->adoptOther = [&workbench](std::unique_ptr<CDoc> doc) { return workbench.adoptDocument(std::move(doc)); };
    hooks->otherPastes = [&workbench] { return workbench.pastesInto(DocType::Image); };
    hooks->stretchOutput = [&workbench] { return workbench.settings().applyStretchToNew; };
    hooks->cursorMoved = [&workbench](CImageView& v, PixelPoint p) { linkCursors(workbench, v, p); };

    DocTypeUi ui;
    ui.type = DocType::Image;
    // A new image is empty until something is pasted into it.
    ui.create = [](Workbench&) -> std::unique_ptr<CDoc> { return std::make_unique<CImageDoc>(); };
    ui.open = openImages;
    ui.save = [](Workbench& wb, CDoc& doc, const std::string& path, int format) {
        auto& image = static_cast<CImageDoc&>(doc);
        Result r = image.OnSaveDocument(path, format);
        // The file is written; the user learns what it could not keep.
        if (r && !image.SaveWarning().empty()) wb.message(QString::fromStdString(path + "\n" + image.SaveWarning()));
        return r;
    };
    ui.saveFormat = [](const CDoc& doc) { return static_cast<const CImageDoc&>(doc).SaveFormat(); };
    // A file read as flat binary, TIFF or a line file would be replaced by another kind of file
    // under its old name.
    ui.saveNeedsNewName = [](const CDoc& doc) { return static_cast<const CImageDoc&>(doc).SaveNeedsNewName(); };
    ui.makeFrame = [hooks](Workbench& wb, CDoc& doc) -> QWidget* {
        return new CImageFrame(static_cast<CImageDoc&>(doc), &wb.statusPanes(), hooks);
    };
    ui.pasteFormats = CImageFrame::ownPasteFormats();
    ui.menus = {
        // Printing sits with Page Setup, before the recent files and Exit.
        {kViewFileCommands, "&File", cmd::kPageSetup},
        {kViewEditCommands, "&Edit"},
        {kViewViewCommands, "&View"},
        {kViewReflectCommands, "&Reflect"},
        {kViewStretchCommands, "&Stretch"},
        {kViewWindowCommands, "&Window"},
    };
    ui.commands = std::make_unique<StretchOptionsCommand>(workbench);
    return ui;
}

} // namespace

void installDisplayUi(Workbench& workbench) { workbench.registerDocType(imageDocType(workbench)); }

} // namespace tarnu
