#pragma once
/// The spatial filters: operation objects on the multi-image framework that turn one image
/// into a filtered image of the same size, their parameters and captions, and one call that
/// runs a filter the way the image frame and tarnu-cli do. Which filters there are, and what
/// each takes, is declared in filters/filter_table.h.
#include "analysis/multi_image_op.h"
#include "filters/filter_doc.h"
#include "filters/filter_table.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnu {

struct OutputOptions;

/// The caption of a run: "%dx%d " with columns and rows, then the name ("3x3 Mean Filter",
/// "2x2 Roberts Filter"); a filter without a window has no size ("Euclidean distance transform").
std::string filterCaption(FilterKind kind, int columns, int rows);

/// What a filter dialog or the command line chooses.
struct FilterParams {
    FilterKind kind = FilterKind::Mean;
    /// Window columns and rows of a filter with a chosen window, within its limits (the Filter
    /// Sizes dialog). Fixed windows (Roberts 2 x 2, Sobel 3 x 3) ignore them; a custom filter
    /// takes its kernel's size.
    int columns = 3;
    int rows = 3;
    /// Equivalent number of looks of the speckle filters, within their limits.
    double looks = 1.0;
    /// The custom filter's kernel, gain and offset (its grid orientation: row 0 on top).
    FilterKernel kernel;
    /// The area filtered: the selection's bounding rectangle, right and bottom exclusive;
    /// empty for the whole image. Filters that cover the whole image do not use it.
    Rect area;
    /// Output pixel format code: 0 (same as the input), 8, 16, 17, 32, 33 or 34.
    int outputFormat = 0;
    /// The value written for null output; NaN stands for "NaN/Max".
    double outputNullsAs = std::numeric_limits<double>::quiet_NaN();

    /// A filter's parameters as it starts: the defaults its row declares.
    static FilterParams of(FilterKind kind);
    /// Takes the output type and the "Output Nulls as" choice of the session.
    void takeSession(const OutputOptions& session);
    /// The columns and rows the filter really uses.
    int kernelColumns() const;
    int kernelRows() const;
    /// Checks sizes, looks and the output format against the filter's row; a failure names
    /// the bad parameter.
    Result validate() const;
    /// The run settings of these parameters: output type, output nulls and the area.
    OpSettings settings() const;
};

/// The base of the window filters: a kernel of columns x rows, the inner-area edge rule and
/// the bottom-up row order. Pixels of the area outside its inner area (the area shrunk by
/// columns / 2 on the left and right and rows / 2 at the top and bottom) keep their input
/// values, converted to the output format; null input pixels are replaced by a substitute
/// before filtering (whatever the settings' null handling) and give null output at their
/// positions. The result carries a null value only when there can be nulls to mark.
class CFilterOp : public CMultiImageOp {
public:
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    FilterKind kind() const { return m_kind; }
    /// The caption of the run ("3x3 Mean Filter").
    std::string caption() const { return filterCaption(m_kind, m_columns, m_rows); }
    /// The part of an area that receives filtered values.
    virtual Rect innerArea(const Rect& area) const;

    /// Per-band working memory of a filter (histograms, column sums); made once per band.
    struct Scratch {
        virtual ~Scratch() = default;
    };

protected:
    CFilterOp(FilterKind kind, int columns, int rows);

    int windowLines() const override { return m_rows; }
    int bandRows() const override { return 64; }
    bool carriesNull() const override;
    void processBand(BandContext& ctx, int firstLine, int endLine) const override;
    void processRow(std::span<const std::span<const double>>, std::span<double>, int) const override {}

    virtual std::unique_ptr<Scratch> makeScratch(int areaWidth) const { return nullptr; }
    /// Filters line y: out covers the area's columns and holds the input line on entry; the
    /// filter writes the inner area's columns [inner.left, inner.right) (image columns; the
    /// span starts at the area's left column). Called only for lines of the inner area.
    virtual void filterLine(BandContext& ctx, int y, const Rect& area, const Rect& inner, std::span<double> out,
                            Scratch* scratch) const = 0;
    /// Line y of the inner area written straight into the output format: the whole line, its
    /// columns outside the inner area copied from the stored input. Only asked when
    /// m_storedLines is set; false sends the line down the general path.
    virtual bool filterLineStored(BandContext& ctx, int y, const Rect& area, const Rect& inner,
                                  Scratch* scratch) const {
        return false;
    }
    /// Whether the output format is the input's, an integer format of at most 16 bits, and the
    /// input has no null value: then stored values can be copied and written as they are.
    bool storedFormatMatches() const;
    /// Set by a filter's beginRun when it implements filterLineStored for this run.
    bool m_storedLines = false;

    /// A whole band in the output format directly (fast paths for 8 and 16-bit data); false
    /// when this run takes the general path. Called with lines of the whole band.
    virtual bool filterBandStored(BandContext& ctx, int firstLine, int endLine) const { return false; }

    FilterKind m_kind;
    int m_columns;
    int m_rows;
};

/// Makes the operation of a filter by its row's maker, ready for its inputs (setInputs,
/// setProgress) and configured with the parameters' settings. Nothing when they are invalid.
std::unique_ptr<CMultiImageOp> makeFilterOp(const FilterParams& params);

/// Runs a filter over one image: output is the filtered image, or unchanged on failure or
/// cancel. progress may be null; its title is the filter's caption. note, when given, receives
/// the line for the result's description when valid values were moved off its null value ("" when none were).
Result runFilter(const CDIB& input, const FilterParams& params, Progress* progress, CDIB& output,
                 std::string* note = nullptr);

} // namespace tarnu
