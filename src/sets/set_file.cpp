/*
 * Reads and writes the text of a ".set" file: an optional first line of 1 to 16 marks a tile with
 * that many rows, otherwise the set is a stack; each further line names a member by path, by band
 * name ("scene #03.tif"), by three paths joined with '|' for a colour composite, or is empty for a
 * blank. ParseSetText splits the text, and ReadSet opens every line through the caller's
 * SetOpener, builds a separate CMultiImageDoc and moves its members into the target only after
 * every line opened. Writing refuses while a member's document lacks a current file, then lists
 * members in FileOrder with paths relative to the set file's folder.
 */
#include "sets/set_file.h"

#include "base/byte_source.h"
#include "image/image_doc.h"
#include "sets/multi_image_doc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <variant>

namespace tarnu {
namespace fs = std::filesystem;

namespace {

// Drops trailing whitespace, so the '\r' of CRLF line ends does not become part of a path.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

/// A whole line that is a decimal number from 1 to 16.
std::optional<int> rowCount(std::string_view line) {
    // At most two digits, so "016" or "100" are paths, while "01" still reads as 1; "16" gives 16,
    // "17" gives nullopt.
    if (line.empty() || line.size() > 2) return std::nullopt;
    int v = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > CMultiImageDoc::kMaxRows) return std::nullopt;
    return v;
}

bool fileExists(const std::string& path) {
    // The error_code overload turns an inaccessible path into false instead of an exception.
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

std::string resolve(const std::string& path, const std::string& folder) {
    fs::path p(path);
    // lexically_normal folds "." and "..": "../a.tif" in folder "/d/sets" becomes "/d/a.tif".
    if (p.is_relative() && !folder.empty()) p = fs::path(folder) / p;
    return p.lexically_normal().generic_string();
}

/// Band b of a multi-band file is named as its document is: "scene #03.tif" for band 3 of
/// "scene.tif", so that a set can name one band of a file.
std::string bandPath(const std::string& file, int band) {
    const fs::path p(file);
    char suffix[16];
    // Example: "dir/scene.tif" with band 3 gives "dir/scene #03.tif"; bands above 99 get three
    // digits.
    std::snprintf(suffix, sizeof suffix, " #%02d", band);
    fs::path named = p.parent_path() / (p.stem().string() + suffix + p.extension().string());
    return named.generic_string();
}

/// The file and band a band name stands for, when the name is not a file itself.
std::optional<std::pair<std::string, int>> splitBandPath(const std::string& path) {
    const fs::path p(path);
    const std::string stem = p.stem().string();
    const auto hash = stem.rfind(" #");
    // Takes the last " #" of the stem, followed by digits only: "dir/scene #03.tif" gives
    // ("dir/scene.tif", 3).
    if (hash == std::string::npos || hash + 2 >= stem.size()) return std::nullopt;
    int band = 0;
    for (std::size_t i = hash + 2; i < stem.size(); ++i) {
        // Stopping once band exceeds 100000 keeps band * 10 far from int overflow.
        if (!std::isdigit(static_cast<unsigned char>(stem[i])) || band > 100000) return std::nullopt;
        band = band * 10 + (stem[i] - '0');
    }
    // "#00" names nothing, since bands count from 1.
    if (band < 1) return std::nullopt;
    const fs::path file = p.parent_path() / (stem.substr(0, hash) + p.extension().string());
    return std::make_pair(file.generic_string(), band);
}

Result memberFailure(const std::string& path, std::size_t line, const Result& why) {
    std::string text = "The image " + path + " (line " + std::to_string(line) + " of the set) cannot be opened";
    const std::string reason = why.text();
    text += reason.empty() ? "." : ": " + reason;
    return Result::fail(Msg::FailedToOpen, text);
}

/// What a member of a set file is named by: its file, or a band of its file.
std::string memberPath(const CImageDoc& doc) {
    const FileOrigin& o = doc.origin();
    // A single-band file is named by the file, a band of a multi-band file by its band name, which
    // OpenSetPath takes apart when reading.
    return o.bands <= 1 ? o.file : bandPath(o.file, o.band);
}

bool needsFile(const CImageDoc& doc) {
    const FileOrigin& o = doc.origin();
    // A modified, never saved or vanished document cannot be named in a set file until it is
    // saved.
    return doc.IsModified() || o.empty() || !fileExists(o.file);
}

} // namespace

Result OpenSetPath(const std::string& path, const SetOpener& open, std::vector<CImageDoc*>& docs) {
    // The path is tried as a file first, so a real file whose name ends in " #NN" opens as itself.
    Result first = open(path, docs);
    if (first) return first;
    const auto band = splitBandPath(path);
    if (!band) return first;
    std::vector<CImageDoc*> all;
    // When the whole file cannot be opened either, the first failure is returned, since it
    // concerns the path the set names.
    if (!open(band->first, all)) return first;
    if (band->second > static_cast<int>(all.size()))
        return Result::fail(Msg::FailedToOpen,
                            "The file " + band->first + " has no band " + std::to_string(band->second) + ".");
    // Bands are 1-based; only the requested band's document becomes the result.
    docs = {all[static_cast<std::size_t>(band->second - 1)]};
    return Result::success();
}

SetFileText ParseSetText(std::string_view text) {
    SetFileText out;
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Splits on '\n' only; text after the last '\n' is a line only when non-empty, so a trailing
    // newline adds no blank, though "a\n\n" gives one.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trimRight(lines[i]);
        // Only the first line may be a row count; any other first line is a member and the set is
        // a stack.
        if (i == 0)
            if (const auto rows = rowCount(line)) {
                out.rows = rows;
                continue;
            }
        SetFileLine item;
        if (line.empty()) {
            item.kind = SetFileLine::Kind::Blank;
        } else if (line.find('|') != std::string_view::npos) {
            item.kind = SetFileLine::Kind::Composite;
            // Up to three parts split at '|'; "a|b" leaves the third path empty, which ReadSet
            // refuses.
            std::size_t from = 0;
            for (int c = 0; c < 3; ++c) {
                const std::size_t bar = line.find('|', from);
                item.paths[static_cast<std::size_t>(c)] = std::string(line.substr(from, bar - from));
                if (bar == std::string_view::npos) {
                    // from past the end records that no text remains, so the rest check below is
                    // skipped.
                    from = line.size() + 1;
                    break;
                }
                from = bar + 1;
            }
            // More than three parts: the third keeps the rest, bars included, and fails to open.
            if (from <= line.size()) item.paths[2] += "|" + std::string(line.substr(from));
        } else {
            item.kind = SetFileLine::Kind::Image;
            item.paths[0] = std::string(line);
        }
        out.lines.push_back(std::move(item));
    }
    return out;
}

Result ReadSet(std::string_view text, const std::string& folder, const SetOpener& open, CMultiImageDoc& set,
               SetReadNotes* notes) {
    const SetFileText parsed = ParseSetText(text);
    // Every line is opened first, in order; blanks take the first image's size afterwards.
    struct Blank {};
    using Entry = std::variant<CImageDoc*, std::unique_ptr<CImageDoc>, Blank>;
    std::vector<Entry> entries;
    const std::size_t firstLine = parsed.rows ? 2 : 1;
    int composites = 0;
    for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
        const SetFileLine& line = parsed.lines[i];
        const std::size_t lineNo = firstLine + i;
        switch (line.kind) {
        case SetFileLine::Kind::Blank: entries.emplace_back(Blank{}); break;
        case SetFileLine::Kind::Image: {
            const std::string path = resolve(line.paths[0], folder);
            std::vector<CImageDoc*> docs;
            // Any member that fails to open aborts the read, naming the path as the set file
            // spells it.
            if (Result r = OpenSetPath(path, open, docs); !r) return memberFailure(line.paths[0], lineNo, r);
            // A multi-band file yields one member per band; null documents are skipped.
            for (CImageDoc* d : docs)
                if (d) entries.emplace_back(d);
            break;
        }
        case SetFileLine::Kind::Composite: {
            std::array<CImageDoc*, 3> parts{};
            for (std::size_t c = 0; c < 3; ++c) {
                // Empty parts, and a third part that still holds bars (more than three parts),
                // make the line malformed.
                if (line.paths[c].empty() || line.paths[c].find('|') != std::string::npos)
                    return Result::fail(Msg::BadFormat, "Line " + std::to_string(lineNo) +
                                                            " of the set does not name the three images of a "
                                                            "colour composite.");
                std::vector<CImageDoc*> docs;
                if (Result r = OpenSetPath(resolve(line.paths[c], folder), open, docs); !r)
                    return memberFailure(line.paths[c], lineNo, r);
                if (docs.empty() || !docs[0])
                    return memberFailure(line.paths[c], lineNo, Result::fail(Msg::BadFormat, "It holds no image."));
                // A component takes only the first document its path opens.
                parts[c] = docs[0];
            }
            std::unique_ptr<CImageDoc> composite;
            if (Result r = CImageDoc::MakeComposite(*parts[0], *parts[1], *parts[2], composite); !r)
                return Result::fail(r.id(), "Line " + std::to_string(lineNo) + " of the set: " + r.text());
            entries.emplace_back(std::move(composite));
            ++composites;
            break;
        }
        }
    }

    CMultiImageDoc built;
    // Blanks may come before any image, yet the first member fixes the size for the rest, so the
    // first entry with data gives the size before anything is added.
    Size size;
    for (const Entry& e : entries) {
        const CImageDoc* d = std::holds_alternative<CImageDoc*>(e) ? std::get<CImageDoc*>(e)
                             : std::holds_alternative<std::unique_ptr<CImageDoc>>(e)
                                 ? std::get<std::unique_ptr<CImageDoc>>(e).get()
                                 : nullptr;
        if (d && !d->IsEmpty()) {
            size = {d->image().width(), d->image().height()};
            break;
        }
    }
    // Counts added images and composites; entries of another size or past 64 members are left out
    // and, when notes is given, named in leftOut.
    int images = 0;
    for (Entry& e : entries) {
        std::string name;
        bool added = false;
        if (std::holds_alternative<Blank>(e)) {
            added = built.AddBlank(size);
            name = "a blank image";
        } else if (auto* doc = std::get_if<CImageDoc*>(&e)) {
            name = (*doc)->DisplayName();
            added = built.AddImage(**doc);
            images += added ? 1 : 0;
        } else {
            auto& owned = std::get<std::unique_ptr<CImageDoc>>(e);
            name = owned->GetDescription();
            added = built.AddOwnedImage(std::move(owned));
            images += added ? 1 : 0;
        }
        if (!added && notes) notes->leftOut.push_back(name);
    }
    // A lone composite is accepted, so a file holding one composite still opens.
    if (images < 2 && composites == 0)
        return Result::fail(Msg::BadFormat, "A set needs at least two images of the same size.");
    // No row count line means a stack; a tile keeps the counted rows, which Layout may still reset
    // to 1.
    built.SetStacked(!parsed.rows);
    built.SetRows(parsed.rows.value_or(1));
    if (built.Count() >= 2) built.Layout();
    // The target changes only here, so a failed read leaves it as it was.
    set.TakeMembersFrom(built);
    set.SetModifiedFlag(false);
    return Result::success();
}

Result ReadSetFile(const std::string& path, const SetOpener& open, CMultiImageDoc& set, SetReadNotes* notes) {
    auto src = FileSource::open(path);
    if (!src) return Result::fail(Msg::FailedToOpen, "The file cannot be read: " + path);
    if (src->size() > kMaxSetFileBytes) return Result::fail(Msg::FileTooLarge);
    std::string text(static_cast<std::size_t>(src->size()), '\0');
    // An empty file skips the read and then fails in ReadSet for having no images.
    if (!text.empty() && !src->readExact(0, text.data(), text.size()))
        return Result::fail(Msg::FailedToOpen, "The file cannot be read: " + path);
    // Relative member paths resolve from the set file's folder.
    const std::string folder = fs::path(path).parent_path().generic_string();
    if (Result r = ReadSet(text, folder, open, set, notes); !r) return r;
    set.SetPathName(path);
    set.SetModifiedFlag(false);
    return Result::success();
}

std::vector<CImageDoc*> DocumentsNeedingFiles(const CMultiImageDoc& set) {
    std::vector<CImageDoc*> out;
    auto add = [&](CImageDoc* d) {
        // Each document is listed once, in file order, though several members or composites may
        // share it.
        if (d && needsFile(*d) && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
    };
    for (int i : set.FileOrder()) {
        if (set.IsBlank(i)) continue;
        CImageDoc* doc = set.Image(i);
        // A composite is written as its three components, so those are checked instead of it.
        if (doc->IsComposite())
            for (int c = 0; c < 3; ++c) add(doc->Component(c));
        else add(doc);
    }
    return out;
}

std::vector<int> MembersNeedingFiles(const CMultiImageDoc& set) {
    const std::vector<CImageDoc*> docs = DocumentsNeedingFiles(set);
    std::vector<int> out;
    // Member indices, in document order, whose document or one of its components needs a file.
    for (int i = 0; i < set.Count(); ++i) {
        CImageDoc* doc = set.Image(i);
        if (set.IsBlank(i) || !doc) continue;
        bool needs = std::find(docs.begin(), docs.end(), doc) != docs.end();
        if (doc->IsComposite())
            for (int c = 0; c < 3; ++c)
                needs = needs || std::find(docs.begin(), docs.end(), doc->Component(c)) != docs.end();
        if (needs) out.push_back(i);
    }
    return out;
}

std::string RelativePath(const std::string& path, const std::string& folder) {
    fs::path p = fs::path(path).lexically_normal();
    // An empty folder is the working folder; a relative path and an absolute folder (or the other
    // way round) are both taken from the working folder first, so that they can be compared.
    fs::path base = fs::path(folder.empty() ? "." : folder).lexically_normal();
    // lexically_relative compares paths as text, so both sides must be absolute or both relative.
    if (p.is_absolute() != base.is_absolute()) {
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        // Without a working folder the normalised path is returned unchanged.
        if (ec) return p.generic_string();
        if (!p.is_absolute()) p = (cwd / p).lexically_normal();
        if (!base.is_absolute()) base = (cwd / base).lexically_normal();
    }
    const fs::path rel = p.lexically_relative(base);
    // An empty result means no relative path exists (different roots), so the absolute path is
    // kept. Example: "/d/img/a.tif" in folder "/d/sets" gives "../img/a.tif".
    if (rel.empty()) return p.generic_string();
    return rel.generic_string();
}

Result WriteSetText(const CMultiImageDoc& set, const std::string& folder, std::string& text) {
    // Fails at the first document that needs a file, naming it.
    for (CImageDoc* d : DocumentsNeedingFiles(set))
        return Result::fail(Msg::FailedToSave, "The image " + d->DisplayName() + " must be saved to a file first.");
    std::string out;
    // Only a tile writes a row count line.
    if (!set.IsStacked()) out += std::to_string(set.Rows()) + "\n";
    const std::vector<int> order = set.FileOrder();
    bool first = true;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int i = order[k];
        std::string line;
        if (set.IsBlank(i)) {
            line.clear();
        } else if (const CImageDoc* doc = set.Image(i); doc->IsComposite()) {
            for (int c = 0; c < 3; ++c) {
                if (c > 0) line += '|';
                line += RelativePath(memberPath(*doc->Component(c)), folder);
            }
        } else {
            // The bands of one file, all of them in the file's order, are named by the file.
            const FileOrigin& o = doc->origin();
            std::size_t run = 0;
            // A run starts only at band 1 and needs all o.bands entries still ahead in the order.
            if (o.bands > 1 && o.band == 1 && k + static_cast<std::size_t>(o.bands) <= order.size()) {
                run = 1;
                while (run < static_cast<std::size_t>(o.bands)) {
                    const int j = order[k + run];
                    const CImageDoc* next = set.IsBlank(j) ? nullptr : set.Image(j);
                    // A blank, a composite, another file or a band out of sequence ends the run.
                    if (!next || next->IsComposite() || next->origin().file != o.file ||
                        next->origin().band != static_cast<int>(run) + 1)
                        break;
                    ++run;
                }
            }
            // Example: bands 1, 2, 3 of a 3-band x.tif in order give one line "x.tif" and k skips
            // the other two, and reading that line opens all three; if one is missing or moved,
            // each is written as "x #01.tif" and so on.
            if (run == static_cast<std::size_t>(o.bands) && run > 1) {
                line = RelativePath(o.file, folder);
                k += run - 1;
            } else {
                line = RelativePath(memberPath(*doc), folder);
            }
            // A stack's first path that reads as a row count is written so that it does not.
            if (first && set.IsStacked() && rowCount(line)) line = "./" + line;
        }
        // Cleared after the first entry of any kind, a blank included.
        first = false;
        out += line;
        out += '\n';
    }
    text = std::move(out);
    return Result::success();
}

Result SaveSetFile(CMultiImageDoc& set, const std::string& path) {
    std::string text;
    // Paths are made relative to the destination's folder, the folder ReadSetFile resolves from.
    if (Result r = WriteSetText(set, fs::path(path).parent_path().generic_string(), text); !r) return r;
    Result r = writeFileAtomically(path, [&](FileSink& sink) { return sink.write(text.data(), text.size()); });
    if (!r) return r;
    // The path and modified flag change only after the write succeeded.
    set.SetPathName(path);
    set.SetModifiedFlag(false);
    return Result::success();
}

} // namespace tarnu
