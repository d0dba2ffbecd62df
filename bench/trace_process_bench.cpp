// `keplo trace` as whole processes on traps of 401 and 10,001 points made by tools/make_trace:
// the wall time from fork to exit (reading the file, the fit, the report) and the peak memory,
// beside the floor of `keplo --version`, a process that does nothing. keplo_trace_bench has the
// fit alone, in-process.
//
//   keplo_trace_process_bench [--keplo PATH] [--make-trace PATH]

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "timed_process.h"

namespace {

constexpr int RUNS = 21;  // the median of these
constexpr long SIZES[] = {401, 10'001};

using keplo::bench::TimedRun;

void print(const char* what, const TimedRun& run) {
  std::printf("%-34s %8.2f ms %8.1f MiB\n", what, run.seconds * 1e3,
              static_cast<double>(run.peak_kib) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path build = std::filesystem::absolute(argv[0]).parent_path() / "..";
  std::string keplo = (build / "keplo").lexically_normal();
  std::string make_trace = (build / "make_trace").lexically_normal();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--keplo")
      keplo = argv[i + 1];
    else if (option == "--make-trace")
      make_trace = argv[i + 1];
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s [--keplo PATH] [--make-trace PATH]\n", argv[0]);
    return 2;
  }
  char pattern[] = "/tmp/keplo-trace-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  std::printf("keplo trace FILE as a whole process, output to /dev/null, median of %d runs\n",
              RUNS);
  std::printf("%-34s %11s %12s\n", "", "wall time", "peak memory");
  print("keplo --version (the floor)",
        keplo::bench::median_run(RUNS, {keplo, "--version"}, "/dev/null"));
  int status = 0;
  for (long points : SIZES) {
    const std::string file = (dir / ("trap-" + std::to_string(points) + ".s2p")).string();
    const TimedRun made = keplo::bench::run_timed(
        {make_trace, "trap", "--points", std::to_string(points), "--noise", "-70", "--seed", "1"},
        file, "/dev/null");
    if (made.status != 0) {
      std::fprintf(stderr, "make_trace ended with status %d\n", made.status);
      status = 1;
      break;
    }
    for (const char* format : {"", "--json", "--svg=-"}) {
      std::vector<std::string> arguments = {keplo, "trace", file};
      if (*format) arguments.push_back(format);
      const TimedRun run = keplo::bench::median_run(RUNS, arguments, "/dev/null");
      if (run.status != 0) {
        std::fprintf(stderr, "keplo trace ended with status %d on %ld points\n", run.status,
                     points);
        status = 1;
        break;
      }
      const std::string what = "trace, " + std::to_string(points) + " points" +
                               (*format ? std::string(" ") + format : std::string());
      print(what.c_str(), run);
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}
