#pragma once
/// `CImageFile`: the base of every image reader and writer, and the shared raw-data reader. The
/// formats themselves and the choice of reader by a file's first bytes are in format_registry.h.
#include "base/byte_source.h"
#include "base/progress.h"
#include "base/result.h"
#include "image/coord_model.h"
#include "image/dib.h"
#include "image/geometry.h"
#include "image/packed_bitmap.h"
#include "image/pixel_format.h"
#include "image/value_stats.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnu {

class CImageDoc;

/// The sub-area question asked before reading: filled with the whole image, the answer may
/// narrow it. Last values are inclusive, as the user types them.
struct ExtractionRequest {
    std::string fileName;
    int width = 0, height = 0, bands = 1;
    int firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    int stepX = 1, stepY = 1;
    int firstBand = 1, lastBand = 1; // 1-based
    bool canAverage = false;
    bool average = false;

    /// Checks the answer against the image before anything is computed from it: the area
    /// inside the image with first <= last, steps from 1 to the image's width and height, the
    /// bands within the file's. The failure names the first value out of range.
    Result validate() const;
};

/// The remembered answer of the extraction question, kept until the program ends: mode 0
/// reads whole images, a positive mode asks, a negative one ("Use as Defaults") uses the
/// stored area silently. Stored values start the question only for a file of the same size.
class ExtractionDefaults {
public:
    int mode = 0;
    /// Fills req from the stored defaults when they were stored for the same width, height
    /// (and bands); returns whether to ask the user (mode > 0).
    bool apply(ExtractionRequest& req) const;
    /// Remembers req as the defaults; with useAsDefaults the mode becomes negative.
    void store(const ExtractionRequest& req, bool useAsDefaults);

private:
    bool m_has = false;
    ExtractionRequest m_saved;
};

/// The layout of a flat (headerless) file, as the "Open As flat file" question gives it.
struct FlatLayout {
    std::uint64_t header = 0;
    int width = 512;
    int height = 256;
    int formatCode = 8;
    bool swap = false;
    int bands = 1;
    int firstBand = 1; // 1-based, inclusive
    int lastBand = 1;
    int interleave = 0; // 0 BSQ, 1 BIL, 2 BIP

    /// Checks the values against the file: the ranges of the flat dialog. Returns a failure
    /// naming the first field out of range.
    Result validate(std::uint64_t fileLength) const;
};

/// The output grid proposed for data drawn or resampled onto a map grid (line files,
/// tie-point grids): map window (left, top, right, bottom), pixel size and the size in pixels
/// that follows from them. The answer may change any of them. The window gives the centres of
/// the first and last pixels; pixel sizes are signed like their window extent (the height is
/// negative for north-up grids), and width = trunc((right - left) / pixelWidth + 1.5).
struct GridRequest {
    CoordType type = CoordType::Pixel;
    double left = 0, top = 0, right = 0, bottom = 0;
    double pixelWidth = 1, pixelHeight = 1;
    int width = 0, height = 0;
};

/// Questions a reader asks while opening; the workbench answers with dialogs, the command line
/// with its options. The defaults take the whole image and refuse flat files.
class OpenQuestions {
public:
    virtual ~OpenQuestions() = default;
    /// May narrow req; false cancels the open.
    virtual bool chooseExtraction(ExtractionRequest& req) { return true; }
    /// Asked when the flat reader does not know the layout; false cancels the open.
    virtual bool chooseFlatLayout(const std::string& path, std::uint64_t fileLength, FlatLayout& layout) {
        return false;
    }
    /// Confirms the grid proposed for drawing or resampling; false cancels the open.
    virtual bool chooseGrid(GridRequest& grid) { return true; }
    virtual Progress* progress() { return nullptr; }
    /// Asked for every image with raw (wide) values once the file is read, before its window
    /// opens: how its display is computed from the raw values. By default the reader's display
    /// stays.
    virtual void chooseRedisplay(CImageDoc& doc) {}
    /// Told, once the file is read, of each damage the reader worked around ("The file is
    /// damaged: ..."): what was opened is not all the file should hold.
    virtual void warning(const std::string& path, const std::string& text) {}
    /// Asked when a file gave several images of one size (the bands of a scene): true opens
    /// them as a set instead of one window each. By default they open one window each.
    virtual bool openBandsAsSet(const std::string& fileName, int images) { return false; }
};

/// The layout of raw pixel data inside a file, for the shared raw reader.
struct RawLayout {
    std::uint64_t dataOffset = 0;
    int width = 0, height = 0; // of the stored image (before transposition)
    int bits = 8;              // 8, 16, 24 or 32
    DataKind kind = DataKind::Unsigned;
    int interleave = 0; // 0 BSQ, 1 BIL, 2 BIP
    int bands = 1;
    bool swap = false;
    bool transposed = false;
};

class CImageFile {
public:
    explicit CImageFile(FileFormat format) : m_format(format) {}
    virtual ~CImageFile() = default;
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    /// Number of bands and the 0-based range to read (multi-band readers).
    virtual void SetBands(int count, int first, int last) {}
    /// Names the document after what was read: path, suffix, area and steps; adds the
    /// extract line to the description and moves the coordinates with the area.
    virtual void SetTitle(CImageDoc& doc, const std::string& suffix);
    /// SetTitle with "#%02d" of the band when band is not 0; multi-band readers add it themselves.
    virtual void MakeBandTitle(CImageDoc& doc, int band);
    virtual Size GetSize() { return {m_width, m_height}; }
    /// Runs the extraction question when the size is known; false cancels the open.
    virtual bool Prepare(const std::string& path);
    /// Writes the default grey colour table into a new block.
    virtual void MakeColourTable(PackedBitmap& block);
    /// Reads the next image: the display block into `display`, the raw block, data kind,
    /// bits, statistics, description and coordinates into the handler.
    virtual Result Read(PackedBitmap& display) = 0;
    /// Writes an image to the sink.
    virtual Result Write(const CDIB& image, FileSink& sink) { return Result::fail(Msg::NotSupportedYet); }
    virtual bool CanWrite() const { return false; }
    /// Whether what Write stores keeps the image's null value and rule.
    virtual bool HoldsNull() const { return false; }
    /// True for handlers that can average lines when sampling (the "&Average Lines" switch).
    virtual bool CanAverage() const { return false; }
    /// Number of bands in the file (1 for single-image formats).
    virtual int BandCount() const { return 1; }

    void setSource(ByteSource* src) { m_src = src; }
    void setQuestions(OpenQuestions* q) { m_questions = q; }
    /// The damage met while reading that did not stop it, each text once, in order.
    const std::vector<std::string>& warnings() const { return m_warnings; }
    /// Hands the warnings over, leaving none (a handler that reads several items).
    std::vector<std::string> takeWarnings() { return std::exchange(m_warnings, {}); }
    /// How many of `extent` values a step of `step` (at least 1) takes, without overflow.
    static int sampledCount(int extent, int step);

    // What a read leaves in the handler.
    FileFormat m_format;
    DataKind m_dataKind = DataKind::Unsigned;
    int m_bits = 8;
    int m_width = 0;
    int m_height = 0;
    Rect m_area; // first x, first y, last x + 1, last y + 1
    int m_stepX = 1, m_stepY = 1;
    bool m_average = false;
    std::string m_path;
    std::string m_description; // UTF-8
    CoordModel m_coords;
    PackedBitmap m_raw;
    ValueStats m_stats;
    int m_colours = 256;
    bool m_moreBands = false;
    /// Null value and rule of what was read (kNoNull when the file gives none); the document
    /// gets them.
    double m_nullValue = kNoNull;
    unsigned m_nullRule = 0;
    /// Why GetSize or Prepare failed, when it was not a cancel.
    Result m_error;
    /// The red, green and blue images of a colour composite being saved (not owned; set only
    /// for the duration of a Write). Writers that can store colour write all three.
    std::array<const CDIB*, 3> m_composite{};

protected:
    Progress* progress() const;
    /// The shared raw reader: reads band `band` of the area with the steps into a display block
    /// (8-bit unsigned and 24-bit data) or a display block plus m_raw, and gathers statistics.
    Result readRaw(const RawLayout& layout, int band, PackedBitmap& display);
    /// Writes the rows of an image top line first, width x bits / 8 bytes each, no padding.
    static Result writeRawRows(const CDIB& image, FileSink& sink);
    bool wholeArea() const;

    /// What an extraction reads of an image of the given size: the area (m_area cut to the
    /// image, or the whole image), the steps, and the output size they give.
    struct ReadWindow {
        Rect area;
        int stepX = 1, stepY = 1;
        int width = 0, height = 0;
    };
    /// The read window for a width x height image; fails when the area lies outside it.
    Result readWindow(int width, int height, ReadWindow& out) const;
    /// Notes damage that the read works around; the text says what is missing.
    void warn(std::string text);

    ByteSource* m_src = nullptr;
    OpenQuestions* m_questions = nullptr;
    int m_bandCount = 1; // bands in the file, for the extraction question
    int m_firstBand = 0; // 0-based range chosen
    int m_lastBand = 0;
    std::vector<std::string> m_warnings;
};

} // namespace tarnu
