#include "fit/model_shape.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "fit/type_choice.h"
#include "numeric/float_text.h"

namespace keplo {

namespace {

// Two refits differing by less than this many standard deviations of their difference agree
// (at 3, two traps in a hundred that the model describes had a model u over their u).
constexpr double AGREEMENT = 4;
// An RMS residual over this fraction of the resonance's size is more than a model's detail.
constexpr double LARGE_RESIDUAL = 0.1;

// The points of `trace` within [low, high] Hz, with their isolation.
struct Side {
  Trace trace;
  std::optional<std::vector<Complex>> isolation;
};

Side side_of(const Trace& trace, const std::optional<std::vector<Complex>>& isolation, double low,
             double high) {
  Side side;
  side.trace.reference_ohm = trace.reference_ohm;
  if (isolation) side.isolation.emplace();
  for (std::size_t i = 0; i < trace.hz.size(); ++i) {
    if (trace.hz[i] < low || trace.hz[i] > high) continue;
    side.trace.hz.push_back(trace.hz[i]);
    side.trace.s.push_back(trace.s[i]);
    if (isolation) side.isolation->push_back((*isolation)[i]);
  }
  return side;
}

// A result of both refits: its model u from their difference against that of their noise.
double model_u(const Estimate& low, const Estimate& high) {
  const double difference = std::fabs(low.value - high.value);
  const double noise = std::sqrt(low.u * low.u + high.u * high.u);
  return difference > AGREEMENT * noise ? difference / 2 : 0;
}

double over(double model, double u) { return u > 0 ? model / u : 0; }

std::string digits(double x) { return float_text(x, std::chars_format::general, 2); }

// The refits on both sides of `f`, through `fit_side`; false when one fails.
template <typename Result>
bool refit(const Trace& trace, double f, const std::function<Result(const Side&)>& fit_side,
           const std::optional<std::vector<Complex>>& isolation, Result& low, Result& high,
           std::string& why) {
  const double start = trace.hz.front(), end = trace.hz.back();
  try {
    low = fit_side(side_of(trace, isolation, start, f + (end - f) / 2));
    high = fit_side(side_of(trace, isolation, f - (f - start) / 2, end));
  } catch (const ResonanceFitError& error) {
    why = std::string("a side of the window could not be refitted: ") + error.what();
    return false;
  }
  return true;
}

// The model u of both sides' trap fits against the whole window's u.
ModelShape shape_of(const TrapResult& low, const TrapResult& high, const TrapResult& r) {
  ModelShape shape;
  shape.known = true;
  shape.f = model_u(low.f0, high.f0);
  shape.Q_L = model_u(low.Q_L, high.Q_L);
  shape.Q0 = model_u(low.Q0, high.Q0);
  shape.A = model_u(low.A, high.A);
  shape.Rp = model_u(low.Rp, high.Rp);
  shape.ratio = std::max({over(shape.f, r.f0.u), over(shape.Q_L, r.Q_L.u), over(shape.Q0, r.Q0.u),
                          over(shape.A, r.A.u), over(shape.Rp, r.Rp.u)});
  return shape;
}

// The same of a general resonance's.
ModelShape shape_of(const ResonanceResult& low, const ResonanceResult& high,
                    const ResonanceResult& r) {
  ModelShape shape;
  shape.known = true;
  shape.f = model_u(low.f_L, high.f_L);
  shape.Q_L = model_u(low.Q_L, high.Q_L);
  if (r.Q0 && low.Q0 && high.Q0) shape.Q0 = model_u(*low.Q0, *high.Q0);
  shape.ratio = std::max(
      {over(shape.f, r.f_L.u), over(shape.Q_L, r.Q_L.u), r.Q0 ? over(shape.Q0, r.Q0->u) : 0.0});
  return shape;
}

}  // namespace

ModelShape trap_model_shape(const Trace& trace, const TrapOptions& options, const TrapResult& r) {
  ModelShape shape;
  TrapResult low, high;
  const std::function<TrapResult(const Side&)> fit_side = [&](const Side& side) {
    TrapOptions o = options;
    o.isolation = side.isolation;
    return fit_trap(side.trace, o);
  };
  if (!refit(trace, r.f0.value, fit_side, options.isolation, low, high, shape.why)) return shape;
  return shape_of(low, high, r);
}

ModelShape resonance_model_shape(const Trace& trace, ResonanceType type,
                                 const ResonanceOptions& options, const ResonanceResult& r) {
  ModelShape shape;
  ResonanceResult low, high;
  const std::function<ResonanceResult(const Side&)> fit_side = [&](const Side& side) {
    ResonanceOptions o = options;
    o.isolation = side.isolation;
    return fit_resonance(side.trace, type, o);
  };
  if (!refit(trace, r.f_L.value, fit_side, options.isolation, low, high, shape.why)) return shape;
  return shape_of(low, high, r);
}

namespace {

// The scalar sweep's points within [low, high] Hz.
ScalarTrace scalar_side(const ScalarTrace& trace, double low, double high) {
  ScalarTrace side;
  side.reference_ohm = trace.reference_ohm;
  for (std::size_t i = 0; i < trace.hz.size(); ++i)
    if (trace.hz[i] >= low && trace.hz[i] <= high) {
      side.hz.push_back(trace.hz[i]);
      side.dB.push_back(trace.dB[i]);
    }
  return side;
}

// Both sides' refits by `fit_side`, as refit does for a complex trace; false when one fails.
template <typename Result>
bool scalar_refit(const ScalarTrace& trace, double f,
                  const std::function<Result(const ScalarTrace&)>& fit_side, Result& low,
                  Result& high, std::string& why) {
  const double start = trace.hz.front(), end = trace.hz.back();
  try {
    low = fit_side(scalar_side(trace, start, f + (end - f) / 2));
    high = fit_side(scalar_side(trace, f - (f - start) / 2, end));
  } catch (const ResonanceFitError& error) {
    why = std::string("a side of the window could not be refitted: ") + error.what();
    return false;
  }
  return true;
}

}  // namespace

ModelShape scalar_trap_model_shape(const ScalarTrace& trace, std::optional<double> C,
                                   const TrapResult& r) {
  ModelShape shape;
  TrapResult low, high;
  const std::function<TrapResult(const ScalarTrace&)> fit_side = [&](const ScalarTrace& side) {
    return fit_scalar_trap(side, C);
  };
  if (!scalar_refit(trace, r.f0.value, fit_side, low, high, shape.why)) return shape;
  return shape_of(low, high, r);
}

ModelShape scalar_resonance_model_shape(const ScalarTrace& trace, ResonanceType type,
                                        std::optional<double> thru_gain, const ResonanceResult& r) {
  ModelShape shape;
  ResonanceResult low, high;
  const std::function<ResonanceResult(const ScalarTrace&)> fit_side = [&](const ScalarTrace& side) {
    return fit_scalar_resonance(side, type, thru_gain);
  };
  if (!scalar_refit(trace, r.f_L.value, fit_side, low, high, shape.why)) return shape;
  return shape_of(low, high, r);
}

std::vector<TraceWarning> shape_warnings(const std::vector<TraceWarning>& warnings,
                                         const ModelShape& shape, const Trace& trace,
                                         double rms_residual, double size) {
  std::vector<TraceWarning> kept;
  // Without the refits the residuals' own test is all there is to go by.
  for (const TraceWarning& w : warnings)
    if (w.kind != TraceWarning::Kind::RESIDUAL_PATTERN || !shape.known) kept.push_back(w);
  const auto add = [&](const std::string& message) {
    kept.push_back({TraceWarning::Kind::RESIDUAL_PATTERN, message, std::nullopt});
  };
  const std::vector<double> centres = separate_extremes(trace);
  if (centres.size() >= 2)
    add("the window holds " + std::to_string(centres.size()) +
        " resonances: fit a window around one (--from, --to)");
  if (shape.known && shape.ratio > 1)
    add("the model lacks a shape the data have: refits on the two sides of the window move a "
        "result by " +
        digits(shape.ratio) + " times its statistical u (the model u beside it)");
  if (size > 0 && rms_residual > LARGE_RESIDUAL * size)
    add("the RMS residual is " + digits(100 * rms_residual / size) +
        " % of the resonance's size: the data are distorted or very noisy, and the results "
        "rest on the model's shape");
  return kept;
}

}  // namespace keplo
