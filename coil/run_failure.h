#pragma once
// A run-time failure: abandons the operation in progress and travels up to the driver's trap.

#include <exception>
#include <string>

namespace keplo {

enum class FailureKind {
  DIVISION_BY_ZERO,       // a non-zero value divided by zero
  OVERFLOW,               // invalid operation (0 / 0), overflow, a store beyond single precision
  ILLEGAL_FUNCTION_CALL,  // power() with an illegal argument, a screen operation out of range
  FILE_SYSTEM,            // the data file could not be read or written
};

class RunFailure : public std::exception {
 public:
  // `where` names the place in the program, e.g. "the calculation of Rs1".
  RunFailure(FailureKind kind, std::string where, std::string message = {});

  FailureKind kind() const { return kind_; }
  const std::string& message() const { return message_; }  // "Division by zero", "Disk full", ...
  const std::string& where() const { return where_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  FailureKind kind_;
  std::string where_;
  std::string message_;
};

// The standard message of a failure kind ("Division by zero", "Overflow", "Illegal function call").
std::string failure_message(FailureKind kind);

// A file-system failure whose message names the condition behind `errno_value`
// ("Disk full", "Permission denied", "Path/File access error", ...).
RunFailure file_failure(int errno_value, std::string where);

}  // namespace keplo
