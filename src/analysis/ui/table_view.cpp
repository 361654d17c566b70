/*
 * Shows a table document as an editable, sortable Qt table and carries its table commands.
 * TableModel keeps m_order, the table rows in sorted order, and maps view rows to table rows
 * through it; after a change of row count, reload or changed must run so that m_order covers the
 * table again. TableDelegate paints colour columns as swatches and edits choice columns with a
 * combo box that passes choice indices back through setData. CTableView handles sorting,
 * selection, copy and paste, row deletion, printing, the Insert and Delete keys, and the table
 * commands, and it reports changes and messages through its hooks. ColumnSettingsDlg shows and
 * hides the view's columns.
 */
#include "analysis/ui/table_view.h"

#include "analysis/table_clipboard.h"
#include "analysis/table_doc.h"
#include "analysis/ui/table_marks.h"
#include "display/clip_image.h"
#include "display/ui/image_view.h" // view_mime.h needs the complete view
#include "display/ui/view_mime.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ss(const QString& s) { return s.toUtf8().toStdString(); }

// Colours are packed with red in the low byte; bgrOf is the inverse, so QColor(255, 128, 0) gives
// 0x000080FF.
QColor colourOf(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
std::uint32_t bgrOf(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
}

// Class and Merge cells are edited as an index into the column's choices, not as text.
bool isChoice(CellKind k) { return k == CellKind::Class || k == CellKind::Merge; }

// The span points into the array's own bytes, so it is valid only while the array lives unchanged.
std::span<const std::byte> bytesOf(const QByteArray& a) {
    return {reinterpret_cast<const std::byte*>(a.constData()), static_cast<std::size_t>(a.size())};
}

} // namespace

QString wk1MimeType() { return QStringLiteral("application/x-wk1"); }

// ---- the model ---------------------------------------------------------------------------------

TableModel::TableModel(CTableDoc& doc, QObject* parent) : QAbstractTableModel(parent), m_doc(doc) { reload(); }

// The document must hold a table, since its pointer is dereferenced unchecked.
Table& TableModel::table() const { return *m_doc.table(); }

int TableModel::tableRow(int viewRow) const {
    // A view row outside m_order maps to -1, and callers treat that as no row.
    return viewRow >= 0 && viewRow < static_cast<int>(m_order.size()) ? m_order[static_cast<std::size_t>(viewRow)] : -1;
}

int TableModel::viewRow(int tableRow) const {
    // This is a linear search, and a table row missing from the order gives -1.
    const auto it = std::find(m_order.begin(), m_order.end(), tableRow);
    return it == m_order.end() ? -1 : static_cast<int>(it - m_order.begin());
}

void TableModel::sortBy(int column, bool ascending) {
    // The whole order changes, so the model is reset rather than reporting moved rows.
    beginResetModel();
    m_sortColumn = column;
    m_ascending = ascending;
    m_order = sortedRows(table(), column, ascending);
    endResetModel();
}

// This sorts again with the current column and direction, which rebuilds m_order after rows are
// added or deleted elsewhere.
void TableModel::reload() { sortBy(m_sortColumn, m_ascending); }

int TableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int TableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table().columnCount(); }

QVariant TableModel::data(const QModelIndex& index, int role) const {
    const int row = tableRow(index.row());
    if (row < 0) return {};
    const Table& t = table();
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (t.cellKind(col) == CellKind::Colour) return {};
        return qs(t.cellText(row, col));
    case Qt::EditRole:
        // The delegate's combo box looks up this index with findData.
        if (isChoice(t.cellKind(col))) return t.choiceIndex(row, col);
        return qs(t.cellEditText(row, col));
    case Qt::ToolTipRole: return qs(t.cellText(row, col));
    case Qt::CheckStateRole:
        if (col == 0 && t.hasCheckBoxes()) return t.rowChecked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole:
        if (auto c = t.cellColour(row, col)) return QBrush(colourOf(*c));
        return {};
    case Qt::TextAlignmentRole: {
        const CellKind k = t.cellKind(col);
        // Number, Count, Residual and MeanTd columns are right-aligned; all others are
        // left-aligned.
        if (k == CellKind::Number || k == CellKind::Count || k == CellKind::Residual || k == CellKind::MeanTd)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    default: return {};
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const auto headers = table().headers();
    return section >= 0 && section < static_cast<int>(headers.size()) ? qs(headers[static_cast<std::size_t>(section)])
                                                                      : QVariant();
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int row = tableRow(index.row());
    if (row < 0) return f;
    const Table& t = table();
    // Colour cells get no item editor; CTableView::edit chooses their colour with the colour
    // dialog instead.
    if (t.cellEditable(row, index.column()) && t.cellKind(index.column()) != CellKind::Colour) f |= Qt::ItemIsEditable;
    if (index.column() == 0 && t.hasCheckBoxes()) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const int row = tableRow(index.row());
    if (row < 0) return false;
    Table& t = table();
    // An edit can grow the table, so the row count is taken first for changed.
    const int before = t.rows();
    const int col = index.column();
    if (role == Qt::CheckStateRole && col == 0 && t.hasCheckBoxes()) {
        t.setRowChecked(row, value.toInt() == Qt::Checked);
    } else if (role == Qt::EditRole) {
        // The combo box passes an int, which goes to setChoice. A text editor passes a string,
        // which goes to setCellText even for choice columns.
        Result r = isChoice(t.cellKind(col)) && value.typeId() == QMetaType::Int
                       ? t.setChoice(row, col, value.toInt())
                       : t.setCellText(row, col, ss(value.toString()));
        if (!r) {
            if (onMessage) onMessage(qs(r.text()));
            return false;
        }
    } else if (role == Qt::BackgroundRole) {
        if (!t.setColour(row, bgrOf(value.value<QColor>()))) return false;
    } else {
        return false;
    }
    changed(before);
    // The whole view row, from column 0 to the last, is reported changed.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

void TableModel::changed(int rowsBefore) {
    m_doc.SetModifiedFlag(true);
    if (table().rows() != rowsBefore) {
        // The table grew: the new empty rows go after the others, whatever the sort.
        beginInsertRows({}, rowsBefore, table().rows() - 1);
        // Before 10 rows and after 12 gives view rows 10 and 11, with table rows 10 and 11
        // appended to m_order.
        for (int r = rowsBefore; r < table().rows(); ++r) m_order.push_back(r);
        endInsertRows();
    }
    // The view sets onChanged to afterChange, which passes the document to the changed hook.
    if (onChanged) onChanged();
}

// ---- the delegate ------------------------------------------------------------------------------

void TableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const TableModel*>(index.model());
    if (model->table().cellKind(index.column()) != CellKind::Colour) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // A selected colour cell is filled with the highlight first; a cell with no colour shows
    // nothing else.
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, option.palette.highlight());
    const QVariant colour = index.data(Qt::BackgroundRole);
    if (!colour.isValid()) return;
    const QRect swatch = option.rect.adjusted(3, 3, -3, -3);
    painter->fillRect(swatch, colour.value<QBrush>());
    painter->setPen(QColor(96, 96, 96));
    painter->drawRect(swatch.adjusted(0, 0, -1, -1));
}

QWidget* TableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const auto* model = static_cast<const TableModel*>(index.model());
    const Table& t = model->table();
    if (!isChoice(t.cellKind(index.column()))) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->setMaxVisibleItems(8);
    // Class columns get a leading blank item holding -1, which setChoice receives when the blank
    // is picked.
    if (t.cellKind(index.column()) == CellKind::Class) box->addItem(QString(), -1);
    const auto choices = t.choices(index.column());
    for (std::size_t i = 0; i < choices.size(); ++i) box->addItem(qs(choices[i]), static_cast<int>(i));
    return box;
}

void TableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        const int at = box->findData(index.data(Qt::EditRole).toInt());
        // An index that no item holds selects the first item, which is the blank in Class columns.
        box->setCurrentIndex(std::max(at, 0));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TableDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // The int data sends setData down its setChoice path.
        model->setData(index, box->currentData().toInt(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// ---- the view ----------------------------------------------------------------------------------

CTableView::CTableView(CTableDoc& doc, QWidget* parent) : QTableView(parent), m_model(new TableModel(doc, this)) {
    setModel(m_model);
    setItemDelegate(new TableDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    verticalHeader()->hide();
    // The row height is the font height plus 6, and the row numbers are hidden.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(true);
    // No sort indicator shows until the first header click.
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    setWordWrap(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CTableView::clickHeader);
    m_model->onMessage = [this](const QString& text) { message(text); };
    m_model->onChanged = [this] { afterChange(); };
    // A cell that now holds more than its column shows widens the column.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int c = from.column(); c <= to.column(); ++c)
            if (!isColumnHidden(c)) setColumnWidth(c, std::max(columnWidth(c), sizeHintForColumn(c)));
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_hooks && m_hooks->selectionChanged) m_hooks->selectionChanged();
    });
    autoFit();
}

CTableDoc& CTableView::document() const { return m_model->document(); }

void CTableView::reload() {
    m_model->reload();
    viewport()->update();
}

void CTableView::message(const QString& text) const {
    if (m_hooks && m_hooks->message) m_hooks->message(text);
}

void CTableView::afterChange() {
    if (m_hooks && m_hooks->changed) m_hooks->changed(document());
}

void CTableView::clickHeader(int column) {
    // Clicking the sorted column again flips its direction, and any other column starts ascending.
    const bool ascending = m_model->sortColumn() == column ? !m_model->ascending() : true;
    m_model->sortBy(column, ascending);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

std::vector<int> CTableView::selectedTableRows() const {
    std::set<int> viewRows;
    // There is one selected index per cell, and the set reduces them to distinct view rows in
    // ascending order. The result therefore follows the screen order, not table-row order.
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) viewRows.insert(i.row());
    std::vector<int> rows;
    for (int v : viewRows) rows.push_back(m_model->tableRow(v));
    return rows;
}

std::vector<int> CTableView::shownColumns() const {
    std::vector<int> cols;
    const QHeaderView* h = horizontalHeader();
    // The header's visual order is followed, so copies and prints use the on-screen column order.
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!isColumnHidden(logical)) cols.push_back(logical);
    }
    return cols;
}

void CTableView::setColumnShown(int column, bool shown) { setColumnHidden(column, !shown); }

void CTableView::autoFit() {
    resizeColumnsToContents();
    // An empty table still shows its headers whole.
    for (int c = 0; c < m_model->columnCount(); ++c)
        setColumnWidth(
            c, std::max(columnWidth(c), horizontalHeader()->fontMetrics().horizontalAdvance(
                                            m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
                                            24));
}

std::unique_ptr<QMimeData> CTableView::makeCopyData() const {
    auto data = std::make_unique<QMimeData>();
    const std::vector<int> rows = selectedTableRows();
    const std::vector<int> cols = shownColumns();
    const std::string text = tableRowsText(m_model->table(), rows, cols);
    data->setText(qs(text));
    // Plain text and tab-separated values carry the same selected rows and shown columns.
    data->setData(QStringLiteral("text/tab-separated-values"), QByteArray::fromStdString(text));
    // A class result table's copy carries its legend as a drawing too.
    if (const auto* result = dynamic_cast<const ClassResultTable*>(&m_model->table()))
        data->setData(QStringLiteral("image/svg+xml"), legendSvg(*result));
    return data;
}

void CTableView::copy() const {
    if (selectedTableRows().empty()) return;
    // The clipboard takes ownership of the released data.
    QApplication::clipboard()->setMimeData(makeCopyData().release());
}

bool CTableView::canPaste(const QMimeData* data) const {
    if (!data) return false;
    const Table& t = m_model->table();
    // Position tables accept WK1 data or any text, class tables accept only a palette, and other
    // kinds accept nothing.
    if (t.hasPositions()) return data->hasFormat(wk1MimeType()) || data->hasText();
    if (t.kind() == TableKind::Class) return data->hasFormat(QString::fromLatin1(mime::kPalette));
    return false;
}

bool CTableView::paste(const QMimeData* data) {
    if (!canPaste(data)) return false;
    Table& t = m_model->table();
    const int before = t.rows();
    if (t.kind() == TableKind::Class) {
        const auto entries = readLogicalPalette(bytesOf(data->data(QString::fromLatin1(mime::kPalette))));
        if (!entries) return false;
        std::vector<std::uint32_t> colours;
        for (std::uint32_t argb : *entries)
            colours.push_back((argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16);
        if (!static_cast<ClassTable&>(t).setColours(colours)) return false;
    } else {
        std::vector<PastedRow> rows;
        if (data->hasFormat(wk1MimeType())) {
            // WK1 data takes precedence over text when the clipboard holds both.
            auto read = readWk1(bytesOf(data->data(wk1MimeType())));
            if (!read) return false;
            rows = std::move(*read);
        } else {
            rows = readTabText(ss(data->text()));
        }
        const std::vector<int> selected = selectedTableRows();
        // Pasting starts at the top selected row on screen, or at the table's next free row when
        // nothing is selected. A negative start or no pasted point fails.
        const int start = selected.empty() ? t.nextFreeRow() : selected.front();
        if (start < 0 || pastePoints(t, start, rows) == 0) return false;
    }
    document().SetModifiedFlag(true);
    // Pasting may add rows, and only then must m_order be rebuilt.
    if (t.rows() != before) m_model->reload();
    viewport()->update();
    afterChange();
    return true;
}

bool CTableView::deleteSelected() {
    const std::vector<int> rows = selectedTableRows();
    Table& t = m_model->table();
    // At least one row must stay, so a selection covering every row is refused.
    if (!t.canDeleteRows() || rows.empty() || static_cast<int>(rows.size()) >= t.rows()) return false;
    t.deleteRows(rows);
    document().SetModifiedFlag(true);
    // The selection is cleared before the reload, since its view rows would point at other table
    // rows afterwards.
    clearSelection();
    m_model->reload();
    afterChange();
    return true;
}

bool CTableView::clearSelectedPositions() {
    Table& t = m_model->table();
    const std::vector<int> rows = selectedTableRows();
    if (!t.hasPositions() || rows.empty()) return false;
    t.clearPositions(rows);
    document().SetModifiedFlag(true);
    viewport()->update();
    afterChange();
    return true;
}

void CTableView::chooseColumns() {
    ColumnSettingsDlg dlg(*this, this);
    dlg.exec();
}

// Returns the page count. An onlyPage of -1 paints every page; otherwise only that page is
// painted. No shown columns gives 0.
int CTableView::paintPages(QPainter& p, const QRect& page, int onlyPage) const {
    const Table& t = m_model->table();
    const std::vector<int> cols = shownColumns();
    if (cols.empty()) return 0;
    QFont font = p.font();
    const QFontMetrics fm(font, p.device());
    const int lineHeight = fm.height() * 5 / 4;
    // Column widths in proportion to the view's, filling the page width.
    double total = 0;
    for (int c : cols) total += std::max(1, columnWidth(c));
    std::vector<int> x{page.left()};
    // Widths are shared in proportion to the view's: columns 100 and 300 wide on an 800-pixel page
    // get 200 and 600.
    for (int c : cols) x.push_back(x.back() + static_cast<int>(page.width() * std::max(1, columnWidth(c)) / total));
    // One line per page is kept for the header. A 1000-pixel page with 20-pixel lines holds 49
    // rows, so 100 rows take 3 pages, and an empty table still prints one page of headers.
    const int perPage = std::max(1, page.height() / lineHeight - 1);
    const int rows = m_model->rowCount();
    const int pages = std::max(1, (rows + perPage - 1) / perPage);
    const auto headers = t.headers();
    QFont bold = font;
    bold.setBold(true);
    for (int pg = 0; pg < pages; ++pg) {
        if (onlyPage >= 0 && pg != onlyPage) continue;
        int y = page.top();
        p.setFont(bold);
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const QRect cell(x[i] + 2, y, x[i + 1] - x[i] - 4, lineHeight);
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(qs(headers[static_cast<std::size_t>(cols[i])]), Qt::ElideRight, cell.width()));
        }
        y += lineHeight;
        p.drawLine(page.left(), y, page.right(), y);
        p.setFont(font);
        for (int v = pg * perPage; v < std::min(rows, (pg + 1) * perPage); ++v) {
            const int row = m_model->tableRow(v);
            for (std::size_t i = 0; i < cols.size(); ++i) {
                const QRect cell(x[i] + 2, y, x[i + 1] - x[i] - 4, lineHeight);
                // Colour cells print as a filled bar with no text.
                if (auto colour = t.cellColour(row, cols[i])) {
                    p.fillRect(cell.adjusted(0, 2, 0, -2), colourOf(*colour));
                    continue;
                }
                const auto align = m_model->data(m_model->index(v, cols[i]), Qt::TextAlignmentRole).toInt();
                p.drawText(cell, align, fm.elidedText(qs(t.cellText(row, cols[i])), Qt::ElideRight, cell.width()));
            }
            y += lineHeight;
        }
    }
    return pages;
}

void CTableView::print(QPrinter& printer) const {
    QPainter p(&printer);
    const QRect page = p.viewport();
    // The first call paints page 0 and yields the count; each later page follows newPage.
    const int pages = paintPages(p, page, 0);
    for (int pg = 1; pg < pages; ++pg) {
        printer.newPage();
        paintPages(p, page, pg);
    }
}

void CTableView::printPreview() {
    QPrintPreviewDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Print Preview"));
    // The preview runs print again on its own printer each time it asks for pages.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { print(*printer); });
    dialog.exec();
}

bool CTableView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const int row = m_model->tableRow(index.row());
    Table& t = m_model->table();
    if (row >= 0 && t.cellKind(index.column()) == CellKind::Colour) {
        // Colour cells are not typed into: the colour dialog chooses their colour.
        if ((trigger == DoubleClicked || trigger == EditKeyPressed) && t.cellColour(row, index.column())) {
            const QColor chosen = QColorDialog::getColor(colourOf(*t.cellColour(row, index.column())), this);
            if (chosen.isValid()) m_model->setData(index, chosen, Qt::BackgroundRole);
        }
        // Returning false means no editor is opened for the cell.
        return false;
    }
    return QTableView::edit(index, trigger, event);
}

void CTableView::keyPressEvent(QKeyEvent* e) {
    if (state() != EditingState) {
        switch (e->key()) {
        case Qt::Key_Insert:
            // Insert is consumed even without a hook. A returned row at or above 0 is selected,
            // after a reload if the table grew.
            if (m_hooks && m_hooks->insertFromViews) {
                const int before = m_model->table().rows();
                const int row = m_hooks->insertFromViews(document());
                if (row >= 0) {
                    if (m_model->table().rows() != before) m_model->reload();
                    const int v = m_model->viewRow(row);
                    if (v >= 0) selectRow(v);
                    viewport()->update();
                    afterChange();
                }
            }
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // Delete and Backspace clear positions when they can; otherwise they fall through to
            // the default handling.
            if (clearSelectedPositions()) return;
            break;
        default: break;
        }
    }
    QTableView::keyPressEvent(e);
}

bool CTableView::handleCommand(int id) {
    switch (id) {
    // Every table command is reported handled even when it does nothing, such as Go To without
    // exactly one selected row.
    case tablecmd::kGoTo: {
        const auto rows = selectedTableRows();
        if (rows.size() == 1 && m_hooks && m_hooks->goTo) m_hooks->goTo(document(), rows.front());
        return true;
    }
    case tablecmd::kDelete: deleteSelected(); return true;
    // The view does not switch views itself; whatever connects to the signal does.
    case tablecmd::kDendrogram: emit dendrogramRequested(); return true;
    case tablecmd::kChooseColumns: chooseColumns(); return true;
    case tablecmd::kCopy: copy(); return true;
    case tablecmd::kPaste: paste(QApplication::clipboard()->mimeData()); return true;
    case tablecmd::kSelectAll: selectAll(); return true;
    case tablecmd::kPrint: {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) print(printer);
        return true;
    }
    case tablecmd::kPrintPreview: printPreview(); return true;
    default: return false;
    }
}

bool CTableView::updateCommand(int id, CommandState& state) {
    const Table& t = m_model->table();
    switch (id) {
    case tablecmd::kGoTo:
        // The conditions mirror those in handleCommand, so a menu item is enabled only when its
        // action would act.
        state.enabled =
            t.kind() == TableKind::TrainingSet && selectedTableRows().size() == 1 && m_hooks && m_hooks->goTo;
        return true;
    case tablecmd::kDelete: {
        const std::size_t n = selectedTableRows().size();
        state.enabled = t.canDeleteRows() && n > 0 && static_cast<int>(n) < t.rows();
        return true;
    }
    case tablecmd::kDendrogram:
        // Only ClassMeans and ClassLimitsResult tables offer the dendrogram, and the check mark is
        // always cleared here.
        state.enabled = t.kind() == TableKind::ClassMeans || t.kind() == TableKind::ClassLimitsResult;
        state.checked = false;
        return true;
    case tablecmd::kChooseColumns: state.enabled = true; return true;
    case tablecmd::kCopy: state.enabled = !selectedTableRows().empty(); return true;
    case tablecmd::kPaste: state.enabled = canPaste(QApplication::clipboard()->mimeData()); return true;
    case tablecmd::kSelectAll: state.enabled = t.rows() > 0; return true;
    case tablecmd::kPrint:
    case tablecmd::kPrintPreview: state.enabled = true; return true;
    default: return false;
    }
}

// ---- Column Settings ---------------------------------------------------------------------------

ColumnSettingsDlg::ColumnSettingsDlg(CTableView& view, QWidget* parent)
    : QDialog(parent), m_view(view), m_list(new QListWidget(this)),
      m_autoFit(new QCheckBox(QStringLiteral("&AutoFit"), this)) {
    setWindowTitle(QStringLiteral("Column Settings"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const int columns = view.tableModel().columnCount();
    for (int c = 0; c < columns; ++c) {
        auto* item =
            new QListWidgetItem(view.tableModel().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), m_list);
        // Each item holds its column index, and its check mark mirrors visibility. The items are
        // not user-checkable, so only the Show and Hide buttons change it.
        item->setData(Qt::UserRole, c);
        item->setCheckState(view.isColumnHidden(c) ? Qt::Unchecked : Qt::Checked);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    auto* show = new QPushButton(QStringLiteral("&Show"), this);
    auto* hide = new QPushButton(QStringLiteral("&Hide"), this);
    connect(show, &QPushButton::clicked, this, [this] { showSelected(true); });
    connect(hide, &QPushButton::clicked, this, [this] { showSelected(false); });
    // Turning AutoFit on refits at once; while it stays checked, each Show or Hide refits again.
    connect(m_autoFit, &QCheckBox::toggled, this, [this](bool on) {
        if (on) m_view.autoFit();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close is wired through rejected, so the dialog ends with reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* side = new QVBoxLayout;
    side->addWidget(show);
    side->addWidget(hide);
    side->addWidget(m_autoFit);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_list);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

void ColumnSettingsDlg::showSelected(bool shown) {
    for (QListWidgetItem* item : m_list->selectedItems()) {
        // Shown and hidden columns take effect at once; closing the dialog does not undo them.
        m_view.setColumnShown(item->data(Qt::UserRole).toInt(), shown);
        item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    }
    if (m_autoFit->isChecked()) m_view.autoFit();
}

} // namespace tarnu
