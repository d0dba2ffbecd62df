/*
 * Runs a program inside a tmux server with a socket name of its own and watches it from outside.
 * The constructor nests shell scripts that leave small marker files: the pid, the terminal
 * settings before and after, and the exit status. The other methods send keys through tmux
 * subcommands, or poll the captured pane and the markers. Construction does not wait for the
 * program to draw, so a caller waits for some text before it types; the destructor ends the
 * server.
 */
#include "support/tmux_session.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace keplo::test {

namespace {

// Inside single quotes the shell interprets nothing. A quote in the text closes the string, adds
// an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Gives what the command wrote to standard output. Its exit status is dropped, and a pipe that
// cannot be opened gives the same empty string as a silent command.
std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

// A file that does not exist reads as empty, which wait_for_exit and program_pid take as "not
// written yet".
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::string keplo_binary() {
  const char* path = std::getenv("KEPLO_BINARY");
  return path ? path : "";
}

bool tmux_available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(Options options) : options_(std::move(options)) {
  static int counter = 0;
  // The pid keeps test processes running side by side apart, the counter the sessions within one
  // process.
  socket_ = "keplo-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  marker_dir_ = options_.directory + "/.tmux-markers";
  std::filesystem::create_directories(marker_dir_);

  std::string program = shell_quote(options_.program.empty() ? keplo_binary() : options_.program);
  for (const auto& argument : options_.arguments) (program += " ") += shell_quote(argument);
  std::string m = shell_quote(marker_dir_);
  // keplo runs in the foreground (an asynchronous command would lose the terminal as its input);
  // an inner shell records its pid and then becomes it.
  std::string inner = "echo $$ > " + m + "/pid; exec " + program;
  // Logged output: the program waits until the pane's output is piped into the log.
  if (options_.log_output) {
    std::string gate = "while [ ! -e ";
    gate += m;
    gate += "/logging ]; do sleep 0.01; done; ";
    inner.insert(0, gate);
  }
  // `$?` is saved first, because the next stty would overwrite it. The status gets its final name
  // last, by a rename, so whoever sees it finds a complete number and the `after` settings already
  // written. The sleep keeps the pane open, so that the last screen can still be captured.
  std::string script = "cd " + shell_quote(options_.directory) + " && stty -g > " + m +
                       "/before; sh -c " + shell_quote(inner) + "; echo $? > " + m +
                       "/status.tmp; stty -g > " + m + "/after; mv " + m + "/status.tmp " + m +
                       "/status; sleep 600";
  std::string config = marker_dir_ + "/tmux.conf";
  std::ofstream(config) << "set -g default-terminal " << options_.term << "\n"
                        << "set -g status off\nset -g escape-time 0\n";
  std::string env;
  for (const auto& [name, value] : options_.environment)
    env += " -e " + shell_quote(name + "=" + value);
  // The script is quoted twice here: once for the `sh -c` in the pane and once for the shell that
  // popen starts.
  tmux("-f " + shell_quote(config) + " new-session -d -x " + std::to_string(options_.columns) +
       " -y " + std::to_string(options_.rows) + env + " " +
       shell_quote("sh -c " + shell_quote(script)));
  if (options_.log_output) {
    std::string log = "cat > ";
    log += m;
    log += "/output.log";
    tmux("pipe-pane -O -t 0 " + shell_quote(log));
    // Opens the gate in the pane's script, after the pipe is in place, so the log has the
    // program's output from its first byte.
    std::ofstream(marker_dir_ + "/logging") << "\n";
  }
}

TmuxSession::~TmuxSession() { tmux("kill-server"); }

std::string TmuxSession::tmux(const std::string& arguments) const {
  return run_command("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

void TmuxSession::send_keys(const std::string& keys, bool literal) {
  tmux(std::string("send-keys -t 0 ") + (literal ? "-l " : "") + shell_quote(keys));
}

void TmuxSession::send_bytes(const std::string& bytes) {
  std::string hex;
  // Room for two hex digits, a space and the terminating null: Esc becomes "1b ". Without the
  // unsigned cast a byte such as 0xe9 could be sign-extended and print as ffffffe9.
  char buffer[4];
  for (const char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x ", static_cast<unsigned char>(c));
    hex += buffer;
  }
  tmux("send-keys -t 0 -H " + hex);
}

void TmuxSession::resize(int columns, int rows) {
  tmux("resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

// -N keeps trailing spaces, which row() needs to return a line at full width.
std::string TmuxSession::screen_text() { return tmux("capture-pane -p -N -t 0"); }
std::string TmuxSession::screen_with_escapes() { return tmux("capture-pane -p -e -t 0"); }

std::string TmuxSession::row(int row) {
  std::istringstream lines(screen_text());
  std::string line;
  for (int i = 1; std::getline(lines, line); ++i) {
    if (i == row) break;
    // Clearing after each miss makes a row below the last line come back empty instead of as the
    // last line read.
    line.clear();
  }
  return line;
}

bool TmuxSession::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (screen_text().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool TmuxSession::wait_for_text_gone(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  // Text that was not drawn yet also counts as gone, so a caller waits for it to appear first.
  do {
    if (screen_text().find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    std::string status = read_marker("status");
    if (!status.empty()) return std::atoi(status.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

std::string TmuxSession::read_marker(const std::string& name) const {
  return trimmed(read_file(marker_dir_ + "/" + name));
}

std::string TmuxSession::stty_before() const { return read_marker("before"); }
std::string TmuxSession::stty_after() const { return read_marker("after"); }

// Not trimmed, unlike the markers: trailing spaces and newlines may be the program's own output.
std::string TmuxSession::output_log() const { return read_file(marker_dir_ + "/output.log"); }

int TmuxSession::program_pid() const {
  std::string pid = read_marker("pid");
  return pid.empty() ? 0 : std::atoi(pid.c_str());
}

}  // namespace keplo::test
