#include "cli/fd_stream.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace keplo {

FdOutputBuffer::FdOutputBuffer(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutputBuffer::~FdOutputBuffer() { sync(); }

bool FdOutputBuffer::write_all(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd_, s, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    s += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

bool FdOutputBuffer::write_out() {
  const bool written = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return written;
}

// A text larger than the buffer goes to the descriptor as it is, not through the buffer.
std::streamsize FdOutputBuffer::xsputn(const char* s, std::streamsize n) {
  if (n < epptr() - pptr()) return std::streambuf::xsputn(s, n);
  if (!write_out() || !write_all(s, static_cast<std::size_t>(n))) return 0;
  return n;
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
  if (!write_out()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int FdOutputBuffer::sync() { return write_out() ? 0 : -1; }

FdInputBuffer::FdInputBuffer(int fd) : fd_(fd) {
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  ssize_t count;
  do {
    count = ::read(fd_, buffer_.data(), buffer_.size());
  } while (count < 0 && errno == EINTR);
  // A read error (standard input is a directory, say) is thrown, so that the stream marks itself
  // bad and its reader can tell it from the end of the input; errno keeps the reason.
  if (count < 0) {
    const int error = errno;
    throw std::system_error(error, std::generic_category());
  }
  if (count == 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
  return traits_type::to_int_type(*gptr());
}

}  // namespace keplo
