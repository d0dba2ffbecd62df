/*
 * Times a child process from just before the fork until wait4 has reaped it, and takes its peak
 * memory from the same call. median_run repeats this and returns one whole run, so its three
 * fields belong together.
 */
#include "timed_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace keplo::bench {

TimedRun run_timed(const std::vector<std::string>& arguments, const std::string& output,
                   const char* error) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  TimedRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    // Opened without O_CREAT, so the file must exist, as /dev/null does.
    if (error) dup2(open(error, O_WRONLY), STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  // A failed execv shows up here as status 127.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TimedRun median_run(int runs, const std::vector<std::string>& arguments, const char* error) {
  std::vector<TimedRun> all;
  for (int i = 0; i < runs; ++i) all.push_back(run_timed(arguments, "/dev/null", error));
  std::sort(all.begin(), all.end(),
            [](const TimedRun& a, const TimedRun& b) { return a.seconds < b.seconds; });
  // Of 21 runs this is index 10, with ten on either side; an even count gives the upper middle
  // one. runs must be at least 1.
  return all[all.size() / 2];
}

}  // namespace keplo::bench
