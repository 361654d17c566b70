// Mean, median, Sobel and the distance transform on a real Landsat band beside SciPy's
// uniform_filter, median_filter, sobel and distance_transform_edt (run through /usr/bin/python3):
// the inner area is the same up to float rounding. Skips when SciPy or the sample is missing.
#include "filters/filter_op.h"
#include "image/image_doc.h"
#include "image/row_convert.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tarnu;

namespace {

// Reads the band and the features as h by w bytes and writes each SciPy result as raw float64 in
// row order. The (3, 5) size is 3 rows by 5 columns, which matches the mean5x3 case below. The
// distance transform runs on features != 1, so it measures each pixel's distance to the nearest
// feature pixel.
const char* kScript = R"(
import sys
import numpy as np
import scipy.ndimage as ndi
w, h, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
band = np.fromfile(folder + "/band.raw", dtype=np.uint8).reshape(h, w)
features = np.fromfile(folder + "/features.raw", dtype=np.uint8).reshape(h, w)
f = band.astype(np.float64)
ndi.uniform_filter(f, 3).tofile(folder + "/mean3.raw")
ndi.uniform_filter(f, (3, 5)).tofile(folder + "/mean5x3.raw")
ndi.median_filter(band, 3).astype(np.float64).tofile(folder + "/median3.raw")
ndi.median_filter(band, (5, 5)).astype(np.float64).tofile(folder + "/median5.raw")
(np.abs(ndi.sobel(f, 0)) + np.abs(ndi.sobel(f, 1))).tofile(folder + "/sobel.raw")
ndi.distance_transform_edt(features != 1).tofile(folder + "/distance.raw")
)";

// A missing or short file gives an empty vector instead of partial data, so the size assertion in
// the test catches it.
std::vector<double> readDoubles(const std::string& path, std::size_t n) {
    std::vector<double> v(n);
    std::ifstream f(path, std::ios::binary);
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(double)));
    if (!f) v.clear();
    return v;
}

// Each row is converted through its raw data kind when the image has one, and as unsigned
// otherwise, so the byte band and the float outputs land on one double scale.
std::vector<double> storedValues(const CDIB& d) {
    const PackedBitmap& b = d.dataBlock();
    std::vector<double> v(static_cast<std::size_t>(d.width()) * static_cast<std::size_t>(d.height()));
    for (int y = 0; y < d.height(); ++y)
        convertRow(b.row(y).data(), b.bits(), d.hasRaw() ? d.dataKind() : DataKind::Unsigned, d.width(),
                   v.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width()));
    return v;
}

} // namespace

TEST(FilterScipy, RealBandMatchesScipyInTheInnerArea) {
    const std::string sample = std::string(TARNU_TEST_DATA_DIR) + "/tiff/L7_ETMs.tif";
    // A missing sample fails the test, while a missing SciPy only skips it.
    if (!std::filesystem::exists(sample)) FAIL() << "sample " << sample << " is missing";
    if (std::system("/usr/bin/python3 -c 'import numpy, scipy.ndimage' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy (python3-scipy) is missing";

    OpenQuestions q;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    ASSERT_TRUE(OpenImageFile(sample, q, docs).ok());
    ASSERT_FALSE(docs.empty());
    const CDIB& band = docs[0]->image();
    ASSERT_EQ(band.formatCode(), 8);
    const int w = band.width(), h = band.height();
    const std::vector<double> values = storedValues(band);
    // Features for the distance transform: the brightest pixels of the band, as value 1.
    double top = 0;
    for (double v : values) top = std::max(top, v);
    std::vector<double> fv(values.size());
    // Pixels within 10 of the maximum become features. For example, with a maximum of 255, every
    // value from 245 up is 1.
    for (std::size_t i = 0; i < values.size(); ++i) fv[i] = values[i] >= top - 10 ? 1 : 0;
    const CDIB features = test::makeImage(w, h, 8, fv);

    test::TempDir dir;
    {
        // The block scope closes these streams, so the files are flushed before Python reads them.
        std::ofstream b(dir.path("band.raw"), std::ios::binary), f(dir.path("features.raw"), std::ios::binary);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The band values come from an 8-bit image, so each one fits in a single byte.
            b.put(static_cast<char>(values[i]));
            f.put(static_cast<char>(fv[i]));
        }
        std::ofstream s(dir.path("script.py"));
        s << kScript;
    }
    // The paths are quoted because the command goes through the shell.
    const std::string cmd = "/usr/bin/python3 " + test::quote(dir.path("script.py")) + " " + std::to_string(w) + " " +
                            std::to_string(h) + " " + test::quote(dir.dir().string());
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    struct Case {
        const char* file;
        FilterKind kind;
        int columns, rows;
        double tolerance; // relative to max(1, |value|)
    };
    const Case cases[] = {
        {"mean3.raw", FilterKind::Mean, 3, 3, 1e-6},  {"mean5x3.raw", FilterKind::Mean, 5, 3, 1e-6},
        {"median3.raw", FilterKind::Median, 3, 3, 0}, {"median5.raw", FilterKind::Median, 5, 5, 0},
        {"sobel.raw", FilterKind::Sobel, 3, 3, 0},    {"distance.raw", FilterKind::Distance, 1, 1, 1e-6},
    };
    for (const Case& c : cases) {
        FilterParams p;
        p.kind = c.kind;
        p.columns = c.columns;
        p.rows = c.rows;
        p.outputFormat = 34; // float output: no rounding to the 8-bit type
        CDIB out;
        // Only the distance case runs on the feature mask; every other case filters the band
        // itself.
        ASSERT_TRUE(runFilter(c.kind == FilterKind::Distance ? features : band, p, nullptr, out).ok());
        const std::vector<double> got = storedValues(out);
        const std::vector<double> want = readDoubles(dir.path(c.file), values.size());
        ASSERT_EQ(want.size(), got.size()) << c.file;
        // Pixels within half a kernel of the edge are skipped, because boundary handling may
        // differ there. For a 5x3 mean, c2 is 2 and r2 is 1, so x runs from 2 to w-3.
        const int c2 = p.kernelColumns() / 2, r2 = p.kernelRows() / 2;
        int bad = 0;
        // bad stops the scan after five mismatches, which keeps the failure output short.
        for (int y = r2; y < h - r2 && bad < 5; ++y)
            for (int x = c2; x < w - c2 && bad < 5; ++x) {
                const std::size_t i =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
                // Float output: compare with the reference as a single.
                const double e = static_cast<float>(want[i]);
                // With a tolerance of 1e-6, a reference of 200 allows 2e-4, and anything below 1
                // allows 1e-6. Median and Sobel must match exactly.
                if (std::abs(got[i] - e) > c.tolerance * std::max(1.0, std::abs(e))) {
                    ++bad;
                    ADD_FAILURE() << c.file << " at " << x << "," << y << ": " << got[i] << " against " << want[i];
                }
            }
    }
}
