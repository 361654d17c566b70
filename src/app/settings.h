#pragma once
/// The application's preferences: every stored key with its default and validation, read
/// from and written to an abstract key store (the window system's settings in the program,
/// a map in tests), plus the options that last only until the program ends.
#include "analysis/output_options.h"
#include "base/settings_store.h"
#include "filters/filter_preferences.h"
#include "image/auto_stretch.h"
#include "image/geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnu {

/// A store held in memory. Like a settings file, it hands out a text that is a whole decimal
/// number as an integer and an integer as its decimal text.
class MemorySettingsStore final : public SettingsStore {
public:
    using Value = std::variant<std::string, int, std::vector<std::byte>>;

    std::optional<std::string> getText(std::string_view section, std::string_view key) const override;
    std::optional<int> getInt(std::string_view section, std::string_view key) const override;
    std::optional<std::vector<std::byte>> getBinary(std::string_view section, std::string_view key) const override;
    void setText(std::string_view section, std::string_view key, std::string_view value) override;
    void setInt(std::string_view section, std::string_view key, int value) override;
    void setBinary(std::string_view section, std::string_view key, std::span<const std::byte> value) override;

    /// The stored value of a key, as it was set.
    const Value* find(std::string_view section, std::string_view key) const;
    bool contains(std::string_view section, std::string_view key) const { return find(section, key) != nullptr; }
    std::size_t size() const { return m_values.size(); }

private:
    std::map<std::pair<std::string, std::string>, Value> m_values;
};

/// The main window's placement as the window system stores it: a 44-byte little-endian
/// record (length 44, flags, show command, minimised and maximised positions, normal
/// rectangle). The shell applies it only when the normal rectangle lies on a monitor.
struct WindowPlacement {
    static constexpr std::size_t kSize = 44;

    std::uint32_t flags = 0;
    std::int32_t showCommand = 1;
    std::int32_t minX = -1, minY = -1;
    std::int32_t maxX = -1, maxY = -1;
    Rect normal;

    /// Decodes a stored record; nothing unless it is exactly 44 bytes with length field 44.
    static std::optional<WindowPlacement> fromBytes(std::span<const std::byte> bytes);
    std::array<std::byte, kSize> toBytes() const;
    bool operator==(const WindowPlacement&) const = default;
};

/// Choices that last until the program ends and are never stored: the output type and nulls of
/// filters, formulas and components, and the following.
struct SessionOptions : OutputOptions {
    /// The file-type position last chosen in the Open dialog (0 is the first entry), used
    /// once openTypeChosen is set; until then the dialog starts on the image files.
    int openTypePosition = 0;
    bool openTypeChosen = false;
    /// The user's own wildcard filter of the Open dialog; empty when there is none.
    std::string customFilter;
    /// "Max Stack Images": rows and columns of a printed stack, 1 to 64 each.
    int maxStackRows = 4;
    int maxStackCols = 4;

    static constexpr int kMaxStackLimit = 64;
    /// Sets both stack limits; false and unchanged unless both are in 1..64.
    bool setMaxStack(int rows, int cols);
};

/// Every stored preference with its default. Load keeps the current (default) value of a
/// key that is missing, malformed or out of range, except "Levels", which is clamped. The
/// section "Filter" is the FilterPreferences base.
struct Settings : FilterPreferences {
    // Section "Window"
    std::optional<WindowPlacement> place;
    /// Show command of the main window (1 normal ... 11); 5 shows it as it was.
    int showState = 5;

    // Section "Stretch"
    /// Percentages of the automatic linear stretch; lower <= upper <= 100.
    int autoLinearLower = 5;
    int autoLinearUpper = 95;
    /// Bounds of the Gaussian stretch in standard deviations; lower <= upper, both finite.
    double gaussianLower = -3.0;
    double gaussianUpper = 3.0;
    /// Grey levels of stretches, 2 to 256.
    int levels = 256;
    /// "Apply stretches to new documents" ("Output").
    bool applyStretchToNew = true;

    // Section "FileOpen"
    bool openExtract = true;  // "Extract"
    bool openApply = true;    // "Apply"
    bool openMinimize = true; // "Icon"
    /// Working directory; empty means none was stored (the shell then keeps the current one).
    std::string workingDir; // "Dir"

    // Section "Coords"
    /// Degrees shown as decimal numbers ("Digital").
    bool decimalDegrees = false;

    /// Not stored: lasts until the program ends.
    SessionOptions session;

    /// Reads every stored key; see the class comment for values that cannot be used.
    void Load(const SettingsStore& store);
    /// Writes every stored key (the placement only when there is one).
    void Save(SettingsStore& store) const;

    static bool validAutoLinear(int lower, int upper) { return lower >= 0 && lower <= upper && upper <= 100; }
    static bool validGaussian(double lower, double upper);
    /// Below 3 gives 2, 256 or more gives 256.
    static int clampLevels(int levels) { return levels < 3 ? 2 : levels >= 256 ? 256 : levels; }
    static bool validShowState(int state) { return state >= 1 && state <= 11; }

    /// The options of the automatic stretches kept in the section "Stretch" (levels clamped),
    /// and back.
    StretchOptions stretch() const;
    void setStretch(const StretchOptions& o);

    /// The stored texts of the two stretch pairs ("%u,%u" and "%f,%f").
    std::string autoLinearText() const;
    std::string gaussianText() const;
    /// Parses "lower,upper"; nothing when malformed or not a valid pair.
    static std::optional<std::pair<int, int>> parseAutoLinear(std::string_view text);
    static std::optional<std::pair<double, double>> parseGaussian(std::string_view text);
};

} // namespace tarnu
