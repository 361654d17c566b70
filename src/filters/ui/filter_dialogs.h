#pragma once
/// The dialogs of the filters: "Filter Sizes" (the parameters a filter's row declares: its
/// window, and the equivalent number of looks of the speckle filters) and "Filter Options"
/// (what happens to filtered images, their type and their nulls). Each checks its entries on
/// OK and stays open with a clear complaint; Cancel changes nothing.
#include "filters/filter_op.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tarnu {

struct FilterPreferences;
struct OutputOptions;

/// Where a dialog's complaints go; by default a message box over the dialog.
using MessageSink = std::function<void(const QString&)>;

class FilterSizesDlg final : public QDialog {
public:
    /// "&Rows:" and "&Cols:" offer the sides the filter's window allows (3, 5, ..., 15 for the
    /// window filters), starting at its default; a filter with looks adds "Equivalent Number
    /// of &Looks:" with its default (1) and limits (1 to 100).
    explicit FilterSizesDlg(const FilterInfo& filter, QWidget* parent = nullptr);

    /// The window side of a combo index: min, min + step, ... (3, 5, ..., 15). Without a chosen
    /// window rows() and columns() are the filter's own.
    int sizeOfIndex(int index) const { return m_window.min + m_window.step() * index; }
    int sizeCount() const { return (m_window.max - m_window.min) / m_window.step() + 1; }

    /// Null for a filter without a chosen window.
    QComboBox* rowsBox() const { return m_rows; }
    QComboBox* colsBox() const { return m_cols; }
    /// Null for a filter without looks.
    QLineEdit* looksEdit() const { return m_looks; }

    int rows() const;
    int columns() const;
    /// The equivalent number of looks (valid after OK).
    double looks() const { return m_looksValue; }
    /// Puts the choices into a filter's parameters (after OK).
    void fill(FilterParams& params) const;

    void setMessageSink(MessageSink sink) { m_sink = std::move(sink); }
    QString lastMessage() const { return m_message; }
    void accept() override;

private:
    QComboBox* sizeCombo(int side);

    FilterWindow m_window;
    FilterLooks m_looksLimits;
    QComboBox* m_rows = nullptr;
    QComboBox* m_cols = nullptr;
    QLineEdit* m_looks = nullptr;
    double m_looksValue = 1.0;
    QString m_message;
    MessageSink m_sink;
};

/// "Filter Options": the four switches kept in the settings section "Filter", and the type and
/// null output that filters share with formulas for as long as the program runs. OK writes
/// both back.
class FilterOptionsDlg final : public QDialog {
public:
    FilterOptionsDlg(FilterPreferences& preferences, OutputOptions& output, QWidget* parent = nullptr);

    QCheckBox* newWindowBox() const { return m_newWindow; }
    QCheckBox* stretchBox() const { return m_stretch; }
    QCheckBox* paletteBox() const { return m_palette; }
    QCheckBox* autoCustomBox() const { return m_autoCustom; }
    QComboBox* typeBox() const { return m_type; }
    QLineEdit* nullsEdit() const { return m_nulls; }

    /// The text "Output Nulls as" shows for a value: "NaN/Max" for NaN, else the number.
    static QString nullsText(double value);
    /// Reads that text back: "NaN/Max" (or "NaN", any case) gives NaN; otherwise a finite
    /// number; nothing for other text.
    static std::optional<double> parseNulls(const QString& text);

    void setMessageSink(MessageSink sink) { m_sink = std::move(sink); }
    QString lastMessage() const { return m_message; }
    void accept() override;

private:
    FilterPreferences& m_preferences;
    OutputOptions& m_output;
    QCheckBox *m_newWindow, *m_stretch, *m_palette, *m_autoCustom;
    QComboBox* m_type;
    QLineEdit* m_nulls;
    QString m_message;
    MessageSink m_sink;
};

/// The output types offered after "Same as unfiltered", as pixel format codes.
inline constexpr int kFilterOutputFormats[] = {8, 16, 17, 32, 33, 34};

} // namespace tarnu
