// The words of `keplo coil`'s warnings, shared by every format.

#include <cmath>
#include <string>

#include "report/coil_output.h"
#include "report/number_text.h"

namespace keplo {

const char* coil_warning_kind_name(CoilWarning::Kind kind) {
  switch (kind) {
    case CoilWarning::Kind::NO_SELF_RESONANCE: return "no_self_resonance";
    case CoilWarning::Kind::FEW_POINTS: return "few_points";
    case CoilWarning::Kind::RESIDUAL_ABOVE_NOISE: return "residual_above_noise";
    case CoilWarning::Kind::DELAY_SUGGESTED: return "delay_suggested";
    case CoilWarning::Kind::CONNECTION_MISMATCH: return "connection_mismatch";
    case CoilWarning::Kind::BETTER_CONNECTION: return "better_connection";
    case CoilWarning::Kind::LOSS_UNRESOLVED: return "loss_unresolved";
  }
  return "warning";
}

std::string coil_warning_text(const CoilWarning& w) {
  const std::string other = w.connection ? connection_name(*w.connection) : "";
  switch (w.kind) {
    case CoilWarning::Kind::NO_SELF_RESONANCE:
      return "the reactance does not cross zero in the window: no self-resonance, and Co is a "
             "bound: below " +
             significant_digits(w.value * 1e12, 3) + " pF (95 %)";
    case CoilWarning::Kind::FEW_POINTS:
      return "only " + significant_digits(w.value, 3) +
             " points within SRF/Q of the resonance: a finer sweep there pins SRF and Co";
    case CoilWarning::Kind::RESIDUAL_ABOVE_NOISE:
      return "the residuals are " + significant_digits(w.value, 3) +
             " times the noise the points show: the model misses a shape, and the results may "
             "move by that many times their noise u";
    case CoilWarning::Kind::DELAY_SUGGESTED:
      return "the data suggest a further port extension of " +
             with_uncertainty(w.value * 1e12, w.u * 1e12) + " ps (add it to --delay)";
    case CoilWarning::Kind::CONNECTION_MISMATCH:
      return "the data look like a " + other + " connection (--connection " + other + ")";
    case CoilWarning::Kind::BETTER_CONNECTION:
      return "this impedance suits a " + other + " connection better: u(L) there would be about " +
             significant_digits(w.value, 2) + " times smaller (--connection " + other + ")";
    case CoilWarning::Kind::LOSS_UNRESOLVED:
      return "R and Q are not resolved by the bare impedance: u(Rs) at SRF/2 is " +
             significant_digits(100 * w.value, 2) +
             " % of Rs; a trap of the coil with a known capacitor, measured with 'keplo trace', "
             "measures its loss";
  }
  return "";
}

}  // namespace keplo
