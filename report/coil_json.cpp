// `keplo coil --json`: every value in its shortest exact form with its uncertainty's parts.

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "report/coil_output.h"
#include "report/json_writer.h"

namespace keplo {

namespace {

void estimate(JsonWriter& json, std::string_view name, const std::optional<CoilEstimate>& e) {
  json.key(name);
  if (!e) {
    json.null();
    return;
  }
  json.begin_object(true);
  json.member("value", e->value);
  json.member("u", e->u());
  json.member("u_noise", e->u_noise);
  json.member("u_window", e->u_window);
  json.member("u_cal", e->u_cal);
  json.end_object();
}

}  // namespace

void write_coil_json(std::ostream& out, const CoilReport& report) {
  const CoilSweepResult& r = report.result;
  JsonWriter json(out);
  json.begin_object();
  json.member("file", report.file);
  json.member("connection", connection_name(report.connection));
  json.member("connection_detected", report.connection_detected);
  json.member("reference_ohm", r.reference_ohm);
  json.member("delay_s", report.delay);
  json.member("open_corrected", report.open);
  json.member("short_corrected", report.shorted);
  json.member("from_Hz", r.from);
  json.member("to_Hz", r.to);
  json.member("points", double(r.points));
  json.member("model", model_name(r.model));
  json.member("model_forced", r.model_forced);
  json.key("runner_up");
  if (r.runner_up)
    json.value(model_name(*r.runner_up));
  else
    json.null();
  json.member("bic_margin", r.bic_margin);
  json.key("scores");
  json.begin_array();
  for (const ModelScore& s : r.scores) {
    json.begin_object(true);
    json.member("model", model_name(s.model));
    json.member("fitted", s.fitted);
    json.member("bic", s.bic);
    json.member("sigma", s.sigma);
    if (s.degenerate) json.member("degenerate", true);
    if (s.collapse != CoilCollapse::NONE) json.member("collapsed", collapse_name(s.collapse));
    json.end_object();
  }
  json.end_array();
  estimate(json, "L_H", r.L);
  estimate(json, "Co_F", r.Co);
  estimate(json, "srf_Hz", r.srf);
  estimate(json, "srf_data_Hz", r.srf_data);
  estimate(json, "R0_ohm", r.R0);
  estimate(json, "k_ohm_per_sqrt_Hz", r.k);
  estimate(json, "Rp_ohm", r.Rp);
  estimate(json, "fm_Hz", r.fm);
  estimate(json, "alpha", r.alpha);
  estimate(json, "Ls_H", r.Ls);
  estimate(json, "Q_at_half_srf", r.Q_srf_half);
  json.key("at");
  json.begin_array();
  for (const CoilPointResult& p : r.at) {
    json.begin_object();
    json.member("f_Hz", p.hz);
    estimate(json, "L_eff_H", p.L_eff);
    estimate(json, "Rs_ohm", p.Rs);
    estimate(json, "Q", p.Q);
    json.end_object();
  }
  json.end_array();
  json.member("sigma", r.sigma);
  json.member("sigma_points", r.sigma_data);
  json.key("s11_check_ratio");
  json.value(r.check_ratio);
  json.member("cal_scale", report.cal_scale);
  json.key("warnings");
  json.begin_array();
  for (const CoilWarning& w : r.warnings) {
    json.begin_object(true);
    json.member("kind", coil_warning_kind_name(w.kind));
    json.member("value", w.value);
    json.member("u", w.u);
    json.key("connection");
    if (w.connection)
      json.value(connection_name(*w.connection));
    else
      json.null();
    json.member("message", coil_warning_text(w));
    json.end_object();
  }
  json.end_array();
  json.key("notes");
  json.begin_array();
  for (const std::string& note : report.notes) json.value(note);
  json.end_array();
  json.end_object();
  json.finish();
}

}  // namespace keplo
