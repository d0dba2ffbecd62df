#pragma once
// The command line of `keplo trace`, read into what to do: the files with their capacitors (or an
// analyser to sweep), the type, the parameter, the window, the outputs.

#include <optional>
#include <string>
#include <vector>

#include "analysis/trace_analysis.h"
#include "cli/acquisition.h"
#include "cli/output_file.h"

namespace keplo {

enum class TraceFormat { TEXT, JSON, CSV };

// The analysis (analysis/trace_analysis.h) and what the command makes of it.
struct TraceRequest : TraceAnalysisRequest {
  std::optional<std::string> points_path;
  std::optional<std::string> svg_path;  // "-" is standard output, as for points_path
  TraceFormat format = TraceFormat::TEXT;
  bool help = false;
  // --device: the one trace is a sweep taken from an analyser (its input named SWEEP_NAME), with
  // --cal its grid the calibration's and --from, --to only its window.
  std::optional<AcquisitionOptions> device;
  bool watch = false;  // --watch: sweep again and again, a line each, until Ctrl+C
};

// The name the sweep from --device goes by in the report and its messages: no file's name.
inline constexpr const char* SWEEP_NAME = "<sweep>.s2p";

// Throws UsageError (cli/command_arguments.h) with the message after "keplo: trace: ".
TraceRequest parse_trace_request(const std::vector<std::string>& arguments);

// What the request reads (the isolation, the FILEs) and writes (--points, --svg), for
// refuse_same_files.
CommandFiles trace_files(const TraceRequest& request);

}  // namespace keplo
