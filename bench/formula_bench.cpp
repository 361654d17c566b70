// Timings of formula evaluation in-process on two generated 4000 x 4000 16-bit bands: a
// normalised difference to a float result and an if-chain of three branches. Writes the bands
// as native files (and, with --tiff, as uncompressed TIFFs for command-line peers) into DIR and
// prints one JSON object per measurement (best of several runs), for bench/formulas.py.
#include "base/byte_source.h"
#include "formula/formula_compiler.h"
#include "formula/formula_eval.h"
#include "image/image_doc.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// Two bands of 4000 x 4000, 16,000,000 pixels each, which is the figure the throughput in main
// divides by.
constexpr int kW = 4000, kH = 4000;

double bestOf(int runs, const std::function<void()>& fn) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

/// A band of smooth gradients plus noise, different for each seed.
CImageDoc makeBand(int seed) {
    CImageDoc doc;
    PackedBitmap display = PackedBitmap::allocate(kW, kH, 8);
    PackedBitmap raw = PackedBitmap::allocate(kW, kH, 16);
    // The seed is scaled by 7919, so each band starts the xorshift state at a different point. The
    // three shifts below advance it.
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed) * 7919u;
    ValueStats stats;
    for (int y = 0; y < kH; ++y) {
        std::byte* row = raw.row(y).data();
        for (int x = 0; x < kW; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The gradient slopes depend on seed: 5 and 3 for band 1, 6 and 5 for band 2. The
            // largest value is 4095 x 8 + 4095 = 36855.
            const auto v =
                static_cast<std::uint16_t>(((x * (5 + seed) + y * (3 + 2 * seed)) % 4096) * 8 + (state & 4095));
            // memcpy stores the sample without relying on the row's alignment, in the machine's
            // byte order.
            std::memcpy(row + 2 * x, &v, 2);
        }
    }
    // Only 0 and 65535 go into the statistics, so the recorded range is the full 16 bits without a
    // pass over the pixels.
    stats.add(0);
    stats.add(65535);
    doc.SetImage(std::move(display), 16, std::move(raw), DataKind::Unsigned, &stats);
    return doc;
}

/// Baseline TIFF: little-endian, one strip per row, uncompressed 16-bit grey.
bool writeTiff(const std::string& path, const CDIB& img) {
    std::vector<std::uint8_t> b;
    auto u16 = [&](unsigned v) {
        b.push_back(v & 0xFF);
        b.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](unsigned v) {
        for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
    };
    // Layout: the 8-byte header, pixel rows from byte 8, strip offsets, strip byte counts, then
    // the directory. For 4000 x 4000 these start at 32,000,008, 32,016,008 and 32,032,008.
    const unsigned rowBytes = 2 * kW;
    const unsigned dataAt = 8;
    const unsigned offsetsAt = dataAt + rowBytes * kH;
    const unsigned countsAt = offsetsAt + 4 * kH;
    const unsigned ifdAt = countsAt + 4 * kH;
    // 'II' and 42 mark a little-endian TIFF. The next four bytes give the directory's offset.
    b.insert(b.end(), {'I', 'I'});
    u16(42);
    u32(ifdAt);
    for (int y = 0; y < kH; ++y) {
        const std::byte* row = img.raw().row(y).data();
        for (unsigned i = 0; i < rowBytes; ++i) b.push_back(std::to_integer<std::uint8_t>(row[i]));
    }
    for (int y = 0; y < kH; ++y) u32(dataAt + rowBytes * static_cast<unsigned>(y));
    for (int y = 0; y < kH; ++y) u32(rowBytes);
    struct Tag {
        unsigned tag, type, count, value;
    };
    // The tags go in ascending number, as TIFF requires. They give width, height, 16 bits per
    // sample, no compression, black-is-zero, strip offsets, one sample per pixel, one row per
    // strip, strip byte counts, contiguous planes and unsigned samples.
    const Tag tags[] = {{256, 4, 1, kW},        {257, 4, 1, kH},         {258, 3, 1, 16}, {259, 3, 1, 1},
                        {262, 3, 1, 1},         {273, 4, kH, offsetsAt}, {277, 3, 1, 1},  {278, 4, 1, 1},
                        {279, 4, kH, countsAt}, {284, 3, 1, 1},          {339, 3, 1, 1}};
    u16(sizeof tags / sizeof tags[0]);
    for (const Tag& t : tags) {
        u16(t.tag);
        u16(t.type);
        u32(t.count);
        // A single SHORT sits left-justified in the four-byte value field, padded with zero. Every
        // other entry holds a LONG: the value itself or, for the per-strip arrays, their file
        // offset.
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
    // Returns false if open, write or close fails. The file is still closed after a short write.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp";
    bool tiff = false;
    // --tiff may appear anywhere. Any other argument is taken as the directory, and the last one
    // wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tiff") == 0) tiff = true;
        else dir = argv[i];
    }
    std::vector<CImageDoc> bands;
    for (int b = 0; b < 2; ++b) {
        bands.push_back(makeBand(b));
        const std::string path = dir + "/band" + std::to_string(b + 1) + ".dat";
        if (Result r = bands.back().OnSaveDocument(path, 3); !r) {
            std::fprintf(stderr, "formula_bench: cannot write %s: %s\n", path.c_str(), r.text().c_str());
            return 2;
        }
        if (tiff && !writeTiff(dir + "/band" + std::to_string(b + 1) + ".tif", bands.back().image())) {
            std::fprintf(stderr, "formula_bench: cannot write the TIFF copy\n");
            return 2;
        }
    }
    const struct {
        const char* name;
        const char* text;
    } formulas[] = {
        {"ndvi", "(@2 - @1) / (@2 + @1);"},
        {"ifchain", "if (@1 > @2) @1 - @2 elseif (@1 > 20000) @1 else @2 * 0.5;"},
    };
    for (const auto& f : formulas) {
        CFormulaCompiler compiler;
        // The code treats a return of zero or more as a failure to compile.
        if (compiler.Compile(f.text, f.name) >= 0) {
            std::fprintf(stderr, "formula_bench: %s does not compile\n", f.text);
            return 2;
        }
        // Compiled once, outside the timing. Each run builds a new operation from this code.
        const FormulaCode code = *compiler.code();
        double seconds = bestOf(5, [&] {
            FormulaOperation op;
            if (!op.SetCode(code).ok()) std::abort();
            op.m_images = {&bands[0].image(), &bands[1].image()};
            op.m_options.outputFormat = 34;
            // A run that fails, or yields anything but one result image, aborts rather than
            // printing a time.
            if (!op.Run().ok() || op.Results().size() != 1) std::abort();
        });
        // Throughput is 16,000,000 pixels / seconds / 1e6, so 0.1 s prints 160.0.
        std::printf("{\"name\": \"%s\", \"seconds\": %.6f, \"mpixel_per_s\": %.1f}\n", f.name, seconds,
                    kW * static_cast<double>(kH) / seconds / 1e6);
        std::fflush(stdout);
    }
    return 0;
}
