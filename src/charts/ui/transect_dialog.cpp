/*
 * Lists a transect document's series and edits the pen of the selected one. Each row shows the
 * series name in its colour with a swatch icon. The style box, the colour button and Hide all go
 * through setPen, which writes to the document only when colour or style really change, then
 * refreshes the row and calls the changed callback. showSeries brings the controls into line with
 * the selected row, and m_filling keeps that from being taken as a choice.
 */
#include "charts/ui/transect_dialog.h"

#include "charts/transect_doc.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnu {

namespace {

constexpr int kStyleCount = static_cast<int>(std::size(RedisplayTransectDialog::kStyleNames));

// Names come from the '|'-separated seriesNames; a missing or empty name falls back to a 1-based
// "Series n", so series 1 of "Red||Blue" is "Series 2".
QString seriesName(const CTransectDoc& doc, int s) {
    const QStringList names = QString::fromStdString(doc.chart().seriesNames).split('|');
    if (s < names.size() && !names[s].isEmpty()) return names[s];
    return QStringLiteral("Series %1").arg(s + 1);
}

} // namespace

QColor RedisplayTransectDialog::colourOf(std::int32_t ref) {
    // The low byte is red; for example 0x0000FF00 gives (0, 255, 0).
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

// Alpha is dropped.
std::int32_t RedisplayTransectDialog::refOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

RedisplayTransectDialog::RedisplayTransectDialog(CTransectDoc& doc, std::function<void()> changed, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_changed(std::move(changed)) {
    setWindowTitle(QStringLiteral("Redisplay Transect"));
    m_chooser = [this](const QColor& start) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(start, this, QStringLiteral("Colour"));
        // A cancelled dialog returns an invalid colour, which becomes nullopt and leaves the
        // series unchanged.
        if (!c.isValid()) return std::nullopt;
        return c;
    };
    m_series = new QListWidget(this);
    for (int s = 0; s < m_doc.SeriesCount(); ++s) {
        new QListWidgetItem(seriesName(m_doc, s), m_series);
        refreshItem(s);
    }
    m_styles = new QComboBox(this);
    for (const char* name : kStyleNames) m_styles->addItem(QString::fromLatin1(name));
    m_colour = new QPushButton(QStringLiteral("Change Colour..."), this);
    m_hide = new QPushButton(QStringLiteral("Hide"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);

    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Pen style:"), this));
    side->addWidget(m_styles);
    side->addWidget(m_colour);
    side->addWidget(m_hide);
    side->addStretch(1);
    side->addWidget(close);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_series, 1);
    layout->addLayout(side);

    connect(m_series, &QListWidget::currentRowChanged, this, &RedisplayTransectDialog::showSeries);
    connect(m_styles, &QComboBox::currentIndexChanged, this, [this](int style) {
        const int s = m_series->currentRow();
        // Index -1 arrives when showSeries clears the box for a hidden series.
        if (m_filling || s < 0 || style < 0) return;
        setPen(m_doc.Series(s).colour, style);
    });
    connect(m_colour, &QPushButton::clicked, this, [this] {
        const int s = m_series->currentRow();
        if (s < 0) return;
        // The current style is kept, so a hidden series stays hidden after a colour change.
        if (const auto c = m_chooser(colourOf(m_doc.Series(s).colour))) setPen(refOf(*c), m_doc.Series(s).penStyle);
    });
    connect(m_hide, &QPushButton::clicked, this, [this] {
        const int s = m_series->currentRow();
        if (s < 0) return;
        setPen(m_doc.Series(s).colour, CTransectDoc::kHiddenStyle);
        // Refreshes the controls so that the style box clears for the now hidden series.
        showSeries(s);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The explicit showSeries call also runs when the row does not change and no signal arrives,
    // as with an empty list.
    m_series->setCurrentRow(m_doc.SeriesCount() > 0 ? 0 : -1);
    showSeries(m_series->currentRow());
}

void RedisplayTransectDialog::showSeries(int s) {
    const bool valid = s >= 0 && s < m_doc.SeriesCount();
    m_styles->setEnabled(valid);
    m_colour->setEnabled(valid);
    m_hide->setEnabled(valid);
    if (!valid) return;
    // A hidden series shows no style until one is chosen again.
    const int style = m_doc.Series(s).penStyle;
    m_filling = true;
    // Styles outside the five names, the hidden style among them, clear the selection.
    m_styles->setCurrentIndex(style >= 0 && style < kStyleCount ? style : -1);
    m_filling = false;
}

void RedisplayTransectDialog::setPen(std::int32_t colour, std::int32_t style) {
    const int s = m_series->currentRow();
    const TransectSeries& old = m_doc.Series(s);
    // An unchanged pen is skipped, so nothing is marked or redrawn.
    if (old.colour == colour && old.penStyle == style) return;
    m_doc.SetSeriesPen(s, colour, style);
    refreshItem(s);
    if (m_changed) m_changed();
}

void RedisplayTransectDialog::refreshItem(int s) {
    QListWidgetItem* item = m_series->item(s);
    if (!item) return;
    const TransectSeries& series = m_doc.Series(s);
    const QColor c = colourOf(series.colour);
    item->setForeground(c);
    QPixmap swatch(16, 16);
    // A hidden series gets a transparent swatch inside the grey border, and its row stores the
    // hidden flag under Qt::UserRole.
    swatch.fill(series.penStyle >= CTransectDoc::kHiddenStyle ? QColor(Qt::transparent) : c);
    {
        QPainter p(&swatch);
        p.setPen(Qt::gray);
        p.drawRect(0, 0, 15, 15);
    }
    item->setIcon(QIcon(swatch));
    item->setData(Qt::UserRole, series.penStyle >= CTransectDoc::kHiddenStyle);
}

} // namespace tarnu
