/*
 * Hosts a table document in a frame that switches between the row list and a scrollable
 * dendrogram, and handles the commands that change a GCP or class result table. A QStackedWidget
 * holds the two pages, and a signal from each page switches to the other. The focus proxy follows
 * the shown page so keyboard input reaches it. Page-level commands go through activeViewTarget,
 * while handleCommand and updateCommand here cover insert mode, polynomial order and the legend,
 * marking the document modified and notifying the optional hooks.
 */
#include "analysis/ui/table_frame.h"

#include "analysis/table_doc.h"
#include "analysis/ui/dend_view.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarnu {
namespace {

// Rows with id 0 and no text carry no command; the trailing true appears exactly on the commands
// whose update sets a checked state.
constexpr CommandInfo kTableCommands[] = {
    {tablecmd::kGoTo, "&Go To\tCtrl+G", "Positions the cursor in the image at the location of this record"},
    {tablecmd::kDelete, "&Delete", "Delete the selected rows from the table"},
    {tablecmd::kChooseColumns, "Choose &Columns...", "Show or hide the columns of the table"},
    {tablecmd::kDendrogram, "&Dendrogram", "Show the classes as a dendrogram", true},
    {0, nullptr, nullptr},
    {tablecmd::kParallelepiped, "&Parallelepiped...", "Performs a parallelepiped classification"},
    {tablecmd::kCentroid, "&Centroid...", "Performs a centroid classification"},
    {tablecmd::kMaximumLikelihood, "&Maximum Likelihood...", "Performs a maximum likelihood classification"},
    {0, nullptr, nullptr},
    {tablecmd::kLegend, "&Legend", "Show or hide the legend", true},
    {tablecmd::kAttachTable, "&Attach Table...", "Attach accuracy assessment table"},
    {tablecmd::kTestTable, "&Test Table", "Performs an accuracy assessment"},
    {0, nullptr, nullptr},
    {tablecmd::kChangeView, "&Change View...", "Change the master or the slave image"},
    {tablecmd::kMaster, "&Master", "Insert from master image only", true},
    {tablecmd::kSlave, "&Slave", "Insert from slave image only", true},
    {tablecmd::kBoth, "&Both", "Insert from master & slave images", true},
    {tablecmd::kLinear, "&Linear", "Use a first order polynomial to model the coordinates", true},
    {tablecmd::kQuadratic, "&Quadratic", "Use a second order polynomial to model the coordinates", true},
    {tablecmd::kCubic, "&Cubic", "Use a third order polynomial to model the coordinates", true},
};

} // namespace

std::span<const CommandInfo> tableCommands() { return kTableCommands; }

CTableFrame::CTableFrame(CTableDoc& doc, std::shared_ptr<const TableFrameHooks> hooks, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_hooks(std::move(hooks)), m_stack(new QStackedWidget(this)),
      m_view(new CTableView(doc, this)), m_scroll(new QScrollArea(this)), m_dend(new CDendView(doc, this)) {
    // A default hooks object means later m_hooks-> uses never dereference null; each hook function
    // is still tested before it is called.
    if (!m_hooks) m_hooks = std::make_shared<TableFrameHooks>();
    m_view->setHooks(m_hooks);
    m_scroll->setWidget(m_dend);
    // The dendrogram grows to fill the scroll area, and because its minimum size equals its hint,
    // a window shorter than the tree gets scrollbars.
    m_scroll->setWidgetResizable(true);
    m_stack->addWidget(m_view);
    m_stack->addWidget(m_scroll);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    setFocusProxy(m_view);
    connect(m_view, &CTableView::dendrogramRequested, this, [this] { showDendrogram(true); });
    connect(m_dend, &CDendView::listRequested, this, [this] { showDendrogram(false); });
}

bool CTableFrame::dendrogramShown() const { return m_stack->currentWidget() == m_scroll; }

void CTableFrame::showDendrogram(bool shown) {
    const TableKind k = m_doc.kind();
    // Only class means and class limits result tables can show the tree; returning to the list is
    // always allowed.
    if (shown && k != TableKind::ClassMeans && k != TableKind::ClassLimitsResult) return;
    m_stack->setCurrentWidget(shown ? static_cast<QWidget*>(m_scroll) : m_view);
    setFocusProxy(shown ? static_cast<QWidget*>(m_dend) : m_view);
    if (shown) m_dend->update();
    setFocus();
}

void CTableFrame::reload() {
    m_view->reload();
    m_dend->update();
}

// Commands go to whichever page is shown, so the dendrogram's copy and print apply only while it
// is visible.
CommandTarget* CTableFrame::activeViewTarget() {
    return dendrogramShown() ? static_cast<CommandTarget*>(m_dend) : static_cast<CommandTarget*>(m_view);
}

bool CTableFrame::handleCommand(int id) {
    Table* t = m_doc.table();
    // With no table, or a table of the wrong kind for the command, false is returned so the
    // command can go to another target.
    if (!t) return false;
    auto* gcp = dynamic_cast<GcpTable*>(t);
    auto* result = dynamic_cast<ClassResultTable*>(t);
    switch (id) {
    case tablecmd::kMaster:
    case tablecmd::kSlave:
    case tablecmd::kBoth:
        if (!gcp) return false;
        // Insert mode is a bit set: 1 is master, 2 is slave and 3 is both, the same values
        // updateCommand tests.
        gcp->setInsertMode(id == tablecmd::kMaster ? 1 : id == tablecmd::kSlave ? 2 : 3);
        m_doc.SetModifiedFlag(true);
        return true;
    case tablecmd::kLinear:
    case tablecmd::kQuadratic:
    case tablecmd::kCubic:
        if (!gcp) return false;
        // Relies on the three order commands having consecutive ids starting at kLinear, which
        // gives orders 1, 2 and 3.
        gcp->setOrder(id - tablecmd::kLinear + 1);
        m_doc.SetModifiedFlag(true);
        // An order change repaints the list and calls the changed hook; an insert-mode change only
        // marks the document modified.
        m_view->viewport()->update();
        if (m_hooks->changed) m_hooks->changed(m_doc);
        return true;
    case tablecmd::kLegend:
        if (!result) return false;
        result->setLegendShown(!result->legendShown());
        m_doc.SetModifiedFlag(true);
        if (m_hooks->legendChanged) m_hooks->legendChanged(m_doc);
        return true;
    default: return false;
    }
}

bool CTableFrame::updateCommand(int id, CommandState& state) {
    const Table* t = m_doc.table();
    const auto* gcp = dynamic_cast<const GcpTable*>(t);
    const auto* result = dynamic_cast<const ClassResultTable*>(t);
    auto open = [&](const std::string& path) {
        // An empty path never counts as open; without an imageOpen hook, any non-empty path does.
        return !path.empty() && (!m_hooks->imageOpen || m_hooks->imageOpen(path));
    };
    switch (id) {
    case tablecmd::kMaster:
    case tablecmd::kSlave:
    case tablecmd::kBoth: {
        const int bits = id == tablecmd::kMaster ? 1 : id == tablecmd::kSlave ? 2 : 3;
        const bool master = gcp && open(gcp->masterPath()), slave = gcp && open(gcp->slavePath());
        // Each image named by the command's bits must be open: Both (3) needs master and slave,
        // while Master (1) needs only the master.
        state.enabled = gcp && ((bits & 1) == 0 || master) && ((bits & 2) == 0 || slave);
        state.checked = gcp && gcp->insertMode() == bits;
        return true;
    }
    case tablecmd::kLinear:
    case tablecmd::kQuadratic:
    case tablecmd::kCubic:
        state.enabled = gcp != nullptr;
        state.checked = gcp && gcp->order() == id - tablecmd::kLinear + 1;
        return true;
    case tablecmd::kLegend:
        state.enabled = result != nullptr;
        state.checked = result && result->legendShown();
        return true;
    // These need the classifiers, test-table attachment and the Rectify dialog, which this
    // version does not have yet.
    case tablecmd::kParallelepiped:
    case tablecmd::kCentroid:
    case tablecmd::kMaximumLikelihood:
    case tablecmd::kAttachTable:
    case tablecmd::kTestTable:
    case tablecmd::kChangeView: state.enabled = false; return true;
    default: return false;
    }
}

} // namespace tarnu
