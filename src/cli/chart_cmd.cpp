// tarnu-cli histogram and transect: the charts of an image as text or JSON, and as their files.
#include "charts/hist_doc.h"
#include "charts/transect_doc.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "image/image_doc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

/// The channels of the first image document: three for a composite, else its image.
std::vector<const CDIB*> channelsOf(const CImageDoc& doc) {
    // A composite yields its three images in the order GetDIB(0), GetDIB(1), GetDIB(2); any other
    // document yields its one image.
    if (!doc.IsComposite()) return {&doc.image()};
    return {doc.GetDIB(0), doc.GetDIB(1), doc.GetDIB(2)};
}

// Shared by both chart commands; only the histogram reads rect.
struct ChartArgs {
    std::optional<std::string> rect, out;
    ReadOptions read;
};

CommandRun declareHistogram(CLI::App& app) {
    app.description(
        "usage: tarnu-cli histogram IN [--rect X0,Y0,X1,Y1] [--json] [--out FILE.hst] [--flat ...] [--item N]\n"
        "The class counts of the first image read over --rect (right and bottom edges excluded;\n"
        "default the whole image), one series per channel (per image of a .set): for each class\n"
        "its start, the class width and the count, then the mean value, standard deviation,\n"
        "skewness, kurtosis and entropy (\"undefined\" where a statistic has no value). --json\n"
        "prints an array with one object per series. --out also saves the histogram as a .hst file.\n");
    app.add_option("IN")->description("the image read");
    auto a = std::make_shared<ChartArgs>();
    addText(app, "--rect", a->rect, "X0,Y0,X1,Y1", "the area counted (right and bottom edges excluded)");
    addText(app, "--out", a->out, "FILE.hst", "also save the histogram as a .hst file");
    a->read.declare(app, ReadOptions::kJson | ReadOptions::kItem | ReadOptions::kFlat | ReadOptions::kGrid, false);
    // Replaces the --json help text that read.declare set, to describe the array form.
    app.get_option("--json")->description("print an array with one object per series");
    return [&app, a] {
        const std::optional<Rect> rect = parseRect(a->rect, "--rect");
        a->read.take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 1) die("histogram wants IN (see tarnu-cli histogram --help)");
        auto docs = openOrDie(args[0], a->read.questions, a->read.itemNumber);
        const CImageDoc& doc = *docs[0];
        const CDIB& d = doc.image();
        // Right and bottom are exclusive, so they may equal the image size: on a 100 x 80 image,
        // 0,0,100,80 is accepted and 0,0,101,80 fails.
        if (rect &&
            (rect->empty() || rect->left < 0 || rect->top < 0 || rect->right > d.width() || rect->bottom > d.height()))
            die("--rect must have an area inside the " + std::to_string(d.width()) + " x " +
                std::to_string(d.height()) + " image");
        HistogramSource src;
        src.channels = channelsOf(doc);
        // With no --rect, an empty Rect{} is passed; the help text describes this as counting the
        // whole image.
        src.selection = rect.value_or(Rect{});
        src.title = doc.DisplayName();
        // For a set, the channels of the first document are replaced by one image per member, and
        // the set path becomes the title.
        if (isSetPath(args[0])) {
            // A set gives one series per image, named after it.
            src.channels.clear();
            for (const auto& member : docs) {
                src.channels.push_back(&member->image());
                src.seriesNames.push_back(member->DisplayName());
            }
            src.title = args[0];
        }
        CHistDoc hist;
        if (Result r = hist.MakeFromImages(src); !r) die(args[0] + ": " + r.text());
        if (a->read.json) {
            // One series a line after the first, as the array has always been printed.
            std::string o = "[";
            for (int s = 0; s < hist.SeriesCount(); ++s) {
                const HistSeries& h = hist.Series(s);
                const CurveStatistics& st = hist.Statistics(CHistDoc::CurveIndex(s, false));
                Json j;
                j["start"] = jsonNumber(h.start);
                j["width"] = jsonNumber(h.width);
                j["counts"] = h.counts;
                j["total"] = jsonNumber(hist.Total(s));
                j["mean"] = jsonNumber(st.mean);
                j["std_dev"] = jsonNumber(st.stdDev);
                j["skewness"] = jsonNumber(st.skewness);
                j["kurtosis"] = jsonNumber(st.kurtosis);
                j["entropy"] = jsonNumber(st.entropy);
                o += (s ? ",\n " : "") + jsonText(j);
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
        // The .hst file is saved only after the printout, so a failed save exits with an error
        // after the output has been printed.
        if (a->out)
            if (Result w = hist.OnSaveDocument(*a->out); !w) die(*a->out + ": " + w.text());
        return 0;
    };
}

CommandRun declareTransect(CLI::App& app) {
    app.description("usage: tarnu-cli transect IN X0,Y0,X1,Y1 [--out FILE.tsc] [--flat ...] [--item N]\n"
                    "The values of the first image read along the line from pixel (X0, Y0) to pixel (X1, Y1),\n"
                    "both included: one line per sample with its index and the value of each channel (\"?\"\n"
                    "for a null or a pixel outside the image). --out also saves the transect as a .tsc file.\n");
    app.add_option("IN")->description("the image read");
    app.add_option("LINE")
        ->option_text("X0,Y0,X1,Y1")
        ->description("the line's first and last pixels; they may lie outside the image");
    auto a = std::make_shared<ChartArgs>();
    addText(app, "--out", a->out, "FILE.tsc", "also save the transect as a .tsc file");
    a->read.declare(app, ReadOptions::kItem | ReadOptions::kFlat | ReadOptions::kGrid, false);
    return [&app, a] {
        a->read.take();
        const std::vector<std::string> args = givenArguments(app);
        if (args.size() != 2) die("transect wants IN and X0,Y0,X1,Y1 (see tarnu-cli transect --help)");
        const auto v = parseInts(args[1], "the line");
        if (v.size() != 4) die("the line wants X0,Y0,X1,Y1");
        // Moves an end one pixel past the given end in the direction of travel, so the Line it
        // builds stops just beyond the last pixel and that pixel is included: 10 to 20 gives 21,
        // 20 to 10 gives 9, and an axis that does not move keeps its value.
        auto beyond = [](int from, int to) { return to > from ? to + 1 : (to < from ? to - 1 : to); };
        // The differences are taken in 64 bits so that extreme ints cannot overflow. A span of
        // 65534 gives 65535 samples and is accepted; a span of 65535 or more is refused before the
        // image is opened.
        if (std::max(std::llabs(std::int64_t{v[2]} - v[0]), std::llabs(std::int64_t{v[3]} - v[1])) >= 0xFFFF)
            die("the line is too long for a transect (at most 65535 samples)");
        auto docs = openOrDie(args[0], a->read.questions, a->read.itemNumber);
        const CImageDoc& doc = *docs[0];
        TransectSource src;
        src.channels = channelsOf(doc);
        src.line = Line{v[0], v[1], beyond(v[0], v[2]), beyond(v[1], v[3])};
        src.coords = doc.coords();
        src.title = doc.DisplayName();
        CTransectDoc tsc;
        if (Result r = tsc.MakeFromImages(src); !r) die(args[0] + ": " + r.text());
        // One line per sample index, with a tab-separated value for each series; NaN (a null or a
        // pixel off the image) prints as "?".
        for (int i = 0; i < tsc.Items(); ++i) {
            std::printf("%d", i);
            for (int s = 0; s < tsc.SeriesCount(); ++s) {
                const double x = tsc.Series(s).samples[static_cast<std::size_t>(i)];
                if (std::isnan(x)) std::printf("\t?");
                else std::printf("\t%.10g", x);
            }
            std::printf("\n");
        }
        if (a->out)
            if (Result w = tsc.OnSaveDocument(*a->out); !w) die(*a->out + ": " + w.text());
        return 0;
    };
}

} // namespace

const Command kHistogramCommand{"histogram", "IN [--rect ...]", "class counts and statistics (--json, --out FILE.hst)",
                                &declareHistogram};
const Command kTransectCommand{"transect", "IN X0,Y0,X1,Y1", "the values along a line (--out FILE.tsc)",
                               &declareTransect};

} // namespace tarnu::cli
