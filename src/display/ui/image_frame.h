#pragma once
/// `CImageFrame`: the window content of one image document: a splitter of up to 2 x 2 views,
/// the display record of each pane position, the colour bar of the active view, and the
/// frame's commands (paste, reflect, clear stretch, colour bar, scroll bars, split).
#include "base/result.h"
#include "display/selection.h"
#include "display/view_display.h"
#include "image/coord_model.h"
#include "image/geometry.h"
#include "platform/command.h"
#include "platform/workbench.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QMimeData;
class QSplitter;

namespace tarnu {

class CColorBar;
class CDoc;
class CStretchDoc;
struct StretchBlock;
class CImageDoc;
class CImageFrame;
class CImageView;

/// What image frames need from whoever owns documents and windows, given to each frame when
/// it is made (installDisplayUi connects them to the workbench; tests set their own). A hook
/// left empty means the frame cannot do that.
struct DisplayHooks {
    /// Shows a new frame widget for a document in a child window.
    std::function<void(CImageDoc&, QWidget*)> showFrame;
    /// Takes a new image document (a pasted image) into the document list and shows it.
    std::function<void(std::unique_ptr<CImageDoc>)> adoptDocument;
    /// Takes a new document of another kind (a stretch document) and shows it in its window.
    std::function<CDoc*(std::unique_ptr<CDoc>)> adoptOther;
    /// Data of other document types that image frames with an image take by paste and drop (a
    /// filter block is applied to the image), tried after the frame's own formats. The frame
    /// and view given to their paste are the CImageFrame and its CImageView.
    std::function<std::vector<const PasteInto*>()> otherPastes;
    /// "Apply stretches to new documents": values copied as text are the stretched display
    /// values. Unset: on, as in a new program.
    std::function<bool()> stretchOutput;
    /// A view's cursor moved (the views of other windows of images of that size follow).
    std::function<void(CImageView&, PixelPoint)> cursorMoved;
};

class CImageFrame final : public QWidget, public ChildFrame, public CommandTarget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 2, kMaxCols = 2;

    /// hooks: what the frame may do beyond its own document (null: nothing); frames it opens
    /// on the same document share them.
    CImageFrame(CImageDoc& doc, StatusPanes* panes, std::shared_ptr<const DisplayHooks> hooks = {},
                QWidget* parent = nullptr);
    ~CImageFrame() override;

    /// The commands the frame itself handles (the views' are in display_commands.h).
    static std::span<const CommandInfo> commands();
    /// The formats image frames paste by themselves, in the order Paste tries them, before
    /// those of other document types.
    static std::vector<PasteFormat> ownPasteFormats();
    const DisplayHooks& hooks() const { return *m_hooks; }

    CImageDoc& document() const { return m_doc; }
    CImageView* activeView() const { return m_active; }
    /// The view at pane position row x 2 + column, or null.
    CImageView* view(int pane) const { return m_views[static_cast<std::size_t>(pane)]; }
    CViewDisplay& displayRecord(int pane) { return m_displays[static_cast<std::size_t>(pane)]; }
    CColorBar* colorBar() const { return m_colorBar; }

    /// Splits into rows x columns panes (1 or 2 each). Views that go hand their palette and
    /// stretches to the record of the position that stays.
    void split(int rows, int cols);
    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    void setScrollBarsShown(bool shown);
    bool scrollBarsShown() const { return m_scrollBars; }

    bool coordsShown() const { return m_coords; }
    void setCoordsShown(bool shown);

    // ---- paste ---------------------------------------------------------------------------
    /// The formats of data this frame can paste, in the order Paste tries them.
    QStringList pasteFormats(const QMimeData* data) const;
    bool canPaste(const QMimeData* data) const { return !pasteFormats(data).isEmpty(); }
    /// What Paste Special lists: the Paste formats, and a picture (bitmap, PNG, JPEG) as a new
    /// image also when the frame shows an image.
    QStringList pasteSpecialFormats(const QMimeData* data) const;
    /// Pastes the first usable format onto a view (the active one when null).
    bool pasteFrom(const QMimeData* data, CImageView* target = nullptr);
    /// Pastes one given format.
    bool pasteFormat(const QMimeData* data, const QString& format, CImageView* target = nullptr);
    /// Description of a paste format as Paste Special lists it.
    QString formatDescription(const QString& format) const;

    /// Installs a copy of a palette as the own palette of a view (the active one when null):
    /// its colours and the colour bar follow. Refused, with the reason, for a colour composite
    /// or a 24-bit image (applyPalette).
    Result installPalette(std::span<const std::uint32_t> palette, CImageView* target = nullptr);

    /// A second window on the same document with the selection and cursor of `from`.
    void openNewWindow(CImageView& from);
    bool canOpenNewWindow() const;
    /// Resizes the window around the frame to show the whole image where it can.
    void fitToImage();

    // ---- stretches -----------------------------------------------------------------------------
    /// Stretch commands (32775..32779) and Redisplay need an 8-bit display.
    bool canStretch() const;
    /// What the stretches act on: the active view's Block or Box selection; empty (the whole
    /// image) for other selections or one without area.
    Rect stretchRect() const;
    /// Stretches every channel of the active view by the command's kind; true when any changed.
    bool stretch(int kind);
    /// The "Redisplay Image" dialog for the active view's channels.
    void redisplay();
    /// The Set Coordinates dialog (40034); OK gives the image its linear model.
    void setCoordinates();
    /// Gives the image a coordinate model (and a composite's three components the same), marks
    /// it modified and repaints (the dialog's OK, a pasted coordinates block).
    void applyCoordinates(const CoordModel& model);
    /// A stretch document of the active view's channel-0 table (manual: an editable copy, the
    /// identity when the table has no knots) whose every change is installed on the active
    /// view while this frame exists and is visible. Null without an active view.
    std::unique_ptr<CStretchDoc> makeStretchDocument(bool manual);
    /// Installs a table on every channel of the active view (its colours, never its pixels).
    void applyStretchTable(const StretchBlock& table);
    /// After the document's image was replaced by one of the same size (a filter result):
    /// every pane recomposes its colours and repaints.
    void imageReplaced();

    // ---- ChildFrame, CommandTarget ---------------------------------------------------------
    CommandTarget* activeViewTarget() override;
    int selectionMode() const override;
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    CImageView* makeView(int pane);
    void setActive(CImageView* view);
    void pasteSpecial();
    void refreshViews();

    CImageDoc& m_doc;
    StatusPanes* m_panes;
    std::shared_ptr<const DisplayHooks> m_hooks;
    std::array<CViewDisplay, 4> m_displays;
    std::array<CImageView*, 4> m_views{};
    std::array<QSplitter*, 2> m_rowSplitters{};
    QSplitter* m_splitter;
    CColorBar* m_colorBar;
    CImageView* m_active = nullptr;
    int m_rows = 1, m_cols = 1;
    bool m_coords = false;
    bool m_scrollBars = true;
    bool m_firstShow = true;
};

} // namespace tarnu
