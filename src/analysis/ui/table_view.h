#pragma once
/// `CTableView`: the list of a table document: a label column and the kind's data columns, edited
/// in place (text, typed points and sizes, drop-down lists of classes, a colour dialog for colour
/// cells, check boxes for enabled rows), sorted by clicking a header (a second click reverses),
/// with columns hidden and shown through the Column Settings dialog, rows copied as text and
/// pasted from worksheets, tab-separated text or palettes, and printed.
#include "platform/command.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QListWidget;
class QMimeData;
class QPainter;
class QPrinter;

namespace tarnu {

class CTableDoc;
class Table;

/// Command ids of table views and table documents.
namespace tablecmd {
constexpr int kGoTo = 40099, kDelete = 40100, kDendrogram = 40102, kChooseColumns = 40106;
constexpr int kMaster = 40067, kSlave = 40068, kBoth = 40069;
constexpr int kLinear = 40077, kQuadratic = 40078, kCubic = 40079;
constexpr int kParallelepiped = 40080, kCentroid = 40081, kMaximumLikelihood = 40082;
constexpr int kChangeView = 40101, kLegend = 40103, kAttachTable = 40104, kTestTable = 40105;
constexpr int kPrint = 57607, kPrintPreview = 57609, kCopy = 57634, kPaste = 57637, kSelectAll = 57642;
} // namespace tablecmd

/// The MIME types a table view pastes: worksheet fragments ("Wk1") and palettes.
QString wk1MimeType();

/// The rows and columns of a table for a QTableView, in the view's sort order.
class TableModel final : public QAbstractTableModel {
public:
    explicit TableModel(CTableDoc& doc, QObject* parent = nullptr);

    CTableDoc& document() const { return m_doc; }
    Table& table() const;
    /// The table row shown at a view row, and back.
    int tableRow(int viewRow) const;
    int viewRow(int tableRow) const;
    /// Sorts by a column (-1: row order).
    void sortBy(int column, bool ascending);
    int sortColumn() const { return m_sortColumn; }
    bool ascending() const { return m_ascending; }
    /// After the table changed from elsewhere (rows added or deleted): shows it again, sorted
    /// as before.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    /// Tells the user why an edit was refused.
    std::function<void(const QString&)> onMessage;
    /// Called after every change the view makes to the table.
    std::function<void()> onChanged;

private:
    void changed(int rowsBefore);

    CTableDoc& m_doc;
    std::vector<int> m_order;
    int m_sortColumn = -1;
    bool m_ascending = true;
};

/// Editors of the cells: a drop-down list for class and merge columns (8 entries visible), a
/// line for everything else.
class TableDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    /// Colour cells are a framed swatch of their colour.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

/// What a table view needs from the image views its table refers to (the workbench fills it;
/// empty functions mean the view cannot do that).
struct TableViewHooks {
    /// Go To on a training-set row: shows the row's upper-left point in the linked image view.
    std::function<bool(CTableDoc&, int tableRow)> goTo;
    /// The Insert key: fills the next free row from the linked image views; returns the row.
    std::function<int(CTableDoc&)> insertFromViews;
    /// Tells other windows that the table changed (marks on image views, linked tables).
    std::function<void(CTableDoc&)> changed;
    std::function<void(const QString&)> message;
    /// The selection changed: what the menus offer may have changed.
    std::function<void()> selectionChanged;
};

class CTableView final : public QTableView, public CommandTarget {
    Q_OBJECT
public:
    explicit CTableView(CTableDoc& doc, QWidget* parent = nullptr);
    using QTableView::edit;

    TableModel& tableModel() const { return *m_model; }
    CTableDoc& document() const;
    void setHooks(std::shared_ptr<const TableViewHooks> hooks) { m_hooks = std::move(hooks); }
    /// Shows the table again after a change made elsewhere.
    void reload();

    /// The table rows of the selection, in view order.
    std::vector<int> selectedTableRows() const;
    /// The shown columns in their visual order.
    std::vector<int> shownColumns() const;
    void setColumnShown(int column, bool shown);
    /// Sizes every shown column to its content and header.
    void autoFit();
    /// Sorts as a click on a column's header does (the same column again reverses).
    void clickHeader(int column);

    /// The copy data of the selected rows: their text (and a worksheet of point tables).
    std::unique_ptr<QMimeData> makeCopyData() const;
    void copy() const;
    /// Pastes a worksheet or tab-separated text into a point table (from the selected row, else
    /// the next free row) or a palette into a class table; false when nothing was pasted.
    bool paste(const QMimeData* data);
    bool canPaste(const QMimeData* data) const;
    /// Deletes the selected rows (not all of them).
    bool deleteSelected();
    /// Delete and Backspace: clears the position columns of the selected rows.
    bool clearSelectedPositions();
    /// The Column Settings dialog (modal).
    void chooseColumns();
    /// Draws the table (headers and every row) on pages; returns the number of pages.
    int paintPages(QPainter& painter, const QRect& page, int onlyPage = -1) const;
    void print(QPrinter& printer) const;
    void printPreview();

    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

signals:
    /// The view switches to the dendrogram (command 40102).
    void dendrogramRequested();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    void afterChange();
    void message(const QString& text) const;

    TableModel* m_model;
    std::shared_ptr<const TableViewHooks> m_hooks;
};

/// "Column Settings": the columns with Show and Hide buttons and AutoFit.
class ColumnSettingsDlg final : public QDialog {
    Q_OBJECT
public:
    ColumnSettingsDlg(CTableView& view, QWidget* parent = nullptr);
    QListWidget* list() const { return m_list; }
    QCheckBox* autoFit() const { return m_autoFit; }
    void showSelected(bool shown);

private:
    CTableView& m_view;
    QListWidget* m_list;
    QCheckBox* m_autoFit;
};

} // namespace tarnu
