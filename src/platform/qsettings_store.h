#pragma once
/// The application's preferences kept by QSettings: each settings section is a group, each key
/// a value inside it. The program uses QSettings("Vintarex", "Tarnu"); tests hand in a
/// QSettings on a file of their own.
#include "base/settings_store.h"

#include <QSettings>

#include <memory>

namespace tarnu {

class QSettingsStore final : public SettingsStore {
public:
    /// The user's settings of the workbench.
    QSettingsStore();
    /// Settings kept elsewhere (a file given by a test).
    explicit QSettingsStore(std::unique_ptr<QSettings> settings);

    std::optional<std::string> getText(std::string_view section, std::string_view key) const override;
    std::optional<int> getInt(std::string_view section, std::string_view key) const override;
    std::optional<std::vector<std::byte>> getBinary(std::string_view section, std::string_view key) const override;
    void setText(std::string_view section, std::string_view key, std::string_view value) override;
    void setInt(std::string_view section, std::string_view key, int value) override;
    void setBinary(std::string_view section, std::string_view key, std::span<const std::byte> value) override;
    /// Removes a key (used for the recent-file list, whose entries come and go).
    void remove(std::string_view section, std::string_view key);

    /// Writes pending changes to permanent storage.
    void sync() { m_settings->sync(); }
    QSettings& settings() { return *m_settings; }

private:
    QVariant value(std::string_view section, std::string_view key) const;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace tarnu
