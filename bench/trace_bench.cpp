// The resonance fits on synthetic traces of 401 and 10,001 points, in-process: the median time
// of a fit (the trace made once, outside the clock). `keplo trace` adds its reading and writing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fit/resonance_fit.h"
#include "fit/trap_fit.h"
#include "synth/trace_synth.h"

namespace {

constexpr int RUNS = 21;  // the median of these
constexpr std::size_t SIZES[] = {401, 10'001};

double median_ms(const std::function<void()>& fit) {
  std::vector<double> ms;
  for (int i = 0; i < RUNS; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fit();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::nth_element(ms.begin(), ms.begin() + RUNS / 2, ms.end());
  return ms[RUNS / 2];
}

}  // namespace

int main() {
  using namespace keplo;
  std::printf("%-14s %8s %10s\n", "type", "points", "ms a fit");
  for (std::size_t points : SIZES) {
    const TrapSpec trap;
    const double f0 = trap_resonance_hz(trap);
    const Trace t = synth_trace([&](double f) { return trap_s21(trap, f); },
                                linear_grid(0.9 * f0, 1.1 * f0, points), sigma_from_dB(-70), 1);
    std::printf("%-14s %8zu %10.3f\n", "trap", points, median_ms([&] { fit_trap(t); }));
    for (ResonanceType type :
         {ResonanceType::NOTCH, ResonanceType::TRANSMISSION, ResonanceType::REFLECTION}) {
      CircleSpec c = circle_for(type, 1e9, 1000, 0.5, std::polar(0.9, 0.5));
      c.phase_slope = type == ResonanceType::TRANSMISSION ? 0 : 0.3;
      const Trace r = synth_trace([&](double f) { return circle_s(c, f); },
                                  linear_grid(0.997e9, 1.003e9, points), sigma_from_dB(-60), 1);
      std::printf("%-14s %8zu %10.3f\n", type_name(type), points, median_ms([&] {
                    fit_resonance(r, type, {0.9, {}});
                  }));
    }
  }
  return 0;
}
