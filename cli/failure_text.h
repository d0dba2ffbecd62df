#pragma once
// A use case's failure (analysis/failure.h) as the command line says it: one line for standard
// error and the exit status.

#include <string>
#include <string_view>

#include "analysis/failure.h"
#include "cli/exit_status.h"

namespace keplo {

// "FILE:LINE: what is wrong" for a line, else "keplo: COMMAND: message"; no newline.
std::string failure_text(const Failure& failure, std::string_view command);

// USAGE for the request or an input, UNFITTABLE for what cannot be fitted.
ExitStatus failure_status(const Failure& failure);

// The result of an outcome, or a CommandFailure with the failure's line and status.
template <class Result>
Result take(Outcome<Result>&& outcome, std::string_view command) {
  if (const Failure* failure = std::get_if<Failure>(&outcome))
    throw CommandFailure(failure_status(*failure), failure_text(*failure, command));
  return std::get<Result>(std::move(outcome));
}

}  // namespace keplo
