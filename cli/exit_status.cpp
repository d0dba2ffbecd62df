#include "cli/exit_status.h"

#include <exception>
#include <new>

namespace keplo {

int run_guarded(std::ostream& err, const std::function<ExitStatus()>& body) {
  try {
    return code(body());
  } catch (const CommandFailure& failure) {
    err << failure.what() << '\n';
    return code(failure.status());
  } catch (const std::bad_alloc&) {
    // Said from a literal: there may be no memory for a message built here.
    err << "keplo: out of memory\n";
    return code(ExitStatus::OUT_OF_MEMORY);
  } catch (const std::exception& error) {
    err << "keplo: " << error.what() << '\n';
    return code(ExitStatus::FAULT);
  }
}

}  // namespace keplo
