#pragma once
/// Document types whose documents, files and windows a subsystem's user interface provides.
/// The subsystem registers one entry per type at start-up; the application then routes New,
/// Open, Save and the making of windows for that type to it without knowing the subsystem.
/// Every function takes the application, so an entry holds no reference that could outlive it.
#include "app/doc.h"
#include "app/doc_templates.h"
#include "base/result.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace tarnu {

class CApp;

struct DocTypeUi {
    DocType type = DocType::ScientificBrowser;
    /// Whether a document is of this type.
    std::function<bool(const CDoc&)> owns;
    /// A new document as New makes it (the application names it).
    std::function<std::unique_ptr<CDoc>(CApp&)> create;
    /// Reads a file into a new document; a failure says why.
    std::function<Result(CApp&, const std::string& path, std::unique_ptr<CDoc>& doc)> open;
    /// Asked after a successful open: true when the document was used up at once (applied to
    /// the active image) and is not kept open.
    std::function<bool(CApp&, CDoc&)> consumeOpened;
    /// Writes the document to path.
    std::function<Result(CApp&, CDoc&, const std::string& path)> save;
    /// The frame widget shown for a document in its child window.
    std::function<QWidget*(CApp&, CDoc&)> makeFrame;
};

/// Adds or replaces the entry of entry.type.
void registerDocTypeUi(DocTypeUi entry);
/// The entry of a type, or null.
const DocTypeUi* docTypeUi(DocType type);
/// The entry whose type a document is, or null.
const DocTypeUi* docTypeUiOf(const CDoc& doc);

} // namespace tarnu
