#pragma once
/// The window of the scientific file browser: `CHDFFrame` splits its client area into the tree of
/// the file's contents (`CHDFTree`, a quarter of the width) and the list of the chosen node's
/// objects (`CHDFView`) with the columns "Name", "Data type", "Size" and "Attributes". From the
/// list the user opens objects as images ("Open Items", also a double click or Enter), as a set
/// ("Open Connected") or as text of their properties ("Open Properties"); a right click offers
/// the three as a pop-up menu. Holding Ctrl while choosing opens directly. The opening itself
/// is the workbench's (BrowserHooks): the browser only says which rows and how.
#include "image/hdf_doc.h"
#include "platform/command.h"

#include <QIcon>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSplitter;

namespace tarnu {

/// Command ids of the browser.
namespace browsercmd {
constexpr int kOpenItems = 40095, kOpenConnected = 40096, kOpenProperties = 40097;
constexpr int kSelectAll = 57642; // the Edit menu's "Select &All"
} // namespace browsercmd

inline constexpr CommandInfo kBrowserCommands[] = {
    {browsercmd::kOpenItems, "Open Items", "Open the selected objects as images (others as their properties)"},
    {browsercmd::kOpenConnected, "Open Connected", "Open the selected objects as a set of images"},
    {browsercmd::kOpenProperties, "Open Properties", "Open the properties of the selected objects as text"},
};

/// What the browser asks of the workbench.
struct BrowserHooks {
    /// Opens rows of the list (item indices, in list order) in a mode; direct is set when Ctrl
    /// was held while the command was chosen.
    std::function<void(CHDFDoc&, const std::vector<int>& items, BrowseMode mode, bool direct)> open;
};

/// The icon of an item in the tree and the list: heading, image, table or text.
QIcon browserIcon(const BrowserItem& item);

/// The four texts of an item's list row: name, data type, size and attribute count.
QStringList browserRowTexts(const BrowserItem& item);

/// The tree of the file's contents: one node per item, nested by level; headings shown expanded
/// or collapsed as their state says (collapsed at first).
class CHDFTree final : public QTreeWidget {
    Q_OBJECT
public:
    explicit CHDFTree(CHDFDoc& doc, QWidget* parent = nullptr);

    /// The node of an item, or null.
    QTreeWidgetItem* node(int item) const;
    /// The item of the chosen node (-1 when none).
    int currentNode() const;
    /// Chooses a node (its parents opened so that it is seen); the list follows.
    void chooseNode(int item);

signals:
    /// The chosen node changed.
    void nodeChosen(int item);

private:
    std::vector<QTreeWidgetItem*> m_nodes;
};

/// The list of the chosen node's objects.
class CHDFView final : public QTreeWidget, public CommandTarget {
    Q_OBJECT
public:
    CHDFView(CHDFDoc& doc, std::shared_ptr<const BrowserHooks> hooks, QWidget* parent = nullptr);

    CHDFDoc& document() const { return m_doc; }
    /// Lists these items, each sized column fitted to its contents.
    void showItems(const std::vector<int>& items);
    /// The items listed, in list order.
    std::vector<int> listedItems() const;
    /// The items of the selected rows, in list order.
    std::vector<int> selectedItems() const;
    /// Selects the rows of these items (and no others).
    void selectItems(const std::vector<int>& items);
    /// Hands the selected rows to the workbench; false when none is selected.
    bool openSelected(BrowseMode mode, bool direct);
    /// The pop-up menu of the right button: the three open commands, enabled as the commands.
    QMenu* makePopupMenu(QWidget* parent);

    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

signals:
    /// A heading row was opened (double click or Enter on it alone): the tree goes there.
    void headingOpened(int item);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    /// Double click and Enter: a heading alone goes into the heading, anything else opens.
    void activate(bool direct);

    CHDFDoc& m_doc;
    std::shared_ptr<const BrowserHooks> m_hooks;
};

class CHDFFrame final : public QWidget, public ChildFrame, public CommandTarget {
    Q_OBJECT
public:
    /// The share of the width the tree takes.
    static constexpr int kTreeShare = 4;

    CHDFFrame(CHDFDoc& doc, std::shared_ptr<const BrowserHooks> hooks, QWidget* parent = nullptr);

    CHDFDoc& document() const { return m_doc; }
    CHDFTree* tree() const { return m_tree; }
    CHDFView* list() const { return m_list; }
    QSplitter* splitter() const { return m_splitter; }

    /// "Select &All": every row of the list, which becomes the active pane.
    void selectAll();

    CommandTarget* activeViewTarget() override;
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;
    /// Room for the tree's headings and a list of a dozen rows with their four columns.
    QSize sizeHint() const override { return {820, 400}; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    /// Gives the tree its quarter of the width, until the user moves the divider.
    void fitPanes();

    CHDFDoc& m_doc;
    QSplitter* m_splitter;
    CHDFTree* m_tree;
    CHDFView* m_list;
    bool m_userSized = false;
    bool m_fitting = false;
};

} // namespace tarnu
