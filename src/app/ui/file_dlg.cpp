/*
 * A non-native Qt file dialog that serves both Open and Save As. The Open constructor fills the
 * type list from the settings, restores the last type and adds the Extract, Apply and Minimize
 * switches, which done writes back only on OK. The Save constructor takes a save type list
 * instead; changing the type, or accepting a name without a suffix, rewrites the extension through
 * that list. Qt's own combo box and name edit are found by their object names, and each helper
 * falls back when they are missing.
 */
#include "app/ui/file_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>

namespace tarnu {

// Joins a label and its semicolon-separated patterns into a Qt name filter: label Images with
// "*.tif;*.png" gives "Images (*.tif *.png)".
QString nameFilterOf(const FileType& type) {
    QString patterns = QString::fromStdString(type.pattern);
    patterns.replace(';', ' ');
    return QString::fromStdString(type.label) + " (" + patterns + ")";
}

CFileDlg::CFileDlg(Settings& settings, QWidget* parent) : QFileDialog(parent), m_settings(&settings) {
    setOption(QFileDialog::DontUseNativeDialog); // the extension panel needs our own widgets
    setOption(QFileDialog::HideNameFilterDetails);
    setWindowTitle("Open");
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    setTypes(openFileTypes(settings.session.customFilter));
    const int count = static_cast<int>(nameFilters().size());
    // A first Open starts on the image files (a folder of images would look empty on the
    // first entry, the sets); later ones where the user left the list.
    int position = settings.session.openTypePosition;
    // Until an Open has ended with OK, the stored position gives way to the last filter whose text
    // starts with the image template's filter name.
    if (!settings.session.openTypeChosen) {
        const QString images = QString::fromUtf8(docTemplate(DocType::Image).filterName.data(),
                                                 static_cast<qsizetype>(docTemplate(DocType::Image).filterName.size()));
        const QStringList all = nameFilters();
        for (int i = 0; i < count; ++i)
            if (all[i].startsWith(images)) position = i;
    }
    // A stored position outside the list is pulled to its nearest end.
    position = std::clamp(position, 0, count - 1);
    selectNameFilter(nameFilters().value(position));

    // The extension panel under the standard controls.
    auto* panel = new QWidget(this);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    m_extract = new QCheckBox("&Extract", panel);
    m_apply = new QCheckBox("&Apply", panel);
    m_minimize = new QCheckBox("Mi&nimize", panel);
    m_extract->setChecked(settings.openExtract);
    m_apply->setChecked(settings.openApply);
    m_minimize->setChecked(settings.openMinimize);
    row->addWidget(m_extract);
    row->addWidget(m_apply);
    row->addWidget(m_minimize);
    row->addStretch();
    // The panel becomes a new row spanning every column of the grid; if the layout is not a grid,
    // the panel is not laid out.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
}

// Only this constructor sets m_saveTypes, which accept and typeChanged test to tell Save As from
// Open.
CFileDlg::CFileDlg(const SaveTypeList& types, const QString& path, QWidget* parent)
    : QFileDialog(parent), m_saveTypes(types) {
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setWindowTitle("Save As");
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setTypes(types.entries());
    selectNameFilter(nameFilters().value(types.initialPosition()));
    const QString initial = QString::fromStdString(types.initialName(path.toStdString()));
    // With an empty path no file is selected, but the name field still gets the initial name's
    // file part.
    if (!path.isEmpty()) selectFile(initial);
    setFileNameText(QFileInfo(initial).fileName());
    // Only Save As follows type changes, rewriting the extension of the name typed so far.
    if (QComboBox* combo = typeCombo()) connect(combo, &QComboBox::currentIndexChanged, this, &CFileDlg::typeChanged);
}

void CFileDlg::setTypes(const std::vector<tarnu::FileType>& types) {
    QStringList filters;
    for (const tarnu::FileType& t : types) filters << nameFilterOf(t);
    setNameFilters(filters);
    if (QComboBox* combo = typeCombo()) combo->setMaxVisibleItems(11);
}

// Relies on the object names of Qt's non-native dialog widgets; every caller handles null.
QComboBox* CFileDlg::typeCombo() const { return findChild<QComboBox*>("fileTypeCombo"); }
QLineEdit* CFileDlg::nameEdit() const { return findChild<QLineEdit*>("fileNameEdit"); }

int CFileDlg::typePosition() const {
    // The list shows the labels without their patterns, so the position is the list's own.
    if (const QComboBox* combo = typeCombo()) return combo->currentIndex();
    // Without the combo, the position is the selected filter's index, -1 when none matches.
    return static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
}

QString CFileDlg::fileNameText() const {
    const QLineEdit* e = nameEdit();
    return e ? e->text() : QString();
}

void CFileDlg::setFileNameText(const QString& text) {
    if (QLineEdit* e = nameEdit()) e->setText(text);
}

void CFileDlg::chooseType(int position) {
    if (QComboBox* combo = typeCombo()) combo->setCurrentIndex(position);
    else selectNameFilter(nameFilters().value(position));
}

void CFileDlg::typeChanged(int position) {
    // Ignored in Open, and for the -1 a combo reports when it has no current item.
    if (!m_saveTypes || position < 0) return;
    const QString name = fileNameText();
    setFileNameText(QString::fromStdString(m_saveTypes->replaceExtension(name.toStdString(), position)));
}

void CFileDlg::accept() {
    if (m_saveTypes) {
        // A name typed without an extension gets that of the chosen type.
        const QString name = fileNameText();
        // A name like "scene" gets the chosen type's extension; "scene.tif" is left as typed.
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
            setFileNameText(QString::fromStdString(m_saveTypes->replaceExtension(name.toStdString(), typePosition())));
        QFileDialog::accept();
        return;
    }
    const QString typed = fileNameText().trimmed();
    // The dialog stays open. The pattern is stored in the session settings, the rebuilt list comes
    // back with it selected, and the name field is cleared.
    if (typed.contains('*') || typed.contains('?')) {
        // A wildcard typed into the name becomes the user's own filter, first in the list.
        m_settings->session.customFilter = typed.toStdString();
        setTypes(openFileTypes(m_settings->session.customFilter));
        selectNameFilter(nameFilters().value(0));
        setFileNameText(QString());
        return;
    }
    QFileDialog::accept();
}

void CFileDlg::done(int result) {
    // The switches and the type position are kept only when the dialog ends with OK.
    if (m_settings && result == QDialog::Accepted) {
        m_settings->openExtract = m_extract->isChecked();
        m_settings->openApply = m_apply->isChecked();
        m_settings->openMinimize = m_minimize->isChecked();
        // With a custom filter, which heads the list, the stored position is 0; otherwise it is
        // the current position, with -1 raised to 0.
        m_settings->session.openTypePosition =
            m_settings->session.customFilter.empty() ? std::max(0, typePosition()) : 0;
        m_settings->session.openTypeChosen = true;
    }
    // Runs for every result, so the dialog closes whether or not anything was stored.
    QFileDialog::done(result);
}

} // namespace tarnu
