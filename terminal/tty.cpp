#include "terminal/tty.h"

#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>

namespace keplo::tty {

termios raw_mode_of(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

namespace {

// Waits until `fd` takes output again; select is async-signal-safe.
void wait_writable(int fd) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(fd, &writable);
  select(fd + 1, nullptr, &writable, nullptr, nullptr);
}

// A write refused for now: EAGAIN, or EWOULDBLOCK where a system makes that another value.
bool would_block(int error) {
#if EWOULDBLOCK != EAGAIN
  if (error == EWOULDBLOCK) return true;
#endif
  return error == EAGAIN;
}

}  // namespace

bool write_all(int fd, const char* data, std::size_t size) {
  int saved_errno = errno;
  bool ok = true;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && would_block(errno)) {
      wait_writable(fd);
    } else {
      ok = false;
      break;
    }
  }
  errno = saved_errno;
  return ok;
}

WindowSize window_size(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_row, ws.ws_col};
}

}  // namespace keplo::tty
