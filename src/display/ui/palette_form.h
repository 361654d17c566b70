#pragma once
/// `CPaletteForm`: the colour picker above a palette's grid. It holds two colours, "from" and
/// "to", one of which is being edited: its hue, saturation and value and its red, green and
/// blue are six fields that follow each other (editing one side recomputes the other), and it
/// is picked in a hue-saturation field (hue across, saturation up) and a value bar. Update
/// sends both colours to the grid, which ramps the selected entries from one to the other.
#include "display/palette.h"

#include <QPushButton>
#include <QWidget>

#include <array>

class QSpinBox;

namespace tarnu {

/// The hue-saturation field: hue 0 at the left to 359 at the right, saturation 255 at the top
/// to 0 at the bottom, shown at full value, with a cross-hair at the current colour.
class HueSatField final : public QWidget {
    Q_OBJECT
public:
    explicit HueSatField(QWidget* parent = nullptr);
    void setMarker(int hue, int saturation);
    /// The cross-hair's centre.
    QPoint markerPoint() const;
    QSize sizeHint() const override { return {240, 128}; }
    QSize minimumSizeHint() const override { return {96, 64}; }

signals:
    void picked(int hue, int saturation);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void pick(QPoint p);

    QImage m_image;
    int m_hue = 0, m_saturation = 0;
    bool m_dragging = false;
};

/// The value bar: 32 bands of the current hue and saturation from value 255 at the top to 0 at
/// the bottom, with a triangle beside the current value.
class ValueBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBands = 32;
    static constexpr int kBarWidth = 20;
    static constexpr int kMarkerWidth = 8;

    explicit ValueBar(QWidget* parent = nullptr);
    void setColour(Hsv hsv);
    /// The bar's rectangle (the marker sits to its right).
    QRect barRect() const { return QRect(0, 0, kBarWidth, height()); }
    /// The value band k (0 at the top) is drawn with.
    static int bandValue(int k) { return (255 * (kBands - 1 - k) + (kBands - 1) / 2) / (kBands - 1); }
    QSize sizeHint() const override { return {kBarWidth + kMarkerWidth + 2, 128}; }
    QSize minimumSizeHint() const override { return {kBarWidth + kMarkerWidth + 2, 64}; }

signals:
    void picked(int value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Hsv m_hsv;
    bool m_dragging = false;
};

/// A button showing its colour beside its text; checked while its colour is being edited.
class ColourButton final : public QPushButton {
    Q_OBJECT
public:
    ColourButton(const QString& text, QWidget* parent = nullptr);
    void setColour(Rgb c);
    Rgb colour() const { return m_colour; }

private:
    Rgb m_colour;
};

class CPaletteForm final : public QWidget {
    Q_OBJECT
public:
    enum Which { From = 0, To = 1 };

    explicit CPaletteForm(QWidget* parent = nullptr);

    QSpinBox* hueBox() const { return m_boxes[0]; }              // "&Hue:", 103
    QSpinBox* saturationBox() const { return m_boxes[1]; }       // "&Sat:", 104
    QSpinBox* valueBox() const { return m_boxes[2]; }            // "&Val:", 105
    QSpinBox* redBox() const { return m_boxes[3]; }              // "&Red:", 106
    QSpinBox* greenBox() const { return m_boxes[4]; }            // "&Green:", 107
    QSpinBox* blueBox() const { return m_boxes[5]; }             // "&Blue", 108
    ColourButton* fromButton() const { return m_buttons[From]; } // "from", 109
    ColourButton* toButton() const { return m_buttons[To]; }     // "to", 110
    QPushButton* updateButton() const { return m_update; }       // "&Update", 111
    HueSatField* field() const { return m_field; }
    ValueBar* valueBar() const { return m_bar; }

    /// The colour being edited.
    Which current() const { return m_current; }
    /// Makes a colour the one being edited; the fields show it.
    void setCurrent(Which which);
    Rgb colour(Which which) const { return m_colours[which]; }
    /// Sets a colour; when it is the current one the fields follow.
    void setColour(Which which, Rgb c);
    Hsv hsv() const { return m_hsv; }

signals:
    /// Update: both colours for the grid's selection.
    void updateRequested(Rgb from, Rgb to);

private:
    void hsvEdited();
    void rgbEdited();
    void setHsv(Hsv hsv);
    void showColour(Rgb rgb);

    std::array<QSpinBox*, 6> m_boxes{};
    std::array<ColourButton*, 2> m_buttons{};
    QPushButton* m_update;
    HueSatField* m_field;
    ValueBar* m_bar;
    std::array<Rgb, 2> m_colours{Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    Which m_current = From;
    Hsv m_hsv;
    bool m_loading = false;
};

} // namespace tarnu
