#pragma once
// Why a use case gives no result, for its caller to say in its own way: the command line as one
// line and an exit status, the workbench beside the input it names.

#include <string>
#include <variant>

namespace keplo {

struct Failure {
  enum class Kind {
    REQUEST,     // the options do not fit the data (--c for a notch, --from above --to)
    UNREADABLE,  // a file that cannot be read at all
    BAD_LINE,    // a line of a file that is not read: `line` says which
    UNFITTABLE,  // the data read, but no fit (no resonance, a coil fit that fails)
  };
  Kind kind = Kind::REQUEST;
  std::string file;     // the input it concerns, as named; empty for none
  long line = 0;        // the line of `file` at fault, from 1 (BAD_LINE only); 0 for none
  long column = 0;      // the field of that line at fault, from 1 (a table's cell); 0 for none
  std::string option;   // the option it concerns ("--from"), empty for none
  std::string message;  // BAD_LINE: what is wrong on the line; else the whole sentence
};

// A use case's answer: its result, or why there is none.
template <class Result>
using Outcome = std::variant<Result, Failure>;

}  // namespace keplo
