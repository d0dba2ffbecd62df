// `keplo fit --csv` for a spreadsheet: a header row, a row per point, the coil in comments.

#include <optional>
#include <string>
#include <vector>

#include "numeric/float_text.h"
#include "report/fit_output.h"
#include "report/number_text.h"
#include "report/tolerance_text.h"

namespace keplo {

namespace {

// The table reader knows these names (store/point_table.h) and skips the result columns, so
// this CSV reads back as the measurements; a test in tests/cli holds the two together.
constexpr const char* HEADER =
    "C_pF,f_kHz,A_dB,f_fit_kHz,residual_ppm,residual_sigma,outlier,Rp_ohm,u_Rp_ohm,X_ohm,"
    "u_X_ohm,Q,u_Q,Rs_ohm,u_Rs_ohm";

std::string cell(const std::optional<double>& v) { return v ? shortest_text(*v) : ""; }

std::string cells(const std::optional<Estimate>& e) {
  if (!e) return ",";
  return shortest_text(e->value) + "," + shortest_text(e->u);
}

void write_total(std::ostream& out, const char* name, const std::optional<Estimate>& e) {
  out << "# " << name << ',' << (e ? cells(e) : "none") << '\n';
}

// Per-point uncertainties, when the table gave some, go last, so that the CSV reads back
// with the same weights (a table without them keeps its columns as they were).
constexpr const char* UNCERTAINTY_HEADER = ",uC_pF,uf_kHz,uA_dB";

bool has_uncertainties(const std::vector<FitPoint>& points) {
  for (const FitPoint& p : points) {
    if (p.uC || p.uf || p.uA) return true;
  }
  return false;
}

}  // namespace

void write_fit_csv(std::ostream& out, const FitReport& report) {
  const FitResult& fit = report.fit;
  const bool uncertainties = has_uncertainties(report.points);
  out << HEADER << (uncertainties ? UNCERTAINTY_HEADER : "") << '\n';
  for (std::size_t i = 0; i < report.points.size(); ++i) {
    const FitPoint& p = report.points[i];
    const FitPointResult& r = fit.points[i];
    out << shortest_text(p.C) << ',' << shortest_text(p.f) << ',' << cell(p.A) << ','
        << shortest_text(r.f_fit) << ',' << shortest_text(r.residual_ppm) << ','
        << shortest_text(r.residual_sigma) << ',' << (r.outlier ? 1 : 0) << ',' << cells(r.Rp)
        << ',' << cells(r.X) << ',' << cells(r.Q) << ',' << cells(r.Rs);
    if (uncertainties) out << ',' << cell(p.uC) << ',' << cell(p.uf) << ',' << cell(p.uA);
    out << '\n';
  }
  write_total(out, "L_uH", fit.L);
  write_total(out, "Co_pF", fit.Co);
  write_total(out, "SRF_kHz", fit.SRF);
  out << "# SRF_interval_kHz," << (fit.SRF_low ? shortest_text(*fit.SRF_low) : "none") << ','
      << (fit.SRF_high ? shortest_text(*fit.SRF_high) : "none") << '\n';
  out << "# correlation_L_Co," << shortest_text(fit.correlation_L_Co) << '\n';
  out << "# capacitors," << fit.capacitors << '\n';
  out << "# chi2_reduced," << (fit.chi2_reduced ? shortest_text(*fit.chi2_reduced) : "none")
      << '\n';
  const Tolerances& t = report.tolerances;
  out << "# tol_C," << tolerance_text(ToleranceOf::C, t.C) << '\n';
  out << "# tol_f," << tolerance_text(ToleranceOf::f, t.f) << '\n';
  out << "# tol_A," << tolerance_text(ToleranceOf::A, Tolerance{t.A, false}) << '\n';
  for (const FitPrediction& p : report.predictions) {
    out << (p.notch_at_capacitor ? "# f_kHz_at_C_pF," : "# C_pF_for_f_kHz,")
        << shortest_text(p.given) << ',' << cells(p.answer) << '\n';
  }
  // A sentence may hold commas: quoted, as a CSV cell.
  for (const std::string& w : fit_warnings(report)) out << "# warning,\"" << w << "\"\n";
}

}  // namespace keplo
