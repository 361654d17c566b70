#pragma once
/// Accuracy of a classification: the confusion matrix of a class image over test areas, and the
/// complete accuracy report drawn from it (overall accuracy, Cohen's kappa with its variance and
/// 95 % interval, producer's and user's accuracy with the errors of omission and commission, and
/// the separability of every pair of classes), as text and as a table.
#include "analysis/class_stats.h"
#include "image/dib.h"
#include "image/geometry.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace tarnu {

class ClassResultTable;

/// A test area in pixels and the column (class list index) of its class.
struct TestArea {
    Rect rect;
    int column = 0;
};

/// The classes an accuracy assessment lists: their labels, and for every pixel value (and
/// class number of a test area) its list index, -1 for none.
struct AccuracyClasses {
    std::vector<std::string> labels;
    std::array<int, 256> valueToClass{};
};

/// The class list of a class result table: the distinct merge targets of its rows in row
/// order; a pixel value whose row merges elsewhere counts under its target.
AccuracyClasses accuracyClassesOf(const ClassResultTable& table);

/// The (k + 3)-square confusion matrix (row-major) of a class image over test areas: element
/// [row = list index of the pixel's value, column = the area's column]; pixels whose value is
/// not listed (255 among them) go to row k. Null pixels of the class image are not counted;
/// areas are cut to the image, and areas whose column lies outside 0..k-1 are skipped.
std::vector<double> confusionMatrix(const CDIB& classImage, std::span<const TestArea> areas,
                                    const std::array<int, 256>& valueToClass, int k);

/// One pair of classes: transformed divergence (0-2000) and Jeffries-Matusita distance (0-2).
struct ClassPairSeparability {
    int a = 0, b = 0;
    double td = 0, jm = 0;
};

/// Every pair (a < b) of classes with statistics.
std::vector<ClassPairSeparability> pairSeparability(std::span<const ClassStats> stats);

/// What the accuracy window shows.
struct AccuracyReport {
    std::vector<std::string> labels; // k classes
    int k = 0;
    /// (k + 1) x k counts: row = class found (row k unclassified), column = reference class.
    std::vector<double> counts;
    std::vector<double> rowTotals, columnTotals; // k + 1 and k
    double total = 0, correct = 0;
    double overallPercent = 0;
    /// Cohen's kappa over the (k + 1)-square matrix whose unclassified column is empty, its
    /// large-sample variance (delta method) and the 95 % interval kappa ± 1.96 · sqrt(variance).
    double kappa = 0, kappaVariance = 0, kappaLow = 0, kappaHigh = 0;
    /// Per class, in percent (NaN where the class has no pixels to divide by): producer's
    /// accuracy (correct / reference total) and its error of omission, user's accuracy
    /// (correct / classified total) and its error of commission.
    std::vector<double> producers, omission, users, commission;
    bool allClassesTested = true;
    std::vector<ClassPairSeparability> separability;
};

/// The report of a (k + 3)-square confusion matrix of k classes (only its first k + 1 rows and
/// k columns are read).
AccuracyReport makeAccuracyReport(std::vector<std::string> labels, const std::vector<double>& matrix);

/// The report as text: the confusion matrix with its totals, the overall figures, the
/// per-class accuracies and the separability of every pair of classes, columns aligned.
std::string accuracyReportText(const AccuracyReport& report);
/// The same sections as rows of cells, for pasting into a spreadsheet (cells joined by tabs,
/// rows ended by "\r\n").
std::vector<std::vector<std::string>> accuracyReportCells(const AccuracyReport& report);
std::string accuracyReportTabbed(const AccuracyReport& report);

} // namespace tarnu
