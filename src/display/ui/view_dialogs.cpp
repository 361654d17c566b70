#include "display/ui/view_dialogs.h"

#include "base/result.h"
#include "image/coord_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarnu {

ZoomDialog::ZoomDialog(int percent, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Zoom"));
    auto* form = new QFormLayout;
    m_edit = new QLineEdit(QString::number(percent));
    form->addRow(QStringLiteral("Zoom %:"), m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* preserve = buttons->addButton(QStringLiteral("Preserve Shape"), QDialogButtonBox::ActionRole);
    auto* dontCare = buttons->addButton(QStringLiteral("Don't Care"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZoomDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZoomDialog::reject);
    connect(preserve, &QPushButton::clicked, this, [this] {
        m_choice = ZoomChoice{ZoomChoice::PreserveShape, 100};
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
    m_type->setCurrentIndex(current.mode >= 0 && current.mode <= 3 ? current.mode : 0);
    m_showCoords = new QCheckBox(QStringLiteral("C&oords"));
    m_showCoords->setChecked(current.coords);
    m_normal = new QSpinBox;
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
    GoToRequest r = m_start;
    if (m_coords) {
        const double X = CoordModel::Parse(m_coords->type(), Axis::X, m_x->text().toStdString());
        const double Y = CoordModel::Parse(m_coords->type(), Axis::Y, m_y->text().toStdString());
        const auto [px, py] = m_coords->toPixel(X, Y);
        r.position = {static_cast<int>(std::floor(px + 0.5)), static_cast<int>(std::floor(py + 0.5))};
    } else {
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

PasteSpecialDialog::PasteSpecialDialog(const QStringList& formats, const QStringList& descriptions, QWidget* parent)
    : QDialog(parent), m_formats(formats) {
    setWindowTitle(QStringLiteral("Paste Special"));
    m_list = new QListWidget;
    for (const QString& d : descriptions) m_list->addItem(d.section(QLatin1Char('\n'), 0, 0));
    // What the chosen format pastes, below the list.
    m_description = new QLabel;
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setWordWrap(true);
    connect(m_list, &QListWidget::currentRowChanged, this, [this, descriptions](int row) {
        const QString what = descriptions.value(row).section(QLatin1Char('\n'), 1);
        m_description->setText(what.isEmpty() ? QString() : QStringLiteral("Pastes %1.").arg(what));
    });
    if (m_list->count() > 0) m_list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_description);
    layout->addWidget(buttons);
}

QString PasteSpecialDialog::chosen() const {
    const int row = m_list->currentRow();
    return row >= 0 && row < m_formats.size() ? m_formats[row] : QString();
}

} // namespace tarnu
