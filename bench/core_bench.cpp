// Timings of the core's hot paths on a generated 4000 x 4000 16-bit scene: the native reader
// against a plain read() of the same file, the display build, statistics, the automatic
// stretches, and a 6-band combination. Prints one JSON object per measurement (best of several runs) so that
// bench/compare.py can set them beside NumPy doing the same work on the same files.
#include "analysis/multi_image_op.h"
#include "base/byte_source.h"
#include "image/format_registry.h"
#include "image/image_doc.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarnu;

namespace {

// The scene is 4000 x 4000 samples of 16 bits, so each saved file carries 2 x 4000 x 4000 =
// 32,000,000 pixel bytes (rawBytes in main).
constexpr int kW = 4000, kH = 4000, kBands = 6;

// Runs fn the given number of times and returns the shortest wall time in seconds, so one slow run
// does not skew a result.
double bestOf(int runs, const std::function<void()>& fn) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

// Throughput is bytes / seconds / 1e6, so 32,000,000 bytes in 0.05 s prints 640.0. The flush lets
// a reading script see each line as soon as it is measured.
void report(const char* name, double seconds, double bytes) {
    std::printf("{\"name\": \"%s\", \"seconds\": %.6f, \"mb_per_s\": %.1f}\n", name, seconds, bytes / seconds / 1e6);
    std::fflush(stdout);
}

CImageDoc makeScene(int seed) {
    CImageDoc doc;
    PackedBitmap display = PackedBitmap::allocate(kW, kH, 8);
    PackedBitmap raw = PackedBitmap::allocate(kW, kH, 16);
    // Each band starts the xorshift state from its own seed, so the six files differ in their
    // noise.
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed);
    ValueStats stats;
    for (int y = 0; y < kH; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(raw.row(y).data());
        for (int x = 0; x < kW; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // A diagonal ramp ((x*7 + y*3) % 4096, times 8) plus 12 bits of noise. The largest
            // value is 4095 x 8 + 4095 = 36855, inside 16 bits.
            row[x] = static_cast<std::uint16_t>(((x * 7 + y * 3) % 4096) * 8 + (state & 4095));
        }
    }
    // The statistics get the sixteen values 0, 4096, ..., 61440 rather than the pixels, so
    // building the scene needs no second pass.
    for (int v = 0; v < 65536; v += 4096) stats.add(v);
    doc.SetImage(std::move(display), 3, std::move(raw), DataKind::Unsigned, &stats);
    return doc;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    const double rawBytes = 2.0 * kW * kH;
    std::vector<std::string> paths;
    for (int b = 0; b < kBands; ++b) {
        std::string path = dir + "/scene" + std::to_string(b + 1) + ".dat";
        CImageDoc doc = makeScene(b);
        if (Result r = doc.OnSaveDocument(path); !r) {
            std::fprintf(stderr, "core_bench: cannot write %s: %s\n", path.c_str(), r.text().c_str());
            return 2;
        }
        paths.push_back(path);
    }
    const std::string& scene = paths[0];

    // Holds the whole file with 4096 bytes to spare. Once buf is full, read is asked for zero
    // bytes and returns 0, which ends the loop.
    std::vector<char> buf(static_cast<std::size_t>(rawBytes) + 4096);
    report("plain read()",
           bestOf(5,
                  [&] {
                      // Reads until end of file or an error. The bytes are thrown away, because
                      // only the time is wanted.
                      int fd = ::open(scene.c_str(), O_RDONLY);
                      std::size_t got = 0;
                      ssize_t r;
                      while ((r = ::read(fd, buf.data() + got, buf.size() - got)) > 0)
                          got += static_cast<std::size_t>(r);
                      ::close(fd);
                  }),
           rawBytes);

    report("native read",
           bestOf(5,
                  [&] {
                      // A fresh source and reader are made in each run, so opening and Prepare are
                      // inside the timing. A failed Read aborts rather than printing a time.
                      auto src = FileSource::open(scene);
                      auto reader = kNativeFormat.make();
                      reader->setSource(src.get());
                      reader->Prepare(scene);
                      PackedBitmap display;
                      if (!reader->Read(display)) std::abort();
                  }),
           rawBytes);

    report("open (read + display)",
           bestOf(5,
                  [&] {
                      OpenQuestions q;
                      std::vector<std::unique_ptr<CImageDoc>> docs;
                      if (!OpenImageFile(scene, q, docs)) std::abort();
                  }),
           rawBytes);

    // Every saved band is reopened, so the images used below are as the reader produces them. A
    // failed open ends with exit status 2.
    std::vector<std::unique_ptr<CImageDoc>> bands;
    for (const auto& p : paths) {
        OpenQuestions q;
        std::vector<std::unique_ptr<CImageDoc>> docs;
        if (!OpenImageFile(p, q, docs)) return 2;
        bands.push_back(std::move(docs[0]));
    }
    CDIB& img = bands[0]->image();
    // Each run rebuilds the 8-bit display from the same arguments, so the seven runs do equal
    // work.
    report("BuildDisplay", bestOf(7, [&] { img.BuildDisplay(1000, 30000, 0, 256, nullptr); }), rawBytes);
    report("Statistics",
           bestOf(7,
                  [&] {
                      // volatile keeps the call and its sum from being dropped as unused.
                      volatile double s = img.Statistics(img.wholeRect(), false).sum;
                      (void)s;
                  }),
           rawBytes);

    // The automatic stretches of wide data: histogram of the whole scene, map, display rebuilt.
    const char* stretchNames[] = {"ApplyStretch auto-linear", "ApplyStretch equalize", "ApplyStretch gaussian"};
    // Stretch types 2, 3 and 4 pair, through type - 2, with the three names above. A failed
    // stretch aborts.
    for (int type = 2; type <= 4; ++type) {
        StretchSettings s;
        s.type = type;
        report(stretchNames[type - 2],
               bestOf(7,
                      [&] {
                          if (!img.ApplyStretch(s)) std::abort();
                      }),
               rawBytes);
    }

    std::vector<const CDIB*> inputs;
    for (auto& d : bands) inputs.push_back(&d->image());
    const std::vector<double> weights = {0.1, 0.2, 0.3, -0.1, 0.25, 0.25};
    // Six bands are read, so throughput counts 6 x 32,000,000 bytes. The weights sum to 0.1 + 0.2
    // + 0.3 - 0.1 + 0.25 + 0.25 = 1.0.
    report("Combine 6 bands",
           bestOf(3,
                  [&] {
                      CDIB out;
                      if (!CMultiImageOp::Combine(inputs, weights, 0, "Combine", nullptr, out)) std::abort();
                  }),
           rawBytes * kBands);
    return 0;
}
