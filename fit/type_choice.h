#pragma once
// Which fit a trace gets when the user names no type, and what to say when none fits. Every dip
// in S21 is first taken for a trap (the coil this program measures); a dip the trap's lumped
// model does not describe (an uncalibrated microwave notch, a line that turns it) but the
// general notch does is fitted as a notch, with a note saying why. Pure: no printing, no files.
//
//   TrapOrNotch         the fit chosen: type TRAP with trap, or NOTCH with resonance; note says
//                       why the notch was chosen (empty for the trap)
//   fit_trap_or_notch   fits the trap; when that fails, or leaves residuals over 3 times the
//                       notch's RMS, or the notch fits better by an F statistic over 100 and
//                       the trap's refits on the window's sides move its results beyond their
//                       u (fit/model_shape.h), and fall_back allows it, the notch. Throws
//                       ResonanceFitError naming both attempts when neither fits
//   separate_extremes   the frequencies of the separate resonances a trace shows: regions
//                       where it lies farther than half the largest distance from the chord
//                       through its ends, apart by a return within a fifth of it; none when
//                       that distance is within 10 times the point-to-point noise
//   fit_failure         the sentence for a failed fit: the type tried (and whether the data
//                       chose it), the fit's reason, two resonances when there are, and the
//                       option that may help

#include <optional>
#include <string>
#include <vector>

#include "fit/resonance_fit.h"
#include "fit/trap_fit.h"

namespace keplo {

struct TrapOrNotch {
  ResonanceType type = ResonanceType::TRAP;
  std::optional<TrapResult> trap;
  std::optional<ResonanceResult> resonance;
  std::string note;
};

TrapOrNotch fit_trap_or_notch(const Trace& trace, const TrapOptions& trap,
                              const ResonanceOptions& notch, bool fall_back);

std::vector<double> separate_extremes(const Trace& trace);

std::string fit_failure(ResonanceType type, bool detected, bool s11, const Trace& trace,
                        const std::string& why);

}  // namespace keplo
