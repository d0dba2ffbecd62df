#pragma once
// The error of a reader that refuses a file at one line: the reader knows the line, the caller
// the file's name, and the message says what is wrong.

#include <stdexcept>
#include <string>

namespace keplo {

// line() is the 1-based line, message() what is wrong; what() is "LINE: message", to which the
// caller puts the file name in front ("points.csv:3: 'abc' is not a number").
class LineError : public std::runtime_error {
 public:
  LineError(long line, const std::string& message)
      : std::runtime_error(std::to_string(line) + ": " + message), line_(line), message_(message) {}
  long line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  long line_;
  std::string message_;
};

}  // namespace keplo
