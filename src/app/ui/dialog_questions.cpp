/*
 * Answers the reader's questions during an open with modal dialogs, all parented to one widget.
 * The extraction and flat-layout defaults are held by reference, so what a dialog stores outlasts
 * the call. The progress window is made on first request and then reused. Warnings of one file
 * build up in a single status-bar line until another file warns or a text repeats.
 */
#include "app/ui/dialog_questions.h"

#include "display/ui/redisplay_dialog.h"
#include "platform/command.h"
#include "platform/open_questions.h"

#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>

namespace tarnu {

DialogQuestions::DialogQuestions(ExtractionDefaults& extraction, FlatLayout& flatDefaults, QWidget* parent)
    : m_extraction(extraction), m_flatDefaults(flatDefaults), m_parent(parent) {}

bool DialogQuestions::chooseExtraction(ExtractionRequest& req) {
    if (!m_extraction.apply(req)) return true; // mode 0: whole image; negative: stored area
    // Cancelling returns false and leaves req as apply left it.
    ExtractDlg dlg(req, m_parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    req = dlg.request();
    // The user's request is stored together with whether the dialog's default switch was on.
    m_extraction.store(req, dlg.useAsDefaults());
    return true;
}

bool DialogQuestions::chooseFlatLayout(const std::string& path, std::uint64_t fileLength, FlatLayout& layout) {
    FlatFileDlg dlg(QString::fromStdString(path), fileLength, m_flatDefaults, m_parent);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // Defaults the dialog stored are kept even when the user then cancels, so the next flat-file
    // dialog starts from them.
    if (dlg.storedDefaults()) m_flatDefaults = *dlg.storedDefaults();
    if (!ok) return false;
    layout = dlg.layout();
    return true;
}

Progress* DialogQuestions::progress() {
    // Made on the first call and kept for this object's life, so every read shares one window.
    if (!m_progress) m_progress = std::make_unique<ProgressWindow>(m_parent);
    return m_progress.get();
}

void DialogQuestions::chooseRedisplay(CImageDoc& doc) { (void)redisplayOpenedImage(doc, m_parent); }

bool DialogQuestions::openBandsAsSet(const std::string& fileName, int images) {
    const QString text = QStringLiteral("%1 holds %2 images of the same size. Open them as a set?")
                             .arg(QString::fromStdString(fileName))
                             .arg(images);
    return QMessageBox::question(m_parent, QStringLiteral("Tarnu"), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void DialogQuestions::warning(const std::string& path, const std::string& text) {
    // Without a parent that shows status panes, warnings are dropped.
    auto* panes = dynamic_cast<StatusPanes*>(m_parent);
    if (!panes) return;
    const QString line = QString::fromStdString(text);
    // A new file, an empty line so far, or a text already in the line starts the line afresh. For
    // example, warnings A then B of one file read "name: A  B"; a later A restarts it as "name:
    // A".
    if (path != m_warnedPath || m_warnings.isEmpty() || m_warnings.contains(line)) {
        m_warnedPath = path;
        m_warnings = QString("%1: %2").arg(QFileInfo(QString::fromStdString(path)).fileName(), line);
    } else {
        m_warnings += "  " + line;
    }
    panes->showMessage(m_warnings);
}

} // namespace tarnu
