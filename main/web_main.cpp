// The program's entry point in a browser tab. The page calls keplo_run (an async export, through
// Asyncify) with the data file's directory as the current one, and starts it again when it ends:
// a page has no shell to go back to. keplo_check_data_file reads a file the page was given with
// the data file's own reader before it takes the data file's place.

#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <string>

#include "coil/measurements.h"
#include "coil/run_failure.h"
#include "form/driver.h"
#include "screen/text_screen.h"
#include "store/data_file.h"
#include "web/browser_console.h"

namespace {

// How a run ended, as the page tells it (web/site/keplo-page.js holds the same numbers).
enum RunEnd { SAVED = 0, ENDED_UNSAVED = 1, FAILED = 2, RESTART = 3 };

RunEnd run_end_of(keplo::RunOutcome outcome) {
  switch (outcome) {
    case keplo::RunOutcome::SAVED: return SAVED;
    case keplo::RunOutcome::BROKEN_OFF: return ENDED_UNSAVED;
    case keplo::RunOutcome::FAILED: return FAILED;
  }
  return FAILED;
}

// JavaScript inside the macros: clang-format would read it as C++ (and break "=>").
// clang-format off
EM_JS(void, keplo_report_check, (const char* message), {
  Module.keplo.checked(UTF8ToString(message));
});
// clang-format on

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int keplo_run() {
  try {
    keplo::TextScreen screen;
    keplo::BrowserConsole console(screen);
    // The last frame stays on the page (a failure's message, say) under the page's notice.
    return run_end_of(keplo::run_program(screen, console, keplo::DATA_FILE_NAME));
  } catch (const keplo::RestartRequested&) {
    return RESTART;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "keplo: %s\n", error.what());
    return FAILED;
  }
}

// Tells the page (Module.keplo.checked) why a start of Keplo would refuse the file at `path`, in
// the reader's words, or "" when it reads the file.
extern "C" EMSCRIPTEN_KEEPALIVE void keplo_check_data_file(const char* path) {
  std::string message;
  try {
    keplo::MeasurementSet m;
    keplo::load_measurements(m, path);
  } catch (const keplo::RunFailure& failure) {
    message = failure.message() + " in " + failure.where();
  }
  keplo_report_check(message.c_str());
}
