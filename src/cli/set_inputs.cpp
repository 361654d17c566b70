/*
 * Turns a command's input paths into one ordered list of images. A plain file adds every document
 * openOrDie returns. A ".set" file is read through ReadSetFile, with an opener lambda that opens
 * each member and moves its documents into the same `owned` list. Then the set's members are added
 * in FileOrder. The result owns everything through `owned` and `sets`, and `images` holds raw
 * pointers into both.
 */
#include "cli/set_inputs.h"

#include "image/image_doc.h"
#include "sets/set_file.h"

#include <algorithm>
#include <cctype>

namespace tarnu::cli {

namespace {

// A case-insensitive suffix test: "A.SET" matches, and a path shorter than four characters never
// does.
bool isSetFile(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".set";
}

} // namespace

std::vector<const CDIB*> InputImages::data() const {
    std::vector<const CDIB*> d;
    for (const CImageDoc* doc : images) d.push_back(&doc->image());
    return d;
}

// `item` is passed only to openOrDie for plain files; set members are opened through OpenImageFile
// without it.
InputImages openInputsOrDie(const std::vector<std::string>& paths, CliQuestions& q, int item) {
    InputImages in;
    for (const std::string& path : paths) {
        if (!isSetFile(path)) {
            for (auto& d : openOrDie(path, q, item)) {
                in.images.push_back(d.get());
                in.owned.push_back(std::move(d));
            }
            continue;
        }
        auto set = std::make_unique<CMultiImageDoc>();
        const SetOpener opener = [&](const std::string& member, std::vector<CImageDoc*>& docs) {
            std::vector<std::unique_ptr<CImageDoc>> read;
            if (Result r = OpenImageFile(member, q, read); !r) return r;
            for (auto& d : read) {
                docs.push_back(d.get());
                in.owned.push_back(std::move(d));
            }
            return Result::success();
        };
        if (Result r = ReadSetFile(path, opener, *set); !r) die(path + ": " + r.text());
        for (int i : set->FileOrder()) {
            CImageDoc* doc = set->Image(i);
            // The message counts members from 1, so the member at index 0 is reported as "member
            // 1".
            if (!doc || set->IsBlank(i) || doc->IsComposite())
                die(path + ": member " + std::to_string(i + 1) + " is a blank or a colour composite, not an image");
            in.images.push_back(doc);
        }
        in.sets.push_back(std::move(set));
    }
    return in;
}

} // namespace tarnu::cli
