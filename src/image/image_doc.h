#pragma once
/// `CImageDoc`: a single image (or a colour composite of three) with its description,
/// coordinates and file format; opening picks the reader by content, saving writes the format
/// of the document and never destroys the previous file on failure.
#include "base/doc.h"
#include "base/result.h"
#include "image/coord_model.h"
#include "image/dib.h"
#include "image/image_file.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tarnu {

/// Where a document's image came from: the file read and which of its bands (1-based) it is,
/// of how many. Empty for images made by operations, pasted or extracted; a band read from an
/// area or with sample steps has no origin either, since reading the file again gives another
/// image. Sets use it to name members by their file.
struct FileOrigin {
    std::string file;
    int band = 0;
    int bands = 0;
    bool empty() const { return file.empty(); }
};

class CImageDoc : public CDoc {
public:
    CImageDoc() = default;

    DocType GetDocType() const override { return DocType::Image; }

    bool IsComposite() const override { return m_composite; }
    bool IsEmpty() const override;
    bool HasCoordinates() const override { return m_coordsSet; }
    /// Image i: a composite's channels are its components' images (shared, never copied).
    const CDIB* GetDIB(int i) const override;
    CDIB* GetDIB(int i) override;
    /// A composite's component i (red, green, blue), else the document itself.
    CDoc* GetComponentDoc(int i) override;
    CImageDoc* Component(int i) const;
    std::vector<CDoc*> GetParts() const override;
    /// Channel i's palette: a composite's channels use pure red, green and blue ramps.
    std::span<const std::uint32_t> GetPalette(int i) const override;

    /// The image (a composite's red channel).
    CDIB& image() { return *GetDIB(0); }
    const CDIB& image() const { return *GetDIB(0); }

    /// A colour composite of three images of one size with 8-bit displays, each shown through
    /// a red, green or blue ramp and combined. The components stay shared with whoever shows
    /// them and are held (CDoc::Holders) while the composite exists. Fails, saying why, when an
    /// image is empty, a composite or 24-bit colour, or the sizes differ.
    static Result MakeComposite(CImageDoc& red, CImageDoc& green, CImageDoc& blue, std::unique_ptr<CImageDoc>& out);
    const FileOrigin& origin() const { return m_origin; }
    void setOrigin(FileOrigin o) { m_origin = std::move(o); }
    CoordModel& coords() { return m_coords; }
    const CoordModel& coords() const { return m_coords; }
    void SetCoordinates(const CoordModel& c) {
        m_coords.Copy(c);
        m_coordsSet = true;
    }
    Size sourceSize() const { return m_sourceSize; }
    void setSourceSize(Size s) { m_sourceSize = s; }
    int fileFormat() const { return m_images[0].fileFormat(); }
    void setFileFormat(int f) { m_images[0].setFileFormat(f); }

    /// Installs an image (Attach with palette mode -1) and computes the display of wide data
    /// from its statistics.
    bool SetImage(PackedBitmap display, int formatCode, PackedBitmap raw, DataKind kind, const ValueStats* stats);

    /// The status bar readout of pixel (x, y): the display value and the raw value of image 0,
    /// or for a composite the three values joined by ",". maps, when given, are the views'
    /// 256-byte stretch tables per channel.
    std::pair<std::string, std::string> ValueText(int x, int y,
                                                  const std::array<const std::uint8_t*, 3>& maps = {}) const;

    /// Reflects the image (flag 1 rows mirrored, 2 row order reversed, 3 both), moves the
    /// coordinates with it and notes it in the description.
    bool Reflect(int flags);

    /// Makes a new document from a rectangle of a source image: coordinates moved to the
    /// rectangle, title and description by the extraction naming rule. With split set and a
    /// 24-bit source, three 8-bit documents (red, green, blue).
    static std::vector<std::unique_ptr<CImageDoc>> ExtractFrom(const CImageDoc& source, const Rect& rect,
                                                               const std::uint8_t* map, bool directOpen);

    /// Saves to path in `format` (0: the document's own, where flat is saved as native),
    /// through a temporary file; the document takes the format and path only on success.
    Result OnSaveDocument(const std::string& path, int format = 0);
    /// After a successful save, the warning to show when the format could not keep everything
    /// (an image with a null value written to a format without one); "" otherwise.
    const std::string& SaveWarning() const { return m_saveWarning; }
    /// The format a save writes: a composite is a 24-bit BMP; flat, and every format that is
    /// only read (TIFF, HDF,
    /// ENVISAT, a pixel format code), become native.
    int SaveFormat() const;
    /// Whether a save must ask for a new name: the file would be written in another format
    /// than it was read in (a flat or TIFF file, a line file read with the GIF code), or under a
    /// name that belongs to no format writing it.
    bool SaveNeedsNewName() const;

private:
    std::array<CDIB, 3> m_images;
    std::array<DocRef<CImageDoc>, 3> m_components;
    std::array<std::vector<std::uint32_t>, 3> m_ramps;
    FileOrigin m_origin;
    Size m_sourceSize;
    CoordModel m_coords;
    bool m_coordsSet = false;
    bool m_composite = false;
    std::string m_saveWarning;
};

class CScientificFile;

/// Reads every band a prepared handler offers into new documents (the open sequence after
/// the extraction step): description, coordinates, title, image, null value, source size.
Result ReadImageBands(CImageFile& handler, std::vector<std::unique_ptr<CImageDoc>>& out);

/// Opens an image file: the reader is chosen by content; every band read gives one document
/// (a multi-band file gives several, titled with "#%02d"). Nothing is returned on failure or
/// cancel, and the result says why.
/// A file holding many objects (netCDF, HDF4, ENVISAT) gives no document: with `browsable`
/// its handler is handed over there for listing, else the open fails saying so.
Result OpenImageFile(const std::string& path, OpenQuestions& questions, std::vector<std::unique_ptr<CImageDoc>>& out,
                     std::unique_ptr<CScientificFile>* browsable = nullptr);
/// The same from a byte source (tests); path names the documents.
Result OpenImageSource(ByteSource& src, const std::string& path, OpenQuestions& questions,
                       std::vector<std::unique_ptr<CImageDoc>>& out,
                       std::unique_ptr<CScientificFile>* browsable = nullptr);

} // namespace tarnu
