/*
 * Keeps the registered entries in one function-local static list, at most one per type, searched
 * linearly by type or by each entry's owns test.
 */
#include "app/ui/doc_type_ui.h"

#include <algorithm>
#include <vector>

namespace tarnu {
namespace {

std::vector<DocTypeUi>& entries() {
    static std::vector<DocTypeUi> all;
    return all;
}

} // namespace

void registerDocTypeUi(DocTypeUi entry) {
    auto& all = entries();
    const auto it = std::find_if(all.begin(), all.end(), [&](const DocTypeUi& e) { return e.type == entry.type; });
    // Registering a type again replaces its entry where it stands, keeping its position.
    if (it != all.end()) *it = std::move(entry);
    else all.push_back(std::move(entry));
}

const DocTypeUi* docTypeUi(DocType type) {
    for (const DocTypeUi& e : entries())
        if (e.type == type) return &e;
    return nullptr;
}

const DocTypeUi* docTypeUiOf(const CDoc& doc) {
    // Entries without an owns test are skipped; the first match in registration order wins.
    for (const DocTypeUi& e : entries())
        if (e.owns && e.owns(doc)) return &e;
    return nullptr;
}

} // namespace tarnu
