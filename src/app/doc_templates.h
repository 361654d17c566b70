#pragma once
/// The document types of the workbench in their fixed order, how a file finds its type, the
/// names of untitled documents, what the New dialog offers and the type lists of the Open and
/// Save As dialogs.
#include "base/doc_type.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu {

struct FormatInfo;

/// The fixed strings of one template (all empty for the scientific browser).
struct DocTemplateInfo {
    DocType type;
    int resource;                // number of the template's resources, 2 to 12
    std::string_view name;       // document name, also the New dialog's name: "Image"
    std::string_view filterName; // "IMAGES (bmp,dat,...)"
    std::string_view filterExt;  // ".set"; several joined by ";*": ".bmp;*.dat;..."
    std::string_view typeId;     // "Tarnu.Image"
    std::string_view typeName;   // "ORMELA Tarnu Image"
};

/// All eleven templates in template order.
std::span<const DocTemplateInfo> docTemplates();
const DocTemplateInfo& docTemplate(DocType type);

/// The template that opens a file: each template rates the path, the first with the best
/// rating wins. Sets take only ".set"; images rate their nine extensions as native and every
/// other file as foreign; the chart, filter, formula and table types rate their own
/// extension. So ".hst" gives Histogram, while ".nc", ".hdf" and unknown files give Image.
/// Extensions are compared without regard to case.
DocType templateForPath(std::string_view path);

/// The template that opens a member of a set or a table entry: Set for ".set", else Image.
DocType templateForImagePath(std::string_view path);

/// The name of an untitled document: its document name and a two-digit counter from 1
/// ("Image01"); empty for the scientific browser.
std::string untitledName(DocType type, int counter);

/// What the active window is, as far as the New dialog cares.
enum class ActiveWindow : int { Other = 0, ImageView = 1, Set = 2 };

/// The kind of a view's selection by its mode: Block and Box are areas, Line is a line, and
/// Point, Polyline and the Go To mode are neither.
enum class SelectionKind : int { Area = 0, Line = 1, Other = 2 };
SelectionKind selectionKindOfMode(int mode);

/// What the New dialog's offer depends on.
struct NewContext {
    ActiveWindow active = ActiveWindow::Other;
    /// The selection of the active image view, or of the set's current view.
    SelectionKind selection = SelectionKind::Other;
    /// Number of images of the active set.
    int setImageCount = 0;
};

/// The types the New dialog offers, in its order: the chart types that the context allows
/// first, then Image, Stretch, Palette, Filter, Formula and Table. Never Set.
std::vector<DocType> newDocumentChoices(const NewContext& context);
/// The same as names.
std::vector<std::string> newDocumentNames(const NewContext& context);

/// One entry of a file dialog's type list: its label and its wildcard patterns (several
/// joined by ';').
struct FileType {
    std::string label;
    std::string pattern;
    bool operator==(const FileType&) const = default;
};

/// The label and pattern of the last entry of both type lists.
inline constexpr std::string_view kAllFilesLabel = "All Files (*.*)";
inline constexpr std::string_view kAllFilesPattern = "*";

/// The Open dialog's type list: "Custom (text)" first when the user has a wildcard filter of
/// his own, then every template's filter in template order, then "All Files (*.*)".
std::vector<FileType> openFileTypes(std::string_view customFilter);

/// The Save As dialog's type list for an image document whose format code is currentFormat:
/// the Save As entries of the image formats in the order of their codes ("Windows .bmp",
/// "CompuServe .gif", "Tarnu .dat", "Flat file .bin", "ZSoft V5.0 .pcx"), "Tarnu .set" (only
/// when the current format is 6), then "All Files (*.*)". The position of a type is its format
/// code minus 1.
class SaveTypeList {
public:
    explicit SaveTypeList(int currentFormat);
    /// The list made from another table of image formats than the program's own.
    SaveTypeList(int currentFormat, std::span<const FormatInfo* const> formats);

    const std::vector<FileType>& entries() const { return m_entries; }
    /// The position shown first: that of the current format; ".rle" and ".dib" images are
    /// written as BMP; a format that cannot be written (TIFF, none) starts on "Tarnu .dat".
    int initialPosition() const { return m_initial; }
    /// The format code chosen with the entry at position; "All Files" and positions outside
    /// the list keep the format of the initial position.
    int formatAt(int position) const;
    /// The file extension of the type at position (".bmp"); empty for "All Files".
    std::string_view extensionAt(int position) const;
    /// name with its extension replaced by that of the type at position (appended when the
    /// name has none); an empty name and the "All Files" entry leave it unchanged.
    std::string replaceExtension(std::string_view name, int position) const;
    /// The name the dialog starts with: name with the extension of the initial type.
    std::string initialName(std::string_view name) const { return replaceExtension(name, m_initial); }

private:
    std::vector<FileType> m_entries;
    std::vector<int> m_codes;                   // format code of each entry before "All Files"
    std::vector<std::string_view> m_extensions; // and its extension
    int m_typeCount = 0;                        // entries before "All Files"
    int m_initial = 0;
};

} // namespace tarnu
