/*
 * Two modal dialogs for formulas. FormulaOptionsDlg edits an OutputOptions held by reference: the
 * constructor fills its widgets from the options, and accept parses both null fields, writing all
 * four settings back only when both parse; otherwise it complains through the message sink or a
 * message box and stays open. The static text and parse pairs turn NaN into the words shown in the
 * fields and back. NewImageSizeDlg holds two spin boxes limited to 1..kMaxSide, whose values are
 * read after the dialog closes.
 */
#include "formula/ui/formula_dialogs.h"

#include "analysis/output_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace tarnu {
namespace {

// The buttons are parented to the dialog, which deletes them; OK goes through the overridden
// accept, so the checks run before the dialog closes.
QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Unreadable text and any non-finite result give nothing, so NaN comes only from the callers' own
// keywords.
std::optional<double> finiteNumber(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The shortest text that reads back as the same double, so 0.1 shows as "0.1" and not with
// seventeen digits.
QString numberText(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

} // namespace

// ---- Formula Options ---------------------------------------------------------------------------

FormulaOptionsDlg::FormulaOptionsDlg(OutputOptions& options, QWidget* parent) : QDialog(parent), m_options(options) {
    setWindowTitle(QStringLiteral("Formula Options"));
    m_type = new QComboBox(this);
    m_type->setObjectName("type");
    for (const FormulaTypeChoice& c : kFormulaTypeChoices) m_type->addItem(QString::fromLatin1(c.name), c.code);
    // findData gives -1 for a format not in kFormulaTypeChoices, which max turns into the first
    // entry, "Same as @1".
    m_type->setCurrentIndex(std::max(0, m_type->findData(options.outputFormat)));
    m_nulls = new QCheckBox(QStringLiteral("Use special handling for Nulls"), this);
    m_nulls->setObjectName("nullHandling");
    m_nulls->setChecked(options.nullHandling);
    m_process = new QLineEdit(processText(options.processNullsAs), this);
    m_process->setObjectName("processNulls");
    m_output = new QLineEdit(outputText(options.outputNullsAs), this);
    m_output->setObjectName("outputNulls");
    // The two values matter only with the special handling.
    auto follow = [this](bool on) { m_process->setEnabled(on); };
    connect(m_nulls, &QCheckBox::toggled, this, follow);
    // Called once so the field's enabled state matches the stored setting before any toggle.
    follow(options.nullHandling);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Output image &type:"), m_type);
    form->addRow(m_nulls);
    form->addRow(QStringLiteral("&Process Nulls as:"), m_process);
    form->addRow(QStringLiteral("&Output Nulls as:"), m_output);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

QString FormulaOptionsDlg::processText(double value) {
    return std::isnan(value) ? QStringLiteral("NaN") : numberText(value);
}

std::optional<double> FormulaOptionsDlg::parseProcess(const QString& text) {
    const QString t = text.trimmed();
    // Surrounding spaces and case are ignored, so " nan " reads as NaN.
    if (t.compare(QLatin1String("NaN"), Qt::CaseInsensitive) == 0) return std::numeric_limits<double>::quiet_NaN();
    return finiteNumber(t);
}

QString FormulaOptionsDlg::outputText(double value) {
    return std::isnan(value) ? QStringLiteral("NaN/Max") : numberText(value);
}

std::optional<double> FormulaOptionsDlg::parseOutput(const QString& text) {
    const QString t = text.trimmed();
    // Both the shown "NaN/Max" and a bare "NaN" are taken, so text made by outputText always
    // parses back.
    if (t.compare(QLatin1String("NaN/Max"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("NaN"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return finiteNumber(t);
}

// The message is kept for lastMessage even when a sink takes it; focusing and selecting the field
// lets the user retype at once.
void FormulaOptionsDlg::complain(const QString& text, QLineEdit* field) {
    m_message = text;
    if (m_sink) m_sink(text);
    else QMessageBox::warning(this, QStringLiteral("Tarnu"), text);
    field->setFocus();
    field->selectAll();
}

void FormulaOptionsDlg::accept() {
    const std::optional<double> process = parseProcess(m_process->text());
    if (!process) {
        complain(QStringLiteral("Process Nulls as must be a number or NaN."), m_process);
        return;
    }
    const std::optional<double> output = parseOutput(m_output->text());
    if (!output) {
        complain(QStringLiteral("Output Nulls as must be a number or NaN/Max."), m_output);
        return;
    }
    // Options change only past this point, so a rejected entry leaves every setting, the type
    // included, as it was.
    m_message.clear();
    (void)m_options.setOutputFormat(m_type->currentData().toInt());
    m_options.nullHandling = m_nulls->isChecked();
    m_options.processNullsAs = *process;
    m_options.outputNullsAs = *output;
    QDialog::accept();
}

// ---- new image size ----------------------------------------------------------------------------

NewImageSizeDlg::NewImageSizeDlg(int width, int height, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("New Image"));
    m_width = new QSpinBox(this);
    m_height = new QSpinBox(this);
    m_width->setObjectName("width");
    m_height->setObjectName("height");
    // The range is set before the values, so a passed width of 0 shows as 1 and one above kMaxSide
    // shows as kMaxSide.
    for (QSpinBox* s : {m_width, m_height}) s->setRange(1, kMaxSide);
    m_width->setValue(width);
    m_height->setValue(height);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Width (pixels):"), m_width);
    form->addRow(QStringLiteral("&Height (lines):"), m_height);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

int NewImageSizeDlg::imageWidth() const { return m_width->value(); }
int NewImageSizeDlg::imageHeight() const { return m_height->value(); }

} // namespace tarnu
