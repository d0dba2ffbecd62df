#include "instrument/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace keplo {

namespace {

int milliseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000), 3.6e6));
}

}  // namespace

InstrumentError open_error(int error_number, const std::string& path) {
  using Kind = InstrumentError::Kind;
  switch (error_number) {
    case EACCES:
    case EPERM:
      return {Kind::PERMISSION,
              "permission denied opening " + path +
                  ": add yourself to the 'dialout' group (sudo usermod -aG dialout $USER), then "
                  "log in again"};
    case EBUSY:
      return {Kind::BUSY, path + " is in use by another program (close it and try again)"};
    case ENOENT:
    case ENODEV:
    case ENXIO: return {Kind::MISSING, "no device at " + path + " (is the analyser plugged in?)"};
    case ENOTTY: return {Kind::NOT_A_PORT, path + " is not a serial port"};
    default: return {Kind::MISSING, "cannot open " + path + ": " + std::strerror(error_number)};
  }
}

SerialPort::SerialPort(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw open_error(errno, path);
  if (tcgetattr(fd_, &saved_) != 0) {
    const int error_number = errno;
    ::close(fd_);
    fd_ = -1;
    throw open_error(error_number == EINVAL ? ENOTTY : error_number, path);
  }
#ifdef TIOCEXCL
  if (ioctl(fd_, TIOCEXCL) != 0) {
    const int error_number = errno;
    ::close(fd_);
    fd_ = -1;
    throw open_error(error_number, path);
  }
#endif
  termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  cfsetispeed(&raw, B115200);
  cfsetospeed(&raw, B115200);
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    const int error_number = errno;
    close();
    throw open_error(error_number, path);
  }
  tcflush(fd_, TCIOFLUSH);
}

SerialPort::~SerialPort() { close(); }

void SerialPort::close() {
  if (fd_ < 0) return;
  tcsetattr(fd_, TCSANOW, &saved_);  // fails harmlessly when the device is gone
#ifdef TIOCNXCL
  ioctl(fd_, TIOCNXCL);
#endif
  ::close(fd_);
  fd_ = -1;
}

void SerialPort::vanished() {
  throw InstrumentError(InstrumentError::Kind::VANISHED,
                        "the analyser at " + path_ + " went away (unplugged, or reset?)");
}

void SerialPort::write(std::string_view bytes, double timeout_s) {
  if (fd_ < 0) vanished();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) vanished();
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, milliseconds(timeout_s));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      throw InstrumentError(InstrumentError::Kind::TIMEOUT,
                            "the analyser at " + path_ + " takes no more bytes");
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) vanished();
  }
}

std::string SerialPort::read(double timeout_s) {
  if (fd_ < 0) vanished();
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, milliseconds(timeout_s));
  if (ready < 0) {
    if (errno == EINTR) return "";
    vanished();
  }
  if (ready == 0) return "";
  if (!(p.revents & POLLIN)) vanished();  // POLLHUP, POLLERR or POLLNVAL alone
  char buffer[4096];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return "";
  vanished();
}

}  // namespace keplo
