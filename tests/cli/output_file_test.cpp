// The files the commands write: none may be a file the command reads or writes already, under
// any of its names (a path spelt otherwise, a symbolic or a hard link); each written whole, '-'
// standard output, and a failure to write either the command's own.

#include "cli/output_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cal_command.h"
#include "cli/coil_command.h"
#include "cli/exit_status.h"
#include "cli/fit_command.h"
#include "cli/sweep_command.h"
#include "cli/trace_command.h"
#include "support/command_outcome.h"
#include "support/temp_dir.h"
#include "support/test_name.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

using test::CommandOutcome;
using test::PrintTo;

// A trap of 100 uH with 1 nF across it as a .s2p file, S21 in its place, the rest zeros.
std::string trap_file() {
  TrapSpec truth;
  truth.L = 100e-6;
  truth.C = 1010e-12;
  truth.Q0 = 118;
  const double f0 = trap_resonance_hz(truth);
  const Trace trace = synth_trace([&](double hz) { return trap_s21(truth, hz); },
                                  linear_grid(0.9 * f0, 1.1 * f0, 201), sigma_from_dB(-70), 1);
  std::string text = "# Hz S RI R 50\n";
  char line[200];
  for (std::size_t i = 0; i < trace.hz.size(); ++i) {
    std::snprintf(line, sizeof line, "%.17g 0 0 %.17g %.17g 0 0 0 0\n", trace.hz[i],
                  trace.s[i].real(), trace.s[i].imag());
    text += line;
  }
  return text;
}

// coil.csv with a symbolic link and a hard link to it, other.csv, and a folder.
class SameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("coil.csv", MEASURED);
    dir.write("other.csv", MEASURED);
    ASSERT_EQ(::symlink(dir.file("coil.csv").c_str(), dir.file("link.csv").c_str()), 0);
    ASSERT_EQ(::link(dir.file("coil.csv").c_str(), dir.file("hard.csv").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  }
  static constexpr const char* MEASURED = "100, 1517.68\n220, 1049.59\n";
  test::TempDir dir;
};

struct ClashCase {
  const char* name;
  std::vector<NamedFile> inputs, outputs;  // paths relative to the test's folder but "-", /dev
  bool clash;
};

TEST_F(SameFile, AnOutputUnderAnyNameOfAnInputOrOutputIsRefused) {
  const ClashCase cases[] = {
      {"the_same_path", {{"", "coil.csv"}}, {{"--svg", "coil.csv"}}, true},
      {"spelt_otherwise", {{"", "coil.csv"}}, {{"--svg", "sub/../coil.csv"}}, true},
      {"a_symbolic_link", {{"", "coil.csv"}}, {{"--svg", "link.csv"}}, true},
      {"a_hard_link", {{"", "hard.csv"}}, {{"--svg", "coil.csv"}}, true},
      {"an_input_after_the_first",
       {{"", "other.csv"}, {"", "coil.csv"}},
       {{"-o", "link.csv"}},
       true},
      {"an_option_input", {{"--isolation", "coil.csv"}}, {{"--points", "hard.csv"}}, true},
      {"two_new_outputs", {}, {{"--points", "new.csv"}, {"--svg", "sub/./../new.csv"}}, true},
      {"two_existing_outputs", {}, {{"--points", "other.csv"}, {"--svg", "other.csv"}}, true},
      {"other_files", {{"", "coil.csv"}}, {{"--points", "other.csv"}, {"--svg", "new.svg"}}, false},
      {"standard_streams", {{"", "-"}}, {{"--points", "-"}, {"--svg", "-"}}, false},
      {"a_device_twice",
       {{"", "coil.csv"}},
       {{"--points", "/dev/null"}, {"--svg", "/dev/null"}},
       false},
  };
  for (const ClashCase& c : cases) {
    CommandFiles files{c.inputs, c.outputs};
    for (auto* list : {&files.inputs, &files.outputs})
      for (NamedFile& f : *list)
        if (f.path != "-" && !f.path.starts_with("/")) f.path = dir.file(f.path);
    EXPECT_EQ(!same_file_clash(files).empty(), c.clash) << c.name << ": " << same_file_clash(files);
  }
  EXPECT_EQ(same_file_clash({{{"", dir.file("coil.csv")}}, {{"--svg", dir.file("link.csv")}}}),
            "--svg '" + dir.file("link.csv") + "' is the same file as the input '" +
                dir.file("coil.csv") + "': nothing written");
  EXPECT_EQ(same_file_clash({{}, {{"--points", dir.file("a")}, {"--svg", dir.file("sub/../a")}}}),
            "--svg '" + dir.file("sub/../a") + "' is the same file as --points '" + dir.file("a") +
                "': nothing written");
}

struct CommandCase {
  const char* name;
  std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&)> run;
  std::vector<std::string> arguments;  // a name ending in .csv, .s2p, .json, .svg is in the folder
  const char* says;                    // the line, "DIR/" for the folder
};

int fit(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::istringstream in;
  return run_fit_command(arguments, in, out, err);
}

int cal(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::istringstream in;
  return run_cal_command(arguments, in, out, err);
}

class CommandsRefuse : public SameFile, public ::testing::WithParamInterface<CommandCase> {};

// Before anything is read or written: status 2, one line naming both, the file as it was.
TEST_P(CommandsRefuse, AnOutputThatIsAnInput) {
  const std::string trap = trap_file();
  dir.write("trap.s2p", trap);
  dir.write("kit.json", MEASURED);
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& a : arguments)
    for (const char* end : {".csv", ".s2p", ".json", ".svg"})
      if (a.ends_with(end)) a = dir.file(a);
  const CommandOutcome o = test::run_command(
      [&](std::ostream& out, std::ostream& err) { return GetParam().run(arguments, out, err); });
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  std::string says = GetParam().says;
  for (std::size_t at; (at = says.find("DIR/")) != std::string::npos;)
    says.replace(at, 4, dir.path() + "/");
  EXPECT_EQ(o.err, says + "\n");
  for (const char* name : {"coil.csv", "kit.json"}) EXPECT_EQ(dir.read(name), MEASURED);
  EXPECT_EQ(dir.read("trap.s2p"), trap);
  EXPECT_FALSE(dir.exists("new.svg"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryWriter, CommandsRefuse,
    ::testing::Values(
        CommandCase{"fit",
                    fit,
                    {"coil.csv", "--svg", "coil.csv"},
                    "keplo: fit: --svg 'DIR/coil.csv' is the same file as the input "
                    "'DIR/coil.csv': nothing written"},
        CommandCase{"fit_link",
                    fit,
                    {"--svg", "link.csv", "hard.csv"},
                    "keplo: fit: --svg 'DIR/link.csv' is the same file as the input "
                    "'DIR/hard.csv': nothing written"},
        CommandCase{"coil",
                    run_coil_command,
                    {"trap.s2p", "--svg", "trap.s2p"},
                    "keplo: coil: --svg 'DIR/trap.s2p' is the same file as the input "
                    "'DIR/trap.s2p': nothing written"},
        CommandCase{"coil_open",
                    run_coil_command,
                    {"--open", "trap.s2p", "--svg", "./trap.s2p", "trap.s2p"},
                    "keplo: coil: --svg 'DIR/./trap.s2p' is the same file as the input "
                    "'DIR/trap.s2p': nothing written"},
        CommandCase{"trace_points",
                    run_trace_command,
                    {"--svg", "new.svg", "--points", "trap.s2p", "--c", "1nF", "trap.s2p"},
                    "keplo: trace: --points 'DIR/trap.s2p' is the same file as the input "
                    "'DIR/trap.s2p': nothing written"},
        CommandCase{"trace_isolation",
                    run_trace_command,
                    {"--isolation", "trap.s2p", "--svg", "sub/../trap.s2p", "trap.s2p"},
                    "keplo: trace: --svg 'DIR/sub/../trap.s2p' is the same file as --isolation "
                    "'DIR/trap.s2p': nothing written"},
        CommandCase{"trace_two_outputs",
                    run_trace_command,
                    {"--svg", "new.svg", "--points", "sub/../new.svg", "--c", "1nF", "trap.s2p"},
                    "keplo: trace: --svg 'DIR/new.svg' is the same file as --points "
                    "'DIR/sub/../new.svg': nothing written"},
        CommandCase{"sweep",
                    run_sweep_command,
                    {"--device", "/dev/null", "--cal", "trap.s2p", "-o", "trap.s2p"},
                    "keplo: sweep: -o 'DIR/trap.s2p' is the same file as --cal 'DIR/trap.s2p': "
                    "nothing written"},
        CommandCase{"cal",
                    cal,
                    {"--device", "/dev/null", "--from", "1MHz", "--to", "2MHz", "--kit", "kit.json",
                     "-o", "kit.json"},
                    "keplo: cal: -o 'DIR/kit.json' is the same file as --kit 'DIR/kit.json': "
                    "nothing written"}),
    test::BY_NAME);

// write_whole_file in a child whose files may not grow past `limit` bytes, SIGXFSZ as a process
// starts with it (the default action ends the process): what it returned, or how it ended.
std::string write_limited(const std::string& path, std::string_view content, rlim_t limit) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit small{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(3);
    const std::string why = write_whole_file(path, content);
    const std::string said = why.empty() ? "written" : why;
    ::_exit(::write(pipe_fds[1], said.data(), said.size()) < 0 ? 4 : 0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return said;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file-size limit cuts the write: the system's reason, what was there kept, no temporary left.
TEST(WholeFile, AFileSizeLimitFailsTheWriteAndLeavesNoTemporary) {
  test::TempDir dir;
  const std::string picture(100000, 'x');
  EXPECT_EQ(write_limited(dir.file("new.svg"), picture, 4096), "File too large");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
  dir.write("old.svg", "the picture before");
  EXPECT_EQ(write_limited(dir.file("old.svg"), picture, 4096), "File too large");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.svg"});
  EXPECT_EQ(dir.read("old.svg"), "the picture before");
  EXPECT_EQ(write_limited(dir.file("old.svg"), "small", 4096), "written");
  EXPECT_EQ(dir.read("old.svg"), "small");
  // The limit counts the file's length: exactly at it is written, a byte more is not.
  EXPECT_EQ(write_limited(dir.file("old.svg"), picture.substr(0, 4096), 4096), "written");
  EXPECT_EQ(write_limited(dir.file("old.svg"), picture.substr(0, 4097), 4096), "File too large");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.svg"});
}

// The process's own disposition of SIGXFSZ is left as it was after a write.
TEST(WholeFile, TheSignalsDispositionIsPutBack) {
  test::TempDir dir;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
  EXPECT_EQ(write_whole_file(dir.file("a.svg"), "<svg/>"), "");
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// What keplo coil and keplo trace write: '-' takes the report's place and writes no file; a file
// that cannot be written is the command's failure, naming it and the path as a terminal may show
// it, with the report left as it was.
TEST(SaveOutput, DashTakesTheReportsPlaceAndAFailureNamesCommandAndPath) {
  test::TempDir dir;
  std::string standard_output = "report";
  save_output("coil", "-", "plot", standard_output);
  EXPECT_EQ(standard_output, "plot");
  EXPECT_FALSE(std::filesystem::exists("-"));
  save_output("trace", dir.file("points.txt"), "table", standard_output);
  EXPECT_EQ(dir.read("points.txt"), "table");
  EXPECT_EQ(standard_output, "plot");
  try {
    save_output("trace", dir.file("none/a\x01.svg"), "plot", standard_output);
    ADD_FAILURE() << "written";
  } catch (const CommandFailure& failure) {
    EXPECT_EQ(failure.status(), ExitStatus::OUTPUT);
    EXPECT_EQ(std::string(failure.what()), "keplo: trace: cannot write '" + dir.path() +
                                               "/none/a\\x01.svg': No such file or directory");
  }
  EXPECT_EQ(standard_output, "plot");
}

TEST(FlushOutput, AStreamThatFailedIsTheCommandsFailure) {
  std::ostringstream good;
  good << "report";
  EXPECT_NO_THROW(flush_output("coil", good));
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  try {
    flush_output("coil", bad);
    ADD_FAILURE() << "no failure";
  } catch (const CommandFailure& failure) {
    EXPECT_EQ(failure.status(), ExitStatus::OUTPUT);
    EXPECT_STREQ(failure.what(), "keplo: coil: standard output could not be written");
  }
}

}  // namespace
}  // namespace keplo
