#include "cli/kit_uncertainty.h"

#include <cmath>
#include <string>
#include <vector>

#include "report/number_text.h"

namespace keplo {

namespace {

struct Named {
  const char* name;
  Estimate* estimate;
  const char* unit = "";
  double per_unit = 1;  // the value's SI units in one of `unit`
};

// Every value of a trace that carries an uncertainty, in a fixed order.
std::vector<Named> estimates(FittedTrace& t) {
  if (t.is_trap()) {
    TrapResult& r = std::get<TrapResult>(t.result);
    std::vector<Named> all = {
        {"f0", &r.f0, " Hz"},  {"A", &r.A, " dB"},       {"Rp", &r.Rp, " ohm"},
        {"Q0", &r.Q0},         {"Q_L", &r.Q_L},          {"X", &r.X, " ohm"},
        {"Rs", &r.Rs, " ohm"}, {"L", &r.L, " uH", 1e-6}, {"C + Co", &r.C_total, " pF", 1e-12}};
    if (r.Co) all.push_back({"Co", &*r.Co, " pF", 1e-12});
    return all;
  }
  ResonanceResult& r = std::get<ResonanceResult>(t.result);
  std::vector<Named> all = {{"f_L", &r.f_L, " Hz"}, {"Q_L", &r.Q_L}};
  if (r.Q0) all.push_back({"Q0", &*r.Q0});
  if (r.coupling) all.push_back({"beta", &*r.coupling});
  return all;
}

}  // namespace

std::size_t add_kit_uncertainty(TraceAnalysis& analysis, const CalKit& nominal,
                                const RefitWithKit& refit) {
  const std::vector<KitShift> shifts = kit_shifts(nominal);
  if (shifts.empty()) return 0;
  // variance[trace][value]: the kit's part.
  std::vector<std::vector<double>> variance(analysis.traces.size());
  for (const KitShift& shift : shifts) {
    TraceAnalysis plus = refit(shift.plus), minus = refit(shift.minus);
    for (std::size_t i = 0; i < analysis.traces.size(); ++i) {
      const std::vector<Named> at = estimates(analysis.traces[i]);
      const std::vector<Named> up = estimates(plus.traces.at(i));
      const std::vector<Named> down = estimates(minus.traces.at(i));
      variance[i].resize(at.size());
      // A value the moved kit's fit lacks (Co, say) is left with the fit's own u.
      for (std::size_t k = 0; k < at.size() && k < up.size() && k < down.size(); ++k) {
        const double half = (up[k].estimate->value - down[k].estimate->value) / 2;
        variance[i][k] += half * half;
      }
    }
  }
  for (std::size_t i = 0; i < analysis.traces.size(); ++i) {
    FittedTrace& t = analysis.traces[i];
    std::string note = "u includes the calibration kit's tolerances (" +
                       std::to_string(shifts.size()) + " values, first order): ";
    const std::vector<Named> all = estimates(t);
    for (std::size_t k = 0; k < all.size(); ++k) {
      Estimate& e = *all[k].estimate;
      const double kit_u = std::sqrt(variance[i][k]);
      e.u = std::hypot(e.u, kit_u);
      if (k > 0) note += ", ";
      note += std::string(all[k].name) + " " + significant_digits(kit_u / all[k].per_unit, 2) +
              all[k].unit;
    }
    // The covariance stays the fit's own: the kit moves every value together, not as noise.
    t.notes.push_back(note);
  }
  return shifts.size();
}

}  // namespace keplo
