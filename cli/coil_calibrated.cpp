#include "cli/coil_calibrated.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/failure_text.h"
#include "cli/kit_uncertainty.h"
#include "cli/sweep_command.h"
#include "cli/trace_request.h"
#include "store/input_file.h"

namespace keplo {

namespace {

bool has_tolerances(const CalKit& kit) { return !kit_shifts(kit).empty(); }

// A frequency as --from and --to read it back to the same double.
std::string exact_hz(double hz) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17gHz", hz);
  return text;
}

Outcome<CoilReport> analyse_corrected(const CoilAnalysisRequest& request,
                                      const Acquisition& acquisition, const TakenSweep& taken,
                                      const RawSweep& corrected) {
  TakenSweep sweep = taken;
  sweep.corrected = corrected;
  const std::string text = sweep_touchstone(sweep.corrected, 2, acquisition.header(sweep));
  return analyse_coil_sweep(request, [&text](const std::string& path) {
    return path == SWEEP_NAME ? text : read_input_file(path);
  });
}

}  // namespace

CoilAnalysisRequest kit_refit_request(const CoilAnalysisRequest& request,
                                      const CoilReport& nominal) {
  CoilAnalysisRequest again = request;
  again.fit.model = nominal.result.model;
  again.connection = nominal.connection;
  again.from = exact_hz(nominal.result.from);
  again.to = exact_hz(nominal.result.to);
  again.fit.cal_scale = 0;
  return again;
}

Outcome<CoilReport> analyse_taken_coil(const CoilRequest& request, const Acquisition& acquisition,
                                       const TakenSweep& taken) {
  const std::optional<Calibration>& cal = acquisition.calibration();
  const bool kit_part = cal && has_tolerances(cal->kit);
  CoilAnalysisRequest first = request;
  if (kit_part && !request.cal_scale_given) first.fit.cal_scale = 0;
  Outcome<CoilReport> outcome = analyse_corrected(first, acquisition, taken, taken.corrected);
  CoilReport* report = std::get_if<CoilReport>(&outcome);
  if (report == nullptr || !cal) return outcome;
  if (!kit_part) {
    report->notes.push_back("the calibration kit of " + acquisition.options().cal_path +
                            " states no tolerances: u's calibration part is the default "
                            "residuals'");
    return outcome;
  }
  const CoilAnalysisRequest again = kit_refit_request(request, *report);
  add_coil_kit_part(*report, cal->kit, [&](const CalKit& kit) {
    const RawSweep corrected =
        corrected_with_kit(*cal, kit, taken.raw, "coil", acquisition.options().cal_path);
    return take(analyse_corrected(again, acquisition, taken, corrected), "coil");
  });
  return outcome;
}

}  // namespace keplo
