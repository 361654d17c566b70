// tarnu-cli: the workbench's core on the command line, for batch work, tests and benchmarks.
// Exit status 0 on success, 2 with a one-line message on stderr for any error.
#include "analysis/multi_image_op.h"
#include "base/byte_source.h"
#include "charts/hist_doc.h"
#include "charts/stretch.h"
#include "charts/transect_doc.h"
#include "cli/cli_common.h"
#include "cli/png_writer.h"
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/pixel_format.h"
#include "image/scientific_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarnu;
using namespace tarnu::cli;

namespace {

const char* coordTypeName(CoordType t) {
    switch (t) {
    case CoordType::Pixel: return "pixel";
    case CoordType::Metres: return "metres";
    case CoordType::Degrees: return "degrees";
    default: return "undefined";
    }
}

void printInfo(const CImageDoc& doc, bool json, bool last) {
    const CDIB& d = doc.image();
    const ValueStats& s = d.stats();
    const int code = d.formatCode();
    const NullSpec& n = d.nullSpec();
    const CoordModel& c = doc.coords();
    if (json) {
        std::printf("{\"name\": %s, \"width\": %d, \"height\": %d, \"pixel_format\": %d, \"pixel_format_name\": %s, "
                    "\"file_format\": %d, \"min\": %s, \"max\": %s, \"second_lowest\": %s, \"second_highest\": %s, "
                    "\"display_min\": %s, \"display_max\": %s, \"null_value\": %s, \"null_rule\": %u, "
                    "\"description\": %s, \"coordinates\": {\"type\": %d, \"type_name\": %s, \"order\": %d, "
                    "\"pixel_width\": %s, \"pixel_height\": %s}}%s\n",
                    jsonString(doc.DisplayName()).c_str(), d.width(), d.height(), code,
                    jsonString(std::string(pixelFormatName(code))).c_str(), d.fileFormat(), jsonNumber(s.min).c_str(),
                    jsonNumber(s.max).c_str(), jsonNumber(s.secondLow).c_str(), jsonNumber(s.secondHigh).c_str(),
                    jsonNumber(d.displayLower()).c_str(), jsonNumber(d.displayUpper()).c_str(),
                    n.active() ? jsonNumber(n.value).c_str() : "null", n.rule, jsonString(doc.GetDescription()).c_str(),
                    static_cast<int>(c.type()), jsonString(coordTypeName(c.type())).c_str(), c.order(),
                    jsonNumber(c.pixelWidth()).c_str(), jsonNumber(c.pixelHeight()).c_str(), last ? "" : ",");
        return;
    }
    std::printf("%s\n", doc.DisplayName().c_str());
    std::printf("  size:           %d x %d\n", d.width(), d.height());
    std::printf("  pixel format:   %d (%s)\n", code, std::string(pixelFormatName(code)).c_str());
    std::printf("  file format:    %d\n", d.fileFormat());
    std::printf("  values:         min %.9g, max %.9g, second-lowest %.9g, second-highest %.9g\n", s.min, s.max,
                s.secondLow, s.secondHigh);
    std::printf("  display range:  %.9g .. %.9g\n", d.displayLower(), d.displayUpper());
    if (n.active()) std::printf("  null value:     %.9g (rule %u)\n", n.value, n.rule);
    else std::printf("  null value:     none\n");
    std::printf("  coordinates:    %s, order %d, pixel %.9g x %.9g\n", coordTypeName(c.type()), c.order(),
                c.pixelWidth(), c.pixelHeight());
    if (!doc.GetDescription().empty()) std::printf("  description:    %s\n", doc.GetDescription().c_str());
}

/// Writes the PNG or dies with the reason it could not be written.
void writePngOrDie(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    const Result r = writePngRgb(path, width, height, rgb);
    if (!r) die(path + ": cannot write the PNG" + (r.detail().empty() ? "" : " " + r.detail()));
}

/// The --format words: the keywords of the formats that can be written, in the order of their
/// format codes (that of the Save As list), joined by sep and the last two by last.
std::string formatWords(const char* sep, const char* last) {
    std::vector<const FormatInfo*> writable;
    for (const FormatInfo* f : imageFormats())
        if (f->fileFormatCode() != 0) writable.push_back(f);
    std::stable_sort(writable.begin(), writable.end(), [](const FormatInfo* a, const FormatInfo* b) {
        return a->fileFormatCode() < b->fileFormatCode();
    });
    std::string words;
    for (std::size_t i = 0; i < writable.size(); ++i) {
        if (i > 0) words += i + 1 == writable.size() ? last : sep;
        words += writable[i]->keyword;
    }
    return words;
}

/// The file format code of a --format value (native when none is given).
int formatOption(const std::string& f) {
    if (f.empty()) return static_cast<int>(FileFormat::Native);
    const FormatInfo* format = findImageFormat(f);
    if (format && format->fileFormatCode() != 0) return format->fileFormatCode();
    die("--format must be " + formatWords(", ", " or "));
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
    return "unknown";
}

void printItems(CScientificFile& file, bool json) {
    const auto& items = file.ListItems();
    if (json) std::printf("[\n");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const BrowserItem& it = items[i];
        if (json) {
            std::printf("{\"index\": %zu, \"level\": %d, \"name\": %s, \"kind\": %s, \"kind_code\": %d, "
                        "\"number_type\": %s, \"width\": %d, \"height\": %d, \"bands\": %d, \"attributes\": %d, "
                        "\"null_value\": %s}%s\n",
                        i + 1, it.level, jsonString(it.name).c_str(), jsonString(itemKindName(it.kind)).c_str(),
                        static_cast<int>(it.kind), jsonString(numberTypeName(it.numberType)).c_str(), it.width,
                        it.height, it.bands, it.attributes,
                        it.nullValue != kNoNull ? jsonNumber(it.nullValue).c_str() : "null",
                        i + 1 < items.size() ? "," : "");
        } else {
            std::printf("%4zu %*s%s  [%s, %s] %s  %d attributes\n", i + 1, 2 * (it.level - 1), "", it.name.c_str(),
                        itemKindName(it.kind),
                        it.kind == ItemKind::Heading ? "-" : numberTypeName(it.numberType).c_str(),
                        itemSizeText(it.width, it.height, it.bands, it.numberType).c_str(), it.attributes);
        }
    }
    if (json) std::printf("]\n");
}

int cmdList(int argc, char** argv) {
    Args a = parseArgs(argc, argv, 2, false);
    if (a.help || a.positional.size() != 1) {
        if (a.help) {
            std::printf("usage: tarnu-cli list FILE [--json]\n"
                        "Lists the objects of a netCDF, HDF4 or ENVISAT N1 file, numbered from 1, as a tree.\n");
            return 0;
        }
        die("usage: tarnu-cli list FILE [--json]");
    }
    auto docs = openOrDie(a.positional[0], a.questions, 0, true);
    if (!g_browsable) die(a.positional[0] + ": the file is a single image, not a file of several objects");
    printItems(*g_browsable, a.json);
    return 0;
}

int cmdRead(int argc, char** argv) {
    Args a = parseArgs(argc, argv, 2, true);
    if (a.help || a.positional.size() < 2 || a.positional.size() > 3 || (a.positional.size() == 2 && !a.properties)) {
        if (a.help) {
            std::printf("usage: tarnu-cli read FILE ITEM OUT [--format ...] [--area ...] [--step ...] [--bands ...]\n"
                        "       tarnu-cli read FILE ITEM --properties\n"
                        "Reads item ITEM (numbered as by list) as an image into OUT (one file per band), or\n"
                        "prints its properties text.\n");
            return 0;
        }
        die("usage: tarnu-cli read FILE ITEM OUT | tarnu-cli read FILE ITEM --properties");
    }
    const int item = parseInts(a.positional[1], "ITEM").at(0);
    auto none = openOrDie(a.positional[0], a.questions, 0, true);
    if (!g_browsable) die(a.positional[0] + ": the file is a single image, not a file of several objects");
    const auto& items = g_browsable->ListItems();
    if (item < 1 || item > static_cast<int>(items.size()))
        die(a.positional[0] + ": there is no item " + std::to_string(item));
    if (a.properties) {
        std::vector<std::unique_ptr<CImageDoc>> docs;
        std::string text;
        Result r = OpenBrowserItem(*g_browsable, item - 1, true, a.questions, docs, text);
        if (!r) die(a.positional[0] + ": " + r.text());
        std::fputs(text.c_str(), stdout);
        if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
        return 0;
    }
    if (a.positional.size() != 3) die("read: OUT is missing");
    auto docs = openItemOrDie(*g_browsable, a.positional[0], item, a.questions);
    const int format = formatOption(a.format);
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const std::string out = docs.size() > 1 ? bandPath(a.positional[2], static_cast<int>(i) + 1) : a.positional[2];
        if (Result r = docs[i]->OnSaveDocument(out, format); !r) die(out + ": " + r.text());
    }
    return 0;
}

int cmdInfo(int argc, char** argv) {
    Args a = parseArgs(argc, argv, 2, true);
    if (a.help || a.positional.size() != 1) {
        if (!a.help) die("info wants one FILE (see tarnu-cli info --help)");
        std::printf("usage: tarnu-cli info FILE [--json] [--flat H,W,H,CODE,BANDS,bsq|bil|bip[,swap]]\n"
                    "Prints each band's size, pixel format, statistics, display range, null value,\n"
                    "description and coordinates; --json gives an object (an array for several bands).\n");
        return 0;
    }
    auto docs = openOrDie(a.positional[0], a.questions, a.item, true);
    if (docs.empty() && g_browsable) {
        printItems(*g_browsable, a.json);
        return 0;
    }
    if (a.json && docs.size() > 1) std::printf("[\n");
    for (std::size_t i = 0; i < docs.size(); ++i)
        printInfo(*docs[i], a.json, !a.json || docs.size() == 1 || i + 1 == docs.size());
    if (a.json && docs.size() > 1) std::printf("]\n");
    return 0;
}

int cmdValues(int argc, char** argv) {
    Args a = parseArgs(argc, argv, 2, false);
    if (a.help || a.positional.size() != 5) {
        if (!a.help) die("values wants FILE X0 Y0 X1 Y1 (see tarnu-cli values --help)");
        std::printf("usage: tarnu-cli values FILE X0 Y0 X1 Y1 [--flat ...]\n"
                    "Prints the values of the rectangle (right and bottom exclusive), tab-separated.\n");
        return 0;
    }
    std::vector<int> v;
    for (int i = 1; i < 5; ++i) {
        const std::string& text = a.positional[static_cast<std::size_t>(i)];
        const std::vector<int> n = parseInts(text, "values");
        if (n.size() != 1) die("values wants one number for each of X0 Y0 X1 Y1, not '" + text + "'");
        v.push_back(n[0]);
    }
    auto docs = openOrDie(a.positional[0], a.questions, a.item);
    CDIB& d = docs[0]->image();
    const Rect r{v[0], v[1], v[2], v[3]};
    if (r.empty() || r.left < 0 || r.top < 0 || r.right > d.width() || r.bottom > d.height())
        die("the rectangle lies outside the " + std::to_string(d.width()) + " x " + std::to_string(d.height()) +
            " image");
    std::fputs(d.ValuesAsText(r, nullptr, false).c_str(), stdout);
    return 0;
}

int cmdConvert(int argc, char** argv) {
    Args a = parseArgs(argc, argv, 2, true);
    if (a.help || a.positional.size() != 2) {
        if (!a.help) die("convert wants IN and OUT (see tarnu-cli convert --help)");
        std::printf("usage: tarnu-cli convert IN OUT [--format %s] [--item N] [--area X0,Y0,X1,Y1] [--step SX,SY]\n"
                    "                         [--bands FIRST,LAST] [--flat H,W,H,CODE,BANDS,bsq|bil|bip[,swap]]\n"
                    "                         [--grid PIXELSIZE] (a line file's pixel size in map units)\n"
                    "Writes IN (or its area) as a native .dat (default) or flat .bin file; several bands\n"
                    "give OUT with \" #01\", \" #02\", ... before the extension.\n",
                    formatWords("|", "|").c_str());
        return 0;
    }
    const int format = formatOption(a.format);
    auto docs = openOrDie(a.positional[0], a.questions, a.item);
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const std::string out = docs.size() > 1 ? bandPath(a.positional[1], static_cast<int>(i) + 1) : a.positional[1];
        if (Result r = docs[i]->OnSaveDocument(out, format); !r) die(out + ": " + r.text());
    }
    return 0;
}

int cmdRender(int argc, char** argv) {
    Args a = parseArgs(argc, argv, 2, true);
    if (a.help || a.positional.size() != 2) {
        if (!a.help) die("render wants IN and OUT.png (see tarnu-cli render --help)");
        std::printf("usage: tarnu-cli render IN OUT.png [--area ...] [--step ...] [--bands ...] [--flat ...]\n"
                    "Writes the display of the first image read through its colour table as a PNG.\n");
        return 0;
    }
    auto docs = openOrDie(a.positional[0], a.questions, a.item);
    const CDIB& d = docs[0]->image();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(d.width()) * d.height() * 3);
    const auto& pal = d.palette();
    for (int y = 0; y < d.height(); ++y) {
        const std::byte* row = d.display().row(y).data();
        std::uint8_t* o = rgb.data() + static_cast<std::size_t>(y) * d.width() * 3;
        for (int x = 0; x < d.width(); ++x, o += 3) {
            if (d.displayBits() == 24) {
                o[0] = std::to_integer<std::uint8_t>(row[3 * x + 2]);
                o[1] = std::to_integer<std::uint8_t>(row[3 * x + 1]);
                o[2] = std::to_integer<std::uint8_t>(row[3 * x]);
            } else {
                const std::size_t idx = std::to_integer<std::size_t>(row[x]);
                const std::uint32_t c = idx < pal.size() ? pal[idx] : 0;
                o[0] = static_cast<std::uint8_t>(c >> 16);
                o[1] = static_cast<std::uint8_t>(c >> 8);
                o[2] = static_cast<std::uint8_t>(c);
            }
        }
    }
    writePngOrDie(a.positional[1], d.width(), d.height(), rgb);
    return 0;
}

int cmdMean(int argc, char** argv) {
    Args a = parseArgs(argc, argv, 2, false);
    // A set is two or more inputs by itself.
    const bool oneSet = a.positional.size() == 2 && isSetPath(a.positional[0]);
    if (a.help || (a.positional.size() < 3 && !oneSet)) {
        if (!a.help) die("mean wants two or more inputs and an output (see tarnu-cli mean --help)");
        std::printf("usage: tarnu-cli mean IN... OUT [--format %s]\n"
                    "Writes the mean image of two or more images of equal size (every band of each file,\n"
                    "every image of a .set).\n",
                    formatWords("|", "|").c_str());
        return 0;
    }
    std::vector<std::unique_ptr<CImageDoc>> all;
    for (std::size_t i = 0; i + 1 < a.positional.size(); ++i) {
        auto docs = openOrDie(a.positional[i], a.questions);
        for (auto& d : docs) all.push_back(std::move(d));
    }
    std::vector<const CDIB*> inputs;
    for (auto& d : all) inputs.push_back(&d->image());
    CImageDoc out;
    TerminalProgress tp;
    Result r = MeanImage(inputs, 0, isatty(2) ? &tp : nullptr, out.image());
    if (!r) die(r.text());
    out.SetDescription("Mean Image");
    out.SetCoordinates(all[0]->coords());
    const int format = formatOption(a.format);
    if (Result w = out.OnSaveDocument(a.positional.back(), format); !w) die(a.positional.back() + ": " + w.text());
    return 0;
}

int cmdStretch(int argc, char** argv) {
    std::optional<StretchKind> kind;
    int lo = 0, hi = 255;
    std::optional<Rect> rect;
    std::string tablePath;
    std::vector<char*> rest = {argv[0], argv[1]};
    auto setKind = [&](StretchKind k) {
        if (kind) die("stretch takes one of --auto-linear, --equalize, --gaussian, --linear, --log");
        kind = k;
    };
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("option " + s + " needs a value");
            return argv[++i];
        };
        if (s == "--auto-linear") setKind(StretchKind::AutoLinear);
        else if (s == "--equalize") setKind(StretchKind::Equalize);
        else if (s == "--gaussian") setKind(StretchKind::Gaussian);
        else if (s == "--linear" || s == "--log") {
            setKind(s == "--linear" ? StretchKind::Linear : StretchKind::Logarithmic);
            auto v = parseInts(value(), s.c_str());
            if (v.size() != 2 || v[0] < 0 || v[1] > 255 || v[0] > v[1])
                die(s + " wants LO,HI with 0 <= LO <= HI <= 255");
            lo = v[0];
            hi = v[1];
        } else if (s == "--rect") {
            auto v = parseInts(value(), "--rect");
            if (v.size() != 4) die("--rect wants X0,Y0,X1,Y1");
            rect = Rect{v[0], v[1], v[2], v[3]};
        } else if (s == "--table") {
            tablePath = value();
        } else {
            rest.push_back(argv[i]);
        }
    }
    Args a = parseArgs(static_cast<int>(rest.size()), rest.data(), 2, false);
    if (a.help || a.positional.size() != 2 || !kind) {
        if (!a.help) die("stretch wants IN, OUT.png and a stretch (see tarnu-cli stretch --help)");
        std::printf(
            "usage: tarnu-cli stretch IN OUT.png --auto-linear|--equalize|--gaussian|--linear LO,HI|--log LO,HI\n"
            "                 [--rect X0,Y0,X1,Y1] [--table OUT.str] [--flat ...] [--item N]\n"
            "Writes the display of the first image read through a contrast stretch, as a view shows\n"
            "it: display byte, stretch table, colour table. The automatic stretches use the display\n"
            "bytes inside --rect (right and bottom edges excluded; default the whole image) with the\n"
            "default options (5 %% / 95 %%, 256 levels, -3..3 standard deviations). --linear and\n"
            "--log stretch between two display bytes. --table also saves the stretch as a .str file.\n");
        return 0;
    }
    auto docs = openOrDie(a.positional[0], a.questions, a.item);
    // Each image of a set is stretched into an output of its own (" #01", ...).
    const std::size_t count = isSetPath(a.positional[0]) ? docs.size() : 1;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string png = count > 1 ? bandPath(a.positional[1], static_cast<int>(k) + 1) : a.positional[1];
        const std::string str =
            count > 1 && !tablePath.empty() ? bandPath(tablePath, static_cast<int>(k) + 1) : tablePath;
        const CDIB& d = docs[k]->image();
        if (d.displayBits() != 8) die(a.positional[0] + ": a colour image has no stretch");
        const Rect area = rect.value_or(d.wholeRect());
        if (area.empty() || area.left < 0 || area.top < 0 || area.right > d.width() || area.bottom > d.height())
            die("--rect must have an area inside the " + std::to_string(d.width()) + " x " +
                std::to_string(d.height()) + " image");
        auto table = stretchDisplay(d, *kind, area, StretchOptions{}, lo, hi);
        if (!table) die(a.positional[0] + ": the rectangle holds no pixels to stretch");
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(d.width()) * d.height() * 3);
        const auto& pal = d.palette();
        std::array<std::uint32_t, 256> colours{};
        for (std::size_t j = 0; j < 256; ++j) {
            const std::size_t idx = table->map[j];
            colours[j] = idx < pal.size() ? pal[idx] : 0;
        }
        for (int y = 0; y < d.height(); ++y) {
            const std::byte* row = d.display().row(y).data();
            std::uint8_t* o = rgb.data() + static_cast<std::size_t>(y) * d.width() * 3;
            for (int x = 0; x < d.width(); ++x, o += 3) {
                const std::uint32_t c = colours[std::to_integer<std::size_t>(row[x])];
                o[0] = static_cast<std::uint8_t>(c >> 16);
                o[1] = static_cast<std::uint8_t>(c >> 8);
                o[2] = static_cast<std::uint8_t>(c);
            }
        }
        writePngOrDie(png, d.width(), d.height(), rgb);
        if (!str.empty()) {
            const auto bytes = writeStretchFile(*table, area, docs[k]->GetDescription());
            const Result r = writeFileAtomically(str, [&](FileSink& sink) { return sink.write(bytes); });
            if (!r) die(str + ": cannot write the stretch table" + (r.detail().empty() ? "" : " " + r.detail()));
        }
    }
    return 0;
}

/// Splits out the options of the chart commands (--rect, --out) and parses the rest.
Args parseChartArgs(int argc, char** argv, std::optional<Rect>& rect, std::string& outPath) {
    std::vector<char*> rest = {argv[0], argv[1]};
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        if ((s == "--rect" || s == "--out") && i + 1 >= argc) die("option " + s + " needs a value");
        if (s == "--rect") {
            auto v = parseInts(argv[++i], "--rect");
            if (v.size() != 4) die("--rect wants X0,Y0,X1,Y1");
            rect = Rect{v[0], v[1], v[2], v[3]};
        } else if (s == "--out") {
            outPath = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    return parseArgs(static_cast<int>(rest.size()), rest.data(), 2, false);
}

/// The channels of the first image document: three for a composite, else its image.
std::vector<const CDIB*> channelsOf(const CImageDoc& doc) {
    if (!doc.IsComposite()) return {&doc.image()};
    return {doc.GetDIB(0), doc.GetDIB(1), doc.GetDIB(2)};
}

int cmdHistogram(int argc, char** argv) {
    std::optional<Rect> rect;
    std::string outPath;
    Args a = parseChartArgs(argc, argv, rect, outPath);
    if (a.help || a.positional.size() != 1) {
        if (!a.help) die("histogram wants IN (see tarnu-cli histogram --help)");
        std::printf(
            "usage: tarnu-cli histogram IN [--rect X0,Y0,X1,Y1] [--json] [--out FILE.hst] [--flat ...] [--item N]\n"
            "The class counts of the first image read over --rect (right and bottom edges excluded;\n"
            "default the whole image), one series per channel (per image of a .set): for each class\n"
            "its start, the class width and the count, then the mean value, standard deviation,\n"
            "skewness, kurtosis and entropy (\"undefined\" where a statistic has no value). --json\n"
            "prints an array with one object per series. --out also saves the histogram as a .hst file.\n");
        return 0;
    }
    auto docs = openOrDie(a.positional[0], a.questions, a.item);
    const CImageDoc& doc = *docs[0];
    const CDIB& d = doc.image();
    if (rect &&
        (rect->empty() || rect->left < 0 || rect->top < 0 || rect->right > d.width() || rect->bottom > d.height()))
        die("--rect must have an area inside the " + std::to_string(d.width()) + " x " + std::to_string(d.height()) +
            " image");
    HistogramSource src;
    src.channels = channelsOf(doc);
    src.selection = rect.value_or(Rect{});
    src.title = doc.DisplayName();
    if (isSetPath(a.positional[0])) {
        // A set gives one series per image, named after it.
        src.channels.clear();
        for (const auto& member : docs) {
            src.channels.push_back(&member->image());
            src.seriesNames.push_back(member->DisplayName());
        }
        src.title = a.positional[0];
    }
    CHistDoc hist;
    if (Result r = hist.MakeFromImages(src); !r) die(a.positional[0] + ": " + r.text());
    if (a.json) {
        std::string o = "[";
        for (int s = 0; s < hist.SeriesCount(); ++s) {
            const HistSeries& h = hist.Series(s);
            const CurveStatistics* st = &hist.Statistics(CHistDoc::CurveIndex(s, false));
            o += s ? ",\n {" : "{";
            o += "\"start\": " + jsonNumber(h.start) + ", \"width\": " + jsonNumber(h.width) + ", \"counts\": [";
            for (std::size_t j = 0; j < h.counts.size(); ++j) o += (j ? "," : "") + std::to_string(h.counts[j]);
            o += "], \"total\": " + jsonNumber(hist.Total(s)) + ", \"mean\": " + jsonNumber(st->mean) +
                 ", \"std_dev\": " + jsonNumber(st->stdDev) + ", \"skewness\": " + jsonNumber(st->skewness) +
                 ", \"kurtosis\": " + jsonNumber(st->kurtosis) + ", \"entropy\": " + jsonNumber(st->entropy) + "}";
        }
        std::printf("%s]\n", o.c_str());
    } else {
        for (int s = 0; s < hist.SeriesCount(); ++s) {
            const HistSeries& h = hist.Series(s);
            std::printf("series %d: %zu classes, total %.0f\nstart\twidth\tcount\n", s + 1, h.counts.size(),
                        hist.Total(s));
            for (std::size_t j = 0; j < h.counts.size(); ++j)
                std::printf("%.10g\t%.10g\t%u\n", h.start + static_cast<double>(j) * h.width, h.width, h.counts[j]);
            std::printf("%s\n%s\n", CHistDoc::LegendHeader().c_str(),
                        hist.LegendValues(CHistDoc::CurveIndex(s, false)).c_str());
        }
    }
    if (!outPath.empty())
        if (Result w = hist.OnSaveDocument(outPath); !w) die(outPath + ": " + w.text());
    return 0;
}

int cmdTransect(int argc, char** argv) {
    std::optional<Rect> rect;
    std::string outPath;
    Args a = parseChartArgs(argc, argv, rect, outPath);
    if (a.help || a.positional.size() != 2 || rect) {
        if (!a.help) die("transect wants IN and X0,Y0,X1,Y1 (see tarnu-cli transect --help)");
        std::printf("usage: tarnu-cli transect IN X0,Y0,X1,Y1 [--out FILE.tsc] [--flat ...] [--item N]\n"
                    "The values of the first image read along the line from pixel (X0, Y0) to pixel (X1, Y1),\n"
                    "both included: one line per sample with its index and the value of each channel (\"?\"\n"
                    "for a null or a pixel outside the image). --out also saves the transect as a .tsc file.\n");
        return 0;
    }
    const auto v = parseInts(a.positional[1], "the line");
    if (v.size() != 4) die("the line wants X0,Y0,X1,Y1");
    auto beyond = [](int from, int to) { return to > from ? to + 1 : (to < from ? to - 1 : to); };
    if (std::max(std::llabs(std::int64_t{v[2]} - v[0]), std::llabs(std::int64_t{v[3]} - v[1])) >= 0xFFFF)
        die("the line is too long for a transect (at most 65535 samples)");
    auto docs = openOrDie(a.positional[0], a.questions, a.item);
    const CImageDoc& doc = *docs[0];
    TransectSource src;
    src.channels = channelsOf(doc);
    src.line = Line{v[0], v[1], beyond(v[0], v[2]), beyond(v[1], v[3])};
    src.coords = doc.coords();
    src.title = doc.DisplayName();
    CTransectDoc tsc;
    if (Result r = tsc.MakeFromImages(src); !r) die(a.positional[0] + ": " + r.text());
    for (int i = 0; i < tsc.Items(); ++i) {
        std::printf("%d", i);
        for (int s = 0; s < tsc.SeriesCount(); ++s) {
            const double x = tsc.Series(s).samples[static_cast<std::size_t>(i)];
            if (std::isnan(x)) std::printf("\t?");
            else std::printf("\t%.10g", x);
        }
        std::printf("\n");
    }
    if (!outPath.empty())
        if (Result w = tsc.OnSaveDocument(outPath); !w) die(outPath + ": " + w.text());
    return 0;
}

void usage(FILE* f) {
    std::fprintf(f, "usage: tarnu-cli COMMAND [ARGS]   (COMMAND --help for details)\n"
                    "  info FILE [--json]            size, format, statistics, null and coordinates per band\n"
                    "  values FILE X0 Y0 X1 Y1       pixel values of a rectangle as text\n"
                    "  convert IN OUT [options]      write as native .dat or flat .bin, with area, steps, bands\n"
                    "  render IN OUT.png             the display as the user sees it without a view stretch\n"
                    "  stretch IN OUT.png --KIND     the display through a contrast stretch (--table OUT.str)\n"
                    "  histogram IN [--rect ...]     class counts and statistics (--json, --out FILE.hst)\n"
                    "  transect IN X0,Y0,X1,Y1       the values along a line (--out FILE.tsc)\n"
                    "  filter NAME IN OUT [options]  a spatial filter (mean, median, sobel, distance, ...)\n"
                    "  formula (-e TEXT|FILE) IN...  a per-pixel formula over images bound as @1, @2, ...\n"
                    "  mean IN... OUT                mean image of images of equal size\n"
                    "  set make|info ...             write a .set file of images, or describe one (--json)\n"
                    "  composite R G B OUT.bmp       colour composite of three images as a 24-bit BMP\n"
                    "  profile SET X Y [--json]      the value of one pixel in every image of a set\n"
                    "  list FILE [--json]            the objects of a netCDF, HDF4 or ENVISAT file\n"
                    "  read FILE ITEM OUT            one object as an image (or --properties as text)\n");
}

} // namespace

int main(int argc, char** argv) {
    // Ctrl+C or a kill while saving must not leave a half-written temporary file behind.
    removeTemporaryFilesOnSignals();
    if (argc < 2) die("no command given (try tarnu-cli --help)");
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        usage(stdout);
        return 0;
    }
    if (cmd == "info") return cmdInfo(argc, argv);
    if (cmd == "values") return cmdValues(argc, argv);
    if (cmd == "convert") return cmdConvert(argc, argv);
    if (cmd == "render") return cmdRender(argc, argv);
    if (cmd == "mean") return cmdMean(argc, argv);
    if (cmd == "stretch") return cmdStretch(argc, argv);
    if (cmd == "histogram") return cmdHistogram(argc, argv);
    if (cmd == "transect") return cmdTransect(argc, argv);
    if (cmd == "filter") return cmdFilter(argc, argv);
    if (cmd == "formula") return cmdFormula(argc, argv);
    if (cmd == "list") return cmdList(argc, argv);
    if (cmd == "set") return cmdSet(argc, argv);
    if (cmd == "composite") return cmdComposite(argc, argv);
    if (cmd == "profile") return cmdProfile(argc, argv);
    if (cmd == "read") return cmdRead(argc, argv);
    die("unknown command " + cmd + " (try --help)");
}
