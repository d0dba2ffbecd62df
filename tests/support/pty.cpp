/*
 * Opens the master, unlocks the slave, sets the window size through the master and only then opens
 * the slave by name, so the slave has its size from the start.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace keplo::test {

namespace {

// Call it straight after the failing call, while errno still holds that call's error.
[[noreturn]] void system_failure(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void set_close_on_exec(int fd) {
  if (fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC) != 0) system_failure("fcntl");
}

}  // namespace

Pty::Pty(int rows, int columns) {
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) system_failure("posix_openpt");
  set_close_on_exec(master_);
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) system_failure("grantpt/unlockpt");
  const char* name = ptsname(master_);
  if (name == nullptr) system_failure("ptsname");
  slave_name_ = name;
  resize(rows, columns);
  slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
  if (slave_ < 0) system_failure("open the pty slave");
  set_close_on_exec(slave_);
}

Pty::~Pty() { close_both(); }

void Pty::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) system_failure("TIOCSWINSZ");
}

void Pty::close_both() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  // With -1 in both, a second call or the destructor closes nothing twice.
  master_ = slave_ = -1;
}

}  // namespace keplo::test
