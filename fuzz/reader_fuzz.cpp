// libFuzzer driver for the image readers: the input bytes are written to a file and opened as
// the workbench would open them, through the reader named at build time (TARNU_FUZZ_READER,
// a Sniffed value) or, when it is not given, through the reader the first bytes choose.
// Every answer to the open questions is "yes, the whole image", and browsable files have
// every item listed and read, so that all parsing paths are reached.
#include "image/image_doc.h"
#include "image/scientific_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace tarnu;

namespace {

class AcceptAll final : public OpenQuestions {
public:
    bool chooseFlatLayout(const std::string&, std::uint64_t length, FlatLayout& l) override {
        // A small square of bytes, so that the flat reader is exercised too.
        l.width = 16;
        l.height = static_cast<int>(std::min<std::uint64_t>(length / 16, 64));
        return l.height > 0;
    }
    bool chooseGrid(GridRequest& g) override { return g.width > 0 && g.width <= 4096 && g.height <= 4096; }
};

std::string tempPath() {
    static std::string path = [] {
        char name[] = "/tmp/tarnu-fuzz-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tempPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    auto src = FileSource::open(path);
    if (!src) return 0;
    AcceptAll q;
    std::unique_ptr<CImageFile> handler;
#ifdef TARNU_FUZZ_READER
    if (!createImageReader(Sniffed::TARNU_FUZZ_READER, handler)) return 0;
#else
    std::byte head[16]{};
    src->readAt(0, head, sizeof head);
    if (!createImageReader(sniffImageFile({head, sizeof head}, src->size()), handler)) return 0;
#endif
    handler->setSource(src.get());
    handler->setQuestions(&q);
    handler->m_path = path;
    if (auto* sci = dynamic_cast<CScientificFile*>(handler.get())) {
        const auto& items = sci->ListItems();
        for (int i = 0; i < static_cast<int>(items.size()) && i < 64; ++i) {
            std::vector<std::unique_ptr<CImageDoc>> docs;
            std::string text;
            (void)OpenBrowserItem(*sci, i, false, q, docs, text);
            (void)OpenBrowserItem(*sci, i, true, q, docs, text);
        }
        return 0;
    }
    if (!handler->Prepare(path)) return 0;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    (void)ReadImageBands(*handler, docs);
    return 0;
}
