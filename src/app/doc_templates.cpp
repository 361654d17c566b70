/*
 * Holds the fixed table of document templates and answers questions from it: which template opens
 * a path (each template rates the path's extension), which types the New dialog offers in a given
 * context, the untitled names and the Open dialog's type list. docTemplate indexes kTemplates by
 * the numeric value of DocType, so each entry must sit at the index of its own type. SaveTypeList
 * builds the Save As list once from a table of image formats, then maps dialog positions back to
 * format codes and extensions.
 */
#include "app/doc_templates.h"

#include "image/format_registry.h"
#include "image/pixel_format.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tarnu {

namespace {

// The order is used three ways: docTemplate indexes by DocType value, templateForPath lets the
// earlier template win a tie, and newDocumentChoices keeps this order within its two groups. The
// Image filterExt joins several extensions, so rate tests images with claimsImageExtension instead
// of comparing it.
constexpr std::array<DocTemplateInfo, kDocTemplateCount> kTemplates{{
    {DocType::Set, 2, "Set", "SETS (*.set)", ".set", "Tarnu.Set", "ORMELA Tarnu Set"},
    {DocType::Image, 3, "Image", "IMAGES (bmp,dat,gif,pcx,bin,hdf,tif,nc,n1)",
     ".bmp;*.dat;*.gif;*.pcx;*.bin;*.hdf;*.tif;*.nc;*.n1", "Tarnu.Image", "ORMELA Tarnu Image"},
    {DocType::Histogram, 4, "Histogram", "HISTOGRAMS (*.hst)", ".hst", "Tarnu.Histogram", "ORMELA Tarnu Histogram"},
    {DocType::Transect, 5, "Transect", "TRANSECTS (*.tsc)", ".tsc", "Tarnu.Transect", "ORMELA Tarnu Transect"},
    {DocType::Stretch, 6, "Stretch", "STRETCHES (*.str)", ".str", "Tarnu.Stretch", "ORMELA Tarnu Stretch"},
    {DocType::Palette, 7, "Palette", "PALETTES (*.pal)", ".pal", "Tarnu.Palette", "ORMELA Tarnu Palette"},
    {DocType::Scattergram, 8, "Scattergram", "SCATTER Files (*.sct)", ".sct", "Tarnu.Scattergram",
     "ORMELA Tarnu Scattergram"},
    {DocType::Filter, 9, "Filter", "FILTERS (*.flt)", ".flt", "Tarnu.Filter", "ORMELA Tarnu Filter"},
    {DocType::Formula, 10, "Formula", "FORMULAS (*.frm)", ".frm", "Tarnu.Formula", "ORMELA Tarnu Formula"},
    {DocType::Table, 11, "Table", "TABLES (*.tbl)", ".tbl", "Tarnu.Table", "ORMELA Tarnu Table"},
    {DocType::ScientificBrowser, 12, "", "", "", "", ""},
}};

// The image template claims the extensions of the image formats (see format_registry.h) and
// ".wmf", the extension of format code 6, which no reader reads. The template's dialog filter
// is a text of its own: it also names ".hdf", ".nc" and ".n1", which are only claimed as
// foreign files, like any unknown one.
constexpr std::string_view kSetCodeExtension = ".wmf";

// Format code 6 saves the image as a set; offered only when the image is in that format.
constexpr int kSetFormatCode = 6;
// Label of the Save As entry added for format code 6; its pattern comes from the Set template's
// extension.
constexpr std::string_view kSetSaveLabel = "Tarnu .set";

// The enumerator order is relied on: templateForPath compares ratings with >, so Native beats
// Foreign and Foreign beats No.
enum class Rating { No, Foreign, Native };

// Lowers only 'A' to 'Z'; every other byte is returned as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lengths must match first; then letters compare without case, so ".SET" equals ".set".
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Position of the file name's last component.
std::size_t nameStart(std::string_view path) {
    // Both '/' and '\\' count as separators; with neither, the whole path is the name. Example:
    // "a\\b/c.tbl" gives 4.
    auto sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

// The extension of the last path component with its dot ("" when it has none).
std::string_view extensionOf(std::string_view path) {
    std::string_view name = path.substr(nameStart(path));
    // Only the last component is searched, so "dir.v2/file" has no extension, "a.tar.gz" gives
    // ".gz" and "file." gives ".".
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

// Set answers No to every other extension, so a non-".set" file never goes to Set; Image and the
// default types rate unknown files Foreign; the scientific browser never bids.
Rating rate(const DocTemplateInfo& t, std::string_view ext) {
    switch (t.type) {
    case DocType::Set: return equalNoCase(ext, t.filterExt) ? Rating::Native : Rating::No;
    case DocType::Image:
        return claimsImageExtension(ext) || equalNoCase(ext, kSetCodeExtension) ? Rating::Native : Rating::Foreign;
    case DocType::ScientificBrowser: return Rating::No;
    default: return equalNoCase(ext, t.filterExt) ? Rating::Native : Rating::Foreign;
    }
}

// A set counts only with at least two images. Histogram needs an area in a view or such a set,
// Transect a line in a view or any non-area selection in such a set, Scattergram an area in such a
// set. Example: a one-image set with an area offers no chart type.
bool offers(DocType type, const NewContext& c) {
    const bool set = c.active == ActiveWindow::Set && c.setImageCount >= 2;
    const bool view = c.active == ActiveWindow::ImageView;
    switch (type) {
    case DocType::Histogram: return (view || set) && c.selection == SelectionKind::Area;
    case DocType::Transect:
        return (view && c.selection == SelectionKind::Line) || (set && c.selection != SelectionKind::Area);
    case DocType::Scattergram: return set && c.selection == SelectionKind::Area;
    case DocType::Set:
    case DocType::ScientificBrowser: return false;
    default: return true;
    }
}

// The chart types, which newDocumentChoices moves to the front of the New list.
bool isChart(DocType type) {
    return type == DocType::Histogram || type == DocType::Transect || type == DocType::Scattergram;
}

} // namespace

std::span<const DocTemplateInfo> docTemplates() { return kTemplates; }

// Requires the type's value to be below kDocTemplateCount.
const DocTemplateInfo& docTemplate(DocType type) { return kTemplates[static_cast<int>(type)]; }

DocType templateForPath(std::string_view path) {
    const std::string_view ext = extensionOf(path);
    DocType best = DocType::Image;
    Rating bestRating = Rating::No;
    for (const auto& t : kTemplates) {
        Rating r = rate(t, ext);
        // Strictly greater, so a tie keeps the earlier template. Example: "x.HST" is No for Set,
        // Foreign for Image, then Native for Histogram, which wins; "x.xyz" is Foreign for Image
        // and every later type, so Image, the first, keeps it.
        if (r > bestRating) {
            bestRating = r;
            best = t.type;
        }
    }
    return best;
}

// Only two outcomes, unlike templateForPath: a member named "a.hst" opens as Image.
DocType templateForImagePath(std::string_view path) {
    return equalNoCase(extensionOf(path), docTemplate(DocType::Set).filterExt) ? DocType::Set : DocType::Image;
}

std::string untitledName(DocType type, int counter) {
    const auto& t = docTemplate(type);
    // The scientific browser's empty name yields no untitled name.
    if (t.name.empty()) return {};
    char digits[16];
    // "%02d" pads to two digits (3 gives "Image03") but prints larger counters in full (123 gives
    // "Table123"); 16 bytes hold any int.
    std::snprintf(digits, sizeof digits, "%02d", counter);
    return std::string(t.name) + digits;
}

// Modes 1 and 2 map to Area and 3 to Line; every other value, including 0 and negatives, is Other.
SelectionKind selectionKindOfMode(int mode) {
    switch (mode) {
    case 1:
    case 2: return SelectionKind::Area;
    case 3: return SelectionKind::Line;
    default: return SelectionKind::Other;
    }
}

// Two lists keep template order within each group. Example: an image view with a line selection
// gives Transect, then Image, Stretch, Palette, Filter, Formula and Table.
std::vector<DocType> newDocumentChoices(const NewContext& context) {
    std::vector<DocType> charts, others;
    for (const auto& t : kTemplates) {
        if (!offers(t.type, context)) continue;
        (isChart(t.type) ? charts : others).push_back(t.type);
    }
    charts.insert(charts.end(), others.begin(), others.end());
    return charts;
}

std::vector<std::string> newDocumentNames(const NewContext& context) {
    std::vector<std::string> names;
    for (DocType t : newDocumentChoices(context)) names.emplace_back(docTemplate(t).name);
    return names;
}

// The scientific browser, whose filterName is empty, is skipped. Each pattern is "*" plus
// filterExt, so the Image entry becomes "*.bmp;*.dat;..." because filterExt already joins with
// ";*".
std::vector<FileType> openFileTypes(std::string_view customFilter) {
    std::vector<FileType> types;
    if (!customFilter.empty())
        types.push_back({"Custom (" + std::string(customFilter) + ")", std::string(customFilter)});
    for (const auto& t : kTemplates) {
        if (t.filterName.empty()) continue;
        types.push_back({std::string(t.filterName), "*" + std::string(t.filterExt)});
    }
    types.push_back({std::string(kAllFilesLabel), std::string(kAllFilesPattern)});
    return types;
}

SaveTypeList::SaveTypeList(int currentFormat) : SaveTypeList(currentFormat, imageFormats()) {}

SaveTypeList::SaveTypeList(int currentFormat, std::span<const FormatInfo* const> formats) {
    // The formats offered, in the order of their codes, so that a type's position is its
    // format code - 1; the set type only when the image is a set's.
    struct Type {
        int code;
        std::string_view label, extension;
    };
    std::vector<Type> types;
    for (const FormatInfo* f : formats)
        if (!f->saveLabel.empty()) types.push_back({f->fileFormatCode(), f->saveLabel, f->extensions.front()});
    // Appended last, then moved to its code's place by the sort below; stable_sort keeps equal
    // codes in input order.
    if (currentFormat == kSetFormatCode)
        types.push_back({kSetFormatCode, kSetSaveLabel, docTemplate(DocType::Set).filterExt});
    std::stable_sort(types.begin(), types.end(), [](const Type& a, const Type& b) { return a.code < b.code; });
    for (const Type& t : types) {
        m_entries.push_back({std::string(t.label), "*" + std::string(t.extension)});
        m_codes.push_back(t.code);
        m_extensions.push_back(t.extension);
    }
    // m_typeCount excludes "All Files", so formatAt and extensionAt treat its position, and any
    // beyond, as outside the types.
    m_typeCount = static_cast<int>(types.size());
    m_entries.push_back({std::string(kAllFilesLabel), std::string(kAllFilesPattern)});
    // The current format's type, or that of the format that writes it (".rle" and ".dib"
    // images are written as BMP); formats that cannot be written start on the native type.
    auto positionOf = [&](int code) {
        // Code 6 skips the writer lookup and matches its own entry, which exists only when it was
        // added above.
        const FormatInfo* writer = code == kSetFormatCode ? nullptr : findWriterFormat(code, formats);
        const int own = writer ? writer->fileFormatCode() : code;
        const auto it = std::find(m_codes.begin(), m_codes.end(), own);
        return it == m_codes.end() ? -1 : static_cast<int>(it - m_codes.begin());
    };
    m_initial = positionOf(currentFormat);
    // Neither the format nor its writer listed: the Native format's position, or 0 if that is
    // missing too, so m_initial is never negative.
    if (m_initial < 0) m_initial = std::max(0, positionOf(static_cast<int>(FileFormat::Native)));
}

int SaveTypeList::formatAt(int position) const {
    if (position < 0 || position >= m_typeCount) position = m_initial;
    // The empty check matters because m_initial is 0 even when no type was listed.
    return m_codes.empty() ? 0 : m_codes[static_cast<std::size_t>(position)];
}

std::string_view SaveTypeList::extensionAt(int position) const {
    if (position < 0 || position >= m_typeCount) return {};
    return m_extensions[static_cast<std::size_t>(position)];
}

std::string SaveTypeList::replaceExtension(std::string_view name, int position) const {
    std::string_view ext = extensionAt(position);
    const std::size_t start = nameStart(name);
    // A name ending in a separator has an empty last component and is returned unchanged.
    if (ext.empty() || start >= name.size()) return std::string(name);
    std::string_view base = name;
    auto dot = name.rfind('.');
    // Only a dot inside the last component counts. With ".bmp": "dir.v1/scan" gives
    // "dir.v1/scan.bmp" and "scan.old.gif" gives "scan.old.bmp".
    if (dot != std::string_view::npos && dot >= start) base = name.substr(0, dot);
    return std::string(base) + std::string(ext);
}

} // namespace tarnu
