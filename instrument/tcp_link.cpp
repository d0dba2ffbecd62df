#include "instrument/tcp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace keplo {

namespace {

// Not every system has these flags (macOS has neither); where it lacks them, none is asked.
#ifdef MSG_NOSIGNAL
constexpr int NO_SIGPIPE = MSG_NOSIGNAL;
#else
constexpr int NO_SIGPIPE = 0;
#endif
#ifdef SOCK_CLOEXEC
constexpr int CLOSE_ON_EXEC = SOCK_CLOEXEC;
#else
constexpr int CLOSE_ON_EXEC = 0;
#endif

int milliseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000), 3.6e6));
}

}  // namespace

TcpLink::TcpLink(const std::string& host, int port, double timeout_s)
    : name_(host + ":" + std::to_string(port)) {
  using Kind = InstrumentError::Kind;
  if (port <= 0 || port > 65535) throw InstrumentError(Kind::MISSING, "no TCP port " + name_);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    throw InstrumentError(Kind::MISSING, "unknown host '" + host + "'");
  }
  int error_number = ECONNREFUSED;
  for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | CLOSE_ON_EXEC, a->ai_protocol);
    if (fd < 0) continue;
#ifdef SO_NOSIGPIPE
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      result = ::poll(&p, 1, milliseconds(timeout_s));
      if (result == 0) {
        error_number = ETIMEDOUT;
        ::close(fd);
        continue;
      }
      int so_error = 0;
      socklen_t size = sizeof so_error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &size);
      result = so_error == 0 ? 0 : -1;
      errno = so_error;
    }
    if (result == 0) {
      fd_ = fd;
      int one = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    } else {
      error_number = errno;
      ::close(fd);
    }
  }
  freeaddrinfo(found);
  if (fd_ >= 0) return;
  if (error_number == ETIMEDOUT) {
    throw InstrumentError(Kind::TIMEOUT, "no connection to " + name_ + " within the timeout");
  }
  throw InstrumentError(Kind::REFUSED, "nothing listens at " + name_ +
                                           " (is LibreVNA-GUI running with its SCPI server on?)");
}

TcpLink::~TcpLink() {
  if (fd_ >= 0) ::close(fd_);
}

void TcpLink::vanished() {
  throw InstrumentError(InstrumentError::Kind::VANISHED,
                        "the server at " + name_ + " closed the connection");
}

void TcpLink::write(std::string_view bytes, double timeout_s) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), NO_SIGPIPE);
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
                            "the server at " + name_ + " takes no more bytes");
    }
  }
}

std::string TcpLink::read(double timeout_s) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, milliseconds(timeout_s));
  if (ready < 0) {
    if (errno == EINTR) return "";
    vanished();
  }
  if (ready == 0) return "";
  char buffer[65536];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return "";
  vanished();
}

}  // namespace keplo
