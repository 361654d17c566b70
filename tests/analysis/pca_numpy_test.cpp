// Principal components and scattergrams beside NumPy (run through /usr/bin/python3): on the six
// bands of a real Landsat scene and on random 16-bit bands, the covariance, the eigenvalues (to
// 1e-9 relative), the eigenvectors (up to sign), the component images against the projection,
// and the scattergram counts against numpy.histogram2d with the same class edges. Skips when
// NumPy is missing.
#include "analysis/pca.h"
#include "analysis/scatter_op.h"
#include "image/image_doc.h"
#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// The script reads the n bands as one n x (w*h) array of doubles and takes np.cov, which divides
// by N - 1. It reorders eigh's ascending eigenvalues and their columns to decreasing order, then
// writes the projection vecs.T @ x with no means removed. edges.raw starts with nx, so ex takes
// the nx + 1 x edges and ey the rest. histogram2d's result is indexed [x][y], so its transpose is
// written to give the scattergram's rows-by-y layout.
const char* kScript = R"(
import sys
import numpy as np
n, w, h, folder = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
x = np.fromfile(folder + "/bands.raw", dtype=np.float64).reshape(n, h * w)
c = np.cov(x)
vals, vecs = np.linalg.eigh(c)
order = np.argsort(vals)[::-1]
vals, vecs = vals[order], vecs[:, order]
c.tofile(folder + "/cov.raw")
vals.tofile(folder + "/vals.raw")
vecs.tofile(folder + "/vecs.raw")
(vecs.T @ x).tofile(folder + "/proj.raw")
edges = np.fromfile(folder + "/edges.raw", dtype=np.float64)
nx = int(edges[0]); ex = edges[1:2 + nx]; ey = edges[2 + nx:]
counts, _, _ = np.histogram2d(x[2], x[3], bins=[ex, ey])
counts.T.tofile(folder + "/hist.raw")
)";

// Reads exactly n native-order doubles. A missing or short file leaves the stream failed, and the
// vector is then cleared so callers can test empty().
std::vector<double> readDoubles(const std::string& path, std::size_t n) {
    std::vector<double> v(n);
    std::ifstream f(path, std::ios::binary);
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(double)));
    if (!f) v.clear();
    return v;
}

// Raw native-order doubles with no header, which is what np.fromfile(dtype=np.float64) reads back
// on the same machine.
void writeDoubles(const std::string& path, const std::vector<double>& v) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}

// Flattens an image to row-major doubles. An image without a raw block is read as unsigned samples
// of the bitmap's bit depth.
std::vector<double> valuesOf(const CDIB& d) {
    const PackedBitmap& b = d.dataBlock();
    std::vector<double> v(static_cast<std::size_t>(d.width()) * static_cast<std::size_t>(d.height()));
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), b.bits(), d.hasRaw() ? d.dataKind() : DataKind::Unsigned, d.width(),
                   v.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width()));
    return v;
}

// system returns 0 only when the interpreter exits cleanly, that is, when the import succeeded.
// All output is discarded.
bool haveNumpy() { return std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0; }

/// Runs the PCA (all components, 32-bit float) and a scattergram of bands 3 and 4, and compares
/// both with NumPy's results on the same values.
void compareWithNumpy(const std::vector<const CDIB*>& bands) {
    // Every band is taken to have the first band's size. P is the pixel count of one band.
    const int n = static_cast<int>(bands.size());
    const int w = bands[0]->width(), h = bands[0]->height();
    const std::size_t N = static_cast<std::size_t>(n), P = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Bands are placed back to back, band 0 first, which is the n x P layout the script reshapes.
    std::vector<double> all;
    for (const CDIB* b : bands) {
        const std::vector<double> v = valuesOf(*b);
        all.insert(all.end(), v.begin(), v.end());
    }
    CDIB counts;
    ScatterClasses classes;
    // Bands 3 and 4 (indices 2 and 3) match x[2] and x[3] in the script. The empty Rect and null
    // progress apply to the whole image with no reporting.
    ASSERT_TRUE(MakeScattergram(*bands[2], *bands[3], {}, nullptr, counts, classes).ok());
    const int nx = counts.width(), ny = counts.height();
    // Layout of edges.raw is nx, then nx + 1 x edges, then ny + 1 y edges. For example, xStart 0,
    // xWidth 4 and nx 3 give the x edges 0, 4, 8, 12.
    std::vector<double> edges{static_cast<double>(nx)};
    for (int i = 0; i <= nx; ++i) edges.push_back(classes.xStart + i * classes.xWidth);
    for (int j = 0; j <= ny; ++j) edges.push_back(classes.yStart + j * classes.yWidth);

    test::TempDir dir;
    writeDoubles(dir.path("bands.raw"), all);
    writeDoubles(dir.path("edges.raw"), edges);
    {
        // The inner block closes the file so the script is fully written before python runs it.
        std::ofstream s(dir.path("ref.py"));
        s << kScript;
    }
    // The arguments follow the script's sys.argv order: n, w, h, then the folder.
    const std::string cmd = "/usr/bin/python3 " + test::quote(dir.path("ref.py")) + " " + std::to_string(n) + " " +
                            std::to_string(w) + " " + std::to_string(h) + " " + test::quote(dir.dir().string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // All n components are requested as 32-bit floats, so each one can be checked against the
    // projection within float precision.
    PCAOptions options;
    options.components = n;
    options.outputFormat = 34;
    PCAResult result;
    std::vector<CDIB> components;
    ASSERT_TRUE(RunPCA(bands, options, {}, nullptr, result, components).ok());

    const std::vector<double> cov = readDoubles(dir.path("cov.raw"), N * N);
    const std::vector<double> vals = readDoubles(dir.path("vals.raw"), N);
    const std::vector<double> vecs = readDoubles(dir.path("vecs.raw"), N * N);
    const std::vector<double> proj = readDoubles(dir.path("proj.raw"), N * P);
    // An empty vector means a file was missing or short, so the script failed partway.
    ASSERT_FALSE(cov.empty() || vals.empty() || vecs.empty() || proj.empty());
    // The tolerance is scaled by the largest eigenvalue, because small covariance entries would
    // make a per-entry relative bound too strict.
    for (std::size_t k = 0; k < N * N; ++k) EXPECT_NEAR(result.matrix[k], cov[k], 1e-9 * std::fabs(vals[0]));
    for (std::size_t j = 0; j < N; ++j)
        EXPECT_NEAR(result.eigenvalues[j], vals[j], 1e-9 * std::fabs(vals[j])) << "eigenvalue " << j;
    for (std::size_t j = 0; j < N; ++j) {
        // The sign of an eigenvector is arbitrary: compare with the sign that agrees on the
        // largest element.
        std::size_t big = 0;
        for (std::size_t i = 0; i < N; ++i)
            if (std::fabs(vecs[i * N + j]) > std::fabs(vecs[big * N + j])) big = i;
        // The sign is taken at the largest element, because an element near zero could disagree in
        // sign through rounding alone.
        const double sign = result.eigenvectors[big * N + j] * vecs[big * N + j] < 0 ? -1 : 1;
        for (std::size_t i = 0; i < N; ++i)
            EXPECT_NEAR(sign * result.eigenvectors[i * N + j], vecs[i * N + j], 1e-7) << "vector " << j << " " << i;
        const std::vector<double> got = valuesOf(components[j]);
        double worst = 0, scale = 0;
        for (std::size_t p = 0; p < P; ++p) {
            // The component image carries RunPCA's sign, so it is flipped by the same sign as its
            // eigenvector.
            worst = std::max(worst, std::fabs(sign * got[p] - proj[j * P + p]));
            scale = std::max(scale, std::fabs(proj[j * P + p]));
        }
        // Components are written as 32-bit floats.
        EXPECT_LE(worst, 1e-6 * scale) << "component " << j + 1;
    }

    // The counts are ny rows of nx, matching the transposed histogram.
    const std::vector<double> hist = readDoubles(dir.path("hist.raw"), static_cast<std::size_t>(nx) * ny);
    ASSERT_FALSE(hist.empty());
    std::size_t mismatches = 0;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            std::uint32_t c;
            // Each class count is 4 bytes in the raw row. memcpy reads it without assuming
            // alignment.
            std::memcpy(&c, counts.raw().row(y).data() + 4 * static_cast<std::size_t>(x), 4);
            // Both sides are whole counts, so they are compared exactly.
            mismatches += c != hist[static_cast<std::size_t>(y) * nx + x];
        }
    EXPECT_EQ(mismatches, 0u);
}

} // namespace

TEST(PCANumpy, LandsatBandsMatchNumpy) {
    const std::string sample = std::string(TARNU_TEST_DATA_DIR) + "/tiff/L7_ETMs.tif";
    // A missing sample fails the test, while a missing NumPy only skips it.
    if (!std::filesystem::exists(sample)) FAIL() << "sample " << sample << " is missing";
    if (!haveNumpy()) GTEST_SKIP() << "/usr/bin/python3 with numpy is missing";
    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageFile(sample, q, docs).ok());
    // The sample file opens as six documents, one per band.
    ASSERT_EQ(docs.size(), 6u);
    std::vector<const CDIB*> bands;
    for (const auto& d : docs) bands.push_back(&d->image());
    compareWithNumpy(bands);
}

TEST(PCANumpy, RandomSixteenBitBandsMatchNumpy) {
    if (!haveNumpy()) GTEST_SKIP() << "/usr/bin/python3 with numpy is missing";
    // Correlated bands: a shared signal, a band-specific signal and noise, with nulls nowhere.
    std::mt19937 rng(2024);
    std::normal_distribution<double> g(0, 1);
    const int w = 173, h = 121, n = 5;
    std::vector<std::vector<double>> v(n, std::vector<double>(static_cast<std::size_t>(w * h)));
    for (std::size_t p = 0; p < v[0].size(); ++p) {
        const double shared = g(rng);
        for (int i = 0; i < n; ++i)
            v[static_cast<std::size_t>(i)][p] =
                std::clamp(std::round(20000 + 3000 * shared * (i + 1) + 1500 * g(rng) * (n - i)), 0.0, 65535.0);
    }
    std::vector<CDIB> images;
    for (const auto& b : v) images.push_back(test::makeImage(w, h, 16, b));
    std::vector<const CDIB*> bands;
    for (const CDIB& d : images) bands.push_back(&d);
    compareWithNumpy(bands);
}
