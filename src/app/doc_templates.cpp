#include "app/doc_templates.h"

#include <array>
#include <cstdio>

namespace tarnu {

namespace {

constexpr std::array<DocTemplateInfo, kDocTemplateCount> kTemplates{{
    {DocType::Set, 2, "Set", "SETS (*.set)", ".set", "Tarnu.Set", "ORMELA Tarnu Set"},
    {DocType::Image, 3, "Image", "IMAGES (bmp,dat,gif,pcx,bin,hdf,tif,nc,n1)",
     ".bmp;*.dat;*.gif;*.pcx;*.bin;*.hdf;*.tif;*.nc;*.n1", "Tarnu.Image", "ORMELA Tarnu Image"},
    {DocType::Histogram, 4, "Histogram", "HISTOGRAMS (*.hst)", ".hst", "Tarnu.Histogram",
     "ORMELA Tarnu Histogram"},
    {DocType::Transect, 5, "Transect", "TRANSECTS (*.tsc)", ".tsc", "Tarnu.Transect",
     "ORMELA Tarnu Transect"},
    {DocType::Stretch, 6, "Stretch", "STRETCHES (*.str)", ".str", "Tarnu.Stretch",
     "ORMELA Tarnu Stretch"},
    {DocType::Palette, 7, "Palette", "PALETTES (*.pal)", ".pal", "Tarnu.Palette",
     "ORMELA Tarnu Palette"},
    {DocType::Scattergram, 8, "Scattergram", "SCATTER Files (*.sct)", ".sct",
     "Tarnu.Scattergram", "ORMELA Tarnu Scattergram"},
    {DocType::Filter, 9, "Filter", "FILTERS (*.flt)", ".flt", "Tarnu.Filter",
     "ORMELA Tarnu Filter"},
    {DocType::Formula, 10, "Formula", "FORMULAS (*.frm)", ".frm", "Tarnu.Formula",
     "ORMELA Tarnu Formula"},
    {DocType::Table, 11, "Table", "TABLES (*.tbl)", ".tbl", "Tarnu.Table", "ORMELA Tarnu Table"},
    {DocType::ScientificBrowser, 12, "", "", "", "", ""},
}};

// The extensions the image template claims as its own. They differ from its dialog filter:
// ".hdf", ".nc" and ".n1" are only claimed as foreign files, like any unknown one.
constexpr std::array<std::string_view, 9> kNativeImageExtensions{
    ".bmp", ".gif", ".dat", ".bin", ".pcx", ".wmf", ".rle", ".dib", ".tif"};

// Save-type labels by format code - 1; a type's extension is the last four characters.
constexpr std::array<std::string_view, 6> kSaveTypeLabels{
    "Windows .bmp", "CompuServe .gif", "Tarnu .dat", "Flat file .bin", "ZSoft V5.0 .pcx",
    "Tarnu .set"};

enum class Rating { No, Foreign, Native };

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Position of the file name's last component.
std::size_t nameStart(std::string_view path) {
    auto sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

// The extension of the last path component with its dot ("" when it has none).
std::string_view extensionOf(std::string_view path) {
    std::string_view name = path.substr(nameStart(path));
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

Rating rate(const DocTemplateInfo& t, std::string_view ext) {
    switch (t.type) {
    case DocType::Set:
        return equalNoCase(ext, t.filterExt) ? Rating::Native : Rating::No;
    case DocType::Image:
        for (auto e : kNativeImageExtensions)
            if (equalNoCase(ext, e)) return Rating::Native;
        return Rating::Foreign;
    case DocType::ScientificBrowser:
        return Rating::No;
    default:
        return equalNoCase(ext, t.filterExt) ? Rating::Native : Rating::Foreign;
    }
}

bool offers(DocType type, const NewContext& c) {
    const bool set = c.active == ActiveWindow::Set && c.setImageCount >= 2;
    const bool view = c.active == ActiveWindow::ImageView;
    switch (type) {
    case DocType::Histogram:
        return (view || set) && c.selection == SelectionKind::Area;
    case DocType::Transect:
        return (view && c.selection == SelectionKind::Line) ||
               (set && c.selection != SelectionKind::Area);
    case DocType::Scattergram:
        return set && c.selection == SelectionKind::Area;
    case DocType::Set:
    case DocType::ScientificBrowser:
        return false;
    default:
        return true;
    }
}

bool isChart(DocType type) {
    return type == DocType::Histogram || type == DocType::Transect ||
           type == DocType::Scattergram;
}

} // namespace

std::span<const DocTemplateInfo> docTemplates() { return kTemplates; }

const DocTemplateInfo& docTemplate(DocType type) { return kTemplates[static_cast<int>(type)]; }

DocType templateForPath(std::string_view path) {
    const std::string_view ext = extensionOf(path);
    DocType best = DocType::Image;
    Rating bestRating = Rating::No;
    for (const auto& t : kTemplates) {
        Rating r = rate(t, ext);
        if (r > bestRating) {
            bestRating = r;
            best = t.type;
        }
    }
    return best;
}

DocType templateForImagePath(std::string_view path) {
    return equalNoCase(extensionOf(path), docTemplate(DocType::Set).filterExt) ? DocType::Set
                                                                               : DocType::Image;
}

std::string untitledName(DocType type, int counter) {
    const auto& t = docTemplate(type);
    if (t.name.empty()) return {};
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", counter);
    return std::string(t.name) + digits;
}

SelectionKind selectionKindOfMode(int mode) {
    switch (mode) {
    case 1:
    case 2:
        return SelectionKind::Area;
    case 3:
        return SelectionKind::Line;
    default:
        return SelectionKind::Other;
    }
}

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

SaveTypeList::SaveTypeList(int currentFormat) {
    m_typeCount = currentFormat == 6 ? 6 : 5;
    for (int i = 0; i < m_typeCount; ++i) {
        std::string_view label = kSaveTypeLabels[i];
        m_entries.push_back({std::string(label), "*" + std::string(label.substr(label.size() - 4))});
    }
    m_entries.push_back({std::string(kAllFilesLabel), std::string(kAllFilesPattern)});
    if (currentFormat >= 1 && currentFormat <= m_typeCount)
        m_initial = currentFormat - 1;
    else if (currentFormat == 7 || currentFormat == 8)
        m_initial = 0; // ".rle" and ".dib" are written as BMP
    else
        m_initial = 2; // native
}

int SaveTypeList::formatAt(int position) const {
    if (position < 0 || position >= m_typeCount) position = m_initial;
    return position + 1;
}

std::string_view SaveTypeList::extensionAt(int position) const {
    if (position < 0 || position >= m_typeCount) return {};
    std::string_view label = kSaveTypeLabels[position];
    return label.substr(label.size() - 4);
}

std::string SaveTypeList::replaceExtension(std::string_view name, int position) const {
    std::string_view ext = extensionAt(position);
    const std::size_t start = nameStart(name);
    if (ext.empty() || start >= name.size()) return std::string(name);
    std::string_view base = name;
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot >= start) base = name.substr(0, dot);
    return std::string(base) + std::string(ext);
}

} // namespace tarnu
