#pragma once
// Helpers shared by the file format tests: a memory sink for writers, fixed answers to the
// extraction question, reading hand-built bytes through one reader, and pixel look-ups.
#include "base/byte_source.h"
#include "image/dib.h"
#include "image/image_doc.h"
#include "image/image_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu::test {

/// Collects what a writer writes.
class VectorSink final : public FileSink {
public:
    bool write(const void* data, std::size_t n) override {
        const auto* p = static_cast<const std::byte*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }
    std::vector<std::byte> bytes;
};

/// Extraction answers (an area, empty for the whole image, and steps) and progress that can
/// cancel after a number of reports.
class ExtractionQuestions final : public OpenQuestions, public Progress {
public:
    Rect area; // empty: the whole image
    int stepX = 1, stepY = 1;
    long long cancelAfter = -1; // report() calls before cancelling, -1 never
    long long reports = 0;
    bool chooseExtraction(ExtractionRequest& req) override {
        if (!area.empty()) {
            req.firstX = area.left;
            req.firstY = area.top;
            req.lastX = area.right - 1;
            req.lastY = area.bottom - 1;
        }
        req.stepX = stepX;
        req.stepY = stepY;
        return true;
    }
    Progress* progress() override { return this; }
    bool report(long long, long long) override { return cancelAfter < 0 || reports++ < cancelAfter; }
};

/// A fixed extraction answer: the area when firstX is 0 or more, the steps, and the band range
/// (1-based) when firstBand is above 0.
struct FixedExtraction {
    int firstX = -1, firstY = 0, lastX = 0, lastY = 0, stepX = 1, stepY = 1, firstBand = 0, lastBand = 0;
    void fill(ExtractionRequest& req) const {
        if (firstX >= 0) {
            req.firstX = firstX;
            req.firstY = firstY;
            req.lastX = lastX;
            req.lastY = lastY;
        }
        req.stepX = stepX;
        req.stepY = stepY;
        if (firstBand > 0) {
            req.firstBand = firstBand;
            req.lastBand = lastBand;
        }
    }
};

/// A file of `size` bytes (or more, to hold them) starting with the given bytes, zeros after them.
inline std::vector<std::byte> fileOf(const std::vector<int>& lead, std::size_t size = 64) {
    std::vector<std::byte> out;
    for (int b : lead) out.push_back(static_cast<std::byte>(b));
    out.resize(std::max(size, out.size()));
    return out;
}

/// The same with the leading bytes given as text.
inline std::vector<std::byte> fileText(std::string_view lead, std::size_t size = 64) {
    std::vector<int> v;
    for (char c : lead) v.push_back(static_cast<unsigned char>(c));
    return fileOf(v, size);
}

/// Reads `bytes` through the reader `h` as the file `path` (the extraction question asked
/// through `q`); the reader is handed back in `keep` when asked for.
inline Result readThrough(std::unique_ptr<CImageFile> h, std::span<const std::byte> bytes, const std::string& path,
                          PackedBitmap& display, OpenQuestions* q = nullptr,
                          std::unique_ptr<CImageFile>* keep = nullptr) {
    MemorySource src(bytes);
    h->setSource(&src);
    h->setQuestions(q);
    if (!h->Prepare(path)) return h->m_error.ok() ? Result::fail(Msg::Cancelled) : h->m_error;
    Result r = h->Read(display);
    h->setSource(nullptr);
    if (keep) *keep = std::move(h);
    return r;
}

/// Whole-image answers that keep the warnings an open passes on.
class WarningQuestions final : public OpenQuestions {
public:
    void warning(const std::string& path, const std::string& text) override {
        paths.push_back(path);
        warnings.push_back(text);
    }
    std::vector<std::string> paths;
    std::vector<std::string> warnings;
};

/// The first `size` bytes of a real file in tests/data (`relative` to it): a file cut short.
/// The whole file when size is 0.
inline std::vector<std::byte> cutDataFile(const std::string& relative, std::size_t size = 0) {
    std::vector<std::byte> bytes;
    EXPECT_TRUE(readWholeFile(std::string(TARNU_TEST_DATA_DIR) + "/" + relative, bytes)) << relative;
    if (size > 0 && size < bytes.size()) bytes.resize(size);
    return bytes;
}

/// What opening bytes as one file gave: the result, the images and the warnings.
struct OpenedFile {
    Result result;
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::vector<std::string> warnings;
};
inline OpenedFile openWithWarnings(std::span<const std::byte> bytes, const std::string& path) {
    MemorySource src(bytes);
    WarningQuestions q;
    OpenedFile o;
    o.result = OpenImageSource(src, path, q, o.docs);
    o.warnings = q.warnings;
    return o;
}

/// The 8-bit display value at (x, y).
inline int px(const PackedBitmap& b, int x, int y) {
    return std::to_integer<int>(b.row(y)[static_cast<std::size_t>(x)]);
}

/// Colour table entry i as 0x00RRGGBB.
inline std::uint32_t entry(const PackedBitmap& b, int i) {
    auto t = b.colourTable();
    return std::to_integer<std::uint32_t>(t[4 * i + 2]) << 16 | std::to_integer<std::uint32_t>(t[4 * i + 1]) << 8 |
           std::to_integer<std::uint32_t>(t[4 * i]);
}

/// An unsigned image of the given format code over a display block.
inline CDIB attach(PackedBitmap block, int formatCode) {
    CDIB img;
    EXPECT_TRUE(img.Attach(std::move(block), formatCode, {}, DataKind::Unsigned, nullptr, -1));
    return img;
}

} // namespace tarnu::test
