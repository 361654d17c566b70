#pragma once
/// The tables of table documents: numeric matrices (kinds 1, 2 and 4), class tables (5),
/// training-set tables (6), class result tables (7 and 8) and ground control point tables (3).
/// A table knows its columns, its row labels, how each cell reads and is edited, which rows
/// can be deleted, and its part of the ".tbl" file. Everything a list view needs is asked
/// cell by cell, so views hold no table logic.
///
/// Rows are numbered from 0. Column 0 of every table is the label column (the row label:
/// "Class #003: water"); the data columns follow.
#include "analysis/gcp_fit.h"
#include "base/le.h"
#include "base/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnu {

/// The kinds of tables; the number is the first value of a ".tbl" file.
enum class TableKind : int {
    Matrix = 1,            // numeric matrix
    FlaggedMatrix = 2,     // numeric matrix with a check box per row
    Gcp = 3,               // ground control points
    ClassLimits = 4,       // class limits block of a parallelepiped classification
    Class = 5,             // classes: description, label, colour
    TrainingSet = 6,       // training (or test) areas
    ClassMeans = 7,        // classes of a classified image with their means
    ClassLimitsResult = 8, // classes of a classified image with their limits
};

/// What a column holds, which decides how its cells are shown, sorted and edited.
enum class CellKind {
    Label,    // the row label (column 0); editing changes the row's description or label
    Number,   // a number printed with the table's number format; blank when NaN
    Point,    // a coordinate pair "(x, y)" in a coordinate mode
    Size,     // a size in pixels "(w, h)"
    Count,    // a whole number computed from other cells (pixels of an area)
    Class,    // a class of the linked class table, chosen from its labels
    Colour,   // a colour (0xBBGGRR), painted in the cell
    Merge,    // the row this row merges into, chosen from the row labels
    Residual, // a residual in pixels "%.2f" (blank until a fit exists)
    MeanTd,   // mean transformed divergence of a training area (blank until known)
};

/// How a column sorts: numbers numerically, labels as text, everything else by row number.
enum class SortKind { Numeric, Text, RowNumber };

SortKind sortKindOf(CellKind kind);

/// The number format of matrix tables as a printf pattern for one double: "%.4f" for 4 decimals.
std::string numberFormatFor(int decimals);
/// Prints a value with a number format made by numberFormatFor (or any pattern holding one
/// floating conversion with literal text around it); NaN prints as an empty text.
std::string formatNumber(const std::string& numberFormat, double value);
/// Whether a pattern holds exactly one floating conversion (%f, %e, %g with flags, width and
/// precision of at most two digits) and otherwise only literal text and "%%".
bool validNumberFormat(std::string_view format);

/// Splits "a|b|c" at every "|" (an empty text gives no field).
std::vector<std::string> splitFields(std::string_view text);
/// Joins fields with "|".
std::string joinFields(const std::vector<std::string>& fields);

/// What reading or writing a table file needs besides the bytes.
struct TableFileContext {
    /// The folder of the table file: file names of linked documents are stored relative to it
    /// and made absolute with it on reading. Empty: names are kept as they are.
    std::string folder;
    /// Training-set tables store area sizes multiplied by these factors (see TrainingSetTable).
    double sizeScaleX = 1.0, sizeScaleY = 1.0;
};

/// A point as point columns show it: "(x, y)" in a coordinate mode (0 pixel, 1 metres, 2
/// degrees).
std::string formatTablePoint(int coordMode, double x, double y);
/// Reads a typed point: two coordinates, with or without the brackets, separated by ", ", ";"
/// or a comma (or white space); each is read in the coordinate mode. Nothing for an empty
/// text or one without two parts.
std::optional<std::pair<double, double>> parseTablePoint(int coordMode, std::string_view text);

/// The title of a file: its name without the folder ("b1.dat").
std::string fileTitle(const std::string& path);

/// A file name as stored in a table file: relative to folder when it lies below or beside it.
std::string storedFileName(const std::string& path, const std::string& folder);
/// The full path of a stored file name (names that are already absolute stay as they are).
std::string resolvedFileName(const std::string& stored, const std::string& folder);

/// The base of the eight table kinds.
class Table {
public:
    /// Tables with a capacity show this many empty rows beyond the last used one, and that
    /// many more each time the last shown row is filled.
    static constexpr int kGrowRows = 16;

    virtual ~Table() = default;
    virtual TableKind kind() const = 0;
    virtual std::unique_ptr<Table> clone() const = 0;

    /// Rows shown in the list (for tables with a capacity: the used rows and empty ones after).
    int rows() const { return m_rows; }
    /// Allocated rows: the most the table can show.
    virtual int capacity() const { return m_rows; }
    /// Whether rows beyond the filled ones are shown and the table grows as they fill.
    virtual bool growsAsFilled() const { return false; }

    /// The column headers, the label column's first.
    virtual std::vector<std::string> headers() const = 0;
    int columnCount() const { return static_cast<int>(headers().size()); }
    virtual CellKind cellKind(int col) const = 0;

    /// The text shown in a cell (column 0: the row label).
    virtual std::string cellText(int row, int col) const = 0;
    /// The value a numeric column sorts by; nothing for a cell without a value.
    virtual std::optional<double> cellValue(int row, int col) const { return std::nullopt; }
    /// The colour of a colour cell (0xBBGGRR).
    virtual std::optional<std::uint32_t> cellColour(int row, int col) const { return std::nullopt; }

    // ---- editing -------------------------------------------------------------------------------
    virtual bool cellEditable(int row, int col) const { return false; }
    /// The text an editor of the cell starts with (a row label's description alone).
    virtual std::string cellEditText(int row, int col) const { return cellText(row, col); }
    /// Takes typed text into a cell; a refused text leaves the table unchanged. An edit in the
    /// last shown row of a growing table shows kGrowRows more rows.
    Result setCellText(int row, int col, std::string_view text);
    /// The entries of a choice column (Class, Merge): what its drop-down list offers.
    virtual std::vector<std::string> choices(int col) const { return {}; }
    /// The chosen entry of a choice cell, -1 for none.
    virtual int choiceIndex(int row, int col) const { return -1; }
    /// Chooses an entry of a choice cell (-1: none).
    Result setChoice(int row, int col, int index);
    /// Sets the colour of a colour cell.
    virtual bool setColour(int row, std::uint32_t colour) { return false; }

    /// Whether rows have a check box (the row's enabled flag).
    virtual bool hasCheckBoxes() const { return false; }
    virtual bool rowChecked(int row) const { return false; }
    virtual void setRowChecked(int row, bool checked) {}

    /// Whether the user may delete rows.
    virtual bool canDeleteRows() const { return false; }
    /// Deletes rows (any order, duplicates ignored): later rows move up, the vacated last rows
    /// are cleared and the row count drops by the number deleted (a growing table keeps
    /// kGrowRows empty rows after its last used one).
    void deleteRows(std::vector<int> rows);
    /// Whether Delete and Backspace clear the position columns of rows (point tables).
    virtual bool hasPositions() const { return false; }
    /// Clears the position columns of rows.
    virtual void clearPositions(std::span<const int> rows) {}

    /// The first row, from the remembered next free row on, that is not filled (growing
    /// tables; -1 when the table is full). Showing it may show kGrowRows more rows.
    virtual int nextFreeRow() { return -1; }

    // ---- file ----------------------------------------------------------------------------------
    /// Writes the table's part of a ".tbl" file (after the kind).
    virtual void write(le::Writer& out, const TableFileContext& context) const = 0;
    /// Reads the part after the kind; a failure leaves the table unusable (the caller drops it).
    virtual Result read(le::Reader& in, const TableFileContext& context) = 0;

protected:
    Table() = default;
    Table(const Table&) = default;
    Table& operator=(const Table&) = default;
    virtual Result editCell(int row, int col, std::string_view text) { return Result::fail(Msg::BadArgument); }
    virtual Result editChoice(int row, int col, int index) { return Result::fail(Msg::BadArgument); }
    /// Removes one row's data (rows after it move up); the row count is handled by deleteRows.
    virtual void removeRow(int row) {}
    /// The number of used rows a growing table must keep showing (its last filled row + 1).
    virtual int usedRows() const { return m_rows; }
    /// After an edit in row: a growing table shows kGrowRows more rows when row was the last.
    void grewAt(int row);

    int m_rows = 0;
};

/// Fails when a row or column is outside the table.
bool cellInside(const Table& t, int row, int col);

// ---- matrices ----------------------------------------------------------------------------------

/// Kinds 1, 2 and 4: a label column headed by the first field of the column header, row labels
/// from the row label list, and rows x columns values. Kind 2 adds a check box per row; kind 4
/// holds a class limits block instead of values (per band a 16-bit pair 6, 3, then per class
/// the lower limit, mean and upper limit as doubles), shown as three columns per band.
class MatrixTable : public Table {
public:
    /// The most rows and data columns a matrix table may have.
    static constexpr int kMaxRows = 65536, kMaxColumns = 4096;

    explicit MatrixTable(TableKind kind = TableKind::Matrix);
    TableKind kind() const override { return m_kind; }
    std::unique_ptr<Table> clone() const override { return std::make_unique<MatrixTable>(*this); }

    /// Sets the matrix: row labels, headers (label column first, then one per data column),
    /// row-major values (rows x (headers - 1)), decimals of the number format.
    void setMatrix(std::vector<std::string> rowLabels, std::vector<std::string> headers, std::vector<double> values,
                   int decimals);
    /// Kind 4: the limits of classes x bands, [class][band] = {lower, mean, upper}.
    void setLimits(std::vector<std::string> rowLabels, std::vector<std::string> headers,
                   const std::vector<std::vector<std::array<double, 3>>>& limits, int decimals);

    int dataColumns() const { return m_columns; }
    double value(int row, int col) const; // col is a data column (0-based); NaN outside
    const std::vector<double>& values() const { return m_values; }
    const std::vector<std::uint8_t>& flags() const { return m_flags; }
    const std::string& numberFormat() const { return m_numberFormat; }
    const std::string& rowLabelFormat() const { return m_rowLabels; }
    const std::string& columnHeader() const { return m_header; }
    const std::vector<std::byte>& limitsBlock() const { return m_block; }
    /// Kind 4: number of bands of the limits block (0 when it does not hold the expected layout).
    int limitBands() const;
    /// Kind 4: the mean of class row in band b (NaN when the block does not hold it).
    double limitMean(int row, int band) const;

    std::vector<std::string> headers() const override;
    CellKind cellKind(int col) const override { return col == 0 ? CellKind::Label : CellKind::Number; }
    std::string cellText(int row, int col) const override;
    std::optional<double> cellValue(int row, int col) const override;
    bool hasCheckBoxes() const override { return m_kind == TableKind::FlaggedMatrix; }
    bool rowChecked(int row) const override;
    void setRowChecked(int row, bool checked) override;

    void write(le::Writer& out, const TableFileContext& context) const override;
    Result read(le::Reader& in, const TableFileContext& context) override;
    /// The matrix part of a class result table: the same fields without the kind's own extras.
    void writeBody(le::Writer& out) const;
    Result readBody(le::Reader& in);

private:
    friend class ClassResultTable; // keeps the row labels and band headers of its values

    TableKind m_kind;
    int m_columns = 0;
    std::string m_rowLabels;    // row label list, "|"-separated
    std::string m_header;       // column header, "|"-separated, label column first
    std::string m_numberFormat; // "%.4f"
    std::vector<double> m_values;
    std::vector<std::uint8_t> m_flags;
    std::vector<std::byte> m_block; // kind 4 (and kind 8): the limits block, its length first
    std::vector<std::string> m_rowLabelList;
};

// ---- class tables ------------------------------------------------------------------------------

/// Kind 5: per class a description, a label and a colour (0xBBGGRR, kept as a double in the
/// file). The class number of a class is its row index.
class ClassTable : public Table {
public:
    static constexpr int kCapacity = 256;
    static constexpr std::uint32_t kWhite = 0xFFFFFF;
    /// The number of classes New asks for: default and accepted range.
    static constexpr int kDefaultClasses = 32, kMinClasses = 2, kMaxClasses = 255;

    explicit ClassTable(int classes = 0);
    TableKind kind() const override { return TableKind::Class; }
    std::unique_ptr<Table> clone() const override { return std::make_unique<ClassTable>(*this); }
    int capacity() const override { return kCapacity; }

    const std::string& description(int row) const { return m_descriptions[static_cast<std::size_t>(row)]; }
    const std::string& label(int row) const { return m_labels[static_cast<std::size_t>(row)]; }
    std::uint32_t colour(int row) const;
    const std::vector<std::string>& labels() const { return m_labels; }
    void setDescription(int row, std::string text);
    void setLabel(int row, std::string text);
    /// Recolours classes from a palette's entries (0xBBGGRR), one per class, up to the smaller
    /// of the two counts; returns how many changed.
    int setColours(std::span<const std::uint32_t> colours);

    std::vector<std::string> headers() const override { return {"Description", "Label", "Colour"}; }
    CellKind cellKind(int col) const override;
    std::string cellText(int row, int col) const override;
    std::optional<std::uint32_t> cellColour(int row, int col) const override;
    bool cellEditable(int row, int col) const override { return col == 0 || col == 1; }
    std::string cellEditText(int row, int col) const override;
    bool setColour(int row, std::uint32_t colour) override;
    bool canDeleteRows() const override { return true; }

    void write(le::Writer& out, const TableFileContext& context) const override;
    Result read(le::Reader& in, const TableFileContext& context) override;

protected:
    Result editCell(int row, int col, std::string_view text) override;
    void removeRow(int row) override;

private:
    std::vector<std::string> m_descriptions, m_labels;
    std::vector<double> m_colours;
};

// ---- point tables (training sets and ground control points) ------------------------------------

/// Kind 6: up to 1024 training (or test) areas of an image. Per row: flags (0x01 upper-left
/// set, 0x02 size set, 0x80 enabled), the upper-left corner in the linked view's coordinate
/// mode, the size in pixels, the class (row of the linked class table, -1 none) and a
/// description. An area takes part in classification when its flags hold 0x83.
///
/// Sizes are stored multiplied by the two scale factors of the file context and divided by
/// them on reading (at least 1); the workbench passes 1 and 1, which keeps sizes in pixels.
class TrainingSetTable : public Table {
public:
    static constexpr int kCapacity = 1024;
    static constexpr std::uint8_t kCornerSet = 0x01, kSizeSet = 0x02, kEnabled = 0x80, kComplete = 0x83;
    static constexpr int kFillMask = kCornerSet | kSizeSet;

    TrainingSetTable();
    TableKind kind() const override { return TableKind::TrainingSet; }
    std::unique_ptr<Table> clone() const override { return std::make_unique<TrainingSetTable>(*this); }
    int capacity() const override { return kCapacity; }
    bool growsAsFilled() const override { return true; }

    /// The linked image: its path (empty when none), the title shown in the header, and the
    /// coordinate mode of its view (0 pixel, 1 metres, 2 degrees).
    void setImage(std::string path, std::string title, int coordMode);
    const std::string& imagePath() const { return m_imagePath; }
    const std::string& imageTitle() const { return m_imageTitle; }
    int coordMode() const { return m_coordMode; }
    /// The linked class table: its path, title and class labels (row i is class i).
    void setClassTable(std::string path, std::string title, std::vector<std::string> labels);
    const std::string& classTablePath() const { return m_classPath; }
    const std::string& classTableTitle() const { return m_classTitle; }
    const std::vector<std::string>& classLabels() const { return m_classLabels; }

    std::uint8_t flags(int row) const { return m_flags[static_cast<std::size_t>(row)]; }
    double cornerX(int row) const { return m_x[static_cast<std::size_t>(row)]; }
    double cornerY(int row) const { return m_y[static_cast<std::size_t>(row)]; }
    int width(int row) const { return m_w[static_cast<std::size_t>(row)]; }
    int height(int row) const { return m_h[static_cast<std::size_t>(row)]; }
    int classIndex(int row) const { return m_class[static_cast<std::size_t>(row)]; }
    const std::string& description(int row) const { return m_descriptions[static_cast<std::size_t>(row)]; }
    /// Sets a row's area: the corner (in the coordinate mode) and the size (below 1 becomes 1);
    /// the row becomes enabled. The row must be inside the capacity; rows are shown up to it.
    void setArea(int row, double x, double y, int w, int h);
    void setCorner(int row, double x, double y);
    void setSize(int row, int w, int h);
    void setClass(int row, int classIndex);
    void setDescription(int row, std::string text);
    /// The mean transformed divergence of a row, when its statistics are known.
    void setMeanTd(int row, std::optional<double> td);
    /// Rows whose flags hold 0x83.
    int completeRows() const;
    int storedNextFree() const { return m_nextFree; }

    std::vector<std::string> headers() const override;
    CellKind cellKind(int col) const override;
    std::string cellText(int row, int col) const override;
    std::optional<double> cellValue(int row, int col) const override;
    bool cellEditable(int row, int col) const override { return col >= 0 && col <= 4 && col != 3; }
    std::string cellEditText(int row, int col) const override;
    std::vector<std::string> choices(int col) const override;
    int choiceIndex(int row, int col) const override;
    bool hasCheckBoxes() const override { return true; }
    bool rowChecked(int row) const override;
    void setRowChecked(int row, bool checked) override;
    bool canDeleteRows() const override { return true; }
    bool hasPositions() const override { return true; }
    void clearPositions(std::span<const int> rows) override;
    int nextFreeRow() override;

    void write(le::Writer& out, const TableFileContext& context) const override;
    Result read(le::Reader& in, const TableFileContext& context) override;

protected:
    Result editCell(int row, int col, std::string_view text) override;
    Result editChoice(int row, int col, int index) override;
    void removeRow(int row) override;
    int usedRows() const override;

private:
    std::string m_imagePath, m_imageTitle, m_classPath, m_classTitle;
    std::vector<std::string> m_classLabels;
    int m_coordMode = 0;
    int m_nextFree = 0;
    std::vector<std::uint8_t> m_flags;
    std::vector<double> m_x, m_y;
    std::vector<std::int32_t> m_w, m_h;
    std::vector<std::int16_t> m_class;
    std::vector<std::string> m_descriptions;
    std::vector<std::optional<double>> m_meanTd;
};

/// Kind 3: up to 256 ground control points: per row flags (0x01 master point set, 0x02 slave
/// point set, 0x80 enabled), the master point in the master's coordinate mode, the slave
/// point in slave pixels, a description and (once a fit exists) a residual. The table also
/// holds the polynomial order (1-3), the insert mode (bits 1 master, 2 slave) and the master
/// mode (0 pixel, 1 map gridded, 2 map latitude/longitude).
class GcpTable : public Table {
public:
    static constexpr int kCapacity = 256;
    static constexpr std::uint8_t kMasterSet = 0x01, kSlaveSet = 0x02, kEnabled = 0x80, kUsed = 0x83;
    static constexpr int kFillMask = kMasterSet | kSlaveSet;

    GcpTable();
    TableKind kind() const override { return TableKind::Gcp; }
    std::unique_ptr<Table> clone() const override { return std::make_unique<GcpTable>(*this); }
    int capacity() const override { return kCapacity; }
    bool growsAsFilled() const override { return true; }

    /// The linked images: paths (empty: none) and titles.
    void setMaster(std::string path, std::string title, int masterMode);
    void setSlave(std::string path, std::string title);
    const std::string& masterPath() const { return m_masterPath; }
    const std::string& slavePath() const { return m_slavePath; }
    int masterMode() const { return m_masterMode; }
    int order() const { return m_order; }
    void setOrder(int order);
    int insertMode() const { return m_insertMode; }
    void setInsertMode(int mode);
    /// Rows whose flags are 0x83.
    int usedPoints() const;

    std::uint8_t flags(int row) const { return m_flags[static_cast<std::size_t>(row)]; }
    double masterX(int row) const { return m_mx[static_cast<std::size_t>(row)]; }
    double masterY(int row) const { return m_my[static_cast<std::size_t>(row)]; }
    int slaveX(int row) const { return m_sx[static_cast<std::size_t>(row)]; }
    int slaveY(int row) const { return m_sy[static_cast<std::size_t>(row)]; }
    const std::string& description(int row) const { return m_descriptions[static_cast<std::size_t>(row)]; }
    void setMasterPoint(int row, double x, double y);
    void setSlavePoint(int row, int x, int y);
    void setDescription(int row, std::string text);
    /// The residual of a row and the total RMS of the header, once a fit gives them.
    void setResidual(int row, std::optional<double> residual);
    void setTotalRms(std::optional<double> rms) { m_rms = rms; }
    std::optional<double> residual(int row) const { return m_residuals[static_cast<std::size_t>(row)]; }
    std::optional<double> totalRms() const { return m_rms; }

    /// The used rows (flags 0x83) as control points, in row order.
    std::vector<GcpPair> usedPairs() const;
    /// Fits the model again from the used rows (done by every change of a used point, of the
    /// enabled flags or of the order): with enough points for the order the model is valid,
    /// every row with both points gets its residual and leave-one-out error, and the header its
    /// RMS when there are more points than terms; otherwise no model, residuals or RMS.
    void refit();
    /// Whether a fitted model exists.
    bool modelValid() const { return m_fit.has_value(); }
    /// The fit (both directions, residuals of the used points) while the model is valid.
    const std::optional<GcpAnalysis>& fit() const { return m_fit; }
    /// Why the last refit made no model (empty when it made one or had nothing to fit).
    const Result& fitFailure() const { return m_fitFailure; }
    /// Whether the model is the smallest-norm one because the points cannot fix the transform
    /// (all on one line, say).
    bool fitUnderdetermined() const { return m_fit && m_fit->forward.droppedSingularValues > 0; }
    /// The error of a row's slave point against a fit made without that row (used rows of an
    /// over-determined fit only).
    std::optional<double> leaveOneOut(int row) const { return m_loo[static_cast<std::size_t>(row)]; }
    /// The slave pixel the model predicts for a master position (rounded half away from zero).
    std::optional<std::pair<int, int>> predictSlave(double masterX, double masterY) const;
    /// Stores the predicted slave point of a row that has only a master point, while the model
    /// is valid; the row's flags become exactly 0x03 (both points, not enabled). False when
    /// nothing was predicted.
    bool predictRow(int row);
    /// The coordinate model the fit hands to the slave image, with the master's window and pixel
    /// size as the preferred output grid; nothing while the model is not valid.
    std::optional<CoordModel> transform(std::array<double, 4> masterWindow, double pixelWidth,
                                        double pixelHeight) const;

    std::vector<std::string> headers() const override;
    CellKind cellKind(int col) const override;
    std::string cellText(int row, int col) const override;
    std::optional<double> cellValue(int row, int col) const override;
    bool cellEditable(int row, int col) const override { return col >= 0 && col <= 2; }
    std::string cellEditText(int row, int col) const override;
    bool hasCheckBoxes() const override { return true; }
    bool rowChecked(int row) const override;
    void setRowChecked(int row, bool checked) override;
    bool canDeleteRows() const override { return true; }
    bool hasPositions() const override { return true; }
    void clearPositions(std::span<const int> rows) override;
    int nextFreeRow() override;

    void write(le::Writer& out, const TableFileContext& context) const override;
    Result read(le::Reader& in, const TableFileContext& context) override;

protected:
    Result editCell(int row, int col, std::string_view text) override;
    void removeRow(int row) override;
    int usedRows() const override;

private:
    std::string m_masterPath, m_masterTitle, m_slavePath, m_slaveTitle;
    int m_masterMode = 0, m_insertMode = 0, m_order = 1, m_nextFree = 0;
    std::vector<std::uint8_t> m_flags;
    std::vector<double> m_mx, m_my;
    std::vector<std::int32_t> m_sx, m_sy;
    std::vector<std::string> m_descriptions;
    std::vector<std::optional<double>> m_residuals;
    std::vector<std::optional<double>> m_loo;
    std::optional<double> m_rms;
    std::optional<GcpAnalysis> m_fit;
    Result m_fitFailure;
};

// ---- class results -----------------------------------------------------------------------------

/// One merge of a dendrogram: nodes 0..N-1 are the leaves (rows), node N + i is the i-th merge.
struct DendrogramNode {
    int left = -1, right = -1; // children; -1 for a leaf
    int size = 1;
    double height = 0;
};

/// Ward linkage of n points: d(i, j) starts as the Euclidean distance between points i and j;
/// n - 1 times the closest pair of nodes not yet merged (pairs scanned in order, the first
/// strictly smaller distance kept) becomes a new node at that height, whose distance to every
/// other node i is ((n_i + n_a) d(i, a) + (n_i + n_b) d(i, b) - n_i d(a, b)) / (n_i + n_a + n_b).
/// points: one vector of coordinates per leaf (all of the same length).
std::vector<DendrogramNode> buildDendrogram(const std::vector<std::vector<double>>& points);
/// The leaves in drawing order: a walk from the root, first child first (no lines cross).
std::vector<int> dendrogramLeafOrder(const std::vector<DendrogramNode>& nodes);

/// Kinds 7 and 8: the classes (or clusters) of a classified image: per row a label, a colour
/// and the row it merges into; the maps between pixel values and rows; the legend; and the
/// class values: means per band (kind 7) or the class limits block (kind 8), shown after the
/// label, colour and merge columns.
class ClassResultTable : public Table {
public:
    static constexpr int kMaxRows = 256;
    static constexpr std::uint8_t kNone = 255;

    explicit ClassResultTable(TableKind kind = TableKind::ClassMeans);
    ClassResultTable(const ClassResultTable& other);
    ClassResultTable& operator=(const ClassResultTable& other);
    TableKind kind() const override {
        return m_values.kind() == TableKind::ClassLimits ? TableKind::ClassLimitsResult : TableKind::ClassMeans;
    }
    std::unique_ptr<Table> clone() const override { return std::make_unique<ClassResultTable>(*this); }

    /// The classified image: its path, title (in the header) and whether its classes are
    /// clusters of an unsupervised run.
    void setImage(std::string path, std::string title);
    void setClusters(bool clusters) { m_clusters = clusters; }
    const std::string& imagePath() const { return m_imagePath; }
    const std::string& imageTitle() const { return m_imageTitle; }
    /// Classes: labels, colours (0xBBGGRR) and the pixel value of each row; every row merges
    /// into itself. The values (means or limits) are set with the matrix below.
    void setClasses(std::vector<std::string> labels, std::vector<std::uint32_t> colours,
                    std::vector<std::uint8_t> pixelValues);
    /// Kind 7: the means, rows x bands, with the bands' names and decimals.
    void setMeans(std::vector<std::string> bandNames, std::vector<double> means, int decimals);
    /// Kind 8: the limits [class][band] = {lower, mean, upper}.
    void setLimits(std::vector<std::string> bandNames, const std::vector<std::vector<std::array<double, 3>>>& limits,
                   int decimals);
    const MatrixTable& values() const { return m_values; }
    /// The title of an attached test table (shown after "Merge"); empty for none.
    void setTestTableTitle(std::string title) { m_testTitle = std::move(title); }

    const std::string& label(int row) const { return m_labels[static_cast<std::size_t>(row)]; }
    const std::vector<std::string>& labels() const { return m_labels; }
    std::uint32_t colour(int row) const { return m_colours[static_cast<std::size_t>(row)]; }
    int mergeTarget(int row) const { return m_merge[static_cast<std::size_t>(row)]; }
    void setMergeTarget(int row, int target);
    /// Pixel value of a row, and the row of a pixel value (-1 for none).
    int pixelValue(int row) const { return m_rowToValue[static_cast<std::size_t>(row)]; }
    int rowOfValue(int value) const;
    bool legendShown() const { return m_legend; }
    void setLegendShown(bool shown) { m_legend = shown; }
    std::array<std::int32_t, 4> legendRect() const { return m_legendRect; }
    void setLegendRect(std::array<std::int32_t, 4> r) { m_legendRect = r; }
    /// The per-class points the dendrogram is built from: the means, or the limits' means.
    std::vector<std::vector<double>> classPoints() const;
    /// The dendrogram of the rows (rebuilt whenever the values change).
    const std::vector<DendrogramNode>& dendrogram() const { return m_tree; }

    std::vector<std::string> headers() const override;
    CellKind cellKind(int col) const override;
    std::string cellText(int row, int col) const override;
    std::optional<double> cellValue(int row, int col) const override;
    std::optional<std::uint32_t> cellColour(int row, int col) const override;
    bool cellEditable(int row, int col) const override { return col == 0 || col == 2; }
    std::vector<std::string> choices(int col) const override;
    int choiceIndex(int row, int col) const override;
    bool setColour(int row, std::uint32_t colour) override;

    void write(le::Writer& out, const TableFileContext& context) const override;
    Result read(le::Reader& in, const TableFileContext& context) override;

protected:
    Result editCell(int row, int col, std::string_view text) override;
    Result editChoice(int row, int col, int index) override;

private:
    void rebuildTree();

    MatrixTable m_values;
    std::string m_imagePath, m_imageTitle, m_testTitle;
    bool m_clusters = false;
    std::vector<std::string> m_labels;
    std::vector<std::uint32_t> m_colours;
    std::vector<std::uint8_t> m_merge, m_rowToValue;
    std::array<std::uint8_t, 256> m_valueToRow{};
    bool m_legend = false;
    std::array<std::int32_t, 4> m_legendRect{};
    std::vector<DendrogramNode> m_tree;
};

// ---- files -------------------------------------------------------------------------------------

/// A new, empty table of a kind (nothing for a number that is no kind).
std::unique_ptr<Table> makeEmptyTable(int kind);
/// Reads a whole ".tbl" file; on any failure Msg::InvalidTableFormat (with a detail saying
/// what is wrong) and nothing is made.
Result readTableFile(std::span<const std::byte> bytes, const TableFileContext& context, std::unique_ptr<Table>& table);
/// The bytes of a ".tbl" file.
std::vector<std::byte> writeTableFile(const Table& table, const TableFileContext& context);

/// Stable order of the rows (0..rows-1) sorted by one column: numeric columns by value (rows
/// without a value together after the others), label columns as text, others by row number;
/// descending is the exact reverse of ascending.
std::vector<int> sortedRows(const Table& table, int col, bool ascending);

} // namespace tarnu
