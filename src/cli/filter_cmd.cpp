#include "cli/cli_common.h"

namespace tarnu::cli {

int cmdFilter(int, char**) {
    die("filters are not built yet");
}

} // namespace tarnu::cli
