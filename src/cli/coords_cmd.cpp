// tarnu-cli coords: an image's coordinate model, or a copy of the image with a linear one.
#include "cli/cli_common.h"
#include "cli/command.h"
#include "cli/gcp_input.h"
#include "image/coord_model.h"
#include "image/image_doc.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

// Used for both the text and the JSON output. Any CoordType other than the three named gives
// "undefined".
const char* typeName(CoordType t) {
    switch (t) {
    case CoordType::Pixel: return "pixel";
    case CoordType::Metres: return "metres";
    case CoordType::Degrees: return "degrees";
    default: return "undefined";
    }
}

// Each type is accepted by name or by digit, and "meters" is accepted besides "metres". For
// example, "1" gives Metres. Any other text goes to die with the accepted words.
CoordType parseType(const std::string& text) {
    if (text == "pixel" || text == "0") return CoordType::Pixel;
    if (text == "metres" || text == "meters" || text == "1") return CoordType::Metres;
    if (text == "degrees" || text == "2") return CoordType::Degrees;
    die("--set: the type must be pixel, metres or degrees (0, 1 or 2), not '" + text + "'");
}

// Only the first coordTermCount(order) of the ten stored coefficients go into the array, in the
// term order the help lists (1, x, y, x^2, ...). The unused tail of the array is never emitted.
Json terms(const std::array<double, 10>& c, int order) {
    Json a = Json::array();
    for (int t = 0; t < coordTermCount(order); ++t) a.push_back(jsonNumber(c[static_cast<std::size_t>(t)]));
    return a;
}

// Uses the same term count as terms(). %.17g prints enough significant digits for each double to
// be read back unchanged.
void printTerms(const char* name, const std::array<double, 10>& c, int order) {
    std::printf("%s:", name);
    for (int t = 0; t < coordTermCount(order); ++t) std::printf(" %.17g", c[static_cast<std::size_t>(t)]);
    std::printf("\n");
}

// Prints one document's model as JSON or as text, and returns 0 either way.
int printCoords(const CImageDoc& doc, bool json) {
    const CoordModel& c = doc.coords();
    const int order = c.order();
    const auto w = c.preferredWindow();
    const int width = doc.image().width(), height = doc.image().height();
    if (json) {
        Json j;
        j["name"] = doc.DisplayName();
        // "set" reports HasCoordinates separately, because the type and coefficients are printed
        // whether or not a model was set. The text form shows the same thing as ", not set".
        j["set"] = doc.HasCoordinates();
        j["type"] = static_cast<int>(c.type());
        j["type_name"] = typeName(c.type());
        j["order"] = order;
        j["valid"] = c.valid();
        j["forward_x"] = terms(c.coeffs(CoordModel::ForwardX), order);
        j["forward_y"] = terms(c.coeffs(CoordModel::ForwardY), order);
        j["inverse_x"] = terms(c.coeffs(CoordModel::InverseX), order);
        j["inverse_y"] = terms(c.coeffs(CoordModel::InverseY), order);
        j["pixel_width"] = jsonNumber(c.pixelWidth());
        j["pixel_height"] = jsonNumber(c.pixelHeight());
        j["preferred_window"] = {jsonNumber(w[0]), jsonNumber(w[1]), jsonNumber(w[2]), jsonNumber(w[3])};
        // The corners are the map positions of the first pixel (0,0) and the last pixel. For a 100
        // x 50 image the last pixel is (99,49).
        const auto [l, t] = c.toMap(0, 0);
        const auto [r, b] = c.toMap(width - 1, height - 1);
        j["corners"] = {jsonNumber(l), jsonNumber(t), jsonNumber(r), jsonNumber(b)};
        std::printf("%s\n", jsonText(j).c_str());
        return 0;
    }
    std::printf("name: %s\ntype: %d (%s)%s\norder: %d\n", doc.DisplayName().c_str(), static_cast<int>(c.type()),
                typeName(c.type()), doc.HasCoordinates() ? "" : ", not set", order);
    printTerms("forward x", c.coeffs(CoordModel::ForwardX), order);
    printTerms("forward y", c.coeffs(CoordModel::ForwardY), order);
    printTerms("inverse x", c.coeffs(CoordModel::InverseX), order);
    printTerms("inverse y", c.coeffs(CoordModel::InverseY), order);
    std::printf("pixel size: %.17g %.17g\n", c.pixelWidth(), c.pixelHeight());
    // In the text form the window line is left out when all four values are zero. The JSON always
    // carries preferred_window.
    if (w != std::array<double, 4>{})
        std::printf("preferred window: %.17g %.17g %.17g %.17g\n", w[0], w[1], w[2], w[3]);
    // FormatPair writes each corner in the model's own type, unlike the raw %.17g numbers above.
    std::printf(
        "top left: %s\nbottom right: %s\n", c.FormatPair(c.type(), c.toMap(0, 0).first, c.toMap(0, 0).second).c_str(),
        c.FormatPair(c.type(), c.toMap(width - 1, height - 1).first, c.toMap(width - 1, height - 1).second).c_str());
    return 0;
}

// The option targets live here, held by shared_ptr in the closure so they outlive declareCoords.
struct CoordsArgs {
    std::optional<std::string> set, out;
    ReadOptions read;
};

CommandRun declareCoords(CLI::App& app) {
    app.description("usage: tarnu-cli coords IMAGE [--json]\n"
                    "       tarnu-cli coords IMAGE --set TYPE,X0,Y0,DX,DY --out OUT [--format " +
                    formatWords("|", "|") +
                    "]\n"
                    "Prints an image's coordinate model: its type (pixel, metres or degrees), order, the\n"
                    "forward (pixel to map) and inverse (map to pixel) polynomials' coefficients of the terms\n"
                    "1, x, y, x^2, xy, y^2, x^3, x^2y, xy^2, y^3, its pixel size, and the preferred window a\n"
                    "GCP transform gave it. With --set, writes OUT, a copy of IMAGE whose model is linear:\n"
                    "X = X0 + DX x, Y = Y0 + DY y (DY negative for a north-up image) of the TYPE pixel,\n"
                    "metres or degrees.\n");
    app.add_option("IMAGE")->description("the image read");
    auto a = std::make_shared<CoordsArgs>();
    addText(app, "--set", a->set, "TYPE,X0,Y0,DX,DY", "a linear model for the copy written as OUT");
    addText(app, "--out", a->out, "OUT", "with --set: the copy written");
    a->read.declare(app, ReadOptions::kJson | ReadOptions::kFormat | ReadOptions::kItem | ReadOptions::kFlat, false);
    return [&app, a] {
        a->read.take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 1) die("coords wants one IMAGE (see tarnu-cli coords --help)");
        // Either both options are given (write a copy) or neither is (print).
        if (a->set.has_value() != a->out.has_value()) die("--set and --out go together");
        std::optional<CoordModel> model;
        int format = 0;
        if (a->set) {
            // The text is split at the first comma: the type comes before it and the four numbers
            // after. For "metres,500000,4000000,30,-30", type is Metres and v is {500000, 4000000,
            // 30, -30}.
            const std::size_t comma = a->set->find(',');
            if (comma == std::string::npos) die("--set wants TYPE,X0,Y0,DX,DY");
            const CoordType type = parseType(a->set->substr(0, comma));
            const std::vector<double> v = parseNumbers(a->set->substr(comma + 1), 4, "--set");
            // Only zero is refused. A negative DX or DY is allowed, and the help asks for a
            // negative DY on north-up images.
            if (v[2] == 0 || v[3] == 0) die("--set: the pixel width and height must not be 0");
            model.emplace();
            model->SetLinear(type, v[0], v[1], v[2], v[3]);
            // The format is worked out only on the write path; when printing it stays 0 and is not
            // used.
            format = outputFormat(*a->out, a->read.format);
        }
        // --set is parsed and checked before the image is opened, so bad model text fails without
        // reading the file.
        auto docs = openOrDie(args[0], a->read.questions, a->read.itemNumber);
        if (docs.empty()) die(args[0] + ": it holds no image");
        // Without --set each document is printed in turn, so a multi-band file prints one block
        // per band.
        if (!model) {
            for (const auto& d : docs) printCoords(*d, a->read.json);
            return 0;
        }
        // The same linear model is given to every band. With several bands, each is saved under
        // bandPath(OUT, n) with n counted from 1.
        for (std::size_t i = 0; i < docs.size(); ++i) {
            docs[i]->SetCoordinates(*model);
            saveOrDie(*docs[i], docs.size() > 1 ? bandPath(*a->out, static_cast<int>(i) + 1) : *a->out, format);
        }
        return 0;
    };
}

} // namespace

// The table entry for coords: its usage line and summary.
const Command kCoordsCommand{"coords", "IMAGE [--json] | IMAGE --set T,X0,Y0,DX,DY --out OUT",
                             "an image's coordinate model, or a copy with a linear one", &declareCoords};

} // namespace tarnu::cli
