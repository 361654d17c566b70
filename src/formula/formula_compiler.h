#pragma once
/// The formula compiler: a single-pass recursive-descent parser that turns formula text into
/// the postfix records of a `formula code` block while it parses, with no syntax tree.
#include "base/result.h"
#include "formula/formula_code.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tarnu {

/// Compiles formulas. One object per formula document; it owns the code block, which every
/// compilation overwrites. No global state; errors are return values (first error wins).
class CFormulaCompiler {
public:
    static constexpr int kMaxSymbols = 99;
    static constexpr int kBuiltinSymbols = 31;
    static constexpr int kLexemeBytes = 999;
    static constexpr int kBuiltinLexemeBytes = 112;
    static constexpr int kTokenBufferBytes = 128; ///< names are at most 127 characters
    static constexpr int kMaxNameLength = kTokenBufferBytes - 1;
    /// Deepest nesting of parentheses, signs and subscripts accepted, so that deeply nested
    /// text is refused instead of exhausting the stack.
    static constexpr int kMaxNesting = 200;
    /// Records that the compile-time check of indexes inside loops may evaluate in one
    /// compilation; beyond it the formula is refused rather than freezing the program.
    static constexpr long long kIndexCheckBudget = 4'000'000;

    CFormulaCompiler();

    /// Compiles `text`, storing `title` after the statements. Returns -1 on success, otherwise
    /// the character offset in `text` just after the point where the first error was found.
    int Compile(std::string_view text, std::string_view title = {});

    /// The code of the last compilation when it succeeded; nullopt before any compilation and
    /// after a failed one.
    std::optional<FormulaCode> code() const;
    /// The message of the last compilation's first error, Msg::None after a success.
    Msg lastError() const { return m_error; }
    /// Its text ("Syntax error", ...), empty after a success.
    const char* lastErrorMessage() const { return messageText(m_error); }
    /// -1 after a success, else the offset Compile returned.
    int errorOffset() const;

private:
    struct Symbol {
        int name = 0; ///< offset of the NUL-terminated spelling in the lexeme store
        int token = kTokName;
        int kind = kKindUndefined;
        double number = 0.0; ///< value of a numeric constant
        int integer = 0;     ///< image number, coordinate, loop or array number
    };
    struct ScanState {
        std::size_t pos;
        int token;
        double number;
        int integer;
    };
    struct LoopRun {
        int number;
        double start, end, step, current;
    };
    struct IndexValue {
        bool image;
        double value;
    };

    void enterBuiltins();
    int addSymbol(std::string_view name, int token, int kind);
    int findSymbol(std::string_view name) const;
    std::string_view symbolName(int symbol) const;
    Symbol& symbol(int number) { return m_symbols[static_cast<std::size_t>(number - 1)]; }

    // Scanner.
    void next();
    void scanName();
    void keyword(std::string_view spelling);
    bool parseDecimal(std::size_t from, bool skipSpaceAndSign, double& value, std::size_t& end) const;
    void expect(int token);
    void fail(Msg id);
    ScanState saveScan() const { return {m_pos, m_token, m_tokenNumber, m_tokenInt}; }
    void restoreScan(const ScanState& s);

    // Code block.
    std::uint16_t& word(int index) { return (*m_code)[static_cast<std::size_t>(index)]; }
    int blockEnd(int block) const;
    void openStatementBlock();
    void openAuxBlock();
    void emit(const FormulaRecord& r);
    void emitAux(const FormulaRecord& r);
    int recordCount() const { return (*m_code)[static_cast<std::size_t>(m_block)]; }
    FormulaRecord recordAt(int block, int i) const;
    void useImage(int n);
    bool writeTitle(std::string_view title);

    // Grammar: one function per rule.
    void statement();
    void declaration();
    void constDeclaration();
    std::optional<IndexValue> signedItem();
    std::optional<double> signedNumber();
    void outputDeclaration();
    void forLoop();
    void body();
    void ifChain();
    void assignment();
    bool target();
    /// Whether the current statement block already holds a computed target (`@[e] =`, `a[e] =`).
    bool blockHasComputedTarget() const;
    void expr();
    void comparison();
    void sum();
    void product();
    void power();
    void unary();
    void subscript(int array); ///< array >= 0, or -1 for @[...]; the token is '['
    void checkIndex(int markerRecord, int array);
    bool acceptIndex(double value, int array, int block);
    int auxBlockWord(int number) const;

    int m_token = kTokEnd;
    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_errorPos = 0;
    bool m_failed = false;
    Msg m_error = Msg::None;
    std::unique_ptr<std::array<std::uint16_t, kFormulaCodeWords>> m_code;
    double m_tokenNumber = 0.0;
    int m_tokenInt = -1;
    int m_block = 0;    ///< word index of the current statement block (0: none yet)
    int m_auxBlock = 0; ///< word index of the current auxiliary block (0: none yet)
    int m_auxCount = 0; ///< next loop or array number
    std::array<char, kLexemeBytes> m_lexemes{};
    int m_lastLexeme = -1;
    int m_builtinLexemeEnd = -1;
    std::array<Symbol, kMaxSymbols> m_symbols{};
    int m_builtinCount = 0;
    int m_symbolCount = 0;
    std::array<char, kTokenBufferBytes> m_tokenText{};

    bool m_succeeded = false;
    int m_depth = 0;
    long long m_checkBudget = 0;
};

} // namespace tarnu
