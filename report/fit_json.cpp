// `keplo fit --json`: the same content as the table, every number in its shortest exact form.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/fit_output.h"
#include "report/json_writer.h"

namespace keplo {

namespace {

void write_estimate(JsonWriter& json, std::string_view name, const std::optional<Estimate>& e) {
  json.key(name);
  if (!e) {
    json.null();
    return;
  }
  json.begin_object(true);
  json.member("value", e->value);
  json.member("u", e->u);
  json.end_object();
}

void write_tolerances(JsonWriter& json, const Tolerances& t) {
  json.key("tolerances");
  json.begin_object(true);
  json.member(t.C.relative ? "C_relative" : "C_pF", t.C.amount);
  json.member(t.f.relative ? "f_relative" : "f_kHz", t.f.amount);
  json.member("A_dB", t.A);
  json.end_object();
}

void write_point(JsonWriter& json, const FitPoint& p, const FitPointResult& r) {
  json.begin_object(true);
  json.member("C_pF", p.C);
  json.member("f_kHz", p.f);
  json.member("A_dB", p.A);
  json.member("f_fit_kHz", r.f_fit);
  json.member("residual_ppm", r.residual_ppm);
  json.member("residual_sigma", r.residual_sigma);
  json.member("outlier", r.outlier);
  write_estimate(json, "Rp_ohm", r.Rp);
  write_estimate(json, "X_ohm", r.X);
  write_estimate(json, "Q", r.Q);
  write_estimate(json, "Rs_ohm", r.Rs);
  json.end_object();
}

// Each as {"C_pF": 330, "f_kHz": {"value": v, "u": u}} or the other way round.
void write_predictions(JsonWriter& json, const std::vector<FitPrediction>& predictions) {
  json.key("predictions");
  json.begin_array();
  for (const FitPrediction& p : predictions) {
    json.begin_object(true);
    json.member(p.notch_at_capacitor ? "C_pF" : "f_kHz", p.given);
    write_estimate(json, p.notch_at_capacitor ? "f_kHz" : "C_pF", p.answer);
    json.end_object();
  }
  json.end_array();
}

}  // namespace

void write_fit_json(std::ostream& out, const FitReport& report) {
  const FitResult& fit = report.fit;
  JsonWriter json(out);
  json.begin_object();
  write_estimate(json, "L_uH", fit.L);
  write_estimate(json, "Co_pF", fit.Co);
  write_estimate(json, "SRF_kHz", fit.SRF);
  json.key("SRF_interval_kHz");
  if (fit.SRF_low) {
    json.begin_object(true);
    json.member("low", *fit.SRF_low);
    json.member("high", fit.SRF_high);
    json.end_object();
  } else {
    json.null();
  }
  json.member("SRF_u_unreliable", fit.SRF_u_unreliable);
  json.member("cov_L_Co_uH_pF", fit.cov_L_Co);
  json.member("correlation_L_Co", fit.correlation_L_Co);
  json.member("capacitors", static_cast<double>(fit.capacitors));
  json.member("chi2_reduced", fit.chi2_reduced);
  json.member("chi2_too_high", fit.chi2_too_high);
  write_tolerances(json, report.tolerances);
  json.key("points");
  json.begin_array();
  for (std::size_t i = 0; i < report.points.size(); ++i)
    write_point(json, report.points[i], fit.points[i]);
  json.end_array();
  write_predictions(json, report.predictions);
  json.key("warnings");
  json.begin_array();
  for (const std::string& w : fit_warnings(report)) json.value(std::string_view(w));
  json.end_array();
  json.end_object();
  json.finish();
}

}  // namespace keplo
