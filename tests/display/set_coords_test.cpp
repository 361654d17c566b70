// The Set Coordinates dialog's fields: initial texts by type, labels, switching the type, and the
// model (or the message) the fields give.
#include "display/set_coords.h"

#include <gtest/gtest.h>

namespace tarnu {
namespace {

TEST(SetCoords, FieldsShowTheModelInItsNotation) {
    CoordModel m;
    // The arguments are the X and Y origin, then the pixel width and the pixel height, with a
    // negative height for Y falling down the image. In degrees, -1.5 becomes 1°30' West on a
    // three-digit degree field, 51.25 becomes 51°15' North on a two-digit field, and the 0.25
    // width becomes 15' East.
    m.SetLinear(CoordType::Degrees, -1.5, 51.25, 0.25, -0.5);
    const SetCoordsFields f = setCoordsFieldsFor(m);
    EXPECT_EQ(f.type, CoordType::Degrees);
    EXPECT_EQ(f.x, "001°30'00.00\"W");
    EXPECT_EQ(f.y, "51°15'00.00\"N");
    EXPECT_EQ(f.dx, "000°15'00.00\"E");
    EXPECT_EQ(f.dy, "00°30'00.00\"N"); // the height shown positive
    // Metre values are expected without decimals, and the -30 height again shows as a positive 30.
    m.SetLinear(CoordType::Metres, 500000, 5000000, 30, -30);
    const SetCoordsFields g = setCoordsFieldsFor(m);
    EXPECT_EQ(g.type, CoordType::Metres);
    EXPECT_EQ(g.x, "500000");
    EXPECT_EQ(g.dy, "30");
    // A pixel model starts at Easting/Northing.
    EXPECT_EQ(setCoordsFieldsFor(CoordModel()).type, CoordType::Metres);
}

// Each type gets its own X and Y labels, and each label keeps its own mnemonic letter.
TEST(SetCoords, LabelsFollowTheType) {
    EXPECT_STREQ(setCoordsLabels(CoordType::Degrees).x, "&Longitude (X):");
    EXPECT_STREQ(setCoordsLabels(CoordType::Degrees).y, "La&titude (Y):");
    EXPECT_STREQ(setCoordsLabels(CoordType::Degrees).pixelSize, "Pixel Size (degrees)");
    EXPECT_STREQ(setCoordsLabels(CoordType::Metres).x, "&Easting (X):");
    EXPECT_STREQ(setCoordsLabels(CoordType::Metres).y, "&Northing (Y):");
    EXPECT_STREQ(setCoordsLabels(CoordType::Metres).pixelSize, "Pixel Size (metres)");
    EXPECT_STREQ(setCoordsLabels(CoordType::Pixel).x, "&Pixel (X):");
    EXPECT_STREQ(setCoordsLabels(CoordType::Pixel).y, "&Line (Y):");
    EXPECT_STREQ(setCoordsLabels(CoordType::Metres).height, "&Height (DY):");
}

TEST(SetCoords, OkGivesALinearModelWithTheHeightNegated) {
    std::string message;
    // Degrees and minutes can be separated by a plain space, and W gives a negative longitude:
    // 1°30' W is -1.5. The latitude is 51 + 15/60 + 30/3600 = 51.2583333, and the typed height
    // 0.25 comes back as -0.25.
    const auto m = setCoordsModel({CoordType::Degrees, "1 30' W", "51°15'30\"N", "0.5", "0.25"}, message);
    ASSERT_TRUE(m.has_value()) << message;
    EXPECT_EQ(m->type(), CoordType::Degrees);
    EXPECT_DOUBLE_EQ(m->toMap(0, 0).first, -1.5);
    EXPECT_NEAR(m->toMap(0, 0).second, 51.258333333333333, 1e-12);
    EXPECT_EQ(m->pixelWidth(), 0.5);
    EXPECT_EQ(m->pixelHeight(), -0.25);
    // A model built from the dialog carries no preferred window, so all four entries are expected
    // to be zero.
    EXPECT_EQ(m->preferredWindow(), (std::array<double, 4>{}));
    // Blanks around a number are accepted. Pixel (2, 3) maps to 500000 + 2*30 = 500060 and 5000000
    // - 3*30 = 4999910, because the typed 30 height is stored as -30.
    const auto e = setCoordsModel({CoordType::Metres, " 500000 ", "5000000", "30", "30"}, message);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->toMap(2, 3), (std::pair<double, double>{500060, 4999910}));
}

TEST(SetCoords, BadFieldsGiveAMessageAndNoModel) {
    struct Case {
        SetCoordsFields fields;
        const char* message;
    };
    // An empty field or trailing junk fails as a number. A zero width fails the zero test. In
    // degrees, an unreadable height is expected to give the zero message rather than the number
    // message.
    const Case cases[] = {
        {{CoordType::Metres, "12a", "0", "1", "1"}, "Please enter a number."},
        {{CoordType::Metres, "", "0", "1", "1"}, "Please enter a number."},
        {{CoordType::Metres, "1", "0", "0", "1"}, "The pixel width and height must not be 0."},
        {{CoordType::Degrees, "1", "0", "1", "x"}, "The pixel width and height must not be 0."},
    };
    for (const Case& c : cases) {
        std::string message;
        // The X text is streamed on failure so the failing case can be told apart.
        EXPECT_FALSE(setCoordsModel(c.fields, message).has_value()) << c.fields.x;
        EXPECT_EQ(message, c.message);
    }
}

// Retyping reads each text as a number in the old notation and writes the same value in the new
// one. So "-1.5" read as metres becomes 1°30' West in degrees, and switching back gives "-1.5"
// again.
TEST(SetCoords, SwitchingTheTypeKeepsTheValues) {
    const SetCoordsFields d =
        retypeSetCoordsFields({CoordType::Metres, "-1.5", "51.25", "0.25", "0.5"}, CoordType::Degrees);
    EXPECT_EQ(d.x, "001°30'00.00\"W");
    EXPECT_EQ(d.y, "51°15'00.00\"N");
    const SetCoordsFields back = retypeSetCoordsFields(d, CoordType::Metres);
    // The round trip restores the plain number text, and the height field is left unchanged.
    EXPECT_EQ(back.x, "-1.5");
    EXPECT_EQ(back.dy, "0.5");
}

} // namespace
} // namespace tarnu
