#pragma once
// Reads the Touchstone files network analysers save: versions 1.0, 1.1 and 2.0, one port (.s1p)
// or two (.s2p), S parameters in DB, MA or RI. What cannot be read one way only is refused with
// the line and what is wrong; nothing is guessed.

#include <complex>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/line_error.h"

namespace keplo {

// One file's network data.
struct Touchstone {
  int ports = 1;                // 1 (.s1p) or 2 (.s2p)
  double reference_ohm = 50.0;  // the option line's R (or [Reference])
  // The option line's frequency unit, as "Hz", "kHz", "MHz" or "GHz" (GHz when it names none),
  // and its power of ten: a bare frequency elsewhere (keplo trace --from) reads in it.
  std::string unit = "GHz";
  int unit_exponent = 9;
  // Frequencies in Hz, rising; neighbours may be equal (a rounded frequency; a note says so).
  std::vector<double> hz;
  // The S matrix at each frequency, row-major: a 1-port file holds {S11}; a 2-port file
  // {S11, S12, S21, S22} in that order, whatever order the file wrote them in. Read for one
  // parameter (TouchstoneParameter), only that one, a value a frequency.
  std::vector<std::complex<double>> s;
  int only_row = 0, only_col = 0;  // the one parameter kept, or 0 when all are
  // Bit i set when the i'th parameter in `s`'s order (S11, S12, S21, S22) is not the same at
  // every frequency: known of every parameter, kept or not (an analyser writes zeros for a
  // parameter it did not measure).
  unsigned varying = 0;
  // S(row, col) at the point'th frequency, row and col from 1; std::out_of_range past the ends
  // and for a parameter not kept.
  std::complex<double> at(std::size_t point, int row, int col) const;
  std::vector<std::string> notes;  // what was skipped and is worth saying (e.g. noise data)
};

// A file that is not read, at its line (store/line_error.h): "a.s2p:12: frequency 1.2 MHz does
// not rise" once the caller puts the file name in front.
class TouchstoneError : public LineError {
 public:
  using LineError::LineError;
};

// Ports from the file name: ".s1p" -> 1, ".s2p" -> 2 (any case); 0 for anything else.
int touchstone_ports(std::string_view file_name);

// The one parameter to keep (S21 of a 2-port file: {2, 1}); {0, 0} keeps all. Every value is
// still read and checked, so a file is refused or read alike whatever is kept.
struct TouchstoneParameter {
  int row = 0, col = 0;
};

// Reads a whole file's text. `ports` from touchstone_ports (version 2.0 files may confirm it with
// [Number of Ports]; a disagreement is an error); std::invalid_argument unless it is 1 or 2, or
// when `only` names no parameter of that many ports. Linear time; the vectors are sized from the
// text's line count before they fill. Throws TouchstoneError at the first thing it cannot read.
Touchstone read_touchstone(std::string_view text, int ports, TouchstoneParameter only = {});

}  // namespace keplo
