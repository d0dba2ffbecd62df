#pragma once
// The general resonance types, fitted on a complex trace: a resonance circle with its coupling and
// leakage, in the fractional-linear form of NPL Report MAT 58 (A. P. Gregory, 2021), so that f_L
// and Q_L mean what others publish:
//   S(f) = exp(j tau t) (S_D + D / (1 + j Q_L t)),  t = 2 (f - f_L) / f_L,
// S_D the detuned value (leakage and the fixture's level), D the circle's diameter as a vector,
// tau the phase the line to the resonator turns across the window (an uncalibrated length).
// With tau = 0 it is the report's (a t + b) / (1 + j Q_L t), with a = j Q_L S_D, b = S_D + D.
// The fit weighs every point alike: on white noise that is the maximum-likelihood estimate, at
// the Cramer-Rao bound. The report's weighting, each point by 1 / |1 + j Q_L t|, is an option
// (Weighting::NPL): it costs about a quarter in scatter on white noise, but makes the results
// comparable with the report's. Its covariance is the weighted estimator's own (sandwiched with
// the noise estimated from the unweighted residuals), so the uncertainties stay true.
// Q0 from the normalised diameter d = |D| / g and the coupling beta:
//   transmission  g = the thru's |S21| (given), d = (beta1 + beta2) / (1 + beta1 + beta2)
//   notch         g = |S_D| (or the thru's), d = beta / (1 + beta)
//   reflection    g = |S_D|, d = 2 beta / (1 + beta)
// and Q0 = Q_L (1 + beta). Pure: no printing, no files. Frequencies in Hz.
// f_L and Q_L are the response's pole, f_L (1 + j / (2 Q_L)): a lumped resonator of undamped f0
// and Q (t = f/f0 - f0/f) has f_L = f0 sqrt(1 - 1/(4 Q^2)) and Q_L = Q sqrt(1 - 1/(4 Q^2)), below
// f0 by 1/(8 Q^2): 5e-3 at Q 5, 1.4e-4 at Q 30, 12 ppm at Q 100 (measured so on lumped traces).
// The trap keeps its own exact f0 (fit/trap_fit.h).
//
//   ResonanceType      TRAP (fit/trap_fit.h), NOTCH, TRANSMISSION, REFLECTION
//   type_name          "trap", "notch", "transmission", "reflection"
//   Trace              hz (rising), s (S21 or S11 at each), reference_ohm (the file's R)
//   TraceWarning       kind and a sentence for the user; needed_span_hz for NARROW_WINDOW
//   ResonanceOptions   thru_gain (|S21| of a thru; Q0 of a transmission needs it);
//                      isolation (the fixture with the resonator removed, at the same
//                      frequencies; subtracted from the data, and the notch floor checked on it);
//                      weighting: UNIFORM (the default) or NPL, 1 / |1 + j Q_L t|
//   ResonanceResult    every fitted and derived value with its standard uncertainty:
//     type             the type fitted
//     f_L, Q_L         loaded resonance frequency (Hz) and Q, as the report defines them
//     Q0               unloaded Q; empty when the type needs a thru gain that was not given,
//                      and then q0_missing says so
//     coupling         beta (the sum of both ports' for a transmission), with Q0
//     leakage          S_D, the detuned value at f_L;  diameter  D, the circle's diameter vector
//     phase_slope      tau, radians per unit of t: the line's delay is -tau / (pi f_L) seconds.
//                      Found before the fit (fit/line_phase.h), so a long uncalibrated line
//                      that turns the trace by many radians is fitted too. Always free for a
//                      notch and a reflection (their large detuned level shows it; held at 0
//                      when small but real it would move Q_L by more than its u). For a
//                      transmission 0 when the data do not show it: to first order in t tau only
//                      moves S_D and D, so a small S_D leaves it to the circle's curvature; it is
//                      kept when it lowers the sum minimised by 25 mean squares (its own u is no
//                      guide: at S_D = 0 it is undefined), both sums under the same weights.
//                      Then u(Q0) includes it and is large
//     covariance       of (f_L, Q_L, Q0) in that order, 3 x 3 row-major (Q0's row 0 when empty)
//     rms_residual     sqrt(mean |S - fit|^2), total complex
//     sigma            the noise's total complex standard deviation (E|n|^2 = sigma^2, as
//                      synth/trace_synth.h makes it), estimated from the residuals
//     iterations       Levenberg-Marquardt iterations
//     points_in_band   points within f_L / Q_L of f_L
//     warnings         what the caller prints beside the results
//     at(f)            the fitted S at f Hz (curves and circles for plots)
//   ResonanceFitError  no resonance in the window (none, or one far wider than the window,
//                      which noise on any level would fit), or the fit does not converge: the
//                      caller exits with 3. what() says which, in words for the user.
//   fit_resonance      fits a NOTCH, TRANSMISSION or REFLECTION trace (TRAP: fit_trap)
//   detect_type        REFLECTION for S11; for S21 TRAP for a dip, TRANSMISSION for a peak;
//                      throws ResonanceFitError when the trace shows no resonance at all

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "numeric/complex_lsq.h"

namespace keplo {

enum class ResonanceType { TRAP, NOTCH, TRANSMISSION, REFLECTION };

const char* type_name(ResonanceType type);

struct Trace {
  std::vector<double> hz;
  std::vector<Complex> s;
  double reference_ohm = 50;
};

struct TraceWarning {
  enum class Kind { FEW_POINTS, NARROW_WINDOW, DEEP_NOTCH, RESIDUAL_PATTERN };
  Kind kind = Kind::FEW_POINTS;
  std::string message;
  std::optional<double> needed_span_hz;
};

enum class Weighting { UNIFORM, NPL };

struct ResonanceOptions {
  std::optional<double> thru_gain;
  std::optional<std::vector<Complex>> isolation;
  Weighting weighting = Weighting::UNIFORM;
};

struct ResonanceResult {
  ResonanceType type = ResonanceType::NOTCH;
  Estimate f_L;
  Estimate Q_L;
  std::optional<Estimate> Q0;
  std::optional<Estimate> coupling;
  std::string q0_missing;
  Complex leakage;
  Complex diameter;
  double phase_slope = 0;
  std::vector<double> covariance;
  double rms_residual = 0;
  double sigma = 0;
  int iterations = 0;
  std::size_t points_in_band = 0;
  std::vector<TraceWarning> warnings;
  Complex at(double hz) const;
};

class ResonanceFitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

ResonanceResult fit_resonance(const Trace& trace, ResonanceType type,
                              const ResonanceOptions& options = {});

// is_s11: the trace is a reflection (a .s1p file or --param s11).
ResonanceType detect_type(const Trace& trace, bool is_s11);

}  // namespace keplo
