/*
 * Supplies clipboard and drag data for an image view's selection, plus helpers that convert
 * between BMP files and packed DIB bytes. ViewMimeData copies what it needs from the view when it
 * is built: selection, stretch tables, palette and colour tables. It then lists the formats it
 * offers. The selection record and map coordinates are stored at once. Other formats are produced
 * by render the first time retrieveData asks for them and are then cached. materialise renders
 * every format that is still missing and drops the view pointer. After that, only the cache
 * answers.
 */
#include "display/ui/view_mime.h"

#include "display/clip_image.h"
#include "display/ui/color_bar.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_render.h"
#include "display/ui/image_view.h"
#include "image/image_doc.h"

#include <QBuffer>
#include <QImage>
#include <QVariant>

#include <cstring>
#include <numeric>

namespace tarnu {

// Lower-cases the registered clipboard name and replaces spaces with dashes. For example, "Some
// Format" becomes "application/x-some-format".
QString mimeTypeFor(std::string_view registeredName) {
    QString name = QString::fromUtf8(registeredName.data(), static_cast<qsizetype>(registeredName.size())).toLower();
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    return QStringLiteral("application/x-") + name;
}

QString mime::select() { return mimeTypeFor(kSelectionClipboardFormat); }
QString mime::image() { return mimeTypeFor(kImageClipboardFormat); }
QString mime::coordinates() { return mimeTypeFor("WinTarnu Coordinates"); }

namespace {

QByteArray bytesOf(std::span<const std::byte> b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

} // namespace

// Prefixes packed DIB bytes (info header, colour table, pixels) with the 14-byte BMP file header.
// The header holds "BM", the total size and the offset of the pixels. The reserved bytes 6 to 9
// stay zero.
QByteArray bmpFileOf(std::span<const std::byte> packed) {
    QByteArray out(14, '\0');
    const auto total = static_cast<quint32>(14 + packed.size());
    // The pixel offset: header, colour table (as the header's bit count and colour count say).
    quint32 offset = 14 + 40;
    if (packed.size() >= 40) {
        // Reads a little-endian 16-bit value. The bit count sits at byte 14 of the info header,
        // and the 32-bit count of colours used sits at byte 32.
        const auto u16 = [&](int i) {
            return std::to_integer<quint32>(packed[i]) | std::to_integer<quint32>(packed[i + 1]) << 8;
        };
        const quint32 bits = u16(14);
        const quint32 used = u16(32) | u16(34) << 16;
        // At 8 bits or fewer, each table entry takes 4 bytes. With 8 bits and a used count of 0,
        // the offset is 54 + 4 × 256 = 1078. At 24 bits it stays 54.
        if (bits <= 8) offset += 4 * (used ? used : (1u << bits));
    }
    out[0] = 'B';
    out[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
        out[10 + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
    }
    out.append(bytesOf(packed));
    return out;
}

QByteArray packedOfBmpFile(const QByteArray& bmp) {
    // Anything shorter than the two headers, or not starting with "BM", gives empty bytes.
    // Otherwise the 14-byte file header is dropped.
    if (bmp.size() < 14 + 40 || bmp[0] != 'B' || bmp[1] != 'M') return {};
    return bmp.mid(14);
}

QByteArray packedOfPicture(const QByteArray& encoded) {
    QImage picture;
    // Decodes any picture format QImage can read. Failure gives empty bytes.
    if (!picture.loadFromData(encoded) || picture.isNull()) return {};
    if (picture.allGray()) {
        // Grey pictures become 8-bit images whose values are the grey levels.
        QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
        QImage indexed(grey.size(), QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i) table << qRgb(i, i, i);
        indexed.setColorTable(table);
        for (int y = 0; y < grey.height(); ++y)
            std::memcpy(indexed.scanLine(y), grey.constScanLine(y), static_cast<std::size_t>(grey.width()));
        picture = indexed;
    } else {
        // Colour pictures become 32-bit RGB before being written as BMP.
        picture = picture.convertToFormat(QImage::Format_RGB32);
    }
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "BMP")) return {};
    return packedOfBmpFile(bmp);
}

ViewMimeData::ViewMimeData(CImageView& view)
    : m_view(&view), m_frame(view.frame()), m_doc(&view.document()), m_selection(view.selection()),
      m_tables(colourTablesOf(view.display())) {
    const CViewDisplay& d = view.display();
    for (int c = 0; c < 3; ++c)
        if (const StretchTable* s = d.stretch(c)) m_stretch[static_cast<std::size_t>(c)] = *s;
    const CImageFrame* frame = view.frame();
    // Without a frame or its hook, text copies the stretched display values.
    m_stretchedText = frame && frame->hooks().stretchOutput ? frame->hooks().stretchOutput() : true;
    const auto pal = d.palette();
    m_palette.assign(pal.begin(), pal.end());
    // At least one channel is counted, so the colour bar always has a channel count.
    m_channels = std::max(1, d.channelCount());

    const QByteArray record = bytesOf(m_selection.Record());
    m_formats << mime::select();
    // The selection record is always offered, even for an empty document, and is stored now rather
    // than rendered later.
    m_cache.insert(mime::select(), record);
    const bool empty = m_doc->IsEmpty();
    const bool colour = !empty && m_doc->image().displayBits() == 24;
    // The text formats need a document that is not empty and a selection that covers more than a
    // point. The bitmap and image formats also need a block, box or cursor selection.
    if (!empty && !m_selection.pointLike()) {
        m_formats << mime::kText << mime::kDisplayText;
        const SelectionMode mode = m_selection.mode();
        if (mode == SelectionMode::Block || mode == SelectionMode::Box || mode == SelectionMode::Cursor)
            m_formats << mime::kBitmap << mime::kQtImage << mime::image();
    }
    // The colour bar is offered only for images that are not 24-bit. The palette is also offered
    // only for a single, non-composite image that has palette entries.
    if (!colour) {
        m_formats << mime::kColourBar;
        if (!m_doc->IsComposite() && !m_palette.empty()) m_formats << mime::kPalette;
    }
    // A map's coordinates go along, so that another image can take them (Paste Special).
    if (!empty && m_doc->HasCoordinates() && m_doc->coords().type() != CoordType::Pixel) {
        m_formats << mime::coordinates();
        m_cache.insert(mime::coordinates(), bytesOf(m_doc->coords().WriteClipboard()));
    }
}

QStringList ViewMimeData::formats() const { return m_formats; }

bool ViewMimeData::hasFormat(const QString& mimeType) const { return m_formats.contains(mimeType); }

QVariant ViewMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    // Formats that were not listed at construction give nothing, even if render could produce
    // them.
    if (!m_formats.contains(mimeType)) return {};
    auto it = m_cache.find(mimeType);
    if (it == m_cache.end()) {
        // Once materialise has cleared the view, every listed format is already cached, so this
        // branch is only reached before that.
        if (!m_view) return {};
        it = m_cache.insert(mimeType, render(mimeType));
    }
    // A reader asking for bytes from a format stored as text gets the text as UTF-8.
    if (type.id() == QMetaType::QByteArray && it->typeId() == QMetaType::QString) return it->toString().toUtf8();
    return *it;
}

void ViewMimeData::materialise() {
    if (!m_view) return;
    for (const QString& f : m_formats)
        if (!m_cache.contains(f)) m_cache.insert(f, render(f));
    m_view = nullptr;
}

QVariant ViewMimeData::render(const QString& mimeType) const {
    CImageDoc& doc = *m_doc;
    // The selection's bounding box is clipped to the image, so parts of a selection outside the
    // image are ignored.
    const Rect rect = m_selection.BoundingRectangle().intersected(doc.image().wholeRect());
    if (mimeType == QLatin1String(mime::kText)) {
        // With the stretch output switch on the text holds what is shown: the display bytes
        // through the view's stretch; otherwise the image's own values.
        std::array<const std::uint8_t*, 3> maps{};
        for (std::size_t c = 0; c < 3; ++c) maps[c] = m_stretch[c] ? m_stretch[c]->data() : nullptr;
        if (m_selection.mode() == SelectionMode::Line)
            return QString::fromStdString(lineValuesText(doc, m_selection, m_stretchedText, maps));
        // Stretched text for a block uses only channel 0's table.
        if (m_stretchedText) return QString::fromStdString(doc.image().ValuesAsText(rect, maps[0], true));
        return QString::fromStdString(doc.image().ValuesAsText(rect, nullptr, false));
    }
    if (mimeType == QLatin1String(mime::kDisplayText))
        return QString::fromStdString(m_selection.displayText()).toUtf8();
    if (mimeType == QLatin1String(mime::kBitmap))
        return bmpFileOf(displayBitmap(doc.image(), rect, m_tables[0]).bytes());
    if (mimeType == mime::image()) return bytesOf(nativeImageBlock(doc.image(), rect, m_tables[0]).bytes());
    if (mimeType == QLatin1String(mime::kQtImage)) {
        if (rect.empty()) return {};
        std::vector<int> xs(static_cast<std::size_t>(rect.width())), ys(static_cast<std::size_t>(rect.height()));
        // Every column and row of the rectangle is sampled. For example, left 10 and width 3 give
        // columns 10, 11 and 12.
        std::iota(xs.begin(), xs.end(), rect.left);
        std::iota(ys.begin(), ys.end(), rect.top);
        return renderSampled(doc, m_tables, xs, ys);
    }
    // Any channel count other than 3 draws a one-channel bar.
    if (mimeType == QLatin1String(mime::kColourBar)) return CColorBar::svg(m_tables, m_channels == 3 ? 3 : 1);
    if (mimeType == QLatin1String(mime::kPalette)) return bytesOf(logicalPalette(m_palette));
    return {};
}

} // namespace tarnu
