#pragma once
/// `CTableFrame`: the window of a table document: its list view, which a class result table
/// can exchange for its dendrogram view, and the table document's own commands by kind (the
/// GCP table's insert mode and polynomial order, the class result table's legend, attached
/// test table and accuracy test, the training-set table's classifiers).
#include "analysis/ui/table_view.h"
#include "platform/command.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <span>

class QScrollArea;
class QStackedWidget;

namespace tarnu {

class CDendView;
class CTableDoc;

/// The commands of the table menu in their order.
std::span<const CommandInfo> tableCommands();

/// What a table frame asks of the workbench beyond its view's hooks.
struct TableFrameHooks : TableViewHooks {
    /// Whether an image view of a linked image is open (a GCP table's master or slave).
    std::function<bool(const std::string& path)> imageOpen;
    /// The legend was shown or hidden: the classified image's views repaint.
    std::function<void(CTableDoc&)> legendChanged;
};

class CTableFrame final : public QWidget, public ChildFrame, public CommandTarget {
    Q_OBJECT
public:
    explicit CTableFrame(CTableDoc& doc, std::shared_ptr<const TableFrameHooks> hooks = {}, QWidget* parent = nullptr);

    CTableDoc& document() const { return m_doc; }
    CTableView* view() const { return m_view; }
    CDendView* dendView() const { return m_dend; }
    /// Whether the dendrogram is shown instead of the list.
    bool dendrogramShown() const;
    void showDendrogram(bool shown);
    /// Shows the table again after a change made elsewhere.
    void reload();

    QSize sizeHint() const override { return {640, 360}; }

    CommandTarget* activeViewTarget() override;
    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

private:
    CTableDoc& m_doc;
    std::shared_ptr<const TableFrameHooks> m_hooks;
    QStackedWidget* m_stack;
    CTableView* m_view;
    QScrollArea* m_scroll;
    CDendView* m_dend;
};

} // namespace tarnu
