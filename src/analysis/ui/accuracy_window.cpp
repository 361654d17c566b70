/*
 * Turns an accuracy report's cells into a read-only grid dialog and into clipboard formats.
 * accuracyReportCells supplies the rows for both the HTML export and the grid, so the two lay out
 * the same lines; the text and tab-separated copies come from their own report functions. The
 * dialog keeps its own copy of the report, so later copies do not depend on the caller's object.
 */
#include "analysis/ui/accuracy_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnu {

namespace {
// Decodes as UTF-8 using the string's length, so embedded null bytes stay in the result.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
} // namespace

QString accuracyReportHtml(const AccuracyReport& report) {
    QString html = QStringLiteral("<table>");
    for (const auto& row : accuracyReportCells(report)) {
        html += QStringLiteral("<tr>");
        // Escaping keeps a label containing < or & from being read as markup; short rows are
        // written as they come, with no padding cells.
        for (const std::string& cell : row) html += QStringLiteral("<td>") + qs(cell).toHtmlEscaped() + "</td>";
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

AccuracyWindow::AccuracyWindow(AccuracyReport report, const QString& title, QWidget* parent)
    : QDialog(parent), m_report(std::move(report)) {
    setWindowTitle(title.isEmpty() ? QStringLiteral("Accuracy Report") : title);
    const auto cells = accuracyReportCells(m_report);
    // The widest row sets the column count, at least 1 so an empty report still gives a valid
    // table; cells past a short row's end get no item and stay empty.
    int columns = 1;
    for (const auto& row : cells) columns = std::max(columns, static_cast<int>(row.size()));
    m_grid = new QTableWidget(static_cast<int>(cells.size()), columns, this);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < static_cast<int>(cells.size()); ++r) {
        const auto& row = cells[static_cast<std::size_t>(r)];
        for (int c = 0; c < static_cast<int>(row.size()); ++c) {
            auto* item = new QTableWidgetItem(qs(row[static_cast<std::size_t>(c)]));
            // Numbers right-aligned, names and titles left.
            bool number = false;
            // Any text QString parses as a double counts as a number, so "0.85" goes right and
            // "Kappa" goes left.
            item->text().toDouble(&number);
            item->setTextAlignment(number ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
            m_grid->setItem(r, c, item);
        }
        // A section title spans the row.
        if (row.size() == 1 && columns > 1) m_grid->setSpan(r, 0, 1, columns);
    }
    m_grid->resizeColumnsToContents();
    m_copyText = new QPushButton(QStringLiteral("Copy as &Text"), this);
    m_copyTable = new QPushButton(QStringLiteral("Copy as T&able"), this);
    connect(m_copyText, &QPushButton::clicked, this, [this] { copyAsText(); });
    connect(m_copyTable, &QPushButton::clicked, this, [this] { copyAsTable(); });
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_copyText);
    buttons->addWidget(m_copyTable);
    buttons->addStretch();
    buttons->addWidget(box);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);
    resize(640, 480);
}

void AccuracyWindow::copyAsText() const { QApplication::clipboard()->setText(qs(accuracyReportText(m_report))); }

void AccuracyWindow::copyAsTable() const {
    // The clipboard takes ownership of the mime data, so it is not deleted here; a spreadsheet can
    // read either the tab-separated text or the HTML.
    auto* mime = new QMimeData;
    mime->setText(qs(accuracyReportTabbed(m_report)));
    mime->setHtml(accuracyReportHtml(m_report));
    QApplication::clipboard()->setMimeData(mime);
}

} // namespace tarnu
