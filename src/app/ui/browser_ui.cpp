#include "app/ui/browser_ui.h"

#include "app/ui/app.h"
#include "display/view_stretch.h"
#include "formula/formula_doc.h"
#include "image/image_doc.h"
#include "image/ui/hdf_frame.h"
#include "platform/workbench.h"
#include "sets/multi_image_doc.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

/// The File menu's part of the browser: its three commands after "&Open...", set apart.
inline constexpr CommandInfo kBrowserMenu[] = {
    {0, nullptr, nullptr},
    kBrowserCommands[0],
    kBrowserCommands[1],
    kBrowserCommands[2],
};

/// While a question is asked during a read, the pointer is the ordinary one: the wait cursor
/// belongs to the reading, not to a dialog waiting for the user.
class CursorPause {
public:
    CursorPause() : m_waiting(QApplication::overrideCursor() != nullptr) {
        if (m_waiting) QApplication::restoreOverrideCursor();
    }
    ~CursorPause() {
        if (m_waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    CursorPause(const CursorPause&) = delete;
    CursorPause& operator=(const CursorPause&) = delete;

private:
    bool m_waiting;
};

/// The workbench's questions for the reading of one browser open: everything goes to them,
/// except that a direct open (Ctrl held) takes the proposed grid without asking.
class BrowserQuestions final : public OpenQuestions {
public:
    BrowserQuestions(OpenQuestions& asked, bool direct) : m_asked(asked), m_direct(direct) {}

    /// The object being read: the extraction question names it rather than its file, so that
    /// of several objects opened at once each question says which it is about.
    void setObject(std::string title) { m_object = std::move(title); }

    bool chooseExtraction(ExtractionRequest& req) override {
        if (!m_object.empty()) req.fileName = m_object;
        CursorPause pause;
        return m_asked.chooseExtraction(req);
    }
    bool chooseFlatLayout(const std::string& path, std::uint64_t fileLength, FlatLayout& layout) override {
        CursorPause pause;
        return m_asked.chooseFlatLayout(path, fileLength, layout);
    }
    bool chooseGrid(GridRequest& grid) override {
        if (m_direct) return true;
        CursorPause pause;
        return m_asked.chooseGrid(grid);
    }
    Progress* progress() override { return m_asked.progress(); }
    void chooseRedisplay(CImageDoc& doc) override { m_asked.chooseRedisplay(doc); }
    void warning(const std::string& path, const std::string& text) override { m_asked.warning(path, text); }
    bool openBandsAsSet(const std::string& fileName, int images) override {
        return m_asked.openBandsAsSet(fileName, images);
    }

private:
    OpenQuestions& m_asked;
    bool m_direct;
    std::string m_object;
};

/// The open document of a type that carries this title: images by the path name the reader
/// gave them, text windows by their name.
CDoc* openWithTitle(Workbench& workbench, DocType type, const std::string& title) {
    for (CDoc* d : workbench.openDocuments()) {
        if (d->GetDocType() != type) continue;
        const std::string& own = type == DocType::Image ? d->GetPathName() : d->GetName();
        if (own == title) return d;
    }
    return nullptr;
}

/// A text window of an object's properties.
CDoc* openPropertiesText(Workbench& workbench, const std::string& title, const std::string& text) {
    auto doc = std::make_unique<CFormulaDoc>();
    // The text window holds 8-bit text; the reader's UTF-8 is brought down to it.
    const QByteArray latin1 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLatin1();
    doc->SetText(std::string(latin1.constData(), static_cast<std::size_t>(latin1.size())));
    doc->SetName(title);
    doc->SetModifiedFlag(false);
    return workbench.adoptDocument(std::move(doc));
}

} // namespace

BrowserOpened openBrowserItems(Workbench& workbench, CHDFDoc& browser, const std::vector<int>& items, BrowseMode mode,
                               bool direct) {
    BrowserOpened out;
    CScientificFile& file = browser.File();
    OpenQuestions& asked = workbench.openQuestions();
    BrowserQuestions questions(asked, direct);
    std::unique_ptr<CMultiImageDoc> set;
    if (mode == BrowseMode::Connected && browser.ConnectsAsSet(items)) set = std::make_unique<CMultiImageDoc>();

    for (int index : items) {
        if (index < 0 || index >= browser.Count()) continue;
        const BrowserItem& it = browser.Items()[static_cast<std::size_t>(index)];
        if (it.kind == ItemKind::Heading) continue; // a heading holds objects, it is none
        // An object that has a size but cannot be opened (64-bit values) fails saying why; other
        // objects without an image open as their properties.
        const bool propertiesOnly = mode == BrowseMode::Properties || (!it.hasRaster() && it.refusal.empty());
        const std::string textTitle = browser.PropertiesTitle(index);
        if (propertiesOnly)
            if (CDoc* open = openWithTitle(workbench, DocType::Formula, textTitle)) {
                workbench.showDocument(*open);
                out.activated.push_back(open);
                continue;
            }

        std::vector<std::unique_ptr<CImageDoc>> docs;
        std::string text;
        questions.setObject(browser.ItemTitle(index));
        Progress* progress = asked.progress();
        if (progress) progress->begin("Reading " + it.name);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const Result r = OpenBrowserItem(file, index, propertiesOnly, questions, docs, text);
        QApplication::restoreOverrideCursor();
        if (progress) progress->end();
        file.setQuestions(nullptr); // the questions of this open end with it
        if (!r) {
            // The reason alone where there is one: the fixed text of its number speaks of a file.
            if (!r.cancelled())
                out.failures << QString("%1: %2").arg(qs(it.name), qs(r.detail().empty() ? r.text() : r.detail()));
            continue;
        }
        if (propertiesOnly) {
            out.documents.push_back(openPropertiesText(workbench, textTitle, text));
            continue;
        }
        // An object of several bands is opened as a file of several bands: "A&ll" in the
        // Redisplay dialog of its first band settles the others. Other objects hold other
        // quantities (a temperature after a rainfall), so each asks again.
        redisplayDefaults().bandMode = docs.size() > 1 ? 1 : 0;
        for (std::unique_ptr<CImageDoc>& doc : docs) {
            if (!doc) continue;
            // An object is not a file of its own: reading its file again gives the browser, so
            // a set or a table cannot name the image by it.
            doc->setOrigin({});
            // Objects of one name (in two groups) are told apart in captions and found again.
            doc->SetPathName(browser.UniqueTitle(index, doc->GetPathName()));
            if (CDoc* open = openWithTitle(workbench, DocType::Image, doc->GetPathName())) {
                auto* image = static_cast<CImageDoc*>(open);
                const bool joined = set && set->Count() < CMultiImageDoc::kMaxImages && set->AddImage(*image);
                if (!joined) workbench.showDocument(*open);
                out.activated.push_back(open);
                continue;
            }
            if (!doc->IsEmpty() && doc->image().hasRaw()) asked.chooseRedisplay(*doc);
            if (set && set->Count() < CMultiImageDoc::kMaxImages && set->AddImage(*doc))
                out.documents.push_back(workbench.adoptHidden(std::move(doc)));
            else out.documents.push_back(workbench.adoptDocument(std::move(doc)));
        }
        redisplayDefaults().bandMode = 0;
    }

    if (set) {
        if (set->Layout()) {
            set->SetName(QFileInfo(qs(browser.GetPathName())).completeBaseName().toStdString());
            set->SetModifiedFlag(true);
            out.set = static_cast<CMultiImageDoc*>(workbench.adoptDocument(std::move(set)));
        } else {
            // Too few images for a set: they show in windows of their own.
            std::vector<CDoc*> members;
            for (int i = 0; i < set->Count(); ++i)
                if (CImageDoc* d = set->Image(i)) members.push_back(d);
            set.reset();
            for (CDoc* d : members) workbench.showDocument(*d);
        }
    }
    if (!out.failures.isEmpty())
        workbench.message(QString("%1\nThese objects could not be opened:\n%2")
                              .arg(qs(browser.GetPathName()), out.failures.join('\n')));
    return out;
}

void installBrowserUi(Workbench& workbench) {
    auto hooks = std::make_shared<BrowserHooks>();
    // The frames refer to the workbench, which outlives every frame.
    hooks->open = [&workbench](CHDFDoc& doc, const std::vector<int>& items, BrowseMode mode, bool direct) {
        openBrowserItems(workbench, doc, items, mode, direct);
    };
    DocTypeUi ui;
    ui.type = DocType::ScientificBrowser;
    // No New, no Open of its own (the image reader hands it the files of many objects), no Save.
    ui.makeFrame = [hooks](Workbench&, CDoc& doc) -> QWidget* {
        return new CHDFFrame(static_cast<CHDFDoc&>(doc), hooks);
    };
    ui.menus = {{kBrowserMenu, "&File", cmd::kFileOpen}};
    workbench.registerDocType(std::move(ui));
}

} // namespace tarnu
