// libFuzzer driver for the formula compiler: the input bytes are compiled as formula text.
// A successful compilation must give a block that passes the layout and record checks and
// survives a round trip through bytes; a failed one must report an offset within the text.
// Inputs of exactly one code block's size are also read as a block, as from the clipboard.
#include "formula/formula_code.h"
#include "formula/formula_compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

using namespace tarnu;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void readAll(const FormulaCode& code) {
    volatile double sink = 0;
    for (int s = 0; s < code.statementCount(); ++s) {
        const FormulaBlock b = code.statement(s);
        for (int i = 0; i < b.recordCount(); ++i) sink = sink + b.record(i).number() + b.record(i).intOperand();
    }
    for (int a = 0; a < code.auxCount(); ++a) {
        const FormulaBlock b = code.aux(a);
        for (int i = 0; i < b.recordCount(); ++i) sink = sink + b.record(i).number();
    }
    sink = sink + static_cast<double>(code.title().size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static CFormulaCompiler compiler; // reused, as a document reuses its compiler
    const int r = compiler.Compile(text, "fuzz");
    if (r == -1) {
        const auto code = compiler.code();
        check(code.has_value());
        check(checkFormulaRecords(*code));
        check(code->highestImage() <= kMaxImageNumber);
        check(code->title() == "fuzz");
        readAll(*code);
        const auto again = FormulaCode::fromBytes(code->toBytes());
        check(again && again->words() == code->words());
    } else {
        check(r >= 0 && static_cast<std::size_t>(r) <= size);
        check(!compiler.code().has_value());
        check(compiler.lastError() != Msg::None);
    }
    if (size == static_cast<std::size_t>(kFormulaCodeBytes)) {
        const auto block = FormulaCode::fromBytes(std::as_bytes(std::span(data, size)));
        if (block) {
            readAll(*block);
            (void)checkFormulaRecords(*block);
        }
    }
    return 0;
}
