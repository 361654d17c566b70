#pragma once
/// `CFormulaDoc`: the formula document (".frm"): the text of a formula in plain 8-bit text and
/// the compiler that turns it into a `formula code` block on demand. The checks that decide
/// whether a formula can be applied to a new image, one image or a set live here too, so that
/// the workbench and tarnu-cli refuse the same things.
#include "base/doc.h"
#include "base/result.h"
#include "formula/formula_code.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

class CFormulaCompiler;

/// Where a formula is to be applied.
enum class FormulaApplyTo {
    NewImage,    // a new image: only @1 may be used
    SingleImage, // the current image as @1; a formula using more asks to connect images
    Set,         // the images included in a set, in their order
};

/// Whether a formula whose highest image number is `highest` can run: on a new image a
/// formula using @2 or higher is refused (Msg::FormulaNotForNewImage); on one image it needs
/// other images connected (Msg::ConnectImages, which the workbench asks as a question); on a
/// set with fewer than `highest` images Msg::NeedMoreImages.
Result CheckFormulaApplication(int highest, FormulaApplyTo where, int images = 1);

class CFormulaDoc : public CDoc {
public:
    DocType GetDocType() const override { return DocType::Formula; }
    /// The editor's text limit: longer ".frm" files are refused as too large.
    static constexpr std::size_t kMaxTextBytes = 1 << 20;
    /// The clipboard format that carries a compiled block.
    static constexpr const char* kClipboardFormat = "WinTarnu Formula";
    /// The file extension.
    static constexpr const char* kExtension = ".frm";

    CFormulaDoc();
    ~CFormulaDoc() override;

    /// A formula document always has something to save, even an empty text.
    bool IsEmpty() const override { return false; }
    bool HasCoordinates() const override { return false; }

    const std::string& GetText() const { return m_text; }
    /// Replaces the text (the view hands it over before compiling and saving); marks the
    /// document modified when the text changes.
    void SetText(std::string text);

    /// Compiles the text with `title` stored after the statements. Returns -1 on success,
    /// otherwise the error offset into the text (LastError says which message). The text is
    /// not changed; after a failure Code() is empty.
    int Compile(const std::string& title);
    /// Compiles with the document's title (its display name, or "Formula" when it has none).
    int Compile();
    /// Compiles some other text (a selection being copied) with the document's compiler.
    int CompileText(const std::string& text, const std::string& title);
    /// The message of the last failed compilation (Msg::None after a success).
    Msg LastError() const { return m_lastError; }
    /// The code of the last successful compilation; empty after a failure or before any.
    const std::optional<FormulaCode>& Code() const { return m_code; }
    /// A copy of the code block for the clipboard (empty when there is no code).
    std::vector<std::byte> CodeBytes() const;

    /// The ".frm" bytes: the text unchanged, with no header and no terminator.
    std::vector<std::byte> WriteFile() const;
    /// Takes ".frm" bytes as the text; refused (unchanged) when longer than kMaxTextBytes.
    Result ReadFile(std::span<const std::byte> bytes);
    Result OnSaveDocument(const std::string& path);
    /// Opens a ".frm" file; a file over kMaxTextBytes is refused with Msg::FileTooLarge
    /// before it is read.
    Result OnOpenDocument(const std::string& path);

private:
    std::string m_text;
    std::unique_ptr<CFormulaCompiler> m_compiler;
    std::optional<FormulaCode> m_code;
    Msg m_lastError = Msg::None;
};

} // namespace tarnu
