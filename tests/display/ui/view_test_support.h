#pragma once
// Images and a status bar for the view tests.
#include "display/ui/image_view.h"
#include "image/image_doc.h"
#include "platform/command.h"

#include <QMap>
#include <QString>

#include <cstring>
#include <functional>
#include <memory>

namespace tarnu::test {

/// An 8-bit image whose pixel (x, y) is value(x, y), grey palette.
inline std::unique_ptr<CImageDoc> image8(int w, int h, const std::function<int(int, int)>& value) {
    PackedBitmap b = CDIB::AllocateBlock(w, h, 8);
    for (int y = 0; y < h; ++y) {
        auto row = b.row(y);
        for (int x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = static_cast<std::byte>(value(x, y) & 0xFF);
    }
    auto doc = std::make_unique<CImageDoc>();
    doc->SetImage(std::move(b), 8, {}, DataKind::Unsigned, nullptr);
    doc->SetName("test");
    return doc;
}

/// A 16-bit unsigned image with raw values value(x, y).
inline std::unique_ptr<CImageDoc> image16(int w, int h, const std::function<int(int, int)>& value) {
    PackedBitmap raw = CDIB::AllocateBlock(w, h, 16);
    ValueStats stats;
    for (int y = 0; y < h; ++y) {
        auto row = raw.row(y);
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint16_t>(value(x, y));
            std::memcpy(row.data() + 2 * x, &v, 2);
            stats.add(v);
        }
    }
    auto doc = std::make_unique<CImageDoc>();
    doc->SetImage(CDIB::AllocateBlock(w, h, 8), 16, std::move(raw), DataKind::Unsigned, &stats);
    doc->SetName("wide");
    return doc;
}

/// Remembers what the view writes into panes 4 to 8.
class RecordingPanes final : public StatusPanes {
public:
    void setupPane(int index, int widthChars, const QString& label) override {
        widths[index] = widthChars;
        labels[index] = label;
    }
    void setPaneText(int index, const QString& text) override { texts[index] = text; }
    void showMessage(const QString& text) override { message = text; }
    QMap<int, int> widths;
    QMap<int, QString> labels;
    QMap<int, QString> texts;
    QString message;
};

} // namespace tarnu::test
