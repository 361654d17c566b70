// tarnu-cli info, values, list and read: what a file holds, its values, the objects of a
// scientific file and one of them as an image.
#include "cli/cli_common.h"
#include "cli/command.h"
#include "image/image_doc.h"
#include "image/pixel_format.h"
#include "image/scientific_file.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

const char* coordTypeName(CoordType t) {
    switch (t) {
    case CoordType::Pixel: return "pixel";
    case CoordType::Metres: return "metres";
    case CoordType::Degrees: return "degrees";
    default: return "undefined";
    }
}

// Builds one band's JSON object from the image, its statistics, its null spec and the document's
// coordinate model. The field names mirror the lines printInfoText prints.
Json infoJson(const CImageDoc& doc) {
    const CDIB& d = doc.image();
    const ValueStats& s = d.stats();
    const NullSpec& n = d.nullSpec();
    const CoordModel& c = doc.coords();
    Json j;
    j["name"] = doc.DisplayName();
    j["width"] = d.width();
    j["height"] = d.height();
    j["pixel_format"] = d.formatCode();
    j["pixel_format_name"] = std::string(pixelFormatName(d.formatCode()));
    j["file_format"] = d.fileFormat();
    j["min"] = jsonNumber(s.min);
    j["max"] = jsonNumber(s.max);
    j["second_lowest"] = jsonNumber(s.secondLow);
    j["second_highest"] = jsonNumber(s.secondHigh);
    j["display_min"] = jsonNumber(d.displayLower());
    j["display_max"] = jsonNumber(d.displayUpper());
    // An inactive null spec becomes JSON null rather than a number.
    j["null_value"] = n.active() ? jsonNumber(n.value) : Json(nullptr);
    j["null_rule"] = n.rule;
    j["description"] = doc.GetDescription();
    Json& coordinates = j["coordinates"];
    // Both the numeric code and its name are written, so a reader can use either.
    coordinates["type"] = static_cast<int>(c.type());
    coordinates["type_name"] = coordTypeName(c.type());
    coordinates["order"] = c.order();
    coordinates["pixel_width"] = jsonNumber(c.pixelWidth());
    coordinates["pixel_height"] = jsonNumber(c.pixelHeight());
    return j;
}

void printInfoText(const CImageDoc& doc) {
    const CDIB& d = doc.image();
    const ValueStats& s = d.stats();
    const int code = d.formatCode();
    const NullSpec& n = d.nullSpec();
    const CoordModel& c = doc.coords();
    std::printf("%s\n", doc.DisplayName().c_str());
    std::printf("  size:           %d x %d\n", d.width(), d.height());
    std::printf("  pixel format:   %d (%s)\n", code, std::string(pixelFormatName(code)).c_str());
    std::printf("  file format:    %d\n", d.fileFormat());
    std::printf("  values:         min %.9g, max %.9g, second-lowest %.9g, second-highest %.9g\n", s.min, s.max,
                s.secondLow, s.secondHigh);
    std::printf("  display range:  %.9g .. %.9g\n", d.displayLower(), d.displayUpper());
    // The rule is printed only when a null value is active.
    if (n.active()) std::printf("  null value:     %.9g (rule %u)\n", n.value, n.rule);
    else std::printf("  null value:     none\n");
    std::printf("  coordinates:    %s, order %d, pixel %.9g x %.9g\n", coordTypeName(c.type()), c.order(),
                c.pixelWidth(), c.pixelHeight());
    // The description line is omitted when the description is empty, unlike the JSON, which always
    // has the key.
    if (!doc.GetDescription().empty()) std::printf("  description:    %s\n", doc.GetDescription().c_str());
}

const char* itemKindName(ItemKind k) {
    switch (k) {
    case ItemKind::Heading: return "heading";
    case ItemKind::FileAnnotation: return "file annotation";
    case ItemKind::GlobalAttributes: return "global attributes";
    case ItemKind::RasterImage: return "raster image";
    case ItemKind::EnvisatDataset: return "dataset";
    case ItemKind::DataSet: return "data set";
    case ItemKind::FlagCoding: return "flag coding";
    case ItemKind::Dimension: return "dimension";
    case ItemKind::Record: return "record";
    }
    // Reached for a value outside the listed enumerators.
    return "unknown";
}

// Prints the items of a browsable file either as one JSON object per item or as an indented text
// tree.
void printItems(CScientificFile& file, bool json) {
    const auto& items = file.ListItems();
    if (json) {
        Json list = Json::array();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const BrowserItem& it = items[i];
            Json j;
            // Items are numbered from 1, the same numbering tarnu-cli read takes for ITEM and
            // turns back into index item - 1.
            j["index"] = i + 1;
            j["level"] = it.level;
            j["name"] = it.name;
            j["kind"] = itemKindName(it.kind);
            j["kind_code"] = static_cast<int>(it.kind);
            j["number_type"] = numberTypeName(it.numberType);
            j["width"] = it.width;
            j["height"] = it.height;
            j["bands"] = it.bands;
            j["attributes"] = it.attributes;
            // kNoNull marks an item without a null value, which becomes JSON null.
            j["null_value"] = it.nullValue != kNoNull ? jsonNumber(it.nullValue) : Json(nullptr);
            list.push_back(std::move(j));
        }
        printJsonLines(list);
        return;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const BrowserItem& it = items[i];
        // The "%*s" field indents by two spaces per level below 1; for example, level 3 gives four
        // spaces. Headings show "-" in place of a number type.
        std::printf("%4zu %*s%s  [%s, %s] %s  %d attributes\n", i + 1, 2 * (it.level - 1), "", it.name.c_str(),
                    itemKindName(it.kind), it.kind == ItemKind::Heading ? "-" : numberTypeName(it.numberType).c_str(),
                    itemSizeText(it.width, it.height, it.bands, it.numberType).c_str(), it.attributes);
    }
}

// ---- info ------------------------------------------------------------------------------------

CommandRun declareInfo(CLI::App& app) {
    app.description("usage: tarnu-cli info FILE [--json] [--item N] [--flat H,W,H,CODE,BANDS,bsq|bil|bip[,swap]]\n"
                    "Prints each band's size, pixel format, statistics, display range, null value,\n"
                    "description and coordinates; --json gives an object (an array for several bands).\n"
                    "A netCDF, HDF4 or ENVISAT file without --item lists its objects as tarnu-cli list does.\n");
    app.add_option("FILE")->description("the image file");
    auto o = std::make_shared<ReadOptions>();
    o->declare(app, ReadOptions::kJson | ReadOptions::kItem | ReadOptions::kFlat | ReadOptions::kGrid, true);
    // The closure holds the shared ReadOptions, so they live as long as the run. take is called
    // before any field of o is read.
    return [&app, o] {
        o->take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 1) die("info wants one FILE (see tarnu-cli info --help)");
        auto docs = openOrDie(args[0], o->questions, o->itemNumber, true);
        // An empty result with g_browsable set makes info print the file's item list instead of
        // band details.
        if (docs.empty() && g_browsable) {
            printItems(*g_browsable, o->json);
            return 0;
        }
        if (!o->json) {
            for (const auto& doc : docs) printInfoText(*doc);
        } else if (docs.size() == 1) {
            std::printf("%s\n", jsonText(infoJson(*docs[0])).c_str());
        } else {
            Json bands = Json::array();
            for (const auto& doc : docs) bands.push_back(infoJson(*doc));
            printJsonLines(bands);
        }
        return 0;
    };
}

// ---- values ----------------------------------------------------------------------------------

CommandRun declareValues(CLI::App& app) {
    app.description("usage: tarnu-cli values FILE X0 Y0 X1 Y1 [--item N] [--flat ...]\n"
                    "Prints the values of the rectangle (right and bottom exclusive), tab-separated.\n");
    app.add_option("FILE")->description("the image file");
    // The four corners are separate positionals; only Y1 carries the shared description, so the
    // help shows it once.
    for (const char* corner : {"X0", "Y0", "X1", "Y1"}) app.add_option(corner);
    app.get_option("Y1")->description("the rectangle's left, top, right and bottom edges");
    auto o = std::make_shared<ReadOptions>();
    o->declare(app, ReadOptions::kItem | ReadOptions::kFlat | ReadOptions::kGrid, false);
    return [&app, o] {
        o->take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 5) die("values wants FILE X0 Y0 X1 Y1 (see tarnu-cli values --help)");
        std::vector<int> v;
        for (std::size_t i = 1; i < 5; ++i) {
            // Each corner must be a single integer; an argument such as "3,4" gives two values and
            // is refused.
            const std::vector<int> n = parseInts(args[i], "values");
            if (n.size() != 1) die("values wants one number for each of X0 Y0 X1 Y1, not '" + args[i] + "'");
            v.push_back(n[0]);
        }
        auto docs = openOrDie(args[0], o->questions, o->itemNumber);
        // Only the first document is used, so a multi-band file reports its first band.
        CDIB& d = docs[0]->image();
        const Rect r{v[0], v[1], v[2], v[3]};
        // Right and bottom are exclusive, so for a 100-pixel-wide image, X0 0 with X1 100 covers
        // every column, and X1 101 is refused.
        if (r.empty() || r.left < 0 || r.top < 0 || r.right > d.width() || r.bottom > d.height())
            die("the rectangle lies outside the " + std::to_string(d.width()) + " x " + std::to_string(d.height()) +
                " image");
        // The rectangle's values are written to stdout as ValuesAsText formats them.
        std::fputs(d.ValuesAsText(r, nullptr, false).c_str(), stdout);
        return 0;
    };
}

// ---- list ------------------------------------------------------------------------------------

CommandRun declareList(CLI::App& app) {
    app.description("usage: tarnu-cli list FILE [--json]\n"
                    "Lists the objects of a netCDF, HDF4 or ENVISAT N1 file, numbered from 1, as a tree.\n");
    app.add_option("FILE")->description("the netCDF, HDF4 or ENVISAT file");
    auto o = std::make_shared<ReadOptions>();
    o->declare(app, ReadOptions::kJson, false);
    app.get_option("--json")->description("print an array with one object per item");
    return [&app, o] {
        o->take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 1) die("usage: tarnu-cli list FILE [--json]");
        // Item 0 is passed here, where info passes the --item value.
        auto docs = openOrDie(args[0], o->questions, 0, true);
        // list fails when g_browsable is unset after opening.
        if (!g_browsable) die(args[0] + ": the file is a single image, not a file of several objects");
        printItems(*g_browsable, o->json);
        return 0;
    };
}

// ---- read ------------------------------------------------------------------------------------

CommandRun declareRead(CLI::App& app) {
    app.description("usage: tarnu-cli read FILE ITEM OUT [--format " + formatWords("|", "|") +
                    "] [--area ...] [--step ...] [--bands ...]\n"
                    "       tarnu-cli read FILE ITEM --properties\n"
                    "Reads item ITEM (numbered as by list) as an image into OUT (one file per band), or\n"
                    "prints its properties text.\n");
    app.add_option("FILE")->description("the netCDF, HDF4 or ENVISAT file");
    app.add_option("ITEM")->description("the object, numbered from 1 as by tarnu-cli list");
    app.add_option("OUT")->description("the image written; several bands give OUT with \" #01\", \" #02\", ... "
                                       "before the extension");
    auto o = std::make_shared<ReadOptions>();
    o->declare(app, ReadOptions::kProperties | ReadOptions::kFormat | ReadOptions::kFlat | ReadOptions::kGrid, true);
    return [&app, o] {
        o->take();
        const std::vector<std::string> args = givenArguments(app);
        // Two forms are allowed: FILE ITEM OUT, or FILE ITEM with --properties. Two arguments
        // without --properties are refused.
        if (args.size() < 2 || args.size() > 3 || (args.size() == 2 && !o->properties))
            die("usage: tarnu-cli read FILE ITEM OUT | tarnu-cli read FILE ITEM --properties");
        const int item = parseInts(args[1], "ITEM").at(0);
        // Format 0 is used when --properties is given, since nothing is written then.
        const int format = args.size() == 3 && !o->properties ? outputFormat(args[2], o->format) : 0;
        auto none = openOrDie(args[0], o->questions, 0, true);
        if (!g_browsable) die(args[0] + ": the file is a single image, not a file of several objects");
        const auto& items = g_browsable->ListItems();
        // ITEM must lie in 1..count of the listed items; it is then used as the zero-based index
        // item - 1.
        if (item < 1 || item > static_cast<int>(items.size()))
            die(args[0] + ": there is no item " + std::to_string(item));
        if (o->properties) {
            std::vector<std::unique_ptr<CImageDoc>> docs;
            std::string text;
            // With its flag set to true, this call gathers the item's properties into text; the
            // documents it fills are not used afterwards.
            Result r = OpenBrowserItem(*g_browsable, item - 1, true, o->questions, docs, text);
            if (!r) die(args[0] + ": " + r.text());
            std::fputs(text.c_str(), stdout);
            // A newline is added only when the text does not already end with one.
            if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
            return 0;
        }
        auto docs = openItemOrDie(*g_browsable, args[0], item, o->questions);
        for (std::size_t i = 0; i < docs.size(); ++i) {
            // Several bands each get a numbered path from bandPath, starting at 1. A single band
            // is written to OUT unchanged.
            const std::string out = docs.size() > 1 ? bandPath(args[2], static_cast<int>(i) + 1) : args[2];
            saveOrDie(*docs[i], out, format);
        }
        return 0;
    };
}

} // namespace

// Each entry gives the command's name, its argument synopsis, its one-line summary and the
// function that declares its options and returns its run.
const Command kInfoCommand{"info", "FILE [--json]", "size, format, statistics, null and coordinates per band",
                           &declareInfo};
const Command kValuesCommand{"values", "FILE X0 Y0 X1 Y1", "pixel values of a rectangle as text", &declareValues};
const Command kListCommand{"list", "FILE [--json]", "the objects of a netCDF, HDF4 or ENVISAT file", &declareList};
const Command kReadCommand{"read", "FILE ITEM OUT", "one object as an image (or --properties as text)", &declareRead};

} // namespace tarnu::cli
