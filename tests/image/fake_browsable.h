#pragma once
// A browsable file made of literal items, for the tests of the scientific file browser: no
// library, images whose every pixel of band k holds 100 + k (16-bit, so that they have raw
// values to redisplay), properties "name = <item>", and objects that fail or ask the grid
// question on demand.
#include "image/format_registry.h"
#include "image/scientific_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tarnu::test {

/// One item of a fake listing.
inline BrowserItem fakeItem(int level, std::string name, ItemKind kind, int width = 0, int height = 0, int bands = 1,
                            int numberType = nt::kUInt16) {
    BrowserItem it;
    it.level = level;
    it.name = std::move(name);
    it.kind = kind;
    it.width = width;
    it.height = height;
    it.bands = bands;
    it.numberType = kind == ItemKind::Heading ? 0 : numberType;
    return it;
}

inline BrowserItem fakeHeading(int level, std::string name) {
    return fakeItem(level, std::move(name), ItemKind::Heading);
}

class FakeBrowsable final : public CScientificFile {
public:
    explicit FakeBrowsable(std::vector<BrowserItem> items, std::string path = "/data/scene.nc")
        : CScientificFile(FileFormat::Native), m_items(std::move(items)) {
        m_path = std::move(path);
    }

    const std::vector<BrowserItem>& ListItems() override { return m_items; }

    /// The object of this name fails to read.
    std::string failing;
    /// The object of this name asks the grid question before its first band (as a tie-point
    /// grid resampled onto a map grid does).
    std::string asksGrid;
    /// Bands read so far.
    int bandsRead = 0;

    Result ReadItem(int item, bool propertiesOnly, PackedBitmap& display) override {
        if (item < 0 || item >= static_cast<int>(m_items.size()))
            return Result::fail(Msg::BadArgument, "There is no such item in the file.");
        const BrowserItem& it = m_items[static_cast<std::size_t>(item)];
        m_description = "name = " + it.name + "\r\n";
        if (propertiesOnly || !it.hasRaster()) {
            display = PackedBitmap{};
            m_moreBands = false;
            return Result::success();
        }
        if (it.name == failing) return Result::fail(Msg::BadFormat, "The object is damaged.");
        const bool first = !m_moreBands || item != m_reading;
        if (first) m_band = m_firstBand;
        m_reading = item;
        if (first && it.name == asksGrid && m_questions) {
            GridRequest grid;
            if (!m_questions->chooseGrid(grid)) return Result::fail(Msg::Cancelled);
        }
        ReadWindow w;
        if (Result r = readWindow(it.width, it.height, w); !r) return r;
        std::vector<std::byte> rows(static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height) * 2);
        const auto value = static_cast<std::uint16_t>(100 + m_band);
        for (std::size_t i = 0; i + 1 < rows.size(); i += 2) std::memcpy(rows.data() + i, &value, 2);
        if (Result r = takeSharedRows(rows, w.width, w.height, 16, DataKind::Unsigned, display, m_raw, m_stats); !r)
            return r;
        m_bits = 16;
        m_dataKind = DataKind::Unsigned;
        ++bandsRead;
        ++m_band;
        m_moreBands = m_band <= std::min(m_lastBand, it.bands - 1);
        return Result::success();
    }

private:
    std::vector<BrowserItem> m_items;
    int m_band = 0;
    int m_reading = -1;
};

/// Whether this build reads the format of that keyword ("netcdf", "hdf", "envisat").
inline bool haveFormat(const char* keyword) {
    const FormatInfo* f = findImageFormat(keyword);
    return f && f->make && f->make() != nullptr;
}

} // namespace tarnu::test
