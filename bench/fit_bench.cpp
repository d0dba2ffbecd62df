// `keplo fit` on tables of 10,000, 100,000 and 1,000,000 lines: the real executable, its wall
// time, time per line and peak memory, to show that reading and fitting take linear time.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "timed_process.h"

namespace {

constexpr int RUNS = 3;  // the median of these
constexpr long SIZES[] = {10'000, 100'000, 1'000'000};
constexpr double L_UH = 100;
constexpr double CO_PF = 10;
constexpr double PI = 3.14159265358979323846;

// A coil measured over and over with capacitors from 10 pF to 10 nF, the notch read with
// 50 ppm of noise: every line a plausible measurement.
void write_table(const std::string& path, long lines) {
  std::ofstream out(path);
  std::mt19937 random(20261222);
  std::uniform_real_distribution<double> capacitor(std::log(10.0), std::log(10000.0));
  std::normal_distribution<double> noise(0, 50e-6);
  out << "C [pF], f [kHz], A [dB]\n";
  char line[96];
  for (long i = 0; i < lines; ++i) {
    const double C = std::exp(capacitor(random));
    const double f = 1e6 / (2 * PI * std::sqrt(L_UH * (C + CO_PF))) * (1 + noise(random));
    std::snprintf(line, sizeof line, "%.2f, %.3f, %.1f\n", C, f, 20 + 5 * std::log10(C / 100));
    out << line;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string keplo =
      (std::filesystem::absolute(argv[0]).parent_path() / ".." / "keplo").lexically_normal();
  if (argc == 3 && std::string(argv[1]) == "--keplo")
    keplo = argv[2];
  else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--keplo PATH]\n", argv[0]);
    return 2;
  }
  const keplo::test::TempDir work;
  const std::filesystem::path dir = work.path();

  std::printf("keplo fit TABLE, standard output to /dev/null, median of %d runs\n", RUNS);
  std::printf("%10s %10s %14s %12s\n", "lines", "time", "time per line", "peak memory");
  std::vector<double> per_line;
  int status = 0;
  for (long lines : SIZES) {
    const std::string table = (dir / ("table-" + std::to_string(lines) + ".csv")).string();
    write_table(table, lines);
    const keplo::bench::TimedRun run = keplo::bench::median_run(RUNS, {keplo, "fit", table});
    std::filesystem::remove(table);
    if (run.status != 0) {
      std::fprintf(stderr, "keplo fit ended with status %d on %ld lines\n", run.status, lines);
      status = 1;
      break;
    }
    per_line.push_back(run.seconds / static_cast<double>(lines));
    std::printf("%10ld %8.1f ms %11.2f us %8.1f MiB\n", lines, run.seconds * 1e3,
                per_line.back() * 1e6, static_cast<double>(run.peak_kib) / 1024);
  }
  // The shortest table also carries the start-up and the page faults of a fresh process, so
  // the two long ones decide: equal times per line are linear, a growing one would not be.
  if (per_line.size() == std::size(SIZES))
    std::printf("time per line at 1,000,000 lines / at 100,000 lines: %.2f (1 is linear time)\n",
                per_line[2] / per_line[1]);
  return status;
}
