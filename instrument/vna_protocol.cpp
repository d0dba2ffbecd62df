#include "instrument/vna_protocol.h"

#include <cmath>
#include <cstdio>

namespace keplo {

std::vector<double> linear_hz(const SweepPlan& plan) {
  std::vector<double> hz(static_cast<std::size_t>(plan.points));
  const double span = plan.stop_hz - plan.start_hz;
  const double last = static_cast<double>(plan.points - 1);
  for (std::size_t i = 0; i < hz.size(); ++i) {
    hz[i] = plan.start_hz + span * (static_cast<double>(i) / last);
  }
  if (!hz.empty()) hz.back() = plan.stop_hz;
  return hz;
}

std::string check_plan(const SweepPlan& plan) {
  if (!std::isfinite(plan.start_hz) || !std::isfinite(plan.stop_hz) || plan.start_hz <= 0) {
    return "the sweep's start must be a frequency above 0 Hz";
  }
  if (plan.stop_hz <= plan.start_hz) return "the sweep's stop must lie above its start";
  if (plan.stop_hz > 4.294967295e9) return "the sweep's stop lies beyond 4.29 GHz";
  if (plan.points < 2 || plan.points > 100000) return "a sweep takes 2 to 100000 points";
  if (!std::isfinite(plan.ifbw_hz) || plan.ifbw_hz < 0) return "the IF bandwidth must be >= 0 Hz";
  return "";
}

std::string printable_bytes(std::string_view bytes, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

}  // namespace keplo
