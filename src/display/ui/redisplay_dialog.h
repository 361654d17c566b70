#pragma once
/// The "Redisplay Image" dialog: how the display of an image is computed from its raw values
/// (stretch type, display range, null values), for one or several images.
#include "display/view_stretch.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tarnu {

class CDoc;
class CImageDoc;
class CViewDisplay;

/// One image the dialog can act on: a channel of a document, and the view record that shows
/// it (null when none; 8-bit images need one, their stretch goes there).
struct RedisplayEntry {
    CDoc* doc = nullptr;
    int channel = 0;
    QString name;
    CViewDisplay* view = nullptr;
};

class RedisplayDialog final : public QDialog {
    Q_OBJECT
public:
    /// entries: the chosen image first. rect: the selection driving the automatic stretches
    /// (empty: the whole image). withFrame: false when opened while a file is read, which makes
    /// Apply close the dialog and Close apply first.
    RedisplayDialog(std::vector<RedisplayEntry> entries, const Rect& rect, bool withFrame, QWidget* parent = nullptr);

    /// The record from the controls; with the display maximum below the minimum (or an
    /// unreadable number) a message is shown and nothing is returned.
    std::optional<RedisplaySettings> readSettings();
    /// Shows the record in the controls.
    void showSettings(const RedisplaySettings& s);
    /// Apply: the chosen entry, and every other one unless onlyChosen. False when the values
    /// were refused.
    bool applySettings(bool onlyChosen);
    int chosen() const;

    QComboBox* imageList() const { return m_images; }
    QComboBox* typeList() const { return m_type; }
    QLineEdit* displayMinEdit() const { return m_displayMin; }
    QLineEdit* displayMaxEdit() const { return m_displayMax; }
    QLineEdit* dataMinEdit() const { return m_dataMin; }
    QLineEdit* dataMaxEdit() const { return m_dataMax; }
    QCheckBox* nullCheck() const { return m_nullOn; }
    QLineEdit* nullValueEdit() const { return m_nullValue; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* closeButton() const { return m_close; }
    /// Cancel, shown while a file opens (no frame); null otherwise.
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    /// Settings went to an entry (index into the list); the owner redraws what shows it.
    void applied(int entry);

private:
    void initFromEntry(int index);
    void updateReadOnly();
    void nullToggled();
    void closeClicked();

    std::vector<RedisplayEntry> m_entries;
    Rect m_rect;
    bool m_withFrame;
    RedisplaySettings m_settings;
    QComboBox* m_images;
    QLineEdit *m_dataMin, *m_dataMax;
    QComboBox* m_type;
    QLineEdit *m_displayMin, *m_displayMax;
    QCheckBox* m_nullOn;
    QComboBox* m_nullRule;
    QLineEdit* m_nullValue;
    QPushButton *m_apply, *m_close;
    QPushButton* m_cancel = nullptr;
};

/// After a file with raw (wide) values was read, before its window opens: the "Redisplay
/// Image" dialog for the image's channels (no frame: Apply and Close apply and close). After
/// "A&ll" during the open of several bands the stored settings are applied at once instead.
/// Images without raw data are left alone (their views get stretches instead). True when the
/// display was rebuilt.
bool redisplayOpenedImage(CImageDoc& doc, QWidget* parent = nullptr);

} // namespace tarnu
