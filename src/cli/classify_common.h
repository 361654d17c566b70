#pragma once
// Pieces the classification commands of tarnu-cli share: the bands given as IN... (files or a
// .set), training-set tables and their class tables, and the training areas in pixels.
#include "analysis/class_stats.h"
#include "analysis/table_doc.h"
#include "cli/cli_common.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

/// The bands read from the IN arguments (every band of each file, every image of a .set).
struct InputBands {
    std::vector<std::unique_ptr<CImageDoc>> docs;
    std::vector<const CDIB*> bands() const;
};
InputBands openBandsOrDie(const std::vector<std::string>& paths, CliQuestions& q);

/// A training-set table read from a file; dies when it is not one.
std::unique_ptr<CTableDoc> readTrainingTableOrDie(const std::string& path);
/// A table document of any kind (an empty table, made with `fresh`, when the file does not exist).
std::unique_ptr<CTableDoc> readTableOrDie(const std::string& path, TableKind kind);

/// The class table linked to a training-set table, or the one given instead; nothing when
/// neither can be read.
std::unique_ptr<CTableDoc> readClassTable(const TrainingSetTable& training, const std::optional<std::string>& given);

/// The label of a class number: the class table's label, else "#%03d".
std::string classLabel(const CTableDoc* classes, int number);

/// One enabled, complete row of a training-set table with a class.
struct TableArea {
    int row = 0;
    int classNumber = 0;
    Rect rect;
};
/// The areas of a training-set table in the pixels of the first band's document (corners in
/// map coordinates converted through its coordinates).
std::vector<TableArea> tableAreas(const TrainingSetTable& table, const CImageDoc* image);

} // namespace tarnu::cli
