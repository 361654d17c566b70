#pragma once
/// `CSelectorBar`: the "Selector" bar of a set frame. For a tile, one button per image laid out
/// in the tile's rows: images included for multi-image operations are pressed and carry their
/// 1-based position in the selector order; pressing a button includes or excludes its image.
/// For a stack, a drop-down list of the images' names that chooses the one shown.
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QGridLayout;
class QToolButton;

namespace tarnu {

class CMultiImageDoc;

class CSelectorBar final : public QWidget {
    Q_OBJECT
public:
    explicit CSelectorBar(QWidget* parent = nullptr);

    /// Shows the state of a set (its kind, names and selector); call after every change.
    void refresh(const CMultiImageDoc& set);
    /// A tile's button of image i (null for stacks).
    QToolButton* button(int image) const;
    QComboBox* list() const { return m_list; }

    /// The prompt shown while a button is pressed ("Include or exclude %1 ...").
    std::function<void(const QString&)> showPrompt;

signals:
    /// A tile's button was released on itself: include or exclude image.
    void toggled(int image);
    /// A stack's list chose an image.
    void chosen(int image);

private:
    QGridLayout* m_grid;
    QComboBox* m_list;
    std::vector<QToolButton*> m_buttons;
    bool m_refreshing = false;
};

} // namespace tarnu
