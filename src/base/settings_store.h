#pragma once
/// Where preferences are kept, as the preferences model sees it: text, integers and binary
/// values by section and key. The window system's settings implement it in the program, a map
/// in tests.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu {

/// A getter returns nothing when the key is missing or its value cannot be read as that kind.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::string> getText(std::string_view section, std::string_view key) const = 0;
    virtual std::optional<int> getInt(std::string_view section, std::string_view key) const = 0;
    virtual std::optional<std::vector<std::byte>> getBinary(std::string_view section, std::string_view key) const = 0;
    virtual void setText(std::string_view section, std::string_view key, std::string_view value) = 0;
    virtual void setInt(std::string_view section, std::string_view key, int value) = 0;
    virtual void setBinary(std::string_view section, std::string_view key, std::span<const std::byte> value) = 0;
};

} // namespace tarnu
