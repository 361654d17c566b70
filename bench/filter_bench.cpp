// Timings of the spatial filters on a generated 4000 x 4000 16-bit scene, in-process (the
// filter run with its output image, statistics and display), best of several runs. Prints
// one JSON object per filter so that bench/filters.py can set them beside OpenCV and SciPy
// doing the same work on the same pixels. With --write DIR it also writes the scene and its
// feature image as native .dat files and as raw little-endian .raw files for the
// command-line peers.
#include "filters/filter_op.h"
#include "image/image_doc.h"
#include "image/row_convert.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

/// Best wall time and best processor time (all threads together) of several runs. On a
/// machine shared with other work the processor time is the steadier of the two.
std::pair<double, double> bestOf(int runs, const std::function<void()>& fn) {
    double best = 1e30, bestCpu = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double c0 = cpuNow();
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        bestCpu = std::min(bestCpu, cpuNow() - c0);
    }
    return {best, bestCpu};
}

/// The hash of the scene's noise; bench/filters.py computes the same in uint32.
std::uint32_t hashOf(std::uint32_t x, std::uint32_t y) { return (x * 73856093u) ^ (y * 19349663u); }

/// A textured 16-bit scene: a ramp with noise, values 10000..32000.
std::uint16_t sceneValue(int x, int y) {
    return static_cast<std::uint16_t>(10000 + (x * 7 + y * 13) % 20000 +
                                      hashOf(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) % 2001);
}

/// Features (value 1) for the distance transform: about one pixel in a thousand.
std::uint8_t featureValue(int x, int y) {
    return hashOf(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) % 1000 == 0 ? 1 : 0;
}

CDIB makeImage(int w, int h, int code, const std::function<double(int, int)>& value) {
    CDIB d;
    if (!d.AllocateImage(w, h, code)) {
        std::fprintf(stderr, "filter_bench: out of memory\n");
        std::exit(2);
    }
    PackedBitmap& b = d.hasRaw() ? d.raw() : d.display();
    std::vector<double> row(static_cast<std::size_t>(w));
    ValueStats s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = value(x, y);
        storeRow(row.data(), formatBits(code), formatKind(code), w, b.row(y).data());
        for (double v : row) s.add(v);
    }
    d.setStats(s);
    d.DeriveDisplayRange();
    if (d.hasRaw()) d.BuildDisplay(d.displayLower(), d.displayUpper(), 0, 256, nullptr);
    return d;
}

void writeRaw(const std::string& path, const CDIB& d) {
    std::ofstream f(path, std::ios::binary);
    const PackedBitmap& b = d.dataBlock();
    const std::size_t lineBytes = static_cast<std::size_t>(d.width()) * static_cast<std::size_t>(b.bits() / 8);
    for (int y = 0; y < d.height(); ++y)
        f.write(reinterpret_cast<const char*>(b.row(y).data()), static_cast<std::streamsize>(lineBytes));
}

void writeDat(const std::string& path, CDIB& d) {
    CImageDoc doc;
    doc.image().MoveFrom(d);
    if (Result r = doc.OnSaveDocument(path, 3); !r) {
        std::fprintf(stderr, "filter_bench: %s: %s\n", path.c_str(), r.text().c_str());
        std::exit(2);
    }
    d.MoveFrom(doc.image());
}

} // namespace

int main(int argc, char** argv) {
    int size = 4000, runs = 5;
    std::string writeDir, only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) size = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (a == "--write" && i + 1 < argc) writeDir = argv[++i];
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else {
            std::fprintf(stderr, "usage: filter_bench [--size N] [--runs R] [--write DIR] [--only NAME]\n");
            return 2;
        }
    }
    CDIB scene = makeImage(size, size, 16, [](int x, int y) { return sceneValue(x, y); });
    CDIB features = makeImage(size, size, 8, [](int x, int y) { return featureValue(x, y); });
    if (!writeDir.empty()) {
        writeRaw(writeDir + "/scene.raw", scene);
        writeRaw(writeDir + "/features.raw", features);
        writeDat(writeDir + "/scene.dat", scene);
        writeDat(writeDir + "/features.dat", features);
    }

    struct Case {
        const char* name;
        FilterKind kind;
        int columns, rows;
    };
    const Case cases[] = {
        {"mean3x3", FilterKind::Mean, 3, 3},         {"mean5x5", FilterKind::Mean, 5, 5},
        {"sobel", FilterKind::Sobel, 3, 3},          {"laplace", FilterKind::Laplace, 3, 3},
        {"roberts", FilterKind::Roberts, 2, 2},      {"custom3x3", FilterKind::Custom, 3, 3},
        {"median3x3", FilterKind::Median, 3, 3},     {"median5x5", FilterKind::Median, 5, 5},
        {"majority3x3", FilterKind::Majority, 3, 3}, {"variance3x3", FilterKind::Variance, 3, 3},
        {"lee3x3", FilterKind::Lee, 3, 3},           {"frost3x3", FilterKind::Frost, 3, 3},
        {"distance", FilterKind::Distance, 1, 1},
    };
    {
        // One untimed run first: the worker threads start and the allocator settles.
        FilterParams warm;
        CDIB out;
        (void)runFilter(scene, warm, nullptr, out);
    }
    for (const Case& c : cases) {
        if (!only.empty() && only != c.name) continue;
        FilterParams p;
        p.kind = c.kind;
        p.columns = c.columns;
        p.rows = c.rows;
        if (c.kind == FilterKind::Custom) {
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) p.kernel.at(r, k) = (r == 1 && k == 1) ? 2.0f : 1.0f;
            p.kernel.gain = 10;
        }
        const CDIB& in = c.kind == FilterKind::Distance ? features : scene;
        CDIB out;
        const auto [s, cpu] = bestOf(runs, [&] {
            CDIB result;
            Result r = runFilter(in, p, nullptr, result);
            if (!r) {
                std::fprintf(stderr, "filter_bench: %s: %s\n", c.name, r.text().c_str());
                std::exit(2);
            }
            out.MoveFrom(result);
        });
        // The part of a run that builds the 8-bit display of the result (every run ends with
        // it, whatever the filter), timed again on its own.
        const auto [display, displayCpu] =
            bestOf(runs, [&] { out.BuildDisplay(out.displayLower(), out.displayUpper(), 0, 256, nullptr); });
        std::printf("{\"name\": \"%s\", \"seconds\": %.6f, \"cpu_seconds\": %.6f, \"display_seconds\": %.6f, "
                    "\"mpixels_per_s\": %.1f}\n",
                    c.name, s, cpu, display, static_cast<double>(size) * size / s / 1e6);
        std::fflush(stdout);
    }
    return 0;
}
