// The least-squares fit of control points: against NumPy's lstsq on noisy points, exact
// recovery, too few points, points on a line, gridded scaling, leave-one-out errors, and the GCP
// table's fit, residuals, RMS and prediction.
#include "analysis/gcp_fit.h"
#include "analysis/table.h"
#include "analysis/table_doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarnu {
namespace {

// Fourteen points of a quadratic transform with noise, slave positions whole pixels.
const std::vector<GcpPair> kNoisy = {{3.0, 11.0, 14, 8},        {354.5, 448.25, 254, 505}, {706.0, 85.25, 579, 124},
                                     {98.0, 522.5, 39, 575},    {449.5, 159.5, 360, 193},  {801.0, 596.75, 606, 688},
                                     {193.0, 233.75, 144, 262}, {544.5, 671.0, 387, 757},  {896.0, 308.0, 714, 377},
                                     {288.0, 745.25, 170, 828}, {639.5, 382.25, 494, 446}, {31.5, 19.25, 36, 19},
                                     {383.0, 456.5, 276, 516},  {734.5, 93.5, 601, 135}};

struct Reference {
    // Number of polynomial coefficients of the fit, 3, 6 or 10; orderOf turns it into the order
    // that AnalyseGcps takes.
    int terms;
    // Each coefficient vector holds only `terms` entries, lowest term first, and expectNear treats
    // the missing higher terms as zero. Residuals hold one distance per point of kNoisy.
    std::vector<double> forwardX, forwardY, inverseX, inverseY, residuals;
    double rms;
    // One error per point of kNoisy, compared index by index with GcpAnalysis::leaveOneOut.
    std::vector<double> leaveOneOut;
};

// numpy.linalg.lstsq on kNoisy, its answers copied here: each order fitted both ways, the
// residuals and RMS, and the last column from refits without each point.
// clang-format off
const Reference kReference[] = {
    {3, {11.19594745332806, 0.81707171571186399, -0.10244705677135318}, {-3.2837046716146188, 0.047530987117479051, 1.0961887195117848}, {-13.245390196726815, 1.2172290510404329, 0.1137689818132146}, {3.5705749171127503, -0.052774657772726385, 0.90731284770663478}, {1.7408326407806451, 0.92842546262649561, 0.41927201268831105, 1.5291886084571875, 2.130749152268177, 1.7401327941737885, 0.95188565029557137, 1.1919464544735112, 2.2625661239828716, 0.68018743621479683, 0.56811364285384702, 1.0851706846241038, 1.5223041935438777, 1.159255454435473}, 1.389890742946672, {2.628225850089696, 1.0277024778654171, 0.55428806196111591, 2.0175200691253079, 2.4049218153750842, 2.3182187085863837, 1.0966429866907002, 1.5190010638119082, 3.0995777851341235, 1.0134308753864776, 0.63728039546792026, 1.5793049084490274, 1.6813672277231935, 1.5551348189796224}},
    {6, {12.657467205543107, 0.80021904803110055, -0.10083638675325707, 1.9158191957302506e-05, -9.5865084093205155e-08, 1.105470174067591e-06}, {-4.0506261700540049, 0.048628004475703687, 1.1010672904875975, 1.4692204896651906e-06, -9.5407558998762687e-06, -1.4943360577626685e-06}, {-15.257329309570403, 1.2429111690383186, 0.11397537225499506, -3.4739749228185346e-05, -5.0166362951520327e-06, -1.2817068343329296e-06}, {4.351277455233058, -0.054778587894035079, 0.90307497186199115, -1.0586627007258542e-06, 9.2966540939515285e-06, 2.047674192595661e-06}, {0.21266541684437607, 0.27328524682345551, 0.52318168763298945, 0.18929081878886872, 0.1647157092134946, 0.21195127879440345, 0.3908010290975345, 0.53940962690429317, 0.076831636677078166, 0.27817988871888033, 0.17524783390710519, 0.33315698318266301, 0.56875268723953143, 0.4187662483261349}, 0.34527852287104888, {0.43856167878476032, 0.35791826952477773, 0.89281059977892119, 0.58806833443078554, 0.23828532365107566, 0.49122252282240314, 0.51596789262029685, 0.89219264249334151, 0.20898006703237346, 0.92879970041861615, 0.22517303333429689, 0.59108091321853651, 0.74260772844597067, 0.7171045235854373}},
    {10, {12.801907972577117, 0.79844156035188385, -0.10524983109154949, 2.484328880452693e-05, 2.9371890104015709e-06, 1.6147785560062414e-05, -4.1932277650147398e-09, -1.6273083436324498e-09, -4.2007899936358228e-09, -1.2249310621381682e-08}, {-3.9460257308254718, 0.06077372305844523, 1.0836134341720416, -2.3864032722467789e-05, -7.9964647573036287e-06, 4.4910331545541877e-05, 1.2939229653008422e-08, 1.3114130465591289e-08, -1.9828080583678132e-08, -3.0018703505579891e-08}, {-15.442442624494253, 1.2441713548679898, 0.12062783822137395, -4.2660436312712442e-05, -8.3008377922730954e-06, -2.1235387990229011e-05, 8.1468223278591267e-09, 2.0775367537417821e-09, 5.275393621939628e-09, 1.4590091912403125e-08}, {4.4969421443017801, -0.069630247501356379, 0.91518517163084012, 3.3203554821342075e-05, 1.8916711773640237e-05, -3.0510825596072807e-05, -1.9840143063165616e-08, -2.3754746735632493e-08, 1.0500912563105036e-08, 2.0535640410379585e-08}, {0.16627756182418454, 0.33198200130159766, 0.46159281667468111, 0.087346970587796766, 0.20623570757217466, 0.13842493018370144, 0.10331221292586532, 0.25803306613652771, 0.15440687976765605, 0.11442528411163475, 0.11858967826315188, 0.18831673303947746, 0.4415267433922761, 0.54111186344812601}, 0.27667877857031759, {0.41331998150286753, 0.63683677818730589, 0.90317842301203777, 1.388435018099583, 0.72372965872912942, 1.5993644415264587, 1.3904701168308742, 0.84999217649491454, 2.1163265464331578, 1.6556640273046603, 1.2796846825572428, 0.37417703086190113, 0.84350775846881698, 1.1007869768320862}},
};
// clang-format on

void expectNear(const std::array<double, 10>& got, const std::vector<double>& want, const char* what) {
    // Checks all ten slots, so a lower-order fit must also leave its unused higher terms at zero.
    // The tolerance is relative with an absolute floor: for w = 12.8 it is 1.28e-7 + 1e-13, and
    // for w = 1e-9 the 1.0 floor gives 1e-8 + 1e-13.
    for (std::size_t i = 0; i < 10; ++i) {
        const double w = i < want.size() ? want[i] : 0.0;
        EXPECT_NEAR(got[i], w, 1e-8 * std::max(1.0, std::fabs(w)) + 1e-13) << what << " term " << i;
    }
}

// 3 terms give order 1 and 6 give order 2; every other count, here only 10, gives order 3.
int orderOf(int terms) { return terms == 3 ? 1 : terms == 6 ? 2 : 3; }

TEST(GcpFit, MatchesNumpyLstsqAtEveryOrder) {
    for (const Reference& ref : kReference) {
        const int order = orderOf(ref.terms);
        GcpAnalysis a;
        // The third argument is false here, as in the unscaled runs of the scaling test below,
        // where true is passed for large coordinates.
        ASSERT_TRUE(AnalyseGcps(kNoisy, order, false, a).ok()) << order;
        expectNear(a.forward.x, ref.forwardX, "forward x");
        expectNear(a.forward.y, ref.forwardY, "forward y");
        expectNear(a.inverse.x, ref.inverseX, "inverse x");
        expectNear(a.inverse.y, ref.inverseY, "inverse y");
        // One residual per input point, in input order, so the reference residuals can be compared
        // index by index.
        ASSERT_EQ(a.residuals.size(), kNoisy.size());
        // An order-3 design matrix of unscaled pixel positions has a condition number near 1e9:
        // both solvers agree to about 1e-7 there.
        const double tol = order == 3 ? 1e-6 : 1e-9;
        for (std::size_t i = 0; i < kNoisy.size(); ++i) EXPECT_NEAR(a.residuals[i], ref.residuals[i], tol) << i;
        EXPECT_NEAR(a.rms, ref.rms, tol) << order;
        // Fourteen points against at most ten terms, so every order here has more points than
        // unknowns.
        EXPECT_TRUE(a.overDetermined);
        // With full rank, no singular value is cut, so the solution matches lstsq's rather than a
        // minimum-norm variant of it.
        EXPECT_EQ(a.forward.droppedSingularValues, 0);
    }
}

TEST(GcpFit, LeaveOneOutErrorsAreThoseOfRefitsWithoutEachPoint) {
    for (const Reference& ref : kReference) {
        GcpAnalysis a;
        ASSERT_TRUE(AnalyseGcps(kNoisy, orderOf(ref.terms), false, a).ok());
        // Every order of the reference keeps one leave-one-out error per point, so the sizes must
        // match before the values are compared index by index.
        ASSERT_EQ(a.leaveOneOut.size(), ref.leaveOneOut.size());
        for (std::size_t i = 0; i < kNoisy.size(); ++i)
            EXPECT_NEAR(a.leaveOneOut[i], ref.leaveOneOut[i], ref.terms == 10 ? 1e-6 : 1e-9) << ref.terms << " " << i;
    }
}

TEST(GcpFit, GriddedScalingGivesTheSameModelForLargeEastingsAndNorthings) {
    // The same points as 30 m pixels of a scene at eastings near 500000 and northings near
    // 5000000: the fit with scaled terms maps them as well as the small coordinates do.
    for (int order : {1, 2, 3}) {
        std::vector<GcpPair> small = kNoisy, large = kNoisy;
        for (std::size_t i = 0; i < kNoisy.size(); ++i) {
            // Each master pixel becomes a 30 m cell. Y is flipped because northings fall as lines
            // go down: masterX 3.0 gives 500090 and masterY 11.0 gives 4999670.
            large[i].masterX = 500000 + 30 * kNoisy[i].masterX;
            large[i].masterY = 5000000 - 30 * kNoisy[i].masterY;
        }
        GcpAnalysis a, b;
        ASSERT_TRUE(AnalyseGcps(small, order, false, a).ok());
        // Only the large coordinates are fitted with scaling on. The small fit is the unscaled
        // reference.
        ASSERT_TRUE(AnalyseGcps(large, order, true, b).ok());
        // With scaling, even the cubic terms of eastings near 500000 stay well enough conditioned
        // that nothing is cut.
        EXPECT_EQ(b.forward.droppedSingularValues, 0) << order;
        // Order 3 keeps its coefficients for positions near 500000, whose cubes lose digits.
        const double tol = order == 3 ? 1e-2 : 1e-6;
        for (std::size_t i = 0; i < kNoisy.size(); ++i)
            EXPECT_NEAR(b.residuals[i], a.residuals[i], tol) << order << " " << i;
        // Unscaled, the same order-2 fit loses terms to the cut of small singular values.
        if (order == 2) {
            GcpAnalysis c;
            ASSERT_TRUE(AnalyseGcps(large, order, false, c).ok());
            // Passes if the unscaled fit either cut at least one singular value or fits worse than
            // the small-coordinate fit by more than 1e-3 RMS.
            EXPECT_GT(c.forward.droppedSingularValues + (c.rms > a.rms + 1e-3 ? 1 : 0), 0);
        }
    }
}

TEST(GcpFit, AKnownQuadraticIsRecoveredExactly) {
    // Ten-slot arrays whose last four entries are zero, so a quadratic uses only the first six.
    const std::array<double, 10> px{5, 0.5, 0.25, 1e-3, -2e-3, 5e-4}, py{-7, 0.1, 1.5, 0, 1e-3, -1e-3};
    std::vector<GcpPair> pts;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) {
            // A skewed 5 x 4 grid, so the x and y columns are never proportional. For example, i =
            // 1 and j = 2 give x = 26 and y = 29.
            const double x = 20.0 * i + 3 * j, y = 15.0 * j - i;
            // Slave positions come straight from the model with no noise, so an order-2 fit must
            // give back px and py.
            pts.push_back({x, y, CoordModel::Evaluate(px, 2, x, y), CoordModel::Evaluate(py, 2, x, y)});
        }
    GcpPolynomial f;
    // MasterToSlave fits slave positions from master positions, which matches how the points were
    // made, so f should equal px and py.
    ASSERT_TRUE(FitGcps(pts, 2, false, GcpDirection::MasterToSlave, f).ok());
    for (std::size_t t = 0; t < 10; ++t) {
        EXPECT_NEAR(f.x[t], px[t], 1e-11) << t;
        EXPECT_NEAR(f.y[t], py[t], 1e-11) << t;
    }
    GcpAnalysis a;
    ASSERT_TRUE(AnalyseGcps(pts, 2, false, a).ok());
    // Exact data leave only rounding in the residuals.
    EXPECT_LT(a.rms, 1e-9);
}

TEST(GcpFit, TooFewPointsGiveTheMessageAndNoFit) {
    struct Case {
        int order, points;
        bool ok;
    };
    // For each order, one point below the required count fails and the count itself succeeds: 3, 6
    // and 10 points for orders 1, 2 and 3.
    const Case cases[] = {{1, 2, false}, {1, 3, true}, {2, 5, false}, {2, 6, true}, {3, 9, false}, {3, 10, true}};
    for (const Case& c : cases) {
        const std::vector<GcpPair> pts(kNoisy.begin(), kNoisy.begin() + c.points);
        GcpPolynomial f;
        // A marker value that a failed fit must leave in place.
        f.x[0] = 42;
        const Result r = FitGcps(pts, c.order, false, GcpDirection::MasterToSlave, f);
        EXPECT_EQ(r.ok(), c.ok) << c.order << " " << c.points;
        if (!c.ok) {
            EXPECT_EQ(r.id(), Msg::TooFewGcps);
            // The message must name the required count, for example "6 points" for order 2.
            EXPECT_NE(r.text().find(std::to_string(gcpRequiredPoints(c.order)) + " points"), std::string::npos)
                << r.text();
            EXPECT_EQ(f.x[0], 42); // unchanged
        }
    }
    GcpPolynomial f;
    // An order outside 1 to 3 is reported as a bad argument, not as too few points, even with
    // fourteen points.
    EXPECT_EQ(FitGcps(kNoisy, 4, false, GcpDirection::MasterToSlave, f).id(), Msg::BadArgument);
}

TEST(GcpFit, ExactlyDeterminedFitsHaveNoResidualsToShow) {
    const std::vector<GcpPair> three(kNoisy.begin(), kNoisy.begin() + 3);
    GcpAnalysis a;
    // Three points and three terms give an exact fit, so there is nothing left over for residuals
    // or refits.
    ASSERT_TRUE(AnalyseGcps(three, 1, false, a).ok());
    EXPECT_FALSE(a.overDetermined);
    // A leave-one-out refit would have two points for three terms, so no errors are given.
    EXPECT_TRUE(a.leaveOneOut.empty());
    for (double r : a.residuals) EXPECT_LT(r, 1e-9);
}

TEST(GcpFit, CollinearPointsGiveTheSmallestNormSolutionNeverNaN) {
    // Five points on the line y = 2x: the y term cannot be told from the x term.
    std::vector<GcpPair> pts;
    for (int i = 0; i < 5; ++i) pts.push_back({double(i), 2.0 * i, 10.0 + 3.0 * i, 1.0 * i});
    GcpAnalysis a;
    ASSERT_TRUE(AnalyseGcps(pts, 1, false, a).ok());
    // The y column is exactly twice the x column, so one singular value falls below the cut.
    EXPECT_EQ(a.forward.droppedSingularValues, 1);
    // The cut keeps the solution finite even though the normal equations are singular.
    for (double v : a.forward.x) EXPECT_TRUE(std::isfinite(v));
    // Smallest norm: c1 + 2 c2 = 3 with c1 = 3/5, c2 = 6/5 (the solution along (1, 2)).
    EXPECT_NEAR(a.forward.x[0], 10.0, 1e-9);
    // Forward x maps to slaveX = 10 + 3i, so the constant is 10 and the slope along the line is
    // split as in the comment above.
    EXPECT_NEAR(a.forward.x[1], 0.6, 1e-9);
    EXPECT_NEAR(a.forward.x[2], 1.2, 1e-9);
    // It still maps the points themselves.
    for (const GcpPair& p : pts) EXPECT_NEAR(a.forward.apply(p.masterX, p.masterY).first, p.slaveX, 1e-9);
    // All points at one place: only the constant is fixed.
    const std::vector<GcpPair> same(4, GcpPair{5, 5, 7, 9});
    ASSERT_TRUE(AnalyseGcps(same, 1, false, a).ok());
    // With all points the same, the x and y columns both repeat the constant column, which leaves
    // rank one, so two values are cut.
    EXPECT_EQ(a.forward.droppedSingularValues, 2);
    // Apply at the shared position returns the slave point, because only the constant carries any
    // information.
    EXPECT_NEAR(a.forward.apply(5, 5).first, 7, 1e-9);
    EXPECT_NEAR(a.forward.apply(5, 5).second, 9, 1e-9);
}

TEST(GcpFit, NonFinitePositionsAreRefused) {
    std::vector<GcpPair> pts(kNoisy.begin(), kNoisy.begin() + 4);
    // One NaN master position is enough for the whole fit to be refused.
    pts[2].masterX = std::nan("");
    GcpPolynomial f;
    EXPECT_EQ(FitGcps(pts, 1, false, GcpDirection::MasterToSlave, f).id(), Msg::BadArgument);
}

TEST(GcpFit, TheTransformModelMapsSlavePixelsToMasterCoordinates) {
    // Slave pixel (u, v) lies at master (100 + 2u, 50 - 3v).
    std::vector<GcpPair> pts;
    for (int u : {0, 10, 20})
        for (int v : {0, 7}) pts.push_back({100.0 + 2 * u, 50.0 - 3 * v, double(u), double(v)});
    GcpAnalysis a;
    ASSERT_TRUE(AnalyseGcps(pts, 1, false, a).ok());
    // The window {1, 2, 3, 4} and -3 come back unchanged through preferredWindow and pixelHeight
    // below.
    const CoordModel m = gcpTransformModel(a.forward, a.inverse, CoordType::Metres, {1, 2, 3, 4}, 2, -3);
    EXPECT_EQ(m.order(), 1);
    EXPECT_EQ(m.type(), CoordType::Metres);
    const auto [X, Y] = m.toMap(5, 4);
    // toMap(5, 4) is 100 + 2*5 = 110 and 50 - 3*4 = 38.
    EXPECT_NEAR(X, 110, 1e-9);
    EXPECT_NEAR(Y, 38, 1e-9);
    // toPixel uses the inverse fit, which maps (110, 38) back to (5, 4).
    const auto [x, y] = m.toPixel(110, 38);
    EXPECT_NEAR(x, 5, 1e-9);
    EXPECT_NEAR(y, 4, 1e-9);
    EXPECT_EQ(m.preferredWindow(), (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_EQ(m.pixelHeight(), -3);
    // Through the clipboard block and back.
    CoordModel back;
    // WriteClipboard output is read back into an empty model, and the result must compare equal to
    // the original.
    ASSERT_TRUE(back.ReadClipboard(m.WriteClipboard()));
    EXPECT_EQ(back, m);
}

// ---- the GCP table's fit -------------------------------------------------------------------------

GcpTable tableOf(const std::vector<GcpPair>& pts, int order, int masterMode = 0) {
    // Builds the table with files, master mode and order set before any point, then fills row i
    // with pair i.
    GcpTable t;
    t.setMaster("/m.dat", "m.dat", masterMode);
    t.setSlave("/s.dat", "s.dat");
    t.setOrder(order);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        t.setMasterPoint(static_cast<int>(i), pts[i].masterX, pts[i].masterY);
        // The slave coordinates are cast to int. kNoisy's slave positions are whole pixels, so
        // this loses nothing.
        t.setSlavePoint(static_cast<int>(i), static_cast<int>(pts[i].slaveX), static_cast<int>(pts[i].slaveY));
    }
    return t;
}

TEST(GcpTableFit, ThreePointsFitExactlyWithoutResidualsAndAFourthShowsThem) {
    GcpTable t = tableOf({kNoisy.begin(), kNoisy.begin() + 3}, 1);
    EXPECT_TRUE(t.modelValid());
    // With three points at order 1 the model exists but shows no residual cell and no RMS value in
    // the header.
    EXPECT_EQ(t.cellText(0, 3), "");
    EXPECT_EQ(t.headers()[3], "RMS: ");
    t.setMasterPoint(3, kNoisy[3].masterX, kNoisy[3].masterY);
    // These are kNoisy[3]'s slave coordinates, so the table now holds the first four pairs.
    t.setSlavePoint(3, 39, 575);
    ASSERT_TRUE(t.totalRms().has_value());
    GcpAnalysis a;
    ASSERT_TRUE(AnalyseGcps(std::vector<GcpPair>(kNoisy.begin(), kNoisy.begin() + 4), 1, false, a).ok());
    char rms[32];
    // The header format has two spaces after "RMS:" and three decimals, and it must match the
    // table's text exactly.
    std::snprintf(rms, sizeof rms, "RMS:  %.3f", a.rms);
    EXPECT_EQ(t.headers()[3], rms);
    char res[32];
    // Residual cells show two decimals.
    std::snprintf(res, sizeof res, "%.2f", a.residuals[2]);
    EXPECT_EQ(t.cellText(2, 3), res);
    EXPECT_NEAR(*t.leaveOneOut(2), a.leaveOneOut[2], 1e-12);
}

TEST(GcpTableFit, SwitchingToAnOrderWithTooFewPointsDropsTheFit) {
    // Eight points fit order 1 but fall short of the ten that order 3 needs.
    GcpTable t = tableOf({kNoisy.begin(), kNoisy.begin() + 8}, 1);
    ASSERT_TRUE(t.totalRms().has_value());
    t.setOrder(3);
    EXPECT_FALSE(t.modelValid());
    // The failure is kept for the caller, with the same message id that FitGcps gives.
    EXPECT_EQ(t.fitFailure().id(), Msg::TooFewGcps);
    EXPECT_FALSE(t.totalRms().has_value());
    for (int r = 0; r < 8; ++r) EXPECT_EQ(t.cellText(r, 3), "") << r;
    EXPECT_EQ(t.headers()[3], "RMS: ");
    EXPECT_FALSE(t.predictSlave(10, 10).has_value());
    // With no model, neither prediction nor a transform is offered.
    EXPECT_FALSE(t.transform({}, 0, 0).has_value());
    t.setOrder(2);
    // Order 2 needs six points, so the eight are enough again and the fit comes back.
    EXPECT_TRUE(t.modelValid());
    EXPECT_TRUE(t.totalRms().has_value());
}

TEST(GcpTableFit, DisabledRowsLeaveTheFitButShowTheirResidual) {
    GcpTable t = tableOf(kNoisy, 1);
    GcpAnalysis all;
    ASSERT_TRUE(AnalyseGcps(kNoisy, 1, false, all).ok());
    // All fourteen rows are used, so the table's RMS is the analysis RMS of kNoisy.
    EXPECT_NEAR(*t.totalRms(), all.rms, 1e-12);
    t.setRowChecked(4, false);
    // Unchecking a row drops it from the fit: 14 points leave 13.
    EXPECT_EQ(t.usedPoints(), 13);
    std::vector<GcpPair> rest = kNoisy;
    rest.erase(rest.begin() + 4);
    GcpAnalysis part;
    ASSERT_TRUE(AnalyseGcps(rest, 1, false, part).ok());
    // The table RMS now matches a fit of the 13 remaining points.
    EXPECT_NEAR(*t.totalRms(), part.rms, 1e-12);
    const auto [x, y] = part.forward.apply(kNoisy[4].masterX, kNoisy[4].masterY);
    // The disabled row still gets a residual, measured as the distance from the remaining fit's
    // prediction to its own slave point.
    EXPECT_NEAR(*t.residual(4), std::hypot(x - kNoisy[4].slaveX, y - kNoisy[4].slaveY), 1e-9);
    // A row outside the fit has no leave-one-out error.
    EXPECT_FALSE(t.leaveOneOut(4).has_value());
}

TEST(GcpTableFit, APredictedSlavePointIsNotUsedUntilTheRowIsEnabled) {
    GcpTable t = tableOf({kNoisy.begin(), kNoisy.begin() + 5}, 1);
    t.setMasterPoint(5, 500, 400);
    // Setting the master point enabled the row, but it has no slave point, so it is not used.
    EXPECT_EQ(t.usedPoints(), 5);
    const double rms = *t.totalRms();
    ASSERT_TRUE(t.predictRow(5));
    // Prediction sets the slave flag next to the master flag, as if the point had been placed.
    EXPECT_EQ(t.flags(5), GcpTable::kMasterSet | GcpTable::kSlaveSet);
    const auto p = t.predictSlave(500, 400);
    ASSERT_TRUE(p.has_value());
    // Exact equality: the table stores the same position that predictSlave returns for that master
    // point.
    EXPECT_EQ(t.slaveX(5), p->first);
    EXPECT_EQ(t.slaveY(5), p->second);
    EXPECT_EQ(t.usedPoints(), 5);
    // The predicted row is not used yet, so the fit, and therefore the RMS, does not change at
    // all.
    EXPECT_EQ(*t.totalRms(), rms);
    t.setRowChecked(5, true);
    EXPECT_EQ(t.usedPoints(), 6);
    // Rows with both points are not predicted again.
    EXPECT_FALSE(t.predictRow(5));
    // Row 7 never got a master point, so there is nothing to predict from.
    EXPECT_FALSE(t.predictRow(7));
}

TEST(GcpTableFit, ClearingAPointRefits) {
    GcpTable t = tableOf({kNoisy.begin(), kNoisy.begin() + 4}, 1);
    ASSERT_TRUE(t.totalRms().has_value());
    // Emptying one cell of row 3 leaves three complete pairs: still an exact order-1 fit, but
    // without RMS.
    ASSERT_TRUE(t.setCellText(3, 2, ""));
    EXPECT_FALSE(t.totalRms().has_value());
    EXPECT_TRUE(t.modelValid());
    t.clearPositions(std::vector<int>{0});
    // With row 0's positions cleared, two points are too few for order 1.
    EXPECT_FALSE(t.modelValid());
}

TEST(GcpTableFit, TheTransformCarriesTheMasterModeWindowAndPixelSize) {
    std::vector<GcpPair> pts;
    for (int u : {0, 100, 200})
        for (int v : {0, 50}) pts.push_back({500000.0 + 30 * u, 5000000.0 - 30 * v, double(u), double(v)});
    // Master mode 1 gives a Metres transform, which is checked below.
    GcpTable t = tableOf(pts, 1, 1);
    const auto m = t.transform({500000, 5000000, 506000, 4998500}, 30, -30);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->type(), CoordType::Metres);
    EXPECT_EQ(m->pixelWidth(), 30);
    const auto [X, Y] = m->toMap(10, 20);
    // toMap(10, 20) is 500000 + 300 = 500300 and 5000000 - 600 = 4999400.
    EXPECT_NEAR(X, 500300, 1e-6);
    EXPECT_NEAR(Y, 4999400, 1e-6);
    const auto [x, y] = m->toPixel(500300, 4999400);
    EXPECT_NEAR(x, 10, 1e-9);
    EXPECT_NEAR(y, 20, 1e-9);
}

TEST(GcpTableFit, AReadTableFitsAgain) {
    auto doc = makeGcpTable("g", "/m.dat", "m.dat", 0, "/s.dat", "s.dat");
    auto& t = static_cast<GcpTable&>(*doc->table());
    // Five pairs exceed order 1's three, so the written table has both a fit and an RMS.
    for (std::size_t i = 0; i < 5; ++i) {
        t.setMasterPoint(static_cast<int>(i), kNoisy[i].masterX, kNoisy[i].masterY);
        t.setSlavePoint(static_cast<int>(i), static_cast<int>(kNoisy[i].slaveX), static_cast<int>(kNoisy[i].slaveY));
    }
    le::Writer w;
    t.write(w, {});
    const std::vector<std::byte> bytes = w.take();
    GcpTable back;
    le::Reader r(bytes);
    // read takes no fit from the bytes here; the model must be valid again after reading, with the
    // same RMS.
    ASSERT_TRUE(back.read(r, {}).ok());
    EXPECT_TRUE(back.modelValid());
    EXPECT_EQ(back.totalRms(), t.totalRms());
}

} // namespace
} // namespace tarnu
