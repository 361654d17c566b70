#pragma once
/// The dialogs of formulas: "Formula Options" (the type of result images and the handling of
/// nulls, shared with the filter options for as long as the program runs) and the size of a
/// new image made by a formula. Each checks its entries on OK and stays open with a clear
/// complaint; Cancel changes nothing.
#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace tarnu {

struct OutputOptions;

/// The output types offered after "Same as @1", as pixel format codes, with their names.
struct FormulaTypeChoice {
    int code;
    const char* name;
};
inline constexpr FormulaTypeChoice kFormulaTypeChoices[] = {
    {0, "Same as @1"},
    {8, "8-bit unsigned integer"},
    {16, "16-bit unsigned integer"},
    {17, "16-bit signed integer"},
    {32, "32-bit unsigned integer"},
    {33, "32-bit signed integer"},
    {34, "32-bit floating point"},
};

class FormulaOptionsDlg final : public QDialog {
public:
    FormulaOptionsDlg(OutputOptions& options, QWidget* parent = nullptr);

    QComboBox* typeBox() const { return m_type; }
    QCheckBox* nullsBox() const { return m_nulls; }
    QLineEdit* processEdit() const { return m_process; }
    QLineEdit* outputEdit() const { return m_output; }

    /// "Process Nulls as": "NaN" for NaN, else the number; and back ("NaN" in any case, or a
    /// finite number; nothing for other text).
    static QString processText(double value);
    static std::optional<double> parseProcess(const QString& text);
    /// "Output Nulls as": "NaN/Max" for NaN, else the number; and back ("NaN/Max" or "NaN" in
    /// any case, or a finite number).
    static QString outputText(double value);
    static std::optional<double> parseOutput(const QString& text);

    void setMessageSink(std::function<void(const QString&)> sink) { m_sink = std::move(sink); }
    QString lastMessage() const { return m_message; }
    void accept() override;

private:
    void complain(const QString& text, QLineEdit* field);

    OutputOptions& m_options;
    QComboBox* m_type;
    QCheckBox* m_nulls;
    QLineEdit* m_process;
    QLineEdit* m_output;
    QString m_message;
    std::function<void(const QString&)> m_sink;
};

/// The size of the image a formula is applied to when it makes a new image.
class NewImageSizeDlg final : public QDialog {
public:
    static constexpr int kMaxSide = 32768;
    NewImageSizeDlg(int width, int height, QWidget* parent = nullptr);
    int imageWidth() const;
    int imageHeight() const;
    QSpinBox* widthBox() const { return m_width; }
    QSpinBox* heightBox() const { return m_height; }

private:
    QSpinBox* m_width;
    QSpinBox* m_height;
};

} // namespace tarnu
