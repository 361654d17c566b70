#pragma once
/// `CFileDlg`: the workbench's file dialog. Open mode selects several files, lists the
/// document types (with the user's own wildcard filter first when there is one, and
/// "All Files (*.*)" last) and shows the "&Extract", "&Apply" and "Mi&nimize" switches; Save
/// mode lists the save types of an image and keeps the name's extension in step with the type.
#include "app/doc_templates.h"
#include "app/settings.h"

#include <QFileDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tarnu {

class CFileDlg final : public QFileDialog {
public:
    /// Open mode. The switches start from settings and are stored there on OK, with the type
    /// position and the custom filter.
    CFileDlg(Settings& settings, QWidget* parent = nullptr);
    /// Save mode ("Save As"): types of the list, starting on its initial type with the name's
    /// extension made to match.
    CFileDlg(const SaveTypeList& types, const QString& path, QWidget* parent = nullptr);

    /// Position of the chosen type in the type list.
    int typePosition() const;
    /// The name in the name field.
    QString fileNameText() const;
    void setFileNameText(const QString& text);
    /// Chooses a type as the user does (the name's extension follows in Save mode).
    void chooseType(int position);

    QCheckBox* extractBox() const { return m_extract; }
    QCheckBox* applyBox() const { return m_apply; }
    QCheckBox* minimizeBox() const { return m_minimize; }

    void accept() override;
    void done(int result) override;

private:
    void setTypes(const std::vector<tarnu::FileType>& types);
    void typeChanged(int position);
    QComboBox* typeCombo() const;
    QLineEdit* nameEdit() const;

    Settings* m_settings = nullptr;
    std::optional<SaveTypeList> m_saveTypes;
    QCheckBox* m_extract = nullptr;
    QCheckBox* m_apply = nullptr;
    QCheckBox* m_minimize = nullptr;
};

/// The Qt name filter of a type: its label followed by its patterns, which the dialog hides.
QString nameFilterOf(const FileType& type);

} // namespace tarnu
