#pragma once
// The command line of `keplo coil`, read into what to do: the sweep, the fixture, the window,
// the fit's options and the outputs.

#include <optional>
#include <string>
#include <vector>

#include "analysis/coil_sweep.h"

namespace keplo {

enum class CoilFormat { TEXT, JSON, CSV };

// The analysis (analysis/coil_sweep.h) and what the command makes of it.
struct CoilRequest : CoilAnalysisRequest {
  std::optional<std::string> svg_path;  // "-" is standard output
  CoilFormat format = CoilFormat::TEXT;
  bool help = false;
};

// Throws UsageError (cli/command_arguments.h) with the message after "keplo: coil: ".
CoilRequest parse_coil_request(const std::vector<std::string>& arguments);

}  // namespace keplo
