#pragma once
/// The image file formats in one ordered table. Each format describes itself in a `FormatInfo`
/// row defined in its own source file (`kBmpFormat` in bmp_file.cpp); format_table.inc lists
/// the rows in the order their recognisers are asked. Choosing a reader by a file's first bytes,
/// making readers and writers, the extensions the image template claims, the Save As type
/// list, tarnu-cli's --format words and the fuzz driver all read this table, so that a new
/// format is one new source file plus one row there.
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarnu {

class CImageFile;

struct FormatInfo {
    /// The lower-case word naming the format on the command line and to the fuzz driver
    /// ("bmp", "dat"); unique in the table.
    std::string_view keyword{};
    /// The name in messages: "Reading BMP files is not supported yet."
    std::string_view name{};
    /// Whether the first bytes of a file (at least kSniffBytes of them) of the given total
    /// size are this format's.
    bool (*recognises)(std::span<const std::byte> head, std::uint64_t fileSize) = nullptr;
    /// A new reader and writer; null when the format's library is not part of this build.
    std::unique_ptr<CImageFile> (*make)() = nullptr;
    /// The document format codes written with this format's handler, its own code first;
    /// empty for formats that are only read.
    std::span<const int> writeCodes{};
    /// The extensions of its files with their dot, the main one first (".bmp", ".rle", ".dib").
    std::span<const std::string_view> extensions{};
    /// Whether the image template rates these extensions as its own. The browsable scientific
    /// formats leave theirs to be claimed like any unknown file's.
    bool claimsExtensions = true;
    /// Its entry in the Save As type list ("Windows .bmp"), ending in its main extension; empty
    /// when it is not offered. Entries are listed in the order of their format codes.
    std::string_view saveLabel{};
    /// The first bytes of a file of this format (whatever follows), which its recogniser takes
    /// and no other row's does; the documentation of the signature and the tests' sample.
    std::string_view signature{};
    /// Whether the format's library reads the file at a path, asked only for files whose first
    /// bytes no row recognises (data files without a signature beside their header file,
    /// formats known by their name or by bytes further in); null for the formats known by their
    /// first bytes alone.
    bool (*identifies)(const std::string& path) = nullptr;
    /// Whether the row takes a file only when no other row recognises or identifies it: its
    /// recogniser takes anything (the flat reader, which asks for the layout).
    bool lastResort = false;

    /// The format's own code (its first written code), or 0 when it is only read.
    int fileFormatCode() const { return writeCodes.empty() ? 0 : writeCodes.front(); }
    bool writes(int code) const;
};

/// Whether head starts with the bytes of prefix (for recognisers).
bool headStartsWith(std::span<const std::byte> head, std::string_view prefix);

// Every row of the table, defined in its format's source file.
#define TARNU_IMAGE_FORMAT(row) extern const FormatInfo row;
#include "image/format_table.inc"
#undef TARNU_IMAGE_FORMAT

/// A table of formats in recognition order: the first row that recognises a file reads it.
using FormatTable = std::span<const FormatInfo* const>;

/// The formats of this build (all of them, whether or not their libraries are built in).
FormatTable imageFormats();

/// How many first bytes decide the format; files of this size or less hold no image.
inline constexpr std::size_t kSniffBytes = 16;

/// The first format in table order that recognises the head of a file of the given size, the
/// last-resort rows asked after all the others; null when the file is too short to be an
/// image (kSniffBytes or less, or a shorter head).
const FormatInfo* sniffImageFormat(std::span<const std::byte> head, std::uint64_t fileSize,
                                   FormatTable formats = imageFormats());
/// The format that reads the file at `path`: the one its head gives (sniffImageFormat), unless
/// that is a last resort; then the first row in table order whose library identifies the file
/// by its path, else the last resort.
const FormatInfo* chooseImageFormat(std::span<const std::byte> head, std::uint64_t fileSize, const std::string& path,
                                    FormatTable formats = imageFormats());
/// The format with the keyword, or null.
const FormatInfo* findImageFormat(std::string_view keyword, FormatTable formats = imageFormats());
/// The format whose handler writes documents of the format code, or null.
const FormatInfo* findWriterFormat(int fileFormat, FormatTable formats = imageFormats());
/// Whether a format claims the extension (with its dot) for the image template; case is ignored.
bool claimsImageExtension(std::string_view extension, FormatTable formats = imageFormats());
/// The first format in table order that lists the extension (with its dot) among its own,
/// whether or not it writes or claims it; case is ignored. Null for an extension no row lists.
const FormatInfo* findExtensionFormat(std::string_view extension, FormatTable formats = imageFormats());

/// A reader for the sniffed format; null stands for a file too short to be an image. Fails
/// with "Reading NAME files is not supported yet." when the format's library is not built in.
Result createImageReader(const FormatInfo* format, std::unique_ptr<CImageFile>& out);
/// A writer for a document format code (1, 7, 8 BMP; 2 GIF; 3 native; 4 flat; 5 PCX), or a
/// failure for codes no format writes.
Result createImageWriter(int fileFormat, std::unique_ptr<CImageFile>& out, FormatTable formats = imageFormats());

} // namespace tarnu
