#include "cli/cli_common.h"

namespace tarnu::cli {

int cmdFormula(int, char**) {
    die("formulas are not built yet");
}

} // namespace tarnu::cli
