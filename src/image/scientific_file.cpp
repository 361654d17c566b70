#include "image/scientific_file.h"

#include "image/image_doc.h"

#include <cstdio>

namespace tarnu {

int numberTypeSize(int numberType) {
    switch (numberType & ~nt::kLittleEndian) {
    case nt::kChar8:
    case nt::kUChar8:
    case nt::kInt8:
    case nt::kUInt8: return 1;
    case nt::kInt16:
    case nt::kUInt16: return 2;
    case nt::kFloat32:
    case nt::kInt32:
    case nt::kUInt32: return 4;
    case nt::kFloat64: return 8;
    default: return 0;
    }
}

DataKind numberTypeKind(int numberType) {
    switch (numberType & ~nt::kLittleEndian) {
    case nt::kFloat32:
    case nt::kFloat64: return DataKind::Float;
    case nt::kInt8:
    case nt::kInt16:
    case nt::kInt32: return DataKind::Signed;
    default: return DataKind::Unsigned;
    }
}

std::string numberTypeName(int numberType) {
    if (numberType == nt::kIndex) return "index";
    if (numberType == nt::kTable) return "table";
    if (numberType == nt::kUndefined) return "Undefined";
    if (numberType <= 0) return "text";
    const std::string little = (numberType & nt::kLittleEndian) ? "little-endian " : "";
    switch (numberType & ~nt::kLittleEndian) {
    case nt::kChar8: return little + "8-bit character";
    case nt::kUChar8: return little + "8-bit unsigned character";
    case nt::kFloat32: return little + "32-bit floating point";
    case nt::kFloat64: return little + "64-bit floating point";
    case nt::kInt8: return little + "8-bit signed integer";
    case nt::kUInt8: return little + "8-bit unsigned integer";
    case nt::kInt16: return little + "16-bit signed integer";
    case nt::kUInt16: return little + "16-bit unsigned integer";
    case nt::kInt32: return little + "32-bit signed integer";
    case nt::kUInt32: return little + "32-bit unsigned integer";
    default: return "Unknown number type";
    }
}

std::string itemSizeText(int width, int height, int bands, int numberType) {
    char buf[64];
    if (width <= 0) return {};
    if (numberType == nt::kIndex) std::snprintf(buf, sizeof buf, "%04d", width);
    else if (bands >= 2) std::snprintf(buf, sizeof buf, "%04d X %04d X %04d", width, height, bands);
    else std::snprintf(buf, sizeof buf, "%04d X %04d", width, height);
    return buf;
}

bool CScientificFile::PrepareItem(int item) {
    const auto& items = ListItems();
    if (item < 0 || item >= static_cast<int>(items.size())) {
        m_error = Result::fail(Msg::BadArgument, "There is no such item in the file.");
        return false;
    }
    const BrowserItem& it = items[static_cast<std::size_t>(item)];
    m_item = item;
    m_width = it.width;
    m_height = it.height;
    m_bandCount = std::max(1, it.bands);
    m_firstBand = 0;
    m_lastBand = m_bandCount - 1;
    return Prepare(m_path);
}

void CScientificFile::SetTitle(CImageDoc& doc, const std::string& suffix) {
    const auto& items = ListItems();
    std::string name = suffix;
    if (m_item >= 0 && m_item < static_cast<int>(items.size())) {
        name = items[static_cast<std::size_t>(m_item)].name;
        if (!suffix.empty()) name += " " + suffix;
    }
    CImageFile::SetTitle(doc, name);
}

void CScientificFile::MakeBandTitle(CImageDoc& doc, int band) {
    char buf[16] = "";
    if (band != 0 && m_bandCount > 1) std::snprintf(buf, sizeof buf, "#%02d", band);
    SetTitle(doc, buf);
}

void CScientificFile::ResetAfterItem() {
    m_stats = ValueStats{};
    m_area = {};
    m_stepX = m_stepY = 1;
    m_firstBand = m_lastBand = 0;
    m_moreBands = false;
    m_nullValue = kNoNull;
}

Result OpenBrowserItem(CScientificFile& file, int item, bool propertiesOnly, OpenQuestions& questions,
                       std::vector<std::unique_ptr<CImageDoc>>& docs, std::string& properties) {
    file.setQuestions(&questions);
    const auto& items = file.ListItems();
    if (item < 0 || item >= static_cast<int>(items.size()))
        return Result::fail(Msg::BadArgument, "There is no such item in the file.");
    const BrowserItem& it = items[static_cast<std::size_t>(item)];
    if (propertiesOnly || !it.hasRaster()) {
        PackedBitmap none;
        file.m_description.clear();
        Result r = file.ReadItem(item, true, none);
        if (r) properties = file.m_description;
        file.ResetAfterItem();
        return r;
    }
    if (!file.PrepareItem(item)) {
        Result why = file.m_error.ok() ? Result::fail(Msg::Cancelled) : file.m_error;
        file.ResetAfterItem();
        return why;
    }
    std::vector<std::unique_ptr<CImageDoc>> read;
    Result r = ReadImageBands(file, read);
    file.ResetAfterItem();
    if (!r) return r;
    docs = std::move(read);
    return Result::success();
}

} // namespace tarnu
