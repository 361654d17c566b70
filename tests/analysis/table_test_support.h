/*
 * Builds one filled document per table kind through the make* factories and then the table
 * setters, and each builder returns a newly owned CTableDoc. The class-limits and limits-result
 * samples share sampleLimits, and the class-means and limits-result samples share sampleResult.
 * This keeps the expected numbers consistent across kinds. The builders cast the factory's table
 * to its kind, so each factory must produce that kind.
 */
#pragma once
// One sample table of every kind, filled the way the analysis commands fill them, for the
// table tests (file layouts, malformed files, the command line and the views).
#include "analysis/table.h"
#include "analysis/table_doc.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarnu::test {

/// A 2 x 3 covariance-like matrix with one blank (NaN) value.
inline std::unique_ptr<CTableDoc> sampleMatrix(bool flagged = false) {
    // The values are row-major over two rows of three bands and shown with 3 decimals. The NaN
    // lands at row 1, band b2, which is cell (1, 2) because column 0 holds the label.
    auto doc = makeMatrixTable("Covariance", {"b1", "b2"}, {"Covariance", "b1", "b2", "b3"},
                               {1.5, -2.25, 3, 4, std::numeric_limits<double>::quiet_NaN(), 6.125}, 3, flagged);
    // Flagged rows start checked, so unchecking row 1 gives the tests one row in each state.
    if (flagged) doc->table()->setRowChecked(1, false);
    return doc;
}

// The limits are indexed [class][band] as {lower, mean, upper}, for three classes and two bands.
inline std::vector<std::vector<std::array<double, 3>>> sampleLimits() {
    return {{{1, 2, 3}, {10, 20, 30}}, {{4, 5, 6}, {40, 50, 60}}, {{7, 8, 9}, {70, 80, 90}}};
}

inline std::unique_ptr<CTableDoc> sampleClassLimits() {
    return makeClassLimitsTable("Limits", {"water", "forest", "town"},
                                {"Limits", "b1 lower", "b1 mean", "b1 upper", "b2 lower", "b2 mean", "b2 upper"},
                                sampleLimits(), 1);
}

inline std::unique_ptr<CTableDoc> sampleClassTable() {
    // Row 2 is left untouched so the tests can check the default white colour and the empty label.
    auto doc = makeClassTable("Classes", 4);
    auto& t = static_cast<ClassTable&>(*doc->table());
    t.setLabel(0, "water");
    t.setDescription(0, "open water");
    t.setLabel(1, "forest");
    t.setColour(1, 0x00FF00);
    t.setLabel(3, "town");
    return doc;
}

inline std::unique_ptr<CTableDoc> sampleTrainingSet(const std::string& imagePath = "/data/scene/b1.dat",
                                                    const std::string& classPath = "/data/scene/classes.tbl") {
    // Mode 0 makes the areas pixel points, and the three labels become the class choices.
    auto doc =
        makeTrainingSetTable("Training", imagePath, "b1.dat", 0, classPath, "classes.tbl", {"water", "forest", "town"});
    auto& t = static_cast<TrainingSetTable&>(*doc->table());
    // setArea takes row, x, y, width and height, so the three areas have 30, 9 and 18 pixels.
    t.setArea(0, 10, 20, 5, 6);
    t.setClass(0, 0);
    t.setDescription(0, "lake");
    t.setArea(1, 100, 40, 3, 3);
    t.setClass(1, 2);
    t.setArea(2, 7, 8, 2, 9);
    t.setClass(2, 1);
    return doc;
}

inline ClassResult sampleResult(const std::string& imagePath = "/data/scene/classified.dat") {
    ClassResult r;
    r.imagePath = imagePath;
    r.imageTitle = "classified.dat";
    r.labels = {"water", "forest", "town"};
    r.colours = {0xFF0000, 0x00FF00, 0x808080};
    // pixelValues maps each row to the pixel value that rowOfValue looks up, and decimals sets the
    // value columns to two places.
    r.pixelValues = {0, 1, 2};
    r.bandNames = {"b1", "b2"};
    r.decimals = 2;
    return r;
}

inline std::unique_ptr<CTableDoc> sampleClassMeans() {
    // The values are class-major, one per band: water 10, 12; forest 50, 55; town 13, 14.
    return makeClassMeansTable("Result", sampleResult(), {10, 12, 50, 55, 13, 14});
}

inline std::unique_ptr<CTableDoc> sampleClassLimitsResult() {
    return makeClassLimitsResultTable("Result", sampleResult(), sampleLimits());
}

inline std::unique_ptr<CTableDoc> sampleGcp(const std::string& master = "/data/scene/map.dat",
                                            const std::string& slave = "/data/scene/photo.dat") {
    auto doc = makeGcpTable("GCPs", master, "map.dat", 0, slave, "photo.dat");
    auto& t = static_cast<GcpTable&>(*doc->table());
    // Row 0 gets both points while row 1 gets only a master point, so the tests cover both a used
    // and a partial row.
    t.setMasterPoint(0, 12, 34);
    t.setSlavePoint(0, 56, 78);
    t.setDescription(0, "bridge");
    t.setMasterPoint(1, 100, 200);
    t.setOrder(2);
    return doc;
}

/// Every sample, one per kind, in kind order.
inline std::vector<std::unique_ptr<CTableDoc>> sampleOfEveryKind() {
    std::vector<std::unique_ptr<CTableDoc>> all;
    all.push_back(sampleMatrix(false));
    all.push_back(sampleMatrix(true));
    all.push_back(sampleGcp());
    all.push_back(sampleClassLimits());
    all.push_back(sampleClassTable());
    all.push_back(sampleTrainingSet());
    all.push_back(sampleClassMeans());
    all.push_back(sampleClassLimitsResult());
    return all;
}

} // namespace tarnu::test
