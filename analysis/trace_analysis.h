#pragma once
// keplo trace as a library: each sweep read and cut to its window, the isolation subtracted, its
// type chosen and fitted, and from several traps with their capacitors the coil. Nothing
// printed; a failure comes back as a Failure (analysis/failure.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/failure.h"
#include "analysis/read_text.h"
#include "fit/fit.h"
#include "fit/resonance_fit.h"
#include "report/fit_output.h"
#include "report/trace_output.h"

namespace keplo {

struct TraceInput {
  std::string file;
  std::optional<double> C_pF;  // the --c before it
};

// What to do with the traces, as the options say it. Frequencies of the window stay text until
// a file's option line gives the unit of a bare number.
struct TraceAnalysisRequest {
  std::vector<TraceInput> inputs;
  std::optional<ResonanceType> type;
  std::optional<bool> s11;                   // --param: true for S11, false for S21
  std::optional<std::string> from, to;       // --from, --to as given
  std::optional<double> thru_gain;           // |S21| of a thru
  std::optional<double> delay;               // --delay: the cable's delay before a trap, s
  std::optional<std::string> isolation;      // --isolation FILE
  std::optional<std::string> thru;           // --thru FILE: a scalar sweep's thru
  std::optional<double> thru_level;          // --thru-level: the thru's level, dBm
  Tolerance C_tolerance{0.01, true};         // --tol-c, for the coil
  std::vector<FitPrediction> predictions;    // --at C and --for F, asked of the coil
  Weighting weighting = Weighting::UNIFORM;  // --weighting, for the resonance circles
};

struct TraceAnalysis {
  std::vector<FittedTrace> traces;
  std::optional<CoilFit> coil;  // several traps, each with its --c
  TraceReport report() const { return {traces, coil ? &*coil : nullptr}; }
};

// Reads every file once, in the request's order (the isolation first), and stops at the first
// failure, so that what is said is what the first fault in that order is.
Outcome<TraceAnalysis> analyse_traces(const TraceAnalysisRequest& request);
Outcome<TraceAnalysis> analyse_traces(const TraceAnalysisRequest& request, const ReadText& read);

// Each trace's notch as a measurement of the coil, with the fit's uncertainties as its own.
std::vector<FitPoint> coil_points(const std::vector<FittedTrace>& traces);

// A frequency of --from or --to in Hz: "1.75GHz", "510kHz", "1e6Hz", or a bare number in the
// unit whose power of ten is `file_shift` (the file's option line: 9 for GHz). Empty when the
// text is no frequency.
std::optional<double> read_frequency(std::string_view text, int file_shift);

// A delay of --delay in seconds with its unit: "45ps", "5ns", "1.2e-9s" (s, ms, us, ns, ps); a
// bare number only when it is 0, since a bare 5 could mean seconds or nanoseconds alike. Empty
// when the text is no delay; its sign and size are the caller's to judge.
std::optional<double> read_delay(std::string_view text);

}  // namespace keplo
