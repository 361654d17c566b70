#pragma once
/// Pixel format codes: bits per pixel OR'd with the data kind.
#include <array>
#include <cstdint>
#include <string_view>

namespace tarnu {

/// Data kind of raw values; stored in files, so the numbers are fixed.
enum class DataKind : int { Unsigned = 0, Signed = 1, Float = 2 };

/// The six pixel formats offered to users, in the order of every output-type list.
enum class PixelFormat : int { U8 = 8, U16 = 16, S16 = 17, U32 = 32, S32 = 33, F32 = 34 };

constexpr std::array<PixelFormat, 6> kPixelFormats = {PixelFormat::U8,  PixelFormat::U16, PixelFormat::S16,
                                                      PixelFormat::U32, PixelFormat::S32, PixelFormat::F32};

constexpr int formatBits(int code) { return code & 0x3C; }
constexpr DataKind formatKind(int code) { return static_cast<DataKind>(code & 3); }
constexpr int formatCode(int bits, DataKind kind) { return bits | static_cast<int>(kind); }

/// "8-bit unsigned", ... or "" for codes that are not one of the six (8-bit signed included).
constexpr std::string_view pixelFormatName(int code) {
    switch (code) {
    case 8: return "8-bit unsigned";
    case 9: return "8-bit signed";
    case 16: return "16-bit unsigned";
    case 17: return "16-bit signed";
    case 32: return "32-bit unsigned";
    case 33: return "32-bit signed";
    case 34: return "32-bit float";
    case 24: return "24-bit colour";
    default: return "";
    }
}

/// True for the raw formats a block can hold: 8/16/32-bit integers of either sign and 32-bit float.
constexpr bool isRawFormat(int bits, DataKind kind) {
    if (kind != DataKind::Unsigned && kind != DataKind::Signed && kind != DataKind::Float) return false;
    if (kind == DataKind::Float) return bits == 32;
    return bits == 8 || bits == 16 || bits == 32;
}

/// Range of an integer format, for clamping written values.
struct FormatRange {
    double lo, hi;
};
constexpr FormatRange formatRange(int bits, DataKind kind) {
    const bool s = kind == DataKind::Signed;
    switch (bits) {
    case 8: return s ? FormatRange{-128, 127} : FormatRange{0, 255};
    case 16: return s ? FormatRange{-32768, 32767} : FormatRange{0, 65535};
    default: return s ? FormatRange{-2147483648.0, 2147483647.0} : FormatRange{0, 4294967295.0};
    }
}

/// File format codes of image documents; the numbers up to 6 are the save-type positions.
/// Images read from a format that is not written (TIFF, HDF, ENVISAT) keep its code, so that
/// Save asks for a new name instead of writing native data under the old one.
enum class FileFormat : int {
    Bmp = 1,
    Gif = 2,
    Native = 3,
    Flat = 4,
    Pcx = 5,
    Set = 6,
    Rle = 7,
    Dib = 8,
    Tiff = 9,
    Hdf = 10,
    Envisat = 11
};

} // namespace tarnu
