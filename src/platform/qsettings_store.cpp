/*
 * Maps the section-and-key settings interface onto QSettings, joining the two parts into one
 * "section/key" path, so each section becomes a group. Text, integers and raw bytes are stored as
 * QString, int and QByteArray. The getters return nothing when a key is missing or holds a value
 * they cannot take as the asked type, rather than converting it.
 */
#include "platform/qsettings_store.h"

#include <QByteArray>
#include <QStringList>

namespace tarnu {
namespace {

QString keyPath(std::string_view section, std::string_view key) {
    return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + '/' +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

/// A text value as the store hands it out. Settings files split unquoted values at commas,
/// so "5,95" written by hand comes back as a list of two: it is joined again.
std::optional<QString> asText(const QVariant& v) {
    // A missing key comes back as an invalid variant.
    if (!v.isValid()) return std::nullopt;
    if (v.metaType().id() == QMetaType::QStringList) return v.toStringList().join(',');
    // Bytes are not offered as text, even though a byte array could be converted to a string.
    if (v.metaType().id() == QMetaType::QByteArray) return std::nullopt;
    if (!v.canConvert<QString>()) return std::nullopt;
    return v.toString();
}

} // namespace

// Opens the user's settings under fixed organization and application names.
QSettingsStore::QSettingsStore() : m_settings(std::make_unique<QSettings>("Vintarex", "Tarnu")) {}

QSettingsStore::QSettingsStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

QVariant QSettingsStore::value(std::string_view section, std::string_view key) const {
    return m_settings->value(keyPath(section, key));
}

std::optional<std::string> QSettingsStore::getText(std::string_view section, std::string_view key) const {
    const auto text = asText(value(section, key));
    if (!text) return std::nullopt;
    return text->toStdString();
}

std::optional<int> QSettingsStore::getInt(std::string_view section, std::string_view key) const {
    const QVariant v = value(section, key);
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    int n = 0;
    // Values written by setInt, and integers or booleans that the backend typed itself, convert
    // directly.
    if (v.metaType().id() == QMetaType::Int || v.metaType().id() == QMetaType::LongLong ||
        v.metaType().id() == QMetaType::UInt || v.metaType().id() == QMetaType::Bool) {
        n = v.toInt(&ok);
    } else if (const auto text = asText(v)) {
        // Otherwise the text is parsed after trimming, so " 42 " gives 42 and "4x" gives nothing.
        n = text->trimmed().toInt(&ok);
    }
    if (!ok) return std::nullopt;
    return n;
}

std::optional<std::vector<std::byte>> QSettingsStore::getBinary(std::string_view section, std::string_view key) const {
    const QVariant v = value(section, key);
    // Only a stored byte array counts as binary; text is never decoded into bytes.
    if (!v.isValid() || v.metaType().id() != QMetaType::QByteArray) return std::nullopt;
    const QByteArray bytes = v.toByteArray();
    std::vector<std::byte> out(static_cast<std::size_t>(bytes.size()));
    for (qsizetype i = 0; i < bytes.size(); ++i) out[static_cast<std::size_t>(i)] = static_cast<std::byte>(bytes[i]);
    return out;
}

void QSettingsStore::setText(std::string_view section, std::string_view key, std::string_view text) {
    m_settings->setValue(keyPath(section, key), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QSettingsStore::setInt(std::string_view section, std::string_view key, int n) {
    m_settings->setValue(keyPath(section, key), n);
}

void QSettingsStore::setBinary(std::string_view section, std::string_view key, std::span<const std::byte> bytes) {
    m_settings->setValue(keyPath(section, key),
                         QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

void QSettingsStore::remove(std::string_view section, std::string_view key) {
    // Also removes everything under the path when it names a group.
    m_settings->remove(keyPath(section, key));
}

} // namespace tarnu
