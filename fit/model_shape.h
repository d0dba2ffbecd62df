#pragma once
// How far a fit's results may move because of a shape its model lacks: the "model" component of
// their uncertainty, beside the statistical u of the fit's covariance. The trace is fitted again
// on each side of its window: from its start to halfway between the resonance and its end, and
// from halfway between its start and the resonance to its end. Each keeps the resonance and one
// skirt whole, so a model that describes the data gives both the whole window's results within
// their noise, and a shape it lacks (an asymmetry, a neighbour's skirt, a line the model has
// not) moves them apart. A line's delay before a trap is no such shape: the data cannot tell it
// from Rp (TrapResult's delay_tolerance says how much would matter). Pure: no printing, no files.
//
//   ModelShape          the model u of each result (0 when the two refits agree within 4 times
//                       the u of their difference, as noise would leave them), in the fit's
//                       units (Hz, dB, ohm); `known` false when a side could not be refitted,
//                       and then the u are 0 and `why` says so
//     f, Q_L, Q0, A, Rp   f0 or f_L; A and Rp for a trap only; Q0 when the fit has one
//     ratio             the largest model u over its statistical u
//   trap_model_shape, resonance_model_shape   the refits of a trap's or a general fit (and
//                       the scalar_ ones of a scalar sweep's)
//   shape_warnings      the fit's warnings with its residual-pattern ones replaced (kept when
//                       the refits could not be made): a warning when a model u exceeds its
//                       statistical u, or when the RMS residual exceeds a tenth of the
//                       resonance's size (the circle's diameter, the trap's dip; for a scalar
//                       sweep its span in dB), which only distorted or very noisy data leave;
//                       and one for two separate resonances in the window (fit/type_choice.h)

#include <string>
#include <vector>

#include "fit/resonance_fit.h"
#include "fit/scalar_fit.h"
#include "fit/trap_fit.h"

namespace keplo {

struct ModelShape {
  bool known = false;
  std::string why;
  double f = 0, Q_L = 0, Q0 = 0, A = 0, Rp = 0;
  double ratio = 0;
};

ModelShape trap_model_shape(const Trace& trace, const TrapOptions& options, const TrapResult& r);

// The same refits of a scalar sweep's trap or general fit (fit/scalar_fit.h).
ModelShape scalar_trap_model_shape(const ScalarTrace& trace, std::optional<double> C,
                                   const TrapResult& r);
ModelShape scalar_resonance_model_shape(const ScalarTrace& trace, ResonanceType type,
                                        std::optional<double> thru_gain, const ResonanceResult& r);

ModelShape resonance_model_shape(const Trace& trace, ResonanceType type,
                                 const ResonanceOptions& options, const ResonanceResult& r);

// `size` is |D| of a general fit or the depth of a trap's dip, |g| r / (1 + r), in |S|.
std::vector<TraceWarning> shape_warnings(const std::vector<TraceWarning>& warnings,
                                         const ModelShape& shape, const Trace& trace,
                                         double rms_residual, double size);

}  // namespace keplo
