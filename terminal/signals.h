#pragma once
// Gives the terminal back on every way out: signals from outside, crashes, std::terminate and
// exit. Resize and resume are only noted (flags and a self-pipe), for the console's wait loop.
//
// The state lives in file-static variables because signal handlers can reach nothing else; only
// one terminal can be taken at a time.

#include <termios.h>

namespace keplo::signals {

// Records the terminal (input and output descriptors, the settings to put back) and installs the
// handlers. Throws std::logic_error when already installed, std::system_error when the self-pipe
// cannot be made.
void install(int in_fd, int out_fd, const termios& saved);
// Puts back the handlers found at install and closes the self-pipe. The terminal stays as it is.
void uninstall();
bool installed();

// Switches the terminal to `raw`, the alternate screen and a hidden cursor, with every signal held
// off meanwhile, so that a signal sees the terminal either taken or not.
void take_terminal(const termios& raw);
// If the terminal is taken: the restore string, then the saved settings. Idempotent and
// async-signal-safe.
void restore_terminal();
bool terminal_taken();

// Readable when a resize or a resume has been noted.
int wake_fd();

struct Events {
  bool resized = false;    // SIGWINCH: read the size again and redraw in full
  bool continued = false;  // SIGCONT: take the terminal again and redraw in full
};
// The events noted since the last call; empties the self-pipe.
Events take_events();

}  // namespace keplo::signals
