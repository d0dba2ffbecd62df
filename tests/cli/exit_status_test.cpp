// The one place a command's failure becomes its line and its exit status.

#include "cli/exit_status.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>

namespace keplo {
namespace {

TEST(RunGuarded, EachWayOfEndingHasItsStatusAndOneLine) {
  struct Case {
    const char* what;
    std::function<ExitStatus()> body;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"done", [] { return ExitStatus::OK; }, 0, ""},
      {"a status of its own", [] { return ExitStatus::OUTPUT; }, 1, ""},
      {"a failure",
       []() -> ExitStatus { throw CommandFailure(ExitStatus::UNFITTABLE, "keplo: fit: why"); }, 3,
       "keplo: fit: why\n"},
      {"no memory", []() -> ExitStatus { throw std::bad_alloc(); }, 4, "keplo: out of memory\n"},
      {"a fault", []() -> ExitStatus { throw std::logic_error("vector::at"); }, 70,
       "keplo: vector::at\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(run_guarded(err, c.body), c.status) << c.what;
    EXPECT_EQ(err.str(), c.err) << c.what;
  }
}

}  // namespace
}  // namespace keplo
