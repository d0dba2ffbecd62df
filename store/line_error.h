#pragma once
// The error of a reader that refuses a file at one line: the reader knows the line, the caller
// the file's name, and the message says what is wrong.

#include <stdexcept>
#include <string>

namespace keplo {

// line() is the 1-based line, message() what is wrong; what() is "LINE: message", to which the
// caller puts the file name in front ("points.csv:3: 'abc' is not a number").
// field() is the field of the line at fault, from 1 (a table's cell), or 0 for the whole line.
class LineError : public std::runtime_error {
 public:
  LineError(long line, const std::string& message, long field = 0)
      : std::runtime_error(std::to_string(line) + ": " + message),
        line_(line),
        field_(field),
        message_(message) {}
  long line() const { return line_; }
  long field() const { return field_; }
  const std::string& message() const { return message_; }

 private:
  long line_;
  long field_;
  std::string message_;
};

}  // namespace keplo
