#pragma once
/// The dialogs that answer a reader's questions while opening: the "Extract " dialog for a
/// sub-area and the "Open As flat file" dialog for files of unknown layout.
#include "image/image_file.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace tarnu {

/// "Extract ": area, sample steps and band range to read from a file.
class ExtractDlg final : public QDialog {
public:
    ExtractDlg(const ExtractionRequest& request, QWidget* parent = nullptr);

    /// The answer as typed (valid after validate() succeeded).
    ExtractionRequest request() const;
    /// Checks every field; on failure returns the message and moves the focus to the field.
    std::optional<QString> validate();
    /// Whether the dialog was closed with "Use as Defaults".
    bool useAsDefaults() const { return m_useAsDefaults; }

    QLineEdit* field(const char* name) const; // "firstX", "lastX", "stepX", ... "firstZ", "lastZ"
    QCheckBox* extractBox() const { return m_extract; }
    QCheckBox* averageBox() const { return m_average; }

    void accept() override;

private:
    void finish(bool asDefaults);
    ExtractionRequest m_request;
    QLineEdit *m_firstX{}, *m_lastX{}, *m_stepX{}, *m_firstY{}, *m_lastY{}, *m_stepY{};
    QLineEdit *m_firstZ{}, *m_lastZ{};
    QCheckBox* m_extract{};
    QCheckBox* m_average{};
    bool m_useAsDefaults = false;
};

/// "Open As flat file": the layout of a headerless file.
class FlatFileDlg final : public QDialog {
public:
    FlatFileDlg(const QString& path, std::uint64_t fileLength, const FlatLayout& initial, QWidget* parent = nullptr);

    /// The layout as typed; fields that are not numbers give 0.
    FlatLayout layout() const;
    /// Checks the layout against the file; on failure returns the message and focuses the field.
    std::optional<QString> validate();
    /// True once "Use as &Defaults" was pressed; the values are then in storedDefaults().
    bool defaultsStored() const { return m_stored.has_value(); }
    const std::optional<FlatLayout>& storedDefaults() const { return m_stored; }

    QLineEdit* field(const char* name) const; // "header", "width", "height", "bands", "firstBand", "lastBand"
    QComboBox* formatBox() const { return m_format; }
    QComboBox* interleaveBox() const { return m_interleave; }
    QCheckBox* swapBox() const { return m_swap; }
    QString infoText() const;

    void accept() override;

private:
    std::uint64_t m_length;
    QLineEdit *m_header{}, *m_width{}, *m_height{}, *m_bands{}, *m_firstBand{}, *m_lastBand{};
    QComboBox* m_format{};
    QComboBox* m_interleave{};
    QCheckBox* m_swap{};
    QString m_info;
    std::optional<FlatLayout> m_stored;
};

} // namespace tarnu
