#pragma once
/// The "Connect" dialog: which open images of the current image's size make a new set, with
/// rows, blanks and whether it is a stack. OK is enabled while an image is chosen, and the
/// request is checked (CheckConnect) before the dialog closes; a refused request keeps it open.
#include "sets/multi_image_doc.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace tarnu {

class ConnectDialog final : public QDialog {
    Q_OBJECT
public:
    /// names: the open images of the current image's size; current: the current image's index
    /// among them (preselected). The list shows them sorted by name.
    ConnectDialog(const QStringList& names, int current, QWidget* parent = nullptr);

    /// The chosen images as indexes into names, in the list's (sorted) order.
    std::vector<int> chosen() const;
    ConnectRequest request() const;

    QListWidget* list() const { return m_list; }
    QSpinBox* rows() const { return m_rows; }
    QSpinBox* blanks() const { return m_blanks; }
    QCheckBox* stacked() const { return m_stacked; }
    QPushButton* okButton() const { return m_ok; }

    /// Where refusals are shown; by default a message box over the dialog.
    std::function<void(const QString&)> warn;

    void accept() override;

private:
    QListWidget* m_list;
    QSpinBox* m_rows;
    QSpinBox* m_blanks;
    QCheckBox* m_stacked;
    QPushButton* m_ok;
};

} // namespace tarnu
