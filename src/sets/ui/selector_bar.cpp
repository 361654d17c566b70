/*
 * Keeps a set frame's selector bar in step with a multi-image document. The constructor builds one
 * row holding a drop-down list and a grid for image buttons. refresh either fills the list
 * (stacked sets) or builds and updates one button per image (tiled sets). User actions become the
 * chosen and toggled signals. m_refreshing is raised for the whole of refresh, so nothing is
 * reported while the bar is being rebuilt.
 */
#include "sets/ui/selector_bar.h"

#include "image/image_doc.h"
#include "sets/multi_image_doc.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>

namespace tarnu {

namespace {
constexpr int kListWidth = 138 * 2; // the drop-down list's width (138 dialog units)
// Tooltips keep only the first 80 characters of an image's name.
constexpr int kTipLength = 80;
} // namespace

CSelectorBar::CSelectorBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Selector"));
    setWindowTitle(QStringLiteral("Selector"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    m_list = new QComboBox;
    m_list->setMinimumWidth(kListWidth);
    m_list->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_list);
    m_grid = new QGridLayout;
    m_grid->setSpacing(1);
    row->addLayout(m_grid);
    row->addStretch(1);
    // The row index is not the image: each item's data holds the image index, so with a stack
    // order of 2, 0, 1, picking row 0 emits chosen(2).
    connect(m_list, &QComboBox::activated, this, [this](int index) {
        if (!m_refreshing) emit chosen(m_list->itemData(index).toInt());
    });
}

// Any index out of range gives null, and so does every index while the set is stacked, since
// refresh then deletes all buttons.
QToolButton* CSelectorBar::button(int image) const {
    return image >= 0 && image < static_cast<int>(m_buttons.size()) ? m_buttons[static_cast<std::size_t>(image)]
                                                                    : nullptr;
}

void CSelectorBar::refresh(const CMultiImageDoc& set) {
    m_refreshing = true;
    const std::vector<std::string> names = set.MemberNames();
    const SelectorOrder& order = set.Selector();
    if (set.IsStacked()) {
        // A stacked set has no buttons, and its list is cleared and refilled on every refresh.
        for (QToolButton* b : m_buttons) delete b;
        m_buttons.clear();
        m_list->show();
        // The list follows the stack's order.
        m_list->clear();
        for (int p = 0; p < order.size(); ++p) {
            const int image = order.at(p);
            m_list->addItem(QString::fromStdString(names[static_cast<std::size_t>(image)]), image);
        }
        m_list->setCurrentIndex(order.position());
    } else {
        m_list->hide();
        // Buttons are rebuilt only when the image count changes; otherwise the existing ones are
        // reused and just updated below.
        if (static_cast<int>(m_buttons.size()) != set.Count()) {
            for (QToolButton* b : m_buttons) delete b;
            m_buttons.clear();
            // Clamped to 1 so the division and modulo never see zero; with 3 columns, image 4 goes
            // to row 1, column 1.
            const int cols = std::max(1, set.Columns());
            for (int i = 0; i < set.Count(); ++i) {
                auto* b = new QToolButton;
                b->setCheckable(true);
                b->setFocusPolicy(Qt::NoFocus);
                b->setFixedSize(26, 22);
                b->setObjectName(QStringLiteral("image%1").arg(i));
                m_grid->addWidget(b, i / cols, i % cols);
                connect(b, &QToolButton::pressed, this, [this, i] {
                    // showPrompt may be left empty; the prompt names the image by the tooltip set
                    // in the loop below.
                    if (showPrompt && m_buttons[static_cast<std::size_t>(i)])
                        showPrompt(QStringLiteral("Include or exclude %1 for multi-image operations")
                                       .arg(m_buttons[static_cast<std::size_t>(i)]->toolTip()));
                });
                // A click (pressed and released on the button) toggles the image.
                connect(b, &QToolButton::clicked, this, [this, i] {
                    if (!m_refreshing) emit toggled(i);
                });
                m_buttons.push_back(b);
            }
        }
        for (int i = 0; i < set.Count(); ++i) {
            QToolButton* b = m_buttons[static_cast<std::size_t>(i)];
            // A negative position means the image is excluded; an included image shows position
            // plus one, so position 0 shows "1".
            const int p = order.positionOf(i);
            b->setChecked(p >= 0);
            b->setText(p >= 0 ? QString::number(p + 1) : QString());
            b->setToolTip(QString::fromStdString(names[static_cast<std::size_t>(i)]).left(kTipLength));
        }
    }
    m_refreshing = false;
}

} // namespace tarnu
