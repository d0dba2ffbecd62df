#pragma once
// The command line of `keplo trace`, read into what to do: the files with their capacitors, the
// type, the parameter, the window, the outputs.

#include <optional>
#include <string>
#include <vector>

#include "analysis/trace_analysis.h"
#include "cli/output_file.h"

namespace keplo {

enum class TraceFormat { TEXT, JSON, CSV };

// The analysis (analysis/trace_analysis.h) and what the command makes of it.
struct TraceRequest : TraceAnalysisRequest {
  std::optional<std::string> points_path;
  std::optional<std::string> svg_path;  // "-" is standard output, as for points_path
  TraceFormat format = TraceFormat::TEXT;
  bool help = false;
};

// Throws UsageError (cli/command_arguments.h) with the message after "keplo: trace: ".
TraceRequest parse_trace_request(const std::vector<std::string>& arguments);

// What the request reads (the isolation, the FILEs) and writes (--points, --svg), for
// refuse_same_files.
CommandFiles trace_files(const TraceRequest& request);

}  // namespace keplo
