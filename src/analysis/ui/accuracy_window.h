#pragma once
/// The accuracy report window: the confusion matrix, overall accuracy, kappa with its variance
/// and 95 % interval, producer's and user's accuracy with the errors of omission and commission,
/// and the separability of every pair of classes, in one grid; "Copy as Text" puts the aligned
/// text on the clipboard, "Copy as Table" the same cells tab-separated (and as an HTML table)
/// for a spreadsheet.
#include "analysis/accuracy.h"

#include <QDialog>

class QTableWidget;
class QPushButton;

namespace tarnu {

class AccuracyWindow final : public QDialog {
public:
    explicit AccuracyWindow(AccuracyReport report, const QString& title = {}, QWidget* parent = nullptr);

    const AccuracyReport& report() const { return m_report; }
    QTableWidget* grid() const { return m_grid; }
    QPushButton* copyTextButton() const { return m_copyText; }
    QPushButton* copyTableButton() const { return m_copyTable; }

    /// Puts the report on the clipboard as aligned text.
    void copyAsText() const;
    /// Puts the report's cells on the clipboard tab-separated, and as an HTML table.
    void copyAsTable() const;

private:
    AccuracyReport m_report;
    QTableWidget* m_grid = nullptr;
    QPushButton* m_copyText = nullptr;
    QPushButton* m_copyTable = nullptr;
};

/// The cells of the report as an HTML table (one row per line of the report).
QString accuracyReportHtml(const AccuracyReport& report);

} // namespace tarnu
