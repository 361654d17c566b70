#pragma once
/// `CMultiImageFrame`: the window of a set. A stack shows one image at a time (stepped with Tab,
/// the selector bar's list, or animated); a tile shows every image in rows of panes. Each image
/// has its own display record (stretch and palette) and view; the views of a stack share zoom,
/// scroll position, selection and cursor as the shown image changes. The frame holds the
/// selector bar and answers the set's keys (1-9, k, m, R, G, B, Tab, space) and commands. Paste
/// puts a palette from the clipboard onto the current image; a palette dropped on an image's
/// view goes onto that image.
#include "display/view_display.h"
#include "image/geometry.h"
#include "platform/command.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QSplitter;
class QStackedWidget;
class QPainter;
class QPrinter;

namespace tarnu {

class CDoc;
class CImageDoc;
class CImageView;
class CMultiImageDoc;
class CSelectorBar;
struct StretchBlock;
struct PixelPoint;

/// Command ids of set frames.
namespace setcmd {
constexpr int kConnect = 40019;
constexpr int kTransectStack = 40022, kMean = 40023, kScattergram = 40024, kComposite = 40025;
constexpr int kLoop = 40083, kAnimate = 40084, kProfile = 40086, kAddImages = 40087, kRemoveImage = 40088;
constexpr int kSaveSet = 40089, kSelectorAll = 40090;
} // namespace setcmd

/// What a set frame may do beyond its own set (installSetUi connects them to the workbench;
/// tests set their own). A hook left empty means the frame cannot do that.
struct SetHooks {
    /// Shows a new document (an operation's result) in a window of its own.
    std::function<CDoc*(std::unique_ptr<CDoc>)> adoptDocument;
    /// Shows a new colour composite with a stretch table per channel (null: none).
    std::function<void(std::unique_ptr<CImageDoc>, const std::array<const StretchBlock*, 3>&)> showComposite;
    /// The open images that could join the set (its size, not already in it).
    std::function<std::vector<CImageDoc*>(const CMultiImageDoc&)> candidates;
    /// The spectral profile of a pixel changed (the live chart follows).
    std::function<void(CMultiImageDoc&, PixelPoint)> profile;
    /// A pane's cursor moved (linked cursors of other frames follow).
    std::function<void(CImageView&, PixelPoint)> cursorMoved;
    /// Saves the set under a new name.
    std::function<void(CMultiImageDoc&)> saveAs;
    /// Tells the user something.
    std::function<void(const QString&)> message;
    /// "Apply stretches to new documents".
    std::function<bool()> stretchOutput;
    /// The page setup's "Max Stack Images": rows and columns of the grid a printed stack fills
    /// on each page. Unset: 4 x 4, as in a new program.
    std::function<std::pair<int, int>()> stackPageGrid;
};

class CMultiImageFrame final : public QWidget, public ChildFrame, public CommandTarget {
    Q_OBJECT
public:
    static constexpr int kDefaultInterval = 500;

    CMultiImageFrame(CMultiImageDoc& set, StatusPanes* panes, std::shared_ptr<const SetHooks> hooks = {},
                     QWidget* parent = nullptr);
    ~CMultiImageFrame() override;

    /// The commands of set frames, for the menus.
    static std::span<const CommandInfo> commands();

    CMultiImageDoc& document() const { return m_set; }
    CSelectorBar* selectorBar() const { return m_bar; }
    /// The images at full size: one for a stack, the tile's rows and columns of panes, with the
    /// selector bar above. The main window fits a new window to it within its area.
    QSize sizeHint() const override;
    /// The view of image i, or null.
    CImageView* view(int image) const;
    CViewDisplay& displayRecord(int image) { return *m_displays[static_cast<std::size_t>(image)]; }
    /// The image shown (stack) or of the active pane (tile).
    int currentImage() const;
    CImageView* activeView() const { return view(currentImage()); }

    /// Stack: shows an image (keeping zoom, scroll position, selection and cursor).
    void showImage(int image);
    /// Tab and Shift+Tab, and each tick of the animation: the next or previous image of a
    /// stack (wrapping), or the next or previous pane of a tile.
    void step(int delta);
    /// Tile: makes a pane active.
    void activatePane(int image);

    // ---- selector ------------------------------------------------------------------------
    /// Keys 1-9 (position 0-8), k and m (shift 1, -1), R, G, B (0, 1, 2) and Selector All; each
    /// refreshes the bar and the caption.
    bool moveCurrentTo(int position);
    bool shiftCurrent(int delta);
    bool swapCurrentWith(int position);
    void selectorAll();
    void toggleImage(int image);

    // ---- animation -----------------------------------------------------------------------
    bool animating() const { return m_timer.isActive(); }
    int interval() const { return m_interval; }
    /// Starts the animation with an interval (1 to 10000 ms); stacks only.
    void startAnimation(int intervalMs);
    void stopAnimation();
    void toggleAnimation();

    // ---- members -------------------------------------------------------------------------
    /// After members were added or removed: the views are made again.
    void membersChanged();
    /// After the members' images changed (filtered in place, reflected) or their display
    /// records did: every view is drawn again.
    void imagesChanged();
    void removeCurrentImage();

    // ---- stretches and operations ------------------------------------------------------------
    /// Automatic stretch (command kind) of every image over the current view's area selection.
    bool stretchAll(int kind);
    void clearStretches();
    void redisplay();
    /// Reflects each image of the selector order (flag 1 rows mirrored, 2 row order reversed, 3
    /// both); false when there was none to reflect.
    bool reflectSelected(int flags);
    /// Mean image and composite of the selector's images: the new document, or null.
    CDoc* makeMean();
    bool makeComposite();
    /// The area the current view's selection covers (empty: the whole image).
    Rect operationArea() const;

    // ---- printing ------------------------------------------------------------------------
    /// The rows and columns of a printed stack's page (the page setup's "Max Stack Images").
    std::pair<int, int> stackGrid() const;
    /// Pages needed with the page setup's rows and columns for stacks.
    int pageCount(int stackRows, int stackCols) const;
    /// Draws page (1-based) of the set into pageRect.
    void paintPage(QPainter& painter, const QRect& pageRect, int page, int stackRows, int stackCols);

    // ---- ChildFrame, CommandTarget ---------------------------------------------------------
    CommandTarget* activeViewTarget() override;
    int selectionMode() const override;
    QString caption() const override;
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

signals:
    /// The shown image, the active pane or the selector changed.
    void selectorChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void build();
    void refresh();
    bool handleKey(QKeyEvent* e);
    void viewActivated(CImageView* v);
    void animateTick();
    void refreshAllViews();
    void printSet(QPrinter& printer);

    CMultiImageDoc& m_set;
    StatusPanes* m_panes;
    std::shared_ptr<const SetHooks> m_hooks;
    std::vector<std::unique_ptr<CViewDisplay>> m_displays;
    std::vector<CImageView*> m_views;
    CSelectorBar* m_bar;
    QWidget* m_body = nullptr;
    QStackedWidget* m_stack = nullptr;
    int m_activePane = 0;
    QTimer m_timer;
    int m_interval = kDefaultInterval;
    bool m_firstShow = true;
    bool m_profileOn = false;
    std::unique_ptr<CommandTarget> m_paneCommands;
};

} // namespace tarnu
