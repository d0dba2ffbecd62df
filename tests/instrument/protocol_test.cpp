// The three protocols' state machines against the simulated devices of tools/vna_sim, with the
// devices' bytes cut at every boundary, both prompt forms, old firmware, garbage and stalls.

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "instrument/nanovna_console.h"
#include "instrument/nanovna_v2.h"
#include "instrument/protocol_driver.h"
#include "instrument/scpi_vna.h"
#include "support/test_name.h"
#include "vna_sim/simulated_vna.h"

namespace keplo {
namespace {

using test::drive;
using test::PrintTo;

constexpr std::uint64_t BOX_SEED = 7, NOISE_SEED = 11;

sim::Bench make_bench() {
  return sim::Bench(sim::ErrorBoxModel::random(BOX_SEED), sim::Part::parse("resistor 200"), 1e-3,
                    NOISE_SEED);
}

// What the device measured: the same bench, measured in the same order at the device's grid.
void expect_measured(const RawSweep& sweep, const SweepPlan& plan, double tolerance) {
  sim::Bench reference = make_bench();
  ASSERT_EQ(sweep.hz.size(), static_cast<std::size_t>(plan.points));
  ASSERT_EQ(sweep.s11.size(), sweep.hz.size());
  ASSERT_EQ(sweep.s21.size(), sweep.hz.size());
  const std::vector<double> grid = linear_hz(plan);
  for (std::size_t i = 0; i < sweep.hz.size(); ++i) {
    ASSERT_NEAR(sweep.hz[i], grid[i], 2.0) << i;
    Complex s11, s21;
    reference.raw(sweep.hz[i], s11, s21);
    ASSERT_NEAR(sweep.s11[i].real(), s11.real(), tolerance) << i;
    ASSERT_NEAR(sweep.s11[i].imag(), s11.imag(), tolerance) << i;
    ASSERT_NEAR(sweep.s21[i].real(), s21.real(), tolerance) << i;
    ASSERT_NEAR(sweep.s21[i].imag(), s21.imag(), tolerance) << i;
  }
}

struct ConsoleCase {
  const char* name;
  sim::ConsoleDevice::Options device;
  int points;
  int commands_with_sweep;  // scan or sweep commands expected
};

class ConsoleSweep : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleSweep, MeasuresTheDevicesValuesOnTheGrid) {
  const ConsoleCase& c = GetParam();
  sim::Bench bench = make_bench();
  sim::ConsoleDevice device(bench, c.device);
  const SweepPlan plan{1e6, 30e6, c.points, 0};
  NanoVnaConsole console(plan);
  auto result = drive(console, [&](std::string_view b) { return device.receive(b); });
  ASSERT_EQ(result.last.state, Step::State::DONE) << result.last.error;
  expect_measured(console.sweep(), plan, 2e-6);
  EXPECT_EQ(console.sweep().device_corrected, !c.device.has_scan);
  EXPECT_EQ(console.identity().firmware, c.device.version);
  std::size_t sweeps = 0;
  const std::string verb = c.device.has_scan ? "scan " : "sweep ";
  for (std::size_t at = result.written.find(verb); at != std::string::npos;
       at = result.written.find(verb, at + 1)) {
    ++sweeps;
  }
  EXPECT_EQ(sweeps, static_cast<std::size_t>(c.commands_with_sweep));
}

sim::ConsoleDevice::Options console_options(bool scan, bool long_prompt, bool text,
                                            std::size_t most) {
  sim::ConsoleDevice::Options o;
  o.has_scan = scan;
  o.long_prompt = long_prompt;
  o.ignores_binary = text;
  o.max_points = most;
  if (!scan) o.version = "0.2.3";
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Firmwares, ConsoleSweep,
    ::testing::Values(
        ConsoleCase{"binary", console_options(true, false, false, 401), 401, 1},
        ConsoleCase{"long_prompt", console_options(true, true, false, 401), 401, 1},
        ConsoleCase{"text", console_options(true, false, true, 401), 201, 1},
        // 401 refused ("exceeds range 101"), then four segments of 101, 100, 100, 100.
        ConsoleCase{"segments", console_options(true, true, false, 101), 401, 5},
        ConsoleCase{"old_firmware", console_options(false, false, false, 101), 250, 3}),
    test::BY_NAME);

// Every cut of the device's bytes gives the same sweep: the machine keeps no state in how the
// bytes came.
TEST(ConsoleSplit, EveryByteBoundaryGivesTheSameSweep) {
  for (bool long_prompt : {false, true}) {
    for (bool text : {false, true}) {
      const SweepPlan plan{1e6, 2e6, 5, 0};
      std::size_t total = 0;
      {
        sim::Bench bench = make_bench();
        sim::ConsoleDevice device(bench, console_options(true, long_prompt, text, 401));
        NanoVnaConsole console(plan);
        total = drive(console, [&](std::string_view b) { return device.receive(b); }).read.size();
      }
      for (std::size_t at = 1; at < total; ++at) {
        sim::Bench bench = make_bench();
        sim::ConsoleDevice device(bench, console_options(true, long_prompt, text, 401));
        NanoVnaConsole console(plan);
        auto result = drive(
            console, [&](std::string_view b) { return device.receive(b); },
            [at](std::size_t offset) { return offset == at; });
        ASSERT_EQ(result.last.state, Step::State::DONE)
            << "cut at " << at << ": " << result.last.error;
        expect_measured(console.sweep(), plan, 2e-6);
      }
    }
  }
}

TEST(ConsoleSplit, PiecesOfRandomSizeGiveTheSameSweep) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 20; ++trial) {
    sim::Bench bench = make_bench();
    sim::ConsoleDevice device(bench, console_options(true, trial % 2 == 0, false, 101));
    const SweepPlan plan{1e6, 30e6, 151, 0};
    NanoVnaConsole console(plan);
    auto result = drive(
        console, [&](std::string_view b) { return device.receive(b); },
        [&](std::size_t) { return random() % 7 == 0; });
    ASSERT_EQ(result.last.state, Step::State::DONE) << result.last.error;
    expect_measured(console.sweep(), plan, 2e-6);
  }
}

// Answers that go wrong, each with the sentence the user gets.
struct ConsoleFault {
  const char* name;
  std::function<std::string(sim::ConsoleDevice&, std::string_view)> device;
  const char* says;
};

class ConsoleFaults : public ::testing::TestWithParam<ConsoleFault> {};

TEST_P(ConsoleFaults, EndWithAClearError) {
  sim::Bench bench = make_bench();
  sim::ConsoleDevice device(bench, console_options(true, false, true, 401));
  NanoVnaConsole console({1e6, 2e6, 11, 0}, {0.5, 0.5, 0, 0.1});
  auto result = drive(console, [&](std::string_view b) { return GetParam().device(device, b); });
  ASSERT_EQ(result.last.state, Step::State::FAILED);
  EXPECT_NE(result.last.error.find(GetParam().says), std::string::npos) << result.last.error;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConsoleFaults,
    ::testing::Values(
        ConsoleFault{"silent", [](sim::ConsoleDevice&, std::string_view) { return std::string(); },
                     "no NanoVNA prompt"},
        ConsoleFault{"no_echo",
                     [](sim::ConsoleDevice& d, std::string_view b) {
                       return b == "\r" ? d.receive(b) : std::string("\x01\x02");
                     },
                     "did not echo \"version\""},
        ConsoleFault{"stalled_scan",
                     [](sim::ConsoleDevice& d, std::string_view b) {
                       std::string out = d.receive(b);
                       return b.substr(0, 4) == "scan" ? out.substr(0, out.size() / 2) : out;
                     },
                     "stalled"},
        ConsoleFault{"garbage_line",
                     [](sim::ConsoleDevice& d, std::string_view b) {
                       std::string out = d.receive(b);
                       if (b.substr(0, 4) == "scan") out.insert(out.find("\r\n") + 2, "\xff!#\r\n");
                       return out;
                     },
                     "scan gave 12 lines"},
        ConsoleFault{"mangled_number",
                     [](sim::ConsoleDevice& d, std::string_view b) {
                       std::string out = d.receive(b);
                       if (b.substr(0, 4) == "scan") out[out.find("\r\n") + 4] = 'x';
                       return out;
                     },
                     "is not a frequency and two complex values"},
        ConsoleFault{"usage",
                     [](sim::ConsoleDevice& d, std::string_view b) {
                       return b.substr(0, 4) == "scan"
                                  ? std::string(b.substr(0, b.size() - 1)) +
                                        "\r\nusage: scan {start(Hz)} {stop(Hz)}\r\nch> "
                                  : d.receive(b);
                     },
                     "refused"}),
    test::BY_NAME);

TEST(ConsoleStart, DropsWhatWasLeftBeforeThePrompt) {
  sim::Bench bench = make_bench();
  sim::ConsoleDevice device(bench, console_options(true, true, false, 401));
  NanoVnaConsole console({1e6, 2e6, 11, 0});
  bool first = true;
  auto result = drive(console, [&](std::string_view b) {
    std::string out = first ? std::string("0.1 0.2\r\n\x9c\x00garbage ch> 12") : std::string();
    first = false;
    return out + device.receive(b);
  });
  ASSERT_EQ(result.last.state, Step::State::DONE) << result.last.error;
  expect_measured(console.sweep(), {1e6, 2e6, 11, 0}, 2e-6);
}

TEST(ConsoleBandwidth, SentAsTheFirmwareTakesIt) {
  // A firmware that shows a divider of 4000 Hz takes the divider; one that shows hertz, hertz.
  for (bool divider : {true, false}) {
    sim::Bench bench = make_bench();
    sim::ConsoleDevice device(bench, console_options(true, false, false, 401));
    NanoVnaConsole console({1e6, 2e6, 11, 1000});
    auto result = drive(console, [&](std::string_view b) {
      if (!divider && b.substr(0, 9) == "bandwidth") {
        return std::string(b.substr(0, b.size() - 1)) + "\r\nbandwidth 1000\r\nch> ";
      }
      return device.receive(b);
    });
    ASSERT_EQ(result.last.state, Step::State::DONE) << result.last.error;
    EXPECT_NE(result.written.find(divider ? "bandwidth 3\r" : "bandwidth 1000\r"),
              std::string::npos)
        << result.written;
  }
}

// --- the V2 register protocol ---

TEST(V2Protocol, MeasuresTheDevicesValuesInSegmentsAndEveryCut) {
  for (std::size_t most : {std::size_t{1024}, std::size_t{100}}) {
    sim::Bench bench = make_bench();
    sim::V2Device device(bench);
    const SweepPlan plan{1e6, 31e6 - 25000, 401, 0};  // a step of whole hertz
    NanoVnaV2 v2(plan, {most, 0.05, 2, 0.01});
    auto result = drive(v2, [&](std::string_view b) { return device.receive(b); });
    ASSERT_EQ(result.last.state, Step::State::DONE) << result.last.error;
    EXPECT_EQ(v2.identity().protocol, "nanovna-v2");
    EXPECT_EQ(v2.sweep().hz.size(), 401u);
    EXPECT_FALSE(v2.sweep().device_corrected);
    // The device restarts mid-sweep after a clear, so the order of measurement differs from the
    // grid's: check the values against the model without noise instead.
    for (std::size_t i = 0; i < v2.sweep().hz.size(); ++i) {
      Complex s11, s21;
      sim::measure(sim::ErrorBoxModel::random(BOX_SEED).at(v2.sweep().hz[i]),
                   sim::part_s(sim::Part::parse("resistor 200"), v2.sweep().hz[i]), s11, s21);
      ASSERT_LT(abs(v2.sweep().s11[i] - s11), 6e-3) << i;
      ASSERT_LT(abs(v2.sweep().s21[i] - s21), 6e-3) << i;
    }
  }
  const SweepPlan small{1e6, 2e6, 5, 0};
  sim::Bench bench = make_bench();
  sim::V2Device whole_device(bench);
  NanoVnaV2 whole(small);
  auto reference = drive(whole, [&](std::string_view b) { return whole_device.receive(b); });
  for (std::size_t at = 1; at < reference.read.size(); ++at) {
    sim::Bench cut_bench = make_bench();
    sim::V2Device device(cut_bench);
    NanoVnaV2 v2(small);
    auto result = drive(
        v2, [&](std::string_view b) { return device.receive(b); },
        [at](std::size_t offset) { return offset == at; });
    ASSERT_EQ(result.last.state, Step::State::DONE) << at << ": " << result.last.error;
    ASSERT_EQ(v2.sweep().s11.size(), whole.sweep().s11.size());
    for (std::size_t i = 0; i < v2.sweep().s11.size(); ++i) {
      ASSERT_EQ(v2.sweep().s11[i], whole.sweep().s11[i]);
      ASSERT_EQ(v2.sweep().s21[i], whole.sweep().s21[i]);
    }
  }
}

TEST(V2Protocol, FaultsEndWithAClearError) {
  struct Case {
    const char* name;
    std::function<std::string(sim::V2Device&, std::string_view)> device;
    const char* says;
  };
  const Case cases[] = {
      {"silent", [](sim::V2Device&, std::string_view) { return std::string(); },
       "no answer to the register reads"},
      {"console", [](sim::V2Device&, std::string_view b) { return std::string(b) + "?\r\nch> "; },
       "more than asked"},
      {"variant",
       [](sim::V2Device& d, std::string_view b) {
         std::string out = d.receive(b);
         if (out.size() == 5) out[0] = 3;
         return out;
       },
       "not a NanoVNA V2"},
      {"stalled",
       [](sim::V2Device& d, std::string_view b) {
         std::string out = d.receive(b);
         return out.size() > 64 ? out.substr(0, 40) : out;
       },
       "stalled"},
      {"bad_index",
       [](sim::V2Device& d, std::string_view b) {
         std::string out = d.receive(b);
         if (out.size() > 64) out[24] = 99;
         return out;
       },
       "names point 99"},
  };
  for (const Case& c : cases) {
    sim::Bench bench = make_bench();
    sim::V2Device device(bench);
    NanoVnaV2 v2({1e6, 2e6, 11, 0}, {1024, 0.01, 0.2, 0.01});
    auto result = drive(v2, [&](std::string_view b) { return c.device(device, b); });
    ASSERT_EQ(result.last.state, Step::State::FAILED) << c.name;
    EXPECT_NE(result.last.error.find(c.says), std::string::npos)
        << c.name << ": " << result.last.error;
  }
}

// --- SCPI ---

TEST(ScpiProtocol, MeasuresWithPollingAndEveryCut) {
  const SweepPlan plan{1e6, 30e6, 201, 1000};
  sim::Bench bench = make_bench();
  sim::ScpiDevice device(bench);
  ScpiVna scpi(plan);
  auto result = drive(scpi, [&](std::string_view b) { return device.receive(b); });
  ASSERT_EQ(result.last.state, Step::State::DONE) << result.last.error;
  expect_measured(scpi.sweep(), plan, 1e-8);
  EXPECT_NE(result.written.find(":VNA:ACQuisition:IFBW 1000\n"), std::string::npos);
  EXPECT_NE(scpi.identity().model.find("LibreVNA"), std::string::npos);

  const SweepPlan small{1e6, 2e6, 3, 0};
  std::size_t total = 0;
  {
    sim::Bench b = make_bench();
    sim::ScpiDevice d(b);
    ScpiVna s(small);
    total = drive(s, [&](std::string_view w) { return d.receive(w); }).read.size();
  }
  for (std::size_t at = 1; at < total; ++at) {
    sim::Bench b = make_bench();
    sim::ScpiDevice d(b);
    ScpiVna s(small);
    auto r = drive(
        s, [&](std::string_view w) { return d.receive(w); },
        [at](std::size_t offset) { return offset == at; });
    ASSERT_EQ(r.last.state, Step::State::DONE) << at << ": " << r.last.error;
    expect_measured(s.sweep(), small, 1e-8);
  }
}

TEST(ScpiProtocol, FaultsEndWithAClearError) {
  struct Case {
    const char* name;
    std::function<std::string(sim::ScpiDevice&, std::string_view)> device;
    const char* says;
  };
  const Case cases[] = {
      {"wrong_server", [](sim::ScpiDevice&, std::string_view) { return std::string("OK\n"); },
       "not LibreVNA-GUI"},
      {"not_connected",
       [](sim::ScpiDevice& d, std::string_view b) {
         return b == ":DEV:CONN?\n" ? std::string("Not connected\n") : d.receive(b);
       },
       "no analyser connected"},
      {"refused",
       [](sim::ScpiDevice& d, std::string_view b) {
         return b.find("POINTS") != std::string_view::npos ? std::string("ERROR\n") : d.receive(b);
       },
       "POINTS 11"},
      {"stalled",
       [](sim::ScpiDevice& d, std::string_view b) {
         return b.find("DATA? S21") != std::string_view::npos ? std::string("[1e6,") : d.receive(b);
       },
       "no answer to \":VNA:TRACE:DATA? S21\""},
      {"short_trace",
       [](sim::ScpiDevice& d, std::string_view b) {
         std::string out = d.receive(b);
         if (b.find("DATA? S11") != std::string_view::npos) out = out.substr(out.find("],[") + 2);
         return out;
       },
       "has 10 points where 11"},
      {"garbage_trace",
       [](sim::ScpiDevice& d, std::string_view b) {
         return b.find("DATA? S11") != std::string_view::npos ? std::string("[1e6,0.1,zz]\n")
                                                              : d.receive(b);
       },
       "where a number belongs"},
  };
  for (const Case& c : cases) {
    sim::Bench bench = make_bench();
    sim::ScpiDevice device(bench);
    ScpiVna scpi({1e6, 2e6, 11, 0}, {0.3, 0.01, 1});
    auto result = drive(scpi, [&](std::string_view b) { return c.device(device, b); });
    ASSERT_EQ(result.last.state, Step::State::FAILED) << c.name;
    EXPECT_NE(result.last.error.find(c.says), std::string::npos)
        << c.name << ": " << result.last.error;
  }
}

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

// Any bytes at all from the device: each machine ends, DONE or FAILED with a sentence, and never
// reads past what it was given (the sanitizer build checks that).
TEST(AnyBytes, EveryMachineEndsWithAnAnswer) {
  std::mt19937 random(17);
  const std::string pieces[] = {"ch> ",          "\r\n", "\r\nch> ",    "version\r\n",
                                "scan",          "\x8f", "TRUE\n",      "FALSE\n",
                                "[1e6,0.1,0.2]", "\n",   "0.5 0.25\r\n"};
  for (int trial = 0; trial < 600; ++trial) {
    auto device = [&](std::string_view) {
      std::string out;
      const int parts = static_cast<int>(random() % 6);
      for (int k = 0; k < parts; ++k) {
        if (random() % 2 == 0) {
          out += pieces[random() % std::size(pieces)];
        } else {
          for (auto n = random() % 40; n > 0; --n) out += static_cast<char>(random() % 256);
        }
      }
      return out;
    };
    const SweepPlan plan{1e6, 2e6, 3 + trial % 5, trial % 3 == 0 ? 1000.0 : 0.0};
    std::unique_ptr<VnaProtocol> protocol;
    switch (trial % 3) {
      case 0:
        protocol = std::make_unique<NanoVnaConsole>(plan, ConsoleTimeouts{0.2, 0.2, 0, 0.01});
        break;
      case 1: protocol = std::make_unique<NanoVnaV2>(plan, V2Options{4, 0.01, 0.2, 0}); break;
      default: protocol = std::make_unique<ScpiVna>(plan, ScpiOptions{0.2, 0.01, 0.5}); break;
    }
    const auto result = drive(*protocol, device);
    ASSERT_NE(result.last.state, Step::State::WORKING) << trial;
    if (result.last.state == Step::State::FAILED) {
      EXPECT_FALSE(result.last.error.empty()) << trial;
      EXPECT_EQ(result.last.error.find('\n'), std::string::npos) << trial;
    }
  }
}

}  // namespace
}  // namespace keplo
