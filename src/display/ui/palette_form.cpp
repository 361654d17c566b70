/*
 * Edits one of two colours, "from" and "to", picked by a pair of exclusive buttons, through a
 * hue-saturation field, a value bar and six spin boxes (HSV on the left, RGB beside them). Every
 * edit lands in m_colours[m_current], through setHsv or rgbEdited. showColour then pushes that
 * colour back into all the controls. m_loading is held during that push so the boxes' valueChanged
 * signals do not re-enter the edit handlers. The Update button only emits the two stored colours
 * as the ends of a ramp.
 */
#include "display/ui/palette_form.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>

namespace tarnu {

namespace {

// Alpha is left at its default, so every swatch is opaque.
QColor qcolour(Rgb c) { return QColor(c.red, c.green, c.blue); }

/// A cross-hair of four 8-pixel arms with a gap of 2 pixels around the centre.
void drawCrossHair(QPainter& p, QPoint c) {
    p.drawLine(c.x() - 10, c.y(), c.x() - 3, c.y());
    p.drawLine(c.x() + 3, c.y(), c.x() + 10, c.y());
    p.drawLine(c.x(), c.y() - 10, c.x(), c.y() - 3);
    p.drawLine(c.x(), c.y() + 3, c.x(), c.y() + 10);
}

} // namespace

// ---- the hue-saturation field ------------------------------------------------------------------

HueSatField::HueSatField(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

void HueSatField::setMarker(int hue, int saturation) {
    m_hue = hue;
    m_saturation = saturation;
    update();
}

QPoint HueSatField::markerPoint() const {
    // The marker is placed with the column and row helpers for the stored hue and saturation, not
    // at the last mouse point.
    return {columnOfHue(m_hue, 0, width()), rowOfLevel(m_saturation, 0, height())};
}

void HueSatField::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    // std::max(1, ...) keeps the image non-null when the widget has a zero width or height.
    m_image = QImage(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        const int saturation = levelAtRow(y, 0, h);
        for (int x = 0; x < w; ++x) {
            // Value is fixed at 255, so the field always shows full brightness; the current value
            // only shows in the value bar.
            const Rgb c = hsvToRgb({hueAtColumn(x, 0, w), saturation, 255});
            line[x] = qRgb(c.red, c.green, c.blue);
        }
    }
}

void HueSatField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_image);
    p.setPen(Qt::black);
    drawCrossHair(p, markerPoint());
}

void HueSatField::pick(QPoint p) {
    const int hue = hueAtColumn(p.x(), 0, width()), saturation = levelAtRow(p.y(), 0, height());
    // The marker moves before the signal goes out; the form's handler then calls setHsv, which
    // sets the same marker again through showColour.
    setMarker(hue, saturation);
    emit picked(hue, saturation);
}

void HueSatField::mousePressEvent(QMouseEvent* e) {
    // Only the left button starts a drag, and only a left release ends it; moves pick colours only
    // while m_dragging is set.
    if (e->button() != Qt::LeftButton) return;
    m_dragging = true;
    pick(e->position().toPoint());
}

void HueSatField::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging) pick(e->position().toPoint());
}

void HueSatField::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_dragging = false;
}

// ---- the value bar -----------------------------------------------------------------------------

ValueBar::ValueBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
}

void ValueBar::setColour(Hsv hsv) {
    m_hsv = hsv;
    update();
}

void ValueBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const int h = height();
    for (int k = 0; k < kBands; ++k) {
        // Integer band edges make each band start where the previous one ends, so the bands tile
        // the height with no gaps. For example, with h = 100 and 16 bands, band 0 spans 0..6 and
        // band 1 spans 6..12.
        const int top = k * h / kBands, bottom = (k + 1) * h / kBands;
        const Rgb c = hsvToRgb({m_hsv.hue, m_hsv.saturation, bandValue(k)});
        p.fillRect(QRect(0, top, kBarWidth, bottom - top), qcolour(c));
    }
    // The triangle sits just right of the bands at the row of the current value and points left at
    // them.
    const int y = rowOfLevel(m_hsv.value, 0, h);
    const QPoint triangle[] = {
        {kBarWidth + 1, y}, {kBarWidth + 1 + kMarkerWidth, y - 4}, {kBarWidth + 1 + kMarkerWidth, y + 4}};
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(triangle, 3);
}

void ValueBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_dragging = true;
    emit picked(levelAtRow(e->position().toPoint().y(), 0, height()));
}

void ValueBar::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging) emit picked(levelAtRow(e->position().toPoint().y(), 0, height()));
}

void ValueBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_dragging = false;
}

// ---- colour buttons ----------------------------------------------------------------------------

ColourButton::ColourButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setIconSize({24, 16});
    // The swatch starts from a value-initialised Rgb, so no button is drawn without one.
    setColour({});
}

void ColourButton::setColour(Rgb c) {
    m_colour = c;
    QPixmap swatch(iconSize());
    swatch.fill(qcolour(c));
    QPainter p(&swatch);
    p.setPen(Qt::black);
    p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    p.end();
    setIcon(swatch);
}

// ---- the form ----------------------------------------------------------------------------------

CPaletteForm::CPaletteForm(QWidget* parent) : QWidget(parent) {
    static constexpr const char* kLabels[] = {"&Hue:", "&Sat:", "&Val:", "&Red:", "&Green:", "&Blue"};
    static constexpr const char* kNames[] = {"hue", "sat", "val", "red", "green", "blue"};
    auto* fields = new QGridLayout;
    for (int i = 0; i < 6; ++i) {
        auto* box = new QSpinBox;
        box->setObjectName(kNames[i]);
        // Hue runs 0..359 and wraps past either end; the other five boxes run 0..255 without
        // wrapping.
        box->setRange(0, i == 0 ? 359 : 255);
        box->setWrapping(i == 0);
        box->setAccelerated(true);
        auto* label = new QLabel(QString::fromLatin1(kLabels[i]));
        label->setBuddy(box);
        // Hue, saturation and value on the left; red, green and blue beside them.
        const int row = i % 3, column = i < 3 ? 0 : 2;
        fields->addWidget(label, row, column);
        fields->addWidget(box, row, column + 1);
        m_boxes[static_cast<std::size_t>(i)] = box;
        // Boxes 0..2 feed hsvEdited and boxes 3..5 feed rgbEdited.
        connect(box, &QSpinBox::valueChanged, this, i < 3 ? &CPaletteForm::hsvEdited : &CPaletteForm::rgbEdited);
    }
    m_buttons[From] = new ColourButton(QStringLiteral("from"));
    m_buttons[To] = new ColourButton(QStringLiteral("to"));
    m_buttons[From]->setObjectName("from");
    m_buttons[To]->setObjectName("to");
    m_buttons[From]->setToolTip(QStringLiteral("The colour at the start of the selection"));
    m_buttons[To]->setToolTip(QStringLiteral("The colour at the end of the selection"));
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int w = From; w <= To; ++w) {
        group->addButton(m_buttons[static_cast<std::size_t>(w)]);
        connect(m_buttons[static_cast<std::size_t>(w)], &QPushButton::clicked, this,
                [this, w] { setCurrent(static_cast<Which>(w)); });
    }
    fields->addWidget(m_buttons[From], 3, 0, 1, 2);
    fields->addWidget(m_buttons[To], 3, 2, 1, 2);
    m_update = new QPushButton(QStringLiteral("&Update"));
    m_update->setObjectName("update");
    m_update->setToolTip(QStringLiteral("Fill the selected entries with a ramp from the first colour to the second"));
    fields->addWidget(m_update, 4, 0, 1, 4);
    // Emits the stored colours, which already hold every edit made so far.
    connect(m_update, &QPushButton::clicked, this, [this] { emit updateRequested(m_colours[From], m_colours[To]); });

    m_field = new HueSatField;
    m_field->setObjectName("field");
    m_bar = new ValueBar;
    m_bar->setObjectName("valueBar");
    connect(m_field, &HueSatField::picked, this, [this](int hue, int saturation) {
        // A pick in the field keeps the current value, and a pick in the bar keeps the current hue
        // and saturation.
        setHsv({hue, saturation, m_hsv.value});
    });
    connect(m_bar, &ValueBar::picked, this, [this](int value) { setHsv({m_hsv.hue, m_hsv.saturation, value}); });

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_bar);
    // setCurrent(From) only repaints the current button's swatch, so the To button gets its swatch
    // here.
    m_buttons[To]->setColour(m_colours[To]);
    setCurrent(From);
}

void CPaletteForm::setCurrent(Which which) {
    m_current = which;
    m_buttons[which]->setChecked(true);
    const Rgb rgb = m_colours[which];
    m_hsv = rgbToHsv(rgb, m_hsv.hue);
    showColour(rgb);
}

void CPaletteForm::setColour(Which which, Rgb c) {
    m_colours[which] = c;
    m_buttons[which]->setColour(c);
    // The controls are reloaded only when the changed colour is the one being edited.
    if (which == m_current) setCurrent(which);
}

void CPaletteForm::hsvEdited() {
    if (m_loading) return;
    setHsv({hueBox()->value(), saturationBox()->value(), valueBox()->value()});
}

void CPaletteForm::rgbEdited() {
    if (m_loading) return;
    const Rgb rgb{redBox()->value(), greenBox()->value(), blueBox()->value()};
    m_hsv = rgbToHsv(rgb, m_hsv.hue);
    // A typed RGB value is stored exactly as entered, while HSV edits store the result of
    // hsvToRgb.
    m_colours[m_current] = rgb;
    showColour(rgb);
}

void CPaletteForm::setHsv(Hsv hsv) {
    m_hsv = hsv;
    const Rgb rgb = hsvToRgb(hsv);
    m_colours[m_current] = rgb;
    showColour(rgb);
}

void CPaletteForm::showColour(Rgb rgb) {
    // Each setValue below fires valueChanged. Without the guard, setting the hue box first would
    // run hsvEdited with the old saturation and value and overwrite the colour being shown.
    m_loading = true;
    const int values[] = {m_hsv.hue, m_hsv.saturation, m_hsv.value, rgb.red, rgb.green, rgb.blue};
    for (std::size_t i = 0; i < 6; ++i) m_boxes[i]->setValue(values[i]);
    m_loading = false;
    m_field->setMarker(m_hsv.hue, m_hsv.saturation);
    m_bar->setColour(m_hsv);
    // Only the current button's swatch follows the edit; the other keeps its own colour.
    m_buttons[m_current]->setColour(rgb);
}

} // namespace tarnu
