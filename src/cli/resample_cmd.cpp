// tarnu-cli resample: an image resampled onto a new grid of its coordinates (or of the
// transform fitted to control points), by nearest neighbour, bilinear or cubic convolution.
#include "analysis/gcp_fit.h"
#include "analysis/resample_grid.h"
#include "analysis/resample_op.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "cli/gcp_input.h"
#include "image/image_doc.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

// Holds the text of each grid and control-point option, kept unparsed so that gridOf and the
// closure can tell which options were given.
struct ResampleArgs {
    std::optional<std::string> method, window, pixel, size, gcps, order, mode, null;
    ReadOptions read;
};

// Only the exact lower-case words match, so "Cubic" dies.
ResampleMethod parseMethod(const std::string& text) {
    if (text == "nearest") return ResampleMethod::Nearest;
    if (text == "bilinear") return ResampleMethod::Bilinear;
    if (text == "cubic") return ResampleMethod::Cubic;
    die("--method must be nearest, bilinear or cubic, not '" + text + "'");
}

/// COLSxROWS, both at least 1.
std::pair<int, int> parseSize(const std::string& text) {
    // The first x or X splits the text, which becomes "COLS,ROWS" for parseNumbers. "640x480"
    // gives 640 and 480, while "0x10" and "2.5x4" die below.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) die("--size wants COLSxROWS, not '" + text + "'");
    const std::vector<double> v = parseNumbers(text.substr(0, x) + "," + text.substr(x + 1), 2, "--size");
    for (double n : v)
        if (n < 1 || n > 1e6 || n != std::trunc(n)) die("--size wants whole COLSxROWS from 1 to 1000000");
    return {static_cast<int>(v[0]), static_cast<int>(v[1])};
}

/// The grid of the options over the one the sheet would propose.
ResampleParams gridOf(const ResampleSource& source, const ResampleArgs& a) {
    // Starts from the proposed grid, so any option left out keeps its proposed value.
    ResampleParams p = initialResampleParams(source);
    if (a.window) {
        const std::vector<double> w = parseNumbers(*a.window, 4, "--window");
        p.x0 = w[0];
        p.y0 = w[1];
        p.x1 = w[2];
        p.y1 = w[3];
    }
    if (a.pixel) {
        const std::vector<double> d = parseNumbers(*a.pixel, 2, "--pixel");
        // A zero pixel width or height dies, but a negative one passes.
        if (d[0] == 0 || d[1] == 0) die("--pixel: the pixel width and height must not be 0");
        p.dx = d[0];
        p.dy = d[1];
    }
    // With --size the columns and rows are given. With --pixel alone, the window follows. Without
    // --pixel, the pixel size follows from the window. With both --pixel and --window, all four
    // stand as given.
    if (a.size) {
        const auto [cols, rows] = parseSize(*a.size);
        p.columns = cols;
        p.rows = rows;
        if (a.pixel && !a.window) {
            applyPixelRule(p); // the window grows from its corner
        } else if (!a.pixel) {
            // The window is edge-inclusive, so 11 columns over X0 = 0 and X1 = 1000 give DX = 100.
            // A single column keeps the proposed size, or 1 if that is 0.
            p.dx = cols > 1 ? (p.x1 - p.x0) / (cols - 1) : (p.dx != 0 ? p.dx : 1);
            p.dy = rows > 1 ? (p.y1 - p.y0) / (rows - 1) : (p.dy != 0 ? p.dy : 1);
            // A window whose two edges are equal yields 0 here when it has more than one column or
            // row.
            if (p.dx == 0 || p.dy == 0) die("--window has no extent for --size to divide");
        }
    } else {
        // Without --size, the columns and rows follow from the window and the pixel size.
        applyWindowRule(p);
    }
    if (!(p.columns >= 1 && p.rows >= 1)) die("the grid has no pixels");
    if (p.columns * p.rows > 4.0e9)
        die("the grid of " + std::to_string(p.columns) + " x " + std::to_string(p.rows) + " pixels is too large");
    return p;
}

// Declares resample's arguments and options. The closure checks them, reads the control points
// once, then resamples each image of IN onto its own grid and saves it.
CommandRun declareResample(CLI::App& app) {
    app.description("usage: tarnu-cli resample IN OUT --method nearest|bilinear|cubic [--window X0,Y0,X1,Y1]\n"
                    "                         [--pixel DX,DY] [--size COLSxROWS] [--gcps GCPS [--order N]\n"
                    "                         [--master-mode pixel|gridded|latlong]] [--null V] [--format " +
                    formatWords("|", "|") +
                    "]\n"
                    "Resamples IN onto a regular grid of its coordinates: output pixel (c, r) is looked up at map\n"
                    "position (X0 + c DX, Y0 + r DY) through IN's map-to-pixel polynomials. With --gcps the\n"
                    "polynomial fitted to the control points (a GCP table or a CSV file, see tarnu-cli gcp) is\n"
                    "IN's model first. The grid starts as the resample sheet proposes it (the preferred window\n"
                    "of a GCP transform, else IN's whole extent, at IN's pixel size); --window (map units,\n"
                    "edges inclusive) and --pixel replace parts of it and the columns and rows follow, or\n"
                    "--size gives them and the pixel size follows from the window (or the window from --pixel).\n"
                    "An output pixel is null (--null V, else NaN or the format's largest value) when a sample\n"
                    "with a weight lies outside IN or is null. OUT has IN's pixel format and coordinates on\n"
                    "the new grid.\n");
    app.add_option("IN")->description("the image read");
    app.add_option("OUT")->description("the resampled image written");
    auto a = std::make_shared<ResampleArgs>();
    addText(app, "--method", a->method, "nearest|bilinear|cubic", "the interpolation");
    addText(app, "--window", a->window, "X0,Y0,X1,Y1", "the output window in map units");
    addText(app, "--pixel", a->pixel, "DX,DY", "the output pixel size in map units");
    addText(app, "--size", a->size, "COLSxROWS", "the output's columns and rows");
    addText(app, "--gcps", a->gcps, "GCPS", "control points whose fitted transform is applied first");
    addText(app, "--order", a->order, "N", "with --gcps: the order, 1, 2 or 3");
    addText(app, "--master-mode", a->mode, "MODE", "with --gcps: pixel, gridded or latlong");
    addText(app, "--null", a->null, "V", "the value written for null output pixels");
    a->read.declare(app, ReadOptions::kFormat | ReadOptions::kItem | ReadOptions::kFlat, false);
    return [&app, a] {
        a->read.take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 2) die("resample wants IN and OUT (see tarnu-cli resample --help)");
        if (!a->method) die("resample wants --method nearest, bilinear or cubic");
        ResampleArgs& o = *a;
        const ResampleMethod method = parseMethod(*o.method);
        // --order or --master-mode without --gcps dies before any file is read.
        if ((o.order || o.mode) && !o.gcps) die("--order and --master-mode go with --gcps");
        std::optional<double> null;
        if (o.null) null = parseNumbers(*o.null, 1, "--null")[0];
        // The output format is settled once from OUT and --format, before any image is opened.
        const int format = outputFormat(args[1], o.read.format);
        std::optional<GcpInput> gcps;
        int order = 1;
        if (o.gcps) {
            // The points' own order is used unless --order overrides it.
            gcps = readGcpsOrDie(*o.gcps, o.mode);
            order = gcps->order;
            if (o.order) {
                // Only "1", "2" or "3" reach std::stoi, so it cannot throw here.
                if (*o.order != "1" && *o.order != "2" && *o.order != "3") die("--order must be 1, 2 or 3");
                order = std::stoi(*o.order);
            }
        }
        auto docs = openOrDie(args[0], o.read.questions, o.read.itemNumber);
        if (docs.empty()) die(args[0] + ": it holds no image");
        // Each image is resampled separately. When IN gives several images, OUT is numbered per
        // image through bandPath.
        for (std::size_t i = 0; i < docs.size(); ++i) {
            CImageDoc& doc = *docs[i];
            ResampleSource source;
            source.coords = doc.coords();
            // Without --gcps, an image counts as georeferenced only if it has coordinates that are
            // not of pixel type.
            source.georeferenced = doc.HasCoordinates() && doc.coords().type() != CoordType::Pixel;
            source.width = doc.image().width();
            source.height = doc.image().height();
            if (gcps) {
                GcpAnalysis fit;
                if (Result r = AnalyseGcps(gcps->points, order, gcps->masterMode == 1, fit); !r)
                    die(*o.gcps + ": " + r.text());
                // Dropped singular values only trigger a warning, and the fitted model is still
                // used.
                if (fit.forward.droppedSingularValues > 0)
                    std::fprintf(stderr, "tarnu-cli: warning: %s: the points cannot fix the transform\n",
                                 o.gcps->c_str());
                // The fitted forward and inverse transforms replace the image's own coordinates,
                // and the image then counts as georeferenced.
                source.coords =
                    gcpTransformModel(fit.forward, fit.inverse, static_cast<CoordType>(gcps->masterMode), {}, 0, 0);
                source.georeferenced = true;
            }
            // The grid is built per image, since each source can have its own size and model.
            ResampleParams p = gridOf(source, o);
            p.method = method;
            if (null) p.nullValue = *null;
            CImageDoc out;
            CoordModel coords;
            TerminalProgress tp;
            // Progress is shown only when standard error is a terminal.
            if (Result r = Resample(doc.image(), source.coords, p, isatty(2) ? &tp : nullptr, out.image(), coords); !r)
                die(args[0] + ": " + r.text());
            out.SetCoordinates(coords);
            out.SetDescription(std::string("Resampled (") + resampleMethodName(method) + ")");
            saveOrDie(out, docs.size() > 1 ? bandPath(args[1], static_cast<int>(i) + 1) : args[1], format);
        }
        return 0;
    };
}

} // namespace

// Registers resample by name with its usage, summary and declare function.
const Command kResampleCommand{"resample", "IN OUT --method M [grid options]",
                               "resample onto a new grid (or through fitted control points)", &declareResample};

} // namespace tarnu::cli
