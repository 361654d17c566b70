#pragma once
/// "Redisplay Transect": the series of a transect, each listed in its colour, with its pen
/// style, a colour chooser and Hide. Every change goes into the series at once; the document
/// is marked modified and the callback redraws its views.
#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QListWidget;
class QPushButton;

namespace tarnu {

class CTransectDoc;

class RedisplayTransectDialog final : public QDialog {
public:
    /// The pen styles offered, numbered 0 to 4.
    static constexpr const char* kStyleNames[] = {"solid", "dashes", "dots", "dash dot", "dash dot dot"};

    RedisplayTransectDialog(CTransectDoc& doc, std::function<void()> changed, QWidget* parent = nullptr);

    /// Asked by "Change Colour..." for a new colour (the colour dialog unless replaced);
    /// nothing keeps the colour.
    void setColourChooser(std::function<std::optional<QColor>(const QColor&)> chooser) {
        m_chooser = std::move(chooser);
    }

    QListWidget* seriesList() const { return m_series; }
    QComboBox* styleList() const { return m_styles; }
    QPushButton* colourButton() const { return m_colour; }
    QPushButton* hideButton() const { return m_hide; }

    /// The series' colour reference (0x00BBGGRR) as a colour, and back.
    static QColor colourOf(std::int32_t ref);
    static std::int32_t refOf(const QColor& c);

private:
    void showSeries(int s);
    void setPen(std::int32_t colour, std::int32_t style);
    void refreshItem(int s);

    CTransectDoc& m_doc;
    std::function<void()> m_changed;
    std::function<std::optional<QColor>(const QColor&)> m_chooser;
    QListWidget* m_series;
    QComboBox* m_styles;
    QPushButton* m_colour;
    QPushButton* m_hide;
    bool m_filling = false;
};

} // namespace tarnu
