#pragma once
// The options keplo sweep and keplo cal share: a whole number in [low, high], a frequency
// ("1000000", "1MHz"), each a UsageError naming the option otherwise; and the time now as ISO 8601
// UTC for the files' headers.

#include <string>

namespace keplo {

int whole_number_option(const std::string& name, const std::string& text, int low, int high);
double frequency_option(const std::string& name, const std::string& text);
std::string utc_time_text();

}  // namespace keplo
