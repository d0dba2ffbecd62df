// `keplo coil --csv`: the results a row each, the warnings as '#' lines, then the points.

#include <optional>
#include <string>

#include "numeric/float_text.h"
#include "report/coil_output.h"

namespace keplo {

namespace {

void row(std::ostream& out, const char* name, const char* unit,
         const std::optional<CoilEstimate>& e) {
  if (!e) return;
  out << name << ',' << unit << ',' << shortest_text(e->value) << ',' << shortest_text(e->u())
      << ',' << shortest_text(e->u_noise) << ',' << shortest_text(e->u_window) << ','
      << shortest_text(e->u_cal) << '\n';
}

// A warning's sentence on a comment line: no line break can be in it.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

void write_coil_csv(std::ostream& out, const CoilReport& report) {
  const CoilSweepResult& r = report.result;
  out << "# " << one_line(report.file) << ": " << connection_name(report.connection) << ", model "
      << model_name(r.model) << '\n';
  out << "quantity,unit,value,u,u_noise,u_window,u_cal\n";
  row(out, "L", "H", r.L);
  row(out, "Co", "F", r.Co);
  row(out, "SRF", "Hz", r.srf);
  row(out, "SRF_data", "Hz", r.srf_data);
  row(out, "R0", "ohm", r.R0);
  row(out, "k", "ohm/sqrt(Hz)", r.k);
  row(out, "Rp", "ohm", r.Rp);
  row(out, "fm", "Hz", r.fm);
  row(out, "alpha", "1", r.alpha);
  row(out, "Ls", "H", r.Ls);
  row(out, "Q_half_SRF", "1", r.Q_srf_half);
  for (const CoilPointResult& p : r.at) {
    // Appended to rather than built from a literal: GCC 12's -Wrestrict warns on the latter.
    std::string at(1, '@');
    at += shortest_text(p.hz);
    at += "Hz";
    row(out, ("L_eff" + at).c_str(), "H", p.L_eff);
    row(out, ("Rs" + at).c_str(), "ohm", p.Rs);
    row(out, ("Q" + at).c_str(), "1", p.Q);
  }
  for (const CoilWarning& w : r.warnings)
    out << "# warning " << coil_warning_kind_name(w.kind) << ": " << one_line(coil_warning_text(w))
        << '\n';
  out << "\nf_Hz,Z_re_ohm,Z_im_ohm,Zfit_re_ohm,Zfit_im_ohm,L_eff_H,Rs_ohm,Q,fitted\n";
  const double pi2 = 6.283185307179586;
  for (std::size_t i = 0; i < report.data.hz.size(); ++i) {
    const double f = report.data.hz[i];
    const Complex z = report.data.z[i], m = r.z_at(f);
    const bool fitted = f >= r.from && f <= r.to;
    out << shortest_text(f) << ',' << shortest_text(z.real()) << ',' << shortest_text(z.imag())
        << ',' << shortest_text(m.real()) << ',' << shortest_text(m.imag()) << ','
        << shortest_text(m.imag() / (pi2 * f)) << ',' << shortest_text(m.real()) << ','
        << shortest_text(m.imag() / m.real()) << ',' << (fitted ? 1 : 0) << '\n';
  }
}

}  // namespace keplo
