#pragma once
// The program driver: start-up, the restart point, the main cycle and its exits.

#include <string>

#include "keys/console.h"
#include "screen/text_screen.h"

namespace keplo {

// How a run of the form ended.
enum class RunOutcome {
  SAVED,       // F7 saved the values
  BROKEN_OFF,  // the break key ended typed entry; the data file is as it was
  FAILED,      // a second run-time failure ended the run; the data file is as it was
};

inline constexpr int EXIT_NORMAL = 0;      // saved, or broken off
inline constexpr int EXIT_UNCAUGHT = 255;  // failed

// The process's exit status for an outcome.
int exit_status(RunOutcome outcome);

// Runs the whole interactive program on `screen` and `console` with the data file at `data_path`.
// The display is restored (restore_display) on every end.
RunOutcome run_program(TextScreen& screen, Console& console, const std::string& data_path);

}  // namespace keplo
