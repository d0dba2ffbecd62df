#pragma once
// The calibration kit's stated tolerances carried to the values a command fits, to first order,
// shared by keplo trace and keplo coil. Each toleranced value of the kit is moved by + and - its
// standard uncertainty, the calibration solved again from the same raw standards, the same raw
// sweep corrected and fitted again; half the difference of the two results is that value's
// sensitivity times its uncertainty, and their root sum square is the kit's part of the fitted
// value's u. The kit's values are taken as independent (a kit's maker states them so).
//
//   kit_part             the moving and refitting, over a list of values the command names
//   corrected_with_kit   a raw sweep corrected through the same standards with a moved kit
//   kit_part_text        the part as a note's list ("L 1.2 nH, Co 3.4 fF")
//   add_kit_uncertainty  keplo trace: the kit's part in quadrature with each value's u
//   add_coil_kit_part    keplo coil: the kit's part as the calibration part of each value's u

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "analysis/trace_analysis.h"
#include "instrument/calibration.h"
#include "report/coil_output.h"

namespace keplo {

// A fitted value as a note names it: "L", in " uH" of 1e-6 H.
struct KitValueName {
  std::string name;
  std::string unit;
  double per_unit = 1;  // the value's SI units in one `unit`
};

// The command's values, in its fixed order, from a fit through a calibration with `kit` (NaN
// for one that fit lacks). A fit that fails throws (a CommandFailure); so does a moved kit that
// makes no calibration (InstrumentError).
using ValuesWithKit = std::function<std::vector<double>(const CalKit& kit)>;

// The kit's part of the u of each of `count` values; empty when the kit has no tolerances. A
// value a moved kit's fit lacks, or that is not finite there, gets nothing from that move.
std::vector<double> kit_part(const CalKit& nominal, std::size_t count, const ValuesWithKit& values);

// `raw` corrected through `cal`'s standards solved with `kit` in place of its own. A kit that
// makes no calibration (its tolerance beyond reason) is the calibration file's fault: a
// CommandFailure USAGE, "keplo: COMMAND: CAL_PATH: the kit moved by its tolerances: why".
RawSweep corrected_with_kit(const Calibration& cal, const CalKit& kit, const RawSweep& raw,
                            const std::string& command, const std::string& cal_path);

// "f0 12 Hz, A 0.0031 dB": each value's part in its unit, to two digits.
std::string kit_part_text(const std::vector<KitValueName>& names, const std::vector<double>& part,
                          std::size_t first = 0);

// The analysis of the same raw sweep through a calibration with `kit` (throws a CommandFailure
// when that fit fails).
using RefitWithKit = std::function<TraceAnalysis(const CalKit& kit)>;

// keplo trace: adds the kit's part to every value's u of each trace (a note on each says how
// much); nothing when the kit has no tolerances. Returns how many of the kit's values had one.
std::size_t add_kit_uncertainty(TraceAnalysis& analysis, const CalKit& nominal,
                                const RefitWithKit& refit);

// The coil of the same raw sweep through a calibration with `kit`.
using CoilRefitWithKit = std::function<CoilReport(const CalKit& kit)>;

// keplo coil: the kit's part becomes the calibration part of every value's u, in quadrature with
// what the fit put there (the default residuals times --cal-u when given, else nothing), and a
// note says how much. SRF* keeps its noise-only u. Nothing when the kit has no tolerances.
// Returns how many of the kit's values had one.
std::size_t add_coil_kit_part(CoilReport& report, const CalKit& nominal,
                              const CoilRefitWithKit& refit);

}  // namespace keplo
