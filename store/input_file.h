#pragma once
// A file the user names as input: the one reader of keplo fit's and keplo trace's files, so that
// each says the same of a file it cannot read. A regular file is read whole into a buffer of its
// size, known before reading; a pipe or a device (which may never end: /dev/zero) only up to a
// bound. Running out of memory is std::bad_alloc from here, never a short read.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace keplo {

// A file that cannot be read; what() is the system's reason ("No such file or directory",
// "Is a directory") or what bound it passed.
class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a pipe or a device may give before it is refused: far more than any sweep, far less than
// the memory of a small machine. A regular file has no bound but the memory.
inline constexpr std::size_t MAX_STREAM_BYTES = std::size_t{64} << 20;

// An input file open for reading; throws InputFileError when it cannot be opened or is a
// directory.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Everything from here to the end; throws InputFileError when a read fails, or a pipe or a
  // device passes MAX_STREAM_BYTES or gives a line longer than MAX_LINE (store/line_source.h).
  std::string read_all();

  // The file a buffer at a time, for a reader that takes it line by line (store/line_source.h
  // bounds the line); a failed read sets the stream's badbit, with errno its reason.
  std::streambuf& buffer() { return buffer_; }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(int fd) : fd_(fd) {}

   protected:
    int_type underflow() override;

   private:
    int fd_;
    std::array<char, 1 << 16> data_{};
  };

  int fd_ = -1;
  bool regular_ = false;
  off_t size_ = 0;
  Buffer buffer_;
};

// The bytes of the file at `path` (InputFile::read_all).
std::string read_input_file(const std::string& path);

}  // namespace keplo
