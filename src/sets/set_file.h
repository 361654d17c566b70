#pragma once
/// ".set" files: plain text, one item per line. A tile starts with its row count (1 to 16);
/// every other line is one image: a path relative to the set's folder, three paths joined by
/// "|" (the red, green and blue of a colour composite), or an empty line for a blank image.
/// Reading is a function of the text and an opener, so that it needs no files; the path
/// versions read and write the file itself.
#include "base/result.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu {

class CImageDoc;
class CMultiImageDoc;

/// One image line of a ".set" file.
struct SetFileLine {
    enum class Kind { Image, Composite, Blank };
    Kind kind = Kind::Blank;
    std::array<std::string, 3> paths; // Image: paths[0]; Composite: red, green, blue
    bool operator==(const SetFileLine&) const = default;
};

/// The lines of a ".set" file: the row count when the first line is one, then the images.
struct SetFileText {
    std::optional<int> rows;
    std::vector<SetFileLine> lines;
};

/// Splits the text into lines (trailing white space, and so carriage returns, removed). The
/// first line is the row count when it is a whole decimal number from 1 to 16; anything else,
/// a path beginning with digits included, is the first image. A text ending with a line break
/// has no blank image after it.
SetFileText ParseSetText(std::string_view text);

/// Opens the image file at an absolute path for a set: one file may give several documents (the
/// bands of a multi-band file). The opener decides who owns them (the workbench's document list,
/// a test's vector) and shares a file that is open already. A failure says why.
using SetOpener = std::function<Result(const std::string& path, std::vector<CImageDoc*>& docs)>;

/// What reading noticed without failing: members left out for their size or for the limit of 64.
struct SetReadNotes {
    std::vector<std::string> leftOut;
};

/// The largest ".set" file read.
inline constexpr std::size_t kMaxSetFileBytes = 1 << 20;

/// Builds `set` from ".set" text whose relative paths are relative to `folder`. The set is laid
/// out (CMultiImageDoc::Layout) and left unmodified. On failure (a member missing or unreadable,
/// named in the message; fewer than two images and no composite) the set is left as it was.
/// A text that gives a single composite and nothing else gives a set of that one composite:
/// the caller opens it alone (CMultiImageDoc::TakeOwned(0)).
Result ReadSet(std::string_view text, const std::string& folder, const SetOpener& open, CMultiImageDoc& set,
               SetReadNotes* notes = nullptr);
/// The same from a file, whose path the set takes.
Result ReadSetFile(const std::string& path, const SetOpener& open, CMultiImageDoc& set, SetReadNotes* notes = nullptr);

/// The members (by index) that must be saved to a file of their own before the set can be
/// written: images without a file, and those changed since they were read (a composite needs
/// its components saved). Blanks need nothing.
std::vector<int> MembersNeedingFiles(const CMultiImageDoc& set);
/// The composite's components or the image itself that need a file (see MembersNeedingFiles).
std::vector<CImageDoc*> DocumentsNeedingFiles(const CMultiImageDoc& set);

/// The ".set" text of a set whose file is in `folder`: a tile's row count, then its members in
/// document order, or a stack's members in stack order; paths relative to the folder. The bands
/// of one file that follow each other in the file's order, all of them, are written as that
/// file once. Fails, naming the member, when one has no file (MembersNeedingFiles).
Result WriteSetText(const CMultiImageDoc& set, const std::string& folder, std::string& text);
/// Writes the set to path (through a temporary file); the set takes the path and is no longer
/// modified. Unchanged on failure.
Result SaveSetFile(CMultiImageDoc& set, const std::string& path);

/// Opens what one path of a set names: the documents of the file at that path or, when no file
/// has that name, the one band of a multi-band file its document is named by ("scene #03.tif" for
/// band 3 of "scene.tif"). A failure is that of the path itself, or says the file has no such band.
Result OpenSetPath(const std::string& path, const SetOpener& open, std::vector<CImageDoc*>& docs);

/// path relative to folder ("../b/x.dat"); an absolute path when they share no root. An empty
/// folder is the working folder; a relative path and an absolute folder, or the other way round,
/// are compared from the working folder.
std::string RelativePath(const std::string& path, const std::string& folder);

} // namespace tarnu
