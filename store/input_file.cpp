#include "store/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "store/line_source.h"

namespace keplo {

namespace {

// A read(2) again when a signal broke it off: -1 only with errno saying why.
ssize_t read_retrying(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Up to `size` bytes into `data`: fewer only at the end of the file; throws InputFileError.
std::size_t read_some(int fd, char* data, std::size_t size) {
  const ssize_t n = read_retrying(fd, data, size);
  if (n < 0) throw InputFileError(std::strerror(errno));
  return static_cast<std::size_t>(n);
}

}  // namespace

InputFile::InputFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), buffer_(fd_) {
  if (fd_ < 0) throw InputFileError(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int reason = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    throw InputFileError(std::strerror(reason));
  }
  regular_ = S_ISREG(st.st_mode);
  size_ = st.st_size;
}

InputFile::~InputFile() { ::close(fd_); }

std::string InputFile::read_all() {
  std::string text;
  std::size_t filled = 0;
  if (regular_ && size_ > 0) {
    // One buffer of the file's size: no doubling, and no memory for it is std::bad_alloc here.
    text.resize(static_cast<std::size_t>(size_));
    while (filled < text.size()) {
      const std::size_t n = read_some(fd_, text.data() + filled, text.size() - filled);
      if (n == 0) break;  // the file shrank as it was read
      filled += n;
    }
    text.resize(filled);
    if (filled < static_cast<std::size_t>(size_)) return text;
  }
  // What is left (a file grown since, or all of a pipe's), a chunk at a time.
  std::size_t line = 0;  // the length of the last line so far
  std::array<char, 1 << 16> chunk{};
  for (;;) {
    const std::size_t n = read_some(fd_, chunk.data(), chunk.size());
    if (n == 0) return text;
    text.append(chunk.data(), n);
    if (regular_) continue;
    if (text.size() > MAX_STREAM_BYTES)
      throw InputFileError("more than " + std::to_string(MAX_STREAM_BYTES >> 20) +
                           " MiB from a pipe or a device");
    const std::size_t end = std::string_view(chunk.data(), n).find_last_of("\r\n");
    line = end == std::string_view::npos ? line + n : n - end - 1;
    if (line > LineSource::MAX_LINE)
      throw InputFileError("a line longer than " + std::to_string(LineSource::MAX_LINE >> 20) +
                           " MiB");
  }
}

InputFile::Buffer::int_type InputFile::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const ssize_t n = read_retrying(fd_, data_.data(), data_.size());
  // The stream takes an exception from here as its badbit, errno saying why.
  if (n < 0) throw std::system_error(errno, std::generic_category());
  if (n == 0) return traits_type::eof();
  setg(data_.data(), data_.data(), data_.data() + n);
  return traits_type::to_int_type(*gptr());
}

std::string read_input_file(const std::string& path) { return InputFile(path).read_all(); }

}  // namespace keplo
