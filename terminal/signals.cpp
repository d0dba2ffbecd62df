#include "terminal/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "terminal/tty.h"

namespace keplo::signals {

namespace {

// Ended from outside: restore, then exit without saving with status 128 + signal.
constexpr std::array<int, 4> EXIT_SIGNALS = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// A fault of the program: restore, then the signal's own end (a core dump where enabled).
constexpr std::array<int, 5> CRASH_SIGNALS = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Noted for the wait loop.
constexpr std::array<int, 3> OTHER_SIGNALS = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr std::size_t HANDLED = EXIT_SIGNALS.size() + CRASH_SIGNALS.size() + OTHER_SIGNALS.size();

// What the handlers need, and nothing more.
volatile sig_atomic_t g_installed = 0;
volatile sig_atomic_t g_taken = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_woken = 0;  // set before each byte into the self-pipe
int g_in_fd = -1;
int g_out_fd = -1;
termios g_saved{};
int g_wake[2] = {-1, -1};
std::array<struct sigaction, HANDLED> g_previous{};
std::terminate_handler g_previous_terminate = nullptr;

void wake() {
  int saved_errno = errno;
  g_woken = 1;
  char byte = 0;
  [[maybe_unused]] ssize_t n = write(g_wake[1], &byte, 1);  // full pipe: a wake is pending anyway
  errno = saved_errno;
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_exit_signal(int sig) {
  restore_terminal();
  _exit(128 + sig);
}

void on_crash_signal(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);  // a fault that returns here faults again, now with the default action
}

void set_handler(int sig, void (*handler)(int), struct sigaction* previous);

void on_stop_signal(int) {
  int saved_errno = errno;
  restore_terminal();
  signal(SIGTSTP, SIG_DFL);
  unblock(SIGTSTP);
  raise(SIGTSTP);  // stopped here until SIGCONT
  // The kernel drops a default SIGTSTP in a process group without a job-control shell (a program
  // started directly in a tmux pane). SIGTSTP only comes from outside, since raw mode turns Ctrl+Z
  // into a key, so the sender asked for a stop: make it a real one. SIGCONT, blocked while this
  // handler runs, stays pending when the stop did happen.
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) == 0 && !sigismember(&pending, SIGCONT)) raise(SIGSTOP);
  set_handler(SIGTSTP, on_stop_signal, nullptr);
  g_continued = 1;
  wake();
  errno = saved_errno;
}

void on_continue(int) {
  g_continued = 1;
  wake();
}

void on_resize(int) {
  g_resized = 1;
  wake();
}

[[noreturn]] void on_terminate() {
  restore_terminal();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void restore_at_exit() { restore_terminal(); }

void set_handler(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // a handler is never interrupted by another
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, previous);
}

template <typename F>
void for_each_handled(F f) {
  std::size_t i = 0;
  for (int sig : EXIT_SIGNALS) f(sig, on_exit_signal, i++);
  for (int sig : CRASH_SIGNALS) f(sig, on_crash_signal, i++);
  f(SIGTSTP, on_stop_signal, i++);
  f(SIGCONT, on_continue, i++);
  f(SIGWINCH, on_resize, i++);
}

void make_wake_pipe() {
  if (pipe(g_wake) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  for (int fd : g_wake) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

// Every signal held off for the life of one object.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~AllSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

void install(int in_fd, int out_fd, const termios& saved) {
  if (g_installed) throw std::logic_error("the terminal is already taken");
  make_wake_pipe();
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_saved = saved;
  g_resized = 0;
  g_continued = 0;
  for_each_handled([](int sig, void (*handler)(int), std::size_t i) {
    set_handler(sig, handler, &g_previous[i]);
  });
  g_previous_terminate = std::set_terminate(on_terminate);
  static bool exit_hook_registered = false;  // atexit cannot be undone: register once
  if (!exit_hook_registered) exit_hook_registered = std::atexit(restore_at_exit) == 0;
  g_installed = 1;
}

void uninstall() {
  if (!g_installed) return;
  for_each_handled(
      [](int sig, void (*)(int), std::size_t i) { sigaction(sig, &g_previous[i], nullptr); });
  std::set_terminate(g_previous_terminate);
  g_previous_terminate = nullptr;
  for (int& fd : g_wake) {
    close(fd);
    fd = -1;
  }
  g_installed = 0;
}

bool installed() { return g_installed != 0; }

void take_terminal(const termios& raw) {
  AllSignalsBlocked blocked;
  g_taken = 1;
  tcsetattr(g_in_fd, TCSANOW, &raw);
  tty::write_all(g_out_fd, tty::TAKE_SEQUENCE);
}

void restore_terminal() {
  // Held off: a signal in the middle must not leave the terminal half restored. SIGTTOU held off
  // also lets a process in the background put the settings back instead of being stopped.
  AllSignalsBlocked blocked;
  if (!g_taken) return;
  g_taken = 0;
  tty::write_all(g_out_fd, tty::RESTORE_SEQUENCE);
  tcsetattr(g_in_fd, TCSANOW, &g_saved);
}

bool terminal_taken() { return g_taken != 0; }

int wake_fd() { return g_wake[0]; }

Events take_events() {
  // Nothing noted: the pipe is empty, and a read to find that out would cost a system call on
  // every key. A wake that comes after the flag is cleared sets it again for the next call.
  if (!g_woken) return Events{};
  g_woken = 0;
  char buffer[64];
  while (g_wake[0] >= 0 && read(g_wake[0], buffer, sizeof buffer) > 0) {
  }
  Events events;
  if (g_resized) {
    g_resized = 0;
    events.resized = true;
  }
  if (g_continued) {
    g_continued = 0;
    events.continued = true;
  }
  return events;
}

}  // namespace keplo::signals
