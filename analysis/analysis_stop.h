#pragma once
// What the analyses (trace_analysis.cpp, coil_sweep.cpp) share inside, for their own use only:
// the first failure ends one, a Stop thrown where it is found and returned at the top as the
// Outcome's Failure (analysis/failure.h); a file's name as their messages give it; a file read
// through the request's ReadText.

#include <string>

#include "analysis/failure.h"
#include "analysis/read_text.h"

namespace keplo::analysis_detail {

struct Stop {
  Failure failure;
};

// The request refused: a Stop of kind REQUEST.
[[noreturn]] void refuse(const std::string& message, const std::string& file = {},
                         const std::string& option = {});

// A file's name in a message whole, as the user's terminal may show it: quoted, control and
// format characters escaped. A cut one would name another.
std::string named(const std::string& path);

// The text of `path` through `read`; when it cannot be read, a Stop UNREADABLE ("cannot read
// 'PATH': why") concerning `option`.
std::string read_text(const std::string& path, const ReadText& read,
                      const std::string& option = {});

}  // namespace keplo::analysis_detail
