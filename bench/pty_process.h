#pragma once
// One program run in a pseudo-terminal of its own, as a terminal emulator would run it: the
// benchmark holds the master side, the program has the slave as its controlling terminal.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty.h"
#include "support/temp_dir.h"

namespace keplo::bench {

using Clock = std::chrono::steady_clock;

// Milliseconds from `start` until now.
double ms_since(Clock::time_point start);

// What the kernel counted for a child, read when it was reaped.
struct Usage {
  double cpu_seconds = 0;   // user + system
  long peak_rss_bytes = 0;  // ru_maxrss, in bytes on every system
  int status = 0;           // as from waitpid
};

// An empty directory, removed with what is in it: the test kit's.
using TempDir = test::TempDir;

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the path of the program
  std::string directory;          // its working directory
  std::vector<std::string> env;   // NAME=value, the whole environment
  int rows = 30, columns = 80;
};

class PtyProcess {
 public:
  // Forks and execs at once; started() is the moment just before the fork.
  explicit PtyProcess(const Launch& launch);
  ~PtyProcess();  // a child still running is killed and reaped
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  Clock::time_point started() const { return started_; }
  pid_t pid() const { return pid_; }

  void send(std::string_view bytes);
  // The bytes up to and including the next `marker`.
  std::string read_through(std::string_view marker);
  // Everything from the next byte on until nothing more arrives for quiet_ms.
  std::string read_until_quiet(int quiet_ms);
  // The next `count` bytes.
  std::string read_bytes(std::size_t count);
  // Whatever arrives within timeout_ms; waits the whole time.
  std::string collect_for(int timeout_ms);
  // The peak resident set of the program's own image so far, where the system tells it
  // (Linux: VmHWM). Unlike ru_maxrss it leaves out the benchmark's image the fork copied.
  std::optional<long> peak_rss_bytes() const;
  // Waits for the program to end, reading what it still writes, and reaps it.
  Usage finish();

 private:
  // One poll and read into pending_; false when nothing came within timeout_ms.
  bool fill(int timeout_ms);
  [[noreturn]] void fail(const std::string& what) const;

  // The slave is held open so that the program's last bytes are never lost to a hang-up.
  test::Pty pty_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  Clock::time_point started_;
  std::string pending_;
};

}  // namespace keplo::bench
