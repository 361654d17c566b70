// tarnu-cli pca: principal components of images of one size (every band of each file, the
// members of a ".set"), the matrices printed as text or JSON, the component images and the
// matrix reports written as files.
#include "analysis/pca.h"
#include "analysis/table_doc.h"
#include "app/settings.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "image/image_doc.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

// The checked settings of one pca run, filled by declarePca's closure from the option text.
// components stays empty unless given, and runPca then uses the number of images, which is only
// known after the files are opened.
struct PcaArgs {
    std::vector<std::string> inputs;
    std::string prefix = "pca";
    std::optional<int> components;
    bool correlation = false;
    int type = 0;
    std::optional<Rect> rect;
    bool tables = false;
    bool json = false;
};

// Gives one number as JSON text through jsonNumber and jsonText, for every value jsonRow prints.
std::string num(double v) { return jsonText(jsonNumber(v)); }

// Prints count values of v, starting at index from, as a JSON list. For example, from 3 and count
// 3 give "[v3, v4, v5]". from + count must not exceed v.size().
std::string jsonRow(const std::vector<double>& v, std::size_t from, std::size_t count) {
    std::string s = "[";
    for (std::size_t i = 0; i < count; ++i) s += (i ? ", " : "") + num(v[from + i]);
    return s + "]";
}

// Prints a row-major n x n matrix as a list of rows, where row i is the n values from index i * n,
// each row on its own line. For n = 2 the output is "[", then "   [m0, m1]," and "   [m2, m3]]".
std::string jsonMatrix(const std::vector<double>& v, std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? ",\n   " : "\n   ") + jsonRow(v, i * n, n);
    return s + "]";
}

// Opens every input, checks the sizes and the rectangle, and runs the analysis. It then writes one
// .dat file per component and, with --tables, the reports, and prints the result. It returns 0,
// and every failure goes through die.
int runPca(const PcaArgs& p, CliQuestions& q, int item) {
    std::vector<std::unique_ptr<CImageDoc>> images;
    // Each path may give several images, one per band or set member. They are appended in the
    // order given, which is the order the analysis and the report names see them.
    for (const std::string& path : p.inputs)
        for (auto& d : openOrDie(path, q, item)) images.push_back(std::move(d));
    // images keeps owning the documents until runPca returns, so these pointers into them stay
    // valid while op uses them.
    std::vector<const CDIB*> data;
    for (const auto& d : images) data.push_back(&d->image());
    // n counts images, not files: two files of three bands each give n = 6.
    const int n = static_cast<int>(data.size());
    if (n < 2) die("pca wants two or more images (every band of each file counts)");
    for (const CDIB* d : data)
        if (d->width() != data[0]->width() || d->height() != data[0]->height())
            die("the images must all have the same size");
    // Right and bottom edges are excluded. On a 100 x 50 image a rectangle with right 100 and
    // bottom 50 passes, while right 101 dies.
    if (p.rect) {
        const Rect& r = *p.rect;
        if (r.empty() || r.left < 0 || r.top < 0 || r.right > data[0]->width() || r.bottom > data[0]->height())
            die("--rect must have an area inside the " + std::to_string(data[0]->width()) + " x " +
                std::to_string(data[0]->height()) + " image");
    }
    PCAOptions options;
    // Without --components every component is made. 0 passes the check, and the loop below then
    // writes no image.
    options.components = p.components.value_or(n);
    if (options.components < 0 || options.components > n)
        die("--components must lie between 0 and " + std::to_string(n) + " (the number of images)");
    options.correlation = p.correlation;
    options.reports = p.tables;
    options.baseName = p.prefix;
    options.outputFormat = p.type;

    // The op is driven in one order: inputs, options, settings, progress, prepare, a first run
    // into an empty image, then one run per component, each filling the image it is given.
    CPCAOp op;
    op.setInputs(data);
    op.setOptions(options);
    OpSettings settings;
    settings.region = p.rect.value_or(Rect{});
    settings.outputFormat = p.type;
    op.configure(settings);
    TerminalProgress tp;
    // Progress is shown only when standard error is a terminal, so redirected output carries no
    // progress text.
    op.setProgress(isatty(2) ? &tp : nullptr);
    if (Result r = op.prepare("Principal component", p.prefix); !r) die(r.text());
    CDIB none;
    if (Result r = op.run(none); !r) die(r.text());
    // The components are written as they are made, so that one image at a time is in memory.
    for (int k = 1; k <= options.components; ++k) {
        CImageDoc out;
        if (Result r = op.run(out.image()); !r) die(r.text());
        out.SetDescription("Principal component " + std::to_string(k));
        // All inputs share the first image's size, so its coordinates are given to every
        // component.
        out.SetCoordinates(images[0]->coords());
        const std::string path = op.componentName(k) + ".dat";
        if (Result w = out.OnSaveDocument(path, 3); !w) die(path + ": " + w.text());
    }
    if (p.tables) {
        std::vector<std::string> names;
        for (const auto& d : images) names.push_back(d->DisplayName());
        const auto tables = op.Reports(names);
        // Each suffix starts with a space, so the prefix "pca" gives "pca matrix.tbl". The loop
        // bound also limits the files to these three, even if Reports returns more.
        const char* files[] = {" matrix.tbl", " eigenvectors.tbl", " eigenvalues.tbl"};
        for (std::size_t t = 0; t < tables.size() && t < 3; ++t) {
            const std::string path = p.prefix + files[t];
            if (Result w = tables[t]->OnSaveDocument(path); !w) die(path + ": " + w.text());
        }
    }

    const PCAResult& r = op.result();
    const std::size_t N = static_cast<std::size_t>(n);
    // JSON replaces the text report and returns at once. The lists hold N values each, and the two
    // matrices hold N x N values row by row.
    if (p.json) {
        std::string text = "{\"correlation\": " + std::string(r.correlation ? "true" : "false") +
                           ", \"pixels\": " + std::to_string(r.pixels) + ",\n \"means\": " + jsonRow(r.means, 0, N) +
                           ",\n \"matrix\": " + jsonMatrix(r.matrix, N) +
                           ",\n \"eigenvalues\": " + jsonRow(r.eigenvalues, 0, N) +
                           ",\n \"eigenvectors\": " + jsonMatrix(r.eigenvectors, N) +
                           ",\n \"explained_percent\": " + jsonRow(r.explainedPercent, 0, N) + "}\n";
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    // Prints a title, then N rows of N tab-separated values in %.6g, reading m row-major at i * N
    // + j.
    auto printMatrix = [&](const char* title, const std::vector<double>& m) {
        std::printf("%s\n", title);
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = 0; j < N; ++j) std::printf("%s%.6g", j ? "\t" : "", m[i * N + j]);
            std::printf("\n");
        }
    };
    std::printf("%d images, %lld pixels\n", n, r.pixels);
    printMatrix(r.correlation ? "Correlation" : "Covariance", r.matrix);
    printMatrix("Eigenvectors (column j = component j)", r.eigenvectors);
    std::printf("Component\tEigenvalue\t%% of variance\tCumulative %%\n");
    // The last column adds up the shares in order: shares of 70, 20 and 10 print 70, 90 and 100.
    double cumulative = 0;
    for (std::size_t j = 0; j < N; ++j) {
        cumulative += r.explainedPercent[j];
        std::printf("pc%zu\t%.6g\t%.4f\t%.4f\n", j + 1, r.eigenvalues[j], r.explainedPercent[j], cumulative);
    }
    return 0;
}

// Holds the option text as the command-line parser stores it. declarePca's closure checks it and
// turns it into PcaArgs.
struct PcaOptions {
    std::optional<std::string> out, components, type, rect;
    bool correlation = false, tables = false;
    ReadOptions read;
};

// Declares the options and returns the closure that runs after parsing. The closure holds o by
// shared pointer, so the fields the options were bound to outlive this function. It keeps a
// reference to app for reading the positional arguments.
CommandRun declarePca(CLI::App& app) {
    app.description("usage: tarnu-cli pca IN... [--out PREFIX] [--components N] [--correlation] [--type CODE]\n"
                    "                     [--rect X0,Y0,X1,Y1] [--tables] [--json] [--flat ...] [--item N]\n"
                    "Principal component analysis of the images of IN... (every band of each file in order; a\n"
                    ".set file gives its members in its order): the covariance matrix (or with --correlation\n"
                    "the correlation matrix) of the bands over the area, its eigenvectors by Jacobi rotations in\n"
                    "decreasing order of eigenvalue, and component images \"PREFIX pcK.dat\" for K = 1..N (N\n"
                    "defaults to the number of images; 0 makes none; PREFIX defaults to \"pca\"). A component\n"
                    "is the sum of the bands times the eigenvector's weights (the means are not subtracted);\n"
                    "with --correlation each eigenvector is multiplied by the square root of its eigenvalue.\n"
                    "Pixels null in any band are left out and are null in the components. --type CODE is the\n"
                    "components' pixel format: 8, 16, 17, 32, 33 or 34 (0: the same as the first image).\n"
                    "--rect limits the area (right and bottom edges excluded). --tables also writes the matrix\n"
                    "reports \"PREFIX matrix.tbl\", \"PREFIX eigenvectors.tbl\" and \"PREFIX eigenvalues.tbl\".\n"
                    "Prints the matrix, eigenvalues, eigenvectors and each component's share of the variance;\n"
                    "--json prints an object with \"matrix\" (n x n, as used), \"eigenvalues\" (decreasing),\n"
                    "\"eigenvectors\" (n x n, column j = component j), \"explained_percent\", \"means\",\n"
                    "\"pixels\" and \"correlation\".\n");
    addArgumentList(app, "IN", "IN...", "two or more images (every band of each file), or a .set file");
    auto o = std::make_shared<PcaOptions>();
    addText(app, "--out", o->out, "PREFIX", "the start of the files' names (default \"pca\")");
    addText(app, "--components", o->components, "N", "the component images made (default: the number of images)");
    app.add_flag("--correlation", o->correlation, "analyse the correlation matrix instead of the covariance");
    addText(app, "--type", o->type, "CODE", "the components' pixel format: 0, 8, 16, 17, 32, 33 or 34");
    addText(app, "--rect", o->rect, "X0,Y0,X1,Y1", "the area analysed (right and bottom edges excluded)");
    app.add_flag("--tables", o->tables, "also write the three matrix reports as .tbl files");
    o->read.declare(app, ReadOptions::kJson | ReadOptions::kItem | ReadOptions::kFlat, false);
    return [&app, o] {
        o->read.take();
        PcaArgs p;
        if (o->out) {
            p.prefix = *o->out;
            if (p.prefix.empty()) die("--out wants a PREFIX");
        }
        if (o->components) {
            // Exactly one whole number is accepted, so "2,3" dies. Its range is checked in runPca,
            // once n is known.
            const auto v = parseInts(*o->components, "--components");
            if (v.size() != 1) die("--components wants one number");
            p.components = v[0];
        }
        if (o->type) {
            const auto v = parseInts(*o->type, "--type");
            if (v.size() != 1 || !SessionOptions::validOutputFormat(v[0]))
                die("--type wants one of 0, 8, 16, 17, 32, 33, 34");
            p.type = v[0];
        }
        p.rect = parseRect(o->rect, "--rect");
        p.correlation = o->correlation;
        p.tables = o->tables;
        p.json = o->read.json;
        p.inputs = givenArguments(app);
        // Only an empty list dies here. A single file of two or more bands is enough, so the count
        // of two is checked in runPca.
        if (p.inputs.empty()) die("pca wants two or more images (see tarnu-cli pca --help)");
        return runPca(p, o->read.questions, o->read.itemNumber);
    };
}

} // namespace

// Registers pca by name with its short usage, its summary and declarePca.
const Command kPcaCommand{"pca", "IN... [--out PREFIX]",
                          "principal components: matrices, eigenvectors, component images", &declarePca};

} // namespace tarnu::cli
