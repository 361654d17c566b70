// tarnu-cli and sets: "set make" and "set info", ".set" files read as lists of inputs by every
// command that reads images, "composite" (a 24-bit BMP of three images) and "profile" (the
// values of one pixel in every member of a set).
#include "app/doc_templates.h"
#include "charts/stretch.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "display/clip_image.h"
#include "sets/multi_image_doc.h"
#include "sets/set_file.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarnu::cli {
namespace {

/// The documents the files named by sets gave. They outlive every set and composite made of
/// them; those handed to a command as inputs are moved out of here.
std::vector<std::unique_ptr<CImageDoc>>& partStore() {
    // One store for the whole process; its documents live until the program ends unless moved out.
    static std::vector<std::unique_ptr<CImageDoc>> store;
    return store;
}

/// Moves a document the store owns out to the caller.
std::unique_ptr<CImageDoc> takeFromStore(const CImageDoc* doc) {
    // Matches by address; a slot moved out of is left null, so a second take of the same document,
    // or one never stored, gives nullptr.
    for (auto& d : partStore())
        if (d.get() == doc) return std::move(d);
    return nullptr;
}

/// Opens an image file for a set or a composite: every band it gives, owned by the store.
Result openPart(const std::string& path, CliQuestions& q, std::vector<CImageDoc*>& docs) {
    // Cleared first so that on failure `docs` is empty rather than holding an earlier file's
    // bands.
    docs.clear();
    std::vector<std::unique_ptr<CImageDoc>> read;
    if (Result r = OpenImageFile(path, q, read); !r) return r;
    // A file that opens but gives no image counts as a failure, so success always leaves at least
    // one document in `docs`.
    if (read.empty()) return Result::fail(Msg::BadFormat, "It holds no image.");
    for (auto& d : read) {
        docs.push_back(d.get());
        // `docs` keeps raw pointers; the store keeps ownership.
        partStore().push_back(std::move(d));
    }
    return Result::success();
}

/// Opens an image argument of set make or composite as a line of a set is opened: the bands of
/// the file, or one band named as its document is ("scene #03.tif" for band 3 of "scene.tif").
Result openArgument(const std::string& path, CliQuestions& q, std::vector<CImageDoc*>& docs) {
    // Binds `q` so the opener has the two-argument shape OpenSetPath calls.
    const SetOpener opener = [&](const std::string& p, std::vector<CImageDoc*>& d) { return openPart(p, q, d); };
    return OpenSetPath(path, opener, docs);
}

/// Reads a ".set" file; each call of the opener (one per image path, in the file's order) is
/// recorded in `calls` when given. Members left out are named on stderr.
std::unique_ptr<CMultiImageDoc> readSetFileOrDie(const std::string& path, CliQuestions& q,
                                                 std::vector<std::vector<CImageDoc*>>* calls = nullptr) {
    auto set = std::make_unique<CMultiImageDoc>();
    const SetOpener opener = [&](const std::string& p, std::vector<CImageDoc*>& docs) {
        Result r = openPart(p, q, docs);
        // Only successful opens are recorded, each as a copy of that call's document pointers, in
        // the order the file's paths are opened.
        if (r && calls) calls->push_back(docs);
        return r;
    };
    SetReadNotes notes;
    if (Result r = ReadSetFile(path, opener, *set, &notes); !r) die(path + ": " + r.text());
    // Each image ReadSetFile skipped is only warned about; the set is still returned without it.
    for (const std::string& name : notes.leftOut)
        std::fprintf(stderr, "tarnu-cli: warning: %s: %s is left out of the set (another size, or beyond 64 images)\n",
                     path.c_str(), name.c_str());
    return set;
}

/// The first image a file gives, for a composite, or death saying why it cannot be one.
CImageDoc& compositePartOrDie(const std::string& path, CliQuestions& q) {
    std::vector<CImageDoc*> docs;
    if (Result r = openArgument(path, q, docs); !r) die(path + ": " + r.text());
    // A file of several bands dies, and the message names the second band's display name in the
    // file's folder as an example.
    if (docs.size() > 1) {
        // Taking the first band of each would give a grey picture without a word.
        const std::string example =
            (std::filesystem::path(path).parent_path() / docs[1]->DisplayName()).generic_string();
        die(path + " holds " + std::to_string(docs.size()) + " bands; name the one wanted as tarnu-cli info lists " +
            "it, \"" + example + "\" for band 2");
    }
    // The reference points into a document the store owns, so it stays valid after `docs` goes out
    // of scope.
    return *docs.front();
}

/// A colour composite of three files (red, green, blue).
std::unique_ptr<CImageDoc> compositeOrDie(const std::string& red, const std::string& green, const std::string& blue,
                                          CliQuestions& q) {
    // Opened in red, green, blue order; any failure dies before MakeComposite is reached.
    CImageDoc& r = compositePartOrDie(red, q);
    CImageDoc& g = compositePartOrDie(green, q);
    CImageDoc& b = compositePartOrDie(blue, q);
    std::unique_ptr<CImageDoc> composite;
    if (Result res = CImageDoc::MakeComposite(r, g, b, composite); !res)
        die(red + "|" + green + "|" + blue + ": " + res.text());
    return composite;
}

/// Splits "R|G|B" into its three paths; nothing when the text is not three paths.
std::optional<std::array<std::string, 3>> compositePaths(const std::string& text) {
    // For "a|b|c": k=0 finds the bar at 1 and takes "a"; k=1 finds the bar at 3 and takes "b"; k=2
    // finds none and takes "c" to the end.
    std::array<std::string, 3> parts;
    std::size_t from = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t bar = text.find('|', from);
        // The first two parts need a bar after them and the third must have none, so "a|b" and
        // "a|b|c|d" both give nothing.
        if ((k < 2) != (bar != std::string::npos)) return std::nullopt;
        parts[static_cast<std::size_t>(k)] = text.substr(from, k < 2 ? bar - from : std::string::npos);
        // An empty part, as in "a||c", gives nothing.
        if (parts[static_cast<std::size_t>(k)].empty()) return std::nullopt;
        // On the last pass `bar` is npos and `from` wraps, but the loop ends there, so it is never
        // used.
        from = bar + 1;
    }
    return parts;
}

std::string readTextOrDie(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die(path + ": cannot be read");
    std::string text;
    // One byte past the limit is read, so a longer file yields text longer than kMaxSetFileBytes
    // instead of text cut exactly at the limit.
    text.resize(kMaxSetFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Shrunk to what was actually read; a shorter file gives its whole contents.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// ---- the work, on values already parsed ------------------------------------------------------

/// What set make is given: OUT.set, --tile ROWS and the IMAGE arguments.
struct SetMakeRequest {
    std::string out;
    // Empty means a stack; a value means a tile of that many rows.
    std::optional<int> tileRows;
    // An empty string stands for a blank; a string with '|' is a composite.
    std::vector<std::string> images;
};

int runSetMake(const SetMakeRequest& request) {
    CliQuestions q;
    auto set = std::make_unique<CMultiImageDoc>();
    // `blankAt` gets one entry per set slot, in argument order, so the second pass can put blanks
    // back where they stood.
    int blanks = 0, chosen = 0;
    std::vector<bool> blankAt;
    for (const std::string& image : request.images) {
        if (image.empty()) {
            blankAt.push_back(true);
            ++blanks;
            continue;
        }
        // Any '|' makes the argument a composite, so it must be exactly three non-empty paths.
        if (image.find('|') != std::string::npos) {
            const auto paths = compositePaths(image);
            if (!paths) die("'" + image + "' is not three paths joined by '|' (red|green|blue)");
            // The set takes ownership of the composite.
            if (!set->AddOwnedImage(compositeOrDie((*paths)[0], (*paths)[1], (*paths)[2], q)))
                die(image + ": the composite has another size than the first image, or the set is full");
            blankAt.push_back(false);
            ++chosen;
            continue;
        }
        std::vector<CImageDoc*> docs;
        if (Result r = openArgument(image, q, docs); !r) die(image + ": " + r.text());
        // Every band the argument gives becomes its own member.
        for (CImageDoc* d : docs) {
            if (!set->AddImage(*d)) die(image + ": another size than the first image, or the set is full (64)");
            blankAt.push_back(false);
            ++chosen;
        }
    }
    if (chosen == 0) die("a set needs at least one image besides blanks");
    // A single composite is a set file of its own: opened, it gives that composite alone.
    if (chosen == 1 && blanks == 0 && set->Owns(0) && !request.tileRows) {
        if (Result r = SaveSetFile(*set, request.out); !r) die(request.out + ": " + r.text());
        return 0;
    }
    // Blanks take the size of the first image, wherever they stand. Taking an owned member
    // (a composite) out of `set` moves the later ones up, so only the others advance `next`.
    const Size size = set->ImageSize();
    auto full = std::make_unique<CMultiImageDoc>();
    int next = 0;
    // For blankAt {composite, blank, band}: TakeOwned(0) moves the band to slot 0 with `next`
    // still 0, then a blank of the first image's size is added, then Image(0) is added and `next`
    // becomes 1.
    for (bool blank : blankAt) {
        const bool added =
            blank ? full->AddBlank(size)
                  : (set->Owns(next) ? full->AddOwnedImage(set->TakeOwned(next)) : full->AddImage(*set->Image(next++)));
        if (!added) die("a set holds at most 64 images");
    }
    // Every owned composite has moved to `full` by now; file bands stay in the part store.
    set.reset();
    ConnectRequest connect;
    connect.selected = chosen;
    connect.blanks = blanks;
    connect.stacked = !request.tileRows;
    connect.rows = request.tileRows.value_or(1);
    // Checked after the single-composite case, so one composite alone is written but one image
    // alone dies.
    if (chosen + blanks < 2) die("a set holds 2 to 64 images, or a single composite");
    // CheckConnect names the failing field, and for rows or blanks may give the allowed range in
    // low and high; each case gets its own message.
    if (const ConnectCheck check = CheckConnect(connect); !check.ok()) {
        if (check.field == ConnectCheck::Field::Rows && check.high > 0)
            die("--tile: the rows must lie between " + std::to_string(check.low) + " and " +
                std::to_string(check.high) + " for " + std::to_string(full->Count()) + " images");
        if (check.field == ConnectCheck::Field::Rows)
            die("--tile: " + check.message + " (" + std::to_string(full->Count()) + " images)");
        if (check.field == ConnectCheck::Field::Blanks)
            die("the blanks must number between " + std::to_string(check.low) + " and " + std::to_string(check.high));
        die(check.message);
    }
    full->SetStacked(connect.stacked);
    full->SetRows(connect.rows);
    if (!full->Layout()) die("a set holds 2 to 64 images");
    if (Result r = SaveSetFile(*full, request.out); !r) die(request.out + ": " + r.text());
    return 0;
}

int runSetInfo(const std::string& path, bool json, CliQuestions& q) {
    std::vector<std::vector<CImageDoc*>> calls;
    // `calls` will hold the pointers each successful opener call gave, in file order, for matching
    // members to lines below.
    std::unique_ptr<CMultiImageDoc> set = readSetFileOrDie(path, q, &calls);
    // The file is read again as text to recover the paths each line was written with.
    const SetFileText text = ParseSetText(readTextOrDie(path));
    // Each line of the file gives its members in order; lines whose images were left out give none.
    const int n = set->Count();
    std::vector<std::string> written(static_cast<std::size_t>(n));
    std::size_t call = 0;
    int m = 0;
    for (const SetFileLine& line : text.lines) {
        if (m >= n) break;
        if (line.kind == SetFileLine::Kind::Blank) {
            // A blank line accounts for member m only when that member is a blank.
            if (set->IsBlank(m)) ++m;
            continue;
        }
        if (line.kind == SetFileLine::Kind::Composite) {
            // A composite line advances `call` by three, one per path, keeping it in step with the
            // recorded opener calls.
            call += 3;
            if (set->Image(m)->IsComposite() && !set->IsBlank(m))
                written[static_cast<std::size_t>(m++)] = line.paths[0] + "|" + line.paths[1] + "|" + line.paths[2];
            continue;
        }
        if (call >= calls.size()) break;
        // The documents from this line's open are matched by address to the next members; one left
        // out of the set matches nothing, so `m` does not move for it.
        for (const CImageDoc* d : calls[call++])
            if (m < n && set->Image(m) == d) written[static_cast<std::size_t>(m++)] = line.paths[0];
    }
    const Size size = set->ImageSize();
    const char* kind = set->IsStacked() ? "stack" : "tile";
    if (json) std::printf("{\"kind\": \"%s\", \"rows\": %d, \"images\": [", kind, set->Rows());
    else std::printf("kind: %s\nrows: %d\n", kind, set->Rows());
    for (int i = 0; i < n; ++i) {
        const CImageDoc* doc = set->Image(i);
        const bool blank = set->IsBlank(i);
        // Blanks are tested first; their size comes from the set's image size, not from their
        // document.
        const bool composite = !blank && doc->IsComposite();
        const int width = blank ? size.width : doc->image().width();
        const int height = blank ? size.height : doc->image().height();
        const std::string& p = written[static_cast<std::size_t>(i)];
        if (json) {
            Json j;
            j["index"] = i + 1;
            j["path"] = p;
            j["width"] = width;
            j["height"] = height;
            j["pixel_format"] = blank ? Json(nullptr) : Json(doc->image().formatCode());
            j["composite"] = composite;
            j["blank"] = blank;
            // Each entry after the first is preceded by a comma, so the array reads "[\n {...},\n
            // {...}\n]".
            std::printf("%s\n %s", i ? "," : "", jsonText(j).c_str());
        } else {
            std::printf("%3d  %s  %d x %d  %s\n", i + 1, blank ? "(blank)" : p.c_str(), width, height,
                        blank       ? "blank"
                        : composite ? "colour composite"
                                    : ("pixel format " + std::to_string(doc->image().formatCode())).c_str());
        }
    }
    if (json) std::printf("\n]}\n");
    return 0;
}

int runComposite(const std::array<std::string, 3>& paths, const std::string& out, bool stretch, CliQuestions& q) {
    std::unique_ptr<CImageDoc> composite = compositeOrDie(paths[0], paths[1], paths[2], q);
    // Without a stretch the composite is saved as a BMP directly.
    if (!stretch) {
        if (Result r = composite->OnSaveDocument(out, static_cast<int>(FileFormat::Bmp)); !r)
            die(out + ": " + r.text());
        return 0;
    }
    std::array<std::optional<StretchBlock>, 3> tables;
    // All three maps start null; a channel whose stretch gives no table keeps a null map.
    std::array<const std::uint8_t*, 3> maps{};
    for (int c = 0; c < 3; ++c) {
        const CDIB& channel = *composite->GetDIB(c);
        // Each channel is stretched over its whole image; `tables` keeps every block alive so the
        // map pointers stay valid through compositeBitmap.
        tables[static_cast<std::size_t>(c)] = stretchDisplay(channel, StretchKind::AutoLinear, channel.wholeRect(), {});
        if (tables[static_cast<std::size_t>(c)])
            maps[static_cast<std::size_t>(c)] = tables[static_cast<std::size_t>(c)]->map.data();
    }
    const PackedBitmap bitmap = compositeBitmap(*composite, composite->image().wholeRect(), maps);
    std::unique_ptr<CImageDoc> picture = imageFromBlock(bitmap.bytes(), "composite");
    if (!picture) die(out + ": the composite could not be built");
    if (Result r = picture->OnSaveDocument(out, static_cast<int>(FileFormat::Bmp)); !r) die(out + ": " + r.text());
    return 0;
}

int runProfile(const std::string& path, int x, int y, bool json, CliQuestions& q) {
    // Only a .set file is accepted, since the profile runs across set members.
    if (!isSetPath(path)) die(path + ": profile wants a .set file");
    std::unique_ptr<CMultiImageDoc> set = readSetFileOrDie(path, q);
    const Size size = set->ImageSize();
    // X must lie in 0 to width-1 and Y in 0 to height-1.
    if (x < 0 || y < 0 || x >= size.width || y >= size.height)
        die("the pixel lies outside the " + std::to_string(size.width) + " x " + std::to_string(size.height) +
            " images");
    const auto values = set->ProfileValues(x, y);
    const auto names = set->MemberNames();
    if (json) std::printf("[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (json) {
            Json j;
            j["index"] = i + 1;
            j["name"] = names[i];
            // A member with no value is written as JSON null (and as "?" in text).
            j["value"] = values[i] ? jsonNumber(*values[i]) : Json(nullptr);
            std::printf("%s\n %s", i ? "," : "", jsonText(j).c_str());
        } else if (values[i]) {
            std::printf("%zu\t%s\t%.10g\n", i + 1, names[i].c_str(), *values[i]);
        } else {
            std::printf("%zu\t%s\t?\n", i + 1, names[i].c_str());
        }
    }
    if (json) std::printf("\n]\n");
    return 0;
}

// ---- the command line ------------------------------------------------------------------------

struct SetArgs {
    // Kept as text and parsed only by set make.
    std::optional<std::string> tile;
    ReadOptions read;
};

int setMake(const std::vector<std::string>& args, const std::optional<std::string>& tile) {
    SetMakeRequest request;
    // args[0] is "make" and args[1] is OUT.set, so at least one image needs three arguments.
    if (args.size() < 3) die("set make wants OUT.set and the images (see tarnu-cli set --help)");
    request.out = args[1];
    request.images.assign(args.begin() + 2, args.end());
    if (tile) {
        // --tile must parse to exactly one integer.
        const std::vector<int> v = parseInts(*tile, "--tile");
        if (v.size() != 1) die("--tile wants one number of rows");
        request.tileRows = v[0];
    }
    return runSetMake(request);
}

CommandRun declareSet(CLI::App& app) {
    app.description("usage: tarnu-cli set make OUT.set [--tile ROWS] IMAGE...   (\"R|G|B\" a composite, \"\" a blank)\n"
                    "       tarnu-cli set info SET [--json]\n"
                    "A .set file names co-registered images of one size: a stack, or a tile of rows. Every\n"
                    "command that reads images takes a .set as its members, in the set's order.\n"
                    "make writes a set of the images (every band of a file of several), a stack unless --tile\n"
                    "gives the rows of a tile. An IMAGE \"R|G|B\" makes a colour composite of three images,\n"
                    "an empty IMAGE \"\" a blank image; a single composite alone is a set file that opens\n"
                    "as that composite. One band of a multi-band file is named as tarnu-cli info lists it:\n"
                    "\"scene #03.tif\" for band 3 of scene.tif. Paths are written relative to the set's\n"
                    "folder.\n"
                    "info prints the kind (stack or tile), the rows and every image of the set in its order:\n"
                    "the path as the file writes it, the size, the pixel format, and whether it is a\n"
                    "colour composite or a blank.\n");
    app.add_option("ACTION")->description("make or info");
    auto a = std::make_shared<SetArgs>();
    addText(app, "--tile", a->tile, "ROWS", "make: a tile of this many rows instead of a stack");
    a->read.declare(app, ReadOptions::kJson | ReadOptions::kFlat | ReadOptions::kGrid, false);
    app.get_option("--json")->description("info: print JSON instead of text");
    return [&app, a] {
        // Only info calls take() on the read options; make does not read them.
        const std::vector<std::string> args = givenArguments(app);
        const std::string action = args.empty() ? "" : args[0];
        if (action == "make") return setMake(args, a->tile);
        if (action == "info") {
            a->read.take();
            if (args.size() != 2) die("set info wants one SET (see tarnu-cli set --help)");
            return runSetInfo(args[1], a->read.json, a->read.questions);
        }
        die(action.empty() ? "set wants make or info (see tarnu-cli set --help)"
                           : "unknown set command " + action + " (make or info)");
    };
}

struct CompositeArgs {
    std::optional<std::string> stretch;
    ReadOptions read;
};

CommandRun declareComposite(CLI::App& app) {
    app.description("usage: tarnu-cli composite R G B OUT.bmp [--stretch auto|none]\n"
                    "Writes the colour composite of three images of one size as a 24-bit BMP: the display\n"
                    "values of R, G and B as red, green and blue (each through an automatic linear stretch\n"
                    "with --stretch auto). A band of a multi-band file is named as tarnu-cli info lists it:\n"
                    "composite \"scene #04.tif\" \"scene #03.tif\" \"scene #02.tif\" false.bmp\n");
    app.add_option("R")->description("the image shown in red");
    app.add_option("G")->description("the image shown in green");
    app.add_option("B")->description("the image shown in blue");
    app.add_option("OUT.bmp")->description("the 24-bit BMP written");
    auto a = std::make_shared<CompositeArgs>();
    addText(app, "--stretch", a->stretch, "auto|none",
            "auto: each channel through an automatic linear stretch; none (the default): as it is");
    a->read.declare(app, ReadOptions::kFlat | ReadOptions::kGrid, false);
    return [&app, a] {
        // The stretch defaults to none when --stretch is not given.
        const std::string stretch = a->stretch.value_or("none");
        if (stretch != "auto" && stretch != "none") die("--stretch must be auto or none");
        a->read.take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 4) die("composite wants R G B and OUT (see tarnu-cli composite --help)");
        return runComposite({args[0], args[1], args[2]}, args[3], stretch == "auto", a->read.questions);
    };
}

CommandRun declareProfile(CLI::App& app) {
    app.description("usage: tarnu-cli profile SET X Y [--json]\n"
                    "The value of pixel (X, Y) in every image of the set, in its order: index, name and\n"
                    "value (\"?\" for a null, a blank or a composite; null in --json).\n");
    app.add_option("SET")->description("the .set file read");
    app.add_option("X")->description("the pixel's column, from 0");
    app.add_option("Y")->description("the pixel's row, from 0");
    auto o = std::make_shared<ReadOptions>();
    o->declare(app, ReadOptions::kJson | ReadOptions::kFlat | ReadOptions::kGrid, false);
    return [&app, o] {
        o->take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 3) die("profile wants SET, X and Y (see tarnu-cli profile --help)");
        int xy[2];
        // X and Y are each parsed as exactly one integer, in that order.
        for (int k = 0; k < 2; ++k) {
            const std::vector<int> v = parseInts(args[static_cast<std::size_t>(k) + 1], k ? "Y" : "X");
            if (v.size() != 1) die(std::string(k ? "Y" : "X") + " wants one number");
            xy[k] = v[0];
        }
        return runProfile(args[0], xy[0], xy[1], o->json, o->questions);
    };
}

} // namespace

// A path counts as a set when its document template is the set type.
bool isSetPath(const std::string& path) { return templateForImagePath(path) == DocType::Set; }

// Returns the members of a set file as owned documents, in the set's order; with dataOnly, a blank
// or a colour composite member dies.
std::vector<std::unique_ptr<CImageDoc>> readSetMembersOrDie(const std::string& path, CliQuestions& q, bool dataOnly) {
    std::unique_ptr<CMultiImageDoc> set = readSetFileOrDie(path, q);
    const int n = set->Count();
    std::vector<CImageDoc*> members;
    for (int i = 0; i < n; ++i) {
        const bool blank = set->IsBlank(i);
        if (dataOnly && blank)
            die(path + ": member " + std::to_string(i + 1) + " is a blank image, which has no values");
        if (dataOnly && set->Image(i)->IsComposite())
            die(path + ": member " + std::to_string(i + 1) + " is a colour composite; give its three images instead");
        members.push_back(set->Image(i));
    }
    std::vector<std::unique_ptr<CImageDoc>> owned(static_cast<std::size_t>(n));
    // Walks from the end because taking an owned member moves the later ones up; going backwards
    // keeps index i on the same member.
    for (int i = n - 1; i >= 0; --i)
        if (set->Owns(i)) owned[static_cast<std::size_t>(i)] = set->TakeOwned(i);
    set.reset();
    std::vector<std::unique_ptr<CImageDoc>> out;
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<CImageDoc>& own = owned[static_cast<std::size_t>(i)];
        // A member that is neither owned nor still in the part store comes out null.
        out.push_back(own ? std::move(own) : takeFromStore(members[static_cast<std::size_t>(i)]));
    }
    return out;
}

const Command kSetCommand{"set", "make|info ...", "write a .set file of images, or describe one (--json)", &declareSet};
const Command kCompositeCommand{"composite", "R G B OUT.bmp", "colour composite of three images as a 24-bit BMP",
                                &declareComposite};
const Command kProfileCommand{"profile", "SET X Y [--json]", "the value of one pixel in every image of a set",
                              &declareProfile};

} // namespace tarnu::cli
