/*
 * Edits a custom filter document: a grid of kernel coefficients, combos for its odd row and column
 * counts, and gain and offset fields. KernelGrid paints the coefficients, floats one line edit
 * over the selected cell, and turns clicks, drags and navigation keys into signals that
 * CFilterForm handles. Typing only sets a dirty flag and marks the document modified; the value
 * reaches the document when it is committed, which happens on Enter, on a cell move, on a size
 * change or on a copy. Copy, paste and drag carry the whole filter as one binary block under a
 * single MIME type.
 */
#include "filters/ui/filter_form.h"

#include "display/ui/display_commands.h"
#include "display/ui/image_view.h" // view_mime.h needs the complete view
#include "display/ui/view_mime.h"
#include "filters/filter_doc.h"
#include "filters/filter_preferences.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnu {

// One MIME type, derived from the filter clipboard format, is shared by copy, drag, canPaste and
// paste.
QString filterMimeType() { return mimeTypeFor(kFilterClipboardFormat); }

// ---- the grid --------------------------------------------------------------------------------

KernelGrid::KernelGrid(const CFilterDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    // Clicks select cells without taking the focus from the edit box, which keeps its text.
    setFocusPolicy(Qt::NoFocus);
    // One editor serves every cell and is moved by placeEditor. The event filter installed on it
    // intercepts its mouse presses and navigation keys. It starts over the top-left cell.
    m_editor = new QLineEdit(this);
    m_editor->setObjectName("cell");
    m_editor->setAlignment(Qt::AlignRight);
    m_editor->setFrame(false);
    m_editor->installEventFilter(this);
    placeEditor(0, 0);
}

// Cells are fixed-size and laid out row by row. For example, row 2, column 3 starts at x = 3 ×
// kCellWidth and y = 2 × kCellHeight.
QRect KernelGrid::cellRect(int row, int column) const {
    return {column * kCellWidth, row * kCellHeight, kCellWidth, kCellHeight};
}

std::optional<std::pair<int, int>> KernelGrid::cellAt(QPoint p) const {
    // Negative coordinates are refused before dividing, because integer division truncates toward
    // zero; without this check, x = -5 would land in column 0.
    if (p.x() < 0 || p.y() < 0) return std::nullopt;
    const int column = p.x() / kCellWidth, row = p.y() / kCellHeight;
    if (row >= m_doc.GetRows() || column >= m_doc.GetColumns()) return std::nullopt;
    return std::pair{row, column};
}

void KernelGrid::placeEditor(int row, int column) {
    // Clamping keeps the selection inside a shrunken kernel: a selected row 6 in a kernel of 5
    // rows becomes row 4.
    m_row = std::clamp(row, 0, m_doc.GetRows() - 1);
    m_column = std::clamp(column, 0, m_doc.GetColumns() - 1);
    // The 2-pixel inset leaves the 2-pixel highlight frame drawn by paintEvent visible around the
    // editor.
    m_editor->setGeometry(cellRect(m_row, m_column).adjusted(2, 2, -2, -2)); // inside the highlight
    update();
}

void KernelGrid::kernelResized() {
    // The new size is applied first; re-placing the editor then clamps the selection into the new
    // row and column counts.
    updateGeometry();
    resize(sizeHint());
    placeEditor(m_row, m_column);
}

// The extra pixel keeps the last grid line, at columns × kCellWidth, inside the widget.
QSize KernelGrid::sizeHint() const { return {m_doc.GetColumns() * kCellWidth + 1, m_doc.GetRows() * kCellHeight + 1}; }

void KernelGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const int rows = m_doc.GetRows(), columns = m_doc.GetColumns();
    p.setPen(palette().text().color());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (r == m_row && c == m_column) continue; // the edit box shows it
            // The text is inset 4 pixels on the left and 6 on the right so that it does not touch
            // the grid lines.
            p.drawText(cellRect(r, c).adjusted(4, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter,
                       CFilterForm::formatValue(m_doc.GetCoefficient(r, c)));
        }
    p.setPen(palette().mid().color());
    // rows + 1 horizontal and columns + 1 vertical lines close every cell, including the last one.
    for (int r = 0; r <= rows; ++r) p.drawLine(0, r * kCellHeight, columns * kCellWidth, r * kCellHeight);
    for (int c = 0; c <= columns; ++c) p.drawLine(c * kCellWidth, 0, c * kCellWidth, rows * kCellHeight);
    p.setPen(QPen(palette().highlight().color(), 2));
    p.drawRect(cellRect(m_row, m_column).adjusted(1, 1, -1, -1));
}

void KernelGrid::mousePressEvent(QMouseEvent* e) {
    // Only a left press can start a drag. cellClicked is emitted for a press with any button over
    // a cell, and a press outside the kernel is ignored.
    m_pressed = e->button() == Qt::LeftButton;
    m_pressPos = e->position().toPoint();
    if (const auto cell = cellAt(m_pressPos)) emit cellClicked(cell->first, cell->second);
}

void KernelGrid::mouseMoveEvent(QMouseEvent* e) {
    if (m_pressed && (e->buttons() & Qt::LeftButton) &&
        (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Clearing the flag limits each press to one drag request, even though the mouse keeps
        // moving.
        m_pressed = false;
        emit dragRequested();
    }
}

bool KernelGrid::eventFilter(QObject* watched, QEvent* event) {
    // A click into the cell's box selects its text, so that typing replaces it (the caret
    // used to land before the "0").
    if (watched == m_editor && event->type() == QEvent::MouseButtonPress) {
        m_editor->setFocus(Qt::MouseFocusReason);
        m_editor->selectAll();
        // Returning true consumes the press, so the editor does not place its caret, and the whole
        // text stays selected.
        return true;
    }
    // Up, Down, Tab, Backtab and Enter are consumed and sent as a one-step move; the form wraps
    // the result around the edges. Left and Right are not taken, so they still move the caret
    // within the text.
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up: emit moveRequested(-1, 0); return true;
        case Qt::Key_Down: emit moveRequested(1, 0); return true;
        // Tab and Shift+Tab go from cell to cell rather than out of the grid.
        case Qt::Key_Tab: emit moveRequested(0, 1); return true;
        case Qt::Key_Backtab: emit moveRequested(0, -1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: emit moveRequested(0, 1); return true;
        default: break;
        }
    }
    // Every other event reaches the watched object as usual.
    return QWidget::eventFilter(watched, event);
}

// ---- the form --------------------------------------------------------------------------------

namespace {

QComboBox* kernelSizeCombo(QWidget* parent) {
    auto* box = new QComboBox(parent);
    // The combo offers only odd sides, from kMinKernelSize to kMaxKernelSize, in steps of 2.
    for (int n = kMinKernelSize; n <= kMaxKernelSize; n += 2) box->addItem(QString::number(n));
    return box;
}

/// Combo index of a kernel side: (size - 3) / 2, so an even side from a file shows the odd
/// size below it.
int indexOfSize(int n) { return (n - kMinKernelSize) / 2; }
// The inverse of indexOfSize for the odd sides: index 2 gives kMinKernelSize + 4.
int sizeOfIndex(int i) { return kMinKernelSize + 2 * i; }

} // namespace

CFilterForm::CFilterForm(CFilterDoc& doc, const FilterPreferences* preferences, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_preferences(preferences) {
    m_rowBox = kernelSizeCombo(this);
    m_rowBox->setObjectName("row");
    m_rowBox->setProperty("controlId", 1006);
    m_colsBox = kernelSizeCombo(this);
    m_colsBox->setObjectName("cols");
    m_colsBox->setProperty("controlId", 1007);
    auto* rowLabel = new QLabel("&Row:", this);
    rowLabel->setBuddy(m_rowBox);
    auto* colsLabel = new QLabel("&Cols:", this);
    colsLabel->setBuddy(m_colsBox);

    m_grid = new KernelGrid(doc, this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_grid);
    // The grid keeps its sizeHint size and the area scrolls, instead of the cells stretching to
    // fill it.
    m_scroll->setWidgetResizable(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);

    m_gain = new QLineEdit(this);
    m_gain->setObjectName("gain");
    m_offset = new QLineEdit(this);
    m_offset->setObjectName("offset");
    auto* gainLabel = new QLabel("&Gain:", this);
    gainLabel->setBuddy(m_gain);
    auto* offsetLabel = new QLabel("&Offset:", this);
    offsetLabel->setBuddy(m_offset);

    auto* top = new QHBoxLayout;
    top->addWidget(rowLabel);
    top->addWidget(m_rowBox);
    top->addSpacing(12);
    top->addWidget(colsLabel);
    top->addWidget(m_colsBox);
    top->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(gainLabel);
    bottom->addWidget(m_gain);
    bottom->addSpacing(12);
    bottom->addWidget(offsetLabel);
    bottom->addWidget(m_offset);
    bottom->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_scroll, 1);
    layout->addLayout(bottom);

    connect(m_rowBox, &QComboBox::currentIndexChanged, this, [this] { sizeChosen(true); });
    connect(m_colsBox, &QComboBox::currentIndexChanged, this, [this] { sizeChosen(false); });
    connect(m_grid, &KernelGrid::cellClicked, this, [this](int r, int c) { selectCell(r, c); });
    // Moves wrap in reading order. In a 3 × 3 kernel, Tab at (0, 2) gives column 3, which wraps to
    // (1, 0); at (2, 2) it wraps on to (0, 0). Backtab at (0, 0) gives column -1 and row -1, which
    // become (2, 2). Down on the last row returns to row 0 in the same column.
    connect(m_grid, &KernelGrid::moveRequested, this, [this](int dr, int dc) {
        int r = selectedRow() + dr, c = selectedColumn() + dc;
        if (c >= m_doc.GetColumns()) {
            c = 0;
            ++r;
        }
        if (c < 0) {
            c = m_doc.GetColumns() - 1;
            --r;
        }
        if (r >= m_doc.GetRows()) r = 0;
        if (r < 0) r = m_doc.GetRows() - 1;
        selectCell(r, c);
    });
    connect(m_grid, &KernelGrid::dragRequested, this, &CFilterForm::startDrag);
    // Typing marks the document modified; the value is taken when the edit is committed.
    auto typed = [this](bool& dirty) {
        // Each returned slot holds a reference to the member flag it was given, so one factory
        // serves the cell, gain and offset edits. Changes made while m_refreshing is set are
        // ignored.
        return [this, &dirty] {
            if (m_refreshing) return;
            dirty = true;
            m_doc.SetModifiedFlag(true);
        };
    };
    connect(cellEdit(), &QLineEdit::textEdited, this, typed(m_cellDirty));
    connect(m_gain, &QLineEdit::textEdited, this, typed(m_gainDirty));
    connect(m_offset, &QLineEdit::textEdited, this, typed(m_offsetDirty));
    // Enter in the gain or offset field commits that field and complains at once if its text is
    // not a number.
    connect(m_gain, &QLineEdit::returnPressed, this, [this] { commitField(m_gain, m_gainDirty, true, true); });
    connect(m_offset, &QLineEdit::returnPressed, this, [this] { commitField(m_offset, m_offsetDirty, false, true); });
    refresh();
}

QLineEdit* CFilterForm::cellEdit() const { return m_grid->editor(); }
int CFilterForm::selectedRow() const { return m_grid->selectedRow(); }
int CFilterForm::selectedColumn() const { return m_grid->selectedColumn(); }

QString CFilterForm::formatValue(float v) {
    for (int precision = 6; precision <= 9; ++precision) {
        const QString s = QString::number(static_cast<double>(v), 'g', precision);
        // Tries 6 to 9 significant digits and keeps the first text that reads back as the same
        // float. For example, 0.1f already gives "0.1" at 6 digits. Nine digits are the fallback.
        if (s.toFloat() == v) return s;
    }
    return QString::number(static_cast<double>(v), 'g', 9);
}

std::optional<float> CFilterForm::parseValue(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // The value must survive the trip to a float: no overflow to infinity.
    if (!ok || !std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(v);
}

// Without preferences, automatic gain and offset are off.
bool CFilterForm::autoCustom() const { return m_preferences && m_preferences->filterAutoCustom; }

void CFilterForm::refresh() {
    // The flag makes sizeChosen ignore the signals that the combo updates below emit, so showing
    // the document never resizes it. The grid is resized before loadCell, so that the selection is
    // clamped before its coefficient is read. Clearing the dirty flags drops any uncommitted
    // typing.
    m_refreshing = true;
    m_rowBox->setCurrentIndex(indexOfSize(m_doc.GetRows()));
    m_colsBox->setCurrentIndex(indexOfSize(m_doc.GetColumns()));
    m_grid->kernelResized();
    m_gain->setText(formatValue(m_doc.GetGain()));
    m_offset->setText(formatValue(m_doc.GetOffset()));
    m_cellDirty = m_gainDirty = m_offsetDirty = false;
    loadCell();
    m_refreshing = false;
}

void CFilterForm::loadCell() {
    // The earlier flag is restored instead of cleared, because refresh calls this with the flag
    // already set and needs it to stay set until its own end.
    const bool was = m_refreshing;
    m_refreshing = true;
    cellEdit()->setText(formatValue(m_doc.GetCoefficient(selectedRow(), selectedColumn())));
    m_cellDirty = false;
    m_refreshing = was;
    // Scrolls just enough to bring the selected cell, with a margin of one cell, into view.
    m_scroll->ensureVisible(m_grid->cellRect(selectedRow(), selectedColumn()).center().x(),
                            m_grid->cellRect(selectedRow(), selectedColumn()).center().y(), KernelGrid::kCellWidth,
                            KernelGrid::kCellHeight);
}

// The message is stored and the field focused even when it is not shown. m_complaining keeps a
// second report from starting while one is being shown.
void CFilterForm::complain(const QString& text, QLineEdit* field, bool show) {
    m_message = text;
    if (field) {
        field->setFocus();
        field->selectAll();
    }
    if (!show || m_complaining) return;
    m_complaining = true;
    if (m_sink) m_sink(text);
    else QMessageBox::warning(this, "Tarnu", text);
    m_complaining = false;
}

bool CFilterForm::commitCell(bool complainNow) {
    // A clean cell has nothing to commit. A refused cell stays dirty, so the next commit tries it
    // again. The message counts rows and columns from 1.
    if (!m_cellDirty) return true;
    const auto v = parseValue(cellEdit()->text());
    if (!v) {
        complain(
            QString("Please enter a number for row %1, column %2.").arg(selectedRow() + 1).arg(selectedColumn() + 1),
            cellEdit(), complainNow);
        return false;
    }
    m_doc.SetCoefficient(selectedRow(), selectedColumn(), *v);
    m_cellDirty = false;
    m_grid->update();
    return true;
}

// gain chooses both the setter and the message. The dirty flag is passed by reference so that a
// success clears the field's own flag.
bool CFilterForm::commitField(QLineEdit* edit, bool& dirty, bool gain, bool complainNow) {
    if (!dirty) return true;
    const auto v = parseValue(edit->text());
    if (!v) {
        complain(gain ? QStringLiteral("Please enter a number for the gain.")
                      : QStringLiteral("Please enter a number for the offset."),
                 edit, complainNow);
        return false;
    }
    if (gain) m_doc.SetGain(*v);
    else m_doc.SetOffset(*v);
    dirty = false;
    return true;
}

// Commits the cell, then the gain, then the offset, stopping at the first failure; the message is
// cleared only when all three go in.
bool CFilterForm::commitEdits(bool complainNow) {
    if (!commitCell(complainNow)) return false;
    if (!commitField(m_gain, m_gainDirty, true, complainNow)) return false;
    if (!commitField(m_offset, m_offsetDirty, false, complainNow)) return false;
    m_message.clear();
    return true;
}

bool CFilterForm::selectCell(int row, int column) {
    // A cell whose text is refused keeps the selection, so the user stays on the bad entry.
    if (!commitCell(true)) return false;
    m_grid->placeEditor(row, column);
    loadCell();
    cellEdit()->setFocus();
    cellEdit()->selectAll();
    return true;
}

void CFilterForm::sizeChosen(bool rowsChanged) {
    if (m_refreshing) return;
    // Only the side whose combo changed: the other may be an even size read from a file,
    // which its combo cannot show.
    const int rows = rowsChanged ? sizeOfIndex(m_rowBox->currentIndex()) : m_doc.GetRows();
    const int columns = rowsChanged ? m_doc.GetColumns() : sizeOfIndex(m_colsBox->currentIndex());
    // The pending cell goes in first: it may lie outside the new size.
    if (!commitCell(true)) {
        // The combos are put back to the document's sizes under the flag, so that restoring them
        // does not call this again.
        m_refreshing = true;
        m_rowBox->setCurrentIndex(indexOfSize(m_doc.GetRows()));
        m_colsBox->setCurrentIndex(indexOfSize(m_doc.GetColumns()));
        m_refreshing = false;
        return;
    }
    // SetSize takes the columns first. The grid then clamps the selection into the new size before
    // the cell is reloaded.
    m_doc.SetSize(columns, rows);
    m_grid->kernelResized();
    loadCell();
}

// ---- clipboard and drag ----------------------------------------------------------------------

QMimeData* CFilterForm::makeCopyData() {
    // Returns null when a pending edit is refused. The QMimeData is handed to the clipboard or the
    // drag, which own it from then on.
    if (!commitEdits(true)) return nullptr;
    const std::vector<std::byte> block = m_doc.BuildBlock(autoCustom());
    // The automatic gain and offset stay in the document: show them.
    m_refreshing = true;
    m_gain->setText(formatValue(m_doc.GetGain()));
    m_offset->setText(formatValue(m_doc.GetOffset()));
    m_refreshing = false;
    auto* data = new QMimeData;
    data->setData(filterMimeType(),
                  QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
    return data;
}

bool CFilterForm::copy() {
    QMimeData* data = makeCopyData();
    if (!data) return false;
    QApplication::clipboard()->setMimeData(data);
    return true;
}

bool CFilterForm::canPaste(const QMimeData* data) const { return data && data->hasFormat(filterMimeType()); }

bool CFilterForm::paste(const QMimeData* data) {
    if (!canPaste(data)) return false;
    const QByteArray bytes = data->data(filterMimeType());
    // The bytes are read straight from the mime data. A block that does not parse gets a
    // complaint, with no field to focus.
    if (!m_doc.ParseBlock(
            {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())})) {
        complain("The clipboard holds no valid filter.", nullptr, true);
        return false;
    }
    // After a successful paste the form is refreshed from the document, and any uncommitted typing
    // is dropped.
    m_doc.SetModifiedFlag(true);
    refresh();
    return true;
}

void CFilterForm::startDrag() {
    QMimeData* data = makeCopyData();
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Only a copy is offered; exec returns when the drag ends.
    drag->exec(Qt::CopyAction);
}

void CFilterForm::mousePressEvent(QMouseEvent* e) {
    // These handle presses on the form's own area. The grid handles its own presses and drags, so
    // both paths lead to startDrag.
    m_pressed = e->button() == Qt::LeftButton;
    m_pressPos = e->position().toPoint();
    QWidget::mousePressEvent(e);
}

void CFilterForm::mouseMoveEvent(QMouseEvent* e) {
    if (m_pressed && (e->buttons() & Qt::LeftButton) &&
        (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressed = false;
        startDrag();
    }
}

// ---- commands --------------------------------------------------------------------------------

bool CFilterForm::handleCommand(int id) {
    switch (id) {
    // Copy and paste count as handled even when they fail: the failure has already been reported
    // through complain.
    case viewcmd::kCopy: copy(); return true;
    case viewcmd::kPaste: paste(QApplication::clipboard()->mimeData()); return true;
    default: return false;
    }
}

bool CFilterForm::updateCommand(int id, CommandState& state) {
    switch (id) {
    case viewcmd::kCopy: state.enabled = true; return true;
    // Paste is enabled only when the clipboard holds the filter MIME type.
    case viewcmd::kPaste: state.enabled = canPaste(QApplication::clipboard()->mimeData()); return true;
    default: return false;
    }
}

// ---- the frame -------------------------------------------------------------------------------

CFilterFrame::CFilterFrame(CFilterDoc& doc, const FilterPreferences* preferences, QWidget* parent) : QWidget(parent) {
    m_form = new CFilterForm(doc, preferences, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    // The frame's title is the document's display name, fixed when the frame is made.
    setWindowTitle(QString::fromStdString(doc.DisplayName()));
}

// View commands reach the form, which handles copy and paste.
CommandTarget* CFilterFrame::activeViewTarget() { return m_form; }

} // namespace tarnu
