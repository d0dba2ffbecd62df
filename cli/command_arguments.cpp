#include "cli/command_arguments.h"

#include <algorithm>

namespace keplo {

namespace {

const OptionSpec* find_spec(std::string_view name, std::span<const OptionSpec> specs) {
  for (const OptionSpec& option : specs)
    if (option.name == name) return &option;
  return nullptr;
}

bool is_option(const std::string& argument) {
  return argument.size() > 1 && argument.front() == '-';
}

}  // namespace

SplitArguments split_arguments(const std::vector<std::string>& arguments,
                               std::span<const OptionSpec> specs) {
  SplitArguments split;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || !is_option(argument)) {
      split.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const OptionSpec* option = find_spec(name, specs);
    if (!option) throw UsageError("unknown option '" + name + "'");
    GivenOption given{name, {}, split.operands.size()};
    if (equals != std::string::npos) {
      if (!option->takes_value) throw UsageError("option '" + name + "' takes no value");
      given.value = argument.substr(equals + 1);
    } else if (option->takes_value) {
      if (i + 1 == arguments.size()) throw UsageError("option '" + name + "' needs a value");
      given.value = arguments[++i];
    }
    if (option->takes_value && !option->repeatable &&
        std::any_of(split.options.begin(), split.options.end(),
                    [&](const GivenOption& earlier) { return earlier.name == name; }))
      throw UsageError("option '" + name + "' is given twice");
    split.options.push_back(given);
  }
  return split;
}

SplitArguments split_command_arguments(std::string_view command,
                                       const std::vector<std::string>& arguments,
                                       std::span<const OptionSpec> specs) {
  try {
    return split_arguments(arguments, specs);
  } catch (const UsageError& error) {
    throw UsageError(std::string(error.what()) + " (try 'keplo " + std::string(command) +
                     " --help')");
  }
}

}  // namespace keplo
