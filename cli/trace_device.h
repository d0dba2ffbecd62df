#pragma once
// keplo trace --device: the sweep taken from an analyser, corrected with --cal, handed to the
// trace analysis as a Touchstone file in memory (its ReadText seam) and fitted at once; with
// --watch again and again, a line per sweep, until Ctrl+C.

#include <ostream>

#include "cli/exit_status.h"
#include "cli/trace_request.h"

namespace keplo {

// `terminal`: standard error is a terminal (the progress bar).
ExitStatus trace_from_device(const TraceRequest& request, std::ostream& out, std::ostream& err,
                             bool terminal);

}  // namespace keplo
