/*
 * Builds and checks the two filter dialogs. Filter Sizes shows a combo for each window side only
 * when the filter's window is chosen, and a looks field only when the filter uses looks. Its
 * accept checks the looks text, and fill then copies the choices into FilterParams. Filter Options
 * loads its boxes, type combo and nulls text from the preferences and output options it holds by
 * reference, and writes them back only once the nulls text parses. Both report a bad entry through
 * complain and stay open.
 */
#include "filters/ui/filter_dialogs.h"

#include "analysis/output_options.h"
#include "filters/filter_preferences.h"
#include "image/pixel_format.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnu {
namespace {

// Stores the text as the last message, so that lastMessage() reports it. The text then goes to the
// sink if one is set, and to a warning box if not. The offending field is focused and its text
// selected, so that typing replaces the bad entry.
void complain(QDialog* dialog, const MessageSink& sink, QString& last, const QString& text, QLineEdit* field) {
    last = text;
    if (sink) sink(text);
    else QMessageBox::warning(dialog, "Tarnu", text);
    if (field) {
        field->setFocus();
        field->selectAll();
    }
}

// Because QDialog::accept is virtual, the accepted signal reaches each dialog's own accept
// override, and that override is where the entries get checked.
QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// ---- Filter Sizes ----------------------------------------------------------------------------

FilterSizesDlg::FilterSizesDlg(const FilterInfo& filter, QWidget* parent)
    : QDialog(parent), m_window(filter.window), m_looksLimits(filter.looks) {
    setWindowTitle("Filter Sizes");
    auto* form = new QFormLayout;
    // Without a chosen window no combos are made: m_rows and m_cols stay null, and rows() and
    // columns() fall back to the filter's own sizes.
    if (m_window.chosen()) {
        m_rows = sizeCombo(m_window.rows);
        m_cols = sizeCombo(m_window.columns);
        m_rows->setObjectName("rows");
        m_cols->setObjectName("cols");
        form->addRow("&Rows:", m_rows);
        form->addRow("&Cols:", m_cols);
    }
    if (m_looksLimits.used) {
        m_looksValue = m_looksLimits.value;
        // m_looksValue holds the filter's default until accept replaces it with a checked value.
        m_looks = new QLineEdit(QString::number(m_looksValue), this);
        m_looks->setObjectName("looks");
        form->addRow("Equivalent Number of &Looks:", m_looks);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

QComboBox* FilterSizesDlg::sizeCombo(int side) {
    auto* box = new QComboBox(this);
    for (int i = 0; i < sizeCount(); ++i) box->addItem(QString::number(sizeOfIndex(i)));
    // Maps a side to a combo index. With min 3 and step 2, side 7 gives (7 - 3) / 2 = 2, which
    // shows 7. Side 6 gives 1, which shows 5. A side below min gives a negative index, which is
    // clamped to the first entry.
    box->setCurrentIndex(std::max(0, (side - m_window.min) / m_window.step()));
    return box;
}

int FilterSizesDlg::rows() const { return m_rows ? sizeOfIndex(m_rows->currentIndex()) : m_window.rows; }
int FilterSizesDlg::columns() const { return m_cols ? sizeOfIndex(m_cols->currentIndex()) : m_window.columns; }

// Parameters the filter does not declare are left untouched: sizes are written only for a chosen
// window, and looks only when the field exists.
void FilterSizesDlg::fill(FilterParams& params) const {
    if (m_window.chosen()) {
        params.columns = columns();
        params.rows = rows();
    }
    if (m_looks) params.looks = m_looksValue;
}

void FilterSizesDlg::accept() {
    if (m_looks) {
        bool ok = false;
        const double v = m_looks->text().trimmed().toDouble(&ok);
        // Text that is not a number and a number outside the limits get the same message.
        // m_looksValue keeps its earlier value.
        if (!ok || !m_looksLimits.allows(v)) {
            complain(this, m_sink, m_message,
                     QString("Please enter a number between %1 and %2 for the equivalent number of looks.")
                         .arg(m_looksLimits.min)
                         .arg(m_looksLimits.max),
                     m_looks);
            return;
        }
        m_looksValue = v;
    }
    // The last message is cleared only on a successful OK.
    m_message.clear();
    QDialog::accept();
}

// ---- Filter Options --------------------------------------------------------------------------

FilterOptionsDlg::FilterOptionsDlg(FilterPreferences& preferences, OutputOptions& output, QWidget* parent)
    : QDialog(parent), m_preferences(preferences), m_output(output) {
    setWindowTitle("Filter Options");
    m_newWindow = new QCheckBox("&Open New Window for Filtered Image", this);
    m_stretch = new QCheckBox("&Copy the View's Stretch to the Filtered Image", this);
    m_palette = new QCheckBox("Copy the View's &Palette to the Filtered Image", this);
    m_autoCustom = new QCheckBox("&Automatic Gain && Offset for Custom Filters", this);
    m_newWindow->setChecked(preferences.filterNewWindow);
    m_stretch->setChecked(preferences.filterCopyStretch);
    m_palette->setChecked(preferences.filterCopyPalette);
    m_autoCustom->setChecked(preferences.filterAutoCustom);

    m_type = new QComboBox(this);
    // Item data 0 stands for keeping the unfiltered image's type; every other item carries its
    // pixel format code.
    m_type->addItem("Same as unfiltered", 0);
    for (int code : kFilterOutputFormats) {
        const std::string_view name = pixelFormatName(code);
        m_type->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), code);
    }
    // findData gives -1 for a format not in the list, and max turns that into the first item.
    m_type->setCurrentIndex(std::max(0, m_type->findData(output.outputFormat)));
    m_nulls = new QLineEdit(nullsText(output.outputNullsAs), this);
    m_nulls->setObjectName("nulls");

    auto* form = new QFormLayout;
    form->addRow("Filtered Image &Type:", m_type);
    form->addRow("Output &Nulls as:", m_nulls);
    auto* layout = new QVBoxLayout(this);
    for (QCheckBox* box : {m_newWindow, m_stretch, m_palette, m_autoCustom}) layout->addWidget(box);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

QString FilterOptionsDlg::nullsText(double value) {
    // NaN shows as the token that parseNulls reads back. Other values use the shortest text that
    // reads back as the same double.
    if (std::isnan(value)) return QStringLiteral("NaN/Max");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> FilterOptionsDlg::parseNulls(const QString& text) {
    const QString t = text.trimmed();
    // Both tokens are compared after trimming and without regard to case, so " nan " also gives
    // NaN.
    if (t.compare("NaN/Max", Qt::CaseInsensitive) == 0 || t.compare("NaN", Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

void FilterOptionsDlg::accept() {
    // The nulls text is checked before anything is written, so a refused entry leaves the
    // preferences and the output options as they were.
    const std::optional<double> nulls = parseNulls(m_nulls->text());
    if (!nulls) {
        complain(this, m_sink, m_message, "Output Nulls as must be a number or NaN/Max.", m_nulls);
        return;
    }
    m_message.clear();
    m_preferences.filterNewWindow = m_newWindow->isChecked();
    m_preferences.filterCopyStretch = m_stretch->isChecked();
    m_preferences.filterCopyPalette = m_palette->isChecked();
    m_preferences.filterAutoCustom = m_autoCustom->isChecked();
    (void)m_output.setOutputFormat(m_type->currentData().toInt());
    m_output.outputNullsAs = *nulls;
    QDialog::accept();
}

} // namespace tarnu
