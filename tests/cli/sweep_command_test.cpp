// keplo sweep and keplo cal in-process, against the simulated analysers of tools/vna_sim on a pty:
// the options, the Touchstone file and its header, a calibration walked through its standards
// and applied, a sweep off the calibration's grid, Ctrl+C, and a missing device.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <thread>

#include "cli/acquisition.h"
#include "cli/cal_command.h"
#include "cli/coil_command.h"
#include "cli/exit_status.h"
#include "cli/fd_stream.h"
#include "cli/sweep_command.h"
#include "cli/trace_command.h"
#include "store/touchstone.h"
#include "support/command_outcome.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/test_name.h"
#include "vna_sim/simulated_vna.h"

namespace keplo {
namespace {

using test::CommandOutcome;
using test::PrintTo;
using test::run_command;
using test::SimProcess;

CommandOutcome sweep(const std::vector<std::string>& arguments) {
  return run_command([&](std::ostream& out, std::ostream& err) {
    return run_sweep_with_progress(arguments, out, err, false);
  });
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;
};

class SweepUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SweepUsage, RefusedInOneLine) {
  const CommandOutcome o = sweep(GetParam().arguments);
  EXPECT_EQ(o.status, code(ExitStatus::USAGE));
  EXPECT_EQ(test::count_lines(o.err), 1u) << o.err;
  EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, SweepUsage,
    ::testing::Values(
        UsageCase{"no_output", {"--from", "1MHz", "--to", "30MHz"}, "no -o"},
        UsageCase{"other_file", {"--from", "1MHz", "--to", "3MHz", "-o", "a.txt"}, "must end .s2p"},
        UsageCase{"from_alone", {"--from", "1MHz", "-o", "a.s2p"}, "--from and --to go together"},
        UsageCase{"bad_points",
                  {"--from", "1MHz", "--to", "2MHz", "--points", "1", "-o", "a.s2p"},
                  "--points '1'"},
        UsageCase{"bad_frequency",
                  {"--from", "1 furlong", "--to", "2MHz", "-o", "a.s2p"},
                  "--from '1 furlong'"},
        UsageCase{"falling", {"--from", "30MHz", "--to", "2MHz", "-o", "a.s2p"}, "above its start"},
        UsageCase{"no_range", {"-o", "a.s2p"}, "no --from and --to, and no --cal"},
        UsageCase{"unknown", {"--colour", "-o", "a.s2p"}, "--colour"},
        UsageCase{"bad_protocol",
                  {"--device", "/dev/null", "--protocol", "morse", "--from", "1MHz", "--to", "2MHz",
                   "-o", "a.s2p"},
                  "unknown protocol 'morse'"}),
    test::BY_NAME);

// A terminal gets one line redrawn in place and cleared at the end; a log a line a quarter.
TEST(SweepProgress, ABarOnATerminalPlainLinesOtherwise) {
  auto shown = [](bool terminal) {
    std::ostringstream err;
    SweepProgress progress(err, terminal, "sweep");
    progress.start("sweeping 401 points on /dev/ttyACM0");
    for (int i = 0; i <= 100; ++i) progress.update(i / 100.0);
    progress.finish();
    return err.str();
  };
  const std::string bar = shown(true);
  EXPECT_EQ(bar.find('\n'), std::string::npos) << bar;
  EXPECT_NE(bar.find("\rkeplo: sweep: [###############...............] 50 %"), std::string::npos);
  EXPECT_NE(bar.find("[##############################] 100 %"), std::string::npos);
  EXPECT_EQ(bar.substr(bar.size() - 2).back(), '\r');  // cleared: the next line starts clean
  EXPECT_EQ(shown(false),
            "keplo: sweep: sweeping 401 points on /dev/ttyACM0\n"
            "keplo: sweep: 25 %\nkeplo: sweep: 50 %\nkeplo: sweep: 75 %\n"
            "keplo: sweep: 100 %\n");
}

// keplo trace's analyser options: refused before any port is opened.
class TraceDeviceUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(TraceDeviceUsage, RefusedInOneLine) {
  const CommandOutcome o = run_command([&](std::ostream& out, std::ostream& err) {
    return run_trace_with_progress(GetParam().arguments, out, err, false);
  });
  EXPECT_EQ(o.status, code(ExitStatus::USAGE));
  EXPECT_EQ(test::count_lines(o.err), 1u) << o.err;
  EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, TraceDeviceUsage,
    ::testing::Values(
        UsageCase{"watch_alone", {"--watch", "a.s2p"}, "--watch needs --device"},
        UsageCase{"cal_alone", {"--cal", "cal.json", "a.s2p"}, "--cal needs --device"},
        UsageCase{"file_too", {"--device", "/dev/null", "a.s2p"}, "a FILE or --device, not both"},
        UsageCase{"no_range", {"--device", "/dev/null"}, "needs --from and --to, or a --cal"},
        UsageCase{"watch_json",
                  {"--device", "/dev/null", "--from", "1MHz", "--to", "2MHz", "--watch", "--json"},
                  "text or --csv"},
        UsageCase{"watch_svg",
                  {"--device", "/dev/null", "--from", "1MHz", "--to", "2MHz", "--watch", "--svg",
                   "x.svg"},
                  "no --points or --svg"},
        UsageCase{
            "bad_points",
            {"--device", "/dev/null", "--from", "1MHz", "--to", "2MHz", "--sweep-points", "1"},
            "--sweep-points '1'"},
        UsageCase{"missing_cal",
                  {"--device", "/dev/null", "--cal", "/nonexistent/cal.json"},
                  "cannot be read"}),
    test::BY_NAME);

// keplo coil takes its sweep from an analyser as keplo trace does: the same refusal, word for
// word, each line naming its own command.
class DeviceUsageShared : public ::testing::TestWithParam<UsageCase> {};

TEST_P(DeviceUsageShared, CoilAndTraceRefuseAlike) {
  const std::vector<std::string>& arguments = GetParam().arguments;
  const CommandOutcome coil = run_command(
      [&](std::ostream& out, std::ostream& err) { return run_coil_command(arguments, out, err); });
  const CommandOutcome trace = run_command([&](std::ostream& out, std::ostream& err) {
    return run_trace_with_progress(arguments, out, err, false);
  });
  EXPECT_EQ(coil.status, code(ExitStatus::USAGE));
  EXPECT_EQ(coil.out, "");
  ASSERT_EQ(coil.err.rfind("keplo: coil: ", 0), 0u) << coil.err;
  EXPECT_NE(coil.err.find(GetParam().says), std::string::npos) << coil.err;
  EXPECT_EQ(trace.status, coil.status);
  EXPECT_EQ(trace.err, "keplo: trace: " + coil.err.substr(std::string("keplo: coil: ").size()));
}

INSTANTIATE_TEST_SUITE_P(
    Options, DeviceUsageShared,
    ::testing::Values(
        UsageCase{"watch_alone", {"--watch", "a.s2p"}, "--watch needs --device"},
        UsageCase{"protocol_alone", {"--protocol=v2", "a.s2p"}, "--protocol needs --device"},
        UsageCase{"file_too", {"a.s2p", "--device", "/dev/null"}, "a FILE or --device, not both"},
        UsageCase{"no_range", {"--device", "/dev/null", "--from", "1MHz"}, "or a --cal"},
        UsageCase{"bad_average",
                  {"--device", "/dev/null", "--from", "1MHz", "--to", "2MHz", "--average", "0"},
                  "--average '0': a whole number from 1 to 1000"},
        UsageCase{"bad_ifbw",
                  {"--device", "/dev/null", "--from", "1MHz", "--to", "2MHz", "--ifbw", "x"},
                  "--ifbw 'x'"},
        UsageCase{"missing_cal",
                  {"--device", "/dev/null", "--cal", "/nonexistent/cal.json"},
                  "--cal '/nonexistent/cal.json' cannot be read"}),
    test::BY_NAME);

TEST(Sweep, WritesTheTouchstoneFileWithItsHeader) {
  test::TempDir dir;
  SimProcess sim(KEPLO_VNA_SIM,
                 {"--kind", "console", "--box-seed", "4", "--part", "resistor 200", "--idle", "5"});
  const auto start = std::chrono::steady_clock::now();
  const CommandOutcome o = sweep({"--device", sim.where(), "--from", "1MHz", "--to", "30MHz",
                                  "--points", "401", "-o", dir.file("r.s2p")});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("  401 points from the simulated NanoVNA: %.3f s\n", seconds);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string text = slurp(dir.file("r.s2p"));
  for (const char* line :
       {"! instrument: NanoVNA-H 4 (nanovna-console) on /dev/", "! firmware: 1.2.27\n",
        "! time: 20", "! calibration: none on the host; raw, uncorrected\n",
        "! S12 and S22 are not measured", "# Hz S RI R 50\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text.substr(0, 400);
  }
  const Touchstone t = read_touchstone(text, 2);
  ASSERT_EQ(t.hz.size(), 401u);
  EXPECT_EQ(t.hz.front(), 1e6);
  EXPECT_EQ(t.hz.back(), 30e6);
  const sim::ErrorBoxModel box = sim::ErrorBoxModel::random(4);
  for (std::size_t i = 0; i < t.hz.size(); i += 40) {
    Complex s11, s21;
    sim::measure(box.at(t.hz[i]), sim::part_s(sim::Part::parse("resistor 200"), t.hz[i]), s11, s21);
    EXPECT_LT(abs(Complex(t.at(i, 1, 1)) - s11), 2e-3);
    EXPECT_LT(abs(Complex(t.at(i, 2, 1)) - s21), 2e-3);
  }
  EXPECT_NE(o.err.find("100 %"), std::string::npos) << o.err;

  // A .s1p holds S11 alone, and says nothing of S12 and S22.
  ASSERT_EQ(sweep({"--device", sim.where(), "--from", "1MHz", "--to", "30MHz", "--points", "401",
                   "-o", dir.file("r.s1p")})
                .status,
            0);
  const std::string one_port = slurp(dir.file("r.s1p"));
  EXPECT_EQ(one_port.find("S12"), std::string::npos);
  EXPECT_EQ(read_touchstone(one_port, 1).hz.size(), 401u);
}

// Standard input for keplo cal that connects the next standard (writes it to the simulator's
// part file) each time the command reads the user's Enter.
class ConnectingInput : public std::streambuf {
 public:
  ConnectingInput(std::string part_file, std::vector<std::string> parts)
      : part_file_(std::move(part_file)), parts_(std::move(parts)) {}

 protected:
  int_type underflow() override {
    if (next_ >= parts_.size()) return traits_type::eof();
    std::ofstream(part_file_) << parts_[next_++] << "\n";
    line_ = "\n";
    setg(line_.data(), line_.data(), line_.data() + 1);
    return traits_type::to_int_type('\n');
  }

 private:
  std::string part_file_;
  std::vector<std::string> parts_;
  std::size_t next_ = 0;
  std::string line_;
};

TEST(Cal, WalksTheStandardsAndTheSweepReadsTheResistor) {
  test::TempDir dir;
  const std::string parts = dir.file("part");
  std::ofstream(parts) << "load\n";
  SimProcess sim(KEPLO_VNA_SIM,
                 {"--kind", "console", "--box-seed", "9", "--part-file", parts, "--idle", "10"});
  ConnectingInput connect(parts, {"short", "open", "load", "thru", "isolation"});
  std::istream in(&connect);
  const CommandOutcome cal = run_command([&](std::ostream& out, std::ostream& err) {
    return run_cal_command({"--device", sim.where(), "--from", "1MHz", "--to", "300MHz", "--points",
                            "201", "--isolation", "-o", dir.file("cal.json")},
                           in, out, err);
  });
  ASSERT_EQ(cal.status, 0) << cal.err;
  for (const char* prompt : {"1/5: connect the SHORT to port 1", "4/5: connect the THRU",
                             "5/5: connect a LOAD to each port"}) {
    EXPECT_NE(cal.err.find(prompt), std::string::npos) << cal.err;
  }

  std::ofstream(parts) << "resistor 200\n";
  const CommandOutcome o = sweep({"--device", sim.where(), "--cal", dir.file("cal.json"),
                                  "--average", "4", "-o", dir.file("r.s2p")});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string text = slurp(dir.file("r.s2p"));
  EXPECT_NE(text.find("! calibration: " + dir.file("cal.json") +
                      " (short, open, load, thru, isolation; made 20"),
            std::string::npos)
      << text.substr(0, 600);
  EXPECT_NE(text.find("! averaged: 4 sweeps"), std::string::npos);
  const Touchstone t = read_touchstone(text, 2);
  ASSERT_EQ(t.hz.size(), 201u);
  double sum = 0;
  for (std::size_t i = 0; i < t.hz.size(); ++i) {
    sum += (2 * 50 * (1 / Complex(t.at(i, 2, 1)) - 1)).real();
  }
  const double ohm = sum / static_cast<double>(t.hz.size());
  std::printf("  calibrated through keplo cal and keplo sweep: %.3f ohm\n", ohm);
  EXPECT_NEAR(ohm, 200, 1.0);

  // Another grid than the calibration's is refused, not interpolated.
  const CommandOutcome off = sweep({"--device", sim.where(), "--cal", dir.file("cal.json"),
                                    "--points", "101", "-o", dir.file("x.s2p")});
  EXPECT_EQ(off.status, code(ExitStatus::USAGE));
  EXPECT_NE(off.err.find("not the calibration's grid"), std::string::npos) << off.err;
  EXPECT_FALSE(dir.exists("x.s2p"));

  // A plot named as the calibration file is refused before any sweep, and the file kept.
  const std::string cal_text = slurp(dir.file("cal.json"));
  const std::vector<std::string> over = {"--device",           sim.where(), "--cal",
                                         dir.file("cal.json"), "--svg",     dir.file("cal.json")};
  const CommandOutcome coil = run_command(
      [&](std::ostream& out, std::ostream& err) { return run_coil_command(over, out, err); });
  const CommandOutcome trace = run_command([&](std::ostream& out, std::ostream& err) {
    return run_trace_with_progress(over, out, err, false);
  });
  for (const CommandOutcome* refused : {&coil, &trace}) {
    EXPECT_EQ(refused->status, code(ExitStatus::USAGE)) << refused->err;
    EXPECT_NE(refused->err.find("is the same file as --cal"), std::string::npos) << refused->err;
  }
  EXPECT_EQ(slurp(dir.file("cal.json")), cal_text);
}

TEST(Cal, StoppingWritesNothing) {
  test::TempDir dir;
  const std::string parts = dir.file("part");
  SimProcess sim(KEPLO_VNA_SIM, {"--kind", "console", "--part-file", parts, "--idle", "5"});
  std::istringstream in("\nq\n");
  const CommandOutcome o = run_command([&](std::ostream& out, std::ostream& err) {
    return run_cal_command({"--device", sim.where(), "--from", "1MHz", "--to", "2MHz", "--points",
                            "11", "-o", dir.file("cal.json")},
                           in, out, err);
  });
  EXPECT_EQ(o.status, code(ExitStatus::STOPPED));
  EXPECT_NE(o.err.find("stopped before the open: nothing written"), std::string::npos) << o.err;
  EXPECT_FALSE(dir.exists("cal.json"));
}

TEST(Sweep, CtrlCStopsTheSweepAndPutsThePortBack) {
  test::TempDir dir;
  SimProcess sim(KEPLO_VNA_SIM, {"--kind", "console", "--misbehave", "stall", "--idle", "20"});
  const int watch = ::open(sim.where().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before{};
  tcgetattr(watch, &before);
  CommandOutcome o;
  std::thread sweeping([&] {
    o = sweep({"--device", sim.where(), "--from", "1MHz", "--to", "30MHz", "--points", "401", "-o",
               dir.file("r.s2p")});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // stalled in the scan by now
  const auto sent = std::chrono::steady_clock::now();
  pthread_kill(sweeping.native_handle(), SIGINT);
  sweeping.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_EQ(o.status, 130) << o.err;
  EXPECT_NE(o.err.find("interrupted"), std::string::npos) << o.err;
  EXPECT_LT(seconds, 1.0);
  EXPECT_FALSE(dir.exists("r.s2p"));
  termios after{};
  tcgetattr(watch, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::close(watch);
}

// At a prompt keplo cal waits on standard input; Ctrl+C there ends it too, with the port put back.
TEST(Cal, CtrlCAtAPromptEndsIt) {
  test::TempDir dir;
  SimProcess sim(KEPLO_VNA_SIM, {"--kind", "console", "--idle", "10"});
  const int watch = ::open(sim.where().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before{};
  tcgetattr(watch, &before);
  int input[2], messages[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(messages), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    close(input[1]);
    close(messages[0]);
    FdOutputBuffer err_buffer(messages[1]);
    std::ostream err(&err_buffer);
    err.setf(std::ios::unitbuf);
    std::ostringstream out;
    FdInputBuffer in_buffer(STDIN_FILENO);
    std::istream in(&in_buffer);
    _exit(run_cal_command({"--device", sim.where(), "--from", "1MHz", "--to", "2MHz", "--points",
                           "11", "-o", dir.file("cal.json")},
                          in, out, err));
  }
  close(input[0]);
  close(messages[1]);
  std::string said;
  char buffer[256];
  while (said.find("press Enter") == std::string::npos) {
    const ssize_t n = ::read(messages[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  for (ssize_t n; (n = ::read(messages[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(messages[0]);
  close(input[1]);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 130) << said;
  EXPECT_NE(said.find("interrupted"), std::string::npos) << said;
  EXPECT_FALSE(dir.exists("cal.json"));
  termios after{};
  tcgetattr(watch, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(watch);
}

TEST(Sweep, AMissingDeviceIsOneLine) {
  test::TempDir dir;
  const CommandOutcome o = sweep(
      {"--device", dir.file("ttyACM7"), "--from", "1MHz", "--to", "2MHz", "-o", dir.file("r.s2p")});
  EXPECT_EQ(o.status, code(ExitStatus::DEVICE));
  EXPECT_EQ(test::count_lines(o.err), 1u) << o.err;
  EXPECT_NE(o.err.find("no device at"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace keplo
