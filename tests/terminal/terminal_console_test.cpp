// The console on a real pseudo-terminal. Each test runs the program side in processes of its
// own, as a shell would: a session leader that owns the terminal and watches its job, and the
// job itself in the foreground process group, so that job control (stop and continue) works.

#include "terminal/terminal_console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "coil/measurements.h"
#include "screen/main_screen.h"
#include "support/pty.h"
#include "terminal/tty.h"

namespace keplo {
namespace {

constexpr int GUARD_MS = 10000;  // only against a hang; no test depends on timing

using Scenario = std::function<void(TerminalConsole&, int report_fd)>;

void report(int fd, const std::string& line) {
  std::string l = line + "\n";
  [[maybe_unused]] ssize_t n = write(fd, l.data(), l.size());
}

std::string hex_of(const KeyCode& code) {
  std::string s;
  char buffer[4];
  for (int i = 0; i < code.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", code.byte(i));
    s += buffer;
  }
  return s;
}

// The program side: draws the main screen on a console and runs `scenario` with it. An exception
// must not reach the test framework's handlers in this copy of the test process: noexcept makes
// it end the program through std::terminate, as one escaping main does.
[[noreturn]] void run_job(const Scenario& scenario, int report_fd) noexcept {
  TextScreen screen;
  screen.set_graphics_mode();
  draw_main_screen(screen, default_measurements());
  {
    TerminalConsole console(screen);
    scenario(console, report_fd);
  }
  report(report_fd, "done");
  _exit(0);
}

class PtySession {
 public:
  PtySession(const Scenario& scenario, int rows = 30, int columns = 80) : pty_(rows, columns) {
    tcgetattr(pty_.slave(), &original_);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("no pipe");
    report_read_ = pipe_fds[0];
    std::fflush(nullptr);
    leader_ = fork();
    if (leader_ == 0) lead_session(scenario, pipe_fds[1]);
    close(pipe_fds[1]);
    std::string line = next_report();
    if (line.rfind("pid ", 0) != 0) throw std::runtime_error("no job: " + line);
    job_ = std::stoi(line.substr(4));
  }

  ~PtySession() {
    if (!ended_) {
      kill(job_, SIGKILL);
      kill(job_, SIGCONT);
    }
    int status = 0;
    waitpid(leader_, &status, 0);
    close(report_read_);
  }

  // Reads the terminal's output until it holds `text` after position `from`; false on the guard.
  bool wait_output(std::string_view text, std::size_t from = 0) {
    auto start = std::chrono::steady_clock::now();
    while (output.find(text, from) == std::string::npos) {
      if (elapsed_ms(start) > GUARD_MS) return false;
      pump(-1, 100);
    }
    return true;
  }

  // The next line the session leader or the job reported ("pid", "key", "stopped", "exited",
  // "signaled", "done"); the terminal's output is read meanwhile.
  std::string next_report() {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      std::size_t end = reports_.find('\n');
      if (end != std::string::npos) {
        std::string line = reports_.substr(0, end);
        reports_.erase(0, end + 1);
        if (line.rfind("exited", 0) == 0 || line.rfind("signaled", 0) == 0) ended_ = true;
        return line;
      }
      if (elapsed_ms(start) > GUARD_MS) return "timeout";
      pump(report_read_, 100);
    }
  }

  // Skips reports up to the one starting with `prefix`.
  std::string report_starting(const std::string& prefix) {
    for (;;) {
      std::string line = next_report();
      if (line.rfind(prefix, 0) == 0 || line == "timeout") return line;
    }
  }

  void type(std::string_view bytes) {
    [[maybe_unused]] ssize_t n = write(pty_.master(), bytes.data(), bytes.size());
  }

  void resize(int rows, int columns) { pty_.resize(rows, columns); }

  termios settings() const {
    termios t{};
    tcgetattr(pty_.slave(), &t);
    return t;
  }
  const termios& original() const { return original_; }
  pid_t job() const { return job_; }

  std::string output;

 private:
  static long elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::duration<long, std::milli>>(
               std::chrono::steady_clock::now() - start)
        .count();
  }

  void pump(int extra_fd, int timeout_ms) {
    const int master = pty_.master();
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(master, &readable);
    if (extra_fd >= 0) FD_SET(extra_fd, &readable);
    timeval tv{0, timeout_ms * 1000};
    if (select(std::max(master, extra_fd) + 1, &readable, nullptr, nullptr, &tv) <= 0) return;
    char buffer[4096];
    if (FD_ISSET(master, &readable)) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
    }
    if (extra_fd >= 0 && FD_ISSET(extra_fd, &readable)) {
      ssize_t n = read(extra_fd, buffer, sizeof buffer);
      if (n > 0) reports_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // The session leader: takes the terminal as its controlling terminal, starts the job in a
  // foreground process group of its own, and reports what becomes of it.
  [[noreturn]] void lead_session(const Scenario& scenario, int report_fd) {
    pty_.close_both();
    close(report_read_);
    setsid();
    int tty = open(pty_.slave_name().c_str(), O_RDWR);
    ioctl(tty, TIOCSCTTY, 0);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(tty, getpid());
      signal(SIGTTOU, SIG_DFL);
      dup2(tty, STDIN_FILENO);
      dup2(tty, STDOUT_FILENO);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      run_job(scenario, report_fd);
    }
    setpgid(job, job);
    report(report_fd, "pid " + std::to_string(job));
    for (;;) {
      int status = 0;
      if (waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) _exit(1);
      if (WIFSTOPPED(status)) report(report_fd, "stopped " + std::to_string(WSTOPSIG(status)));
      if (WIFEXITED(status)) {
        report(report_fd, "exited " + std::to_string(WEXITSTATUS(status)));
        _exit(0);
      }
      if (WIFSIGNALED(status)) {
        report(report_fd, "signaled " + std::to_string(WTERMSIG(status)));
        _exit(0);
      }
    }
  }

  test::Pty pty_;
  int report_read_ = -1;
  termios original_{};
  pid_t leader_ = -1, job_ = -1;
  bool ended_ = false;
  std::string reports_;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void expect_raw(const termios& t) {
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

const Scenario REPORT_KEYS = [](TerminalConsole& console, int report_fd) {
  for (;;) {
    KeyCode code = console.wait_key();
    report(report_fd, "key " + hex_of(code));
    if (code == KeyCode::character('q')) return;
  }
};

// ---- Set-up, keys and restore ------------------------------------------------------------------

TEST(TerminalConsole, TakesTheTerminalAndGivesItBackExactly) {
  PtySession session(REPORT_KEYS);
  ASSERT_TRUE(session.wait_output(tty::TAKE_SEQUENCE));
  ASSERT_TRUE(session.wait_output("Coil Measurement"));
  ASSERT_FALSE(same_settings(session.settings(), session.original()));
  expect_raw(session.settings());
  session.type("q");
  EXPECT_EQ(session.report_starting("key"), "key 71");
  EXPECT_EQ(session.report_starting("exited"), "exited 0");
  EXPECT_NE(session.output.find(tty::RESTORE_SEQUENCE), std::string::npos);
  EXPECT_TRUE(same_settings(session.settings(), session.original()));
}

TEST(TerminalConsole, EveryControlKeyReachesTheProgram) {
  struct Case {
    const char* bytes;
    const char* key;
  };
  const Case cases[] = {
      {"\x03", "03"},        // Ctrl+C, no SIGINT
      {"\x1a", "1a"},        // Ctrl+Z, no SIGTSTP
      {"\x1c", "1c"},        // Ctrl+\, no SIGQUIT
      {"\x13", "13"},        // Ctrl+S, no flow control
      {"\x11", "11"},        // Ctrl+Q
      {"\x16", "16"},        // Ctrl+V, no literal-next
      {"\x0f", "0f"},        // Ctrl+O, no output discard
      {"\r", "0d"},          // Enter stays CR
      {"\x1b[A", "0048"},    // Up through the decoder
      {"\x1bOP", "003b"},    // F1
      {"\x1b[18~", "0041"},  // F7
  };
  PtySession session(REPORT_KEYS);
  ASSERT_TRUE(session.wait_output(tty::TAKE_SEQUENCE));
  for (const Case& c : cases) {
    session.type(c.bytes);
    EXPECT_EQ(session.report_starting("key"), std::string("key ") + c.key);
  }
  session.type("q");
  EXPECT_EQ(session.report_starting("exited"), "exited 0");
}

TEST(TerminalConsole, LoneEscapeIsDecidedWithoutAFurtherKey) {
  PtySession session(REPORT_KEYS);
  ASSERT_TRUE(session.wait_output(tty::TAKE_SEQUENCE));
  session.type("\x1b");
  EXPECT_EQ(session.report_starting("key"), "key 1b");
  session.type("q");
  EXPECT_EQ(session.report_starting("exited"), "exited 0");
}

TEST(TerminalConsole, DiscardPendingDropsKeysTypedAhead) {
  Scenario scenario = [](TerminalConsole& console, int report_fd) {
    report(report_fd, "ready");
    console.wait_for_input();  // the keys below have arrived
    console.discard_pending();
    report(report_fd, "discarded");
    REPORT_KEYS(console, report_fd);
  };
  PtySession session(scenario);
  ASSERT_EQ(session.report_starting("ready"), "ready");
  session.type("abc");
  ASSERT_EQ(session.report_starting("discarded"), "discarded");
  session.type("q");
  EXPECT_EQ(session.report_starting("key"), "key 71");
}

TEST(TerminalConsole, BeepAndPauseShowTheScreen) {
  Scenario scenario = [](TerminalConsole& console, int report_fd) {
    console.beep();
    console.pause();
    report(report_fd, "paused");
    REPORT_KEYS(console, report_fd);
  };
  PtySession session(scenario);
  ASSERT_EQ(session.report_starting("paused"), "paused");
  EXPECT_TRUE(session.wait_output("\a"));
  EXPECT_TRUE(session.wait_output("Coil Measurement"));
  session.type("q");
  EXPECT_EQ(session.report_starting("exited"), "exited 0");
}

// ---- Every way out restores --------------------------------------------------------------------

TEST(TerminalConsole, SignalFromOutsideRestoresAndExitsWith128PlusSignal) {
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    PtySession session(REPORT_KEYS);
    ASSERT_TRUE(session.wait_output("Coil Measurement"));
    kill(session.job(), sig);
    EXPECT_EQ(session.report_starting("exited"), "exited " + std::to_string(128 + sig));
    EXPECT_NE(session.output.find(tty::RESTORE_SEQUENCE), std::string::npos);
    EXPECT_TRUE(same_settings(session.settings(), session.original()));
  }
}

TEST(TerminalConsole, CrashRestoresThenEndsByTheSignal) {
  const int signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    PtySession session(REPORT_KEYS);
    ASSERT_TRUE(session.wait_output("Coil Measurement"));
    kill(session.job(), sig);
    EXPECT_EQ(session.report_starting("signaled"), "signaled " + std::to_string(sig));
    EXPECT_NE(session.output.find(tty::RESTORE_SEQUENCE), std::string::npos);
    EXPECT_TRUE(same_settings(session.settings(), session.original()));
  }
}

TEST(TerminalConsole, UncaughtExceptionAndExitRestore) {
  struct Case {
    const char* name;
    Scenario scenario;
    std::string end;
  };
  const Case cases[] = {
      {"uncaught exception",
       [](TerminalConsole& console, int) {
         console.present();
         throw std::runtime_error("unexpected");
       },
       "signaled " + std::to_string(SIGABRT)},
      {"exit without unwinding",
       [](TerminalConsole& console, int) {
         console.present();
         std::exit(3);
       },
       "exited 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(c.scenario);
    EXPECT_EQ(session.report_starting(c.end.substr(0, c.end.find(' '))), c.end);
    EXPECT_TRUE(session.wait_output(tty::RESTORE_SEQUENCE));
    EXPECT_TRUE(same_settings(session.settings(), session.original()));
  }
}

TEST(TerminalConsole, RestoreIsIdempotent) {
  Scenario scenario = [](TerminalConsole& console, int report_fd) {
    console.present();
    console.restore();
    console.restore();
    report(report_fd, "restored");
  };
  PtySession session(scenario);
  ASSERT_EQ(session.report_starting("restored"), "restored");
  EXPECT_EQ(session.report_starting("exited"), "exited 0");
  std::size_t first = session.output.find(tty::RESTORE_SEQUENCE);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(session.output.find(tty::RESTORE_SEQUENCE, first + 1), std::string::npos);
  EXPECT_TRUE(same_settings(session.settings(), session.original()));
}

// ---- Stop and continue, resize -----------------------------------------------------------------

TEST(TerminalConsole, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  PtySession session(REPORT_KEYS);
  ASSERT_TRUE(session.wait_output("Coil Measurement"));
  std::size_t before_stop = session.output.size();
  kill(session.job(), SIGTSTP);
  EXPECT_EQ(session.report_starting("stopped"), "stopped " + std::to_string(SIGTSTP));
  EXPECT_TRUE(session.wait_output(tty::RESTORE_SEQUENCE, before_stop));
  EXPECT_TRUE(same_settings(session.settings(), session.original()));

  std::size_t before_continue = session.output.size();
  kill(session.job(), SIGCONT);
  ASSERT_TRUE(session.wait_output(tty::TAKE_SEQUENCE, before_continue));
  EXPECT_TRUE(session.wait_output("Coil Measurement", before_continue)) << "no full redraw";
  expect_raw(session.settings());
  session.type("q");
  EXPECT_EQ(session.report_starting("key"), "key 71");
}

TEST(TerminalConsole, ResizeRedrawsAndHoldsKeysWhileTooSmall) {
  PtySession session(REPORT_KEYS);
  ASSERT_TRUE(session.wait_output("Coil Measurement"));
  session.resize(24, 72);
  ASSERT_TRUE(session.wait_output("Keplo needs a terminal of 80x30; this one is 72x24."));
  std::size_t before = session.output.size();
  session.type("x");
  session.resize(30, 100);
  ASSERT_TRUE(session.wait_output("Coil Measurement", before));
  EXPECT_EQ(session.report_starting("key"), "key 78") << "the key typed meanwhile was lost";
  session.type("q");
  EXPECT_EQ(session.report_starting("exited"), "exited 0");
}

// ---- Why it cannot run -------------------------------------------------------------------------

TEST(TerminalConsole, UnusableWithoutATerminalOrWithADumbOne) {
  // The test's own standard input may be anything; give it a pipe and then a terminal.
  int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  const test::Pty pty;
  const int slave = pty.slave();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const char* saved_term = std::getenv("TERM");
  std::string term = saved_term ? saved_term : "";
  std::fflush(stdout);

  dup2(p[0], STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  setenv("TERM", "xterm", 1);
  auto not_input = TerminalConsole::unusable_reason();
  dup2(slave, STDIN_FILENO);
  dup2(p[1], STDOUT_FILENO);
  auto not_output = TerminalConsole::unusable_reason();
  dup2(slave, STDOUT_FILENO);
  auto fine = TerminalConsole::unusable_reason();
  setenv("TERM", "dumb", 1);
  auto dumb = TerminalConsole::unusable_reason();
  unsetenv("TERM");
  auto unset = TerminalConsole::unusable_reason();

  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  if (saved_term) setenv("TERM", term.c_str(), 1);
  for (int fd : {saved_in, saved_out, p[0], p[1]}) close(fd);

  EXPECT_EQ(not_input.value_or(""), "standard input is not a terminal");
  EXPECT_EQ(not_output.value_or(""), "standard output is not a terminal");
  EXPECT_FALSE(fine.has_value());
  ASSERT_TRUE(dumb.has_value());
  EXPECT_NE(dumb->find("dumb"), std::string::npos);
  ASSERT_TRUE(unset.has_value());
  EXPECT_NE(unset->find("TERM"), std::string::npos);
}

}  // namespace
}  // namespace keplo
