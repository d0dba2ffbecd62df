// The scalar sweep's table reader on any bytes. It may refuse the table, but only with a
// ScalarSweepError naming a line of it; what it reads has positive, finite, rising (or equal)
// frequencies and a finite level at each.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "store/scalar_sweep.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  keplo::ScalarSweep s;
  try {
    s = keplo::read_scalar_sweep(text);
  } catch (const keplo::ScalarSweepError& error) {
    require(error.line() >= 1 && std::size_t(error.line()) <= size + 1, "an error outside");
    require(!error.message().empty(), "an error without a message");
    require(error.message().find('\n') == std::string_view::npos, "a message of two lines");
    return 0;
  }
  require(!s.hz.empty() && s.hz.size() == s.level.size(), "columns apart");
  for (std::size_t i = 0; i < s.hz.size(); ++i) {
    require(std::isfinite(s.hz[i]) && s.hz[i] > 0, "a frequency not positive");
    require(i == 0 || s.hz[i] >= s.hz[i - 1], "frequencies that fall");
    require(std::isfinite(s.level[i]), "a level not finite");
  }
  return 0;
}
