// The workbench's entry point in a browser tab: keplo fit, keplo trace and keplo coil run on the
// files the page holds, answered as JSON (cli/workbench.h): the results, the warnings, a failure
// with where it is, and every output's bytes. The page reads no text of the program's; every number
// comes from the same cli/ and analysis/ code as keplo's main().

#include <emscripten.h>

#include <string>

#include "cli/workbench.h"

namespace {

std::string answer;  // the last answer, which the page reads before it asks again

}  // namespace

// The answer to one request (cli/workbench.h), as UTF-8, valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* keplo_workbench_analyse(const char* request_json) {
  answer = keplo::workbench_analyse(request_json);
  return answer.c_str();
}
