// `keplo fit` for a person: the coil with its uncertainties first, then a table of the points'
// fit and one of their losses, then what looks wrong.

#include <optional>
#include <string>

#include "numeric/float_text.h"
#include "report/fit_output.h"
#include "report/number_text.h"
#include "report/text_table.h"
#include "report/tolerance_text.h"

namespace keplo {

namespace {

void write_estimate(std::ostream& out, const char* label, const Estimate& e, const char* unit) {
  out << "  " << label << " = " << with_uncertainty(e.value, e.u) << ' ' << unit << '\n';
}

void write_coil(std::ostream& out, const FitReport& report) {
  const FitResult& fit = report.fit;
  const Tolerances& t = report.tolerances;
  out << "Coil from " << report.points.size() << " measurements";
  // Repeated capacitors share their error: say how many parts the points come from.
  if (static_cast<std::size_t>(fit.capacitors) < report.points.size())
    out << " with " << fit.capacitors << " capacitors";
  out << "; tolerances (one standard "
      << "uncertainty): C " << tolerance_text(ToleranceOf::C, t.C) << ", f "
      << tolerance_text(ToleranceOf::f, t.f) << ", A "
      << tolerance_text(ToleranceOf::A, Tolerance{t.A, false}) << "\n\n";
  write_estimate(out, "L  ", fit.L, "uH");
  write_estimate(out, "Co ", fit.Co, "pF");
  if (fit.SRF) {
    write_estimate(out, "SRF", *fit.SRF, "kHz");
  } else {
    out << "  SRF = none (" << (fit.Co.value > 0 ? "L" : "Co") << " <= 0)\n";
  }
  if (fit.SRF_low) out << "  SRF 95 % interval: " << srf_interval_text(fit) << '\n';
  out << "  correlation of L and Co = " << fixed_decimals(fit.correlation_L_Co, 3) << '\n';
  if (fit.chi2_reduced) {
    const std::size_t dof = report.points.size() - 2;
    out << "  reduced chi-square = " << significant_digits(*fit.chi2_reduced, 3) << " (" << dof
        << (dof == 1 ? " degree" : " degrees") << " of freedom)\n";
  } else {
    out << "  reduced chi-square = none (two points lie on their line)\n";
  }
}

bool any_depth(const std::vector<FitPoint>& points) {
  for (const FitPoint& p : points)
    if (p.A) return true;
  return false;
}

// The depth column only when a point has a depth.
void write_point_fits(std::ostream& out, const FitReport& report) {
  const bool depths = any_depth(report.points);
  std::vector<TextColumn> columns = {{"C/pF"}, {"f/kHz"}};
  if (depths) columns.push_back({"A/dB"});
  columns.insert(columns.end(), {{"f fit/kHz"}, {"residual/ppm"}, {"residual/sigma"}, {"", false}});
  const RowMaker row = [&](std::size_t i, TableRow& cells) {
    const FitPoint& p = report.points[i];
    const FitPointResult& r = report.fit.points[i];
    const double u_f = report.tolerances.f.of(p.f);
    cells.add(shortest_text(p.C));
    cells.add(shortest_text(p.f));
    if (depths) cells.add(p.A ? shortest_text(*p.A) : "");
    cells.add(round_to_uncertainty(r.f_fit, u_f).value);
    cells.add(fixed_decimals(r.residual_ppm, 1));
    cells.add(fixed_decimals(r.residual_sigma, 2));
    cells.add(r.outlier ? "outlier" : "");
  };
  write_text_table(out, columns, report.points.size(), row, 2);
}

// Two cells: the value, and "± u" beside it; both blank without an estimate.
void add_value_and_u(TableRow& cells, const std::optional<Estimate>& e) {
  if (!e) {
    cells.add("");
    cells.add("");
    return;
  }
  const RoundedEstimate r = round_to_uncertainty(e->value, e->u);
  cells.add(r.value);
  cells.add("\u00b1 " + r.u);
}

// Only the points with a depth have losses; the table lists them by their capacitor.
void write_point_losses(std::ostream& out, const FitReport& report) {
  std::vector<std::size_t> with_depth;
  for (std::size_t i = 0; i < report.points.size(); ++i)
    if (report.points[i].A) with_depth.push_back(i);
  if (with_depth.empty()) return;
  // Each estimate takes two columns: its value aligned right, "± u" left beside it.
  std::vector<TextColumn> columns = {{"C/pF"}};
  for (const char* heading : {"Rp/ohm", "X/ohm", "Q", "Rs/ohm"}) {
    columns.push_back({heading});
    columns.push_back({"", false, 1});
  }
  const RowMaker row = [&](std::size_t n, TableRow& cells) {
    const std::size_t i = with_depth[n];
    const FitPointResult& r = report.fit.points[i];
    cells.add(shortest_text(report.points[i].C));
    for (const auto& e : {r.Rp, r.X, r.Q, r.Rs}) add_value_and_u(cells, e);
  };
  out << '\n';
  write_text_table(out, columns, with_depth.size(), row, 2);
}

void write_predictions(std::ostream& out, const FitReport& report) {
  if (report.predictions.empty()) return;
  out << "\nPredictions (with the C tolerance for a new capacitor):\n";
  for (const FitPrediction& p : report.predictions) out << "  " << prediction_text(p) << '\n';
}

void write_warnings(std::ostream& out, const FitReport& report) {
  const std::vector<std::string> warnings = fit_warnings(report);
  if (!warnings.empty()) out << '\n';
  for (const std::string& w : warnings) out << "warning: " << w << '\n';
}

}  // namespace

void write_fit_text(std::ostream& out, const FitReport& report) {
  write_coil(out, report);
  out << '\n';
  write_point_fits(out, report);
  write_point_losses(out, report);
  write_predictions(out, report);
  write_warnings(out, report);
}

}  // namespace keplo
