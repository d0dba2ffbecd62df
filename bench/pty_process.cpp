/*
 * Runs a program on the slave side of a pseudo-terminal and talks to it through the master side.
 * The constructor forks and execs; send writes to the master, and fill, the one place that reads
 * it, appends what arrives to pending_. The read functions take their bytes from pending_, so what
 * arrives beyond one request waits for the next. finish reaps the child and sets reaped_, which
 * tells the destructor that there is nothing left to kill.
 */
#include "pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/printable.h"

namespace keplo::bench {

namespace {

// Only against a hang: no figure depends on it.
constexpr int GUARD_MS = 5000;

// Takes errno as it stands, so call it straight after the failed call, before anything that may
// change errno.
[[noreturn]] void system_failure(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The end of a string as escaped text, for a failure message.
std::string printable_tail(const std::string& bytes) {
  // Of 200 bytes this keeps those from 140 on; a string of 60 or fewer is shown whole.
  const std::size_t from = bytes.size() > 60 ? bytes.size() - 60 : 0;
  return test::printable(std::string_view(bytes).substr(from));
}

long ru_maxrss_bytes(const rusage& usage) {
#ifdef __APPLE__
  return usage.ru_maxrss;  // bytes on macOS
#else
  return usage.ru_maxrss * 1024L;  // KiB on Linux and the BSDs
#endif
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

PtyProcess::PtyProcess(const Launch& launch) : pty_(launch.rows, launch.columns) {
  // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
  std::vector<char*> argv, envp;
  // The pointers borrow the strings inside launch, which must stay unchanged until the execve.
  for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : launch.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* directory = launch.directory.c_str();

  started_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) system_failure("fork");
  if (pid_ == 0) {
    // The order matters: TIOCSCTTY needs a session leader without a controlling terminal, which
    // setsid makes of the child. _exit leaves the stdio buffers copied from the parent unflushed;
    // 126 means a failed setup, 127 a failed exec.
    if (setsid() < 0 || ioctl(pty_.slave(), TIOCSCTTY, 0) != 0) _exit(126);
    for (int fd = 0; fd <= 2; ++fd)
      if (dup2(pty_.slave(), fd) < 0) _exit(126);
    // Done before execve, so a relative argv[0] is looked up from this directory.
    if (chdir(directory) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

PtyProcess::~PtyProcess() {
  // Once reaped, the pid may belong to another process and must not be signalled.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
}

void PtyProcess::fail(const std::string& what) const {
  throw std::runtime_error(what + " (pid " + std::to_string(pid_) + "; last bytes: \"" +
                           printable_tail(pending_) + "\")");
}

void PtyProcess::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(pty_.master(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      system_failure("write to the pty");
    }
    // A write may take only part of the bytes; the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PtyProcess::fill(int timeout_ms) {
  pollfd p{pty_.master(), POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) {
    // True here adds no bytes, so callers recheck their own condition and the time left.
    if (errno == EINTR) return true;
    system_failure("poll");
  }
  if (ready == 0) return false;
  char buffer[1 << 16];
  ssize_t n = read(pty_.master(), buffer, sizeof buffer);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return true;
    fail(std::string("reading the pty: ") + std::strerror(errno));
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string PtyProcess::read_through(std::string_view marker) {
  std::size_t searched = 0;
  const Clock::time_point begin = Clock::now();
  for (;;) {
    std::size_t at = pending_.find(marker, searched);
    if (at != std::string::npos) {
      std::size_t end = at + marker.size();
      std::string out = pending_.substr(0, end);
      pending_.erase(0, end);
      return out;
    }
    // Only the last marker.size() - 1 bytes can begin a marker still incomplete: with 100 bytes
    // pending and a marker of 4, the next search starts at 97.
    if (pending_.size() >= marker.size()) searched = pending_.size() - marker.size() + 1;
    // Counted from begin, so all arrivals share one limit. fill must not get a negative timeout,
    // with which poll would wait forever.
    int left = GUARD_MS - static_cast<int>(ms_since(begin));
    if (left <= 0 || !fill(left)) fail("no end of frame within 5 s");
  }
}

std::string PtyProcess::read_until_quiet(int quiet_ms) {
  const Clock::time_point begin = Clock::now();
  while (pending_.empty()) {
    int left = GUARD_MS - static_cast<int>(ms_since(begin));
    if (left <= 0 || !fill(left)) fail("no output within 5 s");
  }
  // Each arrival starts the quiet_ms wait afresh, so steady output is ended only by the guard.
  while (fill(quiet_ms)) {
    if (ms_since(begin) > GUARD_MS) fail("output without a pause for 5 s");
  }
  std::string out;
  out.swap(pending_);
  return out;
}

std::string PtyProcess::read_bytes(std::size_t count) {
  const Clock::time_point begin = Clock::now();
  while (pending_.size() < count) {
    int left = GUARD_MS - static_cast<int>(ms_since(begin));
    if (left <= 0 || !fill(left)) fail("fewer bytes than expected within 5 s");
  }
  std::string out = pending_.substr(0, count);
  pending_.erase(0, count);
  return out;
}

std::string PtyProcess::collect_for(int timeout_ms) {
  const Clock::time_point begin = Clock::now();
  // The result of fill is not needed, as the clock alone ends the loop. With a timeout of 0
  // nothing is read and only what was already pending is returned.
  for (int left = timeout_ms; left > 0; left = timeout_ms - static_cast<int>(ms_since(begin)))
    fill(left);
  std::string out;
  out.swap(pending_);
  return out;
}

std::optional<long> PtyProcess::peak_rss_bytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  // Without such a file getline fails at once and the result is nullopt. A line "VmHWM: 1234 kB"
  // gives 1234 * 1024 = 1263616.
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    long kib = std::strtol(line.c_str() + 6, nullptr, 10);
    if (kib > 0) return kib * 1024L;
  }
  return std::nullopt;
}

Usage PtyProcess::finish() {
  const Clock::time_point begin = Clock::now();
  int status = 0;
  rusage usage{};
  for (;;) {
    // WNOHANG lets the loop go on reading: a child blocked on a full pty would never exit. A
    // result of 0 means that it is still running.
    pid_t done = wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) system_failure("wait4");
    if (ms_since(begin) > GUARD_MS) fail("the program did not end within 5 s");
    fill(10);  // keeps the pty drained while the program writes its last bytes
  }
  reaped_ = true;
  Usage u;
  u.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  u.peak_rss_bytes = ru_maxrss_bytes(usage);
  u.status = status;
  return u;
}

}  // namespace keplo::bench
