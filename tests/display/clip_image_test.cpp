// Images as they travel on the clipboard: a pasted image of wide values is a native image that
// can be saved.
#include "display/clip_image.h"

#include "image/image_doc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnu;

TEST(ClipImage, APastedWideImageIsNativeAndSaves) {
    test::TempDir dir;
    // Each of these format codes is sent through a native clipboard block and back.
    for (int code : {16, 17, 32, 33, 34}) {
        const CDIB source = test::makeImage(3, 2, code, {1, 2, 3, 400, 500, 600});
        ColourTable grey{};
        // A grey ramp: opaque alpha with entry i in each of red, green and blue, so entry 0x80 is
        // 0xFF808080.
        for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010101u);
        const PackedBitmap block = nativeImageBlock(source, source.wholeRect(), grey);
        auto doc = imageFromBlock(block.bytes(), "Pasted");
        ASSERT_TRUE(doc) << code;
        EXPECT_EQ(doc->image().formatCode(), code);
        EXPECT_EQ(doc->fileFormat(), 3) << code;
        const std::string path = dir.path("pasted" + std::to_string(code) + ".dat");
        Result r = doc->OnSaveDocument(path);
        ASSERT_TRUE(r.ok()) << code << ": " << r.text();
        OpenQuestions none;
        std::vector<std::unique_ptr<CImageDoc>> again;
        ASSERT_TRUE(OpenImageFile(path, none, again).ok());
        // Pixel (2, 1) of the 3 x 2 image is the sixth value, 600, which must survive the paste,
        // the save and the reopen.
        EXPECT_EQ(again[0]->image().GetValue(2, 1), 600) << code;
    }
}
