/*
 * A browser window that splits horizontally into a tree of the document's items and a list of the
 * objects under the chosen node. Each tree node and list row stores its item index as UserRole
 * data. Choosing a tree node emits nodeChosen, and the frame fills the list with the document's
 * ListedItems for that node. Opening a lone heading that has children emits headingOpened, which
 * the frame routes back to the tree's chooseNode, so the list follows. Every other activation or
 * menu command passes the selected indices to the hooks' open callback.
 */
#include "image/ui/hdf_frame.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

/// The icon of an object that opens as an image: a small framed grey ramp.
QIcon imageIcon() {
    // The static local runs the lambda on the first call only, so every later call returns the
    // same painted icon.
    static const QIcon icon = [] {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QLinearGradient g(2, 2, 14, 14);
        g.setColorAt(0, QColor(30, 60, 120));
        g.setColorAt(0.5, QColor(90, 160, 90));
        g.setColorAt(1, QColor(230, 220, 120));
        p.fillRect(2, 2, 12, 12, g);
        p.setPen(QColor(40, 40, 40));
        p.drawRect(1, 1, 13, 13);
        return QIcon(pm);
    }();
    return icon;
}

bool isHeading(const BrowserItem& it) { return it.kind == ItemKind::Heading; }

} // namespace

// The checks run in order, so a heading always gets the folder icon even if it also has a raster,
// and a raster item gets the image icon whatever its number type.
QIcon browserIcon(const BrowserItem& item) {
    QStyle* style = QApplication::style();
    if (isHeading(item)) return style->standardIcon(QStyle::SP_DirIcon);
    if (item.hasRaster()) return imageIcon();
    if (item.kind == ItemKind::Record || item.numberType == nt::kTable)
        return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    return style->standardIcon(QStyle::SP_FileIcon);
}

// The order must match the list's header labels: name, data type, size, attribute count.
QStringList browserRowTexts(const BrowserItem& item) {
    return {qs(item.name), qs(numberTypeName(item.numberType)),
            qs(itemSizeText(item.width, item.height, item.bands, item.numberType)), QString::number(item.attributes)};
}

// ---- CHDFTree ------------------------------------------------------------------------------

CHDFTree::CHDFTree(CHDFDoc& doc, QWidget* parent) : QTreeWidget(parent) {
    setObjectName("browserTree");
    setColumnCount(1);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    const auto& items = doc.Items();
    // Indexed by item index and pre-filled with null, so a child can look up its parent's node by
    // index.
    m_nodes.resize(items.size(), nullptr);
    // Items in list order: each goes under its parent, which came before it.
    for (int i = 0; i < doc.Count(); ++i) {
        const BrowserItem& it = items[static_cast<std::size_t>(i)];
        // Parent must be -1 for a top-level item or an index already visited in this loop, since
        // m_nodes holds only nodes made so far.
        const int parent = doc.Parent(i);
        auto* node =
            parent < 0 ? new QTreeWidgetItem(this) : new QTreeWidgetItem(m_nodes[static_cast<std::size_t>(parent)]);
        node->setText(0, qs(it.name));
        node->setToolTip(0, qs(it.name)); // names too long for the narrow tree
        node->setIcon(0, browserIcon(it));
        // The stored index links a node back to the document for currentNode and the change
        // handler below.
        node->setData(0, Qt::UserRole, i);
        node->setDisabled(!it.enabled);
        m_nodes[static_cast<std::size_t>(i)] = node;
    }
    // Expansion is applied in a second pass, once every node exists and has its children.
    for (int i = 0; i < doc.Count(); ++i)
        m_nodes[static_cast<std::size_t>(i)]->setExpanded(items[static_cast<std::size_t>(i)].open);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        // now is null when no node is current; -1 reports that case.
        emit nodeChosen(now ? now->data(0, Qt::UserRole).toInt() : -1);
    });
}

QTreeWidgetItem* CHDFTree::node(int item) const {
    // Any index outside the range, negative ones included, gives null, which makes chooseNode do
    // nothing.
    return item >= 0 && item < static_cast<int>(m_nodes.size()) ? m_nodes[static_cast<std::size_t>(item)] : nullptr;
}

int CHDFTree::currentNode() const { return currentItem() ? currentItem()->data(0, Qt::UserRole).toInt() : -1; }

void CHDFTree::chooseNode(int item) {
    QTreeWidgetItem* n = node(item);
    if (!n) return;
    // Opens every ancestor so the node is visible. setCurrentItem then emits nodeChosen through
    // currentItemChanged, unless the node was already current.
    for (QTreeWidgetItem* p = n->parent(); p; p = p->parent()) p->setExpanded(true);
    setCurrentItem(n);
    scrollToItem(n);
}

// ---- CHDFView ------------------------------------------------------------------------------

CHDFView::CHDFView(CHDFDoc& doc, std::shared_ptr<const BrowserHooks> hooks, QWidget* parent)
    : QTreeWidget(parent), m_doc(doc), m_hooks(std::move(hooks)) {
    setObjectName("browserList");
    setColumnCount(4);
    setHeaderLabels({"Name", "Data type", "Size", "Attributes"});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setSectionsMovable(false);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row, int) {
        if (!row) return;
        // The double click selected the row it hit; with Ctrl it toggled it, so make sure.
        row->setSelected(true);
        activate(QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
}

void CHDFView::showItems(const std::vector<int>& items) {
    // Invalid indices are skipped silently, so with 10 items the input {3, -1, 99} lists only item
    // 3.
    clear();
    const auto& all = m_doc.Items();
    for (int i : items) {
        if (i < 0 || i >= m_doc.Count()) continue;
        const BrowserItem& it = all[static_cast<std::size_t>(i)];
        auto* row = new QTreeWidgetItem(this, browserRowTexts(it));
        row->setIcon(0, browserIcon(it));
        row->setData(0, Qt::UserRole, i);
        // Numbers read best right-aligned, so that sizes and counts line up.
        row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        row->setDisabled(!it.enabled);
    }
    // NoUpdate makes the first row current without selecting it, so the open commands stay
    // disabled until the user selects a row.
    if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
}

std::vector<int> CHDFView::listedItems() const {
    std::vector<int> out;
    for (int r = 0; r < topLevelItemCount(); ++r) out.push_back(topLevelItem(r)->data(0, Qt::UserRole).toInt());
    return out;
}

std::vector<int> CHDFView::selectedItems() const {
    std::vector<int> out;
    for (int r = 0; r < topLevelItemCount(); ++r)
        if (topLevelItem(r)->isSelected()) out.push_back(topLevelItem(r)->data(0, Qt::UserRole).toInt());
    return out;
}

void CHDFView::selectItems(const std::vector<int>& items) {
    clearSelection();
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = topLevelItem(r);
        // A linear search per row: the cost grows with rows times requested items.
        if (std::find(items.begin(), items.end(), row->data(0, Qt::UserRole).toInt()) != items.end())
            row->setSelected(true);
    }
}

bool CHDFView::openSelected(BrowseMode mode, bool direct) {
    const std::vector<int> items = selectedItems();
    if (items.empty()) return false;
    // Returns true whenever something is selected, even if no open callback is set.
    if (m_hooks && m_hooks->open) m_hooks->open(m_doc, items, mode, direct);
    return true;
}

void CHDFView::activate(bool direct) {
    const std::vector<int> items = selectedItems();
    if (items.size() == 1) {
        const int only = items.front();
        // Only a single heading with children navigates. A heading without children, or several
        // rows, goes to Items mode.
        if (isHeading(m_doc.Items()[static_cast<std::size_t>(only)]) && !m_doc.Children(only).empty()) {
            emit headingOpened(only);
            return;
        }
    }
    openSelected(BrowseMode::Items, direct);
}

QMenu* CHDFView::makePopupMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const CommandInfo& c : kBrowserCommands) {
        QAction* a = menu->addAction(QString::fromUtf8(c.menuText));
        CommandState state;
        // Enabled state is captured now, while the menu is built, from whether any row is
        // selected.
        updateCommand(c.id, state);
        a->setEnabled(state.enabled);
        a->setStatusTip(QString::fromUtf8(c.prompt));
        const int id = c.id;
        connect(a, &QAction::triggered, this, [this, id] { handleCommand(id); });
    }
    return menu;
}

bool CHDFView::handleCommand(int id) {
    // Ctrl is read when the command fires, so holding it while choosing a menu entry opens
    // directly.
    const bool direct = QApplication::keyboardModifiers() & Qt::ControlModifier;
    switch (id) {
    case browsercmd::kOpenItems: openSelected(BrowseMode::Items, direct); return true;
    case browsercmd::kOpenConnected: openSelected(BrowseMode::Connected, direct); return true;
    case browsercmd::kOpenProperties: openSelected(BrowseMode::Properties, direct); return true;
    default: return false;
    }
}

bool CHDFView::updateCommand(int id, CommandState& state) {
    switch (id) {
    case browsercmd::kOpenItems:
    case browsercmd::kOpenConnected:
    case browsercmd::kOpenProperties: state.enabled = !selectedItems().empty(); return true;
    default: return false;
    }
}

void CHDFView::keyPressEvent(QKeyEvent* e) {
    // Enter with nothing selected falls through to the default key handling.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !selectedItems().empty()) {
        activate(e->modifiers() & Qt::ControlModifier);
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void CHDFView::contextMenuEvent(QContextMenuEvent* e) {
    // A right click on a row outside the selection chooses that row first, as lists do.
    if (e->reason() == QContextMenuEvent::Mouse)
        if (QTreeWidgetItem* row = itemAt(viewport()->mapFromGlobal(e->globalPos())); row && !row->isSelected()) {
            clearSelection();
            row->setSelected(true);
            // NoUpdate moves the current row without disturbing the selection just set.
            setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        }
    // Built after the selection is adjusted, so the menu's enabled states reflect the clicked row.
    // WA_DeleteOnClose frees the menu once it closes.
    QMenu* menu = makePopupMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

// ---- CHDFFrame -----------------------------------------------------------------------------

CHDFFrame::CHDFFrame(CHDFDoc& doc, std::shared_ptr<const BrowserHooks> hooks, QWidget* parent)
    : QWidget(parent), m_doc(doc) {
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_tree = new CHDFTree(doc, m_splitter);
    m_list = new CHDFView(doc, std::move(hooks), m_splitter);
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_list);
    // Stretch factors 1 and kTreeShare-1 (1:3 for 4) keep the panes in the same ratio when the
    // splitter itself gains or loses width.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, kTreeShare - 1);
    m_splitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    // Tree to list: a new node choice replaces the list's rows with that node's listed items.
    connect(m_tree, &CHDFTree::nodeChosen, this, [this](int item) { m_list->showItems(m_doc.ListedItems(item)); });
    // List to tree: opening a heading moves the tree there, which refills the list through the
    // connection above.
    connect(m_list, &CHDFView::headingOpened, m_tree, &CHDFTree::chooseNode);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // m_fitting is true only while fitPanes sets sizes, so moves made outside it mark the
        // layout as the user's and stop automatic fitting.
        if (!m_fitting) m_userSized = true;
    });
    // Must follow the connections so the initial choice already fills the list.
    m_tree->chooseNode(doc.FirstNode());
    // Focus given to the frame lands on the list, where Enter and the commands act.
    setFocusProxy(m_list);
}

void CHDFFrame::selectAll() {
    m_list->selectAll();
    m_list->setFocus();
}

CommandTarget* CHDFFrame::activeViewTarget() { return m_list; }

bool CHDFFrame::handleCommand(int id) {
    if (id != browsercmd::kSelectAll) return false;
    selectAll();
    return true;
}

bool CHDFFrame::updateCommand(int id, CommandState& state) {
    if (id != browsercmd::kSelectAll) return false;
    // Select All is enabled only when the list has rows.
    state.enabled = m_list->topLevelItemCount() > 0;
    return true;
}

void CHDFFrame::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fitPanes();
}

void CHDFFrame::fitPanes() {
    if (m_userSized) return;
    // The handle's width is excluded: a frame 820 wide with a 5-pixel handle gives 815, so the
    // tree gets 815/4 = 203 and the list 612.
    const int width = this->width() - m_splitter->handleWidth();
    // Before the frame has a real size the width can be zero or negative; fitting then waits for a
    // later resize.
    if (width <= 0) return;
    m_fitting = true;
    m_splitter->setSizes({width / kTreeShare, width - width / kTreeShare});
    m_fitting = false;
}

} // namespace tarnu
