// tools/make_trace's files, read back by the Touchstone reader: the generator's trace to the bit.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/touchstone.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

std::string run(const std::string& arguments) {
  const std::string command = std::string(KEPLO_MAKE_TRACE) + " " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pipe) {
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  return out;
}

TEST(MakeTrace, WritesTheGeneratorsTraceExactly) {
  const Touchstone trap = read_touchstone(run("trap --noise -70 --seed 9 --points 101"), 2);
  const TrapSpec truth;
  const double f0 = trap_resonance_hz(truth);
  const Trace expected = synth_trace([&](double f) { return trap_s21(truth, f); },
                                     linear_grid(0.9 * f0, 1.1 * f0, 101), sigma_from_dB(-70), 9);
  ASSERT_EQ(trap.hz.size(), 101u);
  for (std::size_t i = 0; i < expected.hz.size(); ++i) {
    EXPECT_EQ(trap.hz[i], expected.hz[i]);
    EXPECT_EQ(trap.at(i, 2, 1), expected.s[i]);
    EXPECT_EQ(trap.at(i, 1, 1), Complex(0));
  }
  const Touchstone reflection = read_touchstone(run("reflection --Q 5000 --points 11"), 1);
  EXPECT_EQ(reflection.hz.size(), 11u);
  EXPECT_EQ(reflection.reference_ohm, 50);
}

TEST(MakeTrace, HelpIsUsageNotAnUnknownType) {
  const std::string help = run("--help");
  EXPECT_EQ(help.rfind("Usage: make_trace trap", 0), 0u) << help;
}

TEST(MakeTrace, RefusesBadOptions) {
  for (const char* bad : {"", "wobble", "trap --L", "trap --L abc", "trap --size 3",
                          "notch --points 3", "trap --span 2"}) {
    const std::string command = std::string(KEPLO_MAKE_TRACE) + " " + bad + " 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2) << bad;
  }
}

}  // namespace
}  // namespace keplo
