/*
 * Derives the browser's tree and titles from the flat item list that the handler returns. The
 * constructor lists the items once and builds two vectors from them: the parent of each item, and
 * whether its name is shared. Both stay index-aligned with the items. Every other method only
 * reads these three vectors. Titles are built from the path's last component, split at its last
 * dot.
 */
#include "image/hdf_doc.h"

#include <algorithm>
#include <map>
#include <string>

namespace tarnu {

std::vector<int> BrowserParents(std::span<const BrowserItem> items) {
    std::vector<int> parents(items.size(), -1);
    // The open branch: the items from the top down to the previous item.
    std::vector<int> branch;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int level = items[i].level;
        while (!branch.empty() && items[static_cast<std::size_t>(branch.back())].level >= level) branch.pop_back();
        parents[i] = branch.empty() ? -1 : branch.back();
        branch.push_back(static_cast<int>(i));
    }
    return parents;
}

CHDFDoc::CHDFDoc(std::unique_ptr<CScientificFile> file, std::string path) : m_file(std::move(file)) {
    // With no handler the list stays empty, so Count is 0 and every lookup returns -1 or nothing.
    if (m_file) m_items = m_file->ListItems();
    m_parents = BrowserParents(m_items);
    std::map<std::string, int> names;
    for (const BrowserItem& it : m_items) ++names[it.name];
    // Every holder of a repeated name is flagged, the first one included.
    for (const BrowserItem& it : m_items) m_sharedName.push_back(names[it.name] > 1);
    SetPathName(std::move(path));
}

CHDFDoc::~CHDFDoc() = default;

int CHDFDoc::Parent(int item) const {
    return item >= 0 && item < Count() ? m_parents[static_cast<std::size_t>(item)] : -1;
}

std::vector<int> CHDFDoc::Children(int item) const {
    std::vector<int> out;
    // Starting after item works because a parent always comes before its children. An item of -1
    // starts at 0 and collects the top-level items.
    for (int i = item + 1; i < Count(); ++i)
        if (m_parents[static_cast<std::size_t>(i)] == item) out.push_back(i);
    return out;
}

std::vector<int> CHDFDoc::ListedItems(int node) const {
    if (node < 0 || node >= Count()) return {};
    std::vector<int> children = Children(node);
    if (children.empty()) children.push_back(node);
    return children;
}

int CHDFDoc::FirstNode() const {
    for (int i = 0; i < Count(); ++i) {
        const std::vector<int> children = Children(i);
        if (std::any_of(children.begin(), children.end(),
                        [&](int c) { return m_items[static_cast<std::size_t>(c)].hasRaster(); }))
            return i;
    }
    // When no heading holds a raster child, this falls back to the first item, or to -1 for an
    // empty file.
    return Count() > 0 ? 0 : -1;
}

bool CHDFDoc::ConnectsAsSet(std::span<const int> selected) const {
    int width = 0, height = 0;
    long long bands = 0;
    bool any = false;
    for (int i : selected) {
        if (i < 0 || i >= Count()) continue;
        const BrowserItem& it = m_items[static_cast<std::size_t>(i)];
        if (it.kind != ItemKind::DataSet && it.kind != ItemKind::RasterImage) continue;
        if (!it.refusal.empty()) continue; // listed with its size, but no image of the set
        if (!any) {
            width = it.width;
            height = it.height;
            any = true;
        } else if (it.width != width || it.height != height) {
            return false;
        }
        // Each item counts as at least one band. So two single-band 100x50 images make a set, but
        // one alone does not.
        bands += std::max(1, it.bands);
    }
    return any && width > 0 && height > 0 && bands > 1;
}

std::pair<std::string, std::string> CHDFDoc::fileName() const {
    std::string name = GetPathName();
    // Only '/' separates directories. "scene.tar.nc" gives "scene.tar" and ".nc", and a name
    // without a dot gets an empty extension.
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    std::string ext;
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos) {
        ext = name.substr(dot);
        name.resize(dot);
    }
    return {name, ext};
}

std::string CHDFDoc::ItemTitle(int item) const {
    auto [stem, ext] = fileName();
    if (item >= 0 && item < Count()) stem += " " + ObjectName(item);
    return stem + ext;
}

std::string CHDFDoc::UniqueTitle(int item, const std::string& readerTitle) const {
    if (item < 0 || item >= Count() || !m_sharedName[static_cast<std::size_t>(item)]) return readerTitle;
    const std::string& name = m_items[static_cast<std::size_t>(item)].name;
    const auto slash = readerTitle.find_last_of('/');
    // This finds the place right after the file's stem. For example, "/d/scene sst.nc" gives 3 + 5
    // = 8, where " sst" must start.
    const std::size_t at = (slash == std::string::npos ? 0 : slash + 1) + fileName().first.size();
    if (readerTitle.compare(at, name.size() + 1, " " + name) != 0) return readerTitle;
    std::string out = readerTitle;
    // Only the name is replaced, so suffixes such as " #02" and the extension stay.
    out.replace(at + 1, name.size(), ObjectName(item));
    return out;
}

std::string CHDFDoc::ObjectName(int item) const {
    if (item < 0 || item >= Count()) return {};
    const std::string& name = m_items[static_cast<std::size_t>(item)].name;
    if (!m_sharedName[static_cast<std::size_t>(item)]) return name;
    // Item numbers shown here are one-based.
    return name + " (item " + std::to_string(item + 1) + ")";
}

} // namespace tarnu
