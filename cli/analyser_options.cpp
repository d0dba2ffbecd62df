#include "cli/analyser_options.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

#include "cli/command_arguments.h"
#include "cli/trace_request.h"

namespace keplo {

int whole_number_option(const std::string& name, const std::string& text, int low, int high) {
  std::size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || value < low || value > high) {
    throw UsageError(name + " '" + text + "': a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high));
  }
  return static_cast<int>(value);
}

double frequency_option(const std::string& name, const std::string& text) {
  const std::optional<double> hz = read_frequency(text, 0);
  if (!hz || !std::isfinite(*hz)) {
    throw UsageError(name + " '" + text + "': a frequency such as 1000000, 1MHz or 2.5GHz");
  }
  return *hz;
}

std::string utc_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace keplo
