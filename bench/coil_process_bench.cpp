// `keplo coil` as whole processes on synthetic series sweeps of a 10 uH / 5 pF coil (0.3 to 1.6
// times its resonance, noise 1e-3 on S11 and 3e-4 on S21) of 1,001 to 100,001 points: the wall
// time from fork to exit (reading the file, the fit, the report) and the peak memory, and the
// time per thousand points, which is flat when the time is linear.
//
//   keplo_coil_process_bench [--keplo PATH]   runs PATH coil FILE (by default keplo_coil_probe,
//                                             the command's function as a program of its own)

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "synth/coil_synth.h"
#include "synth/trace_synth.h"
#include "timed_process.h"

namespace {

constexpr int RUNS = 21;  // the median of these
constexpr std::size_t SIZES[] = {1'001, 10'001, 100'001};

using keplo::bench::TimedRun;

// The sweep as a version 1 file in RI, every digit.
void write_sweep(const std::string& path, std::size_t points) {
  const keplo::CoilSpec coil{keplo::CoilModel::WOUND, {10e-6, 5e-12, 0.5, 1.16e-3}, 50};
  const double f0 = *keplo::model_srf(coil.model, coil.p, 1e3, 1e10);
  const keplo::CoilSweepData d = keplo::synth_coil_sweep(
      coil, keplo::Connection::SERIES, keplo::linear_grid(0.3 * f0, 1.6 * f0, points), {}, {},
      {1e-3, 3e-4}, 1);
  std::ofstream out(path);
  out << "! synthetic coil\n# MHz S RI R 50\n";
  char line[300];
  for (std::size_t i = 0; i < d.hz.size(); ++i) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                  d.hz[i] / 1e6, d.s11[i].real(), d.s11[i].imag(), d.s21[i].real(), d.s21[i].imag(),
                  d.s21[i].real(), d.s21[i].imag(), d.s11[i].real(), d.s11[i].imag());
    out << line;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path here = std::filesystem::absolute(argv[0]).parent_path();
  std::vector<std::string> command = {(here / "keplo_coil_probe").lexically_normal().string()};
  if (argc == 3 && std::string(argv[1]) == "--keplo") {
    command = {argv[2], "coil"};
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--keplo PATH]\n", argv[0]);
    return 2;
  }
  char pattern[] = "/tmp/keplo-coil-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  std::printf("keplo coil FILE as a whole process, output to /dev/null, median of %d runs\n", RUNS);
  std::printf("%-30s %11s %14s %12s\n", "", "wall time", "per 1000 pts", "peak memory");
  int status = 0;
  for (std::size_t points : SIZES) {
    const std::string file = (dir / ("coil-" + std::to_string(points) + ".s2p")).string();
    write_sweep(file, points);
    for (const char* format : {"", "--json", "--svg=-"}) {
      std::vector<std::string> arguments = command;
      arguments.push_back(file);
      if (*format) arguments.push_back(format);
      const TimedRun run = keplo::bench::median_run(RUNS, arguments, "/dev/null");
      if (run.status != 0) {
        std::fprintf(stderr, "keplo coil ended with status %d on %zu points\n", run.status, points);
        status = 1;
        break;
      }
      const std::string what = "coil, " + std::to_string(points) + " points" +
                               (*format ? std::string(" ") + format : std::string());
      std::printf("%-30s %8.2f ms %11.3f ms %8.1f MiB\n", what.c_str(), run.seconds * 1e3,
                  run.seconds * 1e3 / (double(points) / 1000),
                  static_cast<double>(run.peak_kib) / 1024);
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}
