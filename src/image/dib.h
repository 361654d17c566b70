#pragma once
/// `CDIB`: the raster image. It always holds a displayable 8-bit (or 24-bit colour) display
/// block and, when the true values do not fit it, a raw block of 8, 16 or 32 bits with those
/// values, both as packed bitmaps. Value statistics, display range and null settings travel
/// with it.
#include "image/geometry.h"
#include "image/packed_bitmap.h"
#include "image/pixel_format.h"
#include "image/value_stats.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

/// What the redisplay settings hand to ApplyStretch.
struct StretchSettings {
    int type = 0; // 0 linear, 1 logarithmic, 2 automatic linear, 3 equalisation, 4 Gaussian
    double lower = 0, upper = 255;
    bool nullOn = false; // when false the image gets no null value
    double nullValue = kNoNull;
    unsigned nullRule = 0;
    Rect rect; // empty: the whole image
};

/// Histogram classes of an image: count, class width and the start of the first class.
struct HistogramClasses {
    int count = 256;
    double width = 1;
    double first = 0;
};

/// Sum statistics of a rectangle: nulls skipped; with no pixel counted 0, 1, 0, 1.
struct AreaStats {
    double min = 0, max = 1, sum = 0, count = 1;
};

/// A block taken out of an image: either a packed bitmap or bare unpadded rows.
struct ExtractedBlock {
    PackedBitmap packed;
    std::vector<std::byte> bare;
    int bits = 0;
};

/// The rounded step between histogram classes: 1, 2 or 5 times a power of ten at or above x
/// (see the body for the float rule).
double NiceStep(double x, bool isFloat);

class CDIB {
public:
    CDIB() = default;
    CDIB(CDIB&&) noexcept = default;
    CDIB& operator=(CDIB&&) noexcept = default;

    // --- shape and settings -------------------------------------------------------------
    int width() const { return m_width; }
    int height() const { return m_height; }
    int displayBits() const { return m_displayBits; }
    int rawBits() const { return m_rawBits; }
    DataKind dataKind() const { return m_dataKind; }
    bool isFloat() const { return m_dataKind == DataKind::Float && m_rawBits == 32; }
    /// Pixel format code of the values: raw bits OR data kind, 8 without a raw block, 24 for colour.
    int formatCode() const;
    int fileFormat() const { return m_fileFormat; }
    void setFileFormat(int f) { m_fileFormat = f; }
    const ValueStats& stats() const { return m_stats; }
    void setStats(const ValueStats& s) { m_stats = s; }
    double displayLower() const { return m_lower; }
    double displayUpper() const { return m_upper; }
    void setDisplayRange(double lo, double hi) {
        m_lower = lo;
        m_upper = hi;
    }
    const NullSpec& nullSpec() const { return m_null; }
    void setNull(double value, unsigned rule) { m_null = {value, rule}; }
    bool isNull(double v) const { return m_null.isNull(v); }
    int stretchType() const { return m_stretchType; }
    void setStretchType(int t) { m_stretchType = t; }

    bool empty() const { return m_display.empty(); }
    PackedBitmap& display() { return m_display; }
    const PackedBitmap& display() const { return m_display; }
    bool hasRaw() const { return !m_raw.empty(); }
    PackedBitmap& raw() { return m_raw; }
    const PackedBitmap& raw() const { return m_raw; }
    /// The block holding the values: the raw block, else the display block.
    const PackedBitmap& dataBlock() const { return hasRaw() ? m_raw : m_display; }
    /// The logical palette as 0xAARRGGBB entries (empty for 24-bit images).
    const std::vector<std::uint32_t>& palette() const { return m_palette; }
    Rect wholeRect() const { return {0, 0, m_width, m_height}; }

    // --- blocks ---------------------------------------------------------------------------
    /// A zero-filled block with a grey table for bits <= 8; empty for a zero size.
    static PackedBitmap AllocateBlock(int width, int height, int bits, int colourCount = 256);
    /// Allocates an 8-bit display block and, unless the format is 8-bit unsigned, a raw block.
    /// formatCode 0 takes fallbackCode (the filtered-image type, else the caller's own format).
    bool AllocateImage(int width, int height, int formatCode, int fallbackCode = 8);
    /// Installs blocks; a raw block raises the file format to at least native; statistics,
    /// when given, set the display range. Returns MakePalette(paletteMode).
    bool Attach(PackedBitmap display, int fileFormat, PackedBitmap raw, DataKind kind, const ValueStats* stats,
                int paletteMode = -1);
    /// Takes the other's blocks and palette, leaving it empty, and copies its settings.
    void MoveFrom(CDIB& other);
    /// Copies value statistics, display range, null value and rule, and stretch type.
    void CopySettings(const CDIB& other);
    /// -1 copies the display colour table; 0, 1, 2 make a red, green or blue ramp.
    bool MakePalette(int mode);
    bool CopyColourTable(PackedBitmap& target) const;

    // --- values ---------------------------------------------------------------------------
    /// The value at (x, y); 0 when unreadable, NaN when null.
    double GetValue(int x, int y) const;
    /// Values of the line span rect.top, rect.left..rect.right into out (nulls as NaN);
    /// returns the number written.
    int GetRow(const Rect& rect, std::span<double> out, bool useDisplay) const;
    /// Values along a line selection (nulls and pixels outside the image as NaN); empty for a
    /// 24-bit image.
    std::vector<double> SampleLine(const Line& line, bool useDisplay) const;
    AreaStats Statistics(const Rect& rect, bool useDisplay) const;

    /// Character width of a rendered value; stores the format FormatValue uses.
    int ValueWidth();
    /// One value as text: display bytes "%03d" (through map), integers with the stored
    /// format, floats "%g", 24-bit pixels (value = 0xRRGGBB) "%03d,%03d,%03d", nulls "?".
    std::string FormatValue(double value, int bits, const std::uint8_t* map, bool displaySide) const;
    /// Tab-separated values of a rectangle, one line per image line, each ended by '\n'.
    std::string ValuesAsText(const Rect& rect, const std::uint8_t* map, bool showDisplay);

    // --- blocks out and in ----------------------------------------------------------------
    /// which: 0 display, 1 raw, 2 raw else display. Packed gives a full bitmap with the data
    /// kind in biXPelsPerMeter; otherwise bare rows without padding.
    ExtractedBlock ExtractBlock(int which, const Rect& rect, const std::uint8_t* map, bool packed) const;
    bool InitFromRect(const CDIB& source, const Rect& rect, const std::uint8_t* map);
    /// Flag 1 mirrors every row, flag 2 reverses the row order.
    bool Reflect(int flags);
    bool RemapDisplay(std::span<const std::byte> map, bool mapIsByteTable);

    // --- display --------------------------------------------------------------------------
    /// Recomputes the display block from the raw block through the range and transform
    /// (0 linear, 1 log10(v+1)), optionally through a map of `levels` bytes.
    bool BuildDisplay(double lower, double upper, int transform, int levels, const std::uint8_t* map);
    /// Types 0 and 1 use the given range; 2-4 are the automatic stretches of image/auto_stretch.h.
    bool ApplyStretch(const StretchSettings& settings);
    /// Rebuilds the display of the whole image with its own settings; nothing without raw data.
    bool Redisplay();
    HistogramClasses HistogramBins(const Rect& rect, bool useDisplay) const;
    /// Derives the display range from the statistics and the null settings.
    void DeriveDisplayRange();
    /// Merges the statistics of a rectangle (replacing them when it is the whole image).
    void MergeStatistics(const ValueStats& part, bool wholeImage);

private:
    void resetValueFormat();

    PackedBitmap m_display;
    PackedBitmap m_raw;
    std::vector<std::uint32_t> m_palette;
    int m_width = 0;
    int m_height = 0;
    int m_displayBits = 0;
    int m_rawBits = 0;
    ValueStats m_stats;
    double m_lower = kFltMax;
    double m_upper = kFltMax;
    NullSpec m_null;
    int m_stretchType = 0;
    int m_fileFormat = 1;
    DataKind m_dataKind = DataKind::Unsigned;
    std::string m_valueFormat = "%011lu";
};

} // namespace tarnu
