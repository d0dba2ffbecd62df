#pragma once
// A whole process timed from fork to exit, with its peak memory: what the benchmarks of the real
// executable measure.

#include <string>
#include <vector>

namespace keplo::bench {

struct TimedRun {
  double seconds = 0;  // wall time from fork to exit
  long peak_kib = 0;   // the child's peak resident memory
  int status = -1;     // its exit status, -1 when a signal ended it
};

// Runs `arguments` (the first a path) with standard output to the file `output`, and standard
// error to `error` when it is given (else to this program's).
TimedRun run_timed(const std::vector<std::string>& arguments, const std::string& output,
                   const char* error = nullptr);

// The run of median wall time among `runs` runs, standard output to /dev/null.
TimedRun median_run(int runs, const std::vector<std::string>& arguments,
                    const char* error = nullptr);

}  // namespace keplo::bench
