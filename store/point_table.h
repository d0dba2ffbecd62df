#pragma once
// Reads a table of measurements for the fit: one per line, C (pF), f (kHz) and optionally A (dB),
// separated by commas, semicolons, tabs or blanks; '#' starts a comment, blank lines are skipped,
// and a first line of column names (C, f, A in any order, units in brackets allowed) sets the order.

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/fit.h"

namespace keplo {

// A line that is no measurement. what() is "LINE: what is wrong"; the caller puts the file name
// in front ("points.csv:3: 'abc' is not a number").
class PointTableError : public std::runtime_error {
 public:
  PointTableError(long line, const std::string& message);
  long line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  long line_;
  std::string message_;
};

// Reads every measurement of `in`, in linear time and without holding more than one line;
// throws PointTableError at the first line that is no measurement.
std::vector<FitPoint> read_point_table(std::istream& in);

}  // namespace keplo
