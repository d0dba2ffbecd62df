#pragma once
// The options keplo sweep and keplo cal share: a whole number in [low, high], a frequency
// ("1000000", "1MHz"), each a UsageError naming the option otherwise; and the time now as ISO 8601
// UTC for the files' headers. Then what keplo trace and keplo coil share to take their sweep from
// an analyser instead of a file: --device and the options that go with it.

#include <optional>
#include <string>

#include "cli/acquisition.h"
#include "cli/command_arguments.h"
#include "cli/output_file.h"

namespace keplo {

int whole_number_option(const std::string& name, const std::string& text, int low, int high);
double frequency_option(const std::string& name, const std::string& text);
std::string utc_time_text();

// The options that only an analyser's sweep takes: --protocol, --cal, --sweep-points, --average,
// --ifbw and --watch (the last the command's own to read).
bool is_analyser_option(const std::string& name);

// --device or one of the analyser's options (but --watch) into `device`, made at the first;
// any other option is left alone. Throws UsageError for a bad value.
void apply_analyser_option(std::optional<AcquisitionOptions>& device, const GivenOption& option);

// After every option is applied: without --device, a UsageError for an analyser's option given
// and `device` reset. With it, a UsageError for any FILE beside it, and the sweep's plan from
// --from and --to (`from`, `to`) unless a --cal gives the grid (they then only cut the window).
void check_device_options(std::optional<AcquisitionOptions>& device, const SplitArguments& split,
                          const std::optional<std::string>& from,
                          const std::optional<std::string>& to);

// The --cal file among a command's inputs, so that no output of the command can overwrite it.
void add_analyser_files(CommandFiles& files, const std::optional<AcquisitionOptions>& device);

}  // namespace keplo
