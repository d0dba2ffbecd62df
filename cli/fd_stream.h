#pragma once
// Stream buffers over a file descriptor, for the subcommands' standard input, output and error.
// Made only when a subcommand runs, they spare the interactive program the construction of the
// C++ library's standard streams at every start.

#include <array>
#include <streambuf>

namespace keplo {

class FdOutputBuffer : public std::streambuf {
 public:
  explicit FdOutputBuffer(int fd);
  ~FdOutputBuffer() override;
  FdOutputBuffer(const FdOutputBuffer&) = delete;
  FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool write_out();  // everything buffered, or false when the descriptor refuses it
  bool write_all(const char* s, std::size_t n);

  int fd_;
  std::array<char, 1 << 16> buffer_{};
};

class FdInputBuffer : public std::streambuf {
 public:
  explicit FdInputBuffer(int fd);
  int fd() const { return fd_; }  // for a command that waits on it with poll()

 protected:
  int_type underflow() override;

 private:
  int fd_;
  std::array<char, 1 << 16> buffer_{};
};

}  // namespace keplo
