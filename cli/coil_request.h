#pragma once
// The command line of `keplo coil`, read into what to do: the sweep, the fixture, the window,
// the fit's options and the outputs.

#include <optional>
#include <string>
#include <vector>

#include "analysis/coil_sweep.h"
#include "cli/acquisition.h"

namespace keplo {

enum class CoilFormat { TEXT, JSON, CSV };

// The analysis (analysis/coil_sweep.h) and what the command makes of it.
struct CoilRequest : CoilAnalysisRequest {
  std::optional<std::string> svg_path;  // "-" is standard output
  CoilFormat format = CoilFormat::TEXT;
  bool help = false;
  bool cal_scale_given = false;  // --cal-u: with a kit's tolerances, adds the default residuals
  // --device: the sweep taken from an analyser as keplo trace --device takes it (its file named
  // SWEEP_NAME, cli/trace_request.h), --cal its grid and correction; --watch again and again.
  std::optional<AcquisitionOptions> device;
  bool watch = false;
};

// Throws UsageError (cli/command_arguments.h) with the message after "keplo: coil: ".
CoilRequest parse_coil_request(const std::vector<std::string>& arguments);

}  // namespace keplo
