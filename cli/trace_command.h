#pragma once
// `keplo trace`: a network analyser's sweeps of a resonance (Touchstone files), each fitted whole
// with uncertainties, and from several traps with their capacitors the coil, as `keplo fit`.

#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/trace_request.h"
#include "report/trace_output.h"

namespace keplo {

// What keplo trace writes to standard output in `format` (cli/trace_request.h).
std::string trace_report_text(TraceFormat format, const TraceReport& report);

// What keplo trace writes of an analysis, all of it made before anything is written so that a
// failure leaves standard output empty: the report, or with '-' the --points table or the
// --svg plot, to `out`, and the others to their files (cli/output_file.h's save_output).
ExitStatus write_trace_outputs(const TraceRequest& request, const TraceAnalysis& analysis,
                               std::ostream& out);

// Runs `keplo trace` with the arguments after the subcommand. Returns the exit status
// (cli/exit_status.h).
int run_trace_command(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err);
// The same with the progress of --device drawn as a bar when `terminal` (by default, when
// standard error is one).
int run_trace_with_progress(const std::vector<std::string>& arguments, std::ostream& out,
                            std::ostream& err, bool terminal);

}  // namespace keplo
