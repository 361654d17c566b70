/*
 * Provides the reading machinery shared by image file handlers. Prepare sets the handler's area,
 * sample steps and band range from GetSize and, when questions are available, from the user's
 * validated extraction request. readRaw then reads one band of an uncompressed layout through
 * readWindow, which clips that area. Its output goes into an 8- or 24-bit display block, plus a
 * raw block for wider or signed data, while value statistics are gathered. SetTitle and
 * MakeBandTitle name each document from the path, band, area and steps, and move its coordinates
 * to match. Validators for flat layouts and extraction requests return messages naming the allowed
 * range.
 */
#include "image/image_file.h"

#include "base/parallel.h"
#include "image/image_doc.h"
#include "image/row_convert.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace tarnu {

// Checks in a fixed order: format, header, band count, width, height, band range, interleave. Each
// bound comes from the bytes left after the header, e.g. 1000 bytes, a 100-byte header, 2 bands of
// 16 bits: avail 900, maxWidth 900/2/2 = 225; width 100 then allows 900/(2*100*2) = 2 lines.
Result FlatLayout::validate(std::uint64_t fileLength) const {
    auto range = [](const char* field, long long lo, long long hi) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s: Please enter an integer between %lld and %lld.", field, lo, hi);
        return Result::fail(Msg::BadArgument, buf);
    };
    const int bits = formatBits(formatCode);
    // Only the raw pixel formats pass, and code 9 is refused alongside the non-raw ones.
    if (!isRawFormat(bits, formatKind(formatCode)) || formatCode == 9)
        return Result::fail(Msg::BadArgument, "Pixel Format: not one of the six pixel formats.");
    const long long bytes = bits / 8;
    // The length is capped at 2^62 so it fits in a signed long long for the arithmetic below.
    const long long len = static_cast<long long>(std::min<std::uint64_t>(fileLength, 1ull << 62));
    if (header > fileLength) return range("Header length (in bytes)", 0, len);
    if (bands < 1 || bands > 128) return range("Number of Bands", 1, 128);
    const long long avail = len - static_cast<long long>(header);
    const long long maxWidth = avail / bands / bytes;
    if (maxWidth < 1) return Result::fail(Msg::BadFormat, "The file holds no pixel data after the header.");
    if (width < 1 || width > maxWidth) return range("Pixels per Line", 1, maxWidth);
    const long long maxHeight = avail / (static_cast<long long>(bands) * width * bytes);
    if (height < 1 || height > maxHeight) return range("Number of Lines", 1, maxHeight);
    if (firstBand < 1 || firstBand > bands) return range("First Band", 1, bands);
    if (lastBand < firstBand || lastBand > bands) return range("Last Band", firstBand, bands);
    if (interleave < 0 || interleave > 2) return Result::fail(Msg::BadArgument, "Interleave Format: BSQ, BIL or BIP.");
    return Result::success();
}

// X is checked before Y, and first before last, so the message names the first bad field, e.g.
// "The area's first X (-1) must lie between 0 and 99." for width 100. Band limits are checked only
// for multi-band images.
Result ExtractionRequest::validate() const {
    auto outside = [](const char* what, long long value, long long lo, long long hi, const char* of = "") {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s (%lld) must lie between %lld and %lld%s.", what, value, lo, hi, of);
        return Result::fail(Msg::BadArgument, buf);
    };
    if (firstX < 0 || firstX >= width) return outside("The area's first X", firstX, 0, width - 1);
    if (lastX < firstX || lastX >= width) return outside("The area's last X", lastX, firstX, width - 1);
    if (stepX < 1 || stepX > width) return outside("The sample step in X", stepX, 1, width, ", the image's width");
    if (firstY < 0 || firstY >= height) return outside("The area's first Y", firstY, 0, height - 1);
    if (lastY < firstY || lastY >= height) return outside("The area's last Y", lastY, firstY, height - 1);
    if (stepY < 1 || stepY > height) return outside("The sample step in Y", stepY, 1, height, ", the image's height");
    if (bands > 1) {
        if (firstBand < 1 || firstBand > bands) return outside("The first band", firstBand, 1, bands);
        if (lastBand < firstBand || lastBand > bands) return outside("The last band", lastBand, firstBand, bands);
    }
    return Result::success();
}

// With mode 0 the request is left as it is and false returned. Saved area, steps and averaging are
// copied only when the image size matches, and bands only when the band count matches too.
// Negative mode fills the request but returns false; only positive mode returns true.
bool ExtractionDefaults::apply(ExtractionRequest& req) const {
    if (mode == 0) return false;
    if (m_has && m_saved.width == req.width && m_saved.height == req.height) {
        req.firstX = m_saved.firstX;
        req.firstY = m_saved.firstY;
        req.lastX = m_saved.lastX;
        req.lastY = m_saved.lastY;
        req.stepX = m_saved.stepX;
        req.stepY = m_saved.stepY;
        req.average = m_saved.average;
        if (m_saved.bands == req.bands) {
            req.firstBand = m_saved.firstBand;
            req.lastBand = m_saved.lastBand;
        }
    }
    return mode > 0;
}

// The request is always remembered; useAsDefaults turns mode negative, so later apply calls fill
// requests but return false.
void ExtractionDefaults::store(const ExtractionRequest& req, bool useAsDefaults) {
    m_saved = req;
    m_has = true;
    if (useAsDefaults) mode = -1;
}

// Null when the handler has no questions object.
Progress* CImageFile::progress() const { return m_questions ? m_questions->progress() : nullptr; }

// A user-given limit is clamped to [1, kMaxImagesAsked]; without questions the fixed
// kMaxImagesOpened applies.
int CImageFile::imageLimit() const {
    return m_questions ? std::clamp(m_questions->imageLimit(), 1, kMaxImagesAsked) : kMaxImagesOpened;
}

// Band indices are zero-based: firstBand 2, lastBand 5 counts 4. A last band below the first
// counts 1, and single-band files always count 1.
int CImageFile::ImageCount(int) {
    return BandCount() > 1 ? std::max(1, std::max(m_firstBand, m_lastBand) - m_firstBand + 1) : 1;
}

// An empty m_area means the whole image; steps below 1 become 1. E.g. an area 10 wide with step 3
// samples columns 0, 3, 6, 9, giving width 4.
Result CImageFile::readWindow(int width, int height, ReadWindow& out) const {
    const Rect whole{0, 0, width, height};
    ReadWindow w;
    w.area = m_area.empty() ? whole : m_area.intersected(whole);
    if (w.area.empty()) return Result::fail(Msg::BadArgument, "The area to read lies outside the image.");
    w.stepX = std::max(1, m_stepX);
    w.stepY = std::max(1, m_stepY);
    w.width = sampledCount(w.area.width(), w.stepX);
    w.height = sampledCount(w.area.height(), w.stepY);
    out = w;
    return Result::success();
}

// Ceiling division in 64 bits so extent + step cannot overflow int: extent 10, step 3 gives (10 +
// 2) / 3 = 4; zero or negative extent gives 0.
int CImageFile::sampledCount(int extent, int step) {
    if (extent <= 0) return 0;
    const long long s = std::max(1, step);
    return static_cast<int>((static_cast<long long>(extent) + s - 1) / s);
}

// Identical texts are kept once, in first-seen order.
void CImageFile::warn(std::string text) {
    if (std::find(m_warnings.begin(), m_warnings.end(), text) == m_warnings.end())
        m_warnings.push_back(std::move(text));
}

// Compares against m_width and m_height, so those must hold the image size for the answer to mean
// the whole image.
bool CImageFile::wholeArea() const {
    return m_area.left == 0 && m_area.top == 0 && m_area.right == m_width && m_area.bottom == m_height;
}

// A whole, unsampled read only sets the path name. Otherwise the name gets the inclusive range and
// steps, e.g. "/d/scan.img", suffix "#02", area {0, 0, 50, 40}, steps 2: "/d/scan #02 From (0, 0)
// To (49, 39) Samples (2, 2).img". The description and coordinates are updated too.
void CImageFile::SetTitle(CImageDoc& doc, const std::string& suffix) {
    std::string path = m_path;
    std::string stem = path, ext;
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = path.substr(0, dot);
        ext = path.substr(dot);
    }
    const std::string sfx = suffix.empty() ? std::string() : " " + suffix;
    const bool whole = wholeArea();
    if (whole && m_stepX == 1 && m_stepY == 1) {
        doc.SetPathName(stem + sfx + ext);
        return;
    }
    char buf[128];
    std::string range, samples;
    if (!whole) {
        std::snprintf(buf, sizeof buf, " From (%d, %d) To (%d, %d)", m_area.left, m_area.top, m_area.right - 1,
                      m_area.bottom - 1);
        range = buf;
    }
    if (m_stepX != 1 || m_stepY != 1) {
        std::snprintf(buf, sizeof buf, " Samples (%d, %d)", m_stepX, m_stepY);
        samples = buf;
    }
    doc.SetPathName(stem + sfx + range + samples + ext);
    doc.SetDescription(doc.GetDescription() + "\nExtract of " + m_path + range + samples);
    // The document's coordinates follow the area and the sampling.
    doc.coords().Translate(m_area.left, m_area.top);
    if (m_stepX != 1 || m_stepY != 1) doc.coords().Scale(m_stepX, m_stepY);
}

// A nonzero band is written with two digits, e.g. 3 gives "#03"; band 0 adds no suffix.
void CImageFile::MakeBandTitle(CImageDoc& doc, int band) {
    if (band != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "#%02d", band);
        SetTitle(doc, buf);
    } else {
        SetTitle(doc, {});
    }
}

// Resets steps and averaging and sets the area to the whole of GetSize before anything can fail.
// Without questions, or with an empty size, it returns true unless the width is negative.
// Otherwise the user's answer is validated before it replaces the area, steps and bands.
bool CImageFile::Prepare(const std::string& path) {
    m_path = path;
    m_stepX = m_stepY = 1;
    m_average = false;
    const Size size = GetSize();
    m_area = {0, 0, std::max(0, size.width), std::max(0, size.height)};
    if (!m_error.ok()) return false;
    if (size.width <= 0 || size.height <= 0 || !m_questions) return size.width >= 0;
    ExtractionRequest req;
    const auto slash = path.find_last_of('/');
    req.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    req.width = size.width;
    req.height = size.height;
    req.bands = std::max(1, BandCount());
    req.lastX = size.width - 1;
    req.lastY = size.height - 1;
    // The request shows bands 1-based while the handler keeps them zero-based; SetBands converts
    // back by subtracting 1.
    req.firstBand = m_firstBand + 1;
    req.lastBand = std::max(m_firstBand, m_lastBand) + 1;
    req.canAverage = CanAverage();
    // A declined question returns false with m_error unchanged, which callers read as a cancel.
    if (!m_questions->chooseExtraction(req)) return false;
    // The answer is checked against the image before anything is computed from it.
    if (Result r = req.validate(); !r) {
        m_error = r;
        return false;
    }
    m_area = {req.firstX, req.firstY, req.lastX + 1, req.lastY + 1};
    m_stepX = req.stepX;
    m_stepY = req.stepY;
    // Averaging applies only when the handler supports it, the user asked for it and at least one
    // step is 2 or more.
    m_average = req.canAverage && req.average && (m_stepX >= 2 || m_stepY >= 2);
    if (req.bands > 1) SetBands(req.bands, req.firstBand - 1, req.lastBand - 1);
    return true;
}

// Fills the block's colour table with a grey ramp of 4-byte entries: entry 7 becomes (7, 7, 7, 0),
// and entries past 255 stay at 255.
void CImageFile::MakeColourTable(PackedBitmap& block) {
    auto t = block.colourTable();
    for (std::size_t i = 0; i + 3 < t.size(); i += 4) {
        const auto level = static_cast<std::byte>(std::min<std::size_t>(i / 4, 255));
        t[i] = t[i + 1] = t[i + 2] = level;
        t[i + 3] = std::byte{0};
    }
}

namespace {

// Reverses the bytes of each of count values in place; for size 3 that swaps the first and third
// bytes. Other sizes, including 1, leave the data unchanged.
void swapBytes(std::byte* p, std::size_t count, int size) {
    if (size == 2) {
        for (std::size_t i = 0; i < count; ++i) std::swap(p[2 * i], p[2 * i + 1]);
    } else if (size == 4) {
        for (std::size_t i = 0; i < count; ++i) {
            std::swap(p[4 * i], p[4 * i + 3]);
            std::swap(p[4 * i + 1], p[4 * i + 2]);
        }
    } else if (size == 3) {
        for (std::size_t i = 0; i < count; ++i) std::swap(p[3 * i], p[3 * i + 2]);
    }
}

// Copies count values of sizeof(T) bytes into a packed row, taking value i from byte offset i *
// step * pixelStride, so one routine handles stepping and interleaved strides.
template <typename T>
void convertSampled(const std::byte* src, std::size_t pixelStride, int count, int step, std::byte* dst) {
    for (int i = 0; i < count; ++i)
        std::memcpy(dst + static_cast<std::size_t>(i) * sizeof(T),
                    src + static_cast<std::size_t>(i) * step * pixelStride, sizeof(T));
}

// Rows per band when reading in parallel, and bands per progress step.
constexpr int kReadBandRows = 32;

// Reads one band of the area into target rows, sampling every sx-th column and sy-th row. With one
// value per pixel, stored bytes go straight into the row; otherwise they go through a buffer for
// swapping and striding. Non-transposed data is read in parallel row groups; transposed data is
// read one stored row per image column.
template <typename T>
Result readRows(ByteSource& src, const RawLayout& L, int band, const Rect& area, int sx, int sy, PackedBitmap& target,
                ValueStats& stats, Progress* progress) {
    const std::size_t B = static_cast<std::size_t>(L.bits / 8);
    const int outW = CImageFile::sampledCount(area.width(), sx);
    const int outH = CImageFile::sampledCount(area.height(), sy);
    // Stored layout: H rows of W values per band. Transposition changes only which stored
    // rows and columns the image's lines and columns come from, never the strides.
    const int W = L.width;
    const int H = L.height;
    std::uint64_t R = B * static_cast<std::uint64_t>(W);
    std::size_t P = B;
    std::uint64_t bandOffset = 0;
    // Strides per interleave: with 16 bits, W = 100 and 3 bands, interleave 1 for band 2 gives
    // offset 400 and row stride 600; interleave 2 gives pixel stride 6, offset 4 and row stride
    // 600. Any other value is band-sequential, with offset R * H * band.
    switch (L.interleave) {
    case 1:
        bandOffset = R * band;
        R *= static_cast<std::uint64_t>(L.bands);
        break;
    case 2: // pixel-interleaved: a stored row holds all bands of each pixel
        bandOffset = B * band;
        P *= static_cast<std::size_t>(L.bands);
        R *= static_cast<std::uint64_t>(L.bands);
        break;
    default: bandOffset = R * static_cast<std::uint64_t>(H) * band; break;
    }
    const char* truncated = "The file ends before the image data does.";
    if (!L.transposed) {
        // Bytes from the area's first value to the end of its last: area width 10, P 6, B 2 gives
        // 9 * 6 + 2 = 56.
        const std::size_t span = static_cast<std::size_t>(area.width() - 1) * P + B;
        // Whole rows of the stored type go straight into the block.
        const bool direct = sx == 1 && P == B && !L.swap;
        // Rows are grouped in 32s (outH 100 gives 4 groups), and each parallelBands call takes
        // threadCount() * 4 groups, so progress and cancel are checked between calls.
        const int bands = (outH + kReadBandRows - 1) / kReadBandRows;
        std::vector<ValueStats> bandStats(static_cast<std::size_t>(bands));
        std::atomic<bool> shortRead{false};
        const int chunk = std::max(1, threadCount()) * 4;
        for (int b0 = 0; b0 < bands; b0 += chunk) {
            const int b1 = std::min(bands, b0 + chunk);
            const int rowStart = b0 * kReadBandRows;
            const int rowEnd = std::min(outH, b1 * kReadBandRows);
            parallelBands(
                rowEnd - rowStart, kReadBandRows,
                [&](int bi, int r0, int r1) {
                    std::vector<std::byte> buf(direct ? 0 : span);
                    // Each group writes statistics only to its own slot, so threads share nothing
                    // but shortRead.
                    ValueStats& st = bandStats[static_cast<std::size_t>(b0 + bi)];
                    // A short read seen by any thread stops the other groups at their next row.
                    for (int r = rowStart + r0; r < rowStart + r1 && !shortRead; ++r) {
                        const int y = area.top + r * sy;
                        const std::uint64_t off = L.dataOffset + bandOffset + R * static_cast<std::uint64_t>(y) +
                                                  P * static_cast<std::uint64_t>(area.left);
                        std::byte* dst = target.row(r).data();
                        if (direct) {
                            if (!src.readExact(off, dst, span)) shortRead = true;
                        } else {
                            if (!src.readExact(off, buf.data(), span)) {
                                shortRead = true;
                                break;
                            }
                            if (L.swap) {
                                // Packed values are swapped in one pass; interleaved ones only at
                                // the start of each pixel stride, where this band's value sits
                                // after the offset.
                                if (P == B)
                                    swapBytes(buf.data(), static_cast<std::size_t>(area.width()), static_cast<int>(B));
                                else
                                    for (int i = 0; i < area.width(); ++i)
                                        swapBytes(buf.data() + i * P, 1, static_cast<int>(B));
                            }
                            convertSampled<T>(buf.data(), P, outW, sx, dst);
                        }
                        addRowStats<T>(dst, outW, st);
                    }
                },
                src.threadSafe() ? 0 : 1);
            if (shortRead) return Result::fail(Msg::BadFormat, truncated);
            if (progress && !progress->report(rowEnd, outH)) return Result::fail(Msg::Cancelled);
        }
        ValueStats total;
        // Group statistics are merged once all rows are read, so the totals do not depend on
        // thread timing.
        for (const ValueStats& s : bandStats) total.merge(s);
        stats = total;
        return Result::success();
    }
    // Stored rows are image columns: stored row x holds column x of the image.
    const std::size_t span = static_cast<std::size_t>(area.height() - 1) * P + B;
    std::vector<std::byte> buf(span);
    std::vector<std::byte> col(static_cast<std::size_t>(outH) * sizeof(T));
    ValueStats total;
    for (int c = 0; c < outW; ++c) {
        const int x = area.left + c * sx;
        const std::uint64_t off =
            L.dataOffset + bandOffset + R * static_cast<std::uint64_t>(x) + P * static_cast<std::uint64_t>(area.top);
        if (!src.readExact(off, buf.data(), span)) return Result::fail(Msg::BadFormat, truncated);
        if (L.swap)
            for (int i = 0; i < area.height(); ++i) swapBytes(buf.data() + i * P, 1, static_cast<int>(B));
        convertSampled<T>(buf.data(), P, outH, sy, col.data());
        addRowStats<T>(col.data(), outH, total);
        for (int r = 0; r < outH; ++r)
            std::memcpy(target.row(r).data() + static_cast<std::size_t>(c) * sizeof(T),
                        col.data() + static_cast<std::size_t>(r) * sizeof(T), sizeof(T));
        // Progress and cancel are checked after each column in this serial path.
        if (progress && !progress->report(c + 1, outW)) return Result::fail(Msg::Cancelled);
    }
    stats = total;
    return Result::success();
}

// 24-bit colour: three bytes per pixel straight into the display block.
struct Rgb {
    // Three bytes per element let readRows copy whole colour pixels, and the size-3 swap reverses
    // their byte order when asked.
    std::byte b[3];
};

} // namespace

// Validates the layout and checks that every band fits in the file before allocating. Then it
// reads the chosen band within the clipped window. The handler's area, bits, kind, statistics and
// raw block change only on success, and m_area becomes the clipped area.
Result CImageFile::readRaw(const RawLayout& L, int band, PackedBitmap& display) {
    if (!m_src) return Result::fail(Msg::FailedToOpen);
    if (L.width <= 0 || L.height <= 0 || L.bands < 1 || band < 0 || band >= L.bands)
        return Result::fail(Msg::BadFormat, "The image has no pixels.");
    if (L.bits != 8 && L.bits != 16 && L.bits != 24 && L.bits != 32)
        return Result::fail(Msg::BadFormat, "Unsupported number of bits per pixel.");
    if (L.bits == 24 && L.kind != DataKind::Unsigned)
        return Result::fail(Msg::BadFormat, "24-bit data must be colour.");
    if (L.kind == DataKind::Float && L.bits != 32)
        return Result::fail(Msg::BadFormat, "Floating-point data must have 32 bits per pixel.");
    // The whole band set must fit in the file; checked before any allocation.
    const std::uint64_t B = static_cast<std::uint64_t>(L.bits / 8);
    // 64-bit product: 16 bits, 100 x 50, 3 bands need 30000 bytes, so a data offset of 512 needs a
    // file of at least 30512.
    const std::uint64_t need = B * static_cast<std::uint64_t>(L.width) * static_cast<std::uint64_t>(L.height) *
                               static_cast<std::uint64_t>(L.bands);
    // The offset is tested first so the subtraction cannot wrap.
    if (L.dataOffset > m_src->size() || need > m_src->size() - L.dataOffset)
        return Result::fail(Msg::BadFormat, "The file is shorter than its header says: it is truncated.");
    // Transposed layouts swap width and height for the image seen by the window.
    const int imgW = L.transposed ? L.height : L.width;
    const int imgH = L.transposed ? L.width : L.height;
    ReadWindow win;
    if (Result r = readWindow(imgW, imgH, win); !r) return r;
    const Rect area = win.area;
    const int sx = win.stepX, sy = win.stepY, outW = win.width, outH = win.height;

    PackedBitmap disp = PackedBitmap::allocate(outW, outH, L.bits == 24 ? 24 : 8);
    if (disp.empty()) return Result::fail(Msg::OutOfMemory);
    PackedBitmap raw;
    // 24-bit colour and unsigned 8-bit values are read straight into the display block. Every
    // other kind is read into a raw block of the stored width, and the display block is only
    // allocated here.
    const bool displayOnly = L.bits == 24 || (L.bits == 8 && L.kind == DataKind::Unsigned);
    if (!displayOnly) {
        raw = PackedBitmap::allocate(outW, outH, L.bits);
        if (raw.empty()) return Result::fail(Msg::OutOfMemory);
    }
    ValueStats stats;
    Progress* prog = progress();
    PackedBitmap& target = displayOnly ? disp : raw;
    Result r;
    if (L.bits == 24) r = readRows<Rgb>(*m_src, L, band, area, sx, sy, target, stats, prog);
    else if (L.bits == 8)
        r = L.kind == DataKind::Signed ? readRows<std::int8_t>(*m_src, L, band, area, sx, sy, target, stats, prog)
                                       : readRows<std::uint8_t>(*m_src, L, band, area, sx, sy, target, stats, prog);
    else if (L.bits == 16)
        r = L.kind == DataKind::Signed ? readRows<std::int16_t>(*m_src, L, band, area, sx, sy, target, stats, prog)
                                       : readRows<std::uint16_t>(*m_src, L, band, area, sx, sy, target, stats, prog);
    else if (L.kind == DataKind::Float) r = readRows<float>(*m_src, L, band, area, sx, sy, target, stats, prog);
    else if (L.kind == DataKind::Signed) r = readRows<std::int32_t>(*m_src, L, band, area, sx, sy, target, stats, prog);
    else r = readRows<std::uint32_t>(*m_src, L, band, area, sx, sy, target, stats, prog);
    if (!r) return r;
    // Statistics are finished only for single-value data, not for 24-bit colour.
    if (L.bits != 24) stats.finishRead();
    m_area = area;
    m_bits = L.bits;
    m_dataKind = L.kind;
    m_stats = stats;
    m_raw = std::move(raw);
    display = std::move(disp);
    return Result::success();
}

// Writes each row's first width * bytes-per-pixel bytes, top row first, so any row padding in the
// block never reaches the file. The first failing write stops with FailedToSave.
Result CImageFile::writeRawRows(const CDIB& image, FileSink& sink) {
    const PackedBitmap& b = image.dataBlock();
    if (b.empty()) return Result::fail(Msg::FailedToSave, "The image is empty.");
    const std::size_t bytes = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(b.bits() / 8);
    for (int y = 0; y < image.height(); ++y)
        if (!sink.write(b.row(y).first(bytes))) return Result::fail(Msg::FailedToSave);
    return Result::success();
}

} // namespace tarnu
