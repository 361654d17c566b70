#pragma once
/// The evaluation of compiled formulas over images. A `FormulaOperation` takes its own copy of
/// a `formula code` block (checked once, refused when malformed), the images bound as @1..@n,
/// an area and the output options, and runs the statements one pass each, row by row with
/// every operator looping over a whole row of doubles. Statements without a target make new
/// result images; statements with a target replace the data of that bound image, so that later
/// statements read the new values.
#include "base/progress.h"
#include "base/result.h"
#include "formula/formula_code.h"
#include "image/dib.h"
#include "image/geometry.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

struct OutputOptions;

/// The formula options shared with filters and components: output type, null handling.
struct FormulaOptions {
    /// Pixel format code of results when the formula says nothing (`set output`): 0 is "Same
    /// as @1" (a statement with a target then keeps its target's type), else 8, 16, 17, 32,
    /// 33 or 34.
    int outputFormat = 0;
    /// "Use special handling for Nulls": null input pixels become processNullsAs, and NaN
    /// results are written as outputNullsAs, which becomes the results' null value.
    bool nullHandling = false;
    /// "Process Nulls as"; NaN stands for "NaN".
    double processNullsAs = std::numeric_limits<double>::quiet_NaN();
    /// "Output Nulls as"; NaN stands for "NaN/Max" (NaN in float results, the type's largest
    /// value in integer ones).
    double outputNullsAs = std::numeric_limits<double>::quiet_NaN();

    static FormulaOptions fromSession(const OutputOptions& session);
};

/// A checked, decoded copy of a code block (internal to the evaluator; opaque to callers).
struct FormulaProgram;

/// Runs a compiled formula over bound images.
class FormulaOperation {
public:
    FormulaOperation();
    ~FormulaOperation();
    FormulaOperation(FormulaOperation&&) noexcept;
    FormulaOperation& operator=(FormulaOperation&&) noexcept;

    /// Checks a code block and keeps a decoded copy. A block that is malformed in any way
    /// (layout, record kinds, operands, stack balance, loops that could not end) is refused
    /// with Msg::BadFormulaCode and the operation then holds no code.
    Result SetCode(const FormulaCode& code);
    /// The same from the block's bytes (at least kFormulaCodeBytes; the first 4096 are used, as
    /// a clipboard block may be padded).
    Result SetCode(std::span<const std::byte> block);
    /// The same from 16-bit words (at least kFormulaCodeWords; the first 2048 are used).
    Result SetCode(std::span<const std::uint16_t> words);
    bool HasCode() const { return m_program != nullptr; }
    int StatementCount() const;
    /// The highest image number the formula refers to directly (0 when none): at least that
    /// many images should be bound.
    int HighestImage() const;
    /// The formula's title stored after its statements.
    std::string Title() const;

    /// Images bound as @1, @2, ...: at least one, all of one size, 8, 16 or 32 bits per pixel.
    /// Run never changes them; references above their count use the last one.
    std::vector<const CDIB*> m_images;
    /// Area processed, right and bottom exclusive; empty means the whole image. Results have
    /// the image's full size: outside the area they hold @1 (a replaced target keeps its own
    /// values there), through the write conversion.
    Rect m_area;
    FormulaOptions m_options;
    /// Reported after every chunk of rows of each pass, from the calling thread; returning
    /// false cancels the run, which then leaves no result and replaces nothing.
    Progress* m_progress = nullptr;

    /// Runs every statement. On success the results and replaced images are available; on
    /// failure or cancel there are none.
    Result Run();

    /// The result images of statements without a target, in the order they were made.
    std::vector<CDIB>& Results() { return m_results; }
    /// Whether a statement with a target replaced bound image i (0-based) in the last run.
    bool IsModified(int i) const;
    /// The new data of bound image i (0-based) when IsModified(i), for the caller to move into
    /// that image's document; nullptr otherwise.
    CDIB* Replaced(int i);
    /// Number of passes made by the last run (loops repeat statements).
    long long PassCount() const { return m_passes; }
    /// The note for the description of result i (Results() order), or of the replaced data of
    /// bound image i, when valid values were moved off its null value; "" otherwise.
    std::string ResultNote(std::size_t i) const { return i < m_resultNotes.size() ? m_resultNotes[i] : std::string(); }
    std::string ReplacedNote(int i) const {
        return IsModified(i) ? m_replacedNotes[static_cast<std::size_t>(i)] : std::string();
    }

private:
    std::unique_ptr<FormulaProgram> m_program;
    std::vector<CDIB> m_results;
    std::vector<CDIB> m_replaced;
    std::vector<char> m_modified;
    std::vector<std::string> m_resultNotes;
    std::vector<std::string> m_replacedNotes;
    long long m_passes = 0;
};

} // namespace tarnu
