/*
 * Gives documents a caption name and byte-level save and open. Both saving and opening take the
 * path and clear the modified flag only after the write or the parse has succeeded, so a failure
 * leaves the document's path and flag as they were.
 */
#include "base/doc.h"

#include "base/byte_source.h"

#include <algorithm>

namespace tarnu {

std::string CDoc::DisplayName() const {
    if (!m_name.empty()) return m_name;
    // Without a set name, the text after the last slash is used: "/data/a.img" gives "a.img", and
    // a path without a slash is shown whole.
    const auto slash = m_path.find_last_of('/');
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

Result CDoc::SaveBytes(const std::string& path, const std::vector<std::byte>& bytes) {
    Result r = writeFileAtomically(path, [&](FileSink& sink) { return sink.write(bytes); });
    if (!r) return r;
    SetPathName(path);
    // SetModifiedFlag also increases the revision, so views notice the save.
    SetModifiedFlag(false);
    return r;
}

Result CDoc::OpenBytes(const std::string& path, const std::function<Result(std::span<const std::byte>)>& read,
                       std::size_t maxBytes) {
    std::vector<std::byte> bytes;
    std::string why;
    // A maxBytes of all ones means no limit; otherwise min(size, maxBytes) bytes are read, e.g.
    // 4096 of a 10 MB file.
    if (maxBytes == static_cast<std::size_t>(-1)) {
        if (!readWholeFile(path, bytes, &why)) return Result::fail(Msg::FailedToOpen, path + " (" + why + ")");
    } else {
        auto src = FileSource::open(path, &why);
        if (!src) return Result::fail(Msg::FailedToOpen, path + " (" + why + ")");
        const std::uint64_t size = src->size();
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, maxBytes)));
        if (!src->readExact(0, bytes.data(), bytes.size())) return Result::fail(Msg::FailedToOpen, path);
    }
    if (Result r = read(bytes); !r) return r;
    SetPathName(path);
    SetModifiedFlag(false);
    return Result::success();
}

} // namespace tarnu
