/*
 * Builds the Connect dialog's widgets and turns their state into a ConnectRequest, which accept()
 * checks with CheckConnect before it lets the dialog close. The list shows the names in
 * locale-aware sorted order, but each item keeps its index into the caller's names in
 * Qt::UserRole, so chosen() answers in the caller's terms. A refusal goes through the replaceable
 * warn callback and moves focus to the field the check names.
 */
#include "sets/ui/connect_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace tarnu {

ConnectDialog::ConnectDialog(const QStringList& names, int current, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Connect"));
    m_list = new QListWidget;
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    // The list order is a permutation of the indexes; stable_sort keeps equal names in their given
    // order, e.g. names {"b", "a", "b"} give rows a(1), b(0), b(2).
    std::vector<int> sorted(static_cast<std::size_t>(names.size()));
    std::iota(sorted.begin(), sorted.end(), 0);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](int a, int b) { return QString::localeAwareCompare(names[a], names[b]) < 0; });
    for (int i : sorted) {
        auto* item = new QListWidgetItem(names[i], m_list);
        item->setData(Qt::UserRole, i);
        if (i == current) item->setSelected(true);
    }
    m_rows = new QSpinBox;
    m_rows->setRange(-999, 999); // checked on OK, with the dialog's own message
    m_rows->setValue(1);
    m_blanks = new QSpinBox;
    m_blanks->setRange(-999, 999);
    // A single offered image defaults to one blank, any other count to none.
    m_blanks->setValue(names.size() == 1 ? 1 : 0);
    m_stacked = new QCheckBox(QStringLiteral("&Stacked"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Rows:"), m_rows);
    form->addRow(QStringLiteral("&Blanks:"), m_blanks);
    form->addRow(m_stacked);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConnectDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // OK is enabled only while at least one item is selected; calling it once here sets the state
    // for the preselection, which is empty when current matches no index.
    auto updateOk = [this] { m_ok->setEnabled(!m_list->selectedItems().isEmpty()); };
    connect(m_list, &QListWidget::itemSelectionChanged, this, updateOk);
    updateOk();
    warn = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("Connect"), text); };
}

std::vector<int> ConnectDialog::chosen() const {
    std::vector<int> out;
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->isSelected()) out.push_back(m_list->item(row)->data(Qt::UserRole).toInt());
    return out;
}

ConnectRequest ConnectDialog::request() const {
    ConnectRequest r;
    // The request carries only how many images are chosen, not which ones.
    r.selected = static_cast<int>(chosen().size());
    r.rows = m_rows->value();
    r.blanks = m_blanks->value();
    r.stacked = m_stacked->isChecked();
    return r;
}

void ConnectDialog::accept() {
    const ConnectCheck check = CheckConnect(request());
    // A refused request returns without closing; focus moves to Rows or Blanks only when the check
    // names that field.
    if (!check.ok()) {
        if (warn) warn(QString::fromStdString(check.message));
        if (check.field == ConnectCheck::Field::Rows) m_rows->setFocus();
        else if (check.field == ConnectCheck::Field::Blanks) m_blanks->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace tarnu
