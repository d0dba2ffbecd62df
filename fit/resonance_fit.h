#pragma once
// The general resonance types, fitted on a complex trace: a resonance circle with its coupling and
// leakage, in the fractional-linear form of NPL Report MAT 58 (A. P. Gregory, 2021), so that f_L
// and Q_L mean what others publish:
//   S(f) = exp(j tau t) (S_D + D / (1 + j Q_L t)),  t = 2 (f - f_L) / f_L,
// S_D the detuned value, D the circle's diameter as a vector, tau the phase the line to the
// resonator turns across the window. Q0 = Q_L (1 + beta), beta from the normalised diameter.
// The weighting, the coupling formulas and the pole's frequency: docs/fits.md. The trap keeps its
// own exact model (fit/trap_fit.h). Pure: no printing, no files. Frequencies in Hz.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "numeric/complex_lsq.h"

namespace keplo {

// The kind of resonance a trace shows; TRAP is fitted by fit_trap (fit/trap_fit.h).
enum class ResonanceType { TRAP, NOTCH, TRANSMISSION, REFLECTION };

// "trap", "notch", "transmission" or "reflection".
const char* type_name(ResonanceType type);

// A measured sweep.
struct Trace {
  std::vector<double> hz;     // rising; equal neighbours are two points at one frequency
  std::vector<Complex> s;     // S21 or S11 at each frequency
  double reference_ohm = 50;  // the file's reference impedance R
};

// Something about the data the caller prints beside the results.
struct TraceWarning {
  enum class Kind { FEW_POINTS, NARROW_WINDOW, DEEP_NOTCH, RESIDUAL_PATTERN };
  Kind kind = Kind::FEW_POINTS;
  std::string message;                   // a sentence for the user
  std::optional<double> needed_span_hz;  // for NARROW_WINDOW: the span that would do
};

// UNIFORM weighs every point alike (the default); NPL weighs each by 1 / |1 + j Q_L t|, as the
// report does (docs/fits.md says what each costs).
enum class Weighting { UNIFORM, NPL };

struct ResonanceOptions {
  // |S21| of a thru: Q0 of a transmission needs it.
  std::optional<double> thru_gain;
  // The fixture with the resonator removed, at the trace's frequencies: subtracted from the data,
  // and the notch floor checked against it.
  std::optional<std::vector<Complex>> isolation;
  Weighting weighting = Weighting::UNIFORM;
};

// How correlated a fit's residuals are, and how much that grew its u (ResonanceResult's
// correlation). Outside the result so that clang can tell, where the result is declared, that an
// optional of it can be made empty-handed.
struct ResidualCorrelation {
  double rho = 0;
  double runs_z = 0;  // the runs test's, the lower of the real and imaginary parts'
  double f_L_growth = 1, Q_L_growth = 1, Q0_growth = 1;
};

// Every fitted and derived value with its standard uncertainty.
struct ResonanceResult {
  ResonanceType type = ResonanceType::NOTCH;  // the type fitted
  // The loaded resonance frequency (Hz) and Q, as the report defines them: the response's pole.
  Estimate f_L;
  Estimate Q_L;
  // Unloaded Q; empty when the type needs a thru gain that was not given, and then q0_missing
  // says so.
  std::optional<Estimate> Q0;
  std::optional<Estimate> coupling;  // beta (the sum of both ports' for a transmission), with Q0
  std::string q0_missing;
  Complex leakage;   // S_D, the detuned value at f_L
  Complex diameter;  // D, the circle's diameter vector
  // tau, radians per unit of t: the line's delay is -tau / (pi f_L) seconds. Found before the
  // fit (fit/line_phase.h); when it is free and when held at 0: docs/fits.md. When kept for a
  // transmission, u(Q0) includes it and is large.
  double phase_slope = 0;
  // Of (f_L, Q_L, Q0) in that order, 3 x 3 row-major (Q0's row 0 when Q0 is empty).
  std::vector<double> covariance;
  double rms_residual = 0;  // sqrt(mean |S - fit|^2), total complex
  // The noise's total complex standard deviation (E|n|^2 = sigma^2, as synth/trace_synth.h makes
  // it), estimated from the residuals.
  double sigma = 0;
  int iterations = 0;                  // Levenberg-Marquardt iterations
  std::size_t points_in_band = 0;      // points within f_L / Q_L of f_L
  std::vector<TraceWarning> warnings;  // what the caller prints beside the results
  // Residuals correlated from point to point beyond what white noise leaves
  // (fit/trace_checks.h's serial_correlation): the covariance and every u are then those of the
  // AR(1) noise that leaves such residuals (docs/fits.md); rho is the residuals' lag-1
  // autocorrelation, the growths how many times u(f_L), u(Q_L) and u(Q0) grew over the u of
  // independent points. Empty on white noise, whose u are the independent points' own.
  using Correlation = ResidualCorrelation;
  std::optional<Correlation> correlation;
  // Sentences the caller prints as notes: the correlation's, what was found and how u grew.
  std::vector<std::string> notes;
  // The fitted S at `hz` Hz (curves and circles for plots).
  Complex at(double hz) const;
};

// A trace that cannot be fitted (check_trace in fit/trace_checks.h), no resonance in the window
// (none, or one far wider than the window, which noise on any level would fit), or a fit that
// does not converge. what() says which, in words for the user.
class ResonanceFitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fits a NOTCH, TRANSMISSION or REFLECTION trace (a TRAP: fit_trap). Throws ResonanceFitError
// for a TRAP, for a trace that cannot be fitted (check_trace in fit/trace_checks.h), when the
// window shows no resonance, or when the fit does not converge.
ResonanceResult fit_resonance(const Trace& trace, ResonanceType type,
                              const ResonanceOptions& options = {});

// The type a trace shows: REFLECTION for S11; for S21 TRAP for a dip, TRANSMISSION for a peak.
// is_s11: the trace is a reflection (a .s1p file or --param s11). Throws ResonanceFitError for
// a trace that cannot be fitted or that shows no resonance at all.
ResonanceType detect_type(const Trace& trace, bool is_s11);

}  // namespace keplo
