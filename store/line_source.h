#pragma once
// The lines of a stream a chunk at a time, for the table reader: a line ends in LF, CR LF or a
// lone CR (old spreadsheets on the Mac), and the byte-order mark spreadsheets put in front of a
// UTF-8 export is skipped. A line may be no longer than MAX_LINE, so that an input without line
// ends (/dev/zero) is refused at its first line rather than read until the memory runs out.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "store/line_error.h"

namespace keplo {

class LineSource {
 public:
  static constexpr int END = -1;
  static constexpr std::size_t CHUNK = 1 << 16;
  static constexpr std::size_t MAX_LINE = std::size_t{1} << 20;

  explicit LineSource(std::istream& in) : in_(in), buffer_(CHUNK) {
    if (fill() && end_ >= 3 && buffer_[0] == '\xEF' && buffer_[1] == '\xBB' && buffer_[2] == '\xBF')
      pos_ = 3;
  }
  // The next line into `line`, its end taken off; false at the end of the input. Throws
  // LineError for a line longer than MAX_LINE.
  bool next_line(std::string& line) {
    line.clear();
    if (peek() == END) return false;
    ++lines_;
    // The line's bytes a chunk's worth at a time, up to its end or the chunk's.
    while (peek() != END) {
      const char* const from = buffer_.data() + pos_;
      const char* const filled = buffer_.data() + end_;
      const char* const to =
          std::find_if(from, filled, [](char c) { return c == '\n' || c == '\r'; });
      if (line.size() + static_cast<std::size_t>(to - from) > MAX_LINE)
        throw LineError(lines_, "a line longer than " + std::to_string(MAX_LINE >> 20) +
                                    " MiB, which no table has");
      line.append(from, to);
      pos_ += static_cast<std::size_t>(to - from);
      if (pos_ == end_) continue;
      if (buffer_[pos_++] == '\r' && peek() == '\n') ++pos_;
      break;
    }
    return true;
  }
  // Why the input could not be read, or empty when it could.
  const std::string& failure() const { return failure_; }

 private:
  int peek() {
    if (pos_ == end_ && !fill()) return END;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool fill() {
    pos_ = end_ = 0;
    if (!in_) return false;
    errno = 0;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    end_ = static_cast<std::size_t>(in_.gcount());
    if (in_.bad() && failure_.empty())
      failure_ = errno != 0 ? std::strerror(errno) : "the input cannot be read";
    return end_ > 0;
  }
  std::istream& in_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  long lines_ = 0;
  std::string failure_;
};

}  // namespace keplo
