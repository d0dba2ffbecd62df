// `keplo trace --csv` for a spreadsheet: a row per trace with every value and its uncertainty,
// the warnings as '#' lines, then the coil as `keplo fit --csv` writes it.

#include <cmath>
#include <optional>
#include <string>

#include "numeric/float_text.h"
#include "report/fit_output.h"
#include "report/trace_output.h"

namespace keplo {

namespace {

constexpr const char* HEADER =
    "file,parameter,type,points,from_Hz,to_Hz,C_pF,f_Hz,u_f_Hz,Q_L,u_Q_L,Q0,u_Q0,A_dB,u_A_dB,"
    "Rp_ohm,u_Rp_ohm,X_ohm,u_X_ohm,Rs_ohm,u_Rs_ohm,L_uH,u_L_uH,C_total_pF,u_C_total_pF,Co_pF,"
    "u_Co_pF,coupling,u_coupling,delay_tolerance_s,rms_residual,sigma,warnings,u_model_f_Hz,"
    "u_model_Q_L,u_model_Q0,u_model_A_dB,u_model_Rp_ohm";

// A field as RFC 4180 has it: quoted when it holds a comma, a quote or a line end.
std::string field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string cells(const std::optional<Estimate>& e, double by = 1) {
  if (!e) return ",";
  return shortest_text(e->value * by) + "," + shortest_text(e->u * by);
}

void write_row(std::ostream& out, const FittedTrace& t) {
  const TrapResult* trap = std::get_if<TrapResult>(&t.result);
  const auto of_trap = [&](Estimate TrapResult::*member) {
    return trap ? std::optional<Estimate>((*trap).*member) : std::nullopt;
  };
  out << field(t.file) << ',' << t.parameter << ',' << type_name(t.type()) << ','
      << t.data.hz.size() << ',' << (t.data.hz.empty() ? "" : shortest_text(t.data.hz.front()))
      << ',' << (t.data.hz.empty() ? "" : shortest_text(t.data.hz.back())) << ','
      << (t.C_pF ? shortest_text(*t.C_pF) : "") << ',' << cells(t.frequency()) << ','
      << cells(trap ? trap->Q_L : t.resonance().Q_L) << ','
      << cells(trap ? std::optional<Estimate>(trap->Q0) : t.resonance().Q0) << ','
      << cells(of_trap(&TrapResult::A)) << ',' << cells(of_trap(&TrapResult::Rp)) << ','
      << cells(of_trap(&TrapResult::X)) << ',' << cells(of_trap(&TrapResult::Rs)) << ','
      << cells(of_trap(&TrapResult::L), 1e6) << ',' << cells(of_trap(&TrapResult::C_total), 1e12)
      << ',' << cells(trap ? trap->Co : std::nullopt, 1e12) << ','
      << cells(trap ? std::nullopt : t.resonance().coupling) << ','
      << (trap && std::isfinite(trap->delay_tolerance) ? shortest_text(trap->delay_tolerance) : "")
      << ',' << shortest_text(t.rms_residual()) << ',' << shortest_text(t.sigma()) << ','
      << t.warnings().size();
  // The model u of each result (empty when unknown; A and Rp a trap's only).
  const bool known = t.model && t.model->known;
  const auto model = [&](double ModelShape::*member, bool has) {
    return known && has ? shortest_text((*t.model).*member) : std::string();
  };
  out << ',' << model(&ModelShape::f, true) << ',' << model(&ModelShape::Q_L, true) << ','
      << model(&ModelShape::Q0, trap || t.resonance().Q0) << ','
      << model(&ModelShape::A, bool(trap)) << ',' << model(&ModelShape::Rp, bool(trap)) << '\n';
}

}  // namespace

void write_trace_csv(std::ostream& out, const TraceReport& report) {
  out << HEADER << '\n';
  for (const FittedTrace& t : report.traces) write_row(out, t);
  for (const FittedTrace& t : report.traces)
    for (const TraceWarning& w : t.warnings())
      out << "# warning," << field(t.file) << ',' << warning_kind_name(w.kind) << ','
          << field(w.message) << '\n';
  for (const FittedTrace& t : report.traces)
    for (const std::string& note : t.notes)
      out << "# note," << field(t.file) << ',' << field(note) << '\n';
  if (report.coil) {
    out << '\n';
    write_fit_csv(out, report.coil->report());
  }
}

}  // namespace keplo
