#pragma once
// The terminal device itself: raw mode, the set-up and restore strings, writes, the window size,
// and the few file-static things a signal handler needs to give the terminal back.

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace keplo::tty {

// Alternate screen (saving the normal screen's cursor), the terminal's cursor hidden.
inline constexpr std::string_view TAKE_SEQUENCE = "\x1b[?1049h\x1b[?25l";
// Cancel a sequence a frame may have left unfinished, leave synchronized output, plain colours,
// cursor shown, normal screen with its cursor.
inline constexpr std::string_view RESTORE_SEQUENCE = "\x18\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";

// `saved` with every key delivered as typed: no signals from Ctrl+C, Ctrl+\ and Ctrl+Z, no flow
// control from Ctrl+S and Ctrl+Q, no literal-next from Ctrl+V, no echo, no line editing, CR not
// turned into LF, no output processing; reads return at once (VMIN 0, VTIME 0).
termios raw_mode_of(const termios& saved);

// Writes all of `data`, through partial writes, EINTR and a non-blocking descriptor.
// Async-signal-safe. False when the terminal refuses (it is gone).
bool write_all(int fd, const char* data, std::size_t size);
inline bool write_all(int fd, std::string_view data) {
  return write_all(fd, data.data(), data.size());
}

// The terminal's rows and columns; 0 where the size cannot be read.
struct WindowSize {
  int rows = 0;
  int columns = 0;
};
WindowSize window_size(int fd);

}  // namespace keplo::tty
