// The resonance fits for bench/versus_scipy.py, in-process:
//   keplo_resonance_bench fit FILE TYPE [RUNS]   the median seconds of fit_resonance on the file's
//                                                S21 (S11 for a .s1p), the file read once
//   keplo_resonance_bench bound [TRACES]         each type's RMSE of f_L, Q_L and Q0 over the
//                                                Cramer-Rao bound, at 1,001 points and -60 dB
// The bound comes from the generator's model (synth/trace_synth.h) differentiated numerically
// here, never from the fit's covariance.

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
#include "synth/trace_synth.h"

namespace {

using keplo::Complex;
using keplo::ResonanceType;

constexpr double F_L = 1e9, Q_L = 1000, BETA = 0.5, THRU = 0.9;
constexpr std::size_t N = 7;  // f_L, Q_L, S_D (2), D (2), tau
using Vector = std::array<double, N>;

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

keplo::CircleSpec spec_of(const Vector& v) {
  return {v[0], v[1], {v[2], v[3]}, {v[4], v[5]}, v[6]};
}

double q0_of(ResonanceType type, const Vector& v) {
  const double D = std::hypot(v[4], v[5]);
  const double g = type == ResonanceType::TRANSMISSION ? THRU : std::hypot(v[2], v[3]);
  return v[1] / (1 - D / g / (type == ResonanceType::REFLECTION ? 2 : 1));
}

// Gauss-Jordan inverse of a small symmetric positive definite matrix.
std::vector<double> inverse(std::vector<double> a, std::size_t n) {
  std::vector<double> b(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) b[i * n + i] = 1;
  for (std::size_t c = 0; c < n; ++c) {
    const double d = a[c * n + c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c * n + k] /= d;
      b[c * n + k] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r * n + c];
      for (std::size_t k = 0; k < n; ++k) {
        a[r * n + k] -= f * a[c * n + k];
        b[r * n + k] -= f * b[c * n + k];
      }
    }
  }
  return b;
}

std::array<double, 3> bound(ResonanceType type, const Vector& truth, const std::vector<double>& hz,
                            double sigma, std::size_t n) {
  Vector step{};
  for (std::size_t k = 0; k < N; ++k) step[k] = 1e-6 * std::max(std::fabs(truth[k]), 1e-3);
  step[0] = F_L / Q_L * 1e-5;
  std::vector<double> fisher(n * n, 0.0);
  std::vector<Complex> d(n);
  for (double f : hz) {
    for (std::size_t k = 0; k < n; ++k) {
      Vector up = truth, down = truth;
      up[k] += step[k];
      down[k] -= step[k];
      d[k] = (keplo::circle_s(spec_of(up), f) - keplo::circle_s(spec_of(down), f)) / (2 * step[k]);
    }
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k)
        fisher[j * n + k] +=
            2 / (sigma * sigma) * (d[j].real() * d[k].real() + d[j].imag() * d[k].imag());
  }
  const std::vector<double> c = inverse(fisher, n);
  std::vector<double> g(n);
  for (std::size_t k = 0; k < n; ++k) {
    Vector up = truth, down = truth;
    up[k] += step[k];
    down[k] -= step[k];
    g[k] = (q0_of(type, up) - q0_of(type, down)) / (2 * step[k]);
  }
  double q0 = 0;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < n; ++k) q0 += g[j] * c[j * n + k] * g[k];
  return {std::sqrt(c[0]), std::sqrt(c[n + 1]), std::sqrt(q0)};
}

int bounds(int traces) {
  for (ResonanceType type :
       {ResonanceType::NOTCH, ResonanceType::TRANSMISSION, ResonanceType::REFLECTION}) {
    keplo::CircleSpec c = keplo::circle_for(type, F_L, Q_L, BETA, std::polar(0.9, 0.5));
    const bool turning = type != ResonanceType::TRANSMISSION;
    c.phase_slope = turning ? 0.3 : 0;
    const Vector truth{c.f_L,
                       c.Q_L,
                       c.leakage.real(),
                       c.leakage.imag(),
                       c.diameter.real(),
                       c.diameter.imag(),
                       c.phase_slope};
    const double sigma = keplo::sigma_from_dB(-60), half = 3 * F_L / Q_L;
    const std::vector<double> hz = keplo::linear_grid(F_L - half, F_L + half, 1001);
    const std::array<double, 3> limit = bound(type, truth, hz, sigma, turning ? N : N - 1);
    const std::array<double, 3> true_value{F_L, Q_L, q0_of(type, truth)};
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
