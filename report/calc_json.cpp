// `keplo calc --json`: the stored single-precision values under their names with units.

#include <string_view>
#include <utility>

#include "report/calc_output.h"
#include "report/json_writer.h"

namespace keplo {

void write_calc_json(std::ostream& out, const CalcReport& report) {
  const MeasurementSet& m = report.m;
  const CoilResults& r = report.r;
  const std::pair<std::string_view, float> members[] = {
      {"C1_pF", m.C1},    {"f1_kHz", m.f1},   {"A1_dB", m.A1},  {"C2_pF", m.C2},
      {"f2_kHz", m.f2},   {"A2_dB", m.A2},    {"L_uH", r.L},    {"Co_pF", r.Co},
      {"Rp1_ohm", r.Rp1}, {"Rs1_ohm", r.Rs1}, {"X1_ohm", r.X1}, {"Q1", r.Q1},
      {"Rp2_ohm", r.Rp2}, {"Rs2_ohm", r.Rs2}, {"X2_ohm", r.X2}, {"Q2", r.Q2}};
  JsonWriter json(out);
  json.begin_object();
  for (const auto& [name, value] : members) json.member(name, value);
  json.member("SRF_kHz", report.SRF);
  json.end_object();
  json.finish();
}

}  // namespace keplo
