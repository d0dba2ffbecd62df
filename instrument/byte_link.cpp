#include "instrument/byte_link.h"

#include <algorithm>
#include <chrono>

namespace keplo {

void run_protocol(VnaProtocol& protocol, ByteLink& link, const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  // Reads wait a tenth of a second at most, so that Ctrl+C is seen at once.
  constexpr double SLICE_S = 0.1;
  Step step = protocol.start();
  auto last = Clock::now();
  while (step.state == Step::State::WORKING) {
    if (options.interrupted != nullptr && *options.interrupted != 0) {
      throw InstrumentError(InstrumentError::Kind::INTERRUPTED, "interrupted");
    }
    if (!step.write.empty()) link.write(step.write, 5);
    const std::string bytes = link.read(std::clamp(step.wait_s, 0.0, SLICE_S));
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - last).count();
    last = now;
    step = protocol.feed(bytes, elapsed);
    if (options.on_progress && !bytes.empty()) options.on_progress();
  }
  if (step.state == Step::State::FAILED) {
    throw InstrumentError(InstrumentError::Kind::PROTOCOL, link.name() + ": " + step.error);
  }
}

}  // namespace keplo
