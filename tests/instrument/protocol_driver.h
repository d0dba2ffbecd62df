#pragma once
// Runs a protocol's state machine against a device that answers bytes with bytes, in the tests:
// the device's answers are cut into pieces where `cut` says (by their offset in everything the
// device sent), time passes 1 ms a piece, and a wait with no bytes passes whole.

#include <functional>
#include <string>
#include <string_view>

#include "instrument/vna_protocol.h"

namespace keplo::test {

struct DriveResult {
  Step last;
  std::string written;  // every byte the machine wrote
  std::string read;     // every byte the device sent
};

using DeviceFunction = std::function<std::string(std::string_view)>;
// Whether to cut just before the byte at this offset of the device's output.
using CutFunction = std::function<bool(std::size_t)>;

inline DriveResult drive(
    VnaProtocol& protocol, const DeviceFunction& device,
    const CutFunction& cut = [](std::size_t) { return false; }) {
  DriveResult result;
  Step step = protocol.start();
  std::string pending;
  for (int guard = 0; step.state == Step::State::WORKING && guard < 1000000; ++guard) {
    result.written += step.write;
    pending += device(step.write);
    if (pending.empty()) {
      step = protocol.feed("", step.wait_s);
      continue;
    }
    // One piece: up to the next cut.
    std::size_t size = 1;
    while (size < pending.size() && !cut(result.read.size() + size)) ++size;
    const std::string piece = pending.substr(0, size);
    pending.erase(0, size);
    result.read += piece;
    step = protocol.feed(piece, 0.001);
  }
  result.last = step;
  return result;
}

}  // namespace keplo::test
