/*
 * Builds the Stretch Options form from the caller's options and switch, and on OK parses the five
 * entries, checks them with validateStretchOptions, and either reports the first problem and keeps
 * the dialog open or writes the values back. Complaints go to the message sink when one is set,
 * otherwise to a warning box, and are kept for lastMessage. The caller's references are written
 * only after every check has passed, so Cancel or a rejected entry leaves them as they were.
 */
#include "charts/ui/stretch_options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace tarnu {

// Both references must outlive the dialog, because accept writes through them.
StretchOptionsDialog::StretchOptionsDialog(StretchOptions& options, bool& applyToNew, QWidget* parent)
    : QDialog(parent), m_options(options), m_applyToNew(applyToNew) {
    setWindowTitle("Stretch Options");
    const StretchOptions& o = options;
    auto* form = new QFormLayout;
    m_min = new QLineEdit(QString::number(o.minPercent), this);
    m_max = new QLineEdit(QString::number(o.maxPercent), this);
    m_levels = new QLineEdit(QString::number(o.levels), this);
    // The Gaussian limits are shown with six decimals; the percentages and levels are shown as
    // integers.
    m_gMin = new QLineEdit(QString::number(o.gaussianMin, 'f', 6), this);
    m_gMax = new QLineEdit(QString::number(o.gaussianMax, 'f', 6), this);
    m_output = new QCheckBox("Apply stretches to charts, clipboard etc.", this);
    m_output->setChecked(applyToNew);
    form->addRow("Auto linear minimum %:", m_min);
    form->addRow("Auto linear maximum %:", m_max);
    form->addRow("Output levels:", m_levels);
    form->addRow("Gaussian minimum:", m_gMin);
    form->addRow("Gaussian maximum:", m_gMax);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_output);
    layout->addWidget(buttons);
}

void StretchOptionsDialog::accept() {
    // Records the message, shows it, then focuses the offending field with its text selected so it
    // can be retyped at once.
    auto complain = [this](const QString& text, QLineEdit* field) {
        m_message = text;
        if (m_sink) m_sink(text);
        else QMessageBox::warning(this, "Tarnu", text);
        if (field) {
            field->setFocus();
            field->selectAll();
        }
    };
    // An entry that is not a number counts as out of range.
    auto integer = [](QLineEdit* e) {
        bool ok = false;
        const int v = e->text().trimmed().toInt(&ok);
        // The value -1 fails every lower bound checked below (percentages 0 or more, levels 2 or
        // more), so a non-numeric integer entry is reported by the range check rather than by
        // "Please enter a number."
        return ok ? v : -1;
    };
    StretchOptions o;
    o.minPercent = integer(m_min);
    o.maxPercent = integer(m_max);
    o.levels = integer(m_levels);
    bool okMin = false, okMax = false;
    o.gaussianMin = m_gMin->text().trimmed().toDouble(&okMin);
    o.gaussianMax = m_gMax->text().trimmed().toDouble(&okMax);
    // Only the Gaussian fields get this message; when both fail, focus goes to the minimum.
    if (!okMin || !okMax) {
        complain("Please enter a number.", okMin ? m_gMax : m_gMin);
        return;
    }
    if (const Result r = validateStretchOptions(o); !r) {
        QLineEdit* field = nullptr;
        // Repeats the range rules in order to choose the field to focus: minimum 0-99, maximum
        // 0-100 and not below the minimum, levels 2-256, and anything else is put on the Gaussian
        // maximum. For example, minimum 50 and maximum 40 focuses the maximum. If
        // validateStretchOptions changes its bounds, this chain has to change with it.
        if (o.minPercent < 0 || o.minPercent > 99) field = m_min;
        else if (o.maxPercent < 0 || o.maxPercent > 100 || o.maxPercent < o.minPercent) field = m_max;
        else if (o.levels < 2 || o.levels > 256) field = m_levels;
        else field = m_gMax;
        QString text = QString::fromStdString(r.text());
        // Rebuilds the IntegerRange text with arg() filling the two bounds; a missing bound
        // becomes an empty string, since QStringList::value returns a default.
        if (r.id() == Msg::IntegerRange) {
            // The detail holds the bounds "lo hi".
            const QStringList bounds = QString::fromStdString(r.detail()).split(' ');
            text = QString::fromUtf8(messageText(Msg::IntegerRange)).arg(bounds.value(0), bounds.value(1));
        }
        complain(text, field);
        return;
    }
    // Clearing first means lastMessage is empty after a successful OK.
    m_message.clear();
    m_options = o;
    m_applyToNew = m_output->isChecked();
    setStretchOptions(o);
    QDialog::accept();
}

} // namespace tarnu
