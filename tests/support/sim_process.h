#pragma once
// The simulated analyser (tools/vna_sim) as a child process for a test or a benchmark: started
// from `program` with its arguments, where it is read from the first line it prints, ended (by
// its own pid) at the end.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace keplo::test {

class SimProcess {
 public:
  SimProcess(std::string program, std::vector<std::string> arguments) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv = {program.data()};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') where_ += c;
    close(out[0]);
    if (where_.empty()) throw std::runtime_error("vna_sim did not start");
  }
  ~SimProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  // The pty's path, or "127.0.0.1:PORT".
  const std::string& where() const { return where_; }
  int port() const { return std::stoi(where_.substr(where_.rfind(':') + 1)); }

 private:
  pid_t pid_ = -1;
  std::string where_;
};

}  // namespace keplo::test
