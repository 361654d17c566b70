#pragma once
/// `CFilterForm`: the editor of a filter document: the kernel size ("&Row:" and "&Cols:"
/// combos), a grid of rows x columns coefficients edited through one edit box laid over the
/// selected cell, and the gain and offset. Typing marks the document modified at once; the
/// typed values are taken into the document (and checked) when the user moves to another cell,
/// presses Enter, copies, changes the size or saves. Copy and drag offer the filter block under
/// the "WinTarnu Filter" type; Paste takes one. `CFilterFrame` holds the form in the child window.
#include "platform/command.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QMimeData;
class QScrollArea;

namespace tarnu {

class CFilterDoc;
struct FilterPreferences;

/// The MIME type of filter blocks ("application/x-wintarnu-filter").
QString filterMimeType();

/// The coefficient grid: rows x columns cells; the in-place edit box covers the selected one.
class KernelGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 64, kCellHeight = 24;

    KernelGrid(const CFilterDoc& doc, QWidget* parent = nullptr);

    int selectedRow() const { return m_row; }
    int selectedColumn() const { return m_column; }
    /// Selects a cell (clamped to the kernel) and lays the edit box over it; the box's text is
    /// left to the caller.
    void placeEditor(int row, int column);
    QLineEdit* editor() const { return m_editor; }
    QRect cellRect(int row, int column) const;
    /// The cell at a widget position, or nothing outside the cells.
    std::optional<std::pair<int, int>> cellAt(QPoint p) const;
    /// After the kernel's size changed: new size, selection kept inside the kernel.
    void kernelResized();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void cellClicked(int row, int column);
    /// Up/Down/Enter in the edit box: move the selection by rows and columns.
    void moveRequested(int rows, int columns);
    void dragRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const CFilterDoc& m_doc;
    QLineEdit* m_editor;
    int m_row = 0, m_column = 0;
    QPoint m_pressPos;
    bool m_pressed = false;
};

class CFilterForm final : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    /// preferences supplies the "AutoCustom" switch used when copying (none: off).
    CFilterForm(CFilterDoc& doc, const FilterPreferences* preferences, QWidget* parent = nullptr);

    CFilterDoc& document() const { return m_doc; }
    QComboBox* rowBox() const { return m_rowBox; }   // "&Row:", control 1006
    QComboBox* colsBox() const { return m_colsBox; } // "&Cols:", control 1007
    KernelGrid* grid() const { return m_grid; }
    QLineEdit* cellEdit() const;
    QLineEdit* gainEdit() const { return m_gain; }
    QLineEdit* offsetEdit() const { return m_offset; }

    int selectedRow() const;
    int selectedColumn() const;
    /// Moves the edit box to a cell after taking the pending cell edit; false (nothing moved)
    /// when that edit is not a number.
    bool selectCell(int row, int column);

    /// Takes every pending edit into the document: the cell, then the gain, then the offset.
    /// The first that is not a number stops it with a complaint (shown when complain is set,
    /// always kept in lastMessage()) and the focus on that field; false then.
    bool commitEdits(bool complain = true);
    /// Whether anything typed has not been taken into the document yet.
    bool hasPendingEdits() const { return m_cellDirty || m_gainDirty || m_offsetDirty; }
    /// Shows the document again, dropping pending edits (after a paste or an open, or when the
    /// automatic gain and offset changed it).
    void refresh();

    /// The copy data: the filter block after the pending edits are taken; null when they
    /// cannot be. With "AutoCustom" the document's gain and offset are recomputed first.
    QMimeData* makeCopyData();
    bool copy();
    /// Takes a filter block from data: the grid takes its size. False when there is none.
    bool paste(const QMimeData* data);
    bool canPaste(const QMimeData* data) const;

    /// A float as the form shows it: the shortest text that reads back as the same float.
    static QString formatValue(float v);
    /// A typed value: a finite number that fits a float; nothing otherwise.
    static std::optional<float> parseValue(const QString& text);

    void setMessageSink(std::function<void(const QString&)> sink) { m_sink = std::move(sink); }
    QString lastMessage() const { return m_message; }

    bool handleCommand(int id) override;
    bool updateCommand(int id, CommandState& state) override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void sizeChosen(bool rowsChanged);
    void loadCell();
    bool commitCell(bool complain);
    bool commitField(QLineEdit* edit, bool& dirty, bool gain, bool complain);
    void complain(const QString& text, QLineEdit* field, bool show);
    void startDrag();
    bool autoCustom() const;

    CFilterDoc& m_doc;
    const FilterPreferences* m_preferences;
    QComboBox* m_rowBox;
    QComboBox* m_colsBox;
    QScrollArea* m_scroll;
    KernelGrid* m_grid;
    QLineEdit* m_gain;
    QLineEdit* m_offset;
    bool m_cellDirty = false, m_gainDirty = false, m_offsetDirty = false;
    bool m_refreshing = false;
    bool m_complaining = false;
    QPoint m_pressPos;
    bool m_pressed = false;
    QString m_message;
    std::function<void(const QString&)> m_sink;
};

/// The child window content of a filter document: its form.
class CFilterFrame final : public QWidget, public ChildFrame {
public:
    CFilterFrame(CFilterDoc& doc, const FilterPreferences* preferences, QWidget* parent = nullptr);
    CFilterForm* form() const { return m_form; }
    CommandTarget* activeViewTarget() override;

private:
    CFilterForm* m_form;
};

} // namespace tarnu
