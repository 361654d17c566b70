/*
 * Registers the Scattergram document type and links scattergram views with image views through one
 * brushing object. Each view made by makeFrame is attached to it as an entry; when the view's box
 * changes, the entry gets the mask of source pixels whose value pairs fall in the box and a
 * picture of those pixels, and every image view repaints, its overlay drawing the picture over
 * matching documents. The other way, a settled selection in an image view gives each attached
 * scattergram built on that document the cells its pixels fall in. Source documents are looked up
 * among the open ones each time, so a closed image neither marks nor highlights.
 */
#include "app/ui/scatter_ui.h"

#include "charts/scatter_doc.h"
#include "charts/ui/chart_view.h"
#include "charts/ui/scatter_view.h"
#include "display/selection.h"
#include "display/ui/image_view.h"
#include "image/image_doc.h"
#include "platform/workbench.h"
#include "sets/ui/multi_image_frame.h"

#include <QImage>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

namespace tarnu {

namespace {

/// Whether a document is still open: one of the workbench's or a part of one (a set's member).
const CImageDoc* openImage(Workbench& wb, const CDoc* doc) {
    if (!doc) return nullptr;
    // Pointers are only compared, never followed, so a pointer to a closed document matches
    // nothing and gives null; a match that is not an image also gives null through the cast.
    for (CDoc* d : wb.openDocuments()) {
        if (d == doc) return dynamic_cast<const CImageDoc*>(d);
        for (CDoc* p : d->GetParts())
            if (p == doc) return dynamic_cast<const CImageDoc*>(p);
    }
    return nullptr;
}

/// Scattergram views and the pixels their boxes mark in the source images. The image views
/// draw the marks through an overlay; a settled selection in a source image's view lights up
/// the cells its pixels fall in.
class ScatterBrushing final : public QObject {
public:
    // Both callbacks capture this and apply to every image view: the overlay paints the marks, the
    // listener reacts to settled selections.
    explicit ScatterBrushing(Workbench& wb) : m_wb(wb) {
        CImageView::addOverlay(this, [this](QPainter& p, const CImageView& v) { draw(p, v); });
        CImageView::addSelectionListener(this, [this](CImageView& v) { selectionSettled(v); });
    }

    // The raw pointer is kept as the key so the entry can still be matched while the view is
    // destroyed; the destroyed handler drops it and repaints every image view so its marks vanish.
    void attach(CScatterView* view) {
        Entry e;
        e.key = view;
        e.view = view;
        m_views.push_back(std::move(e));
        view->brushChanged = [this](CScatterView& v) { boxChanged(v); };
        connect(view, &QObject::destroyed, this, [this, view] {
            std::erase_if(m_views, [view](const Entry& e) { return e.key == view; });
            CImageView::updateAll();
        });
    }

    // Returns the first entry with marked pixels that shows this document and whose mask has the
    // image's size; an image whose size no longer matches the mask gets no marks.
    const PixelMask* marksOn(const CImageView& v) const {
        for (const Entry& e : m_views)
            if (e.marks.count > 0 && e.shows(&v.document()) && e.marks.width == v.document().image().width() &&
                e.marks.height == v.document().image().height())
                return &e.marks;
        return nullptr;
    }

private:
    struct Entry {
        const CScatterView* key = nullptr; // identity only: the view may be going
        QPointer<CScatterView> view;
        const CDoc* x = nullptr;
        const CDoc* y = nullptr;
        PixelMask marks;
        QImage picture; // the marks' bounds, marked pixels coloured
        bool shows(const CDoc* d) const { return d && (d == x || d == y); }
    };

    // Marks and picture are cleared first, so an empty box or a closed source image leaves nothing
    // drawn; the origin documents are recorded even then, for shows().
    void boxChanged(CScatterView& v) {
        auto it = std::find_if(m_views.begin(), m_views.end(), [&v](const Entry& e) { return e.key == &v; });
        if (it == m_views.end()) return;
        Entry& e = *it;
        e.marks = {};
        e.picture = QImage();
        const ScatterOrigin& origin = v.document().Origin();
        e.x = origin.xDoc;
        e.y = origin.yDoc;
        const CImageDoc* x = openImage(m_wb, origin.xDoc);
        const CImageDoc* y = openImage(m_wb, origin.yDoc);
        if (x && y && !v.brushBox().empty()) {
            e.marks = v.document().BoxPixels(x->image(), y->image(), v.brushBox());
            const Rect& b = e.marks.bounds;
            if (e.marks.count > 0) {
                // The picture covers only the marks' bounds, which the loops treat as half-open:
                // bounds left 10, top 5, right 14, bottom 8 give a 4 by 3 picture, and pixel (12,
                // 6) lands at (2, 1).
                e.picture = QImage(b.width(), b.height(), QImage::Format_ARGB32);
                e.picture.fill(Qt::transparent);
                const QRgb mark = scatterMarkColour();
                for (int row = b.top; row < b.bottom; ++row) {
                    auto* line = reinterpret_cast<QRgb*>(e.picture.scanLine(row - b.top));
                    for (int col = b.left; col < b.right; ++col)
                        if (e.marks.at(col, row)) line[col - b.left] = mark;
                }
            }
        }
        CImageView::updateAll();
    }

    void draw(QPainter& p, const CImageView& v) const {
        for (const Entry& e : m_views) {
            if (e.picture.isNull() || !e.shows(&v.document())) continue;
            const CDIB& image = v.document().image();
            if (image.width() != e.marks.width || image.height() != e.marks.height) continue;
            const Rect& b = e.marks.bounds;
            // The far corner is that of the pixel past the bounds, less one because a QRect's
            // bottom-right is inclusive; smooth transform is off so each marked pixel stays a
            // sharp block when zoomed.
            const QRect target(v.deviceCorner(b.left, b.top), v.deviceCorner(b.right, b.bottom) - QPoint(1, 1));
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(target, e.picture);
        }
    }

    void selectionSettled(CImageView& v) {
        const CDoc* doc = &v.document();
        for (Entry& e : m_views) {
            // The QPointer is null for a view being destroyed, which is skipped.
            CScatterView* view = e.view;
            if (!view) continue;
            const ScatterOrigin& origin = view->document().Origin();
            if (doc != origin.xDoc && doc != origin.yDoc) continue;
            const CImageDoc* x = openImage(m_wb, origin.xDoc);
            const CImageDoc* y = openImage(m_wb, origin.yDoc);
            if (!x || !y) continue;
            const CDIB& image = v.document().image();
            // The selection becomes pixel rectangles clipped to the image, then the cells those
            // pixels fall in given both source images.
            const std::vector<Rect> pixels = SelectionPixels(v.selection(), image.width(), image.height());
            view->setHighlight(view->document().CellsOfPixels(x->image(), y->image(), pixels));
        }
    }

    Workbench& m_wb;
    std::vector<Entry> m_views;
};

/// The brushing of the workbench running (a child of its window).
QPointer<ScatterBrushing> g_brushing;

} // namespace

// Magenta at alpha 200 of 255, so the image shows faintly through the marks.
QRgb scatterMarkColour() { return qRgba(255, 0, 255, 200); }

// Null once the brushing is gone with the workbench window.
const PixelMask* scatterMarksOn(const CImageView& view) { return g_brushing ? g_brushing->marksOn(view) : nullptr; }

void installScatterUi(Workbench& workbench) {
    // One brushing for the workbench, gone with its window.
    g_brushing = new ScatterBrushing(workbench);
    // The window owns the brushing; the QPointer turns null when the window deletes it.
    g_brushing->setParent(workbench.window());

    DocTypeUi ui;
    ui.type = DocType::Scattergram;
    // New offers a scattergram when a set window with an area selection is active: that of the
    // first two images of its selector. Otherwise the set window's Scattergram command makes them.
    ui.create = [](Workbench& wb) -> std::unique_ptr<CDoc> {
        // New gives nothing unless a set window is active.
        auto* frame = dynamic_cast<CMultiImageFrame*>(wb.activeFrame());
        if (!frame) return nullptr;
        return frame->scattergramOfSelection();
    };
    ui.open = [](Workbench& wb, const std::string& path, OpenedDocuments& opened) {
        auto doc = std::make_unique<CScatterDoc>();
        Result r = doc->OnOpenDocument(path);
        // Opened files start minimized when the workbench says so.
        if (r) opened.docs.push_back({std::move(doc), wb.minimizeOpened()});
        return r;
    };
    ui.save = [](Workbench&, CDoc& doc, const std::string& path, int) {
        return static_cast<CScatterDoc&>(doc).OnSaveDocument(path);
    };
    ui.makeFrame = [](Workbench& wb, CDoc& doc) -> QWidget* {
        auto* view = new CScatterView(static_cast<CScatterDoc&>(doc), &wb.statusPanes());
        // Without the brushing the view still works, only unlinked.
        if (g_brushing) g_brushing->attach(view);
        return view;
    };
    // Both tables share the Chart menu; the scattergram commands go right after Redisplay.
    ui.menus = {{kChartCommands, "&Chart"}, {kScatterCommands, "&Chart", chartcmd::kRedisplay}};
    workbench.registerDocType(std::move(ui));
}

} // namespace tarnu
