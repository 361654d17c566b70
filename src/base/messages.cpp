/*
 * Maps each message number to its fixed English text, and joins that text with a result's detail
 * to give the string callers display. The switch has a case for each value named in Msg. An
 * integer without a case falls through to the empty text at the end.
 */
#include "base/result.h"

namespace tarnu {

const char* messageText(Msg id) {
    switch (id) {
    case Msg::None: return "";
    case Msg::FailedToOpen: return "Failed to open document.";
    case Msg::FailedToSave: return "Failed to save document.";
    case Msg::InvalidFilename: return "Invalid filename.";
    case Msg::BadFormat: return "The file is not a valid image file.";
    case Msg::NotSupportedYet: return "This file format is not supported yet.";
    case Msg::OutOfMemory: return "There is not enough memory for this image.";
    case Msg::Cancelled: return "Cancelled.";
    case Msg::BadArgument: return "Invalid argument.";
    case Msg::NeedMoreImages: return "To apply this formula you must select more images ";
    case Msg::UnusableInput: return "This operation cannot use colour or empty images.";
    // Returned with %1 and %2 unfilled; nothing here puts numbers in their place.
    case Msg::IntegerRange: return "Please enter an integer between %1 and %2.";
    case Msg::TickUnits: return "Tick units must be positive";
    case Msg::GaussianOrder: return "The maximum value must be greater than the minimum value";
    case Msg::PercentOrder: return "The maximum % cannot be less than the minimum %";
    case Msg::BadFilter: return "The file is not a valid filter.";
    case Msg::FilterUnusable: return "The filter cannot be applied.";
    case Msg::FormulaCompilerError: return "Compiler error";
    case Msg::FormulaSyntaxError: return "Syntax error";
    case Msg::FormulaUndefinedConstant: return "Undefined constant";
    case Msg::FormulaInvalidArrayIndex: return "Invalid array index";
    case Msg::FormulaSymbolTableFull: return "Symbol table full";
    case Msg::FormulaLexemesFull: return "Lexemes array full";
    case Msg::FormulaTooLong: return "The formula is too long to compile.";
    case Msg::FormulaIndexCheckTooLong: return "The loops around an array index run too many times to check the index.";
    case Msg::FormulaTooDeep: return "The formula is nested too deeply to compile.";
    case Msg::FormulaInvalidForLoop: return "Invalid for loop";
    case Msg::BadFormulaCode: return "The compiled formula is not valid.";
    case Msg::FileTooLarge: return "The file is too large to open.";
    case Msg::FormulaNotForNewImage: return "This formula cannot be applied to a new image";
    case Msg::ConnectImages: return "Do you wish to connect the current image with other images?";
    case Msg::InvalidTableFormat: return "Invalid table format";
    case Msg::SlaveIsMaster: return "The slave cannot be the same image as the master";
    case Msg::TooFewGcps: return "There are too few control points for this transform.";
    }
    // Reached for an integer cast to Msg that matches no case above; such a number has empty text.
    return "";
}

// Example: fail(Msg::BadFormat, "truncated header") gives "The file is not a valid image file.
// truncated header".
std::string Result::text() const {
    std::string t = messageText(m_id);
    if (!m_detail.empty()) {
        // The space goes in only between two non-empty parts, so a detail on Msg::None comes out
        // alone, with no leading space.
        if (!t.empty()) t += ' ';
        t += m_detail;
    }
    return t;
}

} // namespace tarnu
