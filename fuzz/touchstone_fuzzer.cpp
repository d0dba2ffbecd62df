// The Touchstone reader on any bytes, as a 1-port and as a 2-port file. It may refuse the file,
// but only with a TouchstoneError naming a line of it; what it reads has rising (or equal), finite
// frequencies, a full S matrix of finite values at each, and a positive reference.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "store/touchstone.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// Lines as the reader counts them: LF, CR LF and a lone CR each end one.
long lines_of(std::string_view text) {
  long lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++lines;
  }
  return lines;
}

void check(std::string_view text, int ports) {
  keplo::Touchstone t;
  try {
    t = keplo::read_touchstone(text, ports);
  } catch (const keplo::TouchstoneError& error) {
    require(error.line() >= 1 && error.line() <= lines_of(text), "an error outside the file");
    require(!error.message().empty(), "an error without a message");
    require(error.message().find('\n') == std::string_view::npos, "a message of two lines");
    return;
  }
  require(t.ports == ports, "the ports changed");
  require(std::isfinite(t.reference_ohm) && t.reference_ohm > 0, "a reference not positive");
  require(!t.hz.empty(), "no data read without an error");
  const auto n = static_cast<std::size_t>(ports * ports);
  require(t.s.size() == t.hz.size() * n, "an S matrix not full");
  for (std::size_t i = 0; i < t.hz.size(); ++i) {
    require(std::isfinite(t.hz[i]) && t.hz[i] >= 0, "a frequency not finite");
    // Equal neighbours are two points at one frequency (a rounded frequency).
    require(i == 0 || t.hz[i] >= t.hz[i - 1], "frequencies that fall");
  }
  for (const auto& s : t.s)
    require(std::isfinite(s.real()) && std::isfinite(s.imag()), "an S value not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, 1);
  check(text, 2);
  return 0;
}
