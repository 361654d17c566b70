/*
 * Holds a palette document's colours and per-entry flags and moves them between views, ramp edits
 * and ".pal" bytes. Each path that installs colours (MakeFrom, SetPalette, ReadFile, the first
 * UpdateRange on an empty document) sets the flags vector at the same time, so the two change
 * together. File bytes pass through readPaletteFile and writePaletteFile, and opening reads at
 * most one byte beyond the longest file form.
 */
#include "display/palette_doc.h"

namespace tarnu {

void CPaletteDoc::MakeFrom(std::span<const std::uint32_t> palette) {
    m_colours = fullPalette(palette);
    m_flags.assign(m_colours.size(), 0);
    Touch();
}

bool CPaletteDoc::SetPalette(std::span<const std::uint32_t> palette) {
    if (palette.empty()) return false;
    m_colours = fullPalette(palette);
    m_flags.assign(m_colours.size(), 0);
    SetModifiedFlag(true);
    return true;
}

void CPaletteDoc::UpdateRange(int anchor, int end, Rgb from, Rgb to) {
    if (m_colours.empty()) {
        m_colours = rampPalette({0, 0, 0}, {255, 255, 255});
        m_flags.assign(m_colours.size(), 0);
    }
    fillRamp(m_colours, anchor, end, from, to);
    SetModifiedFlag(true);
}

std::vector<std::byte> CPaletteDoc::WriteFile() const { return writePaletteFile(m_colours, m_flags); }

Result CPaletteDoc::ReadFile(std::span<const std::byte> bytes) {
    PaletteFile file;
    // Reading into a local first means a refused file leaves both vectors as they were.
    if (Result r = readPaletteFile(bytes, file); !r) return r;
    m_colours = std::move(file.colours);
    m_flags = std::move(file.flags);
    Touch();
    return Result::success();
}

Result CPaletteDoc::OnOpenDocument(const std::string& path) {
    // One byte beyond the longest form is enough to refuse a longer file without reading it.
    return OpenBytes(
        path, [this](std::span<const std::byte> b) { return ReadFile(b); }, kPaletteFileBytes + 1);
}

Result CPaletteDoc::OnSaveDocument(const std::string& path) {
    if (IsEmpty()) return Result::fail(Msg::FailedToSave, "The palette document holds no palette.");
    return SaveBytes(path, WriteFile());
}

} // namespace tarnu
