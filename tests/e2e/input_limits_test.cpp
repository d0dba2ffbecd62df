// Inputs larger than the memory or without end. Under a memory limit (ulimit -v) an input too
// large ends with 'keplo: out of memory' and status 4, nothing on standard output, rather than an
// abort or a report of the part that fitted; a device without end is refused with one line.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace keplo {
namespace {

constexpr int LIMIT_KIB = 64 * 1024;

// AddressSanitizer's shadow memory, and its larger binary, do not fit in the limit: such a
// build cannot start under it, so these tests are for the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

struct Ended {
  int status = -1;
  std::string out, err;
};

class InputLimits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(test::keplo_binary().empty()) << "KEPLO_BINARY is not set"; }
  // `command` (keplo as KEPLO) in the temporary directory, under the limit or without one.
  Ended run(std::string command, bool limited = true) {
    std::string keplo(1, '\'');  // appended to: GCC 12's -Wrestrict misreads "'" + ...
    keplo += test::keplo_binary();
    keplo += '\'';
    for (std::size_t at; (at = command.find("KEPLO")) != std::string::npos;)
      command.replace(at, 5, keplo);
    const std::string limit = limited ? "ulimit -v " + std::to_string(LIMIT_KIB) + " && " : "";
    const std::string shell = "cd '" + dir.path() + "' && " + limit + command + " 2>err";
    Ended ended;
    FILE* pipe = popen(shell.c_str(), "r");
    if (!pipe) return ended;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
      ended.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    ended.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    ended.err = dir.read("err");
    return ended;
  }
  test::TempDir dir;
};

// A sweep of 2 * 64 MiB, every line good: read whole it cannot be, and a part is not fitted.
TEST_F(InputLimits, ASweepLargerThanTheMemoryIsOutOfMemory) {
  if (SANITIZED) GTEST_SKIP() << "a sanitizer's build does not run in 64 MiB of address space";
  dir.write("table", "100 1517.68\n220 1049.59\n470 726.44\n");
  const Ended small = run("KEPLO fit table");
  ASSERT_EQ(small.status, 0) << "keplo does not run in 64 MiB at all: " << small.err;

  FILE* file = std::fopen(dir.file("big.s2p").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("# Hz S RI R 50\n", file);
  std::size_t written = 0;
  for (long hz = 1000000; written < (std::size_t{128} << 20); ++hz)
    written +=
        static_cast<std::size_t>(std::fprintf(file, "%ld 0.01 0 0.5 0.25 0.5 0.25 0.01 0\n", hz));
  ASSERT_EQ(std::fclose(file), 0);

  const Ended big = run("KEPLO trace big.s2p");
  EXPECT_EQ(big.status, 4);
  EXPECT_EQ(big.err, "keplo: out of memory\n");
  EXPECT_EQ(big.out, "");
}

// A table without end on standard input: its points outgrow the memory.
TEST_F(InputLimits, ATableWithoutEndIsOutOfMemory) {
  if (SANITIZED) GTEST_SKIP() << "a sanitizer's build does not run in 64 MiB of address space";
  const Ended ended = run("yes '100 1517.68' | KEPLO fit");
  EXPECT_EQ(ended.status, 4);
  EXPECT_EQ(ended.err, "keplo: out of memory\n");
  EXPECT_EQ(ended.out, "");
}

// Devices that never end, as a table or a sweep: one line and status 2, soon.
TEST_F(InputLimits, EndlessDevicesAreRefusedWithOneLine) {
  for (const char* device : {"zero", "urandom"}) {
    ASSERT_EQ(::symlink((std::string("/dev/") + device).c_str(),
                        dir.file(std::string(device) + ".s2p").c_str()),
              0);
  }
  struct Case {
    std::string command, err;
  };
  const Case cases[] = {
      {"KEPLO fit /dev/zero", "/dev/zero:1: a line longer than 1 MiB, which no table has\n"},
      {"KEPLO fit </dev/zero", "<stdin>:1: a line longer than 1 MiB, which no table has\n"},
      {"KEPLO fit /dev/urandom", "/dev/urandom:"},  // a line that is no measurement
      {"KEPLO trace zero.s2p", "keplo: trace: cannot read 'zero.s2p': a line longer than 1 MiB\n"},
      {"KEPLO trace urandom.s2p",
       "keplo: trace: cannot read 'urandom.s2p': more than 64 MiB from a pipe or a device\n"},
  };
  for (const Case& c : cases) {
    const Ended ended = run(c.command, false);
    EXPECT_EQ(ended.status, 2) << c.command;
    EXPECT_EQ(ended.err.substr(0, c.err.size()), c.err) << c.command;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    EXPECT_EQ(ended.out, "") << c.command;
  }
}

}  // namespace
}  // namespace keplo
