/*
 * Implements the small modal dialogs of an image view: zoom, go to, set coordinates and paste
 * special. Each one reads its controls only when OK is pressed. It keeps the answer in an optional
 * member, which stays empty when the dialog is cancelled, for the caller to read after exec. The
 * Zoom and Set Coordinates dialogs override accept to refuse bad input and stay open. Go To
 * converts between pixels and map coordinates through the CoordModel it is given.
 */
#include "display/ui/view_dialogs.h"

#include "base/result.h"
#include "display/set_coords.h"
#include "image/coord_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarnu {

ZoomDialog::ZoomDialog(int percent, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Zoom"));
    auto* form = new QFormLayout;
    m_edit = new QLineEdit(QString::number(percent));
    form->addRow(QStringLiteral("Zoom %:"), m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Two action buttons next to OK and Cancel. They close the dialog with their own choice and
    // skip the percent check.
    auto* preserve = buttons->addButton(QStringLiteral("Preserve Shape"), QDialogButtonBox::ActionRole);
    auto* dontCare = buttons->addButton(QStringLiteral("Don't Care"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZoomDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZoomDialog::reject);
    connect(preserve, &QPushButton::clicked, this, [this] {
        m_choice = ZoomChoice{ZoomChoice::PreserveShape, 100};
        // QDialog::accept is called directly so that the overriding ZoomDialog::accept does not
        // check the edit text. The percent stays at 100.
        QDialog::accept();
    });
    connect(dontCare, &QPushButton::clicked, this, [this] {
        m_choice = ZoomChoice{ZoomChoice::DontCare, 100};
        QDialog::accept();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void ZoomDialog::accept() {
    bool ok = false;
    const int value = m_edit->text().trimmed().toInt(&ok);
    // Text that is not an integer, or lies outside the zoom range, keeps the dialog open. The
    // range message is filled with the limits kMinZoomPercent and kMaxZoomPercent.
    if (!ok || !zoomPercentValid(value)) {
        QMessageBox::warning(
            this, windowTitle(),
            QString::fromUtf8(messageText(Msg::IntegerRange)).arg(kMinZoomPercent).arg(kMaxZoomPercent));
        m_edit->setFocus();
        return;
    }
    m_choice = ZoomChoice{ZoomChoice::Percent, value};
    QDialog::accept();
}

GoToDialog::GoToDialog(const GoToRequest& current, const CoordModel* coords, QWidget* parent)
    : QDialog(parent), m_coords(coords), m_start(current) {
    setWindowTitle(QStringLiteral("Go To"));
    // The lambda takes the value for its own axis first. Without a model, the pixel is shown as an
    // integer with its fraction dropped, for example 12.7 shows as "12". With a model, the pixel
    // pair is converted to map coordinates and only that axis is formatted.
    auto text = [coords](Axis axis, double pixel, double other) {
        if (!coords) return QString::number(static_cast<long long>(pixel));
        const auto [X, Y] = axis == Axis::X ? coords->toMap(pixel, other) : coords->toMap(other, pixel);
        return QString::fromStdString(CoordModel::Format(coords->type(), axis, axis == Axis::X ? X : Y));
    };
    m_x = new QLineEdit(text(Axis::X, current.position.x, current.position.y));
    m_y = new QLineEdit(text(Axis::Y, current.position.y, current.position.x));
    m_dx = new QLineEdit(QString::number(current.size.width));
    m_dy = new QLineEdit(QString::number(current.size.height));
    m_type = new QComboBox;
    m_type->addItems({QStringLiteral("Point Selection"), QStringLiteral("Block Selection"),
                      QStringLiteral("Box Selection"), QStringLiteral("Line Selection")});
    // A mode outside 0 to 3 falls back to point selection.
    m_type->setCurrentIndex(current.mode >= 0 && current.mode <= 3 ? current.mode : 0);
    m_showCoords = new QCheckBox(QStringLiteral("C&oords"));
    m_showCoords->setChecked(current.coords);
    m_normal = new QSpinBox;
    // Step sizes range from 1 to 1048576 pixels.
    m_normal->setRange(1, 1 << 20);
    m_normal->setValue(current.normalIncrement);
    m_control = new QSpinBox;
    m_control->setRange(1, 1 << 20);
    m_control->setValue(current.controlIncrement);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("X:"), m_x);
    form->addRow(QStringLiteral("&Y:"), m_y);
    form->addRow(QStringLiteral("Selection &Type:"), m_type);
    form->addRow(QString(), m_showCoords);
    form->addRow(QStringLiteral("DX:"), m_dx);
    form->addRow(QStringLiteral("&DY:"), m_dy);
    form->addRow(QStringLiteral("&Normal"), m_normal);
    form->addRow(QStringLiteral("&Control"), m_control);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &GoToDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GoToDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void GoToDialog::accept() {
    // Starting from the request that was passed in keeps any fields the form does not show.
    GoToRequest r = m_start;
    if (m_coords) {
        const double X = CoordModel::Parse(m_coords->type(), Axis::X, m_x->text().toStdString());
        const double Y = CoordModel::Parse(m_coords->type(), Axis::Y, m_y->text().toStdString());
        const auto [px, py] = m_coords->toPixel(X, Y);
        // Map coordinates are turned back into pixels and rounded half up. For example, 3.5
        // becomes 4 and -2.5 becomes -2.
        r.position = {static_cast<int>(std::floor(px + 0.5)), static_cast<int>(std::floor(py + 0.5))};
    } else {
        // In pixel mode, text that is not an integer gives 0.
        r.position = {m_x->text().trimmed().toInt(), m_y->text().trimmed().toInt()};
    }
    r.size = {m_dx->text().trimmed().toInt(), m_dy->text().trimmed().toInt()};
    r.mode = m_type->currentIndex();
    r.coords = m_showCoords->isChecked();
    r.normalIncrement = m_normal->value();
    r.controlIncrement = m_control->value();
    m_request = r;
    QDialog::accept();
}

SetCoordsDialog::SetCoordsDialog(const CoordModel& current, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Set Coordinates"));
    const SetCoordsFields f = setCoordsFieldsFor(current);
    m_type = f.type;
    m_metres = new QRadioButton(QStringLiteral("Easting/Northing"));
    m_degrees = new QRadioButton(QStringLiteral("Longitude/Latitude"));
    (f.type == CoordType::Degrees ? m_degrees : m_metres)->setChecked(true);
    const std::string texts[4] = {f.x, f.y, f.dx, f.dy};
    for (int i = 0; i < 4; ++i) {
        m_fields[i] = new QLineEdit(QString::fromStdString(texts[i]));
        m_labels[i] = new QLabel;
        m_labels[i]->setBuddy(m_fields[i]);
    }
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(m_metres);
    typeRow->addWidget(m_degrees);
    auto* position = new QFormLayout;
    position->addRow(m_labels[0], m_fields[0]);
    position->addRow(m_labels[1], m_fields[1]);
    m_pixelGroup = new QGroupBox;
    auto* size = new QFormLayout(m_pixelGroup);
    size->addRow(m_labels[2], m_fields[2]);
    size->addRow(m_labels[3], m_fields[3]);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SetCoordsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SetCoordsDialog::reject);
    connect(m_metres, &QRadioButton::toggled, this, [this](bool on) {
        if (on) retype(CoordType::Metres);
    });
    connect(m_degrees, &QRadioButton::toggled, this, [this](bool on) {
        if (on) retype(CoordType::Degrees);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(typeRow);
    layout->addLayout(position);
    layout->addWidget(m_pixelGroup);
    layout->addWidget(buttons);
    // m_type already equals this type, so this call only fills in the labels and the group title.
    retype(m_type);
}

void SetCoordsDialog::retype(CoordType type) {
    // Switching the type converts the four texts to the new type through retypeSetCoordsFields,
    // using the old type. m_type is updated only after that, because the conversion needs the old
    // type.
    if (type != m_type) {
        SetCoordsFields f{m_type, m_fields[0]->text().toStdString(), m_fields[1]->text().toStdString(),
                          m_fields[2]->text().toStdString(), m_fields[3]->text().toStdString()};
        f = retypeSetCoordsFields(f, type);
        const std::string texts[4] = {f.x, f.y, f.dx, f.dy};
        for (int i = 0; i < 4; ++i) m_fields[i]->setText(QString::fromStdString(texts[i]));
        m_type = type;
    }
    const SetCoordsLabels l = setCoordsLabels(type);
    m_labels[0]->setText(QString::fromUtf8(l.x));
    m_labels[1]->setText(QString::fromUtf8(l.y));
    m_labels[2]->setText(QString::fromUtf8(l.width));
    m_labels[3]->setText(QString::fromUtf8(l.height));
    m_pixelGroup->setTitle(QString::fromUtf8(l.pixelSize));
}

void SetCoordsDialog::accept() {
    const SetCoordsFields f{m_type, m_fields[0]->text().toStdString(), m_fields[1]->text().toStdString(),
                            m_fields[2]->text().toStdString(), m_fields[3]->text().toStdString()};
    std::string message;
    // When setCoordsModel gives no model, it has filled in message. The dialog then stays open
    // with that text in m_message, and shows a box only when boxes are on.
    auto model = setCoordsModel(f, message);
    if (!model) {
        m_message = QString::fromStdString(message);
        if (m_boxes) QMessageBox::warning(this, windowTitle(), m_message);
        return;
    }
    m_message.clear();
    m_model = std::move(model);
    QDialog::accept();
}

PasteSpecialDialog::PasteSpecialDialog(const QStringList& formats, const QStringList& descriptions, QWidget* parent)
    : QDialog(parent), m_formats(formats) {
    setWindowTitle(QStringLiteral("Paste Special"));
    m_list = new QListWidget;
    // Each description's first line is its list entry. The lines after the first newline describe
    // what the format pastes.
    for (const QString& d : descriptions) m_list->addItem(d.section(QLatin1Char('\n'), 0, 0));
    // What the chosen format pastes, below the list.
    m_description = new QLabel;
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setWordWrap(true);
    // Connected before the first row is selected, so the label below is already filled for row 0.
    // A description with no second line leaves the label empty.
    connect(m_list, &QListWidget::currentRowChanged, this, [this, descriptions](int row) {
        const QString what = descriptions.value(row).section(QLatin1Char('\n'), 1);
        m_description->setText(what.isEmpty() ? QString() : QStringLiteral("Pastes %1.").arg(what));
    });
    if (m_list->count() > 0) m_list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click picks the format and closes the dialog, just like OK.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_description);
    layout->addWidget(buttons);
}

QString PasteSpecialDialog::chosen() const {
    const int row = m_list->currentRow();
    // The list row indexes m_formats. With no row chosen, or a row past the end of the formats,
    // the result is an empty string.
    return row >= 0 && row < m_formats.size() ? m_formats[row] : QString();
}

} // namespace tarnu
