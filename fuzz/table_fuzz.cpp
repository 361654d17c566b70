// libFuzzer driver for ".tbl" files: the input bytes are read as a table file. A table that
// reads must show every cell, sort by every column, write bytes that read back to the same
// bytes, and survive its own edits (deleting a row, clearing positions, finding the next free
// row); a refusal must be "Invalid table format" or the GCP table's "The slave cannot be the
// same image as the master". The clipboard readers (worksheet fragments and tab-separated
// text) get the same bytes.
#include "analysis/table.h"
#include "analysis/table_clipboard.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    (void)readWk1(bytes);
    (void)readTabText(std::string_view(reinterpret_cast<const char*>(data), size));

    std::unique_ptr<Table> table;
    TableFileContext context;
    context.folder = "/fuzz";
    const Result r = readTableFile(bytes, context, table);
    if (!r) {
        check(r.id() == Msg::InvalidTableFormat || r.id() == Msg::SlaveIsMaster);
        check(!table);
        return 0;
    }
    check(table != nullptr);
    std::size_t sink = 0;
    for (int row = 0; row < table->rows(); ++row)
        for (int col = 0; col < table->columnCount(); ++col) {
            sink += table->cellText(row, col).size() + table->cellEditText(row, col).size();
            (void)table->cellValue(row, col);
            (void)table->cellColour(row, col);
            sink += table->choices(col).size();
        }
    for (int col = 0; col < table->columnCount(); ++col)
        check(sortedRows(*table, col, false).size() == std::size_t(table->rows()));
    const auto written = writeTableFile(*table, context);
    std::unique_ptr<Table> again;
    check(readTableFile(written, context, again).ok());
    check(writeTableFile(*again, context) == written);
    if (table->rows() > 1 && table->canDeleteRows()) table->deleteRows({0});
    if (table->hasPositions()) {
        const int rows[] = {0};
        table->clearPositions(rows);
        (void)table->nextFreeRow();
    }
    (void)writeTableFile(*table, context);
    if (sink == 0xFFFFFFFF) std::abort(); // keeps the reads
    return 0;
}
