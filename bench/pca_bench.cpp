// Timings of principal components and scattergrams in-process on generated 16-bit bands: a PCA
// of six 2000 x 2000 bands (the analysis alone, and the analysis with all six component images
// as 32-bit floats) and the scattergram of two 4000 x 4000 bands. Writes the bands into DIR (the
// six as native files with a ".set" listing them, as one raw block for NumPy and, with --tiff,
// as one six-band TIFF for command-line peers; the two scattergram bands as raw blocks) and
// prints one JSON object per measurement (best of several runs), for bench/pca.py.
#include "analysis/pca.h"
#include "analysis/scatter_op.h"
#include "image/image_doc.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// There are six PCA bands of 2000 x 2000. The two scattergram bands are 4000 x 4000.
constexpr int kPcaSize = 2000, kPcaBands = 6, kScatterSize = 4000;

double bestOf(int runs, const std::function<void()>& fn) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

/// Band b of a scene of size x size: a shared pattern (two gradients and a checker of fields)
/// weighted per band, plus noise of its own, so that the bands correlate as a real scene's do.
CImageDoc makeBand(int size, int b) {
    CImageDoc doc;
    PackedBitmap display = PackedBitmap::allocate(size, size, 8);
    PackedBitmap raw = PackedBitmap::allocate(size, size, 16);
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(b) * 7919u;
    ValueStats stats;
    for (int y = 0; y < size; ++y) {
        std::byte* row = raw.row(y).data();
        for (int x = 0; x < size; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Fields are blocks of 97 x 89 pixels, each given a level from 0 to 22.
            const int field = ((x / 97) * 31 + (y / 89) * 17) % 23;
            // The shared pattern runs from 0 to 3999 + 22 x 400 = 12799 and is the same for every
            // band.
            const int shared = (x * 3 + y * 2) % 4000 + field * 400;
            // Band b scales the pattern by (b + 2) / 3 and adds noise below 2000 + 500 b. For b =
            // 5 the largest value is 8000 + 89593 / 3 + 4499 = 8000 + 29864 + 4499 = 42363, so the
            // clamp to 65535 is never reached for the bands built here.
            const int v =
                8000 + shared * (b + 2) / 3 + static_cast<int>(state % (2000u + 500u * static_cast<unsigned>(b)));
            const auto s = static_cast<std::uint16_t>(std::min(v, 65535));
            std::memcpy(row + 2 * x, &s, 2);
        }
    }
    // Only 0 and 65535 enter the statistics, which sets the recorded range to the full 16 bits
    // without a pass over the pixels.
    stats.add(0);
    stats.add(65535);
    doc.SetImage(std::move(display), 16, std::move(raw), DataKind::Unsigned, &stats);
    return doc;
}

// Writes the bands one after another, each row by row, as 2-byte samples. Once a write falls
// short, ok stays false and the && skips every later write.
bool writeRaw(const std::string& path, const std::vector<const CDIB*>& bands) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const CDIB* d : bands)
        for (int y = 0; y < d->height(); ++y)
            ok = ok && std::fwrite(d->raw().row(y).data(), 2, static_cast<std::size_t>(d->width()), f) ==
                           static_cast<std::size_t>(d->width());
    return std::fclose(f) == 0 && ok;
}

/// A little-endian TIFF of the bands as the samples of each pixel (contiguous), one strip per
/// row, uncompressed.
bool writeTiff(const std::string& path, const std::vector<const CDIB*>& bands) {
    // Samples are interleaved per pixel (band 1, band 2, ...), and width and height come from the
    // first band.
    const unsigned n = static_cast<unsigned>(bands.size());
    const unsigned w = static_cast<unsigned>(bands[0]->width()), h = static_cast<unsigned>(bands[0]->height());
    std::vector<std::uint8_t> b;
    auto u16 = [&](unsigned v) {
        b.push_back(v & 0xFF);
        b.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](unsigned v) {
        for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
    };
    // For six 2000 x 2000 bands a row is 24000 bytes. Offsets start at 48,000,008, counts at
    // 48,008,008, the two per-sample arrays at 48,016,008 and 48,016,020, and the directory at
    // 48,016,032.
    const unsigned rowBytes = 2 * w * n;
    const unsigned dataAt = 8;
    const unsigned offsetsAt = dataAt + rowBytes * h;
    const unsigned countsAt = offsetsAt + 4 * h;
    const unsigned bitsAt = countsAt + 4 * h;
    const unsigned formatAt = bitsAt + 2 * n;
    const unsigned ifdAt = formatAt + 2 * n;
    // The directory takes 2 + 11 x 12 + 4 = 138 bytes, so 200 spare bytes cover it without a
    // reallocation.
    b.reserve(ifdAt + 200);
    b.insert(b.end(), {'I', 'I'});
    u16(42);
    u32(ifdAt);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (const CDIB* d : bands) {
                const std::byte* p = d->raw().row(static_cast<int>(y)).data() + 2 * x;
                b.push_back(std::to_integer<std::uint8_t>(p[0]));
                b.push_back(std::to_integer<std::uint8_t>(p[1]));
            }
    for (unsigned y = 0; y < h; ++y) u32(dataAt + rowBytes * y);
    for (unsigned y = 0; y < h; ++y) u32(rowBytes);
    // These are the per-sample arrays of 16 bits and unsigned format. Six SHORTs take 12 bytes and
    // cannot fit in a directory entry, so tags 258 and 339 point at them.
    for (unsigned i = 0; i < n; ++i) u16(16);
    for (unsigned i = 0; i < n; ++i) u16(1);
    struct Tag {
        unsigned tag, type, count, value;
    };
    // Ascending tag order, as TIFF requires. Samples per pixel is n, and planar configuration 1
    // keeps a pixel's samples together.
    const Tag tags[] = {{256, 4, 1, w},        {257, 4, 1, h},         {258, 3, n, bitsAt},  {259, 3, 1, 1},
                        {262, 3, 1, 1},        {273, 4, h, offsetsAt}, {277, 3, 1, n},       {278, 4, 1, 1},
                        {279, 4, h, countsAt}, {284, 3, 1, 1},         {339, 3, n, formatAt}};
    u16(sizeof tags / sizeof tags[0]);
    for (const Tag& t : tags) {
        u16(t.tag);
        u16(t.type);
        u32(t.count);
        // A single SHORT is left-justified in the four-byte field. Anything else is written as a
        // LONG, holding the value or an array's offset.
        if (t.type == 3 && t.count == 1) {
            u16(t.value);
            u16(0);
        } else {
            u32(t.value);
        }
    }
    u32(0);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// Prints the message on stderr and returns 2, which main passes on as its exit status.
int fail(const std::string& what) {
    std::fprintf(stderr, "pca_bench: %s\n", what.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp";
    bool tiff = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tiff") == 0) tiff = true;
        else dir = argv[i];
    }
    std::vector<CImageDoc> bands;
    std::vector<const CDIB*> data;
    std::string setText;
    // All six documents are built before any pointer is taken, since growing the vector may move
    // them and leave earlier pointers dangling.
    for (int b = 0; b < kPcaBands; ++b) bands.push_back(makeBand(kPcaSize, b));
    for (int b = 0; b < kPcaBands; ++b) {
        data.push_back(&bands[static_cast<std::size_t>(b)].image());
        const std::string name = "pca" + std::to_string(b + 1) + ".dat";
        if (Result r = bands[static_cast<std::size_t>(b)].OnSaveDocument(dir + "/" + name, 3); !r)
            return fail("cannot write " + name + ": " + r.text());
        setText += name + "\n";
    }
    if (FILE* f = std::fopen((dir + "/pca.set").c_str(), "w")) {
        std::fputs(setText.c_str(), f);
        std::fclose(f);
    } else {
        return fail("cannot write pca.set");
    }
    if (!writeRaw(dir + "/pca_bands.raw", data)) return fail("cannot write pca_bands.raw");
    if (tiff && !writeTiff(dir + "/pca_bands.tif", data)) return fail("cannot write pca_bands.tif");

    PCAResult result;
    // The analysis alone: default options, prepare, then run into an empty image. The last run's
    // result supplies the pixel count, sweeps and eigenvalues printed below.
    const double analysis = bestOf(5, [&] {
        CPCAOp op;
        op.setInputs(data);
        op.setOptions({});
        if (!op.prepare("Principal component").ok()) std::abort();
        CDIB none;
        if (!op.run(none).ok()) std::abort();
        result = op.result();
    });
    std::printf("{\"name\": \"pca_analysis\", \"seconds\": %.6f, \"pixels\": %lld, \"sweeps\": %d}\n", analysis,
                result.pixels, result.sweeps);
    std::fflush(stdout);
    // The analysis plus all six component images in output format 34. A run that returns fewer
    // than six images aborts.
    const double all = bestOf(5, [&] {
        PCAOptions options;
        options.components = kPcaBands;
        options.outputFormat = 34;
        PCAResult r;
        std::vector<CDIB> components;
        if (!RunPCA(data, options, {}, nullptr, r, components).ok() || components.size() != kPcaBands) std::abort();
    });
    // The eigenvalues come from the first measurement's result. %.17g prints each double with
    // enough digits to read it back exactly.
    std::printf("{\"name\": \"pca_all_components\", \"seconds\": %.6f, \"eigenvalues\": [", all);
    for (std::size_t j = 0; j < result.eigenvalues.size(); ++j)
        std::printf("%s%.17g", j ? ", " : "", result.eigenvalues[j]);
    std::printf("]}\n");
    std::fflush(stdout);
    // The six bands are freed before the two larger bands are made. data is cleared too, since its
    // pointers would dangle.
    bands.clear();
    data.clear();

    // Pattern bands 1 and 4 at 4000 x 4000, so x and y correlate but differ in scale and noise.
    CImageDoc x = makeBand(kScatterSize, 1), y = makeBand(kScatterSize, 4);
    if (!writeRaw(dir + "/scatter_x.raw", {&x.image()}) || !writeRaw(dir + "/scatter_y.raw", {&y.image()}))
        return fail("cannot write the scattergram bands");
    CDIB counts;
    ScatterClasses classes;
    const double scatter = bestOf(5, [&] {
        if (!MakeScattergram(x.image(), y.image(), {}, nullptr, counts, classes).ok()) std::abort();
    });
    // Adds up every cell of counts as a 32-bit count, copied out with memcpy so no read is
    // unaligned. The total is printed with the bin layout so the peer can compare.
    double total = 0;
    for (int r = 0; r < counts.height(); ++r)
        for (int c = 0; c < counts.width(); ++c) {
            std::uint32_t v;
            std::memcpy(&v, counts.raw().row(r).data() + 4 * c, 4);
            total += v;
        }
    std::printf("{\"name\": \"scattergram\", \"seconds\": %.6f, \"columns\": %d, \"rows\": %d, \"x_start\": %.17g, "
                "\"x_width\": %.17g, \"y_start\": %.17g, \"y_width\": %.17g, \"total\": %.0f}\n",
                scatter, counts.width(), counts.height(), classes.xStart, classes.xWidth, classes.yStart,
                classes.yWidth, total);
    return 0;
}
