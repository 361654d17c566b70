// Preferences: defaults, reading each key with its validation, writing and reading back, the
// window placement record, and the options that are never stored.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// Loads into a default-constructed Settings, so any key that is missing or rejected keeps its
// default.
Settings loaded(const MemorySettingsStore& store) {
    Settings s;
    s.Load(store);
    return s;
}

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

} // namespace

TEST(Settings, EmptyStoreGivesDefaults) {
    const Settings s = loaded(MemorySettingsStore{});
    EXPECT_FALSE(s.place.has_value());
    EXPECT_EQ(s.showState, 5);
    EXPECT_EQ(s.autoLinearLower, 5);
    EXPECT_EQ(s.autoLinearUpper, 95);
    EXPECT_EQ(s.gaussianLower, -3.0);
    EXPECT_EQ(s.gaussianUpper, 3.0);
    EXPECT_EQ(s.levels, 256);
    EXPECT_TRUE(s.applyStretchToNew);
    EXPECT_TRUE(s.filterNewWindow);
    EXPECT_TRUE(s.filterCopyStretch);
    EXPECT_TRUE(s.filterCopyPalette);
    EXPECT_TRUE(s.filterAutoCustom);
    EXPECT_TRUE(s.openExtract);
    EXPECT_TRUE(s.openApply);
    EXPECT_TRUE(s.openMinimize);
    EXPECT_EQ(s.workingDir, "");
    EXPECT_FALSE(s.decimalDegrees);
}

// Levels are clamped into 2..256. Zero and negatives become 2 and 300 becomes 256. Unreadable text
// keeps 256, while " 64 " with surrounding spaces still reads as 64.
TEST(Settings, LevelsAreClamped) {
    const std::vector<std::pair<int, int>> cases{{1, 2},   {-7, 2},    {0, 2},     {2, 2},    {3, 3},
                                                 {16, 16}, {255, 255}, {256, 256}, {300, 256}};
    for (auto [stored, expected] : cases) {
        MemorySettingsStore store;
        store.setInt("Stretch", "Levels", stored);
        EXPECT_EQ(loaded(store).levels, expected) << "stored " << stored;
    }
    MemorySettingsStore store;
    store.setText("Stretch", "Levels", "many");
    EXPECT_EQ(loaded(store).levels, 256);
    store.setText("Stretch", "Levels", " 64 ");
    EXPECT_EQ(loaded(store).levels, 64);
}

TEST(Settings, AutoLinearAcceptsOnlyOrderedPercentages) {
    struct Case {
        const char* text;
        int lower, upper;
    };
    const Case cases[] = {
        {"2,98", 2, 98},     {"0,100", 0, 100}, {"50,50", 50, 50},
        {" 1 , 99 ", 1, 99}, {"10,5", 5, 95}, // upper below lower: ignored
        {"5,101", 5, 95},                     // above 100
        {"-1,50", 5, 95},                     // no signs
        {"5;95", 5, 95},     {"5,", 5, 95},     {",95", 5, 95},
        {"5,95x", 5, 95},    {"", 5, 95},       {"4294967297,5", 5, 95},
    };
    for (const Case& c : cases) {
        MemorySettingsStore store;
        store.setText("Stretch", "AutoLinear", c.text);
        const Settings s = loaded(store);
        EXPECT_EQ(s.autoLinearLower, c.lower) << '"' << c.text << '"';
        EXPECT_EQ(s.autoLinearUpper, c.upper) << '"' << c.text << '"';
    }
}

// Exactly two comma-separated finite doubles, lower not above upper. Signs and exponents are
// allowed ("+1,1" gives 1,1 and "1e1" gives 10). NaN, infinities, one field or three fields keep
// -3 and 3.
TEST(Settings, GaussianAcceptsOnlyOrderedFiniteBounds) {
    struct Case {
        const char* text;
        double lower, upper;
    };
    const Case cases[] = {
        {"-2.5,2.5", -2.5, 2.5}, {"-1.000000,4.000000", -1.0, 4.0}, {"+1,1", 1.0, 1.0}, {"0,1e1", 0.0, 10.0},
        {"2,-2", -3.0, 3.0}, // second below first
        {"nan,1", -3.0, 3.0},    {"-inf,inf", -3.0, 3.0},           {"1.5", -3.0, 3.0}, {"a,b", -3.0, 3.0},
        {"-1,2,3", -3.0, 3.0},
    };
    for (const Case& c : cases) {
        MemorySettingsStore store;
        store.setText("Stretch", "Gaussian", c.text);
        const Settings s = loaded(store);
        EXPECT_EQ(s.gaussianLower, c.lower) << '"' << c.text << '"';
        EXPECT_EQ(s.gaussianUpper, c.upper) << '"' << c.text << '"';
    }
}

// Switches are read as integers, so 7 counts as on and the text "0" as off. "off" is not a number,
// so openMinimize keeps its default of true.
TEST(Settings, SwitchesReadAnyNonZeroAsOn) {
    MemorySettingsStore store;
    store.setInt("Stretch", "Output", 0);
    store.setInt("Filter", "NewWindow", 0);
    store.setInt("Filter", "Stretch", 0);
    store.setInt("Filter", "Palette", 7);
    store.setText("Filter", "AutoCustom", "0");
    store.setInt("FileOpen", "Extract", 0);
    store.setInt("FileOpen", "Apply", 0);
    store.setText("FileOpen", "Icon", "off"); // unreadable: keeps its default
    store.setInt("Coords", "Digital", 1);
    const Settings s = loaded(store);
    EXPECT_FALSE(s.applyStretchToNew);
    EXPECT_FALSE(s.filterNewWindow);
    EXPECT_FALSE(s.filterCopyStretch);
    EXPECT_TRUE(s.filterCopyPalette);
    EXPECT_FALSE(s.filterAutoCustom);
    EXPECT_FALSE(s.openExtract);
    EXPECT_FALSE(s.openApply);
    EXPECT_TRUE(s.openMinimize);
    EXPECT_TRUE(s.decimalDegrees);
}

// Only 1..11 are accepted. The default 5 survives 0, 12 and -1.
TEST(Settings, WindowStateOutOfRangeKeepsDefault) {
    for (auto [stored, expected] :
         std::vector<std::pair<int, int>>{{3, 3}, {1, 1}, {11, 11}, {0, 5}, {12, 5}, {-1, 5}}) {
        MemorySettingsStore store;
        store.setInt("Window", "State", stored);
        EXPECT_EQ(loaded(store).showState, expected) << "stored " << stored;
    }
}

// With no placement known, Save writes fourteen entries, all but "Window/Place". Switches become 1
// or 0, so Icon is 0 after openMinimize was cleared. The Gaussian bounds are written with six
// decimals, the untouched upper as 3.000000.
TEST(Settings, SaveWritesEveryKeyInItsForm) {
    Settings s;
    s.autoLinearLower = 2;
    s.autoLinearUpper = 98;
    s.gaussianLower = -2.5;
    s.levels = 64;
    s.openMinimize = false;
    s.workingDir = "/home/ana/scenes";
    MemorySettingsStore store;
    s.Save(store);

    EXPECT_FALSE(store.contains("Window", "Place")); // no placement known yet
    EXPECT_EQ(store.getInt("Window", "State"), 5);
    EXPECT_EQ(store.getText("Stretch", "AutoLinear"), "2,98");
    EXPECT_EQ(store.getText("Stretch", "Gaussian"), "-2.500000,3.000000");
    EXPECT_EQ(store.getInt("Stretch", "Levels"), 64);
    EXPECT_EQ(store.getInt("Stretch", "Output"), 1);
    for (const char* key : {"NewWindow", "Stretch", "Palette", "AutoCustom"})
        EXPECT_EQ(store.getInt("Filter", key), 1) << key;
    EXPECT_EQ(store.getInt("FileOpen", "Extract"), 1);
    EXPECT_EQ(store.getInt("FileOpen", "Apply"), 1);
    EXPECT_EQ(store.getInt("FileOpen", "Icon"), 0);
    EXPECT_EQ(store.getText("FileOpen", "Dir"), "/home/ana/scenes");
    EXPECT_EQ(store.getInt("Coords", "Digital"), 0);
    EXPECT_EQ(store.size(), 14u);
}

TEST(Settings, SavedValuesReadBackEqual) {
    Settings s;
    // Negative placement fields must survive the round trip, so they are stored signed.
    s.place = WindowPlacement{2, 3, -1, -1, -8, -8, Rect{10, 20, 810, 620}};
    s.showState = 3;
    s.autoLinearLower = 0;
    s.autoLinearUpper = 100;
    s.gaussianLower = -1.25;
    s.gaussianUpper = 0.5;
    s.levels = 17;
    s.applyStretchToNew = false;
    s.filterCopyPalette = false;
    s.openApply = false;
    s.workingDir = "C:\\data";
    s.decimalDegrees = true;
    MemorySettingsStore store;
    s.Save(store);
    const Settings back = loaded(store);
    EXPECT_EQ(back.place, s.place);
    EXPECT_EQ(back.showState, 3);
    EXPECT_EQ(back.autoLinearLower, 0);
    EXPECT_EQ(back.autoLinearUpper, 100);
    EXPECT_EQ(back.gaussianLower, -1.25);
    EXPECT_EQ(back.gaussianUpper, 0.5);
    EXPECT_EQ(back.levels, 17);
    EXPECT_FALSE(back.applyStretchToNew);
    EXPECT_FALSE(back.filterCopyPalette);
    EXPECT_TRUE(back.filterCopyStretch);
    EXPECT_FALSE(back.openApply);
    EXPECT_EQ(back.workingDir, "C:\\data");
    EXPECT_TRUE(back.decimalDegrees);
}

TEST(Settings, PlacementIsAFixedLittleEndianRecord) {
    // The record is a length field followed by ten 32-bit little-endian values, 44 bytes in all.
    // The length is 44, the six leading values follow, and the rectangle starts at byte 28. So
    // 0x1234 in the rectangle's third field lands at bytes 36 and 37 as 0x34, 0x12, and -1 becomes
    // four 0xFF bytes.
    WindowPlacement p{0, 1, -1, -1, -1, -1, Rect{100, 50, 0x1234, 600}};
    const auto bytes = p.toBytes();
    ASSERT_EQ(bytes.size(), 44u);
    const auto expectedStart = bytesOf({44, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(std::equal(expectedStart.begin(), expectedStart.end(), bytes.begin()));
    EXPECT_EQ(bytes[28], std::byte{100});
    EXPECT_EQ(bytes[32], std::byte{50});
    EXPECT_EQ(bytes[36], std::byte{0x34});
    EXPECT_EQ(bytes[37], std::byte{0x12});
    EXPECT_EQ(WindowPlacement::fromBytes(bytes), p);

    // Wrong sizes or a wrong length field are not placements.
    std::vector<std::byte> longer(bytes.begin(), bytes.end());
    longer.push_back(std::byte{0});
    // fromBytes accepts exactly 44 bytes whose first field reads 44. One byte more, four fewer, or
    // a length field of 40 are all rejected.
    EXPECT_FALSE(WindowPlacement::fromBytes(longer));
    EXPECT_FALSE(WindowPlacement::fromBytes(std::span(bytes).first(40)));
    auto badLength = bytes;
    badLength[0] = std::byte{40};
    EXPECT_FALSE(WindowPlacement::fromBytes(badLength));

    MemorySettingsStore store;
    store.setBinary("Window", "Place", badLength);
    // A rejected record, or text stored under the key, leaves place empty rather than failing the
    // load.
    EXPECT_FALSE(loaded(store).place);
    store.setText("Window", "Place", "garbage");
    EXPECT_FALSE(loaded(store).place);
}

TEST(Settings, MemoryStoreConvertsBetweenTextAndIntegers) {
    MemorySettingsStore store;
    store.setInt("S", "n", -42);
    store.setText("S", "t", "17");
    store.setText("S", "u", "17a");
    store.setBinary("S", "b", bytesOf({1, 2}));
    // An integer reads back as decimal text, and text becomes an integer only if all of it is a
    // number, so "17a" fails. Binary values cannot be read as integer or text, integers cannot be
    // read as binary, and a key found only under another section is missing.
    EXPECT_EQ(store.getText("S", "n"), "-42");
    EXPECT_EQ(store.getInt("S", "t"), 17);
    EXPECT_FALSE(store.getInt("S", "u"));
    EXPECT_FALSE(store.getInt("S", "b"));
    EXPECT_FALSE(store.getText("S", "b"));
    EXPECT_FALSE(store.getBinary("S", "n"));
    EXPECT_FALSE(store.getInt("S", "missing"));
    EXPECT_FALSE(store.getInt("T", "n")); // keys belong to their section
    EXPECT_EQ(store.getBinary("S", "b"), bytesOf({1, 2}));
}

TEST(Settings, SessionOptionsValidateTheirRanges) {
    Settings s;
    EXPECT_EQ(s.session.outputFormat, 0);
    EXPECT_FALSE(s.session.nullHandling);
    EXPECT_TRUE(std::isnan(s.session.processNullsAs));
    EXPECT_TRUE(std::isnan(s.session.outputNullsAs));
    EXPECT_EQ(s.session.openTypePosition, 0);
    EXPECT_EQ(s.session.customFilter, "");
    EXPECT_EQ(s.session.maxStackRows, 4);
    EXPECT_EQ(s.session.maxStackCols, 4);

    // These seven codes are accepted. The rejected ones below leave the last accepted value, 34,
    // in place.
    for (int code : {0, 8, 16, 17, 32, 33, 34}) EXPECT_TRUE(s.session.setOutputFormat(code));
    EXPECT_EQ(s.session.outputFormat, 34);
    for (int code : {1, 9, 24, 35, -8}) EXPECT_FALSE(s.session.setOutputFormat(code)) << code;
    EXPECT_EQ(s.session.outputFormat, 34);

    // Zero rows and 65 columns are refused. A refused call changes neither field, so 1 and 64
    // remain.
    EXPECT_TRUE(s.session.setMaxStack(1, 64));
    EXPECT_EQ(s.session.maxStackRows, 1);
    EXPECT_EQ(s.session.maxStackCols, 64);
    EXPECT_FALSE(s.session.setMaxStack(0, 4));
    EXPECT_FALSE(s.session.setMaxStack(4, 65));
    EXPECT_EQ(s.session.maxStackRows, 1);
    EXPECT_EQ(s.session.maxStackCols, 64);

    // Never written, never read.
    s.session.customFilter = "*.xyz";
    MemorySettingsStore store;
    s.Save(store);
    // Session options add nothing to the fourteen entries written, and a Session key placed in the
    // store is not read back.
    EXPECT_EQ(store.size(), 14u);
    store.setInt("Session", "maxStackRows", 9);
    Settings back;
    back.Load(store);
    EXPECT_EQ(back.session.customFilter, "");
    EXPECT_EQ(back.session.maxStackRows, 4);
}

TEST(Settings, StretchOptionsAreTakenFromAndGivenToTheStretchSection) {
    Settings s;
    // The defaults of the separate fields agree with a default StretchOptions. The fields map in
    // order: linear bounds, levels, Gaussian bounds.
    EXPECT_EQ(s.stretch(), StretchOptions{});
    const StretchOptions o{10, 80, 64, -2, 2.5};
    s.setStretch(o);
    EXPECT_EQ(s.autoLinearLower, 10);
    EXPECT_EQ(s.autoLinearUpper, 80);
    EXPECT_EQ(s.levels, 64);
    EXPECT_EQ(s.gaussianLower, -2);
    EXPECT_EQ(s.gaussianUpper, 2.5);
    EXPECT_EQ(s.stretch(), o);
    // The automatic stretches never see levels outside 2..256.
    s.levels = 1;
    // The clamp into 2..256 is applied when the options are handed out, even when the levels field
    // was set directly past either end.
    EXPECT_EQ(s.stretch().levels, 2);
    s.levels = 300;
    EXPECT_EQ(s.stretch().levels, 256);
}
