#pragma once
// keplo coil --device: a taken sweep's coil, with the calibration part of its u from --cal where
// the calibration's kit states tolerances. The rule: after a host calibration the analyser's
// residual errors are what the kit's uncertainty leaves, so the kit's tolerances carried through
// the fit (cli/kit_uncertainty.h) are that part, and the default residuals are added only when
// --cal-u is given (times its factor). Without a --cal, or with a kit without tolerances, the
// part stays the default residuals' times --cal-u (1 by default), the latter said in a note.

#include "analysis/failure.h"
#include "cli/acquisition.h"
#include "cli/coil_request.h"

namespace keplo {

// The request a moved kit's fit is made with: the nominal fit's model, connection and window, so
// that the values differ by the kit alone, and no calibration part of its own.
CoilAnalysisRequest kit_refit_request(const CoilAnalysisRequest& request,
                                      const CoilReport& nominal);

Outcome<CoilReport> analyse_taken_coil(const CoilRequest& request, const Acquisition& acquisition,
                                       const TakenSweep& taken);

}  // namespace keplo
