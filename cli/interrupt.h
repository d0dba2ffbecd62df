#pragma once
// Ctrl+C (and SIGTERM, SIGHUP) during an acquisition: while an InterruptGuard lives, these signals
// only set a flag, which the acquisition loop reads at least every tenth of a second; it then
// stops, the port is closed and put back as it was, and the command exits 130
// (ExitStatus::INTERRUPTED). The handlers found are put back when the guard goes.

#include <signal.h>

#include <csignal>

namespace keplo {

class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  const volatile std::sig_atomic_t* flag() const;
  bool interrupted() const { return *flag() != 0; }

 private:
  struct sigaction previous_[3];
};

}  // namespace keplo
