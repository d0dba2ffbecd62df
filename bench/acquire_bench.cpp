// A 401-point acquisition from each simulated analyser (tools/vna_sim, a separate process on a pty
// or a loopback TCP port) through the real port code and protocol: the median of 21 sweeps over
// one open port, with the simulator's random pieces and pauses, and without its pauses (what the
// host side costs). A real analyser's own sweep time comes on top.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "instrument/nanovna_console.h"
#include "instrument/nanovna_v2.h"
#include "instrument/scpi_vna.h"
#include "instrument/serial_port.h"
#include "instrument/tcp_link.h"
#include "support/sim_process.h"

namespace {

using namespace keplo;

constexpr int RUNS = 21;

struct Case {
  const char* name;
  std::vector<std::string> sim;
  std::string protocol;
};

double median_ms(const Case& c, const std::string& delay_ms) {
  std::vector<std::string> arguments = c.sim;
  for (const char* a : {"--delay-ms", delay_ms.c_str(), "--idle", "5"}) arguments.emplace_back(a);
  test::SimProcess sim(KEPLO_VNA_SIM, arguments);
  std::unique_ptr<ByteLink> link;
  if (c.protocol == "scpi") {
    link = std::make_unique<TcpLink>("127.0.0.1", sim.port());
  } else {
    link = std::make_unique<SerialPort>(sim.where());
  }
  const SweepPlan plan{1e6, 30e6, 401, 0};
  std::vector<double> ms;
  for (int i = 0; i < RUNS; ++i) {
    std::unique_ptr<VnaProtocol> protocol;
    if (c.protocol == "v2") {
      protocol = std::make_unique<NanoVnaV2>(plan);
    } else if (c.protocol == "scpi") {
      protocol = std::make_unique<ScpiVna>(plan, ScpiOptions{3, 0.005, 60});
    } else {
      protocol = std::make_unique<NanoVnaConsole>(plan);
    }
    const auto start = std::chrono::steady_clock::now();
    run_protocol(*protocol, *link);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::nth_element(ms.begin(), ms.begin() + RUNS / 2, ms.end());
  return ms[RUNS / 2];
}

}  // namespace

int main() {
  const Case cases[] = {
      {"NanoVNA console, binary scan", {"--kind", "console"}, "console"},
      {"NanoVNA console, text scan", {"--kind", "console", "--text"}, "console"},
      {"NanoVNA console, 101-point segments",
       {"--kind", "console", "--max-points", "101"},
       "console"},
      {"NanoVNA old firmware (sweep, data)", {"--kind", "console-old"}, "console"},
      {"NanoVNA V2 registers", {"--kind", "v2"}, "v2"},
      {"LibreVNA-GUI SCPI", {"--kind", "scpi"}, "scpi"},
  };
  std::printf("401-point acquisition, median of %d      with pauses   without\n", RUNS);
  for (const Case& c : cases) {
    const double paused = median_ms(c, "2");
    const double bare = median_ms(c, "0");
    std::printf("  %-38s %8.1f ms  %8.1f ms\n", c.name, paused, bare);
  }
  return 0;
}
