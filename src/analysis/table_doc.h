#pragma once
/// `CTableDoc`: the table document (".tbl"). It holds one table of any kind and reads and
/// writes it; the makers below are how the analysis commands create each kind of table.
#include "analysis/table.h"
#include "base/doc.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

class CTableDoc : public CDoc {
public:
    static constexpr const char* kExtension = ".tbl";
    /// Larger files are refused before they are read: the largest table (a full matrix of
    /// the largest size) is far below it.
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

    CTableDoc() = default;
    explicit CTableDoc(std::unique_ptr<Table> table) : m_table(std::move(table)) {}

    DocType GetDocType() const override { return DocType::Table; }
    bool IsEmpty() const override { return !m_table; }
    bool HasCoordinates() const override { return false; }

    Table* table() { return m_table.get(); }
    const Table* table() const { return m_table.get(); }
    TableKind kind() const { return m_table ? m_table->kind() : TableKind::Matrix; }
    void setTable(std::unique_ptr<Table> table) { m_table = std::move(table); }

    /// The bytes of the ".tbl" file; linked file names are stored relative to folder.
    std::vector<std::byte> WriteFile(const std::string& folder = {}) const;
    /// Reads ".tbl" bytes; on failure (Msg::InvalidTableFormat or Msg::SlaveIsMaster) the
    /// document keeps what it had.
    Result ReadFile(std::span<const std::byte> bytes, const std::string& folder = {});
    Result OnSaveDocument(const std::string& path);
    Result OnOpenDocument(const std::string& path);

private:
    std::unique_ptr<Table> m_table;
};

/// The folder of a path ("" for a bare name).
std::string folderOf(const std::string& path);

// ---- making tables -----------------------------------------------------------------------------

/// A matrix table: rowLabels down the label column, columnLabels the headers (the label
/// column's first, then one per data column), values row-major (rows x data columns; missing
/// values are NaN and print blank), printed with `decimals` decimals. flagged: kind 2, with a
/// check box per row (all checked).
std::unique_ptr<CTableDoc> makeMatrixTable(const std::string& title, std::vector<std::string> rowLabels,
                                           std::vector<std::string> columnLabels, std::vector<double> values,
                                           int decimals, bool flagged = false);
/// A class limits table (kind 4): per class and band the lower limit, mean and upper limit,
/// shown as three columns per band; columnLabels as for matrices (the label column's header
/// first, then one per shown column).
std::unique_ptr<CTableDoc> makeClassLimitsTable(const std::string& title, std::vector<std::string> rowLabels,
                                                std::vector<std::string> columnLabels,
                                                const std::vector<std::vector<std::array<double, 3>>>& limits,
                                                int decimals);
/// A class table of `classes` white classes without descriptions or labels.
std::unique_ptr<CTableDoc> makeClassTable(const std::string& title, int classes);
/// A training-set table for an image (its path, title and view's coordinate mode) and a
/// class table (its path, title and labels).
std::unique_ptr<CTableDoc> makeTrainingSetTable(const std::string& title, const std::string& imagePath,
                                                const std::string& imageTitle, int coordMode,
                                                const std::string& classTablePath, const std::string& classTableTitle,
                                                std::vector<std::string> classLabels);
/// What a classification hands to its class result table.
struct ClassResult {
    std::string imagePath, imageTitle;     // the classified image
    bool clusters = false;                 // an unsupervised run: the rows are clusters
    std::vector<std::string> labels;       // one per class (at most 256)
    std::vector<std::uint32_t> colours;    // 0xBBGGRR per class
    std::vector<std::uint8_t> pixelValues; // the pixel value of each class in the image
    std::vector<std::string> bandNames;
    int decimals = 2;
};
/// A class result table with the classes' means (kind 7): rows x bands, row-major.
std::unique_ptr<CTableDoc> makeClassMeansTable(const std::string& title, const ClassResult& result,
                                               std::vector<double> means);
/// A class result table with the classes' limits (kind 8): [class][band] = {lower, mean, upper}.
std::unique_ptr<CTableDoc> makeClassLimitsResultTable(const std::string& title, const ClassResult& result,
                                                      const std::vector<std::vector<std::array<double, 3>>>& limits);
/// A GCP table linking a master (path empty: a map grid, masterMode 1 gridded or 2
/// latitude/longitude) and a slave image; the insert mode starts with the bits of the images
/// that exist.
std::unique_ptr<CTableDoc> makeGcpTable(const std::string& title, const std::string& masterPath,
                                        const std::string& masterTitle, int masterMode, const std::string& slavePath,
                                        const std::string& slaveTitle);

/// The accuracy table of a (k + 3) x (k + 3) confusion matrix of k classes (row = class
/// found, column = class of the test area; row k holds the unclassified pixels), row-major:
/// the totals row and column and the accuracy row and column are filled in, the overall
/// accuracy at their corner and NaN where totals meet accuracies. allClassesTested is false
/// when a class row has a zero total.
std::unique_ptr<CTableDoc> makeAccuracyTable(const std::string& classImageTitle, const std::vector<std::string>& labels,
                                             std::vector<double> matrix, bool* allClassesTested = nullptr);

} // namespace tarnu
