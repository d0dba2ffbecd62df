// The resonance fits for bench/versus_scipy.py, in-process:
//   keplo_resonance_bench fit FILE TYPE [RUNS]   the median seconds of fit_resonance on the file's
//                                                S21 (S11 for a .s1p), the file read once
//   keplo_resonance_bench bound [TRACES]         each type's RMSE of f_L, Q_L and Q0 over the
//                                                Cramer-Rao bound, at 1,001 points and -60 dB
// The bound comes from the generator's model differentiated numerically (synth/circle_bound.h),
// never from the fit's covariance.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fit/resonance_fit.h"
#include "store/touchstone.h"
#include "synth/circle_bound.h"
#include "synth/trace_synth.h"

namespace {

using keplo::ResonanceType;

constexpr double F_L = 1e9, Q_L = 1000, BETA = 0.5, THRU = 0.9;

ResonanceType type_named(const std::string& name) {
  for (ResonanceType t :
       {ResonanceType::NOTCH, ResonanceType::TRANSMISSION, ResonanceType::REFLECTION})
    if (name == keplo::type_name(t)) return t;
  std::fprintf(stderr, "keplo_resonance_bench: no type '%s'\n", name.c_str());
  std::exit(2);
}

int fit_file(const std::string& path, ResonanceType type, int runs) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const int ports = keplo::touchstone_ports(path);
  const keplo::Touchstone file = keplo::read_touchstone(
      text.str(), ports,
      ports == 1 ? keplo::TouchstoneParameter{1, 1} : keplo::TouchstoneParameter{2, 1});
  keplo::Trace trace;
  trace.hz = file.hz;
  for (std::size_t i = 0; i < file.hz.size(); ++i)
    trace.s.push_back(ports == 1 ? file.at(i, 1, 1) : file.at(i, 2, 1));
  std::vector<double> seconds;
  keplo::ResonanceResult r;
  for (int k = 0; k < runs; ++k) {
    const auto start = std::chrono::steady_clock::now();
    r = keplo::fit_resonance(trace, type, {THRU, {}});
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(seconds.begin(), seconds.begin() + runs / 2, seconds.end());
  std::printf("%.6f %.10g %.10g\n", seconds[static_cast<std::size_t>(runs / 2)], r.f_L.value,
              r.Q_L.value);
  return 0;
}

int bounds(int traces) {
  for (ResonanceType type :
       {ResonanceType::NOTCH, ResonanceType::TRANSMISSION, ResonanceType::REFLECTION}) {
    keplo::CircleSpec c = keplo::circle_for(type, F_L, Q_L, BETA, std::polar(0.9, 0.5));
    const bool turning = type != ResonanceType::TRANSMISSION;
    c.phase_slope = turning ? 0.3 : 0;
    const double sigma = keplo::sigma_from_dB(-60), half = 3 * F_L / Q_L;
    const std::vector<double> hz = keplo::linear_grid(F_L - half, F_L + half, 1001);
    const std::array<double, 3> limit = keplo::circle_bound(type, c, hz, sigma, THRU, turning);
    const std::array<double, 3> true_value{F_L, Q_L, keplo::circle_q0(type, c, THRU)};
    std::array<double, 3> squares{};
    for (int k = 0; k < traces; ++k) {
      const keplo::Trace trace = keplo::synth_trace([&](double f) { return keplo::circle_s(c, f); },
                                                    hz, sigma, 31000 + std::uint64_t(k));
      const keplo::ResonanceResult r = keplo::fit_resonance(trace, type, {THRU, {}});
      const std::array<double, 3> value{r.f_L.value, r.Q_L.value, r.Q0 ? r.Q0->value : NAN};
      for (std::size_t i = 0; i < 3; ++i)
        squares[i] += (value[i] - true_value[i]) * (value[i] - true_value[i]);
    }
    std::printf("%s", keplo::type_name(type));
    for (std::size_t i = 0; i < 3; ++i)
      std::printf(" %.4f", std::sqrt(squares[i] / traces) / limit[i]);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fit" && argc >= 4)
    return fit_file(argv[2], type_named(argv[3]), argc > 4 ? std::atoi(argv[4]) : 5);
  if (mode == "bound") return bounds(argc > 2 ? std::atoi(argv[2]) : 400);
  std::fprintf(stderr, "usage: keplo_resonance_bench fit FILE TYPE [RUNS] | bound [TRACES]\n");
  return 2;
}
