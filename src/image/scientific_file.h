#pragma once
/// Files that hold many objects (netCDF, HDF4, ENVISAT N1): their handler lists the objects as
/// browser items and reads a chosen item as an image or as a text of its properties.
#include "image/image_file.h"
#include "image/value_stats.h"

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
constexpr int kChar8 = 4, kUChar8 = 3, kFloat32 = 5, kFloat64 = 6, kInt8 = 20, kUInt8 = 21, kInt16 = 22,
              kUInt16 = 23, kInt32 = 24, kUInt32 = 25, kLittleEndian = 0x4000;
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
    int bandOrder = 0;  // which dimension of 3-D data holds the bands
    int fieldIndex = 0; // ENVISAT: field of the record holding the band
    bool mirrored = false;
    int numberType = 0;
    int attributes = 0;
    ItemKind kind = ItemKind::Heading;
    long long reference = 0; // library reference or index (-1 MPH, -2 SPH)
    double nullValue = kNoNull;

    bool hasRaster() const { return width > 0 && static_cast<int>(kind) <= 1961; }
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

/// Opens an item of a browsable file as image documents (one per band) with the handler's
/// description, coordinates and null value; items without raster, or propertiesOnly, give
/// the properties text instead and no document.
Result OpenBrowserItem(CScientificFile& file, int item, bool propertiesOnly, OpenQuestions& questions,
                       std::vector<std::unique_ptr<CImageDoc>>& docs, std::string& properties);

} // namespace tarnu
