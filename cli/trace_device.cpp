#include "cli/trace_device.h"

#include "analysis/trace_analysis.h"
#include "cli/acquisition.h"
#include "cli/failure_text.h"
#include "cli/kit_uncertainty.h"
#include "cli/output_file.h"
#include "cli/sweep_command.h"
#include "cli/trace_command.h"
#include "report/trace_output.h"
#include "store/input_file.h"

namespace keplo {

namespace {

// The analysis of one sweep: the sweep's text stands in for SWEEP_NAME, any other file (the
// isolation) is read from the file system as usual.
Outcome<TraceAnalysis> analyse_sweep(const TraceRequest& request, const std::string& text) {
  return analyse_traces(request, [&text](const std::string& path) {
    return path == SWEEP_NAME ? text : read_input_file(path);
  });
}

std::string sweep_text(const Acquisition& acquisition, const TakenSweep& taken) {
  return sweep_touchstone(taken.corrected, 2, acquisition.header(taken));
}

// The sweep fitted, with the calibration kit's tolerances in its u where --cal gives a kit that
// has them (cli/kit_uncertainty.h).
Outcome<TraceAnalysis> analyse_taken(const TraceRequest& request, const Acquisition& acquisition,
                                     const TakenSweep& taken) {
  Outcome<TraceAnalysis> outcome = analyse_sweep(request, sweep_text(acquisition, taken));
  TraceAnalysis* analysis = std::get_if<TraceAnalysis>(&outcome);
  const std::optional<Calibration>& cal = acquisition.calibration();
  if (analysis == nullptr || !cal) return outcome;
  add_kit_uncertainty(*analysis, cal->kit, [&](const CalKit& kit) {
    TakenSweep again = taken;
    again.corrected =
        corrected_with_kit(*cal, kit, taken.raw, "trace", acquisition.options().cal_path);
    return take(analyse_sweep(request, sweep_text(acquisition, again)), "trace");
  });
  return outcome;
}

// A line per sweep: a fit that fails (the part being changed) is said on its line and the meter
// goes on; the analyser failing, or Ctrl+C, ends it.
[[noreturn]] void watch(const TraceRequest& request, Acquisition& acquisition,
                        const InterruptGuard& guard, SweepProgress& progress, std::ostream& out) {
  for (long n = 1;; ++n) {
    const TakenSweep taken = acquisition.take(guard, &progress);
    const Outcome<TraceAnalysis> outcome = analyse_taken(request, acquisition, taken);
    if (const Failure* failure = std::get_if<Failure>(&outcome)) {
      out << "sweep " << n << ": no fit: " << failure->message << '\n';
    } else {
      const TraceAnalysis& analysis = std::get<TraceAnalysis>(outcome);
      if (request.format == TraceFormat::CSV) {
        // The heading once, then a row a sweep, as a log reads it.
        std::string csv = trace_report_text(TraceFormat::CSV, analysis.report());
        if (n > 1) csv.erase(0, csv.find('\n') + 1);
        out << csv;
      } else {
        out << "sweep " << n << ": ";
        write_trace_line(out, analysis.traces.front());
      }
    }
    flush_output("trace", out);
  }
}

}  // namespace

ExitStatus trace_from_device(const TraceRequest& request, std::ostream& out, std::ostream& err,
                             bool terminal) {
  Acquisition acquisition(*request.device, "trace");
  InterruptGuard guard;
  SweepProgress progress(err, terminal, "trace");
  if (request.watch) watch(request, acquisition, guard, progress, out);

  const TakenSweep taken = acquisition.take(guard, &progress);
  return write_trace_outputs(request, take(analyse_taken(request, acquisition, taken), "trace"),
                             out);
}

}  // namespace keplo
