#pragma once
// A use case's failure (analysis/failure.h) as the command line says it: one line for standard
// error and the exit status.

#include <string>
#include <string_view>

#include "analysis/failure.h"

namespace keplo {

// "FILE:LINE: what is wrong" for a line, else "keplo: COMMAND: message"; no newline.
std::string failure_text(const Failure& failure, std::string_view command);

// 2 for the request or an input, 3 for what cannot be fitted.
int failure_status(const Failure& failure);

}  // namespace keplo
