// The image document as a model: installing an image, reflection, extraction of new documents
// with their names, and saving (flat saved as native, failures never touching the old file).
#include "image/image_doc.h"

#include "base/byte_source.h"
#include "base/le.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tarnu;

namespace {

// A document holding a w x h image of the given format with values[y * w + x].
std::unique_ptr<CImageDoc> docWith(int w, int h, int code, const std::vector<double>& values,
                                   const std::string& path = "/data/scene.dat") {
    // The image is moved straight into the document's CDIB, not installed through SetImage; the
    // path is set last, and the extraction tests build names and descriptions from it ("scene
    // Copy.dat", "Extract of scene.dat").
    auto doc = std::make_unique<CImageDoc>();
    CDIB img = test::makeImage(w, h, code, values);
    doc->image().MoveFrom(img);
    doc->SetPathName(path);
    return doc;
}

// A 24-bit document; pixel (x, y) has red 10 y + x, green 100 + that, blue 200 + that.
std::unique_ptr<CImageDoc> colourDoc(int w, int h) {
    // Each pixel's three bytes are stored as blue, green, red: pixel (1, 1) gets bytes 211, 111,
    // 11. The largest value any test reaches is 200 + 10 + 2 = 212, which still fits in a byte.
    PackedBitmap b = PackedBitmap::allocate(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::byte* p = b.row(y).data() + 3 * x;
            p[0] = static_cast<std::byte>(200 + 10 * y + x);
            p[1] = static_cast<std::byte>(100 + 10 * y + x);
            p[2] = static_cast<std::byte>(10 * y + x);
        }
    auto doc = std::make_unique<CImageDoc>();
    // Only a display bitmap is given and the raw bitmap is empty, so this is display-only data. It
    // is installed as format 1, the code the BMP cases below use, with no value statistics.
    doc->SetImage(std::move(b), 1, {}, DataKind::Unsigned, nullptr);
    doc->SetPathName("/data/photo.bmp");
    return doc;
}

// Values are gathered row by row in the same y * w + x order as docWith's input, so a whole image
// can be compared with one vector.
std::vector<double> valuesOf(const CDIB& d) {
    std::vector<double> v;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) v.push_back(d.GetValue(x, y));
    return v;
}

// Each row yields width * displayBits / 8 bytes, for example 6 bytes for a 2-pixel 24-bit row. Any
// padding stored after those bytes is never read.
std::vector<int> displayOf(const CDIB& d) {
    std::vector<int> v;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width() * d.displayBits() / 8; ++x)
            v.push_back(std::to_integer<int>(d.display().row(y)[x]));
    return v;
}

// A fresh model is built on every call, so each comparison is made against an unchanged reference
// even after a document's own model has been reflected or shifted.
CoordModel metres() {
    CoordModel m;
    m.SetLinear(CoordType::Metres, 1000, 2000, 10, -10);
    return m;
}

// Checks that pixel (x, y) under the new model lands on the same map point as pixel (ox, oy) under
// the old one, to within 1e-9.
void expectSameMap(const CoordModel& got, double x, double y, const CoordModel& old, double ox, double oy) {
    auto a = got.toMap(x, y);
    auto b = old.toMap(ox, oy);
    EXPECT_NEAR(a.first, b.first, 1e-9);
    EXPECT_NEAR(a.second, b.second, 1e-9);
}

// Answers the flat-layout question with a fixed layout and returns true. OpenImageFile can then
// read a headerless file without asking anyone.
class FlatLayoutAnswer final : public OpenQuestions {
public:
    explicit FlatLayoutAnswer(FlatLayout l) : m_l(l) {}
    bool chooseFlatLayout(const std::string&, std::uint64_t, FlatLayout& l) override {
        l = m_l;
        return true;
    }

private:
    FlatLayout m_l;
};

// The names are sorted so the expected lists do not depend on directory iteration order. The save
// tests use this to show that no stray or temporary file is left.
std::vector<std::string> filesIn(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Installing an image

TEST(ImageDoc, SetImageComputesTheDisplayOfWideData) {
    // Four 16-bit little-endian raw values are written, and the statistics are fed the same
    // values. SetImage therefore sees a range of 0 to 1000.
    PackedBitmap raw = PackedBitmap::allocate(4, 1, 16);
    const int values[4] = {0, 1000, 500, 250};
    ValueStats s;
    for (int x = 0; x < 4; ++x) {
        le::store<std::uint16_t>(raw.row(0).data() + 2 * x, static_cast<std::uint16_t>(values[x]));
        s.add(values[x]);
    }
    CImageDoc doc;
    EXPECT_TRUE(doc.IsEmpty());
    const auto before = doc.Revision();
    // The 8-bit bitmap passed first is the display. The checks below show its bytes are recomputed
    // from the raw data over the statistics' range: 500 * 255 / 1000 = 127.5 becomes 128.
    EXPECT_TRUE(doc.SetImage(PackedBitmap::allocate(4, 1, 8), 1, std::move(raw), DataKind::Unsigned, &s));
    EXPECT_FALSE(doc.IsEmpty());
    EXPECT_NE(doc.Revision(), before);
    const CDIB& d = doc.image();
    EXPECT_EQ(d.formatCode(), 16);
    // Format 1 was requested, but because raw data came with the image the document reports format
    // 3.
    EXPECT_EQ(doc.fileFormat(), 3); // raw data needs at least the native format
    EXPECT_EQ(d.displayLower(), 0);
    EXPECT_EQ(d.displayUpper(), 1000);
    // v x 255 / 1000, rounded: 127.5 -> 128, 63.75 -> 64.
    EXPECT_EQ(displayOf(d), (std::vector<int>{0, 255, 128, 64}));
    EXPECT_EQ(valuesOf(d), (std::vector<double>{0, 1000, 500, 250}));
}

TEST(ImageDoc, SetImageOfDisplayOnlyDataKeepsItsBytesAndFormat) {
    // The bytes 1, 8, 15 come from 7 * x + 1 for x = 0, 1, 2. Without raw data they pass to the
    // display unchanged, and the requested format 1 stays both the file format and the save
    // format.
    PackedBitmap b = PackedBitmap::allocate(3, 1, 8);
    for (int x = 0; x < 3; ++x) b.row(0)[x] = static_cast<std::byte>(7 * x + 1);
    CImageDoc doc;
    ASSERT_TRUE(doc.SetImage(std::move(b), 1, {}, DataKind::Unsigned, nullptr));
    EXPECT_EQ(doc.fileFormat(), 1);
    EXPECT_EQ(displayOf(doc.image()), (std::vector<int>{1, 8, 15}));
    EXPECT_EQ(doc.SaveFormat(), 1);
}

// ---------------------------------------------------------------------------------------------
// Reflection

TEST(ImageDoc, ReflectInXTwiceRestoresPixelsAndAddsTwoLines) {
    auto doc = docWith(3, 2, 16, {1, 2, 3, 400, 500, 600});
    doc->SetDescription("scene");
    doc->SetCoordinates(metres());
    // The flag is cleared first, so the IsModified check after Reflect proves that Reflect itself
    // marks the document.
    doc->SetModifiedFlag(false);
    const auto values = valuesOf(doc->image());
    const auto display = displayOf(doc->image());

    // Code 1 reverses each row: row 1, 2, 3 becomes 3, 2, 1. It also appends a line to the
    // description and moves the coordinate model, so new column x maps where old column w - 1 - x
    // did.
    ASSERT_TRUE(doc->Reflect(1));
    EXPECT_EQ(valuesOf(doc->image()), (std::vector<double>{3, 2, 1, 600, 500, 400}));
    EXPECT_EQ(doc->GetDescription(), "scene\nReflected about its x-axis");
    EXPECT_TRUE(doc->IsModified());
    // The new left column is the old right one on the map.
    expectSameMap(doc->coords(), 0, 0, metres(), 2, 0);
    expectSameMap(doc->coords(), 2, 1, metres(), 0, 1);

    // A second reflection restores both the pixels and the map. The description keeps growing,
    // because each call appends a line and never removes one.
    ASSERT_TRUE(doc->Reflect(1));
    EXPECT_EQ(valuesOf(doc->image()), values);
    EXPECT_EQ(displayOf(doc->image()), display);
    EXPECT_EQ(doc->GetDescription(), "scene\nReflected about its x-axis\nReflected about its x-axis");
    expectSameMap(doc->coords(), 0, 0, metres(), 0, 0);
    expectSameMap(doc->coords(), 2, 1, metres(), 2, 1);
}

TEST(ImageDoc, ReflectInYAndInBoth) {
    auto doc = docWith(3, 2, 8, {1, 2, 3, 4, 5, 6});
    doc->SetCoordinates(metres());
    // Code 2 swaps rows top to bottom. The description started empty, so the appended line begins
    // with a newline.
    ASSERT_TRUE(doc->Reflect(2));
    EXPECT_EQ(valuesOf(doc->image()), (std::vector<double>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(doc->GetDescription(), "\nReflected about its y-axis");
    expectSameMap(doc->coords(), 0, 0, metres(), 0, 1);
    // Code 3 flips both ways: rows [[4, 5, 6], [1, 2, 3]] become [[3, 2, 1], [6, 5, 4]]. Combined
    // with the earlier code 2, that leaves only an x flip relative to the original, so (0, 0)
    // lands on old (2, 0).
    ASSERT_TRUE(doc->Reflect(3));
    EXPECT_EQ(valuesOf(doc->image()), (std::vector<double>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(doc->GetDescription(), "\nReflected about its y-axis\nReflected about both its axes");
    expectSameMap(doc->coords(), 0, 0, metres(), 2, 0);
}

TEST(ImageDoc, ReflectOfAColourImageMovesWholePixels) {
    auto doc = colourDoc(2, 1);
    const auto before = displayOf(doc->image());
    // In a 24-bit row the two 3-byte pixels trade places, and the byte order inside each pixel is
    // kept.
    ASSERT_TRUE(doc->Reflect(1));
    const auto after = displayOf(doc->image());
    EXPECT_EQ(std::vector<int>(after.begin(), after.begin() + 3), std::vector<int>(before.begin() + 3, before.end()));
    EXPECT_EQ(std::vector<int>(after.begin() + 3, after.end()), std::vector<int>(before.begin(), before.begin() + 3));
}

TEST(ImageDoc, ReflectOfAnEmptyDocumentDoesNothing) {
    CImageDoc doc;
    doc.SetDescription("d");
    // An empty document refuses to reflect. Its description and modified flag stay as they were.
    EXPECT_FALSE(doc.Reflect(1));
    EXPECT_EQ(doc.GetDescription(), "d");
    EXPECT_FALSE(doc.IsModified());
    auto full = docWith(1, 1, 8, {1});
    // Code 0 names no axis, so even a full image is left alone and gets no description line.
    EXPECT_FALSE(full->Reflect(0));
    EXPECT_EQ(full->GetDescription(), "");
}

// ---------------------------------------------------------------------------------------------
// Extraction

TEST(ImageDocExtract, WholeImageIsACopy) {
    auto src = docWith(4, 3, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    src->SetDescription("src");
    src->SetCoordinates(metres());
    src->setSourceSize({40, 30});
    // The rectangle acts as left, top, right, bottom with the right and bottom edges exclusive. A
    // rectangle covering the whole image gives a copy named "<stem> Copy<ext>", keeps the
    // description unchanged, carries the source size and coordinates over, and starts out modified
    // because it is unsaved.
    auto out = CImageDoc::ExtractFrom(*src, {0, 0, 4, 3}, nullptr, false);
    ASSERT_EQ(out.size(), 1u);
    const CImageDoc& d = *out[0];
    EXPECT_EQ(d.DisplayName(), "scene Copy.dat");
    EXPECT_EQ(d.GetDescription(), "src");
    EXPECT_EQ(valuesOf(d.image()), valuesOf(src->image()));
    EXPECT_EQ(displayOf(d.image()), displayOf(src->image()));
    EXPECT_EQ(d.image().formatCode(), 16);
    EXPECT_EQ(d.sourceSize().width, 40);
    EXPECT_EQ(d.sourceSize().height, 30);
    EXPECT_TRUE(d.coords() == metres());
    EXPECT_TRUE(d.HasCoordinates());
    EXPECT_TRUE(d.IsModified());
    // A rectangle reaching past the image still covers it all.
    out = CImageDoc::ExtractFrom(*src, {-5, -5, 50, 50}, nullptr, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->DisplayName(), "scene Copy.dat");
}

TEST(ImageDocExtract, PartOfTheImageIsNamedByItsRange) {
    auto src = docWith(4, 3, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    src->SetDescription("src");
    src->SetCoordinates(metres());
    // {1, 1, 3, 3} takes columns 1 to 2 of rows 1 to 2: values 6, 7 from the second row and 10, 11
    // from the third. Name and description print the inclusive last pixel (2, 2), and the
    // description gains an "Extract of" line naming the source file.
    auto out = CImageDoc::ExtractFrom(*src, {1, 1, 3, 3}, nullptr, false);
    ASSERT_EQ(out.size(), 1u);
    const CImageDoc& d = *out[0];
    EXPECT_EQ(d.DisplayName(), "scene From (1, 1) To (2, 2).dat");
    EXPECT_EQ(d.GetDescription(), "src\nExtract of scene.dat From (1, 1) To (2, 2)");
    EXPECT_EQ(valuesOf(d.image()), (std::vector<double>{6, 7, 10, 11}));
    // The extract's coordinate model is shifted so its pixel (0, 0) is the source's pixel (1, 1).
    expectSameMap(d.coords(), 0, 0, metres(), 1, 1);
    expectSameMap(d.coords(), 1, 1, metres(), 2, 2);
    // Clipped to the image.
    out = CImageDoc::ExtractFrom(*src, {2, 1, 10, 10}, nullptr, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->DisplayName(), "scene From (2, 1) To (3, 2).dat");
    EXPECT_EQ(valuesOf(out[0]->image()), (std::vector<double>{7, 8, 11, 12}));
}

TEST(ImageDocExtract, DirectOpenOfAGreyImageIsGreyscale) {
    auto src = docWith(3, 2, 8, {1, 2, 3, 4, 5, 6});
    // The final true argument opens the image directly. A grey image then gets " Greyscale" in its
    // name, placed before any range.
    auto out = CImageDoc::ExtractFrom(*src, {0, 0, 3, 2}, nullptr, true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->DisplayName(), "scene Greyscale.dat");
    out = CImageDoc::ExtractFrom(*src, {1, 0, 3, 1}, nullptr, true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->DisplayName(), "scene Greyscale From (1, 0) To (2, 0).dat");
    EXPECT_EQ(valuesOf(out[0]->image()), (std::vector<double>{2, 3}));
}

TEST(ImageDocExtract, DirectOpenOfAColourImageSplitsItIntoRedGreenBlue) {
    auto src = colourDoc(3, 2);
    src->SetDescription("photo");
    // A colour image opened directly is split into three 8-bit documents numbered in red, green,
    // blue order. Channel c of pixel (x, y) is 100 * c + 10 * y + x, so red comes from the third
    // stored byte and blue from the first.
    auto out = CImageDoc::ExtractFrom(*src, {0, 0, 3, 2}, nullptr, true);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]->DisplayName(), "photo #1 R.bmp");
    EXPECT_EQ(out[1]->DisplayName(), "photo #2 G.bmp");
    EXPECT_EQ(out[2]->DisplayName(), "photo #3 B.bmp");
    for (int c = 0; c < 3; ++c) {
        const CDIB& d = out[c]->image();
        EXPECT_EQ(d.displayBits(), 8);
        EXPECT_EQ(out[c]->GetDescription(), "photo");
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(d.GetValue(x, y), 100 * c + 10 * y + x) << c << " " << x << "," << y;
    }
    // The range (1, 1) to (2, 1) is a single row. The green values there are 100 + 11 and 100 +
    // 12.
    out = CImageDoc::ExtractFrom(*src, {1, 1, 3, 2}, nullptr, true);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]->DisplayName(), "photo #1 R From (1, 1) To (2, 1).bmp");
    EXPECT_EQ(out[2]->DisplayName(), "photo #3 B From (1, 1) To (2, 1).bmp");
    EXPECT_EQ(out[2]->GetDescription(), "photo\nExtract of photo.bmp From (1, 1) To (2, 1)");
    EXPECT_EQ(out[1]->image().GetValue(0, 0), 111);
    EXPECT_EQ(out[1]->image().GetValue(1, 0), 112);
}

TEST(ImageDocExtract, ColourWithoutDirectOpenStaysColour) {
    auto src = colourDoc(2, 2);
    // When the image is not opened directly, colour stays one 24-bit document with the same
    // display bytes.
    auto out = CImageDoc::ExtractFrom(*src, {0, 0, 2, 2}, nullptr, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->DisplayName(), "photo Copy.bmp");
    EXPECT_EQ(out[0]->image().displayBits(), 24);
    EXPECT_EQ(displayOf(out[0]->image()), displayOf(src->image()));
}

TEST(ImageDocExtract, NamesWithoutExtension) {
    auto src = docWith(2, 2, 8, {1, 2, 3, 4});
    // The name set here has no extension, so the suffix is appended at the end with nothing after
    // it.
    src->SetName("Mean Image");
    auto out = CImageDoc::ExtractFrom(*src, {0, 0, 2, 2}, nullptr, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->DisplayName(), "Mean Image Copy");
    out = CImageDoc::ExtractFrom(*src, {0, 0, 1, 1}, nullptr, false);
    EXPECT_EQ(out[0]->DisplayName(), "Mean Image From (0, 0) To (0, 0)");
}

TEST(ImageDocExtract, NothingOutsideTheImage) {
    auto src = docWith(2, 2, 8, {1, 2, 3, 4});
    // A rectangle entirely outside the image, or one with zero width, gives no documents.
    EXPECT_TRUE(CImageDoc::ExtractFrom(*src, {5, 5, 9, 9}, nullptr, false).empty());
    EXPECT_TRUE(CImageDoc::ExtractFrom(*src, {1, 1, 1, 2}, nullptr, false).empty());
    CImageDoc empty;
    // An empty source gives nothing even when opened directly.
    EXPECT_TRUE(CImageDoc::ExtractFrom(empty, {0, 0, 1, 1}, nullptr, true).empty());
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST(ImageDocSave, FlatOpenedImageIsSavedAsNative) {
    test::TempDir dir;
    const std::string flat = dir.path("scene.bin");
    std::vector<unsigned char> bytes;
    // Nine values are written as 16-bit little-endian, low byte first: 300 becomes 0x2C, 0x01.
    for (int v : {100, 200, 300, 400, 500, 600, 700, 800, 900}) {
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        bytes.push_back(static_cast<unsigned char>(v >> 8));
    }
    test::writeFile(flat, bytes);
    FlatLayout l;
    l.width = 3;
    l.height = 3;
    l.formatCode = 16;
    FlatLayoutAnswer q(l);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    // The answer object supplies the 3 x 3 layout with format code 16. The image opens as format
    // 4, whose save format is 3.
    ASSERT_TRUE(OpenImageFile(flat, q, docs).ok());
    ASSERT_EQ(docs.size(), 1u);
    CImageDoc& doc = *docs[0];
    EXPECT_EQ(doc.fileFormat(), 4);
    EXPECT_EQ(doc.SaveFormat(), 3);
    doc.SetDescription("kept");

    const std::string out = dir.path("scene.dat");
    // With no format given, the save uses SaveFormat. On success the document takes the new path
    // and format and clears its modified flag.
    ASSERT_TRUE(doc.OnSaveDocument(out).ok());
    EXPECT_EQ(doc.fileFormat(), 3);
    EXPECT_EQ(doc.GetPathName(), out);
    EXPECT_FALSE(doc.IsModified());
    const auto written = test::readFile(out);
    ASSERT_GE(written.size(), 4u);
    // The test expects these four fixed bytes at the start of a file saved in format 3.
    EXPECT_EQ(std::vector<unsigned char>(written.begin(), written.begin() + 4),
              (std::vector<unsigned char>{0x19, 0xF2, 0x18, 0xFB}));

    OpenQuestions none;
    std::vector<std::unique_ptr<CImageDoc>> again;
    // The saved file is reopened with questions that give no answers, so it must open from its own
    // contents. The values and the description both come back.
    Result r = OpenImageFile(out, none, again);
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(valuesOf(again[0]->image()), valuesOf(doc.image()));
    EXPECT_EQ(again[0]->GetDescription(), "kept");
    EXPECT_EQ(again[0]->fileFormat(), 3);
    // No temporary file is left next to it.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"scene.bin", "scene.dat"}));
}

TEST(ImageDocSave, UnwritablePathsFailAndChangeNothing) {
    test::TempDir dir;
    test::writeFile(dir.path("plain"), {1, 2, 3});
    auto doc = docWith(2, 2, 16, {1, 2, 3, 4}, "/data/scene.dat");
    doc->setFileFormat(3);
    doc->SetModifiedFlag(true);
    // The paths tried are a missing parent directory, the directory itself, a path beneath a
    // regular file and an empty string.
    for (const std::string& path :
         {dir.path("missing/out.dat"), dir.dir().string(), dir.path("plain/out.dat"), std::string()}) {
        Result r = doc->OnSaveDocument(path);
        EXPECT_FALSE(r.ok()) << path;
        // Each bad path fails with InvalidFilename and leaves the document's path, format and
        // modified flag as they were.
        EXPECT_EQ(r.id(), Msg::InvalidFilename) << path << ": " << r.text();
        EXPECT_EQ(doc->GetPathName(), "/data/scene.dat");
        EXPECT_EQ(doc->fileFormat(), 3);
        EXPECT_TRUE(doc->IsModified());
    }
    // No file is created and the existing one is untouched, so a rejected path has no effect on
    // disk.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(test::readFile(dir.path("plain")), (std::vector<unsigned char>{1, 2, 3}));
}

TEST(ImageDocSave, AFailedWriteLeavesTheOldFileAsItWas) {
    test::TempDir dir;
    const std::string path = dir.path("keep.dat");
    test::writeFile(path, {'o', 'l', 'd'});
    // Too wide for the native header: the writer fails after the file was created.
    auto doc = docWith(65536, 1, 8, std::vector<double>(65536, 3), "/data/wide.dat");
    doc->SetModifiedFlag(true);
    // Unlike a bad path, this fails with FailedToSave. The old contents survive, nothing extra is
    // left beside them, and the document keeps its own path and modified state.
    Result r = doc->OnSaveDocument(path, 3);
    EXPECT_EQ(r.id(), Msg::FailedToSave);
    EXPECT_EQ(test::readFile(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"keep.dat"}));
    EXPECT_EQ(doc->GetPathName(), "/data/wide.dat");
    EXPECT_TRUE(doc->IsModified());
}

TEST(ImageDocSave, AReadOnlyFileIsNotOverwritten) {
    test::TempDir dir;
    const std::string path = dir.path("locked.dat");
    test::writeFile(path, {'o', 'l', 'd'});
    // The file is made read-only. The save must then fail with InvalidFilename and keep the old
    // bytes and the document's path.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    auto doc = docWith(2, 1, 8, {1, 2});
    Result r = doc->OnSaveDocument(path, 3);
    EXPECT_EQ(r.id(), Msg::InvalidFilename) << r.text();
    EXPECT_EQ(test::readFile(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"locked.dat"}));
    EXPECT_EQ(doc->GetPathName(), "/data/scene.dat");
}

TEST(ImageDocSave, OverwritingKeepsTheFilesPermissions) {
    test::TempDir dir;
    const std::string path = dir.path("shared.dat");
    test::writeFile(path, {'o', 'l', 'd'});
    // The 0640 mode set here must still be on the file after it is replaced, while its contents
    // change.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto doc = docWith(2, 1, 8, {1, 2});
    ASSERT_TRUE(doc->OnSaveDocument(path, 3).ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_NE(test::readFile(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

TEST(ImageDocSave, EmptyDocumentsAndFormatsWithoutWriterFail) {
    test::TempDir dir;
    CImageDoc empty;
    // A document with no image cannot be saved.
    EXPECT_FALSE(empty.OnSaveDocument(dir.path("e.dat"), 3).ok());
    auto doc = docWith(2, 1, 8, {1, 2});
    doc->setFileFormat(1);
    // Codes 6, 9 and 10 have no writer, so each save fails, the document's format stays 1 and the
    // directory stays empty.
    for (int code : {6, 9, 10}) {
        Result r = doc->OnSaveDocument(dir.path("x.img"), code);
        EXPECT_FALSE(r.ok()) << code;
        EXPECT_EQ(doc->fileFormat(), 1);
    }
    EXPECT_TRUE(filesIn(dir).empty());
}

TEST(ImageDocSave, EveryFormatThatIsNotWrittenIsSavedAsNative) {
    struct Case {
        int fileFormat, saveFormat;
    };
    // BMP, GIF, native and PCX (and BMP's .rle and .dib) are written in their own format;
    // flat, TIFF, HDF, ENVISAT and codes of no format become native; a set stays a set.
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 3},  {5, 5},  {6, 6},
                          {7, 7}, {8, 8}, {9, 3}, {10, 3}, {11, 3}, {16, 3}};
    // A fresh document is built for each case, so the format set for one case cannot affect the
    // next.
    for (const Case& c : cases) {
        auto doc = docWith(2, 1, 8, {1, 2});
        doc->setFileFormat(c.fileFormat);
        EXPECT_EQ(doc->SaveFormat(), c.saveFormat) << c.fileFormat;
    }
}

TEST(ImageDocSave, AFormatWithoutANullSaysSoButSaves) {
    test::TempDir dir;
    struct Case {
        int format;
        const char* name;
        bool warns;
    };
    for (const Case& c : {Case{3, "a.dat", false}, Case{1, "a.bmp", true}, Case{4, "a.bin", true},
                          Case{2, "a.gif", true}, Case{5, "a.pcx", true}}) {
        auto doc = docWith(2, 2, 8, {0, 7, 8, 9});
        // The first argument is the null value and the second the rule, as nullSpec shows in the
        // next test. Pixel (0, 0) holds 0 and so becomes a null.
        doc->image().setNull(0, 0);
        const std::string path = dir.path(c.name);
        ASSERT_TRUE(doc->OnSaveDocument(path, c.format).ok()) << c.name;
        EXPECT_TRUE(std::filesystem::exists(path)) << c.name;
        // Only format 3 saves the null without a warning. The other formats still write the file
        // but leave a non-empty SaveWarning.
        EXPECT_EQ(!doc->SaveWarning().empty(), c.warns) << c.name << ": " << doc->SaveWarning();
        // Without a null value nothing is lost and nothing is said.
        doc->image().setNull(kNoNull, 0);
        ASSERT_TRUE(doc->OnSaveDocument(path, c.format).ok()) << c.name;
        // After the null is removed the warning is empty again, so each save sets SaveWarning
        // afresh.
        EXPECT_TRUE(doc->SaveWarning().empty()) << c.name;
    }
}

TEST(ImageDocSave, NullsSurviveSavingAndReopening) {
    test::TempDir dir;
    // The image uses format code 16 + 1 so it can hold -9999. That value is made the null with
    // rule 1.
    auto doc = docWith(3, 1, 17, {-9999, 4, 32767});
    doc->image().setNull(-9999, 1);
    const std::string path = dir.path("nulls.dat");
    ASSERT_TRUE(doc->OnSaveDocument(path).ok());
    OpenQuestions none;
    std::vector<std::unique_ptr<CImageDoc>> again;
    ASSERT_TRUE(OpenImageFile(path, none, again).ok());
    const CDIB& img = again[0]->image();
    EXPECT_EQ(img.nullSpec().value, -9999);
    EXPECT_EQ(img.nullSpec().rule, 1u);
    // After reopening, the null pixel reads as NaN, while 32767 comes back as an ordinary value.
    EXPECT_TRUE(std::isnan(img.GetValue(0, 0)));
    EXPECT_EQ(img.GetValue(2, 0), 32767);
}

// Ctrl+S writes over the file only in the format it was read in, under a name of that format.
TEST(ImageDocSave, OnlyAFileOfTheSavedFormatIsSavedOverWithoutANewName) {
    test::TempDir dir;
    CImageDoc native;
    // The block is installed as format 3 and then saved to a .dat name, so reopening it gives a
    // document of its own save format.
    ASSERT_TRUE(native.SetImage(CDIB::AllocateBlock(4, 3, 8), 3, {}, DataKind::Unsigned, nullptr));
    ASSERT_TRUE(native.OnSaveDocument(dir.path("scene.dat")).ok());
    const std::string lines = "# -b\n2 3\n12 -1\n6 1\n";
    // A short text file is written in a form the opener accepts under the .lin name. It is the
    // case that must ask for a new name.
    test::writeFile(dir.path("coast.lin"), std::vector<unsigned char>(lines.begin(), lines.end()));
    struct Case {
        std::string file;
        bool needsNewName;
    };
    for (const Case& c : {Case{"scene.dat", false}, Case{"coast.lin", true}}) {
        SCOPED_TRACE(c.file);
        OpenQuestions none;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        Result r = OpenImageFile(dir.path(c.file), none, docs);
        ASSERT_TRUE(r.ok()) << r.text();
        // Only the file whose format matches its save format may be saved over under its current
        // name.
        EXPECT_EQ(docs[0]->SaveNeedsNewName(), c.needsNewName);
    }
    // The same native image under a name of another format, or of none, is not saved over.
    for (const char* name : {"scene.gif", "scene"}) {
        // The same format-3 image under a .gif name, or a name with no extension, needs a new
        // name.
        native.SetPathName(dir.path(name));
        EXPECT_TRUE(native.SaveNeedsNewName()) << name;
    }
    // An image never saved has no name to keep.
    CImageDoc fresh;
    // This image has no path at all, and SaveNeedsNewName reports false for it.
    ASSERT_TRUE(fresh.SetImage(CDIB::AllocateBlock(4, 3, 8), 3, {}, DataKind::Unsigned, nullptr));
    EXPECT_FALSE(fresh.SaveNeedsNewName());
}
