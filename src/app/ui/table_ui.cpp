/*
 * Registers the table document type with the workbench and ties each table to the documents it
 * names. Open documents are matched by path, either the same string or the same canonical file, so
 * a linked image or class table is first looked for among open documents and only read from disk
 * when absent. One shared set of hooks connects every table frame back to the workbench for Go To,
 * Insert, change and message handling. An overlay on image views draws the marks of every open
 * table, and refreshMarks repaints all views from the event loop after a table changes, or after a
 * table window is created or destroyed.
 */
#include "app/ui/table_ui.h"

#include "analysis/table_doc.h"
#include "analysis/ui/table_frame.h"
#include "analysis/ui/table_marks.h"
#include "base/progress.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/view_mime.h"
#include "image/image_doc.h"
#include "platform/workbench.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <memory>

namespace tarnu {
namespace {

// The byte length is passed explicitly, so the whole string is converted rather than stopping at a
// terminator.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An empty path never matches, not even another empty path, so an unset link finds nothing. Apart
// from identical strings, both files must exist on disk and their canonical paths must agree; a
// missing file matches only by the exact same string.
bool samePath(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    const QFileInfo fa(qs(a)), fb(qs(b));
    return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

/// An open image read from path (the document itself or the first band of its file).
CImageDoc* findImage(Workbench& wb, const std::string& path) {
    // Empty documents are skipped. Besides the document's own path, an image counts when it is
    // band 0 of the named file, so only a file's first band stands for that file.
    for (CDoc* d : wb.openDocuments()) {
        if (d->GetDocType() != DocType::Image || d->IsEmpty()) continue;
        auto* image = static_cast<CImageDoc*>(d);
        if (samePath(d->GetPathName(), path) || (samePath(image->origin().file, path) && image->origin().band == 0))
            return image;
    }
    return nullptr;
}

/// The workbench's questions, except that a linked image is always read whole: the table's
/// points and areas are positions in the whole image.
class WholeImageQuestions final : public OpenQuestions {
public:
    // Keeps a reference to base, which must outlive this object. Every override here forwards
    // unchanged, so any question not overridden takes the OpenQuestions default instead of the
    // workbench's answer.
    explicit WholeImageQuestions(OpenQuestions& base) : m_base(base) {}
    bool chooseFlatLayout(const std::string& path, std::uint64_t length, FlatLayout& layout) override {
        return m_base.chooseFlatLayout(path, length, layout);
    }
    bool chooseGrid(GridRequest& grid) override { return m_base.chooseGrid(grid); }
    Progress* progress() override { return m_base.progress(); }
    void chooseRedisplay(CImageDoc& doc) override { m_base.chooseRedisplay(doc); }
    void warning(const std::string& path, const std::string& text) override { m_base.warning(path, text); }

private:
    OpenQuestions& m_base;
};

/// Finds an image open or opens its file in windows of its own; null when it cannot be read.
CImageDoc* openImage(Workbench& wb, const std::string& path) {
    // An empty path, or a file that does not exist, yields null before any dialog or progress is
    // shown.
    if (path.empty()) return nullptr;
    if (CImageDoc* open = findImage(wb, path)) return open;
    if (!QFileInfo::exists(qs(path))) return nullptr;
    std::vector<std::unique_ptr<CImageDoc>> read;
    WholeImageQuestions questions(wb.openQuestions());
    // Progress begin and end bracket only the file read, so the progress ends whether or not the
    // read succeeds.
    Progress* progress = questions.progress();
    if (progress) progress->begin("Reading " + fileTitle(path));
    const Result r = OpenImageFile(path, questions, read);
    if (progress) progress->end();
    // A failed read, or one that produced no documents, yields null.
    if (!r || read.empty()) return nullptr;
    CImageDoc* first = nullptr;
    for (auto& d : read) {
        // Non-empty images holding raw data are asked about redisplay before the workbench adopts
        // them. Every document read is adopted, but only the first one actually shown is returned.
        if (!d->IsEmpty() && d->image().hasRaw()) questions.chooseRedisplay(*d);
        CDoc* shown = wb.adoptDocument(std::move(d));
        if (!first && shown) first = static_cast<CImageDoc*>(shown);
    }
    return first;
}

// Tables are matched by their document path only.
CTableDoc* findTable(Workbench& wb, const std::string& path) {
    for (CDoc* d : wb.openDocuments())
        if (d->GetDocType() == DocType::Table && samePath(d->GetPathName(), path)) return static_cast<CTableDoc*>(d);
    return nullptr;
}

/// The active image view of a window showing the image.
CImageView* imageView(Workbench& wb, const std::string& path) {
    // Returns the active view of the first CImageFrame showing the image; an image with no such
    // frame yields null.
    CImageDoc* doc = findImage(wb, path);
    if (!doc) return nullptr;
    for (QWidget* w : wb.framesOf(*doc))
        if (auto* f = dynamic_cast<CImageFrame*>(w); f && f->activeView()) return f->activeView();
    return nullptr;
}

std::string titleOf(const CDoc& doc) { return doc.DisplayName(); }

/// A class table's labels, for the training-set tables that use it.
std::vector<std::string> classLabels(const CTableDoc& doc) {
    // A table that is not a class table gives no labels.
    if (const auto* t = dynamic_cast<const ClassTable*>(doc.table())) return t->labels();
    return {};
}

void reloadFrames(Workbench& wb, CTableDoc& doc) {
    for (QWidget* w : wb.framesOf(doc))
        if (auto* f = dynamic_cast<CTableFrame*>(w)) f->reload();
}

/// After a class table changed: the training-set tables that use it show its labels.
void classTableChanged(Workbench& wb, CTableDoc& classes) {
    // A class table without a path cannot be named by any training-set table, so nothing needs
    // updating.
    if (classes.kind() != TableKind::Class || classes.GetPathName().empty()) return;
    for (CDoc* d : wb.openDocuments()) {
        if (d->GetDocType() != DocType::Table) continue;
        auto* t = dynamic_cast<TrainingSetTable*>(static_cast<CTableDoc*>(d)->table());
        if (!t || !samePath(t->classTablePath(), classes.GetPathName())) continue;
        // The path is set to the one already stored; the call only refreshes the class table's
        // title and labels, and the frames are then reloaded to show them.
        t->setClassTable(t->classTablePath(), titleOf(classes), classLabels(classes));
        reloadFrames(wb, *static_cast<CTableDoc*>(d));
    }
}

/// A map coordinate of a pixel in a coordinate mode (pixels stay pixels).
std::pair<double, double> toMode(const CImageDoc& doc, int mode, double x, double y) {
    // Mode 0, or an image with pixel coordinates, leaves the values unchanged; otherwise the
    // image's coordinates map pixel to map. fromMode below is the inverse.
    if (mode == 0 || doc.coords().type() == CoordType::Pixel) return {x, y};
    return doc.coords().toMap(x, y);
}

std::pair<double, double> fromMode(const CImageDoc& doc, int mode, double x, double y) {
    if (mode == 0 || doc.coords().type() == CoordType::Pixel) return {x, y};
    return doc.coords().toPixel(x, y);
}

bool goToRow(Workbench& wb, CTableDoc& doc, int row) {
    auto* t = dynamic_cast<TrainingSetTable*>(doc.table());
    // Go To works only on training-set rows whose corner flag is set; any other table, or an
    // out-of-range row, yields false without a message.
    if (!t || row < 0 || row >= t->rows() || !(t->flags(row) & TrainingSetTable::kCornerSet)) return false;
    // The image must already be open; Go To never opens it.
    CImageDoc* image = findImage(wb, t->imagePath());
    if (!image) {
        wb.message(QStringLiteral("The image of this table is not open."));
        return false;
    }
    // The image's window is brought forward first, and only then is its view looked up.
    wb.showDocument(*image);
    CImageView* view = imageView(wb, t->imagePath());
    if (!view) return false;
    const auto [x, y] = fromMode(*image, t->coordMode(), t->cornerX(row), t->cornerY(row));
    // The corner is rounded to the nearest pixel; for example 12.5 becomes 13, because lround
    // rounds halves away from zero.
    const PixelPoint p{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
    view->setCursorPixel(p);
    view->centreOn(p);
    view->setFocus();
    return true;
}

// Returns the row filled, or -1 when nothing was inserted.
int insertFromViews(Workbench& wb, CTableDoc& doc) {
    if (auto* t = dynamic_cast<TrainingSetTable*>(doc.table())) {
        CImageView* view = imageView(wb, t->imagePath());
        if (!view) {
            wb.message(QStringLiteral("The image of this table is not open."));
            return -1;
        }
        // The selection's bounding rectangle is clipped to the image, so a selection lying wholly
        // outside, or no selection at all, is refused.
        const Rect r = view->selection().BoundingRectangle().intersected(view->document().image().wholeRect());
        if (r.empty()) {
            wb.message(QStringLiteral("Select an area of the image first."));
            return -1;
        }
        const int row = t->nextFreeRow();
        // A negative free row is passed back as -1 without a message.
        if (row < 0) return -1;
        // Only the top-left corner is converted to the table's coordinate mode; width and height
        // are stored in pixels.
        const auto [x, y] = toMode(view->document(), t->coordMode(), r.left, r.top);
        t->setArea(row, x, y, r.width(), r.height());
        doc.SetModifiedFlag(true);
        return row;
    }
    if (auto* t = dynamic_cast<GcpTable*>(doc.table())) {
        // Bit 1 of the insert mode takes the master's cursor and bit 2 the slave's, each only when
        // that image has a view.
        CImageView* master = (t->insertMode() & 1) ? imageView(wb, t->masterPath()) : nullptr;
        CImageView* slave = (t->insertMode() & 2) ? imageView(wb, t->slavePath()) : nullptr;
        // Neither view available: nothing is inserted and no message is shown.
        if (!master && !slave) return -1;
        const int row = t->nextFreeRow();
        if (row < 0) return -1;
        if (master) {
            const PixelPoint c = master->cursor();
            const auto [x, y] = toMode(master->document(), t->masterMode(), c.x, c.y);
            t->setMasterPoint(row, x, y);
        }
        // The slave's cursor is stored in pixels, with no mode conversion.
        if (slave) t->setSlavePoint(row, slave->cursor().x, slave->cursor().y);
        doc.SetModifiedFlag(true);
        return row;
    }
    return -1;
}

// ---- marks on image views ----------------------------------------------------------------------

/// Whether a table's image path names the image a view shows (the document itself or the first
/// band of its file).
bool showsImage(const CImageDoc& image, const std::string& path) {
    // Applies the same matching rule as findImage, but to a given image.
    return samePath(image.GetPathName(), path) || (samePath(image.origin().file, path) && image.origin().band == 0);
}

/// Draws over a view the marks of every open table that names its image: training areas, GCP
/// marks on the master or the slave, a class result's legend.
void drawTableMarks(Workbench& wb, QPainter& p, const CImageView& view) {
    // The overlay is installed per window, so views in another workbench window are skipped.
    if (view.window() != wb.window()) return; // a view of another workbench
    const CImageDoc& image = view.document();
    // The lambda holds the view by reference and is only used during this call.
    const PixelToDevice device = [&view](double x, double y) { return view.deviceCorner(x, y); };
    for (CDoc* d : wb.openDocuments()) {
        if (d->GetDocType() != DocType::Table) continue;
        const Table* table = static_cast<CTableDoc*>(d)->table();
        if (const auto* t = dynamic_cast<const TrainingSetTable*>(table)) {
            if (showsImage(image, t->imagePath()))
                drawTrainingAreas(p, *t, device,
                                  [&](double x, double y) { return fromMode(image, t->coordMode(), x, y); });
        } else if (const auto* t = dynamic_cast<const GcpTable*>(table)) {
            const auto toPixel = [&](double x, double y) { return fromMode(image, t->masterMode(), x, y); };
            // An image named as both master and slave gets only the master marks.
            if (showsImage(image, t->masterPath())) drawGcpMarks(p, *t, true, device, toPixel);
            else if (showsImage(image, t->slavePath())) drawGcpMarks(p, *t, false, device, toPixel);
        } else if (const auto* t = dynamic_cast<const ClassResultTable*>(table)) {
            // The legend is drawn only when the table shows it and names this image.
            if (t->legendShown() && showsImage(image, t->imagePath()))
                drawLegend(p, legendBox(p.fontMetrics(), *t), *t);
        }
    }
}

/// The views repaint their marks after a table changed, opened or closed.
void refreshMarks() {
    // Deferred: a closing table's document leaves the list after its window.
    QTimer::singleShot(0, [] { CImageView::updateAll(); });
}

std::shared_ptr<const TableFrameHooks> makeHooks(Workbench& wb) {
    auto hooks = std::make_shared<TableFrameHooks>();
    // Every hook captures the workbench by reference, so the workbench must outlive the frames
    // holding these hooks.
    hooks->goTo = [&wb](CTableDoc& doc, int row) { return goToRow(wb, doc, row); };
    hooks->insertFromViews = [&wb](CTableDoc& doc) { return insertFromViews(wb, doc); };
    // After any change, labels reach the training-set tables that use a class table, marks are
    // repainted and command states are updated.
    hooks->changed = [&wb](CTableDoc& doc) {
        classTableChanged(wb, doc);
        refreshMarks();
        wb.updateCommands();
    };
    hooks->legendChanged = [](CTableDoc&) { refreshMarks(); };
    hooks->message = [&wb](const QString& text) { wb.message(text); };
    hooks->selectionChanged = [&wb] { wb.updateCommands(); };
    hooks->imageOpen = [&wb](const std::string& path) { return findImage(wb, path) != nullptr; };
    return hooks;
}

DocTypeUi tableDocType(Workbench& workbench) {
    DocTypeUi ui;
    ui.type = DocType::Table;
    // A new table is a class table: training-set tables, class results and GCP tables are
    // made by the commands that use them.
    ui.create = [](Workbench& wb) -> std::unique_ptr<CDoc> {
        bool ok = false;
        // The dialog limits the count to the class table's minimum and maximum, in steps of 1.
        const int classes =
            QInputDialog::getInt(wb.window(), QStringLiteral("New Class Table"), QStringLiteral("Number of classes:"),
                                 ClassTable::kDefaultClasses, ClassTable::kMinClasses, ClassTable::kMaxClasses, 1, &ok);
        // Cancelling creates no document.
        if (!ok) return nullptr;
        auto doc = makeClassTable({}, classes);
        // The new table starts out unmodified.
        doc->SetModifiedFlag(false);
        return doc;
    };
    ui.open = [](Workbench& wb, const std::string& path, OpenedDocuments& opened) {
        auto doc = std::make_unique<CTableDoc>();
        Result r = doc->OnOpenDocument(path);
        if (!r) return r;
        // A GCP table whose master and slave are the same path, or resolve to the same open image,
        // is refused before linking could open any images.
        if (const auto* gcp = dynamic_cast<const GcpTable*>(doc->table())) {
            const CImageDoc* master = findImage(wb, gcp->masterPath());
            if (samePath(gcp->masterPath(), gcp->slavePath()) || (master && master == findImage(wb, gcp->slavePath())))
                return Result::fail(Msg::SlaveIsMaster);
        }
        // Linking may open images and class tables in their own windows before this table is
        // handed to the workbench.
        linkTableDocuments(wb, *doc);
        opened.docs.push_back({std::move(doc)});
        return r;
    };
    // The trailing int argument is ignored. Only a successful save passes the new labels on to
    // training-set tables.
    ui.save = [](Workbench& wb, CDoc& doc, const std::string& path, int) {
        auto& table = static_cast<CTableDoc&>(doc);
        Result r = table.OnSaveDocument(path);
        if (r) classTableChanged(wb, table);
        return r;
    };
    auto hooks = makeHooks(workbench);
    // Every frame copies the same shared hooks pointer.
    ui.makeFrame = [hooks](Workbench&, CDoc& doc) -> QWidget* {
        auto* frame = new CTableFrame(static_cast<CTableDoc&>(doc), hooks);
        // The table's marks appear on its images' views with its window and go with it.
        refreshMarks();
        QObject::connect(frame, &QObject::destroyed, [] { refreshMarks(); });
        return frame;
    };
    // Each label holds a short name and a description, separated by a newline.
    ui.pasteFormats = {{wk1MimeType(), QStringLiteral("Wk1\nworksheet rows of points")},
                       {QStringLiteral("text/plain"), QStringLiteral("Text\ntab-separated rows of points")},
                       {QString::fromLatin1(mime::kPalette), QStringLiteral("Palette\ncolours for the classes")}};
    ui.menus = {{tableCommands(), "&Table"}};
    return ui;
}

} // namespace

void linkTableDocuments(Workbench& wb, CTableDoc& doc) {
    if (auto* t = dynamic_cast<TrainingSetTable*>(doc.table())) {
        // The stored path and mode are set again unchanged; only the header title follows the open
        // image.
        if (CImageDoc* image = openImage(wb, t->imagePath()))
            t->setImage(t->imagePath(), titleOf(*image), t->coordMode());
        CTableDoc* classes = findTable(wb, t->classTablePath());
        // A class table not already open is read from its file and adopted only when it reads
        // successfully and is a class table; otherwise the read document is destroyed at the end
        // of the block.
        if (!classes && QFileInfo::exists(qs(t->classTablePath()))) {
            auto read = std::make_unique<CTableDoc>();
            if (read->OnOpenDocument(t->classTablePath()) && read->kind() == TableKind::Class)
                classes = static_cast<CTableDoc*>(wb.adoptDocument(std::move(read)));
        }
        if (classes) t->setClassTable(t->classTablePath(), titleOf(*classes), classLabels(*classes));
    } else if (auto* t = dynamic_cast<ClassResultTable*>(doc.table())) {
        if (CImageDoc* image = openImage(wb, t->imagePath())) t->setImage(t->imagePath(), titleOf(*image));
    } else if (auto* t = dynamic_cast<GcpTable*>(doc.table())) {
        if (CImageDoc* image = openImage(wb, t->masterPath()))
            t->setMaster(t->masterPath(), titleOf(*image), t->masterMode());
        if (CImageDoc* image = openImage(wb, t->slavePath())) t->setSlave(t->slavePath(), titleOf(*image));
    }
}

// Registers the table document type and adds the mark overlay to this workbench window's image
// views.
void installTableUi(Workbench& workbench) {
    workbench.registerDocType(tableDocType(workbench));
    CImageView::addOverlay(workbench.window(),
                           [&workbench](QPainter& p, const CImageView& view) { drawTableMarks(workbench, p, view); });
}

} // namespace tarnu
