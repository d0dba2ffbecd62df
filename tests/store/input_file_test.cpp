// The one reader of the files the user names: a regular file whole, a pipe or a device only up
// to a bound, a directory refused with the system's reason.

#include "store/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <istream>
#include <string>
#include <thread>

#include "store/line_source.h"
#include "support/temp_dir.h"

namespace keplo {
namespace {

std::string reason_for(const std::string& path) {
  try {
    read_input_file(path);
  } catch (const InputFileError& error) {
    return error.what();
  }
  return "read";
}

// A fifo at `path` that a thread fills with `bytes` and closes, as a shell's pipe would.
class Fifo {
 public:
  Fifo(const std::string& path, std::string bytes) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = std::thread([path, bytes = std::move(bytes)] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;  // the reader gave up: EPIPE
        done += static_cast<std::size_t>(n);
      }
      if (fd >= 0) ::close(fd);
    });
  }
  ~Fifo() { writer_.join(); }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

 private:
  std::thread writer_;
};

// A text of `lines` short lines, every byte value but the line ends in it.
std::string lines_of(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    for (int c = 0; c < 256; c += 7)
      if (c != '\n' && c != '\r') text += static_cast<char>(c);
    text += "\r\n";
  }
  return text;
}

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }  // a writer whose reader gave up
  test::TempDir dir;
};

TEST_F(InputFileTest, ARegularFileIsReadWholeByteForByte) {
  for (const std::string& bytes : {std::string(), std::string("x"), std::string("a\0b\n", 4),
                                   lines_of(20000)}) {  // the last, 740 kB: many chunks
    dir.write("f", bytes);
    EXPECT_EQ(read_input_file(dir.file("f")), bytes) << bytes.size();
  }
}

TEST_F(InputFileTest, WhatCannotBeReadGetsTheSystemsReason) {
  dir.write("f", "x");
  EXPECT_EQ(reason_for(dir.path()), "Is a directory");
  EXPECT_EQ(reason_for(dir.file("missing")), "No such file or directory");
  EXPECT_EQ(reason_for(dir.file("f/under")), "Not a directory");
}

TEST_F(InputFileTest, APipeIsReadWholeUpToItsBound) {
  const std::string text = lines_of(5000);
  {
    Fifo fifo(dir.file("p"), text);
    EXPECT_EQ(read_input_file(dir.file("p")), text);
  }
  {
    Fifo fifo(dir.file("q"), lines_of(MAX_STREAM_BYTES / 36 + 10));  // 36 bytes a line
    EXPECT_EQ(reason_for(dir.file("q")), "more than 64 MiB from a pipe or a device");
  }
  {
    Fifo fifo(dir.file("r"), "C f\n" + std::string(LineSource::MAX_LINE + 1, '1'));
    EXPECT_EQ(reason_for(dir.file("r")), "a line longer than 1 MiB");
  }
}

// /dev/zero never ends and has no line end: refused at once, whole or line by line.
TEST_F(InputFileTest, DevZeroIsRefusedAtItsFirstLine) {
  EXPECT_EQ(reason_for("/dev/zero"), "a line longer than 1 MiB");
  InputFile file("/dev/zero");
  std::istream in(&file.buffer());
  LineSource source(in);
  std::string line;
  try {
    source.next_line(line);
    ADD_FAILURE() << "read a line of " << line.size() << " bytes";
  } catch (const LineError& error) {
    EXPECT_EQ(error.line(), 1);
    EXPECT_EQ(error.message(), "a line longer than 1 MiB, which no table has");
  }
}

// A line of exactly the limit is read; one byte more is not.
TEST_F(InputFileTest, ALineOfTheLimitIsRead) {
  dir.write("f", "a\n" + std::string(LineSource::MAX_LINE, 'x') + "\nb\n" +
                     std::string(LineSource::MAX_LINE + 1, 'y'));
  InputFile file(dir.file("f"));
  std::istream in(&file.buffer());
  LineSource source(in);
  std::string line;
  ASSERT_TRUE(source.next_line(line));
  ASSERT_TRUE(source.next_line(line));
  EXPECT_EQ(line.size(), LineSource::MAX_LINE);
  ASSERT_TRUE(source.next_line(line));
  EXPECT_EQ(line, "b");
  EXPECT_THROW(source.next_line(line), LineError);
}

}  // namespace
}  // namespace keplo
