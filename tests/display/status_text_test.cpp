// The readout panes of an image view: widths, labels and texts.
#include "display/status_text.h"

#include "display/view_display.h"
#include "image/coord_model.h"
#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tarnu;

namespace {

// The image is taken by value and moved into the document's own image, so callers may pass a
// temporary.
CImageDoc docOf(CDIB img) {
    CImageDoc doc;
    doc.image().MoveFrom(img);
    return doc;
}

} // namespace

TEST(StatusText, WideImageGetsAFiveDigitXPane) {
    // A 10000-pixel-wide row needs five digits for X. The Y pane is still expected to keep four
    // digits for a single-line image.
    CImageDoc doc = docOf(test::makeImage(10000, 1, 8, std::vector<double>(10000, 1)));
    const auto panes = viewPaneSetup(doc, nullptr);
    EXPECT_EQ(panes[1].width, 5);
    EXPECT_EQ(panes[2].width, 4);
    EXPECT_EQ(panes[1].label, "&Pixel (X):");
    EXPECT_EQ(panes[0].label, "Zoom Factor");
    EXPECT_EQ(panes[0].width, 6);
    EXPECT_EQ(panes[4].width, 3);
    // The flag picks the axis: false formats the X value unpadded at five digits, and true pads
    // the Y value 7 to four digits.
    EXPECT_EQ(positionPaneText(false, 12345, 7, nullptr), "12345");
    EXPECT_EQ(positionPaneText(true, 12345, 7, nullptr), "0007");
}

TEST(StatusText, MapCoordinatesChangeLabelsAndTexts) {
    CImageDoc doc = docOf(test::makeImage(3, 2, 8, {1, 2, 3, 4, 5, 6}));
    CoordModel c;
    // This sets a 30 m pixel with Y falling, so labels switch to Easting/Northing and positions
    // are read through the model.
    c.SetLinear(CoordType::Metres, 500000, 4000000, 30, -30);
    const auto panes = viewPaneSetup(doc, &c);
    EXPECT_EQ(panes[1].label, "&Easting (X):");
    EXPECT_EQ(panes[2].label, "&Northing (Y):");
    EXPECT_EQ(positionPaneText(false, 2, 1, &c), c.MapAt(Axis::X, 2, 1));
    // The X pane's width follows the length of the map text rather than a digit count.
    EXPECT_EQ(panes[1].width, static_cast<int>(c.MapAt(Axis::X, 2, 1).size()));
}

TEST(StatusText, ZoomPaneHasThreeDigits) {
    // The percentage is zero-padded to three digits, and four-digit zooms are not cut.
    EXPECT_EQ(zoomPaneText(50), "050%");
    EXPECT_EQ(zoomPaneText(1500), "1500%");
}

TEST(StatusText, LutPaneShowsTheStretchEntryOfTheDisplayByte) {
    CImageDoc doc = docOf(test::makeImage(2, 1, 8, {7, 200}));
    CViewDisplay d;
    d.setDocument(&doc);
    // The pair is the raw value and the stretched display byte. With no stretch set, both are 7
    // padded to "007".
    EXPECT_EQ(valuePaneTexts(d, 0, 0), (std::pair<std::string, std::string>{"007", "007"}));
    StretchTable s{};
    // With an i/4 table, the display byte 200 reads entry 50, so the second text is "050" while
    // the first still shows the raw 200.
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 4);
    d.setStretch(0, s);
    EXPECT_EQ(valuePaneTexts(d, 1, 0).second, "050");
    EXPECT_EQ(valuePaneTexts(d, 1, 0).first, "200");
}

TEST(StatusText, NullPixelsShowAQuestionMarkAndNoImageShowsZeros) {
    CDIB img = test::makeImage(2, 1, 16, {300, 1000});
    // The pixel at (0, 0) holds 300, the value marked here, so its readout is expected to be "?".
    img.setNull(300, 0);
    CImageDoc doc = docOf(std::move(img));
    CViewDisplay d;
    d.setDocument(&doc);
    EXPECT_EQ(valuePaneTexts(d, 0, 0).first, "?");
    EXPECT_EQ(valuePaneTexts(d, 1, 0).first, doc.image().FormatValue(1000, 16, nullptr, false));
    // With no image loaded, the value pane falls back to zeros.
    CImageDoc empty;
    d.setDocument(&empty);
    EXPECT_EQ(valuePaneTexts(d, 0, 0).first, "000");
}
