/*
 * Holds a filter document's kernel and converts it to and from the little-endian filter block.
 * buildFilterBlock writes the float layout. parseFilterBlock tries that layout first and falls
 * back to the int16 layout, reading at most kMaxFilterBlockBytes. CFilterDoc's setters check sizes
 * or cell positions, change m_kernel and mark the document modified. Saving and opening pass the
 * file's bytes through BuildBlock and ParseBlock, and BuildBlock may first store the automatic
 * gain and offset in the kernel.
 */
#include "filters/filter_doc.h"

#include "base/le.h"

#include <cmath>

namespace tarnu {

double FilterKernel::sum() const {
    double s = 0;
    // Only the used rows x columns cells count: a 3 x 3 kernel sums 9 of the 225 stored entries.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) s += at(r, c);
    return s;
}

void autoGainOffset(FilterKernel& k) {
    const double s = k.sum();
    // An exact zero test: a 3 x 3 kernel of ones gets gain 9 and offset 0, while a kernel of -1
    // with a centre of 8 sums to 0 and gets gain 1 and offset 128.
    if (s != 0) {
        k.gain = static_cast<float>(s);
        k.offset = 0.0f;
    } else {
        k.gain = 1.0f;
        k.offset = 128.0f;
    }
}

std::vector<std::byte> buildFilterBlock(const FilterKernel& k) {
    le::Writer w;
    // The sizes lead as floats, so a 5-column, 3-row kernel gives 4 x 15 + 16 = 76 bytes.
    w.put<float>(static_cast<float>(k.columns));
    w.put<float>(static_cast<float>(k.rows));
    for (int r = 0; r < k.rows; ++r)
        for (int c = 0; c < k.columns; ++c) w.put<float>(k.at(r, c));
    w.put<float>(k.gain);
    w.put<float>(k.offset);
    return w.take();
}

namespace {

/// A size field of the float layout: its value truncated, or 0 when it is not a number in
/// range (truncating NaN or a huge value would be undefined).
int floatSize(float v) {
    // Written as a negated range test so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(v >= 0.0f && v < 1000.0f)) return 0;
    return static_cast<int>(v);
}

} // namespace

std::optional<FilterKernel> parseFilterBlock(std::span<const std::byte> bytes) {
    // Bytes past the largest possible block are ignored, so trailing data cannot make a block
    // invalid.
    if (bytes.size() > kMaxFilterBlockBytes) bytes = bytes.first(kMaxFilterBlockBytes);
    FilterKernel k;
    // The float layout needs 8 bytes for its two sizes; when they do not both truncate to 3-15,
    // the same bytes are tried again below as the int16 layout.
    if (bytes.size() >= 8) {
        le::Reader r(bytes);
        const int columns = floatSize(r.get<float>());
        const int rows = floatSize(r.get<float>());
        if (FilterKernel::validSize(columns) && FilterKernel::validSize(rows)) {
            k.columns = columns;
            k.rows = rows;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) k.at(y, x) = r.get<float>();
            k.gain = r.get<float>();
            k.offset = r.get<float>();
            if (r.failed()) return std::nullopt; // shorter than its sizes say
            return k;
        }
    }
    if (bytes.size() >= 4) {
        le::Reader r(bytes);
        // The int16 layout reads from the start of the block again, with its sizes in the first 4
        // bytes.
        const int columns = r.get<std::int16_t>();
        const int rows = r.get<std::int16_t>();
        if (FilterKernel::validSize(columns) && FilterKernel::validSize(rows)) {
            k.columns = columns;
            k.rows = rows;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) k.at(y, x) = r.get<std::int16_t>();
            k.gain = r.get<std::int16_t>();
            k.offset = r.get<std::int16_t>();
            if (r.failed()) return std::nullopt;
            return k;
        }
    }
    return std::nullopt;
}

bool CFilterDoc::SetKernel(const FilterKernel& k) {
    if (!FilterKernel::validSize(k.columns) || !FilterKernel::validSize(k.rows)) return false;
    m_kernel = k;
    SetModifiedFlag(true);
    return true;
}

bool CFilterDoc::SetSize(int columns, int rows) {
    if (!FilterKernel::validSize(columns) || !FilterKernel::validSize(rows)) return false;
    // The same size succeeds without marking the document modified. No coefficient is cleared, so
    // shrinking and then growing again brings the old cell values back.
    if (columns == m_kernel.columns && rows == m_kernel.rows) return true;
    m_kernel.columns = columns;
    m_kernel.rows = rows;
    SetModifiedFlag(true);
    return true;
}

bool CFilterDoc::SetCoefficient(int row, int column, float value) {
    // The check is against the 15 x 15 storage, not the current size, so a cell outside rows x
    // columns can be set and shows once the kernel grows to include it.
    if (row < 0 || column < 0 || row >= kMaxKernelSize || column >= kMaxKernelSize) return false;
    m_kernel.at(row, column) = value;
    SetModifiedFlag(true);
    return true;
}

void CFilterDoc::SetGain(float g) {
    m_kernel.gain = g;
    SetModifiedFlag(true);
}

void CFilterDoc::SetOffset(float o) {
    m_kernel.offset = o;
    SetModifiedFlag(true);
}

std::vector<std::byte> CFilterDoc::BuildBlock(bool autoCustom) {
    if (autoCustom) {
        FilterKernel k = m_kernel;
        autoGainOffset(k);
        // The kernel is replaced and marked modified only when the automatic values differ from
        // the stored ones.
        if (!(k == m_kernel)) {
            m_kernel = k;
            SetModifiedFlag(true);
        }
    }
    return buildFilterBlock(m_kernel);
}

bool CFilterDoc::ParseBlock(std::span<const std::byte> bytes) {
    std::optional<FilterKernel> k = parseFilterBlock(bytes);
    if (!k) return false;
    m_kernel = *k;
    SetModifiedFlag(true);
    return true;
}

Result CFilterDoc::OnSaveDocument(const std::string& path, bool autoCustom) {
    return SaveBytes(path, BuildBlock(autoCustom));
}

Result CFilterDoc::OnOpenDocument(const std::string& path) {
    return OpenBytes(
        path,
        [this](std::span<const std::byte> b) {
            // Any block that does not parse becomes Msg::BadFilter, and ParseBlock leaves the
            // kernel untouched.
            return ParseBlock(b) ? Result::success() : Result::fail(Msg::BadFilter);
        },
        kMaxFilterBlockBytes);
}

} // namespace tarnu
