#pragma once
/// `CViewDisplay`: what one pane shows of an image document and with which colours: the
/// document, an optional palette of the view's own, and per channel a stretch table and the
/// colour table composed from stretch and palette. Painting looks display bytes up in that
/// table, so a stretch or palette change rebuilds 256 entries and never touches the pixels.
#include "charts/stretch.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace tarnu {

class CDoc;
class CDIB;

/// Display byte -> palette index; a channel without one uses the identity.
using StretchTable = std::array<std::uint8_t, 256>;
static_assert(std::is_same_v<StretchTable, decltype(StretchBlock::map)>);
/// Display byte -> colour as 0xAARRGGBB (alpha always 0xFF).
using ColourTable = std::array<std::uint32_t, 256>;

/// Entry j is palette[stretch[j]] (stretch absent: palette[j]); indexes beyond the palette take
/// its last entry, and an empty palette gives a grey ramp. Alpha is forced opaque.
ColourTable composeColourTable(const StretchTable* stretch, std::span<const std::uint32_t> palette);

/// The palette turned grey: every entry becomes (77 r + 150 g + 29 b + 128) / 256 in all three
/// components.
std::vector<std::uint32_t> greyPalette(std::span<const std::uint32_t> palette);

class CViewDisplay {
public:
    CViewDisplay() = default;

    /// Points the record at a document (null: nothing shown). A palette of the view's own and
    /// the stretch tables are kept; colour tables are recomposed for the new document.
    void setDocument(CDoc* doc);
    CDoc* document() const { return m_doc; }
    /// Channels shown: 3 for a colour composite, 1 otherwise (0 without a document).
    int channelCount() const;
    /// The image of a channel, or null.
    const CDIB* image(int channel) const;

    /// Installs a palette of the view's own (0xAARRGGBB entries); channel 0 is recomposed.
    void setPalette(std::vector<std::uint32_t> palette);
    bool hasOwnPalette() const { return m_ownPalette.has_value(); }
    /// The palette channel 0 uses: the view's own, else the document's.
    std::span<const std::uint32_t> palette() const;
    /// Command 102: the palette in use turned grey and installed as the view's own.
    void makeGrey();

    /// Installs a stretch table with its knots on one channel (0..2) or, with channel -1, on
    /// every channel (each keeps its own copy).
    void setStretch(int channel, const StretchBlock& table);
    /// Installs a bare map (no knots: the curve cannot be edited).
    void setStretch(int channel, const StretchTable& map);
    /// Clears every stretch table; a view palette stays.
    void clearStretch();
    /// A channel's stretch map, or null (identity).
    const StretchTable* stretch(int channel) const;
    /// A channel's whole stretch table with its knots as it was installed, or null.
    const StretchBlock* stretchBlock(int channel) const;
    bool hasStretch(int channel) const { return stretch(channel) != nullptr; }

    /// The colour table painting uses for a channel: its stretch through its palette (channel
    /// 0: the view palette; channels 1 and 2 of a composite: their own ramps).
    const ColourTable& colourTable(int channel) const;

    /// Recomposes every colour table, after the document's palette changed.
    void refresh();

    /// Takes over palette and stretch tables from another record, which is left empty (a
    /// splitter pane moved to another position).
    void takeOver(CViewDisplay& other);

private:
    void recompose(int channel);

    CDoc* m_doc = nullptr;
    std::optional<std::vector<std::uint32_t>> m_ownPalette;
    std::array<std::optional<StretchBlock>, 3> m_stretch;
    std::array<ColourTable, 3> m_tables{};
};

} // namespace tarnu
