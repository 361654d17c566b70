/*
 * Reads and writes table documents and builds each kind of table document for the analysis
 * commands. Saving and opening pass the folder of the document's path to WriteFile and ReadFile,
 * so linked file names are stored relative to where the ".tbl" file lies. ReadFile replaces the
 * held table only after a whole file has been read. Every maker builds and fills a table of its
 * kind and wraps it with named, which marks the new document modified. makeAccuracyTable derives
 * totals and percentages from a confusion matrix and hands the result to makeMatrixTable.
 */
#include "analysis/table_doc.h"

#include <cmath>
#include <limits>

namespace tarnu {

// Everything before the last slash: "a/b.tbl" gives "a", "/b.tbl" gives "/" so that the root stays
// a folder, and "b.tbl" gives "".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::byte> CTableDoc::WriteFile(const std::string& folder) const {
    // With no table the bytes are empty; OnSaveDocument refuses that case before calling this.
    if (!m_table) return {};
    TableFileContext context;
    context.folder = folder;
    return writeTableFile(*m_table, context);
}

Result CTableDoc::ReadFile(std::span<const std::byte> bytes, const std::string& folder) {
    TableFileContext context;
    context.folder = folder;
    // The table is read into a local and moved in only on success, so a failed read leaves m_table
    // as it was.
    std::unique_ptr<Table> table;
    if (Result r = readTableFile(bytes, context, table); !r) return r;
    m_table = std::move(table);
    return Result::success();
}

Result CTableDoc::OnSaveDocument(const std::string& path) {
    if (!m_table) return Result::fail(Msg::FailedToSave);
    // The folder of the target path is used, so stored names are relative to where the file is
    // being saved.
    return SaveBytes(path, WriteFile(folderOf(path)));
}

Result CTableDoc::OnOpenDocument(const std::string& path) {
    // kMaxFileBytes is passed as the largest file accepted; the lambda reads the bytes relative to
    // the opened file's folder.
    return OpenBytes(
        path, [&](std::span<const std::byte> bytes) { return ReadFile(bytes, folderOf(path)); }, kMaxFileBytes);
}

namespace {

std::unique_ptr<CTableDoc> named(const std::string& title, std::unique_ptr<Table> table) {
    auto doc = std::make_unique<CTableDoc>(std::move(table));
    doc->SetName(title);
    doc->SetModifiedFlag(true); // it exists nowhere else: closing it offers to save it
    return doc;
}

} // namespace

std::unique_ptr<CTableDoc> makeMatrixTable(const std::string& title, std::vector<std::string> rowLabels,
                                           std::vector<std::string> columnLabels, std::vector<double> values,
                                           int decimals, bool flagged) {
    auto t = std::make_unique<MatrixTable>(flagged ? TableKind::FlaggedMatrix : TableKind::Matrix);
    t->setMatrix(std::move(rowLabels), std::move(columnLabels), std::move(values), decimals);
    return named(title, std::move(t));
}

std::unique_ptr<CTableDoc> makeClassLimitsTable(const std::string& title, std::vector<std::string> rowLabels,
                                                std::vector<std::string> columnLabels,
                                                const std::vector<std::vector<std::array<double, 3>>>& limits,
                                                int decimals) {
    auto t = std::make_unique<MatrixTable>(TableKind::ClassLimits);
    t->setLimits(std::move(rowLabels), std::move(columnLabels), limits, decimals);
    return named(title, std::move(t));
}

std::unique_ptr<CTableDoc> makeClassTable(const std::string& title, int classes) {
    return named(title, std::make_unique<ClassTable>(classes));
}

std::unique_ptr<CTableDoc> makeTrainingSetTable(const std::string& title, const std::string& imagePath,
                                                const std::string& imageTitle, int coordMode,
                                                const std::string& classTablePath, const std::string& classTableTitle,
                                                std::vector<std::string> classLabels) {
    auto t = std::make_unique<TrainingSetTable>();
    t->setImage(imagePath, imageTitle, coordMode);
    t->setClassTable(classTablePath, classTableTitle, std::move(classLabels));
    return named(title, std::move(t));
}

namespace {
std::unique_ptr<ClassResultTable> resultTable(TableKind kind, const ClassResult& result) {
    auto t = std::make_unique<ClassResultTable>(kind);
    t->setImage(result.imagePath, result.imageTitle);
    t->setClusters(result.clusters);
    t->setClasses(result.labels, result.colours, result.pixelValues);
    return t;
}
} // namespace

std::unique_ptr<CTableDoc> makeClassMeansTable(const std::string& title, const ClassResult& result,
                                               std::vector<double> means) {
    auto t = resultTable(TableKind::ClassMeans, result);
    t->setMeans(result.bandNames, std::move(means), result.decimals);
    return named(title, std::move(t));
}

std::unique_ptr<CTableDoc> makeClassLimitsResultTable(const std::string& title, const ClassResult& result,
                                                      const std::vector<std::vector<std::array<double, 3>>>& limits) {
    auto t = resultTable(TableKind::ClassLimitsResult, result);
    t->setLimits(result.bandNames, limits, result.decimals);
    return named(title, std::move(t));
}

std::unique_ptr<CTableDoc> makeGcpTable(const std::string& title, const std::string& masterPath,
                                        const std::string& masterTitle, int masterMode, const std::string& slavePath,
                                        const std::string& slaveTitle) {
    auto t = std::make_unique<GcpTable>();
    t->setMaster(masterPath, masterTitle, masterMode);
    t->setSlave(slavePath, slaveTitle);
    // Bit 1 is set when a master image path is given, bit 2 when a slave path is; a map-grid
    // master (empty path) with a slave image gives 2.
    t->setInsertMode((masterPath.empty() ? 0 : 1) | (slavePath.empty() ? 0 : 2));
    return named(title, std::move(t));
}

std::unique_ptr<CTableDoc> makeAccuracyTable(const std::string& classImageTitle, const std::vector<std::string>& labels,
                                             std::vector<double> m, bool* allClassesTested) {
    // Rows and columns 0..k-1 are classes, k unclassified, k+1 totals, k+2 accuracies; 3 classes
    // give a 6 x 6 matrix of 36 values. resize pads a short matrix with zeros and cuts a longer
    // one.
    const std::size_t k = labels.size(), n = k + 3;
    m.resize(n * n, 0.0);
    auto at = [&](std::size_t r, std::size_t c) -> double& { return m[r * n + c]; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Column totals run over rows 0..k, so the unclassified row counts in each column's total.
    for (std::size_t c = 0; c <= k; ++c) {
        double sum = 0;
        for (std::size_t r = 0; r <= k; ++r) sum += at(r, c);
        at(k + 1, c) = sum;
    }
    for (std::size_t r = 0; r <= k; ++r) {
        double sum = 0;
        for (std::size_t c = 0; c <= k; ++c) sum += at(r, c);
        at(r, k + 1) = sum;
    }
    double grand = 0, diagonal = 0;
    bool all = true;
    auto percent = [&](double part, double whole) { return whole != 0 ? part * 100 / whole : nan; };
    // For class c the accuracy column holds the diagonal over the row total and the accuracy row
    // the diagonal over the column total; 40 of a row total of 50 gives 80, and a zero total gives
    // NaN.
    for (std::size_t c = 0; c < k; ++c) {
        at(c, k + 2) = percent(at(c, c), at(c, k + 1));
        at(k + 2, c) = percent(at(c, c), at(k + 1, c));
        // Only the k class columns add to the grand total, so column k stays out of it and of the
        // overall accuracy.
        grand += at(k + 1, c);
        diagonal += at(c, c);
        if (at(c, k + 1) == 0) all = false;
    }
    // The loops stop at k, so this corner was never filled before and now holds the grand total.
    at(k + 1, k + 1) = grand;
    at(k + 1, k + 2) = at(k + 2, k + 1) = nan;
    at(k, k + 2) = at(k + 2, k) = nan; // the unclassified pixels have no accuracy
    // Overall accuracy is the diagonal as a percentage of the grand total: 90 of 120 gives 75.
    at(k + 2, k + 2) = grand != 0 ? 100 / grand * diagonal : nan;
    if (allClassesTested) *allClassesTested = all;
    std::vector<std::string> rowLabels = labels;
    // The three extra labels follow the classes in matrix order, and the square matrix reuses them
    // as column headers after the label column's header.
    rowLabels.insert(rowLabels.end(), {"Unclassified", "Total", "Accuracy %"});
    std::vector<std::string> headers{classImageTitle + ": Classes"};
    headers.insert(headers.end(), rowLabels.begin(), rowLabels.end());
    return makeMatrixTable("Accuracy of " + classImageTitle, std::move(rowLabels), std::move(headers), std::move(m), 2);
}

} // namespace tarnu
