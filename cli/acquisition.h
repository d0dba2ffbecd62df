#pragma once
// What the commands that take sweeps share (keplo sweep, keplo cal, keplo trace --device): the
// analyser's options, the host calibration read and checked against the plan, the analyser opened,
// sweeps taken with their progress on standard error, and the instrument's errors made into the
// command's failure: DEVICE for the analyser, USAGE for a calibration that does not fit,
// INTERRUPTED for Ctrl+C (cli/exit_status.h).

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/interrupt.h"
#include "instrument/analyser.h"
#include "instrument/calibration.h"

namespace keplo {

struct AcquisitionOptions {
  std::string device = "auto";
  std::string protocol;  // "" for what the USB ids say
  std::string cal_path;  // "" for none
  SweepPlan plan;
  bool has_range = false;   // --from and --to given
  bool has_points = false;  // the number of points given
  int average = 1;
};

// Progress of a sweep on standard error: a bar redrawn in place on a terminal, a line at each
// quarter otherwise (a log or a pipe should not fill with carriage returns).
class SweepProgress {
 public:
  SweepProgress(std::ostream& err, bool terminal, std::string command);
  void start(const std::string& what);
  void update(double fraction);
  // The bar cleared (a terminal) so that the next line starts clean.
  void finish();

 private:
  std::ostream& err_;
  bool terminal_;
  std::string command_;
  int shown_ = -1;
};

// Whether standard error is a terminal, for SweepProgress.
bool standard_error_is_terminal();

struct TakenSweep {
  RawSweep raw;        // as the analyser gave it
  RawSweep corrected;  // through the calibration; the raw sweep when there is none
};

class Acquisition {
 public:
  // Reads the calibration (a CommandFailure USAGE when it cannot be read), takes its grid where
  // the options give none, checks the plan, and opens the analyser (DEVICE when it cannot be).
  // `command` names the command in messages: "keplo: COMMAND: ...".
  Acquisition(AcquisitionOptions options, std::string command);
  TakenSweep take(const InterruptGuard& guard, SweepProgress* progress = nullptr);
  const AcquisitionOptions& options() const { return options_; }
  const std::optional<Calibration>& calibration() const { return calibration_; }
  Analyser& analyser() { return *analyser_; }
  // The '!' lines of a Touchstone file made of a sweep taken: the instrument, its firmware, the
  // time, the averaging, the calibration.
  std::vector<std::string> header(const TakenSweep& sweep) const;

 private:
  AcquisitionOptions options_;
  std::string command_;
  std::optional<Calibration> calibration_;
  std::unique_ptr<Analyser> analyser_;
};

// An InstrumentError as the command's failure, its line "keplo: COMMAND: ..." (never returns).
[[noreturn]] void instrument_failure(const std::string& command, const InstrumentError& error,
                                     const std::string& cal_path = {});

}  // namespace keplo
