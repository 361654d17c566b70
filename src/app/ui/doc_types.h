#pragma once
/// The table of document types the workbench shows: one row per type, naming the function of
/// its subsystem's user interface that registers the type's `DocTypeUi` entry (windows, New,
/// Open, Save, clipboard formats, commands). The application runs every row once at start-up,
/// in table order.
///
/// Adding a document type: write its registration, say `void installSetUi(Workbench&)` in
/// app/ui/set_ui.{h,cpp}, which fills a DocTypeUi with the type's class and registers it;
/// give the class `GetDocType()`; add one row below. Its names and extension are already in
/// the template table (app/doc_templates.cpp).
#include "base/doc_type.h"

#include <span>

namespace tarnu {

class Workbench;

struct DocTypeInstall {
    DocType type;
    /// Registers the type's entry with the workbench (and, for the display, the image views'
    /// menus); runs once, after the main frame exists and before any file opens.
    void (*install)(Workbench&);
};

/// Every row in the order the types are installed: template order, so that image frames try
/// other types' clipboard data in that order too.
std::span<const DocTypeInstall> docTypeInstalls();

} // namespace tarnu
