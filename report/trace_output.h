#pragma once
// What `keplo trace` prints: each trace's resonance as fitted, and, from several traces of one
// coil with known capacitors, the coil as `keplo fit` makes it of their notches (the same writers,
// so both commands print the same for the same points).

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "fit/fit.h"
#include "fit/model_shape.h"
#include "fit/resonance_fit.h"
#include "fit/trap_fit.h"
#include "report/fit_output.h"

namespace keplo {

// One trace and its fit: a trap's own, or a resonance circle's for the other types.
struct FittedTrace {
  std::string file;            // as named on the command line
  std::string shown_file;      // as a terminal may show it: control characters escaped (or file)
  std::string parameter;       // "S21" or "S11"
  bool type_detected = false;  // read from the data rather than given with --type
  bool scalar = false;         // |S21| alone (fit/scalar_fit.h): residual and sigma in dB
  std::optional<double> C_pF;  // --c, the capacitor across the coil
  Trace data;                  // the points fitted: the window, the isolation subtracted
  std::variant<TrapResult, ResonanceResult> result;
  std::vector<std::string> notes;  // a sentence each: what the reader skipped, how u was found
  // The model u beside each statistical u: how far refits on the window's sides move the
  // results (fit/model_shape.h). None when not computed.
  std::optional<ModelShape> model;

  ResonanceType type() const;
  bool is_trap() const { return std::holds_alternative<TrapResult>(result); }
  const TrapResult& trap() const { return std::get<TrapResult>(result); }  // is_trap() only
  const ResonanceResult& resonance() const { return std::get<ResonanceResult>(result); }
  const std::string& shown() const { return shown_file.empty() ? file : shown_file; }
  Estimate frequency() const;   // f0 of a trap, f_L of the others, Hz
  Complex at(double hz) const;  // the fitted S
  const std::vector<TraceWarning>& warnings() const;
  double rms_residual() const;
  double sigma() const;
};

// The coil of several traps: the points are each trace's notch with its uncertainties.
using TraceCoil = CoilFit;

struct TraceReport {
  const std::vector<FittedTrace>& traces;
  const TraceCoil* coil = nullptr;  // none unless several traps have their --c
};

// The frequency unit a value reads best in: Hz, kHz, MHz or GHz (the value 1 or more in it).
struct FrequencyUnit {
  const char* name;
  double hz;  // Hz per unit
};
FrequencyUnit frequency_unit(double hz);

// The name of a warning's kind in JSON and CSV: "few_points", "narrow_window", ...
const char* warning_kind_name(TraceWarning::Kind kind);

// For a person: a block per trace (a row per trace when there are several), its warnings, then
// the coil as `keplo fit` prints it.
void write_trace_text(std::ostream& out, const TraceReport& report);
// One trace on one line, for a live meter (keplo trace --watch): a trap's f0, A, Rp and Q0, the
// others' f_L, Q_L and Q0, each with its uncertainty; a newline at its end.
void write_trace_line(std::ostream& out, const FittedTrace& trace);

// One JSON object: "traces", each value as {"value": v, "u": u}, and "coil" (keplo fit's object
// or null).
void write_trace_json(std::ostream& out, const TraceReport& report);
// A header row and a row per trace, '#' lines for the warnings, then after a blank line the
// coil's CSV as `keplo fit --csv` writes it.
void write_trace_csv(std::ostream& out, const TraceReport& report);
// The measurements a coil fit takes: C, f, A and their own uncertainties uf, uA, units in the
// headings, every number exact; `keplo fit` reads it back to the same bits.
void write_trace_points(std::ostream& out, const std::vector<FitPoint>& points);

}  // namespace keplo
