// What the writers of `keplo trace` share: one fitted trace read the same way whatever its type,
// the frequency units, the names of the warnings, and the table of points for `keplo fit`.

#include <cmath>

#include "numeric/float_text.h"
#include "report/trace_output.h"

namespace keplo {

ResonanceType FittedTrace::type() const {
  return is_trap() ? ResonanceType::TRAP : resonance().type;
}

Estimate FittedTrace::frequency() const { return is_trap() ? trap().f0 : resonance().f_L; }

Complex FittedTrace::at(double hz) const {
  return std::visit([hz](const auto& r) { return r.at(hz); }, result);
}

const std::vector<TraceWarning>& FittedTrace::warnings() const {
  return std::visit([](const auto& r) -> const std::vector<TraceWarning>& { return r.warnings; },
                    result);
}

double FittedTrace::rms_residual() const {
  return std::visit([](const auto& r) { return r.rms_residual; }, result);
}

double FittedTrace::sigma() const {
  return std::visit([](const auto& r) { return r.sigma; }, result);
}

FrequencyUnit frequency_unit(double hz) {
  static constexpr FrequencyUnit UNITS[] = {{"GHz", 1e9}, {"MHz", 1e6}, {"kHz", 1e3}};
  for (const FrequencyUnit& unit : UNITS)
    if (std::fabs(hz) >= unit.hz) return unit;
  return {"Hz", 1};
}

const char* warning_kind_name(TraceWarning::Kind kind) {
  switch (kind) {
    case TraceWarning::Kind::FEW_POINTS: return "few_points";
    case TraceWarning::Kind::NARROW_WINDOW: return "narrow_window";
    case TraceWarning::Kind::DEEP_NOTCH: return "deep_notch";
    case TraceWarning::Kind::RESIDUAL_PATTERN: return "residual_pattern";
  }
  return "warning";
}

void write_trace_points(std::ostream& out, const std::vector<FitPoint>& points) {
  out << "C [pF], f [kHz], A [dB], uf [kHz], uA [dB]\n";
  const auto cell = [](const std::optional<double>& v) { return v ? shortest_text(*v) : ""; };
  for (const FitPoint& p : points)
    out << shortest_text(p.C) << ", " << shortest_text(p.f) << ", " << cell(p.A) << ", "
        << cell(p.uf) << ", " << cell(p.uA) << '\n';
}

}  // namespace keplo
