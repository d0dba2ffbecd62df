// `keplo coil` for a person: the measurement, each value rounded to its uncertainty with the
// uncertainty's three parts beside it, the curves at the asked frequencies, the warnings.

#include <cmath>
#include <string>
#include <vector>

#include "numeric/float_text.h"
#include "report/coil_output.h"
#include "report/number_text.h"
#include "report/trace_output.h"

namespace keplo {

namespace {

struct Unit {
  const char* name;
  double per;  // SI units per printed unit
};

Unit inductance_unit(double h) {
  return std::fabs(h) >= 1e-6 ? Unit{"uH", 1e-6} : Unit{"nH", 1e-9};
}

std::string parts(const CoilEstimate& e, double per) {
  return "noise " + significant_digits(e.u_noise / per, 2) + ", window " +
         significant_digits(e.u_window / per, 2) + ", calibration " +
         significant_digits(e.u_cal / per, 2);
}

void row(std::ostream& out, const char* label, const CoilEstimate& e, Unit unit,
         const char* after = "") {
  std::string text = with_uncertainty(e.value / unit.per, e.u() / unit.per);
  if (*unit.name) text += std::string(" ") + unit.name;
  out << "  " << label << " = " << text;
  for (std::size_t pad = text.size(); pad < 26; ++pad) out << ' ';
  out << " (" << parts(e, unit.per) << ")" << after << "\n";
}

std::string frequency_text(double hz) {
  const FrequencyUnit unit = frequency_unit(hz);
  return significant_digits(hz / unit.hz, 7) + " " + unit.name;
}

// What the calibration part of u stands for: the analyser's typical residual errors after its
// own calibration, or a host calibration kit's tolerances (with those residuals if --cal-u asks).
std::string calibration_source(const CoilReport& report) {
  const std::string residuals =
      "an analyser's residual errors, rms, x" + shortest_text(report.cal_scale);
  if (!report.cal_kit) return residuals;
  return report.cal_scale > 0 ? "the calibration kit's tolerances and " + residuals
                              : "the calibration kit's tolerances";
}

}  // namespace

void write_coil_text(std::ostream& out, const CoilReport& report) {
  const CoilSweepResult& r = report.result;
  out << report.file << ": " << connection_name(report.connection)
      << (report.connection == Connection::REFLECTION ? "" : "-thru")
      << (report.connection_detected ? " (read from the data)" : "") << ", Z0 "
      << shortest_text(r.reference_ohm) << " ohm";
  if (report.delay != 0) out << ", delay " << shortest_text(report.delay * 1e12) << " ps";
  if (report.open || report.shorted)
    out << ", "
        << (report.open && report.shorted ? "open/short"
            : report.open                 ? "open"
                                          : "short")
        << " corrected";
  out << "\n  " << r.points << " points fitted from " << frequency_text(r.from) << " to "
      << frequency_text(r.to) << " (of " << report.data.hz.size() << ")\n";
  out << "  model " << model_name(r.model) << (r.model_forced ? " (as asked)" : " (by BIC)");
  if (r.runner_up)
    out << ", runner-up " << model_name(*r.runner_up) << " (BIC "
        << significant_digits(r.bic_margin, 3) << " higher)";
  out << "\n  noise of S " << significant_digits(r.sigma, 3) << " from the residuals, "
      << significant_digits(r.sigma_data, 3) << " from the points";
  if (r.check_ratio)
    out << "; S11's Z misfit " << significant_digits(*r.check_ratio, 3) << " x noise";
  out << "\n\n";

  const Unit l_unit = inductance_unit(r.L.value);
  row(out, "L     ", r.L, l_unit);
  row(out, "Co    ", r.Co, {"pF", 1e-12});
  if (r.srf) {
    const FrequencyUnit f = frequency_unit(r.srf->value);
    row(out, "SRF   ", *r.srf, {f.name, f.hz});
  }
  if (r.srf_data) {
    const FrequencyUnit f = frequency_unit(r.srf_data->value);
    row(out, "SRF*  ", *r.srf_data, {f.name, f.hz});
  }
  row(out, "R0    ", r.R0, {"ohm", 1});
  if (r.k) row(out, "k     ", *r.k, {"ohm/sqrt(Hz)", 1});
  if (r.Rp) row(out, "Rp    ", *r.Rp, {"ohm", 1});
  if (r.fm) {
    const FrequencyUnit f = frequency_unit(r.fm->value);
    row(out, "fm    ", *r.fm, {f.name, f.hz});
  }
  if (r.alpha) row(out, "alpha ", *r.alpha, {"", 1});
  if (r.Ls) row(out, "Ls    ", *r.Ls, inductance_unit(r.Ls->value));
  if (r.Q_srf_half) row(out, "Q     ", *r.Q_srf_half, {"", 1}, " at SRF/2");
  for (const CoilPointResult& p : r.at) {
    out << "  at " << frequency_text(p.hz) << ":\n";
    row(out, "  L_eff", p.L_eff, inductance_unit(p.L_eff.value));
    row(out, "  Rs   ", p.Rs, {"ohm", 1});
    row(out, "  Q    ", p.Q, {"", 1});
  }
  out << "\n  SRF: where the model's reactance falls through zero; SRF*: where the data's does,\n"
         "  between the points either side (noise u only). u: standard uncertainties, combined\n"
         "  of noise (the fit's covariance), window (refits with the window's ends moved in) and\n"
         "  calibration ("
      << calibration_source(report) << "; --cal-u).\n";
  for (const std::string& note : report.notes) out << "  note: " << note << '\n';
  for (const CoilWarning& w : r.warnings) out << "warning: " << coil_warning_text(w) << '\n';
}

}  // namespace keplo
