// `keplo trace --json`: every value with its standard uncertainty in its shortest exact form, the
// warnings, and the coil as `keplo fit --json` writes it.

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "report/fit_output.h"
#include "report/json_writer.h"
#include "report/trace_output.h"

namespace keplo {

namespace {

// A value, its statistical u and, when known, its model u (fit/model_shape.h).
void estimate(JsonWriter& json, std::string_view name, const std::optional<Estimate>& e,
              double by = 1, std::optional<double> model = std::nullopt) {
  json.key(name);
  if (!e) {
    json.null();
    return;
  }
  json.begin_object(true);
  json.member("value", e->value * by);
  json.member("u", e->u * by);
  if (model) json.member("u_model", *model * by);
  json.end_object();
}

// The model u of a result, when the refits were made.
std::optional<double> model_of(const std::optional<ModelShape>& m, double ModelShape::*member) {
  return m && m->known ? std::optional<double>((*m).*member) : std::nullopt;
}

void complex_value(JsonWriter& json, std::string_view name, Complex z) {
  json.key(name);
  json.begin_object(true);
  json.member("re", z.real());
  json.member("im", z.imag());
  json.end_object();
}

void trap_members(JsonWriter& json, const TrapResult& r, const std::optional<ModelShape>& m) {
  estimate(json, "f0_Hz", r.f0, 1, model_of(m, &ModelShape::f));
  estimate(json, "A_dB", r.A, 1, model_of(m, &ModelShape::A));
  estimate(json, "Rp_ohm", r.Rp, 1, model_of(m, &ModelShape::Rp));
  estimate(json, "Q0", r.Q0, 1, model_of(m, &ModelShape::Q0));
  estimate(json, "Q_L", r.Q_L, 1, model_of(m, &ModelShape::Q_L));
  estimate(json, "X_ohm", r.X);
  estimate(json, "Rs_ohm", r.Rs);
  estimate(json, "L_uH", r.L, 1e6);
  estimate(json, "C_total_pF", r.C_total, 1e12);
  estimate(json, "Co_pF", r.Co, 1e12);
  complex_value(json, "gain", r.gain);
  json.member("gain_inflation", r.gain_inflation);
  json.member("delay_tolerance_s", r.delay_tolerance);
  json.member("delay_s", r.delay);
  json.member("iterations", static_cast<double>(r.iterations));
  json.member("points_in_band", static_cast<double>(r.points_in_band));
}

void resonance_members(JsonWriter& json, const ResonanceResult& r,
                       const std::optional<ModelShape>& m) {
  estimate(json, "f_L_Hz", r.f_L, 1, model_of(m, &ModelShape::f));
  estimate(json, "Q_L", r.Q_L, 1, model_of(m, &ModelShape::Q_L));
  estimate(json, "Q0", r.Q0, 1, model_of(m, &ModelShape::Q0));
  estimate(json, "coupling", r.coupling);
  if (!r.Q0) json.member("Q0_missing", r.q0_missing);
  complex_value(json, "leakage", r.leakage);
  complex_value(json, "diameter", r.diameter);
  json.member("phase_slope", r.phase_slope);
  json.member("iterations", static_cast<double>(r.iterations));
  json.member("points_in_band", static_cast<double>(r.points_in_band));
}

void trace_object(JsonWriter& json, const FittedTrace& t) {
  json.begin_object();
  json.member("file", t.file);
  json.member("parameter", t.parameter);
  json.member("type", type_name(t.type()));
  json.member("type_detected", t.type_detected);
  if (t.scalar) json.member("magnitude_only", true);  // rms_residual and sigma in dB
  json.member("points", static_cast<double>(t.data.hz.size()));
  json.member("from_Hz", t.data.hz.empty() ? 0.0 : t.data.hz.front());
  json.member("to_Hz", t.data.hz.empty() ? 0.0 : t.data.hz.back());
  json.member("reference_ohm", t.data.reference_ohm);
  json.member("C_pF", t.C_pF);
  if (t.is_trap())
    trap_members(json, t.trap(), t.model);
  else
    resonance_members(json, t.resonance(), t.model);
  if (t.model && !t.model->known) json.member("u_model_unknown", t.model->why);
  json.member("rms_residual", t.rms_residual());
  json.member("sigma", t.sigma());
  json.key("warnings");
  json.begin_array();
  for (const TraceWarning& w : t.warnings()) {
    json.begin_object(true);
    json.member("kind", warning_kind_name(w.kind));
    json.member("message", w.message);
    json.member("needed_span_Hz", w.needed_span_hz);
    json.end_object();
  }
  json.end_array();
  json.key("notes");
  json.begin_array();
  for (const std::string& note : t.notes) json.value(note);
  json.end_array();
  json.end_object();
}

// keplo fit's object, one level in: JSON strings hold no raw line end, so every line end of
// the text is one between members and takes the deeper indentation.
std::string nested_fit_json(const TraceCoil& coil) {
  std::ostringstream text;
  write_fit_json(text, coil.report());
  std::string json = text.str();
  while (!json.empty() && json.back() == '\n') json.pop_back();
  std::string out;
  for (char c : json) out += c == '\n' ? std::string("\n  ") : std::string(1, c);
  return out;
}

}  // namespace

void write_trace_json(std::ostream& out, const TraceReport& report) {
  JsonWriter json(out);
  json.begin_object();
  json.key("traces");
  json.begin_array();
  for (const FittedTrace& t : report.traces) trace_object(json, t);
  json.end_array();
  json.key("coil");
  if (report.coil)
    json.raw(nested_fit_json(*report.coil));
  else
    json.null();
  json.end_object();
  json.finish();
}

}  // namespace keplo
