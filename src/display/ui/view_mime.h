#pragma once
/// The clipboard and drag data of an image view. Registered format names become MIME types
/// ("WinTarnu Select" -> "application/x-wintarnu-select"); every format but the selection
/// record is rendered only when somebody asks for it.
#include "display/selection.h"
#include "display/view_display.h"

#include <QMap>
#include <QMimeData>
#include <QPointer>

#include <array>
#include <optional>
#include <string_view>

namespace tarnu {

class CImageDoc;
class CImageView;

/// "application/x-" and the registered name in lower case, spaces turned into "-".
QString mimeTypeFor(std::string_view registeredName);

namespace mime {
QString select();      // the selection record
QString image();       // the native image block
QString coordinates(); // the coordinates block, "WinTarnu Coordinates" (its size first)
inline const char* const kText = "text/plain";
inline const char* const kDisplayText = "application/x-display-text";
inline const char* const kBitmap = "image/bmp";
inline const char* const kQtImage = "application/x-qt-image";
inline const char* const kColourBar = "image/svg+xml";
inline const char* const kPalette = "application/x-palette";
} // namespace mime

/// Copy data of a view: a snapshot of the selection and the view's colours taken at copy time;
/// the image data are read from the document when a format is asked for. When the view goes
/// away first it renders everything it promised (materialise).
class ViewMimeData final : public QMimeData {
    Q_OBJECT
public:
    explicit ViewMimeData(CImageView& view);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    /// Renders every promised format now and lets go of the view.
    void materialise();
    const CImageView* source() const { return m_view; }
    /// The frame the data came from (paste special leaves out its own image formats).
    const QObject* sourceFrame() const { return m_frame; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QVariant render(const QString& mimeType) const;

    QPointer<CImageView> m_view;
    const QObject* m_frame = nullptr;
    CImageDoc* m_doc = nullptr;
    CSelection m_selection;
    std::array<ColourTable, 3> m_tables{};
    std::array<std::optional<StretchTable>, 3> m_stretch;
    bool m_stretchedText = true;
    std::vector<std::uint32_t> m_palette;
    int m_channels = 1;
    QStringList m_formats;
    mutable QMap<QString, QVariant> m_cache;
};

/// A packed bitmap as a BMP file (what "image/bmp" carries) and back.
QByteArray bmpFileOf(std::span<const std::byte> packed);
QByteArray packedOfBmpFile(const QByteArray& bmp);
/// A picture as other programs put it on the clipboard (PNG, JPEG) as a packed bitmap: 8-bit
/// with a grey table when the picture is grey, else 24-bit; empty when it cannot be decoded.
QByteArray packedOfPicture(const QByteArray& encoded);

namespace mime {
inline const char* const kPng = "image/png";
inline const char* const kJpeg = "image/jpeg";
} // namespace mime

} // namespace tarnu
