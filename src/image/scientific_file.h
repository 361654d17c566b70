#pragma once
/// Files that hold many objects (netCDF, HDF4, ENVISAT N1): their handler lists the objects as
/// browser items and reads a chosen item as an image or as a text of its properties.
#include "base/isolated.h"
#include "image/image_file.h"
#include "image/value_stats.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

/// What a browser item stands for; the numbers are stored and shown, so they are fixed.
enum class ItemKind : int {
    Heading = 0,
    FileAnnotation = 100,
    GlobalAttributes = 102,
    RasterImage = 306,
    EnvisatDataset = 708,
    DataSet = 720, // scientific data set, netCDF variable or ENVISAT band
    FlagCoding = 732,
    Dimension = 1962,
    Record = 1963, // HDF Vdata or ENVISAT metadata record
};

/// Number types are HDF number-type codes; 0x4000 marks little-endian storage.
namespace nt {
constexpr int kChar8 = 4, kUChar8 = 3, kFloat32 = 5, kFloat64 = 6, kInt8 = 20, kUInt8 = 21, kInt16 = 22, kUInt16 = 23,
              kInt32 = 24, kUInt32 = 25, kLittleEndian = 0x4000;
constexpr int kIndex = -1, kTable = -2, kUndefined = -3;
} // namespace nt

/// Bytes per value of a number type (0 for text, tables and unknown codes).
int numberTypeSize(int numberType);
/// Data kind of a number type: float for 5, signed for 20, 22, 24, else unsigned.
DataKind numberTypeKind(int numberType);
/// The name of a number type as shown in the browser's "Data type" column.
std::string numberTypeName(int numberType);
/// "%04d", "%04d X %04d" or "%04d X %04d X %04d" (empty for width 0), as the browser shows sizes.
std::string itemSizeText(int width, int height, int bands, int numberType);

struct BrowserItem {
    int level = 1; // 1 heading, 2 object under a heading (deeper for nested groups)
    std::string name;
    bool open = false; // tree state: headings start collapsed
    bool enabled = true;
    int width = 0, height = 0, bands = 1; // width 0: not viewable as an image
    int bandOrder = 0;                    // which dimension of 3-D data holds the bands
    int fieldIndex = 0;                   // ENVISAT: field of the record holding the band
    bool mirrored = false;
    int numberType = 0;
    int attributes = 0;
    ItemKind kind = ItemKind::Heading;
    long long reference = 0; // library reference or index (-1 MPH, -2 SPH)
    double nullValue = kNoNull;
    /// Why an item with a size cannot be opened as an image ("its values are 64-bit floating
    /// point"); empty when it can. Such items are listed with their size all the same.
    std::string refusal;

    bool hasRaster() const { return width > 0 && static_cast<int>(kind) <= 1961 && refusal.empty(); }
};

/// The base of the browsable handlers.
class CScientificFile : public CImageFile {
public:
    using CImageFile::CImageFile;
    /// The items of the file, in list order; empty when the file cannot be listed.
    virtual const std::vector<BrowserItem>& ListItems() = 0;
    /// Runs the extraction step for an item (size and bands of the item); false cancels.
    virtual bool PrepareItem(int item);
    /// Reads an item: an image into display (and the handler's raw block, statistics,
    /// coordinates, null value), or with propertiesOnly just the properties text into
    /// m_description. An item without raster gives its properties and an empty display.
    virtual Result ReadItem(int item, bool propertiesOnly, PackedBitmap& display) = 0;
    /// Items are read one at a time; Read reads the prepared item.
    Result Read(PackedBitmap& display) override { return ReadItem(m_item, false, display); }
    int BandCount() const override { return m_bandCount; }
    void SetBands(int count, int first, int last) override {
        m_bandCount = count;
        m_firstBand = first;
        m_lastBand = last;
    }
    /// Titles name the item (and the band when the item has several).
    void SetTitle(CImageDoc& doc, const std::string& suffix) override;
    void MakeBandTitle(CImageDoc& doc, int band) override;
    /// Resets statistics, area, steps and band range after an item.
    void ResetAfterItem();

protected:
    int m_item = -1;
};

class CImageDoc;

// ---- file libraries in a child process ----
// The readers call their file library only in child processes (base/isolated.h): a library that
// crashes on a damaged file then fails the read instead of the program.

/// Item lists cross from the child to the parent as messages.
void packItems(const std::vector<BrowserItem>& items, MessageWriter& out);
bool unpackItems(MessageReader& in, std::vector<BrowserItem>& items);
/// So do the linear (order 1) coordinate models of what was read; a model that does not arrive
/// whole and valid is the pixel model.
void packCoords(const CoordModel& coords, MessageWriter& out);
CoordModel unpackCoords(MessageReader& in);

/// The child's side of runLibraryChild: the questions of a read whose progress goes to the
/// parent, and the reply that ends the work.
class LibraryChild final : public OpenQuestions, public Progress {
public:
    explicit LibraryChild(ChildPipe& pipe) : m_pipe(pipe) {}
    Progress* progress() override { return this; }
    bool report(long long done, long long total) override;
    /// Sends the work's answer; the work then returns true.
    bool reply(const MessageWriter& message);

private:
    ChildPipe& m_pipe;
};

/// Runs `work` in a child process with the questions' progress shown (a cancel there stops the
/// child) and returns the child's reply in `reply`. A child that dies or never replies fails
/// with BadFormat: "<library> could not read this file (it is damaged)."
Result runLibraryChild(const std::string& library, Progress* progress, const std::function<bool(LibraryChild&)>& work,
                       std::string& reply);

/// Takes rows that a child read into shared memory (top line first, outW x bits / 8 bytes each,
/// packed) into a display block and, unless the data is 8-bit unsigned or 24-bit colour, a raw
/// block, gathering the statistics as the shared raw reader does.
Result takeSharedRows(std::span<const std::byte> rows, int outW, int outH, int bits, DataKind kind,
                      PackedBitmap& display, PackedBitmap& raw, ValueStats& stats);

/// Opens an item of a browsable file as image documents (one per band) with the handler's
/// description, coordinates and null value; items without raster, or propertiesOnly, give
/// the properties text instead and no document. An item with a size that cannot be opened
/// (its refusal) fails saying why.
Result OpenBrowserItem(CScientificFile& file, int item, bool propertiesOnly, OpenQuestions& questions,
                       std::vector<std::unique_ptr<CImageDoc>>& docs, std::string& properties);

} // namespace tarnu
