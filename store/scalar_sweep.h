#pragma once
// Reads a scalar sweep: a table of frequency and level, as a generator with a power meter, a
// spectrum analyser's tracking generator or a small handheld analyser exports it. A CSV, or
// columns apart by tabs, semicolons or blanks ('#' starts a comment, as in keplo fit's tables,
// store/table_line.h), with a row of headings naming each column's unit: a frequency in Hz,
// kHz, MHz or GHz ("f [MHz]", "Frequency (Hz)", "freq/GHz", "f_kHz") and a level in dB (|S21|
// already relative) or dBm (an absolute level, needing the thru's). Lines before the headings
// that are not a table's (an instrument's notes) are skipped and counted. Decimal commas are read
// when the columns are apart by semicolons, tabs or blanks. Frequencies rise; equal neighbours
// are two points. What cannot be read one way only is refused with its line.
//
//   ScalarSweep        hz, level (dB or dBm), dBm (the level's unit), the frequency unit, notes
//   ScalarSweepError   a LineError (store/line_error.h)
//   read_scalar_sweep  reads a whole file's text
//   relative_to        the sweep's levels less the thru's (a sweep at the same frequencies, or
//                      one level in dBm for all): |S21| in dB; empty error or why not

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/line_error.h"

namespace keplo {

struct ScalarSweep {
  std::vector<double> hz;
  std::vector<double> level;
  bool dBm = false;
  std::string unit = "Hz";  // the frequency heading's unit and its power of ten: a bare
  int unit_exponent = 0;    // --from or --to reads in it
  std::vector<std::string> notes;
};

class ScalarSweepError : public LineError {
 public:
  using LineError::LineError;
};

ScalarSweep read_scalar_sweep(std::string_view text);

// `thru` a sweep of the thru, or `thru_dBm` its level; returns the error or "" and sets dB.
std::string relative_to(const ScalarSweep& sweep, const ScalarSweep* thru,
                        std::optional<double> thru_dBm, std::vector<double>& dB);

}  // namespace keplo
