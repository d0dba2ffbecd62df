#pragma once
// The program driver: start-up, the restart point, the main cycle and its exits.

#include <string>

#include "input/console.h"
#include "screen/text_screen.h"

namespace keplo {

inline constexpr int EXIT_NORMAL = 0;      // F7 saved the values, or the break key ended typed entry
inline constexpr int EXIT_UNCAUGHT = 255;  // a second run-time failure ended the run

// Runs the whole interactive program on `screen` and `console` with the data file at `data_path`;
// returns the exit status. The display is restored (restore_display) on every end.
int run_program(TextScreen& screen, Console& console, const std::string& data_path);

}  // namespace keplo
