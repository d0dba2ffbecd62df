#pragma once
// Reads a table of measurements for the fit: one per line, C, f and optionally A, separated by
// commas, semicolons, tabs or blanks; '#' starts a comment, blank lines are skipped, a field may
// be quoted as spreadsheets write text cells. A first line of column names (C, f, A, and the
// per-point uncertainties uC, uf, uA, in any order, each perhaps with a unit as "C [nF]",
// "C (nF)", "C/nF" or "C_nF") sets the order and the units; a value may carry its own unit
// ("470p", "1nF", "500.8kHz"). Without units C is in pF, f in kHz, A in dB. Decimal commas are
// read when the table tells them apart from its separators (semicolons or tabs between the
// values, on every line); the decimal mark is one for the whole table, told by all its numbers,
// so that a "1.000" on the first line reads as a number further down shows; a table that could be
// read two ways is refused.

#include <istream>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "store/line_error.h"

namespace keplo {

// A line that is no measurement (store/line_error.h).
class PointTableError : public LineError {
 public:
  using LineError::LineError;
};

// The columns `keplo fit --csv` writes after C_pF, f_kHz and A_dB, in its order: a table it
// wrote reads back, these columns skipped.
inline constexpr const char* FIT_CSV_RESULT_COLUMNS[] = {
    "f_fit_kHz", "residual_ppm", "residual_sigma", "outlier",
    "Rp_ohm",    "u_Rp_ohm",     "X_ohm",          "u_X_ohm",
    "Q",         "u_Q",          "Rs_ohm",         "u_Rs_ohm"};

// A point read with something of its line left out, said so that no value goes unnoticed.
struct TableNote {
  long line = 0;
  std::string message;  // "'#N/A' in the depth column: a point without a depth"
};

// What a table tells beyond its points.
struct TableNotes {
  // Every C and f had its unit written, by its column's name or beside the value: then the
  // numbers are what the user meant, however odd the coil they describe.
  bool units_given = true;
  std::vector<TableNote> notes;
};

// Reads every measurement of `in` in linear time, holding the table's lines (twice read); throws
// PointTableError at the first line that is no measurement, or when `in` cannot be read. Fills
// `notes` when given.
std::vector<FitPoint> read_point_table(std::istream& in, TableNotes* notes = nullptr);

}  // namespace keplo
