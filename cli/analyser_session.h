#pragma once
// An analyser opened for `keplo sweep` and `keplo cal`: the --device and --protocol options made
// into a port and a protocol, and sweeps averaged over it.
//
//   --device auto          the only analyser plugged in (instrument/discovery.h)
//   --device PATH          a serial port; its protocol from its USB ids, else --protocol,
//                          else the NanoVNA console
//   --device tcp:HOST[:PORT]  LibreVNA-GUI's SCPI server (port 19542 by default)
//   --protocol console | v2 | scpi   overrides what the ids say

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "instrument/byte_link.h"
#include "instrument/discovery.h"
#include "instrument/vna_protocol.h"

namespace keplo {

// The options both commands share: a whole number in [low, high], a frequency ("1000000", "1MHz"),
// each a UsageError naming the option otherwise; and the time now as ISO 8601 UTC.
int whole_number_option(const std::string& name, const std::string& text, int low, int high);
double frequency_option(const std::string& name, const std::string& text);
std::string utc_time_text();

class AnalyserSession {
 public:
  // Throws InstrumentError when the device cannot be found or opened, UsageError for a
  // --protocol that is none of the three.
  AnalyserSession(const std::string& device, const std::string& protocol,
                  const SystemRoots& roots = {});
  // Sweeps `average` times (raw values averaged point by point); `progress` gets the fraction
  // done of all of them, now and then.
  RawSweep sweep(const SweepPlan& plan, int average, const volatile std::sig_atomic_t* interrupted,
                 const std::function<void(double)>& progress = {});
  // What the device said of itself at the last sweep.
  const DeviceIdentity& identity() const { return identity_; }
  const std::string& where() const { return where_; }

 private:
  std::unique_ptr<ByteLink> link_;
  std::string protocol_;
  std::string where_;
  DeviceIdentity identity_;
};

}  // namespace keplo
