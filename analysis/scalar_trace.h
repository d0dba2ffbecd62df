#pragma once
// `keplo trace` on a scalar sweep (store/scalar_sweep.h): |S21| alone, fitted as a trap, a notch
// or a peak (fit/scalar_fit.h), made into the FittedTrace the writers print. The data's points
// are shown with the fitted model's phase, since the sweep has none.

#include <string>

#include "analysis/failure.h"
#include "analysis/trace_analysis.h"
#include "report/trace_output.h"

namespace keplo {

// `read` gives a file's whole text (or throws the caller's own failure). Throws a Failure
// (analysis/failure.h) when the sweep is refused or not fitted.
FittedTrace fit_scalar_trace(const TraceInput& input, const TraceAnalysisRequest& request,
                             const ReadText& read);

}  // namespace keplo
