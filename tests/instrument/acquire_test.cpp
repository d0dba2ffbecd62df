// End to end: each simulated analyser (tools/vna_sim, a real program on a pty or a TCP port,
// answering in random pieces with random pauses) swept through the real port code and protocol.
// Checks the values against the model, that the commands arrived whole and once, and that every
// misbehaviour ends with a clear error and the port's settings put back.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <tuple>

#include "instrument/analyser.h"
#include "instrument/nanovna_console.h"
#include "instrument/nanovna_v2.h"
#include "instrument/scpi_vna.h"
#include "instrument/serial_port.h"
#include "instrument/tcp_link.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/test_name.h"
#include "vna_sim/simulated_vna.h"

namespace keplo {
namespace {

using test::PrintTo;
using test::SimProcess;

constexpr std::uint64_t BOX_SEED = 21;

std::unique_ptr<VnaProtocol> protocol_for(const std::string& kind, const SweepPlan& plan) {
  if (kind == "v2") return std::make_unique<NanoVnaV2>(plan, V2Options{1024, 0.05, 1, 0.01});
  if (kind == "scpi") return std::make_unique<ScpiVna>(plan, ScpiOptions{1, 0.02, 5});
  return std::make_unique<NanoVnaConsole>(plan, ConsoleTimeouts{1, 1, 0.005, 0.05});
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs one acquisition; the port's settings as found before and after are compared.
struct Acquired {
  RawSweep sweep;
  std::string error;
  InstrumentError::Kind kind = InstrumentError::Kind::PROTOCOL;
  bool restored = true;
};

Acquired acquire(const std::string& kind, const SimProcess& sim, const SweepPlan& plan) {
  Acquired result;
  auto protocol = protocol_for(kind, plan);
  int watch = -1;
  termios before{};
  try {
    std::unique_ptr<ByteLink> link;
    if (kind == "scpi") {
      link = std::make_unique<TcpLink>("127.0.0.1", sim.port());
    } else {
      watch = ::open(sim.where().c_str(), O_RDWR | O_NOCTTY);
      tcgetattr(watch, &before);
      link = std::make_unique<SerialPort>(sim.where());
    }
    run_protocol(*protocol, *link);
    result.sweep = protocol->sweep();
  } catch (const InstrumentError& e) {
    result.error = e.what();
    result.kind = e.kind();
  }
  if (watch >= 0) {
    termios after{};
    // A vanished device has no settings left to compare.
    if (tcgetattr(watch, &after) == 0) {
      result.restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                        after.c_oflag == before.c_oflag && after.c_cflag == before.c_cflag;
    }
    ::close(watch);
  }
  return result;
}

struct SweepCase {
  const char* name;
  std::vector<std::string> sim;
  std::string protocol;
  int points;
  const char* commands;  // what the device must have received, byte for byte ("" not checked)
};

class Acquisition : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Acquisition, MeasuresThePartThroughTheRealPort) {
  const SweepCase& c = GetParam();
  test::TempDir dir;
  std::vector<std::string> arguments = c.sim;
  for (const char* a : {"--box-seed", "21", "--part", "resistor 200", "--idle", "3", "--log"}) {
    arguments.emplace_back(a);
  }
  arguments.push_back(dir.file("received"));
  SimProcess sim(KEPLO_VNA_SIM, arguments);
  const SweepPlan plan{1e6, 30e6 - 20000 + 20000, c.points, 0};
  const Acquired got = acquire(c.protocol, sim, plan);
  ASSERT_EQ(got.error, "");
  EXPECT_TRUE(got.restored);
  ASSERT_EQ(got.sweep.hz.size(), static_cast<std::size_t>(c.points));
  const sim::ErrorBoxModel box = sim::ErrorBoxModel::random(BOX_SEED);
  const sim::Part part = sim::Part::parse("resistor 200");
  double worst = 0;
  for (std::size_t i = 0; i < got.sweep.hz.size(); ++i) {
    Complex s11, s21;
    sim::measure(box.at(got.sweep.hz[i]), sim::part_s(part, got.sweep.hz[i]), s11, s21);
    worst = std::max({worst, abs(got.sweep.s11[i] - s11), abs(got.sweep.s21[i] - s21)});
  }
  EXPECT_LT(worst, 5 * 3.16e-4);  // the noise's 5 sigma, no more
  if (*c.commands != '\0') {
    EXPECT_EQ(slurp(dir.file("received")), c.commands);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Acquisition,
    ::testing::Values(SweepCase{"console_binary",
                                {"--kind", "console"},
                                "console",
                                401,
                                "\rversion\rinfo\rhelp\rscan 1000000 30000000 401 143\r"},
                      SweepCase{"console_long_prompt_text",
                                {"--kind", "console", "--long-prompt", "--text"},
                                "console",
                                201,
                                "\rversion\rinfo\rhelp\rscan 1000000 30000000 201 143\r"},
                      SweepCase{"console_segments",
                                {"--kind", "console", "--max-points", "101"},
                                "console",
                                401,
                                "\rversion\rinfo\rhelp\rscan 1000000 30000000 401 143\r"
                                "scan 1000000 8250000 101 143\rscan 8322500 15500000 100 143\r"
                                "scan 15572500 22750000 100 143\rscan 22822500 30000000 100 143\r"},
                      SweepCase{"console_old_firmware",
                                {"--kind", "console-old"},
                                "console",
                                101,
                                "\rversion\rinfo\rhelp\rsweep 1000000 30000000 101\rresume\rpause\r"
                                "frequencies\rdata 0\rdata 1\r"},
                      SweepCase{"v2", {"--kind", "v2"}, "v2", 401, ""},
                      SweepCase{"scpi", {"--kind", "scpi"}, "scpi", 401, ""}),
    test::BY_NAME);

struct FaultCase {
  const char* name;
  std::string kind;  // vna_sim's --kind
  std::string misbehave;
  InstrumentError::Kind error;
  const char* says;
};

class Misbehaviour : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Misbehaviour, EndsWithAClearErrorAndThePortRestored) {
  const FaultCase& c = GetParam();
  SimProcess sim(KEPLO_VNA_SIM, {"--kind", c.kind, "--misbehave", c.misbehave, "--idle", "10"});
  const std::string protocol = c.kind == "console-old" ? "console" : c.kind;
  const Acquired got = acquire(protocol, sim, {1e6, 30e6, 201, 0});
  EXPECT_TRUE(got.restored);
  if (*c.says == '\0') {
    EXPECT_EQ(got.error, "");
    return;
  }
  ASSERT_NE(got.error, "") << "no error";
  EXPECT_EQ(got.kind, c.error) << got.error;
  EXPECT_NE(got.error.find(c.says), std::string::npos) << got.error;
  EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
}

using K = InstrumentError::Kind;
INSTANTIATE_TEST_SUITE_P(
    Faults, Misbehaviour,
    ::testing::Values(
        FaultCase{"console_stale_output", "console", "stale", K::PROTOCOL, ""},
        FaultCase{"console_garbage", "console", "garbage", K::PROTOCOL, "binary scan"},
        FaultCase{"console_stall", "console", "stall", K::PROTOCOL, "stalled"},
        FaultCase{"console_vanish", "console", "vanish", K::VANISHED, "went away"},
        FaultCase{"console_wrong_device", "console", "wrong-device", K::PROTOCOL,
                  "no NanoVNA prompt"},
        FaultCase{"old_firmware_garbage", "console-old", "garbage", K::PROTOCOL, "data"},
        FaultCase{"v2_stall", "v2", "stall", K::PROTOCOL, "stalled"},
        FaultCase{"v2_vanish", "v2", "vanish", K::VANISHED, "went away"},
        FaultCase{"v2_wrong_device", "v2", "wrong-device", K::PROTOCOL, "NanoVNA V2"},
        FaultCase{"scpi_garbage", "scpi", "garbage", K::PROTOCOL, "DATA? S11"},
        FaultCase{"scpi_stall", "scpi", "stall", K::PROTOCOL, "no answer"},
        FaultCase{"scpi_vanish", "scpi", "vanish", K::VANISHED, "closed the connection"},
        FaultCase{"scpi_wrong_device", "scpi", "wrong-device", K::PROTOCOL, "not LibreVNA"}),
    test::BY_NAME);

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

// --device auto end to end: a fake sysfs tree whose tty is a link to the simulator's pty, with the
// USB ids of each analyser, picks the protocol from the ids and sweeps through it.
TEST(AutoDevice, TheIdsChooseTheProtocol) {
  namespace fs = std::filesystem;
  for (const auto& [kind, vendor, product] :
       {std::tuple{"console", "0483", "5740"}, std::tuple{"v2", "04b4", "0008"}}) {
    test::TempDir dir;
    SimProcess sim(KEPLO_VNA_SIM, {"--kind", kind, "--idle", "5"});
    const fs::path root = dir.path();
    fs::create_directories(root / "sys/devices/usb1/1-1/1-1:1.0");
    dir.write("sys/devices/usb1/1-1/idVendor", std::string(vendor) + "\n");
    dir.write("sys/devices/usb1/1-1/idProduct", std::string(product) + "\n");
    fs::create_directories(root / "sys/class/tty/ttyACM0");
    fs::create_symlink(root / "sys/devices/usb1/1-1/1-1:1.0",
                       root / "sys/class/tty/ttyACM0/device");
    fs::create_directories(root / "dev");
    fs::create_symlink(sim.where(), root / "dev/ttyACM0");
    const SystemRoots roots{dir.file("sys/class/tty"), dir.file("dev"),
                            dir.file("dev/serial/by-id")};

    Analyser analyser("auto", "", roots);
    EXPECT_EQ(analyser.where(), dir.file("dev/ttyACM0"));
    const RawSweep sweep = analyser.sweep({1e6, 30e6 - 20000 + 20000, 101, 0}, 2, nullptr);
    EXPECT_EQ(sweep.hz.size(), 101u);
    EXPECT_EQ(analyser.identity().protocol, std::string("nanovna-") + kind);
  }
}

}  // namespace
}  // namespace keplo
