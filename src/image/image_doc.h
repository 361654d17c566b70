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

class CImageDoc : public CDoc {
public:
    CImageDoc() = default;

    DocType GetDocType() const override { return DocType::Image; }

    bool IsComposite() const override { return m_composite; }
    bool IsEmpty() const override;
    bool HasCoordinates() const override { return m_coordsSet; }
    const CDIB* GetDIB(int i) const override { return i >= 0 && i < 3 ? &m_images[i] : nullptr; }
    CDIB* GetDIB(int i) override { return i >= 0 && i < 3 ? &m_images[i] : nullptr; }

    CDIB& image() { return m_images[0]; }
    const CDIB& image() const { return m_images[0]; }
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
    /// The format a save writes: flat, and every format that is only read (TIFF, HDF,
    /// ENVISAT, a pixel format code), become native.
    int SaveFormat() const;

private:
    std::array<CDIB, 3> m_images;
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
