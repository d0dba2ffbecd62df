#pragma once
// Drives the real executable in a private tmux server: keys in, the pane's text and colours out.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keplo::test {

// The path of the built program (set by CTest), or empty.
std::string keplo_binary();
// Whether tmux can be run here.
bool tmux_available();

class TmuxSession {
 public:
  struct Options {
    std::string directory;  // the program's current directory
    std::string term = "xterm-256color";
    std::map<std::string, std::string> environment;  // extra variables, e.g. COLORTERM
    std::string program;                             // what to run; keplo when empty
    std::vector<std::string> arguments;              // its arguments
    int columns = 80;
    int rows = 30;
    bool log_output = false;  // record every byte the program writes to the pane (output_log)
  };

  // Starts keplo in a shell that records `stty -g` before and after it and its exit status.
  explicit TmuxSession(Options options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names ("F1", "Space", "C-c", "Enter") or literal text with literal = true.
  void send_keys(const std::string& keys, bool literal = false);
  // Raw bytes, as a terminal would send them.
  void send_bytes(const std::string& bytes);
  void resize(int columns, int rows);

  std::string screen_text();          // the pane, one line per row
  std::string screen_with_escapes();  // the pane with its SGR colour sequences
  std::string row(int row);           // one row (1-based), padded to the pane's width

  // Polls the pane until `text` appears (or disappears), up to `timeout`.
  bool wait_for_text(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool wait_for_text_gone(const std::string& text,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits for the program to end; its exit status, or nullopt on timeout.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The terminal's settings before keplo started and after it ended.
  std::string stty_before() const;
  std::string stty_after() const;
  // The process id of keplo while it runs, or 0.
  int program_pid() const;
  // With Options::log_output: every byte the program has written to the terminal so far.
  std::string output_log() const;

 private:
  std::string tmux(const std::string& arguments) const;
  std::string read_marker(const std::string& name) const;

  Options options_;
  std::string socket_;
  std::string marker_dir_;
};

}  // namespace keplo::test
