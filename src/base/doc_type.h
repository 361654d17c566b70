#pragma once
/// The document types of the workbench in their fixed order. Every document knows its type
/// (`CDoc::GetDocType`); what a type is called, which files it opens and how it shows and
/// saves its documents are kept in tables keyed by it.

namespace tarnu {

/// The document templates; the value is the template's position, which decides ties when a
/// file is matched to a template.
enum class DocType : int {
    Set = 0,
    Image = 1,
    Histogram = 2,
    Transect = 3,
    Stretch = 4,
    Palette = 5,
    Scattergram = 6,
    Filter = 7,
    Formula = 8,
    Table = 9,
    ScientificBrowser = 10, // no names: made only by the image reader, never offered
};

inline constexpr int kDocTemplateCount = 11;

} // namespace tarnu
