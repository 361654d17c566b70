// tarnu-cli gcp fit: the least-squares polynomial of a set of control points, both ways, with
// each point's residual and leave-one-out error and the RMS.
#include "analysis/gcp_fit.h"
#include "cli/cli_common.h"
#include "cli/command.h"
#include "cli/gcp_input.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::cli {

namespace {

// Emits gcpRequiredPoints(order) coefficients of p.x, which is the term count per order (3, 6 or
// 10 by the help).
Json coefficients(const GcpPolynomial& p) {
    Json a = Json::array();
    for (int t = 0; t < gcpRequiredPoints(p.order); ++t) a.push_back(jsonNumber(p.x[static_cast<std::size_t>(t)]));
    return a;
}

// The same as coefficients, but for p.y.
Json coefficientsY(const GcpPolynomial& p) {
    Json a = Json::array();
    for (int t = 0; t < gcpRequiredPoints(p.order); ++t) a.push_back(jsonNumber(p.y[static_cast<std::size_t>(t)]));
    return a;
}

// %.17g lets each coefficient be read back as the same double.
void printRow(const char* name, const std::array<double, 10>& c, int order) {
    std::printf("%s:", name);
    for (int t = 0; t < gcpRequiredPoints(order); ++t) std::printf(" %.17g", c[static_cast<std::size_t>(t)]);
    std::printf("\n");
}

// Printed as a warning when either direction of the fit dropped singular values; the results are
// still printed.
constexpr const char* kUnfixed = "the points cannot fix the transform (they lie on a line or too close together); "
                                 "the solution of smallest norm is given";

int runGcpFit(const std::string& path, std::optional<int> orderOption, const std::optional<std::string>& mode,
              bool json) {
    const GcpInput in = readGcpsOrDie(path, mode);
    // --order overrides the table's own order, which is used otherwise.
    const int order = orderOption.value_or(in.order);
    GcpAnalysis a;
    // The third argument is true only when in.masterMode is 1.
    if (Result r = AnalyseGcps(in.points, order, in.masterMode == 1, a); !r) die(path + ": " + r.text());
    // The forward and inverse fits are checked separately, and one that dropped singular values is
    // enough to warn.
    const bool unfixed = a.forward.droppedSingularValues > 0 || a.inverse.droppedSingularValues > 0;
    if (unfixed) std::fprintf(stderr, "tarnu-cli: warning: %s: %s\n", path.c_str(), kUnfixed);
    if (json) {
        Json j;
        j["order"] = order;
        j["points"] = in.points.size();
        j["master_mode"] = in.masterMode;
        j["forward_x"] = coefficients(a.forward);
        j["forward_y"] = coefficientsY(a.forward);
        j["inverse_x"] = coefficients(a.inverse);
        j["inverse_y"] = coefficientsY(a.inverse);
        Json residuals = Json::array(), loo = Json::array();
        for (double r : a.residuals) residuals.push_back(jsonNumber(r));
        for (double r : a.leaveOneOut) loo.push_back(jsonNumber(r));
        j["residuals"] = residuals;
        // leave_one_out is null unless there were more points than terms.
        j["leave_one_out"] = a.overDetermined ? loo : Json(nullptr);
        j["rms"] = jsonNumber(a.rms);
        j["over_determined"] = a.overDetermined;
        // The JSON reports the same condition that triggers the stderr warning.
        j["underdetermined"] = unfixed;
        std::printf("%s\n", jsonText(j).c_str());
        return 0;
    }
    std::printf("order: %d\npoints: %zu\n", order, in.points.size());
    printRow("forward x (slave column)", a.forward.x, order);
    printRow("forward y (slave line)", a.forward.y, order);
    printRow("inverse x (master x)", a.inverse.x, order);
    printRow("inverse y (master y)", a.inverse.y, order);
    std::printf("point\tresidual\tleave-one-out\n");
    for (std::size_t i = 0; i < a.residuals.size(); ++i) {
        std::printf("%zu\t%.2f\t", i + 1, a.residuals[i]);
        // A leave-one-out value is shown only when the fit is over-determined and the value is
        // finite; otherwise the column is left blank.
        if (a.overDetermined && std::isfinite(a.leaveOneOut[i])) std::printf("%.2f\n", a.leaveOneOut[i]);
        else std::printf("\n");
    }
    // In text the RMS line appears only when over-determined, while the JSON always carries rms.
    if (a.overDetermined) std::printf("rms: %.3f\n", a.rms);
    return 0;
}

// The order is kept as text so that only the exact strings "1", "2" and "3" pass.
struct GcpArgs {
    std::optional<std::string> order, mode;
    bool json = false;
};

CommandRun declareGcp(CLI::App& app) {
    app.description("usage: tarnu-cli gcp fit GCPS [--order 1|2|3] [--master-mode pixel|gridded|latlong] [--json]\n"
                    "Fits the polynomial of an order between control points by least squares. GCPS is a GCP\n"
                    "table (.tbl: its rows in use, its order and master mode unless the options say) or a CSV\n"
                    "file of master_x,master_y,slave_x,slave_y rows (a header line and # comments allowed).\n"
                    "forward maps master positions to slave pixels (column, line), inverse slave pixels to\n"
                    "master positions; each gives 3, 6 or 10 coefficients of the terms 1, x, y, x^2, xy, y^2,\n"
                    "x^3, x^2y, xy^2, y^3. With more points than terms, each point's residual (slave pixels),\n"
                    "its leave-one-out error (against a fit made without it) and the RMS follow. On a gridded\n"
                    "master, positions are scaled by 1e-5 and 1e-6 for the fit. --json keys: forward_x,\n"
                    "forward_y, inverse_x, inverse_y, residuals, leave_one_out, rms. Too few points for the\n"
                    "order exit with status 2; points that cannot fix the transform give the smallest-norm\n"
                    "solution and a warning.\n");
    app.add_option("ACTION")->description("fit");
    app.add_option("GCPS")->description("a GCP table (.tbl) or a CSV file of point pairs");
    auto a = std::make_shared<GcpArgs>();
    addText(app, "--order", a->order, "N", "the polynomial order, 1, 2 or 3 (a table's own by default, else 1)");
    addText(app, "--master-mode", a->mode, "MODE",
            "pixel, gridded (metres) or latlong: what the master positions are (a table's own by default, else "
            "pixel)");
    app.add_flag("--json", a->json, "print JSON instead of text");
    return [&app, a] {
        const std::vector<std::string> args = givenArguments(app);
        // The first positional argument is the action word, and "fit" is the only one accepted.
        const std::string action = args.empty() ? "" : args[0];
        if (action != "fit")
            die(action.empty() ? "gcp wants fit (see tarnu-cli gcp --help)"
                               : "unknown gcp command " + action + " (fit)");
        if (args.size() != 2) die("gcp fit wants one GCPS file (see tarnu-cli gcp --help)");
        std::optional<int> order;
        if (a->order) {
            // Because only these exact strings pass, "01" and "2.0" are refused, and the std::stoi
            // call after this check cannot throw.
            if (*a->order != "1" && *a->order != "2" && *a->order != "3") die("--order must be 1, 2 or 3");
            order = std::stoi(*a->order);
        }
        // The mode text is checked here, before the file is read, and the text itself is what
        // readGcpsOrDie receives.
        if (a->mode) parseMasterMode(*a->mode);
        return runGcpFit(args[1], order, a->mode, a->json);
    };
}

} // namespace

// The table entry for gcp: its usage line and summary.
const Command kGcpCommand{"gcp", "fit GCPS [--order N] [--json]",
                          "least-squares fit of control points: coefficients, residuals, RMS", &declareGcp};

} // namespace tarnu::cli
