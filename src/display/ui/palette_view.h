#pragma once
/// `CPaletteView`: the palette document's grid of colour cells, one per entry, laid out in
/// rows as wide as the window allows and scrolled by whole rows. A range of entries is
/// selected by mouse (press at one end, drag to the other) or keys (arrows, Home, End, Page
/// Up/Down; Shift moves only the end); the form's Update puts a ramp into it. Copy, Paste,
/// Ctrl+drag out and drops exchange the palette in the clipboard's palette format; Print and
/// Print Preview print the grid.
#include "display/palette.h"
#include "platform/command.h"

#include <QAbstractScrollArea>

class QMimeData;
class QPainter;
class QPrinter;

namespace tarnu {

class CPaletteDoc;

/// Where the cells go: the cell size follows the device's resolution (a fifth of an inch,
/// at least 5 pixels), as many columns as fit the width (at least one), as many rows as the
/// entries need.
struct PaletteGrid {
    int cellWidth = 5, cellHeight = 5;
    int columns = 1, rows = 0;
    int entries = 0;

    static PaletteGrid layout(int width, int dpiX, int dpiY, int entries);
    /// Cell i in grid coordinates (row 0 at y 0).
    QRect cell(int i) const;
    /// The colour square of a cell: the cell less a margin, 5 pixels between neighbours.
    QRect swatch(int i) const;
    /// The entry at a grid point, the point clamped to the grid and to the last entry; -1
    /// when there are no entries.
    int entryAt(QPoint p) const;
};

class CPaletteView final : public QAbstractScrollArea, public CommandTarget {
    Q_OBJECT
public:
    CPaletteView(CPaletteDoc& doc, StatusPanes* panes, QWidget* parent = nullptr);

    CPaletteDoc& document() const { return m_doc; }
    /// The layout of the window's grid now.
    PaletteGrid grid() const;
    /// The first row shown.
    int firstRow() const;

    // ---- selection -----------------------------------------------------------------------
    int anchor() const { return m_anchor; }
    int selectionEnd() const { return m_end; }
    /// Sets anchor and end (clamped to the entries), shows the end and repaints.
    void setSelection(int anchor, int end);
    void selectAll();
    /// The entry under a point of the viewport (clamped as PaletteGrid::entryAt).
    int entryAtViewport(QPoint p) const;
    /// A cell's rectangle in viewport coordinates.
    QRect cellInViewport(int entry) const;

    /// The form's Update: the selected entries become the ramp from `from` at the anchor to
    /// `to` at the end.
    void updateWithColours(Rgb from, Rgb to);

    // ---- clipboard, printing -------------------------------------------------------------
    /// The palette in the clipboard's palette format; null for an empty document.
    QMimeData* makeCopyData() const;
    bool copy();
    bool canPaste(const QMimeData* data) const;
    /// Replaces the document's palette with the one in data; false when there is none.
    bool paste(const QMimeData* data);
    /// Draws the grid laid out for the page's width, with the document's name above it.
    void paintPage(QPainter& painter, const QRect& page, int dpiX, int dpiY) const;
    void print(QPrinter& printer);

    // ---- status bar ----------------------------------------------------------------------
    /// Panes 5 and 6, "Selection start" and "Selection end"; the others hidden.
    void setupPanes();
    void updateStatus();

    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

signals:
    /// The document's palette changed here (Update, Paste, a drop).
    void paletteChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void syncScrollBar();
    void ensureVisible(int entry);
    void selectionChanged();
    void changed();
    void startDrag();
    void printDialog();
    void printPreview();

    CPaletteDoc& m_doc;
    StatusPanes* m_panes;
    int m_anchor = 0;
    int m_end = 255;
    bool m_selecting = false;
    bool m_draggingOut = false;
};

} // namespace tarnu
