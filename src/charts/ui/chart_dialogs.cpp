/*
 * Builds the chart scale dialog and the chart names dialog. The scale dialog shows one row per
 * axis field, each with an Auto box that disables its edit, plus either the histogram options or
 * the rotate option. Its accept parses the rows, checks them with ChartAxis::validate, and only
 * then stores them and closes. The names dialog shows the chart's texts and switches and returns
 * them from fields(), converting legend line ends between the editor and the stored form.
 */
#include "charts/ui/chart_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarnu {
namespace {

QString number(double v) { return QString::fromStdString(ChartAxis::label(v)); }

// Ok accepts and Cancel rejects the given dialog, and the button box is parented to that dialog.
QDialogButtonBox* okCancel(QDialog* d) {
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return b;
}

} // namespace

ChartScaleDialog::ChartScaleDialog(const ScaleFields& fields, bool histogram, QWidget* parent)
    : QDialog(parent), m_fields(fields) {
    setWindowTitle("Scale");
    auto* grid = new QGridLayout;
    const char* labels[4] = {"Mi&nimum:", "Ma&ximum:", "M&ajor Unit:", "M&inor Unit:"};
    const double values[4] = {fields.min, fields.max, fields.major, fields.minor};
    // These are the bits of the automatic mask for each row, in the same order as the labels and
    // values.
    const int flags[4] = {ChartAxis::kAutoMin, ChartAxis::kAutoMax, ChartAxis::kAutoMajor, ChartAxis::kAutoMinor};
    for (int i = 0; i < 4; ++i) {
        m_edits[i] = new QLineEdit(number(values[i]), this);
        auto* label = new QLabel(labels[i], this);
        label->setBuddy(m_edits[i]);
        m_autos[i] = new QCheckBox("Auto", this);
        m_autos[i]->setChecked(fields.automatic & flags[i]);
        // An edit starts disabled when its field is automatic, and the connection keeps it in step
        // with the box whenever the box is toggled.
        m_edits[i]->setEnabled(!m_autos[i]->isChecked());
        connect(m_autos[i], &QCheckBox::toggled, m_edits[i], [e = m_edits[i]](bool on) { e->setEnabled(!on); });
        grid->addWidget(label, i, 0);
        grid->addWidget(m_edits[i], i, 1);
        grid->addWidget(m_autos[i], i, 2);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    // Only the options for this kind of chart are created. The others stay null, which is how
    // accept tells which ones to copy back.
    if (histogram) {
        m_ignoreZero = new QCheckBox("Ignore &zero", this);
        m_ignoreZero->setChecked(fields.ignoreZero);
        m_accumulate = new QCheckBox("A&ccumulate", this);
        m_accumulate->setChecked(fields.accumulate);
        layout->addWidget(m_ignoreZero);
        layout->addWidget(m_accumulate);
    } else {
        m_rotate = new QCheckBox("&Rotate", this);
        m_rotate->setChecked(fields.rotate);
        layout->addWidget(m_rotate);
    }
    layout->addWidget(okCancel(this));
}

void ChartScaleDialog::accept() {
    const int flags[4] = {ChartAxis::kAutoMin, ChartAxis::kAutoMax, ChartAxis::kAutoMajor, ChartAxis::kAutoMinor};
    ScaleFields f = m_fields;
    double v[4];
    // The mask is rebuilt from the boxes rather than edited, so an unchecked box always clears its
    // bit.
    f.automatic = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_autos[i]->isChecked()) f.automatic |= flags[i];
        bool ok = false;
        v[i] = m_edits[i]->text().trimmed().toDouble(&ok);
        // Unreadable text counts as 0 for a manual field but keeps the previous value for an
        // automatic one. So an empty edit beside a checked Auto box leaves that field as it was.
        if (!ok && !m_autos[i]->isChecked()) v[i] = 0;
        if (!ok && m_autos[i]->isChecked())
            v[i] = i == 0 ? m_fields.min : i == 1 ? m_fields.max : i == 2 ? m_fields.major : m_fields.minor;
    }
    f.min = v[0];
    f.max = v[1];
    f.major = v[2];
    f.minor = v[3];
    if (m_ignoreZero) f.ignoreZero = m_ignoreZero->isChecked();
    if (m_accumulate) f.accumulate = m_accumulate->isChecked();
    if (m_rotate) f.rotate = m_rotate->isChecked();
    const Result r = ChartAxis::validate(f.automatic, f.min, f.max, f.major, f.minor);
    // When the check fails, the message goes to the sink if one is set, otherwise to a warning
    // box. The dialog stays open and m_fields keeps its old values.
    if (!r.ok()) {
        const QString text = QString::fromStdString(r.text());
        if (m_sink) m_sink(text);
        else QMessageBox::warning(this, windowTitle(), text);
        return;
    }
    m_fields = f;
    QDialog::accept();
}

ChartNamesDialog::ChartNamesDialog(const NameFields& f, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Names");
    auto* form = new QFormLayout;
    m_name = new QLineEdit(f.chartName, this);
    m_x = new QLineEdit(f.xAxisName, this);
    m_y = new QLineEdit(f.yAxisName, this);
    m_description = new QLineEdit(f.description, this);
    m_showDescription = new QCheckBox("Show description", this);
    m_showDescription->setChecked(f.showDescription);
    // The stored legend uses CR LF line ends, but the editor gets LF only and is shown at a fixed
    // height of four text lines.
    m_legend = new QPlainTextEdit(QString(f.legend).replace("\r\n", "\n"), this);
    m_legend->setFixedHeight(m_legend->fontMetrics().height() * 4);
    m_showLegend = new QCheckBox("Show legend", this);
    m_showLegend->setChecked(f.showLegend);
    form->addRow("Chart Name:", m_name);
    form->addRow("X Axis Name:", m_x);
    form->addRow("Y Axis Name:", m_y);
    form->addRow(m_showDescription, m_description);
    form->addRow(m_showLegend, m_legend);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

NameFields ChartNamesDialog::fields() const {
    NameFields f;
    f.chartName = m_name->text();
    f.xAxisName = m_x->text();
    f.yAxisName = m_y->text();
    f.description = m_description->text();
    f.showDescription = m_showDescription->isChecked();
    // Legend lines are joined by carriage return and line feed.
    f.legend = m_legend->toPlainText().split('\n').join("\r\n");
    f.showLegend = m_showLegend->isChecked();
    return f;
}

} // namespace tarnu
