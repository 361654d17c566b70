/*
 * Reads and writes the workbench's persistent options through a SettingsStore of sections and
 * keys. Load takes each stored value only if it parses and passes its check, otherwise leaving the
 * member as it was, so a missing or damaged entry keeps the current value. Save writes the options
 * back, switches as 0 or 1 and the stretch ranges as "lower,upper" text. MemorySettingsStore keeps
 * text, integers or bytes per key and converts between text and integer on reading.
 * WindowPlacement packs the window position into a fixed-size record of 32-bit fields that starts
 * with its own size.
 */
#include "app/settings.h"

#include "base/le.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <tuple>

namespace tarnu {

namespace {

std::string_view trimmed(std::string_view s) {
    // Blanks are space, tab, CR and LF only; other whitespace is kept and makes parsing fail.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// A whole number, optionally surrounded by blanks; no sign for unsigned types.
template <typename T> std::optional<T> parseInteger(std::string_view s) {
    s = trimmed(s);
    T v{};
    // from_chars takes no blanks and no '+', hence the trim; for unsigned T a '-' fails. " 12 "
    // gives 12; "12x", out-of-range values and "" give nullopt.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// A decimal number, optionally signed and surrounded by blanks. Independent of the locale,
// so a stored "-3.000000" reads back the same whatever decimal separator the user has.
std::optional<double> parseDouble(std::string_view s) {
    s = trimmed(s);
    // One '+' is stripped because from_chars rejects it: "+2.5" gives 2.5, while "2,5" gives
    // nullopt since ",5" is left over.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// "%f": fixed notation with six decimals, always with a '.'.
std::string fixed6(double v) {
    // 400 bytes hold the largest double in fixed form (about 309 digits, sign and six decimals);
    // -3 gives "-3.000000".
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string("0.000000");
}

std::optional<std::pair<std::string_view, std::string_view>> splitPair(std::string_view text) {
    // Splits at the first comma only: "1,2,3" gives "1" and "2,3", and the second half then fails
    // to parse.
    auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(0, comma), text.substr(comma + 1)};
}

void readSwitch(const SettingsStore& store, std::string_view section, std::string_view key, bool& value) {
    // Any nonzero integer turns the switch on; a missing or non-numeric entry leaves value as it
    // was.
    if (auto v = store.getInt(section, key)) value = *v != 0;
}

} // namespace

// ---- MemorySettingsStore ----

const MemorySettingsStore::Value* MemorySettingsStore::find(std::string_view section, std::string_view key) const {
    auto it = m_values.find({std::string(section), std::string(key)});
    return it == m_values.end() ? nullptr : &it->second;
}

std::optional<std::string> MemorySettingsStore::getText(std::string_view section, std::string_view key) const {
    const Value* v = find(section, key);
    if (!v) return std::nullopt;
    // A value stored with setInt reads back as its decimal text; a binary value gives nullopt.
    if (auto* s = std::get_if<std::string>(v)) return *s;
    if (auto* i = std::get_if<int>(v)) return std::to_string(*i);
    return std::nullopt;
}

std::optional<int> MemorySettingsStore::getInt(std::string_view section, std::string_view key) const {
    const Value* v = find(section, key);
    if (!v) return std::nullopt;
    if (auto* i = std::get_if<int>(v)) return *i;
    // Stored text is parsed as parseInteger<int> does: " 7 " reads as 7, "7.0" as nullopt.
    if (auto* s = std::get_if<std::string>(v)) return parseInteger<int>(*s);
    return std::nullopt;
}

std::optional<std::vector<std::byte>> MemorySettingsStore::getBinary(std::string_view section,
                                                                     std::string_view key) const {
    const Value* v = find(section, key);
    if (!v) return std::nullopt;
    // Only a value stored with setBinary is returned; text and integers are never converted.
    if (auto* b = std::get_if<std::vector<std::byte>>(v)) return *b;
    return std::nullopt;
}

void MemorySettingsStore::setText(std::string_view section, std::string_view key, std::string_view value) {
    // Each setter replaces any earlier value of the pair, whatever its kind.
    m_values[{std::string(section), std::string(key)}] = std::string(value);
}

void MemorySettingsStore::setInt(std::string_view section, std::string_view key, int value) {
    m_values[{std::string(section), std::string(key)}] = value;
}

void MemorySettingsStore::setBinary(std::string_view section, std::string_view key, std::span<const std::byte> value) {
    m_values[{std::string(section), std::string(key)}] = std::vector<std::byte>(value.begin(), value.end());
}

// ---- WindowPlacement ----

std::optional<WindowPlacement> WindowPlacement::fromBytes(std::span<const std::byte> bytes) {
    // Both the blob's length and its first field must equal kSize; a record of any other size is
    // rejected whole, never read in part.
    if (bytes.size() != kSize) return std::nullopt;
    le::Reader r(bytes);
    if (r.get<std::uint32_t>() != kSize) return std::nullopt;
    WindowPlacement p;
    p.flags = r.get<std::uint32_t>();
    p.showCommand = r.get<std::int32_t>();
    p.minX = r.get<std::int32_t>();
    p.minY = r.get<std::int32_t>();
    p.maxX = r.get<std::int32_t>();
    p.maxY = r.get<std::int32_t>();
    p.normal.left = r.get<std::int32_t>();
    p.normal.top = r.get<std::int32_t>();
    p.normal.right = r.get<std::int32_t>();
    p.normal.bottom = r.get<std::int32_t>();
    return p;
}

std::array<std::byte, WindowPlacement::kSize> WindowPlacement::toBytes() const {
    le::Writer w;
    // Same field order as fromBytes reads, size first, so the bytes pass fromBytes' size checks.
    w.put<std::uint32_t>(kSize);
    w.put<std::uint32_t>(flags);
    w.put<std::int32_t>(showCommand);
    w.put<std::int32_t>(minX);
    w.put<std::int32_t>(minY);
    w.put<std::int32_t>(maxX);
    w.put<std::int32_t>(maxY);
    w.put<std::int32_t>(normal.left);
    w.put<std::int32_t>(normal.top);
    w.put<std::int32_t>(normal.right);
    w.put<std::int32_t>(normal.bottom);
    std::array<std::byte, kSize> out{};
    const auto& data = w.data();
    std::copy(data.begin(), data.end(), out.begin());
    return out;
}

// ---- SessionOptions ----

bool SessionOptions::setMaxStack(int rows, int cols) {
    // Both must lie in 1..kMaxStackLimit; on failure neither member changes.
    if (rows < 1 || rows > kMaxStackLimit || cols < 1 || cols > kMaxStackLimit) return false;
    maxStackRows = rows;
    maxStackCols = cols;
    return true;
}

// ---- Settings ----

bool Settings::validGaussian(double lower, double upper) {
    // isfinite rejects the "inf" and "nan" that from_chars accepts; equal bounds are allowed.
    return std::isfinite(lower) && std::isfinite(upper) && upper >= lower;
}

std::optional<std::pair<int, int>> Settings::parseAutoLinear(std::string_view text) {
    auto parts = splitPair(text);
    if (!parts) return std::nullopt;
    auto lower = parseInteger<unsigned>(parts->first);
    auto upper = parseInteger<unsigned>(parts->second);
    // Anything above 100 is invalid, so the casts below cannot overflow once checked.
    if (!lower || !upper || *upper > 100 || *lower > *upper) return std::nullopt;
    return std::pair{static_cast<int>(*lower), static_cast<int>(*upper)};
}

std::optional<std::pair<double, double>> Settings::parseGaussian(std::string_view text) {
    auto parts = splitPair(text);
    if (!parts) return std::nullopt;
    auto lower = parseDouble(parts->first);
    auto upper = parseDouble(parts->second);
    // Example: "-3.000000,3.000000" gives (-3, 3); "3,-3" fails validGaussian.
    if (!lower || !upper || !validGaussian(*lower, *upper)) return std::nullopt;
    return std::pair{*lower, *upper};
}

StretchOptions Settings::stretch() const {
    StretchOptions o;
    o.minPercent = autoLinearLower;
    o.maxPercent = autoLinearUpper;
    // Clamped here as well, since setStretch and Load paths can leave levels stored unclamped.
    o.levels = clampLevels(levels);
    o.gaussianMin = gaussianLower;
    o.gaussianMax = gaussianUpper;
    return o;
}

void Settings::setStretch(const StretchOptions& o) {
    autoLinearLower = o.minPercent;
    autoLinearUpper = o.maxPercent;
    levels = o.levels;
    gaussianLower = o.gaussianMin;
    gaussianUpper = o.gaussianMax;
}

std::string Settings::autoLinearText() const {
    // Written as "lower,upper" with no blanks, the form parseAutoLinear reads back.
    return std::to_string(autoLinearLower) + "," + std::to_string(autoLinearUpper);
}

// fixed6 keeps the text independent of the locale so parseDouble reads it back; it rounds to six
// decimals, so 0.1234567 is saved as 0.123457.
std::string Settings::gaussianText() const { return fixed6(gaussianLower) + "," + fixed6(gaussianUpper); }

void Settings::Load(const SettingsStore& store) {
    // A blob that fails to decode leaves place unchanged.
    if (auto blob = store.getBinary("Window", "Place"))
        if (auto p = WindowPlacement::fromBytes(*blob)) place = *p;
    if (auto v = store.getInt("Window", "State"); v && validShowState(*v)) showState = *v;

    if (auto text = store.getText("Stretch", "AutoLinear"))
        if (auto pair = parseAutoLinear(*text)) std::tie(autoLinearLower, autoLinearUpper) = *pair;
    if (auto text = store.getText("Stretch", "Gaussian"))
        if (auto pair = parseGaussian(*text)) std::tie(gaussianLower, gaussianUpper) = *pair;
    // Out-of-range level counts are clamped rather than rejected.
    if (auto v = store.getInt("Stretch", "Levels")) levels = clampLevels(*v);
    readSwitch(store, "Stretch", "Output", applyStretchToNew);

    readSwitch(store, "Filter", "NewWindow", filterNewWindow);
    readSwitch(store, "Filter", "Stretch", filterCopyStretch);
    readSwitch(store, "Filter", "Palette", filterCopyPalette);
    readSwitch(store, "Filter", "AutoCustom", filterAutoCustom);

    readSwitch(store, "FileOpen", "Extract", openExtract);
    readSwitch(store, "FileOpen", "Apply", openApply);
    readSwitch(store, "FileOpen", "Icon", openMinimize);
    // The directory text is taken as stored, without a check.
    if (auto text = store.getText("FileOpen", "Dir")) workingDir = *text;

    readSwitch(store, "Coords", "Digital", decimalDegrees);
}

void Settings::Save(SettingsStore& store) const {
    // place is written only when it holds a value; otherwise the store's entry is not touched.
    if (place) {
        auto bytes = place->toBytes();
        store.setBinary("Window", "Place", bytes);
    }
    store.setInt("Window", "State", showState);

    store.setText("Stretch", "AutoLinear", autoLinearText());
    store.setText("Stretch", "Gaussian", gaussianText());
    // Written as held; Load clamps it when reading back.
    store.setInt("Stretch", "Levels", levels);
    store.setInt("Stretch", "Output", applyStretchToNew ? 1 : 0);

    store.setInt("Filter", "NewWindow", filterNewWindow ? 1 : 0);
    store.setInt("Filter", "Stretch", filterCopyStretch ? 1 : 0);
    store.setInt("Filter", "Palette", filterCopyPalette ? 1 : 0);
    store.setInt("Filter", "AutoCustom", filterAutoCustom ? 1 : 0);

    store.setInt("FileOpen", "Extract", openExtract ? 1 : 0);
    store.setInt("FileOpen", "Apply", openApply ? 1 : 0);
    store.setInt("FileOpen", "Icon", openMinimize ? 1 : 0);
    store.setText("FileOpen", "Dir", workingDir);

    store.setInt("Coords", "Digital", decimalDegrees ? 1 : 0);
}

} // namespace tarnu
