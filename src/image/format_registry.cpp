/*
 * Builds the ordered format table and answers questions about it. The table holds a pointer to
 * each row named in format_table.inc. Reading starts with `sniffImageFormat` or
 * `chooseImageFormat`, whose result goes to `createImageReader`. Writing starts with a document
 * format code, which `createImageWriter` maps to a handler through `findWriterFormat`. The other
 * lookups scan the rows by keyword or extension and return the first match.
 */
#include "image/format_registry.h"

#include "image/image_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace tarnu {

namespace {

// Each row named in format_table.inc expands to its address, so the array's order is the include
// order, which is the recognition order.
constexpr std::array kFormats{
#define TARNU_IMAGE_FORMAT(row) &row,
#include "image/format_table.inc"
#undef TARNU_IMAGE_FORMAT
};

// Lowers only ASCII letters, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

bool FormatInfo::writes(int code) const {
    return std::find(writeCodes.begin(), writeCodes.end(), code) != writeCodes.end();
}

bool headStartsWith(std::span<const std::byte> head, std::string_view prefix) {
    return prefix.size() <= head.size() && std::memcmp(head.data(), prefix.data(), prefix.size()) == 0;
}

FormatTable imageFormats() { return kFormats; }

const FormatInfo* sniffImageFormat(std::span<const std::byte> head, std::uint64_t fileSize, FormatTable formats) {
    // A file of exactly 16 bytes gets null here, which `createImageReader` reports as too short.
    // The first pass asks the ordinary rows and the second asks only last-resort rows.
    if (fileSize <= kSniffBytes || head.size() < kSniffBytes) return nullptr;
    for (bool lastResort : {false, true})
        for (const FormatInfo* f : formats)
            if (f->lastResort == lastResort && f->recognises(head, fileSize)) return f;
    return nullptr;
}

const FormatInfo* chooseImageFormat(std::span<const std::byte> head, std::uint64_t fileSize, const std::string& path,
                                    FormatTable formats) {
    const FormatInfo* sniffed = sniffImageFormat(head, fileSize, formats);
    // Only a last-resort result is checked again by path, and a file without a path keeps it.
    if (!sniffed || !sniffed->lastResort || path.empty()) return sniffed;
    for (const FormatInfo* f : formats)
        if (f->identifies && f->make() && f->identifies(path)) return f;
    return sniffed;
}

const FormatInfo* findImageFormat(std::string_view keyword, FormatTable formats) {
    for (const FormatInfo* f : formats)
        if (f->keyword == keyword) return f;
    return nullptr;
}

const FormatInfo* findWriterFormat(int fileFormat, FormatTable formats) {
    for (const FormatInfo* f : formats)
        if (f->writes(fileFormat)) return f;
    return nullptr;
}

bool claimsImageExtension(std::string_view extension, FormatTable formats) {
    for (const FormatInfo* f : formats) {
        // Rows that do not claim their extensions are skipped here, though `findExtensionFormat`
        // still finds them.
        if (!f->claimsExtensions) continue;
        for (std::string_view e : f->extensions)
            if (equalNoCase(e, extension)) return true;
    }
    return false;
}

const FormatInfo* findExtensionFormat(std::string_view extension, FormatTable formats) {
    for (const FormatInfo* f : formats)
        for (std::string_view e : f->extensions)
            if (equalNoCase(e, extension)) return f;
    return nullptr;
}

Result createImageReader(const FormatInfo* format, std::unique_ptr<CImageFile>& out) {
    if (!format) return Result::fail(Msg::BadFormat, "The file is too short to hold an image (16 bytes or less).");
    std::unique_ptr<CImageFile> h = format->make();
    if (!h)
        return Result::fail(Msg::NotSupportedYet,
                            "Reading " + std::string(format->name) + " files is not supported yet.");
    out = std::move(h);
    return Result::success();
}

Result createImageWriter(int fileFormat, std::unique_ptr<CImageFile>& out, FormatTable formats) {
    const FormatInfo* format = findWriterFormat(fileFormat, formats);
    std::unique_ptr<CImageFile> h = format ? format->make() : nullptr;
    // A row that writes the code must also build a handler that reports `CanWrite`.
    if (!h || !h->CanWrite())
        return Result::fail(Msg::NotSupportedYet, "Writing this file format is not supported yet.");
    out = std::move(h);
    return Result::success();
}

} // namespace tarnu
