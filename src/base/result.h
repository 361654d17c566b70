#pragma once
/// Ordinary failures travel as values: a message number from the string table and, where it
/// helps, a detail text. The core never shows or prints them; callers decide.
#include <string>
#include <utility>

namespace tarnu {

/// Message numbers of texts that the core returns; the texts live in messages.cpp.
enum class Msg : int {
    None = 0,
    FailedToOpen = 1,     // "Failed to open document."
    FailedToSave = 2,     // "Failed to save document."
    InvalidFilename = 3,  // "Invalid filename."
    BadFormat = 4,        // the file's content is not what its format requires (detail says why)
    NotSupportedYet = 5,  // the format is recognised but has no reader in this build
    OutOfMemory = 6,      // the image does not fit in memory
    Cancelled = 7,        // the user cancelled; callers show nothing
    BadArgument = 8,      // a parameter is out of range (detail says which)
    NeedMoreImages = 9,   // "To apply this formula you must select more images "
    UnusableInput = 10,   // an input image is 24-bit colour or has no block
    IntegerRange = 11,    // "Please enter an integer between %1 and %2."
    TickUnits = 71,       // "Tick units must be positive"
    GaussianOrder = 72,   // "The maximum value must be greater than the minimum value"
    PercentOrder = 73,    // "The maximum % cannot be less than the minimum %"
    BadFilter = 200,      // the bytes hold no filter block (sizes outside 3-15 or truncated)
    FilterUnusable = 201, // the filter cannot run over this image or area (detail says why)
    // Formula compiler (the detail of a failed compilation is empty; the offset is returned).
    FormulaCompilerError = 220,     // "Compiler error" (a name longer than 127 characters)
    FormulaSyntaxError = 221,       // "Syntax error"
    FormulaUndefinedConstant = 222, // "Undefined constant"
    FormulaInvalidArrayIndex = 223, // "Invalid array index"
    FormulaSymbolTableFull = 224,   // "Symbol table full"
    FormulaLexemesFull = 225,       // "Lexemes array full"
    FormulaTooLong = 226,           // the compiled formula does not fit in its code block
    FormulaIndexCheckTooLong = 227, // an index inside loops needs too many passes to check
    FormulaTooDeep = 228,           // parentheses, signs or subscripts nested too deeply
    FormulaInvalidForLoop = 235,    // "Invalid for loop"
    BadFormulaCode = 240,           // a compiled formula block is malformed (detail says where)
    FileTooLarge = 241,             // "The file is too large to open."
    FormulaNotForNewImage = 242,    // "This formula cannot be applied to a new image"
    ConnectImages = 243,            // "Do you wish to connect the current image with other images?"
    InvalidTableFormat = 300,       // "Invalid table format" (detail says what is wrong)
    SlaveIsMaster = 301,            // "The slave cannot be the same image as the master"
    TooFewGcps = 302,               // fewer control points than the order's terms (detail: how many)
};

/// The fixed text of a message number.
const char* messageText(Msg id);

class [[nodiscard]] Result {
public:
    Result() = default;
    static Result success() { return {}; }
    static Result fail(Msg id, std::string detail = {}) {
        Result r;
        r.m_id = id;
        r.m_detail = std::move(detail);
        return r;
    }
    bool ok() const { return m_id == Msg::None; }
    explicit operator bool() const { return ok(); }
    Msg id() const { return m_id; }
    bool cancelled() const { return m_id == Msg::Cancelled; }
    const std::string& detail() const { return m_detail; }
    /// The message text, followed by the detail when there is one.
    std::string text() const;

private:
    Msg m_id = Msg::None;
    std::string m_detail;
};

} // namespace tarnu
