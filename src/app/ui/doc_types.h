#pragma once
/// The table of document types the workbench shows: one row per type, naming the function
/// that joins the type to the workbench by registering its `DocTypeUi` entry (New, Open, Save,
/// its window, the clipboard formats it takes, its menus and commands). The application runs
/// every row once at start-up, in table order.
///
/// Adding a document type (a set, say):
/// 1. its document class in the subsystem's core returns its type from `GetDocType()`, and its
///    views and frame live in the subsystem's ui/;
/// 2. one file, app/ui/set_ui.{h,cpp}, holds `void installSetUi(Workbench&)`, which fills a
///    DocTypeUi (create, open, save, makeFrame, pasteFormats and pastesInto, menus, commands;
///    what the type does not do stays empty) and calls `registerDocType`;
/// 3. one row in the table of doc_types.cpp: `{DocType::Set, installSetUi}`.
/// The type's names, filter and extension are already rows of the template table
/// (app/doc_templates.cpp), which New, Open and Save As read.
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
