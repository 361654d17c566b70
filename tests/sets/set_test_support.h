#pragma once
// Shared builders of the set tests: image documents from literal values and an opener that
// serves them by path without touching the disk, counting how often each file is opened.
#include "image/image_doc.h"
#include "sets/set_file.h"
#include "test_support.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnu::test {

/// An 8-bit image document of w x h pixels whose pixel (x, y) is (x + y + seed) mod 256.
inline std::unique_ptr<CImageDoc> rampDoc(int w, int h, int seed, const std::string& name = {}) {
    std::vector<double> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[static_cast<std::size_t>(y) * w + x] = (x + y + seed) % 256;
    auto doc = std::make_unique<CImageDoc>();
    doc->image() = makeImage(w, h, 8, v);
    if (!name.empty()) doc->SetPathName(name);
    return doc;
}

/// A library of image files by absolute path: a file gives one document per band; the first open
/// makes them, later opens share them. Paths not in the library fail as a missing file would.
class FakeFiles {
public:
    /// A file of `bands` bands of w x h pixels.
    void add(const std::string& path, int w, int h, int bands = 1) { m_files[path] = {w, h, bands}; }
    int opens(const std::string& path) const {
        const auto it = m_opens.find(path);
        return it == m_opens.end() ? 0 : it->second;
    }
    SetOpener opener() {
        return [this](const std::string& path, std::vector<CImageDoc*>& docs) {
            const auto file = m_files.find(path);
            if (file == m_files.end()) return Result::fail(Msg::FailedToOpen, "The file cannot be found.");
            auto& open = m_docs[path];
            if (open.empty()) {
                ++m_opens[path];
                for (int b = 0; b < file->second.bands; ++b) {
                    open.push_back(rampDoc(file->second.w, file->second.h, 10 * b, path));
                    open.back()->setOrigin({path, b + 1, file->second.bands});
                }
            }
            docs.clear();
            for (auto& d : open) docs.push_back(d.get());
            return Result::success();
        };
    }
    std::vector<CImageDoc*> docs(const std::string& path) {
        std::vector<CImageDoc*> out;
        for (auto& d : m_docs[path]) out.push_back(d.get());
        return out;
    }

private:
    struct FakeFile {
        int w, h, bands;
    };
    std::map<std::string, FakeFile> m_files;
    std::map<std::string, int> m_opens;
    // Declared last: the documents outlive nothing that refers to them in a test's set, since
    // sets are declared after the FakeFiles they read from.
    std::map<std::string, std::vector<std::unique_ptr<CImageDoc>>> m_docs;
};

} // namespace tarnu::test
