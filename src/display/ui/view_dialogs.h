#pragma once
/// The dialogs of an image view: "Zoom", "Go To", "Set Coordinates" and the paste special choice. Each shows a
/// parameter value and hands one back; the view applies it.
#include "display/ui/image_view.h"
#include "image/coord_model.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace tarnu {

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

/// Set Coordinates (command 40034): the type, the map position of the top left pixel and the
/// pixel size; OK gives a linear model.
class SetCoordsDialog final : public QDialog {
    Q_OBJECT
public:
    SetCoordsDialog(const CoordModel& current, QWidget* parent = nullptr);
    /// The model of the fields once accepted.
    const std::optional<CoordModel>& model() const { return m_model; }
    void accept() override;

    // For tests.
    QRadioButton* metresButton() const { return m_metres; }
    QRadioButton* degreesButton() const { return m_degrees; }
    QLineEdit* field(int i) const { return m_fields[i]; }
    QLabel* label(int i) const { return m_labels[i]; }
    QGroupBox* pixelSizeGroup() const { return m_pixelGroup; }
    /// The message the last refused OK showed (empty after an accepted one).
    const QString& lastMessage() const { return m_message; }
    /// Whether refusals show a message box (tests turn it off).
    void setMessageBoxes(bool on) { m_boxes = on; }

private:
    void retype(CoordType type);
    CoordType m_type;
    QRadioButton *m_metres, *m_degrees;
    QLineEdit* m_fields[4];
    QLabel* m_labels[4];
    QGroupBox* m_pixelGroup;
    std::optional<CoordModel> m_model;
    QString m_message;
    bool m_boxes = true;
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
