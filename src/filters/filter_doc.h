#pragma once
/// `CFilterDoc`: the filter document (".flt"): a user kernel of 3-15 columns and rows with a
/// gain and an offset, and the filter block it is saved, copied and applied as.
#include "base/doc.h"
#include "base/result.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

/// The clipboard format name under which filter blocks are exchanged.
inline constexpr char kFilterClipboardFormat[] = "WinTarnu Filter";
/// Kernel sides a filter document may have.
inline constexpr int kMinKernelSize = 3;
inline constexpr int kMaxKernelSize = 15;
/// The longest filter block (a 15 x 15 kernel): 4 x 225 + 16 bytes.
inline constexpr std::size_t kMaxFilterBlockBytes = 916;

/// A kernel with its gain and offset. Coefficients are row-major with a row stride of 15,
/// row 0 being the top row of the grid; only the first rows x columns cells are used.
struct FilterKernel {
    int columns = 3;
    int rows = 3;
    std::array<float, kMaxKernelSize * kMaxKernelSize> coefficients{};
    float gain = 1.0f;
    float offset = 0.0f;

    float at(int row, int column) const { return coefficients[index(row, column)]; }
    float& at(int row, int column) { return coefficients[index(row, column)]; }
    static bool validSize(int n) { return n >= kMinKernelSize && n <= kMaxKernelSize; }
    /// The sum of the used coefficients (in double precision).
    double sum() const;
    bool operator==(const FilterKernel&) const = default;

private:
    static std::size_t index(int row, int column) {
        return static_cast<std::size_t>(row) * kMaxKernelSize + static_cast<std::size_t>(column);
    }
};

/// Automatic gain and offset: gain = the sum of the used coefficients and offset 0, or gain 1
/// and offset 128 when that sum is 0 (edge kernels then centre on mid-grey).
void autoGainOffset(FilterKernel& k);

/// The filter block, little-endian float32: columns, rows, rows x columns coefficients (top
/// row first, each row from the left), gain, offset; 4 x rows x columns + 16 bytes.
std::vector<std::byte> buildFilterBlock(const FilterKernel& k);
/// Parses a filter block: the float layout when its two leading values truncate to 3-15,
/// else the older int16 layout (int16 sizes, coefficients, gain and offset) when its sizes are
/// 3-15. Nothing when neither layout fits or the block is shorter than its sizes need.
std::optional<FilterKernel> parseFilterBlock(std::span<const std::byte> bytes);

class CFilterDoc : public CDoc {
public:
    CFilterDoc() = default;

    DocType GetDocType() const override { return DocType::Filter; }

    bool IsEmpty() const override { return false; }
    bool HasCoordinates() const override { return false; }

    const FilterKernel& kernel() const { return m_kernel; }
    /// Replaces the whole kernel (sizes must be 3-15; false and unchanged otherwise).
    bool SetKernel(const FilterKernel& k);

    int GetColumns() const { return m_kernel.columns; }
    int GetRows() const { return m_kernel.rows; }
    /// Resizes the kernel (3-15 each); the coefficients of the cells keep their grid position.
    /// False and unchanged for other sizes.
    bool SetSize(int columns, int rows);
    float GetCoefficient(int row, int column) const { return m_kernel.at(row, column); }
    /// Sets one cell (row 0 is the top row); false for a cell outside 15 x 15.
    bool SetCoefficient(int row, int column, float value);
    float GetGain() const { return m_kernel.gain; }
    void SetGain(float g);
    float GetOffset() const { return m_kernel.offset; }
    void SetOffset(float o);

    /// The block for saving and copying. With autoCustom (the "AutoCustom" filter option) the
    /// document's gain and offset are first recomputed by autoGainOffset and kept (a change
    /// marks the document modified).
    std::vector<std::byte> BuildBlock(bool autoCustom);
    /// Takes a block (from a file or the clipboard) and marks the document modified; false and
    /// unchanged when it is not one.
    bool ParseBlock(std::span<const std::byte> bytes);

    /// Writes the block (see BuildBlock) to path.
    Result OnSaveDocument(const std::string& path, bool autoCustom);
    /// Reads at most kMaxFilterBlockBytes of path; a file that holds no filter block fails
    /// (Msg::BadFilter) and leaves the document as it was.
    Result OnOpenDocument(const std::string& path);

private:
    FilterKernel m_kernel;
};

} // namespace tarnu
