#pragma once
// The control points tarnu-cli gcp and resample read: the used rows of a GCP table (".tbl")
// or the rows of a CSV file of master_x,master_y,slave_x,slave_y.
#include "analysis/gcp_fit.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

struct GcpInput {
    std::vector<GcpPair> points;
    /// The master's coordinate mode: 0 pixel, 1 map (gridded, metres), 2 map (lat/long).
    int masterMode = 0;
    /// The order a table was fitted at (1 for a CSV file).
    int order = 1;
};

/// Reads the points; a table that is not a GCP table, an unreadable file or a malformed CSV row
/// (named by its line number) dies. `mode` (from --master-mode) overrides the table's or sets
/// the CSV file's master mode.
GcpInput readGcpsOrDie(const std::string& path, const std::optional<std::string>& mode);

/// The master mode named by --master-mode: pixel, gridded or latlong.
int parseMasterMode(const std::string& text);

/// Comma-separated numbers, exactly `count` of them, or death naming the option.
std::vector<double> parseNumbers(const std::string& text, std::size_t count, const char* option);

} // namespace tarnu::cli
