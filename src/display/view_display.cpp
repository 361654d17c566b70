/*
 * Builds the colour tables a view paints with and keeps them in step with the document, the view's
 * own palette and the stretch tables. Every setter that changes one of these inputs ends in
 * recompose for the channels it touched; recompose reads stretch(channel) and that channel's
 * palette and writes m_tables, and colourTable only returns what recompose last stored. A change
 * to the document's own palette reaches the tables only through refresh.
 */
#include "display/view_display.h"

#include "base/doc.h"
#include "image/dib.h"

#include <algorithm>

namespace tarnu {

ColourTable composeColourTable(const StretchTable* stretch, std::span<const std::uint32_t> palette) {
    ColourTable t{};
    for (int j = 0; j < 256; ++j) {
        // With a stretch entry of 200 for display byte 10, entry 10 takes palette colour 200;
        // without a stretch it takes colour 10.
        const int index = stretch ? (*stretch)[static_cast<std::size_t>(j)] : j;
        std::uint32_t c;
        // Empty palette: index 128 times 0x010101 gives 0x808080, a grey with equal components;
        // opaque alpha is ORed in below.
        if (palette.empty()) c = static_cast<std::uint32_t>(index) * 0x010101u;
        else c = palette[std::min<std::size_t>(static_cast<std::size_t>(index), palette.size() - 1)];
        t[static_cast<std::size_t>(j)] = c | 0xFF000000u;
    }
    return t;
}

std::vector<std::uint32_t> greyPalette(std::span<const std::uint32_t> palette) {
    std::vector<std::uint32_t> out(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint32_t c = palette[i];
        const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        // The weights sum to 256, so white gives (255*256+128)/256 = 255 and black gives 0; the
        // +128 rounds to nearest. The entry's own alpha is dropped.
        const std::uint32_t grey = (77 * r + 150 * g + 29 * b + 128) / 256;
        out[i] = 0xFF000000u | grey * 0x010101u;
    }
    return out;
}

void CViewDisplay::setDocument(CDoc* doc) {
    m_doc = doc;
    // All three tables are rebuilt because channels 1 and 2 may gain or lose an image with the new
    // document.
    for (int c = 0; c < 3; ++c) recompose(c);
}

int CViewDisplay::channelCount() const {
    if (!m_doc) return 0;
    return m_doc->IsComposite() ? 3 : 1;
}

const CDIB* CViewDisplay::image(int channel) const {
    // Channels 1 and 2 of a non-composite document give null, which recompose uses to fall back to
    // a grey ramp.
    if (!m_doc || channel < 0 || channel >= channelCount()) return nullptr;
    const CDoc& doc = *m_doc;
    return doc.GetDIB(channel);
}

std::span<const std::uint32_t> CViewDisplay::palette() const {
    // An installed palette of the view's own, even an empty one, hides the document's.
    if (m_ownPalette) return *m_ownPalette;
    return m_doc ? m_doc->GetPalette(0) : std::span<const std::uint32_t>{};
}

void CViewDisplay::setPalette(std::vector<std::uint32_t> palette) {
    m_ownPalette = std::move(palette);
    // Only channel 0 reads the view palette, so tables 1 and 2 are left as they are.
    recompose(0);
}

void CViewDisplay::makeGrey() {
    std::vector<std::uint32_t> grey = greyPalette(palette());
    if (grey.empty()) return;
    setPalette(std::move(grey));
}

void CViewDisplay::setStretch(int channel, const StretchTable& map) {
    StretchBlock b;
    b.map = map;
    setStretch(channel, b);
}

void CViewDisplay::setStretch(int channel, const StretchBlock& table) {
    for (int c = 0; c < 3; ++c) {
        // Channel -1 matches every c; any other value outside 0..2 matches none and changes
        // nothing.
        if (channel != -1 && channel != c) continue;
        m_stretch[static_cast<std::size_t>(c)] = table;
        recompose(c);
    }
}

void CViewDisplay::clearStretch() {
    for (int c = 0; c < 3; ++c) {
        m_stretch[static_cast<std::size_t>(c)].reset();
        recompose(c);
    }
}

const StretchTable* CViewDisplay::stretch(int channel) const {
    const StretchBlock* b = stretchBlock(channel);
    return b ? &b->map : nullptr;
}

const StretchBlock* CViewDisplay::stretchBlock(int channel) const {
    if (channel < 0 || channel > 2) return nullptr;
    const auto& s = m_stretch[static_cast<std::size_t>(channel)];
    return s ? &*s : nullptr;
}

const ColourTable& CViewDisplay::colourTable(int channel) const {
    // The index is clamped, so -1 reads table 0 and 5 reads table 2.
    return m_tables[static_cast<std::size_t>(std::clamp(channel, 0, 2))];
}

void CViewDisplay::refresh() {
    for (int c = 0; c < 3; ++c) recompose(c);
}

void CViewDisplay::takeOver(CViewDisplay& other) {
    if (&other == this) return;
    // A moved-from optional still holds a (moved-from) value, so the reset below is what leaves
    // the other record without a palette of its own.
    m_ownPalette = std::move(other.m_ownPalette);
    m_stretch = other.m_stretch;
    other.m_ownPalette.reset();
    other.m_stretch = {};
    for (int c = 0; c < 3; ++c) {
        // Both records recompose: this one with the inputs it took over, the other back to the
        // document palette and identity stretches.
        recompose(c);
        other.recompose(c);
    }
}

void CViewDisplay::recompose(int channel) {
    std::span<const std::uint32_t> pal;
    if (channel == 0) {
        pal = palette();
    } else if (image(channel)) {
        pal = m_doc->GetPalette(channel);
    }
    m_tables[static_cast<std::size_t>(channel)] = composeColourTable(stretch(channel), pal);
}

} // namespace tarnu
