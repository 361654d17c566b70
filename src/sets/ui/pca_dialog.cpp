/*
 * Gathers the settings for a principal component analysis of a set's images: how many components
 * to output, their base name and type, covariance or correlation matrix, and whether matrix
 * reports are made. options() reads the widgets into a PCAOptions. The type starts from a shared
 * OutputOptions when one is given, and accepting stores the chosen type back there.
 */
#include "sets/ui/pca_dialog.h"

#include "analysis/output_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarnu {

PCADialog::PCADialog(int images, OutputOptions* shared, QWidget* parent) : QDialog(parent), m_shared(shared) {
    setWindowTitle(QStringLiteral("Principal Component Analysis"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Component Output"));
    auto* form = new QFormLayout(group);
    m_number = new QSpinBox;
    m_number->setObjectName(QStringLiteral("number"));
    // Negative image counts clamp to 0; the default is every component, e.g. 6 images give a range
    // of 0-6 with 6 shown.
    m_number->setRange(0, std::max(0, images));
    m_number->setValue(std::max(0, images));
    form->addRow(QStringLiteral("&Number:"), m_number);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("N&ame:"), m_name);
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("type"));
    for (const PCATypeChoice& c : kPCATypeChoices) m_type->addItem(QString::fromUtf8(c.name), c.code);
    // Without shared options, code 0 is sought; if no choice has the code, findData gives -1 and
    // the first entry is used.
    const int current = m_type->findData(shared ? shared->outputFormat : 0);
    m_type->setCurrentIndex(current < 0 ? 0 : current);
    form->addRow(QStringLiteral("&Type:"), m_type);
    layout->addWidget(group);
    m_covariance = new QRadioButton(QStringLiteral("Co&variance matrix"));
    m_correlation = new QRadioButton(QStringLiteral("Co&rrelation matrix"));
    m_covariance->setChecked(true);
    layout->addWidget(m_covariance);
    layout->addWidget(m_correlation);
    m_reports = new QCheckBox(QStringLiteral("&Matrix reports"));
    m_reports->setChecked(true);
    layout->addWidget(m_reports);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

PCAOptions PCADialog::options() const {
    PCAOptions o;
    o.components = m_number->value();
    // Trimmed, so a name of spaces alone becomes empty.
    o.baseName = m_name->text().trimmed().toStdString();
    o.outputFormat = m_type->currentData().toInt();
    o.correlation = m_correlation->isChecked();
    o.reports = m_reports->isChecked();
    return o;
}

void PCADialog::accept() {
    // Only OK writes the type back; Cancel leaves the shared options unchanged.
    if (m_shared) m_shared->setOutputFormat(m_type->currentData().toInt());
    QDialog::accept();
}

} // namespace tarnu
