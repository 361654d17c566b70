#pragma once
/// `CImageView`: one image document in a scrolling pane. It paints the display block through
/// the pane's colour tables (sampling one display pixel per screen pixel, so a paint costs the
/// area painted and never the image size), zooms and scrolls, moves the pixel cursor with
/// keys and mouse, draws the selection over the image, fills the status bar readout, copies
/// to the clipboard and prints.
#include "base/result.h"
#include "display/selection.h"
#include "display/view_mapping.h"
#include "platform/command.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

class QMimeData;
class QPrinter;

namespace tarnu {

class CImageDoc;
class CImageFrame;
class CViewDisplay;

/// What Go To sets: position and size in pixels, selection mode 0..3, increments.
struct GoToRequest {
    PixelPoint position;
    Size size;
    int mode = 0;
    bool coords = false;
    int normalIncrement = 10;
    int controlIncrement = 1;
};

class CImageView final : public QAbstractScrollArea, public CommandTarget {
    Q_OBJECT
public:
    /// display is the record of the view's pane (owned by the frame); frame may be null for a
    /// view shown on its own.
    CImageView(CImageDoc& doc, CViewDisplay& display, StatusPanes* panes, CImageFrame* frame,
               QWidget* parent = nullptr);
    ~CImageView() override;

    CImageDoc& document() const { return m_doc; }
    CViewDisplay& display() const { return *m_display; }
    void setDisplay(CViewDisplay& display);
    CImageFrame* frame() const { return m_frame; }

    // ---- zoom and scrolling ------------------------------------------------------------
    const ViewMapping& mapping() const { return m_map; }
    void setZoom(ZoomRatio r);
    /// Fit mode ("Preserve Shape" or "Don't Care").
    void setFit(bool preserveShape);
    /// Zoom steps as double click and Ctrl+wheel give them.
    void zoomSteps(int steps);
    void scrollToOrigin(PixelPoint origin);
    void centreOn(PixelPoint p);

    // ---- cursor and selection ------------------------------------------------------------
    PixelPoint cursor() const { return m_selection.cursor(); }
    void setCursorPixel(PixelPoint p);
    /// Shows the cursor of a linked view: the cursor moves to p (clamped) and the caret is
    /// drawn even without the focus; the readout and the cursorMoved signal are left alone.
    void followCursor(PixelPoint p);
    bool followsCursor() const { return m_linkedCaret; }
    const CSelection& selection() const { return m_selection; }
    /// Takes over selection and cursor (New Window, a pasted selection record).
    void setSelection(const CSelection& s);
    bool setSelectionMode(SelectionMode mode);
    void selectAll();
    bool caretShown() const { return m_caretShown; }
    void applyGoTo(const GoToRequest& r);
    int normalIncrement() const { return m_normalIncrement; }
    int controlIncrement() const { return m_controlIncrement; }

    /// Restores a selection record; false (nothing changed) when it does not fit the image.
    bool pasteSelectionRecord(const QByteArray& record);

    // ---- palette -----------------------------------------------------------------------------
    /// Installs a copy of a palette as the view's own: the colours and the colour bar follow.
    /// Refused, with the reason and nothing changed, for a colour composite or a 24-bit image.
    Result installPalette(std::span<const std::uint32_t> palette);
    /// True when data hold a palette and the view can take one.
    bool canPastePalette(const QMimeData* data) const;
    /// Installs the palette in data; false when there is none or the view takes none. A view
    /// outside an image window (a pane of a set window) takes dropped palettes this way; a
    /// view of an image window hands every drop to its frame.
    bool pastePalette(const QMimeData* data);

    // ---- clipboard, printing --------------------------------------------------------------
    /// The copy data of the current selection (formats rendered when asked for).
    QMimeData* makeCopyData();
    void copy();
    /// Draws one printed page into pageRect of any paint device.
    void paintPage(QPainter& painter, const QRect& pageRect, int page, int pages);
    void print(QPrinter& printer);

    // ---- status bar ----------------------------------------------------------------------
    /// Sets up panes 4..8 for this view and fills them.
    void setupPanes();
    void updateStatus();
    void updateZoomPane();

    /// Area of the last paint that was sampled from the image, and how many pixels that took.
    struct PaintStats {
        QRect sampled;
        long long pixels = 0;
    };
    const PaintStats& lastPaint() const { return m_lastPaint; }
    /// Paints the image part of a device rectangle (what a paint of that area draws).
    void paintImage(QPainter& painter, const QRect& area);

    // ---- overlays ------------------------------------------------------------------------
    /// What another window draws over every image view (a table's marks or legend): called
    /// after the image and before the selection, with a painter in the viewport's coordinates.
    /// The overlay decides from the view whether it has anything to draw there.
    using Overlay = std::function<void(QPainter&, const CImageView&)>;
    /// Adds an overlay to every image view, present and future, for as long as owner lives.
    static void addOverlay(QObject* owner, Overlay overlay);
    /// Repaints every image view (after what the overlays draw changed).
    static void updateAll();
    /// What another window does when the selection of an image view settles into a new shape
    /// (a drag or a key ends, a command sets it; not at every step of a drag).
    using SelectionListener = std::function<void(CImageView&)>;
    /// Adds a listener for every image view, present and future, for as long as owner lives.
    static void addSelectionListener(QObject* owner, SelectionListener listener);
    /// The viewport position of the top-left corner of an image pixel (fractions dropped).
    QPoint deviceCorner(double x, double y) const;

    // ---- CommandTarget -------------------------------------------------------------------
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

signals:
    /// Palette or stretch changed: the colour bar follows.
    void coloursChanged();
    /// The view took the focus.
    void activated(CImageView* view);
    /// The zoom changed: the frame may fit itself to the image.
    void zoomChanged();
    /// The cursor (or the moving end of a selection being drawn) is now at p; linked views
    /// and live profiles follow it.
    void cursorMoved(tarnu::PixelPoint p);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void syncScrollBars();
    void afterZoom();
    void drawSelection(QPainter& painter);
    void drawCaret(QPainter& painter);
    void autoScroll();
    void startDrag();
    void showCaretFor();
    /// Tells the selection listeners when the selection differs from what they last heard.
    void settleSelection();
    void zoomDialog();
    void goToDialog();
    void printDialog(bool direct);
    void printPreview();
    void newWindow();
    QPoint devicePoint(PixelPoint p) const;
    bool hasImage() const;
    const class CoordModel* shownCoords() const;

    CImageDoc& m_doc;
    CViewDisplay* m_display;
    StatusPanes* m_panes;
    CImageFrame* m_frame;
    ViewMapping m_map;
    CSelection m_selection;
    CSelection m_settled; // the selection the listeners last heard of
    int m_normalIncrement = 10;
    int m_controlIncrement = 1;
    bool m_caretShown = true;
    bool m_capturing = false;
    bool m_draggingOut = false;
    bool m_moveHeld = false; // M is held: movement keys move the selection
    bool m_syncing = false;
    QPoint m_lastMouse;
    QTimer m_autoScroll;
    PaintStats m_lastPaint;
    PixelPoint m_lastReported{-1, -1};
    bool m_linkedCaret = false;
    bool m_activatingClick = false; // the focus came with a press that only activates the view
    bool m_skipDoubleClick = false; // that press may begin a double click, which does not zoom
    std::uint64_t m_revision = 0;
};

} // namespace tarnu
