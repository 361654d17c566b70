// Timings of classification on a generated 2000 x 2000 x 6 scene of 16-bit bands (the same
// bands bench/classify.py gives scikit-learn): the unsupervised run (16 clusters, 16 passes,
// threshold 100 so that every pass runs) and maximum likelihood of 8 classes. Prints one JSON
// object per measurement (best of several runs).
#include "analysis/classify_op.h"
#include "image/dib.h"
#include "image/row_convert.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace tarnu;

namespace {

constexpr int kW = 2000, kH = 2000, kBands = 6, kClasses = 8;

double bestOf(int runs, const std::function<void()>& fn) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

/// Band b: eight vertical stripes of class means plus noise (the generator bench/classify.py
/// repeats: value = 1000 + stripe x 300 x (b % 3 + 1) + normal(0, 200), clamped to 16 bits).
CDIB makeBand(int b, std::mt19937& rng) {
    CDIB d;
    d.AllocateImage(kW, kH, 16);
    std::normal_distribution<double> noise(0, 200);
    std::vector<double> row(kW);
    ValueStats s;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double v = 1000 + (x * kClasses / kW) * 300.0 * (b % 3 + 1) + noise(rng);
            row[static_cast<std::size_t>(x)] = std::clamp(std::round(v), 0.0, 65535.0);
            s.add(row[static_cast<std::size_t>(x)]);
        }
        storeRow(row.data(), 16, DataKind::Unsigned, kW, d.raw().row(y).data());
    }
    d.setStats(s);
    return d;
}

} // namespace

int main() {
    std::mt19937 rng(1);
    std::vector<CDIB> bands;
    for (int b = 0; b < kBands; ++b) bands.push_back(makeBand(b, rng));
    std::vector<const CDIB*> inputs;
    for (const CDIB& d : bands) inputs.push_back(&d);

    const double unsup = bestOf(3, [&] {
        ClassifyOptions o;
        o.unsupervised = true;
        o.classes = 16;
        o.maxPasses = 16;
        o.threshold = 100;
        CClassifyOp op(o);
        op.setInputs(inputs);
        CDIB out;
        (void)op.run(out);
    });
    std::printf("{\"name\": \"kmeans_16x16\", \"seconds\": %.4f}\n", unsup);
    const double ml = bestOf(5, [&] {
        ClassifyOptions o;
        o.method = ClassifyMethod::MaximumLikelihood;
        o.classes = kClasses;
        o.probability = 0.95;
        CClassifyOp op(o);
        op.setInputs(inputs);
        for (int c = 0; c < kClasses; ++c)
            op.addTrainingArea({c * kW / kClasses + 20, 100, c * kW / kClasses + 120, 200}, c);
        CDIB out;
        (void)op.run(out);
    });
    std::printf("{\"name\": \"maxlike_8\", \"seconds\": %.4f}\n", ml);
    return 0;
}
