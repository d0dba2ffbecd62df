#pragma once
// A pseudo-terminal pair for a test or a benchmark: the master side for the test, the slave for
// the program under test. Both descriptors are close-on-exec; a child that is to keep the slave
// opens it again by name (as its controlling terminal) or duplicates it onto 0, 1 and 2.

#include <string>

namespace keplo::test {

class Pty {
 public:
  // Opens the pair with the window size rows x columns; throws std::system_error on failure.
  explicit Pty(int rows = 30, int columns = 80);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slave_name() const { return slave_name_; }
  // A new window size, as a terminal emulator sets it (the program gets SIGWINCH).
  void resize(int rows, int columns);
  // Closes both sides now (in a child that must not hold them).
  void close_both();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
};

}  // namespace keplo::test
