#pragma once
// Standard normal numbers from a generator whose sequence the standard fixes (Box-Muller), so a
// fixed-seed simulation is the same with every standard library.

#include <cmath>
#include <cstdint>
#include <random>

namespace keplo::test {

class Gauss {
 public:
  explicit Gauss(std::uint64_t seed) : engine_(seed) {}
  double operator()() {
    const double u1 = uniform(), u2 = uniform();
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * 3.14159265358979323846 * u2);
  }
  // Uniform in (0, 1).
  double uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53; }

 private:
  std::mt19937_64 engine_;
};

}  // namespace keplo::test
