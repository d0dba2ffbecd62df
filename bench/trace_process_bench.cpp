// `keplo trace` as whole processes on traps of 401 and 10,001 points made by tools/make_trace:
// the wall time from fork to exit (reading the file, the fit, the report) and the peak memory,
// beside the floor of `keplo --version`, a process that does nothing. keplo_trace_bench has the
// fit alone, in-process.
//
//   keplo_trace_process_bench [--keplo PATH] [--make-trace PATH]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int RUNS = 21;  // the median of these
constexpr long SIZES[] = {401, 10'001};

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

// Runs `arguments` with standard output to `output` (a path), standard error to /dev/null.
Run run_process(const std::vector<std::string>& arguments, const std::string& output) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Run median_run(const std::vector<std::string>& arguments) {
  std::vector<Run> runs;
  for (int i = 0; i < RUNS; ++i) runs.push_back(run_process(arguments, "/dev/null"));
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  return runs[RUNS / 2];
}

void print(const char* what, const Run& run) {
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
    if (option == "--keplo") keplo = argv[i + 1];
    else if (option == "--make-trace") make_trace = argv[i + 1];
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
  print("keplo --version (the floor)", median_run({keplo, "--version"}));
  int status = 0;
  for (long points : SIZES) {
    const std::string file = (dir / ("trap-" + std::to_string(points) + ".s2p")).string();
    const Run made = run_process({make_trace, "trap", "--points", std::to_string(points),
                                  "--noise", "-70", "--seed", "1"},
                                 file);
    if (made.status != 0) {
      std::fprintf(stderr, "make_trace ended with status %d\n", made.status);
      status = 1;
      break;
    }
    for (const char* format : {"", "--json", "--svg=-"}) {
      std::vector<std::string> arguments = {keplo, "trace", file};
      if (*format) arguments.push_back(format);
      const Run run = median_run(arguments);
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
