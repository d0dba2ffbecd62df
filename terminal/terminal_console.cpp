// The console on the controlling terminal: standard input and output in raw mode, frames drawn
// just before the program blocks, keys decoded from the bytes the terminal sends.
//
// While the terminal is smaller than 80 x 30 it shows a one-line notice instead of the screen,
// and keys typed meanwhile are held back, not lost: the program acts on them once it can be seen
// again, not blindly.

#include "terminal/terminal_console.h"

#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "terminal/signals.h"
#include "terminal/tty.h"
#include "vt/key_decoder.h"
#include "vt/renderer.h"

namespace keplo {

namespace {

constexpr int IN_FD = STDIN_FILENO;
constexpr int OUT_FD = STDOUT_FILENO;
// Readable yet empty this many times in a row: the terminal has hung up.
constexpr int HANGUP_EMPTY_READS = 3;
constexpr std::uint8_t DEFAULT_ERASE = 127;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

enum class Wake { INPUT, SIGNAL, TIMEOUT, FAILED };

// Blocks until the terminal has input (when watched), a signal was noted, or timeout_ms pass
// (never, when negative).
Wake wait_readable(bool watch_terminal, std::int64_t timeout_ms) {
  int wake = signals::wake_fd();
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(wake, &readable);
  if (watch_terminal) FD_SET(IN_FD, &readable);
  timeval timeout{};
  timeval* limit = nullptr;
  if (timeout_ms >= 0) {
    // Assigned without a cast: the field types differ between systems (suseconds_t is an int on
    // macOS), and each of these values fits every one of them.
    timeout.tv_sec = timeout_ms / 1000;
    timeout.tv_usec = static_cast<int>(timeout_ms % 1000) * 1000;
    limit = &timeout;
  }
  int highest = wake > IN_FD ? wake : IN_FD;
  int n = select(highest + 1, &readable, nullptr, nullptr, limit);
  if (n < 0) return errno == EINTR ? Wake::SIGNAL : Wake::FAILED;
  if (n == 0) return Wake::TIMEOUT;
  if (FD_ISSET(wake, &readable)) return Wake::SIGNAL;
  return Wake::INPUT;
}

std::uint8_t erase_byte_of(const termios& settings) {
  cc_t erase = settings.c_cc[VERASE];
  return erase == static_cast<cc_t>(_POSIX_VDISABLE) ? DEFAULT_ERASE : erase;
}

}  // namespace

struct TerminalConsole::State {
  State(const TextScreen& s, const termios& settings)
      : screen(s),
        renderer(color_mode_from_env(std::getenv("NO_COLOR"), std::getenv("TERM"),
                                     std::getenv("COLORTERM"))),
        decoder(erase_byte_of(settings)),
        saved(settings),
        raw(tty::raw_mode_of(settings)) {}

  const TextScreen& screen;
  Renderer renderer;
  KeyDecoder decoder;
  termios saved;
  termios raw;
  tty::WindowSize size;
  bool active = true;           // until restore()
  bool retake_pending = false;  // resumed, the terminal not yet taken back
  bool just_read = false;       // wait_for_input read the terminal; the next poll need not
  int empty_reads = 0;

  void read_size() {
    size = tty::window_size(OUT_FD);
    if (size.rows == 0 || size.columns == 0) size = tty::window_size(IN_FD);
  }

  bool too_small() const {
    return size.rows > 0 && size.columns > 0 &&
           (size.rows < TextScreen::ROWS || size.columns < TextScreen::COLUMNS);
  }

  // Takes the terminal back after a stop, unless the process was resumed in the background:
  // the shell owns the terminal then, and bringing the job forward sends SIGCONT again.
  void retake() {
    pid_t foreground = tcgetpgrp(IN_FD);
    if (foreground != -1 && foreground != getpgrp()) return;
    signals::take_terminal(raw);
    retake_pending = false;
    renderer.invalidate();
  }

  void handle_signals() {
    signals::Events events = signals::take_events();
    if (events.continued) retake_pending = true;
    if (retake_pending && active) retake();
    if (events.resized || events.continued) {
      read_size();
      renderer.invalidate();
    }
  }

  void present() {
    handle_signals();
    if (!active || !signals::terminal_taken()) return;
    std::string frame = renderer.frame(screen, size.rows, size.columns);
    if (!frame.empty()) tty::write_all(OUT_FD, frame);
  }

  // Feeds every byte waiting on the terminal to the decoder; the number of bytes read. A read
  // short of the buffer took all there was (raw mode returns at once), so it ends the loop
  // without another read to find the terminal empty.
  std::size_t read_available() {
    char buffer[256];
    std::size_t total = 0;
    for (;;) {
      ssize_t n = read(IN_FD, buffer, sizeof buffer);
      if (n > 0) {
        decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)), now_ms());
        total += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    return total;
  }

  // After the terminal was reported readable: a terminal that keeps reporting input and giving
  // none has hung up, which ends the program as SIGHUP would.
  void note_input(std::size_t bytes) {
    if (bytes > 0) {
      empty_reads = 0;
      return;
    }
    if (++empty_reads < HANGUP_EMPTY_READS) return;
    signals::restore_terminal();
    _exit(128 + SIGHUP);
  }

  // The next key the decoder holds; none while the screen cannot be seen (keys held back).
  KeyCode decoded_key() {
    if (too_small()) return KeyCode();
    std::optional<KeyCode> code = decoder.next(now_ms());
    return code ? *code : KeyCode();
  }

  std::int64_t input_timeout() const { return too_small() ? -1 : decoder.wait_limit_ms(now_ms()); }
};

std::optional<std::string> TerminalConsole::unusable_reason() {
  if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
  if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set, so the terminal is unknown";
  if (std::strcmp(term, "dumb") == 0) return "the terminal (TERM=dumb) cannot show a full screen";
  return std::nullopt;
}

TerminalConsole::TerminalConsole(const TextScreen& screen) {
  if (signals::installed()) throw std::logic_error("the terminal is already taken");
  termios settings{};
  if (tcgetattr(IN_FD, &settings) != 0)
    throw std::system_error(errno, std::generic_category(), "reading the terminal settings");
  state_ = std::make_unique<State>(screen, settings);
  signals::install(IN_FD, OUT_FD, settings);
  signals::take_terminal(state_->raw);
  state_->read_size();
}

TerminalConsole::~TerminalConsole() { restore(); }

void TerminalConsole::restore() {
  if (!state_->active) return;
  state_->active = false;
  signals::restore_terminal();
  signals::uninstall();
}

void TerminalConsole::present() { state_->present(); }

KeyCode TerminalConsole::poll_key() {
  State& s = *state_;
  s.handle_signals();
  if (!s.just_read) s.read_available();
  s.just_read = false;
  return s.decoded_key();
}

// No read before the wait: the wait finds any byte already there, and a key costs one system
// call less on its way to the frame.
KeyCode TerminalConsole::wait_key() {
  State& s = *state_;
  for (;;) {
    s.handle_signals();
    s.just_read = false;
    KeyCode code = s.decoded_key();
    if (!code.empty()) return code;
    wait_for_input();
  }
}

void TerminalConsole::wait_for_input() {
  State& s = *state_;
  s.present();
  for (;;) {
    switch (wait_readable(true, s.input_timeout())) {
      case Wake::TIMEOUT:  // a lone Esc is decided now
      case Wake::FAILED: return;
      case Wake::SIGNAL:
        s.present();
        if (!s.too_small()) return;  // perhaps enlarged, with keys held back
        break;
      case Wake::INPUT: {
        std::size_t bytes = s.read_available();
        s.note_input(bytes);
        if (bytes > 0 && !s.too_small()) {
          s.just_read = true;
          return;
        }
        break;
      }
    }
  }
}

void TerminalConsole::discard_pending() {
  state_->read_available();
  state_->decoder.reset();
}

void TerminalConsole::beep() {
  if (state_->active && signals::terminal_taken()) tty::write_all(OUT_FD, "\a");
}

void TerminalConsole::pause() {
  State& s = *state_;
  s.present();
  // Keys typed now stay with the terminal, for whoever reads or discards them next.
  const std::int64_t end = now_ms() + CONSOLE_PAUSE_MS;
  for (std::int64_t left = CONSOLE_PAUSE_MS; left > 0; left = end - now_ms()) {
    Wake wake = wait_readable(false, left);
    if (wake == Wake::SIGNAL) s.present();
    if (wake == Wake::TIMEOUT || wake == Wake::FAILED) break;
  }
}

}  // namespace keplo
