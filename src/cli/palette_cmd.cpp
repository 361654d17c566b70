#include "cli/cli_common.h"
#include "display/palette.h"
#include "display/palette_doc.h"
#include "image/pixel_format.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

void paletteUsage() {
    std::printf("usage: tarnu-cli palette apply PALETTE.pal IN OUT.bmp [--item N] [--area ...] [--step ...]\n"
                "                                [--bands ...] [--flat ...]\n"
                "       tarnu-cli palette make --from R,G,B --to R,G,B OUT.pal\n"
                "       tarnu-cli palette show PALETTE.pal\n"
                "apply writes the display of the first image read from IN (its 8-bit display bytes, as a\n"
                "view shows them before any stretch) as an 8-bit BMP whose colour table is the palette.\n"
                "A colour (24-bit) image has no display bytes to colour and is refused.\n"
                "make writes a 256-entry ramp from the first colour (entry 0) to the second (entry 255).\n"
                "show prints the entries of a palette, one \"entry red green blue\" line each.\n"
                "Palette files are read in both forms: 1024 bytes, or 20 bytes of EGA colour codes.\n");
}

CPaletteDoc openPaletteOrDie(const std::string& path) {
    CPaletteDoc doc;
    if (Result r = doc.OnOpenDocument(path); !r) die(path + ": " + r.text());
    return doc;
}

Rgb colourOption(const std::string& text, const char* option) {
    const std::vector<int> v = parseInts(text, option);
    if (v.size() != 3 || v[0] < 0 || v[0] > 255 || v[1] < 0 || v[1] > 255 || v[2] < 0 || v[2] > 255)
        die(std::string(option) + " wants R,G,B with each of 0..255");
    return {v[0], v[1], v[2]};
}

int paletteApply(int argc, char** argv) {
    Args a = parseArgs(argc, argv, 3, true);
    if (a.positional.size() != 3) die("palette apply wants PALETTE.pal, IN and OUT.bmp (see tarnu-cli palette --help)");
    const CPaletteDoc palette = openPaletteOrDie(a.positional[0]);
    auto docs = openOrDie(a.positional[1], a.questions, a.item);
    const CDIB& image = docs[0]->image();
    if (image.displayBits() == 24) die(a.positional[1] + ": a 24-bit colour image takes no palette");
    PackedBitmap bitmap = paletteBitmap(image, palette.GetPalette());
    if (bitmap.empty()) die(a.positional[1] + ": the image has no display to colour");
    CImageDoc out;
    if (!out.SetImage(std::move(bitmap), static_cast<int>(FileFormat::Bmp), {}, DataKind::Unsigned, nullptr))
        die(a.positional[1] + ": the image does not fit in memory");
    if (Result r = out.OnSaveDocument(a.positional[2], static_cast<int>(FileFormat::Bmp)); !r)
        die(a.positional[2] + ": " + r.text());
    return 0;
}

int paletteMake(int argc, char** argv) {
    std::optional<Rgb> from, to;
    std::vector<std::string> positional;
    for (int i = 3; i < argc; ++i) {
        const std::string s = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("option " + s + " needs a value");
            return argv[++i];
        };
        if (s == "--from") from = colourOption(value(), "--from");
        else if (s == "--to") to = colourOption(value(), "--to");
        else if (!s.empty() && s[0] == '-') die("unknown option " + s + " (see tarnu-cli palette --help)");
        else positional.push_back(s);
    }
    if (!from || !to || positional.size() != 1)
        die("palette make wants --from R,G,B, --to R,G,B and OUT.pal (see tarnu-cli palette --help)");
    CPaletteDoc doc;
    doc.SetPalette(rampPalette(*from, *to));
    if (Result r = doc.OnSaveDocument(positional[0]); !r) die(positional[0] + ": " + r.text());
    return 0;
}

int paletteShow(int argc, char** argv) {
    if (argc != 4) die("palette show wants PALETTE.pal (see tarnu-cli palette --help)");
    const CPaletteDoc doc = openPaletteOrDie(argv[3]);
    const auto entries = doc.GetPalette();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Rgb c = rgbOf(entries[i]);
        std::printf("%zu %d %d %d\n", i, c.red, c.green, c.blue);
    }
    return 0;
}

} // namespace

int cmdPalette(int argc, char** argv) {
    const std::string sub = argc > 2 ? argv[2] : "";
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            paletteUsage();
            return 0;
        }
    if (sub == "apply") return paletteApply(argc, argv);
    if (sub == "make") return paletteMake(argc, argv);
    if (sub == "show") return paletteShow(argc, argv);
    die(sub.empty() ? "palette wants apply, make or show (see tarnu-cli palette --help)"
                    : "unknown palette command " + sub + " (apply, make or show)");
}

} // namespace tarnu::cli
