#include "cli/kit_uncertainty.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "instrument/byte_link.h"
#include "numeric/float_text.h"
#include "report/number_text.h"

namespace keplo {

std::vector<double> kit_part(const CalKit& nominal, std::size_t count,
                             const ValuesWithKit& values) {
  const std::vector<KitShift> shifts = kit_shifts(nominal);
  if (shifts.empty()) return {};
  std::vector<double> variance(count);
  for (const KitShift& shift : shifts) {
    const std::vector<double> up = values(shift.plus), down = values(shift.minus);
    for (std::size_t k = 0; k < count && k < up.size() && k < down.size(); ++k) {
      const double half = (up[k] - down[k]) / 2;
      if (std::isfinite(half)) variance[k] += half * half;
    }
  }
  for (double& v : variance) v = std::sqrt(v);
  return variance;
}

RawSweep corrected_with_kit(const Calibration& cal, const CalKit& kit, const RawSweep& raw,
                            const std::string& command, const std::string& cal_path) {
  try {
    return apply_calibration(make_calibration(cal.standards, kit), raw);
  } catch (const InstrumentError& e) {
    throw CommandFailure(ExitStatus::USAGE, "keplo: " + command + ": " + cal_path +
                                                ": the kit moved by its tolerances: " + e.what());
  }
}

std::string kit_part_text(const std::vector<KitValueName>& names, const std::vector<double>& part,
                          std::size_t first) {
  std::string text;
  for (std::size_t k = 0; k < names.size() && first + k < part.size(); ++k) {
    if (k > 0) text += ", ";
    text += names[k].name + " " + significant_digits(part[first + k] / names[k].per_unit, 2) +
            names[k].unit;
  }
  return text;
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A value with its name, for a command's list.
template <class E>
struct Named {
  KitValueName name;
  E* estimate;
};

// Every value of a trace that carries an uncertainty, in a fixed order.
std::vector<Named<Estimate>> trace_values(FittedTrace& t) {
  if (t.is_trap()) {
    TrapResult& r = std::get<TrapResult>(t.result);
    std::vector<Named<Estimate>> all = {{{"f0", " Hz"}, &r.f0},
                                        {{"A", " dB"}, &r.A},
                                        {{"Rp", " ohm"}, &r.Rp},
                                        {{"Q0", ""}, &r.Q0},
                                        {{"Q_L", ""}, &r.Q_L},
                                        {{"X", " ohm"}, &r.X},
                                        {{"Rs", " ohm"}, &r.Rs},
                                        {{"L", " uH", 1e-6}, &r.L},
                                        {{"C + Co", " pF", 1e-12}, &r.C_total}};
    if (r.Co) all.push_back({{"Co", " pF", 1e-12}, &*r.Co});
    return all;
  }
  ResonanceResult& r = std::get<ResonanceResult>(t.result);
  std::vector<Named<Estimate>> all = {{{"f_L", " Hz"}, &r.f_L}, {{"Q_L", ""}, &r.Q_L}};
  if (r.Q0) all.push_back({{"Q0", ""}, &*r.Q0});
  if (r.coupling) all.push_back({{"beta", ""}, &*r.coupling});
  return all;
}

// Every value of a coil whose u has a calibration part, in a fixed order: the model's own
// parameters (present or not by the model, fixed for the nominal's), SRF, Q, then the --at
// points. SRF* is the data's crossing: its u is the noise's alone.
std::vector<Named<CoilEstimate>> coil_values(CoilSweepResult& r) {
  std::vector<Named<CoilEstimate>> all = {
      {{"L", " uH", 1e-6}, &r.L}, {{"Co", " pF", 1e-12}, &r.Co}, {{"R0", " ohm"}, &r.R0}};
  auto optional = [&all](const char* name, const char* unit, double per_unit,
                         std::optional<CoilEstimate>& e) {
    if (e) all.push_back({{name, unit, per_unit}, &*e});
  };
  optional("k", " ohm/sqrt(Hz)", 1, r.k);
  optional("Rp", " ohm", 1, r.Rp);
  optional("fm", " Hz", 1, r.fm);
  optional("alpha", "", 1, r.alpha);
  optional("Ls", " nH", 1e-9, r.Ls);
  optional("SRF", " Hz", 1, r.srf);
  optional("Q", "", 1, r.Q_srf_half);
  for (CoilPointResult& p : r.at) {
    const std::string at = " at " + shortest_text(p.hz / 1e6) + " MHz";
    all.push_back({{"L_eff" + at, " uH", 1e-6}, &p.L_eff});
    all.push_back({{"Rs" + at, " ohm"}, &p.Rs});
    all.push_back({{"Q" + at, ""}, &p.Q});
  }
  return all;
}

// The values of `moved` under the names of `nominal`, in its order; NaN for a name `moved` lacks
// (a model's Rp or SRF found in one fit and not in another).
template <class E>
void append_values(std::vector<double>& out, const std::vector<Named<E>>& nominal,
                   const std::vector<Named<E>>& moved) {
  for (const Named<E>& n : nominal) {
    double value = NaN;
    for (const Named<E>& m : moved)
      if (m.name.name == n.name.name) value = m.estimate->value;
    out.push_back(value);
  }
}

template <class E>
std::vector<KitValueName> names_of(const std::vector<Named<E>>& list) {
  std::vector<KitValueName> names;
  for (const Named<E>& n : list) names.push_back(n.name);
  return names;
}

}  // namespace

std::size_t add_kit_uncertainty(TraceAnalysis& analysis, const CalKit& nominal,
                                const RefitWithKit& refit) {
  // The traces' values one after another, each trace's those of its nominal fit.
  std::vector<std::size_t> firsts;
  std::size_t count = 0;
  for (FittedTrace& t : analysis.traces) {
    firsts.push_back(count);
    count += trace_values(t).size();
  }
  const std::vector<double> part = kit_part(nominal, count, [&](const CalKit& kit) {
    TraceAnalysis moved = refit(kit);
    std::vector<double> values;
    for (std::size_t i = 0; i < analysis.traces.size(); ++i)
      append_values(values, trace_values(analysis.traces[i]), trace_values(moved.traces.at(i)));
    return values;
  });
  if (part.empty()) return 0;
  const std::size_t shifts = kit_shifts(nominal).size();
  for (std::size_t i = 0; i < analysis.traces.size(); ++i) {
    FittedTrace& t = analysis.traces[i];
    const std::vector<Named<Estimate>> all = trace_values(t);
    for (std::size_t k = 0; k < all.size(); ++k)
      all[k].estimate->u = std::hypot(all[k].estimate->u, part[firsts[i] + k]);
    // The covariance stays the fit's own: the kit moves every value together, not as noise.
    t.notes.push_back("u includes the calibration kit's tolerances (" + std::to_string(shifts) +
                      " values, first order): " + kit_part_text(names_of(all), part, firsts[i]));
  }
  return shifts;
}

std::size_t add_coil_kit_part(CoilReport& report, const CalKit& nominal,
                              const CoilRefitWithKit& refit) {
  const std::vector<Named<CoilEstimate>> all = coil_values(report.result);
  const std::vector<double> part = kit_part(nominal, all.size(), [&](const CalKit& kit) {
    CoilReport moved = refit(kit);
    std::vector<double> values;
    append_values(values, all, coil_values(moved.result));
    return values;
  });
  if (part.empty()) return 0;
  for (std::size_t k = 0; k < all.size(); ++k)
    all[k].estimate->u_cal = std::hypot(all[k].estimate->u_cal, part[k]);
  report.cal_kit = true;
  const std::size_t shifts = kit_shifts(nominal).size();
  std::string note = "u's calibration part is the calibration kit's tolerances (" +
                     std::to_string(shifts) +
                     " values, first order): " + kit_part_text(names_of(all), part);
  if (report.cal_scale > 0)
    note += "; with the default residuals x" + shortest_text(report.cal_scale) + " (--cal-u)";
  else
    note += "; the default residuals left out (--cal-u adds them)";
  report.notes.push_back(note);
  return shifts;
}

}  // namespace keplo
