/*
 * Builds and runs the "Redisplay Image" dialog, which sets how one or more image channels are
 * stretched for display, and the routine that offers it for each newly read image. The dialog
 * keeps a working RedisplaySettings record in m_settings. It is filled from an image by
 * initFromEntry, shown by showSettings, read back and validated by readSettings, and sent to the
 * entries by applySettings. The shared redisplayDefaults().bandMode lets one answer serve every
 * band of a file. Mode 1 means the first band is being asked, 2 means the stored settings are
 * applied without asking, and 3 means Cancel was chosen, so the remaining bands are left alone.
 */
#include "display/ui/redisplay_dialog.h"

#include "base/doc.h"
#include "image/image_doc.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnu {

namespace {

// Ten significant digits in 'g' form, so 0.1234567891234 shows as "0.1234567891" and 1e12 as
// "1e+12".
QString number(double v) { return QString::number(v, 'g', 10); }

} // namespace

RedisplayDialog::RedisplayDialog(std::vector<RedisplayEntry> entries, const Rect& rect, bool withFrame, QWidget* parent)
    : QDialog(parent), m_entries(std::move(entries)), m_rect(rect), m_withFrame(withFrame) {
    setWindowTitle(QStringLiteral("Redisplay Image"));
    auto* layout = new QVBoxLayout(this);

    m_images = new QComboBox;
    // The popup list is made as wide as the longest image name, plus a margin of 16 pixels, so
    // that long names are not cut off.
    int widest = 0;
    const QFontMetrics fm(m_images->font());
    for (const RedisplayEntry& e : m_entries) {
        m_images->addItem(e.name);
        widest = std::max(widest, fm.horizontalAdvance(e.name));
    }
    // From 8 entries on, the scroll bar's width is added so the bar does not cover the ends of the
    // names.
    if (m_entries.size() >= 8) widest += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_images->view()->setMinimumWidth(widest + 16);
    layout->addWidget(m_images);

    auto* dataBox = new QGroupBox(QStringLiteral("&Image Data Range"));
    auto* dataGrid = new QGridLayout(dataBox);
    m_dataMin = new QLineEdit;
    m_dataMax = new QLineEdit;
    m_dataMin->setReadOnly(true);
    m_dataMax->setReadOnly(true);
    auto* dataMinLabel = new QLabel(QStringLiteral("Mi&n:"));
    auto* dataMaxLabel = new QLabel(QStringLiteral("Ma&x:"));
    dataMinLabel->setBuddy(m_dataMin);
    dataMaxLabel->setBuddy(m_dataMax);
    dataGrid->addWidget(dataMinLabel, 0, 0);
    dataGrid->addWidget(m_dataMin, 0, 1);
    dataGrid->addWidget(dataMaxLabel, 0, 2);
    dataGrid->addWidget(m_dataMax, 0, 3);
    layout->addWidget(dataBox);

    auto* useRow = new QHBoxLayout;
    m_type = new QComboBox;
    m_type->addItems({QStringLiteral("Linear stretch"), QStringLiteral("Logarithmic stretch"),
                      QStringLiteral("Auto linear stretch"), QStringLiteral("Equalize"), QStringLiteral("Gaussian")});
    auto* useLabel = new QLabel(QStringLiteral("&Use:"));
    useLabel->setBuddy(m_type);
    useRow->addWidget(useLabel);
    useRow->addWidget(m_type, 1);
    layout->addLayout(useRow);

    auto* stretchBox = new QGroupBox(QStringLiteral("&Stretch Settings"));
    auto* stretchGrid = new QGridLayout(stretchBox);
    m_displayMin = new QLineEdit;
    m_displayMax = new QLineEdit;
    auto* minLabel = new QLabel(QStringLiteral("Mi&n:"));
    auto* maxLabel = new QLabel(QStringLiteral("Ma&x:"));
    minLabel->setBuddy(m_displayMin);
    maxLabel->setBuddy(m_displayMax);
    stretchGrid->addWidget(minLabel, 0, 0);
    stretchGrid->addWidget(m_displayMin, 0, 1);
    stretchGrid->addWidget(maxLabel, 0, 2);
    stretchGrid->addWidget(m_displayMax, 0, 3);
    layout->addWidget(stretchBox);

    auto* nullRow = new QHBoxLayout;
    m_nullOn = new QCheckBox(QStringLiteral("Null Value(s):"));
    m_nullRule = new QComboBox;
    m_nullRule->addItems(
        {QStringLiteral("=="), QStringLiteral("<="), QStringLiteral("<"), QStringLiteral(">="), QStringLiteral(">")});
    m_nullValue = new QLineEdit;
    nullRow->addWidget(m_nullOn);
    nullRow->addWidget(m_nullRule);
    nullRow->addWidget(m_nullValue, 1);
    layout->addLayout(nullRow);

    auto* buttons = new QHBoxLayout;
    m_apply = new QPushButton(QStringLiteral("&Apply"));
    // While bandMode is 1 (the first band of a file is being asked), this button reads "All".
    // Pressing it stores the settings for the remaining bands.
    m_close = new QPushButton(redisplayDefaults().bandMode == 1 ? QStringLiteral("A&ll") : QStringLiteral("Close"));
    m_apply->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_close);
    if (!m_withFrame) {
        // While a file opens: Cancel leaves its images as they were read, and asks no more
        // about the file's other bands.
        m_cancel = new QPushButton(QStringLiteral("Cancel"));
        buttons->addWidget(m_cancel);
        connect(m_cancel, &QPushButton::clicked, this, [this] {
            // Moving from 1 to 3 makes redisplayOpenedImage return at once for the file's later
            // bands.
            if (redisplayDefaults().bandMode == 1) redisplayDefaults().bandMode = 3;
            reject();
        });
    }
    layout->addLayout(buttons);

    // Choosing another image reloads the controls from that image, so edits that were not applied
    // are dropped.
    connect(m_images, &QComboBox::currentIndexChanged, this, &RedisplayDialog::initFromEntry);
    connect(m_type, &QComboBox::currentIndexChanged, this, &RedisplayDialog::updateReadOnly);
    connect(m_nullOn, &QCheckBox::toggled, this, &RedisplayDialog::nullToggled);
    // A Ctrl+click on Apply sends the settings only to the chosen image; a plain click sends them
    // to every entry.
    connect(m_apply, &QPushButton::clicked, this,
            [this] { applySettings(QApplication::keyboardModifiers() & Qt::ControlModifier); });
    connect(m_close, &QPushButton::clicked, this, &RedisplayDialog::closeClicked);
    // With no entries, initFromEntry returns early, and the controls stay empty.
    initFromEntry(0);
}

int RedisplayDialog::chosen() const { return m_images->currentIndex(); }

void RedisplayDialog::initFromEntry(int index) {
    if (index < 0 || index >= static_cast<int>(m_entries.size())) return;
    const RedisplayEntry& e = m_entries[static_cast<std::size_t>(index)];
    // An entry with no document, or with no image for its channel, leaves the controls as they
    // are.
    const CDIB* image = e.doc ? e.doc->GetDIB(e.channel) : nullptr;
    if (!image) return;
    showSettings(redisplayFromImage(*image, m_rect));
}

void RedisplayDialog::showSettings(const RedisplaySettings& s) {
    m_settings = s;
    // Signals are blocked so that filling the controls does not call updateReadOnly or nullToggled
    // halfway through. nullToggled would otherwise read fields that are not yet filled and
    // overwrite m_settings. updateReadOnly is called once at the end instead.
    const QSignalBlocker blockType(m_type), blockNull(m_nullOn);
    m_dataMin->setText(number(s.dataMin));
    m_dataMax->setText(number(s.dataMax));
    // An out-of-range stored type or rule index is clamped onto the list, for example 7 becomes 4
    // (the last entry).
    m_type->setCurrentIndex(std::clamp(s.type, 0, 4));
    m_displayMin->setText(number(s.displayMin));
    m_displayMax->setText(number(s.displayMax));
    m_nullOn->setChecked(s.nullOn);
    m_nullRule->setCurrentIndex(std::clamp(s.nullRule, 0, 4));
    // When there is no null value, the field shows 0 rather than the kNoNull marker.
    m_nullValue->setText(s.nullValue == kNoNull ? QStringLiteral("0") : number(s.nullValue));
    updateReadOnly();
}

void RedisplayDialog::updateReadOnly() {
    // Indexes 2 to 4 are the automatic stretches (auto linear, equalize, Gaussian), which set
    // their own display range.
    const bool automatic = m_type->currentIndex() >= 2;
    // The fields the chosen stretch ignores are greyed, not merely read-only.
    m_displayMin->setReadOnly(automatic);
    m_displayMax->setReadOnly(automatic);
    m_displayMin->setEnabled(!automatic);
    m_displayMax->setEnabled(!automatic);
    // While null values are on, the null value cannot be edited; it is changed by unticking the
    // box first.
    m_nullValue->setReadOnly(m_nullOn->isChecked());
}

// Collects the current fields into m_settings. A field that does not parse keeps its previous
// value. The record is then passed through deriveDataRange, and the resulting data and display
// ranges are written back into the four fields.
void RedisplayDialog::nullToggled() {
    m_settings.nullOn = m_nullOn->isChecked();
    bool ok = false;
    const double v = m_nullValue->text().trimmed().toDouble(&ok);
    if (ok) m_settings.nullValue = v;
    m_settings.nullRule = m_nullRule->currentIndex();
    const double lo = m_displayMin->text().trimmed().toDouble(&ok);
    if (ok) m_settings.displayMin = lo;
    const double hi = m_displayMax->text().trimmed().toDouble(&ok);
    if (ok) m_settings.displayMax = hi;
    deriveDataRange(m_settings);
    m_dataMin->setText(number(m_settings.dataMin));
    m_dataMax->setText(number(m_settings.dataMax));
    m_displayMin->setText(number(m_settings.displayMin));
    m_displayMax->setText(number(m_settings.displayMax));
    updateReadOnly();
}

std::optional<RedisplaySettings> RedisplayDialog::readSettings() {
    // Starting from m_settings keeps the data range and any fields the form does not show.
    RedisplaySettings s = m_settings;
    // okNull starts true so that, with null values off, the null field's text is never checked.
    bool okMin = false, okMax = false, okNull = true;
    s.displayMin = m_displayMin->text().trimmed().toDouble(&okMin);
    s.displayMax = m_displayMax->text().trimmed().toDouble(&okMax);
    s.type = m_type->currentIndex();
    s.nullOn = m_nullOn->isChecked();
    s.nullRule = m_nullRule->currentIndex();
    if (s.nullOn) s.nullValue = m_nullValue->text().trimmed().toDouble(&okNull);
    s.rect = m_rect;
    Result r = validateRedisplay(s);
    // A number that does not parse overrides whatever validateRedisplay said, giving the
    // bad-argument message.
    if (!okMin || !okMax || !okNull) r = Result::fail(Msg::BadArgument);
    if (!r) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(r.text()));
        (okMin ? m_displayMax : m_displayMin)->setFocus();
        return std::nullopt;
    }
    return s;
}

bool RedisplayDialog::applySettings(bool onlyChosen) {
    const std::optional<RedisplaySettings> s = readSettings();
    if (!s) return false;
    m_settings = *s;
    const int chosenIndex = chosen();
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        if (i != chosenIndex && onlyChosen) continue;
        RedisplayEntry& e = m_entries[static_cast<std::size_t>(i)];
        // applied is emitted only for entries where applyRedisplay reports a change. Entries
        // without a document are skipped.
        if (e.doc && applyRedisplay(*e.doc, e.channel, *s, e.view)) emit applied(i);
    }
    if (!m_withFrame) {
        // While a file of several bands opens, the answer for the first is the answer for all.
        RedisplayDefaults& defaults = redisplayDefaults();
        if (defaults.bandMode == 1) {
            defaults.settings = m_settings;
            defaults.bandMode = 2;
        }
        accept();
    }
    return true;
}

// With a frame, Close only stores the defaults and closes. Without one, it first applies to all
// entries and stays open if the values are refused. In that case applySettings has already moved
// bandMode from 1 to 2.
void RedisplayDialog::closeClicked() {
    if (!m_withFrame && !applySettings(false)) return;
    RedisplayDefaults& defaults = redisplayDefaults();
    if (defaults.bandMode == 1) {
        defaults.settings = m_settings;
        defaults.bandMode = 2;
    }
    accept();
}

bool redisplayOpenedImage(CImageDoc& doc, QWidget* parent) {
    // A composite document offers its three channels and any other document offers one. Channels
    // that are empty or have no raw values are skipped.
    const int channels = doc.IsComposite() ? 3 : 1;
    std::vector<RedisplayEntry> entries;
    for (int c = 0; c < channels; ++c) {
        const CDIB* image = doc.GetDIB(c);
        if (!image || image->empty() || !image->hasRaw()) continue;
        RedisplayEntry e;
        e.doc = &doc;
        e.channel = c;
        CDoc* component = doc.GetComponentDoc(c);
        e.name = QString::fromStdString(component ? component->DisplayName() : doc.DisplayName());
        entries.push_back(e);
    }
    if (entries.empty()) return false;
    RedisplayDefaults& defaults = redisplayDefaults();
    if (defaults.bandMode == 3) return false; // cancelled for the first band of this file
    if (defaults.bandMode == 2) {
        bool changed = false;
        for (const RedisplayEntry& e : entries)
            changed = applyRedisplayDefaults(doc, e.channel, defaults.settings) || changed;
        return changed;
    }
    // An empty Rect means the automatic stretches use the whole image. Passing false for withFrame
    // gives the Cancel button and makes Apply close the dialog.
    RedisplayDialog dialog(std::move(entries), Rect{}, false, parent);
    bool changed = false;
    // The result is true when any entry received settings, whichever button finally closed the
    // dialog.
    QObject::connect(&dialog, &RedisplayDialog::applied, &dialog, [&changed](int) { changed = true; });
    dialog.exec();
    return changed;
}

} // namespace tarnu
