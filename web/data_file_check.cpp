// A file the page was given is read with the data file's own reader before it takes the data
// file's place: what a start of Keplo would refuse is refused with the reader's message, and the
// page stores nothing.

#include <emscripten.h>

#include <string>

#include "model/measurements.h"
#include "model/run_failure.h"
#include "store/data_file.h"

namespace {

EM_JS(void, keplo_report_check, (const char* message), {
  Module.keplo.checked(UTF8ToString(message));
});

}  // namespace

// Tells the page (Module.keplo.checked) the reader's message for the file at `path`, or "" when
// the reader takes it.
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
