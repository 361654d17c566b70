// Document types: their fixed order and strings, which type opens a file, untitled names,
// the New dialog's offer, and the type lists of the Open and Save As dialogs.
#include "app/doc_templates.h"

#include "image/format_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnu;

namespace {

using Names = std::vector<std::string>;

// Builds the New dialog's context. The set-image count defaults to 0, and only the Set cases below
// pass one, because there it decides whether charts are offered.
NewContext context(ActiveWindow active, SelectionKind selection, int setImages = 0) {
    return NewContext{active, selection, setImages};
}

} // namespace

// Each template's index equals its DocType value and its resource is the index plus 2. For
// example, Set at 0 has resource 2 and the unnamed eleventh entry at 10 has resource 12.
TEST(DocTemplates, ElevenInFixedOrderWithTheirStrings) {
    auto all = docTemplates();
    ASSERT_EQ(all.size(), 11u);
    const char* names[] = {"Set",         "Image",  "Histogram", "Transect", "Stretch", "Palette",
                           "Scattergram", "Filter", "Formula",   "Table",    ""};
    // The image entry joins nine extensions with ";*" and leaves off the first extension's leading
    // "*". Prefixing "*" gives the Open dialog's pattern, as the open-type test below shows.
    const char* exts[] = {".set", ".bmp;*.dat;*.gif;*.pcx;*.bin;*.hdf;*.tif;*.nc;*.n1",
                          ".hst", ".tsc",
                          ".str", ".pal",
                          ".sct", ".flt",
                          ".frm", ".tbl",
                          ""};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(static_cast<int>(all[i].type), i);
        EXPECT_EQ(all[i].resource, i + 2);
        EXPECT_EQ(all[i].name, names[i]);
        EXPECT_EQ(all[i].filterExt, exts[i]);
        // Only the ten named types are checked for the "Tarnu." type id and the long type name.
        // The eleventh has neither name nor extension, and its type id is checked empty below.
        if (i < 10) {
            EXPECT_EQ(all[i].typeId, "Tarnu." + std::string(names[i]));
            EXPECT_EQ(all[i].typeName, "ORMELA Tarnu " + std::string(names[i]));
        }
    }
    // Filter names do not follow one pattern. Image lists bare extensions in parentheses,
    // Scattergram says "Files (*.sct)", and Set uses the plural "SETS".
    EXPECT_EQ(docTemplate(DocType::Image).filterName, "IMAGES (bmp,dat,gif,pcx,bin,hdf,tif,nc,n1)");
    EXPECT_EQ(docTemplate(DocType::Scattergram).filterName, "SCATTER Files (*.sct)");
    EXPECT_EQ(docTemplate(DocType::Set).filterName, "SETS (*.set)");
    EXPECT_TRUE(docTemplate(DocType::ScientificBrowser).filterName.empty());
    EXPECT_TRUE(docTemplate(DocType::ScientificBrowser).typeId.empty());
}

TEST(DocTemplates, FileFindsItsTemplateByExtension) {
    struct Case {
        const char* path;
        DocType type;
    };
    // Matching ignores case, as "A.SET" and "a.HsT" show. Unclaimed extensions such as .wmf and
    // .xyz, and names without an extension, fall to Image. "scene.hst.bak" counts only ".bak", and
    // "a.sets" shows the whole extension must match, not a prefix.
    const Case cases[] = {
        {"a.set", DocType::Set},
        {"/d/A.SET", DocType::Set},
        {"a.hst", DocType::Histogram},
        {"a.HsT", DocType::Histogram},
        {"a.tsc", DocType::Transect},
        {"a.str", DocType::Stretch},
        {"a.pal", DocType::Palette},
        {"a.sct", DocType::Scattergram},
        {"a.flt", DocType::Filter},
        {"a.frm", DocType::Formula},
        {"a.tbl", DocType::Table},
        // The image template's own extensions, and every file nobody else claims.
        {"a.bmp", DocType::Image},
        {"a.wmf", DocType::Image},
        {"a.DIB", DocType::Image},
        {"a.tif", DocType::Image},
        {"a.nc", DocType::Image},
        {"a.xyz", DocType::Image},
        {"a.hdf", DocType::Image},
        {"a.n1", DocType::Image},
        {"noextension", DocType::Image},
        {"scene.hst.bak", DocType::Image},
        // Only the last component's extension counts.
        {"/data/charts.hst/scene", DocType::Image},
        {"C:\\charts.set\\scene.hst", DocType::Histogram},
        {"a.sets", DocType::Image},
    };
    // Streaming the path into the expectation names the failing case in the output.
    for (const Case& c : cases) EXPECT_EQ(templateForPath(c.path), c.type) << c.path;
}

// Every extension of every registered image format must resolve to Image through both lookups, so
// no chart template may claim an image extension.
TEST(DocTemplates, EveryImageFormatsExtensionOpensAnImage) {
    for (const FormatInfo* f : imageFormats())
        for (std::string_view e : f->extensions) {
            EXPECT_EQ(templateForPath("/d/a" + std::string(e)), DocType::Image) << e;
            EXPECT_EQ(templateForImagePath("/d/a" + std::string(e)), DocType::Image) << e;
        }
}

TEST(DocTemplates, ImageFilterNamesOnlyExtensionsOfImageFormats) {
    // The filter is a text of its own, but each of its extensions belongs to a format.
    std::string_view filter = docTemplate(DocType::Image).filterExt;
    int named = 0;
    // Splits the filter at each ";*". For ".bmp;*.dat;…", the first piece is ".bmp" and the rest
    // resumes two characters past the separator at ".dat". On the last piece find gives npos,
    // substr takes the whole remainder, and the view is emptied, which ends the loop.
    while (!filter.empty()) {
        const auto end = filter.find(";*");
        const std::string_view ext = filter.substr(0, end);
        bool found = false;
        for (const FormatInfo* f : imageFormats())
            for (std::string_view e : f->extensions) found = found || e == ext;
        EXPECT_TRUE(found) << ext;
        ++named;
        filter = end == std::string_view::npos ? std::string_view{} : filter.substr(end + 2);
    }
    // Nine pieces, matching the nine extensions spelled out in the filter name checked above.
    EXPECT_EQ(named, 9);
}

// The image-path lookup only tells a set from an image. A .hst member opens as an image here,
// while the general lookup above would give Histogram.
TEST(DocTemplates, SetMembersOpenAsSetsOrImages) {
    EXPECT_EQ(templateForImagePath("/d/stack.set"), DocType::Set);
    EXPECT_EQ(templateForImagePath("/d/stack.SET"), DocType::Set);
    EXPECT_EQ(templateForImagePath("/d/band.hst"), DocType::Image);
    EXPECT_EQ(templateForImagePath("/d/band"), DocType::Image);
}

// Numbers are padded to at least two digits but never cut, so 123 gives "Formula123". The unnamed
// eleventh type gives an empty name.
TEST(DocTemplates, UntitledNamesCountWithTwoDigits) {
    EXPECT_EQ(untitledName(DocType::Image, 1), "Image01");
    EXPECT_EQ(untitledName(DocType::Image, 2), "Image02");
    EXPECT_EQ(untitledName(DocType::Histogram, 10), "Histogram10");
    EXPECT_EQ(untitledName(DocType::Formula, 123), "Formula123");
    EXPECT_EQ(untitledName(DocType::ScientificBrowser, 1), "");
}

TEST(DocTemplates, NewOffersChartsOnlyForFittingSelections) {
    // The six types always offered, in this order. Any chart is placed before them.
    const Names plain{"Image", "Stretch", "Palette", "Filter", "Formula", "Table"};
    // No image selection at all, or a view whose selection is neither area nor line.
    EXPECT_EQ(newDocumentNames({}), plain);
    // An image view alone is not enough: with a selection that is neither area nor line, no chart
    // is offered.
    EXPECT_EQ(newDocumentNames(context(ActiveWindow::ImageView, SelectionKind::Other)), plain);
    // An area selection alone is not enough either: the active window must be an image view or a
    // set.
    EXPECT_EQ(newDocumentNames(context(ActiveWindow::Other, SelectionKind::Area)), plain);

    // In an image view an area offers Histogram and a line offers Transect, never both.
    EXPECT_EQ(newDocumentNames(context(ActiveWindow::ImageView, SelectionKind::Area)),
              (Names{"Histogram", "Image", "Stretch", "Palette", "Filter", "Formula", "Table"}));
    EXPECT_EQ(newDocumentNames(context(ActiveWindow::ImageView, SelectionKind::Line)),
              (Names{"Transect", "Image", "Stretch", "Palette", "Filter", "Formula", "Table"}));

    // Sets of two or more images.
    EXPECT_EQ(newDocumentNames(context(ActiveWindow::Set, SelectionKind::Area, 2)),
              (Names{"Histogram", "Scattergram", "Image", "Stretch", "Palette", "Filter", "Formula", "Table"}));
    // For a set of two or more images only an area adds Scattergram. A line or any other selection
    // gives Transect alone, unlike an image view with an Other selection.
    EXPECT_EQ(newDocumentNames(context(ActiveWindow::Set, SelectionKind::Line, 3)),
              (Names{"Transect", "Image", "Stretch", "Palette", "Filter", "Formula", "Table"}));
    EXPECT_EQ(newDocumentNames(context(ActiveWindow::Set, SelectionKind::Other, 2)),
              (Names{"Transect", "Image", "Stretch", "Palette", "Filter", "Formula", "Table"}));
    // A set of one image offers no chart.
    EXPECT_EQ(newDocumentNames(context(ActiveWindow::Set, SelectionKind::Area, 1)), plain);
    // With one image even a line selection adds nothing, so the set-image count is checked before
    // the selection kind.
    EXPECT_EQ(newDocumentNames(context(ActiveWindow::Set, SelectionKind::Line, 1)), plain);

    // The DocType list comes in the same order as the names, so its front matches the first name.
    EXPECT_EQ(newDocumentChoices(context(ActiveWindow::Set, SelectionKind::Area, 2)).front(), DocType::Histogram);
}

// Modes 1 and 2 both give Area and 3 gives Line. Every other tried mode, including 0, falls to
// Other.
TEST(DocTemplates, SelectionModesMapToKinds) {
    EXPECT_EQ(selectionKindOfMode(1), SelectionKind::Area);
    EXPECT_EQ(selectionKindOfMode(2), SelectionKind::Area);
    EXPECT_EQ(selectionKindOfMode(3), SelectionKind::Line);
    EXPECT_EQ(selectionKindOfMode(4), SelectionKind::Other);
    EXPECT_EQ(selectionKindOfMode(5), SelectionKind::Other);
    EXPECT_EQ(selectionKindOfMode(0), SelectionKind::Other);
}

// With an empty custom pattern there are ten template rows in template order plus "All Files". The
// template with an empty filter name adds no row, so 11 templates give 11 rows, not 12.
TEST(DocTemplates, OpenTypeListHasEveryFilterThenAllFiles) {
    const auto types = openFileTypes("");
    ASSERT_EQ(types.size(), 11u);
    EXPECT_EQ(types[0], (FileType{"SETS (*.set)", "*.set"}));
    EXPECT_EQ(types[1], (FileType{"IMAGES (bmp,dat,gif,pcx,bin,hdf,tif,nc,n1)",
                                  "*.bmp;*.dat;*.gif;*.pcx;*.bin;*.hdf;*.tif;*.nc;*.n1"}));
    EXPECT_EQ(types[2], (FileType{"HISTOGRAMS (*.hst)", "*.hst"}));
    EXPECT_EQ(types[9], (FileType{"TABLES (*.tbl)", "*.tbl"}));
    EXPECT_EQ(types[10].label, "All Files (*.*)");

    // A custom pattern adds a "Custom (pattern)" row in front and shifts every other row down by
    // one, so custom[1] is types[0] and custom[11] is types[10].
    const auto custom = openFileTypes("*.xyz");
    ASSERT_EQ(custom.size(), 12u);
    EXPECT_EQ(custom[0], (FileType{"Custom (*.xyz)", "*.xyz"}));
    EXPECT_EQ(custom[1], types[0]);
    EXPECT_EQ(custom[11], types[10]);
}

// Code 3 lists the five writable formats in code order 1 to 5, so row i maps to code i+1, then
// "All Files". The starting row is the one for code 3, which is row 2.
TEST(DocTemplates, SaveTypesFollowFormatCodes) {
    SaveTypeList list(3);
    ASSERT_EQ(list.entries().size(), 6u);
    const char* labels[] = {"Windows .bmp", "CompuServe .gif", "Tarnu .dat", "Flat file .bin", "ZSoft V5.0 .pcx"};
    const char* patterns[] = {"*.bmp", "*.gif", "*.dat", "*.bin", "*.pcx"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.entries()[i], (FileType{labels[i], patterns[i]}));
        EXPECT_EQ(list.formatAt(i), i + 1);
    }
    EXPECT_EQ(list.entries()[5].label, "All Files (*.*)");
    EXPECT_EQ(list.initialPosition(), 2);
    // Any row without a format of its own, here "All Files", maps back to the code the list was
    // built with.
    EXPECT_EQ(list.formatAt(5), 3); // "All Files" keeps the current format

    // Code 6 adds a set row at index 5, ahead of "All Files", for seven rows. Both that row and
    // "All Files" at index 6 give code 6.
    SaveTypeList set(6);
    ASSERT_EQ(set.entries().size(), 7u);
    EXPECT_EQ(set.entries()[5], (FileType{"Tarnu .set", "*.set"}));
    EXPECT_EQ(set.initialPosition(), 5);
    EXPECT_EQ(set.formatAt(5), 6);
    EXPECT_EQ(set.formatAt(6), 6);

    // Without the set entry, the sixth row is "All Files", never the set format.
    SaveTypeList gif(2);
    // For code 2 the list starts on the gif row. Row 5 is "All Files" here, and the out-of-range
    // -1 also falls back to code 2.
    EXPECT_EQ(gif.initialPosition(), 1);
    EXPECT_EQ(gif.formatAt(5), 2);
    EXPECT_EQ(gif.formatAt(-1), 2);

    // Codes 1, 4 and 5 start on their own rows. Codes 7 and 8 start on the bmp row. Codes 9 and 0
    // start on row 2, code 3.
    EXPECT_EQ(SaveTypeList(1).initialPosition(), 0);
    EXPECT_EQ(SaveTypeList(4).initialPosition(), 3);
    EXPECT_EQ(SaveTypeList(5).initialPosition(), 4);
    EXPECT_EQ(SaveTypeList(7).initialPosition(), 0); // .rle and .dib are written as BMP
    EXPECT_EQ(SaveTypeList(8).initialPosition(), 0);
    EXPECT_EQ(SaveTypeList(9).formatAt(SaveTypeList(9).initialPosition()), 3); // TIFF: native
    EXPECT_EQ(SaveTypeList(0).initialPosition(), 2);
}

TEST(DocTemplates, SaveTypesComeFromTheFormatTable) {
    // A table of its own: the offered formats in the order of their codes whatever the order of
    // the rows, read-only formats left out.
    static constexpr int one[] = {1}, two[] = {2, 9}, three[] = {3};
    static constexpr std::string_view a[] = {".aaa"}, b[] = {".bbb"}, c[] = {".ccc"}, r[] = {".ro"};
    const FormatInfo fa{.keyword = "aaa", .writeCodes = one, .extensions = a, .saveLabel = "A .aaa"};
    const FormatInfo fb{.keyword = "bbb", .writeCodes = two, .extensions = b, .saveLabel = "B .bbb"};
    const FormatInfo fc{.keyword = "ccc", .writeCodes = three, .extensions = c, .saveLabel = "C .ccc"};
    // ro has no write codes, so it gets no row.
    const FormatInfo ro{.keyword = "ro", .extensions = r};
    // The rows are shuffled on purpose, so the result below proves the list is ordered by code.
    const FormatInfo* table[] = {&fb, &ro, &fc, &fa};

    // With an injected table the "All Files" pattern is "*", and rows take the form "*"+extension.
    const SaveTypeList list(2, table);
    EXPECT_EQ(list.entries(),
              (std::vector<FileType>{
                  {"A .aaa", "*.aaa"}, {"B .bbb", "*.bbb"}, {"C .ccc", "*.ccc"}, {"All Files (*.*)", "*"}}));
    EXPECT_EQ(list.initialPosition(), 1);
    // formatAt returns the row's code, not the position plus one: row 2 (C) gives 3.
    EXPECT_EQ(list.formatAt(2), 3);
    EXPECT_EQ(list.extensionAt(2), ".ccc");
    // A code written by a format's writer starts on that format; any other on the native code 3.
    EXPECT_EQ(SaveTypeList(9, table).initialPosition(), 1);
    // Built with 9, the list starts on B, and an invalid row gives B's code 2 rather than 9.
    EXPECT_EQ(SaveTypeList(9, table).formatAt(-1), 2);
    // 42 has no writer, so the list starts on C, which holds the code 3 used for any unwritten
    // code.
    EXPECT_EQ(SaveTypeList(42, table).initialPosition(), 2);
    // The set type takes its code's place.
    const SaveTypeList set(6, table);
    ASSERT_EQ(set.entries().size(), 5u);
    EXPECT_EQ(set.entries()[3], (FileType{"Tarnu .set", "*.set"}));
    EXPECT_EQ(set.initialPosition(), 3);
    EXPECT_EQ(set.formatAt(3), 6);
}

TEST(DocTemplates, ChangingTheSaveTypeReplacesTheExtension) {
    SaveTypeList list(3);
    // The old extension is replaced whatever its case. Only the last component's last dot counts,
    // so "data.v2" in a folder name is kept and "my.scene" keeps its inner dot.
    EXPECT_EQ(list.replaceExtension("scene.dat", 0), "scene.bmp");
    EXPECT_EQ(list.replaceExtension("scene.DAT", 4), "scene.pcx");
    EXPECT_EQ(list.replaceExtension("scene", 1), "scene.gif");
    EXPECT_EQ(list.replaceExtension("my.scene.tif", 3), "my.scene.bin");
    EXPECT_EQ(list.replaceExtension("/data.v2/scene", 2), "/data.v2/scene.dat");
    EXPECT_EQ(list.replaceExtension("C:\\data.v2\\scene.bmp", 2), "C:\\data.v2\\scene.dat");
    // A bare trailing dot is reused rather than doubled.
    EXPECT_EQ(list.replaceExtension("scene.", 0), "scene.bmp");
    // An empty name and a path ending in a separator come back unchanged.
    EXPECT_EQ(list.replaceExtension("", 0), "");
    EXPECT_EQ(list.replaceExtension("/data/", 0), "/data/");
    // The "All Files" row and an index past the end both leave the name as it is.
    EXPECT_EQ(list.replaceExtension("scene.dat", 5), "scene.dat"); // All Files
    EXPECT_EQ(list.replaceExtension("scene.dat", 6), "scene.dat");
    // With the set list, row 5 is the set row, so the name gets ".set".
    EXPECT_EQ(SaveTypeList(6).replaceExtension("scene.dat", 5), "scene.set");

    // The initial name takes the extension of the starting row: code 3 gives .dat, code 2 replaces
    // .bmp with .gif, and code 6 appends .set.
    EXPECT_EQ(list.initialName("Image01"), "Image01.dat");
    EXPECT_EQ(SaveTypeList(2).initialName("/d/photo.bmp"), "/d/photo.gif");
    EXPECT_EQ(SaveTypeList(6).initialName("stack"), "stack.set");
}
