#include "cli/analyser_options.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

#include "analysis/trace_analysis.h"
#include "cli/command_arguments.h"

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

bool is_analyser_option(const std::string& name) {
  return name == "--protocol" || name == "--cal" || name == "--sweep-points" ||
         name == "--average" || name == "--ifbw" || name == "--watch";
}

void apply_analyser_option(std::optional<AcquisitionOptions>& device, const GivenOption& option) {
  const std::string& name = option.name;
  const std::string& v = option.value;
  if (name == "--watch" || (name != "--device" && !is_analyser_option(name))) return;
  if (!device) device = AcquisitionOptions{};
  AcquisitionOptions& a = *device;
  if (name == "--device")
    a.device = v;
  else if (name == "--protocol")
    a.protocol = v;
  else if (name == "--cal")
    a.cal_path = v;
  else if (name == "--sweep-points") {
    a.plan.points = whole_number_option("--sweep-points", v, 2, 100000);
    a.has_points = true;
  } else if (name == "--average")
    a.average = whole_number_option("--average", v, 1, 1000);
  else if (name == "--ifbw")
    a.plan.ifbw_hz = frequency_option("--ifbw", v);
}

void check_device_options(std::optional<AcquisitionOptions>& device, const SplitArguments& split,
                          const std::optional<std::string>& from,
                          const std::optional<std::string>& to) {
  bool given = false;
  for (const GivenOption& o : split.options) given = given || o.name == "--device";
  if (!given) {
    for (const GivenOption& o : split.options)
      if (is_analyser_option(o.name)) throw UsageError(o.name + " needs --device", o.name);
    device.reset();
    return;
  }
  if (!split.operands.empty())
    throw UsageError("a FILE or --device, not both ('" + split.operands.front() + "')");
  AcquisitionOptions& a = *device;
  if (a.cal_path.empty()) {
    if (!from || !to) throw UsageError("--device needs --from and --to, or a --cal");
    a.plan.start_hz = frequency_option("--from", *from);
    a.plan.stop_hz = frequency_option("--to", *to);
    a.has_range = true;
  }
}

void add_analyser_files(CommandFiles& files, const std::optional<AcquisitionOptions>& device) {
  if (device && !device->cal_path.empty()) files.inputs.push_back({"--cal", device->cal_path});
}

}  // namespace keplo
