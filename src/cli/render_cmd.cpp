// tarnu-cli render and stretch: the display of an image as a PNG, as it is or through a
// contrast stretch.
#include "base/byte_source.h"
#include "charts/stretch.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "cli/png_writer.h"
#include "image/image_doc.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

/// Writes the PNG or dies with the reason it could not be written.
void writePngOrDie(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    const Result r = writePngRgb(path, width, height, rgb);
    // The reason from writePngRgb is appended only when there is one, for example "out.png: cannot
    // write the PNG (The image has no pixels)".
    if (!r) die(path + ": cannot write the PNG" + (r.detail().empty() ? "" : " " + r.detail()));
}

// Declares render's two positional arguments and read options. It returns the closure that
// converts the first image's display bytes to RGB and writes them.
CommandRun declareRender(CLI::App& app) {
    app.description("usage: tarnu-cli render IN OUT.png [--area ...] [--step ...] [--bands ...] [--item N] "
                    "[--flat ...]\n"
                    "Writes the display of the first image read through its colour table as a PNG.\n");
    app.add_option("IN")->description("the image read");
    app.add_option("OUT.png")->description("the PNG written");
    auto o = std::make_shared<ReadOptions>();
    o->declare(app, ReadOptions::kItem | ReadOptions::kFlat | ReadOptions::kGrid, true);
    return [&app, o] {
        o->take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 2) die("render wants IN and OUT.png (see tarnu-cli render --help)");
        // A file of several bands or a set still yields one PNG, made from docs[0] only.
        auto docs = openOrDie(args[0], o->questions, o->itemNumber);
        const CDIB& d = docs[0]->image();
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(d.width()) * d.height() * 3);
        const auto& pal = d.palette();
        for (int y = 0; y < d.height(); ++y) {
            const std::byte* row = d.display().row(y).data();
            std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * d.width() * 3;
            for (int x = 0; x < d.width(); ++x, out += 3) {
                // A 24-bit display stores each pixel as blue, green, red, so the bytes are
                // reversed. For example, 10, 20, 30 give red 30, green 20, blue 10.
                if (d.displayBits() == 24) {
                    out[0] = std::to_integer<std::uint8_t>(row[3 * x + 2]);
                    out[1] = std::to_integer<std::uint8_t>(row[3 * x + 1]);
                    out[2] = std::to_integer<std::uint8_t>(row[3 * x]);
                } else {
                    // Otherwise the byte indexes the colour table, whose entries hold red in bits
                    // 16-23, green in 8-15 and blue in 0-7. An index past the table gives black.
                    const std::size_t idx = std::to_integer<std::size_t>(row[x]);
                    const std::uint32_t c = idx < pal.size() ? pal[idx] : 0;
                    out[0] = static_cast<std::uint8_t>(c >> 16);
                    out[1] = static_cast<std::uint8_t>(c >> 8);
                    out[2] = static_cast<std::uint8_t>(c);
                }
            }
        }
        writePngOrDie(args[1], d.width(), d.height(), rgb);
        return 0;
    };
}

// Holds the option text and flags of stretch, one field per option. The closure reads them after
// parsing.
struct StretchArgs {
    bool autoLinear = false, equalize = false, gaussian = false;
    std::optional<std::string> linear, log, rect;
    std::optional<std::string> table;
    ReadOptions read;
};

CommandRun declareStretch(CLI::App& app) {
    app.description(
        "usage: tarnu-cli stretch IN OUT.png --auto-linear|--equalize|--gaussian|--linear LO,HI|--log LO,HI\n"
        "                 [--rect X0,Y0,X1,Y1] [--table OUT.str] [--flat ...] [--item N]\n"
        "Writes the display of the first image read through a contrast stretch, as a view shows\n"
        "it: display byte, stretch table, colour table. The automatic stretches use the display\n"
        "bytes inside --rect (right and bottom edges excluded; default the whole image) with the\n"
        "default options (5 % / 95 %, 256 levels, -3..3 standard deviations). --linear and\n"
        "--log stretch between two display bytes. --table also saves the stretch as a .str file.\n"
        "A .set gives one output per image (OUT.png and OUT.str with \" #01\", \" #02\", ...).\n");
    app.add_option("IN")->description("the image read");
    app.add_option("OUT.png")->description("the PNG written");
    auto a = std::make_shared<StretchArgs>();
    app.add_flag("--auto-linear", a->autoLinear, "a linear stretch between the 5 % and 95 % points");
    app.add_flag("--equalize", a->equalize, "histogram equalisation to 256 levels");
    app.add_flag("--gaussian", a->gaussian, "a Gaussian stretch over -3..3 standard deviations");
    addText(app, "--linear", a->linear, "LO,HI", "a linear stretch between two display bytes");
    addText(app, "--log", a->log, "LO,HI", "a logarithmic stretch between two display bytes");
    addText(app, "--rect", a->rect, "X0,Y0,X1,Y1", "the display bytes the automatic stretches use");
    addText(app, "--table", a->table, "OUT.str", "also save the stretch as a .str file");
    a->read.declare(app, ReadOptions::kItem | ReadOptions::kFlat | ReadOptions::kGrid, false);
    return [&app, a] {
        // app.count counts every occurrence, so two different kinds, or one kind given twice, both
        // die.
        std::size_t kinds = 0;
        for (const char* k : {"--auto-linear", "--equalize", "--gaussian", "--linear", "--log"}) kinds += app.count(k);
        if (kinds > 1) die("stretch takes one of --auto-linear, --equalize, --gaussian, --linear, --log");
        std::optional<StretchKind> kind;
        if (a->autoLinear) kind = StretchKind::AutoLinear;
        if (a->equalize) kind = StretchKind::Equalize;
        if (a->gaussian) kind = StretchKind::Gaussian;
        // lo and hi go to stretchDisplay for every kind. Only --linear and --log change them from
        // 0 and 255.
        int lo = 0, hi = 255;
        // --linear and --log share one check, and either one sets the kind and the bounds.
        for (const auto& [option, given, k] : {std::tuple{"--linear", &a->linear, StretchKind::Linear},
                                               std::tuple{"--log", &a->log, StretchKind::Logarithmic}}) {
            if (!*given) continue;
            kind = k;
            const std::vector<int> v = parseInts(**given, option);
            // For example, 10,200 passes, while 200,10 and 0,256 die.
            if (v.size() != 2 || v[0] < 0 || v[1] > 255 || v[0] > v[1])
                die(std::string(option) + " wants LO,HI with 0 <= LO <= HI <= 255");
            lo = v[0];
            hi = v[1];
        }
        const std::optional<Rect> rect = parseRect(a->rect, "--rect");
        a->read.take();
        const std::vector<std::string> args = givenArguments(app);
        // With no stretch option, kind stays empty and dies here, together with a wrong argument
        // count.
        if (args.size() != 2 || !kind) die("stretch wants IN, OUT.png and a stretch (see tarnu-cli stretch --help)");
        auto docs = openOrDie(args[0], a->read.questions, a->read.itemNumber);
        // Each image of a set is stretched into an output of its own (" #01", ...).
        const std::size_t count = isSetPath(args[0]) ? docs.size() : 1;
        const std::string tablePath = a->table.value_or("");
        // Outside a set, count is 1, so a file of several bands writes only its first image.
        for (std::size_t k = 0; k < count; ++k) {
            const std::string png = count > 1 ? bandPath(args[1], static_cast<int>(k) + 1) : args[1];
            // An empty path means no .str file is written. The path is numbered per image only
            // when it is given.
            const std::string str =
                count > 1 && !tablePath.empty() ? bandPath(tablePath, static_cast<int>(k) + 1) : tablePath;
            const CDIB& d = docs[k]->image();
            // Only 8-bit displays are stretched. A colour member dies after the earlier members'
            // files are written.
            if (d.displayBits() != 8) die(args[0] + ": a colour image has no stretch");
            const Rect area = rect.value_or(d.wholeRect());
            // The rectangle is checked per image, because the members of a set may differ in size.
            if (area.empty() || area.left < 0 || area.top < 0 || area.right > d.width() || area.bottom > d.height())
                die("--rect must have an area inside the " + std::to_string(d.width()) + " x " +
                    std::to_string(d.height()) + " image");
            auto table = stretchDisplay(d, *kind, area, StretchOptions{}, lo, hi);
            // An empty result means the area gave nothing to stretch.
            if (!table) die(args[0] + ": the rectangle holds no pixels to stretch");
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(d.width()) * d.height() * 3);
            const auto& pal = d.palette();
            // The stretch map and the colour table are joined into 256 colours, so each pixel
            // takes one lookup. For example, byte 40 with map[40] = 90 shows colour 90 of the
            // table, and an index past the table is black.
            std::array<std::uint32_t, 256> colours{};
            for (std::size_t j = 0; j < 256; ++j) {
                const std::size_t idx = table->map[j];
                colours[j] = idx < pal.size() ? pal[idx] : 0;
            }
            for (int y = 0; y < d.height(); ++y) {
                const std::byte* row = d.display().row(y).data();
                std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * d.width() * 3;
                for (int x = 0; x < d.width(); ++x, out += 3) {
                    const std::uint32_t c = colours[std::to_integer<std::size_t>(row[x])];
                    out[0] = static_cast<std::uint8_t>(c >> 16);
                    out[1] = static_cast<std::uint8_t>(c >> 8);
                    out[2] = static_cast<std::uint8_t>(c);
                }
            }
            writePngOrDie(png, d.width(), d.height(), rgb);
            if (!str.empty()) {
                // The .str bytes are built from the table, the area it was computed on and the
                // image's description.
                const auto bytes = writeStretchFile(*table, area, docs[k]->GetDescription());
                const Result r = writeFileAtomically(str, [&](FileSink& sink) { return sink.write(bytes); });
                if (!r) die(str + ": cannot write the stretch table" + (r.detail().empty() ? "" : " " + r.detail()));
            }
        }
        return 0;
    };
}

} // namespace

// Registers render with its usage, summary and declare function, as the next entry does for
// stretch.
const Command kRenderCommand{"render", "IN OUT.png", "the display as the user sees it without a view stretch",
                             &declareRender};
const Command kStretchCommand{"stretch", "IN OUT.png --KIND",
                              "the display through a contrast stretch (--table OUT.str)", &declareStretch};

} // namespace tarnu::cli
