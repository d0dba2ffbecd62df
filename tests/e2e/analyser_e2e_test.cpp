// keplo trace and keplo coil --device, the installed binary against a simulated NanoVNA
// (tools/vna_sim) on a pty: a 401-point sweep of a trap acquired and fitted in one go, calibrated
// through keplo cal, a coil's calibration part from the kit's tolerances, --watch ended by Ctrl+C
// with the port put back, and an analyser that goes away mid-sweep.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace keplo {
namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t lines_of(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// keplo started with `arguments`, standard input /dev/null, its output and errors in files.
class Keplo {
 public:
  Keplo(const test::TempDir& dir, std::vector<std::string> arguments)
      : out_(dir.file("out.txt")), err_(dir.file("err.txt")) {
    pid_ = fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::string program = test::keplo_binary();
      std::vector<char*> argv = {program.data()};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Keplo() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void signal(int sig) const { kill(pid_, sig); }
  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// The simulator's trap (tools/synth/trace_synth.h): 100 uH with 1010 pF.
const double TRAP_F0_HZ = 1 / (2 * std::numbers::pi * std::sqrt(100e-6 * 1010e-12));

class AnalyserEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(test::keplo_binary().empty()) << "KEPLO_BINARY is not set"; }
  test::TempDir dir;
};

TEST_F(AnalyserEndToEnd, A401PointSweepIsAcquiredAndFitted) {
  // An ideal error box: the raw sweep is the trap's own, so the fit can be held to the truth.
  test::SimProcess sim(KEPLO_VNA_SIM,
                       {"--kind", "console", "--part", "trap", "--box-seed", "0", "--idle", "10"});
  const auto start = Clock::now();
  Keplo keplo(dir, {"trace", "--device", sim.where(), "--from", "470kHz", "--to", "530kHz",
                    "--sweep-points", "401", "--json"});
  const int status = keplo.wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("  keplo trace --device, 401 points acquired and fitted: %.3f s\n", seconds);
  ASSERT_EQ(status, 0) << keplo.err();
  const std::string json = keplo.out();
  std::smatch f0;
  ASSERT_TRUE(std::regex_search(
      json, f0, std::regex(R"re("f0_Hz": \{"value": ([-0-9.e+]+), "u": ([-0-9.e+]+)[,}])re")))
      << json.substr(0, 600);
  const double value = std::stod(f0[1]), u = std::stod(f0[2]);
  EXPECT_GT(u, 0);
  EXPECT_LT(std::abs(value - TRAP_F0_HZ), 4 * u) << value << " ± " << u;
  EXPECT_NE(json.find("\"points\": 401"), std::string::npos) << json.substr(0, 600);
  EXPECT_NE(keplo.err().find("100 %"), std::string::npos) << keplo.err();
}

// keplo cal walked through its prompts as a user would (the simulator's part, in the file
// `part`, changed before each Enter), with the isolation; `arguments` after "keplo cal".
void calibrate(const std::string& part, std::vector<std::string> arguments) {
  int input[2], prompts[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(prompts), 0);
  const pid_t cal = fork();
  if (cal == 0) {
    dup2(input[0], 0);
    dup2(prompts[1], 2);
    close(input[1]);
    close(prompts[0]);
    std::string program = test::keplo_binary();
    arguments.insert(arguments.begin(), {program, "cal"});
    arguments.push_back("--isolation");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  close(prompts[1]);
  const char* standards[] = {"short", "open", "load", "thru", "isolation"};
  std::size_t next = 0;
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(prompts[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
    while (next < 5 && said.find(std::to_string(next + 1) + "/5: connect") != std::string::npos &&
           said.find("press Enter", said.find(std::to_string(next + 1) + "/5: connect")) !=
               std::string::npos) {
      std::ofstream(part) << standards[next++] << "\n";
      ASSERT_EQ(::write(input[1], "\n", 1), 1);
    }
  }
  close(prompts[0]);
  close(input[1]);
  int status = 0;
  waitpid(cal, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
}

// keplo cal, then keplo trace --device --cal: behind a random error box, without noise, the trap
// comes out as it was made. Without the isolation standard the box's leakage (about 1e-4) under a
// 51 dB notch would read Rp 3.5 % low.
TEST_F(AnalyserEndToEnd, CalibratedThroughKeploCalTheTrapIsItsOwn) {
  const std::string part = dir.file("part");
  std::ofstream(part) << "load\n";
  test::SimProcess sim(KEPLO_VNA_SIM, {"--kind", "console", "--part-file", part, "--box-seed", "5",
                                       "--sigma", "0", "--idle", "20"});
  ASSERT_NO_FATAL_FAILURE(
      calibrate(part, {"--device", sim.where(), "--from", "470kHz", "--to", "530kHz", "--points",
                       "401", "-o", dir.file("cal.json")}));

  std::ofstream(part) << "trap\n";
  Keplo keplo(dir, {"trace", "--device", sim.where(), "--cal", dir.file("cal.json"), "--json"});
  ASSERT_EQ(keplo.wait(), 0) << keplo.err();
  const std::string json = keplo.out();
  auto value_of = [&json](const char* name) {
    std::smatch m;
    const std::regex pattern(std::string("\"") + name + R"re(": \{"value": ([-0-9.e+]+))re");
    return std::regex_search(json, m, pattern) ? std::stod(m[1]) : NAN;
  };
  EXPECT_NEAR(value_of("Q0"), 118, 118 * 1e-5) << json.substr(0, 800);
  EXPECT_NEAR(value_of("f0_Hz"), TRAP_F0_HZ, TRAP_F0_HZ * 1e-5) << json.substr(0, 800);
}

// keplo coil --device: the simulator's 10 uH, 5 pF series coil swept and fitted, then watched.
TEST_F(AnalyserEndToEnd, ACoilIsSweptAndFittedAndWatched) {
  test::SimProcess sim(KEPLO_VNA_SIM,
                       {"--kind", "console", "--part", "coil", "--box-seed", "0", "--idle", "10"});
  Keplo once(dir, {"coil", "--device", sim.where(), "--from", "2MHz", "--to", "40MHz",
                   "--sweep-points", "401", "--json"});
  ASSERT_EQ(once.wait(), 0) << once.err();
  const std::string json = once.out();
  auto value_of = [&json](const char* name) {
    std::smatch m;
    const std::regex pattern(std::string("\"") + name +
                             R"re(": \{"value": ([-0-9.e+]+), "u": ([-0-9.e+]+))re");
    return std::regex_search(json, m, pattern) ? std::pair(std::stod(m[1]), std::stod(m[2]))
                                               : std::pair(std::nan(""), std::nan(""));
  };
  const auto [L, uL] = value_of("L_H");
  EXPECT_NEAR(L, 10e-6, 3 * uL) << json.substr(0, 600);
  const auto [Co, uCo] = value_of("Co_F");
  EXPECT_NEAR(Co, 5e-12, 3 * uCo) << json.substr(0, 600);

  test::TempDir other;  // its own output files, not the run above's
  Keplo watching(other,
                 {"coil", "--device", sim.where(), "--from", "2MHz", "--to", "40MHz", "--watch"});
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (lines_of(watching.out()) < 2 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  watching.signal(SIGINT);
  EXPECT_EQ(watching.wait(), 130) << watching.err();
  EXPECT_TRUE(watching.out().starts_with("sweep 1: L 10.0")) << watching.out();
}

// keplo coil --device --cal with a kit that states tolerances: the calibration part of u is the
// kit's, said in a note, and --cal-u adds the default residuals to it; the same standards with the
// kit's tolerances taken out keep the default residuals' part, also said.
TEST_F(AnalyserEndToEnd, ACoilsCalibrationPartComesFromTheKit) {
  const std::string part = dir.file("part"), kit = dir.file("kit.json");
  std::ofstream(part) << "load\n";
  std::ofstream(kit) << R"({"z0_ohm": 50, "open": {}, "short": {}, "load": {"load_ohm": 50},
      "thru": {}, "tolerances": {"open_c0_f": 5e-14, "short_l0_h": 5e-11, "open_delay_s": 5e-12,
      "short_delay_s": 5e-12, "thru_delay_s": 5e-12, "load_ohm": 0.5}})";
  test::SimProcess sim(
      KEPLO_VNA_SIM, {"--kind", "console", "--part-file", part, "--box-seed", "5", "--idle", "30"});
  const std::string with_kit = dir.file("cal.json"), plain = dir.file("plain.json");
  ASSERT_NO_FATAL_FAILURE(
      calibrate(part, {"--device", sim.where(), "--from", "2MHz", "--to", "40MHz", "--points",
                       "401", "--kit", kit, "-o", with_kit}));
  const std::string cal_text = slurp(with_kit);
  ASSERT_NE(cal_text.find("\"tolerances\""), std::string::npos) << cal_text.substr(0, 800);
  std::ofstream(plain) << std::regex_replace(cal_text,
                                             std::regex(R"re(,\s*"tolerances": \{[^}]*\})re"), "");
  std::ofstream(part) << "coil\n";

  struct Run {
    std::string json;
    double u_cal = NAN, u = NAN;  // L's
  };
  auto run = [&](const std::string& cal, std::vector<std::string> more) {
    std::vector<std::string> arguments = {"coil", "--device", sim.where(), "--cal", cal, "--json"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    test::TempDir own;
    Keplo keplo(own, arguments);
    EXPECT_EQ(keplo.wait(), 0) << keplo.err();
    Run r;
    r.json = keplo.out();
    std::smatch m;
    if (std::regex_search(r.json, m,
                          std::regex(R"re("L_H": \{"value": [-0-9.e+]+, "u": ([-0-9.e+]+), )re"
                                     R"re("u_noise": [-0-9.e+]+, "u_window": [-0-9.e+]+, )re"
                                     R"re("u_cal": ([-0-9.e+]+))re"))) {
      r.u = std::stod(m[1]);
      r.u_cal = std::stod(m[2]);
    }
    return r;
  };
  const Run residuals = run(plain, {});
  EXPECT_NE(residuals.json.find("states no tolerances: u's calibration part is the default"),
            std::string::npos)
      << residuals.json.substr(0, 2000);
  const Run kit_alone = run(with_kit, {});
  EXPECT_NE(kit_alone.json.find("u's calibration part is the calibration kit's tolerances (6 "
                                "values, first order): L 0."),
            std::string::npos)
      << kit_alone.json.substr(0, 2000);
  EXPECT_NE(kit_alone.json.find("the default residuals left out"), std::string::npos);
  EXPECT_NE(kit_alone.json.find("\"cal_scale\": 0,"), std::string::npos);
  {
    // The text's account of u names the kit, not the residuals it left out.
    test::TempDir own;
    Keplo text(own, {"coil", "--device", sim.where(), "--cal", with_kit});
    EXPECT_EQ(text.wait(), 0) << text.err();
    EXPECT_NE(text.out().find("calibration (the calibration kit's tolerances; --cal-u)."),
              std::string::npos)
        << text.out();
  }
  const Run both = run(with_kit, {"--cal-u", "1"});
  EXPECT_NE(both.json.find("with the default residuals x1 (--cal-u)"), std::string::npos)
      << both.json.substr(0, 2000);
  std::printf("  L's calibration part: default residuals %.3g H, kit %.3g H, both %.3g H\n",
              residuals.u_cal, kit_alone.u_cal, both.u_cal);
  // The load's 0.5 ohm in 50 scales every impedance by 1 %: L's part is about 0.1 uH.
  EXPECT_NEAR(kit_alone.u_cal, 0.01 * 10e-6, 0.002 * 10e-6);
  EXPECT_NEAR(both.u_cal, std::hypot(kit_alone.u_cal, residuals.u_cal), 0.02 * both.u_cal);
  EXPECT_GT(both.u, residuals.u);
}

TEST_F(AnalyserEndToEnd, CtrlCEndsTheWatchAndPutsThePortBack) {
  test::SimProcess sim(KEPLO_VNA_SIM, {"--kind", "console", "--part", "trap", "--box-seed", "0",
                                       "--idle", "10", "--lifetime", "60"});
  const int watch = ::open(sim.where().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before{};
  tcgetattr(watch, &before);
  Keplo keplo(dir, {"trace", "--device", sim.where(), "--from", "470kHz", "--to", "530kHz",
                    "--sweep-points", "201", "--watch"});
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (lines_of(keplo.out()) < 3 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string lines = keplo.out();
  ASSERT_GE(lines_of(lines), 3u) << keplo.err();
  const auto sent = Clock::now();
  keplo.signal(SIGINT);
  const int status = keplo.wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  EXPECT_EQ(status, 130) << keplo.err();
  EXPECT_LT(seconds, 1.0);
  // A line a sweep, each the trap's f0 and the rest; the last line of standard error says why
  // it ended.
  std::istringstream each(lines);
  int n = 0;
  for (std::string line; std::getline(each, line);)
    EXPECT_TRUE(line.starts_with("sweep " + std::to_string(++n) + ": f0 500.")) << line;
  const std::string err = keplo.err();
  EXPECT_NE(err.find("keplo: trace: interrupted: the sweep stopped and the port was put back\n"),
            std::string::npos)
      << err;
  termios after{};
  tcgetattr(watch, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  ::close(watch);
}

// Ctrl+C in the middle of a sweep (the simulator stalls half-way through its first answer): the
// meter ends at once, not at the scan's time-out, with the port as it was and nothing printed.
TEST_F(AnalyserEndToEnd, CtrlCEndsTheSweepInProgress) {
  test::SimProcess sim(KEPLO_VNA_SIM, {"--kind", "console", "--part", "trap", "--misbehave",
                                       "stall", "--idle", "20"});
  const int watch = ::open(sim.where().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before{};
  tcgetattr(watch, &before);
  Keplo keplo(dir, {"trace", "--device", sim.where(), "--from", "470kHz", "--to", "530kHz",
                    "--sweep-points", "401", "--watch"});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // stalled in the scan by now
  const auto sent = Clock::now();
  keplo.signal(SIGINT);
  EXPECT_EQ(keplo.wait(), 130) << keplo.err();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 1.0);
  EXPECT_EQ(keplo.out(), "");
  termios after{};
  tcgetattr(watch, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::close(watch);
}

TEST_F(AnalyserEndToEnd, AVanishedDeviceEndsWithItsStatusAndOneLine) {
  // Gone mid-answer, and fallen silent mid-answer (a short sweep, whose answer is still long
  // enough for the simulator to cut: its time-out is 5 s and 50 ms a point).
  const std::pair<const char*, const char*> cases[] = {{"vanish", "401"}, {"stall", "61"}};
  for (const auto& [how, points] : cases) {
    test::SimProcess sim(
        KEPLO_VNA_SIM, {"--kind", "console", "--part", "trap", "--misbehave", how, "--idle", "20"});
    Keplo keplo(dir, {"trace", "--device", sim.where(), "--from", "470kHz", "--to", "530kHz",
                      "--sweep-points", points});
    EXPECT_EQ(keplo.wait(), 5) << how << ": " << keplo.err();
    EXPECT_EQ(keplo.out(), "") << how;
    // Progress lines aside, one line says what happened.
    std::istringstream lines(keplo.err());
    std::vector<std::string> said;
    for (std::string line; std::getline(lines, line);)
      if (!line.ends_with(" %") && line.find(": sweeping ") == std::string::npos)
        said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << how << ": " << keplo.err();
    EXPECT_TRUE(said[0].starts_with("keplo: trace: ")) << said[0];
    std::printf("  %s: %s\n", how, said[0].c_str());
  }
}

}  // namespace
}  // namespace keplo
