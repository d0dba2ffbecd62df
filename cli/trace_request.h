#pragma once
// The command line of `keplo trace`, read into what to do: the files with their capacitors, the
// type, the parameter, the window, the outputs. Frequencies of the window stay text until a
// file's option line gives the unit of a bare number.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fit/fit.h"
#include "fit/resonance_fit.h"
#include "report/fit_output.h"

namespace keplo {

enum class TraceFormat { TEXT, JSON, CSV };

struct TraceInput {
  std::string file;
  std::optional<double> C_pF;  // the --c before it
};

struct TraceRequest {
  std::vector<TraceInput> inputs;
  std::optional<ResonanceType> type;
  std::optional<bool> s11;               // --param: true for S11, false for S21
  std::optional<std::string> from, to;   // --from, --to as given
  std::optional<double> thru_gain;       // |S21| of a thru
  std::optional<double> delay;           // --delay: the cable's delay before a trap, s
  std::optional<std::string> isolation;  // --isolation FILE
  std::optional<std::string> points_path;
  std::optional<std::string> svg_path;     // "-" is standard output, as for points_path
  Tolerance C_tolerance{0.01, true};       // --tol-c, for the coil
  std::vector<FitPrediction> predictions;  // --at C and --for F, asked of the coil
  TraceFormat format = TraceFormat::TEXT;
  bool help = false;
};

// Throws UsageError (cli/command_arguments.h) with the message after "keplo: trace: ".
TraceRequest parse_trace_request(const std::vector<std::string>& arguments);

// A frequency of --from or --to in Hz: "1.75GHz", "510kHz", "1e6Hz", or a bare number in the
// unit whose power of ten is `file_shift` (the file's option line: 9 for GHz). Empty when the
// text is no frequency.
std::optional<double> read_frequency(std::string_view text, int file_shift);

}  // namespace keplo
