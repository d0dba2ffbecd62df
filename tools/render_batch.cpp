// Prints what the main screen shows for many random measurement sets: the six value lines and the
// ten results, or the failure that ends the calculation. Built natively and to WebAssembly, where
// long double is another format, and the two outputs are compared (web/test/differential.test.mjs).
//
// Usage: render_batch COUNT [SEED]. One line per set: its number, the six values as float bits
// (C1 f1 A1 C2 f2 A2), then the screen's rows 7-9, 13-15, 17, 19 and 20, blanks squeezed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "coil/coil.h"
#include "coil/measurements.h"
#include "coil/run_failure.h"
#include "numeric/bit_cast.h"
#include "screen/main_screen.h"
#include "screen/text_screen.h"

namespace {

using keplo::Quantity;

constexpr Quantity QUANTITIES[] = {Quantity::C1, Quantity::f1, Quantity::A1,
                                   Quantity::C2, Quantity::f2, Quantity::A2};
constexpr int SHOWN_ROWS[] = {7, 8, 9, 13, 14, 15, 17, 19, 20};

// splitmix64: integer arithmetic only, so both builds draw the same sets.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// A float of random sign and fraction whose biased exponent is below `exponents` past `first`:
// exact on every platform. The draws are sequenced, as function arguments would not be.
float from_bits(Random& random, std::uint32_t first, std::uint32_t exponents) {
  const std::uint32_t sign = random.below(2);
  const std::uint32_t exponent = first + random.below(exponents);
  const std::uint32_t fraction = random.below(1u << 23);
  return keplo::bit_cast<float>((sign << 31) | (exponent << 23) | fraction);
}

// Tenths in [low, high): what a bench reading typed with one decimal looks like. The division is
// one correctly rounded float operation on both builds.
float tenths(Random& random, std::uint32_t low, std::uint32_t high) {
  return static_cast<float>(low + random.below(high - low)) / 10.0f;
}

float ordinary(Random& random, Quantity q) {
  switch (q) {
    case Quantity::C1:
    case Quantity::C2: return tenths(random, 100, 100000);  // 10 pF to 10 nF
    case Quantity::f1:
    case Quantity::f2: return tenths(random, 10, 50000);  // 1 kHz to 5 MHz
    case Quantity::A1:
    case Quantity::A2: return tenths(random, 1, 600);  // 0.1 to 60 dB
  }
  return 0;
}

// One value of a set: mostly bench values, and every kind of edge the form accepts.
float value(Random& random, Quantity q) {
  switch (random.below(12)) {
    case 0: return 0.0f;
    case 1: return -ordinary(random, q);
    case 2: return from_bits(random, 100, 155);                 // huge, up to the largest float
    case 3: return from_bits(random, 0, 28);                    // tiny, subnormals included
    case 4: return from_bits(random, 0, 255);                   // any finite float
    case 5: return static_cast<float>(random.below(10000000));  // whole numbers to 7 digits
    case 6: return tenths(random, 1, 20) / 1000.0f;             // thousandths: shallow notches
    default: return ordinary(random, q);
  }
}

keplo::MeasurementSet random_set(Random& random) {
  keplo::MeasurementSet m;
  const bool bench = random.below(2) == 0;
  for (Quantity q : QUANTITIES) {
    keplo::field_of(m, q) = bench ? ordinary(random, q) : value(random, q);
  }
  // Equal pairs take the calculation's adjustment path.
  switch (random.below(8)) {
    case 0: m.f2 = m.f1; break;
    case 1: m.C2 = m.C1; break;
    case 2: m.A2 = m.A1; break;
    default: break;
  }
  return m;
}

std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string render(keplo::MeasurementSet m) {
  keplo::TextScreen screen;
  screen.set_graphics_mode();
  for (Quantity q : QUANTITIES) keplo::show_value_line(screen, q, m);
  keplo::CoilResults results;
  std::string failure;
  try {
    keplo::compute_results(m, results);
  } catch (const keplo::RunFailure& error) {
    failure = " | " + error.message() + " in " + error.where();
  }
  keplo::show_results(screen, results);  // what was stored before a failure, zeros after it
  std::string line;
  for (int row : SHOWN_ROWS) line += " | " + squeezed(screen.row_text(row));
  return line + failure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: render_batch COUNT [SEED]\n", stderr);
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  const std::uint64_t seed = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;
  Random random(seed);
  for (long i = 0; i < count; ++i) {
    const keplo::MeasurementSet m = random_set(random);
    std::printf("%ld", i);
    for (Quantity q : QUANTITIES) {
      std::printf(" %08x", keplo::bit_cast<std::uint32_t>(keplo::field_of(m, q)));
    }
    std::printf("%s\n", render(m).c_str());
  }
  return 0;
}
