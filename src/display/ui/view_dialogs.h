#pragma once
/// The dialogs of an image view: "Zoom", "Go To" and the paste special choice. Each shows a
/// parameter value and hands one back; the view applies it.
#include "display/ui/image_view.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace tarnu {

class CoordModel;

/// The answer of the zoom dialog.
struct ZoomChoice {
    enum Kind { Percent, PreserveShape, DontCare } kind = Percent;
    int percent = 100;
};

class ZoomDialog final : public QDialog {
    Q_OBJECT
public:
    ZoomDialog(int percent, QWidget* parent = nullptr);
    /// Nothing when cancelled.
    std::optional<ZoomChoice> choice() const { return m_choice; }
    QLineEdit* percentEdit() const { return m_edit; }
    /// OK: refused with the range message unless the text is an integer from 10 to 2000.
    void accept() override;

private:
    QLineEdit* m_edit;
    std::optional<ZoomChoice> m_choice;
};

/// Go To: position and selection size in the current coordinate system.
class GoToDialog final : public QDialog {
    Q_OBJECT
public:
    /// coords: the model positions are shown in, or null for pixel numbers.
    GoToDialog(const GoToRequest& current, const CoordModel* coords, QWidget* parent = nullptr);
    /// The answer in pixels; nothing when cancelled or unreadable.
    std::optional<GoToRequest> request() const { return m_request; }
    void accept() override;

private:
    const CoordModel* m_coords;
    GoToRequest m_start;
    QLineEdit *m_x, *m_y, *m_dx, *m_dy;
    QComboBox* m_type;
    QCheckBox* m_showCoords;
    QSpinBox *m_normal, *m_control;
    std::optional<GoToRequest> m_request;
};

/// Paste Special: the offered formats with their descriptions.
class PasteSpecialDialog final : public QDialog {
    Q_OBJECT
public:
    PasteSpecialDialog(const QStringList& formats, const QStringList& descriptions, QWidget* parent = nullptr);
    QString chosen() const;

private:
    QStringList m_formats;
    QListWidget* m_list;
    QLabel* m_description;
};

} // namespace tarnu
