#pragma once
// keplo coil as a library: a coil measured alone from one sweep. The Touchstone file read, the
// connection taken from the request or the data, the fixture's delay and its open and short
// sweeps taken out, the coil fitted (fit/coil_sweep.h) and made the report every writer takes.
// Nothing printed; a failure comes back as a Failure (analysis/failure.h): REQUEST for options
// the data do not allow, UNREADABLE and BAD_LINE for the files, UNFITTABLE when no model fits.

#include <optional>
#include <string>
#include <vector>

#include "analysis/failure.h"
#include "analysis/read_text.h"
#include "report/coil_output.h"

namespace keplo {

// What to do with the sweep, as the options say it. Frequencies stay text until the file's
// option line gives the unit of a bare number.
struct CoilAnalysisRequest {
  std::string file;
  std::optional<std::string> open, shorted;  // --open, --short: the fixture's sweeps
  std::optional<Connection> connection;      // none: read from the data
  double delay = 0;                          // --delay: the port extension, s
  std::optional<std::string> from, to;       // --from, --to as given
  std::vector<std::string> at;               // --at as given
  CoilFitOptions fit;                        // the model, --dcr, --cal-u (not the window)
};

// Reads the coil's file, then the open's, then the short's, and stops at the first failure.
Outcome<CoilReport> analyse_coil_sweep(const CoilAnalysisRequest& request);
Outcome<CoilReport> analyse_coil_sweep(const CoilAnalysisRequest& request, const ReadText& read);

}  // namespace keplo
