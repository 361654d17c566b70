// libFuzzer driver for the image readers: the input bytes are written to a file and opened as
// the workbench would open them, through the reader of the format named by --reader=KEYWORD
// (a keyword of the format table) or, when it is not given, through the reader the first
// bytes choose. --list prints the keywords of the readers built in, one a line, and exits.
// libFuzzer ignores flags that start with "--", and passes them on to the processes it starts.
// Every answer to the open questions is "yes, the whole image", and browsable files have
// every item listed and read, so that all parsing paths are reached.
#include "image/format_registry.h"
#include "image/image_doc.h"
#include "image/scientific_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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

// The format whose reader every input goes to; null: the one the first bytes choose.
const FormatInfo* g_reader = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        const std::string_view arg = (*argv)[i];
        if (arg == "--list") {
            for (const FormatInfo* f : imageFormats())
                if (f->make()) std::printf("%.*s\n", static_cast<int>(f->keyword.size()), f->keyword.data());
            std::exit(0);
        }
        if (arg.starts_with("--reader=")) {
            g_reader = findImageFormat(arg.substr(9));
            if (!g_reader || !g_reader->make()) {
                std::fprintf(stderr, "%s: no such reader in this build (see --list)\n", (*argv)[i]);
                std::exit(2);
            }
        }
    }
    return 0;
}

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
    if (g_reader) {
        if (!createImageReader(g_reader, handler)) return 0;
    } else {
        std::byte head[kSniffBytes]{};
        const std::size_t got = src->readAt(0, head, sizeof head);
        if (!createImageReader(chooseImageFormat({head, got}, src->size(), path), handler)) return 0;
    }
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
