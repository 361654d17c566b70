#pragma once
/// `CPaletteDoc`: the palette document (".pal"): a palette of 256 entries, each a colour and
/// the flags byte its file gave it, edited as ramps between two colours and handed to image
/// views by copy, drag and Apply. The document is empty while it has no palette.
#include "base/doc.h"
#include "base/result.h"
#include "display/palette.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

class CPaletteDoc : public CDoc {
public:
    CPaletteDoc() = default;

    DocType GetDocType() const override { return DocType::Palette; }
    bool IsEmpty() const override { return m_colours.empty(); }
    bool HasCoordinates() const override { return false; }

    /// The palette's entries (0xAARRGGBB, alpha opaque); empty when the document is empty.
    std::span<const std::uint32_t> GetPalette() const { return m_colours; }
    /// The flags byte of each entry, as the file gave them (0 for palettes from anywhere else).
    std::span<const std::uint8_t> GetFlags() const { return m_flags; }

    /// New: a copy of a view's palette made full (fullPalette); an empty palette leaves the
    /// document empty. The document is not marked modified: nothing is lost by closing it.
    void MakeFrom(std::span<const std::uint32_t> palette);
    /// Paste and drop: the palette is replaced by a full copy of another and the document marked
    /// modified; an empty palette is refused (false, nothing changed).
    bool SetPalette(std::span<const std::uint32_t> palette);
    /// Update: entries min(anchor, end) to max(anchor, end) become the ramp from `from` at the
    /// anchor to `to` at the end (fillRamp) and the document is marked modified. An empty
    /// document first gets a grey palette, so that its first ramp has something to go into.
    void UpdateRange(int anchor, int end, Rgb from, Rgb to);

    /// The current form: 4 bytes per entry (1024 for 256 entries); nothing when empty.
    std::vector<std::byte> WriteFile() const;
    /// Reads either form of ".pal" bytes; on failure the document is left as it was.
    Result ReadFile(std::span<const std::byte> bytes);
    Result OnOpenDocument(const std::string& path);
    /// Refused for an empty document (it would write a file nothing can read).
    Result OnSaveDocument(const std::string& path);

private:
    std::vector<std::uint32_t> m_colours;
    std::vector<std::uint8_t> m_flags;
};

} // namespace tarnu
