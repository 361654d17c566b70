/*
 * Holds a formula's text and compiles it on demand through a compiler it owns, keeping either the
 * last successful code or the last error message. Both Compile overloads go through CompileText,
 * which takes the compiler's code on success and drops any cached code on failure. Reading a file
 * replaces the text and drops the code, so Code() stays empty until the next compilation. Writing
 * gives back the text bytes unchanged.
 */
#include "formula/formula_doc.h"

#include "base/byte_source.h"
#include "formula/formula_compiler.h"

namespace tarnu {

// highest is the largest image number the formula uses. For example, highest 3 on a set of 2
// images fails with NeedMoreImages and on a set of 3 succeeds. A set reported with fewer than one
// image fails even for highest 0.
Result CheckFormulaApplication(int highest, FormulaApplyTo where, int images) {
    switch (where) {
    case FormulaApplyTo::NewImage:
        if (highest > 1) return Result::fail(Msg::FormulaNotForNewImage);
        break;
    case FormulaApplyTo::SingleImage:
        if (highest > 1) return Result::fail(Msg::ConnectImages);
        break;
    case FormulaApplyTo::Set:
        if (images < 1 || highest > images) return Result::fail(Msg::NeedMoreImages);
        break;
    }
    return Result::success();
}

CFormulaDoc::CFormulaDoc() : m_compiler(std::make_unique<CFormulaCompiler>()) {}
CFormulaDoc::~CFormulaDoc() = default;

void CFormulaDoc::SetText(std::string text) {
    // Handing over identical text leaves the modified flag as it was, so passing the text before a
    // save does not by itself mark the document changed.
    if (text == m_text) return;
    m_text = std::move(text);
    SetModifiedFlag(true);
}

int CFormulaDoc::CompileText(const std::string& text, const std::string& title) {
    const int offset = m_compiler->Compile(text, title);
    // The compiler returns -1 on success, so any non-negative value is an error offset. The cached
    // code is dropped so that Code() never shows code that belongs to an earlier text.
    if (offset >= 0) {
        m_code.reset();
        m_lastError = m_compiler->lastError();
        return offset;
    }
    m_code = m_compiler->code();
    m_lastError = Msg::None;
    return -1;
}

int CFormulaDoc::Compile(const std::string& title) { return CompileText(m_text, title); }

int CFormulaDoc::Compile() {
    const std::string name = DisplayName();
    return Compile(name.empty() ? "Formula" : name);
}

std::vector<std::byte> CFormulaDoc::CodeBytes() const {
    if (!m_code) return {};
    const auto b = m_code->toBytes();
    return {b.begin(), b.end()};
}

std::vector<std::byte> CFormulaDoc::WriteFile() const {
    std::vector<std::byte> b(m_text.size());
    for (std::size_t i = 0; i < m_text.size(); ++i) b[i] = static_cast<std::byte>(m_text[i]);
    return b;
}

Result CFormulaDoc::ReadFile(std::span<const std::byte> bytes) {
    if (bytes.size() > kMaxTextBytes) return Result::fail(Msg::FileTooLarge);
    std::string text(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text[i] = static_cast<char>(std::to_integer<unsigned char>(bytes[i]));
    m_text = std::move(text);
    m_code.reset();
    m_lastError = Msg::None;
    Touch();
    return Result::success();
}

Result CFormulaDoc::OnSaveDocument(const std::string& path) { return SaveBytes(path, WriteFile()); }

Result CFormulaDoc::OnOpenDocument(const std::string& path) {
    // The size is checked before anything is read, so that a huge file is never loaded.
    std::string why;
    const auto src = FileSource::open(path, &why);
    if (!src) return Result::fail(Msg::FailedToOpen, path + " (" + why + ")");
    if (src->size() > kMaxTextBytes) return Result::fail(Msg::FileTooLarge);
    return OpenBytes(path, [this](std::span<const std::byte> b) { return ReadFile(b); });
}

} // namespace tarnu
