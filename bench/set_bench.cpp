// Sets on screen: a stack of six generated 4000 x 4000 16-bit bands in a set frame at fit zoom,
// stepped one image at a time, and a colour composite of three of them shown in an image frame.
// Prints one JSON line per measurement (best of several runs, milliseconds). Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/set_bench
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "image/image_doc.h"
#include "sets/multi_image_doc.h"
#include "sets/ui/multi_image_frame.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tarnu;

namespace {

constexpr int kSide = 4000;
constexpr int kBands = 6;

std::unique_ptr<CImageDoc> band(int k) {
    CDIB image;
    if (!image.AllocateImage(kSide, kSide, 16)) return nullptr;
    ValueStats stats;
    for (int y = 0; y < kSide; ++y) {
        auto row = image.raw().row(y);
        for (int x = 0; x < kSide; ++x) {
            const auto v = static_cast<std::uint16_t>((x * 7 + y * 13 + k * 997) % 4096);
            std::memcpy(row.data() + 2 * x, &v, 2);
        }
    }
    stats.add(0);
    stats.add(4095);
    image.setStats(stats);
    image.DeriveDisplayRange();
    image.BuildDisplay(image.displayLower(), image.displayUpper(), 0, 256, nullptr);
    auto doc = std::make_unique<CImageDoc>();
    doc->image().MoveFrom(image);
    doc->SetName("band " + std::to_string(k + 1));
    return doc;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::unique_ptr<CImageDoc>> docs;
    for (int k = 0; k < kBands; ++k) {
        docs.push_back(band(k));
        if (!docs.back()) return 1;
    }
    CMultiImageDoc set;
    for (auto& d : docs) set.AddImage(*d);
    set.Layout();
    CMultiImageFrame frame(set, nullptr);
    frame.resize(1000, 800);
    frame.show();
    QApplication::processEvents();

    // A step: the next image is shown and its view repaints at fit zoom.
    double best = 1e9;
    for (int i = 0; i < 3 * kBands; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        frame.step(1);
        frame.activeView()->viewport()->repaint();
        best = std::min(best, ms(std::chrono::steady_clock::now() - t0));
    }
    std::printf("{\"measure\": \"stack step and repaint at fit zoom\", \"images\": %d, \"side\": %d, \"ms\": %.3f}\n",
                kBands, kSide, best);

    // A composite of three open bands: made, put in an image frame and painted.
    double composite = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<CImageDoc> comp;
        if (!CImageDoc::MakeComposite(*docs[3], *docs[2], *docs[1], comp)) return 1;
        auto window = std::make_unique<CImageFrame>(*comp, nullptr);
        window->resize(1000, 800);
        window->show();
        window->activeView()->setFit(true);
        window->activeView()->viewport()->repaint();
        composite = std::min(composite, ms(std::chrono::steady_clock::now() - t0));
        window.reset();
    }
    std::printf("{\"measure\": \"composite of three open bands shown\", \"side\": %d, \"ms\": %.3f}\n", kSide,
                composite);
    return 0;
}
