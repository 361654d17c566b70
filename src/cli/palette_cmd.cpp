// tarnu-cli palette: apply a palette to an image's display, make a ramp, list a palette.
#include "cli/cli_common.h"
#include "cli/command.h"
#include "display/palette.h"
#include "display/palette_doc.h"
#include "image/pixel_format.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

// Opens a palette file or ends the program with the path and the open error.
CPaletteDoc openPaletteOrDie(const std::string& path) {
    CPaletteDoc doc;
    if (Result r = doc.OnOpenDocument(path); !r) die(path + ": " + r.text());
    return doc;
}

// parseInts must give exactly three values, each in 0..255; "255,0" and "256,0,0" are both
// refused.
Rgb colourOption(const std::string& text, const char* option) {
    const std::vector<int> v = parseInts(text, option);
    if (v.size() != 3 || v[0] < 0 || v[0] > 255 || v[1] < 0 || v[1] > 255 || v[2] < 0 || v[2] > 255)
        die(std::string(option) + " wants R,G,B with each of 0..255");
    return {v[0], v[1], v[2]};
}

int paletteApply(const std::vector<std::string>& args, ReadOptions& read) {
    if (args.size() != 4) die("palette apply wants PALETTE.pal, IN and OUT.bmp (see tarnu-cli palette --help)");
    const CPaletteDoc palette = openPaletteOrDie(args[1]);
    auto docs = openOrDie(args[2], read.questions, read.itemNumber);
    const CDIB& image = docs[0]->image();
    // A 24-bit image is refused before any bitmap is built.
    if (image.displayBits() == 24) die(args[2] + ": a 24-bit colour image takes no palette");
    // Builds an 8-bit bitmap from the image's display bytes, with the palette as its colour table.
    PackedBitmap bitmap = paletteBitmap(image, palette.GetPalette());
    // An empty bitmap means the image had no display bytes to colour.
    if (bitmap.empty()) die(args[2] + ": the image has no display to colour");
    CImageDoc out;
    // A failed SetImage is reported as the image not fitting in memory.
    if (!out.SetImage(std::move(bitmap), static_cast<int>(FileFormat::Bmp), {}, DataKind::Unsigned, nullptr))
        die(args[2] + ": the image does not fit in memory");
    // OUT is always written as BMP, whatever its extension.
    if (Result r = out.OnSaveDocument(args[3], static_cast<int>(FileFormat::Bmp)); !r) die(args[3] + ": " + r.text());
    return 0;
}

int paletteMake(const std::vector<std::string>& args, const std::optional<std::string>& fromText,
                const std::optional<std::string>& toText) {
    // All three must be present: both colours and exactly one output path after the action.
    if (!fromText || !toText || args.size() != 2)
        die("palette make wants --from R,G,B, --to R,G,B and OUT.pal (see tarnu-cli palette --help)");
    // Both colours are checked before anything is built. from becomes entry 0 and to becomes entry
    // 255 of the ramp.
    const Rgb from = colourOption(*fromText, "--from"), to = colourOption(*toText, "--to");
    CPaletteDoc doc;
    doc.SetPalette(rampPalette(from, to));
    if (Result r = doc.OnSaveDocument(args[1]); !r) die(args[1] + ": " + r.text());
    return 0;
}

int paletteShow(const std::vector<std::string>& args) {
    if (args.size() != 2) die("palette show wants PALETTE.pal (see tarnu-cli palette --help)");
    const CPaletteDoc doc = openPaletteOrDie(args[1]);
    // Each entry prints as its zero-based index followed by red, green and blue.
    const auto entries = doc.GetPalette();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Rgb c = rgbOf(entries[i]);
        std::printf("%zu %d %d %d\n", i, c.red, c.green, c.blue);
    }
    return 0;
}

// Holds the colour options and the read options in one object, which the run closure shares so
// they outlive declarePalette.
struct PaletteArgs {
    std::optional<std::string> from, to;
    ReadOptions read;
};

CommandRun declarePalette(CLI::App& app) {
    app.description("usage: tarnu-cli palette apply PALETTE.pal IN OUT.bmp [--item N] [--area ...] [--step ...]\n"
                    "                                [--bands ...] [--flat ...]\n"
                    "       tarnu-cli palette make --from R,G,B --to R,G,B OUT.pal\n"
                    "       tarnu-cli palette show PALETTE.pal\n"
                    "apply writes the display of the first image read from IN (its 8-bit display bytes, as a\n"
                    "view shows them before any stretch) as an 8-bit BMP whose colour table is the palette.\n"
                    "A colour (24-bit) image has no display bytes to colour and is refused.\n"
                    "make writes a 256-entry ramp from the first colour (entry 0) to the second (entry 255).\n"
                    "show prints the entries of a palette, one \"entry red green blue\" line each.\n"
                    "Palette files are read in both forms: 1024 bytes, or 20 bytes of EGA colour codes.\n");
    app.add_option("ACTION")->description("apply, make or show");
    auto a = std::make_shared<PaletteArgs>();
    addText(app, "--from", a->from, "R,G,B", "make: the colour of entry 0");
    addText(app, "--to", a->to, "R,G,B", "make: the colour of entry 255");
    a->read.declare(app, ReadOptions::kItem | ReadOptions::kFlat, true);
    return [&app, a] {
        const std::vector<std::string> args = givenArguments(app);
        // With no arguments, action is empty, and the program dies with the usage hint.
        const std::string action = args.empty() ? "" : args[0];
        if (action == "apply") {
            // Read options are taken only for apply; make and show do not use --item or --flat.
            a->read.take();
            return paletteApply(args, a->read);
        }
        if (action == "make") return paletteMake(args, a->from, a->to);
        if (action == "show") return paletteShow(args);
        die(action.empty() ? "palette wants apply, make or show (see tarnu-cli palette --help)"
                           : "unknown palette command " + action + " (apply, make or show)");
    };
}

} // namespace

// Registers palette with a synopsis that covers all three actions.
const Command kPaletteCommand{"palette", "apply|make|show ...", "a display through a .pal palette, ramps, entries",
                              &declarePalette};

} // namespace tarnu::cli
