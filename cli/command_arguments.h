#pragma once
// The arguments of a subcommand split into options and operands, as Unix tools take them:
// options anywhere, a value as the next argument or after '=', "--" ends the options, and a lone
// "-" is an operand (standard input).

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coil/names.h"

namespace keplo {

struct OptionSpec {
  std::string_view name;  // with its dashes: "--tol-c"
  bool takes_value = false;
  bool repeatable = false;  // a value option that may be given again (each value counts)
};

struct GivenOption {
  std::string name;
  std::string value;                // empty for an option without a value
  std::size_t operands_before = 0;  // operands given before it (keplo trace's --c FILE pairs)
};

struct SplitArguments {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
};

// A command line the subcommand cannot take; what() is the message without the "keplo: " prefix.
// option() names the option at fault ("--tol-c") and file() the FILE it goes with, where known.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message, std::string option = {}, std::string file = {})
      : std::runtime_error(message), option_(std::move(option)), file_(std::move(file)) {}
  const std::string& option() const { return option_; }
  const std::string& file() const { return file_; }

 private:
  std::string option_;
  std::string file_;
};

// Runs `apply` for `option`; a UsageError from it names the option.
template <class Apply>
void applying(const GivenOption& option, Apply apply) {
  try {
    apply();
  } catch (const UsageError& error) {
    if (!error.option().empty()) throw;
    throw UsageError(error.what(), option.name, error.file());
  }
}

// Throws UsageError for an unknown option, a missing value, a value given to a flag, or a value
// option given twice that is not repeatable (the second would silently replace the first).
SplitArguments split_arguments(const std::vector<std::string>& arguments,
                               std::span<const OptionSpec> specs);

// split_arguments for `keplo COMMAND`, its UsageError ending " (try 'keplo COMMAND --help')".
SplitArguments split_command_arguments(std::string_view command,
                                       const std::vector<std::string>& arguments,
                                       std::span<const OptionSpec> specs);

}  // namespace keplo
